// The infeasibility finder through its exports: the subsystem it finds and its bound statuses,
// its messages, the stored result and its reuse, the refusals, the time limit, the
// parameters and the problem left as they were, and the subsystems of infeasible netlib models
// checked to be infeasible and irreducible.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "iis_models.h"
#include "env/memory.h"
#include "qovra.h"

namespace {

// x_j >= 1 for j < k and x_0 + ... + x_{k-1} <= k - 1: every row needed, and a simplex run
// from the slack basis takes k or so iterations.
Lp many_rows(QVRENVptr env, int k) {
    std::vector<std::vector<double>> rows(k + 1, std::vector<double>(k, 0.0));
    for (int j = 0; j < k; ++j) rows[j][j] = rows[k][j] = 1.0;
    std::vector<double> rhs(k + 1, 1.0);
    rhs[k] = k - 1;
    return Lp(env, rows, std::string(k, 'G') + "L", rhs, std::vector<double>(k, 0.0),
              std::vector<double>(k, 1e20));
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

// What a run must leave as it was: the parameters it changes for its sub-problem, and the
// problem's data, solution, status and basis.
struct Snapshot {
    std::vector<int> ints;
    std::vector<double> dbls;
    int stat = 0;
    std::vector<double> obj, lb, ub, rhs, x, pi, slack, dj;
    std::vector<int> cstat, rstat;
    bool operator==(const Snapshot &) const = default;
};
const int kIntParams[] = {QVR_PARAM_LPMETHOD, QVR_PARAM_PREIND,     QVR_PARAM_AGGIND,
                          QVR_PARAM_ADVIND,   QVR_PARAM_PPRIIND,    QVR_PARAM_SIMDISPLAY,
                          QVR_PARAM_BASINTERVAL};
const int kDblParams[] = {QVR_PARAM_OBJLLIM, QVR_PARAM_OBJULIM, QVR_PARAM_TILIM};

Snapshot snapshot(QVRENVptr env, QVRLPptr lp) {
    Snapshot s;
    for (int p : kIntParams) {
        int v = 0;
        EXPECT_EQ(QVRgetintparam(env, p, &v), 0);
        s.ints.push_back(v);
    }
    for (int p : kDblParams) {
        double v = 0;
        EXPECT_EQ(QVRgetdblparam(env, p, &v), 0);
        s.dbls.push_back(v);
    }
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
    s.obj.resize(n);
    s.lb.resize(n);
    s.ub.resize(n);
    s.x.resize(n);
    s.dj.resize(n);
    s.cstat.resize(n);
    s.rhs.resize(m);
    s.pi.resize(m);
    s.slack.resize(m);
    s.rstat.resize(m);
    EXPECT_EQ(QVRgetobj(env, lp, s.obj.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetlb(env, lp, s.lb.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetub(env, lp, s.ub.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetrhs(env, lp, s.rhs.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRsolution(env, lp, &s.stat, nullptr, s.x.data(), s.pi.data(), s.slack.data(),
                          s.dj.data()),
              0);
    EXPECT_EQ(QVRgetbase(env, lp, s.cstat.data(), s.rstat.data()), 0);
    return s;
}

// Values of the changed parameters that differ from the ones the finder gives its sub-problem.
void set_other_params(IisEnv &e) {
    const int ints[] = {1, 1, 3, 2, 2, 2, 77};
    for (size_t k = 0; k < std::size(kIntParams); ++k) e.set(kIntParams[k], ints[k]);
    ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_OBJLLIM, -5e6), 0);
    ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_OBJULIM, 5e6), 0);
    ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_TILIM, 1e5), 0);
}

// Sleeps through each simplex callback, so that a time limit of 0 stops a run at its first check.
int slow_callback(QVRENVptr, void *, int, void *) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return 0;
}

