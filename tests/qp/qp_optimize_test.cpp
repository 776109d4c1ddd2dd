// The QP simplex end to end through the simplex entry points: TINYQP and its variants, the
// refusals, the limits and the log, the warm start, and the public QP models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../../bench/qps_constant.h"
#include "maros_models.h"
#include "qp/qp.h"
#include "qp_fixture.h"
#include "simplex/qp_work.h"
#include "model/sub_records.h"

namespace {

using OptFn = int (*)(QVRENVptr, QVRLPptr);

// A QP case whose warning and error channels are captured as well.
struct QpRun : QpCase {
    Capture warnings, errors;
    explicit QpRun(int cols, std::vector<double> obj = {}, std::vector<double> lb = {},
                   std::vector<double> ub = {})
        : QpCase(cols, obj, lb, ub) {
        QVRCHANNELptr warn = nullptr, err = nullptr;
        QVRgetchannels(env, nullptr, &warn, &err, nullptr);
        QVRaddfuncdest(env, warn, &warnings, Capture::sink);
        QVRaddfuncdest(env, err, &errors, Capture::sink);
        // With presolve off the simplex itself has to solve the QP, and its KKT program can be
        // inspected afterwards.
        QVRsetintparam(env, QVR_PARAM_PREIND, 0);
    }
    int stat() { return QVRgetstat(env, lp); }
    // The status of the call is not looked at; if nothing is written, the result is 0.0.
    double obj() {
        double v = 0.0;
        QVRgetobjval(env, lp, &v);
        return v;
    }
    int iterations() { return QVRgetitcnt(env, lp); }
};

// The search resumes one character after each hit, so overlapping occurrences count separately.
int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// An entry point with the label that SCOPED_TRACE prints, so a failure in a shared loop names its
// method.
struct Method {
    const char *name;
    OptFn opt;
};
const Method kMethods[] = {{"primal", QVRprimopt}, {"dual", QVRdualopt}};

}  // namespace

// At x = (0.5, 0.5) the objective is 0.25 + 0.25 + 0.25 = 0.75, and the row dual is the gradient 2
// * 0.5 + 0.5 = 1.5. The maximisation of -Q has the same point with both values negated.
TEST(QpOptimize, TinyQpBothSensesBothMethods) {
    for (const Method &m : kMethods) {
        for (int sense : {1, -1}) {
            SCOPED_TRACE(std::string(m.name) + (sense > 0 ? " min" : " max"));
            QpRun p(2);
            make_tinyqp(p, {0, 0}, sense);
            if (sense < 0) {
                // The maximisation twin: -Q, so that the objective stays concave.
                int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
                double val[4] = {-2, -1, -1, -2};
                ASSERT_EQ(QVRcopyquad(p.env, p.lp, beg, cnt, ind, val), 0);
            }
            ASSERT_EQ(m.opt(p.env, p.lp), 0);
            int stat = 0;
            // dj starts at 9 so that the zeros expected below must have been written by
            // QVRsolution.
            double obj = 0.0, x[2] = {}, pi[1] = {}, dj[2] = {9, 9};
            ASSERT_EQ(QVRsolution(p.env, p.lp, &stat, &obj, x, pi, nullptr, dj), 0);
            EXPECT_EQ(stat, 1);
            EXPECT_NEAR(obj, 0.75 * sense, 1e-9);
            EXPECT_NEAR(x[0], 0.5, 1e-9);
            EXPECT_NEAR(x[1], 0.5, 1e-9);
            EXPECT_NEAR(pi[0], 1.5 * sense, 1e-9);
            EXPECT_NEAR(dj[0], 0.0, 1e-9);
            EXPECT_NEAR(dj[1], 0.0, 1e-9);
            const int method = QVRgetmethod(p.env, p.lp);
            // Either method number is accepted, whichever entry point was called.
            EXPECT_TRUE(method == 1 || method == 2) << method;
            int cstat[2] = {-1, -1}, rstat[1] = {-1};
            ASSERT_EQ(QVRgetbase(p.env, p.lp, cstat, rstat), 0);
            EXPECT_EQ(cstat[0], 1);
            EXPECT_EQ(cstat[1], 1);
            EXPECT_EQ(p.errors.all(), "");
            // The final KKT basis is complementary: one of each pair basic.
            const Problem *k = p.kkt();
            ASSERT_NE(k, nullptr);
            // A value of -1 means that no complementary pair is broken at the end.
            EXPECT_EQ(k->qp_work->brokenPair, -1);
            const QpKktInfo *info = k->kkt;
            // The two tests for "basic" must differ: a pair with both basic or both nonbasic
            // fails. The slack, j = 2, is checked against column 6.
            for (int j = 0; j < info->primal_count; ++j)
                EXPECT_NE(k->solution->cstat[j] == 1,
                          k->solution->cstat[j + info->partner_offset] == 1)
                    << j;
        }
    }
}

