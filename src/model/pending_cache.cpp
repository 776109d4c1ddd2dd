/*
 * Gathers additions to a problem and hands them to the model in one batch. The adders fetch the
 * problem's cache, make room and append, and absolute indices stay tied to the problem size taken
 * when the batch began. Linear coefficients are kept as row or column lists while they run on
 * without a gap, and as triplets otherwise. Mark and rollback undo a half-finished sequence of
 * adds. The flush reserves memory first, then appends columns, rows, coefficients and quadratic
 * terms in that order, and empties the cache. Making a problem current flushes it and then the
 * reduced problems linked below it.
 */
#include "model/pending_cache.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/append.h"
#include "env/default_names.h"
#include "model/growth.h"
#include "model/engine_ops.h"
#include "model/model.h"
#include "model/quadratic.h"

// Smallest first allocation of each kind of array.
constexpr int kMinItems = 100;
// Smallest first allocation for coefficient arrays, linear and quadratic alike.
constexpr int kMinCoefs = 500;

// ---- Names of pending items -------------------------------------------------------------

// Makes the name table of one kind, numbered after the largest default-form number of the
// stored names (or after the item count when the batch began, for a problem without names),
// with default names for the items already pending. The problem's scan of the stored names
// answers without a look at each of them while it covers them.
static int names_start(NameTable **t, char letter, int cap, int stored_count,
                       char *const *stored, DefaultNumberScan *scan, int pending,
                       int base_count) {
    // Without stored names the default numbering starts from the item count at the start of the
    // batch; with them, the scan below supplies the number instead.
    int counter = base_count;
    if (stored) {
        int width = 0;
        counter = -1;
        int status = lp_next_default_number_scanned(stored_count, stored_count + pending, letter,
                                                    stored, scan, &counter, &width);
        if (status) return status;
    }
    int status = 0;
    // The product is taken in 64 bits and then held to half of INT_MAX, because names_create
    // receives its size as an int and a large cap would overflow one.
    long long bytes = (long long)kNameBytesPerItem * std::max(cap, 1);
    *t = names_create(std::max(cap, 1), (int)std::min<long long>(bytes, INT_MAX / 2), letter, 0,
                      &status);
    if (!*t) return status ? status : QVRERR_NO_MEMORY;
    names_set_default_counter(*t, counter);
    // Items that were queued before the table existed get default names here, so that position i
    // in the table stays the name of pending item i.
    if (pending > 0) status = names_add(*t, pending, nullptr);
    return status;
}

// Names (or default names) of n items added after the pending ones; the table starts with
// the first named batch, or at once when the stored items have names.
static int add_pending_names(NameTable **t, char letter, int cap, int stored_count,
                             char *const *stored, DefaultNumberScan *scan, int pending,
                             int base_count, int n, char *const *names) {
    // While neither the problem nor the caller has names, no table is made at all. Once a table
    // exists, a later batch without names must still pass through names_add, or the table would
    // fall behind the item count.
    if (!*t && (stored || names)) {
        int status =
            names_start(t, letter, cap, stored_count, stored, scan, pending, base_count);
        if (status) return status;
    }
    return *t ? names_add(*t, n, (const char **)names) : 0;
}

// ---- Array growth -----------------------------------------------------------------------

// New capacity for n more items on top of count: the first allocation max(n + g, 2n, minimum),
// later ones 2n + 2 * cap; -1 when it cannot be represented.
static long long grown_capacity(int cap, int count, int n, int g, int minimum) {
    // Worked in 64 bits so that the sums cannot wrap. With cap 0, n = 30, g = 50 and minimum 100
    // the result is max(80, 60, 100) = 100; with cap 100, count 95 and n = 10 it is 20 + 200 =
    // 220.
    long long need = (long long)count + n;
    long long c = cap == 0 ? std::max({(long long)n + g, 2LL * n, (long long)minimum})
                           : 2LL * n + 2LL * cap;
    if (c < need) c = need;
    // Capacities are stored as int, so the growth is cut at INT_MAX; -1 results only when even the
    // bare need lies beyond that.
    if (c > INT_MAX) c = INT_MAX;
    return c < need ? -1 : c;
}

// A new block of cap items holding the first count items of old (none when old is NULL).
template <class T> static T *grown_copy(const T *old, long long cap, int count) {
    // A NULL result means that the allocation failed. The old block is left untouched either way,
    // which lets callers grow several arrays and swap them in together.
    T *block = alloc_array<T>((size_t)cap);
    if (block && old && count > 0) std::copy_n(old, count, block);
    return block;
}

// Frees the old block and puts the new one in its place.
template <class T> static void replace_block(T **old, T *block) {
    mem_free(old);
    *old = block;
}

