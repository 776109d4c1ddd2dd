/*
 * Cuts lines of text into fields and numbers, and fits numbers and names into fields of limited
 * width. rd_init_char_classes has to fill the table first, since the line reader, the field
 * readers and the number parser classify bytes through it. Each field reader returns the position
 * where the next one can go on, and its output is what rd_parse_number takes for a number. The
 * truncation warnings of a run meet in one warn_count, which rd_warn_summary closes.
 */
#include "env/text_fields.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"

void rd_init_char_classes(unsigned char *table) {
    std::memset(table, 0, 256);
    for (int c = 0; c < 256; ++c) {
        if (std::iscntrl(c) && !std::isspace(c)) table[c] |= RD_SKIP_LINE;
        // Byte 0 gets neither the name bit nor the digit bit, so scans over those bits stop at the
        // terminator without a test of their own.
        if ((c >= 33 && c <= 126) || c >= 128) table[c] |= RD_NAME_CHAR;
    }
    for (int c = '0'; c <= '9'; ++c) table[c] |= RD_DIGIT;
    for (const char *p = "dDeE"; *p; ++p) table[static_cast<unsigned char>(*p)] |= RD_EXPONENT;
    for (const char *p = "NLGEnlge"; *p; ++p) table[static_cast<unsigned char>(*p)] |= RD_ROW_TYPE;
    // The star keeps its name bit as well: it marks a comment only as the first byte read and may
    // stand inside a field.
    table[static_cast<unsigned char>('*')] |= RD_SKIP_LINE;
}

int rd_read_data_line(FILE *file, char *buffer, const unsigned char *table, int *line_count) {
    return rd_read_data_line_sized(file, buffer, kRdLineBuffer, table, line_count);
}

int rd_read_data_line_sized(FILE *file, char *buffer, int size, const unsigned char *table,
                            int *line_count) {
    for (;;) {
        if (!std::fgets(buffer, size, file)) {
            buffer[0] = '\0';
            return 0;
        }
        ++*line_count;
        if (!(table[static_cast<unsigned char>(buffer[0])] & RD_SKIP_LINE)) return 1;
    }
}

void rd_warn(Environment *env, int *warn_count, const char *format, ...) {
    if (*warn_count < kRdWarnCap) {
        va_list args;
        va_start(args, format);
        msg_vprint(env->chan_warning, format, args);
        va_end(args);
    }
    // Counting goes on past the cap so that the summary can subtract: 23 truncations print 20
    // warnings, then "3 warnings not printed."
    ++*warn_count;
}

void rd_warn_summary(Environment *env, int warn_count) {
    if (warn_count > kRdWarnCap)
        msg_print(env->chan_warning, "%d warnings not printed.\n", warn_count - kRdWarnCap);
}

const char *rd_read_field(Environment *env, const char *text, char *out, int limit,
                                 const unsigned char *table, int line, int *warn_count) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p && std::isspace(*p)) ++p;
    int n = 0;
    while (n < limit && (table[*p] & RD_NAME_CHAR)) out[n++] = static_cast<char>(*p++);
    // At the end of the text this stores "" and the returned position stays on the terminator, so
    // further reads give empty fields too.
    out[n] = '\0';
    // A field of exactly limit characters passes silently. With limit 2, "ABC" stores "AB", warns
    // and returns the position after the C.
    if (n > 0 && (table[*p] & RD_NAME_CHAR)) {
        while (table[*p] & RD_NAME_CHAR) ++p;
        rd_warn(env, warn_count, "Warning, line %d:  '%s' truncated.\n", line, out);
    }
    return reinterpret_cast<const char *>(p);
}

const char *rd_read_code_field(Environment *env, const char *text, char *out,
                               const unsigned char *table, int line, int *warn_count) {
    return rd_read_field(env, text, out, kRdCodeMax, table, line, warn_count);
}

