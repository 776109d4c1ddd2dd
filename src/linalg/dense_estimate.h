// The cost model of dense columns over a histogram of column lengths: which nonzeros of A*A'
// each length class creates, and the length above which columns are cheaper kept out of the
// normal matrix. Arrays only, so the barrier's dense-column detection and presolve's estimate
// of the primal and dual formulations share it.
//
// A histogram of m rows has m+1 entries: hist[k] columns of exactly k nonzeros.
#pragma once

struct Environment;

// The first length with a class of its own: with kmax the largest length that occurs and nnz
// the total of the histogram's entries, kmax + 1 when that is below 5 nnz / m (integer
// division), else 5 nnz / m. Shorter columns share class 0.
int chol_dense_class_start(int m, const int *hist);

// fill[0..m]: fill[0] the nonzeros strictly below the diagonal of A*A' made by the columns
// shorter than the class start t0, fill[k] (k >= t0) those the columns of length k add to the
// sparser classes; each pair of rows is counted once, for its sparsest class. Classes above
// trunc(sqrt(100 min(n, m))) + 100 are estimated without their rows. The matrix comes
// column-wise (colbeg, colend, rowind) and row-wise (row i at rowbeg[i] .. rowend[i], or up to
// rowbeg[i+1] when rowend is NULL; column indices rowcol). With collen NULL the column and row
// lengths are formed here from the starts and ends (rowlen is then not read). 0 or
// QVRERR_NO_MEMORY.
int chol_dense_fill_estimate(Environment *env, const int *hist, double *fill, int n,
                             const int *collen, const int *colbeg, const int *colend,
                             const int *rowind, int m, const int *rowlen, const int *rowbeg,
                             const int *rowend, const int *rowcol);

// The largest column length still kept in the normal matrix (longer columns are dense) and its
// estimated cost: d(d-1) + 1000 + fill of the kept classes + 0.025 m d with d the columns
// taken out. A shorter threshold must cost 20% less to win, and fewer than
// min(max(10, min(500, trunc(0.01 m))), trunc(0.5 m)) columns may be taken out. 2100000000
// and 1e75 when no length occurs.
void chol_dense_threshold_choose(int m, const int *hist, const double *fill, int *threshold,
                                 double *cost);
