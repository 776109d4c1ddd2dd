// Networks and LPs: the copy of a network into an LP, the extraction of the network an LP
// holds under each NETFIND mode (pure, reflection, general scaling), bases carried both ways,
// every public netlib model extracted, and allocation failures in both exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "env/memory.h"
#include "model/problem.h"
#include "net_fixture.h"
#include "network/network.h"

namespace {

struct Lp {
    int cols = 0, rows = 0, objsen = 1;
    std::vector<double> obj, rhs, lb, ub, val, rngval;   // rngval empty: no ranges
    std::vector<int> beg, cnt, ind;
    std::string sense;
};

Lp read_lp(QVRENVptr env, QVRLPptr lp) {
    Lp d;
    d.cols = QVRgetnumcols(env, lp);
    d.rows = QVRgetnumrows(env, lp);
    d.objsen = QVRgetobjsen(env, lp);
    d.obj.resize(d.cols), d.lb.resize(d.cols), d.ub.resize(d.cols), d.beg.resize(d.cols + 1);
    d.rhs.resize(d.rows), d.sense.resize(d.rows);
    if (d.cols > 0) {
        EXPECT_EQ(QVRgetobj(env, lp, d.obj.data(), 0, d.cols - 1), 0);
        EXPECT_EQ(QVRgetlb(env, lp, d.lb.data(), 0, d.cols - 1), 0);
        EXPECT_EQ(QVRgetub(env, lp, d.ub.data(), 0, d.cols - 1), 0);
    }
    if (d.rows > 0) {
        EXPECT_EQ(QVRgetrhs(env, lp, d.rhs.data(), 0, d.rows - 1), 0);
        EXPECT_EQ(QVRgetsense(env, lp, d.sense.data(), 0, d.rows - 1), 0);
    }
    const int nz = QVRgetnumnz(env, lp);
    d.ind.resize(nz + 1), d.val.resize(nz + 1);
    int got = 0, surplus = 0;
    if (d.cols > 0) {
        EXPECT_EQ(QVRgetcols(env, lp, &got, d.beg.data(), d.ind.data(), d.val.data(), nz + 1,
                             &surplus, 0, d.cols - 1),
                  0);
    }
    d.beg[d.cols] = got;
    return d;
}

// An LP in a fresh problem of env.
QVRLPptr make_lp(QVRENVptr env, const Lp &d) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "lp");
    std::vector<int> cnt(d.cols);
    for (int j = 0; j < d.cols; ++j) cnt[j] = d.beg[j + 1] - d.beg[j];
    EXPECT_EQ(QVRcopylp(env, lp, d.cols, d.rows, d.objsen, d.obj.data(), d.rhs.data(),
                        d.sense.data(), d.beg.data(), cnt.data(), d.ind.data(), d.val.data(),
                        d.lb.data(), d.ub.data(), d.rngval.empty() ? nullptr : d.rngval.data()),
              0);
    return lp;
}

// Columns given as (row, value) lists.
Lp columns_lp(int rows, const std::vector<std::vector<std::pair<int, double>>> &cols,
              std::vector<double> obj, std::vector<double> rhs, std::string sense,
              std::vector<double> ub) {
    Lp d;
    d.rows = rows;
    d.cols = static_cast<int>(cols.size());
    for (const auto &c : cols) {
        d.beg.push_back(static_cast<int>(d.ind.size()));
        for (auto [r, v] : c) d.ind.push_back(r), d.val.push_back(v);
    }
    d.beg.push_back(static_cast<int>(d.ind.size()));
    d.ind.push_back(0), d.val.push_back(0);
    d.obj = obj, d.rhs = rhs, d.sense = sense, d.ub = ub;
    d.lb.assign(d.cols, 0.0);
    return d;
}

double lp_optimum(QVRENVptr env, QVRLPptr lp) {
    EXPECT_EQ(QVRdualopt(env, lp), 0);
    EXPECT_EQ(QVRgetstat(env, lp), 1);
    double obj = 0;
    QVRgetobjval(env, lp, &obj);
    return obj;
}

