// Pivot-in and pivot-out on a problem's stored basis. Pivot-in makes the logicals of listed
// rows basic, one primal step per row: the logical enters, a primal ratio test chooses the
// leaving variable, and the logicals already brought in get infinite basic bounds so that
// they never leave again. Pivot-out makes listed fixed columns nonbasic, one dual step per
// column: the column leaves and a dual ratio test chooses the entering variable. Both leave a
// solution of the new basis on the problem (non-optimal, with the feasibility it has).
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "simplex/adv_pivot.h"
#include "simplex/basis_change.h"
#include "simplex/dual_iteration.h"
#include "simplex/dual_log.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/primal_measures.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/row_matrix.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"

namespace {

// The frame shared by both: no MIP, QP or quadratic constraints, a current problem with a
// start basis, and a length within 0 .. limit (rows or columns).
int inout_frame(Environment *env, Problem *lp, const int *list, int len, int limit) {
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    if (lp_is_qp(lp)) return QVRERR_NOT_FOR_QP;
    if (lp_has_qconstrs(lp)) return QVRERR_NOT_FOR_QCP;
    int k = lp_make_current(env, lp);
    if (k) return k;
    if (!lp_start_has_basis(lp)) return Err::NoBasis;
    if (len < 0 || len > limit) return QVRERR_BAD_ARGUMENT;
    if (len > 0 && !list) return QVRERR_NULL_POINTER;
    return 0;
}

// Width of column j's bounds in the user's units.
double bound_width(const LpData *d, int j) {
    const double w = d->ub[j] - d->lb[j];
    return d->col_scale && d->row_scale ? w / d->col_scale[j] : w;
}

}  // namespace

void pivotin_free_marked_rows(Problem *lp, const int *marks) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        if (j >= d->cols && marks[spx_logical_row(d, j)]) {
            sol->basics->basic_lower[i] = -kInfBound;
            sol->basics->basic_upper[i] = kInfBound;
        }
    }
}

namespace {

// Brings the logical j of a marked row into the basis by a primal step; 0 (also when no step
// is possible) or the code that ends pivot-in.
int pivot_in_logical(Environment *env, Problem *lp, int j, const int *marks, int *count) {
    SolutionState *sol = lp->solution;
    // The logical becomes a free nonbasic at its present value.
    const double v = spx_column_value(spx_view(lp), j);
    const int former = sol->cstat[j];
    if (former == BS_UPPER) rowmat_negate_column(spx_view(lp), j);
    sol->cstat[j] = BS_FREE;
    if (v != 0.0 && svec_list_put(&sol->psb_list, j, v)) return QVRERR_NO_MEMORY;
    // A logical that cannot enter has not moved: it goes back to the bound it was at, so that
    // the basis reported with the solution places it where its value is.
    auto stay = [&]() {
        if (former == BS_FREE) return 0;
        svec_list_remove(&sol->psb_list, j);
        if (former == BS_UPPER) rowmat_negate_column(spx_view(lp), j);
        sol->cstat[j] = former;
        return 0;
    };
    primal_reduced_cost(lp, j, &sol->dj[j], sol->pi);
    spx_ftran_entering(spx_view(lp), j, nullptr, nullptr);
    RatioTest *rt = lp->primal->ratio;
    const double dj = sol->dj[j];
    int code = primal_ratio_test_api(rt, spx_view(lp), kDirIncrease, dj, kSpxUnlimited,
                                     &lp->work->row_vector, j);
    if (code == 2 || code == SPX_UNSAFE_PIVOT)
        code = primal_ratio_test_api(rt, spx_view(lp), kDirDecrease, -dj, kSpxUnlimited,
                                     &lp->work->row_vector, j);
    if (code == 2 || code == SPX_UNSAFE_PIVOT || rt->result_index < 0) return stay();
    const double change = rt->objective_change;
    code = spx_basis_change(env, spx_view(lp), rt->result_index, rt->leaving_status, j, nullptr,
                            &change, nullptr, nullptr, nullptr);
    if (code == SPX_UNSAFE_PIVOT) return stay();
    if (code) return code == SPX_REPAIRED ? Err::BasisSingular : code;
    // A refactorisation reloads the basic bounds of every position.
    if (lp->factor->update_count == 0) pivotin_free_marked_rows(lp, marks);
    if (sol->cstat[j] == BS_BASIC) {
        const int r = lp->work->last_leave_slot;
        sol->basics->basic_lower[r] = -kInfBound;
        sol->basics->basic_upper[r] = kInfBound;
        ++*count;
    }
    return 0;
}

}  // namespace

