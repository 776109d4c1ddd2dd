// The hybrid network optimiser: the network held in an LP's rows is extracted and solved by the
// network simplex, its basis becomes the LP's start, and the primal or dual simplex finishes
// the whole LP from there. Presolve frames the run: the reduced problem goes through the same
// two steps, its basis is carried back, and a clean-up run settles the original.
#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "network/network.h"
#include "presolve/presolve.h"
#include "simplex/dual_state.h"
#include "simplex/run_frame.h"
#include "simplex/simplex_states.h"
#include "solve/presolve_road.h"
#include "solve/problem_changes.h"
#include "solve/solve.h"

namespace {

constexpr double kNoTimeLimit = 1e75;

// The network phase's line before its objective, by the network's solution status.
const char *network_result_text(int netstatus) {
    switch (netstatus) {
    case SOLSTAT_OPTIMAL: return "Network - Optimal:  ";
    case SOLSTAT_UNBOUNDED: return "Network - Unbounded:  ";
    case SOLSTAT_INFEASIBLE: return "Network - Infeasible:  ";
    case SOLSTAT_INF_OR_UNBD: return "Network - Unbounded or Infeasible:  ";
    case SOLSTAT_ITLIM: return "Network - Iteration limit exceeded:  ";
    case SOLSTAT_TIMELIM: return "Network - Time limit exceeded:  ";
    case SOLSTAT_ABORTED: return "Network - Aborted:  ";
    default: return nullptr;
    }
}

// The run's state on the presolve road.
struct HybridRun {
    RunOptions *ro;        // the call's options, installed for its runs
    bool primal;           // the simplex that finishes: primal, else dual
    double start_time;     // the call's start: the simplex's time limit counts from it
    double presolve_time;  // seconds presolve took; the network phase's limit is cut by it
    double markowitz;      // EPMRK, adjusted by the runs
    int resolve_allowed;
};

// The network phase under a time limit cut by the presolve time: the network simplex's clock
// starts with its run, so the whole call keeps to the caller's limit.
int network_phase_in_time(HybridRun *h, Environment *env, Problem *lp, int *netstatus) {
    RunOptions limited = *h->ro;
    if (limited.lp.tilim < kNoTimeLimit)
        limited.lp.tilim = std::max(limited.lp.tilim - h->presolve_time, 0.0);
    RunScope scope(env, &limited);
    return net_hybrid_network_phase(env, lp, netstatus);
}

// The chosen simplex on lp from its installed start; stop set makes it install the start and
// stop without an iteration.
int run_chosen_simplex(HybridRun *h, Environment *env, Problem *lp, int stop, int itcnt,
                       int phase1cnt, int pricing) {
    const SimplexRunArgs args{.iteration_base = itcnt,
                              .phase1_base = phase1cnt,
                              .start_time = h->start_time,
                              .pricing_kind = pricing,
                              .markowitz = &h->markowitz,
                              .stop_at_start = stop,
                              .resolve_allowed = &h->resolve_allowed};
    if (h->primal) return solve_run_primal_simplex(env, lp, args, solve_zero_objective_solve);
    const int status = solve_run_dual_simplex(env, lp, args);
    // The dual's "unbounded" from a start that is not dual feasible says only that it found no
    // dual feasible basis: the verdict is settled as the dual optimiser settles it.
    return status ? status : solve_dual_decide_unbounded(env, lp, h->ro, h->start_time);
}

// The network phase and then the chosen simplex from the network's basis.
int network_then_simplex(HybridRun *h, Environment *env, Problem *lp, bool widen_by_aborted) {
    int netstatus = 0;
    int status = network_phase_in_time(h, env, lp, &netstatus);
    if (status) return status;
    h->ro->lp.advind = 1;
    int stop = net_state_is_settled(netstatus) ? 1 : 0;
    if (widen_by_aborted && lp->status == SOLSTAT_ABORTED) stop = 1;
    const LpSettings *ps = &h->ro->lp;
    return run_chosen_simplex(h, env, lp, stop, 0, 0, h->primal ? ps->ppriind : ps->dpriind);
}

int hybrid_solve_reduced(void *ctx, Environment *env, Problem *, RoadRun *run) {
    return network_then_simplex(static_cast<HybridRun *>(ctx), env, run->reduced, false);
}

// The reduced run's basis and solution onto the original; a failure ends the call.
int hybrid_carry_back(void *, Environment *env, Problem *lp, RoadRun *run) {
    lp_unscale(env, lp);
    const int status = post_uncrush(env, lp, POST_BASIS);
    if (status) {
        pre_free(env, lp);
        return status;
    }
    run->from = FROM_CARRIED;
    return 0;
}

// After a carry-back, the clean-up run from the uncrushed basis, unperturbed, counting on
// from the reduced run; otherwise the network phase and the simplex on the original itself.
int hybrid_final_run(void *ctx, Environment *env, Problem *lp, RoadRun *run) {
    HybridRun *h = static_cast<HybridRun *>(ctx);
    switch (run->from) {
    case FROM_FINISHED: return 0;
    case FROM_CARRIED: {
        h->ro->lp.advind = 1;
        h->ro->lp.perind = 0;
        if (!h->primal)
            return run_chosen_simplex(h, env, lp, run->aborted, run->itcnt, run->phase1cnt,
                                      DPRICE_EXACT_UNIT);
        int status = run_chosen_simplex(h, env, lp, run->aborted, run->itcnt, run->phase1cnt,
                                        PPRICE_DEVEX);
        // Devex weights need memory that partial pricing does without.
        if (status == QVRERR_NO_MEMORY)
            status = run_chosen_simplex(h, env, lp, run->aborted, run->itcnt, run->phase1cnt,
                                        PPRICE_PARTIAL);
        return status;
    }
    case FROM_NO_BASIS:
    case FROM_NOT_CARRIED:
        // The reduced run left nothing to carry back: the original is solved as it stands.
        pre_free(env, lp);
        return network_then_simplex(h, env, lp, true);
    case FROM_WHOLE:
    case FROM_DECIDE: return network_then_simplex(h, env, lp, true);
    }
    return 0;
}

// 1 for the primal simplex, 2 for the dual, 0 for a method the optimiser does not know.
int simplex_of_method(int method) {
    switch (method) {
    case 1: case 'o': case 'O': case 'p': case 'P': return 1;
    case 2: case 'd': case 'D': case 't': case 'T': return 2;
    default: return 0;
    }
}

}  // namespace

