// The serial branch-and-cut loop: one node per round (stop test, node LP and verdict,
// incumbent, node log, branching, children, dive or backtrack, the next node installed in the
// node LP) until no open node is left or a round reports a status. Up to six nodes stay
// outside the tree in the thread's local slots, so that a dive needs no trip through the tree.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/branching.h"
#include "mip/cut_rounds.h"
#include "mip/heur_submip.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/lin_hooks.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_search.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_log.h"
#include "mip/node_loop.h"
#include "mip/node_round.h"
#include "mip/node_lp_solve.h"
#include "mip/redcost_fix.h"
#include "mip/tree.h"
#include "mip/user_rows.h"
#include "mipcuts/cut_pool.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"

namespace {

constexpr int kLocalSlots = 6;
constexpr int kWhereLoopEnd = 101;          // informational callback at the end of the loop
constexpr int kElapsedNever = 2100000000;
constexpr int kIntervalCap = 210000000;

// The loop's view of one search: the records it reads every round.
struct Loop {
    Environment *env;
    Problem *lp;
    Problem *node_lp;
    MipData *mip;
    MipContext *ctx;
    MipThread *t;
    const LpData *d;

    int local_count() const {
        int n = 0;
        for (BbNode *s : t->local) n += s != nullptr;
        return n;
    }
    int open_nodes() const { return local_count() + tree_open_count(ctx->tree); }

    // Best bound over the tree, the incumbent, and the local nodes (all, or all but skip).
    void update_best_bound(int skip, bool with_node_objective) {
        double b = ctx->tree ? ctx->tree->best_bound : 1e75;
        b = std::min(b, inc_objective(ctx->incumbent));
        if (with_node_objective) b = std::min(b, t->node_objective);
        for (int s = 0; s < kLocalSlots; ++s)
            if (s != skip && t->local[s]) b = std::min(b, t->local[s]->bound);
        ctx->best_bound = b;
    }

    // Encodes the thread's present node for storage: its changes since the root with their
    // undo list, int item, the LP's cut rows and its own changes.
    int encode_current(BbNode *node) {
        return node_encode(env, node_lp, mip->work, d->ctype, d->sos, d->lin, node,
                           t->node_bounds, t->undo[0], t->int_items[0], t->node_cuts,
                           t->child_bounds);
    }

    static void elapsed_hook(void *self) { static_cast<Loop *>(self)->elapsed_lines(); }
    static void best_bound_hook(void *self, int skip, bool with_node_objective) {
        static_cast<Loop *>(self)->update_best_bound(skip, with_node_objective);
    }

    void elapsed_lines() {
        mip_log_elapsed(env, ctx->tree, "Elapsed time = %6.2f sec. (tree size = %5.2f MB)\n",
                        timer_elapsed(env) - t->start_time);
    }

    // Reports every pending child record that was numbered to the delete-node callback and
    // frees the records.
    void drop_child_records() {
        for (int i = 0; i < t->children_count; ++i)
            mcb_call_delete_node(env, t->children[i].seqnum, t->children[i].user_handle);
        br_array_free(&t->children, t->children_capacity);
        t->children_capacity = 0;
        t->children_count = 0;
    }
};

}  // namespace

