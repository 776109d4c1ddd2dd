// The implication table record: list heads of both families, the variable-upper-bound partner
// rule, growth up to the maximum and the silent drop beyond it, and allocation failures; the
// implications read from rows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mipcuts/implication_table.h"
#include "sparse_rows.h"

namespace {

// Entries of a list in list order (newest first).
template <class Next> std::string walk(int head, Next next) {
    std::string s;
    for (int e = head; e >= 0; e = next(e)) s += std::to_string(e) + " ";
    return s;
}

TEST(ImplicationTable, ListsAndPartners) {
    ImplicationTable *t = nullptr;
    ASSERT_EQ(impl_table_create(&t, 2, 4, 80), 0);
    EXPECT_EQ(t->capacity, 10);
    // Columns: 0 binary z, 1 continuous x in [0, 10], 2 integer y in [0, 5], 3 binary w.
    const double lb[4] = {0, 0, 0, 0}, ub[4] = {1, 10, 5, 1};
    ASSERT_EQ(impl_table_add(t, lb, ub, 0, 1, 'U', 0.0, 0), 0);   // z = 0 => x <= 0
    ASSERT_EQ(impl_table_add(t, lb, ub, 3, 1, 'U', 0.0, 0), 0);   // x already has a partner
    ASSERT_EQ(impl_table_add(t, lb, ub, 0, 2, 'L', 2.0, 1), 0);   // z = 1 => y >= 2
    ASSERT_EQ(impl_table_add(t, lb, ub, 0, 2, 'U', 0.0, 1), 0);   // trigger 1: no partner
    ASSERT_EQ(impl_table_add(t, lb, ub, 4 + 1, 2, 'U', 3.0, 0), 0);   // row 1's slack triggers
    EXPECT_EQ(t->count, 5);
    const int *partner = impl_table_vub_partners(t);
    EXPECT_EQ(partner[0], -1);
    EXPECT_EQ(partner[1], 0);
    EXPECT_EQ(partner[2], -1);
    auto by_trigger = [&](int e) { return t->next_trigger[e]; };
    auto by_implied = [&](int e) { return t->next_implied[e]; };
    EXPECT_EQ(walk(t->head_first[0], by_trigger), "0 ");
    EXPECT_EQ(walk(t->head_second[0], by_trigger), "3 2 ");
    EXPECT_EQ(walk(t->head_first[1], by_implied), "1 0 ");
    EXPECT_EQ(walk(t->head_first[2], by_implied), "4 3 ");
    EXPECT_EQ(walk(t->head_second[2], by_implied), "2 ");
    EXPECT_EQ(t->head_first[5], -1);   // a slack trigger is not chained by trigger
    EXPECT_EQ(impl_table_vub_partners(nullptr), nullptr);
    impl_table_free(&t);
    EXPECT_EQ(t, nullptr);
    impl_table_free(&t);
}

TEST(ImplicationTable, PartnerNeedsAZeroLowerAndFiniteUpperBound) {
    ImplicationTable *t = nullptr;
    ASSERT_EQ(impl_table_create(&t, 0, 3, 60), 0);
    const double lb[3] = {0, 1, 0}, ub[3] = {1, 10, 2e10};
    ASSERT_EQ(impl_table_add(t, lb, ub, 0, 1, 'U', 0.0, 0), 0);
    ASSERT_EQ(impl_table_add(t, lb, ub, 0, 2, 'U', 0.0, 0), 0);
    EXPECT_EQ(t->vub_partner[1], -1);
    EXPECT_EQ(t->vub_partner[2], -1);
    impl_table_free(&t);
}

TEST(ImplicationTable, GrowthStopsAtTheMaximumAndFurtherAddsAreDropped) {
    ImplicationTable *t = nullptr;
    ASSERT_EQ(impl_table_create(&t, 0, 2, 25), 0);   // capacity 10, then 20, then 25
    const double lb[2] = {0, 0}, ub[2] = {1, 4};
    for (int k = 0; k < 30; ++k) ASSERT_EQ(impl_table_add(t, lb, ub, 0, 1, 'U', 1.0, 1), 0);
    EXPECT_EQ(t->count, 25);
    EXPECT_EQ(t->capacity, 25);
    impl_table_free(&t);
}

TEST(ImplicationTable, AllocationFailuresLeaveNothingBehind) {
    ImplicationTable *t = nullptr;
    for (long nth = 0; nth < 10; ++nth) {
        mem_fail_allocation(nth);
        EXPECT_EQ(impl_table_create(&t, 1, 20, 400), QVRERR_NO_MEMORY) << nth;
        EXPECT_EQ(t, nullptr);
    }
    mem_fail_allocation(-1);
    ASSERT_EQ(impl_table_create(&t, 1, 20, 400), 0);
    const double lb[20] = {}, ub[20] = {1, 5};
    for (int k = 0; k < 10; ++k) ASSERT_EQ(impl_table_add(t, lb, ub, 0, 1, 'U', 1.0, 1), 0);
    mem_fail_allocation(3);   // the fourth of the seven entry arrays cannot grow
    EXPECT_EQ(impl_table_add(t, lb, ub, 0, 1, 'U', 1.0, 1), QVRERR_NO_MEMORY);
    mem_fail_allocation(-1);
    EXPECT_EQ(t->count, 10);
    EXPECT_EQ(t->capacity, 10);
    ASSERT_EQ(impl_table_add(t, lb, ub, 0, 1, 'U', 1.0, 1), 0);
    EXPECT_EQ(t->capacity, 20);
    impl_table_free(&t);
}

}  // namespace

