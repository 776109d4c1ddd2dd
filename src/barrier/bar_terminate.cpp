// The barrier's stopping rules: limits, optimality, infeasibility, stalled progress,
// objective limits, numerical blow-up, and the user's callback and stop request.
#include <cmath>

#include "barrier/bar_kernels.h"
#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"

namespace {

// Growth of the primal point over its starting size that a dual-infeasible verdict needs.
constexpr double kRayGrowth = 1e3;

// A measure past its limit, or not a number: a point that overflowed into NaN passes no test,
// and would otherwise iterate on until the iteration limit.
bool beyond(double v, double limit) { return !(v <= limit); }

// Value now over the value 20 iterations earlier (1.0 when that was exactly 0.0).
double history_ratio(double now, double before) { return before == 0.0 ? 1.0 : now / before; }

// Status of the homogeneous form's infeasibility certificate from the signed objectives. The
// primal is infeasible only when the dual part is a certificate, a dual ray whose objective is
// positive; a ray point whose two objectives show neither ray (the primal one not below 0, the
// dual one not above) proves nothing, and the run ends non-optimal rather than infeasible.
int homogeneous_infeasible(double pp, double dd) {
    const double a = std::fabs(pp), b = std::fabs(dd);
    if (a >= 1e-10 && b >= 1e-10 && (b >= 1 || a / b <= 1e4) && (a >= 1 || a / b >= 1e-4) &&
        pp < 0 && dd <= 0)
        return BAR_DUAL_INFEASIBLE;
    if (a >= 1e-10 && b >= 1e-10 && b < 1 && a / b > 1e4 && pp < 0) return BAR_DUAL_INFEASIBLE;
    if (a >= 1e-10 && b < 1e-10 && pp < 0) return BAR_DUAL_INFEASIBLE;
    return dd > 0 ? BAR_PRIMAL_INFEASIBLE : BAR_STALLED;
}

// A primal ray shows in the point: a run that calls the primal unbounded has carried x far
// beyond its starting size, and along a ray that improves the objective, so the primal
// objective has passed the dual one. A dual residual that stays while x keeps the size it
// started with, or while x wanders on the free columns with an objective that stays short of
// the dual objective, is a lost centre (typically on the dual row of a free column), not a ray.
bool primal_ray_shows(const BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const double size = 1.0 + bar_max_abs_primal(bp->nall + bp->m, bp->nall, bp->bound_classes,
                                                  it->x, it->s);
    return size >= kRayGrowth * bd->work->start_size && bp->objsen * (it->pobj - it->dobj) < 0.0;
}

// A dual ray shows in the point the same way: the primal is infeasible when the dual
// objective has run past the primal one, which no pair of feasible points allows, and run
// past it by more than the primal objective's own size. A primal residual that stays while
// the dual objective keeps short of the primal one, or passes it by a little on an
// ill-conditioned row, is a row the direction fails to mend, not a certificate.
bool dual_ray_shows(const BarrierData *bd) {
    const BarrierIterate *it = bd->iterate;
    return bd->problem->objsen * (it->dobj - it->pobj) > 1.0 + std::fabs(it->pobj);
}

// The primal and dual states of the measures' rule, taken for the point x/tau, y/tau, z/tau
// that the residual norms (over tau) belong to. The measures weigh those residuals against
// the norms of the homogeneous point, which a large tau inflates until a residual of 20
// passes as feasible.
bool feasible_over_tau(const BarrierIterate *it) {
    const double tau = it->tau, pabs = it->rp_norm + it->ru_norm, dabs = it->rd_norm;
    const bool primal = pabs < 1e-6 || pabs / (1.0 + it->xnorm / tau) < 1e-8;
    const bool dual = dabs < 1e-6 || dabs / (1.0 + (it->ynorm + it->znorm) / tau) < 1e-8;
    return primal && dual;
}

}  // namespace

int bar_report_stop(Environment *env, int status) {
    if (status == BAR_TIME_LIMIT && run_bar(env)->bardisplay)
        msg_print(env->chan_results, " Barrier time limit exceeded.\n");
    return status;
}

int bar_infeasibility_test(BarrierData *bd, double mu, int pairs) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const BarrierWork *w = bd->work;
    const int m = bp->m, n = bp->nall;
    double f = 0.0, gy = 0.0, e = 0.0;
    for (int j = 0; j < n + m; ++j) f -= it->x[j] * w->rd[j];
    for (int i = 0; i < m; ++i) gy += it->y[i] * w->rp[i];
    if (it->s)
        for (int j = 0; j < n; ++j)
            if (bar_upper_finite(bp->ub[j])) e += (bp->ub[j] - it->s[j] - it->x[j]) * it->w[j];
    const double h = 100.0 * mu;
    const bool primal = h <= std::fabs(gy) + std::fabs(e), dual = h <= std::fabs(f);
    if (primal || dual) {
        if (pairs == 0) return BAR_CONTINUE;
        if (primal && dual_ray_shows(bd)) return BAR_PRIMAL_INFEASIBLE;
        return dual && primal_ray_shows(bd) ? BAR_DUAL_INFEASIBLE : BAR_CONTINUE;
    }
    return BAR_UNDECIDED;
}

