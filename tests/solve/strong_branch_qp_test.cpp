// Strong branching of node problems with a quadratic objective, through the core: the
// estimates against full re-solves of the QP with the bound changed, the problem and its KKT
// program left as they were, the errors, and the threaded layout against the serial one.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../qp/qp_fixture.h"
#include "env/env.h"
#include "env/params.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "simplex/qp_work.h"
#include "simplex/simplex_work.h"
#include "solve/strong_branch.h"

namespace {

using Maker = std::function<void(QpCase &)>;

// SBQP: min x^2 + y^2 - 0.8x - 3.4y + w on 0 <= x, y, w <= 5 with x + y <= 10 (optimum -3.05
// at x 0.4, y 1.7, w 0); sense -1 gives the maximisation twin with every term negated.
void make_sbqp(QpCase &p, int sense = 1) {
    const double s = sense;
    std::vector<double> c = {-0.8 * s, -3.4 * s, 1.0 * s};
    QVRchgobj(p.env, p.lp, 3, std::vector<int>{0, 1, 2}.data(), c.data());
    std::vector<double> ub(3, 5.0);
    std::vector<char> lu(3, 'U');
    QVRchgbds(p.env, p.lp, 3, std::vector<int>{0, 1, 2}.data(), lu.data(), ub.data());
    QVRchgobjsen(p.env, p.lp, sense);
    p.row({1, 1, 0}, 'L', 10.0);
    p.diag({2.0 * s, 2.0 * s, 0.0});
}

int core(QpCase &p, const std::vector<int> &cand, std::vector<double> *down,
         std::vector<double> *up, int itlim = 50, int threads = 1, const char *ctype = nullptr,
         std::vector<int> *dcnt = nullptr, std::vector<int> *ucnt = nullptr) {
    down->assign(cand.size(), 0.0);
    up->assign(cand.size(), 0.0);
    if (dcnt) dcnt->assign(cand.size(), 9);
    if (ucnt) ucnt->assign(cand.size(), 9);
    return sb_strong_branch_core(p.env, p.lp, ctype, cand.data(), (int)cand.size(),
                                 down->data(), up->data(), dcnt ? dcnt->data() : nullptr,
                                 ucnt ? ucnt->data() : nullptr, itlim, 0, threads);
}

// What a strong-branching call must leave as it found: the node's status, objective and
// values, the KKT program's status, flags, basis, bounds, right-hand side, offset, factor and
// working arrays, and the parameters the trials change.
struct Snapshot {
    int stat = 0, kstat = 0, pfeas = 0, dfeas = 0;
    double obj = 0, offset = 0;
    std::vector<double> x, lb, ub, rhs, wlower, wupper, wrhs;
    std::vector<int> cstat, head, headpos, ints;
    std::vector<double> dbls;
    const LuFactor *factor = nullptr;
    int updates = -1;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(QpCase &p) {
    Snapshot s;
    s.x.assign(p.n, 0.0);
    EXPECT_EQ(QVRsolution(p.env, p.lp, &s.stat, &s.obj, s.x.data(), nullptr, nullptr, nullptr),
              0);
    const Problem *k = p.kkt();
    EXPECT_NE(k, nullptr);
    if (!k) return s;
    const LpData *d = k->data;
    s.kstat = k->status;
    s.pfeas = k->solution->primal_feasible;
    s.dfeas = k->solution->dual_feasible;
    s.offset = d->obj_offset;
    s.lb.assign(d->lb, d->lb + d->range_end);
    s.ub.assign(d->ub, d->ub + d->range_end);
    s.rhs.assign(d->rhs, d->rhs + d->rows);
    s.cstat.assign(k->solution->cstat, k->solution->cstat + d->range_end);
    s.head.assign(k->solution->head, k->solution->head + d->rows);
    const QpSimplexWork *w = k->qp_work;
    s.headpos.assign(w->headPos, w->headPos + d->range_end);
    s.wlower.assign(w->lower, w->lower + d->range_end);
    s.wupper.assign(w->upper, w->upper + d->range_end);
    s.wrhs.assign(w->rhs, w->rhs + d->rows);
    s.factor = k->factor;
    s.updates = k->factor ? k->factor->update_count : -1;
    s.ints.push_back(k->work->fixed_count);
    for (int which : {QVR_PARAM_ADVIND, QVR_PARAM_DPRIIND, QVR_PARAM_ITLIM, QVR_PARAM_REINV,
                      (int)kHiddenSpxEarlyAccept}) {
        int v = 0;
        EXPECT_EQ(QVRgetintparam(p.env, which, &v), 0);
        s.ints.push_back(v);
    }
    for (int which : {QVR_PARAM_OBJLLIM, QVR_PARAM_OBJULIM}) {
        double v = 0;
        EXPECT_EQ(QVRgetdblparam(p.env, which, &v), 0);
        s.dbls.push_back(v);
    }
    return s;
}

// The optimum of the QP that make builds with column j's bound changed ('U' or 'L'), by a
// full solve: 1e75 times the sense when infeasible.
double resolve(const Maker &make, int n, int sense, int j, char which, double bound) {
    QpCase q(n);
    make(q);
    // A branch bound beyond the column's other bound is held at it.
    double other = 0;
    if (which == 'U') {
        QVRgetlb(q.env, q.lp, &other, j, j);
        bound = std::max(bound, other);
    } else {
        QVRgetub(q.env, q.lp, &other, j, j);
        bound = std::min(bound, other);
    }
    EXPECT_EQ(QVRchgbds(q.env, q.lp, 1, &j, &which, &bound), 0);
    EXPECT_EQ(QVRdualopt(q.env, q.lp), 0);
    int stat = QVRgetstat(q.env, q.lp);
    double obj = 0;
    if (stat == 3) return 1e75 * sense;
    EXPECT_EQ(QVRsolution(q.env, q.lp, &stat, &obj, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stat, 1);
    return obj;
}

// Every candidate's estimates against full re-solves of its two branches (a candidate
// nonbasic in the node's KKT basis gets -sense x 1e20 in both), by threads.
void expect_resolves(const Maker &make, int n, int sense, const std::vector<int> &threads) {
    QpCase p(n);
    make(p);
    ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
    std::vector<double> x(n);
    ASSERT_EQ(QVRgetx(p.env, p.lp, x.data(), 0, n - 1), 0);
    std::vector<int> cand(n);
    for (int j = 0; j < n; ++j) cand[j] = j;
    for (int t : threads) {
        SCOPED_TRACE(t);
        std::vector<double> down, up;
        ASSERT_EQ(core(p, cand, &down, &up, 1000, t), 0);
        for (int j = 0; j < n; ++j) {
            SCOPED_TRACE(j);
            const bool basic = p.kkt()->solution->cstat[j] == 1;
            if (!basic) {
                EXPECT_EQ(down[j], -sense * 1e20);
                EXPECT_EQ(up[j], -sense * 1e20);
                continue;
            }
            const double fl = std::floor(x[j]);
            EXPECT_NEAR(down[j], resolve(make, n, sense, j, 'U', fl), 1e-6);
            EXPECT_NEAR(up[j], resolve(make, n, sense, j, 'L', fl + 1), 1e-6);
        }
    }
}

TEST(StrongBranchQp, SbqpEstimatesAndEverythingPutBack) {
    QpCase p(3);
    make_sbqp(p);
    ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
    const Snapshot before = snapshot(p);
    EXPECT_NEAR(before.obj, -3.05, 1e-9);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        std::vector<double> down, up;
        ASSERT_EQ(core(p, {0, 1, 2}, &down, &up), 0);
        EXPECT_NEAR(down[0], -2.89, 1e-6);
        EXPECT_NEAR(down[1], -2.56, 1e-6);
        EXPECT_EQ(down[2], -1e20);
        EXPECT_NEAR(up[0], -2.69, 1e-6);
        EXPECT_NEAR(up[1], -2.96, 1e-6);
        EXPECT_EQ(up[2], -1e20);
        EXPECT_TRUE(snapshot(p) == before);
    }
    // Integer infeasibility counts of the trial solutions: each leaves the other column
    // fractional; the nonbasic w has no trial.
    const char ctype[3] = {'I', 'I', 'I'};
    std::vector<double> down, up;
    std::vector<int> dcnt, ucnt;
    ASSERT_EQ(core(p, {0, 1, 2}, &down, &up, 50, 1, ctype, &dcnt, &ucnt), 0);
    EXPECT_EQ(dcnt, (std::vector<int>{1, 1, -1}));
    EXPECT_EQ(ucnt, (std::vector<int>{1, 1, -1}));
}

TEST(StrongBranchQp, InfeasibleBranchAndTheMaximisationTwin) {
    {
        // With x >= 0.3 as a row, x <= 0 has no solution.
        QpCase p(3);
        make_sbqp(p);
        p.row({1, 0, 0}, 'G', 0.3);
        ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
        std::vector<double> down, up;
        ASSERT_EQ(core(p, {0, 1, 2}, &down, &up), 0);
        EXPECT_EQ(down[0], 1e75);
        EXPECT_NEAR(up[0], -2.69, 1e-6);
    }
    QpCase p(3);
    make_sbqp(p, -1);
    ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
    std::vector<double> down, up;
    ASSERT_EQ(core(p, {0, 1, 2}, &down, &up), 0);
    const double want_down[3] = {2.89, 2.56, 1e20}, want_up[3] = {2.69, 2.96, 1e20};
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(down[j], want_down[j], 1e-6);
        EXPECT_NEAR(up[j], want_up[j], 1e-6);
    }
}

// A callback on the QP simplex runs of a call: it notes what the trials see (they run with
// the branch limit as ITLIM) and may stop them.
struct TrialWatch {
    int itlim = 0;
    int calls = 0;   // callback calls during trials
    int reinv = -1;
    int refactors = 0;
    bool stop = false;
    int sleep_ms = 0;
    static int cb(QVRENVptr env, void *cbdata, int, void *handle) {
        TrialWatch *w = static_cast<TrialWatch *>(handle);
        if (run_lp(env)->itlim != w->itlim) return 0;
        ++w->calls;
        w->reinv = run_lp(env)->reinv;
        const Problem *kkt = static_cast<const Problem *>(cbdata);
        w->refactors = std::max(w->refactors, kkt->work->refactor_count);
        if (w->sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(w->sleep_ms));
        return w->stop ? 1 : 0;
    }
};

TEST(StrongBranchQp, ErrorsLeaveEverythingAsItWas) {
    QpCase p(3);
    make_sbqp(p);
    Capture err;
    QVRCHANNELptr ch = nullptr;
    QVRgetchannels(p.env, nullptr, nullptr, &ch, nullptr);
    QVRaddfuncdest(p.env, ch, &err, Capture::sink);
    std::vector<double> down, up;
    // A node the optimiser leaves at its iteration limit.
    QVRsetintparam(p.env, QVR_PARAM_ITLIM, 0);
    EXPECT_EQ(core(p, {0, 1}, &down, &up), 1252);
    QVRsetintparam(p.env, QVR_PARAM_ITLIM, 2100000000);
    ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
    const Snapshot before = snapshot(p);
    // The export takes linear programs only; the MIP search reaches the core.
    {
        const int good[1] = {0};
        double d[1], u[1];
        EXPECT_EQ(QVRstrongbranch(p.env, p.lp, good, 1, d, u, 50), 1018);
        err.lines.clear();
    }
    // A bad index: printed once, returned negated; the candidates before it are estimated.
    EXPECT_EQ(core(p, {1, 7}, &down, &up), -1201);
    EXPECT_EQ(err.all(), "QOVRA Error  1201: Column index 7 out of range.\n");
    EXPECT_NEAR(down[0], -2.56, 1e-6);
    EXPECT_TRUE(snapshot(p) == before);
    // A stop request during a trial.
    TrialWatch watch;
    watch.itlim = 37;
    watch.stop = true;
    QVRsetlpcallbackfunc(p.env, TrialWatch::cb, &watch);
    EXPECT_EQ(core(p, {0, 1}, &down, &up, 37), 1263);
    EXPECT_EQ(watch.calls, 1);
    QVRsetlpcallbackfunc(p.env, nullptr, nullptr);
    EXPECT_TRUE(snapshot(p) == before);
    // The time limit passed during a timed trial (the clock reads whole milliseconds).
    TrialWatch slow;
    slow.itlim = 50;
    slow.sleep_ms = 5;
    QVRsetlpcallbackfunc(p.env, TrialWatch::cb, &slow);
    QVRsetdblparam(p.env, QVR_PARAM_TILIM, 0.002);
    EXPECT_EQ(core(p, {0, 1}, &down, &up), 1266);
    EXPECT_GT(slow.calls, 0);
    QVRsetdblparam(p.env, QVR_PARAM_TILIM, 1e75);
    QVRsetlpcallbackfunc(p.env, nullptr, nullptr);
    EXPECT_TRUE(snapshot(p) == before);
    std::vector<double> down2, up2;
    ASSERT_EQ(core(p, {0, 1}, &down2, &up2), 0);
    EXPECT_NEAR(down2[0], -2.89, 1e-6);
    EXPECT_NEAR(up2[1], -2.96, 1e-6);
}

TEST(StrongBranchQp, RefactorIntervalAndNoTrialRefactors) {
    QpCase p(3);
    make_sbqp(p);
    QVRsetintparam(p.env, QVR_PARAM_REINV, 10);
    ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
    // (branch limit, REINV the trials run with)
    for (auto [itlim, reinv] : {std::pair{50, 51}, {200, 201}, {201, 10}, {300, 10}}) {
        SCOPED_TRACE(itlim);
        TrialWatch watch;
        watch.itlim = itlim;
        QVRsetlpcallbackfunc(p.env, TrialWatch::cb, &watch);
        std::vector<double> down, up;
        ASSERT_EQ(core(p, {0, 1}, &down, &up, itlim), 0);
        QVRsetlpcallbackfunc(p.env, nullptr, nullptr);
        EXPECT_GT(watch.calls, 0);
        EXPECT_EQ(watch.reinv, reinv);
        EXPECT_EQ(watch.refactors, 0);
        EXPECT_EQ(p.kkt()->work->refactor_count, 0);
        EXPECT_NEAR(up[1], -2.96, 1e-6);
        int v = 0;
        QVRgetintparam(p.env, QVR_PARAM_REINV, &v);
        EXPECT_EQ(v, 10);
    }
}

TEST(StrongBranchQp, CutoffOfAZeroNodeObjective) {
    // min 1e6 (x - y)^2 with x + y = 1 on [0, 1]: the node objective is 0 at x = y = 0.5 and
    // each branch reaches 1e6, beyond an objective limit of 2e5: it stops there and gets the
    // cutoff 1e5, or the limit itself (just beyond it) when that is below 1e5.
    auto make = [](QpCase &q) {
        std::vector<int> idx = {0, 1};
        std::vector<char> u = {'U', 'U'};
        std::vector<double> ub = {1.0, 1.0};
        QVRchgbds(q.env, q.lp, 2, idx.data(), u.data(), ub.data());
        q.row({1, 1}, 'E', 1.0);
        q.quad({2e6, -2e6, -2e6, 2e6});
    };
    for (auto [objulim, cutoff] : {std::pair{2e5, 1e5}, {5e4, 5e4 + 5e-6}}) {
        QpCase p(2);
        make(p);
        ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
        double z = 1;
        ASSERT_EQ(QVRgetobjval(p.env, p.lp, &z), 0);
        ASSERT_NEAR(z, 0.0, 1e-9);
        QVRsetdblparam(p.env, QVR_PARAM_OBJULIM, objulim);
        std::vector<double> down, up;
        ASSERT_EQ(core(p, {0}, &down, &up), 0);
        EXPECT_DOUBLE_EQ(down[0], cutoff);
        EXPECT_DOUBLE_EQ(up[0], cutoff);
        // With the limits lifted for the trials, each reaches its optimum.
        const int cand = 0;
        ASSERT_EQ(sb_strong_branch_core(p.env, p.lp, nullptr, &cand, 1, down.data(), up.data(),
                                        nullptr, nullptr, 50, 1, 1),
                  0);
        EXPECT_NEAR(down[0], 1e6, 1e-6);
        EXPECT_NEAR(up[0], 1e6, 1e-6);
    }
}

// A QP with coupled Q, three kinds of rows and two columns fixed at nonzero values, which the
// trials move into the right-hand side and the objective offset.
void make_coupled(QpCase &q, unsigned seed, int sense, double s1 = 1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = q.n;
    std::vector<double> l(n * n), qm(n * n, 0.0), c(n), lb(n, 0.0), ub(n, 4.0);
    for (double &v : l) v = u(rng);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) qm[i * n + j] += l[i * n + k] * l[j * n + k];
            if (i == j) qm[i * n + j] += 0.5;
            qm[i * n + j] *= sense;
        }
    for (int j = 0; j < n; ++j) c[j] = sense * 6.0 * u(rng);
    // Column 1 in units of s1: its coefficients times s1, its bounds divided by it.
    for (int i = 0; i < n; ++i) {
        qm[i * n + 1] *= s1;
        qm[1 * n + i] *= s1;
    }
    c[1] *= s1;
    ub[1] /= s1;
    lb[n - 1] = ub[n - 1] = 1.5;
    lb[n - 2] = ub[n - 2] = 2.0;
    std::vector<int> idx(n);
    for (int j = 0; j < n; ++j) idx[j] = j;
    std::vector<char> lo(n, 'L'), up(n, 'U');
    QVRchgobj(q.env, q.lp, n, idx.data(), c.data());
    QVRchgbds(q.env, q.lp, n, idx.data(), lo.data(), lb.data());
    QVRchgbds(q.env, q.lp, n, idx.data(), up.data(), ub.data());
    QVRchgobjsen(q.env, q.lp, sense);
    std::vector<double> ones(n, 1.0);
    ones[1] = s1;
    q.row(ones, 'L', 9.0);
    std::vector<double> a(n), b(n, 0.0);
    for (double &v : a) v = u(rng);
    b[0] = 1.0;
    a[1] *= s1;
    b[1] = s1;
    q.row(a, 'G', -3.0);
    q.row(b, 'E', 2.5);
    q.quad(qm);
}

