#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "simplex/simplex_view.h"
#include "simplex/perturbation.h"
#include "simplex/primal_measures.h"
#include "simplex/pricing_weights.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/row_matrix.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "primal_fixture.h"
#include "spx_fixture.h"

// The small LP with every pricing kind, with and without presolve.
TEST(PrimalSimplex, SolvesTheSmallLpWithEveryPricer) {
    for (int preind = 0; preind <= 1; ++preind)
        for (int kind = -1; kind <= 4; ++kind) {
            SCOPED_TRACE("PREIND " + std::to_string(preind) + " PPRIIND " + std::to_string(kind));
            SpxFixture f;
            QVRsetintparam(f.env(), QVR_PARAM_PREIND, preind);
            QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, kind);
            ASSERT_EQ(f.load(two_by_two()), 0);
            Result r = primal(f);
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(r.stat, 1);
            EXPECT_NEAR(r.obj, 1.4, 1e-9);
            EXPECT_NEAR(r.x[0], 0.8, 1e-9);
            EXPECT_NEAR(r.x[1], 0.6, 1e-9);
            EXPECT_NEAR(r.pi[0], 0.4, 1e-9);
            EXPECT_NEAR(r.pi[1], 0.2, 1e-9);
            EXPECT_EQ(QVRgetmethod(f.env(), f.lp), 1);
        }
}

TEST(PrimalSimplex, IterationLimitLogAndRefusals) {
    {
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 0);
        ASSERT_EQ(f.load(two_by_two()), 0);
        Result r = primal(f);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.stat, 10);
        int method = 0, type = 0, pfeas = -1, dfeas = -1;
        ASSERT_EQ(QVRsolninfo(f.env(), f.lp, &method, &type, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas, 0);   // the slack basis of the small LP is infeasible
        EXPECT_EQ(dfeas, 0);
    }
    {
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(f.load(two_by_two()), 0);
        ASSERT_EQ(primal(f).stat, 1);
        EXPECT_TRUE(has_line(f.results, "\nIteration log . . .\n"));
        EXPECT_TRUE(has_line(f.results, "Iteration:     1    Infeasibility = "));
    }
    {
        SpxFixture f;
        EXPECT_EQ(QVRprimopt(f.env(), nullptr), 1009);
        ASSERT_EQ(f.t.errors.lines.size(), 1u);
        EXPECT_EQ(f.t.errors.lines[0], "QOVRA Error  1009: No problem exists.\n");
    }
    {
        SpxFixture f;
        ASSERT_EQ(f.load(two_by_two()), 0);
        LpData *d = f.lp->data;
        d->ctype = alloc_array<char>(d->col_capacity);
        for (int j = 0; j < d->col_capacity; ++j) d->ctype[j] = 'C';
        d->ctype[0] = 'I';
        f.lp->type = PROB_MILP;
        EXPECT_EQ(QVRprimopt(f.env(), f.lp), 1017);
    }
}

// The objective limit stops a run whose phase-2 objective passes it, the optimal one
// included, as primal feasible and not dual feasible; a limit the optimum does not pass
// leaves it optimal. Limits by sense: OBJLLIM when minimising, OBJULIM when maximising. On
// the one-row LP (min x, x >= 1) phase 1 ends on the optimum, so optimality is declared in
// the same iteration that first reaches phase 2.
// The detailed log names an unnamed model's items as every other message does: the
// environment's name functions when installed, else "x%d" and "c%d".
TEST(PrimalSimplex, DetailedLogUsesTheDefaultNames) {
    const char *want[2][2] = {{"x1", "c1 slack"}, {"col1", "row1 slack"}};
    for (int with_fn = 0; with_fn <= 1; ++with_fn) {
        SCOPED_TRACE(with_fn);
        SpxFixture f;
        QVRNameFn fn[2] = {
            [](void *, int i, char *buf) -> const char * {
                std::snprintf(buf, 256, "col%d", i + 1);
                return buf;
            },
            [](void *, int i, char *buf) -> const char * {
                std::snprintf(buf, 256, "row%d", i + 1);
                return buf;
            }};
        if (with_fn) QVREsetnamefunctions(f.env(), nullptr, fn[0], fn[1], nullptr);
        QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 2);
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
        DenseLp m = one_row();
        ASSERT_EQ(f.load(m), 0);
        ASSERT_EQ(primal(f).stat, 1);
        char line[100];
        std::snprintf(line, sizeof line, "%23s%23s\n", want[with_fn][0], want[with_fn][1]);
        EXPECT_TRUE(has_line(f.results, line)) << f.results.all();
    }
}

TEST(PrimalSimplex, ObjectiveLimitStopsTheOptimumBeyondIt) {
    struct Case {
        DenseLp m;
        int objsen;
        int param;
        double limit;
        int stat;
        double obj;
    };
    const Case cases[] = {{two_by_two(), 1, QVR_PARAM_OBJLLIM, 1.5, 12, 1.4},
                          {two_by_two(), 1, QVR_PARAM_OBJLLIM, 1.0, 1, 1.4},
                          {two_by_two(), -1, QVR_PARAM_OBJULIM, -1.5, 12, 1.4},
                          {two_by_two(), -1, QVR_PARAM_OBJULIM, -1.0, 1, 1.4},
                          {one_row(), 1, QVR_PARAM_OBJLLIM, 1.5, 12, 1.0},
                          {one_row(), 1, QVR_PARAM_OBJLLIM, 0.5, 1, 1.0},
                          {one_row(), -1, QVR_PARAM_OBJULIM, -1.5, 12, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit * c.objsen);
        DenseLp m = c.m;
        m.objsen = c.objsen;
        for (double &v : m.obj) v *= c.objsen;
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
        QVRsetdblparam(f.env(), c.param, c.limit);
        ASSERT_EQ(f.load(m), 0);
        Result r = primal(f);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.stat, c.stat);
        int method = 0, type = 0, pfeas = -1, dfeas = -1;
        ASSERT_EQ(QVRsolninfo(f.env(), f.lp, &method, &type, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas, 1);
        EXPECT_EQ(dfeas, c.stat == 1 ? 1 : 0);
        EXPECT_NEAR(r.obj, c.obj * c.objsen, 1e-9);
    }
}

// The phase-2 objective holds the model's objective offset, as the dual's does, and keeps it
// when a perturbation is removed: the log, the objective limit and the reported value all see
// it. Here the offset lifts the optimum from 1.4 to 6.4, so a limit of 3 is never passed.
TEST(PrimalSimplex, ObjectiveHoldsTheOffsetThroughAPerturbation) {
    struct Case {
        int perind;
        double limit;
        int stat;
    };
    const Case cases[] = {{0, -1e75, 1}, {1, -1e75, 1}, {0, 3.0, 1},
                          {1, 3.0, 1},   {0, 6.5, 12},  {1, 6.5, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "PERIND " << c.perind << " limit " << c.limit);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
        QVRsetintparam(f.env(), QVR_PARAM_PERIND, c.perind);
        QVRsetdblparam(f.env(), QVR_PARAM_OBJLLIM, c.limit);
        ASSERT_EQ(f.load(two_by_two()), 0);
        f.lp->data->obj_offset = 5.0;
        Result r = primal(f);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.stat, c.stat);
        EXPECT_NEAR(r.obj, 6.4, 1e-9);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        double dual_obj = 0.0;
        ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &dual_obj), 0);
        EXPECT_NEAR(dual_obj, 6.4, 1e-9);
    }
}