bool net_state_is_settled(int netstatus) {
    return netstatus == SOLSTAT_ITLIM || netstatus == SOLSTAT_TIMELIM ||
           netstatus == SOLSTAT_ABORTED;
}

int net_hybrid_network_phase(Environment *env, Problem *lp, int *netstatus) {
    *netstatus = 0;
    lp_unscale(env, lp);
    const LpSettings *ps = run_lp(env);
    const double t0 = timer_elapsed(env);
    int status = 0;
    NetExtractMap *map = net_x_map_create(env, &status);
    NetProblem *net = status ? nullptr : net_create(env, nullptr, &status);
    if (!status) status = net_x_extract(env, map, lp, net, false);
    if (!status && net->node_count > 0) {
        // The network's objective is the LP's over the extracted columns, its constant
        // included; the network keeps it in its minimisation form.
        net->obj_offset = net->objsen * lp->data->obj_offset;
        if (lp_start_has_basis(lp))
            status = net_x_lp_basis_to_net(env, map, lp, net, nullptr, nullptr, nullptr, nullptr);
    }
    if (!status && ps->simdisplay)
        msg_print(env->chan_results, "Extraction time = %7.2f sec.\n", timer_elapsed(env) - t0);
    // A node problem of the MIP search is solved many times over: its warnings would flood.
    if (!status && lp->type == PROB_NODE_LP) net_set_quiet(net);
    // Without a network row there is nothing to solve: the LP keeps the start it has.
    const bool network = !status && net->node_count > 0;
    // NETPPRIIND below 1 runs the sorted-candidates strategy (3) in the network simplex itself.
    if (network) status = net_primopt(env, net);
    if (network && !status) {
        *netstatus = net_get_status(net);
        if (net_x_net_to_lp(env, map, net, lp, nullptr, nullptr, nullptr, nullptr)) *netstatus = 0;
        const char *text = network_result_text(*netstatus);
        if (ps->simdisplay && text) {
            msg_print(env->chan_results, "%s", text);
            double infeasibility = 0.0, objective = 0.0;
            if (net_get_infeasibility_sum(net, &infeasibility) == 0 && infeasibility > 0.0)
                msg_print(env->chan_results, "Infeasibility = %19.10e\n", infeasibility);
            else if (net_get_objval(env, net, &objective) == 0)
                msg_print(env->chan_results, "Objective = %19.10e\n", objective);
            msg_print(env->chan_results, "Network time = %7.2f sec.  Iterations = %d (%d)\n",
                      net->time, net->iterations, net->phase1_iterations);
        }
    }
    net_x_map_free(&map);
    net_free(env, &net);
    return status;
}

