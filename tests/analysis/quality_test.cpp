// Quality measures by code: the frame's checks in order, exact values on Wyndor, measures
// against values computed here from the public queries, the MIP, barrier and quadratic-
// constraint kinds, and the condition estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/quality.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "model/solution_quality.h"
#include "model/sub_records.h"
#include "sens_models.h"

namespace {

constexpr int kNoValue = -77;

double dbl(SensProblem &p, int what, int expect = 0) {
    double v = kNoValue;
    EXPECT_EQ(QVRgetdblquality(p.env(), p.lp, &v, what), expect) << "code " << what;
    return v;
}

int integer(SensProblem &p, int what, int expect = 0) {
    int v = kNoValue;
    EXPECT_EQ(QVRgetintquality(p.env(), p.lp, &v, what), expect) << "code " << what;
    return v;
}

// Stores an incumbent x for a MIP made from p's model, as a finished search leaves it.
void store_incumbent(SensProblem &p, const std::vector<double> &x) {
    ASSERT_EQ(mip_data_create(p.env(), p.lp), 0);
    ASSERT_EQ(mip_context_create(p.env(), p.lp), 0);
    IncumbentRecord *inc = p.lp->mip->context->incumbent;
    inc->shared.node = 0;
    inc->shared.objective = 0.0;
    for (size_t j = 0; j < x.size(); ++j) inc->shared.x[j] = x[j];
    inc->shared.x_stored = 1;
    p.lp->status = 101;
}

// A barrier solution stored directly: x, slacks, duals and reduced costs in user units of an
// unscaled minimisation with 'L' rows.
void store_barrier(SensProblem &p, const std::vector<double> &x, const std::vector<double> &s,
                   const std::vector<double> &pi, const std::vector<double> &dj) {
    ASSERT_EQ(lp_ensure_solution(p.lp, SOLN_BARRIER), 0);
    ASSERT_EQ(lp_alloc_solution_arrays(p.lp, SOLN_BARRIER), 0);
    SolutionState *sol = p.lp->solution;
    for (size_t j = 0; j < x.size(); ++j) sol->x[j] = x[j], sol->dj[j] = dj[j];
    for (size_t i = 0; i < s.size(); ++i) sol->slack[i] = s[i], sol->pi[i] = pi[i];
    sol->basis_valid = 1;
    p.lp->status = 1;
}

// The frame's checks in order: a NULL value before any state, the solution, the code; codes
// of one kind on another; a MIP without incumbent for every code.
TEST(Quality, FrameChecksInOrder) {
    SensProblem p;
    ASSERT_EQ(copy_wyndor(p), 0);
    EXPECT_EQ(QVRgetdblquality(p.env(), p.lp, nullptr, 0), 1004);
    EXPECT_EQ(QVRgetintquality(p.env(), p.lp, nullptr, 1), 1004);
    dbl(p, 1, 1217);
    EXPECT_EQ(p.t.errors.all(),
              "QOVRA Error  1004: Null pointer for required data.\n"
              "QOVRA Error  1004: Null pointer for required data.\n"
              "QOVRA Error  1217: No solution exists.\n");
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    for (int what : {0, -1, 20, 22, 49}) EXPECT_EQ(dbl(p, what, 1003), kNoValue);
    for (int what : {3, 48, 0}) EXPECT_EQ(integer(p, what, 1003), kNoValue);
    dbl(p, 9, 3003);
    dbl(p, 10, 3003);
    integer(p, 9, 3003);
    ASSERT_EQ(QVRcopyctype(p.env(), p.lp, "IC"), 0);
    for (int what = -1; what <= 49; ++what) {
        dbl(p, what, 3017);
        integer(p, what, 3017);
    }
}

// Wyndor at its optimum (x = 2, y = 6, duals 0, 1.5, 1, slacks 2, 0, 0), unscaled: exact
// values, and every scaled code equal to its unscaled pair.
TEST(Quality, WyndorValuesAndPairs) {
    SensProblem p;
    ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(copy_wyndor(p), 0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    for (int what = 1; what <= 8; ++what) EXPECT_EQ(dbl(p, what), 0.0) << what;
    for (int what : {1, 2, 5, 6}) EXPECT_EQ(integer(p, what), -1) << what;
    EXPECT_EQ(dbl(p, 23), 6.0);
    EXPECT_EQ(integer(p, 23), 1);
    EXPECT_EQ(dbl(p, 25), 1.5);
    EXPECT_EQ(integer(p, 25), 1);
    EXPECT_EQ(dbl(p, 27), 2.0);
    EXPECT_EQ(integer(p, 27), 0);
    EXPECT_EQ(dbl(p, 31), 8.0);
    EXPECT_EQ(dbl(p, 29), 0.0);
    EXPECT_EQ(integer(p, 29), -1);
    for (int what : {1, 3, 5, 7, 11, 13, 15, 17, 23, 25, 27, 29, 31, 33, 35, 37})
        EXPECT_EQ(dbl(p, what), dbl(p, what + 1)) << what;
    for (int what : {1, 5, 11, 15, 23, 25, 27, 29})
        EXPECT_EQ(integer(p, what), integer(p, what + 1)) << what;
    EXPECT_TRUE(p.t.errors.lines.empty());
}

// A dual run stopped after one iteration is primal infeasible: code 1 is the largest bound or
// row violation computed from the queries, with the column or -i-1 of its row.
TEST(Quality, LargestViolationOfAStoppedRun) {
    SensProblem p;
    ASSERT_EQ(p.copy(3, 3, 1, {1, 1, 1}, {2, 3, 4}, "GGG", {1, 1, 0, 0, 1, 1, 1, 0, 1},
                     {0, 0, 0}, {kInf, kInf, kInf}),
              0);
    ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_ITLIM, 1), 0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    ASSERT_EQ(QVRgetstat(p.env(), p.lp), 10);
    std::vector<double> x(3), s(3);
    ASSERT_EQ(QVRgetx(p.env(), p.lp, x.data(), 0, 2), 0);
    ASSERT_EQ(QVRgetslack(p.env(), p.lp, s.data(), 0, 2), 0);
    double worst = 0.0;
    int at = -1;
    for (int j = 0; j < 3; ++j)
        if (-x[j] > worst) worst = -x[j], at = j;
    for (int i = 0; i < 3; ++i)   // 'G' rows: a positive slack is a violation
        if (s[i] > worst) worst = s[i], at = -i - 1;
    ASSERT_GT(worst, 0.0);
    EXPECT_NEAR(dbl(p, 1), worst, 1e-12);
    EXPECT_EQ(integer(p, 1), at);
}

// On a scaled problem the largest scaled slack skips 'E' rows while the scaled sum counts
// them: stored values whose 'E' rows hold the largest slacks.
TEST(Quality, ScaledSlacksSkipEqualityRowsInTheirMaximum) {
    SensProblem p;
    ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_SCAIND, 0), 0);
    ASSERT_EQ(p.copy(3, 3, 1, {1, 1, 1}, {50, 3, 40}, "ELE", {100, 0.02, 0, 1, 1, 1, 0, 3, 200},
                     {0, 0, 0}, {kInf, kInf, kInf}),
              0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    ASSERT_TRUE(lp_is_scaled(p.lp, nullptr));
    store_barrier(p, {0, 0, 0}, {5, 0.1, 4}, {0, 0, 0}, {1, 1, 1});
    std::vector<double> s(3);
    ASSERT_EQ(QVRgetslack(p.env(), p.lp, s.data(), 0, 2), 0);
    const double *r = p.lp->data->row_scale;
    EXPECT_NE(integer(p, 27), 1);
    EXPECT_EQ(integer(p, 28), 1);
    EXPECT_NEAR(dbl(p, 36), std::fabs(s[0] / r[0]) + std::fabs(s[1] / r[1]) + std::fabs(s[2] / r[2]),
                1e-12 * dbl(p, 36));
    EXPECT_NEAR(dbl(p, 28), std::fabs(s[1] / r[1]), 1e-15);
}