// The column arrays, and the types when present, grow as one unit: every new block is
// allocated before an old one is freed, so a failure leaves the cache exactly as it was.
static int grow_cols(Environment *env, PendingCache *c, int n) {
    if (c->col_cap >= c->col_count + n) return 0;
    long long cap = grown_capacity(c->col_cap, c->col_count, n, run_lp(env)->colgrowth,
                                   kMinItems);
    if (cap < 0) return Err::ProblemTooLarge;
    const int count = c->col_count;
    double *obj = grown_copy(c->col_obj, cap, count);
    double *lb = grown_copy(c->col_lb, cap, count);
    double *ub = grown_copy(c->col_ub, cap, count);
    char *type = c->col_type ? grown_copy(c->col_type, cap, count) : nullptr;
    // A missing type block counts as a failure only when there were types to copy, since type is
    // also NULL for a batch that has none.
    if (!obj || !lb || !ub || (c->col_type && !type)) {
        mem_free(&obj);
        mem_free(&lb);
        mem_free(&ub);
        mem_free(&type);
        return QVRERR_NO_MEMORY;
    }
    replace_block(&c->col_obj, obj);
    replace_block(&c->col_lb, lb);
    replace_block(&c->col_ub, ub);
    if (type) replace_block(&c->col_type, type);
    // The capacity changes only after every block is in place, so it never promises more room than
    // one of the arrays has.
    c->col_cap = (int)cap;
    return 0;
}

// Makes room for n more rows by the same allocate-all-then-swap scheme as grow_cols. Range values
// have no optional state here: all three arrays exist as soon as there is one pending row.
static int grow_rows(Environment *env, PendingCache *c, int n) {
    if (c->row_cap >= c->row_count + n) return 0;
    long long cap = grown_capacity(c->row_cap, c->row_count, n, run_lp(env)->rowgrowth,
                                   kMinItems);
    if (cap < 0) return Err::ProblemTooLarge;
    const int count = c->row_count;
    double *rhs = grown_copy(c->row_rhs, cap, count);
    char *sense = grown_copy(c->row_sense, cap, count);
    double *rngval = grown_copy(c->row_rngval, cap, count);
    if (!rhs || !sense || !rngval) {
        mem_free(&rhs);
        mem_free(&sense);
        mem_free(&rngval);
        return QVRERR_NO_MEMORY;
    }
    replace_block(&c->row_rhs, rhs);
    replace_block(&c->row_sense, sense);
    replace_block(&c->row_rngval, rngval);
    c->row_cap = (int)cap;
    return 0;
}

// Room for n more coefficients in the arrays of the present form, grown as one unit.
static int grow_nzs(Environment *env, PendingCache *c, int n) {
    // The test of nz_val forces an allocation even when no coefficients are to be added, so that a
    // batch of empty lists still has real arrays behind it.
    if (c->nz_cap >= c->nz_count + n && c->nz_val) return 0;
    long long cap = grown_capacity(c->nz_cap, c->nz_count, n, run_lp(env)->nzgrowth,
                                   kMinCoefs);
    if (cap < 0) return Err::ProblemTooLarge;
    // The form decides which index arrays grow, so nz_mode has to be settled before this is
    // called. Lists need one index per coefficient, triplets a row and a column.
    const bool lists = c->nz_mode == 1 || c->nz_mode == 2;
    const int count = c->nz_count;
    double *val = grown_copy(c->nz_val, cap, count);
    int *ind = lists ? grown_copy(c->line_ind, cap, count) : nullptr;
    int *row = lists ? nullptr : grown_copy(c->trip_row, cap, count);
    int *col = lists ? nullptr : grown_copy(c->trip_col, cap, count);
    // Only the arrays of the present form are checked; those of the other form are NULL on
    // purpose.
    if (!val || (lists ? !ind : !row || !col)) {
        mem_free(&val);
        mem_free(&ind);
        mem_free(&row);
        mem_free(&col);
        return QVRERR_NO_MEMORY;
    }
    replace_block(&c->nz_val, val);
    if (lists) {
        replace_block(&c->line_ind, ind);
    } else {
        replace_block(&c->trip_row, row);
        replace_block(&c->trip_col, col);
    }
    c->nz_cap = (int)cap;
    return 0;
}

// Makes room for the starts of n more lists. The caller passes g, the column or row growth
// setting, because a list may stand for either kind of line.
static int grow_lines(PendingCache *c, int n, int g) {
    if (c->line_cap >= c->line_count + n && c->line_beg) return 0;
    long long cap = grown_capacity(c->line_cap, c->line_count, n, g, kMinItems);
    if (cap < 0) return Err::ProblemTooLarge;
    int *beg = grown_copy(c->line_beg, cap, c->line_count);
    if (!beg) return QVRERR_NO_MEMORY;
    replace_block(&c->line_beg, beg);
    c->line_cap = (int)cap;
    return 0;
}

