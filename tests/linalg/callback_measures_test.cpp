#include <gtest/gtest.h>

#include "basis_lp.h"
#include "env/callbacks.h"
#include "simplex/primal_measures.h"
#include "simplex/simplex_states.h"

// The dual infeasibility the primal simplex callback reports is recomputed from the factor
// when the stored reduced costs are marked stale: duals pi = B^-T c_B for the phase's basic
// costs, then d_j = c_j - pi^T a_j over the nonbasic columns. Under partial pricing, which keeps
// the duals but no reduced costs, they are recomputed from the duals in force.
TEST(CallbackMeasures, DualInfeasibilityFromTheFactorWhenReducedCostsAreStale) {
    Infeasible f(false);   // basis x1 (row 0 position) and the slack of row 1
    QVRENVptr env = f.t.env;
    f.lp->primal = alloc_zeroed<PrimalSimplexState>(1);
    SolutionState *s = f.lp->solution;
    s->itcnt = 5;
    for (int j = 0; j < 4; ++j) s->dj[j] = 0.0;
    s->dj[2] = -0.25;   // stored value for the slack of row 0
    double v = -1;

    struct Case { const char *name; int kind; int phase; int marker; double expect; };
    const Case cases[] = {
        // Stored reduced costs are used as they are.
        {"current", PPRICE_DEVEX, 2, 0, 0.25},
        // Phase 2: c_B = (1, 0), pi = (1, 0); d(x0) = 0, d(slack 0) = -1.
        {"stale, phase 2", PPRICE_DEVEX, 2, 2100000000, 1.0},
        // Phase 1: the slack of row 1 lies below 0, c_B = (0, -1), pi = (-2, 1); d(x0) = 1,
        // d(slack 0) = 2: nothing improves, as befits an infeasible problem.
        {"stale, phase 1", PPRICE_DEVEX, 1, 2100000000, 0.0},
        // Partial pricing: the first case leaves pi = (1, 0) in force; the second, with the
        // marker clear, takes the reduced costs from those duals, not the stored -0.25.
        {"partial, phase 2", PPRICE_AUTO, 2, 2100000000, 1.0},
        {"partial, duals in force", PPRICE_PARTIAL, 2, 0, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.lp->primal->pricing_kind = c.kind;
        f.lp->primal->phase = c.phase;
        f.lp->primal->dj_marker = c.marker;
        ASSERT_EQ(QVRgetcallbackinfo(env, f.lp, 1, QVR_CALLBACK_INFO_DUAL_INFMEAS, &v), 0);
        EXPECT_NEAR(v, c.expect, 1e-12);
    }
    // The basic solution's measures: x1 = 1 costs 1; the slack of row 1 is 2 below 0.
    EXPECT_DOUBLE_EQ(primal_infeas_sum(f.lp, 1, PRIMAL_MEASURE_OBJECTIVE), 1.0);
    EXPECT_DOUBLE_EQ(primal_infeas_sum(f.lp, 1, PRIMAL_MEASURE_INFEAS), 2.0);
    EXPECT_DOUBLE_EQ(cb_sum_primal_infeas(f.lp), 2.0);
}
