#include <vector>

#include "model_fixture.h"

namespace {

// Two 'R' rows copied without range values, so they hold as equalities, over one column; a
// second column added directly takes the room the copy kept for range columns. With no growth
// reserve the arrays are then exactly full:
//   x0 + x1 = 1, x0 + 2 x1 = 2, 0 <= x <= 5, minimise -x0  (optimum 0 at x = (0, 1)).
struct RangedWithoutValues : ProblemFixture {
    RangedWithoutValues() {
        QVRsetintparam(t.env, QVR_PARAM_COLGROWTH, 0);
        QVRsetintparam(t.env, QVR_PARAM_ROWGROWTH, 0);
        QVRsetintparam(t.env, QVR_PARAM_NZGROWTH, 0);
        double obj = -1, lb = 0, ub = 5, rhs[2] = {1, 2}, val[2] = {1, 1};
        char sense[2] = {'R', 'R'};
        int beg = 0, cnt = 2, ind[2] = {0, 1};
        QVRcopylp(t.env, lp, 1, 2, 1, &obj, rhs, sense, &beg, &cnt, ind, val, &lb, &ub, nullptr);
        double obj1 = 0, val1[2] = {1, 2};
        QVRaddcols(t.env, lp, 1, 2, &obj1, &beg, ind, val1, &lb, &ub, nullptr);
    }
    double solve() {
        EXPECT_EQ(QVRdualopt(t.env, lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, lp), 1);
        double z = 99;
        EXPECT_EQ(QVRgetobjval(t.env, lp, &z), 0);
        return z;
    }
};

// Once range values exist every ranged row gets its range column, also the rows that had
// none: each way of bringing range values in must make room for them, and a range value given
// to such a row takes effect at once. Row 0 given the range 2 (1 <= x0 + x1 <= 3) lets x0 reach 2.
TEST(RangeValues, RowsRangedBeforeTheValuesGetTheirColumns) {
    struct Case {
        const char *name;
        int (*change)(QVRENVptr, QVRLPptr);
        double optimum;
    };
    const Case cases[] = {
        {"a new ranged row",
         [](QVRENVptr env, QVRLPptr lp) {
             double rhs = 0, rng = 1;   // no entries: 0 lies in [0, 1]
             char sense = 'R';
             int st = QVRnewrows(env, lp, 1, &rhs, &sense, &rng, nullptr);
             return st ? st : QVRcompletelp(env, lp);
         },
         0.0},
        {"a range value",
         [](QVRENVptr env, QVRLPptr lp) {
             int i = 0;
             double rng = 2;
             return QVRchgrngval(env, lp, 1, &i, &rng);
         },
         -2.0},
        {"a range value as a coefficient",
         [](QVRENVptr env, QVRLPptr lp) { return QVRchgcoef(env, lp, 0, -2, 2.0); }, -2.0},
        {"the ranged sense again, then a range value",
         [](QVRENVptr env, QVRLPptr lp) {
             int i = 0;
             char sense = 'R';
             double rng = 2;
             int st = QVRchgsense(env, lp, 1, &i, &sense);
             return st ? st : QVRchgrngval(env, lp, 1, &i, &rng);
         },
         -2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RangedWithoutValues f;
        EXPECT_DOUBLE_EQ(f.solve(), 0.0);
        ASSERT_EQ(c.change(f.t.env, f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.t.env, f.lp), 0);
        EXPECT_DOUBLE_EQ(f.solve(), c.optimum);
        EXPECT_EQ(f.t.errors.all(), "");
    }
}

// A range value set on a row that still waits in the pending-additions cache is kept when the
// row is applied, as it is for a stored row, and counts once the row becomes ranged.
TEST(RangeValues, ValueOfAPendingRowSurvivesTheFlush) {
    SmallModel m;
    ProblemFixture f;
    ASSERT_EQ(f.copy(m), 0);   // named rows: a row added without a name waits in the cache
    double rhs = 1;
    char sense = 'L';
    ASSERT_EQ(QVRnewrows(f.t.env, f.lp, 1, &rhs, &sense, nullptr, nullptr), 0);
    int row = 3;
    double rng = 6;
    ASSERT_EQ(QVRchgrngval(f.t.env, f.lp, 1, &row, &rng), 0);
    ASSERT_EQ(QVRcompletelp(f.t.env, f.lp), 0);
    double got[4] = {};
    ASSERT_EQ(QVRgetrngval(f.t.env, f.lp, got, 0, 3), 0);
    EXPECT_EQ(got[1], 4.0);
    EXPECT_EQ(got[3], 6.0);
}

// The slack a x - rhs of a ranged row held in a basis is the sum of its range column and of
// the artificial logical the simplex gave the row. Here a degenerate basic artificial (0)
// sits beside a range column at its upper bound (2): the empty row's activity 0 lies at the
// top of [-2, 0] and its slack is 2.
TEST(RangeValues, SlackOfARangedRowHoldsItsRangeColumnAndItsLogical) {
    ProblemFixture f;
    double obj = 4, lb = -1e20, ub = 1e20, rhs[2] = {-2, 2}, rng[2] = {0, 0}, val = 2;
    char sense[2] = {'R', 'G'};
    int beg = 0, cnt = 1, ind = 1;   // x free, minimise 4 x; row 0 empty, row 1: 2 x >= 2
    ASSERT_EQ(QVRcopylp(f.t.env, f.lp, 1, 2, 1, &obj, rhs, sense, &beg, &cnt, &ind, &val, &lb,
                        &ub, rng),
              0);
    ASSERT_EQ(QVRprimopt(f.t.env, f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.t.env, f.lp), 3);   // 0 is not -2
    int row = 0;
    double range = 2;
    ASSERT_EQ(QVRchgrngval(f.t.env, f.lp, 1, &row, &range), 0);
    ASSERT_EQ(QVRprimopt(f.t.env, f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.t.env, f.lp), 1);
    double x = 0, slack[2] = {9, 9};
    ASSERT_EQ(QVRsolution(f.t.env, f.lp, nullptr, nullptr, &x, nullptr, slack, nullptr), 0);
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(slack[0], 2.0);
    EXPECT_DOUBLE_EQ(slack[1], 0.0);
    double one = 9;
    ASSERT_EQ(QVRgetslack(f.t.env, f.lp, &one, 0, 0), 0);
    EXPECT_DOUBLE_EQ(one, 2.0);
}

}  // namespace
