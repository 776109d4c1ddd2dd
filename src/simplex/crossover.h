// Crossover: from a start of primal and dual values without a basis, the superbasic variables
// the starting-basis builder left are removed one at a time by pushes along edges of the
// basis, so that the simplex continues from a basis near the start point.
#pragma once

struct Environment;
struct Problem;

// Runs inside the primal simplex set-up, after the starting basis. 0 also when crossover
// stopped on a limit or a stop request: then the problem's status is 11 or 13, *stopped is 1
// and the point reached stands in the start record. Any other value is an error code.
int xover_primal(Environment *env, Problem *lp, double xover_start, double run_start,
                 int *stopped);

// Runs inside the dual simplex set-up on the dual superbasic list of the starting basis,
// with the same contract as xover_primal; a stopped run leaves the caller's point in the start.
int xover_dual(Environment *env, Problem *lp, double xover_start, double run_start,
               int *stopped);

// The log and the stop tests of a move loop. side is "Primal" or "Dual", moves "PMoves" or
// "DMoves"; measure(lp, kind) gives the infeasibility (kind 1) and objective (kind 2) of the
// log line, computed only when the line is printed.
struct MoveLog {
    const char *side;
    const char *moves;
    double (*measure)(Problem *lp, int kind);
    int last_refactors;   // refactorisation count at the last log line
    int last_check;       // remaining count at the last elapsed-time check
    double last_line;     // time of the last elapsed-time line
};
void xover_log_start(Environment *env, Problem *lp, MoveLog *log, int n, double xover_start);
// After an entry, with `remaining` entries still to visit out of n.
void xover_log_entry(Environment *env, Problem *lp, MoveLog *log, int n, int remaining,
                     double xover_start);
void xover_log_end(Environment *env, const MoveLog *log, int pushes, int exchanges);
// Callback (every 100 entries, with where), stop request and time limit.
bool xover_stop_requested(Environment *env, Problem *lp, int handled, double run_start,
                          int where);

// The pieces the moves share, over the column space of the run.
// R[j]: reduced cost of column j in the start duals (basic artificial columns included).
void xover_start_reduced_costs(Problem *lp, double *R);
// SimplexWork::row_work = rhs minus the nonbasic matrix columns at their bounds and the
// listed superbasic columns at their values.
void xover_nonbasic_rhs(Problem *lp, const double *lower, const double *upper,
                        const double *rhs);
// Phase-1 cost and bound piece of basis row i from its basic value and the bounds given.
void xover_basic_piece(Problem *lp, int i, const double *lower, const double *upper);
// Stores the primal point the basis and the superbasic list give into the start record.
void xover_store_primal_point(Problem *lp);
