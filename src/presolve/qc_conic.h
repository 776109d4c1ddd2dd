// The conic reformulation of quadratic constraints that presolve makes for the barrier. Each
// constraint x'Qx + a'x <= b (and a quadratic objective, through an epigraph column t with
// 0.5 x'Qx <= t) is copied in 'L' form, classified, tested for convexity and turned into
// linear rows, new columns and one second-order cone: Q = L D L' gives a column
// y_k = sqrt(d_k) (L'x)_k per positive pivot, so that x'Qx = sum y_k^2, and the linear part
// goes into a rotated pair u, w with u^2 - w^2 = b - a'x. A cone reads
//     sum over its members m of x_m^2 + constant <= x_h^2, x_h >= 0
// with head h, or sum x_m^2 + constant <= 0 when it has no head.
#pragma once

struct Environment;
struct Problem;
struct PresolveData;
struct QConstraint;
struct QConstraintSet;

// What a constraint of the record became.
enum QcKind : int {
    QC_EMPTY = -2,      // no terms left: dropped
    QC_LINEAR = -1,     // linear part only: an ordinary row
    QC_GENERAL = 0,     // Q factored: one cone row per positive pivot
    QC_DIAGONAL = 1,    // Q diagonal: one cone row per term
    QC_CONE = 2,        // already a standard cone over its own columns
};

// The rows of the factored (kind 0) constraints, kept from the classification for the build:
// per positive pivot d_k one row, the entries of sqrt(d_k) (L'x)_k by ascending problem
// column. The constraints' factors go as soon as their rows are here, so
// what the reformulation keeps grows with the entries of L alone, in the order the build
// reads it.
struct QcFactorRows {
    int rows;                  // rows held
    int row_cap;               // slots of beg (rows + 1 used)
    int nz;                    // entries held
    int nz_cap;                // slots of col and val
    int *first;                // record capacity + 1: constraint i's rows are first[i] ..
                               // first[i + 1] - 1
    int *beg;                  // rows + 1: row r's entries are beg[r] .. beg[r + 1] - 1
    int *col;                  // nz: problem column of each entry
    double *val;               // nz: its value, entries of at most 1e-13 left out
};

// The reformulation of a problem's quadratic constraints, made when presolve creates its
// record and read when it loads the working model.
struct QcConicRecord {
    int count;                 // constraints: the user's in their order, then the objective
    int capacity;              // slots of constraints (and of the per-constraint arrays)
    int quad_count;            // constraints that kept a quadratic part (kinds 0, 1, 2)
    int cone_rows;             // rows of the y columns of kinds 0 and 1
    int objective_included;    // 1 when constraint count - 1 stands for the objective
    int new_cols;              // columns the reformulation adds
    int new_rows;              // rows the reformulation adds
    int new_nz;                // matrix entries the reformulation adds
    double obj_constant;       // objective constant from folded fixed columns
    int obj_add_count;         // entries of the next two arrays
    int obj_add_capacity;      // slots of the next two arrays
    int *obj_add_col;          // obj_add_count columns whose objective coefficient grows
    double *obj_add_val;       // the amounts, in the problem's objective sense
    int ncols;                 // problem columns (structural and range) the counts cover
    int *col_counts;           // ncols: the entries the reformulation adds to each column
    int *cone_row_counts;      // count: the rows each constraint adds
    int *kinds;                // count: QcKind of each constraint
    QConstraint **constraints; // count normalised copies, each owned; a factored one keeps
                               // no factor (its rows are in factor_rows)
    QcFactorRows factor_rows;  // the rows of the factored constraints
    void *copies;              // one block holding the user constraints' copies as made
                               // (qc_place): a copy replaced later is a record of its own
};

// The cones of the working model, read by the barrier's cone set-up. Column j's memberships
// are memb[beg[j] .. beg[j] + cnt[j]): k for a member of cone k, ~k for its head.
struct ConeSet {
    int ncols;                 // columns covered: those of the working model
    int *beg;                  // ncols: first membership of each column
    int *cnt;                  // ncols: memberships of each column; 0 once fixed
    int *memb;                 // all memberships, column by column
    int ncones;                // cones
    double *constant;          // ncones: constant of each cone
    int *cone_constraint;      // ncones: the record constraint each cone came from
};

