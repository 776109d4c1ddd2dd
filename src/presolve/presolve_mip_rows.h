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

// ---- Clique rows ---------------------------------------------------------------------------

struct CliqueTable;

// The clique step: the packing and partitioning rows over binary literals go into a clique
// table of the step's own, the table grows its cliques and fixes the binaries it forces, the
// fixed binaries leave the working model and every clique row is rewritten from its clique
// (a row whose clique a grown one took in leaves). When the table changes nothing, the rows
// stay exactly as they were. 0, QVRERR_NO_MEMORY, Err::PresolveInfOrUnbd (a binary the table
// leaves without a value, "Bound infeasibility column" under PREDISP) or the status of a
// recording or a removal.
int pre_clique_rows(Environment *env, Problem *lp);
// Every row whose live entries are binary literals summing to at most one ('L' and 'G' rows)
// or exactly one ('E' rows, over the columns or over their complements) is added to t, its
// clique index in row_clique (-1 for the other rows); then the table is rebuilt over lb and
// ub. Candidate rows hold no fixed column, so the rebuild keeps every clique and its index.
// 0 or QVRERR_NO_MEMORY.
int pre_find_clique_rows(PresolveData *p, CliqueTable *t, int *row_clique, const double *lb,
                         const double *ub);
// Grows the cliques and fixes binaries by the table within the step's work limit, over the
// bound copies lb and ub; when anything changed, removes the fixed binaries, the rows whose
// cliques went, and rewrites each clique row as the sum of its literals, rebuilding both
// copies of the matrix and the activity limits and MIP row array. Statuses as pre_clique_rows.
int pre_apply_clique_table(Environment *env, PresolveData *p, CliqueTable *t,
                           const int *row_clique, double *lb, double *ub);
// Transposes the source lines (entries [src_beg, src_end) of src_ind and src_val) into the
// target lines: a target whose count is below 0 keeps it and takes no entry, every other
// gets its new length in target_count (and in count_copy when that is not NULL); target
// lines are laid out in index order from 0, dst_beg holding target_lines + 1 starts.
void pre_transpose_lines(int source_lines, int target_lines, const int *src_beg,
                         const int *src_end, const int *src_ind, const double *src_val,
                         int *target_count, int *dst_beg, int *dst_end, int *count_copy,
                         int *dst_ind, double *dst_val);

// ---- Coefficient strengthening by probing ----------------------------------------------------

// Probes every binary column at 0 and at 1 within the work limits: a probe that makes a row
// infeasible fixes the binary at its other value, and an inequality that a probe leaves slack
// gets the binary's coefficient (and, for the probe at 0, its right-hand side) moved by the
// slack. *cut_short is 1 when the work limit ended the run. 0, QVRERR_NO_MEMORY or the status
// of a recording or a removal.
int pre_coef_strengthening(Environment *env, Problem *lp, int *cut_short);
// Compacts every live row with two or more non-continuous entries to its entries in live
// columns and orders them by decreasing |(u - l) a|. 0 or QVRERR_NO_MEMORY.
int pre_sort_mip_rows(Environment *env, PresolveData *p);
// The probes of every binary column in index order; statuses as pre_coef_strengthening.
int pre_probe_binaries(Environment *env, PresolveData *p, int *cut_short);

// The work record of the probes: the saved bounds of the present probe and the row counts
// that its marks hide.
struct ProbeWork {
    int nsaved;              // bounds saved by the present probe's propagation, from slot 0
    int forced_from;         // first slot of the bounds closed by forcing rows, which fill
                             // the list downwards from its end
    int *saved_col;          // per saved bound: its column (3 ncols slots)
    unsigned char *saved_upper;  // per saved bound: 1 for the upper bound, 0 for the lower
    double *saved_value;     // per saved bound: the value before the probe
    unsigned char *saved_flag;   // per column: 1 lower bound saved, 2 upper bound saved (by
                                 // the propagation; a forcing row saves without it)
    int capacity;            // slots of the saved list
    int *row_count_saved;    // per row: its live count while a probe marks it
};
// Probes column j at value v (0 or 1): rows longer than row_limit are left out, work (the
// entries visited) grows, and every bound and row mark is undone before the return. 0,
// QVRERR_NO_MEMORY or the status of the fixing when the probe is infeasible.
int pre_probe_binary(Environment *env, PresolveData *p, int j, int v, ProbeWork *w,
                     int row_limit, double *work);
// Saves one bound of column col (upper 1) before the probe changes it; each bound once.
void pre_probe_save_bound(PresolveData *p, ProbeWork *w, int col, int upper);
// 1 when some live row of j could react to x_j = v: the largest |(u - l) a| of the row (its
// first entry) exceeds the slack that the row keeps on a side it bounds.
int pre_probe_worthwhile(const PresolveData *p, int j, int v);
// Tightens the bounds of the columns of row r from its maximum M and minimum N under the
// probe, or fixes them all when the row has no slack left (the row is then marked forcing).
// The entries visited go to work.
void pre_probe_propagate_row(PresolveData *p, ProbeWork *w, int r, double M, double N,
                             double *work);
// Recomputes and stores row r's activity limits from the present bounds of its live columns.
void pre_row_activity_one(PresolveData *p, int r);
// Row r's activity limits from the present bounds, an infinite contribution giving 1e20 or
// -1e20; nothing stored.
void pre_row_activity_eval(const PresolveData *p, int r, double *max, double *min);
// Sets the coefficient of column col in row r's row-wise entry and counts it changed.
void pre_set_row_coef(PresolveData *p, int r, int col, double value);
// After a change of the entry (r, col): drops it when its value is 0.0 (with the row's live
// and MIP counts) or its column has left, else moves it to its place in the row's order.
void pre_resort_row_entry(PresolveData *p, int r, int col);

// ---- Row containment ------------------------------------------------------------------------

// Inequalities s contained in a row r with proportional coefficients: the row implied by the
// other together with the bounds of the rest of r leaves. *cut_short is 1 when the work limit
// ended the run. 0, QVRERR_NO_MEMORY, or the status of a removal (Err::PresolveInfOrUnbd from
// the check of a column it empties).
int pre_dominated_rows(Environment *env, PresolveData *p, int *cut_short);
// The test of one contained pair (r's entries on the columns of s are rho times those of s;
// col_mark flags the columns of s) and the removal of the implied row. 0 or the removal's
// status.
int pre_drop_implied_row(Environment *env, PresolveData *p, int s, int r, double rho,
                         const unsigned char *col_mark);
// Equalities s of three or more entries contained in a row r: the multiple of s that cancels
// most of r's coefficients is added to r. *cut_short as pre_dominated_rows. 0 or
// QVRERR_NO_MEMORY.
int pre_equality_cancellation(Environment *env, PresolveData *p, int *cut_short);
// Chooses the multiplier for the pair (s, r) among the ratios below 1 / agg_pivot_tol and
// applies it; dense is a zeroed array over the columns (zeroed again on return), cand_val and
// cand_idx hold room for the entries of s. The lengths touched go to work.
void pre_cancel_with_equality(Environment *env, PresolveData *p, int s, int r, double *dense,
                              double *cand_val, int *cand_idx, double *work);
// Row r += lambda x row s in both copies of the matrix and in the right-hand side; dense holds
// row r spread over its columns. An emptied r leaves when 0 satisfies it.
void pre_add_row_multiple(Environment *env, PresolveData *p, int s, int r, double lambda,
                          double *dense, double *work);
// Recomputes row r's activity limits and its count of live non-continuous entries.
void pre_row_activity_mip(PresolveData *p, int r);
