// The quadratic objective's upkeep when columns are added and when coefficients queued by the
// pending-additions cache are applied.
#include <algorithm>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/quadratic.h"

int qp_add_columns(Problem *lp, int ncols) {
    if (!lp->qp || !lp->qp->q) return 0;
    // qp_grow_q gives every new column slot an empty list and a zero diagonal.
    return qp_grow_q(lp, std::max(ncols, lp->qp->q->col_capacity), 0);
}

// Sets q_ij = v for each queued (i, j, v) (the last of repeated places wins): the column lists
// are laid out anew with room for the new entries, and the diagonal and the list of columns
// with entries follow.
int qp_apply_pending_coefs(Environment *, Problem *lp, int n, const int *rows, const int *cols,
                           const double *vals) {
    if (n <= 0) return 0;
    if (!lp->qp && !(lp->qp = qp_alloc_empty())) return QVRERR_NO_MEMORY;
    if (!lp->qp->q) {
        lp->qp->q = alloc_zeroed<QMatrix>(1);
        if (!lp->qp->q) return QVRERR_NO_MEMORY;
    }
    const int ncols = lp->data->cols;
    int status = qp_grow_q(lp, std::max(lp->data->col_capacity, 1), 0);
    if (status) return status;
    QMatrix *q = lp->qp->q;
    int64_t total = n;
    for (int j = 0; j < ncols; ++j) total += q->cnt[j];
    int *ind = alloc_array<int>((size_t)total);
    double *val = alloc_array<double>((size_t)total);
    int *start = alloc_zeroed<int>((size_t)ncols + 1);
    int *order = alloc_array<int>((size_t)n);
    if (!ind || !val || !start || !order) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    for (int k = 0; k < n; ++k) ++start[cols[k] + 1];
    for (int j = 0; j < ncols; ++j) start[j + 1] += start[j];
    {
        int *fill = alloc_array<int>((size_t)ncols + 1);
        if (!fill) {
            status = QVRERR_NO_MEMORY;
            goto done;
        }
        std::memcpy(fill, start, ((size_t)ncols + 1) * sizeof(int));
        for (int k = 0; k < n; ++k) order[fill[cols[k]]++] = k;
        mem_free(&fill);
    }
    {
        int pos = 0;
        for (int j = 0; j < ncols; ++j) {
            int b = pos;
            for (int e = q->beg[j]; e < q->beg[j] + q->cnt[j]; ++e) {
                ind[pos] = q->ind[e];
                val[pos++] = q->val[e];
            }
            for (int p = start[j]; p < start[j + 1]; ++p) {
                int k = order[p];
                int e = b;
                while (e < pos && ind[e] != rows[k]) ++e;
                if (e == pos) ind[pos++] = rows[k];
                val[e] = vals[k];
                if (rows[k] == j) q->diag[j] = vals[k];
            }
            q->beg[j] = b;
            q->cnt[j] = pos - b;
        }
        q->list_count = 0;
        for (int j = 0; j < ncols; ++j) {
            q->list_pos[j] = -1;
            if (q->cnt[j] > 0) {
                q->list_pos[j] = q->list_count;
                q->list[q->list_count++] = j;
            }
        }
    }
    mem_free(&q->ind);
    mem_free(&q->val);
    q->ind = ind;
    q->val = val;
    ind = nullptr;
    val = nullptr;
    q->nz_capacity = (int)total;
done:
    mem_free(&ind);
    mem_free(&val);
    mem_free(&start);
    mem_free(&order);
    return status;
}
