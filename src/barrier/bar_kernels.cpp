// Products with the barrier's constraint matrix, the row-wise copy and the residuals.
#include <cmath>

#include "barrier/bar_kernels.h"
#include "env/error_codes.h"
#include "env/memory.h"

namespace {

double slack_sign(char sense) { return sense == 'L' ? 1.0 : sense == 'G' ? -1.0 : 0.0; }

// Sum of v[ind[k]] * a[k] over len entries, unrolled by four.
double gather_dot(int len, const int *ind, const double *a, const double *v) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= len; k += 4) {
        s0 += a[k] * v[ind[k]];
        s1 += a[k + 1] * v[ind[k + 1]];
        s2 += a[k + 2] * v[ind[k + 2]];
        s3 += a[k + 3] * v[ind[k + 3]];
    }
    for (; k < len; ++k) s0 += a[k] * v[ind[k]];
    return (s0 + s1) + (s2 + s3);
}

// Sum of v[ind[k]] over len entries (unit coefficients), unrolled by four.
double gather_sum(int len, const int *ind, const double *v) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= len; k += 4) {
        s0 += v[ind[k]];
        s1 += v[ind[k + 1]];
        s2 += v[ind[k + 2]];
        s3 += v[ind[k + 3]];
    }
    for (; k < len; ++k) s0 += v[ind[k]];
    return (s0 + s1) + (s2 + s3);
}

// out[ind[k]] += t * a[k] over len entries (t alone when a is NULL: unit coefficients),
// unrolled by four.
void scatter_add(int len, const int *ind, const double *a, double t, double *out) {
    int k = 0;
    if (!a) {
        for (; k + 4 <= len; k += 4) {
            out[ind[k]] += t;
            out[ind[k + 1]] += t;
            out[ind[k + 2]] += t;
            out[ind[k + 3]] += t;
        }
        for (; k < len; ++k) out[ind[k]] += t;
        return;
    }
    for (; k + 4 <= len; k += 4) {
        out[ind[k]] += t * a[k];
        out[ind[k + 1]] += t * a[k + 1];
        out[ind[k + 2]] += t * a[k + 2];
        out[ind[k + 3]] += t * a[k + 3];
    }
    for (; k < len; ++k) out[ind[k]] += t * a[k];
}

void add_slacks(const BarrierProblem *bp, const double *x, double *out) {
    const double *xs = x + bp->nall;
    for (int i = 0; i < bp->m; ++i) out[i] += slack_sign(bp->sense[i]) * xs[i];
}

}  // namespace

int bar_rowwise_alloc(BarrierProblem *bp) {
    BarrierRowCopy &rc = bp->rowcopy;
    const size_t nz = bp->nnz > 0 ? (size_t)bp->nnz : 1;
    rc.rowbeg = alloc_zeroed<int>((size_t)bp->m + 1);
    rc.colind = alloc_zeroed<int>(nz);
    rc.colpos = alloc_zeroed<int>(nz);
    rc.val = alloc_zeroed<double>(nz);
    rc.unit_row = alloc_zeroed<int>((size_t)bp->m + 1);
    return rc.rowbeg && rc.colind && rc.colpos && rc.val && rc.unit_row ? 0 : QVRERR_NO_MEMORY;
}

