// The presolve of problems with integer columns: the main loop that runs the reductions in
// their MIP order, the conversion of ranged rows without reductions, and the handling of
// special ordered sets (their members marked at load, sets settled by fixed members dropped,
// the kept sets and the priority order handed to the reduced problem).
#pragma once

#include <cstdint>

struct Environment;
struct Problem;
struct PresolveData;

// Modes of pre_main_loop.
enum MipPresolveMode : int {
    MIP_PRESOLVE_CHANGES = 0,   // a reduced problem only when presolve changed something
    MIP_PRESOLVE_ALWAYS = 1,    // always a reduced problem
    MIP_PRESOLVE_CONVERT = 2,   // ranged rows converted, no reductions, the start carried over
};

// Presolves a problem with integer columns. 0 leaves the record (mode -1, force_reduced =
// the mode run) on the problem, its reduced problem NULL when everything was eliminated;
// otherwise the record is freed and the status returned: 1101 refined to 1117 or 1118 by the
// reductions that were on, 1122, 1106, 1001 or the status of a step.
// The record of a problem with a quadratic objective, made by the MIP layer, which can test and
// repair the convexity of Q: 0 with the record on the problem, or a status (Err::QNotPsd printed
// and negated). *psd carries QPMAKEPSDIND, as read by the first attempt, to a retry.
typedef int (*MiqpRecordMaker)(Environment *env, Problem *lp, int mode, int *psd);
// A problem with a quadratic objective is presolved only with make_miqp_record
// (QVRERR_NOT_FOR_QP without it).
int pre_main_loop(Environment *env, Problem *lp, int mode,
                  MiqpRecordMaker make_miqp_record = nullptr);
// Mode 2: the reduced problem is the loaded problem with its ranged rows as equality rows
// and range columns; with ADVIND on, a start basis is carried over to it.
int pre_convert_only(Environment *env, Problem *lp);

// The stopping rules of the loop, apart so that their counts can be checked.
struct MipLoopCounts {
    int rows;      // rows_removed
    int cols;      // cols_removed
    int coefs;     // coefs_changed
    int bounds;    // bounds_improved
};
// After a sweep: 1 to sweep again. A sweep that removed rows or columns is repeated; one that
// changed only bounds or coefficients is repeated while *repeats (such repeats in the present
// pass) is below 51, counting it: the 52nd such sweep of a pass ends the sweeps.
int pre_mip_sweep_again(const MipLoopCounts &before, const MipLoopCounts &after, int *repeats);
// After a pass: 1 to leave the passes. A pass that changed nothing ends them; one that changed
// only bounds or coefficients is tolerated twice in a row (*quiet counts them).
int pre_mip_passes_done(const MipLoopCounts &before, const MipLoopCounts &after, int *quiet);
// Whether the aggregator may run again: aggind non-zero, runs below the limit (aggind, -1 for
// no limit) and, after the first run, the passes since the outer iteration began removed a row
// or a column or improved a bound.
int pre_mip_aggregator_may_run(int aggind, int runs, const MipLoopCounts &start,
                               const MipLoopCounts &now);

// Marks the members of every set that constrains anything with the lower case of their type.
void pre_sos_mark_members(const Problem *lp, char *ctype);
// Drops the sets whose nonzero pattern fixed members decide and fixes their other members at
// 0; 1101 for fixed members no set of the type allows.
int pre_sos_redundancy(Environment *env, Problem *lp, PresolveData *p);
// Undoes the drop marks on the problem's own set types.
void pre_sos_restore_types(Problem *lp);
// Copies the sets that keep members, and the priority order, to the reduced problem; col_map
// gives each column's reduced index or a negative value. 0, QVRERR_NO_MEMORY or a negated
// status of the copy (its text printed).
int pre_sos_copy_to_reduced(Environment *env, Problem *lp, Problem *red, const int *col_map);

// ---- Bounds from singleton prices ------------------------------------------------------

// Moves column bounds to where the prices that the rows' column singletons set stop paying
// for the column, and makes continuous singletons of integral rows integer columns. *result:
// -1 when fewer than 5 columns are singletons (nothing done), else the bounds tightened. The
// activity limits of the priced rows are left as those of the rows without their singletons:
// the caller recomputes them. 0 or QVRERR_NO_MEMORY (nothing changed).
int pre_singleton_price_bounds(Environment *env, PresolveData *p, int *result);
// Shell sort of n keys ascending, each item moving with its key; equal keys keep no order.
void sort_pairs_by_key_asc(int n, double *keys, double *items);

// ---- Knapsack strengthening ------------------------------------------------------------

