// The cut store: duplicate detection in both equality modes, the storing of 'G' cuts, growth
// with the table kept working, the hash of a sparsity pattern, and index lists with their
// serial form.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mipcuts/cut_store.h"
#include "mipcuts/index_queue.h"

namespace {

// Exercises a cut store and lists of cut numbers through their C functions, checking status codes,
// reported numbers and stored contents. A guard object owns the store and may build its hash
// table; one helper adds literal cuts and another reads an entry back for comparison as a whole
// cut. The index lists are freed by hand. In the allocation-failure tests a chosen allocation is
// made to fail just before the call under test, and this must be switched off with -1 before later
// steps rely on memory.
struct Cut {
    char sense;
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
};

// Owns one store for the length of a test. A negative table builds no hash table, 0 builds the
// exact one and 1 the parallel one.
struct StorePtr {
    CutStore *s = nullptr;
    StorePtr(int entries, int nz, int table) {
        // EXPECT rather than ASSERT, because the fatal gtest macros return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(cut_store_create(entries, nz, &s), 0);
        if (table >= 0) {
            EXPECT_EQ(cut_store_build_hash(s, table), 0);
        }
    }
    ~StorePtr() { cut_store_free(&s); }
};

// The cut is taken by value because the store sorts the index and coefficient arrays it is given
// in place; the caller's cut keeps its own order. dup and num may be null.
int add(CutStore *s, Cut c, int mode, int *dup, int *num, int type = CUT_MIR) {
    return cut_store_add_fields(s, type, static_cast<int>(c.ind.size()), c.rhs, c.sense,
                                c.ind.data(), c.val.data(), dup, num, mode);
}

// Entry i as a Cut.
Cut entry(const CutStore *s, int i) {
    int count = 0;
    Cut c{0, {}, {}, 0};
    // Two passes: the first call, with null arrays, yields the length, and the second fills arrays
    // sized to it.
    EXPECT_EQ(cut_store_get(s, i, nullptr, &count, &c.rhs, &c.sense, nullptr, nullptr), 0);
    // A negative count would turn into a huge unsigned size in resize, so it is clamped to 0.
    c.ind.resize(count > 0 ? count : 0);
    c.val.resize(c.ind.size());
    cut_store_get(s, i, nullptr, &count, nullptr, nullptr, c.ind.data(), c.val.data());
    return c;
}

// Exact comparison of doubles is fine here, since the expected coefficients and right-hand sides
// come back unchanged or merely negated.
void expect_same(const Cut &a, const Cut &b) {
    EXPECT_EQ(a.sense, b.sense);
    EXPECT_EQ(a.rhs, b.rhs);
    EXPECT_EQ(a.ind, b.ind);
    EXPECT_EQ(a.val, b.val);
}

struct AddStep {
    const char *what;
    Cut cut;
    int dup;      // expected duplicate flag
    int number;   // expected entry number
};

// Steps build on each other: each expected number counts the entries that earlier steps stored, so
// inserting or reordering a step shifts those after it.
void run_steps(CutStore *s, int mode, const std::vector<AddStep> &steps) {
    for (const AddStep &step : steps) {
        SCOPED_TRACE(step.what);
        // Neither start value is ever expected, so an output left unwritten fails the check.
        int dup = -1, num = -2;
        ASSERT_EQ(add(s, step.cut, mode, &dup, &num), 0);
        EXPECT_EQ(dup, step.dup);
        EXPECT_EQ(num, step.number);
    }
}

}  // namespace

TEST(CutStore, ExactTableFindsScaledCopiesOnly) {
    StorePtr st(4, 8, 0);
    // A duplicate needs one positive factor for coefficients and rhs alike. Against entry 0, {2,
    // 2} with rhs 4 has factor 2 throughout, while rhs 2 has factor 1 and becomes entry 1. Factor
    // -1 would reverse the inequality, so that cut is new as well. Empty cuts have no factor and
    // compare rhs directly.
    run_steps(st.s, 0,
              {{"x1 + x2 <= 2", {'L', {1, 2}, {1, 1}, 2}, 0, 0},
               {"the same again", {'L', {1, 2}, {1, 1}, 2}, 1, 0},
               {"scaled by 2, rhs too", {'L', {1, 2}, {2, 2}, 4}, 1, 0},
               {"scaled by 2, rhs not", {'L', {1, 2}, {2, 2}, 2}, 0, 1},
               {"scaled by -1", {'L', {1, 2}, {-1, -1}, -2}, 0, 2},
               {"given unsorted", {'L', {2, 1}, {1, 1}, 2}, 1, 0},
               {"another sense", {'E', {1, 2}, {1, 1}, 2}, 0, 3},
               {"empty, rhs 0", {'L', {}, {}, 0}, 0, 4},
               {"empty, rhs within 1e-10", {'L', {}, {}, 5e-11}, 1, 4},
               {"empty, rhs 1e-9 off", {'L', {}, {}, 1e-9}, 0, 5}});
    EXPECT_EQ(st.s->count, 6);
}

