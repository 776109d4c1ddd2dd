// The loader of the normal-equations matrix A*Theta*A' for the numeric factorisation, the
// cost of forming it per row for the task split, and the solve with its factor. The matrix rows are factor positions; the
// dense columns follow as rows m..m+d-1 with -1/theta on their diagonal, so that eliminating
// them restores A*Theta*A' with the dense columns inside.
#include "barrier/bar_normal.h"

#include <algorithm>

#include "barrier/barrier.h"
#include "linalg/chol_numeric.h"

void bar_normal_column(const void *loader, int i, double *v) {
    const BarNormalLoader *ld = static_cast<const BarNormalLoader *>(loader);
    const BarMatrix *a = ld->a;
    const int m = a->m;
    if (i >= m) {
        v[i] += -1.0 / ld->theta[ld->d->cols[i - m]];
        return;
    }
    if (ld->dependent && ld->dependent[i]) return;
    const double *theta = ld->theta;
    double diag = theta[a->ncols + i];   // the row's slack weight
    for (int e = a->rowbeg[i]; e < a->rowbeg[i + 1]; ++e) {
        const int k = a->rowcol[e];
        if (a->dense && a->dense[k]) continue;
        const int p = a->rowpos[e];
        const double aik = a->val[p];
        const double w = ld->unit_col && ld->unit_col[k] ? theta[k] : theta[k] * aik;
        diag += w * aik;
        for (int q = p + 1; q < a->colend[k]; ++q) v[a->rowind[q]] += w * a->val[q];
    }
    v[i] += diag;
    if (const BarDenseRows *d = ld->d)
        for (int e = d->rowbeg[i]; e < d->rowbeg[i + 1]; ++e) v[m + d->which[e]] += d->val[e];
}

void bar_formation_work(const BarMatrix *a, double *work) {
    for (int k = 0; k < a->ncols; ++k) {
        if (a->dense && a->dense[k]) continue;
        const int len = a->colend[k] - a->colbeg[k];
        const int *rows = a->rowind + a->colbeg[k];
        for (int j = 0; j < len; ++j) work[rows[j]] += 2.0 * (len - j);
    }
}

int bar_chol_solve(BarrierData *bd, double *x, const double *b) {
    CholFactor *f = bd->factor;
    if (!f || f->n <= 0) return 0;
    std::copy_n(b, f->n, x);
    return chol_solve(f, x);
}
