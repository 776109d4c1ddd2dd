// The model operations behind the exports. Each takes a checked environment and problem (the
// export runs the frame) and returns 0 or a status it has not reported; the export reports it.
// Code inside the library calls these, never the exports.
#pragma once
#include <cstdint>

#include "env/env.h"

struct Environment;
struct Problem;

// ---- Problem life ------------------------------------------------------------------------

// A new empty problem, or NULL with *status set. Its environment frees it when it closes
// through destroy (lp_free_model_problem when NULL).
Problem *lp_create(Environment *env, int *status, const char *name,
                   OwnedDestroyFn destroy = nullptr);
// Frees *lp, which holds no engine record (lp_holds_engine_records), with the records the
// model owns, takes it off its environment's list and sets *lp to NULL; NULL is accepted. A
// problem that may hold engine records is freed by the solve layer (solve_free_problem).
void lp_free_model_problem(Environment *env, Problem **lp);
// A copy of the model, names, MIP and quadratic data in user units, or NULL with *status set.
Problem *lp_clone(Environment *env, Problem *lp, int *status);
int lp_copy_lp_with_names(Environment *env, Problem *lp, int numcols, int numrows, int objsen,
                          const double *obj, const double *rhs, const char *sense,
                          const int *matbeg, const int *matcnt, const int *matind,
                          const double *matval, const double *lb, const double *ub,
                          const double *rngval, char **colname, char **rowname);
// lp takes the whole model that *staged holds (the LP arrays, names, pending cache, column
// types, sets, pools, quadratic objective and constraints, MIP records and problem type) in
// place of its own, and keeps its own name and the simplex's working tolerances. Every record
// derived from the old model is dropped; the old model, MIP records included, is left in the
// staged problem, which the caller frees with them (solve_free_problem). Nothing is
// allocated, so the installation cannot fail: a model built in a problem of its own replaces a
// problem's model whole or not at all.
void lp_install_model(Environment *env, Problem *lp, Problem *staged);
int lp_copy_obj_name(Environment *env, Problem *lp, const char *objname);
int lp_chg_prob_name(Environment *env, Problem *lp, const char *probname);
int lp_unscale_prob(Environment *env, Problem *lp);

// ---- Queries -----------------------------------------------------------------------------

int lp_get_num_cols(const Problem *lp);
int lp_get_num_rows(const Problem *lp);
int lp_get_num_nz(const Problem *lp);
int lp_get_num_row_nz(const Problem *lp, const int *rowmark);
int lp_get_obj_sen(const Problem *lp);
int lp_get_prob_type(const Problem *lp);
int lp_get_stat(const Problem *lp);
int lp_get_obj(Environment *env, Problem *lp, double *obj, int begin, int end);
int lp_get_rhs(Environment *env, Problem *lp, double *rhs, int begin, int end);
int lp_get_sense(Environment *env, Problem *lp, char *sense, int begin, int end);
int lp_get_lb(Environment *env, Problem *lp, double *lb, int begin, int end);
int lp_get_ub(Environment *env, Problem *lp, double *ub, int begin, int end);
int lp_get_rng_val(Environment *env, Problem *lp, double *rngval, int begin, int end);
int lp_get_cols(Environment *env, Problem *lp, int *nzcnt, int *cmatbeg, int *cmatind,
                double *cmatval, int cmatspace, int *surplus, int begin, int end);
int lp_get_rows(Environment *env, Problem *lp, int *nzcnt, int *rmatbeg, int *rmatind,
                double *rmatval, int rmatspace, int *surplus, int begin, int end);
int lp_get_coef(Environment *env, Problem *lp, int i, int j, double *coef);

// ---- Names -------------------------------------------------------------------------------

int lp_get_col_name(Environment *env, Problem *lp, char **name, char *namestore, int storespace,
                    int *surplus, int begin, int end);
int lp_get_row_name(Environment *env, Problem *lp, char **name, char *namestore, int storespace,
                    int *surplus, int begin, int end);
int lp_get_prob_name(Environment *env, Problem *lp, char *buf, int bufspace, int *surplus);
int lp_get_obj_name(Environment *env, Problem *lp, char *buf, int bufspace, int *surplus);
int lp_get_col_index(Environment *env, Problem *lp, const char *name, int *index);
int lp_get_row_index(Environment *env, Problem *lp, const char *name, int *index);
int lp_chg_row_name(Environment *env, Problem *lp, int cnt, const int *indices, char **newname);
int lp_chg_col_name(Environment *env, Problem *lp, int cnt, const int *indices, char **newname);
int lp_chg_name(Environment *env, Problem *lp, int key, int ij, const char *newname);
int lp_del_names(Environment *env, Problem *lp);

