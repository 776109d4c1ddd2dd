// The MIP presolve as the interface runs it: the semi-continuous reformulation, the MIP
// presolve loop, and the undo of the reformulation.
#pragma once

struct Environment;
struct Problem;

// Presolves a MIP in the given mode of pre_main_loop; 0 or the status of the reformulation
// or of the loop (unreported).
int solve_mip_presolve(Environment *env, Problem *lp, int mode);