void bar_rowwise_build(BarrierProblem *bp) {
    BarrierRowCopy &rc = bp->rowcopy;
    const int m = bp->m;
    for (int i = 0; i <= m; ++i) rc.rowbeg[i] = 0;
    for (int j = 0; j < bp->nall; ++j)
        for (int q = bp->matbeg[j]; q < bp->matend[j]; ++q) ++rc.rowbeg[bp->matind[q] + 1];
    for (int i = 0; i < m; ++i) rc.rowbeg[i + 1] += rc.rowbeg[i];
    // rowbeg[i] serves as the fill cursor of row i and is shifted back afterwards.
    for (int j = 0; j < bp->nall; ++j)
        for (int q = bp->matbeg[j]; q < bp->matend[j]; ++q) {
            const int e = rc.rowbeg[bp->matind[q]]++;
            rc.colind[e] = j;
            rc.colpos[e] = q;
        }
    for (int i = m; i > 0; --i) rc.rowbeg[i] = rc.rowbeg[i - 1];
    rc.rowbeg[0] = 0;
    if (!rc.val) return;   // values dropped: the pattern alone
    for (int e = 0; e < rc.rowbeg[m]; ++e) rc.val[e] = bp->matval[rc.colpos[e]];
    for (int i = 0; i < m; ++i) {
        int unit = 1;
        for (int e = rc.rowbeg[i]; e < rc.rowbeg[i + 1] && unit; ++e) unit = rc.val[e] == 1.0;
        rc.unit_row[i] = unit;
    }
}

void bar_rowwise_drop_values(BarrierProblem *bp) {
    mem_free(&bp->rowcopy.val);
    mem_free(&bp->rowcopy.unit_row);
}

void bar_mult_ax_rowwise(const BarrierProblem *bp, const double *x, double *out) {
    const BarrierRowCopy &rc = bp->rowcopy;
    for (int i = 0; i < bp->m; ++i) {
        const int b = rc.rowbeg[i], len = rc.rowbeg[i + 1] - b;
        out[i] = rc.unit_row[i] ? gather_sum(len, rc.colind + b, x)
                                : gather_dot(len, rc.colind + b, rc.val + b, x);
    }
    add_slacks(bp, x, out);
}

void bar_mult_ax_colwise(const BarrierProblem *bp, const double *x, double *out) {
    for (int i = 0; i < bp->m; ++i) out[i] = 0.0;
    for (int j = 0; j < bp->nall; ++j) {
        const double xj = x[j];
        if (xj == 0.0) continue;
        const int b = bp->matbeg[j], len = bp->matend[j] - b;
        if (bp->unit_col[j])
            scatter_add(len, bp->matind + b, nullptr, xj, out);
        else
            scatter_add(len, bp->matind + b, bp->matval + b, xj, out);
    }
    add_slacks(bp, x, out);
}

void bar_mult_ax_sparse(const BarrierProblem *bp, const double *x, double *out) {
    for (int i = 0; i < bp->m; ++i) out[i] = 0.0;
    for (int j = 0; j < bp->nall; ++j) {
        const double xj = x[j];
        if (xj == 0.0 || (bp->has_dense && bp->dense_mark[j])) continue;
        const int b = bp->matbeg[j];
        scatter_add(bp->matend[j] - b, bp->matind + b, bp->matval + b, xj, out);
    }
    add_slacks(bp, x, out);
}

void bar_mult_ax(const BarrierProblem *bp, const double *x, double *out) {
    if (bp->rowcopy.val)
        bar_mult_ax_rowwise(bp, x, out);
    else
        bar_mult_ax_colwise(bp, x, out);
}

void bar_mult_aty(const BarrierProblem *bp, const double *y, double *out) {
    for (int j = 0; j < bp->nall; ++j) {
        const int b = bp->matbeg[j], len = bp->matend[j] - b;
        out[j] = bp->unit_col[j] ? gather_sum(len, bp->matind + b, y)
                                 : gather_dot(len, bp->matind + b, bp->matval + b, y);
    }
    double *os = out + bp->nall;
    for (int i = 0; i < bp->m; ++i) os[i] = slack_sign(bp->sense[i]) * y[i];
}

void bar_mult_both_rowwise(const BarrierProblem *bp, const double *x, const double *y,
                           double *ax, double *aty) {
    const BarrierRowCopy &rc = bp->rowcopy;
    for (int j = 0; j < bp->nall; ++j) aty[j] = 0.0;
    for (int i = 0; i < bp->m; ++i) {
        const double yi = y[i];
        const int b = rc.rowbeg[i], len = rc.rowbeg[i + 1] - b;
        const int *col = rc.colind + b;
        const double *val = rc.val + b;
        const double s = gather_dot(len, col, val, x);
        scatter_add(len, col, val, yi, aty);
        ax[i] = s + slack_sign(bp->sense[i]) * x[bp->nall + i];
        aty[bp->nall + i] = slack_sign(bp->sense[i]) * yi;
    }
}

