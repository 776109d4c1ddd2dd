// The cut pool: merging a slot's cuts, delivering the active cuts to a slot, adding them to a
// node LP as named rows, re-separation from a plain store, and failures that leave the pool
// consistent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/memory.h"
#include "mipcuts/cut_pool.h"

namespace {

struct PoolPtr {
    CutPool *p = nullptr;
    explicit PoolPtr(int capacity = 4, int parallel = 1) {
        EXPECT_EQ(cut_pool_create(capacity, 10, parallel, &p), 0);
    }
    ~PoolPtr() { cut_pool_free(&p); }
};

// Hands in the cut sum_{j in cols} x_j <= rhs of the type.
int hand_in(CutPool *pool, int slot, int type, std::vector<int> cols, double rhs) {
    std::vector<double> val(cols.size(), 1.0);
    return cut_pool_add_fields(pool, slot, type, static_cast<int>(cols.size()), rhs, 'L',
                               cols.data(), val.data(), nullptr, nullptr);
}

std::vector<int> items(const CutIndexList *list) {
    return std::vector<int>(list->items, list->items + list->length);
}

std::vector<int> counters(const CutPool *pool) {
    return std::vector<int>(pool->applied, pool->applied + kCutTypes);
}

}  // namespace

TEST(CutPool, CreateAndSlots) {
    PoolPtr pool(0, 0);
    ASSERT_NE(pool.p, nullptr);
    EXPECT_EQ(pool.p->slots, 1);
    EXPECT_EQ(pool.p->row_count, 10);
    EXPECT_EQ(pool.p->global->capacity, 1);
    EXPECT_NE(pool.p->global->dup, nullptr);
    EXPECT_EQ(pool.p->active->store, pool.p->global);
    ASSERT_EQ(cut_pool_set_threads(pool.p, 3), 0);
    ASSERT_EQ(pool.p->slots, 3);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(pool.p->new_cuts[s]->capacity, 50);
        EXPECT_EQ(pool.p->pending_rows[s]->nz_capacity, 500);
        EXPECT_EQ(pool.p->pending[s]->capacity, 50);
        EXPECT_EQ(pool.p->pending[s]->store, pool.p->global);
        EXPECT_EQ(pool.p->new_cuts[s]->dup, nullptr);
    }
    EXPECT_EQ(cut_pool_set_threads(nullptr, 2), 0);
    // Out of memory while the new slots are made: the old ones stay.
    for (long nth = 0; nth < 4; ++nth) {
        mem_fail_allocation(nth);
        EXPECT_EQ(cut_pool_set_threads(pool.p, 2), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        ASSERT_EQ(pool.p->slots, 3);
        EXPECT_EQ(hand_in(pool.p, 2, CUT_MIR, {1}, 1), 0);
    }
    // And creating a pool fails cleanly at every allocation.
    for (long nth = 0;; ++nth) {
        CutPool *p = reinterpret_cast<CutPool *>(&nth);
        mem_fail_allocation(nth);
        const int status = cut_pool_create(5, 3, 1, &p);
        mem_fail_allocation(-1);
        if (!status) {
            cut_pool_free(&p);
            break;
        }
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        EXPECT_EQ(p, nullptr);
    }
}

TEST(CutPool, MergeActivatesNewCutsAndReportsEveryNumber) {
    PoolPtr pool;
    ASSERT_EQ(cut_pool_set_threads(pool.p, 2), 0);
    hand_in(pool.p, 0, CUT_COVER, {0, 1}, 1);
    hand_in(pool.p, 0, CUT_CLIQUE, {1, 2}, 1);
    hand_in(pool.p, 1, CUT_CLIQUE, {3, 4}, 1);
    CutIndexList *extra = nullptr;
    ASSERT_EQ(cut_index_list_create(1, pool.p->global, &extra), 0);
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, nullptr, extra), 0);
    EXPECT_EQ(pool.p->new_cuts[0]->count, 0);
    EXPECT_EQ(pool.p->new_cuts[1]->count, 1);   // another slot's cuts wait
    EXPECT_EQ(items(pool.p->active), (std::vector<int>{0, 1}));
    EXPECT_EQ(items(extra), (std::vector<int>{0, 1}));
    EXPECT_EQ(pool.p->applied[CUT_COVER], 1);
    EXPECT_EQ(pool.p->applied[CUT_CLIQUE], 1);

    // A slot whose cuts are all active duplicates changes neither the active list nor the
    // counters, but the extra list still receives their numbers.
    const std::vector<int> before = counters(pool.p);
    hand_in(pool.p, 0, CUT_CLIQUE, {1, 2}, 1);
    hand_in(pool.p, 0, CUT_COVER, {0, 1}, 1);
    cut_index_list_clear(extra);
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, nullptr, extra), 0);
    EXPECT_EQ(items(pool.p->active), (std::vector<int>{0, 1}));
    EXPECT_EQ(counters(pool.p), before);
    EXPECT_EQ(items(extra), (std::vector<int>{1, 0}));
    EXPECT_EQ(pool.p->global->count, 2);

    // A duplicate of a cut no longer active is made active again and counted by its type.
    cut_index_list_remove_at(pool.p->active, 0);
    --pool.p->applied[CUT_COVER];
    hand_in(pool.p, 0, CUT_USER, {0, 1}, 1);
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, nullptr, nullptr), 0);
    EXPECT_EQ(items(pool.p->active), (std::vector<int>{1, 0}));
    EXPECT_EQ(pool.p->applied[CUT_COVER], 1);
    EXPECT_EQ(pool.p->applied[CUT_USER], 0);
    cut_index_list_free(&extra);
}

