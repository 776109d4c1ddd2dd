#include <gtest/gtest.h>

#include <cmath>

#include "../env/capture.h"
#include "lp_builder.h"

namespace {

// rows (1, 100) and (2, 50)
LpSpec two_by_two() {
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
    EXPECT_DOUBLE_EQ(d->row_scale[0], 100.0);
    EXPECT_DOUBLE_EQ(d->row_scale[1], 50.0);
    EXPECT_DOUBLE_EQ(d->col_scale[0], 0.04);
    EXPECT_DOUBLE_EQ(d->col_scale[1], 1.0);
    EXPECT_DOUBLE_EQ(held_coef(lp, 0, 0), 0.25);
    EXPECT_DOUBLE_EQ(held_coef(lp, 0, 1), 1.0);
    EXPECT_DOUBLE_EQ(held_coef(lp, 1, 0), 1.0);
    EXPECT_DOUBLE_EQ(held_coef(lp, 1, 1), 1.0);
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
    EXPECT_NEAR(d->rhs[0], 10.0, 1e-12);
    EXPECT_NEAR(d->obj[0], 3.0, 1e-12);
    EXPECT_NEAR(d->lb[0], 1.0, 1e-12);
    EXPECT_EQ(d->ub[0], 1e20);
    lp_apply_scaling_param(t.env, lp, 0);
    EXPECT_TRUE(lp_is_scaled(lp, nullptr));

    EXPECT_EQ(QVRunscaleprob(t.env, lp), 0);
    EXPECT_EQ(d->scaling_mode, -1);
    EXPECT_EQ(d->saved_row_scale, nullptr);
    EXPECT_NEAR(held_coef(lp, 1, 1), 50.0, 1e-12);
    QVRfreeprob(t.env, &lp);
}

TEST(Scaling, WellScaledOrEmptyMatricesAreLeftAlone) {
    TestEnv t;
    LpSpec good;
    good.sense = "EE";
    good.cols = {{{0, 0.5}, {1, 2.0}}, {{0, -4.0}, {1, 1.0}}};
    LpSpec zero;
    zero.sense = "E";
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

}  // namespace
