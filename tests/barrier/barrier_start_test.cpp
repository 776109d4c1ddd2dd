// The barrier's starting points, the measures and log line of an iteration, and the
// termination tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "barrier_fixture.h"
#include "env/callbacks.h"
#include "env/timer.h"

namespace {

std::string sci(const char *label, double v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s%20.13e\n", label, v);
    return buf;
}

int start(BarrierFixture &f) {
    return bar_start_point(f.t.env, f.bd, &f.a, f.drows.count ? &f.drows : nullptr);
}

// min x0 + 2 x1 over x0 in [0, ub0], x1 in [lb1, 1e20] with one 'G' row of right-hand side b.
LpSpec two_columns(double b, double ub0 = 1e20, double lb1 = 0.0) {
    return LpSpec{1, {1, 2}, {b}, {}, {0, lb1}, {ub0, 1e20}, {'G'}, {{{0, 1}}, {{0, 1}}}};
}

TEST(BarrierStart, SafeValuesFollowTheData) {
    {   // b = 0: nothing to fit, the largest violation 1.0 stands.
        BarrierFixture f(two_columns(0.0));
        ASSERT_EQ(start(f), 0);
        EXPECT_EQ(f.bd->work->primal_start, 1.0);
    }
    {   // bounds 1e-5 apart cap a large primal safe value at 1 + 1e7 * 1e-5.
        BarrierFixture f(two_columns(1e5, 1e-5));
        ASSERT_EQ(start(f), 0);
        EXPECT_DOUBLE_EQ(f.bd->work->primal_start, 101.0);
    }
    {   // a free column lifts the dual safe value to 1000.
        BarrierFixture f(two_columns(3.0, 1e20, -1e20));
        ASSERT_EQ(start(f), 0);
        EXPECT_GE(f.bd->work->dual_start, 1000.0);
        EXPECT_EQ(f.bd->iterate->z[1], 0.0);
        EXPECT_GE(f.bd->iterate->z[0], 1000.0);
    }
}

TEST(BarrierStart, HiddenValuesReplaceTheComputedOnesAndDisplayShowsThem) {
    BarrierFixture f(two_columns(3.0));
    QVRsetintparam(f.t.env, QVR_PARAM_BARDISPLAY, 2);
    ASSERT_EQ(start(f), 0);
    std::string out = f.t.results.all();
    EXPECT_NE(out.find(sci("bnorm was ", 3.0)), std::string::npos) << out;
    EXPECT_NE(out.find(sci("cnorm was ", 2.0)), std::string::npos) << out;
    EXPECT_NE(out.find(sci(" Primal safe is ", f.bd->work->primal_start)), std::string::npos);
    EXPECT_NE(out.find(sci(" Dual   safe is ", f.bd->work->dual_start)), std::string::npos);
    QVRsetdblparam(f.t.env, 3005, 7.25);
    QVRsetdblparam(f.t.env, 3001, 0.125);
    ASSERT_EQ(start(f), 0);
    EXPECT_EQ(f.bd->work->primal_start, 7.25);
    EXPECT_EQ(f.bd->work->dual_start, 0.125);
    // Every positive member is at least its safe value.
    const BarrierIterate *it = f.bd->iterate;
    for (int j = 0; j < 3; ++j) {
        EXPECT_GE(it->x[j], 7.25);
        EXPECT_GE(it->z[j], 0.125);
    }
}

TEST(BarrierStart, ConstantStartKeepsKappaWhenTheGapIsPositive) {
    BarrierFixture f(two_columns(0.0), 2);
    bar_start_constant(f.t.env, f.bd);
    const BarrierIterate *it = f.bd->iterate;
    EXPECT_EQ(it->x[0], 1.0);
    EXPECT_EQ(it->kappa, 1.0);   // gap 1 + 2 > 0
    EXPECT_EQ(f.bd->work->ratio_norm, 1.0);
    BarrierFixture g(LpSpec{1, {-4, 1}, {0}, {}, {0, 0}, {1e20, 1e20}, {'G'}, {{{0, 1}}, {{0, 1}}}}, 2);
    bar_start_constant(g.t.env, g.bd);
    EXPECT_EQ(g.bd->iterate->kappa, 3.0);   // gap -4 + 1
    EXPECT_DOUBLE_EQ(g.bd->work->ratio_norm, 1.0 / 3.0);
}

// max x s.t. x <= 2, x >= 0 at its optimum x = 2, y = -1 (objective sense applied).
struct OptimalMax : BarrierFixture {
    explicit OptimalMax(int variant = 0)
        : BarrierFixture(LpSpec{-1, {1}, {2}, {}, {0}, {1e20}, {'L'}, {{{0, 1}}}}, variant) {
        BarrierIterate *it = bd->iterate;
        it->x[0] = 2.0;
        it->x[1] = 0.0;
        it->y[0] = -1.0;
        it->z[0] = 0.0;
        it->z[1] = 1.0;
        it->tau = 1.0;
        it->kappa = 1.0;
        bd->work->ratio_norm = 1.0;
        bar_point_norms(bd->problem, it);
        bar_residuals(bd);
    }
};

TEST(BarrierLog, HeaderAndLinesByVariant) {
    for (int variant : {0, 1}) {
        OptimalMax f(variant);
        bar_iterate_measures(f.t.env, f.bd, 0);
        bar_log_line(f.t.env, f.bd, 0);
        std::string out = f.t.results.all();
        const char *header =
            variant ? " Itn      Primal Obj        Dual Obj  Prim Inf Upper Inf  Dual Inf Inf Ratio\n"
                    : " Itn      Primal Obj        Dual Obj  Prim Inf Upper Inf  Dual Inf          \n";
        ASSERT_EQ(out.substr(0, out.find('\n') + 1), header);
        std::string line = out.substr(out.find('\n') + 1);
        // Both objectives read 2 in the problem's own (maximising) sense.
        std::string want = "   0   2.0000000e+00   2.0000000e+00  0.00e+00  0.00e+00  0.00e+00";
        EXPECT_EQ(line, want + (variant ? "  1.00e+00\n" : "\n"));
    }
}

TEST(BarrierLog, MeasuresWithoutDisplayAndTheFeasibilityThresholds) {
    OptimalMax f;
    QVRsetintparam(f.t.env, QVR_PARAM_BARDISPLAY, 0);
    BarrierIterate *it = f.bd->iterate;
    it->xnorm = 0.0;
    struct Case {
        double rp, want;
    } cases[] = {{1e-6, 1}, {0.99e-6, 2}};
    for (const Case &c : cases) {
        it->rp_norm = c.rp;
        bar_iterate_measures(f.t.env, f.bd, 7);
        bar_log_line(f.t.env, f.bd, 7);
        EXPECT_EQ(it->pstate, c.want) << c.rp;
    }
    // The relative measure below 1e-8 makes the point feasible whatever the absolute one.
    it->rp_norm = 1.0;
    it->xnorm = 1e9;
    bar_iterate_measures(f.t.env, f.bd, 8);
    EXPECT_EQ(it->pstate, 2);
    EXPECT_EQ(it->pobj, 2.0);
    EXPECT_EQ(it->iter, 8);
    EXPECT_EQ(f.t.results.all(), "");
}

struct Terminate : OptimalMax {
    int iter = 1, start_iter = 0, pstate = 0, dstate = 0;
    double compl_total = 0.0, rp = 0.0, obj = 0.0, time_left = 1e75;
    explicit Terminate(int variant = 0) : OptimalMax(variant) {
        BarrierWork *w = bd->work;
        w->scale_pinf = w->scale_dinf = w->scale_compl = w->scale_gap = 1.0;
        bar_iterate_measures(t.env, bd, iter);
    }
    int check() {
        return bar_check_termination(t.env, bd, &compl_total, &pstate, &dstate,
                                     bar_pair_count(bd->problem), iter, &rp, &obj,
                                     timer_elapsed(t.env), time_left, start_iter);
    }
};

int stop_always(QVRENVptr, void *, int where, void *handle) {
    *static_cast<int *>(handle) = where;
    return 1;
}

TEST(BarrierTerminate, LimitsCallbackAndObjectiveRange) {
    {
        Terminate f;
        EXPECT_EQ(f.check(), BAR_OPTIMAL);
        EXPECT_EQ(f.obj, 2.0);
        QVRsetintparam(f.t.env, QVR_PARAM_BARITLIM, 0);
        EXPECT_EQ(f.check(), BAR_ITERATION_LIMIT);
        EXPECT_EQ(f.t.results.all(), " Barrier iteration limit exceeded.\n");
    }
    {
        Terminate f;
        f.time_left = 0.0;
        EXPECT_EQ(f.check(), BAR_TIME_LIMIT);
        EXPECT_EQ(f.t.results.all(), " Barrier time limit exceeded.\n");
    }
    {
        Terminate f;
        int where = 0;
        QVRsetlpcallbackfunc(f.t.env, stop_always, &where);
        EXPECT_EQ(f.check(), BAR_ABORTED);
        EXPECT_EQ(where, 6);
        double q[1] = {0.0};
        f.bd->problem->qdiag = q;   // a separable quadratic objective
        EXPECT_EQ(f.check(), BAR_ABORTED);
        EXPECT_EQ(where, 8);
        f.bd->problem->qdiag = nullptr;
        QVRsetlpcallbackfunc(f.t.env, nullptr, nullptr);
        int cell = 1;
        cb_set_stop_flag(f.t.env, &cell);
        EXPECT_EQ(f.check(), BAR_ABORTED);
        cb_set_stop_flag(f.t.env, nullptr);
    }
    {   // a minimisation with a negative primal objective, not yet optimal
        Terminate f;
        BarrierProblem *bp = f.bd->problem;
        bp->objsen = 1;
        f.bd->iterate->pobj = -1.0;
        f.bd->iterate->dobj = -5.0;
        f.bd->iterate->gap_res = 4.0;
        f.bd->iterate->compl_total = 1.0;
        QVRsetdblparam(f.t.env, QVR_PARAM_BAROBJRNG, 0.0);
        EXPECT_EQ(f.check(), BAR_PRIMAL_OBJ_LIMIT);
    }
}

TEST(BarrierTerminate, StallWaitsForTheThresholdAndUndecidedInfeasibility) {
    Terminate f;
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *w = f.bd->work;
    it->gap_res = 5.0;   // far from optimal
    it->compl_total = 1.0;
    it->rp_norm = it->rd_norm = 1.0;
    it->rel_pinf = 0.5;
    w->pfeas_mark = w->dfeas_mark = 0;
    for (int k = 0; k < kBarrierHistory; ++k) w->hist_pinf[k] = w->hist_dinf[k] = 1.0;
    QVRsetintparam(f.t.env, 3023, 30);
    f.iter = 29;
    EXPECT_EQ(f.check(), BAR_CONTINUE);
    f.iter = 30;
    // The verdict needs the dual objective past the primal one (below it in this maximisation);
    // a dual objective short of the primal one leaves the stall undecided.
    it->dobj = it->pobj + 5.0;
    EXPECT_EQ(f.check(), BAR_STALLED);
    it->dobj = it->pobj - 5.0;
    EXPECT_EQ(f.check(), BAR_PRIMAL_INFEASIBLE);
    // Small complementarity with zero residual products and no certificate.
    Terminate g;
    g.bd->iterate->gap_res = 5.0;
    g.bd->iterate->compl_total = 1e-12;
    g.iter = 5;
    EXPECT_EQ(g.check(), BAR_UNDECIDED);
    EXPECT_EQ(g.t.results.all(), " Barrier cannot determine infeasibility.\n");
}

// An infeasible model drives the dual objective past its limit. The infeasibility test
// decides first once the complementarity is small next to the dual objective (status 3);
// until then the objective limit ends the run (22, infeasible dependent on that limit).
TEST(BarrierTerminate, InfeasibilityTestComesBeforeTheObjectiveLimit) {
    struct Case {
        double compl_total;
        int want;
    } cases[] = {{1e-12, BAR_PRIMAL_INFEASIBLE}, {1.0, BAR_DUAL_OBJ_LIMIT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.compl_total);
        Terminate f;
        BarrierIterate *it = f.bd->iterate;
        BarrierWork *w = f.bd->work;
        it->pobj = -1e5;              // a maximisation: the dual objective below -BAROBJRNG
        it->dobj = -1e6;              // and below the primal one
        it->gap_res = 5.0;
        it->compl_total = c.compl_total;
        w->rp[0] = 1.0;               // y'r_p = -1: a primal infeasibility certificate
        w->pfeas_mark = w->dfeas_mark = 0;
        f.iter = 5;
        QVRsetdblparam(f.t.env, QVR_PARAM_BAROBJRNG, 1e3);
        EXPECT_EQ(f.check(), c.want);
    }
}

// A point of the homogeneous form with tau/kappa and the residuals over tau vanished is a ray:
// a primal one (unbounded) when its primal objective is below 0, a dual one (infeasible) when
// its dual objective is above 0. A point whose objectives show neither, as a point thrown far
// off by a step may, proves nothing and ends the run non-optimal, not infeasible.
TEST(BarrierTerminate, HomogeneousRayPointNeedsACertificate) {
    struct Case {
        double pobj, dobj;
        int want;
    } cases[] = {{-5.0, -5.0, BAR_DUAL_INFEASIBLE},
                 {5.0, 5.0, BAR_PRIMAL_INFEASIBLE},
                 {5.0, -5.0, BAR_STALLED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        Terminate f(1);
        BarrierIterate *it = f.bd->iterate;
        BarrierProblem *bp = f.bd->problem;
        bp->objsen = 1;
        it->tau = 1e-9;
        it->kappa = 1.0;
        it->rp_norm = it->ru_norm = it->rd_norm = 0.0;
        it->pstate = it->dstate = 2;
        // The signed objectives over the ray: c'x and b'y in the homogeneous scale.
        it->pobj = c.pobj / it->tau;
        it->dobj = c.dobj / it->tau;
        it->gap_res = it->pobj - it->dobj + 1e9;
        it->compl_total = 1.0;
        f.iter = 12;
        EXPECT_EQ(f.check(), c.want);
    }
}

TEST(BarrierTerminate, LargeObjectiveShiftWarns) {
    Terminate f;
    Capture cap;
    QVRCHANNELptr warn = nullptr;
    QVRgetchannels(f.t.env, nullptr, &warn, nullptr, nullptr);
    QVRaddfuncdest(f.t.env, warn, &cap, Capture::sink);
    // The total objective vanishes next to the constant.
    f.bd->problem->obj_constant = -1e6;
    f.bd->iterate->pobj = f.bd->iterate->dobj = 1e6;
    f.bd->iterate->gap_res = 0.0;
    EXPECT_EQ(f.check(), BAR_OPTIMAL);
    EXPECT_EQ(cap.all(), "\nWarning:  Barrier optimality criterion affected by large objective shift.\n");
    QVRdelfuncdest(f.t.env, warn, &cap, Capture::sink);
}

}  // namespace