// Vector fixtures: a semi-continuous column [2, 5] below its lower bound, and equal column and
// row violations (the column wins).
TEST(Quality, SemiContinuousViolationsAndTies) {
    const struct {
        double x, violation;
    } cases[] = {{0.0, 0.0}, {0.5, 0.5}, {1.5, 0.5}, {-1.0, 1.0}, {3.0, 0.0}, {6.0, 1.0}};
    SensProblem p;
    ASSERT_EQ(p.copy(1, 1, 1, {1}, {10}, "L", {1}, {2}, {5}), 0);
    ASSERT_EQ(QVRcopyctype(p.env(), p.lp, "S"), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        VectorMeasures m;
        ASSERT_EQ(qual_x_measures(p.env(), p.lp, &c.x, &m), 0);
        EXPECT_EQ(m.viol_max, c.violation);
        EXPECT_EQ(m.viol_sum, c.violation);
    }
    // x = 6 is 1 over its bound and its row (x <= 5) 1 over its limit.
    SensProblem q;
    ASSERT_EQ(q.copy(1, 1, 1, {1}, {5}, "L", {1}, {0}, {5}), 0);
    ASSERT_EQ(QVRcopyctype(q.env(), q.lp, "I"), 0);
    store_incumbent(q, {6.0});
    EXPECT_EQ(dbl(q, 1), 1.0);
    EXPECT_EQ(integer(q, 1), 0);
    EXPECT_EQ(dbl(q, 3), 2.0);
}

