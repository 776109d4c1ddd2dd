// The presolve interface: what presolve did with each row and column, the maps between the
// original and the reduced problem, protected columns and the bound analysis without presolve.
#include "presolve_fixture.h"

namespace {

// A ranged row, then an 'L' row, over four columns with costs pulling them against both rows,
// and a fifth column fixed at 1, the only thing presolve removes.
LpCase ranged_case() {
    LpCase c;
    c.objsen = -1;
    c.obj = {3, 2, 4, 1, 1};
    c.rhs = {1, 12};
    c.rng = {5, 0};
    c.sense = "RL";
    c.lb = {0, 0, 0, 0, 1};
    c.ub = {10, 10, 10, 10, 1};
    c.cols = {{{0, 1}, {1, 2}}, {{0, 1}, {1, 1}}, {{0, 2}, {1, 3}}, {{0, 1}, {1, 5}},
              {{1, 1}}};
    return c;
}

// x + y <= 2 and x + 3y >= 9 with 0 <= x, y <= 10: the first row bounds x and y by 2, so
// the second cannot hold.
LpCase implied_infeasible_case() {
    LpCase c;
    c.obj = {1, 1};
    c.rhs = {2, 9};
    c.sense = "LG";
    c.lb = {0, 0};
    c.ub = {10, 10};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, 3}}};
    return c;
}

}  // namespace

TEST(PresolveInterface, StatusBeforePresolveWritesOnlyThePresolveStatus) {
    PresolveEnv t;
    ASSERT_EQ(t.load(cheaper_twin_case()), 0);
    int prestat = 7;
    std::vector<int> cstat(2, 77), rstat(1, 77);
    EXPECT_EQ(QVRgetprestat(t.env, t.lp, &prestat, cstat.data(), rstat.data(), nullptr, nullptr),
              0);
    EXPECT_EQ(prestat, 0);
    EXPECT_EQ(cstat, std::vector<int>(2, 77));
    EXPECT_EQ(rstat, std::vector<int>(1, 77));
    EXPECT_EQ(QVRgetprestat(t.env, t.lp, nullptr, nullptr, nullptr, nullptr, nullptr),
              QVRERR_NULL_POINTER);
    QVRLPptr red = nullptr;
    EXPECT_EQ(QVRgetredlp(t.env, t.lp, nullptr), QVRERR_NULL_POINTER);
    EXPECT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
    EXPECT_EQ(red, nullptr);
    EXPECT_EQ(QVREgetorigcolind(t.env, t.lp, 1), 1);
    EXPECT_EQ(QVREgetorigrowind(t.env, t.lp, 0), 0);
}

TEST(PresolveInterface, RemovedColumnGetsANegativeStatusAndTheSolveIsExact) {
    PresolveEnv t;
    ASSERT_EQ(t.load(cheaper_twin_case()), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    int prestat = -1;
    std::vector<int> cstat(2, 77), rstat(1, 77);
    ASSERT_EQ(QVRgetprestat(t.env, t.lp, &prestat, cstat.data(), rstat.data(), nullptr, nullptr),
              0);
    EXPECT_LT(cstat[0], 0);
    QVRLPptr red = nullptr;
    ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
    if (prestat == 1) {
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(cstat[1], 0);
        EXPECT_EQ(QVREgetorigcolind(t.env, t.lp, 0), 1);
    } else {
        EXPECT_EQ(prestat, 2);
        EXPECT_EQ(red, nullptr);
    }
    Result r = solve(t, {});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(near(r.x, {0, 1}, 1e-9));
    EXPECT_TRUE(near(r.pi, {1}, 1e-9));
    EXPECT_TRUE(near(r.dj, {1, 0}, 1e-9));
}

TEST(PresolveInterface, MapsMatchTheReducedProblem) {
    PresolveEnv t;
    LpCase c = ranged_case();
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 1), 0);
    QVRLPptr red = nullptr;
    ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
    ASSERT_NE(red, nullptr);
    const int rn = QVRgetnumcols(t.env, red), rm = QVRgetnumrows(t.env, red);
    ASSERT_EQ(rm, 2);
    ASSERT_EQ(rn, 5);   // the four columns and the range column of row 0
    int prestat = 0;
    std::vector<int> cstat(5), rstat(2), ocol(rn, 77), orow(rm, 77);
    ASSERT_EQ(QVRgetprestat(t.env, t.lp, &prestat, cstat.data(), rstat.data(), ocol.data(),
                            orow.data()),
              0);
    EXPECT_EQ(prestat, 1);
    EXPECT_LT(cstat[4], 0);
    // The ranged row is an equality with its range column in the reduced problem.
    EXPECT_EQ(rstat[0], -3);
    EXPECT_EQ(orow[0], -1);
    EXPECT_EQ(rstat[1], 1);
    EXPECT_EQ(orow[1], 1);
    EXPECT_EQ(QVREgetorigrowind(t.env, t.lp, 1), 1);
    EXPECT_EQ(QVREgetorigrowind(t.env, t.lp, 5), -1);
    std::vector<int> seen(rn, 0);
    for (int j = 0; j < 4; ++j) {
        ASSERT_GE(cstat[j], 0);
        EXPECT_EQ(ocol[cstat[j]], j);
        EXPECT_EQ(QVREgetorigcolind(t.env, t.lp, cstat[j]), j);
        seen[cstat[j]] = 1;
        // The reduced column carries the original column's cost.
        double a = 0, b = 0;
        QVRgetobj(t.env, t.lp, &a, j, j);
        QVRgetobj(t.env, red, &b, cstat[j], cstat[j]);
        EXPECT_EQ(a, b);
    }
    for (int k = 0; k < rn; ++k) {
        if (seen[k]) continue;
        EXPECT_EQ(ocol[k], -1);
        // The range column of the first ranged row.
        EXPECT_EQ(QVREgetorigcolind(t.env, t.lp, k), -1);
    }
}

