// The calls the search makes into the node-time MIP callbacks, the checks of their answers
// and what the answers change in the search.
#include "mip/mip_callbacks.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/indexed_heap.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/branching.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/lin_hooks.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/tree.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "presolve/presolve.h"

// Runs the search's node-time callbacks around one common pattern: take the function from the
// thread's callbacks, note the state of the node LP, call, turn the answer into a status, then
// apply the user's result to the search. Objectives are held in minimised form inside and
// multiplied by the problem's sense on the way out and back. When the callback sees the original
// problem, points and column numbers are translated between the presolved and the user's problem.
// A status of 0 with untouched outputs means the search carries on with its own choice. Cuts are
// applied in a separate call after the callback returned.
void mcb_call_delete_node(Environment *env, int seqnum, void *user_handle) {
    const MipSettings *ms = env ? run_mip(env) : nullptr;
    if (!ms || !ms->delete_node_cb_fn || seqnum == -1) return;
    auto fn = reinterpret_cast<DeleteNodeCallbackFn>(ms->delete_node_cb_fn);
    fn(env, kWhereDeleteNode, ms->delete_node_cb_handle, seqnum, user_handle);
}

// ---- Common parts of the invocations ----------------------------------------------------

namespace {

// Reported as the heuristic's objective until a candidate has been taken.
constexpr double kNoObjective = 1e75;
// Lies below 2147483647, so a clamped value converts to a 32-bit int without overflow.
constexpr double kIntBoundCap = 2100000000.0;   // described int bounds are clamped to this
// Absolute tolerance within which a user child's estimate counts as the described one.
constexpr double kEstimateTol = 1e-10;
// A column whose bounds lie no further apart than this counts as fixed, and further changes to it
// are dropped.
constexpr double kFixedTol = 1e-10;

// The settings hold the functions untyped; each call casts to the callback's own form. The
// cut and solve callbacks share theirs.
typedef QVRCutCallbackFn SimpleFn;
typedef QVRNodeCallbackFn NodeFn;
typedef QVRHeuristicCallbackFn HeuristicFn;
typedef QVRIncumbentCallbackFn IncumbentFn;
typedef QVRBranchCallbackFn BranchFn;

bool lp_status_optimal(int lpstat) {
    // An optimum that is flagged as infeasible still counts, since there is a point to show to a
    // callback.
    return lpstat == SOLSTAT_OPTIMAL || lpstat == SOLSTAT_OPTIMAL_INFEAS;
}

bool node_has_solution(Environment *env, Problem *node) {
    int method = 0, solntype = 0, pfeas = 0, dfeas = 0;
    // A null node and a failed query both read as having no solution, so callers need no separate
    // error path here.
    return node && lp_soln_info(env, node, &method, &solntype, &pfeas, &dfeas) == 0 &&
           solntype != 0;
}

// What a callback must leave as it was: the node LP, its problem type and solution status.
struct NodeWatch {
    Problem *node;
    int type;
    int stat;
};

NodeWatch watch_node(const CallbackInfo *info) {
    // For a null node the type and status stay at -1, and answer_status skips their comparison.
    NodeWatch w{info->node, -1, -1};
    if (w.node) {
        w.type = lp_get_prob_type(w.node);
        w.stat = lp_get_stat(w.node);
    }
    return w;
}

// The status of an invocation from the callback's return value and user action.
int answer_status(const CallbackInfo *info, const NodeWatch &w, int returned, int action,
                  bool check_stat, bool solve_callback) {
    // Codes of 1000 and above pass through as positive numbers, smaller ones become the general
    // callback error: -1217 gives 1217, while 5 gives QVRERR_CALLBACK. The return value outranks
    // the user action, which is not looked at after a failure.
    if (returned != 0) return std::abs(returned) >= 1000 ? std::abs(returned) : QVRERR_CALLBACK;
    if (info->node != w.node) return QVRERR_CALLBACK;
    if (w.node) {
        // Validity is tested first because reading the type of a problem that is no longer valid
        // would touch a dead object.
        if (!lp_is_valid(w.node) || lp_get_prob_type(w.node) != w.type) return QVRERR_CALLBACK;
        // Callbacks that may re-solve the node LP pass check_stat as false; the cut and branch
        // callbacks must leave the solution status alone.
        if (check_stat && lp_get_stat(w.node) != w.stat) return QVRERR_CALLBACK;
    }
    // An abort is returned as a nonzero MIP status, so callers stop on it by the same test as on
    // an error. The solve callback gets the infeasible form whatever the incumbent is.
    if (action == kUserAbort) {
        if (solve_callback) return MIPSTAT_ABORT_INFEAS;
        const bool have = info->context && inc_exists(info->context->incumbent);
        return have ? MIPSTAT_ABORT_FEAS : MIPSTAT_ABORT_INFEAS;
    }
    if (action != kUserProceed && action != kUserResult) return QVRERR_CALLBACK;
    return 0;
}

void *handle_of(const Environment *env, MipCallbackKind kind) {
    void *handle = nullptr;
    // The function is not asked for, since the caller already holds it from its thread; the handle
    // stays null if the query sets none.
    cb_get_node_func(env, kind, nullptr, &handle);
    return handle;
}

MipThread *thread_of(const CallbackInfo *info) {
    // Gives null when there is no callback information or no MIP behind it; the invocations test
    // for that before they use the thread.
    return info && info->mip ? info->mip->thread : nullptr;
}

// Objective sense of the search's problem: +1 minimise, -1 maximise.
int sense_of(const CallbackInfo *info) {
    // The presolved problem is preferred and the node LP is the fallback. As the result is +1 or
    // -1, the same factor converts in both directions.
    const Problem *lp = info->presolved ? info->presolved : info->node;
    return lp && lp->data && lp->data->objsen == -1 ? -1 : 1;
}

}  // namespace

