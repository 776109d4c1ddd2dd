// The barrier on one problem: the direct answers for problems without rows or columns, the
// set-up of the normal equations (row-wise copy, dense columns, ordering, symbolic factor)
// around the iteration loop, the solution handed back in the problem's row order, and the
// status report with its messages.
#include <algorithm>
#include <cmath>

#include "barrier/bar_run.h"
#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/stop_watch.h"
#include "env/timer.h"
#include "linalg/chol_factor.h"
#include "linalg/chol_workspace.h"
#include "model/model.h"
#include "model/quadratic.h"

namespace {

void formation_work(const void *data, double *work) {
    bar_formation_work(static_cast<const BarMatrix *>(data), work);
}

void clear_outputs(const BarOutputs *out) {
    *out->objective = 0.0;
    *out->iterations = 0;
    *out->pfeas = *out->dfeas = 0;
}

// A column fixed at a value other than 0 is run at 0 with its value moved into the right-hand
// sides and the objective constant. Run at its value, both x - l and u - x go to zero while x
// approaches l, the distance is lost below the rounding unit of l, and the run ends on a point
// the termination test takes for a breakdown. A column with a quadratic term keeps its bounds:
// the shift would change its linear cost.
struct FixedShift {
    const double *lb = nullptr, *ub = nullptr, *rhs = nullptr;   // the problem's own arrays
    double constant = 0.0;
    int classes = 0;
    double *own = nullptr;   // lower bounds (n'), upper bounds (n'), right-hand sides (m)
};

bool shifted_fixed(const BarrierProblem *bp, int j) {
    const double l = bp->lb[j];
    return l > -kInfBound && l < kInfBound && l == bp->ub[j] && l != 0.0 &&
           (!bp->qdiag || bp->qdiag[j] == 0.0);
}

int shift_fixed_columns(BarrierProblem *bp, FixedShift *sh) {
    const int n = bp->nall, m = bp->m;
    if (bp->ncones > 0) return 0;
    bool any = false;
    for (int j = 0; j < n && !any; ++j) any = shifted_fixed(bp, j);
    if (!any) return 0;
    sh->own = alloc_array<double>(2 * (size_t)n + (size_t)m);
    if (!sh->own) return QVRERR_NO_MEMORY;
    double *lb = sh->own, *ub = lb + n, *rhs = ub + n;
    std::copy_n(bp->lb, n, lb);
    std::copy_n(bp->ub, n, ub);
    std::copy_n(bp->rhs, m, rhs);
    double constant = 0.0;
    int classes = bp->bound_classes & ~2;
    for (int j = 0; j < n; ++j) {
        if (shifted_fixed(bp, j)) {
            const double l = bp->lb[j];
            lb[j] = ub[j] = 0.0;
            constant += bp->obj[j] * l;
            for (int q = bp->matbeg[j]; q < bp->matend[j]; ++q)
                rhs[bp->matind[q]] -= bp->matval[q] * l;
        }
        if (lb[j] != 0.0) classes |= 2;
    }
    sh->lb = bp->lb;
    sh->ub = bp->ub;
    sh->rhs = bp->rhs;
    sh->constant = bp->obj_constant;
    sh->classes = bp->bound_classes;
    bp->lb = lb;
    bp->ub = ub;
    bp->rhs = rhs;
    bp->obj_constant += constant;
    bp->bound_classes = classes;
    return 0;
}

// Gives the view the problem's arrays back; the rows must be in the problem's order again.
void unshift_fixed_columns(BarrierProblem *bp, FixedShift *sh) {
    if (!sh->own) return;
    bp->lb = sh->lb;
    bp->ub = sh->ub;
    bp->rhs = sh->rhs;
    bp->obj_constant = sh->constant;
    bp->bound_classes = sh->classes;
    mem_free(&sh->own);
}

// The point, in the problem's row order and scale, into the caller's arrays. A shifted fixed
// column is handed back at its value.
void copy_point_out(const BarrierData *bd, const FixedShift &sh, const BarOutputs *out) {
    bar_recover_solution(bd, out->x, out->dj, out->pi, out->slack);
    if (!sh.own || !out->x) return;
    for (int j = 0; j < bd->problem->nall; ++j)
        if (sh.own[j] != sh.lb[j]) out->x[j] = sh.lb[j];
}

// No rows: every column sits at the bound its cost points to, or, with a curvature on its
// diagonal (Q held separable, convex), at the optimum -c/q of c x + q x^2 / 2 within its
// bounds. Costs and Q are held in the caller's sense.
int solve_without_rows(Problem *lp, const BarOutputs *out) {
    const LpData *d = lp->data;
    const double sense = d->objsen;
    const double *scale = d->col_scale;
    const double *qdiag = lp_qp_has_diag_flag(lp) ? lp->qp->qmatrix->qdiag : nullptr;
    int status = BAR_OPTIMAL;
    double obj = 0.0;
    for (int j = 0; j < d->range_end; ++j) {
        const double c = d->obj[j], lb = d->lb[j], ub = d->ub[j];
        const double q = qdiag ? qdiag[j] : 0.0;
        const double cmin = sense * c;   // in minimisation form
        double x;
        if (sense * q > 0.0) {
            x = std::min(std::max(-c / q, lb), ub);
        } else if (cmin > 0.0) {
            if (lb <= -kInfBound) status = BAR_DUAL_INFEASIBLE;
            x = lb;
        } else if (cmin < 0.0) {
            if (ub >= kInfBound) status = BAR_DUAL_INFEASIBLE;
            x = ub;
        } else {
            // A column without cost takes the point of its bounds nearest to zero.
            x = std::min(std::max(0.0, lb), ub);
        }
        if (c != 0.0 || q != 0.0) obj += (c + 0.5 * q * x) * x;
        const double dj = c + q * x;
        if (scale && (q != 0.0 || c != 0.0)) x *= scale[j];
        if (out->x) out->x[j] = x;
        if (out->dj) out->dj[j] = sense * dj;
    }
    *out->objective = obj;
    *out->pfeas = *out->dfeas = 1;
    return status;
}

// Rows without columns: each row is feasible or not by its right-hand side alone.
int solve_without_columns(Environment *env, Problem *lp, const BarOutputs *out) {
    const LpData *d = lp->data;
    const double tol = run_lp(env)->eprhs;
    int status = BAR_OPTIMAL;
    for (int i = 0; i < d->rows; ++i) {
        const double rhs = d->rhs[i];
        bool infeasible;
        double slack;
        switch (d->sense[i]) {
        case 'G':
            slack = -rhs;
            infeasible = rhs > tol;
            break;
        case 'L':
            slack = rhs;
            infeasible = rhs < -tol;
            break;
        default:
            slack = rhs;
            infeasible = std::fabs(rhs) > tol;
            break;
        }
        if (out->pi) out->pi[i] = 0.0;
        if (out->slack) out->slack[i] = slack;
        if (infeasible) status = BAR_PRIMAL_INFEASIBLE;
    }
    *out->objective = 0.0;
    *out->pfeas = *out->dfeas = 1;
    return status;
}

}  // namespace

