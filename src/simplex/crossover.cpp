// Primal crossover: every primal superbasic column (a nonbasic column held strictly inside its
// bounds) is pushed along the edge its column defines, in the direction that lowers the sum
// of infeasibilities (or, when that is flat, the objective), until either the column reaches
// one of its bounds (a push) or a basic variable reaches the end of its bound piece first and
// leaves the basis in exchange for it (an exchange). Basic variables outside their bounds move
// on piecewise bounds with a phase-1 cost, so that a push never makes the point more
// infeasible than the start was. A push costs one FTRAN and one ratio test with a Harris
// tolerance that prefers the largest pivot.
#include "simplex/crossover.h"

#include <algorithm>
#include <cmath>

#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "qovra.h"
#include "simplex/basis_change.h"
#include "simplex/lu_refactor.h"
#include "simplex/primal_measures.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "simplex/spx_columns.h"

namespace {

constexpr double kTinyPivot = 1e-13;   // entries of y at or below this never block
constexpr double kHarrisTol = 1e-6;    // feasibility slack of the first pass

enum Direction : int { kIncrease = 'I', kDecrease = 'D' };

// Working data of one crossover call; every pointer is owned.
struct Xover {
    Environment *env;
    Problem *lp;
    const double *lower;     // [range_end] bounds the pushes use (the primal working bounds)
    const double *upper;
    const double *rhs;       // [m] right-hand side of the basic values
    double *R = nullptr;     // [range_end + m] reduced costs of the start duals
    double *B = nullptr;     // [m] real cost of each basic variable (sense x cost)
    int *cand_row = nullptr;     // [m] first-pass candidates: basis row
    double *cand_ratio = nullptr;// [m] their ratios
    double *cand_pivot = nullptr;// [m] their pivot magnitudes
    int ncand = 0;
    double harris = kSpxUnlimited;   // Harris bound of the last first pass
    int leave_row = -1;              // row chosen by the last second pass
    int repairs_seen = 0;            // singularity repairs at the last recomputation
    ~Xover() {
        mem_free(&R);
        mem_free(&B);
        mem_free(&cand_row);
        mem_free(&cand_ratio);
        mem_free(&cand_pivot);
    }
};

bool show(const Environment *env) { return env->lp_settings->simdisplay != 0; }

// Bounds of column j for the pushes: working bounds of matrix columns, [0, inf) for slacks.
void push_bounds(const Xover &x, int j, double *l, double *u) {
    if (j < x.lp->data->range_end) {
        *l = x.lower[j];
        *u = x.upper[j];
    } else {
        *l = 0.0;
        *u = kInfBound;
    }
}

double real_cost(const LpData *d, int j) {
    return j < d->range_end ? d->objsen * d->obj[j] : 0.0;
}

// Refactors when the problem holds no factor or the factor holds updates; then recomputes
// the basic values, their pieces and the real costs. 0 or a factor code.
int basic_values(Xover &x, int keep) {
    Problem *lp = x.lp;
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    if (!lp_has_factor(lp) || lp->factor->update_count > 0) {
        const int k = lu_refactor_basis(x.env, lp, &w->markowitz, w->singtol, keep, nullptr);
        if (k != 0 && k != SPX_REPAIRED) return k;
    }
    xover_nonbasic_rhs(lp, x.lower, x.upper, x.rhs);
    lu_ftran_dense(lp->factor, sol->xb, w->row_work);
    for (int i = 0; i < lp->data->rows; ++i) {
        xover_basic_piece(lp, i, x.lower, x.upper);
        x.B[i] = real_cost(lp->data, sol->head[i]);
    }
    x.repairs_seen = w->sing_repairs;
    return 0;
}

// Nonzero positions of y (all rows when the list is not kept).
template <class F> void for_nonzeros(const IndexedVector &y, int m, F f) {
    if (y.nnz >= 0) {
        for (int k = 0; k < y.nnz; ++k)
            if (y.values[y.indices[k]] != 0.0) f(y.indices[k], y.values[y.indices[k]]);
    } else {
        for (int i = 0; i < m; ++i)
            if (y.values[i] != 0.0) f(i, y.values[i]);
    }
}

// First pass over y: the rows whose piece bound blocks the move, and the Harris bound.
void push_ratio(Xover &x, const IndexedVector &y, int dir) {
    const SolutionState *sol = x.lp->solution;
    const double *xb = sol->xb, *lo = sol->basic_lower, *up = sol->basic_upper;
    x.ncand = 0;
    x.harris = kSpxUnlimited;
    for_nonzeros(y, x.lp->data->rows, [&](int i, double yi) {
        double ratio = 0.0, pivot = 0.0;
        // x_B changes by -t y for 'I' and by +t y for 'D'.
        const double s = dir == kIncrease ? yi : -yi;
        if (s > kTinyPivot && lo[i] > -kInfBound) {
            ratio = (xb[i] - lo[i]) / s;
            pivot = s;
        } else if (s < -kTinyPivot && up[i] < kInfBound) {
            ratio = (xb[i] - up[i]) / s;
            pivot = -s;
        } else {
            return;
        }
        x.cand_row[x.ncand] = i;
        x.cand_ratio[x.ncand] = ratio;
        x.cand_pivot[x.ncand] = pivot;
        ++x.ncand;
        if ((x.harris - ratio) * pivot > kHarrisTol) x.harris = ratio + kHarrisTol / pivot;
    });
}

// Second pass: among the candidates within the Harris bound, the largest pivot (the first of
// equal ones). The step is its ratio.
double ratio_pick(Xover &x) {
    double best = 0.0, step = 0.0;
    x.leave_row = -1;
    for (int c = 0; c < x.ncand; ++c) {
        if (x.cand_ratio[c] > x.harris) continue;
        if (x.cand_pivot[c] > best) {
            best = x.cand_pivot[c];
            x.leave_row = x.cand_row[c];
            step = x.cand_ratio[c];
        }
    }
    return std::max(step, 0.0);
}

// Pieces of the rows y touches, after a move.
void refresh_pieces(Xover &x, const IndexedVector &y) {
    for_nonzeros(y, x.lp->data->rows,
                 [&](int i, double) { xover_basic_piece(x.lp, i, x.lower, x.upper); });
}

// One primal push of the superbasic column m at value v in direction dir; y = B^-1 a_m is in
// the work record's entering vector. 0 (done, or in trial mode: *step holds the step it would
// take), 2003 (no safe step this way) or a factor code.
int ppush(Xover &x, int m, double v, int dir, double *step, bool trial) {
    Problem *lp = x.lp;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    IndexedVector &y = w->row_vector;
    push_ratio(x, y, dir);
    double l, u;
    push_bounds(x, m, &l, &u);
    double own = -1.0;
    if (dir == kIncrease && u < kInfBound) own = u - v;
    if (dir == kDecrease && l > -kInfBound) own = v - l;
    const double sign = dir == kIncrease ? -1.0 : 1.0;   // x_B changes by sign * t * y
    if (own >= 0.0 && own < x.harris) {
        *step = own;
        if (trial) return 0;
        sol->cstat[m] = dir == kIncrease ? BS_UPPER : BS_LOWER;
        svec_list_remove(&sol->psb_list, m);
        for_nonzeros(y, d->rows, [&](int i, double yi) { sol->xb[i] += sign * own * yi; });
        refresh_pieces(x, y);
        w->last_leave = -1;
        return 0;
    }
    if (x.ncand == 0) return SPX_UNSAFE_PIVOT;
    *step = ratio_pick(x);
    const int r = x.leave_row;
    if (r < 0) return SPX_UNSAFE_PIVOT;
    const double p = std::fabs(y.values[r]);
    if (p < 0.1) {
        double largest = 0.0;
        for (int c = 0; c < x.ncand; ++c) largest = std::max(largest, x.cand_pivot[c]);
        if (p < 1e-8 || p / largest < 1e-8) return SPX_UNSAFE_PIVOT;
    }
    const int b = sol->head[r];
    w->last_enter = m;
    w->last_leave = b;
    w->last_leave_slot = r;
    int status = 0;
    lu_check_pivot(lp, p, trial ? 1 : 0, &status);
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
    x.B[r] = real_cost(d, m);
    svec_list_remove(&sol->psb_list, m);
    status = lu_update_after_pivot(x.env, lp);
    if (status) return status;
    if (lp->factor->update_count > 0) {
        if (theta != 0.0)
            for_nonzeros(y, d->rows, [&](int i, double yi) { sol->xb[i] += theta * yi; });
        sol->xb[r] = entered;
        refresh_pieces(x, y);
        xover_basic_piece(lp, r, x.lower, x.upper);
        return 0;
    }
    // Refactored during the update: the basic values are recomputed from the new factor.
    return basic_values(x, 1);
}

// The direction of the push of column m at value v, chosen by the rates at which the sum of
// infeasibilities (d1) and the objective (d2) change as v increases; *firm is false when
// either direction would do.
int choose_direction(Xover &x, int m, double v, bool *firm, int *err) {
    Problem *lp = x.lp;
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const IndexedVector &y = lp->work->row_vector;
    const double epopt = x.env->lp_settings->epopt;
    double d1 = 0.0, d2 = real_cost(d, m);
    for_nonzeros(y, d->rows, [&](int i, double yi) {
        d1 -= sol->basic_cost[i] * yi;
        d2 -= x.B[i] * yi;
    });
    double l, u;
    push_bounds(x, m, &l, &u);
    const bool slack = m >= d->range_end;
    *err = 0;
    if (std::fabs(d1) < epopt && std::fabs(d2) < epopt) {
        *firm = false;
        if (slack) return kDecrease;
        if (l > -kInfBound || u < kInfBound) return v - l < u - v ? kDecrease : kIncrease;
        return v >= 0.0 ? kDecrease : kIncrease;
    }
    *firm = true;
    const double a = x.R[m];
    double g = kSpxUnlimited;
    if (a > 1e-5 && !slack && v - l < u - v) g = v - l;
    if (a > 1e-5 && slack) g = v;
    if (a < -1e-5 && !slack && v - l > u - v) g = u - v;
    if (std::fabs(d1) < epopt) d1 = 0.0;
    const int dir1 = d1 + 0.001 * d2 >= 0.0 ? kDecrease : kIncrease;
    const int dir2 = d1 + 1e-10 * d2 >= 0.0 ? kDecrease : kIncrease;
    if (dir1 == dir2) return dir1;
    if (a > 1e-5 && g < 1e-4) return kDecrease;
    if (a < -1e-5 && g < 1e-4) return kIncrease;
    double step_i = 0.0, step_d = 0.0;
    const int ki = ppush(x, m, v, kIncrease, &step_i, true);
    if (ki && ki != SPX_UNSAFE_PIVOT) *err = ki;
    if (ki) return kDecrease;
    const int kd = ppush(x, m, v, kDecrease, &step_d, true);
    if (kd && kd != SPX_UNSAFE_PIVOT) *err = kd;
    if (kd) return kIncrease;
    return std::fabs(step_d) <= std::fabs(step_i) ? kDecrease : kIncrease;
}

double primal_measure(Problem *lp, int kind) { return primal_infeas_sum(lp, 1, kind); }

// The primal moves over the primal superbasic list; 0 or an error code.
int pmoves(Xover &x, double xover_start, double run_start, int *stopped) {
    Environment *env = x.env;
    Problem *lp = x.lp;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    IndexedList *list = &sol->psb_list;
    const int n = list->length;
    sol->method = SOLN_PRIMAL;
    MoveLog log{"Primal", "PMoves", primal_measure, 0, 0, 0.0};
    xover_log_start(env, lp, &log, n, xover_start);
    int parked = 0, status = 0;
    bool stop = false;
    while (parked < list->length && !status) {
        const int p = list->length - 1;
        const int remaining = p - parked;   // entries still to visit after this one
        const int m = list->items[p];
        const double v = list->values[p];
        int k = SPX_UNSAFE_PIVOT;
        if (!(m < lp->data->cols && w->col_flags[m] == CF_DROPPED)) {
            spx_ftran_entering(lp, m, nullptr, nullptr);
            w->last_enter = m;
            w->last_leave = -1;
            bool firm = true;
            int dir = choose_direction(x, m, v, &firm, &k);
            if (!k) {
                double step = 0.0;
                k = ppush(x, m, v, dir, &step, false);
                if (k == SPX_UNSAFE_PIVOT && !firm) {
                    w->last_leave = -1;
                    dir = dir == kIncrease ? kDecrease : kIncrease;
                    k = ppush(x, m, v, dir, &step, false);
                }
            }
            if (k == 0) {
                if (w->last_leave < 0)
                    ++sol->xover_ppush;
                else
                    ++sol->xover_pexch;
            }
        }
        if (k != 0) {
            // Parked entries gather at the front of the list in the order they were parked.
            svec_list_swap(list, p, parked);
            ++parked;
            if (k != SPX_UNSAFE_PIVOT) status = k;
        }
        if (w->sing_repairs != x.repairs_seen) {
            const int rk = basic_values(x, 1);
            xover_start_reduced_costs(lp, x.R);
            status = rk;
        }
        if (status) break;
        const int handled = (n - 1) - remaining;
        if (xover_stop_requested(env, lp, handled, run_start, QVR_CALLBACK_PRIMAL_CROSSOVER)) {
            stop = true;
            break;
        }
        xover_log_entry(env, lp, &log, n, remaining, xover_start);
    }
    if (stop && !status) {
        if (lp->factor->update_count > 0) status = basic_values(x, 1);
        if (!status) {
            lp->status = timer_elapsed(env) - run_start > w->tilim ? SOLSTAT_TIMELIM
                                                                  : SOLSTAT_ABORTED;
            *stopped = 1;
        }
    }
    xover_log_end(env, &log, sol->xover_ppush, sol->xover_pexch);
    if (*stopped) xover_store_primal_point(lp);
    return status;
}

}  // namespace

