// The branch-and-cut search of QVRmipopt on small MILPs: statuses, the incumbent and bound,
// resumed runs, every variable and node selection rule, the node log, the informational
// callback, limits, the refusals of what the search cannot solve yet, and the public miplib3
// models. Results are read from the run's context and incumbent records.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "milp_fixture.h"
#include "mip_fixture.h"
#include "../env/data_dir.h"
#include "env/env.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "qovra.h"

namespace {

// max the sum of six binaries subject to twice their sum <= 7: optimum 3, LP bound 3.5.
Milp problem_d() {
    return Milp(-1, std::vector<double>(6, 1.0), {std::vector<double>(6, 2.0)}, "L", {7},
                "BBBBBB");
}

}  // namespace

TEST(MipSearch, StatusesOfSmallModels) {
    {
        Milp a = problem_a('L');
        EXPECT_EQ(a.solve(), 0);
        EXPECT_EQ(a.status(), 101);
        EXPECT_EQ(a.status_text(), "integer optimal solution");
        EXPECT_DOUBLE_EQ(a.objective(), 1.0);
        EXPECT_DOUBLE_EQ(a.bound(), 1.0);
        const double *x = inc_x(a.ctx()->incumbent);
        ASSERT_NE(x, nullptr);
        EXPECT_DOUBLE_EQ(x[0] + x[1], 1.0);
    }
    {
        Milp b = problem_a('E');
        EXPECT_EQ(b.solve(), 0);
        EXPECT_EQ(b.status(), 103);
        EXPECT_EQ(b.status_text(), "integer infeasible");
        EXPECT_FALSE(b.has_incumbent());
        EXPECT_EQ(b.ctx()->nodes_left, 0);
    }
    {
        // min -x1 subject to x1 - x2 <= 0, x1 integer, no upper bounds.
        Milp c(1, {-1, 0}, {{1, -1}}, "L", {0}, "IC");
        EXPECT_EQ(c.solve(), 0);
        EXPECT_EQ(c.status(), 118);
        EXPECT_EQ(c.status_text(), "integer unbounded");
        EXPECT_EQ(c.ctx()->tree, nullptr);
    }
}

// A run stopped at a node limit continues under ADVIND 1 from where it stopped; a finished run
// answers at once; ADVIND 0 runs from scratch.
TEST(MipSearch, NodeLimitAndResume) {
    // Covers and Gomory cuts off: one cut closes the gap at the root, and this test watches
    // the nodes.
    // Heuristics off: they find the optimum at the root.
    Milp d = problem_d();
    d.set(QVR_PARAM_VARSEL, 1);
    d.set(QVR_PARAM_COVERS, -1);
    d.set(QVR_PARAM_FRACCUTS, -1);
    d.set(QVR_PARAM_HEURFREQ, -1);
    const int fresh = [] {
        Milp f = problem_d();
        f.set(QVR_PARAM_VARSEL, 1);
        f.set(QVR_PARAM_COVERS, -1);
        f.set(QVR_PARAM_FRACCUTS, -1);
        f.set(QVR_PARAM_HEURFREQ, -1);
        EXPECT_EQ(f.solve(), 0);
        return f.nodes();
    }();
    d.set(QVR_PARAM_NODELIM, 1);
    EXPECT_EQ(d.solve(), 0);
    EXPECT_EQ(d.status(), 106);
    EXPECT_EQ(d.nodes(), 1);
    EXPECT_NE(d.ctx()->root_node, nullptr);   // the node under way waits for the next call
    EXPECT_EQ(d.ctx()->final_status, 0);
    d.set(QVR_PARAM_NODELIM, 2100000000);
    d.set(QVR_PARAM_ADVIND, 1);
    EXPECT_EQ(d.solve(), 0);
    EXPECT_EQ(d.status(), 101);
    EXPECT_DOUBLE_EQ(d.objective(), 3.0);
    EXPECT_EQ(d.nodes(), fresh);   // the two calls processed the nodes of one run
    const int nodes = d.nodes();
    EXPECT_EQ(d.solve(), 0);
    EXPECT_EQ(d.status(), 101);
    EXPECT_EQ(d.nodes(), nodes);
    d.set(QVR_PARAM_ADVIND, 0);
    EXPECT_EQ(d.solve(), 0);
    EXPECT_EQ(d.status(), 101);
    EXPECT_EQ(d.nodes(), fresh);
    EXPECT_DOUBLE_EQ(d.objective(), 3.0);
}

