// The live presolved copy of a problem kept in step with changes of the original: the
// carry-over of each change, a caller's start crushed onto the copy, and the rewriting
// changes that go through the presolved model. The model reaches the carry-over steps and
// the protection during a flush through the engine table.
#pragma once

struct Environment;
struct Problem;
struct PresolveData;

// The protocol around a change: begin returns the record when it is live (state not 0),
// else NULL; end restores the state and frees the record after a failed call.
PresolveData *solve_presolved_live(Problem *lp);
void solve_presolved_protect(PresolveData *pre);
void solve_presolved_refuse(Environment *env, Problem *lp, const char *warning);
void solve_presolved_fail(PresolveData *pre);
void solve_presolved_end(Environment *env, Problem *lp, int status);
int solve_presolved_reduce_mode(const PresolveData *pre);
Problem *solve_presolved_reduced(const PresolveData *pre);
int solve_presolved_row_count(const PresolveData *pre);

int solve_presolved_accepts_rows(PresolveData *pre, int newcols, int newrows, int newnz,
                                 const char *senses, const int *colind);
int solve_presolved_add_rows(Environment *env, Problem *lp, int newrows, int newnz,
                             const double *rhs, const char *senses, const int *rowbeg,
                             const int *colind, const double *values, char **rownames);
int solve_presolved_add_cols(Environment *env, Problem *lp, int newcols, int newnz,
                             const double *obj, const int *colbeg, const int *rowind,
                             const double *values, const double *lb, const double *ub,
                             char **colnames);
int solve_presolved_accepts_obj(PresolveData *pre, int count, const int *cols,
                                const double *values);
int solve_presolved_chg_obj(Environment *env, Problem *lp, int count, const int *cols,
                            const double *values);
int solve_presolved_accepts_bds(Environment *env, Problem *lp, int count, const int *cols,
                                const char *lu, const double *bd);
int solve_presolved_chg_bds(Environment *env, Problem *lp, int count, const int *cols,
                            const char *lu, const double *bd);
// The carry-over steps of QVRaddrows, QVRaddcols, QVRchgbds, QVRchgobj, QVRchgrhs and
// QVRchgobjsen: 0 to go on with the original change, else the failed carry-over's status.
int solve_presolved_offer_rows(Environment *env, Problem *lp, int newcols, int newrows, int newnz,
                               const double *rhs, const char *senses, const int *rowbeg,
                               const int *colind, const double *values, char **rownames);
int solve_presolved_offer_cols(Environment *env, Problem *lp, int newcols, int newnz,
                               const double *obj, const int *colbeg, const int *rowind,
                               const double *values, const double *lb, const double *ub,
                               char **colnames);
int solve_presolved_offer_bds(Environment *env, Problem *lp, int count, const int *cols,
                              const char *lu, const double *bd);
int solve_presolved_offer_obj(Environment *env, Problem *lp, int count, const int *cols,
                              const double *values);
int solve_presolved_offer_rhs(Environment *env, Problem *lp, int count, const int *rows,
                              const double *values);
void solve_presolved_objsen(Environment *env, Problem *lp, int sense);

// Rows and objective changes that rewrite through the presolved model when it is kept.
int solve_pre_add_rows(Environment *env, Problem *lp, int rcnt, int nzcnt, const double *rhs,
                       const char *sense, const int *rmatbeg, const int *rmatind,
                       const double *rmatval, char **rowname);
int solve_pre_chg_obj(Environment *env, Problem *lp, int cnt, const int *indices,
                      const double *values);

// A caller's start, also crushed onto a live presolved copy.
int solve_copy_user_start(Environment *env, Problem *lp, const int *cstat, const int *rstat,
                          const double *cprim, const double *rprim, const double *cdual,
                          const double *rdual);
// Maps x and pi onto the live presolved copy of lp and installs them there; 0 or a status.
int solve_crush_start(Environment *env, Problem *lp, const double *x, const double *pi);

// The table side of a flush under a live copy: hold protects a live copy that has a reduced
// problem and returns its keep state, or -1 when there is none; restore gives held back its
// state when it is still lp's record and returns the reduced problem, else NULL.
int solve_presolved_hold(Problem *lp);
Problem *solve_presolved_restore(Problem *lp, const PresolveData *held, int state);
void solve_presolved_stale(Problem *lp);
