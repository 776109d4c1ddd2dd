/*
 * Checks the low-level helpers for fixed and free field model files: number parsing, field and
 * line reading, error texts, name and key sorting, name lookup and field padding. The parsing and
 * reading tests first fill a 256-entry character class table, which each of those calls then
 * consults. Messages are captured through an environment, so a test can compare the printed text
 * as well as the returned status. Lookups also share a cursor kept in that environment, and
 * several tests set or inspect it to show that it affects no result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "env/sort.h"
#include "io/fields.h"
#include "io_env.h"

namespace {

// One input with its expected outcome; the value is compared only when the status is 0, so in the
// failing rows it is informative only.
struct NumberCase {
    const char *text;
    double value;
    int status;
};

TEST(FieldNumbers, FollowTheFileGrammar) {
    // The exponent limits are asymmetric: 1E37 is accepted and 1D38 is an error, whereas 1e-38
    // quietly becomes 0. 4294967296 is 2^32, which would wrap to exponent 0 in a 32-bit
    // accumulator and pass as 1. Leading zeros do not hide the size of an exponent, so 0000000040
    // is still 40.
    const NumberCase cases[] = {
        {"", 0, 0},          {".", 0, 0},          {"+", 1, 0},        {"-", -1, 0},
        {"+.5", 0.5, 0},     {"1e", 1, 0},         {"1e+", 1, 0},      {"e5", 0, 0},
        {"-12.25", -12.25, 0}, {"3d2", 300, 0},    {"2.5E-3", 0.0025, 0}, {"1E37", 1e37, 0},
        {"1e-38", 0, 0},     {"7.5e-99", 0, 0},    {"1e0", 1, 0},
        {"1D38", 1, -1435},  {"1e0000000040", 1, -1435}, {"1e4294967296", 1, -1435},
        {"1.5.2", 1.5, -1434}, {"12a", 12, -1434}, {"+-5", 0, -1434},  {"1e5x", 1e5, -1434},
    };
    CapturedEnv ce;
    unsigned char table[256];
    rd_init_char_classes(table);
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The captured text accumulates, so without this a message from an earlier case would
        // break the exact comparisons below.
        ce.clear();
        // No case expects this value, so a successful return that stored nothing would be noticed.
        double v = -777;
        EXPECT_EQ(rd_parse_number(ce.env, c.text, table, 9, &v), c.status);
        if (c.status == 0) {
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(ce.error, "");
        } else if (c.status == -1435) {
            EXPECT_EQ(ce.error, "QOVRA Error  1435: Line 9: Exponent '" + std::string(c.text) +
                                    "' out of range.\n");
        } else {
            EXPECT_EQ(ce.error, "QOVRA Error  1434: Line 9: Couldn't convert '" +
                                    std::string(c.text) + "' to a number.\n");
        }
    }
}

TEST(FieldNumbers, KeepsFullPrecision) {
    CapturedEnv ce;
    unsigned char table[256];
    rd_init_char_classes(table);
    const char *texts[] = {"0.1", "1.2345678901e10", "0.0012345678901", "-3.14159265358979",
                           "6.02214076e23", "1e-37"};
    for (const char *t : texts) {
        double v;
        ASSERT_EQ(rd_parse_number(ce.env, t, table, 1, &v), 0);
        // Exact equality, with no tolerance: the parser must round just as strtod does.
        EXPECT_EQ(v, std::strtod(t, nullptr)) << t;
    }
}

TEST(FieldReaders, CutLongFieldsWithCappedWarning) {
    CapturedEnv ce;
    unsigned char table[256];
    rd_init_char_classes(table);
    int warn = 0;
    // Each buffer has one byte for the terminator, so a number keeps 25 characters, a code 2 and a
    // name 255.
    char num[26], code[3], name[256];
    std::string digits30(30, '1');
    std::string line = "  " + digits30 + "\tUPX  next";
    const char *p = rd_read_number_field(ce.env, line.c_str(), num, table, 4, &warn);
    EXPECT_EQ(std::string(num), std::string(25, '1'));
    // The reader passes the whole 30-digit field, not just the 25 digits it kept; otherwise the
    // last five would be taken for the next field.
    EXPECT_EQ(*p, '\t');
    p = rd_read_code_field(ce.env, p, code, table, 4, &warn);
    EXPECT_STREQ(code, "UP");
    p = rd_read_name_field(ce.env, p, name, table, 4, &warn);
    EXPECT_STREQ(name, "next");
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(warn, 2);
    EXPECT_EQ(ce.warning, "Warning, line 4:  '" + std::string(25, '1') +
                              "' truncated.\nWarning, line 4:  'UP' truncated.\n");
    double v;
    EXPECT_EQ(rd_parse_number(ce.env, num, table, 4, &v), 0);
    EXPECT_EQ(v, 1111111111111111111111111.0);

    // A 300-character name is cut to 255; an empty field leaves the position at the line end.
    std::string longname(300, 'n');
    p = rd_read_name_field(ce.env, longname.c_str(), name, table, 5, &warn);
    EXPECT_EQ(std::string(name).size(), 255u);
    EXPECT_EQ(*p, '\0');
    p = rd_read_name_field(ce.env, " \r\n", name, table, 5, &warn);
    EXPECT_STREQ(name, "");
    // Still 3: the long name added one warning to the earlier two, and the empty field added none.
    EXPECT_EQ(warn, 3);

    // The 21st truncation of a run is counted but not printed.
    ce.clear();
    // The cap follows this caller-owned counter, so resetting it starts a new run.
    warn = 0;
    for (int i = 0; i < 21; ++i) rd_read_code_field(ce.env, "ABC", code, table, i, &warn);
    EXPECT_EQ(warn, 21);
    EXPECT_EQ(count_of(ce.warning, "truncated"), 20);
}

TEST(FieldReaders, RowTypeLetters) {
    unsigned char table[256];
    rd_init_char_classes(table);
    char type = '?';
    const char *next = nullptr;
    const char *text = "  g  row1";
    EXPECT_EQ(rd_read_row_type(text, table, &type, &next), 1);
    EXPECT_EQ(type, 'G');
    // The position is just past the letter at index 2, with the blanks before the name still
    // unread.
    EXPECT_EQ(next, text + 3);
    type = '?';
    EXPECT_EQ(rd_read_row_type(" X row", table, &type, &next), 0);
    EXPECT_EQ(type, '?');
}

TEST(FieldLines, SkipCommentsAndSplitLongLines) {
    unsigned char table[256];
    rd_init_char_classes(table);
    std::string text = "* comment\n";
    // The string is built in two parts because a hex escape would also absorb the following 'e'.
    text += std::string("\x1a") + "eof mark\n";
    text += std::string(1, '\0') + "nul\n";
    text += "\n";
    text += " " + std::string(599, 'x') + "\n";
    text += "last";
    FILE *f = tmpfile();
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    char buf[kRdLineBuffer];
    int line = 0;
    ASSERT_EQ(rd_read_data_line(f, buf, table, &line), 1);
    EXPECT_STREQ(buf, "\n");
    // The three skipped lines still count, so messages keep the file's numbering; a blank line is
    // returned, not skipped.
    EXPECT_EQ(line, 4);
    ASSERT_EQ(rd_read_data_line(f, buf, table, &line), 1);
    EXPECT_EQ(std::string(buf).size(), 509u);
    ASSERT_EQ(rd_read_data_line(f, buf, table, &line), 1);
    // The long line has 601 characters with its newline: 509 came first, leaving 92. The
    // continuation counts as a line too, hence 6 below.
    EXPECT_EQ(std::string(buf), std::string(91, 'x') + "\n");
    EXPECT_EQ(line, 6);
    ASSERT_EQ(rd_read_data_line(f, buf, table, &line), 1);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(rd_read_data_line(f, buf, table, &line), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(line, 7);
    fclose(f);
}

TEST(FieldErrors, PrintOnlyTheirOwnCodes) {
    CapturedEnv ce;
    EXPECT_EQ(rd_report_error(ce.env, 1448, "R9", 12), -1448);
    EXPECT_EQ(rd_report_error(ce.env, 1458, "ignored", 13), -1458);
    EXPECT_EQ(rd_report_error(ce.env, 1434, "x", 14), -1434);
    // Code 1434 returns its negative like the others but prints nothing here, and 1458 leaves out
    // the name it was given.
    EXPECT_EQ(ce.error,
              "QOVRA Error  1448: Line 12: 'R9' is not a row name.\n"
              "QOVRA Error  1458: Line 13: Repeated upper bound.\n");
}

TEST(SortedNames, FindsEveryNameWhateverTheCursor) {
    CapturedEnv ce;
    std::vector<std::string> store;
    // 7919 shares no factor with 1000, so the 300 names are distinct and arrive scrambled: n0,
    // n919, n838 and so on.
    for (int i = 0; i < 300; ++i) store.push_back("n" + std::to_string((i * 7919) % 1000));
    store.push_back("\xe9t\xe9");   // sorts after ASCII as unsigned bytes
    int n = static_cast<int>(store.size());
    std::vector<const char *> names;
    // Pointers are taken only once the store is complete, since growing the vector could
    // invalidate them.
    for (auto &s : store) names.push_back(s.c_str());
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    rd_sort_name_index(n, names.data(), order.data());
    for (int k = 1; k < n; ++k)
        ASSERT_LT(std::string(names[order[k - 1]]), std::string(names[order[k]]));
    EXPECT_EQ(order[n - 1], n - 1);

    ce.env->sorted_name_cursor = 500;   // left by a larger table
    for (int i = n - 1; i >= 0; --i) EXPECT_EQ(rd_find_sorted_name(ce.env, names.data(), names[i],
                                                                 order.data(), n), i);
    int before = ce.env->sorted_name_cursor;
    EXPECT_EQ(rd_find_sorted_name(ce.env, names.data(), nullptr, order.data(), n), -1);
    EXPECT_EQ(rd_find_sorted_name(ce.env, names.data(), "zzz", order.data(), n), -1);
    // A failed lookup must leave the cursor where it was.
    EXPECT_EQ(ce.env->sorted_name_cursor, before);
    // Names met in sorted order hit at the cursor.
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(rd_find_sorted_name(ce.env, names.data(), names[order[k]], order.data(), n),
                  order[k]);
        // After the last name the cursor equals n, one past the end, so the next lookup must
        // accept that position.
        EXPECT_EQ(ce.env->sorted_name_cursor, k + 1);
    }
}

// A name held by several items (names may repeat) gives the same item, the lowest, wherever
// the cursor stands: a reader in a long-lived environment maps such a name as a fresh one does.
TEST(SortedNames, RepeatedNameGivesTheLowestItemWhateverTheCursor) {
    CapturedEnv ce;
    std::vector<const char *> names = {"b", "d", "a", "d", "c", "d", "e"};
    const int n = static_cast<int>(names.size());
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    rd_sort_name_index(n, names.data(), order.data());
    // Sorted, the items are 2, 0, 4, 1, 3, 5, 6. Cursors 4 and 5 stand on later copies of "d",
    // where a plain cursor hit would return 3 or 5 instead of 1.
    for (int cursor = 0; cursor <= n; ++cursor) {
        ce.env->sorted_name_cursor = cursor;
        EXPECT_EQ(rd_find_sorted_name(ce.env, names.data(), "d", order.data(), n), 1) << cursor;
        EXPECT_EQ(rd_find_sorted_name(ce.env, names.data(), "d", order.data(), n), 1) << cursor;
        EXPECT_EQ(rd_find_sorted_name(ce.env, names.data(), "e", order.data(), n), 6) << cursor;
    }
}

TEST(SortedNames, IntKeysCarryPayload) {
    int keys[] = {5, -2, 9, 5, 0, -7, 3};
    // Both keys of 5 carry 51, so the order among equal keys is left open.
    double pay[] = {51, -19, 91, 51, 1, -69, 31};   // 10 * key + 1
    rd_sort_int_keys(7, keys, pay);
    for (int i = 0; i < 7; ++i) {
        if (i) {
            EXPECT_LE(keys[i - 1], keys[i]);
        }
        EXPECT_EQ(pay[i], 10 * keys[i] + 1);
    }
}

TEST(FieldWriters, PaddingAndNameWidths) {
    char out[16];
    rd_pad_field("abc", 5, out);
    EXPECT_STREQ(out, "abc  ");
    rd_pad_field("abcdefgh", 5, out);
    EXPECT_STREQ(out, "abcde");
    rd_pad_field("abc", 0, out);
    EXPECT_STREQ(out, "");
    // Without names the width is one more than the digits of the count, 9 + 1 = 10, but at least
    // 8. With names, the 18-character one decides and a null entry is tolerated.
    EXPECT_EQ(rd_name_list_width(123456789, nullptr), 10);
    EXPECT_EQ(rd_name_list_width(12, nullptr), 8);
    const char *names[] = {"a", "a_rather_long_name", nullptr};
    EXPECT_EQ(rd_name_list_width(3, names), 18);
}

}  // namespace
