// The dual simplex driver.
#pragma once

struct Environment;
struct Problem;

// Solves the problem by the dual simplex from set-up to final status. Returns 0 when the run
// ended with a status stored on the problem, else the code of the failure (not reported).
// markowitz carries the factorisation threshold in and the one in use out; resolve_allowed
// is cleared once a scaled re-solve has run, so that no later call re-solves again.
int dual_simplex(Environment *env, Problem *lp, int iteration_base, int phase1_base,
                 double start_time, int pricing_kind, double *markowitz, int abort_at_start,
                 int *resolve_allowed);
// Drops the dual pricing norms of the run state and of the start; 0 always.
int spx_kill_dnorms(Problem *lp);
