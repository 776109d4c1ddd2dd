// The network simplex run through the C interface: optimal, infeasible and unbounded
// networks, the limits and the callback, the log, the solution and basis queries, and random
// networks checked against the dual simplex on the same model as an LP.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../../bench/net_instances.h"
#include "net_fixture.h"

namespace {

// One arc as the tests write it: flow goes from `from` to `to` within [lb, ub], and `cost` is per
// unit in the model's own sense. The tests fill it by position, as in {0, 1, 0, 3, s}, so the
// order of the members is part of its use.
struct Arc {
    int from, to;
    double lb, ub, cost;
};

// Splits the arcs into the parallel arrays that QVRNETcopynet takes; arc j of the network is
// arcs[j], which is what lets tests index flows and reduced costs by position. The function
// returns void because a gtest ASSERT leaves the function with a plain return.
void load(NetEnv &t, const std::vector<double> &supply, const std::vector<Arc> &arcs,
          int objsen = 1) {
    std::vector<int> from, to;
    std::vector<double> lb, ub, cost;
    for (const Arc &a : arcs) {
        from.push_back(a.from);
        to.push_back(a.to);
        lb.push_back(a.lb);
        ub.push_back(a.ub);
        cost.push_back(a.cost);
    }
    ASSERT_EQ(QVRNETcopynet(t.env, t.net, objsen, static_cast<int>(supply.size()),
                            supply.data(), nullptr, static_cast<int>(arcs.size()), from.data(),
                            to.data(), lb.data(), ub.data(), cost.data(), nullptr),
              0);
}

// The bound the tests write for "no limit", negated for a lower bound. The random generator also
// compares against it to tell finite from infinite bounds.
const double kInf = 1e20;

// Supplies {4, 0, -4}; 0->1 cost 1 up to 3, 1->2 cost 1, 0->2 cost 3: 3 units take the
// cheap path and 1 the direct arc, objective 9.
void load_small(NetEnv &t, int objsen = 1) {
    // Scaling the costs by the sense makes maximisation the mirror image of minimisation: the best
    // flow stays the same and only the objective changes sign, 9 becoming -9.
    const double s = objsen;
    load(t, {4, 0, -4}, {{0, 1, 0, 3, s}, {1, 2, 0, kInf, s}, {0, 2, 0, kInf, 3 * s}}, objsen);
}

TEST(NetSimplex, SmallNetworkIsSolvedByEveryStrategyInBothSenses) {
    for (int objsen : {1, -1}) {
        for (int pricing = 0; pricing <= 3; ++pricing) {
            SCOPED_TRACE(testing::Message() << "sense " << objsen << " pricing " << pricing);
            // A fresh environment for each pair of sense and pricing, so that no run starts from
            // the basis an earlier pair left behind.
            NetEnv t;
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETPPRIIND, pricing), 0);
            load_small(t, objsen);
            ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
            EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
            int stat = 0, pfeas = 0, dfeas = 0;
            double obj = 0;
            std::vector<double> x(3), pi(3), slack(3), dj(3);
            ASSERT_EQ(QVRNETsolution(t.env, t.net, &stat, &obj, x.data(), pi.data(),
                                     slack.data(), dj.data()),
                      0);
            EXPECT_EQ(stat, 1);
            EXPECT_DOUBLE_EQ(obj, 9 * objsen);
            // The optimum is unique, since the two-arc path costs 2 against 3 for the direct arc.
            // Each pricing strategy must therefore end at the same flow: 3 * 1 + 3 * 1 + 1 * 3 =
            // 9. The flows are small integers, so exact comparison is sound.
            EXPECT_EQ(x, (std::vector<double>{3, 3, 1}));
            EXPECT_EQ(slack, (std::vector<double>{0, 0, 0}));
            ASSERT_EQ(QVRNETsolninfo(t.env, t.net, &pfeas, &dfeas), 0);
            EXPECT_EQ(pfeas, 1);
            EXPECT_EQ(dfeas, 1);
            std::vector<int> arcstat(3), nodestat(3);
            ASSERT_EQ(QVRNETgetbase(t.env, t.net, arcstat.data(), nodestat.data()), 0);
            // The root is the one node reported as basic here; the two tree arcs supply the rest
            // of a basis of three for three nodes.
            EXPECT_EQ(nodestat[t.net->root], 1);
            for (int j = 0; j < 3; ++j) {
                // Reduced costs of the minimisation: 0 in the tree, >= 0 at a lower bound,
                // <= 0 at an upper bound.
                if (arcstat[j] == 1) {
                    EXPECT_NEAR(dj[j], 0, 1e-12);
                }
                if (arcstat[j] == 0) {
                    EXPECT_GE(dj[j], -1e-9);
                }
                if (arcstat[j] == 2) {
                    EXPECT_LE(dj[j], 1e-9);
                }
            }
            // Arcs 1 and 2 carry 3 and 1, strictly between their bounds, so they are the two arcs
            // of the tree. That leaves arc 0 outside it, at its upper bound of 3.
            EXPECT_EQ(arcstat[0], 2);   // the cheap path's capacity binds
            // Node potentials are fixed only up to a common constant; holding the root at 0
            // settles it.
            EXPECT_EQ(pi[t.net->root], 0.0);
            EXPECT_EQ(t.errors.all(), "");
            // A second call on the final state changes nothing.
            ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
            EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
        }
    }
}

// A network without nodes (and arcs) is optimal at once with objective 0.
TEST(NetSimplex, NetworkWithoutNodes) {
    NetEnv t;
    ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
    // Starts at a value that is not the expected 0, so that a getter that wrote nothing would be
    // noticed.
    double obj = -1.0;
    ASSERT_EQ(QVRNETgetobjval(t.env, t.net, &obj), 0);
    EXPECT_EQ(obj, 0.0);
    EXPECT_EQ(t.errors.all(), "");
}

