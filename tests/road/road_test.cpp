// A typical request through the public interface from end to end: read a model file into a new
// problem, solve it as an LP with and without presolve, read the status and the solution back,
// and write the solution file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qovra.h"
#include "../env/data_dir.h"

namespace {

const std::string kFixtures = QOVRA_FIXTURES;
const std::string kNetlib = test_data_dir() + "/netlib";

double rel_err(double value, double expected) {
    return std::fabs(value - expected) / std::max(1.0, std::fabs(expected));
}

// One environment and one problem read from a model file; both freed at the end.
class Road {
public:
    Road() {
        env_ = QVRopenQOVRA(&status_);
        if (env_) lp_ = QVRcreateprob(env_, &status_, "road");
    }
    ~Road() {
        if (lp_) QVRfreeprob(env_, &lp_);
        if (env_) QVRcloseQOVRA(&env_);
    }
    Road(const Road &) = delete;
    Road &operator=(const Road &) = delete;

    // Reads the file and solves it with presolve on or off by the LP method (0: automatic;
    // sifting with the dual as its work method, the race on two threads); the first nonzero
    // code.
    int solve(const std::string &path, int preind, int method = 0) {
        if (status_) return status_;
        int status = QVRreadcopyprob(env_, lp_, path.c_str(), nullptr);
        if (!status) status = QVRsetintparam(env_, QVR_PARAM_PREIND, preind);
        if (!status) status = QVRsetintparam(env_, QVR_PARAM_LPMETHOD, method);
        if (!status) status = QVRsetintparam(env_, QVR_PARAM_SIFTALG, 2);
        if (!status) status = QVRsetintparam(env_, QVR_PARAM_THREADS, 2);
        if (!status) status = QVRlpopt(env_, lp_);
        return status;
    }
    QVRENVptr env() const { return env_; }
    QVRLPptr lp() const { return lp_; }

private:
    int status_ = 0;
    QVRENVptr env_ = nullptr;
    QVRLPptr lp_ = nullptr;
};

}  // namespace

// Every row sense, a range and an upper bound, with a unique primal and dual optimum.
TEST(Road, SolvesTheSmallModelWithAndWithoutPresolve) {
    for (int preind : {0, 1}) {
        SCOPED_TRACE(preind ? "presolve on" : "presolve off");
        Road road;
        ASSERT_EQ(road.solve(kFixtures + "/small_lp.mps", preind), 0);
        int lpstat = 0;
        double objval = 0.0, x[4], pi[5], slack[5], dj[4];
        ASSERT_EQ(QVRsolution(road.env(), road.lp(), &lpstat, &objval, x, pi, slack, dj), 0);
        EXPECT_EQ(lpstat, 1);
        EXPECT_EQ(QVRgetstat(road.env(), road.lp()), 1);
        EXPECT_LT(rel_err(objval, -10.5), 1e-9);
        const double want_x[4] = {2.5, 1.5, 0.0, 2.0};
        const double want_pi[5] = {-2.0, -0.5, 0.0, 0.0, 0.0};
        const double want_dj[4] = {0.0, 0.0, 0.5, 0.0};
        const double want_slack[5] = {0.0, 0.0, -6.0, -3.0, 0.0};   // rhs - activity
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(x[j], want_x[j], 1e-9) << "column " << j;
            EXPECT_NEAR(dj[j], want_dj[j], 1e-9) << "column " << j;
        }
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(pi[i], want_pi[i], 1e-9) << "row " << i;
            if (i != 3) {   // the range row's slack follows its own sign convention
                EXPECT_NEAR(slack[i], want_slack[i], 1e-9) << "row " << i;
            }
        }
    }
}

// An empty column with a favourable cost and no bound that way proves in presolve only that
// the problem is infeasible or unbounded; the caller still learns which of the two it is.
TEST(Road, UnboundedOrInfeasibleIsDecided) {
    struct Case {
        const char *name;
        double rhs1;   // second row: x1 <= rhs1
        int stat;
    };
    const Case cases[] = {{"unbounded", 5.0, 2}, {"infeasible", -1.0, 3}};
    for (const Case &c : cases) {
        for (int preind : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (preind ? " presolve on" : " presolve off"));
            Road road;
            // min -x0 + x1 s.t. x1 >= 1, x1 <= rhs1; x0 appears in no row.
            const double obj[2] = {-1.0, 1.0}, rhs[2] = {1.0, c.rhs1};
            const double lb[2] = {0.0, 0.0}, ub[2] = {1e20, 1e20}, val[2] = {1.0, 1.0};
            const int beg[2] = {0, 0}, cnt[2] = {0, 2}, ind[2] = {0, 1};
            ASSERT_EQ(QVRcopylp(road.env(), road.lp(), 2, 2, 1, obj, rhs, "GL", beg, cnt, ind, val,
                                lb, ub, nullptr),
                      0);
            ASSERT_EQ(QVRsetintparam(road.env(), QVR_PARAM_PREIND, preind), 0);
            ASSERT_EQ(QVRlpopt(road.env(), road.lp()), 0);
            EXPECT_EQ(QVRgetstat(road.env(), road.lp()), c.stat);
        }
    }
}

