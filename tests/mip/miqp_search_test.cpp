// Branch and cut over problems with a quadratic objective or quadratic constraints: the small
// models of tests/fixtures/miqp by every variable selection and on several threads, random
// convex MIQPs against the enumeration of their integer points, and a second-order cone over
// integer columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "qovra.h"

namespace {

const std::string kDir = std::string(QOVRA_FIXTURES) + "/miqp/";

std::map<std::string, double> optima() {
    std::map<std::string, double> out;
    std::ifstream in(kDir + "optimal.tsv");
    std::string name;
    double value = 0.0;
    while (in >> name >> value) out[name] = value;
    return out;
}

struct SearchRun {
    int code = -1, status = 0;
    double objective = 0.0;
    std::vector<double> x;
};

SearchRun mipopt(TestEnv &t, QVRLPptr lp) {
    SearchRun r;
    r.code = QVRmipopt(t.env, lp);
    r.status = QVRgetstat(t.env, lp);
    if (r.code == 0 && (r.status == 101 || r.status == 102)) {
        EXPECT_EQ(QVRgetmipobjval(t.env, lp, &r.objective), 0);
        r.x.assign(QVRgetnumcols(t.env, lp), 0.0);
        EXPECT_EQ(QVRgetmipx(t.env, lp, r.x.data(), 0, static_cast<int>(r.x.size()) - 1), 0);
    }
    return r;
}

// Integer columns within tol of an integer (barrier points keep a little of their interior).
void expect_integral(const SearchRun &r, const std::string &ctype, double tol = 1e-6) {
    for (size_t j = 0; j < ctype.size() && j < r.x.size(); ++j)
        if (ctype[j] != 'C') {
            EXPECT_NEAR(r.x[j], std::round(r.x[j]), tol) << j;
        }
}

// The fixtures by each variable selection, with and without presolve. M2's Q is not convex:
// only presolve's convexification over binaries makes it solvable, so without presolve the
// run reports the non-convexity once.
TEST(MiqpSearch, FixturesReachTheirOptimaByEveryVariableSelection) {
    const auto want = optima();
    ASSERT_EQ(want.size(), 3u);
    for (const auto &[name, optimum] : want)
        for (int preind : {0, 1})
            for (int varsel : {-1, 0, 1, 2, 3, 4}) {
                SCOPED_TRACE(name + " PREIND " + std::to_string(preind) + " VARSEL " +
                             std::to_string(varsel));
                TestEnv t;
                int st = 0;
                QVRLPptr lp = QVRcreateprob(t.env, &st, "miqp");
                ASSERT_EQ(QVRreadcopyprob(t.env, lp, (kDir + name + ".mps").c_str(), nullptr), 0);
                ASSERT_EQ(QVRgetprobtype(t.env, lp), 7);
                QVRsetintparam(t.env, QVR_PARAM_PREIND, preind);
                QVRsetintparam(t.env, QVR_PARAM_VARSEL, varsel);
                QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1);
                const SearchRun r = mipopt(t, lp);
                if (name == "M2" && preind == 0) {
                    EXPECT_EQ(r.code, 5002);
                    EXPECT_EQ(t.errors.all(),
                              "QOVRA Error  5002: Q in objective is not positive semi-definite.\n");
                } else {
                    EXPECT_EQ(r.code, 0) << t.errors.all();
                    EXPECT_EQ(r.status, 101);
                    EXPECT_NEAR(r.objective, optimum, 1e-6);
                    std::vector<char> ctype(r.x.size());
                    ASSERT_EQ(QVRgetctype(t.env, lp, ctype.data(), 0,
                                          static_cast<int>(ctype.size()) - 1),
                              0);
                    expect_integral(r, std::string(ctype.begin(), ctype.end()));
                }
                QVRfreeprob(t.env, &lp);
            }
}

