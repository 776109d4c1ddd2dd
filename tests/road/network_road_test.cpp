// A network request through the public interface from end to end: open an environment, read
// a network file into a new network, solve it by the network simplex with every pricing
// strategy, read the solution, write the network as NET and DIMACS and read it back, solve its
// LP copy by the dual simplex and by the hybrid optimiser, free everything. The public
// minimum-cost-flow models need ../shared/data; the generated network runs always.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../../bench/net_instances.h"
#include "../env/data_dir.h"
#include "qovra.h"

namespace {

constexpr int kOptimal = 1;   // the solution status of an optimum

double rel_err(double value, double expected) {
    return std::fabs(value - expected) / std::max(1.0, std::fabs(expected));
}

// An environment with one network; both freed at the end.
struct NetRoad {
    QVRENVptr env = nullptr;
    QVRNETptr net = nullptr;
    NetRoad() {
        int status = 0;
        env = QVRopenQOVRA(&status);
        EXPECT_EQ(status, 0);
        net = QVRNETcreateprob(env, &status, "road");
        EXPECT_EQ(status, 0);
    }
    ~NetRoad() {
        if (net) {
            EXPECT_EQ(QVRNETfreeprob(env, &net), 0);
        }
        if (env) {
            EXPECT_EQ(QVRcloseQOVRA(&env), 0);
        }
    }
    NetRoad(const NetRoad &) = delete;
    NetRoad &operator=(const NetRoad &) = delete;

    // Solves from a crashed basis with the strategy; the objective, after checking that the
    // run ends optimal and that QVRNETsolution says the same.
    double solve(int pricing) {
        EXPECT_EQ(QVRsetintparam(env, QVR_PARAM_NETPPRIIND, pricing), 0);
        EXPECT_EQ(QVRsetintparam(env, QVR_PARAM_ADVIND, 0), 0);
        EXPECT_EQ(QVRNETprimopt(env, net), 0);
        int stat = 0;
        double obj = 0.0, again = 0.0;
        const int arcs = QVRNETgetnumarcs(env, net);
        std::vector<double> x(arcs);
        EXPECT_EQ(QVRNETsolution(env, net, &stat, &obj, x.data(), nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(stat, kOptimal);
        EXPECT_EQ(QVRNETgetobjval(env, net, &again), 0);
        EXPECT_EQ(obj, again);
        EXPECT_GT(QVRNETgetitcnt(env, net), 0);
        return obj;
    }

    // The network's LP copy solved by the dual simplex, or by the hybrid with the dual; the
    // LP's objective after checking its status.
    double solve_lp(bool hybrid) {
        int status = 0;
        QVRLPptr lp = QVRcreateprob(env, &status, "road_lp");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(QVRcopynettolp(env, lp, net), 0);
        EXPECT_EQ(hybrid ? QVRhybnetopt(env, lp, 'd') : QVRdualopt(env, lp), 0);
        EXPECT_EQ(QVRgetstat(env, lp), kOptimal);
        double obj = 0.0;
        EXPECT_EQ(QVRgetobjval(env, lp, &obj), 0);
        EXPECT_EQ(QVRfreeprob(env, &lp), 0);
        return obj;
    }
};

TEST(NetworkRoad, PublicModelsReachTheirOptimumByEveryStrategyFileAndLp) {
    const std::string dir = test_data_dir() + "/mincostflow";
    const auto optimal = read_optimal_table(dir + "/optimal.tsv");
    if (optimal.empty()) GTEST_SKIP() << "no public min-cost-flow models: " << dir << " is absent";
    const std::string tmp = testing::TempDir() + "qovra_net_road_" + std::to_string(getpid());
    std::filesystem::create_directories(tmp);
    for (const auto &[model, value] : optimal) {
        SCOPED_TRACE(model);
        const double expected = std::stod(value);
        NetRoad road;
        ASSERT_EQ(QVRNETreadcopyprob(road.env, road.net, (dir + "/" + model + ".min.gz").c_str()),
                  0);
        // Integral data: every strategy reaches the optimum exactly.
        for (int pricing = 0; pricing <= 3; ++pricing) {
            SCOPED_TRACE(pricing);
            EXPECT_EQ(road.solve(pricing), expected);
        }
        for (const char *ext : {".net", ".min"}) {
            SCOPED_TRACE(ext);
            const std::string path = tmp + "/" + model + ext;
            ASSERT_EQ(QVRNETwriteprob(road.env, road.net, path.c_str(), nullptr), 0);
            NetRoad back;
            ASSERT_EQ(QVRNETreadcopyprob(back.env, back.net, path.c_str()), 0);
            EXPECT_EQ(QVRNETgetnumnodes(back.env, back.net), QVRNETgetnumnodes(road.env, road.net));
            EXPECT_EQ(QVRNETgetnumarcs(back.env, back.net), QVRNETgetnumarcs(road.env, road.net));
            EXPECT_EQ(back.solve(0), expected);
        }
        EXPECT_LE(rel_err(road.solve_lp(false), expected), 1e-9);
        EXPECT_LE(rel_err(road.solve_lp(true), expected), 1e-9);
    }
    std::filesystem::remove_all(tmp);
}

TEST(NetworkRoad, GeneratedNetworkAgreesAcrossStrategiesAndItsLp) {
    const NetInstance g = net_generated_instance(false, 4000);
    NetRoad road;
    ASSERT_EQ(g.copy_to(road.env, road.net), 0);
    const double obj = road.solve(0);
    for (int pricing = 1; pricing <= 3; ++pricing) {
        SCOPED_TRACE(pricing);
        EXPECT_LE(rel_err(road.solve(pricing), obj), 1e-9);
    }
    // The flows of the last run balance every node and keep their bounds.
    std::vector<double> x(g.arcs()), balance(g.supply);
    ASSERT_EQ(QVRNETgetx(road.env, road.net, x.data(), 0, g.arcs() - 1), 0);
    for (int j = 0; j < g.arcs(); ++j) {
        EXPECT_GE(x[j], g.lb[j] - 1e-9);
        EXPECT_LE(x[j], g.ub[j] + 1e-9);
        balance[g.from[j]] -= x[j];
        balance[g.to[j]] += x[j];
    }
    for (int i = 0; i < g.nodes(); ++i) EXPECT_NEAR(balance[i], 0.0, 1e-6) << i;
    EXPECT_LE(rel_err(road.solve_lp(false), obj), 1e-9);
    EXPECT_LE(rel_err(road.solve_lp(true), obj), 1e-9);
}

}  // namespace
