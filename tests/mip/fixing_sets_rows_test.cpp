// Reduced-cost fixing at a node and at the root, the clique strengthening of binary reduced
// costs, the set measures and choice of SOS branching, and the loading of the user-row store.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_lists.h"
#include "mip/redcost_fix.h"
#include "mip/root_data.h"
#include "mip/sos_branching.h"
#include "mip/user_rows.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/cut_pool.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "qovra.h"
#include "solve/solve.h"

namespace {

// One row holding every column (sum x <= 1e9), columns of the given types, costs and bounds.
QVRLPptr make(TestEnv &t, const std::vector<double> &cost, const std::vector<double> &lb,
              const std::vector<double> &ub, const char *ctype) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "p");
    const int n = static_cast<int>(cost.size());
    std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
    std::vector<double> val(n, 1.0);
    for (int j = 0; j < n; ++j) beg[j] = j;
    const double rhs = 1e10;
    EXPECT_EQ(QVRcopylp(t.env, lp, n, 1, 1, cost.data(), &rhs, "L", beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    if (ctype) {
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype), 0);
    }
    return lp;
}

// The run records of a MILP as root processing leaves them: context, root data and thread.
void run_records(TestEnv &t, Problem *lp) {
    ASSERT_EQ(mip_data_create(t.env, lp), 0);
    ASSERT_EQ(mip_context_create(t.env, lp), 0);
    ASSERT_EQ(mip_root_data_init(t.env, lp, lp->mip->context), 0);
    ASSERT_EQ(mip_thread_create(t.env, lp), 0);
}

// min 3 x1 - x2 + 5 x3 + x4: x1 binary at 0 (reduced cost 3), x2 binary at 1 (reduced cost 1
// once reversed), x3 integer in [3, 10] at 3 (5), x4 integer at 2.1e9 (1).
struct Fixing {
    TestEnv t;
    QVRLPptr mip = nullptr, node = nullptr;
    const std::vector<double> cost{3, -1, 5, 1}, lb{0, 0, 3, 2.1e9}, ub{1, 1, 10, 2.2e9};
    Fixing() {
        mip = make(t, cost, lb, ub, "BBII");
        node = make(t, cost, lb, ub, nullptr);
        run_records(t, mip);
        EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, 0), 0);
        EXPECT_EQ(QVRdualopt(t.env, node), 0);
        EXPECT_EQ(QVRgetstat(t.env, node), 1);
    }
    ~Fixing() {
        QVRfreeprob(t.env, &node);
        QVRfreeprob(t.env, &mip);
    }
    double upper(int j) {
        double v = 0;
        EXPECT_EQ(QVRgetub(t.env, node, &v, j, j), 0);
        return v;
    }
    double lower(int j) {
        double v = 0;
        EXPECT_EQ(QVRgetlb(t.env, node, &v, j, j), 0);
        return v;
    }
};

}  // namespace

// A reduced cost equal to the gap fixes nothing; above it, a binary at its lower bound gets the
// upper bound 0, one at its upper bound the lower bound 1, an integer at 3 the upper bound 3;
// an integer at 2.1e9 stays free.
TEST(ReducedCostFixing, AtANode) {
    struct Case {
        double gap;
        int fixed;
        std::vector<double> lower, upper;
    };
    const Case cases[] = {
        {5.0, 0, {0, 0, 3, 2.1e9}, {1, 1, 10, 2.2e9}},
        {3.0, 1, {0, 0, 3, 2.1e9}, {1, 1, 3, 2.2e9}},
        {2.999, 2, {0, 0, 3, 2.1e9}, {0, 1, 3, 2.2e9}},
        {0.5, 3, {0, 1, 3, 2.1e9}, {0, 1, 3, 2.2e9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gap);
        Fixing f;
        MipThread *th = f.mip->mip->thread;
        int fixed = -1;
        ASSERT_EQ(mip_redcost_fix_node(f.t.env, f.node, f.mip->data->ctype, th, nullptr, c.gap,
                                       nullptr, &fixed),
                  0);
        EXPECT_EQ(fixed, c.fixed);
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(f.lower(j), c.lower[j]) << j;
            EXPECT_EQ(f.upper(j), c.upper[j]) << j;
        }
        // Every fixing is a recorded bound change of the node.
        EXPECT_EQ(th->node_bounds->length, c.fixed);
        if (c.fixed > 0) {
            EXPECT_NE(QVRgetstat(f.t.env, f.node), 1);
        }
    }
}

