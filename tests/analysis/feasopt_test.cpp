// The feasibility relaxation through its export: the relaxed limits of right-hand sides and
// bounds, the best-objective pass, the entries that re-solve nothing, the model and parameters
// left as they were, quadratic objectives, MIPs, refusals and allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "iis_models.h"
#include "env/memory.h"
#include "qovra.h"

namespace {

// Everything a relaxation must give back: the model's data, type, sense and the parameters
// it must not write.
struct Held {
    int rows = 0, cols = 0, type = -1, sense = 0, preind = -1, lpmethod = -1, mipstart = -1;
    std::vector<double> obj, lb, ub, rhs;
    std::string sen;
    int qnz = 0;
    bool operator==(const Held &o) const = default;
};
Held held(QVRENVptr env, QVRLPptr lp) {
    Held h;
    h.rows = QVRgetnumrows(env, lp);
    h.cols = QVRgetnumcols(env, lp);
    h.type = QVRgetprobtype(env, lp);
    h.sense = QVRgetobjsen(env, lp);
    QVRgetintparam(env, QVR_PARAM_PREIND, &h.preind);
    QVRgetintparam(env, QVR_PARAM_LPMETHOD, &h.lpmethod);
    QVRgetintparam(env, QVR_PARAM_MIPSTART, &h.mipstart);
    h.obj.resize(h.cols);
    h.lb.resize(h.cols);
    h.ub.resize(h.cols);
    h.rhs.resize(h.rows);
    h.sen.resize(h.rows);
    if (h.cols) {
        QVRgetobj(env, lp, h.obj.data(), 0, h.cols - 1);
        QVRgetlb(env, lp, h.lb.data(), 0, h.cols - 1);
        QVRgetub(env, lp, h.ub.data(), 0, h.cols - 1);
    }
    if (h.rows) {
        QVRgetrhs(env, lp, h.rhs.data(), 0, h.rows - 1);
        QVRgetsense(env, lp, h.sen.data(), 0, h.rows - 1);
    }
    if (h.type == 5 || h.type == 7) h.qnz = QVRgetnumqpnz(env, lp);
    return h;
}

double x0(QVRENVptr env, QVRLPptr lp) {
    double x = -1.0;
    EXPECT_EQ(QVRgetx(env, lp, &x, 0, 0), 0);
    return x;
}

// min x subject to x >= 3, x in [0, 1]: infeasible by 2 either way.
Lp too_high(QVRENVptr env) { return Lp(env, {{1}}, "G", {3}, {0}, {1}); }

TEST(Feasopt, RelaxedRightHandSideAndBestObjective) {
    IisEnv t;
    double eprhs = 0.0;
    QVRgetdblparam(t.env, QVR_PARAM_EPRHS, &eprhs);
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        Lp p = too_high(t.env);
        ASSERT_EQ(QVRlpopt(t.env, p.lp), 0);
        ASSERT_EQ(QVRgetstat(t.env, p.lp), 3);
        const Held before = held(t.env, p.lp);
        double rhs[1] = {1.0};
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, rhs, nullptr, nullptr, nullptr, flag), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), flag ? 8 : 7);
        EXPECT_TRUE(held(t.env, p.lp) == before);
        if (!flag) {
            EXPECT_DOUBLE_EQ(rhs[0], 1.0);
            EXPECT_DOUBLE_EQ(x0(t.env, p.lp), 1.0);
        } else {
            // The budget allows the cost of the penalty pass plus EPRHS.
            EXPECT_NEAR(rhs[0], 1.0, eprhs * 1.0001);
            EXPECT_NEAR(x0(t.env, p.lp), 1.0, eprhs * 1.0001);
        }
        int method = 0, type = 0, pfeas = -1, dfeas = -1;
        ASSERT_EQ(QVRsolninfo(t.env, p.lp, &method, &type, &pfeas, &dfeas), 0);
        EXPECT_EQ(method, 11);
        EXPECT_EQ(dfeas, flag);
        double slack = 0.0;
        ASSERT_EQ(QVRgetslack(t.env, p.lp, &slack, 0, 0), 0);
        EXPECT_NEAR(slack, 3.0 - x0(t.env, p.lp), 1e-12);
        EXPECT_EQ(QVRgetstatstring(t.env, QVRgetstat(t.env, p.lp), nullptr), nullptr);
    }
}