bool mcb_original_view(const Environment *env, const CallbackInfo *info) {
    // When the user's and the presolved problem are the same object there is nothing to translate,
    // so the setting makes no difference then.
    return run_mip(env)->mipcbredlp == 0 && info->user != info->presolved;
}

int mcb_user_problem(const Environment *env, const CallbackInfo *info, Problem **user) {
    *user = nullptr;
    // A null *user with status 0 tells the caller to work directly on the presolved columns;
    // callers use this pointer as their test for translation.
    if (!mcb_original_view(env, info)) return 0;
    // The translation needs the presolve data of the user's problem, so a missing one is an error
    // rather than a silent change of view.
    if (!info->user || !lp_is_valid(info->user) || !info->user->presolve) return QVRERR_CALLBACK;
    *user = info->user;
    return 0;
}

// ---- Solve callback -------------------------------------------------------------------------

int mcb_call_solve(Environment *env, CallbackInfo *info, double *iterations, int *solved) {
    *solved = 0;
    MipThread *t = thread_of(info);
    // Without a callback the LP is reported as not solved and the status is 0.
    if (!t || !t->callbacks[MCB_SOLVE]) return 0;
    auto fn = reinterpret_cast<SimpleFn>(t->callbacks[MCB_SOLVE]);
    const NodeWatch w = watch_node(info);
    int action = kUserProceed;
    const int returned =
        fn(env, info, QVR_CALLBACK_MIP_SOLVE, handle_of(env, MCB_SOLVE), &action);
    // The status of the node LP may differ afterwards, because solving that LP is what this
    // callback is for.
    const int status = answer_status(info, w, returned, action, false, true);
    // kUserProceed ends here with *solved still 0; kUserResult alone claims that the user solved
    // the node.
    if (status || action != kUserResult) return status;
    // Iterations are added to the caller's running total, and only when the node LP holds a
    // solution whose counts can be read.
    if (iterations && node_has_solution(env, info->node)) {
        int simplex = 0, barrier = 0;
        lp_get_it_cnt(info->node, &simplex);
        lp_get_bar_it_cnt(info->node, &barrier);
        *iterations += simplex + barrier;
    }
    *solved = 1;
    return 0;
}

// ---- Cut callback ---------------------------------------------------------------------------

int mcb_call_cut(Environment *env, CallbackInfo *info, int *global, int *local) {
    *global = 0;
    *local = 0;
    MipThread *t = thread_of(info);
    if (!t || !t->callbacks[MCB_CUT]) return 0;
    // New cuts wait in one list per thread, so the count for this thread's slot shows what this
    // callback added.
    const CutPool *pool = info->context ? info->context->cut_pool : nullptr;
    const int slot = t->thread_index;
    // Evaluated before and after the call: with 3 cuts waiting before and 5 after, *global runs
    // from -3 to 2. Without a pool both readings are 0.
    auto pending = [&] { return pool ? pool->new_cuts[slot]->count : 0; };
    *global = -pending();
    auto fn = reinterpret_cast<SimpleFn>(t->callbacks[MCB_CUT]);
    const NodeWatch w = watch_node(info);
    int action = kUserProceed;
    const int returned = fn(env, info, QVR_CALLBACK_MIP_CUT, handle_of(env, MCB_CUT), &action);
    // The counts are completed even when this status is an error, so the caller must look at the
    // status before it acts on them.
    const int status = answer_status(info, w, returned, action, true, false);
    *global += pending();
    *local = t->cut_store ? t->cut_store->count : 0;
    return status;
}

int mcb_apply_cuts(Environment *env, MipThread *t, Problem *node_lp, CutPool *pool,
                   int threads, int local) {
    // Without a pool neither kind of cut is applied, not even the local ones.
    if (!pool) return 0;
    const int slot = t->thread_index;
    int status = mip_add_slot_cuts_to_lp(env, t, node_lp, pool, slot, threads);
    // Local cuts become rows of the node LP through the node's cut list, which only the
    // node's subtree inherits.
    if (!status && local > 0 && t->cut_store && t->cut_store->count > 0) {
        // The store is cleared whatever the status, so the same rows are not added a second time
        // by a later call.
        status = mip_add_local_cuts_to_lp(env, t, node_lp, t->cut_store, pool, threads);
        cut_store_clear(t->cut_store);
    }
    return status;
}

// ---- Incumbent callback ---------------------------------------------------------------------

