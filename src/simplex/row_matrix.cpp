/*
 * Keeps a row-wise copy of the matrix, slacks included, and multiplies it by row vectors to get
 * pivot rows and reduced costs. An unpartitioned copy leaves basic columns out and stores at-upper
 * matrix columns negated, so it must follow each status change through the add, remove and negate
 * routines or be invalidated and rebuilt. A partitioned copy stores the kept columns unsigned
 * whatever their status, split into column ranges, and the statuses are applied to the finished
 * product instead. The view holds a pointer to the copy, so it is refreshed whenever the block is
 * allocated or freed.
 */
#include "simplex/row_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/basis_status.h"
#include "linalg/lu_solve.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"

namespace {

// Partitioning is considered only past this many matrix columns.
constexpr int kPartMinCols = 24576;

// Rounds up to a multiple of 8: 44 becomes 48, and 48 stays 48.
size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// A null result is allowed: the callers then treat every column as status 0, stored with its own
// sign.
const int *col_status(const SolutionState *sol) { return sol ? sol->cstat : nullptr; }

// Matrix columns flagged 2 are left out of the copy. Counting, filling and upkeep must all apply
// this same test, or the room reserved in the rows would not match what is stored. Slacks are
// never excluded.
bool excluded(const SimplexWork *w, const LpData *d, int j) {
    return w && w->col_flags && j < d->range_end && w->col_flags[j] == 2;
}

// The upkeep operations act only on a valid unpartitioned copy and a real, kept column.
RowMatrix *upkeep_copy(const SimplexView *view, int j) {
    // A partitioned copy does not depend on the statuses, so a status change needs no upkeep
    // there. An invalid copy is filled anew by the next build.
    RowMatrix *r = view->rowmat;
    if (!r || !r->valid || r->nparts) return nullptr;
    if (j < 0 || j >= view->data->slack_end || excluded(view->work, view->data, j)) return nullptr;
    return r;
}

// Position of column j in row i; the column must be stored there. Four stored columns are
// compared at a time while four remain before the row's end.
int find_in_row(const RowMatrix *r, int i, int j) {
    const int *ci = r->col_index;
    int p = r->row_start[i];
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi32(j);
    for (const int e = r->row_end[i]; p + 4 <= e; p += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ci + p));
        // One bit per lane, lowest lane first: if only the third of the four columns matches, hit
        // is 4, its trailing zero count is 2 and the position is p + 2.
        const int hit = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(c, key)));
        if (hit) return p + __builtin_ctz(unsigned(hit));
    }
#endif
    while (ci[p] != j) ++p;
    return p;
}

// The entries of internal column j: matrix columns from the matrix, a slack its one entry.
struct ColumnEntries {
    const int *ind;
    const double *val;
    int len;
    int slack_row;
    double slack_val;
};

ColumnEntries column_entries(const LpData *d, int j) {
    ColumnEntries e{};
    if (j < d->range_end) {
        e.ind = d->matind + d->matbeg[j];
        e.val = d->matval + d->matbeg[j];
        // With matend the column ends where it says, so gaps between columns are possible; without
        // it the length comes from matcnt.
        e.len = d->matend ? d->matend[j] - d->matbeg[j] : d->matcnt[j];
    } else {
        e.slack_row = d->slack_row[j - d->range_end];
        e.slack_val = d->slack_sign[j - d->range_end];
        e.ind = &e.slack_row;
        e.val = &e.slack_val;
        e.len = 1;
    }
    return e;
}

// The two arrays are allocated apart from the copy's block, so this must run before the block
// itself is freed. Setting nparts to 0 is what marks the copy as unpartitioned for the other
// routines.
void free_parts(RowMatrix *r) {
    mem_free(&r->part_start);
    mem_free(&r->unit_row);
    r->nparts = 0;
}

// alpha[c] accumulates -rho_i * v over the given segment of a row (dense form).
inline void dense_row_axpy(double *x, double a, const int *ci, const double *cv, int b, int e) {
    for (int p = b; p < e; ++p) x[ci[p]] -= a * cv[p];
}

