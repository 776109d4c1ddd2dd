// The barrier optimiser's driver: QVRbaropt, QVRhybbaropt and LPMETHOD 4 end here.
#pragma once

struct Environment;
struct Problem;

// Solves lp by the barrier with the crossover a method asks for: 0 or BARCROSSALG; 1, 'p', 'P',
// 'o', 'O' the primal simplex; 2, 'd', 'D', 't', 'T' the dual simplex; -1 or 'n' none; other values
// give Err::BadMethod. The result is stored on the problem; returns 0 or the code, reported once.
int bar_optimize(Environment *env, Problem *lp, int method);
// The barrier on one problem: presolve unless presolved is set (or barrier data of a stopped
// run exist), the run, the statuses of a dual formulation, postsolve and the stored solution.
// dual_flag is the presolve record's dual_form (-1 where none gives it); *xover_ready is set
// unless the residuals stayed large. 0, a code not yet reported, or a reported code negated.
int bar_solve_problem(Environment *env, Problem *lp, int presolved, int dual_flag,
                      int *xover_ready, double start_time);
// Solves lp, whose quadratic constraints are its cones, by the conic barrier and stores the
// status and solution; the simplex and sifting records the run makes wrong are dropped first.
// 0 after a stored status, else an error code (negated when reported).
int bar_qcp_optimize(Environment *env, Problem *lp);
// Swaps the statuses of the primal and its dual in place: 2 and 3, 21 and 22.
void bar_swap_dual_status(int *status);
