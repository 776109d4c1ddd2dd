// The result queries of a MIP optimisation on records filled the way a run leaves them: a
// context with its counters, an incumbent offered through the incumbent functions, and the
// solution status. Checks the order of the checks, the objective sense, unscaled slacks, the
// clamping of the iteration count and that a model change drops the results.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "../model/solved_model.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mipcuts/cut_store.h"
#include "model/solution_status.h"

namespace {

// The solved model of the solution-query tests (a maximisation with an 'L', an 'R' and a 'G'
// row) as a MIP whose last run is set up by hand.
struct MipRun {
    SolvedModel s;
    Environment *env;
    explicit MipRun(bool scaled) : s(scaled), env(s.t.env) {
        EXPECT_EQ(QVRcopyctype(env, s.lp, "CIC"), 0);
        EXPECT_EQ(QVRgetprobtype(env, s.lp), 1);
    }
    // A run that ended with status stat: a new context, its incumbent empty.
    MipContext *run(int stat) {
        if (!s.lp->mip) {
            EXPECT_EQ(mip_data_create(env, s.lp), 0);
        }
        EXPECT_EQ(mip_context_create(env, s.lp), 0);
        s.lp->status = stat;
        return s.lp->mip->context;
    }
    // The run's incumbent: objective in the caller's sense, found at node; x stored or not.
    void incumbent(double objective, int node, const double *x) {
        IncumbentRecord *inc = s.lp->mip->context->incumbent;
        const double min_form = s.lp->data->objsen * objective;
        int accepted = 0;
        if (x)
            inc_offer_solution(inc, env, 0, node, min_form, x, 0, nullptr, 0, nullptr, nullptr,
                               &accepted);
        else
            inc_offer_value(inc, env, 0, node, min_form, &accepted);
        EXPECT_EQ(accepted, 1);
    }
    std::string errors() {
        std::string all = s.t.errors.all();
        s.t.errors.lines.clear();
        return all;
    }
};

// Every query before any run and after a run without an incumbent: the incumbent's queries
// give 3017, the others 1217 before the run and answer after it.
TEST(MipResults, WithoutARunOrWithoutAnIncumbent) {
    MipRun r(false);
    QVRENVptr env = r.env;
    QVRLPptr lp = r.s.lp;
    double v[3], value = 7.0;
    EXPECT_EQ(QVRgetmipx(env, lp, v, 0, 2), 3017);
    EXPECT_EQ(QVRgetmipslack(env, lp, v, 0, 2), 3017);
    EXPECT_EQ(QVRgetmipobjval(env, lp, &value), 3017);
    EXPECT_EQ(QVRgetnodeint(env, lp), -1);
    EXPECT_EQ(r.errors(), "QOVRA Error  3017: No integer feasible solution exists.\n"
                          "QOVRA Error  3017: No integer feasible solution exists.\n"
                          "QOVRA Error  3017: No integer feasible solution exists.\n"
                          "QOVRA Error  3017: No integer feasible solution exists.\n");
    EXPECT_EQ(QVRgetbestobjval(env, lp, &value), 1217);
    EXPECT_EQ(QVRgetcutoff(env, lp, &value), 1217);
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(r.errors(), "QOVRA Error  1217: No solution exists.\n"
                          "QOVRA Error  1217: No solution exists.\n");
    int (*const counters[])(QVRENVptr, QVRLPptr) = {
        QVRgetmipitcnt, QVRgetnodecnt, QVRgetnodeleftcnt, QVRgetgenclqcnt,
        QVRgetclqcnt,   QVRgetcovcnt,  QVRgetsubstat,     QVRgetsubmethod};
    for (auto counter : counters) {
        EXPECT_EQ(counter(env, lp), 0);
        EXPECT_EQ(r.errors(), "QOVRA Error  1217: No solution exists.\n");
    }

    // A run that found no integer solution: the counters and the bound answer; the cutoff is
    // the empty objective in the caller's (maximising) sense.
    MipContext *c = r.run(MIPSTAT_INFEASIBLE);
    c->nodes_done = 7;
    c->nodes_left = 2;
    c->cliques_generated = 4;
    c->applied[CUT_CLIQUE] = 5;
    c->applied[CUT_COVER] = 6;
    c->subresult = {3, 2};
    c->best_bound = -12.5;
    EXPECT_EQ(QVRgetmipx(env, lp, v, 0, 2), 3017);
    EXPECT_EQ(QVRgetnodeint(env, lp), -1);
    EXPECT_EQ(QVRgetnodecnt(env, lp), 7);
    EXPECT_EQ(QVRgetnodeleftcnt(env, lp), 2);
    EXPECT_EQ(QVRgetgenclqcnt(env, lp), 4);
    EXPECT_EQ(QVRgetclqcnt(env, lp), 5);
    EXPECT_EQ(QVRgetcovcnt(env, lp), 6);
    EXPECT_EQ(QVRgetsubstat(env, lp), 3);
    EXPECT_EQ(QVRgetsubmethod(env, lp), 2);
    ASSERT_EQ(QVRgetbestobjval(env, lp, &value), 0);
    EXPECT_EQ(value, 12.5);
    ASSERT_EQ(QVRgetcutoff(env, lp, &value), 0);
    EXPECT_EQ(value, -1e75);
    EXPECT_EQ(QVRgetbestobjval(env, lp, nullptr), 1004);
    EXPECT_EQ(QVRgetcutoff(env, lp, nullptr), 1004);
}

// The common checks come first: environment, MIP (a bad handle and an LP alike), then each
// query's own checks in their order.
TEST(MipResults, ChecksInOrder) {
    MipRun r(false);
    QVRENVptr env = r.env;
    QVRLPptr lp = r.s.lp;
    double v[3], value = 0.0;
    EXPECT_EQ(QVRgetmipx(nullptr, lp, v, 0, 2), 1002);
    EXPECT_EQ(QVRgetnodecnt(nullptr, lp), 0);
    EXPECT_EQ(QVRgetmipobjval(env, nullptr, &value), 3003);
    EXPECT_EQ(QVRgetnodeint(env, nullptr), -1);
    int status = 0;
    QVRLPptr plain = QVRcreateprob(env, &status, "lp");
    EXPECT_EQ(QVRgetbestobjval(env, plain, &value), 3003);
    EXPECT_EQ(QVRgetmipitcnt(env, plain), 0);
    QVRfreeprob(env, &plain);
    r.errors();

    r.run(MIPSTAT_NODELIM_FEAS);
    // 3017 before the NULL array; the NULL array before the range.
    EXPECT_EQ(QVRgetmipx(env, lp, nullptr, 0, 5), 3017);
    r.incumbent(9.0, 4, nullptr);   // an objective without values
    EXPECT_EQ(QVRgetmipx(env, lp, nullptr, 0, 5), 1004);
    EXPECT_EQ(QVRgetmipobjval(env, lp, nullptr), 1004);
    r.errors();
    // The range before the missing values, its messages under each export's name.
    EXPECT_EQ(QVRgetmipx(env, lp, v, -1, 3), 1200);
    EXPECT_EQ(r.errors(), "QOVRA Error  1205: QVRgetmipx: 'begin' value -1 is less than 0.\n"
                          "QOVRA Error  1206: QVRgetmipx: 'end' value 3 is greater than 2.\n"
                          "QOVRA Error  1200: Index is outside range of valid values.\n");
    EXPECT_EQ(QVRgetmipslack(env, lp, v, 0, 3), 1200);
    EXPECT_EQ(r.errors(), "QOVRA Error  1206: QVRgetmipslack: 'end' value 3 is greater than 2.\n"
                          "QOVRA Error  1200: Index is outside range of valid values.\n");
    EXPECT_EQ(QVRgetmipqconstrslack(env, lp, v, 0, 0), 1200);
    EXPECT_NE(r.errors().find("QVRgetmipqconstrslack: 'end' value 0"), std::string::npos);
    EXPECT_EQ(QVRgetmipx(env, lp, v, 0, 2), 3023);
    EXPECT_EQ(QVRgetmipslack(env, lp, v, 0, 2), 3023);
    EXPECT_EQ(r.errors(),
              "QOVRA Error  3023: Integer feasible solution values are unavailable.\n"
              "QOVRA Error  3023: Integer feasible solution values are unavailable.\n");
    // The objective and node need no values.
    ASSERT_EQ(QVRgetmipobjval(env, lp, &value), 0);
    EXPECT_EQ(value, 9.0);
    EXPECT_EQ(QVRgetnodeint(env, lp), 4);
}

// A maximisation hands out the minimisation-form values multiplied back by -1; values and
// slacks are unscaled, ranged rows report a x - rhs, and QVRgetax of a MIP reads the slacks.
TEST(MipResults, IncumbentValuesInTheCallersSenseAndUnscaled) {
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "unscaled");
        MipRun r(scaled);
        ASSERT_EQ(lp_is_scaled(r.s.lp, nullptr), scaled ? 1 : 0);
        QVRENVptr env = r.env;
        QVRLPptr lp = r.s.lp;
        MipContext *c = r.run(MIPSTAT_OPTIMAL);
        c->best_bound = -14.0;
        r.incumbent(14.0, 0, r.s.x);
        double x[3], slack[3], ax[3], value = 0.0;
        ASSERT_EQ(QVRgetmipx(env, lp, x, 0, 2), 0);
        ASSERT_EQ(QVRgetmipslack(env, lp, slack, 0, 2), 0);
        ASSERT_EQ(QVRgetax(env, lp, ax, 0, 2), 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(x[k], r.s.x[k]);
            EXPECT_NEAR(slack[k], r.s.slack[k], 1e-12) << "row " << k;
            EXPECT_NEAR(ax[k], r.s.ax[k], 1e-12) << "row " << k;
        }
        EXPECT_NEAR(slack[1], r.s.ax[1] - 6.0, 1e-12);   // the ranged row: a x - rhs
        ASSERT_EQ(QVRgetmipslack(env, lp, slack, 2, 2), 0);
        EXPECT_NEAR(slack[0], -3.0, 1e-12);
        ASSERT_EQ(QVRgetmipobjval(env, lp, &value), 0);
        EXPECT_EQ(value, 14.0);
        ASSERT_EQ(QVRgetbestobjval(env, lp, &value), 0);
        EXPECT_EQ(value, 14.0);
        ASSERT_EQ(QVRgetcutoff(env, lp, &value), 0);
        EXPECT_EQ(value, 14.0);
        EXPECT_EQ(QVRgetnodeint(env, lp), 0);
        EXPECT_EQ(r.errors(), "");
    }
}

