#include "env/default_names.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"

static int decimal_digits(int64_t v) {
    int d = 1;
    while (v >= 10) {
        v /= 10;
        ++d;
    }
    return d;
}

int lp_next_default_number(int start, int end, char prefix, const char *const *existing,
                           int *counter, int *width) {
    int64_t n = static_cast<int64_t>(end) - start;
    if (n < 0) n = 0;
    int64_t base = 0;
    if (*counter >= 0 && *counter <= 999999999 && *counter + n < 2100000000) {
        base = *counter;
    } else if (existing) {
        // The longest digit string wins, and among equally long ones the greatest; leading
        // zeros count for the length only.
        const char *best = nullptr;
        size_t best_len = 0;
        for (int i = 0; i < start; ++i) {
            const char *s = existing[i];
            if (!s || s[0] != prefix) continue;
            const char *digits = s + 1;
            size_t len = std::strspn(digits, "0123456789");
            if (digits[len] != '\0') continue;
            if (len > 9) return Err::DefaultNames;
            if (!best || len > best_len || (len == best_len && std::strcmp(digits, best) > 0)) {
                best = digits;
                best_len = len;
            }
        }
        for (size_t k = 0; best && k < best_len; ++k) base = base * 10 + (best[k] - '0');
    }
    int w = 2 + decimal_digits(base + n);
    if (w < 3) w = 3;
    if (n > 2100000000 / w) return QVRERR_NO_MEMORY;
    *counter = static_cast<int>(base);
    *width = w;
    return 0;
}

int lp_make_default_names(int start, int end, char ***names, int cap, char **store, int *storecap,
                          char prefix, const char *const *existing, int *counter) {
    int base = *counter, width = 0;
    int status = lp_next_default_number(start, end, prefix, existing, &base, &width);
    if (status) return status;
    mem_free(names);
    mem_free(store);
    int n = end > start ? end - start : 0;
    size_t bytes = (static_cast<size_t>(width) * static_cast<size_t>(n) + 3) & ~static_cast<size_t>(3);
    *names = alloc_array<char *>(static_cast<size_t>(cap > n ? cap : n));
    *store = alloc_zeroed<char>(bytes);
    if (!*names || !*store) {
        mem_free(names);
        mem_free(store);
        return QVRERR_NO_MEMORY;
    }
    for (int k = 0; k < n; ++k) {
        char *p = *store + static_cast<size_t>(k) * static_cast<size_t>(width);
        std::snprintf(p, static_cast<size_t>(width), "%c%d", prefix, base + k + 1);
        (*names)[k] = p;
    }
    if (storecap) *storecap = static_cast<int>(bytes);
    *counter = base + n;
    return 0;
}
