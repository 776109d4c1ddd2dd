// Adding rows and columns. A call writes its items straight into the model's arrays when they
// fit without moving anything and nothing else is pending; otherwise they go to the pending-
// additions cache and are applied in one batch later. Direct additions extend the start and
// keep a factored basis usable.
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "linalg/basis_status.h"
#include "model/append.h"
#include "model/changes.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/pending_cache.h"
#include "model/validate.h"

namespace {

// The fit tests refuse while items are pending, since an item written straight to the arrays would
// take an index that a pending one already holds.
bool cache_empty(const Problem *lp) {
    const PendingCache *c = lp->data->cache;
    return !c || c->empty;
}

int col_end(const LpData *d, int j) { return d->matbeg[j] + d->matcnt[j]; }

// The list layout of the caller, its indices and its values: checked always, since the
// layout and indices address memory and no model holds a non-finite value.
int check_lists(Environment *env, char kind, int dim, int n, int nnz, const int *beg,
                const int *ind, const double *val) {
    // Entries run from beg[0] up to nnz, so beg[0] = 2 and nnz = 5 leave three to check. The begin
    // array is tested first because the later checks use beg[0] as an offset. With nnz at or below
    // 0 no list is read, so the pointers may be null.
    if (nnz <= 0) return 0;
    int status = lp_check_begin_ascending(env, n, nnz, beg);
    if (!status) status = lp_check_index_range(env, kind, dim, nnz - beg[0], ind + beg[0]);
    if (!status) status = lp_check_numbers(env, nnz - beg[0], val + beg[0]);
    return status;
}

int count_ranged(int n, const char *senses) {
    int r = 0;
    if (senses)
        for (int i = 0; i < n; ++i) r += senses[i] == 'R';
    return r;
}

// Start status of a column entering the factored basis at its bounds.
int entry_status(const double *lb, const double *ub, int k) {
    // A finite or absent lower bound gives BS_LOWER. With an infinite lower bound, an upper bound
    // of 5 gives BS_UPPER and an infinite or absent one BS_FREE.
    if (!lb || lb[k] > -kInfThreshold) return BS_LOWER;
    if (!ub || ub[k] >= kInfThreshold) return BS_FREE;
    return BS_UPPER;
}

// The problem's cache, made when it has none, and a mark of what it holds now.
int mark_cache(Problem *lp, CacheMark *mark) {
    LpData *d = lp->data;
    if (!d->cache) {
        int status = lp_cache_create(&d->cache, d->cols, d->rows);
        if (status) return status;
    }
    *mark = lp_cache_mark(d->cache);
    return 0;
}

// Applies the cache when this addition took it past its size threshold. A batch that could not
// be applied is still pending whole; the addition's own items then leave it again, so that the
// failed call leaves the problem as it was.
int flush_if_full(Environment *env, Problem *lp, const CacheMark &mark) {
    // mark must date from before the addition. When a failed flush has left the cache empty, there
    // is nothing to take back, hence the test of empty.
    if (!lp_cache_needs_flush(lp->data->cache)) return 0;
    int status = lp_make_current(env, lp);
    if (status && !lp->data->cache->empty) lp_cache_rollback(lp->data->cache, mark);
    return status;
}

}  // namespace

// ---- Fit tests ----------------------------------------------------------------------------

int lp_names_fit(int count, char **names, const char *store, int store_capacity, int newcount,
                 char **newnames) {
    // Without existing names, unnamed items fit and named ones do not. With existing names it is
    // the other way round: unnamed items are refused, and named ones depend on the space left.
    if (store_capacity <= 0 || !names || !store) return newnames ? 0 : 1;
    if (!newnames) return 0;
    // The last item's name is taken as the end of the used part of the store. With x1 and x2
    // stored back to back that end is 3 + 2 + 1 = 6; adding abc needs 4 bytes more, so a capacity
    // of 10 is just enough. A null name still counts one byte for its terminator.
    long long bytes = newcount;
    for (int i = 0; i < newcount; ++i) bytes += newnames[i] ? (long long)std::strlen(newnames[i]) : 0;
    if (count > 0) {
        const char *last = names[count - 1];
        bytes += (last - store) + (long long)std::strlen(last) + 1;
    }
    return bytes <= store_capacity ? 1 : 0;
}

