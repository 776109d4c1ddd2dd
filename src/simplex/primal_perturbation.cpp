// Degeneracy handling of the primal simplex: random widening of the working bounds of the basic
// variables (the slacks through their rows' working right-hand side), its removal at the end of
// a run, and the deterministic bound shifts that make a small violation or a negative step go
// away. The nonbasic columns sit at their working bounds, so every change here keeps
// x_B = B^-1 (working rhs - N x_N) once the basic values are recomputed.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "simplex/row_matrix.h"
#include "model/model.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

// The sign of logical column j (slack or artificial, j >= range_end) in its row.
double slack_sign(const LpData *d, int j) { return d->slack_sign[j - d->range_end]; }

void start_message(Environment *env, const Perturbation *p) {
    if (run_lp(env)->simdisplay)
        msg_print(env->chan_results,
               p->times == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
}

}  // namespace

void spx_perturb_primal_bounds(Perturbation *p, Environment *env, Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const double mag = spx_perturb_next_magnitude(p);
    // The widened bounds must stay visible to the tolerance of the ratio test and the phase-1
    // bounds, the working feasibility tolerance.
    if (100.0 * s->bound_tol > mag) {
        s->feas_tol = 0.01 * mag;
        s->bound_tol = std::min(s->bound_tol, s->feas_tol);
        s->bound_tol_base = std::min(s->bound_tol_base, s->feas_tol);
    }
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        if (j < d->range_end) {
            const double r1 = rng_next_double(env), r2 = rng_next_double(env);
            if (s->work_lb[j] > -kInfBound) s->work_lb[j] -= r1 * mag;
            if (s->work_ub[j] < kInfBound) s->work_ub[j] += r2 * mag;
        } else if (j < d->slack_end) {
            const int row = spx_logical_row(d, j);
            s->work_rhs[row] += rng_next_double(env) * slack_sign(d, j) * mag;
        }
    }
    p->active = 1;
    p->shift_limit = 2100000000;
    start_message(env, p);
}

void spx_perturb_entering_bounds(Perturbation *p, Environment *env, Problem *lp, int j, int r) {
    if (!p->active) return;
    PrimalSimplexState *s = lp->primal;
    const LpData *d = lp->data;
    if (j < d->range_end) {
        const bool lo_model = d->lb[j] > -kInfBound && s->work_lb[j] == d->lb[j];
        const bool up_model = d->ub[j] < kInfBound && s->work_ub[j] == d->ub[j];
        if (!lo_model && !up_model) return;
        const double r1 = rng_next_double(env), r2 = rng_next_double(env);
        if (s->work_lb[j] > -kInfBound) s->work_lb[j] -= r1 * p->magnitude;
        if (s->work_ub[j] < kInfBound) s->work_ub[j] += r2 * p->magnitude;
    } else if (j < d->slack_end) {
        const int row = spx_logical_row(d, j);
        if (s->work_rhs[row] != d->rhs[row]) return;
        const double change = rng_next_double(env) * p->magnitude;
        s->work_rhs[row] += change * slack_sign(d, j);
        lp->solution->xb[r] += change;
    }
}

void spx_unperturb_primal(Perturbation *p, Environment *env, Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const bool show = run_lp(env)->simdisplay != 0;
    // The working bounds return to the model's: the basic values no longer describe them.
    lp_note_change(env, lp, ChangeCode::PerturbationChanged);
    spx_apply_effects(lp);
    if (lp_is_perturbed(lp)) {
        if (show) msg_print(env->chan_results, "Removing perturbation.\n");
    } else {
        if (show) msg_print(env->chan_results, "Removing shift (%d).\n", p->shift_count);
        spx_tol_decrease_fine(&s->bound_tol);
        if (lp->status == SOLSTAT_UNBOUNDED) p->shifting = 0;
    }
    std::copy(d->lb, d->lb + d->range_end, s->work_lb);
    std::copy(d->ub, d->ub + d->range_end, s->work_ub);
    std::copy(d->rhs, d->rhs + d->rows, s->work_rhs);
    // Superbasic columns outside their model bounds go to the bound they passed.
    for (int k = sol->psb_list.length - 1; k >= 0; --k) {
        const int j = sol->psb_list.items[k];
        const double v = sol->psb_list.values[k];
        int st = BS_FREE;
        if (j < d->range_end) {
            if (d->lb[j] > -kInfBound && v < d->lb[j]) st = BS_LOWER;
            else if (d->ub[j] < kInfBound && v > d->ub[j]) st = BS_UPPER;
        } else if (v < 0.0) {
            st = BS_LOWER;
        }
        if (st == BS_FREE) continue;
        if (st == BS_UPPER) rowmat_negate_column(spx_view(lp), j);
        sol->cstat[j] = st;
        svec_list_remove(&sol->psb_list, j);
    }
    lp->work->obj_const = p->saved_shift_objective;
    p->active = 0;
    p->shift_limit = 2100000000;
    p->shift_count = 0;
    s->dj_marker = kPrimalRefresh;
}

int spx_shift_primal_bound(Perturbation *p, const SimplexView *view, int i) {
    PrimalSimplexState *s = view->primal;
    const LpData *d = view->data;
    SolutionState *sol = view->solution;
    const double tol = s->bound_tol;
    ++p->shift_count;
    double *xb = sol->xb, *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    const int j = sol->head[i];
    const bool below = xb[i] < lo[i];
    double amount = below ? lo[i] - xb[i] : xb[i] - up[i];
    if (amount < 10.0 * tol && j < d->slack_end) amount = 10.0 * tol;
    if (std::fabs(amount) > 1000.0) return 0;
    if (j >= d->range_end) {
        // A logical column: its value moves with its row's working right-hand side.
        const int row = spx_logical_row(d, j);
        const double sign = slack_sign(d, j);
        const double change = below ? amount : -amount;
        xb[i] += change;
        s->work_rhs[row] += change * sign;
    } else if (below) {
        lo[i] -= amount;
        s->work_lb[j] -= amount;
    } else {
        up[i] += amount;
        s->work_ub[j] += amount;
    }
    return 1;
}

void spx_shift_primal_infeasible(Perturbation *p, Problem *lp) {
    if (!p->shifting || p->shift_count >= p->shift_limit) return;
    SolutionState *sol = lp->solution;
    const double tol = lp->primal->bound_tol;
    const double *xb = sol->xb, *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    for (int i = 0; i < lp->data->rows; ++i)
        if ((lo[i] > -kInfBound && lo[i] - tol > xb[i]) || (up[i] < kInfBound && xb[i] > up[i] + tol))
            spx_shift_primal_bound(p, spx_view(lp), i);
}

void spx_shift_superbasics_to_bounds(Perturbation *p, Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    for (int k = sol->psb_list.length - 1; k >= 0; --k) {
        const int j = sol->psb_list.items[k];
        const double v = sol->psb_list.values[k];
        if (j < d->range_end) {
            if (v < s->work_lb[j]) {
                s->work_lb[j] = v;
                sol->cstat[j] = BS_LOWER;
            } else if (v > s->work_ub[j]) {
                s->work_ub[j] = v;
                sol->cstat[j] = BS_UPPER;
            } else {
                continue;
            }
        } else {
            if (v >= 0.0) continue;
            s->work_rhs[spx_logical_row(d, j)] -= v * slack_sign(d, j);
            sol->cstat[j] = BS_LOWER;
        }
        svec_list_remove(&sol->psb_list, j);
        ++p->shift_count;
    }
}
