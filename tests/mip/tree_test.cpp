// The open-node tree: the order in which each selection rule hands out nodes, the periodic
// best-bound pop, a change of rule that keeps every node, key capping, pruning with the
// delete-node callback, memory charges, thread buffers and the refused directory change.
#include <gtest/gtest.h>

#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/indexed_heap.h"
#include "env/settings.h"
#include "mip/mip_context.h"
#include "mip/node.h"
#include "mip/tree.h"

namespace {

// A run context with a tree, the incumbent left out (no cutoff).
struct TreeRun {
    TestEnv t;
    Capture warnings;
    MipContext ctx{};
    IncumbentRecord inc{};

    explicit TreeRun(int nodesel, int bbinterval = 0, int threads = 1) {
        QVRCHANNELptr warn = nullptr;
        QVRgetchannels(t.env, nullptr, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        ctx.root_infeasibilities = 4;
        ctx.estimate_factor = 1.0;
        inc.shared.node = -1;
        inc.shared.objective = inc.shared.cutoff = 1e75;
        ctx.incumbent = &inc;
        EXPECT_EQ(tree_create(t.env, &ctx, 2, threads, nodesel, 1, 1e75, 1e75, 0, "."), 0);
        EXPECT_EQ(tree_configure(t.env, &ctx, nodesel, 1, 1e75, 1e75, 0, ".", bbinterval), 0);
    }
    ~TreeRun() { tree_free(t.env, &ctx); }

    // Pushes a node with the given bound, objective + estimate and fractional count.
    void push(int seqnum, double bound, double estimate, int infeas = 1) {
        BbNode *n = node_new();
        n->seqnum = seqnum;
        n->bound = bound;
        n->objective = estimate;
        n->infeas_count = infeas;
        n->infeas_sum = 0.0;
        ASSERT_EQ(tree_push(t.env, &ctx, &n, node_key(&ctx, n)), 0);
        EXPECT_EQ(n, nullptr);
    }
    // Sequence numbers in pop order.
    std::vector<int> drain() {
        std::vector<int> order;
        for (;;) {
            BbNode *n = nullptr;
            EXPECT_EQ(tree_pop(t.env, &ctx, &n), 0);
            if (!n) break;
            order.push_back(n->seqnum);
            node_free(t.env, &n);
        }
        return order;
    }
};

}  // namespace

TEST(Tree, SelectionRulesOrderTheNodes) {
    {
        SCOPED_TRACE("depth first: newest first, an unnumbered node before all");
        TreeRun r(NODESEL_DEPTH_FIRST);
        r.ctx.nodes_created = 8;
        r.push(3, 0, 0);
        r.push(-1, 0, 0);
        r.push(7, 0, 0);
        EXPECT_EQ(r.drain(), (std::vector<int>{-1, 7, 3}));
    }
    {
        SCOPED_TRACE("best bound: the smaller bound, then fewer fractional columns");
        TreeRun r(NODESEL_BEST_BOUND);
        r.push(1, 5.0, 0, 3);
        r.push(2, 5.0, 0, 1);
        r.push(3, 4.0, 0, 9);
        EXPECT_EQ(r.drain(), (std::vector<int>{3, 2, 1}));
    }
}

TEST(Tree, BestEstimateTakesTheBestBoundEveryIntervalPop) {
    for (int interval : {7, 0}) {
        SCOPED_TRACE(interval);
        TreeRun r(NODESEL_BEST_ESTIMATE, interval);
        // Node k has bound k but estimate -k: the estimate order is the reverse of the bound
        // order, so a best-bound pop shows as the smallest remaining number.
        for (int k = 0; k < 16; ++k) r.push(k, k, -k);
        std::vector<int> order = r.drain();
        ASSERT_EQ(order.size(), 16u);
        for (int p = 0; p < 16; ++p) {
            const bool bound_pop = interval > 0 && p % interval == 0;
            int smallest = 100;
            for (int q = p; q < 16; ++q) smallest = std::min(smallest, order[q]);
            int largest = -1;
            for (int q = p; q < 16; ++q) largest = std::max(largest, order[q]);
            EXPECT_EQ(order[p], bound_pop ? smallest : largest) << "pop " << p;
        }
    }
}

TEST(Tree, ChangingTheRuleKeepsEveryNodeAndReordersThem) {
    TreeRun r(NODESEL_BEST_BOUND);
    for (int k = 0; k < 5; ++k) r.push(k, k, -k);
    ASSERT_EQ(tree_configure(r.t.env, &r.ctx, NODESEL_BEST_ESTIMATE, 1, 1e75, 1e75, 0, ".", 0),
              0);
    EXPECT_EQ(tree_memory_count(r.ctx.tree), 5);
    EXPECT_EQ(r.drain(), (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_TRUE(tree_is_empty(r.ctx.tree));
    EXPECT_DOUBLE_EQ(r.ctx.tree->best_bound, 1e75);
}

TEST(Tree, KeysAreCappedAndEstimatesFollowTheFactor) {
    TreeRun r(NODESEL_BEST_ESTIMATE);
    BbNode *n = node_new();
    n->objective = 1e80;
    EXPECT_DOUBLE_EQ(node_key(&r.ctx, n), 1e74);
    n->objective = 10.0;
    n->infeas_sum = 2.0;
    r.ctx.estimate_factor = 0.5;
    EXPECT_DOUBLE_EQ(node_key(&r.ctx, n), 11.0);
    EXPECT_DOUBLE_EQ(n->estimate_increment, 1.0);
    n->branch_type = 'X';   // the user's estimate is kept
    n->estimate_increment = 4.0;
    EXPECT_DOUBLE_EQ(node_key(&r.ctx, n), 14.0);
    EXPECT_DOUBLE_EQ(node_key(&r.ctx, nullptr), 0.0);
    node_free(r.t.env, &n);
}

TEST(Tree, PruneFreesNodesAtOrAboveTheCutoffAndTracksMemory) {
    TreeRun r(NODESEL_BEST_ESTIMATE);
    const double empty = tree_bytes(r.ctx.tree);
    for (int k = 0; k < 300; ++k) r.push(k, k % 10, 0);   // grows the slot array
    EXPECT_EQ(tree_memory_count(r.ctx.tree), 300);
    EXPECT_DOUBLE_EQ(r.ctx.tree->best_bound, 0.0);
    EXPECT_GE(tree_bytes(r.ctx.tree), empty + 300.0 * kNodeChargeBytes);
    EXPECT_EQ(tree_prune(r.t.env, r.ctx.tree, 5.0), 150);
    EXPECT_EQ(tree_memory_count(r.ctx.tree), 150);
    EXPECT_TRUE(heap_check(r.ctx.tree->set->primary));
    EXPECT_TRUE(heap_check(r.ctx.tree->set->bound_heap));
    for (int v : r.drain()) EXPECT_LT(v % 10, 5);
    // Charges come back exactly, the grown slot array and heaps aside.
    const ActiveNodeSet *s = r.ctx.tree->set;
    EXPECT_DOUBLE_EQ(tree_bytes(r.ctx.tree), 8.0 * s->capacity + 56 + s->heap_bytes);
}

TEST(Tree, ThreadBuffersFlushIntoTheTreeAndDropCutOffNodes) {
    TreeRun r(NODESEL_BEST_BOUND, 0, 2);
    r.inc.shared.cutoff = 10.0;
    int local = 3;
    for (double bound : {1.0, 20.0, 3.0}) {
        BbNode *n = node_new();
        n->bound = bound;
        n->seqnum = static_cast<int>(bound);
        ASSERT_EQ(tree_stash_local(&r.ctx, 1, &n, &local), 0);
        EXPECT_EQ(n, nullptr);
    }
    EXPECT_EQ(local, 0);
    EXPECT_EQ(tree_open_count(r.ctx.tree), 3);
    ASSERT_EQ(tree_flush_local(r.t.env, &r.ctx, 1), 0);
    EXPECT_EQ(tree_open_count(r.ctx.tree), 2);
    EXPECT_EQ(r.drain(), (std::vector<int>{1, 3}));
}

TEST(Tree, AnotherWorkDirectoryIsRefused) {
    TreeRun r(NODESEL_BEST_BOUND);
    r.warnings.lines.clear();
    ASSERT_EQ(tree_configure(r.t.env, &r.ctx, NODESEL_BEST_BOUND, 1, 1e75, 1e75, 0, "/tmp", 0),
              0);
    EXPECT_EQ(r.warnings.all(),
              "Warning:  Cannot change node file directory during solution.\n"
              "Using original directory\n");
    EXPECT_STREQ(r.ctx.tree->nodefile_dir, ".");
}

TEST(Tree, MemoryLimitWithoutNodeFilesStillInserts) {
    TreeRun r(NODESEL_BEST_BOUND);
    ASSERT_EQ(tree_configure(r.t.env, &r.ctx, NODESEL_BEST_BOUND, 1, 1e-9, 1e75, 0, ".", 0), 0);
    r.push(1, 1.0, 0);
    EXPECT_EQ(tree_memory_count(r.ctx.tree), 1);
}

TEST(Tree, GrowthFailuresLeaveTheNodeWithTheCaller) {
    TreeRun r(NODESEL_BEST_BOUND);   // two slots
    r.push(1, 1.0, 0);
    r.push(2, 2.0, 0);
    // Doubling the slot array fails: it grows by ten slots instead (allocation 0 is the
    // node's own).
    mem_fail_allocation(1);
    r.push(3, 3.0, 0);
    mem_fail_allocation(-1);
    EXPECT_EQ(r.ctx.tree->set->capacity, 12);
    // The heap cannot grow: the push fails and the node stays with the caller.
    ASSERT_EQ(r.ctx.tree->set->free_head, r.ctx.tree->set->primary->capacity);
    BbNode *n = node_new();
    n->seqnum = 4;
    const double bytes = tree_bytes(r.ctx.tree);
    mem_fail_allocation(0);
    EXPECT_EQ(tree_push(r.t.env, &r.ctx, &n, 0.0), Err::TreeOutOfMemory);
    mem_fail_allocation(-1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(tree_memory_count(r.ctx.tree), 3);
    EXPECT_DOUBLE_EQ(tree_bytes(r.ctx.tree), bytes);
    ASSERT_EQ(tree_push(r.t.env, &r.ctx, &n, 0.0), 0);
    EXPECT_EQ(r.drain(), (std::vector<int>{4, 1, 2, 3}));
}
