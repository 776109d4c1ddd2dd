// Phases, perturbation and shifting of the QP simplex: the phase decision with its bulk
// shifts, random perturbation of bounds (primal method) or costs (dual method), single shifts
// and their removal with the lists they leave, and the stall detector. Costs are the working
// right-hand sides of the stationarity rows; every random number comes from the environment's
// generator, which a run seeds with 1.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"
#include "simplex/perturbation.h"

namespace {

constexpr double kQuietSize = 1e-6;      // size of a quiet (mode 1) perturbation
constexpr double kShiftRefused = 1000.0; // counted shifts above this are refused

bool sim_display(Environment *env) { return run_lp(env)->simdisplay != 0; }

// Shift size after a loss of feasibility or a stall: big sizes fall fast to 1e-6, then
// ever more slowly through the decades below.
double shrink_shift(double x) {
    if (x > 1.0000001e-06) return std::max(1e-06, 0.1 * x);
    if (x > 1.000001e-07) return std::max(1e-07, 0.31545741324921134 * x);
    if (x > 1.00001e-08) return std::max(1e-08, 0.7518796992481203 * x);
    if (x > 1.0001e-09) return std::max(1e-09, 0.8620689655172414 * x);
    if (x > 1.001e-10) return 0.9 * x + 1e-11;
    return 0.9900990099009901 * x;
}

// Shift size after shifts were removed at the end of a pass.
double removal_shift(double x) {
    if (x > 1.000001e-07) return std::max(1e-07, 0.1 * x);
    if (x > 1.0001e-09) return std::max(1e-09, 0.21551724137931036 * x);
    if (x > 1.01e-11) return 0.5 * x + 5e-12;
    return 0.9900990099009901 * x;
}

// Size of a perturbation: 1e-6 quietly, else the record's next magnitude; a perturbation
// within a hundred shift tolerances brings the shift sizes down under it.
double perturbation_size(Perturbation *p, Environment *env, QpSimplexWork *w, int mode) {
    if (mode == 1) return kQuietSize;
    const bool first = p->times == 0;
    const double b = spx_perturb_next_magnitude(p);
    if (b < 100.0 * w->shiftSize2) {
        w->shiftSize = 0.01 * b;
        w->shiftSize2 = 0.01 * p->magnitude;
    }
    p->active = 1;
    p->shift_limit = kQpxShiftLimit;
    if (sim_display(env))
        msg_print(env->chan_results, first ? "Perturbation started.\n" : "Reperturbation started.\n");
    return b;
}

// Moves the cost of nonbasic primal position k (whose partner is basic in row r) toward a
// sign-feasible partner by amount e, keeping the objective constant consistent.
void move_cost(const QpxCtx &c, int k, int r, double e) {
    if (c.status(k) == BS_UPPER) {
        c.qw->rhs[c.m + k] -= e;
        c.sol->xb[r] -= e;
        c.work->obj_const += 0.5 * e * c.qw->upper[k];
    } else if (c.status(k) == BS_LOWER) {
        c.qw->rhs[c.m + k] += e;
        c.sol->xb[r] += e;
        c.work->obj_const -= 0.5 * e * c.qw->lower[k];
    }
}

}  // namespace

void qpx_move_cost(Problem *kkt, int position, int row, double e) {
    move_cost(QpxCtx(kkt), position, row, e);
}

void qpx_update_phase(Environment *env, Problem *kkt, double tol, int keep_phase) {
    QpSimplexWork *w = kkt->qp_work;
    Perturbation *p = &w->perturbation;
    const int last = kkt->data->rows - 1;
    const bool primal = kkt->solution->method == SOLN_PRIMAL;
    const bool kept = primal ? qpx_bound_feasible(kkt, tol) : qpx_cost_feasible(kkt, tol);
    if (kept) {
        if (w->phase == 1) {
            if (primal)
                qpx_unperturb_costs(p, env, kkt, 1);
            else
                qpx_unperturb_bounds(p, env, kkt, 1);
        }
        if (primal)
            qpx_set_bound_range_cost(kkt, 0, last);
        else
            qpx_set_bound_range(kkt, 0, last);
        w->phase = 2;
    } else {
        if (w->phase == 2 && !keep_phase) {
            w->phase2Losses += 1;
            w->shiftSize = shrink_shift(w->shiftSize);
            w->shiftSize2 = w->shiftSize;
        }
        if (primal) {
            qpx_set_bound_range(kkt, 0, last);
            qpx_shift_costs_all(p, env, kkt, 1);
        } else {
            qpx_set_bound_range_cost(kkt, 0, last);
            qpx_shift_bounds_all(p, env, kkt, 1);
        }
        w->phase = 1;
    }
    kkt->solution->objval = qpx_objective(kkt);
}

