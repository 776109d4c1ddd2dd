// Slacks and reduced costs computed from the caller's primal and dual vectors on the
// problem's current data, in the user conventions of the solution queries:
// slack = rhs - a x ('L', 'E', 'G' rows) or a x - rhs ('R' rows); dj = c - A^T pi with the
// user's objective, no objective-sense factor. Inputs and outputs are unscaled.
#pragma once

struct Problem;

// slack over all rows from x over the structural columns, or over all matrix columns
// (structural and range) when include_range is 1.
void pre_slacks_from_x(const Problem *lp, const double *x, double *slack, int include_range);
// dj over the structural columns.
void pre_dj_from_pi(const Problem *lp, const double *pi, double *dj);
// pre_dj_from_pi plus Q x over the columns of the quadratic objective.
void lp_qp_dj_from_pi(const Problem *lp, const double *pi, const double *x, double *dj);
