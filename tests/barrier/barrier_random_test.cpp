// Random small LPs that are feasible and bounded by construction, solved by the barrier with
// every algorithm and the primal crossover, with and without presolve, against the dual
// simplex: the same optimum, and a basic answer whose x, slacks and reduced costs agree with
// the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "qovra.h"

namespace {

struct RandomLp {
    int m = 0, n = 0, objsen = 1;
    std::vector<double> obj, rhs, rng, lb, ub;
    std::vector<char> sense;
    std::vector<std::vector<double>> a;  // dense rows
};

// Rows around a point inside the column bounds keep the LP feasible; a cost only where the
// bounds stop it keeps the LP bounded. Fixed columns give presolve an objective offset.
RandomLp make_lp(std::mt19937 &g) {
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    RandomLp p;
    p.m = uni(2, 8);
    p.n = uni(2, 12);
    p.objsen = uni(0, 1) ? 1 : -1;
    static const double coef[] = {1, -1, 2, -2, 0.5, 3, -3, 1000};
    p.a.assign(p.m, std::vector<double>(p.n, 0.0));
    for (auto &row : p.a)
        for (double &v : row)
            if (uni(0, 2) == 0) v = coef[uni(0, 7)];
    std::vector<double> x0(p.n);
    for (int j = 0; j < p.n; ++j) {
        const int kind = uni(0, 5);
        double l = uni(-3, 1), u = l + uni(1, 5), c = uni(-3, 3);
        if (kind == 0) l = u = uni(-2, 2);                    // fixed
        if (kind == 1) { l = -1e20; c = -std::fabs(c); }      // upper bound only
        if (kind == 2) { u = 1e20; c = std::fabs(c); }        // lower bound only
        if (kind == 3) { l = -1e20; u = 1e20; c = 0.0; }      // free
        p.lb.push_back(l);
        p.ub.push_back(u);
        p.obj.push_back(p.objsen * c);
        x0[j] = l > -1e20 ? l + (u < 1e20 ? (u - l) * uni(0, 2) / 2.0 : uni(0, 2)) : u - uni(0, 2);
        if (kind == 3) x0[j] = uni(-2, 2);
    }
    for (int i = 0; i < p.m; ++i) {
        double ax = 0.0;
        for (int j = 0; j < p.n; ++j) ax += p.a[i][j] * x0[j];
        const char s = "LGER"[uni(0, 3)];
        const double gap = uni(0, 2);
        p.sense.push_back(s);
        p.rhs.push_back(s == 'L' ? ax + gap : s == 'G' ? ax - gap : s == 'E' ? ax : ax - gap);
        p.rng.push_back(s == 'R' ? 2 * gap + uni(0, 2) : 0.0);
    }
    return p;
}

QVRLPptr load(QVRENVptr env, const RandomLp &p) {
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < p.n; ++j) {
        beg.push_back((int)ind.size());
        for (int i = 0; i < p.m; ++i)
            if (p.a[i][j] != 0.0) {
                ind.push_back(i);
                val.push_back(p.a[i][j]);
            }
        cnt.push_back((int)ind.size() - beg.back());
    }
    ind.push_back(0);
    val.push_back(0.0);
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "rand");
    EXPECT_EQ(QVRcopylp(env, lp, p.n, p.m, p.objsen, p.obj.data(), p.rhs.data(), p.sense.data(),
                        beg.data(), cnt.data(), ind.data(), val.data(), p.lb.data(), p.ub.data(),
                        p.rng.data()),
              0);
    return lp;
}

// The answer of a basic solve against the model: x in its bounds, slack = rhs - Ax (Ax - rhs
// on ranged rows), dj = c - A'pi, and the objective c'x.
void expect_consistent(QVRENVptr env, QVRLPptr lp, const RandomLp &p) {
    std::vector<double> x(p.n), dj(p.n), pi(p.m), slack(p.m);
    ASSERT_EQ(QVRgetx(env, lp, x.data(), 0, p.n - 1), 0);
    ASSERT_EQ(QVRgetdj(env, lp, dj.data(), 0, p.n - 1), 0);
    ASSERT_EQ(QVRgetpi(env, lp, pi.data(), 0, p.m - 1), 0);
    ASSERT_EQ(QVRgetslack(env, lp, slack.data(), 0, p.m - 1), 0);
    double cx = 0.0, obj = 0.0;
    for (int j = 0; j < p.n; ++j) {
        EXPECT_GE(x[j], p.lb[j] - 1e-6 * (1 + std::fabs(p.lb[j]))) << j;
        EXPECT_LE(x[j], p.ub[j] + 1e-6 * (1 + std::fabs(p.ub[j]))) << j;
        double d = p.obj[j];
        for (int i = 0; i < p.m; ++i) d -= p.a[i][j] * pi[i];
        EXPECT_NEAR(dj[j], d, 1e-7 * (1 + std::fabs(d))) << j;
        cx += p.obj[j] * x[j];
    }
    for (int i = 0; i < p.m; ++i) {
        double ax = 0.0;
        for (int j = 0; j < p.n; ++j) ax += p.a[i][j] * x[j];
        const double s = p.sense[i] == 'R' ? ax - p.rhs[i] : p.rhs[i] - ax;
        EXPECT_NEAR(slack[i], s, 1e-6 * (1 + std::fabs(ax))) << i;
    }
    ASSERT_EQ(QVRgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, cx, 1e-7 * (1 + std::fabs(cx)));
}

