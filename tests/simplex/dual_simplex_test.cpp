#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "env/memory.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_states.h"
#include "solve/solve.h"
#include "spx_fixture.h"

namespace {

struct Solved {
    int status = -1, stat = -1;
    double obj = 0.0;
    std::vector<double> x, pi;
};

Solved solve(SpxFixture &f) {
    Solved s;
    s.status = QVRlpopt(f.env(), f.lp);
    const int n = f.lp->data->cols, m = f.lp->data->rows;
    s.x.resize(n);
    s.pi.resize(m);
    if (s.status == 0)
        QVRsolution(f.env(), f.lp, &s.stat, &s.obj, s.x.data(), s.pi.data(), nullptr, nullptr);
    return s;
}

int stop_at_once(QVRENVptr, void *, int, void *) { return 1; }

// Records the where code and the iteration count the dual simplex reports before each
// iteration, and stops once the iteration count reaches 1.
struct Seen {
    std::vector<int> where, iterations;
};
int record_progress(QVRENVptr env, void *cbdata, int wherefrom, void *handle) {
    Seen *seen = static_cast<Seen *>(handle);
    int count = -1;
    if (QVRgetcallbackinfo(env, cbdata, wherefrom, 7, &count) != 0) return 1;
    seen->where.push_back(wherefrom);
    seen->iterations.push_back(count);
    return count >= 1;
}

}   // namespace

TEST(DualSimplex, SolvesTheSmallLp) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    Solved s = solve(f);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.stat, 1);
    EXPECT_NEAR(s.obj, 1.4, 1e-9);
    EXPECT_NEAR(s.x[0], 0.8, 1e-9);
    EXPECT_NEAR(s.x[1], 0.6, 1e-9);
    EXPECT_NEAR(s.pi[0], 0.4, 1e-9);
    EXPECT_NEAR(s.pi[1], 0.2, 1e-9);
    EXPECT_EQ(QVRgetmethod(f.env(), f.lp), 2);
    EXPECT_TRUE(f.t.errors.lines.empty());
}

TEST(DualSimplex, LimitsAndAbort) {
    struct Case { const char *name; int param; double value; int stat; int pfeas, dfeas; };
    const Case cases[] = {
        {"iteration limit 0", 1020, 0, 10, 0, 1},
        {"objective upper limit", 1026, 1.2, 12, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        ASSERT_EQ(f.load(two_by_two()), 0);
        if (c.param == 1020)
            QVRsetintparam(f.env(), c.param, (int)c.value);
        else
            QVRsetdblparam(f.env(), c.param, c.value);
        Solved s = solve(f);
        ASSERT_EQ(s.status, 0);
        EXPECT_EQ(s.stat, c.stat);
        int method = 0, type = 0, pfeas = -2, dfeas = -2;
        ASSERT_EQ(QVRsolninfo(f.env(), f.lp, &method, &type, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas, c.pfeas);
        EXPECT_EQ(dfeas, c.dfeas);
    }
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    QVRsetlpcallbackfunc(f.env(), stop_at_once, nullptr);
    Solved s = solve(f);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.stat, 13);
    EXPECT_EQ(f.lp->solution->itcnt, 0);

    SpxFixture g;
    ASSERT_EQ(g.load(two_by_two()), 0);
    Seen seen;
    QVRsetlpcallbackfunc(g.env(), record_progress, &seen);
    s = solve(g);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.stat, 13);
    EXPECT_EQ(seen.where, (std::vector<int>{2, 2}));
    EXPECT_EQ(seen.iterations, (std::vector<int>{0, 1}));
}

// With the early objective cut-off (hidden parameter 1017) the dual stops before a step only
// when the objective after it passes the limit: the prediction adds the ratio test's
// objective change, not the dual step length. This maximisation with an offset of 1 has the
// optimum 38: a lower limit of 37.25 is never passed and the run ends optimal; a limit of
// 38.5 is passed on the way down and the run stops with status 12.
TEST(DualSimplex, EarlyCutoffPredictsTheObjectiveOfTheStep) {
    DenseLp m;
    m.objsen = -1;
    m.obj = {-3, -4, 1, -1, 2, 4};
    m.rows = {{4, -1, 1, -3, 0, 0}, {0, 0, 4, -2, 1, 0}, {0, 0, 2, 0, 1, -1}, {2, 0, -4, 0, -2, 0}};
    m.sense = "LEGE";
    m.rhs = {-4, 19, 6, -26};
    m.lb = {-4, -2, -2, -3, 0, -8.0 / 3.0};
    m.ub = {-3, -1, 3, 1, 6, 1};
    const struct {
        double limit;
        int stat;
    } cases[] = {{-1e75, 1}, {37.25, 1}, {38.5, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 2);
        QVRsetintparam(f.env(), 1017, 1);
        QVRsetdblparam(f.env(), QVR_PARAM_OBJLLIM, c.limit);
        ASSERT_EQ(f.load(m), 0);
        f.lp->data->obj_offset = 1.0;
        Solved s = solve(f);
        ASSERT_EQ(s.status, 0);
        EXPECT_EQ(s.stat, c.stat);
        if (c.stat == 1) {
            EXPECT_NEAR(s.obj, 38.0, 1e-9);
        }
    }
}

