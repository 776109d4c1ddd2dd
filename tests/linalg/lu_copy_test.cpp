// The deep copy of a factor: the copy solves and updates exactly as its source, whatever the
// source's layout (L in the row file or moved out of it, dense mode, update etas), and it is
// independent of the source afterwards.
#include <gtest/gtest.h>

#include "env/error_codes.h"
#include "lu_test_basis.h"

namespace {

// A replacement column for slot a: twice its column plus a unit entry, so the new basis stays
// well conditioned.
std::vector<double> replacement(const TestBasis &t, int a, int shift) {
    std::vector<double> col(t.m);
    for (int i = 0; i < t.m; ++i) col[i] = 2.0 * t.b[i + (size_t)t.m * a];
    col[(a + shift) % t.m] += 1.0;
    return col;
}

// FTRAN and BTRAN of a few right-hand sides.
std::vector<double> solves(TestBasis &t) {
    std::vector<double> out, x(t.m), y(t.m);
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < t.m; ++i) y[i] = (i * 7 + r * 3) % 5 - 2.0;
        lu_ftran_dense(t.f, x.data(), y.data());
        out.insert(out.end(), x.begin(), x.end());
        lu_btran_dense(t.f, x.data(), y.data());
        out.insert(out.end(), x.begin(), x.end());
    }
    return out;
}

std::vector<double> reference(const TestBasis &t) {
    std::vector<double> out, y(t.m);
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < t.m; ++i) y[i] = (i * 7 + r * 3) % 5 - 2.0;
        for (bool tr : {false, true}) {
            std::vector<double> x = t.solve(y, tr);
            out.insert(out.end(), x.begin(), x.end());
        }
    }
    return out;
}

enum class Build { Real, DenseBlock, Tight, DenseMode };
struct CopyCase {
    const char *name;
    Build build;
    int updates;        // updates on the source before the copy
    bool roomy_target;  // the target held a larger factor before (its row file is larger)
};
const CopyCase kCopyCases[] = {
    {"fresh factorisation", Build::Real, 0, false},
    {"updates in the eta file", Build::Real, 6, false},
    {"dense block", Build::DenseBlock, 4, false},
    {"dense mode", Build::DenseMode, 4, false},
    {"L moved out of a tight row file", Build::Tight, 5, false},
    {"target with a larger row file", Build::Real, 3, true},
    {"L moved out, larger target", Build::Tight, 5, true},
};

void build(TestBasis &t, Build how) {
    switch (how) {
        case Build::Real: t.factor_real(false); break;
        case Build::DenseBlock: t.factor_real(true); break;
        case Build::Tight: t.factor({}, false, 200, 0, true); break;
        case Build::DenseMode: t.factor({}, true); break;
    }
}

TEST(LuFactorCopy, CopyBehavesAsItsSourceAndStaysApart) {
    const int m = 40;
    for (const CopyCase &c : kCopyCases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(17);
        TestBasis src(m, random_basis(m, rng, 0.3, 3, 5, true));
        build(src, c.build);
        int spare = 8;
        double mult = 2.0;
        for (int k = 0; k < c.updates; ++k)
            ASSERT_EQ(src.update((5 * k + 1) % m, replacement(src, (5 * k + 1) % m, k + 1),
                                 &spare, &mult),
                      0);
        if (c.build == Build::Tight && c.updates > 0) ASSERT_NE(src.f->l_own_ind, nullptr);

        TestBasis dst(m, src.b);
        if (c.roomy_target) {
            std::mt19937 other(5);
            TestBasis big(m, random_basis(m, other, 0.0, 12, 2));
            big.factor_real(false);
            ASSERT_EQ(lu_factor_create(m, 200, 0, &dst.f), 0);
            ASSERT_EQ(lu_factor_copy(dst.f, big.f), 0);
            ASSERT_GT(dst.f->row_file_capacity, src.f->row_file_capacity);
        } else {
            ASSERT_EQ(lu_factor_create(m, 3, 1, &dst.f), 0);
        }
        ASSERT_EQ(lu_factor_copy(dst.f, src.f), 0);
        EXPECT_EQ(dst.f->valid, 1);
        EXPECT_EQ(solves(dst), solves(src));   // bit for bit
        dst.expect_work_clear();

        // The same updates on both give the same answers and the same solves.
        int spare_src = spare, spare_dst = spare;
        double mult_src = mult, mult_dst = mult;
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const int a = (3 * k + 2) % m;
            std::vector<double> col = replacement(src, a, 2 * k + 3);
            const int rs = src.update(a, col, &spare_src, &mult_src);
            ASSERT_EQ(dst.update(a, col, &spare_dst, &mult_dst), rs);
            if (rs) break;
            EXPECT_EQ(solves(dst), solves(src));
        }

        // Updates on the source leave the copy alone, and the other way round.
        const std::vector<double> dst_before = solves(dst);
        for (int k = 0; k < 3; ++k) {
            const int a = (7 * k + 4) % m;
            if (src.update(a, replacement(src, a, 1), &spare_src, &mult_src)) break;
        }
        EXPECT_EQ(solves(dst), dst_before);
        EXPECT_LT(max_rel_err(solves(dst), reference(dst)), 1e-10);
        EXPECT_LT(max_rel_err(solves(src), reference(src)), 1e-10);
    }
}