TEST(StrongBranchQp, EstimatesAreTheBranchOptima) {
    // (columns, units of column 1): the badly scaled column makes a scaled KKT program.
    for (auto [n, s1] : {std::pair{6, 1.0}, {12, 1.0}, {6, 1e-3}, {8, 1e3}})
        for (unsigned seed : {1u, 2u, 3u, 4u}) {
            for (int sense : {1, -1}) {
                SCOPED_TRACE(testing::Message() << n << " " << s1 << " " << seed << " " << sense);
                const Maker make = [seed, sense, s1](QpCase &q) {
                    make_coupled(q, seed, sense, s1);
                };
                expect_resolves(make, n, sense, {1, 2, 4});
            }
        }
}

TEST(StrongBranchQp, TrialsThatFixTheCandidate) {
    // x near its upper bound 5 and y near its lower bound 0, coupled through Q, with z fixed at
    // 1.5: the up branch of x and the down branch of y fix them, at 5 (moved into the
    // right-hand side and the offset during the trial) and at 0.
    const Maker make = [](QpCase &q) {
        std::vector<int> idx = {0, 1, 2};
        std::vector<double> c = {-9.6, -2.13, 0.4}, lb = {0, 0, 1.5}, ub = {5, 5, 1.5};
        std::vector<char> lo(3, 'L'), up(3, 'U');
        QVRchgobj(q.env, q.lp, 3, idx.data(), c.data());
        QVRchgbds(q.env, q.lp, 3, idx.data(), lo.data(), lb.data());
        QVRchgbds(q.env, q.lp, 3, idx.data(), up.data(), ub.data());
        q.row({1, 1, 1}, 'L', 20.0);
        q.quad({2, 0.3, 0.2, 0.3, 2, 0.1, 0.2, 0.1, 1});
    };
    expect_resolves(make, 3, 1, {1, 2});
}

