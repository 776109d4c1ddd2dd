// The quadratic parts of the model data: the quadratic objective (QpData with its Q matrix),
// the objective factor of a QP's auxiliary KKT problem and the quadratic constraints, with the
// routines that grow, scale, extend and shrink them alongside the linear data.
#pragma once

struct Environment;
struct Problem;
struct QFactor;
struct NameTable;

// The quadratic objective's matrix. While scaling is active the values are held scaled like
// the problem: held q_kj = q_kj / (c_k c_j).
struct QMatrix {
    int separable;           // nonzero: Q is diagonal and only diag is used
    int list_count;          // columns with quadratic entries
    int *list;               // those columns; owned (column capacity)
    int *list_pos;           // per column its position in list, -1 none; owned
    double *diag;            // diagonal value per column; owned
    int *beg;                // per column: first entry; owned
    int *cnt;                // per column: number of entries; owned
    int *ind;                // per entry: row (column) index; owned (nz_capacity)
    double *val;             // per entry: value; owned
    int col_capacity;        // entries of the per-column arrays
    int nz_capacity;         // entries of ind and val
};

struct QpData {
    QMatrix *q;              // the Q matrix
    QFactor *factor;         // factor of Q; NULL until made
    Problem *kkt;            // the auxiliary KKT problem, in the problem's environment; owned
};

// Present only in the KKT problem of a QP.
struct QpKktInfo {
    double obj_factor;       // active objective factor; 1.0 while unscaled
    double saved_obj_factor; // objective factor computed by the scaling
    int bounds_current;      // the bounds copied from the QP are current
};

// One quadratic constraint: linear part + x'Qx (sense) rhs, Q as triplets of both triangles.
struct QConstraint {
    int lin_count;           // entries of the linear part
    int *lin_ind;            // lin_count columns; owned
    double *lin_val;         // lin_count values; owned
    int quad_count;          // quadratic triplets
    int *quad_row;           // quad_count row (first) columns; owned
    int *quad_col;           // quad_count column (second) columns; owned
    double *quad_val;        // quad_count values; owned
    double rhs;
    char sense;              // 'L' or 'G' ('?' until a reader completes it)
};

// The quadratic constraints of a problem.
struct QConstraintSet {
    int count;               // constraints held
    int capacity;            // entries of items, >= count
    QConstraint *items;      // the constraints; owned
    NameTable *names;        // one name per constraint, default letter 'q'; owned
};

int qp_grow_q(Problem *lp, int col_capacity, int nz);
// Extends the Q matrix to ncols columns; the new columns have no quadratic term. 0 or 1001.
int qp_add_columns(Problem *lp, int ncols);
// Applies quadratic coefficients queued by the pending-additions cache; 0 or a status.
int qp_apply_pending_coefs(Environment *env, Problem *lp, int n, const int *rows, const int *cols,
                           const double *vals);
int qp_kkt_scale(Problem *lp);
// Divide (scale) or multiply (unscale) each q_ij by c_i c_j.
void qp_scale_q(Problem *lp, const double *col_factors);
void qp_unscale_q(Problem *lp, const double *col_factors);
void qmatrix_free(QMatrix **q);
// A quadratic objective with an empty Q matrix (no capacity), or NULL when memory runs out.
QpData *qp_alloc_empty();
// Column deletion: newindex gives each of the old internal columns 0..oldcols-1 its new index
// or -1; entries of deleted columns go and the others are renumbered. 0 or 1001.
int qp_delete_column_set(Problem *lp, const int *newindex, int oldcols);
int qp_delete_column_range(Problem *lp, int begin, int end, int oldcols);
int qc_delete_column_set(Problem *lp, const int *newindex, int oldcols);
int qc_delete_column_range(Problem *lp, int begin, int end, int oldcols);
