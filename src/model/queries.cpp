// Queries of the model a problem holds: counts, objective, bounds, right-hand sides, senses,
// ranges, the matrix by columns and by rows, single coefficients and the solution status.
//
// Values leave unscaled. Array queries apply the pending additions first; the counts add the
// pending items instead. Variable-length outputs measure with space 0 and a surplus address
// (QVRERR_NEGATIVE_SURPLUS without a message when anything is needed) and otherwise write what
// fits, a negative surplus giving QVRERR_NEGATIVE_SURPLUS on the error channel.
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/growth.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/pending_cache.h"
#include "model/row_lists.h"

namespace {

// A begin..end range over count items: 0 when it is valid or empty, else QVRERR_INDEX_RANGE after
// the QVRERR_INDEX_RANGE_LOW/QVRERR_INDEX_RANGE_HIGH lines.
int check_range(Environment *env, const char *function, int begin, int end, int count) {
    // An empty range passes before its bounds are looked at, so begin 7 with end 6 gives 0 even on
    // a model of 3 items. Callers therefore test end < begin themselves before they touch an
    // array.
    if (end < begin) return 0;
    return err_check_begin_end(env, function, begin, end, 0, count) ? 0 : QVRERR_INDEX_RANGE;
}

// Null means the stored values are already in user units. Both scale helpers ask the same
// lp_is_scaled, which is why the matrix queries test cs alone before they multiply by rs[i] and
// cs[j].
const double *active_col_scale(const Problem *lp) {
    LpData *d = nullptr;
    return lp_is_scaled(lp, &d) ? lp->data->col_scale : nullptr;
}

const double *active_row_scale(const Problem *lp) {
    LpData *d = nullptr;
    return lp_is_scaled(lp, &d) ? lp->data->row_scale : nullptr;
}

// One model array out to the caller: per column (rows) begin..end, unscaled by fn.
template <class Fn>
int copy_range(Environment *env, Problem *lp, const char *function, void *out, int begin, int end,
               bool over_cols, Fn &&fn) {
    // Comes before any count or array is read: applying the pending additions can change both, and
    // the range has to be checked against the dimensions that result.
    int status = lp_make_current(env, lp);
    if (status) return status;
    const LpData *d = lp->data;
    status = check_range(env, function, begin, end, over_cols ? d->cols : d->rows);
    if (status || end < begin) return status;
    // The pointer is tested only after an empty range has returned, so a caller asking for nothing
    // may pass null.
    if (!out) return QVRERR_NULL_POINTER;
    // fn gets the model index k and the output slot k - begin. With begin 5, item 5 lands in slot
    // 0.
    for (int k = begin; k <= end; ++k) fn(lp, k, k - begin);
    return 0;
}

// Ends a matrix extract of need entries into space slots: the surplus, the entries written,
// and QVRERR_NEGATIVE_SURPLUS when they did not all fit.
int matrix_surplus(int space, long long need, int *nzcnt, int *surplus) {
    // Space 10 and need 7 give surplus 3, count 7 and status 0. Space 10 and need 12 give surplus
    // -2, count 10 and QVRERR_NEGATIVE_SURPLUS. The subtraction is done in long long, so a large
    // need does not wrap before its sign is tested.
    long long left = (long long)space - need;
    *surplus = (int)left;
    if (left < 0) {
        *nzcnt = space;
        return QVRERR_NEGATIVE_SURPLUS;
    }
    *nzcnt = (int)need;
    return 0;
}

}  // namespace

// The counts include the pending items and do not make the problem current.
int lp_get_num_cols(const Problem *lp) {
    // The cache pointer is null while nothing is queued. Otherwise its columns are added to the
    // stored ones, so the result can exceed d->cols, the limit for indexing the stored arrays.
    const LpData *d = lp->data;
    return d->cols + (d->cache ? d->cache->col_count : 0);
}

int lp_get_num_rows(const Problem *lp) {
    const LpData *d = lp->data;
    return d->rows + (d->cache ? d->cache->row_count : 0);
}