int bar_check_termination(Environment *env, BarrierData *bd, double *compl_out, int *pstate,
                          int *dstate, int pairs, int iter, double *rp_measure,
                          double *objective, double start_time, double time_left,
                          int start_iter) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const BarrierSettings *set = run_bar(env);
    Channel *out = env->chan_results;
    const int n = bp->nall, h = iter % kBarrierHistory;
    const double tau = it->tau, eps = set->barepcomp, c0 = bp->obj_constant;
    const double mu = w->variant ? it->compl_total / (tau * tau) : it->compl_total;
    const double P = it->rp_norm, U = it->ru_norm, D = it->rd_norm, G = it->gap_res;
    const double pobj = it->pobj, dobj = it->dobj, rhop = it->rel_pinf, rhod = it->rel_dinf;
    const double ratio_c = history_ratio(it->compl_total / tau, w->hist_compl[h]);
    const double ratio_g = std::fabs(history_ratio(G / tau, w->hist_gap[h]));
    const double ratio_p = history_ratio(P + U, w->hist_pinf[h]);
    const double ratio_d = history_ratio(D, w->hist_dinf[h]);
    // The same ratios against the previous iteration: a run whose products and gap still
    // fall fast now has not stalled, however its point compares with 20 iterations ago.
    const int hp = (h + kBarrierHistory - 1) % kBarrierHistory;
    const double last_c = history_ratio(it->compl_total / tau, w->hist_compl[hp]);
    const double last_g = std::fabs(history_ratio(G / tau, w->hist_gap[hp]));
    const bool PF = w->pfeas_mark, DF = w->dfeas_mark;
    const int N = set->bar_stall_iterations;
    // Relative gaps are taken against the objective the caller sees: a constant that presolve
    // moved out of the reduced problem is part of it, and a gap weighed against the reduced
    // objective alone lets an answer stop far from the optimum when that constant is large.
    const double dscale = std::fabs(dobj + c0) + 1.0, pscale = std::fabs(pobj + c0) + 1.0;
    *objective = pobj + c0;
    *compl_out = it->compl_total;
    *pstate = it->pstate;
    *dstate = it->dstate;
    *rp_measure = w->variant ? P * tau : P;

    int status = BAR_CONTINUE;
    bool objective_tests = true;
    if (iter - start_iter >= set->baritlim) {
        if (set->bardisplay) msg_print(out, " Barrier iteration limit exceeded.\n");
        status = BAR_ITERATION_LIMIT;
        objective_tests = false;
    } else if (timer_elapsed(env) - start_time >= time_left) {
        if (set->bardisplay) msg_print(out, " Barrier time limit exceeded.\n");
        status = BAR_TIME_LIMIT;
        objective_tests = false;
    } else if (pairs == 0 && bp->nfree == n) {
        // Without pairs the complementarity is 0 on every point, and residuals relative to a
        // point that runs off to infinity shrink while the rows stay unmet: the objectives
        // must also meet, or a diverging point on an infeasible problem passes as optimal.
        if (mu / dscale < eps && rhop < eps && rhod < eps && std::fabs(G) / dscale < eps &&
            std::fabs(G) / pscale < eps)
            status = BAR_OPTIMAL;
        else if (rhop < 1e-8 && rhod < 1e-8 && std::fabs(G) / pscale < eps)
            status = BAR_OPTIMAL;
        else if (iter >= N && ratio_p > 0.99 && ratio_d > 0.99)
            status = rhod <= 1e-8 ? BAR_STALLED : BAR_DUAL_INFEASIBLE;
        objective_tests = status == BAR_CONTINUE;
    } else if ((PF && DF && ratio_c > 0.9 && ratio_g > 0.9 && (last_c > 0.9 || last_g > 0.9)) ||
               (iter >= N && PF && !DF && ratio_d > 0.99) ||
               (iter >= N && !PF && DF && ratio_p > 0.99) ||
               (iter >= N && !PF && !DF && ratio_p > 0.99 && ratio_d > 0.99)) {
        if (w->variant)
            status = BAR_STALLED;
        else
            status = rhop > 1e-8   ? (dual_ray_shows(bd) ? BAR_PRIMAL_INFEASIBLE : BAR_STALLED)
                     : rhod > 1e-8 && primal_ray_shows(bd) ? BAR_DUAL_INFEASIBLE
                                                           : BAR_STALLED;
        objective_tests = false;
    } else if (!w->variant) {
        const bool pok = PF || (P / (1.0 + it->xnorm) < 1e-8 && U / (1.0 + it->xnorm_cols) < 1e-8);
        const bool dok = DF || D / (1.0 + it->ynorm + it->znorm) < 1e-8;
        if (mu / dscale >= eps) {
            if (std::fabs(G) / dscale < eps && std::fabs(G) / pscale < eps && pok && dok) {
                status = BAR_OPTIMAL;
            } else if (PF && mu / dscale < 1.0 && mu / pscale < 1.0 && std::fabs(G) / dscale < 1.0 &&
                       std::fabs(G) / pscale < 1.0) {
                const double size = 1.0 + bar_max_abs_primal(n + bp->m, n, bp->bound_classes,
                                                             it->x, it->s);
                if (size / w->start_size >= set->bargrowth) status = BAR_UNBOUNDED_FACE;
            }
        } else if (std::fabs(G) / dscale < 50 * eps) {
            // A vanished complementarity with a closed gap is optimal only on a point that
            // meets the rows and bounds: a direction that lost a row of the normal equations
            // to a dropped pivot drives the products to zero away from the feasible set.
            // Short of that, the point may still show a ray; when it shows none, the
            // residuals are small against the products and the run iterates on to meet them.
            if (pok && dok)
                status = BAR_OPTIMAL;
            else if (iter > 4 && (status = bar_infeasibility_test(bd, mu, pairs)) == BAR_UNDECIDED)
                status = BAR_CONTINUE;
        } else if (iter > 4) {
            status = bar_infeasibility_test(bd, mu, pairs);
            if (status == BAR_UNDECIDED && set->bardisplay > 0)
                msg_print(out, " Barrier cannot determine infeasibility.\n");
        }
        objective_tests = status == BAR_CONTINUE;
    } else {
        if (mu / dscale >= eps) {
            if (mu / dscale < 10 * eps && std::fabs(G) / dscale < 3 * eps) status = BAR_OPTIMAL;
        } else if (std::fabs(G) / dscale < 50 * eps) {
            status = BAR_OPTIMAL;
        }
        // The gap and the complementarity of the homogeneous form also shrink on a point that
        // has drifted off the feasible set, so optimality further needs a point whose primal
        // and dual states are feasible by the measures' own rule, also for x/tau, y/tau.
        if (status == BAR_OPTIMAL &&
            (it->pstate != 2 || it->dstate != 2 || !feasible_over_tau(it)))
            status = BAR_CONTINUE;
        const double r = tau / it->kappa;
        const bool ray_point = r / w->ratio_norm < eps && tau * P < 1e-8 && tau * U < 1e-8 &&
                               tau < 1e-8;
        const double pray = pobj * tau * bp->objsen;
        if (ray_point && tau * D < 1e-8) {
            status = homogeneous_infeasible(pray, dobj * tau * bp->objsen);
        } else if (ray_point && pray < 0 && std::fabs(pray) >= 1e-10 && w->pfeas_mark) {
            // A primal ray needs no dual residual: x with A x = 0 inside the bounds' cone and
            // c'x < 0 proves the dual infeasible whatever the dual part of the point, which on
            // free columns may keep a residual the direction does not remove. With a primal
            // point seen feasible, the primal is then unbounded.
            status = BAR_DUAL_INFEASIBLE;
        } else if (iter >= 10) {
            const int slot = iter % kBarrierTauHistory;
            if (r == w->hist_tau_kappa[slot]) {
                if (set->bardisplay) msg_print(out, " Barrier - no progress.\n");
                status = BAR_NUMERICAL;
            } else if (beyond(r, 9.999999999999998e+149)) {
                status = BAR_NUMERICAL;
            }
            w->hist_tau_kappa[slot] = r;
        }
        objective_tests = status == BAR_CONTINUE;
    }
    if (objective_tests) {
        const double R = set->barobjrng;
        if (bp->objsen == 1)
            status = pobj + c0 < -R ? BAR_PRIMAL_OBJ_LIMIT : dobj + c0 > R ? BAR_DUAL_OBJ_LIMIT : 0;
        else
            status = dobj + c0 < -R ? BAR_DUAL_OBJ_LIMIT : pobj + c0 > R ? BAR_PRIMAL_OBJ_LIMIT : 0;
        if (!status && (beyond(std::fabs(dobj + c0), 9.999999999999999e+75) ||
                        beyond(std::fabs(pobj + c0), 9.999999999999999e+75) ||
                        beyond(it->compl_total, 1e75) || beyond(it->xnorm_cols, 1e75) ||
                        beyond(it->xnorm, 1e75) || beyond(it->ynorm, 1e75) ||
                        beyond(it->znorm, 1e75)))
            status = BAR_NUMERICAL;
    }
    QVRLpCallbackFn callback = nullptr;
    void *handle = nullptr;
    cb_get_lp_func(env, &callback, &handle);
    if (callback && callback(env, bd->lp, bp->qdiag ? 8 : 6, handle)) status = BAR_ABORTED;
    if (cb_stop_requested(env)) status = BAR_ABORTED;
    if (status == BAR_CONTINUE && (bp->bound_classes & 2)) {
        for (int j = 0; j < n; ++j)
            if (bar_lower_finite(bp->lb[j]) &&
                it->x[j] <= (w->variant ? tau * bp->lb[j] : bp->lb[j])) {
                status = BAR_NUMERICAL;
                break;
            }
    }
    if (status == BAR_OPTIMAL && std::fabs(c0) * 1e-4 > std::fabs(pobj + c0) + 1e-4)
        msg_print(env->chan_warning,
                  "\nWarning:  Barrier optimality criterion affected by large objective shift.\n");
    msg_flush_channel(out);
    return status;
}
