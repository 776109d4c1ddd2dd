// Entering-arc strategies of the network simplex: block sizes, how far block partial pricing
// looks, the candidates kept by the sorted strategy, and on random potentials the promise of
// every strategy: a returned arc improves, and -1 means that no arc does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "env/cpu_features.h"
#include "env/sort.h"
#include "net_fixture.h"

namespace {

using Creator = NetPricing *(*)(int *);

// An owned pricing record, freed at scope exit.
struct Pricer {
    NetPricing *p = nullptr;
    explicit Pricer(Creator create) {
        int status = -1;
        p = create(&status);
        EXPECT_EQ(status, 0);
    }
    ~Pricer() { net_pricing_destroy(&p); }
    int select(const NetProblem *net, double *value) { return p->select(p, net, value); }
};

// Two nodes with potential 0 and one arc 0->1 per value, at its lower bound with the value as
// cost: each arc's priced value is its value.
void load_values(NetEnv &t, const std::vector<double> &values) {
    const int m = static_cast<int>(values.size());
    std::vector<int> from(m, 0), to(m, 1);
    ASSERT_EQ(QVRNETcopynet(t.env, t.net, 1, 2, nullptr, nullptr, m, from.data(), to.data(),
                            nullptr, nullptr, values.data(), nullptr),
              0);
}

TEST(NetPricing, BlocksFollowTheArcCount) {
    struct Case {
        int arcs, size, count;
    };
    const Case cases[] = {{0, 15, 1},     {14, 15, 1},     {15, 15, 1},      {999, 15, 66},
                          {1000, 25, 40}, {9999, 25, 399}, {10000, 50, 200}, {99999, 50, 1999},
                          {100000, 100, 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arcs);
        EXPECT_EQ(net_pricing_block_size(c.arcs), c.size);
        EXPECT_EQ(net_pricing_block_count(c.arcs), c.count);
    }
}

TEST(NetPricing, BlockPartialStopsAtTheFirstBlockBelowTheTolerance) {
    // 30 arcs: two blocks, the even arcs and the odd ones.
    NetEnv t;
    std::vector<double> values(30, 1.0);
    values[0] = -1e-8;   // block 0, above -1e-6: the scan goes on
    values[5] = -1e-3;   // block 1
    load_values(t, values);
    Pricer pr(net_pricing_partial_create);
    ASSERT_EQ(pr.p->init(pr.p, t.net, 1e-6), 0);
    double value = 0;
    EXPECT_EQ(pr.select(t.net, &value), 5);
    EXPECT_EQ(value, -1e-3);
    EXPECT_EQ(pr.p->next_block, 0);

    // A qualifying arc in the first block scanned ends the scan there, though block 1 holds
    // a better one; the next call starts at block 1.
    t.net->arcs[2].cost = -1e-4;
    t.net->arcs[5].cost = -1.0;
    EXPECT_EQ(pr.select(t.net, &value), 2);
    EXPECT_EQ(pr.select(t.net, &value), 5);

    // Nothing below -1e-6 anywhere: no entering arc.
    t.net->arcs[2].cost = 1.0;
    t.net->arcs[5].cost = -9e-7;
    EXPECT_EQ(pr.select(t.net, &value), -1);
    // The reset tolerance decides from then on.
    pr.p->reset(pr.p, 1e-7);
    EXPECT_EQ(pr.select(t.net, &value), 5);
}

TEST(NetPricing, SortedCandidatesKeepTheKMostNegative) {
    // 40 arcs: K = 15, two blocks; every even arc qualifies with value -(j + 1) / 100.
    NetEnv t;
    std::vector<double> values(40, 1.0);
    for (int j = 0; j < 40; j += 2) values[j] = -(j + 1) / 100.0;
    load_values(t, values);
    Pricer pr(net_pricing_sorted_create);
    ASSERT_EQ(pr.p->init(pr.p, t.net, 1e-6), 0);
    double value = 0;
    EXPECT_EQ(pr.select(t.net, &value), 38);
    EXPECT_EQ(value, -0.39);
    EXPECT_EQ(pr.p->length, 20);
    // The next call keeps the 15 best of the 20 and scans the odd block, which adds nothing.
    EXPECT_EQ(pr.select(t.net, &value), 38);
    ASSERT_EQ(pr.p->length, 15);
    std::set<int> kept;
    for (int k = 0; k < 15; ++k) {
        kept.insert(pr.p->pairs[k].arc);
        EXPECT_EQ(pr.p->pairs[k].value, values[pr.p->pairs[k].arc]);
    }
    std::set<int> best;
    for (int j = 10; j < 40; j += 2) best.insert(j);
    EXPECT_EQ(kept, best);
}

// The selection must leave the order of the plain scans (sort_select_position), since the
// sorted strategy breaks ties among kept candidates by their place.
TEST(NetPricing, SelectBestMovesTheSmallestToTheFront) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(trial);
        const int count = std::uniform_int_distribution<int>(2, trial < 2500 ? 60 : 320)(rng);
        const int keep = std::uniform_int_distribution<int>(1, count - 1)(rng);
        const int spread = std::uniform_int_distribution<int>(1, trial % 2 ? 20 : 100000)(rng);
        std::vector<NetCandidate> pairs(count);
        for (int k = 0; k < count; ++k)
            pairs[k] = {k, -static_cast<double>(std::uniform_int_distribution<int>(0, spread)(rng))};
        std::vector<double> sorted;
        for (const NetCandidate &c : pairs) sorted.push_back(c.value);
        std::sort(sorted.begin(), sorted.end());
        std::vector<NetCandidate> moved = pairs, scanned = pairs;
        std::vector<int32_t> work(2 * count);
        net_candidates_select_best(moved.data(), count, keep, work.data());
        sort_select_position(scanned.data(), count, keep,
                             [](const NetCandidate &c) { return c.value; });
        for (int k = 0; k < count; ++k) ASSERT_EQ(moved[k].arc, scanned[k].arc) << k;
        std::vector<double> front;
        std::multiset<int> arcs;
        for (int k = 0; k < count; ++k) {
            arcs.insert(moved[k].arc);
            EXPECT_EQ(moved[k].value, pairs[moved[k].arc].value);
            if (k < keep) front.push_back(moved[k].value);
        }
        std::sort(front.begin(), front.end());
        EXPECT_EQ(front, std::vector<double>(sorted.begin(), sorted.begin() + keep));
        EXPECT_EQ(arcs.size(), static_cast<size_t>(count));
        EXPECT_EQ(*arcs.rbegin(), count - 1);
        EXPECT_EQ(std::set<int>(arcs.begin(), arcs.end()).size(), static_cast<size_t>(count));
    }
}

