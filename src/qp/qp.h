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

// The quadratic-constraint store. qc_set_create makes an empty set (0 or 1001); qc_set_free
// frees a set with its constraints and names and clears the cell.
int qc_set_create(QConstraintSet **set);
void qc_set_free(QConstraintSet **set);
// Appends one constraint: nlin linear entries, nquad triplets (row, col, value), right-hand
// side, sense and a name (NULL: a default name). 0, 1001 or 1012; the set is unchanged on
// failure.
int qc_append(QConstraintSet *set, int nlin, const int *lin_ind, const double *lin_val,
              int nquad, const int *quad_row, const int *quad_col, const double *quad_val,
              double rhs, char sense, const char *name);
// A deep copy of src into *out (NULL for a NULL src); 0 or 1001.
int qc_set_copy(const QConstraintSet *src, QConstraintSet **out);
