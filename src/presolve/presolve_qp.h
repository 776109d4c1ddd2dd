// The quadratic objective in the presolve record of a QP: for the simplex (and in MIP mode) the
// copy of its diagonal and of Q column-wise, the postsolve entry of a removed column's Q row
// and the objective terms of a fixed column; in every other mode the separation of Q through
// its factor, which leaves presolve a diagonal Q on added columns. Both share the protection of
// quadratic columns, the fixing of isolated quadratic columns at their minimiser and the Q of
// the reduced problem.
#pragma once

struct Environment;
struct Problem;
struct PresolveData;

// Whether a problem presolved in this mode carries its Q in the record: a QP (without
// quadratic constraints, whose objective goes into the cones) in MIP mode or for the primal
// or dual simplex. Only such a QP is presolved by pre_lp_presolve, whose callers test the
// convexity of Q first (the test belongs to the QP code above this layer).
bool pre_qp_copies_q(const Problem *lp, int mode);
// Allocates q_diag (column capacity) and, for a Q not held as a diagonal, the Q copy (q_beg,
// q_len per column, q_ind and q_val for every entry of Q). 0 or QVRERR_NO_MEMORY.
int pre_qp_alloc(PresolveData *p, const Problem *lp);
// Loads Q into the arrays of pre_qp_alloc (range columns get an empty column and a zero
// diagonal) and adds 2 to the protection byte of every column with a nonzero diagonal. Q is
// read as stored: the caller unscales the problem first.
void pre_qp_load(PresolveData *p, const Problem *lp);
// Kind 24 for column col: its Q entries in live columns other than itself. 0 or
// QVRERR_NO_MEMORY.
int pre_push_quadratic_row(PresolveData *p, int col);
// The quadratic part of fixing column col at v: with the Q copy, v^2 q_jj / 2 goes into the
// objective offset, v q_kj onto the cost of every other column k of its Q column, and the
// column leaves the Q lists of those columns; with the diagonal alone, v^2 q_jj / 2.
void pre_qp_fix_column(PresolveData *p, int col, double v);
// Fixes every quadratic column without a live row entry (and, with the Q copy, no Q entry
// but its diagonal; the columns a separation added included) at the minimiser of its
// one-dimensional quadratic, clipped to its bounds (kind 23 for a continuous column fixed
// inside them, in LP mode; an integer column takes the better of the two integers around it,
// the upper on a tie), when the record holds a diagonal and dual reductions are on; then the
// column checks remove what became fixed, and record the values on the MIP list in MIP mode.
// Their status.
int qp_pre_fix_isolated_columns(Environment *env, PresolveData *p);
// The Q of the reduced problem red after the build compacted the columns (col_state holds the
// reduced indices): the diagonal of the kept columns, or the compacted Q copy, installed when
// a nonzero is left; otherwise an all-zero Q unless hidden parameter 1086 asks for an LP.
// q_diag and the Q copy are handed over or freed. 0, QVRERR_NO_MEMORY or the installation's
// status.
int pre_qp_install_reduced(Environment *env, Problem *lp, Problem *red);

// Whether a problem presolved in this mode has its Q made separable in the record: a QP
// (without quadratic constraints) that pre_qp_copies_q does not take.
bool pre_qp_separates_q(const Problem *lp, int mode);
// The maps the loading reserves room by: Q's column-to-compact-position map, and, for a Q that is
// not separable and has a factor, the factor's entry count per compact position (else NULL).
void qp_pre_get_q_maps(const Problem *lp, const int **colpos, const int **colfactnz);
// The quadratic part of the record after the loading of a separating mode. A separable Q gives
// its diagonal to the structural columns. A general Q, factored as sense * Q = L D L' over its p
// columns, leaves the columns with no diagonal and adds p rows R_k (sqrt(d_k) L'x - Y_k = 0,
// named "QR%d") and p free columns Y_k (diagonal sense, named "QY%d"), so that
// 1/2 x'Qx = 1/2 sense * sum Y_k^2; a dropped pivot fixes its Y_k at 0. The entries go into the
// room reserved behind each column and behind the loaded matrix. 0, QVRERR_NOT_FOR_QP for a
// general Q without a factor, or QVRERR_NO_MEMORY (names).
int qp_pre_separate_q(Problem *lp);
// Names the count columns from firstcol "QY0", "QY1", ... and the count rows from firstrow "QR0",
// ... in the record's own name stores (a table without a store is left alone). Each name goes
// right behind the last name the store holds; a store without room is grown first, its name
// pointers moved with it. 0 or QVRERR_NO_MEMORY (the stores as they were).
int qp_pre_names(char **colnames, char **colpool, int *colpool_size, int firstcol,
                 char **rownames, char **rowpool, int *rowpool_size, int firstrow, int count);
