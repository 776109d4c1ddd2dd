// The driver of the barrier for quadratic constraints: the checks and the solution record
// around a run, and the set-up that reuses the linear barrier's record, row-wise matrix,
// ordering and factor (each cone's columns join all its rows), runs the loop in the factor's
// row order and hands the point back in the problem's.
#include <algorithm>
#include <cmath>
#include <limits>

#include "barrier/bar_qcp.h"
#include "barrier/bar_run.h"
#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/stop_watch.h"
#include "env/timer.h"
#include "linalg/chol_factor.h"
#include "linalg/chol_workspace.h"
#include "model/model.h"
#include "model/sub_records.h"

namespace {

void formation_work(const void *data, double *work) {
    bar_formation_work(static_cast<const BarMatrix *>(data), work);
}

// The run has no upper-bound pairs: every column j (a range column or a cone member
// included) whose upper bound u_j is finite becomes, for the run, a row x_j + s_j = u_j with
// a new column s_j >= 0 of cost 0. A cone member's lower bound l_j is no bound the run takes
// either (the cone holds the member's own value and its dual is the cone's): unless the cone
// implies it (a head's l_j <= 0), it becomes a row x_j - s_j = l_j and the member is free of
// it in the run; a head's implied bound is taken as 0. The new rows follow the problem's rows
// and the new columns its columns, both in the order of their columns, an upper bound's row
// first. The view gets its own copies of the arrays it extends (and moves: the rows it
// permutes are then its own); the point handed back leaves out the new rows and columns, and
// the reduced cost of a bounded column takes its rows' duals back in, so that
// d = sense c - A'pi over the problem's rows.
struct BoundRows {
    bool active = false;   // false: the view is left as it is
    int count = 0;         // new rows
    int m = 0, nall = 0, nnz = 0, classes = 0, nfree = 0;
    const double *obj = nullptr, *rhs = nullptr, *lb = nullptr, *ub = nullptr;
    const double *matval = nullptr;
    const char *sense = nullptr;
    const int *matbeg = nullptr, *matcnt = nullptr, *matend = nullptr, *matind = nullptr;
    int *unit_col = nullptr, *dense_mark = nullptr, *free_cols = nullptr;
    double *own_obj = nullptr, *own_rhs = nullptr, *own_lb = nullptr, *own_ub = nullptr;
    double *own_val = nullptr;
    char *own_sense = nullptr;
    int *own_beg = nullptr, *own_cnt = nullptr, *own_end = nullptr, *own_ind = nullptr;
    int *own_unit = nullptr, *own_dense = nullptr, *own_free = nullptr;
    // Column j's new rows are m + rowbeg[j] .. m + rowbeg[j+1] - 1 (nall + 1 entries).
    int *rowbeg = nullptr;
    // The point of the run before its new rows and columns are left out.
    double *x = nullptr, *slack = nullptr, *dj = nullptr, *pi = nullptr;
};

void free_bound_rows(BoundRows *br) {
    for (double **p : {&br->own_obj, &br->own_rhs, &br->own_lb, &br->own_ub, &br->own_val,
                       &br->x, &br->slack, &br->dj, &br->pi})
        mem_free(p);
    for (int **p : {&br->own_beg, &br->own_cnt, &br->own_end, &br->own_ind, &br->own_unit,
                    &br->own_dense, &br->own_free, &br->rowbeg})
        mem_free(p);
    mem_free(&br->own_sense);
}

// Per column of the view: 1 for a cone's head, 2 for another member, 0 outside the cones.
void cone_roles(const BarrierProblem *bp, int *role) {
    for (int k = 0; k < bp->ncones; ++k)
        for (int e = bp->cone_beg[k]; e < bp->cone_beg[k + 1]; ++e)
            role[bp->cone_memb[e]] = e == bp->cone_beg[k] ? 1 : 2;
}

bool lower_row(int role, double l) { return role != 0 && l > -1e20 && (role == 2 || l > 0.0); }
bool implied_head_bound(int role, double l) { return role == 1 && l < 0.0 && l > -1e20; }

// The view with k new rows and columns (role: per column as cone_roles, or NULL) and nnz2
// entries.
int extend_view(BarrierProblem *bp, BoundRows *br, const int *role, int k, int nnz2) {
    const int n = bp->nall, m = bp->m, n2 = n + k, m2 = m + k;
    const size_t ncol = (size_t)n2, nrow = (size_t)std::max(m2, 1), nz = (size_t)nnz2 + 1;
    br->own_obj = alloc_array<double>(ncol);
    br->own_lb = alloc_array<double>(ncol);
    br->own_ub = alloc_array<double>(ncol);
    br->own_rhs = alloc_array<double>(nrow);
    br->own_sense = alloc_array<char>(nrow);
    br->own_beg = alloc_array<int>(ncol);
    br->own_cnt = alloc_array<int>(ncol);
    br->own_end = alloc_array<int>(ncol);
    br->own_ind = alloc_array<int>(nz);
    br->own_val = alloc_array<double>(nz);
    br->own_unit = alloc_array<int>(ncol);
    br->own_dense = alloc_zeroed<int>(ncol);
    br->own_free = alloc_array<int>(ncol);
    br->x = alloc_array<double>(ncol);
    br->dj = alloc_array<double>(ncol);
    br->slack = alloc_array<double>(nrow);
    br->pi = alloc_array<double>(nrow);
    br->rowbeg = alloc_array<int>((size_t)n + 1);
    if (!br->rowbeg || !br->own_obj || !br->own_lb || !br->own_ub || !br->own_rhs ||
        !br->own_sense || !br->own_beg || !br->own_cnt || !br->own_end || !br->own_ind || !br->own_val ||
        !br->own_unit || !br->own_dense || !br->own_free || !br->x || !br->dj || !br->slack ||
        !br->pi) {
        free_bound_rows(br);
        return QVRERR_NO_MEMORY;
    }
    std::copy_n(bp->rhs, m, br->own_rhs);
    std::copy_n(bp->sense, m, br->own_sense);
    // Each bound's row comes after every row of the problem: the column stays sorted. The
    // slack column of row m + t is column n + t.
    int at = 0, t = 0;
    for (int j = 0; j < n; ++j) {
        const int r = role ? role[j] : 0;
        const double l = bp->lb[j];
        br->own_obj[j] = bp->obj[j];
        br->own_ub[j] = 1e20;
        br->own_beg[j] = at;
        for (int q = bp->matbeg[j]; q < bp->matend[j]; ++q, ++at) {
            br->own_ind[at] = bp->matind[q];
            br->own_val[at] = bp->matval[q];
        }
        br->rowbeg[j] = t;
        if (bar_upper_finite(bp->ub[j])) {
            br->own_ind[at] = m + t;
            br->own_val[at++] = 1.0;
            br->own_rhs[m + t] = bp->ub[j];
            br->own_sense[m + t] = 'E';
            ++t;
        }
        const bool lower = lower_row(r, l);
        if (lower) {
            br->own_ind[at] = m + t;
            br->own_val[at++] = 1.0;
            br->own_rhs[m + t] = l;
            br->own_sense[m + t] = 'E';
            ++t;
        }
        br->own_lb[j] = lower ? -1e20 : implied_head_bound(r, l) ? 0.0 : l;
        br->own_end[j] = at;
    }
    br->rowbeg[n] = t;
    for (int j = 0; j < n; ++j)
        for (int i = br->rowbeg[j]; i < br->rowbeg[j + 1]; ++i) {
            // The upper bound's row (the first of an upper-bounded column) adds its slack,
            // a lower bound's row takes it away.
            const bool upper = i == br->rowbeg[j] && bar_upper_finite(bp->ub[j]);
            const int c = n + i;
            br->own_obj[c] = 0.0;
            br->own_lb[c] = 0.0;
            br->own_ub[c] = 1e20;
            br->own_beg[c] = at;
            br->own_ind[at] = m + i;
            br->own_val[at++] = upper ? 1.0 : -1.0;
            br->own_end[c] = at;
        }
    int nfree = 0;
    for (int j = 0; j < n2; ++j) {
        br->own_cnt[j] = br->own_end[j] - br->own_beg[j];
        int unit = 1;
        for (int q = br->own_beg[j]; q < br->own_end[j] && unit; ++q)
            unit = br->own_val[q] == 1.0;
        br->own_unit[j] = unit;
        if (br->own_lb[j] <= -1e20) br->own_free[nfree++] = j;
    }
    br->active = true;
    br->count = k;
    br->m = m;
    br->nall = n;
    br->nnz = bp->nnz;
    br->classes = bp->bound_classes;
    br->nfree = bp->nfree;
    br->obj = bp->obj;
    br->rhs = bp->rhs;
    br->lb = bp->lb;
    br->ub = bp->ub;
    br->sense = bp->sense;
    br->matbeg = bp->matbeg;
    br->matcnt = bp->matcnt;
    br->matend = bp->matend;
    br->matind = bp->matind;
    br->matval = bp->matval;
    br->unit_col = bp->unit_col;
    br->dense_mark = bp->dense_mark;
    br->free_cols = bp->free_cols;
    bp->m = m2;
    bp->nall = n2;
    bp->nnz = nnz2;
    bp->bound_classes &= ~1;   // no finite upper bound is left
    bp->nfree = nfree;
    bp->obj = br->own_obj;
    bp->rhs = br->own_rhs;
    bp->lb = br->own_lb;
    bp->ub = br->own_ub;
    bp->sense = br->own_sense;
    bp->matbeg = br->own_beg;
    bp->matcnt = br->own_cnt;
    bp->matend = br->own_end;
    bp->matind = br->own_ind;
    bp->matval = br->own_val;
    bp->unit_col = br->own_unit;
    bp->dense_mark = br->own_dense;
    bp->free_cols = nfree > 0 ? br->own_free : nullptr;
    return 0;
}

int add_bound_rows(BarrierProblem *bp, BoundRows *br) {
    const int n = bp->nall;
    int k = 0;
    bool heads = false;
    for (int j = 0; j < n; ++j) k += bar_upper_finite(bp->ub[j]);
    int *role = nullptr;
    if (bp->ncones > 0) {
        if (!(role = alloc_zeroed<int>((size_t)n))) return QVRERR_NO_MEMORY;
        cone_roles(bp, role);
        for (int j = 0; j < n; ++j) {
            k += lower_row(role[j], bp->lb[j]);
            heads = heads || implied_head_bound(role[j], bp->lb[j]);
        }
    }
    const long long nnz2 = (long long)bp->nnz + 2LL * k;
    int status = 0;
    if ((k > 0 || heads) && nnz2 > std::numeric_limits<int>::max()) status = QVRERR_NO_MEMORY;
    if ((k > 0 || heads) && !status) status = extend_view(bp, br, role, k, (int)nnz2);
    mem_free(&role);
    return status;
}

// Gives the view back its own arrays and sizes; the point stays in br for take_point.
void drop_bound_rows(BarrierProblem *bp, BoundRows *br) {
    if (!br->active) return;
    bp->m = br->m;
    bp->nall = br->nall;
    bp->nnz = br->nnz;
    bp->bound_classes = br->classes;
    bp->nfree = br->nfree;
    bp->obj = br->obj;
    bp->rhs = br->rhs;
    bp->lb = br->lb;
    bp->ub = br->ub;
    bp->sense = br->sense;
    bp->matbeg = br->matbeg;
    bp->matcnt = br->matcnt;
    bp->matend = br->matend;
    bp->matind = br->matind;
    bp->matval = br->matval;
    bp->unit_col = br->unit_col;
    bp->dense_mark = br->dense_mark;
    bp->free_cols = br->free_cols;
}

// Hands the run's point (in br) out over the problem's rows and columns.
void take_point(const BoundRows &br, double *x, double *slack, double *dj, double *pi) {
    const int n = br.nall, m = br.m;
    if (x) std::copy_n(br.x, n, x);
    if (slack) std::copy_n(br.slack, m, slack);
    if (pi) std::copy_n(br.pi, m, pi);
    if (!dj) return;
    for (int j = 0; j < n; ++j) {
        dj[j] = br.dj[j];
        for (int i = br.rowbeg[j]; i < br.rowbeg[j + 1]; ++i) dj[j] += br.pi[m + i];
    }
}

// The run works on linear columns moved to a lower bound of 0 (x = x' + l for every finite l
// that is not 0): the scaling and the complementarity right-hand side take a linear column's
// value itself as its distance to the bound. Cone members stay where they are, the cone being
// a condition on their values. The view gets its own lower bounds and right-hand sides for
// the run and the objective takes c'l as a constant; the point handed back is moved back.
struct BoundShift {
    const double *lb = nullptr, *rhs = nullptr;   // the problem's own arrays
    double constant = 0.0;
    int classes = 0;
    double *own_lb = nullptr, *own_rhs = nullptr;
};

bool moved_bound(double l) { return l > -1e20 && l != 0.0; }

int shift_lower_bounds(BarrierProblem *bp, BoundShift *sh) {
    const int n = bp->nall, m = bp->m;
    bool any = false;
    for (int j = 0; j < n && !any; ++j) any = moved_bound(bp->lb[j]);
    if (!any) return 0;
    sh->own_lb = alloc_array<double>((size_t)n);
    sh->own_rhs = alloc_array<double>((size_t)std::max(m, 1));
    if (!sh->own_lb || !sh->own_rhs) {
        mem_free(&sh->own_lb);
        mem_free(&sh->own_rhs);
        return QVRERR_NO_MEMORY;
    }
    std::copy_n(bp->rhs, m, sh->own_rhs);
    // own_lb marks the cone members with NaN first; they keep their bounds.
    for (int j = 0; j < n; ++j) sh->own_lb[j] = 0.0;
    for (int e = 0; e < (bp->ncones > 0 ? bp->cone_beg[bp->ncones] : 0); ++e)
        sh->own_lb[bp->cone_memb[e]] = std::numeric_limits<double>::quiet_NaN();
    double constant = 0.0;
    for (int j = 0; j < n; ++j) {
        const double l = bp->lb[j];
        const bool moved = moved_bound(l) && !std::isnan(sh->own_lb[j]);
        sh->own_lb[j] = moved ? 0.0 : l;
        if (!moved) continue;
        constant += bp->obj[j] * l;
        for (int q = bp->matbeg[j]; q < bp->matend[j]; ++q)
            sh->own_rhs[bp->matind[q]] -= bp->matval[q] * l;
    }
    sh->lb = bp->lb;
    sh->rhs = bp->rhs;
    sh->constant = bp->obj_constant;
    sh->classes = bp->bound_classes;
    bp->lb = sh->own_lb;
    bp->rhs = sh->own_rhs;
    bp->obj_constant += constant;
    for (int j = 0; j < n; ++j)
        if (moved_bound(sh->own_lb[j])) return 0;   // cone members keep theirs
    bp->bound_classes &= ~2;   // no finite lower bound other than 0 is left
    return 0;
}

void unshift_lower_bounds(BarrierProblem *bp, BoundShift *sh) {
    if (!sh->own_lb) return;
    bp->lb = sh->lb;
    bp->rhs = sh->rhs;
    bp->obj_constant = sh->constant;
    bp->bound_classes = sh->classes;
    mem_free(&sh->own_lb);
    mem_free(&sh->own_rhs);
}

// Moves the columns of a point handed back by the run to the problem's bounds.
void unshift_point(const BarrierProblem *bp, const BoundShift &sh, double *x) {
    if (!sh.own_lb || !x) return;
    for (int j = 0; j < bp->nall; ++j)
        if (sh.own_lb[j] != sh.lb[j]) x[j] += sh.lb[j];
}

}  // namespace

