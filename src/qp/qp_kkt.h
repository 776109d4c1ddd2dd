// The KKT program of a QP: the linear program "qpkkt" on which the QP simplex pivots.
//
// For a QP of n columns, m rows, matrix A, linear objective c, sense s (1 minimise, -1
// maximise) and symmetric Q, the program has n + 2m rows, all 'E', and 2n + 3m columns:
//   columns 0..n-1        x_j, the QP's bounds; A's column j, then -s q_kj in row m + k
//   columns n..n+m-1      s_i, the slack of row i: t_i in row i; [0,0] for 'E', [0,1e20]
//                         for 'L' and 'G', the bounds of the row's range column for 'R'
//   columns n+m..n+2m-1   y_i, free: a_ij in row m + j along row i of A, then t_i in
//                         row n + m + i
//   columns n+2m+p        z_p, free: 1.0 in row m + p
//   rows 0..m-1           A x + t s = b
//   rows m..m+n-1         -s Q x + A'y + z_x = s c
//   rows m+n..n+2m-1      t_i y_i + z_s = 0
// where t_i is +1 for 'L' and 'E' rows, -1 for 'G' rows, and for an 'R' row +1 when the first
// coefficient of its range column is positive, else -1. The objective is zero; the objective
// sense, offset and problem type are the QP's.
#pragma once

struct Environment;
struct Problem;

// Builds the KKT program of qp (which has a quadratic objective) from its unscaled data (the
// QP is unscaled in place) into its QpData, letting go of an earlier one first. The program
// lives and dies with the QP: it is not on the environment's owned list. 0, QVRERR_NO_MEMORY
// or the constructor's status; on failure the slot is left empty.
int qp_kkt_build(Environment *env, Problem *qp);
// Copies the QP's bounds (unscaled in place) onto the x columns and the bounds of each range
// column onto the slack of its 'R' row, in the KKT program's scaling, and marks them current.
void qp_kkt_copy_bounds(Environment *env, Problem *qp);
