// Refactorisation drivers: they react to what the factorisation reports (memory shortage,
// a dense block too large, ill-conditioning, singularity) by compressing the files, switching
// the dense block off, raising the Markowitz threshold and, for the simplex codes, repairing
// a singular basis with slack columns; and the factor's side of a basis change.
#pragma once

struct Environment;
struct Problem;
struct SimplexView;

// A threshold below 0.1 becomes 0.1, any other grows by 0.1; at most 0.99999.
void spx_raise_threshold(double *threshold);

// Refactors the solution state's basis head. threshold is in and out; keep is 1 for the
// simplex codes during a run, 0 when a basis is first installed. 0; SPX_REPAIRED when the basis had
// to be repaired; QVRERR_NO_MEMORY; or the code of the last failed factorisation.
int spx_refactor_basis(Environment *env, Problem *lp, double *threshold, double tolerance,
                       int keep, double *condition);

// Replaces the unpivoted basic columns by slack (or new artificial slack) columns of the
// unpivoted rows. 0 or QVRERR_NO_MEMORY.
int spx_repair_singularity(Environment *env, Problem *lp, const int *row_flags,
                           const int *slot_flags, int keep);

// The dual value deciding whether a new basic slack of the repair joins the dual
// superbasic list.
double spx_repair_dual_value(const Problem *lp, int j);

// The pivot stability test on the problem's factor: the leaving slot and the entering column
// come from the simplex work record (last_leave_slot, last_enter); see lu_check_pivot_factor.
void spx_check_pivot(Problem *lp, double p, int discard, int *status);

// After the simplex changed the basis head (leaving slot and entering column in the simplex
// work record): updates the view's factor, or refactors through the view's hook when the
// cost model or the storage says so (the update count is then 0). 0, or the status of that
// refactorisation.
int spx_update_after_pivot(Environment *env, const SimplexView *view);
// The refactorisation a factor update decides on, the hook of a problem's view: the dual
// refactor in a dual run, else the basis refactored with the repair of a singular basis
// (after which the dual state's costs, basic data and prices are taken afresh). 0 or its
// status.
int spx_refactor_for_method(Environment *env, Problem *lp);
double spx_iteration_weight(const SimplexView *view);