// Unpartitioned accumulation x -= A'^T rho, row by row in rho's order. The rows are short
// (one to three entries in most pivot rows) and lie scattered in the copy, so the loads that
// start a row would wait on the copy's memory; the entries of the row kAhead places further
// on are fetched while the current one is summed.
void rows_axpy_packed(double *x, const PackedVector *rho, const RowMatrix *r) {
    constexpr int kAhead = 2;
    const int *rho_ind = rho->indices;
    const double *rho_val = rho->values;
    const int *row_start = r->row_start, *row_end = r->row_end, *ci = r->col_index;
    const double *cv = r->value;
    const int n = rho->length;
    int t = 0;
    for (; t < n - kAhead; ++t) {
        // Reads only row_start of the later row. The last kAhead rows have nothing further on to
        // fetch and are left to the second loop.
        const int ahead = row_start[rho_ind[t + kAhead]];
        __builtin_prefetch(ci + ahead);
        __builtin_prefetch(cv + ahead);
        const int i = rho_ind[t];
        dense_row_axpy(x, rho_val[t], ci, cv, row_start[i], row_end[i]);
    }
    for (; t < n; ++t) {
        const int i = rho_ind[t];
        dense_row_axpy(x, rho_val[t], ci, cv, row_start[i], row_end[i]);
    }
}

// Partitioned accumulation x -= A^T y over the rows of a packed vector, part by part.
void parts_axpy_packed(double *x, const PackedVector *rho, const RowMatrix *r) {
    const int m = r->nrows;
    for (int k = 0; k < r->nparts; ++k) {
        // part_start is a table of nparts + 1 lines of m positions. The entries of row i in part k
        // run from line k to line k + 1, so the end of one part is the start of the next, and
        // writes to x stay within one column range per pass.
        const int *b = r->part_start + size_t(k) * m;
        const int *e = r->part_start + size_t(k + 1) * m;
        for (int t = 0; t < rho->length; ++t) {
            int i = rho->indices[t];
            double a = rho->values[t];
            // The coefficients of a unit row are taken as 1, so its values are not read.
            if (r->unit_row[i]) {
                for (int p = b[i]; p < e[i]; ++p) x[r->col_index[p]] -= a;
            } else {
                dense_row_axpy(x, a, r->col_index, r->value, b[i], e[i]);
            }
        }
    }
}

// Sparse accumulation: the first row assigns, later rows add; an exact cancellation leaves
// the marker so the column stays listed once. The copy's arrays are read through locals:
// the list is an int array the compiler could not otherwise tell from the row ends.
void sparse_pivot_row(IndexedVector *alpha, const PackedVector *rho, const RowMatrix *r) {
    // Needs a rho with at least one entry and values that are all 0.0, since 0.0 is the test for a
    // column not yet listed. A sum that came out as 0.0 would make the next row list the column a
    // second time, hence the nonzero marker.
    double *x = alpha->values;
    int *idx = alpha->indices;
    const int *rho_ind = rho->indices;
    const double *rho_val = rho->values;
    const int *row_start = r->row_start, *row_end = r->row_end, *ci = r->col_index;
    const double *cv = r->value;
    int cnt = 0;
    {
        const int i = rho_ind[0];
        const double a = rho_val[0];
        for (int p = row_start[i], e = row_end[i]; p < e; ++p) {
            const int c = ci[p];
            const double v = -a * cv[p];
            x[c] = v != 0.0 ? v : kSvecCancelled;
            idx[cnt++] = c;
        }
    }
    // Whether a column is new follows no pattern, so it is listed without a branch: written
    // at the next free slot, which counts only when the column held 0.0. A rho of more than
    // one row reaches here only when its rows hold at most dim/8 entries in all, so the slot
    // is inside the list.
    for (int t = 1, n = rho->length; t < n; ++t) {
        const int i = rho_ind[t];
        const double a = rho_val[t];
        for (int p = row_start[i], e = row_end[i]; p < e; ++p) {
            const int c = ci[p];
            const double old = x[c];
            // The slot is written even when the column is already listed. With dim 800 the rows
            // hold at most 100 entries in all, so cnt is at most 99 at any write.
            idx[cnt] = c;
            cnt += old == 0.0;
            const double v = old - a * cv[p];
            x[c] = v != 0.0 ? v : kSvecCancelled;
        }
    }
    alpha->nnz = cnt;
}

