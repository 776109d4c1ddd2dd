// The basis update of the factor after a simplex pivot (a row-eta update in the manner of
// Forrest and Tomlin) and the pivot stability test. Between refactorisations the column of
// the leaving slot is replaced in U by the spike (the entering column after L, scaling and
// the etas), the U row of its pivot is eliminated by a row eta taken from the cached row of
// U^-1, and the triangular order of U is repaired by permuting U orders.
#pragma once
#include "linalg/lu_factor.h"
#include "linalg/sparse_vector.h"

// Pivots at or below this magnitude, and growth above kLuMaxGrowth in the cached row or the
// spike, are refused as unsafe (SPX_UNSAFE_PIVOT).
constexpr double kLuPivotTiny = 1e-13;
constexpr double kLuMaxGrowth = 1e8;

// Updates f for slot a leaving with pivot alpha; row_cache must hold U^-1's row of slot a and
// spike the entering column's partial result. spare (u_spare_room) and mult (rfile_mult)
// are in and out. 0 updated, 1 refactorisation needed (f->valid is 0 when the row file
// was lost).
int lu_update_core(LuFactor *f, int a, double alpha, int *spare, double *mult);

// Size bookkeeping and the refactorisation cost model run before lu_update_core: adds the
// update's net size to factor_size and, with an automatic interval, tracks the average cost
// per iteration. enter_count and leave_count are the nonzeros of the entering and leaving
// columns, matrix_coefs the coefficients of the structural matrix, weight the solve cost
// weight per iteration. 1 when a refactorisation is cheaper than this update, else 0.
int lu_update_cost_check(LuFactor *f, int a, int enter_count, int leave_count, int matrix_coefs,
                         double weight);

// Pivot stability test of slot a leaving and the entering column (packed by row) with pivot
// magnitude p. Sets *status to SPX_UNSAFE_PIVOT for an unsafe pivot (and marks the eta file for an
// early refactorisation); vectors it computed are dropped again when the pivot is refused or
// discard is set.
void lu_check_pivot_factor(LuFactor *f, int a, const PackedVector *entering, double p,
                           int discard, int *status);

// Order permutations of U: both keep slot_to_order and pos_to_order the inverses.
void lu_cycle_orders(LuFactor *f, int c, int v);   // order c moves to v, c+1..v down by one
void lu_swap_orders(LuFactor *f, int c, int v);
