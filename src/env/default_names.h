// Default names of unnamed rows, columns and quadratic constraints: a prefix letter and a
// running number ("%c%ld"), numbered after a counter kept by the caller or, when the counter
// is unusable, after the largest number already used by an existing name of that form.
#pragma once

// Decides the first running number (stored in *counter) and the width in bytes of each of the
// end - start names to make (prefix, digits, terminator; at least 3). existing, when given,
// holds the start names already present. Returns 0, 1209 when an existing default-form name
// has more than nine digits, or 1001 when the names would exceed 2100000000 bytes; on failure
// *counter is unchanged.
int lp_next_default_number(int start, int end, char prefix, const char *const *existing,
                           int *counter, int *width);
// Builds default names for items start..end-1 into a new name array of max(cap, n) entries
// and a new store of width * n bytes raised to a multiple of 4 (n = end - start). Whatever
// *names and *store held is freed first. *storecap (when given) gets the store size and
// *counter the last number used. Returns 0, 1001 or 1209; on failure both arrays are NULL.
int lp_make_default_names(int start, int end, char ***names, int cap, char **store, int *storecap,
                          char prefix, const char *const *existing, int *counter);
