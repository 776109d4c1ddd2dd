// Dual simplex iteration log and end-game checks.
#include "simplex/dual_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/utility.h"
#include "linalg/lu_factor.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

// Prints the dual simplex iteration log and runs the checks that can send a finished run back to
// iterating. The log routines read the solution state; in phase 1 their figure is the stored
// objective, or the infeasibility summed afresh when that is negative. The three checks share one
// protocol: to resume, they set the status to SOLSTAT_NONE, clear both feasibility flags and
// return 1, otherwise they return 0. The final reduced costs are a separate step that works from
// the duals in sol->pi.
static double dual_phase1_value(Problem *lp) {
    double v = lp->solution->objval;
    return v < 0.0 ? dual_infeas_sum(spx_view(lp), 1, 1) : v;
}

void dual_log_summary(Environment *env, Problem *lp) {
    const SolutionState *sol = lp->solution;
    Channel *out = env->chan_results;
    if (sol->itcnt <= 1) msg_print(out, "\nIteration log . . .\n");
    if (lp->dual->phase == 1) {
        const double v = dual_phase1_value(lp);
        msg_print(out,
               lp_is_scaled(lp, nullptr) ? "Iteration: %5d   Scaled dual infeas = %20.6f\n"
                                         : "Iteration: %5d   Dual infeasibility = %20.6f\n",
               sol->itcnt, v);
    } else {
        msg_print(out, "Iteration: %5d   Dual objective     = %20.6f\n", sol->itcnt, sol->objval);
    }
    msg_flush_channel(out);
}

// Appends the name of column j of the simplex space, right-aligned, with the kind of a
// logical column after its row's name.
static int dual_log_name(Environment *env, const LpData *d, int j, char *buf) {
    // Structural columns come first in the index space, then range, slack and artificial ones. A
    // row name padded to 17 plus a six-character kind fills the same 23 places as a structural
    // name, so the log lines up.
    if (j < d->cols)
        return std::sprintf(buf, "%23.255s",
                            names_default_column(env, (const char **)d->colnames, d->cols, j));
    const char *kind = j < d->range_end ? " range" : j < d->slack_end ? " slack" : " artif";
    const char *row =
        names_default_row(env, (const char **)d->rownames, d->rows, spx_logical_row(d, j));
    return std::sprintf(buf, "%17.255s%s", row, kind);
}

void dual_log_detail(Environment *env, Problem *lp) {
    const SolutionState *sol = lp->solution;
    const SimplexWork *w = lp->work;
    const LpData *d = lp->data;
    Channel *out = env->chan_results;
    if (sol->itcnt <= 1)
        msg_print(out, "%s", "\nIteration      Dual Objective            In Variable           Out Variable\n");
    // Each name is cut at 255 characters and a kind adds six, so two of them with the numbers and
    // the trailing text fit in 1200.
    char line[1200];
    int k;
    const bool phase1 = lp->dual->phase == 1;
    if (phase1)
        k = std::sprintf(line, lp_is_scaled(lp, nullptr) ? "%6d sI" : "%6d  I", sol->itcnt);
    else
        k = std::sprintf(line, "%6d   ", sol->itcnt);
    const double v = phase1 ? dual_phase1_value(lp) : sol->objval;
    // Below 1e11 fixed notation takes at most 11 digits, a point, six decimals and a sign, 19
    // characters, which fits the width of 20; larger values switch to exponents.
    k += std::sprintf(line + k, std::fabs(v) >= 1e11 ? "%20.6e" : "%20.6f", v);
    const int enter = w->last_enter, leave = w->last_leave;
    if (enter >= 0) k += dual_log_name(env, d, enter, line + k);
    // Without a leaving column the line tells from the entering column's current status where it
    // ended up.
    if (w->last_leave_slot >= 0 && leave >= 0) {
        k += dual_log_name(env, d, leave, line + k);
        std::strcpy(line + k, "\n");
    } else if (enter >= 0) {
        const int st = sol->cstat[enter];
        std::strcpy(line + k, st == BS_UPPER   ? "    goes to upper bound\n"
                              : st == BS_LOWER ? "    goes to lower bound\n"
                                               : "      leaves superbasis\n");
    } else {
        std::strcpy(line + k, "\n");
    }
    msg_print(out, "%s", line);
}

// Takes the perturbation out once iterating has stopped, also when only shifts were made. A result
// for perturbed costs proves nothing about the model's own, so 1 asks for more iterations; an
// error code, an infeasible or aborted status or a stopped crossover ends the run instead.
int dual_remove_perturbation(Environment *env, Problem *lp, int code, int crossover_stopped) {
    if (!lp->work || !lp->solution || !lp->dual) return 0;
    Perturbation *p = &lp->dual->perturb;
    if (!p->active && p->shift_count == 0) return 0;
    spx_unperturb_state(env, lp);
    if (code == 0 && lp->status != SOLSTAT_INFEASIBLE && lp->status != SOLSTAT_ABORTED &&
        crossover_stopped != 1) {
        lp->status = SOLSTAT_NONE;
        lp->solution->primal_feasible = 0;
        lp->solution->dual_feasible = 0;
        return 1;
    }
    // The run stops here: its duals and reduced costs are taken afresh from the model's own
    // costs, and a basis that was dual feasible only for the perturbed costs is no longer
    // called so.
    SolutionState *sol = lp->solution;
    // Recomputing the duals needs a valid factor and the array of basic costs; if either is
    // missing the step is skipped.
    if (code == 0 && lp->factor && lp->factor->valid && sol->basics->basic_cost) {
        dual_load_basic_costs(lp);
        dual_compute_duals(spx_view(lp), sol->dj, sol->pi);
        if (sol->dual_feasible == 1 && !dual_costs_feasible(lp, lp->dual->opt_tol))
            sol->dual_feasible = 0;
    }
    return 0;
}

