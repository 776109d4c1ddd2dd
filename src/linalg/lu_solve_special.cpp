// Solves shaped for one caller each: adding a multiple of a row of the inverse to a dense
// vector (dual update of the primal simplex), a row of the inverse together with a second
// BTRAN in one pass (primal steepest-edge weights), and the sign-choosing BTRAN step of a
// 1-norm estimate of B^-1 (condition estimates).
#include <cmath>

#include "env/error_codes.h"
#include "linalg/lu_solve.h"

namespace {

// Transposed solves that run on work vectors, marks and a heap borrowed from LuFactor. The U part
// walks orders upward, spreading rows of U, and the L part walks positions downward, so a value is
// final when its place is reached. Dense input takes plain sweeps, sparse input a heap of the
// places that may be nonzero, and a heap run turns into a sweep once the heap is too full for the
// range left. lu_btran_unit_alt runs its upper half before its lower half, handing over position
// lists through AltWork. The borrowed vectors and marks have to be zero at the start and are
// cleared as they are consumed.
constexpr double kSecondDrop = 1e-6;   // second-vector values dropped where the first vanishes
// Limit for a chosen entry in lu_btran_condest; beyond it the estimate is given up with an error
// status.
constexpr double kCondOverflow = 1e37;

// L transposed, scatter form, from position h down, adding into x by row (y scaled).
void lower_add_scatter(LuFactor *f, double *x, double *y, int h) {
    const int *p2r = f->pos_to_row;
    const int *ri = f->l_row_ind;
    const double *rv = f->l_row_val;
    // Downward order matters: y[p] has received its contributions from higher positions by the
    // time it is read and cleared.
    for (int p = h; p >= f->l_free; --p) {
        double v = y[p];
        if (v == 0.0) continue;
        y[p] = 0.0;
        if (std::fabs(v) <= kLuDrop) continue;
        x[p2r[p]] += v;
        lu_scatter_add(y, ri, rv, f->l_row_beg[p], f->l_row_end[p], v);
    }
    // Positions below l_free spread nothing further, so their values go straight to x. This scan
    // covers the whole range whatever h was, so callers need not list these positions.
    for (int p = 0; p < f->l_free; ++p) {
        double v = y[p];
        if (v == 0.0) continue;
        y[p] = 0.0;
        if (std::fabs(v) > kLuDrop) x[p2r[p]] += v;
    }
}

}  // namespace

