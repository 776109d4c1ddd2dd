// The infeasibility finder's sub-problem: its build, the bound changes that relax and enforce
// rows and columns, its solves, the seeds read from its certificate of infeasibility, the bulk
// drops and the member tests.
#include <algorithm>
#include <cmath>

#include "analysis/iis_finder.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/timer.h"
#include "model/iis.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/solution_status.h"
#include "solve/problem_changes.h"
#include "solve/problem_life.h"
#include "solve/solve.h"
#include "solve/tableau.h"

namespace {

constexpr double kInfinity = 1e20;
constexpr double kZeroSeed = 1e-13;   // a seed value below this in magnitude drops its member

}  // namespace

void iis_run_free(Environment *env, IisRun *run) {
    solve_free_problem(env, &run->sub);
    mem_free(&run->sense);
    mem_free(&run->rngval);
    mem_free(&run->row_cand);
    mem_free(&run->col_cand);
    mem_free(&run->row_vec);
    mem_free(&run->col_vec);
    mem_free(&run->cstat);
    mem_free(&run->rstat);
    mem_free(&run->index);
    mem_free(&run->lu);
    mem_free(&run->bd);
}

// ---- Build ----------------------------------------------------------------------------------

namespace {

// The sub-problem's column arrays: the problem's columns with a zero objective, then the
// artificials. Owned here, freed by the destructor.
struct SubArrays {
    double *obj = nullptr, *lb = nullptr, *ub = nullptr, *rhs = nullptr, *val = nullptr;
    int *beg = nullptr, *cnt = nullptr, *ind = nullptr;
    ~SubArrays() {
        mem_free(&obj);
        mem_free(&lb);
        mem_free(&ub);
        mem_free(&rhs);
        mem_free(&val);
        mem_free(&beg);
        mem_free(&cnt);
        mem_free(&ind);
    }
};

}  // namespace

int iis_build_subproblem(Environment *env, IisRun *run) {
    Problem *lp = run->lp;
    const int n = run->n, m = run->m;
    int second = 0;
    if (run->indicator == 1)
        for (int i = 0; i < m; ++i) second += run->sense[i] == 'E' || run->sense[i] == 'R';
    run->second = second;
    const int cols = n + m + second;
    const int nz = lp_get_num_nz(lp);
    SubArrays a;
    a.obj = alloc_zeroed<double>(cols);
    a.lb = alloc_array<double>(cols);
    a.ub = alloc_array<double>(cols);
    a.rhs = alloc_array<double>(m);
    a.beg = alloc_array<int>(cols);
    a.cnt = alloc_array<int>(cols);
    a.ind = alloc_array<int>((size_t)nz + m + second);
    a.val = alloc_array<double>((size_t)nz + m + second);
    run->row_vec = alloc_zeroed<double>(m);
    run->col_vec = alloc_zeroed<double>(cols);
    run->cstat = alloc_array<int>(cols);
    run->rstat = alloc_array<int>(m);
    run->index = alloc_array<int>(2 * (size_t)cols);
    run->lu = alloc_array<char>(2 * (size_t)cols);
    run->bd = alloc_array<double>(2 * (size_t)cols);
    if (!a.obj || !a.lb || !a.ub || !a.rhs || !a.beg || !a.cnt || !a.ind || !a.val ||
        !run->row_vec || !run->col_vec || !run->cstat || !run->rstat || !run->index ||
        !run->lu || !run->bd)
        return QVRERR_NO_MEMORY;
    int status = 0, got = 0, surplus = 0;
    if (n > 0) {
        status = lp_get_lb(env, lp, a.lb, 0, n - 1);
        if (!status) status = lp_get_ub(env, lp, a.ub, 0, n - 1);
        if (!status)
            status = lp_get_cols(env, lp, &got, a.beg, a.ind, a.val, nz, &surplus, 0, n - 1);
        if (status) return status;
        for (int j = 0; j < n; ++j) a.cnt[j] = (j + 1 < n ? a.beg[j + 1] : got) - a.beg[j];
    }
    if (m > 0 && (status = lp_get_rhs(env, lp, a.rhs, 0, m - 1)) != 0) return status;
    // Artificial of row i: with IISIND 0 fixed at zero and of no cost; with IISIND 1 an
    // elastic column of cost 1 that moves the row towards satisfying its limit ('L' rows
    // down, the others up), and for 'E' and 'R' rows a second one moving it the other way.
    const bool elastic = run->indicator == 1;
    int k = got, col = n;
    for (int i = 0; i < m; ++i, ++col) {
        a.beg[col] = k;
        a.cnt[col] = 1;
        a.ind[k] = i;
        a.val[k++] = elastic && run->sense[i] == 'L' ? -1.0 : 1.0;
        a.obj[col] = elastic ? 1.0 : 0.0;
        a.lb[col] = 0.0;
        a.ub[col] = elastic ? kInfinity : 0.0;
    }
    for (int i = 0; i < m && elastic; ++i) {
        if (run->sense[i] != 'E' && run->sense[i] != 'R') continue;
        a.beg[col] = k;
        a.cnt[col] = 1;
        a.ind[k] = i;
        a.val[k++] = -1.0;
        a.obj[col] = 1.0;
        a.lb[col] = 0.0;
        a.ub[col++] = kInfinity;
    }
    bool ranged = false;
    for (int i = 0; i < m && !ranged; ++i) ranged = run->sense[i] == 'R';
    run->sub = solve_create_problem(env, &status, "iislp");
    if (!run->sub) return Err::IisLoad;
    status = lp_copy_lp_with_names(env, run->sub, cols, m, lp_get_obj_sen(lp), a.obj, a.rhs,
                                   run->sense, a.beg, a.cnt, a.ind, a.val, a.lb, a.ub,
                                   ranged ? run->rngval : nullptr, nullptr, nullptr);
    if (status) return status;
    // Its solves report the caller's problem to callbacks.
    run->sub->owner = lp->owner;
    if (!lp->iis) {
        lp->iis = alloc_zeroed<IisRecord>(1);
        if (!lp->iis) return QVRERR_NO_MEMORY;
        lp->iis->indicator = run->indicator;
    }
    return 0;
}

