// Small random LPs walked through caller-chosen pivots, pivot-in and pivot-out from a solved,
// a stopped or a phase-2 basis. After every call the stored solution must be that of its
// basis, checked against the model alone: m basic variables, nonbasic columns and logicals
// at their bounds, slacks equal to the row activities, and on a primal feasible basis duals
// with d = c - A^T pi, no reduced cost on a basic column and no dual on a basic row. From the
// last basis the dual simplex must reach the optimum of a cold run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../env/xorshift_rng.h"
#include "../env/capture.h"
#include "../env/dense_columns.h"

namespace {

constexpr double kInf = 1e20;
constexpr int kNone = 2100000000;

struct Rng : XorShiftRng {
    explicit Rng(uint64_t seed) : XorShiftRng(seed, 7) {}
};

struct Lp {
    int m = 0, n = 0;
    std::vector<std::vector<double>> a;   // a[row][col]
    std::vector<double> obj, lb, ub, rhs, rng;
    std::string sense;
};

// Columns free, boxed, fixed or one-sided; rows of every sense built around a point within
// the bounds, so that the model is feasible.
Lp make_lp(uint64_t seed) {
    Rng r(seed);
    Lp p;
    p.m = r.pick(1, 7);
    p.n = r.pick(1, 8);
    p.a.assign(p.m, std::vector<double>(p.n, 0.0));
    for (auto &row : p.a)
        for (double &v : row)
            if (r.pick(0, 2) == 0) v = r.pick(-4, 4);
    std::vector<double> x0(p.n);
    for (int j = 0; j < p.n; ++j) {
        p.obj.push_back(r.pick(-5, 5));
        const double l = r.pick(-3, 1), u = l + r.pick(1, 4);
        switch (r.pick(0, 4)) {
        case 0: p.lb.push_back(0); p.ub.push_back(kInf); break;
        case 1: p.lb.push_back(-kInf); p.ub.push_back(kInf); break;
        case 2: p.lb.push_back(l); p.ub.push_back(l); break;
        case 3: p.lb.push_back(-kInf); p.ub.push_back(u); break;
        default: p.lb.push_back(l); p.ub.push_back(u); break;
        }
        const double lo = p.lb[j] > -kInf ? p.lb[j] : -2, hi = p.ub[j] < kInf ? p.ub[j] : lo + 3;
        x0[j] = lo + r.pick(0, (int)(hi - lo));
    }
    for (int i = 0; i < p.m; ++i) {
        double act = 0;
        for (int j = 0; j < p.n; ++j) act += p.a[i][j] * x0[j];
        const char s = "LGER"[r.pick(0, 3)];
        double b = act, w = 0;
        if (s == 'L') b = act + r.pick(0, 2);
        if (s == 'G') b = act - r.pick(0, 2);
        if (s == 'R') {
            const int k = r.pick(0, 2);
            b = act - k;
            w = r.pick(0, 1) ? k + r.pick(0, 2) : 0;
            if (w == 0) b = act;
            if (r.pick(0, 1)) {   // the same range given downwards from its top
                b += w;
                w = -w;
            }
        }
        p.sense.push_back(s);
        p.rhs.push_back(b);
        p.rng.push_back(w);
    }
    return p;
}

QVRLPptr load(QVRENVptr env, const Lp &p) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "walk");
    DenseColumns c = dense_columns(p.a, p.m, p.n);
    c.ind.push_back(0);
    c.val.push_back(0.0);
    EXPECT_EQ(QVRcopylp(env, lp, p.n, p.m, 1, p.obj.data(), p.rhs.data(), p.sense.data(),
                        c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), p.lb.data(),
                        p.ub.data(), p.rng.data()),
              0);
    return lp;
}

bool close(double a, double b) { return std::fabs(a - b) <= 1e-6 * (1 + std::fabs(a) + std::fabs(b)); }