// The work lists of one lift: three sum lists and two tag lists of the same capacity, and
// bit_words words for counting grid sums (NULL: no overflow test ahead of the lists).
struct KnapsackLists {
    double *sums[3];
    int *tags[2];
    uint64_t *bits;
    int bit_words;
};
// Lowers the right-hand side of every inequality over binary columns to the largest sum its
// 0-1 points reach and raises each coefficient as far as the others allow, counting the
// changes in coefs_changed. Every row's segment of the row-wise copy ends up holding exactly
// its live entries. 0 or QVRERR_NO_MEMORY.
int pre_knapsack_strengthening(PresolveData *p);
// The lift of one knapsack sum w_k x_k <= *capacity (n positive weights, changed in place);
// *changes counts the capacity and the weights changed. 1 when a sum list overflowed (nothing
// of the row may be used), else 0.
int pre_knapsack_lift(int n, double *w, double *capacity, const KnapsackLists &lists,
                      int list_cap, double merge_tol, double tol, int *changes);
// True when the forward sum lists of pre_knapsack_lift over the n weights w (each at most C)
// are sure to overflow list_cap: items whose weights lie on a decimal grid, with a total the
// bound tests always pass, reach at least list_cap distinct grid sums, each of which the
// lists must hold apart. False says nothing. Works in the first sum and tag lists and the
// bits (none: false).
bool pre_knapsack_overflow_certain(int n, const double *w, double C, int list_cap,
                                   double merge_tol, const KnapsackLists &lists);
// Merges the ascending list with itself shifted by weight, the shifted part up to bound; a
// shifted sum within merge_tol of a kept one is dropped; shifted sums take the item's tag.
// 1 when the result would fill capacity.
int pre_knapsack_merge_tagged(const double *list, const int *tags, int size, double *out,
                              int *out_tags, int *out_size, int item, double weight,
                              double bound, double merge_tol, int capacity);
int pre_knapsack_merge(const double *list, int size, double *out, int *out_size, double weight,
                       double bound, double merge_tol, int capacity);
// The largest f + b <= x over the two ascending lists (0 when no pair fits); the scan stops at
// the first sum above x - tol.
double pre_knapsack_best_pair_sum(int fsize, const double *f, int bsize, const double *b,
                                  double x, double tol);

// ---- Symmetry ------------------------------------------------------------------------------

// Finds interchangeable copies in a reduced MIP of more than 11 columns and 5 rows, reports
// the patterns with equal objectives on the results channel, tightens the bounds their
// ordering implies and adds the ordering rows x_a - x_b <= 0 between consecutive copies.
// *change: 0 nothing, 1 a bound tightened, 2 rows added. 0, QVRERR_NO_MEMORY or the status of
// the row addition or of making the problem current.
int symm_detect(Environment *env, Problem *lp, int *change);
// Sorts column indices by type, count (descending), lower and upper bound, within 1e-13.
void symm_sort_cols(int count, int *order, const char *types, const int *counts,
                    const double *lb, const double *ub);
// Sorts row indices by symm_row_key_cmp: sense, count, right-hand side.
void symm_sort_rows(int count, int *order, const char *senses, const int *counts,
                    const double *rhs);
int symm_row_key_cmp(char sense_a, int count_a, double rhs_a, char sense_b, int count_b,
                     double rhs_b);
// Sorts lines by their signatures (counts[l] pairs of classes and coefs from starts[l]).
void symm_sort_by_signature(int count, int *order, const int *counts, const int *starts,
                            const int *classes, const double *coefs);
// Signatures entry by entry: class, then coefficient within 1e-13; then the shorter first.
int symm_vec_cmp(int len_a, const int *cls_a, const double *val_a, int len_b, const int *cls_b,
                 const double *val_b);

// Scratch of the grouped sorts below for up to lines lines; the table holds -1 between uses.
struct SymmGroupWork {
    int *keep, *group, *first, *slot, *gorder, *gstart;   // lines + 1 entries each
    int *table;                                           // table_mask + 1 slots
    uint64_t *hash;
    int table_mask;
};
// False when memory runs out (nothing left allocated).
bool symm_group_work_init(SymmGroupWork *g, int lines);
void symm_group_work_free(SymmGroupWork *g);
// The three sorts above in time near the count: lines with exactly equal keys are grouped by
// a hash, one line per group is sorted exactly, and the runs of keys equal within 1e-13 come
// out where the sorts above put them (a run's lines in the order they came). Where keys
// within 1e-13 of each other could make the tolerance order them otherwise, the sorts above
// run instead. The signature sort returns true when it grouped (g->slot then holds the group
// of the line at each place, equal for equal signatures).
bool symm_group_sort_by_signature(int count, int *order, const int *counts, const int *starts,
                                  const int *classes, const double *coefs, SymmGroupWork *g);
void symm_group_sort_cols(int count, int *order, const char *types, const int *counts,
                          const double *lb, const double *ub, SymmGroupWork *g);
void symm_group_sort_rows(int count, int *order, const char *senses, const int *counts,
                          const double *rhs, SymmGroupWork *g);
