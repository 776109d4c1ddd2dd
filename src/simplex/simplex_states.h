// The simplex states that hang on a problem between runs: the primal and dual simplex states
// and the sifting record, with the routines the problem object calls to free or invalidate
// them. The simplex optimisers fill these records; the problem object only frees them.
#pragma once
#include "linalg/sparse_vector.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/price_list.h"
#include "simplex/pricing_weights.h"
#include "simplex/qp_work.h"
#include "simplex/simplex_work.h"

struct Environment;
struct Problem;


struct RatioTest;

// Pricing kinds of the primal simplex (the PPRIIND values).
enum PrimalPricingKind : int {
    PPRICE_PARTIAL = -1,           // partial pricing of the reduced costs, kept throughout
    PPRICE_AUTO = 0,               // partial pricing, switched to devex when the factor outweighs it
    PPRICE_DEVEX = 1,              // devex reference weights
    PPRICE_STEEPEST = 2,           // steepest edge with exact norms computed for the start
    PPRICE_STEEPEST_SLACK = 3,     // steepest edge with exact norms started as for a slack basis
    PPRICE_FULL = 4,               // full pricing of the weighted reduced costs
};

// Kinds -1 and 0 price by sections of the reduced costs (kind 0 until its switch to devex).
inline bool primal_kind_is_partial(int kind) {
    return kind == PPRICE_PARTIAL || kind == PPRICE_AUTO;
}

// The working record of the primal simplex on a problem (n = columns including slacks,
// nr = structural and range columns, m = rows when the record was made).
struct PrimalSimplexState {
    int phase;               // 0 before the first phase decision, then 1 or 2
    int pricing_kind;        // PrimalPricingKind
    int feas_losses;         // times phase-2 feasibility was lost
    int rejected;            // columns carrying the retry mark 33
    int dj_marker;           // 2100000000: the stored reduced costs are not current
    Perturbation perturb;    // bound perturbation and bound shifts of the run
    ProgressMonitor progress; // stall detector of the main loop
    double feas_tol;         // feasibility tolerance in use (EPRHS, may be raised)
    double bound_tol_base;   // min(EPRHS, adaptive primal tolerance)
    double bound_tol;        // phase-1 bounds and the ratio test
    double opt_tol;          // phase-2 optimality tolerance in use (EPOPT, may be raised)
    double phase1_opt_tol;   // phase-1 optimality tolerance; 1e-7 at set-up
    int residual_raised;     // a residual-based raise ran in phase 1
    double reload_mark;      // phase-1 infeasibility at the last reload of the phase-1 data;
                             // +infinity when none since the phase or the run (re)started
    int values_moved;        // a bound flip moved the basic values since they were computed
                             // from the factor; the end of a phase computes them afresh
    double *work_lb;         // [nr] working lower bounds; owned
    double *work_ub;         // [nr] working upper bounds; owned
    double *work_rhs;        // [m] working right-hand side; owned
    int cand_count;          // candidates the pivot retry may try (size class)
    int *cand_list;          // [n] rejected columns of the pivot retry; owned
    int *replay_list;        // [n] the rejected columns the retry's replay pass tries again; owned
    double *ref_weights;     // [n] devex reference weights or steepest-edge norms; owned
    // Partial pricing (kinds -1 and 0): a candidate list kept between iterations, filled by
    // scanning the columns section by section; listed columns carry CF_LISTED.
    int initial_target;      // target size of the candidate list at creation
    int list_len;            // entries in part_cols/part_price
    int list_cap;            // capacity: initial target + one section + 2
    int *part_cols;          // [list_cap] listed columns, sorted by price between calls; owned
    double *part_price;      // [list_cap] price of each entry; negative, the lowest is best
    int *part_order;         // [list_cap] sorting work space; owned
    int part_refresh;        // 1: the duals moved since the listed prices were computed
    double part_chosen;      // reduced cost (or price) of the column chosen last
    // Heap pricers (kinds 1 to 4): a price per column over the PriceList, re-priced only where
    // the reduced costs or weights changed since the last selection.
    double *prices;          // [n] d/w (devex), d|d|/gamma (norms), d (full); 1e37 basic/marked
    int prices_stale;        // 1: every price is recomputed at the next selection
    PriceList list;          // candidates of the heap pricers, keyed by price x sparsity weight
    void *list_buffer;       // heap_buffer_bytes(n) bytes behind list; owned
    int *free_cols;          // [n] columns with status 3 at the last recomputation; owned
    int free_count;
    PricingWeights weights;  // sparsity weight per column (1.0 unless kept, kind 2)
    void *weights_storage;   // spx_weights_bytes(n) bytes behind weights; owned
    int rows, cols, range_cols;
    int next_section;        // partial pricing: section where the next scan starts
    int sections;            // partial pricing: number of sections
    int target;              // partial pricing: candidates wanted per scan
    int drop_allowance;      // singularity repairs allowed before columns are dropped
    double *cost;            // [n] phase-2 cost of each column (sense x objective)
    double *zero_cost;       // [n] phase-1 cost of the nonbasic columns: zero
    unsigned char *in_ref;   // [n] devex reference framework membership
    unsigned char *row_ref;  // [m] framework membership of each row's basic column
    double *dense;           // [max(m, n)] scratch, any content
    RatioTest *ratio;        // primal ratio-test record; owned
    PackedVector rho;        // capacity m: row of the inverse of the leaving row
    PackedVector cost_change;// capacity m: phase-1 basic cost changes of one step
    IndexedVector pivot_row; // dimension nr + m
    IndexedVector tau;       // dimension m: B^-T alpha for steepest edge
};


// Frees the problem's sifting record (simplex/sift_state.h); the problem lets go of its work LP
// (lp_release_problem), which the solve layer frees when it holds engine records.
void sift_free_record(Problem *lp);
void primal_state_free(Problem *lp);
void dual_kill_norms_core(Problem *lp);
// Applies the effects of model changes on the simplex's own records (row copy, dual and primal
// states, dual norms, sifting record, work record) and clears those bits of lp->stale_records;
// the other engines' bits stay for the solve layer.
void spx_apply_effects(Problem *lp);

// Queries of the simplex states that the optimisers ask between iterations.
int lp_is_perturbed(const Problem *lp);
int lp_tolerances_still_met(const Environment *env, const Problem *lp);
int lp_dual_norms_valid(const Problem *lp);
// A dual simplex in phase 1 is not yet dual feasible; a primal one not primal feasible.
bool spx_in_phase1(const Problem *lp);
