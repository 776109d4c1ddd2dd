// The context functions of the node-time MIP callbacks. Each first checks the callback
// information it is given (the record the search passed to the running callback), the where
// code against the callbacks it may be called from, its outputs and its column range, and then
// reads the search's records of the calling thread in the presolved or the original view.
#include "mip/mcb_context.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/indexed_heap.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/branching.h"
#include "mip/incumbent.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_lp_solve.h"
#include "mip/sos_branching.h"
#include "mip/tree.h"
#include "mipcuts/cut_store.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "presolve/presolve.h"

namespace {

// Largest gap between a node column's upper and lower bound at which mcb_get_node_intfeas treats
// the column as fixed. The gap is absolute, so it does not grow with the size of the bounds.
constexpr double kFixedTol = 1e-10;
constexpr double kNoFixedValue = 5e74;   // removed columns at or above this have no value
// Size a ray is stretched to in mcb_get_node_x. It caps the largest scaled entry of the ray,
// counted over the presolved columns before any mapping back to the original ones.
constexpr double kRayScale = 1e20;

// What a function needs of the callback information.
enum Need : unsigned {
    NEED_NODE = 1u,
    NEED_CONTEXT = 2u,
    // Covers both info->mip and the thread record behind it. A function that asks for this bit may
    // dereference thread_of(info) without a test of its own; one that does not ask must test the
    // pointer.
    NEED_THREAD = 4u,
    NEED_PRESOLVED = 8u,
    NEED_ENV = 16u,
    NEED_CTYPE = 32u,
};

// Where-code sets.
constexpr std::initializer_list<int> kAllNode = {101, 102, 103, 104, 105, 106, 111, 113};
// Lacks 113 against kAllNode. A where code outside a function's set is refused by frame with
// QVRERR_BAD_ARGUMENT, so widening a set also means checking that the records the function reads
// are there in that callback.
constexpr std::initializer_list<int> kAllButNoSoln = {101, 102, 103, 104, 105, 106, 111};
// Lacks 105 and 113. The functions that read the node LP's solution (its values, its objective,
// the integrality of its columns) take this set, and they still ask has_solution before reading.
constexpr std::initializer_list<int> kWithSolution = {101, 102, 103, 104, 106, 111};
// Lacks 101; used for the lookups by node index and by sequence number.
constexpr std::initializer_list<int> kNodeInfo = {102, 103, 104, 105, 106, 111, 113};
constexpr std::initializer_list<int> kNodeLp = {101, 102, 104, 105, 106, 111, 113};

// The common checks: the callback information and what it must hold (Err::NotMip), the where
// code (QVRERR_BAD_ARGUMENT).
int frame(void *cbdata, int where, std::initializer_list<int> allowed, unsigned needs,
          CallbackInfo **out) {
    auto *info = static_cast<CallbackInfo *>(cbdata);
    *out = info;
    // The record is tested before the where code, so a call with both a missing record and a wrong
    // where code gets Err::NotMip. Callers test their own output pointers after this, which fixes
    // the order in which errors are seen.
    if (!info) return Err::NotMip;
    // A bit is tested only when the caller asked for it. A function that reads a field without
    // naming its bit has to handle NULL itself, as viewed_problem does for the presolved problem.
    if ((needs & NEED_NODE) && !info->node) return Err::NotMip;
    if ((needs & NEED_CONTEXT) && !info->context) return Err::NotMip;
    if ((needs & NEED_THREAD) && (!info->mip || !info->mip->thread)) return Err::NotMip;
    if ((needs & NEED_PRESOLVED) && !info->presolved) return Err::NotMip;
    if ((needs & NEED_ENV) && !info->env) return Err::NotMip;
    if ((needs & NEED_CTYPE) && !info->ctype) return Err::NotMip;
    if (std::find(allowed.begin(), allowed.end(), where) == allowed.end())
        return QVRERR_BAD_ARGUMENT;
    return 0;
}

// The problem the callback sees: the user's in the original view, else the presolved one.
int viewed_problem(Environment *env, const CallbackInfo *info, Problem **lp, Problem **user) {
    int status = mcb_user_problem(env, info, user);
    if (status) return status;
    *lp = *user ? *user : info->presolved;
    // Without a user problem or a presolved one the node LP stands in, so the column range of the
    // caller is then checked against the node LP's columns.
    if (!*lp) *lp = info->node;
    return *lp ? 0 : Err::NotMip;
}

// The range begin..end over the viewed problem's columns: QVRERR_INDEX_RANGE after the range
// check has printed the bad bound.
int check_range(Environment *env, const char *function, int begin, int end, const Problem *lp) {
    // An empty range is accepted before the bounds are looked at, so begin and end may then lie
    // outside the columns. Callers must not index or copy by them without keeping that case in
    // mind.
    if (end < begin) return 0;
    if (!err_check_begin_end(env, function, begin, end, 0, lp->data->cols))
        return QVRERR_INDEX_RANGE;
    return 0;
}

MipThread *thread_of(const CallbackInfo *info) { return info->mip ? info->mip->thread : nullptr; }

bool has_solution(Environment *env, Problem *node) {
    int method = 0, solntype = 0, pfeas = 0, dfeas = 0;
    // Needs both a successful query and a nonzero solution type; a failed query counts as no
    // solution, and callers answer QVRERR_NO_SOLN.
    return lp_soln_info(env, node, &method, &solntype, &pfeas, &dfeas) == 0 && solntype != 0;
}

// Factor between the objective values kept in the tree and those shown to the callback. With
// objsen -1, a node stored with objective -12 is reported as 12; any other objsen, or no problem
// at all, leaves the value as it is.
int sense_of(const CallbackInfo *info) {
    const Problem *lp = info->presolved ? info->presolved : info->node;
    return lp && lp->data->objsen == -1 ? -1 : 1;
}

// The node LP's primal values over the presolved columns into a new array (*x).
int node_solution(Environment *env, const CallbackInfo *info, double **x) {
    const int cols = info->presolved ? info->presolved->data->cols : info->node->data->cols;
    *x = alloc_zeroed<double>(static_cast<size_t>(std::max(cols, 1)));
    if (!*x) return QVRERR_NO_MEMORY;
    // Only the leading columns are read, as many as the presolved problem has. A problem without
    // columns skips the call, since its last index would be -1, and leaves the one-element array
    // of zeros.
    const int status = cols > 0 ? lp_get_x(env, info->node, *x, 0, cols - 1) : 0;
    // On failure the array is released here, so the caller owns *x only when 0 is returned. The
    // status is made negative whichever sign the LP routine gave it.
    if (status) mem_free(x);
    return status ? -std::abs(status) : 0;
}

// Original column j's presolved index (-1 when presolve removed it); red_to_orig may be NULL.
int presolved_column(int j, const int *orig_to_red) { return orig_to_red ? orig_to_red[j] : j; }

// A removed original column's value for its bounds: the value presolve fixed it at, or the
// original bound (upper selects which) when it was removed without one.
int removed_bound(Environment *env, Problem *user, int j, int upper, double *value) {
    // Has to come before bound_values is read below, because this is the call that prepares the
    // fixed values of the removed columns.
    int status = crush_fixed_values(user);
    if (status) return status;
    const double fixed = user->presolve->bound_values ? user->presolve->bound_values[j] : 1e75;
    if (fixed < kNoFixedValue) {
        *value = fixed;
        return 0;
    }
    status = upper ? lp_get_ub(env, user, value, j, j) : lp_get_lb(env, user, value, j, j);
    return status ? -std::abs(status) : 0;
}

bool integral(double v, double e) { return v - std::floor(v + e) <= e; }

// Original column j's bound (upper selects which) tightened by a node's original-column
// changes: raised to the largest 'L' change, lowered to the smallest 'U' change.
double tightened_by_changes(const BoundChangeList *changes, int j, int upper, double v) {
    // The list may hold several changes of one column and the tightest wins, whatever their order.
    // For an upper bound of 10 with 'U' changes 8 and 7 on column j the result is 7; 'L' changes
    // are passed over.
    for (int i = 0; i < node_bcl_length(changes); ++i) {
        if (changes->columns[i] != j) continue;
        if (upper && changes->kinds[i] == 'U') v = std::min(v, changes->values[i]);
        else if (!upper && changes->kinds[i] == 'L') v = std::max(v, changes->values[i]);
    }
    return v;
}

}  // namespace

