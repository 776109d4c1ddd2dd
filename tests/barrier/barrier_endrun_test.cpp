// The end of a barrier run: crossover indicators, rescaling and handing out the solution,
// moving the direction's rows into the factor's order, snapping to bounds; and the conic
// constant start.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/bar_run.h"
#include "barrier_fixture.h"

namespace {

TEST(BarrierEndRun, CrossoverIndicatorsByClass) {
    BarrierFixture f(every_class(), 0, {}, false);   // rows in their own order
    f.set_point();
    const BarrierProblem *bp = f.bd->problem;
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *w = f.bd->work;
    const int n = bp->nall, m = bp->m;
    for (int j = 0; j < n + m; ++j) w->dx[j] = w->dy[j] = w->dz[j] = 0.0;
    for (int j = 0; j < n; ++j) w->dw[j] = 0.0;
    w->last_pstep = 0.5;
    w->last_dstep = 1.0;
    // Column 0 stayed where it was while its dual halved: (1 + |1 - 1/2|) / 2.
    w->dz[0] = -it->z[0];
    // Column 2 came down to its bound from twice its distance, its dual stayed: (1/2 + 0) / 2.
    w->dx[2] = -2.0 * (it->x[2] - bp->lb[2]);
    // Its upper dual grew fourfold in the last step.
    it->w[2] = 4.0;
    w->dw[2] = 3.0;
    // Row 0 ('L'): the slack stayed and the row dual doubled: (1 + |1 - 2|) / 2.
    it->y[0] = 0.6;
    w->dy[0] = 0.3;
    std::vector<double> lo(n), up(n), row(m);
    bar_crossover_indicators(f.bd, lo.data(), up.data(), row.data());
    EXPECT_DOUBLE_EQ(lo[0], 0.75);
    EXPECT_DOUBLE_EQ(lo[2], 0.25);
    EXPECT_DOUBLE_EQ(up[2], 4.0);
    EXPECT_DOUBLE_EQ(row[0], 1.0);
    EXPECT_EQ(lo[1], -1.0);    // free
    EXPECT_EQ(lo[4], -1.0);    // upper bound only
    EXPECT_EQ(up[0], -1.0);    // no upper bound
    EXPECT_EQ(up[1], -1.0);
    EXPECT_EQ(row[2], -1.0);   // 'E'
    EXPECT_EQ(row[3], -1.0);   // ranged: an 'E' row with its range column
}

TEST(BarrierEndRun, RescaleDividesByTauBothWaysAndRecoverHandsOut) {
    BarrierFixture f(every_class(), 1);
    f.set_point();
    const BarrierProblem *bp = f.bd->problem;
    BarrierIterate *it = f.bd->iterate;
    const int n = bp->nall, m = bp->m, npos = n + m;
    it->dual_divisor = 2.0;
    const std::vector<double> x(it->x, it->x + npos), y(it->y, it->y + m),
        z(it->z, it->z + npos), s(it->s, it->s + n), w(it->w, it->w + n);
    bar_rescale_iterate(f.bd, 1);
    for (int j = 0; j < npos; ++j) EXPECT_DOUBLE_EQ(it->x[j], x[j] / 1.3) << j;
    for (int i = 0; i < m; ++i) EXPECT_DOUBLE_EQ(it->y[i], y[i] / 2.0);
    for (int j = 0; j < npos; ++j) EXPECT_DOUBLE_EQ(it->z[j], j < n ? z[j] / 2.0 : z[j]) << j;
    for (int j = 0; j < n; ++j) {
        EXPECT_DOUBLE_EQ(it->w[j], w[j] / 2.0);
        EXPECT_EQ(it->s[j], s[j]);   // upper slacks are left as they are
    }
    bar_rescale_iterate(f.bd, 0);
    for (int j = 0; j < npos; ++j) EXPECT_NEAR(it->x[j], x[j], 1e-15 * std::fabs(x[j]));
    std::vector<double> xo(n), dj(n), pi(m), slack(m);
    bar_recover_solution(f.bd, xo.data(), dj.data(), pi.data(), slack.data());
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(xo[j], it->x[j]);
        EXPECT_EQ(dj[j], it->z[j] - it->w[j]);
    }
    for (int i = 0; i < m; ++i) {
        EXPECT_EQ(pi[i], it->y[i]);
        EXPECT_EQ(slack[i], it->x[n + i]);
    }
    // The plain form keeps its point as it is.
    BarrierFixture g(every_class(), 0);
    g.set_point();
    const double x0 = g.bd->iterate->x[0];
    g.bd->iterate->tau = 3.0;
    bar_rescale_iterate(g.bd, 1);
    EXPECT_EQ(g.bd->iterate->x[0], x0);
}

TEST(BarrierEndRun, PermuteDirectionsIntoTheFactorOrderAndBack) {
    std::vector<int> perm{2, 0, 3, 1};
    CholFactor f{};
    f.perm = perm.data();
    std::vector<double> a{10, 11, 12, 13, 99}, b{0, 1, 2, 3, 98}, scratch(4);
    const std::vector<double> a0 = a, b0 = b;
    bar_permute_directions(&f, 4, 1, a.data(), b.data(), nullptr, scratch.data());
    EXPECT_EQ(a, (std::vector<double>{12, 10, 13, 11, 99}));   // position k takes row perm[k]
    EXPECT_EQ(b, (std::vector<double>{2, 0, 3, 1, 98}));
    bar_permute_directions(&f, 4, 0, a.data(), b.data(), nullptr, scratch.data());
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
}

