// Cut passes at the root and cut rounds at the nodes, and the purge of slack cut rows.
//
// Root: every enabled family together in each pass, then the disjunctive and Gomory passes
// while they have passes left; after each pass the new cuts become node LP rows and the LP is
// solved again. Passes stop at the pass limit, when a pass adds nothing, at a verdict that
// settles the root, or (with CUTPASS automatic) when the bound tails off: the objective moved
// by less than 1e-5 relative per pass with cuts while the fractional count hardly fell.
// Nodes: one family per round, the first in bit order that adds cuts; a family whose cuts left
// the node objective where it was is not called again at that node.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "mip/cut_rounds.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/lin_hooks.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_probing.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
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
#include "model/operations.h"

namespace {

// Tightens the node LP by alternating solve, evaluation and separation until cuts stop helping.
// New cuts are collected in a pool, merged into its active list and appended as LP rows; the list
// and the rows behind the model rows must stay in the same order, because purging finds one by the
// position of the other. The root loop also keeps the best bound, the log and the incumbent up to
// date and may free the root node. The node loop does the same work on a smaller scale and drops
// families that fail to move the objective.
constexpr double kViolation = 0.1;      // least violation of a re-checked stored cut
constexpr int kPerCall = 500;           // cuts one separator may add in one call
constexpr double kPurgeSlack = 1e-5;    // a cut row with more slack leaves the LP
constexpr double kMoveTol = 1e-5;       // relative objective move that counts at a node
constexpr int kNoPassLimit = 2100000000;

int total(const int *counts) {
    int n = 0;
    for (int k = 0; k < kCutTypes; ++k) n += counts[k];
    return n;
}

// The family bit that produced the cuts of CutType k.
unsigned family_of_type(int k) {
    switch (k) {
    case CUT_COVER: return FAMILY_COVER;
    case CUT_LOCAL_COVER: return FAMILY_LOCAL_COVER;
    case CUT_GUB_COVER: return FAMILY_GUB_COVER;
    case CUT_CLIQUE: return FAMILY_CLIQUE;
    case CUT_IMPLIED_BOUND: return FAMILY_IMPLIED_BOUND;
    case CUT_FLOW_COVER:
    case CUT_MIR: return FAMILY_FLOW_MIR;
    case CUT_FLOW_PATH: return FAMILY_FLOW_PATH;
    case CUT_DISJUNCTIVE: return FAMILY_DISJUNCTIVE;
    case CUT_GOMORY: return FAMILY_GOMORY;
    case CUT_LAZY: return FAMILY_PURGED_POOL_ROWS;
    case CUT_DISCARD: return FAMILY_PURGED_CUTS;
    default: return 0;
    }
}

// Solves the node LP of the search and adds its iterations to the context's.
int solve_node(Environment *env, Problem *lp, MipContext *ctx, MipThread *t,
               SubproblemResult *sub, double *iterations) {
    double its = 0.0;
    const int status = mip_solve_node_lp(env, ctx, lp->node, lp->mip, lp->data->ctype,
                                         t->start_time, t->time_limit, t->thread_index,
                                         t->subalg, sub, &its, &t->node_objective, t->x);
    if (iterations) *iterations += its;
    if (status) return status;
    if (sub->status >= 1000) {
        ctx->subresult = *sub;
        return sub->status;
    }
    return 0;
}

bool lp_solved(const Problem *node_lp) {
    return lp_has_solution(node_lp) && lp_status_optimal(node_lp);
}

}  // namespace

// Takes active cut k out of the LP, the applied count and the active list. Row base_rows + k and
// list item k must be the same cut on entry; removing both keeps the later ones aligned. A failed
// row deletion comes back negated.
int cut_purge_row(Environment *env, MipContext *ctx, Problem *node_lp, CutEntry *entry, int k,
                  int base_rows) {
    int status = lp_del_rows(env, node_lp, base_rows + k, base_rows + k);
    if (status) {
        err_report(env, &status);
        return -status;
    }
    CutPool *pool = ctx->cut_pool;
    const int type = cut_entry_type(entry);
    --pool->applied[type];
    // Cuts of other types are kept in the purged store, so they can be found again without a new
    // separation; implied bound cuts are dropped.
    if (type != CUT_IMPLIED_BOUND) {
        int duplicate = 0, number = -1;
        status = cut_store_add(ctx->purged_cuts, entry, &duplicate, &number, 1);
        if (status) return status;
    }
    return cut_index_list_remove_at(pool->active, k);
}

