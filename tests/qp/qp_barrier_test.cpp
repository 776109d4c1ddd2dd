// The barrier optimiser on QPs: a separable Q straight into the iteration, a general Q through
// its separation in presolve, the crossover by the QP simplex, continued runs and the starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../../bench/qps_constant.h"
#include "../env/capture.h"
#include "env/params.h"
#include "maros_models.h"
#include "qovra.h"

namespace {

// A QP in an environment whose results, warning and error channels are captured.
struct BarQp : CapturedEnv {
    QVRLPptr lp = nullptr;
    explicit BarQp(int n) {
        int status = 0;
        lp = QVRcreateprob(env, &status, "barqp");
        std::vector<double> zero(n, 0.0), inf(n, 1e20);
        QVRnewcols(env, lp, n, zero.data(), zero.data(), inf.data(), nullptr, nullptr);
    }
    ~BarQp() { QVRfreeprob(env, &lp); }
    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(env, param, value), 0); }
    int stat() { return QVRgetstat(env, lp); }
    double obj() {
        double v = 0.0;
        QVRgetobjval(env, lp, &v);
        return v;
    }
    std::vector<double> x() {
        std::vector<double> v(QVRgetnumcols(env, lp));
        QVRgetx(env, lp, v.data(), 0, (int)v.size() - 1);
        return v;
    }
    bool has_basis() {
        std::vector<int> c(QVRgetnumcols(env, lp)), r(QVRgetnumrows(env, lp) + 1);
        return QVRgetbase(env, lp, c.data(), r.data()) == 0;
    }
};

