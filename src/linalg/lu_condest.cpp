// Condition estimate of the factored basis.
#include "analysis/kappa.h"

#include <algorithm>
#include <cmath>

#include "env/memory.h"
#include "linalg/lu_solve.h"
#include "model/model.h"

int qual_kappa_estimate(Environment *env, Problem *lp, double *kappa) {
    *kappa = -1.0;
    int status = lp_make_current(env, lp);
    if (status) return status;
    if (lp_is_qp(lp) || !lp_has_factor(lp) || !lp->solution || !lp->solution->head) return 1258;
    const LpData *d = lp->data;
    const int m = d->rows;
    double *w = alloc_zeroed<double>(std::max(m, 1));
    double *y = alloc_zeroed<double>(std::max(m, 1));
    if (!w || !y) {
        mem_free(&w);
        mem_free(&y);
        return 1001;
    }
    for (int i = 0; i < m; ++i) {
        const int j = lp->solution->head[i];
        if (j >= d->range_end) {
            w[d->slack_row[j - d->range_end]] += 1.0;
        } else {
            for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
                w[d->matind[k]] += std::fabs(d->matval[k]);
        }
    }
    double norm_b = 0.0;
    for (int i = 0; i < m; ++i) norm_b = std::max(norm_b, w[i]);
    if (lu_btran_condest(lp->factor, y, w) != 0) {
        *kappa = 1e75;
    } else {
        double ynorm = 1e-13;
        for (int i = 0; i < m; ++i) ynorm = std::max(ynorm, std::fabs(y[i]));
        lu_ftran_dense(lp->factor, y, y);
        double znorm = 0.0;
        for (int i = 0; i < m; ++i) znorm = std::max(znorm, std::fabs(y[i]));
        *kappa = znorm / ynorm * norm_b;
    }
    mem_free(&w);
    mem_free(&y);
    return 0;
}
