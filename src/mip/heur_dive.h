// The engine of the fix-and-propagate dive: a private copy of a node's bounds on which integer
// columns are fixed one at a time, each fixing propagated through the rows (by their minimum
// and maximum activities), the objective cutoff and the second-order cones of the quadratic
// constraints, and undone with everything it implied when the propagation fails. The dive
// (heur_dive, mip/heuristics.h) builds one state per run, asks the step routines for a round
// of fixings and moves the fixed columns into the node LP.
//
// Rows are those of the context's row-wise copy, whose entries run binaries first, then
// general integers (both by decreasing magnitude), then the others; the objective, in
// minimisation form with its constant, is handled as one more row of index rows. Row side r
// (r < rows) is row r read as a less-or-equal row (slack rhs minus minimum activity), side
// rows + r the same row read as a greater-or-equal row (maximum activity minus rhs).
#pragma once
#include "mipcuts/index_queue.h"

struct Environment;
struct Problem;
struct MipContext;
struct MipData;
struct RowCopy;
struct CliqueTable;
struct QConstraintSet;

// Stop results of propagation and of the step routines.
enum DiveStop : int {
    DIVE_GO_ON = 0,
    DIVE_INFEASIBLE = 1,
    DIVE_CUTOFF = 2,
};

constexpr int kDiveMaxFlips = 10;           // failed fixings reversed per list application
constexpr double kDiveNoLimit = 2100000000.0;

// The problem a dive works on; nothing here is owned.
struct DiveView {
    int rows;                 // rows of the row-wise copy
    int cols;
    const int *col_beg;       // column-wise matrix
    const int *col_cnt;
    const int *col_ind;
    const double *col_val;
    const char *sense;        // 'L', 'E', 'G' or 'R' per row ('R' rows never propagate)
    const double *rhs;
    const char *ctype;        // 'B' and 'I' columns are integer; NULL: all continuous
    const RowCopy *copy;      // row-wise copy with the objective row
    const QConstraintSet *cones;   // quadratic constraints in cone form; NULL for none
    const CliqueTable *cliques;    // NULL for none
    double epint;
    double eprhs;
};

struct DiveState {
    DiveView v;
    Environment *env;         // its generator draws the random orders
    const double *x;          // LP values of the columns; not owned
    double *lb;               // working bounds per column
    double *ub;
    double *obj;              // per column its objective coefficient (minimisation form)
    double *min_act;          // rows + 1: minimum and maximum activity per row, the objective
    double *max_act;          // last; +-1e20 stands for an infinite activity
    int *bin_pos;             // rows + 1: stored position in the binary and the general-integer
    int *int_pos;             // block (-2 not computed, -1 none left)
    int *cont_beg;            // rows + 1: first entry after the integer blocks (-2 unknown)
    double *cont_max;         // rows + 1: largest |a (ub - lb)| over the continuous entries
                              // (-1.0 not computed)
    int log_count;            // change log of the current fixing
    int log_cap;
    int *log_col;
    char *log_kind;           // 'L' lower bound raised, 'U' upper bound lowered
    double *log_prev;         // the bound before the change
    signed char *mark_lo;     // per column: 1 when its lower (upper) bound is logged in the
    signed char *mark_up;     // current batch, else -1
    IndexQueue queue;         // 2 x rows row sides
    int flips;                // failures reversed in the current list application or clique pass
    int cone_passes;          // cone propagation passes of the current propagation
    void *block;              // the one allocation behind the arrays
};

// ---- State --------------------------------------------------------------------------------------

// Makes the arrays of a state over view (copied in) and env; 0 or 1001 with nothing allocated.
int heur_dive_state_init(DiveState *st, const DiveView *view, Environment *env);
void heur_dive_state_free(DiveState *st);
// The view of the problem the search runs on, with the context's row-wise copy and clique
// table and the problem's quadratic constraints.
void heur_dive_view_fill(const Problem *mip_prob, const MipContext *ctx, double epint,
                         double eprhs, DiveView *view);

// ---- Engine -------------------------------------------------------------------------------------

