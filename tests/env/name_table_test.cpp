/*
 * Tests an ordered list of names whose texts lie in one pool, with an optional hash index for
 * lookup by text. make_table builds a table that TablePtr frees, and expect_table compares texts,
 * lookups and pool layout after an operation. Several cases run with and without the index,
 * because edits must give the same lookups either way. Deletions and renames can leave gaps in the
 * pool, tracked by compact, until names_compact or names_reserve closes them. The stream tests
 * write a table and read it back, then alter single words to check the refusals.
 */
#include "env/name_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/hash_index.h"
#include "env/memory.h"
#include "io/names_sav.h"
#include "io/sav_bytes.h"
#include "qovra.h"

namespace {

struct TableDeleter {
    void operator()(NameTable *t) const { names_free(&t); }
};
using TablePtr = std::unique_ptr<NameTable, TableDeleter>;

// With n and bytes left at 0 the table starts at its default sizes. An empty list skips names_add,
// and a null entry inside the list is passed through to get a default name made with the letter x.
TablePtr make_table(std::vector<const char *> names, int with_index, int n = 0, int bytes = 0) {
    int status = -1;
    TablePtr t(names_create(n, bytes, 'x', with_index, &status));
    EXPECT_EQ(status, 0);
    if (!names.empty()) {
        EXPECT_EQ(names_add(t.get(), static_cast<int>(names.size()), names.data()), 0);
    }
    return t;
}

std::vector<std::string> contents(const NameTable *t) {
    std::vector<std::string> out;
    for (int i = 0; i < names_count(t); ++i) out.push_back(names_get(t, i));
    return out;
}

// Every name is returned in order and found at its position (names are distinct), and the
// texts lie in the pool in index order without overlapping.
void expect_table(const NameTable *t, const std::vector<std::string> &want) {
    // Must stop on a mismatch: the loop below indexes want by t->count.
    ASSERT_EQ(contents(t), want);
    const char *prev_end = t->pool;
    for (int i = 0; i < t->count; ++i) {
        EXPECT_EQ(names_find(t, want[i].c_str()), i) << want[i];
        // At least, not equal: a gap left by a deletion or a rename is allowed, but each text has
        // to start after the terminator of the one before.
        EXPECT_GE(t->names[i], prev_end);
        prev_end = t->names[i] + std::strlen(t->names[i]) + 1;
    }
    EXPECT_LE(prev_end, t->pool + t->used);
    EXPECT_LE(t->used, t->pool_capacity);
}

TEST(NameTable, CreateLimitsAndDefaults) {
    int status = 0;
    EXPECT_EQ(names_create(kNamesMaxCount + 1, 0, 'x', 0, &status), nullptr);
    EXPECT_EQ(status, 1012);
    EXPECT_EQ(names_create(0, kNamesMaxBytes + 1, 'x', 1, &status), nullptr);
    EXPECT_EQ(status, 1012);
    TablePtr t = make_table({}, 1);
    EXPECT_EQ(t->capacity, 1);
    EXPECT_EQ(t->pool_capacity, 6);
    EXPECT_EQ(t->compact, 1);
    EXPECT_EQ(t->default_counter, -1);
    EXPECT_EQ(names_count(nullptr), -1);
    EXPECT_STREQ(names_default_name(t.get(), 41), "x42");
    EXPECT_EQ(names_default_name(t.get(), -1), nullptr);
    EXPECT_EQ(names_get(t.get(), 0), nullptr);
    EXPECT_EQ(names_add(nullptr, 1, nullptr), 1004);
    EXPECT_EQ(names_add(t.get(), -1, nullptr), 1200);
}

TEST(NameTable, AddGrowsAcrossManyNamesWithAndWithoutIndex) {
    for (int with_index : {0, 1}) {
        SCOPED_TRACE(with_index);
        TablePtr t = make_table({}, with_index, 1, 1);
        names_set_flag(t.get(), 0);   // the readers' doubling mode
        names_set_grow_names(t.get(), 4);
        names_set_grow_bytes(t.get(), 10);
        std::vector<std::string> want;
        for (int i = 0; i < 3000; ++i) {
            want.push_back("n" + std::to_string(i * 7));
            // Good for this one call only: a later push_back can reallocate want and move its
            // short strings. The table has to keep copies of the texts.
            const char *p = want.back().c_str();
            ASSERT_EQ(names_add(t.get(), 1, &p), 0);
        }
        expect_table(t.get(), want);
        EXPECT_EQ(t->compact, 1);
    }
}

TEST(NameTable, ReserveCompactsAndMakesRoomForLaterAdds) {
    TablePtr t = make_table({"aaaa", "b", "cccc"}, 1);
    names_delete_one(t.get(), 1);
    ASSERT_EQ(names_reserve(t.get(), 100, 2000), 0);
    EXPECT_EQ(t->compact, 1);
    EXPECT_EQ(t->used, 10);
    EXPECT_GE(t->capacity, 100);
    EXPECT_GE(t->pool_capacity, 2000);
    const char *pool = t->pool;
    std::vector<std::string> want = {"aaaa", "cccc"};
    // 98 more names fill the 100 reserved places exactly. Their bytes, 10 * 6 + 88 * 7 = 676,
    // bring the pool to 686 of at least 2000, so it must not move.
    for (int i = 0; i < 98; ++i) {
        want.push_back("name" + std::to_string(i));
        const char *p = want.back().c_str();
        ASSERT_EQ(names_add(t.get(), 1, &p), 0);
    }
    EXPECT_EQ(t->pool, pool);   // no reallocation was needed
    expect_table(t.get(), want);
    EXPECT_EQ(names_reserve(nullptr, 5, 5), 0);
}

TEST(NameTable, NullAndEmptyEntriesGetDefaultNames) {
    // The counter is -1 here, so the default takes the number after the largest in use with this
    // letter; there is none, which gives x1.
    TablePtr t = make_table({"a", nullptr, "b"}, 1);
    expect_table(t.get(), {"a", "x1", "b"});

    // With a counter the default numbers follow it; given names move it on as well.
    TablePtr c = make_table({}, 1);
    // Starting from 0, the given name a counts as the first, so the empty entry gets number 2.
    names_set_default_counter(c.get(), 0);
    const char *mixed[] = {"a", "", "b"};
    ASSERT_EQ(names_add(c.get(), 3, mixed), 0);
    expect_table(c.get(), {"a", "x2", "b"});
    EXPECT_EQ(c->default_counter, 6);
}

TEST(NameTable, DefaultNamesFollowCounterOrLargestNumber) {
    TablePtr t = make_table({}, 1);
    ASSERT_EQ(names_add(t.get(), 3, nullptr), 0);   // empty table: takes the new arrays
    EXPECT_EQ(t->default_counter, 3);
    const char *given = "x7";
    ASSERT_EQ(names_add(t.get(), 1, &given), 0);
    EXPECT_EQ(t->default_counter, 4);
    // The counter stands at 4 after x7 was added, so these become x5 and x6; the 7 inside the
    // given name is not looked at.
    ASSERT_EQ(names_add(t.get(), 2, nullptr), 0);
    expect_table(t.get(), {"x1", "x2", "x3", "x7", "x5", "x6"});
    // -1 switches back to scanning the names: 7 is the largest number, so the next default is x8.
    names_set_default_counter(t.get(), -1);
    ASSERT_EQ(names_add(t.get(), 1, nullptr), 0);   // after the largest number in use
    EXPECT_STREQ(names_get(t.get(), 6), "x8");
    const char *huge = "x1234567890";
    ASSERT_EQ(names_add(t.get(), 1, &huge), 0);
    names_set_default_counter(t.get(), -1);
    // The next number, 1234567891, would still fit a 32-bit int, so the range for defaults ends
    // earlier. The failed call adds nothing: the count stays at 8.
    EXPECT_EQ(names_add(t.get(), 1, nullptr), 1209);
    EXPECT_EQ(names_count(t.get()), 8);
}

TEST(NameTable, FindPicksTheLastOfEqualNames) {
    for (int with_index : {0, 1}) {
        SCOPED_TRACE(with_index);
        TablePtr t = make_table({"a", "b", "a"}, with_index);
        EXPECT_EQ(names_find(t.get(), "a"), 2);
        EXPECT_EQ(names_find(t.get(), "b"), 1);
        EXPECT_EQ(names_find(t.get(), "c"), -1);
        EXPECT_EQ(names_find(t.get(), nullptr), -1);
    }
}

TEST(NameTable, FindOrAddNeedsAnIndex) {
    int status = 0;
    TablePtr plain = make_table({"a"}, 0);
    EXPECT_EQ(names_find_or_add(plain.get(), "b", &status), -1);
    EXPECT_EQ(names_count(plain.get()), 1);
    TablePtr t = make_table({"a"}, 1);
    EXPECT_EQ(names_find_or_add(t.get(), "a", &status), 0);
    EXPECT_EQ(names_find_or_add(t.get(), "b", &status), 1);
    EXPECT_EQ(status, 0);
    expect_table(t.get(), {"a", "b"});
}

TEST(NameTable, DeleteMovesLaterNamesAndTheirIndexSlots) {
    for (int with_index : {0, 1}) {
        SCOPED_TRACE(with_index);
        TablePtr t = make_table({"x", "y", "z"}, with_index);
        names_delete_one(t.get(), 1);
        EXPECT_EQ(names_find(t.get(), "z"), 1);
        EXPECT_EQ(names_find(t.get(), "y"), -1);
        names_delete_one(t.get(), 5);      // out of range: nothing
        names_delete_range(t.get(), 1, 0); // empty range: nothing
        expect_table(t.get(), {"x", "z"});

        TablePtr s = make_table({"a", "b", "c", "d", "e", "f"}, with_index);
        names_delete_range(s.get(), 1, 2);
        expect_table(s.get(), {"a", "d", "e", "f"});
        // A negative mark deletes, whatever its value, and the array comes back as a map from old
        // to new positions. From a, d, e, f the marks drop d and f; a stays at 0, e moves from 2
        // to 1, and the deleted ones read -1.
        int marks[] = {0, -5, 0, -1};
        names_delete_set(s.get(), marks);
        EXPECT_EQ(marks[0], 0);
        EXPECT_EQ(marks[1], -1);
        EXPECT_EQ(marks[2], 1);
        EXPECT_EQ(marks[3], -1);
        expect_table(s.get(), {"a", "e"});
        EXPECT_EQ(names_find(s.get(), "f"), -1);
        // The table stays usable: new names go after the survivors.
        const char *g = "g";
        ASSERT_EQ(names_add(s.get(), 1, &g), 0);
        expect_table(s.get(), {"a", "e", "g"});
    }
}

TEST(NameTable, RenameWithGrowthKeepsOtherNames) {
    for (int with_index : {0, 1}) {
        SCOPED_TRACE(with_index);
        TablePtr t = make_table({"a", "b", "c"}, with_index);
        // 200 letters and a terminator cannot fit where "a" was, so the pool has to make room
        // without losing b and c.
        std::string long_a(200, 'L');
        int pos = 0;
        const char *text = long_a.c_str();
        ASSERT_EQ(names_rename(t.get(), 1, &pos, &text), 0);
        expect_table(t.get(), {long_a, "b", "c"});
        EXPECT_EQ(names_find(t.get(), "a"), -1);

        // Several at once, growing and shrinking, out of order, after a deletion left a gap.
        TablePtr s = make_table({"n0", "n1", "n2", "n3", "n4", "n5"}, with_index);
        names_delete_one(s.get(), 2);
        // After the deletion the table is n0, n1, n3, n4, n5. Position 4 grows, 0 shrinks, 2 grows
        // and 1 keeps its text, while n4 at position 3 is not listed and must survive the moves.
        int positions[] = {4, 0, 2, 1};
        const char *texts[] = {"fifth-much-longer", "z", "third-longer", "n1"};
        ASSERT_EQ(names_rename(s.get(), 4, positions, texts), 0);
        expect_table(s.get(), {"z", "n1", "third-longer", "n4", "fifth-much-longer"});
        EXPECT_EQ(s->compact, 0);
        names_compact(s.get());
        EXPECT_EQ(s->compact, 1);
        expect_table(s.get(), {"z", "n1", "third-longer", "n4", "fifth-much-longer"});
        EXPECT_EQ(s->used, 2 + 3 + 13 + 3 + 18);

        EXPECT_EQ(names_rename(s.get(), 1, &positions[0] + 0, nullptr), 1004);
        int bad = 9;
        EXPECT_EQ(names_rename(s.get(), 1, &bad, texts), 1200);
    }
}

TEST(NameTable, ResetDefaultsRenumbersNamesOfALetter) {
    TablePtr t = make_table({"x9", "keep", "xlonger-name", "x1"}, 1);
    // The starting letter is enough: xlonger-name is renumbered although no digits follow its x,
    // and keep is left as it is but still uses up number 10.
    ASSERT_EQ(names_reset_defaults(t.get(), 'x', 8), 0);
    // Position i gets number 8 + i + 1: x9 in place, x11 shorter in place, x12 grows.
    expect_table(t.get(), {"x9", "keep", "x11", "x12"});
}

TEST(NameTable, TruncateClearAndWrap) {
    TablePtr t = make_table({"aa", "bb", "cc"}, 1);
    names_truncate(t.get(), 1);
    expect_table(t.get(), {"aa"});
    EXPECT_EQ(t->used, 3);
    EXPECT_EQ(names_find(t.get(), "bb"), -1);
    names_clear(t.get());
    EXPECT_EQ(names_count(t.get()), 0);
    EXPECT_EQ(names_find(t.get(), "aa"), -1);

    // Arrays as the model keeps them: a pointer array and a store with room to spare.
    char *store = alloc_array<char>(16);
    char **ptrs = alloc_array<char *>(4);
    // r1 takes bytes 0 to 2 and row2 bytes 3 to 7, hence the second pointer at store + 3 and 8
    // bytes used.
    std::memcpy(store, "r1\0row2\0", 8);
    ptrs[0] = store;
    ptrs[1] = store + 3;
    int status = -1;
    // The table takes over both arrays and nulls the caller's pointers, so there is one owner
    // until names_unwrap_arrays hands them back.
    NameTable *w = names_wrap_arrays(&ptrs, &store, 4, 2, 16, 8, 'c', &status);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ptrs, nullptr);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(w->grow_names, 100);
    const char *more[] = {"row3", nullptr};
    // row3 and the default c1 add 5 + 3 bytes, which fills the 16 bytes and the 4 pointers
    // exactly.
    ASSERT_EQ(names_add(w, 2, more), 0);
    ASSERT_EQ(names_build_hash(w), 0);
    expect_table(w, {"r1", "row2", "row3", "c1"});
    int compact = -1, cap = 0, count = 0, pcap = 0, used = 0;
    names_unwrap_arrays(&w, &ptrs, &store, &compact, &cap, &count, &pcap, &used);
    EXPECT_EQ(w, nullptr);
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(ptrs[3], "c1");
    EXPECT_GE(pcap, used);
    mem_free(&ptrs);
    mem_free(&store);
}

