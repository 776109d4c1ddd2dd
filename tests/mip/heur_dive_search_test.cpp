// The dives inside whole searches of public models: with heuristics at every node the search
// reaches the optimum it reaches without them, the dives' effort is booked, and two runs in one
// environment repeat each other exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "mip/mip_context.h"
#include "model/mip_records.h"
#include "model/problem.h"
#include "qovra.h"

namespace {

struct Outcome {
    int stat = 0, nodes = 0, iterations = 0;
    double objective = 0.0;
    HeuristicCounters heur{};
};

// Reads the model into a new problem of env and solves it with PREIND 0, VARSEL 1 and the
// given heuristic frequency.
Outcome solve(QVRENVptr env, const std::string &path, int heurfreq) {
    Outcome o;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "public");
    EXPECT_EQ(QVRreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    for (auto [p, v] : {std::pair{QVR_PARAM_PREIND, 0}, {QVR_PARAM_VARSEL, 1},
                        {QVR_PARAM_HEURFREQ, heurfreq}, {QVR_PARAM_MIPTHREADS, 1}})
        EXPECT_EQ(QVRsetintparam(env, p, v), 0);
    EXPECT_EQ(QVRmipopt(env, lp), 0);
    o.stat = QVRgetstat(env, lp);
    o.nodes = QVRgetnodecnt(env, lp);
    o.iterations = QVRgetmipitcnt(env, lp);
    EXPECT_EQ(QVRgetmipobjval(env, lp, &o.objective), 0);
    if (lp->mip && lp->mip->context) o.heur = lp->mip->context->heur;
    QVRfreeprob(env, &lp);
    return o;
}

TEST(DiveSearch, PublicModelsReachTheSameOptimumAndRepeat) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    for (const char *name : {"p0033", "p0201", "lseu", "mod008", "stein27"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name + ".mps.gz";
        const double known = std::stod(table.at(name));
        TestEnv t;
        const Outcome off = solve(t.env, path, -1);
        const Outcome every = solve(t.env, path, 1);
        const Outcome again = solve(t.env, path, 1);
        for (const Outcome *o : {&off, &every}) {
            EXPECT_TRUE(o->stat == 101 || o->stat == 102) << o->stat;
            EXPECT_NEAR(o->objective, known, 1e-6 * (1.0 + std::fabs(known)));
        }
        EXPECT_EQ(off.heur.effort[1] + off.heur.effort[2], 0);
        // The dives ran and booked their simplex iterations.
        EXPECT_GT(every.heur.effort[1] + every.heur.effort[2], 0);
        EXPECT_EQ(again.nodes, every.nodes);
        EXPECT_EQ(again.iterations, every.iterations);
        EXPECT_EQ(again.objective, every.objective);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(again.heur.effort[i], every.heur.effort[i]) << i;
            EXPECT_EQ(again.heur.successes[i], every.heur.successes[i]) << i;
        }
    }
}

// With HEURFREQ 5 the heuristics run at the root and at nodes 5, 10, 15, ...: every incumbent a
// heuristic finds is logged with '+' after the node count, and that count is 0 or a multiple
// of 5; some of them come from the nodes.
TEST(DiveSearch, HeuristicIncumbentsAreLoggedAtTheirNodes) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    int at_nodes = 0;
    for (const char *name : {"p0201", "misc03", "vpm2", "pp08a"}) {
        SCOPED_TRACE(name);
        TestEnv t;
        Capture results;
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_MIPDISPLAY, 2), 0);
        const Outcome o = solve(t.env, dir + "/" + name + ".mps.gz", 5);
        EXPECT_TRUE(o.stat == 101 || o.stat == 102) << o.stat;
        EXPECT_GT(o.heur.effort[1] + o.heur.effort[2], 0);
        std::istringstream lines(results.all());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.size() < 8 || line[0] != '*' || line[7] != '+') continue;
            const int node = std::stoi(line.substr(1, 6));
            EXPECT_EQ(node % 5, 0) << line;
            at_nodes += node > 0;
        }
    }
    EXPECT_GT(at_nodes, 0);
}

}  // namespace