double net_optimum(QVRENVptr env, QVRNETptr net) {
    EXPECT_EQ(QVRNETprimopt(env, net), 0);
    EXPECT_EQ(QVRNETgetstat(env, net), 1);
    double obj = 0;
    QVRNETgetobjval(env, net, &obj);
    return obj;
}

// A connected random network without self-loops: a backbone both ways, then random arcs.
void random_network(NetEnv &t, unsigned seed, int n) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<int> from, to;
    std::vector<double> low, up, obj, supply(n);
    auto arc = [&](int f, int g, double u) {
        from.push_back(f), to.push_back(g), low.push_back(0), up.push_back(u);
        obj.push_back(pick(1, 30));
    };
    for (int i = 1; i < n; ++i) {
        const int k = pick(0, i - 1);
        arc(i, k, 1e20), arc(k, i, 1e20);
    }
    for (int e = 0; e < 3 * n; ++e) {
        const int f = pick(0, n - 1), g = pick(0, n - 1);
        if (f != g) arc(f, g, pick(1, 20));
    }
    double total = 0;
    for (int i = 0; i + 1 < n; ++i) total += supply[i] = pick(-5, 5);
    supply[n - 1] = -total;
    ASSERT_EQ(QVRNETcopynet(t.env, t.net, 1, n, supply.data(), nullptr,
                            static_cast<int>(from.size()), from.data(), to.data(), low.data(),
                            up.data(), obj.data(), nullptr),
              0);
}

}  // namespace

TEST(NetToLp, CopiesRowsColumnsNamesAndRefusesBadHandles) {
    NetEnv t;
    const double supply[3] = {3, 0, -3}, low[2] = {0, 1}, up[2] = {5, 1e20}, obj[2] = {2, -4};
    const int from[2] = {0, 2}, to[2] = {1, 2};
    std::vector<std::string> nn{"s", "m", "t"}, an{"sm", "loop"};
    std::vector<char *> np, ap;
    ASSERT_EQ(QVRNETcopynet(t.env, t.net, -1, 3, supply, names_of(nn, np), 2, from, to, low, up,
                            obj, names_of(an, ap)),
              0);
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "x");
    ASSERT_EQ(QVRcopynettolp(t.env, lp, t.net), 0);
    const Lp d = read_lp(t.env, lp);
    EXPECT_EQ(d.rows, 3);
    EXPECT_EQ(d.cols, 2);
    EXPECT_EQ(d.objsen, -1);
    EXPECT_EQ(d.sense, "EEE");
    EXPECT_EQ(d.rhs, (std::vector<double>{3, 0, -3}));
    EXPECT_EQ(d.obj, (std::vector<double>{2, -4}));
    EXPECT_EQ(d.lb, (std::vector<double>{0, 1}));
    EXPECT_EQ(d.ub, (std::vector<double>{5, 1e20}));
    EXPECT_EQ(d.beg, (std::vector<int>{0, 2, 2}));   // the self-loop's column is empty
    EXPECT_EQ(std::vector<int>(d.ind.begin(), d.ind.begin() + 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(std::vector<double>(d.val.begin(), d.val.begin() + 2),
              (std::vector<double>{1, -1}));
    char *names[3];
    char store[64];
    int surplus = 0;
    ASSERT_EQ(QVRgetrowname(t.env, lp, names, store, sizeof store, &surplus, 0, 2), 0);
    EXPECT_STREQ(names[2], "t");
    ASSERT_EQ(QVRgetcolname(t.env, lp, names, store, sizeof store, &surplus, 0, 1), 0);
    EXPECT_STREQ(names[1], "loop");
    char probname[16];
    ASSERT_EQ(QVRgetprobname(t.env, lp, probname, sizeof probname, &surplus), 0);
    EXPECT_STREQ(probname, "net");

    // Bad handles come back unreported.
    t.clear();
    EXPECT_EQ(QVRcopynettolp(t.env, lp, nullptr), 1004);
    QVRLPptr sub = QVRcreateprob(t.env, &status, "w");
    lp->sub = sub;
    lp->type = PROB_FIXED_MILP;
    EXPECT_EQ(QVRcopynettolp(t.env, lp, t.net), 1023);
    lp->type = PROB_RELAXED_MILP;
    EXPECT_EQ(QVRcopynettolp(t.env, lp, t.net), 1023);
    lp->type = PROB_LP;
    lp->sub = nullptr;
    EXPECT_EQ(QVRcopynettolp(nullptr, lp, t.net), 1002);
    EXPECT_EQ(t.errors.all(), "");
}

// The LP copy of a network is extracted whole under every mode, arc for column and node for
// row, and both optimisers agree on it.
TEST(NetExtract, LpCopyOfARandomNetworkComesBackWhole) {
    for (int mode : {1, 2, 3}) {
        for (unsigned seed : {11u, 12u, 13u}) {
            SCOPED_TRACE("NETFIND " + std::to_string(mode) + " seed " + std::to_string(seed));
            NetEnv t;
            random_network(t, seed, 25);
            int status = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &status, "lp");
            ASSERT_EQ(QVRcopynettolp(t.env, lp, t.net), 0);
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETFIND, mode), 0);
            QVRNETptr back = QVRNETcreateprob(t.env, &status, "back");
            const int m = QVRgetnumcols(t.env, lp), n = QVRgetnumrows(t.env, lp);
            std::vector<int> colmap(m + n, -9), rowmap(n + 1, -9);
            ASSERT_EQ(QVRNETextract(t.env, back, lp, colmap.data(), rowmap.data()), 0);
            EXPECT_EQ(QVRNETgetnumarcs(t.env, back), m);
            EXPECT_EQ(QVRNETgetnumnodes(t.env, back), n);
            for (int j = 0; j < m; ++j) EXPECT_EQ(colmap[j], j);
            for (int i = 0; i < n; ++i) EXPECT_EQ(rowmap[i], i);   // no dummy node
            EXPECT_NEAR(net_optimum(t.env, back), lp_optimum(t.env, lp), 1e-6);
        }
    }
}

