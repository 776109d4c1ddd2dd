// The quadratic objective of the model data (QpData with its Q matrix and the record of its
// factor) and the objective factor of a QP's auxiliary KKT problem, with the routines that
// load, query, change, grow, scale, extend and shrink them alongside the linear data. The
// quadratic constraints are in model/qconstraint.h.
//
// Q is held column-wise with both triangles. While the problem is scaled the stored values
// are q(i,j) / (s_i s_j) with s the problem's active column factors (the diagonal q(j,j) / s_j^2);
// every value handed out is in user units.
#pragma once

struct CholFactor;
struct Environment;
struct Problem;

// The matrix Q of the objective. Every per-column array holds the problem's column capacity.
struct QMatrix {
    int nzcap;         // entries qind and qval hold; 0 while separable
    int *qbeg;         // qbeg[j]: first entry of column j; NULL while separable
    int *qcnt;         // qcnt[j]: entries of column j, at qbeg[j] .. qbeg[j]+qcnt[j]-1; the room
                       // up to the next column's begin (nzcap for the last) is free
    int *qind;         // row index per entry; NULL while separable
    double *qval;      // value per entry; an entry (i,j) and its twin (j,i) hold equal values
    double *qdiag;     // Q(j,j) per column, 0.0 where there is none; 0.0 on range columns
    int nqcols;        // columns that take part: qcnt[j] >= 1, or qdiag[j] != 0 when separable
    int qnnz;          // general: sum of qcnt over the listed columns; separable: nqcols
    int qoffnnz;       // nonzero off-diagonal entries
    int separable;     // 1: Q is diagonal and qdiag alone holds it
    int *qcols;        // the columns that take part, increasing (compact position to column)
    int *qcolpos;      // column to compact position, -1 for a column that takes no part
};

// The factor of sense times Q over the columns that take part, permuted by perm.
struct QFactor {
    CholFactor *chol;  // the supernodal factor; owned; NULL until factored
    int n;             // order: nqcols when factored
    int nfactnz;       // sum of colfactnz
    int *colfactnz;    // per compact position, significant entries of the scaled factor (n)
    int *perm;         // factor position to compact position (n)
    int *iperm;        // compact position to factor position (n)
    int *pivstat;      // per factor position: 0 usable, 2 dropped (n)
    double *pivval;    // one value per factor position (n)
};

// The quadratic objective of a problem; present exactly while the problem has one.
struct QpData {
    QMatrix *qmatrix;  // Q; always present while the block exists; owned
    QFactor *qfactor;  // factor of sense times Q; NULL until made, freed when stale; owned
    Problem *kkt;      // the auxiliary KKT problem, in the problem's environment; owned
};

// The record that marks a problem as the KKT program of a QP (n columns, m rows); it hangs on
// the KKT program and is freed with it. Primal position p (< n + m: column x_p, or the slack
// of row p - n) has its stationarity row at m + p and its complementary partner (reduced cost)
// at column p + n + 2m.
struct QpKktInfo {
    int n;                   // the QP's structural columns
    int m;                   // the QP's rows
    int primal_count;        // n + m: primal positions; also the column of the first row dual
    int partner_offset;      // n + 2m: KKT rows; also the column of the first reduced cost
    int bounds_current;      // the bounds copied from the QP are current (1 after the build)
    const int *qcolpos;      // the QP's QMatrix::qcolpos; the QP owns it
    double obj_factor;       // active objective factor; 1.0 while unscaled
    double saved_obj_factor; // the KKT scale factor h of qp_kkt_scale; 1.0 until it runs
};

// ---- Loading -----------------------------------------------------------------------------

// The internals of the two loading exports, after the frame (environment, handle, single problem):
// a general symmetric Q given by counted column lists over the structural columns, and a diagonal Q
// given as one value per structural column. Any status is returned unreported or negated when
// already printed (Err::QNotSymmetric). A refused or failed call leaves the problem's Q, its type
// and its derived records as they were.
int qp_copy_quad(Environment *env, Problem *lp, const int *colbeg, const int *colcnt,
                 const int *rowind, const double *val);
