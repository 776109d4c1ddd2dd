// Sparse and hypersparse FTRAN of one packed right-hand side.
//
// The L stage follows the positions reachable from the right-hand side with a min-heap (an
// L column only changes later positions), the U stage the reachable U orders with a max-heap
// (a U column only changes earlier orders), so the cost follows the entries that become
// nonzero rather than m. Each stage hands over to a plain ordered sweep once the reached set
// is large against what is left: 50 queued positions per remaining position in L, 30 and 20
// queued orders per order below the largest in U, or a U column with at least t/20 entries.
#include <algorithm>
#include <cmath>

#include "linalg/lu_solve.h"

// The sweep of L over the positions from..m-1 of the kept dense block: their row values move
// into w, where each column's multipliers apply to the block's later positions as one run.
// Every entry is updated by the same operations in the same order as by the L columns.
static void lu_ftran_lower_dense(LuFactor *f, double *r, double *w, int from, int *list,
                                 int *count) {
    const int m = f->dim, k = f->dense_k, P = m - k;
    const int *p2r = f->pos_to_row;
    const double *dinv = f->u_diag_inv;
    const double *dl = f->dense_l;
    int n = *count;
    for (int p = from; p < m; ++p) {
        double *x = r + p2r[p];
        w[p] = *x;
        *x = 0.0;
    }
    for (int p = from; p < m; ++p) {
        const double v = w[p];
        if (v == 0.0) {
            w[p] = 0.0;
            continue;
        }
        const int i = p - P;
        svec_dense_axpy(w + p + 1, v, dl + lu_dense_l_offset(k, i), k - 1 - i);
        w[p] = v * dinv[p];
        list[n++] = p;
    }
    *count = n;
}

// w = R D^-1 L^-1 rhs by position. r (row-indexed) and w are zero on entry; r is zero again
// on return. Every position that may be nonzero in w is marked and listed.
static void lu_ftran_lower(LuFactor *f, const PackedVector *rhs, double *r, double *w,
                        int *pmarks, int *rmarks, int *list, int *count, IntHeap *heap) {
    const int m = f->dim;
    const int lf = f->l_free;
    const int *p2r = f->pos_to_row, *r2p = f->row_to_pos;
    const double *dinv = f->u_diag_inv;
    const int *li = f->l_col_ind;
    const double *lv = f->l_col_val;
    heap->length = 0;
    const bool sweep = f->dense_mode || m <= 50 * rhs->length;
    int n = 0;
    int s = m;
    for (int k = 0; k < rhs->length; ++k) {
        int row = rhs->indices[k];
        double value = rhs->values[k];
        int p = r2p[row];
        if (p < lf) {
            w[p] = value * dinv[p];
            if (!pmarks[p]) {
                pmarks[p] = 1;
                list[n++] = p;
            }
        } else {
            r[row] = value;
            if (sweep) {
                if (p < s) s = p;
            } else if (!rmarks[row]) {
                rmarks[row] = 1;
                lu_iheap_push_min(heap, p);
            }
        }
    }
    if (!sweep) {
        s = m;
        while (heap->length > 0) {
            int p = lu_iheap_pop_min(heap);
            int row = p2r[p];
            rmarks[row] = 0;
            double v = r[row];
            if (v != 0.0) {
                r[row] = 0.0;
                for (int k = f->l_col_beg[p], end = f->l_col_end[p]; k < end; ++k) {
                    int i = li[k];
                    r[i] += v * lv[k];
                    if (!rmarks[i]) {
                        rmarks[i] = 1;
                        lu_iheap_push_min(heap, r2p[i]);
                    }
                }
                w[p] = v * dinv[p];
                pmarks[p] = 1;
                list[n++] = p;
            }
            if (heap->length > 0 && m - heap->items[0] <= 50 * heap->length) {
                for (int k = 0; k < heap->length; ++k) rmarks[p2r[heap->items[k]]] = 0;
                s = heap->items[0];
                heap->length = 0;
                break;
            }
        }
    }
    const int swept_from = n;
    const int dense_from = m - f->dense_k;
    for (int p = s; p < dense_from; ++p) {
        double v = r[p2r[p]];
        if (v == 0.0) continue;
        lu_scatter_add(r, li, lv, f->l_col_beg[p], f->l_col_end[p], v);
        w[p] = v * dinv[p];
        list[n++] = p;
    }
    if (s < m && dense_from < m) lu_ftran_lower_dense(f, r, w, std::max(s, dense_from), list, &n);
    for (int k = swept_from; k < n; ++k) {
        int p = list[k];
        pmarks[p] = 1;
        r[p2r[p]] = 0.0;
    }
    lu_eta_apply_list(&f->etas, w, pmarks, list, &n);
    *count = n;
}