// Adds the result to x instead of storing it. y comes in unscaled by position, with its nonzeros
// named in list; z must be zero by row, marks zero by position. list may not repeat a position,
// because the sparse path multiplies y[p] by dinv[p] once per listed entry. With m = 1000, count
// 100 takes the dot form and 99 the list form.
void lu_btran_lower_add(LuFactor *f, double *x, double *y, int count, int *list, double *z,
                        int *marks, IntHeap *heap) {
    const int m = f->dim;
    const int lf = f->l_free;
    const int *p2r = f->pos_to_row;
    const double *dinv = f->u_diag_inv;
    if (f->dense_mode || 10 * count >= m) {
        lu_eta_apply_trans_dense(&f->etas, y);
        // Skipping the zero tail is exact, because z is still zero for those rows. If y is all
        // zero, h ends at -1 and the loops add nothing.
        int h = m - 1;
        while (h >= 0 && y[h] == 0.0) --h;
        const int *li = f->l_col_ind;
        const double *lv = f->l_col_val;
        for (int p = h; p >= lf; --p) {
            double s = y[p] * dinv[p];
            // Dot form: z already holds the results of the higher positions, by row, and the sum
            // over L column p collects their share.
            for (int k = f->l_col_beg[p], end = f->l_col_end[p]; k < end; ++k) s += z[li[k]] * lv[k];
            z[p2r[p]] = s;
            x[p2r[p]] += s;
            y[p] = 0.0;
        }
        // z is cleared in a second pass, since lower positions still read these results during the
        // first.
        for (int p = h; p >= lf; --p) z[p2r[p]] = 0.0;
        for (int p = 0; p < lf; ++p) {
            if (y[p] == 0.0) continue;
            x[p2r[p]] += y[p] * dinv[p];
            y[p] = 0.0;
        }
        return;
    }
    int *items = heap->items;
    for (int k = 0; k < count; ++k) {
        items[k] = list[k];
        marks[list[k]] = 1;
    }
    int n = count;
    // The etas can reach new positions; these are marked and appended to items, and n grows with
    // them.
    lu_eta_apply_trans_list(&f->etas, y, marks, items, &n, heap->capacity);
    if (30 * n < m) {
        int *stack = f->u_col_count;   // int scratch between factorisations
        int nstack = 0;
        heap->length = 0;
        // items is also the heap's storage. After k entries have been read the heap holds at most
        // k, so a push overwrites just what was already read.
        for (int k = 0; k < n; ++k) {
            int p = items[k];
            y[p] *= dinv[p];
            if (p < lf) stack[nstack++] = p;
            else lu_iheap_push_max(heap, p);
        }
        const int *ri = f->l_row_ind;
        const double *rv = f->l_row_val;
        // items[0] is the largest position waiting, hence the length of the sweep the heap would
        // save. With n = 4 and top position 200, 120 < 200 starts the heap; later, 4 entries with
        // top 70 give 80 >= 70 and the sweep takes over.
        if (heap->length > 0 && 30 * n < items[0]) {
            do {
                int p = lu_iheap_pop_max(heap);
                marks[p] = 0;
                double v = y[p];
                y[p] = 0.0;
                if (std::fabs(v) <= kLuDrop) continue;
                x[p2r[p]] += v;
                for (int k = f->l_row_beg[p], end = f->l_row_end[p]; k < end; ++k) {
                    int q = ri[k];
                    y[q] += v * rv[k];
                    if (!marks[q]) {
                        marks[q] = 1;
                        if (q < lf) stack[nstack++] = q;
                        else lu_iheap_push_max(heap, q);
                    }
                }
            } while (heap->length > 0 && 20 * heap->length < items[0]);
        }
        // The heap was given up or not started. The pending values sit in y, so dropping the marks
        // and sweeping from the largest waiting position finishes them, stacked ones included.
        if (heap->length > 0) {
            for (int k = 0; k < heap->length; ++k) marks[items[k]] = 0;
            for (int k = 0; k < nstack; ++k) marks[stack[k]] = 0;
            lower_add_scatter(f, x, y, items[0]);
            return;
        }
        for (int k = 0; k < nstack; ++k) {
            int p = stack[k];
            marks[p] = 0;
            if (std::fabs(y[p]) > kLuDrop) x[p2r[p]] += y[p];
            y[p] = 0.0;
        }
        return;
    }
    // Too many positions for the heap: scale them, drop the marks and sweep from the largest one.
    int h = -1;
    for (int k = 0; k < n; ++k) {
        int p = items[k];
        marks[p] = 0;
        y[p] *= dinv[p];
        if (p > h) h = p;
    }
    lower_add_scatter(f, x, y, h);
}

// Adds alpha times row d of the inverse to x. After an update d is not looked at: the last eta
// stands in for the row, so d has to be the slot that update replaced.
void lu_add_inverse_row(LuFactor *f, double *x, double alpha, int d) {
    if (f->update_count == 0) {
        PackedVector row{0, f->row_cache.indices, f->row_cache.values};
        lu_btran_unit(f, &row, d);
        for (int k = 0; k < row.length; ++k) x[row.indices[k]] += alpha * row.values[k];
        // The solve used the row cache's arrays as its buffer, so whatever row was cached there is
        // gone and the cache is marked empty.
        f->row_cache.length = 0;
        f->row_cache_index = -1;
        return;
    }
    // Slot d got its U column from the last update, whose U row is empty: e_d^T U^-1 is the
    // unit vector of that row's position and the last row eta turns it into its own entries.
    PackedVector eta;
    lu_eta_last_view(&f->etas, &eta);
    double *y = f->pos_work;
    for (int k = 0; k < eta.length; ++k) y[eta.indices[k]] = alpha * eta.values[k];
    // The last eta is already contained in y, so it must not be applied again; it is restored
    // afterwards because later solves need it.
    lu_eta_hide_last(&f->etas);
    lu_btran_lower_add(f, x, y, eta.length, eta.indices, f->outer_work, f->pos_mark, &f->heap);
    lu_eta_restore_last(&f->etas);
}

