/*
 * Carries one primal or dual simplex run from opening to finish, with up to two re-solves, keeping
 * what must outlive a stage in the SpxRunFrame. spx_frame_open fills the frame, spx_frame_start
 * and spx_frame_open_records set up the problem, and the stop test, batch pass and iteration tail
 * serve the iterations. spx_frame_resolve may then raise the stage for another solve, the frame
 * carrying counts, tolerances and scaling across. spx_frame_finish stores the final basis and
 * restores the limits saved by spx_frame_open, so the two calls belong in pairs.
 */
#include "simplex/run_frame.h"

#include <cmath>

#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/random.h"
#include "env/restart_hooks.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "model/sub_records.h"
#include "qovra.h"
#include "simplex/batch_pass.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_work.h"
#include "simplex/start_basis.h"

namespace {

bool is_dual(const SpxRunFrame *f) { return f->method == SpxMethod::Dual; }

// After a run that ran out of memory past its first iterations, with the method's state
// freed: frees the simplex work record and the factor to make room, stores the basis as the
// problem's start and, when that succeeded, writes it to the recovery file through the run's
// hook. The primal empties its superbasic list first.
void save_recovery_basis(SpxRunFrame *f) {
    Environment *env = f->env;
    Problem *lp = f->lp;
    spx_work_free(lp);
    lp_free_factor(lp);
    // No norms are passed, because the dual state that held them is already freed. A failed store
    // ends the rescue with nothing written.
    if (spx_start_from_previous(env, lp, nullptr) != 0) return;
    if (!is_dual(f)) svec_list_clear(&lp->solution->psb_list);
    if (f->restart) f->restart->write(f->restart->context, env, lp, RESTART_RECOVERY);
}

// The method's state is present.
bool has_state(const SpxRunFrame *f) {
    return is_dual(f) ? f->lp->dual != nullptr : f->lp->primal != nullptr;
}

// Dereferences the method's state without a test, so has_state must hold; spx_frame_resolve checks
// it in the same condition that leads here.
int state_pricing_kind(const SpxRunFrame *f) {
    return is_dual(f) ? f->lp->dual->pricing_kind : f->lp->primal->pricing_kind;
}

// The dual steepest-edge norms the final basis keeps for the next dual run: none for the
// primal, none when DPRIIND asks for exact norms of another kind than the run's.
const double *norms_to_store(const SpxRunFrame *f) {
    // The returned array still belongs to the dual state, so it has to be used before that state
    // is freed.
    if (!is_dual(f)) return nullptr;
    const DualSimplexState *s = f->lp->dual;
    if (!s || !s->se) return nullptr;
    const int dpri = f->ps->dpriind;
    if ((dpri == DPRICE_EXACT || dpri == DPRICE_FULL_NORMS) && dpri != s->pricing_kind)
        return nullptr;
    return s->se->weights;
}

// The end-test counts, the Markowitz threshold and the state's tolerances a re-solve starts
// from and the last stage puts back.
void remember_resolve_start(SpxRunFrame *f) {
    // Must run before the re-solve zeroes these two counts, and while the method's state still
    // exists, since the tolerances are read from it.
    f->saved_end_tests[0] = f->restorations;
    f->saved_end_tests[1] = f->second_end_test;
    f->saved_markowitz = *f->markowitz;
    spx_frame_state_tolerances(f, f->saved_tol);
}

}  // namespace

