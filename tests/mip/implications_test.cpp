// The implication table at the root set-up of a search: implications read from the model's
// rows, the table's size, and the variable-upper-bound partners the knapsack rows use; the
// separator fixture on the cover family.
#include <gtest/gtest.h>

#include <cmath>

#include "mipcuts/implication_table.h"
#include "separator_fixture.h"

namespace {

// x - 10 z <= 0, x in [0, 10] continuous, z binary, in either column order: the search's row
// copy lists the binaries first, so both orders give z = 0 => x <= 0 and z as x's partner.
TEST(RootImplications, VariableUpperBoundInEitherColumnOrder) {
    for (int z_first : {1, 0}) {
        SCOPED_TRACE(z_first);
        const int z = z_first ? 0 : 1, x = 1 - z;
        std::vector<double> row(2), ub(2);
        row[z] = -10.0;
        row[x] = 1.0;
        ub[z] = 1.0;
        ub[x] = 10.0;
        std::string ctype(2, 'C');
        ctype[z] = 'B';
        std::vector<double> obj(2, 0.0);
        obj[x] = 1.0;
        SeparatorFixture f(-1, obj, {row}, "L", {0.0}, ctype, {0, 0}, ub);
        f.setup();
        const ImplicationTable *t = f.ctx()->impl_table;
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->count, 1);
        EXPECT_EQ(t->binary[0], z);
        EXPECT_EQ(t->implied[0], x);
        EXPECT_EQ(t->trigger[0], 0);
        EXPECT_EQ(t->kind[0], 'U');
        EXPECT_EQ(t->value[0], 0.0);
        EXPECT_EQ(impl_table_vub_partners(t)[x], z);
        EXPECT_EQ(impl_table_vub_partners(t)[z], -1);
        EXPECT_GE(f.ctx()->impl_seconds, 0.0);
    }
}

// The table counts the range columns of ranged rows among its columns: n and the maximum of 20
// entries per column follow them, and row slacks are numbered after them.
TEST(RootImplications, TableSizeCountsRangeColumns) {
    SeparatorFixture f(1, {1, 1, 1}, {{1, 1, 0}, {0, 1, 1}}, "LR", {4, 1}, "BCC", {0, 0, 0},
                       {1, 5, 5});
    const double range = 2.0;
    const int row = 1;
    ASSERT_EQ(QVRchgrngval(f.env(), f.lp, 1, &row, &range), 0);
    f.setup();
    const ImplicationTable *t = f.ctx()->impl_table;
    ASSERT_NE(t, nullptr);
    const int n = f.lp->data->range_end;
    EXPECT_EQ(n, 4);
    EXPECT_EQ(t->m, 2);
    EXPECT_EQ(t->n, n);
    EXPECT_EQ(t->maximum, 20 * n);
}

// 2 z1 - x <= 0 with x <= 3 z2 (x in [0, 3]): the partner z2 makes the first row the knapsack
// 2 z1 + 3 (1 - z2) <= 3 of two items, which the cover separator then uses; without the
// partner it is the single item 2 z1 <= 3, no knapsack.
TEST(RootImplications, PartnersReachTheKnapsackRows) {
    SeparatorFixture f(-1, {1, 0, 0}, {{2, -1, 0}, {0, 1, -3}}, "LL", {0, 0}, "BCB", {0, 0, 0},
                       {1, 3, 1});
    f.setup();
    ASSERT_NE(f.ctx()->impl_table, nullptr);
    EXPECT_EQ(impl_table_vub_partners(f.ctx()->impl_table)[1], 2);
    ASSERT_NE(f.ctx()->cover_rows, nullptr);
    EXPECT_EQ(f.ctx()->cover_rows[0] & 1, 1);
}

// The fixture on a family that exists: max x1 + x2 + x3 with 3 (x1 + x2 + x3) <= 5 over
// binaries has a fractional root LP that the cover x1 + x2 + x3 <= 1 cuts off.
TEST(SeparatorFixtureTest, CoverCutReadBackFromTheSlot) {
    SeparatorFixture f(-1, {1, 1, 1}, {{3, 3, 3}}, "L", {5}, "BBB", {0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(f.setup(), 0);
    const std::vector<double> x = f.x();
    EXPECT_NEAR(x[0] + x[1] + x[2], 5.0 / 3.0, 1e-9);
    ASSERT_EQ(f.separate(FAMILY_COVER), 0);
    const std::vector<FixtureCut> cuts = f.cuts();
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(f.counts()[CUT_COVER], 1);
    EXPECT_EQ(cuts[0].type, CUT_COVER);
    EXPECT_EQ(cuts[0].sense, 'L');
    EXPECT_EQ(cuts[0].coef.size(), 3u);
    EXPECT_GT(cuts[0].activity(x) - cuts[0].rhs, 0.5);
}

}  // namespace