TEST(StrongBranchQp, IterationLimitedEstimatesLieBetweenTheNodeAndTheBranchOptima) {
    // The dual runs only raise the objective (lower it when maximising) towards the optimum of
    // the branch: stopped early, a trial's estimate lies between the two.
    for (int sense : {1, -1}) {
        SCOPED_TRACE(sense);
        const Maker make = [sense](QpCase &q) { make_coupled(q, 3, sense); };
        const int n = 12;
        QpCase p(n);
        make(p);
        ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
        double z = 0;
        std::vector<double> x(n);
        ASSERT_EQ(QVRgetobjval(p.env, p.lp, &z), 0);
        ASSERT_EQ(QVRgetx(p.env, p.lp, x.data(), 0, n - 1), 0);
        std::vector<int> cand(n);
        for (int j = 0; j < n; ++j) cand[j] = j;
        std::vector<double> down, up;
        ASSERT_EQ(core(p, cand, &down, &up, 1), 0);
        int strict = 0;
        for (int j = 0; j < n; ++j) {
            if (p.kkt()->solution->cstat[j] != 1) continue;
            SCOPED_TRACE(j);
            const double fl = std::floor(x[j]);
            const double full[2] = {resolve(make, n, sense, j, 'U', fl),
                                    resolve(make, n, sense, j, 'L', fl + 1)};
            const double est[2] = {down[j], up[j]};
            for (int b = 0; b < 2; ++b) {
                EXPECT_GE(sense * est[b], sense * z - 1e-9);
                EXPECT_LE(sense * est[b], sense * full[b] + 1e-6);
                strict += std::fabs(est[b] - full[b]) > 1e-6;
            }
        }
        EXPECT_GT(strict, 0);   // some trial stopped short of its optimum
    }
}

