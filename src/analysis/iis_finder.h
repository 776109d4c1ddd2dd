// The infeasibility finder: for a linear program whose last simplex run ended infeasible, an
// irreducible infeasible subsystem (rows and column bounds infeasible together, each of them
// needed), stored as the problem's IisRecord.
//
// The finder works on a private copy of the model, the sub-problem "iislp": the problem's rows
// and columns with a zero objective and one artificial column per row (with IISIND 1 a second
// one for each equality and ranged row). Relaxing a row frees its artificial, relaxing a column
// frees its bounds. The optional elastic filter (IISIND 1) minimises the artificials' sum and
// keeps only the rows whose artificials it had to use; the problem's final basis, and then the
// certificate of each infeasible re-solve, drop in bulk every row and column the certificate
// does not use; each remaining candidate is then tested by relaxing it and re-solving from the
// last basis: infeasible still, it leaves for good; feasible, it is needed and enforced again.
//
// The sub-problem's solves run with options of the finder's own, installed for the run (the
// caller's parameters are never written): the seeding method as LPMETHOD, no presolve or
// aggregation, the last basis as start, the remaining time as TILIM, no simplex log.
//
// A warm re-solve can call a system infeasible that a solve from scratch finds feasible: on
// nearly dependent rows the only way back to feasibility may run through tableau entries below
// the pivot tolerances and column values near 1e9. A member dropped on such a verdict can leave
// a candidate set that later warm solves find feasible. The end phase therefore checks that the
// candidates are infeasible; when they are not, the whole run is repeated with every verdict
// of infeasibility taken from a solve started from scratch, and a set still found feasible is
// never stored.
#pragma once

#include "env/run_options.h"

struct Channel;
struct Environment;
struct Problem;

// Outcome of a member test.
enum IisTestOutcome : int {
    IIS_NOT_NEEDED = -1,   // still infeasible without the member: it leaves the candidate set
    IIS_NEEDED = -2,       // feasible without it: it stays, enforced again
};

// The state of one run of the finder. Arrays are owned and freed by iis_run_free.
struct IisRun {
    Problem *lp;           // the caller's problem; only read
    Problem *sub;          // the sub-problem "iislp"; NULL before it is built and after it is freed
    RunOptions options;    // the options of the sub-problem's solves; installed by the caller
    int m;                 // rows of the problem (and of the sub-problem)
    int n;                 // structural columns of the problem
    int second;            // second artificials (IISIND 1: one per 'E' and 'R' row); 0 once deleted
    int indicator;         // IISIND at entry
    int method;            // seeding method: 2 dual simplex (a diverging row), 1 primal (duals)
    int display;           // SIMDISPLAY at entry: progress lines are printed when nonzero
    int cold;              // 1: the checked pass, whose solves start from scratch (a member
                           // test's only when the warm solve finds no feasible point)
    int end_feasible;      // set when the end phase's solve found the candidates feasible
    double time_limit;     // TILIM at entry, seconds for the whole run
    double start_time;     // timer_elapsed at the start of the work
    int iteration;         // sub-problem solves and tests, counted across the phases
    int row_cursor;        // first row the row phase and the row drops look at
    int col_cursor;        // the same for columns
    char *sense;           // m: the problem's senses
    double *rngval;        // m: its range values (0.0 without ranged rows)
    int *row_cand;         // m: 1 while row i may be in the IIS
    int *col_cand;         // n: 1 while column j may be in the IIS
    double *row_vec;       // m: the seed's value per row (duals or a row of the basis inverse)
    double *col_vec;       // sub-problem columns: the seed's value per column
    int *cstat;            // sub-problem columns: basis statuses
    int *rstat;            // m: basis statuses of the rows
    int *index;            // columns of the bulk bound changes, twice the sub-problem columns
    char *lu;              // bound kinds of that list, twice the sub-problem columns
    double *bd;            // bound values of that list, twice the sub-problem columns
};

// Frees the arrays and the sub-problem of a run (the run record itself is the caller's).
void iis_run_free(Environment *env, IisRun *run);

