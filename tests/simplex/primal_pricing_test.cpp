// The primal simplex's pricing: norms and their start, the partial list and its choice, devex
// resets and switches, and what a refactorisation leaves to pricing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "simplex/perturbation.h"
#include "simplex/primal_measures.h"
#include "simplex/pricing_weights.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/row_matrix.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "primal_fixture.h"
#include "spx_fixture.h"

// Norms saved for fewer columns than the problem has: only the missing ones are computed.
// QVRkillpnorms drops the saved norms, after which the run initialises its own.
TEST(PrimalPricing, NormsFromTheStart) {
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, 2);
        QVRsetintparam(f.env(), QVR_PARAM_ADVIND, 1);
        QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(f.load(two_by_two()), 0);
        const int cstat[] = {0, 0}, rstat[] = {1, 1};   // the slack basis
        ASSERT_EQ(QVRcopybase(f.env(), f.lp, cstat, rstat), 0);
        const double cnorm[] = {2.0}, rnorm[] = {1.0, 1.0};
        ASSERT_EQ(QVRcopypnorms(f.env(), f.lp, cnorm, rnorm, 1), 0);
        if (kill) QVRkillpnorms(f.lp);
        Result r = primal(f);
        ASSERT_EQ(r.stat, 1);
        EXPECT_NEAR(r.obj, 1.4, 1e-9);
        EXPECT_EQ(has_line(f.results, "Computed 1 new norms.\n"), !kill);
        EXPECT_EQ(has_line(f.results, "Reinitializing primal norms . . .\n"), !kill);
    }
}

// A steepest-edge run leaves its norms in the start with the basis, and a warm run reads them
// back instead of computing norms; a devex run leaves none.
TEST(PrimalPricing, NormsGoToTheStartAtTheEnd) {
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, kind);
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
        ASSERT_EQ(f.load(two_by_two()), 0);
        ASSERT_EQ(primal(f).stat, 1);
        double cnorm[2] = {0, 0}, rnorm[2] = {0, 0};
        int len = -1;
        const int st = QVRgetpnorms(f.env(), f.lp, cnorm, rnorm, &len);
        if (kind == 1) {
            EXPECT_NE(st, 0);
            continue;
        }
        ASSERT_EQ(st, 0);
        EXPECT_EQ(len, 2);
        // Both slacks are nonbasic at the optimum: their norms 1 + ||B^-1 e_i||^2 are exact.
        const double inv[2][2] = {{-0.2, 0.4}, {0.6, -0.2}};   // B^-1 of the optimal basis
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(rnorm[i], 1.0 + inv[0][i] * inv[0][i] + inv[1][i] * inv[1][i], 1e-9);
        for (double v : cnorm) EXPECT_GE(v, 1.0);
        QVRsetintparam(f.env(), QVR_PARAM_ADVIND, 1);
        QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
        Result r = primal(f);
        ASSERT_EQ(r.stat, 1);
        EXPECT_NEAR(r.obj, 1.4, 1e-9);
        EXPECT_TRUE(has_line(f.results, "Reinitializing primal norms . . .\n"));
        EXPECT_FALSE(has_line(f.results, "new norms"));
    }
}

// The partial pricer marks the columns on its candidate list; no mark outlives the run, where
// the other methods would read it as an exclusion.
TEST(PrimalPricing, PartialListMarksEndWithTheRun) {
    const DenseLp m = six_columns();
    for (int kind : {-1, 0}) {
        SCOPED_TRACE(kind);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, kind);
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
        QVRsetintparam(f.env(), QVR_PARAM_PRICELIM, 1);
        ASSERT_EQ(f.load(m), 0);
        Result r = primal(f);
        ASSERT_EQ(r.stat, 1);
        SpxFixture g;
        QVRsetintparam(g.env(), QVR_PARAM_PREIND, 0);
        ASSERT_EQ(g.load(m), 0);
        ASSERT_EQ(QVRdualopt(g.env(), g.lp), 0);
        double dual_obj = 0.0;
        QVRgetobjval(g.env(), g.lp, &dual_obj);
        EXPECT_NEAR(r.obj, dual_obj, 1e-9);
        for (int j = 0; j < f.lp->primal->cols; ++j)
            EXPECT_NE(f.lp->work->col_flags[j], CF_LISTED) << j;
    }
}

