// Column singletons: one in an equality row serves as the row's slack (the column leaves at a
// bound and the row becomes an inequality); one that its row implies free is substituted out
// together with the row. Also the bounds a column's rows imply.
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "model/model.h"
#include "presolve/presolve.h"

// Each live row bounds x_j by giving the other columns their extreme activity. The bounds come
// from the rows alone and are not clipped to lb and ub, so a caller can compare the two. Without
// any usable row they stay infinite. A nonzero cost argument also lets the objective tighten one
// side.
void pre_implied_column_bounds(const PresolveData *p, int j, char type, double *lo_out,
                               double *hi_out, int cost) {
    const double l = p->lb[j], u = p->ub[j];
    double lo = -kPreInf, hi = kPreInf, P = kPreInf, N = -kPreInf;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int i = p->row_ind[q];
        const double a = p->col_val[q];
        if (p->row_count[i] < 1 || a == 0.0) continue;
        const double b = p->rhs[i];
        const char s = p->sense[i];
        // min_act includes x_j's own term, and adding l (or u for a < 0) back removes it. For 2x +
        // y <= 10 with x in [0,10] and y in [4,6], min_act is 4, d is 3 and hi becomes 3. One
        // infinite contribution makes the sum useless, hence the min_inf test.
        if ((s == 'L' || s == 'E') && p->min_inf[i] == 0) {
            const double d = (b - p->min_act[i]) / a;
            if (a > 0) hi = std::min(hi, l + d); else lo = std::max(lo, u + d);
        }
        if ((s == 'G' || s == 'E') && p->max_inf[i] == 0) {
            const double d = (b - p->max_act[i]) / a;
            if (a >= 0) lo = std::max(lo, u + d); else hi = std::min(hi, l + d);
        }
        if (!cost) continue;
        // P is the largest value up to which no row can be broken by raising x_j, whatever the
        // other columns do; N is the smallest value from which none can be broken by lowering it.
        // An infinite activity on that side leaves no such value, so P or N goes to the infinity
        // that rules it out.
        if (s == 'L' || s == 'E') {
            if (p->max_inf[i] == 0) {
                const double t = (b - p->max_act[i]) / a;
                if (a >= 0) P = std::min(P, u + t); else N = std::max(N, l + t);
            } else if (a > 0) {
                P = -kPreInf;
            } else if (a < 0) {
                N = kPreInf;
            }
        }
        if (s == 'G' || s == 'E') {
            if (p->min_inf[i] == 0) {
                const double t = (b - p->min_act[i]) / a;
                if (a <= 0) P = std::min(P, u + t); else N = std::max(N, l + t);
            } else if (a < 0) {
                P = -kPreInf;
            } else if (a > 0) {
                N = kPreInf;
            }
        }
    }
    const bool integral = type == 'B' || type == 'I';
    if (cost) {
        // With s > 0 a smaller x_j is cheaper, and going down to N cannot break a row, so larger
        // values are not needed. Negative s mirrors this with P.
        const double s = p->obj_sense * p->obj[j];
        if (s > 0 && P > N && hi > N) {
            // N is rounded up, not down: for N = 2.3 an integer column may need 3, because at 2 a
            // row could still be violated.
            hi = std::min(hi, integral ? std::ceil(N - 1e-5) : N);
        } else if (s < 0 && N < P && lo < P) {
            lo = std::max(lo, integral ? std::floor(P + 1e-5) : P);
        }
    }
    if (integral) {
        // The 1e-5 margin keeps an integer that rounding error has moved slightly: 2.999995 gives
        // 3, while 2.9 gives 2.
        if (hi < kPreInf) hi = std::floor(hi + 1e-5);
        if (lo > -kPreInf) lo = std::ceil(lo - 1e-5);
    }
    *lo_out = lo;
    *hi_out = hi;
}

