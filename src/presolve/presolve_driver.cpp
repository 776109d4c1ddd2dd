// The LP presolve driver: creation of the record, the checks and passes in their fixed order,
// the finish with the build of the reduced problem, the retry after a proof of infeasibility,
// the progress report and abort test of every presolve loop, and the status maps.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/lin_container.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/presolve_qp.h"
#include "presolve/qc_conic.h"

int pre_progress(Environment *env, Problem *lp, double *last_time) {
    if (!lp || !lp->presolve) return 0;
    const PresolveData *p = lp->presolve;
    const LpSettings *s = run_lp(env);
    const double now = timer_elapsed(env);
    if (now - *last_time > 5.0) {
        if (s->simdisplay) {
            const bool agg_running = p->agg_work != nullptr;
            if (!(agg_running && p->agg_substitutions))
                msg_print(env->chan_results, "Presolve has eliminated %d rows and %d columns...\n",
                       p->rows_removed, p->cols_removed);
            if (agg_running || p->agg_substitutions > 0)
                msg_print(env->chan_results, "Aggregator has done %d substitutions...\n",
                       p->agg_substitutions);
            if (p->is_mip && !agg_running && p->bounds_improved > 0)
                msg_print(env->chan_results, "Presolve has improved bounds %d times...\n",
                       p->bounds_improved);
        }
        *last_time = now;
    }
    int status = 0;
    if (s->lp_cb_fn && s->lp_cb_fn(env, lp, 7, s->lp_cb_handle)) status = PRE_ABORTED;
    if (s->stop_cell && *s->stop_cell) return PRE_ABORTED;
    return status;
}

int pre_status_to_lp(Problem *lp, int status) {
    int stat;
    switch (status) {
    case PRE_INFEASIBLE_OR_UNBOUNDED: {
        stat = SOLSTAT_INFEASIBLE;
        const LpData *d = lp->data;
        const double sense = d->objsen == -1 ? -1.0 : 1.0;
        for (int j = 0; j < d->cols; ++j) {
            const double c = d->obj[j] * sense;
            if ((c > 0 && d->lb[j] <= -kPreInf) || (c < 0 && d->ub[j] >= kPreInf)) {
                stat = SOLSTAT_INF_OR_UNBD;
                break;
            }
        }
        break;
    }
    case PRE_INFEASIBLE: stat = SOLSTAT_INFEASIBLE; break;
    case PRE_UNBOUNDED: stat = SOLSTAT_UNBOUNDED; break;
    case PRE_ABORTED: stat = SOLSTAT_ABORTED; break;
    default: return status;
    }
    lp->status = stat;
    if (lp->solution) lp->solution->basis_valid = 0;
    return 0;
}

int pre_status_to_mip(Problem *lp, int status) {
    int stat;
    switch (status) {
    case PRE_INFEASIBLE_OR_UNBOUNDED: stat = MIPSTAT_INF_OR_UNBD; break;
    case PRE_ABORTED: stat = MIPSTAT_ABORT_INFEAS; break;
    case PRE_INFEASIBLE: stat = MIPSTAT_INFEASIBLE; break;
    case PRE_UNBOUNDED: stat = MIPSTAT_UNBOUNDED; break;
    default: return status;
    }
    lp->status = stat;
    return 0;
}