// A run that ends optimal on a factor still holding updates (the early acceptance of hidden
// parameter 1017 at 1 skips the closing refactorisation) reports the reduced cost of a fixed
// column as c - A'pi of the final duals, as it does with the closing refactorisation. Here
// the dual makes one step with x3 fixed at 1: pi = 1, and d3 = 2 - 1 = 1.
TEST(DualSimplex, FixedColumnsKeepTheirReducedCostsAfterAnEarlyAcceptedOptimum) {
    DenseLp m;
    m.obj = {1, 3, 2};
    m.rows = {{1, 1, 1}};
    m.sense = "G";
    m.rhs = {3};
    m.lb = {0, 0, 1};
    m.ub = {1e20, 1e20, 1};
    for (int accept : {0, 1}) {
        SCOPED_TRACE(accept);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 2);
        QVRsetintparam(f.env(), 1017, accept);
        ASSERT_EQ(f.load(m), 0);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        int stat = 0;
        double obj = 0.0, pi = 0.0, dj[3] = {};
        ASSERT_EQ(QVRsolution(f.env(), f.lp, &stat, &obj, nullptr, &pi, nullptr, dj), 0);
        EXPECT_EQ(stat, 1);
        EXPECT_GE(QVRgetitcnt(f.env(), f.lp), 1);
        EXPECT_NEAR(obj, 4.0, 1e-9);
        EXPECT_NEAR(pi, 1.0, 1e-9);
        EXPECT_NEAR(dj[0], 0.0, 1e-9);
        EXPECT_NEAR(dj[1], 2.0, 1e-9);
        EXPECT_NEAR(dj[2], 1.0, 1e-9);
    }
}

TEST(DualSimplex, ContradictoryBoundsGiveInfeasible) {
    SpxFixture f;
    DenseLp m = two_by_two();
    m.lb = {5, 0};
    m.ub = {4, 1e20};
    ASSERT_EQ(f.load(m), 0);
    EXPECT_EQ(QVRlpopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 3);
    EXPECT_EQ(f.warnings.all(), "Warning:  Bounds on 'x' contradictory.\n");
}

TEST(DualSimplex, IterationLogAndPerturbation) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    QVRsetintparam(f.env(), 1019, 1);
    QVRsetintparam(f.env(), 1027, 1);
    Solved s = solve(f);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.stat, 1);
    EXPECT_NEAR(s.obj, 1.4, 1e-9);
    const std::string out = f.results.all();
    EXPECT_NE(out.find("Perturbation started.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Removing perturbation.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nIteration log . . .\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Iteration:     1   "), std::string::npos) << out;
}

// A perturbation at the top of EPPER's range must not change the verdict: reduced costs
// near 1e75 once gave ratios the dual ratio test took for passed candidates, and every model
// came back infeasible after no iteration.
TEST(DualSimplex, LargestPerturbationsKeepTheOptimum) {
    for (int method : {1, 2}) {   // primal, dual
        for (double epper : {1e20, 1e38, 1e75}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " EPPER " << epper);
            SpxFixture f;
            ASSERT_EQ(f.load(two_by_two()), 0);
            QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, method);
            QVRsetintparam(f.env(), QVR_PARAM_PERIND, 1);
            QVRsetdblparam(f.env(), QVR_PARAM_EPPER, epper);
            Solved s = solve(f);
            ASSERT_EQ(s.status, 0);
            EXPECT_EQ(s.stat, 1);
            EXPECT_NEAR(s.obj, 1.4, 1e-9);
            EXPECT_NEAR(s.x[0], 0.8, 1e-9);
            EXPECT_NEAR(s.x[1], 0.6, 1e-9);
        }
    }
}

TEST(DualSimplex, DetailedLogHasHeaderAndVariables) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    QVRsetintparam(f.env(), 1019, 2);
    Solved s = solve(f);
    ASSERT_EQ(s.stat, 1);
    const std::string out = f.results.all();
    EXPECT_EQ(out.rfind("\nIteration      Dual Objective            In Variable           Out "
                        "Variable\n",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find(" slack\n"), std::string::npos) << out;
}

