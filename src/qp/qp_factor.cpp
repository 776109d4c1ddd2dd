// The factor of sense times Q and the convexity tests. Q is factored over the columns that
// take part in it, in compact positions permuted by a fill-reducing ordering; zero pivots
// revive when their column still has a large entry, so a negative curvature hidden behind a
// zero pivot shows as a negative one, and the certificate reads the direction from the
// factor: with P Q P' = L D L' and L' z = e_k, z' P Q P' z = d_k.
#include "qp/qp_factor.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "linalg/chol_numeric.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "qp/qp_order.h"

namespace {

constexpr double kConvexTolerance = 1e-6;   // a diagonal or 2 by 2 minor below -1e-6 fails
constexpr double kCertificatePivot = 1e-10; // pivots below it are candidates

// The column arrays of Q as the ordering and the symbolic factorisation read them. A
// separable Q gets one diagonal entry per column that takes part, in arrays made here.
struct QColumnsView {
    // These three are what callers read: they point into Q's own arrays or at the own_ arrays
    // below, which alone are freed here. The view must therefore not outlive Q's arrays.
    const int *beg = nullptr, *cnt = nullptr, *ind = nullptr;
    int *own_beg = nullptr, *own_cnt = nullptr, *own_ind = nullptr;
    ~QColumnsView() {
        mem_free(&own_beg);
        mem_free(&own_cnt);
        mem_free(&own_ind);
    }
    int make(const QMatrix *q) {
        if (!q->separable) {
            beg = q->qbeg, cnt = q->qcnt, ind = q->qind;
            return 0;
        }
        // qcols is increasing, so its last entry bounds the columns needed: columns 2 and 5 give
        // arrays of length 6.
        int cols = q->nqcols > 0 ? q->qcols[q->nqcols - 1] + 1 : 0;
        own_beg = alloc_array<int>(static_cast<size_t>(cols));
        own_cnt = alloc_array<int>(static_cast<size_t>(cols));
        own_ind = alloc_array<int>(static_cast<size_t>(cols));
        if (!own_beg || !own_cnt || !own_ind) return QVRERR_NO_MEMORY;
        for (int c = 0; c < cols; ++c) {
            own_beg[c] = c;
            // A column outside Q gets a count of 0, so the entry stored for it is not read as part
            // of the column.
            own_cnt[c] = q->qcolpos[c] >= 0 ? 1 : 0;
            own_ind[c] = c;
        }
        beg = own_beg, cnt = own_cnt, ind = own_ind;
        return 0;
    }
};

// The 2 by 2 minor of columns i and r with off-diagonal v.
inline bool minor_fails(double di, double dr, double v) {
    // The negated comparison makes a NaN fail as well. The sense is not needed, since it cancels
    // in di * dr and in v * v. For di = dr = 1 and v = 2 the minor is -3 and fails.
    return !(di * dr - v * v >= -kConvexTolerance);
}

}  // namespace

int qp_factor_alloc(QpData *qp) {
    qp_factor_free(&qp->qfactor);
    QFactor *qf = alloc_zeroed<QFactor>(1);
    if (!qf) return QVRERR_NO_MEMORY;
    // The record is attached before its arrays are made, so after a failed allocation the partial
    // record is still reachable through qp and can be freed from there.
    qp->qfactor = qf;
    int n = qp->qmatrix->nqcols;
    size_t len = static_cast<size_t>(std::max(n, 1));
    qf->n = n;
    qf->colfactnz = alloc_zeroed<int>(len);
    qf->perm = alloc_zeroed<int>(len);
    qf->iperm = alloc_zeroed<int>(len);
    qf->pivstat = alloc_zeroed<int>(len);
    qf->pivval = alloc_zeroed<double>(len);
    if (!qf->colfactnz || !qf->perm || !qf->iperm || !qf->pivstat || !qf->pivval)
        return QVRERR_NO_MEMORY;
    return 0;
}

void qp_load_q_column(const QpData *qp, double sense, int k, double *w) {
    const QMatrix *q = qp->qmatrix;
    const QFactor *qf = qp->qfactor;
    // perm leads from factor position to compact position, and qcols from there to the column.
    const int c = q->qcols[qf->perm[k]];
    // A column may have no stored diagonal entry, so w[k] is set first and is defined in every
    // case.
    w[k] = 0.0;
    if (q->separable) {
        w[k] = sense * q->qdiag[c];
        return;
    }
    for (int e = q->qbeg[c]; e < q->qbeg[c] + q->qcnt[c]; ++e)
        w[qf->iperm[q->qcolpos[q->qind[e]]]] = sense * q->qval[e];
}