void spx_frame_open(SpxRunFrame *f, Environment *env, Problem *lp, SpxMethod method,
                    const SimplexRunArgs &args) {
    const LpSettings *ps = run_lp(env);
    *f = SpxRunFrame{};
    // The frame was just zeroed, so stage is 0 and the first spx_frame_open_records applies no
    // saved tolerances.
    f->env = env;
    f->lp = lp;
    f->ps = ps;
    f->method = method;
    f->scaling = ps->scaind;
    f->advanced = ps->advind;
    f->kind = args.pricing_kind;
    f->iteration_base = args.iteration_base;
    f->phase1_base = args.phase1_base;
    f->stop = args.stop_at_start;
    f->start_time = args.start_time;
    // This and resolve_allowed are pointers: what spx_frame_resolve writes through them reaches
    // the caller's own variables.
    f->markowitz = args.markowitz;
    f->resolve_allowed = args.resolve_allowed;
    f->restart = args.restart;
    // Progress checks count from the iterations already done, so a run opened with a base of 5000
    // makes its first one at 6000.
    f->check_iteration = args.iteration_base;
    f->check_time = args.start_time;
    f->cleanup_tol = 1e-10;
    f->resolve_itlim = ps->itlim;
    f->resolve_cap = ps->itlim;
    f->resolve_scale = 1e75;
    spx_save_limits(&f->first_end_test, env, lp);
    // Taken before spx_frame_start sets the seed to 1, which would otherwise overwrite the value
    // to remember.
    rng_get_seed(env, &f->seed);
    // Each method reports the superbasics of the opposite kind here, and only for an advanced
    // start; spx_frame_finish reports those of its own kind.
    if (is_dual(f)) {
        if (lp_soln_has_psuperbasics(lp) && ps->advind && ps->simdisplay)
            msg_print(env->chan_results, "%d primal superbasics exist.\n",
                      lp->solution->psb_list.length);
    } else if (lp_soln_has_dsuperbasics(lp) && ps->advind && ps->simdisplay) {
        msg_print(env->chan_results, "%d dual superbasics exist.\n",
                  lp->solution->dsb_list.length);
    }
}

// Frees only the other method's state. The run's own state stays, and spx_frame_open_records
// initialises it again.
void spx_frame_run_starts(SpxRunFrame *f) {
    Problem *lp = f->lp;
    lp_clear_status(lp);
    if (is_dual(f)) {
        primal_state_free(lp);
    } else {
        lp_solution_values_stale(lp);
        dual_state_free(lp);
    }
}

// Used for a first start. A re-solve calls spx_frame_run_starts directly and so does not reset the
// batch phase or the seed here.
void spx_frame_start(SpxRunFrame *f) {
    spx_frame_run_starts(f);
    spx_reset_batch_phase(f->env, f->lp);
    rng_set_seed(f->env, 1);
}

// The order of tol depends on the method: the dual's working pair sits in tol[2] and tol[3], the
// primal's in tol[1] and tol[2], with its optimality tolerance last. spx_frame_open_records reads
// the array back by the same positions, so both must change together.
void spx_frame_state_tolerances(const SpxRunFrame *f, double tol[4]) {
    if (is_dual(f)) {
        const DualSimplexState *s = f->lp->dual;
        tol[0] = s->feas_tol;
        tol[1] = s->opt_tol;
        tol[2] = s->dual_tol_base;
        tol[3] = s->dual_tol;
    } else {
        const PrimalSimplexState *s = f->lp->primal;
        tol[0] = s->feas_tol;
        tol[1] = s->bound_tol_base;
        tol[2] = s->bound_tol;
        tol[3] = s->opt_tol;
    }
}

int spx_frame_open_records(SpxRunFrame *f) {
    Environment *env = f->env;
    Problem *lp = f->lp;
    const bool dual = is_dual(f);
    int k = spx_open_run_records(env, lp, f->scaling, *f->markowitz,
                                 dual ? SOLN_DUAL : SOLN_PRIMAL);
    if (!k) k = dual ? dual_state_init(env, lp) : primal_state_init(env, lp);
    if (k) return k;
    if (dual)
        dual_load_parameters(env, lp, f->kind);
    else
        primal_set_params(env, lp, f->kind);
    // Puts the totals of earlier stages into the solution record, so iteration limits apply to the
    // whole run and not to one stage.
    spx_load_run_counts(lp->solution, f->iteration_base, f->phase1_base, f->xover);
    // Has to follow the parameter loading above, which would otherwise overwrite these values.
    // Both re-solve stages take back the working tolerances; only stage 2 also takes back the
    // feasibility and optimality tolerances.
    if (f->stage > 0) {
        const double *t = f->saved_tol;
        if (dual) {
            lp->dual->dual_tol_base = t[2];
            lp->dual->dual_tol = t[3];
        } else {
            lp->primal->bound_tol_base = t[1];
            lp->primal->bound_tol = t[2];
        }
        // The limit may be the tighter one chosen in spx_frame_resolve, and it is applied to stage
        // 1 alone.
        if (f->stage == 1) lp->work->itlim = f->resolve_itlim;
        if (f->stage == 2) {
            if (dual) {
                lp->dual->feas_tol = t[0];
                lp->dual->opt_tol = t[1];
            } else {
                lp->primal->feas_tol = t[0];
                lp->primal->opt_tol = t[3];
            }
        }
    }
    return spx_prepare_columns(env, lp);
}

