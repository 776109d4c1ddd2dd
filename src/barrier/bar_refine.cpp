// Iterative refinement of a barrier direction: the direction should satisfy A dx = r_p; when
// the factor may have lost accuracy (a large pivot ratio, the bordered solve of dense columns,
// regularised free columns) the row part dy is corrected by further solves with the same
// factor for as long as the residual keeps falling.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/bar_run.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/chol_factor.h"

namespace {

constexpr int kMaxRefineSolves = 10;

double one_norm(int len, const double *v) {
    double s = 0.0;
    for (int k = 0; k < len; ++k) s += std::fabs(v[k]);
    return s;
}

// v (factor rows) = A g with its slack terms minus r_p over the rows; marked rows and the
// dense-column rows cleared. Returns ||v||_1.
double primal_residual(const BarrierData *bd, const double *g, double *v) {
    const BarrierProblem *bp = bd->problem;
    const BarrierWork *w = bd->work;
    const int m = bp->m;
    bar_mult_ax(bp, g, v);
    for (int i = 0; i < m; ++i) v[i] -= w->rp[i];
    bar_zero_marked(w, m, v);
    for (int i = m; i < bd->factor->n; ++i) v[i] = 0.0;
    return one_norm(m, v);
}

}  // namespace

int bar_refine_direction(Environment *env, BarrierData *bd, double a, double t, double target,
                         double *best, int *solves) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    *best = 0.0;
    *solves = 0;
    if (!((t > 1e10 && t > 2e15 * a) || bp->has_dense || bp->nfree > 0)) return 0;
    const int m = bp->m, npos = bp->nall + m;
    const DenseColumns *dc = bp->has_dense ? bd->dense : nullptr;
    const int nd = dc ? dc->count : 0;
    const double T = std::fmax(std::fmax(1e-8, 1e-9 * (1.0 + it->xnorm)), 0.2 * a);
    // The candidate correction lives in the pass backups, which are free once the passes of
    // the iteration are over: column part in dx_best, row part in dy_best.
    double *v = w->av, *sol = w->scratch2, *cand_x = w->dx_best, *cand_y = w->dy_best;
    if (w->variant) bar_tau_adjust(bd, -w->dtau);
    int result = 0;
    bool accepted = false;
    double first = 0.0, prev = 0.0;
    *best = HUGE_VAL;
    for (int i = 0;; ++i) {
        const double *g = i == 0 ? w->dx : cand_x;
        const double R = primal_residual(bd, g, v);
        const double ratio = R / (1.0 + one_norm(npos, g));
        *best = std::fmin(*best, R);
        if (i == 0) {
            first = R;
            if (R < T) break;
            if (ratio > 1000.0) {
                result = 3;
                break;
            }
        } else if (R < prev) {
            std::memcpy(w->dy, cand_y, sizeof(double) * (size_t)m);
            std::memcpy(w->dx, cand_x, sizeof(double) * (size_t)npos);
            accepted = true;
            if (R < T) break;
            if (ratio > 1000.0) {
                result = 3;
                break;
            }
        } else {
            result = R < T ? 0 : 2;
            break;
        }
        // dy - K^{-1} v: the correction of the bordered system, the dense columns' values in
        // its trailing rows.
        const int status = bar_chol_solve(bd, sol, v);
        if (status) return status;
        for (int k = 0; k < m; ++k) cand_y[k] = w->dy[k] - sol[k];
        bar_theta_product(bp, w, cand_x, cand_y);
        for (int k = 0; k < nd; ++k) cand_x[dc->cols[k]] = w->dx[dc->cols[k]] - sol[m + k];
        prev = R;
        if (++*solves == kMaxRefineSolves) break;
    }
    const int with_target = w->pass > 0;
    if (accepted) {
        bar_complementarity_rhs(bp, it, w, target, with_target);
        if (w->variant) bar_tau_kappa_step(bd, target, with_target);
    }
    if (w->variant) bar_tau_adjust(bd, w->dtau);
    bar_upper_direction(bp, w);
    if (run_bar(env)->bardisplay == 2)
        msg_print(env->chan_results, "Refinement - orig %.2e, refined %.2e, target %.2e, %d iter\n",
                  first, *best, T, *solves);
    return result;
}