// The root records z + d per column with its side; a later cutoff at or below it fixes the
// column globally; thresholds only grow; no cutoff, no fixing.
TEST(ReducedCostFixing, AtTheRoot) {
    Fixing f;
    MipContext *ctx = f.mip->mip->context;
    MipThread *th = f.mip->mip->thread;
    th->node_objective = 10.0;
    ctx->fix_threshold[2] = 100.0;   // a larger threshold of an earlier round stays
    ctx->fix_side[2] = 'L';
    ASSERT_EQ(mip_redcost_setup(f.t.env, f.mip, f.node, ctx, th, nullptr), 0);
    EXPECT_DOUBLE_EQ(ctx->fix_threshold[0], 13.0);
    EXPECT_EQ(ctx->fix_side[0], 'L');
    EXPECT_DOUBLE_EQ(ctx->fix_threshold[1], 11.0);
    EXPECT_EQ(ctx->fix_side[1], 'U');
    EXPECT_DOUBLE_EQ(ctx->fix_threshold[2], 100.0);

    int fixed = -1;
    mip_redcost_fix_root(f.mip, ctx, &fixed);   // no incumbent: cutoff 1e75
    EXPECT_EQ(fixed, 0);
    inc_set_cutoff(ctx->incumbent, 11.0);
    mip_redcost_fix_root(f.mip, ctx, &fixed);
    EXPECT_EQ(fixed, 4);   // x3 by its threshold of 100, x4 by 11
    EXPECT_EQ(ctx->global_ub[0], 0.0);
    EXPECT_EQ(ctx->global_lb[1], 1.0);
    EXPECT_EQ(ctx->global_ub[2], 3.0);
    EXPECT_EQ(ctx->global_ub[3], 2.1e9);
}

// A clique of the complement of x and y: with x at 0 and y at 0, raising y forces x up, so y's
// reduced cost grows by x's when that reaches 1% of the gap.
TEST(ReducedCostFixing, CliqueStrengthening) {
    CliqueTable *table = nullptr;
    ASSERT_EQ(clique_table_create(&table, 2), 0);
    const int literals[2] = {-1, 2};   // ~x0 and +x1
    ASSERT_EQ(clique_table_add(table, 2, literals, 0, nullptr), 0);
    const double lb[2] = {0, 0}, ub[2] = {1, 1};
    ASSERT_EQ(clique_table_rebuild(table, lb, ub), 0);
    const int cstat[2] = {0, 0};
    for (double gap : {100.0, 600.0}) {
        SCOPED_TRACE(gap);
        double d[2] = {5.0, 0.25}, copy[2];
        int marks[2];
        mip_redcost_fix_binaries(2, "BB", lb, ub, cstat, table, gap, d, copy, marks);
        EXPECT_DOUBLE_EQ(d[1], gap == 100.0 ? 5.25 : 0.25);
        EXPECT_DOUBLE_EQ(d[0], 5.0);
        EXPECT_DOUBLE_EQ(copy[1], 0.25);
    }
    double d[2] = {5.0, 0.25}, copy[2];
    int marks[2];
    mip_redcost_fix_binaries(2, "BB", lb, ub, cstat, nullptr, 100.0, d, copy, marks);
    EXPECT_DOUBLE_EQ(d[1], 0.25);   // no table: nothing strengthened
    clique_table_free(&table);
}