// The body of the finder behind the export, after its handle checks: the refusals (counts left
// untouched), then the run. On success *rows and *cols hold the IIS size; a run that fails
// after its set-up began frees the record, sets both counts to 0, reports its code and then
// Err::IisFailed unless that was the code, and returns the code as reported (negative).
int iis_find(Environment *env, Problem *lp, int *rows, int *cols);
// The stored record: any output may be NULL. Err::NoIis without a record.
int iis_get(const Problem *lp, int *iisstat, int *rowind, int *rowbdstat, int *numrows,
            int *colind, int *colbdstat, int *numcols);
// Lists the stored record (which must exist) on ch: "Names of rows in the IIS:" with one
// line per row, its name left-aligned and the limit it contributes ("lower bound", "fixed",
// "upper bound"), or "Indices of rows ..." and "Row i" lines without row names; then the
// columns alike ("free" for a column nonbasic free or superbasic). A partial record says
// " (partial)" in each heading. Returns 0.
int iis_display_list(Environment *env, Problem *lp, Channel *ch);

// The operations of a run. Each returns 0, or a code (positive: not yet reported; negative:
// already reported).
//
// Builds the sub-problem from the problem's data (run->m, n, sense, rngval and indicator set)
// and, when the problem has no IIS record, a zeroed one carrying the indicator.
int iis_build_subproblem(Environment *env, IisRun *run);
// The elastic filter: minimises the artificials' sum, enforcing every row whose artificials
// it uses, until the enforced rows alone are infeasible; the other rows leave the candidate
// set relaxed, and the second artificials are deleted.
int iis_elastic_filter(Environment *env, IisRun *run);
// Fills the row vector (when rows) and the column vector (when cols) from the sub-problem's
// certificate of infeasibility: a row of the basis inverse and of the tableau at the
// diverging variable (method 2), or the duals and reduced costs (method 1, and method 2 when
// the diverging variable is not basic).
int iis_seed_from_basis(Environment *env, IisRun *run, bool rows, bool cols);
// Every candidate from the cursor on whose seed value is below 1e-13 in magnitude leaves the
// candidate set and is relaxed, in one bound change; the cursor moves to the first candidate
// at or after it (m or n when none).
int iis_drop_rows_zero_dual(Environment *env, IisRun *run);
int iis_drop_cols_zero_dj(Environment *env, IisRun *run);
// Relax member i or j and re-solve: *outcome is IIS_NOT_NEEDED (infeasible, the member stays
// relaxed and leaves the candidate set) or IIS_NEEDED (feasible, the member is enforced
// again); another end of the solve gives Err::IisOptimize, Err::IisItLimit, Err::IisTimeLimit
// or Err::IisFailed.
int iis_test_row(Environment *env, IisRun *run, int i, int *outcome);
int iis_test_col(Environment *env, IisRun *run, int j, int *outcome);
// Row i's artificial free, or fixed at zero.
int iis_relax_row(Environment *env, IisRun *run, int i);
int iis_enforce_row(Environment *env, IisRun *run, int i);
// Frees bounds of sub-problem column j: kind 'B' both, 'L' the lower, 'U' the upper; any other
// kind Err::IisFailed.
int iis_set_col_bounds(Environment *env, IisRun *run, int j, char kind);
// Sets both bounds of sub-problem column j: 0 and 0 enforce a row's artificial, saved bounds
// restore a column.
int iis_fix_col_zero(Environment *env, IisRun *run, int j, double lb, double ub);

// Helpers of the run shared by the filters.
// Seconds since the run's start.
double iis_elapsed(Environment *env, const IisRun *run);
// The sub-problem's time limit for its next solve: what is left of the run's, at least 0.
void iis_set_remaining_time(Environment *env, IisRun *run);
// One solve of the sub-problem with the run's options (from scratch when run->cold); *stat its
// solution status.
int iis_solve(Environment *env, IisRun *run, int *stat);
// The finder's code for a sub-problem solve that ended neither infeasible nor feasible:
// Err::IisOptimize, Err::IisItLimit, Err::IisTimeLimit, else Err::IisFailed.
int iis_solve_failure(int stat);
