// The QP simplex on the KKT program of a QP (qp/qp_kkt.h): its work records
// (simplex/qp_work.h), their set-up before a run, and the starting basis.
//
// Statuses are BasisStatus values (0 at lower bound, 1 basic, 2 at upper bound, 3 free at
// zero) over the KKT columns; a primal position p (< n + m) and its partner p + n + 2m form a
// complementary pair, of which a complementary basis holds at most one.
#pragma once

struct Environment;
struct IndexedVector;
struct LuFactor;
struct Perturbation;
struct Problem;
struct ProgressMonitor;
struct QpRatioWork;
struct QpSimplexWork;
struct SolutionState;

// The LP "qstart" over the QP's linear part, solved for a starting basis that it installs on
// the QP: qpx_starting_basis of the solve layer, which runs the LP optimisers. The QP
// simplex's caller hands it down; 0 on success.
using QpStartLpFn = int (*)(Environment *env, Problem *qp, int hybrid);

// A ratio-test record with room for capacity candidates, reset; NULL with *status
// QVRERR_NO_MEMORY.
QpRatioWork *qpx_ratio_work_new(Environment *env, int capacity, int *status);
void qpx_ratio_work_free(QpRatioWork **ratio);
// No candidate chosen, new status 1, both bounds 1e75, scaled step 0.
void qpx_ratio_reset(QpRatioWork *ratio);

// Creates the QpSimplexWork of the KKT program, or refreshes the one it has (which allocates
// nothing): phase, checkpoint, tolerances, perturbation and progress records reset. The
// program's SimplexWork (qpx_set_limits) gives the size class. 0, or QVRERR_NO_MEMORY with no
// record left.
int qpx_setup(Environment *env, Problem *kkt);
// Frees the program's QpSimplexWork with its arrays and clears the slot; a problem that is
// not valid is left alone.
void qpx_free_work(Problem *kkt);
// Copies the run limits into the program's SimplexWork: iteration and time limits,
// singularity tolerance and limit, the size class (by KKT rows), the repair threshold and the
// objective limit for method 1 (primal) or 2 (dual), compared with sense x objective.
void qpx_set_limits(Environment *env, Problem *kkt, int method);
// The objective limit of method 1 or 2 alone, from OBJLLIM and OBJULIM by the sense.
void qpx_set_objective_limit(Environment *env, Problem *kkt, int method);
// Takes the primal positions that spx_check_bounds marked fixed out of the run: bounds 0,
// right-hand sides less their columns at the fixed values, and the objective constant (offset
// plus their part of the QP objective) into SimplexWork and the perturbation record. Shares
// SimplexWork's fixed-column list, so spx_restore_excluded_columns undoes it. 0 or
// QVRERR_NO_MEMORY.
int qpx_fold_fixed_columns(Problem *kkt, double *lower, double *upper, double *rhs,
                           double offset);

// Installs the starting statuses of all KKT columns into status and the basis head into head:
// the program's own basis when advanced is set and it has one (kept as it is), else the QP's
// basis (advanced), else a basis of the LP "qstart" (primal method with CRAIND >= 0 or hybrid;
// start_lp may be NULL: none), else the program's own start (advanced), else a crash basis.
// Then the statuses of the primal positions become the checkpoint.
void qpx_install_start(Environment *env, Problem *qp, Problem *kkt, int *status, int *head,
                       int advanced, int hybrid, QpStartLpFn start_lp);
// The statuses from the QP's start basis, adjusted to the bounds, or the program's own start
// statuses; 1 when a basis was installed, 0 when neither exists.
int qpx_basis_from_qp_start(Environment *env, Problem *qp, Problem *kkt, int *status,
                            int *head);
// A crash basis by the program's method: primal columns at a bound by their bounds (primal),
// or at the minimiser of their separable curvature (dual).
void qpx_crash_basis(Environment *env, Problem *qp, Problem *kkt, int *status, int *head);
// The basic columns in column order fill the head rows; headPos maps each to its row, -1 for
// the others; the basis is taken as complementary (brokenPair -1).
void qpx_build_head(Problem *kkt, QpSimplexWork *work, const int *status, int *head,
                    int *headPos);