// TINYQP: min x1^2 + x1 x2 + x2^2 subject to x1 + x2 >= 1, x >= 0, with Q = [[2,1],[1,2]]
// (the objective is half of x'Qx): a Q not held separable, optimum 0.75 at (0.5, 0.5).
// With indefinite set, Q = [[1,2],[2,1]], which is not positive semi-definite.
void make_tinyqp(BarQp &p, bool indefinite = false) {
    double rhs = 1.0, val[2] = {1.0, 1.0};
    char sense = 'G';
    int beg = 0, ind[2] = {0, 1};
    ASSERT_EQ(QVRaddrows(p.env, p.lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    int qbeg[2] = {0, 2}, qcnt[2] = {2, 2}, qind[4] = {0, 1, 0, 1};
    double qval[4] = {2, 1, 1, 2};
    if (indefinite) {
        qval[0] = qval[3] = 1;
        qval[1] = qval[2] = 2;
    }
    ASSERT_EQ(QVRcopyquad(p.env, p.lp, qbeg, qcnt, qind, qval), 0);
}

// The number of times text occurs in the captured results.
int count_of(const Capture &c, const std::string &text) {
    const std::string all = c.all();
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

void expect_tiny_optimum(BarQp &p, double tol) {
    EXPECT_EQ(p.stat(), 1);
    EXPECT_NEAR(p.obj(), 0.75, tol);
    const std::vector<double> x = p.x();
    EXPECT_NEAR(x[0], 0.5, std::max(tol, 1e-6));
    EXPECT_NEAR(x[1], 0.5, std::max(tol, 1e-6));
}

TEST(QpBarrier, TinyQpByTheBarrierWithAndWithoutPresolve) {
    for (int preind : {0, 1}) {
        SCOPED_TRACE(preind);
        BarQp p(2);
        make_tinyqp(p);
        p.set(QVR_PARAM_PREIND, preind);
        ASSERT_EQ(QVRbaropt(p.env, p.lp), 0);
        expect_tiny_optimum(p, 1e-6);
        EXPECT_EQ(QVRgetmethod(p.env, p.lp), 4);
        EXPECT_GE(QVRgetbaritcnt(p.env, p.lp), 1);
        EXPECT_FALSE(p.has_basis());
        EXPECT_EQ(p.errors.all(), "QOVRA Error  1262: No basis exists.\n");
        // The duals come back through the separation as well: Qx = A'pi with x interior.
        double pi = 0.0, dj[2] = {-1.0, -1.0};
        ASSERT_EQ(QVRgetpi(p.env, p.lp, &pi, 0, 0), 0);
        ASSERT_EQ(QVRgetdj(p.env, p.lp, dj, 0, 1), 0);
        EXPECT_NEAR(pi, 1.5, 1e-6);
        EXPECT_NEAR(dj[0], 0.0, 1e-6);
        EXPECT_NEAR(dj[1], 0.0, 1e-6);
    }
}

// The QP entry with QPMETHOD 0 and 4 runs the barrier with the crossover BARCROSSALG names:
// automatic is none for a QP; 1 crosses over by the primal QP simplex. The hybrid entry with
// 'p' and 'd' crosses over too, and leaves the presolve settings as they were.
TEST(QpBarrier, TinyQpByEveryEntryAndCrossover) {
    struct Case {
        const char *name;
        int qpmethod;       // QVRqpopt with this QPMETHOD, or -1
        int crossalg;       // BARCROSSALG
        int hybrid;         // QVRhybbaropt with this method when qpmethod is -1
        int method;         // QVRgetmethod after the run: 4 barrier, 1 or 2 the crossover's
    };
    const Case cases[] = {
        {"qpopt 0 automatic", 0, 0, 0, 4}, {"qpopt 4 automatic", 4, 0, 0, 4},
        {"qpopt 0 primal", 0, 1, 0, 1},    {"qpopt 4 dual", 4, 2, 0, 2},
        {"hybrid p", -1, 0, 'p', 1},       {"hybrid d", -1, 0, 'd', 2},
        {"hybrid o", -1, 0, 'o', 1},       {"hybrid t", -1, 0, 't', 2},
        {"hybrid 0 none", -1, -1, 0, 4},
    };
    for (const Case &c : cases) {
        const bool basis = c.method != 4;   // a crossover ran
        for (int preind : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " preind " + std::to_string(preind));
            BarQp p(2);
            make_tinyqp(p);
            p.set(QVR_PARAM_PREIND, preind);
            p.set(QVR_PARAM_BARCROSSALG, c.crossalg);
            p.set(QVR_PARAM_SIMDISPLAY, 1);
            p.set(QVR_PARAM_PREDUAL, 1);
            p.set(QVR_PARAM_REDUCE, 1);
            if (c.qpmethod >= 0) {
                p.set(QVR_PARAM_QPMETHOD, c.qpmethod);
                ASSERT_EQ(QVRqpopt(p.env, p.lp), 0);
            } else {
                ASSERT_EQ(QVRhybbaropt(p.env, p.lp, c.hybrid), 0);
            }
            expect_tiny_optimum(p, basis ? 1e-9 : 1e-6);
            EXPECT_EQ(QVRgetmethod(p.env, p.lp), c.method);
            EXPECT_GE(QVRgetbaritcnt(p.env, p.lp), 1);
            // The timing line follows a barrier run that is crossed over.
            EXPECT_EQ(p.results.all().find("Barrier time = ") != std::string::npos, basis);
            if (basis) {
                // The crossover's presolve keeps Q general: the barrier on its result takes
                // the fully reduced road, whose presolve separates Q.
                EXPECT_EQ(count_of(p.results, "Presolve time = "), 1 + preind);
                int cstat[2] = {-1, -1}, rstat[1] = {-1};
                ASSERT_EQ(QVRgetbase(p.env, p.lp, cstat, rstat), 0);
                EXPECT_EQ(cstat[0], 1);
                EXPECT_EQ(cstat[1], 1);
            } else {
                EXPECT_FALSE(p.has_basis());
            }
            // The settings the fully reduced inner run changes read as before.
            const std::pair<int, int> kept[] = {{QVR_PARAM_REDUCE, 1},  {QVR_PARAM_PRELINEAR, 1},
                                                {QVR_PARAM_PREIND, preind},
                                                {QVR_PARAM_PREPASS, -1}, {QVR_PARAM_PREDUAL, 1},
                                                {QVR_PARAM_ADVIND, 1}};
            for (auto [param, value] : kept) {
                int v = -99;
                QVRgetintparam(p.env, param, &v);
                EXPECT_EQ(v, value) << "parameter " << param;
            }
        }
    }
}

// Start values of the optimum (primal and dual) with ADVIND 1: the hybrid entry skips the
// barrier and crosses over from them. Under ADVIND 0 they are not used: the barrier runs.
TEST(QpBarrier, StartValuesAreCrossedOverWithoutABarrierRun) {
    for (int method : {'p', 'd'}) {
        for (int advind : {1, 0}) {
            SCOPED_TRACE(testing::Message() << method << " advind " << advind);
            BarQp p(2);
            make_tinyqp(p);
            p.set(QVR_PARAM_SIMDISPLAY, 1);
            p.set(QVR_PARAM_ADVIND, advind);
            const double x[2] = {0.5, 0.5}, pi[1] = {1.5}, dj[2] = {0.0, 0.0};
            ASSERT_EQ(QVRcopystart(p.env, p.lp, nullptr, nullptr, x, nullptr, dj, pi), 0);
            ASSERT_EQ(QVRhybbaropt(p.env, p.lp, method), 0);
            expect_tiny_optimum(p, 1e-9);
            EXPECT_TRUE(p.has_basis());
            const std::string out = p.results.all();
            if (advind) {
                EXPECT_EQ(QVRgetbaritcnt(p.env, p.lp), 0);
                EXPECT_EQ(out.find("Barrier time"), std::string::npos);
                EXPECT_NE(out.find("Total crossover time = "), std::string::npos);
            } else {
                EXPECT_GE(QVRgetbaritcnt(p.env, p.lp), 1);
                EXPECT_NE(out.find("Barrier time = "), std::string::npos);
            }
        }
    }
}

// A Q that is not convex is refused with one message by every road: the barrier with and
// without presolve, either crossover, and the crossover from start values. Q general
// ([[1,2],[2,1]] in TINYQP) or separable (diag(-2, 1), x <= 10); without presolve, and after the
// presolve of the crossover road, no QP presolve tests a separable Q, so the barrier does.
TEST(QpBarrier, NonConvexQIsReportedOnce) {
    const std::string text = "QOVRA Error  5002: Q in objective is not positive semi-definite.\n";
    const int methods[] = {-1, 'p', 'd'};
    for (bool separable : {false, true}) {
        for (int method : methods) {
            for (int preind : {0, 1}) {
                for (bool from_start : {false, true}) {
                    if (from_start && (method < 0 || preind == 0)) continue;
                    SCOPED_TRACE(testing::Message() << "separable " << separable << " method "
                                                    << method << " preind " << preind
                                                    << " from start " << from_start);
                    BarQp p(2);
                    make_tinyqp(p, true);
                    if (separable) {
                        const double d[2] = {-2.0, 1.0}, ub[2] = {10.0, 10.0};
                        const int ind[2] = {0, 1};
                        const char lu[2] = {'U', 'U'};
                        ASSERT_EQ(QVRcopyqpsep(p.env, p.lp, d), 0);
                        ASSERT_EQ(QVRchgbds(p.env, p.lp, 2, ind, lu, ub), 0);
                    }
                    if (from_start) {
                        const double x[2] = {0.5, 0.5}, pi[1] = {1.5}, dj[2] = {0.0, 0.0};
                        ASSERT_EQ(QVRcopystart(p.env, p.lp, nullptr, nullptr, x, nullptr, dj, pi),
                                  0);
                    }
                    p.set(QVR_PARAM_PREIND, preind);
                    EXPECT_EQ(method < 0 ? QVRbaropt(p.env, p.lp)
                                         : QVRhybbaropt(p.env, p.lp, method),
                              5002);
                    EXPECT_EQ(p.errors.all(), text);
                    EXPECT_EQ(p.stat(), 0);
                }
            }
        }
    }
}

// Runs one after the other on one problem reuse only the records made for them: a changed
// objective is solved anew, and the crossover road and the barrier road alternate freely.
TEST(QpBarrier, RunsInTurnAfterAChangeOfTheObjective) {
    BarQp p(2);
    make_tinyqp(p);
    ASSERT_EQ(QVRbaropt(p.env, p.lp), 0);
    expect_tiny_optimum(p, 1e-6);
    // x1 costs 0.5 more: the optimum moves to (0.25, 0.75) with objective 0.9375.
    const int col = 0;
    const double cost = 0.5;
    ASSERT_EQ(QVRchgobj(p.env, p.lp, 1, &col, &cost), 0);
    const std::function<int()> runs[] = {[&] { return QVRhybbaropt(p.env, p.lp, 'd'); },
                                         [&] { return QVRbaropt(p.env, p.lp); },
                                         [&] { return QVRhybbaropt(p.env, p.lp, 'p'); }};
    for (const auto &run : runs) {
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(p.stat(), 1);
        EXPECT_NEAR(p.obj(), 0.9375, 1e-6);
        const std::vector<double> x = p.x();
        EXPECT_NEAR(x[0], 0.25, 1e-6);
        EXPECT_NEAR(x[1], 0.75, 1e-6);
    }
    EXPECT_TRUE(p.has_basis());
}

// Infeasible and unbounded QPs by every road: TINYQP with x1 + x2 <= 0.5 added, and
// min -x0 + x1^2 + x1 x2 + x2^2 with x1 + x2 >= 1 and x0 - x1 >= 0, which x0 sends to minus
// infinity. The barrier alone may tell the unbounded one by its objective passing the limit.
TEST(QpBarrier, InfeasibleAndUnboundedByEveryRoad) {
    const int methods[] = {-1, 'p', 'd'};
    for (int method : methods) {
        for (int preind : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " preind " << preind);
            auto solve = [&](BarQp &p) {
                p.set(QVR_PARAM_PREIND, preind);
                return method < 0 ? QVRbaropt(p.env, p.lp) : QVRhybbaropt(p.env, p.lp, method);
            };
            const char sense_l = 'L', sense_g = 'G';
            const int beg = 0;
            {
                BarQp p(2);
                make_tinyqp(p);
                const double rhs = 0.5, val[2] = {1.0, 1.0};
                const int ind[2] = {0, 1};
                ASSERT_EQ(QVRaddrows(p.env, p.lp, 0, 1, 2, &rhs, &sense_l, &beg, ind, val,
                                     nullptr, nullptr),
                          0);
                ASSERT_EQ(solve(p), 0);
                EXPECT_EQ(p.stat(), 3);
            }
            BarQp p(3);
            const double one = 1.0, zero = 0.0, val[2] = {1.0, 1.0}, val2[2] = {1.0, -1.0};
            const int ind[2] = {1, 2}, ind2[2] = {0, 1};
            ASSERT_EQ(QVRaddrows(p.env, p.lp, 0, 1, 2, &one, &sense_g, &beg, ind, val, nullptr,
                                 nullptr),
                      0);
            ASSERT_EQ(QVRaddrows(p.env, p.lp, 0, 1, 2, &zero, &sense_g, &beg, ind2, val2,
                                 nullptr, nullptr),
                      0);
            int qbeg[3] = {0, 0, 2}, qcnt[3] = {0, 2, 2}, qind[4] = {1, 2, 1, 2};
            double qval[4] = {2, 1, 1, 2};
            ASSERT_EQ(QVRcopyquad(p.env, p.lp, qbeg, qcnt, qind, qval), 0);
            const int col = 0;
            const double cost = -1.0;
            ASSERT_EQ(QVRchgobj(p.env, p.lp, 1, &col, &cost), 0);
            ASSERT_EQ(solve(p), 0);
            if (method < 0) EXPECT_TRUE(p.stat() == 2 || p.stat() == 21) << p.stat();
            else EXPECT_EQ(p.stat(), 2);
        }
    }
}

// Random small QPs, separable or general, with boxed, one-sided and free columns and rows of
// every sense, made feasible through a point within the bounds: the barrier with and without
// presolve, with dense columns, and with either crossover reaches the objective of the QP
// simplex.
TEST(QpBarrier, RandomQpsMeetTheQpSimplex) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = 8, m = 5;
    for (int trial = 0; trial < 60; ++trial) {
        const bool separable = trial % 2 == 0;
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        std::vector<double> lb(n), ub(n), x0(n), obj(n), diag(n, 0.0);
        for (int j = 0; j < n; ++j) {
            x0[j] = 2.0 * u(rng);
            const int kind = (trial + j) % 4;   // boxed, lower only, upper only, free
            lb[j] = kind == 0 || kind == 1 ? x0[j] - 1.0 - u(rng) : -1e20;
            ub[j] = kind == 0 || kind == 2 ? x0[j] + 1.0 + u(rng) : 1e20;
            obj[j] = 3.0 * u(rng);
            // A column without a quadratic term keeps its bounds, so the QP stays bounded.
            diag[j] = kind != 0 || j % 3 ? 0.5 + std::fabs(u(rng)) : 0.0;
        }
        std::vector<std::vector<double>> a(m, std::vector<double>(n, 0.0));
        for (auto &row : a)
            for (double &v : row)
                if (u(rng) > 0.0) v = u(rng);
        auto build = [&](BarQp &p) {
            std::vector<int> all(n);
            for (int j = 0; j < n; ++j) all[j] = j;
            const std::vector<char> l(n, 'L'), b(n, 'U');
            ASSERT_EQ(QVRchgobj(p.env, p.lp, n, all.data(), obj.data()), 0);
            ASSERT_EQ(QVRchgbds(p.env, p.lp, n, all.data(), l.data(), lb.data()), 0);
            ASSERT_EQ(QVRchgbds(p.env, p.lp, n, all.data(), b.data(), ub.data()), 0);
            for (int i = 0; i < m; ++i) {
                std::vector<int> ind;
                std::vector<double> val;
                double act = 0.0;
                for (int j = 0; j < n; ++j)
                    if (a[i][j] != 0.0) {
                        ind.push_back(j);
                        val.push_back(a[i][j]);
                        act += a[i][j] * x0[j];
                    }
                const char sense = "LGER"[(i + trial) % 4];
                double rhs = sense == 'L' ? act + 0.5 : sense == 'G' ? act - 0.5 : act;
                if (sense == 'R') rhs = act - 0.3;
                const int beg = 0;
                ASSERT_EQ(QVRaddrows(p.env, p.lp, 0, 1, (int)ind.size(), &rhs, &sense, &beg,
                                     ind.data(), val.data(), nullptr, nullptr),
                          0);
                if (sense == 'R') {
                    const double range = 0.6;
                    ASSERT_EQ(QVRchgrngval(p.env, p.lp, 1, &i, &range), 0);
                }
            }
            if (separable) {
                ASSERT_EQ(QVRcopyqpsep(p.env, p.lp, diag.data()), 0);
                return;
            }
            // Q = diag + B B' with B of two columns: general and convex.
            std::vector<double> b0(n), b1(n);
            for (int j = 0; j < n; ++j) b0[j] = u(rng), b1[j] = u(rng);
            std::vector<int> beg(n), cnt(n, n), ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j) {
                beg[j] = j * n;
                for (int i = 0; i < n; ++i) {
                    ind.push_back(i);
                    val.push_back(b0[i] * b0[j] + b1[i] * b1[j] + (i == j ? diag[j] : 0.0));
                }
            }
            ASSERT_EQ(QVRcopyquad(p.env, p.lp, beg.data(), cnt.data(), ind.data(), val.data()),
                      0);
        };
        const std::uint32_t seed = rng();
        double reference = 0.0;
        {
            rng.seed(seed);
            BarQp p(n);
            build(p);
            ASSERT_EQ(QVRprimopt(p.env, p.lp), 0);
            ASSERT_EQ(p.stat(), 1);
            reference = p.obj();
        }
        // The barrier alone with and without presolve, crossed over both ways, and with every
        // column of 3 or more entries taken out of the normal matrix as a dense column.
        const int kDense = -2;
        const std::pair<int, int> roads[] = {{-1, 0}, {-1, 1},     {'p', 1},
                                             {'d', 1}, {kDense, 0}, {kDense, 1}};
        for (auto [method, preind] : roads) {
            SCOPED_TRACE(testing::Message() << "method " << method << " preind " << preind);
            rng.seed(seed);
            BarQp p(n);
            build(p);
            p.set(QVR_PARAM_PREIND, preind);
            if (method == kDense) {
                p.set(QVR_PARAM_BARCOLNZ, 3);
                p.set(kHiddenBarDenseMinRows, 1);
            }
            ASSERT_EQ(method < 0 ? QVRbaropt(p.env, p.lp) : QVRhybbaropt(p.env, p.lp, method), 0);
            EXPECT_EQ(p.stat(), 1);
            EXPECT_NEAR(p.obj(), reference, 1e-6 * std::max(1.0, std::fabs(reference)));
            EXPECT_EQ(p.has_basis(), method > 0);
        }
    }
}