void xover_log_start(Environment *env, Problem *lp, MoveLog *log, int n, double xover_start) {
    log->last_refactors = lp->work->refactor_count;
    log->last_check = n - 1;
    log->last_line = xover_start;
    if (n < 1 || !show(env)) return;
    if (n == 1)
        msg_print(env->chan_results, "  %s:  Fixing 1 variable.\n", log->side);
    else
        msg_print(env->chan_results, "  %s:  Fixing %d variables.\n", log->side, n);
    msg_flush_channel(env->chan_results);
}

void xover_log_entry(Environment *env, Problem *lp, MoveLog *log, int n, int remaining,
                     double xover_start) {
    if (!show(env)) return;
    const SimplexWork *w = lp->work;
    if (remaining == 0 || remaining == n - 1 || w->refactor_count != log->last_refactors) {
        log->last_refactors = w->refactor_count;
        msg_print(env->chan_results, "   %6d %s:  Infeasibility %15.8e  Objective %15.8e\n",
                  remaining, log->moves, log->measure(lp, 1), log->measure(lp, 2));
        msg_flush_channel(env->chan_results);
    }
    if (log->last_check - remaining >= 200 && remaining % 200 == 0) {
        log->last_check = remaining;
        const double now = timer_elapsed(env);
        if (remaining != 0 && now - log->last_line >= 10.0) {
            msg_print(env->chan_results, "   Elapsed crossover time = %7.2f sec. (%d %s)\n",
                      now - xover_start, remaining, log->moves);
            msg_flush_channel(env->chan_results);
            log->last_line = now;
        }
    }
}

