// The node-time MIP callbacks through QVRmipopt: registration, how each callback's answer
// steers the search or ends it, the context functions read from inside the callbacks, and the
// cuts and children the cut and branch callbacks make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "env/callback_info.h"
#include "milp_fixture.h"
#include "mip/mcb_context.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"

namespace {

// What a test's callbacks do and what they saw. Each callback runs the test's lambda when one
// is set and records its where codes.
struct Hooks {
    std::function<int(Environment *, void *, int, int *)> simple;   // cut, solve, node callbacks
    std::function<int(Environment *, void *, int, double *, double *, int *, int *)> heuristic;
    std::function<int(Environment *, void *, int, double, double *, int *, int *)> incumbent;
    std::function<int(Environment *, void *, int, int, int, int, int, const double *,
                      const int *, const int *, const char *, const int *, int *)>
        branch;
    std::vector<int> wheres;
    std::map<int, int> deleted;   // sequence number -> calls
    std::vector<void *> deleted_handles;
    int node_index = 0;
};

int simple_cb(QVRENVptr env, void *cbdata, int where, void *handle, int *action) {
    auto *h = static_cast<Hooks *>(handle);
    h->wheres.push_back(where);
    return h->simple ? h->simple(env, cbdata, where, action) : 0;
}

int node_cb(QVRENVptr env, void *cbdata, int where, void *handle, int *index, int *action) {
    auto *h = static_cast<Hooks *>(handle);
    h->wheres.push_back(where);
    const int status = h->simple ? h->simple(env, cbdata, where, action) : 0;
    *index = h->node_index;
    return status;
}

int heuristic_cb(QVRENVptr env, void *cbdata, int where, void *handle, double *obj, double *x,
                 int *check, int *action) {
    auto *h = static_cast<Hooks *>(handle);
    h->wheres.push_back(where);
    return h->heuristic ? h->heuristic(env, cbdata, where, obj, x, check, action) : 0;
}

int incumbent_cb(QVRENVptr env, void *cbdata, int where, void *handle, double obj, double *x,
                 int *accept, int *action) {
    auto *h = static_cast<Hooks *>(handle);
    h->wheres.push_back(where);
    return h->incumbent ? h->incumbent(env, cbdata, where, obj, x, accept, action) : 0;
}

int branch_cb(QVRENVptr env, void *cbdata, int where, void *handle, int type, int sos, int n,
              int bdcnt, const double *est, const int *beg, const int *ind, const char *lu,
              const int *bd, int *action) {
    auto *h = static_cast<Hooks *>(handle);
    h->wheres.push_back(where);
    return h->branch ? h->branch(env, cbdata, where, type, sos, n, bdcnt, est, beg, ind, lu, bd,
                                 action)
                     : 0;
}

int delete_cb(QVRENVptr, int where, void *handle, int seqnum, void *user_handle) {
    auto *h = static_cast<Hooks *>(handle);
    h->wheres.push_back(where);
    ++h->deleted[seqnum];
    h->deleted_handles.push_back(user_handle);
    return 0;
}

int count(const std::vector<int> &v, int x) {
    int n = 0;
    for (int y : v) n += y == x;
    return n;
}

// Every cut and heuristic of the library off, so that what the callbacks do is all that
// happens beyond branching.
void plain(Milp &m) {
    for (int p : {QVR_PARAM_CLIQUES, QVR_PARAM_COVERS, QVR_PARAM_FLOWCOVERS, QVR_PARAM_GUBCOVERS,
                  QVR_PARAM_IMPLBD, QVR_PARAM_MIRCUTS, QVR_PARAM_FLOWPATHS, QVR_PARAM_FRACCUTS,
                  QVR_PARAM_HEURFREQ})
        m.set(p, -1);
    m.set(QVR_PARAM_VARSEL, 1);
}

Milp plain_a() {
    Milp m = problem_a('L');
    plain(m);
    return m;
}

// The user cuts in the run's pool (type 10).
std::vector<const CutEntry *> user_cuts(Milp &m) {
    std::vector<const CutEntry *> out;
    const CutStore *g = m.ctx()->cut_pool->global;
    for (int i = 0; i < g->count; ++i)
        if (g->entries[i].type == CUT_USER && g->entries[i].nnz >= 0) out.push_back(&g->entries[i]);
    return out;
}

}  // namespace