// Purges the cut rows that the current LP solution leaves slack, then solves again if one went.
// The LP must be solved on entry, since the slacks are read from it. Unreadable slacks purge
// nothing and are no error.
int cut_purge_slack_rows(Environment *env, CutRound *round) {
    MipContext *ctx = round->ctx;
    Problem *node_lp = round->node_lp;
    CutPool *pool = ctx->cut_pool;
    const int rows = node_lp->data->rows, base = round->base_rows;
    const int active = pool->active->length;
    int status = 0;
    // The cut rows are the active items in order; anything else in the LP leaves it alone.
    if (rows > base && rows - base == active) {
        double *slack = alloc_array<double>(static_cast<size_t>(rows));
        if (!slack) return QVRERR_NO_MEMORY;
        if (lp_get_slack(env, node_lp, slack, 0, rows - 1) == 0) {
            bool purged = false;
            // Going from the last row to the first keeps the remaining indices and slack entries
            // valid. With base 100 and cut rows 100 to 102, deleting 101 moves only old row 102,
            // which has been looked at already.
            for (int i = rows - 1; i >= base && !status; --i) {
                CutEntry *entry = nullptr;
                status = cut_index_list_entry(pool->active, i - base, &entry);
                if (status) break;
                // User cuts stay in the LP however slack they are.
                if (cut_entry_type(entry) == CUT_USER || !(std::fabs(slack[i]) > kPurgeSlack))
                    continue;
                status = cut_purge_row(env, ctx, node_lp, entry, i - base, base);
                purged = purged || !status;
            }
            // The deletions change the LP, so it is solved again before its solution is used; the
            // iterations go to the counter that the round points to.
            if (!status && purged) {
                SubproblemResult sub{0, -1};
                status = solve_node(env, round->lp, ctx, round->t, &sub, round->iterations);
            }
        }
        mem_free(&slack);
    }
    *round->position = pool->active->length;
    return status;
}

