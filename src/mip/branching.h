// Branching of the search: how a processed node is split. The variable rules choose one
// fractional column (minimum and maximum infeasibility, pseudo-costs, strong branching,
// pseudo-reduced-cost estimates), the pseudo-costs are measured by strong-branching trials,
// and child creation turns the branch records into nodes, the first installed in the node LP
// for the dive.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct MipData;
struct SosData;
struct LinContainer;
struct BranchRecord;
struct BbNode;
struct CutPool;
struct CallbackInfo;
struct PriorityOrder;

// Branching values beyond this magnitude cannot be split into integer children.
constexpr double kBranchIntLimit = 2100000000.0;

// The decision of a selection rule.
struct BranchDecision {
    int column;        // -1 when none was chosen
    char direction;    // 'D' or 'U': the child explored first; 'N' none
    double down;       // estimated objective degradation of the down child
    double up;         // and of the up child
    double score;      // the rule's score; the incoming best before the rule runs
    double x;          // the column's LP value, unscaled
};

// Candidate i of the thread: its column, and its LP value unscaled.
int br_cand_column(const Problem *node_lp, const MipThread *thread, int i);
double br_cand_value(const Problem *node_lp, const MipThread *thread, int i);

// ---- Pseudo-costs --------------------------------------------------------------------------
// Every read and write of the context's pseudo-costs goes through these.

// Creates the context's pseudo-cost data for cols columns: state 0, both costs 0.01. 0 or
// QVRERR_NO_MEMORY with nothing changed.
int br_pseudo_create(MipContext *ctx, int cols);
int br_pseudo_state(const MipContext *ctx, int j);
double br_pseudo_down(const MipContext *ctx, int j);
double br_pseudo_up(const MipContext *ctx, int j);
void br_pseudo_set(MipContext *ctx, int j, int state, double down, double up);
// An observation of a solved child: a non-negative down (up) change replaces the down (up)
// cost when larger, and each observation raises the state by 1.
void br_pseudo_observe(MipContext *ctx, int j, double down, double up);

// The thread's priority and direction arrays from the order when the order switch is on and
// an order exists (the direction array only when some direction is non-zero); otherwise both
// stay NULL. 0 or QVRERR_NO_MEMORY with both NULL.
int br_order_arrays_build(MipThread *thread, const PriorityOrder *order, int cols);

// ---- Variable selection --------------------------------------------------------------------

// The branching of the thread's processed node (the node in the thread's local slot
// local_index): by node_state (4 infeasibilities to branch on, 3 LP without an optimal
// solution, 0 integer feasible), the unsolved-node, variable and integral-node branchings fill
// the records; then the node estimate and the records' increments. 0, an error or a stop code.
int br_choose(Environment *env, MipData *mip, Problem *node_lp, const char *ctype,
              const SosData *sos, const LinContainer *lin, CallbackInfo *cbinfo,
              double estimate_factor, int *node_state, int *direction_decided,
              BranchRecord **records, int *capacity, int *count);
// The variable branching: filters the candidates by priority, runs the rule of the thread's
// VARSEL and fills two records for the chosen column. 0, QVRERR_NO_MEMORY, -IntVarMagnitude
// (printed) or the stop codes of the trials; no records without a chosen column.
int br_select_variable(Environment *env, MipData *mip, Problem *node_lp, const char *ctype,
                       const SosData *sos, const LinContainer *lin, double estimate_factor,
                       int *level, int *direction_decided, int root, BranchRecord **records,
                       int *capacity, int *count, double *best_score);
// Keeps the candidates of the highest priority (at least level) in front, in their order, and
// narrows the count; nothing without a priority array.
void br_filter_by_priority(const Problem *node_lp, MipThread *thread, int *level);
// The rules -1, 1 and 4 on the thread's candidates; dec->score holds the incoming best. 0 or
// QVRERR_NO_MEMORY.
int br_select_min_infeas(Environment *env, Problem *node_lp, MipThread *thread,
                         BranchDecision *dec);
int br_select_max_infeas(Environment *env, Problem *node_lp, MipThread *thread,
                         BranchDecision *dec);
int br_select_ratio_estimate(Environment *env, Problem *node_lp, MipThread *thread,
                             BranchDecision *dec);
// The per-row dual-price weights into the thread's row arrays (grown to the rows;
// QVRERR_NO_MEMORY) and, for rule 4, every candidate's estimates from them and its
// pseudo-costs.
int br_dual_estimates(const Problem *node_lp, MipThread *thread, const MipContext *ctx,
                      int rule);
// Every candidate's estimates from the row weights br_dual_estimates left and its pseudo-costs.
void br_candidate_dual_estimates(const Problem *node_lp, MipThread *thread,
                                 const MipContext *ctx);
