// The number text of the MPS writers, their name copies and the objective row's name.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/text_fields.h"
#include "io/mps_write.h"

// The digits d0 d1 .. dP come from the runtime's rounding to P + 1 significant digits; the
// text keeps as many of them as the 12 characters hold and drops the rest without rounding
// again. An exponent beyond what the readers take moves into the digits.
bool mps_format_field(char *out, double value) {
    if (std::isnan(value)) {
        std::strcpy(out, "NaN");
        return true;
    }
    if (std::isinf(value)) value = value > 0 ? 1e20 : -1e20;
    const bool negative = value < 0;
    const double magnitude = negative ? -value : (value == 0.0 ? 0.0 : value);
    const int p = negative ? 9 : 10;    // fraction digits
    char sci[48];
    std::snprintf(sci, sizeof sci, "%.*E", p, magnitude);
    char digit[12];
    digit[0] = sci[0];
    int count = 1;
    const char *at = sci + 1;
    for (; *at && *at != 'E'; ++at)
        if (*at >= '0' && *at <= '9' && count <= p) digit[count++] = *at;
    while (count <= p) digit[count++] = '0';
    const int e = *at == 'E' ? static_cast<int>(std::strtol(at + 1, nullptr, 10)) : 0;
    int last = 0;                       // position of the last nonzero fraction digit
    for (int k = 1; k <= p; ++k)
        if (digit[k] != '0') last = k;

    char *o = out;
    if (negative) *o++ = '-';
    if (e >= -3 && e <= p) {
        if (e >= 0) {
            for (int k = 0; k <= e; ++k) *o++ = digit[k];
            if (last > e) {
                *o++ = '.';
                for (int k = e + 1; k <= last; ++k) *o++ = digit[k];
            }
        } else {
            const int zeros = -e - 1;
            const int keep = std::min(last, (negative ? 7 : 9) - zeros);
            *o++ = '0';
            *o++ = '.';
            for (int k = 0; k < zeros; ++k) *o++ = '0';
            for (int k = 0; k <= keep; ++k) *o++ = digit[k];
        }
        *o = '\0';
        return true;
    }
    const int magnitude_e = e < 0 ? -e : e;
    if (magnitude_e > kRdExponentMax) {
        // The readers take no such exponent: it moves into the digits, which then have up to
        // kRdNumberMax characters and keep every digit that fits.
        *o++ = digit[0];
        if (last > 0) *o++ = '.';
        for (int k = 1; k <= last; ++k) *o++ = digit[k];
        std::snprintf(o, static_cast<size_t>(kMpsFieldBytes - (o - out)), "E%c%d", e < 0 ? '-' : '+',
                      magnitude_e);
        return rd_fit_exponent(out, kRdNumberMax + 1);
    }
    const int edigits = magnitude_e < 10 ? 1 : 2;
    const int keep = std::min(last, (negative ? 7 : 8) - edigits);
    *o++ = digit[0];
    if (last > 0 && keep > 0) {
        *o++ = '.';
        for (int k = 1; k <= keep; ++k) *o++ = digit[k];
    }
    std::snprintf(o, static_cast<size_t>(kMpsFieldBytes - (o - out)), "E%c%d", e < 0 ? '-' : '+',
                  magnitude_e);
    return true;
}

int mps_dup_name(const char *name, const char *fallback, char **copy, int *width) {
    const char *text = name && name[0] ? name : fallback;
    *copy = mem_strdup(text);
    if (!*copy) return QVRERR_NO_MEMORY;
    int len = static_cast<int>(std::min<size_t>(std::strlen(text), kMpsNameMax));
    *width = std::max(*width, len);
    return 0;
}

// The name as a reader takes it from a field: up to the first blank, at most kMpsNameMax
// characters. Its length.
static size_t field_length(const char *name) {
    size_t n = 0;
    while (n < static_cast<size_t>(kMpsNameMax) && name[n] && name[n] != ' ' && name[n] != '\t') ++n;
    return n;
}

static bool same_field(const char *a, const char *b) {
    const size_t n = field_length(a);
    return n == field_length(b) && std::memcmp(a, b, n) == 0;
}

int mps_free_objective_name(char **objname, int m, const char *const *rownames, int nqc,
                            const char *const *qcnames, int *width) {
    auto taken_by = [&](const char *name) {
        for (int i = 0; i < m; ++i)
            if (same_field(name, rownames[i])) return true;
        for (int k = 0; k < nqc; ++k)
            if (same_field(name, qcnames[k])) return true;
        return false;
    };
    const char *own = *objname;
    size_t own_length = strnlen(own, kMpsNameMax);   // trailing blanks are padding
    while (own_length > 0 && own[own_length - 1] == ' ') --own_length;
    if (own[0] != '$' && field_length(own) == own_length && !taken_by(own)) return 0;
    const int count = m + nqc;
    bool *used = alloc_zeroed<bool>(static_cast<size_t>(count) + 2);
    if (!used) return QVRERR_NO_MEMORY;
    auto mark = [&](const char *name) {   // "obj" is 0, "obj<k>" without leading zero is k
        const size_t n = field_length(name);
        if (n < 3 || std::memcmp(name, "obj", 3) != 0) return;
        if (n == 3) used[0] = true;
        if (n == 3 || name[3] == '0' || n > 13) return;
        long k = 0;
        for (size_t c = 3; c < n; ++c) {
            if (name[c] < '0' || name[c] > '9') return;
            k = k * 10 + (name[c] - '0');
        }
        if (k <= count + 1) used[k] = true;
    };
    for (int i = 0; i < m; ++i) mark(rownames[i]);
    for (int k = 0; k < nqc; ++k) mark(qcnames[k]);
    int first_free = 0;
    while (used[first_free]) ++first_free;
    mem_free(&used);
    char text[32] = "obj";
    if (first_free > 0) std::snprintf(text, sizeof text, "obj%d", first_free);
    mem_free(objname);
    return mps_dup_name(text, text, objname, width);
}