int mcb_call_incumbent(Environment *env, CallbackInfo *info, double objective, const double *x,
                       int *accepted) {
    MipThread *t = thread_of(info);
    // *accepted is left untouched here and on the other early returns, so the caller must set it
    // beforehand.
    if (!t || !t->callbacks[MCB_INCUMBENT]) return 0;
    double *user_x = nullptr;
    // A point passed in must already be in the view of the callback, as it is shown without
    // translation. The cast only fits the callback's parameter type.
    double *shown = const_cast<double *>(x);
    if (!x) {
        // The node LP's solution, in the view of the callback.
        Problem *node = info->node;
        if (!node_has_solution(env, node)) return 0;
        const int cols = info->presolved ? info->presolved->data->cols : node->data->cols;
        // A problem without columns would otherwise be asked for the range 0 to -1.
        if (cols > 0) {
            const int status = lp_get_x(env, node, t->x, 0, cols - 1);
            // The sign is forced to minus whatever lp_get_x returned, the form that marks an error
            // as already printed.
            if (status) return -std::abs(status);
        }
        shown = t->x;
        Problem *user = nullptr;
        int status = mcb_user_problem(env, info, &user);
        if (status) return status;
        if (user) {
            // At least one element is requested, so that a problem without columns is not mistaken
            // for a failed allocation.
            user_x = alloc_zeroed<double>(static_cast<size_t>(std::max(user->data->cols, 1)));
            if (!user_x) return QVRERR_NO_MEMORY;
            status = uncrush_x(user, user_x, t->x);
            if (status) {
                mem_free(&user_x);
                return status;
            }
            shown = user_x;
        }
    }
    auto fn = reinterpret_cast<IncumbentFn>(t->callbacks[MCB_INCUMBENT]);
    const NodeWatch w = watch_node(info);
    // Feasible starts at 1: a callback that does not touch the flag accepts the point.
    int feasible = 1, action = kUserProceed;
    const int returned = fn(env, info, QVR_CALLBACK_MIP_INCUMBENT, handle_of(env, MCB_INCUMBENT),
                            sense_of(info) * objective, shown, &feasible, &action);
    // Freed before the answer is judged, so the error and abort paths need no cleanup of their
    // own. When x was passed in, the pointer is still null.
    mem_free(&user_x);
    if (accepted) *accepted = feasible;
    // *accepted has been written even if this is an error, so the status has to be tested first.
    return answer_status(info, w, returned, action, false, false);
}

// ---- Heuristic callback ---------------------------------------------------------------------

namespace {

// Whether the heuristic callback's candidate (x of the presolved problem, user_x of the user's
// when the callback sees the original problem) may become the incumbent: the full check when
// the callback asked for it, and the extension constraints in every case, since a callback
// cannot know what they demand.
int candidate_passes(Environment *env, CallbackInfo *info, Problem *user, const double *x,
                     const double *user_x, int check, bool *passes) {
    *passes = false;
    int status = 0;
    if (check) {
        int feasible = 0;
        // The check runs on the problem the callback saw, with that problem's own types, sets and
        // extension constraints, so the point and the data have matching columns.
        if (user)
            status = mip_check_candidate(env, user, user->data->ctype, user->data->sos,
                                         user->data->lin, user_x, &feasible);
        else
            status = mip_check_candidate(env, info->presolved, info->ctype, info->sos,
                                         info->lin, x, &feasible);
        // A candidate that fails the check is not an error: the status is 0 and passes stays
        // false.
        if (status || !feasible) return status;
    }
    // This part works on the presolved point x in both views, so the caller must have carried the
    // user's point over before.
    if (lin_object_count(info->lin) > 0) {
        int count = 0;
        double sum = 0.0;
        status = lin_check_infeasible(env, info->presolved, info->lin, x, run_mip(env)->epint,
                                      &count, &sum);
        if (status || count > 0) return status;
    }
    *passes = true;
    return 0;
}

}  // namespace

int mcb_call_heuristic(Environment *restore_env, Environment *env, CallbackInfo *info,
                       int *found, double *objective, int thread, int install_node) {
    *found = 0;
    *objective = kNoObjective;
    MipThread *t = thread_of(info);
    Problem *node = info->node;
    MipContext *ctx = info->context;
    if (!t || !t->callbacks[MCB_HEURISTIC] || !ctx || !info->presolved) return 0;
    // Without a node solution there is no point to hand to the callback, so the heuristic is
    // skipped with status 0.
    if (!node_has_solution(env, node)) return 0;
    Problem *lp = info->presolved;
    const int cols = lp->data->cols;
    double z = 0.0;
    int status = lp_get_obj_val(env, node, &z);
    if (!status && cols > 0) status = lp_get_x(env, node, t->x, 0, cols - 1);
    if (status) return -std::abs(status);
    // The node LP's state is kept in a scratch node so that it can be put back afterwards.
    BbNode *scratch = node_new();
    if (!scratch) return QVRERR_NO_MEMORY;
    double minimised = kNoObjective;
    // Refreshes the solution at the node: minimised and t->x receive the objective and the point
    // that the callback will be shown.
    status = mip_solve_node_lp(env, ctx, node, info->mip, info->ctype, t->start_time,
                               t->time_limit, thread, t->subalg, nullptr, nullptr, &minimised,
                               t->x);
    // A node that does not solve to optimality ends the call without the callback; the status is 0
    // if the solve itself went well.
    if (status || !lp_status_optimal(lp_get_stat(node))) {
        node_free(nullptr, &scratch);
        return status;
    }
    // Must come before the callback, which may re-solve or change the node LP;
    // heur_restore_node_lp later puts back what is stored here.
    status = heur_store_node_lp_state(env, lp, node, info->mip, scratch);
    Problem *user = nullptr;
    double *user_x = nullptr;
    double *shown = t->x;
    if (!status) status = mcb_user_problem(env, info, &user);
    if (!status && user) {
        // The shown point is a separate copy in the user's columns, which the callback overwrites
        // with its candidate. In the presolved view it writes into t->x directly.
        user_x = alloc_zeroed<double>(static_cast<size_t>(std::max(user->data->cols, 1)));
        status = user_x ? uncrush_x(user, user_x, t->x) : QVRERR_NO_MEMORY;
        shown = user_x;
    }
    if (!status) {
        auto fn = reinterpret_cast<HeuristicFn>(t->callbacks[MCB_HEURISTIC]);
        const NodeWatch w = watch_node(info);
        // In and out: the callback reads the node objective here and leaves the objective of its
        // candidate, both in the problem's sense.
        double value = sense_of(info) * minimised;
        int check = 0, action = kUserProceed;
        const int returned = fn(env, info, QVR_CALLBACK_MIP_HEURISTIC,
                                handle_of(env, MCB_HEURISTIC), &value, shown, &check, &action);
        status = answer_status(info, w, returned, action, false, false);
        const double candidate = sense_of(info) * value;
        // Only a strict improvement goes on. For a maximisation with incumbent 48, an answer of 50
        // becomes -50 and passes against -48, while 48 itself does not.
        if (!status && action == kUserResult && candidate < inc_objective(ctx->incumbent)) {
            // In the original view the user's point is carried onto the presolved columns.
            if (user) status = crush_x(user, user_x, t->x);
            bool passes = false;
            // Comes after the crush, because the extension constraints are tested on the presolved
            // point.
            if (!status) status = candidate_passes(env, info, user, t->x, user_x, check, &passes);
            int accepted = passes ? 1 : 0;
            // The incumbent callback is asked only about a candidate that passed the checks, and
            // gets the point in the view it expects. Without that callback, passing is enough.
            if (!status && passes && t->callbacks[MCB_INCUMBENT])
                status = mcb_call_incumbent(env, info, candidate, shown, &accepted);
            if (!status && accepted) {
                int taken = 0;
                // If the user's problem has a search context of its own, the solution is stored
                // there in its original columns first and then brought over to the presolved
                // problem. Otherwise the crushed point is offered directly.
                if (user && user->mip && user->mip->context) {
                    status = inc_offer_solution(user->mip->context->incumbent, env, thread,
                                                t->nodes_done, candidate, user_x, 0, nullptr, 0,
                                                nullptr, nullptr, &taken);
                    if (!status && taken)
                        inc_from_other_problem(env, user, lp, thread, t->nodes_done);
                } else {
                    status = inc_offer_solution(ctx->incumbent, env, thread, t->nodes_done,
                                                candidate, t->x, 0, nullptr, 0, nullptr, nullptr,
                                                &taken);
                }
                // The incumbent store has the last word: it may turn the candidate down, and then
                // nothing is reported as found.
                if (!status && taken) {
                    *found = 1;
                    *objective = candidate;
                }
            }
        }
    }
    mem_free(&user_x);
    // The node LP as it was, whatever the callback did to it.
    if (install_node)
        status = heur_restore_node_lp(restore_env, env, ctx, lp, node, info->mip, scratch, thread,
                                      t->threads, status);
    // Released only after the restore, which reads the stored state from it.
    node_free(nullptr, &scratch);
    return status;
}

