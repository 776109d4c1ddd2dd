#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "env/memory.h"
#include "simplex/sift_state.h"
#include "solve/sifting.h"
#include "../simplex/spx_fixture.h"
#include "../../bench/wide_lp.h"

namespace {

double objective(Environment *env, Problem *lp) {
    double v = 0.0;
    EXPECT_EQ(QVRgetobjval(env, lp, &v), 0);
    return v;
}

void expect_same_objective(double got, double want) {
    EXPECT_NEAR(got, want, 1e-7 * std::max(1.0, std::fabs(want)));
}

void use_sifting(Environment *env, int siftalg) {
    QVRsetintparam(env, QVR_PARAM_LPMETHOD, 5);
    QVRsetintparam(env, QVR_PARAM_SIFTALG, siftalg);
}

// The wide LP by the dual and by sifting with each simplex work method and the hybrid network
// optimiser, presolve on and off.
TEST(Sifting, WideLpReachesTheDualOptimum) {
    for (int preind : {0, 1})
        for (int siftalg : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "preind " << preind << " siftalg " << siftalg);
            SpxFixture dual, sift;
            ASSERT_EQ(load_wide_lp(dual.env(), dual.lp, 60, 50), 0);
            ASSERT_EQ(load_wide_lp(sift.env(), sift.lp, 60, 50), 0);
            QVRsetintparam(sift.env(), QVR_PARAM_PREIND, preind);
            ASSERT_EQ(QVRdualopt(dual.env(), dual.lp), 0);
            use_sifting(sift.env(), siftalg);
            ASSERT_EQ(QVRlpopt(sift.env(), sift.lp), 0);
            ASSERT_EQ(QVRgetstat(sift.env(), sift.lp), 1);
            expect_same_objective(objective(sift.env(), sift.lp), objective(dual.env(), dual.lp));
            EXPECT_GT(QVRgetsiftitcnt(sift.env(), sift.lp), 0);
            EXPECT_LE(QVRgetsiftphase1cnt(sift.env(), sift.lp),
                      QVRgetsiftitcnt(sift.env(), sift.lp));
        }
}

// An infeasible LP whose phase 1 ends at an infeasibility of 0.075, within an EPRHS of 0.1,
// under aggressive scaling: phase 2 then drops the columns that carry it, its work LP turns
// infeasible and phase 1 brings them back, the same way every time. Sifting must leave that
// round and give the dual's answer well before its iteration limit.
TEST(Sifting, PhaseReturnsWithoutProgressEndTheRun) {
    const double inf = 1e20;
    DenseLp m;
    m.obj = {2, 0, 3, 2, 3, 0, 0.5, 1, 1};
    m.lb = {-inf, 0, 0, -inf, 0, 2, 2, 0, 1};
    m.ub = {inf, inf, 1, inf, 4, 2, 2, inf, 1};
    m.sense = "EGLEGGEEE";
    m.rhs = {-4, -2, 4.5, -2, -2, -12, 9, 4.5, -2};
    m.rows = {
        {0, -2, -3, 1, 2, 0, 0, 0, 0},
        {0, 0, -2.245535418961043e-06, 0, 0, 0, -1, 0, 0},
        {0, 0, -3, 0, 0, 0, 0, 0, 0},
        {3, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, -3.2258547607375041, 0, 2, 0, 0, 2, 0, -6.6322108131608505e-05},
        {0, 0, 0.25851390918254874, 0, 0, 0, 1.8220253855630072e-07, -0.5, -2},
        {0, 0.5, 0, 2, 0, 1, 3, 558.43556862597302, 0},
        {0, 0, 2, 0, 0, 2, 0.5, 0, -0.5},
        {0, 0.5, 0, 0, 2, 0.5, -2, 0, 0},
    };
    for (int method : {2, 5}) {
        SCOPED_TRACE(method);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, method);
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, 1);
        QVRsetintparam(f.env(), QVR_PARAM_SIFTITLIM, 1000);
        QVRsetdblparam(f.env(), QVR_PARAM_EPRHS, 0.1);
        QVRsetdblparam(f.env(), QVR_PARAM_EPOPT, 0.1);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 3);
        if (method == 5) { EXPECT_LT(QVRgetsiftitcnt(f.env(), f.lp), 100); }
    }
}

// Unscaled, a row 1.1e-6 x2 <= 0 lets x2 reach 0.9 within EPRHS, and the primal's final run
// of sifting ends at an objective of 21.9 with reduced costs 0.013 of the wrong sign: status 5,
// optimal with unscaled infeasibilities. Sifting must hand that status on, not call the point
// optimal.
TEST(Sifting, FinalRunsUnscaledInfeasibilitiesStand) {
    const double inf = 1e20;
    DenseLp m;
    m.objsen = -1;
    m.obj = {-1, 2, -0.5, 1, 0};
    m.lb = {0, 0, -inf, 0, -3};
    m.ub = {inf, inf, inf, 3, inf};
    m.sense = "GELGG";
    m.rhs = {-2, 0, 0, -11, -6};
    m.rows = {
        {0, 0, -2, 1, 0},
        {1.4879905104560225e-05, -7.8109240068063228e-05, 1, -3, 0},
        {0, 0, 1.1279775989248301e-06, 0, 0},
        {-1, -1, 0, 0, 3},
        {0.5, 0, -3, -3, 448.80281681780934},
    };
    SpxFixture f;
    ASSERT_EQ(f.load(m), 0);
    use_sifting(f.env(), 1);
    QVRsetintparam(f.env(), QVR_PARAM_SCAIND, -1);
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 5);
}

// A re-solve by sifting after a bound and a right-hand side change, geometric scaling: the
// final primal run flips column 3 across 6.5e15, and the flip's FTRAN column keeps only the
// entry of row 0 (the others lie below the solve's drop tolerance). Row 2, which needs
// every column near 0, was then left 3e5 above its bound under an optimal status. An optimal
// verdict must hold on the caller's rows and slacks.
TEST(Sifting, FinalRunsOptimumHoldsOnTheRows) {
    DenseLp m;
    m.objsen = -1;
    m.obj = {-1.9266891263106527, -77805.959932000012, -4.986893324860854, 1003.6493911101766,
             188.61053164705595};
    m.rows = {{-5.8730685446807341e-06, 0, 1305684998.4286849, 0, -1.8813689811595042},
              {7.7481056822507899, -2.0693094113608428, 0, -5.7258204341837088e-11,
               1346.2582453694031},
              {4.4637307425768178, -9975624900.1135578, 6.3002502938435523,
               1.3698923061532889e-11, 1.6545722715225515}};
    m.sense = "GEL";
    m.rhs = {4.5339896098664953e-18, -0.00032731825207080124, -1.0957382123649939e-23};
    m.lb = {0, -1e20, 2.7003426810152878e-08, -16479316387898.99, 0};
    m.ub = {1e20, 0, 2.7003426810154053e-08, 6504535303664783, 2.1176869762618239e-08};
    SpxFixture f;
    ASSERT_EQ(f.load(m), 0);
    QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 5);
    QVRsetintparam(f.env(), QVR_PARAM_SCAIND, 1);
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    const int j = 3, i = 1;
    const char lu = 'L';
    m.lb[3] = 0.072378244569771821;
    m.rhs[1] = 9.5401523357487844e-13;
    ASSERT_EQ(QVRchgbds(f.env(), f.lp, 1, &j, &lu, &m.lb[3]), 0);
    ASSERT_EQ(QVRchgrhs(f.env(), f.lp, 1, &i, &m.rhs[1]), 0);
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    int stat = 0;
    double obj = 0.0;
    std::vector<double> x(5), slack(3);
    ASSERT_EQ(QVRsolution(f.env(), f.lp, &stat, &obj, x.data(), nullptr, slack.data(), nullptr),
              0);
    // Row 2 holds only within the tolerances (at x = 0 its activity is 1.7e-7): infeasible
    // and optimal are both fair verdicts, an optimal point off the rows is not.
    ASSERT_TRUE(stat == 1 || stat == 3) << stat;
    if (stat != 1) return;
    for (int r = 0; r < 3; ++r) {
        long double ax = 0.0L, size = std::fabs(m.rhs[r]);
        for (int c = 0; c < 5; ++c) {
            ax += (long double)m.rows[r][c] * x[c];
            size += std::fabs(m.rows[r][c] * x[c]);
        }
        const double tol = 1e-6 + 1e-9 * (double)size;
        const double res = (double)(m.rhs[r] - ax);
        EXPECT_NEAR(slack[r], res, tol) << "row " << r;
        const double room = m.sense[r] == 'G' ? -res : res;   // on the row's feasible side
        EXPECT_GE(room, -tol) << "row " << r;
        if (m.sense[r] == 'E') {
            EXPECT_LE(room, tol) << "row " << r;
        }
    }
}

