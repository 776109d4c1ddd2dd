// The barrier optimiser through its exports: results, limits and continued runs, the direct
// answers for problems without rows or columns, presolve, the method codes and the crossover.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../bench/flow_lp.h"
#include "../env/capture.h"
#include "../env/scratch_dir.h"
#include "barrier/bar_run.h"
#include "barrier_fixture.h"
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
    int get(int which) {
        int value = 0;
        EXPECT_EQ(QVRgetintparam(env, which, &value), 0);
        return value;
    }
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
        PackedColumns m(cols);
        std::vector<double> o = obj, r = rhs, l = lb, u = ub;
        std::vector<char> sn = sense;
        EXPECT_EQ(QVRcopylp(env, lp, (int)obj.size(), (int)rhs.size(), objsen, addr(o), addr(r),
                            addr(sn), addr(m.beg), addr(m.cnt), addr(m.ind), addr(m.val),
                            addr(l), addr(u), nullptr),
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

    // A MIQP is refused as a MIP is; a QP is solved (tests/qp/qp_barrier_test.cpp).
    Lp miqp = small_lp(t.env);
    const double qsep[2] = {1.0, 2.0};
    ASSERT_EQ(QVRcopyqpsep(t.env, miqp.lp, qsep), 0);
    ASSERT_EQ(QVRcopyctype(t.env, miqp.lp, ctype), 0);
    EXPECT_EQ(QVRhybbaropt(t.env, miqp.lp, 'p'), 1017);
}

// Without an environment there are no settings to read: every optimiser entry answers 1002
// and leaves the problem unsolved.
TEST(BarrierOpt, OptimisersWithoutAnEnvironment) {
    struct Entry {
        const char *name;
        int (*run)(QVRLPptr lp);
    };
    const Entry entries[] = {
        {"baropt", [](QVRLPptr lp) { return QVRbaropt(nullptr, lp); }},
        {"hybbaropt", [](QVRLPptr lp) { return QVRhybbaropt(nullptr, lp, 'p'); }},
        {"hybbaropt none", [](QVRLPptr lp) { return QVRhybbaropt(nullptr, lp, 'n'); }},
        {"lpopt", [](QVRLPptr lp) { return QVRlpopt(nullptr, lp); }},
        {"primopt", [](QVRLPptr lp) { return QVRprimopt(nullptr, lp); }},
        {"dualopt", [](QVRLPptr lp) { return QVRdualopt(nullptr, lp); }},
        {"siftopt", [](QVRLPptr lp) { return QVRsiftopt(nullptr, lp); }},
        {"qpopt", [](QVRLPptr lp) { return QVRqpopt(nullptr, lp); }},
    };
    BarEnv t;
    Lp p = small_lp(t.env);
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.run(p.lp), 1002);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 0);
    }
    EXPECT_EQ(t.errors.all(), "");
}

TEST(BarrierOpt, IterationLimitKeepsThePointForAContinuedRun) {
    for (int preind : {0, 1}) {
        SCOPED_TRACE(preind);
        BarEnv t;
        t.set(QVR_PARAM_PREIND, preind);
        Lp p = small_lp(t.env);
        t.set(QVR_PARAM_BARITLIM, 0);
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 10);
        EXPECT_EQ(QVRgetbaritcnt(t.env, p.lp), 0);
        t.set(QVR_PARAM_BARITLIM, 2100000000);
        t.set(QVR_PARAM_ADVIND, 1);
        t.set(QVR_PARAM_BARDISPLAY, 1);
        t.results.lines.clear();
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        expect_small_optimum(p, 1e-6);
        // The continued run reuses the kept factor: no new symbolic factorisation, and its
        // log goes on from the kept iteration 0.
        EXPECT_EQ(t.results.all().find("Summary statistics"), std::string::npos);
        EXPECT_NE(t.results.all().find("\n   0 "), std::string::npos);
        EXPECT_GE(QVRgetbaritcnt(t.env, p.lp), 1);
    }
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

// The time limit inside the first factorisation of a generated multicommodity-flow LP of 20k
// rows, whose factor of some 23 million nonzeros takes one thread far longer than the limit
// of 1 second: the run ends there with the time-limit status and its message, before its
// first iteration and with no factorisation finished.
TEST(BarrierOpt, TimeLimitEndsTheRunInsideItsFactorisation) {
    BarEnv t;
    t.set(QVR_PARAM_PREIND, 1);
    t.set(QVR_PARAM_BARTHREADS, 1);
    t.set(QVR_PARAM_BARORDER, 1);
    t.set(QVR_PARAM_BARDISPLAY, 2);   // a line per factorisation
    ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_TILIM, 1.0), 0);
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "flow");
    ASSERT_EQ(load_flow_lp(t.env, lp, flow_lp_nodes(20000, 8), 8), 0);
    ASSERT_EQ(QVRbaropt(t.env, lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, lp), 11);
    EXPECT_EQ(QVRgetbaritcnt(t.env, lp), 0);
    const std::string log = t.results.all();
    EXPECT_NE(log.find(" Barrier time limit exceeded.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("s for iteration ("), std::string::npos) << log;
    QVRfreeprob(t.env, &lp);
}

// A run stopped early still has large residuals, so the point it hands out is moved onto the
// bounds and rows before it leaves: the objective reported is that point's, c'x, not the one
// measured at the last iteration. Stopped by the callback (13) and by the time limit (11).
TEST(BarrierOpt, StoppedRunReportsTheObjectiveOfItsPoint) {
    for (int alg : {0, 3})
        for (int want : {13, 11}) {
            SCOPED_TRACE("BARALG " + std::to_string(alg) + " status " + std::to_string(want));
            BarEnv t;
            t.set(QVR_PARAM_BARALG, alg);
            int calls = 0;
            if (want == 13) {
                ASSERT_EQ(QVRsetlpcallbackfunc(t.env, stop_callback, &calls), 0);
            } else {
                ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_TILIM, 0.0), 0);
            }
            // min x1 - 2 x2 + x3, x1 + x2 + x3 = 4, x1 - x2 <= 1, x2 + 2 x3 >= 1, 0 <= x <= 3.
            Lp p(t.env, 1, {1, -2, 1}, {4, 1, 1}, {'E', 'L', 'G'},
                 {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}, {2, 1}}, {{0, 1}, {2, 2}}}, {0, 0, 0},
                 {3, 3, 3});
            ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
            ASSERT_EQ(QVRgetstat(t.env, p.lp), want);
            const std::vector<double> x = p.x();
            EXPECT_NEAR(p.obj(), x[0] - 2 * x[1] + x[2], 1e-9);
        }
}

