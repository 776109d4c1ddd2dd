// The sifting algorithm proper: the initial column set, the work-LP solves, the series of
// sifting iterations in phase 1 (drive the artificial columns to zero) and phase 2 (optimise
// the true objective), the bound perturbation against stalling, and the carrying of the work
// LP's basis back to the sifted problem, where a final simplex run confirms it.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "simplex/run_setup.h"
#include "simplex/sift_state.h"
#include "simplex/spx_columns.h"
#include "solve/presolved_changes.h"
#include "solve/sifting.h"
#include "solve/solve.h"
#include "solve/problem_changes.h"

namespace {

int has_solution(Environment *env, Problem *lp) {
    int type = 0;
    lp_soln_info(env, lp, nullptr, &type, nullptr, nullptr);
    return type != 0;
}

// A work-LP solve with the remaining time; sets the run state from the work LP's status. A barrier
// work method ends the run with the barrier's refusal, already reported, and a solve that ran out
// of memory with its QVRERR_NO_MEMORY, also reported: read as a stop, it would end the run without
// a solution and without an error.
int sift_solve_work_lp(SiftState *s) {
    Environment *env = s->env;
    LpSettings *ps = &s->run->lp;
    const int predisp = ps->predisp;
    ps->predisp = 0;
    int status = 0;
    if (s->method == -1) {
        s->run_state = SIFT_STOPPED;
        ps->predisp = predisp;
        return 0;
    }
    const double tilim = ps->tilim;
    const bool timed = tilim < 1e74;
    double left = 0.0;
    if (timed) {
        left = std::max(tilim - (timer_elapsed(env) - s->start_time), 0.0);
        ps->tilim = left;
    }
    const int lpmethod = ps->lpmethod;
    ps->lpmethod = s->method;
    const int solved = solve_lp_opt(env, s->work);
    ps->lpmethod = lpmethod;
    ps->tilim = tilim;
    ps->predisp = predisp;
    if (solved == Err::BadMethod || solved == QVRERR_NO_MEMORY) return -solved;
    if (timed && left <= 0.0) s->work->status = SOLSTAT_TIMELIM;
    // A barrier work solve that ended neither solved nor at a limit (the barrier can only
    // say infeasible or unbounded, say) is settled by the primal simplex. This also gives a
    // work LP found infeasible the basis on which phase 1 measures its infeasibility: the
    // barrier runs without crossover here.
    if (s->method == LPMETHOD_BARRIER) {
        const int stat = lp_get_stat(s->work);
        if (stat != SOLSTAT_OPTIMAL && stat != SOLSTAT_ITLIM && stat != SOLSTAT_TIMELIM &&
            stat != SOLSTAT_OBJLIM && stat != SOLSTAT_ABORTED) {
            const int settled = solve_primal_opt(env, s->work);
            if (settled == QVRERR_NO_MEMORY) return -settled;
        }
    }
    switch (lp_get_stat(s->work)) {
    case SOLSTAT_OPTIMAL:
    case SOLSTAT_OPTIMAL_INFEAS: s->run_state = SIFT_OPTIMAL; break;
    case SOLSTAT_UNBOUNDED: s->run_state = SIFT_UNBOUNDED; break;
    case SOLSTAT_INFEASIBLE: s->run_state = SIFT_INFEASIBLE; break;
    case SOLSTAT_NONOPTIMAL: {
        int pfeas = 0, dfeas = 0;
        lp_soln_info(env, s->work, nullptr, nullptr, &pfeas, &dfeas);
        s->run_state = pfeas && dfeas ? SIFT_OPTIMAL
                       : pfeas        ? SIFT_UNBOUNDED
                       : dfeas        ? SIFT_INFEASIBLE
                                      : SIFT_STOPPED;
        break;
    }
    case SOLSTAT_TIMELIM: s->run_state = SIFT_STOPPED; break;
    case SOLSTAT_OBJLIM:
    case SOLSTAT_PRIMAL_OBJLIM:
    case SOLSTAT_DUAL_OBJLIM:
        if (s->phase == 1)
            s->run_state = SIFT_OPTIMAL;
        else if (s->method == LPMETHOD_BARRIER)
            // The barrier's objective limits stand for its proofs: an unbounded primal
            // objective, or a dual one that grows without bound on an infeasible work LP.
            s->run_state = lp_get_stat(s->work) == SOLSTAT_DUAL_OBJLIM ? SIFT_INFEASIBLE
                                                                      : SIFT_UNBOUNDED;
        else
            s->run_state = SIFT_STOPPED;
        break;
    default:
        s->run_state = SIFT_STOPPED;
        if (s->sifted->self == s->sifted && ps->siftdisplay >= 1)
            msg_print(env->chan_results, "Failure to solve work LP\n");
        break;
    }
    return status;
}

// Phase 1: every row the work LP's basic values leave unsatisfied gets room in its
// artificial column, and the artificial columns alone are priced.
int sift_start_phase1(SiftState *s) {
    Environment *env = s->env;
    Problem *work = s->work;
    const LpData *wd = work->data;
    const int m = wd->rows;
    double *residual = alloc_zeroed<double>(std::max(m, 1));
    int *index = alloc_array<int>(std::max(m, 1));
    char *lu = alloc_array<char>(std::max(m, 1));
    double *bd = alloc_array<double>(std::max(m, 1));
    double *cost = alloc_zeroed<double>(std::max(s->work_cols, 1));
    int *all = alloc_array<int>(std::max(s->work_cols, 1));
    int status = 0, cnt = 0;
    if (!residual || !index || !lu || !bd || !cost || !all) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    if (SolutionState *sol = work->solution; sol && sol->head && sol->xb) {
        for (int i = 0; i < m; ++i) {
            const int j = sol->head[i];
            if (j < 0 || j >= wd->artificial_end) continue;
            const double v = sol->xb[i];
            if (j >= wd->range_end) {
                spx_column_axpy(wd, j, v, residual);
            } else if (v > wd->ub[j]) {
                spx_column_axpy(wd, j, v - wd->ub[j], residual);
            } else if (v < wd->lb[j]) {
                spx_column_axpy(wd, j, v - wd->lb[j], residual);
            }
        }
    }
    for (int i = 0; i < m; ++i) {
        const double r = residual[i];
        if (r == 0.0) continue;
        index[cnt] = i;
        lu[cnt] = r < 0 ? 'L' : 'U';
        bd[cnt++] = r < 0 ? r - m : r + m;
    }
    if (cnt) status = solve_problem_chg_bds(env, work, cnt, index, lu, bd);
    if (!status) status = solve_problem_chg_obj_sen(env, work, 1);
    if (status) goto done;
    for (int k = 0; k < cnt; ++k) bd[k] = lu[k] == 'L' ? -1.0 : 1.0;
    if (s->phase == 1) {
        if (cnt) status = solve_problem_chg_obj(env, work, cnt, index, bd);
    } else {
        for (int p = 0; p < s->work_cols; ++p) all[p] = p;
        for (int k = 0; k < cnt; ++k) cost[index[k]] = bd[k];
        if (s->work_cols) status = solve_problem_chg_obj(env, work, s->work_cols, all, cost);
        s->phase = 1;
    }
    if (status) goto done;
    s->run->lp.objllim = 0.01 * s->run->lp.eprhs;
    status = sift_solve_work_lp(s);
done:
    mem_free(&residual);
    mem_free(&index);
    mem_free(&lu);
    mem_free(&bd);
    mem_free(&cost);
    mem_free(&all);
    return status;
}

int sift_start_phase2(SiftState *s) {
    Environment *env = s->env;
    LpSettings *ps = &s->run->lp;
    if (s->phase == 2) return 0;
    if (s->phase == 0) {
        s->phase = 2;
        s->first_removable = s->work_cols;
        return 0;
    }
    const int wc = s->work_cols, m = sift_num_rows(s);
    double *dj = alloc_array<double>(std::max(wc, 1));
    int *cstat = alloc_array<int>(std::max(wc, 1));
    int *list = alloc_array<int>(std::max(wc, 1));
    int status = 0, cnt = 0;
    if (!dj || !cstat || !list) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    solve_primal_opt(env, s->work);
    // Stopped by the caller or the time limit, the run ends here, still in phase 1.
    if (const int stat = lp_get_stat(s->work); stat == SOLSTAT_ABORTED || stat == SOLSTAT_TIMELIM) {
        s->run_state = SIFT_STOPPED;
        goto done;
    }
    if (wc > 0 && lp_get_dj(env, s->work, dj, 0, wc - 1) == 0 &&
        lp_get_base(env, s->work, cstat, nullptr) == 0) {
        for (int p = std::max(s->first_removable, m); p < wc; ++p) {
            const int j = s->work_to_full[p];
            if (j < 0) continue;
            if ((cstat[p] == BS_LOWER && dj[p] > ps->epopt) ||
                (cstat[p] == BS_UPPER && dj[p] < -ps->epopt))
                list[cnt++] = j;
        }
    }
    status = sift_remove_columns(s, list, cnt);
    if (status) goto done;
    ps->objllim = -1e75;
    s->phase = 2;
    status = sift_reset_work_objective(s);
    if (!status) status = sift_solve_work_lp(s);
    if (!status) s->first_removable = s->work_cols;
done:
    mem_free(&dj);
    mem_free(&cstat);
    mem_free(&list);
    return status;
}

// Whether some column's upper bound lies below its lower bound by more than the simplex
// accepts.
bool bounds_contradictory(const LpData *d) {
    for (int j = 0; j < d->range_end; ++j)
        if (d->ub[j] < kInfBound && d->lb[j] > -kInfBound && d->ub[j] - d->lb[j] < -1e-10)
            return true;
    return false;
}

// The crash run or barrier values choose the first columns; then the sifted problem's start
// goes into the work LP.
int sift_initial_columns(SiftState *s) {
    Environment *env = s->env;
    LpSettings *ps = &s->run->lp;
    Problem *lp = s->sifted;
    const LpData *d = lp->data;
    const int m = d->rows, n = d->cols;
    const int saved_itlim = ps->itlim;
    bool itlim_changed = false, contradictory = false;
    int *list = alloc_array<int>(std::max(n + m, 1));
    int *cstat = alloc_array<int>(std::max(s->work_cols + n, 1));
    int *rstat = alloc_array<int>(std::max(m, 1));
    int status = 0;
    if (!list || !cstat || !rstat) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    status = s->hook(env, s, nullptr, s->hook_data);
    if (status) goto done;
    contradictory = bounds_contradictory(d);
    if (s->work_cols < 2 * m || contradictory) {
        // Bounds that contradict each other (changed since a reused column set was chosen, or
        // since the barrier values of an earlier run) go to the first run on the sifted
        // problem itself, which then ends the sifting with its verdict, instead of a work LP
        // that cannot be solved.
        int cnt = 0;
        if (!contradictory && lp_has_barrier_state(lp) && ps->advind && lp->solution->x) {
            const double *x = lp->solution->x;
            for (int j = 0; j < n; ++j) {
                if (s->col_state[j] == SIFT_IN_WORK) continue;
                if (x[j] == d->lb[j]) s->col_state[j] = SIFT_AT_LOWER;
                else if (x[j] == d->ub[j]) s->col_state[j] = SIFT_AT_UPPER;
                else list[cnt++] = j;
            }
        } else {
            itlim_changed = true;
            ps->itlim = 0;
            const int preind = ps->preind;
            ps->preind = 0;
            ps->scaind = s->saved_scaind;
            const int crash = solve_primal_opt(env, lp);
            ps->scaind = -1;
            ps->preind = preind;
            // Out of memory is no problem without a crash basis: the run fails with the code
            // the crash run reported, instead of ending with no solution and no error.
            if (crash == QVRERR_NO_MEMORY) {
                status = -crash;
                goto done;
            }
            if (!has_solution(env, lp) || !lp_start_has_basis(lp)) {
                s->run_state = SIFT_DIRECT;
                goto done;
            }
            s->start_kind = 2;
            const int *bs = lp->start->cstat;
            for (int j = 0; j < n; ++j) {
                if (s->col_state[j] == SIFT_IN_WORK) continue;
                if (bs[j] == BS_BASIC || d->matcnt[j] == 1) list[cnt++] = j;
                else s->col_state[j] = bs[j];
            }
        }
        status = sift_add_columns(s, list, cnt);
        if (!status) status = sift_reset_work_rhs(s);
        if (status) goto done;
    }
    s->first_removable = s->work_cols;
    if (s->start_kind == 1 && lp->start && (lp->start->x || lp->start->dj)) {
        const StartInfo *st = lp->start;
        const int wc = s->work_cols;
        double *block = alloc_zeroed<double>(2 * static_cast<size_t>(std::max(wc, 1)));
        if (!block) {
            status = QVRERR_NO_MEMORY;
            goto done;
        }
        double *wx = block, *wdj = block + std::max(wc, 1);
        for (int p = m; p < wc; ++p) {
            const int j = s->work_to_full[p];
            if (st->x) wx[p] = st->x[j];
            if (st->dj) wdj[p] = st->dj[j];
        }
        status = solve_copy_user_start(env, s->work, nullptr, nullptr, st->x ? wx : nullptr,
                                       st->slack, st->dj ? wdj : nullptr, st->pi);
        mem_free(&block);
    } else if (s->start_kind == 2 && lp_start_has_basis(lp)) {
        const StartInfo *st = lp->start;
        for (int p = 0; p < s->work_cols; ++p) {
            const int j = s->work_to_full[p];
            cstat[p] = j < 0 ? BS_LOWER : st->cstat[j];
        }
        std::copy_n(st->rstat, m, rstat);
        status = lp_copy_base(env, s->work, cstat, rstat);
    }
done:
    if (itlim_changed) ps->itlim = saved_itlim;
    mem_free(&list);
    mem_free(&cstat);
    mem_free(&rstat);
    return status;
}

int sift_first_solve(SiftState *s) {
    Environment *env = s->env;
    LpSettings *ps = &s->run->lp;
    const int simdisplay = ps->simdisplay, method = s->method;
    ps->simdisplay = 0;
    int status = sift_solve_work_lp(s);
    if (!status && s->run_state != SIFT_STOPPED) {
        if (has_solution(env, s->work)) {
            if (s->run_state == SIFT_OPTIMAL) status = sift_start_phase2(s);
            else if (s->run_state == SIFT_INFEASIBLE) status = sift_start_phase1(s);
        } else {
            const int lpmethod = ps->lpmethod;
            ps->lpmethod = s->method;
            ps->scaind = s->saved_scaind;
            const int solved = solve_lp_opt(env, s->sifted);
            ps->scaind = -1;
            ps->lpmethod = lpmethod;
            s->run_state = SIFT_DIRECT;
            if (solved == Err::BadMethod) status = -solved;
        }
    }
    s->method = method;
    ps->simdisplay = simdisplay;
    return status;
}

// ---- Perturbation against stalling ------------------------------------------------------

int sift_progress_check(SiftState *s) {
    SiftPerturbation *c = &s->perturb;
    if (sift_perturb_active(c)) return 0;
    if (s->phase != c->note_phase) {
        sift_progress_note(c, 1e75, 1);
        return 0;
    }
    double obj = 0.0;
    const int status = sift_get_objval(s, &obj);
    if (status) return status;
    if (std::fabs(obj - c->note_objective) > c->magnitude) sift_progress_note(c, obj, 1);
    else if (c->stall_count < c->stall_limit) sift_progress_note(c, obj, 0);
    return 0;
}

int sift_perturb_if_stalled(SiftState *s) {
    const SiftPerturbation *c = &s->perturb;
    if (!sift_perturb_active(c) && c->stall_count >= c->stall_limit) return sift_perturb_start(s);
    return 0;
}

int sift_perturb_remove(SiftState *s) {
    SiftPerturbation *c = &s->perturb;
    if (!sift_perturb_active(c)) return 0;
    sift_perturb_free(c);
    c->magnitude *= 0.5;
    c->stall_limit *= 2;
    if (run_lp(s->env)->siftdisplay)
        msg_print(s->env->chan_results, "Removing sifting perturbation\n");
    return sift_reset_work_objective(s);
}

// ---- Sifting iterations -----------------------------------------------------------------

int sift_iterate(SiftState *s) {
    Environment *env = s->env;
    LpSettings *ps = &s->run->lp;
    const int itlim = ps->siftitlim;
    const double epopt = ps->epopt;
    int status = 0;
    if (s->run_state != SIFT_OPTIMAL) return 0;
    for (;;) {
        if (itlim <= s->iterations) {
            s->run_state = SIFT_STOPPED;
            break;
        }
        status = sift_progress_check(s);
        if (status) break;
        s->changed = s->added = s->removed = 0;
        status = s->hook(env, s, nullptr, s->hook_data);
        if (status) break;
        if (!s->changed) {
            if (s->phase == 2) break;
            if (ps->epopt > 1e-10) {
                ps->epopt *= 0.1;
                continue;
            }
            break;
        }
        status = sift_perturb_if_stalled(s);
        if (!status) status = sift_solve_work_lp(s);
        if (status) break;
        double obj = 0.0;
        if (has_solution(env, s->work)) {
            status = sift_get_objval(s, &obj);
            if (status) break;
            if (s->added || s->removed) {
                if (s->phase == 1) ++s->phase1_iterations;
                ++s->iterations;
                if (ps->siftdisplay) {
                    Channel *out = env->chan_results;
                    if (ps->siftdisplay == 2) msg_print(out, "\n");
                    msg_print(out, "Sifting iteration %4d [%5d]:   ", s->iterations,
                              s->work_cols - sift_num_rows(s));
                    if (s->phase == 1)
                        msg_print(out, s->saved_scaind == -1 ? "Infeasibility = %20.6f\n"
                                                             : "Scaled infeas = %20.6f\n",
                                  obj);
                    else
                        msg_print(out, "Objective     = %20.6f\n", obj);
                    if (ps->siftdisplay == 2) msg_print(out, "\n");
                }
            }
        }
        if (s->run_state == SIFT_INFEASIBLE) break;
        if (s->phase == 1 && obj <= ps->objllim) break;
        if (s->run_state != SIFT_OPTIMAL) break;
    }
    ps->epopt = epopt;
    return status;
}

// ---- Result -----------------------------------------------------------------------------

// A barrier work LP left values without a basis: the sifted problem takes them as a barrier
// solution. 0 or QVRERR_NO_MEMORY.
int sift_finish_barrier(SiftState *s) {
    Problem *lp = s->sifted, *work = s->work;
    const LpData *d = lp->data;
    const int m = d->rows, n = d->cols;
    int status = lp_ensure_solution(lp, SOLN_BARRIER);
    if (!status && !lp->start) status = lp_new_start(lp);
    if (status) return status;
    lp_reset_factor(lp);
    mem_free(&lp->start->cstat);
    mem_free(&lp->start->rstat);
    SolutionState *sol = lp->solution;
    const SolutionState *ws = work->solution;
    sift_get_objval(s, &sol->objval);
    if (n > 0) {
        sift_get_x(s, sol->x, 0, n - 1);
        sift_get_dj(s, sol->dj, 0, n - 1);
        if (d->objsen == -1)
            for (int j = 0; j < n; ++j) sol->dj[j] = -sol->dj[j];
    }
    // The slacks follow from the columns returned, not from the work LP: its own slacks also
    // hold the leftover of the artificial columns and the barrier's residual, and the work
    // rows hold the contributions of the columns outside it as they were when it was solved.
    // A row the point misses then shows as a slack of the wrong sign (or a nonzero one on an
    // equality) that the quality measures see. A ranged row's a x - rhs is its range column.
    double *act = sol->slack;
    for (int i = 0; i < m; ++i) act[i] = 0.0;
    for (int j = 0; j < n; ++j) {
        const double v = sol->x[j];
        if (v == 0.0) continue;
        for (int k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k)
            act[d->matind[k]] += d->matval[k] * v;
    }
    for (int k = n; k < d->range_end; ++k) {
        const int i = d->matind[d->matbeg[k]];
        sol->x[k] = act[i] - d->rhs[i];
    }
    for (int i = 0; i < m; ++i) {
        const double r = d->rhs[i] - act[i];
        sol->slack[i] = d->sense[i] == 'G' ? -r : d->sense[i] == 'R' ? 0.0 : r;
        sol->pi[i] = ws->pi[i];
    }
    return spx_start_from_previous(s->env, lp, nullptr);
}

// With carry_on the sifting ended in the last run, whose final run was stopped: that run goes
// on from the basis where it stopped, which the problem holds.
int sift_finish(SiftState *s, bool carry_on) {
    if (s->run_state == SIFT_DIRECT) return 0;
    Environment *env = s->env;
    LpSettings *ps = &s->run->lp;
    Problem *lp = s->sifted, *work = s->work;
    const LpData *d = lp->data;
    const int m = d->rows, n = d->cols, wc = s->work_cols;
    const int work_status = lp_get_stat(work);
    lp->status = SOLSTAT_NONE;
    if (!lp_has_soln_state(work) || !work->solution->basis_valid) {
        lp_free_solution(lp);
        lp_free_factor(lp);
        lp->status = work_status;
        return 0;
    }
    // The values the work problem holds decide: a work LP that the primal simplex solved again
    // for its basis holds a basic solution although the work method is the barrier.
    const bool barrier = work->solution->method == SOLN_BARRIER;
    const bool work_pfeas = work->solution->primal_feasible == 1;
    int *wcstat = alloc_array<int>(std::max(wc, 1));
    int *wrstat = alloc_array<int>(std::max(m, 1));
    int *cstat = alloc_array<int>(std::max(n, 1));
    int status = 0;
    const int itlim = ps->itlim;
    bool final_run_iterated = false, final_run_stopped = false;
    if (!wcstat || !wrstat || !cstat) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    if (barrier) {
        if (sift_finish_barrier(s)) lp->status = SOLSTAT_NONE;
        goto result;
    }
    if (!carry_on) {
        status = lp_get_base(env, work, wcstat, wrstat);
        if (status) goto done;
        for (int j = 0; j < n; ++j)
            cstat[j] = s->col_state[j] == SIFT_IN_WORK ? wcstat[s->full_to_work[j]]
                                                       : s->col_state[j];
        for (int i = 0; i < m; ++i)
            if (wcstat[i] == BS_BASIC) wrstat[i] = BS_BASIC;
        status = lp_copy_base(env, lp, cstat, wrstat);
        if (status) goto done;
        // An unbounded or infeasible end is proved again on the sifted problem itself, so that
        // its own run leaves the diverging variable behind the ray or the Farkas certificate; a
        // stopped run only installs the basis.
        if (s->run_state == SIFT_STOPPED) ps->itlim = 0;
    }
    // The phase-1 objective limit belongs to the work LPs, not to the sifted problem's run.
    ps->objllim = -1e75;
    ps->scaind = s->saved_scaind;
    if (s->method == LPMETHOD_DUAL) solve_dual_opt(env, lp);
    else solve_primal_opt(env, lp);
    ps->scaind = -1;
    ps->itlim = itlim;
    final_run_iterated = s->run_state != SIFT_STOPPED;
result:
    // The final run's own verdict stands, also an optimum with unscaled infeasibilities: the
    // sifting phase and run state know nothing of the unscaled check, and calling that
    // point optimal hid reduced costs of the wrong sign by 0.013.
    // A final run that was allowed to iterate and was stopped by a limit or by the caller
    // keeps its own status and feasibility flags: its objective, duals and reduced costs are
    // those of where it stopped (possibly its phase 1), not of the end sifting reached.
    if (final_run_iterated && (lp->status == SOLSTAT_ITLIM || lp->status == SOLSTAT_TIMELIM ||
                               lp->status == SOLSTAT_ABORTED))
        final_run_stopped = true;
    // The next run carries a stopped final run on instead of sifting again: sifting would end
    // where it did and hand the final run the same basis, undoing what it had done.
    if (final_run_stopped) s->resumable = 2;
    if (!final_run_stopped && lp->status != SOLSTAT_OPTIMAL &&
        lp->status != SOLSTAT_UNBOUNDED && lp->status != SOLSTAT_INFEASIBLE &&
        lp->status != SOLSTAT_OPTIMAL_INFEAS) {
        SolutionState *sol = lp->solution;
        int pfeas = 0, dfeas = 0, stat = work_status;
        if (s->phase == 2) {
            // A final run that only installed the basis tells whether that basis is primal
            // feasible on the sifted problem; a feasible work LP does not promise it (its
            // basis may have come from a crossover that did not finish). The values of a
            // barrier work LP are feasible when it ended, or when its own stop left them so:
            // a barrier or crossover stopped part way leaves a point off the rows.
            if (barrier)
                pfeas = s->run_state != SIFT_STOPPED || work_pfeas ? 1 : 0;
            else
                pfeas = final_run_iterated || (sol && sol->primal_feasible == 1) ? 1 : 0;
            if (s->run_state == SIFT_OPTIMAL) {
                dfeas = 1;
                stat = SOLSTAT_OPTIMAL;
            } else if (s->run_state == SIFT_UNBOUNDED) {
                stat = SOLSTAT_UNBOUNDED;
            }
        } else if (s->phase == 1) {
            stat = s->run_state == SIFT_STOPPED ? work_status : SOLSTAT_INFEASIBLE;
        } else {
            stat = s->run_state == SIFT_INFEASIBLE   ? SOLSTAT_INFEASIBLE
                   : s->run_state == SIFT_UNBOUNDED ? SOLSTAT_UNBOUNDED
                                                    : work_status;
        }
        // The sifting iteration limit stops a run whose last work LP was optimal; that
        // optimum is not the problem's, so the run reports the limit instead.
        if (s->run_state == SIFT_STOPPED &&
            (stat == SOLSTAT_OPTIMAL || stat == SOLSTAT_OPTIMAL_INFEAS))
            stat = SOLSTAT_ITLIM;
        if (sol) {
            sol->primal_feasible = pfeas;
            sol->dual_feasible = dfeas;
        }
        lp->status = stat;
    }
    if (SolutionState *sol = lp->solution) {
        sol->basis_valid = 1;
        sol->sift_result = 1;
        sol->sift_itcnt = s->iterations;
        sol->sift_phase1cnt = s->phase1_iterations;
    }
done:
    mem_free(&wcstat);
    mem_free(&wrstat);
    mem_free(&cstat);
    return status;
}

}  // namespace