// The linear costs are zero, so without Q the objective would be 0 everywhere; reaching 0.75 shows
// that Q survived the file.
TEST(QpOptimize, SavFileCarriesQ) {
    QpRun p(2);
    make_tinyqp(p);
    const std::string path = ::testing::TempDir() + "tinyqp_roundtrip.sav";
    ASSERT_EQ(QVRwriteprob(p.env, p.lp, path.c_str(), nullptr), 0);
    // Starts with no columns, since the read brings in the whole problem.
    QpRun back(0);
    ASSERT_EQ(QVRreadcopyprob(back.env, back.lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(QVRdualopt(back.env, back.lp), 0);
    EXPECT_EQ(back.stat(), 1);
    EXPECT_NEAR(back.obj(), 0.75, 1e-9);
}

// qp_fixed_q_test reports whether the bounds fix the columns, with a gap of 1e-11 still counting
// as fixed, and hands back a constant for the off-diagonal part of Q.
TEST(QpOptimize, FixedQTest) {
    struct Case {
        const char *name;
        std::vector<double> lb, ub;
        bool diagonal;
        int fixed;
    } cases[] = {
        {"free columns", {0, 0}, {1, 1}, false, 0},
        {"both fixed", {2, 3}, {2, 3}, false, 1},
        {"within 1e-10", {1, 0}, {1 + 1e-11, 1e-11}, false, 1},
        {"one free", {1, 0}, {1, 1}, false, 0},
        {"diagonal, both fixed", {2, 3}, {2, 3}, true, 1},
        {"diagonal, one free", {2, 0}, {2, 1}, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QpRun p(2, {}, c.lb, c.ub);
        if (c.diagonal)
            p.diag({2, 4});
        else
            p.quad({2, 1, 1, 2});
        // The start value -1 shows that the constant is written even when the answer is no, where
        // 0 is expected.
        double constant = -1.0;
        EXPECT_EQ(qp_fixed_q_test(p.lp, &constant), c.fixed);
        // Q at the lower bounds: 1/2 l'Ql less the diagonal part is l1 l2 q12.
        if (c.fixed && !c.diagonal) {
            // For bounds (2, 3), 1/2 l'Ql is 19 and its diagonal part 4 + 9 = 13, which leaves 2 *
            // 3 * 1 = 6.
            EXPECT_DOUBLE_EQ(constant, c.lb[0] * c.lb[1]);
        } else if (!c.fixed) {
            EXPECT_EQ(constant, 0.0);
        }
    }
}

TEST(QpOptimize, EqualityLessAndRangedRowsOverFreeColumns) {
    // min |x|^2 / 2 with x1 + x2 + x3 = 3, x1 - x2 in [0.5, 1], x3 <= 0.8: the range holds at
    // its lower end and x3 at 0.8, so x = (1.35, 0.85, 0.8).
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        QpRun p(3, {0, 0, 0}, {-1e20, -1e20, -1e20}, {1e20, 1e20, 1e20});
        p.row({1, 1, 1}, 'E', 3.0);
        // A rhs of 0.5 with range 0.5 gives the interval from 0.5 to 1.
        p.row({1, -1, 0}, 'R', 0.5, 0.5);
        // This limit binds: without it x3 would settle at 1.
        p.row({0, 0, 1}, 'L', 0.8);
        p.diag({1, 1, 1});
        ASSERT_EQ(m.opt(p.env, p.lp), 0);
        EXPECT_EQ(p.stat(), 1);
        double x[3] = {}, slack[3] = {};
        ASSERT_EQ(QVRgetx(p.env, p.lp, x, 0, 2), 0);
        ASSERT_EQ(QVRgetslack(p.env, p.lp, slack, 0, 2), 0);
        EXPECT_NEAR(x[0], 1.35, 1e-9);
        EXPECT_NEAR(x[1], 0.85, 1e-9);
        EXPECT_NEAR(x[2], 0.8, 1e-9);
        // Half of 1.8225 + 0.7225 + 0.64 = 3.185.
        EXPECT_NEAR(p.obj(), 1.5925, 1e-9);
        EXPECT_NEAR(slack[2], 0.0, 1e-9);
    }
}

TEST(QpOptimize, FixedColumnReportsItsValue) {
    // TINYQP with x2 fixed at 0.7: x1 = 0.3 on the row, objective 0.09 + 0.21 + 0.49.
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        // Equal bounds fix x2. make_tinyqp sets the objective, the row and Q but leaves the bounds
        // alone, so they survive the call.
        QpRun p(2, {0, 0}, {0, 0.7}, {1e20, 0.7});
        make_tinyqp(p);
        ASSERT_EQ(m.opt(p.env, p.lp), 0);
        EXPECT_EQ(p.stat(), 1);
        double x[2] = {};
        ASSERT_EQ(QVRgetx(p.env, p.lp, x, 0, 1), 0);
        EXPECT_NEAR(x[0], 0.3, 1e-9);
        EXPECT_NEAR(x[1], 0.7, 1e-9);
        EXPECT_NEAR(p.obj(), 0.79, 1e-9);
    }
}

// Q = (1, 2; 2, 1) has the eigenvalues 3 and -1. Comparing the whole error channel, not searching
// it, is what proves that the message appears once.
TEST(QpOptimize, NonConvexObjectiveIsRefusedOnce) {
    QpRun p(2);
    p.row({1, 1}, 'G', 1.0);
    p.quad({1, 2, 2, 1});
    EXPECT_EQ(QVRprimopt(p.env, p.lp), 5002);
    EXPECT_EQ(p.errors.all(), "QOVRA Error  5002: Q in objective is not positive semi-definite.\n");
}

// Both outcomes are reported through the solution status while the call itself returns 0.
TEST(QpOptimize, InfeasibleAndUnboundedByBothMethods) {
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        QpRun inf(2, {0, 0}, {0, 0}, {1, 1});
        // With both columns at most 1 the row can reach 2, never 3, so status 3 is expected.
        inf.row({1, 1}, 'G', 3.0);
        inf.quad({2, 1, 1, 2});
        EXPECT_EQ(m.opt(inf.env, inf.lp), 0);
        EXPECT_EQ(inf.stat(), 3);

        // The objective is -x1 + x2^2 with no rows and no finite upper bound, so it falls without
        // limit as x1 grows.
        QpRun unb(2, {-1, 0});
        unb.diag({0, 2});
        EXPECT_EQ(m.opt(unb.env, unb.lp), 0);
        EXPECT_EQ(unb.stat(), 2);
    }
}