// Maximisation of a concave objective, Q general or separable, by every road: max 0.5 x1 -
// 1/2 x'Qx over x1 + x2 >= 1, x >= 0. Q = -[[2,1],[1,2]] gives -0.4375 at (0.75, 0.25) with
// the row's dual -1.25; Q = diag(-2, -4) gives -0.3125 at the same point with dual -1.
TEST(QpBarrier, MaximisesAConcaveObjective) {
    const int methods[] = {-1, 'p', 'd'};
    for (bool separable : {false, true}) {
        for (int method : methods) {
            for (int preind : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "separable " << separable << " method "
                                                << method << " preind " << preind);
                BarQp p(2);
                const double rhs = 1.0, val[2] = {1.0, 1.0}, cost[2] = {0.5, 0.0};
                const char sense = 'G';
                const int beg = 0, ind[2] = {0, 1};
                ASSERT_EQ(QVRaddrows(p.env, p.lp, 0, 1, 2, &rhs, &sense, &beg, ind, val,
                                     nullptr, nullptr),
                          0);
                if (separable) {
                    const double d[2] = {-2.0, -4.0};
                    ASSERT_EQ(QVRcopyqpsep(p.env, p.lp, d), 0);
                } else {
                    int qbeg[2] = {0, 2}, qcnt[2] = {2, 2}, qind[4] = {0, 1, 0, 1};
                    double qval[4] = {-2, -1, -1, -2};
                    ASSERT_EQ(QVRcopyquad(p.env, p.lp, qbeg, qcnt, qind, qval), 0);
                }
                ASSERT_EQ(QVRchgobj(p.env, p.lp, 2, ind, cost), 0);
                ASSERT_EQ(QVRchgobjsen(p.env, p.lp, -1), 0);
                p.set(QVR_PARAM_PREIND, preind);
                ASSERT_EQ(method < 0 ? QVRbaropt(p.env, p.lp) : QVRhybbaropt(p.env, p.lp, method),
                          0);
                EXPECT_EQ(p.stat(), 1);
                EXPECT_NEAR(p.obj(), separable ? -0.3125 : -0.4375, 1e-7);
                const std::vector<double> x = p.x();
                EXPECT_NEAR(x[0], 0.75, 1e-6);
                EXPECT_NEAR(x[1], 0.25, 1e-6);
                double pi = 0.0;
                ASSERT_EQ(QVRgetpi(p.env, p.lp, &pi, 0, 0), 0);
                EXPECT_NEAR(pi, separable ? -1.0 : -1.25, 1e-6);
            }
        }
    }
}

