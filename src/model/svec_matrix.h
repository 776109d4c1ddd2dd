// Sparse vectors over the internal column space of a problem: structural columns, one range
// column per ranged row and one slack column per 'L' or 'G' row.
#pragma once

#include "linalg/indexed_list.h"
#include "linalg/sparse_vector.h"

struct Problem;
struct LpData;

// Columns 0..range_end-1 are matrix columns (structural, then range), range_end.. slacks.
// out views internal column j without copying; read-only, valid until the matrix changes.
void svec_column_view(const LpData *d, int j, PackedVector *out);
// out = -A x for x listing internal columns with multipliers; out holds one entry per row.
// marks (one per row) is all zero on entry and on return.
void svec_matrix_times_packed(const LpData *d, PackedVector *out, const PackedVector *x,
                              int *marks);

// Stores each listed value in the solution arrays by the kind of internal column: x[i] for a
// structural column, slack[r] for the range or slack column of row r.
void svec_list_scatter_solution(const IndexedList *list, const Problem *lp, double *x,
                                double *slack);
