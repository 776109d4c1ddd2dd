// The iteration loop of the barrier for quadratic constraints: a homogeneous primal-dual
// method with Nesterov-Todd scaling and a Mehrotra predictor-corrector, its centring target
// and termination tests, and the scaling and copying of its point.
#include <cmath>

#include "barrier/bar_qcp.h"
#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/chol_factor.h"

namespace {

constexpr double kEmpty = 1e75;   // an empty history entry or best-residual record

// A zero earlier value gives 1.0, which the stall tests read as no progress; an entry still
// holding kEmpty gives practically 0, which reads as good progress.
double history_ratio(double now, double before) { return before == 0.0 ? 1.0 : now / before; }

// With every slot at kEmpty, no stall test can fire until a slot has been refilled and its turn
// comes round again, kBarrierHistory iterations later.
void reset_histories(BarrierWork *bw) {
    for (int k = 0; k < kBarrierHistory; ++k)
        bw->hist_compl[k] = bw->hist_pinf[k] = bw->hist_dinf[k] = kEmpty;
    bw->min_rp1 = bw->min_rpinf = bw->min_rd1 = bw->min_rdinf = kEmpty;
}

// The four normalisers of the run from the measures of its first point.
void fix_normalisers(const BarrierIterate *it, BarrierWork *bw) {
    // The floor of 1.0 keeps a nearly feasible first point from making the relative tests
    // needlessly strict. A first product of 200 and a later one of 2e-6 give a relative residual
    // of 1e-8. The products must match those formed in bar_qcp_check_termination.
    bw->scale_pinf = std::fmax(1.0, it->rp_norm * it->tau);
    bw->scale_dinf = std::fmax(1.0, it->rd_norm * it->tau);
    bw->scale_compl = std::fmax(1.0, it->compl_total);
    bw->scale_gap = std::fmax(1.0, std::fabs(it->gap_res * it->tau + it->kappa));
}

// Predictor or corrector: right-hand side, direction, step to the boundary.
int direction_and_step(Environment *env, BarrierData *bd, double target, int corrector,
                       double *step) {
    // The right-hand side must be built first because the direction solves for it, and the step is
    // measured along that direction. On a failed solve *step is not written.
    bar_qcp_compl_rhs(bd->problem, bd->iterate, bd->work, target, corrector);
    const int status = bar_qcp_direction(env, bd);
    if (status) return status;
    bar_qcp_step_to_boundary(bd->problem, bd->iterate, bd->work, step);
    return 0;
}

}  // namespace

double bar_qcp_center_target(const BarrierData *bd, double affine_step, double tolerance) {
    const double g = bar_complementarity(bd->problem, bd->iterate);
    double ga;
    bar_qcp_compl_after_step(bd, affine_step, &ga);
    const double r = g > 0.0 ? ga / g : 0.0;
    const double sigma = r * r <= 0.01 ? r * r : std::fmin(std::fmax(r * r * r, 1e-4), 0.5);
    return std::fmax(sigma * g / bd->problem->ncomp, 0.01 * tolerance);
}