// ---- Node LP and node data ---------------------------------------------------------------

int mcb_get_node_lp(Environment *, void *cbdata, int where, Problem **out) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kNodeLp, NEED_NODE, &info);
    if (status) return status;
    if (!out) return QVRERR_NULL_POINTER;
    *out = info->node;
    return 0;
}

namespace {

// Reads one item of a node into result, whose real type depends on the item: double for the
// infeasibility sum, estimate and objective, char for the branch type, void * for the user handle,
// int for the others. The caller must pass storage of that type, and must hold the tree lock while
// node is in use.
int node_item(Environment *env, const CallbackInfo *info, const BbNode *node, int item,
              void *result) {
    Problem *user = nullptr;
    int status = mcb_user_problem(env, info, &user);
    if (status) return status;
    const char type = node->branch_type;
    // The branch letters fall into two groups, variable branches and set branches. The type,
    // variable and set items below rest on this split: a variable node has no set index to report
    // and a set node no column, and -1 is given instead.
    const bool variable = type == 'U' || type == 'D' || type == 'u' || type == 'd';
    const bool set = type == 'L' || type == 'R';
    switch (item) {
    case QVR_CALLBACK_INFO_NODE_SIINF: *static_cast<double *>(result) = node->infeas_sum; break;
    case QVR_CALLBACK_INFO_NODE_NIINF: *static_cast<int *>(result) = node->infeas_count; break;
    case QVR_CALLBACK_INFO_NODE_ESTIMATE:
        *static_cast<double *>(result) =
            sense_of(info) * (node->objective + node->estimate_increment);
        break;
    case QVR_CALLBACK_INFO_NODE_DEPTH: *static_cast<int *>(result) = node->depth; break;
    case QVR_CALLBACK_INFO_NODE_OBJVAL:
        *static_cast<double *>(result) = sense_of(info) * node->objective;
        break;
    case QVR_CALLBACK_INFO_NODE_TYPE:
        if (variable) {
            *static_cast<char *>(result) = '0';
        } else if (set) {
            if (node->sos_index >= 0 && info->sos)
                *static_cast<char *>(result) = info->sos->type[node->sos_index];
        } else {
            *static_cast<char *>(result) = type == 'A' ? 'A' : 'X';
        }
        break;
    case QVR_CALLBACK_INFO_NODE_VAR: {
        int j = variable ? node->branch_column : -1;
        if (j >= 0 && user) {
            int *red_to_orig = nullptr;
            // The node stores a presolved column index. In the original view it is translated, so
            // with red_to_orig = {0, 2, 5} a branch on column 1 is reported as column 2.
            status = crush_column_maps(user, nullptr, &red_to_orig);
            if (status) return status;
            j = red_to_orig[j];
        }
        *static_cast<int *>(result) = j;
        break;
    }
    case QVR_CALLBACK_INFO_NODE_SOS: {
        int s = set ? node->sos_index : -1;
        if (s >= 0 && user) {
            // Starts at -1 so that a set for which the mapping stores nothing is reported as no
            // set rather than under its presolved index.
            int original = -1;
            crush_sos_to_original(user, &original, s);
            s = original;
        }
        *static_cast<int *>(result) = s;
        break;
    }
    case QVR_CALLBACK_INFO_NODE_SEQNUM: *static_cast<int *>(result) = node->seqnum; break;
    case QVR_CALLBACK_INFO_NODE_USERHANDLE:
        *static_cast<void **>(result) = node->attachment ? node->attachment->user_handle : nullptr;
        break;
    default: return QVRERR_BAD_ARGUMENT;
    }
    return 0;
}

// The open nodes a callback can number: local + in memory + stored.
int open_node_count(const CallbackInfo *info) {
    // Read under the tree lock, since the counts belong to records the search threads change. With
    // 1 local node, 5 in memory and 10 stored the result is 16, and the node indices run from 0 to
    // 15.
    const MipThread *t = thread_of(info);
    const BbTree *tree = info->context->tree;
    const int memory = tree && tree->set ? tree->set->primary->count : 0;
    return t->cb_local_count + memory + tree_disk_count(tree);
}

}  // namespace

