// Knapsack relaxations of single rows and the knapsack cover cuts found on them.
//
// A row becomes a 0-1 knapsack sum w_j z_j <= b: binary columns are items; a continuous or
// general integer column that its variable-upper-bound partner z controls (the column is at
// most its upper bound times z) is replaced, when its coefficient is negative, by its upper
// bound times z; every other column moves into the capacity at its least contribution; items
// with negative weight are complemented (z stands for 1 - x). The cover search then finds a
// minimal cover violated at the LP point, lifts the remaining items up (sequentially, with the
// cover's weight table), the items at one down (exact table of least weights by coefficient
// sum) and the items at zero up (bound of the linear relaxation).
#pragma once
#include "mipcuts/sep_rows.h"

struct SeparatorWorkspace;
struct CutPool;
struct CutStore;

// Builds the knapsack of row `row` in one orientation (0 as written, 1 reversed) over the bounds
// lb, ub. partner[j] is the variable-upper-bound partner of column j or -1 (NULL: none). acc
// is a dense array over the columns, all 0 on entry and again on return. *count is the number
// of items, or -1 when the row gives no knapsack (wrong sense for the orientation, total
// weight below the capacity, or with all_unit every weight exactly 1).
void cut_knapsack_row(const SepRows *rows, const double *lb, const double *ub,
                      const int *partner, int row, int orientation, int all_unit, double *acc,
                      int *count, int *item_col, double *item_w, int *item_compl,
                      double *capacity);

// The cover search on k items (columns col, weights w, complement flags compl; w and compl
// are changed when the workspace complements negative weights itself) with capacity b at the
// point x. Writes a cut sum coef_i x_{cut_col_i} <= *rhs of *len entries (0: no cut).
// 0, QVRERR_NULL_POINTER for a NULL workspace, the reservation's error, or 1 when the lifting
// table cannot grow as far as the lifting needs.
int cut_cover_search(SeparatorWorkspace *ws, int k, double b, const int *col, double *w,
                     int *compl_flags, const double *x, int *len, double *rhs, int *cut_col,
                     double *cut_coef);

// Per row of the MIP problem: bit 1 when the row as written gives a knapsack with more than one
// item over the bounds, bit 2 when the reversed row does (all-unit test on). Replaces *flags by
// a new array of rows entries and writes the number of bits set. 0 or QVRERR_NO_MEMORY.
int cut_mark_cover_rows(const SepRows *rows, const double *glb, const double *gub,
                        const int *partner, int **flags, int *count);

// What the cover separator reads besides the rows.
struct CoverSepInput {
    const SepRows *rows;
    const double *glb;          // global bounds
    const double *gub;
    const double *nlb;          // the node's bounds; read only for local covers
    const double *nub;
    const int *partner;         // variable-upper-bound partners; NULL: none
    const int *cover_flags;     // cut_mark_cover_rows' flags; NULL: no row is tried
    const double *x;            // node LP solution
};

// Knapsack cover cuts (CutType 0) violated at x: per row with a cover flag, each flagged
// orientation, first over the global bounds (a cut goes to the pool's slot), and when that
// gives none and local covers are asked for, over the node bounds (a cut goes to the local
// store). Stops, tested once per row, when the cuts reach limit. A knapsack whose lifting
// table cannot grow is skipped. 0, QVRERR_NO_MEMORY or the pool's error; the counts are
// written in every case.
int cut_sep_cover(const CoverSepInput *in, int limit, CutPool *pool, int slot, CutStore *local,
                  int global_on, int local_on, int *nglobal, int *nlocal);