// The driver announces dual superbasic variables it starts with (ADVIND and SIMDISPLAY on) and
// primal superbasic variables it ends with: here a run stopped at once by its iteration limit,
// before any clean-up.
TEST(PrimalSimplex, AnnouncesSuperbasicVariables) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(primal(f).stat, 1);
    Problem *lp = f.lp;
    SolutionState *sol = lp->solution;
    const int slack = lp->data->range_end;
    ASSERT_EQ(sol->cstat[slack], BS_LOWER);
    sol->cstat[slack] = BS_FREE;
    ASSERT_EQ(svec_list_put(&sol->psb_list, slack, 0.0), 0);
    ASSERT_EQ(svec_list_put(&sol->dsb_list, 0, 0.0), 0);
    QVRsetintparam(f.env(), QVR_PARAM_ADVIND, 1);
    QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, sol->itcnt);
    double markowitz = 0.01;
    int restart = 1;
    f.results.lines.clear();
    ASSERT_EQ(primal_simplex(f.env(), lp,
                             {.iteration_base = sol->itcnt, .phase1_base = sol->phase1cnt,
                              .pricing_kind = PPRICE_AUTO, .markowitz = &markowitz,
                              .resolve_allowed = &restart},
                             nullptr),
              0);
    EXPECT_EQ(lp->status, SOLSTAT_ITLIM);
    EXPECT_TRUE(has_line(f.results, "1 dual superbasics exist.\n"));
    EXPECT_TRUE(has_line(f.results, "Primal superbasis exists (1).\n"));
}

// An infeasible end leaves the phase-1 reduced costs of every column, basic ones included,
// consistent with the phase-1 duals (cost 0 minus the duals times the column, negated at the
// upper bound), and the column fixed out of the run at the bound its reduced cost favours.
TEST(PrimalSimplex, InfeasibleEndKeepsPhaseOneReducedCosts) {
    DenseLp m;   // x + y + z >= 2 and x + y - z <= 1 with z fixed at 0: infeasible
    m.obj = {1, 1, 1};
    m.rows = {{1, 1, 1}, {1, 1, -1}};
    m.sense = "GL";
    m.rhs = {2, 1};
    m.lb = {0, 0, 0};
    m.ub = {1e20, 1e20, 0};
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
    ASSERT_EQ(f.load(m), 0);
    ASSERT_EQ(primal(f).stat, 3);
    const Problem *lp = f.lp;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    ASSERT_EQ(lp->primal->phase, 1);
    bool infeasible_basic = false;
    for (int i = 0; i < d->rows; ++i) infeasible_basic |= sol_basic_cost(sol)[i] != 0.0;
    EXPECT_TRUE(infeasible_basic);
    for (int j = 0; j < d->slack_end; ++j) {
        const double r = -spx_column_dot(d, j, sol->pi);
        EXPECT_NEAR(sol->dj[j], sol->cstat[j] == BS_UPPER ? -r : r, 1e-12) << j;
    }
    EXPECT_EQ(sol->cstat[2], -spx_column_dot(d, 2, sol->pi) >= 0.0 ? BS_LOWER : BS_UPPER);
}

// A run that ends with the partial pricer leaves the column classification and the fixed-column
// list to be counted afresh; a devex run leaves the classification valid.
TEST(PrimalSimplex, PartialPricingLeavesTheColumnCountsStale) {
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
        QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, kind);
        ASSERT_EQ(f.load(six_columns()), 0);
        ASSERT_EQ(primal(f).stat, 1);
        ASSERT_EQ(f.lp->primal->pricing_kind, kind);
        EXPECT_EQ(f.lp->work->counts_valid, kind == 0 ? 0 : 1);
        if (kind == 0) {
            EXPECT_EQ(f.lp->work->fixed_list_valid, 0);
        }
    }
}

// Preparing to iterate factors a basis once: the perturbed start prepares twice (before the
// perturbation and at the loop entry) on one factor, and after iterations a factor made since
// the last update is kept.
TEST(PrimalSimplex, PrepareRefactorsOnlyAMissingOrUpdatedFactor) {
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PERIND, 1);
    ASSERT_TRUE(run_to_limit(f, two_by_two(), 0));
    Problem *lp = f.lp;
    EXPECT_EQ(lp->work->refactor_count, 1);
    ASSERT_EQ(primal_prepare(f.env(), lp), 0);
    EXPECT_EQ(lp->work->refactor_count, 1);
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 2100000000);
    QVRsetintparam(f.env(), QVR_PARAM_PERIND, 0);
    ASSERT_EQ(primal(f).stat, 1);
    ASSERT_GT(lp->solution->itcnt, 0);
    ASSERT_EQ(primal_refactor(f.env(), lp), 0);
    const int refactors = lp->work->refactor_count;
    ASSERT_EQ(primal_prepare(f.env(), lp), 0);
    EXPECT_EQ(lp->work->refactor_count, refactors);
}

// A phase-1 basis already feasible within the bound tolerance skips pricing, but the phase is
// still decided on a fresh factor: on the one-row LP (min x, x >= 1) the first pivot reaches
// the optimum, and a run stopped there with the pivot's update kept (hidden parameter 1017)
// refactors before the next iteration declares it optimal.
TEST(PrimalSimplex, NearlyFeasiblePhaseOneIsDecidedOnAFreshFactor) {
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 1);
    QVRsetintparam(f.env(), 1017, 1);
    ASSERT_EQ(f.load(one_row()), 0);
    ASSERT_EQ(primal(f).stat, 10);
    Problem *lp = f.lp;
    ASSERT_EQ(lp->primal->phase, 1);
    ASSERT_GT(lp->factor->update_count, 0);
    const int refactors = lp->work->refactor_count;
    lp->status = SOLSTAT_NONE;
    ASSERT_EQ(primal_iteration(f.env(), lp), 0);
    EXPECT_EQ(lp->status, SOLSTAT_OPTIMAL);
    EXPECT_EQ(lp->work->refactor_count, refactors + 1);
}

// The superbasic lists in the phase-2 data of the optimum of six_columns: a primal superbasic
// column counts in the objective at the value its list keeps; a dual superbasic row keeps its
// value out of the basic cost and adds it to the objective at its basic column's working lower
// bound (positive value).
TEST(PrimalSimplex, SuperbasicListsInThePhaseTwoData) {
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
    ASSERT_EQ(f.load(six_columns()), 0);
    ASSERT_EQ(primal(f).stat, 1);
    Problem *lp = f.lp;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    PrimalSimplexState *s = lp->primal;
    int j = 0;
    while (j < d->cols && sol->cstat[j] != BS_LOWER) ++j;
    ASSERT_LT(j, d->cols);
    const double before = primal_infeas_sum(lp, 1, PRIMAL_MEASURE_OBJECTIVE);
    sol->cstat[j] = BS_FREE;
    ASSERT_EQ(svec_list_put(&sol->psb_list, j, 0.5), 0);
    const double with_column = primal_infeas_sum(lp, 1, PRIMAL_MEASURE_OBJECTIVE);
    EXPECT_DOUBLE_EQ(with_column, before + 0.5 * d->obj[j]);

    int row = 0;
    while (row < d->rows && sol->head[row] >= d->cols) ++row;
    ASSERT_LT(row, d->rows);
    const int b = sol->head[row];
    ASSERT_EQ(svec_list_put(&sol->dsb_list, row, 0.25), 0);
    s->work_lb[b] = -2.0;
    primal_load_basic_data(lp);
    EXPECT_DOUBLE_EQ(sol_basic_cost(sol)[row], s->cost[b] - 0.25);
    EXPECT_DOUBLE_EQ(primal_infeas_sum(lp, 1, PRIMAL_MEASURE_OBJECTIVE), with_column - 0.5);
}

