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
