// The node heuristics: the driver's budgets, stop test and random stream, the gate of
// candidates, the LP-solution rounding, the shift repair with its LP completion, the bound
// starts and the improvement of candidates, on small models set up as a search's root is; and
// the search with heuristics on and off, on a set-covering fixture and on public models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "env/env.h"
#include "env/random.h"
#include "env/run_options.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/node_loop.h"
#include "model/operations.h"
#include "separator_fixture.h"

namespace {

constexpr double kNone = 1e75;

// The root of a small search, set up without heuristics and with every cut family off; the
// heuristics are then called on it directly.
struct HeurRoot : SeparatorFixture {
    using SeparatorFixture::SeparatorFixture;

    int root() {
        only_family(0, 0);
        const int status = setup();
        thread()->heur_freq = 0;
        return status;
    }
    MipData *mip() const { return lp->mip; }
    BbNode *node() const { return ctx()->root_node; }
    IncumbentRecord *inc() const { return ctx()->incumbent; }
    std::vector<double> node_bounds(bool upper) {
        const int n = lp->data->cols;
        std::vector<double> v(n);
        EXPECT_EQ(upper ? lp_get_ub(env(), node_lp(), v.data(), 0, n - 1)
                        : lp_get_lb(env(), node_lp(), v.data(), 0, n - 1),
                  0);
        return v;
    }
    // Solves the node LP between lower and upper (at x when only x is given): its solution is
    // then the candidate.
    void solve_at(const std::vector<double> &x) { solve_at(x, x); }
    void solve_at(const std::vector<double> &lower, const std::vector<double> &upper) {
        mip_lp_set_bounds(env(), node_lp(), lower.data(), upper.data());
        double z = 0.0;
        ASSERT_EQ(heur_solve_node_lp(env(), ctx(), lp, node_lp(), thread(), 0, nullptr, &z), 0);
        ASSERT_EQ(lp_get_stat(node_lp()), 1);
    }
};

// Two 5-cycles covered by their vertices and two rows across them, 10 binaries of cost 1:
// the root LP takes every column at 0.5 (objective 5), the optimum is 6.
HeurRoot set_cover(int objsen = 1) {
    const int edges[12][3] = {{0, 1, -1}, {1, 2, -1}, {2, 3, -1}, {3, 4, -1}, {4, 0, -1},
                              {5, 6, -1}, {6, 7, -1}, {7, 8, -1}, {8, 9, -1}, {9, 5, -1},
                              {0, 5, 7},  {2, 6, 9}};
    std::vector<std::vector<double>> rows(12, std::vector<double>(10, 0.0));
    for (int i = 0; i < 12; ++i)
        for (int k : edges[i])
            if (k >= 0) rows[i][k] = 1.0;
    return HeurRoot(objsen, std::vector<double>(10, objsen), rows, std::string(12, 'G'),
                    std::vector<double>(12, 1.0), std::string(10, 'B'),
                    std::vector<double>(10, 0.0), std::vector<double>(10, 1.0));
}

// A minimal cover of the set-covering model (objective 6).
const std::vector<double> kBestCover = {1, 1, 0, 1, 0, 0, 1, 1, 0, 1};

uint32_t lcg(uint32_t s) { return s * 1103515245u + 12345u; }

}  // namespace

// ---- Driver ---------------------------------------------------------------------------------

TEST(HeurDriver, BudgetsAtTheirEdges) {
    // Budget A: E1 < 2T + 2R + 200 and E3 < R + 0.1 T + 100; budget B: E2 <= 2T + 2R + 200
    // and E4 <= R + 0.5 T + 100.
    struct Case {
        double T, R;
        int e1, e2, e3, e4;
        bool a, b;
    };
    const Case cases[] = {
        {0, 0, 199, 200, 99, 100, true, true},
        {0, 0, 200, 201, 0, 0, false, false},
        {0, 0, 0, 0, 100, 101, false, false},
        {100, 50, 499, 500, 159, 200, true, true},
        {100, 50, 500, 0, 0, 201, false, false},
        {100, 50, 0, 501, 160, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.T << " R " << c.R << " E " << c.e1 << " "
                                        << c.e2 << " " << c.e3 << " " << c.e4);
        MipContext ctx{};
        ctx.iterations = c.T;
        ctx.root_iterations = c.R;
        HeuristicCounters e{};
        e.effort[1] = c.e1;
        e.effort[2] = c.e2;
        e.effort[3] = c.e3;
        e.effort[4] = c.e4;
        EXPECT_EQ(heur_budget_a(&ctx, &e), c.a);
        EXPECT_EQ(heur_budget_b(&ctx, &e), c.b);
    }
}

