// Ranged rows from pairs of opposite inequalities: a x <= b1 and rho times a x >= b2 become one
// equality a x + s = b1 with a range column s between 0 and b1 - rho b2, and the second row
// leaves. Also the loosening of one column bound to infinity and the growth of the per-column
// arrays when presolve adds columns.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

template <class T> int grow(T **a, int first, int old_cap, int new_cap, T fill) {
    if (!*a) return 0;
    const int cap = std::max(new_cap, 1);
    if (!realloc_array(a, (size_t)cap)) return QVRERR_NO_MEMORY;
    for (int k = std::max(first, 0); k < cap; ++k) (*a)[k] = fill;
    (void)old_cap;
    return 0;
}

// The name store keeps the slots of the columns presolve adds at its end: column c >=
// ncols_orig has its 17 bytes at size - 17 * (col_cap - c).
char *added_name_slot(PresolveData *p, int c) {
    return p->col_name_store + p->col_name_store_size - 17 * (p->col_cap - c);
}

int grow_names(PresolveData *p, int new_cap) {
    if (!p->col_name_store) return 0;
    const int extra = 17 * (new_cap - p->col_cap);
    char *old = p->col_name_store;
    char *store = alloc_zeroed<char>(p->col_name_store_size + extra);
    if (!store || !realloc_array(&p->col_names, (size_t)new_cap)) {
        mem_free(&store);
        return QVRERR_NO_MEMORY;
    }
    std::memcpy(store, old, p->col_name_store_size);
    for (int j = 0; j < p->col_cap; ++j)
        if (p->col_names[j] >= old && p->col_names[j] < old + p->col_name_store_size)
            p->col_names[j] = store + (p->col_names[j] - old);
    for (int j = p->col_cap; j < new_cap; ++j) p->col_names[j] = nullptr;
    mem_free(&p->col_name_store);
    p->col_name_store = store;
    p->col_name_store_size += extra;
    return 0;
}

// Room for `need` columns; the capacity grows to half the rows beyond the structural columns
// when that suffices, else to the rows, else to exactly what is needed.
int grow_columns(PresolveData *p, int need) {
    if (p->col_cap >= need) return 0;
    int cap = p->nrows / 2 + p->ncols_lp;
    if (cap < need) cap = p->nrows + p->ncols_lp;
    if (cap < need) cap = need;
    const int n = p->ncols, old = p->col_cap;
    int status = 0;
    // Arrays with one slot beyond the columns keep it.
    if (!status) status = grow(&p->col_beg, n + 1, old + 1, cap + 1, 0);
    if (!status) status = grow(&p->q_beg, n + 1, old + 1, cap + 1, 0);
    if (!status) status = pre_grow_int_array(&p->col_len, n, old, cap);
    if (!status) status = pre_grow_double_array(&p->lb, n, old, cap);
    if (!status) status = pre_grow_double_array(&p->ub, n, old, cap);
    if (!status) status = pre_grow_double_array(&p->obj, n, old, cap);
    if (!status) status = pre_grow_int_array(&p->q_len, n, old, cap);
    if (!status) status = pre_grow_double_array(&p->q_diag, n, old, cap);
    if (!status) status = grow(&p->ctype, n, old, cap, 'C');
    if (!status) status = pre_grow_int_array(&p->col_state, n, old, cap);
    if (!status) status = pre_grow_int_array(&p->col_end, n, old, cap);
    if (!status) status = pre_grow_int_array(&p->col_count, n, old, cap);
    if (!status) status = pre_grow_byte_array(&p->protect, n, old, cap);
    if (!status) status = pre_grow_byte_array(&p->bs_flags, n, old, cap);
    if (!status) status = pre_grow_double_array(&p->ref_point, n, old, cap);
    if (!status) status = pre_grow_byte_array(&p->sweep_col_flag, n, old, cap);
    if (!status) status = pre_grow_byte_array(&p->pass_col_state, n, old, cap);
    if (!status) status = pre_grow_int_array(&p->sweep_col_list, n, old, cap);
    if (!status) status = pre_grow_int_array(&p->pass_col_list, n, old, cap);
    if (!status && p->row_cap < cap)
        status = pre_grow_int_array(&p->change_scratch, 0, std::max(old, p->row_cap), cap);
    if (!status) status = grow(&p->agg_growth, n, old, cap, 1.0);
    if (!status) status = grow_names(p, cap);
    if (status) return status;
    p->col_cap = cap;
    return 0;
}

}  // namespace

int pre_grow_int_array(int **a, int first, int old_cap, int new_cap) {
    return grow(a, first, old_cap, new_cap, 0);
}

int pre_grow_double_array(double **a, int first, int old_cap, int new_cap) {
    return grow(a, first, old_cap, new_cap, 0.0);
}

int pre_grow_byte_array(unsigned char **a, int first, int old_cap, int new_cap) {
    return grow(a, first, old_cap, new_cap, (unsigned char)0);
}

void pre_drop_column_bound(PresolveData *p, int j, int upper) {
    double &bound = upper ? p->ub[j] : p->lb[j];
    if (upper ? bound >= kPreInf : bound <= -kPreInf) return;
    const double old = bound;
    bound = upper ? kPreInf : -kPreInf;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] < 1) continue;
        const double a = p->col_val[q];
        // The upper bound of a positive entry (the lower of a negative one) is in the maximum.
        if ((a > 0) == (upper != 0)) {
            ++p->max_inf[r];
            p->max_act[r] -= a * old;
        } else {
            ++p->min_inf[r];
            p->min_act[r] -= a * old;
        }
    }
}