TEST(NameTable, CopyOutMeasuresAndReportsShortBuffers) {
    TablePtr t = make_table({"ab", "c"}, 0);
    char buf[8];
    char *ptrs[2];
    int surplus = 0;
    // "ab" and "c" need 3 + 2 = 5 bytes; with 4 only the first is copied, the second pointer is
    // null and surplus is 4 - 5 = -1.
    EXPECT_EQ(names_copy_out(t.get(), ptrs, buf, 4, &surplus, 0, 1), 1207);
    EXPECT_STREQ(ptrs[0], "ab");
    EXPECT_EQ(ptrs[0], buf);
    EXPECT_EQ(ptrs[1], nullptr);
    EXPECT_EQ(surplus, -1);
    // No buffer and zero space is the measuring call: surplus -5 tells the bytes needed. A null
    // buffer with space 8 is an error instead, as checked below.
    EXPECT_EQ(names_copy_out(t.get(), ptrs, nullptr, 0, &surplus, 0, 1), 1207);
    EXPECT_EQ(surplus, -5);
    EXPECT_EQ(names_copy_out(t.get(), ptrs, buf, 8, &surplus, 0, 1), 0);
    EXPECT_EQ(surplus, 3);
    EXPECT_STREQ(ptrs[1], "c");
    // Without a surplus pointer the same 4 bytes give status 0, so a caller that has to notice a
    // short buffer must pass one.
    EXPECT_EQ(names_copy_out(t.get(), ptrs, buf, 4, nullptr, 0, 1), 0);
    EXPECT_EQ(names_copy_out(t.get(), ptrs, buf, 8, &surplus, 1, 2), 1200);
    EXPECT_EQ(names_copy_out(t.get(), ptrs, buf, 8, &surplus, -1, 0), 1200);
    EXPECT_EQ(names_copy_out(t.get(), ptrs, nullptr, 8, &surplus, 0, 1), 1004);
    EXPECT_EQ(names_copy_out(nullptr, ptrs, buf, 8, &surplus, 0, 1), 1004);
    EXPECT_EQ(names_copy_out(t.get(), ptrs, buf, 8, &surplus, 1, 0), 0);
}

void collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

TEST(NameTable, WarnRepeatsPrintsFiveThenACount) {
    int status = 0;
    Environment *env = QVRopenQOVRA(&status);
    ASSERT_NE(env, nullptr);
    std::string warnings;
    QVRaddfuncdest(env, env->chan_warning, &warnings, collect);

    // Eight equal names make seven repeats: five are printed and 7 - 5 = 2 are counted.
    TablePtr t = make_table({"r", "r", "r", "r", "r", "r", "r", "r"}, 1);
    ASSERT_EQ(names_warn_repeats(t.get(), "Row", nullptr, nullptr, 0, env), 0);
    std::string want;
    for (int i = 0; i < 5; ++i) want += "Row 'r' repeats.\n";
    want += "2 repeated row warnings not printed.\n";
    EXPECT_EQ(warnings, want);

    // Without an index the repeats come from the sorted order; the extra name and names
    // shared with another list count too.
    warnings.clear();
    TablePtr u = make_table({"b", "a", "b", "obj", "c"}, 0);
    const char *others[] = {"zz", "c", "a"};
    // obj repeats the extra name; a and c match the other list, and zz matches nothing. Four
    // warnings stay within the five, so no count line follows.
    ASSERT_EQ(names_warn_repeats(u.get(), "Column", "obj", others, 3, env), 0);
    EXPECT_EQ(warnings, "Column 'b' repeats.\nColumn 'obj' repeats.\n"
                        "Column 'a' repeats.\nColumn 'c' repeats.\n");
    QVRcloseQOVRA(&env);
}