TEST(NetSimplex, InfeasibleAndUnboundedNetworks) {
    {
        SCOPED_TRACE("supplies summing to 2");
        NetEnv t;
        // Each arc takes from one node what it gives to another, so supplies must sum to 0 for any
        // flow to balance. Here they sum to 3 - 1 + 0 = 2. The call still returns 0 without a
        // message: infeasibility is a result found in the status, not an error.
        load(t, {3, -1, 0}, {{0, 1, 0, kInf, 1}, {1, 2, 0, kInf, 1}});
        EXPECT_EQ(QVRNETprimopt(t.env, t.net), 0);
        EXPECT_EQ(QVRNETgetstat(t.env, t.net), 3);
        EXPECT_EQ(t.errors.all() + t.warnings.all(), "");
    }
    {
        SCOPED_TRACE("capacity too small");
        NetEnv t;
        // All 5 units must pass arc 0, which takes 4, so one unit can never be delivered.
        load(t, {5, 0, -5}, {{0, 1, 0, 4, 1}, {1, 2, 0, kInf, 1}});
        EXPECT_EQ(QVRNETprimopt(t.env, t.net), 0);
        EXPECT_EQ(QVRNETgetstat(t.env, t.net), 3);
        int pfeas = -1, dfeas = -1;
        ASSERT_EQ(QVRNETsolninfo(t.env, t.net, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas, 0);
        EXPECT_EQ(dfeas, 0);
    }
    {
        SCOPED_TRACE("negative cycle of infinite capacity");
        NetEnv t;
        // Each unit sent round 0 -> 1 -> 2 -> 0 gains 3 and no arc limits it, so the supplies can
        // be met but the objective has no minimum.
        load(t, {1, 0, -1}, {{0, 1, 0, kInf, -1}, {1, 2, 0, kInf, -1}, {2, 0, 0, kInf, -1}});
        EXPECT_EQ(QVRNETprimopt(t.env, t.net), 0);
        EXPECT_EQ(QVRNETgetstat(t.env, t.net), 2);
    }
    {
        // A finite step of any size is carried out.
        SCOPED_TRACE("negative cycle of capacity 6e9");
        NetEnv t;
        // The same cycle with arc 1 capped, so the flow round it is huge but finite and the run
        // must end optimal rather than unbounded.
        load(t, {1, 0, -1}, {{0, 1, 0, kInf, -1}, {1, 2, 0, 6e9, -1}, {2, 0, 0, kInf, -1}});
        EXPECT_EQ(QVRNETprimopt(t.env, t.net), 0);
        EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
        std::vector<double> x(3);
        double obj = 0;
        ASSERT_EQ(QVRNETgetx(t.env, t.net, x.data(), 0, 2), 0);
        // Arc 1 fills to 6e9 and arc 0 matches it, because node 1 has no supply. Node 2 keeps one
        // unit for its demand, so the return arc carries 6e9 - 1. Integers of this size are exact
        // in a double, which allows the exact comparison.
        EXPECT_EQ(x, (std::vector<double>{6e9, 6e9, 6e9 - 1}));
        ASSERT_EQ(QVRNETgetobjval(t.env, t.net, &obj), 0);
        // The three flows sum to 3 * 6e9 - 1, each unit at cost -1.
        EXPECT_DOUBLE_EQ(obj, -3 * 6e9 + 1);
    }
}

// A network callback that records what the information getter says and answers `answer`,
// after waiting `wait_ms` milliseconds.
struct CallbackLog {
    int answer = 0;
    int wait_ms = 0;
    int calls = 0;
    // The -1 here and in the later integer fields marks a value the callback has not yet received,
    // since 0 is a legitimate iteration count and feasibility flag.
    int where = -1;
    double obj = 0, infeas = 0;
    int feasible = -1, iterations = -1;
    // Static, so that it can be passed as a plain function pointer; the log comes back through
    // `handle`. The log must therefore outlive every run made while the callback is registered.
    static int fn(QVRENVptr env, void *cbdata, int wherefrom, void *handle) {
        CallbackLog *log = static_cast<CallbackLog *>(handle);
        ++log->calls;
        log->where = wherefrom;
        QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_PRIMAL_OBJ, &log->obj);
        QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_PRIMAL_INFMEAS,
                           &log->infeas);
        QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_PRIMAL_FEAS,
                           &log->feasible);
        QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_ITCOUNT,
                           &log->iterations);
        // The wait follows the queries and delays only the return, so the recorded values belong
        // to the moment of the call.
        if (log->wait_ms) std::this_thread::sleep_for(std::chrono::milliseconds(log->wait_ms));
        // 0 lets the run go on; the tests use 1 to stop it.
        return log->answer;
    }
};

TEST(NetSimplex, LimitsStopARunThatThenResumes) {
    NetEnv t;
    load_small(t);
    // With a limit of 0 the run stops before its first iteration. The supplies are then not yet
    // carried by real arcs, so the status is 10 and neither feasibility flag is set.
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETITLIM, 0), 0);
    ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 10);
    int pfeas = -1, dfeas = -1;
    ASSERT_EQ(QVRNETsolninfo(t.env, t.net, &pfeas, &dfeas), 0);
    EXPECT_EQ(pfeas, 0);
    EXPECT_EQ(dfeas, 0);
    EXPECT_EQ(QVRNETgetitcnt(t.env, t.net), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETITLIM, 1000000), 0);
    // Raising the limit and calling again is all that resuming takes; the problem keeps its basis
    // between calls.
    ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
    double obj = 0;
    ASSERT_EQ(QVRNETgetobjval(t.env, t.net, &obj), 0);
    EXPECT_DOUBLE_EQ(obj, 9);

    // After a cost change the kept basis is feasible: the time limit stops phase 2. The
    // callback at the log's start lets the clock move past a limit of 0.
    const int idx[1] = {2};
    // The direct arc drops from 3 to 1.5, below the 2 of the two-arc path. The kept flow {3, 3, 1}
    // still satisfies all bounds and supplies but is no longer optimal, so phase 2 has work left
    // when the time limit strikes.
    const double cost[1] = {1.5};
    ASSERT_EQ(QVRNETchgobj(t.env, t.net, 1, idx, cost), 0);
    CallbackLog log;
    log.wait_ms = 3;
    ASSERT_EQ(QVRsetnetcallbackfunc(t.env, CallbackLog::fn, &log), 0);
    // The log must be on for the callback to come at iteration 0. Without it the first call comes
    // at iteration 10, which a network this small would not give time to reach.
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETDISPLAY, 1), 0);
    ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_TILIM, 0.0), 0);
    ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 11);
    ASSERT_EQ(QVRNETsolninfo(t.env, t.net, &pfeas, &dfeas), 0);
    EXPECT_EQ(pfeas, 1);
    EXPECT_EQ(dfeas, 0);
    // Lifts the time limit. The callback stays registered, but its answer is 0, so it only adds
    // its wait.
    ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_TILIM, 1e75), 0);
    ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
    ASSERT_EQ(QVRNETgetobjval(t.env, t.net, &obj), 0);
    // All 4 units now take the direct arc: 4 * 1.5 = 6.
    EXPECT_DOUBLE_EQ(obj, 4 * 1.5);
}