// With every column free there are no complementarity pairs. On 0 x = -2 with a free x the
// point runs off along the cost while the row stays unmet, and the residuals relative to that
// point shrink: that must not pass as optimal. A square system of free columns still ends
// optimal at its one point.
TEST(BarrierOpt, AllFreeColumnsNeedTheObjectivesToMeet) {
    for (int alg : {0, 1, 2, 3}) {
        SCOPED_TRACE("BARALG " + std::to_string(alg));
        BarEnv t;
        t.set(QVR_PARAM_BARALG, alg);
        Lp unmet(t.env, 1, {1}, {-2}, {'E'}, {{}}, {-1e20}, {1e20});
        ASSERT_EQ(QVRbaropt(t.env, unmet.lp), 0);
        EXPECT_NE(QVRgetstat(t.env, unmet.lp), 1);
        // x1 + x2 = 2, x1 - x2 = 0, min x1 + 2 x2: the point (1, 1), objective 3.
        Lp square(t.env, 1, {1, 2}, {2, 0}, {'E', 'E'}, {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}},
                  {-1e20, -1e20}, {1e20, 1e20});
        ASSERT_EQ(QVRbaropt(t.env, square.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, square.lp), 1);
        EXPECT_NEAR(square.obj(), 3.0, 1e-7);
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

// A free column, bounded columns, an equality, and rows presolve can work on.
Lp mixed_lp(QVRENVptr env) {
    return Lp(env, -1, {2, 1, -1, 0.5}, {4, 1, 6}, {'L', 'G', 'E'},
              {{{0, 1}, {1, 1}, {2, 1}}, {{0, 2}, {1, -1}}, {{1, 3}, {2, 1}}, {{0, 1}, {2, 2}}},
              {0, -1e20, 0, -2}, {3, 1e20, 5, 4});
}

TEST(BarrierOpt, PresolvedSolveMatchesTheUnpresolvedOne) {
    BarEnv t;
    t.set(QVR_PARAM_PREIND, 1);
    Lp p = mixed_lp(t.env);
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

// A tall dense LP: A'A (40 x 40) fills far less than A A' (150 x 150), so presolve hands the
// barrier the dual; the answer is the primal's all the same.
TEST(BarrierOpt, PresolveFormsTheDualOfATallDenseLp) {
    const int m = 150, n = 40;
    std::vector<std::vector<std::pair<int, double>>> cols(n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            cols[j].push_back({i, ((i * 37 + j * 91 + i * j * 13) % 101 - 50) / 25.0});
    std::vector<double> obj(n), rhs(m, 10.0), lb(n, 0.0), ub(n, 10.0);
    for (int j = 0; j < n; ++j) obj[j] = -1.0 - (j % 5);
    std::vector<double> objective(2);
    for (int preind : {1, 0}) {
        BarEnv t;
        t.set(QVR_PARAM_PREIND, preind);
        t.set(QVR_PARAM_BARDISPLAY, 1);
        Lp p(t.env, 1, obj, rhs, std::vector<char>(m, 'L'), cols, lb, ub);
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        ASSERT_EQ(QVRgetstat(t.env, p.lp), 1);
        objective[preind] = p.obj();
        EXPECT_EQ(t.results.all().find("DUAL formed by presolve") != std::string::npos,
                  preind == 1);
        // The crossover of the dual's solution ends at the primal's basis.
        Lp q(t.env, 1, obj, rhs, std::vector<char>(m, 'L'), cols, lb, ub);
        ASSERT_EQ(QVRhybbaropt(t.env, q.lp, 'p'), 0);
        ASSERT_EQ(QVRgetstat(t.env, q.lp), 1);
        EXPECT_NEAR(q.obj(), objective[preind], 1e-6 * (1.0 + std::fabs(q.obj())));
    }
    EXPECT_NEAR(objective[1], objective[0], 1e-6 * (1.0 + std::fabs(objective[0])));
}

// Reductions other than full ones on the linear form (REDUCE 3, PRELINEAR 1) send the barrier
// through a run of its own with full reductions, presolve on: the same answer as the primal
// simplex, and the caller's five presolve settings back afterwards.
TEST(BarrierOpt, OtherReductionSettingsSolveThroughAFullyReducedRun) {
    struct RoadCase {
        int reduce, prelinear;
    };
    const RoadCase cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 0}};
    for (int preind : {0, 1}) {
        for (const RoadCase &c : cases) {
            SCOPED_TRACE(std::to_string(preind) + " " + std::to_string(c.reduce) + " " +
                         std::to_string(c.prelinear));
            BarEnv t;
            t.set(QVR_PARAM_PREIND, preind);
            t.set(QVR_PARAM_REDUCE, c.reduce);
            t.set(QVR_PARAM_PRELINEAR, c.prelinear);
            t.set(QVR_PARAM_PREPASS, 3);
            t.set(QVR_PARAM_PREDUAL, 1);
            Lp p = mixed_lp(t.env);
            ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
            ASSERT_EQ(QVRgetstat(t.env, p.lp), 1);
            EXPECT_EQ(QVRgetmethod(t.env, p.lp), 4);
            const double barrier = p.obj();
            EXPECT_EQ(t.get(QVR_PARAM_PREIND), preind);
            EXPECT_EQ(t.get(QVR_PARAM_REDUCE), c.reduce);
            EXPECT_EQ(t.get(QVR_PARAM_PRELINEAR), c.prelinear);
            EXPECT_EQ(t.get(QVR_PARAM_PREPASS), 3);
            EXPECT_EQ(t.get(QVR_PARAM_PREDUAL), 1);
            ASSERT_EQ(QVRprimopt(t.env, p.lp), 0);
            ASSERT_EQ(QVRgetstat(t.env, p.lp), 1);
            EXPECT_NEAR(barrier, p.obj(), 1e-6 * (1 + std::fabs(barrier)));

            // Infeasible: x1 + x2 <= -1 with x >= 0; presolve may only tell infeasible or
            // unbounded (4), the barrier without it exceeds the dual objective limit (22).
            Lp bad(t.env, 1, {1, 1}, {-1}, {'L'}, {{{0, 1}}, {{0, 1}}}, {0, 0}, {1e20, 1e20});
            ASSERT_EQ(QVRbaropt(t.env, bad.lp), 0);
            const int stat = QVRgetstat(t.env, bad.lp);
            EXPECT_TRUE(stat == 3 || stat == 4 || stat == 22) << stat;
        }
    }
}

// The problem's arrays are packed while the barrier solves its reduced problem (PRECOMPRESS 1,
// or 0 with the factor out of core): the answer is the unpacked one's and the model reads back
// as it was, names included.
TEST(BarrierOpt, PackedArraysComeBackWhole) {
    struct PackCase {
        const char *name;
        int precompress, barooc, method;
    };
    const PackCase cases[] = {{"packed", 1, 0, 'n'},
                              {"packed, primal crossover", 1, 0, 'p'},
                              {"out of core", 0, 1, 'n'},
                              {"out of core, dual crossover", 0, 1, 'd'}};
    ScratchDir dir;
    for (const PackCase &c : cases) {
        SCOPED_TRACE(c.name);
        BarEnv t;
        t.set(QVR_PARAM_PREIND, 1);
        t.set(QVR_PARAM_PRECOMPRESS, c.precompress);
        t.set(QVR_PARAM_BAROOC, c.barooc);
        ASSERT_EQ(QVRsetstrparam(t.env, QVR_PARAM_WORKDIR, dir.path.c_str()), 0);
        ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_WORKMEM, 1e-6), 0);
        Lp p = small_lp(t.env);
        char c0[] = "first", c1[] = "second", r0[] = "cover", r1[] = "demand";
        char *cnames[] = {c0, c1}, *rnames[] = {r0, r1};
        const int both[] = {0, 1};
        ASSERT_EQ(QVRchgcolname(t.env, p.lp, 2, both, cnames), 0);
        ASSERT_EQ(QVRchgrowname(t.env, p.lp, 2, both, rnames), 0);
        ASSERT_EQ(QVRhybbaropt(t.env, p.lp, c.method), 0) << t.errors.all();
        expect_small_optimum(p, 1e-6);
        double obj[2], rhs[2], lb[2], ub[2], val[4];
        int nz = 0, beg[2], ind[4], surplus = 0;
        ASSERT_EQ(QVRgetobj(t.env, p.lp, obj, 0, 1), 0);
        ASSERT_EQ(QVRgetrhs(t.env, p.lp, rhs, 0, 1), 0);
        ASSERT_EQ(QVRgetlb(t.env, p.lp, lb, 0, 1), 0);
        ASSERT_EQ(QVRgetub(t.env, p.lp, ub, 0, 1), 0);
        ASSERT_EQ(QVRgetcols(t.env, p.lp, &nz, beg, ind, val, 4, &surplus, 0, 1), 0);
        EXPECT_EQ(std::vector<double>(obj, obj + 2), (std::vector<double>{1, 1}));
        EXPECT_EQ(std::vector<double>(rhs, rhs + 2), (std::vector<double>{2, 3}));
        EXPECT_EQ(std::vector<double>(lb, lb + 2), (std::vector<double>{0, 0}));
        EXPECT_EQ(std::vector<double>(ub, ub + 2), (std::vector<double>{1e20, 1e20}));
        EXPECT_EQ(std::vector<double>(val, val + 4), (std::vector<double>{1, 3, 2, 1}));
        char *names[2] = {nullptr, nullptr};
        char store[32];
        ASSERT_EQ(QVRgetcolname(t.env, p.lp, names, store, 32, &surplus, 0, 1), 0);
        EXPECT_STREQ(names[1], "second");
        ASSERT_EQ(QVRgetrowname(t.env, p.lp, names, store, 32, &surplus, 0, 1), 0);
        EXPECT_STREQ(names[0], "cover");
        EXPECT_EQ(dir.entries(), 0);
    }
}

