// The merged matrix of a quadratic constraint and its hooks for the factor of kind 'c'.
#include "model/qconstraint.h"
#include "qp/qc_factor.h"

#include <algorithm>

#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/quadratic.h"
#include "qovra.h"

namespace {

// Compact index of problem column col by binary search, so b->cols must already be sorted and free
// of duplicates and b->n set. With cols {2, 5, 9}, column 5 gives 1. A column not in the list
// would give its insertion point, not an error.
int compact_of(const QcFactorBlock *b, int col) {
    return static_cast<int>(std::lower_bound(b->cols, b->cols + b->n, col) - b->cols);
}

}  // namespace

// Also takes the half-built block of a failed qc_block_build, whose members not yet reached are
// still null from the zeroed allocation.
void qc_block_free(QcFactorBlock **block) {
    if (!*block) return;
    mem_free(&(*block)->cols);
    mem_free(&(*block)->beg);
    mem_free(&(*block)->ind);
    mem_free(&(*block)->val);
    chol_factor_free(&(*block)->chol);
    mem_free(block);
}

// Stores the symmetric Q by compressed columns, over the columns that occur in its terms only. 3
// x2^2 + 4 x2 x5 gives cols {2, 5}, beg {0, 2, 3}, ind {0, 1, 0} and val {3, 2, 2}. *out is set on
// success only, and the block is then the caller's to free.
int qc_block_build(const QConstraint *qc, QcFactorBlock **out) {
    const int nq = qc->quad_count;
    QcFactorBlock *b = alloc_zeroed<QcFactorBlock>(1);
    if (!b) return QVRERR_NO_MEMORY;
    // Every term gives at most two entries (r, c) and (c, r).
    b->cols = alloc_array<int>(2 * static_cast<size_t>(nq));
    int *row = alloc_array<int>(2 * static_cast<size_t>(nq));
    int *col = alloc_array<int>(2 * static_cast<size_t>(nq));
    double *v = alloc_array<double>(2 * static_cast<size_t>(nq));
    int *order = alloc_array<int>(2 * static_cast<size_t>(nq));
    int status = 0;
    if (!b->cols || !row || !col || !v || !order) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    {
        // The inner scope ends before the label done: C++ forbids a goto past these
        // initialisations into their scope.
        int n = 0;
        for (int t = 0; t < nq; ++t) {
            b->cols[n++] = qc->quad_row[t];
            b->cols[n++] = qc->quad_col[t];
        }
        std::sort(b->cols, b->cols + n);
        b->n = static_cast<int>(std::unique(b->cols, b->cols + n) - b->cols);
        int count = 0;
        for (int t = 0; t < nq; ++t) {
            int r = compact_of(b, qc->quad_row[t]), c = compact_of(b, qc->quad_col[t]);
            // An off-diagonal term q x_r x_c is split evenly over (r, c) and (c, r), which keeps
            // x'Qx unchanged; a diagonal term stays whole.
            double half = r == c ? qc->quad_val[t] : 0.5 * qc->quad_val[t];
            row[count] = r, col[count] = c, v[count++] = half;
            if (r != c) row[count] = c, col[count] = r, v[count++] = half;
        }
        for (int e = 0; e < count; ++e) order[e] = e;
        // Column, then row order puts repeated entries side by side for the merge below and leaves
        // the rows of each column ascending.
        std::sort(order, order + count, [&](int x, int y) {
            return col[x] != col[y] ? col[x] < col[y] : row[x] < row[y];
        });
        b->beg = alloc_zeroed<int>(static_cast<size_t>(b->n) + 1);
        b->ind = alloc_array<int>(static_cast<size_t>(count));
        b->val = alloc_array<double>(static_cast<size_t>(count));
        if (!b->beg || !b->ind || !b->val) {
            status = QVRERR_NO_MEMORY;
            goto done;
        }
        int at = 0;
        for (int k = 0; k < count; ++k) {
            int e = order[k];
            // Repeats, including a pair given once as (r, c) and once as (c, r), add up in one
            // entry. A sum that cancels to 0 stays stored.
            if (at > 0 && k > 0 && col[order[k - 1]] == col[e] && row[order[k - 1]] == row[e]) {
                b->val[at - 1] += v[e];
                continue;
            }
            b->ind[at] = row[e];
            b->val[at++] = v[e];
            // Counts go one slot ahead, so that the running sum below turns them into column
            // starts.
            ++b->beg[col[e] + 1];
        }
        for (int c = 0; c < b->n; ++c) b->beg[c + 1] += b->beg[c];
    }
done:
    // Success passes here too: the work arrays go either way, the block only on failure.
    mem_free(&row);
    mem_free(&col);
    mem_free(&v);
    mem_free(&order);
    if (status) {
        qc_block_free(&b);
        return status;
    }
    *out = b;
    return 0;
}

