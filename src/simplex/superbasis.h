// Superbases from start values: a basis plus the variables the start keeps away from it.
// The primal builder leaves nonbasic columns at start values strictly inside their bounds
// (the primal superbasic list); the dual builder leaves basic columns with the nonzero
// reduced costs of the start duals (the dual superbasic list, by basis position). Each picks
// its set by a one-parameter search that makes the resulting point least infeasible.
#pragma once

struct Environment;
struct Problem;

// 0, SPX_NO_BASIS or QVRERR_NO_MEMORY. A failure frees the start record, empties the superbasic
// list and prints "Primal superbasis not built.\n" (or the dual form) on the warning channel.
int spx_primal_superbasis(Environment *env, Problem *lp, int *cstat, int *head);
int spx_dual_superbasis(Environment *env, Problem *lp, int *cstat, int *head);

// 1-norm of the residual of the start point and the sum of its bound violations; 0.
int spx_primal_start_residual(Problem *lp, double *r0, double *p0);
// 1-norm of the dual residual of the start and the sum of its dual infeasibilities.
void spx_dual_start_residual(Problem *lp, double *d0, double *q0);
// Keys of the columns 0 .. slack_end-1 and the list sorted by descending key: from primal
// and dual start values (distance to a bound over the reduced cost), from the primal values
// alone (the distance) or from the duals alone (one over the reduced cost).
void spx_superbasis_keys_ratio(Problem *lp, double *keys, int *list);
void spx_superbasis_keys_primal(Problem *lp, double *keys, int *list);
void spx_superbasis_keys_dual(Problem *lp, double *keys, int *list);
// Reduced costs of the start duals for every column and basic artificial column, zero where
// the sign has no finite bound to rest on.
void spx_start_reduced_costs(Problem *lp, double *w);
// Completes the *nb chosen basic columns in head to a nonsingular basis of m columns, with
// the candidates list[0 .. slack_end) for the fill; 0, SPX_NO_BASIS or QVRERR_NO_MEMORY.
int spx_complete_basis(Environment *env, Problem *lp, const int *list, int *nb, int *head,
                       int *cstat);
