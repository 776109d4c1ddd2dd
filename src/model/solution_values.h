// Extraction of a stored solution in user terms: unscaled, with the user's sign conventions
// (slack = rhs - a x, but a x - rhs for ranged rows; duals and reduced costs multiplied by
// the objective sense outside a simplex phase 1; at-upper reduced costs for the variable).
#pragma once

struct Problem;

// Fills any subset of the results: stat, objval, x and dj over the columns colbegin..colend-1, pi
// and slack over the rows rowbegin..rowend-1 (ends exclusive), each array from its index 0. Callers
// establish that a solution (and for pi and dj, duals) exists. Returns 0, or QVRERR_NULL_POINTER
// when the state lacks an array a requested result needs; the results before that one are written
// by then.
int lp_get_solution_values(Problem *lp, int *stat, double *objval, double *x, double *pi,
                           double *slack, double *dj, int rowbegin, int rowend, int colbegin,
                           int colend);

// The inverse for a solution holding primal values only (x and slack arrays): x over the
// structural columns and slack over the rows, in user terms, stored scaled with the internal
// sign, ranged rows through their range columns when the data hold them.
void lp_set_primal_values(Problem *lp, const double *x, const double *slack);