int pre_push_ranged_row(PresolveData *p, int i, int c) {
    int live = 0;
    for (int q = p->row_beg[i]; q < p->row_end[i]; ++q)
        if (p->col_count[p->row_col[q]] > 0) ++live;
    PostsolveEntry *raw = pre_pool_take(p, 1 + live);
    if (!raw) return QVRERR_NO_MEMORY;
    int *ind;
    double *val;
    if (p->is_mip) {
        MipPostsolveEntry *e = reinterpret_cast<MipPostsolveEntry *>(raw);
        e->col = c;
        e->value = p->rhs[i];
        e->count = 1 + live;
        e->prev = p->mip_list;
        p->mip_list = e;
        ind = e->ind;
        val = e->val;
        ind[0] = -5;
    } else {
        raw->kind = RK_RANGED_PAIR;
        raw->index = c;
        raw->count = 1 + live;
        raw->row = {p->rhs[i], 0.0, 0.0};
        raw->prev = p->stack;
        p->stack = raw;
        ind = raw->ind;
        val = raw->val;
        ind[0] = i;
    }
    val[0] = 0.0;
    int k = 1;
    for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
        const int m = p->row_col[q];
        if (p->col_count[m] <= 0) continue;
        ind[k] = m;
        val[k++] = -p->row_val[q];
    }
    return 0;
}

int pre_make_ranged_rows(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    const int m = p->nrows;
    char *seen = alloc_array<char>(std::max(m, 1));
    if (!seen) return QVRERR_NO_MEMORY;
    // A row serves in one pair at most: the first pair that finds both rows free keeps them.
    std::memcpy(seen, p->sense, m);
    int kept = 0;
    for (int k = 0; k < p->range_pairs; ++k) {
        const int i = p->range_first[k], l = p->range_second[k];
        if (seen[i] == 'E' || seen[l] == 'E' || p->row_count[i] < 1 || p->row_count[l] < 1)
            continue;
        seen[i] = seen[l] = 'E';
        p->range_first[kept] = i;
        p->range_second[kept] = l;
        p->range_ratio[kept++] = p->range_ratio[k];
    }
    mem_free(&seen);
    p->range_pairs = kept;
    if (kept == 0) return 0;
    const int n = p->ncols;
    int status = grow_columns(p, n + kept);
    for (int k = 0; k < kept && !status; ++k) {
        const int i = p->range_first[k], l = p->range_second[k];
        status = pre_push_ranged_row(p, i, n + k);
        if (!status && !p->is_mip)
            status = pre_push_triple(p, RK_PARALLEL_ROW, i, p->sense[i], 0.0, p->sense[l], 0.0, l,
                                     p->range_ratio[k]);
        if (!status)
            status = pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                                    p->col_count, l, 1);
        if (status) break;
        if (p->change_mode) pre_mark_line(p, CHANGE_PASS, i, 0);
        p->row_map[l] = -3;
    }
    if (status) return status;
    // Compact the column-wise matrix to the entries of live columns in live rows.
    int pos = 0;
    for (int j = 0; j < n; ++j) {
        const int b = p->col_beg[j], e = p->col_end[j];
        p->col_beg[j] = pos;
        if (p->col_count[j] >= 1) {
            for (int q = b; q < e; ++q) {
                if (p->row_count[p->row_ind[q]] < 1) continue;
                p->row_ind[pos] = p->row_ind[q];
                p->col_val[pos++] = p->col_val[q];
            }
        }
        p->col_end[j] = pos;
        p->col_len[j] = pos - p->col_beg[j];
    }
    // The range columns: one entry 1.0 in their row, between 0 and the distance of the sides.
    const double up = 1.0 + std::ldexp(1.0, -52);
    for (int k = 0; k < kept; ++k) {
        const int i = p->range_first[k], l = p->range_second[k], c = n + k;
        const double r = p->rhs[i] - p->range_ratio[k] * p->rhs[l];
        ++p->row_count[i];
        p->col_beg[c] = pos;
        p->row_ind[pos] = i;
        p->col_val[pos++] = 1.0;
        p->col_end[c] = pos;
        p->col_len[c] = 1;
        p->col_count[c] = 1;
        p->col_state[c] = 0;
        p->obj[c] = 0.0;
        if (p->q_diag) p->q_diag[c] = 0.0;
        if (p->q_len) p->q_len[c] = 0;
        if (p->ctype) p->ctype[c] = 'C';
        if (p->protect) p->protect[c] = 0;
        if (p->sense[i] == 'L') {
            p->lb[c] = 0.0;
            p->ub[c] = r;
            p->max_act[i] += r * up;
        } else {
            p->lb[c] = r;
            p->ub[c] = 0.0;
            p->min_act[i] += r * up;
        }
        p->sense[i] = 'E';
        if (p->col_name_store) {
            char *slot = added_name_slot(p, c);
            std::snprintf(slot, 17, "Rg%d", i);
            p->col_names[c] = slot;
        }
        if (p->change_mode) pre_mark_line(p, CHANGE_PASS, c, 1);
    }
    p->col_beg[n + kept] = pos;
    p->ncols = n + kept;
    pre_transpose_filtered(m, p->ncols, p->row_count, p->col_beg, p->col_end, p->row_ind,
                           p->col_val, p->row_beg, p->row_end, p->row_col, p->row_val, 0.0);
    return 0;
}
