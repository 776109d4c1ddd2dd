/*
 * Pins the error table and the functions that look up, format and report its messages. A code is
 * found through an environment's index or, when no environment is given, by searching the table,
 * and both ways must give the same text. Reporting functions write to the error channel, whose
 * output is read from the errors member of TestEnv. Texts are compared to the last character, so a
 * change of wording in the table has to be made here as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "capture.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/settings.h"

TEST(Errors, TableIsCompleteAndIndexed) {
    // The table size and the longest text further down are fixed numbers: adding, removing or
    // lengthening a message means updating them.
    EXPECT_EQ(kErrorTableSize, 242);
    std::set<int> codes;
    size_t longest = 0;
    char buf[1024];
    TestEnv t;
    for (int e = 0; e < kErrorTableSize; ++e) {
        int code = kErrorTable[e].code;
        // insert reports false in second when the code is already in the set, so a duplicate fails
        // and is printed.
        EXPECT_TRUE(codes.insert(code).second) << code;
        // The index finds every code at its table position.
        EXPECT_EQ(err_index_find(code, t.env->error_index), e);
        ASSERT_EQ(QVRgeterrorstring(nullptr, code, buf), buf);
        longest = std::max(longest, std::strlen(buf));
    }
    // Counts the prefix and the newline but not the terminating zero, so this text takes 187 bytes
    // in the caller's buffer.
    EXPECT_EQ(longest, 186u);
    // 1005 is a gap in the table, which is why the tests below use it as an unknown code.
    EXPECT_EQ(err_index_find(1005, t.env->error_index), -1);
}

TEST(Errors, ErrorStrings) {
    TestEnv t;
    char buf[1024];
    EXPECT_EQ(QVRgeterrorstring(nullptr, 1001, buf), buf);
    EXPECT_STREQ(buf, "QOVRA Error  1001: Out of memory.\n");
    // The lookup hands out the raw format: the %d stays in the text, since there is no argument to
    // fill it.
    EXPECT_EQ(QVRgeterrorstring(t.env, 1253, buf), buf);
    EXPECT_STREQ(buf, "QOVRA Error  1253: Invalid status entry %d for basis specification.\n");
    std::strcpy(buf, "untouched");
    // A null result alone does not tell whether the buffer was written. Codes 0 and 100000 leave
    // it as it was, while 1005 and 99999 put the unknown-code text there and still return null.
    // The code is padded to five places, hence two blanks before 1005 and one before 99999.
    EXPECT_EQ(QVRgeterrorstring(t.env, 0, buf), nullptr);
    EXPECT_EQ(QVRgeterrorstring(t.env, 100000, buf), nullptr);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(QVRgeterrorstring(t.env, 1005, buf), nullptr);
    EXPECT_STREQ(buf, "QOVRA Error  1005: Unknown error code.\n");
    EXPECT_EQ(QVRgeterrorstring(t.env, 99999, buf), nullptr);
    EXPECT_STREQ(buf, "QOVRA Error 99999: Unknown error code.\n");
}

// Texts whose spelling, doubled blanks, trailing blanks or continuation lines look like slips
// are the library's own wording and stay as they are, to the last character.
TEST(Errors, IrregularTextsStandAsWritten) {
    TestEnv t;
    const struct { int code; const char *line; } cases[] = {
        {1003, "QOVRA Error  1003: Bad argument to Tessaline function.\n"},
        {1022, "QOVRA Error  1022: Unknown problem type.  Problem not changed.\n"},
        {1120, "QOVRA Error  1120: Can't uncrush solution form.\n"},
        {1225, "QOVRA Error  1225: Numeric entry %d is not a double precison number (NAN).\n"},
        {1473, "QOVRA Error  1473: Line %d: Unrecognized section indicator.\n"
               "      Expecting RANGES, BOUNDS, SOS, QMATRIX, or ENDATA.\n"},
        {1528, "QOVRA Error  1528: Line %d:  Not enough entries.\n"},
        {1537, "QOVRA Error  1537: Bad character encountered near line %d - aborting read.\n"},
        {1705, "QOVRA Error  1705: Problem optimal with unscaled infeasibilities.\n"
               "      No IIS available.\n"},
        {3011, "QOVRA Error  3011: Non-integral %s bound value %g \n"
               "      for integer variable '%.255s'.\n"},
        {3407, "QOVRA Error  3407: Tree in file %s does not match the current problem.\n"
               "      Number of integer variables in TRE file:        %d\n"
               "      Number of integer variables in current problem: %d.\n"},
        {3410, "QOVRA Error  3410: Presolve setting for %s \n"
               "      in file %s does not match the current setting.\n"},
        {5014, "QOVRA Error  5014: Q in objective is not indefinite.\n"},
    };
    char buf[1024];
    for (const auto &c : cases) {
        // Both lookups, the environment's index and the plain table search, give the line.
        EXPECT_EQ(QVRgeterrorstring(t.env, c.code, buf), buf);
        EXPECT_STREQ(buf, c.line);
        EXPECT_EQ(QVRgeterrorstring(nullptr, c.code, buf), buf);
        EXPECT_STREQ(buf, c.line);
    }
}

TEST(Errors, ReporterPrintsOnceAndOnlyWhatIsNotPrinted) {
    TestEnv t;
    // A negative status stands for an error whose message is already out: the reporter prints
    // nothing and only turns the sign, -1423 to 1423.
    int status = -1423;
    err_report(t.env, &status);
    EXPECT_EQ(status, 1423);
    EXPECT_TRUE(t.errors.lines.empty());

    status = 0;
    err_report(t.env, &status);
    EXPECT_EQ(status, 0);

    status = 1005;
    err_report(t.env, &status);
    EXPECT_EQ(status, 1005);
    // This text has two blanks after the colon, unlike the one QVRgeterrorstring gives for the
    // same code.
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1005:  Unknown error code.\n");

    // A percent sign in the text is printed as it stands.
    t.errors.lines.clear();
    status = 1201;
    err_report(t.env, &status);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1201: Column index %d out of range.\n");

    // An invalid environment prints nothing and keeps the status.
    status = 1001;
    err_report(nullptr, &status);
    EXPECT_EQ(status, 1001);
}

TEST(Errors, PresolveCodesFollowPredisp) {
    TestEnv t;
    int status = 1117;
    // Code 1117 is shown only while predisp is on. The same status variable serves both calls, so
    // the silent first one must leave it at 1117 for the second to print.
    t.env->lp_settings->predisp = 0;
    err_report(t.env, &status);
    EXPECT_TRUE(t.errors.lines.empty());
    t.env->lp_settings->predisp = 1;
    err_report(t.env, &status);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1117: Presolve determines problem is infeasible.\n");
}

TEST(Errors, PrintFillsArgumentsAndReturnsNegatedCode) {
    TestEnv t;
    // The negated result is the form err_report takes as already printed, so passing it on does
    // not print the message twice.
    EXPECT_EQ(err_print(t.env, 1201, 7), -1201);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1201: Column index 7 out of range.\n");
    // For an unknown code the text comes with the number already filled in and without the usual
    // prefix.
    EXPECT_STREQ(err_text_format(t.env, 1007), "Unknown error code 1007.\n");
}

TEST(Errors, BeginEndCheck) {
    TestEnv t;
    // The last two arguments are the lowest index and the count, so 0 to 4 just fits into 5
    // entries. The result is 1 for a good range and 0 for a bad one, the reverse of the status
    // codes.
    EXPECT_EQ(err_check_begin_end(t.env, "QVRgetobj", 0, 4, 0, 5), 1);
    EXPECT_TRUE(t.errors.lines.empty());
    // Both ends are checked even when the first is bad, which gives two messages; the limit
    // printed for 'end' is 5 - 1 = 4.
    EXPECT_EQ(err_check_begin_end(t.env, "QVRgetobj", -1, 10, 0, 5), 0);
    EXPECT_EQ(t.errors.all(),
              "QOVRA Error  1205: QVRgetobj: 'begin' value -1 is less than 0.\n"
              "QOVRA Error  1206: QVRgetobj: 'end' value 10 is greater than 4.\n");
}
