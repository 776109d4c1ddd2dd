// The primal simplex driver: set-up of the run's records, the main loop under the iteration,
// time, objective and abort limits, the final solution and status, and one re-solve without
// scaling when the scaled optimum is not optimal on the unscaled data; with the optimiser
// worker that frames a run by presolve.
#include <cmath>
#include <algorithm>
#include <cstdint>

#include "env/error_codes.h"
#include "model/problem_factor.h"
#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/random.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/lu_solve.h"
#include "simplex/basis_file.h"
#include "simplex/row_matrix.h"
#include "model/compress.h"
#include "model/model.h"
#include "qovra.h"
#include "simplex/batch_pass.h"
#include "simplex/cleanup_loops.h"
#include "simplex/crossover.h"
#include "simplex/dual_simplex.h"
#include "simplex/perturbation.h"
#include "simplex/dual_state.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/run_setup.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"

namespace {

// A primal run, or a stage of one, starts: the status of the last run goes, the solution's
// basic values are loaded afresh, and the dual simplex state, which the run makes wrong, goes.
// The driver drops the records of other methods before the run.
void primal_run_starts(Problem *lp) {
    lp_clear_status(lp);
    lp_solution_values_stale(lp);
    dual_state_free(lp);
}

// Restarts of one call past rays that did not prove unboundedness.
constexpr int kRayRestarts = 8;

struct PrimalRun {
    Environment *env;
    Problem *lp;
    const LpSettings *ps;
    int stage = 0;             // 0 first solve, 1 unscaled re-solve, 2 scaled re-solve
    int scaling;
    int advanced;
    int kind;
    int iteration_base;
    int phase1_base;
    int xover[4] = {0, 0, 0, 0};
    int stop;
    int first_end_test = -1;
    int xover_stopped = 0;     // crossover stopped on a limit; its point is in the start
    int check_iteration;
    double check_time;
    double start_time;
    double *markowitz;
    int *restart_allowed;
    double saved_tol[4] = {0, 0, 0, 0};  // feasibility, bound base, bound, optimality
    double saved_markowitz = 0.0;
    int resolve_itlim = 0;     // iteration limit of the unscaled re-solve
    int resolve_cap = 0;       // trunc(1.025 x iterations) + 20 at the re-solve's start
    double resolve_scale = 0.0;// |objective| + 1 at the re-solve's start
    double cleanup_tol = 1e-10;// minimum step of the superbasic clean-up loops, negated
    int restore_count = 0;     // end-test resumes: tolerance restoration
    int reinclude_count = 0;   // end-test resumes: reinclusion of dropped columns
    int saved_counts[2] = {0, 0};
    int ray_restarts = 0;      // restarts past a ray that did not prove unboundedness
    bool basis_built = false;  // a starting basis was built: a recovery file can be written
    int log_phase = 0;         // phase of the previous iteration, for the summary log
    int log_refactors = 0;     // refactorisation count at the last summary line
};

void set_feasibility(Problem *lp, int primal, int dual) {
    lp->solution->primal_feasible = primal;
    lp->solution->dual_feasible = dual;
}

int setup(PrimalRun &r) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    int k = spx_open_run_records(env, lp, r.scaling, *r.markowitz, SOLN_PRIMAL);
    if (!k) k = primal_state_init(env, lp);
    if (k) return k;
    const LpData *d = lp->data;
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    PrimalSimplexState *s = lp->primal;
    primal_set_params(env, lp, r.kind);
    spx_load_run_counts(sol, r.iteration_base, r.phase1_base, r.xover);
    if (r.stage > 0) {
        s->bound_tol_base = r.saved_tol[1];
        s->bound_tol = r.saved_tol[2];
        if (r.stage == 1) w->itlim = r.resolve_itlim;
        if (r.stage == 2) {
            s->feas_tol = r.saved_tol[0];
            s->opt_tol = r.saved_tol[3];
        }
    }
    k = spx_prepare_columns(env, lp);
    if (k) return k;
    std::copy(d->lb, d->lb + d->range_end, s->work_lb);
    std::copy(d->ub, d->ub + d->range_end, s->work_ub);
    std::copy(d->rhs, d->rhs + d->rows, s->work_rhs);
    // A start of values without a basis goes through crossover from the superbasis.
    const bool values_only = r.advanced && lp_start_has_primal(lp) && lp_start_has_dual(lp);
    const double xover_start = values_only ? timer_elapsed(env) : 0.0;
    spx_build_start_basis(env, lp, sol->cstat, sol->head, r.advanced);
    r.basis_built = true;
    if (values_only && lp_start_has_primal(lp) && lp_start_has_dual(lp) &&
        !lp_start_has_basis(lp)) {
        if (r.stop) {
            lp_reset_factor(lp);
            lp->status = SOLSTAT_ABORTED;
            set_feasibility(lp, 0, 0);
            return 0;
        }
        k = xover_primal(env, lp, xover_start, r.start_time, &r.xover_stopped);
        sol->values_current = 0;
        if (k) return k;
    }
    if (lp->status != SOLSTAT_NONE) return 0;
    k = primal_pricer_create(env, lp);
    if (k) return k;
    spx_ratio_set_primal_tol(s->ratio, env, lp);
    r.log_phase = s->phase;
    r.log_refactors = w->refactor_count;
    if (r.ps->perind && r.stage == 0) {
        k = primal_prepare(env, lp);
        if (k) return k;
        spx_perturb_primal_bounds(&s->perturb, env, lp);
    }
    return 0;
}