// Looks a node up by its position among the open nodes and hands it to node_item. The position is
// what the caller supplies, so asking for the node number is refused here; mcb_get_seq_info is the
// function that answers it.
int mcb_get_node_info(Environment *env, void *cbdata, int where, int index, int item,
                      void *result) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kNodeInfo, NEED_CONTEXT | NEED_THREAD, &info);
    if (status) return status;
    // Outside the node callback only index 0 can be asked for. The rule also reaches
    // mcb_get_seq_info, which passes the position it found through this function.
    if (index != 0 && where != QVR_CALLBACK_MIP_NODE) return QVRERR_BAD_ARGUMENT;
    if (!result) return QVRERR_NULL_POINTER;
    if (item == QVR_CALLBACK_INFO_NODE_NODENUM) return QVRERR_BAD_ARGUMENT;
    // Held from the lookup until node_item has read the fields, because node points into records
    // shared with the other search threads. Releasing it in between could leave the pointer stale.
    McbTreeLock lock(env, thread_of(info)->threads);
    BbNode *node = nullptr;
    status = mcb_node_by_index(info, index, &node, nullptr);
    if (status) return status;
    if (!node) return QVRERR_INDEX_RANGE;
    return node_item(env, info, node, item, result);
}

// Finds a node by sequence number with a linear walk over the open nodes, then reads the item
// through mcb_get_node_info. The cost grows with the number of open nodes, and the sequence number
// itself is refused as an item because the caller already has it.
int mcb_get_seq_info(Environment *env, void *cbdata, int where, int seqnum, int item,
                     void *result) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kNodeInfo, NEED_CONTEXT | NEED_THREAD, &info);
    if (status) return status;
    if (!result) return QVRERR_NULL_POINTER;
    if (item == QVR_CALLBACK_INFO_NODE_SEQNUM) return QVRERR_BAD_ARGUMENT;
    // Keeps the count, the walk and the final read on one state of the tree; a position found here
    // would mean nothing if nodes moved before it was used. The call at the end takes the lock
    // again while this one is held, so this path relies on the lock nesting within one thread.
    McbTreeLock lock(env, thread_of(info)->threads);
    const int open = open_node_count(info);
    int found = -1;
    for (int i = 0; i < open && found < 0; ++i) {
        BbNode *node = nullptr;
        status = mcb_node_by_index(info, i, &node, nullptr);
        if (status) return status;
        if (node && node->seqnum == seqnum) found = i;
    }
    if (found < 0) return QVRERR_INDEX_RANGE;
    // The position found is itself the node number: a match on the third open node gives 2. This
    // is answered directly, as mcb_get_node_info refuses the item.
    if (item == QVR_CALLBACK_INFO_NODE_NODENUM) {
        *static_cast<int *>(result) = found;
        return 0;
    }
    return mcb_get_node_info(env, cbdata, where, found, item, result);
}