// Copying the same source over and over, with updates on the copy in between, allocates only
// on the first copy; an invalid source leaves the copy reset.
TEST(LuFactorCopy, RepeatedCopiesReuseTheStorage) {
    const int m = 30;
    std::mt19937 rng(23);
    TestBasis src(m, random_basis(m, rng, 0.3, 3, 4, true));
    src.factor_real(false);
    int spare = 8;
    double mult = 2.0;
    ASSERT_EQ(src.update(3, replacement(src, 3, 1), &spare, &mult), 0);
    TestBasis dst(m, src.b);
    ASSERT_EQ(lu_factor_create(m, 200, 0, &dst.f), 0);
    ASSERT_EQ(lu_factor_copy(dst.f, src.f), 0);
    const std::vector<double> want = solves(src);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int s = spare;
        double mu = mult;
        dst.b = src.b;
        for (int k = 0; k < 3; ++k)
            if (dst.update((k + round) % m, replacement(dst, (k + round) % m, 2), &s, &mu)) break;
        mem_fail_allocation(-1);
        ASSERT_EQ(lu_factor_copy(dst.f, src.f), 0);
        EXPECT_EQ(mem_allocations_counted(), 0);
        EXPECT_EQ(solves(dst), want);
    }
    src.f->valid = 0;
    ASSERT_EQ(lu_factor_copy(dst.f, src.f), 0);
    EXPECT_EQ(dst.f->valid, 0);
    EXPECT_EQ(dst.f->etas.count, 0);
}

// A failed allocation leaves the target reset and not valid; a later copy succeeds.
TEST(LuFactorCopy, AllocationFailureLeavesTheTargetReset) {
    const int m = 20;
    std::mt19937 rng(29);
    TestBasis src(m, random_basis(m, rng, 0.3, 3));
    src.factor({}, false, 200, 0, true);
    int spare = 4;
    double mult = 2.0;
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(src.update(2 * k + 1, replacement(src, 2 * k + 1, 1), &spare, &mult), 0);
    ASSERT_NE(src.f->l_own_ind, nullptr);
    const std::vector<double> want = solves(src);
    for (long nth = 0;; ++nth) {
        SCOPED_TRACE(nth);
        TestBasis dst(m, src.b);
        ASSERT_EQ(lu_factor_create(m, 200, 0, &dst.f), 0);
        mem_fail_allocation(nth);
        const int status = lu_factor_copy(dst.f, src.f);
        mem_fail_allocation(-1);
        if (status == 0) {
            EXPECT_EQ(solves(dst), want);
            break;
        }
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        EXPECT_EQ(dst.f->valid, 0);
        ASSERT_EQ(lu_factor_copy(dst.f, src.f), 0);
        EXPECT_EQ(solves(dst), want);
    }
}

}  // namespace