TEST(Feasopt, RelaxedBounds) {
    IisEnv t;
    {   // Only the upper bound may move: it moves to 3.
        Lp p = too_high(t.env);
        QVRlpopt(t.env, p.lp);
        double ub[1] = {1.0};
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, nullptr, nullptr, nullptr, ub, 0), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 7);
        EXPECT_NEAR(ub[0], 3.0, 1e-9);
        EXPECT_NEAR(x0(t.env, p.lp), 3.0, 1e-9);
        double bd = 0.0;
        QVRgetub(t.env, p.lp, &bd, 0, 0);
        EXPECT_EQ(bd, 1.0);
    }
    {   // Weights 0.0 keep every limit: the relaxation finds nothing.
        Lp p = too_high(t.env);
        QVRlpopt(t.env, p.lp);
        const Held before = held(t.env, p.lp);
        double rhs[1] = {0.0}, ub[1] = {0.0};
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, rhs, nullptr, nullptr, ub, 0), 0);
        EXPECT_EQ(rhs[0], 0.0);
        EXPECT_EQ(ub[0], 0.0);
        EXPECT_TRUE(held(t.env, p.lp) == before);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 3);
    }
    {   // x + y <= -1 over x, y >= 0: x's lower bound moves to -1; y's upper bound is
        // infinite, so its weight adds no penalty and the bound stays infinite.
        Lp p(t.env, {{1, 1}}, "L", {-1}, {0, 0}, {1, 1e20});
        QVRlpopt(t.env, p.lp);
        ASSERT_EQ(QVRgetstat(t.env, p.lp), 3);
        const Held before = held(t.env, p.lp);
        double lb[2] = {1.0, 0.0}, ub[2] = {0.0, 1.0};
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, nullptr, nullptr, lb, ub, 0), 0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 7);
        EXPECT_NEAR(lb[0], -1.0, 1e-9);
        EXPECT_EQ(lb[1], 0.0);
        EXPECT_EQ(ub[0], 1.0);
        EXPECT_EQ(ub[1], 1e20);
        EXPECT_TRUE(held(t.env, p.lp) == before);
    }
    // An 'E' row moves down in one model and up in another.
    for (double target : {-2.0, 4.0}) {
        SCOPED_TRACE(target);
        Lp p(t.env, {{1}}, "E", {target}, {0}, {1});
        QVRlpopt(t.env, p.lp);
        ASSERT_EQ(QVRgetstat(t.env, p.lp), 3);
        double rhs[1] = {1.0};
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, rhs, nullptr, nullptr, nullptr, 0), 0);
        EXPECT_NEAR(rhs[0], target < 0 ? 0.0 : 1.0, 1e-9);
    }
}

TEST(Feasopt, RangedRowAndItsRange) {
    IisEnv t;
    // 5 <= x <= 6 as a ranged row over x in [0, 1]: the range cannot help, the right-hand
    // side can; with only the range weighted the relaxation finds nothing.
    Lp p(t.env, {{1}}, "R", {5}, {0}, {1}, {1});
    QVRlpopt(t.env, p.lp);
    ASSERT_EQ(QVRgetstat(t.env, p.lp), 3);
    double rhs[1] = {1.0}, rng[1] = {1.0};
    ASSERT_EQ(QVRfeasopt(t.env, p.lp, rhs, rng, nullptr, nullptr, 0), 0);
    EXPECT_EQ(QVRgetstat(t.env, p.lp), 7);
    EXPECT_NEAR(rhs[0], 1.0, 1e-9);
    EXPECT_NEAR(rng[0], 1.0, 1e-9);
    // A negative range, 4 <= x <= 5: its range weight moves the lower end down to 1.
    Lp q(t.env, {{1}}, "R", {5}, {0}, {1}, {-1});
    QVRlpopt(t.env, q.lp);
    double rng2[1] = {1.0};
    ASSERT_EQ(QVRfeasopt(t.env, q.lp, nullptr, rng2, nullptr, nullptr, 0), 0);
    EXPECT_EQ(QVRgetstat(t.env, q.lp), 7);
    EXPECT_NEAR(rng2[0], -4.0, 1e-9);
}