void xover_log_end(Environment *env, const MoveLog *log, int pushes, int exchanges) {
    if (!show(env)) return;
    if (pushes == 0 && exchanges == 0)
        msg_print(env->chan_results, "  %s:  Fixed no variables.\n", log->side);
    else
        msg_print(env->chan_results, "  %s:  Pushed %d, exchanged %d.\n", log->side, pushes,
                  exchanges);
    msg_flush_channel(env->chan_results);
}

bool xover_stop_requested(Environment *env, Problem *lp, int handled, double run_start,
                          int where) {
    const LpSettings *ps = env->lp_settings;
    if (handled % 100 == 0 && ps->lp_cb_fn && ps->lp_cb_fn(env, lp, where, ps->lp_cb_handle))
        return true;
    if (cb_stop_requested(env)) return true;
    return timer_elapsed(env) - run_start > lp->work->tilim;
}

void xover_start_reduced_costs(Problem *lp, double *R) {
    const LpData *d = lp->data;
    const StartInfo *st = lp->start;
    for (int j = 0; j < d->slack_end; ++j)
        R[j] = j < d->cols ? st->dj[j] : -spx_column_dot(d, j, st->pi);
    const SolutionState *sol = lp->solution;
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        if (j >= d->slack_end) R[j] = -spx_column_dot(d, j, st->pi);
    }
}

