// The library's compact number text: the shortest text of a value that keeps 15 significant
// digits, plain between 1e-6 and 1e15 and exponential outside, so at most 21 characters for
// any double; and one linear term of an expression built from it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "env/error_codes.h"
#include "io/lp_format.h"

namespace {

// Appends the decimal digits of v (at most 9999) to buffer; returns their count.
int put_int(char *buffer, int v) {
    char rev[8];
    int n = 0;
    do rev[n++] = static_cast<char>('0' + v % 10), v /= 10;
    while (v > 0);
    for (int k = 0; k < n; ++k) buffer[k] = rev[n - 1 - k];
    return n;
}

}  // namespace

int lpf_format_number(char *buffer, double value, int *status) {
    *status = 0;
    if (value == 0.0) {
        std::strcpy(buffer, "0");
        return 1;
    }
    // The 15 significant digits of "%.14e", rounded the same way: to_chars is exact, as the
    // C library's printf is, and far faster.
    char scratch[64];
    const std::to_chars_result r = std::to_chars(scratch, scratch + sizeof scratch - 1, value,
                                                 std::chars_format::scientific, 14);
    const char *e = r.ec == std::errc() ? std::find(scratch, r.ptr, 'e') : r.ptr;
    if (r.ec != std::errc() || e == r.ptr) {
        *status = Err::NotExponential;
        std::strcpy(buffer, "?");
        return 1;
    }
    *r.ptr = '\0';
    int exponent = std::atoi(e + 1);
    // The 15 mantissa digits d1 . d2 ... d15, without trailing zeros.
    char digits[24];
    int nd = 0;
    for (const char *p = scratch; p < e && nd < 15; ++p)
        if (*p >= '0' && *p <= '9') digits[nd++] = *p;
    if (exponent >= 308) {
        // Rounded to 15 digits, a value near the largest double can pass it and read back as
        // no number at all: such a value takes the (up to 17) digits that read back as itself.
        double back = 0.0;
        const std::from_chars_result b = std::from_chars(scratch, r.ptr, back);
        if (b.ec != std::errc()) {
            const std::to_chars_result s = std::to_chars(scratch, scratch + sizeof scratch - 1,
                                                         value, std::chars_format::scientific);
            *s.ptr = '\0';
            e = std::find(scratch, s.ptr, 'e');
            exponent = std::atoi(e + 1);
            nd = 0;
            for (const char *p = scratch; p < e && nd < 17; ++p)
                if (*p >= '0' && *p <= '9') digits[nd++] = *p;
        }
    }
    while (nd > 1 && digits[nd - 1] == '0') --nd;
    int n = 0;
    if (exponent > 14 || exponent < -6) {
        buffer[n++] = digits[0];
        if (nd > 1) {
            buffer[n++] = '.';
            for (int k = 1; k < nd; ++k) buffer[n++] = digits[k];
        }
        buffer[n++] = 'e';
        buffer[n++] = exponent < 0 ? '-' : '+';
        n += put_int(buffer + n, std::abs(exponent));
        buffer[n] = '\0';
    } else if (exponent >= 0) {
        for (int k = 0; k <= exponent; ++k) buffer[n++] = k < nd ? digits[k] : '0';
        if (nd > exponent + 1) {
            buffer[n++] = '.';
            for (int k = exponent + 1; k < nd; ++k) buffer[n++] = digits[k];
        }
        buffer[n] = '\0';
    } else {
        buffer[n++] = '0';
        buffer[n++] = '.';
        for (int k = 0; k < -exponent - 1; ++k) buffer[n++] = '0';
        for (int k = 0; k < nd; ++k) buffer[n++] = digits[k];
        buffer[n] = '\0';
    }
    return n;
}

int lpf_format_term(char *buffer, double coef, const char *name, int *first, int *status,
                    bool always_number) {
    int n = 0;
    *status = 0;
    if (coef < 0) {
        std::memcpy(buffer, " -", 2);
        n = 2;
    } else if (*first) {
        std::memcpy(buffer, " +", 2);
        n = 2;
    }
    *first = 1;
    double magnitude = std::fabs(coef);
    if (always_number || std::fabs(magnitude - 1.0) > 1e-13) {
        buffer[n++] = ' ';
        n += lpf_format_number(buffer + n, magnitude, status);
    }
    const size_t len = strnlen(name, kLpNameMax);
    buffer[n++] = ' ';
    std::memcpy(buffer + n, name, len);
    n += static_cast<int>(len);
    buffer[n] = '\0';
    return n;
}