// headPos from the basis head as it stands (the head keeps its order, so a factor of it stays
// valid); the basis is taken as complementary (brokenPair -1).
void qpx_head_positions(Problem *kkt, QpSimplexWork *work, const int *head, int *headPos);

// ---- Row bounds and the MIQP branch estimate ------------------------------------------------
// Every basis row carries bounds for its basic position (the solution's basic_lower and
// basic_upper): by the mode of the run and the pair state of the position.

// Cost mode: a primal position whose partner was dropped is free; the partner of the broken
// position is held on the side of zero its value lies on; every other position keeps its
// working bounds. Rows first..last.
void qpx_set_bound_range_cost(Problem *kkt, int first, int last);
// Bound mode: primal positions and row duals are free, except the broken primal position,
// which is driven to its nearer bound; a partner is held to the sign its complement's status
// asks for (free when the complement is fixed or dropped). Rows first..last.
void qpx_set_bound_range(Problem *kkt, int first, int last);

// The breakpoints of a step of length t >= 0 of an entering position in direction (+1 or -1)
// along column (the FTRAN of its KKT column), under which the basic value of row i moves as
// x_B[i] - t * direction * column[i]: for every row whose value moves toward a finite row
// bound, its row, the ratio (value - bound) / (direction * entry) and the pivot |entry|
// (entries of at most 1e-13 are ignored). Returns the count; *largest is the largest pivot.
int qpx_ratio_collect(int direction, const IndexedVector *column, Problem *kkt, int *rows,
                      double *ratios, double *pivots, double *largest);
// Chooses among the count breakpoints held in ratio (rows, ratios, pivots, max_pivot, tol):
// bound B = the least ratio + tol / pivot (not below 0); among the breakpoints with ratio at
// most min(B, tol + max_step) the largest pivot times the column count of the row's basic
// position wins, and preferred_row at once when its pivot is at least 1e-8 absolutely and
// relatively. Sets chosen, step_bound (B) and best_ratio; the index or -1.
int qpx_ratio_choose(QpRatioWork *ratio, Problem *kkt, double max_step, double *bound,
                     int preferred_row);

// The objective change of moving one bound of the basic column j = position - partner
// offset to bound (in the program's scale), estimated by one ratio step of its partner
// position along column (that partner's FTRAN) in direction (+1 up, -1 down): 1e75 when no
// basic position blocks. ratio->tol is the caller's (EPRHS); the row bound changed for the
// estimate is restored.
void qpx_branch_estimate(Environment *env, QpRatioWork *ratio, Problem *kkt, int direction,
                         double bound, const IndexedVector *column, int position,
                         double *estimate);
// The form the MIP search calls: builds the FTRAN of the KKT column position in the simplex
// work record's row vector, sets the ratio tolerance to EPRHS and estimates as above. 0, or
// Err::NoFactor without a factored basis and the QP simplex records.
int qpx_branch_estimate(Environment *env, Problem *kkt, int position, int direction,
                        double bound, double *estimate);

// ---- Objective, modes and feasibility -------------------------------------------------------

// The objective of the current basis: half the sense times the sum of the basic values times
// the right-hand sides they pair with (plus the shifts still listed and the broken pair's
// product), plus the objective constant, times the program's objective factor.
double qpx_objective(Problem *kkt);
// Cost mode: the primal method in phase 2 or the dual method in phase 1.
int qpx_cost_mode(const Problem *kkt);
// Primal-feasible and dual-feasible words by the method: the primal method's own kind of
// feasibility is the primal one.
void qpx_set_feasible_flags(SolutionState *soln, int own_feasible, int other_feasible);
// No basic primal position (with its partner unflagged) violates its working bounds by more
// than tol, and the bound-mode removal list is empty.
int qpx_bound_feasible(Problem *kkt, double tol);
// No basic partner (itself and its complement unflagged) has the wrong sign by more than tol,
// the cost-mode removal list is empty, and in phase 1 the broken position's partner is zero.
int qpx_cost_feasible(Problem *kkt, double tol);
// The test of the method's own kind: costs for the dual method, bounds for the primal.
int qpx_feasible_for_method(Problem *kkt, double tol);