// Copying the types succeeds on a QP; the refusal comes from the optimizer, which returns 1017 and
// also puts the number on the error channel.
TEST(QpOptimize, RefusesWrongKindsAndMethods) {
    QpRun p(2);
    make_tinyqp(p);
    char ctype[2] = {'I', 'C'};
    ASSERT_EQ(QVRcopyctype(p.env, p.lp, ctype), 0);
    EXPECT_EQ(QVRprimopt(p.env, p.lp), 1017);
    EXPECT_NE(p.errors.all().find("1017"), std::string::npos);
}

TEST(QpOptimize, LimitsCallbackAndLog) {
    {
        QpRun p(2);
        make_tinyqp(p);
        // With no iterations allowed the run still returns 0 and reports the limit as status 10.
        QVRsetintparam(p.env, QVR_PARAM_ITLIM, 0);
        ASSERT_EQ(QVRprimopt(p.env, p.lp), 0);
        EXPECT_EQ(p.stat(), 10);
    }
    {
        QpRun p(2);
        make_tinyqp(p);
        // Static, because a lambda passed as a plain function pointer cannot capture a local
        // variable.
        static int where_seen = -1;
        auto stop = [](QVRENVptr, void *, int where, void *) -> int {
            where_seen = where;
            // A nonzero return asks the solver to stop, which is then reported as status 13.
            return 1;
        };
        ASSERT_EQ(QVRsetlpcallbackfunc(p.env, stop, nullptr), 0);
        ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
        EXPECT_EQ(p.stat(), 13);
        EXPECT_EQ(where_seen, QVR_CALLBACK_QPSIMPLEX);
    }
    for (const Method &m : kMethods) {
        // Objective limits that the optimum 0.75 passes: the primal's from above, the dual's
        // from below.
        SCOPED_TRACE(m.name);
        QpRun p(2);
        make_tinyqp(p);
        if (m.opt == QVRprimopt)
            QVRsetdblparam(p.env, QVR_PARAM_OBJLLIM, 0.9);
        else
            QVRsetdblparam(p.env, QVR_PARAM_OBJULIM, 0.5);
        ASSERT_EQ(m.opt(p.env, p.lp), 0);
        EXPECT_EQ(p.stat(), 12);
    }
    {
        QpRun p(2);
        make_tinyqp(p);
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
        // The dual method starts from a crash basis: no LP run prints a log of its own.
        ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
        EXPECT_EQ(p.stat(), 1);
        const std::string log = p.results.all();
        EXPECT_EQ(count_of(log, "\nIteration log . . .\n"), 1) << log;
        // A position below npos means the text was found: the line for iteration 1 follows the
        // heading directly.
        EXPECT_LT(log.find("\nIteration log . . .\nIteration:     1    "), std::string::npos)
            << log;
    }
}