// Answers questions on the sets of the viewed problem: the user's sets in the original view, the
// run's own otherwise. Size, type, priority and members come straight from those arrays, while
// feasibility is judged on the presolved set at the node solution.
int mcb_get_sos_info(Environment *env, void *cbdata, int where, int set, int member, int item,
                     void *result) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, {102, 104, 106, 111, 113}, NEED_THREAD, &info);
    if (status) return status;
    if (!result) return QVRERR_NULL_POINTER;
    Problem *lp = nullptr, *user = nullptr;
    status = viewed_problem(env, info, &lp, &user);
    if (status) return status;
    const SosData *sos = user ? user->data->sos : info->sos;
    const int count = sos ? sos->count : 0;
    // The count comes first because it needs no set index and must also work when there are no
    // sets, where it is 0.
    if (item == QVR_CALLBACK_INFO_SOS_NUM) {
        *static_cast<int *>(result) = count;
        return 0;
    }
    // Unknown items are refused before the set index is tested, so they give QVRERR_BAD_ARGUMENT
    // even when the index is bad too. A new item has to be listed here as well as in the switch
    // further down.
    switch (item) {
    case QVR_CALLBACK_INFO_SOS_TYPE:
    case QVR_CALLBACK_INFO_SOS_SIZE:
    case QVR_CALLBACK_INFO_SOS_IS_FEASIBLE:
    case QVR_CALLBACK_INFO_SOS_PRIORITY:
    case QVR_CALLBACK_INFO_SOS_MEMBER_INDEX:
    case QVR_CALLBACK_INFO_SOS_MEMBER_REFVAL: break;
    default: return QVRERR_BAD_ARGUMENT;
    }
    if (set < 0 || set >= count) return QVRERR_INDEX_RANGE;
    // beg holds one more entry than there are sets. With beg = {0, 3, 7}, set 1 has 4 members, and
    // its member 2 is entry 5 of ind and wt.
    const int size = sos->beg[set + 1] - sos->beg[set];
    switch (item) {
    case QVR_CALLBACK_INFO_SOS_TYPE: *static_cast<char *>(result) = sos->type[set]; return 0;
    case QVR_CALLBACK_INFO_SOS_SIZE: *static_cast<int *>(result) = size; return 0;
    case QVR_CALLBACK_INFO_SOS_PRIORITY:
        *static_cast<int *>(result) = sos->priority ? sos->priority[set] : 0;
        return 0;
    case QVR_CALLBACK_INFO_SOS_MEMBER_INDEX:
    case QVR_CALLBACK_INFO_SOS_MEMBER_REFVAL:
        if (member < 0 || member >= size) return QVRERR_INDEX_RANGE;
        if (item == QVR_CALLBACK_INFO_SOS_MEMBER_INDEX)
            *static_cast<int *>(result) = sos->ind[sos->beg[set] + member];
        else
            *static_cast<double *>(result) = sos->wt[sos->beg[set] + member];
        return 0;
    // Only the feasibility item comes through here; the other known items have returned above and
    // unknown ones were refused earlier.
    default: break;
    }
    // Feasibility at the node solution, tested on the set of the presolved problem.
    int reduced = set;
    if (user) crush_sos_to_reduced(user, set, &reduced);
    // A set that has no counterpart in the presolved problem cannot be violated there, so it
    // counts as feasible without a look at the node solution. The same answer is given when the
    // run has no sets or no node LP.
    if (reduced < 0 || !info->sos || !info->node) {
        *static_cast<int *>(result) = 1;
        return 0;
    }
    double *x = nullptr;
    status = node_solution(env, info, &x);
    if (status) return status;
    double infeasibility = 0.0;
    const Problem *search = info->presolved ? info->presolved : info->node;
    const int violated = mip_sos_infeasibility(search, info->sos, reduced, x,
                                               thread_of(info)->epint, 1, &infeasibility);
    mem_free(&x);
    *static_cast<int *>(result) = violated ? 0 : 1;
    return 0;
}

// ---- Node solution --------------------------------------------------------------------------

