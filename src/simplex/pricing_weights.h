// Pricing weights estimated from sparsity alone: one weight per row (dual use) or per column
// (primal use) that scales infeasibilities or reduced costs when no exact steepest-edge norms
// are kept. Refreshed at every refactorisation and adjusted after every pivot.
#pragma once
#include <cstddef>

struct LpData;
struct LuFactor;
struct SimplexWork;

// Values of PricingWeights::kind.
enum PricingWeightsKind : int {
    PW_DUAL_WANTED = 0,      // dual estimates computed at the next refactorisation
    PW_DUAL_VALID = 1,       // dual estimates valid, updated after each pivot
    PW_PRIMAL_VALID = 2,     // primal weights valid
    PW_NOT_KEPT = 3,         // not maintained (small, too dense or too filled)
    PW_NONE = 4,             // all 1.0, never recomputed
    PW_STALE = 5,            // invalidated from another kind
    PW_DUAL_STALE = 6,       // invalidated dual estimates: recomputed at the next refactorisation
    PW_PRIMAL_STALE = 7,     // invalidated primal weights
};

struct PricingWeights {
    int kind;                // PricingWeightsKind
    int len;                 // entries of the three arrays
    double offset;           // c0 of the weight formulas; -1.0 at creation
    double cap;              // upper bound of the row estimates: 0.2 * rows
    double *weights;         // [len] the weights; 1.0 at creation
    double *estimates;       // [len] dual: estimated nonzeros of each row of the inverse
    double *counts;          // [len] dual: nonzero count of each row's basic column
};

// Saved kind and weights around trial solves.
struct PricingWeightsSave {
    int kind;
    double *weights;         // copy of the weights, or NULL; owned by the save
};

size_t spx_weights_bytes(int n);
// Lays the arrays into storage (spx_weights_bytes(n) bytes) when given; kind 4 with
// no_weights, else 0 when rows * columns >= 3e7, else 3; all weights 1.0.
void spx_weights_init(PricingWeights *w, void *storage, int n, int rows, int columns,
                      int no_weights);
void spx_weights_reset(PricingWeights *w);
// After a refactorisation, from the model's column counts, the new factor and (dual) the
// basis head; the work record's classification counts give the offset (1.0 without a work
// record, as when a basis is factored outside a run).
void spx_weights_after_refactor_dual(PricingWeights *w, const LpData *d, const LuFactor *f,
                                     const int *head, const SimplexWork *work);
void spx_weights_after_refactor_primal(PricingWeights *w, const LpData *d, const LuFactor *f,
                                       const SimplexWork *work);
// After a factor update: the leaving row (SimplexWork last_leave_slot), the entering
// column's pattern (SimplexWork row_vector) and the count of the dual state's row of the
// inverse, rho_length.
void spx_weights_after_pivot(PricingWeights *w, const LpData *d, const SimplexWork *work,
                             int rho_length);
void spx_weights_invalidate(PricingWeights *w);
void spx_weights_set_kind(PricingWeights *w, int k);
int spx_weights_save(PricingWeights *w, PricingWeightsSave *save);   // 0 or QVRERR_NO_MEMORY
void spx_weights_restore(PricingWeights *w, PricingWeightsSave *save);