// The 'L' copy of src into the fresh dst (qc_init'ed for src's counts): with s = 1 for 'L',
// -1 for 'G', rhs s b (0 below 1e-13 in magnitude) and the terms s a_j and s q above 1e-13.
// With fold, a linear term of a fixed column (bounds within 1e-10) and an off-diagonal term of
// two fixed columns move to the right-hand side at their lower bounds.
void qc_normalize_copy(const Problem *lp, int fold, QConstraint *dst, const QConstraint *src);
// Appends the quadratic objective as the constraint c 0.5 x'Qx <= t (c = -1 when maximising;
// t comes with the build), folding terms of fixed columns into obj_constant with fold; no
// constraint when no term is left. 0 or QVRERR_NO_MEMORY.
int qc_objective_as_constraint(const Problem *lp, int fold, QcConicRecord *rec);
// Makes constraint index of rec convex over binaries with x^2 = x when all its terms lie on
// columns of type 'B' (else nothing): a diagonal Q moves into the linear part (the objective's
// into objective additions); a non-convex general Q gets the diagonal shift d_l = 1.0000000001
// times the sum of |q| over the off-diagonal terms of l, and -d_l in the linear part. mark
// holds a -1 per problem column and is left so. 0, QVRERR_NO_MEMORY or a factor's status.
int qc_binary_convexify(Environment *env, const Problem *lp, QcConicRecord *rec, int index,
                        int objective, int *mark);
// Classifies and counts every constraint of rec (convexifying first with convexify) and sets
// the record's counts; BARDISPLAY is 0 meanwhile. -Err::QNotPsd for a non-convex one (printed),
// Err::PresolveInfOrUnbd for an empty one with rhs below -EPRHS, QVRERR_NO_MEMORY.
int qc_conic_reformulate(Environment *env, const Problem *lp, int convexify,
                         QcConicRecord *rec);
// The record of lp as presolve creates it: the 'L' copies folded when reduce allows primal
// reductions, the objective, and the reformulation, convexified when qpmakepsdind is on,
// primal reductions are allowed and lp has column types. 0 or the failing status (nothing
// left in *out then).
int qc_conic_record_create(Environment *env, const Problem *lp, int reduce, int qpmakepsdind,
                           QcConicRecord **out);
void qc_conic_free(QcConicRecord **rec);

// Adds the record's rows ("QCR%d") and columns ("QCV%d") to the working model of p at load
// and makes p's ConeSet (qcp_rec) and constraint-to-cone map (qcp_map). On entry the columns
// below p->ncols are loaded, each with rec->col_counts[j] free slots behind col_end[j], *pos
// is the first free matrix slot, and the row-wise copy holds the loaded rows, ending at
// row_beg[p->nrows]. The new rows follow in the row-wise copy, each by ascending column, and
// their entries in the loaded columns follow in row order. The record's objective parts go
// into obj_offset and obj and every cone column is protected. 0 or QVRERR_NO_MEMORY.
int qc_conic_build_reduced(PresolveData *p, const QcConicRecord *rec, int *pos);
void qc_cone_set_free(ConeSet **cones);
// Column col fixed at v: each of its memberships moves v^2 into its cone's constant (added
// for a member, subtracted for a head), and the memberships go.
void qc_cone_fix_column(ConeSet *cones, int col, double v);

// Tightens the bounds lb, ub of the working columns from the cones: a head's upper bound
// below 0 becomes 0, a cone with one column left becomes bounds on it, one without room
// (its head's largest square less its members' least within 10000 eprhs^2 of the constant)
// fixes its columns at their extreme values; the passes stop when no cone was settled. When
// lb, ub are not the record's own bound arrays, the bounds it sets go into those too. The
// settled cones leave the ConeSet. 0, QVRERR_NO_MEMORY or Err::PresolveInfOrUnbd (a cone that
// cannot hold, crossed bounds); bounds set before that stay.
int qc_presolve_cone_bounds(Environment *env, PresolveData *p, double *lb, double *ub);
// The cones of the working model as the reduced problem's quadratic constraints, on the
// compacted arrays of *cols columns, *rows rows and *nnz entries, which it grows (through
// pre_resize_arrays) and updates. *out stays NULL when there is nothing to build (no ConeSet,
// or no cone left and empty sets are dropped); the arrays are then untouched. 0,
// QVRERR_NO_MEMORY or Err::PresolveInfOrUnbd (a cone left without columns whose constant
// cannot be met, with primal reductions on).
int pre_build_cones(Environment *env, Problem *lp, int *cols, int *rows, int *nnz,
                    QConstraintSet **out);
// The postsolve of a barrier solution of primal values only (quadratic constraints): x of
// the reduced problem mapped back (every column 0 when presolve left nothing), the slacks,
// range columns and objective (with 0.5 x'Qx) computed from it and stored in lp's solution
// with the reduced problem's feasibility flags (1 and 1 without a reduced problem) and the
// simplex and barrier iteration counts 0. n is the presolve column count. 0,
// QVRERR_NO_SOLN (the reduced problem has none), QVRERR_NO_MEMORY or the uncrush's status.
int qc_postsolve_primal(Environment *env, Problem *lp, int n);
