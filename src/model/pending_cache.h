// The pending-additions cache of a problem: columns, rows and coefficients added since the
// last flush, applied in one batch when the problem is made current. Indices of pending
// columns and rows are absolute; their position in the cache is the index minus cols0 (rows0).
#pragma once

struct NameTable;

struct PendingCache {
    int cols0;               // column count when the batch began
    int rows0;               // row count when the batch began
    int nzcap0;              // nonzero capacity when the batch began (0 in a new cache)
    int empty;               // 1 nothing pending
    int col_count;           // pending columns
    int col_cap;             // capacity of the column arrays
    double *col_obj;         // objective per pending column
    double *col_lb;          // lower bound per pending column
    double *col_ub;          // upper bound per pending column
    char *col_type;          // column type per pending column; NULL until a type is given
    NameTable *col_names;    // names of the pending columns; NULL until needed
    int row_count;           // pending rows
    int row_cap;             // capacity of the row arrays
    double *row_rhs;         // right-hand side per pending row
    char *row_sense;         // sense per pending row
    double *row_rngval;      // range value per pending row
    NameTable *row_names;    // names of the pending rows; NULL until needed
    int nz_mode;             // 0 none, 1 row lists, 2 column lists, 3 triplets
    int first_line;          // index of the first row or column of the lists; -1 none
    int lines_total;         // lines appended in list form since the mode was set
    int nz_count;            // pending coefficients
    int nz_cap;              // capacity of the coefficient arrays
    int *trip_row;           // triplets: row index per coefficient
    int *trip_col;           // triplets: column index per coefficient
    int line_count;          // list form: number of lists
    int line_cap;            // capacity of line_beg
    int *line_beg;           // list form: first coefficient of each list
    int *line_ind;           // list form: the other index of each coefficient
    double *nz_val;          // value per coefficient, both forms
    int qp_count;            // pending quadratic-objective coefficients
    int qp_cap;              // their capacity
    int *qp_row;             // row index of each
    int *qp_col;             // column index of each
    double *qp_val;          // value of each
};

// Frees the cache at *cache and makes an empty one for a problem of cols and rows; 0 or 1001.
int lp_cache_create(PendingCache **cache, int cols, int rows);
void lp_cache_clear(PendingCache *cache);
void lp_cache_free(PendingCache **cache);
