// Internal routines of the model-change exports: additions, deletions, coefficient, vector
// and name changes, and keeping a live presolved copy in step with them.
#pragma once

struct Environment;
struct Problem;
struct LpData;

// ---- Argument helpers shared by the change exports ---------------------------------------

// 1 when QVR_PARAM_DATACHECK is on.
int lp_datacheck_on(const Environment *env);
// Every index of the list within 0..dim-1; otherwise the index line of kind ('c'
// QVRERR_COL_INDEX_RANGE, 'r' QVRERR_ROW_INDEX_RANGE) naming the bad index, returned negated. Runs
// whatever DATACHECK says, because the indices address memory.
int lp_check_index_range(Environment *env, char kind, int dim, int n, const int *indices);
// Total counts including what waits in the pending-additions cache.
int lp_total_cols(const Problem *lp);
int lp_total_rows(const Problem *lp);
int lp_pending_cols(const Problem *lp);
// When nothing pending is applied under a live presolved copy, the copy would be served stale
// after the next flush: records that it is no longer kept in step.
void lp_presolved_mark_stale(Problem *lp);
// Unscales and drops the scaling when no column holds an entry any more.
void lp_drop_scaling_if_empty(Environment *env, Problem *lp);
// Repairs the status of a non-basic internal column j in a status array after a bound change.
void lp_repair_status(int *status, const LpData *d, int j);
// Stores the objective coefficient v (user units) of stored column j; a start's reduced cost
// moves with it.
void lp_store_obj(Problem *lp, int j, double v);
// Stores the right-hand side v (user units) of stored row i; a start's slack moves with it.
void lp_store_rhs(Problem *lp, int i, double v);

// ---- Additions ---------------------------------------------------------------------------

int lp_rows_fit_in_place(Problem *lp, int newrows, int newnz, const char *senses,
                         const int *rowbeg, const int *colind, char **rownames);
int lp_cols_fit_in_place(Environment *env, Problem *lp, int newcols, int newnz,
                         char **colnames);
int lp_names_fit(int count, char **names, const char *store, int store_capacity, int newcount,
                 char **newnames);
// old_end: the end of the internal columns (artificial slacks included) before the addition.
void lp_soln_insert_cols(Problem *lp, int first, int old_end, int newcols,
                         const double *lb, const double *ub);

// ---- Deletions ---------------------------------------------------------------------------

// Without change notes or the pools' release; the index map goes in the caller's buffer of
// map_size entries when it holds lp_del_map_size of them, else one is allocated.
int lp_delete_row_range(Environment *env, Problem *lp, int begin, int end, int *map = nullptr,
                        int map_size = 0);
int lp_delete_col_range(Environment *env, Problem *lp, int begin, int end, int *map = nullptr,
                        int map_size = 0);
int lp_delete_row_names(Environment *env, Problem *lp);
int lp_delete_col_names(Environment *env, Problem *lp);
void lp_dnorms_drop_rows(int *heads, double *norms, int *count, int begin, int end);
void lp_dnorms_drop_cols(int *heads, double *norms, int *count, int begin, int end);
void lp_pnorms_drop_rows(double *norms, int rows, int begin, int end);
void lp_pnorms_drop_cols(double *norms, int *count, int begin, int end);

// ---- Coefficients and names --------------------------------------------------------------

void lp_remove_coef_at(LpData *data, int column, int position);
// Drops a coefficient (row, col) that waits in the cache; 1 when one was dropped.
int lp_cache_drop_coef(Problem *lp, int row, int col);
int lp_rename_stored_rows(Environment *env, Problem *lp, int count, const int *indices,
                          char **names);
int lp_rename_stored_cols(Environment *env, Problem *lp, int count, const int *indices,
                          char **names);
