// Bound propagation in the branch-and-cut search: the row ranges prepared at the root, the
// per-thread state, the bounds known for a node (the node LP's, rounded, and those its parent
// propagated), node propagation before the node LP is solved, and the root's strengthening of
// the global bounds. The row-level work is the propagation of mipcuts/propagate.h.
#pragma once
#include "mipcuts/propagate.h"

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct BbNode;

// Computes row_range, obj_range and rows_all_unit of the context from its row-wise copy and
// global bounds (any former ranges freed). 0 or QVRERR_NO_MEMORY.
int prop_row_ranges(Environment *env, Problem *lp, MipContext *ctx);
void prop_row_ranges_free(Environment *env, Problem *lp, MipContext *ctx);
// Empties both saved-bounds slots and restarts the call counters of the thread.
void prop_thread_reset(Environment *env, Problem *lp, MipContext *ctx, MipThread *t);
// Prepares propagation for a search continued from a stored tree on lp, the problem the
// search runs on for user: the implied-integer columns when lp is user's presolved copy, the
// row ranges and the thread's reset (none for a NULL thread: a tree read before any run).
// 0, QVRERR_NO_MEMORY or the row-wise copy's status.
int prop_setup_tree(Environment *env, Problem *user, Problem *lp, MipContext *ctx,
                    MipThread *t);
// A PropData over lp's rows and the context's row-wise copy, ranges and cutoff, propagating
// the bound arrays lb and ub.
void prop_fill_data(const Problem *lp, const MipContext *ctx, double feastol, double *lb,
                    double *ub, PropData *pd);
// The tightest bounds known for the node, columns begin..end: the node LP's bounds (integer
// ones rounded inward) against the thread's saved slot tagged tag, or against the global
// bounds; *used_saved says which. Either output may be NULL. 0 or the bound query's status.
int prop_get_node_bounds(Environment *env, MipContext *ctx, Problem *node_lp, MipThread *t,
                         const char *ctype, int tag, double *lb, double *ub, int begin,
                         int end, int *used_saved);
// Saves the propagated bounds of the thread's current node in a slot its children will find
// (a dive child keeps its parent's slot for the sibling). Skipped without scratch buffers.
void prop_save_node_bounds(Environment *env, Problem *node_lp, MipThread *t, int parent,
                           int from_tree, const double *lb, const double *ub);
// Propagates the rows of lp from the node's branching before its LP is solved and applies
// the strengthened integer bounds to node_lp as node bound changes. *changes gets the number
// applied, *infeasible 1 when the node can be dropped. 0, QVRERR_NO_MEMORY, or the status of
// a failed bound query or bound-change record.
int prop_node(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp, BbNode *node,
              MipThread *t, int from_tree, int *changes, int *infeasible);
// The thread's bound changes move into the global bounds; every row is propagated over them
// and the node problem gets them; when anything was found the node LP is solved again.
// 0 or an error.
int mip_root_bound_strengthen(Environment *env, Problem *lp, MipContext *ctx);
