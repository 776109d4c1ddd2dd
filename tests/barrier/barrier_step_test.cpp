// Step lengths, central corrections, the complementarity at trial steps and the best point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier_fixture.h"

namespace {

// Twelve columns in [0, inf) on one 'E' row: twelve x-z pairs, none from the row.
LpSpec twelve_columns() {
    LpSpec s{1, std::vector<double>(12, 1.0), {3}, {}, std::vector<double>(12, 0.0),
             std::vector<double>(12, 1e20), {'E'}, {}};
    for (int j = 0; j < 12; ++j) s.cols.push_back({{0, 1.0 + j}});
    return s;
}

void zero_direction(BarrierFixture &f) {
    const int npos = f.bd->problem->nall + f.bd->problem->m;
    for (int j = 0; j < npos; ++j) f.bd->work->dx[j] = f.bd->work->dz[j] = 0.0;
}

TEST(BarrierStep, NoPairsMeansNoLimitAndNoCorrection) {
    LpSpec s{1, {1, 2}, {1}, {}, {-1e20, -1e20}, {1e20, 1e20}, {'E'}, {{{0, 1}}, {{0, 2}}}};
    BarrierFixture f(s);
    f.set_point();
    BarrierWork *w = f.bd->work;
    for (int j = 0; j < 3; ++j) w->dx[j] = w->dz[j] = -50.0;
    double ap, ad;
    bar_step_lengths(f.bd->problem, f.bd->iterate, w, &ap, &ad);
    EXPECT_EQ(ap, 1.05);
    EXPECT_EQ(ad, 1.05);
    EXPECT_EQ(bar_centrality_targets(f.bd->problem, f.bd->iterate, w, 1.0, ap, ad), 0);
    EXPECT_EQ(bar_pair_count(f.bd->problem), 0);
}

TEST(BarrierStep, RatioTestStopsAtTheFirstBoundAndQuadraticStepsAgree) {
    BarrierFixture f(twelve_columns());
    f.set_point();
    zero_direction(f);
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *w = f.bd->work;
    w->dx[3] = -2.0 * it->x[3];   // reaches 0 at step 0.5
    w->dz[5] = -4.0 * it->z[5];   // at step 0.25
    double ap, ad;
    bar_step_lengths(f.bd->problem, it, w, &ap, &ad);
    EXPECT_DOUBLE_EQ(ap, 0.5);
    EXPECT_DOUBLE_EQ(ad, 0.25);
    std::vector<double> q(12, 1.0);
    f.bd->problem->qdiag = q.data();
    bar_step_lengths(f.bd->problem, it, w, &ap, &ad);
    EXPECT_DOUBLE_EQ(ap, 0.25);
    EXPECT_DOUBLE_EQ(ad, 0.25);
    f.bd->problem->qdiag = nullptr;
}

TEST(BarrierStep, PairsOnTheTargetBandAreNotCorrected) {
    // Products 1, 100, nine of 2 and 1 again: mean 10, band [1, 100] exactly.
    BarrierFixture f(twelve_columns());
    f.set_point();
    zero_direction(f);
    BarrierIterate *it = f.bd->iterate;
    const double x[12] = {1, 100, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1};
    for (int j = 0; j < 12; ++j) {
        it->x[j] = x[j];
        it->z[j] = 1.0;
    }
    const BarrierProblem *bp = f.bd->problem;
    EXPECT_EQ(bar_centrality_targets(bp, it, f.bd->work, 1.0, 1.0, 1.0), 0);
    it->x[0] = 0.5;   // now below the band, and 100 above it
    EXPECT_EQ(bar_centrality_targets(bp, it, f.bd->work, 1.0, 1.0, 1.0), 2);
    EXPECT_GT(f.bd->work->corr_xz[0], 0.0);
    EXPECT_LT(f.bd->work->corr_xz[1], 0.0);
}

TEST(BarrierStep, ComplementarityAtZeroStepsIsThePlainTotal) {
    for (int variant : {0, 1}) {
        BarrierFixture f(twelve_columns(), variant);
        f.set_point();
        const BarrierIterate *it = f.bd->iterate;
        double want = variant ? it->tau * it->kappa : 0.0;
        for (int j = 0; j < 13; ++j) want += it->x[j] * it->z[j];
        EXPECT_DOUBLE_EQ(bar_complementarity_at(f.bd, 0.0, 0.0), want);
    }
}

TEST(BarrierStep, BestPointKeepsTheLowestMeritAndRestores) {
    BarrierFixture f(twelve_columns());
    f.set_point();
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *w = f.bd->work;
    w->scale_pinf = w->scale_dinf = w->scale_compl = w->scale_gap = 1.0;
    it->compl_total = 2.0;
    bar_keep_best_iterate(nullptr, f.bd, 3);
    EXPECT_EQ(w->best.iter, 3);
    EXPECT_DOUBLE_EQ(w->best.merit, std::fmax(it->rp_norm + it->ru_norm, std::fmax(it->rd_norm, 2.0)));
    const double x0 = it->x[0], merit = w->best.merit;
    it->x[0] = 99.0;
    it->rd_norm = 2 * merit;   // worse: kept slot stays
    bar_keep_best_iterate(nullptr, f.bd, 4);
    EXPECT_EQ(w->best.iter, 3);
    bar_restore_iterate(f.bd, &w->best);
    EXPECT_EQ(it->x[0], x0);
    EXPECT_EQ(it->iter, 3);
}

TEST(BarrierStep, ResidualChangeMovesRowResidualsIntoSlacks) {
    // Column 0 meets 'L' row 0 (coefficient 1) and 'G' row 1 (coefficient 2).
    LpSpec s{1, {1}, {4, 1}, {}, {0}, {1e20}, {'L', 'G'}, {{{0, 1}, {1, 2}}}};
    BarrierFixture f(s, 0, {}, false);
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *w = f.bd->work;
    it->x[1] = 0.5;   // row 0 slack
    it->x[2] = 0.25;  // row 1 slack
    w->rp[0] = -1.0;
    w->rp[1] = 0.0;
    // Lowering x0 by 1: row 0 v = -1 + 0.5 + 1 = 0.5 > 0, so its residual goes; row 1
    // v = 0.25 - (0 + 2) < 0, so its residual becomes 1.75.
    EXPECT_DOUBLE_EQ(bar_residual_change(f.bd, 0, -1.0, 0), (0.0 - 1.0) + (1.75 - 0.0));
    EXPECT_EQ(w->rp[0], -1.0);
    bar_residual_change(f.bd, 0, -1.0, 1);
    EXPECT_EQ(w->rp[0], 0.0);
    EXPECT_EQ(it->x[1], 0.5);
    EXPECT_EQ(w->rp[1], 1.75);
    EXPECT_EQ(it->x[2], 0.0);
}

TEST(BarrierStep, AbsorbedResidualsMoveIntoSlacksAndDuals) {
    // x0 in [0, 5], x1 free; rows 'L' and 'G'.
    LpSpec s{1, {1, 1}, {4, 1}, {}, {0, -1e20}, {5, 1e20}, {'L', 'G'}, {{{0, 1}}, {{1, 1}}}};
    BarrierFixture f(s, 0, {}, false);
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *w = f.bd->work;
    it->x[0] = 6.0;    // above its upper bound
    it->x[2] = 1.0;    // 'L' slack, residual 0.5 absorbed
    it->x[3] = 1.0;    // 'G' slack, residual 3 leaves it at 0 with residual 2
    w->rp[0] = 0.5;
    w->rp[1] = 3.0;
    it->z[0] = 1.0;
    it->w[0] = 4.0;
    w->rd[0] = 2.0;    // h = 1 + 2 - 4 < 0: all of it to the upper dual
    it->z[1] = 0.0;
    w->rd[1] = 0.75;   // free column keeps its residual
    it->y[0] = 2.0;
    it->y[1] = 3.0;
    bar_absorb_residuals(f.bd);
    EXPECT_EQ(it->x[2], 1.5);
    EXPECT_EQ(w->rp[0], 0.0);
    EXPECT_EQ(it->x[3], 0.0);
    EXPECT_EQ(w->rp[1], 2.0);
    EXPECT_EQ(it->s[0], 0.0);
    EXPECT_EQ(w->ru[0], -1.0);
    EXPECT_EQ(it->z[0], 0.0);
    EXPECT_EQ(it->w[0], 1.0);
    EXPECT_EQ(w->rd[0], 0.0);
    EXPECT_EQ(w->rd[1], 0.75);
    EXPECT_EQ(it->z[2], -2.0);
    EXPECT_EQ(it->z[3], 3.0);
}

TEST(BarrierStep, RepairRaisesOnlyTinyProductsWithinTheBudget) {
    BarrierFixture f(twelve_columns());
    f.set_point();
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *w = f.bd->work;
    BarrierProblem *bp = f.bd->problem;
    bp->ncomp = bar_pair_count(bp);
    for (int j = 0; j < 12; ++j) it->x[j] = it->z[j] = 1.0;
    it->z[4] = 1e-6;   // product far below 0.01 mu
    for (int j = 0; j < 13; ++j) w->rd[j] = 0.0;
    w->rp[0] = 0.0;
    w->rd[4] = 0.5;    // budget e + r with e = max(1e-7, 0.5 / 12)
    bar_repair_small_products(nullptr, f.bd);
    const double e = 0.5 / 12;
    EXPECT_DOUBLE_EQ(it->z[4], 1e-6 + e + 0.5);
    EXPECT_DOUBLE_EQ(w->rd[4], 0.5 - (e + 0.5));
    EXPECT_EQ(it->z[3], 1.0);
    EXPECT_EQ(it->x[4], 1.0);
}

}  // namespace
