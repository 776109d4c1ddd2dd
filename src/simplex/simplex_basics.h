// The simplex's part of a solution (SolutionState::basics): the cost and bounds of the basic
// variable at each row position, and the flags the simplex drivers leave on the solution. It
// lives exactly as long as the solution: the simplex makes it, as one aligned allocation,
// wherever it makes a solution with a basis head, and the solution frees it as that one block.
#pragma once
#include "model/sub_records.h"

struct SimplexBasics {
    double *basic_cost;      // per row position: cost of the basic variable
    double *basic_lower;     // per row position: lower bound of the basic variable
    double *basic_upper;     // per row position: upper bound of the basic variable
    int duals_stale;         // pi must be recomputed from the basic costs before use
    double infeas_max[4];    // largest unscaled primal, scaled primal, unscaled dual and
                             // scaled dual infeasibility of the final basis
};

// Makes the problem's solution for method as lp_ensure_solution does and, when the solution
// has a basis head, gives it a zeroed simplex part for the present rows when it has none (a
// reused solution keeps the part it has, as it keeps its other arrays). 0 or
// QVRERR_NO_MEMORY (then the problem has no solution).
int spx_ensure_solution(Problem *lp, int method);
