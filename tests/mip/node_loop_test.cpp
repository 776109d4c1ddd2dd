// Node loop steps: the order of the stop tests, the gap verdicts, cadences, sequence numbers,
// the bound setters of the node LP, the pricing switch and the pseudo-cost observation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/branch_unsolved.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_log.h"
#include "mip/node_loop.h"
#include "mip/node_encoding.h"
#include "mip/node_lp_bounds.h"
#include "mip/root_data.h"
#include "mipcuts/cut_pool.h"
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
    RunOptions options = run_options_current(t.env);
    struct Case {
        int user;
        double average;
        int expected;
    } cases[] = {{0, 60, 4}, {0, 10, 6}, {0, 30, 0}, {0, -1, 0}, {1, 60, 0}};
    for (const Case &c : cases) {
        options.lp.dpriind = 0;
        node_lp_adjust_pricing(&options, c.user, c.average);
        EXPECT_EQ(options.lp.dpriind, c.expected) << c.average;
    }
    EXPECT_EQ(t.env->lp_settings->dpriind, 0);   // the caller's settings stay
    node_lp_adjust_pricing(nullptr, 0, 60);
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

namespace {

// The records of a search on a MIP of two integer columns: node problem, context with tree,
// thread record, encoding layout, root data and a pool holding three cuts that are rows of the
// node LP (entries 0, 1, 2: x1 <= 5, x2 <= 6, x1 + x2 <= 9).
struct SearchRecords : RunRecords {
    Problem *node_lp = nullptr;

    SearchRecords() {
        EXPECT_EQ(mip_nodelp_create(env(), lp, nullptr, nullptr), 0);
        node_lp = lp->node;
        EXPECT_EQ(mip_work_create(lp), 0);
        EXPECT_EQ(node_layout_build(env(), lp, lp->mip->work), 0);
        EXPECT_EQ(mip_root_data_init(env(), lp, ctx), 0);
        CutStore *store = nullptr;
        EXPECT_EQ(cut_store_create(3, 6, &store), 0);
        int one[] = {0}, two[] = {1}, both[] = {0, 1};
        double unit[] = {1.0}, units[] = {1.0, 1.0};
        EXPECT_EQ(cut_store_add_fields(store, CUT_MIR, 1, 5.0, 'L', one, unit, nullptr, nullptr, 0), 0);
        EXPECT_EQ(cut_store_add_fields(store, CUT_MIR, 1, 6.0, 'L', two, unit, nullptr, nullptr, 0), 0);
        EXPECT_EQ(cut_store_add_fields(store, CUT_COVER, 2, 9.0, 'L', both, units, nullptr, nullptr, 0), 0);
        EXPECT_EQ(mip_add_cuts_to_lp(env(), thread, node_lp, store, ctx->cut_pool, 0, 1), 0);
        cut_store_free(&store);
    }
    // A fresh node whose cut list holds the given pool entries.
    BbNode *node_with_cuts(const std::vector<int> &entries) {
        BbNode *node = node_new();
        if (entries.empty()) return node;
        EXPECT_EQ(node_attachment_create(&node->attachment), 0);
        EXPECT_EQ(node_cutlist_create(2, ctx->cut_pool, &node->attachment->cuts), 0);
        for (int e : entries) EXPECT_EQ(node_cutlist_add(node->attachment->cuts, e, -1), 0);
        return node;
    }
    std::vector<double> rhs() {
        std::vector<double> r(QVRgetnumrows(t.env, node_lp));
        EXPECT_EQ(QVRgetrhs(t.env, node_lp, r.data(), 0, static_cast<int>(r.size()) - 1), 0);
        return r;
    }
    int install(BbNode *node) {
        return node_install_in_lp(env(), ctx, lp, node_lp, thread, ctx->global_lb,
                                  ctx->global_ub, 0, 0.0, 0.0, node, ctx->cut_pool, 1);
    }
};

}  // namespace

