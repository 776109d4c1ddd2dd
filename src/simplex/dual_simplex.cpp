// The dual simplex driver: set-up of the run's records, the main loop under the iteration,
// time, objective and abort limits, the end-game chain, the final solution and status, and
// the re-solves when the scaled optimum is not optimal on the unscaled data.
#include "simplex/dual_simplex.h"

#include <cmath>
#include <cstdint>

#include "env/error_codes.h"
#include "model/problem_factor.h"
#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/random.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/lu_solve.h"
#include "simplex/basis_file.h"
#include "simplex/row_matrix.h"
#include "model/model.h"
#include "simplex/batch_pass.h"
#include "simplex/cleanup_loops.h"
#include "simplex/crossover.h"
#include "simplex/dual_iteration.h"
#include "simplex/dual_log.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/ratio_test.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"

namespace {

// A dual run, or a stage of one, starts: the status of the last run goes, and so does the
// primal simplex state, which the run makes wrong. The driver drops the records of other
// methods before the run.
void dual_run_starts(Problem *lp) {
    lp_clear_status(lp);
    primal_state_free(lp);
}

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

struct DualRun {
    Environment *env;
    Problem *lp;
    const LpSettings *ps;
    int stage = 0;               // 0 first solve, 1 unscaled re-solve, 2 scaled re-solve
    int scaling;                 // mode handed to lp_apply_scaling_param at each start
    int advanced;                // advanced-start flag of the starting basis
    int perturb_at_start;        // perturb the costs before the first iteration
    int kind;                    // pricing kind of the run
    int iteration_base;
    int phase1_base;
    int xover[4] = {0, 0, 0, 0}; // crossover counts carried into each start
    int reduced_itlim;           // iteration limit of an unscaled re-solve
    int iteration_cap;           // trunc(1.025 iterations) + 20 at an unscaled restart
    double objective_scale = 1e75;
    double superbasic_tol = 1e-10;
    int check_iteration;         // last "Elapsed time" checkpoint
    double check_time;
    int last_refactors = 0;      // refactorisation count at the last log line
    int last_phase = 0;          // phase at the previous iteration
    int last_adapt = 0;          // refactorisation count at the last pricing adaptation
    bool basis_built = false;
    int crossover_stopped = 0;
    int fixed_row_attempts = 0;
    int restorations = 0;
    int saved_attempts = 0, saved_restorations = 0;
    double saved_markowitz = 0.0;
    double saved_tol[4] = {0, 0, 0, 0};   // feasibility, optimality, dual base, dual
    int first_end_test = -1;
    double start_time;
    int abort_at_start;
    double *markowitz;
    int *resolve_allowed;
};

double *dual_norms_to_store(const DualRun &r) {
    const DualSimplexState *s = r.lp->dual;
    if (!s || !s->se) return nullptr;
    const int dpri = r.ps->dpriind;
    if ((dpri == DPRICE_EXACT || dpri == DPRICE_FULL_NORMS) && dpri != s->pricing_kind)
        return nullptr;
    return s->se->weights;
}

void set_feasibility(Problem *lp, int primal, int dual) {
    lp->solution->primal_feasible = primal;
    lp->solution->dual_feasible = dual;
}

// Basic right-hand side and basic values afresh for the present phase.
void recompute_basic_values(Problem *lp) {
    if (lp->dual->phase == 1)
        spx_row_activity(lp, lp->work->row_work);
    else
        spx_basic_rhs(lp);
    spx_basic_values(lp);
}

// Set-up steps of a (re)start; 0, or the code that ends the run.
int dual_setup(DualRun &r) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    int k = spx_open_run_records(env, lp, r.scaling, *r.markowitz, SOLN_DUAL);
    if (!k) k = dual_state_init(env, lp);
    if (k) return k;
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    DualSimplexState *s = lp->dual;
    dual_load_parameters(env, lp, r.kind);
    spx_load_run_counts(sol, r.iteration_base, r.phase1_base, r.xover);
    if (r.stage > 0) {
        s->dual_tol_base = r.saved_tol[2];
        s->dual_tol = r.saved_tol[3];
        if (r.stage == 1) w->itlim = r.reduced_itlim;
        if (r.stage == 2) {
            s->feas_tol = r.saved_tol[0];
            s->opt_tol = r.saved_tol[1];
        }
    }
    k = spx_prepare_columns(env, lp);
    if (k) return k;
    // A start of values without a basis goes through crossover from the superbasis.
    const bool values_only = r.advanced && lp_start_has_primal(lp) && lp_start_has_dual(lp);
    const double xover_start = values_only ? timer_elapsed(env) : 0.0;
    spx_build_start_basis(env, lp, sol->cstat, sol->head, r.advanced);
    r.basis_built = true;
    const bool crossover = values_only && lp_start_has_primal(lp) && lp_start_has_dual(lp) &&
                           !lp_start_has_basis(lp);
    if (crossover && r.abort_at_start) {
        lp_reset_factor(lp);
        lp->status = SOLSTAT_ABORTED;
        set_feasibility(lp, 0, 0);
        return 0;
    }
    if (lp->status != SOLSTAT_NONE) return 0;
    k = rowmat_build(lp);
    if (k) return k;
    k = dual_pricer_create_for_kind(env, lp);
    if (k) return k;
    spx_ratio_set_dual_tol(s->ratio, env, lp);
    if (crossover) {
        k = xover_dual(env, lp, xover_start, r.start_time, &r.crossover_stopped);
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
    Environment *env = r.env;
    Problem *lp = r.lp;
    int k = dual_prepare_solution(env, lp);
    if (k) return k;
    SimplexWork *w = lp->work;
    if (r.stage == 1) {
        double kappa = 0.0;
        if (qual_kappa_estimate(env, lp, &kappa) == 0 && kappa * r.objective_scale > 1e11 &&
            r.iteration_cap < r.ps->itlim)
            w->itlim = r.iteration_cap;
    }
    if (lp->solution->itcnt == r.iteration_base)
        dual_init_norms(env, lp, &r.abort_at_start, r.advanced);
    spx_progress_init(&lp->dual->progress, env, lp);
    r.last_phase = lp->dual->phase;
    return 0;
}

// The main loop; returns the code of a failing step (0 when it ended with a status).
int dual_main_loop(DualRun &r) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const LpSettings *ps = r.ps;
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    DualSimplexState *s = lp->dual;
    const double sense = lp->data->objsen;
    bool batch_stop = false;   // a batch pass stopped on a limit or the callback
    for (;;) {
        bool stop = batch_stop || sol->itcnt >= w->itlim || r.abort_at_start;
        if (!stop && ps->lp_cb_fn && ps->lp_cb_fn(env, lp, 2, ps->lp_cb_handle)) stop = true;
        if (!stop && cb_stop_requested(env)) stop = true;
        if (!stop && sol->itcnt != 0 && sol->itcnt % 25 == 0 &&
            timer_elapsed(env) - r.start_time > w->tilim)
            stop = true;
        if (stop) {
            const bool trusted = ps->spx_early_accept && lp_tolerances_still_met(env, lp);
            if (!trusted && (lp->factor->update_count > 0 || sol->itcnt == r.iteration_base)) {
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
            if (sol->itcnt >= w->itlim)
                lp->status = SOLSTAT_ITLIM;
            else if (timer_elapsed(env) - r.start_time > w->tilim)
                lp->status = SOLSTAT_TIMELIM;
            else
                lp->status = SOLSTAT_ABORTED;
            if (s->phase == 1)
                set_feasibility(lp, 0, 0);
            else
                set_feasibility(lp, 0, 1);
            return 0;
        }
        int k = 0;
        if (lp->factor->update_count == 0 && ps->spx_batch_pass >= 3 && s->phase > w->batch_phase) {
            w->batch_phase = s->phase;
            const int refactors = w->refactor_count;
            k = spx_batch_dual(env, lp, &r.check_iteration, &r.check_time, r.start_time);
            if (k) return k;
            if (w->refactor_count != refactors) {
                r.last_phase = s->phase;
                r.last_refactors = w->refactor_count;
            }
            // The pass's stop goes straight to the stop path: the callback is not asked again.
            if (w->batch_stopped) {
                batch_stop = true;
                continue;
            }
        }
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
                sol->objval = dual_infeas_sum(lp, 1, s->phase);
                if (s->phase == 2 && sol->objval * sense > w->objlim) {
                    lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
                    lp->status = SOLSTAT_OBJLIM;
                }
            }
            if (lp->status == SOLSTAT_OBJLIM) {
                set_feasibility(lp, 0, 1);
                return 0;
            }
        }
        if (lp->status != SOLSTAT_NONE) return 0;
        if (s->pricing_kind == DPRICE_STANDARD_THEN_EXACT && sol->itcnt >= 100)
            dual_switch_to_se(env, lp);
        if (s->pricing_kind == DPRICE_AUTO &&
            (w->refactor_count != r.last_adapt || s->phase != r.last_phase)) {
            r.last_adapt = w->refactor_count;
            dual_adapt_pricing(env, lp);
        }
        if (bas_restart_due(sol->itcnt, ps->basinterval))
            bas_write_restart(env, lp, RESTART_PERIODIC);
        if (ps->simdisplay && sol->itcnt >= r.check_iteration + 1000 && sol->itcnt % 1000 == 0 &&
            sol->itcnt != 0) {
            r.check_iteration = sol->itcnt;
            const double now = timer_elapsed(env);
            if (now - r.check_time >= 10.0) {
                r.check_time = now;
                msg_print(env->chan_results, "Elapsed time = %7.2f sec. (%d iterations).\n",
                       now - r.start_time, sol->itcnt);
                msg_flush_channel(env->chan_results);
            }
        }
        k = spx_progress_check(&s->progress, env, lp);
        if (k) return k;
        ++sol->itcnt;
        if (s->phase == 1) ++sol->phase1cnt;
        if (ps->simdisplay == 2) {
            dual_log_detail(env, lp);
        } else if (ps->simdisplay == 1 &&
                   (w->refactor_count != r.last_refactors || s->phase != r.last_phase)) {
            r.last_refactors = w->refactor_count;
            dual_log_summary(env, lp);
        }
        r.last_phase = s->phase;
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
        if (sol->basic_lower[i] == d->lb[j] && sol->basic_upper[i] == d->ub[j]) continue;
        sol->basic_lower[i] = d->lb[j];
        sol->basic_upper[i] = d->ub[j];
        restored = true;
        passed = passed || sol->xb[i] < d->lb[j] - t || sol->xb[i] > d->ub[j] + t;
    }
    if (restored) dual_pricer_reset(lp);
    if (!passed || lp->status != SOLSTAT_OPTIMAL) return 0;
    s->implied_bounds_off = 1;
    lp->status = SOLSTAT_NONE;
    return 1;
}