// The statuses and values the dual simplex reaches on the hand-solved LPs; an unbounded
// problem's ray is a direction of the model: A z stays within the row senses, c^T z < 0.
// With PERIND 1 every run starts perturbed and must still end on the model's own optimum.
TEST(PrimalSimplex, HandSolvedLps) {
    for (HandSolvedLp &c : hand_solved_lps())
        for (int kind : {0, 1, 2, 4})
        for (int perind : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " PPRIIND " + std::to_string(kind) + " PERIND " +
                         std::to_string(perind));
            SpxFixture f;
            QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, kind);
            QVRsetintparam(f.env(), QVR_PARAM_PERIND, perind);
            ASSERT_EQ(f.load(c.lp), 0);
            Result r = primal(f);
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(r.stat, c.stat);
            if (c.stat == 2) {
                std::vector<double> z(c.lp.obj.size());
                ASSERT_EQ(QVRgetray(f.env(), f.lp, z.data()), 0);
                double cz = 0.0;
                for (size_t j = 0; j < z.size(); ++j) cz += c.lp.objsen * c.lp.obj[j] * z[j];
                EXPECT_LT(cz, 0.0);
                for (size_t i = 0; i < c.lp.rows.size(); ++i) {
                    double az = 0.0;
                    for (size_t j = 0; j < z.size(); ++j) az += c.lp.rows[i][j] * z[j];
                    if (c.lp.sense[i] == 'L') {
                        EXPECT_LE(az, 1e-9);
                    } else if (c.lp.sense[i] == 'G') {
                        EXPECT_GE(az, -1e-9);
                    }
                }
                for (size_t j = 0; j < z.size(); ++j) EXPECT_GE(z[j], -1e-9);
            }
            if (c.stat != 1) continue;
            EXPECT_NEAR(r.obj, c.obj, 1e-9);
            for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(r.x[j], c.x[j], 1e-9) << j;
        }
}

TEST(PrimalSimplex, LpMethodOneRunsThePrimal) {
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 1);
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
    EXPECT_EQ(QVRgetmethod(f.env(), f.lp), 1);
}

TEST(PrimalSimplex, WarmStartAfterBoundChange) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(primal(f).stat, 1);
    const int cold = QVRgetitcnt(f.env(), f.lp);
    const int j = 1;
    const char lu = 'U';
    const double bd = 0.5;   // y <= 0.5 makes x + 2y >= 2 bind at x = 1
    ASSERT_EQ(QVRchgbds(f.env(), f.lp, 1, &j, &lu, &bd), 0);
    QVRsetintparam(f.env(), QVR_PARAM_ADVIND, 1);
    Result r = primal(f);
    ASSERT_EQ(r.stat, 1);
    EXPECT_NEAR(r.x[1], 0.5, 1e-9);
    EXPECT_NEAR(r.x[0], 1.0, 1e-9);
    EXPECT_LT(QVRgetitcnt(f.env(), f.lp), cold);
}

// A warm re-solve whose only step is a long bound flip: on the scaled data the flip's FTRAN
// column loses entries below the solve's drop tolerance, which times the flip length
// (2e14) move a basic column by 0.18 and a slack by far more. The run must not call the
// drifted point optimal: whatever the verdict, an optimal one must hold on the caller's
// model, with slacks equal to rhs - Ax.
TEST(PrimalSimplex, BoundFlipDriftIsCheckedBeforeTheVerdict) {
    DenseLp model;
    model.objsen = -1;
    model.obj = {-4.6267628568422916, -32382975495619168, -1.4571505335669433e-08,
                 0.82605313299827587, -5.1595692401355837};
    model.rows = {{0, 0, 0, 1.4965919550603127e-11, 0},
                  {-6.7837827049030359, 1.322082192820582e+21, -1296256.7690066723, 0,
                   0.0049429499059673986},
                  {0.0010152271622567305, 3.1168061218466527, 0, -1.8282408388066047, 0},
                  {0.57954022511009085, -1.9290612477215667e+18, -351993747547189.06,
                   5573336.0558298845, 0}};
    model.sense = "LGRE";
    model.rhs = {-1.445082887245489e-10, -38213464476.79258, -1.2633165545057696,
                 -5.3959247148780857e-18};
    model.rng = {0, 0, -619975245218433, 0};
    model.lb = {-1e20, 0, 0, 0, 81623671891433.906};
    model.ub = {81774744.228644758, 1e20, 1e20, 234829475477.37558, 81623689918341.625};
    for (const int preind : {0, 1}) {
        SCOPED_TRACE(preind);
        DenseLp m = model;   // each pass starts from the infeasible model
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, preind);
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, 0);
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 1);
        ASSERT_EQ(f.load(m), 0);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 3);   // row 0 needs column 3 below its bound
        const int row = 0;
        m.rhs[0] = 338071131700.9696;
        ASSERT_EQ(QVRchgrhs(f.env(), f.lp, 1, &row, &m.rhs[0]), 0);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        int stat = 0;
        double obj = 0.0;
        std::vector<double> x(5), slack(4);
        ASSERT_EQ(QVRsolution(f.env(), f.lp, &stat, &obj, x.data(), nullptr, slack.data(),
                              nullptr), 0);
        // The model is feasible (optimum 2.8245e18 at x3 = 6.35e10); the scaled primal may
        // still find it infeasible, but an optimal verdict must come with a feasible point.
        ASSERT_TRUE(stat == 1 || stat == 3) << stat;
        if (stat != 1) continue;
        for (int i = 0; i < 4; ++i) {
            long double ax = 0.0L, size = std::fabs(m.rhs[i]);
            for (int j = 0; j < 5; ++j) {
                ax += (long double)m.rows[i][j] * x[j];
                size += std::fabs(m.rows[i][j] * x[j]);
            }
            const double tol = 1e-9 * std::max(1.0L, size);
            const double r = (double)(m.rhs[i] - ax);
            EXPECT_NEAR(slack[i], m.sense[i] == 'R' ? -r : r, tol) << "row " << i;
            if (m.sense[i] == 'E') {
                EXPECT_NEAR(r, 0.0, tol) << "row " << i;
            }
        }
        EXPECT_GE(x[2], -1e-6);
    }
}

TEST(PrimalState, SizeClassAndDropAllowance) {
    struct Case { int rows, singlim, size_class, allowance; };
    for (const Case &c : std::vector<Case>{{99, 0, 5, 1}, {100, 0, 10, 2}, {100000, 0, 35, 4},
                                           {5000, 3, 25, 2}, {5000, 0, 25, 3}, {5, 0, 5, 0}}) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(primal_size_class(c.rows), c.size_class);
        EXPECT_EQ(primal_drop_allowance(c.rows, c.singlim), c.allowance);
    }
}

