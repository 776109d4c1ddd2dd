// Gomory fractional cuts: the mixed-integer rounding of one tableau row of the node LP's
// equality-form copy (ExtendedLp), with the bounds the row implies for its basic column.
//
// The row reads x_j + sum alpha_k x_k = x*_j over the nonbasic columns. Each nonbasic column
// is measured from the bound it sits at (t_k = x_k - lb_k, or ub_k - x_k at its upper bound,
// whose coefficient then changes sign), and the rounding of the row with fractional part f0
// gives sum g_k t_k >= 1. The cut is written back in structural columns (artificial columns
// replaced by their rows), negated to a <= row, normalised by its largest coefficient, checked
// for a coefficient range and a violation, and tightened.
#pragma once

struct ExtendedLp;

// Working arrays of one row, over the N columns of the copy.
struct GomoryRowWork {
    double *alpha;   // the tableau row on entry, zero off the list; zero on exit
    double *g;       // the cut coefficients; zero on entry and on exit
    int *list;       // columns with an entry in alpha (room for N); count of them in count
    int count;
    char *mark;      // 1 for the listed columns, else 0; all 0 on exit
    char *vub;       // columns substituted through their variable upper bound; 0 on exit
};

// What the row gives.
enum GomoryOutcome : int {
    GOMORY_ABANDONED = 0,   // a free or superbasic column takes part: nothing
    GOMORY_INFEASIBLE = 1,  // x_j can reach no integer value: both bounds move past it
    GOMORY_ROW = 2,         // bounds in new_lb/new_ub where set, and the cut when nnz > 0
};

struct GomoryRowResult {
    int outcome;
    int ub_set;          // new_ub is below ub_j: the row bounds x_j above by it
    double new_ub;
    int lb_set;          // new_lb is above lb_j
    double new_lb;
    int nnz;             // entries of the cut; 0: no cut
    double rhs;          // the cut is sum val x <= rhs over ind
};

// The row of basic column j (value xj, fractional part at least 0.001 from an integer) in
// work, with the integrality tolerance epint and the variable-upper-bound partners of the
// structural columns (partner[k] the binary z of x_k <= ub_k z, -1 none; NULL: none). The
// cut, when one is formed, goes into ind and val (room for the structural columns); no cut is
// formed when bounds already decide the column (new_ub below xj or new_lb above it).
void cut_gomory_row(const ExtendedLp *e, int j, double xj, double epint, const int *partner,
                    GomoryRowWork *work, GomoryRowResult *result, int *ind, double *val);
