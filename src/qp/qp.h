// The QP engine's records that hang on a problem: the QP simplex work record and the quadratic
// constraints' set. The quadratic objective with its free, clone and KKT routines is model data
// (model/quadratic.h).
#pragma once

#include "model/quadratic.h"
#include "simplex/simplex_states.h"

struct Environment;
struct Problem;

void qc_set_free_in_problem(Problem *lp);
void qpx_free_work(Problem *lp);
int qc_set_clone(Environment *env, Problem *dst, const Problem *src);

// Puts back the bounds of the count listed columns, the right-hand side (one value per row)
// and the objective offset; the simplex work record's fixed-column count becomes count again
// and its objective correction 0.
void qpx_restore_saved_state(Problem *lp, int count, const int *cols, const double *lb,
                             const double *ub, const double *rhs, double offset);