// Stops the primal on TINY before its first iteration with pricing kind `kind` and a
// PRICELIM of 100, then leaves phase 2 with zero duals and zero costs: each reduced cost is
// then the cost the test sets.
static PrimalSimplexState *priced_by_costs(SpxFixture &f, int kind) {
    QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, kind);
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
    QVRsetintparam(f.env(), QVR_PARAM_PRICELIM, 100);
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 0);
    if (f.load(two_by_two()) != 0 || primal(f).stat != 10) return nullptr;
    PrimalSimplexState *s = f.lp->primal;
    if (f.lp->solution->cstat[0] == BS_BASIC || f.lp->solution->cstat[1] == BS_BASIC) return nullptr;
    s->phase = 2;
    std::fill(f.lp->solution->pi, f.lp->solution->pi + s->rows, 0.0);
    std::fill(s->cost, s->cost + s->cols, 0.0);
    return s;
}

// The partial pricer's list: PRICELIM beyond the columns acts as their number; prices come
// from the duals and the phase costs, and the best one wins with its reduced cost stored; a
// listed column whose reduced cost is no longer attractive leaves the list and its mark, so a
// later scan may list it again; the target the scans lowered returns at the next phase
// decision.
TEST(PrimalPricing, PartialListFollowsTheReducedCosts) {
    SpxFixture f;
    PrimalSimplexState *s = priced_by_costs(f, -1);
    ASSERT_NE(s, nullptr);
    Problem *lp = f.lp;
    EXPECT_EQ(s->initial_target, s->cols);
    // Partial pricing keeps no row-wise copy: it prices from the duals.
    EXPECT_EQ(lp->rowmat, nullptr);
    spx_weights_set_kind(&s->weights, PW_NOT_KEPT);
    const double *dj = lp->solution->dj;
    int *flags = lp->work->col_flags;
    s->cost[0] = -1.0;
    s->cost[1] = -2.0;
    EXPECT_EQ(primal_price(spx_view(lp), 1e-6), 1);
    EXPECT_EQ(dj[1], -2.0);
    EXPECT_EQ(flags[0], CF_LISTED);
    EXPECT_EQ(flags[1], CF_LISTED);
    s->cost[1] = 1.0;
    EXPECT_EQ(primal_price(spx_view(lp), 1e-6), 0);
    EXPECT_EQ(flags[1], CF_PRICED);
    s->cost[1] = -3.0;
    EXPECT_EQ(primal_price(spx_view(lp), 1e-6), 1);
    // Each full pass that stayed under the target lowered it; a phase decision restores it.
    EXPECT_LT(s->target, s->initial_target);
    primal_set_phase(lp, s->feas_tol, 1);
    EXPECT_EQ(s->target, s->initial_target);
    primal_partial_release(spx_view(lp));
    for (int j = 0; j < s->cols; ++j) EXPECT_NE(flags[j], CF_LISTED) << j;
}

// When the duals stand (after a bound flip) the listed prices are kept. With sparsity weights
// in the prices the chosen column is checked afresh: one that is no longer attractive leaves
// the list and the next is chosen. A weighted price that the confirmation refuses turns the
// weights off and the list is built again.
TEST(PrimalPricing, PartialChoiceIsCheckedAfresh) {
    SpxFixture f;
    PrimalSimplexState *s = priced_by_costs(f, -1);
    ASSERT_NE(s, nullptr);
    Problem *lp = f.lp;
    int *flags = lp->work->col_flags;
    double *w = s->weights.weights;
    std::fill(w, w + s->cols, 1.0);
    s->weights.kind = PW_PRIMAL_VALID;
    s->cost[0] = -1.0;
    s->cost[1] = -2.0;
    EXPECT_EQ(primal_price(spx_view(lp), 1e-6), 1);
    // A bound flip keeps the prices; the cost change below is seen only by the fresh check.
    s->part_refresh = 0;
    s->cost[1] = 0.0;
    EXPECT_EQ(primal_price(spx_view(lp), 1e-6), 0);
    EXPECT_EQ(flags[1], CF_PRICED);
    // Stale weights that shrink column 0's price below the tolerance.
    primal_partial_release(spx_view(lp));
    s->weights.kind = PW_STALE;
    w[0] = 1e-9;
    EXPECT_EQ(primal_price(spx_view(lp), 1e-6), 0);
    EXPECT_EQ(s->weights.kind, PW_NONE);
    EXPECT_EQ(w[0], 1.0);
    EXPECT_EQ(lp->solution->dj[0], -1.0);
}