int sift_main_loop(SiftState *s) {
    Environment *env = s->env;
    // The loop's own options: the work LPs' limits, methods and displays are set in them, and
    // the caller's settings stay as they are.
    RunOptions options = run_options_current(env);
    RunScope scope(env, &options);
    s->run = &options;
    LpSettings *ps = &options.lp;
    Problem *lp = s->sifted;
    // A record whose last run stopped part way carries that run on from where it stopped. In
    // phase 1 or 2 its work LP goes on with the same column set, bounds, costs and basis:
    // rebuilt from the basis handed to the problem, it would lose what the stopped phase 1 had
    // done (the artificial columns' room and their places at their bounds have no counterpart
    // in that basis), and a run stopped again after as many iterations redid the same ones on
    // every call. A stopped final run goes on from the problem's basis where it stopped. The
    // record is still on the problem only when neither its model nor its start changed since;
    // a changed scaling setting rebuilds as well.
    int resume = s->work && s->saved_scaind == ps->scaind ? s->resumable : 0;
    if (resume == 1 && !((s->phase == 1 || s->phase == 2) && lp_can_get_base(s->work))) resume = 0;
    if (resume == 2 && !lp_can_get_base(lp)) resume = 0;
    s->resumable = 0;
    const int last_method = s->method, last_run_state = s->run_state;
    const int base_method = s->method = (ps->siftalg == 0 || ps->siftalg == LPMETHOD_SIFTING)
                                            ? LPMETHOD_BARRIER
                                            : ps->siftalg;
    s->run_state = SIFT_STOPPED;
    ps->objllim = -1e75;
    ps->objulim = 1e75;
    ps->predual = 0;
    ps->spx_early_accept = 0;
    ps->reduce = 3;
    ps->ppriind = 1;
    ps->preind = 0;
    s->run->bar.barcrossalg = -1;
    if (ps->siftdisplay < 2) {
        ps->simdisplay = 0;
        s->run->bar.bardisplay = 0;
    }
    s->saved_scaind = ps->scaind;
    lp_apply_scaling_param(env, lp, ps->scaind);
    ps->scaind = -1;
    // A reused record may come from a run stopped while its bounds were perturbed: the new
    // run starts from the true bounds, which the work LP's reset below installs, so the held
    // columns must not keep perturbed ones.
    sift_perturb_free(&s->perturb);
    sift_perturb_init(&s->perturb, s);
    int status = 0;
    if (resume) s->method = last_method;
    if (resume == 2) {
        s->run_state = last_run_state;
    } else if (resume == 1) {
        ps->advind = 1;
        if (s->phase == 1) ps->objllim = 0.01 * ps->eprhs;
        status = sift_solve_work_lp(s);
    } else {
        status = sift_grow_maps(s, lp->data->rows, lp->data->cols);
        if (!status) status = sift_build_work_lp(s);
        if (!status) status = sift_initial_columns(s);
        if (!status && s->run_state != SIFT_DIRECT) {
            ps->advind = 1;
            status = sift_first_solve(s);
        }
    }
    const bool go_on = resume != 2 && !status && s->run_state != SIFT_UNBOUNDED &&
                       s->run_state != SIFT_STOPPED && s->run_state != SIFT_DIRECT;
    // The phase-1 infeasibility with which phase 2 was last entered.
    double entered_phase2_at = HUGE_VAL;
    for (int returns = 0; go_on;) {
        if (s->run_state == SIFT_UNBOUNDED || s->run_state == SIFT_DIRECT) break;
        if (s->phase != 1 && s->phase != 2) break;
        bool finish = false;
        while (s->phase == 1 && !finish) {
            const int before = s->work_cols;
            status = sift_iterate(s);
            if (status || s->run_state == SIFT_STOPPED) {
                finish = true;
            } else if (s->run_state == SIFT_INFEASIBLE) {
                status = sift_start_phase1(s);
                if (status || s->run_state == SIFT_INFEASIBLE) finish = true;
            } else if (returns > 3 && s->work_cols == before) {
                finish = true;
            } else {
                double obj = 0.0;
                status = lp_get_obj_val(env, s->work, &obj);
                if (status || obj > ps->eprhs) {
                    finish = true;
                } else if (returns > 3 && obj >= entered_phase2_at) {
                    // No progress since the last return: phase 2 drops the columns that carry
                    // this infeasibility, its work LP turns infeasible and phase 1 brings them
                    // back, round and round (a loose EPRHS admits an infeasibility that the
                    // scaled work LP rejects). The final run from this basis decides.
                    finish = true;
                } else {
                    entered_phase2_at = obj;
                    status = sift_start_phase2(s);
                }
                if (status) finish = true;
            }
        }
        if (finish) break;
        if (returns < 2) s->method = base_method;
        while (s->phase == 2 && !finish) {
            status = sift_iterate(s);
            if (status) {
                finish = true;
            } else if (s->run_state == SIFT_OPTIMAL) {
                if (!sift_perturb_active(&s->perturb)) {
                    finish = true;
                } else {
                    status = sift_perturb_remove(s);
                    if (!status) {
                        const int method = s->method;
                        if (method != LPMETHOD_BARRIER && (ps->siftalg == 0 || ps->siftalg == 5))
                            s->method = LPMETHOD_DUAL;
                        status = sift_solve_work_lp(s);
                        s->method = method;
                    }
                    if (status) finish = true;
                }
            } else if (s->run_state == SIFT_UNBOUNDED || s->run_state == SIFT_STOPPED) {
                finish = true;
            } else if (s->run_state == SIFT_INFEASIBLE) {
                status = sift_start_phase1(s);
                if (status) finish = true;
            }
        }
        if (finish) break;
        s->method = LPMETHOD_PRIMAL;
        ++returns;
        if (s->run_state == SIFT_STOPPED) break;
    }
    if (!status) {
        // Whether the next run may carry this one on is decided before the final run, which
        // leaves the work LP alone.
        s->resumable = s->run_state == SIFT_STOPPED && (s->phase == 1 || s->phase == 2) &&
                       !sift_perturb_active(&s->perturb) && s->work && lp_can_get_base(s->work);
        status = sift_finish(s, resume == 2);
        if (status) s->resumable = 0;
    } else {
        lp_free_solution(lp);
        lp_free_factor(lp);
        lp->status = SOLSTAT_NONE;
    }
    s->run = nullptr;
    return status;
}