// ---- Changes -----------------------------------------------------------------------------

// How an engine record that classifies the columns by their bounds follows a bound change
// made in place: leave is called for column j before its bounds change and enter after, once
// per entry of the change list. Given by the caller (the solve layer passes the simplex's);
// without hooks the change leaves STALE_WORK_COUNTS, and the classification is made afresh.
struct ColumnBoundHooks {
    void (*leave)(Problem *lp, int j);
    void (*enter)(Problem *lp, int j);
};

// The data-level changes of the objective sense, bounds, objective and right-hand sides, each
// also in two halves (the checks, which may give up scaling before a bound change, then the
// change) that the solve layer's solve_problem_chg_* run around the carry-over to a live
// presolved copy. *nothing is set when the list is empty.
int lp_chg_obj_sen(Environment *env, Problem *lp, int maxormin);
int lp_check_obj_sen(Environment *env, int maxormin);
void lp_apply_obj_sen(Environment *env, Problem *lp, int sense);   // sense 1 or -1, a new one
int lp_chg_bds(Environment *env, Problem *lp, int cnt, const int *indices, const char *lu,
               const double *bd, const ColumnBoundHooks *hooks);
int lp_prepare_chg_bds(Environment *env, Problem *lp, int cnt, const int *indices,
                       const char *lu, const double *bd, bool *nothing);
void lp_apply_chg_bds(Environment *env, Problem *lp, int cnt, const int *indices,
                      const char *lu, const double *bd, const ColumnBoundHooks *hooks);
int lp_chg_obj(Environment *env, Problem *lp, int cnt, const int *indices, const double *values);
int lp_chg_rhs(Environment *env, Problem *lp, int cnt, const int *indices, const double *values);
// The checks of an objective ('c') or right-hand side ('r') change.
int lp_check_value_list(Environment *env, Problem *lp, char kind, int cnt, const int *indices,
                        const double *values, bool *nothing);
void lp_apply_chg_obj(Environment *env, Problem *lp, int cnt, const int *indices,
                      const double *values);
void lp_apply_chg_rhs(Environment *env, Problem *lp, int cnt, const int *indices,
                      const double *values);
int lp_chg_rng_val(Environment *env, Problem *lp, int cnt, const int *indices,
                   const double *values);
int lp_chg_sense(Environment *env, Problem *lp, int cnt, const int *indices, const char *sense);
int lp_chg_coef(Environment *env, Problem *lp, int i, int j, double newvalue);
int lp_chg_coef_list(Environment *env, Problem *lp, int numcoefs, const int *rowlist,
                     const int *collist, const double *vallist);

// ---- Additions and deletions -------------------------------------------------------------

// The data-level additions: the arguments checked, then the items stored (or cached). The
// solve layer's solve_problem_add_rows and solve_problem_add_cols run the two halves around the
// carry-over to a live presolved copy; *nothing is set when there is nothing to add.
int lp_add_rows(Environment *env, Problem *lp, int ccnt, int rcnt, int nzcnt, const double *rhs,
                const char *sense, const int *rmatbeg, const int *rmatind,
                const double *rmatval, char **colname, char **rowname);
int lp_check_add_rows(Environment *env, Problem *lp, int ccnt, int rcnt, int nzcnt,
                      const double *rhs, const char *sense, const int *rmatbeg,
                      const int *rmatind, const double *rmatval, char **colname,
                      char **rowname, bool *nothing);
int lp_apply_add_rows(Environment *env, Problem *lp, int ccnt, int rcnt, int nzcnt,
                      const double *rhs, const char *sense, const int *rmatbeg,
                      const int *rmatind, const double *rmatval, char **colname,
                      char **rowname);
int lp_add_cols(Environment *env, Problem *lp, int ccnt, int nzcnt, const double *obj,
                const int *cmatbeg, const int *cmatind, const double *cmatval, const double *lb,
                const double *ub, char **colname);
int lp_check_add_cols(Environment *env, Problem *lp, int ccnt, int nzcnt, const double *obj,
                      const int *cmatbeg, const int *cmatind, const double *cmatval,
                      const double *lb, const double *ub, char **colname, bool *nothing);
int lp_apply_add_cols(Environment *env, Problem *lp, int ccnt, int nzcnt, const double *obj,
                      const int *cmatbeg, const int *cmatind, const double *cmatval,
                      const double *lb, const double *ub, char **colname);