TEST(CutPool, MergeWithPositionDeliversActiveCutsOnce) {
    PoolPtr pool;
    ASSERT_EQ(cut_pool_set_threads(pool.p, 2), 0);
    hand_in(pool.p, 0, CUT_COVER, {0, 1}, 1);
    hand_in(pool.p, 0, CUT_MIR, {2}, 4);
    int pos0 = 0, pos1 = 0;
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, &pos0, nullptr), 0);
    EXPECT_EQ(pos0, 2);
    EXPECT_EQ(items(pool.p->pending[0]), (std::vector<int>{0, 1}));
    EXPECT_EQ(pool.p->pending_rows[0]->count, 2);
    hand_in(pool.p, 1, CUT_GOMORY, {3}, 2);
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 1, &pos1, nullptr), 0);
    EXPECT_EQ(items(pool.p->pending[1]), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, &pos0, nullptr), 0);
    EXPECT_EQ(items(pool.p->pending[0]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(pos0, 3);
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, &pos0, nullptr), 0);
    EXPECT_EQ(pool.p->pending[0]->length, 3);
    int count = 0;
    double rhs = 0;
    ASSERT_EQ(cut_store_get(pool.p->pending_rows[0], 2, nullptr, &count, &rhs, nullptr, nullptr,
                            nullptr),
              0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(rhs, 2);
}

// After a failure anywhere in a merge the pool is consistent (the active list holds distinct
// numbers, the counters count them by type, each pending row matches its number), and the
// merge run again ends where a merge without failure ends.
TEST(CutPool, FailedMergeStaysConsistentAndResumes) {
    auto fill = [](CutPool *p) {
        for (int k = 0; k < 12; ++k) hand_in(p, 0, k % 3, {k, k + 1}, 1 + k % 2);
        hand_in(p, 0, CUT_COVER, {0, 1}, 1);   // a duplicate of the first
    };
    PoolPtr clean(1, 0);
    fill(clean.p);
    int clean_pos = 0;
    ASSERT_EQ(cut_pool_merge_thread(clean.p, 0, &clean_pos, nullptr), 0);

    int failures = 0;
    for (long nth = 0;; ++nth) {
        SCOPED_TRACE(nth);
        PoolPtr pool(1, 0);
        fill(pool.p);
        int pos = 0;
        mem_fail_allocation(nth);
        const int status = cut_pool_merge_thread(pool.p, 0, &pos, nullptr);
        mem_fail_allocation(-1);
        if (!status) break;
        ++failures;
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        std::vector<int> seen(kCutTypes, 0), act = items(pool.p->active);
        for (size_t i = 0; i < act.size(); ++i) {
            for (size_t k = 0; k < i; ++k) ASSERT_NE(act[i], act[k]);
            ++seen[pool.p->global->entries[act[i]].type];
        }
        EXPECT_EQ(counters(pool.p), seen);
        ASSERT_EQ(pool.p->pending[0]->length, pool.p->pending_rows[0]->count);
        ASSERT_EQ(pos, pool.p->pending[0]->length);
        for (int i = 0; i < pos; ++i) EXPECT_EQ(pool.p->pending[0]->items[i], act[i]);
        ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, &pos, nullptr), 0);
        EXPECT_EQ(items(pool.p->active), items(clean.p->active));
        EXPECT_EQ(counters(pool.p), counters(clean.p));
        EXPECT_EQ(items(pool.p->pending[0]), items(clean.p->pending[0]));
        EXPECT_EQ(pos, clean_pos);
    }
    EXPECT_GE(failures, 4);
}