void xover_nonbasic_rhs(Problem *lp, const double *lower, const double *upper,
                        const double *rhs) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    double *y = lp->work->row_work;
    std::copy(rhs, rhs + d->rows, y);
    for (int j = 0; j < d->range_end; ++j) {
        const int s = sol->cstat[j];
        if (s == BS_LOWER && lower[j] != 0.0 && lower[j] > -kInfBound)
            spx_column_axpy(d, j, -lower[j], y);
        else if (s == BS_UPPER && upper[j] < kInfBound)
            spx_column_axpy(d, j, -upper[j], y);
    }
    const IndexedList &list = sol->psb_list;
    for (int k = 0; k < list.length; ++k) spx_column_axpy(d, list.items[k], -list.values[k], y);
}

void xover_basic_piece(Problem *lp, int i, const double *lower, const double *upper) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const int b = sol->head[i];
    const double x = sol->xb[i];
    double h = 0.0, lo = -kInfBound, up = kInfBound;
    if (b < d->range_end) {
        const double l = lower[b], u = upper[b];
        if (l > -kInfBound && x < l) {
            h = -1.0;
            up = l;
        } else if (u >= kInfBound || x <= u) {
            lo = l;
            up = u;
        } else {
            h = 1.0;
            lo = u;
        }
    } else if (b < d->slack_end) {
        if (x < 0.0) {
            h = -1.0;
            up = 0.0;
        } else {
            lo = 0.0;
        }
    } else if (x < 0.0) {
        h = -1.0;
        up = 0.0;
    } else if (x > 0.0) {
        h = 1.0;
        lo = 0.0;
    } else {
        lo = up = 0.0;
    }
    sol->basic_cost[i] = h;
    sol->basic_lower[i] = lo;
    sol->basic_upper[i] = up;
}

