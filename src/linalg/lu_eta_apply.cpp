// The IntHeap storage and the application of the update row etas to position-indexed
// vectors. Eta e sets x[eta_pos[e]] to the dot product of its entries with x (FTRAN); the
// transposed forms scatter x[eta_pos[e]] times the entries (BTRAN), newest eta first.
#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/lu_solve.h"

int lu_iheap_alloc(IntHeap *heap, int n) {
    heap->length = 0;
    heap->items = alloc_array<int>(n);
    if (!heap->items) {
        heap->capacity = 0;
        return QVRERR_NO_MEMORY;
    }
    heap->capacity = n;
    return 0;
}

void lu_iheap_free(IntHeap *heap) {
    heap->capacity = 0;
    heap->length = 0;
    mem_free(&heap->items);
}

static inline double eta_dot(const LuEtaFile *etas, int e, const double *x) {
    const int *ind = etas->eta_ind;
    const double *val = etas->eta_val;
    int k = etas->eta_beg[e];
    const int end = etas->eta_beg[e + 1];
    double s0 = 0.0, s1 = 0.0;
    for (; k + 1 < end; k += 2) {
        s0 += val[k] * x[ind[k]];
        s1 += val[k + 1] * x[ind[k + 1]];
    }
    if (k < end) s0 += val[k] * x[ind[k]];
    return s0 + s1;
}

void lu_eta_apply_dense(const LuEtaFile *etas, double *x) {
    for (int e = 0, n = etas->count; e < n; ++e) x[etas->eta_pos[e]] = eta_dot(etas, e, x);
}

// First eta whose entries may hold a listed position. An eta before it holds none of them,
// so it leaves the listed values and the zeros unchanged. Returns count when no eta does.
static int eta_first_start(const LuEtaFile *etas, const int *list, int n) {
    const int total = etas->eta_beg[etas->count];
    if (n >= 2 * total) return 0;
    int start = kLuNoTouch;
    const int *touch = etas->first_touch;
    for (int k = 0; k < n; ++k) {
        int t = touch[list[k]];
        if (t < start) {
            start = t;
            if (start == 0) break;
        }
    }
    return start < etas->count ? start : etas->count;
}

void lu_eta_apply_list(const LuEtaFile *etas, double *x, int *marks, int *list, int *count) {
    if (etas->count == 0) return;
    int n = *count;
    for (int e = eta_first_start(etas, list, n); e < etas->count; ++e) {
        int p = etas->eta_pos[e];
        double s = eta_dot(etas, e, x);
        x[p] = s;
        if (s != 0.0 && !marks[p]) {
            marks[p] = 1;
            list[n++] = p;
        }
    }
    *count = n;
}

// Both dot products of eta e over the same entries.
static inline void eta_dot_two(const LuEtaFile *etas, int e, const double *x, const double *y,
                               double *sx, double *sy) {
    const int *ind = etas->eta_ind;
    const double *val = etas->eta_val;
    double a = 0.0, b = 0.0;
    for (int k = etas->eta_beg[e], end = etas->eta_beg[e + 1]; k < end; ++k) {
        int i = ind[k];
        a += val[k] * x[i];
        b += val[k] * y[i];
    }
    *sx = a;
    *sy = b;
}

int lu_eta_apply_dense_two(const LuEtaFile *etas, double *x, double *y) {
    for (int e = 0, n = etas->count; e < n; ++e) {
        int p = etas->eta_pos[e];
        eta_dot_two(etas, e, x, y, &x[p], &y[p]);
    }
    return etas->count ? etas->eta_beg[etas->count] : 0;
}

int lu_eta_apply_list_two(const LuEtaFile *etas, double *x, double *y, int *marks, int *list,
                          int *count) {
    int n = *count;
    for (int e = 0; e < etas->count; ++e) {
        int p = etas->eta_pos[e];
        eta_dot_two(etas, e, x, y, &x[p], &y[p]);
        if (y[p] != 0.0 && !marks[p]) {
            marks[p] = 1;
            list[n++] = p;
        }
    }
    *count = n;
    return etas->count ? etas->eta_beg[etas->count] : 0;
}

int lu_eta_apply_list_two_skip(const LuEtaFile *etas, double *x, double *y, int *marks,
                               int *list, int *count) {
    if (etas->count == 0) return 0;
    int n = *count;
    const int start = eta_first_start(etas, list, n);
    for (int e = start; e < etas->count; ++e) {
        int p = etas->eta_pos[e];
        eta_dot_two(etas, e, x, y, &x[p], &y[p]);
        if ((x[p] != 0.0 || y[p] != 0.0) && !marks[p]) {
            marks[p] = 1;
            list[n++] = p;
        }
    }
    *count = n;
    return etas->eta_beg[etas->count] - etas->eta_beg[start];
}

// Transposed etas, newest first, skipping etas whose position value is zero. With a list,
// every entry index reached is marked and listed; list holds room entries. Returns the
// entries of the etas applied.
template <bool kList>
static int eta_trans(const LuEtaFile *etas, double *x, int *marks, int *list, int *count,
                     int room) {
    const int *pos = etas->eta_pos, *beg = etas->eta_beg, *ind = etas->eta_ind;
    const double *val = etas->eta_val;
    int e = etas->count - 1;
    while (e >= 0 && x[pos[e]] == 0.0) --e;
    int used = 0;
    int n = kList ? *count : 0;
    for (; e >= 0; --e) {
        int p = pos[e];
        double v = x[p];
        if (v == 0.0) continue;
        x[p] = 0.0;
        const int b = beg[e], end = beg[e + 1];
        used += end - b;
        if (kList && n + (end - b) <= room) {
            // Whether an index is new follows the data and mispredicts often: every index is
            // written at the list's end and the count steps only for an unmarked one.
            for (int k = b; k < end; ++k) {
                const int i = ind[k];
                x[i] += v * val[k];
                list[n] = i;
                n += marks[i] == 0;
                marks[i] = 1;
            }
            continue;
        }
        for (int k = b; k < end; ++k) {
            int i = ind[k];
            x[i] += v * val[k];
            if (kList && !marks[i]) {
                marks[i] = 1;
                list[n++] = i;
            }
        }
    }
    if (kList) *count = n;
    return used;
}

void lu_eta_apply_trans_dense(const LuEtaFile *etas, double *x) {
    eta_trans<false>(etas, x, nullptr, nullptr, nullptr, 0);
}
void lu_eta_apply_trans_list(const LuEtaFile *etas, double *x, int *marks, int *list,
                             int *count, int room) {
    eta_trans<true>(etas, x, marks, list, count, room);
}
int lu_eta_apply_trans_dense_counted(const LuEtaFile *etas, double *x) {
    return eta_trans<false>(etas, x, nullptr, nullptr, nullptr, 0);
}
int lu_eta_apply_trans_list_counted(const LuEtaFile *etas, double *x, int *marks, int *list,
                                    int *count, int room) {
    return eta_trans<true>(etas, x, marks, list, count, room);
}

void lu_eta_last_view(const LuEtaFile *etas, PackedVector *out) {
    int start, len;
    if (etas->last_appended) {
        start = etas->eta_beg[etas->count - 1];
        len = etas->eta_beg[etas->count] - start;
    } else {
        start = etas->eta_beg[etas->count];
        len = 1;
    }
    out->length = len;
    out->indices = etas->eta_ind + start;
    out->values = etas->eta_val + start;
}
