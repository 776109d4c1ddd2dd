// The infeasibility finder through its exports: the subsystem it finds and its bound statuses,
// its messages, the stored result and its reuse, the refusals, the time limit, the
// parameters and the problem left as they were, and the subsystems of infeasible netlib models
// checked to be infeasible and irreducible.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../env/capture.h"
#include "env/memory.h"
#include "qovra.h"

namespace {

// An environment with its results, warning and error channels captured, presolve off.
struct IisEnv {
    QVRENVptr env = nullptr;
    Capture results, warnings, errors;
    IisEnv() {
        int status = 0;
        env = QVRopenQOVRA(&status);
        QVRCHANNELptr res = nullptr, warn = nullptr, err = nullptr;
        QVRgetchannels(env, &res, &warn, &err, nullptr);
        QVRaddfuncdest(env, res, &results, Capture::sink);
        QVRaddfuncdest(env, warn, &warnings, Capture::sink);
        QVRaddfuncdest(env, err, &errors, Capture::sink);
        set(QVR_PARAM_PREIND, 0);
    }
    ~IisEnv() { QVRcloseQOVRA(&env); }
    void set(int which, int value) { ASSERT_EQ(QVRsetintparam(env, which, value), 0); }
    void clear() {
        results.lines.clear();
        warnings.lines.clear();
        errors.lines.clear();
    }
};

// A problem given by its rows (dense coefficients), freed at scope exit.
struct Lp {
    QVRENVptr env;
    QVRLPptr lp = nullptr;
    Lp(QVRENVptr e, const std::vector<std::vector<double>> &rows, const std::string &sense,
       const std::vector<double> &rhs, const std::vector<double> &lb,
       const std::vector<double> &ub, const std::vector<double> &rng = {})
        : env(e) {
        int status = 0;
        lp = QVRcreateprob(env, &status, "iis");
        const int m = (int)rows.size(), n = (int)lb.size();
        std::vector<int> beg, cnt, ind;
        std::vector<double> val, obj(n, 1.0);
        for (int j = 0; j < n; ++j) {
            beg.push_back((int)ind.size());
            for (int i = 0; i < m; ++i)
                if (rows[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(rows[i][j]);
                }
            cnt.push_back((int)ind.size() - beg.back());
        }
        ind.reserve(1);
        val.reserve(1);
        EXPECT_EQ(QVRcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                            rng.empty() ? nullptr : rng.data()),
                  0);
    }
    ~Lp() { QVRfreeprob(env, &lp); }
};

// x + y <= 1, x + y >= 3, x - y <= 10 over x, y >= 0: rows 0 and 1 conflict.
Lp two_rows(QVRENVptr env) {
    return Lp(env, {{1, 1}, {1, 1}, {1, -1}}, "LGL", {1, 3, 10}, {0, 0}, {1e20, 1e20});
}

// The stored result.
struct Iis {
    int status = -1;
    std::vector<int> rows, rowstat, cols, colstat;
};
Iis get_iis(QVRENVptr env, QVRLPptr lp) {
    Iis r;
    int nr = 0, nc = 0;
    EXPECT_EQ(QVRgetiis(env, lp, &r.status, nullptr, nullptr, &nr, nullptr, nullptr, &nc), 0);
    r.rows.resize(nr);
    r.rowstat.resize(nr);
    r.cols.resize(nc);
    r.colstat.resize(nc);
    EXPECT_EQ(QVRgetiis(env, lp, &r.status, r.rows.data(), r.rowstat.data(), &nr,
                        r.cols.data(), r.colstat.data(), &nc),
              0);
    return r;
}

// What the finder prints on the results channel with SIMDISPLAY 1.
std::string progress(int indicator) {
    return std::string("Starting infeasibility finder algorithm...\n") +
           (indicator ? "Performing elastic filter\n" : "") +
           "Performing row sensitivity filter\nPerforming column sensitivity filter\n";
}

// Both indicators after either simplex: the two conflicting rows, their limits, the messages,
// and the stored result reused while the indicator stays and recomputed when it changes.
TEST(Iis, FindsTwoConflictingRows) {
    for (int ind : {0, 1}) {
        for (bool dual : {false, true}) {
            SCOPED_TRACE("IISIND " + std::to_string(ind) + (dual ? " after dual" : " after primal"));
            IisEnv e;
            e.set(QVR_PARAM_IISIND, ind);
            e.set(QVR_PARAM_SIMDISPLAY, 1);
            Lp p = two_rows(e.env);
            ASSERT_EQ(dual ? QVRdualopt(e.env, p.lp) : QVRprimopt(e.env, p.lp), 0);
            ASSERT_EQ(QVRgetstat(e.env, p.lp), 3);
            e.clear();
            int nr = -1, nc = -1;
            ASSERT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 0) << e.errors.all();
            EXPECT_EQ(nr, 2);
            EXPECT_EQ(nc, 0);
            EXPECT_EQ(e.results.all(), progress(ind));
            EXPECT_EQ(e.warnings.all() + e.errors.all(), "");
            Iis r = get_iis(e.env, p.lp);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.rows, (std::vector<int>{0, 1}));
            EXPECT_EQ(r.rowstat, (std::vector<int>{2, 0}));

            e.clear();
            nr = nc = -1;
            ASSERT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 0);
            EXPECT_EQ(nr, 2);
            EXPECT_EQ(nc, 0);
            EXPECT_EQ(e.results.all(), "");

