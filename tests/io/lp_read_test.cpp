// The LP reader: the format's errors and warnings with their lines, the model a file yields,
// the array readers and the read-copy path.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "io_env.h"
#include "lp_result.h"
#include "qovra.h"

namespace {

// The text is a whole LP file, and the message is looked for as a part of the error output. That
// is why an entry may give just the start of a message, as the one with 310 nines does.
struct ErrorCase {
    const char *name;
    std::string text;
    int code;
    const char *message;   // expected on the error channel
};

// Whole names with a blank after each, until the text has at least n characters: 600 gives name0
// to name87 in 606 characters. With no sign among them, the line has no place where it could be
// split.
std::string long_names(int n) {
    std::string s;
    for (int k = 0; s.size() < static_cast<size_t>(n); ++k) s += "name" + std::to_string(k) + " ";
    return s;
}

TEST(LpRead, ErrorsWithTheirLines) {
    const ErrorCase cases[] = {
        {"first keyword not min or max", "\\ c\nSubject To\n c1: x >= 1\nEnd\n", 1436,
         "Max or Min missing"},
        {"two signs", "Minimize\n x ++ y\nEnd\n", 1434, "Line 2: Couldn't convert '++' to a number"},
        {"constant term", "Minimize\n 3 x + 2\nSubject To\n c: x + 4 - y >= 1\nEnd\n", 1434,
         "Line 4: Couldn't convert '+4-' to a number"},
        {"exponent too large", "Minimize\n 1e+309 x\nEnd\n", 1435,
         "Line 2: Exponent '1e+309' out of range"},
        {"digits beyond the doubles", "Minimize\n " + std::string(310, '9') + " x\nEnd\n", 1434,
         "Line 2: Couldn't convert '999"},
        {"blank-separated digits", "Minimize\n x\nSubject To\n c1: x + y >= 2 3\nEnd\n", 1434,
         "Line 4: Couldn't convert '2 3' to a number"},
        {"digits of a coefficient and a name", "Minimize\n 10 1DC65 + y\nEnd\n", 1617,
         "Line 2: '1DC65' not valid identifier"},
        {"a name that begins with a digit", "Minimize\n x\n + 1DMCST\nEnd\n", 1617,
         "Line 3: '1DMCST' not valid identifier"},
        {"a coefficient touching its name", "Minimize\n x + 3y\nEnd\n", 1617,
         "Line 2: '3y' not valid identifier"},
        {"an exponent touching a name", "Minimize\n x\nSubject To\n c: 2e-3x >= 1\nEnd\n",
         1617, "Line 4: '2e-3x' not valid identifier"},
        {"a number where a name stands", "Minimize\n 2 1E5\nEnd\n", 1617,
         "Line 2: '1E5' not valid identifier"},
        {"a number in a bracket", "Minimize\n [ 2 3 ^ 2 ] / 2\nEnd\n", 1617,
         "Line 2: '3' not valid identifier"},
        {"reserved name", "Minimize\n e5 + x\nEnd\n", 1617, "Line 2: 'e5' not valid identifier"},
        {"exponent without digits", "Minimize\n x - e5\nEnd\n", 1618,
         "Line 2: Exponent '-e5' not started with number"},
        {"exponent not ended", "Minimize\n 3e\n x\nEnd\n", 1618,
         "Line 2: Exponent '3e' not ended with number"},
        {"names too long", "Minimize\n x\nGeneral\n" + long_names(600) + "\nEnd\n", 1464,
         "Line 4: Identifier/name too long to process"},
        {"sense in objective", "Minimize\n x + y >= 2\nEnd\n", 1603, "Line 2: RHS sense in objective"},
        {"signs over two lines", "Minimize\n x +\n - y\nEnd\n", 1602, "Lines 2,3: Adjacent signs"},
        {"sign then sense", "Minimize\n x\nSt\n c: x +\n <= 2\nEnd\n", 1604,
         "Lines 4,5: Adjacent sign and sense"},
        {"bracket in a user cut", "Minimize\n x\nUser Cuts\n c: [ x ^ 2 ] <= 1\nEnd\n", 1605,
         "Line 4: Quadratic term in lazy constraint or user cut"},
        {"unfinished row meets user cuts",
         "Minimize\n x\nSubject To\n c1: x + y\nUser Cuts\n x <= 3\nEnd\n", 1608,
         "Line 5: Expected '+','-' or sense, found '"},
        {"text after the rhs", "Minimize\n x\nSubject To\n c1: x + y >= 2 x\nEnd\n", 1434,
         "Line 4: Couldn't convert '2 x' to a number"},
        {"rhs missing", "Minimize\n x\nSubject To\n c1: x >=\n y\nEnd\n", 1610,
         "Line 5: Expected RHS coefficient"},
        {"exponent not 2", "Minimize\n [ x ^ 3 ] / 2\nEnd\n", 1613,
         "Line 2: Quadratic exponent must be 2"},
        {"wrong divisor", "Minimize\n [ x ^ 2 ] / 3\nEnd\n", 1619,
         "Line 2: Missing or incorrect divisor for Q terms"},
        {"factor without operator", "Minimize\n [ x y ] / 2\nEnd\n", 1614,
         "Line 2: Expected '^' or '*'"},
        {"quadratic equality", "Minimize\n x\nSubject To\n q: x + [ x ^ 2 ] = 1\nEnd\n", 1437,
         "Line 4: Equality sense is not allowed for quadratic constraints"},
        {"bound without sense", "Minimize\n x\nBounds\n x 4\nEnd\n", 1621, "Line 4: No bound sense"},
        {"number without sense", "Minimize\n x\nBounds\n 4 x\nEnd\n", 1622,
         "Line 4: Invalid bound sense"},
        {"sense without number", "Minimize\n x\nBounds\n x <=\nEnd\n", 1623,
         "Line 4: Missing bound number"},
        {"bad SOS type", "Minimize\n x\nSOS\n S3 :: x : 1\nEnd\n", 1442,
         "Line 4: Unrecognized SOS type: S3"},
        {"SOS header without ::", "Minimize\n x\nSOS\n S1 x : 1\nEnd\n", 1627,
         "Line 4: Expected ':', found 'x'"},
        {"SOS weight without exponent digits", "Minimize\n x\nSOS\n S1 :: x : 1e-\nEnd\n",
         1618, "Line 4: Exponent '1e-' not ended with number"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own environment and result, so the count of messages and the empty
        // outputs below belong to this text alone.
        CapturedEnv ce;
        LpResult r;
        r.read_text(ce.env, c.text);
        EXPECT_EQ(r.status, c.code);
        EXPECT_NE(ce.error.find(c.message), std::string::npos) << ce.error;
        EXPECT_EQ(count_of(ce.error, "Error"), 1) << ce.error;   // printed once
        // Several of these texts yield columns before they fail, such as the x of the objective
        // ahead of the overlong names. None of that may reach the caller: the count is back at
        // zero and the arrays are null.
        EXPECT_EQ(r.ncols, 0);
        EXPECT_EQ(r.obj, nullptr);
        EXPECT_EQ(r.colname, nullptr);
    }
}

struct WarningCase {
    const char *name;
    std::string text;
    const char *warning;
};

TEST(LpRead, WarningsKeepReading) {
    const WarningCase cases[] = {
        {"bracket without divisor", "Minimize\n [ x ^ 2 ]\nEnd\n",
         "Warning:  Line 3: deprecated format, expecting '] / 2'.\n"},
        {"sense conflict", "Minimize\n x\nBounds\n 3 <= x >= 1\nEnd\n",
         "Warning, line 4: Possible sense conflict.\n"},
        {"no end", "Minimize\n x\nSubject To\n c: x >= 1\n", "Warning: 'End' missing.\n"},
        {"cones", "Minimize\n x\nBounds\n x <= 3\nCones\n c1: soc(x)\nEnd\n",
         "Warning: 'End' missing.\n"},
        {"objective ended", "Minimize\n x +\nSubject To\n c: x >= 1\nEnd\n",
         "Warning, line 3: Objective ended unexpectedly.\n"},
        {"invalid character", "Minimize\n x +\x01 y\nEnd\n",
         "Warning, line 2: Unexpected character code 1 skipped.\n"},
        {"byte 255", "Minimize\n x +\xff y\nEnd\n",
         "Warning, line 2: Unexpected character code -1 skipped.\n"},
        {"unknown bound name", "Minimize\n x\nBounds\n y <= 3\n e1 <= 2\nEnd\n",
         "Line 4: Name 'y' does not exist.\nLine 5: 'e1' not valid identifier.\n"},
        {"unknown declared name", "Minimize\n x\nGenerals\n x 3x y\nEnd\n",
         "Line 4: '3x' not valid identifier.\nLine 4: Name 'y' does not exist.\n"},
        {"binary with other bounds", "Minimize\n x\nBounds\n x <= 5\nBinary\n x\nEnd\n",
         "Warning:  Binary variables declared with bounds other than 0 and 1.\n"},
        {"repeated row name", "Minimize\n x\nSubject To\n c2: x >= 1\n x <= 4\nEnd\n", "'c2'"},
        {"long label", "Minimize\n x\nSubject To\n " + std::string(300, 'r') + ": x >= 1\nEnd\n",
         "truncated.\n"},
    };
    for (const WarningCase &c : cases) {
        SCOPED_TRACE(c.name);
        CapturedEnv ce;
        LpResult r;
        r.read_text(ce.env, c.text);
        // A warning must not turn into a failure, and the column of the objective must still be
        // there, so a reader that warned and then gave up would not pass.
        EXPECT_EQ(r.status, 0) << ce.error;
        EXPECT_NE(ce.warning.find(c.warning), std::string::npos) << ce.warning;
        EXPECT_GE(r.ncols, 1);
    }
}

TEST(LpRead, SmallModels) {
    CapturedEnv ce;
    {
        // A file with no objective, rows or names still gets the default names of the objective
        // and the right-hand side. Without quadratic terms there is no quadratic space and no
        // array.
        LpResult r;
        r.read_text(ce.env, "Minimize\nEnd\n");
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.ncols, 0);
        EXPECT_EQ(r.nrows, 0);
        EXPECT_STREQ(r.objname, "obj");
        EXPECT_STREQ(r.rhsname, "rhs");
        EXPECT_EQ(r.qspace, 0);
        EXPECT_EQ(r.qbeg, nullptr);
    }
    LpResult r;
    // Text before the objective's keyword is passed over, and blanks inside a name or a number are
    // dropped: "x 2" is the column x2 with coefficient 3, not a new column x. The last line has no
    // line feed, yet its End must count, which the check on the warnings below confirms.
    r.read_text(ce.env,
                "junk before\nMinimize\n obj: 2 x1 + 3 x 2\nSubject To\n c1: x1 + x2 >= 23\nEnd");
    ASSERT_EQ(r.status, 0) << ce.error;
    ASSERT_EQ(r.ncols, 2);
    ASSERT_EQ(r.nrows, 1);
    EXPECT_STREQ(r.colname[0], "x1");
    EXPECT_STREQ(r.colname[1], "x2");
    EXPECT_STREQ(r.rowname[0], "c1");
    EXPECT_EQ(r.rhs[0], 23.0);
    EXPECT_EQ(r.senses(), "G");
    EXPECT_STREQ(r.objname, "obj");
    EXPECT_EQ(r.objsen, 1);
    EXPECT_EQ(r.obj[0], 2.0);
    EXPECT_EQ(r.obj[1], 3.0);
    EXPECT_EQ(ce.warning.find("End"), std::string::npos);
}

TEST(LpRead, ExpressionsAcrossLines) {
    CapturedEnv ce;
    LpResult r;
    // Terms and right-hand sides go on over line ends, so a sign, its number and its name may
    // stand on three lines. The six rows are, in order: c1, the two split ones, the one with zero
    // coefficients, the equality and the empty row lbl.
    r.read_text(ce.env,
                "MAX  profit: - 2.5e-1 y + 0 z + 3 y\n"
                "st\n"
                " c1:\n x + y <= 1\n"
                " x +\n 3\n y <= 4\n"
                " x -\n 3\n y >= -\n 4\n"
                " 0 x + 0 w <= 1\n"
                " x + 2 ex + 2e1 x = 7\n"
                " lbl: <= 5\n"
                "End\n");
    ASSERT_EQ(r.status, 0) << ce.error;
    EXPECT_EQ(r.objsen, -1);
    EXPECT_STREQ(r.objname, "profit");
    int y = r.col("y"), z = r.col("z"), x = r.col("x"), w = r.col("w"), ex = r.col("ex");
    // col() gives -1 for a name that is not there, and the checks below use these values as array
    // positions.
    ASSERT_TRUE(y >= 0 && z >= 0 && x >= 0 && w >= 0 && ex >= 0);
    // The two y terms add up: -0.25 + 3 = 2.75. The z term with coefficient 0 still makes a
    // column.
    EXPECT_DOUBLE_EQ(r.obj[y], 2.75);
    EXPECT_EQ(r.obj[z], 0.0);
    ASSERT_EQ(r.nrows, 6);
    EXPECT_STREQ(r.rowname[0], "c1");
    // A row without a label is named after its position counted from 1, so the second row becomes
    // c2.
    EXPECT_STREQ(r.rowname[1], "c2");
    EXPECT_EQ(r.coef(1, y), 3.0);
    EXPECT_EQ(r.coef(2, y), -3.0);
    EXPECT_EQ(r.rhs[2], -4.0);
    EXPECT_EQ(r.matcnt[w], 0);                 // a zero coefficient makes no entry
    EXPECT_EQ(r.coef(4, x), 21.0);             // x and 2e1 x summed
    EXPECT_EQ(r.coef(4, ex), 2.0);
    EXPECT_STREQ(r.rowname[5], "lbl");
    EXPECT_EQ(r.senses(), "LLGLEL");
}

TEST(LpRead, QuadraticBrackets) {
    CapturedEnv ce;
    LpResult r;
    // The first bracket runs over a line end, the second is negated as a whole by the sign before
    // it, and the third has a divisor that is 2 only within a tolerance. A divisor of 3 is error
    // 1619.
    r.read_text(ce.env,
                "Minimize\n obj: a + [ x ^ 2 -\n y ^ 2 + z ^ 2 ] / 2 - [ 3 x * y ] / 2\n"
                " + [ 4 x * x ] / 2.00000000001\n"
                "Subject To\n q1: a + [ x * y ] >= 1\n c1: a >= 0\nEnd\n");
    ASSERT_EQ(r.status, 0) << ce.error;
    int x = r.col("x"), y = r.col("y"), z = r.col("z");
    ASSERT_GT(r.qspace, 0);
    // The coefficients inside a bracket are stored as they stand, the half being part of the form
    // of the objective. The x ^ 2 terms of two brackets add up to 1 + 4 = 5.
    EXPECT_EQ(r.q(x, x), 5.0);
    EXPECT_EQ(r.q(y, y), -1.0);
    EXPECT_EQ(r.q(z, z), 1.0);
    // A product of two columns is shared by two mirrored entries: -3 x * y gives -1.5 at (x, y)
    // and -1.5 at (y, x).
    EXPECT_EQ(r.q(x, y), -1.5);
    EXPECT_EQ(r.q(y, x), -1.5);
    // The quadratic constraint is not a linear row; an array reader drops it with a warning.
    ASSERT_EQ(r.nrows, 1);
    EXPECT_STREQ(r.rowname[0], "c1");
    EXPECT_NE(ce.warning.find("contains quadratic constraints, ignored.\n"), std::string::npos);
}

// The divisor after a bracket is a number like any coefficient, a signed exponent included;
// a sign that follows it starts the next term.
TEST(LpRead, BracketDivisorSpellings) {
    // The first five spellings all have the value 2, and in "2-y" the divisor ends at the sign.
    // The failures are told apart by code: 20e-2 is a number but 0.2, a lone sign has no number,
    // and 2e- breaks off inside its exponent.
    const struct {
        const char *divisor;
        int status;
    } cases[] = {{"20e-1", 0}, {"0.2E+1", 0}, {"2e0 + y", 0}, {"2-y", 0}, {"2.", 0},
                 {"20e-2", 1619}, {"+", 1615}, {"2e-", 1618}};
    for (const auto &c : cases) {
        CapturedEnv ce;
        LpResult r;
        r.read_text(ce.env, std::string("Minimize\n obj: [ 3 x ^ 2 ] / ") + c.divisor + "\nEnd\n");
        ASSERT_EQ(r.status, c.status) << c.divisor << ": " << ce.error;
        if (c.status) continue;
        ASSERT_GT(r.qspace, 0) << c.divisor;
        // The divisor is checked but not applied to the coefficient, so 3 x ^ 2 is stored as 3 for
        // each spelling.
        EXPECT_EQ(r.q(r.col("x"), r.col("x")), 3.0) << c.divisor;
    }
}

TEST(LpRead, BoundsAndDeclarations) {
    CapturedEnv ce;
    LpResult r;
    // The column is called ee because a lone e would be taken for an exponent and refused as a
    // name. Each column stands in the objective first, since the bound and declaration sections do
    // not create any.
    r.read_text(ce.env,
                "Minimize\n a + b + c + d + ee + f + g + h + i + j + k\n"
                "Bounds\n a <= -5\n b >= -inf\n -inf <= c <= 4\n d free\n ee FREE\n"
                " 3 <= f >= 1\n 2 = g\n\n"
                "Integers\n h\nGeneral\n i\n j\nSemi-Continuous\n j\nBinary\n k\n"
                "End\n");
    ASSERT_EQ(r.status, 0) << ce.error;
    // The name must be a column of the model: for an unknown one col() gives -1, and the arrays
    // would be read before their start.
    auto bounds = [&](const char *n) {
        int j = r.col(n);
        return std::make_pair(r.lb[j], r.ub[j]);
    };
    // An upper bound below zero leaves the lower bound at 0, so the two cross. The reader hands
    // them on as they are and does not fail.
    EXPECT_EQ(bounds("a"), std::make_pair(0.0, -5.0));
    EXPECT_EQ(bounds("b"), std::make_pair(-1e20, 1e20));
    EXPECT_EQ(bounds("c"), std::make_pair(-1e20, 4.0));
    EXPECT_EQ(bounds("d"), std::make_pair(-1e20, 1e20));
    EXPECT_EQ(bounds("ee"), std::make_pair(-1e20, 1e20));
    // The bound 3 <= f is set first and f >= 1 then replaces it, so the later one of two lower
    // bounds holds.
    EXPECT_EQ(bounds("f"), std::make_pair(1.0, 1e20));
    EXPECT_EQ(bounds("g"), std::make_pair(2.0, 2.0));
    // Integers and General differ: h, declared under Integers, gets the bounds 0 and 1 and type B,
    // while i, under General, keeps its infinite upper bound and type I.
    EXPECT_EQ(bounds("h"), std::make_pair(0.0, 1.0));
    EXPECT_EQ(bounds("i"), std::make_pair(0.0, 1e20));
    EXPECT_EQ(bounds("k"), std::make_pair(0.0, 1.0));
    std::string types;
    for (const char *n : {"a", "g", "h", "i", "j", "k"}) types += r.ctype[r.col(n)];
    // j is declared twice, as general and then as semi-continuous, and the two combine into type
    // N.
    EXPECT_EQ(types, "CCBINB");
}

TEST(LpRead, KeywordsAndLines) {
    CapturedEnv ce;
    std::string row = " c2: 2 x1";
    // The loop stops at 521 characters, after the term with x66. The line is then longer than the
    // reader takes in one piece, but it has signs at which it can be split, and no term may be
    // lost or doubled there.
    for (int k = 2; row.size() < 520; ++k) row += " - 3 x" + std::to_string(k);
    LpResult r;
    // The header is accepted with several blanks, a colon and a row behind it on the same line,
    // and BOUN is enough to open the bounds section. Nothing after End is looked at, so the text
    // there brings neither an error nor a warning.
    r.read_text(ce.env,
                "min\n x1\n"
                "subject   to:  c1: x1 <= 2\n" + row + " <= 4\n"
                "bounds x1 <= 4\n"      // not a section header: a row with column "boundsx1"
                "BOUN\n x1 <= 9\n"
                "Generals\n x1\nEnd\n this is never read");
    ASSERT_EQ(r.status, 0) << ce.error;
    ASSERT_EQ(r.nrows, 3);
    EXPECT_EQ(r.rhs[1], 4.0);
    EXPECT_EQ(r.coef(1, r.col("x1")), 2.0);
    // The columns are x1 to x66 and boundsx1, 67 in all, so the number ncols - 1 = 66 names the
    // last x of the long row. Its coefficient shows that the end of the split line arrived.
    int last = r.col("x" + std::to_string(r.ncols - 1));
    ASSERT_GE(last, 0);
    EXPECT_EQ(r.coef(1, last), -3.0);
    EXPECT_GE(r.col("boundsx1"), 0);
    EXPECT_EQ(r.ub[r.col("x1")], 9.0);
    EXPECT_EQ(r.ctype[r.col("x1")], 'I');
    EXPECT_TRUE(ce.warning.empty()) << ce.warning;
}

// A line holds 509 characters before its line end: a line of names that long reads, with a
// line feed or a carriage return and line feed as its end; one character more has no sign to
// split at and fails.
TEST(LpRead, LineOfExactlyTheLongestLength) {
    for (const char *end : {"\n", "\r\n", ""}) {
        for (const int length : {509, 510}) {
            SCOPED_TRACE(std::to_string(length) + (end[0] == '\r' ? " CRLF" : end[0] ? " LF" : " EOF"));
            std::string names = " ";
            for (int k = 0; names.size() < static_cast<size_t>(length); ++k) names += "v" + std::to_string(k) + " ";
            // The cut may fall inside a name, which does no harm: the v names are not columns and
            // only bring warnings. The name that counts, w42, is put at the very end, so that
            // losing even the last character of the line would leave its column continuous.
            names.resize(length - 4);
            names += " w42";
            ASSERT_EQ(names.size(), static_cast<size_t>(length));
            std::string text = "Minimize\n w42\nGenerals\n" + names + end;
            // The case that ends with the file has no End line, as the names must be the last
            // bytes read. That brings a warning but no failure.
            if (end[0]) text += "End\n";
            CapturedEnv ce;
            LpResult r;
            r.read_text(ce.env, text);
            if (length == 510) {
                EXPECT_EQ(r.status, 1464);
                continue;
            }
            ASSERT_EQ(r.status, 0) << ce.error;
            EXPECT_EQ(r.ctype[r.col("w42")], 'I');
        }
    }
}

// A comment on an over-long line ends its content: the signs inside the comment are no place
// to split the line, so the comment's text never reads as a row or as names.
TEST(LpRead, CommentOnAnOverlongLineStaysAComment) {
    // The length puts a sign of the comment just inside the first 509 characters: in the row case
    // the minus before 2 z is character 500, after 18 characters of row and 480 dots. A reader
    // that split there would take the rest for a row with a new column z, and in the other case
    // would declare y an integer.
    const std::string pad(480, '.');
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"row", "Minimize\n obj: x\nSubject To\n c1: x + y <= 4 \\ " + pad + " - 2 z >= 1 " + pad +
                    "\nEnd\n"},
        {"names", "Minimize\n obj: x + y\nGenerals\n x \\ " + pad + " - y " + pad + "\nEnd\n"},
    };
    for (const auto &c : cases) {
        CapturedEnv ce;
        LpResult r;
        r.read_text(ce.env, c.text);
        ASSERT_EQ(r.status, 0) << c.name << ": " << ce.error;
        EXPECT_EQ(r.ncols, 2) << c.name;
        EXPECT_EQ(r.col("z"), -1) << c.name;
        // Only the first text has a row, so the row count tells which case is being checked.
        if (r.nrows) {
            EXPECT_EQ(r.nrows, 1) << c.name;
            EXPECT_EQ(r.rhs[0], 4.0) << c.name;
        } else {
            EXPECT_EQ(r.ctype[r.col("x")], 'I') << c.name;
            EXPECT_EQ(r.ctype[r.col("y")], 'C') << c.name;
        }
    }
}

