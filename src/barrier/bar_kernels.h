// The arithmetic of one barrier iteration on the view, the point and the work record:
// products with the constraint matrix, residuals, the scaling Theta, the right-hand sides and
// the direction of the normal equations, the homogeneous tau/kappa pieces, step lengths,
// central corrections, the best point, the starting points, the measures and log line, and
// the termination tests. Positions: N = n' + m (columns, then row slacks); an 'L' row reads
// a x + s = b, a 'G' row a x - s = b, an 'E' row a x = b. Nothing here allocates except
// bar_rowwise_alloc.
#pragma once

#include <cmath>

#include "barrier/bar_normal.h"
#include "barrier/barrier.h"
#include "linalg/sparse_vector.h"

struct Environment;

constexpr double kBarInf = 1e20;
inline bool bar_lower_finite(double l) { return l > -kBarInf; }
inline bool bar_upper_finite(double u) { return u < kBarInf; }
// Rows with a slack variable: 'L' and 'G'; an 'E' row (ranged rows are 'E' rows with their
// range column) has none.
inline bool bar_slack_row(char sense) { return sense == 'L' || sense == 'G'; }
// A column's upper pair (u, w) exists when some upper bound is finite and its own is.
inline bool bar_has_upper(const BarrierProblem *bp, int j) {
    return (bp->bound_classes & 1) && bar_upper_finite(bp->ub[j]);
}
// Position j's lower pair: its primal member x_j - tau l_j in *p (l_j = 0 when every lower
// bound is 0, and for a row slack) with l_j in *l; false when j has no such pair (a column
// without finite lower bound, the slack position of a row without slack).
inline bool bar_lower_pair(const BarrierProblem *bp, const BarrierIterate *it, int j, double *p,
                           double *l) {
    *l = 0.0;
    if (j >= bp->nall) {
        if (!bar_slack_row(bp->sense[j - bp->nall])) return false;
        *p = it->x[j];
        return true;
    }
    if (bp->bound_classes & 2) {
        if (!bar_lower_finite(bp->lb[j])) return false;
        *l = bp->lb[j];
    }
    *p = it->x[j] - it->tau * *l;
    return true;
}

// Vector loops of the per-position kernels, unrolled by four with a remainder loop.
// Sum of |v[k]| over len entries.
inline double bar_abs_sum(int len, const double *v) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= len; k += 4) {
        s0 += std::fabs(v[k]);
        s1 += std::fabs(v[k + 1]);
        s2 += std::fabs(v[k + 2]);
        s3 += std::fabs(v[k + 3]);
    }
    for (; k < len; ++k) s0 += std::fabs(v[k]);
    return (s0 + s1) + (s2 + s3);
}
// v *= a over len entries.
inline void bar_scale(int len, double a, double *v) {
    int k = 0;
    for (; k + 4 <= len; k += 4) {
        v[k] *= a;
        v[k + 1] *= a;
        v[k + 2] *= a;
        v[k + 3] *= a;
    }
    for (; k < len; ++k) v[k] *= a;
}
// Sum of u[k] v[k] over len entries.
inline double bar_dot(int len, const double *u, const double *v) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= len; k += 4) {
        s0 += u[k] * v[k];
        s1 += u[k + 1] * v[k + 1];
        s2 += u[k + 2] * v[k + 2];
        s3 += u[k + 3] * v[k + 3];
    }
    for (; k < len; ++k) s0 += u[k] * v[k];
    return (s0 + s1) + (s2 + s3);
}

// Row-wise copy of the view's matrix with its unit-row marks (the arrays are made by
// bar_rowwise_alloc, filled by bar_rowwise_build). 0 or QVRERR_NO_MEMORY.
int bar_rowwise_alloc(BarrierProblem *bp);
void bar_rowwise_build(BarrierProblem *bp);
// Frees the copy's values and unit-row marks, keeping its pattern and column positions (the
// ordering and the dense-column rows read them); the products then run column-wise and a
// rebuild fills the pattern alone. For a factor out of core, whose windows want the memory.
void bar_rowwise_drop_values(BarrierProblem *bp);

