// Clique and implication tables through tree files: contents come back, damaged blocks fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "env/error_codes.h"
#include "io/tree_tables.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/implication_table.h"

namespace {

// Columns 0 to 3 have bounds 0 and 1, while column 4 reaches 8, so it can be bounded through a 0-1
// column in the implication test.
constexpr int kCols = 5, kRows = 2;
const double kLb[kCols] = {0, 0, 0, 0, 0};
const double kUb[kCols] = {1, 1, 1, 1, 8};

template <class Write>
std::string bytes_of(Write write) {
    FILE *f = tmpfile();
    EXPECT_EQ(write(f), 0);
    // The file started empty, so the position after the write is the length of the block; a writer
    // has to leave the position at its end.
    std::string bytes(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    return bytes;
}

template <class Read>
int read_from(const std::string &bytes, Read read) {
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    // Moving from writing to reading on one stream needs a reposition, which also puts the reader
    // on the first byte.
    rewind(f);
    const int status = read(f);
    fclose(f);
    return status;
}

// Every int32 word of the block cut short or set to values a damaged file may hold: 0 or a
// tree-file code, and never a table after a failure.
template <class Read>
void damage(const std::string &bytes, Read read) {
    // The full length is left out, so every proper prefix, the empty one included, has to be
    // reported as too short.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_EQ(read_from(bytes.substr(0, n), read), Err::ShortTreFile) << n;
    // Steps of 4 bytes damage one word at a time, and a double is hit in halves. A block of 12
    // bytes gives offsets 0, 4 and 8, so nine damaged copies. Status 0 is accepted because a
    // changed word can still form a valid block.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        for (int32_t v : {-3, 9, 1 << 30}) {
            std::string bad = bytes;
            memcpy(bad.data() + at, &v, 4);
            const int s = read_from(bad, read);
            EXPECT_TRUE(s == 0 || s == Err::ShortTreFile || s == Err::TreIncompatible)
                << at << " " << v << ": " << s;
        }
}

TEST(TreeTables, Cliques) {
    CliqueTable *t = nullptr;
    ASSERT_EQ(clique_table_create(&t, kCols), 0);
    const int a[3] = {1, 2, -4}, b[2] = {3, 4};
    ASSERT_EQ(clique_table_add(t, 3, a, 0, nullptr), 0);
    ASSERT_EQ(clique_table_add(t, 2, b, 1, nullptr), 0);
    ASSERT_EQ(clique_table_rebuild(t, kLb, kUb), 0);
    const std::string bytes = bytes_of([&](FILE *f) { return tre_write_cliques(f, t); });
    CliqueTable *back = nullptr;
    // damage() runs this many times on the same pointer, so the table of the previous read is
    // freed first. The capture by reference lets the last table outlive the call for the
    // comparisons.
    auto read = [&](FILE *f) {
        clique_table_free(&back);
        return tre_read_cliques(f, kCols, kLb, kUb, &back);
    };
    ASSERT_EQ(read_from(bytes, read), 0);
    ASSERT_NE(back, nullptr);
    // The expected contents come from t after its rebuild, not from a and b. This count has to
    // match before the loops index both tables.
    ASSERT_EQ(back->count, t->count);
    EXPECT_EQ(back->total, t->total);
    for (int c = 0; c < t->count; ++c) {
        ASSERT_EQ(back->size[c], t->size[c]);
        EXPECT_EQ(back->kind[c], t->kind[c]);
        for (int k = 0; k < t->size[c]; ++k) EXPECT_EQ(back->lits[c][k], t->lits[c][k]);
    }
    // Another column count is another model.
    auto other = [&](FILE *f) {
        clique_table_free(&back);
        return tre_read_cliques(f, kCols + 1, kLb, kUb, &back);
    };
    EXPECT_EQ(read_from(bytes, other), Err::TreIncompatible);
    // Runs after the comparisons because each read replaces the table in back.
    damage(bytes, read);
    clique_table_free(&back);
    clique_table_free(&t);
}

TEST(TreeTables, Implications) {
    ImplicationTable *t = nullptr;
    ASSERT_EQ(impl_table_create(&t, kRows, kCols, 100), 0);
    ASSERT_EQ(impl_table_add(t, kLb, kUb, 0, 4, 'U', 0.0, 0), 0);   // x4 <= 8 x0
    ASSERT_EQ(impl_table_add(t, kLb, kUb, 1, 4, 'L', 2.0, 1), 0);
    // The implied index here is 6, past the last column index 4, so an entry that does not name a
    // column is also carried through the file.
    ASSERT_EQ(impl_table_add(t, kLb, kUb, 2, kCols + 1, 'U', 3.0, 1), 0);
    const std::string bytes = bytes_of([&](FILE *f) { return tre_write_implications(f, t); });
    ImplicationTable *back = nullptr;
    auto read = [&](FILE *f) {
        impl_table_free(&back);
        return tre_read_implications(f, kRows, kCols, kLb, kUb, &back);
    };
    ASSERT_EQ(read_from(bytes, read), 0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->count, t->count);
    EXPECT_EQ(back->maximum, 100);
    for (int i = 0; i < t->count; ++i) {
        EXPECT_EQ(back->binary[i], t->binary[i]);
        EXPECT_EQ(back->implied[i], t->implied[i]);
        EXPECT_EQ(back->kind[i], t->kind[i]);
        EXPECT_EQ(back->trigger[i], t->trigger[i]);
        EXPECT_EQ(back->value[i], t->value[i]);
    }
    // This array has one element per column rather than per entry, hence the separate loop to
    // kCols.
    for (int j = 0; j < kCols; ++j) EXPECT_EQ(back->vub_partner[j], t->vub_partner[j]);
    damage(bytes, read);
    impl_table_free(&back);
    impl_table_free(&t);
}

}  // namespace
