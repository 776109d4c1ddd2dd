// Deleting columns from the quadratic objective. It runs before the problem's own column
// arrays move, while the column counts still hold their old values, and allocates nothing.
#include "model/model.h"
#include "model/quadratic.h"

namespace {

int offdiagonal_entries(const QMatrix *q, int j) {
    int k = 0;
    for (int e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) k += q->qind[e] != j;
    return k;
}

// Each remaining listed column keeps the entries whose row survives (renumbered by row_map,
// -1 for a deleted row), closed up; a column left empty leaves the list. Walked from the back
// so a removal shifts only columns already done.
template <class RowMap> void drop_deleted_rows(QMatrix *q, RowMap row_map) {
    for (int t = q->nqcols - 1; t >= 0; --t) {
        const int j = q->qcols[t];
        int out = q->qbeg[j];
        for (int e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) {
            const int r = row_map(q->qind[e]);
            if (r < 0) {
                --q->qnnz;
                --q->qoffnnz;
                continue;
            }
            q->qind[out] = r;
            q->qval[out++] = q->qval[e];
        }
        q->qcnt[j] = out - q->qbeg[j];
        if (q->qcnt[j] == 0) qp_list_remove(q->qcols, q->qcolpos, j, &q->nqcols);
    }
}

}  // namespace

void qp_delete_column_range(Problem *lp, int first, int last) {
    if (!lp->qp) return;
    QMatrix *q = lp->qp->qmatrix;
    const LpData *data = lp->data;
    const int n = data->cols, nall = data->range_end, d = last - first + 1;
    // The deleted listed columns form one block of list positions [p0, p1).
    int p0 = 0;
    while (p0 < q->nqcols && q->qcols[p0] < first) ++p0;
    int p1 = p0;
    while (p1 < q->nqcols && q->qcols[p1] <= last) {
        const int j = q->qcols[p1++];
        q->qnnz -= q->separable ? 1 : q->qcnt[j];
        if (!q->separable) q->qoffnnz -= offdiagonal_entries(q, j);
    }
    for (int t = p1; t < q->nqcols; ++t) q->qcols[t - (p1 - p0)] = q->qcols[t] - d;
    q->nqcols -= p1 - p0;
    for (int j = last + 1; j < nall; ++j) {
        q->qcolpos[j - d] = q->qcolpos[j] >= 0 ? q->qcolpos[j] - (p1 - p0) : -1;
        if (j < n) q->qdiag[j - d] = q->qdiag[j];
    }
    for (int j = n - d; j < nall - d; ++j) q->qdiag[j] = 0.0;
    if (q->separable) return;
    for (int j = last + 1; j < n; ++j) {
        q->qbeg[j - d] = q->qbeg[j];
        q->qcnt[j - d] = q->qcnt[j];
    }
    drop_deleted_rows(q, [=](int r) { return r < first ? r : r > last ? r - d : -1; });
}

void qp_delete_column_set(Problem *lp, const int *newindex) {
    if (!lp->qp) return;
    QMatrix *q = lp->qp->qmatrix;
    const LpData *data = lp->data;
    const int n = data->cols, nranges = data->range_end - data->cols;
    int kept = 0;
    for (int t = 0; t < q->nqcols; ++t) {
        const int j = q->qcols[t];
        if (newindex[j] >= 0) {
            q->qcols[kept++] = newindex[j];
            continue;
        }
        q->qnnz -= q->separable ? 1 : q->qcnt[j];
        if (!q->separable) q->qoffnnz -= offdiagonal_entries(q, j);
    }
    q->nqcols = kept;
    int left = 0;
    for (int j = 0; j < n; ++j) {
        const int nj = newindex[j];
        if (nj < 0) continue;
        q->qdiag[nj] = q->qdiag[j];
        if (!q->separable) {
            q->qbeg[nj] = q->qbeg[j];
            q->qcnt[nj] = q->qcnt[j];
        }
        left = nj + 1;
    }
    for (int j = 0; j < left + nranges; ++j) q->qcolpos[j] = -1;
    for (int j = left; j < left + nranges; ++j) q->qdiag[j] = 0.0;
    for (int t = 0; t < kept; ++t) q->qcolpos[q->qcols[t]] = t;
    if (q->separable) return;
    drop_deleted_rows(q, [=](int r) { return newindex[r]; });
}
