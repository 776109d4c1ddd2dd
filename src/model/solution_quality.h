// Quality measures of a solution: how far the stored solution of a problem is from primal and
// dual feasibility, computed from the solution queries (user units) and the held model data.
#pragma once

struct Environment;
struct Problem;

// The twelve results of one pass over a vector (x, row slacks, reduced costs or duals):
// magnitudes, then violations, each unscaled and scaled. Sums and maxima start at 0.0, indexes
// at -1; a maximum is replaced only by a strictly greater value.
struct VectorMeasures {
    double sum = 0.0, max = 0.0;          // of |v|
    int index = -1;                       // where max occurs
    double scaled_sum = 0.0, scaled_max = 0.0;
    int scaled_index = -1;
    double viol_sum = 0.0, viol_max = 0.0;   // of the violations above 0
    int viol_index = -1;
    double scaled_viol_sum = 0.0, scaled_viol_max = 0.0;
    int scaled_viol_index = -1;
};

// The four vector workers; each fetches what it needs from the problem's solution and returns 0 or
// a code not yet reported (QVRERR_NO_MEMORY, QVRERR_NOT_FOR_MIP for a MIP, Err::NoDualSoln without
// dual values, or the failing query's code).
int qual_x_measures(Environment *env, Problem *lp, VectorMeasures *out);
int qual_slack_measures(Environment *env, Problem *lp, VectorMeasures *out);
int qual_dj_measures(Environment *env, Problem *lp, VectorMeasures *out);
int qual_pi_measures(Environment *env, Problem *lp, VectorMeasures *out);

// Quality measure codes built so far.
enum QualityMeasure : int {
    QUAL_MAX_PRIMAL_INFEAS = 1,   // largest bound or row violation
    QUAL_MAX_DUAL_INFEAS = 5,     // largest reduced-cost or dual-value infeasibility
};

// One double measure of a checked problem with a solution; 0 or a code not yet reported
// (QVRERR_BAD_ARGUMENT for a code not built, QVRERR_NO_SOLN without a solution).
int qual_dbl_measure(Environment *env, Problem *lp, int what, double *value);
