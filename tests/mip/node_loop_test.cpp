// Node loop steps: the order of the stop tests, the gap verdicts, cadences, sequence numbers,
// the bound setters of the node LP, the pricing switch and the pseudo-cost observation.
#include <gtest/gtest.h>

#include <string>

#include "../env/capture.h"
#include "env/env.h"
#include "env/settings.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_loop.h"
#include "mip/node_lp_bounds.h"
#include "mip/tree.h"
#include "mip_fixture.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/solution_status.h"

namespace {

// A MIP with its run records: MipData, context (with a tree) and thread record.
struct RunRecords : MipModel {
    MipContext *ctx = nullptr;
    MipThread *thread = nullptr;

    RunRecords() : MipModel("II", {1, 2}, {0, 0}, {10, 10}) {
        EXPECT_EQ(mip_data_create(env(), lp), 0);
        EXPECT_EQ(mip_context_create(env(), lp), 0);
        EXPECT_EQ(mip_thread_create(env(), lp), 0);
        ctx = lp->mip->context;
        thread = lp->mip->thread;
        EXPECT_EQ(tree_create(env(), ctx, 0, 1, 1, 1, 1e75, 1e75, 0, "."), 0);
    }
    void set_incumbent(double z) {
        ctx->incumbent->shared.node = 0;
        ctx->incumbent->shared.objective = z;
    }
};

int stop_callback(Environment *, void *, int wherefrom, void *handle) {
    *static_cast<int *>(handle) = wherefrom;
    return 1;
}

}  // namespace

TEST(NodeLoop, StopTestsRunInOrder) {
    RunRecords r;
    MipThread *t = r.thread;
    int where = 0;
    // Every condition holds at once; each is lifted in turn to reveal the next.
    r.set_incumbent(10.0);
    r.ctx->best_bound = 10.0;
    r.ctx->incumbent->solution_count = 5;
    t->sol_limit = 5;
    t->time_limit = -1.0;
    t->node_limit = 0;
    r.ctx->tree->tree_limit = -1.0;
    r.t.env->mip_settings->info_cb_fn = stop_callback;
    r.t.env->mip_settings->info_cb_handle = &where;
    EXPECT_EQ(mip_check_stop(r.env(), r.ctx, r.lp, nullptr), MIPSTAT_ABORT_FEAS);
    EXPECT_EQ(where, kWhereNodeStopTest);
    r.t.env->mip_settings->info_cb_fn = nullptr;
    EXPECT_EQ(mip_check_stop(r.env(), r.ctx, r.lp, nullptr), MIPSTAT_OPTIMAL);
    r.ctx->best_bound = 10.0 - 1e-5;   // within EPGAP
    EXPECT_EQ(mip_check_stop(r.env(), r.ctx, r.lp, nullptr), MIPSTAT_OPTIMAL_TOL);
    r.ctx->best_bound = 5.0;
    EXPECT_EQ(mip_check_stop(r.env(), r.ctx, r.lp, nullptr), MIPSTAT_SOLLIM);
    t->sol_limit = 6;
    EXPECT_EQ(mip_check_stop(r.env(), r.ctx, r.lp, nullptr), MIPSTAT_TIMELIM_FEAS);
    t->time_limit = 1e75;
    EXPECT_EQ(mip_check_stop(r.env(), r.ctx, r.lp, nullptr), MIPSTAT_NODELIM_FEAS);
    t->node_limit = 1;
    EXPECT_EQ(mip_check_stop(r.env(), r.ctx, r.lp, nullptr), MIPSTAT_MEMLIM_FEAS);
    r.ctx->tree->tree_limit = 1e75;
    EXPECT_EQ(mip_check_stop(r.env(), r.ctx, r.lp, nullptr), 0);
    // Without an incumbent the limits give their infeasible forms.
    r.ctx->incumbent->shared.node = -1;
    t->node_limit = 0;
    EXPECT_EQ(mip_check_stop(r.env(), r.ctx, r.lp, nullptr), MIPSTAT_NODELIM_INFEAS);
}