TEST(CutStore, ParallelModeKeepsOnlyStrictlyStrongerCuts) {
    StorePtr st(4, 8, 1);
    // Strength is the rhs after scaling. 2x1 + 2x2 <= 3 scales to 1.5, below 2, so it is stored as
    // entry 1; later rhs values of 3 and 1.5 do not beat 1.5 and report entry 1. For equalities
    // 3/3 matches 1, while 2 is a different row.
    run_steps(st.s, 1,
              {{"x1 + x2 <= 2", {'L', {0, 1}, {1, 1}, 2}, 0, 0},
               {"2x1 + 2x2 <= 3 is stronger", {'L', {0, 1}, {2, 2}, 3}, 0, 1},
               {"x1 + x2 <= 3 is weaker than the newest", {'L', {0, 1}, {1, 1}, 3}, 1, 1},
               {"x1 + x2 <= 1.5 is as strong", {'L', {0, 1}, {1, 1}, 1.5}, 1, 1},
               {"equality rows compare rhs", {'E', {0, 1}, {1, 1}, 1}, 0, 2},
               {"equal equality row", {'E', {0, 1}, {3, 3}, 3}, 1, 2},
               {"other equality rhs", {'E', {0, 1}, {1, 1}, 2}, 0, 3}});
    // Mode 0 on a parallel table reports every parallel cut as a duplicate.
    int dup = 0, num = -1;
    // An rhs of 0 is stronger than 1.5 and would be stored in mode 1, so the duplicate reported
    // here comes from the mode of the call, not from the table.
    ASSERT_EQ(add(st.s, {'L', {0, 1}, {1, 1}, 0}, 0, &dup, &num), 0);
    EXPECT_EQ(dup, 1);
    EXPECT_EQ(num, 1);
}