// The stored solution against its basis and the model; the column statuses are returned.
void check_solution(QVRENVptr env, QVRLPptr lp, const Lp &p, std::vector<int> *cstat,
                    std::vector<int> *rstat) {
    const int m = p.m, n = p.n;
    cstat->assign(n, -1);
    rstat->assign(m, -1);
    ASSERT_EQ(QVRgetbase(env, lp, cstat->data(), rstat->data()), 0);
    int basics = 0;
    for (int s : *cstat) basics += s == 1;
    for (int s : *rstat) basics += s == 1;
    EXPECT_EQ(basics, m);
    std::vector<double> x(n), pi(m), slack(m), dj(n);
    int stat = 0;
    double obj = 0;
    ASSERT_EQ(QVRsolution(env, lp, &stat, &obj, x.data(), pi.data(), slack.data(), dj.data()), 0);
    for (int j = 0; j < n; ++j) {
        const int s = (*cstat)[j];
        if (s == 0 || s == 2) {
            EXPECT_TRUE(close(x[j], s == 0 ? p.lb[j] : p.ub[j])) << "column " << j;
        }
    }
    for (int i = 0; i < m; ++i) {
        double act = 0;
        for (int j = 0; j < n; ++j) act += p.a[i][j] * x[j];
        const double sl = p.sense[i] == 'R' ? act - p.rhs[i] : p.rhs[i] - act;
        EXPECT_TRUE(close(slack[i], sl)) << "row " << i << ": " << slack[i] << " vs " << sl;
        if ((*rstat)[i] == 1) continue;
        double at = 0;
        if (p.sense[i] == 'R') at = (*rstat)[i] == 2 ? std::max(0.0, p.rng[i]) : std::min(0.0, p.rng[i]);
        EXPECT_TRUE(close(sl, at)) << "nonbasic row " << i << " status " << (*rstat)[i];
    }
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    ASSERT_EQ(QVRsolninfo(env, lp, &method, &type, &pfeas, &dfeas), 0);
    if (!pfeas) return;   // duals of a primal phase 1 belong to its own costs
    double cx = 0;
    for (int j = 0; j < n; ++j) {
        double d = p.obj[j];
        for (int i = 0; i < m; ++i) d -= p.a[i][j] * pi[i];
        cx += p.obj[j] * x[j];
        EXPECT_TRUE(close(dj[j], d)) << "column " << j << ": " << dj[j] << " vs " << d;
        if ((*cstat)[j] == 1) {
            EXPECT_TRUE(close(d, 0.0)) << "basic column " << j;
        }
    }
    for (int i = 0; i < m; ++i) {
        if ((*rstat)[i] == 1) {
            EXPECT_TRUE(close(pi[i], 0.0)) << "basic row " << i;
        }
    }
    EXPECT_TRUE(close(obj, cx));
}

TEST(AdvPivotRandom, EveryCallLeavesTheSolutionOfItsBasis) {
    TestEnv t;
    QVRENVptr env = t.env;
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Lp p = make_lp(seed);
        Rng r(seed + 1000);
        QVRsetintparam(env, QVR_PARAM_PREIND, 0);
        QVRsetintparam(env, QVR_PARAM_SCAIND, r.pick(-1, 1));
        QVRsetintparam(env, QVR_PARAM_ITLIM, 2100000000);
        QVRLPptr cold = load(env, p);
        ASSERT_EQ(QVRdualopt(env, cold), 0);
        const int cold_stat = QVRgetstat(env, cold);
        double cold_obj = 0;
        QVRgetobjval(env, cold, &cold_obj);
        QVRfreeprob(env, &cold);

        QVRsetintparam(env, QVR_PARAM_PREIND, r.pick(0, 1));
        QVRLPptr lp = load(env, p);
        QVRsetintparam(env, QVR_PARAM_ITLIM, r.pick(0, 2) == 0 ? r.pick(0, 3) : 2100000000);
        ASSERT_EQ(r.pick(0, 1) ? QVRprimopt(env, lp) : QVRdualopt(env, lp), 0);
        QVRsetintparam(env, QVR_PARAM_ITLIM, 2100000000);
        if (QVRgetstat(env, lp) != 1) {
            ASSERT_EQ(QVRsetphase2(env, lp), 0);
        }
        std::vector<int> cstat, rstat;
        check_solution(env, lp, p, &cstat, &rstat);
        std::vector<int> fixed;
        for (int j = 0; j < p.n; ++j)
            if (p.lb[j] == p.ub[j]) fixed.push_back(j);
        for (int step = 0; step < 8 && !testing::Test::HasFailure(); ++step) {
            const int op = r.pick(0, 4);
            int rc = 0;
            if (op <= 2) {
                // A nonbasic variable enters, its leaving variable chosen by the ratio test, by
                // the caller or the variable itself for a bound flip.
                const int q = r.pick(-p.m, p.n - 1);
                if ((q >= 0 ? cstat[q] : rstat[-q - 1]) == 1) continue;
                const int mode = r.pick(0, 2);
                int leave = kNone;
                if (mode == 1) {
                    std::vector<int> head(p.m);
                    ASSERT_EQ(QVRgetbhead(env, lp, head.data(), nullptr), 0);
                    leave = head[r.pick(0, p.m - 1)];
                }
                if (mode == 2) leave = q;
                rc = QVRpivot(env, lp, q, leave, 2 * r.pick(0, 1));
            } else if (op == 3) {
                std::vector<int> rows;
                for (int i = 0; i < p.m; ++i)
                    if (r.pick(0, 2) == 0) rows.push_back(i);
                rc = QVRpivotin(env, lp, rows.data(), (int)rows.size());
            } else {
                if (fixed.empty()) continue;
                rc = QVRpivotout(env, lp, fixed.data(), (int)fixed.size());
            }
            ASSERT_TRUE(rc == 0 || rc == 1267) << "op " << op << " returned " << rc;
            SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
            check_solution(env, lp, p, &cstat, &rstat);
        }
        ASSERT_EQ(QVRdualopt(env, lp), 0);
        EXPECT_EQ(QVRgetstat(env, lp) == 1, cold_stat == 1);
        double obj = 0;
        if (cold_stat == 1) {
            EXPECT_EQ(QVRgetobjval(env, lp, &obj), 0);
            EXPECT_TRUE(close(obj, cold_obj));
        }
        QVRfreeprob(env, &lp);
    }
}

}  // namespace

