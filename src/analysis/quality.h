// Quality of a solution: how exactly it satisfies its own equations (row and reduced-cost
// residuals), how well conditioned its basis is, and the measures behind the quality codes
// (QualityMeasure, model/solution_quality.h). The workers read the held data entry by entry,
// applying the scale factors as they go, and never write the problem: a query leaves the model
// bit for bit as it was, and two threads may query one problem. Each returns 0 or a code not
// yet reported; every work array is allocated once per call and freed on every path.
#pragma once

struct Environment;
struct Problem;

// The six results of a residual worker: sum and largest magnitude with its index, unscaled,
// then the same for the scaled residuals. Sums and maxima start at 0.0, indexes at -1; only a
// strictly greater value replaces a maximum. Unscaled problems report results 1 to 3 twice.
struct ResidualMeasures {
    double sum = 0.0, max = 0.0;
    int index = -1;   // a row for the row residuals; a column j, or -i-1 for row i's range or
                      // slack variable, for the reduced-cost residuals
    double scaled_sum = 0.0, scaled_max = 0.0;
    int scaled_index = -1;
};

// Row residuals b - s - A x (b + s - A x for ranged rows) of the stored solution, or of the
// incumbent of a MIP. A dual simplex stopped before dual feasibility is checked on its own
// working system (the phase-1 values of the nonbasic columns and the basic values); every other
// solution on the values the solution queries give. The problem has passed the query frame.
int qual_residual_ax(Environment *env, Problem *lp, ResidualMeasures *out);
// Reduced-cost residuals: with a simplex basis, c_B - B^T pi over the basis positions in held
// units; otherwise c - d - A^T pi (plus Q x for a QP) over the columns, in user units.
// QVRERR_NOT_FOR_MIP for a MIP, Err::NoDualSoln without dual values.
int qual_residual_pib(Environment *env, Problem *lp, ResidualMeasures *out);
// ||B|| ||B^-1|| in the infinity norm, B^-1 column by column with one sparse solve each.
// Err::NoFactor without a factored basis; Err::CondTimeLimit once timer_elapsed reaches
// start + the time limit after a column.
int qual_exact_kappa(Environment *env, Problem *lp, double start, double time_limit,
                     double *kappa);

// The incumbent of a MIP (the frame has found one): its values of the columns into x (ncols);
// QVRERR_NO_SOLN when the search did not store them.
int qual_incumbent_x(const Problem *lp, double *x);

// ---- Quality measures by code ------------------------------------------------------------

// One measure: its value and, for the codes that have one, the index where it occurs.
struct QualityResult {
    double value;
    int index;   // column j, row i as -i-1, quadratic constraint q; -1 when none
};

// The state the measures need: a MIP's incumbent (Err::NoIntSoln), else a solution
// (QVRERR_NO_SOLN).
int qual_check_state(const Problem *lp);
// Whether what is a valid double code, or (integer) a valid integer code.
bool qual_code_valid(int what, bool integer);
// The measure what (valid, state checked) of the problem's solution or incumbent.
int qual_measure(Environment *env, Problem *lp, int what, QualityResult *out);

// Integrality violations of a MIP's incumbent over its 'B', 'I' and 'N' columns: the distance
// to the nearest integer. Err::NotMip for a problem without column types. Outputs may be NULL.
int qual_integrality(Environment *env, Problem *lp, double *sum, double *largest, int *index);
// Complementarity of a barrier solution, in user units: bound slacks times reduced costs on
// the columns, row slacks times duals on 'L' and 'G' rows. index: the column j when the column
// maximum is strictly greater, else -i-1 for the row maximum's row i, -1 when none.
// Err::NoBarrierSoln, Err::NoDualSoln. Outputs may be NULL.
int qual_complementarity(Environment *env, Problem *lp, double *sum, double *largest,
                         int *index);
// Primal and dual objective of a barrier solution (without the objective's constant) and their
// gap; the dual part is computed only for gap or dual. Err::NoBarrierSoln; Err::NoDualSoln
// when a dual part is asked for without dual values. Outputs may be NULL.
int qual_barrier_objective(Environment *env, Problem *lp, double *gap, double *primal,
                           double *dual);
// |rhs - slack - a'x - x'Qx| of the quadratic constraints at the solution or incumbent.
int qual_qc_residual(Environment *env, Problem *lp, double *sum, double *largest, int *index);
// |slack| of the quadratic constraints, and their violations (slack of a 'G', -slack of an 'L'
// constraint, when above 0).
int qual_qc_slack(Environment *env, Problem *lp, double *sumabs, double *largestabs,
                  int *indexabs, double *sumviol, double *largestviol, int *indexviol);