// Every small case, with its status: optimal with boxed, free, fixed columns and a ranged
// row, infeasible and unbounded.
TEST(Sifting, HandSolvedCasesGetTheirStatus) {
    for (const HandSolvedLp &c : hand_solved_lps())
        for (int siftalg : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << " siftalg " << siftalg);
            SpxFixture f;
            ASSERT_EQ(f.load(c.lp), 0);
            use_sifting(f.env(), siftalg);
            ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
            EXPECT_EQ(QVRgetstat(f.env(), f.lp), c.stat);
            if (c.stat == 1) expect_same_objective(objective(f.env(), f.lp), c.obj);
        }
    SpxFixture tiny;
    ASSERT_EQ(tiny.load(two_by_two()), 0);
    use_sifting(tiny.env(), 2);
    ASSERT_EQ(QVRsiftopt(tiny.env(), tiny.lp), 0);
    expect_same_objective(objective(tiny.env(), tiny.lp), 1.4);
}

// With the barrier as work method (run without crossover) a work LP found infeasible holds
// no basis: phase 1 still starts from one, and the result is carried over as the values the
// work problem holds say. A work LP the barrier leaves unsolved is settled by the primal.
TEST(Sifting, BarrierWorkMethodWithInfeasibleWorkLps) {
    DenseLp between;   // max 0, x >= 3, x <= 13: optimal with 3 <= x <= 13
    between.objsen = -1;
    between.obj = {0};
    between.rows = {{1}, {1}};
    between.sense = "GL";
    between.rhs = {3, 13};
    DenseLp ray;       // min -2x0, x2 - x1 <= 16, x2 - x0 >= 20: unbounded as x0 grows
    ray.obj = {-2, 0, 0};
    ray.rows = {{0, -1, 1}, {-1, 0, 1}};
    ray.sense = "LG";
    ray.rhs = {16, 20};
    DenseLp free_cols;   // min 0.807 x1, -x0 <= 0, -x1 = 0, x0 >= 18.605, x0 and x1 free
    free_cols.obj = {0, 0.807};
    free_cols.rows = {{-1, 0}, {0, -1}, {1, 0}};
    free_cols.sense = "LEG";
    free_cols.rhs = {0, 0, 18.605};
    free_cols.lb = {-1e20, -1e20};
    free_cols.ub = {1e20, 1e20};
    struct Case {
        const char *name;
        DenseLp lp;
        int preind, stat;
        double x_lo, x_hi;   // where the optimal x0 may lie
    } cases[] = {{"feasible", between, 0, 1, 3, 13},
                 {"unbounded", ray, 1, 2, 0, 0},
                 {"free columns", free_cols, 0, 1, 18.605, 1e20}};
    for (const Case &c : cases)
        for (int siftalg : {0, 4})
            for (int prelinear : {1, 0}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << " siftalg " << siftalg << " prelinear " << prelinear);
                SpxFixture f;
                ASSERT_EQ(f.load(c.lp), 0);
                QVRsetintparam(f.env(), QVR_PARAM_PREIND, c.preind);
                QVRsetintparam(f.env(), QVR_PARAM_SCAIND, -1);
                QVRsetintparam(f.env(), QVR_PARAM_PRELINEAR, prelinear);
                use_sifting(f.env(), siftalg);
                ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
                EXPECT_EQ(QVRgetstat(f.env(), f.lp), c.stat);
                if (c.stat != 1) continue;
                double x = 0.0;
                ASSERT_EQ(QVRgetx(f.env(), f.lp, &x, 0, 0), 0);
                EXPECT_GE(x, c.x_lo - 1e-6);
                EXPECT_LE(x, c.x_hi + 1e-6);
                EXPECT_NEAR(objective(f.env(), f.lp), 0.0, 1e-9);
            }
}

// An unbounded sifting run leaves a ray that checks against the model, whichever simplex
// method works on the work LPs.
TEST(Sifting, UnboundedRunLeavesARay) {
    DenseLp m;   // min -2x0, x2 - x1 <= 16, x2 - x0 >= 20, x >= 0: x0 grows without bound
    m.obj = {-2, 0, 0};
    m.rows = {{0, -1, 1}, {-1, 0, 1}};
    m.sense = "LG";
    m.rhs = {16, 20};
    for (int siftalg : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "siftalg " << siftalg);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        use_sifting(f.env(), siftalg);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 2);
        std::vector<double> z(3);
        ASSERT_EQ(QVRgetray(f.env(), f.lp, z.data()), 0);
        EXPECT_LT(-2 * z[0], -1e-9);
        for (double v : z) EXPECT_GE(v, -1e-9);
        EXPECT_LE(z[2] - z[1], 1e-9);   // keeps the 'L' row
        EXPECT_GE(z[2] - z[0], -1e-9);  // keeps the 'G' row
    }
}

// An infeasible maximisation ends in phase 1: the run on the sifted problem proves it
// without the work LPs' phase-1 objective limit, so the dual leaves a Farkas certificate.
TEST(Sifting, InfeasibleRunLeavesACertificate) {
    DenseLp m;   // max 0, x0 - x1 >= 16, x0 <= 12, x1 >= 14
    m.objsen = -1;
    m.obj = {0, 0};
    m.rows = {{1, -1}, {1, 0}, {0, -1}};
    m.sense = "GLL";
    m.rhs = {16, 12, -14};
    SpxFixture f;
    ASSERT_EQ(f.load(m), 0);
    use_sifting(f.env(), 2);
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.env(), f.lp), 3);
    std::vector<double> y(3);
    double proof = 0.0;
    ASSERT_EQ(QVRdualfarkas(f.env(), f.lp, y.data(), &proof), 0);
    EXPECT_GT(proof, 1e-9);
    EXPECT_GE(y[0], 0.0);
    EXPECT_LE(y[1], 0.0);
    EXPECT_LE(y[2], 0.0);
    // The parameters the run changed read as before.
    double objllim = 0.0;
    QVRgetdblparam(f.env(), QVR_PARAM_OBJLLIM, &objllim);
    EXPECT_EQ(objllim, -1e75);
}

