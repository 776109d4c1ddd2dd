// Fresh LU factorisation of a basis: right-looking sparse Gaussian elimination in four
// phases. Column singletons and row singletons take the triangular parts of B without fill;
// Markowitz pivoting with a threshold factors the nucleus; a dense LU finishes it once the
// active part has become dense. This file holds the frame: counts and row file, the
// singleton phases, the storage of the finished factor and the condition test.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/lu_internal.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"

// ---- counts and row file --------------------------------------------------------------

static inline bool row_masked_out(const LuWork *w, int r) { return w->mask && !w->mask[r]; }

// Per slot its active count, per row its number of entries; returns the total. The matrix
// arrays are read through locals, and the masked count has its own loop, so that the loop
// over the entries holds no load the stores into the counts could alias.
static long long count_basis(LuWork *w) {
    const LuBasisMatrix *b = w->b;
    int *__restrict len = w->f->u_row_len;
    int *__restrict ccount = w->ccount;
    const int *head = w->head;
    const int *matbeg = b->matbeg, *matend = b->matend, *matind = b->matind;
    const int *slack_row = b->slack_row;
    const int *mask = w->mask;
    const int range_end = b->range_end, n = w->n;
    for (int r = 0; r < w->m; ++r) len[r] = 0;
    long long total = 0;
    for (int d = 0; d < n; ++d) {
        int c = head[d];
        int cnt = 0;
        if (c < range_end) {
            const int kb = matbeg[c], ke = matend[c];
            if (!mask) {
                for (int k = kb; k < ke; ++k) ++len[matind[k]];
                cnt = ke - kb;
            } else {
                for (int k = kb; k < ke; ++k) {
                    int r = matind[k];
                    if (!mask[r]) continue;
                    ++len[r];
                    ++cnt;
                }
            }
        } else {
            int r = slack_row[c - range_end];
            if (!mask || mask[r]) {
                ++len[r];
                cnt = 1;
            }
        }
        ccount[d] = cnt;
        total += cnt;
    }
    for (int d = n; d < w->N; ++d) ccount[d] = 0;
    return total;
}

// Resizes an index/value pair whose entries are not needed any more. Resizing the blocks
// rather than freeing them and asking for new ones lets the runtime keep their pages mapped
// (a large block is moved by remapping), where fresh blocks fault in page by page on first
// touch, in every factorisation that outgrows the last. false when out of memory: both
// arrays are then freed.
static bool resize_pair(int **ind, double **val, size_t nind, size_t nval) {
    if (realloc_array(ind, nind) && realloc_array(val, nval)) return true;
    mem_free(ind);
    mem_free(val);
    return false;
}

static int size_row_file(LuWork *w, long long total) {
    LuFactor *f = w->f;
    double want = std::trunc((double)total * *w->rmult + (double)w->m);
    double least = (double)total + (double)w->m + 1.0;
    if (want < least) want = least;
    if (want > (double)INT_MAX) return QVRERR_NO_MEMORY;
    int need = (int)want;
    if (!f->u_row_ind || !f->u_row_val || f->row_file_capacity < need) {
        f->row_file_capacity = 0;
        if (!resize_pair(&f->u_row_ind, &f->u_row_val, (size_t)need + 1, (size_t)need)) {
            f->l_col_ind = nullptr;
            f->l_col_val = nullptr;
            return QVRERR_NO_MEMORY;
        }
        f->row_file_capacity = need;
    }
    f->l_col_ind = f->u_row_ind;
    f->l_col_val = f->u_row_val;
    return 0;
}