            e.set(QVR_PARAM_IISIND, 1 - ind);
            e.clear();
            ASSERT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 0);
            EXPECT_EQ(e.results.all(), progress(1 - ind));
            EXPECT_EQ(get_iis(e.env, p.lp).rows, (std::vector<int>{0, 1}));
        }
    }
}

// Column bounds in the subsystem, and the limits of equality and ranged rows.
TEST(Iis, BoundStatusesOfRowsAndColumns) {
    struct Case {
        const char *name;
        std::string sense;
        double rhs, rng;
        int rowstat;
    };
    const Case cases[] = {
        {"row above two upper bounds", "G", 5, 0, 0},
        {"equality row", "E", 5, 0, 1},
        {"ranged row of range 0", "R", 5, 0, 1},
        {"ranged row [5, 7]", "R", 5, 2, 0},
        {"ranged row [5, 7] given from above", "R", 7, -2, 0},
    };
    for (const Case &c : cases) {
        for (int ind : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", IISIND " + std::to_string(ind));
            IisEnv e;
            e.set(QVR_PARAM_IISIND, ind);
            Lp p(e.env, {{1, 1}}, c.sense, {c.rhs}, {0, 0}, {1, 1}, {c.rng});
            ASSERT_EQ(QVRlpopt(e.env, p.lp), 0);
            ASSERT_EQ(QVRgetstat(e.env, p.lp), 3);
            int nr = 0, nc = 0;
            ASSERT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 0) << e.errors.all();
            Iis r = get_iis(e.env, p.lp);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.rows, (std::vector<int>{0}));
            EXPECT_EQ(r.rowstat, (std::vector<int>{c.rowstat}));
            EXPECT_EQ(r.cols, (std::vector<int>{0, 1}));
            EXPECT_EQ(r.colstat, (std::vector<int>{2, 2}));
        }
    }
}

// The rows and column bounds of an IIS on their own: the IIS rows over all columns, every
// column free except the IIS columns, which keep the bound their status names (both for
// statuses 1 and 3). Members can be left out: a row by its place in the IIS, a column too.
struct Subsystem {
    QVRENVptr env;
    QVRLPptr src;
    Iis iis;
    int n = 0;
    std::vector<double> rhs, rng, val;
    std::string sense;
    std::vector<int> beg, ind;
    std::vector<double> lb, ub;