// Tests the measured point in order of priority: limits, stalling, optimality, infeasibility, then
// objective range. An abort request overrides the verdict, and the outputs are filled whatever it
// is. The caller must have run bar_iterate_measures on this point and must not yet have stored its
// history entries. BAR_CONTINUE has to be 0, because both this code and the loop test the status
// for zero.
int bar_qcp_check_termination(Environment *env, BarrierData *bd, double *compl_out,
                              int *pstate, int *dstate, int iter, double *rp_measure,
                              double *objective, double start_time, double time_left,
                              int first_iter) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const BarrierWork *bw = bd->work;
    const BarrierSettings *set = run_bar(env);
    Channel *out = env->chan_results;
    // The slot still holds the values of kBarrierHistory iterations ago, as the loop overwrites it
    // after this test.
    const int h = iter % kBarrierHistory, n = bp->nall;
    const double eps = set->barqcpepcomp, tau = it->tau, kappa = it->kappa;
    const double c0 = bp->obj_constant, pobj = it->pobj + c0, dobj = it->dobj + c0;
    const double ratio_c = history_ratio(it->compl_total, bw->hist_compl[h]);
    const double ratio_p = history_ratio(it->rp_norm + it->ru_norm, bw->hist_pinf[h]);
    const double ratio_d = history_ratio(it->rd_norm, bw->hist_dinf[h]);
    const double rel_p = it->rp_norm * tau / bw->scale_pinf;
    const double rel_d = it->rd_norm * tau / bw->scale_dinf;
    const double rel_c = it->compl_total / bw->scale_compl;
    const double rel_g = std::fabs(kappa + tau * it->gap_res) / bw->scale_gap;
    const double gap = std::fabs(it->gap_res / std::fmax(1.0, std::fabs(it->dobj)));
    // In the homogeneous model a tau that vanishes against kappa means the point follows a ray
    // rather than approaching a solution.
    const double tk = tau / std::fmax(1.0, kappa);
    const bool PF = bw->pfeas_mark, DF = bw->dfeas_mark;
    const bool late = iter >= set->bar_stall_iterations;
    int status = BAR_CONTINUE;
    // Counted from first_iter, so a warm run gets the full allowance on top of its inherited
    // count.
    if (iter - first_iter >= set->baritlim) {
        if (set->bardisplay) msg_print(out, " Barrier iteration limit exceeded.\n");
        status = BAR_ITERATION_LIMIT;
    } else if (timer_elapsed(env) - start_time >= time_left) {
        if (set->bardisplay) msg_print(out, " Barrier time limit exceeded.\n");
        status = BAR_TIME_LIMIT;
    } else if ((PF && DF && ratio_c > 0.9) || (late && PF && !DF && ratio_d > 0.99) ||
               (late && !PF && DF && ratio_p > 0.99) ||
               (late && !PF && !DF && ratio_p > 0.99 && ratio_d > 0.99)) {
        // With both feasibility marks set, complementarity has kept over 90 percent of its old
        // value. Otherwise, from bar_stall_iterations on, the residual of each unmarked side has
        // kept over 99 percent.
        status = BAR_STALLED;
    } else if (rel_p < eps && rel_d < eps && gap < eps) {
        status = BAR_OPTIMAL;
    } else if (rel_p < eps && rel_d < eps && rel_g < eps && tk < 0.01 * eps) {
        // The objectives along the ray decide which side is infeasible. With objsen 1, pobj -5 and
        // dobj 1 the test is 5 >= 1, so dual infeasible; pobj 0 and dobj 3 give primal infeasible.
        status = -bp->objsen * it->pobj >= bp->objsen * it->dobj ? BAR_DUAL_INFEASIBLE
                                                                   : BAR_PRIMAL_INFEASIBLE;
    } else if (rel_c < 0.01 * eps && tk < 0.01 * eps) {
        status = BAR_STALLED;
    } else {
        const double R = set->barobjrng;
        if (bp->objsen == 1)
            status = pobj < -R ? BAR_PRIMAL_OBJ_LIMIT : dobj > R ? BAR_DUAL_OBJ_LIMIT : 0;
        else
            status = dobj < -R ? BAR_DUAL_OBJ_LIMIT : pobj > R ? BAR_PRIMAL_OBJ_LIMIT : 0;
        // Catches huge objectives that a wide barobjrng lets through.
        if (!status && (std::fabs(pobj) > 1e76 || std::fabs(dobj) > 1e76)) status = BAR_NUMERICAL;
    }
    QVRLpCallbackFn callback = nullptr;
    void *handle = nullptr;
    cb_get_lp_func(env, &callback, &handle);
    // A nonzero return aborts the run, replacing even an optimal verdict.
    if (callback && callback(env, bd->lp, bp->qdiag ? 8 : 6, handle)) status = BAR_ABORTED;
    if (cb_stop_requested(env)) status = BAR_ABORTED;
    // pobj includes the constant, while the gap test is relative to the dual objective without it.
    // With a constant of 1e6 and pobj of 20, 100 > 20.0001 warns that cancellation has left few
    // reliable digits.
    if (status == BAR_OPTIMAL && std::fabs(c0) * 1e-4 > std::fabs(pobj) + 1e-4)
        msg_print(env->chan_warning,
                  "\nWarning:  Barrier optimality criterion affected by large objective shift.\n");
    // x is in homogeneous scale, so its bound is too: with tau 0.5 and a lower bound of 4, an x of
    // 2 or less ends the run. Zero bounds are not tested.
    if (status == BAR_CONTINUE && (bp->bound_classes & 2))
        for (int j = 0; j < n; ++j)
            if (bp->lb[j] > -1e20 && bp->lb[j] != 0.0 && it->x[j] <= tau * bp->lb[j]) {
                status = BAR_NUMERICAL;
                break;
            }
    msg_flush_channel(out);
    *compl_out = it->compl_total;
    *pstate = it->pstate;
    *dstate = it->dstate;
    *objective = pobj;
    *rp_measure = it->rp_norm * tau;
    return status;
}