// ---- Node callback --------------------------------------------------------------------------

void mcb_set_local_nodes(MipThread *t, BbNode *const *slots, int first) {
    t->cb_local_count = 0;
    // The preferred node gets index 0 and the others follow in slot order: with slots 0 and 1
    // filled and first = 1, index 0 is slot 1 and index 1 is slot 0. A negative first means no
    // preference.
    if (first >= 0 && slots[first]) t->cb_local[t->cb_local_count++] = slots[first];
    for (int s = 0; s < kThreadLocalSlots; ++s)
        if (s != first && slots[s]) t->cb_local[t->cb_local_count++] = slots[s];
}

int mcb_node_by_index(const CallbackInfo *info, int index, BbNode **node, int *tree_slot) {
    *node = nullptr;
    if (tree_slot) *tree_slot = -1;
    const MipThread *t = thread_of(info);
    const BbTree *tree = info->context ? info->context->tree : nullptr;
    // The index runs over three groups in order: the thread's local nodes, the nodes in memory,
    // the nodes on disk. With 2, 5 and 3 of them, 0 to 1 are local, 2 to 6 in memory, 7 to 9 on
    // disk, and 10 is out of range.
    const int local = t ? t->cb_local_count : 0;
    const int memory = tree && tree->set ? tree->set->primary->count : 0;
    const int disk = tree_disk_count(tree);
    if (index < 0 || index >= local + memory + disk) return QVRERR_INDEX_RANGE;
    // A node on disk counts as a valid index, but has no loaded node to return, hence the separate
    // error.
    if (index >= local + memory) return Err::NoCallbackInfoNode;
    if (index < local) {
        *node = t->cb_local[index];
        return 0;
    }
    // The index is a position in the primary heap, which holds slot numbers, so it is valid only
    // while the heap does not change.
    const int slot = tree->set->primary->heap[index - local];
    if (tree_slot) *tree_slot = slot;
    *node = tree->set->slots[slot].node;
    return 0;
}

