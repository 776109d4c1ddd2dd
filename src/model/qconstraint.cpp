// The quadratic-constraint store: each constraint owns its linear part and its quadratic
// triplets; the set owns the constraints and one name table.
#include <algorithm>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "model/quadratic.h"
#include "qovra.h"

static void qc_free_items(QConstraint *q) {
    mem_free(&q->lin_ind);
    mem_free(&q->lin_val);
    mem_free(&q->quad_row);
    mem_free(&q->quad_col);
    mem_free(&q->quad_val);
}

int qc_set_create(QConstraintSet **out) {
    QConstraintSet *set = alloc_zeroed<QConstraintSet>(1);
    int status = 0;
    if (set) set->names = names_create(10, 100, 'q', 0, &status);
    if (!set || !set->names) {
        mem_free(&set);
        return QVRERR_NO_MEMORY;
    }
    *out = set;
    return 0;
}

void qc_set_free(QConstraintSet **set) {
    if (!*set) return;
    for (int k = 0; k < (*set)->count; ++k) qc_free_items(&(*set)->items[k]);
    mem_free(&(*set)->items);
    names_free(&(*set)->names);
    mem_free(set);
}

template <class T> static bool dup_array(T **dst, const T *src, int n) {
    *dst = alloc_array<T>(static_cast<size_t>(std::max(n, 1)));
    if (!*dst) return false;
    if (n > 0) std::memcpy(*dst, src, sizeof(T) * static_cast<size_t>(n));
    return true;
}

int qc_append(QConstraintSet *set, int nlin, const int *lin_ind, const double *lin_val,
              int nquad, const int *quad_row, const int *quad_col, const double *quad_val,
              double rhs, char sense, const char *name) {
    if (set->count >= set->capacity) {
        if (set->capacity > kNamesMaxCount / 2) return Err::ProblemTooLarge;
        int cap = 2 * set->capacity + 4;
        if (!realloc_array(&set->items, static_cast<size_t>(cap))) return QVRERR_NO_MEMORY;
        set->capacity = cap;
    }
    QConstraint q = {};
    q.lin_count = nlin;
    q.quad_count = nquad;
    q.rhs = rhs;
    q.sense = sense;
    if (!dup_array(&q.lin_ind, lin_ind, nlin) || !dup_array(&q.lin_val, lin_val, nlin) ||
        !dup_array(&q.quad_row, quad_row, nquad) || !dup_array(&q.quad_col, quad_col, nquad) ||
        !dup_array(&q.quad_val, quad_val, nquad)) {
        qc_free_items(&q);
        return QVRERR_NO_MEMORY;
    }
    const char *names[1] = {name};
    int status = names_add(set->names, 1, names);
    if (status) {
        qc_free_items(&q);
        return status;
    }
    set->items[set->count++] = q;
    return 0;
}

int qc_set_copy(const QConstraintSet *src, QConstraintSet **out) {
    *out = nullptr;
    if (!src) return 0;
    QConstraintSet *set = nullptr;
    int status = qc_set_create(&set);
    for (int k = 0; !status && k < src->count; ++k) {
        const QConstraint &q = src->items[k];
        status = qc_append(set, q.lin_count, q.lin_ind, q.lin_val, q.quad_count, q.quad_row,
                           q.quad_col, q.quad_val, q.rhs, q.sense, names_get(src->names, k));
    }
    if (status) {
        qc_set_free(&set);
        return status;
    }
    *out = set;
    return 0;
}