TEST(PresolveInterface, DualFormHasNoStatusMaps) {
    PresolveEnv t;
    ASSERT_EQ(t.load(ranged_case()), 0);
    QVRsetintparam(t.env, QVR_PARAM_PREDUAL, 1);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 1), 0);
    ASSERT_NE(t.lp->presolve, nullptr);
    ASSERT_EQ(t.lp->presolve->dual_form, 1);
    int prestat = 0;
    EXPECT_EQ(QVRgetprestat(t.env, t.lp, &prestat, nullptr, nullptr, nullptr, nullptr),
              Err::NotForDualForm);
    EXPECT_EQ(t.errors.all(),
              "QOVRA Error  1119: The feature is not available for solving dual formulation.\n");
}

TEST(PresolveInterface, FreePresolveFreesAProtectedRecord) {
    PresolveEnv t;
    ASSERT_EQ(t.load(ranged_case()), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 1), 0);
    ASSERT_NE(t.lp->presolve, nullptr);
    t.lp->presolve->keep_state = PRE_KEEP_PROTECTED;
    EXPECT_EQ(QVRfreepresolve(t.env, t.lp), 0);
    EXPECT_EQ(t.lp->presolve, nullptr);
}

// A factor of the presolved problem may have grown its file multipliers; freeing the record
// hands the larger ones to the original problem, whose next factor starts from them.
TEST(PresolveInterface, FreeingKeepsTheLargerFactorMultipliers) {
    PresolveEnv t;
    ASSERT_EQ(t.load(ranged_case()), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 1), 0);
    ASSERT_NE(t.lp->presolve, nullptr);
    ASSERT_NE(t.lp->presolve->reduced, nullptr);
    t.lp->factor_sizing.rfile_mult = 2.0;
    t.lp->factor_sizing.cfile_mult = 5.0;
    t.lp->presolve->reduced->factor_sizing.rfile_mult = 9.0;
    t.lp->presolve->reduced->factor_sizing.cfile_mult = 4.0;
    EXPECT_EQ(pre_free(t.env, t.lp), 0);
    EXPECT_EQ(t.lp->presolve, nullptr);
    EXPECT_EQ(t.lp->factor_sizing.rfile_mult, 9.0);
    EXPECT_EQ(t.lp->factor_sizing.cfile_mult, 5.0);
}