// Timing lines under SIMDISPLAY: one barrier thread gives the barrier's own time, several the
// real time of the parallel barrier and the call's total on that many threads; the road
// without crossover prints no barrier line, and SIMDISPLAY 0 none at all.
TEST(BarrierOpt, TimingLinesFollowTheBarrierThreadCount) {
    struct TimeCase {
        int threads, method, simdisplay;
        bool barrier_time, parallel_time, total_time;
    };
    const TimeCase cases[] = {{1, 'p', 1, true, false, false},  {2, 'p', 1, false, true, true},
                              {2, 'n', 1, false, false, true},  {1, 'n', 1, false, false, false},
                              {2, 'd', 0, false, false, false}};
    for (const TimeCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, method " + (char)c.method +
                     ", simdisplay " + std::to_string(c.simdisplay));
        BarEnv t;
        t.set(QVR_PARAM_BARTHREADS, c.threads);
        t.set(QVR_PARAM_SIMDISPLAY, c.simdisplay);
        Lp p = small_lp(t.env);
        ASSERT_EQ(QVRhybbaropt(t.env, p.lp, c.method), 0);
        expect_small_optimum(p, 1e-6);
        const std::string out = t.results.all();
        EXPECT_EQ(out.find("Barrier time = ") != std::string::npos, c.barrier_time) << out;
        EXPECT_EQ(out.find("Parallel barrier real time = ") != std::string::npos,
                  c.parallel_time) << out;
        const std::string total = "\nTotal real time on " + std::to_string(c.threads) + " threads = ";
        EXPECT_EQ(out.find(total) != std::string::npos, c.total_time) << out;
    }
}

// The automatic pass count grows with the factorisation's cost against a solve, at most 21
// passes; out of core ten times more slowly.
TEST(BarrierOpt, AutomaticPassCountInAndOutOfCore) {
    struct PassCase {
        double flops;   // against 2 nnz(A) + 2 nnz(L) + 30 (m + n) = 1000 below
        bool ooc;
        int passes;
    };
    const PassCase cases[] = {{49000, false, 1},   {49000, true, 1},   {50000, false, 4},
                              {50000, true, 3},    {500000, false, 13}, {500000, true, 4},
                              {5e6, false, 21},    {5e6, true, 13},     {5e7, true, 21}};
    for (const PassCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.flops) + (c.ooc ? " out of core" : " in core"));
        double ratio = 0.0;
        EXPECT_EQ(bar_max_corrections(c.flops, 100, 100, 10, 10, c.ooc, &ratio), c.passes);
        EXPECT_DOUBLE_EQ(ratio, c.flops / 1000.0);
    }
}

// An infeasible LP is proved infeasible by every algorithm: the homogeneous form (BARALG 1, 2)
// by its tau/kappa certificate, the standard one (0, 3) by its infeasibility test.
TEST(BarrierOpt, InfeasibleLpByEveryAlgorithm) {
    for (int alg : {0, 1, 2, 3}) {
        SCOPED_TRACE(alg);
        BarEnv t;
        t.set(QVR_PARAM_BARALG, alg);
        // x1 + x2 <= -1 with x >= 0; a second row keeps the barrier from the row-free road.
        Lp p(t.env, 1, {1, 1}, {-1, 4}, {'L', 'L'}, {{{0, 1}, {1, 1}}, {{0, 1}, {1, 2}}},
             {0, 0}, {1e20, 1e20});
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 3);
    }
}

// An unbounded LP whose homogeneous run drives the gap and the complementarity to zero on a
// point far from dual feasible: no algorithm may call that point optimal.
TEST(BarrierOpt, UnboundedLpIsNeverCalledOptimal) {
    for (int alg : {0, 1, 2, 3}) {
        SCOPED_TRACE(alg);
        BarEnv t;
        t.set(QVR_PARAM_BARALG, alg);
        // max -2 x0 + 0.001 x2 + 0.5 x4; x2 is free and in no row, so the objective grows
        // without limit.
        const double inf = 1e20;
        Lp p(t.env, -1, {-2, 0, 0.001, 0, 0.5}, {24, 8, -9, 20}, {'E', 'L', 'L', 'E'},
             {{{0, -1}}, {{1, -1}, {2, 3}}, {}, {{0, -1}, {3, -1}}, {{1, 1}, {3, -1}}},
             {-inf, -3, -inf, -inf, -2}, {-2, -3, inf, -2, inf});
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        const int stat = QVRgetstat(t.env, p.lp);
        EXPECT_TRUE(stat == 2 || stat == 6 || stat == 21) << stat;
    }
}

