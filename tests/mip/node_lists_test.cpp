// Bound-change lists, node cut lists, bound undo lists and the node int item: the merge
// rules of their adds, their serial forms read back in sequence, damaged forms refused, and
// failed growth that leaves each list as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../env/capture.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/node_lists.h"
#include "mipcuts/cut_pool.h"

namespace {

// One list entry as plain values, so that a whole list can be compared with a literal in a single
// check.
struct Change {
    int column;
    char kind;
    double value;
};

// The length goes through node_bcl_length, which gives 0 for a null list, so a null list yields an
// empty vector and its arrays are never touched. The serial test relies on this, because an empty
// form reads back as null.
std::vector<Change> entries(const BoundChangeList *list) {
    std::vector<Change> out;
    for (int i = 0; i < node_bcl_length(list); ++i)
        out.push_back({list->columns[i], list->kinds[i], list->values[i]});
    return out;
}

// Values are compared exactly, without a tolerance: the lists pick or carry numbers and are
// expected to return the same bits. The operator sits in the namespace of Change so that the
// comparison of two vectors finds it.
bool operator==(const Change &a, const Change &b) {
    return a.column == b.column && a.kind == b.kind && a.value == b.value;
}

// Owns one list for the length of a scope, so a failed ASSERT that leaves the test early still
// frees it. Do not copy a Bcl: both objects would hold the same pointer and free it.
struct Bcl {
    BoundChangeList *l = nullptr;
    Bcl() {
        // Starts at a value that is not success, so the check for 0 also proves that the create
        // call wrote the status.
        int status = -1;
        l = node_bcl_create(&status);
        EXPECT_EQ(status, 0);
    }
    ~Bcl() { node_bcl_free(&l); }
};

// The same scoped ownership for an undo list, with the same rule against copying.
struct Undo {
    BoundUndoList *l = nullptr;
    Undo() {
        int status = -1;
        l = node_undolist_create(&status);
        EXPECT_EQ(status, 0);
    }
    ~Undo() { node_undolist_free(&l); }
};

}  // namespace

