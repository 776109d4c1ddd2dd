// The quadratic part of the objective at a point, for the postsolve of every QP.
#include "model/quadratic_value.h"

#include "model/model.h"
#include "model/quadratic.h"

double qp_quad_objective(const Problem *lp, const double *x) {
    const QMatrix *q = lp->qp ? lp->qp->qmatrix : nullptr;
    if (!q) return 0.0;
    double sum = 0.0;
    for (int t = 0; t < q->nqcols; ++t) {
        const int j = q->qcols[t];
        if (q->separable) {
            sum += q->qdiag[j] * x[j] * x[j];
            continue;
        }
        double column = 0.0;
        for (int e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e)
            column += q->qval[e] * x[q->qind[e]];
        sum += column * x[j];
    }
    return 0.5 * sum;
}
