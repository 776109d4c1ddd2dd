/*
 * Checks the values and return codes of the solution queries against solution states written by
 * hand, so that all but the last test run no optimiser. A test builds a SolvedModel, fills its
 * state through store_simplex, store_barrier or direct writes, and compares the answers with the
 * user-space arrays the fixture carries. The state holds internal signs and scaling, so the
 * queries have to convert on the way out. Output buffers often start at 7 or 5, which shows
 * whether a refused call wrote to them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mip/mip.h"
#include "mip/mip_context.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "solved_model.h"

namespace {

// The tolerance absorbs rounding from undoing the scale factors; the label and entry number
// identify the failing vector and element.
void expect_near_all(const double *got, const double *want, int n, const char *what) {
    for (int k = 0; k < n; ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << what << " entry " << k;
}

TEST(SolutionQuery, WithoutASolutionEveryQueryRefuses) {
    // The constructor only loads the problem. Without a store_ call there is no solution state to
    // read.
    SolvedModel s(false);
    double v[3] = {7, 7, 7}, obj = 7;
    EXPECT_EQ(QVRgetx(s.t.env, s.lp, v, 0, 2), 1217);
    EXPECT_EQ(QVRgetpi(s.t.env, s.lp, v, 0, 2), 1217);
    EXPECT_EQ(QVRgetslack(s.t.env, s.lp, v, 0, 2), 1217);
    EXPECT_EQ(QVRgetdj(s.t.env, s.lp, v, 0, 2), 1217);
    EXPECT_EQ(QVRgetax(s.t.env, s.lp, v, 0, 2), 1217);
    EXPECT_EQ(QVRgetobjval(s.t.env, s.lp, &obj), 1217);
    EXPECT_EQ(QVRsolution(s.t.env, s.lp, nullptr, &obj, v, nullptr, nullptr, nullptr), 1217);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(obj, 7);
    // The refusals above may have logged messages too, so the capture is emptied to compare the
    // text of the next call alone.
    s.t.errors.lines.clear();
    // QVRgetmethod returns the method itself rather than an error code, so a missing solution
    // shows as 0 plus the logged message.
    EXPECT_EQ(QVRgetmethod(s.t.env, s.lp), 0);
    EXPECT_EQ(s.t.errors.all(), "QOVRA Error  1217: No solution exists.\n");

    // Unlike the value queries, QVRsolninfo succeeds without a solution and overwrites each 5 with
    // its "nothing there" answer.
    int method = 5, type = 5, pfeas = 5, dfeas = 5;
    EXPECT_EQ(QVRsolninfo(s.t.env, s.lp, &method, &type, &pfeas, &dfeas), 0);
    EXPECT_EQ(method, -1);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(pfeas, 0);
    EXPECT_EQ(dfeas, 0);
}

TEST(SolutionQuery, RangesAndPointersAreCheckedFirst) {
    SolvedModel s(false);
    s.store_simplex();
    double v[4] = {7, 7, 7, 7};
    s.t.errors.lines.clear();
    // With three columns the last valid index is 2, so an end of 3 is refused. The specific
    // message 1206 is logged first, then the general 1200 that is also the return code.
    EXPECT_EQ(QVRgetx(s.t.env, s.lp, v, 0, 3), 1200);
    EXPECT_EQ(s.t.errors.all(),
              "QOVRA Error  1206: QVRgetx: 'end' value 3 is greater than 2.\n"
              "QOVRA Error  1200: Index is outside range of valid values.\n");
    EXPECT_EQ(QVRgetpi(s.t.env, s.lp, v, -1, 1), 1200);
    EXPECT_EQ(QVRgetx(s.t.env, s.lp, nullptr, 0, 1), 1004);
    EXPECT_EQ(QVRgetax(s.t.env, s.lp, nullptr, 0, 1), 1004);
    // A begin one past the end asks for no entries: the call succeeds and v keeps its 7.
    EXPECT_EQ(QVRgetx(s.t.env, s.lp, v, 2, 1), 0);   // empty range
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(QVRgetx(nullptr, s.lp, v, 0, 1), 1002);
    EXPECT_EQ(QVRgetx(s.t.env, nullptr, v, 0, 1), 1009);
}

TEST(SolutionQuery, PrimalOnlyStateHasNoDuals) {
    SolvedModel s(false);
    ASSERT_EQ(lp_ensure_solution(s.lp, SOLN_PRIMAL_ONLY), 0);
    for (int j = 0; j < 3; ++j) s.lp->solution->x[j] = s.x[j];
    // Column 3 is the range column of row 1 and carries that row's slack, 11 - 6 = 5.
    s.lp->solution->x[3] = 5;
    // Row 2 is a 'G' row, held internally as a x - rhs = 7 - 4 = 3 and reported to the user as -3.
    // Row 1 has 0 here because its slack sits in the range column.
    double internal[3] = {0, 0, 3};
    for (int i = 0; i < 3; ++i) s.lp->solution->slack[i] = internal[i];
    s.lp->solution->basis_valid = 1;
    s.lp->status = 1;
    double v[3];
    EXPECT_EQ(QVRgetpi(s.t.env, s.lp, v, 0, 2), 1232);
    EXPECT_EQ(QVRgetdj(s.t.env, s.lp, v, 0, 2), 1232);
    EXPECT_EQ(QVRsolution(s.t.env, s.lp, nullptr, nullptr, nullptr, v, nullptr, nullptr), 1232);
    ASSERT_EQ(QVRgetslack(s.t.env, s.lp, v, 0, 2), 0);
    expect_near_all(v, s.slack, 3, "slack");
    int method, type, pfeas, dfeas;
    ASSERT_EQ(QVRsolninfo(s.t.env, s.lp, &method, &type, &pfeas, &dfeas), 0);
    EXPECT_EQ(method, SOLN_PRIMAL_ONLY);
    EXPECT_EQ(type, 3);
}

// The same user answers come out of a basis-only state and a full-vector state, on the
// problem as given and scaled.
TEST(SolutionQuery, ReportsUserValuesFromEveryKindOfState) {
    for (bool scaled : {false, true}) {
        for (bool basis : {true, false}) {
            SCOPED_TRACE(std::string(scaled ? "scaled" : "unscaled") + (basis ? " basis" : " vectors"));
            SolvedModel s(scaled);
            // The basis state makes the queries rebuild x from statuses, head and basic values: x1
            // is nonbasic at its upper bound, hence 4, and row 1's slack 5 comes from the range
            // column at its upper bound. The vector state holds these numbers directly, in scaled
            // form.
            if (basis) s.store_simplex(); else s.store_barrier();
            int stat = 0;
            double obj = 0, x[3], pi[3], slack[3], dj[3], ax[3];
            ASSERT_EQ(QVRsolution(s.t.env, s.lp, &stat, &obj, x, pi, slack, dj), 0);
            EXPECT_EQ(stat, 1);
            EXPECT_EQ(obj, 14);
            expect_near_all(x, s.x, 3, "x");
            expect_near_all(pi, s.pi, 3, "pi");
            expect_near_all(slack, s.slack, 3, "slack");
            ASSERT_EQ(QVRgetax(s.t.env, s.lp, ax, 0, 2), 0);
            expect_near_all(ax, s.ax, 3, "ax");
            if (basis) expect_near_all(dj, s.dj, 3, "dj");   // the flipped sign needs statuses

            double part[2];
            // A partial range is written from the start of the buffer: part[0] receives x1 and
            // part[1] receives x2.
            ASSERT_EQ(QVRgetx(s.t.env, s.lp, part, 1, 2), 0);
            expect_near_all(part, s.x + 1, 2, "x 1..2");
            ASSERT_EQ(QVRgetslack(s.t.env, s.lp, part, 1, 2), 0);
            expect_near_all(part, s.slack + 1, 2, "slack 1..2");
            ASSERT_EQ(QVRgetpi(s.t.env, s.lp, part, 2, 2), 0);
            EXPECT_NEAR(part[0], s.pi[2], 1e-12);
            ASSERT_EQ(QVRgetobjval(s.t.env, s.lp, &obj), 0);
            EXPECT_EQ(obj, 14);
            EXPECT_EQ(s.t.errors.all(), "");
        }
    }
}

TEST(SolutionQuery, DualsKeepTheOptimiserSignInPhaseOne) {
    SolvedModel s(false);
    s.store_simplex();
    s.lp->dual = alloc_zeroed<DualSimplexState>(1);
    s.lp->dual->phase = 1;
    spx_note_phase(s.lp);   // as the simplex records a change of phase
    s.lp->solution->dual_feasible = 0;
    double pi[3], dj[3];
    ASSERT_EQ(QVRgetpi(s.t.env, s.lp, pi, 0, 2), 0);
    ASSERT_EQ(QVRgetdj(s.t.env, s.lp, dj, 0, 2), 0);
    // In phase one the sign change for a maximisation is not applied, but the flip of an at-upper
    // column is still undone. For x1 the state holds 2.5, and the query gives -2.5 where the
    // finished solve would give 2.5.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pi[k], -s.pi[k], 1e-12);
        EXPECT_NEAR(dj[k], -s.dj[k], 1e-12);
    }
    int method, type, pfeas, dfeas;
    ASSERT_EQ(QVRsolninfo(s.t.env, s.lp, &method, &type, &pfeas, &dfeas), 0);
    EXPECT_EQ(method, SOLN_DUAL);
    EXPECT_EQ(type, 2);   // duals, but no basis in the start
    EXPECT_EQ(dfeas, 0);
    EXPECT_EQ(QVRgetmethod(s.t.env, s.lp), SOLN_DUAL);
}

TEST(SolutionQuery, AStateWithoutValuesOrBasisGives1004) {
    SolvedModel s(false);
    s.store_simplex();
    // The state keeps primal values only as basic values, and without the head nothing tells which
    // column each belongs to.
    s.lp->solution->head = nullptr;   // points into the state's one allocation
    double x[3] = {7, 7, 7}, obj = 0;
    EXPECT_EQ(QVRgetx(s.t.env, s.lp, x, 0, 2), 1004);
    EXPECT_EQ(QVRsolution(s.t.env, s.lp, nullptr, &obj, x, nullptr, nullptr, nullptr), 1004);
    EXPECT_EQ(obj, 14);   // the results before the missing one are written
}

TEST(SolutionQuery, MipKindsHaveNoSolutionInfo) {
    SolvedModel s(false);
    s.store_simplex();
    s.lp->type = PROB_MILP;
    int method = 5;
    EXPECT_EQ(QVRsolninfo(s.t.env, s.lp, &method, nullptr, nullptr, nullptr), 1017);
    // The output is set to -1 even though the call is refused.
    EXPECT_EQ(method, -1);
    s.lp->type = PROB_LP;
}

// Row activities of a MIP come from the incumbent of its search.
TEST(SolutionQuery, MipActivitiesComeFromTheIncumbent) {
    SolvedModel s(false);
    s.lp->type = PROB_MILP;
    double ax[3];
    // There is no search data yet, hence no incumbent to take activities from.
    EXPECT_EQ(QVRgetax(s.t.env, s.lp, ax, 0, 2), 1217);
    s.lp->mip = alloc_zeroed<MipData>(1);
    MipContext *ctx = s.lp->mip->context = alloc_zeroed<MipContext>(1);
    IncumbentRecord *inc = ctx->incumbent = alloc_zeroed<IncumbentRecord>(1);
    // A node of 0 or more marks an incumbent as present; the end of the test sets -1 to take it
    // away.
    inc->shared.node = 0;
    inc->shared.x_stored = 1;
    inc->cols = 3;
    inc->shared.x = alloc_array<double>(3);
    for (int j = 0; j < 3; ++j) inc->shared.x[j] = s.x[j];
    s.lp->status = MIPSTAT_OPTIMAL;   // the status the run left
    ASSERT_EQ(QVRgetax(s.t.env, s.lp, ax, 0, 2), 0);
    expect_near_all(ax, s.ax, 3, "ax");
    double slack[2];
    ASSERT_EQ(QVRgetmipslack(s.t.env, s.lp, slack, 1, 2), 0);
    expect_near_all(slack, s.slack + 1, 2, "slack");
    // The stored x and the optimal status stay in place, so the node alone decides that there is
    // no incumbent.
    inc->shared.node = -1;
    EXPECT_EQ(QVRgetax(s.t.env, s.lp, ax, 0, 2), 1217);
}

// A dual run stopped before its first iteration has the artificial slacks of the equality row
// and of the ranged row of width 0 basic: their values are the rows' slacks, rhs - a x
// for the equality and a x - rhs for the ranged row, with the activities a x.
//   min x + y;  x + y = 2;  x + 2 y in [3, 3];  x - y <= 1;  x, y >= 0
TEST(SolutionQuery, SlacksOfRowsWhoseArtificialIsBasic) {
    TestEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "art");
    double obj[2] = {1, 1}, rhs[3] = {2, 3, 1}, rng[3] = {0, 0, 0}, lb[2] = {0, 0},
           ub[2] = {1e20, 1e20};
    char sense[3] = {'E', 'R', 'L'};
    // The matrix is stored by column: val[0..2] are the coefficients of x in rows 0 to 2 and
    // val[3..5] those of y, which the activity formula below relies on.
    int beg[2] = {0, 3}, cnt[2] = {3, 3}, ind[6] = {0, 1, 2, 0, 1, 2};
    double val[6] = {1, 1, 1, 1, 2, -1};
    ASSERT_EQ(QVRcopylp(t.env, lp, 2, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng),
              0);
    QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
    QVRsetintparam(t.env, QVR_PARAM_ITLIM, 0);
    ASSERT_EQ(QVRdualopt(t.env, lp), 0);
    // The stopped run still returns 0; the early stop shows only in the solution status.
    ASSERT_EQ(QVRgetstat(t.env, lp), 10);
    double x[2], slack[3], ax[3];
    ASSERT_EQ(QVRgetx(t.env, lp, x, 0, 1), 0);
    ASSERT_EQ(QVRgetslack(t.env, lp, slack, 0, 2), 0);
    ASSERT_EQ(QVRgetax(t.env, lp, ax, 0, 2), 0);
    for (int i = 0; i < 3; ++i) {
        const double act = val[i] * x[0] + val[3 + i] * x[1];
        EXPECT_NEAR(ax[i], act, 1e-12) << i;
        // The ranged row has the opposite sign to the other two, so its slack is negative when the
        // activity lies below the range.
        EXPECT_NEAR(slack[i], sense[i] == 'R' ? act - rhs[i] : rhs[i] - act, 1e-12) << i;
    }
    // At the start x = y = 0, so both activities are 0: the equality gives 2 - 0 = 2 and the
    // ranged row 0 - 3 = -3.
    EXPECT_EQ(slack[0], 2.0);   // the start leaves both rows unmet
    EXPECT_EQ(slack[1], -3.0);
    QVRfreeprob(t.env, &lp);
}

}  // namespace
