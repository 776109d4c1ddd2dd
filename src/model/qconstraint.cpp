// The quadratic-constraint store: the set's life, the append with its normalisation of Q,
// copies, deletions of constraints and of columns, names and the slack of one constraint.
#include "model/qconstraint.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/sort.h"
#include "linalg/chol_factor.h"
#include "model/model.h"
#include "qovra.h"

void qc_free(QConstraint **q) {
    if (!*q) return;
    qc_drop_factor(*q);
    if (!((*q)->inline_parts & kQcLinearInline)) {
        mem_free(&(*q)->lin_ind);
        mem_free(&(*q)->lin_val);
    }
    if ((*q)->inline_parts & kQcPlaced) {
        *q = nullptr;   // its block belongs to whoever placed it
        return;
    }
    mem_free(q);
}

namespace {

// Bytes of a part of a record's block, rounded up to the allocator's 16-byte alignment.
size_t block_part(size_t bytes) { return (bytes + 15) / 16 * 16; }

}  // namespace

size_t qc_place_bytes(int lin_count, int quad_count) {
    const size_t nl = static_cast<size_t>(std::max(lin_count, 1));
    const size_t nq = static_cast<size_t>(std::max(quad_count, 1));
    return block_part(sizeof(QConstraint)) + block_part(nl * sizeof(int)) +
           2 * block_part(nq * sizeof(int)) + block_part(nl * sizeof(double)) +
           block_part(nq * sizeof(double));
}

QConstraint *qc_place(void *at, int lin_count, int quad_count) {
    const size_t nl = static_cast<size_t>(std::max(lin_count, 1));
    const size_t nq = static_cast<size_t>(std::max(quad_count, 1));
    char *block = static_cast<char *>(at);
    QConstraint *q = reinterpret_cast<QConstraint *>(block);
    std::memset(static_cast<void *>(q), 0, sizeof(QConstraint));
    q->lin_count = lin_count;
    q->quad_count = quad_count;
    q->sense = 'L';
    q->distinct_cols = -1;
    q->dimension = -1;
    char *p = block + block_part(sizeof(QConstraint));
    q->lin_ind = reinterpret_cast<int *>(p);
    p += block_part(nl * sizeof(int));
    q->quad_row = reinterpret_cast<int *>(p);
    p += block_part(nq * sizeof(int));
    q->quad_col = reinterpret_cast<int *>(p);
    p += block_part(nq * sizeof(int));
    q->lin_val = reinterpret_cast<double *>(p);
    p += block_part(nl * sizeof(double));
    q->quad_val = reinterpret_cast<double *>(p);
    q->inline_parts = kQcLinearInline | kQcPlaced;
    return q;
}

int qc_init(int lin_count, int quad_count, QConstraint **out) {
    // The record and its arrays in one block: a block per array made the heap's work grow
    // with the number of constraints held.
    void *block = mem_alloc_aligned(qc_place_bytes(lin_count, quad_count));
    if (!block) return QVRERR_NO_MEMORY;
    QConstraint *q = qc_place(block, lin_count, quad_count);
    q->inline_parts &= static_cast<unsigned char>(~kQcPlaced);
    *out = q;
    return 0;
}

int qc_linear_room(QConstraint *q, int count) {
    if (!(q->inline_parts & kQcLinearInline)) {
        mem_free(&q->lin_ind);
        mem_free(&q->lin_val);
    }
    q->inline_parts &= static_cast<unsigned char>(~kQcLinearInline);
    q->lin_ind = nullptr;
    q->lin_val = nullptr;
    q->lin_count = 0;
    const size_t n = static_cast<size_t>(std::max(count, 1));
    q->lin_ind = alloc_array<int>(n);
    q->lin_val = alloc_array<double>(n);
    if (q->lin_ind && q->lin_val) return 0;
    mem_free(&q->lin_ind);
    mem_free(&q->lin_val);
    return QVRERR_NO_MEMORY;
}

namespace {

// Gives table default names up to count, then the given name (a default one for NULL).
int qc_add_name(NameTable *table, int count, const char *name) {
    int status = 0;
    if (names_count(table) < count) status = names_add(table, count - names_count(table), nullptr);
    const char *one[1] = {name};
    return status ? status : names_add(table, 1, one);
}

// Folds repeated indices of ind[0..n) into their first occurrence, which receives the sum
// taken in the order of occurrence, and compacts the list in its order; returns the new
// count. work holds 2n ints.
int merge_linear_repeats(int n, int *ind, double *val, int *work) {
    int *order = work, *keep = work + n;
    for (int e = 0; e < n; ++e) order[e] = e, keep[e] = 1;
    sort_idx_by_int_asc(n, ind, order);
    for (int b = 0; b < n;) {
        int e = b + 1;
        while (e < n && ind[order[e]] == ind[order[b]]) ++e;
        if (e - b > 1) {
            std::sort(order + b, order + e);
            for (int t = b + 1; t < e; ++t) {
                val[order[b]] += val[order[t]];
                keep[order[t]] = 0;
            }
        }
        b = e;
    }
    int kept = 0;
    for (int e = 0; e < n; ++e)
        if (keep[e]) ind[kept] = ind[e], val[kept++] = val[e];
    return kept;
}

}  // namespace

