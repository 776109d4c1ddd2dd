// The set-partitioning file reader: a fixed-column text file of rows covered by columns, read
// into the arrays of a model whose rows are equalities with right-hand side 1 and whose
// columns are binary with coefficients 1.
#pragma once

struct Environment;

// The output cells, every one required.
struct ParCells {
    int *ncols, *nrows, *objsen;
    double **obj, **rhs;
    char **sense;
    int **matbeg, **matcnt, **matind;
    double **matval, **lb, **ub;
    int *colspace, *rowspace, *nzspace;
    char **ctype;
};

// Reads filename (default extension ".par", compressed names allowed). 0, a positive code not
// yet printed (1002, 1004, 1001, 1525, 1526, 1563), or a negated code already printed (1423,
// 1527, 1528). On failure every array cell is NULL and every count 0.
int par_read_core(Environment *env, const char *filename, const ParCells &cells);
