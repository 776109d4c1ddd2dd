/*
 * Scales small models with known, random or extreme entries and compares the data held in LpData
 * with factors worked out by hand, and the answers of the queries with the caller's model. Mode 0
 * equilibrates, mode 1 is the geometric variant, and a scaling_mode of -2 marks a matrix that was
 * left alone. Held values are in scaled units; user units are seen through the queries, after
 * unscaling or in a clone. The later tests look at the ends of the number range, where a scaled
 * bound could pass for infinite or a narrow column for fixed, both at the scaling itself and at
 * changes made afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "lp_builder.h"

namespace {

// rows (1, 100) and (2, 50)
LpSpec two_by_two() {
    // Each column has one finite and one infinite bound, x0 in [1, 1e20] and x1 in [-1e20, 8], so
    // the tests can see that a finite bound is scaled and an infinite one is not.
    LpSpec s;
    s.sense = "LL";
    s.rhs = {10, 0};
    s.cols = {{{0, 1.0}, {1, 2.0}}, {{0, 100.0}, {1, 50.0}}};
    s.obj = {3, 0};
    s.lb = {1, -1e20};
    s.ub = {1e20, 8};
    return s;
}

TEST(Scaling, EquilibrationOfKnownMatrix) {
    TestEnv t;
    Problem *lp = build_lp(t.env, two_by_two());
    ASSERT_NE(lp, nullptr);
    lp_apply_scaling_param(t.env, lp, 0);
    const LpData *d = lp->data;
    ASSERT_TRUE(lp_is_scaled(lp, nullptr));
    EXPECT_EQ(d->scaling_mode, 0);
    // A row factor is the largest magnitude in its row, 100 and 50. Held entries are divided by
    // the row factor and then by the column factor.
    EXPECT_DOUBLE_EQ(d->row_scale[0], 100.0);
    EXPECT_DOUBLE_EQ(d->row_scale[1], 50.0);
    // After the row step column 0 holds 1 / 100 = 0.01 and 2 / 50 = 0.04, so its factor is 0.04
    // and its entries become 0.25 and 1. Column 1 is already at 1 and 1.
    EXPECT_DOUBLE_EQ(d->col_scale[0], 0.04);
    EXPECT_DOUBLE_EQ(d->col_scale[1], 1.0);
    EXPECT_DOUBLE_EQ(held_coef(lp, 0, 0), 0.25);
    EXPECT_DOUBLE_EQ(held_coef(lp, 0, 1), 1.0);
    EXPECT_DOUBLE_EQ(held_coef(lp, 1, 0), 1.0);
    EXPECT_DOUBLE_EQ(held_coef(lp, 1, 1), 1.0);
    // The right-hand side is divided by its row factor, 10 / 100. A cost is divided by the column
    // factor, 3 / 0.04 = 75, while a bound is multiplied by it, 1 * 0.04, so that cost times value
    // stays the same.
    EXPECT_DOUBLE_EQ(d->rhs[0], 0.1);
    EXPECT_EQ(d->rhs[1], 0.0);
    EXPECT_DOUBLE_EQ(d->obj[0], 75.0);
    EXPECT_DOUBLE_EQ(d->lb[0], 0.04);
    EXPECT_EQ(d->ub[0], 1e20);
    EXPECT_EQ(d->lb[1], -1e20);

    // Unscaling restores user units and keeps the factors for a later rescale.
    lp_unscale(t.env, lp);
    EXPECT_FALSE(lp_is_scaled(lp, nullptr));
    EXPECT_TRUE(lp_has_saved_scaling(lp));
    const LpSpec s = two_by_two();
    for (int j = 0; j < 2; ++j)
        for (auto [i, v] : s.cols[j]) EXPECT_NEAR(held_coef(lp, i, j), v, 1e-12 * std::fabs(v));
    // These values went through a division and a multiplication, so they may be off by rounding
    // and get a tolerance. The infinite bound is compared exactly, as it isn't scaled.
    EXPECT_NEAR(d->rhs[0], 10.0, 1e-12);
    EXPECT_NEAR(d->obj[0], 3.0, 1e-12);
    EXPECT_NEAR(d->lb[0], 1.0, 1e-12);
    EXPECT_EQ(d->ub[0], 1e20);
    lp_apply_scaling_param(t.env, lp, 0);
    EXPECT_TRUE(lp_is_scaled(lp, nullptr));

    // Unlike lp_unscale, which keeps the factors, this call also drops the saved ones and sets the
    // mode to -1. It starts here from a problem that is scaled again.
    EXPECT_EQ(QVRunscaleprob(t.env, lp), 0);
    EXPECT_EQ(d->scaling_mode, -1);
    EXPECT_EQ(d->saved_row_scale, nullptr);
    EXPECT_NEAR(held_coef(lp, 1, 1), 50.0, 1e-12);
    QVRfreeprob(t.env, &lp);
}

TEST(Scaling, WellScaledOrEmptyMatricesAreLeftAlone) {
    TestEnv t;
    LpSpec good;
    // The magnitudes lie between 0.5 and 4, close enough to 1 for the matrix to be left as it is.
    good.sense = "EE";
    good.cols = {{{0, 0.5}, {1, 2.0}}, {{0, -4.0}, {1, 1.0}}};
    LpSpec zero;
    zero.sense = "E";
    // An entry of 1e-14 doesn't count, so this matrix is treated as empty just as if both entries
    // were 0.
    zero.cols = {{{0, 0.0}}, {{0, 1e-14}}};
    for (const LpSpec &s : {good, zero}) {
        Problem *lp = build_lp(t.env, s);
        ASSERT_NE(lp, nullptr);
        lp_apply_scaling_param(t.env, lp, 1);
        EXPECT_EQ(lp->data->scaling_mode, -2);
        EXPECT_FALSE(lp_is_scaled(lp, nullptr));
        // The verdict stands when the scaling method changes.
        lp_apply_scaling_param(t.env, lp, 0);
        EXPECT_EQ(lp->data->scaling_mode, -2);
        EXPECT_EQ(lp->data->saved_col_scale, nullptr);
        QVRfreeprob(t.env, &lp);
    }
}

TEST(Scaling, ZeroEntriesLeaveTheScaledMatrix) {
    TestEnv t;
    LpSpec s = two_by_two();
    s.cols[1].push_back({2, 0.0});
    s.sense = "LLE";
    Problem *lp = build_lp(t.env, s);
    ASSERT_NE(lp, nullptr);
    // Column 1 holds 100, 50 and a stored 0 in row 2. Scaling drops the stored zero, so the count
    // goes from 3 to 2, and matend has to follow or a walk over the column would still meet it.
    EXPECT_EQ(lp->data->matcnt[1], 3);
    lp_apply_scaling_param(t.env, lp, 0);
    EXPECT_EQ(lp->data->matcnt[1], 2);
    EXPECT_EQ(lp->data->matend[1], lp->data->matbeg[1] + 2);
    QVRfreeprob(t.env, &lp);
}

TEST(Scaling, GeometricMakesRankOneMatrixUnit) {
    TestEnv t;
    // a_ij = u_i v_j with u = (1, 30, 0.2), v = (2, 0.01, 500): every scaled entry becomes 1.
    const double u[] = {1, 30, 0.2}, v[] = {2, 0.01, 500};
    LpSpec s;
    s.sense = "LGE";
    for (int j = 0; j < 3; ++j) {
        s.cols.push_back({});
        // Row 1 is negated, because the factors must come from magnitudes alone; the check below
        // takes fabs for the same reason. The entries run from 0.2 * 0.01 = 0.002 to 30 * 500 =
        // 15000 in magnitude.
        for (int i = 0; i < 3; ++i) s.cols[j].push_back({i, (i == 1 ? -1 : 1) * u[i] * v[j]});
    }
    Problem *lp = build_lp(t.env, s);
    ASSERT_NE(lp, nullptr);
    lp_apply_scaling_param(t.env, lp, 1);
    ASSERT_EQ(lp->data->scaling_mode, 1);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::fabs(held_coef(lp, i, j)), 1.0, 1e-12);
    lp_unscale(t.env, lp);
    for (int j = 0; j < 3; ++j)
        for (auto [i, a] : s.cols[j]) EXPECT_NEAR(held_coef(lp, i, j), a, 1e-12 * std::fabs(a));
    QVRfreeprob(t.env, &lp);
}

TEST(Scaling, GeometricWithoutSpreadIsPlainEquilibration) {
    TestEnv t;
    LpSpec s;   // column ratios 1.05 and 1.1, below 1/0.9; row 1 is large
    s.sense = "EE";
    s.cols = {{{0, 1.0}, {1, 1.05}}, {{0, 100.0}, {1, 110.0}}};
    // Two problems from one spec, scaled under either mode, so the factors can be compared with
    // each other instead of with worked numbers. The first still reports mode 1, although its
    // factors are those of mode 0.
    Problem *geo = build_lp(t.env, s), *equi = build_lp(t.env, s);
    lp_apply_scaling_param(t.env, geo, 1);
    lp_apply_scaling_param(t.env, equi, 0);
    ASSERT_EQ(geo->data->scaling_mode, 1);
    for (int i = 0; i < 2; ++i) EXPECT_DOUBLE_EQ(geo->data->row_scale[i], equi->data->row_scale[i]);
    for (int j = 0; j < 2; ++j) EXPECT_DOUBLE_EQ(geo->data->col_scale[j], equi->data->col_scale[j]);
    QVRfreeprob(t.env, &geo);
    QVRfreeprob(t.env, &equi);
}

TEST(Scaling, RangeColumnFollowsItsRowFactor) {
    TestEnv t;
    LpSpec s;
    s.sense = "RE";
    s.rngval = {8, 0};
    s.cols = {{{0, 4.0}, {1, 0.01}}, {{0, 0.5}, {1, 0.02}}};
    Problem *lp = build_lp(t.env, s);
    ASSERT_NE(lp, nullptr);
    lp_apply_scaling_param(t.env, lp, 0);
    const LpData *d = lp->data;
    // Column 2 is the range column of row 0, with entry -1 and upper bound 8. Its factor is 1 / 4
    // = 0.25, which keeps the held entry at -1 / 4 / 0.25 = -1 and takes the bound to 8 * 0.25 =
    // 2.
    ASSERT_DOUBLE_EQ(d->row_scale[0], 4.0);
    EXPECT_DOUBLE_EQ(d->col_scale[2], 0.25);
    EXPECT_DOUBLE_EQ(held_coef(lp, 0, 2), -1.0);
    EXPECT_DOUBLE_EQ(d->ub[2], 2.0);
    // A rebuild on the scaled problem gives the same column.
    ASSERT_EQ(lp_build_range_columns(lp), 0);
    EXPECT_DOUBLE_EQ(d->ub[2], 2.0);
    EXPECT_DOUBLE_EQ(d->saved_col_scale[2], 0.25);
    QVRfreeprob(t.env, &lp);
}

TEST(Scaling, UnscaleprobRefusesDerivedKindsSilently) {
    TestEnv t;
    Problem *lp = build_lp(t.env, two_by_two());
    lp_apply_scaling_param(t.env, lp, 0);
    // Only the type is changed and the data stay those of a scaled LP, so the refusal rests on the
    // type alone. It is put back before the problem is freed.
    lp->type = PROB_RELAXED_MILP;
    EXPECT_EQ(QVRunscaleprob(t.env, lp), 1023);
    EXPECT_TRUE(lp_is_scaled(lp, nullptr));
    EXPECT_EQ(QVRunscaleprob(nullptr, lp), 1002);
    EXPECT_EQ(t.errors.all(), "");
    lp->type = PROB_LP;
    QVRfreeprob(t.env, &lp);
}

TEST(Scaling, CloneOfScaledProblemIsUnscaled) {
    TestEnv t;
    LpSpec s = two_by_two();
    // Row 0 becomes ranged, so the two structural columns are followed by a range column at index
    // 2. That gives range_end 3, and the L row adds one more for slack_end 4.
    s.sense = "RL";
    s.rngval = {5, 0};
    Problem *lp = build_lp(t.env, s);
    ASSERT_EQ(QVRcopyobjname(t.env, lp, "cost"), 0);
    lp->data->obj_offset = 2.5;
    lp_apply_scaling_param(t.env, lp, 0);
    ASSERT_TRUE(lp_is_scaled(lp, nullptr));
    int st = -1;
    Problem *copy = QVRcloneprob(t.env, lp, &st);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_FALSE(lp_is_scaled(copy, nullptr));
    const LpData *d = copy->data;
    EXPECT_EQ(d->range_end, 3);
    EXPECT_EQ(d->slack_end, 4);
    for (int j = 0; j < 2; ++j)
        for (auto [i, v] : s.cols[j]) EXPECT_NEAR(held_coef(copy, i, j), v, 1e-12 * std::fabs(v));
    EXPECT_NEAR(d->rhs[0], 10.0, 1e-12);
    EXPECT_NEAR(d->obj[0], 3.0, 1e-12);
    EXPECT_NEAR(d->lb[0], 1.0, 1e-12);
    EXPECT_NEAR(d->ub[1], 8.0, 1e-12);
    EXPECT_EQ(d->ub[2], 5.0);   // the range column in user units
    EXPECT_EQ(held_coef(copy, 0, 2), -1.0);
    EXPECT_EQ(copy->start, nullptr);
    EXPECT_EQ(copy->solution, nullptr);
    EXPECT_STREQ(d->objname, "cost");
    EXPECT_EQ(d->obj_offset, 2.5);
    QVRfreeprob(t.env, &copy);
    QVRfreeprob(t.env, &lp);
}

// Entries of 1e25 next to moderate ones give column factors far above 1 (the rows of the
// ranged row 0 and of row 1 both hold one), and the tiny entries of ranged row 2 against its
// range give its range column a large factor too.
LpSpec extreme_columns() {
    LpSpec s;
    s.sense = "RLR";
    s.rhs = {3.29, 1, 2e-12};
    // The range columns of rows 0 and 2 are columns 3 and 4. Plain equilibration would give row 2
    // the factor 3e-12 and its range column 1 / 3e-12, about 3.3e11, which would take the range
    // 5e9 to about 1.7e21, past the infinite 1e20.
    s.rngval = {8e-25, 0, 5e9};
    s.cols = {{{0, -9.30}, {1, 7.64e25}, {2, 1e-12}},
              {{0, -5.53e25}},
              {{1, 3.0}, {2, 3e-12}}};
    s.obj = {0, -9.05, 3.41};
    s.lb = {2, 0, -4e16};
    s.ub = {1e20, 1, 1};
    return s;
}

// The caller's bounds and range values through the queries, relative to 1e-12.
void expect_caller_bounds(QVRENVptr env, Problem *lp, const LpSpec &s) {
    // The tolerance is relative to the wanted value, so a bound or range of 0 must come back as
    // exactly 0. The ASSERT checks leave only this helper, not the test that called it.
    const int n = (int)s.cols.size(), m = (int)s.sense.size();
    std::vector<double> lb(n), ub(n), rng(m);
    ASSERT_EQ(QVRgetlb(env, lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(QVRgetub(env, lp, ub.data(), 0, n - 1), 0);
    ASSERT_EQ(QVRgetrngval(env, lp, rng.data(), 0, m - 1), 0);
    for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(lb[j], s.lb[j], 1e-12 * std::fabs(s.lb[j])) << "column " << j;
        EXPECT_NEAR(ub[j], s.ub[j], 1e-12 * std::fabs(s.ub[j])) << "column " << j;
    }
    for (int i = 0; i < m; ++i)
        EXPECT_NEAR(rng[i], s.rngval[i], 1e-12 * std::fabs(s.rngval[i])) << "row " << i;
}

// Every bound that is finite for the caller, of a structural or a range column, is held
// finite, however the data are scaled.
void expect_held_finite(const Problem *lp, const LpSpec &s) {
    const LpData *d = lp->data;
    // Up to range_end the columns are the structural ones followed by the range columns; slacks
    // come after that and aren't looked at.
    for (int j = 0; j < d->range_end; ++j) {
        double lb = 0.0, ub = 0.0;
        if (j < d->cols) {
            lb = s.lb[j];
            ub = s.ub[j];
        } else {
            // The first entry of a range column names its row, which leads to the caller's range
            // value r. The column runs over [0, r], or over [r, 0] when r is negative.
            const double r = s.rngval[d->matind[d->matbeg[j]]];
            (r < 0 ? lb : ub) = r;
        }
        // Both sides are truth values, so the check works in two directions: a finite bound must
        // be held inside 1e17, and an infinite one must not come back inside it. The held limit is
        // lower than the caller's 1e20, which leaves no finite bound close to infinity.
        EXPECT_EQ(d->lb[j] > -1e17, lb > -1e20) << "column " << j << " held " << d->lb[j];
        EXPECT_EQ(d->ub[j] < 1e17, ub < 1e20) << "column " << j << " held " << d->ub[j];
    }
}

TEST(Scaling, FiniteBoundsStayFiniteWhateverTheFactors) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TestEnv t;
        const LpSpec s = extreme_columns();
        Problem *lp = build_lp(t.env, s);
        ASSERT_NE(lp, nullptr);
        lp_apply_scaling_param(t.env, lp, mode);
        ASSERT_TRUE(lp_is_scaled(lp, nullptr));
        expect_held_finite(lp, s);
        EXPECT_EQ(held_coef(lp, 2, 4), -1.0);   // range column of row 2 keeps factor 1 / r
        // Asked twice: here the queries have to translate from scaled data, and after
        // QVRunscaleprob they read data that were put back to user units.
        expect_caller_bounds(t.env, lp, s);
        ASSERT_EQ(QVRunscaleprob(t.env, lp), 0);
        expect_caller_bounds(t.env, lp, s);
        QVRfreeprob(t.env, &lp);
    }
}

// A change made while the data are scaled whose value would be held at or beyond the
// infinite magnitude is made on unscaled data instead.
TEST(Scaling, ChangesThatWouldOverflowTheScaledValueKeepIt) {
    struct Case {
        const char *name;
        std::function<int(QVRENVptr, Problem *)> change;
        double lb1, rng0, rng2;   // the caller's values after the change
        char sense2;
    };
    const int col1 = 1, row2 = 2;
    const char lower = 'L', ranged = 'R';
    // Both values are finite for the caller, but a column factor of 1e4 would already take them to
    // 9e20 and 4e20 in magnitude, past the infinite 1e20.
    const double big_bound = -9e16, big_range = 4e16;
    // The range of row 2 is reached in three ways: directly, as the coefficient of column -2, and
    // through the sense. The lambdas hold references to the locals above, which outlive them.
    const Case cases[] = {
        {"bound", [&](QVRENVptr e, Problem *p) { return QVRchgbds(e, p, 1, &col1, &lower, &big_bound); },
         big_bound, 8e-25, 5e9, 'R'},
        {"range value", [&](QVRENVptr e, Problem *p) { return QVRchgrngval(e, p, 1, &row2, &big_range); },
         0, 8e-25, big_range, 'R'},
        {"range coefficient", [&](QVRENVptr e, Problem *p) { return QVRchgcoef(e, p, 2, -2, big_range); },
         0, 8e-25, big_range, 'R'},
        {"sense", [&](QVRENVptr e, Problem *p) {
             // The range value is set while the row is an L row, so it has no effect on a range
             // column yet. Turning the row back to R brings the value in, and at that step it has
             // to fit the scaled data.
             int st = QVRchgsense(e, p, 1, &row2, "L");
             if (!st) st = QVRchgrngval(e, p, 1, &row2, &big_range);
             return st ? st : QVRchgsense(e, p, 1, &row2, &ranged); },
         0, 8e-25, big_range, 'R'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv t;
        LpSpec s = extreme_columns();
        Problem *lp = build_lp(t.env, s);
        ASSERT_NE(lp, nullptr);
        lp_apply_scaling_param(t.env, lp, 1);
        ASSERT_TRUE(lp_is_scaled(lp, nullptr));
        ASSERT_EQ(c.change(t.env, lp), 0);
        // The spec is brought up to date with the change, so that the helpers compare against the
        // model the caller now has. Whether the problem is still scaled at this point isn't
        // checked, since the change may have undone it.
        s.lb[1] = c.lb1;
        s.rngval[0] = c.rng0;
        s.rngval[2] = c.rng2;
        expect_caller_bounds(t.env, lp, s);
        expect_held_finite(lp, s);
        char sense = 0;
        ASSERT_EQ(QVRgetsense(t.env, lp, &sense, 2, 2), 0);
        EXPECT_EQ(sense, c.sense2);
        // The next scaling fits the new value.
        lp_apply_scaling_param(t.env, lp, 1);
        EXPECT_TRUE(lp_is_scaled(lp, nullptr));
        expect_caller_bounds(t.env, lp, s);
        QVRfreeprob(t.env, &lp);
    }
}

// 1e4 x + 1e-4 y <= 1 with y in [ylb, 0]: scaling gives y a factor near 1e-8, which would
// bring its bounds within 1e-10 of each other, where the optimisers fix a column.
LpSpec narrow_column(double ylb) {
    LpSpec s;
    s.sense = "L";
    s.rhs = {1};
    // The row factor is 1e4, which leaves y with 1e-4 / 1e4 = 1e-8. A lower bound of -1e-4 times
    // that factor would be held as -1e-12, a width far below 1e-10. The large cost on y makes such
    // a tiny move visible in the objective.
    s.cols = {{{0, 1e4}}, {{0, 1e-4}}};
    s.obj = {1, -1e6};
    s.lb = {0, ylb};
    s.ub = {1e20, 0};
    return s;
}

TEST(Scaling, ColumnTheCallerMayMoveIsNotFixedByTheScaling) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TestEnv t;
        Problem *lp = build_lp(t.env, narrow_column(-1e-4));
        ASSERT_NE(lp, nullptr);
        lp_apply_scaling_param(t.env, lp, mode);
        ASSERT_TRUE(lp_is_scaled(lp, nullptr));
        EXPECT_GE(lp->data->ub[1] - lp->data->lb[1], 1e-10);
        QVRfreeprob(t.env, &lp);

        // The same bounds set on the scaled problem of a free y.
        lp = build_lp(t.env, narrow_column(-1e20));
        lp_apply_scaling_param(t.env, lp, mode);
        ASSERT_TRUE(lp_is_scaled(lp, nullptr));
        const int y = 1;
        const char lower = 'L';
        const double v = -1e-4;
        // y was free when the scaling was made, so no width limited its factor. The change
        // therefore can't just multiply the value into scaled units, or the column would end up
        // narrower than 1e-10.
        ASSERT_EQ(QVRchgbds(t.env, lp, 1, &y, &lower, &v), 0);
        EXPECT_GE(lp->data->ub[1] - lp->data->lb[1], 1e-10);
        double lb = 0.0;
        ASSERT_EQ(QVRgetlb(t.env, lp, &lb, 1, 1), 0);
        EXPECT_NEAR(lb, -1e-4, 1e-16);
        // This scaling is made with the finite bound in place, so it has to choose a factor that
        // keeps the width.
        lp_apply_scaling_param(t.env, lp, mode);
        EXPECT_TRUE(lp_is_scaled(lp, nullptr));
        EXPECT_GE(lp->data->ub[1] - lp->data->lb[1], 1e-10);
        QVRfreeprob(t.env, &lp);
    }
}

// The optimum is x = y = 0 with objective 0; a y fixed at its lower bound by the scaling gave
// the objective 100 with y reported at 0.
TEST(Scaling, ObjectiveAgreesWithTheSolutionOfANarrowColumn) {
    // Each scaling mode meets each of the four methods, which makes twelve solves of the same
    // model, each in an environment of its own.
    for (int mode : {-1, 0, 1})
        for (int method : {1, 2, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "SCAIND " << mode << " method " << method);
            TestEnv t;
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_SCAIND, mode), 0);
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, method), 0);
            Problem *lp = build_lp(t.env, narrow_column(-1e-4));
            ASSERT_NE(lp, nullptr);
            ASSERT_EQ(QVRlpopt(t.env, lp), 0);
            int stat = 0;
            double obj = -1.0, x[2] = {-1.0, -1.0};
            ASSERT_EQ(QVRsolution(t.env, lp, &stat, &obj, x, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(stat, 1);
            EXPECT_NEAR(obj, 0.0, 1e-6);
            // With a cost of -1e6 on y, an error of 1e-12 moves the objective by 1e-6, so this
            // tolerance matches the one on obj.
            EXPECT_NEAR(x[1], 0.0, 1e-12);
            EXPECT_NEAR(obj, x[0] - 1e6 * x[1], 1e-6);
            QVRfreeprob(t.env, &lp);
        }
}

// Random small LPs with entries, right-hand sides, bounds and ranges from 1e-25 to 1e25 (bounds
// and ranges below the infinite magnitude), solved under every scaling mode: the queries give
// the caller's model back after the solve, after a bound change on the scaled data and after
// QVRunscaleprob.
TEST(Scaling, RandomExtremeModelsComeBackAsTheCallerGaveThem) {
    // The seed is fixed, so a failing round can be run again with the same standard library. The
    // draws form one sequence: one more or one fewer changes all the models after it.
    std::mt19937_64 rng(20261215);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    // The exponent is drawn evenly, not the value, so tiny and huge magnitudes are equally likely;
    // the sign is drawn apart.
    auto mag = [&](double lo, double hi) { return (uni(0, 1) < 0.5 ? -1 : 1) * std::pow(10.0, uni(lo, hi)); };
    for (int round = 0; round < 40; ++round) {
        const int n = 1 + round % 4, m = 1 + round % 3;
        std::vector<double> obj(n), lb(n), ub(n), rhs(m), rngval(m), a(n * m, 0.0);
        std::string sense;
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = (int)ind.size();
            for (int i = 0; i < m; ++i)
                if (uni(0, 1) < 0.7) {
                    // Each entry goes both into the dense array a, stored row by row, and into the
                    // column lists passed to the library. The dense copy is what the entries are
                    // checked against later, zeros included.
                    a[i * n + j] = mag(-25, 25);
                    ind.push_back(i);
                    val.push_back(a[i * n + j]);
                }
            cnt[j] = (int)ind.size() - beg[j];
            obj[j] = mag(-25, 25);
            // 16.9 keeps finite bounds at or below about 7.9e16, under 1e17. An infinite bound is
            // therefore already on its proper side, and the swap below touches only pairs of
            // finite bounds.
            lb[j] = uni(0, 1) < 0.3 ? -1e20 : mag(-9, 16.9);
            ub[j] = uni(0, 1) < 0.3 ? 1e20 : mag(-9, 16.9);
            if (lb[j] > ub[j]) std::swap(lb[j], ub[j]);
        }
        for (int i = 0; i < m; ++i) {
            // The sense moves on with the round and the row: round 2 has three rows and takes the
            // letters at 2, 3 and 0, that is E, R and L. Only an R row draws a range value; the
            // others get 0.
            sense += "LGER"[round * 7 % 4 == 0 ? i % 4 : (round + i) % 4];
            rhs[i] = mag(-25, 25);
            rngval[i] = sense[i] == 'R' ? mag(-25, 16.9) : 0.0;
        }
        // If no entry was drawn, the lists would be empty and data() might return null. The extra
        // element keeps the pointers valid, and as the counts don't cover it, it isn't part of the
        // model.
        ind.push_back(0);
        val.push_back(0.0);
        for (int mode : {-1, 0, 1}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " SCAIND " << mode);
            TestEnv t;
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_SCRIND, 0), 0);
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_SCAIND, mode), 0);
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, 1 + round % 2), 0);
            int st = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &st, "r");
            ASSERT_EQ(QVRcopylp(t.env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                                cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                                rngval.data()),
                      0);
            // The bound change below is made once per mode, so it is tracked in a copy; lb itself
            // must stay as drawn for the next mode.
            std::vector<double> wlb = lb;
            // Reads the whole model back through the queries and compares it with the drawn one.
            // An ASSERT inside leaves only the lambda, so the later stages still run.
            auto expect_model = [&](const char *when) {
                SCOPED_TRACE(when);
                auto same = [](double got, double want) {
                    // The tolerance is relative, so an absent entry or a range of 0 must come back
                    // as exactly 0.
                    return std::fabs(got - want) <= 1e-12 * std::fabs(want);
                };
                std::vector<double> v(std::max(n, m));
                ASSERT_EQ(QVRgetlb(t.env, lp, v.data(), 0, n - 1), 0);
                for (int j = 0; j < n; ++j) EXPECT_PRED2(same, v[j], wlb[j]) << "lb " << j;
                ASSERT_EQ(QVRgetub(t.env, lp, v.data(), 0, n - 1), 0);
                for (int j = 0; j < n; ++j) EXPECT_PRED2(same, v[j], ub[j]) << "ub " << j;
                ASSERT_EQ(QVRgetobj(t.env, lp, v.data(), 0, n - 1), 0);
                for (int j = 0; j < n; ++j) EXPECT_PRED2(same, v[j], obj[j]) << "obj " << j;
                ASSERT_EQ(QVRgetrhs(t.env, lp, v.data(), 0, m - 1), 0);
                for (int i = 0; i < m; ++i) EXPECT_PRED2(same, v[i], rhs[i]) << "rhs " << i;
                ASSERT_EQ(QVRgetrngval(t.env, lp, v.data(), 0, m - 1), 0);
                for (int i = 0; i < m; ++i) EXPECT_PRED2(same, v[i], rngval[i]) << "range " << i;
                for (int i = 0; i < m; ++i)
                    for (int j = 0; j < n; ++j) {
                        double c = 0.0;
                        ASSERT_EQ(QVRgetcoef(t.env, lp, i, j, &c), 0);
                        EXPECT_PRED2(same, c, a[i * n + j]) << "entry " << i << "," << j;
                    }
            };
            // The status isn't checked, because random data of this spread may be infeasible,
            // unbounded or too hard to solve. What counts is that the model is unharmed whatever
            // the outcome.
            QVRlpopt(t.env, lp);
            expect_model("solve");
            const int j = round % n;
            const char lower = 'L';
            // The minimum with ub[j] keeps the new lower bound from crossing the upper one. The
            // value is drawn inside the mode loop, so the three modes of a round get different
            // bounds.
            const double b = std::min(ub[j], -std::pow(10.0, uni(-9, 16.9)));
            ASSERT_EQ(QVRchgbds(t.env, lp, 1, &j, &lower, &b), 0);
            wlb[j] = b;
            expect_model("bound change");
            ASSERT_EQ(QVRunscaleprob(t.env, lp), 0);
            expect_model("unscaled");
            QVRfreeprob(t.env, &lp);
        }
    }
}

}  // namespace