int mcb_get_node_x(Environment *env, void *cbdata, int where, double *x, int begin, int end) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kWithSolution, NEED_ENV | NEED_NODE | NEED_THREAD, &info);
    if (status) return status;
    if (!x) return QVRERR_NULL_POINTER;
    Problem *lp = nullptr, *user = nullptr;
    status = viewed_problem(env, info, &lp, &user);
    if (!status) status = check_range(env, "QVRgetcallbacknodex", begin, end, lp);
    if (status) return status;
    Problem *node = info->node;
    if (!has_solution(env, node)) return QVRERR_NO_SOLN;
    const int cols = info->presolved ? info->presolved->data->cols : node->data->cols;
    // Sized by the node LP because the ray routine is called on that problem. The array serves
    // twice: for the ray of an unbounded node, or for the ordinary primal values when there is no
    // ray.
    double *ray = alloc_zeroed<double>(static_cast<size_t>(std::max(node->data->cols, 1)));
    if (!ray) return QVRERR_NO_MEMORY;
    bool have_ray = false;
    const NodeLpEngines *eng = info->context ? info->context->lp_engines : nullptr;
    // If the engine has no ray routine, or the routine fails, have_ray stays false and the values
    // of the node LP are returned instead of a direction; the failure itself is not reported.
    if (lp_get_stat(node) == SOLSTAT_UNBOUNDED && eng && eng->ray)
        have_ray = eng->ray(env, node, ray) == 0;
    double *full = alloc_zeroed<double>(static_cast<size_t>(std::max(lp->data->cols, 1)));
    if (!full) status = QVRERR_NO_MEMORY;
    if (!status && have_ray) {
        double largest = 0.0;
        for (int j = 0; j < cols; ++j) largest = std::max(largest, std::fabs(ray[j]));
        // Keeps the scaled entries at or below 1e20 in size. A largest entry of 4 gives g = 2.5e19
        // and a top of 1e20; a largest entry of 0.5 gives g = 1e20 and a top of 5e19, since g is
        // never raised above kRayScale. A zero ray avoids the division.
        const double g = largest > 0.0 ? std::min(kRayScale, kRayScale / largest) : kRayScale;
        if (user) {
            // A direction maps as the difference of two mapped points.
            double *twice = alloc_zeroed<double>(static_cast<size_t>(std::max(cols, 1)));
            double *far = alloc_zeroed<double>(static_cast<size_t>(std::max(lp->data->cols, 1)));
            status = twice && far ? 0 : QVRERR_NO_MEMORY;
            for (int j = 0; j < cols && !status; ++j) {
                // twice must be filled before ray is scaled in place on the next line, or the
                // factor g would enter it two times.
                twice[j] = 2.0 * g * ray[j];
                ray[j] *= g;
            }
            if (!status) status = uncrush_x(user, far, twice);
            if (!status) status = uncrush_x(user, full, ray);
            // Mapping back adds constants, such as the values of fixed columns. Taking the image
            // of g*ray from that of 2*g*ray cancels them and leaves the direction: a column with
            // constant 3 and mapped step 5 gives 13 - 8 = 5.
            for (int j = 0; j < lp->data->cols && !status; ++j) full[j] = far[j] - full[j];
            mem_free(&twice);
            mem_free(&far);
        } else {
            for (int j = 0; j < cols; ++j) full[j] = g * ray[j];
        }
    } else if (!status) {
        status = cols > 0 ? lp_get_x(env, node, ray, 0, cols - 1) : 0;
        if (status) status = -std::abs(status);
        else if (user) status = uncrush_x(user, full, ray);
        else std::copy(ray, ray + cols, full);
    }
    // The whole vector is mapped first because uncrush_x works on complete columns, and the wanted
    // part is copied afterwards. The test on end keeps an empty range from becoming a reversed
    // copy. x is left untouched on failure.
    if (!status && end >= begin) std::copy(full + begin, full + end + 1, x);
    mem_free(&ray);
    mem_free(&full);
    return status;
}

// The value goes out as the LP routine gives it, without the sense factor that node_item applies
// to the objectives kept in the tree.
int mcb_get_node_objval(Environment *env, void *cbdata, int where, double *objval) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kWithSolution, NEED_ENV | NEED_NODE, &info);
    if (status) return status;
    if (!objval) return QVRERR_NULL_POINTER;
    if (!has_solution(env, info->node)) return QVRERR_NO_SOLN;
    status = lp_get_obj_val(env, info->node, objval);
    return status ? -std::abs(status) : 0;
}

// Codes written to feas: 0 for a continuous column or an integral value, 1 for a fractional one, 2
// for a column presolve removed. The values and column types are those of the presolved columns,
// reached through the column map in the original view.
int mcb_get_node_intfeas(Environment *env, void *cbdata, int where, int *feas, int begin,
                         int end) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kWithSolution,
                       NEED_ENV | NEED_NODE | NEED_THREAD | NEED_CTYPE, &info);
    if (status) return status;
    if (!feas) return QVRERR_NULL_POINTER;
    Problem *lp = nullptr, *user = nullptr;
    status = viewed_problem(env, info, &lp, &user);
    if (!status) status = check_range(env, "QVRgetcallbacknodeintfeas", begin, end, lp);
    if (status) return status;
    if (!has_solution(env, info->node)) return QVRERR_NO_SOLN;
    int *orig_to_red = nullptr;
    if (user && (status = crush_column_maps(user, &orig_to_red, nullptr)) != 0) return status;
    double *x = nullptr;
    status = node_solution(env, info, &x);
    if (status) return status;
    const double e = thread_of(info)->epint;
    const LpData *d = info->presolved ? info->presolved->data : info->node->data;
    // The second look at fixed columns is taken in the original view, or when the problem carries
    // both column and row scales; otherwise the solution value alone decides.
    const bool check_fixed = user || (d->col_scale && d->row_scale);
    for (int j = begin; j <= end && !status; ++j) {
        const int r = presolved_column(j, orig_to_red);
        if (r < 0) {
            feas[j - begin] = 2;
            continue;
        }
        const double v = x[r];
        if (info->ctype[r] == 'C' || integral(v, e)) {
            feas[j - begin] = 0;
            continue;
        }
        feas[j - begin] = 1;
        if (check_fixed) {
            double lb = 0.0, ub = 0.0;
            status = lp_get_lb(env, info->node, &lb, r, r);
            if (!status) status = lp_get_ub(env, info->node, &ub, r, r);
            // For a fixed column the bound decides instead of the computed value. With e = 1e-5, a
            // column fixed at 3 whose value came out as 2.99 is reported as 0, while one fixed at
            // 2.5 stays 1.
            if (!status && ub - lb < kFixedTol)
                feas[j - begin] = lb - std::floor(lb + e) >= e ? 1 : 0;
            if (status) status = -std::abs(status);
        }
    }
    mem_free(&x);
    return status;
}