// Effort counters are 32-bit: additions stop at the largest value instead of wrapping.
TEST(HeurDriver, EffortSaturates) {
    HeuristicCounters e{};
    heur_add_effort(&e, 1, 1500.0);
    EXPECT_EQ(e.effort[1], 1500);
    e.effort[3] = 2147483000;
    heur_add_effort(&e, 3, 1e6);
    EXPECT_EQ(e.effort[3], 2147483647);
    heur_add_effort(&e, 3, 5.0);
    EXPECT_EQ(e.effort[3], 2147483647);
}

TEST(HeurDriver, BoundStartsOnlyAtTheRootWithoutACutoff) {
    IncumbentRecord inc{};
    inc.shared.node = -1;
    MipContext ctx{};
    ctx.incumbent = &inc;
    HeuristicCounters e{};
    struct Case {
        double cutoff;
        int at_root;
        int effort1;
        bool due;
    };
    const Case cases[] = {
        {1e75, 1, 0, true},   {1e76, 1, 0, true},      {1e74, 1, 0, false},
        {1e75, 0, 0, false},  {1e75, 1, 200, false},   {42.0, 1, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cutoff << " root " << c.at_root);
        inc.shared.cutoff = c.cutoff;
        e.effort[1] = c.effort1;
        EXPECT_EQ(heur_bound_starts_due(&ctx, &e, c.at_root), c.due);
    }
}

TEST(HeurDriver, StopTestStatuses) {
    TestEnv env;
    struct Case {
        bool incumbent;
        double z, bound;
        int at_root;
        double time_limit;
        int sol_limit, solutions;
        int expected;
    };
    const Case cases[] = {
        {true, 10.0, 10.0, 0, 1e75, 100, 1, 101},          // equal: closed exactly
        {true, 10.0, 10.0 - 1e-4, 0, 1e75, 100, 1, 102},   // within EPGAP, not equal
        {true, 1e10, 1e10 - 0.5, 1, 1e75, 100, 1, 101},    // at the root: d <= 1e-10 |z|
        {true, 1e10, 1e10 - 0.5, 0, 1e75, 100, 1, 102},
        {true, 10.0, 5.0, 0, 1e75, 100, 1, 0},             // open gap
        {true, 10.0, 5.0, 0, -1.0, 100, 1, 108},           // time limit
        {true, 10.0, 5.0, 0, 1e75, 2, 2, 104},             // solution limit
        {false, kNone, 5.0, 0, 1e75, 100, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.z << " vs " << c.bound << " root " << c.at_root);
        IncumbentRecord inc{};
        inc.shared.node = c.incumbent ? 3 : -1;
        inc.shared.objective = c.z;
        inc.solution_count = c.solutions;
        MipContext ctx{};
        ctx.incumbent = &inc;
        ctx.best_bound = c.bound;
        MipThread t{};
        t.epgap = 1e-4;
        t.epagap = 1e-6;
        t.time_limit = c.time_limit;
        t.sol_limit = c.sol_limit;
        t.start_time = timer_elapsed(env.env);
        EXPECT_EQ(heur_stop_test(env.env, &ctx, &t, c.at_root), c.expected);
    }
}

// The shift repair loads the MIP random stream into the environment's generator: a changed
// generator shows that it ran. A user frequency runs it whatever budget A says; a call that
// found a solution ends with the failure streak at 0.
TEST(HeurDriver, UserFrequencySkipsTheBudgetOfTheShiftRepair) {
    struct Case {
        int freq;
        int effort1;
        bool runs;
    };
    for (const Case c : {Case{0, 0, true}, Case{0, 2000000000, false}, Case{10, 2000000000, true}}) {
        SCOPED_TRACE(testing::Message() << "HEURFREQ " << c.freq << " effort " << c.effort1);
        HeurRoot f = set_cover();
        ASSERT_EQ(f.root(), 0);
        MipThread *t = f.thread();
        t->heur_freq = c.freq;
        t->heur.effort[0] = 7;
        t->heur.effort[1] = c.effort1;
        f.ctx()->heur_seed = 12345u;
        rng_set_seed(f.env(), 777u);
        int found = 0;
        double z = 0.0;
        ASSERT_EQ(heur_run_node(f.env(), f.env(), f.ctx(), f.lp, f.lp, f.node_lp(), f.mip(),
                                f.node(), &found, &z, 0, 0, 0, 1, 1, 0.0),
                  0);
        uint32_t seed = 0;
        rng_get_seed(f.env(), &seed);
        EXPECT_EQ(seed != 777u, c.runs);
        if (c.effort1 == 0) {
            EXPECT_EQ(found, 1);
            EXPECT_EQ(t->heur.effort[0], 0);
            EXPECT_GE(z, 6.0);
        }
        // The node LP is back at the root's bounds and solution.
        EXPECT_NEAR(t->node_objective, 5.0, 1e-9);
    }
}