TEST(NodeLoop, CutsAddedOnceAsRowsInMergeOrder) {
    SearchRecords r;
    EXPECT_EQ(r.rhs(), (std::vector<double>{100, 5, 6, 9}));
    ASSERT_EQ(node_cutlist_count(r.thread->node_cuts), 3);
    EXPECT_EQ(r.thread->node_cuts->rows[2], 3);
    // The same cuts again add no row.
    CutStore *store = nullptr;
    ASSERT_EQ(cut_store_create(1, 1, &store), 0);
    int one[] = {0};
    double unit[] = {1.0};
    ASSERT_EQ(cut_store_add_fields(store, CUT_MIR, 1, 5.0, 'L', one, unit, nullptr, nullptr, 0), 0);
    ASSERT_EQ(mip_add_cuts_to_lp(r.env(), r.thread, r.node_lp, store, r.ctx->cut_pool, 0, 1), 0);
    cut_store_free(&store);
    EXPECT_EQ(r.rhs().size(), 4u);
}

TEST(NodeLoop, InstallingANodeKeepsTheCommonCutRows) {
    SearchRecords r;
    BbNode *same = r.node_with_cuts({0, 1, 2});
    ASSERT_EQ(r.install(same), 0);
    EXPECT_EQ(r.rhs(), (std::vector<double>{100, 5, 6, 9}));
    EXPECT_EQ(same->attachment->cuts, nullptr);   // the thread's list describes the LP
    node_free(r.env(), &same);

    BbNode *none = r.node_with_cuts({});
    ASSERT_EQ(r.install(none), 0);
    EXPECT_EQ(r.rhs(), (std::vector<double>{100}));
    EXPECT_EQ(node_cutlist_count(r.thread->node_cuts), 0);
    node_free(r.env(), &none);

    BbNode *two = r.node_with_cuts({2, 0});
    ASSERT_EQ(r.install(two), 0);
    EXPECT_EQ(r.rhs(), (std::vector<double>{100, 9, 5}));
    ASSERT_EQ(node_cutlist_count(r.thread->node_cuts), 2);
    EXPECT_EQ(r.thread->node_cuts->rows[0], 1);
    EXPECT_EQ(r.thread->node_cuts->rows[1], 2);
    node_free(r.env(), &two);

    // A prefix in common: entry 2 stays, entry 0's row goes, entry 1 comes.
    BbNode *prefix = r.node_with_cuts({2, 1});
    ASSERT_EQ(r.install(prefix), 0);
    EXPECT_EQ(r.rhs(), (std::vector<double>{100, 9, 6}));
    node_free(r.env(), &prefix);
}

TEST(NodeLoop, InstalledCutRowsStartBasicWithPricingWeightTwo) {
    SearchRecords r;
    BbNode *none = r.node_with_cuts({});
    ASSERT_EQ(r.install(none), 0);
    node_free(r.env(), &none);
    // A start on the one model row: columns at their lower bounds, the slack basic with a
    // dual norm of its own.
    const int n = QVRgetnumcols(r.t.env, r.node_lp);
    std::vector<int> cstat(n, 0), rstat{1};
    ASSERT_EQ(QVRcopybase(r.t.env, r.node_lp, cstat.data(), rstat.data()), 0);
    double norm[] = {1.5};
    int head[] = {-1};
    ASSERT_EQ(QVRcopydnorms(r.t.env, r.node_lp, norm, head, 1), 0);

    BbNode *two = r.node_with_cuts({0, 1});
    two->row_count = 1;   // encoded on the model row alone
    ASSERT_EQ(r.install(two), 0);
    node_free(r.env(), &two);
    std::vector<int> rows(3);
    ASSERT_EQ(QVRgetbase(r.t.env, r.node_lp, cstat.data(), rows.data()), 0);
    EXPECT_EQ(rows, (std::vector<int>{1, 1, 1}));
    std::vector<double> norms(3);
    std::vector<int> heads(3);
    int len = 0;
    ASSERT_EQ(QVRgetdnorms(r.t.env, r.node_lp, norms.data(), heads.data(), &len), 0);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(norms, (std::vector<double>{1.5, 2.0, 2.0}));
}

