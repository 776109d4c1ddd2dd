// One node round of the branch-and-cut loops, shared by the serial loop and every thread of
// the parallel search: the node's bound propagation, LP, verdict and lazy rows, an integer
// solution offered as incumbent, the node cut loop, the node log, branching, the heuristics
// and reduced-cost fixing, and the children. The caller's loop chooses the next node.
#include "mip/node_round.h"

#include <algorithm>

#include "env/error_codes.h"
#include "env/settings.h"
#include "env/threads.h"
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
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_log.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/redcost_fix.h"
#include "mip/tree.h"
#include "mip/user_rows.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"

namespace {

// Node 0 gets its elapsed-time lines only when the search has already run longer than this.
constexpr double kElapsedFirstSeconds = 10.0;
// An incumbent cutoff at or above this counts as no cutoff for reduced-cost fixing.
constexpr double kCutoffFinite = 1e74;

// Integer and fractional nodes both take the default, so their log line shows the objective.
int log_kind(int verdict) {
    switch (verdict) {
    case NODE_INFEASIBLE: return LOG_INFEASIBLE;
    case NODE_CUTOFF: return LOG_CUTOFF;
    case NODE_UNSOLVED: return LOG_STATUS;
    default: return LOG_OBJECTIVE;
    }
}

}  // namespace