int net_hybrid_optimize(Environment *env, Problem *lp, int method) {
    int status = solve_worker_enter(env, &lp);
    if (status) return status;
    const int simplex = simplex_of_method(method);
    if (!simplex) {
        status = Err::BadMethod;
        err_report(env, &status);
        return status;
    }
    // The call's options: the runs after the network phase start from its basis, and the
    // clean-up run goes unperturbed; the caller's settings stay as they are.
    RunOptions ro = run_options_current(env);
    RunScope scope(env, &ro);
    const LpSettings *ps = &ro.lp;
    HybridRun h{&ro, simplex == 1, timer_elapsed(env), 0.0, ps->epmrk, 1};

    // A presolved copy is reused only when made for this optimiser with today's settings, and
    // only when the call may use a start at all.
    if (lp->presolve && (!lp_presolve_params_match(env, lp, PRESOLVE_FOR_NETWORK) ||
                         ps->advind == 0 || ps->preind == 0))
        pre_free(env, lp);
    solve_note_change_now(env, lp, ChangeCode::NetworkOptimiserStarts);
    const bool own_start = lp_start_has_basis(lp) || lp_start_has_dual(lp);
    bool presolve = false;
    if (!lp->presolve) {
        presolve = ps->preind && !(ps->advind && own_start);
    } else if (ps->advind && own_start) {
        // The caller's start outweighs a copy that holds none of its own.
        const Problem *red = lp->presolve->reduced;
        if (red && !lp_start_has_basis(red) && !lp_start_has_dual(red)) pre_free(env, lp);
    }
    lp_unscale(env, lp);

    const PresolveRoadArgs road{.presolve = presolve ? ROAD_PRESOLVE : ROAD_REUSE,
                                .mode = PRESOLVE_FOR_NETWORK,
                                .crush = CRUSH_NONE,
                                .memory_fallback = true,
                                .decide_inf_or_unbd = true,
                                .show_time = ps->simdisplay != 0,
                                .time_from = -1.0,
                                .pack = false,
                                .needs_basis = true,
                                .note_finished = true,
                                .finish = FINISH_NONE,
                                .free_after_carry = true,
                                .solve_reduced = hybrid_solve_reduced,
                                .carry_back = hybrid_carry_back,
                                .final_run = hybrid_final_run,
                                .ctx = &h};
    RoadRun run{};
    bool ended = false;
    if (presolve) {
        // Presolve on its own first, so that its time can be taken off the network phase. A
        // verdict of "infeasible or unbounded" alone is decided by the run on the whole problem.
        const double t0 = timer_elapsed(env);
        switch (road_presolve(env, lp, road, &status)) {
        case VERDICT_STANDS: ended = true; break;
        case VERDICT_REDUCED:
        case VERDICT_NONE:
        case VERDICT_DECIDE: break;
        }
        h.presolve_time = timer_elapsed(env) - t0;
    }
    if (!ended) {
        PresolveRoadArgs reuse = road;
        reuse.presolve = ROAD_REUSE;
        status = road_run(env, lp, reuse, &run, &ended);
    }
    if (!run.lost) solve_free_presolved_unless_kept(env, lp);
    // Presolve's verdict stands: the problem takes its status.
    if (ended) status = pre_status_to_lp(lp, status);
    if (status) err_report(env, &status);
    return status;
}
