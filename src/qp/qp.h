// The QP engine's records that hang on a problem: the QP simplex work record, with the free,
// clone and KKT routines the problem object calls on the quadratic records. The layouts of the
// quadratic objective and constraints are model data (model/quadratic.h).
#pragma once

#include "model/quadratic.h"
#include "simplex/simplex_states.h"

struct Environment;
struct Problem;

void qc_set_free_in_problem(Problem *lp);
void qp_free_all(Environment *env, Problem *lp);
void qp_free_kkt_info(Problem *lp);
void qpx_free_work(Problem *lp);
void qp_free_kkt(Environment *env, Problem *lp);
void qp_kkt_changed(Environment *env, Problem *lp);
void qp_kkt_bounds_stale(Problem *lp);
void qp_free_factor_of_problem(Problem *lp);
int qp_clone_q(Environment *env, Problem *dst, const Problem *src);
int qc_set_clone(Environment *env, Problem *dst, const Problem *src);