int lp_get_num_nz(const Problem *lp) {
    const LpData *d = lp->data;
    // The sum is kept in long long and narrowed only on return. Queued entries come from the
    // cache's own counter and stored ones from matcnt, one column at a time.
    long long nz = d->cache ? d->cache->nz_count : 0;
    for (int j = 0; j < d->cols; ++j) nz += d->matcnt[j];
    return (int)nz;
}

// Entries of the matrix in the marked rows; rowmark is the caller's, one flag per row.
int lp_get_num_row_nz(const Problem *lp, const int *rowmark) {
    const LpData *d = lp->data;
    int n = 0;
    // Any nonzero mark adds exactly 1 per entry, whatever its value. A row stored twice in one
    // column counts twice.
    for (int j = 0; j < d->cols; ++j)
        for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) n += rowmark[d->matind[e]] != 0;
    return n;
}

int lp_get_obj_sen(const Problem *lp) { return lp->data->objsen; }
int lp_get_prob_type(const Problem *lp) { return lp->type; }
int lp_get_stat(const Problem *lp) { return lp->status; }

int lp_get_obj(Environment *env, Problem *lp, double *obj, int begin, int end) {
    int status = copy_range(env, lp, "QVRgetobj", obj, begin, end, true,
                            [&](const Problem *lp, int j, int k) {
                                // A stored cost is the user's cost divided by the column factor,
                                // so it is multiplied back: stored 6 with factor 0.5 leaves as 3.
                                // The factors are fetched inside the callback, hence after
                                // copy_range has made the problem current.
                                const double *cs = active_col_scale(lp);
                                obj[k] = cs ? lp->data->obj[j] * cs[j] : lp->data->obj[j];
                            });
    return status;
}

int lp_get_rhs(Environment *env, Problem *lp, double *rhs, int begin, int end) {
    int status = copy_range(env, lp, "QVRgetrhs", rhs, begin, end, false,
                            [&](const Problem *lp, int i, int k) {
                                // Right-hand sides belong to rows and are multiplied by the row
                                // factor, as the costs are by the column factor.
                                const double *rs = active_row_scale(lp);
                                rhs[k] = rs ? lp->data->rhs[i] * rs[i] : lp->data->rhs[i];
                            });
    return status;
}

int lp_get_sense(Environment *env, Problem *lp, char *sense, int begin, int end) {
    int status = copy_range(env, lp, "QVRgetsense", sense, begin, end,
                            false, [&](const Problem *lp, int i, int k) {
                                sense[k] = lp->data->sense[i];
                            });
    return status;
}

int lp_get_lb(Environment *env, Problem *lp, double *lb, int begin, int end) {
    int status = copy_range(env, lp, "QVRgetlb", lb, begin, end, true,
                            [&](const Problem *lp, int j, int k) {
                                const double *cs = active_col_scale(lp);
                                double v = lp->data->lb[j];
                                // Bounds scale the opposite way to costs and matrix entries, so
                                // they are divided: stored 8 with factor 4 leaves as 2. A value at
                                // or below -kInfBound is passed through untouched, because
                                // dividing it could turn an infinite bound into one that looks
                                // finite.
                                lb[k] = (cs && v > -kInfBound) ? v / cs[j] : v;
                            });
    return status;
}

int lp_get_ub(Environment *env, Problem *lp, double *ub, int begin, int end) {
    int status = copy_range(env, lp, "QVRgetub", ub, begin, end, true,
                            [&](const Problem *lp, int j, int k) {
                                const double *cs = active_col_scale(lp);
                                double v = lp->data->ub[j];
                                // The mirror case of the lower bound: values at or above kInfBound
                                // leave as stored, finite ones are divided by the column factor.
                                ub[k] = (cs && v < kInfBound) ? v / cs[j] : v;
                            });
    return status;
}

int lp_get_rng_val(Environment *env, Problem *lp, double *rngval, int begin, int end) {
    int status = lp_make_current(env, lp);
    if (!status) status = check_range(env, "QVRgetrngval", begin, end, lp->data->rows);
    // An empty range skips both checks below and returns 0, even with a null output or a problem
    // that has no range values.
    if (!status && end >= begin) {
        if (!rngval) status = QVRERR_NULL_POINTER;
        else if (!lp->data->rngval) status = Err::NoRanges;
        else
            std::memcpy(rngval, lp->data->rngval + begin, sizeof(double) * (size_t)(end - begin + 1));
    }
    return status;
}