int mip_bc_serial(Environment *env, Problem *user, Problem *lp, BbNode **root_slot,
                  int root_logged) {
    MipData *mip = lp->mip;
    MipContext *ctx = mip->context;
    MipThread *t = mip->thread;
    Problem *node_lp = lp->node;
    const LpData *d = lp->data;
    IncumbentRecord *inc = ctx->incumbent;
    const MipSettings *ms = run_mip(env);
    Loop loop{env, lp, node_lp, mip, ctx, t, d};
    BbNode **slot = t->local;
    DiveReference refs[kLocalSlots];
    for (int s = 0; s < kLocalSlots; ++s) {
        slot[s] = nullptr;
        dive_ref_set(&refs[s], nullptr);
    }
    const int elapsed_every = t->log_interval > kIntervalCap
                                  ? kElapsedNever
                                  : std::max(10 * t->log_interval, 20);
    slot[0] = *root_slot;
    *root_slot = nullptr;
    t->local_index = 0;
    CallbackInfo info;
    mcb_info_init(&info, user, lp, ctx, env, node_lp, mip, d->ctype, d->sos, d->lin, 0);
    t->next_seqnum = ctx->node_number_base;
    t->seq_stride = 1;
    prop_thread_reset(env, lp, ctx, t);
    int local_count = loop.local_count();
    ctx->nodes_left = loop.open_nodes();
    int pending = 0;
    bool from_tree = false;   // the node under way was taken from the tree (not a dive)
    int cut_counts[kCutTypes];
    for (;;) {
        const int cur = t->local_index;
        BbNode *node = slot[cur];
        if (node && !pending) pending = mip_check_stop(env, ctx, lp, &info);
        NodeRound round{env, env, user, lp, node_lp, mip, ctx, &info, ms, 0, 1, elapsed_every,
                        &refs[cur], from_tree, &Loop::elapsed_hook, &Loop::best_bound_hook,
                        &loop, local_count, root_logged};
        round.last_objective = inc_objective(inc);
        if (node && !pending) {
            const int status = mip_node_round(&round);
            local_count = loop.local_count();
            root_logged = round.root_logged;
            if (status) pending = status;
        }
        int verdict = round.verdict, children = round.children, print_cuts = 0;
        double last_objective = round.last_objective;
        const double node_iterations = round.node_iterations;
        const SubproblemResult saved = round.saved;
        // End of the round: prune by the incumbent, choose the next node, take the tree's.
        last_objective = std::min(last_objective, inc_cutoff(inc));
        // The node the LP describes: the first child, or the node kept unbranched.
        BbNode *installed = mip_round_prune_locals(env, t, cur, children, last_objective);
        local_count = loop.local_count();
        bool changed = false;
        if (!pending) {
            int status = node_choose_next(env, ctx, lp, node_lp, t, children, 0, &local_count,
                                          &refs[cur]);
            changed = !installed || installed != slot[t->local_index];
            ctx->nodes_created += children;
            if (!status) status = tree_flush_local(env, ctx, 0);
            if (status) pending = status;
        }
        ctx->iterations += node_iterations;
        if (pending) {
            if (saved.status != 0) ctx->subresult = saved;
        } else {
            int status = 0;
            if (t->nodes_done != 0 && t->log_interval > 0 && t->nodes_done % t->log_interval == 0 &&
                t->display >= 3 && ctx->cut_pool) {
                for (int k = 0; k < kCutTypes; ++k) {
                    cut_counts[k] = ctx->cut_pool->applied[k] - ctx->applied[k];
                    ctx->applied[k] = ctx->cut_pool->applied[k];
                }
                print_cuts = 1;
            }
            if (ctx->cut_pool) status = cut_pool_merge_thread(ctx->cut_pool, 0, nullptr, nullptr);
            if (!status)
                status = mip_round_take_node(env, env, ctx, t, &info, &local_count, &changed,
                                             &from_tree);
            else
                from_tree = false;
            if (slot[t->local_index]) {
                ++ctx->nodes_done;
                t->nodes_done = ctx->nodes_done;
            }
            local_count = loop.local_count();
            ctx->nodes_left = loop.open_nodes();
            if (print_cuts) mip_log_cut_counts(env, cut_counts);
            if (status) pending = status;
        }
        if (!pending && changed && slot[t->local_index]) {
            if (verdict == NODE_INTEGER) {
                mip_lp_set_bounds(env, node_lp, ctx->global_lb, ctx->global_ub);
                node_clear_thread_changes(t);
            }
            const int status = node_install_in_lp(env, ctx, lp, node_lp, t, ctx->global_lb,
                                                  ctx->global_ub, ctx->nodes_done,
                                                  ctx->iterations, ctx->root_iterations,
                                                  slot[t->local_index], ctx->cut_pool, 1);
            if (status) pending = status;
        }
        loop.update_best_bound(-1, false);
        if (pending || (local_count == 0 && tree_open_count(ctx->tree) == 0)) break;
    }
    // Exit: the node under way stays in the root-node slot, every other open node in the tree.
    int result = pending;
    ctx->nodes_left = loop.open_nodes();
    ctx->node_number_base = t->next_seqnum;
    heur_stats_from_thread(ctx, t);
    if (ms->info_cb_fn) ms->info_cb_fn(env, &info, kWhereLoopEnd, ms->info_cb_handle);
    node_set_current(t, nullptr);
    BbNode *current = slot[t->local_index];
    slot[t->local_index] = nullptr;
    if (current && current->kind == 'F') {
        const int status = loop.encode_current(current);
        if (status) result = status;
    }
    *root_slot = current;
    for (int s = 0; s < kLocalSlots; ++s) {
        if (!slot[s]) continue;
        const int status = tree_stash_local(ctx, 0, &slot[s], &local_count);
        if (status) {
            node_free(env, &slot[s]);
            result = status;
        }
    }
    if (const int status = tree_flush_local(env, ctx, 0)) result = status;
    loop.drop_child_records();
    ctx->nodes_left = tree_open_count(ctx->tree) + (*root_slot ? 1 : 0);
    return result;
}