TEST(MipCallbacks, Registration) {
    Milp m;
    Hooks h;
    // A bad environment: 1002 without a message; getters clear both outputs.
    EXPECT_EQ(QVRsetcutcallbackfunc(nullptr, simple_cb, &h), 1002);
    EXPECT_EQ(QVRsetdeletenodecallbackfunc(nullptr, delete_cb, &h), 1002);
    EXPECT_EQ(m.t.errors.all(), "");
    QVRCutCallbackFn fn = simple_cb;
    void *handle = &h;
    QVRgetcutcallbackfunc(nullptr, &fn, &handle);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(handle, nullptr);
    // Every pair is kept apart and read back; NULL unregisters.
    ASSERT_EQ(QVRsetbranchcallbackfunc(m.env(), branch_cb, &h), 0);
    ASSERT_EQ(QVRsetbranchnosolncallbackfunc(m.env(), branch_cb, &m), 0);
    ASSERT_EQ(QVRsetnodecallbackfunc(m.env(), node_cb, &h), 0);
    ASSERT_EQ(QVRsetheuristiccallbackfunc(m.env(), heuristic_cb, &h), 0);
    ASSERT_EQ(QVRsetincumbentcallbackfunc(m.env(), incumbent_cb, &h), 0);
    ASSERT_EQ(QVRsetsolvecallbackfunc(m.env(), simple_cb, &h), 0);
    ASSERT_EQ(QVRsetdeletenodecallbackfunc(m.env(), delete_cb, &h), 0);
    QVRBranchCallbackFn b = nullptr;
    QVRgetbranchnosolncallbackfunc(m.env(), &b, &handle);
    EXPECT_EQ(b, branch_cb);
    EXPECT_EQ(handle, &m);
    QVRDeleteNodeCallbackFn d = nullptr;
    QVRgetdeletenodecallbackfunc(m.env(), &d, &handle);
    EXPECT_EQ(d, delete_cb);
    EXPECT_EQ(handle, &h);
    QVRgetcutcallbackfunc(m.env(), &fn, &handle);
    EXPECT_EQ(fn, nullptr);
    ASSERT_EQ(QVRsetdeletenodecallbackfunc(m.env(), nullptr, nullptr), 0);
    QVRgetdeletenodecallbackfunc(m.env(), &d, &handle);
    EXPECT_EQ(d, nullptr);
}