// ---- Life -------------------------------------------------------------------------------

int lp_cache_create(PendingCache **cache, int cols, int rows) {
    // A cache already at *cache is freed first, so *cache must be NULL or a valid cache on entry,
    // and it stays NULL when the allocation below fails.
    lp_cache_free(cache);
    PendingCache *c = alloc_zeroed<PendingCache>(1);
    if (!c) return QVRERR_NO_MEMORY;
    c->empty = 1;
    // Zero is a valid line index, so "no lists" needs -1 and cannot be left to the zeroed
    // allocation.
    c->first_line = -1;
    c->cols0 = cols;
    c->rows0 = rows;
    *cache = c;
    return 0;
}

// Sets the base from which absolute indices are counted. It may run only on an empty cache: moving
// cols0 or rows0 under pending items would make their indices point at other positions.
void lp_cache_begin(PendingCache *c, int cols, int rows, int nzcap) {
    c->cols0 = cols;
    c->rows0 = rows;
    c->nzcap0 = nzcap;
}

// Empties the cache but keeps the object. cols0, rows0 and nzcap0 are left as they are, because
// empty = 1 makes the next adder take them afresh from the problem.
void lp_cache_clear(PendingCache *c) {
    if (!c) return;
    mem_free(&c->col_obj);
    mem_free(&c->col_lb);
    mem_free(&c->col_ub);
    mem_free(&c->col_type);
    names_free(&c->col_names);
    mem_free(&c->row_rhs);
    mem_free(&c->row_sense);
    mem_free(&c->row_rngval);
    names_free(&c->row_names);
    mem_free(&c->trip_row);
    mem_free(&c->trip_col);
    mem_free(&c->line_beg);
    mem_free(&c->line_ind);
    mem_free(&c->nz_val);
    mem_free(&c->qp_row);
    mem_free(&c->qp_col);
    mem_free(&c->qp_val);
    c->col_count = c->col_cap = 0;
    c->row_count = c->row_cap = 0;
    c->nz_count = c->nz_cap = 0;
    c->line_count = c->line_cap = c->lines_total = 0;
    c->qp_count = c->qp_cap = 0;
    c->nz_mode = 0;
    c->first_line = -1;
    c->empty = 1;
}

void lp_cache_free(PendingCache **cache) {
    if (!*cache) return;
    lp_cache_clear(*cache);
    mem_free(cache);
}

// The limit for each kind is the model's own size, but at least 10. With cols0 = 4 the 11th
// pending column triggers a flush, with cols0 = 500 the 501st; quadratic coefficients are measured
// against the nonzero capacity too.
int lp_cache_needs_flush(const PendingCache *c) {
    return c->col_count > std::max(c->cols0, 10) || c->row_count > std::max(c->rows0, 10) ||
           c->nz_count > std::max(c->nzcap0, 10) || c->qp_count > std::max(c->nzcap0, 10);
}

// The problem's cache, made when the problem has none yet; begun when it is empty.
static PendingCache *cache_for_adding(Problem *lp) {
    LpData *d = lp->data;
    if (!d->cache && lp_cache_create(&d->cache, d->cols, d->rows)) return nullptr;
    PendingCache *c = d->cache;
    // The problem may have changed size while nothing was pending, so an empty cache takes its
    // sizes again. A cache with content keeps its base, on which the pending indices depend.
    if (c->empty) lp_cache_begin(c, d->cols, d->rows, d->nz_capacity);
    return c;
}

// ---- Adders -----------------------------------------------------------------------------

