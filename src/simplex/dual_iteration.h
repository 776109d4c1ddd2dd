// One iteration of the dual simplex: choose the leaving row (or decide the phase or the run is
// over), compute the row of the inverse and the pivot row, run the dual ratio test, test the
// pivot for stability and change the basis. An unacceptable pivot marks its row and tries
// further candidates, raises the Markowitz threshold, refactors or forces the best candidate;
// an apparent infeasibility is re-checked after a refactorisation before it is accepted.
#pragma once

struct Environment;
struct Problem;

// 0, or a code; the solution status is set when the run is over.
int dual_iteration(Environment *env, Problem *lp);
// row -1 and column -1 when the status was set.
int dual_choose_leaving(Environment *env, Problem *lp, int *row, int *column);
// 0, SPX_UNSAFE_PIVOT (choose again) or a code.
int dual_pivot_retry(Environment *env, Problem *lp, int row, int column);
int dual_pivot_step(Environment *env, Problem *lp, int row, int forced, double infeasibility,
                    int direction, double *step);
void dual_row_infeasibility(const Problem *lp, int row, int *direction, double *infeasibility);
// Status the leaving variable takes (0 or 2) and the dual step limit it allows.
int dual_leaving_status(const Problem *lp, int row, int direction, double *value);
int dual_refactor(Environment *env, Problem *lp);
