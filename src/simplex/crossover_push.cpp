// Crossover pushes: one step along an edge of the basis that removes one superbasic variable.
// A primal push moves a nonbasic column held inside its bounds until it reaches a bound (a
// push) or a basic variable reaches the end of its bound piece first and leaves for it (an
// exchange). A dual push moves the nonzero reduced cost of a basic variable to zero (a push)
// or, when a nonbasic reduced cost reaches zero first, lets that column enter in exchange.
// Both ratio tests run in two passes: a Harris bound over the candidates, then the largest
// pivot among those within it. Every push can run in trial mode, which reports its step only.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "simplex/basis_change.h"
#include "simplex/crossover.h"
#include "simplex/dual_state.h"
#include "simplex/lu_refactor.h"
#include "simplex/row_matrix.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

constexpr double kTinyPivot = 1e-13;   // entries at or below this never block
constexpr double kHarrisTol = 1e-6;    // feasibility slack of the first passes

// Nonzero positions of v (all positions when its list is not kept).
template <class F> void for_nonzeros(const IndexedVector &v, F f) {
    if (v.nnz >= 0) {
        for (int k = 0; k < v.nnz; ++k)
            if (v.values[v.indices[k]] != 0.0) f(v.indices[k], v.values[v.indices[k]]);
    } else {
        for (int i = 0; i < v.dim; ++i)
            if (v.values[i] != 0.0) f(i, v.values[i]);
    }
}

void add_candidate(XoverWork &x, int index, double ratio, double pivot, double tol) {
    x.cand_index[x.ncand] = index;
    x.cand_ratio[x.ncand] = ratio;
    x.cand_pivot[x.ncand] = pivot;
    ++x.ncand;
    if ((x.harris - ratio) * pivot > tol) x.harris = ratio + tol / pivot;
}

// First pass of a primal push over y = B^-1 a_m: the rows whose piece bound blocks the move.
void push_ratio(XoverWork &x, const IndexedVector &y, int dir) {
    const SolutionState *sol = x.lp->solution;
    const double *xb = sol->xb, *lo = sol->basics->basic_lower, *up = sol->basics->basic_upper;
    x.ncand = 0;
    x.harris = kSpxUnlimited;
    for_nonzeros(y, [&](int i, double yi) {
        // x_B changes by -t y for 'I' and by +t y for 'D'.
        const double s = dir == kXoverUp ? yi : -yi;
        if (s > kTinyPivot && lo[i] > -kInfBound)
            add_candidate(x, i, (xb[i] - lo[i]) / s, s, kHarrisTol);
        else if (s < -kTinyPivot && up[i] < kInfBound)
            add_candidate(x, i, (xb[i] - up[i]) / s, -s, kHarrisTol);
    });
}

// Second pass: among the candidates within the Harris bound, kept in cand_keep, the largest
// pivot (the first of equal ones). Returns its ratio; x.pick is its index.
double ratio_pick(XoverWork &x) {
    double best = 0.0, step = 0.0;
    x.pick = -1;
    x.nkeep = 0;
    for (int c = 0; c < x.ncand; ++c) {
        if (x.cand_ratio[c] > x.harris) continue;
        x.cand_keep[x.nkeep++] = c;
        if (x.cand_pivot[c] > best) {
            best = x.cand_pivot[c];
            x.pick = x.cand_index[c];
            step = x.cand_ratio[c];
        }
    }
    return step;
}

// A pivot below 0.1 must be at least 1e-8 and at least 1e-8 of the largest one.
bool pivot_acceptable(double p, double largest) {
    return p >= 0.1 || (p >= 1e-8 && p / largest >= 1e-8);
}

void push_bounds(const XoverWork &x, int j, double *l, double *u) {
    if (j < x.lp->data->range_end) {
        *l = x.lower[j];
        *u = x.upper[j];
    } else {
        *l = 0.0;
        *u = kInfBound;
    }
}

double sense_cost(const Problem *lp, int j) {
    const LpData *d = lp->data;
    return j < d->slack_end ? d->objsen * lp->dual->cost[j] : 0.0;
}

// Re-marks column j with tolerance t; a changed phase-1 direction moves the work row vector.
void refresh_mark(Problem *lp, int j, double t) {
    if (j < 0 || j >= lp->data->slack_end) return;
    DualSimplexState *s = lp->dual;
    const double before = s->phase1_value[j];
    dual_set_phase1_bounds(spx_view(lp), j, t);
    const double change = s->phase1_value[j] - before;
    if (change != 0.0) spx_column_axpy(lp->data, j, -change, lp->work->row_work);
}

