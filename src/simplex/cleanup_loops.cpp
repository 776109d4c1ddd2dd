// Clean-up loops: drive the dual superbasic rows a run ends with out of their list, by a
// dual pivot or by dropping the row.
#include "simplex/cleanup_loops.h"

#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/lu_solve.h"
#include "linalg/lu_update.h"
#include "linalg/simplex_code.h"
#include "simplex/row_matrix.h"
#include "model/model.h"
#include "simplex/basis_change.h"
#include "simplex/basis_file.h"
#include "simplex/dual_log.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/lu_refactor.h"
#include "simplex/pricing_weights.h"
#include "simplex/ratio_test.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/spx_columns.h"

int dual_cleanup_step(Environment *env, Problem *lp, int r, int direction, double limit,
                      double slope, PackedVector *rho, IndexedVector *row, double pivot_min,
                      double min_step, double *step) {
    DualSimplexState *s = lp->dual;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    const LpData *d = lp->data;
    lu_btran_unit_cached(lp->factor, rho, r);
    svec_indexed_clear(row);
    RatioTest *rt = s->ratio;
    int status = s->phase == 1
                     ? dual_ratio_test_p1(rt, lp, direction, limit, slope, rho, row, nullptr)
                     : dual_ratio_test(rt, lp, direction, limit, slope, rho, row, nullptr);
    *step = rt->step;
    if (status) return status;
    if (rt->step < min_step) return SPX_UNSAFE_PIVOT;
    const int p = svec_list_find(&sol->dsb_list, r);
    const int leave_status =
        (sol->head[r] >= d->slack_end || (p >= 0 && sol->dsb_list.values[p] >= 0.0)) ? BS_LOWER
                                                                                    : BS_UPPER;
    const int q = rt->result_index;
    IndexedVector *column = nullptr;
    if (q >= 0) {
        column = &w->row_vector;
        spx_ftran_entering(lp, q, rho, row);
        const double pivot = std::fabs(column->values[r]);
        if (pivot < pivot_min) return SPX_UNSAFE_PIVOT;
        w->last_leave_slot = r;
        w->last_enter = q;
        w->last_leave = sol->head[r];
        lu_check_pivot(lp, pivot, 0, &status);
        if (status) return status;
    }
    const double change = rt->objective_change;
    return spx_basis_change(env, lp, r, leave_status, q, nullptr, &change, column, rho, row);
}

namespace {

// Restart-file writes, the "Elapsed time" line, the count and the log after a pivot.
void loop_bookkeeping(Environment *env, Problem *lp, double start, int *check_iteration,
                      double *check_time, int *last_refactors) {
    const LpSettings *ps = env->lp_settings;
    SolutionState *sol = lp->solution;
    if (bas_restart_due(sol->itcnt, ps->basinterval)) bas_write_restart(env, lp, RESTART_PERIODIC);
    if (ps->simdisplay && sol->itcnt > *check_iteration + 999 && sol->itcnt % 1000 == 0 &&
        sol->itcnt != 0) {
        *check_iteration = sol->itcnt;
        const double now = timer_elapsed(env);
        if (now - *check_time >= 10.0) {
            *check_time = now;
            msg_print(env->chan_results, "Elapsed time = %7.2f sec. (%d iterations)\n", now - start,
                   sol->itcnt);
            msg_flush_channel(env->chan_results);
        }
    }
    ++sol->itcnt;
    if (ps->simdisplay == 2) {
        dual_log_detail(env, lp);
    } else if (ps->simdisplay == 1 &&
               (lp->work->refactor_count != *last_refactors || sol->itcnt == 1)) {
        *last_refactors = lp->work->refactor_count;
        dual_log_summary(env, lp);
    }
}

}   // namespace