int lp_get_cols(Environment *env, Problem *lp, int *nzcnt, int *cmatbeg, int *cmatind,
                double *cmatval, int cmatspace, int *surplus, int begin, int end) {
    // Both results are zeroed before anything can fail, so a caller that ignores the status still
    // reads zero rather than leftovers.
    if (nzcnt) *nzcnt = 0;
    if (surplus) *surplus = 0;
    int status = lp_make_current(env, lp);
    if (!status) status = check_range(env, "QVRgetcols", begin, end, lp->data->cols);
    if (status || end < begin) return status;
    const LpData *d = lp->data;
    // Measuring needs only the surplus address, so this runs ahead of the null test on the other
    // outputs. Columns holding 2 and 3 entries give surplus -5 and the negated status, which marks
    // it as not to be printed; with no entries the result is 0.
    if (cmatspace == 0 && surplus) {
        long long need = 0;
        for (int j = begin; j <= end; ++j) {
            need += d->matcnt[j];
            if (cmatbeg) cmatbeg[j - begin] = 0;
        }
        *surplus = (int)-need;
        return need > 0 ? -QVRERR_NEGATIVE_SURPLUS : 0;
    }
    if (!nzcnt || !cmatbeg || !cmatind || !cmatval || !surplus) return QVRERR_NULL_POINTER;
    const double *rs = active_row_scale(lp), *cs = active_col_scale(lp);
    long long k = 0;
    for (int j = begin; j <= end; ++j) {
        cmatbeg[j - begin] = (int)k;
        for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e, ++k) {
            // Entries past the space are skipped but k keeps counting, so it ends as the full need
            // and later column starts stay true. With columns of 2 and 3 entries and space 4, the
            // starts are 0 and 2, four entries are written and the surplus is -1.
            if (k >= cmatspace) continue;
            int i = d->matind[e];
            cmatind[k] = i;
            cmatval[k] = cs ? d->matval[e] * rs[i] * cs[j] : d->matval[e];
        }
    }
    return matrix_surplus(cmatspace, k, nzcnt, surplus);
}

// lp_get_rows through the row lists: the same output as the scan of every column below. A
// column that holds a row twice lists it twice in a row; a single row counts it once.
static int rows_from_lists(const Problem *lp, const RowLists *r, int *nzcnt, int *rmatbeg,
                           int *rmatind, double *rmatval, int rmatspace, int *surplus, int begin,
                           int end) {
    const LpData *d = lp->data;
    const bool single = begin == end;
    const int nrows = end - begin + 1;
    // The lists of consecutive rows lie back to back, so the whole range is the one slice first ..
    // last-1 of col and pos.
    const int first = r->start[begin], last = r->start[end + 1];
    long long count = last - first;
    // A repeated column sits next to its twin in the row's list, so comparing neighbours finds it:
    // columns 3, 3, 7 count as 2. Starting at first + 1 keeps the comparison from reaching into
    // the previous row's list.
    if (single)
        for (int k = first + 1; k < last; ++k) count -= r->col[k] == r->col[k - 1];
    if (rmatspace == 0 && surplus) {
        if (rmatbeg)
            for (int q = 0; q < nrows; ++q) rmatbeg[q] = 0;
        *surplus = (int)-count;
        return count > 0 ? -QVRERR_NEGATIVE_SURPLUS : 0;
    }
    if (!nzcnt || !rmatbeg || !rmatind || !rmatval || !surplus) return QVRERR_NULL_POINTER;
    const double *rs = active_row_scale(lp), *cs = active_col_scale(lp);
    // Row starts are list starts moved to begin at 0: list starts 10 and 13 become 0 and 3. They
    // are filled in even when the entries turn out not to fit.
    if (!single)
        for (int q = 0; q < nrows; ++q) rmatbeg[q] = r->start[begin + q] - first;
    if (rmatspace >= count) {
        int out = 0;
        for (int i = begin; i <= end; ++i)
            for (int k = r->start[i]; k < r->start[i + 1]; ++k) {
                int j = r->col[k], e = r->pos[k];
                // Skips exactly the repeats taken off count above, keeping the first occurrence.
                // The two tests must agree, or out would not end at count.
                if (single && k > first && j == r->col[k - 1]) continue;
                rmatind[out] = j;
                rmatval[out++] = cs ? d->matval[e] * rs[i] * cs[j] : d->matval[e];
            }
        rmatbeg[0] = 0;
    }
    return matrix_surplus(rmatspace, count, nzcnt, surplus);
}