int loop_entry(PrimalRun &r) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const int k = primal_prepare(env, lp);
    if (k) return k;
    // An ill-conditioned basis in the unscaled re-solve gets only the short re-solve budget.
    double kappa = 0.0;
    if (r.stage == 1 && qual_kappa_estimate(env, lp, &kappa) == 0 &&
        r.resolve_scale * kappa > 1e11)
        lp->work->itlim = r.resolve_cap;
    if (lp->solution->itcnt == r.iteration_base) {
        primal_se_reset_weights(lp);
        primal_norms_start(env, lp, &r.stop);
    }
    spx_progress_mark(&lp->primal->progress, lp);
    return 0;
}

// Stops at a limit with the duals of the basis; 0 or the code of the refactorisation.
int stop_at_limit(PrimalRun &r) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    if (!(r.ps->spx_early_accept && lp_tolerances_still_met(env, lp)) &&
        lp->factor->update_count > 0) {
        const int k = primal_refactor(env, lp);
        if (k) return k;
    }
    lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
    if (sol->itcnt >= w->itlim)
        lp->status = SOLSTAT_ITLIM;
    else if (timer_elapsed(env) - r.start_time > w->tilim)
        lp->status = SOLSTAT_TIMELIM;
    else
        lp->status = SOLSTAT_ABORTED;
    set_feasibility(lp, lp->primal->phase == 2 ? 1 : 0, 0);
    return 0;
}

int main_loop(PrimalRun &r) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const LpSettings *ps = r.ps;
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    PrimalSimplexState *s = lp->primal;
    const double sense = lp->data->objsen;
    for (;;) {
        bool stop = sol->itcnt >= w->itlim || r.stop;
        if (!stop && ps->lp_cb_fn && ps->lp_cb_fn(env, lp, 1, ps->lp_cb_handle)) stop = true;
        if (!stop && cb_stop_requested(env)) stop = true;
        if (!stop && sol->itcnt != 0 && sol->itcnt % 25 == 0 &&
            timer_elapsed(env) - r.start_time > w->tilim)
            stop = true;
        if (stop) return stop_at_limit(r);
        int k = 0;
        if (lp->factor->update_count == 0 && ps->spx_batch_pass >= 2 && s->phase > w->batch_phase) {
            w->batch_phase = s->phase;
            const int refactors = w->refactor_count;
            k = spx_batch_primal(env, lp, &r.check_iteration, &r.check_time, r.start_time);
            if (k) return k;
            if (w->refactor_count != refactors) {
                r.log_phase = s->phase;
                r.log_refactors = w->refactor_count;
            }
            if (w->batch_stopped) return stop_at_limit(r);
        }
        const int enter_before = sol->itcnt;
        k = primal_iteration(env, lp);
        if (k) return k;
        (void)enter_before;
        // The objective limit is tested on every phase-2 objective but an unbounded one, the
        // optimal one included.
        if (s->phase == 2 && lp->status != SOLSTAT_UNBOUNDED && sol->objval * sense < w->objlim) {
            bool below = true;
            if (!(ps->spx_early_accept >= 1 && lp_tolerances_still_met(env, lp))) {
                // Confirmed on a fresh factor before the run stops on it.
                if (lp->factor->update_count > 0) {
                    k = primal_refactor(env, lp);
                    if (k) return k;
                }
                sol->objval = primal_phase_objective(lp);
                below = s->phase == 2 && sol->objval * sense < w->objlim;
                if (below) lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
            }
            if (below) {
                lp->status = SOLSTAT_OBJLIM;
                set_feasibility(lp, 1, 0);
                return 0;
            }
        }
        if (lp->status != SOLSTAT_NONE) return 0;
        if (lp->factor->update_count == 0 && s->pricing_kind == PPRICE_AUTO) primal_switch_to_devex(env, lp);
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
        if (ps->simdisplay >= 2) {
            const bool flip = w->last_leave_slot < 0;
            primal_log_detail(env, lp, w->last_enter, w->last_leave, flip);
        } else if (ps->simdisplay == 1 &&
                   (w->refactor_count > r.log_refactors || s->phase != r.log_phase)) {
            r.log_refactors = w->refactor_count;
            primal_log_summary(env, lp);
        }
        r.log_phase = s->phase;
    }
}