static inline void out_push(IndexedVector *out, int d, double v) {
    out->values[d] = v;
    out->indices[out->nnz++] = d;
}

// U for every order from h down to u_free, then the orders without U column up to h. The
// factor's arrays and the output's count live in locals: the stores into w and out would
// otherwise make the compiler reload them for every order.
static void lu_ftran_upper_sweep(LuFactor *f, IndexedVector *out, int h, double *w) {
    const int *o2p = f->order_to_pos, *o2s = f->order_to_slot;
    const int *ui = f->u_col_ind;
    const double *uv = f->u_col_val;
    const int *ubeg = f->u_col_beg, *uend = f->u_col_end;
    const int uf = f->u_free;
    double *ov = out->values;
    int *oi = out->indices;
    int cnt = out->nnz;
    for (int t = h; t >= uf; --t) {
        int p = o2p[t];
        double v = w[p];
        w[p] = 0.0;
        if (std::fabs(v) <= kLuDrop) continue;
        int d = o2s[t];
        lu_scatter_add(w, ui, uv, ubeg[d], uend[d], -v);
        ov[d] = v;
        oi[cnt++] = d;
    }
    // No column to apply: the slot is written whether kept or not (0.0 when dropped, which
    // it already held) and the count steps by the test, so nothing here branches on the data.
    for (int t = 0, last = h < uf - 1 ? h : uf - 1; t <= last; ++t) {
        const int p = o2p[t], d = o2s[t];
        const double v = w[p];
        w[p] = 0.0;
        const bool keep = std::fabs(v) > kLuDrop;
        ov[d] = keep ? v : 0.0;
        oi[cnt] = d;
        cnt += keep;
    }
    out->nnz = cnt;
}

// U with a max-heap over the n orders queued in heap->items[0..n) (h the largest). Hands
// back the order the sweep must start from, or -1 when everything is done. The orders below
// u_free wait on a stack at the top end of the heap's array.
static int lu_ftran_upper_heap(LuFactor *f, IndexedVector *out, int h, int n, double *w,
                            int *pmarks, IntHeap *heap) {
    const int *o2p = f->order_to_pos, *o2s = f->order_to_slot, *p2o = f->pos_to_order;
    int *items = heap->items;
    const int uf = f->u_free;
    if (h < uf) {
        for (int k = 0; k < n; ++k) {
            int t = items[k];
            int p = o2p[t];
            pmarks[p] = 0;
            if (std::fabs(w[p]) > kLuDrop) out_push(out, o2s[t], w[p]);
            w[p] = 0.0;
        }
        return -1;
    }
    if (30 * n >= h) {
        for (int k = 0; k < n; ++k) pmarks[o2p[items[k]]] = 0;
        return h;
    }
    const int m = f->dim;
    int nstack = 0;   // stack entries live at items[m-1], items[m-2], ...
    heap->length = 0;
    for (int k = 0; k < n; ++k) {
        int t = items[k];
        if (t >= uf) lu_iheap_push_max(heap, t);
        else items[m - 1 - nstack++] = t;
    }
    const int *ui = f->u_col_ind;
    const double *uv = f->u_col_val;
    while (heap->length > 0) {
        int t = lu_iheap_pop_max(heap);
        int p = o2p[t];
        pmarks[p] = 0;
        double v = w[p];
        w[p] = 0.0;
        if (std::fabs(v) <= kLuDrop) continue;
        int d = o2s[t];
        const int beg = f->u_col_beg[d], end = f->u_col_end[d];
        if (t <= 20 * (end - beg)) {
            w[p] = v;
            lu_iheap_push_max(heap, t);
            break;
        }
        out_push(out, d, v);
        for (int k = beg; k < end; ++k) {
            int q = ui[k];
            w[q] -= v * uv[k];
            if (!pmarks[q]) {
                pmarks[q] = 1;
                int tq = p2o[q];
                if (tq < uf) items[m - 1 - nstack++] = tq;
                else lu_iheap_push_max(heap, tq);
            }
        }
        if (heap->length > 0 && 20 * heap->length >= items[0]) break;
    }
    if (heap->length > 0) {
        for (int k = 0; k < heap->length; ++k) pmarks[o2p[items[k]]] = 0;
        for (int k = 0; k < nstack; ++k) pmarks[o2p[items[m - 1 - k]]] = 0;
        return items[0];
    }
    for (int k = 0; k < nstack; ++k) {
        int t = items[m - 1 - k];
        int p = o2p[t];
        pmarks[p] = 0;
        if (std::fabs(w[p]) > kLuDrop) out_push(out, o2s[t], w[p]);
        w[p] = 0.0;
    }
    return -1;
}

