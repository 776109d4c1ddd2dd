// Primal crossover and the move loops both crossovers share. The primal moves push every
// primal superbasic column (a nonbasic column held strictly inside its bounds) along the edge
// its column defines, in the direction that lowers the sum of infeasibilities (or, when that
// is flat, the objective), until it reaches a bound or a basic variable leaves for it. Basic
// variables outside their bounds move on piecewise bounds with a phase-1 cost, so that a push
// never makes the point more infeasible than the start was. The dual moves then do the same
// for the reduced costs: every basic variable that keeps a nonzero reduced cost of the start
// duals has it moved to zero, or leaves for the nonbasic column whose reduced cost reaches
// zero first. Between the two, the primal point is fixed: basic values outside their bounds
// get shifted bounds, which the primal simplex removes at its end.
#include "simplex/crossover.h"

#include <algorithm>
#include <cmath>

#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "qovra.h"
#include "simplex/basis_change.h"
#include "simplex/dual_iteration.h"
#include "simplex/dual_state.h"
#include "simplex/primal_measures.h"
#include "simplex/primal_state.h"
#include "simplex/row_matrix.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

bool show(const Environment *env) { return run_lp(env)->simdisplay != 0; }

int opposite(int dir) { return dir == kXoverUp ? kXoverDown : kXoverUp; }

// A choice by trial pushes both ways: the way that fails loses, else the shorter step wins.
// A failure other than "no safe step" is passed out in *err.
template <class Push> int by_trials(Push push, int *err) {
    // Down is tried only after up has succeeded, so when up fails the answer is down without a
    // test, and the caller's real push must still cope with a failure there. Equal lengths go
    // down: steps of 0.5 up and -0.5 down compare as 0.5 <= 0.5. SPX_UNSAFE_PIVOT leaves *err as
    // it was.
    double step_up = 0.0, step_down = 0.0;
    const int ku = push(kXoverUp, &step_up);
    if (ku && ku != SPX_UNSAFE_PIVOT) *err = ku;
    if (ku) return kXoverDown;
    const int kd = push(kXoverDown, &step_down);
    if (kd && kd != SPX_UNSAFE_PIVOT) *err = kd;
    if (kd) return kXoverUp;
    return std::fabs(step_down) <= std::fabs(step_up) ? kXoverDown : kXoverUp;
}

// The direction of the push of column m at value v, chosen by the rates at which the sum of
// infeasibilities (d1) and the objective (d2) change as v increases; *firm is false when
// either direction would do. y = B^-1 a_m is in the work record's entering vector.
int primal_direction(XoverWork &x, int m, double v, bool *firm, int *err) {
    // Needs the entering vector of m in row_vector, so spx_ftran_entering must have run for this
    // column. *err is overwritten with 0 on the way, whatever the caller stored there, and turns
    // nonzero only through the trial pushes.
    Problem *lp = x.lp;
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const IndexedVector &y = lp->work->row_vector;
    const double epopt = run_lp(x.env)->epopt;
    double d1 = 0.0, d2 = 0.0;
    auto visit = [&](int i) {
        const double yi = y.values[i];
        // When column m grows by t, basic variable i changes by -t * y[i], so each basic cost
        // enters the rate with a minus sign.
        d1 -= sol->basics->basic_cost[i] * yi;
        if (x.in_primal) d2 -= x.B[i] * yi;
    };
    // A negative nnz means the index list is not valid, and every row has to be scanned.
    if (y.nnz >= 0)
        for (int k = 0; k < y.nnz; ++k) visit(y.indices[k]);
    else
        for (int i = 0; i < d->rows; ++i) visit(i);
    if (x.in_primal)
        d2 += m < d->range_end ? d->objsen * d->obj[m] : 0.0;
    else
        d2 = x.R[m];
    // A logical column has no entry of its own in the bound arrays used here; it is taken to range
    // over [0, kInfBound).
    const bool slack = m >= d->range_end;
    const double l = slack ? 0.0 : x.lower[m], u = slack ? kInfBound : x.upper[m];
    *err = 0;
    if (std::fabs(d1) < epopt && std::fabs(d2) < epopt) {
        *firm = false;
        if (slack) return kXoverDown;
        // The nearer bound wins and a tie goes up: with bounds 0 and 10, v = 3 gives 3 < 7 and
        // moves down, v = 5 moves up. If only one bound is finite, the other distance is huge and
        // the finite side is chosen. A column without bounds moves towards zero below.
        if (l > -kInfBound || u < kInfBound) return v - l < u - v ? kXoverDown : kXoverUp;
        return v >= 0.0 ? kXoverDown : kXoverUp;
    }
    *firm = true;
    // g is the distance to the bound that the sign of R[m] points at, lower for positive and upper
    // for negative. It is set only when that bound is also the nearer one; otherwise it stays at
    // kSpxUnlimited and the 1e-4 shortcuts further down do not apply.
    const double a = x.R[m];
    double g = kSpxUnlimited;
    if (a > 1e-5 && !slack && v - l < u - v) g = v - l;
    if (a > 1e-5 && slack) g = v;
    if (a < -1e-5 && !slack && v - l > u - v) g = u - v;
    if (std::fabs(d1) < epopt) d1 = 0.0;
    // The objective rate is added with a large and a tiny weight; if both give the same direction,
    // the weighting does not matter. With d1 = 1e-5 and d2 = -1 the sums are about -1e-3 and 1e-5,
    // so the two disagree and the later rules decide. A d1 zeroed just above makes both follow the
    // sign of d2.
    const int dir1 = d1 + 0.001 * d2 >= 0.0 ? kXoverDown : kXoverUp;
    const int dir2 = d1 + 1e-10 * d2 >= 0.0 ? kXoverDown : kXoverUp;
    if (dir1 == dir2) return dir1;
    if (a > 1e-5 && g < 1e-4) return kXoverDown;
    if (a < -1e-5 && g < 1e-4) return kXoverUp;
    // The last argument true marks a trial; the move loops pass false for the push that counts.
    return by_trials([&](int dir, double *step) { return xover_ppush(&x, v, dir, step, true); },
                     err);
}

