// Dual pricing: the choice of the leaving row among the primal infeasible basic variables.
//
// Standard pricing takes the largest infeasibility. Dual steepest edge (Forrest and Goldfarb,
// 1992) takes the largest squared infeasibility relative to the row weight w_i = ||e_i B^-1||^2,
// updated after every pivot either exactly, with tau = B^-1 rho from an extra FTRAN, or by a
// cheaper bound update; the automatic kind measures both costs and switches between them.
// Problems with more than 200 rows price from a PriceList instead of scanning every row.
#pragma once
#include "simplex/price_list.h"

struct Environment;
struct Problem;
struct SimplexView;
struct DualSimplexState;
struct PackedVector;
struct IndexedVector;

// Number of DualPricingKind values (simplex/dual_state.h).
constexpr int kDualPricingKinds = 7;

// Rows above which pricing goes through the candidate list.
constexpr int kPriceListRows = 200;

struct DualStdPricer {
    int recompute;           // 1: recompute every infeasibility before the next choice
    double *infeas;          // [m] signed infeasibility per row, negative when infeasible
    int *marked;             // [m] rows marked during one retry (the state's marked list)
    PriceList list;          // candidates keyed by infeasibility times the pricing weights
    void *block;             // the one allocation holding the arrays; owned
    int rows;                // m
};

struct DualSePricer {
    int kind;                // pricing kind the pricer serves
    int recompute;           // 1: recompute every measure before the next choice
    double *measure;         // [m] v * |v| of the signed infeasibility v
    double *weights;         // [m] steepest-edge weights
    int norms_valid;         // the weights are current
    double *tau;             // [m] B^-1 rho of the exact update
    int tau_cleared;         // 1: tau is all zero
    int *marked;             // [m] rows marked during one retry
    PriceList list;          // candidates keyed by measure / weight
    int mode;                // 0 exact update, 1 bound update
    int n_ftran;             // counted FTRANs and their two work sums
    double ftran_work1;
    double ftran_work2;
    int n_btran;             // counted BTRANs and their work sum
    double btran_work;
    int n_ratio;             // counted ratio tests, their work and the pivot-row nonzeros
    double ratio_work;
    double row_nnz;
    double samples[3];       // cost ratios of the exact update to the iteration
    int sample_pos;          // next slot of samples
    int samples_full;        // all three slots filled once
    void *block;             // the one allocation holding the arrays; owned
    int rows;                // m
};

int dual_std_pricer_create(Environment *env, Problem *lp);
int dual_se_pricer_create(Environment *env, Problem *lp);
// The pricer of the dual state's pricing kind: steepest edge for kinds 0 and 2 to 5, the
// standard pricer for 1 and 6; 0, QVRERR_NO_MEMORY, or Err::BadPricingIndicator for any other kind.
int dual_pricer_create_for_kind(Environment *env, Problem *lp);
// Frees both pricers of a dual state.
void dual_pricers_free(DualSimplexState *s);

// The choice of the leaving row reads, of the view, the basic values and bounds and the dual
// superbasic list of the solution record, and the dual state's phase, tolerances, row marks
// and pricer; the phase-1 rule also the reduced costs, the primal superbasic list, the model's
// bounds and the state's phase-1 marks.
// 1 when a leaving row or a column to move between its bounds was found.
int dual_price(const SimplexView *view, int *row, int *column);
void dual_price_standard(DualStdPricer *p, const SimplexView *view, double tol,
                         const int *marks, int *row, int *column);
void dual_price_se(DualSePricer *p, const SimplexView *view, double tol, const int *marks,
                   int *row, int *column);
// The infeasibilities of the listed rows changed; a full reset recomputes all of them.
void dual_pricer_update(const SimplexView *view, int count, const int *rows);
void dual_pricer_reset(const SimplexView *view);

// Dense right-hand side of the full-norm update into rhs (zero on entry): rho plus the
// matrix columns of the nonbasic pivot-row entries times their products with rho.
void dual_full_norm_rhs(const SimplexView *view, const PackedVector *rho,
                        const IndexedVector *pivot_row, double *rhs);
// FTRAN of the entering column q into result, with tau = B^-1 rho when the exact update
// needs it.
void dual_ftran_column_tau(DualSePricer *p, IndexedVector *result, const SimplexView *view,
                           int q, const PackedVector *rho, const IndexedVector *pivot_row);
int dual_se_count_now(const SimplexView *view);
// Weight update after the pivot on row r with entering column q (FTRAN column alpha).
void dual_update_se_weights(DualSePricer *p, int q, const IndexedVector *alpha, int r,
                            const PackedVector *rho, const IndexedVector *pivot_row,
                            const SimplexView *view);
// Called by the basis change before the head changes.
void dual_se_after_pivot(const SimplexView *view, int q, const IndexedVector *alpha, int r,
                         const PackedVector *rho, const IndexedVector *pivot_row);
void dual_adapt_pricing(Environment *env, Problem *lp);
void dual_switch_to_se(Environment *env, Problem *lp);
void dual_init_norms(Environment *env, Problem *lp, int *abort_flag, int advanced_start);

// Signed infeasibility of the basic variable at row i (negative when infeasible).
double dual_row_infeas(const SimplexView *view, int i, int phase);