TEST(DualSimplex, WarmStartAfterBoundChange) {
    SpxFixture f;
    DenseLp m;
    m.obj = {1, 2, 3, 1};
    m.rows = {{1, 1, 1, 1}, {1, 2, 0, 1}, {0, 1, 3, 1}, {2, 0, 1, 1}};
    m.sense = "GGGG";
    m.rhs = {4, 3, 5, 4};
    ASSERT_EQ(f.load(m), 0);
    Solved cold = solve(f);
    ASSERT_EQ(cold.stat, 1);
    const int cold_iterations = f.lp->solution->itcnt;
    ASSERT_GT(cold_iterations, 1);
    f.lp->data->ub[3] = 1.5;
    lp_note_change(f.env(), f.lp, 5);
    Solved warm = solve(f);
    ASSERT_EQ(warm.stat, 1);
    EXPECT_LT(f.lp->solution->itcnt, cold_iterations);
    EXPECT_LE(warm.x[3], 1.5 + 1e-9);
    EXPECT_GE(warm.obj, cold.obj - 1e-9);
}

// A warm start from the basis a primal run left: the primal's basic costs and bounds (its
// phase-1 costs when it stopped in phase 1) must not stand in for the dual's own.
TEST(DualSimplex, WarmStartFromAPrimalRunsBasis) {
    DenseLp at_least_8;   // max -2x, -x <= -8, x >= 0: optimum -16 at x = 8
    at_least_8.objsen = -1;
    at_least_8.obj = {-2};
    at_least_8.rows = {{-1}};
    at_least_8.sense = "L";
    at_least_8.rhs = {-8};
    DenseLp empty_row;    // 0 x >= 1: infeasible
    empty_row.obj = {0};
    empty_row.rows = {{0}};
    empty_row.sense = "G";
    empty_row.rhs = {1};
    struct Case {
        const char *name;
        DenseLp lp;
        int primal_itlim, stat;
        double obj, x;
    } cases[] = {
        {"stopped before its first iteration", at_least_8, 0, 1, -16, 8},
        {"stopped after one phase-1 iteration", at_least_8, 1, 1, -16, 8},
        {"proved infeasible", empty_row, 100, 3, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        ASSERT_EQ(f.load(c.lp), 0);
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 1);
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, c.primal_itlim);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 2);
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 100);
        QVRsetintparam(f.env(), QVR_PARAM_ADVIND, 1);
        Solved s = solve(f);
        ASSERT_EQ(s.status, 0);
        EXPECT_EQ(QVRgetmethod(f.env(), f.lp), 2);
        EXPECT_EQ(s.stat, c.stat);
        if (c.stat != 1) continue;
        EXPECT_NEAR(s.obj, c.obj, 1e-9);
        EXPECT_NEAR(s.x[0], c.x, 1e-9);
    }
}

// A primal run stopped with superbasic columns hands its basis to the dual: a superbasic with
// finite bounds is not a free column, so the dual must not conclude from its reduced cost
// that the LP is unbounded. min 4 x s.t. x - 4 y >= -30, x free, 3 <= y <= 10: optimum -72.
TEST(DualSimplex, WarmStartFromAPrimalRunsSuperbasics) {
    DenseLp lp;
    lp.obj = {4, 0};
    lp.rows = {{1, -4}};
    lp.sense = "G";
    lp.rhs = {-30};
    lp.lb = {-1e20, 3};
    lp.ub = {1e20, 10};
    for (int primal_itlim : {0, 1}) {
        SCOPED_TRACE(primal_itlim);
        SpxFixture f;
        ASSERT_EQ(f.load(lp), 0);
        const int cstat[2] = {3, 3}, rstat[1] = {1};
        const double x[2] = {0.5, 7.75};
        ASSERT_EQ(QVRcopystart(f.env(), f.lp, cstat, rstat, x, nullptr, nullptr, nullptr), 0);
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, primal_itlim);
        ASSERT_EQ(QVRprimopt(f.env(), f.lp), 0);
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 100);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
        double obj = 0.0, sol[2] = {0.0, 0.0};
        ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &obj), 0);
        ASSERT_EQ(QVRgetx(f.env(), f.lp, sol, 0, 1), 0);
        EXPECT_NEAR(obj, -72, 1e-9);
        EXPECT_NEAR(sol[0], -18, 1e-9);
        EXPECT_NEAR(sol[1], 3, 1e-9);
    }
}