struct ParamValue {
    int which;
    double value;   // set before the run; must read back after it
};

// Every parameter sifting changes during its run reads as before, and the display lines
// name the iteration and the work columns.
TEST(Sifting, ParametersReadAsBeforeAndIterationsAreLogged) {
    const ParamValue ints[] = {
        {QVR_PARAM_ADVIND, 1},      {QVR_PARAM_SCAIND, 1},      {QVR_PARAM_QPMETHOD, 3},
        {QVR_PARAM_PREDISP, 1},     {QVR_PARAM_PREDUAL, -1},    {QVR_PARAM_REDUCE, 1},
        {QVR_PARAM_PPRIIND, 2},     {QVR_PARAM_SIMDISPLAY, 2},  {QVR_PARAM_ITLIM, 100000},
        {QVR_PARAM_BARDISPLAY, 2},  {QVR_PARAM_BARCROSSALG, 2}, {QVR_PARAM_PREIND, 1},
        {QVR_PARAM_LPMETHOD, 5},    {QVR_PARAM_SIFTDISPLAY, 1},
    };
    const ParamValue dbls[] = {{QVR_PARAM_EPOPT, 2e-6}, {QVR_PARAM_OBJLLIM, -1e30},
                               {QVR_PARAM_OBJULIM, 1e30}, {QVR_PARAM_TILIM, 1e6}};
    SpxFixture f;
    ASSERT_EQ(load_wide_lp(f.env(), f.lp, 40, 50), 0);
    for (const ParamValue &p : ints) ASSERT_EQ(QVRsetintparam(f.env(), p.which, (int)p.value), 0);
    for (const ParamValue &p : dbls) ASSERT_EQ(QVRsetdblparam(f.env(), p.which, p.value), 0);
    QVRsetintparam(f.env(), QVR_PARAM_SIFTALG, 2);
    QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 0);   // keep the log to sifting's own lines
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 2);
    for (const ParamValue &p : ints) {
        int v = 0;
        QVRgetintparam(f.env(), p.which, &v);
        EXPECT_EQ(v, (int)p.value) << p.which;
    }
    for (const ParamValue &p : dbls) {
        double v = 0;
        QVRgetdblparam(f.env(), p.which, &v);
        EXPECT_EQ(v, p.value) << p.which;
    }
    int logged = 0;
    for (const std::string &line : f.results.lines)
        if (line.rfind("Sifting iteration ", 0) == 0) {
            ++logged;
            EXPECT_EQ(line.size(), std::string("Sifting iteration    1 [   40]:   ").size());
        }
    EXPECT_EQ(logged, QVRgetsiftitcnt(f.env(), f.lp));
    EXPECT_GT(logged, 0);
}

TEST(Sifting, EdgesAndRefusals) {
    {
        // No solve yet: no count, and the error printed once.
        SpxFixture f;
        ASSERT_EQ(f.load(two_by_two()), 0);
        EXPECT_EQ(QVRgetsiftitcnt(f.env(), f.lp), 0);
        EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1217: No solution exists.\n");
        // The pricing is the library's own: nothing to install, NULL to read.
        QVRSiftCallbackFn fn = [](QVRENVptr, QVRSIFTptr, void *, void *) { return 0; };
        void *handle = &f;
        EXPECT_EQ(QVRsetsiftcallbackfunc(f.env(), fn, handle), 0);
        EXPECT_EQ(QVRgetsiftcallbackfunc(f.env(), &fn, &handle), 0);
        EXPECT_EQ(fn, nullptr);
        EXPECT_EQ(handle, nullptr);
    }
    {
        // Barrier work LPs: the sifted problem gets the barrier's values and the optimum.
        SpxFixture f, d;
        ASSERT_EQ(load_wide_lp(f.env(), f.lp, 20, 50), 0);
        ASSERT_EQ(load_wide_lp(d.env(), d.lp, 20, 50), 0);
        use_sifting(f.env(), 0);
        EXPECT_EQ(QVRlpopt(f.env(), f.lp), 0);
        EXPECT_TRUE(f.t.errors.lines.empty());
        ASSERT_EQ(QVRdualopt(d.env(), d.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), QVRgetstat(d.env(), d.lp));
        double fo = 0.0, dobj = 0.0;
        ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &fo), 0);
        ASSERT_EQ(QVRgetobjval(d.env(), d.lp, &dobj), 0);
        EXPECT_NEAR(fo, dobj, 1e-6 * (1.0 + std::fabs(dobj)));
    }
    {
        // SIFTITLIM 0: no sifting iteration, and the run reports the limit, not an optimum.
        SpxFixture f;
        ASSERT_EQ(load_wide_lp(f.env(), f.lp, 40, 50), 0);
        use_sifting(f.env(), 2);
        QVRsetintparam(f.env(), QVR_PARAM_SIFTITLIM, 0);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetsiftitcnt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 10);
    }
}

// The record's changes check their arguments (every entry of a column list, a method) before
// they change anything.
TEST(Sifting, RecordRefusesBadColumnListsWhole) {
    SpxFixture f;
    ASSERT_EQ(load_wide_lp(f.env(), f.lp, 10, 5), 0);
    int status = 0;
    SiftState *s = sift_create(f.env(), f.lp, 0, &status);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(sift_grow_maps(s, 10, 50), 0);
    ASSERT_EQ(sift_build_work_lp(s), 0);
    EXPECT_EQ(s->work_cols, 10);   // the artificial columns
    const int good[] = {3, 7};
    ASSERT_EQ(QVRsiftaddcols(f.env(), s, good, 2), 0);
    EXPECT_EQ(s->work_cols, 12);
    EXPECT_EQ(s->added, 2);
    EXPECT_EQ(QVRsiftgetnumcols(f.env(), s), 50);
    EXPECT_EQ(QVRsiftgetnumrows(f.env(), nullptr), -1);
    struct Case {
        const char *name;
        std::vector<int> list;
        bool removal;
    };
    const Case bad[] = {
        {"negative entry", {5, -1}, false},  {"past the last column", {5, 50}, false},
        {"already in", {5, 3}, false},       {"twice", {5, 5}, false},
        {"not in the work LP", {3, 9}, true}, {"removed twice", {3, 3}, true},
    };
    for (const Case &c : bad) {
        SCOPED_TRACE(c.name);
        const int rc = c.removal ? QVRsiftdelcols(f.env(), s, c.list.data(), 2)
                                 : QVRsiftaddcols(f.env(), s, c.list.data(), 2);
        EXPECT_EQ(rc, 1200);
        EXPECT_EQ(s->work_cols, 12);
        EXPECT_EQ(s->col_state[5], SIFT_AT_LOWER);
        EXPECT_EQ(s->col_state[3], SIFT_IN_WORK);
        EXPECT_EQ(s->full_to_work[3], 10);
    }
    // Unchanged method: no change noted.
    s->changed = 0;
    EXPECT_EQ(QVRsiftsetmethod(f.env(), s, s->method), 0);
    EXPECT_EQ(s->changed, 0);
    // A value that names no method is refused and changes nothing; -1 (stop) is a method.
    const int method = s->method;
    for (int bad : {-2, 7, 99}) {
        EXPECT_EQ(QVRsiftsetmethod(f.env(), s, bad), 1003) << bad;
        EXPECT_EQ(s->method, method);
        EXPECT_EQ(s->changed, 0);
    }
    EXPECT_EQ(QVRsiftsetmethod(f.env(), s, -1), 0);
    EXPECT_EQ(s->method, -1);
    EXPECT_EQ(QVRsiftsetmethod(nullptr, s, 1), 1002);
    sift_destroy(&s);
    EXPECT_EQ(s, nullptr);
}