// out (m) = A x plus the slack terms of x (N).
void bar_mult_ax(const BarrierProblem *bp, const double *x, double *out);
void bar_mult_ax_rowwise(const BarrierProblem *bp, const double *x, double *out);
void bar_mult_ax_colwise(const BarrierProblem *bp, const double *x, double *out);
// Column-wise, skipping dense-marked columns.
void bar_mult_ax_sparse(const BarrierProblem *bp, const double *x, double *out);
// out (N) = A-bar' y: a_j y per column; y_i, -y_i or 0 for the slack of an 'L', 'G', 'E' row.
void bar_mult_aty(const BarrierProblem *bp, const double *y, double *out);
void bar_mult_both(const BarrierProblem *bp, const double *x, const double *y, double *ax,
                   double *aty);
void bar_mult_both_rowwise(const BarrierProblem *bp, const double *x, const double *y,
                           double *ax, double *aty);
void bar_zero_marked(const BarrierWork *w, int m, double *v);

void bar_residuals(BarrierData *bd);
void bar_theta_lp(BarrierData *bd);
void bar_theta_qp(BarrierData *bd);
void bar_predictor_rhs(BarrierData *bd);
// Factors A Theta A' (a: rows in factor positions; d: the dense rows or NULL) with the work
// record's marks, polling the record's stop conditions. 0, the factorisation's code, or
// BAR_TIME_LIMIT or BAR_ABORTED (its message printed) when a stop ended it.
int bar_factor_normal(Environment *env, BarrierData *bd, const BarMatrix *a,
                      const BarDenseRows *d);
// The direction of the current right-hand side; target and with_target go to the
// complementarity part, corrector to the tau/kappa step. Returns 0.
int bar_solve_direction(BarrierData *bd, double target, int with_target, int clear_marked,
                        int corrector);
int bar_tau_column(BarrierData *bd);
void bar_tau_kappa_step(BarrierData *bd, double target, int corrector);
void bar_tau_adjust(BarrierData *bd, double dtau);
void bar_second_order(BarrierData *bd);
double bar_centering_target(BarrierData *bd, double mu, double ap, double ad, int pairs);
void bar_corrector_rhs(BarrierData *bd, double target);
int bar_recenter_solve(BarrierData *bd, double ratio, double *target);
void bar_update_iterate(BarrierData *bd, double ap, double ad);
void bar_point_norms(const BarrierProblem *bp, BarrierIterate *it);
void bar_rescale_iterate(BarrierData *bd, int divide);
void bar_recover_solution(const BarrierData *bd, double *x, double *dj, double *pi,
                          double *slack);
void bar_crossover_indicators(const BarrierData *bd, double *col_lower, double *col_upper,
                              double *row);
void bar_absorb_residuals(BarrierData *bd);
void bar_accept_pass(BarrierWork *w, const BarrierProblem *bp, int pass, int touched,
                     double ap, double ad, double merit, int backup);
void bar_restore_pass(BarrierWork *w, const BarrierProblem *bp);
// Moves the row parts (m) of three vectors into (forward) or out of the factor's order.
void bar_permute_directions(const CholFactor *f, int m, int forward, double *a, double *b,
                            double *c, double *scratch);
// Pairs of the iteration: n' + finite upper bounds - columns without finite lower bound +
// rows other than 'E' (terms only for the bound classes present).
int bar_pair_count(const BarrierProblem *bp);

// Step lengths, correctors and the best point.
void bar_step_lengths(const BarrierProblem *bp, const BarrierIterate *it, BarrierWork *w,
                      double *alpha_p, double *alpha_d);
void bar_complementarity_rhs(const BarrierProblem *bp, const BarrierIterate *it, BarrierWork *w,
                             double mu, int with_target);
void bar_upper_direction(const BarrierProblem *bp, BarrierWork *w);
void bar_theta_product(const BarrierProblem *bp, BarrierWork *w, double *out, const double *p);
int bar_centrality_targets(const BarrierProblem *bp, const BarrierIterate *it, BarrierWork *w,
                           double a, double alpha_p, double alpha_d);
