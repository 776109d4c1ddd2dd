// The dual simplex driver: set-up of the run's records, the main loop under the iteration,
// time, objective and abort limits, the end-game chain, the final solution and status, and
// the re-solves when the scaled optimum is not optimal on the unscaled data. What it shares
// with the primal driver (the entry, the stop tests, the batch pass, the tail of every
// iteration, the re-solve decisions and the end of the call) is the run frame's.
#include "simplex/dual_simplex.h"

#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/random.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "simplex/batch_pass.h"
#include "simplex/cleanup_loops.h"
#include "simplex/crossover.h"
#include "simplex/dual_iteration.h"
#include "simplex/dual_log.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/ratio_test.h"
#include "simplex/row_matrix.h"
#include "simplex/run_frame.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"

namespace {

// True when a primal run left superbasic columns between finite bounds. The dual prices a
// superbasic like a free column, so one whose reduced cost pivoting cannot bring to zero (a
// column without entries, say) would hold dual phase 1 infeasible and end the run as
// unbounded; the dual starts instead from the stored basis, which sets such columns on a bound.
bool has_bounded_primal_superbasics(const Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    for (int p = 0; p < sol->psb_list.length; ++p) {
        const int j = sol->psb_list.items[p];
        if (j < d->range_end && sol->cstat[j] == BS_FREE &&
            (d->lb[j] > -kInfBound || d->ub[j] < kInfBound))
            return true;
    }
    return false;
}

// Where the driver goes next.
enum class Step { Setup, LoopEntry, Loop, Exit, Done };

// One call of the dual driver: the frame it shares with the primal driver and what the dual
// keeps besides.
struct DualRun {
    SpxRunFrame f;
    int perturb_at_start;        // perturb the costs before the first iteration: PERIND, 0
                                 // from the unscaled re-solve on
    int last_adapt = 0;          // refactorisation count at the last pricing adaptation
};

// Basic right-hand side and basic values afresh for the present phase.
void recompute_basic_values(Problem *lp) {
    if (lp->dual->phase == 1)
        spx_row_activity(spx_view(lp), lp->work->row_work);
    else
        spx_basic_rhs(spx_view(lp));
    spx_basic_values(spx_view(lp));
}

// Set-up steps of a (re)start; 0, or the code that ends the run.
int dual_setup(DualRun &r) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    int k = spx_frame_open_records(&f);
    if (k) return k;
    DualSimplexState *s = lp->dual;
    // A start of values without a basis goes through crossover from the superbasis.
    double xover_start = 0.0;
    const bool crossover = spx_frame_start_basis(&f, &xover_start);
    if (crossover && f.stop) {
        spx_frame_stop_before_crossover(&f);
        return 0;
    }
    if (lp->status != SOLSTAT_NONE) return 0;
    k = rowmat_build(lp);
    if (k) return k;
    k = dual_pricer_create_for_kind(env, lp);
    if (k) return k;
    spx_ratio_set_dual_tol(s->ratio, env, lp);
    if (crossover) {
        k = xover_dual(env, lp, xover_start, f.start_time, &f.crossover_stopped);
        dual_state_invalidate(lp);
        if (k || lp->status != SOLSTAT_NONE) return k;
    }
    if (r.perturb_at_start) {
        k = dual_prepare_solution(env, lp);
        if (k) return k;
        spx_perturb_dual_costs(&s->perturb, env, lp);
    }
    return 0;
}

// Loop entry (also the target of every resume); 0 or the code that ends the run.
int dual_loop_entry(DualRun &r) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    int k = dual_prepare_solution(env, lp);
    if (k) return k;
    SimplexWork *w = lp->work;
    if (f.stage == 1) {
        double kappa = 0.0;
        if (qual_kappa_estimate(env, lp, &kappa) == 0 && kappa * f.resolve_scale > 1e11 &&
            f.resolve_cap < f.ps->itlim)
            w->itlim = f.resolve_cap;
    }
    if (lp->solution->itcnt == f.iteration_base)
        dual_init_norms(env, lp, &f.stop, f.advanced);
    spx_progress_init(&lp->dual->progress, env, lp);
    f.log_phase = lp->dual->phase;
    return 0;
}