// Records how to recover x_col from the row once it is gone. It must run while the row's counts
// still include col, since n is the number of live entries with col among them and sizes the
// entry. Columns already removed are skipped, so b has to stand for the row without them.
int pre_push_substitution(PresolveData *p, int col, int kind, int row, double a, double b,
                          double cost, int n, const int *col_count, const int *beg,
                          const int *end, const int *ind, const double *val, double lower,
                          double upper) {
    p->row_map[row] = -2;
    // The merged state is inherited: if col or another live column of the row is merged, col ends
    // up merged too.
    bool merged = p->col_state[col] == PCS_MERGED;
    if (p->is_mip) {
        // The MIP entry holds the solved expression x_col = value + sum of val * x. For 2x + 4y -
        // 6z = 8 and col x, value is 4 and the coefficients are -2 for y and 3 for z.
        MipPostsolveEntry *e = reinterpret_cast<MipPostsolveEntry *>(pre_pool_take(p, n - 1));
        if (!e) return QVRERR_NO_MEMORY;
        int k = 0;
        for (int q = beg[row]; q < end[row]; ++q) {
            const int m = ind[q];
            if (m == col || col_count[m] <= 0 || k >= n - 1) continue;
            merged = merged || p->col_state[m] == PCS_MERGED;
            e->ind[k] = m;
            e->val[k++] = -val[q] / a;
        }
        e->col = col;
        e->count = k;
        e->value = b / a;
        e->prev = p->mip_list;
        p->mip_list = e;
    } else {
        // The LP entry keeps the row unsolved: three leading slots for a, cost and b, then the n -
        // 1 other entries, which makes n + 2.
        PostsolveEntry *e = pre_pool_take(p, n + 2);
        if (!e) return QVRERR_NO_MEMORY;
        e->kind = kind;
        e->index = row;
        e->col = {cost, lower, upper};
        e->ind[0] = col;
        e->val[0] = a;
        e->ind[1] = -1;
        e->val[1] = cost;
        e->ind[2] = -1;
        e->val[2] = b;
        int k = 3;
        for (int q = beg[row]; q < end[row]; ++q) {
            const int m = ind[q];
            if (m == col || col_count[m] <= 0 || k >= n + 2) continue;
            merged = merged || p->col_state[m] == PCS_MERGED;
            e->ind[k] = m;
            e->val[k++] = val[q];
        }
        e->count = k;
        // Entries are linked newest first, so walking from the head undoes the latest reduction
        // first.
        e->prev = p->stack;
        p->stack = e;
    }
    p->col_state[col] = merged ? PCS_MERGED : PCS_SUBSTITUTED;
    return 0;
}

namespace {

// The one live entry of column j: its row and coefficient; false when there is none.
bool single_entry(const PresolveData *p, int j, int *row, double *a) {
    // The column's storage still holds entries of removed rows, so the live one has to be searched
    // for; a row count of 0 or less marks a row as gone.
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        if (p->row_count[p->row_ind[q]] > 0) {
            *row = p->row_ind[q];
            *a = p->col_val[q];
            return true;
        }
    }
    return false;
}

bool candidate(const PresolveData *p, int j) {
    if (p->col_count[j] != 1) return false;
    return !p->protect || p->protect[j] == 0;
}

// A MIP column of another type than 'C' leaves through row r only when it is an upper-case
// type, integer singletons are allowed, and the row keeps everything integral.
bool integer_ok(const PresolveData *p, int j, int r, double a) {
    // Without column types the problem is continuous and nothing needs checking.
    if (!p->ctype || p->ctype[j] == 'C') return true;
    if (p->ctype[j] >= 'a' && p->ctype[j] <= 'z') return false;
    if (p->effslackind == 0) return false;
    return pre_integral_substitution_ok(p->row_end[r] - p->row_beg[r], a,
                                        p->row_col + p->row_beg[r], p->row_val + p->row_beg[r],
                                        p->col_count, p->ctype, p->rhs[r]) != 0;
}

// Moves the cost of column j onto the other columns of row r through x_j's expression.
void price_out(PresolveData *p, int j, int r, double a) {
    // From x_j = (b - rest) / a, the cost moves to the others and a constant to the offset. With
    // cost 6 and 2x + 4y = 10, f is 3, y's cost drops by 12 and the offset grows by 30. The loop
    // also meets j while it is live and cancels its cost, so callers read obj[j] beforehand.
    const double f = p->obj[j] / a;
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q) {
        const int m = p->row_col[q];
        if (p->col_count[m] > 0) p->obj[m] -= f * p->row_val[q];
    }
    p->obj_offset += f * p->rhs[r];
}