// min -x0 with 1000 x0 + x1 <= 3998, x0 <= 4 without lower bound and x1 free: optimum -4 at
// x0 = 4. The barrier loses its centre with the free column's dual residual left at 1e-3 while
// x keeps its size, which is no ray: the run must not call the LP unbounded, the objective it
// hands out must be that of its point, and the crossover must reach the optimum.
TEST(BarrierOpt, FreeColumnResidualIsNoRay) {
    for (int method : {-1, int('p'), int('d')}) {
        SCOPED_TRACE(method);
        BarEnv t;
        Lp p(t.env, 1, {-1, 0}, {3998}, {'L'}, {{{0, 1000}}, {{0, 1}}}, {-1e20, -1e20},
             {4, 1e20});
        ASSERT_EQ(method < 0 ? QVRbaropt(t.env, p.lp) : QVRhybbaropt(t.env, p.lp, method), 0);
        const int stat = QVRgetstat(t.env, p.lp);
        const std::vector<double> x = p.x();
        EXPECT_NE(stat, 2);
        EXPECT_NEAR(p.obj(), -x[0], 1e-9 * (1 + std::fabs(x[0])));
        if (method < 0) continue;
        EXPECT_EQ(stat, 1);
        EXPECT_NEAR(p.obj(), -4, 1e-9);
    }
}

// Two feasible LPs on which the barrier's point stays off the rows. In the first the free
// column's weight drowns the bounded one's in the normal matrix and the first row is dropped
// as a zero pivot; in the second a finite lower bound of -2.8e16 leaves no digits for the
// column's value. Each run ends calling the LP infeasible from residuals that stayed large;
// with a crossover asked for, the simplex takes over and reaches the optimum, and a truly
// infeasible LP keeps its verdict.
TEST(BarrierOpt, InfeasibleVerdictOfAStrandedPointGoesToTheSimplex) {
    const double inf = 1e20;
    struct Case {
        const char *name;
        int objsen;
        std::vector<double> obj, rhs;
        std::vector<char> sense;
        std::vector<std::vector<std::pair<int, double>>> cols;
        std::vector<double> lb, ub;
        int stat;
        std::vector<double> x;
    };
    const Case cases[] = {
        // x0 - 100 x1 = 1, 30 x1 = 0, an empty row 0 <= 0; x0 >= 0, x1 free: x = (1, 0).
        {"dropped row", 1, {0, 0}, {1, 0, 0}, {'E', 'E', 'L'},
         {{{0, 1}}, {{0, -100}, {1, 30}}}, {0, -inf}, {inf, inf}, 1, {1, 0}},
        // min 0.5 x0 + x1 with -3 x0 = 0, x0 >= -2.8e16, 0 <= x1 <= 4: x = (0, 0).
        {"huge finite bound", 1, {0.5, 1}, {0}, {'E'}, {{{0, -3}}, {}},
         {-28213152039514580.0, 0}, {inf, 4}, 1, {0, 0}},
        // x0 + x1 <= -1 with x >= 0.
        {"infeasible", 1, {1, 1}, {-1, 4}, {'L', 'L'}, {{{0, 1}, {1, 1}}, {{0, 1}, {1, 2}}},
         {0, 0}, {inf, inf}, 3, {}},
    };
    for (const Case &c : cases)
        for (int method : {int('p'), int('d')}) {
            SCOPED_TRACE(std::string(c.name) + " crossover " + char(method));
            BarEnv t;
            Lp p(t.env, c.objsen, c.obj, c.rhs, c.sense, c.cols, c.lb, c.ub);
            ASSERT_EQ(QVRhybbaropt(t.env, p.lp, method), 0);
            EXPECT_EQ(QVRgetstat(t.env, p.lp), c.stat);
            if (c.stat != 1) continue;
            const std::vector<double> x = p.x();
            for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.x[j], 1e-9) << j;
        }
}

// x0 - 188.48 x1 = 1, 30.4 x1 = 0, x0 <= 1; x0 >= 0, x1 free; no objective: x = (1, 0).
// The free column's weight drops the first row from the normal matrix, and the products
// vanish with the gap closed on a point that breaks the second row by 0.08. The barrier must
// not call such a point optimal; the one it calls optimal meets the rows.
TEST(BarrierOpt, OptimalPointMeetsTheRows) {
    BarEnv t;
    Lp p(t.env, 1, {0, 0}, {1, 0, 1}, {'E', 'E', 'L'}, {{{0, 1}, {2, 1}}, {{0, -188.48}, {1, 30.4}}},
         {0, -1e20}, {1e20, 1e20});
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    ASSERT_EQ(QVRgetstat(t.env, p.lp), 1);
    const std::vector<double> x = p.x();
    EXPECT_NEAR(x[0] - 188.48 * x[1], 1.0, 1e-6);
    EXPECT_NEAR(30.4 * x[1], 0.0, 1e-6);
    EXPECT_LE(x[0], 1.0 + 1e-6);
}

// min -100 x0 + 700 x1 - 3 x2 - 500 x3 + 400 x4 + 3 x5 - 800 x6 over four rows with a row of
// coefficients up to 800 and a right-hand side of -643222 (optimum -108770.669), presolved.
// At iteration 5 of the reduced problem the products have vanished and the gap is closed while the rows are still off by 8e-5,
// 2e-8 of the point's size: no ray shows and one more iteration meets them. Ending the run
// there handed out a non-optimal status for what is an optimum.
TEST(BarrierOpt, ClosedGapWithRowsStillOffIteratesOn) {
    BarEnv t;
    t.set(QVR_PARAM_PREIND, 1);
    t.set(QVR_PARAM_BARCROSSALG, -1);
    t.set(QVR_PARAM_BARDISPLAY, 1);
    Lp p(t.env, 1, {-100, 700, -3, -500, 400, 3, -800}, {3966, 1668, -738, -643222},
         {'L', 'G', 'E', 'G'},
         {{{2, 5}, {3, -9}}, {}, {{0, 5}, {1, 2}, {2, -1}, {3, -800}}, {{0, -2}, {1, 6}},
          {{0, -3}}, {{2, 5}, {3, -700}}, {{2, 4}}},
         {0, 0, 0, 0, 0, 0, 0}, {1e20, 200, 900, 200, 1e20, 1e20, 7});
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
    EXPECT_NEAR(p.obj(), -108770.669, 1e-3);
    EXPECT_EQ(t.results.all().find("cannot determine infeasibility"), std::string::npos);
}

