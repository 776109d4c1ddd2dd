// The complemented mixed integer rounding of one working row, called by the flow/MIR separator
// for every row it sends to the MIR family.
//
// The row sum coef_i x_{col_i} <= rhs is rewritten over nonnegative variables: a column with a
// variable-upper-bound partner z (x <= ub z) whose bound is nearly tight is replaced by the
// bound's slack ub z - x, and every variable is measured from the bound nearer its value. A
// divisor is chosen among the coefficients of the fractional integer columns and their halves,
// quarters and eighths by the squared violation over the squared norm of the rounded row, the
// integer columns are complemented one by one while that improves the measure, and the rounded
// row is written back over the row's own columns (the partners of substituted bounds included).
#pragma once

struct SeparatorWorkspace;

// The rounding of sum coef_i x_{col_i} <= rhs (terms entries, distinct columns) over the
// columns' bounds lb and ub (1e20 infinite), types ctype ('C' and 'S' continuous, anything else
// integral; NULL all continuous) and values x. partner (NULL: none) gives each column's
// variable-upper-bound binary or -1; its -1 entries serve as position marks during the call and
// are -1 again on return. A cut sum cut_coef x_{cut_col} <= *cut_rhs of *len entries (0: none;
// cut_col and cut_coef hold room for the columns of the row and their partners) is written when
// its violation over its largest coefficient exceeds |threshold|, and with threshold <= 0 also
// reaches |threshold| per entry, and when its coefficients span a ratio below 1e6.
// 0, QVRERR_NULL_POINTER for a NULL workspace, or the reservation's error.
int cut_cmir_round(SeparatorWorkspace *ws, int terms, double rhs, const int *col,
                   const double *coef, const double *lb, const double *ub, const char *ctype,
                   const double *x, int *partner, double threshold, int *len, double *cut_rhs,
                   int *cut_col, double *cut_coef);
