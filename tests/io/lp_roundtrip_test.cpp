// Round trips over the public models: every netlib and miplib3 model read from MPS, written as
// an LP file (plain and compressed) and read back has the same counts, types, bounds and
// coefficients; a ranged row comes back as an equality with its "Rg" column, and netlib models
// keep their optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "../env/data_dir.h"
#include "io/lp_format.h"
#include "io_env.h"
#include "public_models.h"
#include "lp_result.h"
#include "mps_result.h"
#include "model/solution_status.h"
#include "qovra.h"

namespace {

bool close(double a, double b) { return std::fabs(a - b) <= 1e-14 * std::max(1.0, std::fabs(a)); }

// The model m (read from MPS) against the LP arrays r read back from its LP file, written with
// the model's names or with generic ones.
void compare(const MpsResult &m, const LpResult &r, bool generic) {
    int nranged = 0;
    for (int i = 0; i < m.nrows; ++i) nranged += m.sense[i] == 'R';
    ASSERT_EQ(r.nrows, m.nrows);
    ASSERT_EQ(r.ncols, m.ncols + nranged);
    std::unordered_map<std::string, int> at;
    for (int j = 0; j < r.ncols; ++j) at[r.colname[j]] = j;
    auto colname = [&](int j) { return generic ? "x" + std::to_string(j + 1) : std::string(m.colname[j]); };
    auto rowname = [&](int i) { return generic ? "c" + std::to_string(i + 1) : std::string(m.rowname[i]); };
    int nz = 0, t = m.ncols;
    for (int j = 0; j < m.ncols; ++j) {
        auto f = at.find(colname(j));
        ASSERT_NE(f, at.end()) << m.colname[j];
        int k = f->second;
        EXPECT_TRUE(close(r.obj[k], m.obj[j])) << m.colname[j];
        EXPECT_TRUE(close(r.lb[k], m.lb[j]) && close(r.ub[k], m.ub[j])) << m.colname[j];
        char type = m.ctype ? m.ctype[j] : 'C';
        EXPECT_EQ(r.ctype[k], type) << m.colname[j];
        ASSERT_EQ(r.matcnt[k], m.matcnt[j]) << m.colname[j];
        for (int e = m.matbeg[j]; e < m.matbeg[j] + m.matcnt[j]; ++e, ++nz)
            EXPECT_TRUE(close(r.coef(m.matind[e], k), m.matval[e])) << m.colname[j];
    }
    for (int i = 0; i < m.nrows; ++i) {
        SCOPED_TRACE(m.rowname[i]);
        EXPECT_EQ(r.rowname[i], rowname(i));
        EXPECT_TRUE(close(r.rhs[i], m.rhs[i]));
        if (m.sense[i] != 'R') {
            EXPECT_EQ(r.sense[i], m.sense[i]);
            continue;
        }
        EXPECT_EQ(r.sense[i], 'E');
        auto f = at.find(generic ? "x" + std::to_string(++t) : "Rg" + rowname(i));
        ASSERT_NE(f, at.end());
        EXPECT_EQ(r.coef(i, f->second), -1.0);
        double v = m.rngval[i];
        EXPECT_TRUE(close(r.lb[f->second], std::min(v, 0.0)));
        EXPECT_TRUE(close(r.ub[f->second], std::max(v, 0.0)));
    }
}

// The problem of an MPS model built through the public functions, column types included.
QVRLPptr build(QVRENVptr env, const MpsResult &m) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "model");
    if (status) return nullptr;
    bool integer = false;
    for (int j = 0; m.ctype && j < m.ncols; ++j) integer = integer || m.ctype[j] != 'C';
    status = QVRnewcols(env, lp, m.ncols, m.obj, m.lb, m.ub, integer ? m.ctype : nullptr,
                        m.colname);
    std::vector<int> rbeg(m.nrows + 1, 0), rind, cnt(m.nrows, 0);
    std::vector<double> rval;
    for (int j = 0; j < m.ncols; ++j)
        for (int e = m.matbeg[j]; e < m.matbeg[j] + m.matcnt[j]; ++e) ++rbeg[m.matind[e] + 1];
    for (int i = 0; i < m.nrows; ++i) rbeg[i + 1] += rbeg[i];
    rind.resize(rbeg[m.nrows]);
    rval.resize(rbeg[m.nrows]);
    for (int j = 0; j < m.ncols; ++j)
        for (int e = m.matbeg[j]; e < m.matbeg[j] + m.matcnt[j]; ++e) {
            int i = m.matind[e];
            rind[rbeg[i] + cnt[i]] = j;
            rval[rbeg[i] + cnt[i]++] = m.matval[e];
        }
    if (!status)
        status = QVRaddrows(env, lp, 0, m.nrows, rbeg[m.nrows], m.rhs, m.sense, rbeg.data(),
                            rind.data(), rval.data(), nullptr, m.rowname);
    if (!status && m.rngval) {
        std::vector<int> idx(m.nrows);
        for (int i = 0; i < m.nrows; ++i) idx[i] = i;
        status = QVRchgrngval(env, lp, m.nrows, idx.data(), m.rngval);
    }
    if (status) QVRfreeprob(env, &lp);
    return lp;
}