// Stops the QP barrier at its first report.
int stop_qp_barrier(QVRENVptr, void *, int where, void *handle) {
    if (where != 8) return 0;
    ++*static_cast<int *>(handle);
    return 1;
}

// A time limit of 0 and a stop asked for by the callback end every road with their statuses,
// before any iteration and without a crossover.
TEST(QpBarrier, StopsEndEveryRoad) {
    const int methods[] = {-1, 'p', 'd'};
    for (int method : methods) {
        for (int preind : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " preind " << preind);
            for (bool by_callback : {false, true}) {
                BarQp p(2);
                make_tinyqp(p);
                p.set(QVR_PARAM_PREIND, preind);
                int calls = 0;
                if (by_callback)
                    ASSERT_EQ(QVRsetlpcallbackfunc(p.env, stop_qp_barrier, &calls), 0);
                else
                    ASSERT_EQ(QVRsetdblparam(p.env, QVR_PARAM_TILIM, 0.0), 0);
                ASSERT_EQ(method < 0 ? QVRbaropt(p.env, p.lp) : QVRhybbaropt(p.env, p.lp, method),
                          0);
                EXPECT_EQ(p.stat(), by_callback ? 13 : 11);
                EXPECT_EQ(calls, by_callback ? 1 : 0);
                EXPECT_EQ(QVRgetbaritcnt(p.env, p.lp), 0);
                EXPECT_TRUE(p.errors.lines.empty());
            }
        }
    }
}

