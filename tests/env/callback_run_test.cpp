#include <gtest/gtest.h>

#include <algorithm>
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

// Every call of a run: where it came from and the problem item 17 names. Stops the run once,
// at its first call from stop_where (any where code but presolve's when 0).
struct Trace {
    std::mutex lock;   // the concurrent optimiser calls from several threads
    std::vector<int> where;
    std::vector<void *> user;
    int stop_where = -1;
    bool stopped = false;
    static int fn(QVRENVptr env, void *cbdata, int wherefrom, void *handle) {
        Trace *t = static_cast<Trace *>(handle);
        void *user = nullptr;
        if (QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_USER_PROBLEM, &user))
            user = nullptr;
        std::lock_guard<std::mutex> hold(t->lock);
        t->where.push_back(wherefrom);
        t->user.push_back(user);
        const bool hit = t->stop_where == 0 ? wherefrom != QVR_CALLBACK_PRESOLVE
                                            : wherefrom == t->stop_where;
        if (t->stopped || !hit) return 0;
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
        ASSERT_EQ(QVRsetlpcallbackfunc(t.env, Trace::fn, &trace), 0);
        ASSERT_EQ(QVRlpopt(t.env, lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, lp), c.stat);
        ASSERT_FALSE(trace.where.empty());
        for (size_t k = 0; k < trace.where.size(); ++k)
            EXPECT_EQ(trace.user[k], lp) << "call " << k << " where " << trace.where[k];
        QVRfreeprob(t.env, &lp);
    }
}

// A callback that asks once for a stop while the presolved problem is solved stops the whole
// run: the solve of the caller's problem after postsolve must not go on iterating (nor call
// back again), and a later run reaches the optimum.
TEST(CallbackRun, AStopInThePresolvedSolveEndsTheRun) {
    struct Case {
        int method, stop_where;
    };
    // The barrier's stop falls in the crossover of the presolved problem.
    for (const Case c : {Case{1, QVR_CALLBACK_PRIMAL}, Case{2, QVR_CALLBACK_DUAL},
                         Case{4, QVR_CALLBACK_PRIMAL}}) {
        SCOPED_TRACE(c.method);
        TestEnv t;
        QVRLPptr lp = read_small_lp(t.env);
        Trace trace;
        trace.stop_where = c.stop_where;
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, c.method), 0);
        ASSERT_EQ(QVRsetlpcallbackfunc(t.env, Trace::fn, &trace), 0);
        ASSERT_EQ(QVRlpopt(t.env, lp), 0);
        ASSERT_TRUE(trace.stopped);
        EXPECT_EQ(QVRgetstat(t.env, lp), 13);
        EXPECT_EQ(trace.where.back(), c.stop_where);
        EXPECT_EQ(std::count(trace.where.begin(), trace.where.end(), c.stop_where), 1);
        ASSERT_EQ(QVRsetlpcallbackfunc(t.env, nullptr, nullptr), 0);
        ASSERT_EQ(QVRlpopt(t.env, lp), 0);
        double obj = 0;
        EXPECT_EQ(QVRgetstat(t.env, lp), 1);
        ASSERT_EQ(QVRgetobjval(t.env, lp, &obj), 0);
        EXPECT_NEAR(obj, -10.5, 1e-9);
        QVRfreeprob(t.env, &lp);
    }
}
