// The dense block's L kept as a dense array for FTRAN: the solves through it give bit for
// bit what the factor's L columns give, right after the factorisation, along a run of
// updates that replace columns inside and outside the block, and in a copy.
#include <gtest/gtest.h>

#include <cstring>

#include "lu_test_basis.h"

namespace {

// FTRAN of rhs by f: the values by slot, bit for bit comparable.
std::vector<double> ftran(LuFactor *f, int m, const std::vector<int> &idx,
                          const std::vector<double> &val) {
    PackedVector q{(int)idx.size(), const_cast<int *>(idx.data()), const_cast<double *>(val.data())};
    IndexedVector out;
    EXPECT_EQ(svec_indexed_alloc(&out, m), 0);
    lu_ftran_sparse(f, &out, &q);
    std::vector<double> x(out.values, out.values + m);
    svec_indexed_free(&out);
    return x;
}

// The slot at a random position of the block (or outside it) leaves; the entering column is
// its own column with a few entries added, so the pivot stays near 1.
int pick_leaving(TestBasis &t, std::mt19937 &rng, bool in_block, int P, std::vector<double> *col) {
    const int m = t.m;
    const int p = in_block ? P + (int)(rng() % (m - P)) : (int)(rng() % P);
    const int a = t.f->order_to_slot[t.f->pos_to_order[p]];
    std::uniform_real_distribution<double> u(-0.2, 0.2);
    col->assign(m, 0.0);
    for (int i = 0; i < m; ++i) (*col)[i] = t.at(i, a);
    for (int k = 0; k < 3; ++k) (*col)[rng() % m] += u(rng);
    return a;
}

void expect_same_bits(const std::vector<double> &got, const std::vector<double> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(double)), 0)
            << "slot " << i << ": " << got[i] << " against " << want[i];
}

TEST(DenseBlockSolves, KeptBlockGivesTheColumnsResultsBitForBit) {
    const int m = 160;
    std::mt19937 rng(7);
    // Every second structural column a quarter full, tied in a cycle: a nucleus that fills
    // in to a dense block.
    TestBasis t(m, random_basis(m, rng, 0.4, 2, 2, true));
    t.factor_real(false);
    LuFactor *f = t.f;
    ASSERT_GT(f->dense_k, 1) << "the basis must leave a dense block";
    const int P = m - f->dense_k;

    // plain: the same factor read through its columns only; copy: a copy keeping the arrays.
    LuFactor *plain = nullptr, *copy = nullptr;
    ASSERT_EQ(lu_factor_create(m, 200, 0, &plain), 0);
    ASSERT_EQ(lu_factor_create(m, 200, 0, &copy), 0);
    ASSERT_EQ(lu_factor_copy(plain, f), 0);
    ASSERT_EQ(lu_factor_copy(copy, f), 0);
    ASSERT_EQ(copy->dense_k, f->dense_k);
    plain->dense_k = 0;

    int spare[3], done = 0;
    double mult[3] = {2.0, 2.0, 2.0};
    LuFactor *fs[3] = {f, plain, copy};
    for (int i = 0; i < 3; ++i) spare[i] = fs[i]->u_col_capacity - fs[i]->u_col_used;
    std::uniform_real_distribution<double> u(-1, 1);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(::testing::Message() << "after " << done << " updates");
        // Right-hand sides from one entry (hypersparse start) to a full column (sweeps).
        for (int nnz : {1, 4, 20, m}) {
            std::vector<int> idx;
            std::vector<double> val;
            for (int k = 0; k < nnz; ++k) {
                idx.push_back(nnz == m ? k : (int)(rng() % m));
                val.push_back(u(rng));
            }
            std::sort(idx.begin(), idx.end());
            idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
            val.resize(idx.size());
            const std::vector<double> want = ftran(plain, m, idx, val);
            expect_same_bits(ftran(f, m, idx, val), want);
            expect_same_bits(ftran(copy, m, idx, val), want);
            t.expect_work_clear();
        }
        std::vector<double> col;
        const bool in_block = round % 2 == 0;
        const int a = pick_leaving(t, rng, in_block, P, &col);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(lu_test_update(fs[i], m, a, col, &spare[i], &mult[i]), 0);
        for (int i = 0; i < m; ++i) t.at(i, a) = col[i];
        ++done;
    }
    EXPECT_EQ(f->dense_k, m - P);   // updates leave the kept L alone
    lu_factor_destroy(&plain);
    lu_factor_destroy(&copy);
}

}  // namespace
