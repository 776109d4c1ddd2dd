// The steps the serial and parallel node loops are made of: the stop test before every node,
// the verdict on a node LP solution, the pseudo-cost observation of a child, the choice
// between diving into a child and backtracking, taking the next node from the tree, switching
// the node LP from one node to the next, the bound setters every MIP routine uses on the node
// LP, the record of bound changes at the current node, adding cuts to the node LP, the
// outcome of the last node LP solve, sequence numbers and the cadence of heuristics and log
// lines.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct BbNode;
struct SosData;
struct CutStore;
struct CutPool;
struct SubproblemResult;
struct CallbackInfo;
struct DominanceLists;
struct RunOptions;
struct BoundChangeList;

// Verdicts of mip_eval_node_solution.
enum NodeVerdict : int {
    NODE_INTEGER = 0,       // integer feasible
    NODE_INFEASIBLE = 1,
    NODE_CUTOFF = 2,        // stopped at the objective limit or not below the cutoff
    NODE_UNSOLVED = 3,      // no usable solution
    NODE_FRACTIONAL = 4,    // to be branched
};

// Where code of the informational MIP callback at the stop test.
constexpr int kWhereNodeStopTest = 101;

// The node that starts a dive, as the dive-or-backtrack choice compares against it.
struct DiveReference {
    int infeas_count;       // -1 when there is no reference
    double infeas_sum;
    double bound;
    double estimate;        // objective + estimate increment
};

// ---- Stop and evaluation ---------------------------------------------------------------------

// 0, or the MipStatus that ends the search: the informational callback's stop, the gap,
// INTSOLLIM, TILIM, NODELIM and the tree limit, tested in that order. lp is the problem the
// search runs on (its thread record gives the limits and the thread's start).
int mip_check_stop(Environment *env, MipContext *ctx, Problem *lp, CallbackInfo *cbinfo);
// Counts the infeasibilities of the node LP's solution into the thread with tolerance tol:
// the fractional integer columns become the branching candidates (basis positions when the
// solution has a simplex basis, else columns, with their fractions), their number the
// integer and candidate counts; violated sets are added to the total and the sum. The x
// buffer receives the solution when sets need it.
void mip_count_node_infeasibilities(Environment *env, Problem *lp, MipThread *thread,
                                    const char *ctype, const SosData *sos, double tol,
                                    int within_bounds);
// The verdict on the node LP's solution in *verdict (NodeVerdict); stores the objective and
// the infeasibility counts in the thread. 0 or an error of the re-solve.
int mip_eval_node_solution(Environment *env, MipContext *ctx, Problem *node_lp,
                           MipThread *thread, const char *ctype, const SosData *sos,
                           int *verdict, double cutoff, BbNode *node);
// With a simplex basis, a starting basis and no quadratic objective: pivots the basic
// non-continuous columns fixed by their bounds and the basic continuous set members fixed at
// 0 out of the basis and solves the node LP again with the method in force. *objective gets
// the new objective (minimisation form). 0 or an error.
int mip_pivot_out_fixed_and_solve(Environment *env, MipContext *ctx, Problem *node_lp,
                                  MipThread *thread, const char *ctype, const SosData *sos,
                                  double *objective, BbNode *node);
// The pseudo-cost observation of a child node of branch type 'D' or 'U' with verdict 0, 2 or
// 4: its branching column and the objective change per unit of down or up movement. Nothing
// is written otherwise.
void node_branch_observation(const MipThread *thread, int verdict, const BbNode *node,
                             double cutoff, int *column, double *down, double *up);

// ---- Dive and next node ----------------------------------------------------------------------

// After branching at the thread's processed node: keeps a child or the kept node as the next
// node, or backtracks, stashing what is left in the thread's tree buffer. lp is the problem
// of the search. 0 or an error of the node encoding or the buffer.
int node_choose_next(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                     MipThread *thread, int children_created, int dive_request, int *local_count,
                     DiveReference *ref);
// The dive estimate of a node under the context's root objective and infeasibility count;
// 1e75 for NULL.
double node_dive_estimate(const MipContext *ctx, const BbNode *node);
// When no local node waits, the next node of the tree in *node (NULL when empty), counted in
// *taken and the thread's pops, with the best-bound move recorded. 0 or the tree's error.
int tree_pop_next(Environment *env, MipContext *ctx, MipThread *thread, int *taken,
                  BbNode **node);
void dive_ref_set(DiveReference *ref, const BbNode *node);

// ---- Node LP ---------------------------------------------------------------------------------