// Rows in ascending order, each after its header slot, entries in ascending slot order.
static void build_row_file(LuWork *w) {
    LuFactor *f = w->f;
    const LuBasisMatrix *b = w->b;
    int *__restrict ri = f->u_row_ind;
    double *__restrict rv = f->u_row_val;
    int *__restrict cur = f->u_row_end;
    int *beg = f->u_row_beg;
    const int *len = f->u_row_len;
    const int *rflag = w->rflag;
    int at = 0;
    for (int r = 0; r < w->m; ++r) {
        if (rflag[r]) {
            beg[r] = cur[r] = 0;
            continue;
        }
        ri[at] = len[r] > 0 ? r : -1;
        beg[r] = cur[r] = at + 1;
        at += 1 + len[r];
    }
    w->row_end = at;
    const int *head = w->head;
    const int *matbeg = b->matbeg, *matend = b->matend, *matind = b->matind;
    const double *matval = b->matval;
    const int *slack_row = b->slack_row;
    const double *slack_sign = b->slack_sign;
    const int range_end = b->range_end, n = w->n;
    for (int d = 0; d < n; ++d) {
        int c = head[d];
        if (c < range_end) {
            for (int k = matbeg[c], ke = matend[c]; k < ke; ++k) {
                int r = matind[k];
                if (rflag[r]) continue;
                int q = cur[r]++;
                ri[q] = d;
                rv[q] = matval[k];
            }
        } else {
            int r = slack_row[c - range_end];
            if (rflag[r]) continue;
            int q = cur[r]++;
            ri[q] = d;
            rv[q] = slack_sign[c - range_end];
        }
    }
}

// ---- singleton phases -----------------------------------------------------------------

static void column_singletons(LuWork *w) {
    LuFactor *f = w->f;
    const LuBasisMatrix *b = w->b;
    int *list = w->wlist;
    int *len = f->u_row_len, *beg = f->u_row_beg;
    int *ccount = w->ccount, *sflag = w->sflag, *rflag = w->rflag;
    const int *head = w->head;
    const int *matbeg = b->matbeg, *matend = b->matend, *matind = b->matind;
    const double *matval = b->matval;
    const int range_end = b->range_end;
    const double tol = w->tol;
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    int nl = 0;
    for (int d = 0; d < w->n; ++d)
        if (!sflag[d] && ccount[d] == 1) list[nl++] = d;
    const int start = w->pivots;
    int pivots = start;
    long long removed = 0;
    for (int t = 0; t < nl; ++t) {
        int d = list[t];
        if (ccount[d] == 0 || sflag[d]) continue;
        int c = head[d];
        int r = -1;
        double a = 0.0;
        bool slack = c >= range_end;
        if (!slack) {
            for (int k = matbeg[c]; k < matend[c]; ++k) {
                if (!rflag[matind[k]]) {
                    r = matind[k];
                    a = matval[k];
                    break;
                }
            }
            if (r < 0 || std::fabs(a) < tol) continue;
        } else {
            r = b->slack_row[c - range_end];
            a = b->slack_sign[c - range_end];
            if (rflag[r]) continue;
        }
        int p = pivots++;
        f->pos_to_row[p] = r;
        f->order_to_slot[p] = d;
        rflag[r] = 1;
        sflag[d] = 1;
        f->l_col_end[p] = 0;

        int bg = beg[r];
        int l = len[r];
        int last = bg + l - 1;
        int k = bg;
        while (ri[k] != d) ++k;
        ri[k] = ri[last];
        rv[k] = rv[last];
        ri[last] = -1;
        --l;
        len[r] = l;
        f->u_diag_inv[p] = 1.0 / a;
        if (l == 0) {
            ri[bg - 1] = -1;
        } else if (slack) {
            if (a < 0.0)
                for (int q = bg; q < bg + l; ++q) rv[q] = -rv[q];
        } else {
            double inv = 1.0 / a;
            for (int q = bg; q < bg + l; ++q) rv[q] *= inv;
        }
        removed += l;
        for (int q = bg; q < bg + l; ++q) {
            int s = ri[q];
            if (--ccount[s] == 1 && !sflag[s]) list[nl++] = s;
        }
    }
    w->pivots = pivots;
    w->active -= removed + (pivots - start);
    for (int p = start; p < pivots; ++p) f->l_col_beg[p] = f->l_top + 1;
}