namespace {

// The model with its rows and columns multiplied by powers of two, so that scaling moves
// every factor away from 1.
Lp spread(Lp p, uint64_t seed) {
    Rng r(seed + 5000);
    std::vector<double> rs(p.m), cs(p.n);
    for (double &v : rs) v = std::ldexp(1.0, r.pick(-5, 5));
    for (double &v : cs) v = std::ldexp(1.0, r.pick(-5, 5));
    for (int i = 0; i < p.m; ++i) {
        for (int j = 0; j < p.n; ++j) p.a[i][j] *= rs[i] * cs[j];
        p.rhs[i] *= rs[i];
        p.rng[i] *= rs[i];
    }
    for (int j = 0; j < p.n; ++j) {
        p.obj[j] *= cs[j];
        if (p.lb[j] > -kInf) p.lb[j] /= cs[j];
        if (p.ub[j] < kInf) p.ub[j] /= cs[j];
    }
    return p;
}

// The primal ratio tests of every nonbasic variable under one optimal basis, unscaled and
// under both scalings: the same codes and the same steps in the caller's units.
TEST(AdvPivotRandom, PrimalStepsDoNotDependOnTheScaling) {
    TestEnv t;
    QVRENVptr env = t.env;
    QVRsetintparam(env, QVR_PARAM_PREIND, 0);
    int compared = 0;
    for (uint64_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Lp p = spread(make_lp(seed), seed);
        QVRsetintparam(env, QVR_PARAM_SCAIND, -1);
        QVRLPptr solved = load(env, p);
        ASSERT_EQ(QVRdualopt(env, solved), 0);
        if (QVRgetstat(env, solved) != 1) {
            QVRfreeprob(env, &solved);
            continue;
        }
        std::vector<int> cstat(p.n), rstat(p.m);
        ASSERT_EQ(QVRgetbase(env, solved, cstat.data(), rstat.data()), 0);
        QVRfreeprob(env, &solved);
        std::vector<int> idx;
        for (int j = 0; j < p.n; ++j)
            if (cstat[j] != 1) idx.push_back(j);
        for (int i = 0; i < p.m; ++i)
            if (rstat[i] != 1) idx.push_back(-i - 1);
        if (idx.empty()) continue;
        const int k = (int)idx.size();
        std::vector<double> ref[2];
        std::vector<int> ref_code[2];
        for (int scaind : {-1, 0, 1}) {
            SCOPED_TRACE(testing::Message() << "SCAIND " << scaind);
            QVRsetintparam(env, QVR_PARAM_SCAIND, scaind);
            QVRLPptr lp = load(env, p);
            ASSERT_EQ(QVRcopybase(env, lp, cstat.data(), rstat.data()), 0);
            QVRsetintparam(env, QVR_PARAM_ITLIM, 0);
            ASSERT_EQ(QVRdualopt(env, lp), 0);
            QVRsetintparam(env, QVR_PARAM_ITLIM, 2100000000);
            std::vector<int> list = idx, code[2] = {std::vector<int>(k), std::vector<int>(k)};
            std::vector<double> step[2] = {std::vector<double>(k), std::vector<double>(k)};
            ASSERT_EQ(QVRpratio(env, lp, list.data(), k, step[0].data(), step[1].data(), nullptr,
                                nullptr, nullptr, nullptr, code[1].data(), code[0].data()),
                      0);
            QVRfreeprob(env, &lp);
            if (scaind == -1) {
                for (int s = 0; s < 2; ++s) {
                    ref[s] = step[s];
                    ref_code[s] = code[s];
                }
                continue;
            }
            for (int s = 0; s < 2; ++s)
                for (int q = 0; q < k; ++q) {
                    SCOPED_TRACE(testing::Message() << idx[q] << (s ? " up" : " down"));
                    EXPECT_EQ(code[s][q], ref_code[s][q]);
                    if (ref[s][q] >= 1e75) {
                        EXPECT_EQ(step[s][q], ref[s][q]);
                    } else {
                        EXPECT_NEAR(step[s][q], ref[s][q], 1e-9 * (1 + std::fabs(ref[s][q])));
                    }
                    ++compared;
                }
        }
    }
    EXPECT_GT(compared, 1000);
}

}  // namespace