TEST(CutPool, SeparateHandsInViolatedCutsUpToLimit) {
    PoolPtr pool;
    CutStore *store = nullptr;
    ASSERT_EQ(cut_store_create(4, 8, &store), 0);
    int i0[2] = {0, 1}, i1[1] = {2}, i2[2] = {0, 2}, i3[1] = {1};
    double v0[2] = {1, 1}, v1[1] = {1}, v2[2] = {1, -1}, v3[1] = {2};
    cut_store_add_fields(store, CUT_MIR, 2, 1.0, 'L', i0, v0, nullptr, nullptr, 0);   // 1.5 > 1
    cut_store_add_fields(store, CUT_MIR, 1, 1.0, 'L', i1, v1, nullptr, nullptr, 0);   // 0.2 ok
    cut_store_add_fields(store, CUT_LAZY, 2, 1.0, 'E', i2, v2, nullptr, nullptr, 0);  // |0.3-1|
    cut_store_add_fields(store, CUT_MIR, 1, 1.0, 'L', i3, v3, nullptr, nullptr, 0);   // 2 > 1
    const double x[3] = {0.5, 1.0, 0.2};
    struct Case {
        double threshold;
        int limit;
        int added;
    } cases[] = {{0.1, 500, 3}, {0.6, 500, 2}, {0.1, 2, 2}, {2.0, 500, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.threshold);
        int added = -1;
        ASSERT_EQ(cut_store_separate(store, x, c.threshold, c.limit, pool.p, 0, &added), 0);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(pool.p->new_cuts[0]->count, c.added);
        cut_store_clear(pool.p->new_cuts[0]);
    }
    cut_store_free(&store);
}

TEST(CutPool, AddRowsToLpNamesRowsByLetterAndNumber) {
    TestEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "node");
    double obj[4] = {1, 1, 1, 1}, lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
    double rhs[1] = {3};
    char sense[1] = {'L'};
    int beg[4] = {0, 1, 2, 3}, cnt[4] = {1, 1, 1, 1}, ind[4] = {0, 0, 0, 0};
    double val[4] = {1, 1, 1, 1};
    const char *cname[4] = {"a", "b", "c", "d"}, *rname[1] = {"base"};
    ASSERT_EQ(QVRcopylpwnames(t.env, lp, 4, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                              nullptr, const_cast<char **>(cname), const_cast<char **>(rname)),
              0);

    PoolPtr pool(2, 0);
    for (int k = 0; k < 13; ++k) {
        const int type = k == 3 ? CUT_CLIQUE : k == 12 ? CUT_COVER : CUT_MIR;
        std::vector<int> cols = {k % 4, (k / 4) % 4};
        if (cols[0] == cols[1]) cols.pop_back();
        std::vector<double> v(cols.size(), 1.0 + k);
        ASSERT_EQ(cut_pool_add_fields(pool.p, 0, type, static_cast<int>(cols.size()), 2.0 + k,
                                      'L', cols.data(), v.data(), nullptr, nullptr),
                  0);
    }
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, nullptr, nullptr), 0);
    ASSERT_EQ(pool.p->global->count, 13);
    // Deliver only entries 12 and 3, in that order.
    cut_index_list_clear(pool.p->active);
    cut_index_list_push(pool.p->active, 12);
    cut_index_list_push(pool.p->active, 3);
    int pos = 0;
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, &pos, nullptr), 0);
    ASSERT_EQ(cut_pool_add_rows_to_lp(t.env, lp, pool.p, 0), 0);
    EXPECT_EQ(pool.p->pending[0]->length, 0);
    EXPECT_EQ(pool.p->pending_rows[0]->count, 0);

    ASSERT_EQ(QVRgetnumrows(t.env, lp), 3);
    char *names[3] = {nullptr, nullptr, nullptr};
    char store[64];
    int surplus = 0;
    ASSERT_EQ(QVRgetrowname(t.env, lp, names, store, sizeof store, &surplus, 0, 2), 0);
    EXPECT_STREQ(names[0], "base");
    EXPECT_STREQ(names[1], "v12");
    EXPECT_STREQ(names[2], "q3");
    double got_rhs[2];
    ASSERT_EQ(QVRgetrhs(t.env, lp, got_rhs, 1, 2), 0);
    EXPECT_EQ(got_rhs[0], 14.0);
    EXPECT_EQ(got_rhs[1], 5.0);
    int nz = 0, rbeg[2], rind[4];
    double rval[4];
    ASSERT_EQ(QVRgetrows(t.env, lp, &nz, rbeg, rind, rval, 4, &surplus, 2, 2), 0);
    ASSERT_EQ(nz, 2);   // entry 3: 4 x_0 + 4 x_3 <= 5
    EXPECT_EQ(rind[0], 0);
    EXPECT_EQ(rind[1], 3);
    EXPECT_EQ(rval[1], 4.0);
    // Nothing pending: nothing added.
    EXPECT_EQ(cut_pool_add_rows_to_lp(t.env, lp, pool.p, 0), 0);
    EXPECT_EQ(cut_pool_add_rows_to_lp(t.env, lp, nullptr, 0), 0);
    EXPECT_EQ(QVRgetnumrows(t.env, lp), 3);

    // Work arrays out of memory: QVRERR_NO_MEMORY and the rows stay pending.
    cut_index_list_push(pool.p->active, 0);
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, &pos, nullptr), 0);
    mem_fail_allocation(0);
    EXPECT_EQ(cut_pool_add_rows_to_lp(t.env, lp, pool.p, 0), QVRERR_NO_MEMORY);
    mem_fail_allocation(-1);
    EXPECT_EQ(pool.p->pending[0]->length, 1);
    EXPECT_EQ(QVRgetnumrows(t.env, lp), 3);
    // A row the LP refuses (a column it does not have) is reported once and returned negated.
    pool.p->pending_rows[0]->entries[0].ind[0] = 9;
    EXPECT_EQ(cut_pool_add_rows_to_lp(t.env, lp, pool.p, 0), -QVRERR_COL_INDEX_RANGE);
    const std::string errors = t.errors.all();
    EXPECT_NE(errors.find("1201"), std::string::npos);
    EXPECT_EQ(errors.find("1201"), errors.rfind("1201"));   // printed once
    EXPECT_EQ(pool.p->pending[0]->length, 1);
    QVRfreeprob(t.env, &lp);
}