// Dual norms handed in with a basis are taken as given for every basic variable, the logicals
// of ranged and equality rows (named by their rows) included: a restart from the optimal basis
// needs no iteration and hands the same norms back.
TEST(DualSimplex, GivenNormsOfRowLogicalsAreKept) {
    DenseLp lp;   // min x0 + 2 x2: x1 = 3, x0 = x2 = 0; row 0 inside its range, rows 1 and 3 alike
    lp.obj = {1, 0, 2};
    lp.rows = {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {0, 2, 2}};
    lp.sense = "RELE";
    lp.rhs = {2, 3, 10, 6};
    lp.rng = {4, 0, 0, 0};
    lp.ub = {1e20, 4, 1e20};
    std::vector<int> cstat(3), rstat(4), head(4);
    std::vector<double> norm(4);
    int len = 0;
    {
        SpxFixture f;
        ASSERT_EQ(f.load(lp), 0);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
        ASSERT_EQ(QVRgetbase(f.env(), f.lp, cstat.data(), rstat.data()), 0);
        ASSERT_EQ(QVRgetdnorms(f.env(), f.lp, norm.data(), head.data(), &len), 0);
    }
    ASSERT_EQ(len, 4);
    EXPECT_EQ(rstat[0], 1);                 // the range column of row 0
    EXPECT_TRUE(rstat[1] == 1 || rstat[3] == 1);   // an artificial of an equality row
    for (int k = 0; k < len; ++k) norm[k] = 2.0 + k;   // not what any pricer would compute
    SpxFixture f;
    ASSERT_EQ(f.load(lp), 0);
    ASSERT_EQ(QVRcopybase(f.env(), f.lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(QVRcopydnorms(f.env(), f.lp, norm.data(), head.data(), len), 0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetitcnt(f.env(), f.lp), 0);
    std::vector<double> back(4);
    std::vector<int> back_head(4);
    int back_len = 0;
    ASSERT_EQ(QVRgetdnorms(f.env(), f.lp, back.data(), back_head.data(), &back_len), 0);
    ASSERT_EQ(back_len, len);
    for (int k = 0; k < len; ++k) {
        SCOPED_TRACE("head " + std::to_string(head[k]));
        int at = -1;
        for (int q = 0; q < len; ++q)
            if (back_head[q] == head[k]) at = q;
        ASSERT_GE(at, 0);
        EXPECT_EQ(back[at], norm[k]);
    }
}

TEST(DualSimplex, EntryPointRefusals) {
    SpxFixture f;
    EXPECT_EQ(QVRdualopt(f.env(), nullptr), 1009);
    EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1009: No problem exists.\n");
    EXPECT_EQ(QVRlpopt(nullptr, f.lp), 1002);
    EXPECT_EQ(QVRlpopt(f.env(), nullptr), 1009);
    EXPECT_EQ(f.t.errors.lines.size(), 1u);

    DenseLp m = two_by_two();
    ASSERT_EQ(f.load(m), 0);
    LpData *d = f.lp->data;
    d->ctype = alloc_array<char>(d->col_capacity);
    for (int j = 0; j < d->col_capacity; ++j) d->ctype[j] = 'C';
    d->ctype[0] = 'I';
    f.lp->type = PROB_MILP;
    f.t.errors.lines.clear();
    EXPECT_EQ(QVRdualopt(f.env(), f.lp), 1017);
    EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1017: Not available for mixed-integer programs.\n");
}

// Hand-solved LPs: status and objective, and the column values when optimal.
TEST(DualSimplex, HandSolvedLps) {
    std::vector<HandSolvedLp> cases = hand_solved_lps();
    for (HandSolvedLp &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        ASSERT_EQ(f.load(c.lp), 0);
        Solved s = solve(f);
        ASSERT_EQ(s.status, 0);
        EXPECT_EQ(s.stat, c.stat);
        if (c.stat != 1) continue;
        EXPECT_NEAR(s.obj, c.obj, 1e-9);
        for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(s.x[j], c.x[j], 1e-9) << j;
    }
}

// max -2 x0 + 3 x1, -3 x1 + 3 x2 = -3, -3 x0 + x2 <= 9, x0 in [-1.529e16, -2], x1 >= 0,
// x2 in [0, 4]: optimum 16 at (-2, 4, 3). From x0 at its huge lower bound the second row is
// off by 4.6e16, and flipping x0 leaves a slope of -3 that the rounding of the flip's decrease
// (its last digits are lost) turned into +8: the dual called the LP infeasible. The standard
// ratio test and, with a fixed column more, the long-step one.
TEST(DualSimplex, FlipAcrossAHugeBoundIsNoInfeasibility) {
    const double inf = 1e20, lb = -15290411828999824.0;
    DenseLp three;
    three.objsen = -1;
    three.obj = {-2, 3, 0};
    three.lb = {lb, 0, 0};
    three.ub = {-2, inf, 4};
    three.sense = "EL";
    three.rhs = {-3, 9};
    three.rows = {{0, -3, 3}, {-3, 0, 1}};
    DenseLp four = three;
    four.obj = {-2, 0, 3, 0};
    four.lb = {lb, 2, 0, 0};
    four.ub = {-2, 2, inf, 4};
    four.rows = {{0, 0, -3, 3}, {-3, 0, 0, 1}};
    const struct {
        const char *name;
        const DenseLp &lp;
        std::vector<double> x;
    } cases[] = {{"standard", three, {-2, 4, 3}}, {"long step", four, {-2, 2, 4, 3}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        ASSERT_EQ(f.load(c.lp), 0);
        Solved s = solve(f);
        ASSERT_EQ(s.status, 0);
        EXPECT_EQ(s.stat, 1);
        EXPECT_NEAR(s.obj, 16, 1e-9);
        for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(s.x[j], c.x[j], 1e-9) << j;
    }
}

// The dual started from what a primal run left behind (stopped in phase 1 by the iteration
// limit, or finished) reaches the hand-solved result: the primal's phase-1 basic costs must
// not pass for the dual's.
TEST(DualSimplex, ResolvesAfterPrimalRun) {
    std::vector<HandSolvedLp> cases = hand_solved_lps();
    cases.push_back({"two by two", two_by_two(), 1, 1.4, {0.8, 0.6}});
    for (int primal_itlim : {1, 100}) {
        for (HandSolvedLp &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " after primal itlim " +
                         std::to_string(primal_itlim));
            SpxFixture f;
            ASSERT_EQ(f.load(c.lp), 0);
            QVRsetintparam(f.env(), QVR_PARAM_ITLIM, primal_itlim);
            ASSERT_EQ(QVRprimopt(f.env(), f.lp), 0);
            QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 100);
            ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
            EXPECT_EQ(QVRgetstat(f.env(), f.lp), c.stat);
            double obj = 0.0;
            if (c.stat == 1) {
                ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &obj), 0);
                EXPECT_NEAR(obj, c.obj, 1e-9);
            }
        }
    }
}