double bar_complementarity_at(const BarrierData *bd, double alpha_p, double alpha_d);
double bar_step_merit(const BarrierData *bd, double ap, double ad);
void bar_repair_small_products(Environment *env, BarrierData *bd);
void bar_keep_best_iterate(Environment *env, BarrierData *bd, int iter);
void bar_save_iterate(BarrierData *bd, BarrierSlot *slot, int iter);
void bar_restore_iterate(BarrierData *bd, const BarrierSlot *slot);
void bar_snap_to_bounds(Environment *env, BarrierData *bd);
double bar_residual_change(BarrierData *bd, int j, double t, int apply);

// Starting points. bar_start_point factors the normal matrix of a (rows in factor positions)
// and d (NULL for none) with the start's weights; 0 or the factorisation's code.
int bar_start_point(Environment *env, BarrierData *bd, const BarMatrix *a,
                    const BarDenseRows *d);
void bar_start_constant(Environment *env, BarrierData *bd);
void bar_start_constant_conic(Environment *env, BarrierData *bd);
void bar_start_residual(const BarrierProblem *bp, int bzero, int classes, double *x,
                        double *work, const double *lb, const double *ub, const double *b,
                        double *weights);
void bar_start_kappa(const BarrierProblem *bp, BarrierIterate *it, BarrierWork *w);
double bar_max_abs_primal(int npos, int n, int classes, const double *x, const double *u);
// Marks with mark every row of f whose mark is 0 and whose pivot is exactly 0.0; adds their
// number to *counter.
void bar_mark_zero_pivots(int *counter, int *marks, const CholFactor *f, int rows, int mark);

// Measures of the current point (objectives, gap, complementarity, relative infeasibilities,
// states and the sticky feasible marks) and its log line under BARDISPLAY.
// Primal objective of the current point without the constant (over tau in the homogeneous form).
double bar_primal_objective(const BarrierData *bd);
void bar_iterate_measures(Environment *env, BarrierData *bd, int iter);
void bar_log_line(Environment *env, BarrierData *bd, int iter);

// The outcomes of a barrier run that the termination tests decide.
enum BarrierStatus : int {
    BAR_CONTINUE = 0,
    BAR_OPTIMAL = 1,
    BAR_DUAL_INFEASIBLE = 2,     // the primal is unbounded
    BAR_PRIMAL_INFEASIBLE = 3,
    BAR_UNDECIDED = 5,           // infeasible or unbounded, not told apart
    BAR_STALLED = 6,
    BAR_ITERATION_LIMIT = 10,
    BAR_TIME_LIMIT = 11,
    BAR_ABORTED = 13,
    BAR_UNBOUNDED_FACE = 20,
    BAR_PRIMAL_OBJ_LIMIT = 21,
    BAR_DUAL_OBJ_LIMIT = 22,
    BAR_NUMERICAL = 42,
};

// Decides whether the run ends after the measures of iteration iter (counted from start_iter
// at the run's start); 0 continues. Fills the complementarity, the states, the primal residual
// measure and the objective with its constant.
int bar_check_termination(Environment *env, BarrierData *bd, double *compl_out, int *pstate,
                          int *dstate, int pairs, int iter, double *rp_measure,
                          double *objective, double start_time, double time_left,
                          int start_iter);
// True for the statuses of a run stopped by its time limit or its stop request, which the
// orderings and factorisations return when they see a stop.
inline bool bar_stopped(int status) { return status == BAR_TIME_LIMIT || status == BAR_ABORTED; }
// Prints the message of a stop seen outside the termination tests: " Barrier time limit
// exceeded." for the time limit under BARDISPLAY, nothing for an abort. Returns status.
int bar_report_stop(Environment *env, int status);
// The standard variant's verdict on a point whose products vanished: 3 or 2 when a ray shows,
// 0 to iterate on, 5 when the residuals are small against the products and prove nothing.
int bar_infeasibility_test(BarrierData *bd, double mu, int pairs);