// Gives 2 only when the node LP was solved by primal or dual simplex and ended unbounded, and 1 in
// the other cases, so 1 does not by itself mean an optimal node. Only where code 106 is accepted.
int mcb_get_node_stat(Environment *env, void *cbdata, int where, int *nodestat) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, {106}, NEED_ENV | NEED_NODE, &info);
    if (status) return status;
    if (!nodestat) return QVRERR_NULL_POINTER;
    int method = 0;
    lp_get_method(info->node, &method);
    const bool simplex = method == LPMETHOD_PRIMAL || method == LPMETHOD_DUAL;
    *nodestat = simplex && lp_get_stat(info->node) == SOLSTAT_UNBOUNDED ? 2 : 1;
    (void)env;
    return 0;
}

// ---- Problem data ---------------------------------------------------------------------------

int mcb_get_ctype(Environment *env, void *cbdata, int where, char *ctype, int begin, int end) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kAllNode, NEED_PRESOLVED | NEED_ENV, &info);
    if (status) return status;
    if (!ctype) return QVRERR_NULL_POINTER;
    Problem *lp = nullptr, *user = nullptr;
    status = viewed_problem(env, info, &lp, &user);
    if (!status) status = check_range(env, "QVRgetcallbackctype", begin, end, lp);
    if (status) return status;
    if (!lp->data->ctype) return Err::NotMip;
    // No column map is needed: the types come from the viewed problem itself, so a column presolve
    // removed still shows its original type.
    for (int j = begin; j <= end; ++j) ctype[j - begin] = lp->data->ctype[j];
    return 0;
}

namespace {

// Two per-column values of the run (presolved columns, read by read_a(r) and read_b(r)) onto
// the viewed range; a column presolve removed gives 0.
template <class T, class ReadA, class ReadB>
int copy_run_values(Environment *env, const CallbackInfo *info, const char *function,
                    ReadA read_a, T *a, ReadB read_b, T *b, int begin, int end) {
    // Either output may be left out, but not both; the loop below fills whichever is given.
    if (!a && !b) return QVRERR_NULL_POINTER;
    Problem *lp = nullptr, *user = nullptr;
    int status = viewed_problem(env, info, &lp, &user);
    if (!status) status = check_range(env, function, begin, end, lp);
    int *orig_to_red = nullptr;
    if (!status && user) status = crush_column_maps(user, &orig_to_red, nullptr);
    if (status) return status;
    for (int j = begin; j <= end; ++j) {
        // With orig_to_red = {0, -1, 1}, original column 2 reads run entry 1 and original column 1
        // gets 0. The outputs are indexed from begin, so they need room for end - begin + 1
        // entries.
        const int r = presolved_column(j, orig_to_red);
        if (a) a[j - begin] = r >= 0 ? read_a(r) : T(0);
        if (b) b[j - begin] = r >= 0 ? read_b(r) : T(0);
    }
    return 0;
}

// Per-column arrays of the run onto the viewed range; a missing run array gives 0.
template <class T>
int copy_run_array(Environment *env, const CallbackInfo *info, const char *function,
                   const T *run_a, T *a, const T *run_b, T *b, int begin, int end) {
    return copy_run_values<T>(
        env, info, function, [run_a](int r) { return run_a ? run_a[r] : T(0); }, a,
        [run_b](int r) { return run_b ? run_b[r] : T(0); }, b, begin, end);
}

}  // namespace

int mcb_get_order(Environment *env, void *cbdata, int where, int *priority, int *direction,
                  int begin, int end) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kAllNode, NEED_ENV | NEED_PRESOLVED | NEED_THREAD, &info);
    if (status) return status;
    const MipThread *t = thread_of(info);
    return copy_run_array<int>(env, info, "QVRgetcallbackorder", t->col_priority, priority,
                               t->col_direction, direction, begin, end);
}

// Costs the run has not allocated read as 0, as do columns presolve removed, so a 0 does not tell
// which of the cases holds.
int mcb_get_pseudocosts(Environment *env, void *cbdata, int where, double *up, double *down,
                        int begin, int end) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kAllNode, NEED_CONTEXT | NEED_PRESOLVED | NEED_ENV, &info);
    if (status) return status;
    // The search threads raise the costs while this reads them: through the same atomic
    // accessors they write by.
    const MipContext *ctx = info->context;
    return copy_run_values<double>(
        env, info, "QVRgetcallbackpseudocosts",
        [ctx](int r) { return ctx->up_pseudo ? br_pseudo_up(ctx, r) : 0.0; }, up,
        [ctx](int r) { return ctx->down_pseudo ? br_pseudo_down(ctx, r) : 0.0; }, down, begin,
        end);
}