// The problem's arrays packed around the barrier runs (PRECOMPRESS 1, or BAROOC 1) come back
// whole, Q with them, on the road without a crossover and on both crossover roads.
TEST(QpBarrier, PackedArraysComeBackWithQ) {
    const std::pair<int, int> cases[] = {{QVR_PARAM_PRECOMPRESS, -1},
                                         {QVR_PARAM_PRECOMPRESS, 'p'},
                                         {QVR_PARAM_BAROOC, 'd'}};
    for (auto [param, method] : cases) {
        SCOPED_TRACE(testing::Message() << param << " " << method);
        BarQp p(2);
        make_tinyqp(p);
        p.set(param, 1);
        ASSERT_EQ(method < 0 ? QVRbaropt(p.env, p.lp) : QVRhybbaropt(p.env, p.lp, method), 0)
            << p.errors.all();
        expect_tiny_optimum(p, 1e-6);
        double q01 = 0.0, q11 = 0.0, rhs = 0.0;
        ASSERT_EQ(QVRgetqpcoef(p.env, p.lp, 0, 1, &q01), 0);
        ASSERT_EQ(QVRgetqpcoef(p.env, p.lp, 1, 1, &q11), 0);
        ASSERT_EQ(QVRgetrhs(p.env, p.lp, &rhs, 0, 0), 0);
        EXPECT_EQ(q01, 1.0);
        EXPECT_EQ(q11, 2.0);
        EXPECT_EQ(rhs, 1.0);
    }
}