TEST(BoundChangeList, AddKeepsTighterBoundOrAppendsByColumnType) {
    // The letter 'B' has two meanings here: as a column type it is binary, as the kind of a change
    // it sets both bounds. Types 'I' and 'C' merge a repeated 'L' or 'U' into the tighter value,
    // so lowers 3, 5, 4 end as 5, while 'B' and 'S' append. A repeated fixing overwrites the
    // earlier one whatever the order of the values, and never merges with an 'L' entry of its
    // column.
    struct Case {
        const char *name;
        char ctype;
        std::vector<Change> adds;
        std::vector<Change> expect;
    } cases[] = {
        {"integer lower keeps the larger", 'I', {{2, 'L', 3}, {2, 'L', 5}, {2, 'L', 4}},
         {{2, 'L', 5}}},
        {"integer upper keeps the smaller", 'I', {{2, 'U', 3}, {2, 'U', 5}}, {{2, 'U', 3}}},
        {"continuous merges too", 'C', {{1, 'U', 9}, {1, 'U', 7}}, {{1, 'U', 7}}},
        {"binary keeps both", 'B', {{2, 'L', 3}, {2, 'L', 5}}, {{2, 'L', 3}, {2, 'L', 5}}},
        {"semi-continuous keeps both", 'S', {{2, 'U', 3}, {2, 'U', 1}},
         {{2, 'U', 3}, {2, 'U', 1}}},
        {"fixing twice leaves one, last value", 'B', {{4, 'B', 0}, {4, 'B', 1}}, {{4, 'B', 1}}},
        {"fixing and lower stay apart", 'I', {{4, 'B', 0}, {4, 'L', 2}, {4, 'B', 0}},
         {{4, 'B', 0}, {4, 'L', 2}}},
        {"columns stay apart", 'I', {{1, 'L', 3}, {2, 'L', 1}, {1, 'U', 8}},
         {{1, 'L', 3}, {2, 'L', 1}, {1, 'U', 8}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bcl b;
        for (const Change &a : c.adds) ASSERT_EQ(node_bcl_add(b.l, a.column, a.kind, a.value, c.ctype), 0);
        EXPECT_EQ(entries(b.l), c.expect);
    }
    Bcl b;
    // Column 5 comes twice to show that fixings merge. The type array has six entries, enough to
    // be looked up by column number 5 and not just by position in cols.
    const int cols[3] = {5, 1, 5};
    const char ctype[6] = {'B', 'B', 'I', 'I', 'I', 'B'};
    ASSERT_EQ(node_bcl_add_fixings(b.l, 3, cols, ctype), 0);
    // The second 5 falls into the entry of the first, so two entries remain, in order of first
    // appearance, each fixed at 0.
    EXPECT_EQ(entries(b.l), (std::vector<Change>{{5, 'B', 0}, {1, 'B', 0}}));
    // Type 'B' appends, so these three land at positions 2, 3 and 4 behind the two fixings. The
    // search then reports the first 'L' at 2, not the later one at 4, and the 'U' at 3. The fixing
    // of column 1 at position 1 counts as neither.
    node_bcl_add(b.l, 1, 'L', 1, 'B');
    node_bcl_add(b.l, 1, 'U', 0, 'B');
    node_bcl_add(b.l, 1, 'L', 0, 'B');
    int lo = 0, up = 0;
    node_bcl_find(b.l, 1, &lo, &up);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(up, 3);
    // The outputs still hold 2 and 3 from the search before, so -1 in both shows that a miss
    // overwrites them.
    node_bcl_find(b.l, 7, &lo, &up);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(up, -1);
    EXPECT_EQ(node_bcl_length(nullptr), 0);
    // Clearing returns its argument and drops the entries but not the room: five entries were
    // held, so the capacity stays at 5 or more.
    EXPECT_EQ(node_bcl_clear(b.l), b.l);
    EXPECT_EQ(node_bcl_length(b.l), 0);
    EXPECT_GE(b.l->capacity, 5);
    EXPECT_EQ(node_bcl_clear(nullptr), nullptr);
}

// n entries take 4 + 13n bytes, read back equal, and the next item starts right after.
TEST(BoundChangeList, SerialFormReadsBackInSequence) {
    // Zero covers the empty form, one the smallest real one, and four lets the kinds wrap round to
    // L, U, B, L.
    for (int n : {0, 1, 4}) {
        SCOPED_TRACE(n);
        Bcl b;
        // Distinct columns and type 'B' rule out merging, so n adds give exactly n entries. The
        // values 0.25, -1.25, -2.75 and so on are exact in binary.
        for (int i = 0; i < n; ++i)
            node_bcl_add(b.l, 10 + i, "LUB"[i % 3], -1.5 * i + 0.25, 'B');
        // Written straight after the list as a marker: it reads back as -77 only if the list
        // reader stops exactly at the end of its own form.
        NodeIntItem item = -77;
        // Each entry takes 4 bytes for the column, 1 for the kind and 8 for the value, so four
        // entries need 4 + 52 = 56 bytes.
        const int size = node_bcl_serial_size(b.l);
        ASSERT_EQ(size, 4 + 13 * n);
        // The 8 spare bytes hold the flag and the value of the int item.
        std::vector<unsigned char> buf(size + 8);
        unsigned char *p = node_bcl_serialise(b.l, buf.data());
        ASSERT_EQ(p - buf.data(), size);
        p = node_intitem_serialise(&item, p);
        const unsigned char *end = p, *pos = buf.data();
        int status = -1;
        // A null result has two meanings, which the status tells apart: 0 for an empty list, an
        // error code for a refused form.
        BoundChangeList *back = node_bcl_deserialise(&pos, end, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(pos - buf.data(), size);
        EXPECT_EQ(back == nullptr, n == 0);
        EXPECT_EQ(entries(back), entries(b.l));
        NodeIntItem *next = node_intitem_deserialise(&pos, end, &status);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(*next, -77);
        EXPECT_EQ(pos, end);
        node_intitem_free(&next);
        node_bcl_free(&back);
        // Cut short anywhere: refused, position kept.
        for (const unsigned char *short_end = buf.data(); short_end < buf.data() + size;
             short_end += 3) {
            // Each attempt starts again from the front. Steps of three bytes put the cut inside
            // the count, the columns, the kinds and the values in turn: for four entries the cuts
            // run from 0 to 54 of 56 bytes.
            pos = buf.data();
            EXPECT_EQ(node_bcl_deserialise(&pos, short_end, &status), nullptr);
            EXPECT_EQ(status, Err::TempRead);
            EXPECT_EQ(pos, buf.data());
        }
    }
    // Little-endian, field by field: the count, then columns, kinds, values.
    Bcl b;
    // The column has four different bytes, so a swapped byte order would show. The double 1.0 is
    // 0x3FF0000000000000, which puts F0 3F last, and the total is 4 + 4 + 1 + 8 = 17 bytes.
    node_bcl_add(b.l, 0x01020304, 'U', 1.0, 'I');
    unsigned char buf[17];
    node_bcl_serialise(b.l, buf);
    const unsigned char expect[17] = {1, 0, 0, 0, 4, 3, 2, 1, 'U', 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(buf, expect, sizeof expect), 0);
    EXPECT_EQ(node_bcl_serial_size(nullptr), 4);
}

TEST(BoundChangeList, CopyAndApplyToLp) {
    // The target starts with an entry of its own, so equality after the copy proves that the old
    // content is replaced, not extended. Copying from null then empties it.
    Bcl src, dst;
    node_bcl_add(src.l, 0, 'L', 1, 'I');
    node_bcl_add(src.l, 1, 'U', 2, 'I');
    node_bcl_add(src.l, 2, 'B', 3, 'I');
    node_bcl_add(dst.l, 9, 'L', 9, 'I');
    ASSERT_EQ(node_bcl_copy(dst.l, src.l), 0);
    EXPECT_EQ(entries(dst.l), entries(src.l));
    ASSERT_EQ(node_bcl_copy(dst.l, nullptr), 0);
    EXPECT_EQ(node_bcl_length(dst.l), 0);

    TestEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "node");
    // Columns added without bounds get lower 0 and upper 1e20, and these defaults must survive on
    // each side that no change names.
    ASSERT_EQ(QVRnewcols(t.env, lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(node_bcl_apply_to_lp(t.env, lp, src.l), 0);
    ASSERT_EQ(node_bcl_apply_to_lp(t.env, lp, nullptr), 0);
    // 'L' 1 moves only the lower bound of column 0, 'U' 2 only the upper bound of column 1, and
    // 'B' 3 sets both bounds of column 2. The null list applied afterwards changes nothing.
    double lb[3], ub[3];
    QVRgetlb(t.env, lp, lb, 0, 2);
    QVRgetub(t.env, lp, ub, 0, 2);
    EXPECT_EQ(std::vector<double>(lb, lb + 3), (std::vector<double>{1, 0, 3}));
    EXPECT_EQ(std::vector<double>(ub, ub + 3), (std::vector<double>{1e20, 2, 3}));
    QVRfreeprob(t.env, &lp);
}

// Every growth fails in turn: adds report Err::TreeOutOfMemory, copies and readers
// QVRERR_NO_MEMORY, and the lists read back as before.
TEST(BoundChangeList, FailedGrowthLeavesListAsItWas) {
    Bcl b, big;
    for (int i = 0; i < 3; ++i) node_bcl_add(b.l, i, 'L', i, 'I');
    for (int i = 0; i < 9; ++i) node_bcl_add(big.l, i, 'U', i, 'B');
    const std::vector<Change> before = entries(b.l);
    b.l->capacity = b.l->length;   // full, whatever room the rounding left
    // One round for each of the three parallel arrays: in round nth the first nth allocations
    // succeed and the next one fails, so the later rounds leave growth half done.
    for (long nth = 0; nth < 3; ++nth) {
        SCOPED_TRACE(nth);
        mem_fail_allocation(nth);
        EXPECT_EQ(node_bcl_add(b.l, 7, 'L', 1, 'I'), Err::TreeOutOfMemory);
        mem_fail_allocation(nth);
        // Nine entries do not fit the room for three, so the copy has to grow as well. The failure
        // is armed anew for it, since the add has used up the one before.
        EXPECT_EQ(node_bcl_copy(b.l, big.l), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        EXPECT_EQ(entries(b.l), before);
        // The capacity may rise only when all arrays have grown. If it rose after a partial
        // failure, the next add would write past an array that is still short.
        EXPECT_EQ(b.l->capacity, 3);
    }
    // A merge into an existing entry needs no room.
    mem_fail_allocation(0);
    // The failure armed above must not be used up here. It stays pending and is what makes the
    // create call after it fail.
    EXPECT_EQ(node_bcl_add(b.l, 1, 'L', 8, 'I'), 0);
    int status = 0;
    EXPECT_EQ(node_bcl_create(&status), nullptr);
    EXPECT_EQ(status, QVRERR_NO_MEMORY);
    mem_fail_allocation(-1);
    std::vector<unsigned char> buf(node_bcl_serial_size(big.l));
    node_bcl_serialise(big.l, buf.data());
    // A fourth round is needed because the reader allocates the list itself as well as its three
    // arrays.
    for (long nth = 0; nth < 4; ++nth) {
        const unsigned char *pos = buf.data();
        mem_fail_allocation(nth);
        EXPECT_EQ(node_bcl_deserialise(&pos, buf.data() + buf.size(), &status), nullptr);
        mem_fail_allocation(-1);
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
    }
}

// ---- Undo lists ------------------------------------------------------------------------------

TEST(BoundUndoList, KeepsFirstPreviousBoundAndTightestNewOne) {
    Undo u;
    // The last three arguments are the new value and the previous lower and upper bounds. An 'L'
    // change uses only the lower side: the upper fields stay at 1e20 although 10 was passed.
    ASSERT_EQ(node_undolist_add(u.l, 3, 'L', 2, 0, 10), 0);
    // The new lower 1 is looser than the recorded 2 and is dropped. The previous bound stays 0,
    // the value from before the first change, which an undo has to bring back.
    ASSERT_EQ(node_undolist_add(u.l, 3, 'L', 1, 2, 10), 0);   // looser, previous 2 ignored
    ASSERT_EQ(u.l->length, 1);
    EXPECT_EQ(u.l->recorded, 1);
    EXPECT_EQ(u.l->kinds[0], 'L');
    EXPECT_EQ(u.l->prev_lower[0], 0);
    EXPECT_EQ(u.l->new_lower[0], 2);
    EXPECT_EQ(u.l->new_upper[0], 1e20);
    EXPECT_EQ(u.l->prev_upper[0], 1e20);
    // The other side of a known column joins its entry: the kind turns from 'L' to 'B', and
    // recorded rises to 2 while length stays 1, because recorded counts sides and length counts
    // columns.
    ASSERT_EQ(node_undolist_add(u.l, 3, 'U', 6, 0, 10), 0);
    EXPECT_EQ(u.l->kinds[0], 'B');
    EXPECT_EQ(u.l->recorded, 2);
    EXPECT_EQ(u.l->prev_upper[0], 10);
    // A fixing fills both sides at once, so it adds 2 to recorded.
    ASSERT_EQ(node_undolist_add(u.l, 5, 'B', 4, -1, 7), 0);
    EXPECT_EQ(u.l->kinds[1], 'B');
    EXPECT_EQ(u.l->recorded, 4);
    EXPECT_EQ(u.l->new_lower[1], 4);
    EXPECT_EQ(u.l->new_upper[1], 4);
    EXPECT_EQ(u.l->prev_lower[1], -1);
    EXPECT_EQ(u.l->prev_upper[1], 7);

    // Previous bounds come from the column's first 'L' and 'U' changes when they exist.
    Bcl b;
    // Type 'B' keeps both lower changes, so the column has 'L' 1 followed by 'L' 2. The first one,
    // 1, must become the previous lower bound, and 5 the upper. The -9 and 9 passed along serve
    // only where the list has no such change.
    node_bcl_add(b.l, 8, 'U', 5, 'B');
    node_bcl_add(b.l, 8, 'L', 1, 'B');
    node_bcl_add(b.l, 8, 'L', 2, 'B');
    ASSERT_EQ(node_undolist_add_from_bcl(u.l, b.l, 8, 'B', 3, -9, 9), 0);
    EXPECT_EQ(u.l->prev_lower[2], 1);
    EXPECT_EQ(u.l->prev_upper[2], 5);
    // Without a list the passed bound is taken, here 9 for the upper side.
    ASSERT_EQ(node_undolist_add_from_bcl(u.l, nullptr, 6, 'U', 3, -9, 9), 0);
    EXPECT_EQ(u.l->prev_upper[3], 9);

    Undo copy;
    ASSERT_EQ(node_undolist_copy(copy.l, u.l), 0);
    EXPECT_EQ(copy.l->length, 4);
    EXPECT_EQ(copy.l->recorded, u.l->recorded);
    EXPECT_EQ(copy.l->prev_lower[2], 1);
    // Both counters must go back together, and the null call must be harmless.
    node_undolist_reset(copy.l);
    EXPECT_EQ(copy.l->length, 0);
    EXPECT_EQ(copy.l->recorded, 0);
    node_undolist_reset(nullptr);

    // Serial form: 8 + 37n bytes, read back equal.
    ASSERT_EQ(node_undolist_serial_size(u.l), 8 + 37 * 4);
    // An entry takes 4 bytes for the column, 1 for the kind and 32 for four doubles, which makes
    // 37; four entries with the 8 leading bytes need 156.
    std::vector<unsigned char> buf(node_undolist_serial_size(u.l));
    ASSERT_EQ(node_undolist_serialise(u.l, buf.data()), buf.data() + buf.size());
    const unsigned char *pos = buf.data();
    int status = -1;
    BoundUndoList *back = node_undolist_deserialise(&pos, buf.data() + buf.size(), &status);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pos, buf.data() + buf.size());
    EXPECT_EQ(back->recorded, u.l->recorded);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back->columns[i], u.l->columns[i]);
        EXPECT_EQ(back->kinds[i], u.l->kinds[i]);
        EXPECT_EQ(back->new_lower[i], u.l->new_lower[i]);
        EXPECT_EQ(back->prev_lower[i], u.l->prev_lower[i]);
        EXPECT_EQ(back->new_upper[i], u.l->new_upper[i]);
        EXPECT_EQ(back->prev_upper[i], u.l->prev_upper[i]);
    }
    // One missing byte at the very end is enough to have the whole form refused.
    pos = buf.data();
    EXPECT_EQ(node_undolist_deserialise(&pos, buf.data() + buf.size() - 1, &status), nullptr);
    EXPECT_EQ(status, Err::TempRead);
    node_undolist_free(&back);
}

TEST(BoundUndoList, EmptyFormAndFailedGrowth) {
    // An empty list counts 8 bytes, writes its 4-byte count and zeroes the rest.
    EXPECT_EQ(node_undolist_serial_size(nullptr), 8);
    // Filled with a pattern that is not zero, so zeros found later must have been written by the
    // call.
    unsigned char buf[8];
    std::memset(buf, 0xCD, sizeof buf);
    // The writer advances by 4 although 8 are counted. The reader below also consumes 4, so an
    // item that follows stays in step.
    EXPECT_EQ(node_undolist_serialise(nullptr, buf), buf + 4);
    for (unsigned char c : buf) EXPECT_EQ(c, 0);
    const unsigned char *pos = buf;
    int status = -1;
    EXPECT_EQ(node_undolist_deserialise(&pos, buf + 4, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pos, buf + 4);

    Undo u;
    node_undolist_add(u.l, 1, 'L', 1, 0, 5);
    u.l->capacity = u.l->length;
    // Six rounds, one for each parallel array: columns, kinds and the four arrays of bounds.
    for (long nth = 0; nth < 6; ++nth) {
        SCOPED_TRACE(nth);
        mem_fail_allocation(nth);
        EXPECT_EQ(node_undolist_add(u.l, 2, 'U', 1, 0, 5), Err::TreeOutOfMemory);
        mem_fail_allocation(-1);
        ASSERT_EQ(u.l->length, 1);
        EXPECT_EQ(u.l->capacity, 1);
        EXPECT_EQ(u.l->recorded, 1);
        EXPECT_EQ(u.l->new_lower[0], 1);
    }
    mem_fail_allocation(0);
    EXPECT_EQ(node_undolist_add(u.l, 1, 'U', 3, 0, 5), 0);   // an existing column: no growth
    mem_fail_allocation(-1);
    EXPECT_EQ(u.l->recorded, 2);
    Undo big;
    // Five different columns against room for one, so the copy cannot avoid growing. Its first new
    // upper bound is 0, so a copy that wrote before all growth had succeeded would spoil the 3
    // checked below.
    for (int c = 0; c < 5; ++c) node_undolist_add(big.l, c, 'B', c, -1, 9);
    for (long nth = 0; nth < 6; ++nth) {
        mem_fail_allocation(nth);
        EXPECT_EQ(node_undolist_copy(u.l, big.l), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        ASSERT_EQ(u.l->length, 1);
        EXPECT_EQ(u.l->recorded, 2);
        EXPECT_EQ(u.l->new_upper[0], 3);
    }
}

// ---- Node int item ---------------------------------------------------------------------------

TEST(NodeIntItem, CountsEightBytesAndWritesFourWhenAbsent) {
    // The status starts as no success, and the item must come back already set to 0.
    int status = -1;
    NodeIntItem *item = node_intitem_create(&status);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(*item, 0);
    *item = 0x01020304;
    NodeIntItem *copy = node_intitem_create(&status);
    ASSERT_EQ(node_intitem_copy(copy, item), 0);
    EXPECT_EQ(*copy, *item);
    node_intitem_init(copy);
    EXPECT_EQ(*copy, 0);
    // An absent item is also counted as 8 bytes, although it writes only a 4-byte flag. The size
    // is thus an upper limit, not the distance the writer moves.
    EXPECT_EQ(node_intitem_serial_size(item), 8);
    EXPECT_EQ(node_intitem_serial_size(nullptr), 8);

    // Room for two counted items. The present one fills bytes 0 to 7, the absent one takes flag
    // bytes 8 to 11 and clears 12 to 15.
    unsigned char buf[16];
    std::memset(buf, 0xCD, sizeof buf);
    unsigned char *p = node_intitem_serialise(item, buf);
    ASSERT_EQ(p, buf + 8);
    const unsigned char present[8] = {1, 0, 0, 0, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(buf, present, 8), 0);
    EXPECT_EQ(node_intitem_serialise(nullptr, p), p + 4);
    for (int k = 8; k < 16; ++k) EXPECT_EQ(buf[k], 0);   // no stale bytes in the counted room

    // The end is set at 12, where the writer stopped, not at the 16 bytes counted. The second read
    // meets flag 0 and gives null with status 0, which means absent, not damaged.
    const unsigned char *pos = buf;
    NodeIntItem *back = node_intitem_deserialise(&pos, buf + 12, &status);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, 0x01020304);
    EXPECT_EQ(node_intitem_deserialise(&pos, buf + 12, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pos, buf + 12);
    // A flag other than 0 or 1, or a value cut off, is refused.
    const unsigned char bad[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    pos = bad;
    EXPECT_EQ(node_intitem_deserialise(&pos, bad + 8, &status), nullptr);
    EXPECT_EQ(status, Err::TempRead);
    pos = buf;
    // Six bytes hold the whole flag but only half of the value.
    EXPECT_EQ(node_intitem_deserialise(&pos, buf + 6, &status), nullptr);
    EXPECT_EQ(status, Err::TempRead);
    mem_fail_allocation(0);
    pos = buf;
    EXPECT_EQ(node_intitem_deserialise(&pos, buf + 8, &status), nullptr);
    mem_fail_allocation(-1);
    EXPECT_EQ(status, QVRERR_NO_MEMORY);
    node_intitem_free(&back);
    node_intitem_free(&copy);
    node_intitem_free(&item);
    // The second call gets the same variable, so the first must have set it to null.
    node_intitem_free(&item);
}

// ---- Node cut lists --------------------------------------------------------------------------

TEST(NodeCutList, AddCopySerialiseAndBind) {
    CutPool *pool = nullptr;
    ASSERT_EQ(cut_pool_create(4, 3, 1, &pool), 0);
    NodeCutList *list = nullptr, *copy = nullptr;
    // Created without room, so the adds below also cover growth from nothing.
    ASSERT_EQ(node_cutlist_create(0, pool, &list), 0);
    EXPECT_EQ(list->entries->store, pool->global);
    EXPECT_EQ(node_cutlist_serial_size(list), 4);
    EXPECT_EQ(node_cutlist_serial_size(nullptr), 4);
    // Each pair is an entry and its row, kept at the same position in two arrays that must stay
    // equally long.
    const int pairs[4][2] = {{5, 3}, {2, 4}, {9, 5}, {0, 6}};
    for (auto &pr : pairs) ASSERT_EQ(node_cutlist_add(list, pr[0], pr[1]), 0);
    EXPECT_EQ(node_cutlist_count(list), 4);
    EXPECT_EQ(node_cutlist_count(nullptr), 0);
    EXPECT_TRUE(node_cutlist_contains(list, 9));
    // The number 3 is in the list only as a row, so this shows that the lookup goes through the
    // entries alone.
    EXPECT_FALSE(node_cutlist_contains(list, 3));
    EXPECT_FALSE(node_cutlist_contains(nullptr, 9));
    // Room for one against four pairs makes the copy grow.
    ASSERT_EQ(node_cutlist_create(1, pool, &copy), 0);
    ASSERT_EQ(node_cutlist_copy(copy, list), 0);
    EXPECT_EQ(copy->row_capacity, 9);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(copy->entries->items[i], pairs[i][0]);
        EXPECT_EQ(copy->rows[i], pairs[i][1]);
    }

    // 4 + 4n + the entries list's n + 2 words; read back unbound until bound to the pool.
    const int size = node_cutlist_serial_size(list);
    // For four pairs: 4 bytes of count, 16 of rows and 6 words, or 24 bytes, of entries, together
    // 44.
    ASSERT_EQ(size, 4 + 16 + 24);
    std::vector<unsigned char> buf(size + 4);
    unsigned char *p = node_cutlist_serialise(list, buf.data());
    ASSERT_EQ(p - buf.data(), size);
    p = node_cutlist_serialise(nullptr, p);
    const unsigned char *pos = buf.data(), *end = p;
    int status = -1;
    NodeCutList *back = node_cutlist_deserialise(&pos, end, &status);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pos - buf.data(), size);
    // The store is a pointer and has no place in the bytes, so the reader leaves it null. The
    // caller has to bind the pool afterwards.
    EXPECT_EQ(back->entries->store, nullptr);
    EXPECT_EQ(back->row_capacity, 0);
    node_cutlist_bind_pool(back, pool);
    node_cutlist_bind_pool(nullptr, pool);
    EXPECT_EQ(back->entries->store, pool->global);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back->entries->items[i], pairs[i][0]);
        EXPECT_EQ(back->rows[i], pairs[i][1]);
    }
    ASSERT_EQ(node_cutlist_add(back, 7, 8), 0);   // the rows array grows on the first add
    EXPECT_EQ(back->rows[4], 8);
    EXPECT_EQ(node_cutlist_deserialise(&pos, end, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pos, end);
    // A form whose rows and entries disagree in length is refused.
    buf[0] = 3;
    // The leading count now claims three rows while four entries were written.
    pos = buf.data();
    EXPECT_EQ(node_cutlist_deserialise(&pos, end, &status), nullptr);
    EXPECT_EQ(status, Err::TempRead);
    node_cutlist_free(&back);

    // Failed growth leaves the list as it was.
    list->row_capacity = node_cutlist_count(list);
    // Rows and entries grow separately, so both are marked full and each of the two rounds fails
    // one of them.
    list->entries->capacity = list->entries->length;
    for (long nth = 0; nth < 2; ++nth) {
        mem_fail_allocation(nth);
        EXPECT_EQ(node_cutlist_add(list, 11, 12), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        EXPECT_EQ(node_cutlist_count(list), 4);
        // Count and lookup are both checked, since an entry stored before the rows failed to grow
        // would leave the two arrays out of step.
        EXPECT_FALSE(node_cutlist_contains(list, 11));
    }
    NodeCutList *small = nullptr;
    ASSERT_EQ(node_cutlist_create(1, pool, &small), 0);
    ASSERT_EQ(node_cutlist_add(small, 1, 2), 0);
    for (long nth = 0; nth < 2; ++nth) {
        mem_fail_allocation(nth);
        EXPECT_EQ(node_cutlist_copy(small, list), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        ASSERT_EQ(node_cutlist_count(small), 1);
        EXPECT_EQ(small->entries->items[0], 1);
        EXPECT_EQ(small->rows[0], 2);
    }
    node_cutlist_free(&small);
    // The output must still be null after a failed create, so the caller has nothing to free.
    for (long nth = 0; nth < 3; ++nth) {
        NodeCutList *made = nullptr;
        mem_fail_allocation(nth);
        EXPECT_EQ(node_cutlist_create(2, pool, &made), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        EXPECT_EQ(made, nullptr);
    }
    // The lists point into the global store of the pool, so they go first and the pool last.
    node_cutlist_free(&copy);
    node_cutlist_free(&list);
    cut_pool_free(&pool);
}
