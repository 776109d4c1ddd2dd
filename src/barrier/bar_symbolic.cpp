// The symbolic factorisation of the normal equations: column i of A*A' (i a factor position)
// gathers the rows after i of every column that is not dense and meets row i; the dense
// columns enter as rows m..n-1, which form the trailing full block of the factor.
#include <algorithm>

#include "barrier/bar_normal.h"
#include "env/memory.h"
#include "linalg/chol_workspace.h"
#include "qovra.h"

namespace {

struct NormalSource {
    const BarMatrix *a;
    const BarDenseRows *d;   // NULL without dense columns
    const int *lens;         // per column: the rows it stands for (a cone's union for its
    const int *const *lists; // members), ascending
};

void normal_column_rows(const void *data, int i, int *rows, int *marks, int *count) {
    const NormalSource *src = static_cast<const NormalSource *>(data);
    const BarMatrix *a = src->a;
    int n = *count;
    for (int e = a->rowbeg[i]; e < a->rowbeg[i + 1]; ++e) {
        int j = a->rowcol[e];
        if (a->dense && a->dense[j]) continue;
        // The rows after i: in the column itself past row i's own entry, in a cone's union
        // from the first one greater than i.
        const int *first = a->ncones > 0
                               ? std::upper_bound(src->lists[j], src->lists[j] + src->lens[j], i)
                               : a->rowind + a->rowpos[e] + 1;
        for (const int *q = first, *end = src->lists[j] + src->lens[j]; q < end; ++q) {
            int r = *q;
            if (marks[r]) continue;
            marks[r] = 1;
            rows[n++] = r;
        }
    }
    if (const BarDenseRows *d = src->d)
        for (int e = d->rowbeg[i]; e < d->rowbeg[i + 1]; ++e) {
            int r = a->m + d->which[e];
            if (marks[r]) continue;
            marks[r] = 1;
            rows[n++] = r;
        }
    *count = n;
}

// The formation cost per row for the workspace's task split.
void formation_work_of(const void *data, double *work) {
    bar_formation_work(static_cast<const BarMatrix *>(data), work);
}

}  // namespace

void bar_dense_rows_free(BarDenseRows *d) {
    mem_free(&d->rowbeg);
    mem_free(&d->which);
    mem_free(&d->val);
}

int bar_dense_rows_build(Environment *, const BarMatrix *a, BarDenseRows *d) {
    int rows = a->m + d->count;
    long entries = 0;
    for (int t = 0; t < d->count; ++t) entries += a->colend[d->cols[t]] - a->colbeg[d->cols[t]];
    int *rowbeg = alloc_zeroed<int>(static_cast<size_t>(rows) + 1);
    int *which = alloc_array<int>(entries);
    double *val = alloc_array<double>(entries);
    if (!rowbeg || !which || !val) {
        mem_free(&rowbeg);
        mem_free(&which);
        mem_free(&val);
        return QVRERR_NO_MEMORY;
    }
    for (int t = 0; t < d->count; ++t) {
        int j = d->cols[t];
        for (int q = a->colbeg[j]; q < a->colend[j]; ++q) ++rowbeg[a->rowind[q] + 1];
    }
    for (int i = 0; i < rows; ++i) rowbeg[i + 1] += rowbeg[i];
    for (int t = 0; t < d->count; ++t) {   // rows count back down to their starts
        int j = d->cols[t];
        for (int q = a->colbeg[j]; q < a->colend[j]; ++q) {
            int at = rowbeg[a->rowind[q]]++;
            which[at] = t;
            val[at] = a->val[q];
        }
    }
    for (int i = rows; i > 0; --i) rowbeg[i] = rowbeg[i - 1];
    rowbeg[0] = 0;
    bar_dense_rows_free(d);
    d->rowbeg = rowbeg;
    d->which = which;
    d->val = val;
    return 0;
}

int chol_symbolic_normal(Environment *env, BarMatrix *a, BarDenseRows *d, CholFactor *f,
                         bool print, int threads, StopWatch *stop) {
    int m = a->m, n = f->n;
    int status = 0;
    int *reorder = alloc_array<int>(n);
    int *scratch = alloc_array<int>(m);
    // Taken before anything changes: once chol_symbolic has renumbered f->perm, the rows must
    // follow it, or the caller's restore by f->perm would scramble them.
    double *values = alloc_array<double>(m);
    int *lens = nullptr;
    const int **lists = nullptr;
    if (!reorder || !scratch || !values) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    if (d && d->count == 0) d = nullptr;
    // The dense columns' rows keep their places after the m rows of A.
    for (int i = m; i < n; ++i) f->perm[i] = f->iperm[i] = i;
    for (int i = 0; i < m; ++i) f->iperm[f->perm[i]] = i;
    if (d) {
        status = bar_dense_rows_build(env, a, d);
        if (status) goto done;
    }
    status = bar_column_patterns(env, a, &lens, &lists);
    if (status) goto done;
    {
        NormalSource data{a, d, lens, lists};
        CholSource src{FactorMatrixKind::Normal, m, normal_column_rows, &data, stop};
        status = chol_symbolic(env, f, &src, reorder);
    }
    if (status) goto done;
    // The amalgamation renumbered the first m positions among themselves.
    bar_permute_rows(a, reorder, scratch, values);
    if (d) status = bar_dense_rows_build(env, a, d);
    if (status == 0) {
        CholNormalInfo info{formation_work_of, a, d != nullptr};
        status = chol_factor_stats(env, f, FactorMatrixKind::Normal, print, threads, &info);
    }
done:
    if (lens) bar_column_patterns_free(env, a, &lens, &lists);
    mem_free(&reorder);
    mem_free(&scratch);
    mem_free(&values);
    return status;
}