// The solution file closes the road: it names every row and column of the model.
TEST(Road, WritesTheSolutionFile) {
    Road road;
    ASSERT_EQ(road.solve(kFixtures + "/small_lp.mps", 1), 0);
    std::string path = ::testing::TempDir() + "road_small_lp.txt";
    ASSERT_EQ(QVRwritesol(road.env(), road.lp(), path.c_str(), nullptr), 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string report = text.str();
    for (const char *name : {"COST", "R1", "R2", "R3", "R4", "R5", "X", "Y", "Z", "W"})
        EXPECT_NE(report.find(name), std::string::npos) << name;
    std::remove(path.c_str());
}

struct Method {
    const char *name;
    int lpmethod;
};
const Method kMethods[] = {{"automatic", 0}, {"primal", 1}, {"dual", 2}, {"sifting", 5},
                           {"concurrent", 6}};

// The small public models, optimal, infeasible and unbounded ones, with and without presolve,
// by each LP method.
TEST(Road, SmallNetlibModelsReachTheirKnownResult) {
    if (!file_exists(kNetlib + "/optimal.tsv"))
        GTEST_SKIP() << "no public models: " << kNetlib << " is absent";
    std::map<std::string, std::string> table = read_optimal_table(kNetlib + "/optimal.tsv");
    // Every model up to about 500 rows, except e226, whose table value counts an objective
    // constant that the MPS reader ignores.
    const char *const models[] = {
        "adlittle", "afiro",   "bandm",  "beaconfd", "blend",   "boeing2", "brandy", "capri",
        "degen2",   "etamacro", "finnis", "forest6",  "galenet", "gas11",   "israel", "itest6",
        "kb2",      "klein1",  "lotfi",  "recipe",   "sc105",   "sc50a",   "sc50b",  "scagr7",
        "scsd1",    "share2b", "ship04s", "stocfor1", "vtpbase"};
    for (const Method &method : kMethods) {
        for (const char *model : models) {
            ASSERT_TRUE(table.count(model)) << model << " is not in optimal.tsv";
            const std::string &want = table[model];
            for (int preind : {0, 1}) {
                SCOPED_TRACE(std::string(model) + " " + method.name +
                             (preind ? " presolve on" : " presolve off"));
                Road road;
                ASSERT_EQ(road.solve(kNetlib + "/" + model + ".mps.gz", preind, method.lpmethod),
                          0);
                int stat = QVRgetstat(road.env(), road.lp());
                if (want == "infeasible") {
                    EXPECT_EQ(stat, 3);
                } else if (want == "unbounded") {
                    EXPECT_EQ(stat, 2);
                } else {
                    EXPECT_EQ(stat, 1);
                    double objval = 0.0;
                    ASSERT_EQ(QVRgetobjval(road.env(), road.lp(), &objval), 0);
                    EXPECT_LT(rel_err(objval, std::stod(want)), 1e-6) << "objective " << objval;
                }
            }
        }
    }
}

// A handful of public models (bounds of several kinds, an infeasible and an unbounded one) whose
// names the LP format can hold, written as MPS, LP and SAV files, plain and compressed, and read back: the same size,
// status and optimum as the model read directly; from SAV, which keeps every bit, the very
// same objective and iteration count.
TEST(Road, ModelFilesRoundTripToTheSameResult) {
    if (!file_exists(kNetlib + "/optimal.tsv"))
        GTEST_SKIP() << "no public models: " << kNetlib << " is absent";
    struct Outcome {
        int rows = 0, cols = 0, nz = 0, stat = 0, iters = 0;
        double obj = 0.0;
    };
    auto outcome = [](const Road &road) {
        Outcome o;
        o.rows = QVRgetnumrows(road.env(), road.lp());
        o.cols = QVRgetnumcols(road.env(), road.lp());
        o.nz = QVRgetnumnz(road.env(), road.lp());
        o.stat = QVRgetstat(road.env(), road.lp());
        if (o.stat == 1) {
            o.iters = QVRgetitcnt(road.env(), road.lp());
            EXPECT_EQ(QVRgetobjval(road.env(), road.lp(), &o.obj), 0);
        }
        return o;
    };
    const char *const formats[] = {"mps", "mps.gz", "lp", "lp.gz", "sav", "sav.gz"};
    for (const char *model : {"afiro", "capri", "vtpbase", "kb2", "itest6", "gas11"}) {
        const std::string source = kNetlib + "/" + model + ".mps.gz";
        Outcome direct;
        {
            Road road;
            ASSERT_EQ(road.solve(source, 1, 2), 0) << model;
            direct = outcome(road);
        }
        for (const char *format : formats) {
            SCOPED_TRACE(std::string(model) + " as " + format);
            const std::string path = ::testing::TempDir() + "road_" + model + "." + format;
            {
                Road writer;
                ASSERT_EQ(QVRreadcopyprob(writer.env(), writer.lp(), source.c_str(), nullptr), 0);
                ASSERT_EQ(QVRwriteprob(writer.env(), writer.lp(), path.c_str(), nullptr), 0);
            }
            Road road;
            ASSERT_EQ(road.solve(path, 1, 2), 0);
            std::remove(path.c_str());
            Outcome back = outcome(road);
            EXPECT_EQ(back.rows, direct.rows);
            EXPECT_EQ(back.cols, direct.cols);
            EXPECT_EQ(back.nz, direct.nz);
            EXPECT_EQ(back.stat, direct.stat);
            if (direct.stat != 1) continue;
            if (std::string(format).rfind("sav", 0) == 0) {
                EXPECT_EQ(back.obj, direct.obj);
                EXPECT_EQ(back.iters, direct.iters);
            } else {
                EXPECT_LT(rel_err(back.obj, direct.obj), 1e-6) << "objective " << back.obj;
            }
        }
    }
}