namespace {

// The unit structure: every row an equality with right-hand side 0 or +-1, every
// coefficient +-1.
bool unit_structure(Problem *lp) {
    if (lp->data->unit_structure < 0) lp_detect_unit_structure(lp);
    return lp->data->unit_structure == 1;
}

// Live rows and live structural columns of the working model.
bool has_rows_and_columns(const PresolveData *p) {
    bool rows = false, cols = false;
    for (int i = 0; i < p->nrows && !rows; ++i) rows = p->row_count[i] >= 0;
    for (int j = 0; j < p->ncols_lp && !cols; ++j) cols = p->col_count[j] >= 0;
    return rows && cols;
}

// Extension constraints keep their columns' reduced costs to themselves.
bool has_extension_constraints(const Problem *lp) {
    return lin_object_count(lp->data->lin) > 0;
}

// Bound strengthening: asked for, or left to presolve with the dual simplex to follow on a
// problem of more than 10000 columns.
bool strengthen_bounds(const Environment *env, const Problem *lp, int mode) {
    const int b = env->mip_settings->bndstrenind;
    return b == 1 || (b == -1 && mode == 2 && lp->data->cols > 10000);
}

// One attempt of the driver; 0 or the failing status with the record still attached.
int presolve_attempt(Environment *env, Problem *lp, int mode, int sweep_limit, double *clock) {
    const LpSettings *s = run_lp(env);
    const bool primal = (s->reduce & 1) != 0;
    const bool dual = s->reduce >= 2;
    int status = pre_create(env, lp, mode, 0, 0, 0, 0);
    if (status) return status;
    PresolveData *p = lp->presolve;
    int pass_limit = s->prepass < 0 ? 2100000000 : s->prepass;
    if (s->preind == 0) pass_limit = 1;
    if (pass_limit == 0 && p->dual_form != -1) pass_limit = 1;
    if (p->dual_form == 0 && !(s->reduce == 3 && s->prelinear)) p->dual_form = -1;
    int passes = 0;

    if (sweep_limit == 0) {
        pre_row_activity_bounds(p);
    } else {
        p->sweep_limit = sweep_limit;
        if (primal && (s->depind == 1 || s->depind == 3 || (s->depind == -1 && unit_structure(lp)))) {
            status = pre_dependent_rows(env, lp, 1);
            if (status) return status;
        }
        pre_row_activity_bounds(p);
        // A quadratic column alone in the model first goes to its minimiser.
        status = p->q_diag ? qp_pre_fix_isolated_columns(env, p) : pre_check_columns(env, p);
        if (!status && primal) status = pre_remove_empty_rows(env, lp);
        // The single pass of a reduced presolve sees duplicate columns before anything else.
        if (!status && dual && s->preind == 0) status = pre_parallel_columns(env, lp);
        if (!status) status = pre_sweep_setup(env, p);
        if (status) return status;

        // Rounds: passes, then the aggregator; a round that substituted starts another.
        int agg_limit = s->aggind < 0 ? 1 : s->aggind;
        if (s->preind == 0) agg_limit = 0;
        int agg_runs = 0;
        for (;;) {
            const int rows0 = p->rows_removed, cols0 = p->cols_removed;
            const int subs0 = p->agg_substitutions;
            // Passes: sweeps of the cheap reductions while they remove lines, then the end of
            // the pass, while the pass changes something.
            while (passes < pass_limit) {
                if (p->change_mode) p->change_mode = CHANGE_SWEEP;
                for (;;) {
                    const int r = p->rows_removed, c = p->cols_removed;
                    status = pre_progress(env, lp, clock);
                    if (!status && primal && dual) status = pre_free_column_singletons(env, p);
                    if (!status && primal) status = pre_singleton_rows(env, lp);
                    if (!status && dual) status = pre_column_reductions(env, p, s->prelinear);
                    if (!status && primal) status = pre_substitute_columns(env, p);
                    if (!status && primal) status = pre_forcing_rows(env, lp);
                    if (!status && primal) status = pre_remove_empty_rows(env, lp);
                    if (status) return status;
                    // The sweep limit of a retry stops at the sweep that failed before.
                    status = pre_sweep_next(p);
                    if (status == -1) goto finish;
                    if (status) return status;
                    if (r == p->rows_removed && c == p->cols_removed) break;
                }
                // End of the pass.
                if (p->change_mode) p->change_mode = CHANGE_PASS;
                const int rows1 = p->rows_removed, cols1 = p->cols_removed;
                if (dual) status = pre_parallel_columns(env, lp);
                if (!status && primal) status = pre_parallel_rows(env, lp);
                if (!status && primal) status = pre_implied_row_bounds(env, lp);
                // The dual reductions price columns linearly: no quadratic objective and no
                // cones.
                if (!status && dual && !lp_has_qobj(lp) && !lp_has_qconstrs(lp) &&
                    !has_extension_constraints(lp))
                    status = pre_dual_reductions(env, lp);
                if (status) return status;
                ++passes;
                status = pre_sweep_pass_end(p);
                if (status == -1) goto finish;
                if (status) return status;
                if (p->rows_removed == rows1 && p->cols_removed == cols1) break;
            }
            status = pre_progress(env, lp, clock);
            if (status) return status;
            // Another run only when the passes since the last one removed something.
            const bool unchanged = p->rows_removed == rows0 && p->cols_removed == cols0;
            if (primal && agg_runs < agg_limit && !(agg_runs > 0 && unchanged)) {
                const int before = p->agg_substitutions;
                status = pre_aggregate(env, lp, clock);
                ++agg_runs;
                if (status) return status;
                if (p->agg_substitutions > before) {
                    status = pre_sweep_rebuild(p);
                    if (status == -1) goto finish;
                    if (!status) status = pre_check_columns(env, p);
                    if (!status) status = pre_remove_empty_rows(env, lp);
                    if (status) return status;
                }
            }
            if (p->agg_substitutions == subs0) break;
        }
        pre_sweep_free(p);
        if (s->simdisplay && s->predisp) {
            if (agg_runs == 1) msg_print(env->chan_results, "Tried aggregator 1 time.\n");
            else msg_print(env->chan_results, "Tried aggregator %d times.\n", agg_runs);
        }
        const bool cones = lp_has_qconstrs(lp);
        if (primal) {
            if (s->depind > 1) status = pre_dependent_rows(env, lp, 0);
            // The cones settle what the last reductions left them, and the columns they fix
            // or leave empty go.
            if (!status && cones && p->qcp_rec && p->qcp_rec->ncones > 0)
                status = qc_presolve_cone_bounds(env, p, p->lb, p->ub);
            if (!status && cones) status = pre_check_columns(env, p);
            if (!status && pass_limit != 0 && pass_limit == passes)
                status = pre_remove_empty_rows(env, lp);
            if (status) return status;
        } else if (cones) {
            status = pre_check_columns(env, p);
            if (status) return status;
        }
        if (p->q_diag) {
            status = qp_pre_fix_isolated_columns(env, p);
            if (status) return status;
        }
    }
finish:
    if (p->dual_form == 0 && has_rows_and_columns(p)) {
        status = pre_form_dual(env, p);
        if (status) return status;
    }
    // The singletons priced into the dual bounds of the rows leave with the dual formed.
    if (p->dual_form != -1) {
        status = pre_dual_singletons(env, lp);
        if (status) return status;
    }
    status = pre_progress(env, lp, clock);
    if (status) return status;
    // Strengthened bounds are undone through the basis statuses, which a QP does not carry
    // back.
    const bool plain = !lp_has_qobj(lp) && !lp_has_qconstrs(lp);
    if (plain && primal && p->dual_form == -1 && strengthen_bounds(env, lp, mode)) {
        status = pre_bound_strengthening(env, p);
        if (status) return status;
    }
    // The activity limits are stale after the strengthening, and nothing reads them again:
    // the finish releases them before it builds the reduced problem, whose own limits the
    // implied-free bounds compute.
    return pre_finish(env, lp, p);
}

}  // namespace