TEST(LpRead, UnfinishedRowLeavesNoTrace) {
    CapturedEnv ce;
    LpResult r;
    // Row c2 has no sense when the Bounds header arrives. It is dropped together with the column
    // that it alone brought in, while c1 and the bounds after it are kept. Before a User Cuts
    // header the same kind of row is error 1608.
    r.read_text(ce.env, "Minimize\n x\nSubject To\n c1: x >= 1\n c2: x + newcol\nBounds\n x <= 3\nEnd\n");
    ASSERT_EQ(r.status, 0) << ce.error;
    EXPECT_EQ(r.nrows, 1);
    EXPECT_EQ(r.ncols, 1);
    EXPECT_EQ(r.col("newcol"), -1);
    EXPECT_EQ(r.ub[0], 3.0);
}

TEST(LpRead, ArrayReadersAndSpaces) {
    CapturedEnv ce;
    TempFile f("Minimize\n x + y + z\nSubject To\n x + y >= 1\nBounds\n y <= 1\nBinaries\n z\n"
               "SOS\n S1 :: x : 1 y : 2\nEnd\n", "", "f.lp");
    {
        LpResult r;
        // Five spare columns are asked for on input, and on return the field holds the whole
        // space: 3 columns + 5 spare = 8. The spare places up to index 7 carry the default bounds
        // 0 and 1e20.
        r.colspace = 5;
        r.read(ce.env, f.path.c_str(), 0);
        ASSERT_EQ(r.status, 0) << ce.error;
        EXPECT_EQ(r.ncols, 3);
        EXPECT_EQ(r.colspace, 8);
        EXPECT_EQ(r.lb[7], 0.0);
        EXPECT_EQ(r.ub[7], 1e20);
        EXPECT_EQ(r.ub[2], 1e20);   // continuous: the declaration is ignored
        // The whole warning text is compared, so the SOS section must go unmentioned here as well.
        EXPECT_EQ(ce.warning, "Problem " + f.path +
                                  " contains integer variable declarations, ignored.\n");
    }
    ce.clear();
    LpResult r;
    r.read(ce.env, f.path.c_str(), 1);
    ASSERT_EQ(r.status, 0) << ce.error;
    // The length is given because the type array holds one character for each column and need not
    // end in a null.
    EXPECT_EQ(std::string(r.ctype, 3), "CCB");
    EXPECT_TRUE(ce.warning.empty()) << ce.warning;   // SOS dropped silently
}