int lp_cache_add_cols(Environment *env, Problem *lp, int n, const double *obj, const double *lb,
                      const double *ub, const char *type, char *const *names) {
    if (n <= 0) return 0;
    PendingCache *c = cache_for_adding(lp);
    if (!c) return QVRERR_NO_MEMORY;
    // Room comes before any write, and col_count is raised only at the very end. A failure in
    // between leaves values beyond col_count, which nothing reads and the next add overwrites.
    int status = grow_cols(env, c, n);
    if (status) return status;
    int at = c->col_count;
    for (int i = 0; i < n; ++i) {
        c->col_obj[at + i] = obj ? obj[i] : 0.0;
        c->col_lb[at + i] = lb ? lb[i] : 0.0;
        c->col_ub[at + i] = ub ? ub[i] : kInfBound;
    }
    if (type && !c->col_type) {
        // The first batch that brings types creates the array at the full col_cap, which grow_cols
        // has just made large enough for this batch. Columns queued earlier without a type become
        // 'C'.
        c->col_type = alloc_array<char>((size_t)c->col_cap);
        if (!c->col_type) return QVRERR_NO_MEMORY;
        std::memset(c->col_type, 'C', (size_t)at);
    }
    // Once the array exists, batches without types must fill it as well, or their columns would
    // carry undefined types into the flush.
    if (c->col_type)
        for (int i = 0; i < n; ++i) c->col_type[at + i] = type ? type[i] : 'C';
    LpData *d = lp->data;
    status = add_pending_names(&c->col_names, 'x', c->col_cap, d->cols,
                               lp_has_colnames(lp) ? d->colnames : nullptr, &d->col_number_scan,
                               at, c->cols0, n, names);
    if (status) return status;
    c->empty = 0;
    c->col_count += n;
    return 0;
}

// Queues n rows in the same order of steps as lp_cache_add_cols: room, values, names, then the
// count. Missing arrays mean right-hand side 0, sense 'E' and range value 0.
int lp_cache_add_rows(Environment *env, Problem *lp, int n, const double *rhs, const char *sense,
                      const double *rngval, char *const *names) {
    if (n <= 0) return 0;
    PendingCache *c = cache_for_adding(lp);
    if (!c) return QVRERR_NO_MEMORY;
    int status = grow_rows(env, c, n);
    if (status) return status;
    int at = c->row_count;
    for (int i = 0; i < n; ++i) {
        c->row_rhs[at + i] = rhs ? rhs[i] : 0.0;
        c->row_sense[at + i] = sense ? sense[i] : 'E';
        c->row_rngval[at + i] = rngval ? rngval[i] : 0.0;
    }
    LpData *d = lp->data;
    status = add_pending_names(&c->row_names, 'c', c->row_cap, d->rows,
                               lp_has_rownames(lp) ? d->rownames : nullptr, &d->row_number_scan,
                               at, c->rows0, n, names);
    if (status) return status;
    c->empty = 0;
    c->row_count += n;
    return 0;
}

// Rewrites pending lists as triplets, and does nothing when there are no lists. Both index arrays
// are allocated before anything changes, so a failure leaves the lists intact.
int lp_cache_lists_to_triplets(PendingCache *c) {
    if (c->nz_mode != 1 && c->nz_mode != 2) return 0;
    // The new arrays get the full nz_cap, not just nz_count, because nz_cap goes on describing
    // them together with nz_val.
    int cap = std::max(c->nz_cap, 1);
    int *rows = alloc_array<int>((size_t)cap);
    int *cols = alloc_array<int>((size_t)cap);
    if (!rows || !cols) {
        mem_free(&rows);
        mem_free(&cols);
        return QVRERR_NO_MEMORY;
    }
    for (int g = 0; g < c->line_count; ++g) {
        // A list ends where the next begins, and the last one at nz_count. In mode 2 with
        // first_line 7, line_beg {0, 2} and nz_count 3, entries 0 and 1 go to column 7 and entry 2
        // to column 8.
        int end = g + 1 < c->line_count ? c->line_beg[g + 1] : c->nz_count;
        for (int e = c->line_beg[g]; e < end; ++e) {
            if (c->nz_mode == 2) {
                rows[e] = c->line_ind[e];
                cols[e] = c->first_line + g;
            } else {
                rows[e] = c->first_line + g;
                cols[e] = c->line_ind[e];
            }
        }
    }
    // Entry e keeps its place, so nz_val needs no change. lp_cache_rollback relies on this too:
    // cutting nz_count back drops the same entries in either form.
    c->trip_row = rows;
    c->trip_col = cols;
    mem_free(&c->line_beg);
    mem_free(&c->line_ind);
    c->line_count = c->line_cap = c->lines_total = 0;
    c->first_line = -1;
    c->nz_mode = 3;
    return 0;
}