TEST(NodeLoop, InstallSetsTheSearchPricingByTheIterationsPerNode) {
    SearchRecords r;
    RunOptions options = run_options_current(r.t.env);
    options.lp.dpriind = 0;
    r.ctx->search_options = &options;
    r.thread->dual_pricing = 0;
    BbNode *node = node_new();
    // (130 - 10) / 2 = 60 iterations a node.
    ASSERT_EQ(node_install_in_lp(r.env(), r.ctx, r.lp, r.node_lp, r.thread, r.ctx->global_lb,
                                 r.ctx->global_ub, 2, 130.0, 10.0, node, r.ctx->cut_pool, 1),
              0);
    EXPECT_EQ(options.lp.dpriind, 4);
    EXPECT_EQ(r.t.env->lp_settings->dpriind, 0);
    node_free(r.env(), &node);
}

TEST(NodeLoop, InstallRestoresTheGlobalBoundsOfTheLastNode) {
    SearchRecords r;
    ASSERT_EQ(node_record_bound_change(r.thread, r.node_lp, 0, 0, 'B', 3.0, 'I'), 0);
    ASSERT_EQ(mip_lp_set_lb(r.env(), r.node_lp, 0, 3.0), 0);
    ASSERT_EQ(mip_lp_set_ub(r.env(), r.node_lp, 0, 3.0), 0);
    ASSERT_EQ(r.install(nullptr), 0);
    double lb = -1, ub = -1;
    ASSERT_EQ(QVRgetlb(r.t.env, r.node_lp, &lb, 0, 0), 0);
    ASSERT_EQ(QVRgetub(r.t.env, r.node_lp, &ub, 0, 0), 0);
    EXPECT_DOUBLE_EQ(lb, 0.0);
    EXPECT_DOUBLE_EQ(ub, 10.0);
    EXPECT_EQ(node_bcl_length(r.thread->node_bounds), 0);
}

TEST(NodeLoop, DecodedChangesAreClippedToTheGlobalBounds) {
    int status = 0;
    BoundChangeList *list = node_bcl_create(&status);
    ASSERT_EQ(status, 0);
    const double glb[] = {0, 0, 0, 2}, gub[] = {4, 4, 4, 4};
    struct Entry {
        int column;
        char kind;
        double value;
    } in[] = {{0, 'B', 6}, {1, 'L', -1}, {2, 'U', 5}, {3, 'B', 1}, {0, 'U', 3}};
    for (const Entry &e : in) ASSERT_EQ(node_bcl_add(list, e.column, e.kind, e.value, 'B'), 0);
    node_bcl_clip_to_global(list, glb, gub);
    ASSERT_EQ(node_bcl_length(list), 3);
    EXPECT_EQ(std::string(list->kinds, 3), "LUU");   // the fixing above 4 is a lower bound
    EXPECT_EQ(list->columns[0], 0);
    EXPECT_DOUBLE_EQ(list->values[0], 6.0);
    EXPECT_EQ(list->columns[1], 3);
    node_bcl_free(&list);
}