const char *rd_read_name_field(Environment *env, const char *text, char *out,
                               const unsigned char *table, int line, int *warn_count) {
    return rd_read_field(env, text, out, kRdNameMax, table, line, warn_count);
}

const char *rd_read_number_field(Environment *env, const char *text, char *out,
                                 const unsigned char *table, int line, int *warn_count) {
    return rd_read_field(env, text, out, kRdNumberMax, table, line, warn_count);
}

// The grammar: [sign] digits [. digits] [exponent-letter [sign] digits]. A lone sign reads as
// one, missing digit runs as zero. Intermediates are long double so that values of up to 25
// characters round once, at the end.
int rd_parse_number(Environment *env, const char *text, const unsigned char *table, int line,
                    double *value) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (!*p) {
        *value = 0.0;
        return 0;
    }
    long double sign = 1.0L;
    if (*p == '+' || *p == '-') {
        if (*p == '-') sign = -1.0L;
        ++p;
        if (!*p) {
            *value = static_cast<double>(sign);
            return 0;
        }
    }
    long double integer = 0.0L;
    while (table[*p] & RD_DIGIT) integer = integer * 10.0L + (*p++ - '0');
    long double v = sign * integer;
    if (*p == '.') {
        ++p;
        long double fraction = 0.0L, scale = 1.0L;
        while (table[*p] & RD_DIGIT) {
            fraction = fraction * 10.0L + (*p++ - '0');
            scale *= 10.0L;
        }
        // The sign goes on both parts, or the fraction would pull a negative number towards zero:
        // "-2.75" gives -2, then subtracts 75 / 100. Dividing once avoids a rounding per digit.
        v += sign * fraction / scale;
    }
    if (table[*p] & RD_EXPONENT) {
        ++p;
        bool negative = false;
        if (*p == '-') {
            negative = true;
            ++p;
        } else if (*p == '+') {
            ++p;
        }
        // The exponent counts by its full value; saturating at 38 keeps that verdict for any
        // number of digits without overflowing.
        int e = 0;
        while (table[*p] & RD_DIGIT) {
            // Growth stops as soon as e passes 37, so it ends at 379 at most (37, then a 9), while
            // leading zeros as in "007" do no harm.
            if (e <= 37) e = e * 10 + (*p - '0');
            ++p;
        }
        // This fails for a zero mantissa too, as in "0e38". The caller finds the mantissa without
        // its exponent in *value.
        if (e > 37 && !negative) {
            *value = static_cast<double>(v);
            msg_print(env->chan_error, err_text_format(env, Err::ExponentRange), line, text);
            return -Err::ExponentRange;
        }
        if (e > 37) {
            v = 0.0L;
        } else {
            long double power = 1.0L;
            // A negative exponent divides by the power of ten, because 0.1 has no exact binary
            // form to multiply by.
            for (int k = 0; k < e; ++k) power *= 10.0L;
            v = negative ? v / power : v * power;
        }
    }
    *value = static_cast<double>(v);
    // Whatever the grammar did not consume makes the field an error, though *value already holds
    // the part before it: "12x" stores 12.
    if (*p) {
        msg_print(env->chan_error, err_text_format(env, Err::BadNumber), line, text);
        return -Err::BadNumber;
    }
    return 0;
}