// The columns the singleton reductions visit: the candidates near the changes when the change
// lists offer them (*list points at them), else every column (*list NULL). Their number.
int singleton_visits(PresolveData *p, const int **list) {
    int use_list = 0, count = 0;
    pre_singleton_candidates(p, &use_list, &count);
    *list = use_list ? p->change_scratch : nullptr;
    // The added columns at the end are left out here; a list may contain them, so the callers test
    // again. The list is p->change_scratch itself and must stay unchanged while it is being
    // walked.
    return use_list ? count : p->ncols - p->q_added_cols;
}

// Puts the columns of row r that keep other entries on the sweep list: their cost changed.
void mark_row_columns(PresolveData *p, int r) {
    if (!p->change_mode) return;
    for (int q = p->row_beg[r]; q < p->row_end[r]; ++q)
        if (p->col_count[p->row_col[q]] > 1) pre_mark_line(p, CHANGE_SWEEP, p->row_col[q], 1);
}

}  // namespace

// In a x_j + rest = b, a bound of x_j that is infinite or implied by the row can be dropped.
// Fixing x_j at the other bound turns the row into an inequality. Unless effslackind is 2, columns
// with a noticeable cost are left alone.
int pre_free_column_singletons(Environment *env, PresolveData *p) {
    const double slack_limit = p->effslackind == 2 ? kPreInf : 1e-10;
    const int *list = nullptr;
    const int nvisit = singleton_visits(p, &list);
    for (int t = 0; t < nvisit; ++t) {
        const int j = list ? list[t] : t;
        if (j >= p->ncols - p->q_added_cols) continue;
        if (!candidate(p, j) || !(std::fabs(p->obj[j]) < slack_limit)) continue;
        int r;
        double a;
        if (!single_entry(p, j, &r, &a) || p->sense[r] != 'E') continue;
        const double l = p->lb[j], u = p->ub[j];
        // A free column has no bound to be fixed at; pre_substitute_columns handles it.
        if (l <= -kPreInf && u >= kPreInf) continue;
        if (!integer_ok(p, j, r, a)) continue;
        int kind;
        if (u >= kPreInf) {
            kind = RK_FREE_SINGLETON;
        } else if (l <= -kPreInf) {
            kind = RK_IMPLIED_FREE_SINGLETON;
        } else {
            double lo, hi;
            // With both bounds finite, one must be redundant. For 2x + y = 10, x in [0,4], y in
            // [4,6], the row gives hi = 3, below 4, so the upper bound goes and x is fixed at 0.
            pre_implied_column_bounds(p, j, p->ctype ? p->ctype[j] : 'C', &lo, &hi, 0);
            if (hi - 1e-8 < u) kind = RK_FREE_SINGLETON;
            else if (lo + 1e-8 > l) kind = RK_IMPLIED_FREE_SINGLETON;
            else continue;
        }
        double D = 0.0;
        const double b = p->rhs[r];
        if (std::fabs(p->obj[j]) >= 1e-10) {
            D = p->obj_sense * p->obj[j];
            price_out(p, j, r, a);
        }
        mark_row_columns(p, r);
        // The entry is written before the column is fixed, because it needs the old row count and
        // the old bounds.
        int status = pre_push_substitution(p, j, kind, r, a, b, D, p->row_count[r], p->col_count,
                                           p->row_beg, p->row_end, p->row_col, p->row_val, l, u);
        if (!status) status = pre_fix_column(env, p, j, kind == RK_FREE_SINGLETON ? 0 : 1);
        if (status) return status;
        // Fixed at its lower bound, x_j can only grow. For 2x + y = 10 with x >= 1, this means y
        // <= 8, so a > 0 gives 'L'. Fixing at the upper bound or a negative a flips the sense.
        const double s = kind == RK_FREE_SINGLETON ? a : -a;
        p->sense[r] = s > 0 ? 'L' : 'G';
    }
    return 0;
}