// Partitioned sparse finish: keep listed nonbasic columns, negate at-upper ones, drop
// cancellations and basic columns.
void sparse_parts_finish(IndexedVector *alpha, const int *status) {
    double *x = alpha->values;
    int *idx = alpha->indices;
    int cnt = 0;
    for (int k = 0; k < alpha->nnz; ++k) {
        int c = idx[k];
        int s = status ? status[c] : 0;
        // Compacts the list in place: cnt never passes k, so no unread index is overwritten.
        // Dropped columns are set back to 0.0 so that the values stay nonzero only where the list
        // says.
        if (x[c] != kSvecCancelled && s != 1) {
            if (s == 2) x[c] = -x[c];
            idx[cnt++] = c;
        } else {
            x[c] = 0.0;
        }
    }
    alpha->nnz = cnt;
}

// Entries the rows of rho hold; without a counter the sum stops once above limit.
long long rho_row_total(const PackedVector *rho, const RowMatrix *r, bool full, long long limit) {
    long long total = 0;
    for (int t = 0; t < rho->length; ++t) {
        int i = rho->indices[t];
        total += r->row_end[i] - r->row_start[i];
        // The callers without a counter only ask whether the total exceeds limit, so a partial sum
        // above it answers them. A caller with a counter needs the exact number and passes full.
        if (!full && total > limit) break;
    }
    return total;
}

// Lists positions [from, to) of a dense vector; partitioned copies apply the status rule.
int list_dense_range(IndexedVector *alpha, int from, int to, const int *status, bool parts) {
    double *x = alpha->values;
    int *idx = alpha->indices;
    // Appends to what is already listed and returns the length of the whole list, so the caller
    // must set nnz to 0 before the first range.
    int cnt = alpha->nnz;
    for (int c = from; c < to; ++c) {
        if (x[c] == 0.0) continue;
        if (parts && status) {
            if (status[c] == BS_BASIC) {
                x[c] = 0.0;
                continue;
            }
            if (status[c] == BS_UPPER) x[c] = -x[c];
        }
        idx[cnt++] = c;
    }
    alpha->nnz = cnt;
    return cnt;
}

}  // namespace

int rowmat_alloc(Problem *lp, int nz) {
    // The old copy is released before the new block is requested, so after a failed allocation
    // there is no copy to fall back on.
    if (lp->rowmat) {
        free_parts(lp->rowmat);
        mem_free(&lp->rowmat);
        spx_view_refresh(lp);
    }
    const int m = lp->data->rows;
    if (nz < 1) nz = 1;
    // One block holds the record and its four arrays. With m = 3, nz = 4 and a record of S bytes
    // rounded up, row_start begins at S, row_end at S + 16, col_index at S + 28 and ends at S +
    // 44; value is moved up to S + 48 to keep the doubles aligned, and the block is S + 80 bytes.
    size_t off_start = align8(sizeof(RowMatrix));
    size_t off_end = off_start + sizeof(int) * (size_t(m) + 1);
    size_t off_ind = off_end + sizeof(int) * size_t(m);
    size_t off_val = align8(off_ind + sizeof(int) * size_t(nz));
    size_t bytes = off_val + sizeof(double) * size_t(nz);
    char *block = static_cast<char *>(mem_alloc_aligned(bytes));
    if (!block) return QVRERR_NO_MEMORY;
    RowMatrix *r = reinterpret_cast<RowMatrix *>(block);
    // The rows have no content yet; only a completed build sets valid.
    r->valid = 0;
    r->nz_capacity = nz;
    r->nrows = m;
    r->nparts = 0;
    r->part_start = nullptr;
    r->unit_row = nullptr;
    r->row_start = reinterpret_cast<int *>(block + off_start);
    r->row_end = reinterpret_cast<int *>(block + off_end);
    r->col_index = reinterpret_cast<int *>(block + off_ind);
    r->value = reinterpret_cast<double *>(block + off_val);
    lp->rowmat = r;
    spx_view_refresh(lp);
    return 0;
}

