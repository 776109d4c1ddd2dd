// Column reductions from the signs of a column's entries in its inequality rows and of its
// cost: a column that no row needs in the direction its cost favours goes to the bound on that
// side; a column without cost that can move without limit in a direction that only relaxes its
// rows takes those rows out of the problem (a dominated column).
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "presolve/presolve.h"

int pre_push_dominated_column(PresolveData *p, int j, int kind) {
    // A MIP entry holds per row the group (-r - 1, b_r / a_rj) and the other columns' terms; an
    // LP entry heads each group with the coefficient pair (-1, a_rj).
    const bool mip = p->is_mip != 0;
    int n = 1;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] > 0) n += (mip ? 0 : 1) + p->row_count[r];
    }
    PostsolveEntry *e = pre_pool_take(p, n);
    if (!e) return QVRERR_NO_MEMORY;
    const double lower = p->lb[j] <= -kPreInf ? -1e75 : p->lb[j];
    const double upper = p->ub[j] >= kPreInf ? 1e75 : p->ub[j];
    MipPostsolveEntry *me = reinterpret_cast<MipPostsolveEntry *>(e);
    int *ind = mip ? me->ind : e->ind;
    double *val = mip ? me->val : e->val;
    int k = 0;
    ind[k] = kind == RK_DOMINATED_MIN ? -2 : -1;
    val[k++] = 0.0;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int r = p->row_ind[q];
        if (p->row_count[r] <= 0) continue;
        const double a = p->col_val[q];
        if (!mip) {
            ind[k] = -1;
            val[k++] = a;
        }
        ind[k] = -(r + 1);
        val[k++] = p->rhs[r] / a;
        for (int t = p->row_beg[r]; t < p->row_end[r]; ++t) {
            const int m = p->row_col[t];
            if (m == j || p->col_count[m] <= 0) continue;
            ind[k] = m;
            val[k++] = -p->row_val[t] / a;
        }
    }
    if (mip) {
        me->col = j;
        me->count = k;
        me->value = kind == RK_DOMINATED_MIN ? upper : lower;
        me->prev = p->mip_list;
        p->mip_list = me;
    } else {
        e->kind = kind;
        e->index = j;
        e->col = {0.0, lower, upper};
        e->count = k;
        e->prev = p->stack;
        p->stack = e;
    }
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

// The row case: a column whose cost drives it against a single row (and its own bound, which
// the rows imply) makes that row tight at every optimum. The row becomes an equality and the
// bound on that side is dropped; nothing needs undoing.
static int tighten_row(PresolveData *p, int j, int T, int R, int E, char dir, double l,
                       double u) {
    if (E != 0) return 0;
    double lo, hi;
    pre_implied_column_bounds(p, j, 'C', &lo, &hi, 0);
    const bool up_ok = u >= kPreInf || hi - 1e-10 <= u;
    const bool down_ok = l <= -kPreInf || lo + 1e-10 >= l;
    auto rhs_ok = [p](int r) { return std::fabs(p->rhs[r]) < 1e10; };
    int first = -1, second = -1;
    if (dir == 'u') {
        if (up_ok) first = T;
    } else if (dir == 'd') {
        if (down_ok) first = R;
    } else {
        const bool up_given_up = u < kPreInf && u < hi - 1e-10;
        if (l <= -kPreInf || l <= lo + 1e-10) {
            if (up_given_up) {
                first = R;
            } else {
                const bool r_fewer = p->row_count[R] < p->row_count[T];
                first = r_fewer ? R : T;
                second = r_fewer ? T : R;
            }
        } else if (!up_given_up) {
            first = T;
        }
    }
    if (first < 0 || !rhs_ok(first)) return 0;
    int row = first;
    if (p->ctype && p->ctype[j] != 'C') {
        auto integral = [p, j](int r) {
            double a = 0.0;
            for (int q = p->row_beg[r]; q < p->row_end[r]; ++q)
                if (p->row_col[q] == j) a = p->row_val[q];
            return a != 0.0 &&
                   pre_integral_substitution_ok(p->row_end[r] - p->row_beg[r], a,
                                                p->row_col + p->row_beg[r],
                                                p->row_val + p->row_beg[r], p->col_count,
                                                p->ctype, p->rhs[r]) != 0;
        };
        if (!integral(first)) {
            if (second < 0 || !rhs_ok(second) || !integral(second)) return 0;
            row = second;
        }
    }
    p->sense[row] = 'E';
    if (!p->is_mip) pre_drop_column_bound(p, j, row == T ? 1 : 0);
    pre_mark_changed(p->change_mode, row, 0, 0, p);
    return 0;
}

