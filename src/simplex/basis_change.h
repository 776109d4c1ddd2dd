// One simplex pivot or bound flip on a problem's working state, after a ratio test chose it:
// statuses and head, basic costs and bounds, the row copy, basic values, reduced costs,
// pricing data, superbasic lists, objective, and the factor update. Every update is
// incremental: the basic values by one axpy with the entering column, the reduced costs by one
// axpy with the pivot row, bound flips by one sparse solve of their combined right-hand side,
// and the pricer by re-pricing only the rows that changed.
#pragma once

struct Environment;
struct Problem;
struct SimplexView;
struct PackedVector;
struct IndexedVector;

// r leaving row position or -1 (q only moves to its other bound); new_status the status the
// leaving variable takes (with r = -1 the one q takes); q entering column or -1 (the leaving
// variable reaches its bound and stays basic); flips columns moving to their other bound or
// NULL; objective_change the ratio test's change or NULL. entering, rho and pivot_row are
// computed here when NULL. 0, or the status of the factor update.
//
// Of the view it uses every member: the model's columns and bounds, the solution record's
// statuses, head, basic data and values, reduced costs and superbasic lists, the work
// record's entering vector, column flags and error sums, the factor (updated, or refactored
// through the view's hook), the row copy, and the dual state's costs, phase-1 data, pricer,
// work vectors and perturbation, the primal state's prices when a primal run owns them.
int spx_basis_change(Environment *env, const SimplexView *view, int r, int new_status, int q,
                     PackedVector *flips, const double *objective_change,
                     IndexedVector *entering, PackedVector *rho, IndexedVector *pivot_row);

// FTRAN of column q into the simplex work record's entering vector, keeping the spike for
// the factor update; with the dual steepest-edge pricer and rho also tau = B^-1 rho.
void spx_ftran_entering(const SimplexView *view, int q, const PackedVector *rho,
                        const IndexedVector *pivot_row);

// Pieces of the basis change that the batch passes share:
// x_B += B^-1 (-A delta) for the flip amounts held as values of flips; the rows changed stay
// listed in the dual state's second work vector.
void spx_apply_flip_amounts(const SimplexView *view, const PackedVector *flips);
// Sorts the flipped columns (statuses already exchanged) and gives each its signed amount.
void dual_flip_amounts(const SimplexView *view, PackedVector *flips);
// Phase-1 cost changes of the listed columns after their flags were recomputed, as flips
// with amounts (new - old phase-1 value); changes of at most 1e-10 are left out.
void dual_phase1_changes(const SimplexView *view, const int *cols, int count,
                         PackedVector *flips);
// The dual objective after a ratio test's change; recomputed when the change is doubtful.
void spx_update_objective(const SimplexView *view, const double *change, int phase);

// Value of nonbasic column j used by the basis change.
double spx_nonbasic_value(const SimplexView *view, int j);

// Pricing resets: the dual state's normalised cost entry of column j (1e37 when basic or
// excluded, negated at the upper bound), all of them, and the primal pricer's entry.
void primal_reset_price(const SimplexView *view, int j);
void primal_reset_prices(const SimplexView *view);
void dual_reset_reduced_costs(const SimplexView *view);
