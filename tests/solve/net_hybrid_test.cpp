// The hybrid network optimiser through the C interface: the network phase and its log, the
// simplex from the network's basis, the methods and refusals, presolve around the run, the
// caller's parameters afterwards, agreement with the dual simplex on LPs with networks and side
// rows, and the file of an LP's embedded network.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../simplex/spx_fixture.h"
#include "qovra.h"

namespace {

// The network simplex's small network as an LP: supplies {4, 0, -4}; 0->1 cost 1 up to 3,
// 1->2 cost 1, 0->2 cost 3. Three 'E' rows, three columns, optimum 9.
void load_small_network_lp(QVRENVptr env, QVRLPptr lp) {
    int status = 0;
    QVRNETptr net = QVRNETcreateprob(env, &status, "small");
    ASSERT_EQ(status, 0);
    const double supply[3] = {4, 0, -4}, low[3] = {0, 0, 0}, up[3] = {3, 1e20, 1e20};
    const double obj[3] = {1, 1, 3};
    const int from[3] = {0, 1, 0}, to[3] = {1, 2, 2};
    ASSERT_EQ(QVRNETcopynet(env, net, 1, 3, supply, nullptr, 3, from, to, low, up, obj, nullptr),
              0);
    ASSERT_EQ(QVRcopynettolp(env, lp, net), 0);
    QVRNETfreeprob(env, &net);
}

struct HybEnv {
    CapturedEnv c;
    QVRLPptr lp = nullptr;
    HybEnv() {
        int status = 0;
        lp = QVRcreateprob(c.env, &status, "hyb");
        QVRsetintparam(c.env, QVR_PARAM_PREIND, 0);
    }
    ~HybEnv() { QVRfreeprob(c.env, &lp); }
    QVRENVptr env() { return c.env; }
    void clear() {
        c.results.lines.clear();
        c.warnings.lines.clear();
        c.errors.lines.clear();
    }
    double objective() {
        double v = NAN;
        EXPECT_EQ(QVRgetobjval(c.env, lp, &v), 0);
        return v;
    }
};

// The parameters a call may change for its own runs, as the caller reads them.
struct CallerParams {
    int advind = 0, perind = 0, netppriind = 0;
    double tilim = 0;
    static CallerParams of(QVRENVptr env) {
        CallerParams p;
        QVRgetintparam(env, QVR_PARAM_ADVIND, &p.advind);
        QVRgetintparam(env, QVR_PARAM_PERIND, &p.perind);
        QVRgetintparam(env, QVR_PARAM_NETPPRIIND, &p.netppriind);
        QVRgetdblparam(env, QVR_PARAM_TILIM, &p.tilim);
        return p;
    }
    bool operator==(const CallerParams &) const = default;
};

std::string formatted(const char *format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

TEST(HybridNetwork, PureNetworkIsSolvedByTheNetworkAndTheSimplexStartsOptimal) {
    const int methods[] = {'p', 'd', 'D', 't', 2, 1};
    for (int method : methods) {
        SCOPED_TRACE(method);
        HybEnv h;
        load_small_network_lp(h.env(), h.lp);
        QVRsetintparam(h.env(), QVR_PARAM_SIMDISPLAY, 1);
        h.clear();
        ASSERT_EQ(QVRhybnetopt(h.env(), h.lp, method), 0);
        EXPECT_EQ(QVRgetstat(h.env(), h.lp), 1);
        EXPECT_NEAR(h.objective(), 9.0, 1e-9);
        EXPECT_EQ(QVRgetitcnt(h.env(), h.lp), 0);
        const std::string log = h.c.results.all();
        EXPECT_NE(log.find("Extracted network with 3 nodes and 3 arcs.\n"), std::string::npos)
            << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("Extraction time = +[0-9]+\\.[0-9]{2} sec\\.\n")))
            << log;
        EXPECT_NE(log.find("Network - Optimal:  " + formatted("Objective = %19.10e\n", 9.0)),
                  std::string::npos)
            << log;
        EXPECT_TRUE(std::regex_search(
            log, std::regex("Network time = +[0-9]+\\.[0-9]{2} sec\\.  Iterations = [0-9]+ \\([0-9]+\\)\n")))
            << log;
        EXPECT_EQ(log.find("Iterations = 0 (0)"), std::string::npos) << log;
        EXPECT_EQ(h.c.errors.all(), "");
        // Solved again, the LP's optimal basis maps onto the network, which starts optimal.
        h.clear();
        ASSERT_EQ(QVRhybnetopt(h.env(), h.lp, method), 0);
        EXPECT_NE(h.c.results.all().find("Iterations = 0 (0)\n"), std::string::npos)
            << h.c.results.all();
        EXPECT_NEAR(h.objective(), 9.0, 1e-9);
    }
}

