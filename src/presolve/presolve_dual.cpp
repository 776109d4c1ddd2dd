// Dual reductions. Every optimal solution has row duals y and reduced costs d_j = c_j - a_j'y
// (costs in the minimisation form, each multiplied by the objective sense). The row senses
// bound each y_i from one side, and a column singleton bounds its row's dual through the sign
// its reduced cost must take; from these boxes follow bounds on every reduced cost. A column
// whose reduced cost has a fixed sign sits at the bound that sign selects at every optimum, and
// a row whose dual has a fixed sign holds with equality there. Boxes tightened through one
// column's reduced-cost bound feed the next columns, so the search repeats over the columns
// near a change until nothing moves.
//
// Also the pricing of column singletons into the dual bounds of the rows when presolve hands
// the optimiser the dual of the reduced problem.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

constexpr double kTinyCoef = 1e-10;      // a coefficient this small or smaller counts as zero
constexpr unsigned char kOnList = 4;     // work bit: on the list of the present iteration
constexpr unsigned char kTouched = 8;    // work bit: to be examined in the next iteration
// Iterations that only tighten boxes without fixing a column or making a row an equality, per
// call: the fifth ends the search.
constexpr int kBoxOnlyIterations = 5;
// Safe-side factors of the products summed into the bounds on a'y: one below 1 and one above
// 1 by a few units in the last place, so that rounding never narrows the range.
constexpr double kShrink = 1.0 - 3.0 * 0x1p-53;
constexpr double kGrow = 1.0 + 0x1p-52;

bool dual_allowed(const LpSettings *s) { return s->reduce == 2 || s->reduce == 3; }

// Only continuous columns give or take dual information in a MIP.
bool continuous(const PresolveData *p, int j) {
    return !p->is_mip || !p->ctype || p->ctype[j] == 'C';
}

double min_cost(const PresolveData *p, int j) { return p->obj_sense * p->obj[j]; }

int unbounded_column(Environment *env, const PresolveData *p, int j) {
    if (run_lp(env)->predisp && j < p->ncols_orig) {
        char buf[32];
        msg_print(env->chan_results, "Primal unbounded due to dual bounds, variable '%.255s'.\n",
                  pre_col_name(p, j, buf));
    }
    return PRE_INFEASIBLE_OR_UNBOUNDED;
}

int infeasible_row(Environment *env, const Problem *lp, int i) {
    if (run_lp(env)->predisp && i < lp->data->rows) {
        char buf[32];
        msg_print(env->chan_results, "Dual infeasible due to dual bounds, row '%.255s'.\n",
                  pre_row_name(lp, i, buf));
    }
    return PRE_INFEASIBLE_OR_UNBOUNDED;
}

// The box of row i's dual from its sense alone.
void sense_box(char sense, double *P, double *Q) {
    *P = sense == 'G' ? 0.0 : -kPreInf;
    *Q = sense == 'L' ? 0.0 : kPreInf;
}

// The singleton column j with entry a in row i: the sign its reduced cost must take bounds the
// row's dual. Err::PresolveInfOrUnbd when the box then crosses.
int apply_singleton(Environment *env, const PresolveData *p, int i, int j, double a, double *P,
                    double *Q, double tol) {
    if (a == 0.0) return 0;
    const bool lfin = p->lb[j] > -kPreInf, ufin = p->ub[j] < kPreInf;
    if (lfin && ufin) return 0;
    const double t = min_cost(p, j) / a;
    // d_j >= 0 (lower bound only): a y_i <= c_j; d_j <= 0 (upper bound only): a y_i >= c_j;
    // a free column needs both.
    const bool le = !ufin, ge = !lfin;
    if ((le && a > 0) || (ge && a < 0)) Q[i] = std::min(Q[i], t);
    if ((le && a < 0) || (ge && a > 0)) P[i] = std::max(P[i], t);
    if (P[i] > Q[i] + tol) return unbounded_column(env, p, j);
    return 0;
}