// The dual simplex's optimum of p without presolve, and its x when asked for.
void dual_reference(QVRENVptr env, const RandomLp &p, double *want, std::vector<double> *x) {
    QVRsetdefaults(env);
    QVRsetintparam(env, QVR_PARAM_PREIND, 0);
    QVRLPptr ref = load(env, p);
    ASSERT_EQ(QVRdualopt(env, ref), 0);
    ASSERT_EQ(QVRgetstat(env, ref), 1);
    QVRgetobjval(env, ref, want);
    if (x) {
        ASSERT_EQ(QVRgetx(env, ref, x->data(), 0, p.n - 1), 0);
    }
    QVRfreeprob(env, &ref);
}

TEST(BarrierRandom, CrossoverMeetsTheDualOptimum) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    std::mt19937 g(2026);
    for (int k = 0; k < 400; ++k) {
        SCOPED_TRACE(k);
        const RandomLp p = make_lp(g);
        double want = 0.0;
        ASSERT_NO_FATAL_FAILURE(dual_reference(env, p, &want, nullptr));
        for (char crossover : {'p', 'd'})
            for (int pre : {0, 1})
                for (int alg : {0, 1, 2, 3}) {
                    SCOPED_TRACE(testing::Message() << crossover << pre * 10 + alg);
                    QVRsetdefaults(env);
                    QVRsetintparam(env, QVR_PARAM_PREIND, pre);
                    QVRsetintparam(env, QVR_PARAM_BARALG, alg);
                    QVRLPptr lp = load(env, p);
                    ASSERT_EQ(QVRhybbaropt(env, lp, crossover), 0);
                    ASSERT_EQ(QVRgetstat(env, lp), 1);
                    double got = 0.0;
                    QVRgetobjval(env, lp, &got);
                    EXPECT_NEAR(got, want, 1e-6 * (1 + std::fabs(want)));
                    expect_consistent(env, lp, p);
                    QVRfreeprob(env, &lp);
                }
    }
    QVRcloseQOVRA(&env);
}

// The largest violation of x against its bounds and rows, relative to the bound or activity.
double violation(const RandomLp &p, const std::vector<double> &x) {
    double worst = 0.0;
    for (int j = 0; j < p.n; ++j) {
        worst = std::fmax(worst, (p.lb[j] - x[j]) / (1 + std::fabs(p.lb[j])));
        worst = std::fmax(worst, (x[j] - p.ub[j]) / (1 + std::fabs(p.ub[j])));
    }
    for (int i = 0; i < p.m; ++i) {
        double ax = 0.0;
        for (int j = 0; j < p.n; ++j) ax += p.a[i][j] * x[j];
        const double lo = p.sense[i] == 'L' ? -1e300 : p.rhs[i];
        const double hi = p.sense[i] == 'G' ? 1e300 : p.rhs[i] + (p.sense[i] == 'R' ? p.rng[i] : 0);
        worst = std::fmax(worst, std::fmax(lo - ax, ax - hi) / (1 + std::fabs(ax)));
    }
    return worst;
}

