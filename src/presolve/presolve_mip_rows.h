// The MIP reductions on rows and bounds that the MIP presolve loop runs beside the LP ones:
// integer rows divided to integral coefficients with a rounded right-hand side, coefficients
// of integer columns cut down to the row's slack, binary rows strengthened, integer columns
// with bounds 0 and 1 turned binary, and column bounds tightened from the rows' slacks.
//
// Lines visited: with the change lists on, the sweep steps (pre_mark_binaries,
// pre_coef_reduction, pre_bound_strengthening_mip) read the sweep lists up to their start
// counts and the end-of-pass steps (pre_integer_equality_rows, pre_binary_row_strengthening)
// the row pass list up to its start count; without lists every step scans all its lines.
#pragma once

#include "presolve/presolve.h"

struct Environment;
struct Problem;

// The lines a step visits: list[0..n) when list is set, else every line 0..n-1.
struct PreLines {
    const int *list;
    int n;
    int operator[](int k) const { return list ? list[k] : k; }
};
// The rows on the sweep list up to its start count while that is below nrows, else all rows.
inline PreLines pre_sweep_rows(const PresolveData *p) {
    if (p->change_mode && p->sweep_row_start < p->nrows)
        return {p->sweep_row_list, p->sweep_row_start};
    return {nullptr, p->nrows};
}
// The rows on the pass list up to its start count with the lists on, else all rows.
inline PreLines pre_pass_rows(const PresolveData *p) {
    if (p->change_mode) return {p->pass_row_list, p->pass_row_start};
    return {nullptr, p->nrows};
}

// ---- The MIP row array ---------------------------------------------------------------------

// Fills PresolveData::row_int_count, the MIP row array: for every live row, the number of its
// live entries in live columns whose type is neither 'C' nor 'c' (binary, integer and the SOS
// members of those types). Dead rows get 0.
//
// A row is all-integer exactly when its row_count is at least 1 and equals its entry here;
// the MIP row reductions (these, the clique rows, the row containment) select rows by that
// test. The array is kept an upper bound of the true count: a non-continuous column that
// leaves its rows (pre_fix_column, a merge of parallel columns, pre_drop_entry) lowers it,
// so a row never looks all-integer while it holds a continuous column. Steps that rewrite
// rows wholesale (the aggregator, the bounds from singleton prices, the coefficient
// strengthening) call this again afterwards. No-op for an LP record (no array).
void pre_row_int_counts(PresolveData *p);
// Lowers the MIP row array entry of every row of column j (live or not) by 1 when j is
// non-continuous: j is leaving the working model or its rows. No-op for an LP record.
void pre_row_int_drop_column(PresolveData *p, int j);

// ---- Integer rows and coefficient reduction ------------------------------------------------

// Integer columns of type 'I' whose bounds are exactly 0 and 1 become 'B' (marked changed).
void pre_mark_binaries(PresolveData *p);
// All-integer rows of two or more live entries are divided by their common coefficient
// magnitude, or by the gcd of integral coefficients, and get an integral right-hand side
// ('L' rounded down, 'G' up, a fractional 'E' proves infeasibility, printed under PREDISP as
// "Integer infeasible equality row"). With dual reductions on, a row of equal coefficients
// over integer column singletons (no QP, no quadratic constraints) is solved outright: its
// columns are fixed by their costs, cheapest first. 0, QVRERR_NO_MEMORY,
// Err::PresolveInfOrUnbd, or the status of a recording or a fixing.
int pre_integer_equality_rows(Environment *env, Problem *lp);
// In an inequality row with a finite activity limit on its far side, every integer column's
// coefficient larger than the row's slack J (max_act - rhs for 'L', rhs - min_act for 'G') is
// cut down to J with the right-hand side moved to keep the points where the column is at its
// far bound; with coredind other than 2 only an integral J is used. Counts coefs_changed.
void pre_coef_reduction(PresolveData *p);
// Three strengthening phases on inequality rows whose live columns are all binary: entries
// raised to the slack that one of them leaves, then lowered from the other side, then small
// entries that can never decide the row dropped.
void pre_binary_row_strengthening(PresolveData *p);
// Adds change to the column-wise entry (row, col), whose value was old_value, moves the row's
// activity limits by the change at the column's bounds and counts one changed coefficient;
// the caller updates the row-wise entry.
void pre_change_entry(PresolveData *p, int row, int col, double old_value, double change);
// Deletes the entry (row, col) from both copies of the matrix, keeping the order of the
// others, with the live counts and the MIP row array.
void pre_drop_entry(PresolveData *p, int row, int col);

// ---- MIP bound strengthening ---------------------------------------------------------------

// Tightens column bounds from every row with a finite activity limit on its usable side:
// each live column gets the bound the row's slack allows, rounded inward for integer columns
// (counted in bounds_improved); then pre_fix_tight_columns when anything moved. 0,
// Err::PresolveInfOrUnbd (a binary column forced outside [0, 1], printed under PREDISP),
// Err::PresolveAborted from the progress check (clock as pre_progress), or a status of
// pre_fix_tight_columns.
int pre_bound_strengthening_mip(Environment *env, Problem *lp, double *clock);
// One column j of row `row` in the form c x_j + (other terms) <= rhs, u the form's slack at
// the other terms' minimum: the new upper bound (c > 0) or lower bound (c < 0) is stored in
// *lb / *ub (the record's own arrays) unless the improvement is tiny or the bound has
// magnitude 1e10 or more; the activity limits of the column's live rows follow, and *count
// rises by one per stored bound. 0 or Err::PresolveInfOrUnbd for a binary column pushed
// below 0 or above 1.
int pre_column_bound_from_row(Environment *env, Problem *lp, int j, double c, double u,
                              int row, int *count);
// Columns on the sweep list (all columns without lists) whose bounds crossed by more than
// eprhs prove infeasibility ("Bound infeasibility column" under PREDISP); those whose bounds
// meet within 1e-10 are recorded and removed at their lower bound. 0, Err::PresolveInfOrUnbd
// or the status of the recording or the removal.
int pre_fix_tight_columns(Environment *env, PresolveData *p);
