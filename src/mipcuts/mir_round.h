// The mixed integer rounding of one working row. This build has no rounding procedure yet:
// it finds no cut; the flow/MIR separator calls it where the rounding belongs.
#pragma once

struct SeparatorWorkspace;

// The rounding of sum coef_i x_{col_i} <= rhs over the bounds, types, values and
// variable-upper-bound partners of the extended columns. Reserves workspace group 8 and
// writes *len = 0 (no cut). 0 or the reservation's error.
int cut_cmir_round(SeparatorWorkspace *ws, int terms, double rhs, const int *col,
                   const double *coef, const double *lb, const double *ub, const char *ctype,
                   const double *x, const int *partner, double threshold, int *len,
                   double *cut_rhs, int *cut_col, double *cut_coef);