bool spx_frame_start_basis(SpxRunFrame *f, double *xover_start) {
    Environment *env = f->env;
    Problem *lp = f->lp;
    SolutionState *sol = lp->solution;
    // Primal and dual values together may call for a crossover. The test is repeated after the
    // basis is built, and true is returned only if both are still there and the start has no
    // basis.
    const bool values_only = f->advanced && lp_start_has_primal(lp) && lp_start_has_dual(lp);
    *xover_start = values_only ? timer_elapsed(env) : 0.0;
    spx_build_start_basis(env, lp, sol->cstat, sol->head, f->advanced);
    // From here on spx_frame_finish may try to save the basis if memory runs out.
    f->basis_built = true;
    return values_only && lp_start_has_primal(lp) && lp_start_has_dual(lp) &&
           !lp_start_has_basis(lp);
}

void spx_frame_stop_before_crossover(SpxRunFrame *f) {
    lp_reset_factor(f->lp);
    f->lp->status = SOLSTAT_ABORTED;
    spx_frame_set_feasibility(f->lp, 0, 0);
}

bool spx_frame_stop_due(SpxRunFrame *f, bool pending) {
    const int where = is_dual(f) ? QVR_CALLBACK_DUAL : QVR_CALLBACK_PRIMAL;
    Environment *env = f->env;
    Problem *lp = f->lp;
    const LpSettings *ps = f->ps;
    const SolutionState *sol = lp->solution;
    const SimplexWork *w = lp->work;
    // The tests run from cheap to costly and end at the first hit, so the user's callback is not
    // called once a stop is already decided.
    bool stop = pending || sol->itcnt >= w->itlim || f->stop;
    if (!stop && ps->lp_cb_fn && ps->lp_cb_fn(env, lp, where, ps->lp_cb_handle)) stop = true;
    if (!stop && cb_stop_requested(env)) stop = true;
    // The clock is read only at every 25th iteration and not at iteration 0, so a run can pass its
    // time limit by up to 24 iterations before this test sees it.
    if (!stop && sol->itcnt != 0 && sol->itcnt % 25 == 0 &&
        timer_elapsed(env) - f->start_time > w->tilim)
        stop = true;
    return stop;
}

// Works out the reason afresh instead of being told it. The iteration limit wins over the time
// limit, and a callback stop that comes after the time has run out is reported as a time limit.
int spx_frame_stop_status(const SpxRunFrame *f) {
    const SolutionState *sol = f->lp->solution;
    const SimplexWork *w = f->lp->work;
    if (sol->itcnt >= w->itlim) return SOLSTAT_ITLIM;
    if (timer_elapsed(f->env) - f->start_time > w->tilim) return SOLSTAT_TIMELIM;
    return SOLSTAT_ABORTED;
}

int spx_frame_batch_pass(SpxRunFrame *f, const int *phase, int min_setting, SpxBatchFn pass,
                         bool *stopped) {
    *stopped = false;
    Problem *lp = f->lp;
    SimplexWork *w = lp->work;
    // Needs a fresh factor with no updates and a phase above the last one served. With batch_phase
    // at 1, another call in phase 1 does nothing, while phase 2 still gets its pass.
    if (!(lp->factor->update_count == 0 && f->ps->spx_batch_pass >= min_setting &&
          *phase > w->batch_phase))
        return 0;
    // Set before the pass runs, so a pass that fails is not tried again in the same phase.
    w->batch_phase = *phase;
    const int refactors = w->refactor_count;
    const int k = pass(f->env, lp, &f->check_iteration, &f->check_time, f->start_time);
    if (k) return k;
    // A changed count means the pass refactored; the phase and count are noted in the frame for
    // the log.
    if (w->refactor_count != refactors) {
        f->log_phase = *phase;
        f->log_refactors = w->refactor_count;
    }
    *stopped = w->batch_stopped != 0;
    return 0;
}