// Weights that are not primal ones only order the partial list: the chosen column takes its
// reduced cost, not its weighted price, as the value the step uses for the dual step and the
// objective change; so also when the duals stand after a bound flip and the prices are kept.
TEST(PrimalPricing, PartialChoiceKeepsTheReducedCostUnderWeights) {
    SpxFixture f;
    PrimalSimplexState *s = priced_by_costs(f, -1);
    ASSERT_NE(s, nullptr);
    Problem *lp = f.lp;
    spx_weights_set_kind(&s->weights, PW_NOT_KEPT);
    double *w = s->weights.weights;
    w[0] = 1.0;
    w[1] = 0.25;
    s->cost[0] = -1.0;
    s->cost[1] = -8.0;
    EXPECT_EQ(primal_price(spx_view(lp), 1e-6), 1);
    EXPECT_EQ(lp->solution->dj[1], -8.0);
    s->part_refresh = 0;
    EXPECT_EQ(primal_price(spx_view(lp), 1e-6), 1);
    EXPECT_EQ(lp->solution->dj[1], -8.0);
    primal_partial_release(spx_view(lp));
}

// The phase-2 objective that the primal keeps step by step (the value its callback reports
// and its objective limit reads) is the objective of the basis it has reached: on this
// maximisation the partial pricer's weights differ from 1, and the last report, made on the
// optimal basis, gives the optimum.
TEST(PrimalSimplex, KeptObjectiveFollowsTheStepsUnderPartialPricing) {
    DenseLp m;
    m.objsen = -1;
    m.obj = {5, -5, -5, 5, -5};
    m.rows = {{0, -3, -1, 0, 0}, {0, -1, 0, 1, -3}};
    m.sense = "GG";
    m.rhs = {7, -6};
    m.lb = {-1, -3, -2, -2, -2};
    m.ub = {3, -1, 2, 1, 4};
    struct Seen {
        double obj = 0.0;
        int it = -1, phase = -1;
    } seen;
    auto cb = [](QVRENVptr env, void *cbdata, int where, void *h) {
        Seen *v = static_cast<Seen *>(h);
        if (where != QVR_CALLBACK_PRIMAL) return 0;
        QVRgetcallbackinfo(env, cbdata, where, QVR_CALLBACK_INFO_PRIMAL_OBJ, &v->obj);
        QVRgetcallbackinfo(env, cbdata, where, QVR_CALLBACK_INFO_ITCOUNT, &v->it);
        QVRgetcallbackinfo(env, cbdata, where, QVR_CALLBACK_INFO_PRIMAL_FEAS, &v->phase);
        return 0;
    };
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
    QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, -1);
    QVRsetlpcallbackfunc(f.env(), cb, &seen);
    ASSERT_EQ(f.load(m), 0);
    Result r = primal(f);
    QVRsetlpcallbackfunc(f.env(), nullptr, nullptr);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.stat, 1);
    EXPECT_NEAR(r.obj, 55.0, 1e-9);
    ASSERT_EQ(seen.phase, 1);
    ASSERT_EQ(seen.it, QVRgetitcnt(f.env(), f.lp));
    EXPECT_NEAR(seen.obj, 55.0, 1e-9);
}

// The heap pricers confirm their choice on a reduced cost computed afresh from the duals: a
// stored value that the duals no longer bear out is replaced, and the choice falls to the
// best stored reduced cost that holds up.
TEST(PrimalPricing, HeapChoiceIsConfirmedFromTheDuals) {
    SpxFixture f;
    PrimalSimplexState *s = priced_by_costs(f, 1);
    ASSERT_NE(s, nullptr);
    Problem *lp = f.lp;
    EXPECT_NE(lp->rowmat, nullptr);
    double *dj = lp->solution->dj;
    for (int j = 0; j < s->cols; ++j) dj[j] = 0.0;
    s->cost[0] = 1.0;
    s->cost[1] = -0.5;
    dj[0] = -5.0;
    dj[1] = -0.5;
    primal_prices_stale(spx_view(lp));
    EXPECT_EQ(primal_price(spx_view(lp), 1e-6), 1);
    EXPECT_EQ(dj[0], 1.0);
}

// The switch to devex needs the row-wise copy that partial pricing does without; when it
// cannot be built the run says so and stays with partial pricing, never testing again.
TEST(PrimalPricing, DevexSwitchWithoutMemoryStaysPartial) {
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 0);
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(primal(f).stat, 10);
    Problem *lp = f.lp;
    PrimalSimplexState *s = lp->primal;
    // Back to partial pricing, with iterations enough per column for the switch.
    lp->solution->itcnt = 1000;
    rowmat_free(lp);
    s->pricing_kind = PPRICE_AUTO;
    ASSERT_EQ(primal_pricer_create(f.env(), lp), 0);
    mem_fail_allocation(0);
    EXPECT_EQ(primal_switch_to_devex(f.env(), lp), 0);
    mem_fail_allocation(-1);
    EXPECT_EQ(s->pricing_kind, PPRICE_PARTIAL);
    EXPECT_EQ(lp->rowmat, nullptr);
    EXPECT_TRUE(has_line(f.warnings, "Not enough memory for devex.\n"));
    EXPECT_EQ(primal_switch_to_devex(f.env(), lp), 0);
    s->pricing_kind = PPRICE_AUTO;
    EXPECT_EQ(primal_switch_to_devex(f.env(), lp), 1);
    EXPECT_EQ(s->pricing_kind, PPRICE_DEVEX);
    EXPECT_NE(lp->rowmat, nullptr);
}

