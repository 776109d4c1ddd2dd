// The predictor-corrector iteration of the barrier for linear programs and quadratic programs
// with a separable objective (Mehrotra's predictor-corrector with Gondzio's central
// corrections). Each iteration factors A Theta A' once; the predictor, the corrector and the
// central corrections only solve with that factor. Variant 0 is the infeasible primal-dual
// method (tau stays 1); variants 1 and 2 the homogeneous self-dual form.
#include <algorithm>
#include <cmath>

#include "barrier/bar_run.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/chol_factor.h"

namespace {

constexpr double kEmpty = 1e75;
constexpr int kMaxPasses = 21;

// A residual past its tolerance, or not a number.
bool beyond_tolerance(double v, double limit) { return !(v <= limit); }

// True when every entry of the direction is a number. Once the members of the products
// underflow, their weights overflow, the factor fills with infinities and the direction with
// NaN; a step along it would turn the whole point into NaN.
bool direction_finite(const BarrierProblem *bp, const BarrierWork *w) {
    const int n = bp->nall, m = bp->m;
    double acc = 0.0 * w->dtau + 0.0 * w->dkappa;
    for (int j = 0; j < n + m; ++j) acc += 0.0 * w->dx[j] + 0.0 * w->dz[j];
    for (int i = 0; i < m; ++i) acc += 0.0 * w->dy[i];
    if (w->ds)
        for (int j = 0; j < n; ++j) acc += 0.0 * w->ds[j] + 0.0 * w->dw[j];
    return acc == 0.0;
}

}  // namespace

int bar_max_corrections(double flops, double nnz_a, double nnz_l, int m, int n, bool ooc,
                        double *ratio) {
    *ratio = flops / (2.0 * nnz_a + 2.0 * nnz_l + 30.0 * ((double)m + n));
    if (*ratio < 50.0) return 1;
    // Out of core a factorisation also pays for its file traffic: ten times fewer corrections.
    return std::min((int)(*ratio * (ooc ? 0.002 : 0.02)) + 3, kMaxPasses);
}

namespace {

// The pass count J: BARMAXCOR + 1, or grown with the cost of a factorisation against a solve.
int max_passes(Environment *env, const BarrierData *bd) {
    const BarrierSettings *set = run_bar(env);
    const BarrierProblem *bp = bd->problem;
    const CholFactor *f = bd->factor;
    Channel *out = env->chan_results;
    int J;
    if (set->barmaxcor >= 0) {
        J = set->barmaxcor + 1;
    } else {
        double ratio = 0.0;
        J = bar_max_corrections(f->flops, bp->nnz, f->nnz, bp->m, bp->nall, f->ooc, &ratio);
        if (set->bardisplay > 1) msg_print(out, "Efficiency ratio is %.2g\n", ratio);
    }
    if (set->bardisplay > 1) msg_print(out, "Max number of central corrections is %d\n", J - 1);
    return J;
}

// Steps cut back after a poor refinement, from the residual norms P, U, D before the update
// and the norms of the updated point; never below 0.01 of the steps taken.
void bar_reduce_steps(const BarrierIterate *it, double P, double U, double D, double xnorm,
                      double xnorm_cols, double ynorm, double *ap, double *ad) {
    auto level = [](double r, double norm) {
        return std::fmin(std::fmax(20.0 * r, 1e-9 * (1.0 + norm)), 1000.0 * r);
    };
    auto cut = [](double before, double lim, double now) {
        return now > lim ? std::fmin((lim - before) / (now - before), 1.0) : 1.0;
    };
    const double ap0 = *ap, ad0 = *ad;
    double fp = cut(P, level(P, xnorm), it->rp_norm);
    fp = std::fmin(fp, cut(U, level(U, xnorm_cols), it->ru_norm));
    const double fd = cut(D, level(D, ynorm), it->rd_norm);
    *ap = std::fmax(ap0 * fp, 0.01 * ap0);
    *ad = std::fmax(ad0 * fd, 0.01 * ad0);
}

// The point after the loop ended: the best point for a run that did not end optimal, at a
// limit or aborted, and the final status for it.
int finish_status(Environment *env, BarrierData *bd, int status, int iter) {
    BarrierWork *w = bd->work;
    const bool display = run_bar(env)->bardisplay > 0;
    if (status == BAR_OPTIMAL || status == BAR_TIME_LIMIT || status == BAR_ABORTED) return status;
    bar_restore_iterate(bd, &w->best);
    const BarrierIterate *it = bd->iterate;
    const double c0 = bd->problem->obj_constant;
    if (display && w->best.iter != iter) {
        Channel *out = env->chan_results;
        msg_print(out, "  *  %15.7e %15.7e %9.2e %9.2e %9.2e", it->pobj + c0, it->dobj + c0,
                  it->rp_norm, it->ru_norm, it->rd_norm);
        if (w->variant) msg_print(out, " %9.2e", it->tau / it->kappa / w->ratio_norm);
        msg_print(out, "\n");
    }
    if (it->rel_pinf >= 1e-8 || it->rel_dinf >= 1e-8) {
        if (status == BAR_NUMERICAL) {
            if (display) msg_print(env->chan_results, "Numerical difficulties encountered.\n");
            return BAR_STALLED;
        }
        return status;
    }
    return BAR_STALLED;
}

}  // namespace