// The main loop; returns the code of a failing step (0 when it ended with a status).
int dual_main_loop(DualRun &r) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    const LpSettings *ps = f.ps;
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    DualSimplexState *s = lp->dual;
    const double sense = lp->data->objsen;
    bool batch_stop = false;   // a batch pass stopped on a limit or the callback
    for (;;) {
        if (spx_frame_stop_due(&f, batch_stop)) {
            const bool trusted = ps->spx_early_accept && lp_tolerances_still_met(env, lp);
            if (!trusted && (lp->factor->update_count > 0 || sol->itcnt == f.iteration_base)) {
                const int k = dual_refactor(env, lp);
                if (k) {
                    sol->basis_valid = 0;
                    return k;
                }
                recompute_basic_values(lp);
            } else if (!trusted && s->refresh) {
                // A resume (after the perturbation was removed, say) may have changed the
                // phase without an iteration since: the basic values still belong to the
                // phase before and are taken afresh for the present one.
                recompute_basic_values(lp);
            }
            lp->status = spx_frame_stop_status(&f);
            if (s->phase == 1)
                spx_frame_set_feasibility(lp, 0, 0);
            else
                spx_frame_set_feasibility(lp, 0, 1);
            return 0;
        }
        // The pass's stop goes straight to the stop path: the callback is not asked again.
        int k = spx_frame_batch_pass(&f, &s->phase, 3, spx_batch_dual, &batch_stop);
        if (k) return k;
        if (batch_stop) continue;
        k = dual_iteration(env, lp);
        if (k) return k;
        if (s->phase == 2 && sol->dsb_list.length == 0 && sol->psb_list.length == 0 &&
            sol->objval * sense > w->objlim && lp->status != SOLSTAT_INFEASIBLE) {
            if (ps->spx_early_accept > 0 && lp_tolerances_still_met(env, lp)) {
                lp->status = SOLSTAT_OBJLIM;
            } else {
                if (lp->factor->update_count > 0) {
                    k = dual_refactor(env, lp);
                    if (k) return k;
                    recompute_basic_values(lp);
                }
                sol->objval = dual_infeas_sum(spx_view(lp), 1, s->phase);
                if (s->phase == 2 && sol->objval * sense > w->objlim) {
                    lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
                    lp->status = SOLSTAT_OBJLIM;
                }
            }
            if (lp->status == SOLSTAT_OBJLIM) {
                spx_frame_set_feasibility(lp, 0, 1);
                return 0;
            }
        }
        if (lp->status != SOLSTAT_NONE) return 0;
        if (s->pricing_kind == DPRICE_STANDARD_THEN_EXACT && sol->itcnt >= 100)
            dual_switch_to_se(env, lp);
        if (s->pricing_kind == DPRICE_AUTO &&
            (w->refactor_count != r.last_adapt || s->phase != f.log_phase)) {
            r.last_adapt = w->refactor_count;
            dual_adapt_pricing(env, lp);
        }
        k = spx_frame_iteration_tail(&f, &s->progress, &s->phase);
        if (k) return k;
        if (ps->simdisplay == 2) {
            dual_log_detail(env, lp);
        } else if (ps->simdisplay == 1 &&
                   (w->refactor_count != f.log_refactors || s->phase != f.log_phase)) {
            f.log_refactors = w->refactor_count;
            dual_log_summary(env, lp);
        }
        f.log_phase = s->phase;
    }
}

// Puts back the model bounds of every basic column that entered in phase 2 with the bounds its
// rows imply; 1 (status cleared) when an optimal run left such a column outside them by more
// than the feasibility tolerance, so that the loop goes on with the model bounds alone.
int dual_restore_model_bounds(Problem *lp) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    DualSimplexState *s = lp->dual;
    if (!d->implied_lb || !sol || !s || s->phase != 2) return 0;
    const double t = s->feas_tol;
    bool restored = false, passed = false;
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        if (j >= d->cols) continue;
        if (sol->basics->basic_lower[i] == d->lb[j] && sol->basics->basic_upper[i] == d->ub[j])
            continue;
        sol->basics->basic_lower[i] = d->lb[j];
        sol->basics->basic_upper[i] = d->ub[j];
        restored = true;
        passed = passed || sol->xb[i] < d->lb[j] - t || sol->xb[i] > d->ub[j] + t;
    }
    if (restored) dual_pricer_reset(spx_view(lp));
    if (!passed || lp->status != SOLSTAT_OPTIMAL) return 0;
    s->implied_bounds_off = 1;
    lp->status = SOLSTAT_NONE;
    return 1;
}

// Superbasic clean-up and end-game chain; true when the run resumes at the loop entry.
bool dual_exit_resumes(DualRun &r, int *k) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    SolutionState *sol = lp->solution;
    if (*k == 0 && dual_restore_model_bounds(lp)) {
        spx_frame_set_feasibility(lp, -1, -1);
        return true;
    }
    if (lp->status == SOLSTAT_OPTIMAL && sol && lp->dual) {
        bool ran = false;
        if (sol->dsb_list.length > 0) {
            ran = true;
            *k = dual_iteration_loop(env, lp, -f.cleanup_tol, f.restart);
            if (sol->dsb_list.length > 0)
                f.cleanup_tol = std::min(10.0 * f.cleanup_tol, lp->dual->opt_tol);
        }
        if (*k == 0 && sol->psb_list.length > 0) {
            ran = true;
            *k = primal_iteration_loop(env, lp, -f.cleanup_tol, f.restart);
            if (sol->dsb_list.length > 0)
                f.cleanup_tol = std::min(10.0 * f.cleanup_tol, lp->dual->opt_tol);
        }
        if (ran && *k == 0) {
            spx_frame_set_feasibility(lp, -1, -1);
            return true;
        }
    }
    spx_note_first_iteration(&f.first_end_test, sol ? sol->itcnt : 0);
    if (dual_remove_perturbation(env, lp, *k, f.crossover_stopped) ||
        dual_restore_tolerances(env, lp, &f.restorations, *k) ||
        dual_check_fixed_rows(env, lp, &f.second_end_test)) {
        spx_frame_set_feasibility(lp, -1, -1);
        return true;
    }
    return false;
}

