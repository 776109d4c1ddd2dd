/*
 * Tests the routines that add columns, rows and coefficients to a stored problem, along with
 * growth and matrix helpers. Built makes a problem from an LpSpec and frees it at the end, and the
 * tests call the internal functions directly and check the arrays behind lp->data. New columns or
 * rows are appended empty first, and a separate call then enters their coefficients. Where that
 * call needs work arrays, Scratch is made after the append, because it takes its sizes from the
 * data at that moment.
 */
#include <gtest/gtest.h>

#include "../env/capture.h"
#include "env/memory.h"
#include "lp_builder.h"
#include "model/append.h"
#include "model/growth.h"
#include "model/sub_records.h"

namespace {

// The destructor body runs before the member t is destroyed, so the problem is freed while its
// environment still exists.
struct Built {
    TestEnv t;
    Problem *lp = nullptr;
    explicit Built(const LpSpec &s) { lp = build_lp(t.env, s); }
    ~Built() { QVRfreeprob(t.env, &lp); }
};

// The coefficient steps' work arrays, made for the model as it stands and count triplets.
struct Scratch {
    NzScratch s{};
    Scratch(const Problem *lp, int count) {
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and gtest
        // does not allow that in a constructor.
        EXPECT_EQ(lp_nz_scratch_create(&s, lp->data->cols, lp->data->rows, count, true), 0);
    }
    ~Scratch() { lp_nz_scratch_free(&s); }
};

TEST(Append, ColumnsOnAnEmptyProblemBeginAtZero) {
    Built b(LpSpec{});
    double ub[2] = {3, 4};
    ASSERT_EQ(lp_append_cols(b.t.env, b.lp, 2, nullptr, nullptr, ub, nullptr, nullptr), 0);
    const LpData *d = b.lp->data;
    EXPECT_EQ(d->cols, 2);
    // No row is ranged, so there are no range columns and range_end equals the column count.
    EXPECT_EQ(d->range_end, 2);
    EXPECT_EQ(d->matbeg[0], 0);
    EXPECT_EQ(d->matbeg[1], 0);
    EXPECT_EQ(d->matcnt[1], 0);
    EXPECT_EQ(d->ub[1], 4.0);
    EXPECT_EQ(d->lb[0], 0.0);
}

// New columns go in front of the range columns, which are rebuilt behind them; entries added
// to the new columns push each range entry up.
TEST(Append, RangeColumnsStayBehindTheStructuralColumns) {
    LpSpec s;
    s.sense = "RL";
    s.rngval = {2, 0};
    s.cols = {{{0, 1.0}, {1, 2.0}}};
    Built b(s);
    // One structural column plus the range column of row 0, the only 'R' row.
    ASSERT_EQ(b.lp->data->range_end, 2);
    ASSERT_EQ(lp_append_cols(b.t.env, b.lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const LpData *d = b.lp->data;
    EXPECT_EQ(d->cols, 3);
    EXPECT_EQ(d->range_end, 4);
    // The range column moved from index 1 to index 3 but still begins behind the two stored
    // entries. Its entry lies in row 0 and its upper bound is that row's range value.
    EXPECT_EQ(d->matbeg[3], 2);
    EXPECT_EQ(d->matind[2], 0);
    EXPECT_EQ(d->ub[3], 2.0);
    // Column 1 takes entry 0, and column 2 takes entries 1 and 2.
    int beg[2] = {0, 1};
    int ind[3] = {1, 0, 1};
    double val[3] = {5.0, 0.0, 6.0};
    ASSERT_EQ(lp_add_nzs_by_col(b.t.env, b.lp, 1, 2, 3, beg, ind, val), 0);
    d = b.lp->data;
    EXPECT_EQ(d->matbeg[1], 2);
    EXPECT_EQ(d->matcnt[1], 1);
    EXPECT_EQ(d->matcnt[2], 1);   // the 0.0 is dropped
    EXPECT_EQ(held_coef(b.lp, 1, 2), 6.0);
    // All three given entries count towards the shift, the dropped 0.0 included, so the range
    // entry moves from 2 to 2 + 3 = 5.
    EXPECT_EQ(d->matbeg[3], 5);
    EXPECT_EQ(d->matind[5], 0);
    EXPECT_EQ(d->matval[5], -1.0);
    EXPECT_EQ(d->matend[3], 6);
}

TEST(Append, RowsLeaveSpareSlotsBehindEveryStructuralColumn) {
    LpSpec s;
    s.sense = "E";
    s.cols = {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}};
    s.spare_nz = 13;   // 17 slots: 4 stored, 4 new, 9 spare
    Built b(s);
    char sense = 'G';
    double rhs = 3;
    ASSERT_EQ(lp_append_rows(b.t.env, b.lp, 1, &rhs, &sense, nullptr, nullptr, 0), 0);
    ASSERT_EQ(b.lp->data->nz_capacity, 17);
    int beg[1] = {0};
    int ind[4] = {0, 1, 2, 3};
    double val[4] = {2, 3, 4, 0.0};
    Scratch w(b.lp, 0);
    ASSERT_EQ(lp_add_nzs_by_row(b.t.env, b.lp, 1, 1, 4, beg, ind, val, 0, &w.s), 0);
    const LpData *d = b.lp->data;
    // (9 - 1) / 4 = 2 spare slots behind each column.
    const int want_beg[4] = {0, 4, 8, 12};
    // Each column spans its stored entry, its new one and two spare slots, which makes the
    // beginnings 4 apart.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(d->matbeg[j], want_beg[j]);
    EXPECT_EQ(d->matcnt[0], 2);
    EXPECT_EQ(d->matcnt[3], 1);   // the 0.0 leaves its slot free
    EXPECT_EQ(held_coef(b.lp, 1, 2), 4.0);
    // Of the two rows only the 'G' row has a slack column, and its sign is -1; the 'E' row has
    // none.
    EXPECT_EQ(d->slack_end - d->range_end, 1);
    EXPECT_EQ(d->slack_sign[0], -1.0);
}

TEST(Append, TripletsKeepTheLaterValueAtTheFirstPlace) {
    LpSpec s;
    s.sense = "EE";
    s.cols = {{{0, 1.0}}, {{1, 1.0}}};
    s.spare_nz = 0;
    Built b(s);
    // Row 1, column 0 is given twice. The later 2.0 must replace the 1.0 instead of adding to it,
    // and the pair must take one slot, so column 0 ends with two entries.
    int rows[3] = {1, 1, 0};
    int cols[3] = {0, 0, 1};
    double vals[3] = {1.0, 2.0, 9.0};
    Scratch w(b.lp, 3);
    ASSERT_EQ(lp_add_nzs_triplets(b.t.env, b.lp, 3, rows, cols, vals, &w.s), 0);
    const LpData *d = b.lp->data;
    EXPECT_EQ(d->matcnt[0], 2);
    EXPECT_EQ(held_coef(b.lp, 1, 0), 2.0);
    EXPECT_EQ(held_coef(b.lp, 0, 1), 9.0);
    EXPECT_EQ(held_coef(b.lp, 1, 1), 1.0);
    // The columns may move to make room, but column 0 must not run into column 1.
    EXPECT_LE(d->matend[0], d->matbeg[1]);
}

TEST(Append, StartGetsStatusesAndSlacksForNewItems) {
    LpSpec s;
    s.sense = "L";
    s.rhs = {5};
    s.cols = {{{0, 1.0}}};
    Built b(s);
    ASSERT_EQ(lp_new_start(b.lp), 0);
    StartInfo *st = b.lp->start;
    const LpData *d = b.lp->data;
    // Sized by capacity rather than by the current counts, which covers places beyond the one
    // column and one row in use.
    st->cstat = alloc_zeroed<int>(d->col_capacity);
    st->rstat = alloc_zeroed<int>(d->row_capacity);
    st->x = alloc_zeroed<double>(d->col_capacity);
    st->slack = alloc_zeroed<double>(d->row_capacity);
    st->x[0] = 2.0;
    double lb[3] = {1, -1e20, -1e20}, ub[3] = {4, 5, 1e20};
    ASSERT_EQ(lp_append_cols(b.t.env, b.lp, 3, nullptr, lb, ub, nullptr, nullptr), 0);
    st = b.lp->start;
    // A finite lower bound gives status 0, a finite upper bound alone gives 2, and no finite bound
    // gives 3.
    EXPECT_EQ(st->cstat[1], 0);
    EXPECT_EQ(st->cstat[2], 2);
    EXPECT_EQ(st->cstat[3], 3);
    char sense[2] = {'G', 'L'};
    double rhs[2] = {7, 8};
    ASSERT_EQ(lp_append_rows(b.t.env, b.lp, 2, rhs, sense, nullptr, nullptr, 0), 0);
    st = b.lp->start;
    EXPECT_EQ(st->rstat[1], 1);
    EXPECT_EQ(st->rstat[2], 1);
    // The new rows are still empty, so their activity is 0: the 'G' slack is 0 - 7 = -7 and the
    // 'L' slack is 8 - 0 = 8.
    EXPECT_EQ(st->slack[1], -7.0);
    EXPECT_EQ(st->slack[2], 8.0);
    // Row 1 ('G') gets 3 x0: its start slack becomes activity - rhs.
    int beg[1] = {0}, ind[1] = {0};
    double val[1] = {3.0};
    Scratch w(b.lp, 0);
    ASSERT_EQ(lp_add_nzs_by_row(b.t.env, b.lp, 1, 1, 1, beg, ind, val, 0, &w.s), 0);
    // Runs after the entries are in, because the slack depends on them: 3 * 2 - 7 = -1.
    lp_start_new_row_slack(b.t.env, b.lp, 1);
    EXPECT_EQ(b.lp->start->slack[1], -1.0);
}

TEST(Growth, ColumnStorageRoutines) {
    // Two rows: row 0 lists columns 2, 0, 2; row 1 lists column 1.
    int rowstart[3] = {0, 3, 4};
    int rowind[4] = {2, 0, 2, 1};
    double rowval[4] = {1, 2, 3, 4};
    int colstart[3], colcount[3], colind[4];
    double colval[4];
    // Column 2 appears twice in row 0, so its values are summed into one entry, 1 + 3 = 4, and its
    // count is 1.
    lp_transpose_sum(rowstart, rowind, rowval, 3, 2, colstart, colcount, colind, colval);
    EXPECT_EQ(colcount[0], 1);
    EXPECT_EQ(colcount[1], 1);
    EXPECT_EQ(colcount[2], 1);
    EXPECT_EQ(colval[colstart[2]], 4.0);
    EXPECT_EQ(colind[colstart[1]], 1);

    int ind[5] = {4, 1, 4, 2, 1};
    double val[5] = {1, 2, 3, 4, 5};
    int mark[5] = {-1, -1, -1, -1, -1};
    // Repeated indices are summed at their first place: index 4 gets 1 + 3, index 1 gets 2 + 5,
    // and index 2 keeps 4. mark comes in as all -1 and must be handed back that way, so it can
    // serve another call without a reset.
    EXPECT_EQ(lp_merge_duplicates(ind, val, 0, 5, 0, mark), 3);
    EXPECT_EQ(ind[0], 4);
    EXPECT_EQ(val[0], 4.0);
    EXPECT_EQ(val[1], 7.0);
    EXPECT_EQ(ind[2], 2);
    for (int m : mark) EXPECT_EQ(m, -1);

    int starts[3] = {0, 2, 5}, ends[3] = {2, 4, 6};
    // Column 1 ends at 4 and column 2 begins at 5, so slot 4 is a gap; ending column 1 at 5 closes
    // it.
    EXPECT_TRUE(lp_matrix_has_gaps(3, starts, ends));
    int tight[3] = {2, 5, 6};
    EXPECT_FALSE(lp_matrix_has_gaps(3, starts, tight));
    EXPECT_FALSE(lp_matrix_has_gaps(0, starts, ends));

    LpSpec s;
    s.sense = "EE";
    s.cols = {{{0, 1.0}}, {{1, 2.0}}};
    Built b(s);
    EXPECT_EQ(lp_compact_columns(b.lp->data), 0);
    // found starts at 1 so that the check proves the call clears it. For an absent coefficient,
    // pos is the end of its column.
    int found = 1, pos = -1;
    lp_find_coef(b.lp->data, 0, 1, &found, &pos);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(pos, b.lp->data->matend[1]);
}

}  // namespace

namespace {

// A named column added to a problem without names: the stored columns get x1 .. xm first and
// the counter moves on to m; the new name is stored behind them.
TEST(Growth, NamedColumnsNameTheStoredOnesFirst) {
    LpSpec s;
    s.sense = "E";
    s.cols = {{{0, 1.0}}, {{0, 2.0}}, {}};
    Built b(s);
    ASSERT_EQ(b.lp->data->col_default_counter, -1);
    char nm[] = "named";
    char *names[1] = {nm};
    ASSERT_EQ(lp_append_cols(b.t.env, b.lp, 1, nullptr, nullptr, nullptr, nullptr, names), 0);
    const LpData *d = b.lp->data;
    ASSERT_NE(d->colnames, nullptr);
    EXPECT_STREQ(d->colnames[0], "x1");
    EXPECT_STREQ(d->colnames[2], "x3");
    EXPECT_STREQ(d->colnames[3], "named");
    // This compares addresses, not text.
    EXPECT_GT(d->colnames[3], d->colnames[2]);
    EXPECT_EQ(d->col_default_counter, 3);
    // A later unnamed column gets the next default number.
    ASSERT_EQ(lp_append_cols(b.t.env, b.lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Column 4 is x4, not x5: the number comes from the counter, which the given name did not
    // advance.
    EXPECT_STREQ(b.lp->data->colnames[4], "x4");
}

TEST(Growth, CapacitiesGrowByTheGrowthParameters) {
    LpSpec s;
    s.sense = "E";
    s.cols = {{{0, 1.0}}};
    s.spare_cols = 0;
    s.spare_nz = 0;
    Built b(s);
    ASSERT_EQ(QVRsetintparam(b.t.env, QVR_PARAM_COLGROWTH, 7), 0);
    ASSERT_EQ(QVRsetintparam(b.t.env, QVR_PARAM_NZGROWTH, 3), 0);
    // Two columns are needed and one is held. The growth is added to the needed count, 2 + 7 = 9,
    // not to the old capacity.
    ASSERT_EQ(lp_grow(b.t.env, b.lp, 2, 1, 1, 0, 0), 0);
    EXPECT_EQ(b.lp->data->col_capacity, 9);
    EXPECT_EQ(b.lp->data->nz_capacity, 1);   // already enough: kept
    // Five entries exceed the capacity of 1, so it becomes 5 + 3 = 8. Two columns already fit into
    // 9, so that capacity is not raised again.
    ASSERT_EQ(lp_grow(b.t.env, b.lp, 2, 1, 5, 0, 0), 0);
    EXPECT_EQ(b.lp->data->nz_capacity, 8);
    EXPECT_EQ(b.lp->data->col_capacity, 9);
}

}  // namespace