// Neighbours of each compact column, diagonal left out. As both triangles are stored, *total
// counts each off-diagonal pair twice. A column without neighbours gets degree 0 and its lists
// slot is not written.
int qc_order_adjacency(Environment *, const void *block, int64_t *total, int *degrees,
                       int **lists, int *, int *) {
    const QcFactorBlock *b = static_cast<const QcFactorBlock *>(block);
    *total = 0;
    for (int c = 0; c < b->n; ++c) {
        int count = 0;
        for (int e = b->beg[c]; e < b->beg[c + 1]; ++e) count += b->ind[e] != c;
        degrees[c] = count;
        if (count == 0) continue;
        lists[c] = alloc_array<int>(static_cast<size_t>(count));
        if (!lists[c]) return QVRERR_NO_MEMORY;
        int k = 0;
        for (int e = b->beg[c]; e < b->beg[c + 1]; ++e)
            if (b->ind[e] != c) lists[c][k++] = b->ind[e];
        *total += count;
    }
    return 0;
}

// Appends to rows the pivot positions, from j on, of the entries in the column eliminated at step
// j. Positions already marked are skipped, and the new marks stay set on return. Needs both perm
// and iperm.
void qc_symbolic_column(const void *block, int j, int *rows, int *marks, int *count) {
    const QcFactorBlock *b = static_cast<const QcFactorBlock *>(block);
    const int c = b->chol->perm[j];
    int n = *count;
    for (int e = b->beg[c]; e < b->beg[c + 1]; ++e) {
        int r = b->chol->iperm[b->ind[e]];
        if (r < j || marks[r]) continue;
        marks[r] = 1;
        rows[n++] = r;
    }
    *count = n;
}

// Scatters the whole column, positions before j included, into w by pivot position. Plain
// assignment is enough because the build merged repeats; the other slots of w keep what they held.
void qc_factor_load_column(const void *block, int j, double *w) {
    const QcFactorBlock *b = static_cast<const QcFactorBlock *>(block);
    const int c = b->chol->perm[j];
    for (int e = b->beg[c]; e < b->beg[c + 1]; ++e) w[b->chol->iperm[b->ind[e]]] = b->val[e];
}

// Fills chol->perm, which chol_symbolic_qc inverts, so this must run first. An empty block returns
// before its chol is touched.
int fillord_order_qc(Environment *env, QcFactorBlock *block) {
    if (block->n <= 0) return 0;
    OrderDescriptor desc{FactorMatrixKind::Constraint, block->n, qc_order_adjacency, block};
    return fillord_order(env, block->chol->perm, run_bar(env)->barorder, &desc);
}

int chol_symbolic_qc(Environment *env, QcFactorBlock *block) {
    CholFactor *f = block->chol;
    const int n = block->n;
    if (n <= 0) return 0;
    // perm maps a pivot position to its compact column, iperm the reverse: perm {2, 0, 1} gives
    // iperm {1, 2, 0}. It must be complete before chol_symbolic, whose column hook reads it.
    for (int k = 0; k < n; ++k) f->iperm[f->perm[k]] = k;
    CholSource src{FactorMatrixKind::Constraint, n, qc_symbolic_column, block};
    int status = chol_symbolic(env, f, &src, nullptr);
    if (status) return status;
    return chol_factor_stats(env, f, FactorMatrixKind::Constraint, true, 1, nullptr);
}