TEST(LpRead, ArgumentChecks) {
    CapturedEnv ce;
    LpResult r;
    r.colspace = -1;
    r.read_text(ce.env, "Minimize\n x\nEnd\n");
    EXPECT_EQ(r.status, 1003);
    // With this limit the read must fail before the file is looked for. The missing file proves
    // the order: it would give 1423, as the last read shows once the limit is small again.
    QVRsetintparam(ce.env, QVR_PARAM_COLREADLIM, 200000000);
    LpResult big;
    big.read(ce.env, "no/such/file.lp");
    EXPECT_EQ(big.status, 1012);   // before the file is opened
    QVRsetintparam(ce.env, QVR_PARAM_COLREADLIM, 12000);
    LpResult missing;
    missing.read(ce.env, "no/such/file.lp");
    EXPECT_EQ(missing.status, 1423);
}

TEST(LpRead, StandardInputAsksAgainForAFailedLine) {
    CapturedEnv ce;
    TempFile f("Minimize\n x + y\nSubject To\n c1: x ++ y >= 1\n c1: x + y >= 1\nEnd\n");
    // Standard input is put on the file, and the null file name in the read below makes the reader
    // take its text from there.
    ASSERT_NE(std::freopen(f.path.c_str(), "r", stdin), nullptr);
    QVRCHANNELptr prompt = nullptr;
    (void)prompt;
    LpResult r;
    r.read(ce.env, nullptr);
    ASSERT_EQ(r.status, 0) << ce.error;
    // The line with two signs is error 1434 in a named file, but here the reader reports it and
    // takes the next line in its place. The second try uses the same label, and a single row shows
    // that the first left nothing behind.
    EXPECT_EQ(r.nrows, 1);
    EXPECT_EQ(r.ncols, 2);
    EXPECT_NE(ce.error.find("Couldn't convert '++'"), std::string::npos);
}

