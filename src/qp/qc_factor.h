// The matrix of one quadratic constraint as its factor reads it: the merged Q over the
// constraint's distinct columns (compact positions), column-wise with both triangles, and the
// hooks through which the ordering, the symbolic factorisation and the numeric factorisation
// reach it (the matrix kind 'c').
#pragma once
#include <cstdint>

#include "linalg/chol_factor.h"

struct Environment;
struct QConstraint;

struct QcFactorBlock {
    int n;              // compact order: distinct columns of the constraint's terms
    int *cols;          // n: compact position to column, increasing
    int *beg;           // n+1: entries of compact column c at beg[c] .. beg[c+1]-1
    int *ind;           // compact row of each entry, ascending in a column, no repeats
    double *val;        // value of each entry: Q(r, c) with x'Qx the constraint's terms
    CholFactor *chol;   // the factor; perm and iperm map factor and compact positions. Owned;
                        // NULL until made
};

// Merges the terms of qc into a new block: v x_r x_c adds v to Q(r, r) when r = c, else v/2 to
// Q(r, c) and to Q(c, r); repeated terms add up. 0 or QVRERR_NO_MEMORY (nothing left behind).
int qc_block_build(const QConstraint *qc, QcFactorBlock **out);
void qc_block_free(QcFactorBlock **block);

// The graph of the merged Q for the ordering (an OrderDescriptor's adjacency, source the
// block): per compact position its off-diagonal rows. 0 or QVRERR_NO_MEMORY (total so far
// stored).
int qc_order_adjacency(Environment *env, const void *block, int64_t *total, int *degrees,
                       int **lists, int *scratch, int *marks);
// The factor positions at or after j of the Q column at factor position j (a CholSource's
// column_rows, data the block).
void qc_symbolic_column(const void *block, int j, int *rows, int *marks, int *count);
// Stores the entries of the Q column at factor position j into w at their factor positions;
// other entries of w are left as they are.
void qc_factor_load_column(const void *block, int j, double *w);

// Orders the block's merged Q (kind 'c') under BARORDER into its factor's perm; nothing for
// an order of 0. The factor must exist. 0 or QVRERR_NO_MEMORY.
int fillord_order_qc(Environment *env, QcFactorBlock *block);
// The symbolic factorisation of kind 'c' on the block's factor (perm set by the ordering):
// iperm, the structure, the statistics ("factor of Q", printed) and a one-thread workspace.
// 0 or QVRERR_NO_MEMORY.
int chol_symbolic_qc(Environment *env, QcFactorBlock *block);
