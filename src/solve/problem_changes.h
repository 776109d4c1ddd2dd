// Changes of a problem as a whole: the model change, then its effects on the records the
// engines derive from the model, each applied through the engine's own free or invalidate
// function, and the carry-over to a live presolved copy around the change.
#pragma once

#include "model/model.h"

struct Environment;
struct Problem;

// Applies the effects that model changes left in lp->stale_records (and those of the KKT
// problem of a QP) and clears them.
void solve_apply_effects(Environment *env, Problem *lp);
// lp_note_change, then its effects at once.
void solve_note_change_now(Environment *env, Problem *lp, ChangeCode code);

// Applies everything pending in the problem's cache, applies the effects, and makes a live
// presolved copy current in turn; 0 or a status.
int solve_problem_make_current(Environment *env, Problem *lp);

// The changes of the exports that add rows or columns and change the objective sense, bounds,
// objective or right-hand sides: the model change, carried over to a live presolved copy
// first when the copy can take it (else the copy is dropped), and its effects applied. Return
// 0 or the unreported code; a failed carry-over's status is returned as it came.
int solve_problem_add_rows(Environment *env, Problem *lp, int ccnt, int rcnt, int nzcnt,
                           const double *rhs, const char *sense, const int *rmatbeg,
                           const int *rmatind, const double *rmatval, char **colname,
                           char **rowname);
int solve_problem_add_cols(Environment *env, Problem *lp, int ccnt, int nzcnt, const double *obj,
                           const int *cmatbeg, const int *cmatind, const double *cmatval,
                           const double *lb, const double *ub, char **colname);
int solve_problem_chg_obj_sen(Environment *env, Problem *lp, int maxormin);
int solve_problem_chg_bds(Environment *env, Problem *lp, int cnt, const int *indices,
                          const char *lu, const double *bd);
int solve_problem_chg_obj(Environment *env, Problem *lp, int cnt, const int *indices,
                          const double *values);
int solve_problem_chg_rhs(Environment *env, Problem *lp, int cnt, const int *indices,
                          const double *values);
// A bound change that keeps the row copy valid when every changed column is basic in the
// stored solution and was not fixed.
int solve_tighten_bds(Environment *env, Problem *lp, int cnt, const int *indices, const char *lu,
                      const double *bd);
