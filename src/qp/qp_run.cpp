// A run of the QP simplex on the KKT program of a QP: the set-up of the run's records, the
// start, the main loop under the iteration, time, objective and abort limits with the
// informational callback and the log, the passes the end-of-run tests ask for, and the
// results copied back onto the QP.
#include <algorithm>
#include <cstdint>

#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "model/model.h"
#include "qovra.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"
#include "simplex/perturbation.h"
#include "simplex/run_setup.h"

namespace {

constexpr int kTimeCheckEvery = 25;     // iterations between reads of the clock
constexpr int kElapsedEvery = 1000;     // iterations between elapsed-time lines
constexpr double kElapsedGap = 10.0;    // seconds between elapsed-time lines

// The run's state across its passes.
struct QpxRun {
    Environment *env;
    Problem *qp;
    Problem *kkt;
    double start_time;
    int aborted;
    int tolerance_restarts = 0;
    int reinclusions = 0;
    int log_refactors = -1;
    int log_phase = -1;
    int printed_iteration = 0;
    double printed_time = 0.0;
    int crossover_stopped = 0;   // a limit or an abort ended the QP crossover
};

bool early_accept(Environment *env, const Problem *kkt) {
    return run_lp(env)->spx_early_accept && qpx_tolerances_at_settings(env, kkt);
}

void set_status(Problem *kkt, int status, int own, int other) {
    kkt->status = status;
    qpx_set_feasible_flags(kkt->solution, own, other);
}

// The working bounds and right-hand sides from the program.
void load_working(Problem *kkt) {
    const LpData *d = kkt->data;
    QpSimplexWork *w = kkt->qp_work;
    std::copy(d->lb, d->lb + d->range_end, w->lower);
    std::copy(d->ub, d->ub + d->range_end, w->upper);
    std::copy(d->rhs, d->rhs + d->rows, w->rhs);
}

// The objective limit, tested in phase 2 with a complementary basis; true when the run ends
// on it (status set) and *status the error of a refactorisation.
bool objective_limit(QpxRun &r, int *status) {
    Problem *kkt = r.kkt;
    QpSimplexWork *w = kkt->qp_work;
    SimplexWork *sw = kkt->work;
    SolutionState *sol = kkt->solution;
    if (w->phase != 2 || w->brokenPair >= 0) return false;
    const double sense = kkt->data->objsen;
    auto reached = [&] {
        const double v = sense * sol->objval;
        return sol->method == SOLN_DUAL ? v > sw->objlim : (!w->fromShiftList && v < sw->objlim);
    };
    if (!reached()) return false;
    if (early_accept(r.env, kkt)) {
        set_status(kkt, SOLSTAT_OBJLIM, 1, 0);
        return true;
    }
    if (kkt->factor->update_count > 0) {
        *status = qpx_refactor(r.env, kkt);
        if (*status) return true;
    }
    sol->objval = qpx_objective(kkt);
    if (w->phase == 2 && reached()) {
        set_status(kkt, SOLSTAT_OBJLIM, 1, 0);
        return true;
    }
    return false;
}

// The iterations of one pass, from a fresh factor to a status or an error.
int run_pass(QpxRun &r, const QpxSteps *steps) {
    Environment *env = r.env;
    Problem *kkt = r.kkt;
    const LpSettings *s = run_lp(env);
    SolutionState *sol = kkt->solution;
    SimplexWork *sw = kkt->work;
    QpSimplexWork *w = kkt->qp_work;
    int st = qpx_factor_and_solve(env, kkt);
    if (st) return st;
    qpx_progress_mark(&w->progress, kkt);
    while (sol->itcnt < sw->itlim && !r.aborted) {
        if (s->lp_cb_fn && s->lp_cb_fn(env, kkt, QVR_CALLBACK_QPSIMPLEX, s->lp_cb_handle)) {
            break;
        }
        if (cb_stop_requested(env)) {
            break;
        }
        if (sol->itcnt != 0 && sol->itcnt % kTimeCheckEvery == 0 &&
            timer_elapsed(env) - r.start_time > sw->tilim) {
            break;
        }
        const int phase_before = w->phase;
        st = qpx_iterate(env, kkt, steps);
        if (st) return st;
        if (objective_limit(r, &st)) return st;
        if (kkt->status != SOLSTAT_NONE) return 0;
        if (s->simdisplay && sol->itcnt != 0 && sol->itcnt % kElapsedEvery == 0 &&
            sol->itcnt >= r.printed_iteration + kElapsedEvery) {
            const double now = timer_elapsed(env);
            if (now - r.printed_time >= kElapsedGap) {
                msg_print(env->chan_results, "Elapsed time = %7.2f sec. (%d iterations)\n",
                          now - r.start_time, sol->itcnt);
                msg_flush_channel(env->chan_results);
                r.printed_iteration = sol->itcnt;
                r.printed_time = now;
            }
        }
        st = qpx_progress_check(&w->progress, env, kkt);
        if (st) return st;
        sol->itcnt += 1;
        if (w->phase == 1) sol->phase1cnt += 1;
        if (s->simdisplay >= 2) {
            qpx_log_detail(env, kkt);
        } else if (s->simdisplay == 1 &&
                   (sw->refactor_count > r.log_refactors || w->phase != phase_before)) {
            r.log_refactors = sw->refactor_count;
            qpx_log_line(env, kkt);
        }
    }
    if (kkt->factor->update_count > 0 && !early_accept(env, kkt)) {
        st = qpx_refactor(env, kkt);
        if (st) return st;
    }
    if (sol->itcnt >= sw->itlim)
        kkt->status = SOLSTAT_ITLIM;
    else if (timer_elapsed(env) - r.start_time > sw->tilim)
        kkt->status = SOLSTAT_TIMELIM;
    else
        kkt->status = SOLSTAT_ABORTED;
    const int feasible = w->phase == 2 ? 1 : 0;
    qpx_set_feasible_flags(sol, feasible, 0);
    return 0;
}

// The entries the crossover deferred leave the list: a primal position goes to the bound of
// its nearer side (a free one stays at zero), a complementary column to zero, so that the run
// starts from values its statuses describe. The basic values are then stale.
void settle_deferred(Problem *kkt) {
    const QpxCtx c(kkt);
    IndexedList *list = &c.sol->psb_list;
    for (int t = 0; t < list->length; ++t) {
        const int j = list->items[t];
        if (!c.is_primal(j) || c.status(j) == BS_BASIC) continue;
        const double x = list->values[t], lb = c.qw->lower[j], ub = c.qw->upper[j];
        const bool lf = lb > -kQpxInf, uf = ub < kQpxInf;
        if (lf && (!uf || x - lb <= ub - x))
            c.sol->cstat[j] = BS_LOWER;
        else if (uf)
            c.sol->cstat[j] = BS_UPPER;
    }
    svec_list_clear(list);
    c.sol->values_current = 0;
}

// The starting basis: the crossover start from barrier values when asked for and possible,
// else the ordinary start.
int install_start(QpxRun &r, int hybrid, QpStartLpFn start_lp) {
    Environment *env = r.env;
    Problem *qp = r.qp, *kkt = r.kkt;
    SolutionState *sol = kkt->solution;
    QpSimplexWork *w = kkt->qp_work;
    const int advind = run_lp(env)->advind;
    if (!qp) {
        // A program run alone starts from its own basis, head order and factor included.
        qpx_head_positions(kkt, w, sol->head, w->headPos);
    } else if (!lp_start_has_basis(qp) && lp_start_has_primal(qp) && lp_start_has_dual(qp) &&
               advind) {
        if (r.aborted) {
            lp_reset_factor(kkt);
            set_status(kkt, SOLSTAT_ABORTED, 0, 0);
            return 0;
        }
        Perturbation *p = &w->perturbation;
        const int shifts = p->shift_count;
        if (qpx_crossover_start(env, qp, kkt)) {
            // No crossover basis: the run starts from its ordinary start, without the list
            // and the shifts a failed start may leave.
            svec_list_clear(&sol->psb_list);
            p->shift_count = shifts;
            kkt->work->obj_const = p->saved_shift_objective;
            load_working(kkt);
            qpx_install_start(env, qp, kkt, sol->cstat, sol->head, 0, hybrid, start_lp);
        } else {
            const int st = qpx_crossover(env, qp, kkt, 0, 0, r.start_time, &r.crossover_stopped);
            if (st) return st;
            if (r.crossover_stopped) return 0;
            settle_deferred(kkt);
        }
        if (w->brokenPair >= 0) {
            // An exchange left open: its pair is closed and the run's records start afresh,
            // keeping the objective constant of the fixed columns.
            const double saved = p->saved_shift_objective;
            const double constant = kkt->work->obj_const;
            qpx_copy_basis_back(qp, 2);
            const int st = qpx_setup(env, kkt);
            if (st) return st;
            p->saved_shift_objective = saved;
            kkt->work->obj_const = constant;
        }
    } else {
        qpx_install_start(env, qp, kkt, sol->cstat, sol->head, advind, hybrid, start_lp);
    }
    // The statuses the run starts from are its first checkpoint.
    std::copy(sol->cstat, sol->cstat + kkt->kkt->primal_count, w->checkpointStatus);
    w->checkpointIteration = sol->itcnt;
    w->checkpointEntering = -1;
    return 0;
}

// The fixed primal positions ran at 0 within bounds 0; their working bounds go back to the
// values they were fixed at, so that their values are reported there.
void unfold_working_bounds(Problem *kkt) {
    const SimplexWork *sw = kkt->work;
    QpSimplexWork *w = kkt->qp_work;
    if (!sw || !w || !sw->fixed_list_valid) return;
    for (int t = 0; t < sw->fixed_count; ++t) {
        const int j = sw->fixed_cols[t];
        w->lower[j] = sw->fixed_lb[t];
        w->upper[j] = sw->fixed_ub[t];
    }
}

}  // namespace

