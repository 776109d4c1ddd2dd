// Writing new columns, rows and coefficients into the model's arrays.
//
// The appliers behind direct additions and behind the flush of the pending-additions cache:
// they make room through lp_prepare_growth, keep the range and slack columns behind the
// structural columns, extend the start for the new items and keep the begin/count/end
// layout. None announces a change code; the caller does.
//
// A begin array gives each line's first entry; a line ends where the next begins and the last
// at the nonzero count. Indices are not checked here (the callers validate under DATACHECK).
// Values whose magnitude is not above 0 (NaN included) are never stored.
#pragma once

struct Environment;
struct Problem;

int lp_append_cols(Environment *env, Problem *lp, int count, const double *obj, const double *lb,
                   const double *ub, const char *ctype, char *const *names);
// in_place 1: the caller has made sure that no internal column needs to be rebuilt.
int lp_append_rows(Environment *env, Problem *lp, int count, const double *rhs,
                   const char *sense, const double *rngval, char *const *names, int in_place);
// Entries of the empty columns first .. first+count-1, appended just before.
int lp_add_nzs_by_col(Environment *env, Problem *lp, int first, int count, int nnz,
                      const int *beg, const int *ind, const double *val);
// Entries of the rows first .. first+count-1, appended just before. in_place 1: every touched
// column has room behind it for its new entries.
int lp_add_nzs_by_row(Environment *env, Problem *lp, int first, int count, int nnz,
                      const int *beg, const int *ind, const double *val, int in_place);
// Entries at (row, column) places of the stored problem that hold no entry yet; a repeated
// place keeps the later value.
int lp_add_nzs_triplets(Environment *env, Problem *lp, int count, const int *rows,
                        const int *cols, const double *vals);

// Start fix-ups after new columns (rows) with coefficients: the start reduced costs of the new
// columns lose pi * a, the start slacks of the new rows take the activity of the start x.
void lp_start_new_col_dj(Environment *env, Problem *lp, int first);
void lp_start_new_row_slack(Environment *env, Problem *lp, int first);