int lp_new_rows(Environment *env, Problem *lp, int rcnt, const double *rhs, const char *sense,
                const double *rngval, char **rowname);
int lp_new_cols(Environment *env, Problem *lp, int ccnt, const double *obj, const double *lb,
                const double *ub, const char *xctype, char **colname);
int lp_del_rows(Environment *env, Problem *lp, int begin, int end);
int lp_del_cols(Environment *env, Problem *lp, int begin, int end);
// lp_del_rows (rows true) or lp_del_cols with the index map in the caller's buffer of
// map_size entries when it holds lp_del_map_size of them (else one is allocated): for a caller
// that must put a model back without allocating.
int lp_del_map_size(const Problem *lp, bool rows);
int lp_del_range_into(Environment *env, Problem *lp, int begin, int end, bool rows, int *map,
                      int map_size);
int lp_del_set_rows(Environment *env, Problem *lp, int *delstat);
int lp_del_set_cols(Environment *env, Problem *lp, int *delstat);
// The text of a solution status into buffer (at least 510 bytes), or NULL for an unknown one.
char *lp_get_stat_string(int statind, char *buffer);

// ---- Solution ----------------------------------------------------------------------------

// The solution queries take the problem the handle leads to and make it current; a bad range
// prints its lines and gives QVRERR_INDEX_RANGE.
int lp_solution(Environment *env, Problem *lp, int *lpstat, double *objval, double *x, double *pi,
                double *slack, double *dj);
// Sets all four outputs, the defaults when there is no solution.
int lp_soln_info(Environment *env, Problem *lp, int *method, int *solntype, int *pfeasind,
                 int *dfeasind);
int lp_get_obj_val(Environment *env, Problem *lp, double *objval);
int lp_get_x(Environment *env, Problem *lp, double *x, int begin, int end);
int lp_get_pi(Environment *env, Problem *lp, double *pi, int begin, int end);
int lp_get_slack(Environment *env, Problem *lp, double *slack, int begin, int end);
int lp_get_dj(Environment *env, Problem *lp, double *dj, int begin, int end);
// The method of the stored solution state into *method.
int lp_get_method(const Problem *lp, int *method);
// Counters of the last optimisation: the count into *count when the status is 0.
int lp_get_it_cnt(const Problem *lp, int *count);
int lp_get_phase1_cnt(const Problem *lp, int *count);
int lp_get_bar_it_cnt(const Problem *lp, int *count);
int lp_get_cross_ppush_cnt(const Problem *lp, int *count);
int lp_get_cross_pexch_cnt(const Problem *lp, int *count);
int lp_get_cross_dpush_cnt(const Problem *lp, int *count);
int lp_get_cross_dexch_cnt(const Problem *lp, int *count);
int lp_get_psb_cnt(const Problem *lp, int *count);
int lp_get_dsb_cnt(const Problem *lp, int *count);
// The diverging row or column; idiv and jdiv are the caller's, preset to -1.
int lp_get_ijdiv(Environment *env, Problem *lp, int *idiv, int *jdiv);
// Prints its own failures and returns them as already printed (negative).
// Slacks and reduced costs from the caller's vectors on a single problem.
int lp_slack_from_x(const Problem *lp, const double *x, double *slack);
int lp_dj_from_pi(const Problem *lp, const double *pi, double *dj);
int lp_qpdj_from_pi(const Problem *lp, const double *pi, const double *x, double *dj);

// ---- Starts and bases --------------------------------------------------------------------

int lp_copy_base(Environment *env, Problem *lp, const int *cstat, const int *rstat);
int lp_copy_dnorms(Environment *env, Problem *lp, const double *norm, const int *head, int len);
int lp_copy_pnorms(Environment *env, Problem *lp, const double *cnorm, const double *rnorm,
                   int len);
int lp_copy_base_dnorms(Environment *env, Problem *lp, const int *cstat, const int *rstat,
                        const double *dnorm);
int lp_get_base(Environment *env, Problem *lp, int *cstat, int *rstat);
int lp_get_base_dnorms(Environment *env, Problem *lp, int *cstat, int *rstat, double *dnorm);
// *len is the caller's, preset to 0.
int lp_get_dnorms(Environment *env, Problem *lp, double *norm, int *head, int *len);
int lp_get_pnorms(Environment *env, Problem *lp, double *cnorm, double *rnorm, int *len);
int lp_can_get_base(const Problem *lp);
