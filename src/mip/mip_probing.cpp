// Probing in the branch-and-cut search.
#include "mip/mip_probing.h"

#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_cliques.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/redcost_fix.h"
#include "mipcuts/probing.h"
#include "mipcuts/row_copy.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"

namespace {

// Connects the search to the probing engine. A run gathers global bounds, tables and work arrays
// into the engine's input, lets the engine work under a progress or time check, then refreshes the
// row data that depends on changed coefficients or senses. The root rounds repeat such runs on the
// fractional basic candidates and solve the node LP again after each round that fixes something.
// Rounds communicate through shared state: the global bounds, the thread's probed marks, and the
// LP values and objective that the next round reads.
constexpr int kPassProbing = 1;          // pass kind the informational callback reads
constexpr double kCallbackEvery = 0.5;
constexpr double kFractionLow = 1e-5;    // LP values strictly inside (1e-5, 0.99999) are
constexpr double kFractionHigh = 0.99999;  // fractional
constexpr int kRootRounds = 20;

int probing_check(void *data, double done) {
    return root_progress_check(data, kPassProbing, done);
}

// The cut loop's probing reads only the time limit.
struct TimeOnly {
    Environment *env;
    double start_time;
    double time_limit;
};

int time_check(void *data, double) {
    const TimeOnly *t = static_cast<const TimeOnly *>(data);
    return timer_elapsed(t->env) - t->start_time > t->time_limit ? MIPSTAT_TIMELIM_INFEAS : 0;
}

// The basic binary columns and binary-slack rows of the node LP whose values are fractional
// and that were not probed yet, in basis order; columns as j, rows as cols + r. *count 0
// without a simplex basis.
int fractional_candidates(Environment *env, Problem *lp, MipContext *ctx, MipThread *t,
                          const double *x, int *out, int *count) {
    *count = 0;
    Problem *node_lp = lp->node;
    int valid = 0;
    // The basis head lists one basic variable per row, so without a simplex basis there is nothing
    // to scan and *count stays 0.
    if (!node_lp || !lp_has_simplex_basis(node_lp, &valid) || !node_lp->solution ||
        !node_lp->solution->head)
        return 0;
    const LpData *nd = node_lp->data;
    const LpData *d = lp->data;
    const int rows = std::max(ctx->rowcopy.rows, 0);
    const char *slack_class = ctx->rowcopy.slack_class;
    double *slack = nullptr;
    if (slack_class && rows > 0) {
        slack = alloc_array<double>(static_cast<size_t>(nd->rows));
        if (!slack) return QVRERR_NO_MEMORY;
        // When the slacks cannot be read, rows are left out and only columns become candidates.
        // The tests on slack below rely on mem_free clearing the pointer.
        if (lp_get_slack(env, node_lp, slack, 0, nd->rows - 1) != 0) mem_free(&slack);
    }
    const int *head = node_lp->solution->head;
    const int *probed = t->status;
    auto fractional = [](double v) { return v > kFractionLow && v < kFractionHigh; };
    for (int i = 0; i < nd->rows; ++i) {
        const int k = head[i];
        // Head entries below d->cols are columns and those in [range_end, slack_end) are slacks.
        // Other entries match neither branch and are skipped.
        if (k >= 0 && k < d->cols) {
            if (d->ctype && d->ctype[k] == 'B' && !probed[k] && x && fractional(x[k]))
                out[(*count)++] = k;
        } else if (slack && k >= nd->range_end && k < nd->slack_end) {
            const int r = nd->slack_row[k - nd->range_end];
            if (r < 0 || r >= rows || slack_class[r] != 'B' || probed[d->cols + r]) continue;
            // Slacks of 'G' rows are tested with the opposite sign: a slack of -0.3 there counts
            // as 0.3 and is fractional, while -0.3 on another row is not.
            const double v = d->sense[r] == 'G' ? -slack[r] : slack[r];
            if (fractional(v)) out[(*count)++] = d->cols + r;
        }
    }
    mem_free(&slack);
    return 0;
}

}  // namespace

