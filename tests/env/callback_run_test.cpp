#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "capture.h"
#include "env/callbacks.h"

namespace {

// What a callback saw on each call of one optimiser run.
struct Seen {
    int calls = 0;
    int stop_after = -1;          // return 1 once this many calls were made
    std::vector<int> where, status, itcnt, dual_feas;
    std::vector<double> dual_obj, primal_inf;
    void *user = nullptr;
};

int record(QVRENVptr env, void *cbdata, int wherefrom, void *handle) {
    Seen *s = static_cast<Seen *>(handle);
    ++s->calls;
    s->where.push_back(wherefrom);
    int it = -1, feas = -1, bad = 0;
    double obj = 0, inf = 0;
    void *user = nullptr;
    int st = QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_ITCOUNT, &it);
    st |= QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_DUAL_FEAS, &feas);
    st |= QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_DUAL_OBJ, &obj);
    st |= QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_PRIMAL_INFMEAS, &inf);
    st |= QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_DUAL_INFMEAS, &inf);
    st |= QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_USER_PROBLEM, &user);
    // The dual simplex does not answer the primal-side items.
    bad = QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_PRIMAL_FEAS, &feas);
    s->status.push_back(st == 0 && bad == 1003 ? 0 : 1);
    s->itcnt.push_back(it);
    s->dual_feas.push_back(feas);
    s->dual_obj.push_back(obj);
    s->user = user;
    return s->stop_after >= 0 && s->calls >= s->stop_after;
}

// min x + y s.t. x + 2y >= 2, 3x + y >= 3, x, y >= 0: optimum 1.4 at (0.8, 0.6).
QVRLPptr small_lp(QVRENVptr env) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "cb");
    double obj[2] = {1, 1}, rhs[2] = {2, 3}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
    double val[4] = {1, 3, 2, 1};
    int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    char sense[2] = {'G', 'G'};
    EXPECT_EQ(QVRcopylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr),
              0);
    EXPECT_EQ(QVRsetintparam(env, QVR_PARAM_PREIND, 0), 0);
    return lp;
}

}  // namespace

TEST(CallbackRun, DualSimplexAnswersItsItemsDuringTheRun) {
    TestEnv t;
    Seen seen;
    QVRLPptr lp = small_lp(t.env);
    ASSERT_EQ(QVRsetlpcallbackfunc(t.env, record, &seen), 0);
    ASSERT_EQ(QVRdualopt(t.env, lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, lp), 1);
    ASSERT_GT(seen.calls, 0);
    for (int k = 0; k < seen.calls; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(seen.where[k], QVR_CALLBACK_DUAL);
        EXPECT_EQ(seen.status[k], 0);
        EXPECT_TRUE(seen.dual_feas[k] == 0 || seen.dual_feas[k] == 1);
        if (k > 0) { EXPECT_GE(seen.itcnt[k], seen.itcnt[k - 1]); }
        // A dual feasible basis bounds the minimum from below.
        if (seen.dual_feas[k] == 1) { EXPECT_LE(seen.dual_obj[k], 1.4 + 1e-6); }
    }
    EXPECT_EQ(seen.user, lp);
    QVRfreeprob(t.env, &lp);
}

TEST(CallbackRun, NonzeroResultOrStopCellEndsTheRun) {
    TestEnv t;
    {
        Seen seen;
        seen.stop_after = 1;
        QVRLPptr lp = small_lp(t.env);
        ASSERT_EQ(QVRsetlpcallbackfunc(t.env, record, &seen), 0);
        QVRdualopt(t.env, lp);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_NE(QVRgetstat(t.env, lp), 1);
        QVRfreeprob(t.env, &lp);
    }
    {
        Seen seen;
        int cell = 1;
        QVRLPptr lp = small_lp(t.env);
        ASSERT_EQ(QVRsetlpcallbackfunc(t.env, record, &seen), 0);
        ASSERT_EQ(cb_set_stop_flag(t.env, &cell), 0);
        QVRdualopt(t.env, lp);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_NE(QVRgetstat(t.env, lp), 1);
        ASSERT_EQ(cb_set_stop_flag(t.env, nullptr), 0);
        QVRfreeprob(t.env, &lp);
    }
}

