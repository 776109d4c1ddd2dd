// Root set-up that the separators, probing and propagation read: the row-wise copy of the MIP
// problem's matrix with an objective row, a class per row saying what values its slack takes,
// and per column a list of dominated columns that may be fixed at their lower bounds below a
// down branch. The records live in the MIP context.
//
// Entry order inside every row of the copy and inside the objective row: the binary columns
// first by decreasing |coefficient|, then the general integer columns the same way, then the
// others. Only coefficients of magnitude above kRowCopyTolerance are copied.
#pragma once

struct Environment;
struct Problem;

constexpr double kRowCopyTolerance = 1e-13;

struct RowCopy {
    int rows;             // rows of the copy; -1 when there is none
    int *beg;             // rows + 1 entries: start of each row, cumulative from 0; owned
    int *end;             // rows entries: end of each row; owned
    int *ind;             // column of each entry; owned
    double *val;          // coefficient of each entry; owned
    char *slack_class;    // per row: 'C' any value, 'B' 0 or 1, 'I' integral; owned
    int obj_count;        // entries of the objective row
    double obj_constant;  // objective sense x the problem's objective offset
    int *obj_ind;         // columns with a nonzero objective; owned
    double *obj_val;      // objective sense x coefficient (x column scale when scaled); owned
};

// Per column j, the columns fixed at their lower bounds in the subtree of a down branch on j.
struct DominanceLists {
    int cols;             // entries of lengths and lists; 0 when there are none
    int *lengths;         // list length per column; owned
    int **lists;          // per column its list or NULL; owned with every list
};

// Frees a former copy and builds the copy and the objective row from the problem's matrix;
// QVRERR_NO_MEMORY leaves the partial arrays to cut_rowmat_free.
int cut_rowmat_build(const Problem *lp, RowCopy *copy);
// Frees the copy and the objective row: rows -1, objective entries 0. The slack classes stay.
void cut_rowmat_free(RowCopy *copy);
// Slack classes of every row over the global bounds glb and gub (unscaled); nothing when the
// class array is absent. 'C' for an equality row, a continuous column or a non-integral
// coefficient; otherwise 'B' when every column is binary and the largest slack is 1 (within
// 1e-6), else 'I'.
void cut_classify_row_slacks(const Problem *lp, RowCopy *copy, const double *glb,
                             const double *gub);
// Builds the dominance lists of the problem's integer columns from its matrix and the row
// copy within a work budget; 0 or QVRERR_NO_MEMORY (the lists made so far stay).
int cut_find_dominated_columns(Environment *env, const Problem *lp, const RowCopy *copy,
                               DominanceLists *dom);
void cut_dominance_lists_free(DominanceLists *dom);