// min -3 x1 - 2 x2 + 2 x3 + 3 x4 - x5 + 3 x6, -9 x0 + 4 x3 - 3 x6 <= -21,
// 5 x0 + 6 x1 - 2 x3 - 8 x5 = -8, x0 <= 8, x >= 0: unbounded along x2, which is in no row.
// The run ends at the objective limit with the point out near 1e9 and its rows still missed by
// 0.3; against that size the miss is tiny, but the point handed out is no primal-feasible one.
// Whatever the barrier flags primal feasible meets its rows in the caller's terms.
TEST(BarrierOpt, PrimalFeasibleFlagMeansTheRowsHold) {
    BarEnv t;
    t.set(QVR_PARAM_BARCROSSALG, -1);
    Lp p(t.env, 1, {0, -3, -2, 2, 3, -1, 3}, {-21, -8}, {'L', 'E'},
         {{{0, -9}, {1, 5}}, {{1, 6}}, {}, {{0, 4}, {1, -2}}, {}, {{1, -8}}, {{0, -3}}},
         {0, 0, 0, 0, 0, 0, 0}, {8, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20});
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    const int stat = QVRgetstat(t.env, p.lp);
    EXPECT_TRUE(stat == 2 || stat == 21) << stat;
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    ASSERT_EQ(QVRsolninfo(t.env, p.lp, &method, &type, &pfeas, &dfeas), 0);
    const std::vector<double> x = p.x();
    const double row0 = -9 * x[0] + 4 * x[3] - 3 * x[6], row1 = 5 * x[0] + 6 * x[1] - 2 * x[3] - 8 * x[5];
    const bool rows_hold = row0 <= -21 + 22e-6 && std::fabs(row1 + 8) <= 9e-6 && x[0] <= 8 + 9e-6;
    EXPECT_TRUE(!pfeas || rows_hold) << row0 << " " << row1;
}

// An unbounded LP with right-hand sides and bounds near 1e9, solved with EPRHS and EPOPT at
// 1e-9 by the barrier and the primal crossover. Each check of the primal's ray found the basic
// values off their bounds by the error of the fresh factor's solve, about 1e-7, and went back
// to phase 1, which returned the same basis an iteration later, until the iteration limit.
TEST(BarrierOpt, RayCheckOnHugeValuesKeepsPhaseTwo) {
    const double inf = 1e20;
    BarEnv t;
    ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_EPRHS, 1e-9), 0);
    ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_EPOPT, 1e-9), 0);
    t.set(QVR_PARAM_ITLIM, 1000);
    Lp p(t.env, -1,
         {-0.0017375193645621889, -0.00027267212259238997, 0, -3.7072164496099468e-06,
          -5.6785880654768011e-06, 0, -0.0018509196280340906, -0.0028963988870440633},
         {-440540766.59912682, -88108153.319825366, 308378536.61938876, 528648919.91895223,
          -88108153.319825366},
         {'G', 'G', 'G', 'L', 'E'},
         {{{3, 1}},
          {{1, -2}, {3, -3}},
          {{0, -0.5}, {1, -2}, {3, 0.5}},
          {{1, 1}, {3, 0.5}, {4, 2}},
          {{1, -2}, {2, -3}},
          {{0, 0.5}, {4, -0.5}},
          {{0, -3}, {3, 2}},
          {}},
         {0, 0, 0, 0, -inf, 0, 0, 0},
         {704865226.55860293, 616757073.23877752, inf, 264324459.95947611, inf,
          176216306.63965073, inf, 704865226.55860293});
    ASSERT_EQ(QVRhybbaropt(t.env, p.lp, 'p'), 0);
    EXPECT_EQ(QVRgetstat(t.env, p.lp), 2);
    EXPECT_LT(QVRgetitcnt(t.env, p.lp), 100);
}

// max -x0 + x1 - 2 x3 + x4 + 3 x6 - x7 - 3 x8 with two free columns of zero cost: the dual
// residual stays on their rows, the stall test ends the run, and x has wandered far along the
// free columns, but with an objective short of the dual one. That is a lost centre and no
// ray: the bounded LP (optimum 20) is never called unbounded.
TEST(BarrierOpt, WanderingOnFreeColumnsIsNoRay) {
    BarEnv t;
    const double inf = 1e20;
    Lp p(t.env, -1, {-1, 1, 0, -2, 1, 0, 3, -1, -3}, {-1999, -999}, {'G', 'E'},
         {{{1, 1000}}, {}, {{0, -2}, {1, -3}}, {{1, -2}}, {{1, 0.5}}, {{0, 1000}, {1, 3}},
          {}, {{0, -1}, {1, -3}}, {}},
         {-3, -2, -inf, -2, -inf, -inf, 0, -3, 1}, {inf, 3, inf, 1, 1, inf, 3, inf, 6});
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    EXPECT_NE(QVRgetstat(t.env, p.lp), 2);
}

