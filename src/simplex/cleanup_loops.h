// Clean-up loops that remove the superbasic variables a simplex run may end with.
#pragma once

struct Environment;
struct Problem;
struct PackedVector;
struct IndexedVector;
struct RestartFileHooks;

// One dual pivot on the dual superbasic row r: its value moves towards zero in direction
// ('I' or 'D') by at most limit; the row leaves the list with its basic variable kept (the
// ratio test's result index is then -1) or exchanged for the column whose reduced cost
// reached zero first. 0, SPX_UNSAFE_PIVOT (no acceptable step) or a failure.
int dual_cleanup_step(Environment *env, Problem *lp, int r, int direction, double limit,
                      double slope, PackedVector *rho, IndexedVector *row, double pivot_min,
                      double min_step, double *step);

// One primal pivot of the superbasic column j along direction by at most limit, dj its reduced cost
// along that direction and its entering vector in SimplexWork: the column reaches its bound or
// enters for the basic variable that blocks it. 0, SPX_UNSAFE_PIVOT (no acceptable step) or a
// failure.
int primal_cleanup_step(Environment *env, Problem *lp, int j, int direction, double limit,
                        double dj, double pivot_min, double min_step, double *step);

// The iteration log of the loops: the detailed line every iteration (SIMDISPLAY 2), the
// summary line when the factor was rebuilt since the last one or at the first iteration.
void spx_loop_log(bool primal, Environment *env, Problem *lp, int *last_refactors);

// Each returns 0 or the first failure status; min_step is the smallest step a ratio test may
// return for the pivot to be accepted in the first pass (-1e75: any). restart (or NULL)
// writes the restart file every BASINTERVAL iterations.
int primal_iteration_loop(Environment *env, Problem *lp, double min_step,
                          const RestartFileHooks *restart);
int dual_iteration_loop(Environment *env, Problem *lp, double min_step,
                        const RestartFileHooks *restart);