TEST(Feasopt, EntriesThatDoNotRelax) {
    IisEnv t;
    {   // Unbounded with the flag: nothing happens.
        Lp p(t.env, {{1}}, "G", {1}, {0}, {1e20});
        QVRchgobjsen(t.env, p.lp, -1);
        QVRlpopt(t.env, p.lp);
        ASSERT_EQ(QVRgetstat(t.env, p.lp), 2);
        double rhs[1] = {7.0};
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, rhs, nullptr, nullptr, nullptr, 1), 0);
        EXPECT_EQ(rhs[0], 7.0);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 2);
    }
    {   // Optimal with ADVIND 1: the current limits, no re-solve.
        Lp p(t.env, {{1, 1}, {1, -1}}, "GR", {1, -2}, {0, 0}, {4, 4}, {0, 3});
        QVRlpopt(t.env, p.lp);
        ASSERT_EQ(QVRgetstat(t.env, p.lp), 1);
        const int its = QVRgetitcnt(t.env, p.lp);
        double rhs[2] = {9, 9}, rng[2] = {9, 9}, lb[2] = {9, 9}, ub[2] = {9, 9};
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, rhs, rng, lb, ub, 0), 0);
        EXPECT_EQ(std::vector<double>(rhs, rhs + 2), (std::vector<double>{1, -2}));
        EXPECT_EQ(std::vector<double>(rng, rng + 2), (std::vector<double>{0, 3}));
        EXPECT_EQ(std::vector<double>(lb, lb + 2), (std::vector<double>{0, 0}));
        EXPECT_EQ(std::vector<double>(ub, ub + 2), (std::vector<double>{4, 4}));
        EXPECT_EQ(QVRgetitcnt(t.env, p.lp), its);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 1);
    }
    {   // All four arrays NULL: the problem solved with a zero objective, nothing added.
        Lp p = too_high(t.env);
        QVRlpopt(t.env, p.lp);
        const Held before = held(t.env, p.lp);
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, nullptr, nullptr, nullptr, nullptr, 1), 0);
        EXPECT_TRUE(held(t.env, p.lp) == before);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 3);
    }
}

TEST(Feasopt, ParametersAndModelKeptOnEveryPath) {
    IisEnv t;
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, 2), 0);
    {   // Success, with the flag (the primal simplex of the second pass).
        Lp p = too_high(t.env);
        QVRchgobjsen(t.env, p.lp, -1);
        QVRlpopt(t.env, p.lp);
        const Held before = held(t.env, p.lp);
        double rhs[1] = {1.0}, lb[1] = {1.0}, ub[1] = {1.0};
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, rhs, nullptr, lb, ub, 1), 0);
        EXPECT_TRUE(held(t.env, p.lp) == before);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), 8);
    }
    {   // An unsuccessful pass: the arrays keep their input.
        Lp p = too_high(t.env);
        QVRlpopt(t.env, p.lp);
        const Held before = held(t.env, p.lp);
        double lb[1] = {0.5};
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, nullptr, nullptr, lb, nullptr, 0), 0);
        EXPECT_EQ(lb[0], 0.5);
        EXPECT_TRUE(held(t.env, p.lp) == before);
    }
}