// A run works on its own copy of the tree and hands it back when it stops: stopped every few
// iterations, the records hold a consistent tree whose flows balance every node, with reduced
// costs 0 on the tree arcs once feasible, and the resumed runs reach the straight run's end.
TEST(NetSimplex, RunsStoppedEveryFewIterationsHandBackTheTreeAndResume) {
    // A fixed seed makes the draws repeat from run to run with the same standard library, so a
    // failing trial number can be reproduced.
    std::mt19937 rng(108);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        const int n = pick(20, 120);
        std::vector<Arc> arcs;
        for (int i = 1; i < n; ++i) {   // a backbone both ways keeps the supplies feasible
            const int k = pick(0, i - 1);
            arcs.push_back({i, k, 0, kInf, 60.0});
            arcs.push_back({k, i, 0, kInf, 60.0});
        }
        for (int j = 0; j < 4 * n; ++j) {
            // One extra arc in four, on average, gets a lower bound of 1 or 2, so nonbasic arcs
            // with non-zero flow occur too. Only these extra arcs can have negative cost and all
            // have finite upper bounds, so no network here is unbounded.
            const double lb = pick(0, 3) == 0 ? pick(1, 2) : 0;
            arcs.push_back({pick(0, n - 1), pick(0, n - 1), lb, lb + pick(1, 20),
                            static_cast<double>(pick(-5, 50))});
        }
        std::vector<double> supply(n, 0.0);
        double total = 0;
        // The inner assignment stores the draw and the outer one adds it to the total. The last
        // node then takes the negated total, which makes the supplies sum to zero: draws of 3 and
        // -5 give the last node 2.
        for (int i = 0; i + 1 < n; ++i) total += supply[i] = pick(-8, 8);
        supply[n - 1] = -total;
        const int pricing = trial % 4;

        // The reference: the same network and pricing, run without an iteration limit. The
        // interrupted run below is judged against its status and objective.
        NetEnv straight;
        ASSERT_EQ(QVRsetintparam(straight.env, QVR_PARAM_NETPPRIIND, pricing), 0);
        load(straight, supply, arcs);
        ASSERT_EQ(QVRNETprimopt(straight.env, straight.net), 0);
        const int stat = QVRNETgetstat(straight.env, straight.net);
        double obj = 0;
        ASSERT_EQ(QVRNETgetobjval(straight.env, straight.net, &obj), 0);

        NetEnv t;
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETPPRIIND, pricing), 0);
        load(t, supply, arcs);
        const int m = static_cast<int>(arcs.size());
        std::vector<double> x(m), dj(m);
        int stops = 0;
        // The cap ends the test if resuming makes no progress. The break comes before the
        // increment, so `stops` counts just the runs that hit their limit.
        for (; stops < 1000; ++stops) {
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETITLIM, pick(5, 60)), 0);
            ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
            const NetProblem *net = t.net;
            // This relies on the order of the run states: those that a limit leaves behind come
            // before NET_OPTIMAL. The assertion below confirms that what remains is an iteration
            // limit in one of the two phases.
            if (net->run_state >= NET_OPTIMAL) break;
            ASSERT_TRUE(net->run_state == NET_PHASE1_ITLIM || net->run_state == NET_PHASE2_ITLIM)
                << net->run_state;
            expect_tree_consistent(net);
            ASSERT_EQ(QVRNETgetx(t.env, t.net, x.data(), 0, m - 1), 0);
            // Net outflow of each node over the real arcs. An arc from a node to itself adds and
            // subtracts the same flow, so it needs no special case.
            std::vector<double> balance(n, 0.0);
            for (int j = 0; j < m; ++j) {
                balance[arcs[j].from] += x[j];
                balance[arcs[j].to] -= x[j];
            }
            for (int i = 0; i < n; ++i) {
                // The root has no tree arc of its own, and the artificial flows of the other nodes
                // would all have to enter its balance, so it is left out.
                if (i == net->root) continue;
                // A negative tree_arc marks an artificial arc, whose flow counts as outflow of the
                // node. A node with supply -3 that no real arc serves yet has a balance of 0 and
                // an artificial flow of -3, which together give its supply.
                const double artificial = net->nodes[i].tree_arc < 0 ? net->nodes[i].tree_flow : 0;
                EXPECT_NEAR(balance[i] + artificial, supply[i], 1e-9) << i;
            }
            // Reduced costs are held to zero on tree arcs only after phase 1; until then just the
            // tree and the flows are checked.
            if (net->run_state != NET_PHASE2_ITLIM) continue;
            ASSERT_EQ(QVRNETgetdj(t.env, t.net, dj.data(), 0, m - 1), 0);
            for (int j = 0; j < m; ++j) {
                if (net->arcs[j].status == NET_ARC_IN_TREE) {
                    EXPECT_NEAR(dj[j], 0.0, 1e-9) << j;
                }
            }
        }
        // At least one run must have been interrupted, or the trial would have checked no
        // handed-back tree.
        EXPECT_GT(stops, 0);
        EXPECT_EQ(QVRNETgetstat(t.env, t.net), stat);
        double resumed = 0;
        ASSERT_EQ(QVRNETgetobjval(t.env, t.net, &resumed), 0);
        if (stat == 1) {
            // The tolerance is relative for large objectives and absolute near zero. The two runs
            // may pivot in different orders and so add up their flows differently.
            EXPECT_NEAR(resumed, obj, 1e-9 * (1 + std::fabs(obj)));
        }
    }
}

