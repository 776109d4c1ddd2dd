// The dense end of the factorisation: once the active submatrix is dense, its k rows and
// columns are loaded into a k x k row-major array and factored by Gaussian elimination with
// the largest entry of each row as pivot (column interchanges). The L columns and U rows
// come out in the same form as the sparse pivots, so nothing downstream tells them apart.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/lu_internal.h"
#include "linalg/simplex_code.h"
#include "linalg/sparse_vector.h"

// Packs the U rows of the pivoted rows to the bottom of the row file without header slots;
// the active rows' entries are in the dense array by now and need no room.
static void compact_rows_dense(LuWork *w) {
    LuFactor *f = w->f;
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    int to = 0;
    // Visit rows in file order so that a move never overwrites a row not yet moved.
    int k = 0;
    int end = w->row_end;
    while (k < end) {
        int r = ri[k];
        if (r < 0) {
            ++k;
            continue;
        }
        int from = k + 1;
        int l = f->u_row_len[r];
        if (w->rflag[r]) {
            if (to != from) {
                std::memmove(ri + to, ri + from, (size_t)l * sizeof(int));
                std::memmove(rv + to, rv + from, (size_t)l * sizeof(double));
            }
            f->u_row_beg[r] = to;
            to += l;
        }
        k = from + l;
    }
    w->row_end = to;
}

// Moves the L entries to the top of a row file grown by g slots.
static void move_l_top(LuWork *w, int old_cap, int g, int P) {
    LuFactor *f = w->f;
    int lbeg = f->l_top + 1;
    int cnt = old_cap - lbeg;
    if (cnt > 0) {
        std::memmove(f->u_row_ind + lbeg + g, f->u_row_ind + lbeg, (size_t)cnt * sizeof(int));
        std::memmove(f->u_row_val + lbeg + g, f->u_row_val + lbeg, (size_t)cnt * sizeof(double));
    }
    for (int p = 0; p < P; ++p) f->l_col_beg[p] += g;
    f->l_top += g;
}