// Superbasic variables left by a crossover at an optimal or unbounded end are removed by the
// clean-up loops; true when the run resumes at the loop entry (*k 0), false when there was
// nothing to remove or a loop failed (*k its code).
bool superbasic_cleanup(PrimalRun &r, int *k) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const SolutionState *sol = lp->solution;
    if (!sol || !lp->primal) return false;
    const int status = lp->status;
    const bool primal_left = sol->psb_list.length > 0, dual_left = sol->dsb_list.length > 0;
    if (!((status == SOLSTAT_OPTIMAL && (primal_left || dual_left)) ||
          (status == SOLSTAT_UNBOUNDED && dual_left)))
        return false;
    if (status == SOLSTAT_OPTIMAL && primal_left) {
        *k = primal_iteration_loop(env, lp, -r.cleanup_tol);
        if (*k) return false;
    }
    if (sol->dsb_list.length > 0) {
        *k = dual_iteration_loop(env, lp, -r.cleanup_tol);
        if (*k) return false;
    }
    if (sol->psb_list.length > 0 || sol->dsb_list.length > 0)
        r.cleanup_tol = std::min(10.0 * r.cleanup_tol, lp->primal->opt_tol);
    set_feasibility(lp, -1, -1);
    return true;
}

void carry_counters(PrimalRun &r, const SolutionState *sol) {
    r.iteration_base = sol->itcnt;
    r.phase1_base = sol->phase1cnt;
    r.xover[0] = sol->xover_ppush;
    r.xover[1] = sol->xover_pexch;
    r.xover[2] = sol->xover_dpush;
    r.xover[3] = sol->xover_dexch;
}

// The tolerances, Markowitz tolerance and end-test counts a re-solve starts from and the
// last stage puts back.
void remember_resolve_start(PrimalRun &r) {
    const PrimalSimplexState *s = r.lp->primal;
    r.saved_tol[0] = s->feas_tol;
    r.saved_tol[1] = s->bound_tol_base;
    r.saved_tol[2] = s->bound_tol;
    r.saved_tol[3] = s->opt_tol;
    r.saved_markowitz = *r.markowitz;
    r.saved_counts[0] = r.restore_count;
    r.saved_counts[1] = r.reinclude_count;
}