// Feasible LPs whose primal residual the standard barrier leaves standing on a row its
// direction does not mend: min x1 with x1 fixed at 2, x0 free held at 0 by an equality row and
// three empty rows, where the dual objective stays below the primal one; and a maximisation
// with 1000s in its rows (optimum 3) whose dual objective ends 4% below a primal objective of
// 11. Neither is a certificate: the LPs are never called infeasible.
TEST(BarrierOpt, UnmendedRowIsNoInfeasibility) {
    static constexpr double inf = 1e20;
    struct Case {
        Lp (*make)(QVRENVptr);
        std::vector<int> ranged;
        std::vector<double> ranges;
    };
    const Case cases[] = {
        {[](QVRENVptr env) {
             return Lp(env, 1, {0, 1}, {-1, 0, -1, 1, 0}, {'R', 'G', 'G', 'L', 'E'},
                       {{{2, 1000}, {4, -3}}, {{2, 0.5}}}, {-inf, 2}, {inf, 2});
         },
         {0},
         {4}},
        {[](QVRENVptr env) {
             return Lp(env, -1, {-2, 2, 1, 0, 1, -3, 0, -2},
                       {-3, 1992, 7, -5, -3, 2000, -3, -998},
                       {'R', 'G', 'E', 'R', 'L', 'R', 'E', 'L'},
                       {{{1, 0.5}, {7, -2}},
                        {{0, 0.5}, {4, -2}, {5, 1000}, {6, 0.5}},
                        {{0, -1}, {3, 1}, {5, 2}, {6, -2}},
                        {{2, -1}, {3, -2}},
                        {{1, 3}, {2, -2}, {3, 3}, {7, 1000}},
                        {{3, -1}, {7, -3}},
                        {{1, 1000}, {5, -2}},
                        {{1, -2}, {2, 3}, {4, 0.5}}},
                       {-2, -inf, -inf, -inf, -inf, -2, -inf, 2}, {-2, 2, 4, inf, 1, 1, 3, 2});
         },
         {0, 3, 5},
         {5, 4, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ranged.size());
        BarEnv t;
        t.set(QVR_PARAM_BARALG, 3);
        Lp p = c.make(t.env);
        ASSERT_EQ(QVRchgrngval(t.env, p.lp, (int)c.ranged.size(), c.ranged.data(),
                               c.ranges.data()),
                  0);
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_NE(QVRgetstat(t.env, p.lp), 3);
    }
}

// An infeasible LP in two free columns (its last two rows ask -2 x0 + 3 x1 >= 4 and <= 2).
// The homogeneous run closes its gap and complementarity with a primal residual of about 20,
// which the measures weigh against the norms of the homogeneous point, grown by tau; taken
// for the point x/tau it is far from feasible, and the run is not called optimal.
TEST(BarrierOpt, HomogeneousOptimumIsFeasibleOverTau) {
    BarEnv t;
    t.set(QVR_PARAM_BARALG, 2);
    const double inf = 1e20;
    Lp p(t.env, 1, {0, 0}, {-4, -7, -1.5, 1999, 4, 2}, {'R', 'E', 'G', 'G', 'G', 'L'},
         {{{1, -2}, {3, 1000}, {4, -2}, {5, -2}},
          {{0, 3}, {1, 3}, {2, 0.5}, {3, 1}, {4, 3}, {5, 3}}},
         {-inf, -inf}, {inf, inf});
    const int row = 0;
    const double range = 4;
    ASSERT_EQ(QVRchgrngval(t.env, p.lp, 1, &row, &range), 0);
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    EXPECT_NE(QVRgetstat(t.env, p.lp), 1);
}

// min x0 + x1 + 3 x3 with x1 free and both rows empty: unbounded along x1. The homogeneous
// run reaches the ray (tau and the primal residual vanish, c'x < 0) while the dual residual
// of the free column stays; the ray alone proves the primal, seen feasible, unbounded.
TEST(BarrierOpt, PrimalRayNeedsNoDualResidual) {
    BarEnv t;
    t.set(QVR_PARAM_BARALG, 1);
    const double inf = 1e20;
    Lp p(t.env, 1, {1, 1, 0, 3}, {-2, 2}, {'R', 'L'}, {{}, {}, {}, {}}, {-3, -inf, -inf, -1},
         {inf, inf, inf, -1});
    const int row = 0;
    const double range = 5;
    ASSERT_EQ(QVRchgrngval(t.env, p.lp, 1, &row, &range), 0);
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, p.lp), 2);
}

// A homogeneous run whose kappa underflows: tau/kappa overflows and the point turns into NaN,
// which every comparison of the stopping rules lets pass. The run must end on its own, well
// before the iteration limit, and hand out the best finite point it kept, not the NaN one.
TEST(BarrierOpt, OverflowedHomogeneousPointEndsTheRun) {
    BarEnv t;
    t.set(QVR_PARAM_BARALG, 2);
    t.set(QVR_PARAM_BARITLIM, 300);
    const double inf = 1e20;
    Lp p(t.env, -1, {0, 0, 0, 0, 0, 1}, {-1999, -0.5, 6, -5, -1, 2, -1000, 0.5},
         {'L', 'E', 'E', 'G', 'E', 'L', 'E', 'L'},
         {{{0, 1000}, {3, 0.5}},
          {{2, 3}, {3, -1}},
          {{4, -2}, {5, -2}, {6, 1000}, {7, 0.5}},
          {{1, 0.5}, {4, 3}, {5, 2}},
          {{0, -1}, {5, 2}, {7, 1000}},
          {{1, -1}, {4, -2}}},
         {-inf, -inf, -3, -3, -1, -inf}, {inf, inf, inf, inf, inf, 2});
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    EXPECT_LT(QVRgetbaritcnt(t.env, p.lp), 300);
    EXPECT_NE(QVRgetstat(t.env, p.lp), 10);
    EXPECT_NEAR(p.obj(), 0.0, 1e-6);
    for (double v : p.x()) EXPECT_TRUE(std::isfinite(v));
}

// Presolve leaves the reduced problem an objective constant of some hundreds, large against
// the optimum -2/3. The gap that stops the run is weighed against the objective the caller
// sees, so the answer without crossover is the optimum to 1e-6, not to 1e-8 of the reduced
// problem's own objective.
TEST(BarrierOpt, GapIsWeighedAgainstTheObjectiveWithItsConstant) {
    for (int alg : {0, 1}) {
        SCOPED_TRACE(alg);
        BarEnv t;
        t.set(QVR_PARAM_PREIND, 1);
        t.set(QVR_PARAM_BARALG, alg);
        const double inf = 1e20;
        Lp p(t.env, 1, {-1, 2, 0, 3, 3, -2, 0, 0}, {-1000, 0, -990, -2, 1000},
             {'L', 'L', 'G', 'R', 'E'},
             {{{4, 0.5}},
              {{2, 3}},
              {},
              {},
              {{1, -1}, {2, 2}, {4, 1000}},
              {{1, 3}, {2, 1000}, {3, 2}},
              {{3, 3}},
              {{0, 1000}, {2, 1000}}},
             {-3, 0, -1, -1, 0, -inf, 0, -2}, {0, 3, -1, inf, inf, 1, inf, 0});
        const int row = 3;
        const double range = 4;
        ASSERT_EQ(QVRchgrngval(t.env, p.lp, 1, &row, &range), 0);
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
        EXPECT_NEAR(p.obj(), -2.0 / 3.0, 1e-6);
    }
}

// Independent blocks of dense rows: the normal matrix is a forest of dense blocks whose factor
// work is large enough to be split into tasks, one per block, so several barrier threads
// really factor and solve side by side. Every thread count reaches one optimum, and repeated
// runs with one thread count repeat its iterations and objective exactly.
TEST(BarrierOpt, ThreadCountsReachOneOptimumAndRepeatExactly) {
    const int blocks = 4, m = 180, n = 200;
    std::vector<std::vector<std::pair<int, double>>> cols(blocks * n);
    for (int b = 0; b < blocks; ++b)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i)
                if ((i + 2 * j + b) % 3)
                    cols[b * n + j].push_back({b * m + i, 1.0 + (i * 7 + j * 13 + b) % 10 / 10.0});
    std::vector<double> obj(blocks * n), lb(blocks * n, 0.0), ub(blocks * n, 1e20);
    for (int j = 0; j < blocks * n; ++j) obj[j] = 1.0 + (j * 17) % 11 / 5.0;
    std::vector<double> rhs(blocks * m);
    for (int i = 0; i < blocks * m; ++i) rhs[i] = 10.0 + i % 7;
    double first = 0.0;
    for (int threads : {1, 2, 4}) {
        int iterations = -1;
        double objective = 0.0;
        for (int repeat = 0; repeat < (threads == 1 ? 1 : 2); ++repeat) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", run " + std::to_string(repeat));
            BarEnv t;
            t.set(QVR_PARAM_BARTHREADS, threads);
            t.set(QVR_PARAM_BARDISPLAY, 1);
            Lp p(t.env, 1, obj, rhs, std::vector<char>(blocks * m, 'G'), cols, lb, ub);
            ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
            ASSERT_EQ(QVRgetstat(t.env, p.lp), 1);
            const std::string out = t.results.all();
            if (threads > 1) {
                EXPECT_NE(out.find("Threads                   = " + std::to_string(threads)),
                          std::string::npos);
            }
            const size_t ops = out.find("Total FP ops to factor    = ");
            ASSERT_NE(ops, std::string::npos);
            EXPECT_GT(std::stod(out.substr(ops + 28)), 5e6) << "too little work to split";
            if (repeat == 0) {
                iterations = QVRgetbaritcnt(t.env, p.lp);
                objective = p.obj();
            } else {
                EXPECT_EQ(QVRgetbaritcnt(t.env, p.lp), iterations);
                EXPECT_EQ(p.obj(), objective);
            }
        }
        if (threads == 1) first = objective;
        EXPECT_NEAR(objective, first, 1e-8 * (1.0 + std::fabs(first)));
    }
}

}  // namespace

