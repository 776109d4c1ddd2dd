// The diagonal of Q raised toward convexity: the storage of diagonal entries in free slots, the
// candidate diagonals and the bisection step between them.
#include "qp/qp_convexify.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "qp/qp_factor.h"

namespace {

constexpr double kTinyEntry = 1e-10;      // an entry this small counts by its magnitude in beta
// The factor just above 1 puts the upper diagonal strictly over the sum of off-diagonal magnitudes
// wherever that sum is not zero, so rounding does not cost the column its dominance.
constexpr double kDominance = 1.0000000001;

// Norms of column j's off-diagonal entries: the sum of magnitudes and the square root of the sum
// of squares.
void column_norms(const QMatrix *q, int j, double *sum, double *norm) {
    // The diagonal is left out, so the norms do not change when a candidate diagonal is installed.
    // Off-diagonals 3 and -4 give sum 7 and norm 5.
    double r = 0.0, n = 0.0;
    for (int e = q->qbeg[j], end = e + q->qcnt[j]; e < end; ++e) {
        if (q->qind[e] == j) continue;
        r += std::fabs(q->qval[e]);
        n += q->qval[e] * q->qval[e];
    }
    *sum = r;
    *norm = std::sqrt(n);
}

}  // namespace

int qp_all_q_binary(const Problem *lp) {
    const LpData *d = lp->data;
    const QMatrix *q = lp->qp->qmatrix;
    for (int t = 0; t < q->nqcols; ++t) {
        const int j = q->qcols[t];
        // Without a type array every column counts as continuous, so any column in Q makes the
        // answer 0. Type 'B' is accepted without a look at its bounds.
        const char type = d->ctype ? d->ctype[j] : 'C';
        const bool binary =
            type == 'B' || (type == 'I' && d->lb[j] == 0.0 && d->ub[j] == 1.0);
        if (!binary) return 0;
    }
    return 1;
}

int qp_open_diag_room(QMatrix *q) {
    if (!q->qbeg || !q->qcnt || !q->qind || !q->qval) return 0;
    // Room for every stored entry plus one slot per column that takes part; a larger existing
    // capacity is kept.
    const int cap = std::max(q->nzcap, q->nqcols + q->qnnz);
    int *ind = alloc_array<int>(static_cast<size_t>(std::max(cap, 1)));
    double *val = alloc_array<double>(static_cast<size_t>(std::max(cap, 1)));
    if (!ind || !val) {
        mem_free(&ind);
        mem_free(&val);
        return QVRERR_NO_MEMORY;
    }
    // The columns that take part are listed in increasing order; the others hold no entry.
    int pos = 0;
    for (int t = 0; t < q->nqcols; ++t) {
        const int j = q->qcols[t];
        const int b = q->qbeg[j], c = q->qcnt[j];
        std::copy(q->qind + b, q->qind + b + c, ind + pos);
        std::copy(q->qval + b, q->qval + b + c, val + pos);
        // The slot at pos + c stays unused behind the column. Counts 2 and 3 give begins 0 and 3,
        // with free slots at 2 and 6.
        q->qbeg[j] = pos;
        pos += c + 1;
    }
    mem_free(&q->qind);
    mem_free(&q->qval);
    q->qind = ind;
    q->qval = val;
    q->nzcap = cap;
    return 0;
}

void qp_set_diag_entry(QMatrix *q, int j, double v) {
    q->qdiag[j] = v;
    // A Q without column arrays has its diagonal in qdiag alone, which is already set.
    if (!q->qbeg) return;
    const int b = q->qbeg[j];
    int at = -1;
    for (int e = b; e < b + q->qcnt[j]; ++e)
        if (q->qind[e] == j) at = e;
    if (v != 0.0) {
        if (at < 0) {
            // The new entry goes right behind the column's last one. The slot must be free, as
            // qp_open_diag_room leaves it, or the next column's first entry would be overwritten.
            at = b + q->qcnt[j]++;
            q->qind[at] = j;
            ++q->qnnz;
        }
        q->qval[at] = v;
    } else if (at >= 0) {
        // The order of entries within the column is not kept. The slot given up lies behind the
        // column again, so a later nonzero diagonal can be appended there.
        const int last = b + --q->qcnt[j];
        q->qind[at] = q->qind[last];
        q->qval[at] = q->qval[last];
        --q->qnnz;
    }
}

