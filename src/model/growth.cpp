/*
 * Makes room in a problem's arrays before rows, columns, ranges or entries are added, and tidies
 * the column-wise matrix and the name stores. lp_prepare_growth drives this: it closes matrix gaps
 * when entry room runs short, sizes the name stores, creates optional arrays and hands the totals
 * to lp_grow, which adds the growth margins. It must succeed before the first new item is written.
 * Missing range columns take the same path: they are counted, given room and built, then the slack
 * columns are rebuilt behind range_end. The merge and transpose routines work on plain arrays and
 * touch no problem.
 */
#include "model/growth.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/default_names.h"
#include "model/model.h"

// Largest capacity an int field can record; name stores stay a multiple of 4 below it.
constexpr int64_t kMaxCapacity = INT_MAX;
constexpr int64_t kMaxStore = INT_MAX & ~int64_t(3);
// Default names of one batch never take more bytes than this, nor numbers beyond it.
constexpr int64_t kDefaultNameLimit = 2100000000;

static int64_t round_up4(int64_t n) { return (n + 3) & ~int64_t(3); }

// End of internal column j: its begin plus its count (matend may not exist yet).
static int column_end(const LpData *d, int j) { return d->matbeg[j] + d->matcnt[j]; }

// Bytes from the store's start up to and including the NUL of the last of count names.
static int64_t names_used_bytes(char *const *names, const char *store, int count) {
    // The last name must also lie highest in the store. Gaps between names count as used: a last
    // name "x3" at offset 6 gives 6 + 2 + 1 = 9, however short the earlier names are.
    if (count < 1) return 0;
    const char *last = names[count - 1];
    return (last - store) + (int64_t)std::strlen(last) + 1;
}

static int64_t names_total_bytes(char *const *names, int n) {
    int64_t total = 0;
    for (int i = 0; i < n; ++i) total += (int64_t)std::strlen(names[i]) + 1;
    return total;
}

int lp_grow(Environment *env, Problem *lp, int cols, int rows, int nz, int colstore,
            int rowstore) {
    LpData *d = lp->data;
    // Compared as unsigned, a negative request looks huge, so it cannot pass as already satisfied
    // and reaches the rejection further down.
    if ((unsigned)d->col_capacity >= (unsigned)cols && (unsigned)d->row_capacity >= (unsigned)rows &&
        (unsigned)d->nz_capacity >= (unsigned)nz &&
        (unsigned)d->colname_store_capacity >= (unsigned)colstore &&
        (unsigned)d->rowname_store_capacity >= (unsigned)rowstore)
        return 0;
    const LpSettings *s = run_lp(env);
    int64_t colcap = d->col_capacity, rowcap = d->row_capacity, nzcap = d->nz_capacity;
    int64_t cstore = d->colname_store_capacity, rstore = d->rowname_store_capacity;
    // A capacity that is already sufficient stays as it is. Otherwise the margin is added to the
    // request, not to the old capacity: 120 columns wanted with a growth of 100 gives 220.
    if ((unsigned)colcap < (unsigned)cols) colcap = (int64_t)cols + s->colgrowth;
    if ((unsigned)rowcap < (unsigned)rows) rowcap = (int64_t)rows + s->rowgrowth;
    if ((unsigned)nzcap < (unsigned)nz) nzcap = (int64_t)nz + s->nzgrowth;
    if ((unsigned)cstore < (unsigned)colstore)
        cstore = round_up4((int64_t)kNameBytesPerItem * s->colgrowth + colstore);
    if ((unsigned)rstore < (unsigned)rowstore)
        rstore = round_up4((int64_t)kNameBytesPerItem * s->rowgrowth + rowstore);
    // The reserves are a margin only: near the int limit the request itself must still fit.
    if (colcap > kMaxCapacity) colcap = kMaxCapacity;
    if (rowcap > kMaxCapacity) rowcap = kMaxCapacity;
    if (nzcap > kMaxCapacity) nzcap = kMaxCapacity;
    if (cstore > kMaxStore) cstore = kMaxStore;
    if (rstore > kMaxStore) rstore = kMaxStore;
    // Clamping to kMaxStore can push a store below its own request, because the last few int
    // values are no multiple of 4. Such a request fails here instead of getting a store that is
    // too small.
    if (cols < 0 || rows < 0 || nz < 0 || colstore < 0 || rowstore < 0 || cstore < colstore ||
        rstore < rowstore)
        return Err::ProblemTooLarge;
    double *obj = d->obj, *rhs = d->rhs, *matval = d->matval, *lb = d->lb, *ub = d->ub;
    double *rngval = d->rngval;
    char *sense = d->sense, *ctype = d->ctype, *cstore_p = d->colname_store;
    char *rstore_p = d->rowname_store;
    int *matbeg = d->matbeg, *matcnt = d->matcnt, *matind = d->matind;
    char **colnames = d->colnames, **rownames = d->rownames;
    return lp_grow_capacity(env, lp, &obj, &rhs, &sense, &matbeg, &matcnt, &matind, &matval, &lb,
                            &ub, &rngval, &colnames, &cstore_p, &rownames, &rstore_p, &ctype,
                            (int)colcap, (int)rowcap, (int)nzcap, (int)cstore, (int)rstore, 0);
}