// Superbasic clean-up and end-game chain; true when the run resumes at the loop entry.
bool dual_exit_resumes(DualRun &r, int *k) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    SolutionState *sol = lp->solution;
    if (*k == 0 && dual_restore_model_bounds(lp)) {
        set_feasibility(lp, -1, -1);
        return true;
    }
    if (lp->status == SOLSTAT_OPTIMAL && sol && lp->dual) {
        bool ran = false;
        if (sol->dsb_list.length > 0) {
            ran = true;
            *k = dual_iteration_loop(env, lp, -r.superbasic_tol);
            if (sol->dsb_list.length > 0)
                r.superbasic_tol = std::min(10.0 * r.superbasic_tol, lp->dual->opt_tol);
        }
        if (*k == 0 && sol->psb_list.length > 0) {
            ran = true;
            *k = primal_iteration_loop(env, lp, -r.superbasic_tol);
            if (sol->dsb_list.length > 0)
                r.superbasic_tol = std::min(10.0 * r.superbasic_tol, lp->dual->opt_tol);
        }
        if (ran && *k == 0) {
            set_feasibility(lp, -1, -1);
            return true;
        }
    }
    spx_note_first_iteration(&r.first_end_test, sol ? sol->itcnt : 0);
    if (dual_remove_perturbation(env, lp, *k, r.crossover_stopped) ||
        dual_restore_tolerances(env, lp, &r.restorations, *k) ||
        dual_check_fixed_rows(env, lp, &r.fixed_row_attempts)) {
        set_feasibility(lp, -1, -1);
        return true;
    }
    return false;
}

