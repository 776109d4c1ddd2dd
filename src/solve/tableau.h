// Basis and tableau access in user terms: the basis header, rows and columns of the basis
// inverse and of the simplex tableau, and solves with the basis, on the problem's factor.
//
// The factor holds the scaled basis B' = R^-1 B F^-1, with R the row factors and F the
// position factors: f_p = c_j when the basic column j of position p is a matrix column, and
// 1 / r_i when it is the slack column of row i. Hence B^-1 = F^-1 B'^-1 R^-1, and every
// operation scales its right-hand side and its result by these factors.
#pragma once

struct Environment;
struct Problem;

// Each function takes a problem that has passed the handle checks of a query and returns
// 0 or a code without reporting it (index messages name the export in name and are printed).
//
// x (m entries) = B^-1 A_j for a structural column j >= 0, or B^-1 e_r for r = -j-1.
int tab_binvacol(Environment *env, Problem *lp, int j, double *x, const char *name);
// x = B^-1 e_i; y = e_p^T B^-1; z = row p of B^-1 A over the structural columns.
int tab_binvcol(Environment *env, Problem *lp, int i, double *x);
int tab_binvrow(Environment *env, Problem *lp, int p, double *y);
int tab_binvarow(Environment *env, Problem *lp, int p, double *z);
// In place: x = B^-1 x and y^T = y^T B^-1 (m entries).
int tab_ftran(Problem *lp, double *x);
int tab_btran(Problem *lp, double *y);
// The basis header (slacks of row i as -i-1) and the basic values; either may be NULL.
int tab_get_bhead(Problem *lp, int *head, double *x);
// The position where row i's slack (j < 0) or column j (i < 0) is basic; Err::NotBasic when it is
// not.
int tab_get_ijrow(Problem *lp, int i, int j, int *p);
int tab_get_obj_offset(const Problem *lp, double *offset);
// Installs a full basis from partial statuses: unlisted columns at a finite bound (lower
// first) or free, unlisted rows with their slack basic.
int tab_copy_partial_base(Environment *env, Problem *lp, int ccnt, const int *cindices,
                          const int *cstat, int rcnt, const int *rindices, const int *rstat);
// The gradient of QVRgetgrad: the tableau column of j (into y) and the basis header (into
// head), either may be NULL; the problem is made current first.
int solve_get_grad(Environment *env, Problem *lp, int j, int *head, double *y);