// A column with an entry of 2e4 has the slack-basis norm 1 + 4e8, which is capped at 1e8.
TEST(PrimalPricing, NormsAreCapped) {
    DenseLp m;
    m.obj = {-1, -1};
    m.rows = {{2e4, 1}, {1, 1}};
    m.sense = "LL";
    m.rhs = {4e4, 3};
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, 3);
    QVRsetintparam(f.env(), QVR_PARAM_SCAIND, -1);
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 0);
    ASSERT_EQ(f.load(m), 0);
    ASSERT_EQ(primal(f).stat, 10);
    EXPECT_EQ(f.lp->primal->ref_weights[0], 1e8);
    EXPECT_EQ(f.lp->primal->ref_weights[1], 3.0);
}

// Every pivot adds its rounding estimate to the work record's error bounds; with hidden
// parameter 1017 the optimal end trusts the running factor, so the estimates of the run's pivots
// are still there to read.
TEST(PrimalSimplex, PivotsAccumulateErrorEstimates) {
    const DenseLp m = six_columns();
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
    QVRsetintparam(f.env(), 1017, 1);
    ASSERT_EQ(f.load(m), 0);
    Result r = primal(f);
    ASSERT_EQ(r.stat, 1);
    ASSERT_GT(f.lp->solution->itcnt, 0);
    EXPECT_GT(f.lp->work->dual_error, 0.0);
    EXPECT_GT(f.lp->work->primal_error, 0.0);
    EXPECT_LT(f.lp->work->dual_error, 1e-9);
}

// A refactorisation on the way recomputes the basic values and reduced costs but leaves the
// phase to pricing: a basic column found past a bound stays in phase 2, with no feasibility
// loss counted and the bound tolerance as it was, until a phase decision finds the loss.
TEST(PrimalSimplex, RefactorLeavesThePhaseToPricing) {
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
    ASSERT_TRUE(run_to_limit(f, six_columns(), 2));
    Problem *lp = f.lp;
    PrimalSimplexState *s = lp->primal;
    ASSERT_EQ(s->phase, 2);
    int row = -1;
    for (int i = 0; i < lp->data->rows && row < 0; ++i)
        if (lp->solution->head[i] < lp->data->cols) row = i;
    ASSERT_GE(row, 0);
    const int j = lp->solution->head[row];
    s->work_ub[j] = lp->solution->xb[row] - 1.0;
    const double bound_tol = s->bound_tol;
    ASSERT_EQ(primal_refactor(f.env(), lp), 0);
    EXPECT_EQ(s->phase, 2);
    EXPECT_EQ(s->feas_losses, 0);
    EXPECT_EQ(s->bound_tol, bound_tol);
    // A phase decision then counts the loss and tightens the bound tolerance base one step,
    // the bound tolerance following it.
    s->bound_tol_base = s->bound_tol = 1e-6;
    primal_set_phase(lp, s->feas_tol, 0);
    EXPECT_EQ(s->phase, 1);
    EXPECT_EQ(s->feas_losses, 1);
    EXPECT_DOUBLE_EQ(s->bound_tol_base, 0.31545741324921134e-6);
    EXPECT_EQ(s->bound_tol, s->bound_tol_base);
}

// A devex weight found too large against its exact value resets the reference framework to
// the nonbasic set after the pivot: the leaving column joins it, the entering one and every
// row leave it, and all weights are 1 again.
TEST(PrimalPricing, DevexResetTakesTheNonbasicSetAfterThePivot) {
    SpxFixture f;
    QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, 1);
    ASSERT_TRUE(run_to_limit(f, two_by_two(), 0));
    Problem *lp = f.lp;
    PrimalSimplexState *s = lp->primal;
    const int r = 0, p = lp->solution->head[r], q = 0;
    ASSERT_NE(p, q);
    s->row_ref[0] = s->row_ref[1] = 1;
    s->in_ref[p] = 0;
    s->in_ref[q] = 1;
    s->ref_weights[q] = 10.0;   // twice the exact weight below, 2 sqrt(2), is less
    s->ref_weights[1] = 4.0;
    IndexedVector *alpha = &lp->work->row_vector;
    svec_indexed_clear(alpha);
    alpha->values[0] = 1.0, alpha->values[1] = 1.0;
    alpha->indices[0] = 0, alpha->indices[1] = 1;
    alpha->nnz = 2;
    svec_indexed_clear(&s->pivot_row);
    primal_weights_after_pivot(spx_view(lp), r, p, q, alpha, &s->pivot_row);
    EXPECT_EQ(s->in_ref[p], 1);
    EXPECT_EQ(s->in_ref[q], 0);
    EXPECT_EQ(s->row_ref[0], 0);
    EXPECT_EQ(s->row_ref[1], 0);
    for (int j = 0; j < s->cols; ++j) EXPECT_EQ(s->ref_weights[j], 1.0) << j;
    svec_indexed_clear(alpha);
}