TEST(Feasopt, Refusals) {
    IisEnv t;
    EXPECT_EQ(QVRfeasopt(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 1002);
    EXPECT_EQ(QVRfeasopt(t.env, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 1009);
    // Quadratic constraints.
    Lp p = too_high(t.env);
    const int ind[1] = {0};
    const double val[1] = {1.0};
    ASSERT_EQ(QVRaddqconstr(t.env, p.lp, 0, 1, 4.0, 'L', nullptr, nullptr, ind, ind, val, "q"),
              0);
    t.clear();
    EXPECT_EQ(QVRfeasopt(t.env, p.lp, nullptr, nullptr, nullptr, nullptr, 0), 1031);
    EXPECT_EQ(t.errors.lines.size(), 1u);
}

TEST(Feasopt, QuadraticObjectiveKept) {
    IisEnv t;
    // min x^2 + y^2 (Q = 2I) subject to x + y >= 3 with x, y in [0, 1].
    Lp p(t.env, {{1, 1}}, "G", {3}, {0, 0}, {1, 1});
    const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 1};
    const double val[2] = {2.0, 2.0};
    ASSERT_EQ(QVRcopyquad(t.env, p.lp, beg, cnt, ind, val), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_QPMETHOD, 1), 0);
    ASSERT_EQ(QVRqpopt(t.env, p.lp), 0) << t.errors.all();
    ASSERT_EQ(QVRgetstat(t.env, p.lp), 3);
    const Held before = held(t.env, p.lp);
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        double rhs[1] = {1.0};
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, rhs, nullptr, nullptr, nullptr, flag), 0);
        EXPECT_TRUE(held(t.env, p.lp) == before);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), flag ? 8 : 7);
        EXPECT_NEAR(rhs[0], 2.0, 2e-6);
        double x[2] = {0, 0};
        ASSERT_EQ(QVRgetx(t.env, p.lp, x, 0, 1), 0);
        EXPECT_NEAR(x[0] + x[1], 2.0, 2e-6);
    }
}

TEST(Feasopt, MipRelaxedPointIsTheIncumbent) {
    IisEnv t;
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        // min x, x integer in [0, 10], x >= 12.5: the row moves down to 10.
        Lp p = Lp(t.env, {{1}}, "G", {12.5}, {0}, {10});
        ASSERT_EQ(QVRchgctype(t.env, p.lp, 1, std::vector<int>{0}.data(), "I"), 0);
        ASSERT_EQ(QVRmipopt(t.env, p.lp), 0);
        ASSERT_EQ(QVRgetstat(t.env, p.lp), 103);
        const Held before = held(t.env, p.lp);
        double rhs[1] = {1.0};
        t.clear();
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, rhs, nullptr, nullptr, nullptr, flag), 0);
        EXPECT_TRUE(held(t.env, p.lp) == before);
        EXPECT_EQ(QVRgetstat(t.env, p.lp), flag ? 121 : 120);
        // The best-objective pass starts its search from the penalty pass's point (the
        // caller's MIPSTART, 0, reads as before); the penalty pass has no start.
        EXPECT_EQ(t.results.all().find("MIP start values provide initial solution.") !=
                      std::string::npos,
                  flag == 1)
            << t.results.all();
        // With the flag the budget allows EPRHS more, which the integrality tolerance admits.
        EXPECT_NEAR(rhs[0], 10.0, 1.1e-6);
        double x = 0.0;
        ASSERT_EQ(QVRgetmipx(t.env, p.lp, &x, 0, 0), 0);
        EXPECT_NEAR(x, 10.0, 1.1e-6);
    }
}

TEST(Feasopt, AllocationFailuresRestoreTheModel) {
    long total = 0;
    {
        IisEnv t;
        Lp p = too_high(t.env);
        QVRlpopt(t.env, p.lp);
        double rhs[1] = {1.0}, ub[1] = {1.0};
        mem_fail_allocation(-1);
        ASSERT_EQ(QVRfeasopt(t.env, p.lp, rhs, nullptr, nullptr, ub, 1), 0);
        total = mem_allocations_counted();
    }
    ASSERT_GT(total, 0);
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        IisEnv t;
        Lp p = too_high(t.env);
        QVRlpopt(t.env, p.lp);
        const Held before = held(t.env, p.lp);
        double rhs[1] = {1.0}, ub[1] = {1.0};
        mem_fail_allocation(k);
        const int status = QVRfeasopt(t.env, p.lp, rhs, nullptr, nullptr, ub, 1);
        mem_fail_allocation(-1);
        if (status) {
            EXPECT_EQ(status, 1001);
        }
        EXPECT_TRUE(held(t.env, p.lp) == before);
    }
}

}  // namespace