int mcb_call_node(Environment *env, CallbackInfo *info, BbNode **slots, int *choice,
                  int *local_count, int skip_encode, int *changed) {
    *changed = 0;
    MipThread *t = thread_of(info);
    MipContext *ctx = info->context;
    if (!t || !t->callbacks[MCB_NODE] || !ctx) return 0;
    // The callback and the change of nodes it asks for hold the tree still for other threads.
    McbTreeLock lock(env, t->threads);
    // Fixes the numbering before the call; the index the callback returns is resolved against this
    // same list.
    mcb_set_local_nodes(t, slots, *choice);
    BbTree *tree = ctx->tree;
    const int memory = tree && tree->set ? tree->set->primary->count : 0;
    auto fn = reinterpret_cast<NodeFn>(t->callbacks[MCB_NODE]);
    const NodeWatch w = watch_node(info);
    int index = 0, action = kUserProceed;
    const int returned =
        fn(env, info, QVR_CALLBACK_MIP_NODE, handle_of(env, MCB_NODE), &index, &action);
    int status = answer_status(info, w, returned, action, false, false);
    if (status || action != kUserResult) return status;
    // Nodes on disk cannot be chosen: the limit leaves them out, although mcb_node_by_index counts
    // them.
    if (index < 0 || index >= t->cb_local_count + memory) return QVRERR_INDEX_RANGE;
    BbNode *library = *choice >= 0 ? slots[*choice] : nullptr;
    BbNode *taken = nullptr;
    if (index < t->cb_local_count) {
        taken = t->cb_local[index];
        // The user agreed with the search, so nothing moves and *changed stays 0.
        if (taken == library) return 0;
    } else {
        int slot = -1;
        // Translates the position to a tree slot before tree_take, which removes the node and
        // thereby changes the heap.
        mcb_node_by_index(info, index, &taken, &slot);
        taken = tree_take(tree, slot);
        if (!taken) return QVRERR_INDEX_RANGE;
    }
    // The chosen node goes into the slot of the library's choice, or into the thread's current
    // slot when there was no choice.
    const int keep = *choice >= 0 ? *choice : t->local_index;
    // The library's choice is packed from the node LP before it goes back to the tree.
    if (library && library->kind == 'F' && !skip_encode) {
        const LpData *d = info->presolved->data;
        // Packing has to happen while the node LP still belongs to the library's choice and before
        // the node is pushed, when it leaves the thread's slots.
        status = node_encode(env, info->node, info->mip->work, d->ctype, d->sos, d->lin, library,
                             t->node_bounds, t->undo[0], t->int_items[0], t->node_cuts,
                             t->child_bounds);
    }
    for (int s = 0; s < kThreadLocalSlots && !status; ++s) {
        // The taken node stays if it was local; the other local nodes return to the tree under
        // their usual key.
        if (!slots[s] || slots[s] == taken) continue;
        BbNode *back = slots[s];
        status = tree_push(env, ctx, &back, node_key(ctx, back));
        if (!status) {
            // A slot is emptied only once the push succeeded, so after a failure the remaining
            // nodes are still held by their slots.
            slots[s] = nullptr;
            --*local_count;
        }
    }
    if (status) {
        // A node taken out of the tree that could not become local is dropped.
        bool local = false;
        for (int s = 0; s < kThreadLocalSlots; ++s) local = local || slots[s] == taken;
        // A taken node that is still in a slot has an owner there and must not be freed here.
        if (!local) node_free(env, &taken);
        return status;
    }
    for (int s = 0; s < kThreadLocalSlots; ++s)
        if (slots[s] == taken) slots[s] = nullptr;
    // The old slot was cleared first, so a local node that moves to another slot is not held
    // twice.
    slots[keep] = taken;
    *choice = keep;
    *local_count = 1;
    // The list still names nodes that went back to the tree, so it is rebuilt with the chosen node
    // alone.
    mcb_set_local_nodes(t, slots, keep);
    *changed = 1;
    return 0;
}

// ---- Branch callback ------------------------------------------------------------------------

namespace {

int clamp_int(double v) {
    // An infinite bound such as 1e20 becomes 2100000000; values inside the range lose their
    // fraction towards zero.
    return static_cast<int>(std::max(-kIntBoundCap, std::min(kIntBoundCap, v)));
}

// The library's branching as the branch callback is told it: per child its estimate and the
// start of its bound entries; the entries as (column, kind, int value).
struct BranchDescription {
    // Keeps this character unless the first child is a set branching or has kind 'A'.
    int type = '0';
    int sos = -1;
    int entries = 0;
    double *estimates = nullptr;
    // There is no closing element: the entries of the last child end at the total in entries.
    int *begins = nullptr;
    int *columns = nullptr;
    char *kinds = nullptr;
    int *values = nullptr;

