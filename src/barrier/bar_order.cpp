// Ordering of the normal equations: the graph of A*A' without the dense columns, and the row
// permutations that carry an ordering into the constraint matrix and the row vectors.
#include <algorithm>

#include "barrier/bar_normal.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/sort.h"
#include "qovra.h"

namespace {

// Two rows are adjacent when a column that is not dense holds both.
int adjacency_normal(Environment *, const void *source, int64_t *total, int *degrees,
                     int **lists, int *scratch, int *marks) {
    const BarMatrix *a = static_cast<const BarMatrix *>(source);
    *total = 0;
    for (int i = 0; i < a->m; ++i) {
        int count = 0;
        marks[i] = 1;
        for (int e = a->rowbeg[i]; e < a->rowbeg[i + 1]; ++e) {
            int j = a->rowcol[e];
            if (a->dense && a->dense[j]) continue;
            for (int q = a->colbeg[j]; q < a->colend[j]; ++q) {
                int r = a->rowind[q];
                if (marks[r]) continue;
                marks[r] = 1;
                scratch[count++] = r;
            }
        }
        marks[i] = 0;
        for (int k = 0; k < count; ++k) marks[scratch[k]] = 0;
        degrees[i] = count;
        if (count && bar_dup_int_array(&lists[i], scratch, count)) return QVRERR_NO_MEMORY;
        *total += count;
    }
    return 0;
}

// Moves the entries of the arrays so that entry i goes to scratch[i] (scratch: old to new),
// by following cycles; scratch ends as the identity.
template <class T, class U>
void move_by_cycles(int m, int *scratch, T *first, U *second) {
    for (int i = 0; i < m; ++i)
        while (scratch[i] != i) {
            int j = scratch[i];
            if (first) std::swap(first[i], first[j]);
            if (second) std::swap(second[i], second[j]);
            scratch[i] = scratch[j];
            scratch[j] = j;
        }
}

}  // namespace

int bar_dup_int_array(int **slot, const int *source, int len) {
    int *copy = alloc_array<int>(len);
    if (!copy) return QVRERR_NO_MEMORY;
    std::copy_n(source, len, copy);
    *slot = copy;
    return 0;
}

int fillord_order_normal(Environment *env, const BarMatrix *a, CholFactor *f) {
    if (a->m <= 0) return 0;
    OrderDescriptor desc{FactorMatrixKind::Normal, a->m, adjacency_normal, a};
    return fillord_order(env, f->perm, env->bar_settings->barorder, &desc);
}

int bar_permute_rows(BarMatrix *a, const int *perm, int *scratch) {
    double *temp = alloc_array<double>(a->m);
    if (!temp) return QVRERR_NO_MEMORY;
    for (int i = 0; i < a->m; ++i) scratch[perm[i]] = i;
    for (int j = 0; j < a->ncols; ++j) {
        int beg = a->colbeg[j], len = a->colend[j] - beg;
        int *rows = a->rowind + beg;
        double *vals = a->val + beg;
        for (int q = 0; q < len; ++q) {
            rows[q] = scratch[rows[q]];
            temp[rows[q]] = vals[q];
        }
        sort_int_asc(len, rows);
        for (int q = 0; q < len; ++q) vals[q] = temp[rows[q]];
    }
    mem_free(&temp);
    move_by_cycles(a->m, scratch, a->rhs, a->sense);
    return 0;
}

int bar_permute_vector(int m, const int *perm, double *v, int *scratch) {
    if (!v) return m;
    for (int i = 0; i < m; ++i) scratch[perm[i]] = i;
    move_by_cycles(m, scratch, v, static_cast<char *>(nullptr));
    return m;
}