// The iteration and crossover counts a re-solve starts from: those the run reached so far.
void carry_counters(DualRun &r, const SolutionState *sol) {
    r.iteration_base = sol->itcnt;
    r.phase1_base = sol->phase1cnt;
    r.xover[0] = sol->xover_ppush;
    r.xover[1] = sol->xover_pexch;
    r.xover[2] = sol->xover_dpush;
    r.xover[3] = sol->xover_dexch;
}

// The counters, Markowitz tolerance and tolerances of the dual state a re-solve starts
// from and the last stage puts back.
void remember_resolve_start(DualRun &r) {
    const DualSimplexState *s = r.lp->dual;
    r.saved_attempts = r.fixed_row_attempts;
    r.saved_restorations = r.restorations;
    r.saved_markowitz = *r.markowitz;
    r.saved_tol[0] = s->feas_tol;
    r.saved_tol[1] = s->opt_tol;
    r.saved_tol[2] = s->dual_tol_base;
    r.saved_tol[3] = s->dual_tol;
}

// Finish of a stage; returns the step that follows (Setup for a re-solve, else Done).
Step dual_finish(DualRun &r, int *k, uint32_t seed) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const LpSettings *ps = r.ps;
    SolutionState *sol = lp->solution;
    const bool trusted = ps->spx_early_accept != 0 && lp_tolerances_still_met(env, lp);
    if (sol && lp_has_factor(lp)) sol->basis_valid = 1;
    if (ps->spx_early_accept < 2 && lp_has_basic_solution(lp) && lp->factor &&
        (lp->factor->update_count > 0 || sol->duals_stale)) {
        // Stale duals after a basic cost changed under the basis (a clean-up step that left a
        // dual superbasic row basic): the reduced costs are taken afresh with them.
        if (sol->duals_stale && lp->dual)
            dual_compute_duals(lp, sol->dj, sol->pi);
        else
            lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
        sol->duals_stale = 0;
    }
    bool point_objective = false;
    if (lp_has_basic_solution(lp) && lp->dual && lp->work) {
        if (ps->spx_early_accept < 2 || !lp_tolerances_still_met(env, lp)) {
            // The objective first: on a factor that still holds updates (an early accepted
            // end skips the closing refactorisation) it takes the duals and reduced costs
            // afresh, which would clear those the fixed columns get here. The objective
            // leaves the fixed columns out, so the order does not change it.
            sol->objval = dual_infeas_sum(lp, 1, lp->dual->phase);
            dual_final_reduced_costs(lp, sol->dj, 0);
            point_objective = lp->status == SOLSTAT_OPTIMAL && sol->dsb_list.length == 0;
        } else {
            dual_final_reduced_costs(lp, sol->dj, 1);
        }
    }
    if (lp->work) *r.markowitz = lp->work->markowitz;
    if (!trusted && lp->work && lp->dual) spx_check_unscaled_infeas(env, lp);
    spx_restore_excluded_columns(lp, ps->spx_early_accept);
    // The objective of an optimum is that of the point handed out, with the fixed columns
    // back at the values their statuses give. The dual form b'pi + d'x_N equals c'x only
    // while B x_B = b - N x_N holds exactly: with large right-hand sides or an
    // ill-conditioned basis the residual times pi moves it by far more than the tolerances.
    if (point_objective) sol->objval = spx_basic_objective(lp);
    rng_set_seed(env, seed);
    double kappa = 0.0;
    // An infeasible verdict whose certificate proves nothing on the caller's data is not
    // final while a re-solve is left: the scaled run re-solves unscaled as after an optimum
    // with unscaled infeasibilities, and the unscaled re-solve gives way to the scaled one as
    // after a limit. A first run on data the caller asked to leave unscaled has no unscaled
    // re-solve to turn to: it gives way at once to the last stage, on data scaled as by
    // default, where the terms of a row carry the rounding of their own size.
    const bool unproven = lp->status == SOLSTAT_INFEASIBLE && *k == 0 && r.stage < 2 &&
                          !spx_farkas_proves_infeasible(lp);
    if (unproven && r.stage == 0 && ps->scaind < 0 && ps->spx_early_accept == 0 &&
        *r.resolve_allowed && sol && lp->dual &&
        spx_start_from_previous(env, lp, dual_norms_to_store(r)) == 0) {
        remember_resolve_start(r);
        *r.resolve_allowed = 0;
        r.scaling = 0;
        r.advanced = 1;
        r.kind = lp->dual->pricing_kind;
        carry_counters(r, sol);
        dual_run_starts(lp);
        r.stage = 2;
        *k = 0;
        return Step::Setup;
    }
    if (ps->spx_early_accept == 0 && (lp->status == SOLSTAT_OPTIMAL_INFEAS || unproven) &&
        *r.resolve_allowed && r.stage == 0 && lp_is_scaled(lp, nullptr) && sol && lp->dual &&
        qual_kappa_estimate(env, lp, &kappa) == 0 &&
        spx_start_from_previous(env, lp, dual_norms_to_store(r)) == 0) {
        DualSimplexState *s = lp->dual;
        remember_resolve_start(r);
        r.objective_scale = std::fabs(sol->objval) + 1.0;
        r.iteration_cap = (int)(sol->itcnt * 1.025) + 20;
        r.reduced_itlim = ps->itlim;
        if (kappa * r.objective_scale >= 1e11 && r.iteration_cap < ps->itlim)
            r.reduced_itlim = r.iteration_cap;
        r.scaling = -1;
        r.perturb_at_start = 0;
        r.fixed_row_attempts = 0;
        r.restorations = 0;
        r.advanced = 1;
        r.kind = s->pricing_kind;
        carry_counters(r, sol);
        dual_run_starts(lp);
        r.stage = 1;
        *k = 0;
        return Step::Setup;
    }
    if (r.stage == 1 && (lp->status == SOLSTAT_ITLIM || lp->status == SOLSTAT_TIMELIM ||
                         lp->status == SOLSTAT_ABORTED || *k == Err::BasisSingular || unproven)) {
        *r.resolve_allowed = 0;
        r.scaling = ps->scaind;
        r.fixed_row_attempts = r.saved_attempts;
        r.restorations = r.saved_restorations;
        *r.markowitz = r.saved_markowitz;
        if (sol) carry_counters(r, sol);
        dual_run_starts(lp);
        r.stage = 2;
        *k = 0;
        return Step::Setup;
    }
    int basis_valid = 0;
    if (*k == 0 && !r.crossover_stopped && lp_has_simplex_basis(lp, &basis_valid)) {
        const int st = spx_start_from_previous(env, lp, dual_norms_to_store(r));
        if (st) {
            lp->status = SOLSTAT_NONE;
            set_feasibility(lp, 0, 0);
            *k = st;
        }
    }
    if (*k == QVRERR_NO_MEMORY && r.basis_built && sol && sol->itcnt > r.check_iteration) {
        dual_state_free(lp);
        spx_save_recovery_basis(env, lp, false);
    }
    msg_flush_channel(env->chan_results);
    if (r.crossover_stopped) {
        // The caller's point, still in the start, is the run's solution; the crossover
        // counts stay with it.
        if (sol) carry_counters(r, sol);
        const int st = spx_solution_from_start(lp);
        if (st) {
            lp->status = SOLSTAT_NONE;
            *k = st;
        }
        sol = lp->solution;
        if (sol) {
            set_feasibility(lp, 0, 0);
            spx_load_run_counts(sol, r.iteration_base, r.phase1_base, r.xover);
        }
    }
    if (lp_has_basic_solution(lp) && sol->dsb_list.length > 0 && ps->simdisplay)
        msg_print(env->chan_results, "Dual superbasis exists (%d).\n", sol->dsb_list.length);
    if (lp->factor) {
        lp->factor->row_cache.length = 0;
        lp->factor->row_cache_index = -1;
    }
    spx_restore_limits(r.first_end_test, env, lp);
    if (*k == Err::BoundsContradictory) {
        lp->status = SOLSTAT_INFEASIBLE;
        if (lp->solution) lp->solution->basis_valid = 0;
        *k = 0;
    }
    return Step::Done;
}

}   // namespace