// PERIND 1 announces the perturbation and its removal and still ends on the exact optimum.
TEST(PrimalSimplex, PerturbedStartEndsOnTheModelOptimum) {
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PERIND, 1);
    QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
    ASSERT_EQ(f.load(two_by_two()), 0);
    Result r = primal(f);
    ASSERT_EQ(r.stat, 1);
    EXPECT_TRUE(has_line(f.results, "Perturbation started.\n"));
    EXPECT_TRUE(has_line(f.results, "Removing perturbation.\n"));
    EXPECT_NEAR(r.obj, 1.4, 1e-12);
    EXPECT_NEAR(r.x[0], 0.8, 1e-12);
    EXPECT_NEAR(r.x[1], 0.6, 1e-12);
    EXPECT_NEAR(r.pi[0], 0.4, 1e-12);
}

// A degenerate vertex (three rows through the origin) stalls at once with PERLIM 1: the stall
// test perturbs the bounds, and the optimum is still the model's.
TEST(PrimalSimplex, StallPerturbsAndRecovers) {
    DenseLp m;
    m.obj = {-1, -1, -1};
    m.rows = {{1, -1, 0}, {0, 1, -1}, {-1, 0, 1}, {1, 1, 1}};
    m.sense = "LLLL";
    m.rhs = {0, 0, 0, 3};
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PERLIM, 1);
    QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
    ASSERT_EQ(f.load(m), 0);
    Result r = primal(f);
    ASSERT_EQ(r.stat, 1);
    EXPECT_TRUE(has_line(f.results, "Perturbation started.\n"));
    EXPECT_TRUE(has_line(f.results, "Removing perturbation.\n"));
    EXPECT_NEAR(r.obj, -3.0, 1e-12);
    for (double v : r.x) EXPECT_NEAR(v, 1.0, 1e-12);
}

// An infeasible LP on values of 5e8 to 5e9 (infeasible by 4.6e9 in its first row), started from
// a basis the barrier's crossover pushes to a phase-1 optimum. There, pricing finds no column
// and each reload of the phase-1 data with a tighter bound tolerance turns a basic value that
// sits an ulp outside its bound into a candidate: the run used to swap the same two columns
// with steps of 1e-7 until a stall raise of the feasibility tolerance covered the
// infeasibility, and ended "optimal with unscaled infeasibilities". The phase-1 optimum must be
// reported infeasible, by the crossover and by the primal alone.
TEST(PrimalSimplex, PhaseOneOptimumOnLargeValuesEndsInfeasible) {
    DenseLp m;
    m.obj = {0, 0, 0, 0, 0, 0, 0, 0, 2.1044083593356301e-06, 1.02911189846963e-06, 0,
             -5.9815113723968116e-06, 0, 0, 0, 0};
    m.rows = {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
              {0, 1, 0, 0, 0, 0, 0, 0, 3, -3, -2, 0, 0, 0, 0, 0},
              {0, 0, 1, 0, 0, 0, 0, 0, 0, -3, -1, 0.5, -1, 0, 0, 0},
              {0, 0, 0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, -1, 0, 0},
              {0, 0, 0, 0, 1, 0, 0, 0, -2, 0, 0, 0, 0, 0, 0, 0},
              {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0},
              {0, 0, 0, 0, 0, 0, 1, 0, 0, -2, 0.5, 0, 0, 0, -1, 0},
              {0, 0, 0, 0, 0, 0, 0, 1, -0.5, -2, 0, 0, 0, 0, 0, -1}};
    m.sense = "LGEEGEEE";
    m.rhs = {-4645017956.9294729, -3096678637.9529819, 2322508978.4647365,
             -3096678637.9529824, -1032226212.6509938, 516113106.32549739,
             5677244169.5804672, 2064452425.3019881};
    const double a = 1032226212.6509941, h = 516113106.32549703;
    m.lb = {0, 0, 0, 0, 0, 0, 0, 0, -a, -a, 0, -1548339318.976491, 0, 0, 0, 0};
    m.ub = {0, 0, 0, 0, 0, 0, 0, 0, 1e20, 1e20, a, 1e20, h, a, h, h};
    const std::vector<int> cstat = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0};
    const std::vector<int> rstat = {1, 1, 0, 0, 1, 0, 0, 0};
    for (const int method : {4, 1}) {
        SCOPED_TRACE(method);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_THREADS, 1);
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, method);
        QVRsetintparam(f.env(), QVR_PARAM_ADVIND, 1);
        QVRsetdblparam(f.env(), QVR_PARAM_EPRHS, 1e-7);
        ASSERT_EQ(f.load(m), 0);
        ASSERT_EQ(QVRcopybase(f.env(), f.lp, cstat.data(), rstat.data()), 0);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 3);
        EXPECT_LT(QVRgetitcnt(f.env(), f.lp), 100);
    }
}

// Phase 2 on a slack basis whose first slack is 1e-3 below zero, with no shift budget left:
// both attractive columns block at a negative step on that row and are refused, which raises
// a low Markowitz threshold. With shifting on, the refused columns are replayed with the
// budget lifted and the pivot goes through by shifting the row; with shifting off the
// violated bound stays, and the retry sends the run back to phase 1 instead of forcing a
// pivot.
TEST(PrimalPivotRetry, ReplaysWithTheShiftBudgetOrReturnsToPhaseOne) {
    for (int shifting : {1, 0}) {
        SCOPED_TRACE(shifting);
        DenseLp m;   // max x + y, x + 2y <= 2, 3x + y <= 3
        m.objsen = -1;
        m.obj = {1, 1};
        m.rows = {{1, 2}, {3, 1}};
        m.sense = "LL";
        m.rhs = {2, 3};
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 0);
        QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
        QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, -1);
        ASSERT_EQ(f.load(m), 0);
        ASSERT_EQ(primal(f).stat, 10);
        Problem *lp = f.lp;
        PrimalSimplexState *s = lp->primal;
        SolutionState *sol = lp->solution;
        ASSERT_EQ(s->phase, 2);
        ASSERT_GE(sol->head[0], lp->data->cols);
        Perturbation *p = &s->perturb;
        p->shifting = shifting;
        p->shift_count = 0;
        p->shift_limit = 0;
        sol->xb[0] = -1e-3;
        lp->work->markowitz = 0.01;
        const double rhs0 = s->work_rhs[0];
        f.warnings.lines.clear();
        ASSERT_EQ(primal_iteration(f.env(), lp), 0);
        EXPECT_TRUE(has_line(f.warnings, "Markowitz threshold set to 0.1\n"));
        EXPECT_EQ(lp->work->markowitz, 0.1);
        if (shifting) {
            EXPECT_EQ(s->phase, 2);
            EXPECT_GE(p->shift_count, 1);
            EXPECT_NEAR(s->work_rhs[0], rhs0 + 1e-3, 1e-12);   // the slack moved up to zero
            EXPECT_EQ(lp->work->primal_loss_iter, -1);
            EXPECT_EQ(p->shift_limit, 0);   // the budget was lifted for the replay only
        } else {
            // The return to phase 1 is recorded at the iteration it happened.
            EXPECT_EQ(s->work_rhs[0], rhs0);
            EXPECT_EQ(lp->work->primal_loss_iter, sol->itcnt);
        }
        for (int j = 0; j < s->cols; ++j) EXPECT_NE(lp->work->col_flags[j], CF_TEMP_EXCLUDED) << j;
    }
}