int pivotin_core(Environment *env, Problem *lp, const int *rows, int n) {
    // The pivots run with a Markowitz tolerance of at least 0.1.
    RunOptions pivots = run_options_current(env);
    if (pivots.lp.epmrk < 0.1) pivots.lp.epmrk = 0.1;
    RunScope scope(env, &pivots);
    const LpSettings *ps = &pivots.lp;
    lp_apply_scaling_param(env, lp, ps->scaind);
    lp->status = SOLSTAT_NONE;
    int *marks = nullptr;
    int count = 0;
    int k = spx_prepare_state(env, lp, 1, 0);
    if (!k) {
        const LpData *d = lp->data;
        SingleTestSettings keep(env, lp->primal->ratio, &lp->primal->perturb);
        marks = alloc_zeroed<int>(std::max(d->rows, 1));
        if (!marks) k = QVRERR_NO_MEMORY;
        for (int t = 0; t < n && !k; ++t) {
            marks[rows[t]] = 1;
            spx_row_column_or_append(lp, rows[t]);
        }
        if (!k) {
            pivotin_free_marked_rows(lp, marks);
            for (int j = d->cols; j < d->artificial_end && !k; ++j)
                if (marks[spx_logical_row(d, j)] && lp->solution->cstat[j] != BS_BASIC)
                    k = pivot_in_logical(env, lp, j, marks, &count);
        }
        if (!k) {
            primal_load_basic_data(lp);
            // The steps took the logicals in as free variables whose costs and reduced costs
            // the basis changes do not carry to the rest: the duals of the final basis are
            // computed afresh from the true costs.
            if (lp->dual) {
                lp->primal->dj_marker = kPrimalRefresh;
                dual_state_invalidate(lp);
                dual_compute_duals(spx_view(lp), lp->solution->dj, lp->solution->pi);
            }
            k = spx_api_finish(env, lp);
        }
        if (!k) {
            SolutionState *sol = lp->solution;
            sol->method = SOLN_PIVOTIN;
            if (ps->simdisplay) {
                if (count == 1)
                    msg_print(env->chan_results, "1 row pivoted in.\n");
                else
                    msg_print(env->chan_results, "%d rows pivoted in.\n", count);
            }
            sol->primal_feasible = primal_is_feasible(lp, ps->eprhs) ? 1 : 0;
            lp->status = SOLSTAT_NONOPTIMAL;
            sol->dual_feasible = 0;
        }
    }
    mem_free(&marks);
    msg_flush_channel(env->chan_results);
    return k;
}

int pivotin_api(Environment *env, Problem *lp, const int *rlist, int rlen) {
    const LpData *d = lp->data;
    int k = inout_frame(env, lp, rlist, rlen, d->rows);
    if (k) return k;
    const int display = run_lp(env)->simdisplay;
    if (rlen == 0) {
        if (display) msg_print(env->chan_warning, "No rows to pivot in.\n");
        return 0;
    }
    for (int t = 0; t < rlen; ++t)
        if (rlist[t] < 0 || rlist[t] >= d->rows)
            return err_print(env, QVRERR_ROW_INDEX_RANGE, rlist[t]);
    bool all_basic = true;
    for (int t = 0; t < rlen && all_basic; ++t)
        all_basic = lp->start->rstat[rlist[t]] == BS_BASIC;
    if (all_basic) {
        if (display) msg_print(env->chan_warning, "All indicated row variables are basic.\n");
        return 0;
    }
    return pivotin_core(env, lp, rlist, rlen);
}

namespace {

// The working state of pivot-out: a dual simplex set up on the start basis, with no dual
// fixed after singularity repairs and no stall detection.
int pivotout_setup(Environment *env, Problem *lp) {
    const LpSettings *ps = run_lp(env);
    lp_apply_scaling_param(env, lp, ps->scaind);
    const double markowitz = std::max(ps->epmrk, 0.1);
    int k = spx_work_alloc(lp, lp->data->slack_end, markowitz);
    spx_view_refresh(lp);
    if (!k) k = spx_ensure_solution(lp, SOLN_PIVOTOUT);
    if (!k) k = dual_state_init(env, lp);
    if (!k) k = lp_setup_factor(env, lp);
    if (k) return k;
    dual_load_parameters(env, lp, ps->dpriind);
    lp->work->sing_fix_threshold = kApiNone;
    DualSimplexState *s = lp->dual;
    s->progress.stall_limit = kApiNone;
    k = spx_prepare_columns(env, lp);
    if (k) return k;
    SolutionState *sol = lp->solution;
    spx_build_start_basis(env, lp, sol->cstat, sol->head, ps->advind);
    k = dual_pricer_create_for_kind(env, lp);
    if (k) return k;
    spx_ratio_set_dual_tol(s->ratio, env, lp);
    k = rowmat_build(lp);
    // The basic bounds and costs are loaded afresh: those held before were the unshifted
    // bounds of the fixed columns, and a fixed basic column left for the wrong value.
    sol->values_current = 0;
    if (!k) k = dual_prepare_solution(env, lp);
    if (k) return k;
    // The basic values of the start basis, with the fixed columns moved into the right-hand
    // side: the values held before belonged to another basis or to the unshifted bounds.
    if (s->phase == 1)
        spx_row_activity(spx_view(lp), lp->work->row_work);
    else
        spx_basic_rhs(spx_view(lp));
    spx_basic_values(spx_view(lp));
    int stop = 0;
    dual_init_norms(env, lp, &stop, ps->advind);
    spx_progress_mark(&s->progress, lp);
    return 0;
}

// The listed basic columns leave the basis, one dual step each; 0, or the code of a failed
// step (an unstable one is skipped).
int pivotout_steps(Environment *env, Problem *lp, const int *cols, int n, int *count) {
    int *map = spx_basis_position_map(lp);
    if (!map) return QVRERR_NO_MEMORY;
    SolutionState *sol = lp->solution;
    int k = 0;
    for (int t = 0; t < n && !k; ++t) {
        const int j = cols[t];
        if (sol->cstat[j] != BS_BASIC) continue;
        if (map[j] < 0 || sol->head[map[j]] != j) {
            mem_free(&map);
            map = spx_basis_position_map(lp);
            if (!map) return QVRERR_NO_MEMORY;
        }
        const int row = map[j];
        double step = 0.0;
        k = dual_pivot_step(env, lp, row, 0, 1.0, kDirIncrease, &step);
        if (lp->status == SOLSTAT_INFEASIBLE || k == SPX_UNSAFE_PIVOT) {
            sol->primal_feasible = sol->dual_feasible = 0;
            lp->status = SOLSTAT_NONE;
            k = dual_pivot_step(env, lp, row, 0, 1.0, kDirDecrease, &step);
        }
        lp->status = SOLSTAT_NONE;
        sol->primal_feasible = sol->dual_feasible = 0;
        if (k == SPX_UNSAFE_PIVOT) k = 0;
        if (!k && sol->cstat[j] != BS_BASIC) ++*count;
    }
    mem_free(&map);
    return k;
}

}  // namespace