// ---- Bounds ---------------------------------------------------------------------------------

namespace {

// One bound change of the sub-problem from the run's work list of cnt entries.
int change_bounds(Environment *env, IisRun *run, int cnt) {
    if (cnt == 0) return 0;
    return solve_problem_chg_bds(env, run->sub, cnt, run->index, run->lu, run->bd);
}

// Appends both bounds of column j to the work list at *cnt.
void list_bounds(IisRun *run, int *cnt, int j, double lb, double ub) {
    run->index[*cnt] = j;
    run->lu[*cnt] = 'L';
    run->bd[(*cnt)++] = lb;
    run->index[*cnt] = j;
    run->lu[*cnt] = 'U';
    run->bd[(*cnt)++] = ub;
}

}  // namespace

int iis_set_col_bounds(Environment *env, IisRun *run, int j, char kind) {
    int cnt = 0;
    switch (kind) {
    case 'B':
        list_bounds(run, &cnt, j, -kInfinity, kInfinity);
        break;
    case 'L':
        run->index[0] = j;
        run->lu[0] = 'L';
        run->bd[0] = -kInfinity;
        cnt = 1;
        break;
    case 'U':
        run->index[0] = j;
        run->lu[0] = 'U';
        run->bd[0] = kInfinity;
        cnt = 1;
        break;
    default:
        return Err::IisFailed;
    }
    return change_bounds(env, run, cnt);
}

int iis_fix_col_zero(Environment *env, IisRun *run, int j, double lb, double ub) {
    int cnt = 0;
    list_bounds(run, &cnt, j, lb, ub);
    return change_bounds(env, run, cnt);
}

int iis_relax_row(Environment *env, IisRun *run, int i) {
    return iis_set_col_bounds(env, run, run->n + i, 'B');
}

int iis_enforce_row(Environment *env, IisRun *run, int i) {
    return iis_fix_col_zero(env, run, run->n + i, 0.0, 0.0);
}

// ---- Solves ---------------------------------------------------------------------------------

double iis_elapsed(Environment *env, const IisRun *run) {
    return timer_elapsed(env) - run->start_time;
}

void iis_set_remaining_time(Environment *env, IisRun *run) {
    run->options.lp.tilim = std::max(0.0, run->time_limit - iis_elapsed(env, run));
}

