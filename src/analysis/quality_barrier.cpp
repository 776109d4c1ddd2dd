// Measures that need more than one vector of a solution: the complementarity and the objective
// values of a barrier solution, and the residuals and slacks of the quadratic constraints. The
// solution queries give user units; the held bounds, costs and right-hand sides are brought to
// them entry by entry (a bound over its column factor, a cost times it, a right-hand side times
// its row factor), so the problem's data are never rescaled.
#include <algorithm>
#include <cmath>

#include "analysis/quality.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

namespace {

// Turns a solution into sums, maxima and positions by fetching its vectors into one block per
// call, walking columns, rows or constraints, and freeing the block before returning. The two
// barrier measures test for a barrier solution, and for duals where they need them, before
// allocating. They work with the signs of a minimisation, so a maximisation problem's costs and
// duals are negated on the way in and its objective values negated back on the way out. The
// quadratic constraint measures read a MIP's incumbent or else the stored solution. Outputs are
// written only after the fetches succeed, so a failing call leaves them untouched.
constexpr double kAbsent = 1e20;   // held bounds at or beyond this count as absent

// Expects v to be nonnegative, as it is added and compared without taking its magnitude. Callers
// pass absolute values or products whose signs they have already matched.
void note(double v, int k, double *sum, double *max, int *index) {
    *sum += v;
    // The strict test keeps the first of equal maxima and leaves the index at its initial -1 when
    // no value is above 0.
    if (v > *max) {
        *max = v;
        *index = k;
    }
}

// Its square is 1, so applying it a second time restores the user's sense.
double sense_multiplier(const Problem *lp) { return lp->data->objsen == -1 ? -1.0 : 1.0; }

// x'Qx over the held Q in user units: each entry times the factors of its two columns.
double quadratic_form(const Problem *lp, const double *x) {
    const QMatrix *q = lp->qp->qmatrix;
    const LpData *d = lp->data;
    const double *cs = lp_is_scaled(lp, nullptr) ? d->col_scale : nullptr;
    double sum = 0.0;
    for (int t = 0; t < q->nqcols; ++t) {
        const int j = q->qcols[t];
        // A separable Q is read from its diagonal alone: a held 3 with column factor 2 and x 5
        // adds 3 * 4 * 25 = 300.
        if (q->separable) {
            sum += q->qdiag[j] * (cs ? cs[j] * cs[j] : 1.0) * x[j] * x[j];
            continue;
        }
        double col = 0.0;
        for (int e = q->qbeg[j], end = q->qbeg[j] + q->qcnt[j]; e < end; ++e) {
            const int k = q->qind[e];
            col += (cs ? q->qval[e] * cs[j] * cs[k] : q->qval[e]) * x[k];
        }
        // Each held entry counts once; the objective's factor of one half is left to the caller.
        sum += x[j] * col;
    }
    return sum;
}

}  // namespace

