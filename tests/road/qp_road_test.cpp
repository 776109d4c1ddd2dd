// The road of a quadratic request: read a QPS file, solve it by every road that takes a QP (each
// QP method, the primal and dual simplex, the barrier, the barrier crossed over by either
// simplex) with and without presolve, also as its maximisation twin, and read the solution
// back; then the second-order cone and MIQP fixtures by their own roads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../bench/qp_twin.h"
#include "../../bench/qps_constant.h"
#include "../env/capture.h"
#include "../env/data_dir.h"
#include "../qp/maros_models.h"
#include "qovra.h"

namespace {

// Each entry serves twice, as a key of the optimum table and as the stem of a .qps.gz file, so a
// new name needs both. Every name costs 12 roads by 2 presolve settings by 2 twin settings, 48
// solves.
const char *const kSmall[] = {"HS21",   "HS35",    "HS118",    "GENHS28", "QAFIRO",
                              "DUALC1", "CVXQP1_S", "QADLITTL", "QPCBLEND"};

// One way to solve a loaded QP. run returns zero on success, else the first failing call's code;
// name only labels the failure trace.
struct Road {
    const char *name;
    std::function<int(QVRENVptr, QVRLPptr)> run;
};

std::vector<Road> roads() {
    std::vector<Road> out;
    // Capture method by value: the lambda runs long after this loop variable is gone.
    for (int method = 0; method <= 6; ++method)
        out.push_back({"QPMETHOD", [method](QVRENVptr env, QVRLPptr lp) {
                           // A refused parameter is returned as the road's own code, so the solve
                           // can't go ahead under another method and pass unnoticed.
                           const int s = QVRsetintparam(env, QVR_PARAM_QPMETHOD, method);
                           return s ? s : QVRqpopt(env, lp);
                       }});
    out.push_back({"primopt", QVRprimopt});
    out.push_back({"dualopt", QVRdualopt});
    out.push_back({"baropt", QVRbaropt});
    out.push_back({"hybbaropt p", [](QVRENVptr env, QVRLPptr lp) { return QVRhybbaropt(env, lp, 'p'); }});
    out.push_back({"hybbaropt d", [](QVRENVptr env, QVRLPptr lp) { return QVRhybbaropt(env, lp, 'd'); }});
    return out;
}

TEST(QpRoad, SmallPublicModelsByEveryRoad) {
    const std::string dir = test_data_dir() + "/maros-meszaros";
    const std::vector<MarosKnown> known = maros_models(dir);
    if (known.empty()) GTEST_SKIP() << "no QP models: " << dir << " is absent";
    std::map<std::string, double> optimum;
    // Index the table by model name, since kSmall is looked up by name and not by position.
    for (const MarosKnown &k : known) optimum[k.name] = k.value;
    for (const char *name : kSmall) {
        ASSERT_TRUE(optimum.count(name)) << name;
        const std::string path = dir + "/" + name + ".qps.gz";
        // The table's values hold the files' objective constants, which the reader ignores.
        const double constant = qps_objective_constant(path);
        for (const Road &road : roads())
            for (int preind : {0, 1})
                for (int twin : {0, 1}) {
                    SCOPED_TRACE(std::string(name) + " " + road.name + " PREIND " +
                                 std::to_string(preind) + (twin ? " twin" : ""));
                    // A fresh environment for each run keeps parameters such as QPMETHOD and
                    // PREIND from leaking into the next road.
                    TestEnv t;
                    int st = 0;
                    QVRLPptr lp = QVRcreateprob(t.env, &st, name);
                    ASSERT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
                    if (twin) {
                        // The twin must be made after the read and before the solve; its optimum
                        // is the negated one.
                        ASSERT_EQ(qp_make_twin(t.env, lp), 0);
                    }
                    QVRsetintparam(t.env, QVR_PARAM_PREIND, preind);
                    // A failure here doesn't stop the test, so the remaining combinations still
                    // run.
                    EXPECT_EQ(road.run(t.env, lp), 0) << t.errors.all();
                    int stat = 0;
                    double obj = 0.0;
                    const int n = QVRgetnumcols(t.env, lp);
                    std::vector<double> x(n);
                    EXPECT_EQ(QVRsolution(t.env, lp, &stat, &obj, x.data(), nullptr, nullptr,
                                          nullptr),
                              0);
                    EXPECT_EQ(stat, 1);
                    // The solver's objective lacks the file's constant, so it is added back, with
                    // its sign flipped for the twin. With a table value of 10 and a constant of 4,
                    // the solver gives 6 and 6 + 4 = 10; the twin gives -6 and -6 - 4 = -10.
                    const double want = optimum[name] * (twin ? -1.0 : 1.0);
                    const double got = obj + (twin ? -constant : constant);
                    // The tolerance is relative above magnitude 1 and absolute below it: 2e-4 for
                    // an optimum of 200, 1e-6 for one of 0.03.
                    EXPECT_LE(std::fabs(got - want), 1e-6 * std::max(1.0, std::fabs(want)))
                        << got << " against " << want;
                    QVRfreeprob(t.env, &lp);
                }
    }
}

// The optimum of each fixture from the optimal.tsv beside it; NaN for an infeasible one.
std::map<std::string, double> fixture_optima(const std::string &dir) {
    // The directory must end in a slash, as the file name is appended directly. A file that can't
    // be opened gives an empty map, which the callers' size checks catch.
    std::map<std::string, double> out;
    std::ifstream in(dir + "optimal.tsv");
    std::string name, value;
    while (in >> name >> value) out[name] = value == "infeasible" ? NAN : std::stod(value);
    return out;
}

// The cone fixtures by the barrier and by QPMETHOD 0, on 1, 2 and 4 barrier threads.
TEST(QpRoad, ConeFixturesOnEveryThreadCount) {
    const std::string dir = std::string(QOVRA_FIXTURES) + "/socp/";
    const auto optima = fixture_optima(dir);
    // The exact count stops the test from passing with no fixtures read; adding a fixture means
    // changing it.
    ASSERT_EQ(optima.size(), 6u);
    for (const auto &[name, want] : optima)
        for (int threads : {1, 2, 4})
            for (int road : {0, 1}) {
                SCOPED_TRACE(name + " threads " + std::to_string(threads) +
                             (road ? " qpopt" : " baropt"));
                TestEnv t;
                int st = 0;
                QVRLPptr lp = QVRcreateprob(t.env, &st, "socp");
                ASSERT_EQ(QVRreadcopyprob(t.env, lp, (dir + name + ".mps").c_str(), nullptr), 0);
                QVRsetintparam(t.env, QVR_PARAM_BARTHREADS, threads);
                EXPECT_EQ(road ? QVRqpopt(t.env, lp) : QVRbaropt(t.env, lp), 0);
                // NaN must be tested apart, because any comparison with it is false and the
                // objective check would fail. An infeasible model still returns code 0 from the
                // optimiser; the verdict is in the status, 3.
                if (std::isnan(want)) {
                    EXPECT_EQ(QVRgetstat(t.env, lp), 3);
                } else {
                    EXPECT_EQ(QVRgetstat(t.env, lp), 1);
                    double obj = 0.0;
                    EXPECT_EQ(QVRgetobjval(t.env, lp, &obj), 0);
                    EXPECT_LE(std::fabs(obj - want), 1e-6 * std::max(1.0, std::fabs(want)));
                }
                QVRfreeprob(t.env, &lp);
            }
}

// The MIQP fixtures by the search with variable selection 2 and 3.
TEST(QpRoad, MiqpFixturesBySearch) {
    const std::string dir = std::string(QOVRA_FIXTURES) + "/miqp/";
    const auto optima = fixture_optima(dir);
    // As with the cones, an exact count, so a missing table can't pass as an empty loop.
    ASSERT_EQ(optima.size(), 3u);
    for (const auto &[name, want] : optima)
        for (int varsel : {2, 3}) {
            SCOPED_TRACE(name + " VARSEL " + std::to_string(varsel));
            TestEnv t;
            int st = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &st, "miqp");
            ASSERT_EQ(QVRreadcopyprob(t.env, lp, (dir + name + ".mps").c_str(), nullptr), 0);
            QVRsetintparam(t.env, QVR_PARAM_VARSEL, varsel);
            EXPECT_EQ(QVRmipopt(t.env, lp), 0);
            // Only 101 is accepted here, while the linear MIP road also takes 102.
            EXPECT_EQ(QVRgetstat(t.env, lp), 101);
            double obj = 0.0;
            EXPECT_EQ(QVRgetmipobjval(t.env, lp, &obj), 0);
            // This tolerance is absolute whatever the optimum's size, and a NaN would fail it, so
            // each fixture here needs a finite optimum.
            EXPECT_NEAR(obj, want, 1e-6);
            QVRfreeprob(t.env, &lp);
        }
}

}  // namespace