// A run numbers its nodes anew every few hundred pivots or more; runs long enough to do so
// several times hand back a consistent tree whose tree arcs price at zero, and resumed they
// reach the straight run's optimum.
TEST(NetSimplex, LongRunsHandBackTheirTreeAcrossNodeNumberings) {
    const NetInstance g = net_generated_instance(false, 2000);
    NetEnv straight;
    ASSERT_EQ(g.copy_to(straight.env, straight.net), 0);
    ASSERT_EQ(QVRNETprimopt(straight.env, straight.net), 0);
    ASSERT_EQ(QVRNETgetstat(straight.env, straight.net), 1);
    double obj = 0;
    ASSERT_EQ(QVRNETgetobjval(straight.env, straight.net, &obj), 0);

    NetEnv t;
    ASSERT_EQ(g.copy_to(t.env, t.net), 0);
    // The limit must count for each call on its own: the same 5000 stays set throughout, and every
    // resumed call still has to make progress towards the optimum.
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETITLIM, 5000), 0);   // phase 1 fits in one
    const int m = g.arcs();
    std::vector<double> dj(m);
    int stops = 0;
    for (; stops < 50; ++stops) {
        ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
        const NetProblem *net = t.net;
        if (net->run_state >= NET_OPTIMAL) break;
        // Stricter than the check in the test before: a stop in phase 1 fails here, because the
        // reduced costs below are read without looking at the phase.
        ASSERT_EQ(net->run_state, NET_PHASE2_ITLIM);
        expect_tree_consistent(net);
        ASSERT_EQ(QVRNETgetdj(t.env, t.net, dj.data(), 0, m - 1), 0);
        for (int j = 0; j < m; ++j) {
            if (net->arcs[j].status == NET_ARC_IN_TREE) {
                // ASSERT rather than EXPECT, so that one wrong potential does not report a failure
                // for every tree arc in its subtree.
                ASSERT_NEAR(dj[j], 0.0, 1e-6) << j;
            }
        }
    }
    // Two stops or more mean at least 10000 iterations done and a tree handed back and taken up
    // again more than once.
    EXPECT_GT(stops, 1);
    ASSERT_EQ(QVRNETgetstat(t.env, t.net), 1);
    double resumed = 0;
    ASSERT_EQ(QVRNETgetobjval(t.env, t.net, &resumed), 0);
    // Exact equality, unlike the relative tolerance of the test before: both runs must arrive at
    // the same double.
    EXPECT_EQ(resumed, obj);
}

TEST(NetSimplex, CallbackStopsEitherPhase) {
    struct Case {
        const char *name;
        // True leaves all supplies at 0, so the zero flow is feasible and the run begins in phase
        // 2. False makes 3 units travel from node 0 to node 20, which the starting flow does not
        // deliver.
        bool feasible_start;
        int display;   // 0: the first call comes at iteration 10
    };
    const Case cases[] = {{"phase 1", false, 1}, {"phase 2", true, 1}, {"phase 2 quiet", true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetEnv t;
        // A cycle 0 -> 1 -> ... -> 39 -> 0 of infinite arcs of cost -1, closed by an arc of
        // cost 0 and capacity 7: the crash basis starts at zero flow and every cycle arc must
        // enter.
        const int n = 40;
        std::vector<Arc> arcs;
        for (int i = 0; i + 1 < n; ++i) arcs.push_back({i, i + 1, 0, kInf, -1});
        arcs.push_back({n - 1, 0, 0, 7, 0});
        std::vector<double> supply(n, 0.0);
        if (!c.feasible_start) supply[0] = 3, supply[20] = -3;
        load(t, supply, arcs);
        CallbackLog log;
        // Stopping at the first call makes the recorded values those of the stop, and it is why
        // exactly one call is expected.
        log.answer = 1;
        ASSERT_EQ(QVRsetnetcallbackfunc(t.env, CallbackLog::fn, &log), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETDISPLAY, c.display), 0);
        ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
        EXPECT_EQ(QVRNETgetstat(t.env, t.net), 13);
        // Status 13 is the same for both phases; only the internal run state tells which one was
        // stopped.
        EXPECT_EQ(t.net->run_state, c.feasible_start ? NET_PHASE2_ABORTED : NET_PHASE1_ABORTED);
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.where, QVR_CALLBACK_NETWORK);
        EXPECT_EQ(log.iterations, c.display ? 0 : 10);
        EXPECT_EQ(log.iterations, t.net->iterations);
        EXPECT_EQ(log.feasible, c.feasible_start ? 1 : 0);
        // Node 0 is the root: node 20's artificial arc carries its demand.
        EXPECT_EQ(log.infeas, c.feasible_start ? 0.0 : 3.0);
        // At iteration 0 no cycle arc carries flow, so the objective is 0. The quiet case is at
        // iteration 10, whose objective the next test covers.
        if (c.display) {
            EXPECT_EQ(log.obj, 0.0);
        }
        // Without the callback's stop the run finishes.
        log.answer = 0;
        // Resumes from the stopped basis with the callback still registered, now answering 0.
        ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
        EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
        double obj = 0;
        ASSERT_EQ(QVRNETgetobjval(t.env, t.net, &obj), 0);
        // With no supplies, the closing arc limits the cycle to 7 units over 39 arcs of cost -1:
        // -273. With supplies, the 20 arcs from node 0 to node 20 carry 3 more, so the sum is 20 *
        // 10 + 19 * 7 = 333, negated.
        EXPECT_DOUBLE_EQ(obj, c.feasible_start ? -273.0 : -333.0);
    }
}

