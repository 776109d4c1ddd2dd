// Node bound propagation in the search: nodes that change nothing, the throttle of PRESLVND 0,
// the bound changes applied to the node LP, and children starting from their parent's saved
// bounds.
#include <gtest/gtest.h>

#include <vector>

#include "env/env.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_lists.h"
#include "mip/node_loop.h"
#include "mip/root_data.h"
#include "mip_fixture.h"
#include "model/model.h"
#include "model/pending_cache.h"

namespace {

// Integers x1, x2 in [0, 10] with the row 2 x1 + 2 x2 <= 9 (and the fixture's sum row), with
// the run records, the root data and the node problem.
struct PropRun : MipModel {
    MipContext *ctx = nullptr;
    MipThread *thread = nullptr;
    Problem *node_lp = nullptr;
    BbNode *node = nullptr;

    PropRun() : MipModel("II", {-1, -1}, {0, 0}, {10, 10}) {
        const int beg = 0, ind[] = {0, 1};
        const double val[] = {2.0, 2.0}, rhs = 9.0;
        const char sense = 'L';
        EXPECT_EQ(QVRaddrows(t.env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
        EXPECT_EQ(lp_cache_flush(env(), lp, 1), 0);
        EXPECT_EQ(mip_data_create(env(), lp), 0);
        EXPECT_EQ(mip_context_create(env(), lp), 0);
        ctx = lp->mip->context;
        EXPECT_EQ(mip_root_data_init(env(), lp, ctx), 0);
        EXPECT_EQ(mip_thread_create(env(), lp), 0);
        thread = lp->mip->thread;
        EXPECT_EQ(mip_nodelp_create(env(), lp, ctx->global_lb, ctx->global_ub), 0);
        node_lp = lp->node;
        EXPECT_EQ(prop_setup_tree(env(), lp, lp, ctx, thread), 0);
        node = node_new();
        node->branch_column = 0;
        node->branch_type = 'U';
        node->parent_number = 3;
    }
    ~PropRun() { node_free(env(), &node); }
    // The up branch x1 >= 3 in the node LP, and node propagation.
    int propagate(int *changes, int *infeasible, int from_tree = 1) {
        EXPECT_EQ(mip_lp_set_lb(env(), node_lp, 0, 3.0), 0);
        return prop_node(env(), ctx, lp, node_lp, node, thread, from_tree, changes, infeasible);
    }
    double node_ub(int j) {
        double v = 0.0;
        EXPECT_EQ(QVRgetub(t.env, node_lp, &v, j, j), 0);
        return v;
    }
};

TEST(NodePropagation, TightensTheNodeLpAndRecordsTheChanges) {
    PropRun r;
    int changes = -1, infeasible = -1;
    ASSERT_EQ(r.propagate(&changes, &infeasible), 0);
    EXPECT_EQ(infeasible, 0);
    // 2 x2 <= 9 - 6: x2 <= 1; 2 x1 <= 9: x1 <= 4.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(r.node_ub(0), 4.0);
    EXPECT_EQ(r.node_ub(1), 1.0);
    EXPECT_EQ(r.thread->node_bounds->length, 2);
    EXPECT_EQ(r.thread->prop_last_change, 1);
    // A lower bound of 5 leaves no room: infeasible, nothing applied.
    PropRun s;
    ASSERT_EQ(mip_lp_set_lb(s.env(), s.node_lp, 0, 5.0), 0);
    ASSERT_EQ(prop_node(s.env(), s.ctx, s.lp, s.node_lp, s.node, s.thread, 1, &changes,
                        &infeasible),
              0);
    EXPECT_EQ(infeasible, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(s.node_ub(1), 10.0);
}

TEST(NodePropagation, NodesWithoutABranchingColumnChangeNothing) {
    struct Case {
        char letter;
        int column;
    } cases[] = {{'N', 0}, {'n', 0}, {'U', -1}};
    for (const Case &c : cases) {
        PropRun r;
        r.node->branch_type = c.letter;
        r.node->branch_column = c.column;
        int changes = -1, infeasible = -1;
        ASSERT_EQ(r.propagate(&changes, &infeasible), 0);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(infeasible, 0);
        EXPECT_EQ(r.node_ub(1), 10.0) << c.letter;
        EXPECT_EQ(r.thread->prop_calls, 1);
    }
}

TEST(NodePropagation, ThrottledAfterAHundredCallsWithoutChange) {
    struct Case {
        int preslvnd, calls_before, applied;
    } cases[] = {
        {0, 200, 0},   // call 201, the last change at call 100: skipped
        {0, 199, 2},   // call 200: a multiple of 100
        {0, 150, 2},   // call 151: within 100 calls of the last change
        {1, 200, 2},   // PRESLVND 1 never throttles
    };
    for (const Case &c : cases) {
        PropRun r;
        ASSERT_EQ(QVRsetintparam(r.t.env, QVR_PARAM_PRESLVND, c.preslvnd), 0);
        r.thread->prop_calls = c.calls_before;
        r.thread->prop_last_change = 100;
        int changes = -1, infeasible = -1;
        ASSERT_EQ(r.propagate(&changes, &infeasible), 0);
        EXPECT_EQ(changes, c.applied) << c.preslvnd << " " << c.calls_before;
    }
}

TEST(NodePropagation, ChildrenStartFromTheirParentsSavedBounds) {
    PropRun r;
    r.thread->nodes_done = 3;   // the node propagated is number 3
    int changes = 0, infeasible = 0;
    ASSERT_EQ(r.propagate(&changes, &infeasible), 0);
    ASSERT_EQ(r.thread->prop_tag[0], 3);
    // A child of node 3 reads x2 <= 1 from the saved slot although its LP says 10.
    ASSERT_EQ(mip_lp_set_ub(r.env(), r.node_lp, 1, 10.0), 0);
    std::vector<double> lb(2), ub(2);
    int used = -1;
    ASSERT_EQ(prop_get_node_bounds(r.env(), r.ctx, r.node_lp, r.thread, r.lp->data->ctype, 3,
                                   lb.data(), ub.data(), 0, 1, &used),
              0);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(ub[1], 1.0);
    // Any other parent: the global bounds.
    ASSERT_EQ(prop_get_node_bounds(r.env(), r.ctx, r.node_lp, r.thread, r.lp->data->ctype, 7,
                                   lb.data(), ub.data(), 0, 1, &used),
              0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(ub[1], 10.0);
    // A dive child of node 3 saves into the other slot and keeps slot 0 for its sibling; a
    // node from the tree whose parent held slot 0 overwrites it.
    r.thread->nodes_done = 4;
    prop_save_node_bounds(r.env(), r.node_lp, r.thread, 3, 0, lb.data(), ub.data());
    EXPECT_EQ(r.thread->prop_tag[0], 3);
    EXPECT_EQ(r.thread->prop_tag[1], 4);
    r.thread->nodes_done = 5;
    prop_save_node_bounds(r.env(), r.node_lp, r.thread, 3, 1, lb.data(), ub.data());
    EXPECT_EQ(r.thread->prop_tag[0], 5);
    EXPECT_EQ(r.thread->prop_tag[1], 4);
    prop_thread_reset(r.env(), r.lp, r.ctx, r.thread);
    EXPECT_EQ(r.thread->prop_tag[0], -1);
    EXPECT_EQ(r.thread->prop_tag[1], -1);
    EXPECT_EQ(r.thread->prop_calls, 0);
}

TEST(NodePropagation, RowRangesAndUnitRows) {
    PropRun r;
    ASSERT_EQ(r.ctx->row_range_count, 2);
    EXPECT_EQ(r.ctx->row_range[0], 10.0);   // the sum row
    EXPECT_EQ(r.ctx->row_range[1], 20.0);   // 2 x (10 - 0)
    EXPECT_EQ(r.ctx->rows_all_unit, 0);
    EXPECT_EQ(r.ctx->obj_range, 10.0);
}

}  // namespace
