// The infeasibility finder's run: the refusals, the set-up of the sub-problem from the
// problem's final basis, the elastic filter, the seeded row and column phases, and the end
// phase that stores the result on the problem.
#include <algorithm>
#include <cmath>

#include "analysis/iis_finder.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/basis_status.h"
#include "model/iis.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/solution_status.h"
#include "solve/problem_changes.h"

namespace {

constexpr double kInfinity = 1e20;
constexpr int kMessageEvery = 100;          // iterations between progress lines
constexpr int kNoBasisRefresh = 2100000000;  // BASINTERVAL of the sub-problem's solves

// The code that refuses a problem whose last run ended with solution status stat, or 0 when
// it ended infeasible.
int refusal_of_status(int stat) {
    switch (stat) {
    case SOLSTAT_INFEASIBLE: return 0;
    case SOLSTAT_OPTIMAL:
    case SOLSTAT_UNBOUNDED: return Err::FeasibleNoIis;
    case SOLSTAT_OPTIMAL_INFEAS: return Err::UnscaledInfeasNoIis;
    case SOLSTAT_NONOPTIMAL:
    case SOLSTAT_ITLIM:
    case SOLSTAT_TIMELIM:
    case SOLSTAT_OBJLIM:
    case SOLSTAT_PRIMAL_OBJLIM:
    case SOLSTAT_DUAL_OBJLIM: return Err::MaybeFeasibleNoIis;
    default: return Err::IisFailed;
    }
}

bool out_of_time(Environment *env, const IisRun *run) {
    // A limit of 0 leaves no time for any solve, whatever the clock's resolution says.
    return iis_elapsed(env, run) >= run->time_limit;
}

void count_iteration(Environment *env, IisRun *run) {
    ++run->iteration;
    if (run->display && run->iteration % kMessageEvery == 0)
        msg_print(env->chan_results, "Infeasibility Finder Iteration %d\n", run->iteration);
}

// The nonbasic status an artificial starts from, given its bounds.
int artificial_status(double lb, double ub) {
    if (lb > -kInfinity) {
        if (ub >= kInfinity || lb == 0.0) return BS_LOWER;
        if (ub == 0.0) return BS_UPPER;
        return std::fabs(lb) < std::fabs(ub) ? BS_LOWER : BS_UPPER;
    }
    return ub >= kInfinity ? BS_FREE : BS_UPPER;
}

// The problem's final basis with every artificial at the status its bounds give, installed in
// the sub-problem. cstat and rstat already hold the problem's basis in their first n and m
// entries.
int install_basis(Environment *env, IisRun *run) {
    const int n = run->n, m = run->m;
    for (int i = 0; i < m; ++i) run->cstat[n + i] = BS_LOWER;
    if (run->indicator == 1) {
        double *lb = run->row_vec, *ub = run->col_vec;   // scratch of m entries each
        int status = m > 0 ? lp_get_lb(env, run->sub, lb, n, n + m - 1) : 0;
        if (!status && m > 0) status = lp_get_ub(env, run->sub, ub, n, n + m - 1);
        if (status) return status;
        for (int i = 0; i < m; ++i) run->cstat[n + i] = artificial_status(lb[i], ub[i]);
    }
    return lp_copy_base(env, run->sub, run->cstat, run->rstat);
}

// Rows whose artificials the elastic solution uses (above tol) join the enforced set and have
// their artificials fixed at zero, in one bound change.
int enforce_used_rows(Environment *env, IisRun *run, int *enforced, double tol) {
    const int n = run->n, m = run->m;
    double *x = run->col_vec;   // x[i]: first artificial of row i; x[m + k]: k-th second one
    int status = lp_get_x(env, run->sub, x, n, n + m + run->second - 1);
    if (status) return status;
    int cnt = 0, k = 0;
    for (int i = 0; i < m; ++i) {
        const bool two = run->sense[i] == 'E' || run->sense[i] == 'R';
        const bool used = std::fabs(x[i]) > tol || (two && std::fabs(x[m + k]) > tol);
        if (used && !enforced[i]) {
            enforced[i] = 1;
            run->index[cnt] = n + i;
            run->lu[cnt] = 'B';
            run->bd[cnt++] = 0.0;
            if (two) {
                run->index[cnt] = n + m + k;
                run->lu[cnt] = 'B';
                run->bd[cnt++] = 0.0;
            }
        }
        k += two;
    }
    return cnt ? solve_problem_chg_bds(env, run->sub, cnt, run->index, run->lu, run->bd) : 0;
}

// The end of the elastic filter: the enforced rows keep their artificials at zero, every other
// row leaves the candidate set relaxed; the artificials lose their cost and the second ones
// are deleted.
int finish_elastic(Environment *env, IisRun *run, const int *enforced) {
    const int n = run->n, m = run->m;
    int cnt = 0;
    for (int i = 0; i < m; ++i) {
        run->index[cnt] = n + i;
        run->lu[cnt] = 'L';
        run->bd[cnt++] = enforced[i] ? 0.0 : -kInfinity;
        run->index[cnt] = n + i;
        run->lu[cnt] = 'U';
        run->bd[cnt++] = enforced[i] ? 0.0 : kInfinity;
        if (!enforced[i]) run->row_cand[i] = 0;
    }
    int status = cnt ? solve_problem_chg_bds(env, run->sub, cnt, run->index, run->lu, run->bd) : 0;
    if (status || m == 0) return status;
    for (int i = 0; i < m; ++i) {
        run->index[i] = n + i;
        run->bd[i] = 0.0;
    }
    status = solve_problem_chg_obj(env, run->sub, m, run->index, run->bd);
    if (!status && run->second > 0) {
        status = lp_del_cols(env, run->sub, n + m, n + m + run->second - 1);
        solve_apply_effects(env, run->sub);
        if (!status) run->second = 0;
    }
    while (run->row_cursor < m && !run->row_cand[run->row_cursor]) ++run->row_cursor;
    return status;
}

int elastic_loop(Environment *env, IisRun *run, int *enforced) {
    const double tol = env->lp_settings->eprhs;
    for (;;) {
        iis_set_remaining_time(env, run);
        int stat = 0;
        int status = iis_solve(env, run, &stat);
        if (status) return status;
        ++run->iteration;
        switch (stat) {
        case SOLSTAT_OPTIMAL:
        case SOLSTAT_OPTIMAL_INFEAS:
            status = enforce_used_rows(env, run, enforced, tol);
            if (status) return status;
            break;
        case SOLSTAT_INFEASIBLE: break;
        case SOLSTAT_OBJLIM:
        case SOLSTAT_PRIMAL_OBJLIM:
        case SOLSTAT_DUAL_OBJLIM: return Err::IisObjLimit;
        default: return iis_solve_failure(stat);
        }
        if (out_of_time(env, run)) return Err::IisTimeLimit;
        if (run->iteration > run->m) {
            msg_print(env->chan_warning, "No enforced constraints.\n");
            msg_print(env->chan_warning, "Proceeding with default Infeasibility");
            msg_print(env->chan_warning, " Finder algorithm.\n");
            for (int i = 0; i < run->m; ++i) enforced[i] = 1;
            return 0;
        }
        if (run->display && run->iteration % kMessageEvery == 0)
            msg_print(env->chan_results, "Infeasibility Finder Iteration %d\n", run->iteration);
        if (stat == SOLSTAT_INFEASIBLE) return 0;
    }
}

}  // namespace