int qpx_simplex(Environment *env, Problem *qp, Problem *kkt, int it_count, int phase1_count,
                double start_time, double *markowitz, int aborted, int method, int hybrid,
                QpStartLpFn start_lp) {
    const LpSettings *s = run_lp(env);
    int first = -1;
    spx_save_limits(&first, env, kkt);
    uint32_t seed = 0;
    rng_get_seed(env, &seed);
    lp_note_change(env, kkt, ChangeCode::QpRunStarts);
    rng_set_seed(env, 1);
    QpxRun r{env, qp, kkt, start_time, aborted, 0, 0, -1, -1, 0, start_time};
    r.printed_time = start_time;
    const QpxSteps *steps = qpx_default_steps();
    const int xover[4] = {0, 0, 0, 0};
    int st = spx_open_run_records(env, kkt, s->scaind, *markowitz, method);
    if (!st) {
        qpx_set_limits(env, kkt, method);
        st = qpx_setup(env, kkt);
    }
    bool ran = false;
    if (!st) {
        spx_load_run_counts(kkt->solution, it_count, phase1_count, xover);
        r.log_refactors = kkt->work->refactor_count;
        st = spx_check_bounds(env, kkt, kkt->work->col_flags);
        if (st) {
            kkt->work->counts_valid = 0;
            kkt->work->fixed_count = 0;
        }
    }
    if (!st) {
        LpData *d = kkt->data;
        st = qpx_fold_fixed_columns(kkt, d->lb, d->ub, d->rhs, d->obj_offset);
    }
    if (!st) {
        ran = true;
        load_working(kkt);
        st = install_start(r, hybrid, start_lp);
        QpSimplexWork *w = kkt->qp_work;
        if (!st && kkt->status == SOLSTAT_NONE && s->perind) {
            st = qpx_factor_and_solve(env, kkt);
            if (!st) {
                if (method == 2)
                    qpx_perturb_costs(&w->perturbation, env, kkt, 2);
                else
                    qpx_perturb_bounds(&w->perturbation, env, kkt, 2);
            }
        }
        // A stopped crossover leaves the run to report its start point: no passes, no
        // restarts.
        while (!st && kkt->status == SOLSTAT_NONE && !r.crossover_stopped) {
            st = run_pass(r, steps);
            spx_note_first_iteration(&first, kkt->solution->itcnt);
            if (qpx_unperturb_restart(env, kkt, st)) continue;
            if (qpx_tolerance_restart(env, kkt, &r.tolerance_restarts, st)) continue;
            if (!st && qpx_check_dropped(env, kkt, &r.reinclusions)) continue;
            break;
        }
        SolutionState *sol = kkt->solution;
        sol->basis_valid = lp_has_factor(kkt) ? 1 : 0;
        if (lp_has_qp_basic_solution(kkt) &&
            !(s->spx_early_accept >= 2 && qpx_tolerances_at_settings(env, kkt)))
            sol->objval = qpx_objective(kkt);
        if (kkt->status == SOLSTAT_UNBOUNDED && w->phase == 1) set_status(kkt, SOLSTAT_INFEASIBLE, 0, 0);
        *markowitz = kkt->work->markowitz;
        if (!early_accept(env, kkt)) qpx_final_status_check(env, kkt);
        unfold_working_bounds(kkt);
        spx_restore_excluded_columns(kkt, 1);
        msg_flush_channel(env->chan_results);
    }
    spx_restore_limits(first, env, kkt);
    rng_set_seed(env, seed);
    if (ran && qp && !st && r.crossover_stopped) {
        // The QP reports the start point the crossover was given.
        if (qpx_solution_from_crossover(env, qp, kkt)) kkt->status = SOLSTAT_NONE;
        if (qp->solution) qpx_set_feasible_flags(qp->solution, 0, 0);
    } else if (ran && qp && !st) {
        st = qpx_copy_solution_back(env, qp);
        const int broken = kkt->qp_work->brokenPair >= 0;
        if (!st) st = qpx_copy_basis_back(qp, broken ? 1 : 0);
        if (st) {
            kkt->status = SOLSTAT_NONE;
            qpx_set_feasible_flags(kkt->solution, 0, 0);
            if (qp->solution) qpx_set_feasible_flags(qp->solution, 0, 0);
        }
    }
    if (method == 2) {
        if (kkt->status == SOLSTAT_UNBOUNDED)
            kkt->status = SOLSTAT_INFEASIBLE;
        else if (kkt->status == SOLSTAT_INFEASIBLE)
            kkt->status = SOLSTAT_UNBOUNDED;
    }
    if (st == Err::BoundsContradictory) {
        kkt->status = SOLSTAT_INFEASIBLE;
        if (kkt->solution) kkt->solution->basis_valid = 0;
        st = 0;
    }
    return st;
}
