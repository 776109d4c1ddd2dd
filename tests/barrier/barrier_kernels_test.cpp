// The arithmetic of a barrier iteration on small problems: products, Theta, the direction of
// the normal equations in the plain and the homogeneous forms, and step lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier_fixture.h"

namespace {

// Checks the linearised system of the direction: A dx (with slacks) - b dtau = r_p, and the
// dual rows A'dy + dz - dw - sigma c dtau = r_d where Theta was not regularised.
void expect_linearised(BarrierFixture &f) {
    const BarrierProblem *bp = f.bd->problem;
    const BarrierWork *w = f.bd->work;
    const int m = bp->m, n = bp->nall, npos = n + m;
    std::vector<double> ax(m), aty(npos);
    bar_mult_ax_colwise(bp, w->dx, ax.data());
    for (int i = 0; i < m; ++i) {
        double lhs = ax[i] - (w->variant ? bp->rhs[i] * w->dtau : 0.0);
        EXPECT_NEAR(lhs, w->rp[i], 1e-8 * (1 + std::fabs(w->rp[i]))) << "row " << i;
    }
    bar_mult_aty(bp, w->dy, aty.data());
    for (int j = 0; j < npos; ++j) {
        if (j < n && bp->lb[j] <= -1e20 && bp->ub[j] >= 1e20) continue;   // regularised
        double lhs = aty[j] + w->dz[j];
        if (j < n) {
            if (w->dw && bp->ub[j] < 1e20) lhs -= w->dw[j];
            if (w->variant) lhs -= bp->objsen * bp->obj[j] * w->dtau;
        }
        EXPECT_NEAR(lhs, w->rd[j], 1e-8 * (1 + std::fabs(w->rd[j]))) << "position " << j;
    }
}

TEST(BarrierKernels, DirectionSatisfiesTheLinearisedSystem) {
    struct Case {
        int variant;
        std::vector<int> dense;
        int objsen;
    } cases[] = {{0, {}, 1}, {1, {}, 1}, {2, {}, -1}, {0, {2}, 1}, {1, {0}, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant);
        LpSpec s = every_class();
        s.objsen = c.objsen;
        BarrierFixture f(s, c.variant, c.dense);
        ASSERT_EQ(f.bd->problem->nall, 6);   // the ranged row's column
        f.set_point();
        ASSERT_EQ(f.direction(), 0);
        expect_linearised(f);
        if (c.variant) {
            EXPECT_NE(f.bd->work->dtau, 0.0);
        }
    }
}

// z (dx - l dtau) + p dz = target - p z + p corr on the lower pairs, s dw + w ds likewise
// on the upper ones (every_class: lower pairs on columns 0, 2, 3, upper on 2, 3, 4).
void expect_pairs_meet(const BarrierFixture &f, double target) {
    const BarrierProblem *bp = f.bd->problem;
    const BarrierIterate *it = f.bd->iterate;
    const BarrierWork *w = f.bd->work;
    for (int j : {0, 2, 3}) {
        const double p = it->x[j] - it->tau * bp->lb[j];
        const double lhs = it->z[j] * (w->dx[j] - bp->lb[j] * w->dtau) + p * w->dz[j];
        EXPECT_NEAR(lhs, target - p * it->z[j] + p * w->corr_xz[j], 1e-9) << j;
    }
    for (int j : {2, 3, 4}) {
        const double lhs = it->s[j] * w->dw[j] + it->w[j] * w->ds[j];
        EXPECT_NEAR(lhs, target - it->s[j] * it->w[j] + it->s[j] * w->corr_sw[j], 1e-9) << j;
    }
}

TEST(BarrierKernels, CorrectorAndRecentringMeetTheirTargetsOnEveryPair) {
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        BarrierFixture f(every_class(), variant);
        f.set_point();
        ASSERT_EQ(f.direction(), 0);
        bar_second_order(f.bd);
        double target = 0.3;
        bar_corrector_rhs(f.bd, target);
        ASSERT_EQ(bar_solve_direction(f.bd, target, 1, 0, 1), 0);
        expect_linearised(f);
        expect_pairs_meet(f, target);
        // Recentring lowers the target by the ratio, or tenfold from a ratio of 10 on.
        struct Lower {
            double ratio, want;
        } lowers[] = {{4.0, 0.075}, {20.0, 0.0075}};
        for (const Lower &l : lowers) {
            ASSERT_EQ(bar_recenter_solve(f.bd, l.ratio, &target), 0);
            EXPECT_DOUBLE_EQ(target, l.want);
            expect_linearised(f);
            expect_pairs_meet(f, target);
        }
    }
}