int qual_complementarity(Environment *env, Problem *lp, double *sum, double *largest,
                         int *index) {
    if (!lp_has_barrier_solution(lp)) return Err::NoBarrierSoln;
    if (!lp_soln_has_duals(lp)) return Err::NoDualSoln;
    const LpData *d = lp->data;
    const int n = d->cols, m = d->rows;
    const double *cs = lp_is_scaled(lp, nullptr) ? d->col_scale : nullptr;
    // The extra element keeps the request above zero for a problem without rows and columns. The
    // order in the block differs from the argument order of lp_solution, which takes pi and the
    // slacks before the reduced costs.
    double *x = alloc_array<double>(2 * (size_t)n + 2 * (size_t)m + 1);   // x, d, pi, s
    if (!x) return QVRERR_NO_MEMORY;
    double *dj = x + n, *pi = dj + n, *s = pi + m;
    const int status = lp_solution(env, lp, nullptr, nullptr, x, pi, s, dj);
    if (!status) {
        const double k = sense_multiplier(lp);
        double col_sum = 0.0, col_max = 0.0, row_sum = 0.0, row_max = 0.0;
        int col_at = -1, row_at = -1;
        for (int j = 0; j < n; ++j) {
            const double c = cs ? cs[j] : 1.0, dk = k * dj[j];
            // Absence is tested on the held bound, before the column factor is divided out.
            const bool has_lo = d->lb[j] > -kAbsent, has_up = d->ub[j] < kAbsent;
            if (has_lo) {
                const double l = d->lb[j] / c;
                // A positive reduced cost pairs with the lower bound: x 2.5 over a bound of 2 with
                // dk 4 adds 2. A value at or below its bound adds nothing, which keeps the product
                // positive.
                if (dk > 0.0 && x[j] > l) note((x[j] - l) * dk, j, &col_sum, &col_max, &col_at);
            } else if (!has_up) {
                // A free column has no bound to be tight at, so its reduced cost of either sign is
                // weighed against the magnitude of x.
                note(std::fabs(dk) * std::fabs(x[j]), j, &col_sum, &col_max, &col_at);
            }
            if (has_up) {
                const double u = d->ub[j] / c;
                // Both factors are negative here, so the product is positive. As dk has one sign,
                // a column with two bounds is counted at most once.
                if (dk < 0.0 && x[j] < u) note(dk * (x[j] - u), j, &col_sum, &col_max, &col_at);
            }
        }
        for (int i = 0; i < m; ++i) {
            const double p = k * pi[i];
            // Only slacks and duals with the signs of a satisfied row and a minimisation count,
            // such as s 0.5 and p -4 on an 'L' row, which add 2. Equality and ranged rows add
            // nothing.
            if ((d->sense[i] == 'L' && s[i] > 0.0 && p < 0.0) ||
                (d->sense[i] == 'G' && s[i] < 0.0 && p > 0.0))
                note(-p * s[i], i, &row_sum, &row_max, &row_at);
        }
        if (sum) *sum = col_sum + row_sum;
        if (largest) *largest = col_max > row_max ? col_max : row_max;
        // Equal maxima go to the row, so this choice must match the one made for the value. Row 3
        // is reported as -4.
        if (index) *index = col_max > row_max ? col_at : row_at >= 0 ? -row_at - 1 : -1;
    }
    mem_free(&x);
    return status;
}

int qual_barrier_objective(Environment *env, Problem *lp, double *gap, double *primal,
                           double *dual) {
    if (!lp_has_barrier_solution(lp)) return Err::NoBarrierSoln;
    const bool want_dual = gap || dual;
    if (want_dual && !lp_soln_has_duals(lp)) return Err::NoDualSoln;
    if (!gap && !primal && !dual) return 0;
    const LpData *d = lp->data;
    const int n = d->cols, m = d->rows;
    const bool scaled = lp_is_scaled(lp, nullptr) != 0;
    const double *cs = scaled ? d->col_scale : nullptr, *rs = scaled ? d->row_scale : nullptr;
    double *x = alloc_array<double>(2 * (size_t)n + (size_t)m + 1);   // x, d, pi
    if (!x) return QVRERR_NO_MEMORY;
    double *dj = x + n, *pi = dj + n;
    // The duals are requested only when a dual value is wanted, so the primal objective can be had
    // from a solution without them.
    const int status = lp_solution(env, lp, nullptr, nullptr, x, want_dual ? pi : nullptr,
                                   nullptr, want_dual ? dj : nullptr);
    if (!status) {
        const double k = sense_multiplier(lp);
        double p = 0.0, q = 0.0;
        for (int j = 0; j < n; ++j) p += k * (cs ? d->obj[j] * cs[j] : d->obj[j]) * x[j];
        if (want_dual) {
            for (int j = 0; j < n; ++j) {
                const double c = cs ? cs[j] : 1.0, g = k * dj[j];
                // The reduced cost's sign selects the bound that enters the dual objective. A
                // positive g without a lower bound reaches the second test and fails it there,
                // adding nothing.
                if (d->lb[j] > -kAbsent && g > 0.0) q += g * d->lb[j] / c;
                else if (d->ub[j] < kAbsent && g < 0.0) q += g * d->ub[j] / c;
            }
            for (int i = 0; i < m; ++i) {
                const double e = k * pi[i];
                q += e * (rs ? d->rhs[i] * rs[i] : d->rhs[i]);
                // Range values are held in user units.
                const double g = d->sense[i] == 'R' && d->rngval ? d->rngval[i] : 0.0;
                // The range moves the right-hand side to the other end of the row when the dual's
                // sign points there: rhs 10, range 5 and e -2 give -20 - 10 = -30, which is -2 *
                // 15.
                if ((g > 0.0 && e < 0.0) || (g < 0.0 && e > 0.0)) q += e * g;
            }
        }
        // The quadratic half is added to the primal and taken from the dual, so the gap holds the
        // whole x'Qx. It depends on p and q still having minimisation signs.
        if (lp_has_qobj(lp)) {
            const double half = 0.5 * k * quadratic_form(lp, x);
            p += half;
            q -= half;
        }
        if (primal) *primal = k * p;
        if (dual) *dual = k * q;
        // The gap is primal minus dual in the user's sense: for a maximisation with p -10 and q
        // -12 the values are 10 and 12 and the gap is -2.
        if (gap) *gap = k * (p - q);
    }
    mem_free(&x);
    return status;
}

