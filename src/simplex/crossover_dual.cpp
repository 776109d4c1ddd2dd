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

double dual_measure(Problem *lp, int kind) { return dual_infeas_sum(lp, 1, kind); }

// The dual moves over the dual superbasic list; 0 or an error code.
int dmoves(Environment *env, Problem *lp, double xover_start, double run_start, int *stopped) {
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    DualSimplexState *s = lp->dual;
    IndexedList *list = &sol->dsb_list;
    const int n = list->length;
    MoveLog log{"Dual", "DMoves", dual_measure, 0, 0, 0.0};
    xover_log_start(env, lp, &log, n, xover_start);
    RatioTest *rt = s->ratio;
    rt->lenient = 1;
    rt->tol = s->dual_tol;
    rt->pivot_tol = 1e-8;
    int parked = 0, status = 0;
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
        if (xover_stop_requested(env, lp, handled, run_start, QVR_CALLBACK_DUAL_CROSSOVER)) {
            stop = true;
            break;
        }
        xover_log_entry(env, lp, &log, n, remaining, xover_start);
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
    xover_log_end(env, &log, sol->xover_dpush, sol->xover_dexch);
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
