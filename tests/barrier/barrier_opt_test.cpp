// The barrier optimiser through its exports: results, limits and continued runs, the direct
// answers for problems without rows or columns, presolve, the method codes and the crossover.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "qovra.h"

namespace {

// An environment with its results, warning and error channels captured.
struct BarEnv {
    QVRENVptr env = nullptr;
    Capture results, errors;
    BarEnv() {
        int status = 0;
        env = QVRopenQOVRA(&status);
        QVRCHANNELptr res = nullptr, err = nullptr;
        QVRgetchannels(env, &res, nullptr, &err, nullptr);
        QVRaddfuncdest(env, res, &results, Capture::sink);
        QVRaddfuncdest(env, err, &errors, Capture::sink);
        QVRsetintparam(env, QVR_PARAM_PREIND, 0);
    }
    ~BarEnv() { QVRcloseQOVRA(&env); }
    void set(int which, int value) { ASSERT_EQ(QVRsetintparam(env, which, value), 0); }
};

// A problem loaded column-wise; freed at scope exit.
struct Lp {
    QVRENVptr env;
    QVRLPptr lp = nullptr;
    Lp(QVRENVptr e, int objsen, const std::vector<double> &obj, const std::vector<double> &rhs,
       const std::vector<char> &sense, const std::vector<std::vector<std::pair<int, double>>> &cols,
       const std::vector<double> &lb, const std::vector<double> &ub)
        : env(e) {
        int status = 0;
        // Empty inputs still need addresses: the loader takes NULL for a missing array.
        auto addr = [](auto &v) { v.reserve(1); return v.data(); };
        lp = QVRcreateprob(env, &status, "bar");
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        for (const auto &c : cols) {
            beg.push_back((int)ind.size());
            cnt.push_back((int)c.size());
            for (auto [r, v] : c) {
                ind.push_back(r);
                val.push_back(v);
            }
        }
        std::vector<double> o = obj, r = rhs, l = lb, u = ub;
        std::vector<char> sn = sense;
        EXPECT_EQ(QVRcopylp(env, lp, (int)obj.size(), (int)rhs.size(), objsen, addr(o), addr(r),
                            addr(sn), addr(beg), addr(cnt), addr(ind), addr(val), addr(l),
                            addr(u), nullptr),
                  0);
    }
    ~Lp() { QVRfreeprob(env, &lp); }
    std::vector<double> x() {
        std::vector<double> v(QVRgetnumcols(env, lp));
        EXPECT_EQ(QVRgetx(env, lp, v.data(), 0, (int)v.size() - 1), 0);
        return v;
    }
    double obj() {
        double v = 0.0;
        EXPECT_EQ(QVRgetobjval(env, lp, &v), 0);
        return v;
    }
};

// min x1 + x2, x1 + 2 x2 >= 2, 3 x1 + x2 >= 3, x >= 0: optimum 1.4 at (0.8, 0.6).
Lp small_lp(QVRENVptr env) {
    return Lp(env, 1, {1, 1}, {2, 3}, {'G', 'G'}, {{{0, 1}, {1, 3}}, {{0, 2}, {1, 1}}}, {0, 0},
              {1e20, 1e20});
}

void expect_small_optimum(Lp &p, double tol) {
    EXPECT_EQ(QVRgetstat(p.env, p.lp), 1);
    EXPECT_NEAR(p.obj(), 1.4, tol);
    const std::vector<double> x = p.x();
    EXPECT_NEAR(x[0], 0.8, tol);
    EXPECT_NEAR(x[1], 0.6, tol);
}

TEST(BarrierOpt, SolvesTheSmallLpByEveryVariant) {
    for (int alg : {0, 1, 2, 3}) {
        SCOPED_TRACE(alg);
        BarEnv t;
        t.set(QVR_PARAM_BARALG, alg);
        t.set(QVR_PARAM_BARDISPLAY, 1);
        t.set(QVR_PARAM_SIMDISPLAY, 1);
        Lp p = small_lp(t.env);
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        expect_small_optimum(p, 1e-6);
        EXPECT_EQ(QVRgetmethod(t.env, p.lp), 4);
        EXPECT_GE(QVRgetbaritcnt(t.env, p.lp), 1);
        const std::string out = t.results.all();
        EXPECT_NE(out.find("Summary statistics for Cholesky factor:"), std::string::npos);
        EXPECT_NE(out.find(" Itn      Primal Obj        Dual Obj"), std::string::npos);
        EXPECT_EQ(out.find("Barrier time"), std::string::npos);
        // The duals solve the dual: pi >= 0 with A' pi <= c, and the same objective.
        double pi[2];
        ASSERT_EQ(QVRgetpi(t.env, p.lp, pi, 0, 1), 0);
        EXPECT_NEAR(2 * pi[0] + 3 * pi[1], 1.4, 1e-6);
    }
}

TEST(BarrierOpt, MethodCodesAndRefusals) {
    BarEnv t;
    Lp p = small_lp(t.env);
    EXPECT_EQ(QVRhybbaropt(t.env, p.lp, 'x'), 1292);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1292: Invalid choice of optimization method.\n");
    EXPECT_EQ(QVRgetstat(t.env, p.lp), 0);   // nothing was solved
    EXPECT_EQ(QVRhybbaropt(t.env, p.lp, 'n'), 0);
    expect_small_optimum(p, 1e-6);

    Lp mip = small_lp(t.env);
    const char ctype[2] = {'I', 'C'};
    ASSERT_EQ(QVRcopyctype(t.env, mip.lp, ctype), 0);
    EXPECT_EQ(QVRbaropt(t.env, mip.lp), 1017);
}

TEST(BarrierOpt, IterationLimitKeepsThePointForAContinuedRun) {
    BarEnv t;
    Lp p = small_lp(t.env);
    t.set(QVR_PARAM_BARITLIM, 0);
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, p.lp), 10);
    EXPECT_EQ(QVRgetbaritcnt(t.env, p.lp), 0);
    t.set(QVR_PARAM_BARITLIM, 2100000000);
    t.set(QVR_PARAM_ADVIND, 1);
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    expect_small_optimum(p, 1e-6);
    // A continued run counts on from the kept iteration; the stopped run kept iteration 0,
    // so the count is that of a whole run.
    EXPECT_GE(QVRgetbaritcnt(t.env, p.lp), 1);
}

