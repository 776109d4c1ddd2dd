#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/memory.h"
#include "linalg/sparse_vector.h"

namespace {

// An IndexedVector over its own buffer whose values start as garbage so that a missed
// clear shows.
struct CarvedVector {
    std::vector<char> buf;
    IndexedVector v;
    explicit CarvedVector(int n) : buf(svec_indexed_bytes(n)) {
        svec_indexed_init(&v, buf.data(), n);
        for (int i = 0; i < n; ++i) v.values[i] = 7.0;
    }
};

TEST(IndexedVector, CarvedLayoutKeepsArraysApartAndAligned) {
    for (int n : {0, 1, 2, 5, 8}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(svec_indexed_bytes(n), size_t(8 * n + 8 * (n / 2) + 16));
        CarvedVector c(n);
        char *ind_end = reinterpret_cast<char *>(c.v.indices + n);
        char *val = reinterpret_cast<char *>(c.v.values);
        EXPECT_LE(ind_end, val);
        EXPECT_EQ((val - c.buf.data()) % 8, 0);
        EXPECT_LE(val + 8 * n, c.buf.data() + c.buf.size());
        EXPECT_EQ(c.v.nnz, -1);
    }
    IndexedVector v;
    svec_indexed_init(&v, nullptr, 4);
    EXPECT_EQ(v.indices, nullptr);
    EXPECT_EQ(v.values, nullptr);
}

TEST(IndexedVector, ClearSweepsOrFollowsTheList) {
    // A fresh vector has no valid list: the first clear zeroes everything.
    CarvedVector c(9);
    svec_indexed_clear(&c.v);
    EXPECT_EQ(c.v.nnz, 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c.v.values[i], 0.0);

    // nnz = 0 touches nothing, even a stale value.
    c.v.values[4] = 3.0;
    svec_indexed_clear(&c.v);
    EXPECT_EQ(c.v.values[4], 3.0);

    // 2 listed of 9 (3*2 < 9): only the list is cleared.
    c.v.values[4] = 0.0;
    svec_indexed_push(&c.v, 1, 1.0);
    svec_indexed_push(&c.v, 5, 2.0);
    c.v.values[8] = 9.0;   // unlisted garbage survives a list clear
    svec_indexed_clear(&c.v);
    EXPECT_EQ(c.v.values[1], 0.0);
    EXPECT_EQ(c.v.values[5], 0.0);
    EXPECT_EQ(c.v.values[8], 9.0);

    // 3 listed of 9 (3*3 is not < 9): full sweep.
    svec_indexed_push(&c.v, 0, 1.0);
    svec_indexed_push(&c.v, 2, 1.0);
    svec_indexed_push(&c.v, 3, 1.0);
    svec_indexed_clear(&c.v);
    EXPECT_EQ(c.v.values[8], 0.0);
}

// The list and sweep paths must agree; a stale value outside the list reveals which path ran.
TEST(IndexedVector, KernelsChooseListOrSweepByDensity) {
    CarvedVector c(9);
    svec_indexed_clear(&c.v);
    svec_indexed_push(&c.v, 2, 3.0);
    svec_indexed_push(&c.v, 4, -4.0);
    svec_indexed_push(&c.v, 7, 1.0);
    double y[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_DOUBLE_EQ(svec_indexed_dot(&c.v, y), 0.0);
    EXPECT_DOUBLE_EQ(svec_indexed_norm2(&c.v), 26.0);
    EXPECT_DOUBLE_EQ(svec_indexed_maxabs(&c.v), 4.0);

    c.v.values[0] = 100.0;   // unlisted: visible to sweeps only
    // nnz 3 of 9: every kernel takes the list (maxabs: 6 <= 9; norm2, axpy: 9 < 18).
    EXPECT_DOUBLE_EQ(svec_indexed_dot(&c.v, y), 0.0);
    EXPECT_DOUBLE_EQ(svec_indexed_norm2(&c.v), 26.0);
    EXPECT_DOUBLE_EQ(svec_indexed_maxabs(&c.v), 4.0);
    double z[9] = {};
    svec_indexed_add_abs(z, &c.v);
    EXPECT_EQ(z[0], 0.0);
    EXPECT_EQ(z[4], 4.0);
    svec_indexed_axpy(z, 2.0, &c.v);
    EXPECT_EQ(z[4], -4.0);
    svec_indexed_add(z, &c.v);
    EXPECT_EQ(z[2], 3.0 + 6.0 + 3.0);

    // nnz = -1: every kernel sweeps.
    c.v.nnz = -1;
    EXPECT_DOUBLE_EQ(svec_indexed_dot(&c.v, y), 100.0);
    EXPECT_DOUBLE_EQ(svec_indexed_maxabs(&c.v), 100.0);
    EXPECT_DOUBLE_EQ(svec_indexed_norm2(&c.v), 10026.0);

    // 5 of 9: maxabs sweeps (10 > 9) while dot still lists (15 <= 18).
    c.v.nnz = 3;
    svec_indexed_push(&c.v, 1, 0.0);
    svec_indexed_push(&c.v, 3, 0.0);
    EXPECT_DOUBLE_EQ(svec_indexed_maxabs(&c.v), 100.0);
    EXPECT_DOUBLE_EQ(svec_indexed_dot(&c.v, y), 0.0);
    // 6 of 9: norm2 sweeps (18 is not < 18) while dot still lists (18 <= 18).
    svec_indexed_push(&c.v, 5, 0.0);
    svec_indexed_push(&c.v, 6, 0.0);
    EXPECT_DOUBLE_EQ(svec_indexed_dot(&c.v, y), 100.0);
    EXPECT_DOUBLE_EQ(svec_indexed_norm2(&c.v), 10026.0);
}

TEST(IndexedVector, AllocReindexFree) {
    IndexedVector v;
    ASSERT_EQ(svec_indexed_alloc(&v, 0), 0);
    EXPECT_EQ(v.dim, 0);
    EXPECT_EQ(v.nnz, 0);
    EXPECT_EQ(svec_indexed_maxabs(&v), 0.0);
    svec_indexed_free(&v);

    ASSERT_EQ(svec_indexed_alloc(&v, 4), 0);
    EXPECT_EQ(v.nnz, 0);
    v.values[1] = 2.0;
    v.values[3] = -1.0;
    svec_indexed_reindex(&v);
    ASSERT_EQ(v.nnz, 2);
    EXPECT_EQ(v.indices[0], 1);
    EXPECT_EQ(v.indices[1], 3);
    svec_indexed_free(&v);
    EXPECT_EQ(v.dim, 0);
    EXPECT_EQ(v.values, nullptr);
}

// The reindex lists exactly the positions with x != 0.0 in ascending order (a NaN counts, a
// negative zero does not) for lengths that fill whole blocks of four and lengths that leave a
// tail, over every pattern of the first block and random patterns after it.
TEST(IndexedVector, ReindexListsNonzerosInOrder) {
    const double levels[] = {0.0, -0.0, 1.0, -3.5, 1e-300, std::nan("")};
    unsigned seed = 5;
    for (int n : {1, 3, 4, 5, 7, 8, 9, 64, 67}) {
        for (int first = 0; first < 16; ++first) {
            SCOPED_TRACE(testing::Message() << "n " << n << " first block " << first);
            CarvedVector c(n);
            std::vector<int> want;
            for (int i = 0; i < n; ++i) {
                seed = seed * 1103515245u + 12345u;
                double x = levels[(seed >> 16) % 6];
                if (i < 4) x = (first >> i) & 1 ? levels[2 + i % 4] : levels[i % 2];
                c.v.values[i] = x;
                if (x != 0.0) want.push_back(i);
            }
            svec_indexed_reindex(&c.v);
            ASSERT_EQ(c.v.nnz, int(want.size()));
            for (int k = 0; k < c.v.nnz; ++k) EXPECT_EQ(c.v.indices[k], want[k]);
        }
    }
}

TEST(PackedVector, Operations) {
    PackedVector v;
    ASSERT_EQ(svec_packed_alloc(&v, 4), 0);
    svec_packed_push(&v, 3, 2.0);
    svec_packed_push(&v, 0, -1.0);
    double y[4] = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(svec_packed_dot(&v, y), 7.0);
    EXPECT_DOUBLE_EQ(svec_packed_norm2(&v), 5.0);
    svec_packed_axpy(y, 2.0, &v);
    EXPECT_EQ(y[3], 8.0);
    EXPECT_EQ(y[0], -1.0);
    svec_packed_add(y, &v);
    EXPECT_EQ(y[3], 10.0);
    svec_packed_scatter(y, &v);
    EXPECT_EQ(y[3], 2.0);
    EXPECT_EQ(y[1], 2.0);
    svec_packed_unit(&v, 2);
    EXPECT_EQ(v.length, 1);
    EXPECT_EQ(v.indices[0], 2);
    EXPECT_EQ(v.values[0], 1.0);
    svec_packed_clear(&v);
    EXPECT_EQ(v.length, 0);
    svec_packed_free(&v);
    EXPECT_EQ(v.indices, nullptr);
    svec_packed_free(nullptr);
}

}  // namespace
