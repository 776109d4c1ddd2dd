// Crossover: from a start of primal and dual values without a basis, the superbasic variables
// the starting-basis builder left are removed one at a time by pushes along edges of the
// basis, so that the simplex continues from a basis near the start point.
#pragma once

struct Environment;
struct Problem;
struct IndexedList;

// Runs inside the primal simplex set-up, after the starting basis. 0 also when crossover
// stopped on a limit or a stop request: then the problem's status is 11 or 13, *stopped is 1
// and the point reached stands in the start record. Any other value is an error code.
int xover_primal(Environment *env, Problem *lp, double xover_start, double run_start,
                 int *stopped);

// Runs inside the dual simplex set-up on the dual superbasic list of the starting basis,
// with the same contract as xover_primal; a stopped run leaves the caller's point in the start.
int xover_dual(Environment *env, Problem *lp, double xover_start, double run_start,
               int *stopped);

struct XoverWork;

// The log and the stop tests of a move loop. side is "Primal" or "Dual", moves "PMoves" or
// "DMoves"; measure(x, kind) gives the infeasibility (kind 1) and objective (kind 2) of the
// log line, computed only when the line is printed.
struct MoveLog {
    const char *side;
    const char *moves;
    double (*measure)(const XoverWork *x, int kind);
    int last_refactors;   // refactorisation count at the last log line
    int last_check;       // remaining count at the last elapsed-time check
    double last_line;     // time of the last elapsed-time line
};
void xover_log_start(Environment *env, Problem *lp, MoveLog *log, int n, double xover_start);
// After an entry, with `remaining` entries still to visit out of n.
void xover_log_entry(const XoverWork *x, MoveLog *log, int n, int remaining,
                     double xover_start);
void xover_log_end(Environment *env, const MoveLog *log, int pushes, int exchanges);
// Callback (every 100 entries, with where), stop request and time limit.
bool xover_stop_requested(Environment *env, Problem *lp, int handled, double run_start,
                          int where);

// Working data of one crossover call, shared by its pushes and phase transitions; every
// array is owned and freed by xover_work_release. Column indices run over the whole column
// space: structural, range, slack, then artificial columns.
struct XoverWork {
    Environment *env = nullptr;
    Problem *lp = nullptr;
    bool in_primal = true;        // inside xover_primal (else xover_dual)
    const double *lower = nullptr;// [range_end] bounds of the basic pieces and the pushes
    const double *upper = nullptr;
    const double *rhs = nullptr;  // [m] right-hand side of the basic values
    double *R = nullptr;          // [range_end + m] reduced costs in the start duals
    double *B = nullptr;          // [m] xover_primal: sense x cost of each basic variable;
                                  // xover_dual: rhs minus the nonbasic columns at their bounds
    int *C = nullptr;             // [slack_end] class for the later phase: 0 lower, 2 upper,
                                  // 3 between its bounds
    int cand_cap = 0;             // max(m, slack_end): length of the candidate arrays
    int *cand_index = nullptr;    // first-pass candidates: basis row or column
    double *cand_ratio = nullptr; // their ratios
    double *cand_pivot = nullptr; // their pivot magnitudes
    int *cand_keep = nullptr;     // positions kept by the second pass
    int ncand = 0;                // first-pass candidates
    int nkeep = 0;                // second-pass candidates
    double harris = 1e75;         // Harris bound of the last first pass
    int pick = -1;                // row (primal) or column (dual) of the last second pass
    int repairs_seen = 0;         // singularity repairs at the last recomputation
    // Singleton table of the dual moves (Xover DMoves set-up): single_row[i] is a row in
    // which the basic column of position i is the only basic column, or -1; single_coef[s]
    // its coefficient there (0 once an entering column touched row s); row_count is scratch
    // of max(m, slack_end) entries, zero between uses.
    int *single_row = nullptr;
    double *single_coef = nullptr;
    int *row_count = nullptr;
    bool rho_single = false;      // rho of the current dual push came from the table
    const double *costs = nullptr;// xover_dual: the dual state's costs in use
};
// The move loops over the primal and the dual superbasic list; 0 or an error code. A stop
// sets the problem's status and *stopped.
int xover_pmoves(XoverWork *x, double xover_start, double run_start, int *stopped);
int xover_dmoves(XoverWork *x, double xover_start, double run_start, int *stopped);
// Opens a crossover call on x: its bounds and right-hand side, the Markowitz threshold raised
// to 0.1, and R, B, C and the candidate arrays; false (after the warning "Not enough memory
// for standard crossover.") when one failed, and nothing kept.
bool xover_work_open(XoverWork *x, Environment *env, Problem *lp, bool in_primal,
                     const double *lower, const double *upper, const double *rhs);
