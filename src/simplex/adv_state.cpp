// The working state of the pivoting functions and the feasibility scans on it. A state built
// afresh from a stored basis gets its values, duals and reduced costs from the basis; a state
// left by a simplex run that ended optimal is used as it stands.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/indexed_list.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "simplex/adv_pivot.h"
#include "simplex/dual_log.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/lu_refactor.h"
#include "simplex/primal_measures.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/row_matrix.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"

namespace {

// A solution state that a simplex method (or these functions) left with a usable end.
bool holds_simplex_end(const Problem *lp) {
    const SolutionState *sol = lp->solution;
    if (!sol) return false;
    const int m = sol->method;
    const bool simplex = m == SOLN_PRIMAL || m == SOLN_DUAL || m == SOLN_PIVOTIN ||
                         m == SOLN_PIVOTOUT || m == SOLN_ADVANCED;
    return simplex && (lp->status == SOLSTAT_OPTIMAL || lp->status == SOLSTAT_OPTIMAL_INFEAS);
}

}  // namespace

int spx_api_index_in(Problem *lp, int index) {
    const LpData *d = lp->data;
    if (index == kApiNone || index < -d->rows || index >= d->cols) return kApiNone;
    if (index >= 0) return index;
    const int row = -index - 1;
    const int j = spx_row_column_or_append(lp, row);
    // A ranged row can hold an artificial logical beside its range column. The row is basic
    // when either column is, and then the basic one stands for it, as in the basis the caller
    // is shown.
    const SolutionState *sol = lp->solution;
    d = lp->data;
    if (j >= 0 && j < d->range_end && sol && sol->cstat && sol->cstat[j] != BS_BASIC)
        for (int k = d->range_end; k < d->artificial_end; ++k)
            if (d->slack_row[k - d->range_end] == row && sol->cstat[k] == BS_BASIC) return k;
    return j;
}

int spx_api_index_out(const Problem *lp, int j) {
    const LpData *d = lp->data;
    if (j < 0 || j == kApiNone) return kApiNone;
    if (j < d->cols) return j;
    return -(spx_logical_row(d, j) + 1);
}

