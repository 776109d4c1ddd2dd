// Iterative refinement of a barrier direction: it runs only when the factor may have lost
// accuracy, and it brings back A dx = r_p when the row part of the direction is off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier/bar_run.h"
#include "barrier_fixture.h"

namespace {

// max_i |A dx (with slacks) - r_p| over the rows.
double primal_error(const BarrierFixture &f) {
    const BarrierProblem *bp = f.bd->problem;
    const BarrierWork *w = f.bd->work;
    std::vector<double> ax(bp->m);
    bar_mult_ax_colwise(bp, w->dx, ax.data());
    double e = 0.0;
    for (int i = 0; i < bp->m; ++i) e = std::fmax(e, std::fabs(ax[i] - w->rp[i]));
    return e;
}

TEST(BarrierRefine, NotRunWithoutFreeOrDenseColumnsOnAGoodFactor) {
    LpSpec s{1, {1, 1}, {2, 3}, {}, {0, 0}, {1e20, 1e20}, {'G', 'G'},
             {{{0, 1}, {1, 3}}, {{0, 2}, {1, 1}}}};
    BarrierFixture f(s);
    QVRsetintparam(f.t.env, QVR_PARAM_BARDISPLAY, 2);
    f.set_point();
    ASSERT_EQ(f.direction(), 0);
    double best = -1.0;
    int solves = -1;
    EXPECT_EQ(bar_refine_direction(f.t.env, f.bd, 1.0, 1.0, 0.0, &best, &solves), 0);
    EXPECT_EQ(best, 0.0);
    EXPECT_EQ(solves, 0);
    EXPECT_EQ(f.t.results.all().find("Refinement"), std::string::npos);
}

TEST(BarrierRefine, RepairsAnInaccurateRowPart) {
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        BarrierFixture f(every_class(), variant);   // a free column asks for refinement
        QVRsetintparam(f.t.env, QVR_PARAM_BARDISPLAY, 2);
        f.set_point();
        ASSERT_EQ(f.direction(), 0);
        // An accurate direction: the first residual is below the target, no solve is made.
        double best = -1.0;
        int solves = -1;
        EXPECT_EQ(bar_refine_direction(f.t.env, f.bd, 0.0, 1.0, 0.0, &best, &solves), 0);
        EXPECT_EQ(solves, 0);
        EXPECT_NE(f.t.results.all().find(", 0 iter\n"), std::string::npos);
        // Spoil the row part as a poor factor would, keeping dx = Theta A' dy - rhs.
        BarrierWork *w = f.bd->work;
        if (variant) bar_tau_adjust(f.bd, -w->dtau);
        for (int i = 0; i < f.bd->problem->m; ++i) w->dy[i] *= 1.0 + 1e-3 * (i + 1);
        bar_theta_product(f.bd->problem, w, w->dx, w->dy);
        if (variant) bar_tau_adjust(f.bd, w->dtau);
        const double before = primal_error(f);
        ASSERT_GT(before, 1e-6);
        f.t.results.lines.clear();
        const int result = bar_refine_direction(f.t.env, f.bd, 0.0, 1.0, 0.0, &best, &solves);
        EXPECT_EQ(result, 0);
        EXPECT_GE(solves, 1);
        if (!variant) {
            EXPECT_LT(primal_error(f), 1e-8);
        }
        EXPECT_LT(best, before);
        EXPECT_NE(f.t.results.all().find("Refinement - orig "), std::string::npos);
    }
}

}  // namespace
