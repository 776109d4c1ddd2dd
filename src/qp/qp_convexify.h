// The diagonal of Q raised to make a binary QP convex: the room for diagonal entries, the
// candidate diagonals, the bisection between them, and the restoration of Q's own diagonal.
// Binary columns satisfy x^2 = x, so a diagonal raised by delta changes the objective only by
// delta/2 x, which the caller moves into the linear objective.
#pragma once

struct Environment;
struct Problem;
struct QMatrix;

// 1 when every column that takes part in Q has type 'B', or 'I' with bounds exactly [0, 1].
int qp_all_q_binary(const Problem *lp);
// Recopies Q's columns in column order with one free slot behind each column that takes part
// (a column without entries begins at 0). 0, or QVRERR_NO_MEMORY with Q unchanged; nothing to do
// without column arrays.
int qp_open_diag_room(QMatrix *q);
// Sets Q(j, j) = v: overwrites the diagonal entry, appends it in the free slot, or, for v = 0,
// removes it by moving the column's last entry into its place; qdiag[j] = v in every case.
void qp_set_diag_entry(QMatrix *q, int j, double v);
// The diagonal of every column that takes part, from diag by compact position.
void qp_set_diagonal(QMatrix *q, const double *diag);
// Puts back saved (one value per structural column) on every column whose saved value is
// nonzero or that takes part in Q.
void qp_restore_diag(QMatrix *q, const double *saved, int ncols);
// Moves the columns together again in column order, closing the free slots.
void qp_close_gaps(QMatrix *q, int ncols);
// The candidate diagonals by compact position: lower = sense sqrt(beta) N_k and upper =
// sense 1.0000000001 R_k, with R_k and N_k the 1- and 2-norms of column k's off-diagonal entries
// and beta the largest q_ij^2 / (N_j N_i) (|q_ij| for an entry of at most 1e-10).
void qp_diag_shift_bounds(const QMatrix *q, double sense, double *lower, double *upper);
// One bisection step: the midpoint installed and factored; a convex midpoint becomes the upper
// end, another the lower. 0, or a factoring status other than Err::QNotPsd.
int qp_diag_bisect_step(Environment *env, Problem *lp, double *lower, double *upper);
// Installs diag (by compact position) and factors sense * Q afresh. The factoring's status.
int qp_diag_install_factored(Environment *env, Problem *lp, const double *diag);