namespace {

struct Entry {
    int binary, implied, trigger;
    char kind;
    double value;
    bool operator==(const Entry &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Entry &e) {
    return os << "{z" << e.binary << "=" << e.trigger << " => x" << e.implied << " " << e.kind
              << " " << e.value << "}";
}

// The table's entries in the order they were added, after impl_from_rows on the rows.
std::vector<Entry> implications(const SparseRows &r, const std::vector<double> &lb,
                                const std::vector<double> &ub, int maximum = 1000) {
    ImplicationTable *t = nullptr;
    const int n = static_cast<int>(r.ctype.size());
    EXPECT_EQ(impl_table_create(&t, r.copy.rows, n, maximum), 0);
    EXPECT_EQ(impl_from_rows(&r.view, lb.data(), ub.data(), t), 0);
    std::vector<Entry> out;
    for (int e = 0; e < t->count; ++e)
        out.push_back({t->binary[e], t->implied[e], t->trigger[e], t->kind[e], t->value[e]});
    impl_table_free(&t);
    return out;
}

// x - 10 z <= 0 with x in [0, 10]: z = 0 leaves x no room. Only binaries that lead the row
// trigger: with x's entry first the row starts with a non-binary and gives nothing.
TEST(ImplicationsFromRows, VariableUpperBound) {
    const std::vector<double> lb = {0, 0}, ub = {1, 10};
    SparseRows z_first({{{0, -10.0}, {1, 1.0}}}, "L", {0}, "BC");
    EXPECT_EQ(implications(z_first, lb, ub), (std::vector<Entry>{{0, 1, 0, 'U', 0.0}}));
    SparseRows x_first({{{1, 1.0}, {0, -10.0}}}, "L", {0}, "BC");
    EXPECT_TRUE(implications(x_first, lb, ub).empty());
    SparseRows all_binary({{{0, 1.0}, {1, 1.0}}}, "L", {1}, "BB");
    EXPECT_TRUE(implications(all_binary, {0, 0}, {1, 1}).empty());
}

// 10 z - x - y = 0 with y in [0, inf): the <= reading has no finite least activity and gives
// nothing; the >= reading (10 z >= x + y) gives z = 0 => x <= 0; y's implied upper bound is not
// recorded on an unbounded column. As an 'L' row nothing comes; a ranged row gives nothing.
TEST(ImplicationsFromRows, ReadingsWithInfiniteActivity) {
    const std::vector<double> lb = {0, 0, 0}, ub = {1, 10, 1e20};
    const std::vector<std::pair<int, double>> row = {{0, 10.0}, {1, -1.0}, {2, -1.0}};
    EXPECT_EQ(implications(SparseRows({row}, "E", {0}, "BCC"), lb, ub),
              (std::vector<Entry>{{0, 1, 0, 'U', 0.0}}));
    EXPECT_EQ(implications(SparseRows({row}, "G", {0}, "BCC"), lb, ub),
              (std::vector<Entry>{{0, 1, 0, 'U', 0.0}}));
    EXPECT_TRUE(implications(SparseRows({row}, "L", {0}, "BCC"), lb, ub).empty());
    EXPECT_TRUE(implications(SparseRows({row}, "R", {0}, "BCC"), lb, ub).empty());
}

// Implied bounds of an integer column y in [0, 10] are rounded within 1e-5:
// 10 z + y <= r gives z = 1 => y <= r - 10, 10 z - y <= r gives z = 1 => y >= 10 - r.
TEST(ImplicationsFromRows, IntegerBoundsAreRounded) {
    struct Case {
        double coef_y, rhs;
        char kind;
        double expected;
    };
    const Case cases[] = {{1.0, 12.999995, 'U', 3.0}, {1.0, 12.99998, 'U', 2.0},
                          {-1.0, 8.999995, 'L', 1.0}, {-1.0, 8.99998, 'L', 2.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rhs);
        SparseRows r({{{0, 10.0}, {1, c.coef_y}}}, "L", {c.rhs}, "BI");
        const auto got = implications(r, {0, 0}, {1, 10});
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].kind, c.kind);
        EXPECT_EQ(got[0].trigger, 1);
        EXPECT_EQ(got[0].value, c.expected);
    }
    // A continuous column keeps the exact value.
    SparseRows r({{{0, 10.0}, {1, 1.0}}}, "L", {12.5}, "BC");
    EXPECT_EQ(implications(r, {0, 0}, {1, 10}), (std::vector<Entry>{{0, 1, 1, 'U', 2.5}}));
}

