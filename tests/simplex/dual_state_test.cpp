/*
 * Exercises the dual simplex's internal routines one at a time on a tiny two-row problem, instead
 * of running a whole solve. DualSetup takes the problem as far as a factored slack basis; each
 * test then edits the shared solution, work or dual state by hand, calls one routine and checks
 * what it left there. The order matters throughout: a changed basis must be refactored before
 * duals or basic values are computed, and the duals must be current before a phase is chosen.
 * Expected numbers can be checked by hand from the rows x + 2y >= 2 and 3x + y >= 3 with both
 * costs 1.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/problem_factor.h"
#include "linalg/lu_factor.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/dual_log.h"
#include "simplex/dual_state.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"
#include "spx_fixture.h"

// A problem with its dual state, work record and a factored slack basis.
struct DualSetup : SpxFixture {
    // Each step runs only while the status is still zero, so the first failure is what the caller
    // gets. The order is binding: the bound check writes into work->col_flags, which needs the
    // work record, and factor() reads the head that the slack basis has just filled.
    int prepare(const DenseLp &m) {
        int status = load(m);
        if (!status) status = lp_make_current(env(), lp);
        if (!status) status = spx_work_alloc(lp, lp->data->slack_end, 0.01);
        if (!status) status = lp_setup_factor(env(), lp);
        if (!status) status = spx_ensure_solution(lp, 2);
        if (!status) status = dual_state_init(env(), lp);
        if (status) return status;
        dual_load_parameters(env(), lp, 1);
        status = spx_check_bounds(env(), lp, lp->work->col_flags);
        if (status) return status;
        spx_slack_basis(lp, lp->solution->cstat, lp->solution->head);
        return factor();
    }
    // Factors whatever columns solution->head names at the moment, so it has to be called again
    // after each edit of head. The matrix view is rebuilt from lp->data on every call.
    int factor() {
        LpData *d = lp->data;
        LuBasisMatrix b{d->rows,   d->range_end, d->matbeg,    d->matend,
                        d->matind, d->matval,    d->slack_row, d->slack_sign};
        FactorSizing &sizes = lp->factor_sizing;
        return lu_factor_matrix(lp->factor, &b, lp->solution->head, d->rows, nullptr, 0, nullptr,
                                0.01, 1e-11, nullptr, &sizes);
    }
    // Reloads the data of the basic columns first, then computes pi and dj from it. Needed after a
    // change of basis or of dual->cost; otherwise the reduced costs still describe the earlier
    // state.
    void refresh() {
        LpData *d = lp->data;
        dual_load_basic_data(lp, d->lb, d->ub);
        dual_compute_duals(spx_view(lp), lp->solution->dj, lp->solution->pi);
    }
    // The optimal basis {x, y} of two_by_two, slacks at their lower bounds: factored, with
    // its duals and reduced costs.
    int optimal_basis() {
        // Columns 0 and 1 are x and y, 2 and 3 the slacks. head and cstat describe the same basis
        // and must be changed together. The duals are refreshed only if the factorization
        // succeeded, since they are solved with it.
        SolutionState *sol = lp->solution;
        sol->head[0] = 0;
        sol->head[1] = 1;
        sol->cstat[0] = sol->cstat[1] = BS_BASIC;
        sol->cstat[2] = sol->cstat[3] = BS_LOWER;
        int status = factor();
        if (!status) refresh();
        return status;
    }
};

TEST(DualState, SizeClassAndRepairsBeforeFixingDuals) {
    DualSetup f;
    ASSERT_EQ(f.prepare(two_by_two()), 0);
    LpData *d = f.lp->data;
    const int cols = d->range_end, rows = d->rows;
    struct Case { int n, m, singlim, size_class, fix; };
    // Columns n decide the size class, with edges such as 99 to 100 and 9999 to 10000. In these
    // cases the fixing threshold is the digit count of m less one (999 gives 2, 20000 gives 4),
    // unless a small singlim holds it down: 5000 rows with a limit of 2 give 1, while a limit of 0
    // leaves 9999 rows at 3.
    const Case cases[] = {{99, 9, 10, 5, 0},      {100, 10, 10, 10, 1},  {999, 999, 10, 15, 2},
                          {4999, 5000, 2, 20, 1}, {9999, 1000, 10, 25, 3}, {10000, 20000, 10, 30, 4},
                          {100000, 9999, 0, 35, 3}};
    for (const Case &c : cases) {
        d->range_end = c.n;
        d->rows = c.m;
        QVRsetintparam(f.env(), 1037, c.singlim);
        dual_load_parameters(f.env(), f.lp, 4);
        EXPECT_EQ(f.lp->work->size_class, c.size_class) << c.n;
        EXPECT_EQ(f.lp->work->sing_fix_threshold, c.fix) << c.m;
    }
    // Only the counts were altered, not the arrays behind them, so the true sizes must be back
    // before anything walks the arrays or the fixture is torn down.
    d->range_end = cols;
    d->rows = rows;
    EXPECT_EQ(f.lp->dual->pricing_kind, 4);
}

TEST(DualState, ObjectiveLimitFollowsTheSense) {
    DualSetup f;
    DenseLp m = two_by_two();
    m.objsen = -1;
    ASSERT_EQ(f.prepare(m), 0);
    // Set after prepare() has already loaded the parameters, hence the second load. For a
    // maximization the stored limit changes sign, -5 becoming 5, to match an objective that is
    // minimized internally.
    QVRsetdblparam(f.env(), 1025, -5.0);
    dual_load_parameters(f.env(), f.lp, 1);
    EXPECT_EQ(f.lp->work->objlim, 5.0);
}

TEST(DualState, PhaseFromReducedCosts) {
    DualSetup f;
    DenseLp m = two_by_two();
    ASSERT_EQ(f.prepare(m), 0);
    Problem *lp = f.lp;
    f.refresh();
    // The basic slacks cost nothing, so the reduced costs equal the costs, here 1 and 1. None is
    // negative, so phase 2 is chosen directly, and the objective is 0 with x and y at zero.
    dual_set_phase(lp, lp->dual->opt_tol, 1);
    EXPECT_EQ(lp->dual->phase, 2);
    EXPECT_DOUBLE_EQ(lp->solution->objval, 0.0);

    // A negative cost on x makes the slack basis dual infeasible: phase 1 with x at its
    // artificial upper bound, and the row activities are minus x's column.
    lp->dual->cost[0] = -1.0;
    // The edit went to the dual's working cost, so dj[0] becomes -1 only through this refresh;
    // without it the feasibility check would still see the old value 1.
    f.refresh();
    EXPECT_FALSE(dual_costs_feasible(lp, 1e-6));
    dual_set_phase(lp, lp->dual->opt_tol, 1);
    EXPECT_EQ(lp->dual->phase, 1);
    EXPECT_EQ(lp->dual->phase1_value[0], 1.0);
    EXPECT_EQ(lp->dual->phase1_upper[0], 1);
    EXPECT_EQ(lp->dual->phase1_lower[1], 1);
    EXPECT_DOUBLE_EQ(lp->work->row_work[0], -1.0);
    EXPECT_DOUBLE_EQ(lp->work->row_work[1], -3.0);
    EXPECT_DOUBLE_EQ(lp->solution->objval, 1.0);
    EXPECT_EQ(lp->dual->refresh, kDualRefresh);
}

TEST(DualState, DualObjectiveOfAnOptimalBasis) {
    DualSetup f;
    ASSERT_EQ(f.prepare(two_by_two()), 0);
    Problem *lp = f.lp;
    SolutionState *sol = lp->solution;
    // The optimal basis {x, y}: duals (0.4, 0.2), objective 1.4.
    ASSERT_EQ(f.optimal_basis(), 0);
    EXPECT_NEAR(sol->pi[0], 0.4, 1e-12);
    EXPECT_NEAR(sol->pi[1], 0.2, 1e-12);
    EXPECT_NEAR(sol->dj[2], 0.4, 1e-12);   // slack of a 'G' row: -(-1) * 0.4
    // Same value as the primal objective: 2 * 0.4 + 3 * 0.2 = 1.4 from the right-hand sides, and
    // 0.8 + 0.6 from the point.
    EXPECT_NEAR(dual_infeas_sum(spx_view(lp), 1, 2), 1.4, 1e-12);
    // The right-hand side left by the nonbasic columns has to be formed before the basic values
    // are solved from it. With both slacks at 0 this is x + 2y = 2 and 3x + y = 3, giving 0.8 and
    // 0.6.
    spx_basic_rhs(spx_view(lp));
    spx_basic_values(spx_view(lp));
    EXPECT_NEAR(sol->xb[0], 0.8, 1e-12);
    EXPECT_NEAR(sol->xb[1], 0.6, 1e-12);
}

TEST(DualLog, SummaryAndDetailLines) {
    DualSetup f;
    ASSERT_EQ(f.prepare(two_by_two()), 0);
    Problem *lp = f.lp;
    SolutionState *sol = lp->solution;
    f.refresh();
    dual_set_phase(lp, lp->dual->opt_tol, 1);
    sol->itcnt = 1;
    sol->objval = 1.25;
    dual_log_summary(f.env(), lp);
    EXPECT_EQ(f.results.all(), "\nIteration log . . .\nIteration:     1   Dual objective     =             1.250000\n");
    f.results.lines.clear();
    // No iteration has run, so the pivot the log line describes is planted by hand: column 0 (x)
    // enters and column 2 (the slack of r1) leaves from slot 0. The huge objective forces the
    // exponent format.
    lp->work->last_enter = 0;
    lp->work->last_leave = 2;
    lp->work->last_leave_slot = 0;
    sol->objval = 2e11;
    dual_log_detail(f.env(), lp);
    EXPECT_EQ(f.results.all(),
              "\nIteration      Dual Objective            In Variable           Out Variable\n"
              "     1           2.000000e+11                      x               r1 slack\n");
    f.results.lines.clear();
    sol->itcnt = 2;
    sol->objval = 3.5;
    // A leaving slot of -1 stands for a bound flip: no column left the basis, and the text names
    // the bound from the entering column's cstat. The heading is not printed a second time.
    lp->work->last_leave_slot = -1;
    sol->cstat[0] = BS_UPPER;
    dual_log_detail(f.env(), lp);
    EXPECT_EQ(f.results.all(), "     2               3.500000                      x    goes to upper bound\n");
}

TEST(DualLog, FixedRowsAreFreedOnceThenReported) {
    DualSetup f;
    ASSERT_EQ(f.prepare(two_by_two()), 0);
    Problem *lp = f.lp;
    QVRsetintparam(f.env(), 1019, 1);
    SolutionState *sol = lp->solution;
    f.refresh();
    dual_set_phase(lp, lp->dual->opt_tol, 1);
    lp->work->sing_repairs = lp->work->sing_fix_threshold + 1;
    int attempts = 0;
    for (int round = 0; round < 2; ++round) {
        // Status, mark and values are set afresh in each round, while attempts carries over. That
        // count is what makes the first call free the rows and return 1, and the second only
        // report the violation, return 0 and set status 6.
        lp->status = 1;
        lp->dual->row_marks[1] = kRowDualFixed;
        sol->xb[1] = -0.5;   // basic slack of 'r2' below its lower bound 0
        sol->basics->basic_lower[1] = 0.0;
        sol->basics->basic_upper[1] = 1e20;
        EXPECT_EQ(dual_check_fixed_rows(f.env(), lp, &attempts), round == 0 ? 1 : 0);
    }
    EXPECT_EQ(lp->status, 6);
    EXPECT_EQ(f.results.all(),
              "Reduced cost of fixed row 'r2' -0.5\nAttempting to free fixed rows.\n"
              "Reduced cost of fixed row 'r2' -0.5\nThere are 1 violations to optimality.\n");
    f.results.lines.clear();
    lp->status = 1;
    lp->dual->row_marks[0] = kRowDualFixed;
    sol->xb[0] = 0.0;
    EXPECT_EQ(dual_check_fixed_rows(f.env(), lp, &attempts), 0);
    EXPECT_EQ(f.results.all(), "Fixed rows satisfy optimality criteria.\n");
    EXPECT_EQ(lp->status, 1);
}

TEST(DualLog, TolerancesRestoredOnce) {
    DualSetup f;
    ASSERT_EQ(f.prepare(two_by_two()), 0);
    Problem *lp = f.lp;
    lp->dual->feas_tol = 1e-5;
    lp->status = 1;
    int restorations = 0;
    // The first call puts the loosened tolerance back to 1e-6 and clears the status so that the
    // run can go on. The counter then blocks a second restoration, which leaves status 1 standing
    // and so prevents an endless cycle.
    EXPECT_EQ(dual_restore_tolerances(f.env(), lp, &restorations, 0), 1);
    EXPECT_EQ(lp->dual->feas_tol, 1e-6);
    EXPECT_EQ(lp->status, 0);
    lp->dual->feas_tol = 1e-5;
    lp->status = 1;
    EXPECT_EQ(dual_restore_tolerances(f.env(), lp, &restorations, 0), 0);
    EXPECT_EQ(lp->status, 1);
}

TEST(Perturbation, DualCostsPerturbedAndRemoved) {
    DualSetup f;
    ASSERT_EQ(f.prepare(two_by_two()), 0);
    Problem *lp = f.lp;
    QVRsetintparam(f.env(), 1019, 1);
    f.refresh();
    DualSimplexState *s = lp->dual;
    Perturbation *p = &s->perturb;
    spx_perturb_dual_costs(p, f.env(), lp);
    EXPECT_EQ(p->active, 1);
    EXPECT_NEAR(s->dual_tol, 1e-9, 1e-24);
    EXPECT_GT(s->cost[0], 1.0);
    EXPECT_LT(s->cost[0], 1.0 + 1e-6);
    // Perturbing while already active counts as a reperturbation and uses a larger magnitude.
    spx_perturb_dual_costs(p, f.env(), lp);
    EXPECT_NEAR(p->magnitude, 1e-7, 1e-22);
    spx_unperturb_dual(p, f.env(), lp);
    // Compared exactly on purpose: the original costs must come back bit for bit, which
    // subtracting the perturbation again would not guarantee.
    EXPECT_EQ(s->cost[0], 1.0);
    EXPECT_EQ(s->cost[2], 0.0);
    EXPECT_EQ(p->active, 0);
    EXPECT_EQ(f.results.all(),
              "Perturbation started.\nReperturbation started.\nRemoving perturbation.\n");
}

TEST(Perturbation, CostShiftsAreCapped) {
    DualSetup f;
    ASSERT_EQ(f.prepare(two_by_two()), 0);
    Problem *lp = f.lp;
    f.refresh();
    SolutionState *sol = lp->solution;
    Perturbation *p = &lp->dual->perturb;
    // Shifting raises the cost by just enough to bring the reduced cost to zero: 1 + 1000 = 1001.
    // A shift of 1000 is still accepted, while 1000.5 below is refused and not counted.
    sol->dj[0] = -1000.0;
    EXPECT_EQ(spx_shift_dual_cost(p, spx_view(lp), 0), 1);
    EXPECT_EQ(sol->dj[0], 0.0);
    EXPECT_EQ(lp->dual->cost[0], 1001.0);
    sol->dj[1] = -1000.5;
    EXPECT_EQ(spx_shift_dual_cost(p, spx_view(lp), 1), 0);
    EXPECT_EQ(p->shift_count, 1);
}

TEST(Kappa, EstimateOfTheFactoredBasis) {
    DualSetup f;
    ASSERT_EQ(f.prepare(two_by_two()), 0);
    Problem *lp = f.lp;
    double kappa = 0.0;
    ASSERT_EQ(qual_kappa_estimate(f.env(), lp, &kappa), 0);
    EXPECT_NEAR(kappa, 1.0, 1e-12);   // the slack basis is -I
    SolutionState *sol = lp->solution;
    // The estimate works on the factor, so changing head has no effect until factor() has run.
    // cstat is left alone here.
    sol->head[0] = 0;
    sol->head[1] = 1;
    ASSERT_EQ(f.factor(), 0);
    ASSERT_EQ(qual_kappa_estimate(f.env(), lp, &kappa), 0);
    // ||B|| = 4 and ||B^-1|| = 0.8 in the infinity norm; the estimate is a lower bound.
    EXPECT_GT(kappa, 1.0);
    EXPECT_LE(kappa, 3.2 + 1e-12);
}

TEST(RunFinish, FinalBasisBecomesTheStartAndUnscaledCheck) {
    DualSetup f;
    ASSERT_EQ(f.prepare(two_by_two()), 0);
    Problem *lp = f.lp;
    SolutionState *sol = lp->solution;
    ASSERT_EQ(f.optimal_basis(), 0);
    spx_basic_rhs(spx_view(lp));
    spx_basic_values(spx_view(lp));
    // No solve has run, so the marks of a finished one, a valid basis and status 1, are set by
    // hand before the basis is turned into a start.
    sol->basis_valid = 1;
    lp->status = 1;
    const double norms[2] = {2.0, 3.0};
    ASSERT_EQ(spx_start_from_previous(f.env(), lp, norms), 0);
    const StartInfo *st = lp->start;
    ASSERT_TRUE(st && st->cstat && st->rstat);
    EXPECT_EQ(st->cstat[0], BS_BASIC);
    EXPECT_EQ(st->cstat[1], BS_BASIC);
    EXPECT_EQ(st->rstat[0], BS_LOWER);
    EXPECT_EQ(st->rstat[1], BS_LOWER);
    // The start carries the basis and the norms but no point.
    EXPECT_EQ(st->x, nullptr);
    ASSERT_EQ(st->dnorm_count, 2);
    EXPECT_EQ(st->dnorm[1], 3.0);
    EXPECT_EQ(st->dnorm_head[0], 0);

    spx_check_unscaled_infeas(f.env(), lp);
    EXPECT_EQ(lp->status, 1);
    EXPECT_LT(sol->basics->infeas_max[1], 1e-12);
    // y below its lower bound beyond EPRHS, with the rows still holding: a missed row would
    // first get a step of refinement of the basic values.
    sol_basic_lower(sol)[1] = sol->xb[1] + 1e-5;
    spx_check_unscaled_infeas(f.env(), lp);
    EXPECT_EQ(lp->status, 5);
    EXPECT_EQ(sol->basics->infeas_max[0], sol_basic_lower(sol)[1] - sol->xb[1]);
    EXPECT_EQ(sol->primal_feasible, 1);
}

// A stall while the costs are perturbed adapts a tolerance to a residual measured against
// the present basis: in phase 2 the primal one against the right-hand side of the present
// nonbasic values, in phase 1 the dual one against duals of the present basis. The dual
// keeps neither up to date between refactorisations; here both are left stale (1e9 in the
// work row, 1e6 in the duals) under basic values and a basis that have no residual, so each
// tolerance takes one step instead of the tenfold raise a stale residual would cause.
TEST(DualState, PerturbedStallMeasuresTheResidualOfThePresentBasis) {
    DualSetup f;
    ASSERT_EQ(f.prepare(two_by_two()), 0);
    Problem *lp = f.lp;
    SolutionState *sol = lp->solution;
    DualSimplexState *s = lp->dual;
    ASSERT_EQ(f.optimal_basis(), 0);
    dual_set_phase(lp, s->opt_tol, 1);
    ASSERT_EQ(s->phase, 2);
    // Must come before row_work is overwritten below, because the basic values are solved from it
    // and have to be the true ones.
    spx_basic_values(spx_view(lp));
    sol->method = SOLN_DUAL;
    sol->itcnt = 10;
    s->perturb.active = 1;
    s->perturb.shifting = 0;
    ProgressMonitor *m = &s->progress;
    // Sets the monitor so that the very next check finds a stall: ten iterations have passed since
    // the mark against a limit of one. The mark's sign follows the phase, so that no objective can
    // beat it.
    auto stall = [&](int phase) {
        m->mark_phase = phase;
        m->mark_iteration = 0;
        m->stall_limit = m->check_interval = 1;
        m->rate_iteration = sol->itcnt;
        m->rate = 0.0;
        m->mark = phase == 1 ? -1e30 : 1e30;   // nothing counts as progress
        return spx_progress_check(m, f.env(), lp);
    };

    std::fill(lp->work->row_work, lp->work->row_work + lp->data->rows, 1e9);
    s->feas_tol = 1e-6;
    EXPECT_EQ(stall(2), 0);
    // One step doubles the tolerance, 1e-6 to 2e-6; a tenfold raise would show as 1e-5.
    EXPECT_DOUBLE_EQ(s->feas_tol, 2e-6);

    s->phase = 1;
    std::fill(sol->pi, sol->pi + lp->data->rows, 1e6);
    // Both dual tolerances start equal because the phase 1 step is expected to move them together.
    s->opt_tol = s->dual_tol = 1e-6;
    EXPECT_EQ(stall(1), 0);
    EXPECT_DOUBLE_EQ(s->opt_tol, 2e-6);
    EXPECT_DOUBLE_EQ(s->dual_tol, 2e-6);
}
