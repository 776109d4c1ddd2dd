// Strong-branching trials on one problem: for each candidate column basic in the optimal
// basis, two branch LPs (upper bound at the floor of its value, lower bound at the floor plus
// one), each solved by the dual simplex from the optimal basis with an iteration limit, and
// the objective each reaches. The problem's basis, factor, solution, simplex states, bounds,
// right-hand side and parameters are the same afterwards; only its start is rebuilt from the
// (re-solved) optimal basis.
//
// The records of the optimal basis (factor, solution, dual state, row copy) are detached for
// the trials and fresh ones serve the branches; every branch starts from a copy of the optimal
// basis and of its factorisation, so no branch refactors it. The copy reuses the trial
// factor's storage, which is allocated by the first branch only. The columns fixed for the run
// are moved into the right-hand side once, before the first branch.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "qp/qp.h"
#include "simplex/adv_pivot.h"
#include "simplex/dual_simplex.h"
#include "simplex/dual_state.h"
#include "simplex/row_matrix.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "solve/solve.h"
#include "solve/strong_branch.h"
#include "solve/strong_branch_shared.h"
#include "solve/problem_changes.h"

namespace {

// What the trials save and the trial records they work on.
struct SbRun {
    Environment *env;
    Problem *lp;
    // The trials' own options, installed while they run: the limits, pricing and start of
    // the trial runs are set in them, and the caller's settings stay as they are.
    RunOptions options;
    RunScope scope;
    SbParams params;
    // Records of the optimal basis, detached for the trials.
    SbSavedBasis saved;
    DualSimplexState *opt_dual = nullptr;
    RowMatrix *opt_rowmat = nullptr;
    bool detached_once = false;  // the re-solve succeeded and its records were detached
    // Fixed columns moved out of the run: count, indices, saved bounds, and the right-hand
    // side and objective offset before (saved) and after (folded) the move.
    int fixed_count = 0;
    int *fixed_cols = nullptr;
    double *fixed_lb = nullptr, *fixed_ub = nullptr;
    double *rhs_saved = nullptr, *rhs_folded = nullptr;
    double offset_saved = 0, offset_folded = 0;
    bool folded = false;         // the fixed columns have been moved out
    bool folded_in_place = false;// the folded right-hand side and offset are in LpData
    // Primal norms of the start, when it had them.
    double *pnorm_col = nullptr, *pnorm_row = nullptr;
    int pnorm_len = 0;
    int *position = nullptr;     // basis position of each internal column, -1 nonbasic
    int branching = -1;          // candidate whose bounds are changed, or -1
    double branch_lb = 0, branch_ub = 0;
    bool had_dnorms = false;     // the start held dual norms on entry
    int status0 = 0;             // status of the re-solve
    int pfeas0 = 0, dfeas0 = 0;  // its feasibility flags
    SbRun(Environment *e, Problem *p)
        : env(e), lp(p), options(run_options_current(e)), scope(e, &options),
          params(&options.lp) {}
    ~SbRun() {
        mem_free(&fixed_cols);
        mem_free(&fixed_lb);
        mem_free(&fixed_ub);
        mem_free(&rhs_saved);
        mem_free(&rhs_folded);
        mem_free(&pnorm_col);
        mem_free(&pnorm_row);
        mem_free(&position);
    }
};

// One dual run of a trial; its time limit counts from its own start.
int run_dual(Environment *env, Problem *lp) {
    double markowitz = run_lp(env)->epmrk;
    int resolve = 1;
    return solve_run_dual_simplex(env, lp,
                                  {.start_time = timer_elapsed(env),
                                   .pricing_kind = run_lp(env)->dpriind, .markowitz = &markowitz,
                                   .resolve_allowed = &resolve});
}

// The records of the optimal basis leave the problem; fresh ones take their place.
int detach_records(SbRun &r) {
    Problem *lp = r.lp;
    r.opt_dual = lp->dual;
    r.opt_rowmat = lp->rowmat;
    lp->dual = nullptr;
    lp->rowmat = nullptr;
    r.detached_once = true;
    return sb_detach_basis(r.env, lp, &r.saved);
}

// The trial records are released and those of the optimal basis put back.
void attach_records(SbRun &r) {
    if (!r.saved.detached) return;
    Problem *lp = r.lp;
    rowmat_free(lp);
    dual_state_free(lp);
    lp->dual = r.opt_dual;
    lp->rowmat = r.opt_rowmat;
    sb_attach_basis(lp, &r.saved);
}

// The problem's start primal norms, kept across the trials.
int save_pnorms(SbRun &r) {
    Problem *lp = r.lp;
    if (!lp_start_has_pnorms(lp)) return 0;
    const LpData *d = lp->data;
    r.pnorm_col = alloc_array<double>(std::max(d->cols, 1));
    r.pnorm_row = alloc_array<double>(std::max(d->rows, 1));
    if (!r.pnorm_col || !r.pnorm_row) return QVRERR_NO_MEMORY;
    return lp_get_pnorms(r.env, lp, r.pnorm_col, r.pnorm_row, &r.pnorm_len);
}

void install_folded(SbRun &r) {
    LpData *d = r.lp->data;
    if (r.folded_in_place) return;
    std::copy(r.rhs_folded, r.rhs_folded + d->rows, d->rhs);
    d->obj_offset = r.offset_folded;
    r.folded_in_place = true;
}

// Copies the solution and the factorisation of the optimal basis into the trial records; the
// branched position p gets the bounds [lo, hi] ([0, 0] when they are closer than 1e-10).
// 0 or QVRERR_NO_MEMORY.
int restore_trial_state(SbRun &r, int p, double lo, double hi) {
    Problem *lp = r.lp;
    sb_copy_saved_solution(lp, r.saved.solution);
    SolutionState *s = lp->solution;
    // The re-solve gave its basic fixed columns their own values and bounds back; the
    // branches run with those columns moved out, at zero.
    for (int t = 0; t < r.fixed_count; ++t) {
        const int q = r.position[r.fixed_cols[t]];
        if (q < 0 || (s->basics->basic_lower[q] == 0.0 && s->basics->basic_upper[q] == 0.0))
            continue;
        s->xb[q] -= r.fixed_lb[t];
        s->basics->basic_lower[q] = s->basics->basic_upper[q] = 0.0;
    }
    if (hi - lo < 1e-10) lo = hi = 0.0;
    s->basics->basic_lower[p] = lo;
    s->basics->basic_upper[p] = hi;
    // The row copy goes with the statuses; the factor is the optimal basis's.
    rowmat_invalidate(lp);
    return sb_copy_saved_factor(r.env, lp, r.saved.factor);
}

// One branch of candidate column j at position p with bounds [lo, hi] (stored units). The
// estimate is written to *value and, when count is given, the branch's integer infeasibility
// count. 0 or a code.
int run_branch(SbRun &r, const char *ctype, int j, int p, double lo, double hi, double z0,
               double cutoff, int nolimits, double *value, int *count) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    LpData *d = lp->data;
    LpSettings *ps = &r.options.lp;
    qpx_sb_set_bounds(lp, j, lo, hi);
    r.branching = j;
    lp->work->fixed_count = 0;
    install_folded(r);
    if (lp->work->counts_valid && lp->work->col_flags[j] == CF_EXCLUDED) {
        // The branch fixes j: it moves out of the run like the other fixed columns.
        d->lb[j] = d->ub[j] = 0.0;
        if (lo != 0.0 && lo > -kInfBound && lo < kInfBound) {
            spx_column_axpy(d, j, -lo, d->rhs);
            d->obj_offset += lo * d->obj[j];
            r.folded_in_place = false;
        }
    }
    int k = restore_trial_state(r, p, lo, hi);
    if (k) return k;
    const double objllim = ps->objllim, objulim = ps->objulim;
    if (nolimits) {
        ps->objllim = -1e75;
        ps->objulim = 1e75;
    }
    k = run_dual(env, lp);
    ps->objllim = objllim;
    ps->objulim = objulim;
    if (k) return k;
    if (lp->status == SOLSTAT_ABORTED) return Err::StrongBranchAborted;
    bool extended = false;
    if (!lp->solution->dual_feasible) {
        // Limits that are passed at once: the run stops as soon as it is dual feasible.
        ps->objllim = 1e75;
        ps->objulim = -1e75;
        k = run_dual(env, lp);
        ps->objllim = objllim;
        ps->objulim = objulim;
        if (k) return k;
        if (lp->status == SOLSTAT_ABORTED) return Err::StrongBranchAborted;
        extended = true;
    }
    int stat = 0;
    double obj = 0.0;
    k = lp_solution(env, lp, &stat, &obj, nullptr, nullptr, nullptr, nullptr);
    if (k) return k;
    const double sense = d->objsen;
    if (stat == SOLSTAT_INFEASIBLE)
        *value = 1e75 * sense;
    else if (stat == SOLSTAT_OBJLIM && !extended)
        *value = cutoff;
    else
        *value = obj;
    if (count && stat == SOLSTAT_OPTIMAL)
        mip_int_infeasibilities(env, lp, ctype, env->mip_settings->epint, 1, count, nullptr,
                                nullptr, nullptr);
    if (!lp->solution->dual_feasible) *value = z0;
    return 0;
}