int rowmat_build(Problem *lp) {
    if (!lp_is_valid(lp)) return QVRERR_NO_PROBLEM;
    // A valid copy is taken as it is, without comparing it with the statuses or the matrix. After
    // a change that the upkeep routines do not cover, the copy has to be invalidated first.
    if (lp->rowmat && lp->rowmat->valid) return 0;
    const LpData *d = lp->data;
    const int m = d->rows;
    const int ncols = d->range_end;  // matrix columns
    const int N = d->slack_end;      // internal columns
    const int *status = col_status(lp->solution);

    // Entries of every kept column, whatever the statuses.
    long long need = N - ncols;
    // Basic columns are counted too, although an unpartitioned copy does not store them, so that
    // each has a place in its rows when it leaves the basis.
    for (int j = 0; j < ncols; ++j)
        if (!excluded(lp->work, d, j))
            need += d->matend ? d->matend[j] - d->matbeg[j] : d->matcnt[j];
    if (lp->work && lp->work->active_nnz > need) need = lp->work->active_nnz;
    // Positions in the copy are ints, so a larger count cannot be indexed.
    if (need > INT32_MAX) return QVRERR_NO_MEMORY;

    RowMatrix *r = lp->rowmat;
    // An invalidated block is reused when the row count is the same and it is large enough. Its
    // partitioning is dropped because the choice is made afresh below.
    if (r && r->nrows == m && r->nz_capacity >= need) {
        free_parts(r);
    } else {
        int status_alloc = rowmat_alloc(lp, int(need));
        if (status_alloc) return status_alloc;
        r = lp->rowmat;
    }
    r->valid = 0;

    int *start = r->row_start;
    int *end = r->row_end;
    std::fill(start, start + m + 1, 0);
    for (int j = 0; j < ncols; ++j) {
        if (excluded(lp->work, d, j)) continue;
        ColumnEntries e = column_entries(d, j);
        // Counts go one place up so that the running sum turns them into starts: rows of 2, 0 and
        // 3 entries give 0, 2, 0, 3 and then 0, 2, 2, 5.
        for (int k = 0; k < e.len; ++k) ++start[e.ind[k] + 1];
    }
    for (int t = 0; t < N - ncols; ++t) ++start[d->slack_row[t] + 1];
    for (int i = 0; i < m; ++i) start[i + 1] += start[i];
    // Each row starts out empty. Its end moves up as entries are stored, and the gap up to the
    // next row's start is the room for columns that are basic now.
    std::copy(start, start + m, end);

    // Partitioning of very wide, fairly dense problems.
    const long long Z = need;
    bool parts = false;
    // Asks for more than 8 columns per row and more than 32 entries per row. For example, 1000
    // rows, 30000 columns and 50000 entries pass, since 50000 is above 32000.
    if (ncols > kPartMinCols && ncols > 8LL * m && static_cast<unsigned>(32 * m) <
                                                         static_cast<unsigned>(Z)) {
        r->unit_row = alloc_array<unsigned char>(m);
        if (!r->unit_row) goto oom;
        int flagged = 0;
        // A row is flagged when its sense is not 'G' and every kept matrix entry is 1 to within
        // 1e-15. The products then use 1 for all its entries, the slack's included.
        for (int i = 0; i < m; ++i) r->unit_row[i] = d->sense[i] != 'G';
        for (int j = 0; j < ncols; ++j) {
            if (excluded(lp->work, d, j)) continue;
            ColumnEntries e = column_entries(d, j);
            for (int k = 0; k < e.len; ++k)
                if (std::fabs(e.val[k] - 1.0) > 1e-15) r->unit_row[e.ind[k]] = 0;
        }
        for (int i = 0; i < m; ++i) flagged += r->unit_row[i];
        // Partitioning is given up when fewer than half of the rows are unit rows and the rows
        // average at most 128 entries. With 1000 rows and 50000 entries, at least 500 unit rows
        // are needed to go on.
        if (2 * flagged < m && Z <= 128LL * m) {
            mem_free(&r->unit_row);
        } else {
            // Below a density of 1/512 the number of parts follows the entries per row, otherwise
            // the width. With m = 1000, N = 31000 and Z = 50000, N * m is 31 million against 25.6
            // million, so np is 50000 / 16000 = 3.
            long long np = (static_cast<long long>(N) * m > 512 * Z)
                               ? static_cast<long long>(static_cast<unsigned>(Z) /
                                                        static_cast<unsigned>(16 * m))
                               : N / 8192;
            r->nparts = int(std::max(1LL, np));
            r->part_start = alloc_array<int>(size_t(r->nparts + 1) * m);
            if (!r->part_start) goto oom;
            parts = true;
        }
    }

    // Going through the columns in rising order leaves every row sorted by column, which the
    // splitting into parts below relies on.
    for (int j = 0; j < N; ++j) {
        if (excluded(lp->work, d, j)) continue;
        int s = status ? status[j] : 0;
        if (!parts && s == 1) continue;
        double sign = (!parts && s == 2 && j < ncols) ? -1.0 : 1.0;
        ColumnEntries e = column_entries(d, j);
        for (int k = 0; k < e.len; ++k) {
            // Here row_end serves as the fill position of the row, so it is correct as the row's
            // end once the loop is done.
            int p = end[e.ind[k]]++;
            r->col_index[p] = j;
            r->value[p] = sign * e.val[k];
        }
    }

    if (parts) {
        // The width is rounded down and the last part takes the remainder: 31000 columns in 3
        // parts give a width of 10333, and column 30999 falls into part 2 because the closing line
        // of the table is the row's end.
        const int w = N / r->nparts;
        for (int i = 0; i < m; ++i) {
            int p = start[i];
            for (int k = 0; k < r->nparts; ++k) {
                long long first_col = static_cast<long long>(k) * w;
                while (p < end[i] && r->col_index[p] < first_col) ++p;
                r->part_start[size_t(k) * m + i] = p;
            }
            r->part_start[size_t(r->nparts) * m + i] = end[i];
        }
    }
    // Set last, so that a build that stops early never leaves a copy that looks usable.
    r->valid = 1;
    return 0;
// Reached when an array of the partitioning cannot be allocated. The whole copy is dropped, not
// just the parts, and the view must not keep the freed pointer.
oom:
    free_parts(r);
    mem_free(&lp->rowmat);
    spx_view_refresh(lp);
    return QVRERR_NO_MEMORY;
}