// Local cuts sit in the global store without ever becoming active, match only an exactly equal
// local cut, and never stand for a global cut or the other way round.
TEST(CutPool, LocalCutsStayOutOfTheActiveList) {
    PoolPtr pool;
    ASSERT_EQ(hand_in(pool.p, 0, CUT_COVER, {0, 1}, 2), 0);
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, nullptr, nullptr), 0);
    struct Step {
        const char *what;
        int type;
        double rhs;
        int number;   // expected entry
    };
    const Step steps[] = {
        {"local x0 + x1 <= 1", CUT_LOCAL_COVER, 1, 1},
        {"the same local cut again", CUT_LOCAL_COVER, 1, 1},
        {"a weaker parallel local cut from another node", CUT_LOCAL_COVER, 1.5, 2},
        {"a stronger parallel local cut", CUT_LOCAL, 0.5, 3},
        {"a local cut equal to the global one", CUT_LOCAL, 2, 4},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        std::vector<int> cols = {0, 1};
        std::vector<double> val = {1, 1};
        CutEntry e{};
        e.type = static_cast<uint8_t>(s.type);
        e.nnz = 2;
        e.rhs = s.rhs;
        e.sense = 'L';
        e.ind = cols.data();
        e.val = val.data();
        int number = -1;
        ASSERT_EQ(cut_pool_add_local(pool.p, &e, &number), 0);
        EXPECT_EQ(number, s.number);
    }
    EXPECT_EQ(items(pool.p->active), std::vector<int>({0}));
    // A global cut equal to a stored local one is a new active entry, not the local one.
    ASSERT_EQ(hand_in(pool.p, 0, CUT_COVER, {0, 1}, 1), 0);
    int position = 0;
    ASSERT_EQ(cut_pool_merge_thread(pool.p, 0, &position, nullptr), 0);
    EXPECT_EQ(items(pool.p->active), std::vector<int>({0, 5}));
    EXPECT_EQ(items(pool.p->pending[0]), std::vector<int>({0, 5}));
    const std::vector<int> applied = counters(pool.p);
    EXPECT_EQ(applied[CUT_COVER], 2);
    EXPECT_EQ(applied[CUT_LOCAL_COVER], 2);
    EXPECT_EQ(applied[CUT_LOCAL], 2);
}