// The test is by pointer identity: lp must be the very reduced problem held by its owner's
// presolve data. A null lp, or one that owns itself, gives 0.
int mip_problem_is_presolved(const Problem *lp) {
    const Problem *user = lp ? lp->owner : nullptr;
    return user && user != lp && user->presolve && user->presolve->reduced == lp;
}

// With mode 1 the candidate list is built first, and an empty list returns 0 before the engine is
// called. The engine works on the context's own arrays, so its results are in place when it
// returns.
int probe_run(Environment *env, Problem *lp, MipContext *ctx, MipThread *t, const double *x,
              int level, int mode, int *fixed) {
    if (fixed) *fixed = 0;
    const MipSettings *ms = run_mip(env);
    const LpData *d = lp->data;
    if (!d->ctype || ctx->rowcopy.rows < 0) return 0;
    const double began = timer_elapsed(env);
    const double factor = level <= 1 ? 100.0 : level == 2 ? 1000.0 : 10000.0;
    ProbeInput in{};
    in.lp = lp;
    in.rowcopy = &ctx->rowcopy;
    // Row ranges are passed only when they cover every row of the row copy; a shorter array could
    // be read past its end.
    in.row_range = ctx->row_range_count >= ctx->rowcopy.rows ? ctx->row_range : nullptr;
    // These are the live global bounds, not copies. The root rounds later load the same arrays
    // into the node LP.
    in.lb = ctx->global_lb;
    in.ub = ctx->global_ub;
    in.cliques = ctx->clique_table;
    in.impl = ctx->impl_table;
    in.fix_threshold = ctx->fix_threshold;
    in.fix_side = ctx->fix_side;
    in.probed = t->status;
    in.queue_items = t->prop_queue_items;
    in.queue_flags = t->prop_queue_flags;
    // Matrix changes need level 2 or higher and the presolved copy, so a problem that is its own
    // owner is never probed with this flag set.
    in.matrix_changes = level >= 2 && mip_problem_is_presolved(lp) ? 1 : 0;
    // The work limit grows with problem size and level: with range_end 4000 it is 500,000 at level
    // 1, 5,000,000 at level 2 and 50,000,000 above.
    in.work_limit = (d->range_end + 1000.0) * factor;
    int *candidates = nullptr;
    int status = 0;
    if (mode == 1) {
        candidates = alloc_array<int>(static_cast<size_t>(std::max(d->cols + d->rows, 1)));
        if (!candidates) return QVRERR_NO_MEMORY;
        status = fractional_candidates(env, lp, ctx, t, x, candidates, &in.candidate_count);
        if (status || in.candidate_count == 0) {
            mem_free(&candidates);
            return status;
        }
        in.candidates = candidates;
    }
    // The objective test needs the node LP's optimal basis and reduced costs; only the cut
    // loop's node LP is current (at the root it may still hold a former run's solution).
    RedcostSnapshot snap{nullptr, nullptr};
    // If no snapshot is taken, the status and reduced cost pointers stay null and are passed on
    // that way.
    if (mode == 1 && lp->node && lp_has_solution(lp->node) && lp_status_optimal(lp->node))
        status = mip_redcost_take(env, lp->node, t, &snap);
    in.lp_info = ProbeLp{x, snap.cstat, snap.d, t->node_objective,
                         ctx->incumbent ? inc_cutoff(ctx->incumbent) : 1e75};
    RootProgress rp = root_progress_for(env, lp, ctx, t->start_time, t->time_limit, 1,
                                        "probing");
    // The informational callback hears of probing at its first check already.
    rp.last_callback = rp.began - 2 * kCallbackEvery;
    // The progress data lives on this stack frame and the engine gets only its address, so it must
    // stay in scope until the engine returns. Level 0 gets the plain time check.
    TimeOnly time_only{env, t->start_time, t->time_limit};
    in.progress = level >= 1 ? ProbeProgress{probing_check, &rp} : ProbeProgress{time_check,
                                                                               &time_only};
    ProbeResult res{};
    if (!status) status = probe_engine_run(&in, &res);
    // Released only after the engine run, since the input points into the snapshot and the
    // candidate list, and released on failure too.
    mip_redcost_release(t, &snap);
    mem_free(&candidates);
    if (fixed) *fixed = res.fixed;
    // Changed coefficients and senses change what a row's terms can span and what values its
    // slack takes.
    if (!status && res.rows_strengthened + res.senses_changed > 0) {
        // The row ranges are freed and allocated anew here, so a pointer to ctx->row_range taken
        // earlier, such as in.row_range, must not be used afterwards.
        cut_classify_row_slacks(lp, &ctx->rowcopy, ctx->global_lb, ctx->global_ub);
        status = prop_row_ranges(env, lp, ctx);
    }
    if (status || level < 1 || ms->mipdisplay < 1) return status;
    if (res.fixed + res.tightened > 0)
        msg_print(env->chan_results, "Probing fixed %d vars, tightened %d bounds\n", res.fixed,
                  res.tightened);
    if (in.matrix_changes && res.nonzeros_after > res.nonzeros_before)
        msg_print(env->chan_results, "Probing added %d nonzeros\n",
                  static_cast<int>(res.nonzeros_after - res.nonzeros_before));
    else if (in.matrix_changes && res.nonzeros_after < res.nonzeros_before)
        msg_print(env->chan_results, "Probing removed %d nonzeros\n",
                  static_cast<int>(res.nonzeros_before - res.nonzeros_after));
    if (res.senses_changed > 0)
        msg_print(env->chan_results, "Probing changed sense of %d constraints\n",
                  res.senses_changed);
    msg_print(env->chan_results, "Probing time = %7.2f sec.\n", timer_elapsed(env) - began);
    return 0;
}