// Removes from every unpivoted row the entries of pivoted slots; u_row_end holds the rows'
// physical lengths and is brought down to their counts.
static void purge_pivoted(LuWork *w) {
    LuFactor *f = w->f;
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    int *phys = f->u_row_end;
    const int *sflag = w->sflag;
    for (int r = 0; r < w->m; ++r) {
        if (w->rflag[r]) continue;
        int l = f->u_row_len[r];
        int lost = phys[r] - l;
        if (lost <= 0) continue;
        int bg = f->u_row_beg[r];
        int e = bg + phys[r];
        if (lost == 1) {
            int k = bg;
            while (!sflag[ri[k]]) ++k;
            ri[k] = ri[e - 1];
            rv[k] = rv[e - 1];
            ri[e - 1] = -1;
        } else {
            // Kept and pivoted slots mix without pattern: copy every entry and advance past
            // the kept ones only (an entry copied for nothing is overwritten by the next).
            int to = bg;
            for (int k = bg; k < e; ++k) {
                int s = ri[k];
                ri[to] = s;
                rv[to] = rv[k];
                to += sflag[s] == 0;
            }
            for (int k = to; k < e; ++k) ri[k] = -1;
        }
        phys[r] = l;
        if (l == 0) ri[bg - 1] = -1;
    }
}

static int row_singletons(LuWork *w, bool tight) {
    LuFactor *f = w->f;
    const LuBasisMatrix *b = w->b;
    int *len = f->u_row_len, *beg = f->u_row_beg, *phys = f->u_row_end;
    int *list = w->wlist;
    int *rflag = w->rflag, *sflag = w->sflag;
    const int *head = w->head;
    const int *matbeg = b->matbeg, *matend = b->matend, *matind = b->matind;
    const double *matval = b->matval;
    const int range_end = b->range_end;
    const double tol = w->tol;
    int nl = 0;
    for (int r = 0; r < w->m; ++r) {
        phys[r] = len[r];
        if (!rflag[r] && len[r] == 1) list[nl++] = r;
    }
    const int start = w->pivots;
    long long lentries = 0;
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    for (int t = 0; t < nl; ++t) {
        int r = list[t];
        if (rflag[r]) continue;
        if (len[r] == 0) {
            // A row emptied since the last purge still holds its entries and header in
            // place; one the purge emptied has neither, and a compaction since may have
            // given its old place to other rows.
            if (phys[r] > 0) ri[beg[r] - 1] = -1;
            continue;
        }
        int k = beg[r];
        while (sflag[ri[k]]) ++k;
        int d = ri[k];
        double a = rv[k];
        if (std::fabs(a) < tol) continue;
        int c = head[d];
        bool slack = c >= range_end;
        if (tight) {
            int need = slack ? 1 : w->ccount[d];
            if (f->l_top + 1 - w->row_end < need) {
                purge_pivoted(w);
                lu_compact_rows(w, -1, nullptr);
                for (int q = 0; q < w->m; ++q) phys[q] = len[q];
                int free_slots = f->l_top + 1 - w->row_end;
                if (free_slots - need < 0.2 * f->row_file_capacity)
                    lu_grow_rows(w, need - free_slots);
                if (f->l_top + 1 - w->row_end < need) return QVRERR_NO_MEMORY;
                ri = f->u_row_ind;
                rv = f->u_row_val;
            }
        }
        int p = w->pivots++;
        f->u_diag_inv[p] = 1.0 / a;
        int bg = beg[r];
        ri[bg - 1] = -1;
        for (int q = bg; q < bg + phys[r]; ++q) ri[q] = -1;
        len[r] = 0;
        phys[r] = 0;
        f->pos_to_row[p] = r;
        f->order_to_slot[p] = d;
        rflag[r] = 1;
        sflag[d] = 1;

        // L column p goes down from l_top: (row, -entry / pivot) for each unpivoted row.
        const int top0 = f->l_top;
        int top = top0;
        if (!slack) {
            for (int q = matbeg[c], qe = matend[c]; q < qe; ++q) {
                int i = matind[q];
                if (rflag[i]) continue;
                ri[top] = i;
                rv[top] = -matval[q] / a;
                --top;
                if (--len[i] == 1) list[nl++] = i;
            }
        } else {
            int i = b->slack_row[c - range_end];
            if (!rflag[i]) {
                ri[top] = i;
                rv[top] = -b->slack_sign[c - range_end] / a;
                --top;
                if (--len[i] == 1) list[nl++] = i;
            }
        }
        f->l_top = top;
        f->l_col_beg[p] = top + 1;
        f->l_col_end[p] = top0 - top;
        lentries += top0 - top;
    }
    purge_pivoted(w);
    w->active -= (w->pivots - start) + lentries;
    return 0;
}

