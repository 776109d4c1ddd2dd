// Room in the model's arrays, default names and the column-wise matrix storage.
//
// Capacities grow by the ROWGROWTH, COLGROWTH and NZGROWTH parameters beyond what is needed,
// name stores by 17 bytes a name. Default names are a prefix letter ('x' columns, 'c' rows,
// 'q' quadratic constraints) and a running number that follows the numbers already in use.
// Internal columns 0 .. range_end-1 keep their entries at matbeg[j] .. matend[j]-1 in
// increasing order of position, with free room allowed between columns.
#pragma once
#include <cstddef>

struct Environment;
struct Problem;
struct LpData;

// Bytes a default name store reserves per name.
constexpr int kNameBytesPerItem = 17;

// Room for newcols structural columns, newrows rows, newranges range columns (one entry each),
// newnz entries and the given names; ctype only says whether the new columns come typed.
int lp_prepare_growth(Environment *env, Problem *lp, int newcols, int newrows, int newranges,
                      int newnz, char *const *colnames, char *const *rownames, const char *ctype);
// Rebuilds the range columns after making room for every one of them: once a range-value array
// exists each 'R' row gets a range column, also the rows that were ranged before the array was
// made and so had none, and those are counted by no caller's growth. When such columns are
// added the slack columns are rebuilt behind them.
int lp_build_range_columns_with_room(Environment *env, Problem *lp);
// Makes the range-value array when there is none. Rows that were ranged before it existed had
// no range column and held as equalities; they get their range columns (range 0) at once, so
// that range values given next take effect now rather than at some later rebuild.
int lp_ensure_range_values(Environment *env, Problem *lp);
// 'R' rows without a range column while a range-value array exists (0 without the array).
int lp_missing_range_columns(const LpData *data);
// Capacities of at least cols internal columns, rows rows, nz entries and the store bytes.
int lp_grow(Environment *env, Problem *lp, int cols, int rows, int nz, int colstore,
            int rowstore);
// Moves count names to the start of store, back to back; returns the byte past the last NUL.
char *lp_pack_names(char *store, char **names, int count);
bool lp_matrix_has_gaps(int count, const int *starts, const int *ends);
// Removes every gap; returns the new end of the last column, 0 when nothing moved.
int lp_compact_columns(LpData *data);
// found 1 and pos the entry of row in column col; else found 0 and pos = end of col.
void lp_find_coef(const LpData *data, int row, int col, int *found, int *pos);
// nrows row lists (rowstart has nrows+1 entries) to ncols columns, summing repeats of a column
// within one row; entries of each column come out in increasing row order.
void lp_transpose_sum(const int *rowstart, const int *rowind, const double *rowval, int ncols,
                      int nrows, int *colstart, int *colcount, int *colind, double *colval);
// Folds repeated indices of ind[start..end-1] into their first occurrence and writes the
// survivors from position first on; mark (-1 per index) is restored. Returns the survivors.
int lp_merge_duplicates(int *ind, double *val, int start, int end, int first, int *mark);
