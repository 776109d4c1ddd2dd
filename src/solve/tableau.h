// Basis and tableau access in user terms: the basis header, rows and columns of the basis
// inverse and of the simplex tableau, and solves with the basis, on the problem's factor.
//
// The factor holds the scaled basis B' = R^-1 B F^-1, with R the row factors and F the
// position factors: f_p = c_j when the basic column j of position p is a matrix column, and
// 1 / r_i when it is the slack column of row i. Hence B^-1 = F^-1 B'^-1 R^-1, and every
// operation scales its right-hand side and its result by these factors.
#pragma once

struct Environment;
struct Problem;

// x (m entries) = B^-1 A_j for a structural column j >= 0, or B^-1 e_r for r = -j-1. The
// problem has passed the export frame; checks the index under name and the factor, reports
// its own failures and returns the positive code.
int tab_binvacol_core(Environment *env, Problem *lp, int j, double *x, const char *name);