// A record whose work LP is not built yet has nothing to read: every query refuses it with
// 1009 and writes nothing, where it used to read the missing work LP and maps.
TEST(Sifting, RecordWithoutWorkLpRefusesQueries) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    int status = 0;
    SiftState *s = sift_create(f.env(), f.lp, 0, &status);
    ASSERT_NE(s, nullptr);
    double v[2] = {7.0, 7.0};
    EXPECT_EQ(QVRsiftgetobjval(f.env(), s, v), 1009);
    EXPECT_EQ(QVRsiftgetx(f.env(), s, v, 0, 1), 1009);
    EXPECT_EQ(QVRsiftgetdj(f.env(), s, v, 0, 1), 1009);
    EXPECT_EQ(QVRsiftgetpi(f.env(), s, v, 0, 1), 1009);
    EXPECT_EQ(QVRsiftgetslack(f.env(), s, v, 0, 1), 1009);
    EXPECT_EQ(v[0], 7.0);
    EXPECT_EQ(v[1], 7.0);
    // The argument checks still come first.
    EXPECT_EQ(QVRsiftgetobjval(f.env(), s, nullptr), 1004);
    EXPECT_EQ(QVRsiftgetx(f.env(), s, v, 0, 2), 1200);
    sift_destroy(&s);
}

// The record is in step with its work LP: the same column count, each work column mapped
// to its sifted column and back, and right-hand sides equal to the sifted problem's less the
// contributions of the columns held at a bound.
void expect_record_in_step(SiftState *s) {
    const LpData *d = s->sifted->data;
    const int m = d->rows, n = d->cols;
    ASSERT_EQ(QVRgetnumcols(s->env, s->work), s->work_cols);
    int in_work = 0;
    std::vector<double> rhs(d->rhs, d->rhs + m), work_rhs(m);
    for (int j = 0; j < n; ++j) {
        const int st = s->col_state[j];
        if (st == SIFT_IN_WORK) {
            ++in_work;
            EXPECT_EQ(s->work_to_full[s->full_to_work[j]], j);
            continue;
        }
        EXPECT_EQ(s->full_to_work[j], -1);
        if (st == SIFT_FREE) continue;
        const double b = st == SIFT_AT_LOWER ? d->lb[j] : d->ub[j];
        for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
            rhs[d->matind[e]] -= b * d->matval[e];
    }
    EXPECT_EQ(in_work, s->work_cols - m);
    ASSERT_EQ(QVRgetrhs(s->env, s->work, work_rhs.data(), 0, m - 1), 0);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(work_rhs[i], rhs[i], 1e-9) << "row " << i;
}

// A column change that runs out of memory part way leaves the record as it was and in step
// with its work LP, wherever the allocation fails; it used to count columns the work LP never
// got, or to drop columns from the maps that the work LP still held.
TEST(Sifting, ColumnChangesThatFailLeaveTheRecordInStep) {
    DenseLp m;   // held columns at nonzero bounds move the right-hand sides
    m.obj = {1, 2, 1, 3, 1};
    m.rows = {{1, 1, 0, 2, 1}, {0, 1, 1, -1, 1}};
    m.sense = "GL";
    m.rhs = {4, 9};
    m.lb = {1, 0.5, -2, 1, 0};
    m.ub = {3, 4, 2, 5, 1e20};
    for (int removal : {0, 1}) {
        bool succeeded = false;
        for (long nth = 0; nth < 200 && !succeeded; ++nth) {
            SCOPED_TRACE(testing::Message() << "removal " << removal << " allocation " << nth);
            SpxFixture f;
            ASSERT_EQ(f.load(m), 0);
            int status = 0;
            SiftState *s = sift_create(f.env(), f.lp, 0, &status);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(sift_grow_maps(s, 2, 5), 0);
            ASSERT_EQ(sift_build_work_lp(s), 0);
            const int cols[] = {0, 1, 3};
            if (removal) {
                ASSERT_EQ(QVRsiftaddcols(f.env(), s, cols, 3), 0);
                QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 2);
                ASSERT_EQ(QVRlpopt(f.env(), s->work), 0);
            }
            const int before = s->work_cols;
            mem_fail_allocation(nth);
            const int rc = removal ? QVRsiftdelcols(f.env(), s, cols, 2)
                                   : QVRsiftaddcols(f.env(), s, cols, 3);
            mem_fail_allocation(-1);
            succeeded = rc == 0;
            EXPECT_TRUE(rc == 0 || rc == 1001) << rc;
            if (!succeeded) {
                EXPECT_EQ(s->work_cols, before);
            }
            expect_record_in_step(s);
            sift_destroy(&s);
        }
        EXPECT_TRUE(succeeded);
    }
}

// Columns added to the work LP wait to be applied until its next solve, which applies them
// before its optimiser runs: a solve that runs out of memory there reports it once, so that
// the sifting run that hands the code on has it on the error channel.
TEST(Sifting, WorkSolveThatCannotApplyItsColumnsReportsOnce) {
    DenseLp m;
    m.obj = {1, 2, 1, 3, 1};
    m.rows = {{1, 1, 0, 2, 1}, {0, 1, 1, -1, 1}};
    m.sense = "GL";
    m.rhs = {4, 9};
    bool applying_failed = false;
    for (long nth = 0; nth < 200; ++nth) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 2);
        int status = 0;
        SiftState *s = sift_create(f.env(), f.lp, 0, &status);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(sift_grow_maps(s, 2, 5), 0);
        ASSERT_EQ(sift_build_work_lp(s), 0);
        const int cols[] = {0, 1, 2, 3, 4};
        ASSERT_EQ(QVRsiftaddcols(f.env(), s, cols, 5), 0);
        const bool pending = s->work->data->cache && !s->work->data->cache->empty;
        f.t.errors.lines.clear();
        mem_fail_allocation(nth);
        const int rc = QVRlpopt(f.env(), s->work);
        mem_fail_allocation(-1);
        if (rc == QVRERR_NO_MEMORY) {
            applying_failed = applying_failed || (pending && s->work->data->cache &&
                                                  !s->work->data->cache->empty);
            EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1001: Out of memory.\n");
        }
        sift_destroy(&s);
        if (rc == 0) break;
    }
    EXPECT_TRUE(applying_failed);
}

