// IndexedList maintenance and the search and summation kernels run over candidate sets.
#include "linalg/indexed_list.h"

#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/basis_status.h"

// Room of the first allocation; doubled on every growth after that.
static constexpr int kListFirstCapacity = 32;

void svec_list_init(IndexedList *list, int universe) {
    list->capacity = 0;
    list->length = 0;
    list->removed = 0;
    list->universe = universe;
    list->items = nullptr;
    list->values = nullptr;
    list->positions = nullptr;
}

int svec_list_grow(IndexedList *list) {
    if (list->capacity == 0) {
        mem_free(&list->values);
        mem_free(&list->items);
        mem_free(&list->positions);
        list->values = alloc_array<double>(kListFirstCapacity);
        list->items = alloc_array<int>(kListFirstCapacity);
        list->positions = alloc_array<int>(list->universe);
        if (!list->values || !list->items || !list->positions) {
            mem_free(&list->values);
            mem_free(&list->items);
            mem_free(&list->positions);
            return QVRERR_NO_MEMORY;
        }
        for (int i = 0; i < list->universe; ++i) list->positions[i] = -1;
        list->capacity = kListFirstCapacity;
        return 0;
    }
    const size_t want = 2 * static_cast<size_t>(list->capacity);
    if (want > 0x7fffffff) return QVRERR_NO_MEMORY;
    bool ok_values = realloc_array(&list->values, want);
    bool ok_items = realloc_array(&list->items, want);
    if (!ok_values || !ok_items) return QVRERR_NO_MEMORY;
    list->capacity = static_cast<int>(want);
    return 0;
}

int svec_list_put(IndexedList *list, int i, double x) {
    int p = svec_list_find(list, i);
    if (p >= 0) {
        list->values[p] = x;
        return 0;
    }
    if (list->length == list->capacity) {
        int status = svec_list_grow(list);
        if (status) return status;
    }
    p = list->length;
    list->items[p] = i;
    list->values[p] = x;
    list->positions[i] = p;
    list->length = p + 1;
    return 0;
}

int svec_list_find(const IndexedList *list, int i) {
    if (i < 0 || !list->positions) return -1;
    int p = list->positions[i];
    if (p < 0 || p >= list->length || list->items[p] != i) return -1;
    return p;
}

void svec_list_replace_at(IndexedList *list, int p, int i, double x) {
    if (p < 0 || p >= list->length) return;
    list->positions[list->items[p]] = -1;
    list->items[p] = i;
    list->values[p] = x;
    list->positions[i] = p;
}

void svec_list_remove_at(IndexedList *list, int p) {
    if (p < 0 || p >= list->length) return;
    const int last = --list->length;
    list->positions[list->items[p]] = -1;
    if (p != last) {
        int moved = list->items[last];
        list->items[p] = moved;
        list->values[p] = list->values[last];
        list->positions[moved] = p;
    }
    ++list->removed;
}

void svec_list_remove(IndexedList *list, int i) {
    svec_list_remove_at(list, svec_list_find(list, i));
}

void svec_list_swap(IndexedList *list, int p, int q) {
    int ip = list->items[p], iq = list->items[q];
    double vp = list->values[p];
    list->items[p] = iq;
    list->values[p] = list->values[q];
    list->items[q] = ip;
    list->values[q] = vp;
    list->positions[iq] = p;
    list->positions[ip] = q;
}

void svec_list_clear(IndexedList *list) {
    for (int p = 0; p < list->length; ++p) list->positions[list->items[p]] = -1;
    list->removed += list->length;
    list->length = 0;
}

void svec_list_keep_status3(IndexedList *list, const int *status) {
    for (int p = list->length - 1; p >= 0; --p)
        if (status[list->items[p]] != BS_FREE) svec_list_remove_at(list, p);
}

void svec_list_free(IndexedList *list) {
    mem_free(&list->items);
    mem_free(&list->values);
    mem_free(&list->positions);
    list->capacity = 0;
    list->length = 0;
    list->removed = 0;
}

void svec_list_sub_from(const IndexedList *list, double *y) {
    for (int p = 0; p < list->length; ++p) y[list->items[p]] -= list->values[p];
}

void svec_list_gather(const IndexedList *list, double *y, const int *map) {
    for (int p = 0; p < list->length; ++p) y[map[list->items[p]]] = list->values[p];
}

// Position of the unflagged index with the largest |a[i]| strictly above t; ties keep the
// earlier position; -1 when none.
int svec_list_argmax_abs(const IndexedList *list, const double *a, const int *flags, double t) {
    int best = -1;
    double top = t;
    for (int p = 0; p < list->length; ++p) {
        int i = list->items[p];
        if (flags[i]) continue;
        double g = std::fabs(a[i]);
        if (g > top) {
            top = g;
            best = p;
        }
    }
    return best;
}

// Gap of an index to the bound its value's sign points at: |a - c| for a negative value,
// |b - a| otherwise. Largest gap strictly above t, earlier position on ties; -1 when none.
int svec_list_argmax_gap(const IndexedList *list, const double *a, const double *b,
                         const double *c, const int *flags, double t) {
    int best = -1;
    double top = t;
    for (int p = 0; p < list->length; ++p) {
        int i = list->items[p];
        if (flags[i]) continue;
        double g = list->values[p] < 0.0 ? std::fabs(a[i] - c[i]) : std::fabs(b[i] - a[i]);
        if (g > top) {
            top = g;
            best = p;
        }
    }
    return best;
}

// Smallest value of sum v_j x_j over the box lo <= x <= hi, for the mapped j below limit.
double svec_list_box_minimum(const IndexedList *list, const int *map, int limit,
                             const double *lo, const double *hi) {
    double s = 0.0;
    for (int p = 0; p < list->length; ++p) {
        int j = map[list->items[p]];
        if (j >= limit) continue;
        double v = list->values[p];
        if (v > 0.0) s += v * lo[j];
        else if (v < 0.0) s += v * hi[j];
    }
    return s;
}

// Sum of the values that point the wrong way for the basis status of their column: any value
// of a free or superbasic column (3), a negative one at lower bound (0), a positive one at
// upper bound (2).
double svec_list_status_infeasibility(const IndexedList *list, const int *map,
                                      const int *status, int limit) {
    double s = 0.0;
    for (int p = 0; p < list->length; ++p) {
        int j = map[list->items[p]];
        if (j >= limit) continue;
        double v = list->values[p];
        switch (status[j]) {
        case 3: s += std::fabs(v); break;
        case 0: if (v < 0.0) s -= v; break;
        case 2: if (v > 0.0) s += v; break;
        default: break;
        }
    }
    return s;
}

// Sum of v_j times the bound at which the nonbasic column j rests.
double svec_list_bound_product(const IndexedList *list, const int *map, const int *status,
                               int limit, const double *lo, const double *hi) {
    double s = 0.0;
    for (int p = 0; p < list->length; ++p) {
        int j = map[list->items[p]];
        if (j >= limit) continue;
        double v = list->values[p];
        if (status[j] == BS_LOWER) s += v * lo[j];
        else if (status[j] == BS_UPPER) s += v * hi[j];
    }
    return s;
}
