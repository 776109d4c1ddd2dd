// Flow cover and MIR cuts from the rows that mix continuous and integer columns.
//
// Each candidate row, in each orientation its sense allows, is a start row; continuous columns
// are substituted through their variable-bound rows and, up to the aggregation limit, further
// rows are added to eliminate continuous columns that lie strictly inside their bounds. The
// working row is read as a single-node flow set (a binary is an arc whose capacity is its
// coefficient, a continuous column an arc controlled by its variable-upper-bound partner) and
// a lifted flow cover is separated (Gu, Nemhauser and Savelsbergh's lifted flow cover
// inequalities with sequence-independent lifting), or the row goes to the MIR rounding.
// A cut is written back in structural columns, its coefficients tightened, and handed to the
// cut pool.
//
// The extended column space: the cols internal columns (structural, then range columns), then
// with aggregation one slack column per row, column cols + i for row i, so that no slack shares
// an index with a range column.
#pragma once
#include "mipcuts/sep_rows.h"

struct SeparatorWorkspace;
struct CutPool;

// Family modes of the separator.
enum FlowMirMode : int {
    FLOWMIR_CHOOSE = 0,     // per row: flow cover when every general integer is at a bound
    FLOWMIR_FLOW = 1,       // flow cover only
    FLOWMIR_MIR = 2,        // MIR only
    FLOWMIR_BOTH = 3,       // flow cover first, MIR when it finds nothing
};

// Called before every candidate row with the row index and the row count; a nonzero result
// (a MipStatus such as a time limit, or a callback's stop) ends the separator with it.
typedef int (*FlowMirStopHook)(void *data, int row, int rows);

struct FlowMirInput {
    const SepRows *rows;
    int cols;                   // structural columns
    int slack_base;             // internal columns, range columns included (>= cols): the
                                // slack of row i is column slack_base + i
    const double *glb;          // global bounds and the node LP solution over cols columns
    const double *gub;
    const double *x;
    const int *partner;         // variable-upper-bound partner per column or -1; NULL: none
    const char *candidate;      // per row: nonzero for a mixed row (a candidate start row)
    FlowMirStopHook stop;       // NULL: never stops early
    void *stop_data;
};

// Flow cover cuts (CutType 2) and MIR cuts (CutType 5), at most limit in all (one fewer in
// FLOWMIR_BOTH), with at most aggregation_limit rows per start row (0: no aggregation and no
// substitution). 0, QVRERR_NO_MEMORY, the pool's error or the hook's status; the counts are
// written in every case and the cuts already handed in stay in the pool.
int cut_sep_flow_mir(const FlowMirInput *in, int limit, int mode, int aggregation_limit,
                     CutPool *pool, int slot, int *nflow, int *nmir);

// The flow cover of the working row sum coef_i x_{col_i} <= rhs over the extended columns'
// bounds, types, values and partners. A cut sum cut_coef x_{cut_col} <= *cut_rhs of *len
// entries (0: none) is written when its violation exceeds |threshold| and, with a negative
// threshold, -threshold per nonzero. 0, QVRERR_NULL_POINTER for a NULL workspace or partner
// array, or the reservation's error.
int cut_flow_cover(SeparatorWorkspace *ws, int terms, double rhs, const int *col,
                   const double *coef, const double *lb, const double *ub, const char *ctype,
                   const double *x, const int *partner, double threshold, int *len,
                   double *cut_rhs, int *cut_col, double *cut_coef);

// Tightens the cut sum coef x <= rhs (sense 'L'; 'G' is left as it is) in place: fixed columns
// go into the right-hand side, and a non-continuous column's coefficient larger in magnitude
// than the cut's largest slack (maximum activity - rhs) is cut down to it.
void cut_tighten_coefs(const char *ctype, const double *lb, const double *ub, int *len,
                       double *rhs, char sense, int *col, double *coef);