int qc_set_create(QConstraintSet **set) {
    qc_set_free(set);
    *set = alloc_zeroed<QConstraintSet>(1);
    return *set ? 0 : QVRERR_NO_MEMORY;
}

int qc_set_create_in_problem(Problem *lp) { return qc_set_create(&lp->qconstrs); }

void qc_set_free(QConstraintSet **set) {
    if (!*set) return;
    QConstraintSet *s = *set;
    for (int k = 0; k < s->count; ++k) qc_free(&s->constraints[k]);
    mem_free(&s->constraints);
    names_free(&s->names);
    mem_free(set);
}

void qc_set_free_in_problem(Problem *lp) {
    if (lp) qc_set_free(&lp->qconstrs);
}

int qc_set_reserve(QConstraintSet *set, int n) {
    if (n < set->capacity) return 0;
    const double grown = (static_cast<double>(n) + 10.0) * 1.2;
    if (grown >= static_cast<double>(INT_MAX)) return QVRERR_NO_MEMORY;
    const int cap = static_cast<int>(grown);
    if (!realloc_array(&set->constraints, static_cast<size_t>(cap))) return QVRERR_NO_MEMORY;
    std::fill(set->constraints + set->count, set->constraints + cap, nullptr);
    set->capacity = cap;
    return 0;
}

int qc_normalize_q(QConstraint *q) {
    const int nq = q->quad_count, nl = q->lin_count;
    int *row = q->quad_row, *col = q->quad_col;
    double *val = q->quad_val;
    // One work array: the sort permutation of the triples, then that of the linear entries
    // with their keep flags. Its size follows the entries, not the largest column index, so
    // that appending many short constraints to a wide problem stays linear.
    int *work = alloc_array<int>(static_cast<size_t>(std::max({2 * nl, nq, 1})));
    if (!work) return QVRERR_NO_MEMORY;
    if (nq > 0) {
        // Two words per triple: the permuted ints, then the permuted values.
        char *scratch = alloc_array<char>(2 * sizeof(int) * static_cast<size_t>(nq));
        if (!scratch) {
            mem_free(&work);
            return QVRERR_NO_MEMORY;
        }
        for (int t = 0; t < nq; ++t) {
            work[t] = t;
            if (row[t] < col[t]) std::swap(row[t], col[t]);
        }
        sort_idx_by_int_asc(nq, col, work);
        for (int b = 0; b < nq;) {
            int e = b + 1;
            while (e < nq && col[work[e]] == col[work[b]]) ++e;
            if (e - b > 1) sort_idx_by_int_asc(e - b, row, work + b);
            b = e;
        }
        int *ints = reinterpret_cast<int *>(scratch);
        for (int *a : {row, col}) {
            for (int t = 0; t < nq; ++t) ints[t] = a[work[t]];
            std::copy_n(ints, nq, a);
        }
        for (int t = 0; t < nq; ++t)
            std::memcpy(scratch + t * sizeof(double), &val[work[t]], sizeof(double));
        std::memcpy(val, scratch, sizeof(double) * static_cast<size_t>(nq));
        mem_free(&scratch);
        // Repeated pairs are now adjacent: add each into the first of its run.
        int kept = 0;
        for (int t = 0; t < nq; ++t) {
            if (kept > 0 && row[t] == row[kept - 1] && col[t] == col[kept - 1]) {
                val[kept - 1] += val[t];
                continue;
            }
            row[kept] = row[t], col[kept] = col[t], val[kept++] = val[t];
        }
        q->quad_count = kept;
    }
    q->lin_count = merge_linear_repeats(nl, q->lin_ind, q->lin_val, work);
    mem_free(&work);
    return 0;
}

int qc_append(QConstraintSet *set, int lin_count, int quad_count, double rhs, char sense,
              const int *lin_ind, const double *lin_val, const int *quad_row,
              const int *quad_col, const double *quad_val, const char *name) {
    QConstraint *q = nullptr;
    NameTable *made = nullptr;
    int status = qc_set_reserve(set, set->count + 1);
    if (!status) status = qc_init(lin_count, quad_count, &q);
    if (status) return status;
    q->rhs = rhs;
    q->sense = sense;
    if (lin_count > 0) {
        std::copy_n(lin_ind, lin_count, q->lin_ind);
        std::copy_n(lin_val, lin_count, q->lin_val);
    }
    if (quad_count > 0) {
        std::copy_n(quad_row, quad_count, q->quad_row);
        std::copy_n(quad_col, quad_count, q->quad_col);
        std::copy_n(quad_val, quad_count, q->quad_val);
    }
    status = qc_normalize_q(q);
    if (!status && name && !set->names) {
        const int count = set->count;
        set->names = made = names_create(count, 17 * count, 'q', 1, &status);
    }
    if (!status && set->names) status = qc_add_name(set->names, set->count, name);
    if (status) {
        // A table made here goes again; an existing one is unchanged by a failed names_add.
        if (made) names_free(&set->names);
        qc_free(&q);
        return status;
    }
    set->constraints[set->count++] = q;
    return 0;
}