// Resumes once with the tolerances of the settings when the result was reached with looser ones.
// With eprhs at 1e-6 and feas_tol at 1e-5, an optimal status is withdrawn, feas_tol becomes 1e-6
// and 1 is returned; the counter then blocks a second restoration.
int dual_restore_tolerances(Environment *env, Problem *lp, int *restorations, int code) {
    DualSimplexState *s = lp->dual;
    if (code || !s || *restorations > 0) return 0;
    const LpSettings *ps = run_lp(env);
    const bool relaxed = (lp->status == SOLSTAT_OPTIMAL && (s->feas_tol > ps->eprhs || s->opt_tol > ps->epopt)) ||
                         (lp->status == SOLSTAT_UNBOUNDED && s->phase1_price_tol > 1e-7);
    if (!relaxed) return 0;
    s->feas_tol = ps->eprhs;
    s->opt_tol = ps->epopt;
    // These three are only tightened, so a value already smaller is kept. dual_tol_base goes
    // before dual_tol because it caps it.
    s->phase1_price_tol = std::min(s->phase1_price_tol, 1e-7);
    s->dual_tol_base = std::min(s->dual_tol_base, ps->epopt);
    s->dual_tol = std::min(s->dual_tol, s->dual_tol_base);
    s->refresh = kDualRefresh;
    s->hold = 0;
    lp->status = SOLSTAT_NONE;
    lp->solution->primal_feasible = 0;
    lp->solution->dual_feasible = 0;
    ++*restorations;
    return 1;
}

// Marked rows are examined only when the repairs exceed the threshold and the run claims an
// optimal or unbounded result. The first call that finds violations sends the run back; *attempts
// makes a later one final.
int dual_check_fixed_rows(Environment *env, Problem *lp, int *attempts) {
    SimplexWork *w = lp->work;
    DualSimplexState *s = lp->dual;
    SolutionState *sol = lp->solution;
    if (!w || !s || !sol || w->sing_repairs <= w->sing_fix_threshold) return 0;
    if (lp->status != SOLSTAT_OPTIMAL && lp->status != SOLSTAT_UNBOUNDED) return 0;
    const LpData *d = lp->data;
    const bool show = run_lp(env)->simdisplay != 0;
    const double t = s->phase == 1 ? s->phase1_price_tol : s->feas_tol;
    const double *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    const bool scaled = lp_is_scaled(lp, nullptr);
    int marked = 0, violations = 0;
    for (int i = 0; i < d->rows; ++i) {
        if (s->row_marks[i] != kRowDualFixed) continue;
        // Each mark is dropped as it is read, so a later call sees only marks set since.
        s->row_marks[i] = 0;
        ++marked;
        const double x = sol->xb[i];
        double amount = 0.0;
        bool bad = false;
        if (lo[i] > -kInfBound && x < -t) {
            bad = true;
            amount = x;
        } else if (up[i] < kInfBound && x > t) {
            bad = true;
            amount = -x;
        }
        if (!bad) continue;
        ++violations;
        if (show) {
            const int j = sol->head[i];
            const int row = j >= d->cols && j < d->artificial_end ? spx_logical_row(d, j) : i;
            msg_print(env->chan_results,
                   scaled ? "Scaled reduced cost of fixed row '%.255s' %g\n"
                          : "Reduced cost of fixed row '%.255s' %g\n",
                   names_default_row(env, (const char **)d->rownames, d->rows, row), amount);
        }
    }
    if (violations == 0) {
        if (marked > 0 && show) msg_print(env->chan_results, "Fixed rows satisfy optimality criteria.\n");
        return 0;
    }
    if (*attempts == 0) {
        ++*attempts;
        if (show) msg_print(env->chan_results, "Attempting to free fixed rows.\n");
        lp->status = SOLSTAT_NONE;
        sol->primal_feasible = 0;
        sol->dual_feasible = 0;
        s->refresh = kDualRefresh;
        s->hold = 0;
        return 1;
    }
    if (show) msg_print(env->chan_results, "There are %d violations to optimality.\n", violations);
    lp->status = SOLSTAT_NONOPTIMAL;
    const int flag = s->phase == 2 ? 1 : 0;
    sol->primal_feasible = flag;
    sol->dual_feasible = flag;
    return 0;
}

// Basic columns up to the slacks get exactly 0, then the columns listed in fixed_cols are either
// zeroed or priced from pi. Pricing also rewrites their cstat, so the duals must be final by now.
void dual_final_reduced_costs(Problem *lp, double *dj, int fixed_only) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const SimplexWork *w = lp->work;
    for (int i = 0; i < d->rows; ++i)
        if (sol->head[i] < d->slack_end) dj[sol->head[i]] = 0.0;
    if (!w || !w->fixed_cols) return;
    const int count = w->fixed_count;
    for (int t = 0; t < count; ++t) {
        const int j = w->fixed_cols[t];
        if (fixed_only) {
            dj[j] = 0.0;
            continue;
        }
        if (j >= d->range_end || (sol->cstat[j] != BS_LOWER && sol->cstat[j] != BS_UPPER))
            continue;
        const double c = j < d->cols ? d->obj[j] : 0.0;
        const double r = d->objsen * c - spx_column_dot(d, j, sol->pi);
        // The sign picks the bound: r = 3 gives BS_LOWER and dj 3, r = -3 gives BS_UPPER and again
        // dj 3.
        if (r >= 0.0) {
            sol->cstat[j] = BS_LOWER;
            dj[j] = r;
        } else {
            sol->cstat[j] = BS_UPPER;
            dj[j] = -r;
        }
    }
}