// Keeps the block, so that the next build can refill it without a new allocation.
void rowmat_invalidate(Problem *lp) {
    if (lp && lp->rowmat) lp->rowmat->valid = 0;
}

void rowmat_free(Problem *lp) {
    if (!lp_is_valid(lp) || !lp->rowmat) return;
    free_parts(lp->rowmat);
    mem_free(&lp->rowmat);
    spx_view_refresh(lp);
    // The cached pivot row was computed from the copy.
    if (lp->dual && lp->dual->pivot_row.values) svec_indexed_clear(&lp->dual->pivot_row);
}

// For a column that leaves the basis. Its new status must be set before the call, because the sign
// is read from it.
void rowmat_add_column(const SimplexView *view, int j) {
    RowMatrix *r = upkeep_copy(view, j);
    if (!r) return;
    const int *status = col_status(view->solution);
    double sign = (status && status[j] == BS_UPPER && j < view->data->range_end) ? -1.0 : 1.0;
    ColumnEntries e = column_entries(view->data, j);
    for (int k = 0; k < e.len; ++k) {
        // The place was reserved by the build, which counted every kept column. That holds only if
        // the column is not stored already; a second copy of it could run into the next row.
        int p = r->row_end[e.ind[k]]++;
        r->col_index[p] = j;
        r->value[p] = sign * e.val[k];
    }
}

// For a column that enters the basis. The status is not read, so the call may come before or after
// the status changes, but the column must still be stored.
void rowmat_remove_column(const SimplexView *view, int j) {
    RowMatrix *r = upkeep_copy(view, j);
    if (!r) return;
    ColumnEntries e = column_entries(view->data, j);
    for (int k = 0; k < e.len; ++k) {
        int i = e.ind[k];
        int p = find_in_row(r, i, j);
        // The last entry fills the hole, so the rows do not stay sorted: columns 4, 7, 9 without 4
        // become 9, 7. When the column is itself the last entry, only the end moves.
        int last = --r->row_end[i];
        r->col_index[p] = r->col_index[last];
        r->value[p] = r->value[last];
    }
}

// For a matrix column that moves from one bound to the other while nonbasic. Calling it twice
// restores the old sign.
void rowmat_negate_column(const SimplexView *view, int j) {
    RowMatrix *r = upkeep_copy(view, j);
    if (!r || j >= view->data->range_end) return;  // slacks never sit at an upper bound
    ColumnEntries e = column_entries(view->data, j);
    for (int k = 0; k < e.len; ++k) {
        int p = find_in_row(r, e.ind[k], j);
        r->value[p] = -r->value[p];
    }
}