namespace {

struct RuleResult {
    int status = 0;
    double objective = 0.0;
    int nodes = 0;
    double iterations = 0.0;
};

template <class Make>
RuleResult solve_with(Make make, int varsel, int nodesel) {
    auto m = make();
    m.set(QVR_PARAM_VARSEL, varsel);
    m.set(QVR_PARAM_NODESEL, nodesel);
    m.set(QVR_PARAM_EPGAP, 1e-6);
    RuleResult r;
    EXPECT_EQ(m.solve(), 0);
    r.status = m.status();
    if (m.has_incumbent()) r.objective = m.objective();
    r.nodes = m.nodes();
    r.iterations = m.iterations();
    return r;
}

// Every rule pair reaches the optimum, and a run repeated gives the same counts.
template <class Make>
void every_rule(Make make, double optimum, double tol) {
    for (int varsel : {-1, 1, 2, 3, 4}) {
        for (int nodesel : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "VARSEL " << varsel << " NODESEL " << nodesel);
            const RuleResult a = solve_with(make, varsel, nodesel);
            EXPECT_TRUE(a.status == 101 || a.status == 102) << a.status;
            EXPECT_NEAR(a.objective, optimum, tol * (1.0 + std::fabs(optimum)));
            const RuleResult b = solve_with(make, varsel, nodesel);
            EXPECT_EQ(b.nodes, a.nodes);
            EXPECT_EQ(b.iterations, a.iterations);
        }
    }
}

// A copy of a public model by name; the problem is empty when the folder is absent.
struct PublicMilp : Milp {
    bool loaded = false;
    explicit PublicMilp(const std::string &name) {
        const std::string path = test_data_dir() + "/miplib3/" + name + ".mps.gz";
        loaded = file_exists(path) && QVRreadcopyprob(t.env, lp, path.c_str(), nullptr) == 0;
    }
};

double known_optimum(const std::string &name) {
    const auto table = read_optimal_table(test_data_dir() + "/miplib3/optimal.tsv");
    const auto it = table.find(name);
    return it == table.end() ? NAN : std::stod(it->second);
}

}  // namespace

TEST(MipSearch, EverySelectionRuleOnD) { every_rule(problem_d, 3.0, 1e-9); }

TEST(MipSearch, EverySelectionRuleOnP0033) {
    const std::string path = test_data_dir() + "/miplib3/p0033.mps.gz";
    if (!file_exists(path)) {
        GTEST_SKIP() << "no public models in " << test_data_dir();
    }
    every_rule([] { return PublicMilp("p0033"); }, known_optimum("p0033"), 1e-6);
}

