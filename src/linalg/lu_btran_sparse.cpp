// Sparse BTRAN of a packed right-hand side and the rows of the inverse.
//
// The U-transposed half works on the row-wise copy of U and follows the reached U orders with
// a min-heap; the L-transposed half follows the reached positions with a max-heap over the
// row-wise copy of L (scatter form) or, when the vector is dense, gathers over the L columns
// (dot form). Switches to plain sweeps: right-hand side with 30 entries per order, 20 per
// order left to start the heap, 10 queued per order below the smallest queued to leave it
// (50 for a unit vector); in L 10 listed per position for the dot form, 30 for the heap.
//
// The counted forms add the work measure of the dual pricing; a template flag keeps one body
// for both.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "linalg/lu_solve.h"

namespace {

// Adds n to the counter of a counted instance.
template <bool kCount> inline void tally(int *counter, int n) {
    if constexpr (kCount) *counter += n;
    else (void)counter, (void)n;
}

// Applies U row p transposed: x[slot] -= v * u, marking and queueing new slots when heap set.
inline void apply_u_row(const LuFactor *f, int p, double v, double *x, int *marks,
                        IntHeap *heap) {
    const int *ri = f->u_row_ind;
    const double *rv = f->u_row_val;
    for (int k = f->u_row_beg[p], end = f->u_row_end[p]; k < end; ++k) {
        int d = ri[k];
        x[d] -= v * rv[k];
        if (heap && !marks[d]) {
            marks[d] = 1;
            lu_iheap_push_min(heap, f->slot_to_order[d]);
        }
    }
}

// 1 when the four values at y hold only +0.0 (all bits zero).
inline bool all_zero4(const double *y) {
    std::uint64_t b[4];
    std::memcpy(b, y, sizeof b);
    return (b[0] | b[1] | b[2] | b[3]) == 0;
}

}  // namespace

// y = (rhs^T U^-1) by position, listing the positions written; x slot-indexed work.
static void lu_btran_upper(LuFactor *f, const PackedVector *rhs, double *y, int *list, double *x,
                        int *marks, int *count, IntHeap *heap) {
    const int m = f->dim;
    const int *s2o = f->slot_to_order, *o2s = f->order_to_slot, *o2p = f->order_to_pos;
    const int len = rhs->length;
    int e = m;
    int n = 0;
    if (30 * len < m) {
        int *noted = heap->items;
        for (int k = 0; k < len; ++k) {
            int d = rhs->indices[k];
            x[d] = rhs->values[k];
            marks[d] = 1;
            int t = s2o[d];
            noted[k] = t;
            if (t < e) e = t;
        }
        int queued = len;   // orders whose slot marks are to be cleared, at items[0..queued)
        if (20 * len < m - e) {
            heap->length = 0;
            for (int k = 0; k < len; ++k) lu_iheap_push_min(heap, noted[k]);
            e = m;
            while (heap->length > 0) {
                int t = lu_iheap_pop_min(heap);
                int d = o2s[t];
                marks[d] = 0;
                double v = x[d];
                x[d] = 0.0;
                if (std::fabs(v) <= kLuDrop) continue;
                int p = o2p[t];
                y[p] = v;
                list[n++] = p;
                apply_u_row(f, p, v, x, marks, heap);
                if (heap->length > 0 && 10 * heap->length >= heap->items[0]) {
                    e = heap->items[0];
                    break;
                }
            }
            queued = heap->length;
        }
        for (int k = 0; k < queued; ++k) marks[o2s[heap->items[k]]] = 0;
    } else {
        for (int k = 0; k < len; ++k) {
            int d = rhs->indices[k];
            x[d] = rhs->values[k];
            int t = s2o[d];
            if (t < e) e = t;
        }
    }
    for (int t = e; t < m; ++t) {
        int d = o2s[t];
        double v = x[d];
        x[d] = 0.0;
        if (std::fabs(v) <= kLuDrop) continue;
        int p = o2p[t];
        y[p] = v;
        list[n++] = p;
        apply_u_row(f, p, v, x, marks, nullptr);
    }
    *count = n;
}

static inline void out_push(PackedVector *out, int row, double v) {
    out->indices[out->length] = row;
    out->values[out->length++] = v;
}