bool rd_fit_exponent(char *text, int cap) {
    char out[512];
    // The result is built in out and copied to text at the end, so the limit has to respect both
    // buffers.
    cap = cap < static_cast<int>(sizeof out) ? cap : static_cast<int>(sizeof out);
    char *p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    char *letter = p;
    while (*letter && *letter != 'e' && *letter != 'E') ++letter;
    if (!*letter) return true;
    const long e = std::strtol(letter + 1, nullptr, 10);
    if (e >= -kRdExponentMax && e <= kRdExponentMax) return true;
    // The significant digits and the decimal exponent x of the first of them.
    char digits[64];
    // digits holds the significant digits without the point, and the mantissa equals 0.DIGITS
    // times 10^before_point: "12.5" gives 125 and 2, "0.025" gives 25 and -1.
    int nd = 0, before_point = 0;
    bool point = false;
    for (const char *q = p; q < letter; ++q) {
        if (*q == '.') {
            point = true;
            continue;
        }
        if (nd == 0 && *q == '0') {             // leading zeros count only for the exponent
            if (point) --before_point;
            continue;
        }
        if (nd < static_cast<int>(sizeof digits)) digits[nd++] = *q;
        if (!point) ++before_point;
    }
    while (nd > 0 && digits[nd - 1] == '0') --nd;
    if (nd == 0) {
        std::strcpy(text, "0");
        return true;
    }
    // The clamp applies to the exponent of the leading digit, not to e. "0.001e+40" has x = 40 - 2
    // - 1 = 37, so shift is 0 and the result is "1e+37". "250.5e+40" has x = 42, so shift is 5 and
    // the result is "250500e+37".
    const long x = e + before_point - 1;
    const long target = x > kRdExponentMax ? kRdExponentMax : x < -kRdExponentMax ? -kRdExponentMax : x;
    const long shift = x - target;              // place of the first digit before the point
    // Characters: sign, the mantissa, the letter, the exponent's sign and two digits.
    auto length = [&](int kept) {
        // For "1.25e+38" shift is 1: two digits before the point, then 3 - 1 = 2 for the point and
        // the 5, plus 4, which makes the 8 characters of "12.5e+37".
        const long mantissa = shift >= 0 ? shift + 1 + (kept > shift + 1 ? kept - shift : 0)
                                         : 2 + (-shift - 1) + kept;
        return (negative ? 1 : 0) + mantissa + 4;
    };
    // Length never falls as more digits are kept, so if one digit is too long nothing fits. Past
    // this test the loop below must end, and it only cuts digits after the point, without
    // rounding.
    if (length(1) > cap - 1) return false;
    while (nd > 1 && length(nd) > cap - 1) --nd;
    while (nd > 1 && digits[nd - 1] == '0') --nd;
    int n = 0;
    if (negative) out[n++] = '-';
    if (shift >= 0) {
        for (long k = 0; k <= shift; ++k) out[n++] = k < nd ? digits[k] : '0';
        if (nd > shift + 1) {
            out[n++] = '.';
            for (long k = shift + 1; k < nd; ++k) out[n++] = digits[k];
        }
    } else {
        out[n++] = '0';
        out[n++] = '.';
        for (long k = 0; k < -shift - 1; ++k) out[n++] = '0';
        for (int k = 0; k < nd; ++k) out[n++] = digits[k];
    }
    out[n++] = *letter;
    // The target has at most two digits and is padded to two, which the fixed 4 in length relies
    // on.
    std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "%c%02ld", target < 0 ? '-' : '+',
                  target < 0 ? -target : target);
    std::strcpy(text, out);
    return true;
}

void rd_pad_field(const char *text, int width, char *out) {
    if (width <= 0) {
        out[0] = '\0';
        return;
    }
    int n = 0;
    // Width is tested first, so text is not read beyond width characters and needs no terminator
    // within them.
    while (n < width && text[n]) {
        out[n] = text[n];
        ++n;
    }
    while (n < width) out[n++] = ' ';
    out[width] = '\0';
}

int rd_name_list_width(int count, const char *const *names) {
    int width = 0;
    if (names) {
        for (int i = 0; i < count; ++i) {
            // Null entries are allowed and do not count towards the width.
            if (!names[i]) continue;
            int len = static_cast<int>(std::strlen(names[i]));
            if (len > width) width = len;
        }
    } else {
        int digits = 1;
        // The minimum of 8 hides this count until it has eight digits: 9999999 gives 1 + 7 = 8,
        // 10000000 gives 9.
        for (int c = count; c >= 10; c /= 10) ++digits;
        width = 1 + digits;
    }
    return width < 8 ? 8 : width;
}