namespace {

// Columns x1..x6 in [0, 1], one set over all of them of the given type.
struct Sets {
    TestEnv t;
    QVRLPptr lp = nullptr;
    explicit Sets(char type) {
        lp = make(t, std::vector<double>(6, 0.0), std::vector<double>(6, 0.0),
                  std::vector<double>(6, 1.0), "CCCCCC");
        const int beg = 0, ind[6] = {0, 1, 2, 3, 4, 5};
        const double wt[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(QVRaddsos(t.env, lp, 1, 6, &type, nullptr, &beg, ind, wt), 0);
    }
    ~Sets() { QVRfreeprob(t.env, &lp); }
    const SosData *sos() const { return lp->data->sos; }
};

}  // namespace

// Type '2': neighbours at positions 3 and 4 satisfy the set, positions 3 and 5 violate it by
// 1 - max / sum; a type '1' set whose nonzero members are fixed at 0 is satisfied when fixed
// members are skipped.
TEST(SosBranching, Measures) {
    Sets two('2');
    double inf = -1;
    const double adjacent[6] = {0, 0, 0.4, 0.6, 0, 0};
    EXPECT_EQ(mip_sos_infeasibility(two.lp, two.sos(), 0, adjacent, 1e-6, 0, &inf), 0);
    EXPECT_EQ(inf, 0.0);
    const double apart[6] = {0, 0, 0.4, 0, 0.6, 0};
    EXPECT_EQ(mip_sos_infeasibility(two.lp, two.sos(), 0, apart, 1e-6, 0, &inf), 2);
    EXPECT_DOUBLE_EQ(inf, 1.0 - 0.6 / 1.0);

    Sets one('1');
    const double pair[6] = {0.5, 0.5, 0, 0, 0, 0};
    EXPECT_EQ(mip_sos_infeasibility(one.lp, one.sos(), 0, pair, 1e-6, 1, &inf), 2);
    ASSERT_EQ(QVRchgbds(one.t.env, one.lp, 2, std::vector<int>{0, 1}.data(), "UU",
                        std::vector<double>{0, 0}.data()),
              0);
    EXPECT_EQ(mip_sos_infeasibility(one.lp, one.sos(), 0, pair, 1e-6, 1, &inf), 0);
    EXPECT_EQ(mip_sos_infeasibility(one.lp, one.sos(), 0, pair, 1e-6, 0, &inf), 2);
}

// Rule 1: a set of score 0.6 or of exactly 0.45 replaces a variable branch of score 0.45; a
// later set of the same score replaces the winner only with more active members.
TEST(SosBranching, RuleOneTies) {
    TestEnv t;
    QVRLPptr lp = make(t, std::vector<double>(6, 0.0), std::vector<double>(6, 0.0),
                       std::vector<double>(6, 1.0), "CCCCCC");
    // Set 0 over x1, x2; set 1 over x3, x4; set 2 over x5, x6 (all type '1').
    const int beg[3] = {0, 2, 4}, ind[6] = {0, 1, 2, 3, 4, 5};
    const double wt[6] = {1, 2, 1, 2, 1, 2};
    ASSERT_EQ(QVRaddsos(t.env, lp, 3, 6, "111", nullptr, beg, ind, wt), 0);
    const SosData *sos = lp->data->sos;
    struct Case {
        std::vector<double> x;
        double best;
        int set;
    };
    const Case cases[] = {
        {{0.4, 0.6, 0, 0, 0, 0}, 0.45, 0},      // 0.4: loses to 0.45
        {{0.55, 0.45, 0, 0, 0, 0}, 1.0 - 0.55, 0},   // the same score: the set wins the tie
        {{0.6, 0.4, 0.4, 0.6, 0, 0}, 0.4, 0},   // two sets of 0.4: the first keeps it
    };
    {
        int level = 0, set = -1, split = -1;
        char dir = 0;
        double best = 0.45;
        br_sos_select_max(lp, sos, cases[0].x.data(), 1e-6, 0, &level, &set, &split, &dir,
                          &best);
        EXPECT_EQ(set, -1);
        EXPECT_EQ(best, 0.45);
    }
    for (int k = 1; k < 3; ++k) {
        SCOPED_TRACE(k);
        int level = 0, set = -1, split = -1;
        char dir = 0;
        double best = cases[k].best;
        br_sos_select_max(lp, sos, cases[k].x.data(), 1e-6, 0, &level, &set, &split, &dir,
                          &best);
        EXPECT_EQ(set, cases[k].set);
    }
    QVRfreeprob(t.env, &lp);
}

// A set branch that replaces a variable branch keeps the numbers of the two records; the left
// child of a type '2' split at p leaves the member at p - 1 free in both children.
TEST(SosBranching, ReplacingBranchKeepsNumbers) {
    Sets two('2');
    MipThread th{};
    double x[6] = {0.5, 0, 0, 0, 0, 0.5};
    th.x = x;
    th.varsel = 1;
    th.epint = 1e-6;
    th.next_seqnum = 100;
    th.seq_stride = 1;
    BranchRecord *records = nullptr;
    int capacity = 0;
    ASSERT_EQ(br_array_grow(&records, &capacity, 2), 0);
    br_set(&records[0], 'D', 0, -1, 0.5, 7, 0.0, 0.0);
    br_set(&records[1], 'U', 0, -1, 0.5, 8, 0.0, 0.0);
    int count = 2, level = 0;
    double inc = 0.0, best = 0.1;
    ASSERT_EQ(br_sos_choose(nullptr, two.lp, &th, two.lp->data->ctype, two.sos(), &inc, &level,
                            &best, &records, &capacity, &count),
              0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(th.next_seqnum, 100);
    const BranchRecord *left = records[0].kind == 'L' ? &records[0] : &records[1];
    const BranchRecord *right = records[0].kind == 'L' ? &records[1] : &records[0];
    EXPECT_EQ(left->kind, 'L');
    EXPECT_EQ(right->kind, 'R');
    EXPECT_EQ(records[0].seqnum, 7);
    EXPECT_EQ(records[1].seqnum, 8);
    // Weighted average 3.5: the split is at position 3 (weight 4); the left child fixes the
    // members before position 2, the right one those from 3 on: position 2 stays free in both.
    auto fixed = [](const BranchRecord *r) {
        std::vector<int> cols;
        for (int i = 0; i < r->bounds->length; ++i) cols.push_back(r->bounds->columns[i]);
        return cols;
    };
    EXPECT_EQ(fixed(left), (std::vector<int>{0, 1}));
    EXPECT_EQ(fixed(right), (std::vector<int>{3, 4, 5}));
    br_array_free(&records, capacity);
}

// Empty rows are loaded only when no solution can satisfy them; 'R' rows and the pools of a
// problem without a context are left out.
TEST(UserRows, LoadingTheStore) {
    TestEnv t;
    QVRLPptr lp = make(t, {1, 1}, {0, 0}, {1, 1}, "BB");
    // x1 <= 1, the empty 0 >= 1 and the empty 0 <= 1.
    const double rhs[3] = {1, 1, 1};
    const int beg[3] = {0, 1, 1}, ind[1] = {0};
    const double val[1] = {1};
    ASSERT_EQ(QVRaddlazyconstraints(t.env, lp, 3, 1, rhs, "LGL", beg, ind, val), 0);
    EXPECT_EQ(mip_rowpool_load(t.env, lp, lp), 0);   // no context yet: nothing
    run_records(t, lp);
    ASSERT_EQ(mip_rowpool_load(t.env, lp, lp), 0);
    const CutStore *store = mip_user_row_store(lp->mip->context);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->count, 2);
    EXPECT_EQ(store->entries[1].nnz, 0);
    EXPECT_EQ(store->entries[1].type, CUT_LAZY);
    EXPECT_EQ(store->entries[1].sense, 'L');   // 0 >= 1 stored as 0 <= -1
    EXPECT_EQ(store->entries[1].rhs, -1.0);
    QVRfreeprob(t.env, &lp);
}

// Column indices and begins of both pools are checked whatever DATACHECK is; nothing is
// stored on a refusal.
TEST(UserRows, AdditionsAreRangeChecked) {
    TestEnv t;
    QVRLPptr lp = make(t, {1, 1}, {0, 0}, {1, 1}, "BB");
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_DATACHECK, 0), 0);
    const double rhs[2] = {1, 1}, val[2] = {1, 1};
    const int bad_index[2] = {0, 2}, good[2] = {0, 1};
    const int beg[2] = {0, 1}, descending[2] = {1, 0};
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy);
        auto add = lazy ? QVRaddlazyconstraints : QVRaddusercuts;
        EXPECT_EQ(add(t.env, lp, 2, 2, rhs, "LL", beg, bad_index, val), 1201);
        EXPECT_EQ(add(t.env, lp, 2, 2, rhs, "LL", descending, good, val), 1226);
        int rows = -1;
        auto get = lazy ? QVREgetlazyconstraints : QVREgetusercuts;
        EXPECT_EQ(get(t.env, lp, &rows, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(rows, 0);
    }
    QVRfreeprob(t.env, &lp);
}