TEST(PresolveInterface, ProtectedColumns) {
    PresolveEnv t;
    ASSERT_EQ(t.load(ranged_case()), 0);
    const int cols[3] = {0, 2, 3};
    ASSERT_EQ(QVRcopyprotected(t.env, t.lp, 3, cols), 0);
    int cnt = -1, surplus = 0;
    EXPECT_EQ(QVRgetprotected(t.env, t.lp, &cnt, nullptr, 0, &surplus),
              QVRERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(surplus, -3);
    EXPECT_EQ(cnt, 0);
    EXPECT_EQ(t.errors.all(), "");
    std::vector<int> got(4, 77);
    ASSERT_EQ(QVRgetprotected(t.env, t.lp, &cnt, got.data(), 4, &surplus), 0);
    EXPECT_EQ(cnt, 3);
    EXPECT_EQ(surplus, 1);
    EXPECT_EQ(got, (std::vector<int>{0, 2, 3, 77}));
    EXPECT_EQ(QVRgetprotected(t.env, t.lp, &cnt, got.data(), 2, &surplus),
              QVRERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(QVRgetprotected(t.env, t.lp, &cnt, got.data(), 4, nullptr), QVRERR_NULL_POINTER);

    // Every failure leaves no protected columns; indices are checked whatever DATACHECK says.
    const int bad[2] = {1, 5};
    for (int datacheck : {0, 1}) {
        QVRsetintparam(t.env, QVR_PARAM_DATACHECK, datacheck);
        ASSERT_EQ(QVRcopyprotected(t.env, t.lp, 3, cols), 0);
        EXPECT_EQ(QVRcopyprotected(t.env, t.lp, 2, bad), QVRERR_COL_INDEX_RANGE);
        ASSERT_EQ(QVRgetprotected(t.env, t.lp, &cnt, got.data(), 4, &surplus), 0);
        EXPECT_EQ(cnt, 0);
    }
    EXPECT_EQ(QVRcopyprotected(t.env, t.lp, -1, cols), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(QVRcopyprotected(t.env, t.lp, 2, nullptr), QVRERR_NULL_POINTER);
    const int twice[2] = {1, 1};
    EXPECT_EQ(QVRcopyprotected(t.env, t.lp, 2, twice), Err::DuplicateEntry);
    QVRsetintparam(t.env, QVR_PARAM_DATACHECK, 0);
    EXPECT_EQ(QVRcopyprotected(t.env, t.lp, 0, nullptr), 0);
}

TEST(PresolveInterface, NextPresolveReadsTheProtectedColumns) {
    PresolveEnv t;
    ASSERT_EQ(t.load(ranged_case()), 0);
    const int col = 2;
    ASSERT_EQ(QVRcopyprotected(t.env, t.lp, 1, &col), 0);
    ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
    ASSERT_NE(t.lp->presolve->protect, nullptr);
    EXPECT_EQ(t.lp->presolve->protect[2], 1);
    EXPECT_EQ(t.lp->presolve->protect[0], 0);
    pre_free(t.env, t.lp);
}

TEST(PresolveInterface, BasicPresolveBoundsAndRows) {
    PresolveEnv t;
    ASSERT_EQ(t.load(implied_infeasible_case()), 0);
    std::vector<double> lb(2), ub(2);
    // Without row statuses nothing is judged infeasible: only the bounds come back.
    ASSERT_EQ(QVRbasicpresolve(t.env, t.lp, lb.data(), ub.data(), nullptr), 0);
    EXPECT_EQ(ub, (std::vector<double>{2, 2}));
    std::vector<int> rstat(2, 77);
    QVRsetintparam(t.env, QVR_PARAM_PREDISP, 1);
    EXPECT_EQ(QVRbasicpresolve(t.env, t.lp, lb.data(), ub.data(), rstat.data()),
              Err::PresolveInfeasible);
    EXPECT_NE(t.results.all().find("Implied bounds make row 'c2' infeasible.\n"),
              std::string::npos);
    // Dual reductions only: the rows are not judged.
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 2);
    EXPECT_EQ(QVRbasicpresolve(t.env, t.lp, lb.data(), ub.data(), rstat.data()), 0);
    EXPECT_EQ(rstat, (std::vector<int>{0, 0}));
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 3);

    // x + y <= 30 cannot bind under the bounds; x - y >= -5 can, and bounds nothing new.
    LpCase c = implied_infeasible_case();
    c.rhs = {30, -5};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}};
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(QVRbasicpresolve(t.env, t.lp, lb.data(), ub.data(), rstat.data()), 0);
    EXPECT_EQ(rstat, (std::vector<int>{-1, 0}));
    EXPECT_EQ(lb, (std::vector<double>{0, 0}));
    EXPECT_EQ(ub, (std::vector<double>{10, 10}));
}
