// Vector files: a start written and read back into a fresh problem, the refusal without a start
// holding both kinds of values, and the reader's warnings and errors.
#include <gtest/gtest.h>

#include <string>

#include "io_env.h"
#include "model/model.h"
#include "model/start.h"
#include "tiny_lp.h"

namespace {

struct VectorFiles : FileTest {};

TEST_F(VectorFiles, StartWrittenAndReadBackIsTheSame) {
    for (int objsen : {1, -1}) {
        SCOPED_TRACE(objsen == 1 ? "minimise" : "maximise");
        // Both problems are built alike and only lp is given a start, so any start found in fresh
        // must have come from the file.
        QVRLPptr lp = make_tiny(c.env), fresh = make_tiny(c.env);
        ASSERT_EQ(QVRchgobjsen(c.env, lp, objsen), 0);
        ASSERT_EQ(QVRchgobjsen(c.env, fresh, objsen), 0);
        const double x[2] = {0.8, 0.6}, pi[2] = {0.4, 0.2};
        // Only the column values and the row duals are given; they come back as the first and last
        // arrays of lp_start_user_values.
        ASSERT_EQ(QVRcopystart(c.env, lp, nullptr, nullptr, x, nullptr, nullptr, pi), 0);
        const std::string file = path("tiny.vec");
        ASSERT_EQ(QVRvecwrite(c.env, lp, file.c_str()), 0) << c.error;
        const std::string text = read_file(file);
        // Searching backwards from position 0 can match only there, so a result of 0 means the
        // text begins with this string.
        EXPECT_EQ(text.rfind("NAME          TINY\n c  x         ", 0), 0u) << text;
        EXPECT_NE(text.find("\n r  c2        "), std::string::npos);
        // "ENDATA" and its newline are 7 characters, so this pins the very end of the file.
        EXPECT_EQ(text.substr(text.size() - 7), "ENDATA\n");
        ASSERT_EQ(QVRreadcopyvec(c.env, fresh, file.c_str()), 0) << c.error;
        double want[4][2], got[4][2];
        lp_start_user_values(lp, want[0], want[1], want[2], want[3]);
        lp_start_user_values(fresh, got[0], got[1], got[2], got[3]);
        for (int a = 0; a < 4; ++a)
            for (int k = 0; k < 2; ++k) EXPECT_NEAR(got[a][k], want[a][k], 1e-14) << a << k;
        // Comparing the two problems would also pass if both lost the start in the same way; these
        // two checks tie the result to the 0.8 and 0.2 passed in.
        EXPECT_NEAR(got[0][0], 0.8, 1e-14);
        EXPECT_NEAR(got[3][1], 0.2, 1e-14);
        EXPECT_EQ(c.warning, "");
        QVRfreeprob(c.env, &lp);
        QVRfreeprob(c.env, &fresh);
    }
}

TEST_F(VectorFiles, WriterNeedsPrimalAndDualStart) {
    QVRLPptr lp = make_tiny(c.env);
    // Solving leaves a result but no start that holds both kinds of values, so the write below
    // still has to be refused.
    ASSERT_EQ(QVRlpopt(c.env, lp), 0);
    // The error text is compared exactly, so messages from the solve must be dropped first.
    c.clear();
    EXPECT_EQ(QVRvecwrite(c.env, lp, path("solved.vec").c_str()), 1556);
    EXPECT_EQ(c.error, "QOVRA Error  1556: Vector solution does not exist.\n");
    const double x[2] = {1, 1}, pi[2] = {0, 0};
    // With both kinds of values present the writer gets past error 1556, and the calls below reach
    // the file handling.
    ASSERT_EQ(QVRcopystart(c.env, lp, nullptr, nullptr, x, nullptr, nullptr, pi), 0);
    c.clear();
    EXPECT_EQ(QVRvecwrite(c.env, lp, (dir + "/no/such/dir.vec").c_str()), 1422);
    // A failure to open must be reported once, not again by an outer call.
    EXPECT_EQ(count_of(c.error, "1422"), 1);
    // The device does not exist on every platform, so this part is skipped where it is missing.
    if (std::filesystem::exists("/dev/full")) {   // opens, but every write fails
        c.clear();
        EXPECT_EQ(QVRvecwrite(c.env, lp, "/dev/full"), 1422);
        EXPECT_EQ(count_of(c.error, "1422"), 1);
    }
    EXPECT_EQ(QVRvecwrite(c.env, lp, nullptr), 1421);
    QVRfreeprob(c.env, &lp);
}

struct ReadCase {
    const char *name;
    const char *text;
    int status;
    const char *error;      // error channel, exactly
    const char *warning;    // warning channel, exactly
    bool duals;             // the installed start holds duals
    double x0, slack1;      // installed values checked when status is 0
};
// Line numbers in the messages count the NAME line as 1. In the first case c2 has a dual but x has
// none, and that is enough to install no duals. In the second, 'x' is a column yet not a row, so
// the key decides where a name is looked up; the "row" line is still accepted and gives slack 4,
// while x stays 0 because no line sets it. Upper-case C works as a key, but lower-case "endata" is
// taken as a data line with too few entries.
const ReadCase kReadCases[] = {
    {"no dual values", "NAME\n c x 2\n r c2 -1 0.5\nENDATA\n", 0, "",
     "Warning: No dual values.\n", false, 2.0, -1.0},
    {"unknown key and names", "NAME\n x y 1 2\n c z 1 2\n r x 1 2\n row c2 4 5\nENDATA\n", 0, "",
     "Warning, line 2: Unrecognized key 'x'.\n"
     "Warning, line 3: 'z' is not a variable.\n"
     "Warning, line 4: 'x' is not a row.\n",
     true, 0.0, 4.0},
    {"missing ENDATA", "NAME\n C x 3 1\n", 0, "", "Warning: 'ENDATA' missing.\n", true, 3.0, 0.0},
    {"lower-case endata", "NAME\n c x 3 1\nendata\n", 1553,
     "QOVRA Error  1553: Line 3: Wrong number of entries.\n", "", false, 0, 0},
    {"name without values", "NAME\n c x\nENDATA\n", 1553,
     "QOVRA Error  1553: Line 2: Wrong number of entries.\n", "", false, 0, 0},
    {"no NAME line", " c x 1 1\n", 1441, "QOVRA Error  1441: Line 1: No NAME section.\n", "",
     false, 0, 0},
    {"bad number", "NAME\n c x 1q 1\nENDATA\n", 1434,
     "QOVRA Error  1434: Line 2: Couldn't convert '1q' to a number.\n", "", false, 0, 0},
};

TEST_F(VectorFiles, ReaderWarningsAndErrors) {
    const std::string file = path("case.vec");
    for (const ReadCase &t : kReadCases) {
        SCOPED_TRACE(t.name);
        // A new problem for each case keeps a start installed by an earlier one from hiding a
        // failed read.
        QVRLPptr lp = make_tiny(c.env);
        write_file(file, t.text);
        c.clear();
        EXPECT_EQ(QVRreadcopyvec(c.env, lp, file.c_str()), t.status);
        EXPECT_EQ(c.error, t.error);
        EXPECT_EQ(c.warning, t.warning);
        if (t.status) {
            EXPECT_FALSE(lp_has_start(lp));   // nothing is installed after an error
        } else {
            ASSERT_TRUE(lp_start_has_primal(lp));
            EXPECT_EQ(lp_start_has_dual(lp) != 0, t.duals);
            double x[2], slack[2];
            lp_start_user_values(lp, x, slack, nullptr, nullptr);
            // Exact comparison is fine because the numbers in the table are small integers, which
            // a double holds exactly.
            EXPECT_EQ(x[0], t.x0);
            EXPECT_EQ(slack[1], t.slack1);
        }
        QVRfreeprob(c.env, &lp);
    }
    QVRLPptr unnamed = make_tiny(c.env, false);
    // The file still holds the last case, whose bad number gives 1434. Getting 1219 instead shows
    // that the missing names are noticed before that line is converted.
    EXPECT_EQ(QVRreadcopyvec(c.env, unnamed, file.c_str()), 1219);
    QVRLPptr named = make_tiny(c.env);
    // This problem has names, so the null file name is the only thing left to refuse. The reader
    // answers 1004 where the writer answers 1421.
    EXPECT_EQ(QVRreadcopyvec(c.env, named, nullptr), 1004);
    QVRfreeprob(c.env, &unnamed);
    QVRfreeprob(c.env, &named);
}

}  // namespace
