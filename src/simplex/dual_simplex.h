// The dual simplex driver.
#pragma once
#include "simplex/run_frame.h"

struct Environment;
struct Problem;

// Solves the problem by the dual simplex from set-up to final status. Returns 0 when the run
// ended with a status stored on the problem, else the code of the failure (not reported).
int dual_simplex(Environment *env, Problem *lp, const SimplexRunArgs &args);
// Drops the dual pricing norms of the run state and of the start; 0 always.
int spx_kill_dnorms(Problem *lp);
