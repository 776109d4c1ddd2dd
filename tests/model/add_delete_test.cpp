/*
 * Checks how additions, changes and deletions act on a small problem of two rows and three
 * columns, both through the public calls and by looking straight into the stored arrays. An added
 * row or column is either written into those arrays at once or held in a cache until a later call
 * makes the problem current. The tests therefore look at the stored counts and the cache before
 * they make a query that would apply the pending items. Others set start values, a scaling or a
 * constraint that refers to a column, then check that it follows the change or blocks it.
 */
#include <string>
#include <vector>

#include "env/memory.h"
#include "model/lin_container.h"
#include "model/model.h"
#include "model_fixture.h"

namespace {

// Two rows ('L' and 'G') over three columns, without names unless asked, with room for more.
struct TwoRows : ProblemFixture {
    explicit TwoRows(bool names = false) {
        double obj[3] = {1, 2, 3}, lb[3] = {0, 0, 0}, ub[3] = {5, 5, 5};
        double rhs[2] = {4, 1};
        char sense[2] = {'L', 'G'};
        int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 1}, ind[4] = {0, 1, 0, 1};
        double val[4] = {1, 2, 3, 4};
        char r0[] = "top", r1[] = "bottom", c0[] = "u", c1[] = "v", c2[] = "w";
        char *rn[2] = {r0, r1}, *cn[3] = {c0, c1, c2};
        // By rows the matrix reads 1*x0 + 3*x1 <= 4 and 2*x0 + 4*x2 >= 1. The activities and
        // slacks expected further down come from these numbers.
        QVRcopylpwnames(t.env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr,
                        names ? cn : nullptr, names ? rn : nullptr);
    }
    // Reads the cache directly instead of asking through a query, since a query may apply what is
    // pending and so change the answer.
    bool pending() const { return lp->data->cache && !lp->data->cache->empty; }
};

struct AddCase {
    const char *name;
    bool names;         // the problem keeps names
    int newcols;
    const char *sense;  // one row
    bool with_coefs;
    bool with_name;
    bool direct;        // expected: written straight into the arrays
};

// The first case meets every condition for a direct write. Each later one departs from it in a
// single respect, so a wrong result points at the condition that was missed.
const AddCase kAddCases[] = {
    {"plain row on an unnamed problem", false, 0, "E", true, false, true},
    {"named row on an unnamed problem", false, 0, "E", true, true, false},
    {"unnamed row on a named problem", true, 0, "E", true, false, false},
    {"row with a new column", false, 1, "E", true, false, false},
    {"ranged row with coefficients", false, 0, "R", true, false, false},
};

TEST(AddRows, ARowIntoAFullColumnGoesThroughTheCache) {
    TwoRows f;
    double rhs = 2;
    int beg = 0, ind = 0;   // column 0 ends where column 1 begins
    double val = 1;
    ASSERT_EQ(QVRaddrows(f.t.env, f.lp, 0, 1, 1, &rhs, nullptr, &beg, &ind, &val, nullptr,
                         nullptr),
              0);
    EXPECT_TRUE(f.pending());
    double a = 0;
    // The new row has index 2. Its coefficient must read back the same although the row was only
    // pending until now.
    ASSERT_EQ(QVRgetcoef(f.t.env, f.lp, 2, 0, &a), 0);
    EXPECT_EQ(a, 1);
}