// Works through the node in slot t->local_index and returns 0 or the first error that stops it;
// later steps are guarded by status. The result lies in r: the verdict, whether there is a new
// incumbent, and the number of children. The node leaves its slot or is replaced by children at
// the end, so the steps before that may use it freely.
int mip_node_round(NodeRound *r) {
    Environment *env = r->env, *wenv = r->work_env;
    Problem *user = r->user, *lp = r->lp, *node_lp = r->node_lp;
    MipData *mip = r->mip;
    MipContext *ctx = r->ctx;
    MipThread *t = mip->thread;
    CallbackInfo *info = r->info;
    const LpData *d = lp->data;
    const MipSettings *ms = r->settings;
    IncumbentRecord *inc = ctx->incumbent;
    BbNode **slot = t->local;
    const int cur = t->local_index;
    BbNode *node = slot[cur];
    // These are references into r, so the caller sees each change at once, also when the round
    // ends with an error.
    int &verdict = r->verdict, &new_incumbent = r->new_incumbent, &children = r->children;
    int &local_count = r->local_count, &root_logged = r->root_logged;
    const bool from_tree = r->from_tree;
    double &last_objective = r->last_objective, &node_iterations = r->node_iterations;
    SubproblemResult &sub = r->sub, &saved = r->saved;
    RedcostSnapshot reduced{nullptr, nullptr};
    double fix_gap = 0.0;
    int obs_column = -1;
    double obs_down = -1.0, obs_up = -1.0;
    dive_ref_set(r->ref, node);
    node_set_current(t, node);
    mcb_set_local_nodes(t, slot, cur);
    t->int_infeas = -1;
    t->work_value = 0.0;
    t->estimate_increment = 0.0;
    // Starting from the node's bound gives a node that is closed before its LP is solved an
    // objective for the log line.
    t->node_objective = node->bound;
    int status = 0;
    // A bound equal to the cutoff is cut off too: bound 50 against cutoff 50 skips propagation and
    // the LP. mip_round_prune_locals draws the line at the same place.
    if (!(inc_cutoff(inc) > node->bound)) {
        verdict = NODE_CUTOFF;
    } else {
        if (ctx->dominated_cols == 1)
            status = cut_fix_dominated_after_branch(wenv, &ctx->dominance, lp, node_lp,
                                                    node, t);
        // Bound propagation from the branching; slot 3 holds a node from the tree.
        int propagated = 0, infeasible = 0;
        if (!status && ms->preslvnd >= 0)
            status = prop_node(wenv, ctx, lp, node_lp, node, t, cur == 3 ? 1 : 0,
                               &propagated, &infeasible);
        if (!status && !infeasible && lin_object_count(d->lin) > 0)
            status = lin_propagate_fixings(wenv, info, &infeasible);
        // Infeasibility found by propagation saves the LP solve. After an error the else branch is
        // entered, but its steps all test status, so nothing runs.
        if (!status && infeasible) {
            verdict = NODE_INFEASIBLE;
        } else {
            if (!status)
                status = mip_solve_node_lp(wenv, ctx, node_lp, mip, d->ctype,
                                           t->start_time, t->time_limit, r->thread, t->subalg,
                                           &sub, &node_iterations, &t->node_objective,
                                           t->x);
            if (!status)
                status = mip_eval_node_solution(wenv, ctx, node_lp, t, d->ctype, d->sos,
                                                &verdict, inc_cutoff(inc), node);
            if (!status && verdict == NODE_INTEGER) {
                // Stored rows the solution violates join the LP; its verdict is new
                // then.
                int resolved = 0;
                status = mip_enforce_lazy_cuts(wenv, ctx, lp, node_lp, t, &resolved);
                if (!status && resolved)
                    status = mip_eval_node_solution(wenv, ctx, node_lp, t, d->ctype,
                                                    d->sos, &verdict, inc_cutoff(inc),
                                                    node);
            }
        }
    }
    if (!status) {
        // Taken while the node still exists and before its own solution can lower the cutoff. The
        // values are handed to br_pseudo_observe at the end of the round, when the node may be
        // gone.
        node_branch_observation(t, verdict, node, inc_cutoff(inc), &obs_column,
                                &obs_down, &obs_up);
        // Comes after the lazy rows, so a solution is offered only if it is still integer once
        // violated rows have been added.
        if (verdict == NODE_INTEGER)
            status = inc_accept_node_solution(inc, r->thread, t->nodes_done, info,
                                              t->node_objective, wenv, node_lp,
                                              &new_incumbent);
    }
    // The cut loop may change both the verdict and new_incumbent, so the tests below must read
    // them again rather than assume a fractional node.
    if (!status && verdict == NODE_FRACTIONAL)
        status = mip_cut_loop_node(wenv, user, lp, ctx, node_lp, t, info, r->threads, node,
                                   from_tree ? 1 : 0, &sub, &node_iterations, &verdict,
                                   &new_incumbent);
    if (!status) {
        // This hook is optional; elapsed_lines below is called without a test and must be set when
        // the display level is 2 or more.
        if (r->best_bound) r->best_bound(r->hook, cur, verdict == NODE_FRACTIONAL);
        if (new_incumbent) {
            last_objective = t->node_objective;
            mip_log_incumbent(env, ctx, t, lp, node, local_count, node_iterations,
                              t->node_objective, 0, 0);
            int improved = 0;
            // z goes in as the node's objective and comes back as the objective of the better
            // solution when improved is set, which then gets a log line of its own.
            double z = t->node_objective;
            status = heur_node_candidate(wenv, user, lp, node, &z, &improved);
            if (improved) {
                last_objective = z;
                mip_log_incumbent(env, ctx, t, lp, node, local_count, node_iterations, z,
                                  1, 0);
            }
        }
        // A new incumbent has already had its line, and root_logged suppresses the line for a
        // single round, as it is cleared below.
        if (mip_log_due(t) && !new_incumbent && !root_logged) {
            // The line reads the shared counters and bound: under the lock when threads search.
            thr_lock_enter(env);
            mip_log_node_line(env, node_lp, t, node, log_kind(verdict), inc_exists(inc),
                              local_count + tree_open_count(ctx->tree) - 1,
                              ctx->iterations + node_iterations, t->node_objective,
                              ctx->best_bound, inc_objective(inc), t->total_infeas, 0,
                              0, 0);
            thr_lock_leave(env);
        }
        // elapsed_every must not be 0, as it is the divisor here.
        if (t->display >= 2 && t->nodes_done % r->elapsed_every == 0 &&
            (t->nodes_done != 0 ||
             timer_elapsed(env) - t->start_time > kElapsedFirstSeconds))
            r->elapsed_lines(r->hook);
        root_logged = 0;
        // Reduced-cost fixing after branching reads the node LP's own solution, taken
        // before branching trials can leave another one in the LP.
        if (!status && verdict == NODE_FRACTIONAL && inc_cutoff(inc) < kCutoffFinite) {
            // The gap is fixed at this point: cutoff 100 and node objective 92 give 8. Incumbents
            // found by the heuristics further down do not narrow it, which costs some fixings but
            // keeps those made valid.
            fix_gap = inc_cutoff(inc) - t->node_objective;
            status = mip_redcost_take(wenv, node_lp, t, &reduced);
        }
        // state starts as the verdict and may be changed by br_choose, while verdict itself is not
        // passed to it. The heuristics below test both, so they are skipped when branching finds
        // the node integer after all.
        int state = verdict, decided = 0;
        if (!status)
            status = br_choose(wenv, mip, node_lp, d->ctype, d->sos, d->lin, info,
                               mip_shared_get(&ctx->estimate_factor), &state, &decided,
                               &t->children, &t->children_capacity, &t->children_count);
        if (status == Err::SubMipFailed) saved = sub;
        if (!status && (verdict == NODE_INTEGER || verdict == NODE_FRACTIONAL) &&
            t->callbacks[MCB_HEURISTIC]) {
            int found = 0;
            double z = kHeurNoObjective;
            status = mcb_call_heuristic(wenv, wenv, info, &found, &z, r->thread, 1);
            if (found) {
                last_objective = std::min(last_objective, z);
                mip_log_incumbent(env, ctx, t, lp, node, local_count, node_iterations, z,
                                  1, 0);
                // The callback's solution may have lowered the cutoff to the node's objective or
                // below, as with objective 90 and new cutoff 88. The changed verdict then keeps
                // the remaining heuristics from running on a closed node.
                if (!(inc_cutoff(inc) > t->node_objective)) verdict = NODE_CUTOFF;
            }
        }
        if (!status && (verdict == NODE_INTEGER || verdict == NODE_FRACTIONAL) &&
            state != NODE_INTEGER && mip_heur_due(t)) {
            int found = 0;
            double z = kHeurNoObjective;
            // variants is 0 only when mipemphasis is 1 and the thread's heuristic frequency is 0;
            // in all other cases it is 1.
            const int variants = ms->mipemphasis == 1 && t->heur_freq == 0 ? 0 : 1;
            status = heur_run_node(env, wenv, ctx, user, lp, node_lp, mip, node, &found,
                                   &z, 0, variants, r->thread, r->threads, local_count,
                                   node_iterations);
            // The objective is minimised, so the smaller value is the better one; a worse find
            // leaves last_objective alone.
            if (found) last_objective = std::min(last_objective, z);
        }
        // Sub-MIP heuristics at nodes, with the work environment and the thread's records.
        // They copy the incumbent's values they work from under the environment lock and run
        // without it.
        if (!status && (verdict == NODE_INTEGER || verdict == NODE_FRACTIONAL) &&
            state != NODE_INTEGER && lin_object_count(d->lin) == 0 && t->nodes_done >= 1) {
            int found = 0;
            double z = kHeurNoObjective;
            status = heur_run_submip(env, wenv, ctx, user, lp, node_lp, mip, node, 0, &found, &z,
                                     r->thread, r->threads, local_count, node_iterations);
            if (found) last_objective = std::min(last_objective, z);
        }
        // Unlike the two heuristics above, polishing depends neither on state nor on lin objects;
        // heur_polish_due decides.
        if (!status && (verdict == NODE_INTEGER || verdict == NODE_FRACTIONAL) &&
            heur_polish_due(wenv, ctx, lp, t)) {
            int found = 0;
            double z = kHeurNoObjective;
            status = heur_submip_polish(env, wenv, ctx, user, lp, node_lp, mip, node, 0, &found,
                                        &z, r->thread, r->threads, local_count, node_iterations);
            if (found) last_objective = std::min(last_objective, z);
        }
    }
    // Has to run before br_make_children, which uses up the node. reduced.d is NULL unless a
    // snapshot was taken, that is, for a fractional node with a finite cutoff.
    if (!status && t->children_count > 0 && reduced.d)
        status = mip_redcost_fix_node(wenv, node_lp, d->ctype, t, ctx->clique_table,
                                      fix_gap, &reduced, nullptr);
    // Runs whatever the status, so a snapshot is given back after an error as well.
    mip_redcost_release(t, &reduced);
    if (!status) {
        if (t->children_count > 0) {
            // The children get the slots after the node's own, so cur + 2 must be a valid slot.
            // mip_round_prune_locals looks for the installed child in cur + 1.
            status = br_make_children(wenv, mip, lp, node_lp, &slot[cur], &slot[cur + 1],
                                      &slot[cur + 2], node->bound, inc_cutoff(inc),
                                      t->children, &t->children_count, &children,
                                      &verdict, ctx->cut_pool, r->thread, r->threads);
        } else if (verdict != NODE_UNSOLVED) {
            // A node without children is finished and leaves its slot empty, which makes
            // mip_round_take_node turn to the tree. An unsolved node stays in its slot for the
            // caller.
            node_free(wenv, &slot[cur]);
        }
        br_pseudo_observe(ctx, obs_column, obs_down, obs_up);
    }
    return status;
}

