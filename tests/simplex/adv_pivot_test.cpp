// The feasibility checks on a problem's basis and the method choice they drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simplex/spx_columns.h"
#include "spx_fixture.h"

namespace {

constexpr int kNone = 2100000000;

struct AdvPivot : testing::Test, SpxFixture {
    AdvPivot() { EXPECT_EQ(load(two_by_two()), 0); }
    void basis(int x, int y, int c1, int c2) {
        const int cstat[2] = {x, y}, rstat[2] = {c1, c2};
        ASSERT_EQ(QVRcopybase(env(), lp, cstat, rstat), 0);
    }
};

TEST_F(AdvPivot, ChecksOnAnOptimalBasisKeepItsStatus) {
    ASSERT_EQ(QVRdualopt(env(), lp), 0);
    int out = 0;
    EXPECT_EQ(QVRcheckpfeas(env(), lp, &out), 0);
    EXPECT_EQ(out, kNone);
    EXPECT_EQ(QVRgetstat(env(), lp), 1);
    EXPECT_EQ(QVRcheckdfeas(env(), lp, &out), 0);
    EXPECT_EQ(out, kNone);
    EXPECT_EQ(QVRchecksoln(env(), lp, &out), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(QVRgetstat(env(), lp), 1);
    double obj = 0;
    EXPECT_EQ(QVRgetobjval(env(), lp, &obj), 0);
    EXPECT_NEAR(obj, 1.4, 1e-9);
    EXPECT_EQ(QVRcheckpfeas(env(), lp, nullptr), 1004);
}

// min x with 4x + 16y = 3, x free and y fixed at 1, scaled (x by a factor other than 1): the
// basic x has no nonbasic column that could limit a dual step, so both steps are unlimited,
// 1e75, and stay so when the steps are brought back from the scaled units.
TEST(AdvPivotScaling, UnlimitedDualStepsStayUnlimited) {
    DenseLp m;
    m.obj = {1, 0};
    m.rows = {{4, 16}};
    m.sense = "E";
    m.rhs = {3};
    m.lb = {-1e20, 1};
    m.ub = {1e20, 1};
    SpxFixture f;
    ASSERT_EQ(f.load(m), 0);
    QVRsetintparam(f.env(), QVR_PARAM_SCAIND, 0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
    ASSERT_NE(f.lp->data->col_scale, nullptr);
    ASSERT_NE(f.lp->data->col_scale[0], 1.0);
    int idx[1] = {0};
    double down = 0, up = 0, mdown = 0, mup = 0;
    ASSERT_EQ(QVRdratio(f.env(), f.lp, idx, 1, &down, &up, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(QVRmdleave(f.env(), f.lp, idx, 1, &mdown, &mup), 0);
    for (double step : {down, up, mdown, mup}) EXPECT_EQ(step, kSpxUnlimited);
}

// min -2x - y with x + y <= 4 and 6x + 0.25y <= 100: at the optimum x = 4 the second row's
// slack is basic, s = 76 + 5.75y + 6s0, with reduced costs 1 for y and 2 for s0, so its dual
// steps are 1 / 5.75 one way and unlimited the other, whether or not the problem is scaled.
TEST(AdvPivotScaling, DualStepsOfABasicSlackAreInUserUnits) {
    DenseLp m;
    m.obj = {-2, -1};
    m.rows = {{1, 1}, {6, 0.25}};
    m.sense = "LL";
    m.rhs = {4, 100};
    for (int scaind : {-1, 0}) {
        SCOPED_TRACE(scaind);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, scaind);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
        if (scaind == 0) {
            ASSERT_NE(f.lp->data->row_scale, nullptr);
            ASSERT_NE(f.lp->data->row_scale[1], 1.0);
        }
        int idx[1] = {-2};
        double down = 0, up = 0;
        int dst = -1, ust = -1;
        ASSERT_EQ(QVRdratio(f.env(), f.lp, idx, 1, &down, &up, nullptr, nullptr, &dst, &ust), 0);
        EXPECT_EQ(down < up ? dst : ust, 0);
        EXPECT_NEAR(std::min(down, up), 1 / 5.75, 1e-12);
        EXPECT_EQ(std::max(down, up), kSpxUnlimited);
    }
}

// min -2x - y + z with 16x + 64y <= 64 and 6x + y - 3z <= 100: at the optimum x = 4 with the
// second row's slack basic. Raising y by 1, or lowering the first row's activity by 64, brings
// x to 0; raising z meets no bound, and its step stays the unlimited value. The steps are the caller's whatever the
// scaling, and so are the leaving variables.
TEST(AdvPivotScaling, PrimalStepsAreInUserUnits) {
    DenseLp m;
    m.obj = {-2, -1, 1};
    m.rows = {{16, 64, 0}, {6, 1, -3}};
    m.sense = "LL";
    m.rhs = {64, 100};
    for (int scaind : {-1, 0, 1}) {
        SCOPED_TRACE(scaind);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, scaind);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
        if (scaind >= 0) {
            const LpData *d = f.lp->data;
            ASSERT_NE(d->row_scale, nullptr);
            ASSERT_NE(d->row_scale[0], 1.0);
            if (scaind == 1) {
                ASSERT_NE(d->col_scale[1], 1.0);
                ASSERT_NE(d->col_scale[2], 1.0);
            }
        }
        int idx[3] = {1, -1, 2};
        double down[3] = {0, 0, 0}, up[3] = {0, 0, 0};
        int dl[3], ul[3], ust[3], dst[3];
        ASSERT_EQ(QVRpratio(f.env(), f.lp, idx, 3, down, up, dl, ul, nullptr, nullptr, ust,
                            dst),
                  0);
        EXPECT_EQ(ust[0], 0);
        EXPECT_NEAR(up[0], 1.0, 1e-9);
        EXPECT_EQ(ul[0], 0);
        EXPECT_EQ(dst[1], 0);
        EXPECT_NEAR(down[1], 64.0, 1e-9);
        EXPECT_EQ(dl[1], 0);
        EXPECT_EQ(ust[2], 2);
        EXPECT_EQ(up[2], kSpxUnlimited);
        EXPECT_EQ(ul[2], kNone);
    }
}

// min -x - 2y with r0: x + y <= 4 and r1: x - y >= 0, x in [0, 10], y in [0, 1]: at the optimum
// x = 3 is basic, y at its upper bound 1 and r0's slack at 0. A variable cannot leave the bound
// it sits at: y up and r0's activity up stop at once. y down flips to 0; r0's activity down
// frees its slack, and at 2 r1's surplus (2 - s0) reaches 0.
TEST(AdvPivotOwnBound, AStepNeverTakesAVariablePastItsOwnBound) {
    DenseLp m;
    m.obj = {-1, -2};
    m.rows = {{1, 1}, {1, -1}};
    m.sense = "LG";
    m.rhs = {4, 0};
    m.lb = {0, 0};
    m.ub = {10, 1};
    SpxFixture f;
    ASSERT_EQ(f.load(m), 0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    ASSERT_EQ(f.basis(), (std::vector<int>{1, 2, 0, 1}));
    int idx[2] = {1, -1};
    double down[2], up[2];
    int dl[2], ul[2], dst[2], ust[2];
    ASSERT_EQ(QVRpratio(f.env(), f.lp, idx, 2, down, up, dl, ul, nullptr, nullptr, ust, dst), 0);
    const struct {
        int k;
        bool up;
        double step;
        int leave;
    } cases[] = {{0, true, 0, 1}, {0, false, 1, 1}, {1, true, 0, -1}, {1, false, 2, -2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << idx[c.k] << (c.up ? " up" : " down"));
        EXPECT_EQ(c.up ? ust[c.k] : dst[c.k], 0);
        EXPECT_NEAR(c.up ? up[c.k] : down[c.k], c.step, 1e-12);
        EXPECT_EQ(c.up ? ul[c.k] : dl[c.k], c.leave);
    }
    // r0's slack entering by the caller's pivot rises off its bound: r1's surplus leaves and
    // the basis stays feasible, x = 1 and r0's slack 2.
    ASSERT_EQ(QVRpivot(f.env(), f.lp, -1, kNone, 0), 0);
    EXPECT_EQ(f.basis(), (std::vector<int>{1, 2, 1, 0}));
    int infeas = 0;
    ASSERT_EQ(QVRcheckpfeas(f.env(), f.lp, &infeas), 0);
    EXPECT_EQ(infeas, kNone);
    double x = 0;
    ASSERT_EQ(QVRgetx(f.env(), f.lp, &x, 0, 0), 0);
    EXPECT_NEAR(x, 1.0, 1e-12);
}

// min x / 2, x <= 0, with -x >= 1, x >= -4 and x = -3. The dual simplex leaves the equality
// row's artificial logical nonbasic "at upper"; the same basis copied into a fresh problem
// has it at lower. Either way the logical sits at 0 with no upper bound: the row's activity
// cannot rise, and falling it frees x down to -4, where the second row's surplus leaves.
TEST(AdvPivotOwnBound, AnEqualityRowAnswersTheSameWhateverItsLogicalsStatus) {
    DenseLp m;
    m.obj = {0.5};
    m.rows = {{-1}, {1}, {1}};
    m.sense = "GGE";
    m.rhs = {1, -4, -3};
    m.lb = {-1e20};
    m.ub = {0};
    SpxFixture solved, copied;
    ASSERT_EQ(solved.load(m), 0);
    ASSERT_EQ(QVRdualopt(solved.env(), solved.lp), 0);
    const std::vector<int> b = solved.basis();
    ASSERT_EQ(copied.load(m), 0);
    ASSERT_EQ(QVRcopybase(copied.env(), copied.lp, b.data(), b.data() + 1), 0);
    QVRsetintparam(copied.env(), QVR_PARAM_ITLIM, 0);
    ASSERT_EQ(QVRdualopt(copied.env(), copied.lp), 0);
    int at[2];
    SpxFixture *fs[2] = {&solved, &copied};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        SpxFixture &f = *fs[k];
        int idx = -3;
        double down = -1, up = -1;
        int dl = 0, ul = 0;
        ASSERT_EQ(QVRpratio(f.env(), f.lp, &idx, 1, &down, &up, &dl, &ul, nullptr, nullptr,
                            nullptr, nullptr),
                  0);
        const LpData *d = f.lp->data;
        ASSERT_EQ(d->artificial_end, d->slack_end + 1);
        at[k] = f.lp->solution->cstat[d->slack_end];
        EXPECT_NEAR(down, 1.0, 1e-12);
        EXPECT_EQ(dl, -2);
        EXPECT_EQ(up, 0.0);
        EXPECT_EQ(ul, -3);
    }
    EXPECT_EQ(at[0], BS_UPPER);
    EXPECT_EQ(at[1], BS_LOWER);
}

// -x / 8 in a row ranged from 3/8 to 3/8, x fixed at -3, and x + y <= 4, min -y: the simplex
// keeps the ranged row basic through an artificial logical while its range column, fixed, is
// nonbasic. The caller sees the row basic, and the ratio tests treat it so.
TEST(AdvPivotOwnBound, ARangedRowBasicByItsArtificialIsBasic) {
    DenseLp m;
    m.obj = {0, -1};
    m.rows = {{-0.125, 0}, {1, 1}};
    m.sense = "RL";
    m.rhs = {0.375, 4};
    m.rng = {0, 0};
    m.lb = {-3, 0};
    m.ub = {-3, 1e20};
    SpxFixture f;
    ASSERT_EQ(f.load(m), 0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    ASSERT_EQ(f.basis(), (std::vector<int>{0, 1, 1, 0}));
    int idx = -1;
    int dl = 0, ul = 0, dst = 0, ust = 0;
    ASSERT_EQ(QVRpratio(f.env(), f.lp, &idx, 1, nullptr, nullptr, &dl, &ul, nullptr, nullptr,
                        &ust, &dst),
              0);
    EXPECT_EQ(dst, 1267);
    EXPECT_EQ(ust, 1267);
    EXPECT_EQ(dl, kNone);
    EXPECT_EQ(ul, kNone);
    // As a basic variable it has dual steps; nothing limits them (the row only holds x).
    double down = 0, up = 0;
    ASSERT_EQ(QVRdratio(f.env(), f.lp, &idx, 1, &down, &up, nullptr, nullptr, &dst, &ust), 0);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(dst, 2);
    EXPECT_EQ(ust, 2);
    EXPECT_EQ(down, kSpxUnlimited);
    EXPECT_EQ(up, kSpxUnlimited);
}

TEST(AdvPivotScaling, ChecksAfterTheScalingChangesUnderAnOptimalBasis) {
    // max x + 50y with x + 100y in [50, 250] and 0.01x + y <= 2.5, x, y >= 0, solved
    // unscaled: optimal at x = 250, y = 0. The checks scale the data as the scaling parameter
    // now says; the stored basis stays optimal in the new units, with its status and values.
    DenseLp m;
    m.objsen = -1;
    m.obj = {1, 50};
    m.rows = {{1, 100}, {0.01, 1}};
    m.sense = "RL";
    m.rhs = {50, 2.5};
    m.rng = {200, 0};
    m.lb = {0, 0};
    m.ub = {1e20, 1e20};
    for (int check = 0; check < 3; ++check) {
        SCOPED_TRACE(check);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, -1);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, 0);
        int out = 0;
        if (check == 0) {
            EXPECT_EQ(QVRcheckpfeas(f.env(), f.lp, &out), 0);
            EXPECT_EQ(out, kNone);
        } else if (check == 1) {
            EXPECT_EQ(QVRcheckdfeas(f.env(), f.lp, &out), 0);
            EXPECT_EQ(out, kNone);
        } else {
            EXPECT_EQ(QVRchecksoln(f.env(), f.lp, &out), 0);
            EXPECT_EQ(out, 1);
        }
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
        std::vector<double> x(2);
        ASSERT_EQ(QVRgetx(f.env(), f.lp, x.data(), 0, 1), 0);
        EXPECT_NEAR(x[0], 250.0, 1e-9);
        EXPECT_NEAR(x[1], 0.0, 1e-9);
        double obj = 0;
        EXPECT_EQ(QVRgetobjval(f.env(), f.lp, &obj), 0);
        EXPECT_NEAR(obj, 250.0, 1e-9);
    }
}

TEST_F(AdvPivot, AStartBasisIsBuiltAfresh) {
    // x and c1's logical basic: c2 holds x at 1, c1's activity 1 falls short of 2.
    basis(1, 0, 1, 0);
    int out = 0;
    EXPECT_EQ(QVRcheckpfeas(env(), lp, &out), 0);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(QVRgetstat(env(), lp), 13);
    EXPECT_EQ(QVRchecksoln(env(), lp, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(QVRgetstat(env(), lp), 0);
    // The optimal basis, set to phase 2: both checks pass.
    basis(1, 1, 0, 0);
    EXPECT_EQ(QVRsetphase2(env(), lp), 0);
    EXPECT_EQ(QVRgetstat(env(), lp), 13);
    EXPECT_EQ(QVRchecksoln(env(), lp, &out), 0);
    EXPECT_EQ(out, 1);
    double obj = 0;
    EXPECT_EQ(QVRgetobjval(env(), lp, &obj), 0);
    EXPECT_NEAR(obj, 1.4, 1e-9);
}

TEST_F(AdvPivot, TheStartBasisChoosesTheMethod) {
    const struct {
        int advind, x, y, c1, c2;
        int method;
    } cases[] = {
        {1, 1, 1, 0, 0, 1},   // primal feasible: the primal keeps it
        {1, 1, 0, 1, 0, 2},   // primal infeasible: the dual repairs it
        {0, 1, 1, 0, 0, 2},   // ignored: one thread gives the dual
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.advind << c.x << c.y << c.c1 << c.c2);
        QVRsetintparam(env(), QVR_PARAM_ADVIND, c.advind);
        basis(c.x, c.y, c.c1, c.c2);
        EXPECT_EQ(QVRlpopt(env(), lp), 0);
        EXPECT_EQ(QVRgetmethod(env(), lp), c.method);
        EXPECT_EQ(QVRgetstat(env(), lp), 1);
        double obj = 0;
        EXPECT_EQ(QVRgetobjval(env(), lp, &obj), 0);
        EXPECT_NEAR(obj, 1.4, 1e-9);
    }
}

}  // namespace

namespace {

constexpr int kNoneIdx = 2100000000;

struct AdvRatio : testing::Test, SpxFixture {
    AdvRatio() {
        EXPECT_EQ(load(two_by_two()), 0);
        EXPECT_EQ(QVRdualopt(env(), lp), 0);
    }
};

TEST_F(AdvRatio, DualStepsOfTheBasicColumns) {
    // x + 0.2 s1 - 0.4 s2 and y - 0.6 s1 + 0.2 s2 are constant; s1 costs 0.4, s2 0.2.
    int idx[2] = {0, 1};
    double down[2] = {0, 0}, up[2] = {0, 0};
    int denter[2] = {0, 0}, uenter[2] = {0, 0}, dst[2] = {-1, -1}, ust[2] = {-1, -1};
    ASSERT_EQ(QVRdratio(env(), lp, idx, 2, down, up, denter, uenter, dst, ust), 0);
    EXPECT_NEAR(down[0], 2.0, 1e-9);
    EXPECT_NEAR(up[0], 0.5, 1e-9);
    EXPECT_NEAR(down[1], 1.0, 1e-9);
    EXPECT_NEAR(up[1], 0.4 / 0.6, 1e-9);
    EXPECT_EQ(denter[0], -1);
    EXPECT_EQ(uenter[0], -2);
    EXPECT_EQ(denter[1], -2);
    EXPECT_EQ(uenter[1], -1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dst[i], 0);
        EXPECT_EQ(ust[i], 0);
        EXPECT_EQ(idx[i], i);
    }
    // The estimate alone gives the same steps; a nonbasic column stops the list after the
    // entries before it were written.
    double d2[3] = {0, 0, 0}, u2[3] = {0, 0, 0};
    const int list[3] = {1, 0, 1};
    ASSERT_EQ(QVRmdleave(env(), lp, list, 3, d2, u2), 0);
    EXPECT_NEAR(d2[1], 2.0, 1e-9);
    EXPECT_NEAR(u2[2], 0.4 / 0.6, 1e-9);
    // A nonbasic row variable is not a column: index error.
    const int bad[1] = {3};
    t.errors.lines.clear();
    EXPECT_EQ(QVRmdleave(env(), lp, bad, 1, d2, u2), 1201);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1201: Column index 3 out of range.\n");
    // A basic row in dratio is answered per entry.
    int rows[1] = {-1};
    ASSERT_EQ(QVRdratio(env(), lp, rows, 1, down, up, denter, uenter, dst, ust), 0);
    EXPECT_EQ(dst[0], 1267);
    EXPECT_EQ(uenter[0], kNoneIdx);
}

TEST_F(AdvRatio, PrimalTestsAndTheirErrors) {
    int idx[2] = {0, -1};
    double down[2], up[2];
    int dl[2], ul[2], dls[2], uls[2], ust[2], dst[2];
    ASSERT_EQ(QVRpratio(env(), lp, idx, 2, down, up, dl, ul, dls, uls, ust, dst), 0);
    // x is basic: nothing to test.
    EXPECT_EQ(dst[0], 1267);
    EXPECT_EQ(ust[0], 1267);
    EXPECT_EQ(dl[0], kNoneIdx);
    EXPECT_EQ(ul[0], kNoneIdx);
    // r1's surplus at 0: lowering the row's activity is blocked at once (the surplus stays at
    // its bound); raising it by 4 brings x (0.8 - 0.2 s1) down to 0.
    EXPECT_EQ(dst[1], 0);
    EXPECT_NEAR(down[1], 0.0, 1e-12);
    EXPECT_EQ(dl[1], -1);
    EXPECT_EQ(ust[1], 0);
    EXPECT_NEAR(up[1], 4.0, 1e-9);
    EXPECT_EQ(ul[1], 0);
    EXPECT_EQ(uls[1], 0);
    EXPECT_EQ(QVRgetstat(env(), lp), 1);

    // Errors come before any state is touched.
    int bad[2] = {0, 2};
    EXPECT_EQ(QVRpratio(env(), lp, bad, 2, down, up, dl, ul, dls, uls, ust, dst), 1200);
    EXPECT_EQ(QVRdratio(env(), lp, bad, 2, down, up, dl, ul, dst, ust), 1200);
    bad[1] = -3;
    EXPECT_EQ(QVRdratio(env(), lp, bad, 2, down, up, dl, ul, dst, ust), 1200);
    EXPECT_EQ(QVRpratio(env(), lp, bad, -1, down, up, dl, ul, dls, uls, ust, dst), 1003);
    EXPECT_EQ(QVRpratio(env(), lp, nullptr, 1, down, up, dl, ul, dls, uls, ust, dst), 1004);
    warnings.lines.clear();
    EXPECT_EQ(QVRpratio(env(), lp, bad, 0, down, up, dl, ul, dls, uls, ust, dst), 0);
    EXPECT_EQ(warnings.all(), "Variable list empty.\n");
    EXPECT_EQ(QVRgetstat(env(), lp), 1);
}

TEST_F(AdvRatio, PivotsChosenByTheCaller) {
    // x leaves; the dual test takes the cheaper side, x up: s2 enters, dual feasibility
    // stays, and y = 1 from r1 leaves r2's surplus at -2.
    ASSERT_EQ(QVRpivot(env(), lp, kNoneIdx, 0, 0), 0);
    EXPECT_EQ(QVRgetstat(env(), lp), 13);
    EXPECT_EQ(basis(), (std::vector<int>{0, 1, 0, 1}));
    int feas = 0;
    ASSERT_EQ(QVRcheckpfeas(env(), lp, &feas), 0);
    EXPECT_EQ(feas, -2);
    ASSERT_EQ(QVRcheckdfeas(env(), lp, &feas), 0);
    EXPECT_EQ(feas, kNoneIdx);
    // Both given: x back for r2's surplus, the optimum again.
    ASSERT_EQ(QVRpivot(env(), lp, 0, -2, 0), 0);
    EXPECT_EQ(basis(), (std::vector<int>{1, 1, 0, 0}));
    ASSERT_EQ(QVRchecksoln(env(), lp, &feas), 0);
    EXPECT_EQ(feas, 1);
    double obj = 0;
    EXPECT_EQ(QVRgetobjval(env(), lp, &obj), 0);
    EXPECT_NEAR(obj, 1.4, 1e-9);
    // r1's surplus enters; the primal test stops it at 4, where x leaves: y = 3.
    ASSERT_EQ(QVRpivot(env(), lp, -1, kNoneIdx, 0), 0);
    EXPECT_EQ(basis(), (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(QVRgetobjval(env(), lp, &obj), 0);
    EXPECT_NEAR(obj, 3.0, 1e-9);
    ASSERT_EQ(QVRcheckpfeas(env(), lp, &feas), 0);
    EXPECT_EQ(feas, kNoneIdx);
    EXPECT_EQ(QVRpivot(env(), lp, 1, kNoneIdx, 0), 1267);   // y is basic
    EXPECT_EQ(QVRpivot(env(), lp, kNoneIdx, kNoneIdx, 0), 1267);
    EXPECT_EQ(QVRpivot(env(), lp, 2, kNoneIdx, 0), 1267);   // outside the columns
    EXPECT_EQ(QVRpivot(env(), lp, 0, 0, 2), 1267);          // x has no upper bound
    EXPECT_EQ(QVRpivot(env(), lp, 0, -2, 0), 1267);         // r2's surplus is not basic
    EXPECT_EQ(basis(), (std::vector<int>{0, 1, 1, 0}));
}

TEST(AdvPivotFlip, ABoundFlipMovesABoxedColumn) {
    SpxFixture f;
    DenseLp m = two_by_two();   // plus z in [0, 2] with cost 1 in r1
    m.obj.push_back(1);
    m.rows[0].push_back(1);
    m.rows[1].push_back(0);
    m.colnames.push_back("z");
    m.lb = {0, 0, 0};
    m.ub = {1e20, 1e20, 2};
    ASSERT_EQ(f.load(m), 0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    // z at its lower bound: down step 0; up, y reaches 0 when z is 1, before z's range of 2.
    int idx[1] = {2};
    double down = -1, up = -1;
    int dl = 0, ul = 0;
    ASSERT_EQ(QVRpratio(f.env(), f.lp, idx, 1, &down, &up, &dl, &ul, nullptr, nullptr, nullptr,
                        nullptr), 0);
    EXPECT_NEAR(down, 0.0, 1e-12);
    EXPECT_EQ(dl, 2);
    EXPECT_NEAR(up, 1.0, 1e-9);
    EXPECT_EQ(ul, 1);
    // The estimate of a nonbasic column fails after the entries before it were written.
    const int list[2] = {0, 2};
    double d2[2] = {-1, -1}, u2[2] = {-1, -1};
    f.t.errors.lines.clear();
    EXPECT_EQ(QVRmdleave(f.env(), f.lp, list, 2, d2, u2), 1251);
    EXPECT_EQ(f.t.errors.all(),
              "QOVRA Error  1251: Index must correspond to a basic variable.\n");
    EXPECT_GT(d2[0], 0.0);
    EXPECT_EQ(d2[1], -1.0);
    ASSERT_EQ(QVRpivot(f.env(), f.lp, 2, 2, 2), 0);
    int cst[3], rst[2];
    ASSERT_EQ(QVRgetbase(f.env(), f.lp, cst, rst), 0);
    EXPECT_EQ(cst[2], 2);
    EXPECT_EQ(cst[0], 1);
    EXPECT_EQ(cst[1], 1);
    double x[3];
    ASSERT_EQ(QVRgetx(f.env(), f.lp, x, 0, 2), 0);
    EXPECT_NEAR(x[2], 2.0, 1e-12);
    EXPECT_NEAR(x[0], 1.2, 1e-9);
    EXPECT_NEAR(x[1], -0.6, 1e-9);
}

// The row activities and slacks of the stored solution agree with its column values.
void expect_consistent_slacks(SpxFixture &f, const DenseLp &m) {
    const int n = (int)m.obj.size(), rows = (int)m.rows.size();
    std::vector<double> x(n), slack(rows);
    ASSERT_EQ(QVRgetx(f.env(), f.lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(QVRgetslack(f.env(), f.lp, slack.data(), 0, rows - 1), 0);
    for (int i = 0; i < rows; ++i) {
        double ax = 0;
        for (int j = 0; j < n; ++j) ax += m.rows[i][j] * x[j];
        EXPECT_NEAR(slack[i], m.rhs[i] - ax, 1e-9) << "row " << i;
    }
}

// The duals and reduced costs of the stored solution belong to its basis: d = c - A^T pi for
// every column, 0 for basic columns, and no dual on a row whose logical is basic.
void expect_consistent_duals(SpxFixture &f, const DenseLp &m) {
    const int n = (int)m.obj.size(), rows = (int)m.rows.size();
    std::vector<double> pi(rows), dj(n);
    ASSERT_EQ(QVRsolution(f.env(), f.lp, nullptr, nullptr, nullptr, pi.data(), nullptr, dj.data()), 0);
    const std::vector<int> b = f.basis();
    for (int j = 0; j < n; ++j) {
        double d = m.obj[j];
        for (int i = 0; i < rows; ++i) d -= m.rows[i][j] * pi[i];
        EXPECT_NEAR(dj[j], d, 1e-9) << "column " << j;
        if (b[j] == 1) {
            EXPECT_NEAR(d, 0.0, 1e-9) << "basic column " << j;
        }
    }
    for (int i = 0; i < rows; ++i) {
        if (b[n + i] == 1) {
            EXPECT_NEAR(pi[i], 0.0, 1e-9) << "row " << i;
        }
    }
}

TEST(AdvPivotCaller, PhaseTwoAfterAnUnboundedDualKeepsFixedBasicValues) {
    // x = 1, -2x >= -3, 3y <= 6 with x fixed at 1 (cost -2) and y free (cost 2): the dual
    // stops unbounded with x basic. Phase 2 from that basis has x at 1, not at the value 0
    // it has while fixed columns are moved into the right-hand side.
    SpxFixture f;
    DenseLp m;
    m.obj = {-2, 2};
    m.rows = {{1, 0}, {-2, 0}, {0, 3}};
    m.sense = "EGL";
    m.rhs = {1, -3, 6};
    m.lb = {1, -1e20};
    m.ub = {1, 1e20};
    ASSERT_EQ(f.load(m), 0);
    QVRsetintparam(f.env(), QVR_PARAM_SCAIND, -1);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.env(), f.lp), 2);
    ASSERT_EQ(f.basis()[0], 1);
    ASSERT_EQ(QVRsetphase2(f.env(), f.lp), 0);
    double x = 0;
    ASSERT_EQ(QVRgetx(f.env(), f.lp, &x, 0, 0), 0);
    EXPECT_NEAR(x, 1.0, 1e-12);
    expect_consistent_slacks(f, m);
}

TEST(AdvPivotCaller, AFixedBasicColumnOfASolvedStateLeavesAtItsValue) {
    // -y <= 2, y = 1, y fixed at 1 and basic at the optimum. The equality row's logical
    // enters for it: y stays at 1 and the first row's slack stays 3.
    SpxFixture f;
    DenseLp m;
    m.obj = {-6};
    m.rows = {{-1}, {1}};
    m.sense = "LE";
    m.rhs = {2, 1};
    m.lb = {1};
    m.ub = {1};
    ASSERT_EQ(f.load(m), 0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
    ASSERT_EQ(f.basis()[0], 1);
    ASSERT_EQ(QVRpivot(f.env(), f.lp, -2, 2100000000, 0), 0);
    ASSERT_NE(f.basis()[0], 1);
    expect_consistent_slacks(f, m);
}

TEST(AdvPivotCaller, APivotOnAZeroElementIsRefused) {
    SpxFixture f;
    DenseLp m = two_by_two();   // plus z in [0, 5], in r1 only
    m.obj.push_back(1);
    m.rows[0].push_back(1);
    m.rows[1].push_back(0);
    m.colnames.push_back("z");
    m.ub = {1e20, 1e20, 5};
    ASSERT_EQ(f.load(m), 0);
    const int cstat[3] = {0, 0, 0}, rstat[2] = {1, 1};
    ASSERT_EQ(QVRcopybase(f.env(), f.lp, cstat, rstat), 0);
    // z has no entry in r2: it cannot replace r2's surplus.
    EXPECT_EQ(QVRpivot(f.env(), f.lp, 2, -2, 0), 1267);
    EXPECT_EQ(f.basis(), (std::vector<int>{0, 0, 0, 1, 1}));
    // It can replace r1's: then z = 2 and the tableau column of r1's logical is B^-1 e_0.
    ASSERT_EQ(QVRpivot(f.env(), f.lp, 2, -1, 0), 0);
    EXPECT_EQ(f.basis(), (std::vector<int>{0, 0, 1, 0, 1}));
    double x[3];
    ASSERT_EQ(QVRgetx(f.env(), f.lp, x, 0, 2), 0);
    EXPECT_NEAR(x[2], 2.0, 1e-12);
    expect_consistent_slacks(f, m);
}

TEST(AdvPivotCaller, AFreeBasicColumnLeavesFreeAtZero) {
    // min x + 3y, x + y >= 1, x - y <= 3, x free, y >= 0: optimum x = 1, y = 0.
    SpxFixture f;
    DenseLp m;
    m.obj = {1, 3};
    m.rows = {{1, 1}, {1, -1}};
    m.sense = "GL";
    m.rhs = {1, 3};
    m.lb = {-1e20, 0};
    ASSERT_EQ(f.load(m), 0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
    const std::vector<int> optimal = f.basis();
    ASSERT_EQ(optimal[0], 1);
    // y replacing x cannot send x to a bound it lacks.
    for (int leavestat : {0, 2}) {
        EXPECT_EQ(QVRpivot(f.env(), f.lp, 1, 0, leavestat), 1267);
        EXPECT_EQ(f.basis(), optimal);
    }
    ASSERT_EQ(QVRpivot(f.env(), f.lp, 2100000000, 0, 0), 0);
    const std::vector<int> b = f.basis();
    EXPECT_EQ(b[0], 3);
    double x = -1;
    ASSERT_EQ(QVRgetx(f.env(), f.lp, &x, 0, 0), 0);
    EXPECT_EQ(x, 0.0);
    expect_consistent_slacks(f, m);
    // From there the primal finds the optimum again.
    ASSERT_EQ(QVRprimopt(f.env(), f.lp), 0);
    double obj = 0;
    EXPECT_EQ(QVRgetobjval(f.env(), f.lp, &obj), 0);
    EXPECT_NEAR(obj, 1.0, 1e-9);
}

}  // namespace

namespace {

struct PivotInOut : testing::Test, SpxFixture {
    void solve(const DenseLp &m) {
        ASSERT_EQ(load(m), 0);
        ASSERT_EQ(QVRdualopt(env(), lp), 0);
        t.errors.lines.clear();
        results.lines.clear();
        warnings.lines.clear();
    }
    void fix_x(double ub) {
        const int j = 0;
        const char lu = 'U';
        ASSERT_EQ(QVRchgbds(env(), lp, 1, &j, &lu, &ub), 0);
        const char l = 'L';
        const double zero = 0.0;
        ASSERT_EQ(QVRchgbds(env(), lp, 1, &j, &l, &zero), 0);
    }
};

TEST_F(PivotInOut, PivotInMakesTheRowLogicalsBasic) {
    solve(two_by_two());
    const int bad = 5;
    EXPECT_EQ(QVRpivotin(env(), lp, &bad, 1), 1203);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1203: Row index 5 out of range.\n");
    EXPECT_EQ(QVRpivotin(env(), lp, &bad, 3), 1003);
    // r1's surplus enters and x leaves at 4: y = 3, r2 tight.
    QVRsetintparam(env(), QVR_PARAM_SIMDISPLAY, 1);
    const int r1 = 0;
    ASSERT_EQ(QVRpivotin(env(), lp, &r1, 1), 0);
    EXPECT_EQ(results.all(), "1 row pivoted in.\n");
    EXPECT_EQ(QVRgetmethod(env(), lp), 8);
    EXPECT_EQ(QVRgetstat(env(), lp), 6);
    EXPECT_EQ(basis(), (std::vector<int>{0, 1, 1, 0}));
    int pfeas = 0, dfeas = 1;
    ASSERT_EQ(QVRsolninfo(env(), lp, nullptr, nullptr, &pfeas, &dfeas), 0);
    EXPECT_EQ(pfeas, 1);
    EXPECT_EQ(dfeas, 0);
    double obj = 0;
    EXPECT_EQ(QVRgetobjval(env(), lp, &obj), 0);
    EXPECT_NEAR(obj, 3.0, 1e-9);
    // Only basic rows listed, or none: the early returns whatever SIMDISPLAY says.
    for (int display : {1, 0}) {
        QVRsetintparam(env(), QVR_PARAM_SIMDISPLAY, display);
        warnings.lines.clear();
        ASSERT_EQ(QVRpivotin(env(), lp, &r1, 1), 0);
        ASSERT_EQ(QVRpivotin(env(), lp, &r1, 0), 0);
        EXPECT_EQ(warnings.all(), display ? "All indicated row variables are basic.\nNo rows to "
                                            "pivot in.\n"
                                          : "");
        EXPECT_EQ(QVRgetmethod(env(), lp), 8);
    }
}

TEST_F(PivotInOut, DualsBelongToTheBasisPivotedTo) {
    // min -x - 3y - z, -x <= 1, x in [-2, 1], y fixed at -3, z in [-3, 0]. The row's logical
    // taken out for x, z flipped to its lower bound, the logical pivoted in again: the duals
    // and reduced costs are those of the basis pivoted to, the fixed column's included.
    DenseLp m;
    m.obj = {-1, -3, -1};
    m.rows = {{-1, 0, 0}};
    m.sense = "L";
    m.rhs = {1};
    m.lb = {-2, -3, -3};
    m.ub = {1, -3, 0};
    solve(m);
    ASSERT_EQ(QVRgetstat(env(), lp), 1);
    ASSERT_EQ(QVRpivot(env(), lp, kNone, -1, 0), 0);
    ASSERT_EQ(basis()[0], 1);
    ASSERT_EQ(QVRpivot(env(), lp, 2, 2, 0), 0);
    expect_consistent_duals(*this, m);
    const int row = 0;
    ASSERT_EQ(QVRpivotin(env(), lp, &row, 1), 0);
    ASSERT_EQ(basis()[3], 1);
    expect_consistent_duals(*this, m);
    expect_consistent_slacks(*this, m);
    // After an unbounded primal run on min -y, x - y >= 0, x + y >= 1, x, y >= 0: the
    // surplus of the second row is pivoted in.
    DenseLp u;
    u.obj = {0, -1};
    u.rows = {{1, -1}, {1, 1}};
    u.sense = "GG";
    u.rhs = {0, 1};
    ASSERT_EQ(load(u), 0);
    ASSERT_EQ(QVRprimopt(env(), lp), 0);
    ASSERT_EQ(QVRgetstat(env(), lp), 2);
    const int second = 1;
    ASSERT_EQ(QVRpivotin(env(), lp, &second, 1), 0);
    ASSERT_EQ(basis()[3], 1);
    expect_consistent_duals(*this, u);
    expect_consistent_slacks(*this, u);
}

TEST_F(PivotInOut, PivotOutInTheDualsPhaseOneLeavesTrueValues) {
    // x fixed at -3, z fixed at 0, y >= 0: x + 5z >= -3, x - 2y <= 13, costs -5, 1, -6. The
    // basis with x in it is dual infeasible (y's cost), so x leaves in the dual's phase 1.
    DenseLp m;
    m.obj = {-5, -6, 1};
    m.rows = {{1, 0, 5}, {1, -2, 0}};
    m.sense = "GL";
    m.rhs = {-3, 13};
    m.lb = {-3, 0, 0};
    m.ub = {-3, 1e20, 0};
    ASSERT_EQ(load(m), 0);
    QVRsetintparam(env(), QVR_PARAM_SCAIND, -1);
    const int cstat[3] = {1, 0, 0}, rstat[2] = {0, 1};
    ASSERT_EQ(QVRcopybase(env(), lp, cstat, rstat), 0);
    const int fixed[2] = {0, 2};
    ASSERT_EQ(QVRpivotout(env(), lp, fixed, 2), 0);
    ASSERT_NE(basis()[0], 1);
    expect_consistent_slacks(*this, m);
}

TEST_F(PivotInOut, ALogicalThatCannotEnterStaysAtItsBound) {
    // x + y in [5, 9] with x free and basic: the row's logical, at 9, moves x alone both ways
    // and no step is bounded, so it stays where it is, at the top of the range.
    DenseLp m;
    m.obj = {0, 1};
    m.rows = {{1, 1}};
    m.sense = "R";
    m.rhs = {9};
    m.rng = {-4};
    m.lb = {-1e20, 0};
    ASSERT_EQ(load(m), 0);
    const int cstat[2] = {1, 0}, rstat[1] = {2};
    ASSERT_EQ(QVRcopybase(env(), lp, cstat, rstat), 0);
    const int row = 0;
    ASSERT_EQ(QVRpivotin(env(), lp, &row, 1), 0);
    EXPECT_EQ(basis(), (std::vector<int>{1, 0, 2}));
    double x[2], slack = -1;
    ASSERT_EQ(QVRgetx(env(), lp, x, 0, 1), 0);
    ASSERT_EQ(QVRgetslack(env(), lp, &slack, 0, 0), 0);
    EXPECT_NEAR(x[0], 9.0, 1e-12);
    EXPECT_NEAR(slack, 0.0, 1e-12);
}

TEST_F(PivotInOut, PivotOutStartsFromTheValuesOfItsBasis) {
    // -5x + 3y = 12, -2y = 2, x fixed at -3, y free; both columns basic in a start basis
    // without values. x cannot leave (only the rows' artificials could enter), and the
    // solution left is the basis's own: y = -1.
    DenseLp m;
    m.obj = {0, 2};
    m.rows = {{-5, 3}, {0, -2}};
    m.sense = "EE";
    m.rhs = {12, 2};
    m.lb = {-3, -1e20};
    m.ub = {-3, 1e20};
    ASSERT_EQ(load(m), 0);
    const int cstat[2] = {1, 1}, rstat[2] = {0, 0};
    ASSERT_EQ(QVRcopybase(env(), lp, cstat, rstat), 0);
    const int fixed = 0;
    ASSERT_EQ(QVRpivotout(env(), lp, &fixed, 1), 0);
    double x[2];
    ASSERT_EQ(QVRgetx(env(), lp, x, 0, 1), 0);
    EXPECT_NEAR(x[0], -3.0, 1e-12);
    EXPECT_NEAR(x[1], -1.0, 1e-12);
    expect_consistent_slacks(*this, m);
    // From a solved state: y fixed at 1 pivoted in for the logical of -y <= 3 sits at -3;
    // pivoted out it goes back to 1, not past it, and the row's slack is 4.
    DenseLp u;
    u.obj = {3};
    u.rows = {{-1}};
    u.sense = "L";
    u.rhs = {3};
    u.lb = {1};
    u.ub = {1};
    solve(u);
    ASSERT_EQ(QVRpivot(env(), lp, 0, -1, 0), 0);
    ASSERT_EQ(QVRgetx(env(), lp, x, 0, 0), 0);
    ASSERT_NEAR(x[0], -3.0, 1e-12);
    ASSERT_EQ(QVRpivotout(env(), lp, &fixed, 1), 0);
    EXPECT_EQ(basis(), (std::vector<int>{0, 1}));
    ASSERT_EQ(QVRgetx(env(), lp, x, 0, 0), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-12);
    expect_consistent_slacks(*this, u);
}

TEST_F(PivotInOut, AnEqualityRowGetsAnArtificialLogical) {
    // min x + 2y, x + y = 2, x - y <= 1: x = 1.5, y = 0.5.
    DenseLp m;
    m.obj = {1, 2};
    m.rows = {{1, 1}, {1, -1}};
    m.sense = "EL";
    m.rhs = {2, 1};
    solve(m);
    QVRsetintparam(env(), QVR_PARAM_SIMDISPLAY, 1);
    const int r0 = 0;
    ASSERT_EQ(QVRpivotin(env(), lp, &r0, 1), 0);
    EXPECT_EQ(results.all(), "1 row pivoted in.\n");
    const std::vector<int> b = basis();
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(QVRgetstat(env(), lp), 6);
}

TEST_F(PivotInOut, ARowAtItsUpperRangeIsNotBasic) {
    // min -x, 1 <= x <= 4 as a range, x <= 10: the row ends at its upper end (status 2), which
    // the all-basic test must not take for basic.
    for (const HandSolvedLp &c : hand_solved_lps())
        if (std::string(c.name) == "ranged row") solve(c.lp);
    ASSERT_EQ(basis(), (std::vector<int>{1, 2}));
    QVRsetintparam(env(), QVR_PARAM_SIMDISPLAY, 1);
    const int r0 = 0;
    ASSERT_EQ(QVRpivotin(env(), lp, &r0, 1), 0);
    EXPECT_EQ(warnings.all(), "");
    EXPECT_EQ(results.all(), "1 row pivoted in.\n");
    EXPECT_EQ(basis()[1], 1);
    EXPECT_EQ(QVRgetmethod(env(), lp), 8);
}

TEST_F(PivotInOut, PivotOutTakesFixedColumnsOnly) {
    solve(two_by_two());
    const int x = 0;
    EXPECT_EQ(QVRpivotout(env(), lp, &x, 1), 1221);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1221: Only fixed variables are pivoted out.\n");
    fix_x(1e-10);
    EXPECT_EQ(QVRpivotout(env(), lp, &x, 1), 1221);
    const int bad = 2;
    EXPECT_EQ(QVRpivotout(env(), lp, &bad, 1), 1201);
    // Fixed within 1e-10 and basic in the start: x leaves, r2's surplus takes its place.
    fix_x(1e-11);
    QVRsetintparam(env(), QVR_PARAM_SIMDISPLAY, 1);
    ASSERT_EQ(QVRpivotout(env(), lp, &x, 1), 0);
    EXPECT_EQ(results.all(), "One variable pivoted out.\n");
    EXPECT_EQ(QVRgetmethod(env(), lp), 9);
    EXPECT_EQ(QVRgetstat(env(), lp), 6);
    const std::vector<int> b = basis();
    EXPECT_NE(b[0], 1);
    EXPECT_EQ(b[1], 1);
    int pfeas = 1, dfeas = 0;
    ASSERT_EQ(QVRsolninfo(env(), lp, nullptr, nullptr, &pfeas, &dfeas), 0);
    EXPECT_EQ(pfeas, 0);
    // Now nonbasic: the early return.
    warnings.lines.clear();
    ASSERT_EQ(QVRpivotout(env(), lp, &x, 1), 0);
    EXPECT_EQ(warnings.all(), "All indicated variables are nonbasic.\n");
}

TEST_F(PivotInOut, StartValuesAndMissingBasesAreRefused) {
    ASSERT_EQ(load(two_by_two()), 0);
    const int r1 = 0, x = 0;
    EXPECT_EQ(QVRpivotin(env(), lp, &r1, 1), 1262);
    const int cstat[2] = {1, 1}, rstat[2] = {0, 0};
    const double xv[2] = {0.8, 0.6};
    ASSERT_EQ(QVRcopystart(env(), lp, cstat, rstat, xv, nullptr, nullptr, nullptr), 0);
    const double zero = 0.0;
    const char b = 'B';
    ASSERT_EQ(QVRchgbds(env(), lp, 1, &x, &b, &zero), 0);
    EXPECT_EQ(QVRpivotout(env(), lp, &x, 1), 1255);
}

}  // namespace

namespace {

// A superbasic logical entering with no blocking row reaches its own bound 0 and sits at its
// lower bound there, for the logicals of 'G' and of 'L' rows alike; the ratio test reports
// that status too.
TEST(AdvPivotFlip, ASuperbasicLogicalStoppedByItsOwnBoundEndsAtItsLowerBound) {
    for (const char *sense : {"GG", "LL"}) {
        SCOPED_TRACE(sense);
        SpxFixture f;
        DenseLp m = two_by_two();
        if (sense[0] == 'L') {   // the same rows negated
            for (auto &row : m.rows)
                for (double &a : row) a = -a;
            for (double &b : m.rhs) b = -b;
            m.sense = sense;
        }
        ASSERT_EQ(f.load(m), 0);
        ASSERT_EQ(QVRprimopt(f.env(), f.lp), 0);
        Problem *lp = f.lp;
        SolutionState *sol = lp->solution;
        const int logical = lp->data->range_end;   // r1's
        // At 1, r1 reads 3: x = 0.6, y = 1.2. Back to 0 no basic variable blocks; the other
        // way x reaches 0 when the logical is at 4.
        sol->cstat[logical] = BS_FREE;
        ASSERT_EQ(svec_list_put(&sol->psb_list, logical, 1.0), 0);
        // The logical falls back to 0 as a 'G' row's activity falls and as an 'L' row's rises.
        int idx = -1;
        double ratio[2] = {-1, -1};
        int ls[2] = {-1, -1};
        ASSERT_EQ(QVRpratio(f.env(), lp, &idx, 1, &ratio[0], &ratio[1], nullptr, nullptr, &ls[0],
                            &ls[1], nullptr, nullptr),
                  0);
        const int back = sense[0] == 'G' ? 0 : 1;
        EXPECT_NEAR(ratio[back], 1.0, 1e-9);
        EXPECT_EQ(ls[back], BS_LOWER);
        ASSERT_EQ(QVRpivot(f.env(), lp, -1, kNone, 0), 0);
        EXPECT_EQ(sol->cstat[logical], BS_LOWER);
        EXPECT_EQ(sol->psb_list.length, 0);
        EXPECT_EQ(sol->cstat[0], BS_BASIC);
        EXPECT_EQ(sol->cstat[1], BS_BASIC);
    }
}

}  // namespace