int bar_solve_core(Environment *env, Problem *lp, BarrierData *bd, const BarOutputs *out,
                   double time_left) {
    clear_outputs(out);
    const double start_time = timer_elapsed(env);
    time_left = std::max(time_left, 0.0);
    const bool continued = bd != nullptr;
    int status = 0;
    if (continued) {
        if ((status = bar_problem_setup(env, bd, 0))) return status;
        bar_rescale_iterate(bd, 0);
    } else if ((status = bar_create(env, lp, &bd))) {
        return status;
    }
    BarrierProblem *bp = bd->problem;
    const int m = bp->m;
    // The ordering, the symbolic and every numeric factorisation end early on the time limit
    // or the stop request, as the iteration loop's termination test would between iterations.
    StopWatch watch = stop_watch_make(env, time_left);
    bd->stop = &watch;
    bool keep = false, rows_moved = false, ranges_set = false;
    int *scratch = nullptr, *inverse = nullptr;
    double *values = nullptr;   // the row permutations' work, held for the way back
    BarDenseRows drows{};
    BarMatrix a;
    FixedShift shift;
    if ((status = shift_fixed_columns(bp, &shift))) goto restore;
    bar_matrix_view(bp, &a);
    if (cb_stop_requested(env)) {
        status = BAR_ABORTED;
        goto copy_out;
    }
    bar_set_range_senses(bd, 'E');
    ranges_set = true;
    scratch = alloc_array<int>((size_t)std::max(m, 1));
    inverse = alloc_array<int>((size_t)std::max(m, 1));
    values = alloc_array<double>((size_t)std::max(m, 1));
    if (!scratch || !inverse || !values) {
        status = QVRERR_NO_MEMORY;
        goto restore;
    }
    if (!continued) {
        if ((status = bar_rowwise_alloc(bp))) goto restore;
        bar_rowwise_build(bp);
        if ((status = bar_dense_detect(env, bd))) goto restore;
        if (bd->dense) bp->has_dense = 1;
        const int count = bd->dense ? bd->dense->count : 0;
        if ((status = chol_factor_create(env, &bd->factor, m, m + count, bp->nthreads)))
            goto restore;
        bar_matrix_view(bp, &a);
        if ((status = fillord_order_normal(env, &a, bd->factor, &watch))) {
            if (!bar_stopped(status)) goto restore;
            bar_report_stop(env, status);
            goto copy_out;
        }
    }
    bar_permute_rows(&a, bd->factor->perm, scratch, values);
    rows_moved = true;
    bar_rowwise_build(bp);
    if (cb_stop_requested(env)) {
        status = BAR_ABORTED;
        goto copy_out;
    }
    if (bd->dense) drows = BarDenseRows{bd->dense->count, bd->dense->cols, nullptr, nullptr, nullptr};
    if (continued) {
        CholFactor *f = bd->factor;
        if ((status = chol_factor_grow_threads(env, f))) goto restore;
        if (drows.count && (status = bar_dense_rows_build(env, &a, &drows))) goto restore;
        if (!f->work || f->work->threads != bp->nthreads) {
            CholNormalInfo info{formation_work, &a, drows.count > 0};
            if (chol_workspace_create(env, &info, f, bp->nthreads)) {
                status = QVRERR_NO_MEMORY;
                goto restore;
            }
        }
        bd->work->nthreads = bp->nthreads;
        bar_qcp_permute_iterate(bp, bd->iterate, f->perm, scratch);
    } else {
        if ((status = chol_symbolic_normal(env, &a, drows.count ? &drows : nullptr, bd->factor,
                                           true, bp->nthreads, &watch))) {
            if (!bar_stopped(status)) goto restore;
            bar_report_stop(env, status);
            goto copy_out;
        }
        if (bd->factor->ooc) bar_rowwise_drop_values(bp);
        bar_rowwise_build(bp);
        if ((status = bar_alloc_iterate(bd)) || (status = bar_alloc_work(env, bd, 0)))
            goto restore;
    }
    status = bar_iterate_loop(env, bd, &a, drows.count ? &drows : nullptr, continued,
                              out->objective, out->pfeas, out->dfeas, out->iterations,
                              out->xover_ready, start_time, time_left);
    if (bar_stopped(status) && bd->work->best.iter < 0) {
        // Stopped while the starting point was being computed: there is no point yet.
        bar_free_iterate(&bd->iterate);
        goto copy_out;
    }
    keep = status == BAR_ITERATION_LIMIT || status == BAR_TIME_LIMIT || status == BAR_ABORTED;
    // The kept factor is refactored before it is read again: its files go now.
    if (keep) chol_factor_release_files(bd->factor);
    bar_invert_perm(bd->factor->perm, m, inverse);
    bar_qcp_permute_iterate(bp, bd->iterate, inverse, scratch);
    bar_rescale_iterate(bd, 1);
    copy_point_out(bd, shift, out);
    bar_permute_rows(&a, inverse, scratch, values);
    rows_moved = false;
    if (bd->work->xover_flag && out->ind_col_lower && out->ind_col_upper && out->ind_row) {
        BarrierWork *w = bd->work;
        const int n = bp->nall;
        bar_permute_directions(bd->factor, m, 0, w->dx + n, w->dy, w->dz + n, w->scratch1);
        bar_crossover_indicators(bd, out->ind_col_lower, out->ind_col_upper, out->ind_row);
        bar_permute_directions(bd->factor, m, 1, w->dx + n, w->dy, w->dz + n, w->scratch1);
        if (out->ind_flag) *out->ind_flag = 1;
    } else if (out->ind_flag) {
        *out->ind_flag = 0;
    }
    goto restore;

copy_out:
    // A stop before the loop: the current point, a zero one on a first run.
    if (!bd->iterate && bar_alloc_iterate(bd)) {
        status = QVRERR_NO_MEMORY;
        goto restore;
    }
    if (continued && rows_moved) {
        bar_invert_perm(bd->factor->perm, m, inverse);
        bar_qcp_permute_iterate(bp, bd->iterate, inverse, scratch);
    }
    if (continued) bar_rescale_iterate(bd, 1);
    copy_point_out(bd, shift, out);

restore:
    bd->stop = nullptr;
    if (rows_moved) {
        bar_invert_perm(bd->factor->perm, m, inverse);
        bar_permute_rows(&a, inverse, scratch, values);
    }
    if (ranges_set) bar_set_range_senses(bd, 'R');
    unshift_fixed_columns(bp, &shift);
    bar_dense_rows_free(&drows);
    mem_free(&scratch);
    mem_free(&inverse);
    mem_free(&values);
    if (!keep) bar_free(&bd);
    return status;
}

