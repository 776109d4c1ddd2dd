// The implication table at the root set-up of a search: implications read from the model's
// rows, the table's size, and the variable-upper-bound partners the knapsack rows use; the
// separator fixture on the cover family; implied-bound cuts at the root.
#include <gtest/gtest.h>

#include <cmath>

#include "mipcuts/cut_check.h"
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

// Forty rows 10 z1 + 10 z2 + x <= 10 + k (k = 0..4) over three columns give 80 implications
// (z1 = 1 or z2 = 1 => x <= k); the table stops at 20 per column, silently.
TEST(RootImplications, TableStopsAtTwentyEntriesPerColumn) {
    std::vector<std::vector<double>> rows(40, std::vector<double>{10, 10, 1});
    std::vector<double> rhs(40);
    for (int i = 0; i < 40; ++i) rhs[i] = 10 + i % 5;
    SeparatorFixture f(-1, {0, 0, 1}, rows, std::string(40, 'L'), rhs, "BBC", {0, 0, 0},
                       {1, 1, 10});
    f.setup();
    const ImplicationTable *t = f.ctx()->impl_table;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->maximum, 60);
    EXPECT_EQ(t->count, 60);
    EXPECT_EQ(t->capacity, 60);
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

namespace {

// max x + 2 z subject to 5 z + x <= 8, z binary (column 0), x in [0, 6]: the row gives
// z = 1 => x <= 3, and the root LP point x = 6, z = 0.4 violates it.
SeparatorFixture implied_bound_model() {
    return SeparatorFixture(-1, {2, 1}, {{5, 1}}, "L", {8}, "BC", {0, 0}, {1, 6});
}

TEST(ImpliedBoundSeparator, RootLpPointGetsTheCut) {
    SeparatorFixture f = implied_bound_model();
    ASSERT_EQ(f.setup(), 0);
    const std::vector<double> x = f.x();
    EXPECT_NEAR(x[0], 0.4, 1e-9);
    EXPECT_NEAR(x[1], 6.0, 1e-9);
    ASSERT_EQ(f.separate(FAMILY_IMPLIED_BOUND), 0);
    EXPECT_EQ(f.counts()[CUT_IMPLIED_BOUND], 1);
    const std::vector<FixtureCut> cuts = f.cuts();
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].type, CUT_IMPLIED_BOUND);
    EXPECT_EQ(cuts[0].sense, 'L');
    EXPECT_DOUBLE_EQ(cuts[0].coef.at(0), 0.5);
    EXPECT_DOUBLE_EQ(cuts[0].coef.at(1), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(cuts[0].rhs, 1.0);
}

// Through QVRmipopt: the cut x/6 + z/2 <= 1 makes the root LP integral at the optimum 6, so no
// node is branched; with IMPLBD -1 the search reaches the same optimum. The cut-validity check
// with the optimum as reference stays quiet.
TEST(ImpliedBoundSeparator, RootCutSolvesTheModel) {
    for (int implbd : {2, -1}) {
        SCOPED_TRACE(implbd);
        SeparatorFixture f = implied_bound_model();
        f.only_family(QVR_PARAM_IMPLBD, implbd);
        f.set(QVR_PARAM_VARSEL, 1);
        f.set(QVR_PARAM_MIPDISPLAY, 1);
        f.set(QVR_PARAM_STARTALG, 0);
        const std::vector<double> optimum = {0, 6};
        ASSERT_EQ(cut_check_set_reference(optimum.data(), 2), 0);
        EXPECT_EQ(QVRmipopt(f.env(), f.lp), 0);
        cut_check_set_reference(nullptr, 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 101);
        double z = 0.0;
        EXPECT_EQ(QVRgetmipobjval(f.env(), f.lp, &z), 0);
        EXPECT_NEAR(z, 6.0, 1e-9);
        EXPECT_EQ(f.t.errors.all(), "");
        const std::string log = f.results.all();
        if (implbd == 2) {
            EXPECT_NE(log.find("Implied bound cuts applied:  1\n"), std::string::npos) << log;
            EXPECT_EQ(QVRgetnodecnt(f.env(), f.lp), 0);
        } else {
            EXPECT_EQ(log.find("Implied bound cuts applied"), std::string::npos) << log;
        }
    }
}

}  // namespace
