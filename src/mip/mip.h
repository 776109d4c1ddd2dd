// The MIP engine's interface: the MIP records of a problem (MipData and its slots), the node
// problem and the sub-problem of the relaxed and fixed types, the problem-type changes' release
// of MIP, QP and quadratic-constraint data, the driver's checks, objective integrality and the
// results of the last optimisation. Layouts of the model's MIP parts are model data
// (model/mip_records.h).
#pragma once

#include "model/mip_records.h"

struct NodeLpEngines;

// ---- Records -----------------------------------------------------------------------------

// Replaces the problem's MipData (freed with all its slots) by one with six NULL slots;
// QVRERR_NULL_POINTER for a problem that is not valid, QVRERR_NO_MEMORY with none installed.
int mip_data_create(Environment *env, Problem *lp);
// Frees the whole MipData in slot order; nothing when the problem has none.
void mip_data_free(Environment *env, Problem *lp);
// An empty priority order in *order; 0 or QVRERR_NO_MEMORY.
int mip_order_create(PriorityOrder **order);
// Copies the MIP data of src (types, sets, extension constraints, pools, order and start) into
// its clone dst; 0 or QVRERR_NO_MEMORY.
int mip_clone_data(Environment *env, Problem *dst, const Problem *src);
// 1 when the problem has MIP data with a context whose record holds an incumbent.
int mip_incumbent_present(const Problem *lp);
// Frees the problem's run context with its members and incumbent (MipData slot 0).
void mip_context_free(Environment *env, Problem *lp);

// ---- Derived problems --------------------------------------------------------------------

// Rounds the bounds of the columns whose type is neither 'C' nor 'S' to integers with the
// MIP settings' EPINT (a bound of exactly 0 and infinite bounds are left alone); a bound moved
// by more than EPINT prints the rounding warning once. Returns 0.
int mip_round_integer_bounds(Environment *env, double *lb, double *ub, const char *ctype,
                             int cols);
// True when the problem has no quadratic objective and every objective coefficient is 0.
bool lp_objective_is_zero(const Problem *lp);
// Builds the node problem "nodelp" of a run in lp->node from the problem, with lb and ub (may
// be NULL) in place of its bounds; 0 or an error code, with no node problem left on failure.
int mip_nodelp_create(Environment *env, Problem *lp, const double *lb, const double *ub);
// A copy of a node problem in another environment (a thread's clone environment of a parallel
// search), of the same problem type and acting for the same user handle; 0 or an error code,
// with *out NULL on failure.
int mip_nodelp_clone(Environment *clone_env, Problem *node_lp, Problem **out);
// Builds the working copy of a relaxed or fixed type in lp->sub: the problem's model without
// column types, unfixed binaries bounded by 0 and 1, integer bounds rounded; its type is left
// to the caller. 0 or an error code, with no sub-problem left on failure.
int mip_subproblem_create(Environment *env, Problem *lp);

// ---- Releasing data when the problem type changes ----------------------------------------

// A problem with column types loses its presolve record, sub-problem, node problem, MipData,
// the semi-continuous lower bounds and the MIP parts of its data; "Freeing MIP data.\n" is
// printed under DATACHECK. Nothing without column types.
void mip_free_mip_data(Environment *env, Problem *lp);
// The quadratic objective, with "Freeing QP data.\n" under DATACHECK; nothing without one.
void mip_free_qp_data(Environment *env, Problem *lp);
// The quadratic constraints, with "Freeing QCONSTR data.\n" under DATACHECK.
void mip_free_qc_data(Environment *env, Problem *lp);
// Builds the fixed problem from the incumbent in lp->sub and sets the fixed type (3, 13 or 8).
// Err::NoIntSoln without an incumbent and solution status, Err::IntSolnUnavailable without
// its values; 0 or an error code (negated when already reported).
int mip_fixed_from_incumbent(Environment *env, Problem *lp);

// ---- Optimiser driver --------------------------------------------------------------------

// The MIP optimisation of a problem whose handles the export has checked, its LPs run through
// engines (the caller's optimiser drivers); the code, reported.
int mip_optimize(Environment *env, Problem *lp, const NodeLpEngines *engines);
// True for the final MIP statuses 101, 103, 115, 118 and 119.
bool mip_status_is_final(int status);
// A column fixed (finite bounds less than 1e-10 apart) at a non-integral value whose type is
// not 'C' prints the non-integral bound error; 0 or -Err::NonIntegralBound.
int mip_check_fixed_integer_bounds(Environment *env, Problem *lp, double tol);
// Clamps the bounds of every unfixed binary column to [0, 1].
void mip_clamp_binary_bounds(Problem *lp);
// Under MIPORDTYPE above 0 a problem without a priority order gets a generated one for the run
// (*generated 1; free it with mip_order_free on lp->mip->order); 0 or an error code.
int mip_order_for_run(Environment *env, Problem *lp, int *generated);
// 0 when every quadratic constraint is in the canonical cone form, else the message and
// QVRERR_NOT_FOR_QCP.
int mip_qc_check_canonical(Environment *env, Problem *lp);