// Whether or not a log line is printed or received, the callback at iteration 10 of phase 2
// reads the run's objective there: the cycle of CallbackStopsEitherPhase beside a fixed arc
// of cost 5 carrying 3 units from node 0 to node 39, stopped at iteration 10.
TEST(NetSimplex, CallbackReadsTheObjectiveWhateverTheDisplay) {
    // Keeps the values of the latest call and returns true, which converts to 1 and stops the run,
    // once the count reaches 10. Calls at iteration 0, which come when the display is on, pass
    // through and are overwritten.
    struct StopAt10 {
        double obj = 0;
        int iterations = -1;
        static int fn(QVRENVptr env, void *cbdata, int wherefrom, void *handle) {
            StopAt10 *s = static_cast<StopAt10 *>(handle);
            QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_PRIMAL_OBJ, &s->obj);
            QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_ITCOUNT,
                               &s->iterations);
            return s->iterations >= 10;
        }
    };
    double objs[3] = {0, 0, 0};
    for (int display = 0; display <= 2; ++display) {
        SCOPED_TRACE(display);
        NetEnv t;
        const int n = 40;
        std::vector<Arc> arcs;
        for (int i = 0; i + 1 < n; ++i) arcs.push_back({i, i + 1, 0, kInf, -1});
        arcs.push_back({n - 1, 0, 0, 7, 0});
        // Its bounds fix the flow at 3, exactly the supply of node 0 and the demand of node 39, so
        // the start is feasible and the callback is reached in phase 2.
        arcs.push_back({0, n - 1, 3, 3, 5});
        std::vector<double> supply(n, 0.0);
        supply[0] = 3;
        supply[n - 1] = -3;
        load(t, supply, arcs);
        StopAt10 stop;
        ASSERT_EQ(QVRsetnetcallbackfunc(t.env, StopAt10::fn, &stop), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETDISPLAY, display), 0);
        ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
        // Asserted before the objective is stored, because values from different iterations could
        // not be compared across display levels.
        ASSERT_EQ(stop.iterations, 10);
        EXPECT_EQ(t.net->run_state, NET_PHASE2_ABORTED);
        objs[display] = stop.obj;
    }
    // With f units round the cycle the objective is 15 - 39 * f, which is 15 at the start and not
    // zero for any whole f. A result of 0 would therefore mean that the objective was never
    // computed for the callback.
    EXPECT_NE(objs[0], 0.0);
    EXPECT_EQ(objs[1], objs[0]);
    EXPECT_EQ(objs[2], objs[0]);
}

TEST(NetSimplex, IterationLogFollowsTheDisplayLevel) {
    for (int display : {0, 1}) {
        SCOPED_TRACE(display);
        // An environment that collects the results channel, where the log goes, in place of the
        // error and warning text gathered by NetEnv.
        ResultsEnv r;
        int status = 0;
        QVRNETptr net = QVRNETcreateprob(r.env, &status, "log");
        ASSERT_EQ(QVRsetintparam(r.env, QVR_PARAM_NETDISPLAY, display), 0);
        // A supply that crosses 25 nodes of a chain: phase 1 runs 10 iterations at least.
        const int n = 26;
        std::vector<double> supply(n, 0.0);
        supply[0] = 1;
        supply[n - 1] = -1;
        std::vector<int> from, to;
        for (int i = 0; i + 1 < n; ++i) from.push_back(i), to.push_back(i + 1);
        // Bounds and costs are passed as null, so the arcs take the library's defaults; these must
        // admit a flow of 1 for the run to end optimal.
        ASSERT_EQ(QVRNETcopynet(r.env, net, 1, n, supply.data(), nullptr, n - 1, from.data(),
                                to.data(), nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_EQ(QVRNETprimopt(r.env, net), 0);
        ASSERT_EQ(QVRNETgetstat(r.env, net), 1);
        const std::string log = r.results.all();
        if (display == 0) {
            EXPECT_EQ(log, "");
            continue;
        }
        // The header, a line at iteration 0 and at each tenth, and an empty line.
        const std::regex line("Iteration:[ 0-9]{6}   (Infeasibility     = [ .0-9]{20} \\(.*\\)|"
                              "Objective         = [ .0-9-]{20})");
        std::vector<std::string> lines;
        for (size_t at = 0, next; at < log.size(); at = next + 1) {
            next = log.find('\n', at);
            lines.push_back(log.substr(at, next - at));
        }
        ASSERT_GE(lines.size(), 3u) << log;
        EXPECT_EQ(lines[0], "Iteration log . . .");
        // The infeasibility of 1 is the one unit of supply that has not yet crossed the chain.
        EXPECT_EQ(lines[1], "Iteration:     0   Infeasibility     =             1.000000 (0)");
        for (size_t k = 1; k + 1 < lines.size(); ++k)
            EXPECT_TRUE(std::regex_match(lines[k], line)) << lines[k];
        EXPECT_EQ(lines.back(), "");
        const int itcnt = QVRNETgetitcnt(r.env, net);
        // Three lines are not tied to a tenth iteration: the header, iteration 0 and the closing
        // empty line. A run of 25 iterations logs 10 and 20 as well, so 5 lines in all, and 5 - 3
        // = 25 / 10.
        EXPECT_EQ(static_cast<int>(lines.size()) - 3, itcnt / 10);
    }
}

TEST(NetQueries, WithoutARunEveryQueryRefuses) {
    NetEnv t;
    load_small(t);
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 0);
    double obj = 0;
    std::vector<double> x(3);
    EXPECT_EQ(QVRNETsolution(t.env, t.net, nullptr, &obj, x.data(), nullptr, nullptr, nullptr),
              1262);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1262: No basis exists.\n");
    // Messages accumulate, so they are cleared before the next exact comparison.
    t.clear();
    // The iteration count has no separate error return: it gives 0 and reports 1217 through the
    // error channel.
    EXPECT_EQ(QVRNETgetitcnt(t.env, t.net), 0);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1217: No solution exists.\n");
    // One basic arc and two basic nodes make three for three nodes. One of those nodes becomes the
    // root and the other hangs on an artificial arc.
    const int arcstat[3] = {0, 1, 0}, nodestat[3] = {1, 0, 1};
    ASSERT_EQ(QVRNETcopybase(t.env, t.net, arcstat, nodestat), 0);
    // A copied basis is only a starting point. Until a run has used it, the queries answer as if
    // there were none.
    EXPECT_EQ(QVRNETgetx(t.env, t.net, x.data(), 0, 2), 1262);
    EXPECT_EQ(QVRNETgetbase(t.env, t.net, nullptr, nullptr), 1262);
    // No run has been made yet, but the answer is 1004 and not 1262: the null pointer is checked
    // before the missing solution.
    EXPECT_EQ(QVRNETgetobjval(t.env, t.net, nullptr), 1004);
    EXPECT_EQ(QVRNETcopybase(t.env, t.net, arcstat, nullptr), 1004);

    // The given basis starts the run.
    ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
    t.clear();
    // Ranges include both ends, so with three arcs 0 to 2 is the full range and 3 is one past it.
    EXPECT_EQ(QVRNETgetx(t.env, t.net, x.data(), 0, 3), 1200);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1200: Index is outside range of valid values.\n");
    EXPECT_EQ(QVRNETgetx(t.env, t.net, nullptr, 0, 2), 1004);
    EXPECT_EQ(QVRNETgetpi(t.env, t.net, x.data(), -1, 0), 1200);
    // An end one below the beginning is an empty range, which is accepted and not an error.
    EXPECT_EQ(QVRNETgetslack(t.env, t.net, x.data(), 2, 1), 0);
    EXPECT_GE(QVRNETgetitcnt(t.env, t.net), QVRNETgetphase1cnt(t.env, t.net));

    // Bad basis entries are refused with DATACHECK on.
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_DATACHECK, 1), 0);
    const int bad[3] = {0, 4, 0};
    EXPECT_EQ(QVRNETcopybase(t.env, t.net, bad, nodestat), 1253);
    // The refused basis has not replaced the old one: the earlier optimum can still be read.
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
    EXPECT_EQ(QVRNETgetstat(t.env, nullptr), -1);
}

