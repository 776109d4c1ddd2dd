// The root's clique table and the clique and GUB cover separators through the search's own
// set-up: cliques from the rows with the implication table's partners and the member budget,
// and one separation call of each family at the root LP point.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "mipcuts/clique_table.h"
#include "mipcuts/cut_store.h"
#include "mipcuts/gub_cover.h"
#include "separator_fixture.h"

namespace {

std::vector<std::vector<int>> table_cliques(const CliqueTable *t) {
    std::vector<std::vector<int>> out;
    for (int c = 0; c < t->count; ++c)
        if (t->size[c] > 0) out.emplace_back(t->lits[c], t->lits[c] + t->size[c]);
    return out;
}

}  // namespace

// 4x1 + 4x2 - y <= 3 with y <= 5z: the root's implication table makes z the partner of y, so
// the row gives the cliques {~z, x2} and {~z, x1} (each x forces z to one).
TEST(RootCliqueRows, ContinuousColumnThroughItsPartner) {
    SeparatorFixture f(-1, {1, 1, 0, -1}, {{4, 4, -1, 0}, {0, 0, 1, -5}}, "LL", {3, 0}, "BBCB",
                       {0, 0, 0, 0}, {1, 1, 5, 1});
    f.set(QVR_PARAM_CLIQUES, 2);
    f.setup();   // the table is built before the root LP, whatever that gives
    const CliqueTable *t = f.ctx()->clique_table;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(table_cliques(t), (std::vector<std::vector<int>>{{-4, 2}, {-4, 1}}));
}

// The hidden budget factor 0 leaves the table empty; it is rebuilt all the same.
TEST(RootCliqueRows, ZeroBudgetLeavesAnEmptyRebuiltTable) {
    SeparatorFixture f(-1, {1, 1, 1}, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, "LLL", {1, 1, 1}, "BBB",
                       {0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(QVRsetdblparam(f.env(), 2071, 0.0), 0);
    ASSERT_EQ(f.setup(), 0);
    const CliqueTable *t = f.ctx()->clique_table;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 0);
    EXPECT_NE(t->occ_pos, nullptr);
    EXPECT_EQ(f.ctx()->gub_covers, -1);   // no cliques: GUB covers off
}

// One clique call at the triangle's root point (0.5, 0.5, 0.5): x1 + x2 + x3 <= 1.
TEST(CliqueSeparation, TriangleAtTheRootPoint) {
    SeparatorFixture f(-1, {1, 1, 1}, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, "LLL", {1, 1, 1}, "BBB",
                       {0, 0, 0}, {1, 1, 1});
    f.set(QVR_PARAM_CLIQUES, 2);
    ASSERT_EQ(f.setup(), 0);
    EXPECT_EQ(f.x(), (std::vector<double>{0.5, 0.5, 0.5}));
    ASSERT_EQ(f.separate(FAMILY_CLIQUE), 0);
    EXPECT_EQ(f.counts()[CUT_CLIQUE], 1);
    const auto cuts = f.cuts();
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].type, CUT_CLIQUE);
    EXPECT_EQ(cuts[0].rhs, 1.0);
    EXPECT_EQ(cuts[0].coef, (std::map<int, double>{{0, 1.0}, {1, 1.0}, {2, 1.0}}));
}

// One GUB cover call at (1, 0, 0.5) of 7x1 + x2 + 2x3 <= 8 with x1 + x2 <= 1: only the
// knapsack row is marked, and its cut is 2x1 + x2 + x3 <= 2.
TEST(GubCoverSeparation, KnapsackWithOneGubAtTheRootPoint) {
    SeparatorFixture f(-1, {8, 1, 2}, {{7, 1, 2}, {1, 1, 0}}, "LL", {8, 1}, "BBB", {0, 0, 0},
                       {1, 1, 1});
    f.set(QVR_PARAM_GUBCOVERS, 2);
    f.set(QVR_PARAM_CLIQUES, -1);
    ASSERT_EQ(f.setup(), 0);
    ASSERT_NE(f.ctx()->gub_rows, nullptr);
    EXPECT_EQ(f.ctx()->gub_rows[0], kGubRowBelow);
    EXPECT_EQ(f.ctx()->gub_rows[1], 0);
    EXPECT_EQ(f.x(), (std::vector<double>{1.0, 0.0, 0.5}));
    ASSERT_EQ(f.separate(FAMILY_GUB_COVER), 0);
    EXPECT_EQ(f.counts()[CUT_GUB_COVER], 1);
    const auto cuts = f.cuts();
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].type, CUT_GUB_COVER);
    EXPECT_EQ(cuts[0].rhs, 2.0);
    EXPECT_EQ(cuts[0].coef, (std::map<int, double>{{0, 2.0}, {1, 1.0}, {2, 1.0}}));
}
