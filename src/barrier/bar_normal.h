// The barrier's normal-equations matrix A*Theta*A' as its ordering and symbolic factorisation
// read it: the constraint matrix column-wise and row-wise, the dense-column marks and the
// dense columns' row-wise index; and the row permutations applied to the matrix.
#pragma once

#include "linalg/chol_factor.h"

struct BarrierProblem;
struct Environment;

// The constraint matrix of the barrier: the problem view's arrays (not owned).
struct BarMatrix {
    int m;                  // rows
    int ncols;              // columns, the range columns of ranged rows included
    const int *colbeg;      // ncols: first entry of each column
    const int *colend;      // ncols: one past the last entry
    int *rowind;            // row of each entry, ascending within a column
    double *val;            // value of each entry
    double *rhs;            // m right-hand sides, moved with the rows; NULL for none
    char *sense;            // m row senses, moved with the rows; NULL for none
    const int *rowbeg;      // m+1: row-wise copy, start of each row
    const int *rowcol;      // column of each row-wise entry
    const int *rowpos;      // position of each row-wise entry in the column-wise arrays
    const int *dense;       // ncols: nonzero for a column taken out as dense; NULL for none
    int ncones;             // cones of the barrier for quadratic constraints; 0 for none
    const int *conebeg;     // ncones+1: start of each cone's members
    const int *conemem;     // member columns of the cones, each cone's head first
};

// The matrix of the barrier's problem view: its columns, row-wise copy, right-hand sides and
// senses, dense marks and cone lists. The rows the view moves are the problem view's own.
void bar_matrix_view(const BarrierProblem *bp, BarMatrix *a);

// The dense columns and their row-wise index over the m + count factor rows.
struct BarDenseRows {
    int count;              // dense columns
    const int *cols;        // their column indices, increasing (not owned)
    int *rowbeg;            // m+count+1: start of each row's dense entries; owned
    int *which;             // per entry: the dense column's number in cols; owned
    double *val;            // per entry: its value; owned
};

// Copies len ints of source into a new array stored in *slot (one int when len is 0).
int bar_dup_int_array(int **slot, const int *source, int len);

// The row lists the ordering and the symbolic factorisation read per column: lens and lists
// (ncols each) hold the matrix's columns on entry; every member of a cone then gets one
// shared sorted list, the union of the rows of the cone's members, owned by its first member.
// 0 or QVRERR_NO_MEMORY; the lists made so far stay for bar_cone_row_patterns_free.
int bar_cone_row_patterns(Environment *env, const BarMatrix *a, int *lens, const int **lists);
// Frees each cone's shared list through its first member and clears the other members'
// pointers; cones whose list was not made keep their own columns.
void bar_cone_row_patterns_free(Environment *env, const BarMatrix *a, const int **lists);
// The per-column row lists of a (with the cones' shared lists): *lens and *lists are new
// arrays of ncols entries. 0 or QVRERR_NO_MEMORY (nothing left to free).
int bar_column_patterns(Environment *env, const BarMatrix *a, int **lens, const int ***lists);
void bar_column_patterns_free(Environment *env, const BarMatrix *a, int **lens,
                              const int ***lists);

// Orders A*A' without the dense columns by BARORDER into f->perm; nothing for m = 0. stop
// (NULL: none) ends the ordering early. Returns 0, QVRERR_NO_MEMORY or the stop's status.
int fillord_order_normal(Environment *env, const BarMatrix *a, CholFactor *f, StopWatch *stop);
// Applies an ordering to the rows: new row k is old row perm[k] in the row indices (each
// column sorted again), the right-hand sides and the senses. scratch holds m ints and temp m
// doubles, both the caller's: the rows are the problem's own, so moving them back after a
// failure must not depend on an allocation. The row-wise copy is left as it was: the caller
// rebuilds it.
void bar_permute_rows(BarMatrix *a, const int *perm, int *scratch, double *temp);
// Reorders v[0..m) in place so that new entry k is old entry perm[k]; a NULL v is left.
// Returns m.
int bar_permute_vector(int m, const int *perm, double *v, int *scratch);

// Fills the dense rows index of d from the matrix (rows as the matrix holds them now); the
// old index arrays are freed. 0 or QVRERR_NO_MEMORY.
int bar_dense_rows_build(Environment *env, const BarMatrix *a, BarDenseRows *d);
void bar_dense_rows_free(BarDenseRows *d);

// The symbolic factorisation of A*A' with the dense columns (d NULL or count 0 for none)
// appended as rows m..n-1 of f: the matrix rows are factor positions on entry (the ordering
// applied and the row-wise copy rebuilt); the amalgamation's renumbering is applied to the
// matrix rows and the dense index, and the caller rebuilds the row-wise copy. Ends with the
// factor statistics for threads threads. stop (NULL: none) ends the structure's build early;
// the rows are then as on entry. 0, QVRERR_NO_MEMORY or the stop's status.
int chol_symbolic_normal(Environment *env, BarMatrix *a, BarDenseRows *d, CholFactor *f,
                         bool print, int threads, StopWatch *stop);

// What the loader of the normal matrix reads: the matrix (rows in factor positions, row-wise
// copy current), the dense rows, and the iteration's weights.
struct BarNormalLoader {
    const BarMatrix *a;
    const BarDenseRows *d;  // NULL without dense columns
    const int *unit_col;    // ncols: 1 when every coefficient of the column is 1.0; NULL none
    const double *theta;    // ncols + m: column weights, then the rows' slack weights
    const int *dependent;   // m: nonzero for a row marked dependent; NULL for none
};

// Adds column i (rows i and below) of the normal matrix of the loader into v, indexed by
// factor position. Row i < m: the slack weight plus sum over the non-dense columns k of
// theta_k a_ik a_jk, and a_{i,k_t} in row m + t for each dense column k_t; nothing for a
// dependent row. Row m + t: -1/theta of dense column t.
void bar_normal_column(const void *loader, int i, double *v);
// Adds to work[r] the cost of forming the normal matrix at row r: 2(len - k) for the k-th
// entry (rows ascending) of each non-dense column of len entries. work holds m doubles.
void bar_formation_work(const BarMatrix *a, double *work);
