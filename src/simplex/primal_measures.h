// Measures of the primal simplex on a problem's current basic solution, and the reduced cost
// of one column from given duals.
#pragma once

struct Problem;

// Kinds of primal_infeas_sum.
enum PrimalMeasure : int {
    PRIMAL_MEASURE_INFEAS = 1,   // sum of the bound violations of the basic variables
    PRIMAL_MEASURE_OBJECTIVE = 2,// objective of the current basic solution
};

// scaled 1 measures the held (scaled) values; 0 converts them to user units first. Needs the
// solution state's head, basic values and column statuses; 0.0 without them.
double primal_infeas_sum(Problem *lp, int scaled, int kind);

// Cost of internal column j minus pi^T (column j): phase-2 costs (sense times objective, 0
// for logicals) while the primal state is in phase 2 or absent, phase-1 costs (0 for every
// nonbasic column) in phase 1.
void primal_reduced_cost(Problem *lp, int j, double *dj, const double *pi);
