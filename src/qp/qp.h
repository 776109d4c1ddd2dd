// The quadratic records that hang on a problem: the quadratic objective (QpData with its Q
// matrix), the KKT information of a QP's auxiliary problem, the QP simplex work record and the
// quadratic constraints, with the routines the problem object calls on them.
#pragma once

struct Environment;
struct Problem;
struct QFactor;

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

struct QpSimplexWork {
    int phase;               // phase of the QP simplex
    int perturbation;        // nonzero while a perturbation is active
};

// The quadratic constraints of a problem.
struct QConstraintSet {
    int count;               // constraints held
};

void qc_set_free_in_problem(Problem *lp);
void qp_free_all(Environment *env, Problem *lp);
void qp_free_kkt_info(Problem *lp);
void qpx_free_work(Problem *lp);
void qp_free_kkt(Environment *env, Problem *lp);
void qp_kkt_changed(Environment *env, Problem *lp);
void qp_kkt_bounds_stale(Problem *lp);
void qp_free_factor_of_problem(Problem *lp);
int qp_clone_q(Environment *env, Problem *dst, const Problem *src);
int qc_set_clone(Environment *env, Problem *dst, const Problem *src);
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
// Column deletion: newindex gives each of the old internal columns 0..oldcols-1 its new index
// or -1; entries of deleted columns go and the others are renumbered. 0 or 1001.
int qp_delete_column_set(Problem *lp, const int *newindex, int oldcols);
int qp_delete_column_range(Problem *lp, int begin, int end, int oldcols);
int qc_delete_column_set(Problem *lp, const int *newindex, int oldcols);
int qc_delete_column_range(Problem *lp, int begin, int end, int oldcols);