// The wide selection must leave exactly the plain one's order, ties and both zeros included,
// for lengths around the vector widths and k anywhere; arrays are sized exactly, so that an
// access past them shows under the address checker.
TEST(NetPricing, WideSelectionLeavesThePlainOrder) {
    if (!cpu_has_wide_vectors())
        GTEST_SKIP() << "the processor lacks the 512-bit vector instructions";
    enum Pattern { kDistinct, kFewValues, kAllEqual, kRising, kFalling, kPatterns };
    const int counts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 25, 33, 126, 301};
    const double few[] = {-2.5, -0.0, 0.0, 1.0};
    std::mt19937 rng(11);
    for (const int count : counts) {
        for (int pattern = 0; pattern < kPatterns; ++pattern) {
            std::vector<NetCandidate> pairs(count);
            for (int k = 0; k < count; ++k) {
                double v = 0;
                switch (pattern) {
                case kDistinct: v = std::uniform_real_distribution<double>(-1e3, 0)(rng); break;
                case kFewValues: v = few[std::uniform_int_distribution<int>(0, 3)(rng)]; break;
                case kAllEqual: v = -1.0; break;
                case kRising: v = k - count; break;
                case kFalling: v = -k; break;
                }
                pairs[k] = {k, v};
            }
            for (const int keep : {0, 1, count / 2, count * 4 / 5, count - 1}) {
                if (keep < 0 || (count > 0 && keep >= count)) continue;
                SCOPED_TRACE(testing::Message() << "count " << count << " pattern " << pattern
                                                << " keep " << keep);
                std::vector<NetCandidate> plain = pairs, wide = pairs;
                std::vector<int32_t> work(2 * count);
                net_candidates_select_plain(plain.data(), count, keep, work.data());
                net_candidates_select_wide(wide.data(), count, keep, work.data());
                for (int k = 0; k < count; ++k) ASSERT_EQ(wide[k].arc, plain[k].arc) << k;
            }
        }
    }
}