// Removes a singleton together with its row when the row, tight at its right-hand side, always
// yields a value of x_j within its bounds.
int pre_substitute_columns(Environment *env, PresolveData *p) {
    const int *list = nullptr;
    const int nvisit = singleton_visits(p, &list);
    for (int t = 0; t < nvisit; ++t) {
        const int j = list ? list[t] : t;
        if (j >= p->ncols - p->q_added_cols) continue;
        if (!candidate(p, j)) continue;
        int r;
        double a;
        if (!single_entry(p, j, &r, &a)) continue;
        const char s = p->sense[r];
        const double b = p->rhs[r], c = p->obj_sense * p->obj[j];
        if (s != 'E') {
            // The cost must push the row tight at an optimum.
            if (p->reduce < 2 || !(std::fabs(b) < 1e10)) continue;
            // x folds the sense into the sign of a. Minimizing -3x under x + y <= 5 gives x = 1
            // and c = -3, so the row is pushed tight. A cost near zero passes as well, since x_j
            // can then take up the slack at practically no cost.
            const double x = s == 'L' ? a : -a;
            if (x > 0 ? !(c < p->eprhs) : !(c > -p->eprhs)) continue;
        }
        const double l = p->lb[j], u = p->ub[j];
        const bool free = l <= -kPreInf && u >= kPreInf;
        // Each finite bound must be implied by the row. For 2x + y = 10, x in [1,5], y in [4,6], L
        // is 6 and U is 16, so v = 3 and w = 2 and neither bound can bind. An inequality implies
        // one side only, so a finite bound on the other side rejects the column.
        if (!free) {
            if (p->row_count[r] < 2) continue;
            const double U = p->max_act[r], L = p->min_act[r];
            const int kU = p->max_inf[r], kL = p->min_inf[r];
            bool ok = true;
            // The side of the row that bounds x_j from above and from below.
            const bool up_by_L = a > 0;
            if (u < kPreInf) {
                const bool rows = up_by_L ? (s == 'L' || s == 'E') : (s == 'G' || s == 'E');
                const double lim = up_by_L ? L : U;
                const int k = up_by_L ? kL : kU;
                double v = 0;
                bool has = false;
                // When l is infinite and accounts for the one infinite contribution, lim already
                // leaves x_j out and needs no correction. For x + y = 10, x <= 8 and y in [3,7], v
                // is 10 - 3 = 7.
                if (rows && k == 0) { v = (b - lim + a * l) / a; has = true; }
                else if (rows && k == 1 && l <= -kPreInf) { v = (b - lim) / a; has = true; }
                ok = has && v <= u + 1e-8;
            }
            if (ok && l > -kPreInf) {
                const bool rows = up_by_L ? (s == 'G' || s == 'E') : (s == 'L' || s == 'E');
                const double lim = up_by_L ? U : L;
                const int k = up_by_L ? kU : kL;
                double w = 0;
                bool has = false;
                if (rows && k == 0) { w = (b - lim + a * u) / a; has = true; }
                else if (rows && k == 1 && u >= kPreInf) { w = (b - lim) / a; has = true; }
                ok = has && w >= l - 1e-8;
            }
            if (!ok) continue;
        }
        if (!integer_ok(p, j, r, a)) continue;
        // Pricing out and recording both rely on counts that still include x_j, so they come
        // before the counts change below.
        price_out(p, j, r, a);
        mark_row_columns(p, r);
        int status = pre_push_substitution(p, j, RK_SUBSTITUTED, r, a, b, c, p->row_count[r],
                                           p->col_count, p->row_beg, p->row_end, p->row_col,
                                           p->row_val, l, u);
        if (status) return status;
        // x_j's entry is taken out by hand here, from both the column and the row count, before
        // the rest of the row is removed.
        p->col_count[j] = -1;
        ++p->cols_removed;
        // Pricing out can leave a rounding residue, so the cost is set to exactly zero.
        p->obj[j] = 0.0;
        if (--p->row_count[r] == 0) {
            p->row_count[r] = -1;
            ++p->rows_removed;
        }
        status = pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                                p->col_count, r, 1);
        if (status) return status;
    }
    return 0;
}