int iis_elastic_filter(Environment *env, IisRun *run) {
    int *enforced = alloc_zeroed<int>(run->m);
    if (!enforced) return QVRERR_NO_MEMORY;
    const int objsen = lp_get_obj_sen(run->sub);
    const double saved_limit = run->options.lp.tilim;
    int status = solve_problem_chg_obj_sen(env, run->sub, 1);
    if (!status) status = elastic_loop(env, run, enforced);
    if (!status) status = finish_elastic(env, run, enforced);
    const int restored = solve_problem_chg_obj_sen(env, run->sub, objsen);
    if (!status) status = restored;
    run->options.lp.tilim = saved_limit;
    mem_free(&enforced);
    return status;
}

namespace {

// The limit row i contributes, from its sense, range value, slack and basis status r in the
// sub-problem's final basis.
int row_bound_status(Environment *env, IisRun *run, int i, int r, int *out) {
    switch (run->sense[i]) {
    case 'L': *out = IIS_AT_UPPER; return 0;
    case 'E': *out = IIS_FIXED; return 0;
    case 'G': *out = IIS_AT_LOWER; return 0;
    default: break;
    }
    if (run->rngval[i] == 0.0) *out = IIS_FIXED;
    else if (r == BS_LOWER) *out = IIS_AT_LOWER;
    else if (r == BS_UPPER) *out = IIS_AT_UPPER;
    else {
        double slack = 0.0;
        const int status = lp_get_slack(env, run->sub, &slack, i, i);
        if (status) return status;
        *out = slack > 0.0 ? IIS_AT_UPPER : IIS_AT_LOWER;
    }
    return 0;
}

// The limit column j contributes, from its bounds and status c in the final basis.
int col_bound_status(Environment *env, IisRun *run, int j, int c, int *out) {
    double lb = 0, ub = 0;
    int status = lp_get_lb(env, run->sub, &lb, j, j);
    if (!status) status = lp_get_ub(env, run->sub, &ub, j, j);
    if (status) return status;
    if (lb == ub) *out = IIS_FIXED;
    else if (c == BS_BASIC) {
        double x = 0;
        if ((status = lp_get_x(env, run->sub, &x, j, j)) != 0) return status;
        *out = x < lb ? IIS_AT_LOWER : IIS_AT_UPPER;
    } else {
        *out = c;
    }
    return 0;
}

// The last solve at the whole time limit, then the candidates with their bound statuses stored
// in the problem's record.
int end_phase(Environment *env, IisRun *run, int iis_status, int *rows, int *cols) {
    const int n = run->n, m = run->m;
    run->options.lp.tilim = run->time_limit;
    int stat = 0;
    int status = iis_solve(env, run, &stat);
    if (status) return status;
    // A complete set is infeasible: one the solve finds feasible came from a verdict that a
    // warm solve could not be trusted with (the caller repeats the run from scratch).
    if (iis_status == IIS_COMPLETE && stat != SOLSTAT_INFEASIBLE) {
        int pfeas = 0;
        status = lp_soln_info(env, run->sub, nullptr, nullptr, &pfeas, nullptr);
        if (status) return status;
        if (pfeas == 1) {
            run->end_feasible = 1;
            return Err::IisFailed;
        }
    }
    status = lp_get_base(env, run->sub, run->cstat, run->rstat);
    if (status) return status;
    int nrows = 0, ncols = 0;
    for (int i = 0; i < m; ++i) nrows += run->row_cand[i];
    for (int j = 0; j < n; ++j) ncols += run->col_cand[j];
    int *rowind = alloc_array<int>(nrows), *rowstat = alloc_array<int>(nrows);
    int *colind = alloc_array<int>((size_t)ncols + 2), *colstat = alloc_array<int>(ncols);
    if (!rowind || !rowstat || !colind || !colstat) status = QVRERR_NO_MEMORY;
    for (int i = 0, k = 0; i < m && !status; ++i) {
        if (!run->row_cand[i]) continue;
        rowind[k] = i;
        status = row_bound_status(env, run, i, run->rstat[i], &rowstat[k++]);
    }
    for (int j = 0, k = 0; j < n && !status; ++j) {
        if (!run->col_cand[j]) continue;
        colind[k] = j;
        status = col_bound_status(env, run, j, run->cstat[j], &colstat[k++]);
    }
    if (status) {
        mem_free(&rowind);
        mem_free(&rowstat);
        mem_free(&colind);
        mem_free(&colstat);
        return status;
    }
    IisRecord *r = run->lp->iis;
    mem_free(&r->rows);
    mem_free(&r->cols);
    mem_free(&r->row_status);
    mem_free(&r->col_status);
    r->rows = rowind;
    r->row_status = rowstat;
    r->cols = colind;
    r->col_status = colstat;
    r->row_count = nrows;
    r->col_count = ncols;
    r->status = iis_status;
    r->indicator = run->indicator;
    *rows = nrows;
    *cols = ncols;
    return 0;
}

// The row phase: each candidate row from the cursor on is tested; a row that is not needed
// gives a new certificate, which drops the rows after it that it does not use. *partial is set
// when the time ran out; a test that failed then is returned through *pending.
int row_phase(Environment *env, IisRun *run, bool *partial, int *pending) {
    if (run->display) msg_print(env->chan_results, "Performing row sensitivity filter\n");
    int i = run->row_cursor;
    while (i < run->m) {
        if (!run->row_cand[i]) {
            ++i;
            continue;
        }
        iis_set_remaining_time(env, run);
        int outcome = 0;
        const int status = iis_test_row(env, run, i, &outcome);
        if (out_of_time(env, run)) {
            *partial = true;
            *pending = status;
            return 0;
        }
        if (status) return status;
        // Rows already tested stay: a row needed by a larger set is needed by every subset.
        run->row_cursor = i + 1;
        if (outcome == IIS_NOT_NEEDED) {
            int st = iis_seed_from_basis(env, run, true, false);
            if (!st) st = iis_drop_rows_zero_dual(env, run);
            if (st) return st;
        }
        while (run->row_cursor < run->m && !run->row_cand[run->row_cursor]) ++run->row_cursor;
        count_iteration(env, run);
        i = run->row_cursor;
    }
    return 0;
}

// The column phase, as the row phase for the columns' bounds.
int col_phase(Environment *env, IisRun *run, bool *partial) {
    if (run->display) msg_print(env->chan_results, "Performing column sensitivity filter\n");
    int j = run->col_cursor;
    while (j < run->n) {
        if (!run->col_cand[j]) {
            ++j;
            continue;
        }
        iis_set_remaining_time(env, run);
        int outcome = 0;
        int status = iis_test_col(env, run, j, &outcome);
        if (status) return status;
        run->col_cursor = j + 1;
        if (outcome == IIS_NOT_NEEDED) {
            status = iis_seed_from_basis(env, run, false, true);
            if (!status) status = iis_drop_cols_zero_dj(env, run);
            if (status) return status;
        }
        while (run->col_cursor < run->n && !run->col_cand[run->col_cursor]) ++run->col_cursor;
        if (out_of_time(env, run)) {
            *partial = true;
            return 0;
        }
        count_iteration(env, run);
        j = run->col_cursor;
    }
    return 0;
}

// Everything after the refusals; the caller frees the run and, on failure, the record.
int run_finder(Environment *env, IisRun *run, int *rows, int *cols) {
    Problem *lp = run->lp;
    const int n = run->n, m = run->m;
    run->sense = alloc_array<char>(m);
    run->rngval = alloc_zeroed<double>(m);
    run->row_cand = alloc_array<int>(m);
    run->col_cand = alloc_array<int>(n);
    if (!run->sense || !run->rngval || !run->row_cand || !run->col_cand) return QVRERR_NO_MEMORY;
    std::fill_n(run->row_cand, m, 1);
    std::fill_n(run->col_cand, n, 1);
    int status = m > 0 ? lp_get_sense(env, lp, run->sense, 0, m - 1) : 0;
    if (status) return status;
    if (std::find(run->sense, run->sense + m, 'R') != run->sense + m &&
        (status = lp_get_rng_val(env, lp, run->rngval, 0, m - 1)) != 0)
        return status;
    if ((status = iis_build_subproblem(env, run)) != 0) return status;
    *rows = m;
    *cols = n;
    if (run->display) msg_print(env->chan_results, "Starting infeasibility finder algorithm...\n");
    run->start_time = timer_elapsed(env);
    if ((status = lp_get_base(env, lp, run->cstat, run->rstat)) != 0) return status;
    if ((status = install_basis(env, run)) != 0) return status;
    if (run->indicator == 1) {
        if (run->display) msg_print(env->chan_results, "Performing elastic filter\n");
        if ((status = iis_elastic_filter(env, run)) != 0) return status;
        if ((status = lp_get_base(env, lp, run->cstat, run->rstat)) != 0) return status;
        if ((status = install_basis(env, run)) != 0) return status;
    }
    int stat = 0;
    if ((status = iis_solve(env, run, &stat)) != 0) return status;
    if (out_of_time(env, run)) {
        if (run->indicator != 1) return Err::IisTimeLimit;
        return end_phase(env, run, IIS_PARTIAL, rows, cols);
    }
    // The seeds below read a certificate of infeasibility: a sub-problem that is not
    // infeasible from the start has none, and every member would look needed.
    if (stat != SOLSTAT_INFEASIBLE) return iis_solve_failure(stat);
    if (lp_get_obj_sen(run->sub) > 0) run->options.lp.objllim = 1.01e75;
    else run->options.lp.objulim = -1.01e75;
    status = iis_seed_from_basis(env, run, true, true);
    if (!status) status = iis_drop_rows_zero_dual(env, run);
    if (!status) status = iis_drop_cols_zero_dj(env, run);
    if (status) return status;
    bool partial = false;
    int pending = 0;
    if ((status = row_phase(env, run, &partial, &pending)) != 0) return status;
    if (pending) return pending;
    if (!partial && (status = col_phase(env, run, &partial)) != 0) return status;
    status = end_phase(env, run, partial ? IIS_PARTIAL : IIS_COMPLETE, rows, cols);
    if (!status && partial) {
        msg_print(env->chan_results, "Infeasibility Finder Algorithm exceeded ");
        msg_print(env->chan_results, "time limit.\n");
        msg_print(env->chan_results, "Partial infeasibility output available.\n");
    }
    return status;
}

}  // namespace