TEST(NetSimplex, FixedEnteringArcCountsAnIterationWithoutAPivot) {
    NetEnv t;
    // Arc 0 is attractive at cost -1, but its range is only 5e-7. The run marks it fixed instead
    // of moving flow along it.
    load(t, {0, 0}, {{0, 1, 0, 5e-7, -1}, {1, 0, 0, 10, 0}});
    const int arcstat[2] = {0, 0}, nodestat[2] = {1, 1};
    ASSERT_EQ(QVRNETcopybase(t.env, t.net, arcstat, nodestat), 0);
    ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
    EXPECT_EQ(QVRNETgetstat(t.env, t.net), 1);
    EXPECT_EQ(t.net->arcs[0].status, NET_ARC_FIXED);
    EXPECT_EQ(t.net->nodes[1].parent, 0);
    // Node 1 still hangs on its artificial arc from the starting basis, which shows that no pivot
    // changed the tree although one iteration is counted.
    EXPECT_EQ(t.net->nodes[1].tree_arc, -2);
    EXPECT_EQ(QVRNETgetitcnt(t.env, t.net), 1);
    std::vector<int> base(2);
    ASSERT_EQ(QVRNETgetbase(t.env, t.net, base.data(), nullptr), 0);
    // The basis query has no separate value for a fixed arc; it reports 0, as for an arc at its
    // lower bound.
    EXPECT_EQ(base, (std::vector<int>{0, 0}));
}

