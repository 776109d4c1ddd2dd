// The node LP solve of the branch-and-cut search. Every setting a solve needs for itself (time
// left, objective limit, presolve and start switches, a method or thread count) goes into a
// copy of the options in force, installed for that solve alone; the caller's settings and the
// run's options read the same afterwards on every path.
#include "mip/node_lp_solve.h"

#include <algorithm>
#include <cstdlib>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "env/timer.h"
#include "mip/incumbent.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node_lp_push.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"

namespace {

constexpr double kUnboundedObjective = -1e37;
constexpr int kReduceDual = 2;        // REDUCE bit: dual reductions allowed
constexpr int kReducePrimal = 1;      // REDUCE bit: primal reductions allowed
constexpr int kThreadKindMip = 3;     // thr_threads_for: the MIP thread count

// Which iteration counts of the solution state an engine adds.
enum IterationCounts : int {
    COUNT_SIMPLEX = 1,
    COUNT_BARRIER = 2,
    COUNT_SIFTING = 4,
};

// The engine's status negated, and, when it succeeded and a solution exists, its iterations
// added to *iterations. A failure of the solution query is returned negated.
int finish_engine(Environment *env, Problem *lp, int status, int counts, double *iterations) {
    if (status) return -std::abs(status);
    if (!iterations) return 0;
    int method = -1, solntype = 0, pfeas = 0, dfeas = 0;
    status = lp_soln_info(env, lp, &method, &solntype, &pfeas, &dfeas);
    if (status) {
        err_report(env, &status);
        return -status;
    }
    if (solntype == 0 || !lp->solution) return 0;
    const SolutionState *s = lp->solution;
    if (counts & COUNT_SIMPLEX) *iterations += s->itcnt;
    if (counts & COUNT_BARRIER) *iterations += s->bar_itcnt;
    if (counts & COUNT_SIFTING) *iterations += s->sift_itcnt;
    return 0;
}

// Options for an LP solved from scratch with presolve's primal reductions: no start, presolve
// on, REDUCE with its primal bit.
void from_scratch_with_presolve(RunOptions *o) {
    o->lp.advind = 0;
    o->lp.preind = 1;
    o->lp.reduce |= kReducePrimal;
}

bool lp_optimal(int lpstat) {
    return lpstat == SOLSTAT_OPTIMAL || lpstat == SOLSTAT_OPTIMAL_INFEAS;
}
bool lp_infeasible(int lpstat) {
    return lpstat == SOLSTAT_INFEASIBLE || lpstat == SOLSTAT_INF_OR_UNBD;
}
bool lp_at_objective_limit(int lpstat) {
    return lpstat == SOLSTAT_OBJLIM || lpstat == SOLSTAT_DUAL_OBJLIM;
}

// Engine errors the search cannot survive: out of memory and a quadratic objective that the
// engine cannot take or that is not convex.
bool fatal_engine_error(int status) {
    const int code = std::abs(status);
    return code == QVRERR_NO_MEMORY || code == QVRERR_NOT_FOR_QP || code == Err::QNotPsd;
}

int run_engine(Environment *env, const NodeLpEngines *eng, Problem *lp, int algorithm,
               double *iterations) {
    switch (algorithm) {
    case NODE_ALG_AUTO: return mip_nodelp_auto(env, eng, lp, iterations);
    case NODE_ALG_PRIMAL: return mip_nodelp_primal(env, eng, lp, iterations);
    case NODE_ALG_DUAL: return mip_nodelp_dual(env, eng, lp, iterations);
    case NODE_ALG_NETWORK: return mip_nodelp_network(env, eng, lp, iterations);
    case NODE_ALG_BARRIER: return mip_nodelp_barrier(env, eng, lp, iterations);
    case NODE_ALG_SIFTING: return mip_nodelp_sifting(env, eng, lp, iterations);
    case NODE_ALG_CONCURRENT: return mip_nodelp_concurrent(env, eng, lp, iterations);
    default: return 0;
    }
}

// The objective and x of the solved LP into the outputs (result 0 only); 0 or the negated code
// of a failed query.
int read_outputs(Environment *env, Problem *lp, double *objective, double *x) {
    const int lpstat = lp_get_stat(lp);
    const int sense = lp->data->objsen;
    int status = 0;
    if (lp_optimal(lpstat)) {
        if (!objective && !x) return 0;
        double value = 0.0;
        status = lp_solution(env, lp, nullptr, &value, x, nullptr, nullptr, nullptr);
        if (!status && objective) *objective = value * sense;
    } else if (objective && !lp_at_objective_limit(lpstat)) {
        int method = -1, solntype = 0, pfeas = 0, dfeas = 0;
        status = lp_soln_info(env, lp, &method, &solntype, &pfeas, &dfeas);
        double value = 0.0;
        if (!status && solntype != 0 && dfeas) {
            status = lp_get_obj_val(env, lp, &value);
            if (!status) *objective = value * sense;
        }
        if (!status && lpstat == SOLSTAT_UNBOUNDED) *objective = kUnboundedObjective;
    }
    if (status) err_report(env, &status);
    return -status;
}

}  // namespace