// rho = row i of B^-1, from the singleton table when b owns a row alone.
void load_rho(XoverWork &x, int i) {
    Problem *lp = x.lp;
    PackedVector &rho = lp->dual->rho;
    const int s = x.single_row[i];
    // single_row is indexed by basis position, single_coef by matrix row. If row s of the basis
    // has its only entry c in position i, then row i of the inverse is 1/c at s and zero
    // elsewhere: c = 4 gives the single value 0.25. A coefficient at or below 1e-13, including one
    // zeroed after an exchange, sends the row to the solve instead.
    x.rho_single = s >= 0 && std::fabs(x.single_coef[s]) > 1e-13;
    if (x.rho_single) {
        rho.indices[0] = s;
        rho.values[0] = 1.0 / x.single_coef[s];
        rho.length = 1;
    } else {
        lu_btran_unit_cached(lp->factor, &rho, i);
    }
}

double rho_dot(const PackedVector &rho, const double *v) {
    double s = 0.0;
    for (int k = 0; k < rho.length; ++k) s += rho.values[k] * v[rho.indices[k]];
    return s;
}

// The direction of the dual push of basis row i with value v (rho loaded); *firm as above.
int dual_direction(XoverWork &x, int i, double v, bool *firm, int *err) {
    Problem *lp = x.lp;
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const double eprhs = run_lp(x.env)->eprhs;
    const PackedVector &rho = lp->dual->rho;
    const double d1 = rho_dot(rho, lp->work->row_work);
    const int b = sol->head[i];
    *err = 0;
    *firm = true;
    if (x.in_primal) {
        // The sign of rho.w against the unit move the class of b allows.
        const int c = b < d->slack_end ? x.C[b] : -1;
        // At a lower bound with v < 0, d1 = 0.3 gives r = -0.7 and the push goes up; at an upper
        // bound with v > 0, d1 = -0.4 gives r = 0.6 and it goes down. When r is within eprhs of
        // zero, the direction that brings v towards zero is returned and *firm is cleared, so the
        // caller may try the other way.
        double r = d1;
        if ((c == BS_LOWER || c == BS_FREE) && v < 0.0) {
            r = d1 - 1.0;
            if (std::fabs(r) <= eprhs) {
                *firm = false;
                return kXoverUp;
            }
        } else if ((c == BS_UPPER || c == BS_FREE) && v > 0.0) {
            r = d1 + 1.0;
            if (std::fabs(r) <= eprhs) {
                *firm = false;
                return kXoverDown;
            }
        } else if (std::fabs(r) <= eprhs) {
            *firm = false;
            return v <= 0.0 ? kXoverUp : kXoverDown;
        }
        return r <= 0.0 ? kXoverUp : kXoverDown;
    }
    // The sign of v selects the bound: the lower one for v >= 0, the upper one otherwise. With the
    // basic right-hand side in B, rho.B is the value of the basic variable, and r2 is its signed
    // distance from that bound.
    const double bound = v >= 0.0 ? sol->basics->basic_lower[i] : sol->basics->basic_upper[i];
    double r1 = d1;
    const double r2 = rho_dot(rho, x.B) - bound;
    if (std::fabs(r1) <= eprhs && std::fabs(r2) <= eprhs) {
        *firm = false;
        return v > 0.0 ? kXoverDown : kXoverUp;
    }
    // Distance of b's start value from its nearer bound.
    const StartInfo *st = lp->start;
    // f stays large for a free variable, and for a logical it is the start slack itself, since its
    // only bound is zero.
    double f;
    if (b < d->range_end) {
        const double z = b < d->cols ? st->x[b] : st->slack[spx_logical_row(d, b)];
        f = (d->lb[b] <= -kInfBound && d->ub[b] >= kInfBound)
                ? kSpxUnlimited
                : std::min(z - d->lb[b], d->ub[b] - z);
    } else {
        f = st->slack[spx_logical_row(d, b)];
    }
    if (std::fabs(r1) < eprhs) r1 = 0.0;
    // Same two-weight test as in primal_direction, but the comparison is strict, so a sum of
    // exactly zero goes up here and down there.
    const int dir1 = r1 + 1e-4 * r2 > 0.0 ? kXoverDown : kXoverUp;
    const int dir2 = r1 + 1e-10 * r2 > 0.0 ? kXoverDown : kXoverUp;
    if (dir1 == dir2) return dir1;
    // A variable that started strictly inside its bounds should end with reduced cost zero, so a
    // tiny v is simply moved there: f = 0.2 and v = 5e-5 give down without any trial push.
    if (f > 1e-5 && v > 0.0 && v < 1e-4) return kXoverDown;
    if (f > 1e-5 && v < 0.0 && v > -1e-4) return kXoverUp;
    // xover_dpush takes the direction before the value, xover_ppush the value before the
    // direction. Swapped arguments would still compile, because int and double convert into each
    // other.
    return by_trials([&](int dir, double *step) { return xover_dpush(&x, dir, v, step, true); },
                     err);
}

