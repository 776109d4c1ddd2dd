// The feasibility relaxation: for an infeasible LP, QP or MIP, the cheapest move of right-hand
// sides, range values and column bounds, weighted by the caller, that makes it feasible, and
// optionally the point best for the problem's own objective among those of least cost.
//
// The problem is extended with one penalty column per elastic limit (cost 1, coefficient plus
// or minus the weight, so moving the limit by d costs d / weight; a bound's column sits in a
// row of its own beside the column it relaxes), solved by the optimiser of its type, and then
// restored: its rows, columns, objective, sense, bounds and quadratic objective are its own
// again. The caller's arrays receive the relaxed limits and the problem keeps the relaxed
// point as its solution, with status 7 (8 after the best-objective pass), or 120 and 121 for a
// MIP. The solves run with options of the relaxation's own (presolve on, the primal simplex
// from a basis, a MIP start); the caller's parameters are never written.
#pragma once

struct Environment;
struct Problem;

// The body of the export after the handle checks. Each array may be NULL; rhs and rng hold a
// weight per row, lb and ub a weight per column, and receive the relaxed values. flag nonzero
// asks for the best-objective pass. Returns 0 or a code, unreported or negated when printed.
int feas_opt(Environment *env, Problem *lp, double *rhs, double *rng, double *lb, double *ub,
             int flag);

// The problem's current limits into each given array: bounds, right-hand sides, and range
// values (0.0 for every row when no row is ranged).
int feas_already_feasible(Environment *env, Problem *lp, double *rhs, double *rng, double *lb,
                          double *ub);