// One draw of the MIP random stream: the context's seed goes through the environment's
// generator, which keeps the new state, and comes back advanced by one step of the generator
// (unsigned 32-bit arithmetic: the step wraps).
TEST(HeurDriver, RandomStreamDrawsThroughTheEnvironment) {
    TestEnv env;
    for (const uint32_t seed : {99u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        MipContext ctx{};
        ctx.heur_seed = seed;
        rng_set_seed(env.env, 5u);
        const double u = heur_random_draw(env.env, &ctx);
        EXPECT_EQ(ctx.heur_seed, lcg(seed));
        EXPECT_DOUBLE_EQ(u, ((lcg(seed) >> 16) & 32767u) / 32768.0);
        uint32_t state = 0;
        rng_get_seed(env.env, &state);
        EXPECT_EQ(state, lcg(seed));
    }
}

// At the root every variant is selected and takes its draw from the stream; the rounding of
// the LP solution already finds a cover.
TEST(HeurDriver, RootCallDrawsFromTheStream) {
    HeurRoot f = set_cover();
    ASSERT_EQ(f.root(), 0);
    f.ctx()->heur_seed = 99u;
    int found = 0;
    double z = 0.0;
    ASSERT_EQ(heur_run_node(f.env(), f.env(), f.ctx(), f.lp, f.lp, f.node_lp(), f.mip(), f.node(),
                            &found, &z, 1, 1, 0, 1, 1, 0.0),
              0);
    EXPECT_NE(f.ctx()->heur_seed, 99u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(inc_objective(f.inc()), z);
}

// ---- Gate ------------------------------------------------------------------------------------

// A candidate whose objective equals the cutoff is not offered; below it, it becomes the
// incumbent, also when the strict check solves it again with its integer columns fixed.
TEST(HeurGate, CandidateAtTheCutoffIsNotOffered) {
    struct Case {
        double cutoff;
        int strict;
        int found;
    };
    for (const Case c : {Case{6.0, 0, 0}, Case{6.5, 0, 1}, Case{6.5, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " strict " << c.strict);
        HeurRoot f = set_cover();
        ASSERT_EQ(f.root(), 0);
        // Only the cover's columns may be 1, and the rows force each of them there: the LP's
        // solution is the cover while its bounds leave the strict check columns to fix.
        f.solve_at(std::vector<double>(10, 0.0), kBestCover);
        inc_set_cutoff(f.inc(), c.cutoff);
        f.thread()->strict_check = c.strict;
        double cand = 6.0, z = 0.0;
        int found = -1;
        ASSERT_EQ(heur_complete_candidate(f.env(), f.env(), f.ctx(), f.lp, f.lp, f.node_lp(),
                                          f.mip(), &cand, &found, &z, 0, 1),
                  0);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(inc_exists(f.inc()), c.found);
        if (found) {
            EXPECT_DOUBLE_EQ(z, 6.0);
        }
        // The strict check left the integer columns fixed at the candidate's values.
        EXPECT_EQ(f.node_bounds(false) == kBestCover, c.strict == 1);
    }
}

// ---- Improvement -----------------------------------------------------------------------------

// A minimal cover admits no move: the node LP keeps its bounds and the candidate's objective
// comes back in minimisation form (the model maximises minus the cover's size).
TEST(HeurImprove, NoMoveLeavesTheLpAlone) {
    HeurRoot f = set_cover(-1);
    ASSERT_EQ(f.root(), 0);
    f.solve_at(kBestCover);
    const std::vector<double> lb = f.node_bounds(false), ub = f.node_bounds(true);
    double cand = 0.0;
    ASSERT_EQ(heur_shift_improve(f.env(), f.ctx(), f.lp, f.node_lp(), f.mip(), 0, &cand), 0);
    EXPECT_DOUBLE_EQ(cand, 6.0);
    EXPECT_EQ(f.node_bounds(false), lb);
    EXPECT_EQ(f.node_bounds(true), ub);
}

// Every column at 1 is a cover of 10 that the improvement shrinks, unless the cutoff leaves no
// room below the improved objective: then nothing is re-solved.
TEST(HeurImprove, ImprovedPointBelowTheCutoffIsResolved) {
    for (const double cutoff : {kNone, 4.5}) {
        SCOPED_TRACE(cutoff);
        HeurRoot f = set_cover();
        ASSERT_EQ(f.root(), 0);
        f.solve_at(std::vector<double>(10, 1.0));
        inc_set_cutoff(f.inc(), cutoff);
        const std::vector<double> lb = f.node_bounds(false);
        double cand = 0.0;
        ASSERT_EQ(heur_shift_improve(f.env(), f.ctx(), f.lp, f.node_lp(), f.mip(), 0, &cand), 0);
        if (cutoff < kNone) {
            EXPECT_DOUBLE_EQ(cand, 10.0);
            EXPECT_EQ(f.node_bounds(false), lb);
        } else {
            EXPECT_LE(cand, 7.0);
            EXPECT_NE(f.node_bounds(false), lb);
            EXPECT_EQ(lp_get_stat(f.node_lp()), 1);
        }
    }
}

// x1 (cost 0) and x4 (cost 1) in r0: x1 + x3 + x4 <= 12; x2, x3 (costs 1, 2) in the equality
// r1: x2 + x3 = 5. Unit shifts move x4 alone; x1 has no cost to gain and x2, x3 sit in an
// equality row. Row partners of x4 going down: no row is relevant, so x4 moves alone (type 3);
// x1 gains nothing that way. Columns without an equality row share bucket 0.
TEST(HeurImprove, UnitShiftsPartnersAndBuckets) {
    HeurRoot f(1, {0, 1, 2, 1}, {{1, 0, 1, 1}, {0, 1, 1, 0}}, "LE", {12, 5}, "IIII", {0, 0, 0, 0},
               {10, 10, 10, 10});
    f.root();
    const LpData *d = f.lp->data;
    const double eprhs = run_lp(f.env())->eprhs;
    // One pass moves each column at most once: x4 from 4 to 3.
    std::vector<double> x = {2, 3, 2, 4};
    std::vector<double> slacks = {12 - 8, 0};
    int moves = 0;
    double z = 0 * 2 + 3 + 2 * 2 + 4;
    EXPECT_EQ(heur_unit_shift_pass(d, f.ctx(), 1e-5, eprhs, x.data(), slacks.data(), &moves, &z),
              4);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(x, (std::vector<double>{2, 3, 2, 3}));
    EXPECT_DOUBLE_EQ(z, 10.0);
    EXPECT_DOUBLE_EQ(slacks[0], 5.0);

    std::vector<int> votes0(4, 0), votes2(4, 0), list(4), types(4);
    int count = -1;
    heur_row_partners(d, f.ctx(), eprhs, slacks.data(), 3, -1, votes0.data(), votes2.data(),
                      list.data(), types.data(), &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(types[0], 3);
    heur_row_partners(d, f.ctx(), eprhs, slacks.data(), 0, -1, votes0.data(), votes2.data(),
                      list.data(), types.data(), &count);
    EXPECT_EQ(count, 0);
    // x2 going down leaves the equality row short: x3 going up (its worsening step) refills it.
    heur_row_partners(d, f.ctx(), eprhs, slacks.data(), 1, -1, votes0.data(), votes2.data(),
                      list.data(), types.data(), &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(types[0], 0);
    EXPECT_EQ(votes0, (std::vector<int>(4, 0)));
    int feasible = -1;
    heur_pair_move_feasible(d, slacks.data(), eprhs, 1, -1, 2, 1, &feasible);
    EXPECT_EQ(feasible, 1);
    heur_pair_move_feasible(d, slacks.data(), eprhs, 1, -1, 2, -1, &feasible);
    EXPECT_EQ(feasible, 0);

    std::vector<int> bucket(4), heads(6), members(6), next(6), lengths(6);
    heur_eq_row_buckets(d, 1e-5, bucket.data(), heads.data(), members.data(), next.data(),
                        lengths.data());
    EXPECT_EQ(bucket[0], 0);
    EXPECT_EQ(bucket[3], 0);
    EXPECT_NE(bucket[1], 0);
    EXPECT_EQ(bucket[1], bucket[2]);
    EXPECT_EQ(lengths[bucket[1]], 3);
    heur_bucket_partners(1, bucket[1], heads.data(), next.data(), members.data(), list.data(),
                         types.data(), &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(types[0], 1);   // the partner's index is above the column's
}

// ---- Point heuristics ------------------------------------------------------------------------

// x integer in [0, 2] of cost -1 and c continuous in [0, 1] in one row x + c (sense) 1.5: the
// LP puts x at 1.5. An integer singleton of an equality row cannot be rounded; in a
// less-or-equal row it rounds down.
TEST(HeurPoint, LpSolutionRoundsSingletonsOutsideEqualityRows) {
    for (const char *sense : {"E", "L"}) {
        SCOPED_TRACE(sense);
        HeurRoot f(1, {-1, 0}, {{1, 1}}, sense, {1.5}, "IC", {0, 0}, {2, 1});
        ASSERT_EQ(f.root(), 0);
        int found = -1;
        double z = 0.0;
        ASSERT_EQ(heur_lp_solution(f.env(), f.env(), f.ctx(), f.lp, f.lp, f.node_lp(), f.mip(),
                                   f.node(), &found, &z, 0, 1),
                  0);
        EXPECT_EQ(found, sense[0] == 'L' ? 1 : 0);
        if (found) {
            EXPECT_DOUBLE_EQ(z, -1.0);
        }
        // The node LP is back at the root's bounds (and, with the incumbent's cutoff above its
        // objective, no longer solved below it).
        EXPECT_EQ(f.node_bounds(false), (std::vector<double>{0, 0}));
        EXPECT_EQ(f.node_bounds(true), (std::vector<double>{2, 1}));
    }
}

// x integer in [0, 5] of cost 1, y continuous in [0, 10] of cost 1.5, x + y >= 2.5. The point
// x = 3 satisfies the row: the completion runs at once (3), then x moves down to 2 and the
// completion runs again (2.75).
TEST(HeurPoint, FeasiblePointIsCompletedAtOnce) {
    HeurRoot f(1, {1, 1.5}, {{1, 1}}, "G", {2.5}, "IC", {0, 0}, {5, 10});
    ASSERT_EQ(f.root(), 0);
    const std::vector<double> point = {3, 0};
    int found = 0;
    double z = 0.0;
    ASSERT_EQ(heur_shift_repair(f.env(), f.env(), f.ctx(), f.lp, f.lp, f.node_lp(), f.mip(),
                                f.node(), point.data(), &found, &z, 0, 1),
              0);
    EXPECT_EQ(found, 1);
    EXPECT_DOUBLE_EQ(z, 2.75);
    EXPECT_EQ(inc_solution_count(f.inc()), 2);
}

// All columns integer: x1 + x2 >= 3 of costs 1 and 2 over [0, 5], from the feasible point
// (2, 2). The moves keep the row and lower the cost, and the completion at the end evaluates
// the point, unless budget A is spent.
TEST(HeurPoint, PureIntegerPointIsCompletedAtTheEnd) {
    for (const int effort : {0, 2000000000}) {
        SCOPED_TRACE(effort);
        HeurRoot f(1, {1, 2}, {{1, 1}}, "G", {3.5}, "II", {0, 0}, {5, 5});
        ASSERT_EQ(f.root(), 0);
        f.thread()->heur.effort[1] = effort;
        const std::vector<double> point = {2, 2};
        int found = -1;
        double z = 0.0;
        ASSERT_EQ(heur_shift_repair(f.env(), f.env(), f.ctx(), f.lp, f.lp, f.node_lp(), f.mip(),
                                    f.node(), point.data(), &found, &z, 0, 1),
                  0);
        EXPECT_EQ(found, effort == 0 ? 1 : 0);
        if (found) {
            EXPECT_LE(z, 6.0);
        }
    }
}

// An integer column free both ways gives no bound start: the repair never runs and the
// environment's generator is left alone; a bounded model starts and repairs.
TEST(HeurPoint, BoundStartNeedsAFiniteBound) {
    for (const double lower : {-1e20, 0.0}) {
        SCOPED_TRACE(lower);
        HeurRoot f(1, {1, 1}, {{1, 1}}, "G", {2.5}, "IC", {lower, 0}, {1e20, 10});
        f.root();
        f.ctx()->heur_seed = 5u;
        rng_set_seed(f.env(), 777u);
        for (int mode : {0, 1}) {
            int found = -1;
            double z = 0.0;
            ASSERT_EQ(heur_bound_start(f.env(), f.env(), f.ctx(), f.lp, f.lp, f.node_lp(),
                                       f.mip(), f.node(), &found, &z, 0, 1, mode),
                      0);
            if (lower < 0.0) {
                EXPECT_EQ(found, 0);
            }
        }
        uint32_t seed = 0;
        rng_get_seed(f.env(), &seed);
        EXPECT_EQ(seed == 777u, lower < 0.0);
    }
}

// ---- Search ----------------------------------------------------------------------------------

namespace {

struct FixtureRun {
    int status = -1;
    double objective = 0.0;
    std::string log;
};

FixtureRun solve_set_cover_file(int heurfreq) {
    TestEnv t;
    Capture results;
    QVRCHANNELptr res = nullptr;
    QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
    QVRaddfuncdest(t.env, res, &results, Capture::sink);
    only_cut_family(t.env, 0, 0);
    for (auto [param, value] : {std::pair{QVR_PARAM_PREIND, 0}, {QVR_PARAM_VARSEL, 1},
                                {QVR_PARAM_MIPDISPLAY, 2}, {QVR_PARAM_MIPTHREADS, 1},
                                {QVR_PARAM_HEURFREQ, heurfreq}})
        EXPECT_EQ(QVRsetintparam(t.env, param, value), 0);
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "cover");
    const std::string path = std::string(QOVRA_FIXTURES) + "/set_cover_12x10.mps";
    EXPECT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
    FixtureRun r;
    EXPECT_EQ(QVRmipopt(t.env, lp), 0);
    r.status = QVRgetstat(t.env, lp);
    EXPECT_EQ(QVRgetmipobjval(t.env, lp, &r.objective), 0);
    r.log = results.all();
    QVRfreeprob(t.env, &lp);
    return r;
}

// The node-log lines of new incumbents.
std::vector<std::string> incumbent_lines(const std::string &log) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end == std::string::npos ? end : end - at);
        if (!line.empty() && line[0] == '*') out.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace

TEST(HeurSearch, RootHeuristicsGiveTheFirstIncumbentOfTheSetCover) {
    const FixtureRun on = solve_set_cover_file(0);
    EXPECT_EQ(on.status, 101);
    EXPECT_DOUBLE_EQ(on.objective, 6.0);
    const std::vector<std::string> lines = incumbent_lines(on.log);
    ASSERT_FALSE(lines.empty()) << on.log;
    EXPECT_EQ(lines.front().rfind("*     0+", 0), 0u) << lines.front();

    const FixtureRun off = solve_set_cover_file(-1);
    EXPECT_EQ(off.status, 101);
    EXPECT_DOUBLE_EQ(off.objective, 6.0);
    const std::vector<std::string> plain = incumbent_lines(off.log);
    EXPECT_FALSE(plain.empty());
    for (const std::string &line : plain) EXPECT_EQ(line.find('+'), std::string::npos) << line;
}

// The public models of the search's own road reach the same optimum whatever the frequency,
// heuristics at every node included.
TEST(HeurSearch, FrequenciesAgreeOnPublicModels) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) GTEST_SKIP() << "no public models in " << dir;
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    for (const char *name : {"p0033", "flugpl", "lseu"}) {
        const double optimum = std::stod(table.at(name));
        for (int freq : {-1, 0, 1, 10}) {
            SCOPED_TRACE(testing::Message() << name << " HEURFREQ " << freq);
            TestEnv t;
            for (auto [param, value] : {std::pair{QVR_PARAM_PREIND, 0}, {QVR_PARAM_VARSEL, 1},
                                        {QVR_PARAM_MIPTHREADS, 1}, {QVR_PARAM_HEURFREQ, freq}})
                EXPECT_EQ(QVRsetintparam(t.env, param, value), 0);
            EXPECT_EQ(QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-6), 0);
            int status = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &status, name);
            const std::string path = dir + "/" + name + ".mps.gz";
            ASSERT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
            EXPECT_EQ(QVRmipopt(t.env, lp), 0);
            const int stat = QVRgetstat(t.env, lp);
            EXPECT_TRUE(stat == 101 || stat == 102) << stat;
            double z = 0.0;
            EXPECT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
            EXPECT_NEAR(z, optimum, 1e-6 * (1.0 + std::fabs(optimum)));
            QVRfreeprob(t.env, &lp);
        }
    }
}