int spx_frame_iteration_tail(SpxRunFrame *f, ProgressMonitor *progress, const int *phase) {
    Environment *env = f->env;
    Problem *lp = f->lp;
    const LpSettings *ps = f->ps;
    SolutionState *sol = lp->solution;
    if (f->restart && restart_due(sol->itcnt, ps->basinterval))
        f->restart->write(f->restart->context, env, lp, RESTART_PERIODIC);
    // Both conditions matter when the base is not a multiple of 1000: with check_iteration at
    // 1500, iteration 2000 is too early and 3000 is the first to pass.
    if (ps->simdisplay && sol->itcnt >= f->check_iteration + 1000 && sol->itcnt % 1000 == 0 &&
        sol->itcnt != 0) {
        // Moves on even when no line is printed, so the clock is read at most once per 1000
        // iterations. spx_frame_finish also compares against this value before saving a recovery
        // basis.
        f->check_iteration = sol->itcnt;
        const double now = timer_elapsed(env);
        if (now - f->check_time >= 10.0) {
            f->check_time = now;
            msg_print(env->chan_results, "Elapsed time = %7.2f sec. (%d iterations).\n",
                      now - f->start_time, sol->itcnt);
            msg_flush_channel(env->chan_results);
        }
    }
    const int k = spx_progress_check(progress, env, lp);
    if (k) return k;
    // Reached only when the progress check succeeds; on an error the iteration is not counted.
    ++sol->itcnt;
    if (*phase == 1) ++sol->phase1cnt;
    return 0;
}

void spx_frame_carry_counts(SpxRunFrame *f, const SolutionState *sol) {
    f->iteration_base = sol->itcnt;
    f->phase1_base = sol->phase1cnt;
    f->xover[0] = sol->xover_ppush;
    f->xover[1] = sol->xover_pexch;
    f->xover[2] = sol->xover_dpush;
    f->xover[3] = sol->xover_dexch;
}

void spx_frame_set_feasibility(Problem *lp, int primal, int dual) {
    lp->solution->primal_feasible = primal;
    lp->solution->dual_feasible = dual;
}

// Returns the next stage, or 0 when the result stands. Stages only rise, 0 to 1 to 2 or 0 straight
// to 2, so the re-solves end. Storing the start comes last in each condition because it changes
// the problem and should happen only when all else holds.
int spx_frame_resolve(SpxRunFrame *f, int *k, bool unproven) {
    Environment *env = f->env;
    Problem *lp = f->lp;
    const LpSettings *ps = f->ps;
    const SolutionState *sol = lp->solution;
    int next = 0;
    double kappa = 0.0;
    if (unproven && f->stage == 0 && ps->scaind < 0 && ps->spx_early_accept == 0 &&
        *f->resolve_allowed && sol && has_state(f) &&
        spx_start_from_previous(env, lp, norms_to_store(f)) == 0) {
        // Data the caller asked to leave unscaled have no unscaled re-solve to turn to: the
        // last stage runs at once, on data scaled as by default.
        remember_resolve_start(f);
        *f->resolve_allowed = 0;
        f->scaling = 0;
        f->advanced = 1;
        f->kind = state_pricing_kind(f);
        spx_frame_carry_counts(f, sol);
        next = 2;
    } else if (ps->spx_early_accept == 0 &&
               (lp->status == SOLSTAT_OPTIMAL_INFEAS || unproven) && *f->resolve_allowed &&
               f->stage == 0 && lp_is_scaled(lp, nullptr) && sol && has_state(f) &&
               qual_kappa_estimate(env, lp, &kappa) == 0 &&
               spx_start_from_previous(env, lp, norms_to_store(f)) == 0) {
        remember_resolve_start(f);
        f->resolve_scale = std::fabs(sol->objval) + 1.0;
        // Allows about 2.5 percent more iterations plus 20, as a total: after 1010 iterations,
        // 1035.25 is cut to 1035 and the cap is 1055, leaving 45 for the re-solve.
        f->resolve_cap = (int)(sol->itcnt * 1.025) + 20;
        f->resolve_itlim = ps->itlim;
        // The cap applies only when the condition estimate times the objective size is large: an
        // objective of -999 gives a scale of 1000, so kappa must reach 1e8.
        if (kappa * f->resolve_scale >= 1e11 && f->resolve_cap < ps->itlim)
            f->resolve_itlim = f->resolve_cap;
        f->scaling = -1;
        f->restorations = 0;
        f->second_end_test = 0;
        f->advanced = 1;
        f->kind = state_pricing_kind(f);
        spx_frame_carry_counts(f, sol);
        next = 1;
    } else if (f->stage == 1 &&
               (lp->status == SOLSTAT_ITLIM || lp->status == SOLSTAT_TIMELIM ||
                lp->status == SOLSTAT_ABORTED || *k == Err::BasisSingular || unproven)) {
        *f->resolve_allowed = 0;
        f->scaling = ps->scaind;
        f->restorations = f->saved_end_tests[0];
        f->second_end_test = f->saved_end_tests[1];
        *f->markowitz = f->saved_markowitz;
        if (sol) spx_frame_carry_counts(f, sol);
        next = 2;
    }
    if (!next) return 0;
    // Clears the status, so it must come after the conditions above that read it.
    spx_frame_run_starts(f);
    f->stage = next;
    *k = 0;
    return next;
}

