// One separation call over the cut families of a mask, with the views the separators read of
// the search's problem and context.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/cut_check_run.h"
#include "mip/cut_rounds.h"
#include "mip/cut_tableau.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip/redcost_fix.h"
#include "mip/root_data.h"
#include "mipcuts/clique_cut.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/cut_check.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/flow_mir.h"
#include "mipcuts/gub_cover.h"
#include "mipcuts/flow_path.h"
#include "mipcuts/implication_table.h"
#include "mipcuts/implied_bound_cut.h"
#include "mipcuts/knapsack_cover.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"

namespace {

constexpr int kWhereFlowMir = 110;       // informational callback inside the flow/MIR separator
constexpr double kCallbackEvery = 0.5;   // seconds between those calls
constexpr double kMessageEvery = 10.0;   // seconds between progress messages
constexpr double kNoCutoffGap = 1e75;    // clique cuts order by reduced cost unstrengthened

// The view holds pointers into lp and ctx, so it must not outlive them. A negative row count in
// rowcopy is clamped to 0, which the row loops and early returns treat as an empty model.
SepRows sep_rows(const Problem *lp, const MipContext *ctx) {
    const LpData *d = lp->data;
    return SepRows{&ctx->rowcopy, d->rhs, d->sense, d->ctype, std::max(ctx->rowcopy.rows, 0),
                   d->cols};
}

// The stop test of the flow/MIR separator (see SeparatorWatch).
int flow_mir_stop(void *data, int row, int rows) {
    // data must be the SeparatorWatch that separate_flow_mir stores beside this function in
    // FlowMirInput.
    return sep_watch_check(static_cast<SeparatorWatch *>(data), row, rows);
}

// Runs one cut_sep_flow_mir call over the rows classed ROW_MIXED, with a single limit passed for
// flow covers and MIR cuts together. Both counts are zeroed before the early returns, because
// mip_separate books them whatever the status.
int separate_flow_mir(Environment *env, Problem *lp, MipContext *ctx, MipThread *t, int limit,
                      int mode, int aggregation_limit, int *nflow, int *nmir) {
    *nflow = *nmir = 0;
    const SepRows rows = sep_rows(lp, ctx);
    if (rows.rows <= 0 || !ctx->row_classes) return 0;
    char *candidate = alloc_array<char>(static_cast<size_t>(rows.rows));
    if (!candidate) return QVRERR_NO_MEMORY;
    // One flag per row of the row copy: 1 for a mixed row, 0 for the rest, which are then no
    // candidates.
    for (int i = 0; i < rows.rows; ++i) candidate[i] = ctx->row_classes[i] == ROW_MIXED;
    CallbackInfo info;
    const LpData *d = lp->data;
    mcb_info_init(&info, lp, lp, ctx, env, lp->node, lp->mip, d->ctype, d->sos, d->lin,
                  t->thread_index);
    SeparatorWatch watch;
    // The mode changes just the wording of the progress message here. Watch and info live in this
    // stack frame, so they are valid for the one separator call below.
    sep_watch_init(&watch, env, ctx, t, &info, kWhereFlowMir, &ctx->flow_mir_done,
                   mode == FLOWMIR_MIR
                       ? "Elapsed time %0.2f sec. for %d of %d candidates for MIR cuts\n"
                       : "Elapsed time %0.2f sec. for %d of %d candidates for flow covers\n");
    const int *partner = impl_table_vub_partners(ctx->impl_table);
    const FlowMirInput in{&rows,  d->cols, std::max(d->range_end, d->cols), ctx->global_lb,
                          ctx->global_ub, t->x, partner, candidate, flow_mir_stop, &watch};
    const int status = cut_sep_flow_mir(&in, limit, mode, aggregation_limit, ctx->cut_pool,
                                        t->thread_index, nflow, nmir);
    mem_free(&candidate);
    return status;
}

// Flow paths over the model rows with the implication table's variable-upper-bound partners;
// the partner copy and the cut arrays come from the thread's scratch pool.
int separate_flow_path(Problem *lp, MipContext *ctx, MipThread *t, int limit, int *count) {
    *count = 0;
    const int *partner = impl_table_vub_partners(ctx->impl_table);
    const LpData *d = lp->data;
    // A model without partners, rows or global upper bounds is not an error: the count stays 0 and
    // the search goes on.
    if (!partner || ctx->rowcopy.rows <= 0 || !ctx->global_ub) return 0;
    ScratchPool *pool = t->scratch;
    // A pool built for fewer columns than the model is refused before a buffer is taken from it,
    // since the class sizes used below are those of the pool.
    if (!pool || pool->cols < d->cols) return QVRERR_NO_MEMORY;
    void *copy = mip_scratch_get(t, 1, pool->class_bytes[1]);
    void *ind = mip_scratch_get(t, 2, pool->class_bytes[2]);
    void *val = mip_scratch_get(t, 0, pool->class_bytes[0]);
    // The three requests are made first and tested together, so a partial failure still reaches
    // the puts at the end. Classes 1 and 2 serve as int arrays here, class 0 as doubles.
    int status = copy && ind && val ? 0 : QVRERR_NO_MEMORY;
    if (!status) {
        const FlowPathInput in{{d->cols, ctx->rowcopy.rows, &ctx->rowcopy, d->matbeg, d->matcnt,
                                d->matind, d->matval, d->rhs, d->sense, d->ctype, ctx->global_lb,
                                ctx->global_ub},
                               t->x, partner, static_cast<int *>(copy), static_cast<int *>(ind),
                               static_cast<double *>(val)};
        status = cut_sep_flow_path(&in, limit, ctx->cut_pool, t->thread_index, count);
    }
    // Each buffer goes back under the class and size it was taken with, on success and on failure.
    // This must stay after the separator call, which works in these buffers.
    mip_scratch_put(t, &copy, 1, pool->class_bytes[1]);
    mip_scratch_put(t, &ind, 2, pool->class_bytes[2]);
    mip_scratch_put(t, &val, 0, pool->class_bytes[0]);
    return status;
}

// Handles global and local covers in one separator call. Global covers rest on the context's
// bounds and go to the cut pool; local ones rest on the node's bounds and go to the thread's cut
// store. Without local, nlb and nub stay null and the node LP is not read.
int separate_covers(Problem *lp, MipContext *ctx, Problem *node_lp, MipThread *t, int limit,
                    bool global, bool local, int *nglobal, int *nlocal) {
    *nglobal = *nlocal = 0;
    const SepRows rows = sep_rows(lp, ctx);
    double *nlb = nullptr, *nub = nullptr;
    int status = 0;
    if (local) {
        // The node's bounds, unscaled.
        const LpData *nd = node_lp->data;
        const int n = lp->data->cols;
        // At least one element is requested, so that a null result means lack of memory even when
        // the problem has no columns.
        nlb = alloc_array<double>(std::max(n, 1));
        nub = alloc_array<double>(std::max(n, 1));
        if (!nlb || !nub) status = QVRERR_NO_MEMORY;
        // The store is created at the first local separation of the thread and then kept in it, so
        // later calls find earlier entries there.
        if (!status && !t->cut_store) status = cut_store_create(1, 20, &t->cut_store);
        const bool scaled = nd->col_scale && nd->row_scale;
        for (int j = 0; j < n && !status; ++j) {
            // A finite bound is divided by its column scale: a stored upper bound of 8 with scale
            // 4 becomes 2. Infinite bounds are copied as they are, since dividing one could bring
            // it below kInfBound and make it look like a real bound. Scales apply only when both
            // the column and the row scales exist.
            const double s = scaled ? nd->col_scale[j] : 1.0;
            nlb[j] = nd->lb[j] > -kInfBound ? nd->lb[j] / s : nd->lb[j];
            nub[j] = nd->ub[j] < kInfBound ? nd->ub[j] / s : nd->ub[j];
        }
    }
    if (!status) {
        const CoverSepInput in{&rows, ctx->global_lb, ctx->global_ub, nlb, nub,
                               impl_table_vub_partners(ctx->impl_table), ctx->cover_rows, t->x};
        // Marks where this call's entries begin. With 5 entries held and 7 after the call, the
        // loop below retags entries 5 and 6 and leaves the older ones alone.
        const int held = t->cut_store ? t->cut_store->count : 0;
        status = cut_sep_cover(&in, limit, ctx->cut_pool, t->thread_index, t->cut_store,
                               global ? 1 : 0, local ? 1 : 0, nglobal, nlocal);
        // A cover over the node's bounds holds only below the node.
        for (int i = held; local && i < t->cut_store->count; ++i)
            t->cut_store->entries[i].type = CUT_LOCAL_COVER;
    }
    mem_free(&nlb);
    mem_free(&nub);
    return status;
}

// GUB cover cuts at the node solution t->x over the row sides the root marked.
int separate_gub_covers(Problem *lp, MipContext *ctx, MipThread *t, int limit, int *count) {
    *count = 0;
    const CliqueTable *table = ctx->clique_table;
    // Nothing to do without budget, cliques or marked row sides. These tests come before any
    // scratch buffer is taken, so returning here leaks nothing.
    if (limit <= 0 || !table || table->count == 0 || !ctx->gub_rows) return 0;
    const LpData *d = lp->data;
    // Knapsack columns, coefficients, accumulator, complement flags; the cut's coefficients
    // and columns.
    constexpr int kClass[6] = {1, 0, 0, 1, 0, 2};
    void *buf[6];
    // Starts as the memory error, so a failed scratch request falls through to the put below and
    // returns that code; a successful one overwrites it.
    int status = QVRERR_NO_MEMORY;
    if (mip_scratch_get_set(t, d->cols, 6, kClass, buf)) {
        double *acc = static_cast<double *>(buf[2]);
        // The accumulator has to be zero before the separator adds to it, and a scratch buffer may
        // still hold the values of an earlier use.
        std::fill(acc, acc + d->cols, 0.0);
        const SepRows rows = sep_rows(lp, ctx);
        const GubSepInput in{&rows,
                             ctx->global_lb,
                             ctx->global_ub,
                             impl_table_vub_partners(ctx->impl_table),
                             table,
                             ctx->gub_rows,
                             t->x,
                             static_cast<int *>(buf[0]),
                             static_cast<double *>(buf[1]),
                             acc,
                             static_cast<int *>(buf[3]),
                             static_cast<double *>(buf[4]),
                             static_cast<int *>(buf[5])};
        status = cut_sep_gub_cover(&in, limit, ctx->cut_pool, t->thread_index, count);
    }
    mip_scratch_put_set(t, 6, kClass, buf);
    return status;
}

// Clique cuts at the node solution t->x, with the absolute reduced costs of the node LP when
// it has them.
int separate_cliques(Environment *env, Problem *lp, MipContext *ctx, Problem *node_lp,
                     MipThread *t, int limit, int *count) {
    *count = 0;
    const CliqueTable *table = ctx->clique_table;
    if (limit <= 0 || !table || table->count == 0) return 0;
    const LpData *d = lp->data;
    // The cut's indices and coefficients; the reduced costs' copy and marks.
    constexpr int kCutClass[2] = {1, 0}, kRedcostClass[2] = {0, 1};
    // redcost starts as nulls because its put at the end runs even when no reduced costs were
    // taken and its request was skipped.
    void *cut[2], *redcost[2] = {nullptr, nullptr};
    RedcostSnapshot rc{nullptr, nullptr};
    int status = mip_scratch_get_set(t, d->cols, 2, kCutClass, cut) ? 0 : QVRERR_NO_MEMORY;
    if (!status) status = mip_redcost_take(env, node_lp, t, &rc);
    // A successful take may still leave rc.d null. The cliques are then separated without reduced
    // costs, and the separator receives the null pointer.
    if (!status && rc.d) {
        if (!mip_scratch_get_set(t, d->cols, 2, kRedcostClass, redcost)) status = QVRERR_NO_MEMORY;
        const int cols = node_lp->data->cols;
        // Drops the sign in place, so -3.5 and 3.5 count alike whichever bound the column sits at.
        for (int j = 0; j < cols && !status; ++j) rc.d[j] = std::fabs(rc.d[j]);
        // The gap passed is the constant kNoCutoffGap, not one computed from an incumbent, so this
        // step does not depend on a solution having been found.
        if (!status)
            mip_redcost_fix_binaries(cols, d->ctype, ctx->global_lb, ctx->global_ub, rc.cstat,
                                     table, kNoCutoffGap, rc.d, static_cast<double *>(redcost[0]),
                                     static_cast<int *>(redcost[1]));
    }
    if (!status) {
        const CliqueSepInput in{env,
                                table,
                                d->cols,
                                t->scratch->cols,
                                ctx->global_lb,
                                ctx->global_ub,
                                t->x,
                                rc.d,
                                static_cast<int *>(cut[0]),
                                static_cast<double *>(cut[1])};
        status = cut_sep_clique(&in, limit, ctx->cut_pool, t->thread_index, count);
    }
    // Snapshot and buffers are released on every path that got past the early return, and only
    // after the separator, whose input points into them.
    mip_redcost_release(t, &rc);
    mip_scratch_put_set(t, 2, kCutClass, cut);
    mip_scratch_put_set(t, 2, kRedcostClass, redcost);
    return status;
}

// Implied-bound cuts over the global bounds at the node LP point, with the thread's scratch
// buffers for the cuts being built.
int separate_implied_bounds(Problem *lp, MipContext *ctx, MipThread *t, int limit, int *count) {
    *count = 0;
    const ImplicationTable *table = ctx->impl_table;
    ScratchPool *scratch = t->scratch;
    // The table is tested before the scratch pool, so a thread without a pool gets an error only
    // when there are implications to separate.
    if (!table || table->count == 0) return 0;
    if (!scratch) return QVRERR_NO_MEMORY;
    void *ind = mip_scratch_get(t, 1, scratch->class_bytes[1]);
    void *val = mip_scratch_get(t, 0, scratch->class_bytes[0]);
    int status = ind && val ? 0 : QVRERR_NO_MEMORY;
    if (!status) {
        const SepRows rows = sep_rows(lp, ctx);
        const ImpliedBoundInput in{&rows, table, ctx->global_lb, ctx->global_ub, t->x,
                                   static_cast<int *>(ind), static_cast<double *>(val),
                                   scratch->cols};
        status = cut_sep_implied_bound(&in, limit, ctx->cut_pool, t->thread_index, count);
    }
    mip_scratch_put(t, &ind, 1, scratch->class_bytes[1]);
    mip_scratch_put(t, &val, 0, scratch->class_bytes[0]);
    return status;
}

}  // namespace