int qp_copy_qpsep(Environment *env, Problem *lp, const double *diag);
// Installs the adopted arrays (each pointer is set to NULL) after the symmetry test;
// Err::QNotSymmetric is printed here and returned negated. On any failure the problem keeps the Q
// it had.
int qp_copy_q_checked(Environment *env, Problem *lp, int **begin, int **count, int **index,
                      double **value, int nzcap);
int qp_copy_q_separable(Environment *env, Problem *lp, double **diag);
// The constructor: replaces any Q by the adopted arrays (each pointer is set to NULL); with a
// diagonal, Q is separable. The new Q is built and indexed before the old one goes, so a
// failure (QVRERR_NO_MEMORY) leaves the old one in place.
int qp_install_q(Environment *env, Problem *lp, int **begin, int **count, int **index,
                 double **value, int nzcap, double **diag);
// 0 when every off-diagonal entry has an exactly equal twin; Err::ZeroCapacity for a zero capacity;
// Err::QNotSymmetric.
int qp_check_symmetric(const int *begin, const int *count, const int *index, const double *value,
                       int nzcap, int n);
// Recomputes the list of columns, the counters, the diagonal and the separable form for n
// structural columns and nall internal ones; qcols and qcolpos are made once at colcap.
int qp_index_q(QMatrix *q, int n, int nall, int colcap);
// Gives dst a copy of src's Q (stored values as they are); 0 when src has none.
int qp_clone_q(Environment *env, Problem *dst, const Problem *src);
// Installs an all-zero Q (separable, no column taking part).
int qp_copy_empty_q(Environment *env, Problem *lp);
// Grows Q's arrays to colcap columns and nzcap entries; called while the problem's column capacity
// still holds its old value. Each successful reallocation is kept; QVRERR_NO_MEMORY on failure.
int qp_grow_q(Problem *lp, int colcap, int nzcap);

// ---- Freeing -----------------------------------------------------------------------------

void qp_free_all(Environment *env, Problem *lp);
void qp_free_qmatrix(QMatrix **q);
void qp_factor_free(QFactor **qfactor);
// Work arrays of n factor positions and values for qp_scaled_factor_column, freed with the
// holder.
struct QFactorColumn {
    int *rows = nullptr;
    double *vals = nullptr;
    bool alloc(int n);   // false when memory runs out
    ~QFactorColumn();
};
// Column k of the scaled factor sqrt(d_k) L e_k (its diagonal sqrt(d_k)): the entries above
// 1e-13 in magnitude, as factor positions and values in col (the diagonal first), and their
// number; -1 for an unusable pivot (negative, NaN, or its root at most 1e-13). The entry count
// of the factor of Q and the separation of Q in presolve both read the factor through it, so
// that the room counted is the room filled.
int qp_scaled_factor_column(const CholFactor *chol, int k, QFactorColumn *col);
void qp_free_factor_of_problem(Problem *lp);
// The KKT problem let go (lp_release_problem: the solve layer frees it when it holds engine
// records).
void qp_free_kkt(Environment *env, Problem *lp);
void qp_kkt_changed(Environment *env, Problem *lp);
void qp_kkt_bounds_stale(Problem *lp);
void qp_free_kkt_info(Problem *lp);

// ---- Queries and changes -----------------------------------------------------------------

// The internals of the query exports, on a problem made current. Counts give 0 on error.
int qp_get_num_qpnz(const Problem *lp, int *count);
int qp_get_num_quad(const Problem *lp, int *count);
int qp_get_qpcoef(const Problem *lp, int i, int j, double *coef);
int qp_get_quad(Environment *env, Problem *lp, int *nzcnt, int *qmatbeg, int *qmatind,
                double *qmatval, int qmatspace, int *surplus, int begin, int end);