// Coefficient lists of n new lines first .. first+n-1; mode 2 columns, 1 rows. Lists stay in
// list form only while they continue the lines already pending; otherwise every pending list
// becomes triplets, which apply to any place.
static int add_line_nzs(Environment *env, Problem *lp, int mode, int first, int n, int nnz,
                        const int *beg, const int *ind, const double *val) {
    PendingCache *c = cache_for_adding(lp);
    if (!c) return QVRERR_NO_MEMORY;
    if (!beg || !ind || !val || n <= 0) return 0;
    c->empty = 0;
    // The first coefficients choose the form of the batch. If these lines turn out not to qualify
    // as lists, the conversion below finds no lists and simply switches to mode 3.
    if (c->nz_mode == 0) c->nz_mode = mode;
    int first_new = mode == 2 ? c->cols0 : c->rows0;
    // The first lists may start at any line at or after the batch's base; later ones must follow
    // directly. After first = 10 and n = 3, only first = 13 continues, since a line's index is
    // kept merely as first_line plus its position.
    bool continues = c->lines_total == 0 ? first >= first_new
                                         : first == c->first_line + c->lines_total;
    int status = 0;
    if (c->nz_mode != mode || !continues) status = lp_cache_lists_to_triplets(c);
    if (status) return status;
    int d0 = beg[0];
    // An upper bound on the entries to add, as zeros and NaN are still counted here.
    int total = nnz - d0;
    if (c->nz_mode == mode) {
        int g = mode == 2 ? run_lp(env)->colgrowth : run_lp(env)->rowgrowth;
        // Room for entries and for lines is secured before the first write, so a failure adds
        // nothing.
        status = grow_nzs(env, c, total);
        if (!status) status = grow_lines(c, n, g);
        if (status) return status;
        for (int k = 0; k < n; ++k) {
            // The start is recorded even for a line without entries, so that the position of each
            // list still gives its line index.
            c->line_beg[c->line_count] = c->nz_count;
            int end = k + 1 < n ? beg[k + 1] : nnz;
            for (int e = beg[k]; e < end; ++e) {
                // Written as a negated comparison because a comparison with NaN is false: this
                // skips NaN along with both zeros, which fabs(val[e]) == 0.0 would not.
                if (!(std::fabs(val[e]) > 0.0)) continue;
                c->line_ind[c->nz_count] = ind[e];
                c->nz_val[c->nz_count] = val[e];
                ++c->nz_count;
            }
            ++c->line_count;
        }
        if (c->first_line == -1) c->first_line = first;
        c->lines_total += n;
        return 0;
    }
    status = grow_nzs(env, c, total);
    if (status) return status;
    for (int k = 0; k < n; ++k) {
        int end = k + 1 < n ? beg[k + 1] : nnz;
        for (int e = beg[k]; e < end; ++e) {
            if (!(std::fabs(val[e]) > 0.0)) continue;
            // Mode 2 lines are columns, so ind holds rows and first + k is the column; for mode 1
            // the roles are swapped.
            c->trip_row[c->nz_count] = mode == 2 ? ind[e] : first + k;
            c->trip_col[c->nz_count] = mode == 2 ? first + k : ind[e];
            c->nz_val[c->nz_count] = val[e];
            ++c->nz_count;
        }
    }
    return 0;
}

// Mode 2: the lines are columns and ind holds row indices.
int lp_cache_add_col_nzs(Environment *env, Problem *lp, int first, int n, int nnz,
                         const int *beg, const int *ind, const double *val) {
    return add_line_nzs(env, lp, 2, first, n, nnz, beg, ind, val);
}

// Mode 1: the lines are rows and ind holds column indices.
int lp_cache_add_row_nzs(Environment *env, Problem *lp, int first, int n, int nnz,
                         const int *beg, const int *ind, const double *val) {
    return add_line_nzs(env, lp, 1, first, n, nnz, beg, ind, val);
}

// Queues single coefficients at any place. Triplets cannot be mixed with lists, so pending lists
// are converted first, and later line additions then go in as triplets too.
int lp_cache_add_triplets(Environment *env, Problem *lp, int n, const int *rows,
                          const int *cols, const double *vals) {
    PendingCache *c = cache_for_adding(lp);
    if (!c) return QVRERR_NO_MEMORY;
    if (n <= 0) return 0;
    c->empty = 0;
    int status = 0;
    if (c->nz_mode == 0) c->nz_mode = 3;
    else status = lp_cache_lists_to_triplets(c);
    if (!status) status = grow_nzs(env, c, n);
    if (status) return status;
    for (int k = 0; k < n; ++k) {
        if (!(std::fabs(vals[k]) > 0.0)) continue;
        c->trip_row[c->nz_count] = rows[k];
        c->trip_col[c->nz_count] = cols[k];
        c->nz_val[c->nz_count] = vals[k];
        ++c->nz_count;
    }
    return 0;
}

