// Crash bases, superbases from start values and completed user bases: the internal rules that
// decide which columns start basic, and whole solves from each kind of start.
#include <algorithm>
#include <string>
#include <vector>

#include "env/memory.h"
#include "model/model.h"
#include "simplex/crash.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"
#include "spx_fixture.h"

namespace {

// A loaded model with the records a crash needs: work record, factor and solution record.
struct CrashCase : SpxFixture {
    int prepare(const DenseLp &m, int method) {
        int status = load(m);
        if (!status) status = lp_make_current(env(), lp);
        if (!status) status = spx_work_alloc(lp, lp->data->slack_end, 0.01);
        if (!status) status = lp_setup_factor(env(), lp);
        if (!status) status = spx_ensure_solution(lp, method);
        return status;
    }
    int crash(int method) {
        SolutionState *sol = lp->solution;
        return method == SOLN_PRIMAL ? spx_crash_primal(env(), lp, sol->cstat, sol->head)
                                     : spx_crash_dual(env(), lp, sol->cstat, sol->head);
    }
    bool basic(int j) const { return lp->solution->cstat[j] == BS_BASIC; }
};

double solve(SpxFixture &f, int method) {
    const int status = method == 1 ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
    double obj = 0.0;
    QVRgetobjval(f.env(), f.lp, &obj);
    return obj;
}

}   // namespace

TEST(Crash, OnlyLessAndGreaterRowsGiveTheSlackBasis) {
    for (int method : {SOLN_PRIMAL, SOLN_DUAL}) {
        CrashCase f;
        ASSERT_EQ(f.prepare(two_by_two(), method), 0);
        ASSERT_EQ(f.crash(method), 0);
        const LpData *d = f.lp->data;
        EXPECT_EQ(d->artificial_end, d->slack_end);
        EXPECT_TRUE(f.basic(2) && f.basic(3) && !f.basic(0) && !f.basic(1));
        EXPECT_TRUE(lp_has_factor(f.lp));
    }
}

// min 2x + 3y, x + a y = 1: with all coefficients 1.0 (within 1e-10) the row is partitioning
// and, under CRAIND 0, its cheapest column x starts basic; with a = 1.001 no column has a zero
// reduced cost and the row gets an artificial column.
TEST(Crash, DualCrashGivesPartitioningRowsTheirCheapestColumn) {
    struct Case { double a; bool partitioning; };
    for (const Case c : {Case{1.0000000001, true}, Case{1.001, false}}) {
        SCOPED_TRACE(c.a);
        CrashCase f;
        DenseLp m;
        m.obj = {2, 3};
        m.rows = {{1, c.a}};
        m.sense = "E";
        m.rhs = {1};
        QVRsetintparam(f.env(), QVR_PARAM_CRAIND, 0);
        ASSERT_EQ(f.prepare(m, SOLN_DUAL), 0);
        ASSERT_EQ(f.crash(SOLN_DUAL), 0);
        EXPECT_EQ(f.basic(0), c.partitioning);
        EXPECT_FALSE(f.basic(1));
        if (c.partitioning) {
            EXPECT_NEAR(f.lp->solution->dj[0], 0.0, 1e-12);
            EXPECT_NEAR(f.lp->solution->dj[1], 1.0, 1e-12);   // 3 - 2
        } else {
            EXPECT_EQ(f.lp->data->artificial_end, f.lp->data->slack_end + 1);
        }
    }
    // CRAIND 1 leaves a row alone whose cheapest column has a positive reduced cost.
    CrashCase f;
    DenseLp m;
    m.obj = {2, 3};
    m.rows = {{1, 1}};
    m.sense = "E";
    m.rhs = {1};
    ASSERT_EQ(f.prepare(m, SOLN_DUAL), 0);
    ASSERT_EQ(f.crash(SOLN_DUAL), 0);
    EXPECT_FALSE(f.basic(0) || f.basic(1));
}

// A slack-covered row and an 'E' row that only y can cover with coefficient c: U's diagonal
// holds 1 and c, so a ratio of exactly 1000 is accepted and anything above it rejected. The
// dual crash asks the dual set-up for the boxed-column flip either way: after a rejected crash
// the slack basis that replaces it gets the flip too.
TEST(Crash, CrashesRejectADiagonalRatioAboveAThousand) {
    struct Case { double c; int status; };
    for (int method : {SOLN_PRIMAL, SOLN_DUAL}) {
        for (const Case k : {Case{1000.0, 0}, Case{1000.5, 2001}}) {
            SCOPED_TRACE(std::to_string(k.c) + " method " + std::to_string(method));
            CrashCase f;
            DenseLp m;
            m.obj = {0, 0};
            m.rows = {{1, 1}, {0, k.c}};
            m.sense = "LE";
            m.rhs = {4, 1};
            ASSERT_EQ(f.prepare(m, method), 0);
            f.lp->work->flip_boxed = 0;
            EXPECT_EQ(f.crash(method), k.status);
            EXPECT_EQ(lp_has_factor(f.lp) != 0, k.status == 0);
            if (k.status == 0) {
                EXPECT_TRUE(f.basic(1));
            }
            EXPECT_EQ(f.lp->work->flip_boxed, method == SOLN_DUAL ? 1 : 0);
        }
    }
}