// L transposed, scatter form, from position h down (y already scaled); zeroes y. The factor's
// arrays and the output's count live in locals, which the stores into y and out would
// otherwise make the compiler reload for every position.
template <bool kCount>
static void lu_btran_lower_scatter(LuFactor *f, PackedVector *out, double *y, int h, int *counter) {
    const int *p2r = f->pos_to_row;
    const int *ri = f->l_row_ind;
    const double *rv = f->l_row_val;
    const int *lbeg = f->l_row_beg, *lend = f->l_row_end;
    const int lf = f->l_free;
    int *oi = out->indices;
    double *ov = out->values;
    int cnt = out->length;
    for (int p = h; p >= lf; --p) {
        double v = y[p];
        y[p] = 0.0;
        if (std::fabs(v) <= kLuDrop) continue;
        oi[cnt] = p2r[p];
        ov[cnt++] = v;
        const int beg = lbeg[p], end = lend[p];
        tally<kCount>(counter, end - beg);
        lu_scatter_add(y, ri, rv, beg, end, v);
    }
    // Below l_free the values only move to out, and most of them are zero: four entries
    // whose bits are all zero (+0.0, which needs no clearing) are passed with one test.
    int p = 0;
    for (; p + 4 <= lf; p += 4) {
        if (all_zero4(y + p)) continue;
        for (int q = p; q < p + 4; ++q) {
            double v = y[q];
            y[q] = 0.0;
            if (std::fabs(v) > kLuDrop) {
                oi[cnt] = p2r[q];
                ov[cnt++] = v;
            }
        }
    }
    for (; p < lf; ++p) {
        double v = y[p];
        y[p] = 0.0;
        if (std::fabs(v) > kLuDrop) {
            oi[cnt] = p2r[p];
            ov[cnt++] = v;
        }
    }
    out->length = cnt;
}

// L transposed, dot form, from position h down (y unscaled); z row-indexed work, zeroed.
template <bool kCount>
static void lu_btran_lower_dot(LuFactor *f, PackedVector *out, double *y, int h, double *z,
                            int *counter) {
    const int *p2r = f->pos_to_row;
    const double *dinv = f->u_diag_inv;
    const int *li = f->l_col_ind;
    const double *lv = f->l_col_val;
    const int first = out->length;
    for (int p = h; p >= f->l_free; --p) {
        double s = y[p] * dinv[p];
        const int beg = f->l_col_beg[p], end = f->l_col_end[p];
        tally<kCount>(counter, end - beg + 1);
        for (int k = beg; k < end; ++k) s += z[li[k]] * lv[k];
        if (std::fabs(s) > kLuDrop) {
            z[p2r[p]] = s;
            out->indices[out->length++] = p2r[p];
        }
        y[p] = 0.0;
    }
    for (int k = first; k < out->length; ++k) {
        int row = out->indices[k];
        out->values[k] = z[row];
        z[row] = 0.0;
    }
    for (int p = 0; p < f->l_free; ++p) {
        double v = y[p];
        if (v == 0.0) continue;
        y[p] = 0.0;
        tally<kCount>(counter, 1);
        if (std::fabs(v) > kLuDrop) out_push(out, p2r[p], v * dinv[p]);
    }
}

// Transposed etas, scaling and L transposed of y (count positions listed) into out by row.
template <bool kCount>
static void lu_btran_lower(LuFactor *f, PackedVector *out, double *y, int count, const int *list,
                        double *z, int *marks, IntHeap *heap, int *counter) {
    const int m = f->dim;
    const int lf = f->l_free;
    const double *dinv = f->u_diag_inv;
    out->length = 0;
    if (f->dense_mode || 10 * count >= m) {
        tally<kCount>(counter, lu_eta_apply_trans_dense_counted(&f->etas, y));
        int h = m - 1;
        while (h >= 0 && y[h] == 0.0) --h;
        lu_btran_lower_dot<kCount>(f, out, y, h, z, counter);
        return;
    }
    int *items = heap->items;
    for (int k = 0; k < count; ++k) {
        items[k] = list[k];
        marks[list[k]] = 1;
    }
    int n = count;
    tally<kCount>(counter, lu_eta_apply_trans_list_counted(&f->etas, y, marks, items, &n, heap->capacity));
    tally<kCount>(counter, n);
    if (30 * n < m) {
        int nstack = 0;   // positions below l_free, at items[m-1], items[m-2], ...
        heap->length = 0;
        for (int k = 0; k < n; ++k) {
            int p = items[k];
            y[p] *= dinv[p];
            if (p < lf) items[m - 1 - nstack++] = p;
            else lu_iheap_push_max(heap, p);
        }
        const int *p2r = f->pos_to_row;
        const int *ri = f->l_row_ind;
        const double *rv = f->l_row_val;
        if (heap->length > 0 && 30 * n < items[0]) {
            do {
                int p = lu_iheap_pop_max(heap);
                marks[p] = 0;
                double v = y[p];
                y[p] = 0.0;
                if (std::fabs(v) <= kLuDrop) continue;
                out_push(out, p2r[p], v);
                const int beg = f->l_row_beg[p], end = f->l_row_end[p];
                tally<kCount>(counter, end - beg);
                for (int k = beg; k < end; ++k) {
                    int q = ri[k];
                    y[q] += v * rv[k];
                    if (!marks[q]) {
                        marks[q] = 1;
                        if (q < lf) items[m - 1 - nstack++] = q;
                        else lu_iheap_push_max(heap, q);
                    }
                }
            } while (heap->length > 0 && 20 * heap->length < items[0]);
        }
        if (heap->length > 0) {
            for (int k = 0; k < heap->length; ++k) marks[items[k]] = 0;
            for (int k = 0; k < nstack; ++k) marks[items[m - 1 - k]] = 0;
            lu_btran_lower_scatter<kCount>(f, out, y, items[0], counter);
            return;
        }
        for (int k = 0; k < nstack; ++k) {
            int p = items[m - 1 - k];
            marks[p] = 0;
            if (std::fabs(y[p]) > kLuDrop) out_push(out, p2r[p], y[p]);
            y[p] = 0.0;
        }
        return;
    }
    int h = -1;
    for (int k = 0; k < n; ++k) {
        int p = items[k];
        marks[p] = 0;
        y[p] *= dinv[p];
        if (p > h) h = p;
    }
    lu_btran_lower_scatter<kCount>(f, out, y, h, counter);
}

