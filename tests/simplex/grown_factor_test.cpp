// Optima on a basis that threshold pivoting at the default Markowitz threshold factors with
// grown entries: every method hands out a point that holds on the rows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../linalg/grid_control_basis.h"
#include "spx_fixture.h"

namespace {

// The basis as an LP: one equality row per grid cell with B 1 on the right, every column in
// [0, 10]. Its only feasible point is x = 1, where all columns are basic.
DenseLp grid_control_lp() {
    GridControlBasis g;
    const int m = GridControlBasis::kRows, n = (int)g.columns.size();
    DenseLp lp;
    lp.rows.assign(m, std::vector<double>(n, 0.0));
    lp.rhs.assign(m, 0.0);
    for (int j = 0; j < n; ++j)
        for (const auto &[i, v] : g.columns[j]) {
            lp.rows[i][j] = v;
            lp.rhs[i] += v;
        }
    lp.sense.assign(m, 'E');
    lp.obj.resize(n);
    for (int j = 0; j < n; ++j) lp.obj[j] = 1.0 + (j % 7) * 0.25;
    lp.ub.assign(n, 10.0);
    return lp;
}

TEST(GrownFactor, OptimaHoldOnTheRows) {
    const DenseLp lp = grid_control_lp();
    const int m = (int)lp.rows.size(), n = (int)lp.obj.size();
    for (int method : {1, 2, 5})
        for (int scaind : {-1, 0}) {
            SCOPED_TRACE("method " + std::to_string(method) + " scaind " + std::to_string(scaind));
            SpxFixture f;
            QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, method);
            QVRsetintparam(f.env(), QVR_PARAM_SCAIND, scaind);
            ASSERT_EQ(f.load(lp), 0);
            ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
            ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
            std::vector<double> x(n), slack(m);
            ASSERT_EQ(QVRgetx(f.env(), f.lp, x.data(), 0, n - 1), 0);
            ASSERT_EQ(QVRgetslack(f.env(), f.lp, slack.data(), 0, m - 1), 0);
            double worst_row = 0.0, worst_slack = 0.0;
            for (int i = 0; i < m; ++i) {
                double ax = 0.0;
                for (int j = 0; j < n; ++j) ax += lp.rows[i][j] * x[j];
                worst_row = std::max(worst_row, std::fabs(ax - lp.rhs[i]));
                worst_slack = std::max(worst_slack, std::fabs(slack[i] - (lp.rhs[i] - ax)));
            }
            // Sifting's final run once reported this point optimal with rows missed by 2e-6.
            EXPECT_LT(worst_row, 1e-7);
            EXPECT_LT(worst_slack, 1e-7);
        }
}

}  // namespace