// Set-up up to the detached records; 0 or a code.
int trials_setup(SbRun &r, int itlim, double *z0, double *deadline) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    LpSettings *ps = &r.options.lp;
    int stat = 0;
    int k = lp_solution(env, lp, &stat, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (k) return k;
    if (!sb_usable_status(stat)) return Err::NotOptimal;
    k = save_pnorms(r);
    if (k) return k;
    r.had_dnorms = lp_start_has_dnorms(lp) != 0;
    if (r.had_dnorms) {
        if (ps->dpriind < DPRICE_EXACT || ps->dpriind > DPRICE_EXACT_UNIT)
            ps->dpriind = DPRICE_EXACT_UNIT;
    } else {
        ps->dpriind = DPRICE_STANDARD;
    }
    int interval = 0, automatic = 0;
    lp_get_refactor_interval(env, lp->data->rows, &interval, &automatic);
    if (itlim > interval && itlim <= 200) ps->reinv = itlim + 1;
    if (lp->factor && lp->factor->update_count > 0) lp_reset_factor(lp);
    ps->advind = 1;
    ps->spx_early_accept = 0;
    *deadline = ps->tilim < 1e74 ? timer_elapsed(env) + ps->tilim : -1.0;
    k = run_dual(env, lp);
    if (k) return k;
    if (lp->status == SOLSTAT_ABORTED) return Err::StrongBranchAborted;
    k = lp_solution(env, lp, &r.status0, z0, nullptr, nullptr, nullptr, nullptr);
    if (k) return k;
    if (!sb_usable_status(r.status0)) return Err::NotOptimal;
    r.pfeas0 = lp->solution->primal_feasible;
    r.dfeas0 = lp->solution->dual_feasible;
    r.position = spx_basis_position_map(lp);
    if (!r.position) return QVRERR_NO_MEMORY;
    k = detach_records(r);
    if (k) return k;
    k = sb_fold_fixed_columns(lp, &r.fixed_count, &r.fixed_cols, &r.fixed_lb, &r.fixed_ub,
                              &r.rhs_saved, &r.rhs_folded, &r.offset_folded, &r.offset_saved);
    if (k) return k;
    // The folded copies are not yet in LpData: the first branch installs them.
    r.folded = true;
    r.folded_in_place = false;
    return 0;
}