// ---- Postsolve of the incumbent -----------------------------------------------------------

// After a search on the problem's presolved copy (or none, when presolve decided everything):
// the reduced incumbent over the n columns of the presolve space (col_state their states)
// becomes an offer to the problem's own incumbent record, with its objective from the
// problem's unscaled data, and the reduced run's statistics are copied over. Without a reduced
// problem the lazy constraints are checked at the vector (Err::PresolveInfeasible for a
// violated one, its message under PREDISP) and the statistics are those of a run without nodes.
// 0, QVRERR_NO_MEMORY after the unrecovered-solution message, the negated code of a failed
// reduced-value query (reported), or the status of making the records. The hook of
// post_uncrush in POST_MIP mode.
int post_mip_solution(Environment *env, Problem *lp, int n, const int *col_state);
// The run values of a search on the presolved copy that the queries of the caller's problem
// read, copied from its context to the caller's.
void mip_copy_run_statistics(MipContext *to, const MipContext *from);

// ---- Objective integrality ---------------------------------------------------------------

// Whether every integer solution's objective is a multiple of a step: *integral (may be NULL)
// 1 for a step of 1 or a multiple of it, *step (may be NULL) the step, both 0 when there is
// none. Unscales a scaled problem with a quadratic objective. 0 or QVRERR_NO_MEMORY.
int mip_objective_integrality(Environment *env, Problem *lp, int *integral, double *step);

// ---- Results of the last optimisation -----------------------------------------------------
// The readers behind the MIP result queries. Each takes a problem that passed their frame (a
// valid environment, a MIP, the pending additions applied with their effects), makes the
// checks of its own in order and returns 0 or a positive code; the only messages printed are
// those of the begin..end checks, under the export's name.

// Solution data: the problem has MIP data with a context and a solution status (a MIP
// optimisation ran since the last change).
bool mip_has_solution_data(const Problem *lp);
// Solution data whose incumbent record holds a solution.
bool mip_has_incumbent(const Problem *lp);
// x[begin..end] of the incumbent: Err::NoIntSoln, QVRERR_NULL_POINTER, QVRERR_INDEX_RANGE,
// Err::IntSolnUnavailable when its values were not kept.
int mip_get_x(Environment *env, Problem *lp, double *x, int begin, int end);
// Row slacks begin..end at the incumbent: rhs - a x, and a x - rhs for ranged rows, unscaled;
// the checks of mip_get_x over the rows, or QVRERR_NO_MEMORY.
int mip_get_slack(Environment *env, Problem *lp, double *slack, int begin, int end);
// Slacks rhs - (a'x + x'Qx) of quadratic constraints begin..end at the incumbent; the checks
// of mip_get_x over the quadratic constraints.
int mip_get_qconstr_slack(Environment *env, Problem *lp, double *slack, int begin, int end);
// The incumbent's objective: Err::NoIntSoln, QVRERR_NULL_POINTER.
int mip_get_obj_val(const Problem *lp, double *objval);
// The best bound of the tree: QVRERR_NO_SOLN without solution data, QVRERR_NULL_POINTER.
int mip_get_best_obj_val(const Problem *lp, double *objval);
// The incumbent record's objective (1e75 in minimisation form before any incumbent):
// QVRERR_NO_SOLN without solution data, QVRERR_NULL_POINTER.
int mip_get_cutoff(const Problem *lp, double *cutoff);

// The counters of a run that the queries return as an int.
enum class MipCounter {
    Iterations,         // simplex iterations, truncated and clamped to the int range
    NodesProcessed,
    NodesLeft,          // open nodes
    IncumbentNode,      // the node at which the incumbent was found
    CliquesGenerated,   // cliques found for the clique table
    CliqueCuts,         // clique cuts applied
    CoverCuts,          // cover cuts applied
    SubproblemStatus,   // outcome of the last node LP
    SubproblemMethod,   // optimiser of the last node LP
};
// One counter into *value: Err::NoIntSoln for IncumbentNode without an incumbent, else
// QVRERR_NO_SOLN without solution data.
int mip_get_counter(const Problem *lp, MipCounter which, int *value);

// ---- Integer infeasibilities ------------------------------------------------------------

// Binary and integer columns (ctype 'B' or 'I') whose value in the problem's last solution has
// a fraction f = x - floor(x + tol) above tol, values and bounds unscaled; with within_bounds
// only those inside their bounds. count and sum (of min(f, 1 - f)) may be NULL. With a simplex
// basis only the basic structural columns are examined and columns receives basis positions,
// else every column with column indices; fractions receives f. Both lists may be NULL.
void mip_int_infeasibilities(Environment *env, Problem *lp, const char *ctype, double tol,
                             int within_bounds, int *count, double *sum, int *columns,
                             double *fractions);