void qp_factor_load_column(const void *block, int k, double *w) {
    const QpFactorBlock *b = static_cast<const QpFactorBlock *>(block);
    qp_load_q_column(b->qp, b->sense, k, w);
}

void qp_factor_get_column(const QpFactorBlock *block, int k, int *count, int *rows,
                          double *vals) {
    chol_get_column(block->chol, k, count, rows, vals);
}

int qp_factor_mark_pivots(const QpFactorBlock *block) {
    QFactor *qf = block->qp->qfactor;
    const int n = qf->n;
    QFactorColumn col;
    if (!col.alloc(n)) return QVRERR_NO_MEMORY;
    std::fill_n(qf->colfactnz, n, 0);
    for (int i = 0; i < n; ++i) {
        if (qf->pivstat[i] != 0) continue;
        const int count = qp_scaled_factor_column(block->chol, i, &col);
        // A negative count means there is no scaled column to count; the pivot is marked 2 and
        // adds nothing to the totals.
        if (count < 0) {
            qf->pivstat[i] = 2;
            continue;
        }
        // The counts are kept by the row an entry falls in, and perm turns that factor position
        // into a compact one. colfactnz is thus in compact order while pivstat is read in factor
        // order.
        for (int e = 0; e < count; ++e) ++qf->colfactnz[qf->perm[col.rows[e]]];
    }
    qf->nfactnz = 0;
    for (int i = 0; i < n; ++i) qf->nfactnz += qf->colfactnz[i];
    return 0;
}

int qp_factor(Environment *env, QpData *qp, double sense) {
    // The factor of Q is always held in memory.
    RunOptions in_memory = run_options_current(env);
    // Only the local copy is changed; the caller's own options keep their setting.
    in_memory.bar.barooc = 0;
    RunScope scope(env, &in_memory);
    const QMatrix *q = qp->qmatrix;
    QColumnsView cols;
    double *scratch = nullptr;
    int status = qp_factor_alloc(qp);
    QFactor *qf = qp->qfactor;
    const int n = q->nqcols;
    if (status == 0) status = cols.make(q);
    if (status == 0)
        status = chol_factor_create(env, &qf->chol, n, n, thr_threads_for(env, THREADS_BARRIER));
    if (status == 0)
        status = fillord_order_q(env, n, q->qcols, cols.beg, cols.cnt, cols.ind, q->qcolpos,
                                 qf->perm);
    if (status == 0) {
        // With no column in Q there is nothing to factor, and the empty factor stays attached to
        // qp.
        if (n <= 0) return 0;
        // The inverse must be complete before the symbolic and numeric steps, since the column
        // loader places rows through it. perm 2, 0, 1 gives iperm 1, 2, 0.
        for (int i = 0; i < n; ++i) qf->iperm[qf->perm[i]] = i;
        status = chol_symbolic_q(env, qf->chol, n, q->qcols, cols.beg, cols.cnt, cols.ind,
                                 q->qcolpos, qf->perm, qf->iperm);
    }
    if (status == 0) {
        std::fill_n(qf->pivval, n, 0.0);
        QpFactorBlock block{qf->chol, qp, sense};
        CholLoader loader{qf->chol, qp_factor_load_column, &block, FactorMatrixKind::Quadratic};
        chol_factor_numeric(&loader, qf->pivstat);
        // The per-position values into factor order.
        scratch = alloc_array<double>(static_cast<size_t>(n));
        if (!scratch) status = QVRERR_NO_MEMORY;
        if (status == 0) {
            // A permutation in place would overwrite values still to be read, hence the copy. With
            // perm 2, 0, 1 the values a, b, c become c, a, b.
            std::copy_n(qf->pivval, n, scratch);
            for (int i = 0; i < n; ++i) qf->pivval[i] = scratch[qf->perm[i]];
            status = qp_factor_mark_pivots(&block);
        }
    }
    mem_free(&scratch);
    return status;
}

int qp_is_psd_quick(const Problem *lp) {
    if (!lp->qp) return 1;
    const QMatrix *q = lp->qp->qmatrix;
    const int n = lp->data->cols;
    const double sense = lp->data->objsen;
    // A negative diagonal entry already gives a direction of negative curvature, so this cheapest
    // test comes first. Written as a negation, it rejects NaN too.
    for (int j = 0; j < n; ++j)
        if (!(sense * q->qdiag[j] >= -kConvexTolerance)) return 0;
    // For a separable Q the diagonal entries are the eigenvalues, so nothing more needs testing.
    if (q->separable) return 1;
    // A stored diagonal entry pairs the column with itself and gives a minor of 0, which passes.
    for (int i = 0; i < n; ++i)
        for (int e = q->qbeg[i]; e < q->qbeg[i] + q->qcnt[i]; ++e)
            if (minor_fails(q->qdiag[i], q->qdiag[q->qind[e]], q->qval[e])) return 0;
    // The minors are necessary but not sufficient: three columns with diagonal 1 and off-diagonals
    // -0.9 have minors of 0.19, yet an eigenvalue of -0.8. Only the factor's negative pivots show
    // this, so without a factor a result of 1 means no more than that the cheap tests passed.
    const QFactor *qf = lp->qp->qfactor;
    if (qf && qf->chol) return qf->chol->negpiv == 0;
    return 1;
}

