/*
 * Solves identical copies of one LP in separate fixtures, so the dual's optimum serves as an
 * independent reference for sifting's.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "spx_fixture.h"
#include "wide_lp.h"

namespace {

double objective(Environment *env, Problem *lp) {
    double v = 0.0;
    // ASSERT_EQ would not compile in a function returning double, so a failed query is recorded
    // and the test goes on.
    EXPECT_EQ(QVRgetobjval(env, lp, &v), 0);
    return v;
}

// Solves the wide LP by the dual and by sifting with the given work method.
TEST(Sifting, WideLpReachesTheDualOptimum) {
    for (int siftalg : {1, 2}) {
        SCOPED_TRACE(siftalg);
        SpxFixture dual, sift;
        ASSERT_EQ(load_wide_lp(dual.env(), dual.lp, 60, 50), 0);
        ASSERT_EQ(load_wide_lp(sift.env(), sift.lp, 60, 50), 0);
        ASSERT_EQ(QVRdualopt(dual.env(), dual.lp), 0);
        QVRsetintparam(sift.env(), QVR_PARAM_LPMETHOD, 5);
        QVRsetintparam(sift.env(), QVR_PARAM_SIFTALG, siftalg);
        ASSERT_EQ(QVRlpopt(sift.env(), sift.lp), 0);
        ASSERT_EQ(QVRgetstat(sift.env(), sift.lp), 1);
        const double want = objective(dual.env(), dual.lp);
        // Relative tolerance above magnitude 1, absolute below: 200 allows 2e-5, 0.01 allows 1e-7.
        EXPECT_NEAR(objective(sift.env(), sift.lp), want, 1e-7 * std::max(1.0, std::fabs(want)));
        // Equal objectives alone would not show that sifting did any iterations.
        EXPECT_GT(QVRgetsiftitcnt(sift.env(), sift.lp), 0);
    }
}

}  // namespace
