// The factor of one quadratic constraint's Q and its loaders of kind 'c'.
#include "model/qc_factor.h"

#include <algorithm>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "linalg/chol_factor.h"
#include "linalg/chol_numeric.h"
#include "model/qconstraint.h"
#include "qovra.h"

namespace {

// The position of column col in the constraint's col_list.
int position_of(const QConstraint *q, int col) {
    return static_cast<int>(std::lower_bound(q->col_list, q->col_list + q->distinct_cols, col) -
                            q->col_list);
}

// The expansion entries of position c: [*first, *last). A diagonal Q has no expansion: its
// triple c is the column's one entry.
void column_range(const QConstraint *q, int c, int *first, int *last) {
    if (q->expand_count == 0) {
        *first = c;
        *last = c + 1;
        return;
    }
    const int *begin = q->expand_col, *end = q->expand_col + q->expand_count;
    *first = static_cast<int>(std::lower_bound(begin, end, c) - begin);
    *last = static_cast<int>(std::upper_bound(begin + *first, end, c) - begin);
}

int partner_at(const QConstraint *q, int e) {
    return q->expand_count == 0 ? e : q->expand_partner[e];
}

double value_at(const QConstraint *q, int e) {
    return q->expand_count == 0 ? q->quad_val[e] : q->expand_val[e];
}

}  // namespace

int qc_index_columns(QConstraint *q, int dimension) {
    const int nq = q->quad_count;
    int *cols = alloc_array<int>(2 * static_cast<size_t>(std::max(nq, 1)));
    if (!cols) return QVRERR_NO_MEMORY;
    for (int t = 0; t < nq; ++t) {
        cols[2 * t] = q->quad_row[t];
        cols[2 * t + 1] = q->quad_col[t];
    }
    std::sort(cols, cols + 2 * nq);
    const int n = static_cast<int>(std::unique(cols, cols + 2 * nq) - cols);
    mem_free(&q->col_list);
    q->col_list = cols;
    q->distinct_cols = n;
    q->dimension = dimension;
    return 0;
}

int qc_expand_symmetric(QConstraint *q) {
    const int nq = q->quad_count;
    int count = 0;
    for (int t = 0; t < nq; ++t) count += q->quad_row[t] == q->quad_col[t] ? 1 : 2;
    qc_free_expansion(q);
    if (count == nq) return 0;   // diagonal: the triples serve as they are
    const int n = q->distinct_cols;
    // The expansion is one block, values first (partner heads the ints), and the counting
    // arrays another.
    const size_t sc = static_cast<size_t>(count);
    double *val = alloc_array<double>(sc + sc);   // count doubles, then 2 count ints
    int *start = alloc_zeroed<int>(static_cast<size_t>(n) + 1 + 2 * static_cast<size_t>(nq));
    if (!val || !start) {
        mem_free(&val);
        mem_free(&start);
        return QVRERR_NO_MEMORY;
    }
    int *partner = reinterpret_cast<int *>(val + sc), *col = partner + sc;
    int *local = start + n + 1;
    for (int t = 0; t < nq; ++t) {
        const int r = position_of(q, q->quad_row[t]), c = position_of(q, q->quad_col[t]);
        local[2 * t] = r;
        local[2 * t + 1] = c;
        ++start[c + 1];
        if (r != c) ++start[r + 1];
    }
    for (int c = 0; c < n; ++c) start[c + 1] += start[c];
    // The triples run by column, then row, both ascending: the entries of a column arrive
    // with ascending partners (those from rows above first, then its own and the rows below).
    for (int pass = 0; pass < 2; ++pass) {
        for (int t = 0; t < nq; ++t) {
            const int r = local[2 * t], c = local[2 * t + 1];
            const double v = r == c ? q->quad_val[t] : 0.5 * q->quad_val[t];
            if (pass == 0 && r != c) {   // entry (c, r) under r: partners below r
                const int e = start[r]++;
                partner[e] = c, col[e] = r, val[e] = v;
            } else if (pass == 1) {      // entry (r, c) under c
                const int e = start[c]++;
                partner[e] = r, col[e] = c, val[e] = v;
            }
        }
    }
    mem_free(&start);
    q->expand_partner = partner;
    q->expand_col = col;
    q->expand_val = val;
    q->expand_count = count;
    return 0;
}