// The work data of one call of pre_dual_reductions.
struct DualWork {
    double *P = nullptr;           // per row: lower end of the dual box
    double *Q = nullptr;           // per row: upper end
    unsigned char *ready = nullptr;   // per row: 1 once the box is set
    unsigned char *bits = nullptr;    // per column: work bits; the pass states when shared
    int *list = nullptr;           // the columns to examine
    int len = 0;                   // columns on the list
    bool shared = false;           // bits and list belong to the change lists
    unsigned char *own_bits = nullptr;
    int *own_list = nullptr;

    void release() {
        mem_free(&P);
        mem_free(&Q);
        mem_free(&ready);
        mem_free(&own_bits);
        mem_free(&own_list);
    }
};

// Sets row i's box when it is not set yet.
int ensure_box(Environment *env, PresolveData *p, DualWork &w, int i, double tol) {
    if (w.ready[i]) return 0;
    w.ready[i] = 1;
    return pre_row_dual_bounds(env, p, i, w.P, w.Q, tol);
}

// Bounds on column j's reduced cost from the boxes of its live rows.
int reduced_cost_range(Environment *env, PresolveData *p, DualWork &w, int j, double tol,
                       double *dmin, double *dmax) {
    double slo = 0.0, shi = 0.0;
    bool lo_inf = false, hi_inf = false;
    for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
        const int i = p->row_ind[q];
        if (p->row_count[i] < 1) continue;
        int status = ensure_box(env, p, w, i, tol);
        if (status) return status;
        const double a = p->col_val[q];
        const double lo_y = a > 0 ? w.P[i] : w.Q[i], hi_y = a > 0 ? w.Q[i] : w.P[i];
        if (std::fabs(lo_y) >= kPreInf) {
            lo_inf = true;
        } else if (!lo_inf) {
            const double v = a * lo_y;
            slo += v > 0 ? v * kShrink : v * kGrow;
        }
        if (std::fabs(hi_y) >= kPreInf) {
            hi_inf = true;
        } else if (!hi_inf) {
            const double v = a * hi_y;
            shi += v > 0 ? v * kGrow : v * kShrink;
        }
    }
    const double c = min_cost(p, j);
    *dmax = lo_inf ? kPreInf : c - slo;
    *dmin = hi_inf ? -kPreInf : c - shi;
    return 0;
}

// Tightens the boxes of column j's rows from the sign its reduced cost must take; counts each
// change in *box_changes and makes the row an equality where its dual became signed.
int tighten_boxes(Environment *env, Problem *lp, DualWork &w, int j, double dmin, double dmax,
                  double tol, int *changes, int *box_changes) {
    PresolveData *p = lp->presolve;
    const bool linf = p->lb[j] <= -kPreInf, uinf = p->ub[j] >= kPreInf;
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0: d_j >= 0 must hold (no upper bound); pass 1: d_j <= 0 (no lower bound).
        if (pass == 0 ? !(uinf && dmax >= 0 && dmax < kPreInf)
                      : !(linf && dmin > -kPreInf && dmin <= 0))
            continue;
        const double slack = pass == 0 ? dmax : dmin;
        for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
            const int i = p->row_ind[q];
            if (p->row_count[i] < 1) continue;
            const double a = p->col_val[q];
            if (std::fabs(a) <= kTinyCoef) continue;
            double &P = w.P[i], &Q = w.Q[i];
            // With d_j >= 0, a > 0 caps y_i from above; with d_j <= 0 it lifts y_i from below.
            const bool upper = (pass == 0) == (a > 0);
            double old;
            if (upper) {
                const double nb = P + slack / a;
                if (!(nb < Q - 1e-6 * (1 + std::fabs(Q)))) continue;
                old = Q;
                Q = nb;
            } else {
                const double nb = Q + slack / a;
                if (!(nb > P + 1e-6 * (1 + std::fabs(P)))) continue;
                old = P;
                P = nb;
            }
            if (pass == 0 && dmin > -kPreInf) dmin += a * (old - (upper ? Q : P));
            if (P > Q + tol) return infeasible_row(env, lp, i);
            pre_row_to_equality(p, i, &w.len, w.P, w.Q, w.bits, w.list, p->row_beg, p->row_end,
                                p->row_col, p->col_count, p->sense, changes, tol);
            ++*box_changes;
        }
    }
    return 0;
}

