// Side files of LP solves on random small LPs with fixed seeds, solved by the dual and the
// primal, finished and stopped by the iteration limit, with presolve on and off: a basis file
// read into a fresh copy restarts without iterations at the same optimum (a stopped run's basis
// reaches it), a SAV file restores model and basis, the solution report agrees with the
// queries and the model, and a superbasic start stopped by the primal ends right in the dual.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "io_env.h"
#include "tiny_lp.h"

namespace {

struct RandomLp {
    int n = 0, m = 0, objsen = 1;
    std::vector<double> obj, rhs, rng, lb, ub, val;
    std::vector<char> sense;
    std::vector<int> beg, cnt, ind;
    std::vector<std::string> cn, rn;
};

// Rows hold at a point inside the bounds, so most models are feasible; free, fixed, one-sided
// and boxed columns and all four row senses occur.
RandomLp random_lp(std::mt19937 &g) {
    std::uniform_real_distribution<double> u(0, 1);
    RandomLp p;
    p.m = 1 + static_cast<int>(g() % 7);
    p.n = 1 + static_cast<int>(g() % 9);
    p.objsen = g() % 3 == 0 ? -1 : 1;
    std::vector<double> x0(p.n);
    for (int j = 0; j < p.n; ++j) {
        const double a = std::round(u(g) * 10 - 5), b = a + std::round(u(g) * 8);
        switch (g() % 6) {
        case 0: p.lb.push_back(-1e20), p.ub.push_back(1e20), x0[j] = a; break;
        case 1: p.lb.push_back(a), p.ub.push_back(a), x0[j] = a; break;
        case 2: p.lb.push_back(-1e20), p.ub.push_back(b), x0[j] = b - 1; break;
        case 3: p.lb.push_back(a), p.ub.push_back(1e20), x0[j] = a + 1; break;
        default: p.lb.push_back(a), p.ub.push_back(b), x0[j] = (a + b) / 2; break;
        }
        p.obj.push_back(g() % 5 == 0 ? 0 : std::round(u(g) * 20 - 10));
        p.cn.push_back("col" + std::to_string(j) + (j % 3 ? "" : "_long_name"));
    }
    std::vector<double> ax(p.m, 0.0);
    for (int j = 0; j < p.n; ++j) {
        p.beg.push_back(static_cast<int>(p.ind.size()));
        for (int i = 0; i < p.m; ++i) {
            if (u(g) > 0.6) continue;
            const double v = std::round(u(g) * 10 - 5);
            p.ind.push_back(i);
            p.val.push_back(v == 0 ? 1 : v);
            ax[i] += p.val.back() * x0[j];
        }
        p.cnt.push_back(static_cast<int>(p.ind.size()) - p.beg[j]);
    }
    for (int i = 0; i < p.m; ++i) {
        const char s = "LGER"[g() % 4];
        double r = ax[i], range = 0.0;
        if (s == 'L') r += std::round(u(g) * 3);
        if (s == 'G') r -= std::round(u(g) * 3);
        if (s == 'R') {
            range = std::round(u(g) * 6);
            r -= std::round(u(g) * range);
        }
        p.sense.push_back(s);
        p.rhs.push_back(r);
        p.rng.push_back(range);
        p.rn.push_back("r" + std::to_string(i));
    }
    p.ind.reserve(1), p.val.reserve(1);   // data() is never NULL
    return p;
}

QVRLPptr build(QVRENVptr env, const RandomLp &p) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "rnd");
    std::vector<char *> cn, rn;
    for (const std::string &s : p.cn) cn.push_back(const_cast<char *>(s.c_str()));
    for (const std::string &s : p.rn) rn.push_back(const_cast<char *>(s.c_str()));
    EXPECT_EQ(QVRcopylpwnames(env, lp, p.n, p.m, p.objsen, p.obj.data(), p.rhs.data(),
                              p.sense.data(), p.beg.data(), p.cnt.data(), p.ind.data(),
                              p.val.data(), p.lb.data(), p.ub.data(), p.rng.data(), cn.data(),
                              rn.data()),
              0);
    return lp;
}

int run(QVRENVptr env, QVRLPptr lp, int method) {
    return method == 1 ? QVRprimopt(env, lp) : QVRdualopt(env, lp);
}

struct Result {
    int stat = 0, it = 0;
    double obj = 0.0;
    std::vector<double> x, pi, slack, dj;
    std::vector<int> cs, rs;
};