// ---- finished factor ------------------------------------------------------------------

// Gives an index/value file room for want entries, keeping one that has it already; want 0
// frees it. QVRERR_NO_MEMORY when the allocation failed (capacity then 0).
static int reserve_file(int **ind, double **val, int *capacity, int want) {
    if (want == 0) {
        mem_free(ind);
        mem_free(val);
        *capacity = 0;
    } else if (!*ind || !*val || *capacity < want) {
        *capacity = 0;
        if (!resize_pair(ind, val, (size_t)want, (size_t)want)) return QVRERR_NO_MEMORY;
        *capacity = want;
    }
    return 0;
}

static int store_l_rows(LuWork *w, int *tmp_a, int *tmp_b) {
    LuFactor *f = w->f;
    const int m = w->m;
    int lcount = f->row_file_capacity - 1 - f->l_top;
    if (f->dense_mode) {
        mem_free(&f->l_row_ind);
        mem_free(&f->l_row_val);
        mem_free(&f->l_row_beg);
        mem_free(&f->l_row_end);
        f->l_row_capacity = 0;
        return 0;
    }
    if (!f->l_row_beg) f->l_row_beg = alloc_array<int>((size_t)m + 1);
    if (!f->l_row_end) f->l_row_end = alloc_array<int>((size_t)m + 1);
    if (!f->l_row_beg || !f->l_row_end) return QVRERR_NO_MEMORY;
    if (reserve_file(&f->l_row_ind, &f->l_row_val, &f->l_row_capacity, lcount))
        return QVRERR_NO_MEMORY;
    const int *li = f->l_col_ind;
    const double *lv = f->l_col_val;
    const int *lcb = f->l_col_beg, *lce = f->l_col_end;
    for (int r = 0; r < m; ++r) tmp_a[r] = 0;
    for (int p = f->l_free; p < m; ++p)
        for (int q = lcb[p], qe = lce[p]; q < qe; ++q) ++tmp_a[li[q]];
    int s = 0;
    for (int r = 0; r < m; ++r) {
        int c = tmp_a[r];
        tmp_a[r] = s;
        tmp_b[r] = s;
        s += c;
    }
    int *lri = f->l_row_ind;
    double *lrv = f->l_row_val;
    for (int p = m - 1; p >= f->l_free; --p)
        for (int q = lcb[p], qe = lce[p]; q < qe; ++q) {
            int k = tmp_b[li[q]]++;
            lri[k] = p;
            lrv[k] = lv[q];
        }
    const int *p2r = f->pos_to_row;
    int *lrb = f->l_row_beg, *lre = f->l_row_end;
    for (int p = 0; p < m; ++p) {
        int r = p2r[p];
        lrb[p] = tmp_a[r];
        lre[p] = tmp_b[r];
    }
    return 0;
}

