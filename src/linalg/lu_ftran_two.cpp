// FTRAN of two right-hand sides in one pass over the factor: the first result sparse with its
// list, the second only at the first result's listed slots, and the first vector's partial
// result left in the spike for the update. Three modes: hypersparse (heaps on both stages)
// when both right-hand sides have fewer than one entry per 20 rows, list mode when the first
// has fewer than one per 10, dense sweeps otherwise. In the hypersparse mode second-vector
// values up to 1e-6 where the first vector vanishes are dropped: the second result is only
// read where the first is nonzero.
//
// W1 = pos_work and W2 = pos_work2 hold the vectors by position; the first result's value
// array and the second result array serve as their row-indexed work during L.
#include <cmath>

#include "linalg/lu_solve.h"

namespace {

constexpr double kSecondDrop = 1e-6;

template <bool kCount> inline void tally(int *counter, int n) {
    if constexpr (kCount) *counter += n;
    else (void)counter, (void)n;
}

struct TwoWork {
    LuFactor *f;
    double *w1, *w2;   // by position
    double *r1, *r2;   // by row
    int *pmarks, *rmarks;
    int *list;         // positions listed by L and the etas (the spike's index array)
    int n;             // listed count
    int *both, *second;   // counters of the counted form
};

// Applies L column p to the row work of one vector.
inline void apply_l(const LuFactor *f, int p, double x, double *r) {
    const int *li = f->l_col_ind;
    const double *lv = f->l_col_val;
    lu_scatter_add(r, li, lv, f->l_col_beg[p], f->l_col_end[p], x);
}

// Applies L column p to the row work of both vectors, reading each entry once.
inline void apply_l_both(const LuFactor *f, int p, double x1, double *r1, double x2,
                         double *r2) {
    const int *li = f->l_col_ind;
    const double *lv = f->l_col_val;
    for (int k = f->l_col_beg[p], end = f->l_col_end[p]; k < end; ++k) {
        const int i = li[k];
        const double l = lv[k];
        r1[i] += x1 * l;
        r2[i] += x2 * l;
    }
}

// Ascending L sweep from s over both vectors; listed selects the list form, in which p is
// listed when the first vector is nonzero (every nonzero one when list_second is set). The
// work vectors and the list count live in locals, which the stores into the work vectors
// would otherwise make the compiler reload for every position.
template <bool kCount>
void ftran_two_lower_sweep(TwoWork &w, int s, bool listed, bool list_second) {
    const LuFactor *f = w.f;
    const int m = f->dim;
    const int *p2r = f->pos_to_row;
    const double *dinv = f->u_diag_inv;
    double *r1 = w.r1, *r2 = w.r2, *w1 = w.w1, *w2 = w.w2;
    int *pmarks = w.pmarks, *list = w.list;
    int n = w.n;
    for (int p = s; p < m; ++p) {
        int row = p2r[p];
        double x1 = r1[row], x2 = r2[row];
        if (x1 != 0.0) {
            r1[row] = 0.0;
            r2[row] = 0.0;
            apply_l_both(f, p, x1, r1, x2, r2);
            w1[p] = x1 * dinv[p];
            w2[p] = x2 * dinv[p];
            tally<kCount>(w.both, f->l_col_end[p] - f->l_col_beg[p] + 1);
            if (listed && !pmarks[p]) {
                pmarks[p] = 1;
                list[n++] = p;
            }
        } else if (x2 != 0.0) {
            r2[row] = 0.0;
            apply_l(f, p, x2, r2);
            w2[p] = x2 * dinv[p];
            tally<kCount>(w.second, f->l_col_end[p] - f->l_col_beg[p] + 1);
            if (listed && list_second && !pmarks[p]) {
                pmarks[p] = 1;
                list[n++] = p;
            }
        }
    }
    w.n = n;
}

// Sweep forms of L (the list form when listed, else the dense form): the range where only the
// earlier-starting vector can be nonzero, then both.
template <bool kCount>
void lu_ftran_two_lower_list(TwoWork &w, int s1, int s2, bool listed) {
    LuFactor *f = w.f;
    const int *p2r = f->pos_to_row;
    const double *dinv = f->u_diag_inv;
    const bool first_leads = s1 <= s2;
    const int lo = first_leads ? s1 : s2, hi = first_leads ? s2 : s1;
    double *r = first_leads ? w.r1 : w.r2;
    double *wp = first_leads ? w.w1 : w.w2;
    for (int p = lo; p < hi; ++p) {
        int row = p2r[p];
        double v = r[row];
        if (v == 0.0) continue;
        r[row] = 0.0;
        apply_l(f, p, v, r);
        wp[p] = v * dinv[p];
        if (!first_leads) tally<kCount>(w.second, f->l_col_end[p] - f->l_col_beg[p] + 1);
        if (listed && first_leads) {
            w.pmarks[p] = 1;
            w.list[w.n++] = p;
        }
    }
    ftran_two_lower_sweep<kCount>(w, hi, listed, false);
}

// Hypersparse L with a min-heap on position; leaves for the sweep once the queue holds one
// position per 10 left.
template <bool kCount>
void lu_ftran_two_lower_heap(TwoWork &w, IntHeap *heap) {
    LuFactor *f = w.f;
    const int m = f->dim;
    const int *p2r = f->pos_to_row, *r2p = f->row_to_pos;
    const double *dinv = f->u_diag_inv;
    const int *li = f->l_col_ind;
    const double *lv = f->l_col_val;
    while (heap->length > 0) {
        int p = lu_iheap_pop_min(heap);
        int row = p2r[p];
        w.rmarks[row] = 0;
        double x1 = w.r1[row], x2 = w.r2[row];
        const int beg = f->l_col_beg[p], end = f->l_col_end[p];
        if (x1 != 0.0 || x2 != 0.0) {
            w.r1[row] = 0.0;
            w.r2[row] = 0.0;
            for (int k = beg; k < end; ++k) {
                int i = li[k];
                if (x1 != 0.0) w.r1[i] += x1 * lv[k];
                w.r2[i] += x2 * lv[k];
                if (!w.rmarks[i]) {
                    w.rmarks[i] = 1;
                    lu_iheap_push_min(heap, r2p[i]);
                }
            }
            w.w1[p] = x1 * dinv[p];
            w.w2[p] = x2 * dinv[p];
            tally<kCount>(x1 != 0.0 ? w.both : w.second, end - beg + 1);
            w.pmarks[p] = 1;
            w.list[w.n++] = p;
        }
        if (heap->length > 0 && m - heap->items[0] < 10 * heap->length) {
            for (int k = 0; k < heap->length; ++k) w.rmarks[p2r[heap->items[k]]] = 0;
            int s = heap->items[0];
            heap->length = 0;
            ftran_two_lower_sweep<kCount>(w, s, true, true);
            return;
        }
    }
}

inline void spike_push(LuFactor *f, int p, double v) {
    f->spike.indices[f->spike.length] = p;
    f->spike.values[f->spike.length++] = v;
}

inline void result_push(IndexedVector *out1, double *out2, int d, double x1, double x2) {
    out1->values[d] = x1;
    out1->indices[out1->nnz++] = d;
    out2[d] = x2;
}

// Descending U sweep from order s-1 (exact-zero tests), then the orders without U column.
// The factor's arrays, the work vectors and the first result's count live in locals, and
// each U entry is read once for both vectors: the stores into the work vectors would
// otherwise make the compiler reload all of them.
template <bool kCount>
void lu_ftran_two_upper_dense(TwoWork &w, IndexedVector *out1, double *out2, int s) {
    const LuFactor *f = w.f;
    const int *o2p = f->order_to_pos, *o2s = f->order_to_slot;
    const int *ui = f->u_col_ind;
    const double *uv = f->u_col_val;
    const int *ubeg = f->u_col_beg, *uend = f->u_col_end;
    const int uf = f->u_free;
    double *w1 = w.w1, *w2 = w.w2;
    double *ov = out1->values;
    int *oi = out1->indices;
    int cnt = out1->nnz;
    for (int t = s - 1; t >= uf; --t) {
        int p = o2p[t];
        double x1 = w1[p], x2 = w2[p];
        if (x1 == 0.0 && x2 == 0.0) continue;
        int d = o2s[t];
        const int beg = ubeg[d], end = uend[d];
        w1[p] = 0.0;
        w2[p] = 0.0;
        if (x1 == 0.0) {
            for (int k = beg; k < end; ++k) w2[ui[k]] -= x2 * uv[k];
            tally<kCount>(w.second, end - beg);
            continue;
        }
        for (int k = beg; k < end; ++k) {
            const int i = ui[k];
            const double u = uv[k];
            w1[i] -= x1 * u;
            w2[i] -= x2 * u;
        }
        tally<kCount>(w.both, end - beg);
        ov[d] = x1;
        oi[cnt++] = d;
        out2[d] = x2;
    }
    for (int t = 0; t < uf; ++t) {
        int p = o2p[t];
        double x1 = w1[p];
        if (x1 != 0.0) {
            int d = o2s[t];
            ov[d] = x1;
            oi[cnt++] = d;
            out2[d] = w2[p];
        }
        w1[p] = 0.0;
        w2[p] = 0.0;
    }
    out1->nnz = cnt;
}

// Hypersparse U with a max-heap on order; the orders below u_free wait on a stack at the top
// of the heap's array (nstack entries). Returns the order + 1 the sweep must start from, or 0
// when done; marks of what stays queued are cleared.
template <bool kCount>
int lu_ftran_two_upper_heap(TwoWork &w, IndexedVector *out1, double *out2, IntHeap *heap, int nstack) {
    LuFactor *f = w.f;
    const int m = f->dim;
    const int *o2p = f->order_to_pos, *o2s = f->order_to_slot, *p2o = f->pos_to_order;
    const int *ui = f->u_col_ind;
    const double *uv = f->u_col_val;
    int *items = heap->items;
    int handed = 0;
    while (heap->length > 0) {
        int t = lu_iheap_pop_max(heap);
        int p = o2p[t], d = o2s[t];
        w.pmarks[p] = 0;
        double x1 = w.w1[p], x2 = w.w2[p];
        w.w1[p] = 0.0;
        w.w2[p] = 0.0;
        const int beg = f->u_col_beg[d], end = f->u_col_end[d];
        const bool first = std::fabs(x1) > kLuDrop;
        if (first || std::fabs(x2) > kSecondDrop) {
            if (t < 20 * (end - beg)) {
                if (first) w.w1[p] = x1;
                w.w2[p] = x2;
                handed = t + 1;
                break;
            }
            if (first) {
                result_push(out1, out2, d, x1, x2);
                tally<kCount>(w.both, end - beg);
            } else {
                tally<kCount>(w.second, end - beg);
            }
            for (int k = beg; k < end; ++k) {
                int q = ui[k];
                if (first) w.w1[q] -= x1 * uv[k];
                w.w2[q] -= x2 * uv[k];
                if (!w.pmarks[q]) {
                    w.pmarks[q] = 1;
                    int tq = p2o[q];
                    if (tq < f->u_free) items[m - 1 - nstack++] = tq;
                    else lu_iheap_push_max(heap, tq);
                }
            }
        }
        if (heap->length > 0 && 20 * heap->length >= items[0]) {
            handed = items[0] + 1;
            break;
        }
    }
    if (handed) {
        for (int k = 0; k < heap->length; ++k) w.pmarks[o2p[items[k]]] = 0;
        for (int k = 0; k < nstack; ++k) w.pmarks[o2p[items[m - 1 - k]]] = 0;
        heap->length = 0;
        return handed;
    }
    for (int k = 0; k < nstack; ++k) {
        int t = items[m - 1 - k];
        int p = o2p[t];
        w.pmarks[p] = 0;
        if (std::fabs(w.w1[p]) > kLuDrop) result_push(out1, out2, o2s[t], w.w1[p], w.w2[p]);
        w.w1[p] = 0.0;
        w.w2[p] = 0.0;
    }
    return 0;
}

enum class TwoMode { kHyper, kList, kDense };

// The stages after loading: L, etas, transfer to U and the spike, U.
template <bool kCount>
void ftran_two_run(TwoWork &w, TwoMode mode, int s1, int s2, IndexedVector *out1,
                   double *out2) {
    LuFactor *f = w.f;
    const int m = f->dim;
    IntHeap *heap = &f->heap;
    if (mode == TwoMode::kHyper) {
        lu_ftran_two_lower_heap<kCount>(w, heap);
        tally<kCount>(w.both,
                      lu_eta_apply_list_two_skip(&f->etas, w.w1, w.w2, w.pmarks, w.list, &w.n));
    } else {
        lu_ftran_two_lower_list<kCount>(w, s1, s2, mode == TwoMode::kList);
        if (mode == TwoMode::kList)
            tally<kCount>(w.both,
                          lu_eta_apply_list_two(&f->etas, w.w2, w.w1, w.pmarks, w.list, &w.n));
        else
            tally<kCount>(w.both, lu_eta_apply_dense_two(&f->etas, w.w1, w.w2));
    }

    f->spike.length = 0;
    if (mode == TwoMode::kDense) {
        for (int p = 0; p < m; ++p) {
            double v = w.w1[p];
            if (v == 0.0) continue;
            if (std::fabs(v) > kLuDrop) spike_push(f, p, v);
            else w.w1[p] = 0.0;
        }
        lu_ftran_two_upper_dense<kCount>(w, out1, out2, m);
        return;
    }
    if (mode == TwoMode::kList) {
        for (int k = 0; k < w.n; ++k) {
            int p = w.list[k];
            w.pmarks[p] = 0;
            if (std::fabs(w.w1[p]) > kLuDrop) spike_push(f, p, w.w1[p]);
            else w.w1[p] = 0.0;
        }
        lu_ftran_two_upper_dense<kCount>(w, out1, out2, m);
        return;
    }
    // Hypersparse transfer: the orders to visit go to a list at the bottom of the heap's
    // array, those below u_free to a stack at its top.
    const int *p2o = f->pos_to_order;
    int *items = heap->items;
    int nlist = 0, nstack = 0, h = -1;
    for (int k = 0; k < w.n; ++k) {
        int p = w.list[k];
        int t = p2o[p];
        if (std::fabs(w.w1[p]) > kLuDrop) {
            spike_push(f, p, w.w1[p]);
        } else {
            w.w1[p] = 0.0;
            if (std::fabs(w.w2[p]) <= kSecondDrop) {
                w.w2[p] = 0.0;
                w.pmarks[p] = 0;
                continue;
            }
        }
        if (t < f->u_free) items[m - 1 - nstack++] = t;
        else items[nlist++] = t;
        if (t > h) h = t;
    }
    if (h < 0) return;
    int from;
    if (30 * nlist < h + 1) {
        heap->length = 0;
        for (int k = 0; k < nlist; ++k) lu_iheap_push_max(heap, items[k]);
        from = lu_ftran_two_upper_heap<kCount>(w, out1, out2, heap, nstack);
    } else {
        for (int k = 0; k < nlist; ++k) w.pmarks[f->order_to_pos[items[k]]] = 0;
        for (int k = 0; k < nstack; ++k) w.pmarks[f->order_to_pos[items[m - 1 - k]]] = 0;
        from = h + 1;
    }
    if (from > 0) lu_ftran_two_upper_dense<kCount>(w, out1, out2, from);
}

// Loads one packed right-hand side: below l_free straight to its position, scaled, else into
// the row work. Returns the smallest position at or beyond l_free (m when none).
template <bool kCount>
int load_packed(TwoWork &w, const PackedVector *rhs, double *wpos, double *rwork, bool hyper,
                bool list_low, bool second, IntHeap *heap) {
    LuFactor *f = w.f;
    const int lf = f->l_free;
    int s = f->dim;
    for (int k = 0; k < rhs->length; ++k) {
        int row = rhs->indices[k];
        double v = rhs->values[k];
        int p = f->row_to_pos[row];
        if (p < lf) {
            wpos[p] = v * f->u_diag_inv[p];
            if (second) tally<kCount>(w.second, 1);
            if ((hyper || list_low) && !w.pmarks[p]) {
                w.pmarks[p] = 1;
                w.list[w.n++] = p;
            }
        } else {
            rwork[row] = v;
            if (p < s) s = p;
            if (hyper && !w.rmarks[row]) {
                w.rmarks[row] = 1;
                lu_iheap_push_min(heap, p);
            }
        }
    }
    return s;
}

template <bool kCount>
void ftran_two(LuFactor *f, IndexedVector *out1, const PackedVector *rhs1, double *out2,
               const PackedVector *rhs2_in, int *both, int *second) {
    const PackedVector rhs2 = *rhs2_in;   // may be the spike, which the solve rewrites
    const int m = f->dim;
    svec_indexed_clear(out1);
    TwoWork w{f, f->pos_work, f->pos_work2, out1->values, out2, f->pos_mark, f->row_mark,
              f->spike.indices, 0, both, second};
    const int k1 = rhs1->length, k2 = rhs2.length;
    TwoMode mode = TwoMode::kDense;
    if (!f->dense_mode && 20 * (k1 > k2 ? k1 : k2) < m) mode = TwoMode::kHyper;
    else if (!f->dense_mode && 10 * k1 < m) mode = TwoMode::kList;
    const bool hyper = mode == TwoMode::kHyper;
    f->heap.length = 0;
    int s2 = load_packed<kCount>(w, &rhs2, w.w2, w.r2, hyper, false, true, &f->heap);
    int s1 = load_packed<kCount>(w, rhs1, w.w1, w.r1, hyper, mode == TwoMode::kList, false,
                                 &f->heap);
    ftran_two_run<kCount>(w, mode, s1, s2, out1, out2);
}

}  // namespace