// ---- Engine routines ---------------------------------------------------------------------

int mip_nodelp_auto(Environment *env, const NodeLpEngines *eng, Problem *lp,
                    double *iterations) {
    RunOptions o = run_options_current(env);
    int status;
    if (lp_has_qconstrs(lp)) {
        from_scratch_with_presolve(&o);
        RunScope scope(env, &o);
        status = eng->hyb_bar_opt(env, lp, 0);
    } else if (const int threads = thr_threads_for(env, kThreadKindMip); threads >= 2) {
        o.lp.threads = threads;
        RunScope scope(env, &o);
        status = eng->concurrent_opt(env, lp);
    } else {
        o.lp.lpmethod = LPMETHOD_AUTO;
        RunScope scope(env, &o);
        status = lp_has_qobj(lp) ? eng->dual_opt(env, lp) : eng->lp_opt(env, lp);
    }
    return finish_engine(env, lp, status, COUNT_SIMPLEX | COUNT_BARRIER, iterations);
}

int mip_nodelp_primal(Environment *env, const NodeLpEngines *eng, Problem *lp,
                      double *iterations) {
    return finish_engine(env, lp, eng->primal_opt(env, lp), COUNT_SIMPLEX, iterations);
}

int mip_nodelp_dual(Environment *env, const NodeLpEngines *eng, Problem *lp, double *iterations) {
    return finish_engine(env, lp, eng->dual_opt(env, lp), COUNT_SIMPLEX, iterations);
}

int mip_nodelp_network(Environment *env, const NodeLpEngines *eng, Problem *lp,
                       double *iterations) {
    return finish_engine(env, lp, eng->hyb_net_opt(env, lp, 2), COUNT_SIMPLEX, iterations);
}

int mip_nodelp_barrier(Environment *env, const NodeLpEngines *eng, Problem *lp,
                       double *iterations) {
    RunOptions o = run_options_current(env);
    const int crossover = o.bar.barcrossalg;
    if (lp_get_stat(lp) == SOLSTAT_NONE) {
        RunOptions scratch = o;
        from_scratch_with_presolve(&scratch);
        RunScope scope(env, &scratch);
        const int status = finish_engine(env, lp, eng->hyb_bar_opt(env, lp, 0), COUNT_BARRIER,
                                         iterations);
        if (status) return status;
    }
    // Barrier without crossover leaves a point off a vertex: a simplex from the barrier's
    // start finishes it unless the run ended early, the problem is conic, crossover is off or
    // a basis is already there.
    const int lpstat = lp_get_stat(lp);
    if (lpstat == SOLSTAT_ABORTED || lpstat == SOLSTAT_TIMELIM || lp_has_qconstrs(lp) ||
        crossover == -1 || lp_start_has_basis(lp))
        return 0;
    o.lp.advind = 1;
    RunScope scope(env, &o);
    const int status = crossover == 1 ? eng->primal_opt(env, lp) : eng->dual_opt(env, lp);
    return finish_engine(env, lp, status, COUNT_SIMPLEX, iterations);
}

int mip_nodelp_sifting(Environment *env, const NodeLpEngines *eng, Problem *lp,
                       double *iterations) {
    return finish_engine(env, lp, eng->sift_opt(env, lp), COUNT_SIFTING, iterations);
}