namespace {

// Every call of a run: where it came from and the problem item 17 names. Asks once for a stop,
// at a given call.
struct Trace {
    std::mutex lock;   // the concurrent optimiser calls from several threads
    std::vector<int> where;
    std::vector<void *> user;
    int stop_at = -1;   // number of the call that asks for the stop
    bool stopped = false;
    static int fn(QVRENVptr env, void *cbdata, int wherefrom, void *handle) {
        Trace *t = static_cast<Trace *>(handle);
        void *user = nullptr;
        if (QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_USER_PROBLEM, &user))
            user = nullptr;
        std::lock_guard<std::mutex> hold(t->lock);
        t->where.push_back(wherefrom);
        t->user.push_back(user);
        if (t->stopped || static_cast<int>(t->where.size()) != t->stop_at) return 0;
        t->stopped = true;
        return 1;
    }
};

QVRLPptr read_small_lp(QVRENVptr env) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "small");
    const std::string file = std::string(QOVRA_FIXTURES) + "/small_lp.mps";
    EXPECT_EQ(QVRreadcopyprob(env, lp, file.c_str(), nullptr), 0);
    return lp;
}

}  // namespace

// Whichever working problem an optimiser calls back on (the presolved problem, the sifting
// work LP, a concurrent thread's copy, the zero-cost copy on which the dual simplex tells an
// unbounded problem from an infeasible one), item 17 names the caller's problem.
TEST(CallbackRun, EveryCallNamesTheCallersProblem) {
    struct Case {
        bool unbounded;
        int method, preind, stat;
    };
    for (const Case c : {Case{false, 1, 1, 1}, Case{false, 2, 1, 1}, Case{false, 4, 1, 1},
                         Case{false, 5, 1, 1}, Case{false, 6, 1, 1}, Case{true, 2, 0, 2}}) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " unbounded " << c.unbounded);
        TestEnv t;
        QVRLPptr lp = nullptr;
        if (c.unbounded) {
            // min x0 + x1 with x0 <= 1 free below and x1 <= 1 by its row.
            int status = 0;
            lp = QVRcreateprob(t.env, &status, "unbounded");
            double obj[2] = {1, 1}, rhs[1] = {1}, lb[2] = {-1e20, 0}, ub[2] = {1, 1e20};
            double val[1] = {1};
            int beg[2] = {0, 0}, cnt[2] = {0, 1}, ind[1] = {0};
            char sense[1] = {'L'};
            ASSERT_EQ(QVRcopylp(t.env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                                nullptr),
                      0);
        } else {
            lp = read_small_lp(t.env);
        }
        Trace trace;
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, c.method), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, c.preind), 0);
        // The concurrent optimiser races copies only with more than one thread.
        if (c.method == 6) {
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_THREADS, 3), 0);
        }
        ASSERT_EQ(QVRsetlpcallbackfunc(t.env, Trace::fn, &trace), 0);
        ASSERT_EQ(QVRlpopt(t.env, lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, lp), c.stat);
        ASSERT_FALSE(trace.where.empty());
        for (size_t k = 0; k < trace.where.size(); ++k)
            EXPECT_EQ(trace.user[k], lp) << "call " << k << " where " << trace.where[k];
        QVRfreeprob(t.env, &lp);
    }
}

namespace {

// The model of a file, with its rows dense, to check a point against.
struct DenseModel {
    int n = 0, m = 0;
    std::vector<double> lb, ub, rhs, rng;
    std::vector<char> sense;
    std::vector<std::vector<double>> rows;
};

DenseModel dense_model(QVRENVptr env, QVRLPptr lp) {
    DenseModel d;
    d.n = QVRgetnumcols(env, lp);
    d.m = QVRgetnumrows(env, lp);
    d.lb.resize(d.n);
    d.ub.resize(d.n);
    d.rhs.resize(d.m);
    d.rng.resize(d.m);
    d.sense.resize(d.m);
    EXPECT_EQ(QVRgetlb(env, lp, d.lb.data(), 0, d.n - 1), 0);
    EXPECT_EQ(QVRgetub(env, lp, d.ub.data(), 0, d.n - 1), 0);
    EXPECT_EQ(QVRgetrhs(env, lp, d.rhs.data(), 0, d.m - 1), 0);
    EXPECT_EQ(QVRgetsense(env, lp, d.sense.data(), 0, d.m - 1), 0);
    if (QVRgetrngval(env, lp, d.rng.data(), 0, d.m - 1)) d.rng.assign(d.m, 0.0);   // no ranges
    const int nz = QVRgetnumnz(env, lp);
    std::vector<int> beg(d.n + 1), ind(nz);
    std::vector<double> val(nz);
    int got = 0, surplus = 0;
    EXPECT_EQ(QVRgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                         d.n - 1),
              0);
    beg[d.n] = got;
    d.rows.assign(d.m, std::vector<double>(d.n, 0.0));
    for (int j = 0; j < d.n; ++j)
        for (int k = beg[j]; k < beg[j + 1]; ++k) d.rows[ind[k]][j] = val[k];
    return d;
}