// Does the same for a list of distinct columns. A few entries are negated column by column, each
// with a search of its rows; many are negated in one sweep over all rows. marks needs a place for
// each internal column and must be zero on entry.
void rowmat_negate_columns(const SimplexView *view, int count, const int *list, int *marks) {
    RowMatrix *r = view->rowmat;
    if (!r || count <= 0) return;
    if (r->valid && r->nparts) return;
    const LpData *d = view->data;
    // With 1000 rows the limit is 1500 entries. The sum below stops as soon as it is exceeded,
    // since the exact total is not needed.
    const long long limit = static_cast<long long>(1.5 * d->rows);
    long long total = 0;
    for (int k = 0; k < count && total <= limit; ++k) {
        int j = list[k];
        total += j < d->cols ? (d->matend ? d->matend[j] - d->matbeg[j] : d->matcnt[j]) : 1;
    }
    if (total <= limit) {
        for (int k = 0; k < count; ++k) rowmat_negate_column(view, list[k]);
        return;
    }
    if (r->valid) {
        for (int k = 0; k < count; ++k) {
            int j = list[k];
            if (j >= 0 && j < d->range_end && !excluded(view->work, d, j)) marks[j] = 1;
        }
        for (int i = 0; i < r->nrows; ++i) {
            int met = 0;
            // A row holds a column at most once, so once count marked entries have been met the
            // rest of the row can be skipped.
            for (int p = r->row_start[i]; p < r->row_end[i] && met < count; ++p) {
                if (marks[r->col_index[p]]) {
                    r->value[p] = -r->value[p];
                    ++met;
                }
            }
        }
    }
    // Returns the marks of the listed columns to zero, ready for the next call.
    for (int k = 0; k < count; ++k)
        if (list[k] >= 0) marks[list[k]] = 0;
}

// Computes dst = src - A'^T y, with a null src taken as zero; dst may be the same array as src.
// Basic columns are not in an unpartitioned copy, so they keep their src value, and at-upper
// columns come out as src plus the product because their entries are stored negated.
void rowmat_sub_transpose_product(int rows, int cols, double *dst, const double *src,
                                  const double *y, const int *row_start, const int *row_end,
                                  const int *col_index, const double *value) {
    if (src) {
        if (dst != src) std::copy(src, src + cols, dst);
    } else {
        std::fill(dst, dst + cols, 0.0);
    }
    for (int i = 0; i < rows; ++i) {
        double a = y[i];
        if (a != 0.0) dense_row_axpy(dst, a, col_index, value, row_start[i], row_end[i]);
    }
}

void rowmat_sub_transpose_product_parts(int rows, int cols, double *dst, const double *src,
                                        const double *y, const RowMatrix *copy,
                                        const int *status) {
    // dst first collects the product alone and src is read only at the end, so here the two must
    // be different arrays and src may not be null.
    std::fill(dst, dst + cols, 0.0);
    const int m = copy->nrows;
    for (int k = 0; k < copy->nparts; ++k) {
        const int *b = copy->part_start + size_t(k) * m;
        const int *e = copy->part_start + size_t(k + 1) * m;
        for (int i = 0; i < rows; ++i) {
            double a = y[i];
            if (a == 0.0) continue;
            if (copy->unit_row[i]) {
                for (int p = b[i]; p < e[i]; ++p) dst[copy->col_index[p]] -= a;
            } else {
                dense_row_axpy(dst, a, copy->col_index, copy->value, b[i], e[i]);
            }
        }
    }
    for (int j = 0; j < cols; ++j) {
        // dst[j] holds minus the product at this point. With src 5 and a product of 3 it is -3,
        // which gives 2 in the ordinary case, 8 at the upper bound and 5 for a basic column, the
        // same results as from an unpartitioned copy.
        int s = status ? status[j] : 0;
        if (s == 2)
            dst[j] = src[j] - dst[j];
        else if (s == 1)
            dst[j] = src[j];
        else
            dst[j] = src[j] + dst[j];
    }
}