// Each pass measures and tests the current point, then factors once and uses that factor for the
// predictor, the corrector and a possible retry before moving. Afterwards the status decides
// whether the current point or the best one kept is handed out.
int bar_qcp_iterate_loop(Environment *env, BarrierData *bd, int warm, double *objective,
                         int *pfeas, int *dfeas, int *iterations, double start_time,
                         double time_left) {
    BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *bw = bd->work;
    const BarrierSettings *set = run_bar(env);
    int iter = 0;
    if (warm)
        iter = it->iter > 0 ? it->iter : 0;
    else
        bar_start_constant_conic(env, bd);
    const int first = iter;
    bw->pfeas_mark = bw->dfeas_mark = 0;
    bp->ncomp = bar_complementarity_count(bp);
    // Without the variant tau and kappa stay out of the method, so the positive kappa left by the
    // constant start is cleared.
    if (!bw->variant) {
        it->tau = 1.0;
        it->kappa = 0.0;
    }
    bar_point_norms(bp, it);
    reset_histories(bw);
    const double fraction = set->bar_step_fraction != 0.0 ? set->bar_step_fraction : 0.995;
    bar_qcp_residuals(bp, it, bw);
    // A warm run keeps the normalisers already in the work record; its own first point would be a
    // misleadingly good yardstick.
    if (!warm) {
        bar_iterate_measures(env, bd, iter);
        fix_normalisers(it, bw);
    }
    BarMatrix a;
    bar_matrix_view(bp, &a);
    int status, last = iter;
    double compl_total, rp_measure;
    int pstate, dstate;
    for (;;) {
        bar_qcp_recentre(env, bd);
        bar_iterate_measures(env, bd, iter);
        bar_log_line(env, bd, iter);
        bar_keep_best_iterate(env, bd, iter);
        last = iter;
        status = bar_qcp_check_termination(env, bd, &compl_total, &pstate, &dstate, iter,
                                           &rp_measure, objective, start_time, time_left, first);
        if (status) break;
        const int h = iter % kBarrierHistory;
        bw->hist_pinf[h] = it->rp_norm + it->ru_norm;
        bw->hist_dinf[h] = it->rd_norm;
        // Complementarity counts for stalling only once both marks were already set one history
        // round earlier.
        bw->hist_compl[h] = bw->pfeas_mark && bw->dfeas_mark ? it->compl_total : kEmpty;
        ++iter;
        bar_qcp_cone_interior(bp, it, bw);
        bar_qcp_nt_scaling(env, bd);
        if (bp->ncones > 0) bar_qcp_rank_one(env, bp, bw);
        status = bar_factor_normal(env, bd, &a, nullptr);
        if (status) {
            if (bar_stopped(status)) --iter;   // the run ends on the point measured above
            break;
        }
        CholFactor *f = bd->factor;
        // Marks 1 cover this iteration and are cleared after the update; marks of 2 are kept.
        if (f->negpiv > 0 || f->tinypiv > 0)
            bar_mark_zero_pivots(&bw->pos_mark_count, bw->pos_mark, f, bp->m, 1);
        double affine, step;
        // The predictor aims at zero complementarity. Its step is used to choose the target, and
        // the point does not move yet.
        if ((status = direction_and_step(env, bd, 0.0, 0, &affine))) break;
        const double target = bar_qcp_center_target(bd, affine, set->barqcpepcomp);
        if ((status = direction_and_step(env, bd, target, 1, &step))) break;
        // If the corrector's step is under a tenth of the predictor's, say 0.05 against 0.8, the
        // second-order term is dropped and the direction is rebuilt with a hundredth of the
        // target.
        if (step < 0.1 * affine && (status = direction_and_step(env, bd, 0.01 * target, 0, &step)))
            break;
        // Stops short of the boundary and caps at a full step: 0.6 becomes 0.597, and 2 becomes 1.
        step = std::fmin(1.0, step * fraction);
        bar_qcp_neighbourhood_step(bd, &step);
        bar_qcp_update(bp, it, bw, step);
        bar_qcp_residuals(bp, it, bw);
        if (bw->pos_mark_count > 0) {
            // Rows dropped for one iteration come back; rows dropped for the run stay.
            int count = 0;
            for (int i = 0; i < bp->m; ++i) {
                if (bw->pos_mark[i] != 2) bw->pos_mark[i] = 0;
                count += bw->pos_mark[i] == 2;
            }
            bw->pos_mark_count = count;
        }
    }
    // Uses last because iter is already one ahead when a direction fails.
    bar_keep_best_iterate(env, bd, last);
    *iterations = iter;
    auto flags_from_point = [&] {
        *pfeas = it->rel_pinf < 1e-8;
        *dfeas = it->rel_dinf < 1e-8;
    };
    if (status == BAR_OPTIMAL) {
        *pfeas = *dfeas = 1;
    } else if (status == BAR_TIME_LIMIT || status == BAR_ABORTED) {
        flags_from_point();
    } else if (status > 0 && status < 1000) {
        // Codes outside 1 to 999 skip this branch and leave *pfeas and *dfeas as the caller set
        // them.
        const BarrierSlot &best = bw->best;
        if (best.iter >= 0) {
            bar_restore_iterate(bd, &best);
            if (set->bardisplay > 0 && best.iter != last) {
                msg_print(env->chan_results, "  *  %15.7e %15.7e %9.2e %9.2e %9.2e",
                          it->pobj + bp->obj_constant, it->dobj + bp->obj_constant,
                          it->rp_norm, it->ru_norm, it->rd_norm);
                msg_print(env->chan_results, " %9.2e\n",
                          it->tau / it->kappa / bw->ratio_norm);
            }
            // The objective handed out is that of the point handed out, not the one the last
            // termination test measured.
            *objective = bar_primal_objective(bd) + bp->obj_constant;
        }
        if (it->rel_pinf < 1e-8 && it->rel_dinf < 1e-8) {
            status = BAR_STALLED;
        } else if (status == BAR_NUMERICAL) {
            status = BAR_STALLED;
            if (set->bardisplay > 0)
                msg_print(env->chan_results, "Numerical difficulties encountered.\n");
        }
        flags_from_point();
    }
    return status;
}

// A nonzero direction divides by tau, giving the point in the problem's own scale; zero multiplies
// back. With tau 0.5 an x of 3 becomes 6. tau itself is unchanged, so the two calls undo each
// other up to rounding; tau must not be zero when dividing.
void bar_qcp_scale_iterate(BarrierData *bd, int direction) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    const double f = direction ? 1.0 / it->tau : it->tau;
    bar_scale(bp->nall + bp->m, f, it->x);
    bar_scale(bp->m, f, it->y);
    bar_scale(bp->nall, f, it->z);
}

// Copies values as they stand, so the point must already be divided by tau. Any output may be
// null; x and dj need nall entries, slack and pi need m. Row slacks sit behind the columns in
// it->x.
void bar_qcp_copy_solution(const BarrierProblem *bp, const BarrierIterate *it, double *x,
                           double *slack, double *dj, double *pi) {
    const int n = bp->nall, m = bp->m;
    for (int j = 0; j < n; ++j) {
        if (x) x[j] = it->x[j];
        if (dj) dj[j] = it->z[j];
    }
    for (int i = 0; i < m; ++i) {
        if (slack) slack[i] = it->x[n + i];
        if (pi) pi[i] = it->y[i];
    }
}