void qp_set_diagonal(QMatrix *q, const double *diag) {
    // diag is indexed by compact position t, whereas qp_restore_diag reads its values by column.
    for (int t = 0; t < q->nqcols; ++t) qp_set_diag_entry(q, q->qcols[t], diag[t]);
}

void qp_restore_diag(QMatrix *q, const double *saved, int ncols) {
    for (int j = 0; j < ncols; ++j)
        if (saved[j] != 0.0 || q->qcolpos[j] >= 0) qp_set_diag_entry(q, j, saved[j]);
}

void qp_close_gaps(QMatrix *q, int ncols) {
    if (!q->qbeg) return;
    int pos = 0;
    for (int j = 0; j < ncols; ++j) {
        const int b = q->qbeg[j], c = q->qcnt[j];
        if (c == 0) {
            q->qbeg[j] = pos;
            continue;
        }
        // Columns lie in increasing order: each moves down or stays.
        if (b != pos) {
            // The target lies before the source, so the forward copy is correct even when the two
            // ranges overlap.
            std::copy(q->qind + b, q->qind + b + c, q->qind + pos);
            std::copy(q->qval + b, q->qval + b + c, q->qval + pos);
        }
        q->qbeg[j] = pos;
        pos += c;
    }
}

void qp_diag_shift_bounds(const QMatrix *q, double sense, double *lower, double *upper) {
    const int n = q->nqcols;
    // N_k first (kept in lower), then beta over every off-diagonal entry.
    for (int t = 0; t < n; ++t) column_norms(q, q->qcols[t], &upper[t], &lower[t]);
    double beta = 0.0;
    for (int t = 0; t < n; ++t) {
        const int j = q->qcols[t];
        for (int e = q->qbeg[j], end = e + q->qcnt[j]; e < end; ++e) {
            const int i = q->qind[e];
            if (i == j) continue;
            const double v = std::fabs(q->qval[e]);
            // The column's own norm is at least v, so it is not zero here. With this beta the
            // product of two lower values is at least q_ij^2 for entries above the tiny limit,
            // which each 2 by 2 minor of a convex Q needs.
            const double b = v <= kTinyEntry ? v : v * v / (lower[t] * lower[q->qcolpos[i]]);
            beta = std::max(beta, b);
        }
    }
    const double root = std::sqrt(beta);
    for (int t = 0; t < n; ++t) {
        // For a single off-diagonal pair of value 2, both norms are 2 and beta is 1, so lower is 2
        // and upper 2.0000000002. The upper end makes sense times Q diagonally dominant, which is
        // sufficient for convexity.
        lower[t] = sense * root * lower[t];
        upper[t] = sense * kDominance * upper[t];
    }
}

int qp_diag_install_factored(Environment *env, Problem *lp, const double *diag) {
    QpData *qp = lp->qp;
    qp_set_diagonal(qp->qmatrix, diag);
    // The old factor belongs to the previous diagonal, and qp_is_psd_quick would read its negative
    // pivots.
    qp_factor_free(&qp->qfactor);
    return qp_factor(env, qp, lp->data->objsen);
}

int qp_diag_bisect_step(Environment *env, Problem *lp, double *lower, double *upper) {
    const QMatrix *q = lp->qp->qmatrix;
    const int n = q->nqcols;
    double *mid = alloc_array<double>(static_cast<size_t>(std::max(n, 1)));
    if (!mid) return QVRERR_NO_MEMORY;
    for (int t = 0; t < n; ++t) mid[t] = 0.5 * (upper[t] + lower[t]);
    const int status = qp_diag_install_factored(env, lp, mid);
    // Not being convex is an answer for the bisection, not a failure. Any other status leaves both
    // ends as they were. In every case past the allocation Q keeps the midpoint as its diagonal,
    // not one of the ends.
    if (status == 0 || std::abs(status) == Err::QNotPsd) {
        double *end = status == 0 && qp_is_psd_quick(lp) ? upper : lower;
        std::copy(mid, mid + n, end);
    }
    mem_free(&mid);
    return std::abs(status) == Err::QNotPsd ? 0 : status;
}