TEST(StrongBranchQp, ThreadsGiveTheSerialEstimatesRepeatedly) {
    const Maker make = [](QpCase &q) { make_coupled(q, 7, 1); };
    QpCase p(6);
    make(p);
    ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
    const std::vector<int> cand = {0, 1, 2, 3, 0, 2, 1, 3};
    std::vector<double> down0, up0;
    ASSERT_EQ(core(p, cand, &down0, &up0, 50, 1), 0);
    for (int round = 0; round < 3; ++round)
        for (int t : {2, 4}) {
            SCOPED_TRACE(t);
            std::vector<double> down, up;
            ASSERT_EQ(core(p, cand, &down, &up, 50, t), 0);
            for (size_t i = 0; i < cand.size(); ++i) {
                EXPECT_NEAR(down[i], down0[i], 1e-9);
                EXPECT_NEAR(up[i], up0[i], 1e-9);
            }
        }
}

}  // namespace

namespace {

// Public QPs: the estimates of up to eight fractional basic columns against full re-solves of
// the model with the bound changed, and in threads against the serial ones.
TEST(StrongBranchQp, PublicModelsAgreeWithReSolves) {
    const std::string dir = std::string(QOVRA_DATA) + "/maros-meszaros";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no QP models: " << dir << " is absent";
    int checked = 0;
    for (const char *name : {"QAFIRO", "HS118", "QADLITTL", "QSC205", "QPCBLEND", "LOTSCHD",
                             "CVXQP1_S", "DUAL1", "PRIMAL1", "QBANDM", "QISRAEL", "QSHIP04S",
                             "QSCFXM2", "GOULDQP2"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name + ".qps.gz";
        ResultsEnv e;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(e.env, &status, "node");
        ASSERT_EQ(QVRreadcopyprob(e.env, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(QVRdualopt(e.env, lp), 0);
        ASSERT_EQ(QVRgetstat(e.env, lp), 1);
        const int n = QVRgetnumcols(e.env, lp);
        std::vector<double> x(n), lb(n), ub(n);
        ASSERT_EQ(QVRgetx(e.env, lp, x.data(), 0, n - 1), 0);
        QVRgetlb(e.env, lp, lb.data(), 0, n - 1);
        QVRgetub(e.env, lp, ub.data(), 0, n - 1);
        std::vector<int> cand;
        for (int j = 0; j < n && cand.size() < 8; ++j)
            if (lp->qp->kkt->solution->cstat[j] == 1 && std::fabs(x[j] - std::round(x[j])) > 1e-3)
                cand.push_back(j);
        checked += (int)cand.size();
        std::vector<double> down(cand.size()), up(cand.size());
        ASSERT_EQ(sb_strong_branch_core(e.env, lp, nullptr, cand.data(), (int)cand.size(),
                                        down.data(), up.data(), nullptr, nullptr, 100000, 0, 1),
                  0);
        for (int threads : {2, 4}) {
            std::vector<double> tdown(cand.size()), tup(cand.size());
            ASSERT_EQ(sb_strong_branch_core(e.env, lp, nullptr, cand.data(), (int)cand.size(),
                                            tdown.data(), tup.data(), nullptr, nullptr, 100000,
                                            0, threads),
                      0);
            for (size_t t = 0; t < cand.size(); ++t) {
                EXPECT_NEAR(tdown[t], down[t], 1e-6 * std::max(1.0, std::fabs(down[t])));
                EXPECT_NEAR(tup[t], up[t], 1e-6 * std::max(1.0, std::fabs(up[t])));
            }
        }
        for (size_t t = 0; t < cand.size(); ++t) {
            const int j = cand[t];
            SCOPED_TRACE(j);
            const double fl = std::floor(x[j]);
            const double bound[2] = {std::max(fl, lb[j]), std::min(fl + 1, ub[j])};
            const char which[2] = {'U', 'L'};
            const double est[2] = {down[t], up[t]};
            for (int b = 0; b < 2; ++b) {
                QVRLPptr q = QVRcloneprob(e.env, lp, &status);
                ASSERT_NE(q, nullptr);
                ASSERT_EQ(QVRchgbds(e.env, q, 1, &j, &which[b], &bound[b]), 0);
                ASSERT_EQ(QVRdualopt(e.env, q), 0);
                const int stat = QVRgetstat(e.env, q);
                // A branch of a bounded convex QP is bounded: presolve's "infeasible or
                // unbounded" is an infeasible branch.
                double want = 1e75;
                if (stat != 3 && stat != 4) {
                    EXPECT_EQ(stat, 1);
                    ASSERT_EQ(QVRgetobjval(e.env, q, &want), 0);
                }
                EXPECT_NEAR(est[b], want, 1e-6 * std::max(1.0, std::fabs(want)));
                QVRfreeprob(e.env, &q);
            }
        }
        QVRfreeprob(e.env, &lp);
    }
    EXPECT_GT(checked, 8);
}

}  // namespace