namespace {

int prepare_state(Environment *env, Problem *lp, int primal, int dual) {
    const LpSettings *ps = run_lp(env);
    const bool fresh = !holds_simplex_end(lp);
    const bool dual_norms = lp_start_has_dnorms(lp) &&
                            (ps->dpriind == DPRICE_EXACT || ps->dpriind == DPRICE_FULL_NORMS ||
                             ps->dpriind == DPRICE_EXACT_UNIT);
    const bool primal_norms = lp_start_has_pnorms(lp) && (ps->ppriind == PPRICE_STEEPEST ||
                                                          ps->ppriind == PPRICE_STEEPEST_SLACK);
    const bool partial = lp->primal && primal_kind_is_partial(lp->primal->pricing_kind) &&
                         lp->solution && lp->solution->method == SOLN_PRIMAL;
    int k = 0;
    if (!lp->work) k = spx_work_alloc(lp, lp->data->slack_end, ps->epmrk);
    spx_view_refresh(lp);
    int basis_valid = 0;
    if (!k && !lp_has_simplex_basis(lp, &basis_valid)) k = spx_ensure_solution(lp, SOLN_ADVANCED);
    if (k) return k;
    if (!lp->dual && (dual || partial || fresh || dual_norms)) {
        k = dual_state_init(env, lp);
        if (k) return k;
        dual_load_parameters(env, lp, ps->dpriind);
    }
    if (!lp->primal && (primal || primal_norms)) {
        k = primal_state_init(env, lp);
        if (k) return k;
        primal_set_params(env, lp, ps->ppriind);
    }
    k = lp_setup_factor(env, lp);
    if (k) return k;
    if (primal && lp->primal) spx_ratio_set_primal_tol(lp->primal->ratio, env, lp);
    if (dual && lp->dual) {
        lp->dual->opt_tol = ps->epopt;
        spx_perturb_init(&lp->dual->perturb, env, lp);
    }
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    LpData *d = lp->data;
    k = spx_check_bounds(env, lp, w->col_flags);
    if (k && k != Err::BoundsContradictory) return k;
    if (fresh) {
        k = spx_fix_excluded_columns(lp, d->lb, d->ub, d->rhs, d->obj_offset);
        if (k) return k;
    }
    if (PrimalSimplexState *s = lp->primal) {
        std::copy(d->lb, d->lb + d->range_end, s->work_lb);
        std::copy(d->ub, d->ub + d->range_end, s->work_ub);
        std::copy(d->rhs, d->rhs + d->rows, s->work_rhs);
    }
    if (fresh) {
        spx_build_start_basis(env, lp, sol->cstat, sol->head, ps->advind);
        // The row-wise copy holds the nonbasic columns of the statuses it was built for.
        rowmat_invalidate(lp);
    }
    if (!lp->rowmat || !lp->rowmat->valid) {
        k = rowmat_build(lp);
        if (k) return k;
    }
    if (dual && lp->dual) spx_ratio_set_dual_tol(lp->dual->ratio, env, lp);
    if (!lp_has_factor(lp)) {
        k = spx_refactor_basis(env, lp, &w->markowitz, w->singtol, 0, nullptr);
        if (k && k != SPX_REPAIRED) return k;
    }
    if (fresh) {
        if (lp->primal) primal_load_basic_data(lp);
        if (lp->dual) {
            dual_enter_phase2(lp);
            dual_state_invalidate(lp);
        }
        if (lp->primal) lp->primal->dj_marker = kPrimalRefresh;
        dual_load_basic_data(lp, d->lb, d->ub);
        dual_compute_duals(spx_view(lp), sol->dj, sol->pi);
        spx_basic_rhs(spx_view(lp));
        spx_basic_values(spx_view(lp));
        k = spx_start_from_previous(env, lp, nullptr);
        if (k) return k;
        lp->status = SOLSTAT_ABORTED;
    } else if (!sol->values_current) {
        // The values of a stored end went stale under a change that kept its status (the
        // scaling applied on entry, say): they are taken afresh from its basis, in the units
        // the data now has.
        if (lp->primal) {
            primal_load_basic_data(lp);
            lp->primal->dj_marker = kPrimalRefresh;
        }
        if (lp->dual) {
            // Its working costs are those of the data as they were: taken anew.
            dual_state_invalidate(lp);
            k = dual_state_init(env, lp);
            if (k) return k;
            dual_load_basic_data(lp, d->lb, d->ub);
            dual_compute_duals(spx_view(lp), sol->dj, sol->pi);
        }
        spx_basic_rhs(spx_view(lp));
        spx_basic_values(spx_view(lp));
    } else if (partial && lp->dual) {
        lp->primal->dj_marker = kPrimalRefresh;
        dual_state_invalidate(lp);
        dual_compute_duals(spx_view(lp), sol->dj, sol->pi);
    }
    if (dual_norms && lp->dual) {
        k = dual_se_pricer_create(env, lp);
        if (k) return k;
        int stop = 0;
        dual_init_norms(env, lp, &stop, ps->advind);
    }
    if (primal_norms && lp->primal) {
        lp->primal->pricing_kind = ps->ppriind;
        k = primal_pricer_create(env, lp);
        if (k) return k;
        int stop = 0;
        primal_norms_start(env, lp, &stop);
    }
    sol->basis_valid = 1;
    return 0;
}

}  // namespace

int spx_prepare_state(Environment *env, Problem *lp, int primal, int dual) {
    spx_apply_work_effects(lp);   // a work record the model dropped is not taken up again
    const int k = prepare_state(env, lp, primal, dual);
    // A preparation that stops half-way puts the fixed columns it moved out back, as the
    // finish would have, and leaves the classification to be made anew.
    if (k && lp->work) {
        spx_restore_excluded_columns(lp, 0);
        lp->work->counts_valid = 0;
        lp->work->fixed_count = 0;
        rowmat_invalidate(lp);
    }
    return k;
}

int spx_prepare_state_api(Environment *env, Problem *lp, int primal, int dual) {
    lp_apply_scaling_param(env, lp, run_lp(env)->scaind);
    return spx_prepare_state(env, lp, primal, dual);
}

int spx_api_finish(Environment *env, Problem *lp) {
    const LpSettings *ps = run_lp(env);
    SolutionState *sol = lp->solution;
    // Partial pricing keeps only the reduced costs it looked at current.
    if (lp->primal && lp->dual && primal_kind_is_partial(lp->primal->pricing_kind)) {
        dual_state_invalidate(lp);
        dual_compute_duals(spx_view(lp), sol->dj, sol->pi);
    }
    // The columns fixed for the run get their reduced costs from the final duals, as at the
    // end of an optimiser run: zeroing them reported d = c - A'pi wrongly for every fixed
    // column of a basis built afresh.
    const bool keep_zero = ps->spx_early_accept >= 2 && lp_tolerances_still_met(env, lp);
    dual_final_reduced_costs(lp, sol->dj, keep_zero ? 1 : 0);
    sol->objval = primal_infeas_sum(lp, 0, PRIMAL_MEASURE_OBJECTIVE);
    // The state is this call's, not the run's before it: a dual run that ended without dual
    // feasibility must not keep the basic fixed columns at their shifted values.
    sol->method = SOLN_ADVANCED;
    spx_restore_excluded_columns(lp, ps->spx_early_accept);
    sol->basis_valid = 1;
    lp->work->counts_valid = 0;
    lp->work->fixed_count = 0;
    // The row-wise copy leaves out the columns classified as fixed: it goes with them.
    rowmat_invalidate(lp);
    const double *norms = lp->dual && lp->dual->se ? lp->dual->se->weights : nullptr;
    return spx_start_from_previous(env, lp, norms);
}