// Candidate-list keys of the primal positions (1e37 none): all of them, the positions of the
// given KKT columns, or those of the basic positions of the given rows.
void qpx_pricelist_rebuild(Problem *kkt);
void qpx_pricelist_update_cols(Problem *kkt, int count, const int *columns);
void qpx_pricelist_update_rows(Problem *kkt, int count, const int *rows);

// ---- Phases, perturbation and shifting ------------------------------------------------------

// Phase 2 when the method's kept kind of feasibility holds (removing the other kind's phase-1
// shifts quietly), else phase 1 with bulk shifts; a loss of phase 2 outside a factorisation
// (keep_phase 0) is counted and shrinks the shift size. Row bounds and the objective follow.
void qpx_update_phase(Environment *env, Problem *kkt, double tol, int keep_phase);
// Random widening of the basic primal positions' finite working bounds (primal method) or of
// the costs of nonbasic positions with a basic partner (dual method). Mode 1: quiet, size
// 1e-6; mode 2: counts a (re)perturbation of the record's magnitude and announces it.
void qpx_perturb_bounds(Perturbation *p, Environment *env, Problem *kkt, int mode);
void qpx_perturb_costs(Perturbation *p, Environment *env, Problem *kkt, int mode);
// One entering position's bounds still at the program's; the cost of one row's basic partner.
void qpx_perturb_bound_one(Perturbation *p, Environment *env, Problem *kkt, int position);
void qpx_perturb_cost_one(Perturbation *p, Environment *env, Problem *kkt, int row);
// Shifts every violation beyond shiftSize2: partner signs (costs) or row bounds (bounds).
// Mode 1 enlarges each shift by a random factor and does not count it.
void qpx_shift_costs_all(Perturbation *p, Environment *env, Problem *kkt, int mode);
void qpx_shift_bounds_all(Perturbation *p, Environment *env, Problem *kkt, int mode);
// Shifts the cost of the basic partner at row of nonbasic position by e toward the sign its
// bound asks for (the stationarity row's working right-hand side, the basic value and the
// objective correction move with it); nothing for a position that is not at a bound.
void qpx_move_cost(Problem *kkt, int position, int row, double e);
// One row's basic partner cost or basic position bound; 1 when shifted, 0 when refused.
int qpx_shift_cost_one(Perturbation *p, Environment *env, Problem *kkt, int row, int mode);
int qpx_shift_bound_one(Perturbation *p, Environment *env, Problem *kkt, int row, int mode);
// Puts back the program's right-hand sides or bounds; what cannot be put back in place is
// listed for the pricing to settle. Mode 2 announces it and resets the counters.
void qpx_unperturb_costs(Perturbation *p, Environment *env, Problem *kkt, int mode);
void qpx_unperturb_bounds(Perturbation *p, Environment *env, Problem *kkt, int mode);
// End of a pass: both removals (the method's own kind announced), the objective limit again
// from the parameters, and a raised feasibility tolerance when the shifts became tiny.
void qpx_remove_perturbation(Environment *env, Problem *kkt);
// Stall detector: a progress point, the check after every iteration (0 or the status of the
// refactorisation a new perturbation asks for), and the test whether progress was made.
void qpx_progress_mark(ProgressMonitor *m, Problem *kkt);
int qpx_progress_check(ProgressMonitor *m, Environment *env, Problem *kkt);
int qpx_progress_stalled(ProgressMonitor *m, Problem *kkt, int cost_mode);

// ---- Ratio test and pivot -------------------------------------------------------------------

