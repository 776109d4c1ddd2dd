/*
 * Checks the columns that model building appends behind the structural ones: a range column with a
 * matrix entry per 'R' row, then slacks held only as a row and a sign. The tests build a small LP
 * with build_lp and read LpData directly, where range_end, slack_end and artificial_end mark where
 * each group stops. Two tests then edit the block by hand and call a single build step again, to
 * see it refuse missing room or replace an older layout.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../env/capture.h"
#include "lp_builder.h"

namespace {

TEST(InternalColumns, RangeColumnsThenSlacksInRowOrder) {
    TestEnv t;
    LpSpec s;
    s.sense = "LRGRE";
    s.rhs = {1, 2, 3, 4, 5};
    s.rngval = {0, 6, 0, -7, 0};
    s.cols = {{{0, 1.0}, {1, 2.0}}, {{2, 3.0}}, {{3, 4.0}, {4, 5.0}}};
    s.ctype = "CIB";
    Problem *lp = build_lp(t.env, s);
    ASSERT_NE(lp, nullptr);
    const LpData *d = lp->data;
    EXPECT_EQ(d->range_end, 5);
    // Three structural and two range columns give 5; rows 0 and 2 ('L' and 'G') add a slack each,
    // the 'E' row none.
    EXPECT_EQ(d->slack_end, 7);
    EXPECT_EQ(d->artificial_end, 7);
    struct RangeCol { int col, row; double lb, ub; };
    // The sign of the range value picks the side: 6 gives [0, 6], -7 gives [-7, 0].
    for (RangeCol r : {RangeCol{3, 1, 0.0, 6.0}, RangeCol{4, 3, -7.0, 0.0}}) {
        SCOPED_TRACE(r.col);
        EXPECT_EQ(d->matcnt[r.col], 1);
        EXPECT_EQ(d->matind[d->matbeg[r.col]], r.row);
        EXPECT_EQ(d->matval[d->matbeg[r.col]], -1.0);
        EXPECT_EQ(d->matend[r.col], d->matbeg[r.col] + 1);
        EXPECT_EQ(d->obj[r.col], 0.0);
        EXPECT_EQ(d->lb[r.col], r.lb);
        EXPECT_EQ(d->ub[r.col], r.ub);
        EXPECT_EQ(d->ctype[r.col], 'C');
    }
    // The range entries follow the last structural column directly.
    EXPECT_EQ(d->matbeg[3], 5);
    EXPECT_EQ(d->slack_row[0], 0);
    EXPECT_EQ(d->slack_sign[0], 1.0);
    EXPECT_EQ(d->slack_row[1], 2);
    EXPECT_EQ(d->slack_sign[1], -1.0);
    EXPECT_EQ(lp->type, PROB_MILP);
    EXPECT_EQ(d->num_noncontinuous, 2);
    QVRfreeprob(t.env, &lp);
}

// Magnitudes from 1e17 up become 1e20, while 9.9e16 stays as given.
TEST(InternalColumns, RangeValuesAndBoundsAtInfinity) {
    struct Case { double r, lb, ub; };
    const Case cases[] = {
        {0.0, 0.0, 0.0},        // a fixed range column: the row acts as an equality
        {-5.0, -5.0, 0.0},
        {2e17, 0.0, 1e20},
        {1e17, 0.0, 1e20},
        {-1e17, -1e20, 0.0},
        {9.9e16, 0.0, 9.9e16},
    };
    TestEnv t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.r);
        LpSpec s;
        s.sense = "R";
        s.rngval = {c.r};
        s.cols = {{{0, 1.0}}};
        Problem *lp = build_lp(t.env, s);
        ASSERT_NE(lp, nullptr);
        EXPECT_EQ(lp->data->lb[1], c.lb);
        EXPECT_EQ(lp->data->ub[1], c.ub);
        QVRfreeprob(t.env, &lp);
    }
    LpSpec s;
    s.sense = "E";
    s.cols = {{{0, 1.0}}, {{0, 1.0}}};
    // A NaN lower bound ends up as minus infinity.
    s.lb = {-1e18, std::nan("")};
    s.ub = {5e17, 1e17 - 1e3};
    Problem *lp = build_lp(t.env, s);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->data->lb[0], -1e20);
    EXPECT_EQ(lp->data->ub[0], 1e20);
    EXPECT_EQ(lp->data->lb[1], -1e20);
    EXPECT_EQ(lp->data->ub[1], 1e17 - 1e3);
    QVRfreeprob(t.env, &lp);
}

TEST(InternalColumns, RangeColumnWithoutRoomGives1401) {
    TestEnv t;
    LpSpec s;
    s.sense = "RR";
    s.rngval = {1, 2};
    s.cols = {{{0, 1.0}, {1, 1.0}}};
    s.spare_cols = 2;
    s.spare_nz = 1;   // room for one range entry only
    int st = 0;
    EXPECT_EQ(build_lp(t.env, s, &st), nullptr);
    EXPECT_EQ(st, 1401);
    s.spare_nz = 2;
    Problem *lp = build_lp(t.env, s, &st);
    ASSERT_NE(lp, nullptr);
    lp->data->rngval[1] = 3;
    lp->data->sense[0] = 'R';
    lp->data->sense[1] = 'R';
    // One structural and two range columns need a capacity of 3.
    lp->data->col_capacity = 2;   // as if the columns had no spare room
    EXPECT_EQ(lp_build_range_columns(lp), 1401);
    EXPECT_EQ(lp->data->matend, nullptr);
    lp->data->col_capacity = 3;
    EXPECT_EQ(lp_build_range_columns(lp), 0);
    EXPECT_EQ(lp->data->ub[2], 3.0);
    QVRfreeprob(t.env, &lp);
}

TEST(InternalColumns, SensesRebuildSlacks) {
    TestEnv t;
    LpSpec s;
    s.sense = "EEL";
    s.cols = {{{0, 1.0}, {2, 1.0}}};
    Problem *lp = build_lp(t.env, s);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->data->slack_end, 2);
    // The rebuild must reset this end to slack_end: 'G' and 'L' now have slacks and 'E' has none,
    // so 1 + 2 = 3.
    lp->data->artificial_end = 9;   // columns the simplex appended
    std::memcpy(lp->data->sense, "GLE", 3);
    ASSERT_EQ(lp_build_slack_columns(lp), 0);
    EXPECT_EQ(lp->data->slack_end, 3);
    EXPECT_EQ(lp->data->artificial_end, 3);
    EXPECT_EQ(lp->data->slack_sign[0], -1.0);
    EXPECT_EQ(lp->data->slack_row[1], 1);
    QVRfreeprob(t.env, &lp);
}

}  // namespace
