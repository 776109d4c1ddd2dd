#include "io/fields.h"

#include <cctype>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/problem.h"

void rd_init_char_classes(unsigned char *table) {
    std::memset(table, 0, 256);
    for (int c = 0; c < 256; ++c) {
        if (std::iscntrl(c) && !std::isspace(c)) table[c] |= RD_SKIP_LINE;
        if ((c >= 33 && c <= 126) || c >= 128) table[c] |= RD_NAME_CHAR;
    }
    for (int c = '0'; c <= '9'; ++c) table[c] |= RD_DIGIT;
    for (const char *p = "dDeE"; *p; ++p) table[static_cast<unsigned char>(*p)] |= RD_EXPONENT;
    for (const char *p = "NLGEnlge"; *p; ++p) table[static_cast<unsigned char>(*p)] |= RD_ROW_TYPE;
    table[static_cast<unsigned char>('*')] |= RD_SKIP_LINE;
}

int rd_read_data_line(FILE *file, char *buffer, const unsigned char *table, int *line_count) {
    for (;;) {
        if (!std::fgets(buffer, kRdLineBuffer, file)) {
            buffer[0] = '\0';
            return 0;
        }
        ++*line_count;
        if (!(table[static_cast<unsigned char>(buffer[0])] & RD_SKIP_LINE)) return 1;
    }
}

// Shared body of the three field readers; limit is the number of characters kept.
static const char *rd_read_field(Environment *env, const char *text, char *out, int limit,
                                 const unsigned char *table, int line, int *warn_count) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p && std::isspace(*p)) ++p;
    int n = 0;
    while (n < limit && (table[*p] & RD_NAME_CHAR)) out[n++] = static_cast<char>(*p++);
    out[n] = '\0';
    if (n > 0 && (table[*p] & RD_NAME_CHAR)) {
        while (table[*p] & RD_NAME_CHAR) ++p;
        if (*warn_count < kRdWarnCap)
            msg_print(env->chan_warning, "Warning, line %d:  '%s' truncated.\n", line, out);
        ++*warn_count;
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

int rd_read_row_type(const char *text, const unsigned char *table, char *type, const char **next) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p && std::isspace(*p)) ++p;
    if (!(table[*p] & RD_ROW_TYPE)) return 0;
    *type = static_cast<char>(std::toupper(*p));
    *next = reinterpret_cast<const char *>(p + 1);
    return 1;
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
            if (e <= 37) e = e * 10 + (*p - '0');
            ++p;
        }
        if (e > 37 && !negative) {
            *value = static_cast<double>(v);
            msg_print(env->chan_error, err_text_format(env, Err::ExponentRange), line, text);
            return -Err::ExponentRange;
        }
        if (e > 37) {
            v = 0.0L;
        } else {
            long double power = 1.0L;
            for (int k = 0; k < e; ++k) power *= 10.0L;
            v = negative ? v / power : v * power;
        }
    }
    *value = static_cast<double>(v);
    if (*p) {
        msg_print(env->chan_error, err_text_format(env, Err::BadNumber), line, text);
        return -Err::BadNumber;
    }
    return 0;
}

int rd_report_error(Environment *env, int code, const char *name, int line) {
    switch (code) {
    case Err::NotRowName:
    case Err::NotColName:
        msg_print(env->chan_error, err_text_format(env, code), line, name ? name : "");
        break;
    case Err::FxAfterBound:
    case Err::FrAfterBound:
    case Err::BvAfterBound:
    case Err::RepeatedUpper:
    case Err::RepeatedLower:
        msg_print(env->chan_error, err_text_format(env, code), line);
        break;
    default:
        break;
    }
    return -code;
}

void rd_sort_int_keys(int count, int *keys, void *payload) {
    unsigned char *items = static_cast<unsigned char *>(payload);
    for (int g = count / 2; g > 0; g /= 2)
        for (int i = g; i < count; ++i)
            for (int j = i - g; j >= 0 && keys[j] > keys[j + g]; j -= g) {
                int t = keys[j];
                keys[j] = keys[j + g];
                keys[j + g] = t;
                unsigned char tmp[8];
                std::memcpy(tmp, items + 8 * j, 8);
                std::memcpy(items + 8 * j, items + 8 * (j + g), 8);
                std::memcpy(items + 8 * (j + g), tmp, 8);
            }
}

void rd_pad_field(const char *text, int width, char *out) {
    if (width <= 0) {
        out[0] = '\0';
        return;
    }
    int n = 0;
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
            if (!names[i]) continue;
            int len = static_cast<int>(std::strlen(names[i]));
            if (len > width) width = len;
        }
    } else {
        int digits = 1;
        for (int c = count; c >= 10; c /= 10) ++digits;
        width = 1 + digits;
    }
    return width < 8 ? 8 : width;
}

void rd_name_widths(const Problem *lp, int *column_width, int *row_width) {
    const LpData *d = lp->data;
    *column_width = rd_name_list_width(d->cols, d->colnames);
    *row_width = rd_name_list_width(d->rows, d->rownames);
}
