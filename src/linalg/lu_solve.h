// Solves with the basis factorisation: FTRAN x = B^-1 y (right-hand side by row, result by
// slot) and BTRAN x^T = y^T B^-1 (right-hand side by slot, result by row), in dense, sparse
// and hypersparse forms, plus the IntHeap and the application of the update etas.
//
// With the factor of lu_factor.h, B^-1 = U^-1 R_k ... R_1 D^-1 L^-1. FTRAN applies the L
// columns in ascending position, scales by u_diag_inv while moving a value from the row-
// indexed vector to the position-indexed one, applies the row etas in creation order and the
// U columns in descending U order (each result moving from position order_to_pos[t] to slot
// order_to_slot[t]). BTRAN runs the transposes in the reverse order.
//
// A value of magnitude at most kLuDrop is dropped where a solve says so: neither propagated
// nor reported, its work entry set to 0.0. Elsewhere "nonzero" means different from 0.0.
//
// Work arrays borrowed from the factor: dense_work (no state), outer_work, pos_work,
// outer_work2 and pos_work2 (all 0.0 between solves), pos_mark and row_mark (all 0 between
// solves), heap (contents not kept). Every solve leaves them in that state. Solves are not
// reentrant: one thread at a time per factor.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "linalg/lu_factor.h"
#include "linalg/sparse_vector.h"

constexpr double kLuDrop = 1e-13;

// x[ind[k]] += v * val[k] for k in [beg, end). The indices of one factor column are distinct,
// so each group of four entries is read before any of them is written: the loads need not
// wait for the stores before them, and every entry gets the same value as one at a time.
// With SSE2 two entries share one multiply and one add (each lane rounds as the scalar
// operation does) and their addresses come straight from the indices.
inline void lu_scatter_add(double *__restrict x, const int *__restrict ind,
                           const double *__restrict val, int beg, int end, double v) {
    int k = beg;
#if defined(__SSE2__)
    const __m128d vv = _mm_set1_pd(v);
    for (; k + 3 < end; k += 4) {
        const int i0 = ind[k], i1 = ind[k + 1], i2 = ind[k + 2], i3 = ind[k + 3];
        const __m128d p01 = _mm_mul_pd(_mm_loadu_pd(val + k), vv);
        const __m128d p23 = _mm_mul_pd(_mm_loadu_pd(val + k + 2), vv);
        const __m128d x01 = _mm_add_pd(_mm_loadh_pd(_mm_load_sd(x + i0), x + i1), p01);
        const __m128d x23 = _mm_add_pd(_mm_loadh_pd(_mm_load_sd(x + i2), x + i3), p23);
        _mm_storel_pd(x + i0, x01);
        _mm_storeh_pd(x + i1, x01);
        _mm_storel_pd(x + i2, x23);
        _mm_storeh_pd(x + i3, x23);
    }
#else
    for (; k + 3 < end; k += 4) {
        const int i0 = ind[k], i1 = ind[k + 1], i2 = ind[k + 2], i3 = ind[k + 3];
        const double x0 = x[i0] + v * val[k], x1 = x[i1] + v * val[k + 1];
        const double x2 = x[i2] + v * val[k + 2], x3 = x[i3] + v * val[k + 3];
        x[i0] = x0;
        x[i1] = x1;
        x[i2] = x2;
        x[i3] = x3;
    }
#endif
    for (; k < end; ++k) x[ind[k]] += v * val[k];
}

// ---- IntHeap --------------------------------------------------------------------------
int lu_iheap_alloc(IntHeap *heap, int n);   // 0 or QVRERR_NO_MEMORY (record emptied)
void lu_iheap_free(IntHeap *heap);

// No capacity or emptiness checks: callers push each key at most once (a mark guards every
// push) and pop only while length > 0. A pop picks the child to follow without a branch (it
// follows the data and mispredicts often), reading items[length] after the removal, which
// lies inside the array.
inline void lu_iheap_push_min(IntHeap *heap, int key) {
    int *it = heap->items;
    int i = heap->length++;
    while (i > 0) {
        int parent = (i + 1) / 2 - 1;
        if (it[parent] <= key) break;
        it[i] = it[parent];
        i = parent;
    }
    it[i] = key;
}
inline void lu_iheap_push_max(IntHeap *heap, int key) {
    int *it = heap->items;
    int i = heap->length++;
    while (i > 0) {
        int parent = (i + 1) / 2 - 1;
        if (it[parent] >= key) break;
        it[i] = it[parent];
        i = parent;
    }
    it[i] = key;
}
inline int lu_iheap_pop_min(IntHeap *heap) {
    int *it = heap->items;
    int top = it[0];
    int n = --heap->length;
    int key = it[n];
    int i = 0;
    for (;;) {
        int c = 2 * i + 1;
        if (c >= n) break;
        c += (c + 1 < n) & (it[c + 1] <= it[c]);   // it[c + 1] is in the array: c + 1 <= n
        if (it[c] >= key) break;
        it[i] = it[c];
        i = c;
    }
    it[i] = key;
    return top;
}
inline int lu_iheap_pop_max(IntHeap *heap) {
    int *it = heap->items;
    int top = it[0];
    int n = --heap->length;
    int key = it[n];
    int i = 0;
    for (;;) {
        int c = 2 * i + 1;
        if (c >= n) break;
        c += (c + 1 < n) & (it[c + 1] >= it[c]);
        if (it[c] <= key) break;
        it[i] = it[c];
        i = c;
    }
    it[i] = key;
    return top;
}

// ---- eta application (x, y position-indexed) ------------------------------------------
void lu_eta_apply_dense(const LuEtaFile *etas, double *x);
void lu_eta_apply_list(const LuEtaFile *etas, double *x, int *marks, int *list, int *count);
int lu_eta_apply_dense_two(const LuEtaFile *etas, double *x, double *y);
// Lists an unmarked position whose new y value is nonzero.
int lu_eta_apply_list_two(const LuEtaFile *etas, double *x, double *y, int *marks, int *list,
                          int *count);
