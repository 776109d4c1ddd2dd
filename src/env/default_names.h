// Default names of unnamed rows, columns and quadratic constraints: a prefix letter and a
// running number ("%c%ld"), numbered after a counter kept by the caller or, when the counter
// is unusable, after the largest number already used by an existing name of that form.
#pragma once

// Decides the first running number (stored in *counter) and the width in bytes of each of the end -
// start names to make (prefix, digits, terminator; at least 3). existing, when given, holds the
// start names already present. Returns 0, Err::DefaultNames when an existing default-form name has
// more than nine digits, or QVRERR_NO_MEMORY when the names would exceed 2100000000 bytes; on
// failure *counter is unchanged.
int lp_next_default_number(int start, int end, char prefix, const char *const *existing,
                           int *counter, int *width);
// Builds default names for items start..end-1 into a new name array of max(cap, n) entries and a
// new store of width * n bytes raised to a multiple of 4 (n = end - start). Whatever *names and
// *store held is freed first. *storecap (when given) gets the store size and *counter the last
// number used. Returns 0, QVRERR_NO_MEMORY or Err::DefaultNames; on failure both arrays are NULL.
int lp_make_default_names(int start, int end, char ***names, int cap, char **store, int *storecap,
                          char prefix, const char *const *existing, int *counter);

// What a scan of existing names found for one prefix, kept between numberings so that the
// next one after more names were appended, or after one name was renamed, looks at those
// names only. names and count say which array and how many of its names the scan covers;
// a NULL names means nothing is kept. Whoever changes names already covered brings the scan
// up to date or drops it.
struct DefaultNumberScan {
    char *const *names;  // the array scanned (not owned); NULL: nothing kept
    int count;           // names of it covered
    char prefix;         // the prefix counted
    int long_names;      // covered names of the default form with more than nine digits
    int best_digits;     // digit count of the greatest default-form name; -1 when none
    int best_value;      // its number
    int best_count;      // covered names with exactly that digit count and number
};

void default_scan_drop(DefaultNumberScan *scan);
// 1 when the scan covers names[0..count) of this array and prefix.
int default_scan_covers(const DefaultNumberScan *scan, char *const *names, int count,
                        char prefix);
// Counts names[from..count) in: the scan then covers count names of this array. The caller
// has checked that it covered the first `from` of them (or from is 0 on a dropped scan).
void default_scan_extend(DefaultNumberScan *scan, char *const *names, int from, int count,
                         char prefix);
// Around a rename of one covered name: forget takes the old text out (dropping the scan when
// the greatest number may have gone with it), include counts the new text in.
void default_scan_forget(DefaultNumberScan *scan, const char *name);
void default_scan_include(DefaultNumberScan *scan, const char *name);
// lp_next_default_number over existing[0..start), answering the look at the existing names
// from *scan, which is rebuilt first when it covers another array, count or prefix.
int lp_next_default_number_scanned(int start, int end, char prefix, char *const *existing,
                                   DefaultNumberScan *scan, int *counter, int *width);