TEST(AddRows, GoDirectlyOnlyWhenEverythingFits) {
    for (const AddCase &c : kAddCases) {
        SCOPED_TRACE(c.name);
        TwoRows f(c.names);
        double rhs = 2;
        int beg = 0, ind[1] = {2};   // the last column may grow into the free room
        double val[1] = {1};
        char rn[] = "extra";
        char *rnp[] = {rn};
        ASSERT_EQ(QVRaddrows(f.t.env, f.lp, c.newcols, 1, c.with_coefs ? 1 : 0, &rhs, c.sense,
                             &beg, ind, val, nullptr, c.with_name ? rnp : nullptr),
                  0);
        // The stored row count and the cache have to be checked before the coefficient query
        // below, which applies pending rows. QVRgetnumrows gives 3 either way, so it counts
        // pending rows as well.
        EXPECT_EQ(f.lp->data->rows == 3, c.direct);
        EXPECT_EQ(f.pending(), !c.direct);
        EXPECT_EQ(QVRgetnumrows(f.t.env, f.lp), 3);
        double a = 0;
        ASSERT_EQ(QVRgetcoef(f.t.env, f.lp, 2, 2, &a), 0);   // makes the problem current
        EXPECT_EQ(a, 1);
        if (c.names) {
            char *nm[3];
            char store[64];
            int surplus = 0;
            ASSERT_EQ(QVRgetrowname(f.t.env, f.lp, nm, store, 64, &surplus, 0, 2), 0);
            if (c.with_name) EXPECT_EQ(std::string(nm[2]), "extra");
            else EXPECT_EQ(nm[2][0], 'c');   // a default name
        }
    }
    TwoRows f;
    double obj = 1;
    EXPECT_EQ(QVRaddrows(f.t.env, f.lp, 1, 0, 0, &obj, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
              0);
    EXPECT_EQ(QVRgetnumcols(f.t.env, f.lp), 3);   // no rows: the new column is not added
    // Column 3 is one past the last column, and row 2 below is one past the last row. The two
    // calls report different codes, and the row count afterwards shows that the refused row was
    // not added.
    int beg = 0, bad = 3;
    double v = 1;
    EXPECT_EQ(QVRaddrows(f.t.env, f.lp, 0, 1, 1, &obj, nullptr, &beg, &bad, &v, nullptr, nullptr),
              1201);
    int badrow = 2;
    EXPECT_EQ(QVRaddcols(f.t.env, f.lp, 1, 1, &obj, &beg, &badrow, &v, nullptr, nullptr, nullptr),
              1203);
    EXPECT_EQ(QVRgetnumrows(f.t.env, f.lp), 2);
}

// Start primal values x = 1 and slacks as rhs - activity ('L') and activity - rhs ('G').
void give_start(Problem *lp) {
    ASSERT_EQ(lp_new_start(lp), 0);
    // The arrays are sized by capacity, not by the present counts, which leaves room behind the
    // entries filled in here.
    StartInfo *s = lp->start;
    const LpData *d = lp->data;
    s->x = alloc_zeroed<double>(d->col_capacity);
    s->dj = alloc_zeroed<double>(d->col_capacity);
    s->slack = alloc_zeroed<double>(d->row_capacity);
    s->pi = alloc_zeroed<double>(d->row_capacity);
    for (int j = 0; j < d->cols; ++j) s->x[j] = 1;
    s->slack[0] = 4 - 4;   // row 0: 1 + 3
    s->slack[1] = 6 - 1;   // row 1: 2 + 4
    s->pi[0] = 0.5;
    s->pi[1] = -2;
}

TEST(AddRows, NewRowSlacksFollowTheSignOfTheirSense) {
    TwoRows f;
    give_start(f.lp);
    double rhs[3] = {4, 4, 4};
    char sense[3] = {'L', 'G', 'R'};
    int beg[3] = {0, 2, 4}, ind[6] = {0, 1, 0, 1, 0, 1};
    double val[6] = {2, 3, 2, 3, 2, 3};
    // Each new row is 2*x0 + 3*x1, so its activity at x = 1 is 5 against a right-hand side of 4.
    ASSERT_EQ(QVRaddrows(f.t.env, f.lp, 0, 3, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    // Column 0 has no free room, so the rows wait in the cache. They must be applied before the
    // slack array is read directly, and its pointer is taken only afterwards.
    ASSERT_EQ(QVRcompletelp(f.t.env, f.lp), 0);
    ASSERT_NE(f.lp->start, nullptr);
    const double *slack = f.lp->start->slack;
    EXPECT_DOUBLE_EQ(slack[2], 4 - 5);   // 'L': rhs - activity
    EXPECT_DOUBLE_EQ(slack[3], 5 - 4);   // 'G': activity - rhs
    EXPECT_DOUBLE_EQ(slack[4], 5 - 4);   // 'R' as 'G'
}

TEST(ChangeSense, NegatesStartValuesBetweenSlackGroups) {
    TwoRows f;
    give_start(f.lp);
    int row = 0;
    char e = 'E', g = 'G';
    // 'L' and 'E' share a sign convention, so this change leaves slack and dual value alone.
    ASSERT_EQ(QVRchgsense(f.t.env, f.lp, 1, &row, &e), 0);
    EXPECT_EQ(f.lp->start->slack[0], 0);
    EXPECT_EQ(f.lp->start->pi[0], 0.5);
    // The slack was 0, which would hide a change of sign. With 3 in its place, the move from 'E'
    // to 'G' must give -3, and the dual value goes from 0.5 to -0.5.
    f.lp->start->slack[0] = 3;
    ASSERT_EQ(QVRchgsense(f.t.env, f.lp, 1, &row, &g), 0);
    EXPECT_EQ(f.lp->start->slack[0], -3);
    EXPECT_EQ(f.lp->start->pi[0], -0.5);
    // A rhs change of a 'G' row moves its slack the other way.
    double r = 5;
    ASSERT_EQ(QVRchgrhs(f.t.env, f.lp, 1, &row, &r), 0);
    EXPECT_EQ(f.lp->start->slack[0], -3 - (5 - 4));
    EXPECT_EQ(QVRchgsense(f.t.env, f.lp, 1, &row, nullptr), 1004);
    int bad = 2;
    EXPECT_EQ(QVRchgsense(f.t.env, f.lp, 1, &bad, &g), 1203);
}

TEST(ChangeRange, ValueWaitsUntilTheRowIsRanged) {
    TwoRows f;
    int row = 1;
    double r = 6;
    ASSERT_EQ(QVRchgrngval(f.t.env, f.lp, 1, &row, &r), 0);
    // With range_end equal to the column count there is no range column yet: the value is kept,
    // but the 'G' row has no use for it.
    EXPECT_EQ(f.lp->data->range_end, f.lp->data->cols);
    char s = 'R';
    ASSERT_EQ(QVRchgsense(f.t.env, f.lp, 1, &row, &s), 0);
    const LpData *d = f.lp->data;
    // Once the row is 'R', one range column stands directly behind the ordinary columns, with
    // bounds 0 and 6 taken from the value given earlier.
    ASSERT_EQ(d->range_end, d->cols + 1);
    EXPECT_EQ(d->lb[d->cols], 0);
    EXPECT_EQ(d->ub[d->cols], 6);
    double got = 0;
    ASSERT_EQ(QVRgetrngval(f.t.env, f.lp, &got, 1, 1), 0);
    EXPECT_EQ(got, 6);
}

// An extension constraint referring to column 2; returns the column's entry.
LinColumnEntry *attach_lin(Environment *env, Problem *lp) {
    EXPECT_EQ(lin_container_ensure(env, lp), 0);
    LinContainer *c = lp->data->lin;
    LinColumnEntry *e = nullptr;
    LinObject *o = nullptr;
    EXPECT_EQ(lin_column_entry_get(c->tables[LIN_TABLE_COLUMNS], 2, &e), 0);
    EXPECT_EQ(lin_object_create(env, c, &o, nullptr, -1, 0), 0);
    EXPECT_EQ(lin_add_var_refs(o, &o->references, &e, 1, LIN_REF_PLAIN, 1), 0);
    EXPECT_EQ(lin_list_append(&c->objects, o), 0);
    return e;
}

TEST(Delete, RefusedByAnExtensionConstraintChangesNothing) {
    TwoRows f(true);
    // The entry pointer is held across the deletions below, so its position has to be updated in
    // place.
    const LinColumnEntry *e = attach_lin(f.t.env, f.lp);
    double before[3];
    QVRgetobj(f.t.env, f.lp, before, 0, 2);
    // The range covers column 1, which nothing refers to, and column 2, which the constraint uses.
    // One referenced column is enough to refuse the whole call.
    EXPECT_EQ(QVRdelcols(f.t.env, f.lp, 1, 2), QVRERR_BAD_ARGUMENT);
    int del[3] = {0, 0, 1};
    EXPECT_EQ(QVRdelsetcols(f.t.env, f.lp, del), QVRERR_BAD_ARGUMENT);
    // A refused call also leaves the caller's marks as they were passed in.
    EXPECT_EQ(del[2], 1);
    EXPECT_EQ(QVRgetnumcols(f.t.env, f.lp), 3);
    double after[3];
    QVRgetobj(f.t.env, f.lp, after, 0, 2);
    EXPECT_EQ(std::vector<double>(after, after + 3), std::vector<double>(before, before + 3));
    // Rows are not referenced; deleting columns the constraint does not use moves its entry.
    ASSERT_EQ(QVRdelrows(f.t.env, f.lp, 1, 1), 0);
    // Removing column 0 shifts the referenced column from 2 to 1.
    ASSERT_EQ(QVRdelcols(f.t.env, f.lp, 0, 0), 0);
    EXPECT_EQ(lin_entry_position(e), 1);
    // A 1 marks a column to delete. Column 0 goes, and the referenced column moves from 1 to 0 as
    // the only one left.
    int keep[2] = {1, 0};
    ASSERT_EQ(QVRdelsetcols(f.t.env, f.lp, keep), 0);
    EXPECT_EQ(lin_entry_position(e), 0);
    EXPECT_EQ(QVRgetnumcols(f.t.env, f.lp), 1);
}

TEST(Delete, AllRowsUnscaleTheProblem) {
    TwoRows f;
    LpData *d = f.lp->data;
    d->matval[0] = 1e-4;   // spread wide enough to need scaling
    d->matval[3] = 1e5;
    lp_compute_scaling(f.t.env, f.lp, 0);
    lp_rescale(f.t.env, f.lp);
    // Without this check the test would pass even if no scaling had ever been applied.
    ASSERT_TRUE(lp_is_scaled(f.lp, nullptr));
    ASSERT_EQ(QVRdelrows(f.t.env, f.lp, 0, 1), 0);
    EXPECT_FALSE(lp_is_scaled(f.lp, nullptr));
    EXPECT_EQ(d->saved_row_scale, nullptr);
    double ub[3];
    // The bound must read as the 5 it was created with, now that the scaling is gone.
    ASSERT_EQ(QVRgetub(f.t.env, f.lp, ub, 0, 2), 0);
    EXPECT_EQ(ub[0], 5);
}

TEST(Delete, NamesAreDroppedAndMadeAgainOnRename) {
    TwoRows f(true);
    ASSERT_EQ(QVRdelnames(f.t.env, f.lp), 0);
    EXPECT_EQ(f.lp->data->rownames, nullptr);
    EXPECT_EQ(f.lp->data->colnames, nullptr);
    EXPECT_EQ(QVRchgcolname(f.t.env, f.lp, 0, nullptr, nullptr), 1004);
    int none = 0;
    char *nn = nullptr;
    // A count of zero with non-null arrays renames nothing but still creates default names. They
    // count from one, so column 2 becomes "x3".
    ASSERT_EQ(QVRchgcolname(f.t.env, f.lp, 0, &none, &nn), 0);
    char *nm[3];
    char store[32];
    int surplus = 0;
    ASSERT_EQ(QVRgetcolname(f.t.env, f.lp, nm, store, 32, &surplus, 0, 2), 0);
    EXPECT_EQ(std::string(nm[2]), "x3");
    EXPECT_EQ(QVRchgrowname(f.t.env, f.lp, 0, nullptr, nullptr), 0);
}

TEST(NewCols, TypesMakeTheProblemMixedIntegerEvenInTheCache) {
    // Each pair is the problem type before the call and the type expected once an integer column
    // is added.
    struct Case { int type; int expected; } cases[] = {{0, 1}, {5, 7}, {10, 11}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        TwoRows f;
        f.lp->type = c.type;
        char name[] = "named";   // names on an unnamed problem send the columns to the cache
        char *names[] = {name};
        char type = 'I';
        ASSERT_EQ(QVRnewcols(f.t.env, f.lp, 1, nullptr, nullptr, nullptr, &type, names), 0);
        EXPECT_TRUE(f.pending());
        // The type is read from the problem itself while the column is still pending, so it must
        // change at once and not when the cache is applied.
        EXPECT_EQ(f.lp->type, c.expected);
    }
}

TEST(AddRows, NamedRowsAfterARenameKeepEveryName) {
    TwoRows f(true);
    int row = 0;
    char longer[] = "a-much-longer-top-row-name";
    char *nn[] = {longer};
    ASSERT_EQ(QVRchgrowname(f.t.env, f.lp, 1, &row, nn), 0);
    char longest[] = "an-even-longer-name-for-the-top-row";   // placed behind the others
    nn[0] = longest;
    ASSERT_EQ(QVRchgrowname(f.t.env, f.lp, 1, &row, nn), 0);
    double rhs = 1;
    char extra[] = "x";
    char *rn[] = {extra};
    ASSERT_EQ(QVRnewrows(f.t.env, f.lp, 1, &rhs, nullptr, nullptr, rn), 0);
    EXPECT_EQ(f.lp->data->rows, 3);   // written directly behind the stored names
    char *got[3];
    char store[128];
    int surplus = 0;
    ASSERT_EQ(QVRgetrowname(f.t.env, f.lp, got, store, 128, &surplus, 0, 2), 0);
    // The row must show its latest name, and its neighbour's name must have survived both renames
    // and the addition.
    EXPECT_EQ(std::string(got[0]), longest);
    EXPECT_EQ(std::string(got[1]), "bottom");
    EXPECT_EQ(std::string(got[2]), "x");
}

}  // namespace