int pre_column_reductions(Environment *env, PresolveData *p, int prelinear) {
    constexpr int kSeveral = -2;
    int use_list = 0, nlisted = 0;
    pre_changed_columns(p, 1, &use_list, &nlisted);
    const bool listed = use_list && 3L * nlisted < p->ncols;
    const int nvisit = listed ? nlisted : p->ncols - p->q_added_cols;
    // The senses as the call found them: rows it makes equalities keep their old sense in
    // the view of later columns.
    char *sense = alloc_array<char>(std::max(p->nrows, 1));
    if (!sense) return QVRERR_NO_MEMORY;
    long entries = 0;
    for (int t = 0; listed && t < nvisit; ++t) entries += std::max(p->col_count[p->change_scratch[t]], 0);
    if (listed && 5L * nvisit < p->ncols && 4 * entries < p->nrows) {
        for (int t = 0; t < nvisit; ++t) {
            const int j = p->change_scratch[t];
            for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) sense[p->row_ind[q]] = p->sense[p->row_ind[q]];
        }
    } else {
        std::copy_n(p->sense, p->nrows, sense);
    }
    int status = 0;
    for (int t = 0; t < nvisit && !status; ++t) {
        const int j = listed ? p->change_scratch[t] : t;
        if (j >= p->ncols - p->q_added_cols) continue;
        if (p->col_count[j] < 1 || (p->protect && p->protect[j] > 1)) continue;
        int T = -1, R = -1, E = 0;
        bool equality = false, singleton_row = false;
        for (int q = p->col_beg[j]; q < p->col_end[j] && !equality; ++q) {
            const int r = p->row_ind[q];
            if (p->row_count[r] < 1) continue;
            if (sense[r] == 'E') {
                equality = true;
                continue;
            }
            E += p->sense[r] == 'E';
            singleton_row = singleton_row || p->row_count[r] == 1;
            const double s = sense[r] == 'L' ? 1.0 : -1.0;
            int &slot = s * p->col_val[q] > 0 ? T : R;
            slot = slot == -1 ? r : kSeveral;
        }
        if (equality) continue;
        const double c = p->obj_sense * p->obj[j];
        const double l = p->lb[j], u = p->ub[j];
        const bool upper_case = !p->ctype || !(p->ctype[j] >= 'a' && p->ctype[j] <= 'z');
        const bool dominated_ok = !singleton_row && upper_case && prelinear == 1 && p->reduce == 3;
        const bool row_case = upper_case && p->reduce == 3;
        if (c > 1e-10) {
            if (R == -1 && l > -kPreInf) status = fix_at(env, p, j, 0);
            else if (R >= 0 && row_case) status = tighten_row(p, j, T, R, E, 'd', l, u);
        } else if (c >= -1e-10) {
            if (T == -1 && u >= kPreInf) {
                if (dominated_ok) status = remove_dominated(env, p, j, RK_DOMINATED_MAX);
            } else if (T == -1 && R != -1) {
                status = fix_at(env, p, j, 1);
            } else if (R == -1 && l > -kPreInf) {
                status = fix_at(env, p, j, T == -1 ? 1 : 0);
            } else if (R == -1) {
                if (dominated_ok) status = remove_dominated(env, p, j, RK_DOMINATED_MIN);
            } else if (row_case && !(T == kSeveral && R == kSeveral)) {
                const char dir = T == kSeveral ? 'd' : R == kSeveral ? 'u' : 'e';
                status = tighten_row(p, j, T, R, E, dir, l, u);
            }
        } else {
            if (T == -1 && u < kPreInf) status = fix_at(env, p, j, 1);
            else if (T >= 0 && row_case) status = tighten_row(p, j, T, R, E, 'u', l, u);
        }
    }
    mem_free(&sense);
    return status;
}