// Enforcement adds a violated lazy row and solves the LP again; when the rows it separates are
// all held by the node LP's cut list already, it ends without a re-solve.
TEST(UserRows, EnforcementEndsOnDuplicates) {
    TestEnv t;
    QVRLPptr lp = make(t, {-1, -1}, {0, 0}, {1, 1}, "BB");
    const double rhs = 1, val[2] = {1, 1};
    const int beg = 0, ind[2] = {0, 1};
    ASSERT_EQ(QVRaddlazyconstraints(t.env, lp, 1, 2, &rhs, "L", &beg, ind, val), 0);
    run_records(t, lp);
    MipContext *ctx = lp->mip->context;
    MipThread *th = lp->mip->thread;
    ctx->lp_engines = solve_node_lp_engines();
    th->time_limit = 1e75;
    ASSERT_EQ(mip_rowpool_load(t.env, lp, lp), 0);
    ASSERT_EQ(mip_nodelp_create(t.env, lp, ctx->global_lb, ctx->global_ub), 0);
    Problem *node = lp->node;
    ASSERT_EQ(QVRdualopt(t.env, node), 0);   // x = (1, 1) violates the lazy row
    int resolved = -1;
    ASSERT_EQ(mip_enforce_lazy_cuts(t.env, ctx, lp, node, th, &resolved), 0);
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(node->data->rows, 2);
    double x[2];
    ASSERT_EQ(QVRgetx(t.env, node, x, 0, 1), 0);
    EXPECT_NEAR(x[0] + x[1], 1.0, 1e-9);
    // The row leaves the LP but stays in the thread's cut list: separated again, it is a
    // duplicate.
    ASSERT_EQ(QVRdelrows(t.env, node, 1, 1), 0);
    ASSERT_EQ(QVRdualopt(t.env, node), 0);
    ASSERT_EQ(mip_enforce_lazy_cuts(t.env, ctx, lp, node, th, &resolved), 0);
    EXPECT_EQ(resolved, 0);
    EXPECT_EQ(node->data->rows, 1);
    QVRfreeprob(t.env, &lp);
}