// Switches the node LP from the thread's last node to node (NULL: back to the global bounds
// only): restores the global bounds of every column the thread changed, keeps the common
// prefix of the two cut lists and deletes the thread's other cut rows in one call, decodes
// the node's bounds and basis (clipped to the global bounds, see node_bcl_clip_to_global),
// adds the node's other cuts from the pool, and sets the dual pricing by the iterations per
// node so far (into the context's search options). lp is the problem of the search (its layout and column types). 0 or an error.
int node_install_in_lp(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                       MipThread *thread,
                       const double *glb, const double *gub, int node_count,
                       double iterations, double iteration_base, BbNode *node, CutPool *pool,
                       int threads);
// Clips a decoded list to the global bounds: an 'L' entry below the column's global lower
// bound and a 'U' entry above its global upper bound are dropped; a 'B' entry above the
// global upper bound keeps only its lower side ('L'), one below the global lower bound only
// its upper side ('U').
void node_bcl_clip_to_global(BoundChangeList *list, const double *glb, const double *gub);
// Replaces both bound arrays of the LP (values unscaled; finite ones scaled with the column).
void mip_lp_set_bounds(Environment *env, Problem *lp, const double *lower, const double *upper);
// One integral bound of column j: at or beyond 1e17 in magnitude the bound is infinite.
int mip_lp_set_lb(Environment *env, Problem *lp, int j, double value);
int mip_lp_set_ub(Environment *env, Problem *lp, int j, double value);
// With user dual pricing 0 and a known average of iterations per node: above 50 the node LP
// prices by steepest edge (4), below 20 by the switching pricer (6). The value goes into the
// search's run options (nothing without them); the caller's settings stay as they are.
void node_lp_adjust_pricing(RunOptions *options, int user_pricing, double average);
// Adds the change to the thread's bound-change list, and with extension constraints first to
// its undo list with the column's bounds before the change. 0 or Err::TreeOutOfMemory.
int node_record_bound_change(MipThread *thread, Problem *node_lp, int has_extensions, int j,
                             char kind, double value, char ctype);
// Empties the thread's bound-change list and resets its undo list.
void node_clear_thread_changes(MipThread *thread);
void node_set_current(MipThread *thread, BbNode *node);
// Puts the store's cuts into the pool through the thread's slot, merges them, and adds as
// node LP rows those the thread's node cut list does not hold yet. 0 or an error.
int mip_add_cuts_to_lp(Environment *env, MipThread *thread, Problem *node_lp, CutStore *store,
                       CutPool *pool, int slot, int threads);
// Merges the cuts waiting in the pool's slot and adds as node LP rows those the thread's node
// cut list does not hold yet. 0 or an error.
int mip_add_slot_cuts_to_lp(Environment *env, MipThread *thread, Problem *node_lp, CutPool *pool,
                            int slot, int threads);
// Adds the store's cuts as local ones: kept in the pool's global store but never made active
// (an entry of a global type is retyped CUT_LOCAL), and added as node LP rows and to the
// thread's node cut list, so that only the node's subtree inherits them. The store is left
// as it is. 0 or an error.
int mip_add_local_cuts_to_lp(Environment *env, MipThread *thread, Problem *node_lp,
                             CutStore *store, CutPool *pool, int threads);
// Appends the pool's global entries numbers[0..n) as rows of the LP, named by type letter and
// number when the LP has row names. 0, QVRERR_NO_MEMORY, or a problem function's error
// reported and negated.
int mip_add_pool_rows(Environment *env, Problem *lp, const CutPool *pool, const int *numbers,
                      int n);
// Below a down branch on column j fixes, at their lower bounds in the MIP problem, the columns
// of j's dominance list whose node LP upper bound is above it; each change is recorded at the
// node. 0 or the first error.
int cut_fix_dominated_after_branch(Environment *env, const DominanceLists *dom, Problem *lp,
                                   Problem *node_lp, const BbNode *node, MipThread *thread);

// ---- Bookkeeping -----------------------------------------------------------------------------

// The thread's next sequence number; the counter advances by the thread's stride.
int node_next_seqnum(MipThread *thread);
bool mip_has_context(const Problem *lp);
bool mip_lp_has_incumbent(const Problem *lp);
void mip_subresult_init(SubproblemResult *r);
void mip_subresult_set(SubproblemResult *r, int code, int method);
void mip_subresult_copy(SubproblemResult *dst, const SubproblemResult *src);
bool mip_subresult_failed(const SubproblemResult *r);
bool mip_subresult_is_error(const SubproblemResult *r);
// Heuristics are due every HEURFREQ-th node (every 10th with 0, never with -1), never at 0.
bool mip_heur_due(const MipThread *thread);
// A log line is due under MIPDISPLAY 2 and up every MIPINTERVAL-th node.
bool mip_log_due(const MipThread *thread);