int pre_lp_presolve(Environment *env, Problem *lp, PresolveMode mode) {
    const LpSettings *s = run_lp(env);
    // Quadratic constraints are turned into cones as the record is made, a quadratic objective
    // among them. A quadratic objective alone is carried in the record for the simplex only.
    if (lp_has_qobj(lp) && !lp_has_qconstrs(lp) && !pre_qp_copies_q(lp, mode))
        return QVRERR_NOT_FOR_QP;
    double clock = timer_elapsed(env);
    int sweep_limit = 2100000000;
    for (int attempt = 0;; ++attempt) {
        int status = presolve_attempt(env, lp, mode, sweep_limit, &clock);
        if (!status) return 0;
        if (s->presolve_retry > 0 && status == PRE_INFEASIBLE_OR_UNBOUNDED && lp->presolve &&
            attempt == 0) {
            sweep_limit = lp->presolve->sweep_count;
            pre_free(env, lp);
            continue;
        }
        pre_free(env, lp);
        // Only primal reductions prove infeasibility. Dual reductions prove that the dual
        // is infeasible, which leaves the problem infeasible or unbounded, whether or not
        // primal reductions ran beside them: the optimisers find out which.
        if (status == PRE_INFEASIBLE_OR_UNBOUNDED && s->reduce < 2) return PRE_INFEASIBLE;
        return status;
    }
}
