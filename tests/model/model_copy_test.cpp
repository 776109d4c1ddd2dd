/*
 * Checks how a whole model is copied into a problem: how the stored arrays are laid out, which
 * input is refused, and that a refused copy leaves the earlier model in place. The layout test
 * reads the stored data directly, so it is tied to the internal arrays and not just to the
 * queries. The refusal tests first copy a good model, spoil one thing, copy again, and then
 * compare the code, the whole error text and the old contents. The last test covers the setters
 * for the objective and problem names.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "env/settings.h"
#include "model/pending_cache.h"
#include "model_fixture.h"

namespace {

TEST(ModelCopy, StoresTheModelWithNamesRangeAndSlackColumns) {
    ProblemFixture f;
    SmallModel m;
    ASSERT_EQ(f.copy(m), 0);
    const LpData *d = f.lp->data;
    EXPECT_EQ(d->cols, 4);
    EXPECT_EQ(d->rows, 3);
    EXPECT_EQ(d->objsen, -1);
    EXPECT_EQ(f.lp->type, PROB_LP);
    // The 0.0 of column 1 is dropped: its kept entries start at its own begin.
    EXPECT_EQ(d->matbeg[1], 2);
    // Column 1 was given three entries from position 2. Two remain, closed up at 2 and 3, and
    // position 4 is left unused.
    EXPECT_EQ(d->matcnt[1], 2);
    EXPECT_EQ(d->matind[2], 1);
    EXPECT_EQ(d->matval[2], 2.0);
    EXPECT_EQ(d->matind[3], 2);
    // Dropping the zero does not move later columns: column 3 keeps its begin of 8.
    EXPECT_EQ(d->matbeg[3], 8);
    EXPECT_EQ(d->matcnt[3], 2);
    // One range column for row 1, behind the last column's entries; slacks for rows 0 and 2.
    EXPECT_EQ(d->range_end, 5);
    // Column 3 ends at 8 + 2 = 10, so the range column's single entry goes there, with coefficient
    // -1 and the range 4 as its upper bound.
    EXPECT_EQ(d->matbeg[4], 10);
    EXPECT_EQ(d->matind[10], 1);
    EXPECT_EQ(d->matval[10], -1.0);
    EXPECT_EQ(d->ub[4], 4.0);
    // Four columns, one range column and two slacks make 7.
    EXPECT_EQ(d->slack_end, 7);
    // Slacks are numbered by themselves, not by row: slack 1 belongs to row 2 because the ranged
    // row 1 has none. A 'G' row gets the sign -1.
    EXPECT_EQ(d->slack_sign[0], 1.0);
    EXPECT_EQ(d->slack_sign[1], -1.0);
    EXPECT_EQ(d->slack_row[1], 2);
    ASSERT_NE(d->colnames, nullptr);
    EXPECT_STREQ(d->colnames[2], "zed");
    EXPECT_STREQ(d->rownames[1], "row2");
    // Room for the column names is rounded up to a multiple of four.
    EXPECT_EQ(d->colname_store_capacity % 4, 0);
    EXPECT_EQ(d->lb[1], -1e20);
    EXPECT_EQ(f.t.errors.all(), "");

    // A copy without names onto a named problem leaves it without names.
    ASSERT_EQ(f.copy(m, false), 0);
    EXPECT_EQ(f.lp->data->colnames, nullptr);
    EXPECT_EQ(f.lp->data->rowname_store_capacity, 0);
}

TEST(ModelCopy, EmptyModelAndAllZeroColumnsAreAccepted) {
    ProblemFixture f;
    double none = 0;
    int zero = 0;
    char s = 'E';
    // Zero sizes are valid, and the arrays still get room for at least one column.
    ASSERT_EQ(QVRcopylp(f.t.env, f.lp, 0, 0, 1, &none, &none, &s, &zero, &zero, &zero, &none,
                        &none, &none, nullptr),
              0);
    EXPECT_GE(f.lp->data->col_capacity, 1);
    EXPECT_EQ(f.lp->data->cols, 0);

    // Each column has one entry, and it is 0.0. The counts become 0, but the columns themselves
    // stay.
    int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
    double val[2] = {0.0, 0.0}, obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs = 1;
    ASSERT_EQ(QVRcopylp(f.t.env, f.lp, 2, 1, 1, obj, &rhs, &s, beg, cnt, ind, val, lb, ub,
                        nullptr),
              0);
    EXPECT_EQ(f.lp->data->matcnt[0], 0);
    EXPECT_EQ(f.lp->data->matcnt[1], 0);
    EXPECT_EQ(f.lp->data->row_scale, nullptr);
}

struct BadSpan {
    const char *name;
    // beg and cnt replace those of a good model; a case spoils one column and leaves the others as
    // they were.
    int beg[4];
    int cnt[4];
    int bad_row_at;   // position given an out-of-range row index, or -1
    int status;
    const char *message;
};

// Spans are checked on every copy, DATACHECK or not; the problem is left as it was.
TEST(ModelCopy, RefusesSpansOutsideTheArraysAndBadRowIndices) {
    // The arrays are taken to end where the last column ends, at 8 + 2 = 10. In the first case
    // column 2 would run to 5 + 9 = 14. In the huge one 2147483000 + 2000 exceeds the largest int,
    // so a plain int sum would overflow instead of failing the check.
    const BadSpan cases[] = {
        {"column runs past the last column's end", {0, 2, 5, 8}, {2, 3, 9, 2}, -1, 1200,
         "QOVRA Error  1200: Index is outside range of valid values.\n"},
        {"negative begin", {0, -4, 5, 8}, {2, 3, 1, 2}, -1, 1200,
         "QOVRA Error  1200: Index is outside range of valid values.\n"},
        {"negative count", {0, 2, 5, 8}, {2, -1, 1, 2}, -1, 1200,
         "QOVRA Error  1200: Index is outside range of valid values.\n"},
        {"huge last span", {0, 2, 5, 2147483000}, {2, 3, 1, 2000}, -1, 1200,
         "QOVRA Error  1200: Index is outside range of valid values.\n"},
        {"row index past the rows", {0, 2, 5, 8}, {2, 3, 1, 2}, 9, 1203,
         "QOVRA Error  1203: Row index 9 out of range.\n"},
    };
    for (const BadSpan &c : cases) {
        SCOPED_TRACE(c.name);
        ProblemFixture f;
        SmallModel m;
        ASSERT_EQ(f.copy(m), 0);
        std::memcpy(m.beg, c.beg, sizeof m.beg);
        std::memcpy(m.cnt, c.cnt, sizeof m.cnt);
        // Row 7 does not exist in a model with three rows. The message names the position 9 in the
        // index array, not the index 7 found there.
        if (c.bad_row_at >= 0) m.ind[c.bad_row_at] = 7;
        EXPECT_EQ(f.copy(m), c.status);
        EXPECT_EQ(f.t.errors.all(), c.message);
        EXPECT_EQ(f.lp->data->cols, 4);
        EXPECT_STREQ(f.lp->data->colnames[3], "w");
    }
}

// Values that no model can hold are refused whatever DATACHECK is, with the code and message
// DATACHECK gives, and the problem keeps the model it had.
TEST(ModelCopy, RefusesValuesNoModelCanHold) {
    struct Bad {
        const char *name;
        // Damages one field of an otherwise good model, so the expected code can have one cause
        // only.
        void (*spoil)(SmallModel &);
        int status;
        const char *message;
    };
    const Bad cases[] = {
        {"NaN right-hand side", [](SmallModel &m) { m.rhs[1] = NAN; }, 1233,
         "QOVRA Error  1233: Numeric entry 1 is larger than allowed maximum of 1.79769e+308.\n"},
        {"infinite matrix value", [](SmallModel &m) { m.val[3] = -INFINITY; }, 1233,
         "QOVRA Error  1233: Numeric entry 1 is larger than allowed maximum of 1.79769e+308.\n"},
        {"objective sense 7", [](SmallModel &m) { m.objsen = 7; }, 1003,
         "QOVRA Error  1003: Bad argument to Tessaline function.\n"},
        {"sense letter X", [](SmallModel &m) { m.sense[2] = 'X'; }, 1215,
         "QOVRA Error  1215: Illegal sense entry 2.\n"},
        {"missing column name", [](SmallModel &m) { m.cname[2] = nullptr; }, 1224,
         "QOVRA Error  1224: Null pointer 2 in name array.\n"},
    };
    // Runs each case with the check off and on, and expects the same code and text from both.
    for (int datacheck : {0, 1}) {
        for (const Bad &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " datacheck " + std::to_string(datacheck));
            ProblemFixture f;
            ASSERT_EQ(QVRsetintparam(f.t.env, QVR_PARAM_DATACHECK, datacheck), 0);
            SmallModel m;
            ASSERT_EQ(f.copy(m), 0);
            c.spoil(m);
            EXPECT_EQ(f.copy(m), c.status);
            // Comparing the full text also proves that the good copy before it printed nothing and
            // that the message came once.
            EXPECT_EQ(f.t.errors.all(), c.message);
            EXPECT_EQ(f.lp->data->cols, 4);
            EXPECT_EQ(f.lp->data->objsen, -1);
            EXPECT_EQ(f.lp->data->rhs[1], 5.0);
            EXPECT_EQ(f.lp->data->sense[2], 'G');
            EXPECT_STREQ(f.lp->data->colnames[2], "zed");
        }
    }
}

TEST(ModelCopy, DatacheckPrintsTheValidatorLineOnce) {
    ProblemFixture f;
    SmallModel m;
    ASSERT_EQ(QVRsetintparam(f.t.env, QVR_PARAM_DATACHECK, 1), 0);
    // The first three letters are valid or not by position: 'X' at index 2 is the entry that the
    // message has to name.
    char senses[4] = {'L', 'G', 'X', 'E'};
    SmallModel four;
    four.rows = 4;
    double rhs[4] = {1, 2, 3, 4}, rng[4] = {0, 0, 0, 0};
    int status = QVRcopylpwnames(f.t.env, f.lp, four.cols, 4, 1, four.obj, rhs, senses, four.beg,
                                 four.cnt, four.ind, four.val, four.lb, four.ub, rng, nullptr,
                                 nullptr);
    EXPECT_EQ(status, 1215);
    EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1215: Illegal sense entry 2.\n");

    // Captured lines add up, so they are cleared before each further copy.
    f.t.errors.lines.clear();
    m.obj[1] = NAN;
    EXPECT_EQ(f.copy(m), 1233);
    EXPECT_EQ(f.t.errors.all(),
              "QOVRA Error  1233: Numeric entry 1 is larger than allowed maximum of "
              "1.79769e+308.\n");
    f.t.errors.lines.clear();
    // The NaN is put right first; otherwise it could be reported in place of the bad objective
    // sense.
    m.obj[1] = 0;
    m.objsen = 2;
    EXPECT_EQ(f.copy(m), 1003);
    EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1003: Bad argument to Tessaline function.\n");
}

TEST(ModelCopy, NameSettersCheckTheirHandles) {
    ProblemFixture f;
    EXPECT_EQ(QVRcopyobjname(f.t.env, f.lp, "profit"), 0);
    EXPECT_STREQ(f.lp->data->objname, "profit");
    // Null removes the objective name, whereas the problem name cannot be removed this way and
    // gives 1004.
    EXPECT_EQ(QVRcopyobjname(f.t.env, f.lp, nullptr), 0);
    EXPECT_EQ(f.lp->data->objname, nullptr);
    EXPECT_EQ(QVRchgprobname(f.t.env, f.lp, "a longer problem name"), 0);
    EXPECT_STREQ(f.lp->data->name, "a longer problem name");
    EXPECT_EQ(QVRchgprobname(f.t.env, f.lp, nullptr), 1004);
    // A missing problem handle gives 1023 from both setters.
    EXPECT_EQ(QVRcopyobjname(f.t.env, nullptr, "x"), 1023);
    EXPECT_EQ(QVRchgprobname(f.t.env, nullptr, "x"), 1023);
}

}  // namespace
