// Implied-bound cuts (CutType 8): the entries of the implication table that the node LP point
// violates, turned into linear cuts. An entry "binary z at its trigger value forces the implied
// column (or row slack) to at most / at least c" gives, at the point, the bound
// c + d (e - c): d is the trigger's distance from its trigger value (x_z, or 1 - x_z for
// trigger value 1; a row slack in place of z counts as its value), e the implied column's
// bound in force anyway (0 for a row slack). A column whose LP value passes the tightest such
// bound by a significant amount gets the two-term cut of that entry; a row whose slack lies
// below the tightest implied lower bound on it gets the row with the trigger added.
//
// The slack of row r at x is s (rhs_r - a_r x) with s = +1 for an 'L' row and -1 otherwise,
// the same sign by which a row-slack trigger is replaced by its row in a cut.
#pragma once
#include "mipcuts/implication_table.h"
#include "mipcuts/sep_rows.h"

struct CutPool;

// What the separator reads; filled by the search for one call.
struct ImpliedBoundInput {
    const SepRows *rows;                 // rows of the MIP problem; rows->cols structural columns
    const ImplicationTable *table;       // NULL or empty: no cut
    const double *lb;                    // global bounds of the structural columns
    const double *ub;
    const double *x;                     // node LP values of the structural columns
    int *ind_buf;                        // work buffers of buf_len entries each (the thread's
    double *val_buf;                     // scratch buffers: one entry per column, range
    int buf_len;                         // columns counted); at least rows->cols
};

// The slack of row `row` of the copy at x (see above).
double row_slack_at(const RowCopy *copy, int row, double rhs, char sense, const double *x);
// The bound that entry e of t gives at the point x (slacks: row slacks by row, NULL when no
// row-slack trigger may be read); lb and ub the implied column's bounds in force.
double impl_value_at(const ImplicationTable *t, int e, const double *lb, const double *ub,
                     const double *x, const double *slacks);
// The entry of index's list for kind whose bound at x is tightest: for a column and 'U' the
// least below ub - 1e-6, for 'L' the largest above lb + 1e-6; for a row slack (index >= n) the
// largest of its 'L' list above 1e-6. Entries triggered by a row slack are skipped without
// slacks, and so are triggers that are neither a binary column of x nor a row. *entry -1 and
// *bound the threshold when none beats the threshold; ties keep the earlier entry in list
// order.
void impl_best_for(const ImplicationTable *t, int cols, const double *lb, const double *ub,
                   int index, char kind, const double *x, const double *slacks, int *entry,
                   double *bound);
// The two-term inequality coef[0] z + coef[1] x_i <= *rhs of entry e (z its trigger, ind[0],
// i its implied column, ind[1]), over the implied column's bounds lb and ub, divided by the
// larger of |c| and that bound when above 1.
void impl_cut_row(const ImplicationTable *t, int e, const double *lb, const double *ub,
                  int ind[2], double coef[2], double *rhs);
// Implied-bound cuts violated at in->x, at most limit, handed to the pool's slot with CutType 8
// and sense 'L': first for the bounds of the non-binary structural columns ('L', then 'U'),
// then for the slacks of the rows (by entries that a binary column triggers). *count receives
// the cuts the pool took as new. 0, QVRERR_NO_MEMORY (the slack array), or the pool's status
// (the cuts added before stay).
int cut_sep_implied_bound(const ImpliedBoundInput *in, int limit, CutPool *pool, int slot,
                          int *count);