static int store_u_cols(LuWork *w, int u_spare_room) {
    LuFactor *f = w->f;
    const int m = w->m;
    const int *urb = f->u_row_beg, *ure = f->u_row_end, *url = f->u_row_len;
    long long e = 0;
    for (int p = 0; p < m; ++p) e += url[p];
    f->u_col_limit = (int)std::min<long long>(e + f->u_col_spare_max, kLuEntryLimit);
    long long want = std::min<long long>(e + std::max(u_spare_room, 0), kLuEntryLimit);
    if (e > want) return QVRERR_NO_MEMORY;
    if (reserve_file(&f->u_col_ind, &f->u_col_val, &f->u_col_capacity, (int)want))
        return QVRERR_NO_MEMORY;
    int *cnt = f->u_col_count, *cb = f->u_col_beg, *ce = f->u_col_end;
    if (f->u_col_capacity == 0) {
        for (int d = 0; d < m; ++d) cnt[d] = cb[d] = ce[d] = 0;
        f->u_col_used = 0;
        return 0;
    }
    for (int d = 0; d < m; ++d) cnt[d] = 0;
    const int *ri = f->u_row_ind;
    const double *rv = f->u_row_val;
    for (int p = 0; p < m; ++p)
        for (int k = urb[p], ke = ure[p]; k < ke; ++k) ++cnt[ri[k]];
    f->u_free = m;
    for (int p = 0; p < m; ++p)
        if (cnt[f->order_to_slot[p]] > 0) {
            f->u_free = p;
            break;
        }
    // The columns lie in the file from the last pivot order down to the first, the order in
    // which the FTRAN sweep visits them, so the sweep reads the file forwards.
    int s = 0;
    for (int t = m - 1; t >= 0; --t) {
        const int d = f->order_to_slot[t];
        cb[d] = ce[d] = s;
        s += cnt[d];
    }
    int *uci = f->u_col_ind;
    double *ucv = f->u_col_val;
    for (int p = 0; p < m; ++p)
        for (int k = urb[p], ke = ure[p]; k < ke; ++k) {
            int q = ce[ri[k]]++;
            uci[q] = p;
            ucv[q] = rv[k];
        }
    f->u_col_used = s;
    return 0;
}

// L columns are written downwards from the top of the row file, column p + 1 below column
// p, while the solves apply them by ascending position: turned over, the region holds them
// in that order and a sweep reads it forwards. Each column keeps its entries in their order.
static void l_columns_forward(LuFactor *f) {
    const int a = f->l_top + 1, b = f->row_file_capacity, m = f->dim;
    if (b - a < 2) return;
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    std::reverse(ri + a, ri + b);
    std::reverse(rv + a, rv + b);
    int *lb = f->l_col_beg, *le = f->l_col_end;
    for (int p = 0; p < m; ++p) {
        if (le[p] == lb[p]) {
            lb[p] = le[p] = a;
            continue;
        }
        const int beg = a + b - le[p], end = a + b - lb[p];
        std::reverse(ri + beg, ri + end);
        std::reverse(rv + beg, rv + end);
        lb[p] = beg;
        le[p] = end;
    }
}

static int final_storage(LuWork *w, const FactorSizing *sizes) {
    LuFactor *f = w->f;
    const int m = w->m;
    int *tb = w->wlist, *tl = w->dperm;
    for (int r = 0; r < m; ++r) {
        tb[r] = f->u_row_beg[r];
        tl[r] = f->u_row_len[r];
    }
    for (int p = 0; p < m; ++p) {
        int r = f->pos_to_row[p];
        f->u_row_beg[p] = tb[r];
        f->u_row_len[p] = tl[r];
        f->u_row_end[p] = tb[r] + tl[r];
        f->l_col_end[p] = f->l_col_beg[p] + f->l_col_end[p];
    }
    l_columns_forward(f);
    lu_markowitz_release(w);
    f->dense_mode = w->fill >= (long long)(0.3 * (double)f->basis_nnz) ? 1 : 0;
    int status = store_l_rows(w, tb, tl);
    if (status) return status;
    status = store_u_cols(w, sizes->u_spare_room);
    if (status) return status;
    lu_rebuild_u_rows(f);
    if (lu_eta_resize_entries(&f->etas, sizes->eta_entry_room) != 0) return QVRERR_NO_MEMORY;
    for (int t = 0; t < m; ++t) {
        f->slot_to_order[f->order_to_slot[t]] = t;
        f->order_to_pos[t] = t;
        f->pos_to_order[t] = t;
        f->row_to_pos[f->pos_to_row[t]] = t;
    }
    f->min_changed_order = m;
    return 0;
}