// The same LPs without crossover: the barrier's own verdict. A feasible bounded LP is never
// called infeasible, unbounded or limited by the objective range; an optimal answer has the
// dual's optimum and an x within its bounds and rows; numerical trouble (6) is an honest end.
// An LP whose reference x is itself off by more than 1e-9 (its 1000s magnify the simplex's
// tolerances) gives no optimum to compare with and is left out.
TEST(BarrierRandom, WithoutCrossoverNoWrongVerdict) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    std::mt19937 g(4242);
    for (int k = 0; k < 600; ++k) {
        SCOPED_TRACE(k);
        const RandomLp p = make_lp(g);
        double want = 0.0;
        std::vector<double> x(p.n);
        ASSERT_NO_FATAL_FAILURE(dual_reference(env, p, &want, &x));
        if (violation(p, x) > 1e-9) continue;
        for (int pre : {0, 1})
            for (int alg : {0, 1, 2, 3}) {
                SCOPED_TRACE(pre * 10 + alg);
                QVRsetdefaults(env);
                QVRsetintparam(env, QVR_PARAM_PREIND, pre);
                QVRsetintparam(env, QVR_PARAM_BARALG, alg);
                QVRLPptr lp = load(env, p);
                ASSERT_EQ(QVRbaropt(env, lp), 0);
                const int stat = QVRgetstat(env, lp);
                EXPECT_TRUE(stat == 1 || stat == 6) << stat;
                if (stat == 1) {
                    double got = 0.0;
                    QVRgetobjval(env, lp, &got);
                    EXPECT_NEAR(got, want, 1e-6 * (1 + std::fabs(want)));
                    ASSERT_EQ(QVRgetx(env, lp, x.data(), 0, p.n - 1), 0);
                    EXPECT_LE(violation(p, x), 1e-6);
                }
                QVRfreeprob(env, &lp);
            }
    }
    QVRcloseQOVRA(&env);
}

// Columns fixed at values other than 0 among free, boxed and one-sided ones, without presolve
// and without crossover: the barrier meets the dual's optimum with every fixed column at its
// value, where a run that kept them at their bounds lost x - l below l's rounding unit and
// ended non-optimal.
TEST(BarrierRandom, FixedColumnsWithoutPresolveReachTheOptimum) {
    const double inf = 1e20;
    RandomLp cases[2];
    {
        RandomLp &p = cases[0];
        p.m = 2, p.n = 10, p.objsen = -1;
        p.obj = {2, 1, 1, -2, 0, -1, -1, 0, 3, 0};
        p.lb = {-inf, -300, -200, 237, -200, 400, 0, -inf, 137, -400};
        p.ub = {300, -300, -100, 237, inf, 400, inf, inf, 137, -400};
        p.sense = {'E', 'R'};
        p.rhs = {600, -400};
        p.rng = {0, 0};
        p.a = {{3, 0, 0, 0, 0, 0, 0, 3, 0, 0}, {0, 0, 0, 0, 0, -3, 0, 7, 0, -2}};
    }
    {
        RandomLp &p = cases[1];
        p.m = 4, p.n = 6, p.objsen = -1;
        p.obj = {-2, 2, 0, -3, 3, 0};
        p.lb = {1000, -inf, -inf, 370, 370, 4000};
        p.ub = {inf, 3000, inf, 370, 370, 4000};
        p.sense = {'R', 'L', 'E', 'R'};
        p.rhs = {-2815, 4000, -2630, -1630};
        p.rng = {0, 0, 0, 5000};
        p.a = {{0, -1, 2, 0, 0.5, 0},
               {1, 0, -2, 0, 0, 0},
               {0, -3, 0, 1, 0, 0},
               {0, 0, 0, 2, -1, 0}};
    }
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const RandomLp &p = cases[k];
        double want = 0.0;
        ASSERT_NO_FATAL_FAILURE(dual_reference(env, p, &want, nullptr));
        QVRsetdefaults(env);
        QVRsetintparam(env, QVR_PARAM_PREIND, 0);
        QVRLPptr lp = load(env, p);
        ASSERT_EQ(QVRbaropt(env, lp), 0);
        EXPECT_EQ(QVRgetstat(env, lp), 1);
        double got = 0.0;
        QVRgetobjval(env, lp, &got);
        EXPECT_NEAR(got, want, 1e-6 * (1 + std::fabs(want)));
        std::vector<double> x(p.n);
        ASSERT_EQ(QVRgetx(env, lp, x.data(), 0, p.n - 1), 0);
        for (int j = 0; j < p.n; ++j) {
            if (p.lb[j] == p.ub[j]) {
                EXPECT_EQ(x[j], p.lb[j]) << j;
            }
        }
        QVRfreeprob(env, &lp);
    }
    QVRcloseQOVRA(&env);
}