TEST(BarrierKernels, UnitPathsMatchTheGeneralProducts) {
    LpSpec s{1, {1, 1, 1}, {2, 3}, {}, {0, 0, 0}, {1e20, 1e20, 1e20}, {'L', 'G'},
             {{{0, 1}, {1, 1}}, {{1, 1}}, {{0, 1}}}};
    BarrierFixture f(s, 0, {}, false);
    const BarrierProblem *bp = f.bd->problem;
    EXPECT_EQ(bp->rowcopy.unit_row[0], 1);
    EXPECT_EQ(bp->unit_col[0], 1);
    std::vector<double> x{1.5, -2, 3, 0.25, 4}, y{0.5, -1.25};
    std::vector<double> row(2), col(2), both(2), aty(5), aty2(5), want_aty{-0.75, -1.25, 0.5, 0.5, 1.25};
    bar_mult_ax_rowwise(bp, x.data(), row.data());
    bar_mult_ax_colwise(bp, x.data(), col.data());
    bar_mult_aty(bp, y.data(), aty.data());
    bar_mult_both_rowwise(bp, x.data(), y.data(), both.data(), aty2.data());
    // Row 0: x0 + x2 + slack; row 1: x0 + x1 - slack.
    EXPECT_EQ(row, (std::vector<double>{4.75, -4.5}));
    EXPECT_EQ(col, row);
    EXPECT_EQ(both, row);
    EXPECT_EQ(aty, want_aty);
    EXPECT_EQ(aty2, want_aty);
    // Without the copy's values (a factor out of core) the products go column-wise with the
    // same results, and a rebuild refills the pattern alone.
    BarrierProblem *mp = f.bd->problem;
    bar_rowwise_drop_values(mp);
    bar_rowwise_build(mp);
    EXPECT_EQ(mp->rowcopy.val, nullptr);
    EXPECT_EQ(mp->rowcopy.unit_row, nullptr);
    EXPECT_EQ(std::vector<int>(mp->rowcopy.rowbeg, mp->rowcopy.rowbeg + 3),
              (std::vector<int>{0, 2, 4}));
    std::vector<double> dropped(2), dropped_aty(5);
    bar_mult_ax(mp, x.data(), dropped.data());
    EXPECT_EQ(dropped, row);
    bar_mult_both(mp, x.data(), y.data(), dropped.data(), dropped_aty.data());
    EXPECT_EQ(dropped, row);
    EXPECT_EQ(dropped_aty, want_aty);
}

TEST(BarrierKernels, ThetaRegularisesOnlyFreeColumns) {
    // Without free columns the weights are the plain barrier terms.
    BarrierFixture f(every_class());
    f.set_point();
    f.bd->problem->nfree = 0;
    bar_theta_lp(f.bd);
    const BarrierIterate *it = f.bd->iterate;
    EXPECT_DOUBLE_EQ(f.bd->work->theta[0], it->x[0] / it->z[0]);
    EXPECT_EQ(f.bd->work->theta[1], 0.0);
    // One free column among 'E' rows only: 1e8 max(1e-6 X, |x|) / X with X its |x|.
    LpSpec s{1, {1}, {2}, {}, {-1e20}, {1e20}, {'E'}, {{{0, 3}}}};
    BarrierFixture g(s);
    g.set_point();
    for (double x : {-4.0, 0.0}) {
        g.bd->iterate->x[0] = x;
        bar_theta_lp(g.bd);
        EXPECT_DOUBLE_EQ(g.bd->work->theta[0], x == 0.0 ? 1e8 * 1e-6 : 1e8);
    }
}

TEST(BarrierKernels, VanishingTauAndKappaRenormalise) {
    BarrierFixture f(every_class(), 1);
    f.set_point();
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *w = f.bd->work;
    it->tau = 1e-11;
    it->kappa = 1e-12;
    for (int j = 0; j < 10; ++j) w->dx[j] = w->dz[j] = 0.0;
    w->dtau = w->dkappa = 0.0;
    w->tau_step = w->kappa_step = 1.0;
    const double x0 = it->x[0];
    bar_update_iterate(f.bd, 0.5, 0.5);
    EXPECT_EQ(it->tau, 1.0);
    EXPECT_DOUBLE_EQ(it->kappa, 0.1);
    EXPECT_DOUBLE_EQ(it->x[0], x0 * 1e11);
    EXPECT_EQ(it->dual_divisor, 1.0);
}

}  // namespace