// The ratio test on a chain 0 <- 1 <- ... <- K (arc k-1 runs from k to k-1, flow 0) closed
// by an entering arc 0 -> K at its lower bound: the climb meets the tree arcs of K, K-1, ..., 1
// in turn, each with its capacity as its room. A room blocks when it lies more than 1e-10
// below the step so far, which starts at the entering arc's range; on a tie the block found
// first stands.
TEST(NetSimplex, RatioTestKeepsTheFirstBlockWithinTheTieOfTheRange) {
    struct Case {
        const char *what;
        std::vector<double> rooms;   // in the order the climb meets them
        double range;
        int blocking;                // place in that order; -1: the entering arc's range
        double step;
    };
    // A new block at every node, the last two as in the case before.
    std::vector<double> falling;
    for (int k = 40; k >= 24; --k) falling.push_back(k);
    // The loop above fills places 0 to 16, so these two land at 17 and 18. Against a range of 1
    // the first lies only 0.6e-10 below and does not block; the second lies 1.2e-10 below and
    // does, hence the expected place 18.
    falling.push_back(1 - 0.6e-10);
    falling.push_back(1 - 1.2e-10);
    const Case cases[] = {
        {"the smaller room blocks", {0.7, 0.3}, 1.0, 1, 0.3},
        {"the range is smaller than every room", {3, 5}, 2.0, -1, 2.0},
        {"a tie keeps the first block", {0.5, 0.5 - 0.5e-10}, 1.0, 0, 0.5},
        {"a room within the tie of the range", {1 - 0.5e-10, 2}, 1.0, -1, 1.0},
        {"the step is the range until a room beats it", {1 - 0.6e-10, 1 - 1.2e-10}, 1.0, 1,
         1 - 1.2e-10},
        {"an infinite range", {5, 3}, kInf, 1, 3.0},
        {"a long fall", falling, 1.0, 18, 1 - 1.2e-10},
        {"a long fall that the range stops", falling, 0.5, -1, 0.5},
    };
    // The case to keep in mind is rooms 1 - 0.6e-10 and 1 - 1.2e-10 with range 1. If the first
    // room lowered the step without blocking, the second would be just 0.6e-10 below it and would
    // not block either. Measured from the unchanged range it is 1.2e-10 below, so it does.
    for (const Case &c : cases) {
        for (const int phase : {NET_PHASE1, NET_PHASE2}) {
            SCOPED_TRACE(std::string(c.what) + (phase == NET_PHASE1 ? ", phase 1" : ""));
            NetEnv t;
            const int chain = static_cast<int>(c.rooms.size());
            std::vector<Arc> arcs;
            // The climb starts at the head, node K, so the arc leaving K gets the first room. For
            // rooms {0.7, 0.3}, arc 1 from 2 to 1 gets 0.7 and arc 0 from 1 to 0 gets 0.3.
            for (int k = 1; k <= chain; ++k) arcs.push_back({k, k - 1, 0, c.rooms[chain - k], 0});
            arcs.push_back({0, chain, 0, c.range, -1});
            // Zero supplies keep every flow at 0, so the room of a tree arc equals its capacity.
            // The entering flow returns along the chain in the direction of its arcs and raises
            // each of them.
            load(t, std::vector<double>(chain + 1, 0.0), arcs);
            NetProblem *net = t.net;
            for (int i = 0; i <= chain; ++i)
                net->nodes[i].basis_status = i == 0 ? kNetNodeBasic : kNetNodeNonbasic;
            for (int j = 0; j <= chain; ++j)
                net->arcs[j].status = j < chain ? NET_ARC_IN_TREE : NET_ARC_AT_LOWER;
            // The statuses written above describe the wanted tree, with node 0 as the only basic
            // node. The root and run state are reset so that net_start_from_basis builds the tree
            // from them.
            net->root = -1;
            net->run_state = NET_START_BASIS;
            ASSERT_EQ(net_start_from_basis(t.env, net), 0);
            ASSERT_EQ(net_thread_create(net), 0);
            net_thread_build(net);
            // No run is made, so the phase is set by hand once the run's copy of the tree is
            // built; both phases must give the same step.
            net->run_state = phase;
            NetRatio ratio;
            net_ratio_test(net, chain, &ratio);
            const NetThread *run = net->thread;
            // The ratio works in the run's own node numbers; `label` turns them back into the
            // network's.
            EXPECT_EQ(run->label[ratio.join], 0);
            // The climb from the head passes all K tree arcs up to node 0. The tail is node 0
            // itself, so its side has no arc to pass.
            EXPECT_EQ(ratio.head_count, chain);
            EXPECT_EQ(ratio.tail_count, 0);
            if (c.blocking < 0) {
                // No tree arc blocks: the entering arc itself crosses its whole range.
                EXPECT_EQ(ratio.blocking, -1);
            } else {
                ASSERT_GE(ratio.blocking, 0);
                // Place p in the climb belongs to node K - p. With two rooms and the second
                // blocking, that is node 1.
                EXPECT_EQ(run->label[ratio.blocking], chain - c.blocking);
                EXPECT_EQ(ratio.blocking_at, c.blocking);
                EXPECT_EQ(ratio.side, -1);
            }
            // The step must be the blocking room or the range itself, bit for bit, because
            // tolerances of 1e-10 are what the cases differ by.
            EXPECT_EQ(ratio.step, c.step);
            net_thread_free(net);
        }
    }
}

// The network as an LP: a row per node (outflow - inflow = supply), a column per arc.
int solve_as_lp(QVRENVptr env, int objsen, const std::vector<double> &supply,
                const std::vector<Arc> &arcs, double *obj) {
    const int n = static_cast<int>(supply.size()), m = static_cast<int>(arcs.size());
    std::vector<int> beg(m), cnt(m), ind;
    std::vector<double> val, cost(m), lb(m), ub(m);
    for (int j = 0; j < m; ++j) {
        beg[j] = static_cast<int>(ind.size());
        // An arc from a node to itself cancels out of its row. Its column stays empty, with a
        // count of 0, rather than naming one row twice.
        if (arcs[j].from != arcs[j].to) {
            ind.push_back(arcs[j].from), val.push_back(1.0);
            ind.push_back(arcs[j].to), val.push_back(-1.0);
        }
        cnt[j] = static_cast<int>(ind.size()) - beg[j];
        cost[j] = arcs[j].cost;
        lb[j] = arcs[j].lb <= -kInf ? -1e20 : arcs[j].lb;
        ub[j] = arcs[j].ub;
    }
    // An unused entry beyond every column's count, so that the index and value arrays are not
    // empty even if every arc is a loop.
    ind.push_back(0), val.push_back(0);
    std::string sense(n, 'E');
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "lp");
    EXPECT_EQ(QVRcopylp(env, lp, m, n, objsen, cost.data(), supply.data(), sense.data(),
                        beg.data(), cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                        nullptr),
              0);
    // The function returns a value, so the fatal ASSERT forms cannot be used here; failures are
    // recorded and the status goes back to the caller.
    EXPECT_EQ(QVRdualopt(env, lp), 0);
    const int stat = QVRgetstat(env, lp);
    // `obj` is written only at an optimum; for any other status the caller's value stays as it
    // was.
    if (stat == 1) QVRgetobjval(env, lp, obj);
    QVRfreeprob(env, &lp);
    return stat;
}

