// The sorted strategy's scans of the run's arcs: the 512-bit form against the plain one, on
// arcs of every class whose values tie often, over lengths around the vector width.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "env/cpu_features.h"
#include "network/net_sorted_scan.h"

namespace {

// Run arcs over a few nodes whose potentials and costs are small whole numbers, with costs
// near zero (-1e-10 on the edge) that a free arc keeps or turns round; every fifth arc takes
// the smallest value there is (-4), so that the best ties within a lane and across lanes.
struct ScanFixture {
    std::vector<NetRunArc> arcs;
    std::vector<double> pi{0.0, 1.0, 0.0, -1.0, 1.0, 0.0};
    std::vector<int32_t> place{3, 0, 5, 1, 4, 2};   // run node of each network node

    explicit ScanFixture(int count) {
        const double costs[] = {-2.0, -1.0, 0.0, -1e-10, -5e-11, 5e-11, 1.0};
        const int32_t statuses[] = {NET_ARC_AT_LOWER, NET_ARC_AT_UPPER, NET_ARC_FREE,
                                    NET_ARC_IN_TREE, NET_ARC_FIXED};
        std::mt19937 rng(11);
        const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        for (int j = 0; j < count; ++j) {
            arcs.push_back(j % 5 == 3 ? NetRunArc::make(-2.0, 3, 1, NET_ARC_AT_LOWER)
                                      : NetRunArc::make(costs[pick(7)], pick(6), pick(6),
                                                        statuses[pick(5)]));
        }
    }
    // A threshold near zero, so that the values near zero count too.
    NetSortedScan scan(double best, int chosen) const {
        return {arcs.data(), pi.data(), place.data(), -1e-12, best, chosen};
    }
};

struct ScanResult {
    int count;
    double best;
    int chosen;
    std::vector<NetCandidate> pairs;
};

void expect_same(const ScanResult &plain, const ScanResult &wide) {
    ASSERT_EQ(plain.count, wide.count);
    EXPECT_EQ(std::bit_cast<uint64_t>(plain.best), std::bit_cast<uint64_t>(wide.best));
    EXPECT_EQ(plain.chosen, wide.chosen);
    for (int k = 0; k < plain.count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(plain.pairs[k].arc, wide.pairs[k].arc);
        EXPECT_EQ(std::bit_cast<uint64_t>(plain.pairs[k].value),
                  std::bit_cast<uint64_t>(wide.pairs[k].value));
    }
}

TEST(NetSortedScan, WideFormMatchesPlain) {
    if (!cpu_has_wide_vectors()) GTEST_SKIP() << "no 512-bit vector instructions here";
    struct Case {
        const char *name;
        bool block;       // a block scan, else the kept pairs priced again
        int length;       // pairs or arcs priced
        int kept;         // block: pairs kept before it
        int short_by;     // block: the capacity is kept + length - short_by
        double best;      // starting best; 0 for the threshold
    };
    const Case cases[] = {
        {"no pairs", false, 0, 0, 0, 0},         {"one pair", false, 1, 0, 0, 0},
        {"7 pairs", false, 7, 0, 0, 0},          {"8 pairs", false, 8, 0, 0, 0},
        {"9 pairs", false, 9, 0, 0, 0},          {"15 pairs", false, 15, 0, 0, 0},
        {"16 pairs", false, 16, 0, 0, 0},        {"17 pairs", false, 17, 0, 0, 0},
        {"117 pairs", false, 117, 0, 0, 0},      {"pairs at the best", false, 40, 0, 0, -4.0},
        {"empty block", true, 0, 5, 0, 0},       {"one arc", true, 1, 0, 0, 0},
        {"7 arcs", true, 7, 3, 0, 0},            {"8 arcs", true, 8, 0, 0, 0},
        {"9 arcs", true, 9, 2, 0, 0},            {"15 arcs", true, 15, 0, 0, 0},
        {"16 arcs", true, 16, 1, 0, 0},          {"17 arcs", true, 17, 0, 0, 0},
        {"100 arcs", true, 100, 97, 0, 0},       {"block below a best", true, 50, 4, 0, -3.5},
        {"capacity binds", true, 40, 6, 30, 0},  {"capacity reached before", true, 17, 9, 17, 0},
    };
    const int arc_count = 300;
    const ScanFixture fx(arc_count);
    std::mt19937 rng(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double start = c.best < 0 ? c.best : -1e-12;
        const int chosen = c.best < 0 ? 7 : -1;
        std::vector<NetCandidate> pairs(c.kept + c.length + 1);
        int first = 0;
        if (c.block) {
            first = std::uniform_int_distribution<int>(0, arc_count - c.length)(rng);
            for (int k = 0; k < c.kept; ++k) pairs[k] = {k, -1.0};
        } else {
            for (NetCandidate &p : pairs)
                p = {std::uniform_int_distribution<int>(0, arc_count - 1)(rng), 0.0};
            // Past the list, a place far outside the arcs: a scan that read its arc fails.
            pairs[c.length] = {1 << 30, 0.0};
        }
        ScanResult out[2];
        for (int wide = 0; wide < 2; ++wide) {
            std::vector<NetCandidate> work = pairs;
            NetSortedScan scan = fx.scan(start, chosen);
            int count;
            if (c.block) {
                const int capacity = c.kept + c.length - c.short_by;
                count = wide ? net_sorted_scan_block_wide(&scan, first, first + c.length,
                                                          work.data(), c.kept, capacity)
                             : net_sorted_scan_block(&scan, first, first + c.length,
                                                     work.data(), c.kept, capacity);
            } else {
                count = wide ? net_sorted_reprice_wide(&scan, work.data(), c.length)
                             : net_sorted_reprice(&scan, work.data(), c.length);
            }
            out[wide] = {count, scan.best, scan.chosen, work};
        }
        expect_same(out[0], out[1]);
        // Every stretch of eight arcs holds some that qualify.
        if (c.length >= 8 && c.short_by == 0) {
            EXPECT_GT(out[0].count, c.kept);
        }
    }
}

}  // namespace
