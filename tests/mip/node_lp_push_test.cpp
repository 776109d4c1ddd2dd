// The binary push after an optimal node LP: fractional zero-cost binaries go to 0 or 1 at the
// same objective, and the LP leaves with its entry bounds, method and settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/mip_context.h"
#include "mip/node_lp_push.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "qovra.h"
#include "solve/solve.h"

namespace {

// min -y + cz z over y in [0, 1], z in [0, 1] and rows of coefficients (a_y, a_z), solved to
// the optimal vertex where z is basic and y sits at its upper bound.
struct PushLpModel {
    TestEnv t;
    QVRLPptr lp = nullptr;

    PushLpModel(double cz, const std::vector<std::vector<double>> &rows, const std::string &sense,
                std::vector<double> rhs) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "push");
        const int m = static_cast<int>(rows.size());
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        for (int j = 0; j < 2; ++j) {
            beg.push_back(static_cast<int>(ind.size()));
            for (int i = 0; i < m; ++i)
                if (rows[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(rows[i][j]);
                }
            cnt.push_back(static_cast<int>(ind.size()) - beg.back());
        }
        const double obj[2] = {-1.0, cz}, lb[2] = {0.0, 0.0}, ub[2] = {1.0, 1.0};
        EXPECT_EQ(QVRcopylp(t.env, lp, 2, m, 1, obj, rhs.data(), sense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), lb, ub, nullptr),
                  0);
        // y at its upper bound, z basic, the other rows' slacks basic, the first row's not.
        const int cstat[2] = {2, 1};
        std::vector<int> rstat(m, 1);
        rstat[0] = 0;
        EXPECT_EQ(QVRcopybase(t.env, lp, cstat, rstat.data()), 0);
        EXPECT_EQ(QVRprimopt(t.env, lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, lp), 1);
    }
    ~PushLpModel() { QVRfreeprob(t.env, &lp); }
    Environment *env() { return t.env; }
    std::vector<double> x() {
        std::vector<double> v(2);
        EXPECT_EQ(QVRgetx(t.env, lp, v.data(), 0, 1), 0);
        return v;
    }
    double objective() {
        double v = 0;
        EXPECT_EQ(QVRgetobjval(t.env, lp, &v), 0);
        return v;
    }
    std::vector<double> bounds() {
        std::vector<double> v(4);
        EXPECT_EQ(QVRgetlb(t.env, lp, v.data(), 0, 1), 0);
        EXPECT_EQ(QVRgetub(t.env, lp, v.data() + 2, 0, 1), 0);
        return v;
    }
    int method() { return lp->solution ? lp->solution->method : -1; }
    int push(NodeLpPushCounts *counts) {
        return node_lp_push_binaries(t.env, lp, "CB", 1e-5, solve_node_lp_engines(), counts);
    }
};

}  // namespace

