// Dual crossover: every dual superbasic row (a basic variable that keeps the nonzero reduced
// cost of the start duals) has that value moved to zero by a dual step: either it reaches zero
// with the basic variable kept (a push) or a nonbasic reduced cost reaches zero first and that
// column enters in exchange (an exchange). The step is the dual ratio test of the dual simplex
// with a Harris tolerance, preferring the largest pivot.
#include <algorithm>
#include <cmath>

#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "qovra.h"
#include "simplex/cleanup_loops.h"
#include "simplex/crossover.h"
#include "simplex/dual_iteration.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/ratio_test.h"
#include "simplex/spx_columns.h"

namespace {

bool show(const Environment *env) { return env->lp_settings->simdisplay != 0; }

// Callback, stop request and time limit: true when the moves stop here.
bool dual_stop_requested(Environment *env, Problem *lp, int handled, double run_start) {
    const LpSettings *ps = env->lp_settings;
    if (handled % 100 == 0 && ps->lp_cb_fn &&
        ps->lp_cb_fn(env, lp, QVR_CALLBACK_DUAL_CROSSOVER, ps->lp_cb_handle))
        return true;
    if (cb_stop_requested(env)) return true;
    return timer_elapsed(env) - run_start > lp->work->tilim;
}

// The dual moves over the dual superbasic list; 0 or an error code.
int dmoves(Environment *env, Problem *lp, double xover_start, double run_start, int *stopped) {
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    DualSimplexState *s = lp->dual;
    IndexedList *list = &sol->dsb_list;
    const int n = list->length;
    if (n >= 1 && show(env)) {
        if (n == 1)
            msg_print(env->chan_results, "  Dual:  Fixing 1 variable.\n");
        else
            msg_print(env->chan_results, "  Dual:  Fixing %d variables.\n", n);
        msg_flush_channel(env->chan_results);
    }
    RatioTest *rt = s->ratio;
    rt->lenient = 1;
    rt->tol = s->dual_tol;
    rt->pivot_tol = 1e-8;
    int parked = 0, status = 0, last_refactors = w->refactor_count, last_check = n - 1;
    double last_line = xover_start;
    bool stop = false;
    while (parked < list->length && !status) {
        const int p = list->length - 1;
        const int remaining = p - parked;
        const int r = list->items[p];
        const double v = list->values[p];
        const double *lo = sol->basic_lower, *up = sol->basic_upper;
        const int dir = v >= 0.0 ? 'D' : 'I';
        const double slope = v >= 0.0 ? sol->xb[r] - lo[r] : up[r] - sol->xb[r];
        double step = 0.0;
        const int k = dual_cleanup_step(env, lp, r, dir, std::fabs(v), slope, &s->rho,
                                        &s->pivot_row, 1e-8, -1e75, &step);
        if (k == 0 && svec_list_find(list, r) < 0) {
            if (rt->result_index < 0)
                ++sol->xover_dpush;
            else
                ++sol->xover_dexch;
        } else if (k == 0 || k == SPX_UNSAFE_PIVOT) {
            // Parked entries gather at the front of the list in the order they were parked.
            const int at = svec_list_find(list, r);
            if (at >= 0) svec_list_swap(list, at, parked);
            ++parked;
        } else {
            status = k;
            break;
        }
        const int handled = (n - 1) - remaining;
        if (dual_stop_requested(env, lp, handled, run_start)) {
            stop = true;
            break;
        }
        if (show(env) &&
            (remaining == 0 || remaining == n - 1 || w->refactor_count != last_refactors)) {
            last_refactors = w->refactor_count;
            msg_print(env->chan_results, "   %6d DMoves:  Infeasibility %15.8e  Objective %15.8e\n",
                      remaining, dual_infeas_sum(lp, 1, 1), dual_infeas_sum(lp, 1, 2));
            msg_flush_channel(env->chan_results);
        }
        if (show(env) && last_check - remaining >= 200 && remaining % 200 == 0) {
            last_check = remaining;
            const double now = timer_elapsed(env);
            if (remaining != 0 && now - last_line >= 10.0) {
                msg_print(env->chan_results,
                          "   Elapsed crossover time = %7.2f sec. (%d DMoves)\n",
                          now - xover_start, remaining);
                msg_flush_channel(env->chan_results);
                last_line = now;
            }
        }
    }
    rt->lenient = 0;
    if (stop && !status) {
        if (lp->factor->update_count > 0) status = dual_refactor(env, lp);
        if (!status) {
            lp->status = timer_elapsed(env) - run_start > w->tilim ? SOLSTAT_TIMELIM
                                                                  : SOLSTAT_ABORTED;
            *stopped = 1;
        }
    }
    if (show(env)) {
        if (sol->xover_dpush == 0 && sol->xover_dexch == 0)
            msg_print(env->chan_results, "  Dual:  Fixed no variables.\n");
        else
            msg_print(env->chan_results, "  Dual:  Pushed %d, exchanged %d.\n",
                      sol->xover_dpush, sol->xover_dexch);
        msg_flush_channel(env->chan_results);
    }
    if (lp->factor) {
        lp->factor->row_cache.length = 0;
        lp->factor->row_cache_index = -1;
    }
    return status;
}

}  // namespace

int xover_dual(Environment *env, Problem *lp, double xover_start, double run_start,
               int *stopped) {
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    const int method = sol->method;
    if (show(env)) msg_print(env->chan_results, "\nDual crossover.\n");
    if (w->markowitz < 0.1) w->markowitz = 0.1;
    int status = dual_prepare_solution(env, lp);
    if (!status) {
        sol->method = SOLN_DUAL;
        const int saved_limit = lp->dual->perturb.shift_limit;
        lp->dual->perturb.shift_limit = 0;
        status = dmoves(env, lp, xover_start, run_start, stopped);
        lp->dual->perturb.shift_limit = saved_limit;
    }
    svec_list_clear(&sol->psb_list);
    sol->psb_list.removed = 0;
    msg_flush_channel(env->chan_results);
    if (*stopped) lp_reset_factor(lp);
    sol->values_current = 0;
    sol->method = method;
    return status;
}