Result result(QVRENVptr env, QVRLPptr lp, const RandomLp &p) {
    Result r;
    r.x.resize(p.n), r.dj.resize(p.n), r.cs.resize(p.n);
    r.pi.resize(p.m), r.slack.resize(p.m), r.rs.resize(p.m);
    r.stat = QVRgetstat(env, lp);
    r.it = QVRgetitcnt(env, lp);
    EXPECT_EQ(QVRsolution(env, lp, nullptr, &r.obj, r.x.data(), r.pi.data(), r.slack.data(),
                          r.dj.data()),
              0);
    EXPECT_EQ(QVRgetbase(env, lp, r.cs.data(), r.rs.data()), 0);
    return r;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-6 * (1 + std::fabs(a) + std::fabs(b)); }

struct Line {
    std::string name, status;
    double activity, second, dual;
};
int keep_line(void *handle, char, int, const char *name, const char *status, double activity,
              double second, double, double, double dual) {
    static_cast<std::vector<Line> *>(handle)->push_back({name, status, activity, second, dual});
    return 0;
}

// The report of an optimal solution: objective, row activities against A x, duals, reduced
// costs, and statuses that fit the values (basic rows and columns price to zero, nonbasic
// columns sit on their bounds).
void check_report(QVRENVptr env, QVRLPptr lp, const RandomLp &p, const Result &s) {
    std::vector<Line> lines;
    ASSERT_EQ(QVRsolwrite(env, lp, nullptr, nullptr, nullptr, keep_line, nullptr, &lines), 0);
    ASSERT_EQ(lines.size(), static_cast<size_t>(1 + p.m + p.n));
    EXPECT_TRUE(near(lines[0].activity, s.obj));
    std::vector<double> ax(p.m, 0.0);
    for (int j = 0; j < p.n; ++j)
        for (int k = p.beg[j]; k < p.beg[j] + p.cnt[j]; ++k) ax[p.ind[k]] += p.val[k] * s.x[j];
    for (int i = 0; i < p.m; ++i) {
        const Line &l = lines[1 + i];
        SCOPED_TRACE("row " + l.name);
        EXPECT_EQ(l.name, p.rn[i]);
        EXPECT_TRUE(near(l.activity, ax[i])) << l.activity << " vs " << ax[i];
        EXPECT_EQ(l.dual, s.pi[i] == 0.0 ? 0.0 : -s.pi[i]);
        if (l.status == "BS") {
            EXPECT_LE(std::fabs(s.pi[i]), 1e-6);
        }
    }
    for (int j = 0; j < p.n; ++j) {
        const Line &l = lines[1 + p.m + j];
        SCOPED_TRACE("column " + l.name);
        EXPECT_EQ(l.name, p.cn[j]);
        EXPECT_EQ(l.activity, s.x[j]);
        EXPECT_EQ(l.dual, s.dj[j]);
        EXPECT_TRUE(near(l.second, p.obj[j]));
        if (l.status == "BS") {
            EXPECT_LE(std::fabs(s.dj[j]), 1e-6);
        }
        if (l.status == "LL") {
            EXPECT_NEAR(s.x[j], p.lb[j], 1e-9);
        }
        if (l.status == "UL") {
            EXPECT_NEAR(s.x[j], p.ub[j], 1e-9);
        }
    }
}

struct SideFilesRandom : FileTest {};