// Method 3 of the LP optimiser is the hybrid with the dual simplex; without SIMDISPLAY the
// network phase prints none of its lines (the network simplex's own log goes by NETDISPLAY).
TEST(HybridNetwork, LpMethodThreeRunsTheHybridQuietly) {
    HybEnv h;
    load_small_network_lp(h.env(), h.lp);
    QVRsetintparam(h.env(), QVR_PARAM_SIMDISPLAY, 0);
    QVRsetintparam(h.env(), QVR_PARAM_LPMETHOD, 3);
    h.clear();
    ASSERT_EQ(QVRlpopt(h.env(), h.lp), 0);
    EXPECT_EQ(QVRgetstat(h.env(), h.lp), 1);
    EXPECT_NEAR(h.objective(), 9.0, 1e-9);
    EXPECT_EQ(QVRgetitcnt(h.env(), h.lp), 0);
    const std::string log = h.c.results.all();
    EXPECT_EQ(log.find("Extract"), std::string::npos) << log;
    EXPECT_EQ(log.find("Network"), std::string::npos) << log;
}

TEST(HybridNetwork, RefusalsAndTheCallersParametersOnEveryPath) {
    HybEnv h;
    load_small_network_lp(h.env(), h.lp);
    QVRsetintparam(h.env(), QVR_PARAM_NETPPRIIND, 0);
    QVRsetintparam(h.env(), QVR_PARAM_ADVIND, 2);
    QVRsetintparam(h.env(), QVR_PARAM_PERIND, 1);
    QVRsetdblparam(h.env(), QVR_PARAM_TILIM, 1000.0);
    const CallerParams before = CallerParams::of(h.env());

    h.clear();
    EXPECT_EQ(QVRhybnetopt(h.env(), h.lp, 'x'), 1292);
    EXPECT_EQ(h.c.errors.all(), "QOVRA Error  1292: Invalid choice of optimization method.\n");
    EXPECT_EQ(CallerParams::of(h.env()), before);

    for (int preind : {0, 1}) {
        SCOPED_TRACE(preind);
        QVRsetintparam(h.env(), QVR_PARAM_PREIND, preind);
        for (int method : {'p', 'd'}) {
            ASSERT_EQ(QVRhybnetopt(h.env(), h.lp, method), 0);
            EXPECT_EQ(QVRgetstat(h.env(), h.lp), 1);
            EXPECT_NEAR(h.objective(), 9.0, 1e-9);
            EXPECT_EQ(CallerParams::of(h.env()), before);
        }
    }
    QVRsetintparam(h.env(), QVR_PARAM_PREIND, 0);

    // A MIP is refused with its code reported once; a QP is solved by the QP simplex.
    const char ctype[3] = {'I', 'C', 'C'};
    ASSERT_EQ(QVRcopyctype(h.env(), h.lp, ctype), 0);
    h.clear();
    EXPECT_EQ(QVRhybnetopt(h.env(), h.lp, 'p'), 1017);
    EXPECT_EQ(h.c.errors.all(), "QOVRA Error  1017: Not available for mixed-integer programs.\n");
    EXPECT_EQ(CallerParams::of(h.env()), before);

    HybEnv q;
    load_small_network_lp(q.env(), q.lp);
    const double diag[3] = {1, 1, 1};
    ASSERT_EQ(QVRcopyqpsep(q.env(), q.lp, diag), 0);
    q.clear();
    // A QP goes to the QP simplex: the primal kind asks for no warning.
    EXPECT_EQ(QVRhybnetopt(q.env(), q.lp, 'p'), 0);
    EXPECT_EQ(QVRgetstat(q.env(), q.lp), 1);
    EXPECT_EQ(q.c.errors.all() + q.c.warnings.all(), "");

    EXPECT_EQ(QVRhybnetopt(nullptr, h.lp, 'p'), 1002);
}