// Column 0 has coefficient 2 in row 0, its only row: the row is left out under the unit modes
// and scaled in under general scaling, where the column's arc halves its cost and doubles its
// bounds; the whole LP is then the network, and the optima agree.
TEST(NetExtract, ScalesAColumnOnlyUnderGeneralScaling) {
    // inflow - outflow = demand: 2 y - x01 - x02 = 0;  x01 - x12 = 3;  x02 + x12 = 1
    const Lp d = columns_lp(3, {{{0, 2.0}}, {{0, -1}, {1, 1}}, {{0, -1}, {2, 1}}, {{1, -1}, {2, 1}}},
                            {5, 1, 4, 1}, {0, 3, 1}, "EEE", {3, 1e20, 1e20, 2});
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        NetEnv t;
        QVRLPptr lp = make_lp(t.env, d);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETFIND, mode), 0);
        std::vector<int> colmap(8), rowmap(4);
        ASSERT_EQ(QVRNETextract(t.env, t.net, lp, colmap.data(), rowmap.data()), 0);
        const int nodes = QVRNETgetnumnodes(t.env, t.net);
        bool row0 = false;
        for (int k = 0; k < nodes; ++k) row0 = row0 || rowmap[k] == 0;
        EXPECT_EQ(row0, mode == 3);
        if (mode != 3) continue;
        double lb = 0, ub = 0, obj = 0;
        ASSERT_EQ(colmap[0], 0);
        QVRNETgetlb(t.env, t.net, &lb, 0, 0);
        QVRNETgetub(t.env, t.net, &ub, 0, 0);
        QVRNETgetobj(t.env, t.net, &obj, 0, 0);
        EXPECT_DOUBLE_EQ(lb, 0.0);
        EXPECT_DOUBLE_EQ(ub, 6.0);
        EXPECT_DOUBLE_EQ(obj, 2.5);
        EXPECT_NEAR(net_optimum(t.env, t.net), lp_optimum(t.env, lp), 1e-9);
    }
}