TEST(LpRead, ReadCopyBuildsTheProblem) {
    CapturedEnv ce;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "p");
    ASSERT_EQ(status, 0);
    TempFile f("\\ a comment\nMaximize\n value: 3 x + 2 y\nSubject To\n c1: x + y <= 4\n"
               " c2: x + 3 y <= 6\nBounds\n x <= 3\nEnd\n", ".lp");
    ASSERT_EQ(QVRreadcopyprob(ce.env, lp, f.path.c_str(), nullptr), 0) << ce.error;
    EXPECT_EQ(QVRgetnumrows(ce.env, lp), 2);
    EXPECT_EQ(QVRgetnumcols(ce.env, lp), 2);
    EXPECT_EQ(QVRgetobjsen(ce.env, lp), -1);
    ASSERT_EQ(QVRlpopt(ce.env, lp), 0);
    double obj = 0.0;
    ASSERT_EQ(QVRgetobjval(ce.env, lp, &obj), 0);
    // The optimum is x = 3, y = 1, where both rows and the bound on x are tight: 3 * 3 + 2 * 1 =
    // 11.
    EXPECT_NEAR(obj, 11.0, 1e-9);
    QVRfreeprob(ce.env, &lp);
}

// A compressed file whose stream decodes but whose decompressor then fails (junk after the
// stream) is refused once every output was built: the outputs are freed, not just dropped (the
// sanitizer build reports a leak otherwise), and nothing is handed out.
TEST(LpRead, FailedCloseOfACompressedFileFreesTheOutputs) {
    static const char gz[] =
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xf3\xcd\xcc\xcb\xcc\xcd\xac\x4a\xe5\x52\xa8"
        "\x50\xd0\x56\xa8\xe4\x0a\x2e\x4d\xca\x4a\x4d\x2e\x51\x08\xc9\xe7\x52\x48\x36\xb4\x82"
        "\x88\x2a\xd8\xd9\x2a\x18\x72\xb9\xe6\xa5\x70\x01\x00\x1c\x57\x0a\xc4\x2f\x00\x00\x00";
    CapturedEnv ce;
    // The data contains null bytes, so its length comes from the array size less the closing null.
    // The unchanged file is read first to show that the stream itself is good, and that the junk
    // alone makes the second read fail.
    TempFile good(std::string(gz, sizeof gz - 1), ".lp.gz", "_good");
    TempFile junk(std::string(gz, sizeof gz - 1) + "\x01\x02junk", ".lp.gz", "_junk");
    LpResult ok;
    ok.read(ce.env, good.path.c_str());
    ASSERT_EQ(ok.status, 0) << ce.error;
    EXPECT_EQ(ok.ncols, 2);
    LpResult r;
    r.read(ce.env, junk.path.c_str());
    EXPECT_EQ(r.status, 1423);
    EXPECT_EQ(r.ncols, 0);
    EXPECT_EQ(r.obj, nullptr);
    EXPECT_EQ(r.colname, nullptr);
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "p");
    EXPECT_EQ(QVRreadcopyprob(ce.env, lp, junk.path.c_str(), nullptr), 1423);
    // The read-copy path must leave the problem as it was, here without columns.
    EXPECT_EQ(QVRgetnumcols(ce.env, lp), 0);
    QVRfreeprob(ce.env, &lp);
}