// Answers by trial: the new entries are added to matcnt, column ends are compared with the start
// of the next column, and the counts are put back. The lists must have been checked before, since
// colind is used as an index here.
int lp_rows_fit_in_place(Problem *lp, int newrows, int newnz, const char *senses,
                         const int *rowbeg, const int *colind, char **rownames) {
    LpData *d = lp->data;
    if (!cache_empty(lp)) return 0;
    const int ranged = count_ranged(newrows, senses);
    // Ranged rows that bring coefficients go through the cache; lp_new_rows passes none and may
    // still add them directly.
    if (ranged > 0 && newnz > 0) return 0;
    if (d->row_capacity < d->rows + newrows) return 0;
    const int first = newnz > 0 ? rowbeg[0] : 0;
    // Until the counts are taken down again there must be no early return, or matcnt would keep
    // entries that do not exist. For that reason the tests below only clear fits.
    for (int e = first; e < newnz; ++e) ++d->matcnt[colind[e]];
    int fits = 1;
    // The last column in use has no successor to run into. When columns up to range_end follow the
    // structural ones, the last structural column does have a successor and is tested too.
    const int tested = d->range_end > d->cols ? d->cols : d->cols - 1;
    // One row changes only the columns it names, so testing those is enough; otherwise the whole
    // range is scanned. With matbeg 0, 4 and three entries in column 0, one more ends at 4 and
    // fits, while two more end at 5 and do not.
    if (newrows == 1) {
        for (int e = first; e < newnz && fits; ++e) {
            int j = colind[e];
            if (j < tested && d->matbeg[j + 1] < col_end(d, j)) fits = 0;
        }
    } else {
        for (int j = 0; j < tested && fits; ++j)
            if (d->matbeg[j + 1] < col_end(d, j)) fits = 0;
    }
    if (fits && d->col_capacity < d->range_end + ranged) fits = 0;
    // The last column grows into the free tail of the arrays, so its limit is nz_capacity. Each
    // ranged row takes one more nonzero there, besides the column tested above.
    if (fits && d->range_end > 0 && d->nz_capacity < col_end(d, d->range_end - 1) + ranged)
        fits = 0;
    for (int e = first; e < newnz; ++e) --d->matcnt[colind[e]];
    if (fits)
        fits = lp_names_fit(d->rows, d->rownames, d->rowname_store, d->rowname_store_capacity,
                            newrows, rownames);
    return fits;
}

int lp_cols_fit_in_place(Environment *, Problem *lp, int newcols, int newnz, char **colnames) {
    const LpData *d = lp->data;
    // Columns between cols and range_end would have to move to make room, so they rule out a
    // direct addition.
    if (!cache_empty(lp) || d->range_end != d->cols) return 0;
    if (d->col_capacity < d->range_end + newcols) return 0;
    int end = d->range_end > 0 ? col_end(d, d->range_end - 1) : 0;
    if (d->nz_capacity < end + (newnz > 0 ? newnz : 0)) return 0;
    return lp_names_fit(d->cols, d->colnames, d->colname_store, d->colname_store_capacity,
                        newcols, colnames);
}

void lp_soln_insert_cols(Problem *lp, int first, int old_end, int k, const double *lb,
                         const double *ub) {
    // New columns enter nonbasic, so the basis keeps its size and its factor stays usable. Without
    // a factor the solution arrays are left as they are.
    if (!lp_has_factor(lp) || !lp->solution) return;
    SolutionState *s = lp->solution;
    if (s->dj)
        for (int i = 0; i < k; ++i) s->dj[first + i] = 0.0;
    if (s->cstat) {
        // Source and target overlap, hence memmove. With first = 10, old_end = 14 and k = 2,
        // statuses 10 to 13 move to 12 to 15, and 10 and 11 are then filled for the new columns.
        if (old_end > first)
            std::memmove(s->cstat + first + k, s->cstat + first,
                         (size_t)(old_end - first) * sizeof(int));
        for (int i = 0; i < k; ++i) s->cstat[first + i] = entry_status(lb, ub, i);
    }
    // head names columns by index, and those from first on have moved: with first = 10 and k = 2,
    // 12 becomes 14 and 7 stays.
    if (s->head)
        for (int p = 0; p < lp->data->rows; ++p)
            if (s->head[p] >= first) s->head[p] += k;
}

// ---- Additions ----------------------------------------------------------------------------

int lp_check_add_rows(Environment *env, Problem *lp, int ccnt, int rcnt, int nzcnt,
                      const double *rhs, const char *sense, const int *rmatbeg,
                      const int *rmatind, const double *rmatval, char **colname,
                      char **rowname, bool *nothing) {
    *nothing = false;
    if (ccnt < 0 || rcnt < 0 || nzcnt < 0) return QVRERR_BAD_ARGUMENT;
    if (rcnt == 0) {
        *nothing = true;
        return 0;
    }
    if (nzcnt > 0 && (!rmatbeg || !rmatind || !rmatval)) return QVRERR_NULL_POINTER;
    // Rows may use the columns that this same call adds: with 10 columns and ccnt 2, indices 0 to
    // 11 pass.
    const int dim = lp_total_cols(lp) + ccnt;
    int status = lp_check_row_values(env, rcnt, rhs, sense, nullptr, rowname);
    if (!status) status = lp_check_col_values(env, ccnt, nullptr, nullptr, nullptr, colname);
    if (!status) status = check_lists(env, 'c', dim, rcnt, nzcnt, rmatbeg, rmatind, rmatval);
    // DATACHECK adds the duplicate entries.
    if (!status && lp_datacheck_on(env))
        status = lp_check_sparse_lists(env, 'c', dim, rcnt, nzcnt, rmatbeg, rmatind, rmatval);
    return status;
}