namespace {

// State passed from the upper to the lower half. Positions stored for the first vector are in
// list2 as well, so n1 <= n2.
struct AltWork {
    LuFactor *f;
    double *w1, *w2;    // by position: pos_work, pos_work2
    double *x1, *x2;    // by slot: outer_work, outer_work2
    // Holds positions until the lower half has copied them, then is refilled with rows.
    int *list1;         // first list (out1's index array)
    int *list2;         // second list (row_mark, cleared by the lower half)
    int n1, n2;
    PackedVector *out1;
    double *out2;
};

// One U order of the two-vector U-transposed solve; marks and pushes new slots when heap set.
// Returns true when a first-vector value was stored.
bool alt_upper_step(AltWork &w, int t, int *marks, IntHeap *heap) {
    LuFactor *f = w.f;
    const int j = f->order_to_slot[t];
    double a = w.x1[j], b = w.x2[j];
    w.x1[j] = 0.0;
    w.x2[j] = 0.0;
    // The first vector decides what is kept. With a = 0 a second value of 5e-7 is dropped, but
    // beside a nonzero a it is stored and spread too.
    const bool first = std::fabs(a) > kLuDrop;
    if (!first && std::fabs(b) <= kSecondDrop) return false;
    const int p = f->order_to_pos[t];
    if (first) {
        w.w1[p] = a;
        w.list1[w.n1++] = p;
    }
    w.w2[p] = b;
    w.list2[w.n2++] = p;
    const int *ri = f->u_row_ind;
    const double *rv = f->u_row_val;
    for (int k = f->u_row_beg[p], end = f->u_row_end[p]; k < end; ++k) {
        int s = ri[k];
        if (first) w.x1[s] -= a * rv[k];
        w.x2[s] -= b * rv[k];
        if (heap && !marks[s]) {
            marks[s] = 1;
            lu_iheap_push_min(heap, f->slot_to_order[s]);
        }
    }
    return first;
}

// Solves with the unit vector of slot d and with rhs2 in one walk over the orders. rhs2 lists
// slots and holds its values by slot. The walk starts at the smallest order that has a nonzero.
void lu_btran_two_upper(AltWork &w, int d, const IndexedVector *rhs2) {
    LuFactor *f = w.f;
    const int m = f->dim;
    // Indexed by slot here but by position in the lower half, so the marks have to be zero again
    // before this function ends.
    int *marks = f->pos_mark;
    IntHeap *heap = &f->heap;
    int *noted = heap->items;
    int nn = 0;
    w.x1[d] = 1.0;
    marks[d] = 1;
    noted[nn++] = f->slot_to_order[d];
    for (int k = 0; k < rhs2->nnz; ++k) {
        int j = rhs2->indices[k];
        w.x2[j] = rhs2->values[j];
        if (!marks[j]) {
            marks[j] = 1;
            noted[nn++] = f->slot_to_order[j];
        }
    }
    int e = m;
    for (int k = 0; k < nn; ++k)
        if (noted[k] < e) e = noted[k];
    // At most 30 orders are left, so a plain loop replaces the heap.
    if (m - e < 31) {
        for (int k = 0; k < nn; ++k) marks[f->order_to_slot[noted[k]]] = 0;
    } else {
        heap->length = 0;
        for (int k = 0; k < nn; ++k) lu_iheap_push_min(heap, noted[k]);
        // Stays m when the heap runs empty, which makes the final loop do nothing.
        e = m;
        while (heap->length > 0) {
            int t = lu_iheap_pop_min(heap);
            marks[f->order_to_slot[t]] = 0;
            bool stored = alt_upper_step(w, t, marks, heap);
            // Checked just after a first-vector value was stored. Twelve waiting orders with the
            // smallest at 100 give 120 >= 100 and change to the plain loop; with the smallest at
            // 500 the heap goes on.
            if (stored && heap->length > 0 && 10 * heap->length >= heap->items[0]) {
                e = heap->items[0];
                break;
            }
        }
        for (int k = 0; k < heap->length; ++k) marks[f->order_to_slot[heap->items[k]]] = 0;
    }
    for (int t = e; t < m; ++t) alt_upper_step(w, t, nullptr, nullptr);
}

inline void alt_push1(PackedVector *out, int row, double v) {
    out->indices[out->length] = row;
    out->values[out->length++] = v;
}

// Dot form of L transposed for both vectors from position h down (W unscaled, exact-zero
// tests); Z1 = outer_work and Z2 = outer_work2 by row.
void lu_btran_two_lower_dot(AltWork &w, int h) {
    LuFactor *f = w.f;
    const int lf = f->l_free;
    const int *p2r = f->pos_to_row;
    const double *dinv = f->u_diag_inv;
    const int *li = f->l_col_ind;
    const double *lv = f->l_col_val;
    double *z1 = f->outer_work, *z2 = f->outer_work2;
    auto result = [&](int p, const double *wv, const double *z) {
        double s = wv[p] * dinv[p];
        for (int k = f->l_col_beg[p], end = f->l_col_end[p]; k < end; ++k) s += z[li[k]] * lv[k];
        return s;
    };
    int p = h;
    // Testing p >= lf first also covers h = -1. While one vector has had no nonzero yet, its
    // results are exactly zero, so the two opening loops compute the other one alone until both
    // are needed.
    if (p >= lf && w.w1[p] == 0.0) {
        for (; p >= lf && w.w1[p] == 0.0; --p) {
            double s2 = result(p, w.w2, z2);
            z2[p2r[p]] = s2;
            w.out2[p2r[p]] = s2;
            w.w2[p] = 0.0;
        }
    } else {
        for (; p >= lf && w.w2[p] == 0.0; --p) {
            double s1 = result(p, w.w1, z1);
            if (s1 != 0.0) {
                alt_push1(w.out1, p2r[p], s1);
                z1[p2r[p]] = s1;
            }
            w.w1[p] = 0.0;
        }
    }
    for (; p >= lf; --p) {
        double s1 = result(p, w.w1, z1);
        double s2 = result(p, w.w2, z2);
        if (s1 != 0.0) {
            alt_push1(w.out1, p2r[p], s1);
            z1[p2r[p]] = s1;
        }
        z2[p2r[p]] = s2;
        w.out2[p2r[p]] = s2;
        w.w1[p] = 0.0;
        w.w2[p] = 0.0;
    }
    for (int q = h; q >= lf; --q) {
        z1[p2r[q]] = 0.0;
        z2[p2r[q]] = 0.0;
    }
    for (int q = 0; q < lf; ++q) {
        if (w.w1[q] != 0.0) alt_push1(w.out1, p2r[q], w.w1[q] * dinv[q]);
        w.out2[p2r[q]] = w.w2[q] * dinv[q];
        w.w1[q] = 0.0;
        w.w2[q] = 0.0;
    }
}

// One position of the scatter form for both vectors (W scaled); new positions reached are
// marked and pushed (or stacked below l_free) when heap is set.
void alt_lower_step(AltWork &w, int p, int *marks, IntHeap *heap, int *stack, int *nstack) {
    LuFactor *f = w.f;
    const int row = f->pos_to_row[p];
    double a = w.w1[p], b = w.w2[p];
    w.w1[p] = 0.0;
    w.w2[p] = 0.0;
    const bool first = std::fabs(a) > kLuDrop;
    // Same rule as in alt_upper_step: a small second value survives if the first one is kept.
    if (!first && std::fabs(b) <= kSecondDrop) return;
    if (first) alt_push1(w.out1, row, a);
    w.out2[row] = b;
    const int *ri = f->l_row_ind;
    const double *rv = f->l_row_val;
    for (int k = f->l_row_beg[p], end = f->l_row_end[p]; k < end; ++k) {
        int q = ri[k];
        if (first) w.w1[q] += a * rv[k];
        w.w2[q] += b * rv[k];
        if (heap && !marks[q]) {
            marks[q] = 1;
            if (q < f->l_free) stack[(*nstack)++] = q;
            else lu_iheap_push_max(heap, q);
        }
    }
}

// Positions below l_free (and stacked ones): both results taken as they stand (W scaled).
inline void alt_lower_final(AltWork &w, int p) {
    const int row = w.f->pos_to_row[p];
    w.out2[row] = w.w2[p];
    if (std::fabs(w.w1[p]) > kLuDrop) alt_push1(w.out1, row, w.w1[p]);
    w.w1[p] = 0.0;
    w.w2[p] = 0.0;
}

void lu_btran_two_lower(AltWork &w) {
    LuFactor *f = w.f;
    const int m = f->dim;
    const int lf = f->l_free;
    int *marks = f->pos_mark;
    IntHeap *heap = &f->heap;
    w.out1->length = 0;
    // The choice rests on the first vector's count alone.
    if (f->dense_mode || 20 * w.n1 >= m) {
        // list2 is borrowed row_mark storage and has to go back zeroed.
        for (int k = 0; k < w.n2; ++k) w.list2[k] = 0;
        lu_eta_apply_trans_dense(&f->etas, w.w1);
        lu_eta_apply_trans_dense(&f->etas, w.w2);
        int h = m - 1;
        while (h >= 0 && w.w1[h] == 0.0 && w.w2[h] == 0.0) --h;
        lu_btran_two_lower_dot(w, h);
        return;
    }
    int *items = heap->items;
    int h = 0;
    for (int k = 0; k < w.n1; ++k) {
        int p = w.list1[k];
        if (!marks[p]) {
            marks[p] = 1;
            items[h++] = p;
        }
    }
    for (int k = 0; k < w.n2; ++k) {
        int p = w.list2[k];
        w.list2[k] = 0;
        if (!marks[p]) {
            marks[p] = 1;
            items[h++] = p;
        }
    }
    lu_eta_apply_trans_list(&f->etas, w.w1, marks, items, &h, heap->capacity);
    lu_eta_apply_trans_list(&f->etas, w.w2, marks, items, &h, heap->capacity);
    // Computed in double because the product can exceed int. With m = 1000 and l_free = 500, the
    // dot form starts at h = 100.
    if (20.0 * h * (m - lf) >= (double)m * m) {
        int top = -1;
        for (int k = 0; k < h; ++k) {
            marks[items[k]] = 0;
            if (items[k] > top) top = items[k];
        }
        lu_btran_two_lower_dot(w, top);
        return;
    }
    const double *dinv = f->u_diag_inv;
    int *stack = f->u_col_count;   // positions below l_free; int scratch between factorisations
    int nstack = 0;
    heap->length = 0;
    for (int k = 0; k < h; ++k) {
        int p = items[k];
        w.w1[p] *= dinv[p];
        w.w2[p] *= dinv[p];
        if (p < lf) stack[nstack++] = p;
        else lu_iheap_push_max(heap, p);
    }
    int pops = 0;
    // The first pop needs a sparser heap than later ones. Five positions with top 140 fail at once
    // (150 >= 140), but after a pop five with top 60 continue (50 < 60).
    while (heap->length > 0 && (pops ? 10 : 30) * heap->length < items[0]) {
        int p = lu_iheap_pop_max(heap);
        ++pops;
        marks[p] = 0;
        alt_lower_step(w, p, marks, heap, stack, &nstack);
    }
    if (heap->length > 0) {
        int top = items[0];
        for (int k = 0; k < heap->length; ++k) marks[items[k]] = 0;
        for (int k = 0; k < nstack; ++k) marks[stack[k]] = 0;
        heap->length = 0;
        for (int p = top; p >= lf; --p) alt_lower_step(w, p, nullptr, nullptr, nullptr, nullptr);
        // Taken last, once the sweep has delivered its contributions to these positions.
        for (int p = 0; p < lf; ++p) alt_lower_final(w, p);
        return;
    }
    for (int k = 0; k < nstack; ++k) {
        marks[stack[k]] = 0;
        alt_lower_final(w, stack[k]);
    }
}

}  // namespace

