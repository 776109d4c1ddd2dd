// The QP optimiser of the simplex entry points: a problem with a quadratic objective presolved,
// its presolved problem solved, and the original solved by the QP simplex on its KKT program.
#pragma once

struct Environment;
struct Problem;

// Solves the QP lp by method 1 (primal) or 2 (dual); hybrid asks the start LP for the network
// optimiser. Under PREIND the QP is presolved for the method (unless ADVIND and a basis of the
// caller's decide against it: "Presolve time" under SIMDISPLAY, "Insufficient memory for
// presolve." and a solve without it when memory runs out), the presolved problem solved (by
// the LP simplex when no quadratic term is left) and its basis carried back as the start of
// the final run on the original. Checks (QVRERR_NO_ENVIRONMENT, QVRERR_NO_PROBLEM, Err::BadMethod, QVRERR_NOT_FOR_MIP,
// QVRERR_NOT_FOR_QCP, Err::NotQuadratic), the convexity of Q (Err::QNotPsd with "objective"),
// the KKT program, the run, and one retry from scratch when an advanced start is singular
// ("Advanced basis is singular."). The outcome is lp's status; a failure is reported once and
// returned.
int qpx_optimize(Environment *env, Problem *lp, int method, int hybrid);

// The convexity test a QP passes before it is presolved or solved: nothing when its KKT program
// exists or every column of Q is fixed; else Q is factored (unless diagonal or factored) and
// the quick test runs. 0, a factoring error, or Err::QNotPsd with "objective", printed
// (negated).
int qpx_convexity_check(Environment *env, Problem *lp);

// The KKT program of the QP lp, built when missing, else with the QP's present bounds copied in
// when they are stale. 0 or the build's status.
int qpx_kkt_ready(Environment *env, Problem *lp);

// After a QP simplex run on lp's KKT program that ended optimal on the scaled program only
// (status 5), the run goes on from its final basis on the unscaled program, with the counts
// carried. 0 when nothing was to be done, else the run's status.
int qpx_finish_unscaled(Environment *env, Problem *lp, double start_time, double *markowitz,
                        int method, int hybrid);

// The QP branch of the hybrid network entry point: a QP is always solved by the primal QP
// simplex with the network optimiser's starting basis; another kind argument is warned about.
int solve_hybnet_qp(Environment *env, Problem *lp, int method);