// Frees the nodes in the thread's slots that the cutoff rules out, and returns the one to go on
// with: the child in cur + 1 when there are children, otherwise the node in cur. NULL means that
// this node was freed or its slot was empty.
BbNode *mip_round_prune_locals(Environment *env, MipThread *t, int cur, int children,
                               double cutoff) {
    BbNode **slot = t->local;
    BbNode *installed = children > 0 ? slot[cur + 1] : slot[cur];
    for (int s = 0; s < kThreadLocalSlots; ++s) {
        // With cutoff 40 a node of bound 39.5 stays and one of bound 40 goes.
        if (!slot[s] || slot[s]->bound < cutoff) continue;
        // Compared before node_free, so that the pointer returned never refers to a freed node.
        if (slot[s] == installed) installed = nullptr;
        node_free(env, &slot[s]);
    }
    return installed;
}

// Keeps the node already in the current slot, so a dive goes on, and takes one from the tree only
// when the slot is empty. *from_tree is always written, but *changed is only ever set to true, so
// the caller must initialise it. Status 0 with the slot still empty means the tree had no node to
// give.
int mip_round_take_node(Environment *env, Environment *cb_env, MipContext *ctx, MipThread *t,
                        CallbackInfo *info, int *local_count, bool *changed, bool *from_tree) {
    BbNode **slot = t->local;
    int status = 0;
    if (!slot[t->local_index]) {
        int taken = 0;
        BbNode *next = nullptr;
        status = tree_pop_next(env, ctx, t, &taken, &next);
        if (next) {
            slot[t->local_index] = next;
            *changed = true;
        }
        *from_tree = next != nullptr;
    } else {
        *from_tree = false;
    }
    // The callback is asked only when there is a node to propose. If it takes another one, the
    // node counts as coming from the tree even if the slot was already filled.
    if (!status && slot[t->local_index] && t->callbacks[MCB_NODE]) {
        int choice = t->local_index, taken = 0;
        status = mcb_call_node(cb_env, info, slot, &choice, local_count, 0, &taken);
        if (taken) {
            *changed = true;
            *from_tree = true;
        }
    }
    return status;
}
