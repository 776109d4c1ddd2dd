// The primal optimiser worker: checks of the handles and the problem kind, presolve and the
// hand-back of its result, the solve by the primal simplex, and the restoration of the
// parameters the call may change; also the zero-objective start the primal driver can ask for.
#include <algorithm>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/compress.h"
#include "model/model.h"
#include "model/operations.h"
#include "presolve/presolve.h"
#include "env/restart_hooks.h"
#include "simplex/dual_simplex.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "solve/presolve_road.h"
#include "solve/solve.h"
#include "solve/problem_changes.h"

int solve_zero_objective_solve(Environment *env, Problem *lp) {
    const int n = lp->data->cols;
    double *saved = alloc_array<double>(std::max(n, 1));
    double *zero = alloc_zeroed<double>(std::max(n, 1));
    int *index = alloc_array<int>(std::max(n, 1));
    int status = 0;
    if (!saved || !zero || !index) status = QVRERR_NO_MEMORY;
    if (!status && n > 0) {
        status = err_finish(env, lp_get_obj(env, lp, saved, 0, n - 1));
        if (status) status = -status;
    }
    if (!status) {
        for (int j = 0; j < n; ++j) index[j] = j;
        status = n > 0 ? err_finish(env, solve_problem_chg_obj(env, lp, n, index, zero)) : 0;
        if (status) {
            status = -status;
        } else {
            const int solved = primal_opt_worker(env, lp);
            pre_free(env, lp);
            const int restored =
                n > 0 ? err_finish(env, solve_problem_chg_obj(env, lp, n, index, saved)) : 0;
            status = solved ? -solved : restored ? -restored : 0;
        }
    }
    mem_free(&saved);
    mem_free(&zero);
    mem_free(&index);
    return status;
}

namespace {

// The primal worker's state on the presolve road.
struct PrimalRoad {
    RunOptions *ro;        // the worker's options, installed for its runs
    const LpSettings *ps;
    double start_time;
    double markowitz;      // EPMRK, adjusted by the runs
    int restart_allowed;
    int kind;              // pricing of the final run
};

// The reduced problem by the primal simplex, or by the dual simplex on a dual formed by
// presolve (which is the primal simplex on the caller's problem).
int primal_solve_reduced(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    PrimalRoad *r = static_cast<PrimalRoad *>(ctx);
    Problem *red = run->reduced;
    solve_restart_as_start(env, red, RESTART_LOAD_PRIMAL, true, r->ro);
    const bool dual_form = lp->presolve->dual_form == 1;
    const SimplexRunArgs args{.start_time = r->start_time,
                              .pricing_kind = dual_form ? r->ps->dpriind : r->kind,
                              .markowitz = &r->markowitz,
                              .resolve_allowed = &r->restart_allowed};
    const int status = dual_form
                           ? solve_run_dual_simplex(env, red, args)
                           : solve_run_primal_simplex(env, red, args, solve_zero_objective_solve);
    // Out of memory on the reduced problem: the original is solved as far as it got.
    return status == QVRERR_NO_MEMORY ? 0 : status;
}

// The primal simplex on the original; from a carried-back basis, which is near optimal, by
// devex and unperturbed.
int primal_final_run(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    PrimalRoad *r = static_cast<PrimalRoad *>(ctx);
    if (run->from == FROM_FINISHED) return 0;
    if (run->from == FROM_CARRIED) {
        r->kind = PPRICE_DEVEX;
        r->ro->lp.advind = 1;
        r->ro->lp.perind = 0;
    } else {
        solve_restart_as_start(env, lp, RESTART_LOAD_PRIMAL, false, r->ro);
    }
    return solve_run_primal_simplex(env, lp,
                                    {.iteration_base = run->itcnt, .phase1_base = run->phase1cnt,
                                     .start_time = r->start_time, .pricing_kind = r->kind,
                                     .markowitz = &r->markowitz, .stop_at_start = run->aborted,
                                     .resolve_allowed = &r->restart_allowed},
                                    solve_zero_objective_solve);
}

}  // namespace

int primal_opt_worker(Environment *env, Problem *lp) {
    int status = solve_worker_enter(env, &lp);
    if (status) return status;
    // The worker's options: the carried-back basis and a restart file change its start.
    RunOptions ro = run_options_current(env);
    RunScope scope(env, &ro);
    const LpSettings *ps = &ro.lp;
    PrimalRoad r{&ro,       ps, (ps->simdisplay || ps->tilim < 1e74) ? timer_elapsed(env) : 0.0,
                 ps->epmrk, 1,  ps->ppriind};
    const bool presolve =
        ps->preind && !lp->presolve && !solve_start_skips_presolve(env, lp, false);
    if (presolve) {
        solve_note_change_now(env, lp, ChangeCode::PrimalOptimiserStarts);
        lp_unscale(env, lp);
    }
    const PresolveRoadArgs road{.presolve = presolve ? ROAD_PRESOLVE : ROAD_WHOLE,
                                .mode = PRESOLVE_FOR_PRIMAL,
                                .crush = CRUSH_PRIMAL,
                                .memory_fallback = true,
                                .decide_inf_or_unbd = true,
                                .show_time = ps->simdisplay != 0,
                                .time_from = -1.0,
                                .pack = ps->precompress == 1,
                                .needs_basis = false,
                                .note_finished = true,
                                .finish = FINISH_BY_PRIMAL,
                                .free_after_carry = true,
                                .solve_reduced = primal_solve_reduced,
                                .carry_back = nullptr,
                                .final_run = primal_final_run,
                                .ctx = &r};
    RoadRun run;
    bool ended = false;
    status = road_run(env, lp, road, &run, &ended);
    // Presolve's verdict stands: the problem takes its status.
    if (ended) status = pre_status_to_lp(lp, status);
    if (!run.lost) solve_free_presolved_unless_kept(env, lp);
    if (status) err_report(env, &status);
    return status;
}