// Working bounds from the node bounds lb, ub (integer bounds already rounded) and the LP values
// x: clipped to +-2100000000, every general integer narrowed to one unit around x, activities
// of every row and of the objective, all caches marked stale, the log and the queue empty.
void heur_dive_setup(DiveState *st, const double *x, const double *lb, const double *ub);
// Queues the less-or-equal side of every 'L' and 'E' row and the greater-or-equal side of every
// 'G' and 'E' row.
void heur_dive_queue_all_rows(DiveState *st);
// A bound of column j moved by delta ('L' its lower bound, 'U' its upper): the activities
// follow, and the row sides the move tightens are queued.
void heur_dive_bound_shift(DiveState *st, int j, char kind, double delta);
// Sets a bound of column j, logging the previous value once per batch, and shifts.
void heur_dive_set_bound(DiveState *st, int j, char kind, double value);
// Undoes every logged change, last first, and empties the log; queues nothing.
void heur_dive_undo_log(DiveState *st);
void heur_dive_undo_change(DiveState *st, int entry);
// Propagates the queued row sides (and the cones) with the cutoff z; returns a DiveStop.
int heur_dive_propagate(DiveState *st, double z);
// Tightens the objective row against the cutoff z and propagates; returns a DiveStop.
int heur_dive_propagate_objective(DiveState *st, double z);
// Tightens row r (rows: the objective) read on side sign (+1 less-or-equal, -1
// greater-or-equal) with slack s.
void heur_dive_tighten_row(DiveState *st, int r, int sign, double s);
// Bounds from the cones; 1 when a cone has no room, else 0.
int heur_dive_propagate_cones(DiveState *st);
void heur_dive_row_block_starts(DiveState *st, int r);
double heur_dive_row_max_contribution(const DiveState *st, int r);
// Applies fixing codes (j round, n + j down, 2n + j up) in order while there is no stop result
// and *effective is below limit; returns the stop result.
int heur_dive_apply_list(DiveState *st, const int *list, int count, double limit, double z,
                         int *effective);
// Fixes cliques whose literals the LP values call for; returns the stop result.
int heur_dive_fix_cliques(DiveState *st, double limit, double z, int *effective);

// What the step routines read of the node LP's solution, with their work arrays.
struct DiveLpView {
    int cols;
    double *keys;             // cols: sort keys; the clique strengthening's copy
    int *list;                // cols: fixing codes; the clique strengthening's marks
    double *r;                // cols: reduced costs, minimisation form, >= 0 at an optimal
                              // basis (reversed at an upper bound); NULL without duals
    int *cstat;               // cols: column statuses (1 basic); NULL without a basis
    const int *head;          // basic column per row position (slacks >= cols); NULL for none
    int head_count;
};

// ---- Step routines ------------------------------------------------------------------------------

// Each makes one round of fixings with the cutoff and the limit on effective fixings, returns
// the number of effective fixings and sets *stop to the stop result (DIVE_CUTOFF also when the
// objective's minimum activity reaches the cutoff). The node LP without duals: in mode 0 the
// cliques, then the integral columns in random order, then all in random order.
int heur_dive_step_nobasis(DiveState *st, const DiveLpView *lp, double cutoff, double limit,
                           int mode, int *stop);
// Modes 0, 1 and 3: reduced-cost fixing against gap, then (mode 3) by fractionality, the
// cliques, by reduced cost, (modes 0 and 1) by fractionality, and at random.
int heur_dive_step_redcost(DiveState *st, const DiveLpView *lp, double cutoff, double gap,
                           double limit, int mode, int *stop);
// Mode 2: reduced-cost fixing, then the least fractions down and the largest up, then the
// integral columns by reduced cost.
int heur_dive_step_extremes(DiveState *st, const DiveLpView *lp, double cutoff, double gap,
                            double limit, int *stop);

// The common end of a round of both dives, after the node LP's bounds changed: solves it again
// (its iterations added to *iterations, its objective in *objective) and, when its solution is
// integer feasible, offers it to the gate (*found and *objval set when accepted). *count gets
// the infeasibilities left when there are some, 0 for an integral solution the gate did not
// take while the LP stays optimal below the cutoff, and -1 when the dive ends. 0 or an error.
int heur_dive_solve_and_offer(Environment *env_main, Environment *env, MipContext *ctx,
                              Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                              MipData *mipdata, int thread_index, int thread_count,
                              double *iterations, double *objective, int *count, int *found,
                              double *objval);

// The fixing limit and mode of round k of a dive of the variant from a node solution with c
// infeasibilities: variant 1 max(5, c / 20), variant 3 max(10, c / 10), the others no limit,
// in mode variant; from round c (and round 20) on no limit and mode 0. *mode holds the mode of
// the previous round on entry.
void heur_dive_round_plan(int variant, int c, int k, double *limit, int *mode);

// ---- Candidate lists --------------------------------------------------------------------------

// Each fills list (room for cols) and returns the count. head (rows entries; NULL without a
// basis head) lists the basic columns, r the reduced costs and cstat the column statuses.
int heur_dive_list_by_fractionality(const DiveState *st, const int *head, int head_count,
                                    double *keys, int *list);
int heur_dive_list_by_redcost(const DiveState *st, const double *r, const int *cstat,
                              double *keys, int *list);
int heur_dive_list_random(DiveState *st, int *list);
int heur_dive_list_integral_random(DiveState *st, int *list);
void heur_dive_shuffle(Environment *env, int *list, int count);
// Fixes every free nonbasic integer column whose reduced cost reaches gap at its LP value;
// returns the number fixed.
int heur_dive_fix_by_redcost(DiveState *st, const double *r, const int *cstat, double gap);