// The pool rows of a problem as text: "sense rhs : col=val ..." per row.
std::vector<std::string> pool_rows(QVRENVptr env, QVRLPptr lp, bool lazy) {
    int rcnt = 0, nzcnt = 0;
    double *rhs = nullptr, *val = nullptr;
    char *sense = nullptr;
    int *beg = nullptr, *ind = nullptr;
    int status = lazy ? QVREgetlazyconstraints(env, lp, &rcnt, &nzcnt, &rhs, &sense, &beg, &ind,
                                               &val)
                      : QVREgetusercuts(env, lp, &rcnt, &nzcnt, &rhs, &sense, &beg, &ind, &val);
    EXPECT_EQ(status, 0);
    std::vector<std::string> rows;
    for (int i = 0; i < rcnt; ++i) {
        std::string row = std::string(1, sense[i]) + " " + std::to_string(rhs[i]) + " :";
        // The starts have no closing entry after the last row, so that row ends at the total count
        // of nonzeros.
        for (int k = beg[i]; k < (i + 1 < rcnt ? beg[i + 1] : nzcnt); ++k)
            row += " " + std::to_string(ind[k]) + "=" + std::to_string(val[k]);
        rows.push_back(row);
    }
    return rows;
}

// Reads text through read-copy, checks the problem, writes it as an LP file and checks what
// read-copy makes of that file as well.
template <class Check> void read_copy_and_back(const std::string &text, Check check) {
    // The same check runs on the problem as read and on its written copy, so it may only ask for
    // what the LP writer keeps. A fatal assertion inside the check ends that check alone, and the
    // write and second read still follow.
    CapturedEnv ce;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "p");
    TempFile f(text, ".lp");
    ASSERT_EQ(QVRreadcopyprob(ce.env, lp, f.path.c_str(), nullptr), 0) << ce.error;
    {
        SCOPED_TRACE("read");
        check(ce.env, lp);
    }
    TempFile back("", ".lp", "_back");
    ASSERT_EQ(QVRlpwrite(ce.env, lp, back.path.c_str()), 0) << ce.error;
    QVRLPptr again = QVRcreateprob(ce.env, &status, "again");
    ASSERT_EQ(QVRreadcopyprob(ce.env, again, back.path.c_str(), nullptr), 0) << ce.error;
    {
        SCOPED_TRACE("written and read again");
        check(ce.env, again);
    }
    QVRfreeprob(ce.env, &again);
    QVRfreeprob(ce.env, &lp);
}