int lp_get_rows(Environment *env, Problem *lp, int *nzcnt, int *rmatbeg, int *rmatind,
                double *rmatval, int rmatspace, int *surplus, int begin, int end) {
    if (nzcnt) *nzcnt = 0;
    if (surplus) *surplus = 0;
    int status = lp_make_current(env, lp);
    if (!status) status = check_range(env, "QVRgetrows", begin, end, lp->data->rows);
    if (status || end < begin) return status;
    const LpData *d = lp->data;
    const bool single = begin == end;
    const int nrows = end - begin + 1;
    // A query of at most a quarter of the rows reads the row lists (built by the first such
    // query, one pass over the matrix) instead of scanning every column.
    if ((long long)nrows * 4 <= d->rows) {
        // The product is taken in long long so it cannot overflow. Of 100 rows, a query of 25
        // comes here and one of 26 scans. A null result is no error: control falls through to the
        // scan, which needs no lists.
        if (const RowLists *r = row_lists_for(&lp->data->row_lists, d, begin, end))
            return rows_from_lists(lp, r, nzcnt, rmatbeg, rmatind, rmatval, rmatspace, surplus,
                                   begin, end);
    }
    // Count: a single row counts each column that holds it once; several rows count entries.
    long long count = 0;
    for (int j = 0; j < d->cols; ++j) {
        for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
            int i = d->matind[e];
            if (i < begin || i > end) continue;
            ++count;
            // Leaving the column at its first match is what makes a single row count it once. The
            // fill loop breaks at the same place, so it writes exactly count entries.
            if (single) break;
        }
    }
    if (rmatspace == 0 && surplus) {
        if (rmatbeg)
            for (int r = 0; r < nrows; ++r) rmatbeg[r] = 0;
        *surplus = (int)-count;
        return count > 0 ? -QVRERR_NEGATIVE_SURPLUS : 0;
    }
    if (!nzcnt || !rmatbeg || !rmatind || !rmatval || !surplus) return QVRERR_NULL_POINTER;
    const double *rs = active_row_scale(lp), *cs = active_col_scale(lp);
    if (!single) {
        // A counting sort by row: this pass tallies each row's entries, the next turns the tallies
        // into starts, and the fill uses each start as a write cursor. Tallies 2, 0, 3 become
        // starts 0, 2, 2.
        for (int r = 0; r < nrows; ++r) rmatbeg[r] = 0;
        for (int j = 0; j < d->cols; ++j)
            for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
                int i = d->matind[e];
                if (i >= begin && i <= end) ++rmatbeg[i - begin];
            }
        int run = 0;
        for (int r = 0; r < nrows; ++r) {
            int c = rmatbeg[r];
            rmatbeg[r] = run;
            run += c;
        }
    }
    // Unlike lp_get_cols, the entries are written all or not at all. Filling goes column by
    // column, so a short buffer would receive scattered pieces of many rows instead of a leading
    // part.
    if (rmatspace >= count) {
        int k = 0;
        for (int j = 0; j < d->cols; ++j) {
            for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
                int i = d->matind[e];
                if (i < begin || i > end) continue;
                // Advancing the row's cursor leaves starts 0, 2, 2 as 2, 2, 5 after the fill.
                // Since columns are visited in increasing order, each row's entries come out by
                // increasing column.
                int p = single ? k++ : rmatbeg[i - begin]++;
                rmatind[p] = j;
                rmatval[p] = cs ? d->matval[e] * rs[i] * cs[j] : d->matval[e];
                if (single) break;
            }
        }
        // The fill moved each start to the next row's start: shift them back.
        if (!single)
            for (int r = nrows - 1; r > 0; --r) rmatbeg[r] = rmatbeg[r - 1];
        // The shift does not reach slot 0, which still holds the end of the first row. For a
        // single row this is the only place its start is set.
        rmatbeg[0] = 0;
    }
    return matrix_surplus(rmatspace, count, nzcnt, surplus);
}