void bar_mult_both(const BarrierProblem *bp, const double *x, const double *y, double *ax,
                   double *aty) {
    if (bp->rowcopy.val) {
        bar_mult_both_rowwise(bp, x, y, ax, aty);
        return;
    }
    bar_mult_ax_colwise(bp, x, ax);
    bar_mult_aty(bp, y, aty);
}

void bar_zero_marked(const BarrierWork *w, int m, double *v) {
    if (w->pos_mark_count <= 0) return;
    for (int i = 0; i < m; ++i)
        if (w->pos_mark[i]) v[i] = 0.0;
}

int bar_pair_count(const BarrierProblem *bp) {
    int count = bp->nall;
    for (int j = 0; j < bp->nall; ++j) {
        if ((bp->bound_classes & 1) && bar_upper_finite(bp->ub[j])) ++count;
        if ((bp->bound_classes & 2) && !bar_lower_finite(bp->lb[j])) --count;
    }
    for (int i = 0; i < bp->m; ++i) count += bar_slack_row(bp->sense[i]);
    return count;
}

void bar_residuals(BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int m = bp->m, n = bp->nall, npos = n + m;
    const double tau = it->tau, sig = bp->objsen;
    const bool upper = bp->bound_classes & 1, shifted = bp->bound_classes & 2;
    bar_mult_both(bp, it->x, it->y, w->av, w->scratch1);
    double rp1 = 0.0, rpinf = 0.0;
    for (int i = 0; i < m; ++i) {
        w->rp[i] = tau * bp->rhs[i] - w->av[i];
        rp1 += std::fabs(w->rp[i]);
        rpinf = std::fmax(rpinf, std::fabs(w->rp[i]));
    }
    double ru1 = 0.0;
    if (upper)
        for (int j = 0; j < n; ++j) {
            w->ru[j] = bar_upper_finite(bp->ub[j]) ? tau * bp->ub[j] - it->x[j] - it->s[j] : 0.0;
            ru1 += std::fabs(w->ru[j]);
        }
    double rd1 = 0.0, rdinf = 0.0;
    for (int j = 0; j < npos; ++j) {
        double r;
        if (j < n) {
            r = tau * sig * bp->obj[j] - w->scratch1[j];
            if (!shifted || bar_lower_finite(bp->lb[j])) r -= it->z[j];
            if (upper && bar_upper_finite(bp->ub[j])) r += it->w[j];
            if (bp->qdiag) r += sig * bp->qdiag[j] * it->x[j];
        } else {
            r = -(w->scratch1[j] + it->z[j]);
        }
        w->rd[j] = r;
        rd1 += std::fabs(r);
        rdinf = std::fmax(rdinf, std::fabs(r));
    }
    it->rp_norm = rp1 / tau;
    it->ru_norm = ru1 / tau;
    it->rd_norm = rd1 / tau;
    w->min_rp1 = std::fmin(w->min_rp1, rp1 / tau);
    w->min_rpinf = std::fmin(w->min_rpinf, rpinf / tau);
    w->min_rd1 = std::fmin(w->min_rd1, rd1 / tau);
    w->min_rdinf = std::fmin(w->min_rdinf, rdinf / tau);
}

void bar_point_norms(const BarrierProblem *bp, BarrierIterate *it) {
    const int n = bp->nall, npos = n + bp->m;
    const double xc = bar_abs_sum(n, it->x);
    it->xnorm_cols = xc;
    it->xnorm = xc + bar_abs_sum(npos - n, it->x + n);
    it->ynorm = bar_abs_sum(npos, it->y);
    it->znorm = bar_abs_sum(npos, it->z);
}
