/*
 * Numbers and builds default names made of a prefix character and a decimal number. A usable
 * counter supplies the base directly; otherwise the base comes from the existing names of that
 * form, read afresh or through a kept scan. The base and the count of new names then fix one
 * common width, and the names are written into a single block at that spacing. A kept scan is tied
 * to one array address, count and prefix, so code that edits covered names has to call forget and
 * include around the change.
 */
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

// The counter gives the base when it lies in 0..999999999 and leaves room for n more.
static bool counter_usable(int counter, int64_t n) {
    // A negative counter forces a look at the existing names. The sum is taken in 64 bits because
    // n is, so it cannot wrap.
    return counter >= 0 && counter <= 999999999 && counter + n < 2100000000;
}

static int64_t names_to_make(int start, int end) {
    // Widened before subtracting so that distant bounds cannot overflow; a reversed range counts
    // as no names.
    int64_t n = static_cast<int64_t>(end) - start;
    return n < 0 ? 0 : n;
}

// Width of names numbered base + 1 .. base + n; stores base in *counter.
static int finish_number(int64_t base, int64_t n, int *counter, int *width) {
    // The 2 covers the prefix and the terminator. Base 95 with 10 names ends at 105, so the width
    // is 5.
    int w = 2 + decimal_digits(base + n);
    if (w < 3) w = 3;
    // Dividing the limit avoids forming a product that might be too large. Both outputs are
    // written only after this test, so a failure leaves them alone.
    if (n > 2100000000 / w) return QVRERR_NO_MEMORY;
    *counter = static_cast<int>(base);
    *width = w;
    return 0;
}

// Digit count of a name made of the prefix and decimal digits only (its number in *value
// when it has at most nine), or -1 for any other name.
static int default_form_digits(const char *s, char prefix, int *value) {
    if (!s || s[0] != prefix) return -1;
    const char *digits = s + 1;
    size_t len = std::strspn(digits, "0123456789");
    if (digits[len] != '\0') return -1;
    // Nine digits always fit an int. Longer strings report 10 and leave *value untouched. A bare
    // prefix passes as a default form with 0 digits and number 0.
    if (len > 9) return 10;
    int v = 0;
    for (size_t k = 0; k < len; ++k) v = v * 10 + (digits[k] - '0');
    *value = v;
    return static_cast<int>(len);
}

int lp_next_default_number(int start, int end, char prefix, const char *const *existing,
                           int *counter, int *width) {
    int64_t n = names_to_make(start, end);
    int64_t base = 0;
    if (counter_usable(*counter, n)) {
        base = *counter;
    } else if (existing) {
        // The longest digit string wins, and among equally long ones the greatest; leading
        // zeros count for the length only.
        int best_len = -1, best = 0;
        for (int i = 0; i < start; ++i) {
            int value = 0;
            int len = default_form_digits(existing[i], prefix, &value);
            if (len < 0) continue;
            if (len > 9) return Err::DefaultNames;
            // With x12 and x007 present, x007 wins on its three digits and the base becomes 7.
            if (len > best_len || (len == best_len && value > best)) {
                best_len = len;
                best = value;
            }
        }
        if (best_len >= 0) base = best;
    }
    return finish_number(base, n, counter, width);
}

void default_scan_drop(DefaultNumberScan *scan) { *scan = DefaultNumberScan{}; }

int default_scan_covers(const DefaultNumberScan *scan, char *const *names, int count,
                        char prefix) {
    // The array is compared by address, not by content, so a rename inside it goes unnoticed here.
    return scan->names && scan->names == names && scan->count == count &&
           scan->prefix == prefix;
}

void default_scan_include(DefaultNumberScan *scan, const char *name) {
    if (!scan->names) return;
    int value = 0;
    int len = default_form_digits(name, scan->prefix, &value);
    if (len < 0) return;
    // Such names are only counted, so that numbering can refuse while one exists and recover once
    // forget has taken the last one out.
    if (len > 9) {
        ++scan->long_names;
    } else if (len > scan->best_digits || (len == scan->best_digits && value > scan->best_value)) {
        scan->best_digits = len;
        scan->best_value = value;
        scan->best_count = 1;
    } else if (len == scan->best_digits && value == scan->best_value) {
        ++scan->best_count;
    }
}

void default_scan_forget(DefaultNumberScan *scan, const char *name) {
    if (!scan->names) return;
    int value = 0;
    int len = default_form_digits(name, scan->prefix, &value);
    if (len < 0) return;
    if (len > 9) {
        --scan->long_names;
    } else if (len == scan->best_digits && value == scan->best_value && --scan->best_count == 0) {
        // The next greatest is not known without looking at every name again.
        default_scan_drop(scan);
    }
}

void default_scan_extend(DefaultNumberScan *scan, char *const *names, int from, int count,
                         char prefix) {
    // Counting only the tail would miss the earlier names, so a dropped scan stays dropped and is
    // rebuilt when next needed.
    if (from > 0 && !scan->names) return;
    if (from <= 0) {
        default_scan_drop(scan);
        // Below any real digit count, so even a bare prefix, with 0 digits, becomes the first
        // best.
        scan->best_digits = -1;
        scan->prefix = prefix;
        from = 0;
    }
    // Must be set before the loop, since default_scan_include does nothing while names is NULL. It
    // also takes up the new address if the array has moved.
    scan->names = names;
    for (int i = from; i < count; ++i) default_scan_include(scan, names[i]);
    scan->count = count;
}

int lp_next_default_number_scanned(int start, int end, char prefix, char *const *existing,
                                   DefaultNumberScan *scan, int *counter, int *width) {
    int64_t n = names_to_make(start, end);
    // A usable counter needs no look at the names, so the scan is neither read nor refreshed on
    // this path.
    if (!existing || counter_usable(*counter, n))
        return lp_next_default_number(start, end, prefix, existing, counter, width);
    if (!default_scan_covers(scan, existing, start, prefix))
        default_scan_extend(scan, existing, 0, start, prefix);
    if (scan->long_names > 0) return Err::DefaultNames;
    return finish_number(scan->best_digits >= 0 ? scan->best_value : 0, n, counter, width);
}

int lp_make_default_names(int start, int end, char ***names, int cap, char **store, int *storecap,
                          char prefix, const char *const *existing, int *counter) {
    // Works on a copy so that *counter changes only on success.
    int base = *counter, width = 0;
    int status = lp_next_default_number(start, end, prefix, existing, &base, &width);
    if (status) return status;
    // Freed only after the numbering has read existing, which may therefore be the old array
    // itself.
    mem_free(names);
    mem_free(store);
    int n = end > start ? end - start : 0;
    // Rounds up to a multiple of 4: three names of width 5 take 15 bytes, raised to 16.
    // finish_number's limit keeps the size within an int.
    size_t bytes = (static_cast<size_t>(width) * static_cast<size_t>(n) + 3) & ~static_cast<size_t>(3);
    *names = alloc_array<char *>(static_cast<size_t>(cap > n ? cap : n));
    *store = alloc_zeroed<char>(bytes);
    if (!*names || !*store) {
        mem_free(names);
        mem_free(store);
        return QVRERR_NO_MEMORY;
    }
    // Entries are indexed from 0, not from start, and point into the shared store, so a single
    // name must not be freed on its own.
    for (int k = 0; k < n; ++k) {
        char *p = *store + static_cast<size_t>(k) * static_cast<size_t>(width);
        std::snprintf(p, static_cast<size_t>(width), "%c%d", prefix, base + k + 1);
        (*names)[k] = p;
    }
    if (storecap) *storecap = static_cast<int>(bytes);
    *counter = base + n;
    return 0;
}