// A wide LP with boxed, free, fixed and one-sided columns and 'L', 'G', 'E' and 'R' rows
// built around a point within the bounds; costs point into the bounded way of their column,
// so that most come out optimal.
DenseLp random_wide_lp(uint64_t seed, int rows, int cols) {
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto pick = [&state](int lo, int hi) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return lo + static_cast<int>(state % static_cast<uint64_t>(hi - lo + 1));
    };
    const double inf = 1e20, coefs[] = {1, -1, 2, -2, 0.5, 3, -0.5, 1.5};
    DenseLp m;
    m.objsen = pick(0, 1) ? 1 : -1;
    m.rows.assign(rows, std::vector<double>(cols, 0.0));
    std::vector<double> x(cols);
    for (int j = 0; j < cols; ++j) {
        double l = 0, u = inf;
        switch (pick(0, 6)) {
        case 0: l = -inf; break;
        case 1: u = pick(1, 5); break;
        case 2: l = u = pick(-2, 2); break;
        case 3: l = -inf; u = pick(-2, 3); break;
        case 4: l = -pick(1, 3); u = pick(0, 4); break;
        default: break;
        }
        m.lb.push_back(l);
        m.ub.push_back(u);
        const double bounded_way = l <= -inf && u < inf ? -1.0 : 1.0;
        const bool free = l <= -inf && u >= inf;
        m.obj.push_back(free ? 0.0 : m.objsen * bounded_way * std::fabs(coefs[pick(0, 7)]));
        x[j] = l > -inf ? l : u < inf ? u : 0.0;
        for (int k = pick(1, 3); k > 0; --k) m.rows[pick(0, rows - 1)][j] = coefs[pick(0, 7)];
    }
    for (int i = 0; i < rows; ++i) {
        double ax = 0;
        for (int j = 0; j < cols; ++j) ax += m.rows[i][j] * x[j];
        const int kind = pick(0, 3);
        m.sense += "LGER"[kind];
        m.rhs.push_back(kind == 0 ? ax + pick(0, 2) : kind == 1 ? ax - pick(0, 2) : ax);
        m.rng.push_back(kind == 3 ? pick(1, 3) : 0.0);
    }
    return m;
}

// A pricing that moves columns of its own beside the default pricing's, and checks at each
// call that the record's queries describe its work LP: columns held at their bounds, reduced
// costs c - A'pi (no cost in phase 1), slacks of the rows with every column counted.
struct MovingPricing {
    SiftPricingData *inner = nullptr;
    int calls = 0;

    static int hook(Environment *env, SiftState *s, void *reserved, void *data) {
        auto *self = static_cast<MovingPricing *>(data);
        if (s->phase != 0 && !s->pert_lb) self->check(env, s);
        const int status = sift_default_pricing(self->inner, env, s, reserved);
        if (status || s->phase == 0 || ++self->calls > 4) return status;
        const int n = s->sifted->data->cols;
        std::vector<int> out, in;
        int type = 0;
        QVRsolninfo(env, s->work, nullptr, &type, nullptr, nullptr);
        for (int j = 0; j < n; ++j) {
            const int p = s->full_to_work[j];
            if (p < 0 && (j + self->calls) % 17 == 0) in.push_back(j);
            else if (type && p >= s->first_removable && (j + self->calls) % 5 == 0) out.push_back(j);
        }
        // Removals read the work LP's values, which a change before them discards.
        if (!s->changed && !out.empty()) {
            EXPECT_EQ(QVRsiftdelcols(env, s, out.data(), static_cast<int>(out.size())), 0);
        }
        if (!in.empty()) {
            EXPECT_EQ(QVRsiftaddcols(env, s, in.data(), static_cast<int>(in.size())), 0);
        }
        if (!s->pert_lb) expect_record_in_step(s);
        return 0;
    }

    void check(Environment *env, SiftState *s) {
        int type = 0;
        QVRsolninfo(env, s->work, nullptr, &type, nullptr, nullptr);
        if (!type) return;
        const LpData *d = s->sifted->data;
        const int m = d->rows, n = d->cols;
        std::vector<double> x(n), dj(n), pi(m), slack(m), art(m), ax(m, 0.0);
        ASSERT_EQ(QVRsiftgetx(env, s, x.data(), 0, n - 1), 0);
        ASSERT_EQ(QVRsiftgetdj(env, s, dj.data(), 0, n - 1), 0);
        ASSERT_EQ(QVRsiftgetpi(env, s, pi.data(), 0, m - 1), 0);
        ASSERT_EQ(QVRsiftgetslack(env, s, slack.data(), 0, m - 1), 0);
        ASSERT_EQ(QVRgetx(env, s->work, art.data(), 0, m - 1), 0);
        const double g = s->phase == 1 ? 0.0 : 1.0;
        for (int j = 0; j < n; ++j) {
            double want = g * d->obj[j];
            for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
                want -= pi[d->matind[e]] * d->matval[e];
                ax[d->matind[e]] += d->matval[e] * x[j];
            }
            // A barrier work LP's own reduced costs carry its dual residual.
            EXPECT_NEAR(dj[j], want, 1e-6) << "column " << j << " phase " << s->phase;
            const int st = s->col_state[j];
            if (st != SIFT_IN_WORK) {
                EXPECT_EQ(x[j], st == SIFT_AT_LOWER ? d->lb[j] : st == SIFT_AT_UPPER ? d->ub[j] : 0.0);
            }
        }
        for (int i = 0; i < m; ++i) {   // 'R' rows report a x - rhs
            const double want = (d->sense[i] == 'R' ? -1.0 : 1.0) * (d->rhs[i] - ax[i] - art[i]);
            EXPECT_NEAR(slack[i], want, 1e-7 * (1.0 + std::fabs(d->rhs[i]))) << "row " << i;
        }
    }
};

// Sifting with a pricing that adds and removes columns of its own reaches the dual's answer
// on wide LPs of every row and column kind, with each work method.
TEST(Sifting, PricingThatMovesColumnsReachesTheDualAnswer) {
    for (uint64_t seed : {3, 8, 21, 34})
        for (int siftalg : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " siftalg " << siftalg);
            const DenseLp model = random_wide_lp(seed, 8, 160);
            SpxFixture dual, sift;
            ASSERT_EQ(dual.load(model), 0);
            ASSERT_EQ(sift.load(model), 0);
            ASSERT_EQ(QVRdualopt(dual.env(), dual.lp), 0);
            QVRsetintparam(sift.env(), QVR_PARAM_SIFTALG, siftalg);
            int status = 0;
            SiftState *s = sift_create(sift.env(), sift.lp, 0, &status);
            ASSERT_NE(s, nullptr);
            MovingPricing pricing;
            ASSERT_EQ(sift_pricing_data_create(&pricing.inner), 0);
            ASSERT_EQ(sift_set_pricing_hook(s, MovingPricing::hook, &pricing), 0);
            EXPECT_EQ(sift_main_loop(s), 0);
            EXPECT_GT(pricing.calls, 0);
            const int stat = QVRgetstat(dual.env(), dual.lp);
            ASSERT_EQ(QVRgetstat(sift.env(), sift.lp), stat);
            if (stat == 1) {
                const double want = objective(dual.env(), dual.lp);
                EXPECT_NEAR(objective(sift.env(), sift.lp), want, 1e-9 * (1.0 + std::fabs(want)));
            }
            EXPECT_EQ(QVRgetsiftitcnt(sift.env(), sift.lp), s->iterations);
            sift_destroy(&s);
            sift_pricing_data_free(&pricing.inner);
        }
}