TEST(BarrierEndRun, SnapMovesOnlyCheapImprovingValuesOntoBounds) {
    // Row 0: x0 + x1 <= 4; row 1: x2 = 1. x0, x1, x2 in [0, 10].
    LpSpec s{1, {1, -1, 1}, {4, 1}, {}, {0, 0, 0}, {10, 10, 10}, {'L', 'E'},
             {{{0, 1}}, {{0, 1}}, {{1, 1}}}};
    BarrierFixture f(s, 0, {}, false);
    f.set_point();
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *w = f.bd->work;
    it->x[0] = 1e-9;           // lower bound lowers the objective
    it->x[1] = 10.0 - 1e-9;    // upper bound lowers the objective
    it->x[2] = 0.5;            // its bound would open a residual of 0.5 on the 'E' row
    it->x[3] = 0.25;           // the slack of row 0
    it->pobj = 0.0;
    w->rp[0] = 0.2;
    w->rp[1] = 0.1;            // e = 0.3 / 3 columns
    bar_snap_to_bounds(f.t.env, f.bd);
    EXPECT_EQ(it->x[0], 0.0);
    EXPECT_EQ(it->x[1], 10.0);
    EXPECT_EQ(it->x[2], 0.5);
    EXPECT_EQ(w->rp[0], 0.0);   // the row residual went into the slack
    EXPECT_DOUBLE_EQ(it->x[3], 0.25 + 0.2 + 1e-9 - 1e-9);
    EXPECT_EQ(w->rp[1], 0.1);
}

TEST(BarrierStart, ConicConstantStartAppliesTheBoundRuleToEveryColumn) {
    // Every lower bound 0: the plain constant start would give z = d on every column.
    LpSpec s{1, {1, 1, 0}, {1, 0}, {}, {0, 0, 0}, {1e20, 3, 1e20}, {'G', 'E'},
             {{{0, 1}}, {{0, 1}, {1, 1}}, {{1, 1}}}};
    BarrierFixture f(s, 1, {}, false);
    QVRsetdblparam(f.t.env, 3005, 2.0);
    QVRsetdblparam(f.t.env, 3001, 3.0);
    BarrierWork *w = f.bd->work;
    w->pos_mark[0] = 1;
    w->pos_mark_count = 1;
    bar_start_constant_conic(f.t.env, f.bd);
    const BarrierIterate *it = f.bd->iterate;
    EXPECT_EQ(w->pos_mark[0], 0);
    EXPECT_EQ(w->pos_mark_count, 0);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(it->x[j], 2.0) << j;
        EXPECT_EQ(it->z[j], 2.0) << j;   // the primal start value on the dual of a lower bound
    }
    EXPECT_EQ(it->s[1], 2.0);
    EXPECT_EQ(it->w[1], 3.0);
    EXPECT_EQ(it->s[0], 0.0);
    EXPECT_EQ(it->x[3 + 0], 2.0);   // 'G' slack and its dual
    EXPECT_EQ(it->z[3 + 0], 3.0);
    EXPECT_EQ(it->x[3 + 1], 0.0);   // 'E'
    EXPECT_EQ(it->z[3 + 1], 0.0);
    EXPECT_EQ(it->tau, 1.0);
    EXPECT_EQ(it->kappa, 1.0);      // the starting gap 2 + 2 + 3 * 3 is positive
    EXPECT_EQ(w->primal_start, 2.0);
    EXPECT_EQ(w->dual_start, 3.0);
}

// x0 = 1 (x0 <= 10), x1 - x2 <= 1e6, with x1 and x2 run out to 1e9 along their ray. A row or
// an upper bound missed by 1e-3 is 5e-13 of that point's size, which the relative measure
// calls feasible; weighed against its own right-hand side or bound it is missed. A miss of 0.5
// on the row of 1e6 is within its tolerance.
TEST(BarrierEndRun, ResidualsAreWeighedAgainstTheData) {
    LpSpec s{1, {0, 0, 0}, {1, 1e6}, {}, {0, 0, 0}, {10, 1e20, 1e20}, {'E', 'L'},
             {{{0, 1}}, {{1, 1}}, {{1, -1}}}};
    BarrierFixture f(s, 0, {}, false);
    BarrierIterate *it = f.bd->iterate;
    const int n = f.bd->problem->nall;
    struct Case {
        double x0, upper_miss, row1_miss;
        bool met;
    } cases[] = {{1, 0, 0, true},        {1.001, 0, 0, false}, {1, 1e-3, 0, false},
                 {1, 0, 0.5, true},       {1, 0, 5, false}};
    for (const Case &c : cases) {
        it->tau = 1.0;
        it->x[0] = c.x0;
        it->s[0] = 10 - c.x0 - c.upper_miss;
        it->x[1] = 1e9;
        it->x[2] = 1e9 - 1e6 + 1 + c.row1_miss;
        it->x[n] = 0.0;       // the 'E' row has no slack
        it->x[n + 1] = 1.0;   // the 'L' row's slack
        bar_point_norms(f.bd->problem, it);
        bar_residuals(f.bd);
        const double rel = (it->rp_norm + it->ru_norm) / (1.0 + it->xnorm);
        EXPECT_LT(rel, 1e-8);
        EXPECT_EQ(bar_residuals_within_data(f.t.env, f.bd), c.met) << c.x0 << " " << c.upper_miss
                                                                   << " " << c.row1_miss;
    }
}

}  // namespace