// Integrality of an incumbent: 'I' columns at 2.5 and 2.75, an 'S' column at 2.5; the MIP's
// primal codes answer from the incumbent, its dual codes are refused.
TEST(Quality, MipIncumbent) {
    SensProblem p;
    ASSERT_EQ(p.copy(3, 1, 1, {1, 1, 1}, {100}, "L", {1, 1, 1}, {0, 0, 1}, {10, 10, 10}), 0);
    ASSERT_EQ(QVRcopyctype(p.env(), p.lp, "IIS"), 0);
    store_incumbent(p, {2.5, 2.75, 2.5});
    EXPECT_EQ(dbl(p, 9), 0.5);
    EXPECT_EQ(integer(p, 9), 0);
    EXPECT_EQ(dbl(p, 10), 0.75);
    for (int what : {5, 6, 7, 8, 25, 26, 29, 30, 33, 34, 37, 38}) dbl(p, what, 1017);
    for (int what : {5, 6, 25, 26, 29, 30}) integer(p, what, 1017);
    for (int what : {1, 2, 3, 4, 9, 10, 23, 24, 27, 28, 31, 32, 35, 36}) dbl(p, what);
    EXPECT_EQ(dbl(p, 23), 2.75);
    EXPECT_EQ(integer(p, 23), 1);
    EXPECT_EQ(dbl(p, 27), 100.0 - 7.75);
    EXPECT_EQ(dbl(p, 31), 7.75);
    EXPECT_EQ(dbl(p, 1), 0.0);
    EXPECT_EQ(dbl(p, 11), 0.0);
}