// The argument 'd' draws one warning but no refusal; the run goes on and reaches the optimum.
TEST(QpOptimize, HybridNetworkEntryRunsThePrimalQpSimplex) {
    QpRun p(2);
    make_tinyqp(p);
    ASSERT_EQ(QVRhybnetopt(p.env, p.lp, 'd'), 0);
    EXPECT_EQ(count_of(p.warnings.all(),
                       "The method should be primal simplex for QP in QVRhybnetopt.\n"),
              1);
    EXPECT_EQ(p.stat(), 1);
    EXPECT_NEAR(p.obj(), 0.75, 1e-9);
}

// The diagonal Q with costs -(1 + j) gives targets t_j = 1 + j. They add up to 78, far above the
// row's 30, so the row binds.
TEST(QpOptimize, AdvancedStartAfterABoundChangeGoesOnFromTheLastBasis) {
    // A separable QP with many free-standing columns: min sum (x_j - t_j)^2 / 2 with one
    // coupling row, so that a cold run makes several iterations.
    const int n = 12;
    std::vector<double> c(n);
    for (int j = 0; j < n; ++j) c[j] = -(1.0 + j);
    auto build = [&](QpRun &p) {
        p.diag(std::vector<double>(n, 1.0));
        p.row(std::vector<double>(n, 1.0), 'L', 30.0);
    };
    QpRun warm(n, c);
    build(warm);
    ASSERT_EQ(QVRprimopt(warm.env, warm.lp), 0);
    ASSERT_EQ(warm.stat(), 1);
    int j = n - 1;
    // This cuts off the first optimum. There x_j = max(0, t_j - 4.75), which puts the last column
    // at 7.25, so the second run has real work to do.
    double bound = 5.0;
    char up = 'U';
    ASSERT_EQ(QVRchgbds(warm.env, warm.lp, 1, &j, &up, &bound), 0);
    // Set after the first solve, so it is the second run that is told to start from the stored
    // basis.
    QVRsetintparam(warm.env, QVR_PARAM_ADVIND, 1);
    ASSERT_EQ(QVRprimopt(warm.env, warm.lp), 0);
    ASSERT_EQ(warm.stat(), 1);

    // The reference run gets the same bound before its first solve and has no basis to start from.
    QpRun cold(n, c);
    build(cold);
    ASSERT_EQ(QVRchgbds(cold.env, cold.lp, 1, &j, &up, &bound), 0);
    ASSERT_EQ(QVRprimopt(cold.env, cold.lp), 0);
    ASSERT_EQ(cold.stat(), 1);
    EXPECT_NEAR(warm.obj(), cold.obj(), 1e-9);
    // Equal objectives alone would not show that the old basis was used; the lower iteration count
    // does.
    EXPECT_LT(warm.iterations(), cold.iterations());
}