int dual_iteration_loop(Environment *env, Problem *lp, double min_step) {
    SolutionState *sol = lp->solution;
    if (sol->dsb_list.length == 0) return 0;
    const double start = timer_elapsed(env);
    const int saved_method = sol->method;
    sol->method = 10;
    lp->status = SOLSTAT_NONE;
    sol->primal_feasible = 0;
    sol->dual_feasible = 0;
    int result = 0;
    bool made_state = false, made_rowmat = false;
    if (!lp->dual) {
        result = dual_state_init(env, lp);
        if (result) goto done;
        made_state = true;
        if (!lp->rowmat) {
            result = rowmat_build(lp);
            if (result) goto done;
            made_rowmat = true;
        }
        dual_load_parameters(env, lp, 1);
        dual_load_basic_data(lp, lp->data->lb, lp->data->ub);
        spx_basic_rhs(lp);
        spx_basic_values(lp);
        dual_reset_reduced_costs(lp);
        dual_compute_duals(lp, sol->dj, sol->pi);
    }
    {
        DualSimplexState *s = lp->dual;
        const int saved_limit = s->perturb.shift_limit;
        s->perturb.shift_limit = 0;
        if (!s->ratio) {
            int st = 0;
            s->ratio = spx_ratio_alloc(env, lp->data->slack_end, &st);
            if (!s->ratio) result = st;
        }
        if (!result) {
            RatioTest *rt = s->ratio;
            spx_ratio_set_dual_tol(rt, env, lp);
            rt->lenient = 1;
            rt->tol = s->dual_tol;
            rt->pivot_tol = 1e-8;
            dual_set_phase(lp, s->opt_tol, 1);
            const int start_len = sol->dsb_list.length;
            int best_row = -1;
            double best_step = -1e75;
            int check_iteration = sol->itcnt, last_refactors = lp->work->refactor_count;
            double check_time = start;
            const double pivot_mins[2] = {0.001, 1e-8};
            for (int pass = 0; pass < 2 && !result; ++pass) {
                int k = 0;
                while (k < sol->dsb_list.length && !result) {
                    const int r = sol->dsb_list.items[k];
                    const double g = sol->dsb_list.values[k];
                    const double *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
                    const int dir = g >= 0.0 ? 'D' : 'I';
                    const double limit = std::fabs(g);
                    const double slope = g >= 0.0 ? sol->xb[r] - lo[r] : up[r] - sol->xb[r];
                    double step = 0.0;
                    int st = dual_cleanup_step(env, lp, r, dir, limit, slope, &s->rho,
                                               &s->pivot_row, pivot_mins[pass], min_step, &step);
                    if (st != 0 && st != SPX_UNSAFE_PIVOT) {
                        result = st;
                        break;
                    }
                    if (st == SPX_UNSAFE_PIVOT) {
                        if (pass == 0 || min_step > -1e75) {
                            if (best_row < 0 || step > best_step) {
                                best_row = r;
                                best_step = step;
                            }
                            ++k;
                            continue;
                        }
                        st = spx_basis_change(env, lp, r, BS_BASIC, -1, nullptr, nullptr, nullptr,
                                              &s->rho, &s->pivot_row);
                        if (st) {
                            result = st;
                            break;
                        }
                    }
                    loop_bookkeeping(env, lp, start, &check_iteration, &check_time,
                                     &last_refactors);
                    if (svec_list_find(&sol->dsb_list, r) >= 0) ++k;
                }
            }
            if (!result && sol->dsb_list.length == start_len && best_row >= 0 &&
                svec_list_find(&sol->dsb_list, best_row) >= 0) {
                const int p = svec_list_find(&sol->dsb_list, best_row);
                const double g = sol->dsb_list.values[p];
                const double *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
                double step = 0.0;
                int st = dual_cleanup_step(
                    env, lp, best_row, g >= 0.0 ? 'D' : 'I', std::fabs(g),
                    g >= 0.0 ? sol->xb[best_row] - lo[best_row] : up[best_row] - sol->xb[best_row],
                    &s->rho, &s->pivot_row, 1e-8, -1e75, &step);
                if (st == SPX_UNSAFE_PIVOT)
                    st = spx_basis_change(env, lp, best_row, BS_BASIC, -1, nullptr, nullptr,
                                          nullptr, &s->rho, &s->pivot_row);
                if (st && st != SPX_UNSAFE_PIVOT) result = st;
            }
            rt->lenient = 0;
        }
        s->perturb.shift_limit = saved_limit;
    }
done:
    if (made_rowmat) rowmat_free(lp);
    if (made_state) dual_state_free(lp);
    sol->method = saved_method;
    return result;
}
