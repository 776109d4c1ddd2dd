// The QP engine's records that hang on a problem: the QP simplex work record. The quadratic
// objective with its free, clone and KKT routines is model data (model/quadratic.h), and so are
// the quadratic constraints (model/qconstraint.h).
#pragma once

#include "model/quadratic.h"
#include "simplex/simplex_states.h"

struct Environment;
struct Problem;

void qpx_free_work(Problem *lp);

// 1 when every column of Q is fixed (bounds within 1e-10; for a diagonal Q, every column with a
// diagonal entry above 1e-13 in magnitude), so that the quadratic term is a constant; else 0.
// qconst (may be NULL) is set to 0.0 first and, for a general Q that passes, to the off-diagonal
// part of 1/2 l'Ql at the lower bounds l (each pair of columns once).
int qp_fixed_q_test(const Problem *lp, double *qconst);

// Puts back the bounds of the count listed columns, the right-hand side (one value per row)
// and the objective offset; the simplex work record's fixed-column count becomes count again
// and its objective correction 0.
void qpx_restore_saved_state(Problem *lp, int count, const int *cols, const double *lb,
                             const double *ub, const double *rhs, double offset);
// Sets the bounds of internal column j (nothing outside the structural and range columns) and
// keeps the simplex work record's column classification current when it is valid: a column
// leaving the fixed flag gives its nonzeros back to the active count, one leaving the free
// class leaves the free count, and the new bounds make it free (both infinite) or fixed
// (closer than 1e-10: flagged, counted, its nonzeros out of the active count).
void qpx_sb_set_bounds(Problem *lp, int j, double lb, double ub);
