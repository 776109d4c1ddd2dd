// Ordering of the normal equations: the graph of A*A' without the dense columns (a cone's
// columns sharing the union of its rows), the row permutations that carry an ordering into
// the constraint matrix and the row vectors, and the matrix view of the barrier's problem.
#include <algorithm>

#include "barrier/bar_normal.h"
#include "barrier/barrier.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/sort.h"
#include "qovra.h"

namespace {

// The graph's source: the matrix, and the ordering's stop conditions, which the build polls
// too.
struct NormalGraph {
    const BarMatrix *a;
    StopWatch *stop;   // NULL: none
};

// Two rows are adjacent when a column that is not dense holds both, or when both meet the
// columns of one cone.
int adjacency_normal(Environment *env, const void *source, int64_t *total, int *degrees,
                     int **lists, int *scratch, int *marks) {
    const NormalGraph *g = static_cast<const NormalGraph *>(source);
    const BarMatrix *a = g->a;
    StopPoll poll = stop_poll_make(g->stop);
    int *lens = nullptr;
    const int **rows = nullptr;
    int status = bar_column_patterns(env, a, &lens, &rows);
    if (status) return status;
    *total = 0;
    for (int i = 0; i < a->m; ++i) {
        int count = 0;
        marks[i] = 1;
        for (int e = a->rowbeg[i]; e < a->rowbeg[i + 1]; ++e) {
            int j = a->rowcol[e];
            if (a->dense && a->dense[j]) continue;
            for (int q = 0; q < lens[j]; ++q) {
                int r = rows[j][q];
                if (marks[r]) continue;
                marks[r] = 1;
                scratch[count++] = r;
            }
        }
        marks[i] = 0;
        for (int k = 0; k < count; ++k) marks[scratch[k]] = 0;
        degrees[i] = count;
        if (count && bar_dup_int_array(&lists[i], scratch, count)) {
            status = QVRERR_NO_MEMORY;
            break;
        }
        *total += count;
        if ((status = stop_poll(&poll, 1 + count))) break;
    }
    bar_column_patterns_free(env, a, &lens, &rows);
    return status;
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

int bar_cone_row_patterns(Environment *, const BarMatrix *a, int *lens, const int **lists) {
    if (a->ncones <= 0) return 0;
    int status = 0;
    int *marks = alloc_zeroed<int>(a->m);
    int *buffer = alloc_array<int>(a->m);
    if (!marks || !buffer) status = QVRERR_NO_MEMORY;
    for (int c = 0; c < a->ncones && !status; ++c) {
        int count = 0;
        for (int k = a->conebeg[c]; k < a->conebeg[c + 1]; ++k) {
            int j = a->conemem[k];
            for (int q = 0; q < lens[j]; ++q)
                if (!marks[lists[j][q]]) {
                    marks[lists[j][q]] = 1;
                    buffer[count++] = lists[j][q];
                }
        }
        for (int k = 0; k < count; ++k) marks[buffer[k]] = 0;
        sort_int_asc(count, buffer);
        int *shared = nullptr;
        status = bar_dup_int_array(&shared, buffer, count);
        if (status) break;
        for (int k = a->conebeg[c]; k < a->conebeg[c + 1]; ++k) {
            lists[a->conemem[k]] = shared;
            lens[a->conemem[k]] = count;
        }
    }
    mem_free(&marks);
    mem_free(&buffer);
    return status;
}

void bar_cone_row_patterns_free(Environment *, const BarMatrix *a, const int **lists) {
    for (int c = 0; c < a->ncones; ++c) {
        if (a->conebeg[c] == a->conebeg[c + 1]) continue;
        int first = a->conemem[a->conebeg[c]];
        if (lists[first] == a->rowind + a->colbeg[first]) continue;   // not made
        mem_free(&lists[first]);
        for (int k = a->conebeg[c] + 1; k < a->conebeg[c + 1]; ++k) lists[a->conemem[k]] = nullptr;
    }
}

void bar_matrix_view(const BarrierProblem *bp, BarMatrix *a) {
    // The barrier orders the rows of its own problem in place and undoes the ordering with
    // the inverse permutation, so the view may move the entries it shares.
    *a = BarMatrix{bp->m,
                   bp->nall,
                   bp->matbeg,
                   bp->matend,
                   const_cast<int *>(bp->matind),
                   const_cast<double *>(bp->matval),
                   const_cast<double *>(bp->rhs),
                   const_cast<char *>(bp->sense),
                   bp->rowcopy.rowbeg,
                   bp->rowcopy.colind,
                   bp->rowcopy.colpos,
                   bp->dense_mark,
                   bp->ncones,
                   bp->cone_beg,
                   bp->cone_memb};
}

int bar_cone_row_patterns(Environment *env, const BarrierProblem *bp, int *lens,
                          const int **lists) {
    BarMatrix a;
    bar_matrix_view(bp, &a);
    return bar_cone_row_patterns(env, &a, lens, lists);
}

void bar_cone_row_patterns_free(Environment *env, const BarrierProblem *bp, const int **lists) {
    BarMatrix a;
    bar_matrix_view(bp, &a);
    bar_cone_row_patterns_free(env, &a, lists);
}

int bar_column_patterns(Environment *env, const BarMatrix *a, int **lens, const int ***lists) {
    *lens = alloc_array<int>(a->ncols);
    *lists = alloc_array<const int *>(a->ncols);
    int status = *lens && *lists ? 0 : QVRERR_NO_MEMORY;
    if (status == 0) {
        for (int j = 0; j < a->ncols; ++j) {
            (*lists)[j] = a->rowind + a->colbeg[j];
            (*lens)[j] = a->colend[j] - a->colbeg[j];
        }
        status = bar_cone_row_patterns(env, a, *lens, *lists);
    }
    if (status) bar_column_patterns_free(env, a, lens, lists);
    return status;
}

void bar_column_patterns_free(Environment *env, const BarMatrix *a, int **lens,
                              const int ***lists) {
    if (*lens && *lists) bar_cone_row_patterns_free(env, a, *lists);
    mem_free(lens);
    mem_free(lists);
}

int fillord_order_normal(Environment *env, const BarMatrix *a, CholFactor *f, StopWatch *stop) {
    if (a->m <= 0) return 0;
    NormalGraph graph{a, stop};
    OrderDescriptor desc{FactorMatrixKind::Normal, a->m, adjacency_normal, &graph, stop};
    return fillord_order(env, f->perm, run_bar(env)->barorder, &desc);
}

void bar_permute_rows(BarMatrix *a, const int *perm, int *scratch, double *temp) {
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
    move_by_cycles(a->m, scratch, a->rhs, a->sense);
}

int bar_permute_vector(int m, const int *perm, double *v, int *scratch) {
    if (!v) return m;
    for (int i = 0; i < m; ++i) scratch[perm[i]] = i;
    move_by_cycles(m, scratch, v, static_cast<char *>(nullptr));
    return m;
}
