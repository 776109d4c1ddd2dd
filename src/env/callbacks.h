// The LP callback registration and the stop-request cell that the optimiser loops test.
#pragma once

struct Environment;

// Points the environment's stop-request cell at cell (NULL clears it); 0 or 1002. While the
// int there is nonzero the optimiser loops of that environment stop at their next check.
int cb_set_stop_flag(Environment *env, int *cell);
// 1 when the environment's stop-request cell is set and holds a nonzero value.
int cb_stop_requested(const Environment *env);

struct Problem;
// Progress measures of the callback information on the held (scaled) data of a problem
// with a solution state. The dual infeasibility is the sum, negated, of the negative reduced
// costs of the nonbasic columns; the primal infeasibility the bound violations of the basic
// variables (logical slacks only below 0).
double cb_sum_dual_infeas(Problem *lp);
double cb_sum_primal_infeas(Problem *lp);