// The names must lie in the store in array order. Then next never passes the name being read, and
// no unread name is overwritten. With "ab" at offset 0 and "c" at offset 5, "c" moves to offset 3
// and the result is store + 5.
char *lp_pack_names(char *store, char **names, int count) {
    char *next = store;
    for (int i = 0; i < count; ++i) {
        size_t len = std::strlen(names[i]) + 1;
        if (names[i] != next) std::memmove(next, names[i], len);
        names[i] = next;
        next += len;
    }
    return next;
}

// Room behind the last column is not a gap, so its end is never read.
bool lp_matrix_has_gaps(int count, const int *starts, const int *ends) {
    if (count < 1) return false;
    if (starts[0] != 0) return true;
    for (int j = 0; j + 1 < count; ++j)
        if (ends[j] != starts[j + 1]) return true;
    return false;
}

// Columns must lie in increasing order of position, so that entries only move down onto places
// already read. Begins {0, 5} with counts {3, 2} become {0, 3}, and 5 is returned.
int lp_compact_columns(LpData *d) {
    int n = d->range_end;
    if (n < 1) return 0;
    int *beg = d->matbeg, *cnt = d->matcnt, *end = d->matend;
    bool gaps = false;
    if (beg[0] != 0) gaps = true;
    for (int j = 0; j + 1 < n && !gaps; ++j)
        if (beg[j] + cnt[j] != beg[j + 1]) gaps = true;
    if (!gaps) return 0;
    int next = 0;
    for (int j = 0; j < n; ++j) {
        int from = beg[j], c = cnt[j];
        if (from != next) {
            std::memmove(d->matind + next, d->matind + from, (size_t)c * sizeof(int));
            std::memmove(d->matval + next, d->matval + from, (size_t)c * sizeof(double));
        }
        beg[j] = next;
        next += c;
        if (end) end[j] = next;
    }
    return next;
}

// Scans the column from its begin, so the entries need no order and the first match wins.
void lp_find_coef(const LpData *d, int row, int col, int *found, int *pos) {
    int b = d->matbeg[col], e = d->matend ? d->matend[col] : b + d->matcnt[col];
    for (int k = b; k < e; ++k) {
        if (d->matind[k] == row) {
            *found = 1;
            *pos = k;
            return;
        }
    }
    *found = 0;
    *pos = e;
}

// One pass counts the distinct rows of each column, and a second places the entries. Row 0 with
// column 1 twice (2.0 and 3.0) and row 1 with column 0 (4.0) give colstart {0, 1}, colcount {1,
// 1}, colind {1, 0} and colval {4.0, 5.0}. Repeats that cancel stay as an entry of value 0.
void lp_transpose_sum(const int *rowstart, const int *rowind, const double *rowval, int ncols,
                      int nrows, int *colstart, int *colcount, int *colind, double *colval) {
    for (int k = 0; k < ncols; ++k) colstart[k] = colcount[k] = 0;
    // Count each column once per row; colstart marks the columns seen in the row.
    for (int i = 0; i < nrows; ++i) {
        for (int e = rowstart[i]; e < rowstart[i + 1]; ++e) {
            int c = rowind[e];
            if (!colstart[c]) {
                colstart[c] = 1;
                ++colcount[c];
            }
        }
        // Walking the row again clears just the marks it set, which avoids a sweep over all
        // columns for each row.
        for (int e = rowstart[i]; e < rowstart[i + 1]; ++e) colstart[rowind[e]] = 0;
    }
    int total = 0;
    for (int k = 0; k < ncols; ++k) {
        colstart[k] = total;
        total += colcount[k];
    }
    // colcount now serves as the fill position of each column; the last row placed per column
    // is read back from colind at the previous position.
    for (int k = 0; k < ncols; ++k) colcount[k] = colstart[k];
    for (int i = 0; i < nrows; ++i) {
        for (int e = rowstart[i]; e < rowstart[i + 1]; ++e) {
            int c = rowind[e];
            int p = colcount[c];
            // Rows are placed in increasing order, so a repeat can only match the column's latest
            // entry. The test against colstart keeps an empty column from reading its neighbour's
            // last entry, or position -1 in column 0.
            if (p > colstart[c] && colind[p - 1] == i) {
                colval[p - 1] += rowval[e];
            } else {
                colind[p] = i;
                colval[p] = rowval[e];
                colcount[c] = p + 1;
            }
        }
    }
    // colcount holds end positions by now, so the counts are recovered from the distances between
    // starts.
    for (int k = 0; k < ncols; ++k)
        colcount[k] = (k + 1 < ncols ? colstart[k + 1] : total) - colstart[k];
}