// The improving value of an arc: its reduced cost in the direction it may move.
double improving(const NetArc &arc, const NetNode *nodes) {
    const double d = arc.cost - nodes[arc.from].pi + nodes[arc.to].pi;
    switch (arc.status) {
    case NET_ARC_AT_LOWER: return d;
    case NET_ARC_AT_UPPER: return -d;
    case NET_ARC_FREE: return -std::fabs(d);
    default: return 0.0;
    }
}

TEST(NetPricing, EveryStrategyReturnsAnImprovingArcOrNoneExists) {
    const Creator creators[] = {net_pricing_partial_create, net_pricing_multipartial_create,
                                net_pricing_sorted_create};
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double tol = 1e-6;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        NetEnv t;
        const int n = std::uniform_int_distribution<int>(2, 30)(rng);
        const int m = std::uniform_int_distribution<int>(0, 1200)(rng);
        std::vector<int> from(m), to(m);
        for (int j = 0; j < m; ++j) {
            from[j] = std::uniform_int_distribution<int>(0, n - 1)(rng);
            to[j] = std::uniform_int_distribution<int>(0, n - 1)(rng);
        }
        std::vector<double> supply(n, 0.0);
        ASSERT_EQ(QVRNETcopynet(t.env, t.net, 1, n, supply.data(), nullptr, m, from.data(),
                                to.data(), nullptr, nullptr, nullptr, nullptr),
                  0);
        NetProblem *net = t.net;
        for (int j = 0; j < m; ++j)
            net->arcs[j].status = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int strategy = 0; strategy < 3; ++strategy) {
            SCOPED_TRACE(strategy);
            Pricer pr(creators[strategy]);
            ASSERT_EQ(pr.p->init(pr.p, net, tol), 0);
            for (int round = 0; round < 40; ++round) {
                // Mode 0: no arc improves; mode 1: a few do, some barely; mode 2: any.
                const int mode = std::uniform_int_distribution<int>(0, 2)(rng);
                for (int i = 0; i < n; ++i) net->nodes[i].pi = mode == 2 ? 4 * unit(rng) : 0.0;
                for (int j = 0; j < m; ++j) {
                    NetArc &arc = net->arcs[j];
                    const double size = unit(rng);
                    arc.cost = arc.status == NET_ARC_AT_UPPER ? -size : size;
                    if (arc.status == NET_ARC_FREE) arc.cost = 0;
                    if (mode == 2) arc.cost = 4 * unit(rng) - 2;
                }
                if (mode == 1 && m > 0) {
                    for (int k = 0; k < 3; ++k) {
                        NetArc &arc = net->arcs[std::uniform_int_distribution<int>(0, m - 1)(rng)];
                        const double gain = unit(rng) < 0.5 ? 1e-8 : 1e-3;
                        arc.cost = arc.status == NET_ARC_AT_UPPER ? gain : -gain;
                    }
                }
                bool exists = false;
                for (int j = 0; j < m; ++j) exists |= improving(net->arcs[j], net->nodes) < -tol;
                double value = 0;
                const int j = pr.select(net, &value);
                if (j < 0) {
                    EXPECT_FALSE(exists);
                    continue;
                }
                ASSERT_LT(j, m);
                EXPECT_LT(improving(net->arcs[j], net->nodes), -tol);
                EXPECT_NEAR(value, improving(net->arcs[j], net->nodes), 1e-12);
                EXPECT_GE(pr.p->next_block, 0);
                EXPECT_LT(pr.p->next_block, pr.p->block_count);
                EXPECT_LE(pr.p->length, pr.p->capacity);
            }
        }
    }
}