// Final solution and status of a stage; true when a re-solve follows.
bool finish(PrimalRun &r, int *k, uint32_t seed) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const LpSettings *ps = r.ps;
    SolutionState *sol = lp->solution;
    PrimalSimplexState *s = lp->primal;
    rng_set_seed(env, seed);
    // The partial pricer's marks must not outlive the run: other methods read the marks.
    primal_partial_release(lp);
    if (sol && lp_has_factor(lp)) sol->basis_valid = 1;
    bool point_objective = false;
    if (lp_has_basic_solution(lp) && s && lp->work && lp->factor && lp->factor->valid) {
        lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
        primal_final_reduced_costs(lp);
        sol->objval = primal_phase_objective(lp);
        point_objective = lp->status == SOLSTAT_OPTIMAL && sol->dsb_list.length == 0;
    }
    if (lp->work) *r.markowitz = lp->work->markowitz;
    const bool trusted = ps->spx_early_accept != 0 && lp_tolerances_still_met(env, lp);
    if (!trusted && lp->work && s && *k == 0) spx_check_unscaled_infeas(env, lp);
    spx_restore_excluded_columns(lp, ps->spx_early_accept);
    // The objective of an optimum is that of the point handed out: a column fixed out of the
    // run at its lower bound may be reported at an upper bound that differs by up to 1e-10.
    if (point_objective) sol->objval = spx_basic_objective(lp);
    double kappa = 0.0;
    // An unbounded verdict whose ray a bounded variable stops on the caller's data, or an
    // infeasible one that neither the phase-1 duals nor a row of the basis inverse prove
    // there, is not final while a re-solve is left: the scaled run re-solves unscaled as
    // after an optimum with unscaled infeasibilities, and the unscaled re-solve gives way to
    // the scaled one as after a limit. A first run on data the caller asked to leave unscaled
    // has no unscaled re-solve to turn to: it gives way at once to the last stage, on data
    // scaled as by default.
    const bool unproven =
        *k == 0 && r.stage < 2 &&
        ((lp->status == SOLSTAT_UNBOUNDED && !spx_ray_proves_unbounded(lp)) ||
         (lp->status == SOLSTAT_INFEASIBLE && !spx_primal_infeasibility_proven(lp)));
    // An unbounded verdict on unscaled data whose ray a bounded basic variable stops in the
    // caller's units: its entry in the ray was below the ratio test's pivot tolerance. The
    // stage starts again from the basis the ray reaches at that stop, made by a fresh
    // factorization instead of an update on the tiny entry; a few times at most. On scaled
    // data that basis may be singular to the factorization, whose tolerances are absolute:
    // there the re-solves below come first.
    if (unproven && lp->status == SOLSTAT_UNBOUNDED && !lp_is_scaled(lp, nullptr) &&
        ps->spx_early_accept == 0 && sol && s &&
        r.ray_restarts < kRayRestarts && spx_start_past_unproven_ray(env, lp)) {
        ++r.ray_restarts;
        r.advanced = 1;
        r.kind = s->pricing_kind;
        carry_counters(r, sol);
        primal_run_starts(lp);
        *k = 0;
        return true;
    }
    if (unproven && r.stage == 0 && ps->scaind < 0 && ps->spx_early_accept == 0 &&
        *r.restart_allowed && sol && s && spx_start_from_previous(env, lp, nullptr) == 0) {
        remember_resolve_start(r);
        *r.restart_allowed = 0;
        r.scaling = 0;
        r.advanced = 1;
        r.kind = s->pricing_kind;
        carry_counters(r, sol);
        primal_run_starts(lp);
        r.stage = 2;
        *k = 0;
        return true;
    }
    if (ps->spx_early_accept == 0 && (lp->status == SOLSTAT_OPTIMAL_INFEAS || unproven) &&
        *r.restart_allowed && r.stage == 0 &&
        lp_is_scaled(lp, nullptr) && sol && s && qual_kappa_estimate(env, lp, &kappa) == 0 &&
        spx_start_from_previous(env, lp, nullptr) == 0) {
        remember_resolve_start(r);
        const double scale = std::fabs(sol->objval) + 1.0;
        const int cap = (int)(sol->itcnt * 1.025) + 20;
        r.resolve_scale = scale;
        r.resolve_cap = cap;
        r.resolve_itlim = ps->itlim;
        if (scale * kappa >= 1e11 && cap < ps->itlim) r.resolve_itlim = cap;
        r.scaling = -1;
        r.advanced = 1;
        r.kind = s->pricing_kind;
        r.restore_count = r.reinclude_count = 0;
        carry_counters(r, sol);
        primal_run_starts(lp);
        r.stage = 1;
        *k = 0;
        return true;
    }
    if (r.stage == 1 && (lp->status == SOLSTAT_ITLIM || lp->status == SOLSTAT_TIMELIM ||
                         lp->status == SOLSTAT_ABORTED || *k == Err::BasisSingular || unproven)) {
        *r.restart_allowed = 0;
        r.scaling = ps->scaind;
        *r.markowitz = r.saved_markowitz;
        r.restore_count = r.saved_counts[0];
        r.reinclude_count = r.saved_counts[1];
        if (sol) carry_counters(r, sol);
        primal_run_starts(lp);
        r.stage = 2;
        *k = 0;
        return true;
    }
    int basis_valid = 0;
    if (*k == 0 && !r.xover_stopped && lp_has_simplex_basis(lp, &basis_valid)) {
        const int st = spx_start_from_previous(env, lp, nullptr);
        if (st) {
            lp->status = SOLSTAT_NONE;
            set_feasibility(lp, 0, 0);
            *k = st;
        }
    }
    if (*k == QVRERR_NO_MEMORY && r.basis_built && sol && sol->itcnt > r.check_iteration) {
        primal_state_free(lp);
        spx_save_recovery_basis(env, lp, true);
    }
    // The partial pricer marks columns in the per-column flags: the column classification
    // and the fixed-column list are counted afresh by the next run.
    if (lp->primal && primal_kind_is_partial(lp->primal->pricing_kind)) {
        lp_work_invalidate_counts(lp);
        lp_work_invalidate_aux(lp);
    }
    msg_flush_channel(env->chan_results);
    if (r.xover_stopped) {
        // The point crossover reached, stored in the start, is the run's solution; the
        // crossover counts stay with it.
        if (sol) carry_counters(r, sol);
        const int st = spx_solution_from_start(lp);
        if (st) {
            lp->status = SOLSTAT_NONE;
            *k = st;
        }
        if (lp->solution) {
            set_feasibility(lp, 0, 0);
            spx_load_run_counts(lp->solution, r.iteration_base, r.phase1_base, r.xover);
        }
    }
    if (lp_has_basic_solution(lp) && lp->solution->psb_list.length > 0 && ps->simdisplay)
        msg_print(env->chan_results, "Primal superbasis exists (%d).\n",
                  lp->solution->psb_list.length);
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
    return false;
}

}  // namespace