int qp_indef_certificate(Environment *env, Problem *lp, double *x) {
    if (!lp->qp) return Err::NotQuadratic;
    if (!x) return QVRERR_BAD_ARGUMENT;
    const int n = lp->data->cols;
    const double sense = lp->data->objsen;
    QpData *qp = lp->qp;
    const QMatrix *q = qp->qmatrix;
    // The later steps write only the entries they need. When no direction is found, x is returned
    // all zero.
    std::fill_n(x, n, 0.0);
    int found = -1;
    for (int j = 0; j < n && found < 0; ++j)
        if (sense * q->qdiag[j] < -kConvexTolerance) {
            // Along this unit vector sense * x'Qx is the diagonal entry itself, which is negative.
            x[j] = 1.0;
            found = j;
        }
    for (int i = 0; i < n && found < 0 && !q->separable; ++i)
        for (int e = q->qbeg[i]; e < q->qbeg[i] + q->qcnt[i]; ++e) {
            const int r = q->qind[e];
            const double v = q->qval[e], di = q->qdiag[i], dr = q->qdiag[r];
            if (!(di * dr - v * v < -kConvexTolerance)) continue;
            if (sense * di > 0.0) {
                // The curvature becomes sense * di * (di * dr - v * v), negative because the minor
                // is. With sense 1, di = dr = 1 and v = 2, x is (2, -1) and x'Qx = 4 - 8 + 1 = -3.
                x[i] = sense * v;
                x[r] = -sense * di;
            } else if (sense * dr > 0.0) {
                x[i] = -sense * dr;
                x[r] = sense * v;
            } else {
                // Neither diagonal entry is positive under the sense, so their product is not
                // negative and v cannot be 0. The signs are chosen to make the cross term -2|v|,
                // and the diagonal terms cannot outweigh it.
                x[r] = 1.0;
                x[i] = sense * v <= 0.0 ? 1.0 : -1.0;
            }
            found = i;
            break;
        }
    if (found < 0) {
        // A factor already attached is used as it stands, so it must belong to the present Q and
        // sense.
        if (!q->separable && !qp->qfactor) {
            int status = qp_factor(env, qp, sense);
            if (status) return status;
        }
        const QFactor *qf = qp->qfactor;
        if (!qf || !qf->chol || qf->chol->negpiv == 0) return Err::QNotIndefinite;
        CholFactor *f = qf->chol;
        double *w = alloc_zeroed<double>(static_cast<size_t>(std::max(f->n, 1)));
        if (!w) return QVRERR_NO_MEMORY;
        int best = -1;
        double best_ratio = 0.0;
        for (int k = 0; k < f->n; ++k) {
            if (!(f->diag[k] < kCertificatePivot)) continue;
            qp_load_q_column(qp, sense, k, w);
            // The pivot is measured against the diagonal entry it started from: -2 on a diagonal
            // of 1 gives -2 and wins over -5 on a diagonal of 10, which gives -0.5. Entries left
            // in w by earlier columns do no harm, because only w[k] is read and each load sets it.
            double ratio = f->diag[k] / w[k];
            if (ratio < best_ratio) {
                best_ratio = ratio;
                best = k;
            }
        }
        if (best < 0) {
            mem_free(&w);
            return Err::QNotIndefinite;
        }
        // The loads above left column entries in w, and the solve needs exactly the unit vector of
        // the chosen pivot.
        std::fill_n(w, f->n, 0.0);
        w[best] = 1.0;
        int status = chol_solve_backward(f, w);
        // The solution goes from factor positions back to columns; columns outside Q keep their 0.
        if (status == 0)
            for (int i = 0; i < f->n; ++i) x[q->qcols[qf->perm[i]]] = w[i];
        mem_free(&w);
        if (status) return status;
    }
    // Each way of finding a direction sets a nonzero entry, so the sum is positive. Scaling to
    // length 1 keeps the sign of the curvature.
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += x[j] * x[j];
    const double scale = 1.0 / std::sqrt(sum);
    for (int j = 0; j < n; ++j) x[j] *= scale;
    return 0;
}