    // Frees the arrays on each way out of the branch call, including a failure halfway through the
    // allocations.
    ~BranchDescription() {
        mem_free(&estimates);
        mem_free(&begins);
        mem_free(&columns);
        mem_free(&kinds);
        mem_free(&values);
    }
};

int describe_branching(Environment *env, CallbackInfo *info, const BranchRecord *proposals,
                       int count, BranchDescription *out) {
    const MipThread *t = thread_of(info);
    const double epint = t->epint;
    Problem *user = nullptr;
    int status = mcb_user_problem(env, info, &user);
    if (status) return status;
    int *red_to_orig = nullptr;
    if (user) {
        status = crush_column_maps(user, nullptr, &red_to_orig);
        if (status) return status;
    }
    // A first pass counts the entries so that the arrays can be sized once; its test for a
    // variable branching must stay the same as in the filling loop below, or put would write past
    // the end.
    int total = 0;
    for (int i = 0; i < count; ++i) {
        const BranchRecord &r = proposals[i];
        const bool variable = (r.kind == 'U' || r.kind == 'D') && r.column >= 0;
        total += (variable ? 1 : 0) + node_bcl_length(r.bounds);
    }
    const size_t n = static_cast<size_t>(std::max(count, 1));
    const size_t m = static_cast<size_t>(std::max(total, 1));
    out->estimates = alloc_array<double>(n);
    out->begins = alloc_array<int>(n);
    out->columns = alloc_array<int>(m);
    out->kinds = alloc_array<char>(m);
    out->values = alloc_array<int>(m);
    if (!out->estimates || !out->begins || !out->columns || !out->kinds || !out->values)
        return QVRERR_NO_MEMORY;
    if (count > 0) {
        // The first child stands for the whole branching, so type and set are taken from it alone.
        const BranchRecord &first = proposals[0];
        if ((first.kind == 'L' || first.kind == 'R') && info->sos && first.set >= 0) {
            out->type = info->sos->type[first.set];
            out->sos = first.set;
        } else if (first.kind == 'A') {
            out->type = 'A';
        }
    }
    auto put = [&](int column, char kind, double value) {
        out->columns[out->entries] = column;
        out->kinds[out->entries] = kind;
        out->values[out->entries] = clamp_int(value);
        ++out->entries;
    };
    for (int i = 0; i < count; ++i) {
        const BranchRecord &r = proposals[i];
        // Each child gets the node's estimate in the problem's sense, the value restates_library
        // later compares with.
        out->estimates[i] = sense_of(info) * t->node_estimate;
        out->begins[i] = out->entries;
        if ((r.kind == 'U' || r.kind == 'D') && r.column >= 0) {
            // The tolerance keeps a value just under an integer from being cut one too low. With
            // epint 1e-5, 3.7 gives an upper bound of 3 or a lower bound of 4, and 2.9999999 gives
            // the same two bounds.
            const double down = std::floor(r.value + epint);
            if (r.kind == 'D') put(r.column, 'U', down);
            else put(r.column, 'L', down + 1.0);
        }
        for (int k = 0; k < node_bcl_length(r.bounds); ++k)
            put(r.bounds->columns[k], r.bounds->kinds[k], std::trunc(r.bounds->values[k]));
    }
    if (user) {
        // Done after all entries are in place, since the records hold presolved column numbers and
        // the callback in this view expects original ones.
        for (int k = 0; k < out->entries; ++k) out->columns[k] = red_to_orig[out->columns[k]];
        if (out->sos >= 0) {
            int original = -1;
            crush_sos_to_original(user, &original, out->sos);
            // A set that maps to no original set could not be named to the user, so the
            // description fails.
            if (original < 0) return QVRERR_CALLBACK;
            out->sos = original;
        }
    }
    return 0;
}

// Entry k of a child's bound changes (its own list, then the changes of its one-column rows).
struct ChildEntry {
    int column;
    char kind;
    double value;
};

int child_entry_count(const BranchRecord &r) {
    return node_bcl_length(r.bounds) + node_bcl_length(r.implied);
}

ChildEntry child_entry(const BranchRecord &r, int k) {
    // Positions run through both lists as one: with 2 own entries and 1 implied, k = 2 is the
    // first implied entry. The caller keeps k below child_entry_count.
    const int own = node_bcl_length(r.bounds);
    const BoundChangeList *l = k < own ? r.bounds : r.implied;
    const int i = k < own ? k : k - own;
    return {l->columns[i], l->kinds[i], l->values[i]};
}

bool entry_before(const ChildEntry &a, const ChildEntry &b) {
    // Orders by all three fields, so equal sets of entries, duplicates included, end up in the
    // same sequence.
    if (a.column != b.column) return a.column < b.column;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.value < b.value;
}

// Whether the user's children only restate the described branching: the same number of
// entries per child, the described estimate, and the same (column, kind, value) entries.
int restates_library(Environment *env, CallbackInfo *info, const BranchRecord *user_children,
                     int count, const BranchDescription &desc, bool *same) {
    *same = false;
    const MipThread *t = thread_of(info);
    int total = 0;
    for (int i = 0; i < count; ++i) {
        const BranchRecord &u = user_children[i];
        // Remaining rows or changes on original columns are more than the description can hold, so
        // such children are new by definition.
        if (u.local_rows && u.local_rows->count > 0) return 0;
        if (node_bcl_length(u.orig_bounds) > 0) return 0;
        // Both sides are in the problem's sense here; take_user_children converts to minimised
        // values later.
        if (std::fabs(u.estimate - sense_of(info) * t->node_estimate) > kEstimateTol) return 0;
        // The end of a child is the start of the next one, or the total for the last child.
        const int end = i + 1 < count ? desc.begins[i + 1] : desc.entries;
        if (child_entry_count(u) != end - desc.begins[i]) return 0;
        total += child_entry_count(u);
    }
    // The per-child counts and the total must agree before the arrays of this size are indexed.
    if (total != desc.entries) return 0;
    Problem *user = nullptr;
    int status = mcb_user_problem(env, info, &user);
    int *red_to_orig = nullptr;
    if (!status && user) status = crush_column_maps(user, nullptr, &red_to_orig);
    ChildEntry *mine = alloc_array<ChildEntry>(static_cast<size_t>(std::max(total, 1)));
    ChildEntry *theirs = alloc_array<ChildEntry>(static_cast<size_t>(std::max(total, 1)));
    if (!status && (!mine || !theirs)) status = QVRERR_NO_MEMORY;
    bool equal = !status;
    for (int i = 0; i < count && equal; ++i) {
        const BranchRecord &u = user_children[i];
        const int n = child_entry_count(u);
        for (int k = 0; k < n; ++k) {
            mine[k] = child_entry(u, k);
            // The description is already in original columns in this view, so the user's entries
            // are mapped before sorting and comparing.
            if (red_to_orig) mine[k].column = red_to_orig[mine[k].column];
            const int at = desc.begins[i] + k;
            theirs[k] = {desc.columns[at], desc.kinds[at], static_cast<double>(desc.values[at])};
        }
        // Sorting makes the order of entries within a child irrelevant; the children themselves
        // are still matched by position.
        std::sort(mine, mine + n, entry_before);
        std::sort(theirs, theirs + n, entry_before);
        // Values are compared exactly. The described ones are whole numbers, so a user bound of
        // 3.5 differs from a described 3.
        for (int k = 0; k < n && equal; ++k)
            equal = mine[k].column == theirs[k].column && mine[k].kind == theirs[k].kind &&
                    mine[k].value == theirs[k].value;
    }
    mem_free(&mine);
    mem_free(&theirs);
    *same = equal;
    return status;
}

// One entry of a user child on a binary column, against the column's mark: 'N' free, 'L' or
// 'U' fixed at 1 or 0 by the node, 'C' settled by an earlier entry of the child. Returns false
// when the entry is dropped; a kept entry may have its kind and value rewritten.
bool normalise_binary(char *mark, char *kind, double *value) {
    const double v = *value;
    switch (*kind) {
    case 'U':
        // No binary can be below 0, so the bound is set to -1, the child stays infeasible, and
        // later entries on the column are skipped.
        if (v < 0.0) {
            *value = -1.0;
            *mark = 'C';
            return true;
        }
        // An upper bound of 1 or more says nothing about a binary, and one below 1 adds nothing if
        // the node already fixed it at 0.
        if (v >= 1.0 || *mark == 'U') return false;
        // The node fixed the column at 1, so this entry contradicts it. It is kept to make the
        // child infeasible, and the column is settled.
        if (*mark == 'L') *mark = 'C';
        *value = 0.0;
        return true;
    case 'L':
        // The mirror case of a negative upper bound: a lower bound above 1 becomes 2, which no
        // binary can meet.
        if (v > 1.0) {
            *value = 2.0;
            *mark = 'C';
            return true;
        }
        // A fraction counts as 1: a lower bound of 0.3 becomes 1, just as an upper bound of 0.7
        // becomes 0 above.
        if (v <= 0.0 || *mark == 'L') return false;
        if (*mark == 'U') *mark = 'C';
        *value = 1.0;
        return true;
    case 'B':
        // A fixing is turned into the one bound that matters for a binary: at 0 an upper bound, at
        // 1 a lower bound. The value already fits.
        if (v == 0.0) {
            *kind = 'U';
            if (*mark == 'U') return false;
            if (*mark == 'L') *mark = 'C';
            return true;
        }
        if (v == 1.0) {
            *kind = 'L';
            if (*mark == 'L') return false;
            if (*mark == 'U') *mark = 'C';
            return true;
        }
        // Fixing a binary at another value leaves the child no point: its lower bound
        // becomes 2, so that the child is found infeasible.
        *kind = 'L';
        *value = 2.0;
        *mark = 'C';
        return true;
    default: return false;
    }
}

// Drops the entries of a user child's list that the node makes redundant and settles the
// binary ones (see normalise_binary); marks is one char per column, 'N' for columns the child
// has not settled, reset by the caller.
void normalise_child_list(Environment *env, CallbackInfo *info, BoundChangeList *list,
                          char *marks) {
    if (!list) return;
    const char *ctype = info->ctype;
    Problem *node = info->node;
    // Kept entries are moved to the front of the same list, which works because kept never runs
    // ahead of i.
    int kept = 0;
    for (int i = 0; i < list->length; ++i) {
        const int j = list->columns[i];
        char kind = list->kinds[i];
        double v = list->values[i];
        bool keep = false;
        // An earlier entry made the child infeasible on this binary, so nothing later can change
        // the outcome.
        if (marks[j] == 'C') {
            keep = false;
        } else if (ctype && ctype[j] == 'B') {
            keep = normalise_binary(&marks[j], &kind, &v);
        } else {
            // Other columns are judged against the node LP's present bounds: with bounds 2 to 8,
            // an upper bound of 9 is dropped, while 8 and 5 are kept.
            double lb = 0.0, ub = 0.0;
            lp_get_lb(env, node, &lb, j, j);
            lp_get_ub(env, node, &ub, j, j);
            if (ub - lb <= kFixedTol) keep = false;
            else if (kind == 'U') keep = !(v > ub);
            else if (kind == 'L') keep = !(v < lb);
            else if (kind == 'B') keep = v >= lb && v <= ub;
        }
        if (!keep) continue;
        list->columns[kept] = j;
        list->kinds[kept] = kind;
        list->values[kept] = v;
        ++kept;
    }
    list->length = kept;
}

// Copies src's entries into *dst, creating it when missing.
int copy_list(BoundChangeList **dst, const BoundChangeList *src) {
    if (!src || src->length == 0) {
        // An empty source must still empty the target, since proposal records are reused and could
        // keep old entries.
        node_bcl_clear(*dst);
        return 0;
    }
    int status = 0;
    if (!*dst) *dst = node_bcl_create(&status);
    return status ? status : node_bcl_copy(*dst, src);
}

int copy_rows(CutStore **dst, const CutStore *src) {
    // Old rows go first, so a source without rows leaves the target without them too.
    cut_store_clear(*dst);
    const int n = src ? src->count : 0;
    if (n == 0) return 0;
    if (!*dst) {
        const int status = cut_store_create(n, 20 * n, dst);
        if (status) return status;
    }
    for (int i = 0; i < n; ++i) {
        CutEntry e = src->entries[i];
        const int status = cut_store_add(*dst, &e, nullptr, nullptr, 0);
        if (status) return status;
    }
    return 0;
}

// Replaces the library's children by the user's.
int take_user_children(Environment *env, CallbackInfo *info, BranchRecord **proposals,
                       int *capacity, int *count) {
    MipThread *t = thread_of(info);
    const int cols = info->node->data->cols;
    char *marks = alloc_array<char>(static_cast<size_t>(std::max(cols, 1)));
    if (!marks) return QVRERR_NO_MEMORY;
    // The marks are reset for each child, because the children are alternatives and do not see one
    // another's changes.
    for (int i = 0; i < t->user_child_count; ++i) {
        // The node's own fixings of binary columns, then the child's entries in order.
        std::fill_n(marks, cols, 'N');
        const BoundChangeList *at_node = t->node_bounds;
        for (int k = 0; k < node_bcl_length(at_node); ++k) {
            const int j = at_node->columns[k];
            if (!info->ctype || info->ctype[j] != 'B' || j >= cols) continue;
            const char kind = at_node->kinds[k];
            const double v = at_node->values[k];
            // Only a bound that fixes the binary leaves a mark: a lower bound of 1 marks 'L', a
            // lower bound of 0 none.
            if ((kind == 'L' || kind == 'B') && v >= 0.5) marks[j] = 'L';
            else if ((kind == 'U' || kind == 'B') && v <= 0.5) marks[j] = 'U';
        }
        normalise_child_list(env, info, t->user_children[i].bounds, marks);
        // Uses the marks left by the first list, so a column settled there is skipped among the
        // implied changes as well.
        normalise_child_list(env, info, t->user_children[i].implied, marks);
    }
    mem_free(&marks);
    const int n = t->user_child_count;
    // May move the array, so pointers to its records are taken only after this.
    int status = br_array_grow(proposals, capacity, n);
    for (int i = 0; i < n && !status; ++i) {
        const BranchRecord &u = t->user_children[i];
        BranchRecord *p = &(*proposals)[i];
        // The user's estimate is in the problem's sense; the search's values are minimised.
        const double estimate = sense_of(info) * u.estimate;
        // Records the distance of the estimate from the node objective. For a maximisation with
        // user estimate 40 and node objective -45, the estimate becomes -40 and the distance 5.
        br_set(p, 'X', -1, -1, 0.0, u.seqnum, t->node_objective, estimate - t->node_objective);
        br_set_estimate(p, estimate);
        br_set_user_handle(p, u.user_handle);
        // The lists are copied, so the thread's user records keep their own storage for the next
        // node.
        status = copy_list(&p->bounds, u.bounds);
        if (!status) status = copy_list(&p->implied, u.implied);
        if (!status) status = copy_list(&p->orig_bounds, u.orig_bounds);
        if (!status) status = copy_rows(&p->local_rows, u.local_rows);
    }
    // The count changes only when all children were copied. A user result without children makes
    // it 0.
    if (!status) *count = n;
    return status;
}

}  // namespace