// Starts the work list: the changed columns of the pass when they are few, else every column
// with every box set now. 0, QVRERR_NO_MEMORY or Err::PresolveInfOrUnbd from a crossed box.
int start_work(Environment *env, PresolveData *p, DualWork &w, double tol) {
    const int m = p->nrows, n = p->ncols;
    w.P = alloc_array<double>(std::max(m, 1));
    w.Q = alloc_array<double>(std::max(m, 1));
    w.ready = alloc_zeroed<unsigned char>(std::max(m, 1));
    w.shared = p->change_mode != CHANGE_OFF && p->pass_col_start < n;
    if (!w.shared) {
        w.own_bits = alloc_zeroed<unsigned char>(std::max(n, 1));
        w.own_list = alloc_array<int>(std::max(n, 1));
    }
    if (!w.P || !w.Q || !w.ready || (!w.shared && (!w.own_bits || !w.own_list)))
        return QVRERR_NO_MEMORY;
    w.bits = w.shared ? p->pass_col_state : w.own_bits;
    w.list = w.shared ? p->change_scratch : w.own_list;
    if (w.shared) {
        for (int t = 0; t < p->pass_col_start; ++t) {
            const int j = p->pass_col_list[t];
            w.list[w.len++] = j;
            w.bits[j] |= kOnList;
        }
        return 0;
    }
    for (int j = 0; j < n; ++j) {
        w.list[w.len++] = j;
        w.bits[j] = kOnList;
    }
    for (int i = 0; i < m; ++i) {
        if (p->row_count[i] < 1) continue;
        sense_box(p->sense[i], &w.P[i], &w.Q[i]);
        w.ready[i] = 1;
    }
    for (int j = 0; j < n; ++j) {
        if (p->col_count[j] != 1 || !continuous(p, j)) continue;
        for (int q = p->col_beg[j]; q < p->col_end[j]; ++q) {
            const int i = p->row_ind[q];
            if (p->row_count[i] < 1) continue;
            int status = apply_singleton(env, p, i, j, p->col_val[q], w.P, w.Q, tol);
            if (status) return status;
            break;
        }
    }
    return 0;
}

// Keeps the columns marked for the next iteration, in order, as its list.
void compact_list(DualWork &w) {
    int k = 0;
    for (int t = 0; t < w.len; ++t) {
        const int j = w.list[t];
        if (w.bits[j] & kTouched) {
            w.bits[j] = (w.bits[j] & ~kTouched) | kOnList;
            w.list[k++] = j;
        } else {
            w.bits[j] &= ~(kOnList | kTouched);
        }
    }
    w.len = k;
}

}  // namespace

int pre_dual_reductions_on(const Environment *env) { return dual_allowed(run_lp(env)); }

int pre_row_dual_bounds(Environment *env, PresolveData *p, int row, double *P, double *Q,
                        double tol) {
    sense_box(p->sense[row], &P[row], &Q[row]);
    for (int q = p->row_beg[row]; q < p->row_end[row]; ++q) {
        const int j = p->row_col[q];
        if (p->col_count[j] != 1 || !continuous(p, j)) continue;
        int status = apply_singleton(env, p, row, j, p->row_val[q], P, Q, tol);
        if (status) return status;
    }
    return 0;
}

void pre_row_to_equality(PresolveData *p, int row, int *len, const double *P, const double *Q,
                         unsigned char *bits, int *list, const int *rbeg, const int *rend,
                         const int *rcol, const int *col_count, char *sense, int *changes,
                         double tol) {
    // A strictly signed dual: the row is tight at every optimum.
    if (sense[row] != 'E' && (P[row] > tol || Q[row] < -tol)) {
        sense[row] = 'E';
        ++*changes;
        if (p->change_mode) pre_mark_line(p, CHANGE_PASS, row, 0);
    }
    for (int q = rbeg[row]; q < rend[row]; ++q) {
        const int j = rcol[q];
        if (col_count[j] < 1) continue;
        if (!(bits[j] & (kOnList | kTouched))) list[(*len)++] = j;
        bits[j] |= kTouched;
    }
}