// A wide LP with one more row, a + b >= 3 over two more columns a, b in [0, 1]: infeasible.
DenseLp infeasible_wide_lp() {
    DenseLp m = random_wide_lp(3, 8, 160);
    for (std::vector<double> &row : m.rows) row.resize(row.size() + 2, 0.0);
    std::vector<double> last(m.obj.size() + 2, 0.0);
    last[last.size() - 2] = last[last.size() - 1] = 1.0;
    m.rows.push_back(last);
    m.sense += 'G';
    m.rhs.push_back(3);
    m.rng.push_back(0.0);
    for (int k = 0; k < 2; ++k) {
        m.obj.push_back(1);
        m.lb.push_back(0);
        m.ub.push_back(1);
    }
    return m;
}

// A pricing that notes the phase the record reports at each of its calls, then prices by
// default.
struct PhaseWatch {
    SiftPricingData *inner = nullptr;
    std::vector<int> phases;
    static int hook(Environment *env, SiftState *s, void *reserved, void *data) {
        auto *self = static_cast<PhaseWatch *>(data);
        self->phases.push_back(QVRsiftgetphase(env, s));
        return sift_default_pricing(self->inner, env, s, reserved);
    }
};

// The phase a pricing reads: 0 at the set-up call that opens the run, then 1 while the work LP
// looks for a feasible point and 2 once it has one. A run that ends optimal is in phase 2 at
// its last pricing; one that proves the problem infeasible never gets there. A failed handle
// check reads -1.
TEST(Sifting, PricingReadsThePhaseOfTheRun) {
    const DenseLp infeasible = infeasible_wide_lp();
    for (bool feasible : {true, false}) {
        SCOPED_TRACE(feasible ? "feasible" : "infeasible");
        SpxFixture f;
        ASSERT_EQ(feasible ? load_wide_lp(f.env(), f.lp, 20, 20) : f.load(infeasible), 0);
        int status = 0;
        SiftState *s = sift_create(f.env(), f.lp, 0, &status);
        ASSERT_NE(s, nullptr);
        PhaseWatch watch;
        ASSERT_EQ(sift_pricing_data_create(&watch.inner), 0);
        ASSERT_EQ(sift_set_pricing_hook(s, PhaseWatch::hook, &watch), 0);
        EXPECT_EQ(sift_main_loop(s), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), feasible ? 1 : 3);
        ASSERT_GE(watch.phases.size(), 2u);
        EXPECT_EQ(watch.phases[0], 0);
        for (size_t k = 1; k < watch.phases.size(); ++k) {
            EXPECT_TRUE(watch.phases[k] == 1 || watch.phases[k] == 2) << "call " << k;
        }
        if (feasible) {
            EXPECT_EQ(watch.phases.back(), 2);
        } else {
            EXPECT_EQ(std::count(watch.phases.begin(), watch.phases.end(), 2), 0);
        }
        EXPECT_EQ(QVRsiftgetphase(nullptr, s), -1);
        EXPECT_EQ(QVRsiftgetphase(f.env(), nullptr), -1);
        sift_destroy(&s);
        sift_pricing_data_free(&watch.inner);
    }
}

// What presolve decides stands, as it does for the dual simplex: a problem it proves
// infeasible, or solves whole, is not sifted. Sifting used to sift the whole problem after
// presolve's proof of infeasibility.
TEST(Sifting, PresolveVerdictStands) {
    DenseLp chain;   // x1 = x2 = x3 = x4 in [0, 1] and x1 + x4 >= 3
    chain.obj = {1, 1, 1, 1};
    chain.rows = {{1, -1, 0, 0}, {0, 1, -1, 0}, {0, 0, 1, -1}, {1, 0, 0, 1}};
    chain.sense = "EEEG";
    chain.rhs = {0, 0, 0, 3};
    chain.ub = {1, 1, 1, 1};
    DenseLp whole;   // max 4x - y, 3y <= 1, x fixed at -1, -2 <= y <= 0
    whole.objsen = -1;
    whole.obj = {4, -1};
    whole.rows = {{0, 3}};
    whole.sense = "L";
    whole.rhs = {1};
    whole.lb = {-1, -2};
    whole.ub = {-1, 0};
    const struct {
        const char *name;
        DenseLp lp;
        int stat;
    } cases[] = {{"infeasible", chain, 3}, {"solved whole", whole, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture dual, sift;
        for (SpxFixture *f : {&dual, &sift}) {
            ASSERT_EQ(f->load(c.lp), 0);
            QVRsetintparam(f->env(), QVR_PARAM_PREIND, 1);
        }
        QVRsetintparam(dual.env(), QVR_PARAM_LPMETHOD, 2);
        use_sifting(sift.env(), 0);
        ASSERT_EQ(QVRlpopt(dual.env(), dual.lp), 0);
        ASSERT_EQ(QVRlpopt(sift.env(), sift.lp), 0);
        EXPECT_EQ(QVRgetstat(dual.env(), dual.lp), c.stat);
        EXPECT_EQ(QVRgetstat(sift.env(), sift.lp), c.stat);
        if (c.stat == 1) expect_same_objective(objective(sift.env(), sift.lp), -2.0);
        EXPECT_EQ(QVRgetitcnt(dual.env(), dual.lp), 0);
        EXPECT_EQ(QVRgetitcnt(sift.env(), sift.lp), 0);
        EXPECT_EQ(QVRgetsiftitcnt(sift.env(), sift.lp), 0);
    }
}

// A run on a record whose last run stopped with perturbed bounds starts from the true
// bounds: the columns that left the work LP at a perturbed bound used to stay held there,
// so the right-hand sides no longer matched the bounds the queries report.
TEST(Sifting, RerunDropsAStoppedRunsPerturbation) {
    SpxFixture f;
    ASSERT_EQ(f.load(random_wide_lp(8, 8, 160)), 0);
    int status = 0;
    SiftState *s = sift_create(f.env(), f.lp, 0, &status);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(sift_grow_maps(s, 8, 160), 0);
    ASSERT_EQ(sift_build_work_lp(s), 0);
    std::vector<int> cols;
    for (int j = 0; j < 160; j += 2)
        if (s->sifted->data->lb[j] != 0.0 && s->sifted->data->lb[j] > -1e20) cols.push_back(j);
    ASSERT_GE(cols.size(), 4u);
    ASSERT_EQ(QVRsiftaddcols(f.env(), s, cols.data(), static_cast<int>(cols.size())), 0);
    ASSERT_EQ(sift_perturb_start(s), 0);
    QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 1);
    ASSERT_EQ(QVRlpopt(f.env(), s->work), 0);
    ASSERT_EQ(QVRsiftdelcols(f.env(), s, cols.data(), static_cast<int>(cols.size())), 0);
    // The rerun stops at once, before any pricing could take the perturbation away.
    QVRsetintparam(f.env(), QVR_PARAM_SIFTITLIM, 0);
    QVRsetintparam(f.env(), QVR_PARAM_SIFTALG, 1);
    ASSERT_EQ(sift_main_loop(s), 0);
    EXPECT_EQ(s->pert_lb, nullptr);
    expect_record_in_step(s);
    sift_destroy(&s);
}