TEST(LpRead, ReadCopyInstallsTheMipData) {
    read_copy_and_back(
        "Minimize\n obj: x + 2 y + 3 z + w\nSubject To\n c1: x + y + z + w >= 2\n"
        "User Cuts\n u1: x + y <= 1\nLazy Constraints\n l1: y + z >= 1\n l2: x - 2 w = 0\n"
        "Bounds\n z <= 5\nGenerals\n z\nBinaries\n x y\n"
        "SOS\n S1:: x:1 y:2\n S2:: y z w\nEnd\n",
        [](QVRENVptr env, QVRLPptr lp) {
            EXPECT_EQ(QVRgetprobtype(env, lp), 1);
            ASSERT_EQ(QVRgetnumcols(env, lp), 4);
            // The fifth character stays null and ends the string for the comparison. The columns
            // are numbered as they first appear, x, y, z, w, which is also what the indices of the
            // sets and pool rows below refer to.
            char ctype[5] = {};
            ASSERT_EQ(QVRgetctype(env, lp, ctype, 0, 3), 0);
            EXPECT_STREQ(ctype, "BBIC");
            ASSERT_EQ(QVRgetnumsos(env, lp), 2);
            int numsosnz = 0, surplus = 0, beg[2] = {}, ind[5] = {};
            char types[2] = {};
            double wt[5] = {};
            ASSERT_EQ(QVRgetsos(env, lp, &numsosnz, types, nullptr, beg, ind, wt, 5, &surplus, 0,
                                1),
                      0);
            ASSERT_EQ(numsosnz, 5);
            EXPECT_EQ(std::string(types, 2), "12");
            EXPECT_EQ(std::vector<int>(ind, ind + 5), (std::vector<int>{0, 1, 1, 2, 3}));
            // The second set has no weights in the file: it gets 1, 2, 3.
            EXPECT_EQ(std::vector<double>(wt, wt + 5), (std::vector<double>{1, 2, 1, 2, 3}));
            EXPECT_EQ(pool_rows(env, lp, false),
                      (std::vector<std::string>{"L 1.000000 : 0=1.000000 1=1.000000"}));
            EXPECT_EQ(pool_rows(env, lp, true),
                      (std::vector<std::string>{"G 1.000000 : 1=1.000000 2=1.000000",
                                                "E 0.000000 : 0=1.000000 3=-2.000000"}));
        });
}

TEST(LpRead, ReadCopyInstallsTheQuadraticObjective) {
    read_copy_and_back(
        "Minimize\n obj: x + y + [ 2 x ^ 2 + 2 x * y + 4 y ^ 2 - 6 y * z ] / 2\n"
        "Subject To\n c1: x + y + z >= 1\nEnd\n",
        [](QVRENVptr env, QVRLPptr lp) {
            EXPECT_EQ(QVRgetprobtype(env, lp), 5);
            // Squares keep their coefficient and products are halved into two mirrored entries: 2
            // x * y gives 1 and 1, -6 y * z gives -3 and -3. Column z first appears inside the
            // bracket and so gets index 2. These halves are exact in a double, so the maps can be
            // compared for equality.
            std::map<std::pair<int, int>, double> want{{{0, 0}, 2},  {{0, 1}, 1},
                                                       {{1, 0}, 1},  {{1, 1}, 4},
                                                       {{1, 2}, -3}, {{2, 1}, -3}};
            EXPECT_EQ(quad_of(env, lp), want);
        });
}

}  // namespace
