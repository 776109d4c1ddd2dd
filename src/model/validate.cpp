/*
 * Checks arguments and arrays and returns 0 when they pass. A null array counts as absent and
 * passes. Simple checks scan one array for bad values; the list checks combine them, testing
 * begins and index ranges before looking for repeats, because the repeat search uses the indices
 * as subscripts. Some faults are printed with the position of the entry, while others come back as
 * a bare status.
 */
#include "model/validate.h"

#include <cfloat>
#include <cstring>

#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"

// Limit of the begin and count arrays of counted lists, which carry no total of their own.
constexpr int kCountedListLimit = 2100000000;

// Here entry is the position in the caller's array, not the bad index itself. An unknown kind
// gives a status without a message.
int lp_index_fault(Environment *env, char kind, int entry) {
    switch (kind) {
    case 'c': return err_print(env, QVRERR_COL_INDEX_RANGE, entry);
    case 'r': return err_print(env, QVRERR_ROW_INDEX_RANGE, entry);
    case 'n': return err_print(env, Err::NodeIndexRange, entry);
    case 'a': return err_print(env, Err::ArcIndexRange, entry);
    default: return QVRERR_INDEX_RANGE;
    }
}

int lp_check_objsen(Environment *, int objsen) {
    return (objsen == 1 || objsen == -1) ? 0 : QVRERR_BAD_ARGUMENT;
}

int lp_check_name_array(Environment *env, int n, char *const *names) {
    if (!names) return 0;
    for (int i = 0; i < n; ++i)
        if (!names[i]) return err_print(env, Err::NullName, i);
    return 0;
}

int lp_check_numbers(Environment *env, int n, const double *values) {
    if (!values) return 0;
    for (int i = 0; i < n; ++i) {
        double v = values[i];
        // A NaN fails both comparisons and so fails here as well.
        if (!(v <= DBL_MAX && v >= -DBL_MAX)) return err_print(env, Err::EntryTooLarge, i, DBL_MAX);
    }
    return 0;
}

// The checks run in argument order and stop at the first fault, so one call reports at most one
// bad entry.
int lp_check_row_values(Environment *env, int n, const double *rhs, const char *sense,
                        const double *rngval, char *const *names) {
    int status = lp_check_numbers(env, n, rhs);
    if (!status) status = lp_check_senses(env, n, sense);
    if (!status) status = lp_check_numbers(env, n, rngval);
    if (!status) status = lp_check_name_array(env, n, names);
    return status;
}

int lp_check_col_values(Environment *env, int n, const double *obj, const double *lb,
                        const double *ub, char *const *names) {
    int status = lp_check_numbers(env, n, obj);
    if (!status) status = lp_check_numbers(env, n, lb);
    if (!status) status = lp_check_numbers(env, n, ub);
    if (!status) status = lp_check_name_array(env, n, names);
    return status;
}

// Needs marks zeroed and indices already known to be in range, since they subscript marks. On
// return the marks used are zero again.
int lp_check_no_duplicates(Environment *, int n, const int *indices, int *marks) {
    if (!indices || !marks) return 0;
    for (int i = 0; i < n; ++i) ++marks[indices[i]];
    int status = 0;
    for (int i = 0; i < n; ++i) {
        // The first pass has counted everything, so a repeat shows at its first occurrence, before
        // its mark is cleared. For 4, 7, 4 the count of index 4 is 2 and the loop stops at i = 0.
        if (marks[indices[i]] > 1) {
            status = Err::DuplicateEntry;
            break;
        }
        marks[indices[i]] = 0;
    }
    if (status) {
        // Leave the marks zeroed for the caller's next list even on failure.
        for (int i = 0; i < n; ++i) marks[indices[i]] = 0;
    }
    return status;
}

// Equal neighbours are allowed and stand for an empty list.
int lp_check_begin_ascending(Environment *env, int n, int limit, const int *beg) {
    if (!beg || n < 1) return 0;
    for (int i = 0; i + 1 < n; ++i)
        if (beg[i + 1] < beg[i]) return err_print(env, Err::NotAscending, i + 1);
    // Once the order is known, testing the first and last begin bounds those between them.
    if (beg[0] < 0 || beg[n - 1] > limit) return QVRERR_INDEX_RANGE;
    return 0;
}

