// The primal simplex: its working record with the parameters of a run, the ratio tests that
// choose the leaving row, the pricers that choose the entering column, one iteration with its
// phase logic, the driver and the optimiser worker.
//
// Sign conventions are those of the whole simplex kernel: a reduced cost is stored so that a
// negative value is attractive (a column at its upper bound carries its negated reduced
// cost), and the row-wise copy holds at-upper columns negated.
#pragma once
#include "simplex/run_frame.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_work.h"

struct Environment;
struct Problem;
struct RatioTest;
struct SimplexView;

// Value of PrimalSimplexState::dj_marker when every reduced cost must be recomputed.
constexpr int kPrimalRefresh = 2100000000;

// ---- State and parameters ----
// Creates the record on lp->primal or resets the existing one; 0 or QVRERR_NO_MEMORY (no record
// left).
int primal_state_init(Environment *env, Problem *lp);
// Frees what the record owns, not the record itself.
void primal_state_release(PrimalSimplexState *s);
// Tolerances, limits and the pricing kind of a run; the size class and drop allowance.
void primal_set_params(Environment *env, Problem *lp, int kind);
int primal_size_class(int rows);
int primal_drop_allowance(int rows, int singlim);

// ---- Ratio tests ----
// entering column alpha = B^-1 a_q (in SimplexWork::row_vector); direction 'I' or 'D'; slope the
// reduced cost along the move; limit q's own bound range. 0, 2 (unbounded) or SPX_UNSAFE_PIVOT. Of
// the view they read the basis head, basic values, bounds and costs of the solution record, the
// model's sizes and bounds, the work record's factor state and column flags, and of the primal
// state the working bounds and the perturbation record, whose shifts move the basic bounds.
int primal_ratio_test(RatioTest *rt, const SimplexView *view, int direction, double slope,
                      double limit, const IndexedVector *alpha);
int primal_ratio_test_api(RatioTest *rt, const SimplexView *view, int direction, double slope,
                          double limit, const IndexedVector *alpha, int q);

// ---- Pricing ----
// Creates the pricer of the state's kind after the starting basis: 0, QVRERR_NO_MEMORY or
// Err::BadPricingIndicator.
int primal_pricer_create(Environment *env, Problem *lp);
// Initial weights of the run: devex reference framework, steepest-edge norms.
void primal_se_reset_weights(const SimplexView *view);
// Initial steepest-edge norms; sets *stop when the time limit passes meanwhile.
void primal_norms_start(Environment *env, Problem *lp, int *stop);
// The automatic switch from partial pricing (kind 0) to devex; 1 when it switched.
int primal_switch_to_devex(Environment *env, Problem *lp);
// Entering column with tolerance t, or -1: the pricer's choice, confirmed attractive. Of the
// view it reads the statuses, reduced costs and duals of the solution record, the column
// flags of the work record, the model's columns, and the primal state's pricer, costs and
// weights; the pricers below read the same records.
int primal_price(const SimplexView *view, double t);
// Columns cols[0..k) (each below the columns with slacks) changed reduced cost, weight,
// status or mark: the heap pricers re-price them.
void primal_pricer_notify(const SimplexView *view, int k, const int *cols);
// Every price is recomputed at the next selection (after all reduced costs changed).
void primal_prices_stale(const SimplexView *view);
// Empties the partial pricer's candidate list and clears the marks of its columns.
void primal_partial_release(const SimplexView *view);
// Weights after a basis change with leaving row r, leaving column p and entering column q;
// alpha = B^-1 a_q, pivot_row = -(rho^T A') before the statuses changed.
void primal_weights_after_pivot(const SimplexView *view, int r, int p, int q,
                                const IndexedVector *alpha, const IndexedVector *pivot_row);
// The devex form of the pivot's updates: the reference weights as above and the reduced
// costs of the pivot row moved by the dual step theta_d, in one pass. True when that pass also
// re-priced the row's columns (q priced out as basic) and passed them to the price list, which
// then stands for primal_pricer_notify on the row.
bool primal_devex_after_pivot(const SimplexView *view, int r, int p, int q,
                              const IndexedVector *alpha, const IndexedVector *pivot_row,
                              double theta_d);
// 1 + ||B^-1 a_j||^2.
double primal_norm_exact(const SimplexView *view, int j, IndexedVector *work);

// ---- Iteration ----
// Value of nonbasic column j at its working bound (superbasic value, 0 when free).
double primal_column_value(const Problem *lp, int j);
// Basic values from the working right-hand side and the nonbasic values at working bounds.
// The working right-hand side less the nonbasic columns at their values, into row_work.
void primal_basic_rhs(Problem *lp);
void primal_basic_values(Problem *lp);
int primal_prepare(Environment *env, Problem *lp);
int primal_refactor(Environment *env, Problem *lp);
int primal_iteration(Environment *env, Problem *lp);
// Applies the step of the primal ratio test just run for entering column q (direction 'I' or
// 'D', dj its reduced cost along that direction; the entering column in SimplexWork's entering
// vector): a bound move when the test found no leaving row, else the pivot. 0 or a code.
int primal_apply_step(Environment *env, Problem *lp, int q, int direction, double dj);
void primal_set_phase(Problem *lp, double tol, int initial);
int primal_is_feasible(const Problem *lp, double tol);
void primal_load_phase1_row(Problem *lp, int row);
void primal_load_basic_data(Problem *lp);
// Duals from the basic costs by a dense BTRAN, and nothing else.
void primal_dense_duals(Problem *lp);
// Duals from the basic costs, then what the pricer in use keeps: every nonbasic reduced cost
// in the stored sign for the devex, norm and full pricers; for the partial pricer, which keeps
// no reduced costs, only its refresh flag (its listed prices date from the old duals).
void primal_compute_duals(Problem *lp);
// Reduced cost of nonbasic column j from the duals in the stored sign (negated at the upper
// bound), with the cost of the current phase.
double primal_fresh_dj(const SimplexView *view, int j);
// Phase 1: sum of the bound violations of the basic variables; phase 2: the objective.
double primal_phase_objective(Problem *lp);
void primal_entering_direction(const Problem *lp, int q, int *direction, double *dj);
double primal_entering_range(const Problem *lp, int q, int direction);

// ---- End tests: 1 when iterating must resume ----
int primal_remove_perturbation(Environment *env, Problem *lp, int result, int xover_stopped);
int primal_restore_tolerances(Environment *env, Problem *lp, int *count, int result);
int primal_reinclude_dropped(Environment *env, Problem *lp, int *count);

// ---- Logs and end ----
void primal_log_summary(Environment *env, Problem *lp);
void primal_log_detail(Environment *env, Problem *lp, int entering, int leaving, int flipped);
void primal_final_reduced_costs(Problem *lp);

// ---- Driver and worker ----
// The zero-objective start of the driver: solves the problem without costs and leaves its
// final basis as the start (0), or returns a code (negated when already reported).
typedef int (*PrimalZeroObjectiveFn)(Environment *env, Problem *lp);

// The primal simplex driver. zero_objective, when given, is run first when hidden parameter
// kHiddenZeroObjStart asks for the zero-objective start; the worker that owns presolve supplies it.
int primal_simplex(Environment *env, Problem *lp, const SimplexRunArgs &args,
                   PrimalZeroObjectiveFn zero_objective);

// Drops the primal pricing norms saved in the start; 0 always.
int spx_kill_pnorms(Problem *lp);