int lp_cache_add_qpcoefs(Environment *env, Problem *lp, int n, const int *rows, const int *cols,
                         const double *vals) {
    PendingCache *c = cache_for_adding(lp);
    if (!c) return QVRERR_NO_MEMORY;
    if (n <= 0) return 0;
    // Each pair may enter twice: the room is counted in 64 bits and refused beyond an int.
    const long long need = (long long)c->qp_count + 2LL * n;
    // This check also makes the cast of 2 * n to int below valid.
    if (need > INT_MAX) return Err::ProblemTooLarge;
    c->empty = 0;
    if (c->qp_cap < need) {
        long long cap = grown_capacity(c->qp_cap, c->qp_count, (int)(2LL * n),
                                       run_lp(env)->nzgrowth, kMinCoefs);
        if (cap < 0) return Err::ProblemTooLarge;
        if (!realloc_array(&c->qp_row, (size_t)cap) || !realloc_array(&c->qp_col, (size_t)cap) ||
            !realloc_array(&c->qp_val, (size_t)cap))
            return QVRERR_NO_MEMORY;
        // Set only after all three arrays have grown, so a failure part way leaves the smaller old
        // capacity in force.
        c->qp_cap = (int)cap;
    }
    for (int k = 0; k < n; ++k) {
        c->qp_row[c->qp_count] = rows[k];
        c->qp_col[c->qp_count] = cols[k];
        c->qp_val[c->qp_count++] = vals[k];
        // A diagonal pair is entered once, any other also mirrored: (0, 0, 4) and (0, 1, 3) become
        // the three entries (0,0)=4, (0,1)=3 and (1,0)=3.
        if (rows[k] == cols[k]) continue;
        c->qp_row[c->qp_count] = cols[k];
        c->qp_col[c->qp_count] = rows[k];
        c->qp_val[c->qp_count++] = vals[k];
    }
    return 0;
}

// ---- Marks ------------------------------------------------------------------------------

static void mark_names(const NameTable *t, int *count, int *counter) {
    *count = t ? names_count(t) : 0;
    *counter = t ? t->default_counter : -1;
}

// Copies the fields but not the arrays, so the pointers in the mark may go stale. The rollback
// reads only its scalars and compares the name table pointers, and the mark owns nothing.
CacheMark lp_cache_mark(const PendingCache *c) {
    CacheMark m{};
    m.then = *c;
    mark_names(c->col_names, &m.col_name_count, &m.col_name_counter);
    mark_names(c->row_names, &m.row_name_count, &m.row_name_counter);
    return m;
}

// A table made since the mark goes; an older one loses the names added since.
static void rollback_names(NameTable **t, const NameTable *then, int count, int counter) {
    if (!*t) return;
    // Pointer identity tells whether the table is the one present at the mark. If it is not, it
    // was made since and goes whole.
    if (*t != then) {
        names_free(t);
        return;
    }
    // Truncating alone is not enough: the default counter must go back as well, or names given
    // later would skip the numbers used by the dropped items.
    names_truncate(*t, count);
    (*t)->default_counter = counter;
}

void lp_cache_rollback(PendingCache *c, const CacheMark &m) {
    const PendingCache &t = m.then;
    c->empty = t.empty;
    // The base is restored too, because the first add after the mark may have begun a new batch
    // and moved it.
    c->cols0 = t.cols0;
    c->rows0 = t.rows0;
    c->nzcap0 = t.nzcap0;
    c->col_count = t.col_count;
    c->row_count = t.row_count;
    c->nz_count = t.nz_count;
    // With the form unchanged, cutting the counts back suffices. If lists became triplets
    // meanwhile, their list fields are already reset, and the restored nz_count keeps just the
    // older entries.
    if (c->nz_mode == t.nz_mode) {
        c->first_line = t.first_line;
        c->lines_total = t.lines_total;
        c->line_count = t.line_count;
    } else if (c->nz_mode != 3) {
        // Lists begun since the mark on a cache that held no coefficients: none are left.
        c->first_line = -1;
        c->lines_total = c->line_count = 0;
    }
    rollback_names(&c->col_names, t.col_names, m.col_name_count, m.col_name_counter);
    rollback_names(&c->row_names, t.row_names, m.row_name_count, m.row_name_counter);
}

// ---- Changes of pending items -----------------------------------------------------------

void lp_cache_set_bound(PendingCache *c, int col, char which, double value) {
    // The column must be pending, that is cols0 <= col < cols0 + col_count, as the difference is
    // used directly as a position: with cols0 = 10, column 12 is position 2. The other setters
    // expect the same of their index. 'B' sets both bounds.
    int k = col - c->cols0;
    if (which == 'L' || which == 'B') c->col_lb[k] = value;
    if (which == 'U' || which == 'B') c->col_ub[k] = value;
}

void lp_cache_set_obj(PendingCache *c, int col, double value) { c->col_obj[col - c->cols0] = value; }