void qpx_perturb_bounds(Perturbation *p, Environment *env, Problem *kkt, int mode) {
    const QpxCtx c(kkt);
    const double b = perturbation_size(p, env, c.qw, mode);
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        if (!c.is_primal(h)) continue;
        if (c.qw->lower[h] > -kQpxInf) c.qw->lower[h] -= b * rng_next_double(env);
        if (c.qw->upper[h] < kQpxInf) c.qw->upper[h] += b * rng_next_double(env);
    }
}

void qpx_perturb_costs(Perturbation *p, Environment *env, Problem *kkt, int mode) {
    const QpxCtx c(kkt);
    const double b = perturbation_size(p, env, c.qw, mode);
    for (int k = 0; k < c.primal; ++k) {
        const int s = c.status(k);
        if ((s != BS_LOWER && s != BS_UPPER) || c.status(k + c.offset) != BS_BASIC) continue;
        move_cost(c, k, c.row_of(k + c.offset), b * rng_next_double(env));
    }
}

void qpx_perturb_bound_one(Perturbation *p, Environment *env, Problem *kkt, int position) {
    const QpxCtx c(kkt);
    const LpData *d = c.data;
    double &l = c.qw->lower[position], &u = c.qw->upper[position];
    if (l > -kQpxInf && l == d->lb[position]) l -= rng_next_double(env) * p->magnitude;
    if (u < kQpxInf && u == d->ub[position]) u += rng_next_double(env) * p->magnitude;
}

void qpx_perturb_cost_one(Perturbation *p, Environment *env, Problem *kkt, int row) {
    const QpxCtx c(kkt);
    const int h = c.sol->head[row];
    if (!c.is_partner(h)) return;
    const int k = h - c.offset;
    if (c.status(k) != BS_LOWER && c.status(k) != BS_UPPER) return;
    move_cost(c, k, row, p->magnitude * rng_next_double(env));
}

void qpx_shift_costs_all(Perturbation *p, Environment *env, Problem *kkt, int mode) {
    if (mode != 1 && (!p->shifting || p->shift_count >= p->shift_limit)) return;
    const QpxCtx c(kkt);
    const double tol = c.qw->shiftSize2;
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        if (!c.is_partner(h)) continue;
        const double v = c.sol->xb[r];
        bool violated = false;
        switch (c.status(h - c.offset)) {
        case BS_LOWER:
            violated = v < -tol;
            break;
        case BS_UPPER:
            violated = v > tol;
            break;
        case BS_FREE:
            violated = std::fabs(v) > tol;
            break;
        default:
            break;
        }
        if (violated) qpx_shift_cost_one(p, env, kkt, r, mode);
    }
}

void qpx_shift_bounds_all(Perturbation *p, Environment *env, Problem *kkt, int mode) {
    if (mode != 1 && (!p->shifting || p->shift_count >= p->shift_limit)) return;
    const QpxCtx c(kkt);
    const double tol = c.qw->shiftSize2;
    const double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
    for (int r = 0; r < c.rows; ++r) {
        if (c.is_partner(c.sol->head[r])) continue;
        const double v = c.sol->xb[r];
        if ((lo[r] > -kQpxInf && v < lo[r] - tol) || (up[r] < kQpxInf && v > up[r] + tol))
            qpx_shift_bound_one(p, env, kkt, r, mode);
    }
}