// A barrier run: the gap vanishes at the optimum and the primal value is the solution's
// objective; without dual values only the primal value is available; a simplex solution has
// none of the barrier measures.
TEST(Quality, BarrierObjectiveAndGap) {
    SensProblem p;
    ASSERT_EQ(p.copy(3, 3, 1, {1, 2, 3}, {2, 3, 4}, "GGG", {1, 1, 0, 0, 1, 1, 1, 0, 1},
                     {0, 0, 0}, {kInf, kInf, kInf}),
              0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    for (int what : {19, 21, 40, 41, 42}) dbl(p, what, 1223);
    integer(p, 19, 1223);
    ASSERT_EQ(QVRbaropt(p.env(), p.lp), 0);
    double obj = 0.0;
    ASSERT_EQ(QVRgetobjval(p.env(), p.lp, &obj), 0);
    EXPECT_LT(std::fabs(dbl(p, 40)), 1e-6 * std::fabs(obj));
    EXPECT_NEAR(dbl(p, 42), obj, 1e-9 * std::fabs(obj));
    EXPECT_NEAR(dbl(p, 41), obj, 1e-6 * std::fabs(obj));
    EXPECT_LT(dbl(p, 21), 1e-6);
    EXPECT_LT(dbl(p, 15), 1e-6);   // the reduced-cost residual without a basis
    p.lp->solution->pi = nullptr;   // a barrier solution without dual values
    EXPECT_NEAR(dbl(p, 42), obj, 1e-9 * std::fabs(obj));
    dbl(p, 40, 1232);
    dbl(p, 41, 1232);
    dbl(p, 19, 1232);
}

// Complementarity on stored barrier values: a free column with x = 2 and d = -3 adds 6, and
// equal column and row maxima name the row.
TEST(Quality, ComplementarityFixtures) {
    SensProblem p;
    ASSERT_EQ(p.copy(2, 1, 1, {0, 0}, {10}, "L", {1, 1}, {-kInf, 0}, {kInf, kInf}), 0);
    store_barrier(p, {2, 0}, {0}, {0}, {-3, 0});
    EXPECT_EQ(dbl(p, 21), 6.0);
    EXPECT_EQ(dbl(p, 19), 6.0);
    EXPECT_EQ(integer(p, 19), 0);
    // Column 1 at 3 above its lower bound with d = 2, and row 0 with slack 1 and dual -6.
    store_barrier(p, {0, 3}, {1}, {-6}, {0, 2});
    EXPECT_EQ(dbl(p, 21), 12.0);
    EXPECT_EQ(dbl(p, 19), 6.0);
    EXPECT_EQ(integer(p, 19), -1);
    store_barrier(p, {0, 0}, {0}, {0}, {0, 0});
    EXPECT_EQ(dbl(p, 19), 0.0);
    EXPECT_EQ(integer(p, 19), -1);
}

// Quadratic constraints: none gives zeros and -1; an 'L' constraint with slack -0.5 violates
// by 0.5, with slack 0.5 not at all.
TEST(Quality, QuadraticConstraintSlacks) {
    SensProblem p;
    ASSERT_EQ(p.copy(1, 1, 1, {1}, {10}, "L", {1}, {0}, {kInf}), 0);
    store_barrier(p, {1.5}, {8.5}, {0}, {1});
    for (int what = 43; what <= 48; ++what) EXPECT_EQ(dbl(p, what), 0.0) << what;
    for (int what : {43, 45, 47}) EXPECT_EQ(integer(p, what), -1) << what;
    // x^2 <= 1.75: slack 1.75 - 2.25 = -0.5 at x = 1.5.
    const int row = 0, col = 0;
    const double one = 1.0;
    ASSERT_EQ(QVRaddqconstr(p.env(), p.lp, 0, 1, 1.75, 'L', nullptr, nullptr, &row, &col, &one,
                            nullptr),
              0);
    store_barrier(p, {1.5}, {8.5}, {0}, {1});
    EXPECT_EQ(dbl(p, 45), 0.5);
    EXPECT_EQ(integer(p, 45), 0);
    EXPECT_EQ(dbl(p, 47), 0.5);
    EXPECT_EQ(dbl(p, 43), 0.0);
    store_barrier(p, {0.5}, {9.5}, {0}, {1});   // slack 1.5
    EXPECT_EQ(dbl(p, 45), 0.0);
    EXPECT_EQ(integer(p, 45), -1);
    EXPECT_EQ(dbl(p, 48), 1.5);
}

// The condition estimate: 1 on an all-slack basis; -1 after one message without a factor.
TEST(Quality, KappaEstimate) {
    SensProblem p;
    ASSERT_EQ(p.copy(2, 1, 1, {1, 1}, {5}, "L", {1, 1}, {0, 0}, {kInf, kInf}), 0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    EXPECT_EQ(QVRgetkappa(p.env(), p.lp), 1.0);
    EXPECT_EQ(dbl(p, 39), 1.0);
    ASSERT_EQ(QVRbaropt(p.env(), p.lp), 0);
    EXPECT_EQ(QVRgetkappa(p.env(), p.lp), -1.0);
    EXPECT_EQ(p.t.errors.all(), "QOVRA Error  1258: No LU factorization exists.\n");
}

// A basis whose transposed solve grows past 1e37 (an upper bidiagonal of five columns with
// off-diagonal entries -1e10, whose inverse holds 1e40) gives 1e75 with status 0; a QP without
// the auxiliary program of its QP simplex has no factor to estimate from.
TEST(Quality, KappaOverflowAndQp) {
    SensProblem p;
    ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_SCAIND, -1), 0);
    const int n = 5;
    std::vector<double> a(n * n, 0.0), c(n, 0.0), b(n, 1.0), lb(n, -kInf), ub(n, kInf);
    for (int i = 0; i < n; ++i) {
        a[i * n + i] = 1.0;
        if (i + 1 < n) a[i * n + i + 1] = -1e10;
    }
    ASSERT_EQ(p.copy(n, n, 1, c, b, "EEEEE", a, lb, ub), 0);
    ASSERT_EQ(QVRprimopt(p.env(), p.lp), 0);
    ASSERT_EQ(QVRgetstat(p.env(), p.lp), 1);
    for (int q = 0; q < n; ++q) ASSERT_LT(p.lp->solution->head[q], n);
    EXPECT_EQ(QVRgetkappa(p.env(), p.lp), 1e75);
    EXPECT_EQ(dbl(p, 39), 1e75);
    double kappa = 0.0;
    EXPECT_EQ(qual_kappa_estimate(p.env(), p.lp, &kappa), 0);
    EXPECT_EQ(kappa, 1e75);
    EXPECT_TRUE(p.t.errors.lines.empty());

    SensProblem qp;
    ASSERT_EQ(qp.copy(1, 1, 1, {1}, {10}, "L", {1}, {0}, {kInf}), 0);
    const double diagonal = 2.0;
    ASSERT_EQ(QVRcopyqpsep(qp.env(), qp.lp, &diagonal), 0);
    store_barrier(qp, {1}, {9}, {0}, {3});
    EXPECT_EQ(qual_kappa_estimate(qp.env(), qp.lp, &kappa), 1258);
    EXPECT_EQ(kappa, -1.0);
    EXPECT_EQ(QVRgetkappa(qp.env(), qp.lp), -1.0);
    EXPECT_EQ(qp.t.errors.all(), "QOVRA Error  1258: No LU factorization exists.\n");
}