// The fixtures on two and four threads (M2 presolved, which makes it convex; the others not,
// so that their roots leave nodes), cuts and heuristics as by default: the search reaches its
// parallel phase and the optimum.
TEST(MiqpSearch, FixturesOnSeveralThreads) {
    const auto want = optima();
    ASSERT_EQ(want.size(), 3u);
    for (const auto &[name, optimum] : want)
        for (int threads : {2, 4}) {
            SCOPED_TRACE(name + " threads " + std::to_string(threads));
            TestEnv t;
            Capture results;
            QVRCHANNELptr res = nullptr;
            QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
            QVRaddfuncdest(t.env, res, &results, Capture::sink);
            int st = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &st, "miqp");
            ASSERT_EQ(QVRreadcopyprob(t.env, lp, (kDir + name + ".mps").c_str(), nullptr), 0);
            QVRsetintparam(t.env, QVR_PARAM_PREIND, name == "M2" ? 1 : 0);
            QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, threads);
            QVRsetintparam(t.env, QVR_PARAM_MIPDISPLAY, 2);
            const SearchRun r = mipopt(t, lp);
            EXPECT_EQ(r.code, 0) << t.errors.all();
            EXPECT_EQ(r.status, 101);
            EXPECT_NEAR(r.objective, optimum, 1e-6);
            EXPECT_NE(results.all().find("Parallel b&c, " + std::to_string(threads) +
                                         " threads:\n"),
                      std::string::npos);
            QVRfreeprob(t.env, &lp);
        }
}

// A random convex MIQP: min or max c'x + 1/2 x'Qx with Q = +-(B'B + 0.1 I), two integer
// columns on [-2, 2], two continuous ones on [-3, 3], and two '<=' rows that x = 0 meets.
struct RandomMiqp {
    static constexpr int n = 4, m = 2;
    std::vector<double> c, q, a, rhs;
    int sense = 1;

    explicit RandomMiqp(unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> small(-2, 2), coef(-3, 3), cost(-5, 5), right(0, 5);
        std::vector<double> b(n * n);
        for (double &v : b) v = small(gen);
        sense = seed % 2 ? -1 : 1;
        q.assign(n * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = i == j ? 0.1 : 0.0;
                for (int k = 0; k < n; ++k) s += b[k * n + i] * b[k * n + j];
                q[i * n + j] = sense * s;
            }
        for (int j = 0; j < n; ++j) c.push_back(cost(gen));
        for (int k = 0; k < m * n; ++k) a.push_back(coef(gen));
        for (int i = 0; i < m; ++i) rhs.push_back(right(gen));
    }

