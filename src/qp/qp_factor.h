// The factor of sense times Q and the convexity tests of the quadratic objective: the LDL'
// factor over the columns that take part in Q (the barrier's supernodal machinery, held in
// core), the columns whose pivots are unusable, the significant entries of the scaled factor,
// the quick test the optimisers run before they start, and a direction of negative curvature.
#pragma once

struct CholFactor;
struct Environment;
struct Problem;
struct QpData;

// What the numeric factorisation loads for the factor of Q.
struct QpFactorBlock {
    CholFactor *chol;        // the factor
    const QpData *qp;        // the objective
    double sense;            // 1.0 minimise, -1.0 maximise
};

// Replaces the QFactor of qp by a new one of order nqcols with zero pivot statuses. 0 or
// QVRERR_NO_MEMORY (a partial record stays attached).
int qp_factor_alloc(QpData *qp);
// Orders, factors symbolically and numerically, and marks the unusable pivots of sense * Q;
// BAROOC is off while it runs. 0 or QVRERR_NO_MEMORY. Pivot trouble is recorded, not refused.
int qp_factor(Environment *env, QpData *qp, double sense);
// The loader of kind 'q' (source a QpFactorBlock).
void qp_factor_load_column(const void *block, int k, double *w);
// Sets w[k] to 0.0, then stores column k (factor position) of sense * Q at factor positions.
void qp_load_q_column(const QpData *qp, double sense, int k, double *w);
// Column k of the factor: rows (factor positions) and values, the pivot first.
void qp_factor_get_column(const QpFactorBlock *block, int k, int *count, int *rows,
                          double *vals);
// Marks the factor positions with a negative, NaN or tiny pivot as dropped and counts the
// significant entries of the scaled factor per compact position. 0 or QVRERR_NO_MEMORY.
int qp_factor_mark_pivots(const QpFactorBlock *block);
// 1 when no sign of non-convexity for the objective sense is found (diagonals, stored 2 by 2
// minors, the negative pivots of an existing factor), 0 otherwise.
int qp_is_psd_quick(const Problem *lp);
// A unit direction x (one value per structural column) with x' (sense Q) x < 0. 0,
// Err::NotQuadratic (no quadratic objective), QVRERR_BAD_ARGUMENT (x NULL), Err::QNotIndefinite
// (none found; x zero), or a factoring error.
int qp_indef_certificate(Environment *env, Problem *lp, double *x);