// The violation of the driving position of entering position at basis row row (cost mode:
// the sign of its basic partner; bound mode: the bounds of the basic primal position whose
// partner it is; from a shift list: the shift to undo) and the direction (+1, -1, or 0 for
// none) in which position should move; 0.0 with a broken pair. direction may be NULL.
double qpx_infeasibility(Problem *kkt, int position, int row, int *direction);
// How far entering moves in direction along column (its FTRAN) from driving_value, limited by
// max_step and by the basic positions reaching the bounds of their rows; the outcome (leaving
// row or -1 for a bound move, signed step, objective change, new status of the leaving
// position) is left in ratio. Bad steps are first met by shifting the blocking bound or cost.
// 0; SOLSTAT_UNBOUNDED when nothing blocks; SPX_UNSAFE_PIVOT when the pivot is too small or
// the step moves the objective the wrong way (the outcome is still filled in).
int qpx_ratio_test(Environment *env, QpRatioWork *ratio, Problem *kkt, int direction,
                   double driving_value, double max_step, const IndexedVector *column,
                   int entering);
// Makes the step of the last ratio test: statuses, head and the broken pair, an undone shift,
// the factor update, the basic values and candidate keys, the objective. 0; SPX_UNSAFE_PIVOT
// when the checkpoint refactorisation moved the driving row across its reference; or the
// factor update's error.
int qpx_pivot(Environment *env, Problem *kkt, int leaving_row, int new_status, int entering,
              double obj_change, const IndexedVector *column);

// ---- Iteration -------------------------------------------------------------------------------

// What the trial of one entering position tells the selection: the blocking row of its ratio
// test (-1 none), the pivot there and the objective change of its step.
struct QpxTrial {
    int row = -1;
    double pivot = 0.0;
    double change = 0.0;
};

// The steps an iteration takes through this table, so that the QP crossover can run the same
// iteration with steps of its own.
struct QpxSteps {
    // The next entering position; nonzero when one was found (also sets chosenRow and
    // fromShiftList).
    int (*choose)(QpSimplexWork *work, Problem *kkt, int *entering);
    // The pivot step of one entering position: violation test, FTRAN, ratio test and pivot
    // (qpx_try_entering); its arguments and results are those of qpx_try_entering.
    int (*step)(Environment *env, Problem *kkt, const QpxSteps *steps, int entering, int accept,
                QpxTrial *trial);
    // A refactorisation with its repair of a singular basis (qpx_refactor).
    int (*refactor)(Environment *env, Problem *kkt);
};
const QpxSteps *qpx_default_steps();

// Column j's FTRAN in the work record's row vector, the spike kept for the factor update.
const IndexedVector *qpx_ftran_column(Problem *kkt, int j);
// What a pivot step does with its ratio test's result st (the record in the QP ratio work)
// before the pivot: the trial filled in; an unbounded step ends the run with status 2 (0);
// numerical trouble, or a blocking pivot the factor's check refuses, is SPX_UNSAFE_PIVOT
// unless accept; -1 when the pivot is to be made.
int qpx_step_verdict(Problem *kkt, int st, int entering, int accept, const IndexedVector *col,
                     QpxTrial *trial);
// The factor's cached rows and spike dropped after a failed pivot.
void qpx_step_failed(LuFactor *f);
// One iteration: pricing and the selection of the step, repeated while the step is refused
// for numerical trouble; the run may end with a KKT status set. 0 or an error.
int qpx_iterate(Environment *env, Problem *kkt, const QpxSteps *steps);
// The entering position (-1 when the run ended with a status): refactorisation, the end of
// exclusions and the phase decision before a run is declared over. 0 or an error.
int qpx_price(Environment *env, Problem *kkt, const QpxSteps *steps, int *entering);
// Tries up to sizeClass candidates (1 with a broken pair) and pivots on the first accepted
// one, else on the best rejected one. 0, SPX_UNSAFE_PIVOT (iterate again) or an error.
int qpx_select_and_pivot(Environment *env, Problem *kkt, const QpxSteps *steps, int entering);
// Violation test, FTRAN, ratio test, pivot checks and the pivot of one entering position
// (chosenRow and fromShiftList set by its choice); accept takes the step even when the ratio
// test reports numerical trouble. 0, SPX_UNSAFE_PIVOT or an error.
int qpx_try_entering(Environment *env, Problem *kkt, const QpxSteps *steps, int entering,
                     int accept, QpxTrial *trial);
