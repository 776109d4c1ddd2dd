// A typical request through the public interface from end to end: read a model file into a new
// problem, solve it as an LP with and without presolve, read the status and the solution back,
// and write the solution file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../env/data_dir.h"
#include "io/lp_format.h"
#include "qovra.h"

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

// A handful of public models (bounds of several kinds, ranged rows, an infeasible and an
// unbounded one) written as MPS, LP and SAV files, plain and compressed, and read back: the
// same size, status and optimum as the model read directly; from SAV, which keeps every bit,
// the very same objective and iteration count. An LP file holds a ranged row as an equality
// with a range column of its own; a model whose names an LP file cannot hold (boeing2) is
// written there with generic names (RLP).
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
    for (const char *model : {"afiro", "capri", "vtpbase", "kb2", "itest6", "gas11", "boeing2"}) {
        const std::string source = kNetlib + "/" + model + ".mps.gz";
        Outcome direct;
        int ranged = 0, readable = 0;
        {
            Road road;
            ASSERT_EQ(road.solve(source, 1, 2), 0) << model;
            direct = outcome(road);
            std::vector<char> sense(direct.rows);
            ASSERT_EQ(QVRgetsense(road.env(), road.lp(), sense.data(), 0, direct.rows - 1), 0);
            ranged = static_cast<int>(std::count(sense.begin(), sense.end(), 'R'));
            ASSERT_EQ(lpf_names_readable(road.env(), road.lp(), &readable), 0);
        }
        EXPECT_EQ(readable, std::string(model) != "boeing2") << model;
        for (const char *format : formats) {
            SCOPED_TRACE(std::string(model) + " as " + format);
            // The process id keeps runs of the suite side by side apart.
            const std::string path = ::testing::TempDir() + "road_" + std::to_string(getpid()) +
                                     "_" + model + "." + format;
            {
                Road writer;
                ASSERT_EQ(QVRreadcopyprob(writer.env(), writer.lp(), source.c_str(), nullptr), 0);
                const bool lp_file = std::string(format).rfind("lp", 0) == 0;
                ASSERT_EQ(QVRwriteprob(writer.env(), writer.lp(), path.c_str(),
                                       lp_file && !readable ? "RLP" : nullptr),
                          0);
            }
            Road road;
            ASSERT_EQ(road.solve(path, 1, 2), 0);
            std::remove(path.c_str());
            Outcome back = outcome(road);
            const int extra = std::string(format).rfind("lp", 0) == 0 ? ranged : 0;
            EXPECT_EQ(back.rows, direct.rows);
            EXPECT_EQ(back.cols, direct.cols + extra);
            EXPECT_EQ(back.nz, direct.nz + extra);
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

namespace {

// A model's data through the query functions, columns by name: objective, bounds, type and
// entries (row name, value) of each; the rows' senses, right-hand sides and ranges; the SOS.
struct QueriedModel {
    std::map<std::string, int> col;   // name -> column
    std::vector<std::string> colname, rowname;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<char> ctype, sense;
    std::vector<std::map<std::string, double>> entries;   // per column: row name -> value
    int numint = 0, numbin = 0, numsos = 0, sosnz = 0;
    std::vector<char> sostype;
    std::vector<int> sosbeg;
    std::vector<std::string> sosmember;   // column names, set after set
    std::vector<double> soswt;

    void take(QVRENVptr env, QVRLPptr lp) {
        const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
        colname = names(env, lp, true, n);
        rowname = names(env, lp, false, m);
        for (int j = 0; j < n; ++j) col[colname[j]] = j;
        obj.resize(n), lb.resize(n), ub.resize(n), ctype.assign(n, 'C');
        rhs.resize(m), rng.assign(m, 0.0), sense.resize(m);
        numint = QVRgetnumint(env, lp), numbin = QVRgetnumbin(env, lp);
        const int nz = QVRgetnumnz(env, lp);
        std::vector<int> beg(n + 1), ind(std::max(nz, 1));
        std::vector<double> val(std::max(nz, 1));
        int got = 0, surplus = 0;
        ASSERT_GT(n, 0);
        ASSERT_EQ(QVRgetobj(env, lp, obj.data(), 0, n - 1), 0);
        ASSERT_EQ(QVRgetlb(env, lp, lb.data(), 0, n - 1), 0);
        ASSERT_EQ(QVRgetub(env, lp, ub.data(), 0, n - 1), 0);
        if (numint + numbin > 0) {
            ASSERT_EQ(QVRgetctype(env, lp, ctype.data(), 0, n - 1), 0);
        }
        ASSERT_EQ(QVRgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                             n - 1),
                  0);
        beg[n] = got;
        entries.assign(n, {});
        for (int j = 0; j < n; ++j)
            for (int k = beg[j]; k < beg[j + 1]; ++k) entries[j][rowname[ind[k]]] = val[k];
        ASSERT_EQ(QVRgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
        ASSERT_EQ(QVRgetsense(env, lp, sense.data(), 0, m - 1), 0);
        if (std::count(sense.begin(), sense.end(), 'R') > 0) {
            ASSERT_EQ(QVRgetrngval(env, lp, rng.data(), 0, m - 1), 0);
        }
        numsos = QVRgetnumsos(env, lp);
        if (numsos == 0) return;
        QVRgetsos(env, lp, &sosnz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0,
                  numsos - 1);
        const int space = -surplus;
        sostype.resize(numsos), sosbeg.resize(numsos + 1);
        std::vector<int> sosind(std::max(space, 1));
        soswt.resize(std::max(space, 1));
        ASSERT_EQ(QVRgetsos(env, lp, &sosnz, sostype.data(), nullptr, sosbeg.data(),
                            sosind.data(), soswt.data(), space, &surplus, 0, numsos - 1),
                  0);
        soswt.resize(sosnz);
        for (int k = 0; k < sosnz; ++k) sosmember.push_back(colname[sosind[k]]);
    }

    static std::vector<std::string> names(QVRENVptr env, QVRLPptr lp, bool cols, int count) {
        std::vector<std::string> out(count);
        if (count == 0) return out;
        int surplus = 0;
        std::vector<char *> ptr(count);
        if (cols) QVRgetcolname(env, lp, ptr.data(), nullptr, 0, &surplus, 0, count - 1);
        else QVRgetrowname(env, lp, ptr.data(), nullptr, 0, &surplus, 0, count - 1);
        std::vector<char> store(std::max(-surplus, 1));
        int st = cols ? QVRgetcolname(env, lp, ptr.data(), store.data(), -surplus, &surplus, 0,
                                      count - 1)
                      : QVRgetrowname(env, lp, ptr.data(), store.data(), -surplus, &surplus, 0,
                                      count - 1);
        EXPECT_EQ(st, 0);
        for (int k = 0; st == 0 && k < count; ++k) out[k] = ptr[k];
        return out;
    }
};

// The model b read back from a file of model a, written with a's names or, generic, with the
// names x1.. and c1.. of the positions. as_lp: ranged rows came back as equalities, each
// with its range column (named "Rg" + row, or the next generic column).
void expect_same_data(const QueriedModel &a, const QueriedModel &b, bool generic, bool as_lp) {
    auto colname = [&](int j) { return generic ? "x" + std::to_string(j + 1) : a.colname[j]; };
    auto rowname = [&](int i) { return generic ? "c" + std::to_string(i + 1) : a.rowname[i]; };
    int ranged = 0;
    for (char s : a.sense) ranged += s == 'R';
    ASSERT_EQ(b.rowname.size(), a.rowname.size());
    ASSERT_EQ(b.colname.size(), a.colname.size() + (as_lp ? ranged : 0));
    EXPECT_EQ(b.numint, a.numint);
    EXPECT_EQ(b.numbin, a.numbin);
    int bad = 0;
    for (size_t j = 0; j < a.colname.size() && bad < 5; ++j) {
        auto at = b.col.find(colname(static_cast<int>(j)));
        ASSERT_NE(at, b.col.end()) << a.colname[j];
        const int k = at->second;
        std::map<std::string, double> want;
        for (const auto &[row, v] : a.entries[j]) {
            const size_t i = std::find(a.rowname.begin(), a.rowname.end(), row) - a.rowname.begin();
            want[rowname(static_cast<int>(i))] = v;
        }
        const bool same = b.obj[k] == a.obj[j] && b.lb[k] == a.lb[j] && b.ub[k] == a.ub[j] &&
                          b.ctype[k] == a.ctype[j] && b.entries[k] == want;
        if (!same) {
            ++bad;
            ADD_FAILURE() << "column " << a.colname[j] << ": obj " << b.obj[k] << " / " << a.obj[j]
                          << ", bounds [" << b.lb[k] << ", " << b.ub[k] << "] / [" << a.lb[j]
                          << ", " << a.ub[j] << "], type " << b.ctype[k] << " / " << a.ctype[j]
                          << ", entries " << b.entries[k].size() << " / " << want.size();
        }
    }
    for (size_t i = 0; i < a.rowname.size() && bad < 5; ++i) {
        EXPECT_EQ(b.rowname[i], rowname(static_cast<int>(i)));
        EXPECT_EQ(b.rhs[i], a.rhs[i]) << a.rowname[i];
        if (as_lp && a.sense[i] == 'R') {
            EXPECT_EQ(b.sense[i], 'E') << a.rowname[i];
            continue;
        }
        EXPECT_EQ(b.sense[i], a.sense[i]) << a.rowname[i];
        if (a.sense[i] == 'R') {
            EXPECT_EQ(b.rng[i], a.rng[i]) << a.rowname[i];
        }
    }
    EXPECT_EQ(b.numsos, a.numsos);
    EXPECT_EQ(b.sostype, a.sostype);
    EXPECT_EQ(b.sosbeg, a.sosbeg);
    EXPECT_EQ(b.soswt, a.soswt);
    std::vector<std::string> members;
    for (const std::string &name : a.sosmember)
        members.push_back(colname(a.col.at(name)));
    EXPECT_EQ(b.sosmember, members);
}

}  // namespace

// The public MIP models written as MPS, LP (RLP when their names do not fit) and SAV files,
// plain and compressed, and read back: the same data, column types, bounds and SOS, value
// for value. There is no MIP optimiser yet, so nothing is solved.
TEST(Road, MipModelsRoundTripToTheSameData) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv"))
        GTEST_SKIP() << "no public MIP models: " << dir << " is absent";
    std::map<std::string, std::string> table = read_optimal_table(dir + "/optimal.tsv");
    ASSERT_FALSE(table.empty());
    const char *const formats[] = {"mps", "mps.gz", "lp", "lp.gz", "sav", "sav.gz"};
    for (const auto &entry : table) {
        const std::string &model = entry.first;
        const std::string source = dir + "/" + model + ".mps.gz";
        Road writer;
        ASSERT_EQ(QVRreadcopyprob(writer.env(), writer.lp(), source.c_str(), nullptr), 0) << model;
        QueriedModel original;
        original.take(writer.env(), writer.lp());
        ASSERT_GT(original.numint + original.numbin, 0) << model;
        int readable = 0;
        ASSERT_EQ(lpf_names_readable(writer.env(), writer.lp(), &readable), 0);
        for (const char *format : formats) {
            SCOPED_TRACE(model + " as " + format);
            const bool lp_file = std::string(format).rfind("lp", 0) == 0;
            const std::string path = ::testing::TempDir() + "road_mip_" +
                                     std::to_string(getpid()) + "_" + model + "." + format;
            ASSERT_EQ(QVRwriteprob(writer.env(), writer.lp(), path.c_str(),
                                   lp_file && !readable ? "RLP" : nullptr),
                      0);
            Road road;
            ASSERT_EQ(QVRreadcopyprob(road.env(), road.lp(), path.c_str(), nullptr), 0);
            std::remove(path.c_str());
            QueriedModel back;
            back.take(road.env(), road.lp());
            expect_same_data(original, back, lp_file && !readable, lp_file);
        }
    }
}