// Each allocation of a call failing in turn: the call reports 1001 (-1.0 for the double
// functions), frees what it holds (the sanitizer build sees any leak), and the next call
// answers as before.
TEST(Quality, AllocationFailuresLeaveTheProblemAnswering) {
    SensProblem p;
    ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(copy_wyndor(p), 0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    const struct {
        const char *name;
        double (*call)(SensProblem &);
    } calls[] = {
        {"checkax", [](SensProblem &q) { return QVRcheckax(q.env(), q.lp, nullptr, 0); }},
        {"exact kappa", [](SensProblem &q) { return QVRgetExactkappa(q.env(), q.lp); }},
        {"kappa", [](SensProblem &q) { return QVRgetkappa(q.env(), q.lp); }},
        {"code 1", [](SensProblem &q) {
             double v = 0.0;
             return QVRgetdblquality(q.env(), q.lp, &v, 1) ? -1.0 : v;
         }},
        {"code 7", [](SensProblem &q) {
             double v = 0.0;
             return QVRgetdblquality(q.env(), q.lp, &v, 7) ? -1.0 : v;
         }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        const double want = c.call(p);
        ASSERT_GE(want, 0.0);
        for (long nth = 0;; ++nth) {
            p.t.errors.lines.clear();
            mem_fail_allocation(nth);
            const double got = c.call(p);
            mem_fail_allocation(-1);
            if (got == want && p.t.errors.lines.empty()) {
                EXPECT_GT(nth, 0);   // the call allocates
                break;
            }
            EXPECT_EQ(got, -1.0);
            EXPECT_EQ(p.t.errors.all(), "QOVRA Error  1001: Out of memory.\n");
            ASSERT_LT(nth, 20);
        }
        EXPECT_EQ(c.call(p), want);
    }
}

}  // namespace