// Methods whose engines this library does not provide are refused, once, with 1292: the MIP
// search after its checks.
TEST(DualSimplex, EveryOptimiserRunsAndBadHandlesAreRefused) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    const int j = 0;
    const char integer = 'I';
    ASSERT_EQ(QVRchgctype(f.env(), f.lp, 1, &j, &integer), 0);
    EXPECT_EQ(QVRmipopt(f.env(), f.lp), 0);
    EXPECT_TRUE(f.t.errors.lines.empty());
    ASSERT_EQ(QVRchgprobtype(f.env(), f.lp, 0), 0);
    f.t.errors.lines.clear();
    QVRsetintparam(f.env(), 1062, 4);   // the barrier with its crossover
    EXPECT_EQ(QVRlpopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
    EXPECT_TRUE(f.t.errors.lines.empty());
    EXPECT_EQ(QVRqpopt(nullptr, f.lp), 1002);
    EXPECT_EQ(QVRbaropt(f.env(), nullptr), 1009);
    QVRsetintparam(f.env(), 1062, 2);
    EXPECT_EQ(QVRlpopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
}

// QVRqpopt runs the method QPMETHOD names (0 and 4 the barrier with its crossover). An LP is
// solved by that method: the barrier and sifting show their own iterations, and the basis
// comes from the simplex method named or, after them, from the primal. A QP is solved by the
// QP simplex through the primal, dual and hybrid network methods, by the barrier without a
// crossover through 0, 4 and sifting (whose QP road is the QP optimiser with SIFTALG, 0), and
// by the barrier with the primal crossover through the concurrent optimiser; the network
// method (the hybrid with the primal simplex) finishes an LP by the primal.
TEST(DualSimplex, QpOptimiserRunsTheMethodQpMethodNames) {
    const struct {
        int qpmethod;
        int lp_code;
        char engine;      // 'b' barrier, 's' sifting, 'x' the simplex alone
        int lp_method;    // the method of the final basis
        int qp_method;    // the method of the QP's solution
    } cases[] = {
        {0, 0, 'b', 1, 4}, {1, 0, 'x', 1, 1}, {2, 0, 'x', 2, 2}, {3, 0, 'x', 1, 1},
        {4, 0, 'b', 1, 4}, {5, 0, 's', 1, 4}, {6, 0, 'x', 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "QPMETHOD " << c.qpmethod);
        SpxFixture f;
        ASSERT_EQ(f.load(two_by_two()), 0);
        ASSERT_EQ(QVRsetintparam(f.env(), QVR_PARAM_QPMETHOD, c.qpmethod), 0);
        ASSERT_EQ(QVRsetintparam(f.env(), QVR_PARAM_THREADS, 1), 0);
        EXPECT_EQ(QVRqpopt(f.env(), f.lp), c.lp_code);
        if (c.lp_code == 0) {
            EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
            double obj = 0.0;
            ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &obj), 0);
            EXPECT_NEAR(obj, 1.4, 1e-9);
            EXPECT_EQ(QVRgetmethod(f.env(), f.lp), c.lp_method);
            EXPECT_EQ(QVRgetbaritcnt(f.env(), f.lp) > 0, c.engine == 'b');
            EXPECT_EQ(QVRgetsiftitcnt(f.env(), f.lp) > 0, c.engine == 's');
            EXPECT_TRUE(f.t.errors.lines.empty());
        } else {
            EXPECT_EQ(f.t.errors.all(),
                      "QOVRA Error  1292: Invalid choice of optimization method.\n");
        }
        f.t.errors.lines.clear();
        const double diagonal[2] = {1, 1};
        ASSERT_EQ(QVRcopyqpsep(f.env(), f.lp, diagonal), 0);
        EXPECT_EQ(QVRqpopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
        EXPECT_EQ(QVRgetmethod(f.env(), f.lp), c.qp_method);
        EXPECT_TRUE(f.t.errors.lines.empty());
    }
}

