// The value of the quadratic part of a problem's objective at a point.
#pragma once

struct Problem;

// 1/2 x'Qx over the columns that take part in Q (x: one value per internal column, in the
// units Q is stored in); 0.0 without a quadratic objective.
double qp_quad_objective(const Problem *lp, const double *x);
