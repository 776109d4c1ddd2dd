// The rounding dive's rules and both dives on small node LPs: what each rule fixes, the
// adaptive threshold, the effort counters, and the node LP put back after every dive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "search_records.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/random.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/heur_round_dive.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/root_data.h"
#include "mip/tree.h"
#include "mip_fixture.h"
#include "model/model.h"
#include "model/operations.h"
#include "qovra.h"
#include "solve/solve.h"

namespace {

// A maximisation MIP on the records of a search, with its node LP solved at the root.
struct NodeRun {
    TestEnv t;
    QVRLPptr lp = nullptr;
    Problem *node_lp = nullptr;
    MipContext *ctx = nullptr;
    MipThread *th = nullptr;
    int n = 0;

    NodeRun(const std::string &ctype, const std::vector<double> &obj,
            const std::vector<std::vector<double>> &rows, const std::vector<double> &rhs,
            const std::vector<double> &ub) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "dive");
        n = static_cast<int>(ctype.size());
        std::vector<double> neg(obj);
        for (double &c : neg) c = -c;   // maximise obj x as minimise -obj x
        EXPECT_EQ(load_dense_mip(t.env, lp, neg, rows, std::string(rows.size(), 'L'), rhs, ctype,
                                 std::vector<double>(n, 0.0), ub),
                  0);
        EXPECT_EQ(mip_data_create(t.env, lp), 0);
        EXPECT_EQ(mip_context_create(t.env, lp), 0);
        EXPECT_EQ(mip_thread_create(t.env, lp), 0);
        ctx = lp->mip->context;
        th = lp->mip->thread;
        EXPECT_EQ(mip_root_data_init(t.env, lp, ctx), 0);
        EXPECT_EQ(mip_nodelp_create(t.env, lp, ctx->global_lb, ctx->global_ub), 0);
        node_lp = lp->node;
        EXPECT_EQ(mip_work_create(lp), 0);
        EXPECT_EQ(node_layout_build(t.env, lp, lp->mip->work), 0);
        EXPECT_EQ(tree_create(t.env, ctx, 0, 1, 1, th->varsel, 1e75, 1e75, 0, "."), 0);
        ctx->lp_engines = solve_node_lp_engines();
        th->start_time = timer_elapsed(t.env);
        th->time_limit = 1e75;
        th->subalg = NODE_ALG_DUAL;
        solve();
    }
    ~NodeRun() { QVRfreeprob(t.env, &lp); }

    // Solves the node LP and counts its infeasibilities into the thread record.
    void solve() {
        EXPECT_EQ(heur_solve_node_lp(t.env, ctx, lp, node_lp, th, 0, nullptr,
                                     &th->node_objective),
                  0);
        EXPECT_GE(heur_count_infeasibilities(t.env, lp, node_lp, th), 0);
    }
    double lower(int j) { return bound_of(t.env, node_lp, j, false); }
    double upper(int j) { return bound_of(t.env, node_lp, j, true); }
    bool fixed(int j) { return lower(j) == upper(j); }
    // The node LP holds the global bounds again.
    void expect_restored() {
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(lower(j), ctx->global_lb[j]) << j;
            EXPECT_EQ(upper(j), ctx->global_ub[j]) << j;
        }
    }
    int round_dive(uint32_t *seed, double *threshold, int *found) {
        double objval = 0.0;
        return heur_round_dive(t.env, t.env, ctx, lp, lp, node_lp, lp->mip, nullptr, found,
                               &objval, seed, threshold, 0, 1);
    }
    int dive(int variant, int *found, double *objval) {
        return heur_dive(t.env, t.env, ctx, lp, lp, node_lp, lp->mip, nullptr, found, objval,
                         variant, 0, 1);
    }
};

// max x1 + x2 + x3 with x1 + x2 <= 1, x2 + x3 <= 1, x1 + x3 <= 1: the LP optimum is 0.5 on
// every binary (three infeasibilities).
NodeRun triangle() {
    return NodeRun("BBB", {1, 1, 1}, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, {1, 1, 1}, {1, 1, 1});
}