// The right-hand sides follow the columns held at their bounds: adding and removing a column
// held at a nonzero bound moves its contribution in and out.
TEST(Sifting, HeldColumnsShiftTheRightHandSides) {
    SpxFixture f;
    DenseLp m;   // min x + y, x + y >= 4, 1 <= x <= 3, 0 <= y
    m.obj = {1, 1};
    m.rows = {{1, 1}};
    m.sense = "G";
    m.rhs = {4};
    m.lb = {1, 0};
    m.ub = {3, 1e20};
    ASSERT_EQ(f.load(m), 0);
    int status = 0;
    SiftState *s = sift_create(f.env(), f.lp, 0, &status);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(sift_grow_maps(s, 1, 2), 0);
    ASSERT_EQ(sift_build_work_lp(s), 0);
    double rhs = 0;
    QVRgetrhs(f.env(), s->work, &rhs, 0, 0);
    EXPECT_EQ(rhs, 3.0);   // x held at 1
    EXPECT_EQ(s->obj_constant, 1.0);
    const int x = 0;
    ASSERT_EQ(sift_add_columns(s, &x, 1), 0);
    QVRgetrhs(f.env(), s->work, &rhs, 0, 0);
    EXPECT_EQ(rhs, 4.0);
    EXPECT_EQ(s->obj_constant, 0.0);
    sift_destroy(&s);
}

// A column whose bounds are made to contradict each other after a run: the rerun must still
// end infeasible from a run of the problem itself, as a run of a fresh copy does, not
// non-optimal or barrier-infeasible from a work LP that cannot be solved. The earlier run is
// a sifting run, whose kept column set the rerun reuses, or a barrier run without
// crossover, whose values would choose the first columns.
TEST(Sifting, RerunAfterBoundsContradictEndsInfeasible) {
    DenseLp m;   // min c x + 2y + 3z, x + y + z >= 2, x - y >= -1, x, y, z >= 0
    m.rows = {{1, 1, 1}, {1, -1, 0}};
    m.sense = "GG";
    m.rhs = {2, -1};
    struct FirstRun {
        const char *name;
        double cx;    // -1: unbounded in x
        int method;   // of the first run
        int stat;
    };
    const FirstRun firsts[] = {{"sifting", -1.0, 5, 2}, {"barrier, no crossover", 1.0, 4, 1}};
    for (const FirstRun &first : firsts)
        for (const int j : {0, 1, 2}) {
            SCOPED_TRACE(std::string(first.name) + ", column " + std::to_string(j));
            m.obj = {first.cx, 2, 3};
            const char lu = 'U';
            const double bound = -1.0;   // below the lower bound 0
            SpxFixture cold;
            ASSERT_EQ(cold.load(m), 0);
            use_sifting(cold.env(), 0);
            ASSERT_EQ(QVRchgbds(cold.env(), cold.lp, 1, &j, &lu, &bound), 0);
            ASSERT_EQ(QVRlpopt(cold.env(), cold.lp), 0);
            ASSERT_EQ(QVRgetstat(cold.env(), cold.lp), 3);

            SpxFixture f;
            ASSERT_EQ(f.load(m), 0);
            QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, first.method);
            QVRsetintparam(f.env(), QVR_PARAM_BARCROSSALG, -1);
            ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
            ASSERT_EQ(QVRgetstat(f.env(), f.lp), first.stat);
            ASSERT_EQ(QVRchgbds(f.env(), f.lp, 1, &j, &lu, &bound), 0);
            use_sifting(f.env(), 0);
            ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
            EXPECT_EQ(QVRgetstat(f.env(), f.lp), 3);
            EXPECT_EQ(QVRgetmethod(f.env(), f.lp), QVRgetmethod(cold.env(), cold.lp));
        }
}

// Public models: sifting gets the dual's answer.
TEST(Sifting, PublicModelsGetTheDualAnswer) {
    const std::string dir = test_data_dir() + "/netlib/";
    std::vector<std::string> names;
    for (const char *name : {"afiro", "adlittle", "sc50a", "share2b", "scagr7", "brandy"})
        if (FILE *probe = std::fopen((dir + name + ".mps.gz").c_str(), "r")) {
            std::fclose(probe);
            names.push_back(name);
        }
    if (names.empty()) GTEST_SKIP() << "public models not found in " << dir;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        SpxFixture dual, sift;
        const std::string path = dir + name + ".mps.gz";
        ASSERT_EQ(QVRreadcopyprob(dual.env(), dual.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(QVRreadcopyprob(sift.env(), sift.lp, path.c_str(), nullptr), 0);
        QVRsetintparam(sift.env(), QVR_PARAM_PREIND, 1);
        ASSERT_EQ(QVRdualopt(dual.env(), dual.lp), 0);
        use_sifting(sift.env(), 2);
        ASSERT_EQ(QVRlpopt(sift.env(), sift.lp), 0);
        ASSERT_EQ(QVRgetstat(sift.env(), sift.lp), QVRgetstat(dual.env(), dual.lp));
        expect_same_objective(objective(sift.env(), sift.lp), objective(dual.env(), dual.lp));
    }
}

// Wraps the default pricing and watches the work LP: how many columns each pricing brings in,
// and what the work-LP solve after a pricing in phase 2 costs. A pricing there that only brings
// in columns held at their lower bound of 0 leaves the last basis feasible, so a solve from
// that basis needs no primal phase 1, and a few columns need only a few pivots.
struct WatchingPricing {
    SiftPricingData *inner = nullptr;
    int max_added = 0, watched = 0;
    int last_phase = 0, last_added = 0;
    bool last_from_zero = false;
    std::vector<int> state;

    static int hook(Environment *env, SiftState *s, void *reserved, void *data) {
        auto *self = static_cast<WatchingPricing *>(data);
        const LpData *d = s->sifted->data;
        if (self->last_phase == 2 && s->phase == 2) self->check_solve(env, s);
        self->state.assign(s->col_state, s->col_state + d->cols);
        s->added = 0;
        const int status = sift_default_pricing(self->inner, env, s, reserved);
        self->max_added = std::max(self->max_added, s->added);
        self->last_phase = s->phase;
        self->last_added = s->added;
        self->last_from_zero = true;
        for (int j = 0; j < d->cols; ++j)
            if (s->col_state[j] == SIFT_IN_WORK && self->state[j] != SIFT_IN_WORK)
                self->last_from_zero &= self->state[j] == SIFT_AT_LOWER && d->lb[j] == 0.0;
        return status;
    }
    void check_solve(Environment *env, SiftState *s) {
        if (!last_from_zero || last_added == 0) return;
        ++watched;
        const int rows = s->sifted->data->rows, iterations = QVRgetitcnt(env, s->work);
        if (s->method == 1) {   // the primal simplex
            EXPECT_EQ(QVRgetphase1cnt(env, s->work), 0);
        }
        if (last_added <= 10) {
            EXPECT_LT(iterations, rows / 2) << last_added << " columns added";
        }
    }
};

// The work LP takes at most the batch of columns per pricing (500 below 10000 columns), and
// every solve in phase 2 goes on from the last basis: restarted from a slack basis, the same
// solves took over 500 pivots each, with a primal phase 1 every time. A work LP that stops at
// the iteration limit ends the run with that status and the failure line.
TEST(Sifting, WorkLpTakesBatchesAndGoesOnFromItsBasis) {
    for (int siftalg : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "siftalg " << siftalg);
        SpxFixture f;
        ASSERT_EQ(load_wide_lp(f.env(), f.lp, 150, 60), 0);
        QVRsetintparam(f.env(), QVR_PARAM_SIFTALG, siftalg);
        int status = 0;
        SiftState *s = sift_create(f.env(), f.lp, 0, &status);
        ASSERT_NE(s, nullptr);
        WatchingPricing pricing;
        ASSERT_EQ(sift_pricing_data_create(&pricing.inner), 0);
        ASSERT_EQ(sift_set_pricing_hook(s, WatchingPricing::hook, &pricing), 0);
        EXPECT_EQ(sift_main_loop(s), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
        EXPECT_EQ(pricing.max_added, 500);
        EXPECT_GE(pricing.watched, 2);
        sift_destroy(&s);
        sift_pricing_data_free(&pricing.inner);
    }
    SpxFixture f;
    ASSERT_EQ(load_wide_lp(f.env(), f.lp, 150, 60), 0);
    use_sifting(f.env(), 1);
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 50);
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 10);
    int failures = 0;
    for (const std::string &line : f.results.lines) failures += line == "Failure to solve work LP\n";
    EXPECT_EQ(failures, 1);
}

}  // namespace

