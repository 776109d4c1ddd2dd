// Thorough checks of the caller's arrays, run by the exports while QVR_PARAM_DATACHECK is on.
//
// Every validator takes the environment first, returns 0 when the data pass and passes a NULL
// array. A fault that has a message of its own is printed on the error channel here and returned
// negated (already printed); QVRERR_BAD_ARGUMENT, QVRERR_INDEX_RANGE and Err::DuplicateEntry are
// returned positive, for the reporter to print. The scan stops at the first fault, except that
// lp_check_counts reports every overlapping pair it meets.
//
// Kind letters say what indices address and so which message a bad index gets: 'c' columns
// (QVRERR_COL_INDEX_RANGE), 'r' rows (QVRERR_ROW_INDEX_RANGE), 'n' network nodes
// (Err::NodeIndexRange), 'a' arcs (Err::ArcIndexRange); any other letter gives QVRERR_INDEX_RANGE
// without a message.
#pragma once

struct Environment;

// Items as no model can hold them, refused whatever DATACHECK is: a non-finite number
// (Err::EntryTooLarge), an unknown sense letter (Err::BadSense), a NULL name (Err::NullName). Any
// array may be NULL.
int lp_check_row_values(Environment *env, int n, const double *rhs, const char *sense,
                        const double *rngval, char *const *names);
int lp_check_col_values(Environment *env, int n, const double *obj, const double *lb,
                        const double *ub, char *const *names);

// Prints the index message of kind for entry and returns its negated code, or QVRERR_INDEX_RANGE.
int lp_index_fault(Environment *env, char kind, int entry);

int lp_check_objsen(Environment *env, int objsen);
int lp_check_name_array(Environment *env, int n, char *const *names);
int lp_check_numbers(Environment *env, int n, const double *values);
// marks: zeroed ints over the index range; left zeroed when the list passes.
int lp_check_no_duplicates(Environment *env, int n, const int *indices, int *marks);
int lp_check_begin_ascending(Environment *env, int n, int limit, const int *beg);
int lp_check_counts(Environment *env, int dim, int n, int limit, const int *beg, const int *cnt);
// nlists lists, list j at beg[j] .. beg[j+1]-1, the last ending at nnz-1.
int lp_check_sparse_lists(Environment *env, char kind, int dim, int nlists, int nnz,
                          const int *beg, const int *ind, const double *val);
// nlists lists, list j at beg[j] .. beg[j]+cnt[j]-1.
int lp_check_counted_lists(Environment *env, char kind, int dim, int nlists, const int *beg,
                           const int *cnt, const int *ind, const double *val);
int lp_check_index_list(Environment *env, char kind, int dim, int n, const int *indices,
                        int unique);
int lp_check_indices_unique(Environment *env, char kind, int dim, int n, const int *indices);
int lp_check_indices(Environment *env, char kind, int dim, int n, const int *indices);
int lp_check_bound_types(Environment *env, int n, const char *letters);
int lp_check_ctypes(Environment *env, int n, const char *letters);
int lp_check_senses(Environment *env, int n, const char *letters);
int lp_check_sostypes(Environment *env, int n, const char *letters);
int lp_check_priorities(Environment *env, int n, const int *values);
int lp_check_directions(Environment *env, int n, const int *values);
int lp_check_basis_status(Environment *env, int n, const int *values);
// Every value strictly between lo and hi; heads of kind 'c' encode rows as -r-1.
int lp_check_heads(Environment *env, char kind, int lo, int hi, int n, const int *values);