void spx_frame_finish(SpxRunFrame *f, int *k) {
    Environment *env = f->env;
    Problem *lp = f->lp;
    const SolutionState *sol = lp->solution;
    int basis_valid = 0;
    // Stores the final basis as the next start. If that fails, the status is withdrawn too, and an
    // out-of-memory code goes on to the recovery step below.
    if (*k == 0 && !f->crossover_stopped && lp_has_simplex_basis(lp, &basis_valid)) {
        const int st = spx_start_from_previous(env, lp, norms_to_store(f));
        if (st) {
            lp->status = SOLSTAT_NONE;
            spx_frame_set_feasibility(lp, 0, 0);
            *k = st;
        }
    }
    if (*k == QVRERR_NO_MEMORY && f->basis_built && sol && sol->itcnt > f->check_iteration) {
        if (is_dual(f))
            dual_state_free(lp);
        else
            primal_state_free(lp);
        save_recovery_basis(f);
    }
    // The partial pricer marks columns in the per-column flags: the column classification
    // and the fixed-column list are counted afresh by the next run.
    if (!is_dual(f) && lp->primal && primal_kind_is_partial(lp->primal->pricing_kind)) {
        spx_work_counts_stale(lp);
        spx_work_fixed_list_stale(lp);
    }
    msg_flush_channel(env->chan_results);
    if (f->crossover_stopped) {
        // The point the crossover reached, stored in the start, is the run's solution; the
        // crossover counts stay with it.
        if (sol) spx_frame_carry_counts(f, sol);
        const int st = spx_solution_from_start(lp);
        if (st) {
            lp->status = SOLSTAT_NONE;
            *k = st;
        }
        // Read again from the problem instead of through sol, which was taken before the solution
        // was rebuilt from the start.
        if (lp->solution) {
            spx_frame_set_feasibility(lp, 0, 0);
            spx_load_run_counts(lp->solution, f->iteration_base, f->phase1_base, f->xover);
        }
    }
    if (lp_has_basic_solution(lp) && f->ps->simdisplay) {
        const SolutionState *end = lp->solution;
        if (is_dual(f) && end->dsb_list.length > 0)
            msg_print(env->chan_results, "Dual superbasis exists (%d).\n", end->dsb_list.length);
        else if (!is_dual(f) && end->psb_list.length > 0)
            msg_print(env->chan_results, "Primal superbasis exists (%d).\n",
                      end->psb_list.length);
    }
    // Empties the cached row so that a later user of the factor does not take this run's row for
    // its own. The factor can be absent here, as the recovery step frees it.
    if (lp->factor) {
        lp->factor->row_cache.length = 0;
        lp->factor->row_cache_index = -1;
    }
    spx_restore_limits(f->first_end_test, env, lp);
    // Contradictory bounds are an answer, not an error, so the code becomes an infeasible status.
    // Doing this last keeps the code nonzero above, where it prevents the basis from being stored.
    if (*k == Err::BoundsContradictory) {
        lp->status = SOLSTAT_INFEASIBLE;
        if (lp->solution) lp->solution->basis_valid = 0;
        *k = 0;
    }
}
