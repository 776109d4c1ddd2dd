// Stall detection of the simplex main loops.
#include <cmath>

#include "env/env.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"

// Phase and phase objective of the running method.
static int progress_phase(const Problem *lp) {
    const int method = lp->solution->method;
    if ((method == 2 || method == 9) && lp->dual) return lp->dual->phase;
    return lp->primal ? lp->primal->phase : 0;
}

static bool progress_is_dual(const Problem *lp) {
    const int method = lp->solution->method;
    return (method == 2 || method == 9) && lp->dual;
}

void spx_progress_mark(ProgressMonitor *m, Problem *lp) {
    const SolutionState *sol = lp->solution;
    m->mark_phase = progress_phase(lp);
    m->mark_iteration = sol->itcnt;
    if (m->mark_phase == 1)
        m->mark = sol->objval - 1e-10;
    else
        m->mark = lp->data->objsen * sol->objval + (progress_is_dual(lp) ? 1e-10 : -1e-10);
}

static int progress_remeasure(ProgressMonitor *m, Problem *lp) {
    SolutionState *sol = lp->solution;
    if (m->rate_iteration == sol->itcnt) return 0;
    const bool dual = progress_is_dual(lp);
    if (!dual && !lp->primal) return 0;
    const int phase = progress_phase(lp);
    const double old = phase == 1 ? sol->objval : lp->data->objsen * sol->objval;
    const double now = dual ? dual_infeas_sum(lp, 1, phase) : primal_phase_objective(lp);
    sol->objval = now;
    const double measure = phase == 1 ? now : lp->data->objsen * now;
    m->rate = std::fabs(measure - old) / (sol->itcnt - m->rate_iteration);
    m->rate_iteration = sol->itcnt;
    const bool better = phase == 1 ? measure < m->mark : dual ? m->mark < measure : measure < m->mark;
    if (better) {
        spx_progress_mark(m, lp);
        return 1;
    }
    return 0;
}

static int progress_made(ProgressMonitor *m, Problem *lp) {
    const SolutionState *sol = lp->solution;
    const double expected = (sol->itcnt - m->rate_iteration) * 10.0 * m->rate;
    const int phase = progress_phase(lp);
    const double obj = lp->data->objsen * sol->objval;
    bool progress;
    if (phase == 1)
        progress = m->mark - expected > sol->objval;
    else if (progress_is_dual(lp))
        progress = m->mark + expected < obj;
    else
        progress = m->mark - expected > obj;
    if (progress) {
        spx_progress_mark(m, lp);
        return 1;
    }
    return progress_remeasure(m, lp);
}

// The primal's answer to a stall: with a perturbation in force, tolerance steps and shifts
// after a further check interval without progress; otherwise a (re)perturbation of the bounds
// and a fresh start of the iterations on them.
static int primal_progress_stalled(ProgressMonitor *m, Environment *env, Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    SolutionState *sol = lp->solution;
    if (lp_is_perturbed(lp)) {
        if (sol->itcnt >= m->mark_iteration + m->check_interval && !progress_made(m, lp)) {
            primal_compute_duals(lp);
            if (s->phase == 2) {
                const double before = s->opt_tol;
                spx_max_residual(lp, &s->opt_tol);
                if (s->opt_tol <= before) spx_tol_increase(&s->opt_tol);
                spx_tol_decrease(&s->feas_tol);
                spx_shift_primal_infeasible(&s->perturb, lp);
            } else {
                const double before = s->feas_tol;
                spx_max_primal_residual(lp, &s->feas_tol);
                if (s->feas_tol <= before) {
                    spx_tol_increase(&s->feas_tol);
                    spx_tol_increase(&s->bound_tol);
                }
            }
            spx_progress_mark(m, lp);
        }
        return 0;
    }
    if (progress_made(m, lp)) return 0;
    SimplexWork *w = lp->work;
    const double obj = lp->data->objsen * sol->objval;
    const double delta = 0.01 * std::fabs(sol->objval);
    if (s->phase == 2 && w->objlim + delta < obj) w->objlim -= delta;
    spx_perturb_primal_bounds(&s->perturb, env, lp);
    if (s->perturb.times > 1 && s->perturb.magnitude <= 1e-6) m->stall_limit *= 2;
    const int k = primal_prepare(env, lp);
    if (k == 0) spx_progress_mark(m, lp);
    return k;
}

int spx_progress_check(ProgressMonitor *m, Environment *env, Problem *lp) {
    const SolutionState *sol = lp->solution;
    const int it = sol->itcnt;
    if ((it - m->rate_iteration) % m->check_interval == m->check_interval - 1 &&
        progress_remeasure(m, lp))
        return 0;
    if (progress_phase(lp) != m->mark_phase) {
        spx_progress_mark(m, lp);
        return 0;
    }
    if (it < m->mark_iteration + m->stall_limit) return 0;
    if (!progress_is_dual(lp)) return lp->primal ? primal_progress_stalled(m, env, lp) : 0;
    DualSimplexState *s = lp->dual;
    if (lp_is_perturbed(lp)) {
        if (it >= m->mark_iteration + m->check_interval && !progress_made(m, lp)) {
            if (s->phase == 2) {
                const double before = s->feas_tol;
                spx_max_primal_residual(lp, &s->feas_tol);
                if (s->feas_tol <= before) spx_tol_increase(&s->feas_tol);
                spx_tol_decrease(&s->dual_tol);
                spx_shift_dual_infeasible(&s->perturb, lp);
            } else {
                const double before = s->opt_tol;
                spx_max_residual(lp, &s->opt_tol);
                if (s->opt_tol <= before) {
                    spx_tol_increase(&s->opt_tol);
                    spx_tol_increase(&s->dual_tol);
                }
            }
            spx_progress_mark(m, lp);
        }
        return 0;
    }
    if (progress_made(m, lp)) return 0;
    SimplexWork *w = lp->work;
    const double obj = lp->data->objsen * sol->objval;
    const double delta = 0.01 * std::fabs(sol->objval);
    if (s->phase == 2 && w->objlim - delta < obj) w->objlim += delta;
    spx_perturb_dual_costs(&s->perturb, env, lp);
    if (s->perturb.times > 1 && s->perturb.magnitude <= 1e-6) m->stall_limit *= 2;
    const int k = dual_prepare_solution(env, lp);
    if (k == 0) spx_progress_mark(m, lp);
    return k;
}