// The factor update's safety decides an unforced pivot too: from the slack basis of the
// unscaled model below, the most attractive column x carries 1e9, a spike growth beyond 1e8,
// so it is set aside and y enters instead; the forced pivot of the retry would still take it.
TEST(PrimalPivotRetry, RefusesAPivotWhoseUpdateGrows) {
    DenseLp m;   // max 10x + y, 1e9 x + y <= 1e9, x + y <= 2
    m.objsen = -1;
    m.obj = {10, 1};
    m.rows = {{1e9, 1}, {1, 1}};
    m.sense = "LL";
    m.rhs = {1e9, 2};
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 0);
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
    QVRsetintparam(f.env(), QVR_PARAM_SCAIND, -1);
    QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, -1);
    ASSERT_EQ(f.load(m), 0);
    ASSERT_EQ(primal(f).stat, 10);
    Problem *lp = f.lp;
    ASSERT_EQ(lp->primal->phase, 2);
    ASSERT_EQ(primal_iteration(f.env(), lp), 0);
    EXPECT_EQ(lp->work->last_enter, 1);
    EXPECT_EQ(lp->work->col_flags[0], CF_TEMP_EXCLUDED);
    EXPECT_EQ(lp->solution->cstat[1], BS_BASIC);
}

// On the records a finished run leaves: a repeat perturbation shrinks the magnitude (never
// above 1e-6), widens only basic bounds, and its removal restores the model exactly and
// marks the basic values stale.
TEST(PrimalPerturbation, RepeatAndRemoval) {
    for (double epper : {1e-4, 1e-6}) {
        SCOPED_TRACE(epper);
        SpxFixture f;
        QVRsetdblparam(f.env(), QVR_PARAM_EPPER, epper);
        ASSERT_EQ(f.load(two_by_two()), 0);
        ASSERT_EQ(primal(f).stat, 1);
        PrimalSimplexState *s = f.lp->primal;
        const LpData *d = f.lp->data;
        Perturbation *p = &s->perturb;
        spx_perturb_primal_bounds(p, f.env(), f.lp);
        EXPECT_EQ(p->magnitude, epper);
        EXPECT_LE(s->feas_tol, 0.01 * epper);
        spx_perturb_primal_bounds(p, f.env(), f.lp);
        EXPECT_DOUBLE_EQ(p->magnitude, std::min(0.1 * epper, 1e-6));
        EXPECT_EQ(p->times, 2);
        // x and y are basic at the optimum: lower bounds move down, by at most two draws.
        for (int j = 0; j < 2; ++j) {
            EXPECT_LT(s->work_lb[j], 0.0);
            EXPECT_GT(s->work_lb[j], -2 * epper);
        }
        EXPECT_EQ(s->work_rhs[0], d->rhs[0]);   // the slacks are nonbasic
        f.lp->solution->values_current = 1;
        spx_unperturb_primal(p, f.env(), f.lp);
        EXPECT_EQ(p->active, 0);
        EXPECT_EQ(f.lp->solution->values_current, 0);   // the basic values are stale now
        for (int j = 0; j < 2; ++j) EXPECT_EQ(s->work_lb[j], 0.0);
    }
}

// A shift of 1000 is taken and one of 1000.5 refused; a basic slack is repaired by moving its
// value (through its row's working right-hand side), not its bound.
TEST(PrimalPerturbation, BoundShifts) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(primal(f).stat, 1);
    PrimalSimplexState *s = f.lp->primal;
    SolutionState *sol = f.lp->solution;
    const LpData *d = f.lp->data;
    Perturbation *p = &s->perturb;
    double *lo = sol_basic_lower(sol);
    const int j = sol->head[0];
    ASSERT_LT(j, d->cols);
    lo[0] = sol->xb[0] + 1000.5;
    EXPECT_EQ(spx_shift_primal_bound(p, spx_view(f.lp), 0), 0);
    EXPECT_EQ(p->shift_count, 1);   // counted although refused
    lo[0] = sol->xb[0] + 1000.0;
    s->work_lb[j] = lo[0];
    EXPECT_EQ(spx_shift_primal_bound(p, spx_view(f.lp), 0), 1);
    EXPECT_NEAR(lo[0], sol->xb[0], 1e-9);
    EXPECT_NEAR(s->work_lb[j], sol->xb[0], 1e-9);

    const int slack = d->range_end;   // the slack of row r1 ('G': sign -1)
    const int row = spx_logical_row(d, slack);
    sol->head[0] = slack;
    sol->xb[0] = -0.5;
    lo[0] = 0.0;
    const double rhs = s->work_rhs[row];
    EXPECT_EQ(spx_shift_primal_bound(p, spx_view(f.lp), 0), 1);
    EXPECT_DOUBLE_EQ(sol->xb[0], 0.0);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_DOUBLE_EQ(s->work_rhs[row], rhs + 0.5 * d->slack_sign[slack - d->range_end]);
    sol->head[0] = j;
}

// With the working (bound) tolerance far below the feasibility tolerance, the shifts, the
// perturbation's tolerance test, the shift-only removal and a phase-2 stall under perturbation
// all read or step the working tolerance and leave the feasibility tolerance alone.
TEST(PrimalPerturbation, ShiftsAndStepsUseTheWorkingTolerance) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(primal(f).stat, 1);
    PrimalSimplexState *s = f.lp->primal;
    SolutionState *sol = f.lp->solution;
    Perturbation *p = &s->perturb;
    double *lo = sol_basic_lower(sol);
    ASSERT_LT(sol->head[0], f.lp->data->cols);
    auto tolerances = [&](double feas, double working) {
        s->feas_tol = feas;
        s->bound_tol_base = s->bound_tol = working;
    };

    // A tiny violation is shifted by ten working tolerances.
    tolerances(1e-6, 1e-9);
    lo[0] = sol->xb[0] + 1e-12;
    EXPECT_EQ(spx_shift_primal_bound(p, spx_view(f.lp), 0), 1);
    EXPECT_NEAR(lo[0], sol->xb[0] + 1e-12 - 1e-8, 1e-15);
    // A violation beyond the working tolerance but within the feasibility tolerance is shifted.
    p->shift_count = 0;
    lo[0] = sol->xb[0] + 1e-7;
    spx_shift_primal_infeasible(p, f.lp);
    EXPECT_EQ(p->shift_count, 1);
    // Removing shifts alone lowers the working tolerance one fine step.
    spx_unperturb_primal(p, f.env(), f.lp);
    EXPECT_DOUBLE_EQ(s->bound_tol, 5.05e-10);
    EXPECT_EQ(s->feas_tol, 1e-6);
    // A perturbation of 1e-6 is wide enough for a working tolerance of 1e-9: no change.
    tolerances(1e-6, 1e-9);
    spx_perturb_primal_bounds(p, f.env(), f.lp);
    EXPECT_EQ(p->magnitude, 1e-6);
    EXPECT_EQ(s->feas_tol, 1e-6);
    EXPECT_EQ(s->bound_tol, 1e-9);

    // A phase-2 stall while perturbed lowers the working tolerance one step.
    ASSERT_EQ(s->phase, 2);
    ASSERT_GE(sol->itcnt, 1);
    tolerances(1e-6, 1e-6);
    ProgressMonitor *m = &s->progress;
    m->mark_phase = 2;
    m->mark_iteration = 0;
    m->stall_limit = m->check_interval = 1;
    m->rate_iteration = sol->itcnt;
    m->rate = 0.0;
    m->mark = -1e30;   // nothing counts as progress
    EXPECT_EQ(spx_progress_check(m, f.env(), f.lp), 0);
    EXPECT_DOUBLE_EQ(s->bound_tol, 0.31545741324921134e-6);
    EXPECT_EQ(s->feas_tol, 1e-6);

    // A phase-1 stall while perturbed adapts the feasibility tolerance to the residual of the
    // present nonbasic values, not to a work row left from before (here a stale 1e9 in every
    // row): basic values computed afresh leave no residual, so the tolerance takes one step.
    primal_basic_values(f.lp);
    std::fill(f.lp->work->row_work, f.lp->work->row_work + f.lp->data->rows, 1e9);
    s->phase = m->mark_phase = 1;
    m->mark_iteration = 0;
    m->rate_iteration = sol->itcnt;
    tolerances(1e-6, 1e-6);
    EXPECT_EQ(spx_progress_check(m, f.env(), f.lp), 0);
    EXPECT_DOUBLE_EQ(s->feas_tol, 2e-6);
}

