// The dual simplex with the implied-free bounds presolve gives a reduced problem: a basic
// column may pass a bound marked as implied while it runs, but never ends outside it.
#include <cmath>
#include <vector>

#include "env/memory.h"
#include "spx_fixture.h"
#include "simplex/simplex_basics.h"

namespace {

// min 2x - y - 4z s.t. 3y - 2z <= 10, -x - y + 2z <= 8, x, y in [0, 3], z in [0, 20]: optimum
// -25 with y = 3 and z = (11 + x) / 2; without the upper bounds of x and y it would be -66.
DenseLp capped_columns() {
    DenseLp m;
    m.obj = {2, -1, -4};
    m.rows = {{0, 3, -2}, {-1, -1, 2}};
    m.sense = "LL";
    m.rhs = {10, 8};
    m.lb = {0, 0, 0};
    m.ub = {3, 3, 20};
    return m;
}

}  // namespace

TEST(DualImpliedBounds, BoundsWronglyMarkedImpliedStillHoldAtTheEnd) {
    // The marks claim the upper bounds of x and y are implied, which these rows do not do:
    // the run lets the columns pass them, and must still end at the optimum within them.
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "upper bounds marked implied" : "no marks");
        SpxFixture f;
        ASSERT_EQ(f.load(capped_columns()), 0);
        if (marked) {
            LpData *d = f.lp->data;
            d->implied_lb = alloc_array<double>(3);
            d->implied_ub = alloc_array<double>(3);
            for (int j = 0; j < 3; ++j) d->implied_lb[j] = 0.0;
            d->implied_ub[0] = d->implied_ub[1] = 1e20;
            d->implied_ub[2] = 20.0;
        }
        ASSERT_EQ(QVRdualopt(f.t.env, f.lp), 0);
        int stat = 0;
        double obj = 0;
        std::vector<double> x(3);
        ASSERT_EQ(QVRsolution(f.t.env, f.lp, &stat, &obj, x.data(), nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(stat, SOLSTAT_OPTIMAL);
        EXPECT_NEAR(obj, -25.0, 1e-9);
        EXPECT_NEAR(x[1], 3.0, 1e-9);
        EXPECT_NEAR(x[2], (11 + x[0]) / 2, 1e-9);
        EXPECT_LE(x[0], 3.0 + 1e-9);
        // The basic columns end with their own bounds.
        const SolutionState *sol = f.lp->solution;
        for (int i = 0; i < 2; ++i) {
            const int j = sol->head[i];
            if (j >= 3) continue;
            EXPECT_EQ(sol->basics->basic_lower[i], f.lp->data->lb[j]);
            EXPECT_EQ(sol->basics->basic_upper[i], f.lp->data->ub[j]);
        }
    }
}
