// The LP callback registration and the stop-request cell that the optimiser loops test.
#pragma once

struct Environment;

// Points the environment's stop-request cell at cell (NULL clears it); 0 or 1002. While the
// int there is nonzero the optimiser loops of that environment stop at their next check.
int cb_set_stop_flag(Environment *env, int *cell);
// 1 when the environment's stop-request cell is set and holds a nonzero value.
int cb_stop_requested(const Environment *env);
