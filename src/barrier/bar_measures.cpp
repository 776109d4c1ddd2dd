// The measures of the current barrier point and its line of the progress log.
#include <cmath>

#include "barrier/bar_kernels.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"

namespace {

// Sum of q_j x_j^2 over the columns of the separable quadratic diagonal (0 without one).
double quadratic_term(const BarrierProblem *bp, const double *x) {
    double t = 0.0;
    if (bp->qdiag)
        for (int j = 0; j < bp->nall; ++j) t += bp->qdiag[j] * x[j] * x[j];
    return t;
}

}  // namespace

double bar_primal_objective(const BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const double tau = it->tau;
    double cx = 0.0;
    for (int j = 0; j < bp->nall; ++j) cx += bp->obj[j] * it->x[j];
    // x carries the factor tau, so the linear part is divided by tau once and the quadratic part
    // twice: x = 4, tau = 2, cost 3, q = 1 give 12/2 + 0.5*16/4 = 8.
    return cx / tau + 0.5 * quadratic_term(bp, it->x) / (tau * tau);
}

// Reads the residual and point norms without computing them, so they must already belong to the
// current point.
void bar_iterate_measures(Environment *, BarrierData *bd, int iter) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int n = bp->nall, F = bp->bound_classes;
    const double sig = bp->objsen, tau = it->tau;
    double by = 0.0;
    for (int i = 0; i < bp->m; ++i) by += bp->rhs[i] * it->y[i];
    for (int j = 0; j < n; ++j) {
        // Infinite bounds have no dual term; their huge placeholder values would swamp the sum.
        if ((F & 1) && bar_upper_finite(bp->ub[j])) by -= bp->ub[j] * it->w[j];
        if ((F & 2) && bar_lower_finite(bp->lb[j])) by += bp->lb[j] * it->z[j];
    }
    const double p = bar_primal_objective(bd);
    const double d = by / tau - sig * 0.5 * quadratic_term(bp, it->x) / (tau * tau);
    it->compl_total = bp->cone_mode == 2 ? bar_complementarity(bp, it)
                                         : bar_complementarity_at(bd, 0.0, 0.0);
    it->pobj = p;
    it->dobj = sig * d;
    // d is in the minimisation sense, p in the problem's own. With sig = -1, p = -10 and d = 9,
    // dobj is -9 and the gap 1.
    it->gap_res = sig * (p - sig * d);
    it->iter = iter;
    const double pabs = it->rp_norm + it->ru_norm;
    it->rel_pinf = pabs / (1.0 + it->xnorm);
    it->rel_dinf = it->rd_norm / (1.0 + it->ynorm + it->znorm);
    // Infeasible only when both tests fail: a residual of 5e-7 passes on the absolute one, however
    // small the point's norm.
    if (it->rel_pinf >= 1e-8 && pabs >= 1e-6) {
        it->pstate = 1;
    } else {
        it->pstate = 2;
        // Not cleared here when a later point loses feasibility.
        w->pfeas_mark = 1;
    }
    if (it->rel_dinf >= 1e-8 && it->rd_norm >= 1e-6) {
        it->dstate = 1;
    } else {
        it->dstate = 2;
        w->dfeas_mark = 1;
    }
}

void bar_log_line(Environment *env, BarrierData *bd, int iter) {
    if (run_bar(env)->bardisplay == 0) return;
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const BarrierWork *w = bd->work;
    Channel *out = env->chan_results;
    // A continued run that resumes at a later iteration prints no heading.
    if (iter == 0)
        msg_print(out, " %3s %15s %15s %9s %9s %9s %9s\n", "Itn", "Primal Obj", "Dual Obj",
                  "Prim Inf", "Upper Inf", "Dual Inf", w->variant ? "Inf Ratio" : " ");
    // The stored objectives lack the constant, so it is added here.
    msg_print(out, " %3d %15.7e %15.7e %9.2e %9.2e %9.2e", iter, bp->obj_constant + it->pobj,
              it->dobj + bp->obj_constant, it->rp_norm, it->ru_norm, it->rd_norm);
    if (w->variant) msg_print(out, " %9.2e", it->tau / it->kappa / w->ratio_norm);
    msg_print(out, "\n");
}
