// Steepest-edge weights of caller-given rows, the Farkas certificate of an infeasible problem
// after the dual simplex, and the unbounded ray after a run that ended unbounded, all from
// the problem's current basis and factor.
#pragma once

struct Environment;
struct Problem;

// weight[k] = 1 + ||B^-T a_k||^2 over the basic matrix columns of each row k (matrix columns
// divided by their scale factors); the problem holds a factor. 0 or QVRERR_NO_MEMORY.
int tab_weights_steepest(Problem *lp, int rcnt, const int *rmatbeg, const int *rmatind,
                         const double *rmatval, double *weight);
// The full weight over the nonbasic, non-fixed columns through a temporary row copy, which is
// freed again: the problem holds no row copy afterwards. 0 or QVRERR_NO_MEMORY.
int tab_weights_full(Problem *lp, int rcnt, const int *rmatbeg, const int *rmatind,
                     const double *rmatval, double *weight);
// Makes lp->rowmat an unpartitioned, not valid copy of the nonbasic columns whose bounds
// differ (and of every slack column), entries unnegated. 0 or QVRERR_NO_MEMORY.
int rowmat_build_nonfixed(Problem *lp);
// y (m, may be NULL) and its proof value (may be NULL) for the variable k that proved
// infeasibility; 0, a code not yet printed, or the negated code of a failure already printed.
int tab_dual_farkas_core(Environment *env, Problem *lp, int k, double *y, double *proof);
// The ray of a dual simplex run that ended unbounded in its phase 1, in user units, into z
// (n entries). The problem holds the dual state's phase-1 values and a basic solution.
void tab_dual_phase1_ray(const Problem *lp, double *z);
// z (n structural entries) the unbounded direction; 0, a code not yet printed, or the
// negated code of a failure already printed.
int tab_get_ray_core(Environment *env, Problem *lp, double *z);

// The certificate calls of the interface on a problem that passed the handle checks; the
// same status convention. Weights: dpriind 2 for the steepest-edge form, 3 for the full one.
int tab_get_weight(Environment *env, Problem *lp, int rcnt, const int *rmatbeg,
                   const int *rmatind, const double *rmatval, double *weight, int dpriind);
int tab_dual_farkas(Environment *env, Problem *lp, double *y, double *proof);
int tab_get_ray(Environment *env, Problem *lp, double *z);