// After a dual push on row r with b leaving (g entering, or -1 for a push) and step t.
void refresh_dual_marks(XoverWork &x, int b, int g, double step, double t) {
    Problem *lp = x.lp;
    refresh_mark(lp, b, t);
    if (g < 0) {
        for (int c = 0; c < x.ncand; ++c)
            if (x.cand_ratio[c] <= step) refresh_mark(lp, x.cand_index[c], t);
        return;
    }
    refresh_mark(lp, g, t);
    if (step >= 0.0) {
        if (x.nkeep >= 2)
            for (int k = 0; k < x.nkeep; ++k) refresh_mark(lp, x.cand_index[x.cand_keep[k]], t);
    } else {
        for_nonzeros(lp->dual->pivot_row, [&](int j, double) { refresh_mark(lp, j, t); });
    }
}

// B = rhs minus the nonbasic columns at their bounds, after b left with new_b and g entered
// from old_g.
void rhs_update(XoverWork &x, int b, int g, int old_g, int new_b) {
    const LpData *d = x.lp->data;
    if (b < d->range_end && (new_b == BS_LOWER || new_b == BS_UPPER)) {
        const double beta = new_b == BS_LOWER ? d->lb[b] : d->ub[b];
        if (beta != 0.0 && std::fabs(beta) < kInfBound) spx_column_axpy(d, b, -beta, x.B);
    }
    if (g < d->range_end && (old_g == BS_LOWER || old_g == BS_UPPER)) {
        const double beta = old_g == BS_LOWER ? d->lb[g] : d->ub[g];
        if (beta != 0.0 && std::fabs(beta) < kInfBound) spx_column_axpy(d, g, beta, x.B);
    }
}

// First pass of a dual push over the pivot row alpha (kernel sign: for 'I' the stored
// reduced costs change by -t alpha, for 'D' by +t alpha).
void dual_ratio(XoverWork &x, IndexedVector &alpha, int dir, double tol) {
    const DualSimplexState *s = x.lp->dual;
    const double *dj = x.lp->solution->dj;
    x.ncand = 0;
    x.harris = kSpxUnlimited;
    for_nonzeros(alpha, [&](int j, double a) {
        if (std::fabs(a) <= kTinyPivot) {
            alpha.values[j] = 0.0;
            return;
        }
        const bool lower = s->phase1_lower[j] != 0, upper = s->phase1_upper[j] != 0;
        if (dir == kXoverUp) {
            if ((a > 0.0 && lower) || (a < 0.0 && upper))
                add_candidate(x, j, dj[j] / a, std::fabs(a), tol);
        } else if ((a > 0.0 && upper) || (a < 0.0 && lower)) {
            add_candidate(x, j, -dj[j] / a, std::fabs(a), tol);
        }
    });
}