void lu_btran_unit_alt(LuFactor *f, PackedVector *out1, int d, double *out2,
                       const IndexedVector *rhs2) {
    const int m = f->dim;
    // The lower half writes out2 just for rows it reaches, so the others need their zero from
    // here.
    for (int i = 0; i < m; ++i) out2[i] = 0.0;
    AltWork w{f, f->pos_work, f->pos_work2, f->outer_work, f->outer_work2, out1->indices,
              f->row_mark, 0, 0, out1, out2};
    lu_btran_two_upper(w, d, rhs2);
    lu_btran_two_lower(w);
}

// Builds a right-hand side of +1 and -1 entries while solving, taking at each order the sign that
// makes the result and the pending sums larger in 1-norm.
int lu_btran_condest(LuFactor *f, double *out, double *z) {
    const int m = f->dim;
    double *x = f->outer_work;
    const int *ri = f->u_row_ind;
    const double *rv = f->u_row_val;
    for (int t = 0; t < m; ++t) {
        const int j = f->order_to_slot[t], p = f->order_to_pos[t];
        const int beg = f->u_row_beg[p], end = f->u_row_end[p];
        const double a = x[j];
        // The two candidate results for right-hand side -1 and +1. With a = 0 and one entry 0.5
        // whose sum is 2, gm = 1 + 1.5 and gp = 1 + 2.5, so +1 is taken and the sum becomes 2.5. A
        // tie takes +1.
        const double zm = -1.0 - a, zp = 1.0 - a;
        double gm = std::fabs(zm), gp = std::fabs(zp);
        for (int k = beg; k < end; ++k) {
            gm += std::fabs(x[ri[k]] + zm * rv[k]);
            gp += std::fabs(x[ri[k]] + zp * rv[k]);
        }
        const double zc = gm > gp ? zm : zp;
        if (zc > kCondOverflow) {
            // outer_work is cleared before the early return too, since other solves expect it to
            // be zero.
            for (int i = 0; i < m; ++i) x[i] = 0.0;
            return Err::CondOverflow;
        }
        for (int k = beg; k < end; ++k) x[ri[k]] += zc * rv[k];
        z[p] = zc;
    }
    for (int i = 0; i < m; ++i) x[i] = 0.0;
    lu_btran_lower_dense(f, out, z);
    return 0;
}