// A singular starting basis must cost one warning and nothing more: the run returns 0 and finds
// the same optimum.
TEST(QpOptimize, SingularAdvancedStartIsRetriedFromScratch) {
    for (const Method &m : kMethods) {
        SCOPED_TRACE(m.name);
        QpRun p(2);
        make_tinyqp(p);
        // No basic column for the one row: the KKT basis has no column in the QP row.
        int cstat[2] = {0, 0}, rstat[1] = {0};
        ASSERT_EQ(QVRcopybase(p.env, p.lp, cstat, rstat), 0);
        QVRsetintparam(p.env, QVR_PARAM_ADVIND, 1);
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(m.opt(p.env, p.lp), 0);
        EXPECT_EQ(count_of(p.warnings.all(), "Advanced basis is singular.\n"), 1);
        EXPECT_EQ(p.stat(), 1);
        EXPECT_NEAR(p.obj(), 0.75, 1e-9);
        int advind = -1;
        QVRgetintparam(p.env, QVR_PARAM_ADVIND, &advind);
        // The retry from scratch must leave the user's setting as it was. The start value -1 makes
        // sure the 1 comes from the environment.
        EXPECT_EQ(advind, 1);
    }
}

// ---- The public QP models ---------------------------------------------------------------------

TEST(QpOptimize, PublicModelsByBothMethods) {
    const std::string dir = std::string(QOVRA_DATA) + "/maros-meszaros";
    const std::vector<MarosKnown> models = maros_models(dir);
    // An empty model list skips the test instead of failing it, so the suite also runs where the
    // data are not installed.
    if (models.empty()) GTEST_SKIP() << "no QP models: " << dir << " is absent";
    for (const MarosKnown &k : models) {
        for (const Method &m : kMethods) {
            SCOPED_TRACE(k.name + " " + m.name);
            // A new environment for each model and method keeps one run from starting at the basis
            // of another.
            QpRun p(0);
            const std::string path = dir + "/" + k.name + ".qps.gz";
            ASSERT_EQ(QVRreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0);
            ASSERT_EQ(m.opt(p.env, p.lp), 0);
            EXPECT_EQ(p.stat(), 1);
            // The table's values hold the files' objective constants, which are not read.
            const double obj = p.obj() + qps_objective_constant(path);
            // The tolerance is relative for known values above 1 in magnitude and absolute below
            // that: a value of 200 allows 2e-4, a value of 0.01 allows 1e-6.
            EXPECT_LE(std::fabs(obj - k.value), 1e-6 * std::max(1.0, std::fabs(k.value)));
            if (k.name == "HS21") {
                // The reader leaves the file's constant -100 out: the solver's own value is
                // 0.04, and -99.96 with the constant.
                EXPECT_NEAR(p.obj(), 0.04, 1e-6);
                EXPECT_NEAR(obj, -99.96, 1e-6);
            }
        }
    }
}
