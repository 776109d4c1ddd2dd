// The clean-up loops that remove superbasic variables left at the end of a simplex run.
#include <vector>

#include "linalg/indexed_list.h"
#include "model/model.h"
#include "simplex/cleanup_loops.h"
#include "simplex/spx_columns.h"
#include "spx_fixture.h"

namespace {

int basic_count(const Problem *lp) {
    int n = 0;
    for (int j = 0; j < lp->data->slack_end; ++j) n += lp->solution->cstat[j] == BS_BASIC;
    return n;
}

}   // namespace

// After an optimal run of either method (the primal state kept or absent), a nonbasic slack
// made superbasic at its bound leaves the list for a bound or the basis, the basis stays
// a basis, and a later primal run still reaches the optimum.
TEST(CleanupLoops, PrimalLoopMovesSuperbasicsOffTheList) {
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        SpxFixture f;
        ASSERT_EQ(f.load(two_by_two()), 0);
        ASSERT_EQ(method == 1 ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
        Problem *lp = f.lp;
        SolutionState *sol = lp->solution;
        const int slack = lp->data->range_end;   // the slack of the first row
        ASSERT_NE(sol->cstat[slack], BS_BASIC);
        const PrimalSimplexState *state = lp->primal;
        sol->cstat[slack] = BS_FREE;
        ASSERT_EQ(svec_list_put(&sol->psb_list, slack, 0.0), 0);
        ASSERT_EQ(primal_iteration_loop(f.env(), lp, -1e-10, nullptr), 0);
        EXPECT_EQ(sol->psb_list.length, 0);
        EXPECT_NE(sol->cstat[slack], BS_FREE);
        EXPECT_EQ(basic_count(lp), lp->data->rows);
        EXPECT_EQ(lp->primal, state);   // a state made by the loop is freed by it
        EXPECT_EQ(sol->method, method);
        ASSERT_EQ(QVRprimopt(f.env(), lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), lp), 1);
        double obj = 0.0;
        QVRgetobjval(f.env(), lp, &obj);
        EXPECT_NEAR(obj, 1.4, 1e-9);
    }
}

// Empty lists return at once and leave the basis and the counts alone.
TEST(CleanupLoops, EmptyListsLeaveTheBasisAlone) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(QVRprimopt(f.env(), f.lp), 0);
    SolutionState *sol = f.lp->solution;
    const std::vector<int> head(sol->head, sol->head + 2);
    const int iterations = sol->itcnt;
    EXPECT_EQ(primal_iteration_loop(f.env(), f.lp, -1e-10, nullptr), 0);
    EXPECT_EQ(dual_iteration_loop(f.env(), f.lp, -1e-10, nullptr), 0);
    EXPECT_EQ(std::vector<int>(sol->head, sol->head + 2), head);
    EXPECT_EQ(sol->itcnt, iterations);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
}

// A boxed superbasic column the loop sends to its upper bound takes the negated sign in the
// kept row copy, as a flip from its lower bound does.
TEST(CleanupLoops, SuperbasicMovedToItsUpperBoundKeepsTheRowCopyInStep) {
    SpxFixture f;
    DenseLp m = two_by_two();
    m.obj.push_back(1);   // z in [0, 1], nonbasic at 0 in the optimum
    m.rows = {{1, 2, 0.5}, {3, 1, 0}};
    m.lb = {0, 0, 0};
    m.ub = {1e20, 1e20, 1};
    m.colnames.clear();
    ASSERT_EQ(f.load(m), 0);
    ASSERT_EQ(QVRprimopt(f.env(), f.lp), 0);
    Problem *lp = f.lp;
    SolutionState *sol = lp->solution;
    ASSERT_NE(lp->primal, nullptr);
    ASSERT_EQ(sol->cstat[2], BS_LOWER);
    ASSERT_EQ(rowmat_build(lp), 0);   // kept by the loop, as a devex run keeps it
    sol->cstat[2] = BS_FREE;
    ASSERT_EQ(svec_list_put(&sol->psb_list, 2, 1.0), 0);
    ASSERT_EQ(primal_iteration_loop(f.env(), lp, -1e-10, nullptr), 0);
    EXPECT_EQ(sol->cstat[2], BS_UPPER);
    expect_row_copy_in_step(lp);
}
