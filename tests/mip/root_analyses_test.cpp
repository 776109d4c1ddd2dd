// The root's clique table and bound propagation inside whole runs: the clique steps and their
// message, the time limit of growth, when merging runs, and the same optima under every node
// propagation setting and with root bound strengthening.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "env/env.h"
#include "mip/mip.h"
#include "mip/mip_cliques.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/root_data.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/probing.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "qovra.h"

namespace {

// A problem given by dense rows, with the results channel captured.
struct Model {
    TestEnv t;
    Capture results;
    QVRLPptr lp = nullptr;
    Model(int objsen, const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
          const std::string &sense, const std::vector<double> &rhs, const std::string &ctype,
          std::vector<double> lb = {}, std::vector<double> ub = {}) {
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "m");
        const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
        lb.resize(n, 0.0);
        ub.resize(n, 1e20);
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg.push_back(static_cast<int>(ind.size()));
            for (int i = 0; i < m; ++i)
                if (rows[i][j] != 0.0) ind.push_back(i), val.push_back(rows[i][j]);
            cnt.push_back(static_cast<int>(ind.size()) - beg.back());
        }
        ind.push_back(0), val.push_back(0.0);
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                            beg.data(), cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                            nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
    }
    explicit Model(const std::string &path) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "m");
        loaded = QVRreadcopyprob(t.env, lp, path.c_str(), nullptr) == 0;
    }
    ~Model() { QVRfreeprob(t.env, &lp); }
    bool loaded = true;
    Environment *env() { return t.env; }
    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
    double objective() {
        double z = NAN;
        EXPECT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
        return z;
    }
};

// Set packing: max 3 x0 + 2 x1 + 2 x2 + 4 x3 + x4 with the conflicts x0-x1, x1-x2, x0-x2
// (one row each), x2 + x3 <= 1 and x3 + x4 = 1. Optimum 7 (x0 and x3).
Model packing() {
    return Model(-1, {3, 2, 2, 4, 1},
                 {{1, 1, 0, 0, 0}, {0, 1, 1, 0, 0}, {1, 0, 1, 0, 0}, {0, 0, 1, 1, 0},
                  {0, 0, 0, 1, 1}},
                 "LLLLE", {1, 1, 1, 1, 1}, "BBBBB", {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1});
}

// A knapsack with a general integer and a continuous column: max 5 x0 + 4 x1 + 3 y + z with
// 6 x0 + 5 x1 + 2 y + z <= 11, y integer in [0, 4], z in [0, 1.5]; x0 + x1 >= 1. Optimum 13
// (x1 = 1, y = 3).
Model knapsack() {
    return Model(-1, {5, 4, 3, 1}, {{6, 5, 2, 1}, {1, 1, 0, 0}}, "LG", {11, 1}, "BBIC",
                 {0, 0, 0, 0}, {1, 1, 4, 1.5});
}

// The root records of a model and its clique steps.
struct Root {
    MipContext *ctx = nullptr;
    MipThread *thread = nullptr;
    int run(Model &m) {
        Problem *lp = m.lp;
        EXPECT_EQ(mip_data_create(m.env(), lp), 0);
        EXPECT_EQ(mip_context_create(m.env(), lp), 0);
        ctx = lp->mip->context;
        EXPECT_EQ(mip_root_data_init(m.env(), lp, ctx), 0);
        EXPECT_EQ(mip_thread_create(m.env(), lp), 0);
        thread = lp->mip->thread;
        return mip_root_cliques(m.env(), lp, ctx, thread);
    }
};