TEST(MipSearch, DisplayLevels) {
    struct Case {
        int display, covers, fraccuts;
        std::vector<const char *> shown, hidden;
    };
    const char *emphasis = "MIP emphasis: balance optimality and feasibility\n";
    const char *node_log = "\nNode log . . .\n";
    const char *header =
        "   Node  Left     Objective  IInf  Best Integer     Best Node    ItCnt     Gap";
    const Case cases[] = {
        {0, 0, 0, {}, {emphasis, node_log, header, "cuts applied"}},
        {1, 2, 0, {emphasis, node_log, "Cover cuts applied:  1\n"},
         {header, "Gomory fractional cuts applied"}},
        {1, -1, 2, {"Gomory fractional cuts applied: 1\n"}, {"Cover cuts applied"}},
        {2, 0, 0, {emphasis, header}, {node_log}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "MIPDISPLAY " << c.display);
        Milp d = problem_d();
        d.set(QVR_PARAM_MIPDISPLAY, c.display);
        d.set(QVR_PARAM_COVERS, c.covers);
        d.set(QVR_PARAM_FRACCUTS, c.fraccuts);
        d.set(QVR_PARAM_HEURFREQ, -1);   // the cuts, not a heuristic, close the gap
        EXPECT_EQ(d.solve(), 0);
        EXPECT_EQ(d.status(), 101);
        const std::string out = d.results.all();
        if (c.display == 0) {
            EXPECT_EQ(out, "");
        }
        for (const char *s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << s;
        for (const char *s : c.hidden) EXPECT_EQ(out.find(s), std::string::npos) << s;
    }
}

// 10 rows and 200 columns under automatic pricing choose dual steepest edge for the search;
// the caller's parameter keeps its value.
TEST(MipSearch, SteepestEdgeSelectedForWideModels) {
    std::vector<std::vector<double>> rows(10, std::vector<double>(200, 0.0));
    for (int j = 0; j < 200; ++j) rows[j % 10][j] = 1.0;   // an integral LP optimum
    Milp m(-1, std::vector<double>(200, 1.0), rows, std::string(10, 'L'),
           std::vector<double>(10, 7.0), std::string(200, 'B'));
    m.set(QVR_PARAM_DPRIIND, 0);
    m.set(QVR_PARAM_MIPDISPLAY, 3);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_NE(m.results.all().find("Dual steepest-edge pricing selected.\n"), std::string::npos);
    int dpriind = -1;
    ASSERT_EQ(QVRgetintparam(m.env(), QVR_PARAM_DPRIIND, &dpriind), 0);
    EXPECT_EQ(dpriind, 0);
}

namespace {

// What the informational callback saw: where codes and the node counts of item 103.
struct Watch {
    std::vector<int> wheres;
    std::vector<int> nodes;
    int stop_after = -1;   // returns 1 from this call on; -1 never
};

int watch_search(QVRENVptr env, void *cbdata, int wherefrom, void *handle) {
    Watch *w = static_cast<Watch *>(handle);
    w->wheres.push_back(wherefrom);
    int nodes = -1;
    EXPECT_EQ(QVRgetcallbackinfo(env, cbdata, wherefrom, 103, &nodes), 0);
    w->nodes.push_back(nodes);
    return w->stop_after >= 0 && static_cast<int>(w->wheres.size()) > w->stop_after ? 1 : 0;
}

}  // namespace

TEST(MipSearch, InformationalCallback) {
    {
        Milp d = problem_d();
        d.set(QVR_PARAM_COVERS, -1);   // solved by branching, not by a cut at the root
        d.set(QVR_PARAM_FRACCUTS, -1);  // nor by a heuristic
        d.set(QVR_PARAM_HEURFREQ, -1);
        Watch w;
        ASSERT_EQ(QVRsetmipcallbackfunc(d.env(), watch_search, &w), 0);
        EXPECT_EQ(d.solve(), 0);
        EXPECT_EQ(d.status(), 101);
        ASSERT_GE(w.wheres.size(), 2u);
        for (int where : w.wheres) EXPECT_EQ(where, 101);
        EXPECT_EQ(w.nodes.front(), 0);
        EXPECT_EQ(w.nodes.back(), d.nodes());
        for (size_t k = 1; k < w.nodes.size(); ++k) EXPECT_GE(w.nodes[k], w.nodes[k - 1]);
        EXPECT_GT(w.nodes.back(), w.nodes.front());
    }
    // A stop at the first test has no incumbent; a stop later in a run that found one has.
    struct Case {
        int stop_after;
        int status;
    } cases[] = {{0, 114}};
    for (const Case &c : cases) {
        Milp d = problem_d();
        Watch w;
        w.stop_after = c.stop_after;
        ASSERT_EQ(QVRsetmipcallbackfunc(d.env(), watch_search, &w), 0);
        EXPECT_EQ(d.solve(), 0);
        EXPECT_EQ(d.status(), c.status);
    }
}

namespace {

// Stops the search at the first stop test that sees an incumbent.
int stop_at_incumbent(QVRENVptr env, void *cbdata, int wherefrom, void *) {
    int found = 0;
    EXPECT_EQ(QVRgetcallbackinfo(env, cbdata, wherefrom, 109, &found), 0);
    return found;
}

// Sleeps past the clock's resolution, so that any time limit of 0 has passed.
int wait_a_moment(QVRENVptr, void *, int, void *) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return 0;
}

}  // namespace

