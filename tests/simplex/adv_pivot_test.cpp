// The feasibility checks on a problem's basis and the method choice they drive.
#include <gtest/gtest.h>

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