void br_column_dual_estimate(const Problem *node_lp, int j, double f, double pseudo_down,
                             double pseudo_up, const double *weight_down,
                             const double *weight_up, double *down, double *up);
// One dual ratio step for each of the first count candidates: down degradation f times the
// change per unit down, up (1 - f) times the change per unit up, into the thread's degradation
// arrays (QVRERR_NO_MEMORY when they cannot be had); 0 where no step can be taken.
int br_ratio_degradations(Environment *env, Problem *node_lp, MipThread *thread, int count,
                          double epint);
// The ratio-step degradations of n basis positions with fractions frac into down and up (0
// where no step can be taken). 0 or QVRERR_NO_MEMORY.
int br_ratio_steps(Environment *env, Problem *node_lp, MipThread *thread, int n,
                   const int *positions, const double *frac, double epint, double *down,
                   double *up);
// The degradations of a QP node LP; 0 until QP-simplex solutions reach branching.
void br_qp_degradations(MipThread *thread, int count);
// The thread's estimate increment for the current candidates.
void br_node_estimate(const MipContext *ctx, MipThread *thread, double estimate_factor,
                      const Problem *node_lp);
// 10 min(A f, B (1 - f)) + max(A f, B (1 - f)) of the column's lock sums A and B.
double br_lock_score(const Problem *node_lp, int j, double f);

// ---- Pseudo-costs and strong branching -----------------------------------------------------

// Rule 2. 0, QVRERR_NO_MEMORY, MIPSTAT_TIMELIM_INFEAS or MIPSTAT_ABORT_INFEAS.
int br_select_pseudocost(Environment *env, MipData *mip, Problem *node_lp, const char *ctype,
                         const SosData *sos, const LinContainer *lin, BranchDecision *dec,
                         int *direction_decided, int root);
// The measurement of rule 2 before scoring: trials for the candidates never measured, their
// pseudo-costs, and every candidate's estimates. A candidate count of 0 afterwards means the
// decision in dec stands.
int br_pseudo_init(Environment *env, MipData *mip, Problem *node_lp, const char *ctype,
                   const SosData *sos, const LinContainer *lin, BranchDecision *dec,
                   int *direction_decided, int root);
// Rule 3.
int br_select_strong(Environment *env, MipData *mip, Problem *node_lp, const char *ctype,
                     const SosData *sos, const LinContainer *lin, BranchDecision *dec,
                     int *direction_decided);
// Fixes at the node the trial columns whose branch cannot beat the cutoff; the first fixed
// column becomes the decision, its hopeless child with estimate 1e75. *fixings counts them.
int br_strong_fixings(Environment *env, Problem *node_lp, MipThread *thread,
                      const LinContainer *lin, const char *ctype, int n, const int *columns,
                      const double *x, const double *down, const double *up, double cutoff,
                      BranchDecision *dec, int *fixings);
// 1 when a trial ended with an integral solution and became the decision, else 0.
int br_integral_trial_child(const Problem *node_lp, const SosData *sos, const LinContainer *lin,
                            int n, const int *columns, const double *x, const int *down_count,
                            const int *up_count, const double *down, const double *up,
                            double z, BranchDecision *dec);

// ---- Child creation ------------------------------------------------------------------------

// Turns the records into children of *current (which becomes *parent; *current NULL): the
// parent object is the first child, installed in the node LP; *second gets the second; every
// further child goes to the tree with its key; *children gets the number created. No child:
// *node_state 2 and the parent freed.
// lp is the problem of the search. *count is 0 afterwards.
int br_make_children(Environment *env, MipData *mip, Problem *lp, Problem *node_lp,
                     BbNode **current, BbNode **parent, BbNode **second, double parent_bound,
                     double cutoff, BranchRecord *records, int *count, int *children,
                     int *node_state, CutPool *pool, int slot, int threads);
// The work of br_make_children; the children in children[0 .. *made) (room for every record).
int br_build_children(Environment *env, MipData *mip, Problem *lp, Problem *node_lp,
                      BbNode *parent, double parent_bound, double cutoff, BranchRecord *records,
                      int *count, BbNode **children, int *made, CutPool *pool, int slot,
                      int threads);
// Single-column local rows of the record on integral values become bound changes in its
// implied list; *remaining gets the rows left. 0 or an error.
int br_local_rows_to_bounds(BranchRecord *rec, const char *ctype, int *remaining);
// Two user records that bound one column as x >= b + 1 and x <= b become a 'u' and 'd' pair at
// b + 0.5.
void br_detect_variable_pair(BranchRecord *records, int count);
