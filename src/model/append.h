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
// The internal columns are rebuilt only when new ranged rows come; otherwise the slack list
// grows. in_place (1 on the direct way, 0 from the pending cache) no longer changes this.
int lp_append_rows(Environment *env, Problem *lp, int count, const double *rhs,
                   const char *sense, const double *rngval, char *const *names, int in_place);
// Entries of the empty columns first .. first+count-1, appended just before.
int lp_add_nzs_by_col(Environment *env, Problem *lp, int first, int count, int nnz,
                      const int *beg, const int *ind, const double *val);
// Work arrays of the coefficient steps that follow appended rows and columns. They are made
// before anything is appended, for the sizes the model will have, so that a step that runs
// after the appends never fails for memory and a batch applies whole or not at all.
struct NzScratch {
    int *col_need;    // [cols + rows]: entries each internal column is to hold
    int *col_count;   // [cols + 1], triplets only: new entries per structural column
    int *col_start;   // [cols + 1], triplets only: first sorted place of each column
    int *row_mark;    // [rows], triplets only: a row's sorted place in the column at hand, or -1
    int *order;       // [count], triplets only: triplet numbers sorted by column
    int *slot;        // [count], triplets only: per sorted place, the triplet whose value wins
};
// Arrays for a model of cols structural columns and rows rows, and for count triplets when
// triplets is set; on failure none is kept.
int lp_nz_scratch_create(NzScratch *s, int cols, int rows, int count, bool triplets);
void lp_nz_scratch_free(NzScratch *s);

// Entries of the rows first .. first+count-1, appended just before. in_place 1: every touched
// column has room behind it for its new entries, and scratch may be NULL; otherwise the
// columns are laid out anew in scratch's arrays.
int lp_add_nzs_by_row(Environment *env, Problem *lp, int first, int count, int nnz,
                      const int *beg, const int *ind, const double *val, int in_place,
                      NzScratch *scratch);
// Entries at (row, column) places of the stored problem that hold no entry yet; a repeated
// place keeps the later value. scratch was made with triplets for at least count triplets.
int lp_add_nzs_triplets(Environment *env, Problem *lp, int count, const int *rows,
                        const int *cols, const double *vals, NzScratch *scratch);

// Start fix-ups after new columns (rows) with coefficients: the start reduced costs of the new
// columns lose pi * a, the start slacks of the new rows take the activity of the start x.
void lp_start_new_col_dj(Environment *env, Problem *lp, int first);
void lp_start_new_row_slack(Environment *env, Problem *lp, int first);