// Barrier work LPs run without crossover, so the result is the barrier's point without a
// basis. Its slacks must be those of the returned columns on the caller's rows: the work LP's
// own slacks also hold its artificial columns and the barrier's residual. The barrier
// measures that residual against the size of its whole point, so one large column value
// (max y, y <= 1e11) lets the other rows be missed by far more than the feasibility
// tolerance; such a point must not be called optimal.
TEST(Sifting, BarrierPointSlacksFollowTheColumns) {
    for (uint64_t seed : {5, 13, 29})
        for (int scaind : {0, -1}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " scaind " << scaind);
            DenseLp m = random_wide_lp(seed, 10, 120);
            for (auto &row : m.rows) row.push_back(0.0);
            m.rows.push_back(std::vector<double>(m.obj.size() + 1, 0.0));
            m.rows.back().back() = 1.0;
            m.obj.push_back(-m.objsen);
            m.lb.push_back(0.0);
            m.ub.push_back(1e20);
            m.sense += 'L';
            m.rhs.push_back(1e11);
            m.rng.push_back(0.0);
            SpxFixture f;
            ASSERT_EQ(f.load(m), 0);
            use_sifting(f.env(), 4);
            QVRsetintparam(f.env(), QVR_PARAM_BARCROSSALG, -1);
            QVRsetintparam(f.env(), QVR_PARAM_SCAIND, scaind);
            ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
            const int stat = QVRgetstat(f.env(), f.lp);
            ASSERT_TRUE(stat == 1 || stat == 5) << stat;
            const int rows = static_cast<int>(m.rows.size());
            const int cols = static_cast<int>(m.obj.size());
            std::vector<double> x(cols), slack(rows);
            ASSERT_EQ(QVRgetx(f.env(), f.lp, x.data(), 0, cols - 1), 0);
            ASSERT_EQ(QVRgetslack(f.env(), f.lp, slack.data(), 0, rows - 1), 0);
            for (int r = 0; r < rows; ++r) {
                long double ax = 0.0L;
                double size = std::fabs(m.rhs[r]);
                for (int c = 0; c < cols; ++c) {
                    ax += (long double)m.rows[r][c] * x[c];
                    size += std::fabs(m.rows[r][c] * x[c]);
                }
                const double res = (double)(m.rhs[r] - ax);
                const double tol = 1e-12 * (1.0 + size);
                // 'R' rows report a x - rhs, which must lie between 0 and the range value.
                const char sense = m.sense[r];
                const double g = m.rng[r];
                const double lo = sense == 'R' ? std::min(0.0, g) : sense == 'G' ? -1e300 : 0.0;
                const double hi = sense == 'R' ? std::max(0.0, g) : sense == 'L' ? 1e300 : 0.0;
                const double s = sense == 'R' ? -res : res;
                EXPECT_NEAR(slack[r], s, tol) << "row " << r;
                if (stat == 1) {
                    EXPECT_GE(s, lo - 1e-6 - tol) << "row " << r;
                    EXPECT_LE(s, hi + 1e-6 + tol) << "row " << r;
                }
            }
        }
}

// A network in node-arc form: one equality row per node (supply positive, demand negative),
// each arc +1 in its tail's row and -1 in its head's.
struct Arc {
    int tail, head;
    double cost, cap;
};
DenseLp network_lp(const std::vector<double> &supply, const std::vector<Arc> &arcs) {
    DenseLp m;
    m.rows.assign(supply.size(), std::vector<double>(arcs.size(), 0.0));
    for (size_t j = 0; j < arcs.size(); ++j) {
        m.rows[arcs[j].tail][j] = 1.0;
        m.rows[arcs[j].head][j] = -1.0;
        m.obj.push_back(arcs[j].cost);
        m.lb.push_back(0.0);
        m.ub.push_back(arcs[j].cap);
    }
    m.sense.assign(supply.size(), 'E');
    m.rhs = supply;
    return m;
}

// Sifting stopped by ITLIM 1 and called again and again must carry each run on and end with
// the uninterrupted run's verdict. Each call used to rebuild its work LP from the basis the
// stopped call handed to the problem, where a phase-1 work LP's artificial columns leave no
// trace: every call redid the same first phase-1 iteration and stopped. And once sifting had
// ended, each call sifted to the same end again and gave its final run the same basis, so
// that a final run longer than the limit never finished. Presolve on or off, the reduced
// problem's record carries its run on as the problem's does.
TEST(Sifting, RepeatedlyStoppedRunsCarryOnToTheVerdict) {
    constexpr double inf = 1e20;
    const DenseLp optimal = network_lp(
        {7, 7, 7, -19, -1, -1},
        {{0, 3, 5, inf}, {0, 4, 8, inf}, {0, 5, 7, inf}, {1, 3, 2, 3}, {1, 4, 8, 4},
         {1, 5, 2, inf}, {2, 3, 7, inf}, {2, 4, 2, inf}, {2, 5, 4, inf}, {4, 3, 7, inf},
         {2, 1, 1, 10}, {5, 0, 8, inf}, {5, 0, 0, inf}});
    const DenseLp infeasible = network_lp(   // node 4 can receive at most 10 of its 11
        {9, 9, 4, -11, -11, 0},
        {{0, 3, 9, 10}, {0, 4, 7, 3}, {0, 5, 3, 3}, {1, 3, 1, inf}, {1, 4, 3, 3},
         {1, 5, 4, 6}, {2, 3, 8, inf}, {2, 4, 3, inf}, {2, 5, 1, inf}, {2, 4, 1, inf},
         {5, 1, 1, inf}, {4, 5, 6, 12}, {3, 1, 0, 4}});
    const struct {
        const char *name;
        const DenseLp &lp;
        int status;
        double objective;
    } cases[] = {{"optimal", optimal, 1, 108}, {"infeasible", infeasible, 3, 0}};
    for (const auto &c : cases)
        for (int siftalg : {1, 2})
            for (int preind : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.name << " siftalg " << siftalg << " preind "
                                                << preind);
                SpxFixture f;
                ASSERT_EQ(f.load(c.lp), 0);
                use_sifting(f.env(), siftalg);
                QVRsetintparam(f.env(), QVR_PARAM_PREIND, preind);
                QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 1);
                int calls = 0, stat = 10;
                while (stat == 10 && calls < 40) {
                    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
                    stat = QVRgetstat(f.env(), f.lp);
                    ++calls;
                }
                EXPECT_LT(calls, 40);
                EXPECT_EQ(stat, c.status);
                if (stat == 1) expect_same_objective(objective(f.env(), f.lp), c.objective);
            }
}