// Ratio of the largest to the smallest pivot magnitude over the positions taken, with 1
// as floor and ceiling.
static double diagonal_ratio(const LuFactor *f, int pivots) {
    double mx = 1.0, mn = 1.0;
    for (int p = 0; p < pivots; ++p) {
        double a = std::fabs(f->u_diag_inv[p]);
        if (a > mx) mx = a;
        if (a < mn) mn = a;
    }
    return mx / mn;
}

static bool ill_conditioned(double R, double u) {
    return (R > 1e9 && u < 0.1) || (R > 1e10 && u < 0.2) || (R > 1e11 && u < 0.3) ||
           (R > 1e12 && u < 0.5) || (R > 1e13 && u < 0.9999899999);
}

// Largest residual of B x = B 1 solved with a fresh factor, relative to the magnitude of
// each row's terms. Threshold pivoting admits factors whose entries grew far beyond those of
// B without any small pivot showing it; their solves then miss the rows by much more than
// rounding, which no bound of a basic variable reveals. Uses factor_scratch for x and
// dense_work and outer_work for the row sums; outer_work is left 0.0 as the solves expect.
static double solve_residual(LuFactor *f, const LuBasisMatrix *b, const int *head) {
    const int m = f->dim;
    double *x = f->factor_scratch, *r = f->dense_work, *size = f->outer_work;
    auto column = [&](int c, auto &&visit) {
        if (c < b->range_end) {
            for (int k = b->matbeg[c]; k < b->matend[c]; ++k) visit(b->matind[k], b->matval[k]);
        } else {
            visit(b->slack_row[c - b->range_end], b->slack_sign[c - b->range_end]);
        }
    };
    for (int i = 0; i < m; ++i) x[i] = 0.0;
    for (int d = 0; d < m; ++d) column(head[d], [&](int i, double v) { x[i] += v; });
    lu_ftran_dense(f, x, x);
    for (int i = 0; i < m; ++i) r[i] = size[i] = 0.0;
    for (int d = 0; d < m; ++d) {
        const double e = x[d] - 1.0, a = std::max(1.0, std::fabs(x[d]));
        column(head[d], [&](int i, double v) {
            r[i] += v * e;
            size[i] += std::fabs(v) * a;
        });
    }
    double worst = 0.0;
    for (int i = 0; i < m; ++i) {
        if (size[i] > 0.0) worst = std::max(worst, std::fabs(r[i]) / size[i]);
        size[i] = 0.0;
        x[i] = 0.0;
    }
    return worst;
}

// ---- the call -------------------------------------------------------------------------

void lu_factor_flags(LuFactor *f, int n, int *out_flags, int **slot_flags, int **row_flags) {
    (void)n;
    if (out_flags) {
        *row_flags = out_flags;
        *slot_flags = out_flags + f->dim;
    } else {
        *row_flags = f->spike.indices;
        *slot_flags = reinterpret_cast<int *>(f->spike.values);
    }
}

static void release_work(LuWork *w) {
    lu_markowitz_release(w);
    mem_free(&w->own);
    mem_free(&w->own_d);
    mem_free(&w->own_flags);
}