int mip_nodelp_concurrent(Environment *env, const NodeLpEngines *eng, Problem *lp,
                          double *iterations) {
    return finish_engine(env, lp, eng->concurrent_opt(env, lp), COUNT_SIMPLEX | COUNT_BARRIER,
                         iterations);
}

// ---- The node LP solve -------------------------------------------------------------------

int mip_solve_node_lp(Environment *env, MipContext *ctx, Problem *node, MipData *mip,
                      const char *ctype, double start_time, double time_limit, int thread,
                      int algorithm, SubproblemResult *result, double *iterations,
                      double *objective, double *x) {
    const NodeLpEngines *eng = ctx->lp_engines;
    if (!eng) return QVRERR_NULL_POINTER;
    const double cutoff = inc_cutoff(ctx->incumbent);
    if (result) *result = SubproblemResult{0, -1};
    int status = 0;
    if (!lp_optimal(lp_get_stat(node))) {
        RunOptions o = run_options_current(env);
        if (node->data->objsen == -1) o.lp.objllim = -cutoff;
        else o.lp.objulim = cutoff;
        o.lp.tilim = std::max(0.0, time_limit - (timer_elapsed(env) - start_time));
        if (run_mip(env)->node_lp_from_scratch == 1) {
            o.lp.preind = 1;
            o.lp.aggind = 1;
            o.lp.advind = 0;
        }
        const int crossover = o.bar.barcrossalg;
        if (lp_has_qconstrs(node) &&
            ((algorithm == NODE_ALG_BARRIER && (crossover == 1 || crossover == 2)) ||
             (algorithm != NODE_ALG_AUTO && algorithm != NODE_ALG_BARRIER)))
            return QVRERR_NOT_FOR_QCP;
        RunScope scope(env, &o);
        // The user's solve callback may solve the node LP itself.
        int solved = 0;
        if (mip && mip->thread && mip->thread->callbacks[MCB_SOLVE]) {
            CallbackInfo info;
            mcb_info_init(&info, nullptr, nullptr, ctx, env, node, mip, ctype, nullptr, nullptr,
                          thread);
            status = mcb_call_solve(env, &info, iterations, &solved);
            if (status) return status;
        }
        // "Unbounded or infeasible" is settled with dual reductions off when they were on.
        for (; !solved;) {
            status = run_engine(env, eng, node, algorithm, iterations);
            pre_free(env, node);
            if (status || lp_get_stat(node) != SOLSTAT_INF_OR_UNBD || o.lp.reduce < kReduceDual)
                break;
            o.lp.reduce -= kReduceDual;
        }
        if (status && !fatal_engine_error(status)) {
            if (result) *result = SubproblemResult{std::abs(status), -1};
            status = 0;
        }
        const int lpstat = lp_get_stat(node);
        if (lpstat == SOLSTAT_TIMELIM) return MIPSTAT_TIMELIM_INFEAS;
        if (lpstat == SOLSTAT_ABORTED) return MIPSTAT_ABORT_INFEAS;
        if (result && result->status == 0 && !lp_optimal(lpstat) && !lp_infeasible(lpstat) &&
            !lp_at_objective_limit(lpstat)) {
            int method = -1, solntype = 0, pfeas = 0, dfeas = 0;
            if (lp_soln_info(env, node, &method, &solntype, &pfeas, &dfeas) == 0 && solntype)
                *result = SubproblemResult{lpstat, method};
        }
        if (!status && lpstat == SOLSTAT_OPTIMAL && !lp_has_qobj(node) &&
            !lp_has_qconstrs(node) && ctype && mip && mip->thread) {
            NodeLpPushCounts counts{};
            status = node_lp_push_binaries(env, node, ctype, mip->thread->epint, eng, &counts);
            // Counted by every search thread without the lock.
            __atomic_fetch_add(&ctx->pushed_binaries, counts.pushed, __ATOMIC_RELAXED);
            __atomic_fetch_add(&ctx->push_iterations, counts.iterations, __ATOMIC_RELAXED);
        }
        if (status) return status;
    }
    return read_outputs(env, node, objective, x);
}