TEST(RoundDiveRules, EqualFractionsRoundExactlyOneColumnUp) {
    NodeRun r = triangle();
    ASSERT_EQ(r.th->total_infeas, 3);
    int fixed = -1;
    ASSERT_EQ(heur_round_dive_extremes(r.t.env, r.node_lp, r.lp->mip, r.lp->data->ctype, &fixed),
              0);
    EXPECT_EQ(fixed, 1);
    int up = 0, others = 0;
    for (int j = 0; j < 3; ++j) {
        if (r.fixed(j) && r.lower(j) == 1.0) ++up;
        else if (r.fixed(j)) ++others;
    }
    EXPECT_EQ(up, 1);
    EXPECT_EQ(others, 0);
}

TEST(RoundDiveRules, RoundAllFixesEveryColumnAndCountsThem) {
    NodeRun r = triangle();
    int fixed = -1;
    ASSERT_EQ(heur_round_dive_all(r.t.env, r.node_lp, r.lp->mip, r.lp->data->ctype, &fixed), 0);
    EXPECT_EQ(fixed, 3);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r.lower(j), 1.0);   // fractions of 0.5 go up
    // A node LP that is not optimal is left alone.
    NodeRun s = triangle();
    lp_clear_status(s.node_lp);
    ASSERT_EQ(heur_round_dive_all(s.t.env, s.node_lp, s.lp->mip, s.lp->data->ctype, &fixed), 0);
    EXPECT_EQ(fixed, 0);
    EXPECT_FALSE(s.fixed(0));
}

// The draws of the random rule on three binaries at 0.5 in the order it walks them: per column
// u1 (up below 0.5), then u2 (down below 0.1); with nothing rounded, one draw per binary until
// one is below 0.5. Returns the number the main pass rounds and whether the fallback finds one.
void simulate_random_rule(Environment *env, uint32_t seed, int *main_pass, bool *fallback) {
    rng_set_seed(env, seed);
    *main_pass = 0;
    for (int k = 0; k < 3; ++k) {
        if (rng_next_double(env) < 0.5) ++*main_pass;
        else if (rng_next_double(env) < 0.1) ++*main_pass;
    }
    *fallback = false;
    for (int k = 0; k < 3 && !*fallback; ++k) *fallback = rng_next_double(env) < 0.5;
}

TEST(RoundDiveRules, RandomRuleFallsBackToOneBinaryDown) {
    uint32_t with_fallback = 0, without = 0;
    bool found_with = false, found_without = false;
    {
        TestEnv scratch;
        for (uint32_t s = 1; s < 200000 && !(found_with && found_without); ++s) {
            int main_pass = 0;
            bool fallback = false;
            simulate_random_rule(scratch.env, s, &main_pass, &fallback);
            if (main_pass != 0) continue;
            if (fallback && !found_with) found_with = true, with_fallback = s;
            if (!fallback && !found_without) found_without = true, without = s;
        }
    }
    ASSERT_TRUE(found_with && found_without);
    for (const bool allowed : {true, false}) {
        NodeRun r = triangle();
        uint32_t seed = allowed ? with_fallback : without;
        int fixed = -1;
        ASSERT_EQ(heur_round_dive_random(r.t.env, r.node_lp, r.lp->mip, r.lp->data->ctype, &seed,
                                         &fixed),
                  0);
        int down = 0, up = 0;
        for (int j = 0; j < 3; ++j) {
            down += r.fixed(j) && r.upper(j) == 0.0;
            up += r.fixed(j) && r.lower(j) == 1.0;
        }
        EXPECT_EQ(fixed, allowed ? 1 : 0);
        EXPECT_EQ(down, allowed ? 1 : 0);
        EXPECT_EQ(up, 0);
        // The stream moved on: the seed was stored back.
        EXPECT_NE(seed, allowed ? with_fallback : without);
    }
}

