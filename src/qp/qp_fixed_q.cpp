// The fixed-Q test: whether the quadratic objective touches only fixed columns, so that it is a
// constant.
#include <cmath>

#include "model/model.h"
#include "model/quadratic.h"
#include "qp/qp.h"

namespace {

constexpr double kFixedGap = 1e-10;   // bounds this close fix a column
constexpr double kZeroQ = 1e-13;      // a diagonal entry this small takes no part

bool is_fixed(const LpData *d, int j) { return d->ub[j] - d->lb[j] <= kFixedGap; }

}  // namespace

int qp_fixed_q_test(const Problem *lp, double *qconst) {
    if (qconst) *qconst = 0.0;
    if (!lp || !lp->qp || !lp->qp->qmatrix) return 1;
    const LpData *d = lp->data;
    const QMatrix *q = lp->qp->qmatrix;
    if (q->separable || !q->qbeg || !q->qind || !q->qcnt) {
        for (int j = 0; j < d->cols; ++j)
            if (!is_fixed(d, j) && std::fabs(q->qdiag[j]) > kZeroQ) return 0;
        return 1;
    }
    for (int t = 0; t < q->nqcols; ++t)
        if (!is_fixed(d, q->qcols[t])) return 0;
    if (qconst) {
        // The off-diagonal part of 1/2 l'Ql: every pair once, from the entries below the
        // diagonal. The diagonal part is left to whoever fixes the columns.
        double sum = 0.0;
        for (int t = 0; t < q->nqcols; ++t) {
            const int i = q->qcols[t];
            for (int e = q->qbeg[i], end = e + q->qcnt[i]; e < end; ++e) {
                const int k = q->qind[e];
                if (k > i) sum += q->qval[e] * d->lb[i] * d->lb[k];
            }
        }
        *qconst = sum;
    }
    return 1;
}