// A random LP on which the dual, once its cost shift is removed and its optimality tolerance
// tightened, is left with one reduced cost of -1.6e-7 at the optimum. That cost fails only the
// tightened tolerance; the phase 1 it leads to finds no leaving row, and its ray moves a free
// basic variable by 2e7 per unit for that gain: rounding, which once ended the run "unbounded".
// The run must end at the optimum the primal finds.
TEST(DualSimplex, TightenedToleranceAfterShiftRemovalIsNoUnboundedness) {
    const std::string model = std::string(QOVRA_FIXTURES) + "/dual_shift_tail.sav";
    double obj[2] = {0.0, 0.0};
    for (int dual : {1, 0}) {
        SCOPED_TRACE(dual ? "dual" : "primal");
        SpxFixture f;
        ASSERT_EQ(QVRreadcopyprob(f.env(), f.lp, model.c_str(), nullptr), 0);
        ASSERT_EQ(dual ? QVRdualopt(f.env(), f.lp) : QVRprimopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
        ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &obj[dual]), 0);
    }
    EXPECT_NEAR(obj[1], obj[0], 1e-6 * std::fabs(obj[0]));
}

// min -x0 - x1 with x0 - x1 + x2 >= 1, x0 + x1 + x2 >= 2, -x0 + x1 >= 1, all columns
// nonnegative: unbounded. The dual ends phase 1 at once and its zero-objective run that finds
// a feasible point takes 3 iterations. A stop of that run is the call's stop, and the
// iteration limit counts across both runs.
TEST(DualSimplex, StopWhileDecidingUnboundednessIsTheStop) {
    const DenseLp lp = unbounded_three_by_three();
    for (int itlim : {1, 2, 3, 100}) {
        SCOPED_TRACE(testing::Message() << "itlim " << itlim);
        SpxFixture f;
        ASSERT_EQ(f.load(lp), 0);
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, itlim);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), itlim < 100 ? 10 : 2);
        EXPECT_EQ(QVRgetitcnt(f.env(), f.lp), std::min(itlim, 3));
    }
    SpxFixture f;
    ASSERT_EQ(f.load(lp), 0);
    Seen seen;
    QVRsetlpcallbackfunc(f.env(), record_progress, &seen);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 13);
    EXPECT_EQ(QVRgetitcnt(f.env(), f.lp), 1);
}

// The model above once more: a second dual solve from the first one's final basis ends at
// the same phase-1 end, and finds its feasible point from the one the first solve found, so
// it takes no iteration and leaves a ray that still checks. The kept basis is only a start:
// once x1 <= 0.5 makes the last row impossible, the next solve from it says infeasible.
TEST(DualSimplex, ResolveOfUnboundedLpDoesNotSearchForAFeasiblePointAgain) {
    const DenseLp lp = unbounded_three_by_three();
    SpxFixture f;
    ASSERT_EQ(f.load(lp), 0);
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.env(), f.lp), 2);
    EXPECT_EQ(QVRgetitcnt(f.env(), f.lp), 3);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.env(), f.lp), 2);
    EXPECT_EQ(QVRgetitcnt(f.env(), f.lp), 0);
    std::vector<double> z(3);
    ASSERT_EQ(QVRgetray(f.env(), f.lp, z.data()), 0);
    expect_unbounded_ray(lp, z);
    const int col = 1;
    const char lu = 'U';
    const double half = 0.5;
    ASSERT_EQ(QVRchgbds(f.env(), f.lp, 1, &col, &lu, &half), 0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 3);
}

