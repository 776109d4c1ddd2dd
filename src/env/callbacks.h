// The LP callback registration and the stop-request cell that the optimiser loops test.
#pragma once
#include "qovra.h"

struct Environment;

// The registered callbacks and their handles; each returns 0.
int cb_set_lp_func(Environment *env, QVRLpCallbackFn callback, void *cbhandle);
int cb_get_lp_func(Environment *env, QVRLpCallbackFn *callback, void **cbhandle);
int cb_set_mip_func(Environment *env, QVRLpCallbackFn callback, void *cbhandle);
int cb_get_mip_func(Environment *env, QVRLpCallbackFn *callback, void **cbhandle);
int cb_set_net_func(Environment *env, QVRLpCallbackFn callback, void *cbhandle);
int cb_get_net_func(Environment *env, QVRLpCallbackFn *callback, void **cbhandle);
// The eight node-time MIP callbacks; the first seven are also the order of the search thread's
// copies of the functions.
enum MipCallbackKind : int {
    MCB_BRANCH = 0,
    MCB_BRANCH_NOSOLN = 1,
    MCB_CUT = 2,
    MCB_NODE = 3,
    MCB_HEURISTIC = 4,
    MCB_INCUMBENT = 5,
    MCB_SOLVE = 6,
    MCB_DELETE_NODE = 7,
};
// Stores (function, handle) of the kind in the MIP settings; a NULL function unregisters.
void cb_set_node_func(Environment *env, MipCallbackKind kind, void (*fn)(void), void *handle);
// The registered pair; either output may be NULL.
void cb_get_node_func(const Environment *env, MipCallbackKind kind, void (**fn)(void),
                      void **handle);
// One item of the information a callback reads from its cbdata, by where it was called from;
// result_p may be NULL to test whether the item exists. Reports nothing.
int cb_get_info(Environment *env, void *cbdata, int wherefrom, int which, void *result_p);

// Points the environment's stop-request cell at cell (NULL clears it); 0 or QVRERR_NO_ENVIRONMENT.
// While the int there is nonzero the optimiser loops of that environment stop at their next check.
int cb_set_stop_flag(Environment *env, int *cell);
// 1 when the environment's stop-request cell is set and holds a nonzero value.
int cb_stop_requested(const Environment *env);

struct Problem;
// Progress measures of the callback information on the held (scaled) data of a problem
// with a solution state. The dual infeasibility is the sum, negated, of the negative reduced
// costs of the nonbasic columns; the primal infeasibility the bound violations of the basic
// variables (logical slacks only below 0).
double cb_sum_dual_infeas(Problem *lp);
double cb_sum_primal_infeas(Problem *lp);
