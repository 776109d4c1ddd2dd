// The row-wise copy of the internal constraint matrix kept on a problem for the simplex's
// pivot rows and reduced costs. One allocation holds the header and the four main arrays.
#pragma once

struct Problem;

struct RowMatrix {
    int valid;               // 1 when the copy matches the current basis and data
    int nz_capacity;         // entries col_index and value can hold
    int nrows;               // number of rows at allocation
    int nparts;              // number of column parts; 0 = unpartitioned
    int *part_start;         // (nparts + 1) arrays of nrows ints; separate allocation
    unsigned char *unit_row; // per row: every stored entry is +1 (partitioned); separate
    int *row_start;          // first position of each row
    int *row_end;            // one past the last stored entry of each row
    int *col_index;          // internal column index of each stored entry
    double *value;           // the stored coefficient
};

// Marks the copy out of date; nothing without a copy.
void rowmat_invalidate(Problem *lp);
// Frees the copy of a valid problem and clears the dual state's cached pivot row.
void rowmat_free(Problem *lp);