TEST(NetExtract, InequalityRowGetsASlackArcAndTheSummary) {
    // x0 - x1 <= 4;  x1 = 2 on its own row.
    const Lp d = columns_lp(2, {{{0, 1}}, {{0, -1}, {1, 1}}}, {1, 1}, {4, 2}, "LE", {10, 10});
    NetEnv t;
    Capture results;
    QVRCHANNELptr res = nullptr;
    QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
    QVRaddfuncdest(t.env, res, &results, Capture::sink);
    QVRLPptr lp = make_lp(t.env, d);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_SIMDISPLAY, 1), 0);
    std::vector<int> colmap(4), rowmap(3);
    ASSERT_EQ(QVRNETextract(t.env, t.net, lp, colmap.data(), rowmap.data()), 0);
    EXPECT_EQ(rowmap[0], -3);
    EXPECT_EQ(QVRNETgetnumarcs(t.env, t.net), 3);
    EXPECT_EQ(colmap[2], -1);   // the slack of row 0
    int from = -1, to = -1;
    QVRNETgetarcnodes(t.env, t.net, &from, &to, 2, 2);
    EXPECT_EQ(from, 1);   // row 0's node, to the dummy
    EXPECT_EQ(to, 0);
    EXPECT_EQ(results.all(), "Extracted network with 3 nodes and 3 arcs, including slacks.\n");
}

// A ranged row's range column is an arc to the dummy node with the bounds and cost the model
// holds for it, and the network keeps the range: x0 - x1 in [2, 5], x1 = 1, maximise x0.
TEST(NetExtract, RangeColumnBecomesAnArc) {
    Lp d = columns_lp(2, {{{0, 1}}, {{0, -1}, {1, 1}}}, {-1, 0}, {2, 1}, "RE", {10, 10});
    d.rngval = {3, 0};
    NetEnv t;
    QVRLPptr lp = make_lp(t.env, d);
    std::vector<int> colmap(4), rowmap(3);
    ASSERT_EQ(QVRNETextract(t.env, t.net, lp, colmap.data(), rowmap.data()), 0);
    ASSERT_EQ(QVRNETgetnumarcs(t.env, t.net), 3);
    EXPECT_EQ(colmap[2], -1);   // row 0's range column
    EXPECT_EQ(rowmap[0], -3);
    EXPECT_NEAR(net_optimum(t.env, t.net), -6.0, 1e-9);
    EXPECT_NEAR(lp_optimum(t.env, lp), -6.0, 1e-9);
}

TEST(NetExtract, BasesCarryAcrossBothWays) {
    NetEnv t;
    random_network(t, 77, 30);
    const double net_obj = net_optimum(t.env, t.net);
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "lp");
    ASSERT_EQ(QVRcopynettolp(t.env, lp, t.net), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, 0), 0);
    ASSERT_EQ(QVRprimopt(t.env, lp), 0);
    double obj = 0;
    QVRgetobjval(t.env, lp, &obj);
    EXPECT_NEAR(obj, net_obj, 1e-9);
    EXPECT_EQ(QVRgetitcnt(t.env, lp), 0);

    // From a fresh dual simplex basis back to a new network.
    QVRLPptr lp2 = make_lp(t.env, read_lp(t.env, lp));
    ASSERT_EQ(QVRdualopt(t.env, lp2), 0);
    QVRNETptr back = QVRNETcreateprob(t.env, &status, "back");
    ASSERT_EQ(QVRNETextract(t.env, back, lp2, nullptr, nullptr), 0);
    EXPECT_NEAR(net_optimum(t.env, back), net_obj, 1e-9);
    EXPECT_EQ(QVRNETgetitcnt(t.env, back), 0);
}

