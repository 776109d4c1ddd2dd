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