// Changes the type of one pending column, creating the type array on first use with 'C' for all
// pending columns, so that the others keep their meaning.
int lp_cache_chg_ctype(PendingCache *c, int col, char type) {
    int k = col - c->cols0;
    if (!c->col_type) {
        c->col_type = alloc_array<char>((size_t)std::max(c->col_cap, 1));
        if (!c->col_type) return QVRERR_NO_MEMORY;
        std::memset(c->col_type, 'C', (size_t)c->col_count);
    }
    char old = c->col_type[k];
    // The lower bound of a column of type 'S' or 'N' is not carried over to 'B', 'C' or 'I'; it
    // becomes 0. A change between 'S' and 'N' leaves it alone.
    if ((old == 'S' || old == 'N') && (type == 'B' || type == 'C' || type == 'I'))
        c->col_lb[k] = 0.0;
    c->col_type[k] = type;
    return 0;
}

void lp_cache_set_rhs(PendingCache *c, int row, double value) { c->row_rhs[row - c->rows0] = value; }

void lp_cache_set_rngval(PendingCache *c, int row, double value) {
    c->row_rngval[row - c->rows0] = value;
}

void lp_cache_set_sense(PendingCache *c, int row, char value) {
    c->row_sense[row - c->rows0] = value;
}

// Renames pending items through the name table, which is first created with default names if the
// batch had none, so items that are not renamed have a name as well.
static int rename_pending(NameTable **t, char letter, int cap, int stored_count,
                          char *const *stored, DefaultNumberScan *scan, int pending, int base,
                          int n, const int *indices, char *const *names) {
    int status = 0;
    if (!*t) status = names_start(t, letter, cap, stored_count, stored, scan, pending, base);
    if (status) return status;
    int *positions = alloc_array<int>((size_t)std::max(n, 1));
    if (!positions) return QVRERR_NO_MEMORY;
    // The table knows only pending items, so absolute indices are turned into positions in a
    // temporary array; with base 20, index 23 is position 3.
    for (int i = 0; i < n; ++i) positions[i] = indices[i] - base;
    status = names_rename(*t, n, positions, (const char **)names);
    mem_free(&positions);
    return status;
}

int lp_cache_chg_colname(PendingCache *c, int cols, char *const *stored,
                         DefaultNumberScan *scan, int n, const int *indices,
                         char *const *names) {
    return rename_pending(&c->col_names, 'x', c->col_cap, cols, stored, scan, c->col_count,
                          c->cols0, n, indices, names);
}

int lp_cache_chg_rowname(PendingCache *c, int rows, char *const *stored,
                         DefaultNumberScan *scan, int n, const int *indices,
                         char *const *names) {
    return rename_pending(&c->row_names, 'c', c->row_cap, rows, stored, scan, c->row_count,
                          c->rows0, n, indices, names);
}

// Counts the pending columns of one type. It accepts a NULL cache, and gives 0 when no types were
// given, since such columns count as 'C'.
static int count_type(const PendingCache *c, char type) {
    if (!c || !c->col_type) return 0;
    int n = 0;
    for (int i = 0; i < c->col_count; ++i) n += c->col_type[i] == type;
    return n;
}

int lp_cache_count_int(const PendingCache *c) { return count_type(c, 'I'); }
int lp_cache_count_bin(const PendingCache *c) { return count_type(c, 'B'); }
int lp_cache_count_semicont(const PendingCache *c) { return count_type(c, 'S'); }
int lp_cache_count_semiint(const PendingCache *c) { return count_type(c, 'N'); }

// ---- Flush ------------------------------------------------------------------------------