// One call of each pricer on the same data, one from the records (outside a run), the other
// from the run's copy: the same arc, value, next block and list length. Returns the arc.
int select_alike(Pricer &records, Pricer &copy, NetProblem *net, int round) {
    NetThread *run = net->thread;
    double value = 0, copy_value = 0;
    net->thread = nullptr;
    const int j = records.select(net, &value);
    net->thread = run;
    EXPECT_EQ(copy.select(net, &copy_value), j) << round;
    EXPECT_EQ(copy_value, value) << round;
    EXPECT_EQ(copy.p->next_block, records.p->next_block) << round;
    EXPECT_EQ(copy.p->length, records.p->length) << round;
    return j;
}

// During a run the strategies read the run's copy of the arcs in block order; on the same
// data they must choose as they do from the records, call after call, with statuses changed
// through the run's setter in between (one to three of them), potentials moved, costs scaled
// and the run nodes numbered again: what the sorted strategy keeps of its candidates must
// follow each of these.
TEST(NetPricing, TheRunsBlockOrderPricesAsTheRecords) {
    const Creator creators[] = {net_pricing_partial_create, net_pricing_multipartial_create,
                                net_pricing_sorted_create};
    std::mt19937 rng(777);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int arc_counts[] = {0, 1, 14, 16, 999, 1001, 1037, 2500};
    for (int m : arc_counts) {
        SCOPED_TRACE(m);
        NetEnv t;
        const int n = 25;
        std::vector<int> from(m), to(m);
        std::vector<double> cost(m);
        for (int j = 0; j < m; ++j) {
            from[j] = std::uniform_int_distribution<int>(0, n - 1)(rng);
            to[j] = std::uniform_int_distribution<int>(0, n - 1)(rng);
            cost[j] = 4 * unit(rng) - 2;
        }
        ASSERT_EQ(QVRNETcopynet(t.env, t.net, 1, n, nullptr, nullptr, m, from.data(),
                                to.data(), nullptr, nullptr, cost.data(), nullptr),
                  0);
        NetProblem *net = t.net;
        net_crash_basis(net);
        ASSERT_EQ(net_build_tree(net), 0);
        for (int i = 0; i < n; ++i) net->nodes[i].pi = 4 * unit(rng);
        for (int j = 0; j < m; ++j)
            net->arcs[j].status = std::uniform_int_distribution<int>(0, 4)(rng);
        ASSERT_EQ(net_thread_create(net), 0);
        net_thread_build(net);
        NetThread *run = net->thread;
        for (int a = 0; a < m; ++a)
            ASSERT_EQ(net_thread_arc_at(run, net_thread_arc_position(run, a)), a) << a;
        for (int strategy = 0; strategy < 3; ++strategy) {
            SCOPED_TRACE(strategy);
            Pricer records(creators[strategy]), copy(creators[strategy]);
            ASSERT_EQ(records.p->init(records.p, net, 1e-6), 0);
            ASSERT_EQ(copy.p->init(copy.p, net, 1e-6), 0);
            for (int round = 0; round < 60; ++round) {
                const int j = select_alike(records, copy, net, round);
                if (j < 0 || HasFailure()) break;
                // The chosen arc enters; another arc or two change to a bound.
                net_thread_set_status(net, j, NET_ARC_IN_TREE);
                const int changes = 1 + (round % 7 == 3);
                for (int c = 0; c < changes; ++c) {
                    const int k = std::uniform_int_distribution<int>(0, m - 1)(rng);
                    net_thread_set_status(net, k, std::uniform_int_distribution<int>(0, 3)(rng));
                }
                switch (round % 5) {
                case 1:   // a few potentials move
                    for (int i = 0; i < 3; ++i)
                        net->nodes[std::uniform_int_distribution<int>(0, n - 1)(rng)].pi +=
                            unit(rng);
                    net_thread_load_potentials(net);
                    break;
                case 2: net_thread_relabel(net); break;
                case 4:
                    if (net->cost_scale == 1.0) net_scale_costs(net);
                    else net_unscale_costs(net);
                    break;
                }
            }
            if (net->cost_scale != 1.0) net_unscale_costs(net);
        }
        net_thread_free(net);
    }
}