// The default choice: the broken pair's next position, a shift-removal list, a full scan or
// the candidate list.
int qpx_choose_entering(QpSimplexWork *work, Problem *kkt, int *entering);
// The log lines of SIMDISPLAY 1 (one line) and 2 (every iteration, with the variables).
void qpx_log_line(Environment *env, Problem *kkt);
void qpx_log_detail(Environment *env, Problem *kkt);

// ---- The run ----------------------------------------------------------------------------------

// A run of the QP simplex on kkt, the KKT program of qp (NULL: the program alone), by method
// 1 (primal) or 2 (dual), with the iteration counts going on from it_count and
// phase1_count, the clock from start_time, the Markowitz threshold in and out through
// markowitz, and aborted set when an earlier solve of the optimisation was stopped. hybrid
// asks the start LP for the network optimiser; start_lp may be NULL. The outcome is the
// program's status (copied back onto qp with its solution and basis). 0, QVRERR_NO_MEMORY,
// Err::BasisSingular or a factor error.
int qpx_simplex(Environment *env, Problem *qp, Problem *kkt, int it_count, int phase1_count,
                double start_time, double *markowitz, int aborted, int method, int hybrid,
                QpStartLpFn start_lp);
// A KKT basis from the QP's barrier start values for the QP crossover (qp/qp_xstart.h): the
// basis, the statuses and the superbasic list of the program. 0, or the code of why none was
// built (the run then starts from its ordinary start).
int qpx_crossover_start(Environment *env, Problem *qp, Problem *kkt);
// Removes the superbasic list of a crossover start from the KKT basis; stopped is set when a
// limit ended it. 0 or an error.
int qpx_crossover(Environment *env, Problem *qp, Problem *kkt, int unused1, int unused2,
                  double start_time, int *stopped);

// ---- The crossover's own steps -------------------------------------------------------------

// The side a crossover step works on: true in phase 1 of the dual method word and in phase 2
// of the primal one (the cost mode of the QP simplex).
int qpx_is_dual_side(const QpSimplexWork *work, const Problem *kkt);
// The crossover's ratio test along the FTRAN a of entering column k with direction sign s
// (+1 up, -1 down, 0 to choose), beta the value the objective change starts from and limit
// the step limit; the outcome is left in ratio (leaving row or -1 for a push, step, bound,
// objective change, new status). 0, SOLSTAT_UNBOUNDED or SPX_UNSAFE_PIVOT.
int qpx_xover_ratio_test(Environment *env, QpRatioWork *ratio, Problem *kkt, int s,
                         double beta, double limit, const IndexedVector *a, int k);
// The rows of a that reach a finite row bound for direction s, their ratios and pivots; the
// count, with the largest pivot in *largest.
int qpx_xover_ratio_candidates(int s, const IndexedVector *a, Problem *kkt, int *positions,
                               double *ratios, double *pivots, double *largest);
// The candidate taken: preferred at once when its pivot passes the tolerance absolutely and
// relatively, else the largest pivot times column count; *bound is the Harris bound. -1 none.
int qpx_xover_ratio_choose(QpRatioWork *ratio, Problem *kkt, double limit, double *bound,
                           int preferred);
// One push of the entering column (SimplexWork::last_enter, its FTRAN in row_vector) from
// value val in direction 'I' or 'D'. 0, SOLSTAT_UNBOUNDED (status set), SPX_UNSAFE_PIVOT,
// Err::BasisSingular or a callee's code.
int qpx_xover_push(Environment *env, Problem *qp, Problem *kkt, double val, char dir,
                   double *change);