int lp_cache_flush(Environment *env, Problem *lp, int notify) {
    PendingCache *c = lp->data->cache;
    if (!c || c->empty) return 0;
    // The sizes before the batch are kept because the appends below change them, while the final
    // steps need the index of the first new column and row.
    const int c0 = lp->data->cols, r0 = lp->data->rows;
    const bool had_cols = c->col_count > 0, had_rows = c->row_count > 0;
    const bool had_nzs = c->nz_count > 0;
    int ranges = 0;
    for (int i = 0; i < c->row_count; ++i) ranges += c->row_sense[i] == 'R';
    // Column lists apply only to the columns about to be appended, as one run ending at the
    // last of them; anything else is applied as triplets. The form changes before anything is
    // applied, and a failure leaves the same batch pending.
    if (c->nz_mode == 2 && c->first_line + c->line_count != c0 + c->col_count) {
        int status = lp_cache_lists_to_triplets(c);
        if (status) return status;
    }
    const bool lists = c->nz_mode == 1 || c->nz_mode == 2;
    // Lists without a single nonzero still go through the coefficient step, so line_count is
    // tested as well as nz_count.
    const bool apply_nzs = had_nzs || c->line_count > 0;
    // Room for the whole batch and the coefficient step's work arrays first, so that a failure
    // for memory comes before anything is applied and the batch stays pending.
    NzScratch scratch{};
    QpPendingWork qwork{};
    int status = lp_prepare_growth(env, lp, c->col_count, c->row_count, ranges, c->nz_count,
                                   c->col_names ? c->col_names->names : nullptr,
                                   c->row_names ? c->row_names->names : nullptr, c->col_type);
    // The append by column takes no work arrays, so only row lists and triplets get them. They are
    // sized for the model with the batch already in it.
    if (!status && apply_nzs && c->nz_mode != 2)
        status = lp_nz_scratch_create(&scratch, c0 + c->col_count, r0 + c->row_count,
                                      c->nz_count, !lists);
    if (!status && c->qp_count > 0)
        status = qp_prepare_pending(env, lp, c0 + c->col_count, c->qp_count, c->qp_row,
                                    c->qp_col, &qwork);
    if (status) {
        lp_nz_scratch_free(&scratch);
        return status;
    }
    // Columns and rows go in before the coefficients, whose absolute indices may refer to either.
    // From here on a failure no longer keeps the batch: it jumps to done, where the rest is
    // discarded.
    if (had_cols) {
        status = lp_append_cols(env, lp, c->col_count, c->col_obj, c->col_lb, c->col_ub,
                                c->col_type, c->col_names ? c->col_names->names : nullptr);
        if (notify) lp_note_change(env, lp, ChangeCode::PendingColumnsApplied);
        // Moved forward before the status is looked at, so the cache's base agrees with the
        // problem's column count even if the append failed.
        c->cols0 = lp->data->cols;
        if (status) goto done;
    }
    if (had_rows) {
        status = lp_append_rows(env, lp, c->row_count, c->row_rhs, c->row_sense, c->row_rngval,
                                c->row_names ? c->row_names->names : nullptr, 0);
        if (notify) lp_note_change(env, lp, ChangeCode::RowsAdded);
        c->rows0 = lp->data->rows;
        if (status) goto done;
    }
    if (apply_nzs) {
        ChangeCode code = ChangeCode::MatrixCoefsChanged;
        if (c->nz_mode == 3) {
            status = lp_add_nzs_triplets(env, lp, c->nz_count, c->trip_row, c->trip_col,
                                         c->nz_val, &scratch);
        } else if (c->nz_mode == 1) {
            status = lp_add_nzs_by_row(env, lp, c->first_line, c->line_count, c->nz_count,
                                       c->line_beg, c->line_ind, c->nz_val, 0, &scratch);
        } else if (c->nz_mode == 2) {
            status = lp_add_nzs_by_col(env, lp, c->first_line, c->line_count, c->nz_count,
                                       c->line_beg, c->line_ind, c->nz_val);
            code = ChangeCode::NonbasicCoefChanged;
        }
        if (notify) lp_note_change(env, lp, code);
        if (status) goto done;
    }
    // These two steps take the old sizes c0 and r0 as the place where the new columns and rows
    // begin, and run only when the batch also brought coefficients.
    if (had_cols && had_nzs) lp_start_new_col_dj(env, lp, c0);
    if (had_rows && had_nzs) lp_start_new_row_slack(env, lp, r0);
    if (c->qp_count > 0)
        qp_apply_pending_prepared(env, lp, c->qp_count, c->qp_row, c->qp_col, c->qp_val, &qwork);
done:
    lp_nz_scratch_free(&scratch);
    qp_pending_work_free(&qwork);
    // Reached after success and failure alike, so a batch that was partly applied cannot be
    // applied a second time by the next flush.
    lp_cache_clear(c);
    return status;
}

// Brings the problem up to date, then follows the chain of reduced problems by recursion. It stops
// at a problem with no live reduced copy, or with the first error.
int lp_make_current(Environment *env, Problem *lp) {
    const EngineRecordOps &ops = lp_engine_ops();
    // The presolve pointer and the hold are taken before the flush, as both are needed afterwards
    // to restore the copy.
    const PresolveData *pre = lp->presolve;
    // A live copy with a reduced problem is protected from the change codes of the flush.
    const int remembered = ops.presolved_hold(lp);
    const bool live = remembered >= 0;
    const PendingCache *c = lp->data->cache;
    if (c && !c->empty) {
        int status = lp_cache_flush(env, lp, 1);
        if (status) {
            // The hold is given back on the error path too, before the status is returned.
            if (live) ops.presolved_restore(lp, pre, remembered);
            return status;
        }
    }
    if (!live) return 0;
    Problem *reduced = ops.presolved_restore(lp, pre, remembered);
    return reduced ? lp_make_current(env, reduced) : 0;
}