// An LP whose only optimum is x = 0, with objective 0: its rows are 'E' rows and 'G' and 'L'
// rows that x = 0 meets, with a dual y (entries up to 1e4) that is 0 on the rows x = 0 does
// not reach. About half the active rows each own one boxed column, whose bounds lie 1e2 to
// 1e7 on either side of 0 and whose cost a'y leaves it a reduced cost of 0: it ends strictly
// inside its bounds. Its own row holds no other boxed column, so x = 0 is the only point
// where they all may rest. Every other column sits at its lower bound 0 with a reduced cost
// of 1 to 1e4, with an upper bound or none.
RandomLp make_zero_optimum_lp(std::mt19937 &g, int m, int n) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    RandomLp p;
    p.m = m;
    p.n = n;
    p.a.assign(m, std::vector<double>(n, 0.0));
    p.rng.assign(m, 0.0);
    std::vector<double> y(m);
    std::vector<int> active;
    for (int i = 0; i < m; ++i) {
        const double kind = u(g), size = std::round(std::pow(10.0, 4 * u(g)));
        const bool reached = u(g) < 0.5;
        if (kind < 0.5) {
            p.sense.push_back('E');
            p.rhs.push_back(0.0);
            y[i] = u(g) < 0.5 ? -size : size;
        } else {
            const bool greater = kind < 0.75;
            p.sense.push_back(greater ? 'G' : 'L');
            const double room = std::floor(1 + 20 * u(g));
            p.rhs.push_back(reached ? 0.0 : greater ? -room : room);
            y[i] = !reached ? 0.0 : greater ? size : -size;
        }
        if (p.rhs[i] == 0.0) active.push_back(i);
    }
    std::shuffle(active.begin(), active.end(), g);
    const int boxed = (int)active.size() / 2;
    std::vector<int> owned(m, 0);
    for (int k = 0; k < boxed; ++k) owned[active[k]] = 1;
    int next = 0;
    for (int j = 0; j < n; ++j) {
        const bool box = next < boxed && u(g) < 0.4;
        std::vector<int> rows;
        if (box) rows.push_back(active[next++]);
        const int want = 1 + (int)(3 * u(g));
        for (int tries = 0; (int)rows.size() < want && tries < 50; ++tries) {
            const int r = std::uniform_int_distribution<int>(0, m - 1)(g);
            if (!owned[r] && std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
        }
        double ay = 0.0;
        for (int r : rows) {
            double a = u(g) < 0.5 ? (u(g) < 0.5 ? 1.0 : -1.0) : std::round(800 * u(g) - 400) / 100;
            if (a == 0.0) a = 1.0;
            p.a[r][j] = a;
            ay += a * y[r];
        }
        if (box) {
            p.obj.push_back(ay);
            p.lb.push_back(-std::floor(std::pow(10.0, 2 + 5 * u(g))));
            p.ub.push_back(std::floor(std::pow(10.0, 2 + 5 * u(g))));
        } else {
            p.obj.push_back(ay + std::floor(1 + 1e4 * u(g)));
            p.lb.push_back(0.0);
            p.ub.push_back(u(g) < 0.5 ? 1e20 : std::floor(std::pow(10.0, 1 + 6 * u(g))));
        }
    }
    return p;
}

// The barrier without crossover on LPs whose optimum 0 lies at x = 0 with boxed columns
// strictly inside their bounds there, with and without presolve: each ends optimal with
// objective 0 and x = 0. A bound far from where its column ends once made
// that column's weight swamp the direction: the rows stayed off by 1e-9 and more, the gap
// with them (the duals reach 1e4), and the run ended non-optimal.
TEST(BarrierRandom, BoxedColumnsInsideTheirBoundsReachTheOptimumZero) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    std::mt19937 g(59);
    const int sizes[][2] = {{5, 9}, {10, 17}, {20, 40}, {40, 100}};
    for (const auto &size : sizes)
        for (int k = 0; k < 20; ++k) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " #" << k);
            const RandomLp p = make_zero_optimum_lp(g, size[0], size[1]);
            for (int pre : {0, 1}) {
                SCOPED_TRACE(pre);
                QVRsetdefaults(env);
                QVRsetintparam(env, QVR_PARAM_PREIND, pre);
                QVRLPptr lp = load(env, p);
                ASSERT_EQ(QVRbaropt(env, lp), 0);
                EXPECT_EQ(QVRgetstat(env, lp), 1);
                double got = 1.0;
                QVRgetobjval(env, lp, &got);
                EXPECT_NEAR(got, 0.0, 1e-6);
                std::vector<double> x(p.n);
                ASSERT_EQ(QVRgetx(env, lp, x.data(), 0, p.n - 1), 0);
                for (int j = 0; j < p.n; ++j) EXPECT_NEAR(x[j], 0.0, 1e-6) << j;
                QVRfreeprob(env, &lp);
            }
        }
    QVRcloseQOVRA(&env);
}

}  // namespace