// Only implications that remove more than a tenth of the range count, binaries fixed by their
// bounds trigger nothing, and the rows stop adding at the table's maximum.
TEST(ImplicationsFromRows, WeakImplicationsFixedBinariesAndTheMaximum) {
    // 10 z1 + 1 z2 + x <= 10.5, x in [0, 10]: z1 = 1 => x <= 0.5; z2 = 1 => x <= 9.5 is weak.
    SparseRows r({{{0, 10.0}, {1, 1.0}, {2, 1.0}}}, "L", {10.5}, "BBC");
    EXPECT_EQ(implications(r, {0, 0, 0}, {1, 1, 10}), (std::vector<Entry>{{0, 2, 1, 'U', 0.5}}));
    // The same binaries out of order: the weak one is still skipped.
    SparseRows unsorted({{{1, 1.0}, {0, 10.0}, {2, 1.0}}}, "L", {10.5}, "BBC");
    EXPECT_EQ(implications(unsorted, {0, 0, 0}, {1, 1, 10}),
              (std::vector<Entry>{{0, 2, 1, 'U', 0.5}}));
    // z1 fixed at 1 triggers nothing; the room left then makes z2 = 1 infeasible.
    EXPECT_EQ(implications(r, {1, 0, 0}, {1, 1, 10}), (std::vector<Entry>{{1, 2, 1, 'U', -0.5}}));
    // Two rows of two implications each against a maximum of three.
    SparseRows two({{{0, -10.0}, {2, 1.0}, {3, 1.0}}, {{1, -10.0}, {2, 1.0}, {3, 1.0}}}, "LL",
                   {0, 0}, "BBCC");
    EXPECT_EQ(implications(two, {0, 0, 0, 0}, {1, 1, 10, 10}).size(), 4u);
    EXPECT_EQ(implications(two, {0, 0, 0, 0}, {1, 1, 10, 10}, 3).size(), 3u);
}

}  // namespace
