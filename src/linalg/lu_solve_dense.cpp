// Dense FTRAN and BTRAN: ordered sweeps over every position and U order with no index list
// or mark. They serve dense right-hand sides (basic values, duals) and are the reference the
// sparse forms must agree with.
#include <cmath>

#include "linalg/lu_solve.h"

void lu_ftran_dense(LuFactor *f, double *dst, const double *src) {
    const int m = f->dim;
    double *w = f->dense_work;
    const double *dinv = f->u_diag_inv;
    const int *p2r = f->pos_to_row;
    if (dst != src)
        for (int i = 0; i < m; ++i) dst[i] = src[i];

    // L and scaling; dst is the row-indexed work vector here.
    for (int p = 0; p < f->l_free; ++p) w[p] = dst[p2r[p]] * dinv[p];
    const int *li = f->l_col_ind;
    const double *lv = f->l_col_val;
    for (int p = f->l_free; p < m; ++p) {
        double v = dst[p2r[p]];
        if (std::fabs(v) > kLuDrop) {
            w[p] = v * dinv[p];
            lu_scatter_add(dst, li, lv, f->l_col_beg[p], f->l_col_end[p], v);
        } else {
            w[p] = 0.0;
        }
    }

    lu_eta_apply_dense(&f->etas, w);

    // U in descending order; dst becomes slot-indexed.
    const int *ui = f->u_col_ind;
    const double *uv = f->u_col_val;
    for (int t = m - 1; t >= f->u_free; --t) {
        double v = w[f->order_to_pos[t]];
        int d = f->order_to_slot[t];
        if (std::fabs(v) <= kLuDrop) {
            dst[d] = 0.0;
            continue;
        }
        lu_scatter_add(w, ui, uv, f->u_col_beg[d], f->u_col_end[d], -v);
        dst[d] = v;
    }
    for (int t = 0; t < f->u_free && t < m; ++t) dst[f->order_to_slot[t]] = w[f->order_to_pos[t]];
}

void lu_btran_dense(LuFactor *f, double *dst, const double *src) {
    const int m = f->dim;
    double *w = f->dense_work;
    const int *o2s = f->order_to_slot, *o2p = f->order_to_pos;
    if (dst != src)
        for (int i = 0; i < m; ++i) dst[i] = src[i];

    // U transposed: w[pos of t] = dst[slot of t] - sum over U column entries of w * u.
    int first = 0;
    while (first < m && dst[o2s[first]] == 0.0) ++first;
    for (int t = 0; t < first; ++t) w[o2p[t]] = 0.0;
    for (int t = first; t < f->u_free; ++t) w[o2p[t]] = dst[o2s[t]];
    const int *ui = f->u_col_ind;
    const double *uv = f->u_col_val;
    for (int t = first > f->u_free ? first : f->u_free; t < m; ++t) {
        int d = o2s[t];
        double s0 = dst[d], s1 = 0.0;
        int k = f->u_col_beg[d];
        const int end = f->u_col_end[d];
        for (; k + 1 < end; k += 2) {
            s0 -= w[ui[k]] * uv[k];
            s1 -= w[ui[k + 1]] * uv[k + 1];
        }
        if (k < end) s0 -= w[ui[k]] * uv[k];
        w[o2p[t]] = s0 + s1;
    }
    lu_btran_lower_dense(f, dst, w);
}

void lu_btran_lower_dense(LuFactor *f, double *dst, double *w) {
    const int m = f->dim;
    const int *p2r = f->pos_to_row;
    const double *dinv = f->u_diag_inv;
    lu_eta_apply_trans_dense(&f->etas, w);

    int top = m - 1;
    while (top >= 0 && w[top] == 0.0) --top;
    for (int p = m - 1; p > top; --p) dst[p2r[p]] = 0.0;

    const int lf = f->l_free;
    if (f->dense_mode) {
        // Gather form: the rows of L column p belong to later positions and are final.
        const int *li = f->l_col_ind;
        const double *lv = f->l_col_val;
        for (int p = top; p >= lf; --p) {
            double s0 = w[p] * dinv[p], s1 = 0.0;
            int k = f->l_col_beg[p];
            const int end = f->l_col_end[p];
            for (; k + 1 < end; k += 2) {
                s0 += dst[li[k]] * lv[k];
                s1 += dst[li[k + 1]] * lv[k + 1];
            }
            if (k < end) s0 += dst[li[k]] * lv[k];
            dst[p2r[p]] = s0 + s1;
        }
    } else {
        // Scatter form over the row-wise copy of L.
        for (int p = lf; p <= top; ++p) w[p] *= dinv[p];
        const int *ri = f->l_row_ind;
        const double *rv = f->l_row_val;
        for (int p = top; p >= lf; --p) {
            double v = w[p];
            dst[p2r[p]] = v;
            if (v == 0.0) continue;
            lu_scatter_add(w, ri, rv, f->l_row_beg[p], f->l_row_end[p], v);
        }
    }
    for (int p = 0; p < lf; ++p) dst[p2r[p]] = w[p] * dinv[p];
}