// The common answers: a callback's own error code, any other nonzero value as 1006, and the
// abort action, whichever callback gives them.
TEST(MipCallbacks, ReturnValuesAndAbortEndTheRun) {
    struct Case {
        const char *name;
        int returned, action;
        int code, status;
        const char *error;
    };
    const Case cases[] = {
        {"return 7", 7, 0, 1006, 110, "QOVRA Error  1006: Error during callback.\n"},
        {"return an error code", 1001, 0, 1001, 110, nullptr},
        {"action 1", 0, 1, 0, 114, ""},
        {"action 3", 0, 3, 1006, 110, "QOVRA Error  1006: Error during callback.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Milp m = plain_a();
        Hooks h;
        h.simple = [&](Environment *, void *, int, int *action) {
            *action = c.action;
            return c.returned;
        };
        ASSERT_EQ(QVRsetcutcallbackfunc(m.env(), simple_cb, &h), 0);
        EXPECT_EQ(m.solve(), c.code);
        EXPECT_EQ(m.status(), c.status);
        if (c.error) {
            EXPECT_EQ(m.t.errors.all(), c.error);
        }
        EXPECT_EQ(h.wheres.at(0), 106);
    }
}

TEST(MipCallbacks, IncumbentCallbackRejects) {
    Milp m = plain_a();
    Hooks h;
    h.incumbent = [](Environment *, void *, int, double, double *, int *accept, int *) {
        *accept = 0;
        return 0;
    };
    ASSERT_EQ(QVRsetincumbentcallbackfunc(m.env(), incumbent_cb, &h), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 103);
    EXPECT_GT(count(h.wheres, 111), 0);
    EXPECT_EQ(count(h.wheres, 111), static_cast<int>(h.wheres.size()));
}

// A heuristic solution becomes the incumbent (after the incumbent callback saw it); with the
// check flag an infeasible one does not; an abort once an incumbent exists ends with 113.
TEST(MipCallbacks, HeuristicSolutions) {
    {
        Milp m = plain_a();
        Hooks h;
        std::vector<double> offered;
        h.heuristic = [](Environment *, void *, int, double *obj, double *x, int *, int *action) {
            x[0] = 1;
            x[1] = 0;
            *obj = 1;
            *action = 2;
            return 0;
        };
        // The first solution offered is the callback's, before any node LP is integral.
        h.incumbent = [&](Environment *, void *, int, double obj, double *x, int *, int *) {
            if (offered.empty()) offered = {obj, x[0], x[1]};
            return 0;
        };
        ASSERT_EQ(QVRsetheuristiccallbackfunc(m.env(), heuristic_cb, &h), 0);
        ASSERT_EQ(QVRsetincumbentcallbackfunc(m.env(), incumbent_cb, &h), 0);
        EXPECT_EQ(m.solve(), 0);
        ASSERT_TRUE(m.has_incumbent());
        EXPECT_DOUBLE_EQ(m.objective(), 1.0);
        EXPECT_EQ(offered, (std::vector<double>{1, 1, 0}));
        ASSERT_GE(h.wheres.size(), 2u);
        EXPECT_EQ(h.wheres[0], 104);
        EXPECT_EQ(h.wheres[1], 111);
    }
    {
        // (1, 1) breaks the row: checked, it is dropped.
        Milp m = plain_a();
        Hooks h;
        h.heuristic = [](Environment *, void *, int, double *obj, double *x, int *check,
                         int *action) {
            x[0] = x[1] = 1;
            *obj = 2;
            *check = 1;
            *action = 2;
            return 0;
        };
        ASSERT_EQ(QVRsetheuristiccallbackfunc(m.env(), heuristic_cb, &h), 0);
        EXPECT_EQ(m.solve(), 0);
        ASSERT_TRUE(m.has_incumbent());
        EXPECT_DOUBLE_EQ(m.objective(), 1.0);
    }
    {
        // Six binaries, twice their sum <= 7: the callback's value 1 leaves nodes to solve.
        Milp m(-1, std::vector<double>(6, 1.0), {std::vector<double>(6, 2.0)}, "L", {7},
               "BBBBBB");
        plain(m);
        Hooks h;
        bool supplied = false;
        h.heuristic = [&](Environment *, void *, int, double *obj, double *x, int *,
                          int *action) {
            std::fill(x, x + 6, 0.0);
            x[0] = 1;
            *obj = 1;
            *action = 2;
            supplied = true;
            return 0;
        };
        // The solve callback aborts at the first node LP after that.
        h.simple = [&](Environment *, void *, int, int *action) {
            if (supplied) *action = 1;
            return 0;
        };
        ASSERT_EQ(QVRsetheuristiccallbackfunc(m.env(), heuristic_cb, &h), 0);
        ASSERT_EQ(QVRsetsolvecallbackfunc(m.env(), simple_cb, &h), 0);
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(m.status(), 113);
    }
}

TEST(MipCallbacks, SolveCallbackMayNotChangeTheNodeLp) {
    Milp m = plain_a();
    Hooks h;
    h.simple = [](Environment *env, void *cbdata, int where, int *) {
        QVRLPptr node = nullptr;
        EXPECT_EQ(QVRgetcallbacknodelp(env, cbdata, where, &node), 0);
        return QVRchgprobtype(env, node, 0);
    };
    ASSERT_EQ(QVRsetsolvecallbackfunc(m.env(), simple_cb, &h), 0);
    EXPECT_EQ(m.solve(), 1006);
    EXPECT_EQ(count(h.wheres, 105), 1);
}

TEST(MipCallbacks, CutsFromTheCutCallback) {
    Milp m = plain_a();
    Hooks h;
    const int ind[2] = {0, 1};
    const double val[2] = {1, 1};
    int calls = 0;
    std::vector<int> codes;
    h.heuristic = [&](Environment *env, void *cbdata, int where, double *, double *, int *,
                      int *) {
        codes.push_back(QVRcutcallbackadd(env, cbdata, where, 2, 0.0, 'G', ind, val));
        return 0;
    };
    h.simple = [&](Environment *env, void *cbdata, int where, int *) {
        if (calls++ > 0) return 0;
        const int col[1] = {2};
        const double one[1] = {1};
        codes.push_back(QVRcutcallbackadd(env, cbdata, where, 2, 0.0, 'R', ind, val));
        codes.push_back(QVRcutcallbackadd(env, cbdata, where, 1, 1.0, 'L', col, one));
        // x1 + x2 >= 0 twice, and x1 <= 1 as a local cut at the root.
        codes.push_back(QVRcutcallbackadd(env, cbdata, where, 2, 0.0, 'G', ind, val));
        codes.push_back(QVRcutcallbackadd(env, cbdata, where, 2, 0.0, 'G', ind, val));
        codes.push_back(QVRcutcallbackaddlocal(env, cbdata, where, 1, 1.0, 'L', ind, val));
        return 0;
    };
    ASSERT_EQ(QVRsetcutcallbackfunc(m.env(), simple_cb, &h), 0);
    ASSERT_EQ(QVRsetheuristiccallbackfunc(m.env(), heuristic_cb, &h), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    ASSERT_GE(codes.size(), 6u);
    EXPECT_EQ(codes[0], 1003);   // from the heuristic callback
    EXPECT_EQ(codes[1], 1215);
    EXPECT_EQ(codes[2], 1201);
    EXPECT_EQ(codes[3], 0);
    EXPECT_EQ(codes[4], 0);
    EXPECT_EQ(codes[5], 0);
    const std::string errors = m.t.errors.all();
    EXPECT_NE(errors.find("QOVRA Error  1215: Illegal sense entry 1.\n"), std::string::npos);
    EXPECT_NE(errors.find("QOVRA Error  1201: Column index 2 out of range.\n"), std::string::npos);
    EXPECT_EQ(count_of(errors, "1215"), 1);
    const std::vector<const CutEntry *> cuts = user_cuts(m);
    ASSERT_EQ(cuts.size(), 2u);
    // The 'G' cut negated, once; the local cut of the root in the pool like a global one.
    EXPECT_EQ(cuts[0]->sense, 'L');
    EXPECT_EQ(cuts[0]->rhs, 0.0);
    EXPECT_EQ(cuts[0]->nnz, 2);
    EXPECT_EQ(cuts[0]->val[0], -1.0);
    EXPECT_EQ(cuts[0]->val[1], -1.0);
    EXPECT_EQ(cuts[1]->nnz, 1);
    EXPECT_EQ(cuts[1]->rhs, 1.0);
}

TEST(MipCallbacks, DeleteNodeOncePerSequenceNumber) {
    // max the sum of six binaries subject to twice their sum <= 7.
    Milp m(-1, std::vector<double>(6, 1.0), {std::vector<double>(6, 2.0)}, "L", {7}, "BBBBBB");
    Hooks h;
    ASSERT_EQ(QVRsetdeletenodecallbackfunc(m.env(), delete_cb, &h), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_GT(h.deleted.size(), 0u);
    EXPECT_EQ(count(h.wheres, 112), static_cast<int>(h.wheres.size()));
    for (const auto &[seqnum, calls] : h.deleted) EXPECT_EQ(calls, 1) << seqnum;
}