// Stops the barrier at its first iteration; other callers (presolve) go on.
int stop_callback(QVRENVptr, void *, int where, void *handle) {
    if (where != 6) return 0;
    ++*static_cast<int *>(handle);
    return 1;
}

TEST(BarrierOpt, TimeLimitCallbackAndCorrectionCount) {
    {
        BarEnv t;
        Lp p = small_lp(t.env);
        ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_TILIM, 0.0), 0);
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 11);
    }
    {
        BarEnv t;
        Lp p = small_lp(t.env);
        int calls = 0;
        ASSERT_EQ(QVRsetlpcallbackfunc(t.env, stop_callback, &calls), 0);
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 13);
        EXPECT_EQ(calls, 1);
    }
    {
        BarEnv t;
        t.set(QVR_PARAM_BARMAXCOR, 0);
        t.set(QVR_PARAM_BARDISPLAY, 2);
        Lp p = small_lp(t.env);
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        expect_small_optimum(p, 1e-6);
        EXPECT_NE(t.results.all().find("Max number of central corrections is 0"),
                  std::string::npos);
    }
}

TEST(BarrierOpt, ProblemsWithoutRowsOrColumns) {
    BarEnv t;
    {
        Lp p(t.env, 1, {1, 2}, {}, {}, {{}, {}}, {1, 0}, {5, 3});
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
        EXPECT_EQ(p.x(), (std::vector<double>{1, 0}));
        EXPECT_DOUBLE_EQ(p.obj(), 1.0);
    }
    {
        Lp p(t.env, 1, {-1}, {}, {}, {{}}, {0}, {1e20});
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 2);
    }
    struct RowCase {
        char sense;
        double rhs;
        int stat;
        double slack;
    };
    // The 'G' row holds with surplus 1.0; the query reports rhs - a x as for every row.
    for (const RowCase &c : {RowCase{'L', -1, 3, -1}, RowCase{'G', -1, 1, -1.0}}) {
        SCOPED_TRACE(c.sense);
        Lp p(t.env, 1, {}, {c.rhs}, {c.sense}, {}, {}, {});
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), c.stat);
        double slack = 0.0;
        ASSERT_EQ(QVRgetslack(t.env, p.lp, &slack, 0, 0), 0);
        EXPECT_DOUBLE_EQ(slack, c.slack);
    }
}