// Kind 1 is the infeasibility and kind 2 the objective, as xover_log_entry asks for them.
// in_primal is true when xover_primal opened the work record, and it selects the measure because
// the same loop serves both crossovers.
double pmoves_measure(const XoverWork *x, int kind) {
    if (x->in_primal) return primal_infeas_sum(x->lp, 1, kind);
    return xover_primal_measure(x->lp, 1, kind, x->costs);
}

double dmoves_measure(const XoverWork *x, int kind) {
    if (x->in_primal) return xover_dual_measure(x->lp, kind, x->lower, x->upper, x->rhs, x->C);
    return dual_infeas_sum(spx_view(x->lp), 1, kind);
}

// Stop of a move loop on a callback, stop request or time limit: the status it leaves.
void set_stop_status(Environment *env, Problem *lp, double run_start, int *stopped) {
    // The clock is read again here, so a stop by callback or request that arrives after the limit
    // has passed is reported as a time limit.
    lp->status = timer_elapsed(env) - run_start > lp->work->tilim ? SOLSTAT_TIMELIM
                                                                 : SOLSTAT_ABORTED;
    *stopped = 1;
}

}  // namespace

int xover_pmoves(XoverWork *xp, double xover_start, double run_start, int *stopped) {
    XoverWork &x = *xp;
    Environment *env = x.env;
    Problem *lp = x.lp;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    IndexedList *list = &sol->psb_list;
    const int n = list->length;
    sol->method = SOLN_PRIMAL;
    if (!x.in_primal) svec_indexed_clear(&w->row_vector);
    MoveLog log{"Primal", "PMoves", pmoves_measure, 0, 0, 0.0};
    xover_log_start(env, lp, &log, n, xover_start);
    int parked = 0, status = 0;
    bool stop = false;
    // Entries are taken from the back while parked ones collect at the front, and the loop ends
    // when the two meet. The loop itself removes nothing, so it relies on a successful xover_ppush
    // taking its entry off the list.
    while (parked < list->length && !status) {
        const int p = list->length - 1;
        // With 5 entries of which 2 are parked, p = 4 and remaining = 2, the entries at positions
        // 3 and 2.
        const int remaining = p - parked;   // entries still to visit after this one
        const int m = list->items[p];
        const double v = list->values[p];
        // This start value parks a dropped column without any push. For other columns
        // primal_direction resets k to 0 before the push.
        int k = SPX_UNSAFE_PIVOT;
        if (!(m < lp->data->cols && w->col_flags[m] == CF_DROPPED)) {
            spx_ftran_entering(spx_view(lp), m, nullptr, nullptr);
            w->last_enter = m;
            w->last_leave = -1;
            bool firm = true;
            int dir = primal_direction(x, m, v, &firm, &k);
            if (!k) {
                double step = 0.0;
                k = xover_ppush(&x, v, dir, &step, false);
                // The other direction is tried only when the choice was arbitrary. The enter and
                // leave marks are set again first, because the count below reads last_leave to
                // tell a push from an exchange.
                if (k == SPX_UNSAFE_PIVOT && !firm) {
                    w->last_enter = m;
                    w->last_leave = -1;
                    k = xover_ppush(&x, v, opposite(dir), &step, false);
                }
            }
            if (k == 0) {
                // A negative last_leave means that no basic variable left: the column reached a
                // bound of its own.
                if (w->last_leave < 0)
                    ++sol->xover_ppush;
                else
                    ++sol->xover_pexch;
            }
        }
        if (k != 0) {
            // Parked entries gather at the front of the list in the order they were parked.
            const int at = svec_list_find(list, m);
            if (at >= 0) svec_list_swap(list, at, parked);
            ++parked;
            if (k != SPX_UNSAFE_PIVOT) status = k;
        }
        if (w->sing_repairs != x.repairs_seen) {
            // A repair of the factor: recompute the point and carry on over the list.
            int rk;
            if (x.in_primal) {
                rk = xover_basic_values(&x, 1);
            } else {
                // The basis has changed, so parked goes back to 0 and the columns refused earlier
                // get another try. Recording the repair count keeps this branch from running again
                // for the same repair.
                rk = xover_dual_to_primal(&x, 1, x.costs);
                parked = 0;
                x.repairs_seen = w->sing_repairs;
            }
            xover_start_reduced_costs(lp, x.R);
            status = rk;
        }
        if (status) break;
        const int handled = (n - 1) - remaining;
        if (xover_stop_requested(env, lp, handled, run_start, QVR_CALLBACK_PRIMAL_CROSSOVER)) {
            stop = true;
            break;
        }
        xover_log_entry(&x, &log, n, remaining, xover_start);
    }
    if (stop && !status) {
        // Updates since the last factorisation mean the point is recomputed before it is handed
        // out. If that fails, *stopped is not set here and the failure status is returned instead.
        if (lp->factor->update_count > 0) status = xover_basic_values(&x, 1);
        if (!status) set_stop_status(env, lp, run_start, stopped);
    }
    xover_log_end(env, &log, sol->xover_ppush, sol->xover_pexch);
    if (*stopped) xover_store_primal_point(lp);
    return status;
}