// Moves the partial result w (listed positions) into U and on to out. With keep set the
// retained entries are also copied into the spike, whose index array is the list.
static void ftran_transfer(LuFactor *f, IndexedVector *out, double *w, int *pmarks, int *list,
                           int n, IntHeap *heap, bool keep) {
    const int *p2o = f->pos_to_order;
    int h = -1;
    int kept = 0;
    if (f->dense_mode) {
        for (int k = 0; k < n; ++k) {
            int p = list[k];
            pmarks[p] = 0;
            double v = w[p];
            if (std::fabs(v) > kLuDrop) {
                if (p2o[p] > h) h = p2o[p];
                if (keep) {
                    f->spike.indices[kept] = p;
                    f->spike.values[kept++] = v;
                }
            } else {
                w[p] = 0.0;
            }
        }
        if (keep) f->spike.length = kept;
        if (h >= 0) lu_ftran_upper_sweep(f, out, h, w);
        return;
    }
    int queued = 0;
    for (int k = 0; k < n; ++k) {
        int p = list[k];
        double v = w[p];
        if (std::fabs(v) > kLuDrop) {
            int t = p2o[p];
            if (t > h) h = t;
            heap->items[queued++] = t;
            if (keep) {
                f->spike.indices[kept] = p;
                f->spike.values[kept++] = v;
            }
        } else {
            w[p] = 0.0;
            pmarks[p] = 0;
        }
    }
    if (keep) f->spike.length = kept;
    int from = lu_ftran_upper_heap(f, out, h, queued, w, pmarks, heap);
    if (from >= 0) lu_ftran_upper_sweep(f, out, from, w);
}

void lu_ftran_sparse_opt(LuFactor *f, IndexedVector *out, const PackedVector *rhs,
                         double *wpos, double *wrow, int *list, int *pmarks, int *rmarks,
                         IntHeap *heap) {
    if (!wpos) wpos = f->pos_work;
    if (!wrow) wrow = f->outer_work;
    if (!list) list = f->spike.indices;
    if (!pmarks) pmarks = f->pos_mark;
    if (!rmarks) rmarks = f->row_mark;
    if (!heap) heap = &f->heap;
    f->spike.length = 0;
    svec_indexed_clear(out);
    int n = 0;
    lu_ftran_lower(f, rhs, wrow, wpos, pmarks, rmarks, list, &n, heap);
    ftran_transfer(f, out, wpos, pmarks, list, n, heap, false);
}

void lu_ftran_sparse(LuFactor *f, IndexedVector *out, const PackedVector *rhs) {
    lu_ftran_sparse_opt(f, out, rhs, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void lu_ftran_spike(LuFactor *f, IndexedVector *out, const PackedVector *rhs) {
    f->spike.length = 0;
    svec_indexed_clear(out);
    int n = 0;
    lu_ftran_lower(f, rhs, f->outer_work, f->pos_work, f->pos_mark, f->row_mark, f->spike.indices,
                   &n, &f->heap);
    ftran_transfer(f, out, f->pos_work, f->pos_mark, f->spike.indices, n, &f->heap, true);
}

void lu_ftran_lower_spike(LuFactor *f, const PackedVector *rhs) {
    double *w = f->pos_work;
    int *marks = f->pos_mark;
    int *list = f->spike.indices;
    int n = 0;
    lu_ftran_lower(f, rhs, f->outer_work, w, marks, f->row_mark, list, &n, &f->heap);
    int kept = 0;
    for (int k = 0; k < n; ++k) {
        int p = list[k];
        double v = w[p];
        if (std::fabs(v) > kLuDrop) {
            list[kept] = p;
            f->spike.values[kept++] = v;
        }
        w[p] = 0.0;
        marks[p] = 0;
    }
    f->spike.length = kept;
}