int qc_set_copy(QConstraintSet **dst, const QConstraintSet *src) {
    qc_set_free(dst);
    if (!src) return 0;
    int status = qc_set_create(dst);
    for (int k = 0; !status && k < src->count; ++k) {
        const QConstraint *q = src->constraints[k];
        status = qc_append(*dst, q->lin_count, q->quad_count, q->rhs, q->sense, q->lin_ind,
                           q->lin_val, q->quad_row, q->quad_col, q->quad_val,
                           src->names ? names_get(src->names, k) : nullptr);
    }
    if (status) qc_set_free(dst);
    return status;
}

int qc_set_clone(Environment *, Problem *dst, const Problem *src) {
    int status = qc_set_copy(&dst->qconstrs, src->qconstrs);
    lp_set_type_from_data(dst);
    return status;
}

void qc_delete_range(QConstraintSet *set, int begin, int end) {
    if (set->names) names_delete_range(set->names, begin, end);
    for (int k = begin; k <= end; ++k) qc_free(&set->constraints[k]);
    const int gone = end - begin + 1;
    std::copy(set->constraints + end + 1, set->constraints + set->count,
              set->constraints + begin);
    std::fill(set->constraints + set->count - gone, set->constraints + set->count, nullptr);
    set->count -= gone;
}

void qc_free_expansion(QConstraint *q) {
    // One block: expand_val heads it, the two int arrays follow.
    mem_free(&q->expand_val);
    q->expand_partner = nullptr;
    q->expand_col = nullptr;
    q->expand_count = 0;
}

void qc_drop_factor(QConstraint *q) {
    chol_factor_free(&q->factor);
    qc_free_expansion(q);
    mem_free(&q->col_list);
    mem_free(&q->col_map);
    q->distinct_cols = -1;
    q->dimension = -1;
    q->factor_multiplier = 0.0;
}

namespace {

// Keeps the linear entries and the triples whose columns survive, renumbered by col_map (-1
// for a deleted column), in their order, so the invariants of the store still hold.
template <class ColMap> void qc_drop_deleted_columns(QConstraintSet *set, ColMap col_map) {
    for (int k = 0; set && k < set->count; ++k) {
        QConstraint *q = set->constraints[k];
        qc_drop_factor(q);
        int out = 0;
        for (int e = 0; e < q->lin_count; ++e) {
            const int c = col_map(q->lin_ind[e]);
            if (c < 0) continue;
            q->lin_ind[out] = c;
            q->lin_val[out++] = q->lin_val[e];
        }
        q->lin_count = out;
        out = 0;
        for (int e = 0; e < q->quad_count; ++e) {
            const int r = col_map(q->quad_row[e]), c = col_map(q->quad_col[e]);
            if (r < 0 || c < 0) continue;
            q->quad_row[out] = r;
            q->quad_col[out] = c;
            q->quad_val[out++] = q->quad_val[e];
        }
        q->quad_count = out;
    }
}

}  // namespace

void qc_delete_column_range(Problem *lp, int first, int last) {
    const int gone = last - first + 1;
    qc_drop_deleted_columns(lp->qconstrs, [=](int j) {
        return j < first ? j : j <= last ? -1 : j - gone;
    });
}

void qc_delete_column_set(Problem *lp, const int *newindex) {
    qc_drop_deleted_columns(lp->qconstrs, [=](int j) { return newindex[j]; });
}

bool qc_has_names(const Problem *lp) {
    return lp_is_valid(lp) && lp->qconstrs && lp->qconstrs->names;
}

const char *qc_name(Environment *env, const Problem *lp, int index) {
    if (qc_has_names(lp)) return names_get(lp->qconstrs->names, index);
    if (env->qc_name_fn) return env->qc_name_fn(env->name_fn_data, index, env->qc_name_buf);
    std::snprintf(env->qc_name_buf, sizeof env->qc_name_buf, "q%d", index + 1);
    return env->qc_name_buf;
}

void qc_slack(const Problem *, const QConstraint *q, const double *x, double *slack) {
    long double sum = 0.0L;
    for (int e = 0; e < q->lin_count; ++e)
        sum += static_cast<long double>(q->lin_val[e]) * x[q->lin_ind[e]];
    for (int t = 0; t < q->quad_count; ++t)
        sum += static_cast<long double>(q->quad_val[t]) * x[q->quad_row[t]] * x[q->quad_col[t]];
    *slack = static_cast<double>(static_cast<long double>(q->rhs) - sum);
}