// Applies a dual exchange: g enters at row r, b leaves, the reduced costs move by the step.
int dpush_exchange(XoverWork &x, int dir, double v, double theta) {
    Problem *lp = x.lp;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    DualSimplexState *s = lp->dual;
    IndexedVector &alpha = s->pivot_row;
    const int r = w->last_leave_slot, b = w->last_leave, g = x.pick;
    const int old_g = sol->cstat[g];
    // The factor update needs only the pivot entry of B^-1 a_g.
    IndexedVector &y = w->row_vector;
    svec_indexed_clear(&y);
    y.values[r] = old_g == BS_UPPER ? alpha.values[g] : -alpha.values[g];
    y.indices[0] = r;
    y.nnz = 1;
    const double moved = dir == kXoverUp ? v + theta : v - theta;
    int new_b = BS_LOWER;
    if (b < d->slack_end) {
        if (x.in_primal) {
            new_b = x.C[b];
            if (new_b == BS_FREE) {
                const StartInfo *st = lp->start;
                const double z =
                    b < d->cols ? st->x[b] : st->slack[spx_logical_row(d, b)];
                if (svec_list_put(&sol->psb_list, b, z)) {
                    double l, u;
                    push_bounds(x, b, &l, &u);
                    new_b = (b >= d->range_end || u - z > z - l) ? BS_LOWER : BS_UPPER;
                }
            }
        } else {
            new_b = v >= 0.0 ? BS_LOWER : BS_UPPER;
        }
    }
    sol->cstat[b] = new_b;
    if (x.in_primal && old_g == BS_FREE) svec_list_remove(&sol->psb_list, g);
    sol->cstat[g] = BS_BASIC;
    sol->head[r] = g;
    if (g < d->range_end) {
        sol->basics->basic_lower[r] = x.lower[g];
        sol->basics->basic_upper[r] = x.upper[g];
    } else {
        sol->basics->basic_lower[r] = 0.0;
        sol->basics->basic_upper[r] = kInfBound;
    }
    sol->basics->basic_cost[r] = sense_cost(lp, g);
    rowmat_remove_column(spx_view(lp), g);
    rowmat_add_column(spx_view(lp), b);
    primal_reset_price(spx_view(lp), g);
    primal_reset_price(spx_view(lp), b);
    svec_list_remove(&sol->dsb_list, r);
    w->last_enter = g;
    int status = spx_update_after_pivot(x.env, spx_view(lp));
    y.values[r] = 0.0;
    y.nnz = 0;
    if (status) return status;
    if (lp->factor->update_count > 0 && theta != 0.0) {
        const double sign = dir == kXoverUp ? -theta : theta;
        for_nonzeros(alpha, [&](int j, double a) { sol->dj[j] += sign * a; });
    }
    if (b < d->slack_end)
        sol->dj[b] = w->col_flags[b] == CF_EXCLUDED ? 0.0 : new_b == BS_UPPER ? -moved : moved;
    sol->dj[g] = 0.0;
    if (!x.in_primal) rhs_update(x, b, g, old_g, new_b);
    return 0;
}

}  // namespace

int xover_ppush(XoverWork *xp, double v, int dir, double *step, bool trial) {
    XoverWork &x = *xp;
    Problem *lp = x.lp;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    const int m = w->last_enter;
    IndexedVector &y = w->row_vector;
    push_ratio(x, y, dir);
    double l, u;
    push_bounds(x, m, &l, &u);
    double own = -1.0;
    if (dir == kXoverUp && u < kInfBound) own = u - v;
    if (dir == kXoverDown && l > -kInfBound) own = v - l;
    const double sign = dir == kXoverUp ? -1.0 : 1.0;   // x_B changes by sign * t * y
    if (own >= 0.0 && own < x.harris) {
        // m reaches its own bound first: a bound flip.
        *step = own;
        if (trial) return 0;
        sol->cstat[m] = dir == kXoverUp ? BS_UPPER : BS_LOWER;
        svec_list_remove(&sol->psb_list, m);
        for_nonzeros(y, [&](int i, double yi) { sol->xb[i] += sign * own * yi; });
        for (int c = 0; c < x.ncand; ++c)
            if (x.cand_ratio[c] <= own + kHarrisTol)
                xover_basic_piece(lp, x.cand_index[c], x.lower, x.upper);
        w->last_leave = -1;
        return 0;
    }
    if (x.ncand == 0) return SPX_UNSAFE_PIVOT;
    *step = ratio_pick(x);
    const int r = x.pick;
    if (r < 0) return SPX_UNSAFE_PIVOT;
    const double p = std::fabs(y.values[r]);
    double largest = 0.0;
    for (int c = 0; c < x.ncand; ++c) largest = std::max(largest, x.cand_pivot[c]);
    if (!pivot_acceptable(p, largest)) return SPX_UNSAFE_PIVOT;
    const int b = sol->head[r];
    w->last_enter = m;
    w->last_leave = b;
    w->last_leave_slot = r;
    int status = 0;
    spx_check_pivot(lp, p, trial ? 1 : 0, &status);
    if (status) return status;
    if (trial) return 0;
    // The exchange: b leaves at the end of its piece, m enters with its moved value.
    const double theta = sign * *step;
    if (b < d->range_end) {
        double lb, ub;
        push_bounds(x, b, &lb, &ub);
        const double z = sol->xb[r] + theta * y.values[r];
        sol->cstat[b] = ub >= kInfBound ? BS_LOWER
                        : lb <= -kInfBound ? BS_UPPER
                        : (z - lb < ub - z ? BS_LOWER : BS_UPPER);
    } else {
        sol->cstat[b] = BS_LOWER;
    }
    const double entered = v - theta;
    sol->head[r] = m;
    sol->cstat[m] = BS_BASIC;
    if (x.in_primal) x.B[r] = m < d->range_end ? d->objsen * d->obj[m] : 0.0;
    svec_list_remove(&sol->psb_list, m);
    status = spx_update_after_pivot(x.env, spx_view(lp));
    if (status) return status;
    if (lp->factor->update_count == 0)   // refactored: recompute from the new factor
        return xover_basic_values(&x, 1);
    if (theta != 0.0) for_nonzeros(y, [&](int i, double yi) { sol->xb[i] += theta * yi; });
    sol->xb[r] = entered;
    if (theta > 0.0)
        for (int k = 0; k < x.nkeep; ++k)
            xover_basic_piece(lp, x.cand_index[x.cand_keep[k]], x.lower, x.upper);
    else if (theta < 0.0)
        for_nonzeros(y, [&](int i, double) { xover_basic_piece(lp, i, x.lower, x.upper); });
    xover_basic_piece(lp, r, x.lower, x.upper);
    return 0;
}