// The stream of a table, as bytes.
std::string sav_bytes_of(const NameTable *t) {
    FILE *f = std::tmpfile();
    EXPECT_EQ(names_write_sav(f, t), 0);
    std::string s(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(s.data(), 1, s.size(), f), s.size());
    std::fclose(f);
    return s;
}

int read_stream(const std::string &bytes, NameTable **out, int swap) {
    FILE *f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    int status = names_read_sav(f, out, swap);
    std::fclose(f);
    return status;
}

// Words are 4 bytes, counted from 0: word 0 is the present flag, 4 the name count, 5 the pool size
// and 6 the letter. Offsets into the pool start at word 9, one per name, and the pool follows.
void put_word(std::string &s, size_t word, int32_t v) { std::memcpy(&s[4 * word], &v, 4); }

TEST(NameTableSav, RoundTripInBothByteOrders) {
    TablePtr t = make_table({"alpha", "b", "gamma", "d"}, 1);
    names_delete_one(t.get(), 1);   // a gap in the pool
    int pos = 2;
    const char *text = "delta-longer";
    ASSERT_EQ(names_rename(t.get(), 1, &pos, &text), 0);
    names_set_grow_names(t.get(), 4000);
    names_set_grow_bytes(t.get(), 68000);
    names_set_flag(t.get(), 0);
    std::string bytes = sav_bytes_of(t.get());
    // Nine header words, one offset for each of the three names, then the used pool bytes with the
    // gap included.
    EXPECT_EQ(bytes.size(), 4u * 9 + 4u * 3 + static_cast<size_t>(t->used));
    EXPECT_EQ(bytes[4 * 6], 'x');   // the letter is the first byte of its word

    NameTable *back = nullptr;
    ASSERT_EQ(read_stream(bytes, &back, 0), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(contents(back), contents(t.get()));
    EXPECT_EQ(back->index, nullptr);
    EXPECT_EQ(back->grow_names, 4000);
    EXPECT_EQ(back->grow_bytes, 68000);
    EXPECT_EQ(back->mode, 0);
    EXPECT_EQ(back->letter, 'x');
    EXPECT_EQ(back->default_counter, -1);
    // The pool was written with its gap, so the copy is not compact either.
    EXPECT_EQ(back->compact, 0);
    // The copy is a working table: it indexes and grows.
    ASSERT_EQ(names_build_hash(back), 0);
    ASSERT_EQ(names_add(back, 1, nullptr), 0);
    expect_table(back, {"alpha", "gamma", "delta-longer", "x1"});
    names_free(&back);

    // The same stream as a machine of the other byte order writes it: every word reversed
    // except the letter word; the pool bytes as they are.
    std::string other = bytes;
    size_t words = 9 + 3;
    for (size_t w = 0; w < words; ++w) {
        if (w == 6) continue;
        int32_t v;
        std::memcpy(&v, &other[4 * w], 4);
        sav_swap4(&v);
        std::memcpy(&other[4 * w], &v, 4);
    }
    ASSERT_EQ(read_stream(other, &back, 1), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(contents(back), contents(t.get()));
    EXPECT_EQ(back->grow_bytes, 68000);
    EXPECT_EQ(back->letter, 'x');
    names_free(&back);

    // An empty table and a missing one.
    TablePtr e = make_table({}, 0);
    ASSERT_EQ(read_stream(sav_bytes_of(e.get()), &back, 0), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(names_count(back), 0);
    names_free(&back);
    ASSERT_EQ(read_stream(sav_bytes_of(nullptr), &back, 0), 0);
    EXPECT_EQ(back, nullptr);
}

TEST(NameTableSav, BadStreamsAreRefused) {
    TablePtr t = make_table({"ab", "cd"}, 0);
    const std::string good = sav_bytes_of(t.get());   // offsets 0 and 3, pool "ab\0cd\0"
    struct Case { const char *name; std::string bytes; int code; };
    std::vector<Case> cases;
    cases.push_back({"cut in the header", good.substr(0, 20), 1561});
    cases.push_back({"cut in the pool", good.substr(0, good.size() - 1), 1561});
    std::string s = good;
    put_word(s, 0, 7);
    cases.push_back({"present flag neither 0 nor 1", s, 1563});
    s = good;
    put_word(s, 4, -1);
    cases.push_back({"negative count", s, 1563});
    s = good;
    put_word(s, 5, -6);
    cases.push_back({"negative pool size", s, 1563});
    s = good;
    put_word(s, 10, 6);
    cases.push_back({"offset past the pool", s, 1563});
    s = good;
    put_word(s, 10, 1);
    cases.push_back({"texts overlap", s, 1563});
    s = good;
    put_word(s, 9, 3);
    put_word(s, 10, 0);
    cases.push_back({"texts out of order", s, 1563});
    s = good;
    s[s.size() - 1] = 'x';
    cases.push_back({"last text not terminated", s, 1563});
    s = good;
    // The count is not negative, but the stream ends long before 100000 offsets, so the code is
    // 1561 for short data and not 1563.
    put_word(s, 4, 100000);
    cases.push_back({"count larger than the data", s, 1561});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NameTable *back = reinterpret_cast<NameTable *>(&s);   // must be cleared
        EXPECT_EQ(read_stream(c.bytes, &back, 0), c.code);
        EXPECT_EQ(back, nullptr);
    }
}

TEST(NameTableSav, ShortWriteIsReported) {
    TablePtr t = make_table({"ab"}, 0);
    // Opened for reading only, so writes to it fail and the writer has to report 1562.
    FILE *f = std::fopen("/dev/null", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(names_write_sav(f, t.get()), 1562);
    std::fclose(f);
}

}  // namespace