bool bar_residuals_within_data(const Environment *env, const BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const BarrierWork *w = bd->work;
    const double tol = run_lp(env)->eprhs, tau = it->tau;
    for (int i = 0; i < bp->m; ++i)
        if (beyond_tolerance(std::fabs(w->rp[i]) / tau, tol * (1.0 + std::fabs(bp->rhs[i]))))
            return false;
    if (bp->bound_classes & 1)
        for (int j = 0; j < bp->nall; ++j)
            if (bar_upper_finite(bp->ub[j]) &&
                beyond_tolerance(std::fabs(w->ru[j]) / tau, tol * (1.0 + std::fabs(bp->ub[j]))))
                return false;
    return true;
}

int bar_iterate_loop(Environment *env, BarrierData *bd, const BarMatrix *a,
                     const BarDenseRows *d, int continued, double *objective, int *pfeas,
                     int *dfeas, int *iterations, int *xover_ready, double start_time,
                     double time_left) {
    BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const BarrierSettings *set = run_bar(env);
    Channel *out = env->chan_results;
    const bool quadratic = bp->qdiag != nullptr;
    int status = 0;
    *xover_ready = 0;
    int iter = 0;
    bp->ncomp = bar_pair_count(bp);
    if (continued) {
        bar_restore_iterate(bd, &w->best);
        iter = w->best.iter > 0 ? w->best.iter : 0;
    } else if (w->variant == 2) {
        bar_start_constant(env, bd);
    } else if ((status = bar_start_point(env, bd, a, d))) {
        return status;
    }
    const int start_iter = iter;
    bar_point_norms(bp, it);
    const int J = max_passes(env, bd);
    const double L = set->bar_step_fraction != 0.0 ? set->bar_step_fraction
                                                    : quadratic ? 0.995 : 0.99995;
    w->min_rp1 = w->min_rpinf = w->min_rd1 = w->min_rdinf = kEmpty;
    for (int k = 0; k < kBarrierHistory; ++k)
        w->hist_compl[k] = w->hist_gap[k] = w->hist_pinf[k] = w->hist_dinf[k] = kEmpty;
    bar_residuals(bd);
    if (!continued) {
        bar_iterate_measures(env, bd, iter);
        w->scale_pinf = std::fmax(it->tau * (it->rp_norm + it->ru_norm), 1.0);
        w->scale_dinf = std::fmax(it->tau * it->rd_norm, 1.0);
        w->scale_compl = std::fmax(it->compl_total, 1.0);
        w->scale_gap = std::fmax(std::fabs(it->tau * it->gap_res + it->kappa), 1.0);
    }

    for (;;) {
        if (!w->variant) bar_repair_small_products(env, bd);
        bar_iterate_measures(env, bd, iter);
        bar_log_line(env, bd, iter);
        double mu = 0.0, rp_measure = 0.0;
        int pstate = 0, dstate = 0;
        status = bar_check_termination(env, bd, &mu, &pstate, &dstate, bp->ncomp, iter,
                                       &rp_measure, objective, start_time, time_left,
                                       start_iter);
        if (status) break;
        const int h = iter % kBarrierHistory;
        w->hist_compl[h] = it->compl_total / it->tau;
        w->hist_gap[h] = it->gap_res / it->tau;
        w->hist_pinf[h] = it->rp_norm + it->ru_norm;
        w->hist_dinf[h] = it->rd_norm;
        ++iter;

        if (quadratic)
            bar_theta_qp(bd);
        else
            bar_theta_lp(bd);
        if ((status = bar_factor_normal(env, bd, a, d))) {
            if (!bar_stopped(status)) return status;
            --iter;   // stopped inside the factorisation: the run ends on the point measured
            break;    // at the top of this iteration
        }
        const CholFactor *f = bd->factor;
        if (f->negpiv > 0 || f->tinypiv > 0)
            bar_mark_zero_pivots(&w->pos_mark_count, w->pos_mark, f, f->n, 1);
        if (w->variant && (status = bar_tau_column(bd))) return status;

        // Pass 0, the predictor.
        bar_predictor_rhs(bd);
        if ((status = bar_solve_direction(bd, 0.0, 0, 0, 0))) return status;
        double ap, ad;
        bar_step_lengths(bp, it, w, &ap, &ad);
        bar_accept_pass(w, bp, 0, 0, ap, ad, bar_step_merit(bd, ap, ad), 0);
        int last_solved = 0;
        ap = std::fmin(ap, 1.0);
        ad = std::fmin(ad, 1.0);
        bar_second_order(bd);
        double target = bar_centering_target(bd, mu, ap, ad, bp->ncomp);
        if (!(target == 0.0 && ap == 1.0 && ad == 1.0)) {
            // Pass 1, the corrector: always accepted.
            bar_corrector_rhs(bd, target);
            if ((status = bar_solve_direction(bd, target, 1, 0, 1))) return status;
            bar_step_lengths(bp, it, w, &ap, &ad);
            double merit = bar_step_merit(bd, ap, ad);
            if (iter < 10 && merit < 0.5 * w->pass_merit && w->pass_merit > 0.01) {
                if ((status = bar_recenter_solve(bd, w->pass_merit / merit, &target)))
                    return status;
                bar_step_lengths(bp, it, w, &ap, &ad);
                merit = bar_step_merit(bd, ap, ad);
            }
            bar_accept_pass(w, bp, 1, 0, ap, ad, merit, J > 1);
            last_solved = 1;
            // Passes 2 .. J, the central corrections.
            int poor = 0;
            for (int pass = 2; pass <= J; ++pass) {
                const int touched = bar_centrality_targets(bp, it, w, target, ap, ad);
                if (touched == 0) continue;
                if ((status = bar_solve_direction(bd, target, 1, 0, 1))) return status;
                last_solved = pass;
                bar_step_lengths(bp, it, w, &ap, &ad);
                merit = bar_step_merit(bd, ap, ad);
                const double accepted = w->pass_merit;
                if (merit < 1.02 * accepted) ++poor;
                if (merit > accepted) bar_accept_pass(w, bp, pass, touched, ap, ad, merit, 1);
                if (merit < 0.1 * accepted || poor > J / 5) break;
            }
            if (last_solved != w->pass) bar_restore_pass(w, bp);
        }
        if (set->bardisplay > 1 && J > 1)
            msg_print(out, "Iteration %d did %d central corrections %d vars\n", iter,
                      std::max(w->pass - 1, 0), w->pass_touched);

        double refined = 0.0;
        int solves = 0;
        const int refine = bar_refine_direction(env, bd, rp_measure, f->pivratio, target,
                                                &refined, &solves);
        if (refine < 0 || refine > 3) return refine;
        if (iter % 5 == 0 || refine > 1) bar_keep_best_iterate(env, bd, iter);
        if (refine > 2 || !direction_finite(bp, w)) {
            status = BAR_NUMERICAL;
            break;
        }
        if (solves == 0) {
            ap = w->pass_pstep;
            ad = w->pass_dstep;
        } else {
            bar_step_lengths(bp, it, w, &ap, &ad);
        }
        if (w->variant) {
            ap = std::fmin(L * ap, 1.0);
            ad = std::fmin(L * ad, 1.0);
        } else {
            const double s = target == 0.0 && ap >= 1.0 && ad >= 1.0 ? 0.9999999999999998 : L;
            ap = std::fmin(s * ap, 1.0);
            ad = std::fmin(s * ad, 1.0);
        }
        w->tau_step = ap;
        w->kappa_step = ad;
        const double P = it->rp_norm, U = it->ru_norm, D = it->rd_norm;
        const double xn = it->xnorm, xc = it->xnorm_cols, yn = it->ynorm;
        if (refine == 2) bar_save_iterate(bd, &w->safety, iter);
        bar_update_iterate(bd, ap, ad);
        bar_residuals(bd);
        if (refine == 2) {
            double rap = ap, rad = ad;
            bar_reduce_steps(it, P, U, D, xn, xc, yn, &rap, &rad);
            if (rap < ap || rad < ad) {
                bar_restore_iterate(bd, &w->safety);
                ap = rap;
                ad = rad;
                w->tau_step = ap;
                w->kappa_step = ad;
                bar_update_iterate(bd, ap, ad);
                bar_residuals(bd);
            }
        }
        w->last_pstep = ap;
        w->last_dstep = ad;
        it->mark = 0;
        if (w->pos_mark_count > 0) {
            int count = 0;
            for (int k = 0; k < bp->nall + bp->m; ++k) {
                if (w->pos_mark[k] != 2) w->pos_mark[k] = 0;
                count += w->pos_mark[k] != 0;
            }
            w->pos_mark_count = count;
        }
    }

    bar_keep_best_iterate(env, bd, iter);
    status = finish_status(env, bd, status, iter);
    const bool large =
        (w->min_rpinf >= 9.999999999999999e-06 && w->min_rp1 / (1.0 + it->xnorm) >= 1e-6) ||
        (w->min_rdinf >= 9.999999999999999e-06 && w->min_rd1 / (1.0 + it->ynorm) >= 1e-6);
    const bool cleaned = large && !w->variant && !quadratic;
    if (cleaned) {
        bar_residuals(bd);
        bar_snap_to_bounds(env, bd);
        bar_absorb_residuals(bd);
        bar_residuals(bd);
    }
    // For every status but these three the run hands out the best point; the clean-up above
    // moves whichever point is handed out, a stopped run's included. The objective handed out
    // is that of the point handed out, not the one the last termination test measured.
    if (cleaned || (status != BAR_OPTIMAL && status != BAR_TIME_LIMIT && status != BAR_ABORTED))
        *objective = bar_primal_objective(bd) + bp->obj_constant;
    // Primal feasibility of the point handed out, also in the data's own terms.
    if (!cleaned) bar_residuals(bd);
    *pfeas = status == BAR_OPTIMAL || (it->rel_pinf < 1e-8 && bar_residuals_within_data(env, bd));
    *dfeas = status == BAR_OPTIMAL || it->rel_dinf < 1e-8;
    *xover_ready = !large;
    *iterations = iter;
    if (!w->variant && !quadratic && iter >= 1) w->xover_flag = 1;
    return status;
}