// Copies the incumbent of the run in the presolved view, or maps it back in the original one.
// Err::NoIntSoln means no incumbent exists; Err::IntSolnUnavailable means one exists but its
// values cannot be reached from here.
int mcb_get_incumbent(Environment *env, void *cbdata, int where, double *x, int begin, int end) {
    CallbackInfo *info = nullptr;
    int status =
        frame(cbdata, where, kAllNode, NEED_ENV | NEED_THREAD | NEED_PRESOLVED | NEED_CONTEXT,
              &info);
    if (status) return status;
    if (!x) return QVRERR_NULL_POINTER;
    Problem *lp = nullptr, *user = nullptr;
    status = viewed_problem(env, info, &lp, &user);
    if (!status) status = check_range(env, "QVRgetcallbackincumbent", begin, end, lp);
    if (status) return status;
    const IncumbentRecord *inc = info->context->incumbent;
    if (!inc_exists(inc)) return Err::NoIntSoln;
    // Another search thread may replace the incumbent while it is read.
    McbTreeLock hold(env, thread_of(info) ? thread_of(info)->threads : 1);
    const double *run_x = inc_x(inc);
    if (!user) {
        if (!run_x) return Err::IntSolnUnavailable;
        std::copy(run_x + begin, run_x + end + 1, x);
        return 0;
    }
    double *full = alloc_zeroed<double>(static_cast<size_t>(std::max(user->data->cols, 1)));
    if (!full) return QVRERR_NO_MEMORY;
    if (run_x) {
        status = uncrush_x(user, full, run_x);
    } else {
        // Fallback when the run's incumbent has no vector: the one held by the user's own problem.
        // It is already in original columns, so it is copied as it is and must not go through
        // uncrush_x.
        const IncumbentRecord *own =
            user->mip && user->mip->context ? user->mip->context->incumbent : nullptr;
        const double *own_x = own ? inc_x(own) : nullptr;
        if (own_x) std::copy(own_x, own_x + user->data->cols, full);
        else status = Err::IntSolnUnavailable;
    }
    if (!status && end >= begin) std::copy(full + begin, full + end + 1, x);
    mem_free(&full);
    return status;
}

// Reads the context's global bounds through the column map. One function serves both sides: upper
// selects the array, the name used in range messages and the bound taken for removed columns.
int mcb_get_global_bounds(Environment *env, void *cbdata, int where, int upper, double *out,
                          int begin, int end) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kAllButNoSoln, NEED_ENV | NEED_NODE | NEED_CONTEXT, &info);
    if (status) return status;
    if (!out) return QVRERR_NULL_POINTER;
    Problem *lp = nullptr, *user = nullptr;
    status = viewed_problem(env, info, &lp, &user);
    if (!status)
        status = check_range(env, upper ? "QVRgetcallbackglobalub" : "QVRgetcallbackgloballb",
                             begin, end, lp);
    int *orig_to_red = nullptr;
    if (!status && user) status = crush_column_maps(user, &orig_to_red, nullptr);
    if (status) return status;
    const double *global = upper ? info->context->global_ub : info->context->global_lb;
    if (!global) return Err::NotMip;
    for (int j = begin; j <= end && !status; ++j) {
        const int r = presolved_column(j, orig_to_red);
        // A negative index arises only with a column map, which is fetched only in the original
        // view, so user is set whenever removed_bound is called.
        if (r >= 0) out[j - begin] = global[r];
        else status = removed_bound(env, user, j, upper, &out[j - begin]);
    }
    return status;
}

// Fills bounds for the presolved columns first, then writes the viewed range from it. Columns
// presolve removed have no entry there; theirs are built from the fixed value or original bound,
// tightened by the changes recorded with the current node.
int mcb_get_node_bounds(Environment *env, void *cbdata, int where, int upper, double *out,
                        int begin, int end) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kAllNode, NEED_ENV | NEED_NODE | NEED_THREAD, &info);
    if (status) return status;
    if (!out) return QVRERR_NULL_POINTER;
    Problem *lp = nullptr, *user = nullptr;
    status = viewed_problem(env, info, &lp, &user);
    if (!status)
        status = check_range(env, upper ? "QVRgetcallbacknodeub" : "QVRgetcallbacknodelb", begin,
                             end, lp);
    int *orig_to_red = nullptr;
    if (!status && user) status = crush_column_maps(user, &orig_to_red, nullptr);
    // An empty range ends here, before the work of collecting the bounds over the node LP's
    // columns.
    if (status || end < begin) return status;
    MipThread *t = thread_of(info);
    const int cols = info->node->data->cols;
    double *bounds = alloc_zeroed<double>(static_cast<size_t>(std::max(cols, 1)));
    if (!bounds) return QVRERR_NO_MEMORY;
    // The propagation saved for the current node tightens its bounds when the thread holds
    // just that node (outside the node callback, which looks at another one).
    const int tag = t->cb_local_count == 1 && where != QVR_CALLBACK_MIP_NODE && t->current
                        ? t->current->parent_number
                        : -1;
    // Bounds that user children put on removed columns live with the node under way; the node
    // callback runs between nodes and sees none.
    const BbNode *at = where != QVR_CALLBACK_MIP_NODE ? t->current : nullptr;
    const BoundChangeList *orig_changes =
        at && at->attachment ? at->attachment->orig_bounds : nullptr;
    int saved = 0;
    // With global bounds in the context the propagation code supplies the node's bounds, with tag
    // telling it whose saved tightenings may be used. Without them the bounds standing in the node
    // LP are read. Only the requested side is asked for; the other pointer is NULL.
    if (info->context && info->context->global_lb && cols > 0)
        status = prop_get_node_bounds(env, info->context, info->node, t, info->ctype, tag,
                                      upper ? nullptr : bounds, upper ? bounds : nullptr, 0,
                                      cols - 1, &saved);
    else if (cols > 0)
        status = upper ? lp_get_ub(env, info->node, bounds, 0, cols - 1)
                       : lp_get_lb(env, info->node, bounds, 0, cols - 1);
    if (status) status = -std::abs(status);
    for (int j = begin; j <= end && !status; ++j) {
        const int r = presolved_column(j, orig_to_red);
        if (r >= 0) {
            out[j - begin] = bounds[r];
            continue;
        }
        // Starts from the value for the whole search and then narrows it to the node. With an
        // original upper bound of 10 and a 'U' change to 7 on column j, the callback sees 7.
        status = removed_bound(env, user, j, upper, &out[j - begin]);
        out[j - begin] = tightened_by_changes(orig_changes, j, upper, out[j - begin]);
    }
    mem_free(&bounds);
    return status;
}