// What the barrier's callback calls saw: their where-codes, and the objectives and iteration
// count of the last QP barrier report.
struct Reports {
    std::vector<int> wheres;
    double primal = 0.0, dual = 0.0;
    int iterations = -1;
};

int record_where(QVRENVptr env, void *cbdata, int where, void *handle) {
    Reports *r = static_cast<Reports *>(handle);
    r->wheres.push_back(where);
    if (where == QVR_CALLBACK_QPBARRIER) {
        QVRgetcallbackinfo(env, cbdata, where, QVR_CALLBACK_INFO_PRIMAL_OBJ, &r->primal);
        QVRgetcallbackinfo(env, cbdata, where, QVR_CALLBACK_INFO_DUAL_OBJ, &r->dual);
        QVRgetcallbackinfo(env, cbdata, where, QVR_CALLBACK_INFO_ITCOUNT, &r->iterations);
    }
    return 0;
}

// The callback sees the QP barrier's where-code and its objectives; an iteration limit of 0 stops the run at
// once, and a continued run (ADVIND 1) with the limit lifted ends at the optimum.
TEST(QpBarrier, CallbackIterationLimitAndContinuedRun) {
    for (int preind : {0, 1}) {
        SCOPED_TRACE(preind);
        BarQp p(2);
        make_tinyqp(p);
        p.set(QVR_PARAM_PREIND, preind);
        Reports seen;
        ASSERT_EQ(QVRsetlpcallbackfunc(p.env, record_where, &seen), 0);
        ASSERT_EQ(QVRbaropt(p.env, p.lp), 0);
        expect_tiny_optimum(p, 1e-6);
        const std::vector<int> &w = seen.wheres;
        EXPECT_NE(std::find(w.begin(), w.end(), 8), w.end());
        EXPECT_EQ(std::find(w.begin(), w.end(), 6), w.end());
        // The last report is of the final iterate, quadratic term included.
        EXPECT_EQ(seen.iterations, QVRgetbaritcnt(p.env, p.lp));
        EXPECT_NEAR(seen.primal, 0.75, 1e-6);
        EXPECT_NEAR(seen.dual, 0.75, 1e-6);
        ASSERT_EQ(QVRsetlpcallbackfunc(p.env, nullptr, nullptr), 0);

        BarQp q(2);
        make_tinyqp(q);
        q.set(QVR_PARAM_PREIND, preind);
        q.set(QVR_PARAM_BARITLIM, 0);
        ASSERT_EQ(QVRbaropt(q.env, q.lp), 0);
        EXPECT_EQ(q.stat(), 10);
        EXPECT_EQ(QVRgetbaritcnt(q.env, q.lp), 0);
        q.set(QVR_PARAM_BARITLIM, 1000);
        q.set(QVR_PARAM_ADVIND, 1);
        q.set(QVR_PARAM_BARDISPLAY, 1);
        q.results.lines.clear();
        ASSERT_EQ(QVRbaropt(q.env, q.lp), 0);
        expect_tiny_optimum(q, 1e-6);
        // Under the settings of the stopped run its presolved problem and factor are reused:
        // no presolve, no factor of Q or of the normal matrix made again. (Without presolve
        // the stopped run's record was made under full reductions, which PREIND 0 does not
        // match: the run starts afresh.)
        if (preind) {
            EXPECT_EQ(q.results.all().find("Summary statistics"), std::string::npos);
            EXPECT_NE(q.results.all().find("\n   0 "), std::string::npos);
        }
    }
}

