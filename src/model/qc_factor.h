// The factor of one quadratic constraint's Q: Q = L D L' over the distinct columns of its
// terms, held in the constraint's work fields (model/qconstraint.h), and the loaders through
// which the ordering, the symbolic and the numeric factorisation read Q (the matrix kind 'c').
// The conic reformulation of presolve factors every general constraint once and reads the
// columns of L back; the barrier's Cholesky code reaches the same loaders.
#pragma once
#include <cstdint>

struct Environment;
struct QConstraint;

// Factors the constraint's Q times multiplier, unless it already has a factor: records the
// dimension (problem columns) and the multiplier, indexes the distinct columns, builds the
// symmetric expansion when Q is not diagonal, orders, and factors with BAROOC off and the
// barrier's threads; the expansion and the factor's work buffers are freed afterwards, so
// the factor is for reading. Pivot trouble is no error (qc_is_psd
// tells). 0, QVRERR_NO_MEMORY or a status of the factorisation; on failure the work state is
// dropped whole.
int qc_factor(Environment *env, QConstraint *q, int dimension, double multiplier);
// The distinct columns of the triples into col_list, ascending; distinct_cols their number.
// 0 or QVRERR_NO_MEMORY (nothing kept).
int qc_index_columns(QConstraint *q, int dimension);
// The symmetric expansion of an indexed Q, in col_list positions, grouped by column; nothing
// when every triple is diagonal. 0 or QVRERR_NO_MEMORY (nothing kept).
int qc_expand_symmetric(QConstraint *q);

// The loaders of kind 'c'; source is the QConstraint, indexed (and expanded unless diagonal).
// Per distinct column its partners other than itself (col_list positions), as an
// OrderDescriptor's adjacency asks. 0 or QVRERR_NO_MEMORY (lists made so far stay for the
// ordering to free).
int qc_order_adjacency(Environment *env, const void *source, int64_t *total, int *degrees,
                       int **lists, int *scratch, int *marks);
// Appends to rows the factor positions at or after j of the partners of the column at factor
// position j, each once (a CholSource's column_rows).
void qc_symbolic_column(const void *source, int j, int *rows, int *marks, int *count);
// Scatters multiplier times the column at factor position j into w at its partners' factor
// positions; other entries of w are left as they are.
void qc_factor_load_column(const void *source, int j, double *w);

// The problem columns of the factored constraint in factor order: cols[k] for k below
// distinct_cols.
void qc_factor_column_map(const QConstraint *q, int *cols);
// Column k of L: *count factor positions and values, the pivot first (its position k).
void qc_factor_get_column(const QConstraint *q, int k, int *count, int *rows, double *values);
// False when the factor has a pivot below -1e-10.
bool qc_is_psd(const QConstraint *q);