// The devex update of a pivot in one pass over the pivot row gives each listed column the
// weight, reduced cost and price of the separate updates (weights, dual step, re-pricing with
// q basic), bit for bit: with and without a dual step, and with a zero pivot, which leaves the
// weights alone.
TEST(PrimalPricing, DevexOnePassMatchesTheSeparateUpdates) {
    struct Case {
        const char *name;
        double a0, theta_d;
    };
    const Case cases[] = {{"step", 0.75, -0.3}, {"no step", 0.75, 0.0}, {"zero pivot", 0.0, 1.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 0);
        QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, 1);
        ASSERT_TRUE(run_to_limit(f, six_columns(), 1));
        Problem *lp = f.lp;
        PrimalSimplexState *s = lp->primal;
        SolutionState *sol = lp->solution;
        ASSERT_EQ(s->pricing_kind, PPRICE_DEVEX);
        primal_price(spx_view(lp), 1e-9);   // prices afresh: the one pass re-prices the row
        ASSERT_EQ(s->prices_stale, 0);
        const int r = 0, p = sol->head[r];
        std::vector<int> listed;
        for (int j = 0; j < s->cols; ++j)
            if (sol->cstat[j] != BS_BASIC) listed.push_back(j);
        ASSERT_GE(listed.size(), 3u);
        const int q = listed[1];
        // Distinct weights and reduced costs, some weights below their new bound.
        for (size_t t = 0; t < listed.size(); ++t) {
            s->ref_weights[listed[t]] = 0.5 + 0.25 * double(t);
            sol->dj[listed[t]] = -1.0 + 0.375 * double(t);
        }
        s->row_ref[0] = s->row_ref[1] = 1;
        s->in_ref[q] = 1;
        IndexedVector *alpha = hand_column(lp, c.a0, 0.5);
        IndexedVector *prow = &s->pivot_row;
        svec_indexed_clear(prow);
        for (size_t t = 0; t < listed.size(); ++t) {
            prow->values[listed[t]] = 0.1 + 0.9 * double(t);
            prow->indices[t] = listed[t];
        }
        prow->nnz = int(listed.size());
        const std::vector<double> ref0(s->ref_weights, s->ref_weights + s->cols);
        const std::vector<double> dj0(sol->dj, sol->dj + s->cols);

        // The separate updates, q made basic while the row is re-priced.
        primal_weights_after_pivot(spx_view(lp), r, p, q, alpha, prow);
        if (c.theta_d != 0.0)
            for (int j : listed) sol->dj[j] += c.theta_d * prow->values[j];
        sol->cstat[q] = BS_BASIC;
        primal_pricer_notify(spx_view(lp), prow->nnz, prow->indices);
        sol->cstat[q] = BS_LOWER;
        const std::vector<double> ref1(s->ref_weights, s->ref_weights + s->cols);
        const std::vector<double> dj1(sol->dj, sol->dj + s->cols);
        const std::vector<double> price1(s->prices, s->prices + s->cols);
        const unsigned char row_ref1 = s->row_ref[r];

        std::copy(ref0.begin(), ref0.end(), s->ref_weights);
        std::copy(dj0.begin(), dj0.end(), sol->dj);
        s->row_ref[r] = 1;
        for (int j : listed) s->prices[j] = 0.0;
        EXPECT_TRUE(primal_devex_after_pivot(spx_view(lp), r, p, q, alpha, prow, c.theta_d));
        for (int j = 0; j < s->cols; ++j) {
            EXPECT_EQ(s->ref_weights[j], ref1[j]) << j;
            EXPECT_EQ(sol->dj[j], dj1[j]) << j;
        }
        for (int j : listed) EXPECT_EQ(s->prices[j], price1[j]) << j;
        EXPECT_EQ(s->row_ref[r], row_ref1);
        svec_indexed_clear(prow);
        svec_indexed_clear(alpha);
    }
}
