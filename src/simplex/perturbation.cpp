// Perturbation, shifts and stall detection of the simplex methods.
#include "simplex/perturbation.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_record.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

// Starts a run with shifts allowed up to a limit that is never reached in practice and no
// perturbation in force. The magnitude comes straight from EPPER; spx_perturb_next_magnitude
// scales or caps it later.
void spx_perturb_init(Perturbation *p, Environment *env, Problem *) {
    p->shifting = 1;
    p->shift_count = 0;
    p->shift_limit = 2100000000;
    p->active = 0;
    p->times = 0;
    p->saved_shift_objective = 0.0;
    p->magnitude = run_lp(env)->epper;
}

// The largest perturbation a run applies: EPPER goes up to 1e75, but a cost or bound moved
// past the infinite bound is no longer perturbed, and reduced costs that large give ratios the
// dual ratio test cannot tell from candidates it has passed (it then reports infeasibility).
constexpr double kMaxPerturbation = 1e20;

// The first call returns EPPER itself, capped only by kMaxPerturbation; repeats shrink from there.
// With EPPER 1e-3 the calls give 1e-3, then 1e-6 (1e-4 cut to the cap), then 1e-7; with 1e-6 they
// give 1e-6, 1e-7, 1e-8.
double spx_perturb_next_magnitude(Perturbation *p) {
    if (p->times++ > 0) {
        p->magnitude *= 0.1;
        if (p->magnitude > 1e-6) p->magnitude = 1e-6;
    }
    if (p->magnitude > kMaxPerturbation) p->magnitude = kMaxPerturbation;
    return p->magnitude;
}

// The limit drops to zero with the count, so spx_shift_dual_infeasible returns at once, even with
// on nonzero, until a dual perturbation or its removal raises the limit again.
void spx_perturb_set_shifting(Perturbation *p, int on) {
    p->shifting = on;
    p->shift_count = 0;
    p->shift_limit = 0;
}

void spx_progress_init(ProgressMonitor *m, Environment *env, Problem *lp) {
    const LpData *d = lp->data;
    const int perlim = run_lp(env)->perlim;
    const bool primal = lp->solution && lp->solution->method == SOLN_PRIMAL;
    // A positive perlim overrides the size-based limits below.
    if (perlim > 0) {
        m->stall_limit = perlim;
    } else if (!primal) {
        // A dual run, or a problem without a solution state, is measured by range_end, other
        // non-primal methods by rows.
        const int count = (lp->solution && lp->solution->method == SOLN_DUAL) || !lp->solution
                              ? d->range_end
                              : d->rows;
        m->stall_limit = count < 1000 ? 50 : 100;
    } else {
        const int r = d->rows;
        m->stall_limit = r < 1000    ? 400
                         : r < 5000  ? 500
                         : r < 7500  ? 600
                         : r < 10000 ? 700
                         : r < 15000 ? 900
                         : r < 20000 ? 1100
                         : r < 30000 ? 1600
                         : r < 40000 ? 2100
                                     : 2600;
    }
    const int r = d->rows;
    // The interval grows with the rows independently of the stall limit: a primal run with 6000
    // rows and no perlim gets a stall limit of 600 and an interval of 1000.
    m->check_interval = r <= 4999 ? 501 : r <= 9999 ? 1000 : r <= 49999 ? 2000 : r <= 99999 ? 10000 : 20000;
    m->mark = 0.0;
    m->rate_iteration = 0;
    m->mark_iteration = 0;
    m->mark_phase = 0;
    m->rate = 1e-6;
}

// ---- Dual cost perturbation and shifts ------------------------------------------------------

