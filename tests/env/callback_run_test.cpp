#include <gtest/gtest.h>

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