int pre_dual_reductions(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    const double tol = p->epopt;
    DualWork w;
    int status = start_work(env, p, w, tol);
    int box_only = 0;
    while (!status) {
        const int n = w.len;
        int changes = 0, box_changes = 0;
        for (int t = 0; t < n && !status; ++t) {
            const int j = w.list[t];
            if (p->col_count[j] < 1 || !continuous(p, j)) continue;
            double dmin, dmax;
            status = reduced_cost_range(env, p, w, j, tol, &dmin, &dmax);
            if (status) break;
            // A reduced cost of fixed sign puts the column at the bound it selects.
            if (dmin > tol || dmax < -tol) {
                const int which = dmin > tol ? 0 : 1;
                if (which == 0 ? p->lb[j] <= -kPreInf : p->ub[j] >= kPreInf) {
                    status = unbounded_column(env, p, j);
                    break;
                }
                status = pre_record_and_fix(env, p, j, which == 0 ? RK_AT_LOWER : RK_AT_UPPER,
                                            which);
                ++changes;
                continue;
            }
            if (p->col_count[j] >= 2)
                status = tighten_boxes(env, lp, w, j, dmin, dmax, tol, &changes, &box_changes);
        }
        if (status) break;
        compact_list(w);
        if (changes > 0) continue;
        if (box_changes == 0 || ++box_only >= kBoxOnlyIterations) break;
    }
    // Leave no work bit behind, in the pass states least of all.
    if (w.bits)
        for (int t = 0; t < w.len; ++t) w.bits[w.list[t]] &= ~(kOnList | kTouched);
    w.release();
    return status;
}

int pre_dual_singletons(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    const int m = p->nrows;
    mem_free(&p->dual_lb);
    mem_free(&p->dual_ub);
    p->dual_lb = alloc_array<double>(std::max(p->row_cap, 1));
    p->dual_ub = alloc_array<double>(std::max(p->row_cap, 1));
    if (!p->dual_lb || !p->dual_ub) {
        mem_free(&p->dual_lb);
        mem_free(&p->dual_ub);
        return QVRERR_NO_MEMORY;
    }
    // Boxes in the sense of the given objective: a maximisation flips the sign of each dual.
    const bool minimise = p->obj_sense >= 0;
    for (int i = 0; i < m; ++i) {
        const char s = p->sense[i];
        const bool nonneg = (s == 'G') == minimise;
        p->dual_lb[i] = s == 'E' || !nonneg ? -kPreInf : 0.0;
        p->dual_ub[i] = s == 'E' || nonneg ? kPreInf : 0.0;
    }
    if (!dual_allowed(run_lp(env))) return 0;
    for (int j = 0; j < p->ncols; ++j) {
        if (p->col_count[j] != 1 || p->obj[j] == 0.0) continue;
        const double l = p->lb[j], u = p->ub[j];
        const bool nonneg = l == 0.0 && u >= kPreInf, nonpos = l <= -kPreInf && u == 0.0;
        if (!nonneg && !nonpos) continue;
        int i = -1;
        double a = 0.0;
        for (int q = p->col_beg[j]; q < p->col_end[j] && i < 0; ++q) {
            if (p->row_count[p->row_ind[q]] < 1) continue;
            i = p->row_ind[q];
            a = p->col_val[q];
        }
        if (i < 0 || p->row_count[i] == 1 || a == 0.0) continue;
        // The column's reduced cost must keep its sign: the odd cases bound the dual from
        // below, the even ones from above.
        const double t = p->obj[j] / a;
        const int odd = (l != 0.0) + minimise + (a > 0);
        bool moved = false;
        if (odd % 2 == 1 && t > p->dual_lb[i]) {
            p->dual_lb[i] = t;
            moved = true;
        } else if (odd % 2 == 0 && t < p->dual_ub[i]) {
            p->dual_ub[i] = t;
            moved = true;
        }
        const int which = nonneg ? 0 : 1;
        const int kind = moved ? RK_DUAL_PRICED : nonneg ? RK_AT_LOWER : RK_AT_UPPER;
        int status = pre_push_removal(p, j, kind, 1, p->row_count, p->col_beg, p->col_end,
                                      p->row_ind, p->col_val, p->obj[j], l, u, which);
        if (!status) status = pre_fix_column(env, p, j, which);
        if (status) return status;
    }
    return 0;
}
