// Ordering and symbolic factorisation of the quadratic objective Q, on its compact arrays:
// the columns that take part in Q (qcols, compact position to column; qcolpos back) and
// the entries of each column (qbeg[c], qcnt[c] into qind).
#pragma once

#include "linalg/chol_factor.h"

struct Environment;

// Orders Q by BARORDER into perm[0..n); nothing for n <= 0. 0 or QVRERR_NO_MEMORY.
int fillord_order_q(Environment *env, int n, const int *qcols, const int *qbeg, const int *qcnt,
                    const int *qind, const int *qcolpos, int *perm);
// The symbolic factorisation of Q in f (n columns): factor column j is the Q column
// colmap[perm[j]], its entries at begin[c] .. begin[c]+count[c]-1 of index, an entry's row r
// at factor position iperm[rowmap[r]]. perm and iperm hold the ordering on entry and the
// factor's final ordering on return. Ends with the statistics ("factor of Q"), printed.
int chol_symbolic_q(Environment *env, CholFactor *f, int n, const int *colmap, const int *begin,
                    const int *count, const int *index, const int *rowmap, int *perm,
                    int *iperm);
