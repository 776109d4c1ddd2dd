// The barrier for quadratic constraints: a homogeneous primal-dual interior-point method on
// second-order cone programs with Nesterov-Todd scaling and a Mehrotra predictor-corrector,
// on the records, ordering and factor of the linear barrier. A cone is a list of columns of
// the problem view, its head first; it asks head >= Euclidean norm of the body. Positions are
// N = n' + m: columns, then row slacks; cones hold columns only.
//
// Lorentz form of a cone: det(u, v) = u_0 v_0 - sum over the body of u_j v_j, det(v) =
// det(v, v); v is strictly interior when det(v) > 0 and v_0 > 0. J negates every cone's body.
// W is the scaling of the point: W x = W^-1 z = lambda; on a cone W = theta W-bar with
// W-bar = [w_0 w-bar'; w-bar I + w-bar w-bar' / (1 + w_0)] and det(w) = 1, so W-bar^-1 =
// J W-bar J and W-bar^2 = 2 w w' - J; on a linear position W = theta.
#pragma once

#include "barrier/bar_kernels.h"

// Cone algebra over the N positions (bw: the work record with the scaling and markers).
double cone_det(int count, const int *members, const double *u, const double *v);
double cone_dot(int count, const int *members, const double *u, const double *v);
void cone_reflect(const BarrierProblem *bp, const BarrierWork *bw, double *v);
// out = u o v: elementwise on linear positions; on a cone out_0 = u'v, out_j = u_j v_0 +
// v_j u_0. out may be u or v.
void cone_jordan_product(const BarrierProblem *bp, const BarrierWork *bw, const double *u,
                         const double *v, double *out);
// out = the w with v o w = u (u on the slacks of 'E' rows). out may be u or v.
void cone_jordan_divide(const BarrierProblem *bp, const BarrierWork *bw, const double *v,
                        const double *u, double *out);
// Cone heads at or below 0.0 become 1e-30.
void cone_heads_floor(const BarrierProblem *bp, const BarrierWork *bw, double *v);
// out = W v, W^-1 v, W^2 v, W^-2 v. out may be v; scratch holds N doubles.
void cone_apply_w(const BarrierProblem *bp, const BarrierWork *bw, const double *v, double *out);
void cone_apply_winv(const BarrierProblem *bp, const BarrierWork *bw, double *scratch,
                     const double *v, double *out);
void cone_apply_w2(const BarrierProblem *bp, const BarrierWork *bw, const double *v,
                   double *out);
void cone_apply_winv2(const BarrierProblem *bp, const BarrierWork *bw, double *scratch,
                      const double *v, double *out);
// The largest step r in (0, 1.2] keeping 1 + b r + a r^2 positive, backed off from the root.
double cone_quad_step(double a, double b);

// One iteration's pieces. Each works on the problem view (rows in factor positions), the
// point and the work record; none allocates except bar_qcp_cone_rows.
int bar_qcp_cone_rows(Environment *env, BarrierData *bd);
void bar_qcp_cone_interior(const BarrierProblem *bp, BarrierIterate *it, BarrierWork *bw);
int bar_qcp_nt_scaling(Environment *env, BarrierData *bd);
int bar_qcp_rank_one(Environment *env, const BarrierProblem *bp, BarrierWork *bw);
// The loader of the normal matrix A W^-2 A' (source: the BarrierData): column start, rows at
// and below it, into v indexed by factor position.
void bar_qcp_normal_column(const void *source, int start, double *v);
void bar_qcp_residuals(const BarrierProblem *bp, BarrierIterate *it, BarrierWork *bw);
void bar_qcp_compl_rhs(const BarrierProblem *bp, const BarrierIterate *it, BarrierWork *bw,
                       double target, int corrector);
// The Newton direction of the current right-hand sides into dx, dy, dz, dtau, dkappa of the
// work record: 0, or BAR_NUMERICAL when it blows up.
int bar_qcp_direction(Environment *env, BarrierData *bd);
// Solves the reduced system W^2 dx - A'dy = -r1, A dx = r2; and refines it.
void bar_qcp_solve_newton(BarrierData *bd, BarrierWork *bw, const double *r1, const double *r2,
                          double *dx, double *dy);
void bar_qcp_refine_newton(BarrierData *bd, double *dx, double *dy, const double *r1,
                           const double *r2, BarrierWork *bw);
void bar_qcp_step_to_boundary(const BarrierProblem *bp, const BarrierIterate *it,
                              const BarrierWork *bw, double *step);
void bar_qcp_compl_after_step(const BarrierData *bd, double step, double *total);
void bar_qcp_neighbourhood_step(const BarrierData *bd, double *step);
void bar_qcp_update(const BarrierProblem *bp, BarrierIterate *it, const BarrierWork *bw,
                    double step);
void bar_qcp_recentre(Environment *env, BarrierData *bd);

// The loop and the driver.
double bar_qcp_center_target(const BarrierData *bd, double affine_step, double tolerance);
int bar_qcp_check_termination(Environment *env, BarrierData *bd, double *compl_out,
                              int *pstate, int *dstate, int iter, double *rp_measure,
                              double *objective, double start_time, double time_left,
                              int first_iter);
int bar_qcp_iterate_loop(Environment *env, BarrierData *bd, int warm, double *objective,
                         int *pfeas, int *dfeas, int *iterations, double start_time,
                         double time_left);
// Multiplies x (N), y (m) and the column part of z by tau (direction 0) or 1/tau (1).
void bar_qcp_scale_iterate(BarrierData *bd, int direction);
void bar_qcp_copy_solution(const BarrierProblem *bp, const BarrierIterate *it, double *x,
                           double *slack, double *dj, double *pi);

// Sets up the barrier record of lp (bd: the record kept by a run stopped at a limit, NULL for
// a fresh run), runs the loop in the factor's row order and writes x, slack, dj and pi (any
// may be NULL) in the problem's. Returns a BarrierStatus or an error code. The record stays
// on the problem only after statuses 10, 11 and 13 of the loop.
int bar_qcp_solve(Environment *env, Problem *lp, BarrierData *bd, double *x, double *slack,
                  double *dj, double *pi, double *objective, int *pfeas, int *dfeas,
                  int *iterations, double time_left);
// A conic barrier run on lp, whose quadratic constraints are its cones, in two halves around
// the caller's drop of the records the run makes wrong. Prepare checks the handle (*lp becomes
// the problem it resolves to), applies the pending items, unscales the data, drops an old
// record unless ADVIND keeps it, and sets *start to the run's start time: 0 or an error code.
// Run solves and stores the status and solution: 0 after a stored status, else an error code
// (negated when reported).
int bar_qcp_prepare(Environment *env, Problem **lp, double *start);
int bar_qcp_run(Environment *env, Problem *lp, double start);
