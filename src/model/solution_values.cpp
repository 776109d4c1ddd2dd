// The one extractor behind the solution queries. The optimiser leaves its result scaled, in
// the internal column space (structural, range, slack columns), with the internal sign of
// 'G' slacks and duals, and sometimes only as a basis with its basic values; this file turns
// that into the caller's terms over an index range.
#include "model/solution_values.h"

#include "env/error_codes.h"
#include "linalg/basis_status.h"
#include "model/model.h"

namespace {

// Value of a nonbasic internal column from its status and its bounds as held.
double nonbasic_value(const LpData *d, int j, int status) {
    if (status == BS_LOWER) return d->lb[j];
    if (status == BS_UPPER) return d->ub[j];
    return 0.0;
}

// Row of a range column: its single matrix entry.
int range_row(const LpData *d, int k) { return d->matind[d->matbeg[k]]; }

int extract_x(const Problem *lp, const double *cs, double *x, int b, int e) {
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    if (s->x) {
        for (int j = b; j < e; ++j) x[j - b] = s->x[j];
    } else {
        if (!s->cstat || !s->head || !s->xb) return QVRERR_NULL_POINTER;
        for (int j = b; j < e; ++j) x[j - b] = nonbasic_value(d, j, s->cstat[j]);
        for (int p = 0; p < d->rows; ++p) {
            int j = s->head[p];
            if (j >= b && j < e) x[j - b] = s->xb[p];
        }
        const IndexedList &sb = s->psb_list;
        for (int q = 0; q < sb.length; ++q) {
            int j = sb.items[q];
            if (j >= b && j < e) x[j - b] = sb.values[q];
        }
    }
    if (cs)
        for (int j = b; j < e; ++j) x[j - b] /= cs[j];
    return 0;
}

// Adds to the user slack of row i (inside b..e) the part the value v of its internal column
// k makes of it. A ranged row holds two such columns, its range column and the artificial
// logical the simplex gives it, and its a x - rhs is their sum; other rows hold one.
void add_internal(const LpData *d, double *slack, int b, int e, int k, double v) {
    int i;
    if (k < d->range_end) {
        i = range_row(d, k);
    } else {
        // A logical with coefficient sign in row i has sign * v = rhs - a x; 'R' rows report
        // a x - rhs. This is the value negated for a 'G' row's slack (sign -1), and covers an
        // artificial slack (sign +1) that an equality or ranged row holds instead.
        i = d->slack_row[k - d->range_end];
        v *= d->slack_sign[k - d->range_end];
        if (d->sense[i] == 'R') v = -v;
    }
    if (i >= b && i < e) slack[i - b] += v;
}

int extract_slack(const Problem *lp, const double *rs, double *slack, int b, int e) {
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    if (s->slack) {
        for (int i = b; i < e; ++i) slack[i - b] = d->sense[i] == 'G' ? -s->slack[i] : s->slack[i];
        if (d->range_end > d->cols && !s->x) return QVRERR_NULL_POINTER;
        for (int k = d->cols; k < d->range_end; ++k) {
            int i = range_row(d, k);
            if (i >= b && i < e) slack[i - b] = s->x[k];
        }
    } else {
        if (!s->cstat || !s->head || !s->xb) return QVRERR_NULL_POINTER;
        for (int i = b; i < e; ++i) slack[i - b] = 0.0;
        for (int k = d->cols; k < d->range_end; ++k) {
            int st = s->cstat[k];
            if (st == BS_LOWER || st == BS_UPPER)
                add_internal(d, slack, b, e, k, nonbasic_value(d, k, st));
        }
        // The artificial slacks the simplex appends behind the slacks (an equality row's
        // logical) carry their row's slack like any slack column.
        for (int p = 0; p < d->rows; ++p) {
            int k = s->head[p];
            if (k >= d->cols && k < d->artificial_end) add_internal(d, slack, b, e, k, s->xb[p]);
        }
        const IndexedList &sb = s->psb_list;
        for (int q = 0; q < sb.length; ++q) {
            int k = sb.items[q];
            if (k >= d->cols && k < d->artificial_end)
                add_internal(d, slack, b, e, k, sb.values[q]);
        }
    }
    if (rs)
        for (int i = b; i < e; ++i) slack[i - b] *= rs[i];
    return 0;
}

}  // namespace

int lp_get_solution_values(Problem *lp, int *stat, double *objval, double *x, double *pi,
                           double *slack, double *dj, int rowbegin, int rowend, int colbegin,
                           int colend) {
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    const double *rs = nullptr, *cs = nullptr;
    if (lp_is_scaled(lp, nullptr)) {
        rs = d->row_scale;
        cs = d->col_scale;
    }
    // Duals keep the optimiser's sign while a simplex basis is still in its own phase 1.
    double sense = lp_soln_in_phase1(lp) ? 1.0 : (double)d->objsen;

    if (stat) *stat = lp->status;
    if (objval) *objval = s->objval;
    if (x) {
        int status = extract_x(lp, cs, x, colbegin, colend);
        if (status) return status;
    }
    if (pi) {
        if (!s->pi) return QVRERR_NULL_POINTER;
        for (int i = rowbegin; i < rowend; ++i) {
            double v = sense * s->pi[i];
            pi[i - rowbegin] = rs ? v / rs[i] : v;
        }
    }
    if (slack) {
        int status = extract_slack(lp, rs, slack, rowbegin, rowend);
        if (status) return status;
    }
    if (dj) {
        if (!s->dj) return QVRERR_NULL_POINTER;
        for (int j = colbegin; j < colend; ++j) {
            double v = sense * s->dj[j];
            if (cs) v *= cs[j];
            if (s->cstat && s->cstat[j] == BS_UPPER) v = -v;
            dj[j - colbegin] = v;
        }
    }
    return 0;
}

void lp_set_primal_values(Problem *lp, const double *x, const double *slack) {
    const LpData *d = lp->data;
    SolutionState *s = lp->solution;
    const bool scaled = lp_is_scaled(lp, nullptr);
    const double *rs = scaled ? d->row_scale : nullptr, *cs = scaled ? d->col_scale : nullptr;
    for (int j = 0; j < d->cols; ++j) s->x[j] = cs ? x[j] * cs[j] : x[j];
    for (int i = 0; i < d->rows; ++i) {
        const double v = rs ? slack[i] / rs[i] : slack[i];
        s->slack[i] = d->sense[i] == 'G' ? -v : v;
    }
    for (int k = d->cols; k < d->range_end; ++k) {
        const int i = range_row(d, k);
        s->x[k] = rs ? slack[i] / rs[i] : slack[i];
    }
}