TEST(NetSimplex, RandomNetworksAgreeWithTheDualSimplex) {
    std::mt19937 rng(4242);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int solved = 0, infeasible = 0, unbounded = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        // The first 250 trials stay at 40 nodes or fewer and the last 50 may have up to 300.
        const int n = pick(5, trial < 250 ? 40 : 300);
        const int extra = pick(n, 4 * n);
        const int objsen = pick(0, 1) ? 1 : -1;
        std::vector<Arc> arcs;
        // Most networks get a connected backbone of uncapacitated arcs both ways, which makes
        // any supplies feasible.
        if (pick(0, 9) < 7) {
            for (int i = 1; i < n; ++i) {
                const int k = pick(0, i - 1);
                // Multiplied by the sense, these costs are always a loss to the optimiser, so the
                // backbone alone cannot make a network unbounded.
                arcs.push_back({i, k, 0, kInf, static_cast<double>(objsen * pick(5, 50))});
                arcs.push_back({k, i, 0, kInf, static_cast<double>(objsen * pick(5, 50))});
            }
        }
        for (int j = 0; j < extra; ++j) {
            Arc a{pick(0, n - 1), pick(0, n - 1), 0, kInf, static_cast<double>(pick(-20, 40))};
            switch (pick(0, 9)) {
            case 0: a.lb = -kInf, a.cost = pick(-3, 3); break;    // free
            case 1: a.lb = -kInf, a.ub = pick(0, 5); break;
            case 2: a.lb = a.ub = pick(0, 4); break;           // fixed
            case 3: a.lb = pick(1, 3), a.ub = a.lb + pick(0, 10); break;
            case 4: case 5: break;                             // [0, inf)
            default: a.ub = pick(1, 30); break;
            }
            // Infinite arcs of negative cost make most networks unbounded; keep a few.
            if (a.ub >= kInf && a.lb > -kInf && a.cost < 0 && pick(0, 99) > 0) a.cost = -a.cost;
            // The mirror image of the line above: an arc without a lower limit gains by falling
            // for ever when its cost is positive. Free arcs match neither condition and keep their
            // small costs of either sign.
            if (a.lb <= -kInf && a.ub < kInf && a.cost > 0 && pick(0, 99) > 0) a.cost = -a.cost;
            // The sense is applied last, because the sign tests above read the cost as one to be
            // minimised.
            a.cost *= objsen;
            arcs.push_back(a);
        }
        const int m = static_cast<int>(arcs.size());
        std::vector<double> supply(n, 0.0);
        double total = 0;
        for (int i = 0; i + 1 < n; ++i) total += supply[i] = pick(-6, 6);
        supply[n - 1] = -total;

        NetEnv t;
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETPPRIIND, pick(0, 3)), 0);
        load(t, supply, arcs, objsen);
        ASSERT_EQ(QVRNETprimopt(t.env, t.net), 0);
        const int net_stat = QVRNETgetstat(t.env, t.net);
        double lp_obj = 0;
        // The same data in the same environment, so the two solvers differ only in how they see
        // the model.
        const int lp_stat = solve_as_lp(t.env, objsen, supply, arcs, &lp_obj);
        // If either solver finds an optimum, both must; the branches below then deal only with
        // networks that have none.
        if (net_stat == 1 || lp_stat == 1) {
            ASSERT_EQ(net_stat, 1) << "lp status " << lp_stat;
            ASSERT_EQ(lp_stat, 1);
            ++solved;
        } else if (net_stat == 3) {
            // Status 4 is accepted from the LP for infeasible and for unbounded networks alike, as
            // it does not tell the two apart.
            EXPECT_TRUE(lp_stat == 3 || lp_stat == 4) << lp_stat;
            ++infeasible;
            continue;
        } else if (net_stat == 2) {
            EXPECT_TRUE(lp_stat == 2 || lp_stat == 4) << lp_stat;
            ++unbounded;
            continue;
        } else {
            // Here the network run itself leaves the question open, so any LP status without an
            // optimum agrees, and the trial enters none of the three counts.
            ASSERT_EQ(net_stat, 4);
            EXPECT_TRUE(lp_stat >= 2 && lp_stat <= 4) << lp_stat;
            continue;
        }
        double obj = 0;
        std::vector<double> x(m), dj(m), pi(n), slack(n);
        ASSERT_EQ(QVRNETsolution(t.env, t.net, nullptr, &obj, x.data(), pi.data(), slack.data(),
                                 dj.data()),
                  0);
        EXPECT_NEAR(obj, lp_obj, 1e-9 * (1 + std::fabs(lp_obj)));
        std::vector<double> balance(n, 0.0);
        // The objective recomputed from the flows and the original costs, which ties the reported
        // value to the reported flows and not only to the LP.
        double direct = 0;
        std::vector<int> arcstat(m);
        ASSERT_EQ(QVRNETgetbase(t.env, t.net, arcstat.data(), nullptr), 0);
        for (int j = 0; j < m; ++j) {
            const Arc &a = arcs[j];
            balance[a.from] += x[j];
            balance[a.to] -= x[j];
            direct += a.cost * x[j];
            EXPECT_GE(x[j], a.lb - 1e-9);
            EXPECT_LE(x[j], a.ub + 1e-9);
            // Optimal signs for the minimisation of the stored costs.
            const bool at_lb = std::fabs(x[j] - a.lb) < 1e-9, at_ub = std::fabs(x[j] - a.ub) < 1e-9;
            // An arc above its lower bound could still be lowered, so a positive reduced cost
            // would mean an improvement was missed; the next check is the converse for raising. An
            // arc strictly between its bounds falls under both and must price at zero, while a
            // fixed arc falls under neither.
            if (!at_lb) {
                EXPECT_LE(dj[j], 1e-9) << j;
            }
            if (!at_ub) {
                EXPECT_GE(dj[j], -1e-9) << j;
            }
            if (arcstat[j] == 1) {
                EXPECT_NEAR(dj[j], 0, 1e-9);
            }
        }
        EXPECT_NEAR(direct, obj, 1e-9 * (1 + std::fabs(obj)));
        EXPECT_EQ(pi[t.net->root], 0.0);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(balance[i], supply[i], 1e-9) << i;
            // The node rows are equalities, so a solution that balances every node has no slack.
            EXPECT_EQ(slack[i], 0.0);
        }
    }
    // The generator reaches every outcome.
    EXPECT_GT(solved, 100);
    // These minimum counts out of 300 trials catch a change to the generator that would leave one
    // of the outcomes almost untested.
    EXPECT_GT(infeasible, 10);
    EXPECT_GT(unbounded, 5);
}

}  // namespace
