// The end of a barrier run on the point: rescaling the homogeneous point, handing the
// solution out, the crossover indicators and the absorption of residuals; and the
// bookkeeping of the accepted corrector pass.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "barrier/bar_kernels.h"
#include "linalg/chol_factor.h"

namespace {

void copy(double *to, const double *from, int len) {
    if (to && from) std::memcpy(to, from, sizeof(double) * (size_t)len);
}

}  // namespace

void bar_rescale_iterate(BarrierData *bd, int divide) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    if (!bd->work->variant) return;
    const int m = bp->m, n = bp->nall;
    const double fp = divide ? 1.0 / it->tau : it->tau;
    const double fd = divide ? 1.0 / it->dual_divisor : it->dual_divisor;
    bar_scale(n + m, fp, it->x);
    bar_scale(m, fd, it->y);
    bar_scale(n, fd, it->z);
    if (it->w) bar_scale(n, fd, it->w);
}

void bar_recover_solution(const BarrierData *bd, double *x, double *dj, double *pi,
                          double *slack) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const int m = bp->m, n = bp->nall;
    copy(x, it->x, n);
    if (dj)
        for (int j = 0; j < n; ++j) dj[j] = it->z[j] - (it->w ? it->w[j] : 0.0);
    copy(pi, it->y, m);
    copy(slack, it->x + n, m);
}

void bar_crossover_indicators(const BarrierData *bd, double *col_lower, double *col_upper,
                              double *row) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const BarrierWork *w = bd->work;
    const int m = bp->m, n = bp->nall;
    const double ap = w->last_pstep, ad = w->last_dstep;
    for (int j = 0; j < n; ++j) {
        if (bar_lower_finite(bp->lb[j])) {
            const double d = it->x[j] - bp->lb[j];
            col_lower[j] = (std::fabs(d / (d - ap * w->dx[j])) +
                            std::fabs(1.0 - it->z[j] / (it->z[j] - ad * w->dz[j]))) /
                           2.0;
        } else {
            col_lower[j] = -1.0;
        }
        col_upper[j] = it->w && bar_upper_finite(bp->ub[j])
                           ? std::fabs(it->w[j] / (it->w[j] - ad * w->dw[j]))
                           : -1.0;
    }
    for (int i = 0; i < m; ++i) {
        if (!bar_slack_row(bp->sense[i])) {
            row[i] = -1.0;
            continue;
        }
        const double s = it->x[n + i];
        row[i] = (std::fabs(s / (s - ap * w->dx[n + i])) +
                  std::fabs(1.0 - it->y[i] / (it->y[i] - ad * w->dy[i]))) /
                 2.0;
    }
}

void bar_absorb_residuals(BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int m = bp->m, n = bp->nall;
    for (int i = 0; i < m; ++i) {
        double &s = it->x[n + i];
        double &r = w->rp[i];
        if (!bar_slack_row(bp->sense[i])) {
            s = 0.0;
            continue;
        }
        const double t = bp->sense[i] == 'L' ? s + r : s - r;
        if (t > 0.0) {
            s = t;
            r = 0.0;
        } else {
            s = 0.0;
            r = bp->sense[i] == 'L' ? t : -t;
        }
    }
    const bool upper = it->s != nullptr;
    if (upper)
        for (int j = 0; j < n; ++j) {
            if (!bar_upper_finite(bp->ub[j])) continue;
            const double room = it->tau * bp->ub[j] - it->x[j];
            it->s[j] = room < 0.0 ? 0.0 : room;
            w->ru[j] = room < 0.0 ? room : 0.0;
        }
    for (int j = 0; j < n; ++j) {
        const bool has_u = upper && bar_upper_finite(bp->ub[j]);
        const double h = it->z[j] + w->rd[j] - (has_u ? it->w[j] : 0.0);
        if (h > 0.0) {
            if (bar_lower_finite(bp->lb[j])) {
                it->z[j] = h;
                w->rd[j] = 0.0;
                if (has_u) it->w[j] = 0.0;
            } else {
                w->rd[j] = h;
                it->z[j] = 0.0;
            }
        } else if (!has_u) {
            w->rd[j] = h;
            it->z[j] = 0.0;
        } else {
            it->z[j] = 0.0;
            w->rd[j] = 0.0;
            it->w[j] = -h;
        }
    }
    for (int i = 0; i < m; ++i) {
        const char sense = bp->sense[i];
        if (sense == 'L') it->z[n + i] = -it->y[i];
        if (sense == 'G') it->z[n + i] = it->y[i];
        w->rd[n + i] = 0.0;
    }
}

void bar_accept_pass(BarrierWork *w, const BarrierProblem *bp, int pass, int touched,
                     double ap, double ad, double merit, int backup) {
    w->pass = pass;
    w->pass_touched = touched;
    w->pass_pstep = ap;
    w->pass_dstep = ad;
    w->pass_merit = merit;
    if (!backup) return;
    const int npos = bp->nall + bp->m;
    copy(w->dx_best, w->dx, npos);
    copy(w->dy_best, w->dy, npos);
    copy(w->dz_best, w->dz, npos);
    copy(w->ds_best, w->ds, bp->nall);
    copy(w->dw_best, w->dw, bp->nall);
    w->dtau_best = w->dtau;
    w->dkappa_best = w->dkappa;
}

void bar_restore_pass(BarrierWork *w, const BarrierProblem *bp) {
    const int npos = bp->nall + bp->m;
    copy(w->dx, w->dx_best, npos);
    copy(w->dy, w->dy_best, npos);
    copy(w->dz, w->dz_best, npos);
    copy(w->ds, w->ds_best, bp->nall);
    copy(w->dw, w->dw_best, bp->nall);
    w->dtau = w->dtau_best;
    w->dkappa = w->dkappa_best;
}

void bar_permute_directions(const CholFactor *f, int m, int forward, double *a, double *b,
                            double *c, double *scratch) {
    for (double *v : {a, b, c}) {
        if (!v) continue;
        // forward: position k takes source row perm[k]; backward the inverse.
        for (int k = 0; k < m; ++k) scratch[k] = v[k];
        for (int k = 0; k < m; ++k) {
            if (forward)
                v[k] = scratch[f->perm[k]];
            else
                v[f->perm[k]] = scratch[k];
        }
    }
}