// The dual's unbounded verdict stands only on a ray that checks against the model. The
// phase-1 ray of min -x0 - x1 over x0 - x1 + x2 >= 1, 100 x0 + 100 x1 + x2 >= 200,
// -x0 + x1 >= 1, x >= 0 proves it at every scaling, so the dual keeps its verdict. The same
// ray does not once the costs are zero, once it is reversed, or once its x0 entry is moved
// down by 1e-6 of the largest entry (the tight first row fails).
TEST(DualSimplex, UnboundedVerdictNeedsARayThatChecks) {
    DenseLp lp;
    lp.obj = {-1, -1, 0};
    lp.sense = "GGG";
    lp.rhs = {1, 200, 1};
    lp.rows = {{1, -1, 1}, {100, 100, 1}, {-1, 1, 0}};
    for (int scaind : {-1, 0, 1}) {
        SCOPED_TRACE(testing::Message() << "scaind " << scaind);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, scaind);
        ASSERT_EQ(f.load(lp), 0);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 2);
        EXPECT_EQ(QVRgetmethod(f.env(), f.lp), 2);
        bool proves = false;
        ASSERT_EQ(solve_dual_ray_proves(f.lp, &proves), 0);
        EXPECT_TRUE(proves);
        LpData *d = f.lp->data;
        SolutionState *s = f.lp->solution;
        DualSimplexState *ds = f.lp->dual;
        const int n = d->cols, m = d->rows;
        const std::vector<double> obj(d->obj, d->obj + n), xb(s->xb, s->xb + m),
            p1(ds->phase1_value, ds->phase1_value + n);
        double zmax = 0.0;
        for (int p = 0; p < m; ++p)
            if (s->head[p] < n) zmax = std::max(zmax, std::fabs(xb[p]));
        for (double v : p1) zmax = std::max(zmax, std::fabs(v));
        const struct {
            const char *name;
            std::function<void()> spoil;
        } cases[] = {
            {"zero costs", [&] { std::fill(d->obj, d->obj + n, 0.0); }},
            {"reversed", [&] {
                 for (int j = 0; j < n; ++j) ds->phase1_value[j] = -p1[j];
                 for (int p = 0; p < m; ++p) s->xb[p] = -xb[p];
             }},
            {"x0 moved", [&] {
                 // Its entry is the basic value when x0 is basic, else its phase-1 value.
                 double *at = &ds->phase1_value[0];
                 for (int p = 0; p < m; ++p)
                     if (s->head[p] == 0) at = &s->xb[p];
                 *at -= 1e-6 * zmax;
             }},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            c.spoil();
            ASSERT_EQ(solve_dual_ray_proves(f.lp, &proves), 0);
            EXPECT_FALSE(proves);
            std::copy(obj.begin(), obj.end(), d->obj);
            std::copy(xb.begin(), xb.end(), s->xb);
            std::copy(p1.begin(), p1.end(), ds->phase1_value);
        }
    }
}

// Data near 6e9 under tolerances of 1e-7: presolve removes every row and column, and the
// dual's final run from the carried-back basis finds one row infeasible by 4.8e-7 with no
// column to enter. That value is summed from terms near 6e9, whose rounding alone is 1e-6:
// it once ended the run "infeasible" with a certificate that proved nothing. The run must
// end at the optimum the dual finds without presolve.
TEST(DualSimplex, InfeasibilityWithinRoundingIsNoInfeasibility) {
    DenseLp lp;
    lp.objsen = -1;
    lp.obj = {1, -3.9936843945785397e-08, 2.6675237324807693e-08};
    lp.sense = "REGLR";
    lp.rhs = {5322055148.0076485, 3104532169.6711283, -6209064339.3422565,
              -2661027574.0038242, 3548036765.3384323};
    lp.rng = {887009191.33460808, 0, 0, 0, 1774018382.6692162};
    lp.rows = {{2, 2, 2}, {2, 0, -0.5}, {-3, 0, -1}, {0, 2, -3}, {1, -0.5, 2}};
    double obj[2] = {0.0, 0.0};
    for (int preind : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "preind " << preind);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, preind);
        QVRsetdblparam(f.env(), QVR_PARAM_EPRHS, 1e-7);
        QVRsetdblparam(f.env(), QVR_PARAM_EPOPT, 1e-7);
        ASSERT_EQ(f.load(lp), 0);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        const int stat = QVRgetstat(f.env(), f.lp);
        EXPECT_TRUE(stat == 1 || stat == 5) << "status " << stat;
        ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &obj[preind]), 0);
    }
    EXPECT_NEAR(obj[1], obj[0], 1e-9 * std::fabs(obj[0]));
}