int bar_qcp_solve(Environment *env, Problem *lp, BarrierData *bd, double *x, double *slack,
                  double *dj, double *pi, double *objective, int *pfeas, int *dfeas,
                  int *iterations, double time_left) {
    *objective = 0.0;
    *pfeas = *dfeas = *iterations = 0;
    time_left = std::max(time_left, 0.0);
    const double start_time = timer_elapsed(env);
    const bool warm = bd != nullptr;
    int status = 0;
    if (warm) {
        if ((status = bar_problem_setup(env, bd, 0))) return status;
    } else if ((status = bar_create(env, lp, &bd))) {
        return status;
    }
    BarrierProblem *bp = bd->problem;
    // The ordering, the symbolic and every numeric factorisation end early on the time limit
    // or the stop request.
    StopWatch watch = stop_watch_make(env, time_left);
    bd->stop = &watch;
    // The kept point of a continued run lives in the view with its bound rows.
    BoundRows bounds;
    if ((status = add_bound_rows(bp, &bounds))) {
        bd->stop = nullptr;
        bar_free(&bd);
        return status;
    }
    if (warm && bd->iterate) bar_qcp_scale_iterate(bd, 0);
    const int m = bp->m;
    double *out_x = bounds.active ? bounds.x : x, *out_slack = bounds.active ? bounds.slack : slack;
    double *out_dj = bounds.active ? bounds.dj : dj, *out_pi = bounds.active ? bounds.pi : pi;
    bool copied = false;
    bool keep = false, rows_moved = false, ranges_set = false;
    int *scratch = nullptr, *inverse = nullptr;
    double *values = nullptr;   // the row permutations' work, held for the way back
    BoundShift shift;
    BarMatrix a;
    if ((status = shift_lower_bounds(bp, &shift))) goto restore;
    bar_matrix_view(bp, &a);
    if (cb_stop_requested(env)) {
        status = BAR_ABORTED;
        goto copy_out;
    }
    bp->cone_mode = 2;
    bar_set_range_senses(bd, 'E');
    ranges_set = true;
    scratch = alloc_array<int>((size_t)std::max(m, 1));
    inverse = alloc_array<int>((size_t)std::max(m, 1));
    values = alloc_array<double>((size_t)std::max(m, 1));
    if (!scratch || !inverse || !values) {
        status = QVRERR_NO_MEMORY;
        goto restore;
    }
    if (!warm) {
        if ((status = bar_rowwise_alloc(bp))) goto restore;
        bar_rowwise_build(bp);
        if ((status = chol_factor_create(env, &bd->factor, m, m, bp->nthreads))) goto restore;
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
    if (warm) {
        CholFactor *f = bd->factor;
        if ((status = chol_factor_grow_threads(env, f))) goto restore;
        if (!f->work || f->work->threads != bp->nthreads) {
            CholNormalInfo info{formation_work, &a, false};
            if (chol_workspace_create(env, &info, f, bp->nthreads)) {
                status = QVRERR_NO_MEMORY;
                goto restore;
            }
        }
        bd->work->nthreads = bp->nthreads;
        bar_qcp_permute_iterate(bp, bd->iterate, f->perm, scratch);
    } else {
        if ((status = chol_symbolic_normal(env, &a, nullptr, bd->factor, true, bp->nthreads,
                                           &watch))) {
            if (!bar_stopped(status)) goto restore;
            bar_report_stop(env, status);
            goto copy_out;
        }
        if (bd->factor->ooc) bar_rowwise_drop_values(bp);
        bar_rowwise_build(bp);
        if ((status = bar_alloc_iterate(bd)) || (status = bar_alloc_work(env, bd, 1)))
            goto restore;
    }
    if ((status = bar_qcp_cone_rows(env, bd))) goto restore;
    if (cb_stop_requested(env)) {
        status = BAR_ABORTED;
    } else {
        status = bar_qcp_iterate_loop(env, bd, warm, objective, pfeas, dfeas, iterations,
                                      start_time, time_left);
        keep = status == BAR_ITERATION_LIMIT || status == BAR_TIME_LIMIT ||
               status == BAR_ABORTED;
        // The kept factor is refactored before it is read again: its files go now.
        if (keep) chol_factor_release_files(bd->factor);
    }
    bar_invert_perm(bd->factor->perm, m, inverse);
    bar_qcp_permute_iterate(bp, bd->iterate, inverse, scratch);
    bar_qcp_scale_iterate(bd, 1);
    bar_qcp_copy_solution(bp, bd->iterate, out_x, out_slack, out_dj, out_pi);
    unshift_point(bp, shift, out_x);
    copied = true;
    goto restore;

copy_out:
    // A stop before the loop: the current point, a zero one on a first run.
    if (!bd->iterate && bar_alloc_iterate(bd)) {
        status = QVRERR_NO_MEMORY;
        goto restore;
    }
    if (warm) bar_qcp_scale_iterate(bd, 1);
    bar_qcp_copy_solution(bp, bd->iterate, out_x, out_slack, out_dj, out_pi);
    unshift_point(bp, shift, out_x);
    copied = true;

restore:
    bd->stop = nullptr;
    if (rows_moved) {
        bar_invert_perm(bd->factor->perm, m, inverse);
        bar_permute_rows(&a, inverse, scratch, values);
    }
    if (ranges_set) bar_set_range_senses(bd, 'R');
    unshift_lower_bounds(bp, &shift);
    drop_bound_rows(bp, &bounds);
    if (copied && bounds.active) take_point(bounds, x, slack, dj, pi);
    free_bound_rows(&bounds);
    bp->cone_mode = 0;
    mem_free(&scratch);
    mem_free(&inverse);
    mem_free(&values);
    if (!keep) bar_free(&bd);
    return status;
}

int bar_qcp_optimize(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!lp_resolve_handle(&lp)) return QVRERR_NO_PROBLEM;
    int status = lp_make_current(env, lp);
    if (status) return status;
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    const double start = timer_elapsed(env);
    lp_unscale(env, lp);
    if (!run_lp(env)->advind) bar_free_from_problem(lp);
    lp_note_change(env, lp, ChangeCode::BarrierRunStarts);
    if ((status = lp_ensure_solution(lp, SOLN_BARRIER))) return status;
    SolutionState *sol = lp->solution;
    const double budget = run_lp(env)->tilim - (timer_elapsed(env) - start);
    int pfeas = 0, dfeas = 0, iterations = 0;
    double objective = 0.0;
    const int result = bar_qcp_solve(env, lp, lp->barrier, sol->x, sol->slack, sol->dj, sol->pi,
                                     &objective, &pfeas, &dfeas, &iterations, budget);
    if (result == BAR_NUMERICAL) {
        // No solution status stands for numerical trouble: it is reported, not stored.
        msg_print(env->chan_warning, "Numerical difficulties in barrier algorithm.\n");
        return -BAR_NUMERICAL;
    }
    if (result <= 0 || result >= 1000) return result;
    sol->objval = objective;
    sol->primal_feasible = pfeas;
    sol->dual_feasible = dfeas;
    sol->bar_itcnt = iterations;
    sol->basis_valid = 1;
    lp->status = result;
    return 0;
}
