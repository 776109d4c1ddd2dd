// The factor's workspace: panels cut from supernodes, the panel width's limits, the update
// lists and the task split.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "chol_test_matrix.h"

namespace {

// A banded matrix: its elimination tree is one chain.
DenseSym banded(int n, int band) {
    DenseSym m(n);
    for (int i = 0; i < n; ++i) {
        m.at(i, i) = 4.0 * band;
        for (int j = std::max(0, i - band); j < i; ++j) m.set(i, j, 1.0);
    }
    return m;
}

DenseSym full(int n) {
    DenseSym m(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) m.set(i, j, i == j ? 2.0 * n : 1.0);
    return m;
}

TEST(CholWorkspace, PanelsCutFromTheFirstColumn) {
    DenseSym m = full(250);
    DenseFactor t;
    ASSERT_EQ(t.build(m, 1), 0);
    ASSERT_EQ(t.f->supmap[0], 249);
    int largest = chol_panel_map(t.f, 112);
    std::vector<int> widths;
    for (int a = 0; a < 250; a = t.f->panelmap[a] + 1) {
        widths.push_back(t.f->panelmap[a] - a + 1);
        for (int j = a + 1; j <= t.f->panelmap[a]; ++j) ASSERT_EQ(t.f->panelmap[j], a);
    }
    EXPECT_EQ(widths, (std::vector<int>{112, 112, 26}));
    EXPECT_EQ(largest, 112 * 250 - (112 * 112 - 112) / 2);
    // Update lists: the first panel updates both later ones, the second the third.
    ASSERT_EQ(chol_update_lists(t.f), 0);
    auto sources = [&](int a) {
        std::vector<std::pair<int, int>> s;
        for (int e = t.f->updbeg[a]; e < t.f->updbeg[a + 1]; ++e)
            s.push_back({t.f->updsrc[e], t.f->updpos[e]});
        return s;
    };
    EXPECT_TRUE(sources(0).empty());
    EXPECT_EQ(sources(112), (std::vector<std::pair<int, int>>{{0, 112}}));
    EXPECT_EQ(sources(224), (std::vector<std::pair<int, int>>{{0, 224}, {112, 112}}));
}

TEST(CholWorkspace, PanelWidthLimits) {
    DenseSym m = full(250);
    DenseFactor t;
    ASSERT_EQ(t.build(m, 1), 0);
    std::vector<double> scratch(251);
    // Many threads make the flops per thread on the critical path small.
    EXPECT_EQ(chol_panel_width(t.f, 64, 0.0, scratch.data()), 24);
    EXPECT_EQ(chol_panel_width(t.f, 64, 2.0 * t.f->flops, scratch.data()), 2);
    int one = chol_panel_width(t.f, 1, 0.0, scratch.data());
    EXPECT_GE(one, 24);
    EXPECT_LE(one, 112);
    EXPECT_EQ(one % 2, 0);
}

TEST(CholWorkspace, SmallWorkIsOneTask) {
    DenseSym m = DenseSym::random_spd(60, 10, 2, 1u);
    DenseFactor t;
    ASSERT_EQ(t.build(m, 2), 0);
    ASSERT_EQ(t.f->work->ntasks, 1);
    EXPECT_EQ(t.f->taskbeg[0], 0);
    EXPECT_EQ(t.f->taskend[0], 60);
    EXPECT_EQ(t.f->work->threads, 2);
}

TEST(CholWorkspace, OneThreadHasNoTaskArrays) {
    DenseSym m = banded(1200, 60);
    DenseFactor t;
    ASSERT_EQ(t.build(m, 1), 0);
    EXPECT_EQ(t.f->taskbeg, nullptr);
    EXPECT_EQ(t.f->done, nullptr);
    EXPECT_EQ(t.f->work->taskbeg, nullptr);
    EXPECT_GT(t.f->work->ntasks, 1);   // the boundaries are still counted
    ASSERT_EQ(t.factor(m, FactorMatrixKind::Quadratic), 0);
    EXPECT_EQ(t.f->tinypiv + t.f->negpiv, 0);
}

TEST(CholWorkspace, ChainSplitsIntoALowerTaskAndPanelsAbove) {
    DenseSym m = banded(1200, 60);
    DenseFactor t;
    ASSERT_EQ(t.build(m, 2), 0);
    const CholFactor *f = t.f;
    int ntasks = f->work->ntasks;
    ASSERT_GE(ntasks, 3);
    // The lower part of the chain is one task of several panels, listed first; every other
    // task is one panel, in column order, and together they tile [0, n).
    EXPECT_EQ(f->taskbeg[0], 0);
    EXPECT_LT(f->panelmap[0], f->taskend[0] - 1);
    for (int k = 1; k < ntasks; ++k) {
        EXPECT_EQ(f->taskbeg[k], f->taskend[k - 1]);
        EXPECT_EQ(chol_panel_head(f->panelmap, f->taskend[k] - 1), f->taskbeg[k]);
    }
    EXPECT_EQ(f->taskend[ntasks - 1], f->n);
    // Rebuilding for another thread count keeps the panels and splits the tasks again.
    std::vector<int> panels(f->panelmap, f->panelmap + f->n);
    ASSERT_EQ(chol_workspace_create(t.env, nullptr, t.f, 1), 0);
    EXPECT_EQ(t.f->work->threads, 1);
    EXPECT_EQ(std::vector<int>(t.f->panelmap, t.f->panelmap + t.f->n), panels);
    ASSERT_EQ(t.factor(m, FactorMatrixKind::Quadratic), 0);
}

}  // namespace
