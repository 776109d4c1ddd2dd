// The cut-validity check: a reference solution given to a run, the cuts handed to the pool
// evaluated at it while the check applies, and a run failed by a cut that cuts it off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/error_codes.h"
#include "mip/cut_check_run.h"
#include "mipcuts/cut_check.h"
#include "separator_fixture.h"

namespace {

// Sets the reference for one test and clears it afterwards.
struct Reference {
    explicit Reference(const std::vector<double> &x) {
        EXPECT_EQ(cut_check_set_reference(x.data(), static_cast<int>(x.size())), 0);
    }
    ~Reference() {
        cut_check_arm(0);
        cut_check_set_reference(nullptr, 0);
    }
};

// A separator that only tests use: hands x_j <= 0 to the pool under the given type.
int separate_column_at_zero(CutPool *pool, int slot, int type, int j) {
    int ind[1] = {j};
    double val[1] = {1.0};
    return cut_pool_add_fields(pool, slot, type, 1, 0.0, 'L', ind, val, nullptr, nullptr);
}

// max x1 + x2 + x3 subject to 3 (x1 + x2 + x3) <= 5 over binaries; optimum 1.
SeparatorFixture cover_model() {
    return SeparatorFixture(-1, {1, 1, 1}, {{3, 3, 3}}, "L", {5}, "BBB", {0, 0, 0}, {1, 1, 1});
}

TEST(CutCheck, TestSeparatorCuttingOffTheReferenceFailsWithItsType) {
    SeparatorFixture f = cover_model();
    ASSERT_EQ(f.setup(), 0);
    Reference ref({0, 1, 0});
    ASSERT_EQ(mip_cut_check_prepare(f.lp, f.lp), 0);
    ASSERT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 1);
    CutPool *pool = f.ctx()->cut_pool;
    // Disarmed, nothing is evaluated.
    EXPECT_EQ(separate_column_at_zero(pool, 0, CUT_MIR, 1), 0);
    cut_check_arm(1);
    // User cuts, lazy constraints and local rows are exempt; x1 <= 0 holds at x*.
    for (int type : {CUT_USER, CUT_LAZY, CUT_LOCAL})
        EXPECT_EQ(separate_column_at_zero(pool, 0, type, 1), 0) << type;
    EXPECT_EQ(separate_column_at_zero(pool, 0, CUT_MIR, 0), 0);
    int type = -1;
    double violation = 0.0;
    EXPECT_EQ(cut_check_failure(&type, &violation), 0);
    // x2 <= 0 cuts x* off: refused, the first refusal is recorded with its type.
    EXPECT_EQ(separate_column_at_zero(pool, 0, CUT_MIR, 1), -Err::CutInvalid);
    EXPECT_EQ(separate_column_at_zero(pool, 0, CUT_GOMORY, 1), -Err::CutInvalid);
    ASSERT_EQ(cut_check_failure(&type, &violation), 1);
    EXPECT_EQ(type, CUT_MIR);
    EXPECT_DOUBLE_EQ(violation, 1.0);
    EXPECT_EQ(f.cuts().size(), 5u);   // the refused cuts are not stored
    EXPECT_EQ(mip_cut_check_report(f.env(), -Err::CutInvalid), -Err::CutInvalid);
    EXPECT_EQ(f.t.errors.all(),
              "Cut check: a cut of type 5 ('m') cuts off the reference solution by 1.\n");
}

// The check applies only while x* lies within the node's bounds, no incumbent is at least as
// good as x*, and x* has one value per column.
TEST(CutCheck, WhenTheCheckApplies) {
    SeparatorFixture f = cover_model();
    ASSERT_EQ(f.setup(), 0);
    {
        Reference ref({0, 1});
        ASSERT_EQ(mip_cut_check_prepare(f.lp, f.lp), 0);
        EXPECT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 0);
    }
    Reference ref({0, 1, 0});
    ASSERT_EQ(mip_cut_check_prepare(f.lp, f.lp), 0);
    EXPECT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 1);
    ASSERT_EQ(QVRchgbds(f.env(), f.node_lp(), 1, std::vector<int>{1}.data(), "U",
                        std::vector<double>{0.0}.data()),
              0);
    EXPECT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 0);
    ASSERT_EQ(QVRchgbds(f.env(), f.node_lp(), 1, std::vector<int>{1}.data(), "U",
                        std::vector<double>{1.0}.data()),
              0);
    // An incumbent of objective -1 (minimisation form) is as good as x*, one of -0.5 is not.
    IncumbentEntry &e = f.ctx()->incumbent->shared;
    e.node = 0;
    e.objective = -0.5;
    EXPECT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 1);
    e.objective = -1.0;
    EXPECT_EQ(mip_cut_check_applies(f.lp, f.ctx(), f.node_lp()), 0);
    e.node = -1;
    e.objective = 1e75;
}

// Through QVRmipopt: a reference that the model's row excludes is cut off by the cover cut,
// which fails the run naming the cover type; a feasible reference leaves the run quiet.
TEST(CutCheck, RunFailsOnACutThatCutsOffTheReference) {
    for (int feasible : {0, 1}) {
        SCOPED_TRACE(feasible);
        SeparatorFixture f = cover_model();
        for (int p : {QVR_PARAM_CLIQUES, QVR_PARAM_FLOWCOVERS, QVR_PARAM_IMPLBD,
                      QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS, QVR_PARAM_FLOWPATHS,
                      QVR_PARAM_MIRCUTS, QVR_PARAM_DISJCUTS, QVR_PARAM_LOCALCOVERS})
            f.set(p, -1);
        f.set(QVR_PARAM_COVERS, 2);
        Reference ref(feasible ? std::vector<double>{0, 0, 1} : std::vector<double>{1, 1, 0});
        const int status = QVRmipopt(f.env(), f.lp);
        if (feasible) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(QVRgetstat(f.env(), f.lp), 101);
            EXPECT_EQ(f.t.errors.all(), "");
        } else {
            EXPECT_EQ(status, Err::CutInvalid);
            EXPECT_NE(f.t.errors.all().find("a cut of type 0 ('v') cuts off the reference"),
                      std::string::npos)
                << f.t.errors.all();
        }
    }
}

}  // namespace
