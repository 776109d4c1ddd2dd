// A barrier run on one problem: the refinement of a direction, the predictor-corrector loop,
// the core that sets up the normal equations around the loop, and the status report that the
// driver calls. Also the row-order helpers the core shares with the barrier for quadratic
// constraints.
#pragma once

#include "barrier/bar_kernels.h"

struct Environment;
struct Problem;

// Improves the row part of the current direction by solves with the same factor when the
// factor looked poorly conditioned (pivot ratio t against the primal residual measure a),
// dense columns were split off or free columns regularised. target is the accepted pass's
// centering target. Returns 0 (fine or not needed), 2 (the residual stopped falling above the
// target) or 3 (the residual is out of proportion to the direction); *best gets the smallest
// residual seen (0.0 when not run) and *solves the refinement solves.
int bar_refine_direction(Environment *env, BarrierData *bd, double a, double t, double target,
                         double *best, int *solves);

// The automatic pass count of an iteration (predictor, corrector and central corrections):
// grows with the cost of a factorisation (flops) against a solve (2 nnz(A) + 2 nnz(L) +
// 30 (m + n)), at most 21; *ratio gets that efficiency ratio.
int bar_max_corrections(double flops, double nnz_a, double nnz_l, int m, int n, bool ooc,
                        double *ratio);

// Whether the residual vectors of the point, over tau, meet the rows and upper bounds within
// the feasibility tolerance EPRHS, each weighed against its own right-hand side or bound. The
// relative infeasibility divides by the point's size instead, which on a point run far along
// a ray hides a row missed by far more than the tolerance.
bool bar_residuals_within_data(const Environment *env, const BarrierData *bd);

// The predictor-corrector iteration on the record's set-up normal equations (a: the matrix
// with its rows in factor positions; d: the dense rows or NULL). continued starts from the
// kept best point. Returns a BarrierStatus or a code of the factorisation or solve. Outputs:
// the objective with its constant, the feasible words, the iteration count and crossover-ready
// (1 unless the residuals stayed large).
int bar_iterate_loop(Environment *env, BarrierData *bd, const BarMatrix *a,
                     const BarDenseRows *d, int continued, double *objective, int *pfeas,
                     int *dfeas, int *iterations, int *xover_ready, double start_time,
                     double time_left);

// Where a barrier run writes its results: the solution arrays (x over the n' columns, slack
// and pi over the rows, dj over the columns; any may be NULL), the measures, and the crossover
// indicators (flag word, two column arrays and a row array; the arrays may be NULL).
struct BarOutputs {
    double *x;
    double *slack;
    double *dj;
    double *pi;
    double *objective;
    int *pfeas;
    int *dfeas;
    int *iterations;
    int *xover_ready;
    int *ind_flag;
    double *ind_col_lower;
    double *ind_col_upper;
    double *ind_row;
};

// Builds or refreshes the problem's barrier record (bd NULL on a first run), sets up the normal
// equations, runs the loop and writes the solution. Returns a BarrierStatus or an error code
// (QVRERR_NO_MEMORY, Err::TempOpen to Err::TempWrite, or the factorisation's). The record stays on
// the problem only after statuses 10, 11 and 13 of the loop.
int bar_solve_core(Environment *env, Problem *lp, BarrierData *bd, const BarOutputs *out,
                   double time_left);

// Solves lp by the barrier: problems without rows or without columns directly, others through
// bar_solve_core. Returns a BarrierStatus (positive) or a negated code already reported.
int bar_status_report(Environment *env, Problem *lp, int dual_flag, const BarOutputs *out,
                      double start_time);

// Gives the row of every range column (n .. n'-1) the sense letter: 'E' before a run, 'R'
// after it.
void bar_set_range_senses(BarrierData *bd, char sense);
// inverse[perm[i]] = i for i < n.
void bar_invert_perm(const int *perm, int n, int *inverse);
// Reorders the row parts of the point (y, the slacks of x and their duals in z) by a row
// ordering: new entry k is old entry perm[k]. scratch holds m ints.
void bar_qcp_permute_iterate(const BarrierProblem *bp, BarrierIterate *it, const int *perm,
                             int *scratch);