int pivotout_core(Environment *env, Problem *lp, const int *cols, int n, bool *pivoted) {
    if (lp_soln_has_dsuperbasics(lp) || lp_soln_has_psuperbasics(lp) || lp_start_has_primal(lp) ||
        lp_start_has_dual(lp))
        return Err::Superbasis;
    // The pivots make the last status and the primal simplex state wrong.
    lp_clear_status(lp);
    primal_state_free(lp);
    *pivoted = true;
    const LpSettings *ps = run_lp(env);
    int count = 0;
    int k = pivotout_setup(env, lp);
    if (!k) k = pivotout_steps(env, lp, cols, n, &count);
    if (!k) k = dual_refactor(env, lp);
    if (!k && lp->dual->phase == 1) {
        // Steps taken in the dual's phase 1 carry the values of its auxiliary bounds: the
        // solution left on the problem gets the basic values of the true bounds instead.
        spx_basic_rhs(spx_view(lp));
        spx_basic_values(spx_view(lp));
    }
    if (!k) {
        if (ps->simdisplay) {
            if (count == 1)
                msg_print(env->chan_results, "One variable pivoted out.\n");
            else
                msg_print(env->chan_results, "%d variables pivoted out.\n", count);
        }
        SolutionState *sol = lp->solution;
        sol->dual_feasible = dual_costs_feasible(lp, ps->epopt) ? 1 : 0;
        lp->status = SOLSTAT_NONOPTIMAL;
        sol->primal_feasible = 0;
    }
    SolutionState *sol = lp->solution;
    if (sol && lp->factor) sol->basis_valid = 1;
    if (lp_has_basic_solution(lp) && lp->dual) {
        dual_final_reduced_costs(lp, sol->dj, 0);
        sol->objval = dual_infeas_sum(spx_view(lp), 0, lp->dual->phase);
    }
    if (lp->work) spx_restore_excluded_columns(lp, 0);
    if (k == Err::BoundsContradictory) {
        lp->status = SOLSTAT_INFEASIBLE;
        sol->basis_valid = 0;
        k = 0;
    } else if (!k) {
        int basis_valid = 0;
        if (lp_has_simplex_basis(lp, &basis_valid)) {
            const double *norms = lp->dual && lp->dual->se ? lp->dual->se->weights : nullptr;
            k = spx_start_from_previous(env, lp, norms);
            if (k) {
                lp->status = SOLSTAT_NONE;
                sol->primal_feasible = sol->dual_feasible = 0;
            }
        }
    }
    msg_flush_channel(env->chan_results);
    return k;
}

int pivotout_api(Environment *env, Problem *lp, const int *clist, int clen, bool *pivoted) {
    const LpData *d = lp->data;
    int k = inout_frame(env, lp, clist, clen, d->cols);
    if (k) return k;
    const int display = run_lp(env)->simdisplay;
    if (clen == 0) {
        if (display) msg_print(env->chan_warning, "No variables to pivot out.\n");
        return 0;
    }
    for (int t = 0; t < clen; ++t) {
        const int j = clist[t];
        if (j < 0 || j >= d->cols) return err_print(env, QVRERR_COL_INDEX_RANGE, j);
        if (!(bound_width(d, j) < 1e-10)) return err_print(env, Err::OnlyFixedPivoted, j);
    }
    bool any_basic = false;
    for (int t = 0; t < clen && !any_basic; ++t)
        any_basic = lp->start->cstat[clist[t]] == BS_BASIC;
    if (!any_basic) {
        if (display) msg_print(env->chan_warning, "All indicated variables are nonbasic.\n");
        return 0;
    }
    return pivotout_core(env, lp, clist, clen, pivoted);
}
