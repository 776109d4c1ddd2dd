// Crash bases of the primal and the dual simplex, and their column orders.
#pragma once

struct Environment;
struct Problem;
struct LpData;

// A factored crash basis in the status array and head; 0, SPX_NO_BASIS (short of m columns,
// singular or ill conditioned: the factor is then empty) or QVRERR_NO_MEMORY. The dual crash also
// leaves its reduced costs in the solution record and asks the dual set-up to flip boxed columns.
int spx_crash_primal(Environment *env, Problem *lp, int *cstat, int *head);
int spx_crash_dual(Environment *env, Problem *lp, int *cstat, int *head);
// All columns 0 .. slack_end-1 in crash order; base (optional) holds starting keys. 0 or
// QVRERR_NO_MEMORY.
int spx_crash_order_primal(Environment *env, const LpData *d, int *list, const double *base);
int spx_crash_order_dual(const LpData *d, int *list);