TEST(CutStore, GreaterCutIsStoredNegatedAndNeverFound) {
    StorePtr st(2, 2, 0);
    std::vector<int> ind = {3, 1};
    std::vector<double> val = {4, -2};
    // The second round passes the arrays as the first one left them, already sorted. The same cut
    // still gets a new number.
    for (int round = 0; round < 2; ++round) {
        int dup = -1, num = -1;
        ASSERT_EQ(cut_store_add_fields(st.s, CUT_USER, 2, 5.0, 'G', ind.data(), val.data(), &dup,
                                       &num, 0),
                  0);
        EXPECT_EQ(dup, 0);
        EXPECT_EQ(num, round);
        // The caller's arrays are sorted in place, carrying the coefficients.
        EXPECT_EQ(ind, (std::vector<int>{1, 3}));
        // Signs are unchanged here: only the stored copy is negated.
        EXPECT_EQ(val, (std::vector<double>{-2, 4}));
    }
    // 4 x3 - 2 x1 >= 5 is kept as 2 x1 - 4 x3 <= -5.
    expect_same(entry(st.s, 1), {'L', {1, 3}, {2, -4}, -5});
    int type = -1, count = 0;
    ASSERT_EQ(cut_store_get(st.s, 1, &type, &count, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(type, CUT_USER);
    EXPECT_EQ(count, 2);
    // Entry 2 is one past the last. The failed call also resets count, which still held 2.
    EXPECT_EQ(cut_store_get(st.s, 2, &type, &count, nullptr, nullptr, nullptr, nullptr),
              QVRERR_INDEX_RANGE);
    EXPECT_EQ(count, 0);
}

TEST(CutStore, DuplicatesFoundAfterGrowthInBothModes) {
    for (int parallel = 0; parallel < 2; ++parallel) {
        SCOPED_TRACE(parallel);
        // Room for one entry and one nonzero, so both arrays must grow on the way to 40 cuts. The
        // loop variable serves as table kind and as mode.
        StorePtr st(1, 1, parallel);
        std::vector<Cut> cuts;
        // All index patterns differ, so no cut is parallel to another and cut k must become entry
        // k.
        for (int k = 0; k < 40; ++k) cuts.push_back({'L', {k, k + 1, k + 7}, {1, 2, 3}, 1.0 + k});
        for (int k = 0; k < 40; ++k) {
            int dup = -1, num = -1;
            ASSERT_EQ(add(st.s, cuts[k], parallel, &dup, &num), 0);
            ASSERT_EQ(num, k);
        }
        EXPECT_GE(st.s->capacity, 40);
        for (int k = 0; k < 40; ++k) {
            int dup = 0, num = -1;
            ASSERT_EQ(add(st.s, cuts[k], parallel, &dup, &num), 0);
            EXPECT_EQ(dup, 1);
            EXPECT_EQ(num, k);
            expect_same(entry(st.s, k), cuts[k]);
        }
        EXPECT_EQ(st.s->count, 40);
        // 40 cuts of 3 nonzeros; the second pass of duplicates must leave nothing behind.
        EXPECT_EQ(st.s->nz_used, 120);
    }
}

TEST(CutStore, HashCombinesPatternInUnsigned32Bits) {
    int ind[5] = {0, 1, 2, 200, 254};
    double val[5] = {1, 1, 1, 1, 1};
    CutEntry e{0, 'L', 0.0, 5, ind, val};
    // (200 + 1) << 24 and (254 + 1) << 0 ... every shift in 32 unsigned bits.
    uint32_t h = 1u ^ (2u << 8) ^ (3u << 16) ^ (201u << 24) ^ 255u;
    // h is below this modulus, so the full hash is compared here, before the small table size
    // folds it.
    EXPECT_EQ(cut_hash(&e, 0xFFFFFFFFu), h % 0xFFFFFFFFu);
    EXPECT_EQ(cut_hash(&e, 1021), h % 1021);
    // Only the pattern counts: coefficients and rhs do not change the bucket.
    double other[5] = {-3, 2, 9, 1, 1};
    CutEntry f{0, 'E', 7.0, 5, ind, other};
    EXPECT_EQ(cut_hash(&f, 1021), cut_hash(&e, 1021));
    CutEntry empty{0, 'L', 3.0, 0, nullptr, nullptr};
    EXPECT_EQ(cut_hash(&empty, 1021), 0u);
    EXPECT_EQ(cut_hash(&empty, 0xFFFFFFFFu), 0u);
}

TEST(CutStore, CompactDropsDeletedEntriesInOrder) {
    StorePtr st(2, 2, -1);
    for (int k = 0; k < 5; ++k) ASSERT_EQ(add(st.s, {'L', {k}, {1}, double(k)}, 0, nullptr, nullptr), 0);
    // Marking alone does not renumber; compaction does. Old entries 2 and 4 become 1 and 2, so
    // numbers held elsewhere are stale afterwards.
    cut_store_mark_deleted(st.s, 1);
    cut_store_mark_deleted(st.s, 3);
    cut_store_compact(st.s);
    ASSERT_EQ(st.s->count, 3);
    expect_same(entry(st.s, 0), {'L', {0}, {1}, 0});
    expect_same(entry(st.s, 1), {'L', {2}, {1}, 2});
    expect_same(entry(st.s, 2), {'L', {4}, {1}, 4});
    EXPECT_EQ(cut_entry_type(nullptr), 0);
    EXPECT_EQ(cut_entry_type(&st.s->entries[0]), CUT_MIR);
}

// Every growth of the store fails in turn: the add reports QVRERR_NO_MEMORY with number -1,
// and the store reads back as before and still finds its duplicates.
TEST(CutStore, FailedGrowthLeavesStoreAsItWas) {
    for (int parallel = 0; parallel < 2; ++parallel) {
        int failures = 0;
        // Each pass starts from a fresh full store and fails a later allocation, until the add
        // needs no more than nth allocations and succeeds.
        for (long nth = 0;; ++nth) {
            SCOPED_TRACE(nth);
            StorePtr st(3, 6, parallel);   // full after three cuts of two nonzeros
            std::vector<Cut> cuts = {{'L', {0, 1}, {1, 2}, 3},
                                     {'L', {1, 2}, {1, 1}, 1},
                                     {'E', {0, 2}, {2, 1}, 5}};
            for (auto &c : cuts) ASSERT_EQ(add(st.s, c, parallel, nullptr, nullptr), 0);
            mem_fail_allocation(nth);
            int dup = -1, num = 7;
            const int status = add(st.s, {'G', {0, 1, 2}, {1, 1, 1}, 2}, parallel, &dup, &num);
            // Switched off at once, so that the checks below run with working memory.
            mem_fail_allocation(-1);
            if (status == 0) {
                EXPECT_EQ(num, 3);
                break;
            }
            ++failures;
            EXPECT_EQ(status, QVRERR_NO_MEMORY);
            EXPECT_EQ(num, -1);
            ASSERT_EQ(st.s->count, 3);
            EXPECT_EQ(st.s->nz_used, 6);
            for (int k = 0; k < 3; ++k) {
                expect_same(entry(st.s, k), cuts[k]);
                // The store is still full, so a duplicate must be recognised without growing. Mode
                // 0 matches parallel cuts on either kind of table.
                ASSERT_EQ(add(st.s, cuts[k], 0, &dup, &num), 0);
                EXPECT_EQ(dup, 1);
                EXPECT_EQ(num, k);
            }
        }
        EXPECT_GE(failures, 3);   // entry array, table, index and value arrays
    }
}

// ---- Index lists -----------------------------------------------------------------------------

TEST(CutIndexList, ItemsRangesCopyAndCharge) {
    StorePtr st(2, 4, -1);
    add(st.s, {'L', {0}, {1}, 1}, 0, nullptr, nullptr, CUT_CLIQUE);
    add(st.s, {'L', {1}, {1}, 2}, 0, nullptr, nullptr, CUT_GOMORY);
    CutIndexList *list = nullptr, *copy = nullptr;
    // A requested capacity of 0 is raised to 1.
    ASSERT_EQ(cut_index_list_create(0, st.s, &list), 0);
    EXPECT_EQ(list->capacity, 1);
    EXPECT_EQ(cut_index_list_bytes(list), 20);
    EXPECT_EQ(cut_index_list_bytes(nullptr), 0);
    EXPECT_EQ(ilist_count(nullptr), 0);
    for (int v : {1, 0, 1, 1}) ASSERT_EQ(cut_index_list_push(list, v), 0);
    EXPECT_EQ(list->capacity, 7);   // 1 -> 3 -> 7
    EXPECT_EQ(ilist_count(list), 4);
    // The items go from 1, 0, 1, 1 to 1, 0, 1, which makes position 3 out of range. Repeated
    // numbers are allowed.
    EXPECT_EQ(cut_index_list_remove_at(list, 2), 0);
    EXPECT_EQ(cut_index_list_remove_at(list, 3), QVRERR_INDEX_RANGE);
    EXPECT_EQ(cut_index_list_remove_at(list, -1), QVRERR_INDEX_RANGE);
    int number = -1;
    EXPECT_EQ(cut_index_list_get(list, 2, &number), 0);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(cut_index_list_get(list, 3, &number), QVRERR_INDEX_RANGE);
    CutEntry *e = nullptr;
    ASSERT_EQ(cut_index_list_entry(list, 1, &e), 0);
    // Position 1 holds number 0. The pointer leads into the store's own entry array, so it lasts
    // only until that array moves.
    EXPECT_EQ(e, &st.s->entries[0]);
    EXPECT_EQ(cut_index_list_entry(list, 5, &e), QVRERR_INDEX_RANGE);
    int type = -1, count = 0;
    double rhs = 0;
    ASSERT_EQ(cut_index_list_get_cut(list, 0, &type, &count, &rhs, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(type, CUT_GOMORY);
    EXPECT_EQ(rhs, 2);
    EXPECT_EQ(cut_index_list_get_cut(list, 9, &type, &count, &rhs, nullptr, nullptr, nullptr),
              QVRERR_INDEX_RANGE);
    EXPECT_EQ(cut_index_list_contains(list, 0), 1);
    EXPECT_EQ(cut_index_list_contains(list, 5), 0);

    ASSERT_EQ(cut_index_list_create(1, nullptr, &copy), 0);
    ASSERT_EQ(cut_index_list_copy(copy, list), 0);
    EXPECT_EQ(copy->capacity, 7);   // 2 * 3 + 1
    EXPECT_EQ(copy->store, st.s);
    EXPECT_EQ(std::vector<int>(copy->items, copy->items + copy->length),
              (std::vector<int>{1, 0, 1}));
    ASSERT_EQ(cut_index_list_copy(copy, nullptr), 0);   // empties, keeps the owning store
    EXPECT_EQ(copy->length, 0);
    EXPECT_EQ(copy->store, st.s);
    // Creating over a held list frees it first.
    ASSERT_EQ(cut_index_list_create(4, st.s, &copy), 0);
    EXPECT_EQ(copy->length, 0);
    cut_index_list_free(&copy);
    cut_index_list_free(&list);
    // Freeing clears the pointer, and a second free of it is harmless.
    cut_index_list_free(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(CutIndexList, SerialFormIsWordsWithStoreWordZero) {
    StorePtr st(1, 1, -1);
    for (int n : {0, 1, 5}) {
        SCOPED_TRACE(n);
        CutIndexList *list = nullptr;
        ASSERT_EQ(cut_index_list_create(2, st.s, &list), 0);
        // The store is empty, yet these numbers are accepted: a push does not check them against
        // the store.
        for (int i = 0; i < n; ++i) cut_index_list_push(list, 10 * i + 3);
        // Four extra bytes of 0xAB show whether the writer runs past its end. For n = 5 the form
        // takes 4 * 7 = 28 bytes.
        std::vector<unsigned char> buf(cut_index_list_serial_size(list) + 4, 0xAB);
        unsigned char *end = cut_index_list_serialise(list, buf.data());
        ASSERT_EQ(end - buf.data(), 4 * (n + 2));
        EXPECT_EQ(buf[4 * (n + 2)], 0xAB);
        // Little-endian words: the length first, the store word last and zero.
        EXPECT_EQ(buf[0], n);
        EXPECT_EQ(buf[1] | buf[2] | buf[3], 0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(buf[4 * (n + 1) + k], 0);

        const unsigned char *pos = buf.data();
        int status = -1;
        CutIndexList *back = cut_index_list_deserialise(&pos, end, &status);
        ASSERT_EQ(status, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(pos, end);
        EXPECT_EQ(back->store, nullptr);
        EXPECT_EQ(back->capacity, n > 0 ? n : 1);
        EXPECT_EQ(std::vector<int>(back->items, back->items + back->length),
                  std::vector<int>(list->items, list->items + list->length));
        // A form cut short, or one with a negative length, is refused.
        for (const unsigned char *cut_end : {end - 1, buf.data() + 2}) {
            pos = buf.data();
            EXPECT_EQ(cut_index_list_deserialise(&pos, cut_end, &status), nullptr);
            EXPECT_EQ(status, Err::TempRead);
            EXPECT_EQ(pos, buf.data());
        }
        cut_index_list_free(&back);
        cut_index_list_free(&list);
    }
    // Four bytes of 0xFF read as a length of -1.
    unsigned char negative[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    const unsigned char *pos = negative;
    int status = 0;
    EXPECT_EQ(cut_index_list_deserialise(&pos, negative + 8, &status), nullptr);
    EXPECT_EQ(status, Err::TempRead);
    unsigned char none[1];
    EXPECT_EQ(cut_index_list_serialise(nullptr, none), none);
    EXPECT_EQ(cut_index_list_serial_size(nullptr), 0);
}

TEST(CutIndexList, FailedGrowthLeavesListAsItWas) {
    CutIndexList *list = nullptr, *big = nullptr;
    ASSERT_EQ(cut_index_list_create(1, nullptr, &list), 0);
    ASSERT_EQ(cut_index_list_create(8, nullptr, &big), 0);
    cut_index_list_push(list, 4);
    for (int i = 0; i < 6; ++i) cut_index_list_push(big, i);
    mem_fail_allocation(0);
    EXPECT_EQ(cut_index_list_push(list, 5), QVRERR_NO_MEMORY);
    mem_fail_allocation(0);
    EXPECT_EQ(cut_index_list_copy(list, big), QVRERR_NO_MEMORY);
    mem_fail_allocation(0);
    // made and big name the same list, which the failing create frees. big dangles from here on
    // and must not be used or freed.
    CutIndexList *made = big;
    EXPECT_EQ(cut_index_list_create(3, nullptr, &made), QVRERR_NO_MEMORY);
    EXPECT_EQ(made, nullptr);   // the held list was freed first
    mem_fail_allocation(-1);
    EXPECT_EQ(list->length, 1);
    EXPECT_EQ(list->capacity, 1);
    EXPECT_EQ(list->items[0], 4);
    // A reader out of memory returns NULL and keeps its position.
    unsigned char form[12] = {1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    // Two allocations are failed in turn, and either one must make the reader give up.
    for (long nth = 0; nth < 2; ++nth) {
        const unsigned char *pos = form;
        int status = 0;
        mem_fail_allocation(nth);
        CutIndexList *back = cut_index_list_deserialise(&pos, form + 12, &status);
        mem_fail_allocation(-1);
        EXPECT_EQ(back, nullptr);
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        EXPECT_EQ(pos, form);
    }
    cut_index_list_free(&list);
}