// Runs the root's cut passes on slot 0 of the pools. It returns 0 at once without a root node or a
// cut pool. If the root is settled here, the node is freed and ctx->root_node must not be expected
// afterwards; otherwise it keeps its new bound and row count.
int mip_cut_loop_root(Environment *env, Problem *user, Problem *lp, int *root_logged) {
    MipData *mip = lp->mip;
    MipContext *ctx = mip->context;
    MipThread *t = mip->thread;
    Problem *node_lp = lp->node;
    const LpData *d = lp->data;
    const MipSettings *ms = run_mip(env);
    IncumbentRecord *inc = ctx->incumbent;
    BbNode *root = ctx->root_node;
    *root_logged = 0;
    if (!root || !ctx->cut_pool) return 0;
    CallbackInfo info;
    mcb_info_init(&info, user, lp, ctx, env, node_lp, mip, d->ctype, d->sos, d->lin, 0);
    int status = cut_pool_set_threads(ctx->cut_pool, 1);
    if (!status) status = cut_pool_set_threads(ctx->user_pool, 1);
    if (status) return status;
    root->branch_type = 'N';
    node_set_current(t, root);
    BbNode *const root_slots[kThreadLocalSlots] = {root};
    mcb_set_local_nodes(t, root_slots, 0);
    // Disjunctive and Gomory cuts are left out of the mask because they have their own calls and
    // pass counters below.
    unsigned mask = FAMILY_PURGED_POOL_ROWS | FAMILY_PURGED_CUTS;
    if (ctx->gub_covers >= 0) mask |= FAMILY_GUB_COVER;
    if (ctx->covers >= 0) mask |= FAMILY_COVER;
    if (ctx->cliques >= 0) mask |= FAMILY_CLIQUE;
    if (ctx->implied_bounds >= 0) mask |= FAMILY_IMPLIED_BOUND;
    if (ctx->flow_covers >= 0 || ctx->mir_cuts >= 0) mask |= FAMILY_FLOW_MIR;
    if (ctx->flow_paths >= 0) mask |= FAMILY_FLOW_PATH;
    const int mode = mip_flow_mir_mode_root(ctx->flow_covers, ctx->mir_cuts);
    int gomory_left = 0;
    // Passes left for Gomory cuts. In the automatic case a nonzero fracpass decides; otherwise
    // there are 2 passes when columns number fewer than ten times the rows. With 100 rows, 900
    // columns give 2 passes and 1000 give none.
    switch (ctx->frac_cuts) {
    case 0:
        gomory_left = ms->fracpass != 0 ? ms->fracpass
                      : d->cols < 10 * std::max(ctx->rowcopy.rows, 0) ? 2 : 0;
        break;
    case 1: gomory_left = 1; break;
    case 2: gomory_left = 5; break;
    default: gomory_left = 0; break;
    }
    const int disj_left_init = ctx->disj_cuts == 2 ? 2 : ctx->disj_cuts == 3 ? 5 : 0;
    int disj_left = disj_left_init;
    int pass_limit = ms->cutpass;
    // Zero means automatic: 3 passes under emphasis 1, otherwise practically no limit. A negative
    // setting makes the first pass the last one, so the root is solved and evaluated but not
    // separated.
    if (pass_limit == 0) pass_limit = ms->mipemphasis == 1 ? 3 : kNoPassLimit;
    int counts[kCutTypes] = {};
    // Probing between passes probes each candidate at most once per loop.
    if (t->status) std::fill_n(t->status, d->cols + d->rows, 0);
    t->node_objective = root->bound;
    // The active cuts are the last rows of the LP, so row base_rows + i belongs to active item i.
    // This stays fixed while cut rows come and go behind it.
    const int base_rows = node_lp->data->rows - ctx->cut_pool->active->length;
    int position = ctx->cut_pool->active->length;
    CutRound round{ctx, lp, node_lp, t, base_rows, &position, &ctx->iterations};
    // p counts the passes that added cuts, and k is kept at -p for the tail-off test.
    int p = 0, k = 0, verdict = NODE_FRACTIONAL;
    bool freed = false;
    for (int pass = 0;; ++pass) {
        status = mip_check_stop(env, ctx, lp, &info);
        if (status) break;
        const int prev_infeas = t->int_infeas;
        const double prev_objective = t->node_objective;
        t->int_infeas = -1;
        double pass_iterations = 0.0;
        // The LP is solved only while the root bound is still below the cutoff; otherwise the root
        // is cut off without a solve.
        if (inc_cutoff(inc) > root->bound) {
            SubproblemResult sub{0, -1};
            status = solve_node(env, lp, ctx, t, &sub, &pass_iterations);
            ctx->iterations += pass_iterations;
            ctx->root_iterations = ctx->iterations;
            // Purging waits for the solve after a pass, because only then do the slacks show which
            // of the new and old cuts bind.
            if (!status && pass > 0 && lp_solved(node_lp)) {
                status = cut_purge_slack_rows(env, &round);
                // The cut LP's reduced costs give the root's fixing thresholds again.
                if (!status)
                    status = mip_redcost_setup(env, lp, node_lp, ctx, t, ctx->clique_table);
            }
            if (!status)
                status = mip_eval_node_solution(env, ctx, node_lp, t, d->ctype, d->sos,
                                                &verdict, inc_cutoff(inc), root);
            if (status) break;
            // After p = 3 passes, a move from 100 to 100.002 gives L of about 0.001005 and L * p
            // of about 0.003, so dz = 0.002 is too small. If the fractional count also went from
            // 20 to 18, then -2 > -3 holds and the separators are switched off. Counts still hold
            // the cuts of the pass before, so the test cannot fire on the first pass. User and
            // linearised cuts may still keep the loop going.
            if (ms->cutpass < 1) {
                const double now = t->node_objective, dz = now - prev_objective;
                const double L = (std::fabs(prev_objective) + std::fabs(now) + 1.0) * 0.5 * 1e-5;
                const bool gomory_busy = (ctx->frac_cuts > 0 || ms->fracpass > 0) &&
                                         gomory_left > 0 && counts[CUT_GOMORY] > 0;
                const bool disj_busy = ctx->disj_cuts > 0 && disj_left > 0 &&
                                       counts[CUT_DISJUNCTIVE] > 0;
                if (dz <= L * p && t->int_infeas - prev_infeas > k && !gomory_busy &&
                    !disj_busy && total(counts) > 0) {
                    mask = 0;
                    gomory_left = disj_left = 0;
                }
            }
        } else {
            verdict = NODE_CUTOFF;
            t->node_objective = root->bound;
            mask = 0;
            gomory_left = disj_left = 0;
        }
        // The node objective joins this minimum only if the root is still open or integral.
        // Without a tree and with an incumbent of 120, an objective of 112.5 gives the bound
        // 112.5, while a root that is cut off gives 120.
        double best = std::min(ctx->tree ? ctx->tree->best_bound : 1e75, inc_objective(inc));
        int new_incumbent = 0;
        if (verdict == NODE_INTEGER) {
            // Lazy constraints and user cuts the solution violates join the LP first.
            int resolved = 0;
            status = mip_enforce_lazy_cuts(env, ctx, lp, node_lp, t, &resolved);
            if (!status && resolved)
                status = mip_eval_node_solution(env, ctx, node_lp, t, d->ctype, d->sos,
                                                &verdict, inc_cutoff(inc), root);
            if (status) break;
        }
        // Tested again because enforcing the violated rows may have made the point fractional or
        // the LP infeasible.
        if (verdict == NODE_INTEGER) {
            status = inc_accept_node_solution(inc, 0, t->nodes_done, &info, t->node_objective,
                                              env, node_lp, &new_incumbent);
            if (status) break;
            // The node LP goes back to the global bounds, and the thread's recorded changes are
            // cleared with them so that both agree.
            mip_lp_set_bounds(env, node_lp, ctx->global_lb, ctx->global_ub);
            node_clear_thread_changes(t);
        }
        if (verdict == NODE_INTEGER || verdict == NODE_FRACTIONAL)
            best = std::min(best, t->node_objective);
        ctx->best_bound = best;
        if (mip_log_due(t)) {
            if (pass == 0)
                mip_log_node_line(env, node_lp, t, root, LOG_OBJECTIVE, inc_exists(inc), 0,
                                  ctx->iterations, t->node_objective, ctx->best_bound,
                                  inc_objective(inc), t->total_infeas, new_incumbent, 0, 0);
            else if (total(counts) > 0)
                mip_log_cut_line(env, node_lp, LOG_OBJECTIVE, counts, inc_exists(inc),
                                 ctx->iterations, t->node_objective, ctx->best_bound,
                                 inc_objective(inc), t->total_infeas, new_incumbent);
        }
        *root_logged = 1;
        // An integral root that gave no new incumbent does not end here: it skips separation, adds
        // no cuts and leaves through the final purge.
        if (verdict == NODE_INFEASIBLE || verdict == NODE_CUTOFF ||
            (verdict == NODE_INTEGER && new_incumbent)) {
            if (new_incumbent) inc_take_thread_best(inc, env, 0);
            // The thread lets go of the node before it is freed, so no pointer to it is left
            // behind. The flag keeps the code after the loop from updating the root.
            node_set_current(t, nullptr);
            node_free(env, &ctx->root_node);
            ctx->nodes_left = 0;
            freed = true;
            break;
        }
        bool last = p >= pass_limit;
        // Cleared only now, since the tail-off test and the log line above report on the cuts of
        // the previous pass.
        std::fill_n(counts, kCutTypes, 0);
        if (!last && verdict == NODE_FRACTIONAL) {
            status = heur_root_between_passes(env, user, lp, &verdict);
            if (status) break;
        }
        if (!last && ctx->probe >= 0) {
            // A root that probing made integral or infeasible is settled by the next pass.
            const int before = verdict;
            status = mip_probe_root_rounds(env, lp, ctx, t, root, &verdict);
            if (status) break;
            // This jump leaves p and k alone, so a pass without separation does not count towards
            // the limit.
            if (before == NODE_FRACTIONAL && verdict != NODE_FRACTIONAL) continue;
        }
        if (!last) {
            root->bound = t->node_objective;
            if (verdict == NODE_FRACTIONAL) {
                // Rows that may still be added under the row limit; the cuts of each step reduce
                // what the next one is offered.
                int budget = ctx->row_limit - node_lp->data->rows;
                // The user's cut callback first; at the root its local cuts are global ones.
                int user_global = 0, user_local = 0;
                status = mcb_call_cut(env, &info, &user_global, &user_local);
                if (!status)
                    status = mip_separate(env, lp, ctx, node_lp, t, kViolation, kPerCall, budget,
                                          ms->aggcutlim, mode, mask, counts);
                counts[CUT_USER] += user_global;
                budget -= total(counts);
                if (!status && disj_left > 0) {
                    // A separate array shows what this call alone found, so cuts already charged
                    // to the budget are not charged again.
                    int extra[kCutTypes] = {};
                    status = mip_separate(env, lp, ctx, node_lp, t, kViolation, kPerCall,
                                          budget, ms->aggcutlim, mode, FAMILY_DISJUNCTIVE,
                                          extra);
                    --disj_left;
                    budget -= extra[CUT_DISJUNCTIVE];
                    counts[CUT_DISJUNCTIVE] += extra[CUT_DISJUNCTIVE];
                }
                // Gomory cuts wait for a pass in which no disjunctive cut was found. A pass
                // skipped for that reason does not use up one of gomory_left.
                if (!status && gomory_left > 0 && counts[CUT_DISJUNCTIVE] == 0) {
                    int extra[kCutTypes] = {};
                    status = mip_separate(env, lp, ctx, node_lp, t, kViolation, ms->fraccand,
                                          budget, ms->aggcutlim, mode, FAMILY_GOMORY, extra);
                    --gomory_left;
                    counts[CUT_GOMORY] += extra[CUT_GOMORY];
                }
                if (!status && lin_object_count(d->lin) > 0) {
                    int added = 0, local = 0;
                    // The limit is a size for the slot's store, not a number of new cuts: 12 cuts
                    // waiting and a budget of 40 give 52. A negative budget counts as 0 and leaves
                    // no room.
                    const int limit = ctx->cut_pool->new_cuts[0]->count + std::max(budget, 0);
                    status = lin_cuts_all(env, &info, ctx->cut_pool, &added, &local, limit, 0);
                    counts[CUT_LINEARISED] += added;
                }
                // Cuts found before a stop stay in the pool and the LP.
                int merged = cut_pool_merge_thread(ctx->cut_pool, 0, &position, nullptr);
                if (!merged) merged = cut_pool_add_rows_to_lp(env, node_lp, ctx->cut_pool, 0);
                // An earlier error or stop takes precedence over a failure in the merge.
                if (!status) status = merged;
                if (status) break;
            }
        }
        // Only a pass that added cuts goes round again, which solves the LP with the new rows in
        // it.
        if (!last && total(counts) > 0) {
            --k;
            ++p;
            continue;
        }
        // The last pass may leave cut rows that do not bind; they are removed before the tree
        // inherits the LP.
        if (lp_solved(node_lp)) status = cut_purge_slack_rows(env, &round);
        break;
    }
    node_set_current(t, nullptr);
    t->cb_local_count = 0;
    if (!freed && ctx->root_node) {
        // The bound is only ever raised, as cuts cannot make a proven bound worse.
        ctx->root_node->bound = std::max(ctx->root_node->bound, t->node_objective);
        ctx->root_node->row_count = node_lp->data->rows;
    }
    return status;
}