// Hands out the problem as const and without a copy, so it stays owned by the run or the user.
int mcb_get_lp(Environment *env, void *cbdata, int where, const Problem **out) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, kAllNode, NEED_ENV, &info);
    if (status) return status;
    if (!out) return QVRERR_NULL_POINTER;
    Problem *lp = nullptr, *user = nullptr;
    status = viewed_problem(env, info, &lp, &user);
    if (status) return status;
    *out = user ? user : info->presolved;
    // viewed_problem may settle for the node LP; this function does not pass that on and answers
    // Err::NotMip when neither a user problem nor a presolved one is there.
    return *out ? 0 : Err::NotMip;
}

// ---- Rows the library attached to its children -----------------------------------------

int mcb_get_branch_rows(Environment *env, void *cbdata, int where, int which, int *rows,
                        int *nonzeros, double *rhs, char *sense, int *begins, int *indices,
                        double *values, int space, int *surplus) {
    CallbackInfo *info = nullptr;
    int status = frame(cbdata, where, {102, 113}, NEED_ENV | NEED_NODE | NEED_CONTEXT, &info);
    if (status) return status;
    const MipThread *t = thread_of(info);
    // The thread is not among the needs given to frame, so its absence is caught here and gives
    // the same status as a which outside the proposals of the running callback.
    if (!t || !t->cb_proposals || which < 0 || which >= t->cb_proposal_count)
        return QVRERR_BAD_ARGUMENT;
    // A call with no space may leave the three arrays NULL; it serves to ask for the sizes. rhs
    // and sense are not covered by space: when given, they are filled for each row, so they need
    // room for all of them.
    if (space > 0 && (!begins || !indices || !values)) return QVRERR_NULL_POINTER;
    Problem *user = nullptr;
    status = mcb_user_problem(env, info, &user);
    if (status) return status;
    const CutStore *store = t->cb_proposals[which].local_rows;
    const int n = store ? store->count : 0;
    // In the original view each row is first mapped back; its length may change.
    int total = 0, written = 0;
    int *row_ind = nullptr;
    double *row_val = nullptr;
    if (user) {
        // Room for a mapped row, which may be longer than the presolved one: the original columns
        // plus the node LP's, with each part at least 1. The two buffers are reused from row to
        // row.
        const int len = std::max(user->data->cols, 1) + std::max(info->node->data->cols, 1);
        row_ind = alloc_array<int>(static_cast<size_t>(len));
        row_val = alloc_array<double>(static_cast<size_t>(len));
        if (!row_ind || !row_val) status = QVRERR_NO_MEMORY;
    }
    for (int i = 0; i < n && !status; ++i) {
        const CutEntry &e = store->entries[i];
        int len = e.nnz;
        const int *ind = e.ind;
        const double *val = e.val;
        double offset = 0.0;
        if (user) {
            status = uncrush_form(env, user, e.nnz, e.ind, e.val, &len, &offset, row_ind,
                                  row_val);
            // Leaves the loop rather than the function, so that the row buffers are still freed
            // below.
            if (status) break;
            ind = row_ind;
            val = row_val;
        }
        // The constant that mapping back produces moves to the right-hand side: a row with rhs 10
        // and offset 4 becomes one with rhs 6 over the original columns. In the presolved view
        // offset is 0.
        if (rhs) rhs[i] = e.rhs - offset;
        if (sense) sense[i] = e.sense;
        if (begins && space > 0) begins[i] = written;
        for (int k = 0; k < len; ++k) {
            // Once the space is full the entries are dropped but total goes on counting. Rows of 3
            // and 4 nonzeros with space 5 store 5 entries and begins 0 and 3; the second row is
            // cut short.
            if (written < space) {
                indices[written] = ind[k];
                values[written] = val[k];
                ++written;
            }
        }
        total += len;
    }
    mem_free(&row_ind);
    mem_free(&row_val);
    if (status) return status;
    // The sizes are set even when the space was too small, so the caller can allocate and call
    // again. For 7 nonzeros in a space of 5, nonzeros is 5, surplus is -2 and the status
    // QVRERR_NEGATIVE_SURPLUS. After an earlier error these outputs keep their old values.
    if (rows) *rows = n;
    if (nonzeros) *nonzeros = std::min(total, std::max(space, 0));
    if (surplus) *surplus = space - total;
    return space - total < 0 ? QVRERR_NEGATIVE_SURPLUS : 0;
}