int xover_dmoves(XoverWork *xp, double xover_start, double run_start, int *stopped) {
    XoverWork &x = *xp;
    Environment *env = x.env;
    Problem *lp = x.lp;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    DualSimplexState *s = lp->dual;
    IndexedList *list = &sol->dsb_list;
    const int n = list->length;
    sol->method = SOLN_DUAL;
    const int m = std::max(d->rows, 1);
    x.row_count = alloc_zeroed<int>(std::max(m, d->slack_end));
    x.single_row = alloc_array<int>(m);
    x.single_coef = alloc_array<double>(m);
    if (!x.row_count || !x.single_row || !x.single_coef) return QVRERR_NO_MEMORY;
    // The table is built once for the starting basis. Exchanges are accounted for by zeroing
    // coefficients below, not by building it again.
    xover_singleton_rows(lp, x.single_row, x.single_coef, x.row_count);
    svec_indexed_clear(&w->row_vector);
    svec_indexed_clear(&s->pivot_row);
    MoveLog log{"Dual", "DMoves", dmoves_measure, 0, 0, 0.0};
    xover_log_start(env, lp, &log, n, xover_start);
    int parked = 0, status = 0;
    bool stop = false, singular = false;
    while (parked < list->length && !status) {
        const int p = list->length - 1;
        const int remaining = p - parked;
        const int i = list->items[p];
        const double v = list->values[p];
        // Kept to detect, after the push, that the factor was rebuilt during this entry.
        const int refactors = w->refactor_count;
        // The leaving slot and column are known before a dual push, and only the entering column
        // is open. last_enter = -1 must be set before each attempt, since a value still negative
        // afterwards is what counts as a push without exchange.
        w->last_leave_slot = i;
        w->last_leave = sol->head[i];
        w->last_enter = -1;
        // Must come before dual_direction, which reads this row of the inverse from lp->dual->rho.
        load_rho(x, i);
        bool firm = true;
        int k = 0;
        int dir = dual_direction(x, i, v, &firm, &k);
        if (!k) {
            double step = 0.0;
            k = xover_dpush(&x, dir, v, &step, false);
            if (k == SPX_UNSAFE_PIVOT && !firm) {
                w->last_enter = -1;
                k = xover_dpush(&x, opposite(dir), v, &step, false);
            }
        }
        if (k == 0) {
            if (w->last_enter < 0) {
                ++sol->xover_dpush;
            } else {
                ++sol->xover_dexch;
                // The rows the entering column touches no longer have a single basic column.
                const int g = w->last_enter;
                // A zero coefficient fails the 1e-13 test in load_rho, so later rows that relied
                // on the table are solved with the factor. A logical touches just its own row.
                if (g < d->range_end) {
                    for (int e = d->matbeg[g], end = e + d->matcnt[g]; e < end; ++e)
                        x.single_coef[d->matind[e]] = 0.0;
                } else {
                    x.single_coef[spx_logical_row(d, g)] = 0.0;
                }
            }
        } else {
            const int at = svec_list_find(list, i);
            if (at >= 0) svec_list_swap(list, at, parked);
            ++parked;
            if (k != SPX_UNSAFE_PIVOT) status = k;
        }
        if (status) break;
        singular = w->sing_repairs != x.repairs_seen;
        if (!x.in_primal && w->refactor_count != refactors && !singular) {
            const SimplexView *view = spx_view(lp);
            for (int j = 0; j < d->slack_end; ++j) dual_set_phase1_bounds(view, j, s->dual_tol);
            // The order matters because row_work is used twice: the basic right-hand side must be
            // copied to B before spx_row_activity overwrites it. dual_direction then reads both, B
            // for the distance from the bound and row_work for the infeasibility rate.
            spx_basic_rhs(view);
            std::copy(w->row_work, w->row_work + d->rows, x.B);
            spx_row_activity(spx_view(lp), w->row_work);
        }
        const int handled = (n - 1) - remaining;
        if (xover_stop_requested(env, lp, handled, run_start, QVR_CALLBACK_DUAL_CROSSOVER)) {
            stop = true;
            break;
        }
        xover_log_entry(&x, &log, n, remaining, xover_start);
        // The loop ends with status 0 and the entries not yet handled stay in the list, so a zero
        // return does not mean that every entry was moved.
        if (singular) {
            if (show(env)) msg_print(env->chan_results, "Dual singularity.\n");
            break;
        }
    }
    if (stop && !status) {
        if (lp->factor->update_count > 0) status = dual_refactor(env, lp);
        if (!status) set_stop_status(env, lp, run_start, stopped);
    }
    xover_log_end(env, &log, sol->xover_dpush, sol->xover_dexch);
    // The duals are computed from the basic costs with the current factor first, as pi has to be
    // in place when the dual point is stored.
    if (*stopped && x.in_primal) {
        lu_btran_dense(lp->factor, sol->pi, sol->basics->basic_cost);
        xover_store_dual_point(lp);
    }
    mem_free(&x.row_count);
    mem_free(&x.single_row);
    mem_free(&x.single_coef);
    // load_rho may have left a row of the inverse in the factor's cache. Index -1 marks it as
    // empty, so that no later solve picks up a row kept from these moves.
    if (lp->factor) {
        lp->factor->row_cache.length = 0;
        lp->factor->row_cache_index = -1;
    }
    return status;
}