// Closes it: frees the arrays, empties the superbasic list the call leaves empty, flushes the
// results channel, empties the factor of a stopped call and restores the solution method.
void xover_work_close(XoverWork *x, IndexedList *emptied, int stopped, int method);
void xover_work_release(XoverWork *x);

// The pieces the moves share, over the column space of the run.
// R[j]: reduced cost of column j in the start duals (basic artificial columns included).
void xover_start_reduced_costs(Problem *lp, double *R);
// SimplexWork::row_work = rhs minus the nonbasic matrix columns at their bounds and the
// listed superbasic columns at their values.
void xover_nonbasic_rhs(Problem *lp, const double *lower, const double *upper,
                        const double *rhs);
// Phase-1 cost and bound piece of basis row i from its basic value and the bounds given.
void xover_basic_piece(Problem *lp, int i, const double *lower, const double *upper);
// Refactors when needed, then the basic values from the bounds of x, their pieces and (in
// xover_primal) B. 0 or a factor code.
int xover_basic_values(XoverWork *x, int keep);
// Stores the primal point the basis and the superbasic list give into the start record.
void xover_store_primal_point(Problem *lp);
// Stores the duals and reduced costs of the basis and the dual superbasic list.
void xover_store_dual_point(Problem *lp);

// Transition after the primal moves: classifies the columns into C, shifts the working
// bounds of the basic variables outside them (counted in *shifts) and stores the primal point.
void xover_primal_to_dual(Environment *env, Problem *lp, double *lower, double *upper,
                          double *rhs, const double *R, int *shifts, int *C);
// Chooses the dual superbasic rows from R by a threshold search; 0, QVRERR_NO_MEMORY or a factor
// code.
int xover_pick_dual_superbasics(XoverWork *x, int keep);
// Lists basis rows whose weight W exceeds threshold and whose |R| exceeds tol; 0 or
// QVRERR_NO_MEMORY.
int xover_dual_list_build(Problem *lp, const double *R, const double *W, double threshold,
                          double tol);
// kind 1: dual infeasibility of the point with its dual superbasics; kind 2: its objective.
double xover_dual_measure(Problem *lp, int kind, const double *lower, const double *upper,
                          const double *rhs, const int *C);
// Set-up of xover_dual's dual moves; 0 or a factor code.
int xover_dual_setup(XoverWork *x, int keep);
// Transition after the dual moves of xover_dual: chooses the primal superbasic columns from
// the start values; 0, QVRERR_NO_MEMORY or a factor code.
int xover_dual_to_primal(XoverWork *x, int keep, const double *costs);
// kind 1: primal infeasibility of the basic values; kind 2: the objective with costs.
double xover_primal_measure(Problem *lp, int scaled, int kind, const double *costs);
// The dual superbasic rows the dual simplex removes after xover_dual; 0 or QVRERR_NO_MEMORY.
int xover_dual_list_rebuild(Problem *lp, const double *R, double tol);

// Primal push of the superbasic column SimplexWork::last_enter at value v, with
// y = B^-1 a_m in SimplexWork::row_vector. 0 (in trial mode *step is the step it would take),
// SPX_UNSAFE_PIVOT (no safe step this way) or a factor code.
int xover_ppush(XoverWork *x, double v, int dir, double *step, bool trial);
// Dual push of the dual superbasic row SimplexWork::last_leave_slot with value v; rho of that
// row is in the dual state's rho. 0, SPX_UNSAFE_PIVOT or a factor code.
int xover_dpush(XoverWork *x, int dir, double v, double *step, bool trial);
// Singleton table of the current basis into x (arrays allocated by the caller).
void xover_singleton_rows(Problem *lp, int *single_row, double *single_coef, int *row_count);
// Direction values of the pushes.
constexpr int kXoverUp = 'I';
constexpr int kXoverDown = 'D';