int qpx_shift_cost_one(Perturbation *p, Environment *env, Problem *kkt, int row, int mode) {
    const QpxCtx c(kkt);
    const int h = c.sol->head[row];
    if (!c.is_partner(h)) return 0;
    const int k = h - c.offset;
    const double v = c.sol->xb[row];
    double e = std::max(std::fabs(v), 10.0 * c.qw->shiftSize2);
    if (mode == 1)
        e *= 1.0 + 0.2 * rng_next_double(env);
    else if (e > kShiftRefused)
        return 0;
    if (c.status(k) == BS_LOWER || c.status(k) == BS_UPPER) {
        move_cost(c, k, row, e);
    } else {
        // A free complement needs a zero partner.
        if (v == 0.0) return 0;
        c.qw->rhs[c.m + k] -= v;
        c.sol->xb[row] = 0.0;
    }
    if (mode != 1) p->shift_count += 1;
    return 1;
}

int qpx_shift_bound_one(Perturbation *p, Environment *env, Problem *kkt, int row, int mode) {
    const QpxCtx c(kkt);
    const int h = c.sol->head[row];
    if (c.is_partner(h) || h < 0) return 0;
    double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
    const double v = c.sol->xb[row];
    const bool below = v < lo[row];
    double e = std::max(below ? lo[row] - v : v - up[row], 10.0 * c.qw->shiftSize2);
    if (mode == 1)
        e *= 1.0 + 0.2 * rng_next_double(env);
    else if (e > kShiftRefused)
        return 0;
    if (below) {
        lo[row] -= e;
        c.qw->lower[h] -= e;
    } else {
        up[row] += e;
        c.qw->upper[h] += e;
    }
    if (c.work->col_flags[h] == CF_EXCLUDED) c.work->col_flags[h] = CF_PRICED;
    if (mode != 1) p->shift_count += 1;
    return 1;
}

namespace {

// The common start of both removals: the announcement and, for shifts alone, the smaller
// shift size of the next pass (and no more shifting after an unbounded pass).
void removal_start(Perturbation *p, Environment *env, Problem *kkt, int mode) {
    QpSimplexWork *w = kkt->qp_work;
    const bool show = mode == 2 && sim_display(env);
    if (!p->active) {
        if (show) msg_print(env->chan_results, "Removing shift (%d).\n", p->shift_count);
        if (mode == 2) {
            w->shiftSize = removal_shift(w->shiftSize);
            w->shiftSize2 = w->shiftSize;
            if (kkt->status == SOLSTAT_UNBOUNDED) p->shifting = 0;
        }
    } else if (show) {
        msg_print(env->chan_results, "Removing perturbation.\n");
    }
}

// The common end: the objective constant of the run, the counters and the restart words.
void removal_end(Perturbation *p, Problem *kkt, int mode) {
    QpSimplexWork *w = kkt->qp_work;
    kkt->work->obj_const = p->saved_shift_objective;
    if (mode == 2) {
        p->active = 0;
        p->shift_count = 0;
    }
    p->shift_limit = kQpxShiftLimit;
    w->restartWord = 0;
    kkt->work->phase2_rechecks = 0;
}

void mark_fixed_if_closed(const QpxCtx &c, int j) {
    if (c.qw->upper[j] - c.qw->lower[j] < kQpxFixedGap) c.work->col_flags[j] = CF_EXCLUDED;
}

}  // namespace