// Every public netlib model: the extraction ends without error under each mode, and the
// accepted rows, scaled by the map's factors, give each column at most one +1 and one -1.
TEST(NetExtract, NetlibModelsGiveValidNetworks) {
    const std::string dir = std::string(QOVRA_DATA) + "/netlib";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no netlib models in " << dir;
    std::vector<std::filesystem::path> files;
    for (const auto &f : std::filesystem::directory_iterator(dir))
        if (f.path().string().ends_with(".mps.gz")) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
        NetEnv t;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, "lp");
        ASSERT_EQ(QVRreadcopyprob(t.env, lp, file.c_str(), nullptr), 0) << file;
        const Lp d = read_lp(t.env, lp);
        for (int mode : {1, 2, 3}) {
            SCOPED_TRACE(file.filename().string() + " NETFIND " + std::to_string(mode));
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETFIND, mode), 0);
            NetExtractMap *map = net_x_map_create(t.env, &status);
            ASSERT_EQ(net_x_extract(t.env, map, lp, t.net, false), 0);
            std::vector<double> row_factor(d.rows, 0.0);
            for (int k = 0; k < map->node_count; ++k)
                if (map->node_rows[k] >= 0) row_factor[map->node_rows[k]] = map->node_factors[k];
            for (int a = 0; a < map->arc_count; ++a) {
                const int j = map->arc_cols[a];
                if (j < 0) continue;
                int plus = 0, minus = 0;
                for (int e = d.beg[j]; e < d.beg[j + 1]; ++e) {
                    const double f = row_factor[d.ind[e]];
                    if (f == 0.0 || std::fabs(d.val[e]) <= 1e-13) continue;
                    const double v = d.val[e] * f * map->arc_factors[a];
                    EXPECT_NEAR(std::fabs(v), 1.0, 1e-6) << "column " << j;
                    (v > 0 ? plus : minus) += 1;
                }
                EXPECT_LE(plus, 1) << "column " << j;
                EXPECT_LE(minus, 1) << "column " << j;
            }
            EXPECT_EQ(QVRNETgetnumarcs(t.env, t.net), map->arc_count);
            net_x_map_free(&map);
        }
    }
}

// Every allocation of each export fails in turn: 1001 once on the error channel, the network
// reset by the extraction and left as it was by the copy; the call then succeeds. The
// sanitizer build finds what a failure would leak.
TEST(NetExtract, AllocationFailuresLeaveNothingBehind) {
    const Lp d = columns_lp(2, {{{0, 1}}, {{0, -1}, {1, 1}}}, {1, 1}, {4, 2}, "LE", {10, 10});
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "extract" : "copy");
        auto call = [which](NetEnv &t, QVRLPptr lp) {
            return which == 0 ? QVRNETextract(t.env, t.net, lp, nullptr, nullptr)
                              : QVRcopynettolp(t.env, lp, t.net);
        };
        long total = 0;
        {
            NetEnv t;
            QVRLPptr lp = make_lp(t.env, d);
            random_network(t, 5, 6);
            mem_fail_allocation(-1);
            ASSERT_EQ(call(t, lp), 0);
            total = mem_allocations_counted();
        }
        long failures = 0;
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
            NetEnv t;
            QVRLPptr lp = make_lp(t.env, d);
            random_network(t, 5, 6);
            const NetView before = t.view();
            t.clear();
            mem_fail_allocation(k);
            const int status = call(t, lp);
            mem_fail_allocation(-1);
            if (status == 0) continue;   // the call did without that block
            ++failures;
            EXPECT_EQ(t.errors.all(), "QOVRA Error  1001: Out of memory.\n");
            if (which == 0) {
                EXPECT_EQ(status, 1001);
                EXPECT_EQ(QVRNETgetnumnodes(t.env, t.net), 0);
                EXPECT_EQ(QVRNETgetnumarcs(t.env, t.net), 0);
            } else {
                EXPECT_EQ(status, -1001);
                EXPECT_TRUE(t.view() == before);
            }
            EXPECT_EQ(call(t, lp), 0);
        }
        EXPECT_GT(failures, 0);
    }
}
