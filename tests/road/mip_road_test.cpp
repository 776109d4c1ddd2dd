// The road of a MIP request on the ten easy public MIPLIB models: read, QVRmipopt with the
// default settings and a relative gap of 1e-6 on 1, 2 and 4 threads, the status and objective
// against the table, the incumbent checked against the rows, bounds and integrality of the
// model as read, and the model written as MPS, LP and SAV and read back to the same optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "io/lp_format.h"
#include "qovra.h"

namespace {

const char *const kEasy[] = {"p0033",   "p0201",   "p0282",  "lseu", "flugpl",
                             "egout",   "stein27", "mod008", "vpm1", "bell5"};

double rel_err(double value, double expected) {
    return std::fabs(value - expected) / std::max(1.0, std::fabs(expected));
}

struct MipRun {
    int code = -1, status = 0;
    double objective = 0.0;
    std::vector<double> x;
};

MipRun solve(TestEnv &t, QVRLPptr lp, int threads) {
    QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, threads);
    QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-6);
    QVRsetdblparam(t.env, QVR_PARAM_TILIM, 60.0);
    MipRun r;
    r.code = QVRmipopt(t.env, lp);
    r.status = QVRgetstat(t.env, lp);
    if (QVRgetmipobjval(t.env, lp, &r.objective) == 0) {
        r.x.assign(QVRgetnumcols(t.env, lp), 0.0);
        EXPECT_EQ(QVRgetmipx(t.env, lp, r.x.data(), 0, static_cast<int>(r.x.size()) - 1), 0);
    }
    return r;
}

// The incumbent against the model's own data: every row within 1e-6 (relative to the row's
// size), every bound within 1e-6 and every integer column within 1e-5 of an integer.
void expect_feasible(TestEnv &t, QVRLPptr lp, const std::vector<double> &x) {
    const int n = QVRgetnumcols(t.env, lp), m = QVRgetnumrows(t.env, lp);
    ASSERT_EQ(static_cast<int>(x.size()), n);
    std::vector<double> lb(n), ub(n), rhs(m), range(m, 0.0), activity(m, 0.0), size(m, 1.0);
    std::vector<char> ctype(n), sense(m);
    ASSERT_EQ(QVRgetlb(t.env, lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(QVRgetub(t.env, lp, ub.data(), 0, n - 1), 0);
    ASSERT_EQ(QVRgetctype(t.env, lp, ctype.data(), 0, n - 1), 0);
    ASSERT_EQ(QVRgetrhs(t.env, lp, rhs.data(), 0, m - 1), 0);
    ASSERT_EQ(QVRgetsense(t.env, lp, sense.data(), 0, m - 1), 0);
    QVRgetrngval(t.env, lp, range.data(), 0, m - 1);
    const int nz = QVRgetnumnz(t.env, lp);
    std::vector<int> beg(n + 1), ind(std::max(nz, 1));
    std::vector<double> val(std::max(nz, 1));
    int got = 0, surplus = 0;
    ASSERT_EQ(QVRgetcols(t.env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                         n - 1),
              0);
    beg[n] = got;
    for (int j = 0; j < n; ++j) {
        EXPECT_GE(x[j], lb[j] - 1e-6) << "column " << j;
        EXPECT_LE(x[j], ub[j] + 1e-6) << "column " << j;
        if (ctype[j] == 'B' || ctype[j] == 'I') {
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << "column " << j;
        }
        for (int k = beg[j]; k < beg[j + 1]; ++k) {
            activity[ind[k]] += val[k] * x[j];
            size[ind[k]] = std::max(size[ind[k]], std::fabs(val[k] * x[j]));
        }
    }
    for (int i = 0; i < m; ++i) {
        const double tol = 1e-6 * std::max(size[i], std::fabs(rhs[i]));
        double low = rhs[i], high = rhs[i];
        if (sense[i] == 'L') low = -1e300;
        if (sense[i] == 'G') high = 1e300;
        if (sense[i] == 'R') {
            low = std::min(rhs[i], rhs[i] + range[i]);
            high = std::max(rhs[i], rhs[i] + range[i]);
        }
        EXPECT_GE(activity[i], low - tol) << "row " << i;
        EXPECT_LE(activity[i], high + tol) << "row " << i;
    }
}

// The table's optima of the easy models; skips when the public models are absent.
struct EasyModels {
    std::string dir = test_data_dir() + "/miplib3";
    std::map<std::string, std::string> table;
    bool present() {
        if (!file_exists(dir + "/optimal.tsv")) return false;
        table = read_optimal_table(dir + "/optimal.tsv");
        return true;
    }
    double optimum(const char *name) { return std::stod(table.at(name)); }
    std::string source(const char *name) { return dir + "/" + name + ".mps.gz"; }
};

// One thread count per instance; the ThreadSanitizer stage runs the parallel ones.
class MipRoadOnThreads : public ::testing::TestWithParam<int> {};

TEST_P(MipRoadOnThreads, EasyPublicModelsSolve) {
    EasyModels easy;
    if (!easy.present()) GTEST_SKIP() << "no public MIP models: " << easy.dir << " is absent";
    const int threads = GetParam();
    for (const char *name : kEasy) {
        ASSERT_TRUE(easy.table.count(name)) << name;
        const double want = easy.optimum(name);
        SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads));
        TestEnv t;
        int st = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &st, name);
        ASSERT_EQ(QVRreadcopyprob(t.env, lp, easy.source(name).c_str(), nullptr), 0);
        const MipRun r = solve(t, lp, threads);
        EXPECT_EQ(r.code, 0) << t.errors.all();
        EXPECT_TRUE(r.status == 101 || r.status == 102) << r.status;
        EXPECT_LE(rel_err(r.objective, want), 1e-6) << r.objective << " against " << want;
        expect_feasible(t, lp, r.x);
        QVRfreeprob(t.env, &lp);
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, MipRoadOnThreads, ::testing::Values(1, 2, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "threads" + std::to_string(info.param);
                         });