void qpx_unperturb_costs(Perturbation *p, Environment *env, Problem *kkt, int mode) {
    removal_start(p, env, kkt, mode);
    const QpxCtx c(kkt);
    const double *kkt_rhs = c.data->rhs;
    double *rhs = c.qw->rhs;
    for (int r = 0; r < c.rows; ++r) {
        const int h = c.sol->head[r];
        if (!c.is_partner(h)) continue;
        const int row = c.m + h - c.offset;
        const double diff = kkt_rhs[row] - rhs[row];
        if (std::fabs(diff) > kQpxRestoreGap) {
            rhs[row] = kkt_rhs[row];
            c.sol->xb[r] += diff;
        }
    }
    if (c.qw->brokenPair < 0) {
        // A nonbasic partner's cost cannot move without moving basic values: it is listed,
        // and the pricing undoes it by a pivot of its basic complement.
        // In a complementary basis the complement of a nonbasic partner is basic, so every
        // marked position has its row on the list.
        int listed = 0;
        for (int k = 0; k < c.primal; ++k) {
            const int row = c.m + k;
            c.qw->costMark[k] = 0;
            if (c.status(k + c.offset) == BS_BASIC || c.status(k) != BS_BASIC ||
                std::fabs(kkt_rhs[row] - rhs[row]) <= kQpxRestoreGap)
                continue;
            c.qw->costMark[k] = 1;
            c.qw->shiftList[listed++] = c.row_of(k);
        }
        c.qw->costListCount = listed;
    } else {
        for (int k = 0; k < c.primal; ++k)
            if (c.status(k + c.offset) != BS_BASIC) rhs[c.m + k] = kkt_rhs[c.m + k];
    }
    removal_end(p, kkt, mode);
}

void qpx_unperturb_bounds(Perturbation *p, Environment *env, Problem *kkt, int mode) {
    removal_start(p, env, kkt, mode);
    const QpxCtx c(kkt);
    const double *lb = c.data->lb, *ub = c.data->ub;
    double *lower = c.qw->lower, *upper = c.qw->upper;
    if (c.qw->brokenPair < 0) {
        int listed = 0;
        for (int k = 0; k < c.primal; ++k) {
            const int s = c.status(k);
            if (s == BS_BASIC || s == BS_UPPER) lower[k] = lb[k];
            if (s == BS_BASIC || s == BS_LOWER) upper[k] = ub[k];
            // A nonbasic position off its program bound (its partner basic) is listed; the
            // pivot of that partner settles it.
            const bool off = (s == BS_LOWER && lower[k] < lb[k] - kQpxRestoreGap) ||
                             (s == BS_UPPER && upper[k] > ub[k] + kQpxRestoreGap);
            c.qw->boundMark[k] = 0;
            if (off && c.status(k + c.offset) == BS_BASIC) {
                c.qw->boundMark[k] = 1;
                c.qw->shiftList[listed++] = c.row_of(k + c.offset);
            }
            mark_fixed_if_closed(c, k);
        }
        c.qw->boundListCount = listed;
    } else {
        // Both bounds go back: a nonbasic value left at a widened bound would stay off the
        // program's bound in the final solution.
        for (int k = 0; k < c.primal; ++k) {
            lower[k] = lb[k];
            upper[k] = ub[k];
            mark_fixed_if_closed(c, k);
        }
    }
    removal_end(p, kkt, mode);
}

void qpx_remove_perturbation(Environment *env, Problem *kkt) {
    QpSimplexWork *w = kkt->qp_work;
    Perturbation *p = &w->perturbation;
    if (kkt->solution->method == SOLN_DUAL) {
        qpx_unperturb_bounds(p, env, kkt, 1);
        qpx_unperturb_costs(p, env, kkt, 2);
    } else {
        qpx_unperturb_costs(p, env, kkt, 1);
        qpx_unperturb_bounds(p, env, kkt, 2);
    }
    qpx_set_objective_limit(env, kkt, kkt->solution->method);
    if (w->shiftSize < 1e-9) {
        if (w->feasTol < 9.99999999e-05)
            w->feasTol = std::min(2.0 * w->feasTol, 1e-4);
        else
            w->feasTol *= 1.1;
    }
}

// ---- Stall detection ------------------------------------------------------------------------

namespace {

// Sense times the objective, the measure the detector compares.
double sense_objective(const Problem *kkt) { return kkt->data->objsen * kkt->solution->objval; }

// Sense times the objective has passed ref - gain (cost mode: the objective falls) or
// ref + gain (bound mode: it rises).
bool passes(const Problem *kkt, bool cost_mode, double ref, double gain) {
    const double v = sense_objective(kkt);
    return cost_mode ? v < ref - gain : v > ref + gain;
}

// Recomputes the objective and the progress rate per iteration since the base.
void remeasure(ProgressMonitor *m, Problem *kkt) {
    SolutionState *sol = kkt->solution;
    const double before = sense_objective(kkt);
    sol->objval = qpx_objective(kkt);
    if (sol->itcnt > m->rate_iteration)
        m->rate = std::fabs(sense_objective(kkt) - before) / (sol->itcnt - m->rate_iteration);
    m->rate_iteration = sol->itcnt;
}

// Both bounds of position j (its primal side for a partner) lie within 1e-10.
bool closed_position(const QpxCtx &c, int j) {
    if (c.is_partner(j)) j -= c.offset;
    if (!c.is_primal(j)) return false;
    return c.qw->upper[j] - c.qw->lower[j] < kQpxFixedGap;
}

}  // namespace

