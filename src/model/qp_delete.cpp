// Deleting columns from the quadratic objective and the quadratic constraints.
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/quadratic.h"

int qp_delete_column_set(Problem *lp, const int *newindex, int oldcols) {
    QMatrix *q = lp->qp ? lp->qp->q : nullptr;
    if (!q) return 0;
    int n = oldcols < q->col_capacity ? oldcols : q->col_capacity;
    for (int j = 0; j < n; ++j) {
        int nj = newindex[j];
        if (nj < 0) continue;
        int out = q->beg[j];
        for (int e = q->beg[j]; e < q->beg[j] + q->cnt[j]; ++e) {
            int r = q->ind[e] < n ? newindex[q->ind[e]] : -1;
            if (r < 0) continue;
            q->ind[out] = r;
            q->val[out++] = q->val[e];
        }
        q->cnt[nj] = out - q->beg[j];
        q->beg[nj] = q->beg[j];
        q->diag[nj] = q->diag[j];
    }
    int kept = 0;
    for (int p = 0; p < q->list_count; ++p) {
        int j = q->list[p];
        int nj = j < n ? newindex[j] : -1;
        if (nj >= 0) q->list[kept++] = nj;
    }
    q->list_count = kept;
    for (int j = 0; j < q->col_capacity; ++j) q->list_pos[j] = -1;
    for (int p = 0; p < kept; ++p) q->list_pos[q->list[p]] = p;
    return 0;
}

int qp_delete_column_range(Problem *lp, int begin, int end, int oldcols) {
    int *map = alloc_array<int>((size_t)(oldcols > 0 ? oldcols : 1));
    if (!map) return QVRERR_NO_MEMORY;
    for (int j = 0; j < oldcols; ++j)
        map[j] = j < begin ? j : j <= end ? -1 : j - (end - begin + 1);
    int status = qp_delete_column_set(lp, map, oldcols);
    mem_free(&map);
    return status;
}

// The quadratic constraints hold no column data of their own yet: nothing to renumber.
int qc_delete_column_set(Problem *, const int *, int) { return 0; }
int qc_delete_column_range(Problem *, int, int, int) { return 0; }
