// Flow path cuts for fixed-charge network structure.
//
// A flow row is an 'L' or 'E' row whose free columns are nonnegative non-binary flow columns
// with coefficients +1 (arcs into the row's node) or -1 (arcs out of it); an arc may carry a
// variable upper bound x <= u z on a binary z (its partner). From each row a path of flow rows
// is grown along the outflow arcs that carry flow at the node solution, the next row chosen by
// the estimated violation it adds, up to ten rows. A path of at least two rows gives the
// inequality
//     sum over inflow arcs j into path row s_j of x_j - sum over outflow arcs kept of x_j
//         <= sum_j D_j z_j
// where D_j is the demand of the path rows from s_j to the end (with the capacity of the
// outflow arcs left out of the cut); an arc without partner adds D_j to the right-hand side,
// and a binary shared by several arcs enters once with the largest of their demands. It is
// stored when the node solution violates it by more than 0.1.
#pragma once
#include "mipcuts/row_copy.h"

struct SeparatorWorkspace;
struct CutPool;

// What the flow paths read of the MIP problem. Plain views; nothing is owned.
struct FlowPathProblem {
    int cols;                 // structural columns
    int rows;                 // rows of the row-wise copy
    const RowCopy *copy;      // the model rows by row
    const int *matbeg;        // the matrix by column: begin, count, row, value per column
    const int *matcnt;
    const int *matind;
    const double *matval;
    const double *rhs;        // per row
    const char *sense;        // per row
    const char *ctype;        // per column; NULL reads as all continuous
    const double *lb;         // global bounds per column (1e20 infinite)
    const double *ub;
};

struct FlowPathInput {
    FlowPathProblem problem;
    const double *x;          // the node solution, one per column
    const int *partner;       // variable-upper-bound partner per column, -1 none; NULL: none
    int *partner_copy;        // cols entries: working copy of partner (marks while a cut is
                              // assembled)
    int *cut_ind;             // cols entries: the cut under construction
    double *cut_val;
};

// Flow path cuts (CutType 6) from the rows in order until limit cuts were stored. *count gets
// the cuts handed to the pool. 0 with no cut without a partner array, a row-wise copy or upper
// bounds; QVRERR_NO_MEMORY for the workspace; the pool's error ends the loop (the cuts already
// stored remain).
int cut_sep_flow_path(const FlowPathInput *in, int limit, CutPool *pool, int slot, int *count);

// Sizes the workspace's flow path arrays for the workspace's columns and rows model rows.
// 0, QVRERR_NULL_POINTER for a NULL workspace or QVRERR_NO_MEMORY.
int flow_path_reserve(SeparatorWorkspace *ws, int rows);

// Grows the path from row start and writes its cut: *nnz entries (0: none) of ind and val with
// right-hand side *rhs, violated by more than least_violation, from a path of least_rows to
// most_rows rows. The first call on a workspace reserves and classifies. partner_copy is the
// partner array's working copy (cols entries). 0, QVRERR_NULL_POINTER for a NULL workspace, or
// flow_path_reserve's error.
int flow_path_from_row(SeparatorWorkspace *ws, int start, const FlowPathProblem *p,
                       const double *x, int *partner_copy, double least_violation, int most_rows,
                       int least_rows, int *nnz, double *rhs, int *ind, double *val);