// Phase-1 breakpoint pass on hand-set rows: row 0 (x, boxed [0, 1]) lies below its lower
// bound and is passed twice, at 0 and at its far bound 1; row 1 (y in [0, 10]) then blocks,
// since passing it would turn the slope positive. The step reaches y's upper bound. Then a
// phase-2 test on the same rows.
TEST(PrimalRatioTest, PassesAnInfeasibleBoxedRowAtBothBounds) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(primal(f).stat, 1);
    Problem *lp = f.lp;
    PrimalSimplexState *s = lp->primal;
    SolutionState *sol = lp->solution;
    double *cb = sol_basic_cost(sol), *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    sol->head[0] = 0;
    sol->head[1] = 1;
    s->work_lb[0] = 0.0, s->work_ub[0] = 1.0;
    s->work_lb[1] = 0.0, s->work_ub[1] = 10.0;
    sol->xb[0] = -1.0, cb[0] = -1.0, lo[0] = -1e20, up[0] = 0.0;
    sol->xb[1] = 5.0, cb[1] = 0.0, lo[1] = 0.0, up[1] = 10.0;
    s->phase = 1;
    RatioTest *rt = s->ratio;
    rt->tol = 1e-9;
    rt->pass_breakpoints = 1;
    rt->sparsity_limit = -1;
    IndexedVector *alpha = hand_column(lp, -1.0, -2.0);
    ASSERT_EQ(primal_ratio_test(rt, spx_view(lp), kDirIncrease, -3.0, 1e75, alpha), 0);
    EXPECT_EQ(rt->result_index, 1);
    EXPECT_NEAR(rt->step, 2.5, 1e-12);
    // Slope -3 up to 1, -2 up to 2, -1 up to 2.5.
    EXPECT_NEAR(rt->objective_change, -5.5, 1e-6);
    EXPECT_EQ(rt->leaving_status, BS_UPPER);
    // The rows the step passed or reached are listed for the phase-1 reload: row 0 (at
    // both its bounds) and the leaving row 1.
    auto listed = [&] {
        std::vector<int> rows;
        for (int t = 0; t < rt->primal_passed; ++t) rows.push_back(rt->cand_index[rt->list[t]]);
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    };
    EXPECT_EQ(listed(), (std::vector<int>{0, 1}));
    // A step that stops at q's own bound, short of row 0's breakpoint by less than the
    // tolerance allows: row 0 may still reach its bound and is listed; row 1 is not.
    ASSERT_EQ(primal_ratio_test(rt, spx_view(lp), kDirIncrease, -3.0, 1.0 - 1e-10, alpha), 0);
    EXPECT_EQ(rt->result_index, -1);
    EXPECT_EQ(listed(), (std::vector<int>{0}));
    // Without breakpoints the first bound blocks.
    rt->pass_breakpoints = 0;
    ASSERT_EQ(primal_ratio_test(rt, spx_view(lp), kDirIncrease, -3.0, 1e75, alpha), 0);
    EXPECT_EQ(rt->result_index, 0);
    EXPECT_NEAR(rt->step, 1.0, 1e-12);
    // The phase-2 test judges its pivot against the blocking candidates only: a large entry
    // in the row of a free basic variable, which never blocks, does not make 0.5 unsafe.
    sol->xb[0] = 3.0, lo[0] = -1e20, up[0] = 1e20;
    sol->xb[1] = 5.0, lo[1] = 0.0, up[1] = 10.0;
    s->phase = 2;
    alpha = hand_column(lp, 1e9, 0.5);
    ASSERT_EQ(primal_ratio_test_api(rt, spx_view(lp), kDirIncrease, -1.0, 1e75, alpha, -1), 0);
    EXPECT_EQ(rt->result_index, 1);
    EXPECT_NEAR(rt->step, 10.0, 1e-12);
    EXPECT_EQ(rt->leaving_status, BS_LOWER);
    svec_indexed_clear(alpha);
}

// Candidates of the phase-2 test: a row blocks only with a pivot entry above 1e-13 and a
// finite bound in the direction of motion, and a ratio that overflows to the unlimited value
// does not block; the smallest ratio leaves, and the pivot reference is the largest
// candidate entry.
TEST(PrimalRatioTest, CandidatesNeedAPivotABoundAndAFiniteRatio) {
    struct Row { double a, x, lo, up; };
    struct Case {
        const char *name;
        Row r0, r1;
        int direction, code, leaving, candidates;
        double reference;
    };
    const Case cases[] = {
        {"overflowing ratio", {2e-13, 1e63, 0.0, 1e20}, {-1.0, 5.0, 0.0, 1e20}, kDirIncrease, 2, -1, 0, 0.0},
        {"finite row blocks", {2e-13, 1e63, 0.0, 1e20}, {-1.0, 5.0, 0.0, 10.0}, kDirIncrease, 0, 1, 1, 1.0},
        {"tiny pivot entry", {5e-14, 1.0, 0.0, 1e20}, {-1.0, 5.0, 0.0, 1e20}, kDirIncrease, 2, -1, 0, 0.0},
        {"decreasing", {2.0, 4.0, 0.0, 10.0}, {-1.0, 5.0, 0.0, 1e20}, kDirDecrease, 0, 0, 2, 2.0},
    };
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(primal(f).stat, 1);
    Problem *lp = f.lp;
    SolutionState *sol = lp->solution;
    double *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    lp->primal->phase = 2;
    RatioTest *rt = lp->primal->ratio;
    rt->tol = 1e-9;
    rt->sparsity_limit = -1;
    IndexedVector *alpha = &lp->work->row_vector;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Row rows[] = {c.r0, c.r1};
        svec_indexed_clear(alpha);
        for (int i = 0; i < 2; ++i) {
            sol->xb[i] = rows[i].x, lo[i] = rows[i].lo, up[i] = rows[i].up;
            svec_indexed_push(alpha, i, rows[i].a);
        }
        ASSERT_EQ(primal_ratio_test_api(rt, spx_view(lp), c.direction, -1.0, 1e75, alpha, -1),
                  c.code);
        EXPECT_EQ(rt->result_index, c.leaving);
        EXPECT_EQ(rt->n_cand, c.candidates);
        EXPECT_EQ(rt->max_alpha, c.reference);
    }
    // A row already past its bound, within the tolerance: the step is the exact negative one
    // that brings it back to the bound.
    svec_indexed_clear(alpha);
    sol->xb[0] = -5e-10, lo[0] = 0.0, up[0] = 1e20;
    sol->xb[1] = 5.0, lo[1] = 0.0, up[1] = 1e20;
    svec_indexed_push(alpha, 0, 1.0);
    svec_indexed_push(alpha, 1, -1.0);
    ASSERT_EQ(primal_ratio_test_api(rt, spx_view(lp), kDirIncrease, -1.0, 1e75, alpha, -1), 0);
    EXPECT_EQ(rt->result_index, 0);
    EXPECT_DOUBLE_EQ(rt->step, -5e-10);
    svec_indexed_clear(alpha);
}