// Sets Q(i,j) and Q(j,i); a new entry of a general Q waits in the pending-additions cache.
int qp_chg_qpcoef(Environment *env, Problem *lp, int i, int j, double newvalue);

// Turns a separable Q general: each column that takes part holds its diagonal at the position of
// its own index, the others are empty; room for two more entries. QVRERR_NO_MEMORY with Q
// unchanged.
int qp_make_general(Problem *lp);
// Sets the diagonal of column i of a separable Q to v (stored units; a value of no magnitude
// is held as 0.0), keeping the list of columns; false when nothing changed.
bool qp_set_separable_diag(QMatrix *q, int i, double v);

void qp_list_remove(int *qcols, int *qcolpos, int j, int *nqcols);
void qp_list_insert(int *qcols, int *qcolpos, int j, int *nqcols);
int qp_find_entry(const int *qbeg, const int *qcnt, const int *qind, int column, int row);
void qp_delete_entry(const int *qbeg, int *qcnt, int *qind, double *qval, int column, int pos);

// ---- Columns and pending coefficients ----------------------------------------------------

// Columns from the current structural count to newcount-1 take no part in Q. Cannot fail.
void qp_add_columns(Problem *lp, int newcount);
// Deletes structural columns first..last, before the problem's own arrays move.
void qp_delete_column_range(Problem *lp, int first, int last);
// Deletes the structural columns whose newindex is -1 (newindex covers the structural
// columns); the others take their new numbers. Before the problem's own arrays move.
void qp_delete_column_set(Problem *lp, const int *newindex);

// Work arrays of a large batch of queued coefficients, over the structural columns the problem
// has once the batch's columns are appended.
struct QpPendingWork {
    int ncols;     // structural columns the arrays cover
    int *start;    // start[c] .. start[c+1]-1: the batch's triplets of column c, in `order`
    int *order;    // triplet numbers bucketed by column (count)
    int *kept;     // kept[c]: first of column c's triplets kept after repeated pairs went
    int *need;     // need[c]: new entries of column c
    int *slot;     // per row: position of its entry in the column at hand, -1 none
    int *seen;     // per row: the column (+1) whose triplets last met it
};
// Room for applying count queued coefficients onto a problem of ncols structural columns: the
// entry arrays, the separable form turned general when an off-diagonal pair is among them, and
// the work arrays of a large batch. Made before a batch applies anything, so that the
// application itself cannot fail. 0 or QVRERR_NO_MEMORY, Q's values untouched.
int qp_prepare_pending(Environment *env, Problem *lp, int ncols, int count, const int *rows,
                       const int *cols, QpPendingWork *work);
void qp_pending_work_free(QpPendingWork *work);
// Stores the queued triplets (first index the row, second the column, both triangles queued);
// the last value of a repeated pair wins, zeros are not stored. Without Q nothing is stored.
// The prepared form allocates nothing.
int qp_apply_pending_coefs(Environment *env, Problem *lp, int count, const int *rows,
                           const int *cols, const double *values);
void qp_apply_pending_prepared(Environment *env, Problem *lp, int count, const int *rows,
                               const int *cols, const double *values, QpPendingWork *work);
void qp_compact_columns(int *qbeg, const int *qcnt, int *qind, double *qval, int ncols);
int qp_insert_entry(int *qbeg, int *qcnt, int *qind, double *qval, int row, int column,
                    int ncols, int nzcap);

// ---- Scaling -----------------------------------------------------------------------------

// Divide (scale) or multiply (unscale) each stored q(i,j) by s_i s_j.
void qp_scale_q(Problem *lp, const double *s);
void qp_unscale_q(Problem *lp, const double *s);
// Computes the scale factors of a KKT program into its saved factors (any earlier scaling is
// dropped; the data stay as they are, the caller applies the factors) and stores the KKT scale
// factor h in its QpKktInfo. Each primal column and its stationarity row share a factor
// through h, so the scaled program keeps the KKT structure. 0, or QVRERR_NO_MEMORY with no
// scaling left.
int qp_kkt_scale(Problem *lp);