// A row with entries from 8e-8 to 1.5e13 gets a factor near 1e-13 from equilibration. The
// scaled run's optimum misses that row in the caller's units, and the unscaled re-solve from
// its basis then ends "infeasible" on a certificate that proves nothing there: its value is
// lost in the rounding of terms near 3e10. That verdict must not stand: the run goes back
// to the scaled solve and ends at the optimum every scaling agrees on.
TEST(DualSimplex, InfeasibleVerdictNeedsACertificateThatProves) {
    DenseLp lp;
    lp.objsen = -1;
    lp.obj = {2, -2, -2, -1, 0};
    lp.lb = {0, 0, -1, 0, 0};
    lp.ub = {0, 1e20, -1, 1e20, 1e20};
    lp.sense = "LEEE";
    lp.rhs = {-4, 4, -31709855811.3815, -2};
    lp.rows = {{1, 0, 1, -2, -1},
               {0, 1, 0, 1, 1},
               {14883264382999.436, 0, 31709855816.086605, 8.0056521799360222e-08,
                4.7051058327148185},
               {0, 1, 0, -2, -2}};
    for (int scaind : {-1, 0, 1}) {
        SCOPED_TRACE(testing::Message() << "scaind " << scaind);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, scaind);
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 2);
        ASSERT_EQ(f.load(lp), 0);
        const Solved s = solve(f);
        ASSERT_EQ(s.status, 0);
        EXPECT_TRUE(s.stat == 1 || s.stat == 5) << "status " << s.stat;
        EXPECT_NEAR(s.obj, -3.0, 1e-6);
    }
}

// A run on data the caller left unscaled has no unscaled re-solve to fall back on. Here a
// ranged row's entries span 4e-2 to 1.2e16 and the dual once ended "infeasible" on a
// certificate that proves nothing in those units, although x0 = x1 = 1 is feasible. The
// verdict must not stand: the run gives way to one on scaled data and ends at the optimum.
TEST(DualSimplex, UnscaledInfeasibleVerdictNeedsACertificateThatProves) {
    DenseLp lp;
    lp.objsen = -1;
    lp.obj = {-0.5, 0, -0.5, -3, -1};
    lp.lb = {0, -1, 0, 0, 0};
    lp.sense = "RE";
    lp.rhs = {-938127060667271.62, 1};
    lp.rng = {24948520538193.859, 0};
    lp.rows = {{0.041099228547532778, -938127060667271.62, 0, 0, 12474260269096930},
               {1, 0, 0, 0.5, 2}};
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_SCAIND, -1);
    QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 2);
    ASSERT_EQ(f.load(lp), 0);
    const Solved s = solve(f);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.stat, 1);
    EXPECT_NEAR(s.obj, -0.5, 1e-9);
}

// An LP that is infeasible and has a cost that no dual feasible basis meets: the dual ends
// its phase 1 with dual infeasibilities left and settles the verdict on the zero-cost copy.
// A second and a third solve start from the final basis of the one before; the copy of each
// starts from that basis too, which proved the verdict, and confirms it without a search of
// its own, so the later solves make only their phase-1 iterations. The same holds through the
// automatic method choice (which checks the start's feasibility first), and after a change of
// a cost, which leaves the proof as it was. Each verdict comes with a Farkas certificate that
// checks against the model.
TEST(DualSimplex, ResolveAfterInfeasibleVerdictDoesNotSearchAgain) {
    DenseLp lp;
    lp.obj = {3, -2, 0, -3, -2, -1};
    lp.sense = "LGGGGL";
    lp.rhs = {-3, 0, 3, 3, -1, 2};
    lp.rows = {{1, 0, 0, 0, 1, -2}, {-1, 0, 1, 0, 1, 1}, {0, -1, 0, 3, 0, 0},
               {0, 0, 1, 0, 0, 1},  {2, 0, 0, 2, 2, -3}, {0, 3, 0, 3, 0, 0}};
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic choice" : "dual");
        SpxFixture f;
        ASSERT_EQ(f.load(lp), 0);
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
        int first = 0;
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            if (k == 3) {
                const int col = 0;
                const double cost = 5.0;
                ASSERT_EQ(QVRchgobj(f.env(), f.lp, 1, &col, &cost), 0);
            }
            ASSERT_EQ(automatic && k > 0 ? QVRlpopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
            ASSERT_EQ(QVRgetstat(f.env(), f.lp), 3);
            const int it = QVRgetitcnt(f.env(), f.lp);
            if (k == 0) {
                first = it;
            } else {
                EXPECT_LE(it, QVRgetphase1cnt(f.env(), f.lp)) << "first solve " << first;
            }
            std::vector<double> y(lp.rhs.size());
            double proof = 0.0;
            ASSERT_EQ(QVRdualfarkas(f.env(), f.lp, y.data(), &proof), 0);
            EXPECT_GT(proof, 1e-9);
            for (size_t i = 0; i < y.size(); ++i) {
                if (lp.sense[i] == 'L') {
                    EXPECT_LE(y[i], 1e-12) << "row " << i;
                } else if (lp.sense[i] == 'G') {
                    EXPECT_GE(y[i], -1e-12) << "row " << i;
                }
            }
        }
    }
}
