// Ordering and symbolic factorisation of the quadratic objective.
#include "qp/qp_order.h"

#include <algorithm>

#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "qovra.h"

namespace {

// Presents the sparse columns of Q to the general ordering and Cholesky routines, which reach them
// through a callback and an untyped pointer. Ordering goes through adjacency_q, symbolic
// factorisation through chol_symbolic_q_column. The structs only borrow the caller's arrays and
// live on the stack of the function that fills them, so they are valid just for that call.
struct QGraph {
    int n;
    const int *qcols, *qbeg, *qcnt, *qind, *qcolpos;
};

// Compact positions i and k are adjacent when Q has an entry in column qcols[i], row
// qcols[k].
int adjacency_q(Environment *, const void *source, int64_t *total, int *degrees, int **lists,
                int *scratch, int *marks) {
    const QGraph *q = static_cast<const QGraph *>(source);
    *total = 0;
    for (int i = 0; i < q->n; ++i) {
        int c = q->qcols[i], count = 0;
        // Marking i itself keeps the diagonal entry out of its own neighbour list.
        marks[i] = 1;
        for (int e = q->qbeg[c]; e < q->qbeg[c] + q->qcnt[c]; ++e) {
            int k = q->qcolpos[q->qind[e]];
            // A negative position is a row outside the compact set; a marked one is already
            // listed.
            if (k < 0 || marks[k]) continue;
            marks[k] = 1;
            scratch[count++] = k;
        }
        // Only the touched marks are cleared, leaving them zero for the next column without a full
        // sweep.
        marks[i] = 0;
        for (int t = 0; t < count; ++t) marks[scratch[t]] = 0;
        degrees[i] = count;
        if (count) {
            lists[i] = alloc_array<int>(count);
            if (!lists[i]) return QVRERR_NO_MEMORY;
            std::copy_n(scratch, count, lists[i]);
        }
        *total += count;
    }
    return 0;
}

struct QColumns {
    const CholFactor *f;
    const int *colmap, *begin, *count, *index, *rowmap;
};

// The factor positions at or after i of the Q column behind position i.
void chol_symbolic_q_column(const void *data, int i, int *rows, int *marks, int *count) {
    const QColumns *q = static_cast<const QColumns *>(data);
    int c = q->colmap[q->f->perm[i]], n = *count;
    for (int e = q->begin[c]; e < q->begin[c] + q->count[c]; ++e) {
        int r = q->f->iperm[q->rowmap[q->index[e]]];
        // Keeps the diagonal and below: for i = 2, entries at positions 0, 2 and 5 add 2 and 5.
        // New rows follow the *count already there, and their marks stay set.
        if (r < i || marks[r]) continue;
        marks[r] = 1;
        rows[n++] = r;
    }
    *count = n;
}

}  // namespace

int fillord_order_q(Environment *env, int n, const int *qcols, const int *qbeg, const int *qcnt,
                    const int *qind, const int *qcolpos, int *perm) {
    if (n <= 0) return 0;
    QGraph q{n, qcols, qbeg, qcnt, qind, qcolpos};
    OrderDescriptor desc{FactorMatrixKind::Quadratic, n, adjacency_q, &q};
    return fillord_order(env, perm, run_bar(env)->barorder, &desc);
}

int chol_symbolic_q(Environment *env, CholFactor *f, int n, const int *colmap, const int *begin,
                    const int *count, const int *index, const int *rowmap, int *perm,
                    int *iperm) {
    std::copy_n(perm, n, f->perm);
    // Inverts the ordering: perm {2, 0, 1} gives iperm {1, 2, 0}.
    for (int k = 0; k < n; ++k) f->iperm[perm[k]] = k;
    QColumns q{f, colmap, begin, count, index, rowmap};
    CholSource src{FactorMatrixKind::Quadratic, n, chol_symbolic_q_column, &q};
    int status = chol_symbolic(env, f, &src, nullptr);
    if (status) return status;
    // Reached only on success, so a failed factorisation leaves the caller's perm and iperm
    // unchanged.
    std::copy_n(f->perm, n, perm);
    std::copy_n(f->iperm, n, iperm);
    return chol_factor_stats(env, f, FactorMatrixKind::Quadratic, true, 1, nullptr);
}
