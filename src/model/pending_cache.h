// The pending-additions cache: additions held back and applied to the model in one batch.
//
// Columns, rows and coefficients that do not fit the model's arrays are appended here and
// applied when the batch grows large or a call needs the whole model (making the problem
// current). Indices of pending columns and rows are absolute: a pending column's position in
// the cache is its index minus cols0, a pending row's its index minus rows0. Exact zeros and
// NaN coefficients are never entered.
#pragma once

struct Environment;
struct Problem;
struct NameTable;
struct DefaultNumberScan;

struct PendingCache {
    int cols0;            // column count when the batch began; updated once columns apply
    int rows0;            // row count when the batch began; updated once rows apply
    int nzcap0;           // nonzero capacity when the batch began (0 in a new cache)
    int empty;            // 1 nothing pending; 0 something added since the last flush
    int col_count;        // pending columns, <= col_cap
    int col_cap;
    double *col_obj;      // objective per pending column
    double *col_lb;       // lower bound per pending column
    double *col_ub;       // upper bound per pending column
    char *col_type;       // column type per pending column; NULL until a type is given
    NameTable *col_names; // names of the pending columns, letter 'x'; NULL until needed
    int row_count;        // pending rows, <= row_cap
    int row_cap;
    double *row_rhs;      // right-hand side per pending row
    char *row_sense;      // sense per pending row
    double *row_rngval;   // range value per pending row (always present with rows)
    NameTable *row_names; // names of the pending rows, letter 'c'; NULL until needed
    int nz_mode;          // pending coefficients: 0 none, 1 row lists, 2 column lists, 3 triplets
    int first_line;       // index of the first row or column of the lists; -1 none
    int lines_total;      // lines appended in list form since the mode was set
    int nz_count;         // pending coefficients, <= nz_cap
    int nz_cap;
    int *trip_row;        // triplet form: row of each coefficient
    int *trip_col;        // triplet form: column of each coefficient
    int line_count;       // list form: lists, <= line_cap
    int line_cap;
    int *line_beg;        // list form: first coefficient of each list
    int *line_ind;        // list form: the other index of each coefficient
    double *nz_val;       // value of each coefficient, both forms
    int qp_count;         // pending quadratic-objective coefficients, <= qp_cap
    int qp_cap;
    int *qp_row;
    int *qp_col;
    double *qp_val;
};

// Frees the cache at *cache and makes an empty one for cols and rows; 0 or QVRERR_NO_MEMORY.
int lp_cache_create(PendingCache **cache, int cols, int rows);
void lp_cache_begin(PendingCache *cache, int cols, int rows, int nzcap);
void lp_cache_free(PendingCache **cache);
void lp_cache_clear(PendingCache *cache);
// 1 when the batch has grown beyond the model it is added to (at least 10 items a kind).
int lp_cache_needs_flush(const PendingCache *cache);

int lp_cache_add_cols(Environment *env, Problem *lp, int n, const double *obj, const double *lb,
                      const double *ub, const char *type, char *const *names);
int lp_cache_add_rows(Environment *env, Problem *lp, int n, const double *rhs, const char *sense,
                      const double *rngval, char *const *names);
// Coefficients of the new columns first .. first+n-1 as column lists of row indices.
int lp_cache_add_col_nzs(Environment *env, Problem *lp, int first, int n, int nnz,
                         const int *beg, const int *ind, const double *val);
// Coefficients of the new rows first .. first+n-1 as row lists of column indices.
int lp_cache_add_row_nzs(Environment *env, Problem *lp, int first, int n, int nnz,
                         const int *beg, const int *ind, const double *val);
int lp_cache_add_triplets(Environment *env, Problem *lp, int n, const int *rows,
                          const int *cols, const double *vals);
// Each (i, j, v) is queued, and (j, i, v) as well when i != j.
int lp_cache_add_qpcoefs(Environment *env, Problem *lp, int n, const int *rows, const int *cols,
                         const double *vals);
int lp_cache_lists_to_triplets(PendingCache *cache);

// What a cache held before a call that adds in several steps, so that a failed step takes the
// whole call back: counts, the batch's start, and the names' count and default numbering.
struct CacheMark {
    PendingCache then;   // the cache's fields then; its arrays may have moved since
    int col_name_count, row_name_count, col_name_counter, row_name_counter;
};
CacheMark lp_cache_mark(const PendingCache *cache);
// Drops everything added since the mark. Lists turned into triplets since then stay triplets,
// which apply alike; arrays keep their grown capacity.
void lp_cache_rollback(PendingCache *cache, const CacheMark &mark);

// Changes of pending items, by absolute index.
void lp_cache_set_bound(PendingCache *cache, int col, char which, double value);
void lp_cache_set_obj(PendingCache *cache, int col, double value);
int lp_cache_chg_ctype(PendingCache *cache, int col, char type);
void lp_cache_set_rhs(PendingCache *cache, int row, double value);
void lp_cache_set_rngval(PendingCache *cache, int row, double value);
void lp_cache_set_sense(PendingCache *cache, int row, char value);
// Rename pending columns (rows); cols (rows) and stored are the problem's count and names,
// scan its default-number scan of those names.
int lp_cache_chg_colname(PendingCache *cache, int cols, char *const *stored,
                         DefaultNumberScan *scan, int n, const int *indices,
                         char *const *names);
int lp_cache_chg_rowname(PendingCache *cache, int rows, char *const *stored,
                         DefaultNumberScan *scan, int n, const int *indices,
                         char *const *names);
int lp_cache_count_int(const PendingCache *cache);
int lp_cache_count_bin(const PendingCache *cache);
int lp_cache_count_semicont(const PendingCache *cache);
int lp_cache_count_semiint(const PendingCache *cache);

// Applies everything pending; notify announces the change codes. Room for the whole batch is
// made first: failing that leaves the batch pending and the model as it was. A later failure
// is returned after everything still pending is discarded.
int lp_cache_flush(Environment *env, Problem *lp, int notify);
