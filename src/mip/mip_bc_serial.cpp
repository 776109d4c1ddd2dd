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
constexpr double kElapsedFirstSeconds = 10.0;
constexpr double kMegabyte = 1048576.0;
constexpr double kCutoffFinite = 1e74;

int log_kind(int verdict) {
    switch (verdict) {
    case NODE_INFEASIBLE: return LOG_INFEASIBLE;
    case NODE_CUTOFF: return LOG_CUTOFF;
    case NODE_UNSOLVED: return LOG_STATUS;
    default: return LOG_OBJECTIVE;
    }
}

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

    void elapsed_lines() {
        const double seconds = timer_elapsed(env) - t->start_time;
        const BbTree *tree = ctx->tree;
        const double raw = tree_file_raw_bytes(tree), stored = tree_file_stored_bytes(tree);
        msg_print(env->chan_results, "Elapsed time = %6.2f sec. (tree size = %5.2f MB)\n",
                  seconds, (tree_bytes(tree) + raw) / kMegabyte);
        if (raw > 0.0) {
            if (raw == stored)
                msg_print(env->chan_results, "Nodefile size = %5.2f MB\n", raw / kMegabyte);
            else
                msg_print(env->chan_results, "Nodefile size = %5.2f MB (%.2f MB after compression)\n",
                          raw / kMegabyte, stored / kMegabyte);
        }
        msg_flush_channel(env->chan_results);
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
    SubproblemResult sub{0, -1}, saved{0, -1};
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
        mip_subresult_init(&sub);
        mip_subresult_init(&saved);
        int verdict = -1, new_incumbent = 0, children = 0, print_cuts = 0;
        RedcostSnapshot reduced{nullptr, nullptr};
        double fix_gap = 0.0;
        double last_objective = inc_objective(inc);
        int obs_column = -1;
        double obs_down = -1.0, obs_up = -1.0, node_iterations = 0.0;
        const int cur = t->local_index;
        BbNode *node = slot[cur];
        if (node && !pending) pending = mip_check_stop(env, ctx, lp, &info);
        if (node && !pending) {
            dive_ref_set(&refs[cur], node);
            node_set_current(t, node);
            mcb_set_local_nodes(t, slot, cur);
            t->int_infeas = -1;
            t->work_value = 0.0;
            t->estimate_increment = 0.0;
            t->node_objective = node->bound;
            int status = 0;
            if (!(inc_cutoff(inc) > node->bound)) {
                verdict = NODE_CUTOFF;
            } else {
                if (ctx->dominated_cols == 1)
                    status = cut_fix_dominated_after_branch(env, &ctx->dominance, lp, node_lp,
                                                            node, t);
                // Bound propagation from the branching; slot 3 holds a node from the tree.
                int propagated = 0, infeasible = 0;
                if (!status && ms->preslvnd >= 0)
                    status = prop_node(env, ctx, lp, node_lp, node, t, cur == 3 ? 1 : 0,
                                       &propagated, &infeasible);
                if (!status && !infeasible && lin_object_count(d->lin) > 0)
                    status = lin_propagate_fixings(env, &info, &infeasible);
                if (!status && infeasible) {
                    verdict = NODE_INFEASIBLE;
                } else {
                    if (!status)
                        status = mip_solve_node_lp(env, ctx, node_lp, mip, d->ctype,
                                                   t->start_time, t->time_limit, 0, t->subalg,
                                                   &sub, &node_iterations, &t->node_objective,
                                                   t->x);
                    if (!status)
                        status = mip_eval_node_solution(env, ctx, node_lp, t, d->ctype, d->sos,
                                                        &verdict, inc_cutoff(inc), node);
                    if (!status && verdict == NODE_INTEGER) {
                        // Stored rows the solution violates join the LP; its verdict is new
                        // then.
                        int resolved = 0;
                        status = mip_enforce_lazy_cuts(env, ctx, lp, node_lp, t, &resolved);
                        if (!status && resolved)
                            status = mip_eval_node_solution(env, ctx, node_lp, t, d->ctype,
                                                            d->sos, &verdict, inc_cutoff(inc),
                                                            node);
                    }
                }
            }
            if (!status) {
                node_branch_observation(t, verdict, node, inc_cutoff(inc), &obs_column,
                                        &obs_down, &obs_up);
                if (verdict == NODE_INTEGER)
                    status = inc_accept_node_solution(inc, 0, t->nodes_done, &info,
                                                      t->node_objective, env, node_lp,
                                                      &new_incumbent);
            }
            if (!status && verdict == NODE_FRACTIONAL)
                status = mip_cut_loop_node(env, user, lp, ctx, node_lp, t, &info, 1, node,
                                           from_tree ? 1 : 0, &sub, &node_iterations, &verdict,
                                           &new_incumbent);
            if (!status) {
                loop.update_best_bound(cur, verdict == NODE_FRACTIONAL);
                if (new_incumbent) {
                    last_objective = t->node_objective;
                    mip_log_incumbent(env, ctx, t, lp, node, local_count, node_iterations,
                                      t->node_objective, 0, 0);
                    int improved = 0;
                    double z = t->node_objective;
                    status = heur_node_candidate(env, user, lp, node, &z, &improved);
                    if (improved) {
                        last_objective = z;
                        mip_log_incumbent(env, ctx, t, lp, node, local_count, node_iterations, z,
                                          1, 0);
                    }
                }
                if (mip_log_due(t) && !new_incumbent && !root_logged)
                    mip_log_node_line(env, node_lp, t, node, log_kind(verdict), inc_exists(inc),
                                      local_count + tree_open_count(ctx->tree) - 1,
                                      ctx->iterations + node_iterations, t->node_objective,
                                      ctx->best_bound, inc_objective(inc), t->total_infeas, 0,
                                      0, 0);
                if (t->display >= 2 && t->nodes_done % elapsed_every == 0 &&
                    (t->nodes_done != 0 ||
                     timer_elapsed(env) - t->start_time > kElapsedFirstSeconds))
                    loop.elapsed_lines();
                root_logged = 0;
                // Reduced-cost fixing after branching reads the node LP's own solution, taken
                // before branching trials can leave another one in the LP.
                if (!status && verdict == NODE_FRACTIONAL && inc_cutoff(inc) < kCutoffFinite) {
                    fix_gap = inc_cutoff(inc) - t->node_objective;
                    status = mip_redcost_take(env, node_lp, t, &reduced);
                }
                int state = verdict, decided = 0;
                if (!status)
                    status = br_choose(env, mip, node_lp, d->ctype, d->sos, d->lin, &info,
                                       ctx->estimate_factor, &state, &decided, &t->children,
                                       &t->children_capacity, &t->children_count);
                if (status == Err::SubMipFailed) saved = sub;
                if (!status && (verdict == NODE_INTEGER || verdict == NODE_FRACTIONAL) &&
                    t->callbacks[MCB_HEURISTIC]) {
                    int found = 0;
                    double z = kHeurNoObjective;
                    status = mcb_call_heuristic(env, env, &info, &found, &z, 0, 1);
                    if (found) {
                        last_objective = std::min(last_objective, z);
                        mip_log_incumbent(env, ctx, t, lp, node, local_count, node_iterations, z,
                                          1, 0);
                        if (!(inc_cutoff(inc) > t->node_objective)) verdict = NODE_CUTOFF;
                    }
                }
                if (!status && (verdict == NODE_INTEGER || verdict == NODE_FRACTIONAL) &&
                    state != NODE_INTEGER && mip_heur_due(t)) {
                    int found = 0;
                    double z = kHeurNoObjective;
                    const int variants = ms->mipemphasis == 1 && t->heur_freq == 0 ? 0 : 1;
                    status = heur_run_node(env, env, ctx, user, lp, node_lp, mip, node, &found,
                                           &z, 0, variants, 0, 1, local_count, node_iterations);
                    if (found) last_objective = std::min(last_objective, z);
                }
                if (!status && (verdict == NODE_INTEGER || verdict == NODE_FRACTIONAL) &&
                    state != NODE_INTEGER && lin_object_count(d->lin) == 0 &&
                    t->nodes_done >= 1) {
                    int found = 0;
                    double z = kHeurNoObjective;
                    status = heur_run_submip(env, env, ctx, user, lp, node_lp, mip, node, 0,
                                             &found, &z, 0, 1, local_count, node_iterations);
                    if (found) last_objective = std::min(last_objective, z);
                }
                if (!status && (verdict == NODE_INTEGER || verdict == NODE_FRACTIONAL) &&
                    heur_polish_due(env, ctx, lp, t)) {
                    int found = 0;
                    double z = kHeurNoObjective;
                    status = heur_submip_polish(env, env, ctx, user, lp, node_lp, mip, node, 0,
                                                &found, &z, 0, 1, local_count, node_iterations);
                    if (found) last_objective = std::min(last_objective, z);
                }
            }
            if (!status && t->children_count > 0 && reduced.d)
                status = mip_redcost_fix_node(env, node_lp, d->ctype, t, ctx->clique_table,
                                              fix_gap, &reduced, nullptr);
            mip_redcost_release(t, &reduced);
            if (!status) {
                if (t->children_count > 0) {
                    status = br_make_children(env, mip, lp, node_lp, &slot[cur], &slot[cur + 1],
                                              &slot[cur + 2], node->bound, inc_cutoff(inc),
                                              t->children, &t->children_count, &children,
                                              &verdict, ctx->cut_pool, 0, 1);
                } else if (verdict != NODE_UNSOLVED) {
                    node_free(env, &slot[cur]);
                }
                br_pseudo_observe(ctx, obs_column, obs_down, obs_up);
            }
            local_count = loop.local_count();
            if (status) pending = status;
        }
        // End of the round: prune by the incumbent, choose the next node, take the tree's.
        last_objective = std::min(last_objective, inc_cutoff(inc));
        // The node the LP describes: the first child, or the node kept unbranched.
        BbNode *installed = children > 0 ? slot[cur + 1] : slot[cur];
        for (int s = 0; s < kLocalSlots; ++s) {
            if (!slot[s] || slot[s]->bound < last_objective) continue;
            if (slot[s] == installed) installed = nullptr;
            node_free(env, &slot[s]);
        }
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
            if (!status && !slot[t->local_index]) {
                int taken = 0;
                BbNode *next = nullptr;
                status = tree_pop_next(env, ctx, t, &taken, &next);
                if (next) {
                    slot[t->local_index] = next;
                    changed = true;
                }
                from_tree = next != nullptr;
            } else {
                from_tree = false;
            }
            // The user's node callback may take another open node.
            if (!status && slot[t->local_index] && t->callbacks[MCB_NODE]) {
                int choice = t->local_index, taken = 0;
                status = mcb_call_node(env, &info, slot, &choice, &local_count, 0, &taken);
                if (taken) {
                    changed = true;
                    from_tree = true;
                }
            }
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