// Subtracts from base the rows listed in x, each times its value, so only those rows are read. A
// null base counts as zero, and dst may be base itself.
void rowmat_rows_times_packed(int count, double *dst, const double *base, const PackedVector *x,
                              const int *row_start, const int *row_end, const int *col_index,
                              const double *value) {
    if (base) {
        if (dst != base) std::copy(base, base + count, dst);
    } else {
        std::fill(dst, dst + count, 0.0);
    }
    for (int t = 0; t < x->length; ++t) {
        int i = x->indices[t];
        dense_row_axpy(dst, x->values[t], col_index, value, row_start[i], row_end[i]);
    }
}

// Solves with the factor for pi from the basic costs, then forms dj = c - A^T pi over all internal
// columns, slacks included. The factor must match the current basis and the copy must have been
// built, as neither is checked.
void rowmat_duals_and_dj(Problem *lp, double *pi, double *dj, const double *c) {
    const int m = lp->data->rows;
    const int N = lp->data->slack_end;
    lu_btran_dense(lp->factor, pi, lp->solution->basics->basic_cost);
    const RowMatrix *r = lp->rowmat;
    if (r->nparts) {
        rowmat_sub_transpose_product_parts(m, N, dj, c, pi, r, col_status(lp->solution));
    } else {
        rowmat_sub_transpose_product(m, N, dj, c, pi, r->row_start, r->row_end, r->col_index,
                                     r->value);
    }
}

// Lists the nonzeros of a dense row summed from a partitioned copy, zeroing basic columns and
// negating at-upper ones in place. Run it once per row: a second run would turn the at-upper
// entries back.
void rowmat_pivot_row_finish(IndexedVector *alpha, const int *status) {
    alpha->nnz = 0;
    list_dense_range(alpha, 0, alpha->dim, status, true);
}

void rowmat_pivot_row(IndexedVector *alpha, const PackedVector *rho, const RowMatrix *copy,
                      const int *status, int *work) {
    // The sums below add to what is there, and the sparse form needs zeros to recognise new
    // columns, so this must come first.
    svec_indexed_clear(alpha);
    if (rho->length == 0) return;
    const long long limit = alpha->dim / 8;
    bool dense = false;
    if (rho->length > 1) {
        long long total = rho_row_total(rho, copy, work != nullptr, limit);
        if (work) *work += int(total);
        // With dim 800, two or more rows of 101 entries in all are summed in dense form and 100
        // entries still go the sparse way. A rho with one row is always sparse: nothing can cancel
        // or repeat, so its columns are listed as they come.
        dense = total > limit;
    } else if (work) {
        int i = rho->indices[0];
        *work += copy->row_end[i] - copy->row_start[i];
    }
    if (dense) {
        if (copy->nparts) {
            parts_axpy_packed(alpha->values, rho, copy);
            rowmat_pivot_row_finish(alpha, status);
        } else {
            rows_axpy_packed(alpha->values, rho, copy);
            svec_indexed_reindex(alpha);
        }
        return;
    }
    sparse_pivot_row(alpha, rho, copy);
    // Without parts the statuses are already in the copy and the list is left as it is, so it may
    // still hold columns whose value is the cancellation marker.
    if (copy->nparts) sparse_parts_finish(alpha, status);
}

void rowmat_pivot_row_ref(int n, IndexedVector *alpha, const PackedVector *rho,
                          const RowMatrix *copy, const int *status, int *count_out) {
    *count_out = -1;
    // The count stays -1 for an empty rho and for a sparse result, whose list is in no column
    // order and so has no leading section below n.
    svec_indexed_clear(alpha);
    if (rho->length == 0) return;
    const long long limit = alpha->dim / 8;
    bool dense = rho->length > 1 && rho_row_total(rho, copy, false, limit) > limit;
    if (!dense) {
        sparse_pivot_row(alpha, rho, copy);
        if (copy->nparts) sparse_parts_finish(alpha, status);
        return;
    }
    if (copy->nparts) {
        parts_axpy_packed(alpha->values, rho, copy);
    } else {
        rows_axpy_packed(alpha->values, rho, copy);
    }
    const bool parts = copy->nparts != 0;
    alpha->nnz = 0;
    *count_out = list_dense_range(alpha, 0, std::min(n, alpha->dim), status, parts);
    // Appending the columns from n on in a second pass keeps those below n in front. With n = 5,
    // dim = 8 and nonzeros at 1, 4 and 6, none of them basic, the list is 1, 4, 6 and the count
    // handed back is 2.
    list_dense_range(alpha, std::min(n, alpha->dim), alpha->dim, status, parts);
}