int lp_check_counts(Environment *env, int dim, int n, int limit, const int *beg,
                    const int *cnt) {
    if (!beg || !cnt) return 0;
    int status = 0;
    for (int i = 0; i < n; ++i) {
        // A list without repeats cannot have more entries than there are indices, so a count above
        // dim is wrong whatever the list holds.
        if (cnt[i] < 0 || cnt[i] > dim) return err_print(env, Err::BadCount, i);
        // The sum is widened because begin plus count could overflow an int. An overlap does not
        // end the loop, so later ones are reported too, whereas a bad count returns at once.
        if (i < n - 1 && (long long)beg[i] + cnt[i] > beg[i + 1])
            status = err_print(env, Err::CountOverlap, i);
    }
    // The last list has no successor to run into, so it is held against the limit instead.
    if (n >= 1 && (long long)beg[n - 1] + cnt[n - 1] > limit)
        return err_print(env, Err::CountOverlap, n - 1);
    return status;
}

int lp_check_sparse_lists(Environment *env, char kind, int dim, int nlists, int nnz,
                          const int *beg, const int *ind, const double *val) {
    // With an array missing or no entries there is nothing to check, and the begins are not looked
    // at either.
    if (!beg || !ind || !val || nnz < 1 || dim < 1) return 0;
    int status = lp_check_begin_ascending(env, nlists, nnz, beg);
    if (status) return status;
    // Entries before the first begin belong to no list and are skipped.
    int first = nlists >= 1 ? beg[0] : 0;
    for (int k = first; k < nnz; ++k)
        if (ind[k] < 0 || ind[k] >= dim) return lp_index_fault(env, kind, k);
    if (first < nnz) {
        status = lp_check_numbers(env, nnz - first, val + first);
        if (status) return status;
    }
    if (nlists < 1) return 0;
    int *marks = alloc_zeroed<int>(dim);
    if (!marks) return QVRERR_NO_MEMORY;
    for (int j = 0; j < nlists && !status; ++j) {
        // A list ends where the next begins, and the last one ends at nnz. Begins 0, 2, 2 with nnz
        // = 5 give lists of 2, 0 and 3 entries.
        int end = j + 1 < nlists ? beg[j + 1] : nnz;
        status = lp_check_no_duplicates(env, end - beg[j], ind + beg[j], marks);
    }
    mem_free(&marks);
    return status;
}

// Unlike lp_check_sparse_lists, the lists may have gaps between them; entries in a gap are not
// examined.
int lp_check_counted_lists(Environment *env, char kind, int dim, int nlists, const int *beg,
                           const int *cnt, const int *ind, const double *val) {
    if (!beg || !cnt || !ind || !val || dim < 1) return 0;
    int status = lp_check_begin_ascending(env, nlists, kCountedListLimit, beg);
    if (!status) status = lp_check_counts(env, dim, nlists, kCountedListLimit, beg, cnt);
    if (status) return status;
    // seen[i] holds the number (from 1) of the last list that met index i, so one sweep over
    // each list finds its repeats and nothing is cleared between lists. An index out of range
    // is reported before a repeat of the same list.
    int *seen = alloc_zeroed<int>(dim);
    if (!seen) return QVRERR_NO_MEMORY;
    for (int i = 0; i < nlists && !status; ++i) {
        const int *li = ind + beg[i];
        // Numbering starts at 1 because the zeroed array uses 0 for an index not met yet.
        const int stamp = i + 1;
        bool repeated = false;
        for (int k = 0, n = cnt[i]; k < n; ++k) {
            const int r = li[k];
            if (r < 0 || r >= dim) {
                status = lp_index_fault(env, kind, beg[i] + k);
                break;
            }
            // A repeat is only noted here, so the scan goes on and can still find an index out of
            // range later in the list.
            repeated |= seen[r] == stamp;
            seen[r] = stamp;
        }
        if (!status && repeated) status = Err::DuplicateEntry;
        if (!status) status = lp_check_numbers(env, cnt[i], val + beg[i]);
    }
    mem_free(&seen);
    return status;
}

