// Routines the simplex drivers share around a run: the bounds check with the column
// classification, the temporary removal of fixed columns, the storing of a final basis as the
// problem's next start, the check of unscaled infeasibilities, the solution built from a
// start, the tolerance steps used in numerical trouble, the random refactorisation decision,
// and the artificial slack columns.
#pragma once

struct Environment;
struct Problem;
struct SimplexView;
struct SolutionState;

// Tolerance steps; each acts on t in place.
void spx_raise_markowitz(double *t);
void spx_tol_increase(double *t);
double spx_tol_raise_cap(double t);   // the largest value a raise of t may reach
void spx_tol_decrease(double *t);       // dual tolerances
void spx_tol_decrease_fine(double *t);  // primal tolerances

// Drops the status and every record a simplex run keeps on lp (primal and dual states, work
// record, factor, solution, row copy), as before a run from nothing; the start stays.
void spx_drop_run_records(Problem *lp);
// The records every simplex run opens with: the scaling the run asks for, the work record,
// the factor and the solution record of the method. 0 or the code.
int spx_open_run_records(Environment *env, Problem *lp, int scaling, double markowitz,
                         int method);
// The iteration, phase-1 and crossover counts a (re)start carries on from.
void spx_load_run_counts(SolutionState *sol, int iterations, int phase1_iterations,
                         const int xover[4]);
// The bounds check and the exclusion of the fixed columns before a run; 0 or the code (after
// a failed check the column counts are marked stale).
int spx_prepare_columns(Environment *env, Problem *lp);

// Classifies the columns once per change: 0, or Err::BoundsContradictory when some bounds are
// contradictory (warned once).
int spx_check_bounds(Environment *env, Problem *lp, int *flags);
// Moves the fixed columns out of the run (bounds 0, right-hand side adjusted); 0 or
// QVRERR_NO_MEMORY.
int spx_fix_excluded_columns(Problem *lp, double *lower, double *upper, double *rhs,
                             double offset);
void spx_restore_excluded_columns(Problem *lp, int mode);
// The problem's result becomes its next start; 0, QVRERR_NO_MEMORY or a start error.
int spx_start_from_previous(Environment *env, Problem *lp, const double *dual_norms);
int spx_store_simplex_start(Problem *lp, const double *dual_norms, int keep_values);
void spx_check_unscaled_infeas(Environment *env, Problem *lp);
// After a dual run that ended infeasible: true when the row of the basis inverse for the
// diverging basic variable proves the caller's problem infeasible beyond the rounding of its
// terms; false when it proves nothing there (the held data may decide otherwise than the
// caller's).
bool spx_farkas_proves_infeasible(const Problem *lp);
// After a primal run that ended infeasible in phase 1: true when the phase-1 row duals (of
// either sign), or the row of the basis inverse of a basic variable outside its bounds,
// prove the caller's problem infeasible beyond the rounding of their terms.
bool spx_primal_infeasibility_proven(const Problem *lp);
// After a primal run that ended unbounded: true when the direction of the diverging column
// meets no bound of a basic variable in the caller's units beyond rounding; false when a
// bounded basic variable stops it there (its rate fell below the held pivot tolerance).
bool spx_ray_proves_unbounded(const Problem *lp);
// After a primal run that ended unbounded on a ray that does not prove it: stores as the
// problem's start the basis that follows the ray to its first stop in the caller's units (the
// diverging column basic, the variable that stops it at the bound it reaches) and returns
// true. False, with the solution as it was, when the ray proves unboundedness or the start
// cannot be stored.
bool spx_start_past_unproven_ray(Environment *env, Problem *lp);
// After a presolved solve, once the reduced problem red's optimal basis is uncrushed into
// lp's start: the solution of lp from that start (0), -1 when the start is not complete or
// not optimal (the caller finishes by a simplex run), or a code.
int spx_finish_uncrushed(Environment *env, Problem *lp, const Problem *red, int method);
int spx_solution_from_start(Problem *lp);
void spx_max_residual(Problem *lp, double *tol);
void spx_max_primal_residual(Problem *lp, double *tol);
int spx_refactor_decision(Environment *env, Problem *lp);
int spx_append_slack(Problem *lp, int row);
int spx_find_row_column(Problem *lp, int row);
int spx_row_column_or_append(Problem *lp, int row);

// c'x + the run's constant term at the basic solution, the same in held and caller's units
// (held costs are divided by the factors the held values are multiplied by).
double spx_basic_objective(const Problem *lp);
// Basic right-hand side b - sum of nonbasic columns at their values, into SimplexWork::row_work.
void spx_basic_rhs(const SimplexView *view);
// Basic values x_B = B^-1 (basic right-hand side) into the solution's basic values.
void spx_basic_values(const SimplexView *view);
// Value of nonbasic column j by its status (bound, superbasic list value, 0 when free).
double spx_column_value(const SimplexView *view, int j);
// The same with the bounds of the matrix columns taken from the given arrays.
double spx_column_value_within(const SimplexView *view, int j, const double *lower,
                               const double *upper);