// With start and first both 10, indices {4, 7, 4} and values {1, 2, 3} become {4, 7} and {4, 2},
// and 2 is returned. The places behind the survivors keep leftovers, so the caller must use the
// returned count.
int lp_merge_duplicates(int *ind, double *val, int start, int end, int first, int *mark) {
    bool merged = false;
    for (int k = start; k < end; ++k) {
        int i = ind[k];
        if (mark[i] < 0) {
            mark[i] = k;
        } else {
            val[mark[i]] += val[k];
            ind[k] = -1;
            merged = true;
        }
    }
    // A folded entry shares its index with a survivor, so resetting the survivors' marks clears
    // every mark that was set.
    for (int k = start; k < end; ++k)
        if (ind[k] >= 0) mark[ind[k]] = -1;
    if (!merged && first == start) return end - start;
    int out = first;
    // The copy runs forward, so first must not lie beyond start, or unread entries would be
    // overwritten.
    for (int k = start; k < end; ++k) {
        if (ind[k] < 0) continue;
        ind[out] = ind[k];
        val[out] = val[k];
        ++out;
    }
    return out - first;
}

// Gives the existing items default names (when they have none) and returns in *needed the
// store bytes that hold the stored names and the new ones.
static int prepare_names(Problem *lp, bool columns, int newcount, char *const *newnames,
                         int64_t *needed) {
    LpData *d = lp->data;
    int count = columns ? d->cols : d->rows;
    int cap = columns ? d->col_capacity : d->row_capacity;
    char ***names = columns ? &d->colnames : &d->rownames;
    char **store = columns ? &d->colname_store : &d->rowname_store;
    int *storecap = columns ? &d->colname_store_capacity : &d->rowname_store_capacity;
    int *counter = columns ? &d->col_default_counter : &d->row_default_counter;
    char prefix = columns ? 'x' : 'c';
    int64_t total = names_total_bytes(newnames, newcount);
    // A set with any part missing counts as having no names. Existing items must be named first,
    // because the size computed below reads the last stored name.
    if (!*storecap || !*names || !*store) {
        if (count > 0) {
            int status = lp_make_default_names(0, count, names, cap, store, storecap, prefix,
                                               nullptr, counter);
            if (status) return status;
        } else {
            // The fresh store covers the full capacity or the given names, whichever is larger:
            // capacity 10 and 50 name bytes give max(170, 50), rounded up to 172.
            int64_t bytes = round_up4(std::max<int64_t>((int64_t)kNameBytesPerItem * cap, total));
            if (bytes > kMaxStore) return Err::ProblemTooLarge;
            mem_free(names);
            mem_free(store);
            *names = alloc_array<char *>((size_t)cap);
            *store = alloc_zeroed<char>((size_t)bytes);
            if (!*names || !*store) {
                mem_free(names);
                mem_free(store);
                *storecap = 0;
                return QVRERR_NO_MEMORY;
            }
            *storecap = (int)bytes;
        }
    }
    if (count > 0) {
        *needed = names_used_bytes(*names, *store, count) + total;
        // Gaps between names may account for the shortage, so the names are packed and measured
        // again before a larger store is requested.
        if (*needed > *storecap) {
            lp_pack_names(*store, *names, count);
            *needed = names_used_bytes(*names, *store, count) + total;
        }
    } else {
        *needed = total;
    }
    // This limit also lets lp_prepare_growth narrow the byte count to int without loss.
    return *needed > kMaxStore ? Err::ProblemTooLarge : 0;
}