int xover_dpush(XoverWork *xp, int dir, double v, double *step, bool trial) {
    XoverWork &x = *xp;
    Problem *lp = x.lp;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    DualSimplexState *s = lp->dual;
    const int r = w->last_leave_slot, b = w->last_leave;
    lp->factor->spike.length = 0;
    IndexedVector &alpha = s->pivot_row;
    rowmat_pivot_row(&alpha, &s->rho, lp->rowmat, sol->cstat, nullptr);
    const double tol = x.in_primal ? kHarrisTol : s->dual_tol;
    const double mark_tol = x.in_primal ? 0.0 : s->dual_tol;
    dual_ratio(x, alpha, dir, tol);
    const bool reaches_zero = dir == kXoverUp ? (v <= 0.0 && 0.0 <= v + x.harris)
                                              : (v - x.harris <= 0.0 && 0.0 <= v);
    if (reaches_zero) {
        // The reduced cost of b reaches zero first: b stays basic with its real cost.
        *step = std::fabs(v);
        if (trial) return 0;
        const double t = dir == kXoverUp ? -*step : *step;
        if (t != 0.0) for_nonzeros(alpha, [&](int j, double a) { sol->dj[j] += t * a; });
        sol->basics->basic_cost[r] = sense_cost(lp, b);
        svec_list_remove(&sol->dsb_list, r);
        w->last_enter = -1;
        x.nkeep = 0;
        refresh_dual_marks(x, b, -1, *step, mark_tol);
        return 0;
    }
    if (x.ncand == 0) return SPX_UNSAFE_PIVOT;
    *step = ratio_pick(x);
    if (x.pick < 0) return SPX_UNSAFE_PIVOT;
    double largest = 0.0;
    for_nonzeros(alpha, [&](int, double a) { largest = std::max(largest, std::fabs(a)); });
    double p = 0.0;
    for (int k = 0; k < x.nkeep; ++k)
        if (x.cand_index[x.cand_keep[k]] == x.pick) p = x.cand_pivot[x.cand_keep[k]];
    if (!pivot_acceptable(p, largest)) return SPX_UNSAFE_PIVOT;
    if (trial) return 0;
    const int status = dpush_exchange(x, dir, v, *step);
    if (status) return status;
    refresh_dual_marks(x, b, x.pick, *step, mark_tol);
    return 0;
}

void xover_singleton_rows(Problem *lp, int *single_row, double *single_coef, int *row_count) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const int m = d->rows;
    for (int i = 0; i < m; ++i) {
        const int b = sol->head[i];
        if (b < d->range_end) {
            for (int k = d->matbeg[b], e = k + d->matcnt[b]; k < e; ++k) ++row_count[d->matind[k]];
        } else {
            ++row_count[spx_logical_row(d, b)];
        }
    }
    std::fill(single_coef, single_coef + m, 0.0);
    for (int i = 0; i < m; ++i) {
        const int b = sol->head[i];
        single_row[i] = -1;
        if (b < d->range_end) {
            for (int k = d->matbeg[b], e = k + d->matcnt[b]; k < e; ++k) {
                if (row_count[d->matind[k]] != 1) continue;
                single_row[i] = d->matind[k];
                single_coef[d->matind[k]] = d->matval[k];
                break;
            }
        } else {
            const int s = spx_logical_row(d, b);
            if (row_count[s] == 1) {
                single_row[i] = s;
                single_coef[s] = d->slack_sign[b - d->range_end];
            }
        }
    }
    std::fill(row_count, row_count + m, 0);
}