int lp_apply_add_rows(Environment *env, Problem *lp, int ccnt, int rcnt, int nzcnt,
                      const double *rhs, const char *sense, const int *rmatbeg,
                      const int *rmatind, const double *rmatval, char **colname,
                      char **rowname) {
    int status = 0;
    if (ccnt == 0 && lp_rows_fit_in_place(lp, rcnt, nzcnt, sense, rmatbeg, rmatind, rowname)) {
        // Read before the append raises the row count, so it is the index of the first new row.
        const int first = lp->data->rows;
        lp_note_change(env, lp, ChangeCode::RowsAdded);
        status = lp_append_rows(env, lp, rcnt, rhs, sense, nullptr, rowname, 1);
        if (!status)
            status = lp_add_nzs_by_row(env, lp, first, rcnt, nzcnt, rmatbeg, rmatind, rmatval, 1,
                                       nullptr);
        if (!status) lp_start_new_row_slack(env, lp, first);
    } else {
        // The columns, rows and coefficients enter the cache together or not at all.
        const int first = lp_total_rows(lp);
        CacheMark mark;
        status = mark_cache(lp, &mark);
        if (status) return status;
        // Columns and rows go in ahead of the coefficients, because the coefficients refer to
        // both.
        if (ccnt > 0)
            status = lp_cache_add_cols(env, lp, ccnt, nullptr, nullptr, nullptr, nullptr, colname);
        if (!status) status = lp_cache_add_rows(env, lp, rcnt, rhs, sense, nullptr, rowname);
        if (!status && nzcnt > 0)
            status = lp_cache_add_row_nzs(env, lp, first, rcnt, nzcnt, rmatbeg, rmatind, rmatval);
        if (status) lp_cache_rollback(lp->data->cache, mark);
        else status = flush_if_full(env, lp, mark);
    }
    return status;
}

int lp_add_rows(Environment *env, Problem *lp, int ccnt, int rcnt, int nzcnt,
                const double *rhs, const char *sense, const int *rmatbeg,
                const int *rmatind, const double *rmatval, char **colname,
                char **rowname) {
    bool nothing = false;
    // All checks finish before the first write, so a rejected argument leaves the rows and columns
    // as they were.
    int status = lp_check_add_rows(env, lp, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind,
                                   rmatval, colname, rowname, &nothing);
    if (status || nothing) return status;
    return lp_apply_add_rows(env, lp, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval,
                             colname, rowname);
}

int lp_check_add_cols(Environment *env, Problem *lp, int ccnt, int nzcnt, const double *obj,
                      const int *cmatbeg, const int *cmatind, const double *cmatval,
                      const double *lb, const double *ub, char **colname, bool *nothing) {
    *nothing = false;
    if (ccnt < 0 || nzcnt < 0) return QVRERR_BAD_ARGUMENT;
    if (ccnt == 0) {
        *nothing = true;
        return 0;
    }
    if (nzcnt > 0 && (!cmatbeg || !cmatind || !cmatval)) return QVRERR_NULL_POINTER;
    // Unlike lp_check_add_rows, this has no allowance for new items of the other kind: a column
    // can refer only to rows the problem already counts.
    const int dim = lp_total_rows(lp);
    int status = lp_check_col_values(env, ccnt, obj, lb, ub, colname);
    if (!status) status = check_lists(env, 'r', dim, ccnt, nzcnt, cmatbeg, cmatind, cmatval);
    // DATACHECK adds the duplicate entries.
    if (!status && lp_datacheck_on(env))
        status = lp_check_sparse_lists(env, 'r', dim, ccnt, nzcnt, cmatbeg, cmatind, cmatval);
    return status;
}