int lp_missing_range_columns(const LpData *d) {
    if (!d->rngval) return 0;
    int missing = 0;
    for (int i = 0; i < d->rows; ++i) missing += d->sense[i] == 'R';
    // Range columns occupy cols to range_end - 1. With 5 'R' rows, cols 10 and range_end 13, 2 are
    // missing.
    missing -= d->range_end - d->cols;
    return missing > 0 ? missing : 0;
}

int lp_build_range_columns_with_room(Environment *env, Problem *lp) {
    int missing = lp_missing_range_columns(lp->data);
    if (missing == 0) return lp_build_range_columns(lp);
    // The new range columns move the slack columns behind them.
    int status = lp_prepare_growth(env, lp, 0, 0, missing, 0, nullptr, nullptr, nullptr);
    // Range columns come first because lp_build_slack_columns counts slack_end from the range_end
    // set here.
    if (!status) status = lp_build_range_columns(lp);
    if (!status) status = lp_build_slack_columns(lp);
    return status;
}

int lp_ensure_range_values(Environment *env, Problem *lp) {
    LpData *d = lp->data;
    if (d->rngval) return 0;
    d->rngval = alloc_zeroed<double>((size_t)d->row_capacity);
    if (!d->rngval) return QVRERR_NO_MEMORY;
    // The array must be in place before this count, which is 0 without it.
    if (lp_missing_range_columns(d) == 0) return 0;
    lp_note_change(env, lp, ChangeCode::RowSensesChanged);
    return lp_build_range_columns_with_room(env, lp);
}

int lp_prepare_growth(Environment *env, Problem *lp, int newcols, int newrows, int newranges,
                      int newnz, char *const *colnames, char *const *rownames,
                      const char *ctype) {
    LpData *d = lp->data;
    int64_t end = d->range_end > 0 ? column_end(d, d->range_end - 1) : 0;
    // Gaps are reclaimed before the arrays grow. With capacity 100, end 95, 10 new entries and 20
    // places lost in gaps, compaction brings the end to 75 and the entries fit.
    if (d->range_end > 0 && (int64_t)newranges + newnz + end > d->nz_capacity) {
        lp_compact_columns(d);
        // Read again from the column, since lp_compact_columns returns 0 when there was nothing to
        // move.
        end = column_end(d, d->range_end - 1);
    }
    // Zero bytes ask lp_grow for no name room, which leaves the stores as they are when no names
    // are given.
    int64_t colbytes = 0, rowbytes = 0;
    int status = 0;
    if (newcols > 0 && colnames) {
        status = prepare_names(lp, true, newcols, colnames, &colbytes);
        if (status) return status;
    }
    if (newrows > 0 && rownames) {
        status = prepare_names(lp, false, newrows, rownames, &rowbytes);
        if (status) return status;
    }
    if (newranges > 0 && !d->rngval) {
        d->rngval = alloc_zeroed<double>((size_t)d->row_capacity);
        if (!d->rngval) return QVRERR_NO_MEMORY;
    }
    if (newcols > 0 && ctype && !d->ctype) {
        d->ctype = alloc_array<char>((size_t)d->col_capacity);
        if (!d->ctype) return QVRERR_NO_MEMORY;
        // Columns present before the first typed one are continuous, so they and the spare places
        // are marked 'C'.
        std::memset(d->ctype, 'C', (size_t)d->col_capacity);
    }
    // New columns are counted from range_end, not cols, because existing range columns take up
    // places too. The sums are 64-bit so that an int overflow is caught by the check and does not
    // wrap.
    int64_t cols = (int64_t)newcols + newranges + d->range_end;
    int64_t rows = (int64_t)newrows + d->rows;
    int64_t nz = (int64_t)newranges + newnz + end;
    if (cols > kMaxCapacity || rows > kMaxCapacity || nz > kMaxCapacity)
        return Err::ProblemTooLarge;
    status = lp_grow(env, lp, (int)cols, (int)rows, (int)nz, (int)colbytes, (int)rowbytes);
    if (status) return status;
    // The appends then rebuild the internal columns in place: their arrays are made here,
    // before the first item is written, so no allocation can fail half-way through a batch.
    d = lp->data;
    if (!d->matend) {
        // Allocated after lp_grow so that it gets the enlarged column capacity.
        d->matend = alloc_array<int>((size_t)d->col_capacity);
        if (!d->matend) return QVRERR_NO_MEMORY;
        for (int j = 0; j < d->range_end; ++j) d->matend[j] = column_end(d, j);
    }
    return lp_alloc_slack_columns(lp);
}