int lp_check_index_list(Environment *env, char kind, int dim, int n, const int *indices,
                        int unique) {
    if (!indices) return 0;
    // The range test must come before the search for repeats, which uses the indices as subscripts
    // into an array of dim marks.
    for (int i = 0; i < n; ++i)
        if (indices[i] < 0 || indices[i] >= dim) return lp_index_fault(env, kind, i);
    if (!unique || dim < 1) return 0;
    int *marks = alloc_zeroed<int>(dim);
    if (!marks) return QVRERR_NO_MEMORY;
    int status = lp_check_no_duplicates(env, n, indices, marks);
    mem_free(&marks);
    return status;
}

int lp_check_indices_unique(Environment *env, char kind, int dim, int n, const int *indices) {
    return lp_check_index_list(env, kind, dim, n, indices, 1);
}

int lp_check_indices(Environment *env, char kind, int dim, int n, const int *indices) {
    return lp_check_index_list(env, kind, dim, n, indices, 0);
}

// The first letter not in allowed gets code's message with its entry number.
static int check_letters(Environment *env, int n, const char *letters, const char *allowed,
                         int code) {
    if (!letters) return 0;
    // strchr also finds the terminating zero of allowed, so a zero letter has to be refused
    // separately.
    for (int i = 0; i < n; ++i)
        if (!letters[i] || !std::strchr(allowed, letters[i])) return err_print(env, code, i);
    return 0;
}

int lp_check_bound_types(Environment *env, int n, const char *letters) {
    return check_letters(env, n, letters, "LUB", Err::BadBoundIndicator);
}

int lp_check_ctypes(Environment *env, int n, const char *letters) {
    return check_letters(env, n, letters, "BCINS", Err::BadCtype);
}

int lp_check_senses(Environment *env, int n, const char *letters) {
    return check_letters(env, n, letters, "EGLR", Err::BadSense);
}

int lp_check_sostypes(Environment *env, int n, const char *letters) {
    return check_letters(env, n, letters, "12", Err::BadSosKind);
}

int lp_check_priorities(Environment *env, int n, const int *values) {
    if (!values) return 0;
    for (int i = 0; i < n; ++i)
        if (values[i] < 0) return err_print(env, Err::NegativePriority, i);
    return 0;
}

int lp_check_directions(Environment *env, int n, const int *values) {
    if (!values) return 0;
    for (int i = 0; i < n; ++i)
        if (values[i] < -1 || values[i] > 1) return err_print(env, Err::BadDirection, i);
    return 0;
}

// The accepted codes are 0 to 3. Entries are tested one at a time, so the number of basic
// variables is not checked here.
int lp_check_basis_status(Environment *env, int n, const int *values) {
    if (!values) return 0;
    for (int i = 0; i < n; ++i)
        if (values[i] < 0 || values[i] > 3) return err_print(env, Err::BadBasisStatus, i);
    return 0;
}

// Both limits are exclusive. Where row r's slack is coded as -r-1, a problem with 3 rows and 5
// columns would take lo = -4 and hi = 5, admitting -3 to 4.
int lp_check_heads(Environment *env, char kind, int lo, int hi, int n, const int *values) {
    if (!values) return 0;
    for (int i = 0; i < n; ++i) {
        int v = values[i];
        if (v > lo && v < hi) continue;
        switch (kind) {
        case 'a': return err_print(env, Err::ArcIndexRange, i);
        // With kind 'c' the sign tells which message fits: a value of 0 or more was meant as a
        // column, a negative one as a row.
        case 'c': return err_print(env, v >= 0 ? QVRERR_COL_INDEX_RANGE : QVRERR_ROW_INDEX_RANGE,
                                   i);
        case 'r': return err_print(env, QVRERR_ROW_INDEX_RANGE, i);
        case 'n': return err_print(env, Err::NodeIndexRange, i);
        default: return QVRERR_INDEX_RANGE;
        }
    }
    return 0;
}