// Free columns against bounded ones. In the first two, one 'E' row, a boxed column r and a
// free column with a small coefficient that carries the solution while every bounded
// position heads for its bound: the free column's weight used to follow those bounded
// positions down, its dual row was never met and the run ended far from the optimum,
// "unbounded" on the first, non-optimal on the second. The third, two free columns with
// coefficients from 3e-6 to 6e4, stays right only while the free weights stay below the
// large weight: above it a free column's step threw the point out to 1e11.
TEST(BarrierOpt, FreeColumnCarryingTheSolutionReachesTheOptimum) {
    struct FreeCase {
        const char *name;
        std::vector<double> obj, rhs;
        std::vector<char> sense;
        std::vector<std::vector<std::pair<int, double>>> cols;
        std::vector<double> lb, ub, ranges;
        double optimum;
    };
    const FreeCase cases[] = {
        // min 0.8 x0, 0.4 x0 + 0.001 x1 - r = 21.4, x0 >= 0, x1 free, 0 <= r <= 4.
        {"x0 to zero", {0.8, 0, 0}, {21.4}, {'E'}, {{{0, 0.4}}, {{0, 0.001}}, {{0, -1}}},
         {0, -1e20, 0}, {1e20, 1e20, 4}, {}, 0.0},
        // min -0.006 x0, 0.01 x0 - r = -3.4, x0 free, 0 <= r <= 5: x0 = 160.
        {"free to its row", {-0.006, 0}, {-3.4}, {'E'}, {{{0, 0.01}}, {{0, -1}}}, {-1e20, 0},
         {1e20, 5}, {}, -0.96},
        // x0, x1 free, x2 >= -0.6, -50 <= x3 <= -30; rows 1 and 3 ranged.
        {"two free columns",
         {0.020000000000000004, 0.004, 200, -0.2},
         {0.27092618258488388, 24508.584822089902, 11.657362979386257, -0.031174559492668362},
         {'G', 'R', 'G', 'R'},
         {{{3, 3e-6}},
          {{0, -7.0000000000000007e-05}, {1, -4}, {2, -0.06}},
          {{1, -60000}, {2, 400}, {3, -0.06}},
          {{1, 500}, {3, 0.0007}}},
         {-1e20, -1e20, -0.60000000000000009, -50},
         {1e20, 1e20, 1e20, -30},
         {0, 4397.7724723571464, 0, 0.0068044886480291538},
         -362.8031444},
    };
    for (const FreeCase &c : cases) {
        SCOPED_TRACE(c.name);
        BarEnv t;
        t.set(QVR_PARAM_BARCROSSALG, -1);
        Lp p(t.env, 1, c.obj, c.rhs, c.sense, c.cols, c.lb, c.ub);
        if (!c.ranges.empty()) {
            std::vector<int> rows(c.ranges.size());
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = (int)i;
            ASSERT_EQ(QVRchgrngval(t.env, p.lp, (int)rows.size(), rows.data(), c.ranges.data()), 0);
        }
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
        EXPECT_NEAR(p.obj(), c.optimum, 1e-7 * (1.0 + std::fabs(c.optimum)));
    }
}

// min 40 x0 - 10000 x2 with x2 in [-0.002, 0.002], x0 in [-3, 3], x1 free and rows up to
// 4e6: near the optimum (-136.6931336) x2 - (-0.002) falls below the rounding unit of the
// bound, x2 + ap*dx2 lands on -0.002 and the run ended non-optimal as a numerical failure.
TEST(BarrierOpt, DistanceBelowTheRoundingUnitOfABoundKeepsThePointInterior) {
    BarEnv t;
    t.set(QVR_PARAM_BARCROSSALG, -1);
    Lp p(t.env, 1, {40, 0, -10000},
         {9.0238202747193448, -35042.356447037055, -11.997459125436391, 134.58479578852695},
         {'E', 'G', 'G', 'G'},
         {{{0, 2}, {3, -10}}, {{1, 4e6}, {3, -2e4}}, {{0, 9000}, {1, 4e6}, {3, -2e4}}},
         {-3, -1e20, -0.002}, {3, 1e20, 0.002});
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
    EXPECT_NEAR(p.obj(), -136.6931336, 1e-6);
}

// min 2 x0 - 5 x1 + 6 x2 + 3 x4 - 9 x5 over five rows with coefficients up to 80000 and a
// right-hand side of -737726491 (optimum -434057.9358). The run first settles near 27633,
// then leaves for the optimum; at iteration 22 it is there within 1e-4 with the gap still
// falling fast, but its products and gap were no smaller than 20 iterations earlier, and the
// stall test ended it non-optimal on the point of iteration 4, at 27633.
TEST(BarrierOpt, RunStillConvergingIsNoStall) {
    BarEnv t;
    t.set(QVR_PARAM_BARCROSSALG, -1);
    Lp p(t.env, 1, {2, -5, 6, 0, 3, -9}, {-737726491, -18446, -194772, 408107, -22572},
         {'L', 'E', 'G', 'G', 'E'},
         {{{0, 1}, {2, -1}, {4, 8}},
          {{1, -1}, {4, -80000}},
          {{1, -2}, {2, -80000}, {4, -8}},
          {{0, 7}, {3, 50000}},
          {{0, -80000}, {1, -2}, {4, 4}},
          {{0, 5}, {1, 1}, {3, -6}, {4, 1}}},
         {0, 0, 0, 0, 0, 0}, {4, 1e20, 6, 1e20, 40000, 1e20});
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
    EXPECT_NEAR(p.obj(), -434057.9358, 1e-3);
}