int lp_get_coef(Environment *env, Problem *lp, int i, int j, double *coef) {
    int status = lp_make_current(env, lp);
    if (status) return status;
    const LpData *d = lp->data;
    // Negative indices select the vectors: row -1 is the objective, column -1 the right-hand side
    // and column -2 the range values.
    if (i < -1 || i >= d->rows || j < -2 || j >= d->cols) return QVRERR_INDEX_RANGE;
    if (!coef) return QVRERR_NULL_POINTER;
    const double *rs = active_row_scale(lp), *cs = active_col_scale(lp);
    if (i == -1) {
        // The objective row has neither a right-hand side nor a range value, so the pairs (-1,-1)
        // and (-1,-2) are refused although each index passed the test above.
        if (j < 0) return QVRERR_INDEX_RANGE;
        *coef = cs ? d->obj[j] * cs[j] : d->obj[j];
    } else if (j == -1) {
        *coef = rs ? d->rhs[i] * rs[i] : d->rhs[i];
    } else if (j == -2) {
        if (!d->rngval) return Err::NoRanges;
        *coef = d->rngval[i];
    } else {
        // A position the matrix does not store is a valid query and yields 0.0; pos is read only
        // when found is set.
        int found = 0, pos = 0;
        lp_find_coef(d, i, j, &found, &pos);
        *coef = !found ? 0.0 : cs ? d->matval[pos] * rs[i] * cs[j] : d->matval[pos];
    }
    return 0;
}

namespace {

struct StatusText {
    int code;
    const char *text;
};

// Searched from the top, so the order of the codes is free. The entry with code 0 ends the search
// and must stay last; codes added after it would not be found.
const StatusText kStatusTable[] = {
    {1, "optimal"},
    {2, "unbounded"},
    {3, "infeasible"},
    {12, "objective limit exceeded"},
    {21, "primal objective limit exceeded"},
    {22, "dual objective limit exceeded"},
    {4, "unbounded or infeasible"},
    {5, "optimal with unscaled infeasibilities"},
    {20, "optimal face unbounded"},
    {6, "non-optimal"},
    {10, "iteration limit exceeded"},
    {11, "time limit exceeded"},
    {13, "user aborted"},
    {101, "integer optimal solution"},
    {102, "integer optimal, tolerance"},
    {103, "integer infeasible"},
    {104, "solution limit exceeded, integer feasible"},
    {105, "node limit exceeded, integer feasible"},
    {106, "node limit exceeded, no integer solution"},
    {107, "time limit exceeded, integer feasible"},
    {108, "time limit exceeded, no integer solution"},
    {109, "error termination, integer feasible"},
    {110, "error termination, no integer solution"},
    {111, "memory limit exceeded, integer feasible"},
    {112, "memory limit exceeded, no integer solution"},
    {113, "aborted, integer feasible"},
    {114, "aborted, no integer solution"},
    {115, "integer optimal with unscaled infeasibilities"},
    {116, "error termination, integer feasible, no tree"},
    {117, "error termination, no integer solution, no tree"},
    {118, "integer unbounded"},
    {119, "integer infeasible or unbounded"},
    {0, "end of statind table"},
};

}  // namespace

// The caller's buffer must hold the longest text, 47 characters, plus its NUL, since no length is
// passed. A longer text added to the table raises that requirement for every caller.
char *lp_get_stat_string(int statind, char *buffer) {
    if (!buffer) return nullptr;
    // The loop stops on code 0 before comparing it, so statind 0 counts as unknown and the
    // terminator's own text is never handed out.
    for (const StatusText *s = kStatusTable; s->code; ++s) {
        if (s->code == statind) {
            std::strcpy(buffer, s->text);
            return buffer;
        }
    }
    // An unknown code still fills the buffer with printable text; the null return is what tells
    // the caller that no match was found.
    std::strcpy(buffer, "Unknown status value");
    return nullptr;
}
