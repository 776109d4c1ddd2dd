#include <gtest/gtest.h>

#include "linalg/lu_solve.h"
#include "lu_test_basis.h"

namespace {

TEST(IntHeap, OrdersKeysBothWays) {
    IntHeap h;
    ASSERT_EQ(lu_iheap_alloc(&h, 0), 0);
    EXPECT_EQ(h.capacity, 0);
    lu_iheap_free(&h);
    ASSERT_EQ(lu_iheap_alloc(&h, 16), 0);
    for (int k : {5, 3, 5, 1}) lu_iheap_push_min(&h, k);
    std::vector<int> got;
    while (h.length) got.push_back(lu_iheap_pop_min(&h));
    EXPECT_EQ(got, (std::vector<int>{1, 3, 5, 5}));
    got.clear();
    for (int k : {5, 3, 5, 1, 9, 0, 7}) lu_iheap_push_max(&h, k);
    while (h.length) got.push_back(lu_iheap_pop_max(&h));
    EXPECT_EQ(got, (std::vector<int>{9, 7, 5, 5, 3, 1, 0}));
    // Filled to capacity: a pop then looks at the slot just past the shrunk heap.
    for (bool max : {false, true}) {
        for (int k = 0; k < 16; ++k) {
            int key = (k * 7 + 3) % 16;
            if (max) lu_iheap_push_max(&h, key);
            else lu_iheap_push_min(&h, key);
        }
        ASSERT_EQ(h.length, h.capacity);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(max ? lu_iheap_pop_max(&h) : lu_iheap_pop_min(&h), max ? 15 - k : k);
    }
    lu_iheap_free(&h);
    EXPECT_EQ(h.items, nullptr);
}

// Signed unit columns: slot 0 = e2, slot 1 = e0, slot 2 = -e1, pivoted in the order 2, 0, 1.
TEST(DenseSolve, IdentityLikeFactor) {
    TestBasis t(3, {0, 0, 1, /**/ 1, 0, 0, /**/ 0, -1, 0});
    t.factor({2, 0, 1});
    ASSERT_EQ(t.f->l_free, 3);
    ASSERT_EQ(t.f->u_free, 3);
    double y[3] = {2, 3, 5}, x[3];
    lu_ftran_dense(t.f, x, y);
    EXPECT_EQ(x[0], 5.0);
    EXPECT_EQ(x[1], 2.0);
    EXPECT_EQ(x[2], -3.0);
    lu_btran_dense(t.f, x, y);   // x^T B = y^T, x by row
    EXPECT_EQ(x[0], 3.0);
    EXPECT_EQ(x[1], -5.0);
    EXPECT_EQ(x[2], 2.0);
    t.expect_work_clear();
}

// B = [[2,1,0],[0,4,1],[1,0,1]] (rows), factored by hand in the test basis; exact results
// checked in place (dst == src) for both directions.
TEST(DenseSolve, HandFactoredBasisInPlace) {
    TestBasis t(3, {2, 0, 1, /**/ 1, 4, 0, /**/ 0, 1, 1});
    for (bool dense : {false, true}) {
        SCOPED_TRACE(dense);
        t.factor({}, dense);
        // B x = (3, 5, 2) has x = (1, 1, 1).
        double v[3] = {3, 5, 2};
        lu_ftran_dense(t.f, v, v);
        for (double x : v) EXPECT_NEAR(x, 1.0, 1e-15);
        // x^T B = (3, 5, 2)^T: column sums -> x = (1, 1, 1).
        double w[3] = {3, 5, 2};
        lu_btran_dense(t.f, w, w);
        for (double x : w) EXPECT_NEAR(x, 1.0, 1e-15);
        double z[3] = {0, 0, 0};
        lu_btran_dense(t.f, z, z);
        for (double x : z) EXPECT_EQ(x, 0.0);
        t.expect_work_clear();
    }
}

// The drop tolerance applies to positions at or beyond l_free only.
TEST(DenseSolve, TinyValuesDropOnlyPastLFree) {
    // Slot 0 is a slack in row 0 (empty L column), slot 1 couples rows 1 and 2.
    TestBasis t(3, {1, 0, 0, /**/ 0, 2, 1, /**/ 0, 0, 1});
    t.factor();
    ASSERT_EQ(t.f->l_free, 1);
    double y[3] = {1e-13, 1e-13, 0};
    double x[3];
    lu_ftran_dense(t.f, x, y);
    EXPECT_EQ(x[0], 1e-13);   // below l_free: scaled, kept
    EXPECT_EQ(x[1], 0.0);     // dropped, not carried into row 2
    EXPECT_EQ(x[2], 0.0);
}

TEST(DenseSolve, RandomBasesMatchReference) {
    std::mt19937 rng(7);
    for (int m : {1, 5, 40, 120}) {
        for (bool dense : {false, true}) {
            SCOPED_TRACE(::testing::Message() << m << " " << dense);
            TestBasis t(m, random_basis(m, rng, 0.4, 3));
            std::vector<int> order(m);
            for (int d = 0; d < m; ++d) order[d] = d;
            std::shuffle(order.begin(), order.end(), rng);
            t.factor(order, dense);
            std::vector<double> y(m);
            std::uniform_real_distribution<double> u(-1, 1);
            for (double &v : y) v = u(rng);
            std::vector<double> x(m);
            lu_ftran_dense(t.f, x.data(), y.data());
            EXPECT_LT(max_rel_err(x, t.solve(y, false)), 1e-10);
            lu_btran_dense(t.f, x.data(), y.data());
            EXPECT_LT(max_rel_err(x, t.solve(y, true)), 1e-10);
            t.expect_work_clear();
        }
    }
}

}  // namespace