int qc_order_adjacency(Environment *, const void *source, int64_t *total, int *degrees,
                       int **lists, int *, int *) {
    const QConstraint *q = static_cast<const QConstraint *>(source);
    *total = 0;
    for (int c = 0; c < q->distinct_cols; ++c) {
        int first = 0, last = 0;
        column_range(q, c, &first, &last);
        int count = 0;
        for (int e = first; e < last; ++e) count += partner_at(q, e) != c;
        degrees[c] = count;
        if (count == 0) continue;
        lists[c] = alloc_array<int>(static_cast<size_t>(count));
        if (!lists[c]) return QVRERR_NO_MEMORY;
        int k = 0;
        for (int e = first; e < last; ++e)
            if (partner_at(q, e) != c) lists[c][k++] = partner_at(q, e);
        *total += count;
    }
    return 0;
}

void qc_symbolic_column(const void *source, int j, int *rows, int *marks, int *count) {
    const QConstraint *q = static_cast<const QConstraint *>(source);
    const CholFactor *f = q->factor;
    int first = 0, last = 0;
    column_range(q, f->perm[j], &first, &last);
    int n = *count;
    for (int e = first; e < last; ++e) {
        const int r = f->iperm[partner_at(q, e)];
        if (r < j || marks[r]) continue;
        marks[r] = 1;
        rows[n++] = r;
    }
    *count = n;
}

void qc_factor_load_column(const void *source, int j, double *w) {
    const QConstraint *q = static_cast<const QConstraint *>(source);
    const CholFactor *f = q->factor;
    const double m = q->factor_multiplier;
    int first = 0, last = 0;
    column_range(q, f->perm[j], &first, &last);
    for (int e = first; e < last; ++e) w[f->iperm[partner_at(q, e)]] = m * value_at(q, e);
}

namespace {

// Orders, analyses and factors the indexed (and expanded) Q into q->factor.
int qc_factor_numeric(Environment *env, QConstraint *q) {
    // The factor of one constraint is small and used at once: it stays in memory, whatever
    // the barrier's out-of-core setting says.
    RunOptions options = run_options_current(env);
    options.bar.barooc = 0;
    RunScope scope(env, &options);
    const int n = q->distinct_cols;
    const int threads = std::max(thr_threads_for(env, THREADS_BARRIER), 1);
    int status = chol_factor_create(env, &q->factor, n, n, threads);
    if (status) return status;
    CholFactor *f = q->factor;
    OrderDescriptor order{FactorMatrixKind::Constraint, n, qc_order_adjacency, q};
    status = fillord_order(env, f->perm, run_bar(env)->barorder, &order);
    if (status) return status;
    for (int k = 0; k < n; ++k) f->iperm[f->perm[k]] = k;
    CholSource src{FactorMatrixKind::Constraint, n, qc_symbolic_column, q};
    status = chol_symbolic(env, f, &src, nullptr);
    if (!status) status = chol_factor_stats(env, f, FactorMatrixKind::Constraint, true, threads,
                                            nullptr);
    if (status) return status;
    CholLoader loader{f, qc_factor_load_column, q, FactorMatrixKind::Constraint};
    status = chol_factor_numeric(&loader, nullptr);
    // The factor is read from here on, never refactored: its work buffers go, and what stays
    // moves into one block (an unpacked factor, when that block is not to be had, serves as
    // well).
    if (!status) {
        chol_factor_release_buffers(f);
        chol_factor_pack(f);
    }
    return status;
}

}  // namespace

int qc_factor(Environment *env, QConstraint *q, int dimension, double multiplier) {
    if (q->factor) return 0;
    q->factor_multiplier = multiplier;
    int status = qc_index_columns(q, dimension);
    if (!status) status = qc_expand_symmetric(q);
    if (!status) status = qc_factor_numeric(env, q);
    if (status) {
        qc_drop_factor(q);
        return status;
    }
    qc_free_expansion(q);
    return 0;
}

void qc_factor_column_map(const QConstraint *q, int *cols) {
    for (int k = 0; k < q->distinct_cols; ++k) cols[k] = q->col_list[q->factor->perm[k]];
}

void qc_factor_get_column(const QConstraint *q, int k, int *count, int *rows, double *values) {
    chol_get_column(q->factor, k, count, rows, values);
}

bool qc_is_psd(const QConstraint *q) {
    const CholFactor *f = q->factor;
    for (int k = 0; f && k < f->n; ++k)
        if (f->colcnt[k] > 0 && f->diag[k] < -1e-10) return false;
    return true;
}