int iis_find(Environment *env, Problem *lp, int *rows, int *cols) {
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    if (lp_is_qp(lp)) return QVRERR_NOT_FOR_QP;
    if (lp_is_qcp(lp)) return QVRERR_NOT_FOR_QCP;
    const LpSettings *caller = env->lp_settings;
    if (lp->iis && lp->iis->indicator == caller->iisind) {
        *rows = lp->iis->row_count;
        *cols = lp->iis->col_count;
        return 0;
    }
    lp_free_iis(lp);
    int stat = 0;
    if (lp_solution(env, lp, &stat, nullptr, nullptr, nullptr, nullptr, nullptr))
        return Err::NoSolnForIis;
    if (!lp_has_simplex_basis(lp, nullptr)) return Err::IisNeedsBasic;
    int status = refusal_of_status(stat);
    if (status) return status;

    IisRun run{};
    run.lp = lp;
    run.m = lp->data->rows;
    run.n = lp->data->cols;
    run.indicator = caller->iisind;
    run.method = lp_soln_by_dual(lp) ? LPMETHOD_DUAL : LPMETHOD_PRIMAL;
    run.display = caller->simdisplay;
    run.time_limit = caller->tilim;
    run.options = run_options_current(env);
    run.options.restart_files = nullptr;
    run.options.feasible_shown = nullptr;
    LpSettings &o = run.options.lp;
    o.lpmethod = run.method;
    o.preind = 0;
    o.aggind = 0;
    o.advind = 1;
    o.ppriind = -1;
    o.simdisplay = 0;
    o.basinterval = kNoBasisRefresh;
    o.tilim = run.time_limit;
    status = run_finder(env, &run, rows, cols);
    if (status && run.end_feasible) {
        // The checked pass: the same filters, their verdicts of infeasibility from solves
        // started from scratch, within what is left of the time limit.
        run.time_limit = std::max(0.0, run.time_limit - iis_elapsed(env, &run));
        iis_run_free(env, &run);
        run.cold = 1;
        run.end_feasible = 0;
        run.iteration = 0;
        run.row_cursor = 0;
        run.col_cursor = 0;
        run.options.lp.objllim = caller->objllim;
        run.options.lp.objulim = caller->objulim;
        status = run_finder(env, &run, rows, cols);
    }
    iis_run_free(env, &run);
    if (!status) return 0;
    lp_free_iis(lp);
    *rows = 0;
    *cols = 0;
    err_report(env, &status);
    if (status != Err::IisFailed) err_print(env, Err::IisFailed);
    return -status;
}

int iis_get(const Problem *lp, int *iisstat, int *rowind, int *rowbdstat, int *numrows,
            int *colind, int *colbdstat, int *numcols) {
    const IisRecord *r = lp->iis;
    if (!r) return Err::NoIis;
    if (iisstat) *iisstat = r->status;
    if (numrows) *numrows = r->row_count;
    if (numcols) *numcols = r->col_count;
    if (rowind) std::copy_n(r->rows, r->row_count, rowind);
    if (rowbdstat) std::copy_n(r->row_status, r->row_count, rowbdstat);
    if (colind) std::copy_n(r->cols, r->col_count, colind);
    if (colbdstat) std::copy_n(r->col_status, r->col_count, colbdstat);
    return 0;
}