void spx_perturb_dual_costs(Perturbation *p, Environment *env, Problem *lp) {
    DualSimplexState *s = lp->dual;
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    const double mag = spx_perturb_next_magnitude(p);
    // Keeps the dual tolerance at or below a thousandth of the perturbation, so that the random
    // changes are not lost inside it. With magnitude 1e-6 and tolerance 1e-6, the tolerance
    // becomes 1e-9.
    if (1000.0 * s->dual_tol > mag) {
        s->dual_tol_base = 0.001 * mag;
        s->dual_tol = 0.001 * mag;
    }
    const double sense = d->objsen;
    double change = 0.0;
    for (int j = 0; j < d->range_end; ++j) {
        const int st = sol->cstat[j];
        // Basic and excluded columns keep their cost and use up no random number, so the statuses
        // decide which column gets which draw.
        if (w->col_flags[j] == CF_EXCLUDED || st == BS_BASIC) continue;
        const double o = sense * rng_next_double(env) * mag;
        // The cost moves up at a lower bound and down at an upper bound when minimising with a
        // positive draw. The opposite of cost change times bound goes into change, so the
        // objective contribution of the nonbasic columns stays as it was.
        if (st == BS_LOWER) {
            s->cost[j] += o;
            change -= o * d->lb[j];
        } else if (st == BS_UPPER) {
            s->cost[j] -= o;
            change += o * d->ub[j];
        }
    }
    // Nonbasic slacks move in one direction whatever their bound status, and nothing is booked in
    // the constant term for them.
    for (int j = d->range_end; j < d->slack_end; ++j) {
        if (sol->cstat[j] == BS_BASIC) continue;
        s->cost[j] += rng_next_double(env) * sense * mag;
    }
    p->active = 1;
    p->shift_limit = 2100000000;
    w->obj_const += change;
    if (run_lp(env)->simdisplay)
        msg_print(env->chan_results,
               p->times == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
    lp_note_change(env, lp, ChangeCode::PerturbationChanged);
    spx_apply_effects(lp);
}

// Overwrites the working costs with the model's, which drops perturbation and shifts together,
// however many were made. The reduced costs are not corrected here; the refresh flag set at the
// end tells the dual method that they no longer match.
void spx_unperturb_dual(Perturbation *p, Environment *env, Problem *lp) {
    DualSimplexState *s = lp->dual;
    const LpData *d = lp->data;
    lp_note_change(env, lp, ChangeCode::PerturbationChanged);
    spx_apply_effects(lp);
    std::copy(d->obj, d->obj + d->range_end, s->cost);
    std::fill(s->cost + d->range_end, s->cost + d->slack_end, 0.0);
    const bool show = run_lp(env)->simdisplay != 0;
    if (p->active) {
        if (show) msg_print(env->chan_results, "Removing perturbation.\n");
    } else {
        // Only shifts were in force, so the optimality tolerance is tightened and becomes the dual
        // tolerance again. If the run had ended infeasible, shifting is also switched off, which
        // stops spx_shift_dual_infeasible from moving the costs again.
        if (show) msg_print(env->chan_results, "Removing shift (%d).\n", p->shift_count);
        spx_tol_decrease_fine(&s->opt_tol);
        s->dual_tol = s->opt_tol;
        if (lp->status == SOLSTAT_INFEASIBLE) p->shifting = 0;
    }
    // Discards the amounts booked by perturbation and shifts at once, to match the restored costs.
    lp->work->obj_const = p->saved_shift_objective;
    p->active = 0;
    p->shift_limit = 2100000000;
    p->shift_count = 0;
    s->refresh = kDualRefresh;
    s->hold = 0;
}

void spx_unperturb_state(Environment *env, Problem *lp) {
    const LpSettings *ps = run_lp(env);
    if (lp->solution && lp->solution->method == SOLN_DUAL && lp->dual) {
        spx_unperturb_dual(&lp->dual->perturb, env, lp);
        // Under maximisation the limits change sign and roles: a dual run with objllim 5 gets
        // objlim -5, while under minimisation it takes objulim. The primal branch below pairs them
        // the other way round.
        lp->work->objlim = lp->data->objsen == -1 ? -ps->objllim : ps->objulim;
    } else if (lp->primal) {
        spx_unperturb_primal(&lp->primal->perturb, env, lp);
        lp->work->objlim = lp->data->objsen == -1 ? -ps->objulim : ps->objllim;
    }
}

// Lowers the reduced cost of column j by c through its working cost, booking the shift's
// effect on the run's constant objective term by the column's status.
static void shift_cost_by(Perturbation *p, const SimplexView *view, int j, double c) {
    DualSimplexState *s = view->dual;
    SolutionState *sol = view->solution;
    const LpData *d = view->data;
    SimplexWork *w = view->work;
    const int st = sol->cstat[j];
    // Stored reduced costs are oriented so that a negative one is infeasible at either bound,
    // hence the opposite cost signs below. Minimising, at a lower bound of 2 with c = -0.5, the
    // cost rises by 0.5, the reduced cost rises by 0.5 and the constant falls by 1, cancelling the
    // added 0.5 * 2.
    sol->dj[j] -= c;
    const double sh = c * d->objsen;
    if (st == BS_UPPER) {
        s->cost[j] += sh;
        if (j < d->range_end) w->obj_const -= sh * d->ub[j];
    } else {
        s->cost[j] -= sh;
        if (j < d->range_end) {
            if (st == BS_LOWER) {
                w->obj_const += sh * d->lb[j];
            } else if (st == BS_FREE) {
                // A free nonbasic column may rest at a nonzero value held in psb_list; when it is
                // not listed there, nothing is booked.
                const int pos = svec_list_find(&sol->psb_list, j);
                if (pos >= 0) w->obj_const += sh * sol->psb_list.values[pos];
            }
        }
    }
    ++p->shift_count;
}

// A mild infeasibility is lifted by ten tolerances, a larger one or a free column goes to zero.
// With tolerance 1e-6, -3e-6 becomes 7e-6 and -5e-5 becomes 0.
int spx_shift_dual_cost(Perturbation *p, const SimplexView *view, int j) {
    const DualSimplexState *s = view->dual;
    SolutionState *sol = view->solution;
    const double old = sol->dj[j];
    double c = -10.0 * s->dual_tol;
    if (old < c || sol->cstat[j] == BS_FREE) c = old;
    if (std::fabs(c) > 1000.0) return 0;
    shift_cost_by(p, view, j, c);
    // In phase 1 the objective counts infeasibilities, so the one just removed is taken out. This
    // needs old, since shift_cost_by has already changed the stored reduced cost.
    if (s->phase == 1 && std::fabs(old) >= s->dual_tol) sol->objval -= std::fabs(old);
    return 1;
}

// Unlike spx_shift_dual_cost, leaves the phase 1 objective alone.
int spx_shift_dual_cost_to_zero(Perturbation *p, const SimplexView *view, int j) {
    const double c = view->solution->dj[j];
    if (std::fabs(c) > 1000.0) return 0;
    shift_cost_by(p, view, j, c);
    view->solution->dj[j] = 0.0;
    return 1;
}

// Changes the cost and the count only; the reduced cost and the constant term are not adjusted
// here.
void spx_add_dual_cost_shift(Perturbation *p, Problem *lp, int j, double amount) {
    lp->dual->cost[j] += amount;
    ++p->shift_count;
}

void spx_shift_dual_infeasible(Perturbation *p, Problem *lp) {
    // The limit is tested once on entry, so a single pass may take the count beyond it.
    if (!p->shifting || p->shift_count >= p->shift_limit) return;
    const SolutionState *sol = lp->solution;
    const double tol = lp->dual->dual_tol;
    for (int j = 0, n = lp->data->slack_end; j < n; ++j) {
        const int st = sol->cstat[j];
        // Free columns are passed over, and a column whose shift is refused stays infeasible.
        if ((st == BS_LOWER || st == BS_UPPER) && sol->dj[j] < -tol)
            spx_shift_dual_cost(p, spx_view(lp), j);
    }
}

// Expects the leaving column's new nonbasic status to be set already, because any status other
// than BS_UPPER is treated as a lower bound.
void spx_perturb_leaving_cost(Perturbation *p, Environment *env, const SimplexView *view, int j) {
    if (!p->active) return;
    DualSimplexState *s = view->dual;
    const LpData *d = view->data;
    SolutionState *sol = view->solution;
    double c = 0.0;
    if (j < d->range_end) {
        const double model = j < d->cols ? d->obj[j] : 0.0;
        // An exact comparison suffices: a cost that differs from the model's was already perturbed
        // or shifted and must not be moved twice.
        if (s->cost[j] != model) return;
        c = d->objsen * rng_next_double(env) * p->magnitude;
        if (sol->cstat[j] == BS_UPPER) {
            s->cost[j] -= c;
            view->work->obj_const += c * d->ub[j];
        } else {
            s->cost[j] += c;
            view->work->obj_const -= c * d->lb[j];
        }
    } else if (j < d->slack_end) {
        if (s->cost[j] != 0.0) return;
        c = d->objsen * rng_next_double(env) * p->magnitude;
        s->cost[j] += c;
    }
    // Both bounds raise the stored reduced cost, as its sign is already oriented by status. A draw
    // of 0.5 at magnitude 1e-6 adds 5e-7.
    sol->dj[j] += std::fabs(c);
}

// ---- Adaptive tolerances --------------------------------------------------------------------

void spx_save_limits(int *first, Environment *env, Problem *lp) {
    *first = -1;
    SimplexRecord *r = spx_record(env, lp);
    if (!r) return;
    const LpSettings *ps = run_lp(env);
    // A working tolerance adapted by earlier runs survives until the user's setting changes; only
    // then does it start again from the setting.
    if (r->feas_tol_param != ps->adaptive_feas_tol) {
        r->feas_tol_param = ps->adaptive_feas_tol;
        r->feas_tol_work = ps->adaptive_feas_tol;
    }
    if (r->opt_tol_param != ps->adaptive_opt_tol) {
        r->opt_tol_param = ps->adaptive_opt_tol;
        r->opt_tol_work = ps->adaptive_opt_tol;
    }
}

// Keeps the first iteration reported after spx_save_limits set the marker to -1; later calls have
// no effect.
void spx_note_first_iteration(int *first, int iteration) {
    if (*first == -1) *first = iteration;
}

void spx_restore_limits(int first, Environment *, Problem *lp) {
    SimplexRecord *r = lp->simplex;
    if (!lp->work || !lp->solution || !r) return;
    // A run that needed singularity repairs switches adaptation off and returns both tolerances to
    // their settings.
    if (lp->work->sing_repairs > 0) {
        r->tol_adapt = 0;
        r->feas_tol_work = r->feas_tol_param;
        r->opt_tol_work = r->opt_tol_param;
        return;
    }
    const int iterations = lp->solution->itcnt;
    if (!(lp->primal || lp->dual) || !r->tol_adapt || first < 100 || iterations < 200) return;
    // Compares the whole run with its first noted iteration: 199 and 2399 give 2400 / 200 = 12, so
    // a tolerance of 1e-6 becomes 1e-8. Ratios below 2 change nothing.
    const double ratio = (iterations + 1.0) / (first + 1.0);
    double *value = lp->solution->method == SOLN_DUAL ? &r->opt_tol_work : &r->feas_tol_work;
    if (ratio >= 50)
        *value = std::max(*value * 0.001, 1e-9);
    else if (ratio >= 10)
        *value = std::max(*value * 0.01, 1e-9);
    else if (ratio >= 2)
        *value = std::max(*value * 0.1, 1e-9);
}
