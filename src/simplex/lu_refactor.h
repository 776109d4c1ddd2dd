// Refactorisation drivers: they react to what the factorisation reports (memory shortage,
// a dense block too large, ill-conditioning, singularity) by compressing the files, switching
// the dense block off, raising the Markowitz threshold and, for the simplex codes, repairing
// a singular basis with slack columns; and the dependent-row finder of presolve.
#pragma once

struct Environment;
struct Problem;

// A threshold below 0.1 becomes 0.1, any other grows by 0.1; at most 0.99999.
void lu_raise_threshold(double *threshold);

// Refactors the solution state's basis head. threshold is in and out; keep is 1 for the
// simplex codes during a run, 0 when a basis is first installed. 0; 2002 when the basis had
// to be repaired; 1001; or the code of the last failed factorisation.
int lu_refactor_basis(Environment *env, Problem *lp, double *threshold, double tolerance,
                      int keep, double *condition);

// Factors columns cols[0..n-1] only to learn which slots and rows pivot. 0 all pivoted;
// 2002 singular (the flags tell which pivoted); 1001; or another failure code.
int lu_factor_with_retry(Environment *env, Problem *lp, int n, const int *cols,
                         int *slot_flags, int *row_flags, const int *row_mask, double threshold,
                         double tolerance);

// Replaces the unpivoted basic columns by slack (or new artificial slack) columns of the
// unpivoted rows. 0 or 1001.
int lu_repair_singularity(Environment *env, Problem *lp, const int *row_flags,
                          const int *slot_flags, int keep);

// Dependent equality rows: row_flags (m ints) gets 1 for each, *count their number, and
// trhs (m doubles, written only when some row is dependent) the right-hand side carried
// through L, whose entries at dependent rows tell consistency (0.0: consistent).
// 0, 1009, 1001 or a factorisation failure code.
int lu_find_dependent_rows(Environment *env, Problem *lp, int *count, int *row_flags,
                           double *trhs, double tolerance);

// The dual value deciding whether a new basic slack of the repair joins the dual
// superbasic list.
double spx_repair_dual_value(const Problem *lp, int j);