void lu_btran_sparse(LuFactor *f, PackedVector *out, const PackedVector *rhs) {
    int n = 0;
    lu_btran_upper(f, rhs, f->pos_work, out->indices, f->outer_work, f->pos_mark, &n, &f->heap);
    lu_btran_lower<false>(f, out, f->pos_work, n, out->indices, f->outer_work, f->pos_mark,
                          &f->heap, nullptr);
}

void lu_btran_unit_opt(LuFactor *f, PackedVector *out, int d, double *x, double *y,
                       IntHeap *heap, int *marks) {
    if (!x) x = f->outer_work;
    if (!y) y = f->pos_work;
    if (!heap) heap = &f->heap;
    if (!marks) marks = f->pos_mark;
    double one = 1.0;
    out->indices[0] = d;
    PackedVector rhs{1, out->indices, &one};
    int n = 0;
    lu_btran_upper(f, &rhs, y, out->indices, x, marks, &n, heap);
    lu_btran_lower<false>(f, out, y, n, out->indices, x, marks, heap, nullptr);
}

void lu_btran_unit(LuFactor *f, PackedVector *out, int d) {
    lu_btran_unit_opt(f, out, d, nullptr, nullptr, nullptr, nullptr);
}

// row_cache = e_d^T U^-1: a min-heap while fewer than one queued order per 50 below the
// smallest, then an ascending sweep.
template <bool kCount>
static void btran_unit_upper(LuFactor *f, int d, double *x, int *counter) {
    PackedVector *rc = &f->row_cache;
    if (rc->length > 0 && f->row_cache_index == d) return;
    if (!x) x = f->outer_work;
    const int m = f->dim;
    const int *o2s = f->order_to_slot, *o2p = f->order_to_pos;
    int *marks = f->pos_mark;
    IntHeap *heap = &f->heap;
    const int t0 = f->slot_to_order[d];
    const int p0 = o2p[t0];
    rc->length = 0;
    if (f->u_row_end[p0] == f->u_row_beg[p0]) {
        out_push(rc, p0, 1.0);
        f->row_cache_index = d;
        return;
    }
    x[d] = 1.0;
    int e = t0;
    if (m - t0 > 50) {
        heap->length = 0;
        marks[d] = 1;
        lu_iheap_push_min(heap, t0);
        e = m;
        while (heap->length > 0) {
            int t = lu_iheap_pop_min(heap);
            int s = o2s[t];
            marks[s] = 0;
            double v = x[s];
            x[s] = 0.0;
            if (std::fabs(v) <= kLuDrop) continue;
            int p = o2p[t];
            out_push(rc, p, v);
            tally<kCount>(counter, f->u_row_end[p] - f->u_row_beg[p]);
            apply_u_row(f, p, v, x, marks, heap);
            if (heap->length > 0 && 50 * heap->length >= heap->items[0]) {
                e = heap->items[0];
                break;
            }
        }
        for (int k = 0; k < heap->length; ++k) marks[o2s[heap->items[k]]] = 0;
    }
    for (int t = e; t < m; ++t) {
        int s = o2s[t];
        double v = x[s];
        x[s] = 0.0;
        if (std::fabs(v) <= kLuDrop) continue;
        int p = o2p[t];
        out_push(rc, p, v);
        tally<kCount>(counter, f->u_row_end[p] - f->u_row_beg[p]);
        apply_u_row(f, p, v, x, marks, nullptr);
    }
    f->row_cache_index = d;
}

void lu_btran_unit_upper(LuFactor *f, int d, double *work) {
    btran_unit_upper<false>(f, d, work, nullptr);
}

template <bool kCount>
static void btran_unit_cached(LuFactor *f, PackedVector *out, int d, int *counter) {
    btran_unit_upper<kCount>(f, d, nullptr, counter);
    const PackedVector *rc = &f->row_cache;
    double *y = f->pos_work;
    for (int k = 0; k < rc->length; ++k) y[rc->indices[k]] = rc->values[k];
    lu_btran_lower<kCount>(f, out, y, rc->length, rc->indices, f->outer_work, f->pos_mark,
                           &f->heap, counter);
}

void lu_btran_unit_cached(LuFactor *f, PackedVector *out, int d) {
    btran_unit_cached<false>(f, out, d, nullptr);
}

void lu_btran_unit_counted(LuFactor *f, PackedVector *out, int d, int *counter) {
    btran_unit_cached<true>(f, out, d, counter);
}