int bar_status_report(Environment *env, Problem *lp, int, const BarOutputs *out,
                      double start_time) {
    const LpData *d = lp->data;
    const BarrierSettings *set = run_bar(env);
    int status;
    if (out->ind_flag) *out->ind_flag = 0;
    if (out->xover_ready) *out->xover_ready = 0;
    if (d->rows == 0) {
        *out->iterations = 0;
        status = solve_without_rows(lp, out);
    } else if (d->range_end == 0) {
        *out->iterations = 0;
        status = solve_without_columns(env, lp, out);
    } else {
        const double time_left = run_lp(env)->tilim - (timer_elapsed(env) - start_time);
        status = bar_solve_core(env, lp, lp->barrier, out, time_left);
    }
    if (out->xover_ready && *out->xover_ready &&
        (status == BAR_DUAL_INFEASIBLE || status == BAR_PRIMAL_INFEASIBLE ||
         status == BAR_UNBOUNDED_FACE || status == BAR_PRIMAL_OBJ_LIMIT ||
         status == BAR_DUAL_OBJ_LIMIT))
        status = BAR_STALLED;
    Channel *res = env->chan_results;
    switch (status) {
    case BAR_UNDECIDED:
        // A run that could tell neither infeasibility nor unboundedness from its point ends
        // non-optimal: handed out as it stands, 5 would read as an optimum with unscaled
        // infeasibilities.
        return BAR_STALLED;
    case BAR_OPTIMAL:
    case BAR_DUAL_INFEASIBLE:
    case BAR_PRIMAL_INFEASIBLE:
    case BAR_STALLED:
    case BAR_ITERATION_LIMIT:
    case BAR_TIME_LIMIT:
    case BAR_ABORTED:
        return status;
    case BAR_UNBOUNDED_FACE:
        if (set->bardisplay) msg_print(res, " Barrier detects unbounded optimal face.\n");
        return status;
    case BAR_PRIMAL_OBJ_LIMIT:
        if (set->bardisplay) {
            msg_print(res, " Barrier limit on primal objective exceeded.\n");
            msg_print(res, " Unbounded barrier solution (dependent on objective limit).\n");
        }
        return status;
    case BAR_DUAL_OBJ_LIMIT:
        if (set->bardisplay) {
            msg_print(res, " Barrier limit on dual objective exceeded.\n");
            msg_print(res, " Infeasible barrier solution (dependent on objective limit).\n");
        }
        return status;
    case BAR_NUMERICAL:
        msg_print(env->chan_warning, "Numerical difficulties in barrier algorithm.\n");
        return -BAR_NUMERICAL;
    case QVRERR_NO_MEMORY:
    case Err::TempOpen:
    case Err::TempRead:
    case Err::TempWrite:
        return err_print(env, status);
    default:
        return status > 0 ? -status : status;
    }
}