// The exit steps, on every path; returns the final code.
int trials_exit(SbRun &r, int k) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    solve_note_change_now(env, lp, ChangeCode::StrongBranchingEnded);
    if (r.branching >= 0) qpx_sb_set_bounds(lp, r.branching, r.branch_lb, r.branch_ub);
    attach_records(r);
    if (r.folded)
        qpx_restore_saved_state(lp, r.fixed_count, r.fixed_cols, r.fixed_lb, r.fixed_ub,
                                r.rhs_saved, r.offset_saved);
    // The records put back are those of the re-solve: its status holds whatever a later step
    // reported.
    if (r.detached_once) {
        lp->status = r.status0;
        if (lp->solution) {
            lp->solution->primal_feasible = r.pfeas0;
            lp->solution->dual_feasible = r.dfeas0;
        }
    }
    r.params.restore(&r.options.lp);
    int basis_valid = 0;
    if (lp_has_simplex_basis(lp, &basis_valid)) {
        const double *norms =
            r.had_dnorms && lp->dual && lp->dual->se ? lp->dual->se->weights : nullptr;
        const int s = spx_start_from_previous(env, lp, norms);
        if (!k) k = s;
    }
    if (r.pnorm_col && lp_has_start(lp)) {
        const int s = lp_copy_pnorms(env, lp, r.pnorm_col, r.pnorm_row, r.pnorm_len);
        if (!k) k = s;
    }
    return k;
}

}  // namespace

