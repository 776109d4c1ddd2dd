// The number text of the MPS writers and their name copies.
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
        // kMpsNumberMax characters and keep every digit that fits.
        *o++ = digit[0];
        if (last > 0) *o++ = '.';
        for (int k = 1; k <= last; ++k) *o++ = digit[k];
        std::snprintf(o, static_cast<size_t>(kMpsFieldBytes - (o - out)), "E%c%d", e < 0 ? '-' : '+',
                      magnitude_e);
        return rd_fit_exponent(out, kMpsNumberMax + 1);
    }
    const int edigits = magnitude_e < 10 ? 1 : magnitude_e < 100 ? 2 : 3;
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
