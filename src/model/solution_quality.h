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

// The four vector workers; each returns 0 or a code not yet reported (QVRERR_NO_MEMORY,
// QVRERR_NOT_FOR_MIP for the dual workers on a MIP, Err::NoDualSoln without dual values, or the
// failing query's code). The x and slack workers measure the vector given (a MIP's incumbent,
// fetched by the caller) or, when it is NULL, the stored solution's.
int qual_x_measures(Environment *env, Problem *lp, const double *x, VectorMeasures *out);
int qual_slack_measures(Environment *env, Problem *lp, const double *slack, VectorMeasures *out);
int qual_dj_measures(Environment *env, Problem *lp, VectorMeasures *out);
int qual_pi_measures(Environment *env, Problem *lp, VectorMeasures *out);

// The quality measure codes: double codes 1..48 but 20 and 22; integer codes where noted.
enum QualityMeasure : int {
    QUAL_MAX_PRIMAL_INFEAS = 1,        // largest bound or row violation (integer too)
    QUAL_MAX_SCALED_PRIMAL_INFEAS = 2, // (integer too)
    QUAL_SUM_PRIMAL_INFEAS = 3,
    QUAL_SUM_SCALED_PRIMAL_INFEAS = 4,
    QUAL_MAX_DUAL_INFEAS = 5,          // largest reduced-cost or dual infeasibility (integer too)
    QUAL_MAX_SCALED_DUAL_INFEAS = 6,   // (integer too)
    QUAL_SUM_DUAL_INFEAS = 7,
    QUAL_SUM_SCALED_DUAL_INFEAS = 8,
    QUAL_MAX_INT_INFEAS = 9,           // (integer too)
    QUAL_SUM_INT_INFEAS = 10,
    QUAL_MAX_PRIMAL_RESIDUAL = 11,     // (integer too)
    QUAL_MAX_SCALED_PRIMAL_RESIDUAL = 12,   // (integer too)
    QUAL_SUM_PRIMAL_RESIDUAL = 13,
    QUAL_SUM_SCALED_PRIMAL_RESIDUAL = 14,
    QUAL_MAX_DUAL_RESIDUAL = 15,       // (integer too)
    QUAL_MAX_SCALED_DUAL_RESIDUAL = 16,     // (integer too)
    QUAL_SUM_DUAL_RESIDUAL = 17,
    QUAL_SUM_SCALED_DUAL_RESIDUAL = 18,
    QUAL_MAX_COMP_SLACK = 19,          // (integer too)
    QUAL_SUM_COMP_SLACK = 21,
    QUAL_MAX_X = 23,                   // (integer too, as are 24 to 30)
    QUAL_MAX_SCALED_X = 24,
    QUAL_MAX_PI = 25,
    QUAL_MAX_SCALED_PI = 26,
    QUAL_MAX_SLACK = 27,
    QUAL_MAX_SCALED_SLACK = 28,
    QUAL_MAX_RED_COST = 29,
    QUAL_MAX_SCALED_RED_COST = 30,
    QUAL_SUM_X = 31,
    QUAL_SUM_SCALED_X = 32,
    QUAL_SUM_PI = 33,
    QUAL_SUM_SCALED_PI = 34,
    QUAL_SUM_SLACK = 35,
    QUAL_SUM_SCALED_SLACK = 36,
    QUAL_SUM_RED_COST = 37,
    QUAL_SUM_SCALED_RED_COST = 38,
    QUAL_KAPPA = 39,
    QUAL_OBJ_GAP = 40,
    QUAL_DUAL_OBJ = 41,
    QUAL_PRIMAL_OBJ = 42,
    QUAL_MAX_QCPRIMAL_RESIDUAL = 43,   // (integer too)
    QUAL_SUM_QCPRIMAL_RESIDUAL = 44,
    QUAL_MAX_QCSLACK_INFEAS = 45,      // (integer too)
    QUAL_SUM_QCSLACK_INFEAS = 46,
    QUAL_MAX_QCSLACK = 47,             // (integer too)
    QUAL_SUM_QCSLACK = 48,
};

// Codes 1 to 8: the column worker and the row worker combined (x with slacks for 1 to 4, duals
// with reduced costs for 5 to 8; the second is not called when the first fails). *value: the
// larger maximum or the sum of the sums; *index (may be NULL; codes 1, 2, 5, 6): the column of
// the column worker's maximum, or -i-1 for row i when the row worker's is strictly greater,
// -1 when neither found a violation. x and slack as for the workers. 0 or a code not yet
// reported.
int qual_infeasibility(Environment *env, Problem *lp, int what, const double *x,
                       const double *slack, double *value, int *index);
