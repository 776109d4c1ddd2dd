// The KKT solution and basis copied back onto the QP, and the QP solution from start values.
#include <gtest/gtest.h>

#include <vector>

#include "qp_run_fixture.h"

namespace {

TEST(QpResults, SolutionBackInKktOrder) {
    for (int keep_start : {0, 2}) {
        SCOPED_TRACE(keep_start);
        QpCase p(2);
        make_tinyqp(p);
        QVRsetintparam(p.env, 1083, keep_start);
        KktRun run(p);
        run.basis(kTinyOptimal);
        ASSERT_EQ(run.factor(), 0);
        run.sol->itcnt = 7;
        run.sol->objval = 0.75;
        ASSERT_EQ(qpx_copy_solution_back(p.env, p.lp), 0);
        const SolutionState *s = p.lp->solution;
        EXPECT_NEAR(s->x[0], 0.5, 1e-12);
        EXPECT_NEAR(s->x[1], 0.5, 1e-12);
        EXPECT_NEAR(s->slack[0], 0.0, 1e-12);
        EXPECT_NEAR(s->pi[0], 1.5, 1e-12);
        EXPECT_EQ(s->dj[0], 0.0);
        EXPECT_EQ(s->dj[1], 0.0);
        EXPECT_EQ(s->itcnt, 7);
        EXPECT_EQ(s->objval, 0.75);
        EXPECT_EQ(s->method, 1);
        const bool stored = p.lp->start && p.lp->start->x;
        EXPECT_EQ(stored, keep_start == 2);
        if (stored) {
            EXPECT_NEAR(p.lp->start->x[0], 0.5, 1e-12);
            EXPECT_EQ(p.lp->start->slack[0], 0.0);
        }
    }
}

// min x^2 over a ranged row: the row's slack value is put on its range column.
TEST(QpResults, RangedRowSlackOnItsRangeColumn) {
    QpCase p(1);
    p.row({1}, 'R', 1.0, 2.0);
    p.diag({2});
    KktRun run(p);
    // Columns x s y z_x z_s; x and y basic and z_s basic, s at its upper bound.
    run.basis({1, 2, 1, 3, 1});
    run.sol->xb[run.row(0)] = 3.0;
    const double upper = run.k->data->ub[1];
    ASSERT_NE(upper, 0.0);
    ASSERT_EQ(qpx_copy_solution_back(p.env, p.lp), 0);
    const SolutionState *s = p.lp->solution;
    EXPECT_EQ(s->x[0], 3.0);
    EXPECT_EQ(s->x[1], upper);
    EXPECT_EQ(s->slack[0], 0.0);
}

TEST(QpResults, BasisBackTurnsAnEqualityRowAtUpperToLower) {
    QpCase p(2);
    p.row({1, 1}, 'E', 1.0);
    p.quad({2, 1, 1, 2});
    KktRun run(p, 2);
    run.basis({1, 1, 2, 1, 3, 3, 1});
    ASSERT_EQ(qpx_copy_basis_back(p.lp, 0), 0);
    ASSERT_TRUE(lp_start_has_basis(p.lp));
    EXPECT_EQ(p.lp->start->cstat[0], 1);
    EXPECT_EQ(p.lp->start->cstat[1], 1);
    EXPECT_EQ(p.lp->start->rstat[0], 0);
}

// x1 and z1 both basic, x2 and z2 both nonbasic: mode 1 copies and puts z2 in z1's place.
TEST(QpResults, BasisBackClosesABrokenPair) {
    QpCase p(2);
    make_tinyqp(p);
    KktRun run(p);
    run.basis({1, 0, 0, 1, 1, 3, 1});
    run.w->brokenPair = 0;
    ASSERT_EQ(run.factor(), 0);
    const int r = run.row(4);
    ASSERT_EQ(qpx_copy_basis_back(p.lp, 1), 0);
    EXPECT_EQ(p.lp->start->cstat[0], 1);
    EXPECT_EQ(p.lp->start->cstat[1], 0);
    EXPECT_EQ(run.sol->cstat[4], 3);
    EXPECT_EQ(run.sol->cstat[5], 1);
    EXPECT_EQ(run.sol->head[r], 5);
    EXPECT_EQ(run.w->headPos[5], r);
    EXPECT_EQ(run.w->headPos[4], -1);
    EXPECT_EQ(run.w->brokenPair, -1);
    EXPECT_FALSE(lp_has_factor(run.k));
}

// offset 2 + 1/2 x'Qx + c'x at x = (0.3, 0.7) with c = (1, -1).
TEST(QpResults, SolutionFromStartValues) {
    const struct {
        const char *name;
        bool separable;
        double objective;
    } cases[] = {
        {"general Q [2 1; 1 2]", false, 2.0 + 0.79 - 0.4},
        {"diagonal Q (2, 4)", true, 2.0 + 1.07 - 0.4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QpCase p(2, {1, -1});
        p.row({1, 1}, 'G', 1.0);
        if (c.separable)
            p.diag({2, 4});
        else
            p.quad({2, 1, 1, 2});
        p.lp->data->obj_offset = 2.0;
        KktRun run(p);
        const double x[2] = {0.3, 0.7}, slack[1] = {0.0}, dj[2] = {0, 0}, pi[1] = {1.5};
        ASSERT_EQ(QVRcopystart(p.env, p.lp, nullptr, nullptr, x, slack, dj, pi), 0);
        ASSERT_EQ(qpx_solution_from_crossover(p.env, p.lp, run.k), 0);
        const SolutionState *s = p.lp->solution;
        EXPECT_NEAR(s->objval, c.objective, 1e-12);
        EXPECT_EQ(s->x[1], 0.7);
        EXPECT_EQ(s->pi[0], 1.5);
        EXPECT_EQ(s->basis_valid, 1);
    }
}

}  // namespace
