// The QP simplex on the KKT program of a QP (qp/qp_kkt.h): its work records
// (simplex/qp_work.h), their set-up before a run, and the starting basis.
//
// Statuses are BasisStatus values (0 at lower bound, 1 basic, 2 at upper bound, 3 free at
// zero) over the KKT columns; a primal position p (< n + m) and its partner p + n + 2m form a
// complementary pair, of which a complementary basis holds at most one.
#pragma once

struct Environment;
struct Problem;
struct QpRatioWork;
struct QpSimplexWork;

// The LP "qstart" over the QP's linear part, solved for a starting basis that it installs on
// the QP: qpx_starting_basis of the solve layer, which runs the LP optimisers. The QP
// simplex's caller hands it down; 0 on success.
using QpStartLpFn = int (*)(Environment *env, Problem *qp, int hybrid);

// A ratio-test record with room for capacity candidates, reset; NULL with *status
// QVRERR_NO_MEMORY.
QpRatioWork *qpx_ratio_work_new(Environment *env, int capacity, int *status);
void qpx_ratio_work_free(QpRatioWork **ratio);
// No candidate chosen, new status 1, both bounds 1e75, scaled step 0.
void qpx_ratio_reset(QpRatioWork *ratio);

// Creates the QpSimplexWork of the KKT program, or refreshes the one it has (which allocates
// nothing): phase, checkpoint, tolerances, perturbation and progress records reset. The
// program's SimplexWork (qpx_set_limits) gives the size class. 0, or QVRERR_NO_MEMORY with no
// record left.
int qpx_setup(Environment *env, Problem *kkt);
// Frees the program's QpSimplexWork with its arrays and clears the slot; a problem that is
// not valid is left alone.
void qpx_free_work(Problem *kkt);
// Copies the run limits into the program's SimplexWork: iteration and time limits,
// singularity tolerance and limit, the size class (by KKT rows), the repair threshold and the
// objective limit for method 1 (primal) or 2 (dual), compared with sense x objective.
void qpx_set_limits(Environment *env, Problem *kkt, int method);
// Takes the primal positions that spx_check_bounds marked fixed out of the run: bounds 0,
// right-hand sides less their columns at the fixed values, and the objective constant (offset
// plus their part of the QP objective) into SimplexWork and the perturbation record. Shares
// SimplexWork's fixed-column list, so spx_restore_excluded_columns undoes it. 0 or
// QVRERR_NO_MEMORY.
int qpx_fold_fixed_columns(Problem *kkt, double *lower, double *upper, double *rhs,
                           double offset);

// Installs the starting statuses of all KKT columns into status and the basis head into head:
// the program's own basis when advanced is set and it has one (kept as it is), else the QP's
// basis (advanced), else a basis of the LP "qstart" (primal method with CRAIND >= 0 or hybrid;
// start_lp may be NULL: none), else the program's own start (advanced), else a crash basis.
// Then the statuses of the primal positions become the checkpoint.
void qpx_install_start(Environment *env, Problem *qp, Problem *kkt, int *status, int *head,
                       int advanced, int hybrid, QpStartLpFn start_lp);
// The statuses from the QP's start basis, adjusted to the bounds, or the program's own start
// statuses; 1 when a basis was installed, 0 when neither exists.
int qpx_basis_from_qp_start(Environment *env, Problem *qp, Problem *kkt, int *status,
                            int *head);
// A crash basis by the program's method: primal columns at a bound by their bounds (primal),
// or at the minimiser of their separable curvature (dual).
void qpx_crash_basis(Environment *env, Problem *qp, Problem *kkt, int *status, int *head);
// The basic columns in column order fill the head rows; headPos maps each to its row, -1 for
// the others; the basis is taken as complementary (brokenPair -1).
void qpx_build_head(Problem *kkt, QpSimplexWork *work, const int *status, int *head,
                    int *headPos);