TEST(NodeLoop, CadencesAndSequenceNumbers) {
    MipThread t{};
    struct Case {
        int freq, node;
        bool due;
    } cases[] = {{0, 0, false}, {0, 10, true}, {0, 20, true}, {0, 30, true}, {0, 15, false},
                 {3, 9, true},  {3, 10, false}, {-1, 10, false}};
    for (const Case &c : cases) {
        t.heur_freq = c.freq;
        t.nodes_done = c.node;
        EXPECT_EQ(mip_heur_due(&t), c.due) << c.freq << " at " << c.node;
    }
    t.display = 2;
    t.log_interval = 5;
    t.nodes_done = 15;
    EXPECT_TRUE(mip_log_due(&t));
    t.display = 1;
    EXPECT_FALSE(mip_log_due(&t));

    MipThread a{}, b{};
    a.next_seqnum = 4;
    b.next_seqnum = 5;
    a.seq_stride = b.seq_stride = 2;
    for (int expected : {4, 6, 8}) EXPECT_EQ(node_next_seqnum(&a), expected);
    for (int expected : {5, 7, 9}) EXPECT_EQ(node_next_seqnum(&b), expected);
}

TEST(NodeLoop, BoundSetters) {
    MipModel m("II", {1, 1}, {0, 0}, {10, 10});
    ASSERT_EQ(mip_lp_set_lb(m.env(), m.lp, 0, -2e17), 0);
    EXPECT_DOUBLE_EQ(m.lower(0), -1e20);
    ASSERT_EQ(mip_lp_set_ub(m.env(), m.lp, 0, 3e17), 0);
    EXPECT_DOUBLE_EQ(m.upper(0), 1e20);
    m.clear();
    const int col = 1;
    const char kind = 'L';
    const double value = 1e20;
    ASSERT_EQ(mip_lp_chgbds(m.env(), m.lp, 1, &col, &kind, &value), 0);
    EXPECT_EQ(m.warnings.all(), "Warning:  Infinity lower bound ignored.\n");
    EXPECT_DOUBLE_EQ(m.lower(1), 0.0);
    const double lower[] = {1, 2}, upper[] = {4, 1e20};
    mip_lp_set_bounds(m.env(), m.lp, lower, upper);
    EXPECT_DOUBLE_EQ(m.lower(1), 2.0);
    EXPECT_DOUBLE_EQ(m.upper(0), 4.0);
    EXPECT_DOUBLE_EQ(m.upper(1), 1e20);
}

TEST(NodeLoop, DualPricingFollowsTheIterationsPerNode) {
    TestEnv t;
    struct Case {
        int user;
        double average;
        int expected;
    } cases[] = {{0, 60, 4}, {0, 10, 6}, {0, 30, 0}, {0, -1, 0}, {1, 60, 0}};
    for (const Case &c : cases) {
        t.env->lp_settings->dpriind = 0;
        node_lp_adjust_pricing(t.env, c.user, c.average);
        EXPECT_EQ(t.env->lp_settings->dpriind, c.expected) << c.average;
    }
}

TEST(NodeLoop, PseudoCostObservation) {
    MipThread t{};
    BbNode node{};
    node.branch_type = 'D';
    node.branch_column = 3;
    node.branch_value = 2.25;
    node.bound = 10.0;
    t.node_objective = 11.0;
    int column = -1;
    double down = -1, up = -1;
    node_branch_observation(&t, NODE_FRACTIONAL, &node, 1e75, &column, &down, &up);
    EXPECT_EQ(column, 3);
    EXPECT_DOUBLE_EQ(down, 1.0 / 0.25);
    EXPECT_DOUBLE_EQ(up, -1);
    // Cut off at an objective not above the cutoff: the change runs to just past the cutoff.
    node.branch_type = 'U';
    node_branch_observation(&t, NODE_CUTOFF, &node, 12.0, &column, &down, &up);
    EXPECT_NEAR(up, (2.0 + 1e-10 * 13.0) / 0.75, 1e-12);
    // Infeasible children and other branch types observe nothing.
    column = -1;
    node_branch_observation(&t, NODE_INFEASIBLE, &node, 1e75, &column, &down, &up);
    node.branch_type = 'L';
    node_branch_observation(&t, NODE_FRACTIONAL, &node, 1e75, &column, &down, &up);
    EXPECT_EQ(column, -1);
}