int sb_fold_fixed_columns(Problem *lp, int *count, int **cols, double **lb, double **ub,
                          double **rhscopy, double **rhsfolded, double *offsetfolded,
                          double *offsetsaved) {
    LpData *d = lp->data;
    SimplexWork *w = lp->work;
    const int n = w && w->counts_valid && w->fixed_cols ? w->fixed_count : 0;
    *rhscopy = alloc_array<double>(std::max(d->rows, 1));
    *rhsfolded = alloc_array<double>(std::max(d->rows, 1));
    *cols = alloc_array<int>(std::max(n, 1));
    *lb = alloc_array<double>(std::max(n, 1));
    *ub = alloc_array<double>(std::max(n, 1));
    if (!*rhscopy || !*rhsfolded || !*cols || !*lb || !*ub) return QVRERR_NO_MEMORY;
    std::copy(d->rhs, d->rhs + d->rows, *rhscopy);
    std::copy(d->rhs, d->rhs + d->rows, *rhsfolded);
    *offsetsaved = d->obj_offset;
    double offset = d->obj_offset;
    for (int t = 0; t < n; ++t) {
        const int j = w->fixed_cols[t];
        const double v = w->fixed_lb[t];
        (*cols)[t] = j;
        (*lb)[t] = d->lb[j];
        (*ub)[t] = d->ub[j];
        if (v != 0.0) {
            spx_column_axpy(d, j, -v, *rhsfolded);
            if (j < d->cols) offset += v * d->obj[j];
        }
        d->lb[j] = d->ub[j] = 0.0;
    }
    *count = n;
    *offsetfolded = offset;
    if (w) w->fixed_count = 0;
    return 0;
}

int sb_serial(Environment *env, Problem *lp, const char *ctype, const int *list, int n,
              double *down, double *up, int *downcnt, int *upcnt, int itlim, int nolimits) {
    SbRun r(env, lp);
    double z0 = 0.0, deadline = -1.0;
    int k = trials_setup(r, itlim, &z0, &deadline);
    if (k) return trials_exit(r, k);
    LpSettings *ps = &r.options.lp;
    const LpData *d = lp->data;
    const double sense = d->objsen;
    const double cutoff = sb_cutoff(z0, sense, r.params);
    ps->itlim = itlim;
    ps->spx_early_accept = 2;
    sb_start_estimates(n, z0, down, up, downcnt, upcnt);
    for (int t = 0; t < n && !k; ++t) {
        const int j = list[t];
        if (j < 0 || j >= d->cols) {
            k = err_print(env, QVRERR_COL_INDEX_RANGE, j);
            break;
        }
        const int pos = r.position[j];
        if (pos < 0) {
            down[t] = up[t] = -sense * 1e20;
            continue;
        }
        const double lj = d->lb[j], uj = d->ub[j];
        double dn = 0.0, upb = 0.0;
        sb_branch_bounds(d, j, r.saved.solution->xb[pos], &dn, &upb);
        // A column fixed for the run is moved out at zero: both branches keep it there.
        if (lp->work->counts_valid && lp->work->col_flags[j] == CF_EXCLUDED) dn = upb = 0.0;
        r.branch_lb = lj;
        r.branch_ub = uj;
        double vd = z0, vu = z0;
        k = run_branch(r, ctype, j, pos, lj, dn, z0, cutoff, nolimits, &vd,
                       downcnt ? &downcnt[t] : nullptr);
        if (!k && deadline >= 0.0 && timer_elapsed(env) > deadline)
            k = Err::StrongBranchTimeLimit;
        if (!k)
            k = run_branch(r, ctype, j, pos, upb, uj, z0, cutoff, nolimits, &vu,
                           upcnt ? &upcnt[t] : nullptr);
        qpx_sb_set_bounds(lp, j, lj, uj);
        r.branching = -1;
        if (k) break;
        down[t] = vd;
        up[t] = vu;
        if (sb_both_cut_off(vd, vu, cutoff, sense)) break;
    }
    return trials_exit(r, k);
}