TEST(RootCliques, TableFromTheRowsGrownAndCounted) {
    Model m = packing();
    m.set(QVR_PARAM_MIPDISPLAY, 2);
    m.set(QVR_PARAM_PROBE, 1);
    Root r;
    ASSERT_EQ(r.run(m), 0);
    // The triangle grows into one clique; {x2, x3} and the equality row's clique {x3, x4}
    // stay, and probing adds its two-literal cliques (x4 = 0 forces x3 = 1 and x2 = 0).
    const int probed = r.ctx->clique_table->kind_count[kCliqueProbing];
    EXPECT_EQ(probed, 2);
    EXPECT_EQ(r.ctx->cliques_generated, 3 + probed);
    EXPECT_EQ(r.ctx->clique_table->kind_count[kCliqueEquality], 1);
    EXPECT_EQ(r.ctx->clique_table->size[0], 3);
    EXPECT_NE(m.results.all().find("Clique table members: " + std::to_string(3 + probed) + "\n"),
              std::string::npos);
    // Without display the count is kept but not printed.
    Model q = packing();
    q.set(QVR_PARAM_MIPDISPLAY, 1);
    Root s;
    ASSERT_EQ(s.run(q), 0);
    EXPECT_GE(s.ctx->cliques_generated, 1);
    EXPECT_EQ(q.results.all().find("Clique table members"), std::string::npos);
}

TEST(RootCliques, SpentTimeLimitEndsGrowthAtOnce) {
    Model m = packing();
    m.set(QVR_PARAM_PROBE, 1);
    Root r;
    ASSERT_EQ(r.run(m), 0);
    const int before = r.ctx->clique_table->count;
    EXPECT_EQ(clique_grow(m.env(), m.lp, r.ctx, -10.0, 1.0, 1e9), MIPSTAT_TIMELIM_INFEAS);
    EXPECT_EQ(r.ctx->clique_table->count, before);
}

TEST(RootCliques, WhenMergingRuns) {
    struct Case {
        int probe, cols, literals;
        bool merge;
    } cases[] = {{0, 50, 120, false}, {0, 50, 30, true},  {0, 150, 30, false},
                 {1, 50, 30, false},  {2, 50, 30, false}, {3, 5000, 9000, true}};
    for (const Case &c : cases)
        EXPECT_EQ(clique_merge_wanted(c.probe, c.cols, c.literals), c.merge)
            << c.probe << " " << c.cols << " " << c.literals;
}

TEST(RootCliques, CountReadByTheQuery) {
    Model m = packing();
    m.set(QVR_PARAM_PREIND, 0);   // the root sees the rows as written
    ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.t.env, m.lp), MIPSTAT_OPTIMAL);
    EXPECT_GE(QVRgetgenclqcnt(m.t.env, m.lp), 3);
}

// Same optimum under PRESLVND -1, 0 and 1 and with BNDSTRENIND 1, without presolve.
void same_optima(Model (*make)(), double optimum, double tol) {
    struct Setting {
        int preslvnd, bndstrenind;
    } settings[] = {{-1, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Setting &s : settings) {
        SCOPED_TRACE(testing::Message() << "PRESLVND " << s.preslvnd << " BNDSTRENIND "
                                        << s.bndstrenind);
        Model m = make();
        if (!m.loaded) GTEST_SKIP() << "no public models in " << test_data_dir();
        m.set(QVR_PARAM_PREIND, 0);
        m.set(QVR_PARAM_PRESLVND, s.preslvnd);
        m.set(QVR_PARAM_BNDSTRENIND, s.bndstrenind);
        ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
        const int stat = QVRgetstat(m.t.env, m.lp);
        EXPECT_TRUE(stat == MIPSTAT_OPTIMAL || stat == MIPSTAT_OPTIMAL_TOL) << stat;
        EXPECT_NEAR(m.objective(), optimum, tol * (1.0 + std::fabs(optimum)));
    }
}

TEST(RootAnalyses, SameOptimaUnderEveryPropagationSetting) {
    same_optima(packing, 7.0, 1e-9);
    same_optima(knapsack, 13.0, 1e-9);
}

TEST(RootAnalyses, SameOptimaOnPublicModels) {
    const std::string dir = test_data_dir() + "/miplib3";
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    if (table.empty()) GTEST_SKIP() << "no public models in " << dir;
    for (const char *name : {"p0033", "flugpl"}) {
        SCOPED_TRACE(name);
        static std::string path;
        path = dir + "/" + name + ".mps.gz";
        same_optima([] { return Model(path); }, std::stod(table.at(name)), 1e-6);
    }
}

}  // namespace
