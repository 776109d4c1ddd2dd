/*
 * Checks the input validators one by one: each is called with small hand-made arrays, and both its
 * return value and the complete text on the error channel are compared. The sign of the result
 * carries meaning throughout: a negative code means the validator has already printed its message,
 * a positive one that it printed nothing and leaves the reporting to the caller. Numbers in the
 * messages are positions in the checked array, not the offending values. A TestEnv captures the
 * channel, and its text accumulates until the environment is replaced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "../env/capture.h"
#include "model/validate.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct ValidatorCase {
    const char *name;
    // Wraps one validator call. The lambdas capture the test's local arrays by reference, so a
    // case must run while those arrays are in scope.
    std::function<int(Environment *)> run;
    int status;            // expected result
    const char *message;   // the whole error channel afterwards
};

TEST(Validate, ReportsTheFirstFaultWithItsMessage) {
    // Entry 2 falls from 3 to 2 and is the one named; every value is well below the limit of 10
    // used with it.
    const int ascending_bad[] = {0, 3, 2};
    // Starts need not begin at 0, so {2, 3} passes under limit 5. The 6 in the second array
    // ascends properly but passes that limit, which gives 1200 without a message.
    const int beg_ok[] = {2, 3}, beg_far[] = {0, 6};
    // List 0 covers positions 0 and 1 while list 1 starts at 1, so entry 0 overlaps. With the
    // dimension cut to 1 the same arrays report the count of 2 instead, so the size of a count is
    // judged before overlap.
    const int cbeg[] = {0, 1}, ccnt[] = {2, 2};
    // Index 3 appears twice but is in range for dimension 5, so the plain index check accepts the
    // array and the unique one returns 1222.
    const int dup[] = {3, 1, 3};
    // Checked against -6 and 10, both exclusive: -5 (row 4) and 9 pass, -6 is reported as a row
    // although the kind letter is 'c'. The 10 behind it is also out of range, but the check stops
    // at the first fault.
    const int heads[] = {-5, 9, -6, 10};
    // A single head equal to the column limit, so the column side is reached without a bad row
    // head in front of it.
    const int heads_col[] = {10};
    // Used with dimension 5, where 7 is the bad value at position 1. Under the unknown letter 'x'
    // the same array yields 1200 and no message.
    const int bad_idx[] = {0, 7};
    const double finite_inf[] = {1.0, kInf};
    // NaN compares false with everything, so a plain test for being larger than the maximum would
    // let it through.
    const double with_nan[] = {1.0, 2.0, std::nan("")};
    const double neg_inf[] = {-kInf};
    // The cast drops const to suit the parameter type.
    char *names[] = {(char *)"a", nullptr};
    // The first bad entries are priority -1 at position 1, direction 2 at position 3 and status 4
    // at position 2. Priority 0, directions -1 to 1 and statuses 0 and 3 before them are accepted.
    const int prio[] = {0, -1}, dirs[] = {1, 0, -1, 2}, stat[] = {0, 3, 4};
    const ValidatorCase cases[] = {
        {"senses L G X E", [](Environment *e) { return lp_check_senses(e, 4, "LGXE"); }, -1215,
         "QOVRA Error  1215: Illegal sense entry 2.\n"},
        {"senses all legal", [](Environment *e) { return lp_check_senses(e, 4, "LGER"); }, 0, ""},
        {"ctypes", [](Environment *e) { return lp_check_ctypes(e, 3, "CIX"); }, -3021,
         "QOVRA Error  3021: Illegal ctype entry 2.\n"},
        {"bound types", [](Environment *e) { return lp_check_bound_types(e, 2, "BE"); }, -1229,
         "QOVRA Error  1229: Illegal bound change indicator entry 1.\n"},
        {"sos types", [](Environment *e) { return lp_check_sostypes(e, 2, "13"); }, -3009,
         "QOVRA Error  3009: Illegal sostype entry 1.\n"},
        {"infinity", [&](Environment *e) { return lp_check_numbers(e, 2, finite_inf); }, -1233,
         "QOVRA Error  1233: Numeric entry 1 is larger than allowed maximum of 1.79769e+308.\n"},
        {"nan", [&](Environment *e) { return lp_check_numbers(e, 3, with_nan); }, -1233,
         "QOVRA Error  1233: Numeric entry 2 is larger than allowed maximum of 1.79769e+308.\n"},
        {"minus infinity", [&](Environment *e) { return lp_check_numbers(e, 1, neg_inf); }, -1233,
         "QOVRA Error  1233: Numeric entry 0 is larger than allowed maximum of 1.79769e+308.\n"},
        {"begin descending",
         [&](Environment *e) { return lp_check_begin_ascending(e, 3, 10, ascending_bad); }, -1226,
         "QOVRA Error  1226: Array entry 2 not ascending.\n"},
        {"begin inside limit",
         [&](Environment *e) { return lp_check_begin_ascending(e, 2, 5, beg_ok); }, 0, ""},
        {"begin past limit",
         [&](Environment *e) { return lp_check_begin_ascending(e, 2, 5, beg_far); }, 1200, ""},
        {"overlapping counted lists",
         [&](Environment *e) { return lp_check_counts(e, 5, 2, 2100000000, cbeg, ccnt); }, -1228,
         "QOVRA Error  1228: Count entry 0 indicates overlapping entries.\n"},
        {"count above dim",
         [&](Environment *e) { return lp_check_counts(e, 1, 2, 100, cbeg, ccnt); }, -1227,
         "QOVRA Error  1227: Count entry 0 negative or larger than allowed.\n"},
        {"duplicate index",
         [&](Environment *e) { return lp_check_indices_unique(e, 'c', 5, 3, dup); }, 1222, ""},
        {"duplicates allowed",
         [&](Environment *e) { return lp_check_indices(e, 'c', 5, 3, dup); }, 0, ""},
        {"row index out of range",
         [&](Environment *e) { return lp_check_indices(e, 'r', 5, 2, bad_idx); }, -1203,
         "QOVRA Error  1203: Row index 1 out of range.\n"},
        {"unknown kind letter",
         [&](Environment *e) { return lp_check_indices(e, 'x', 5, 2, bad_idx); }, 1200, ""},
        {"heads inside", [&](Environment *e) { return lp_check_heads(e, 'c', -6, 10, 2, heads); },
         0, ""},
        {"head below rows",
         [&](Environment *e) { return lp_check_heads(e, 'c', -6, 10, 4, heads); }, -1203,
         "QOVRA Error  1203: Row index 2 out of range.\n"},
        {"head past columns",
         [&](Environment *e) { return lp_check_heads(e, 'c', -6, 10, 1, heads_col); }, -1201,
         "QOVRA Error  1201: Column index 0 out of range.\n"},
        {"null name", [&](Environment *e) { return lp_check_name_array(e, 2, names); }, -1224,
         "QOVRA Error  1224: Null pointer 1 in name array.\n"},
        {"priorities", [&](Environment *e) { return lp_check_priorities(e, 2, prio); }, -3006,
         "QOVRA Error  3006: Negative priority entry 1.\n"},
        {"directions", [&](Environment *e) { return lp_check_directions(e, 4, dirs); }, -3007,
         "QOVRA Error  3007: Illegal direction entry 3.\n"},
        {"basis status", [&](Environment *e) { return lp_check_basis_status(e, 3, stat); }, -1253,
         "QOVRA Error  1253: Invalid status entry 2 for basis specification.\n"},
        {"objsen", [](Environment *e) { return lp_check_objsen(e, 0); }, 1003, ""},
        {"null arrays pass", [](Environment *e) { return lp_check_senses(e, 3, nullptr); }, 0, ""},
    };
    for (const ValidatorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment for each case keeps one case's message out of the next comparison.
        TestEnv t;
        EXPECT_EQ(c.run(t.env), c.status);
        // Compares the whole channel, so an extra message fails the case as surely as a wrong one.
        EXPECT_EQ(t.errors.all(), c.message);
    }
}

TEST(Validate, CountsReportEveryOverlapThenTheLimit) {
    TestEnv t;
    // The lists end at 2, 3 and 5, while the next starts are 1 and 2 and the limit is 4. The last
    // list has no successor and is measured against the limit, so all three are reported though
    // the call returns one code.
    const int beg[] = {0, 1, 2}, cnt[] = {2, 2, 3};
    EXPECT_EQ(lp_check_counts(t.env, 5, 3, 4, beg, cnt), -1228);
    EXPECT_EQ(t.errors.all(),
              "QOVRA Error  1228: Count entry 0 indicates overlapping entries.\n"
              "QOVRA Error  1228: Count entry 1 indicates overlapping entries.\n"
              "QOVRA Error  1228: Count entry 2 indicates overlapping entries.\n");
}

TEST(Validate, SparseListsCheckIndicesNumbersAndDuplicatesPerList) {
    // Lists {0, 2} {2, 2}: the repeat is inside the second list only.
    const int beg[] = {0, 2};
    const int ind_dup[] = {0, 2, 2, 2};
    // Index 2 occurs in both lists, which is allowed because duplicates are looked for within one
    // list at a time.
    const int ind_ok[] = {0, 2, 2, 1};
    // Three rows make 3 the first illegal index; it sits at position 2 of the whole array.
    const int ind_bad[] = {0, 2, 3, 1};
    const double val[] = {1, 2, 3, 4};
    const double val_nan[] = {1, 2, std::nan(""), 4};
    TestEnv t;
    EXPECT_EQ(lp_check_sparse_lists(t.env, 'r', 3, 2, 4, beg, ind_ok, val), 0);
    EXPECT_EQ(lp_check_sparse_lists(t.env, 'r', 3, 2, 4, beg, ind_dup, val), 1222);
    EXPECT_EQ(lp_check_sparse_lists(t.env, 'r', 3, 2, 4, beg, ind_bad, val), -1203);
    EXPECT_EQ(lp_check_sparse_lists(t.env, 'r', 3, 2, 4, beg, ind_ok, val_nan), -1233);
    // Four calls leave two lines: the accepted one and the duplicate, a positive 1222, print
    // nothing.
    EXPECT_EQ(t.errors.all(),
              "QOVRA Error  1203: Row index 2 out of range.\n"
              "QOVRA Error  1233: Numeric entry 2 is larger than allowed maximum of 1.79769e+308.\n");

    // Counted lists number the bad index by its position and the bad value within its list.
    const int cbeg[] = {0, 2}, ccnt[] = {2, 2};
    // A second environment, so the messages of the first group do not mix with these.
    TestEnv u;
    EXPECT_EQ(lp_check_counted_lists(u.env, 'c', 3, 2, cbeg, ccnt, ind_ok, val), 0);
    EXPECT_EQ(lp_check_counted_lists(u.env, 'c', 3, 2, cbeg, ccnt, ind_dup, val), 1222);
    EXPECT_EQ(lp_check_counted_lists(u.env, 'c', 3, 2, cbeg, ccnt, ind_bad, val), -1201);
    // The NaN is at position 2 of the array but is the first value of the second list, so it is
    // reported as entry 0, where the check above said 2.
    EXPECT_EQ(lp_check_counted_lists(u.env, 'c', 3, 2, cbeg, ccnt, ind_ok, val_nan), -1233);
    EXPECT_EQ(u.errors.all(),
              "QOVRA Error  1201: Column index 2 out of range.\n"
              "QOVRA Error  1233: Numeric entry 0 is larger than allowed maximum of 1.79769e+308.\n");
}

}  // namespace