// Whether x lies within the bounds and satisfies the rows, up to tol.
bool within(const DenseModel &d, const std::vector<double> &x, double tol) {
    for (int j = 0; j < d.n; ++j)
        if (x[j] < d.lb[j] - tol || x[j] > d.ub[j] + tol) return false;
    for (int i = 0; i < d.m; ++i) {
        double ax = 0.0;
        for (int j = 0; j < d.n; ++j) ax += d.rows[i][j] * x[j];
        const double r = d.rhs[i];
        const double lo = d.sense[i] == 'L' ? -1e30 : d.sense[i] == 'R' ? r + std::min(d.rng[i], 0.0) : r;
        const double up = d.sense[i] == 'G' ? 1e30 : d.sense[i] == 'R' ? r + std::max(d.rng[i], 0.0) : r;
        if (ax < lo - tol || ax > up + tol) return false;
    }
    return true;
}

}  // namespace

// A callback that asks once for a stop, at whichever call of a run, ends the run there: no
// call follows (none from the solve after postsolve, none from a later sifting step), the
// status is 13, a primal-feasible flag stands only for a point within the bounds and rows,
// and the run resumed from there reaches the cold run's optimum.
TEST(CallbackRun, AStopAtAnyCallEndsTheRun) {
    for (const char *file : {"small_lp.mps", "callback_stop_a.lp", "callback_stop_b.lp"})
        for (int method : {1, 2, 4, 5})
            for (int preind : {0, 1}) {
                SCOPED_TRACE(testing::Message() << file << " method " << method << " preind "
                                                << preind);
                TestEnv t;
                const std::string path = std::string(QOVRA_FIXTURES) + "/" + file;
                ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, method), 0);
                ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, preind), 0);
                auto solve = [&](Trace *trace, QVRLPptr *lp) {
                    int status = 0;
                    *lp = QVRcreateprob(t.env, &status, "stop");
                    ASSERT_EQ(QVRreadcopyprob(t.env, *lp, path.c_str(), nullptr), 0);
                    ASSERT_EQ(QVRsetlpcallbackfunc(t.env, Trace::fn, trace), 0);
                    ASSERT_EQ(QVRlpopt(t.env, *lp), 0);
                    ASSERT_EQ(QVRsetlpcallbackfunc(t.env, nullptr, nullptr), 0);
                };
                Trace cold;
                QVRLPptr lp = nullptr;
                solve(&cold, &lp);
                ASSERT_EQ(QVRgetstat(t.env, lp), 1);
                double obj = 0;
                ASSERT_EQ(QVRgetobjval(t.env, lp, &obj), 0);
                const DenseModel d = dense_model(t.env, lp);
                QVRfreeprob(t.env, &lp);
                for (size_t k = 1; k <= cold.where.size(); ++k) {
                    SCOPED_TRACE(testing::Message() << "stop at call " << k << " where "
                                                    << cold.where[k - 1]);
                    Trace trace;
                    trace.stop_at = static_cast<int>(k);
                    solve(&trace, &lp);
                    EXPECT_EQ(trace.where.size(), k);
                    EXPECT_EQ(QVRgetstat(t.env, lp), 13);
                    int type = 0, pfeas = 0;
                    ASSERT_EQ(QVRsolninfo(t.env, lp, nullptr, &type, &pfeas, nullptr), 0);
                    if (type != 0 && pfeas == 1) {
                        std::vector<double> x(d.n);
                        ASSERT_EQ(QVRgetx(t.env, lp, x.data(), 0, d.n - 1), 0);
                        EXPECT_TRUE(within(d, x, 1e-6));
                    }
                    ASSERT_EQ(QVRlpopt(t.env, lp), 0);
                    double again = 0;
                    EXPECT_EQ(QVRgetstat(t.env, lp), 1);
                    ASSERT_EQ(QVRgetobjval(t.env, lp, &again), 0);
                    EXPECT_NEAR(again, obj, 1e-7 * (1 + std::fabs(obj)));
                    QVRfreeprob(t.env, &lp);
                }
            }
}