// y (cheaper, so first in the order) covers the 'E' row with 1e-4 and has 1.0 in the slack
// row: the diagonal ratio 1e4 rejects the first basis. In the second attempt the slack row
// refuses entries above 0.01, so z (0.005 there, 0.5 in the 'E' row) is taken instead.
TEST(Crash, PrimalCrashSecondAttemptKeepsSlackRowsNearlyClear) {
    CrashCase f;
    DenseLp m;
    m.obj = {1, 2};
    m.rows = {{1, 0.005}, {1e-4, 0.5}};
    m.sense = "LE";
    m.rhs = {4, 1};
    ASSERT_EQ(f.prepare(m, SOLN_PRIMAL), 0);
    ASSERT_EQ(f.crash(SOLN_PRIMAL), 0);
    EXPECT_FALSE(f.basic(0));
    EXPECT_TRUE(f.basic(1));
    EXPECT_EQ(f.lp->data->artificial_end, f.lp->data->slack_end);
}

// Four 'E' rows: x0 covers row 0 alone; x1..x3 each have 1.0 in row 0 and 0.5 in a row of
// their own, so the first fill refuses them (1.0 is above row 0's threshold 0.01). Empty 'L'
// rows add slack columns. When at most seven tenths of the rows are covered after the fill, a
// check factorisation resets the row thresholds and a second fill takes x1..x3; above that
// share the uncovered rows get artificial columns.
TEST(Crash, PrimalCrashRefillsAfterACheckFactorisationOnlyWhenFewRowsAreCovered) {
    struct Case { int less_rows; bool refilled; };
    for (const Case c : {Case{6, true}, Case{7, false}}) {   // 10 nb = 70 = 7 m; 80 > 77
        SCOPED_TRACE(c.less_rows);
        CrashCase f;
        DenseLp m;
        m.obj = {1, 2, 2, 2};
        m.rows = {{1, 1, 1, 1}, {0, 0.5, 0, 0}, {0, 0, 0.5, 0}, {0, 0, 0, 0.5}};
        m.sense = "EEEE";
        for (int i = 0; i < c.less_rows; ++i) {
            m.rows.push_back({0, 0, 0, 0});
            m.sense += 'L';
        }
        m.rhs.assign(m.rows.size(), 1.0);
        ASSERT_EQ(f.prepare(m, SOLN_PRIMAL), 0);
        ASSERT_EQ(f.crash(SOLN_PRIMAL), 0);
        const LpData *d = f.lp->data;
        EXPECT_TRUE(f.basic(0));
        for (int j = 1; j < 4; ++j) EXPECT_EQ(f.basic(j), c.refilled) << j;
        EXPECT_EQ(d->artificial_end - d->slack_end, c.refilled ? 0 : 3);
        EXPECT_TRUE(lp_has_factor(f.lp));
    }
}