// A QP that presolve solves whole (one column, fixed by its bounds, and a row it satisfies):
// optimal without a barrier iteration.
TEST(QpBarrier, PresolveThatSolvesEverything) {
    for (int method : {-1, (int)'p'}) {
        SCOPED_TRACE(method);
        BarQp p(2);
        const double lb[2] = {1.0, 2.0};
        const int idx[2] = {0, 1};
        const char lu[2] = {'B', 'B'};
        ASSERT_EQ(QVRchgbds(p.env, p.lp, 2, idx, lu, lb), 0);
        make_tinyqp(p);
        ASSERT_EQ(method < 0 ? QVRbaropt(p.env, p.lp) : QVRhybbaropt(p.env, p.lp, method), 0);
        EXPECT_EQ(p.stat(), 1);
        EXPECT_EQ(QVRgetbaritcnt(p.env, p.lp), 0);
        EXPECT_NEAR(p.obj(), 1.0 + 2.0 + 4.0, 1e-9);
        EXPECT_EQ(p.has_basis(), method > 0);
    }
}

// The barrier's work splits over threads without changing the run: the same iterations and
// objective on every repeat. Four blocks of 180 rows over 200 columns each, dense enough that
// the normal matrix's factor is worth splitting into tasks, and a tridiagonal convex Q over each
// block's columns, which presolve separates.
TEST(QpBarrier, ThreadCountsRepeatExactly) {
    const int blocks = 4, m = 180, n = 200, cols = blocks * n;
    auto build = [&](BarQp &p) {
        for (int b = 0; b < blocks; ++b)
            for (int i = 0; i < m; ++i) {
                std::vector<int> ind;
                std::vector<double> val;
                for (int j = 0; j < n; ++j)
                    if ((i + 2 * j + b) % 3) {
                        ind.push_back(b * n + j);
                        val.push_back(1.0 + (i * 7 + j * 13 + b) % 10 / 10.0);
                    }
                double rhs = 10.0 + (b * m + i) % 7;
                char sense = 'G';
                int beg = 0;
                ASSERT_EQ(QVRaddrows(p.env, p.lp, 0, 1, (int)ind.size(), &rhs, &sense, &beg,
                                     ind.data(), val.data(), nullptr, nullptr),
                          0);
            }
        std::vector<int> beg(cols), cnt(cols), ind, all(cols);
        std::vector<double> val, obj(cols);
        for (int j = 0; j < cols; ++j) {
            beg[j] = (int)ind.size();
            for (int i = std::max(0, j - 1); i <= std::min(cols - 1, j + 1); ++i) {
                if (i / n != j / n) continue;
                ind.push_back(i);
                val.push_back(i == j ? 2.0 : -0.5);
            }
            cnt[j] = (int)ind.size() - beg[j];
            all[j] = j;
            obj[j] = 1.0 + (j * 17) % 11 / 5.0;
        }
        ASSERT_EQ(QVRcopyquad(p.env, p.lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
        ASSERT_EQ(QVRchgobj(p.env, p.lp, cols, all.data(), obj.data()), 0);
    };
    double first = 0.0;
    for (int threads : {1, 2, 4}) {
        int iterations = -1;
        double objective = 0.0;
        for (int repeat = 0; repeat < (threads == 1 ? 1 : 2); ++repeat) {
            SCOPED_TRACE("threads " + std::to_string(threads) + " run " + std::to_string(repeat));
            BarQp p(cols);
            build(p);
            p.set(QVR_PARAM_BARTHREADS, threads);
            p.set(QVR_PARAM_BARDISPLAY, 1);
            ASSERT_EQ(QVRbaropt(p.env, p.lp), 0);
            ASSERT_EQ(p.stat(), 1);
            const std::string out = p.results.all();
            if (threads > 1) {
                EXPECT_NE(out.find("Threads                   = " + std::to_string(threads)),
                          std::string::npos);
            }
            // The last factor statistics are the normal matrix's (the first are Q's).
            const size_t ops = out.rfind("Total FP ops to factor    = ");
            ASSERT_NE(ops, std::string::npos);
            EXPECT_GT(std::stod(out.substr(ops + 28)), 1e6) << "too little work to split";
            if (repeat == 0) {
                iterations = QVRgetbaritcnt(p.env, p.lp);
                objective = p.obj();
            } else {
                EXPECT_EQ(QVRgetbaritcnt(p.env, p.lp), iterations);
                EXPECT_EQ(p.obj(), objective);
            }
        }
        if (threads == 1) first = objective;
        EXPECT_NEAR(objective, first, 1e-7 * (1.0 + std::fabs(first)));
    }
}


// Every public QP by the barrier with and without presolve, and crossed over both ways.
TEST(QpBarrier, PublicModels) {
    const std::string dir = std::string(QOVRA_DATA) + "/maros-meszaros";
    const std::vector<MarosKnown> models = maros_models(dir);
    if (models.empty()) GTEST_SKIP() << "no QP models: " << dir << " is absent";
    struct Road {
        const char *name;
        int preind;
        int method;   // 0: QVRbaropt, else QVRhybbaropt with it
    };
    const Road roads[] = {{"baropt", 1, 0}, {"baropt preind 0", 0, 0}, {"hybrid p", 1, 'p'},
                          {"hybrid d", 1, 'd'}};
    for (const MarosKnown &k : models) {
        for (const Road &r : roads) {
            SCOPED_TRACE(k.name + " " + r.name);
            BarQp p(0);
            const std::string path = dir + "/" + k.name + ".qps.gz";
            ASSERT_EQ(QVRreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0);
            p.set(QVR_PARAM_PREIND, r.preind);
            p.set(QVR_PARAM_SIMDISPLAY, 1);
            ASSERT_EQ(r.method ? QVRhybbaropt(p.env, p.lp, r.method) : QVRbaropt(p.env, p.lp), 0);
            EXPECT_EQ(p.stat(), 1);
            // The table's values hold the files' objective constants, which are not read.
            const double obj = p.obj() + qps_objective_constant(path);
            EXPECT_LE(std::fabs(obj - k.value), 1e-6 * std::max(1.0, std::fabs(k.value)));
            EXPECT_EQ(p.has_basis(), r.method != 0);
            // A separable Q goes to the iteration as it is: one presolve, no inner run.
            if (k.name == "CONT-050") {
                EXPECT_EQ(count_of(p.results, "Presolve time = "), r.preind);
            }
        }
    }
}

}  // namespace
