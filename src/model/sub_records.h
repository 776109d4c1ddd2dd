// The records that carry a problem's state between optimiser calls: its start (StartInfo) and
// the result of its last optimisation (SolutionState), with the small frees of the
// infeasibility result and protected columns. The simplex work record is the simplex's own
// (simplex/simplex_work.h).
#pragma once
#include "linalg/indexed_list.h"
#include "linalg/sparse_vector.h"
#include "model/problem.h"

struct SimplexBasics;

// A starting point and basis, in internal form (scaled while the problem is scaled). Every
// array is owned and sized by the capacities of the LpData when it was made.
struct StartInfo {
    int *cstat;              // BasisStatus per column
    int *rstat;              // BasisStatus per row
    double *x;               // primal value per column
    double *slack;           // slack per row
    double *dj;              // reduced cost per column
    double *pi;              // dual per row
    int extra_flag;          // nonzero when the three extra arrays hold values
    double *extra_col_a;     // per column, from the previous solution's extra arrays
    double *extra_col_b;     // per column, likewise
    double *extra_row;       // per row, likewise (plus both values of its range column)
    double *pnorm_col;       // primal steepest-edge norms of the columns
    double *pnorm_row;       // primal steepest-edge norms of the rows
    int pnorm_count;         // count of column norms
    double *dnorm;           // dual steepest-edge norms (row capacity)
    int *dnorm_head;         // basic variable of each norm: column j, or -r-1 for row r's slack
    int dnorm_count;         // number of dual norms
};

// Methods that made a SolutionState.
enum SolutionMethod : int {
    SOLN_PRIMAL = 1,
    SOLN_DUAL = 2,
    SOLN_BARRIER = 4,
    SOLN_PIVOTIN = 8,
    SOLN_PIVOTOUT = 9,
    SOLN_ADVANCED = 10,
    SOLN_PRIMAL_ONLY = 11,
};

// The result of the last optimisation in the optimiser's internal terms.
struct SolutionState {
    void *arrays;            // the one allocation holding the method's arrays below
    int values_current;      // the basic primal values are up to date
    int basis_valid;         // the basis and solution are valid
    int method;              // SolutionMethod
    int primal_feasible;     // 1 when the method reached primal feasibility
    int dual_feasible;       // 1 when the method reached dual feasibility
    int bar_itcnt;           // barrier iterations
    int sift_itcnt;          // sifting iterations
    int sift_phase1cnt;      // sifting phase-1 iterations
    int sift_result;         // 1 when sifting stored the counts above
    int itcnt;               // simplex iterations
    int phase1cnt;           // simplex phase-1 iterations
    int xover_ppush;         // crossover: primal pushes
    int xover_pexch;         // crossover: primal exchanges
    int xover_dpush;         // crossover: dual pushes
    int xover_dexch;         // crossover: dual exchanges
    int diverging;           // variable that proved unboundedness or infeasibility; -1 none
    double objval;           // objective value
    int *cstat;              // BasisStatus per internal column (c + 3m in simplex states)
    double *x;               // primal value per internal matrix column (barrier, primal only)
    double *slack;           // slack per row (barrier, primal only)
    double *pi;              // dual per row
    double *dj;              // reduced cost per internal column
    int *head;               // basic internal column per row position
    double *xb;              // basic value per row position
    SimplexBasics *basics;   // the simplex's part (simplex/simplex_basics.h): made by the
                             // simplex as one aligned block beside the basis head, freed here
                             // with the solution; NULL without a basis head
    int extra_flag;          // the extra arrays are filled (barrier)
    void *extra_block;       // owned allocation of the extra arrays
    double *extra_col_a;     // per column, written by the barrier
    double *extra_col_b;     // per column, written by the barrier
    double *extra_row;       // per row, written by the barrier
    IndexedList psb_list;    // primal superbasic columns, universe 2 rows + column capacity
    IndexedList dsb_list;    // dual superbasic row positions, universe rows
    // Written by the dual driver while it searches for a feasible point of a problem whose
    // dual phase 1 ended with dual infeasibilities: the basis that search last reached (column
    // then row statuses in the interface's codes), kept across runs as the start of the next
    // such search, so that a re-solve, or a run continued after a stop, does not search again
    // from nothing. Null when none.
    int *search_start;
    int search_start_cols;     // column and row counts of the problem the basis was taken on
    int search_start_rows;
    int search_start_feasible; // 1 when the basis is primal feasible (the search ended there),
                               // 0 when the search was stopped on it before it ended
};

int lp_new_start(Problem *lp);
void lp_free_start(Problem *lp);
int lp_ensure_solution(Problem *lp, int method);
int lp_alloc_solution_arrays(Problem *lp, int method);
void lp_free_solution(Problem *lp);
void lp_solution_values_stale(Problem *lp);
void lp_solution_basis_stale(Problem *lp);
void lp_clear_status(Problem *lp);
// Points the problem's simplex view at its present records (its hook is the simplex's to
// set). The functions that make or free the problem, the solution record, the factor or the
// simplex work record call it.
void lp_sync_simplex_view(Problem *lp);
// Refactorisation interval: REINV - 1 when REINV is set, else automatic.
void lp_get_refactor_interval(const Environment *env, int rows, int *interval, int *automatic);
// Raises the eta and spare U rooms of the problem's factor sizing for the interval.
void lp_size_factor_workspace(const Environment *env, Problem *lp);
// Sets the factor's eta entry limit and U spare limit and lowers the two rooms to them.
void lp_factor_limits(const Environment *env, Problem *lp);
// Makes lp->factor a set-up LuFactor for the current rows; 0 or a status (then no factor).
int lp_setup_factor(Environment *env, Problem *lp);
void lp_reset_factor(Problem *lp);
void lp_free_factor(Problem *lp);
void lp_free_iis(Problem *lp);
void lp_free_protected(Problem *lp);
// Copies the start of src into dst; 0, QVRERR_NO_PROBLEM, QVRERR_NO_MEMORY, Err::NoStartToCopy (no
// start) or Err::StartSizeMismatch (sizes differ).
int lp_copy_start(Environment *env, Problem *src, Problem *dst);