// A network stopped by its iteration limit stops the simplex at its start: the call ends
// without a simplex iteration and without an optimum.
TEST(HybridNetwork, NetworkStoppedAtALimitStopsTheSimplex) {
    HybEnv h;
    load_small_network_lp(h.env(), h.lp);
    QVRsetintparam(h.env(), QVR_PARAM_NETITLIM, 0);
    ASSERT_EQ(QVRhybnetopt(h.env(), h.lp, 'd'), 0);
    EXPECT_NE(QVRgetstat(h.env(), h.lp), 1);
    EXPECT_EQ(QVRgetitcnt(h.env(), h.lp), 0);
}

// A problem presolve removes whole is finished from the uncrushed solution by the clean-up
// run; one presolve proves infeasible takes presolve's verdict.
TEST(HybridNetwork, PresolveFinishesOrDecidesTheProblem) {
    {
        // min x + 2y, x + y = 3 (x in [0, 2], y in [1, 1]): presolve fixes y and then x.
        HybEnv h;
        QVRsetintparam(h.env(), QVR_PARAM_PREIND, 1);
        const double obj[2] = {1, 2}, rhs[1] = {3}, val[2] = {1, 1}, lb[2] = {0, 1}, ub[2] = {2, 1};
        const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
        ASSERT_EQ(QVRcopylp(h.env(), h.lp, 2, 1, 1, obj, rhs, "E", beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        for (int method : {'p', 'd'}) {
            SCOPED_TRACE(method);
            ASSERT_EQ(QVRhybnetopt(h.env(), h.lp, method), 0);
            EXPECT_EQ(QVRgetstat(h.env(), h.lp), 1);
            EXPECT_NEAR(h.objective(), 4.0, 1e-9);
            int cstat[2] = {-1, -1}, rstat[1] = {-1};
            EXPECT_EQ(QVRgetbase(h.env(), h.lp, cstat, rstat), 0);
        }
    }
    {
        // x + y = 3 with x, y in [0, 1]: infeasible, as presolve sees.
        HybEnv h;
        QVRsetintparam(h.env(), QVR_PARAM_PREIND, 1);
        const double obj[2] = {1, 1}, rhs[1] = {3}, val[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1};
        const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
        ASSERT_EQ(QVRcopylp(h.env(), h.lp, 2, 1, 1, obj, rhs, "E", beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        h.clear();
        EXPECT_EQ(QVRhybnetopt(h.env(), h.lp, 'd'), 0);
        EXPECT_EQ(QVRgetstat(h.env(), h.lp), 3);
    }
    for (int method : {'p', 'd'}) {
        // Unbounded: whatever presolve can tell, the run on the whole problem says which.
        SCOPED_TRACE(method);
        SpxFixture f;
        ASSERT_EQ(f.load(unbounded_three_by_three()), 0);
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 1);
        EXPECT_EQ(QVRhybnetopt(f.env(), f.lp, method), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 2);
    }
}

// A random transportation-style network over rows with +1 and -1 (some rows negated, some
// 'L' or 'G'), side rows of general coefficients over its arcs (one of them ranged), and a few
// columns outside the network.
DenseLp network_with_side_rows(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int nodes = 8, arcs = 20, extra = 3, side = 3;
    const int n = arcs + extra;
    DenseLp m;
    m.obj.resize(n);
    m.lb.assign(n, 0.0);
    m.ub.assign(n, 1e20);
    m.rows.assign(nodes + side, std::vector<double>(n, 0.0));
    std::vector<double> supply(nodes, 0.0);
    for (int k = 0; k < nodes / 2; ++k) {
        const int s = pick(1, 6);
        supply[k] += s;
        supply[nodes / 2 + k] -= s;
    }
    for (int j = 0; j < arcs; ++j) {
        int from = j < nodes ? j % (nodes / 2) : pick(0, nodes - 1);
        int to = j < nodes ? nodes / 2 + (j + 1) % (nodes / 2) : pick(0, nodes - 1);
        if (to == from) to = (from + 1) % nodes;
        m.rows[from][j] = 1.0;
        m.rows[to][j] = -1.0;
        m.obj[j] = pick(1, 9);
        if (pick(0, 3) == 0) m.ub[j] = pick(2, 8);
    }
    for (int e = arcs; e < n; ++e) {
        m.obj[e] = pick(-3, 6);
        m.ub[e] = pick(1, 4);
        for (int i = 0; i < nodes + side; ++i)
            if (pick(0, 2) == 0) m.rows[i][e] = pick(-3, 3) * 0.5;
    }
    for (int i = 0; i < nodes; ++i) {
        const char senses[] = "EEELG";
        m.sense += senses[pick(0, 4)];
        m.rhs.push_back(supply[i]);
        // A row written with the opposite sign is still a network row after reflection.
        if (pick(0, 2) == 0) {
            for (double &a : m.rows[i]) a = -a;
            m.rhs.back() = -m.rhs.back();
            if (m.sense.back() == 'L') m.sense.back() = 'G';
            else if (m.sense.back() == 'G') m.sense.back() = 'L';
        }
    }
    m.rng.assign(nodes, 0.0);
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < arcs; ++j)
            if (pick(0, 2) == 0) m.rows[nodes + i][j] = pick(1, 7) * 0.25;
        m.sense += i == 0 ? 'R' : 'L';
        m.rhs.push_back(i == 0 ? 2.0 : pick(10, 40));
        m.rng.push_back(i == 0 ? 30.0 : 0.0);
    }
    m.objsen = seed % 2 ? 1 : -1;
    if (m.objsen == -1)
        for (double &c : m.obj) c = -c;
    return m;
}

TEST(HybridNetwork, NetworksWithSideRowsAgreeWithTheDual) {
    int optimal = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const DenseLp model = network_with_side_rows(seed);
        SpxFixture dual;
        ASSERT_EQ(dual.load(model), 0);
        ASSERT_EQ(QVRdualopt(dual.env(), dual.lp), 0);
        const int want = QVRgetstat(dual.env(), dual.lp);
        double want_obj = 0;
        if (want == 1) {
            ++optimal;
            ASSERT_EQ(QVRgetobjval(dual.env(), dual.lp, &want_obj), 0);
        }
        // Presolve off, on, and on with the dual formed.
        for (int preind : {0, 1, 2})
            for (int method : {'p', 'd'}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " preind " << preind
                                                << " method " << char(method));
                SpxFixture f;
                ASSERT_EQ(f.load(model), 0);
                QVRsetintparam(f.env(), QVR_PARAM_PREIND, preind > 0);
                if (preind == 2) QVRsetintparam(f.env(), QVR_PARAM_PREDUAL, 1);
                QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
                ASSERT_EQ(QVRhybnetopt(f.env(), f.lp, method), 0);
                // Without presolve the node rows and their reflections make the network.
                if (preind == 0) {
                    EXPECT_TRUE(std::regex_search(f.results.all(),
                                                  std::regex("Extracted network with [1-9]")))
                        << f.results.all();
                }
                const int stat = QVRgetstat(f.env(), f.lp);
                // Presolve may leave infeasible or unbounded undecided between the two.
                if (want != 1 && stat == 4) continue;
                ASSERT_EQ(stat, want);
                if (want == 1) {
                    double got = 0;
                    ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &got), 0);
                    EXPECT_NEAR(got, want_obj, 1e-7 * (1.0 + std::fabs(want_obj)));
                }
            }
    }
    EXPECT_GT(optimal, 10);
}

