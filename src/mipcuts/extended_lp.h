// The node LP in equality form for the tableau-row separators: an unscaled copy in which every
// inequality row has an explicit slack column, so that each row of the simplex tableau is an
// equation over structural, range and slack columns.
//
// Columns: 0..n-1 the structural columns, n..nr-1 the range columns of the node LP ('R' rows,
// one entry -1.0 each), nr..N-1 one slack column per 'L' or 'G' row in increasing row order
// (entry +1.0 for 'L', -1.0 for 'G'). 'E' rows (and 'R' rows, whose range column plays the
// part) get no slack. Every row then reads a_i x + (its artificial column) = rhs_i.
#pragma once

struct Environment;
struct Problem;
struct PackedVector;

struct ExtendedLp {
    int m;                 // rows of the node LP
    int n;                 // structural columns
    int nr;                // n plus the range columns
    int N;                 // nr plus the slack columns
    int model_rows;        // r0: rows 0..r0-1 are model rows, the others cut rows
    int cut_slack_begin;   // c0: columns c0..N-1 are the slack columns of cut rows
    // Column-wise matrix over N columns.
    int *beg;              // N+1 entries
    int *end;              // N entries
    int *cnt;              // N entries
    int *ind;              // row index per entry
    double *val;           // coefficient per entry
    double *lb;            // N: node LP bounds (unscaled); slacks [0, 1e20] or derived
    double *ub;
    double *rhs;           // m: right-hand sides (unscaled)
    // Row-wise copy (every entry kept, columns ascending, so a row's artificial column, when
    // it has one, is its last entry).
    int *row_cnt;          // m
    int *row_beg;          // m+1
    int *row_end;          // m
    int *row_ind;
    double *row_val;
    int *art_row;          // per artificial column k (n <= k < N): its row, at k - n
    double *x;             // N: column values of the node solution
    int *status;           // N: basis status per column (0 lower, 1 basic, 2 upper, 3 free
                           // or superbasic)
    char *ctype;           // N: 'C', 'B' or 'I'
};

// Flags of elp_build.
enum ExtendedLpFlag : unsigned {
    // Slack upper bounds from the row activities, and integer slack columns of rows with
    // integral right-hand side and integral coefficients on non-continuous columns only.
    ELP_INTEGRAL_SLACKS = 0x1,
};

// Builds the copy of node_lp (which must hold a basic solution) with the column types of the
// MIP problem (ctype over the structural columns; NULL: all continuous) and model_rows model
// rows. 0, QVRERR_NO_MEMORY, or the negated status of a failing solution or basis query; the
// record is left empty (freed) on failure.
int elp_build(Environment *env, Problem *node_lp, const char *ctype, int model_rows,
              unsigned flags, ExtendedLp *e);
void elp_free(ExtendedLp *e);

// The tableau row of basis position p of node_lp (factored, with its basis head): y, the row
// of the basis inverse in user terms, goes into *y (room for m; only |y_i| > 1e-10 kept), and
// alpha_k = sum_i y_i a_ik is added into alpha (N entries, zero where not listed) for the
// columns it touches, each listed once in list (room for N; *count entries; mark: N chars, 0
// on entry and on exit except for the listed columns). Entries of columns below nr with
// |alpha_k| <= 1e-10 are set to 0 (they stay listed).
void elp_tableau_row(const ExtendedLp *e, Problem *node_lp, int p, PackedVector *y,
                    double *alpha, int *list, int *count, char *mark);
