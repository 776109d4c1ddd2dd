// Slacks from primal values and reduced costs from duals, on the data as held: while the
// problem is scaled every product is taken with the held (scaled) coefficients and the
// factors are applied on the way in and out, so the results are in user units.
#include "model/vectors.h"

#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/quadratic.h"

// Products below this magnitude are left out: they cannot change a sum of user-sized terms.
constexpr double kTinyValue = 1e-75;

void pre_slacks_from_x(const Problem *lp, const double *x, double *slack, int include_range) {
    const LpData *d = lp->data;
    const double *rs = nullptr, *cs = nullptr;
    if (lp_is_scaled(lp, nullptr)) {
        rs = d->row_scale;
        cs = d->col_scale;
    }
    for (int i = 0; i < d->rows; ++i) slack[i] = 0.0;
    int ncols = include_range ? d->range_end : d->cols;
    for (int j = 0; j < ncols; ++j) {
        double g = cs ? x[j] * cs[j] : x[j];
        if (std::fabs(g) < kTinyValue) continue;
        for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
            slack[d->matind[k]] += g * d->matval[k];
    }
    for (int i = 0; i < d->rows; ++i) {
        double s = d->rhs[i] - slack[i];
        slack[i] = rs ? s * rs[i] : s;
    }
    // Ranged rows report a x - rhs.
    if (d->range_end > d->cols && !include_range)
        for (int i = 0; i < d->rows; ++i)
            if (d->sense[i] == 'R') slack[i] = -slack[i];
}

void pre_dj_from_pi(const Problem *lp, const double *pi, double *dj) {
    const LpData *d = lp->data;
    const double *rs = nullptr, *cs = nullptr;
    if (lp_is_scaled(lp, nullptr)) {
        rs = d->row_scale;
        cs = d->col_scale;
    }
    for (int j = 0; j < d->cols; ++j) {
        double v = d->obj[j];
        for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k) {
            int i = d->matind[k];
            v -= (rs ? pi[i] * rs[i] : pi[i]) * d->matval[k];
        }
        dj[j] = cs ? v * cs[j] : v;
    }
}

void lp_qp_dj_from_pi(const Problem *lp, const double *pi, const double *x, double *dj) {
    pre_dj_from_pi(lp, pi, dj);
    if (!lp->qp) return;
    const QMatrix *q = lp->qp->qmatrix;
    const double *cs = lp_is_scaled(lp, nullptr) ? lp->data->col_scale : nullptr;
    // Q is held as q_kj / (c_k c_j) while the problem is scaled.
    for (int t = 0; t < q->nqcols; ++t) {
        int j = q->qcols[t];
        if (q->separable) {
            dj[j] += cs ? cs[j] * (cs[j] * q->qdiag[j]) * x[j] : q->qdiag[j] * x[j];
            continue;
        }
        double f = 0.0;
        for (int k = q->qbeg[j], e = q->qbeg[j] + q->qcnt[j]; k < e; ++k) {
            int r = q->qind[k];
            f += cs ? q->qval[k] * x[r] * cs[r] : q->qval[k] * x[r];
        }
        dj[j] += cs ? f * cs[j] : f;
    }
}

// The caller's vectors hold one entry per stored row or column: the pending additions are not
// part of them.
int lp_slack_from_x(const Problem *lp, const double *x, double *slack) {
    if (!x || !slack) return QVRERR_NULL_POINTER;
    pre_slacks_from_x(lp, x, slack, 0);
    return 0;
}

int lp_dj_from_pi(const Problem *lp, const double *pi, double *dj) {
    if (lp_is_qp(lp)) return QVRERR_NOT_FOR_QP;
    if (!pi || !dj) return QVRERR_NULL_POINTER;
    pre_dj_from_pi(lp, pi, dj);
    return 0;
}

int lp_qpdj_from_pi(const Problem *lp, const double *pi, const double *x, double *dj) {
    if (!lp_is_qp(lp)) return Err::NotQuadratic;
    if (!pi || !x || !dj) return QVRERR_NULL_POINTER;
    lp_qp_dj_from_pi(lp, pi, x, dj);
    return 0;
}