int lu_dense_block(LuWork *w) {
    LuFactor *f = w->f;
    const int m = w->m;
    const int P = w->pivots;
    const int k = m - P;
    if ((double)k * (double)k > (double)kLuEntryLimit) return SPX_DENSE_TOO_LARGE;
    const size_t kk = (size_t)k * (size_t)k;
    f->factor_work += 2.0 * (double)k * (double)k * (double)k / 3.0;

    double *a = nullptr;
    bool own = false;
    if (f->u_col_val && (size_t)f->u_col_capacity >= kk) {
        a = f->u_col_val;
        std::memset(a, 0, kk * sizeof(double));
    } else {
        a = alloc_zeroed<double>(kk);
        if (!a) return SPX_DENSE_TOO_LARGE;
        own = true;
    }
    int *map = w->wlist;     // slot -> dense column
    int *perm = w->dperm;    // dense column -> slot, permuted with the interchanges
    int status = 0;

    // Columns and rows in the order of the count lists.
    int nc = 0;
    for (int c = 0; c <= std::min(k, w->N) && nc < k; ++c)
        for (int s = w->chead[c]; s >= 0 && nc < k; s = w->cnext[s]) {
            if (w->sflag[s]) continue;
            map[s] = nc;
            perm[nc++] = s;
        }
    for (int j = nc; j < k; ++j) perm[j] = -1;   // fewer slots than rows: empty columns
    int nr = 0;
    for (int c = 0; c <= std::min(k, w->N) && nr < k; ++c)
        for (int r = w->rhead[c]; r >= 0 && nr < k; r = w->rnext[r]) {
            if (w->rflag[r]) continue;
            f->pos_to_row[P + nr] = r;
            double *row = a + (size_t)nr * k;
            for (int q = f->u_row_beg[r], e = q + f->u_row_len[r]; q < e; ++q)
                row[map[f->u_row_ind[q]]] = f->u_row_val[q];
            ++nr;
        }

    // Room for up to k^2 - k entries of L and U between the row file end and l_top.
    long long need = (long long)kk - k;
    long long free_slots = (long long)f->l_top + 1 - w->row_end;
    if (free_slots < need) {
        compact_rows_dense(w);
        free_slots = (long long)f->l_top + 1 - w->row_end;
    }
    if (free_slots < need) {
        long long old_cap = f->row_file_capacity;
        long long nc2 = old_cap + need - free_slots;
        if (nc2 >= kLuDenseRefused) {
            status = SPX_DENSE_TOO_LARGE;
        } else {
            bool ok = realloc_array(&f->u_row_ind, (size_t)nc2 + 1);
            f->l_col_ind = f->u_row_ind;
            ok = ok && realloc_array(&f->u_row_val, (size_t)nc2);
            f->l_col_val = f->u_row_val;
            if (!ok) {
                status = SPX_DENSE_TOO_LARGE;
            } else {
                if (old_cap > 0 && !f->files_reduced) *w->rmult *= (double)nc2 / (double)old_cap;
                f->row_file_capacity = (int)nc2;
                move_l_top(w, (int)old_cap, (int)(nc2 - old_cap), P);
            }
        }
    }
    if (status) {
        if (own) mem_free(&a);
        return status;
    }

    // Factor: row i takes the largest entry among columns i..k-1 as its pivot.
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    long long lwritten = 0;
    for (int i = 0; i < k; ++i) {
        double *ai = a + (size_t)i * k;
        int c = i;
        double best = std::fabs(ai[i]);
        for (int j = i + 1; j < k; ++j) {
            double v = std::fabs(ai[j]);
            if (v > best) {
                best = v;
                c = j;
            }
        }
        if (best < w->tol || perm[c] < 0) {
            status = Err::BasisSingular;
            f->l_col_beg[P + i] = f->l_top + 1;
            f->l_col_end[P + i] = 0;
            continue;
        }
        int lstart = f->l_top;
        for (int l = i + 1; l < k; ++l) {
            double v = a[(size_t)l * k + c];
            if (v != 0.0) {
                ri[f->l_top] = l;
                rv[f->l_top] = -v;
                f->l_top -= 1;
            }
        }
        int lcount = lstart - f->l_top;
        lwritten += lcount;
        f->l_col_beg[P + i] = f->l_top + 1;
        f->l_col_end[P + i] = lcount;
        w->rflag[f->pos_to_row[P + i]] = 1;
        if (c != i) {
            for (int l = 0; l < k; ++l) std::swap(a[(size_t)l * k + c], a[(size_t)l * k + i]);
            std::swap(perm[c], perm[i]);
        }
        double inv = 1.0 / ai[i];
        ai[i] = inv;
        for (int j = i + 1; j < k; ++j) ai[j] *= inv;
        // Rows below: a(l, j) += v * a(i, j) for the L entries (l, v) just written.
        for (int q = f->l_top + 1; q <= lstart; ++q) {
            double v = rv[q];
            double *al = a + (size_t)ri[q] * k;
            svec_dense_axpy(al + i + 1, v, ai + i + 1, k - i - 1);
        }
    }
    for (int i = 0; i < k; ++i) {
        f->order_to_slot[P + i] = perm[i];
        if (perm[i] >= 0) map[perm[i]] = i;
    }
    w->fill += lwritten;

    if (status != 0 || w->trial) {
        // Flags only. The pivots of the block enter the condition test; an unpivoted dense
        // row gets the neutral 1.0.
        for (int i = 0; i < k; ++i) {
            bool done = w->rflag[f->pos_to_row[P + i]];
            if (done && perm[i] >= 0) w->sflag[perm[i]] = 1;
            f->u_diag_inv[P + i] = done ? a[(size_t)i * k + i] : 1.0;
        }
        w->pivots = m;
        if (own) mem_free(&a);
        return status;
    }

    for (int i = 0; i < k; ++i) {
        double d = a[(size_t)i * k + i];
        f->u_diag_inv[P + i] = d;
        w->sflag[perm[i]] = 1;
        int e = f->l_col_beg[P + i] + f->l_col_end[P + i];
        for (int q = f->l_col_beg[P + i]; q < e; ++q) {
            rv[q] *= d;
            ri[q] = f->pos_to_row[P + ri[q]];
        }
    }

    // U rows at the row file end, without headers.
    long long uwritten = 0;
    int at = w->row_end;
    for (int i = 0; i < k; ++i) {
        const double *ai = a + (size_t)i * k;
        int r = f->pos_to_row[P + i];
        f->u_row_beg[r] = at;
        int start = at;
        for (int j = i + 1; j < k; ++j) {
            if (ai[j] != 0.0) {
                ri[at] = perm[j];
                rv[at] = ai[j];
                ++at;
            }
        }
        f->u_row_len[r] = at - start;
        uwritten += at - start;
    }
    w->row_end = at;
    w->fill += uwritten + k - w->active;   // with the L entries added above
    w->active = 0;
    w->pivots = m;
    if (own) mem_free(&a);
    return 0;
}

// Keeps the L columns of the dense block (positions P .. m-1) as a dense array once the
// factor's storage is final, when the block's L is at least half full (so the copy holds at
// most twice its entries). Without room the solves use the L columns as before.
void lu_dense_keep_l(LuFactor *f, int P) {
    const int m = f->dim;
    const int k = m - P;
    f->dense_k = 0;
    if (P < 0 || k < 2) return;
    long long entries = 0;
    for (int p = P; p < m; ++p) entries += f->l_col_end[p] - f->l_col_beg[p];
    const size_t size = lu_dense_l_offset(k, k);
    if (2 * (size_t)entries < size) return;
    if (!lu_hold_doubles(&f->dense_l, &f->dense_l_capacity, size)) return;
    double *d = f->dense_l;
    std::fill_n(d, size, 0.0);
    for (int i = 0; i < k; ++i) {
        double *col = d + lu_dense_l_offset(k, i);   // block rows i+1 .. k-1
        const int first = P + i + 1;
        for (int q = f->l_col_beg[P + i], e = f->l_col_end[P + i]; q < e; ++q)
            col[f->row_to_pos[f->l_col_ind[q]] - first] = f->l_col_val[q];
    }
    f->dense_k = k;
}