int spx_most_primal_infeasible(Environment *env, Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    double tau = run_lp(env)->eprhs;
    int best = -1;
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        const double x = sol->xb[i];
        if (j < d->range_end) {
            if (x > d->ub[j] + tau) {
                tau = x - d->ub[j];
                best = j;
            }
            if (x < d->lb[j] - tau) {
                tau = d->lb[j] - x;
                best = j;
            }
        } else if (j < d->slack_end) {
            if (x < -tau) {
                tau = -x;
                best = j;
            }
        } else if (std::fabs(x) > tau) {
            tau = std::fabs(x);
            best = j;
        }
    }
    return best < 0 ? kApiNone : spx_api_index_out(lp, best);
}

int spx_most_dual_infeasible(Environment *env, Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const double tau = run_lp(env)->epopt;
    double worst = tau;
    int best = -1;
    for (int j = 0; j < d->artificial_end; ++j) {
        const int st = sol->cstat[j];
        if (st == BS_BASIC) continue;
        if (j < d->range_end && d->ub[j] - d->lb[j] < tau) continue;
        const double dj = sol->dj[j];
        if (st == BS_FREE) {
            if (std::fabs(dj) > worst) {
                worst = std::fabs(dj);
                best = j;
            }
        } else if (dj < -worst) {
            worst = -dj;
            best = j;
        }
    }
    return best < 0 ? kApiNone : spx_api_index_out(lp, best);
}

int spx_check_feasibility(Environment *env, Problem *lp) {
    SolutionState *sol = lp->solution;
    sol->primal_feasible = spx_most_primal_infeasible(env, lp) == kApiNone ? 1 : 0;
    sol->dual_feasible = spx_most_dual_infeasible(env, lp) == kApiNone ? 1 : 0;
    lp->status = sol->primal_feasible && sol->dual_feasible ? SOLSTAT_OPTIMAL : SOLSTAT_NONE;
    return lp->status;
}

int spx_make_superbasic(Problem *lp, int cnt, const int *indices, const double *values) {
    SolutionState *sol = lp->solution;
    for (int t = 0; t < cnt; ++t) {
        const int j = spx_api_index_in(lp, indices[t]);
        if (j == kApiNone) continue;
        if (svec_list_put(&sol->psb_list, j, values[t])) return QVRERR_NO_MEMORY;
        if (sol->cstat[j] == BS_UPPER) rowmat_negate_column(spx_view(lp), j);
        sol->cstat[j] = BS_FREE;
    }
    lp->status = SOLSTAT_NONE;
    int basis_valid = 0;
    if (lp_has_simplex_basis(lp, &basis_valid) && lp->factor && lp->work) {
        spx_basic_rhs(spx_view(lp));
        spx_basic_values(spx_view(lp));
    }
    dual_state_invalidate(lp);
    return 0;
}

int spx_set_phase2(Environment *env, Problem *lp) {
    lp->status = SOLSTAT_NONE;
    int k = spx_prepare_state_api(env, lp, 1, 1);
    if (k) return k;
    lp->status = SOLSTAT_ABORTED;
    return spx_api_finish(env, lp);
}

int spx_check_pfeas(Environment *env, Problem *lp, int *infeasout) {
    if (!infeasout) return QVRERR_NULL_POINTER;
    int k = spx_prepare_state_api(env, lp, 1, 0);
    if (k) return k;
    *infeasout = spx_most_primal_infeasible(env, lp);
    return spx_api_finish(env, lp);
}

int spx_check_dfeas(Environment *env, Problem *lp, int *infeasout) {
    if (!infeasout) return QVRERR_NULL_POINTER;
    int k = spx_prepare_state_api(env, lp, 0, 1);
    if (k) return k;
    *infeasout = spx_most_dual_infeasible(env, lp);
    return spx_api_finish(env, lp);
}

int spx_check_soln(Environment *env, Problem *lp, int *status) {
    if (!status) return QVRERR_NULL_POINTER;
    int k = spx_prepare_state_api(env, lp, 1, 1);
    if (k) return k;
    *status = spx_check_feasibility(env, lp);
    return spx_api_finish(env, lp);
}