// A file name in the temporary folder, removed at scope exit.
struct TempFile {
    std::string path;
    explicit TempFile(const char *suffix) {
        char dir[] = "/tmp/hybnet_XXXXXX";
        path = std::string(mkdtemp(dir)) + "/emb" + suffix;
    }
    ~TempFile() {
        std::remove(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

TEST(EmbeddedNetworkFile, WritesTheNetworkAsAnLpThatSolvesAlike) {
    HybEnv h;
    load_small_network_lp(h.env(), h.lp);
    TempFile file(".mps");
    h.clear();
    ASSERT_EQ(QVRembwrite(h.env(), h.lp, file.path.c_str()), 0);
    int status = 0;
    QVRLPptr back = QVRcreateprob(h.env(), &status, "back");
    ASSERT_EQ(QVRreadcopyprob(h.env(), back, file.path.c_str(), nullptr), 0);
    EXPECT_EQ(QVRgetnumrows(h.env(), back), 3);
    EXPECT_EQ(QVRgetnumcols(h.env(), back), 3);
    char sense[3] = {};
    ASSERT_EQ(QVRgetsense(h.env(), back, sense, 0, 2), 0);
    EXPECT_EQ(std::string(sense, 3), "EEE");
    ASSERT_EQ(QVRdualopt(h.env(), back), 0);
    double obj = 0;
    ASSERT_EQ(QVRgetobjval(h.env(), back, &obj), 0);
    EXPECT_NEAR(obj, 9.0, 1e-9);
    QVRfreeprob(h.env(), &back);
    EXPECT_EQ(h.c.errors.all(), "");
}

TEST(EmbeddedNetworkFile, PresolveAndRefusalsReturnTheirCodesUnreported) {
    {
        SpxFixture h;
        ASSERT_EQ(h.load(network_with_side_rows(1)), 0);
        QVRsetintparam(h.env(), QVR_PARAM_PREIND, 1);
        QVRsetintparam(h.env(), QVR_PARAM_SIMDISPLAY, 1);
        TempFile file(".mps");
        h.results.lines.clear();
        EXPECT_EQ(QVRembwrite(h.env(), h.lp, file.path.c_str()), 0);
        EXPECT_TRUE(std::regex_search(h.results.all(),
                                      std::regex("Presolve time = +[0-9]+\\.[0-9]{2} sec\\.\n")))
            << h.results.all();
        // The presolved copy made for the file is not kept.
        QVRLPptr red = nullptr;
        EXPECT_EQ(QVRgetredlp(h.env(), h.lp, &red), 0);
        EXPECT_EQ(red, nullptr);
    }
    {
        // Presolve removes the whole problem: no reduced problem to write.
        HybEnv h;
        QVRsetintparam(h.env(), QVR_PARAM_PREIND, 1);
        const double obj[2] = {1, 2}, rhs[1] = {3}, val[2] = {1, 1}, lb[2] = {0, 1}, ub[2] = {2, 1};
        const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
        ASSERT_EQ(QVRcopylp(h.env(), h.lp, 2, 1, 1, obj, rhs, "E", beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        TempFile file(".mps");
        h.clear();
        EXPECT_EQ(QVRembwrite(h.env(), h.lp, file.path.c_str()), 1103);
        EXPECT_EQ(h.c.errors.all(), "");
        const char ctype[2] = {'I', 'C'};
        ASSERT_EQ(QVRcopyctype(h.env(), h.lp, ctype), 0);
        EXPECT_EQ(QVRembwrite(h.env(), h.lp, file.path.c_str()), 1017);
        EXPECT_EQ(QVRembwrite(nullptr, h.lp, file.path.c_str()), 1002);
        EXPECT_EQ(QVRembwrite(h.env(), nullptr, file.path.c_str()), 1009);
        EXPECT_EQ(h.c.errors.all(), "");
    }
    {
        // A writer that fails reports its failure and the call returns it negated.
        HybEnv h;
        load_small_network_lp(h.env(), h.lp);
        h.clear();
        const int status = QVRembwrite(h.env(), h.lp, "/nonexistent_folder/emb.mps");
        EXPECT_LT(status, 0);
        EXPECT_NE(h.c.errors.all(), "");
    }
}

}  // namespace