void xover_store_primal_point(Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    StartInfo *st = lp->start;
    if (!st || !st->x || !st->slack) return;
    auto value_of = [&](int j) {
        switch (sol->cstat[j]) {
        case BS_LOWER: return d->lb[j] > -kInfBound ? d->lb[j] : 0.0;
        case BS_UPPER: return d->ub[j] < kInfBound ? d->ub[j] : 0.0;
        default: return 0.0;
        }
    };
    auto store = [&](int j, double v) {
        if (j < d->cols)
            st->x[j] = v;
        else
            st->slack[spx_logical_row(d, j)] = v;
    };
    std::fill(st->slack, st->slack + d->rows, 0.0);
    for (int j = 0; j < d->range_end; ++j) store(j, value_of(j));
    for (int i = 0; i < d->rows; ++i) store(sol->head[i], sol->xb[i]);
    const IndexedList &list = sol->psb_list;
    for (int k = 0; k < list.length; ++k) store(list.items[k], list.values[k]);
}

int xover_primal(Environment *env, Problem *lp, double xover_start, double run_start,
                 int *stopped) {
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    PrimalSimplexState *s = lp->primal;
    const LpData *d = lp->data;
    const int method = sol->method;
    if (show(env)) msg_print(env->chan_results, "\nPrimal crossover.\n");
    if (w->markowitz < 0.1) w->markowitz = 0.1;
    Xover x;
    x.env = env;
    x.lp = lp;
    x.lower = s->work_lb;
    x.upper = s->work_ub;
    x.rhs = s->work_rhs;
    const int m = std::max(d->rows, 1);
    x.R = alloc_array<double>(d->range_end + m);
    x.B = alloc_array<double>(m);
    x.cand_row = alloc_array<int>(m);
    x.cand_ratio = alloc_array<double>(m);
    x.cand_pivot = alloc_array<double>(m);
    int status = 0;
    if (!x.R || !x.B || !x.cand_row || !x.cand_ratio || !x.cand_pivot) {
        msg_print(env->chan_warning, "Not enough memory for standard crossover.\n");
    } else {
        xover_start_reduced_costs(lp, x.R);
        status = basic_values(x, 0);
        if (!status) status = pmoves(x, xover_start, run_start, stopped);
        if (!status && !*stopped && lp->factor->update_count > 0) status = basic_values(x, 1);
    }
    svec_list_clear(&sol->dsb_list);
    sol->dsb_list.removed = 0;
    msg_flush_channel(env->chan_results);
    if (*stopped) lp_reset_factor(lp);
    sol->values_current = 0;
    sol->method = method;
    return status;
}
