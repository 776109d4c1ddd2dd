// The numeric side of the supernodal factor: the LDL' factorisation of a matrix delivered
// column by column through a loader, and the triangular solves with the result. Both run on
// the factor's workspace (chol_workspace.h) and allocate nothing.
#pragma once

#include "linalg/chol_workspace.h"

// Factors the loader's matrix into its factor: L unit lower triangular and D in diag, with
// pivratio, negpiv and tinypiv of this run. skip (NULL for none) forces a zero pivot per factor
// position. Pivot trouble is no error; returns 0, or out of core the unprinted Err::TempRead or
// Err::TempWrite of a failed block-file transfer, or the status of a stop of the loader's stop
// conditions (the factor's values are then unusable until the next factorisation).
int chol_factor_numeric(const CholLoader *loader, const int *skip);
// The body each thread runs (argument: its workspace record).
int chol_numeric_thread(void *record);
// Factors the panels of columns [first, end) in order; 0 or the status of a stop.
int chol_factor_range(CholWorkspace *w, int first, int end);
// The steps of one panel a: load its columns, apply one update from source s (rows from
// position u, in-block rows up to position j), factor it.
void chol_load_panel(CholWorkspace *w, int a);
void chol_apply_update(CholWorkspace *w, int a, int s, int u, int j);
// The same update into any target wt columns wide whose relative index of each row is in
// relidx: lrows holds source s's rows from position u on (ws doubles each).
void chol_update_rows(CholWorkspace *w, double *target, int wt, int s, const double *lrows,
                      int u, int j);
void chol_panel_factor(CholWorkspace *w, int a);
void chol_panel_factor_revive(CholWorkspace *w, int a);
// The pivot of column j from its raw value x and its loaded diagonal d.
double chol_pivot(CholWorkspace *w, int j, double x, double d);

// In place on x (factor positions): L y = x; L' z = x (0.0 where the pivot is 0.0); and the
// full solve L D L' z = x (the division by D gives 0.0 for a zero pivot). Return 0, or out of
// core the unprinted Err::TempRead of a failed read.
int chol_solve_forward(CholFactor *f, double *x);
int chol_solve_backward(CholFactor *f, double *x);
int chol_solve(CholFactor *f, double *x);
// The thread bodies of the threaded solves and the steps of one task or panel.
int chol_solve_forward_thread(void *record);
int chol_solve_backward_thread(void *record);
int chol_solve_forward_range(CholWorkspace *w, int first, int end, double *x);
int chol_solve_backward_range(CholWorkspace *w, int first, int end, double *x);
int chol_solve_forward_panel(CholWorkspace *w, int p, int end, double *x);
int chol_solve_forward_pull(CholWorkspace *w, int t, double *x);
int chol_solve_backward_panel(CholWorkspace *w, int p, double *x);
int chol_solve_backward_pull(CholWorkspace *w, int p, double *x);
