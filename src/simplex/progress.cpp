// Stall detection of the simplex main loops.
#include <cmath>

#include "env/env.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

// Phase and phase objective of the running method.
static int progress_phase(const Problem *lp) {
    const int method = lp->solution->method;
    if ((method == SOLN_DUAL || method == SOLN_PIVOTOUT) && lp->dual) return lp->dual->phase;
    return lp->primal ? lp->primal->phase : 0;
}

static bool progress_is_dual(const Problem *lp) {
    const int method = lp->solution->method;
    return (method == SOLN_DUAL || method == SOLN_PIVOTOUT) && lp->dual;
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
    const double now = dual ? dual_infeas_sum(spx_view(lp), 1, phase) : primal_phase_objective(lp);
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

// What a stall changes in the running method: the tolerances each phase adapts, its
// perturbation with the shift and perturbation routines, and its fresh start.
struct StallSide {
    int phase;
    double *phase2_tol;        // adapted to a residual in phase 2 and raised when it did not move
    bool phase2_primal_residual;
    double *phase2_lowered;    // lowered one step in phase 2
    double *phase1_tol;        // adapted to a residual in phase 1
    double *phase1_work_tol;   // raised with it when the adaptation did not move it
    bool phase1_primal_residual;
    Perturbation *perturb;
    void (*shift)(Perturbation *, Problem *);
    void (*start_perturbation)(Perturbation *, Environment *, Problem *);
    int (*prepare)(Environment *, Problem *);
    double objlim_sign;        // the dual raises the objective limit, the primal lowers it
};

static void adapt_to_residual(Problem *lp, double *tol, bool primal_residual) {
    if (primal_residual)
        spx_max_primal_residual(lp, tol);
    else
        spx_max_residual(lp, tol);
}

// A stall: with a perturbation in force, tolerance steps and shifts after a further check
// interval without progress; otherwise a (re)perturbation and a fresh start of the iterations.
static int stall_response(ProgressMonitor *m, Environment *env, Problem *lp, const StallSide &c) {
    SolutionState *sol = lp->solution;
    if (lp_is_perturbed(lp)) {
        if (sol->itcnt >= m->mark_iteration + m->check_interval && !progress_made(m, lp)) {
            // The primal's residual b - B x_B needs the right-hand side of the present
            // nonbasic values: the one left in the work row by the last recomputation lacks
            // every pivot since, and a tolerance raised to it grows tenfold at each stall
            // until it covers any infeasibility.
            if (!progress_is_dual(lp)) {
                primal_compute_duals(lp);
                primal_basic_rhs(lp);
            } else if (c.phase == 2) {
                // The dual leaves the work row as the last recomputation set it, while its
                // pivots and flips move the nonbasic values: measured against it, the
                // residual is the sum of those moves, not the error of x_B.
                spx_basic_rhs(spx_view(lp));
            } else {
                // Its row duals likewise date from the last refactorisation; against them
                // every column entered since shows its old reduced cost as a residual.
                lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
            }
            if (c.phase == 2) {
                const double before = *c.phase2_tol;
                adapt_to_residual(lp, c.phase2_tol, c.phase2_primal_residual);
                if (*c.phase2_tol <= before) spx_tol_increase(c.phase2_tol);
                spx_tol_decrease(c.phase2_lowered);
                c.shift(c.perturb, lp);
            } else {
                const double before = *c.phase1_tol;
                adapt_to_residual(lp, c.phase1_tol, c.phase1_primal_residual);
                if (*c.phase1_tol <= before) {
                    spx_tol_increase(c.phase1_tol);
                    spx_tol_increase(c.phase1_work_tol);
                }
            }
            spx_progress_mark(m, lp);
        }
        return 0;
    }
    if (progress_made(m, lp)) return 0;
    SimplexWork *w = lp->work;
    const double obj = lp->data->objsen * sol->objval;
    const double delta = c.objlim_sign * 0.01 * std::fabs(sol->objval);
    if (c.phase == 2 && w->objlim - delta < obj) w->objlim += delta;
    c.start_perturbation(c.perturb, env, lp);
    if (c.perturb->times > 1 && c.perturb->magnitude <= 1e-6) m->stall_limit *= 2;
    const int k = c.prepare(env, lp);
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
    if (progress_is_dual(lp)) {
        DualSimplexState *s = lp->dual;
        const StallSide dual{s->phase,        &s->feas_tol,           true,
                             &s->dual_tol,    &s->opt_tol,            &s->dual_tol,
                             false,           &s->perturb,            spx_shift_dual_infeasible,
                             spx_perturb_dual_costs, dual_prepare_solution, 1.0};
        return stall_response(m, env, lp, dual);
    }
    if (!lp->primal) return 0;
    PrimalSimplexState *s = lp->primal;
    const StallSide primal{s->phase,       &s->opt_tol,            false,
                           &s->bound_tol,  &s->feas_tol,           &s->bound_tol,
                           true,           &s->perturb,            spx_shift_primal_infeasible,
                           spx_perturb_primal_bounds, primal_prepare, -1.0};
    return stall_response(m, env, lp, primal);
}
