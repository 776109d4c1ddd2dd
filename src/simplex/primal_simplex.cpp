// The primal simplex driver: set-up of the run's records, the main loop under the iteration,
// time, objective and abort limits, the final solution and status, and one re-solve without
// scaling when the scaled optimum is not optimal on the unscaled data. What it shares with
// the dual driver (the entry, the stop tests, the batch pass, the tail of every iteration,
// the re-solve decisions and the end of the call) is the run frame's.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "simplex/batch_pass.h"
#include "simplex/cleanup_loops.h"
#include "simplex/crossover.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/run_frame.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"

namespace {

// Restarts of one call past rays that did not prove unboundedness.
constexpr int kRayRestarts = 8;

// One call of the primal driver: the frame it shares with the dual driver and what the
// primal keeps besides.
struct PrimalRun {
    SpxRunFrame f;
    int ray_restarts = 0;      // restarts past a ray that did not prove unboundedness
};

int setup(PrimalRun &r) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    int k = spx_frame_open_records(&f);
    if (k) return k;
    const LpData *d = lp->data;
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    PrimalSimplexState *s = lp->primal;
    std::copy(d->lb, d->lb + d->range_end, s->work_lb);
    std::copy(d->ub, d->ub + d->range_end, s->work_ub);
    std::copy(d->rhs, d->rhs + d->rows, s->work_rhs);
    // A start of values without a basis goes through crossover from the superbasis.
    double xover_start = 0.0;
    if (spx_frame_start_basis(&f, &xover_start)) {
        if (f.stop) {
            spx_frame_stop_before_crossover(&f);
            return 0;
        }
        k = xover_primal(env, lp, xover_start, f.start_time, &f.crossover_stopped);
        sol->values_current = 0;
        if (k) return k;
    }
    if (lp->status != SOLSTAT_NONE) return 0;
    k = primal_pricer_create(env, lp);
    if (k) return k;
    spx_ratio_set_primal_tol(s->ratio, env, lp);
    f.log_phase = s->phase;
    f.log_refactors = w->refactor_count;
    if (f.ps->perind && f.stage == 0) {
        k = primal_prepare(env, lp);
        if (k) return k;
        spx_perturb_primal_bounds(&s->perturb, env, lp);
    }
    return 0;
}

int loop_entry(PrimalRun &r) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    const int k = primal_prepare(env, lp);
    if (k) return k;
    // An ill-conditioned basis in the unscaled re-solve gets only the short re-solve budget.
    double kappa = 0.0;
    if (f.stage == 1 && qual_kappa_estimate(env, lp, &kappa) == 0 &&
        f.resolve_scale * kappa > 1e11)
        lp->work->itlim = f.resolve_cap;
    if (lp->solution->itcnt == f.iteration_base) {
        primal_se_reset_weights(spx_view(lp));
        primal_norms_start(env, lp, &f.stop);
    }
    spx_progress_mark(&lp->primal->progress, lp);
    return 0;
}

// Stops at a limit with the duals of the basis; 0 or the code of the refactorisation.
int stop_at_limit(PrimalRun &r) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    SolutionState *sol = lp->solution;
    if (!(f.ps->spx_early_accept && lp_tolerances_still_met(env, lp)) &&
        lp->factor->update_count > 0) {
        const int k = primal_refactor(env, lp);
        if (k) return k;
    }
    lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
    lp->status = spx_frame_stop_status(&f);
    spx_frame_set_feasibility(lp, lp->primal->phase == 2 ? 1 : 0, 0);
    return 0;
}

int main_loop(PrimalRun &r) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    const LpSettings *ps = f.ps;
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    PrimalSimplexState *s = lp->primal;
    const double sense = lp->data->objsen;
    for (;;) {
        if (spx_frame_stop_due(&f, false)) return stop_at_limit(r);
        bool batch_stop = false;
        int k = spx_frame_batch_pass(&f, &s->phase, 2, spx_batch_primal, &batch_stop);
        if (k) return k;
        if (batch_stop) return stop_at_limit(r);
        k = primal_iteration(env, lp);
        if (k) return k;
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
                spx_frame_set_feasibility(lp, 1, 0);
                return 0;
            }
        }
        if (lp->status != SOLSTAT_NONE) return 0;
        if (lp->factor->update_count == 0 && s->pricing_kind == PPRICE_AUTO)
            primal_switch_to_devex(env, lp);
        k = spx_frame_iteration_tail(&f, &s->progress, &s->phase);
        if (k) return k;
        if (ps->simdisplay >= 2) {
            const bool flip = w->last_leave_slot < 0;
            primal_log_detail(env, lp, w->last_enter, w->last_leave, flip);
        } else if (ps->simdisplay == 1 &&
                   (w->refactor_count > f.log_refactors || s->phase != f.log_phase)) {
            f.log_refactors = w->refactor_count;
            primal_log_summary(env, lp);
        }
        f.log_phase = s->phase;
    }
}