// Solves the node LP, describes the proposed children to the callback, and then keeps them, gives
// them the user's handles, or replaces them. The callback's own children gather in
// t->user_children during the call.
int mcb_call_branch(Environment *env, CallbackInfo *info, BranchRecord **proposals,
                    int *capacity, int *count) {
    MipThread *t = thread_of(info);
    MipContext *ctx = info->context;
    Problem *node = info->node;
    if (!t || !ctx || !node || !t->callbacks[MCB_BRANCH]) return 0;
    // Children left from an earlier node must not be mistaken for answers to this call.
    t->user_child_count = 0;
    int status = br_array_grow(&t->user_children, &t->user_child_capacity, *count);
    // The records of the user's first children carry the numbers of the library's.
    for (int i = 0; i < t->user_child_capacity; ++i)
        br_set_seqnum(&t->user_children[i], i < *count ? (*proposals)[i].seqnum : -1);
    if (!status)
        status = mip_solve_node_lp(env, ctx, node, info->mip, info->ctype, t->start_time,
                                   t->time_limit, info->thread, t->subalg, nullptr, nullptr,
                                   nullptr, nullptr);
    const int lpstat = lp_get_stat(node);
    if (status || lpstat == SOLSTAT_INFEASIBLE || lpstat == SOLSTAT_OBJLIM ||
        lpstat == SOLSTAT_DUAL_OBJLIM) {
        // A node whose LP is infeasible or past the objective limit needs no branching decision:
        // the proposals lose their numbers and the callback is not called.
        for (int i = 0; i < *count; ++i) br_set_seqnum(&(*proposals)[i], -1);
        return status;
    }
    const bool solved = lp_status_optimal(lpstat);
    // Which function is called depends on whether the node LP has an optimal solution to show.
    MipCallbackFn raw = solved ? t->callbacks[MCB_BRANCH] : t->callbacks[MCB_BRANCH_NOSOLN];
    if (!raw) return 0;
    BranchDescription desc;
    status = describe_branching(env, info, *proposals, *count, &desc);
    if (status) return status;
    auto fn = reinterpret_cast<BranchFn>(raw);
    const NodeWatch w = watch_node(info);
    int action = kUserProceed;
    // Lets the proposals be reached through the thread during the call. Both fields are reset
    // right after it, because the array may be reallocated when user children replace it.
    t->cb_proposals = *proposals;
    t->cb_proposal_count = *count;
    const MipCallbackKind kind = solved ? MCB_BRANCH : MCB_BRANCH_NOSOLN;
    const int returned =
        fn(env, info, solved ? QVR_CALLBACK_MIP_BRANCH : QVR_CALLBACK_MIP_BRANCH_NOSOLN,
           handle_of(env, kind), desc.type, desc.sos, *count, desc.entries, desc.estimates,
           desc.begins, desc.columns, desc.kinds, desc.values, &action);
    t->cb_proposals = nullptr;
    t->cb_proposal_count = 0;
    status = answer_status(info, w, returned, action, true, false);
    if (status) return status;
    // One-column rows on integer columns become bound changes of the child.
    for (int i = 0; i < t->user_child_count && !status; ++i) {
        int remaining = 0;
        // Must run before the comparison with the description, which turns down a child that still
        // has rows.
        status = br_local_rows_to_bounds(&t->user_children[i], info->ctype, &remaining);
    }
    // Without kUserResult the proposals stay as they are, even if the callback created children.
    if (status || action != kUserResult) return status;
    if (t->user_child_count == *count && *count > 0) {
        bool same = false;
        status = restates_library(env, info, t->user_children, *count, desc, &same);
        if (status) return status;
        if (same) {
            for (int i = 0; i < *count; ++i)
                br_set_user_handle(&(*proposals)[i], t->user_children[i].user_handle);
            // The proposals already say the same, so they keep their original records and only
            // take over the user's handles.
            return 0;
        }
    }
    // Comes after the comparison because it rewrites the user's lists in place, and entries
    // dropped there would spoil the match.
    return take_user_children(env, info, proposals, capacity, count);
}