// From the first-touch start; lists an unmarked position when either new value is nonzero.
int lu_eta_apply_list_two_skip(const LuEtaFile *etas, double *x, double *y, int *marks,
                               int *list, int *count);
void lu_eta_apply_trans_dense(const LuEtaFile *etas, double *x);
// The list forms hold at most room entries in list.
void lu_eta_apply_trans_list(const LuEtaFile *etas, double *x, int *marks, int *list, int *count,
                             int room);
int lu_eta_apply_trans_dense_counted(const LuEtaFile *etas, double *x);
int lu_eta_apply_trans_list_counted(const LuEtaFile *etas, double *x, int *marks, int *list,
                                    int *count, int room);
void lu_eta_last_view(const LuEtaFile *etas, PackedVector *out);
inline void lu_eta_hide_last(LuEtaFile *etas) { etas->count -= etas->last_appended; }
inline void lu_eta_restore_last(LuEtaFile *etas) { etas->count += etas->last_appended; }
inline void lu_eta_mark_refactor(LuEtaFile *etas) { etas->refactor_flag = 1; }

// ---- dense solves ---------------------------------------------------------------------
void lu_ftran_dense(LuFactor *f, double *dst, const double *src);   // dst may equal src
void lu_btran_dense(LuFactor *f, double *dst, const double *src);
// Transposed etas, scaling and L transposed of a position-indexed w into dst by row.
void lu_btran_lower_dense(LuFactor *f, double *dst, double *w);

// ---- sparse FTRAN of one right-hand side ----------------------------------------------
// out = B^-1 rhs by slot, listing the slots with |value| > kLuDrop; spike emptied.
void lu_ftran_sparse(LuFactor *f, IndexedVector *out, const PackedVector *rhs);
// The same with optional work arrays (NULL: the factor's pos_work, outer_work, spike indices,
// pos_mark, row_mark, heap).
void lu_ftran_sparse_opt(LuFactor *f, IndexedVector *out, const PackedVector *rhs,
                         double *wpos, double *wrow, int *list, int *pmarks, int *rmarks,
                         IntHeap *heap);
// As lu_ftran_sparse; spike keeps the partial result (after L, scaling, etas).
void lu_ftran_spike(LuFactor *f, IndexedVector *out, const PackedVector *rhs);
// Only the partial result into spike.
void lu_ftran_lower_spike(LuFactor *f, const PackedVector *rhs);

// ---- two-vector FTRAN -----------------------------------------------------------------
// out1 = B^-1 rhs1 with its list; out2 = B^-1 rhs2 at the slots of out1's list (out2 zero on
// entry); spike = partial result of rhs1.
void lu_ftran_two(LuFactor *f, IndexedVector *out1, const PackedVector *rhs1, double *out2,
                  const PackedVector *rhs2);
void lu_ftran_two_dense_in(LuFactor *f, double *out2, double *rhs2, IndexedVector *out1,
                           const PackedVector *rhs1);
void lu_ftran_two_pack(LuFactor *f, double *out2, double *rhs2, IndexedVector *out1,
                       const PackedVector *rhs1);
// Adds the joint work to *work_both and the second vector's own work to *work_second.
void lu_ftran_two_counted(LuFactor *f, IndexedVector *out1, const PackedVector *rhs1,
                          double *out2, const PackedVector *rhs2, int *work_both,
                          int *work_second);

// ---- sparse BTRAN ---------------------------------------------------------------------
// out (room for m) = rhs^T B^-1 by row; lists only |value| > kLuDrop.
void lu_btran_sparse(LuFactor *f, PackedVector *out, const PackedVector *rhs);
void lu_btran_unit(LuFactor *f, PackedVector *out, int d);
// Optional work: x slot/row-indexed (outer_work), y position-indexed (pos_work), heap, marks.
void lu_btran_unit_opt(LuFactor *f, PackedVector *out, int d, double *x, double *y,
                       IntHeap *heap, int *marks);
void lu_btran_unit_cached(LuFactor *f, PackedVector *out, int d);
void lu_btran_unit_counted(LuFactor *f, PackedVector *out, int d, int *counter);
// row_cache = e_d^T U^-1 by position, row_cache_index = d (kept when it already holds d).
void lu_btran_unit_upper(LuFactor *f, int d, double *work);

// ---- special solves -------------------------------------------------------------------
// x (by row) += alpha e_d^T B^-1; d is the slot of the last update when updates exist.
void lu_add_inverse_row(LuFactor *f, double *x, double alpha, int d);
// The L half of BTRAN added into x instead of packed.
void lu_btran_lower_add(LuFactor *f, double *x, double *y, int count, int *list, double *z,
                        int *marks, IntHeap *heap);
// out1 = e_d^T B^-1 (packed by row), out2 = rhs2^T B^-1 (dense by row).
void lu_btran_unit_alt(LuFactor *f, PackedVector *out1, int d, double *out2,
                       const IndexedVector *rhs2);
// out^T = s^T B^-1 with signs s chosen for growth; z receives the U-transposed result.
// 0, or Err::CondOverflow when a chosen component exceeds 1e37.
int lu_btran_condest(LuFactor *f, double *out, double *z);
// kappa(B) = ||B|| ||B^-1|| in the infinity norm, with ||B^-1|| estimated by one sign-chosen
// transposed solve and one solve. w (m) holds the row sums of |B| on entry and is work space
// afterwards; y (m) is work space. 1e75 when the estimate overflows.
double lu_condition_estimate(LuFactor *f, double *w, double *y);