// Superbasic variables left by a crossover at an optimal or unbounded end are removed by the
// clean-up loops; true when the run resumes at the loop entry (*k 0), false when there was
// nothing to remove or a loop failed (*k its code).
bool superbasic_cleanup(PrimalRun &r, int *k) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    const SolutionState *sol = lp->solution;
    if (!sol || !lp->primal) return false;
    const int status = lp->status;
    const bool primal_left = sol->psb_list.length > 0, dual_left = sol->dsb_list.length > 0;
    if (!((status == SOLSTAT_OPTIMAL && (primal_left || dual_left)) ||
          (status == SOLSTAT_UNBOUNDED && dual_left)))
        return false;
    if (status == SOLSTAT_OPTIMAL && primal_left) {
        *k = primal_iteration_loop(env, lp, -f.cleanup_tol, f.restart);
        if (*k) return false;
    }
    if (sol->dsb_list.length > 0) {
        *k = dual_iteration_loop(env, lp, -f.cleanup_tol, f.restart);
        if (*k) return false;
    }
    if (sol->psb_list.length > 0 || sol->dsb_list.length > 0)
        f.cleanup_tol = std::min(10.0 * f.cleanup_tol, lp->primal->opt_tol);
    spx_frame_set_feasibility(lp, -1, -1);
    return true;
}

// Final solution and status of a stage; true when a re-solve follows.
bool finish(PrimalRun &r, int *k) {
    SpxRunFrame &f = r.f;
    Environment *env = f.env;
    Problem *lp = f.lp;
    const LpSettings *ps = f.ps;
    SolutionState *sol = lp->solution;
    PrimalSimplexState *s = lp->primal;
    rng_set_seed(env, f.seed);
    // The partial pricer's marks must not outlive the run: other methods read the marks.
    if (lp->work) primal_partial_release(spx_view(lp));
    if (sol && lp_has_factor(lp)) sol->basis_valid = 1;
    bool point_objective = false;
    if (lp_has_basic_solution(lp) && s && lp->work && lp->factor && lp->factor->valid) {
        lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
        primal_final_reduced_costs(lp);
        sol->objval = primal_phase_objective(lp);
        point_objective = lp->status == SOLSTAT_OPTIMAL && sol->dsb_list.length == 0;
    }
    if (lp->work) *f.markowitz = lp->work->markowitz;
    const bool trusted = ps->spx_early_accept != 0 && lp_tolerances_still_met(env, lp);
    if (!trusted && lp->work && s && *k == 0) spx_check_unscaled_infeas(env, lp);
    spx_restore_excluded_columns(lp, ps->spx_early_accept);
    // The objective of an optimum is that of the point handed out: a column fixed out of the
    // run at its lower bound may be reported at an upper bound that differs by up to 1e-10.
    if (point_objective) sol->objval = spx_basic_objective(lp);
    // An unbounded verdict whose ray a bounded variable stops on the caller's data, or an
    // infeasible one that neither the phase-1 duals nor a row of the basis inverse prove
    // there, is not final while a re-solve is left: the scaled run re-solves unscaled as
    // after an optimum with unscaled infeasibilities, and the unscaled re-solve gives way to
    // the scaled one as after a limit. A first run on data the caller asked to leave unscaled
    // has no unscaled re-solve to turn to: it gives way at once to the last stage, on data
    // scaled as by default.
    const bool unproven =
        *k == 0 && f.stage < 2 &&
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
        f.advanced = 1;
        f.kind = s->pricing_kind;
        spx_frame_carry_counts(&f, sol);
        spx_frame_run_starts(&f);
        *k = 0;
        return true;
    }
    if (spx_frame_resolve(&f, k, unproven)) return true;
    spx_frame_finish(&f, k);
    return false;
}

}  // namespace

int primal_simplex(Environment *env, Problem *lp, const SimplexRunArgs &args,
                   PrimalZeroObjectiveFn zero_objective) {
    PrimalRun r;
    SpxRunFrame &f = r.f;
    spx_frame_open(&f, env, lp, SpxMethod::Primal, args);
    const LpSettings *settings = run_lp(env);
    if (zero_objective && settings->zero_obj_start && settings->preind &&
        !(settings->advind && (lp_start_has_basis(lp) || lp_start_has_dual(lp)))) {
        // A feasible basis of the problem without costs is the start of the real run. The
        // inner solve runs with the switch off, so that it does not recurse.
        RunOptions inner = run_options_current(env);
        inner.lp.zero_obj_start = 0;
        int zk = 0;
        {
            RunScope scope(env, &inner);
            zk = zero_objective(env, lp);
        }
        if (zk) return zk < 0 ? -zk : zk;
        f.advanced = 1;
        if (lp->solution) {
            f.iteration_base += lp->solution->itcnt;
            f.phase1_base += lp->solution->phase1cnt;
            f.xover[0] = lp->solution->xover_ppush;
            f.xover[1] = lp->solution->xover_pexch;
            f.xover[2] = lp->solution->xover_dpush;
            f.xover[3] = lp->solution->xover_dexch;
        }
        if (lp->primal) f.kind = lp->primal->pricing_kind;
    }
    spx_frame_start(&f);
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
            if (lp->solution) spx_note_first_iteration(&f.first_end_test, lp->solution->itcnt);
            if (primal_remove_perturbation(env, lp, k, f.crossover_stopped)) continue;
            rng_set_seed(env, f.seed);
            if (primal_restore_tolerances(env, lp, &f.restorations, k)) continue;
            if (primal_reinclude_dropped(env, lp, &f.second_end_test)) continue;
            break;
        }
        if (!finish(r, &k)) break;
    }
    return k;
}