TEST_F(SideFilesRandom, RoundTripsRestartWhereTheRunsLeftOff) {
    QVRENVptr env = c.env;
    const std::string bas = path("b.bas"), stopped = path("s.bas"), sav = path("p.sav");
    int optimal = 0, restarted = 0;
    for (int seed = 1; seed <= 40; ++seed) {
        std::mt19937 g(seed);
        const RandomLp p = random_lp(g);
        for (int cfg = 0; cfg < 4; ++cfg) {
            const int method = cfg & 1 ? 1 : 2, preind = cfg >> 1;
            SCOPED_TRACE("seed " + std::to_string(seed) + " method " + std::to_string(method) +
                         " preind " + std::to_string(preind));
            ASSERT_EQ(QVRsetdefaults(env), 0);
            QVRsetintparam(env, QVR_PARAM_PREIND, preind);
            QVRLPptr lp = build(env, p);
            ASSERT_EQ(run(env, lp, method), 0);
            const Result s = result(env, lp, p);
            if (s.stat != 1) {
                QVRfreeprob(env, &lp);
                continue;
            }
            ++optimal;
            check_report(env, lp, p, s);

            // The optimal basis restarts a fresh copy without iterations, by either method.
            ASSERT_EQ(QVRmbasewrite(env, lp, bas.c_str()), 0);
            for (int again : {1, 2}) {
                QVRLPptr q = build(env, p);
                ASSERT_EQ(QVRreadcopybase(env, q, bas.c_str()), 0);
                ASSERT_EQ(run(env, q, again), 0);
                const Result t = result(env, q, p);
                EXPECT_EQ(t.stat, 1);
                EXPECT_TRUE(near(t.obj, s.obj)) << t.obj << " vs " << s.obj;
                EXPECT_EQ(t.it, 0);
                QVRfreeprob(env, &q);
            }

            // SAV keeps model and basis.
            ASSERT_EQ(QVRsavwrite(env, lp, sav.c_str()), 0);
            {
                QVRLPptr q = build(env, p);
                ASSERT_EQ(QVRreadcopyprob(env, q, sav.c_str(), nullptr), 0);
                ASSERT_EQ(run(env, q, method), 0);
                const Result t = result(env, q, p);
                EXPECT_EQ(t.stat, 1);
                EXPECT_TRUE(near(t.obj, s.obj));
                EXPECT_EQ(t.it, 0);
                EXPECT_EQ(t.cs, s.cs);
                EXPECT_EQ(t.rs, s.rs);
                QVRfreeprob(env, &q);
            }

            // A run stopped early: its basis file starts a fresh copy that reaches the optimum.
            QVRsetintparam(env, QVR_PARAM_ITLIM, 1 + static_cast<int>(g() % 3));
            QVRLPptr early = build(env, p);
            ASSERT_EQ(run(env, early, method), 0);
            QVRsetintparam(env, QVR_PARAM_ITLIM, 2100000000);
            if (QVRgetstat(env, early) == 10) {
                ++restarted;
                ASSERT_EQ(QVRmbasewrite(env, early, stopped.c_str()), 0);
                QVRLPptr q = build(env, p);
                ASSERT_EQ(QVRreadcopybase(env, q, stopped.c_str()), 0);
                ASSERT_EQ(run(env, q, method), 0);
                const Result t = result(env, q, p);
                EXPECT_EQ(t.stat, 1);
                EXPECT_TRUE(near(t.obj, s.obj)) << t.obj << " vs " << s.obj;
                QVRfreeprob(env, &q);
            }
            QVRfreeprob(env, &early);

            // A superbasic start stopped by the primal, then finished by the dual.
            if (preind == 0) {
                std::vector<int> cs(p.n), rs(p.m, 1);
                std::vector<double> x(p.n);
                // Boxed columns superbasic inside their bounds, free ones at 0.5; the others
                // nonbasic on their finite bound.
                for (int j = 0; j < p.n; ++j) {
                    const bool lo = p.lb[j] > -1e20, up = p.ub[j] < 1e20;
                    if (lo && up && p.ub[j] > p.lb[j]) {
                        cs[j] = 3, x[j] = (p.lb[j] + p.ub[j]) / 2 + 0.25;
                    } else if (!lo && !up) {
                        cs[j] = 3, x[j] = 0.5;
                    } else if (lo) {
                        cs[j] = 0, x[j] = p.lb[j];
                    } else {
                        cs[j] = 2, x[j] = p.ub[j];
                    }
                }
                QVRLPptr q = build(env, p);
                ASSERT_EQ(QVRcopystart(env, q, cs.data(), rs.data(), x.data(), nullptr, nullptr,
                                       nullptr),
                          0);
                QVRsetintparam(env, QVR_PARAM_ITLIM, static_cast<int>(g() % 2));
                ASSERT_EQ(QVRprimopt(env, q), 0);
                QVRsetintparam(env, QVR_PARAM_ITLIM, 2100000000);
                ASSERT_EQ(QVRdualopt(env, q), 0);
                const Result t = result(env, q, p);
                EXPECT_EQ(t.stat, 1);
                EXPECT_TRUE(near(t.obj, s.obj)) << t.obj << " vs " << s.obj;
                QVRfreeprob(env, &q);
            }
            QVRfreeprob(env, &lp);
        }
    }
    // The seeds exercise what they are meant to.
    EXPECT_GT(optimal, 60);
    EXPECT_GT(restarted, 20);
}

}   // namespace
