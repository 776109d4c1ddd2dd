// The presolve of a QP for the barrier and for a presolved file: LP reductions in an order fitted
// to quadratic objectives, with Q made separable through its factor.
#pragma once

struct Environment;
struct Problem;

// Presolves the QP lp in presolve mode 4: a Q on fixed columns only is seen through its diagonal
// (its off-diagonal constant in the offset); otherwise a general Q is factored and made
// separable in the record, and Q must pass the quick convexity test (Err::QNotPsd with
// "objective" printed, returned negated, no record left). Then the dependent rows, the isolated
// quadratic columns, cycles of passes with at most one aggregator run each ("Tried aggregator %d
// times." under SIMDISPLAY and PREDISP), and the build. Primal and dual reductions run whatever
// REDUCE says. The factor of Q is freed on every way out, and the record on failure. 0 or the
// code, unreported except Err::QNotPsd.
int qp_presolve(Environment *env, Problem *lp);