TEST(NodeLoop, DivesIntoAChildWithoutIncumbentOrCutoff) {
    SearchRecords r;
    MipThread *t = r.thread;
    t->bttol = 0.9999;
    t->pops = 7;
    BbNode *down = node_new(), *up = node_new();
    down->seqnum = 1;
    up->seqnum = 2;
    t->local[1] = down;
    t->local[2] = up;
    int local = 2;
    DiveReference ref;
    dive_ref_set(&ref, nullptr);
    ASSERT_EQ(node_choose_next(r.env(), r.ctx, r.lp, r.node_lp, t, 1, 0, &local, &ref), 0);
    EXPECT_EQ(t->local[0], down);
    EXPECT_EQ(t->local[3], up);
    EXPECT_EQ(t->local_index, 0);
    EXPECT_EQ(t->dive_length, 1);
    EXPECT_EQ(tree_open_count(r.ctx->tree), 0);
    // At the dive-length cap the search backtracks: every local node goes to the buffer.
    t->local[0] = nullptr;   // the processed node was branched
    t->local[1] = down;
    t->dive_length = 10 * r.lp->data->range_end + 1;
    local = 2;
    ASSERT_EQ(node_choose_next(r.env(), r.ctx, r.lp, r.node_lp, t, 1, 0, &local, &ref), 0);
    for (BbNode *s : t->local) EXPECT_EQ(s, nullptr);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(t->dive_length, 0);
    EXPECT_EQ(tree_open_count(r.ctx->tree), 2);
    ASSERT_EQ(tree_flush_local(r.env(), r.ctx, 0), 0);
    EXPECT_EQ(tree_memory_count(r.ctx->tree), 2);
    int taken = 0;
    BbNode *next = nullptr;
    ASSERT_EQ(tree_pop_next(r.env(), r.ctx, t, &taken, &next), 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(t->pops, 8);
    node_free(r.env(), &next);
}

namespace {

// min x1 + 2 x2 subject to x1 + x2 >= rhs, 0 <= x <= 10, both integer, solved as an LP.
struct EvalLp {
    TestEnv t;
    QVRLPptr lp = nullptr;
    MipThread thread{};
    MipContext ctx{};
    double x[2] = {};

    explicit EvalLp(double rhs) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "eval");
        double cost[] = {1, 2}, lb[] = {0, 0}, ub[] = {10, 10}, val[] = {1, 1};
        int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
        char sense = 'G';
        EXPECT_EQ(QVRcopylp(t.env, lp, 2, 1, 1, cost, &rhs, &sense, beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        EXPECT_EQ(QVRlpopt(t.env, lp), 0);
        thread.epint = thread.epint2 = 1e-5;
        thread.x = x;
    }
    ~EvalLp() {
        thread.x = nullptr;
        QVRfreeprob(t.env, &lp);
    }
    int eval(double cutoff = 1e75) {
        int verdict = -1;
        EXPECT_EQ(mip_eval_node_solution(t.env, &ctx, lp, &thread, "II", nullptr, &verdict,
                                         cutoff, nullptr),
                  0);
        return verdict;
    }
};

}  // namespace

TEST(NodeLoop, NodeVerdicts) {
    {
        EvalLp e(1.5);
        EXPECT_EQ(e.eval(), NODE_FRACTIONAL);
        EXPECT_EQ(e.thread.int_infeas, 1);
        EXPECT_DOUBLE_EQ(e.thread.infeas_sum, 0.5);
        EXPECT_DOUBLE_EQ(e.thread.node_objective, 1.5);
        EXPECT_EQ(e.eval(1.5), NODE_CUTOFF);   // an objective not below the cutoff
    }
    EXPECT_EQ(EvalLp(2.0).eval(), NODE_INTEGER);
    EXPECT_EQ(EvalLp(30.0).eval(), NODE_INFEASIBLE);
    {
        // x1 = 1.5 outside bounds moved under the solution: the first count skips it, the
        // strict recount finds it and, with x2 still free to move, asks for branching.
        EvalLp e(1.5);
        e.lp->data->lb[0] = 1.6;
        EXPECT_EQ(e.eval(), NODE_INTEGER);
        e.thread.strict_check = 1;
        EXPECT_EQ(e.eval(), NODE_FRACTIONAL);
    }
}

TEST(NodeLoop, DominatedColumnsAreFixedBelowADownBranchOnly) {
    SearchRecords r;
    int list[] = {1};
    int *lists[] = {list, nullptr};
    int lengths[] = {1, 0};
    DominanceLists dom{2, lengths, lists};
    BbNode node{};
    node.branch_column = 0;
    node.branch_type = 'U';
    ASSERT_EQ(cut_fix_dominated_after_branch(r.env(), &dom, r.lp, r.node_lp, &node, r.thread), 0);
    double ub = -1;
    ASSERT_EQ(QVRgetub(r.t.env, r.node_lp, &ub, 1, 1), 0);
    EXPECT_DOUBLE_EQ(ub, 10.0);
    node.branch_type = 'D';
    ASSERT_EQ(cut_fix_dominated_after_branch(r.env(), &dom, r.lp, r.node_lp, &node, r.thread), 0);
    ASSERT_EQ(QVRgetub(r.t.env, r.node_lp, &ub, 1, 1), 0);
    EXPECT_DOUBLE_EQ(ub, 0.0);
    ASSERT_EQ(node_bcl_length(r.thread->node_bounds), 1);
    EXPECT_EQ(r.thread->node_bounds->kinds[0], 'U');
}

TEST(NodeLoop, SetsSatisfiedByTheirBounds) {
    struct Case {
        char type;
        std::vector<int> free_members;   // positions whose column is not fixed at 0
        int expected;
    } cases[] = {{'1', {}, 1},     {'1', {2}, 1},    {'1', {0, 3}, 0}, {'2', {1, 2}, 1},
                 {'2', {0, 2}, 0}, {'2', {0, 1, 2}, 0}};
    for (const Case &c : cases) {
        MipModel m("CCCC", {}, {0, 0, 0, 0}, {0, 0, 0, 0});
        for (int p : c.free_members) {
            const char kind = 'U';
            const double value = 5.0;
            ASSERT_EQ(QVRchgbds(m.env(), m.lp, 1, &p, &kind, &value), 0);
        }
        char type = c.type;
        int beg[] = {0, 4}, ind[] = {0, 1, 2, 3};
        double wt[] = {1, 2, 3, 4};
        SosData sos{1, &type, nullptr, beg, ind, wt};
        EXPECT_EQ(br_sos_bounds_satisfied(m.lp, &sos, 0), c.expected)
            << c.type << " with " << c.free_members.size() << " free";
    }
}

TEST(NodeLoop, CutCountsByTypeFromTheNodeLpRows) {
    SearchRecords r;
    r.ctx->applied[CUT_CLIQUE] = 7;   // stale counts are replaced
    mip_count_cuts_by_type(r.lp, r.ctx);
    EXPECT_EQ(r.ctx->applied[CUT_MIR], 2);
    EXPECT_EQ(r.ctx->applied[CUT_COVER], 1);
    EXPECT_EQ(r.ctx->applied[CUT_CLIQUE], 0);
    r.ctx->log_value = 3;
    mip_cut_counters_snapshot(r.ctx);
    EXPECT_EQ(r.ctx->applied[CUT_MIR], r.ctx->cut_pool->applied[CUT_MIR]);
    EXPECT_EQ(r.ctx->log_value_copy, 3);
}

TEST(NodeLoop, ANewIncumbentPrunesAndReKeysTheTree) {
    RunRecords r;   // best-bound tree
    inc_attach_tree(r.ctx->incumbent, r.ctx->tree);
    inc_attach_context(r.ctx->incumbent, r.ctx);
    ASSERT_EQ(tree_configure(r.env(), r.ctx, NODESEL_BEST_ESTIMATE, 1, 1e75, 1e75, 0, ".", 0), 0);
    r.ctx->root_objective = 0.0;
    r.ctx->root_infeasibilities = 2;
    r.ctx->root_infeasibility_sum = 1.0;
    for (int k = 0; k < 6; ++k) {
        BbNode *n = node_new();
        n->seqnum = k;
        n->bound = n->objective = k;
        n->infeas_sum = k % 2 ? 0.1 : 2.0;   // odd nodes are nearly integral
        ASSERT_EQ(tree_push(r.env(), r.ctx, &n, node_key(r.ctx, n)), 0);
    }
    int accepted = 0;
    ASSERT_EQ(inc_offer_value(r.ctx->incumbent, r.env(), 0, 9, 4.0, &accepted), 0);
    ASSERT_EQ(accepted, 1);
    // Nodes with bounds at or above the cutoff (just below 4) are gone; the estimate factor
    // became 4 per unit of infeasibility, so the nearly integral node 1 now precedes node 0.
    EXPECT_EQ(tree_memory_count(r.ctx->tree), 4);
    EXPECT_DOUBLE_EQ(r.ctx->tree->best_bound, 0.0);
    BbNode *first = nullptr;
    ASSERT_EQ(tree_pop(r.env(), r.ctx, &first), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->seqnum, 1);
    node_free(r.env(), &first);
}