    // Loads the model; with fixed values for the integer columns it is a continuous QP.
    void load(QVRENVptr env, QVRLPptr lp, const int *fixed) const {
        std::vector<int> beg, cnt, ind, qbeg, qcnt, qind;
        std::vector<double> val, lb, ub, qval;
        for (int j = 0; j < n; ++j) {
            beg.push_back(static_cast<int>(ind.size()));
            for (int i = 0; i < m; ++i)
                if (a[i * n + j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(a[i * n + j]);
                }
            cnt.push_back(static_cast<int>(ind.size()) - beg.back());
            qbeg.push_back(static_cast<int>(qind.size()));
            for (int i = 0; i < n; ++i)
                if (q[i * n + j] != 0.0) {
                    qind.push_back(i);
                    qval.push_back(q[i * n + j]);
                }
            qcnt.push_back(static_cast<int>(qind.size()) - qbeg.back());
            const bool integer = j < 2;
            lb.push_back(integer ? (fixed ? fixed[j] : -2.0) : -3.0);
            ub.push_back(integer ? (fixed ? fixed[j] : 2.0) : 3.0);
        }
        ind.push_back(0);
        val.push_back(0.0);
        const std::string sen(m, 'L');
        ASSERT_EQ(QVRcopylp(env, lp, n, m, sense, c.data(), rhs.data(), sen.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        if (!fixed) {
            const char ctype[n] = {'I', 'I', 'C', 'C'};
            ASSERT_EQ(QVRcopyctype(env, lp, ctype), 0);
        }
        ASSERT_EQ(QVRcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
    }

    double objective(const std::vector<double> &x) const {
        double v = 0.0;
        for (int j = 0; j < n; ++j) {
            v += c[j] * x[j];
            for (int i = 0; i < n; ++i) v += 0.5 * x[i] * q[i * n + j] * x[j];
        }
        return v;
    }

    // The best objective over the 25 integer points, each solved as a QP.
    double enumerate() const {
        double best = sense * 1e30;
        for (int u = -2; u <= 2; ++u)
            for (int w = -2; w <= 2; ++w) {
                TestEnv t;
                int st = 0;
                QVRLPptr lp = QVRcreateprob(t.env, &st, "fixed");
                const int fixed[2] = {u, w};
                load(t.env, lp, fixed);
                // The QP simplex, for a plain verdict on an infeasible point.
                EXPECT_EQ(QVRprimopt(t.env, lp), 0);
                if (QVRgetstat(t.env, lp) == 1) {
                    double v = 0.0;
                    EXPECT_EQ(QVRgetobjval(t.env, lp, &v), 0);
                    if (sense * v < sense * best) best = v;
                } else {
                    EXPECT_EQ(QVRgetstat(t.env, lp), 3);
                }
                QVRfreeprob(t.env, &lp);
            }
        return best;
    }
};

TEST(MiqpSearch, RandomConvexMiqpsMatchTheirEnumeration) {
    for (unsigned seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE(seed);
        const RandomMiqp model(seed);
        const double want = model.enumerate();
        TestEnv t;
        int st = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &st, "miqp");
        model.load(t.env, lp, nullptr);
        QVRsetintparam(t.env, QVR_PARAM_PREIND, seed % 3 == 0 ? 0 : 1);
        QVRsetintparam(t.env, QVR_PARAM_VARSEL, seed % 4 == 0 ? 3 : 2);
        QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1);
        QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-9);
        QVRsetdblparam(t.env, QVR_PARAM_EPAGAP, 1e-9);
        const SearchRun r = mipopt(t, lp);
        EXPECT_EQ(r.code, 0) << t.errors.all();
        ASSERT_EQ(r.status, 101);
        EXPECT_NEAR(r.objective, want, 1e-6 * std::max(1.0, std::fabs(want)));
        // The point itself: integral, within its bounds and rows, and worth what was reported.
        expect_integral(r, "IICC");
        for (int i = 0; i < RandomMiqp::m; ++i) {
            double lhs = 0.0;
            for (int j = 0; j < RandomMiqp::n; ++j) lhs += model.a[i * RandomMiqp::n + j] * r.x[j];
            EXPECT_LE(lhs, model.rhs[i] + 1e-6) << i;
        }
        EXPECT_NEAR(model.objective(r.x), r.objective, 1e-6 * std::max(1.0, std::fabs(want)));
        QVRfreeprob(t.env, &lp);
    }
}

// max x + 2y subject to x^2 + y^2 <= 4.5 over integers on [-5, 5]: the cone's relaxation gives
// 4.74, the search 4 at (0, 2).
TEST(MiqpSearch, ConeOverIntegerColumns) {
    for (int preind : {0, 1}) {
        SCOPED_TRACE(preind);
        TestEnv t;
        int st = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &st, "miqcp");
        const double obj[2] = {1, 2}, lb[2] = {-5, -5}, ub[2] = {5, 5};
        ASSERT_EQ(QVRnewcols(t.env, lp, 2, obj, lb, ub, "II", nullptr), 0);
        ASSERT_EQ(QVRchgobjsen(t.env, lp, -1), 0);
        const int qrow[2] = {0, 1}, qcol[2] = {0, 1};
        const double qval[2] = {1, 1};
        ASSERT_EQ(QVRaddqconstr(t.env, lp, 0, 2, 4.5, 'L', nullptr, nullptr, qrow, qcol, qval,
                                "q1"),
                  0);
        ASSERT_EQ(QVRgetprobtype(t.env, lp), 11);
        QVRsetintparam(t.env, QVR_PARAM_PREIND, preind);
        QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1);
        const SearchRun r = mipopt(t, lp);
        EXPECT_EQ(r.code, 0) << t.errors.all();
        EXPECT_EQ(r.status, 101);
        EXPECT_NEAR(r.objective, 4.0, 1e-6);
        ASSERT_EQ(r.x.size(), 2u);
        EXPECT_NEAR(r.x[0], 0.0, 1e-6);
        EXPECT_NEAR(r.x[1], 2.0, 1e-6);
        QVRfreeprob(t.env, &lp);
    }
}