// The iteration count is kept as a double and handed out truncated; a count beyond the int
// range is clamped rather than converted.
TEST(MipResults, IterationCountTruncatedAndClamped) {
    struct Case { double iterations; int expected; };
    const Case cases[] = {
        {0.0, 0}, {1234.9, 1234}, {2147483646.5, 2147483646}, {2147483648.0, INT_MAX},
        {1e300, INT_MAX}, {INFINITY, INT_MAX}, {NAN, 0},
    };
    MipRun r(false);
    MipContext *c = r.run(MIPSTAT_OPTIMAL);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.iterations);
        c->iterations = k.iterations;
        EXPECT_EQ(QVRgetmipitcnt(r.env, r.s.lp), k.expected);
    }
}

// A model change drops the results of the run; a pending column is flushed by the query first.
TEST(MipResults, PendingAdditionsAreAppliedFirst) {
    MipRun r(false);
    QVRENVptr env = r.env;
    QVRLPptr lp = r.s.lp;
    r.run(MIPSTAT_OPTIMAL)->nodes_done = 3;
    r.incumbent(14.0, 0, r.s.x);
    EXPECT_EQ(QVRgetnodecnt(env, lp), 3);
    double lb = 0.0, ub = 1.0, value = 0.0;
    char type = 'B';
    ASSERT_EQ(QVRnewcols(env, lp, 1, nullptr, &lb, &ub, &type, nullptr), 0);
    EXPECT_EQ(QVRgetmipobjval(env, lp, &value), 3017);
    EXPECT_EQ(QVRgetnodecnt(env, lp), 0);
    EXPECT_EQ(QVRgetnumcols(env, lp), 4);
}

}  // namespace
