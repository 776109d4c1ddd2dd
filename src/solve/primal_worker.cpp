// The primal optimiser worker: checks of the handles and the problem kind, presolve and the
// hand-back of its result, the solve by the primal simplex, and the restoration of the
// parameters the call may change; also the zero-objective start the primal driver can ask for.
#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/compress.h"
#include "model/model.h"
#include "model/operations.h"
#include "presolve/presolve.h"
#include "simplex/basis_file.h"
#include "simplex/dual_simplex.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "solve/solve.h"
#include "solve/problem_changes.h"

int spx_zero_objective_solve(Environment *env, Problem *lp) {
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
        status = n > 0 ? err_finish(env, lp_problem_chg_obj(env, lp, n, index, zero)) : 0;
        if (status) {
            status = -status;
        } else {
            const int solved = primal_opt_worker(env, lp);
            pre_free(env, lp);
            const int restored =
                n > 0 ? err_finish(env, lp_problem_chg_obj(env, lp, n, index, saved)) : 0;
            status = solved ? -solved : restored ? -restored : 0;
        }
    }
    mem_free(&saved);
    mem_free(&zero);
    mem_free(&index);
    return status;
}

int primal_opt_worker(Environment *env, Problem *lp) {
    int status = spx_worker_enter(env, &lp);
    if (status) return status;
    LpSettings *ps = env->lp_settings;
    const int saved_advind = ps->advind, saved_perind = ps->perind;
    double markowitz = ps->epmrk;
    int restart_allowed = 1;
    int kind = ps->ppriind;
    const double start_time = (ps->simdisplay || ps->tilim < 1e74) ? timer_elapsed(env) : 0.0;
    int itcnt = 0, phase1cnt = 0, aborted = 0;
    bool uncrushed = false;   // the final run starts from the reduced run's basis
    if (ps->preind && !lp->presolve && !spx_start_skips_presolve(env, lp, false)) {
        lp_note_change_now(env, lp, ChangeCode::PrimalOptimiserStarts);
        lp_unscale(env, lp);
        const double t0 = timer_elapsed(env);
        const int predual = ps->predual;
        if (ps->advind == 2 && (lp_start_has_basis(lp) || lp_start_has_primal(lp)))
            ps->predual = -1;
        status = pre_lp_presolve(env, lp, 1);
        ps->predual = predual;
        if (!status) spx_crush_user_start(env, lp, 1);
        if (ps->simdisplay)
            msg_print(env->chan_results, "Presolve time = %7.2f sec.\n", timer_elapsed(env) - t0);
        if (status == QVRERR_NO_MEMORY) {
            msg_print(env->chan_warning, "Insufficient memory for presolve.\n");
            status = 0;
        } else if (status) {
            status = pre_status_to_lp(lp, status);
            // Presolve proved only that the problem is infeasible or unbounded: the run on
            // the whole problem finds out which.
            if (!status && lp->status == SOLSTAT_INF_OR_UNBD) status = 1;   // run below
            else goto done;
            status = 0;
        }
        if (lp->presolve) {
            Problem *red = lp->presolve->reduced;
            if (red) {
                CompressedArrays packed{};
                const bool pack = ps->precompress == 1;
                bas_restart_as_start(env, red, RESTART_LOAD_PRIMAL, true);
                if (pack) lp_compress_arrays(env, lp, &packed);
                // When presolve formed the dual, the dual simplex on it is the primal simplex
                // on the caller's problem.
                const SimplexRunArgs args{
                    .start_time = start_time,
                    .pricing_kind = lp->presolve->dual_form == 1 ? ps->dpriind : kind,
                    .markowitz = &markowitz,
                    .resolve_allowed = &restart_allowed};
                if (lp->presolve->dual_form == 1)
                    status = lp_run_dual_simplex(env, red, args);
                else
                    status = lp_run_primal_simplex(env, red, args, spx_zero_objective_solve);
                if (status == QVRERR_NO_MEMORY) status = 0;
                if (pack) {
                    const int unpacked = spx_unpack_full_problem(env, lp, &packed);
                    if (unpacked) {
                        status = unpacked;
                        goto done;
                    }
                }
                if (status) goto done;
                if (red->solution) {
                    itcnt = red->solution->itcnt;
                    phase1cnt = red->solution->phase1cnt;
                }
                // A stop asked for during the reduced solve holds for the final solve too.
                aborted = red->status == SOLSTAT_ABORTED;
                // A finished reduced run needs its simplex records no more: only its basis
                // and values are carried back.
                if (!lp_status_unfinished(red))
                    lp_note_change_now(env, red, ChangeCode::PresolvedRunFinished);
            }
            const bool finished = spx_finish(env, lp, 1) == 0;
            if (finished) goto done;
            if (post_uncrush(env, lp, POST_BASIS) == 0) {
                // The carried-back basis is near optimal: devex from it, unperturbed.
                kind = PPRICE_DEVEX;
                uncrushed = true;
                ps->advind = 1;
                ps->perind = 0;
            } else {
                pre_free(env, lp);
            }
            // The run below needs only the carried-back basis: the presolved copy goes first,
            // unless it holds a run to continue.
            spx_free_presolved_unless_kept(env, lp);
        }
    }
    if (!uncrushed) bas_restart_as_start(env, lp, RESTART_LOAD_PRIMAL, false);
    status = lp_run_primal_simplex(env, lp,
                                   {.iteration_base = itcnt, .phase1_base = phase1cnt,
                                    .start_time = start_time, .pricing_kind = kind,
                                    .markowitz = &markowitz, .stop_at_start = aborted,
                                    .resolve_allowed = &restart_allowed},
                                   spx_zero_objective_solve);
done:
    spx_free_presolved_unless_kept(env, lp);
    ps->advind = saved_advind;
    ps->perind = saved_perind;
    if (status) err_report(env, &status);
    return status;
}
