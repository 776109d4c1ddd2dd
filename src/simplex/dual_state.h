// The working record of the dual simplex on a problem, kept between runs so that a later run,
// the pivoting functions or the branch-and-cut can continue from it; with the routines that
// compute what the driver and the iteration rely on: basic costs and bounds, duals and
// reduced costs, the phase with its artificial phase-1 bounds, row activities, the dual
// feasibility test and the phase objective.
#pragma once
#include "linalg/sparse_vector.h"
#include "simplex/perturbation.h"
#include "simplex/simplex_work.h"

struct Environment;
struct Problem;
struct SimplexView;
struct RatioTest;
struct DualStdPricer;
struct DualSePricer;
struct PricingWeights;

// Value of DualSimplexState::refresh when a refresh is requested.
constexpr int kDualRefresh = 2100000000;

// Row mark of a row temporarily excluded from pricing.
constexpr int kRowExcluded = 33;

// Pricing kinds of the dual simplex (the DPRIIND values; the last one for internal callers).
enum DualPricingKind : int {
    DPRICE_AUTO = 0,               // steepest edge; exact or bound-update weights by measured cost
    DPRICE_STANDARD = 1,           // largest infeasibility, no weights
    DPRICE_EXACT = 2,              // steepest edge, exact update, initial norms computed
    DPRICE_FULL_NORMS = 3,         // steepest edge with the row's slack part in the norms
    DPRICE_EXACT_UNIT = 4,         // steepest edge, exact update, initial norms 1.0
    DPRICE_BOUND_UPDATE = 5,       // steepest edge, cheaper bound update throughout
    DPRICE_STANDARD_THEN_EXACT = 6,  // standard, then DPRICE_EXACT_UNIT after 100 iterations
};

// n = columns including slacks (LpData::slack_end when the record was made), m = rows; the
// per-column arrays also cover the artificial slacks: N = (structural + range columns) + m.
struct DualSimplexState {
    int phase;                 // 0 before the first dual_set_phase, then 1 or 2
    int pricing_kind;          // DualPricingKind
    int marked_rows;           // rows currently marked kRowExcluded
    int hold;                  // while set, the refresh request is not served
    int refresh;               // kDualRefresh: recompute basic rhs and values before pricing
    int *row_marks;            // [m]: 0, or kRowExcluded for a row excluded from pricing
    double feas_tol;           // primal feasibility tolerance in use (EPRHS, may be raised)
    double phase1_price_tol;   // pricing tolerance of phase 1; 1e-7 at creation
    int residual_raised;       // the phase-1 side was raised by a primal residual
    double opt_tol;            // optimality tolerance in use (EPOPT, may be raised)
    double dual_tol_base;      // min(EPOPT, the problem's adaptive optimality tolerance)
    double dual_tol;           // ratio tests, phase-1 bounds and phase-1 feasibility test
    int costs_current;         // 0: cost copy and reduced costs are rebuilt at next set-up
    int basic_values_refactor; // refactorisation count when basic values were computed; -1
    int retry_limit;           // candidate limit of the pivot retry (SimplexWork size class)
    int *marked_list;          // rows marked during one retry; storage of the active pricer
    RatioTest *ratio;          // dual ratio-test record; owned
    IndexedVector pivot_row;   // dimension N: alpha = rho^T A over the nonbasic columns
    double *cost;              // [N]: working costs (0 for slacks), perturbed or shifted
    double *price_dj;          // [N]: pricing copy of the reduced costs
    double *phase1_value;      // [N]: -1, 0 or +1, value of a nonbasic column in phase 1
    int *phase1_lower;         // [N]: 1 when the column sits at its artificial lower bound
    int *phase1_upper;         // [N]: 1 when the column sits at its artificial upper bound
    int *work;                 // [max(m, N)]: scratch, zero between uses
    int work_size;             // entries of work
    PackedVector rho;          // capacity m: row of the inverse of the leaving row
    int long_step;             // copy of kHiddenLongStepMode
    PackedVector flips;        // capacity N: columns flipped by the last ratio test
    Perturbation perturb;      // cost perturbation and shifts of the run
    ProgressMonitor progress;  // stall detection of the run
    PackedVector row2;         // capacity m: second row vector
    IndexedVector work2;       // dimension m: second work vector
    int advanced_start;        // 1: start record present and ADVIND on at parameter load
    int implied_bounds_off;    // 1 once a run ended with a column past a bound it treated as
                               // implied: entering columns take their model bounds from then on
    DualStdPricer *std_pricer; // standard pricer; owned; at most one pricer exists
    DualSePricer *se;          // steepest-edge pricer; owned
    PricingWeights *weights;   // pricing weights sized by the rows; owned, one block
                               // with their arrays
    void *weights_storage;     // the arrays' part of that block
    int rows;                  // m when the record was made
    int cols;                  // n when the record was made
};

// Creates the record on lp->dual or resets the existing one; 0 or QVRERR_NO_MEMORY (no record
// left).
int dual_state_init(Environment *env, Problem *lp);
void dual_state_free(Problem *lp);
// Forces the cost copy and the reduced costs to be rebuilt at the next preparation.
void dual_state_invalidate(Problem *lp);
void dual_load_parameters(Environment *env, Problem *lp, int kind);
// At every (re)entry of the main loop: 0, or a code of the factorisation.
int dual_prepare_solution(Environment *env, Problem *lp);
// The basic costs of the working costs (0 for artificial slacks), less the values of the dual
// superbasic rows.
void dual_load_basic_costs(Problem *lp);
void dual_load_basic_data(Problem *lp, const double *lower, const double *upper);
// pi = B^-T c_B and the reduced costs of the nonbasic columns in the stored sign.
void dual_compute_duals(const SimplexView *view, double *dj, double *pi);
void dual_flip_boxed_columns(Problem *lp);
void dual_set_phase(Problem *lp, double t, int keep);
// Lowers the dual tolerance one step from the value in use (never above it).
void dual_lower_dual_tol(DualSimplexState *s);
void dual_enter_phase2(Problem *lp);
int dual_costs_feasible(Problem *lp, double t);
// The phase-1 marks and value of nonbasic column j by its reduced cost and tolerance t.
void dual_set_phase1_bounds(const SimplexView *view, int j, double t);
// Phase 1: sum of dual infeasibilities; phase 2: the dual objective. scaled 0 converts
// the terms of a scaled problem to unscaled units.
double dual_infeas_sum(const SimplexView *view, int scaled, int phase);
// out[i] = - sum over columns of phase-1 value times the column's entry in row i.
void spx_row_activity(const SimplexView *view, double *out);
