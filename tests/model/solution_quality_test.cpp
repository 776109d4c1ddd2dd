#include <gtest/gtest.h>

#include "../../bench/wide_lp.h"
#include "../simplex/spx_fixture.h"
#include "model/solution_quality.h"

namespace {

double measure(SpxFixture &f, int what) {
    double v = -1.0;
    EXPECT_EQ(qual_infeasibility(f.env(), f.lp, what, nullptr, nullptr, &v, nullptr), 0);
    return v;
}

// At an optimum both measures vanish, in either objective sense; a dual simplex stopped
// early is dual feasible but not primal feasible.
TEST(Quality, LargestPrimalAndDualInfeasibility) {
    for (int objsen : {1, -1}) {
        SCOPED_TRACE(objsen);
        SpxFixture f;
        DenseLp m = two_by_two();
        m.objsen = objsen;
        if (objsen == -1) m.obj = {-1, -1};   // max -x - y: the same optimum
        ASSERT_EQ(f.load(m), 0);
        double v = 0.0;
        EXPECT_EQ(qual_infeasibility(f.env(), f.lp, QUAL_MAX_PRIMAL_INFEAS, nullptr, nullptr, &v,
                                     nullptr),
                  1217);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        EXPECT_LT(measure(f, QUAL_MAX_PRIMAL_INFEAS), 1e-12);
        EXPECT_LT(measure(f, QUAL_MAX_DUAL_INFEAS), 1e-12);
    }
    SpxFixture f;
    ASSERT_EQ(load_wide_lp(f.env(), f.lp, 40, 10), 0);
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 3);
    QVRsetintparam(f.env(), QVR_PARAM_PERIND, 0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.env(), f.lp), 10);
    EXPECT_GT(measure(f, QUAL_MAX_PRIMAL_INFEAS), 1e-3);
    EXPECT_LT(measure(f, QUAL_MAX_DUAL_INFEAS), 1e-9);
    // The magnitudes name where the largest reduced cost sits.
    VectorMeasures dj;
    ASSERT_EQ(qual_dj_measures(f.env(), f.lp, &dj), 0);
    EXPECT_GT(dj.max, 0.0);
    EXPECT_GE(dj.index, 0);
}

}  // namespace