// With c = 2: rounds 1 and 2 go on with their rule, round 3 (k = c + 1) switches to rule 2
// once, and the next round with infeasibilities left stops; more infeasibilities than the node
// had stop at once.
TEST(RoundDiveRules, SwitchToRoundingAllAfterCPlusOneRounds) {
    struct Case {
        int count, c, k, rule_in, go_on, rule_out;
    } cases[] = {
        {2, 2, 1, 0, 1, 0}, {1, 2, 2, 1, 1, 1}, {1, 2, 3, 0, 1, 2}, {1, 2, 4, 2, 0, 2},
        {3, 2, 1, 1, 0, 1}, {1, 1, 1, 0, 1, 0}, {1, 0, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        int rule = c.rule_in;
        EXPECT_EQ(heur_round_dive_next(c.count, c.c, c.k, &rule), c.go_on)
            << c.count << " " << c.c << " " << c.k;
        EXPECT_EQ(rule, c.rule_out);
    }
}

// max 5 x1 + 4 x2 with 3 x1 + 3 x2 <= 4: the LP has x1 = 1, x2 = 1/3, one infeasibility.
NodeRun knapsack() { return NodeRun("BB", {5, 4}, {{3, 3}}, {4}, {1, 1}); }

TEST(RoundDive, ThresholdMovesOnlyAfterSuccessWithMoreThanOneInfeasibility) {
    // The random rule starts (threshold 1); some seed of the stream finds a solution.
    for (const bool single : {true, false}) {
        bool succeeded = false;
        for (uint32_t seed0 = 1; seed0 < 60 && !succeeded; ++seed0) {
            NodeRun r = single ? knapsack() : triangle();
            ASSERT_EQ(r.th->total_infeas, single ? 1 : 3);
            uint32_t seed = seed0;
            double threshold = 1.0;
            int found = -1;
            ASSERT_EQ(r.round_dive(&seed, &threshold, &found), 0);
            r.expect_restored();
            EXPECT_GT(r.th->heur.effort[2], 0);
            if (!found) {
                EXPECT_EQ(threshold, 1.0);
                EXPECT_EQ(r.th->heur.effort[4], r.th->heur.effort[2]);
                continue;
            }
            succeeded = true;
            EXPECT_EQ(r.th->heur.effort[4], 0);
            EXPECT_TRUE(inc_exists(r.ctx->incumbent));
            EXPECT_EQ(threshold, single ? 1.0 : 1.1);
        }
        EXPECT_TRUE(succeeded) << (single ? "one infeasibility" : "three");
    }
}

TEST(RoundDive, StartsWithTheExtremesRuleBelowTheThreshold) {
    // Threshold 0: rule 0 starts; on the triangle it rounds one column up, the LP then has
    // the other two at 0 and the solution is integral.
    NodeRun r = triangle();
    uint32_t seed = 7;
    double threshold = 1e-12;
    int found = -1;
    ASSERT_EQ(r.round_dive(&seed, &threshold, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_DOUBLE_EQ(inc_objective(r.ctx->incumbent), -1.0);
    EXPECT_EQ(threshold, 1e-12);   // at or below 1e-10 it no longer moves
    r.expect_restored();
}

// min x1 + x2 + x3 with x1 + x2 >= 1, x2 + x3 >= 1, x1 + x3 >= 1 (as max -x, -x x <= -1):
// the LP has 0.5 everywhere; the first column rounded down forces the other two up through
// the rows, and every variant reaches the optimum 2 in one round.
TEST(Dive, EveryVariantPropagatesToTheCoverAndRestoresTheNodeLp) {
    for (int variant = 0; variant <= 3; ++variant) {
        NodeRun r("BBB", {-1, -1, -1}, {{-1, -1, 0}, {0, -1, -1}, {-1, 0, -1}}, {-1, -1, -1},
                  {1, 1, 1});
        ASSERT_EQ(r.th->total_infeas, 3);
        int found = -1;
        double objval = 0.0;
        ASSERT_EQ(r.dive(variant, &found, &objval), 0) << variant;
        EXPECT_EQ(found, 1) << variant;
        EXPECT_DOUBLE_EQ(objval, 2.0);
        EXPECT_DOUBLE_EQ(inc_objective(r.ctx->incumbent), 2.0);
        r.expect_restored();
        // The iterations go to variant 0's slot or to that of the others, none as wasted.
        const int spent = variant == 0 ? 1 : 2;
        EXPECT_EQ(r.th->heur.effort[spent + 2], 0);
        EXPECT_EQ(r.th->heur.effort[variant == 0 ? 2 : 1], 0);
    }
}

// max x1 + x2 + x3 + x4 with x1 + x2 + x3 + x4 <= 5.5 and general integers in [0, 3]: the
// LP is at 5.5 with one fractional column; on the one-unit working ranges the columns at their
// bounds are fixed and the row then fixes the fractional one down, which gives 5.
TEST(Dive, GeneralIntegersAndAnIncumbentCutoff) {
    NodeRun r("IIII", {1, 1, 1, 1}, {{1, 1, 1, 1}}, {5.5}, {3, 3, 3, 3});
    ASSERT_EQ(r.th->total_infeas, 1);
    int found = -1;
    double objval = 0.0;
    ASSERT_EQ(r.dive(1, &found, &objval), 0);
    EXPECT_EQ(found, 1);
    EXPECT_DOUBLE_EQ(objval, -5.0);
    r.expect_restored();
    // With that incumbent nothing better exists: the next dive finds nothing and books its
    // iterations as spent in vain.
    r.solve();
    const int before = r.th->heur.effort[4];
    ASSERT_EQ(r.dive(2, &found, &objval), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(objval, kHeurNoObjective);
    EXPECT_GE(r.th->heur.effort[4], before);
    r.expect_restored();
}

// Without memory for its state the dive reports 1001 before it touches the node LP.
TEST(Dive, OutOfMemoryLeavesTheNodeLpAlone) {
    NodeRun r = triangle();
    int found = -1;
    double objval = 0.0;
    mem_fail_allocation(0);
    const int status = r.dive(0, &found, &objval);
    mem_fail_allocation(-1);
    EXPECT_EQ(status, QVRERR_NO_MEMORY);
    EXPECT_EQ(found, 0);
    r.expect_restored();
    EXPECT_EQ(lp_get_stat(r.node_lp), 1);   // still solved: nothing changed
}

// Disjoint odd cycles x_a + x_b <= 1 around each cycle, maximising their sum: the LP sets
// every column to 0.5. Cycles of three and one of five give the count of fractional columns.
NodeRun odd_cycles(int fractional) {
    std::vector<int> sizes(fractional / 3, 3);
    if (fractional % 3 == 2) sizes.back() = 5;   // 3 (k - 1) + 5 = 3 k + 2
    int n = 0;
    for (int s : sizes) n += s;
    std::vector<std::vector<double>> rows;
    int first = 0;
    for (int s : sizes) {
        for (int k = 0; k < s; ++k) {
            std::vector<double> row(n, 0.0);
            row[first + k] = 1.0;
            row[first + (k + 1) % s] = 1.0;
            rows.push_back(row);
        }
        first += s;
    }
    return NodeRun(std::string(n, 'B'), std::vector<double>(n, 1.0), rows,
                   std::vector<double>(rows.size(), 1.0), std::vector<double>(n, 1.0));
}

uint32_t lcg(uint32_t s) { return s * 1103515245u + 12345u; }

// At the root every variant is drawn for; the rounding dive, which takes draws of its own from
// the stream, runs at 200 fractional columns and is skipped at 201: the stream then holds
// exactly the driver's four draws.
TEST(RoundDive, DriverSkipsItAboveTwoHundredInfeasibilities) {
    for (const int fractional : {200, 201}) {
        SCOPED_TRACE(fractional);
        NodeRun r = odd_cycles(fractional);
        ASSERT_EQ(r.th->total_infeas, fractional);
        r.th->heur_freq = 1;
        r.ctx->heur_seed = 99u;
        BbNode *node = node_new();
        int found = 0;
        double objval = 0.0;
        ASSERT_EQ(heur_run_node(r.t.env, r.t.env, r.ctx, r.lp, r.lp, r.node_lp, r.lp->mip, node,
                                &found, &objval, 1, 1, 0, 1, 0, 0.0),
                  0);
        const uint32_t four = lcg(lcg(lcg(lcg(99u))));
        if (fractional == 201) {
            EXPECT_EQ(r.ctx->heur_seed, four);
        } else {
            EXPECT_NE(r.ctx->heur_seed, four);
        }
        node_free(r.t.env, &node);
    }
}

}  // namespace