void lu_ftran_two(LuFactor *f, IndexedVector *out1, const PackedVector *rhs1, double *out2,
                  const PackedVector *rhs2) {
    ftran_two<false>(f, out1, rhs1, out2, rhs2, nullptr, nullptr);
}

void lu_ftran_two_counted(LuFactor *f, IndexedVector *out1, const PackedVector *rhs1,
                          double *out2, const PackedVector *rhs2, int *work_both,
                          int *work_second) {
    ftran_two<true>(f, out1, rhs1, out2, rhs2, work_both, work_second);
}

void lu_ftran_two_dense_in(LuFactor *f, double *out2, double *rhs2, IndexedVector *out1,
                           const PackedVector *rhs1) {
    const int m = f->dim;
    const int lf = f->l_free;
    svec_indexed_clear(out1);
    TwoWork w{f, f->pos_work, f->pos_work2, out1->values, out2, f->pos_mark, f->row_mark,
              f->spike.indices, 0, nullptr, nullptr};
    const bool in_place = rhs2 == out2;
    int s2 = m;
    for (int row = 0; row < m; ++row) {
        double v = rhs2[row];
        if (std::fabs(v) <= kLuDrop) continue;
        int p = f->row_to_pos[row];
        if (p < lf) {
            w.w2[p] = v * f->u_diag_inv[p];
            if (in_place) out2[row] = 0.0;
        } else {
            if (!in_place) out2[row] = v;
            if (p < s2) s2 = p;
        }
    }
    const bool list = 10 * rhs1->length < m;
    int s1 = load_packed<false>(w, rhs1, w.w1, w.r1, false, list, false, nullptr);
    ftran_two_run<false>(w, list ? TwoMode::kList : TwoMode::kDense, s1, s2, out1, out2);
}

void lu_ftran_two_pack(LuFactor *f, double *out2, double *rhs2, IndexedVector *out1,
                       const PackedVector *rhs1) {
    const int m = f->dim;
    PackedVector *sp = &f->spike;
    sp->length = 0;
    if (rhs2 == out2) {
        for (int row = 0; row < m; ++row) {
            if (out2[row] == 0.0) continue;
            sp->indices[sp->length] = row;
            sp->values[sp->length++] = out2[row];
            out2[row] = 0.0;
        }
    } else {
        for (int row = 0; row < m; ++row) {
            if (std::fabs(rhs2[row]) <= kLuDrop) continue;
            sp->indices[sp->length] = row;
            sp->values[sp->length++] = rhs2[row];
        }
    }
    lu_ftran_two(f, out1, rhs1, out2, sp);
}