// With the sparsity preference off, two structural rows that block at the same step are
// scored alike by their pivot size: the larger pivot leaves, in either order.
TEST(PrimalRatioTest, StructuralRowsWithoutSparsityTakeTheLargerPivot) {
    struct Case { double a0, a1; int leaving; };
    const Case cases[] = {{1.0, 1.5, 1}, {1.5, 1.0, 0}};
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(primal(f).stat, 1);
    Problem *lp = f.lp;
    PrimalSimplexState *s = lp->primal;
    SolutionState *sol = lp->solution;
    double *cb = sol_basic_cost(sol), *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    RatioTest *rt = s->ratio;
    rt->tol = 1e-9;
    rt->sparsity_limit = -1;
    s->phase = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a0 << " " << c.a1);
        sol->head[0] = 0, sol->head[1] = 1;
        for (int i = 0; i < 2; ++i) {
            s->work_lb[i] = 0.0, s->work_ub[i] = 10.0;
            cb[i] = 0.0, lo[i] = 0.0, up[i] = 10.0;
        }
        sol->xb[0] = c.a0, sol->xb[1] = c.a1;   // both reach zero at step 1
        IndexedVector *alpha = hand_column(lp, c.a0, c.a1);
        ASSERT_EQ(primal_ratio_test(rt, spx_view(lp), kDirIncrease, -0.5, 1e75, alpha), 0);
        EXPECT_EQ(rt->result_index, c.leaving);
        EXPECT_NEAR(rt->step, 1.0, 1e-12);
        svec_indexed_clear(alpha);
    }
}

// A row past its bound within the tolerance, which may not be shifted, blocks with a negative
// step: both tests count the worsening of the objective over that step, and a worsening
// beyond 1e-6 refuses the pivot unless the test is lenient. Phase 1 passes no breakpoints
// here, so that its first group is the final one as in phase 2.
TEST(PrimalRatioTest, NegativeStepCountsItsWorsening) {
    struct Case { int phase; double slope; int lenient, code; };
    const Case cases[] = {{1, -1.0, 0, 0},    {2, -1.0, 0, 0},    {1, -1e4, 0, 2003},
                          {2, -1e4, 0, 2003}, {1, -1e4, 1, 0},    {2, -1e4, 1, 0}};
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(primal(f).stat, 1);
    Problem *lp = f.lp;
    PrimalSimplexState *s = lp->primal;
    SolutionState *sol = lp->solution;
    double *cb = sol_basic_cost(sol), *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    RatioTest *rt = s->ratio;
    rt->tol = 1e-9;
    rt->pass_breakpoints = 0;
    rt->sparsity_limit = -1;
    s->perturb.shifting = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " slope " << c.slope
                                        << " lenient " << c.lenient);
        sol->head[0] = 0, sol->head[1] = 1;
        s->work_lb[0] = 0.0, s->work_ub[0] = 1.0;
        s->work_lb[1] = 0.0, s->work_ub[1] = 10.0;
        sol->xb[0] = -5e-10, cb[0] = 0.0, lo[0] = 0.0, up[0] = 1.0;
        sol->xb[1] = 5.0, cb[1] = 0.0, lo[1] = 0.0, up[1] = 10.0;
        s->phase = c.phase;
        rt->lenient = c.lenient;
        IndexedVector *alpha = hand_column(lp, 1.0, -1.0);
        const SimplexView *v = spx_view(lp);
        const int code = c.phase == 1
                             ? primal_ratio_test(rt, v, kDirIncrease, c.slope, 1e75, alpha)
                             : primal_ratio_test_api(rt, v, kDirIncrease, c.slope, 1e75, alpha, -1);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(rt->result_index, 0);
        EXPECT_DOUBLE_EQ(rt->step, -5e-10);
        EXPECT_NEAR(rt->objective_change, -5e-10 * c.slope, 1e-18);
        svec_indexed_clear(alpha);
    }
    rt->lenient = 0;
    rt->pass_breakpoints = 1;
    s->perturb.shifting = 1;
}

// Hidden parameter 1084 starts from a basis of the problem without costs: the optimum is the
// same, the costs are the model's again, and the switch reads 1 afterwards.
TEST(PrimalSimplex, ZeroObjectiveStart) {
    for (HandSolvedLp &c : hand_solved_lps()) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 1);
        ASSERT_EQ(QVRsetintparam(f.env(), 1084, 1), 0);
        ASSERT_EQ(f.load(c.lp), 0);
        Result r = primal(f);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), c.stat);
        if (c.stat == 1) {
            EXPECT_NEAR(r.obj, c.obj, 1e-9);
        }
        std::vector<double> obj(c.lp.obj.size());
        ASSERT_EQ(QVRgetobj(f.env(), f.lp, obj.data(), 0, (int)obj.size() - 1), 0);
        for (size_t j = 0; j < obj.size(); ++j) EXPECT_EQ(obj[j], c.lp.obj[j]);
        int v = 0;
        QVRgetintparam(f.env(), 1084, &v);
        EXPECT_EQ(v, 1);
    }
}

// max -x1 - x2 - 2 x3 over a ranged row of small entries and one with entries near 1e10 and
// -5e-12: the optimum is -2.037. Scaled, the rate at which x3 falls as x1 enters is below the
// ratio test's pivot tolerance, so the run once ended "unbounded" on a ray that drives x3
// below its lower bound of 0 at unit rate in the caller's units. That verdict must not
// stand: the run re-solves unscaled and ends at the optimum.
TEST(PrimalSimplex, UnboundedVerdictNeedsARayThatProves) {
    DenseLp lp;
    lp.objsen = -1;
    lp.obj = {0, -1, -1, -2, 0};
    lp.ub = {1e20, 1e20, 1e20, 3, 5};
    lp.sense = "RR";
    lp.rhs = {-5.5, 41053670383.230637};
    lp.rng = {2, 59611566.119203173};
    lp.rows = {{0.5, -3, 0, -3, 0.5},
               {0, -9278947867.986269, 59611566119.203171, 0, -5.1545565605797408e-12}};
    for (int scaind : {-1, 0, 1}) {
        SCOPED_TRACE(testing::Message() << "scaind " << scaind);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, scaind);
        ASSERT_EQ(f.load(lp), 0);
        const Result r = primal(f);
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.stat == 1 || r.stat == 5) << "status " << r.stat;
        EXPECT_NEAR(r.obj, -2.0369526353125, 1e-9);
    }
}