// A problem the finder refuses: what prepare leaves gives the code and the message, the counts
// stay untouched and no record is made.
TEST(Iis, Refusals) {
    struct Case {
        const char *name;
        std::function<void(IisEnv &, Lp &)> prepare;
        int code;
    };
    const Case cases[] = {
        {"never solved", [](IisEnv &, Lp &) {}, 1702},
        {"optimal",
         [](IisEnv &e, Lp &p) {
             const int i = 1;
             const double rhs = 0.5;
             ASSERT_EQ(QVRchgrhs(e.env, p.lp, 1, &i, &rhs), 0);
             ASSERT_EQ(QVRdualopt(e.env, p.lp), 0);
         },
         1703},
        {"simplex stopped by the time limit",
         [](IisEnv &e, Lp &p) {
             ASSERT_EQ(QVRsetlpcallbackfunc(e.env, slow_callback, nullptr), 0);
             ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_TILIM, 0.0), 0);
             Lp q = many_rows(e.env, 40);
             std::swap(p.lp, q.lp);
             ASSERT_EQ(QVRprimopt(e.env, p.lp), 0);
             ASSERT_EQ(QVRgetstat(e.env, p.lp), 11);
             ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_TILIM, 1e75), 0);
             ASSERT_EQ(QVRsetlpcallbackfunc(e.env, nullptr, nullptr), 0);
         },
         1704},
        {"barrier without crossover",
         [](IisEnv &e, Lp &p) {
             e.set(QVR_PARAM_BARCROSSALG, -1);
             ASSERT_EQ(QVRbaropt(e.env, p.lp), 0);
         },
         1707},
        {"MIP",
         [](IisEnv &e, Lp &p) {
             ASSERT_EQ(QVRdualopt(e.env, p.lp), 0);
             const int j = 0;
             const char type = 'I';
             ASSERT_EQ(QVRchgctype(e.env, p.lp, 1, &j, &type), 0);
         },
         1017},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IisEnv e;
        Lp p = two_rows(e.env);
        c.prepare(e, p);
        e.clear();
        int nr = -7, nc = -7;
        EXPECT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), c.code);
        EXPECT_EQ(nr, -7);
        EXPECT_EQ(nc, -7);
        char line[512];
        ASSERT_NE(QVRgeterrorstring(e.env, c.code, line), nullptr);
        EXPECT_EQ(e.errors.all(), std::string(line));
        EXPECT_EQ(QVRgetiis(e.env, p.lp, nullptr, nullptr, nullptr, &nr, nullptr, nullptr, &nc),
                  c.code == 1017 ? 1017 : 1701);
    }

    IisEnv e;
    Lp p = two_rows(e.env);
    ASSERT_EQ(QVRdualopt(e.env, p.lp), 0);
    int nr = -7;
    e.clear();
    EXPECT_EQ(QVRfindiis(e.env, p.lp, &nr, nullptr), 1004);
    EXPECT_EQ(nr, -7);
    EXPECT_EQ(e.errors.all(), "QOVRA Error  1004: Null pointer for required data.\n");
    e.clear();
    EXPECT_EQ(QVRgetiis(e.env, p.lp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1701);
    EXPECT_EQ(e.errors.all(), "QOVRA Error  1701: No IIS information exists.\n");
}

// The optimal refusal in the message the caller sees.
TEST(Iis, FeasibleProblemMessage) {
    IisEnv e;
    Lp p(e.env, {{1, 1}}, "L", {1}, {0, 0}, {1e20, 1e20});
    ASSERT_EQ(QVRlpopt(e.env, p.lp), 0);
    e.clear();
    int nr = 0, nc = 0;
    EXPECT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 1703);
    EXPECT_EQ(e.errors.all(), "QOVRA Error  1703: Problem is feasible; no IIS available.\n");
}

// When the time runs out while rows are tested, the rows not yet tested stay in the result,
// marked partial, and the three time-limit lines follow whatever SIMDISPLAY says. Every
// simplex callback sleeps, so the tests of 41 needed rows outlast the limit.
TEST(Iis, PartialResultAtTheTimeLimit) {
    IisEnv e;
    Lp p = many_rows(e.env, 40);
    ASSERT_EQ(QVRdualopt(e.env, p.lp), 0);
    ASSERT_EQ(QVRgetstat(e.env, p.lp), 3);
    ASSERT_EQ(QVRsetlpcallbackfunc(e.env, slow_callback, nullptr), 0);
    ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_TILIM, 0.05), 0);
    e.set(QVR_PARAM_SIMDISPLAY, 0);
    e.clear();
    int nr = 0, nc = 0;
    ASSERT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 0) << e.errors.all();
    EXPECT_EQ(e.results.all(), "Infeasibility Finder Algorithm exceeded time limit.\n"
                               "Partial infeasibility output available.\n");
    Iis r = get_iis(e.env, p.lp);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(nr, 41);
    EXPECT_EQ(nc, 0);
}

