// Clean-up loops that remove the superbasic variables a simplex run may end with.
#pragma once

struct Environment;
struct Problem;

// Each returns 0 or the first failure status; min_step is the smallest step a ratio test may
// return for the pivot to be accepted in the first pass (-1e75: any).
int dual_iteration_loop(Environment *env, Problem *lp, double min_step);