// Unscaled, a range column enters on a pivot-row entry too small to keep in the row the
// devex pricer walks, so its stored price stayed that of a candidate. With the basis near
// singular its fresh reduced cost passed the test too, and it was chosen to enter again while
// basic: the row copy then had no entries of it to remove and the search ran past the row
// (a crash). The run must end at the optimum every scaling finds.
TEST(PrimalSimplex, BasicColumnNeverEntersAgain) {
    DenseLp lp;
    lp.obj = {-2, 0, 2, 0.5, 2};
    lp.lb = {0, -1e20, 0, -3, 0};
    lp.ub = {3, 0, 2, 1e20, 1e20};
    lp.sense = "RRGR";
    lp.rhs = {1018598153062338.4, 0, 0, 4};
    lp.rng = {3055794459187.0151, 1, 0, 2};
    lp.rows = {{0, 65226389601953.094, 0, 5.3252906674253666e-09, 1018598153062338.4},
               {3, 0.5, 0, 0, 0},
               {0, -3, 0, -0.5, -1},
               {0, 1, 0, -1, 2}};
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_SCAIND, -1);
    ASSERT_EQ(f.load(lp), 0);
    const Result r = primal(f);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.stat, 1);
    EXPECT_NEAR(r.obj, -0.40207850873393913, 1e-9);
}

// A feasible model (optimum 2.8245e18 at x3 = 6.35e10) with entries from 1e-11 to 1.3e21.
// Equilibrated, the primal's phase 1 once ended "infeasible" on a basis whose phase-1 duals
// and rows of the inverse prove nothing in the caller's units (the certificate's value is
// negative). That verdict must not stand: the re-solve finds the optimum, presolved or not.
TEST(PrimalSimplex, InfeasibleVerdictNeedsACertificateThatProves) {
    DenseLp m;
    m.objsen = -1;
    m.obj = {-4.6267628568422916, -32382975495619168, -1.4571505335669433e-08,
             0.82605313299827587, -5.1595692401355837};
    m.rows = {{0, 0, 0, 1.4965919550603127e-11, 0},
              {-6.7837827049030359, 1.322082192820582e+21, -1296256.7690066723, 0,
               0.0049429499059673986},
              {0.0010152271622567305, 3.1168061218466527, 0, -1.8282408388066047, 0},
              {0.57954022511009085, -1.9290612477215667e+18, -351993747547189.06,
               5573336.0558298845, 0}};
    m.sense = "LGRE";
    m.rhs = {338071131700.9696, -38213464476.79258, -1.2633165545057696,
             -5.3959247148780857e-18};
    m.rng = {0, 0, -619975245218433, 0};
    m.lb = {-1e20, 0, 0, 0, 81623671891433.906};
    m.ub = {81774744.228644758, 1e20, 1e20, 234829475477.37558, 81623689918341.625};
    for (const int preind : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "preind " << preind);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, preind);
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, 0);
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 1);
        ASSERT_EQ(f.load(m), 0);
        const Result r = primal(f);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.stat, 1);
        EXPECT_NEAR(r.obj, 2.82450470014e18, 1e-10 * 2.82450470014e18);
    }
}

// max -x0 - 3x1 - 3x2 + x3 with x0's entry 2.6e12 next to x3's 0.55 in the first row: the
// optimum 5.65e10 has x3 = 1.41e10. From a basis with x0 basic the ray of x3 moves x0 at a
// rate near -2e-13, below the ratio test's pivot tolerance in every scaling, so every stage
// of the primal once ended "unbounded"; unscaled the run now restarts from the basis the ray
// reaches where x0 stops. Equilibrated, the dual's phase-1 ray passed its check because its
// row activity 0.55 was measured against x0's entry, which the ray leaves alone (in held
// units against the 1 that x0's entry scales to). Every road ends at the optimum.
TEST(PrimalSimplex, RayStoppedBelowThePivotToleranceIsFollowed) {
    DenseLp lp;
    lp.objsen = -1;
    lp.obj = {-1, -3, -3, 1};
    lp.lb = {0, -1, -1e20, 0};
    lp.sense = "LGR";
    lp.rhs = {7820581537.296773, -2, -2};
    lp.rng = {0, 0, 1};
    lp.rows = {{2606860501906.0796, 30.471196890938486, 0, 0.55366884567135244},
               {-1, 0, -3, -1},
               {-1, 0, -1, -1}};
    for (int method : {1, 2}) {
        for (int scaind : {-1, 0, 1}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " scaind " << scaind);
            SpxFixture f;
            QVRsetintparam(f.env(), QVR_PARAM_SCAIND, scaind);
            QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, method);
            ASSERT_EQ(f.load(lp), 0);
            ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
            int stat = 0;
            double obj = 0.0;
            ASSERT_EQ(QVRsolution(f.env(), f.lp, &stat, &obj, nullptr, nullptr, nullptr,
                                  nullptr), 0);
            EXPECT_EQ(stat, 1);
            EXPECT_NEAR(obj, 56500065907.0, 1e-9 * 56500065907.0);
        }
    }
}

// Primal runs on data left unscaled, on rows whose entries span up to 27 decades, once ended
// "unbounded" where every dual run finds the optimum: the ray proved nothing in the caller's
// units, and an unscaled run had no re-solve to turn to. The verdict gives way to a run on
// scaled data, which ends at the optimum.
TEST(PrimalSimplex, UnscaledUnprovenVerdictsGiveWayToAScaledRun) {
    DenseLp boxed;    // optimum -0.5
    boxed.obj = {3, 3, 0, 0.5};
    boxed.lb = {0, 0, 0, -1};
    boxed.ub = {3, 1e20, 1e20, 1e20};
    boxed.sense = "LL";
    boxed.rhs = {-0.5, 1};
    boxed.rows = {{-87424.623748387196, -7.2701346527400411e-14, -2, 0},
                  {-8.245834954617047e-14, 0, -20124234147712.078, 0}};
    DenseLp greater;   // optimum 40741.5
    greater.objsen = -1;
    greater.obj = {-2, 0, -0.5, -3, 1};
    greater.ub = {1e20, 3, 1e20, 1e20, 1e20};
    greater.sense = "GLG";
    greater.rhs = {-99157402610305.172, -6.9414923353901061e-07, -0.5};
    greater.rows = {{0, 0, -7.6393298675489067e-13, 0, 0},
                    {-2, 0, 0, 0, -454378696.58170307},
                    {-2, 0, -2, -3.3016131594613889e-10, -1.227250535456169e-05}};
    DenseLp ranged;   // optimum 3.06211e9
    ranged.objsen = -1;
    ranged.obj = {-2, 0.5, 1, -0.5};
    ranged.lb = {-1e20, -1, 0, 0};
    ranged.ub = {1e20, 1e20, 3, 1e20};
    ranged.sense = "RL";
    ranged.rhs = {-2, -0.5};
    ranged.rng = {2644668579567.1875, 0};
    ranged.rows = {{2.6125804934073559e-09, -2, 0, -3},
                   {0, 0.30132901324209815, -194498107.57352954, 0}};
    const struct {
        const char *name;
        const DenseLp &lp;
    } cases[] = {{"boxed", boxed}, {"greater", greater}, {"ranged", ranged}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        double expected = 0.0;
        {
            SpxFixture ref;   // the dual under geometric scaling as the reference
            QVRsetintparam(ref.env(), QVR_PARAM_SCAIND, 1);
            ASSERT_EQ(ref.load(c.lp), 0);
            ASSERT_EQ(QVRdualopt(ref.env(), ref.lp), 0);
            ASSERT_EQ(QVRgetstat(ref.env(), ref.lp), 1);
            ASSERT_EQ(QVRgetobjval(ref.env(), ref.lp, &expected), 0);
        }
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, -1);
        ASSERT_EQ(f.load(c.lp), 0);
        const Result r = primal(f);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.stat, 1);
        EXPECT_NEAR(r.obj, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
    }
}