// The basis update of a crossover step after its ratio test (outcome in the ratio record):
// a push (l < 0) moves k from its listed value val to the bound of its new status, or by the
// step when the ratio test's bound lies beyond the step limit; an exchange pivots k into row
// l. Every step is counted in the crossover counters. dir is 'I', 'D' or 'E' (neither).
int qpx_xover_update_basis(Environment *env, Problem *kkt, int l, int new_status, int k,
                           double change, const IndexedVector *col, double limit, char dir,
                           double val);
// The pivot step of a crossover iteration (the form of qpx_try_entering): taken with a broken
// pair, a reversed direction or a violation at the feasibility tolerance; a listed superbasic
// entering column starts from its listed value and, when primal, heads for its nearer bound.
int qpx_xover_pivot_step(Environment *env, Problem *kkt, const QpxSteps *steps, int entering,
                         int accept, QpxTrial *trial);
// One QP simplex iteration with the crossover's entering choice, pivot and refactorisation.
int qpx_xover_iterate(Environment *env, Problem *kkt, int entering);
// The entering column that closes the broken pair; nonzero when one was found.
int qpx_xover_entering(QpSimplexWork *work, Problem *kkt, int *entering);
// Gives up the exchange of list entry position: the broken pair's complement goes back to the
// list, a complementary column takes its row, and the basis is refactored.
int qpx_xover_abandon_exchange(Environment *env, Problem *qp, Problem *kkt, int position);
// Refactors without repair (a singular basis gives Err::BasisSingular), solves the basic
// values with the listed columns at their values and refreshes the pricing as qpx_refactor
// does.
int qpx_xover_refactor(Environment *env, Problem *kkt);

// ---- Refactorisation, end-of-run checks and results ----------------------------------------

// Refactors when the program has no factor or has updates after iterations, then basic values,
// the phase and the pricing mode. 0, Err::BasisSingular for a singular basis, or the factor's
// error.
int qpx_factor_and_solve(Environment *env, Problem *kkt);
// Refactors; a singular basis goes back to the checkpoint once (dropping the position that
// entered after it) and a second singular factor gives Err::BasisSingular. Then basic values
// and the pricing mode. Also the refactorisation of the simplex's factor update on a KKT
// program (QpSimplexWork::refactor).
int qpx_refactor(Environment *env, Problem *kkt);
// dst = working right-hand sides less the nonbasic columns at their values.
void qpx_basic_rhs(Problem *kkt, double *dst);
// The basis of the last checkpoint with the shifts, lists and working data reset.
void qpx_repair_reset(Environment *env, Problem *kkt, QpSimplexWork *work);
// The three restart tests at the end of a pass; each returns 1 when the pass must continue.
// status is the pass's error code; count the restarts or reinclusions made in this run.
int qpx_unperturb_restart(Environment *env, Problem *kkt, int status);
int qpx_tolerance_restart(Environment *env, Problem *kkt, int *count, int status);
int qpx_check_dropped(Environment *env, Problem *kkt, int *count);
// Status 1 becomes 5 when a bound or sign violation of the final basis exceeds EPRHS.
void qpx_final_status_check(Environment *env, Problem *kkt);
// The Markowitz threshold and feasibility tolerance are those of the parameters.
int qpx_tolerances_at_settings(Environment *env, const Problem *kkt);
// The KKT solution onto the QP: x, slacks (an 'R' row's on its range column), duals and
// reduced costs, and the counts and words of the run. 0 or QVRERR_NO_MEMORY.
int qpx_copy_solution_back(Environment *env, Problem *qp);
// Mode 0 copies the basis to the QP's start, 1 also closes a broken pair of the KKT basis,
// 2 only closes it. 0 or QVRERR_NO_MEMORY.
int qpx_copy_basis_back(Problem *qp, int mode);
// The QP's solution from its primal and dual start values with the objective computed from
// them. 0 or QVRERR_NO_MEMORY.
int qpx_solution_from_crossover(Environment *env, Problem *qp, Problem *kkt);