// A random MIQCP: min c'x over an ellipsoid sum d_j (x_j - p_j)^2 <= r, written expanded, with
// two integer columns on [-3, 3] and a continuous one on [-3, 3].
struct RandomMiqcp {
    static constexpr int n = 3;
    double c[n], d[n], p[n], r = 0.0;

    explicit RandomMiqcp(unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> cost(-5, 5), centre(-2, 2), weight(1, 4), radius(1, 6);
        for (int j = 0; j < n; ++j) {
            c[j] = cost(gen);
            d[j] = weight(gen);
            p[j] = centre(gen) + 0.5 * (j == 0);
        }
        // The odd part keeps every integer point off the boundary: a point on it would leave
        // the continuous column a single value, a set without interior for the barrier.
        r = radius(gen) + 0.37;
    }

    void load(QVRENVptr env, QVRLPptr lp, const int *fixed) const {
        double lb[n], ub[n];
        for (int j = 0; j < n; ++j) {
            lb[j] = j < 2 && fixed ? fixed[j] : -3.0;
            ub[j] = j < 2 && fixed ? fixed[j] : 3.0;
        }
        ASSERT_EQ(QVRnewcols(env, lp, n, c, lb, ub, fixed ? nullptr : "IIC", nullptr), 0);
        int lin[n], qrow[n];
        double linval[n], qval[n], rhs = r;
        for (int j = 0; j < n; ++j) {
            lin[j] = qrow[j] = j;
            linval[j] = -2.0 * d[j] * p[j];
            qval[j] = d[j];
            rhs -= d[j] * p[j] * p[j];
        }
        ASSERT_EQ(QVRaddqconstr(env, lp, n, n, rhs, 'L', lin, linval, qrow, qrow, qval, "e"), 0);
    }

    // The best objective over the 49 integer points, each solved by the barrier; 1e30 when no
    // point is feasible.
    double enumerate() const {
        double best = 1e30;
        for (int u = -3; u <= 3; ++u)
            for (int w = -3; w <= 3; ++w) {
                // Points outside the ellipsoid's integer shadow are left out without a solve.
                const double du = d[0] * (u - p[0]) * (u - p[0]), dw = d[1] * (w - p[1]) * (w - p[1]);
                if (du + dw > r + 1e-9) continue;
                TestEnv t;
                int st = 0;
                QVRLPptr lp = QVRcreateprob(t.env, &st, "fixed");
                const int fixed[2] = {u, w};
                load(t.env, lp, fixed);
                EXPECT_EQ(QVRbaropt(t.env, lp), 0) << t.errors.all();
                EXPECT_EQ(QVRgetstat(t.env, lp), 1) << u << " " << w;
                double v = 0.0;
                EXPECT_EQ(QVRgetobjval(t.env, lp, &v), 0);
                best = std::min(best, v);
                QVRfreeprob(t.env, &lp);
            }
        return best;
    }
};

TEST(MiqpSearch, RandomMiqcpsMatchTheirEnumeration) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const RandomMiqcp model(seed);
        const double want = model.enumerate();
        TestEnv t;
        int st = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &st, "miqcp");
        model.load(t.env, lp, nullptr);
        QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1);
        QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-9);
        QVRsetdblparam(t.env, QVR_PARAM_EPAGAP, 1e-9);
        const SearchRun r = mipopt(t, lp);
        EXPECT_EQ(r.code, 0) << t.errors.all();
        if (want == 1e30) {
            EXPECT_EQ(r.status, 103);
            QVRfreeprob(t.env, &lp);
            continue;
        }
        ASSERT_EQ(r.status, 101);
        EXPECT_NEAR(r.objective, want, 1e-5 * std::max(1.0, std::fabs(want)));
        // The node problems are solved by the barrier, to its tolerances: EPINT for the
        // integer columns and a relative 1e-4 for the constraint.
        expect_integral(r, "IIC", 1e-5);
        double lhs = 0.0;
        for (int j = 0; j < RandomMiqcp::n; ++j)
            lhs += model.d[j] * (r.x[j] - model.p[j]) * (r.x[j] - model.p[j]);
        EXPECT_LE(lhs, model.r + 1e-4 * std::max(1.0, model.r));
        QVRfreeprob(t.env, &lp);
    }
}

}  // namespace