int lp_apply_add_cols(Environment *env, Problem *lp, int ccnt, int nzcnt, const double *obj,
                      const int *cmatbeg, const int *cmatind, const double *cmatval,
                      const double *lb, const double *ub, char **colname) {
    int status = 0;
    if (lp_cols_fit_in_place(env, lp, ccnt, nzcnt, colname)) {
        // The statuses move up to the end of the artificial slacks: the head keeps them
        // basic at their shifted indices.
        const int first = lp->data->cols, old_end = lp->data->artificial_end;
        lp_note_change(env, lp, ChangeCode::ColumnsAdded);
        status = lp_append_cols(env, lp, ccnt, obj, lb, ub, nullptr, colname);
        if (!status)
            status = lp_add_nzs_by_col(env, lp, first, ccnt, nzcnt, cmatbeg, cmatind, cmatval);
        // The start takes the columns over only when they and their coefficients are in. The
        // insert comes before lp_start_new_col_dj because it sets the new dj entries to 0 and
        // would wipe a value stored there earlier.
        if (!status) {
            lp_soln_insert_cols(lp, first, old_end, ccnt, lb, ub);
            lp_start_new_col_dj(env, lp, first);
        }
    } else {
        // The columns and their coefficients enter the cache together or not at all.
        const int first = lp_total_cols(lp);
        CacheMark mark;
        // The mark is taken before anything of this call is cached, so a rollback drops its items
        // and keeps those pending from earlier calls.
        status = mark_cache(lp, &mark);
        if (status) return status;
        status = lp_cache_add_cols(env, lp, ccnt, obj, lb, ub, nullptr, colname);
        if (!status && nzcnt > 0)
            status = lp_cache_add_col_nzs(env, lp, first, ccnt, nzcnt, cmatbeg, cmatind, cmatval);
        if (status) lp_cache_rollback(lp->data->cache, mark);
        else status = flush_if_full(env, lp, mark);
    }
    return status;
}

int lp_add_cols(Environment *env, Problem *lp, int ccnt, int nzcnt,
                const double *obj, const int *cmatbeg, const int *cmatind,
                const double *cmatval, const double *lb, const double *ub,
                char **colname) {
    bool nothing = false;
    int status = lp_check_add_cols(env, lp, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub,
                                   colname, &nothing);
    if (status || nothing) return status;
    return lp_apply_add_cols(env, lp, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub,
                             colname);
}

int lp_new_rows(Environment *env, Problem *lp, int rcnt, const double *rhs,
                const char *sense, const double *rngval, char **rowname) {
    int status = 0;
    if (!status && rcnt < 0) status = QVRERR_BAD_ARGUMENT;
    if (status || rcnt == 0) goto out;
    status = lp_check_row_values(env, rcnt, rhs, sense, rngval, rowname);
    if (status) goto out;
    // These rows bring no coefficients, so the count is 0 and the lists are null. Ranged rows can
    // then go in directly when a spare column and nonzero exist for each.
    if (lp_rows_fit_in_place(lp, rcnt, 0, sense, nullptr, nullptr, rowname)) {
        lp_note_change(env, lp, ChangeCode::RowsAdded);
        status = lp_append_rows(env, lp, rcnt, rhs, sense, rngval, rowname, 1);
    } else {
        CacheMark mark;
        status = mark_cache(lp, &mark);
        if (!status) status = lp_cache_add_rows(env, lp, rcnt, rhs, sense, rngval, rowname);
        if (!status) lp_presolved_mark_stale(lp);
        if (!status) status = flush_if_full(env, lp, mark);
    }
out:
    return status;
}

int lp_new_cols(Environment *env, Problem *lp, int ccnt, const double *obj,
                const double *lb, const double *ub, const char *xctype,
                char **colname) {
    int status = 0;
    if (!status && ccnt < 0) status = QVRERR_BAD_ARGUMENT;
    if (status || ccnt == 0) goto out;
    status = lp_check_col_values(env, ccnt, obj, lb, ub, colname);
    // The types are examined only with DATACHECK on, while the check of objective, bounds and
    // names is made either way.
    if (!status && lp_datacheck_on(env)) status = lp_check_ctypes(env, ccnt, xctype);
    if (status) goto out;
    if (lp_cols_fit_in_place(env, lp, ccnt, 0, colname)) {
        // The statuses move up to the end of the artificial slacks: the head keeps them
        // basic at their shifted indices.
        const int first = lp->data->cols, old_end = lp->data->artificial_end;
        lp_note_change(env, lp, ChangeCode::ColumnsAdded);
        status = lp_append_cols(env, lp, ccnt, obj, lb, ub, xctype, colname);
        if (!status) lp_soln_insert_cols(lp, first, old_end, ccnt, lb, ub);
    } else {
        status = lp_cache_add_cols(env, lp, ccnt, obj, lb, ub, xctype, colname);
        if (!status) lp_presolved_mark_stale(lp);
        // The problem type changes at once, though the columns are still pending, and it does so
        // whenever xctype is given, even if it holds only 'C'. Without xctype the type stays.
        if (!status && xctype) {
            // Quadratic constraints decide before a quadratic objective, which a problem with
            // quadratic constraints may also have.
            if (lp_is_qcp(lp) || lp_has_qconstrs(lp)) lp->type = PROB_MIQCP;
            else if (lp_is_qp(lp) || lp_has_qobj(lp)) lp->type = PROB_MIQP;
            else lp->type = PROB_MILP;
        }
    }
out:
    return status;
}