namespace {

// The slacks of the n quadratic constraints at the incumbent of a MIP or the stored solution.
int qc_slacks(Environment *env, Problem *lp, int n, double *slack) {
    // Both queries take an inclusive index range, so n must be at least 1; the callers check that
    // first.
    return lp_is_mip(lp) ? mip_get_qconstr_slack(env, lp, slack, 0, n - 1)
                         : qc_get_slack(env, lp, slack, 0, n - 1);
}

}  // namespace

int qual_qc_residual(Environment *env, Problem *lp, double *sum, double *largest, int *index) {
    // Without quadratic constraints the call succeeds and reports 0, 0 and -1.
    const int n = lp->qconstrs ? lp->qconstrs->count : 0;
    double total = 0.0, worst = 0.0;
    int at = -1, status = 0;
    if (n > 0) {
        const int cols = lp->data->cols;
        double *x = alloc_array<double>((size_t)cols + (size_t)n + 1);   // x, slacks
        if (!x) return QVRERR_NO_MEMORY;
        double *slack = x + cols;
        status = lp_is_mip(lp) ? qual_incumbent_x(lp, x)
                               : lp_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr,
                                             nullptr);
        if (!status) status = qc_slacks(env, lp, n, slack);
        for (int k = 0; !status && k < n; ++k) {
            const QConstraint *q = lp->qconstrs->constraints[k];
            // The constraint's coefficients are used without scale factors, directly on the user's
            // x. With rhs 10, slack 1, linear part 4 and quadratic part 5 the residual is 0.
            double r = q->rhs - slack[k];
            for (int e = 0; e < q->lin_count; ++e) r -= q->lin_val[e] * x[q->lin_ind[e]];
            for (int t = 0; t < q->quad_count; ++t)
                r -= q->quad_val[t] * x[q->quad_row[t]] * x[q->quad_col[t]];
            note(std::fabs(r), k, &total, &worst, &at);
        }
        mem_free(&x);
    }
    if (status) return status;
    if (sum) *sum = total;
    if (largest) *largest = worst;
    if (index) *index = at;
    return 0;
}

int qual_qc_slack(Environment *env, Problem *lp, double *sumabs, double *largestabs,
                  int *indexabs, double *sumviol, double *largestviol, int *indexviol) {
    const int n = lp->qconstrs ? lp->qconstrs->count : 0;
    double abs_sum = 0.0, abs_max = 0.0, viol_sum = 0.0, viol_max = 0.0;
    int abs_at = -1, viol_at = -1, status = 0;
    if (n > 0) {
        double *slack = alloc_array<double>(n);
        if (!slack) return QVRERR_NO_MEMORY;
        status = qc_slacks(env, lp, n, slack);
        for (int k = 0; !status && k < n; ++k) {
            note(std::fabs(slack[k]), k, &abs_sum, &abs_max, &abs_at);
            // The slack is rhs minus activity, so a 'G' constraint is violated by a positive slack
            // and any other by a negative one: -0.25 on an 'L' is a violation of 0.25, while 0.25
            // counts only in the absolute figures.
            const double v = lp->qconstrs->constraints[k]->sense == 'G' ? slack[k] : -slack[k];
            if (v > 0.0) note(v, k, &viol_sum, &viol_max, &viol_at);
        }
        mem_free(&slack);
    }
    if (status) return status;
    if (sumabs) *sumabs = abs_sum;
    if (largestabs) *largestabs = abs_max;
    if (indexabs) *indexabs = abs_at;
    if (sumviol) *sumviol = viol_sum;
    if (largestviol) *largestviol = viol_max;
    if (indexviol) *indexviol = viol_at;
    return 0;
}