int primal_simplex(Environment *env, Problem *lp, int iterations0, int phase1_iterations0,
                   double start_time, int kind, double *markowitz, int stop,
                   int *restart_allowed, PrimalZeroObjectiveFn zero_objective) {
    const LpSettings *ps = env->lp_settings;
    PrimalRun r;
    r.env = env;
    r.lp = lp;
    r.ps = ps;
    r.scaling = ps->scaind;
    r.advanced = ps->advind;
    r.kind = kind;
    r.iteration_base = iterations0;
    r.phase1_base = phase1_iterations0;
    r.stop = stop;
    r.check_iteration = iterations0;
    r.check_time = start_time;
    r.start_time = start_time;
    r.markowitz = markowitz;
    r.restart_allowed = restart_allowed;

    spx_save_limits(&r.first_end_test, env, lp);
    uint32_t seed = 0;
    rng_get_seed(env, &seed);
    if (lp_soln_has_dsuperbasics(lp) && ps->advind && ps->simdisplay)
        msg_print(env->chan_results, "%d dual superbasics exist.\n",
                  lp->solution->dsb_list.length);
    LpSettings *settings = env->lp_settings;
    if (zero_objective && settings->zero_obj_start && settings->preind &&
        !(settings->advind && (lp_start_has_basis(lp) || lp_start_has_dual(lp)))) {
        // A feasible basis of the problem without costs is the start of the real run. The
        // switch is off around the inner solve so that it does not recurse, and it gets back
        // the value it had on every path.
        const int saved = settings->zero_obj_start;
        settings->zero_obj_start = 0;
        const int zk = zero_objective(env, lp);
        settings->zero_obj_start = saved;
        if (zk) return zk < 0 ? -zk : zk;
        r.advanced = 1;
        if (lp->solution) {
            r.iteration_base += lp->solution->itcnt;
            r.phase1_base += lp->solution->phase1cnt;
            r.xover[0] = lp->solution->xover_ppush;
            r.xover[1] = lp->solution->xover_pexch;
            r.xover[2] = lp->solution->xover_dpush;
            r.xover[3] = lp->solution->xover_dexch;
        }
        if (lp->primal) r.kind = lp->primal->pricing_kind;
    }
    primal_run_starts(lp);
    spx_reset_batch_phase(env, lp);
    rng_set_seed(env, 1);
    int k;
    for (;;) {
        k = setup(r);
        // Iterating resumes while an end test finds the result not final.
        for (;;) {
            if (!k && lp->status == SOLSTAT_NONE) {
                k = loop_entry(r);
                if (!k) k = main_loop(r);
            }
            if (!k && superbasic_cleanup(r, &k)) continue;
            if (lp->solution) spx_note_first_iteration(&r.first_end_test, lp->solution->itcnt);
            if (primal_remove_perturbation(env, lp, k, r.xover_stopped)) continue;
            rng_set_seed(env, seed);
            if (primal_restore_tolerances(env, lp, &r.restore_count, k)) continue;
            if (primal_reinclude_dropped(env, lp, &r.reinclude_count)) continue;
            break;
        }
        if (!finish(r, &k, seed)) break;
    }
    return k;
}
