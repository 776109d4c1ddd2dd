// The implication table record: list heads of both families, the variable-upper-bound partner
// rule, growth up to the maximum and the silent drop beyond it, and allocation failures.
#include <gtest/gtest.h>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mipcuts/implication_table.h"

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
