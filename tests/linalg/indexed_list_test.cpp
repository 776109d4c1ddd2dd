/*
 * Checks a sparse list of (index, value) entries kept in packed arrays, with a map from index back
 * to place. Each test gets a fresh list over indices 0 to 99, fills it through svec_list_put, then
 * changes or reads it. The first three end by checking that map and packed items still agree; the
 * last runs the numeric kernels on four entries worked out by hand.
 */
#include <gtest/gtest.h>

#include "linalg/indexed_list.h"

namespace {

struct ListFixture : ::testing::Test {
    IndexedList list;
    void SetUp() override { svec_list_init(&list, 100); }
    void TearDown() override { svec_list_free(&list); }
    // Needs a list that has had a put, since positions is null before that. The first loop checks
    // that each item's place points back to it; the count then catches an index still marked as
    // listed after its entry has gone.
    void expect_consistent() {
        for (int p = 0; p < list.length; ++p) EXPECT_EQ(list.positions[list.items[p]], p);
        int listed = 0;
        for (int i = 0; i < list.universe; ++i) listed += list.positions[i] >= 0;
        EXPECT_EQ(listed, list.length);
    }
};

TEST_F(ListFixture, PutFindGrowAndUpdate) {
    EXPECT_EQ(svec_list_find(&list, 5), -1);
    // A lookup before the first put allocates nothing.
    EXPECT_EQ(list.positions, nullptr);
    EXPECT_EQ(svec_list_find(&list, -1), -1);
    // The indices 0, 3, up to 96 are distinct, so all 33 puts add an entry.
    for (int i = 0; i < 33; ++i) ASSERT_EQ(svec_list_put(&list, i * 3 % 100, i), 0);
    EXPECT_EQ(list.capacity, 64);
    EXPECT_EQ(list.length, 33);
    ASSERT_EQ(svec_list_put(&list, 3, -8.0), 0);   // already listed: value only
    EXPECT_EQ(list.length, 33);
    EXPECT_EQ(list.removed, 0);
    EXPECT_EQ(list.values[svec_list_find(&list, 3)], -8.0);
    EXPECT_EQ(svec_list_find(&list, 1), -1);
    expect_consistent();
}

TEST_F(ListFixture, RemovalMovesTheLastEntry) {
    for (int i : {4, 7, 9}) svec_list_put(&list, i, i);
    svec_list_remove(&list, 4);
    ASSERT_EQ(list.length, 2);
    // Entry 9 fills the hole at place 0, so removal does not keep the insertion order.
    EXPECT_EQ(list.items[0], 9);
    EXPECT_EQ(list.items[1], 7);
    EXPECT_EQ(list.values[0], 9.0);
    EXPECT_EQ(list.removed, 1);
    svec_list_remove(&list, 4);        // not listed: nothing
    svec_list_remove_at(&list, 5);     // out of range: nothing
    svec_list_remove_at(&list, 1);     // last entry
    EXPECT_EQ(list.length, 1);
    EXPECT_EQ(list.removed, 2);
    svec_list_put(&list, 2, 2.0);
    svec_list_swap(&list, 0, 1);
    EXPECT_EQ(list.items[0], 2);
    EXPECT_EQ(list.values[1], 9.0);
    expect_consistent();

    int cap = list.capacity;
    svec_list_clear(&list);
    // Clearing counts its two entries as removed, 2 + 2 = 4.
    EXPECT_EQ(list.removed, 4);
    EXPECT_EQ(list.capacity, cap);
    EXPECT_EQ(svec_list_find(&list, 2), -1);
    expect_consistent();
}

TEST_F(ListFixture, KeepStatus3) {
    int status[100] = {};
    for (int i = 0; i < 10; ++i) {
        svec_list_put(&list, i, i);
        status[i] = i % 2 ? 3 : 1;
    }
    svec_list_keep_status3(&list, status);
    EXPECT_EQ(list.length, 5);
    for (int p = 0; p < list.length; ++p) EXPECT_EQ(list.items[p] % 2, 1);
    svec_list_keep_status3(&list, status);
    EXPECT_EQ(list.length, 5);
    expect_consistent();
}

TEST_F(ListFixture, SearchAndSumKernels) {
    // indices 0..3 with values 1, -2, 3, -4
    for (int i = 0; i < 4; ++i) svec_list_put(&list, i, (i % 2 ? -1.0 : 1.0) * (i + 1));
    double a[4] = {2, -5, 5, 1};
    int flags[4] = {0, 0, 0, 1};
    EXPECT_EQ(svec_list_argmax_abs(&list, a, flags, 0.0), 1);   // tie 5 vs -5: earlier
    EXPECT_EQ(svec_list_argmax_abs(&list, a, flags, 5.0), -1);  // equal to t does not count
    double b[4] = {10, 10, 10, 10}, c[4] = {0, 0, 0, 0};
    // gaps: p0 value>0 -> |b-a| = 8; p1 value<0 -> |a-c| = 5; p2 -> 5
    EXPECT_EQ(svec_list_argmax_gap(&list, a, b, c, flags, 0.0), 0);
    EXPECT_EQ(svec_list_argmax_gap(&list, a, b, c, flags, 8.0), -1);

    int map[4] = {0, 1, 2, 3};
    double lo[4] = {1, 1, 1, 1}, hi[4] = {2, 2, 2, 2};
    // limit 3 excludes index 3: 1*1 + (-2)*2 + 3*1 = 0
    EXPECT_DOUBLE_EQ(svec_list_box_minimum(&list, map, 3, lo, hi), 0.0);
    // Index 3 now counts and adds -4*2, a negative value taking the upper bound.
    EXPECT_DOUBLE_EQ(svec_list_box_minimum(&list, map, 4, lo, hi), -8.0);
    int status[4] = {3, 0, 2, 1};
    // |1| + -(-2) + 3 = 6
    EXPECT_DOUBLE_EQ(svec_list_status_infeasibility(&list, map, status, 4), 6.0);
    // status 0: -2*1, status 2: 3*2
    EXPECT_DOUBLE_EQ(svec_list_bound_product(&list, map, status, 4, lo, hi), 4.0);

    double y[10] = {};
    svec_list_sub_from(&list, y);
    EXPECT_EQ(y[1], 2.0);
    int shift[4] = {6, 7, 8, 9};
    svec_list_gather(&list, y, shift);
    // Index 3 has the value -4, which lands in y[shift[3]] = y[9].
    EXPECT_EQ(y[9], -4.0);
}

}  // namespace