// Every crash setting reaches the optimum from either side, on models with each row sense.
TEST(Crash, EveryCrashSettingSolves) {
    for (const HandSolvedLp &c : hand_solved_lps()) {
        for (int craind : {-1, 0, 1}) {
            for (int method : {1, 2}) {
                SCOPED_TRACE(std::string(c.name) + " craind " + std::to_string(craind) +
                             " method " + std::to_string(method));
                SpxFixture f;
                QVRsetintparam(f.env(), QVR_PARAM_CRAIND, craind);
                ASSERT_EQ(f.load(c.lp), 0);
                ASSERT_EQ(method == 1 ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
                EXPECT_EQ(QVRgetstat(f.env(), f.lp), c.stat);
                if (c.stat != 1) continue;
                double obj = 0.0;
                QVRgetobjval(f.env(), f.lp, &obj);
                EXPECT_NEAR(obj, c.obj, 1e-9);
            }
        }
    }
}

TEST(Superbasis, StartValuesWithoutStatusesSolve) {
    struct Case { const char *name; int method; bool primal; bool dual; };
    const Case cases[] = {
        {"primal values, primal simplex", 1, true, false},
        {"duals, dual simplex", 2, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        ASSERT_EQ(f.load(two_by_two()), 0);
        const double x[2] = {1, 1}, pi[2] = {0.4, 0.2}, dj[2] = {0, 0};
        ASSERT_EQ(QVRcopystart(f.env(), f.lp, nullptr, nullptr, c.primal ? x : nullptr, nullptr,
                               c.dual ? dj : nullptr, c.dual ? pi : nullptr),
                  0);
        EXPECT_NEAR(solve(f, c.method), 1.4, 1e-9);
        EXPECT_EQ(f.warnings.all().find("superbasis not built"), std::string::npos);
    }
}

// A builder that fails (here: one of its allocations) says so, drops the start values and
// lets the run go on from the next source.
TEST(Superbasis, FailedBuilderFreesTheStartAndTheRunGoesOn) {
    struct Case { int method; const char *message; };
    for (const Case c : {Case{1, "Primal superbasis not built.\n"},
                         Case{2, "Dual superbasis not built.\n"}}) {
        SCOPED_TRACE(c.message);
        int failures_seen = 0;
        for (long k = 0; k < 400 && failures_seen == 0; ++k) {
            SpxFixture f;
            ASSERT_EQ(f.load(two_by_two()), 0);
            const double x[2] = {1, 1}, pi[2] = {0.4, 0.2}, dj[2] = {0, 0};
            ASSERT_EQ(QVRcopystart(f.env(), f.lp, nullptr, nullptr, x, nullptr, dj, pi), 0);
            mem_fail_allocation(k);
            const int status = c.method == 1 ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp);
            mem_fail_allocation(-1);
            const std::string w = f.warnings.all();
            if (w.find(c.message) == std::string::npos) continue;
            ++failures_seen;
            EXPECT_EQ(status, 0);
            EXPECT_NEAR(solve(f, c.method), 1.4, 1e-9);
        }
        EXPECT_EQ(failures_seen, 1);
    }
}

// Completed and repaired user bases, solved by both simplex methods.
TEST(UserBasis, IncompleteOrSingularBasesSolve) {
    struct Case { const char *name; DenseLp lp; std::vector<int> cstat, rstat; };
    DenseLp singular = two_by_two();   // z = 2x: the basis {x, z} is singular
    singular.obj = {1, 1, 2};
    singular.rows = {{1, 2, 2}, {3, 1, 6}};
    singular.colnames = {};
    const Case cases[] = {
        {"three basic columns on two rows", two_by_two(), {1, 1}, {1, 0}},
        {"consistent singular basis", singular, {1, 0, 1}, {0, 0}},
    };
    for (const Case &c : cases) {
        for (int method : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method));
            SpxFixture f;
            ASSERT_EQ(f.load(c.lp), 0);
            ASSERT_EQ(QVRcopybase(f.env(), f.lp, c.cstat.data(), c.rstat.data()), 0);
            EXPECT_NEAR(solve(f, method), 1.4, 1e-9);
            EXPECT_EQ(f.warnings.all().find("Advanced basis not built"), std::string::npos);
        }
    }
}

// With primal start values, a primal run sets a dropped basic column from its value: at a
// bound when within 1e-13 of it, superbasic with its value when farther inside.
TEST(UserBasis, PrimalRunPlacesDroppedColumnsByStartValue) {
    struct Case { double value; int status; };
    for (const Case c : {Case{1e-13, BS_LOWER}, Case{0.5, BS_FREE}}) {
        SCOPED_TRACE(c.value);
        CrashCase f;
        DenseLp m;
        m.obj = {1, 1, 1};
        m.rows = {{1, 2, 1}, {3, 1, 1}};
        m.sense = "GG";
        m.rhs = {2, 3};
        m.ub = {1e20, 1e20, 1};
        ASSERT_EQ(f.prepare(m, SOLN_PRIMAL), 0);
        ASSERT_EQ(lp_new_start(f.lp), 0);
        StartInfo *st = f.lp->start;
        st->cstat = alloc_array<int>(f.lp->data->col_capacity);
        st->rstat = alloc_array<int>(f.lp->data->row_capacity);
        st->x = alloc_array<double>(f.lp->data->col_capacity);
        st->slack = alloc_array<double>(f.lp->data->row_capacity);
        const int cs[3] = {1, 1, 1}, rs[2] = {0, 0};
        const double x[3] = {0.8, 0.6, c.value}, slack[2] = {0, 0};
        std::copy(cs, cs + 3, st->cstat);
        std::copy(rs, rs + 2, st->rstat);
        std::copy(x, x + 3, st->x);
        std::copy(slack, slack + 2, st->slack);
        SolutionState *sol = f.lp->solution;
        ASSERT_EQ(spx_advanced_basis(f.env(), f.lp, sol->cstat, sol->head), 0);
        EXPECT_EQ(sol->cstat[2], c.status);
        const int p = svec_list_find(&sol->psb_list, 2);
        EXPECT_EQ(p >= 0, c.status == BS_FREE);
        if (p >= 0) {
            EXPECT_EQ(sol->psb_list.values[p], 0.5);
        }
    }
}