void xover_log_start(Environment *env, Problem *lp, MoveLog *log, int n, double xover_start) {
    // These fields are set even when nothing is displayed; last_check counts in remaining entries
    // and last_line in seconds.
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

void xover_log_entry(const XoverWork *x, MoveLog *log, int n, int remaining,
                     double xover_start) {
    Environment *env = x->env;
    if (!show(env)) return;
    const SimplexWork *w = x->lp->work;
    // Printed for the first entry, the last one and after each rebuild of the factor, which keeps
    // the cost of the two measures low.
    if (remaining == 0 || remaining == n - 1 || w->refactor_count != log->last_refactors) {
        log->last_refactors = w->refactor_count;
        const double infeasibility = log->measure(x, 1), objective = log->measure(x, 2);
        msg_print(env->chan_results, "   %6d %s:  Infeasibility %15.8e  Objective %15.8e\n",
                  remaining, log->moves, infeasibility, objective);
        msg_flush_channel(env->chan_results);
    }
    // The clock is looked at only at multiples of 200 that lie at least 200 entries below the last
    // check. With n = 1000 the count starts at 999, so 800 is passed over (199), 600 qualifies and
    // then 400. A line also needs 10 seconds since the previous one.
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
    const int handled = (n - 1) - remaining;
    // The first letter of the log label identifies the dual moves, so changing the "DMoves" text
    // would change this test.
    if (x->in_primal && log->moves[0] == 'D' && handled != 0 && handled % 1000 == 0)
        msg_flush_channel(env->chan_results);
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
    const LpSettings *ps = run_lp(env);
    // The user callback runs when handled is a multiple of 100, the first entry (0) included, and
    // a nonzero return stops the run. The stop request and the time limit, counted from the start
    // of the run, are checked on every call.
    if (handled % 100 == 0 && ps->lp_cb_fn && ps->lp_cb_fn(env, lp, where, ps->lp_cb_handle))
        return true;
    if (cb_stop_requested(env)) return true;
    return timer_elapsed(env) - run_start > lp->work->tilim;
}

int xover_primal(Environment *env, Problem *lp, double xover_start, double run_start,
                 int *stopped) {
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    PrimalSimplexState *ps = lp->primal;
    // Saved because both move loops overwrite sol->method; it is handed to xover_work_close at the
    // end.
    const int method = sol->method;
    if (show(env)) msg_print(env->chan_results, "\nPrimal crossover.\n");
    XoverWork x;
    int status = 0;
    bool detached = false;
    if (xover_work_open(&x, env, lp, true, ps->work_lb, ps->work_ub, ps->work_rhs)) {
        const int repairs = w->sing_repairs;
        xover_start_reduced_costs(lp, x.R);
        status = xover_basic_values(&x, 0);
        if (!status) status = xover_pmoves(&x, xover_start, run_start, stopped);
        if (!status && lp->status == SOLSTAT_NONE && lp->factor->update_count > 0)
            status = xover_basic_values(&x, 1);
        if (!status && lp->status == SOLSTAT_NONE && w->sing_repairs != repairs) {
            status = xover_basic_values(&x, 1);
            xover_start_reduced_costs(lp, x.R);
        }
        // A stop in the primal moves has set lp->status, and the dual part is then skipped.
        if (!status && lp->status == SOLSTAT_NONE) {
            xover_primal_to_dual(env, lp, ps->work_lb, ps->work_ub, ps->work_rhs, x.R,
                                 &ps->perturb.shift_count, x.C);
            // The problem carries the dual state in place of the primal one during the dual moves;
            // ps keeps the primal record for the way back. The view is refreshed after each such
            // switch, before other code uses it.
            lp->primal = nullptr;
            spx_view_refresh(lp);
            detached = true;
            status = dual_state_init(env, lp);
            if (!status) status = rowmat_build(lp);
            const int before = w->sing_repairs;
            if (!status) status = xover_pick_dual_superbasics(&x, 1);
            // A repair while the superbasics are picked changes the basis under the new list, so
            // the dual moves are left out. Otherwise repairs_seen is brought up to date, and
            // xover_dmoves reacts only to repairs of its own.
            if (!status && w->sing_repairs == before) {
                x.repairs_seen = w->sing_repairs;
                status = xover_dmoves(&x, xover_start, run_start, stopped);
                if (!status && lp->status == SOLSTAT_NONE && lp->factor->update_count > 0)
                    status = dual_refactor(env, lp);
            }
        }
    }
    // Runs after failures and stops as well, so the caller gets its primal state back on each path
    // that detached it. The row matrix and dual state are released before the primal record is
    // attached again.
    if (detached) {
        rowmat_free(lp);
        dual_state_free(lp);
        lp->primal = ps;
        spx_view_refresh(lp);
    }
    xover_work_close(&x, &sol->dsb_list, *stopped, method);
    return status;
}