int lu_factor_matrix(LuFactor *f, const LuBasisMatrix *b, const int *head, int n,
                     int **out_flags, int trial, const int *row_mask, double threshold,
                     double tolerance, double *condition, FactorSizing *sizes) {
    const int m = f->dim;
    LuWork wk;
    std::memset(&wk, 0, sizeof wk);
    LuWork *w = &wk;
    w->f = f;
    w->b = b;
    w->head = head;
    w->n = n;
    w->m = m;
    w->N = std::max(n, m);
    w->trial = trial;
    w->mask = row_mask;
    w->threshold = threshold;
    w->tol = tolerance;
    w->cmult = &sizes->cfile_mult;
    w->rmult = &sizes->rfile_mult;
    const int N = w->N;

    // Which singletons go first: column singletons keep L short, row singletons help when
    // the factor grew fast over the last interval.
    if (f->updates_at_refactor != 0 && f->factor_nnz != 0) {
        double g = ((double)f->factor_size + m - f->factor_nnz) / f->factor_nnz /
                   f->updates_at_refactor;
        if (f->singleton_order == 1 && g < 7.5e-5)
            f->singleton_order = 0;
        else if (f->singleton_order == 0 && g > 1.5e-4)
            f->singleton_order = 1;
    }

    if (out_flags && *out_flags) mem_free(out_flags);
    int status = 0;
    if (N == m) {
        w->ccount = f->row_to_pos;
        w->cmark = reinterpret_cast<int *>(f->factor_scratch);
        w->wlist = reinterpret_cast<int *>(f->row_cache.values);
        w->dperm = f->row_cache.indices;
        w->prow = f->dense_work;
    } else {
        w->own = alloc_array<int>(4 * (size_t)N);
        w->own_d = alloc_array<double>((size_t)N);
        if (!w->own || !w->own_d) {
            release_work(w);
            return QVRERR_NO_MEMORY;
        }
        w->ccount = w->own;
        w->cmark = w->own + N;
        w->wlist = w->own + 2 * (size_t)N;
        w->dperm = w->own + 3 * (size_t)N;
        w->prow = w->own_d;
    }
    if (n <= m) {
        w->rflag = f->spike.indices;
        w->sflag = reinterpret_cast<int *>(f->spike.values);
    } else {
        int *fl = alloc_array<int>((size_t)m + N);
        if (!fl) {
            release_work(w);
            return QVRERR_NO_MEMORY;
        }
        if (out_flags) *out_flags = fl;
        w->rflag = fl;
        w->sflag = fl + m;
        if (!out_flags) w->own_flags = fl;
    }
    lu_factor_reset(f);
    for (int d = 0; d < N; ++d) {
        w->cmark[d] = 0;
        w->sflag[d] = 0;
    }
    for (int r = 0; r < m; ++r) w->rflag[r] = row_masked_out(w, r) ? 1 : 0;

    long long total = count_basis(w);
    if (total > INT_MAX) status = QVRERR_NO_MEMORY;
    if (!status) status = size_row_file(w, total);
    if (!status) {
        f->basis_nnz = f->basis_nnz_now = (int)total;
        build_row_file(w);
        f->l_top = f->row_file_capacity - 1;
        w->active = total;
        bool tight = *w->rmult < 2.0;
        if (f->singleton_order == 1) {
            column_singletons(w);
            f->l_free = w->pivots;
            status = row_singletons(w, tight);
            f->row_singleton_end = w->pivots;
        } else {
            status = row_singletons(w, tight);
            f->row_singleton_end = w->pivots;
            f->l_free = 0;
            column_singletons(w);
        }
    }
    if (!status) {
        f->factor_work = (double)(total - w->active);
        status = lu_markowitz_setup(w);
        if (!status) status = lu_markowitz(w);
    }
    int dense_start = -1;
    if (!status && w->pivots < n && !row_mask) {
        dense_start = w->pivots;
        status = lu_dense_block(w);
    }
    if (!status && !trial && w->pivots < m) status = Err::BasisSingular;  // fewer slots than rows

    if (!status) {
        f->factor_nnz = (int)(total + w->fill);
        f->factor_size = f->factor_nnz - m;
        f->solve_cost = f->factor_nnz;
        f->avg_cost = 1e75;
        if (trial) {
            release_work(w);
            lu_factor_reset(f);
            return 0;
        }
        status = final_storage(w, sizes);
        if (!status && n == m) lu_dense_keep_l(f, dense_start);
    }
    if (!trial) {
        double R = diagonal_ratio(f, std::min(w->pivots, m));
        if (condition)
            *condition = R;
        else if (ill_conditioned(R, threshold))
            status = SPX_ILL_CONDITIONED;
        else if (!status && n == m && !row_mask && threshold < 0.99999 &&
                 solve_residual(f, b, head) > kLuSolveResidualLimit)
            status = SPX_ILL_CONDITIONED;
    }
    release_work(w);
    if (status == 0) {
        f->valid = 1;
        f->update_count = 0;
        return 0;
    }
    if (status == QVRERR_NO_MEMORY) lu_factor_free_storage(f);
    lu_factor_reset(f);
    return status;
}