// Runs cut rounds at one node while its solution stays fractional. On entry the node LP must be
// solved and verdict must describe that solution; both are kept current after each round.
// new_incumbent is only set to 1, never cleared, so the caller has to initialise it.
int mip_cut_loop_node(Environment *env, Problem *, Problem *lp, MipContext *ctx,
                      Problem *node_lp, MipThread *t, CallbackInfo *info, int threads,
                      BbNode *node, int from_tree, SubproblemResult *sub, double *iterations,
                      int *verdict, int *new_incumbent) {
    const MipSettings *ms = run_mip(env);
    const LpData *d = lp->data;
    IncumbentRecord *inc = ctx->incumbent;
    const bool user_cuts = t->callbacks[MCB_CUT] != nullptr;
    if ((!from_tree && !user_cuts) || !ctx->cut_pool) return 0;
    const int mode = mip_flow_mir_mode_node(ctx->flow_covers, ctx->mir_cuts);
    // Dive children get the user's cut callback only, no separator rounds.
    unsigned mask = 0;
    if (from_tree) {
        mask = FAMILY_PURGED_POOL_ROWS | FAMILY_PURGED_CUTS;
        // Most of these families need a setting of 2 or more at the nodes, where 0 is enough at
        // the root; covers and implied bounds stay on from 0.
        if (ctx->gub_covers >= 2) mask |= FAMILY_GUB_COVER;
        if (ctx->covers >= 0 || ctx->local_covers >= 2) mask |= FAMILY_COVER;
        if (ctx->cliques >= 2) mask |= FAMILY_CLIQUE;
        if (ctx->implied_bounds >= 0) mask |= FAMILY_IMPLIED_BOUND;
        if (ctx->flow_covers >= 2 || ctx->mir_cuts >= 2) mask |= FAMILY_FLOW_MIR;
        if (ctx->flow_paths >= 2) mask |= FAMILY_FLOW_PATH;
    }
    int counts[kCutTypes] = {};
    double previous = -1e75;
    int status = 0;
    while (*verdict == NODE_FRACTIONAL && !status) {
        const int budget = ctx->row_limit - node_lp->data->rows;
        const double incumbent = inc_objective(inc);
        const double x = t->node_objective;
        // From 200 to 200.003 the move of 0.003 is below 400.003 * 1e-5, about 0.004, so the
        // families that gave the last cuts are dropped. In the first round previous is -1e75 and
        // the test passes. Local covers clear the cover bit because the loop below reaches them
        // only through it.
        if (!(x - previous > (std::fabs(x) + std::fabs(previous)) * kMoveTol))
            for (int k = 0; k < kCutTypes; ++k)
                if (counts[k] > 0)
                    mask &= ~(k == CUT_LOCAL_COVER ? FAMILY_COVER : family_of_type(k));
        std::fill_n(counts, kCutTypes, 0);
        // The user's cut callback first; its cuts skip the separators in this round.
        int user_global = 0, user_local = 0;
        if (user_cuts) status = mcb_call_cut(env, info, &user_global, &user_local);
        counts[CUT_USER] += user_global;
        const int rows_before = node_lp->data->rows;
        // The bits are tried from low to high and the first family that adds cuts ends the scan,
        // so the next solve shows the effect of that family alone.
        for (unsigned bit = 1; bit < (1u << 15) && !status && user_global + user_local == 0;
             bit <<= 1) {
            if (!(mask & bit) || bit == FAMILY_LOCAL_COVER) continue;
            // One cover call asks for the global covers, the local ones over the node's
            // bounds, or both.
            unsigned call = bit;
            if (bit == FAMILY_COVER) {
                call = 0;
                if (ctx->covers >= 0) call |= FAMILY_COVER;
                if (ctx->local_covers >= 2) call |= FAMILY_LOCAL_COVER;
            }
            status = mip_separate(env, lp, ctx, node_lp, t, kViolation, kPerCall, budget,
                                  ms->aggcutlim, mode, call, counts);
            if (total(counts) > 0) break;
        }
        const int local_cuts = user_local + counts[CUT_LOCAL_COVER];
        // Linearisation cuts are tried only when neither the user nor a separator found something
        // in this round.
        if (!status && total(counts) == 0 && user_local == 0 && lin_object_count(d->lin) > 0) {
            int added = 0, local = 0;
            const int limit =
                ctx->cut_pool->new_cuts[t->thread_index]->count + std::max(budget, 0);
            status = lin_cuts_all(env, info, ctx->cut_pool, &added, &local, limit, 0);
            counts[CUT_LINEARISED] += added;
        }
        if (total(counts) == 0 && local_cuts == 0) {
            // With an error pending the round still passes through the apply step below and leaves
            // right after it.
            if (!status) break;
        }
        // Cuts found before a stop still go into the pool and the LP; local ones only into
        // this node's LP and cut list.
        const int added = mcb_apply_cuts(env, t, node_lp, ctx->cut_pool, threads, local_cuts);
        if (!status) status = added;
        if (status) break;
        // Cuts the LP holds already change nothing: another round would find them again.
        if (node_lp->data->rows == rows_before) break;
        // Kept for the next round, which compares the objective after these cuts with this one to
        // judge the families that gave them.
        previous = x;
        node->branch_type = 'N';
        status = solve_node(env, lp, ctx, t, sub, iterations);
        if (!status)
            status = mip_eval_node_solution(env, ctx, node_lp, t, d->ctype, d->sos, verdict,
                                            inc_cutoff(inc), node);
        // An integral point must first satisfy the lazy constraints. If rows were added and the LP
        // was solved again, the verdict is taken anew and may send the loop into another round.
        if (!status && *verdict == NODE_INTEGER) {
            int resolved = 0;
            status = mip_enforce_lazy_cuts(env, ctx, lp, node_lp, t, &resolved);
            if (!status && resolved)
                status = mip_eval_node_solution(env, ctx, node_lp, t, d->ctype, d->sos, verdict,
                                                inc_cutoff(inc), node);
        }
        // The objective is compared with the incumbent read at the start of the round; accepted
        // then tells whether the point was really taken.
        if (!status && *verdict == NODE_INTEGER && incumbent > t->node_objective) {
            int accepted = 0;
            status = inc_accept_node_solution(inc, t->thread_index, t->nodes_done, info,
                                              t->node_objective, env, node_lp, &accepted);
            if (accepted) *new_incumbent = 1;
        }
    }
    return status;
}