// A run that succeeds and one that fails (no time at all without the elastic filter) both
// leave the parameters and the problem as they were; the failure reports its code and then
// 1706, sets the counts to 0 and leaves no record.
TEST(Iis, LeavesParametersAndProblem) {
    for (bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "after dual" : "after primal");
        IisEnv e;
        Lp p = two_rows(e.env);
        ASSERT_EQ(dual ? QVRdualopt(e.env, p.lp) : QVRprimopt(e.env, p.lp), 0);
        set_other_params(e);
        const Snapshot before = snapshot(e.env, p.lp);
        int nr = 0, nc = 0;
        ASSERT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 0);
        EXPECT_TRUE(snapshot(e.env, p.lp) == before);

        // With the elastic filter its first solve runs out of time, without it the first
        // solve of the filters; the failure frees the record, so the second run recomputes.
        ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_TILIM, 0.0), 0);
        for (int ind : {1, 0}) {
            SCOPED_TRACE("IISIND " + std::to_string(ind));
            e.set(QVR_PARAM_IISIND, ind);
            const Snapshot limited = snapshot(e.env, p.lp);
            e.clear();
            nr = nc = 5;
            EXPECT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 1712);
            EXPECT_EQ(nr, 0);
            EXPECT_EQ(nc, 0);
            EXPECT_EQ(e.errors.all(), "QOVRA Error  1712: Time limit exceeded on IIS subproblem.\n"
                                      "QOVRA Error  1706: Unable to compute an IIS.\n");
            EXPECT_EQ(QVRgetiis(e.env, p.lp, nullptr, nullptr, nullptr, &nr, nullptr, nullptr, &nc),
                      1701);
            EXPECT_TRUE(snapshot(e.env, p.lp) == limited);
        }
    }
}

// Every allocation of a run fails in turn, with either indicator: the run reports its failure
// (and 1706), leaves no record, the counts 0, the parameters and the problem as they were,
// and the next run finds the subsystem.
TEST(Iis, AllocationFailures) {
    for (int ind : {0, 1}) {
        SCOPED_TRACE("IISIND " + std::to_string(ind));
        long total = 0;
        {
            IisEnv e;
            e.set(QVR_PARAM_IISIND, ind);
            Lp p = two_rows(e.env);
            ASSERT_EQ(QVRdualopt(e.env, p.lp), 0);
            int nr = 0, nc = 0;
            mem_fail_allocation(-1);
            ASSERT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 0);
            total = mem_allocations_counted();
        }
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
            IisEnv e;
            e.set(QVR_PARAM_IISIND, ind);
            Lp p = two_rows(e.env);
            ASSERT_EQ(QVRdualopt(e.env, p.lp), 0);
            const Snapshot before = snapshot(e.env, p.lp);
            e.clear();
            int nr = -1, nc = -1;
            mem_fail_allocation(k);
            const int status = QVRfindiis(e.env, p.lp, &nr, &nc);
            mem_fail_allocation(-1);
            if (status == 0) {
                EXPECT_EQ(get_iis(e.env, p.lp).rows, (std::vector<int>{0, 1}));
                continue;
            }
            // Out of memory, or, when the sub-problem itself cannot be made, the failure to
            // load it.
            ASSERT_TRUE(status == 1001 || status == 1709) << status;
            char line[512];
            ASSERT_NE(QVRgeterrorstring(e.env, status, line), nullptr);
            EXPECT_EQ(e.errors.all(), std::string(line) + "QOVRA Error  1706: Unable to compute an IIS.\n");
            EXPECT_EQ(nr, 0);
            EXPECT_EQ(nc, 0);
            EXPECT_EQ(QVRgetiis(e.env, p.lp, nullptr, nullptr, nullptr, &nr, nullptr, nullptr, &nc),
                      1701);
            EXPECT_TRUE(snapshot(e.env, p.lp) == before);
            ASSERT_EQ(QVRfindiis(e.env, p.lp, &nr, &nc), 0);
            EXPECT_EQ(get_iis(e.env, p.lp).rows, (std::vector<int>{0, 1}));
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
    for (const char *name : {"galenet", "itest6", "forest6", "klein1"}) {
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
