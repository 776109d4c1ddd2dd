// The row-wise copy of the internal constraint matrix kept on a problem for the simplex's
// pivot rows (alpha = rho^T A) and reduced costs (d = c - A^T pi).
//
// Unpartitioned layout (the usual one): only nonbasic columns are stored and a column at its
// upper bound (status 2) is stored negated, so the copy is the matrix of the flipped problem
// in which every nonbasic variable sits at its lower bound; the products need no status tests.
// Partitioned layout (very wide, fairly dense problems): every non-excluded column is stored
// with its own sign in ascending column order, each row is split into column parts so that a
// pass writes inside a window of columns, rows of +1 entries are flagged, and the products
// apply the statuses themselves. Upkeep operations leave a partitioned copy alone.
//
// Each row owns room for the entries of every non-excluded column, basic ones included, so a
// column entering or leaving the basis costs O(column length) and never moves another row.
// Excluded matrix columns (SimplexWork col_flags 2) never appear; slack columns always do.
#pragma once

struct Problem;
struct SimplexView;
struct PackedVector;
struct IndexedVector;

struct RowMatrix {
    int valid;               // 1 when the copy matches the current basis and data
    int nz_capacity;         // entries col_index and value can hold
    int nrows;               // number of rows at allocation
    int nparts;              // number of column parts; 0 = unpartitioned
    int *part_start;         // (nparts + 1) arrays of nrows ints; separate allocation: array k
                             // gives each row's first position whose column is >= k * width;
                             // array nparts holds the row ends
    unsigned char *unit_row; // per row: every stored entry is +1 (partitioned); separate
    int *row_start;          // nrows + 1 entries: row i owns [row_start[i], row_start[i+1])
    int *row_end;            // one past the last stored entry of each row
    int *col_index;          // internal column index of each stored entry
    double *value;           // the stored coefficient (negated for an at-upper column)
};

// Frees any present copy, then allocates one block for the problem's rows and nz entries;
// valid 0, unpartitioned. 0, or QVRERR_NO_MEMORY (no copy left).
int rowmat_alloc(Problem *lp, int nz);
// Makes the copy current: 0 at once when valid; QVRERR_NO_PROBLEM invalid problem; QVRERR_NO_MEMORY
// (copy freed).
int rowmat_build(Problem *lp);
// Marks the copy out of date; nothing without a copy.
void rowmat_invalidate(Problem *lp);
// Frees the copy of a valid problem and clears the dual state's cached pivot row.
void rowmat_free(Problem *lp);

// Basis-change upkeep of the view's copy when it is valid and unpartitioned; nothing
// otherwise, nothing for an excluded column or one beyond the slack columns. They read the
// model's columns, the statuses and the work record's column flags.
void rowmat_add_column(const SimplexView *view, int j);     // j left the basis; its present
                                                            // status applies
void rowmat_remove_column(const SimplexView *view, int j);  // j enters the basis; j is stored
void rowmat_negate_column(const SimplexView *view, int j);  // j moved to or from its upper
                                                            // bound
// Many columns changed bound at once. marks: int per internal column, zero on entry and exit.
void rowmat_negate_columns(const SimplexView *view, int count, const int *list, int *marks);

// pi = B^-T c_B (the basic costs of the solution's simplex part, one per basis position), then
// dj = c - A'^T pi by the product matching the layout. dj must not alias c.
void rowmat_duals_and_dj(Problem *lp, double *pi, double *dj, const double *c);
// Unpartitioned: dst = src (zero for NULL src) over cols entries, then dst -= y_i * row i for
// every row with y_i != 0.
void rowmat_sub_transpose_product(int rows, int cols, double *dst, const double *src,
                                  const double *y, const int *row_start, const int *row_end,
                                  const int *col_index, const double *value);
// Partitioned: the same result with the statuses applied; src must be given, dst != src.
void rowmat_sub_transpose_product_parts(int rows, int cols, double *dst, const double *src,
                                        const double *y, const RowMatrix *copy,
                                        const int *status);
// dst = base (zero for NULL base) over count entries, then dst[c] -= x_i * v for every entry
// (i, x_i) of x and every stored (c, v) of row i.
void rowmat_rows_times_packed(int count, double *dst, const double *base, const PackedVector *x,
                              const int *row_start, const int *row_end, const int *col_index,
                              const double *value);
// alpha = -(A'^T rho) over the nonbasic columns. An exact cancellation in the sparse path
// leaves the marker 1e-75 (unpartitioned). work, when given, receives the row entries touched.
void rowmat_pivot_row(IndexedVector *alpha, const PackedVector *rho, const RowMatrix *copy,
                      const int *status, int *work);
// The same product for the primal reference update: count_out = -1 on the sparse path; the
// dense path lists the first n (matrix) columns first and puts their count in count_out.
void rowmat_pivot_row_ref(int n, IndexedVector *alpha, const PackedVector *rho,
                          const RowMatrix *copy, const int *status, int *count_out);
// Dense finish of the partitioned layout: zero basic positions, negate at-upper ones, list
// the rest in ascending order.
void rowmat_pivot_row_finish(IndexedVector *alpha, const int *status);