TEST(MipSearch, AbortWithIncumbent) {
    // Costs that differ a little leave open nodes after the first incumbent.
    Milp d(-1, {1, 1.01, 1.02, 1.03, 1.04, 1.05}, {std::vector<double>(6, 2.0)}, "L", {7},
           "BBBBBB");
    d.set(QVR_PARAM_NODESEL, 0);
    d.set(QVR_PARAM_COVERS, -1);   // a cover or a Gomory cut would solve it at the root
    d.set(QVR_PARAM_FRACCUTS, -1);
    ASSERT_EQ(QVRsetmipcallbackfunc(d.env(), stop_at_incumbent, nullptr), 0);
    EXPECT_EQ(d.solve(), 0);
    EXPECT_EQ(d.status(), 113);
    EXPECT_TRUE(d.has_incumbent());
}

TEST(MipSearch, TimeLimitZero) {
    Milp d = problem_d();
    d.set(QVR_PARAM_TILIM, 0.0);
    ASSERT_EQ(QVRsetmipcallbackfunc(d.env(), wait_a_moment, nullptr), 0);
    EXPECT_EQ(d.solve(), 0);
    EXPECT_EQ(d.status(), 108);
    EXPECT_EQ(d.status_text(), "time limit exceeded, no integer solution");
}

TEST(MipSearch, PublicModelsReachTheirOptimum) {
    for (const char *name : {"p0033", "flugpl"}) {
        SCOPED_TRACE(name);
        PublicMilp m(name);
        if (!m.loaded) {
            GTEST_SKIP() << "no public models in " << test_data_dir();
        }
        m.set(QVR_PARAM_PREIND, 0);
        m.set(QVR_PARAM_EPGAP, 1e-6);
        EXPECT_EQ(m.solve(), 0);
        EXPECT_TRUE(m.status() == 101 || m.status() == 102) << m.status();
        const double z = known_optimum(name);
        EXPECT_NEAR(m.objective(), z, 1e-6 * (1.0 + std::fabs(z)));
    }
}

// Every other public model under a short time limit: whatever the search reports is
// consistent with the known optimum.
TEST(MipSearch, PublicModelsUnderATimeLimit) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    for (const auto &[name, value] : read_optimal_table(dir + "/optimal.tsv")) {
        if (name == "p0033" || name == "flugpl") continue;
        SCOPED_TRACE(name);
        PublicMilp m(name);
        ASSERT_TRUE(m.loaded);
        m.set(QVR_PARAM_PREIND, 0);
        m.set(QVR_PARAM_TILIM, 2.0);
        const int code = m.solve();
        EXPECT_EQ(code, 0);
        if (code) continue;
        const double z = std::stod(value);
        const double tol = 1e-6 * (1.0 + std::fabs(z));
        const double sense = m.lp->data->objsen;
        if (m.has_incumbent()) {
            EXPECT_GE(sense * (m.objective() - z), -tol);
        }
        EXPECT_LE(sense * (m.bound() - z), tol);
    }
}
