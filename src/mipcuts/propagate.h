// Bound propagation over the rows of a MIP: a row's minimum (or maximum) activity over the
// current bounds limits how far each of its columns can move, and integer limits are rounded.
// Everything here works on bound arrays handed in; the search's own records (saved node
// bounds, node bound changes, row ranges) are kept by the node-level propagation of the
// branch-and-cut search, which fills a PropData and calls these.
#pragma once
#include "mipcuts/index_queue.h"

// The view of a problem that one propagation run works on; nothing in it is owned here.
// Row item j (0 <= j < rows) is row j read as a <= row (senses 'L' and 'E'), item rows + j the
// same row read as a >= row (senses 'G' and 'E').
struct PropData {
    int rows;                 // constraint rows
    int cols;                 // structural columns
    const int *col_beg;       // column-wise matrix: entries col_beg[j] .. col_beg[j]+col_cnt[j]
    const int *col_cnt;
    const int *col_ind;       // row of each entry
    const double *col_val;
    const int *row_beg;       // row-wise copy: binary columns first by decreasing |a|
    const int *row_end;
    const int *row_ind;
    const double *row_val;
    const char *sense;        // 'L', 'E', 'G' or 'R' per row ('R' rows never propagate)
    const double *rhs;
    const char *ctype;        // column types; NULL reads every column as continuous
    double *lb;               // bounds per column, read and tightened
    double *ub;
    const double *row_range;  // per row: largest |a (u - l)| at the root, 1e20 when unbounded
    int obj_count;            // objective row (minimisation form); 0 entries for none
    const int *obj_ind;
    const double *obj_val;
    double obj_constant;      // objective offset in minimisation form
    double obj_range;         // row range of the objective row
    double cutoff;            // incumbent cutoff; 1e75 or more when there is none
    double feastol;           // feasibility tolerance of the LP (EPRHS)
};

// Minimum of sum s v[k] x[ind[k]] over the box [lb, ub], s = -1 when negate is non-zero (so
// negate gives minus the maximum activity). The scan stops at the second infinite term:
// *infinite is 0, 1 or 2 and *activity covers the finite terms before the stop.
void prop_min_activity(int n, const int *ind, const double *val, const double *lb,
                       const double *ub, int negate, double *activity, int *infinite);
// After a bound of column changed ('L': lower raised, 'U': upper lowered), queues the row
// items of its n entries whose propagation can profit from it.
void prop_queue_column_rows(int rows, int column, char kind, int n, const int *row_ind,
                            const double *val, const char *sense, IndexQueue *queue);
// Propagates one reading (side 0: <=, side 1: >=) of the row of n entries, item being its
// queue item (-1: none to mark). Adds the row length to *work and one to *changes per change
// that re-queued rows. The flag arrays may be NULL. 1 when the row proves infeasibility.
int prop_row(const PropData *pd, int item, int side, int n, const int *ind, const double *val,
             double range, char sense, double rhs, int *lower_flags, int *upper_flags,
             IndexQueue *queue, double *work, double *changes);
// Propagates rows until no bound moves or the work limit is reached. Mode 1 queues every row,
// mode 0 the rows of the seed columns (letter 'U': lower bound raised, else upper lowered).
// The queue arrays hold 2 x rows ints each; the flag arrays and objective bound may be NULL.
// 1 when infeasibility was proved, else 0.
int prop_rows_until_quiet(const PropData *pd, int mode, const int *seed_cols,
                          const char *seed_letters, int seed_count, int *lower_flags,
                          int *upper_flags, int *queue_items, int *queue_flags, double *work,
                          double *changes, double *objective_bound);
