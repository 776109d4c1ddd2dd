// The node-time MIP callbacks: the calls the search makes into them with the checks of their
// answers, and the workers behind the functions a callback uses to add cuts and children. Their
// registration is in env/callbacks.h; the context functions a callback reads the search with
// are in mcb_context.h.
#pragma once
#include "env/callback_info.h"
#include "env/callbacks.h"
#include "env/settings.h"
#include "env/threads.h"

struct Environment;
struct Problem;
struct BbNode;
struct BranchRecord;
struct BoundChangeList;
struct CutPool;
struct CutStore;
struct MipThread;

constexpr int kThreadLocalSlots = 6;   // local node slots of a search thread

// User actions a callback stores through its action argument.
constexpr int kUserProceed = 0;
constexpr int kUserAbort = 1;
constexpr int kUserResult = 2;

// Holds the environment lock (recursive) for its lifetime when several threads search, so that
// what walks the shared tree for a callback sees it whole.
struct McbTreeLock {
    Environment *env;
    bool held;
    McbTreeLock(Environment *e, int threads) : env(e), held(threads > 1) {
        if (held) thr_lock_enter(env);
    }
    ~McbTreeLock() {
        if (held) thr_lock_leave(env);
    }
    McbTreeLock(const McbTreeLock &) = delete;
    McbTreeLock &operator=(const McbTreeLock &) = delete;
};

// Whether the callbacks see the user's original problem (MIPCBREDLP 0 and a presolved search).
bool mcb_original_view(const Environment *env, const CallbackInfo *info);
// The user problem in the original view (NULL in the presolved view); QVRERR_CALLBACK when
// the original view is asked for and the user problem or its presolve record is missing.
int mcb_user_problem(const Environment *env, const CallbackInfo *info, Problem **user);
// Rebuilds the thread's numbering of its local nodes: slot first (when not -1 and held)
// first, then the other held slots in slot order.
void mcb_set_local_nodes(MipThread *t, BbNode *const *slots, int first);
// The node of a callback node index: the thread's local nodes, then the tree's nodes in
// memory in heap order (*tree_slot their slot, may be NULL), then the stored ones.
// QVRERR_INDEX_RANGE outside them, Err::NoCallbackInfoNode for a stored node.
int mcb_node_by_index(const CallbackInfo *info, int index, BbNode **node, int *tree_slot);

// ---- Invocations ---------------------------------------------------------------------------
// Each returns 0 or the status that ends the search: the callback's own error code, 1006 for
// any other nonzero return or a misuse, 113/114 for an abort, library errors negated.

// Reports a numbered node (seqnum not -1) that leaves the search for good to the delete-node
// callback, with the user handle it carries (NULL when none). Nothing without a registered
// callback; the callback's return value is ignored. Called wherever a node, or a child record
// that was numbered but never became a node, is dropped: pruned, processed, freed at the end,
// or dropped from a node file.
void mcb_call_delete_node(Environment *env, int seqnum, void *user_handle);

// The solve callback before a node LP solve: *solved 1 when the user answered 2 (solved the
// node LP itself); iterations (may be NULL) then grows by the node LP's iteration counts.
int mcb_call_solve(Environment *env, CallbackInfo *info, double *iterations, int *solved);

// The node callback once the loop has chosen the next node. slots are the thread's six local
// slots, *choice the slot of the library's choice (-1 when none) and *local_count the number
// held; on a user's choice of another node the taken node is in slot *choice, every other
// local node is back in the tree, *local_count is 1 and *changed 1. skip_encode: the library's
// choice needs no packing before it goes back to the tree.
int mcb_call_node(Environment *env, CallbackInfo *info, BbNode **slots, int *choice,
                  int *local_count, int skip_encode, int *changed);

// The cut callback: *global receives the cuts it added to the thread's slot of the main pool,
// *local those in the thread's local store.
int mcb_call_cut(Environment *env, CallbackInfo *info, int *global, int *local);

// Adds the cut callback's cuts to the node LP: its global cuts (in the thread's slot of the
// main pool) merged into the pool, and, when it made local ones (local > 0), those of the
// thread's store, which is emptied.
int mcb_apply_cuts(Environment *env, MipThread *t, Problem *node_lp, CutPool *pool,
                   int threads, int local);

// The heuristic callback at a node whose LP has a solution; an accepted better candidate
// becomes the incumbent, *found 1 and *objective its value (minimisation form). The node LP is
// restored afterwards. restore_env is the environment whose settings the restore uses.
int mcb_call_heuristic(Environment *restore_env, Environment *env, CallbackInfo *info,
                       int *found, double *objective, int thread, int install_node);

// The incumbent callback for a solution offered as incumbent: objective in minimisation form;
// x of the presolved problem, or NULL to read the node LP's solution. *accepted receives the
// callback's accept flag (untouched when the node LP has no solution to read).
int mcb_call_incumbent(Environment *env, CallbackInfo *info, double objective, const double *x,
                       int *accepted);

// The branch callback once branching has proposed *count children in *proposals (room
// *capacity): the user's children, when it made its own, replace the proposals.
int mcb_call_branch(Environment *env, CallbackInfo *info, BranchRecord **proposals,
                    int *capacity, int *count);

// ---- Rows and children of callbacks -----------------------------------------------------

// Adds one row in the view of the callback: to pool (slot thread, user-cut type) when given,
// and then to store (local-row type) when given; orig_changes (may be NULL) receives the bound
// changes a single-column row makes on an original column that presolve removed.
int mcb_cut_add(Environment *env, CallbackInfo *info, int count, double rhs, int sense,
                const int *indices, const double *values, CutPool *pool, int thread,
                CutStore **store, BoundChangeList **orig_changes);

// The bound changes of a user child: kept ones into *changes, changes on continuous columns (or
// removed ones) as one-column rows into *rows, changes on removed columns into *orig_changes.
int mcb_branch_bounds(Environment *env, CallbackInfo *info, int count, const int *indices,
                      const char *kinds, const int *values, BoundChangeList **changes,
                      CutStore **rows, BoundChangeList **orig_changes);