void round_trip(const char *set, bool solve) {
    std::vector<std::string> files = public_models(set);
    if (files.empty()) GTEST_SKIP() << test_data_dir() << "/" << set << " is absent";
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        CapturedEnv ce;
        MpsResult m;
        m.read(ce.env, f);
        ASSERT_EQ(m.status, 0) << ce.error;
        QVRLPptr lp = build(ce.env, m);
        ASSERT_NE(lp, nullptr) << ce.error;
        double expected = 0.0;
        int expected_stat = 0;
        if (solve) {
            ASSERT_EQ(QVRlpopt(ce.env, lp), 0);
            expected_stat = QVRgetstat(ce.env, lp);
            if (expected_stat == SOLSTAT_OPTIMAL) QVRgetobjval(ce.env, lp, &expected);
        }
        for (const char *suffix : {".lp", ".lp.gz"}) {
            SCOPED_TRACE(suffix);
            std::string path = testing::TempDir() + "qovra_rt_" + std::to_string(getpid()) + "_" +
                               std::filesystem::path(f).stem().stem().string() + suffix;
            // Names an LP file cannot hold ("0001", "E1", "R-1") are written generic.
            int readable = 0;
            ASSERT_EQ(lpf_names_readable(ce.env, lp, &readable), 0);
            bool generic = !readable;
            ASSERT_EQ(generic ? QVRlprewrite(ce.env, lp, path.c_str())
                              : QVRlpwrite(ce.env, lp, path.c_str()),
                      0)
                << ce.error;
            LpResult r;
            r.read(ce.env, path.c_str(), 1);
            ASSERT_EQ(r.status, 0) << ce.error;
            compare(m, r, generic);
            if (solve && suffix[3] == '\0') {
                int status = 0;
                QVRLPptr back = QVRcreateprob(ce.env, &status, "back");
                ASSERT_EQ(QVRreadcopyprob(ce.env, back, path.c_str(), nullptr), 0) << ce.error;
                ASSERT_EQ(QVRlpopt(ce.env, back), 0);
                EXPECT_EQ(QVRgetstat(ce.env, back), expected_stat);
                double objval = 0.0;
                // The columns come back in another order, so the simplex takes another path:
                // on etamacro the two optima differ by 5.5e-9 (bench_netlib finds the simplex
                // within 2e-8 of the published value there).
                if (expected_stat == SOLSTAT_OPTIMAL && !QVRgetobjval(ce.env, back, &objval)) {
                    EXPECT_NEAR(objval, expected, 1e-8 * std::max(1.0, std::fabs(expected)));
                }
                QVRfreeprob(ce.env, &back);
            }
            std::remove(path.c_str());
        }
        QVRfreeprob(ce.env, &lp);
    }
}

TEST(LpRoundTrip, Netlib) { round_trip("netlib", true); }
TEST(LpRoundTrip, Miplib3) { round_trip("miplib3", false); }

}  // namespace