// With a single complementarity pair the point is always centred; a corrector that aims at
// the current complementarity itself takes no step, and the run stalls where it stands.
TEST(BarrierOpt, SinglePairStillMovesToTheOptimum) {
    struct Case {
        const char *name;
        int objsen;
        double c, lb, want;
    };
    const Case cases[] = {
        {"maximise down to a lower bound -1", -1, -3 * 0.1, -1, 0.3},
        {"minimise down to a lower bound 1", 1, 3 * 0.1, 1, 0.3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        BarEnv t;
        t.set(QVR_PARAM_BARCROSSALG, -1);
        // One empty column beside two empty equality rows.
        Lp p(t.env, k.objsen, {k.c}, {0, 0}, {'E', 'E'}, {{}}, {k.lb}, {1e20});
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
        EXPECT_NEAR(p.obj(), k.want, 1e-7);
    }
}

// A network piece whose optimum is 0 at x = 0, with costs up to 27860, columns that keep only
// an upper bound and upper bounds of 2.7e6 on its first two columns. Weighed by those far
// bounds, the first column swamped the direction: the rows stayed off by 1e-5 and the run went
// on while the products shrank until they underflowed, the weights overflowed and the
// direction came out NaN, which the step turned into a point and a log line of NaN. A
// direction that is not a number ends the run on the best point it kept; weighed by its size,
// the column leaves the rows met and the run ends optimal at 0.
TEST(BarrierOpt, DirectionOfNaNIsNotTaken) {
    BarEnv t;
    t.set(QVR_PARAM_BARCROSSALG, -1);
    t.set(QVR_PARAM_BARDISPLAY, 1);
    const double inf = 1e20;
    Lp p(t.env, 1, {10000, 10000, 5760, 13270, 4637, 27860, 2886, 2330, 4393}, {-7, 0, 0, 0, 0},
         {'G', 'E', 'E', 'E', 'E'},
         {{{0, 1}, {1, -1}}, {{1, 1}, {2, -1}}, {{1, 1}}, {{2, 1}}, {{3, -1}, {4, 1}}, {{3, 1}},
          {{4, -1}}, {{0, 1}}, {{0, -1}, {4, 1}}},
         {-inf, 0, 0, -inf, 0, -inf, -inf, 0, 0}, {2.7e6, 2.7e6, 399, 571, 641, 32, 770, 853, 472});
    ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
    const std::string log = t.results.all();
    EXPECT_EQ(log.find("nan"), std::string::npos);
    EXPECT_TRUE(std::isfinite(p.obj()));
    for (double v : p.x()) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
    EXPECT_NEAR(p.obj(), 0.0, 1e-6);
}

// A network piece of 10 rows and 17 arcs, costs up to 9839 and four loose capacities of
// 2.7e6, whose only optimum is x = 0 with objective 0. Presolve drops the lower bounds of
// arcs it finds bounded by their rows, and those arcs keep only a capacity far from where
// they end: their weights once swamped the direction, the rows stayed off and the run ended
// non-optimal after 251 iterations (without presolve it was optimal in 18). With presolve
// and without, by every algorithm and without crossover, the run ends optimal at 0.
TEST(BarrierOpt, NetworkPieceWithLooseCapacitiesEndsOptimalAtZero) {
    const double inf = 1e20, big = 2.7e6;
    const std::vector<double> obj = {55,   5241, 598,  74, 8164, 9839, 4963, 2137, 7358,
                                     5479, 22,   5,    5181, 37, 29,   75,   7845};
    const std::vector<double> rhs = {-14, -18, -1, 9, 0, 0, 0, 0, 2, 0};
    const std::vector<char> sense = {'G', 'G', 'G', 'L', 'E', 'E', 'E', 'E', 'L', 'E'};
    const std::vector<std::vector<std::pair<int, double>>> arcs = {
        {{6, 1}, {7, -1}}, {{6, -1}, {7, 1}}, {{0, 1}, {2, -1}}, {{0, 1}, {6, -1}},
        {{3, 1}, {7, -1}}, {{0, 1}, {4, -1}}, {{3, 1}, {4, -1}}, {{3, -1}, {8, 1}},
        {{2, 1}, {4, -1}}, {{5, 1}, {9, -1}}, {{0, 1}, {2, -1}}, {{1, -1}, {2, 1}},
        {{0, 1}, {9, -1}}, {{7, -1}, {8, 1}}, {{0, -1}, {6, 1}}, {{3, 1}, {8, -1}},
        {{0, -1}, {4, 1}}};
    const std::vector<double> lb(17, 0.0);
    const std::vector<double> ub = {inf, big, 675, inf, inf, big, 382, 782, 725,
                                    292, inf, 584, 736, 55,  big, 139, big};
    for (int pre : {1, 0})
        for (int alg : {0, 1, 2, 3}) {
            SCOPED_TRACE(pre * 10 + alg);
            BarEnv t;
            t.set(QVR_PARAM_PREIND, pre);
            t.set(QVR_PARAM_BARALG, alg);
            t.set(QVR_PARAM_BARCROSSALG, -1);
            Lp p(t.env, 1, obj, rhs, sense, arcs, lb, ub);
            ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
            EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
            EXPECT_NEAR(p.obj(), 0.0, 1e-6);
            for (double v : p.x()) EXPECT_NEAR(v, 0.0, 1e-6);
        }
}

// An infeasible LP of three rows whose third row, ranged, is twice the second shifted past its
// range. The dual objective runs off along the ray that proves it and passes the objective
// limit, but on its way the point's values blow up, and the run ends on the best point it
// kept. The end of the run weighed its residuals against the 1-norm of the blown-up point it
// had left, took them for small and made the verdict 6. Weighed against the point it hands
// out, the residuals stayed large and the verdict is infeasible (by the objective limit in
// the standard algorithm), by every algorithm.
TEST(BarrierOpt, InfeasibleVerdictWeighsResidualsAgainstThePointHandedOut) {
    const double inf = 1e20;
    for (int alg : {0, 1, 2, 3}) {
        SCOPED_TRACE(alg);
        BarEnv t;
        t.set(QVR_PARAM_BARALG, alg);
        t.set(QVR_PARAM_BARCROSSALG, -1);
        Lp p(t.env, 1, {2, 8.259, 12, -3}, {-13.506, 14.647, 30.294}, {'E', 'E', 'R'},
             {{}, {{0, -1.753}}, {{0, -4}, {1, 3.549}, {2, 7.098}}, {{0, 1}, {1, 2}, {2, 4}}},
             {-3, 2, 3, -inf}, {inf, inf, inf, 2});
        const int row = 2;
        const double range = 2;
        ASSERT_EQ(QVRchgrngval(t.env, p.lp, 1, &row, &range), 0);
        ASSERT_EQ(QVRbaropt(t.env, p.lp), 0);
        const int stat = QVRgetstat(t.env, p.lp);
        EXPECT_TRUE(stat == 3 || stat == 22) << stat;
    }
}