// During phase-2 pivots, with the run nodes numbered again every few pivots, the sorted
// strategy on the run's copy chooses as it does from the records (potentials stored back before
// each call): its kept candidates follow the pivots' status changes, the potential shifts and
// the numberings.
TEST(NetPricing, SortedCandidatesFollowPivotsAndNumberings) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        NetEnv t;
        const int n = 40, m = 1200;
        std::vector<int> from(m), to(m);
        std::vector<double> cost(m), up(m);
        for (int j = 0; j < m; ++j) {
            from[j] = std::uniform_int_distribution<int>(0, n - 1)(rng);
            to[j] = std::uniform_int_distribution<int>(0, n - 1)(rng);
            cost[j] = std::uniform_int_distribution<int>(-20, 20)(rng);
            up[j] = std::uniform_int_distribution<int>(1, 9)(rng);
        }
        // Every arc at a random bound, every artificial arc in the tree, and supplies that
        // this basis meets: phase 2 from the start, far from the optimum.
        std::vector<int> at_upper(m);
        std::vector<double> supply(n, 0.0);
        for (int j = 0; j < m; ++j) {
            at_upper[j] = std::uniform_int_distribution<int>(0, 1)(rng);
            if (!at_upper[j]) continue;
            supply[from[j]] += up[j];
            supply[to[j]] -= up[j];
        }
        ASSERT_EQ(QVRNETcopynet(t.env, t.net, 1, n, supply.data(), nullptr, m, from.data(),
                                to.data(), nullptr, up.data(), cost.data(), nullptr),
                  0);
        NetProblem *net = t.net;
        net->feas_tol = net->opt_tol = 1e-6;
        net_crash_basis(net);
        for (int j = 0; j < m; ++j)
            net->arcs[j].status = at_upper[j] ? NET_ARC_AT_UPPER : NET_ARC_AT_LOWER;
        ASSERT_EQ(net_start_from_basis(t.env, net), 0);
        ASSERT_EQ(net_thread_create(net), 0);
        net_thread_build(net);
        net_check_feasible(net);
        ASSERT_EQ(net->run_state, NET_PHASE2);
        net_compute_potentials(net);
        net_thread_load_potentials(net);
        NetThread *run = net->thread;
        run->relabel_interval = 1 + trial % 3;
        Pricer records(net_pricing_sorted_create), copy(net_pricing_sorted_create);
        ASSERT_EQ(records.p->init(records.p, net, 1e-6), 0);
        ASSERT_EQ(copy.p->init(copy.p, net, 1e-6), 0);
        int pivots = 0;
        for (; pivots < 2000; ++pivots) {
            net_thread_store_potentials(net);
            const int j = select_alike(records, copy, net, pivots);
            if (j < 0) break;
            ASSERT_FALSE(HasFailure());
            NetRatio ratio;
            int healed[2];
            net_ratio_test(net, j, &ratio);
            net_pivot(net, j, ratio, healed);
            ASSERT_EQ(net->run_state, NET_PHASE2);
            net_thread_count_pivot(net);
        }
        EXPECT_GT(pivots, 50);
        EXPECT_LT(pivots, 2000);
        net_thread_free(net);
    }
}

}  // namespace