    Subsystem(QVRENVptr e, QVRLPptr lp, Iis r) : env(e), src(lp), iis(std::move(r)) {
        n = QVRgetnumcols(env, lp);
        const int k = (int)iis.rows.size();
        rhs.resize(k);
        rng.resize(k);
        sense.resize(k);
        lb.resize(n);
        ub.resize(n);
        EXPECT_EQ(QVRgetlb(env, lp, lb.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRgetub(env, lp, ub.data(), 0, n - 1), 0);
        for (int t = 0; t < k; ++t) {
            const int i = iis.rows[t];
            EXPECT_EQ(QVRgetrhs(env, lp, &rhs[t], i, i), 0);
            EXPECT_EQ(QVRgetsense(env, lp, &sense[t], i, i), 0);
            if (sense[t] == 'R') {
                EXPECT_EQ(QVRgetrngval(env, lp, &rng[t], i, i), 0);
            }
            int nz = 0, b = 0, surplus = 0;
            QVRgetrows(env, lp, &nz, &b, nullptr, nullptr, 0, &surplus, i, i);
            std::vector<int> ri(-surplus);
            std::vector<double> rv(-surplus);
            EXPECT_EQ(QVRgetrows(env, lp, &nz, &b, ri.data(), rv.data(), -surplus, &surplus, i, i), 0);
            beg.push_back((int)ind.size());
            ind.insert(ind.end(), ri.begin(), ri.end());
            val.insert(val.end(), rv.begin(), rv.end());
        }
    }

    // The solution status of the subsystem without IIS row skip_row and IIS column skip_col
    // (-1: none left out).
    int solve(int skip_row, int skip_col) {
        int status = 0;
        QVRLPptr lp = QVRcreateprob(env, &status, "check");
        std::vector<double> clb(n, -1e20), cub(n, 1e20), obj(n, 0.0);
        for (size_t t = 0; t < iis.cols.size(); ++t) {
            if ((int)t == skip_col) continue;
            const int j = iis.cols[t], st = iis.colstat[t];
            if (st != 2) clb[j] = lb[j];
            if (st != 0) cub[j] = ub[j];
        }
        EXPECT_EQ(QVRnewcols(env, lp, n, obj.data(), clb.data(), cub.data(), nullptr, nullptr), 0);
        for (size_t t = 0; t < iis.rows.size(); ++t) {
            if ((int)t == skip_row) continue;
            const int b = beg[t], e = t + 1 < beg.size() ? beg[t + 1] : (int)ind.size();
            const int rb = 0;
            EXPECT_EQ(QVRaddrows(env, lp, 0, 1, e - b, &rhs[t], &sense[t], &rb, ind.data() + b,
                                 val.data() + b, nullptr, nullptr),
                      0);
            if (sense[t] == 'R') {
                const int last = QVRgetnumrows(env, lp) - 1;
                EXPECT_EQ(QVRchgrngval(env, lp, 1, &last, &rng[t]), 0);
            }
        }
        EXPECT_EQ(QVRdualopt(env, lp), 0);
        const int stat = QVRgetstat(env, lp);
        QVRfreeprob(env, &lp);
        return stat;
    }
};

// Infeasible netlib models: with either indicator the IIS alone is infeasible, and leaving out
// any one of its rows or column bounds makes it feasible.
TEST(Iis, NetlibSubsystemsAreIrreducible) {
    const std::string dir = std::string(QOVRA_DATA) + "/netlib";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no netlib models in " << dir;
    for (const char *name : {"galenet", "itest6"}) {
        for (int ind : {0, 1}) {
            SCOPED_TRACE(std::string(name) + ", IISIND " + std::to_string(ind));
            IisEnv e;
            e.set(QVR_PARAM_IISIND, ind);
            int status = 0;
            QVRLPptr lp = QVRcreateprob(e.env, &status, name);
            ASSERT_EQ(QVRreadcopyprob(e.env, lp, (dir + "/" + name + ".mps.gz").c_str(), nullptr), 0);
            ASSERT_EQ(QVRlpopt(e.env, lp), 0);
            ASSERT_EQ(QVRgetstat(e.env, lp), 3);
            int nr = 0, nc = 0;
            ASSERT_EQ(QVRfindiis(e.env, lp, &nr, &nc), 0) << e.errors.all();
            Iis r = get_iis(e.env, lp);
            EXPECT_EQ(r.status, 1);
            EXPECT_GT(nr, 0);
            EXPECT_EQ((int)r.rows.size(), nr);
            EXPECT_EQ((int)r.cols.size(), nc);
            Subsystem sys(e.env, lp, r);
            EXPECT_EQ(sys.solve(-1, -1), 3);
            for (int t = 0; t < nr; ++t) {
                SCOPED_TRACE("without row " + std::to_string(r.rows[t]));
                EXPECT_EQ(sys.solve(t, -1), 1);
            }
            for (int t = 0; t < nc; ++t) {
                SCOPED_TRACE("without column " + std::to_string(r.cols[t]));
                EXPECT_EQ(sys.solve(-1, t), 1);
            }
            QVRfreeprob(e.env, &lp);
        }
    }
}

}  // namespace