int dual_simplex(Environment *env, Problem *lp, int iteration_base, int phase1_base,
                 double start_time, int pricing_kind, double *markowitz, int abort_at_start,
                 int *resolve_allowed) {
    const LpSettings *ps = env->lp_settings;
    DualRun r;
    r.env = env;
    r.lp = lp;
    r.ps = ps;
    r.scaling = ps->scaind;
    r.advanced = ps->advind;
    r.perturb_at_start = ps->perind;
    r.kind = pricing_kind;
    r.iteration_base = iteration_base;
    r.phase1_base = phase1_base;
    r.reduced_itlim = ps->itlim;
    r.iteration_cap = ps->itlim;
    r.check_iteration = iteration_base;
    r.check_time = start_time;
    r.start_time = start_time;
    r.abort_at_start = abort_at_start;
    r.markowitz = markowitz;
    r.resolve_allowed = resolve_allowed;

    spx_save_limits(&r.first_end_test, env, lp);
    uint32_t seed = 0;
    rng_get_seed(env, &seed);
    if (lp_soln_has_psuperbasics(lp) && ps->advind && ps->simdisplay)
        msg_print(env->chan_results, "%d primal superbasics exist.\n",
               lp->solution->psb_list.length);
    dual_run_starts(lp);
    // Basic costs and bounds left by another method are its own working data (a primal run
    // stopped in phase 1 holds its infeasibility costs and shifted bounds): load them afresh.
    if (lp->solution && lp->solution->method != SOLN_DUAL) lp_solution_values_stale(lp);
    if (lp->solution && lp->solution->method == SOLN_PRIMAL && lp_start_has_basis(lp) &&
        has_bounded_primal_superbasics(lp))
        lp_solution_basis_stale(lp);
    spx_reset_batch_phase(env, lp);
    rng_set_seed(env, 1);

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
                step = dual_finish(r, &k, seed);
            }
            break;
        case Step::Done:
            break;
        }
    }
    return k;
}