// Finish of a stage; returns the step that follows (Setup for a re-solve, else Done).
Step dual_finish(DualRun &r, int *k) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    const LpSettings *ps = f.ps;
    SolutionState *sol = lp->solution;
    const bool trusted = ps->spx_early_accept != 0 && lp_tolerances_still_met(env, lp);
    if (sol && lp_has_factor(lp)) sol->basis_valid = 1;
    if (ps->spx_early_accept < 2 && lp_has_basic_solution(lp) && lp->factor &&
        (lp->factor->update_count > 0 || sol->basics->duals_stale)) {
        // Stale duals after a basic cost changed under the basis (a clean-up step that left a
        // dual superbasic row basic): the reduced costs are taken afresh with them.
        if (sol->basics->duals_stale && lp->dual)
            dual_compute_duals(spx_view(lp), sol->dj, sol->pi);
        else
            lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
        sol->basics->duals_stale = 0;
    }
    bool point_objective = false;
    if (lp_has_basic_solution(lp) && lp->dual && lp->work) {
        if (ps->spx_early_accept < 2 || !lp_tolerances_still_met(env, lp)) {
            // The objective first: on a factor that still holds updates (an early accepted
            // end skips the closing refactorisation) it takes the duals and reduced costs
            // afresh, which would clear those the fixed columns get here. The objective
            // leaves the fixed columns out, so the order does not change it.
            sol->objval = dual_infeas_sum(spx_view(lp), 1, lp->dual->phase);
            dual_final_reduced_costs(lp, sol->dj, 0);
            point_objective = lp->status == SOLSTAT_OPTIMAL && sol->dsb_list.length == 0;
        } else {
            dual_final_reduced_costs(lp, sol->dj, 1);
        }
    }
    if (lp->work) *f.markowitz = lp->work->markowitz;
    if (!trusted && lp->work && lp->dual) spx_check_unscaled_infeas(env, lp);
    spx_restore_excluded_columns(lp, ps->spx_early_accept);
    // The objective of an optimum is that of the point handed out, with the fixed columns
    // back at the values their statuses give. The dual form b'pi + d'x_N equals c'x only
    // while B x_B = b - N x_N holds exactly: with large right-hand sides or an
    // ill-conditioned basis the residual times pi moves it by far more than the tolerances.
    if (point_objective) sol->objval = spx_basic_objective(lp);
    rng_set_seed(env, f.seed);
    // An infeasible verdict whose certificate proves nothing on the caller's data is not
    // final while a re-solve is left: the scaled run re-solves unscaled as after an optimum
    // with unscaled infeasibilities, and the unscaled re-solve gives way to the scaled one as
    // after a limit. A first run on data the caller asked to leave unscaled has no unscaled
    // re-solve to turn to: it gives way at once to the last stage, on data scaled as by
    // default, where the terms of a row carry the rounding of their own size.
    const bool unproven = lp->status == SOLSTAT_INFEASIBLE && *k == 0 && f.stage < 2 &&
                          !spx_farkas_proves_infeasible(lp);
    const int next = spx_frame_resolve(&f, k, unproven);
    if (next == 1) r.perturb_at_start = 0;
    if (next) return Step::Setup;
    spx_frame_finish(&f, k);
    return Step::Done;
}

}   // namespace

int dual_simplex(Environment *env, Problem *lp, const SimplexRunArgs &args) {
    DualRun r;
    SpxRunFrame &f = r.f;
    spx_frame_open(&f, env, lp, SpxMethod::Dual, args);
    r.perturb_at_start = f.ps->perind;
    spx_frame_start(&f);
    // Basic costs and bounds left by another method are its own working data (a primal run
    // stopped in phase 1 holds its infeasibility costs and shifted bounds): load them afresh.
    if (lp->solution && lp->solution->method != SOLN_DUAL) lp_solution_values_stale(lp);
    if (lp->solution && lp->solution->method == SOLN_PRIMAL && lp_start_has_basis(lp) &&
        has_bounded_primal_superbasics(lp))
        lp_solution_basis_stale(lp);

    int k = 0;
    Step step = Step::Setup;
    while (step != Step::Done) {
        switch (step) {
        case Step::Setup:
            k = dual_setup(r);
            step = (k || lp->status != SOLSTAT_NONE) ? Step::Exit : Step::LoopEntry;
            break;
        case Step::LoopEntry:
            k = dual_loop_entry(r);
            step = k ? Step::Exit : Step::Loop;
            break;
        case Step::Loop:
            k = dual_main_loop(r);
            step = Step::Exit;
            break;
        case Step::Exit:
            if (dual_exit_resumes(r, &k)) {
                k = 0;
                step = Step::LoopEntry;
            } else {
                step = dual_finish(r, &k);
            }
            break;
        case Step::Done:
            break;
        }
    }
    return k;
}