// A nonzero fixed count implies that lp->node exists, because mode 1 finds no candidates without
// it; the node LP is therefore touched only after that count is checked.
int mip_probe_root_rounds(Environment *env, Problem *lp, MipContext *ctx, MipThread *t,
                          BbNode *root, int *verdict) {
    Problem *node_lp = lp->node;
    const LpData *d = lp->data;
    bool changed = false;
    int status = 0;
    for (int round = 0; round < kRootRounds && !status; ++round) {
        int fixed = 0;
        status = probe_run(env, lp, ctx, t, t->x, 0, 1, &fixed);
        if (status || fixed == 0) break;
        changed = true;
        mip_lp_set_bounds(env, node_lp, ctx->global_lb, ctx->global_ub);
        SubproblemResult sub{0, -1};
        double its = 0.0;
        // The solve refreshes t->x and t->node_objective, which the next round's probe_run takes
        // as its LP point and objective.
        status = mip_solve_node_lp(env, ctx, node_lp, lp->mip, d->ctype, t->start_time,
                                   t->time_limit, t->thread_index, t->subalg, &sub, &its,
                                   &t->node_objective, t->x);
        // Iterations are added before the status is examined, so those of a failed solve count as
        // well.
        ctx->iterations += its;
        ctx->root_iterations = ctx->iterations;
        // A subproblem status of 1000 or more is treated as an error: it is kept in the context
        // and also returned.
        if (!status && sub.status >= 1000) {
            ctx->subresult = sub;
            status = sub.status;
        }
        // Without an optimal solution the rounds end, but the evaluation below still runs because
        // changed is already set.
        if (!status && !(lp_has_solution(node_lp) && lp_status_optimal(node_lp))) break;
    }
    // *verdict is not written here when no round fixed anything or an error occurred, so the
    // caller must initialise it.
    if (!status && changed)
        status = mip_eval_node_solution(env, ctx, node_lp, t, d->ctype, d->sos, verdict,
                                        inc_cutoff(ctx->incumbent), root);
    return status;
}
