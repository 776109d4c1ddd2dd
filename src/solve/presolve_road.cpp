// The presolve road of the LP optimisers: presolve, the reduced solve with the original packed,
// the carry-back and the final run on the original, with the driver's optimisers as steps.
#include "solve/presolve_road.h"

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/compress.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "solve/problem_changes.h"

RoadVerdict road_presolve(Environment *env, Problem *lp, const PresolveRoadArgs &args,
                          int *status) {
    *status = 0;
    const double t0 = args.time_from < 0.0 ? timer_elapsed(env) : args.time_from;
    // A start that the reduced problem is to receive needs the primal form of it.
    RunOptions presolve = run_options_current(env);
    if (args.crush != CRUSH_NONE && presolve.lp.advind == 2 &&
        (lp_start_has_basis(lp) ||
         (args.crush == CRUSH_PRIMAL ? lp_start_has_primal(lp) : lp_start_has_dual(lp))))
        presolve.lp.predual = -1;
    int code = 0;
    {
        RunScope scope(env, &presolve);
        code = pre_lp_presolve(env, lp, args.mode);
    }
    if (!code && args.crush != CRUSH_NONE) solve_crush_user_start(env, lp, args.crush);
    if (args.show_time)
        msg_print(env->chan_results, "Presolve time = %7.2f sec.\n", timer_elapsed(env) - t0);
    // Presolve is an aid: without memory for it the problem is solved as it stands.
    if (code == QVRERR_NO_MEMORY && args.memory_fallback) {
        msg_print(env->chan_warning, "Insufficient memory for presolve.\n");
        return VERDICT_NONE;
    }
    if (!code) return lp->presolve ? VERDICT_REDUCED : VERDICT_NONE;
    // Presolve proved only that the problem is infeasible or unbounded: the run on the whole
    // problem finds out which. Any other verdict stands.
    if (code == PRE_INFEASIBLE_OR_UNBOUNDED && args.decide_inf_or_unbd) {
        pre_status_to_lp(lp, code);
        if (lp->status == SOLSTAT_INF_OR_UNBD) return VERDICT_DECIDE;
    }
    *status = code;
    return VERDICT_STANDS;
}

int road_run(Environment *env, Problem *lp, const PresolveRoadArgs &args, RoadRun *run,
             bool *ended) {
    *run = RoadRun{};
    *ended = false;
    int status = 0;
    if (args.presolve == ROAD_WHOLE) {
        run->from = FROM_WHOLE;
        return args.final_run(args.ctx, env, lp, run);
    }
    if (args.presolve == ROAD_PRESOLVE) {
        switch (road_presolve(env, lp, args, &status)) {
        case VERDICT_STANDS: *ended = true; return status;
        case VERDICT_DECIDE:
            run->from = FROM_DECIDE;
            return args.final_run(args.ctx, env, lp, run);
        case VERDICT_NONE:
        case VERDICT_REDUCED: break;
        }
    }
    if (!lp->presolve) {
        run->from = FROM_WHOLE;
        return args.final_run(args.ctx, env, lp, run);
    }
    Problem *red = lp->presolve->reduced;
    run->reduced = red;
    if (red) {
        // The original's large arrays are not needed while its reduced copy is solved:
        // packing them keeps the run's memory down.
        CompressedArrays packed{};
        if (args.pack) lp_compress_arrays(env, lp, &packed);
        status = args.solve_reduced(args.ctx, env, lp, run);
        if (args.pack) {
            const int unpacked = solve_unpack_full_problem(env, lp, &packed);
            if (unpacked) {
                run->lost = true;
                return unpacked;
            }
        }
        if (status) return status;
        if (!run->no_basis) {
            if (red->solution) {
                run->itcnt = red->solution->itcnt;
                run->phase1cnt = red->solution->phase1cnt;
            }
            if (red->status == SOLSTAT_ABORTED) run->aborted = 1;
            // A finished reduced run needs its simplex records no more: only its basis and
            // values are carried back.
            if (args.note_finished && !lp_status_unfinished(red))
                solve_note_change_now(env, red, ChangeCode::PresolvedRunFinished);
            // A reduced run that ended without a basis (contradictory bounds in the reduced
            // problem, say) has nothing to carry back.
            if (args.needs_basis && !lp_has_basic_solution(red)) run->no_basis = true;
        }
    }
    if (run->no_basis) {
        run->from = FROM_NO_BASIS;
        return args.final_run(args.ctx, env, lp, run);
    }
    if (args.carry_back) {
        status = args.carry_back(args.ctx, env, lp, run);
        if (status) return status;
    } else if (args.finish != FINISH_NONE && solve_finish(env, lp, args.finish) == 0) {
        // Without a final factorisation an optimal reduced solution whose uncrushed point is
        // feasible both ways is final as it stands.
        run->from = FROM_FINISHED;
    } else {
        lp_unscale(env, lp);
        if (lp->presolve && post_uncrush(env, lp, POST_BASIS) == 0) {
            run->from = FROM_CARRIED;
        } else {
            pre_free(env, lp);
            run->from = FROM_NOT_CARRIED;
        }
    }
    // The final run needs only the carried-back basis: the presolved copy goes first, unless
    // it holds a run to continue.
    if (args.free_after_carry && run->from != FROM_FINISHED)
        solve_free_presolved_unless_kept(env, lp);
    return args.final_run(args.ctx, env, lp, run);
}
