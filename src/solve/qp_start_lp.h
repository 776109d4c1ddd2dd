// The LP "qstart" of the QP simplex: a basis of the QP's linear part that the QP simplex
// starts from (qp/qp_simplex.h, QpStartLpFn). It lives here because it runs the LP
// optimisers; the QP optimiser hands it down to the QP simplex.
#pragma once

struct Environment;
struct Problem;

// Solves the QP's linear part (the QP unscaled in place) as the LP "qstart" and installs its
// basis on the QP. The objective is the QP's linear one, or zero when CRAIND is 1 and hybrid
// is clear; with hybrid the network optimiser with the primal simplex solves it, else the
// primal simplex (LPMETHOD 0 or 1) or the LP optimiser, with the crash on, no restart file,
// no periodic basis file and no presolve. Prints its choice under SIMDISPLAY. The LP is freed
// whatever the outcome. 0, or the first failure (QVRERR_NO_MEMORY, the optimiser's or the
// basis calls' status).
int qpx_starting_basis(Environment *env, Problem *qp, int hybrid);