void qpx_progress_mark(ProgressMonitor *m, Problem *kkt) {
    const bool cost_mode = qpx_cost_mode(kkt);
    m->mark = sense_objective(kkt) + (cost_mode ? -1e-10 : 1e-10);
    m->mark_iteration = kkt->solution->itcnt;
    m->mark_phase = kkt->qp_work->phase;
}

int qpx_progress_stalled(ProgressMonitor *m, Problem *kkt, int cost_mode) {
    const int it = kkt->solution->itcnt;
    if (it == m->rate_iteration) return 0;
    const double gain = 10.0 * m->rate * (it - m->rate_iteration);
    if (passes(kkt, cost_mode, m->mark, gain)) {
        qpx_progress_mark(m, kkt);
        return 1;
    }
    remeasure(m, kkt);
    if (passes(kkt, cost_mode, m->mark, 0.0)) {
        qpx_progress_mark(m, kkt);
        return 1;
    }
    return 0;
}

int qpx_progress_check(ProgressMonitor *m, Environment *env, Problem *kkt) {
    const QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    const int it = c.sol->itcnt;
    const bool cost_mode = qpx_cost_mode(kkt);
    if ((it - m->rate_iteration) % m->check_interval == m->check_interval - 1) {
        remeasure(m, kkt);
        if (passes(kkt, cost_mode, m->mark, 0.0)) {
            qpx_progress_mark(m, kkt);
            return 0;
        }
    }
    if (w->phase != m->mark_phase) {
        qpx_progress_mark(m, kkt);
        return 0;
    }
    // A pivot on a fixed position moves nothing: the stall count starts again.
    if ((c.work->last_leave >= 0 && closed_position(c, c.work->last_leave)) ||
        (c.work->last_enter >= 0 && closed_position(c, c.work->last_enter)))
        m->mark_iteration = it;
    if (w->brokenPair >= 0 || it < m->mark_iteration + m->stall_limit) return 0;
    Perturbation *p = &w->perturbation;
    const bool dual = c.sol->method == SOLN_DUAL;
    if (w->phase == 1) {
        if (cost_mode)
            qpx_perturb_bounds(p, env, kkt, 1);
        else
            qpx_perturb_costs(p, env, kkt, 1);
        qpx_progress_mark(m, kkt);
        return 0;
    }
    if (!p->active) {
        if (qpx_progress_stalled(m, kkt, cost_mode)) return 0;
        const double v = sense_objective(kkt);
        const double a = 0.01 * std::fabs(c.sol->objval);
        if (!dual && v > c.work->objlim + a) c.work->objlim -= a;
        if (dual && v > c.work->objlim - a) c.work->objlim += a;
        if (dual)
            qpx_perturb_costs(p, env, kkt, 2);
        else
            qpx_perturb_bounds(p, env, kkt, 2);
        if (p->times > 1 && p->magnitude <= 1e-6) m->stall_limit *= 2;
        const int st = qpx_factor_and_solve(env, kkt);
        if (st) return st;
        qpx_progress_mark(m, kkt);
        return 0;
    }
    if (it > m->mark_iteration + m->check_interval && !qpx_progress_stalled(m, kkt, cost_mode)) {
        w->shiftSize2 = shrink_shift(w->shiftSize2);
        if (dual)
            qpx_shift_costs_all(p, env, kkt, 2);
        else
            qpx_shift_bounds_all(p, env, kkt, 2);
        qpx_progress_mark(m, kkt);
    }
    return 0;
}