// A tight row that lets z rise to 1 gives z = 1 at the same objective; an equality row or a
// cost on z leaves z where it is. Settings, bounds and the recorded method are as on entry.
TEST(NodeLpPush, FractionalZeroCostBinaries) {
    struct Case {
        const char *what;
        double cz;
        std::vector<std::vector<double>> rows;
        std::string sense;
        std::vector<double> rhs;
        double z_before, z_after, objective;
        long long pushed;
    } cases[] = {
        {"less-or-equal row", 0.0, {{1, -1}}, "L", {0.5}, 0.5, 1.0, -1.0, 1},
        {"greater-or-equal row", 0.0, {{-1, 1}}, "G", {-0.5}, 0.5, 1.0, -1.0, 1},
        {"scaled coefficients", 0.0, {{1000, -3}}, "L", {999}, 1.0 / 3, 1.0, -1.0, 1},
        {"second row with room", 0.0, {{1, -1}, {0, 1}}, "LL", {0.5, 1.0}, 0.5, 1.0, -1.0, 1},
        {"second row without room", 0.0, {{1, -1}, {0, 1}}, "LL", {0.5, 0.8}, 0.5, 0.5, -1.0, 0},
        {"equality row", 0.0, {{1, -1}}, "E", {0.5}, 0.5, 0.5, -1.0, 0},
        {"binary with a cost", 0.1, {{1, -1}}, "L", {0.5}, 0.5, 0.5, -0.95, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PushLpModel m(c.cz, c.rows, c.sense, c.rhs);
        ASSERT_NEAR(m.x()[1], c.z_before, 1e-9);
        const int method = m.method();
        const int advind = m.env()->lp_settings->advind;
        const int early = m.env()->lp_settings->spx_early_accept;
        const auto bounds = m.bounds();
        NodeLpPushCounts counts{};
        EXPECT_EQ(m.push(&counts), 0);
        EXPECT_EQ(counts.pushed, c.pushed);
        EXPECT_EQ(QVRgetstat(m.env(), m.lp), 1);
        EXPECT_NEAR(m.x()[0], 1.0, 1e-9);
        EXPECT_NEAR(m.x()[1], c.z_after, 1e-9);
        EXPECT_NEAR(m.objective(), c.objective, 1e-9);
        EXPECT_EQ(m.bounds(), bounds);
        EXPECT_EQ(m.method(), method);
        EXPECT_EQ(m.env()->lp_settings->advind, advind);
        EXPECT_EQ(m.env()->lp_settings->spx_early_accept, early);
        EXPECT_EQ(m.env()->run, nullptr);
    }
}

// Without memory for its arrays the push re-solves the LP and returns that solve's status,
// with the entry bounds.
TEST(NodeLpPush, AllocationFailureResolves) {
    PushLpModel m(0.0, {{1, -1}}, "L", {0.5});
    const auto bounds = m.bounds();
    const int method = m.method();
    NodeLpPushCounts counts{};
    mem_fail_allocation(0);
    const int status = m.push(&counts);
    mem_fail_allocation(-1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(counts.pushed, 0);
    EXPECT_EQ(QVRgetstat(m.env(), m.lp), 1);
    EXPECT_NEAR(m.objective(), -1.0, 1e-9);
    EXPECT_EQ(m.bounds(), bounds);
    EXPECT_EQ(m.method(), method);
}

// Nothing fractional: nothing is done.
TEST(NodeLpPush, IntegralSolutionIsLeftAlone) {
    PushLpModel m(0.0, {{1, -1}}, "L", {0.0});
    ASSERT_NEAR(m.x()[1], 1.0, 1e-9);
    NodeLpPushCounts counts{};
    EXPECT_EQ(m.push(&counts), 0);
    EXPECT_EQ(counts.pushed, 0);
    EXPECT_EQ(counts.iterations, 0);
    EXPECT_NEAR(m.x()[1], 1.0, 1e-9);
}

// In a run, the node LP solve pushes: min -sum y_i with y_i - z_i <= 0.5 and z_1 + .. + z_4
// <= 3 over binaries z of cost 0 has LP vertices with every z_i at 0.5.
TEST(NodeLpPush, MipRunPushes) {
    TestEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "run");
    const int n = 8, m = 5;
    std::vector<double> obj = {-1, -1, -1, -1, 0, 0, 0, 0}, lb(n, 0.0), ub(n, 1.0);
    std::vector<double> rhs = {0.5, 0.5, 0.5, 0.5, 3.0};
    std::string sense = "LLLLL";
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
        beg.push_back(static_cast<int>(ind.size()));
        ind.push_back(j % 4);
        val.push_back(j < 4 ? 1.0 : -1.0);
        if (j >= 4) {
            ind.push_back(4);
            val.push_back(1.0);
        }
        cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    ASSERT_EQ(QVRcopylp(t.env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                        cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    ASSERT_EQ(QVRcopyctype(t.env, lp, "CCCCBBBB"), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1), 0);
    // The search on the model itself: presolve would settle the binaries before any node.
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, 0), 0);
    ASSERT_EQ(QVRmipopt(t.env, lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, lp), 101);
    double objective = 0;
    ASSERT_EQ(QVRgetmipobjval(t.env, lp, &objective), 0);
    EXPECT_NEAR(objective, -3.5, 1e-9);
    ASSERT_NE(lp->mip, nullptr);
    ASSERT_NE(lp->mip->context, nullptr);
    EXPECT_GT(lp->mip->context->pushed_binaries, 0);
    QVRfreeprob(t.env, &lp);
}
