// Cut pools through tree files: every cut, the active list and the counters come back, the
// duplicate table is rebuilt, and damaged blocks fail with a code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "env/error_codes.h"
#include "io/tree_cuts.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"

namespace {

// The column count handed to the reader. The sample cuts use indices up to 5, so this is the
// smallest count that admits them.
constexpr int kCols = 6;

// Three cuts merged into the active list, the middle one since deleted from the store.
CutPool *sample_pool() {
    CutPool *pool = nullptr;
    EXPECT_EQ(cut_pool_create(4, 3, 1, &pool), 0);
    // The rows are padded with zeros to three entries; nnz tells how many of them belong to the
    // cut.
    int ind[3][3] = {{0, 2, 5}, {1, 3, 0}, {4, 0, 0}};
    double val[3][3] = {{1, 2, 3}, {-1, 1, 0}, {2, 0, 0}};
    const int nnz[3] = {3, 2, 1};
    const char sense[3] = {'L', 'G', 'E'};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cut_pool_add_fields(pool, 0, 1 + i, nnz[i], 4.0 + i, sense[i], ind[i], val[i],
                                      nullptr, nullptr),
                  0);
    EXPECT_EQ(cut_pool_merge_thread(pool, 0, nullptr, nullptr), 0);
    // Deleted only after the merge, so the cut keeps its place: the store still counts three cuts,
    // and the round trip has to carry the marked one too.
    cut_store_mark_deleted(pool->global, 1);
    return pool;
}

// Also accepts a null pool, which is written as an absent one.
std::string pool_bytes(const CutPool *pool) {
    FILE *f = tmpfile();
    EXPECT_EQ(tre_write_cut_pool(f, pool), 0);
    // The position after writing is the length of the block, because the temporary file started
    // empty; it must be taken before the rewind.
    std::string bytes(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    return bytes;
}

int read_pool(const std::string &bytes, CutPool **out) {
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    const int status = tre_read_cut_pool(f, kCols, 1, out);
    fclose(f);
    return status;
}

TEST(TreeCuts, PoolRoundTrip) {
    CutPool *pool = sample_pool();
    ASSERT_EQ(pool->global->count, 3);
    const std::string bytes = pool_bytes(pool);
    CutPool *back = nullptr;
    ASSERT_EQ(read_pool(bytes, &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->row_count, 3);
    EXPECT_EQ(memcmp(back->applied, pool->applied, sizeof pool->applied), 0);
    ASSERT_EQ(back->active->length, pool->active->length);
    // The list must point to the store of the pool just read, not to that of the pool that was
    // written.
    EXPECT_EQ(back->active->store, back->global);
    for (int k = 0; k < pool->active->length; ++k)
        EXPECT_EQ(back->active->items[k], pool->active->items[k]);
    ASSERT_EQ(back->global->count, 3);
    for (int i = 0; i < 3; ++i) {
        // Room for 8 entries is enough, as the longest sample cut has 3.
        int t0, t1, n0, n1, i0[8], i1[8];
        double r0, r1, v0[8], v1[8];
        char s0, s1;
        ASSERT_EQ(cut_store_get(pool->global, i, &t0, &n0, &r0, &s0, i0, v0), 0);
        ASSERT_EQ(cut_store_get(back->global, i, &t1, &n1, &r1, &s1, i1, v1), 0);
        EXPECT_EQ(t0, t1);
        EXPECT_EQ(s0, s1);
        EXPECT_EQ(r0, r1);
        ASSERT_EQ(n0, n1);
        for (int k = 0; k < n0; ++k) {
            EXPECT_EQ(i0[k], i1[k]);
            EXPECT_EQ(v0[k], v1[k]);
        }
    }
    // The rebuilt duplicate table finds a stored cut again.
    int ind[3] = {0, 2, 5};
    // The same fields as cut 0: type 1, rhs 4.0 and sense 'L'. The store must therefore report a
    // duplicate with number 0 instead of adding a fourth cut.
    double val[3] = {1, 2, 3};
    int dup = 0, number = -1;
    ASSERT_EQ(cut_store_add_fields(back->global, 1, 3, 4.0, 'L', ind, val, &dup, &number, 0), 0);
    EXPECT_EQ(dup, 1);
    EXPECT_EQ(number, 0);
    // An absent pool reads as absent.
    CutPool *none = pool;
    // none starts out pointing at a real pool, so a null afterwards proves that the reader set it.
    ASSERT_EQ(read_pool(pool_bytes(nullptr), &none), 0);
    EXPECT_EQ(none, nullptr);
    cut_pool_free(&back);
    cut_pool_free(&pool);
}

TEST(TreeCuts, DamagedPoolsFail) {
    CutPool *pool = sample_pool();
    const std::string bytes = pool_bytes(pool);
    cut_pool_free(&pool);
    // Tries each proper prefix, from the empty file to one byte short of the whole block; none may
    // pass as complete or leave a pool behind.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CutPool *back = nullptr;
        EXPECT_EQ(read_pool(bytes.substr(0, n), &back), Err::ShortTreFile) << n;
        EXPECT_EQ(back, nullptr);
    }
    // Every int32 word set to values a damaged file may hold.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        for (int32_t v : {-2, 7, 1 << 30}) {
            // Each trial changes one word of a fresh copy, so faults do not add up. The values are
            // a negative number, one above the column count 6, and a very large one.
            std::string bad = bytes;
            memcpy(bad.data() + at, &v, 4);
            CutPool *back = nullptr;
            const int s = read_pool(bad, &back);
            // Success is allowed, because a changed word may still be valid data, such as half of
            // a coefficient. What the test rules out is a crash or some other code.
            EXPECT_TRUE(s == 0 || s == Err::ShortTreFile || s == Err::TreIncompatible)
                << at << " " << v << ": " << s;
            cut_pool_free(&back);
        }
}

}  // namespace