int iis_solve(Environment *env, IisRun *run, int *stat) {
    int k = 0;
    const int advind = run->options.lp.advind;
    if (run->cold) run->options.lp.advind = 0;
    {
        RunScope scope(env, &run->options);
        k = solve_lp_opt(env, run->sub);
    }
    run->options.lp.advind = advind;
    if (k) return k > 0 ? -k : k;   // the optimiser reported it
    return lp_solution(env, run->sub, stat, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int iis_solve_failure(int stat) {
    switch (stat) {
    case SOLSTAT_NONOPTIMAL: return Err::IisOptimize;
    case SOLSTAT_ITLIM: return Err::IisItLimit;
    case SOLSTAT_TIMELIM: return Err::IisTimeLimit;
    default: return Err::IisFailed;
    }
}

// ---- Seeds and drops ------------------------------------------------------------------------

namespace {

// The basis position of the dual simplex's diverging variable in the sub-problem's final
// basis; false when the solve has none or it is not basic.
bool diverging_position(Environment *env, Problem *sub, int *p) {
    if (!lp_soln_by_dual(sub)) return false;
    int idiv = -1, jdiv = -1;
    if (lp_get_ijdiv(env, sub, &idiv, &jdiv) || (idiv < 0 && jdiv < 0)) return false;
    return tab_get_ijrow(sub, idiv, idiv >= 0 ? -1 : jdiv, p) == 0 && *p >= 0;
}

}  // namespace

int iis_seed_from_basis(Environment *env, IisRun *run, bool rows, bool cols) {
    if (!rows && !cols) return 0;
    int p = -1;
    // The dual simplex's verdict rests on one basic variable that no pivot can bring within
    // its bounds: row p of the basis inverse is the certificate, and row p of the tableau
    // tells which columns' bounds it uses. Without such a variable in the basis header the
    // duals and reduced costs of the final solution serve, as for the primal simplex.
    if (run->method == LPMETHOD_DUAL && diverging_position(env, run->sub, &p)) {
        int status = rows ? tab_binvrow(env, run->sub, p, run->row_vec) : 0;
        if (!status && cols) status = tab_binvarow(env, run->sub, p, run->col_vec);
        return status;
    }
    return lp_solution(env, run->sub, nullptr, nullptr, nullptr, rows ? run->row_vec : nullptr,
                       nullptr, cols ? run->col_vec : nullptr);
}

int iis_drop_rows_zero_dual(Environment *env, IisRun *run) {
    int cnt = 0;
    for (int i = run->row_cursor; i < run->m; ++i) {
        if (!run->row_cand[i] || std::fabs(run->row_vec[i]) >= kZeroSeed) continue;
        run->row_cand[i] = 0;
        list_bounds(run, &cnt, run->n + i, -kInfinity, kInfinity);
    }
    while (run->row_cursor < run->m && !run->row_cand[run->row_cursor]) ++run->row_cursor;
    return change_bounds(env, run, cnt);
}

int iis_drop_cols_zero_dj(Environment *env, IisRun *run) {
    int cnt = 0;
    for (int j = run->col_cursor; j < run->n; ++j) {
        if (!run->col_cand[j] || std::fabs(run->col_vec[j]) >= kZeroSeed) continue;
        run->col_cand[j] = 0;
        list_bounds(run, &cnt, j, -kInfinity, kInfinity);
    }
    while (run->col_cursor < run->n && !run->col_cand[run->col_cursor]) ++run->col_cursor;
    return change_bounds(env, run, cnt);
}

// ---- Member tests ---------------------------------------------------------------------------

namespace {

// Re-solves after a member was relaxed: IIS_NOT_NEEDED when still infeasible, IIS_NEEDED when
// feasible, else the failure of the solve's end.
int test_outcome(Environment *env, IisRun *run, int *outcome) {
    int stat = 0, pfeas = 0;
    // A feasible point found warm stands; in the checked pass an infeasible verdict is taken
    // only from a solve from scratch.
    const int cold = run->cold;
    run->cold = 0;
    int status = iis_solve(env, run, &stat);
    run->cold = cold;
    if (!status && cold && stat == SOLSTAT_INFEASIBLE) status = iis_solve(env, run, &stat);
    if (status) return status;
    if (stat == SOLSTAT_INFEASIBLE) {
        *outcome = IIS_NOT_NEEDED;
        return 0;
    }
    status = lp_soln_info(env, run->sub, nullptr, nullptr, &pfeas, nullptr);
    if (status) return status;
    if (pfeas != 1) return iis_solve_failure(stat);
    *outcome = IIS_NEEDED;
    return 0;
}

}  // namespace

int iis_test_row(Environment *env, IisRun *run, int i, int *outcome) {
    int status = iis_relax_row(env, run, i);
    if (!status) status = test_outcome(env, run, outcome);
    if (status) return status;
    if (*outcome == IIS_NOT_NEEDED) run->row_cand[i] = 0;
    else status = iis_enforce_row(env, run, i);
    return status;
}

int iis_test_col(Environment *env, IisRun *run, int j, int *outcome) {
    double lb = 0, ub = 0;
    int status = lp_get_lb(env, run->sub, &lb, j, j);
    if (!status) status = lp_get_ub(env, run->sub, &ub, j, j);
    if (!status) status = iis_set_col_bounds(env, run, j, 'B');
    if (!status) status = test_outcome(env, run, outcome);
    if (status) return status;
    if (*outcome == IIS_NOT_NEEDED) run->col_cand[j] = 0;
    else status = iis_fix_col_zero(env, run, j, lb, ub);
    return status;
}