// A negative flow gives MIR whatever mir is. For flow 0, mir -1, 0 and 1 give FLOW, CHOOSE and
// MIR; for flow 1 they give FLOW, FLOW and BOTH. No pair of switches yields "none", so leaving the
// family out is up to the mask.
int mip_flow_mir_mode_root(int flow, int mir) {
    if (flow < 0) return FLOWMIR_MIR;
    if (flow == 0) return mir < 0 ? FLOWMIR_FLOW : mir == 0 ? FLOWMIR_CHOOSE : FLOWMIR_MIR;
    return mir <= 0 ? FLOWMIR_FLOW : FLOWMIR_BOTH;
}

// Only the value 2 matters at a node: (2, 2) gives BOTH, (2, 1) gives FLOW, and (1, 2) or (0, 0)
// gives MIR.
int mip_flow_mir_mode_node(int flow, int mir) {
    if (flow == 2) return mir == 2 ? FLOWMIR_BOTH : FLOWMIR_FLOW;
    return FLOWMIR_MIR;
}

// Reads the LP point into t->x, which the separators share, then runs GUB covers, covers, cliques,
// implied bounds, flow/MIR, flow paths, disjunctive and Gomory cuts, and last the re-checks of
// purged rows. The first nonzero status skips all later families. counts is added to and not
// cleared here, so the caller must have set it to its starting values.
int mip_separate(Environment *env, Problem *lp, MipContext *ctx, Problem *node_lp, MipThread *t,
                 double threshold, int per_call, int budget, int aggregation_limit, int mode,
                 unsigned mask, int *counts) {
    CutPool *pool = ctx->cut_pool;
    const int slot = t->thread_index;
    int status = 0;
    // With just the two re-check bits set, this test is 0 and the read is left to the re-check
    // block, which skips it when there is nothing to check.
    if (mask & ~(FAMILY_PURGED_POOL_ROWS | FAMILY_PURGED_CUTS))
        status = lp_get_x(env, node_lp, t->x, 0, lp->data->cols - 1);
    // A positive code of the read is returned negated. This return comes before the cut check is
    // armed; past that point the code must run down to the disarming at the end.
    if (status) return status > 0 ? -status : status;
    cut_check_arm(mip_cut_check_applies(lp, ctx, node_lp));
    // Evaluated anew for each family. With budget 30 and per_call 20 the first family may add 20;
    // if it adds 15, the next gets min(15, 20) = 15. A used-up budget gives 0, and the separators
    // are still called with it.
    auto limit = [&] { return std::min(budget, per_call); };
    auto spend = [&](int added, int type) {
        counts[type] += added;
        budget -= added;
    };
    // Both are reused from family to family and spent even after a failure, so a separator must
    // set its count on every path, or the previous family's cuts would be booked twice.
    int n = 0, m = 0;
    if (!status && (mask & FAMILY_GUB_COVER)) {
        const double began = timer_precise_seconds();
        status = separate_gub_covers(lp, ctx, t, limit(), &n);
        ctx->sep_seconds[CUT_GUB_COVER] += timer_precise_seconds() - began;
        spend(n, CUT_GUB_COVER);
    }
    // Either bit leads to the same single call; the flags tell it which bounds to use, and both
    // counts then lower the budget.
    if (!status && (mask & (FAMILY_COVER | FAMILY_LOCAL_COVER))) {
        status = separate_covers(lp, ctx, node_lp, t, limit(), (mask & FAMILY_COVER) != 0,
                                 (mask & FAMILY_LOCAL_COVER) != 0, &n, &m);
        spend(n, CUT_COVER);
        spend(m, CUT_LOCAL_COVER);
    }
    if (!status && (mask & FAMILY_CLIQUE)) {
        const double began = timer_precise_seconds();
        status = separate_cliques(env, lp, ctx, node_lp, t, limit(), &n);
        ctx->sep_seconds[CUT_CLIQUE] += timer_precise_seconds() - began;
        spend(n, CUT_CLIQUE);
    }
    if (!status && (mask & FAMILY_IMPLIED_BOUND)) {
        status = separate_implied_bounds(lp, ctx, t, limit(), &n);
        spend(n, CUT_IMPLIED_BOUND);
    }
    if (!status && (mask & FAMILY_FLOW_MIR)) {
        const double began = timer_precise_seconds();
        status = separate_flow_mir(env, lp, ctx, t, limit(), mode, aggregation_limit, &n, &m);
        // The whole time of the call is booked under CUT_MIR, including what went into flow
        // covers, though the cuts themselves are counted by type.
        ctx->sep_seconds[CUT_MIR] += timer_precise_seconds() - began;
        spend(n, CUT_FLOW_COVER);
        spend(m, CUT_MIR);
    }
    if (!status && (mask & FAMILY_FLOW_PATH)) {
        const double began = timer_precise_seconds();
        status = separate_flow_path(lp, ctx, t, limit(), &n);
        ctx->sep_seconds[CUT_FLOW_PATH] += timer_precise_seconds() - began;
        spend(n, CUT_FLOW_PATH);
    }
    if (!status && (mask & FAMILY_DISJUNCTIVE)) {
        const double began = timer_precise_seconds();
        status = cut_sep_disjunctive(env, lp, node_lp, ctx, t, limit(), pool, slot, &n);
        ctx->sep_seconds[CUT_DISJUNCTIVE] += timer_precise_seconds() - began;
        spend(n, CUT_DISJUNCTIVE);
    }
    if (!status && (mask & FAMILY_GOMORY)) {
        const double started = timer_precise_seconds();
        status = cut_sep_gomory(env, lp, node_lp, ctx, t, limit(), pool, slot, &n);
        const double spent = timer_precise_seconds() - started;
        // Gomory time is kept twice, in its own total and in the table by type; both must be
        // raised together to agree.
        ctx->gomory_seconds += spent;
        ctx->sep_seconds[CUT_GOMORY] += spent;
        spend(n, CUT_GOMORY);
    }
    // Re-checks of purged rows read the node solution in the problem's columns.
    if (!status && (mask & (FAMILY_PURGED_POOL_ROWS | FAMILY_PURGED_CUTS))) {
        // A store that is absent or empty counts as not requested, so the LP is not queried for
        // it.
        const bool pool_rows = (mask & FAMILY_PURGED_POOL_ROWS) && ctx->purged_pool_rows &&
                               ctx->purged_pool_rows->count > 0;
        const bool cuts = (mask & FAMILY_PURGED_CUTS) && ctx->purged_cuts &&
                          ctx->purged_cuts->count > 0;
        if (pool_rows || cuts) status = lp_get_x(env, node_lp, t->x, 0, lp->data->cols - 1);
        if (status > 0) status = -status;
        if (!status && pool_rows) {
            // Rows that come back are counted by their source, CUT_LAZY for pool rows and
            // CUT_DISCARD for purged cuts, not by the family that first made them. Of all the
            // steps here, only these re-checks use threshold.
            status = cut_store_separate(ctx->purged_pool_rows, t->x, threshold, limit(), pool,
                                        slot, &n);
            spend(n, CUT_LAZY);
        }
        if (!status && cuts) {
            status = cut_store_separate(ctx->purged_cuts, t->x, threshold, limit(), pool, slot,
                                        &n);
            spend(n, CUT_DISCARD);
        }
    }
    // Disarmed on success and failure alike, before the report. The caller receives what the
    // report makes of status, not status itself.
    cut_check_arm(0);
    return mip_cut_check_report(env, status);
}
