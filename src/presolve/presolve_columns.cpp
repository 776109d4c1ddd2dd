// Column reductions from the signs of a column's entries in its inequality rows and of its
// cost: a column that no row needs in the direction its cost favours goes to the bound on that
// side; a column without cost that can move without limit in a direction that only relaxes its
// rows takes those rows out of the problem (a dominated column).
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "model/model.h"
#include "presolve/presolve.h"

int pre_push_dominated_column(PresolveData *p, int j, int kind) {
    int n = 1;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] > 0) n += 1 + p->row_count[r];
    }
    PostsolveEntry *e = pre_pool_take(p, n);
    if (!e) return QVRERR_NO_MEMORY;
    e->kind = kind;
    e->index = j;
    e->d0 = 0.0;
    e->d1 = p->lb[j] <= -kPreInf ? -1e75 : p->lb[j];
    e->d2 = p->ub[j] >= kPreInf ? 1e75 : p->ub[j];
    int k = 0;
    e->ind[k] = kind == RK_DOMINATED_MIN ? -2 : -1;
    e->val[k++] = 0.0;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] <= 0) continue;
        const double a = p->col_val[q];
        e->ind[k] = -1;
        e->val[k++] = a;
        e->ind[k] = -(r + 1);
        e->val[k++] = p->rhs[r] / a;
        for (int t = p->row_beg[r]; t < p->row_end[r]; ++t) {
            const int m = p->row_col[t];
            if (m == j || p->col_count[m] <= 0) continue;
            e->ind[k] = m;
            e->val[k++] = -p->row_val[t] / a;
        }
    }
    e->count = k;
    e->prev = p->stack;
    p->stack = e;
    p->col_state[j] = PCS_MERGED;
    return 0;
}

namespace {

// Fixes column j at its lower (which 0) or upper (1) bound with its postsolve record.
int fix_at(Environment *env, PresolveData *p, int j, int which) {
    int status;
    if (p->is_mip) {
        const double v = which == 0 ? p->lb[j] : p->ub[j];
        const bool sos = p->ctype[j] >= 'a' && p->ctype[j] <= 'z';
        if (sos && v != 0.0) return 0;
        status = pre_record_fixed_value(p, j, v);
    } else {
        status = pre_push_removal(p, j, which == 0 ? RK_AT_LOWER : RK_AT_UPPER, p->col_count[j],
                                  p->row_count, p->col_beg, p->col_end, p->row_ind, p->col_val,
                                  p->obj[j], p->lb[j], p->ub[j], which);
    }
    return status ? status : pre_fix_column(env, p, j, which);
}

int remove_dominated(Environment *env, PresolveData *p, int j, int code) {
    int status = pre_push_dominated_column(p, j, code);
    if (status) return status;
    // The rows leave with the column; remember them before the column is gone.
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] > 0) p->row_map[r] = -3;
    }
    status = pre_fix_column(env, p, j, 2);
    if (status) return status;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int r = p->row_ind[q];
        if (p->row_map[r] != -3 || p->row_count[r] < 0) continue;
        if (p->row_count[r] == 0) {
            p->row_count[r] = -1;
            ++p->rows_removed;
            continue;
        }
        status = pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                                p->col_count, r, 1);
        if (status) return status;
    }
    return 0;
}

}  // namespace

int pre_column_reductions(Environment *env, PresolveData *p, int prelinear) {
    constexpr int kSeveral = -2;
    int use_list = 0, nlisted = 0;
    pre_changed_columns(p, 1, &use_list, &nlisted);
    const bool listed = use_list && 3L * nlisted < p->ncols;
    const int nvisit = listed ? nlisted : p->ncols - p->q_added_cols;
    for (int t = 0; t < nvisit; ++t) {
        const int j = listed ? p->change_scratch[t] : t;
        if (j >= p->ncols - p->q_added_cols) continue;
        if (p->col_count[j] < 1 || (p->protect && p->protect[j] > 1)) continue;
        int T = -1, R = -1;
        bool equality = false, singleton_row = false;
        for (int q = p->col_beg[j]; q < p->col_end[j] && !equality; ++q) {
            const int r = p->row_ind[q];
            if (p->row_count[r] < 1) continue;
            if (p->sense[r] == 'E') {
                equality = true;
                continue;
            }
            singleton_row = singleton_row || p->row_count[r] == 1;
            const double s = p->sense[r] == 'L' ? 1.0 : -1.0;
            int &slot = s * p->col_val[q] > 0 ? T : R;
            slot = slot == -1 ? r : kSeveral;
        }
        if (equality) continue;
        const double c = p->obj_sense * p->obj[j];
        const double l = p->lb[j], u = p->ub[j];
        const bool upper_case = !p->ctype || !(p->ctype[j] >= 'a' && p->ctype[j] <= 'z');
        const bool dominated_ok = !singleton_row && upper_case && prelinear == 1 && p->reduce == 3;
        int status = 0;
        if (c > 1e-10) {
            if (R == -1 && l > -kPreInf) status = fix_at(env, p, j, 0);
        } else if (c >= -1e-10) {
            if (T == -1 && u >= kPreInf) {
                if (dominated_ok) status = remove_dominated(env, p, j, RK_DOMINATED_MAX);
            } else if (T == -1 && R != -1) {
                status = fix_at(env, p, j, 1);
            } else if (R == -1 && l > -kPreInf) {
                status = fix_at(env, p, j, T == -1 ? 1 : 0);
            } else if (R == -1) {
                if (dominated_ok) status = remove_dominated(env, p, j, RK_DOMINATED_MIN);
            }
        } else {
            if (T == -1 && u < kPreInf) status = fix_at(env, p, j, 1);
        }
        if (status) return status;
    }
    return 0;
}