// Written and read back in each format, every easy model solves to the same optimum.
TEST(MipRoad, EasyPublicModelsRoundTrip) {
    EasyModels easy;
    if (!easy.present()) GTEST_SKIP() << "no public MIP models: " << easy.dir << " is absent";
    for (const char *name : kEasy) {
        ASSERT_TRUE(easy.table.count(name)) << name;
        const double want = easy.optimum(name);
        TestEnv writer;
        int st = 0;
        QVRLPptr original = QVRcreateprob(writer.env, &st, name);
        ASSERT_EQ(QVRreadcopyprob(writer.env, original, easy.source(name).c_str(), nullptr), 0);
        int readable = 0;
        ASSERT_EQ(lpf_names_readable(writer.env, original, &readable), 0);
        for (const char *format : {"mps", "lp", "sav"}) {
            SCOPED_TRACE(std::string(name) + " as " + format);
            const bool lp_file = std::string(format) == "lp";
            const std::string path = ::testing::TempDir() + "mip_road_" +
                                     std::to_string(getpid()) + "_" + name + "." + format;
            ASSERT_EQ(QVRwriteprob(writer.env, original, path.c_str(),
                                   lp_file && !readable ? "RLP" : nullptr),
                      0);
            TestEnv t;
            QVRLPptr lp = QVRcreateprob(t.env, &st, name);
            ASSERT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
            std::remove(path.c_str());
            const MipRun r = solve(t, lp, 1);
            EXPECT_EQ(r.code, 0) << t.errors.all();
            EXPECT_TRUE(r.status == 101 || r.status == 102) << r.status;
            EXPECT_LE(rel_err(r.objective, want), 1e-6) << r.objective << " against " << want;
            QVRfreeprob(t.env, &lp);
        }
        QVRfreeprob(writer.env, &original);
    }
}

}  // namespace