TEST(BarrierOpt, PresolveThatRemovesEverything) {
    BarEnv t;
    t.set(QVR_PARAM_PREIND, 1);
    // Two singleton rows fix both columns' bounds; presolve leaves nothing.
    Lp p(t.env, 1, {1, 1}, {2, 3}, {'G', 'G'}, {{{0, 1}}, {{1, 1}}}, {0, 0}, {1e20, 1e20});
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
    EXPECT_EQ(QVRgetbaritcnt(t.env, p.lp), 0);
    EXPECT_NEAR(p.obj(), 5.0, 1e-9);
}

TEST(BarrierOpt, PresolvedSolveMatchesTheUnpresolvedOne) {
    BarEnv t;
    t.set(QVR_PARAM_PREIND, 1);
    // A ranged row, a free column, bounded columns and an equality.
    Lp p(t.env, -1, {2, 1, -1, 0.5}, {4, 1, 6}, {'L', 'G', 'E'},
         {{{0, 1}, {1, 1}, {2, 1}}, {{0, 2}, {1, -1}}, {{1, 3}, {2, 1}}, {{0, 1}, {2, 2}}},
         {0, -1e20, 0, -2}, {3, 1e20, 5, 4});
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    ASSERT_EQ(QVRgetstat(t.env, p.lp), 1);
    const double barrier = p.obj();
    ASSERT_EQ(QVRprimopt(t.env, p.lp), 0);
    ASSERT_EQ(QVRgetstat(t.env, p.lp), 1);
    EXPECT_NEAR(barrier, p.obj(), 1e-6 * (1 + std::fabs(barrier)));
}

TEST(BarrierOpt, CrossoverGivesTheOptimalBasis) {
    struct XoverCase {
        const char *name;
        int method;     // QVRhybbaropt's method, or -1 for QVRlpopt with LPMETHOD 4
        int preind;
    };
    const XoverCase cases[] = {{"primal", 'p', 0}, {"dual", 'd', 0}, {"o as primal", 'o', 1},
                               {"t as dual", 't', 1}, {"lpopt", -1, 0}, {"lpopt presolved", -1, 1}};
    for (const XoverCase &c : cases) {
        SCOPED_TRACE(c.name);
        BarEnv t;
        t.set(QVR_PARAM_SIMDISPLAY, 1);
        t.set(QVR_PARAM_PREIND, c.preind);
        Lp p = small_lp(t.env);
        if (c.method < 0) {
            t.set(QVR_PARAM_LPMETHOD, 4);
            t.set(QVR_PARAM_BARCROSSALG, 0);
            ASSERT_EQ(QVRlpopt(t.env, p.lp), 0);
        } else {
            ASSERT_EQ(QVRhybbaropt(t.env, p.lp, c.method), 0);
        }
        expect_small_optimum(p, 1e-9);
        int cstat[2] = {-1, -1}, rstat[2] = {-1, -1};
        ASSERT_EQ(QVRgetbase(t.env, p.lp, cstat, rstat), 0);
        EXPECT_EQ(cstat[0], 1);
        EXPECT_EQ(cstat[1], 1);
        if (c.preind == 0) {
            EXPECT_NE(t.results.all().find("Barrier time = "), std::string::npos);
        }
        EXPECT_TRUE(t.errors.lines.empty()) << t.errors.all();
    }
}

}  // namespace
