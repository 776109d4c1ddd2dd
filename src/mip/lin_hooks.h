// The say the extension constraints of a problem have in the branch-and-cut search: when a
// candidate solution is checked, when a node branches, in the cut loops, when the global
// bounds are set up and after columns were fixed at a node. Each hook walks the container's
// objects and calls the matching slot of each object's type (an empty slot is skipped), with
// the extension part of the callback information prepared for the call. The node services
// a type reaches through that record (node bounds, column types, the node LP, the thread and
// context records, the tableau, adding a cut) are the lin_ctx_* functions below.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct LinContainer;
struct LinObject;
struct CallbackInfo;
struct BranchRecord;
struct LinNodeServices;

// The search's table of node services; every callback record the search fills points to it.
const LinNodeServices *lin_node_services();

// Clears the extension part of info and, for context kind 1 or 3, makes its bound-change
// list; 0, or QVRERR_NO_MEMORY with nothing left made.
int lin_cbinfo_init(CallbackInfo *info, int kind);
// Frees the bound-change list and the proposals of info; the allocated count becomes 0.
void lin_cbinfo_free(CallbackInfo *info);

// The objects (top level, each with its direct children) that x violates by their types'
// check slots: *count of them and *sum of their violations; both 0 for a NULL container.
int lin_check_infeasible(Environment *env, Problem *lp, const LinContainer *container,
                         const double *x, double tol, int *count, double *sum);

// Asks every object's type (and its direct children's) for cuts at the node of info while
// the calling thread's new-cut store holds fewer than limit cuts. *added gets the cuts added,
// *local 0 (the types add global cuts only). MIPCBREDLP is 1 in the run's options meanwhile.
// The first failing call stops the walk and its status is returned.
int lin_cuts_all(Environment *env, CallbackInfo *info, void *unused, int *added, int *local,
                 int limit, int skip);

// The global bound changes the types derive, set in the context's global bounds and applied
// to the search's node problem when it exists (the problem's own bounds stay); the context's
// extension flag is cleared. Once before the search, before the node problem is made.
int lin_global_bounds_all(Environment *env, Problem *lp, MipContext *ctx);

// After new bound changes at the node of info: objects watching a changed column's fixings
// may derive further changes, recorded as node bound changes and applied to the node LP, pass
// after pass until none come or a type sets *stop (the node is infeasible).
int lin_propagate_fixings(Environment *env, CallbackInfo *info, int *stop);

// Branching on extension objects at the node of info (called by br_choose when some type
// branches): the node LP is solved again with MIPCBREDLP 1 and early acceptance off; the
// object of the best score replaces the records (room *capacity, *count filled) when it beats
// the candidate's *score (larger is better there), its children numbered by the old records'
// sequence numbers first. *reuse: records whose numbers may be reused; *level the current
// branching level.
int lin_branch(Environment *env, CallbackInfo *info, int *level, double *score,
               BranchRecord **records, int *capacity, int *count, int *reuse);

// The best score (smaller is better) of the object's type and its direct children's with
// their proposals (taken over; free with br_array_free over *allocated).
double lin_object_score(Environment *env, LinObject *object, CallbackInfo *info,
                        BranchRecord **proposals, int *allocated, int *used, double *second,
                        int *children, int *status);

// The evaluation walk of one object and, recursively, its children: the entries its type
// lists (or all when the object is violated) are evaluated once and kept as values relative
// to the objective offset, clipped to [0, incumbent - offset].
int lin_evaluate_object(Environment *env, Problem *node_lp, MipThread *t, MipContext *ctx,
                        LinObject *object, const double *x, const char *ctype, int itlim);

// ---- Node services of the types ----------------------------------------------------------

int lin_ctx_node_bounds(Environment *env, int kind, CallbackInfo *info, double *lb, double *ub,
                        int first, int last);
int lin_ctx_get_ctype(Environment *env, int kind, CallbackInfo *info, char *dest, int first,
                      int last);
int lin_ctx_get_lp(Environment *env, int kind, CallbackInfo *info, Problem **lp);
int lin_ctx_get_thread(Environment *env, int kind, CallbackInfo *info, MipThread **thread);
int lin_ctx_get_mip(Environment *env, int kind, CallbackInfo *info, MipContext **ctx);
// One cut sum values[k] x[indices[k]] (sense) rhs for the thread's slot of the cut pool, as a
// linearisation cut: 'G' is stored negated as 'L'. QVRERR_NO_ENVIRONMENT; Err::NotMip without
// the search's records; QVRERR_BAD_ARGUMENT for a negative count or a nonzero kind and
// QVRERR_NULL_POINTER for a missing array (before any array is read); an illegal sense prints
// its message and adds nothing (Err::BadSense). A failure is reported.
int lin_ctx_add_cut(Environment *env, CallbackInfo *info, int kind, int count, double rhs,
                    int sense, const int *indices, const double *values);
