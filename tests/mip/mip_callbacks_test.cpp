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
#include "temp_dir.h"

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

// A solve callback that solves the node LP itself and answers 2: the search goes on with its
// solution to the same optimum.
TEST(MipCallbacks, SolveCallbackSolvesTheNodeLp) {
    Milp m(-1, std::vector<double>(6, 1.0), {std::vector<double>(6, 2.0)}, "L", {7}, "BBBBBB");
    plain(m);
    Hooks h;
    int solved = 0;
    h.simple = [&](Environment *env, void *cbdata, int where, int *action) {
        QVRLPptr node = nullptr;
        EXPECT_EQ(QVRgetcallbacknodelp(env, cbdata, where, &node), 0);
        EXPECT_EQ(QVRdualopt(env, node), 0);
        ++solved;
        *action = 2;
        return 0;
    };
    ASSERT_EQ(QVRsetsolvecallbackfunc(m.env(), simple_cb, &h), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_DOUBLE_EQ(m.objective(), 3.0);
    EXPECT_GT(solved, 1);
    EXPECT_GT(m.iterations(), 0.0);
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

namespace {

// What the node callback saw of the open nodes.
struct SeenNodes {
    std::multiset<char> types;
    std::set<void *> handles;
    std::set<int> columns;
};

// Reads items 206, 207 and 210 of every open node at the first node choice after the root,
// when the open nodes are the root's children.
void watch_open_nodes(Hooks &h, SeenNodes &seen) {
    h.simple = [&seen](Environment *env, void *cbdata, int where, int *) {
        if (where != 103 || !seen.types.empty()) return 0;
        for (int i = 0;; ++i) {
            char type = 0;
            const int status = QVRgetcallbacknodeinfo(env, cbdata, where, i, 206, &type);
            if (status) break;
            int column = -2;
            void *handle = nullptr;
            EXPECT_EQ(QVRgetcallbacknodeinfo(env, cbdata, where, i, 207, &column), 0);
            EXPECT_EQ(QVRgetcallbacknodeinfo(env, cbdata, where, i, 210, &handle), 0);
            seen.types.insert(type);
            seen.columns.insert(column);
            if (handle) seen.handles.insert(handle);
        }
        return 0;
    };
}

}  // namespace

// The user restating the library's two children keeps them (variable children, item 206 '0')
// with the user's handles, which the delete-node callback gets back.
TEST(MipCallbacks, BranchRestatingTheLibrary) {
    Milp m = plain_a();
    Hooks h;
    int tags[2] = {};
    int restated = 0;
    h.branch = [&](Environment *env, void *cbdata, int where, int type, int sos, int n, int,
                   const double *est, const int *beg, const int *ind, const char *lu,
                   const int *bd, int *action) {
        EXPECT_EQ(type, '0');
        EXPECT_EQ(sos, -1);
        if (n != 2 || restated++) return 0;
        for (int i = 0; i < 2; ++i) {
            int seq = -1;
            const int k = beg[i];
            EXPECT_EQ(QVRbranchcallbackbranchbds(env, cbdata, where, est[i], 1, ind + k, lu + k,
                                                 bd + k, &tags[i], &seq),
                      0);
            EXPECT_GE(seq, 0);
        }
        *action = 2;
        return 0;
    };
    SeenNodes seen;
    watch_open_nodes(h, seen);
    ASSERT_EQ(QVRsetbranchcallbackfunc(m.env(), branch_cb, &h), 0);
    ASSERT_EQ(QVRsetnodecallbackfunc(m.env(), node_cb, &h), 0);
    ASSERT_EQ(QVRsetdeletenodecallbackfunc(m.env(), delete_cb, &h), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_DOUBLE_EQ(m.objective(), 1.0);
    EXPECT_EQ(seen.types.count('X'), 0u);
    EXPECT_GT(seen.types.count('0'), 0u);
    EXPECT_TRUE(seen.handles.count(&tags[0]) || seen.handles.count(&tags[1]));
    // Both handles come back exactly once when their nodes go.
    int back = 0;
    for (void *p : h.deleted_handles) back += p == &tags[0] || p == &tags[1];
    EXPECT_EQ(back, 2);
}

// max x1 + x2 s.t. 2 x1 + 2 x2 <= 19, both integer in [0, 20], y continuous in [0, 3] with
// cost 0; the user branches on x1 (or bounds y).
TEST(MipCallbacks, BranchWithTheUsersChildren) {
    struct Case {
        const char *name;
        std::vector<char> kinds;   // one bound on x1 per child
        std::vector<int> values;
        char type;                 // item 206 of the children
    };
    const Case cases[] = {
        {"x >= 5 | x <= 4", {'L', 'U'}, {5, 4}, '0'},
        {"x1 <= 9 | y <= 3", {'U'}, {9}, 'X'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Milp m(-1, {1, 1, 0}, {{2, 2, 0}}, "L", {19}, "IIC", {0, 0, 0}, {20, 20, 3});
        plain(m);
        Hooks h;
        int calls = 0;
        std::vector<int> codes;
        h.branch = [&](Environment *env, void *cbdata, int where, int, int, int, int,
                       const double *, const int *, const int *, const char *, const int *,
                       int *action) {
            const int x1 = 0, y = 2, past = 3, three = 3;
            const char u = 'U';
            int seq = -1;
            if (calls++ == 1) {
                // A column outside the problem; the library's children stand (action 0).
                codes.push_back(QVRbranchcallbackbranchbds(env, cbdata, where, 9.0, 1, &past,
                                                           &u, &three, nullptr, &seq));
                EXPECT_EQ(seq, -1);
            }
            if (calls > 1) return 0;
            for (size_t i = 0; i < c.kinds.size(); ++i)
                codes.push_back(QVRbranchcallbackbranchbds(env, cbdata, where, 9.0, 1, &x1,
                                                           &c.kinds[i], &c.values[i], nullptr,
                                                           &seq));
            if (c.kinds.size() == 1) {
                // A bound on the continuous y is a one-column row of the child.
                codes.push_back(QVRbranchcallbackbranchbds(env, cbdata, where, 9.0, 1, &y, &u,
                                                           &three, nullptr, &seq));
                const MipThread *t = static_cast<CallbackInfo *>(cbdata)->mip->thread;
                const BranchRecord &child = t->user_children[1];
                EXPECT_EQ(node_bcl_length(child.bounds), 0);
                EXPECT_EQ(child.local_rows->count, 1);
                // No third child in one call.
                codes.push_back(QVRbranchcallbackbranchbds(env, cbdata, where, 9.0, 1, &x1, &u,
                                                           &three, nullptr, &seq));
                EXPECT_EQ(seq, -1);
            }
            *action = 2;
            return 0;
        };
        SeenNodes seen;
        watch_open_nodes(h, seen);
        ASSERT_EQ(QVRsetbranchcallbackfunc(m.env(), branch_cb, &h), 0);
        ASSERT_EQ(QVRsetnodecallbackfunc(m.env(), node_cb, &h), 0);
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(m.status(), 101);
        EXPECT_DOUBLE_EQ(m.objective(), 9.0);
        if (c.kinds.size() == 1) {
            EXPECT_EQ(codes, (std::vector<int>{0, 0, 1006, 1200}));
        } else {
            EXPECT_EQ(codes, (std::vector<int>{0, 0, 1200}));
        }
        EXPECT_EQ(seen.types.count(c.type), seen.types.size());
        EXPECT_GT(seen.types.size(), 0u);
        // A variable pair names its column; user children none.
        EXPECT_EQ(seen.columns, (std::set<int>{c.type == '0' ? 0 : -1}));
    }
}

// The node callback's choice: index 0 keeps the library's, another open node (-1: always the
// last one) is taken instead, an index past the open nodes ends the run with 1200; sequence
// numbers lead back to node indices.
TEST(MipCallbacks, NodeCallbackChoiceAndSequenceNumbers) {
    for (int index : {0, 1, -1, 99}) {
        SCOPED_TRACE(index);
        Milp m(-1, std::vector<double>(6, 1.0), {std::vector<double>(6, 2.0)}, "L", {7},
               "BBBBBB");
        plain(m);
        Hooks h;
        h.node_index = index;
        std::vector<int> codes;
        h.simple = [&](Environment *env, void *cbdata, int where, int *action) {
            int seq = -1, at = -1, item = 0;
            EXPECT_EQ(QVRgetcallbacknodeinfo(env, cbdata, where, 0, 209, &seq), 0);
            EXPECT_EQ(QVRgetcallbackseqinfo(env, cbdata, where, seq, 211, &at), 0);
            EXPECT_EQ(at, 0);
            codes.push_back(QVRgetcallbackseqinfo(env, cbdata, where, seq, 209, &item));
            if (index == -1) {
                int last = 0;
                while (QVRgetcallbacknodeinfo(env, cbdata, where, last + 1, 209, &seq) == 0)
                    ++last;
                EXPECT_EQ(QVRgetcallbackseqinfo(env, cbdata, where, seq, 211, &at), 0);
                EXPECT_EQ(at, last);
                h.node_index = last;
            }
            *action = 2;
            return 0;
        };
        ASSERT_EQ(QVRsetnodecallbackfunc(m.env(), node_cb, &h), 0);
        const int code = m.solve();
        EXPECT_GT(count(h.wheres, 103), 0);
        EXPECT_EQ(codes.at(0), 1003);
        if (index == 99) {
            EXPECT_EQ(code, 1200);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(m.status(), 101);
            EXPECT_DOUBLE_EQ(m.objective(), 3.0);
        }
    }
}

// What the cut callback may and may not read: other nodes' data (1003), the sets of a model
// without any, and the node LP's solution and status.
TEST(MipCallbacks, ContextFromTheCutCallback) {
    Milp m = plain_a();
    Hooks h;
    int calls = 0;
    h.simple = [&](Environment *env, void *cbdata, int where, int *) {
        if (calls++) return 0;
        int value = -1;
        double x[2] = {-1, -1}, z = 0, lb[2], ub[2];
        int feas[2] = {-1, -1};
        char ctype[2] = {};
        EXPECT_EQ(QVRgetcallbacknodeinfo(env, cbdata, where, 1, 204, &value), 1003);
        EXPECT_EQ(QVRgetcallbacknodeinfo(env, cbdata, where, 0, 204, &value), 0);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 0, 0, 247, &value), 0);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 0, 0, 245, &value), 1003);
        EXPECT_EQ(QVRgetcallbacknodex(env, cbdata, where, x, 0, 1), 0);
        EXPECT_DOUBLE_EQ(x[0] + x[1], 1.5);
        EXPECT_EQ(QVRgetcallbacknodeobjval(env, cbdata, where, &z), 0);
        EXPECT_DOUBLE_EQ(z, 1.5);
        EXPECT_EQ(QVRgetcallbacknodeintfeas(env, cbdata, where, feas, 0, 1), 0);
        EXPECT_EQ(feas[0] + feas[1], 1);
        EXPECT_EQ(QVRgetcallbackctype(env, cbdata, where, ctype, 0, 1), 0);
        EXPECT_EQ(std::string(ctype, 2), "BB");
        EXPECT_EQ(QVRgetcallbackgloballb(env, cbdata, where, lb, 0, 1), 0);
        EXPECT_EQ(QVRgetcallbacknodeub(env, cbdata, where, ub, 0, 1), 0);
        EXPECT_EQ(lb[0], 0.0);
        EXPECT_EQ(ub[1], 1.0);
        EXPECT_EQ(QVRgetcallbacknodestat(env, cbdata, where, &value), 0);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(QVRgetcallbackincumbent(env, cbdata, where, x, 0, 1), 3017);
        EXPECT_EQ(QVRgetcallbacknodex(env, cbdata, where, x, 0, 2), 1200);
        EXPECT_EQ(QVRgetcallbacknodex(env, cbdata, where, nullptr, 0, 1), 1004);
        EXPECT_EQ(QVRgetcallbacknodelp(env, nullptr, where, nullptr), 3003);
        return 0;
    };
    ASSERT_EQ(QVRsetcutcallbackfunc(m.env(), simple_cb, &h), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_GT(calls, 0);
}

// At model C's unbounded root the node solution is the ray scaled to largest magnitude 1e20.
TEST(MipCallbacks, NodeXAtAnUnboundedRoot) {
    Milp c(1, {-1, 0}, {{1, -1}}, "L", {0}, "IC");
    plain(c);
    Hooks h;
    double largest = 0;
    int stat = 0;
    h.simple = [&](Environment *env, void *cbdata, int where, int *) {
        double x[2] = {};
        EXPECT_EQ(QVRgetcallbacknodex(env, cbdata, where, x, 0, 1), 0);
        largest = std::max(std::fabs(x[0]), std::fabs(x[1]));
        EXPECT_EQ(QVRgetcallbacknodestat(env, cbdata, where, &stat), 0);
        return 0;
    };
    ASSERT_EQ(QVRsetcutcallbackfunc(c.env(), simple_cb, &h), 0);
    EXPECT_EQ(c.solve(), 0);
    EXPECT_EQ(c.status(), 118);
    EXPECT_GT(count(h.wheres, 106), 0);
    EXPECT_DOUBLE_EQ(largest, 1e20);
    EXPECT_EQ(stat, 2);
}

// The rows of a proposed child: a size query, then all of them.
TEST(MipCallbacks, BranchConstraintsOfAChild) {
    Milp m = plain_a();
    CutStore *rows = nullptr;
    ASSERT_EQ(cut_store_create(2, 8, &rows), 0);
    int ind1[3] = {0, 1, 0}, ind2[4] = {1, 0, 1, 0};
    double val1[3] = {1, 2, 3}, val2[4] = {4, 5, 6, 7};
    ASSERT_EQ(cut_store_add_fields(rows, CUT_LOCAL, 3, 1.0, 'L', ind1, val1, nullptr, nullptr, 0),
              0);
    ASSERT_EQ(cut_store_add_fields(rows, CUT_LOCAL, 4, 2.0, 'E', ind2, val2, nullptr, nullptr, 0),
              0);
    BranchRecord child;
    br_init(&child);
    child.local_rows = rows;
    MipThread thread{};
    thread.cb_proposals = &child;
    thread.cb_proposal_count = 1;
    MipData mip{};
    mip.thread = &thread;
    MipContext ctx{};
    CallbackInfo info;
    mcb_info_init(&info, m.lp, m.lp, &ctx, m.env(), m.lp, &mip, nullptr, nullptr, nullptr, 0);
    int cuts = -1, nz = -1, surplus = 0, beg[2] = {}, ind[7] = {};
    double rhs[2] = {}, val[7] = {};
    char sense[2] = {};
    EXPECT_EQ(QVRgetcallbackbranchconstraints(m.env(), &info, 102, 0, &cuts, &nz, rhs, sense,
                                              nullptr, nullptr, nullptr, 0, &surplus),
              1207);
    EXPECT_EQ(surplus, -7);
    EXPECT_EQ(m.t.errors.all(), "");
    EXPECT_EQ(QVRgetcallbackbranchconstraints(m.env(), &info, 102, 0, &cuts, &nz, rhs, sense,
                                              beg, ind, val, 7, &surplus),
              0);
    EXPECT_EQ(surplus, 0);
    EXPECT_EQ(cuts, 2);
    EXPECT_EQ(nz, 7);
    EXPECT_EQ(beg[1], 3);
    EXPECT_EQ(sense[1], 'E');
    EXPECT_EQ(rhs[1], 2.0);
    EXPECT_EQ(val[3] + val[4] + val[5] + val[6], 22.0);
    EXPECT_EQ(QVRgetcallbackbranchconstraints(m.env(), &info, 102, 1, &cuts, &nz, rhs, sense,
                                              beg, ind, val, 7, &surplus),
              1003);
    EXPECT_EQ(QVRgetcallbackbranchconstraints(m.env(), &info, 106, 0, &cuts, &nz, rhs, sense,
                                              beg, ind, val, 7, &surplus),
              1003);
    cut_store_free(&child.local_rows);
}

// With MIPCBREDLP 0 the callbacks see the original problem: a column presolve removed reads 2
// as its integer feasibility and its fixed value as global bounds.
TEST(MipCallbacks, OriginalViewOfAPresolvedSearch) {
    // max 4 x1 + 5 x2 + x3 s.t. 3 x1 + 4 x2 <= 10, integers in [0, 3], x3 fixed at 1.
    Milp m(-1, {4, 5, 1}, {{3, 4, 0}}, "L", {10}, "III", {0, 0, 1}, {3, 3, 1});
    plain(m);
    m.set(QVR_PARAM_PREIND, 1);
    m.set(QVR_PARAM_MIPCBREDLP, 0);
    Hooks h;
    int calls = 0;
    h.simple = [&](Environment *env, void *cbdata, int where, int *) {
        if (calls++) return 0;
        auto *info = static_cast<CallbackInfo *>(cbdata);
        EXPECT_NE(info->user, info->presolved);
        int feas[3] = {-1, -1, -1};
        double lb[3] = {}, ub[3] = {}, x[3] = {};
        EXPECT_EQ(QVRgetcallbacknodeintfeas(env, cbdata, where, feas, 0, 2), 0);
        EXPECT_EQ(feas[2], 2);
        EXPECT_EQ(QVRgetcallbackgloballb(env, cbdata, where, lb, 0, 2), 0);
        EXPECT_EQ(QVRgetcallbackglobalub(env, cbdata, where, ub, 0, 2), 0);
        EXPECT_EQ(lb[2], 1.0);
        EXPECT_EQ(ub[2], 1.0);
        EXPECT_EQ(QVRgetcallbacknodex(env, cbdata, where, x, 0, 2), 0);
        EXPECT_DOUBLE_EQ(3 * x[0] + 4 * x[1], 10.0);
        EXPECT_DOUBLE_EQ(x[2], 1.0);
        QVRCLPptr seen = nullptr;
        EXPECT_EQ(QVRgetcallbacklp(env, cbdata, where, &seen), 0);
        EXPECT_EQ(seen, m.lp);
        return 0;
    };
    // A heuristic point over the original columns, checked, reaches the incumbent through the
    // incumbent callback, which sees it over the original columns too (once the cut callback
    // has read the fractional root).
    h.heuristic = [&](Environment *, void *, int, double *obj, double *x, int *check,
                      int *action) {
        EXPECT_DOUBLE_EQ(x[2], 1.0);
        if (calls == 0) return 0;
        x[0] = 2;
        x[1] = 1;
        *obj = 14;
        *check = 1;
        *action = 2;
        return 0;
    };
    std::vector<double> offered;
    h.incumbent = [&](Environment *, void *, int, double obj, double *x, int *, int *) {
        if (offered.empty()) offered = {obj, x[0], x[1], x[2]};
        return 0;
    };
    ASSERT_EQ(QVRsetcutcallbackfunc(m.env(), simple_cb, &h), 0);
    ASSERT_EQ(QVRsetheuristiccallbackfunc(m.env(), heuristic_cb, &h), 0);
    ASSERT_EQ(QVRsetincumbentcallbackfunc(m.env(), incumbent_cb, &h), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(offered, (std::vector<double>{14, 2, 1, 1}));
    EXPECT_DOUBLE_EQ(m.objective(), 14.0);
}

// A child fixing a binary at 2 has no point: it is dropped as infeasible, not left free. The
// user's other child x1 <= 0 then leaves 1 as the best value.
TEST(MipCallbacks, UserChildFixingABinaryOutsideZeroOne) {
    // max 2 x1 + x2 s.t. 2 x1 + 2 x2 <= 3, binaries: optimum 2 at x1 = 1.
    Milp m(-1, {2, 1}, {{2, 2}}, "L", {3}, "BB");
    plain(m);
    Hooks h;
    int calls = 0;
    h.branch = [&](Environment *env, void *cbdata, int where, int, int, int, int,
                   const double *est, const int *, const int *, const char *, const int *,
                   int *action) {
        if (calls++) return 0;
        const int x1 = 0, two = 2, zero = 0;
        const char fix = 'B', upper = 'U';
        int seq = -1;
        EXPECT_EQ(QVRbranchcallbackbranchbds(env, cbdata, where, est[0], 1, &x1, &fix, &two,
                                             nullptr, &seq),
                  0);
        EXPECT_EQ(QVRbranchcallbackbranchbds(env, cbdata, where, est[0], 1, &x1, &upper, &zero,
                                             nullptr, &seq),
                  0);
        *action = 2;
        return 0;
    };
    ASSERT_EQ(QVRsetbranchcallbackfunc(m.env(), branch_cb, &h), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_EQ(calls, 1);
    EXPECT_DOUBLE_EQ(m.objective(), 1.0);
}

// Sets, priorities and pseudo-costs as a callback reads them.
TEST(MipCallbacks, SetsOrderAndPseudoCosts) {
    // max x1 + 2 x2 + 3 x3 + b1 + b2 s.t. x1 + x2 + x3 <= 2, 2 b1 + 2 b2 <= 3; the x in an
    // SOS1 with weights 1, 2, 3 and priority 7; b1 before b2 in the order.
    Milp m(-1, {1, 2, 3, 1, 1}, {{1, 1, 1, 0, 0}, {0, 0, 0, 2, 2}}, "LL", {2, 3}, "CCCBB",
           {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1});
    plain(m);
    m.set(QVR_PARAM_MIPORDIND, 1);
    const char type = '1';
    const int pri = 7, beg = 0, ind[3] = {0, 1, 2};
    const double wt[3] = {1, 2, 3};
    ASSERT_EQ(QVRcopysos(m.env(), m.lp, 1, 3, &type, &pri, &beg, ind, wt), 0);
    const int cols[2] = {3, 4}, order[2] = {5, 1}, dir[2] = {1, -1};
    ASSERT_EQ(QVRcopyorder(m.env(), m.lp, 2, cols, order, dir), 0);
    Hooks h;
    int calls = 0;
    h.simple = [&](Environment *env, void *cbdata, int where, int *) {
        if (calls++) return 0;
        char c = 0;
        int v = -1;
        double w = 0;
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 0, 0, 247, &v), 0);
        EXPECT_EQ(v, 1);
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 0, 0, 240, &c), 0);
        EXPECT_EQ(c, '1');
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 0, 0, 241, &v), 0);
        EXPECT_EQ(v, 3);
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 0, 0, 243, &v), 0);
        EXPECT_EQ(v, 7);
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 0, 2, 244, &v), 0);
        EXPECT_EQ(v, 2);
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 0, 1, 246, &w), 0);
        EXPECT_EQ(w, 2.0);
        // The root LP spreads the x over two members: the set is violated.
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 0, 0, 242, &v), 0);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 1, 0, 240, &c), 1200);
        EXPECT_EQ(QVRgetcallbacksosinfo(env, cbdata, where, 0, 3, 244, &v), 1200);
        int priority[5] = {-1, -1, -1, -1, -1}, direction[2] = {};
        EXPECT_EQ(QVRgetcallbackorder(env, cbdata, where, priority, nullptr, 0, 4), 0);
        EXPECT_EQ(priority[3], 5);
        EXPECT_EQ(priority[4], 1);
        EXPECT_EQ(QVRgetcallbackorder(env, cbdata, where, nullptr, direction, 3, 4), 0);
        EXPECT_EQ(direction[0], 1);
        EXPECT_EQ(direction[1], -1);
        EXPECT_EQ(QVRgetcallbackorder(env, cbdata, where, nullptr, nullptr, 0, 4), 1004);
        double up[5], down[5];
        EXPECT_EQ(QVRgetcallbackpseudocosts(env, cbdata, where, up, down, 0, 4), 0);
        EXPECT_EQ(QVRgetcallbackpseudocosts(env, cbdata, where, up, down, 0, 5), 1200);
        return 0;
    };
    ASSERT_EQ(QVRsetcutcallbackfunc(m.env(), simple_cb, &h), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_GT(calls, 0);
}

// Below the root a local cut joins the node LP through the node's cut list (type 14), and
// the search still ends at the optimum.
TEST(MipCallbacks, LocalCutsBelowTheRoot) {
    Milp m(-1, std::vector<double>(6, 1.0), {std::vector<double>(6, 2.0)}, "L", {7}, "BBBBBB");
    plain(m);
    Hooks h;
    std::vector<int> codes;
    h.simple = [&](Environment *env, void *cbdata, int where, int *) {
        const MipThread *t = static_cast<CallbackInfo *>(cbdata)->mip->thread;
        if (t->nodes_done == 0) return 0;
        const int ind[6] = {0, 1, 2, 3, 4, 5};
        const double one[6] = {1, 1, 1, 1, 1, 1};
        codes.push_back(QVRcutcallbackaddlocal(env, cbdata, where, 6, 3.0, 'L', ind, one));
        return 0;
    };
    ASSERT_EQ(QVRsetcutcallbackfunc(m.env(), simple_cb, &h), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(m.status(), 101);
    EXPECT_DOUBLE_EQ(m.objective(), 3.0);
    ASSERT_FALSE(codes.empty());
    for (int c : codes) EXPECT_EQ(c, 0);
    const CutStore *g = m.ctx()->cut_pool->global;
    int local = 0;
    for (int i = 0; i < g->count; ++i) local += g->entries[i].type == CUT_LOCAL;
    EXPECT_EQ(local, 1);
    // Kept for the node's subtree only: never among the cuts every node and a resumed run get.
    const CutIndexList *active = m.ctx()->cut_pool->active;
    for (int i = 0; i < active->length; ++i)
        EXPECT_NE(g->entries[active->items[i]].type, CUT_LOCAL);
    EXPECT_TRUE(user_cuts(m).empty());
}

namespace {

// A correlated knapsack over 30 binaries (v = w + 10, capacity half the weight) and a column
// s = x1 + ... + x10 that costs nothing: s sits in one equality row only, so presolve removes
// it and the search runs without it.
constexpr int kKnapItems = 30;
constexpr int kSumColumn = kKnapItems;
Milp knapsack_with_sum() {
    std::vector<double> obj(kKnapItems + 1, 0.0), weights(kKnapItems + 1, 0.0),
        sum(kKnapItems + 1, 0.0);
    double cap = 0.0;
    for (int j = 0; j < kKnapItems; ++j) {
        weights[j] = 20 + (j * 37) % 61;
        obj[j] = weights[j] + 10;
        cap += weights[j];
        if (j < 10) sum[j] = -1.0;
    }
    sum[kSumColumn] = 1.0;
    std::vector<double> ub(kKnapItems + 1, 1.0);
    ub[kSumColumn] = 10.0;
    Milp m(-1, obj, {weights, sum}, "LE", {static_cast<double>(static_cast<int>(cap / 2)), 0.0},
           std::string(kKnapItems, 'B') + "C", std::vector<double>(kKnapItems + 1, 0.0), ub);
    plain(m);
    m.set(QVR_PARAM_PREIND, 1);
    m.set(QVR_PARAM_NODESEL, 0);
    m.set(QVR_PARAM_MIPDISPLAY, 2);
    m.set(QVR_PARAM_EPGAP, 0.0);
    return m;
}

// Two user children of the node: column j <= down and column j >= up; their statuses go to
// codes. Returns the second child's sequence number.
int split_children(Environment *env, void *cbdata, int where, double estimate, int j, int down,
                   int up, std::vector<int> &codes) {
    const char upper = 'U', lower = 'L';
    int seq = -1;
    codes.push_back(QVRbranchcallbackbranchbds(env, cbdata, where, estimate, 1, &j, &upper,
                                               &down, nullptr, &seq));
    codes.push_back(QVRbranchcallbackbranchbds(env, cbdata, where, estimate, 1, &j, &lower, &up,
                                               nullptr, &seq));
    return seq;
}

}  // namespace

// In the original view the root's user children split s, a column presolve removed: s <= 4
// and s >= 5. Every node below reads its side of the split as s's node bounds, with the node
// solution inside them; the optimum is that of the search without the callback. With node
// files under no work memory (depth first, so that blocks come back) the split travels with
// the nodes through the blocks.
TEST(MipCallbacks, OriginalBoundsOfUserChildren) {
    Milp free_run = knapsack_with_sum();
    ASSERT_EQ(free_run.solve(), 0);
    ASSERT_EQ(free_run.status(), 101);
    const double optimum = free_run.objective();
    struct Case {
        const char *name;
        int nodefile;
        double workmem;
    };
    const Case cases[] = {{"in memory", 0, 2048.0}, {"node files, no work memory", 3, 0.0}};
    std::vector<int> sides;   // nodes read below and above the split, by case
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Milp m = knapsack_with_sum();
        m.set(QVR_PARAM_MIPCBREDLP, 0);
        m.set(QVR_PARAM_NODEFILEIND, c.nodefile);
        m.set(QVR_PARAM_WORKMEM, c.workmem);
        TempDir work{"cb_orig_bounds"};
        ASSERT_EQ(QVRsetstrparam(m.env(), QVR_PARAM_WORKDIR, work.path.c_str()), 0);
        Hooks h;
        int calls = 0, below = 0, above = 0, root = 0, stray = 0, outside = 0;
        std::vector<int> codes;
        h.branch = [&](Environment *env, void *cbdata, int where, int, int, int, int,
                       const double *est, const int *, const int *, const char *, const int *,
                       int *action) {
            double lb = -1, ub = -1, x[kKnapItems + 1] = {};
            int feas = -1;
            codes.push_back(QVRgetcallbacknodelb(env, cbdata, where, &lb, kSumColumn, kSumColumn));
            codes.push_back(QVRgetcallbacknodeub(env, cbdata, where, &ub, kSumColumn, kSumColumn));
            codes.push_back(QVRgetcallbacknodex(env, cbdata, where, x, 0, kSumColumn));
            codes.push_back(
                QVRgetcallbacknodeintfeas(env, cbdata, where, &feas, kSumColumn, kSumColumn));
            EXPECT_EQ(feas, 2);   // removed by presolve
            if (lb == 0 && ub == 10) ++root;
            else if (lb == 0 && ub == 4) ++below;
            else if (lb == 5 && ub == 10) ++above;
            else ++stray;
            if (x[kSumColumn] < lb - 1e-6 || x[kSumColumn] > ub + 1e-6) ++outside;
            if (calls++) return 0;
            split_children(env, cbdata, where, est[0], kSumColumn, 4, 5, codes);
            *action = 2;
            return 0;
        };
        ASSERT_EQ(QVRsetbranchcallbackfunc(m.env(), branch_cb, &h), 0);
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(m.status(), 101);
        EXPECT_DOUBLE_EQ(m.objective(), optimum);
        for (int code : codes) EXPECT_EQ(code, 0);
        EXPECT_EQ(root, 1);
        EXPECT_GT(below, 0);
        EXPECT_GT(above, 10);
        EXPECT_EQ(stray, 0);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(m.results.all().find("Began writing nodes") != std::string::npos,
                  c.nodefile == 3);
        sides.push_back(below);
        sides.push_back(above);
    }
    // The nodes that went through the blocks came back with their side of the split.
    EXPECT_EQ(sides[0], sides[2]);
    EXPECT_EQ(sides[1], sides[3]);
}

// A solve callback that answers 2 without solving leaves the first node below the root without
// an optimal LP solution: the library branches it as an unsolved node, and the branch callback
// for nodes without a solution (where 113) gets that branching when it is registered. Neither
// the library's children nor the user's lose the optimum of 3.
TEST(MipCallbacks, BranchWithoutASolution) {
    struct Case {
        const char *name;
        bool registered;   // the branch-without-solution callback
        bool own;          // it makes its own children
    };
    const Case cases[] = {{"not registered", false, false},
                          {"the library's children", true, false},
                          {"the user's children", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // max the sum of six binaries subject to twice their sum <= 7.
        Milp m(-1, std::vector<double>(6, 1.0), {std::vector<double>(6, 2.0)}, "L", {7},
               "BBBBBB");
        plain(m);
        Hooks h;
        int skipped = 0, unsolved_node = -1, proposed = 0;
        std::vector<int> codes;
        h.simple = [&](Environment *, void *cbdata, int where, int *action) {
            const MipThread *t = static_cast<CallbackInfo *>(cbdata)->mip->thread;
            if (where != 105 || t->nodes_done != 1) return 0;
            ++skipped;
            *action = 2;
            return 0;
        };
        h.branch = [&](Environment *env, void *cbdata, int where, int type, int, int n, int,
                       const double *est, const int *beg, const int *ind, const char *lu,
                       const int *bd, int *action) {
            if (where != 113) return 0;
            const MipThread *t = static_cast<CallbackInfo *>(cbdata)->mip->thread;
            unsolved_node = t->nodes_done;
            proposed = n;
            EXPECT_EQ(type, '0');
            // One binary split by the library: 'L' 1 in one child, 'U' 0 in the other.
            EXPECT_EQ(n, 2);
            EXPECT_EQ(ind[beg[0]], ind[beg[1]]);
            EXPECT_EQ(std::string({lu[beg[0]], lu[beg[1]]}), "LU");
            EXPECT_EQ(bd[beg[0]] - bd[beg[1]], 1);
            // No solution to read; the node's bounds hold the root's split on x6.
            double x[6] = {}, lb[6] = {}, ub[6] = {};
            codes.push_back(QVRgetcallbacknodex(env, cbdata, where, x, 0, 5));
            codes.push_back(QVRgetcallbacknodelb(env, cbdata, where, lb, 0, 5));
            codes.push_back(QVRgetcallbacknodeub(env, cbdata, where, ub, 0, 5));
            EXPECT_TRUE(lb[5] == 1.0 || ub[5] == 0.0);
            if (!c.own) return 0;
            // Another free column than the library's, split the same way.
            const int j = ind[beg[0]] == 3 ? 2 : 3;
            EXPECT_GE(split_children(env, cbdata, where, est[0], j, 0, 1, codes), 0);
            *action = 2;
            return 0;
        };
        ASSERT_EQ(QVRsetsolvecallbackfunc(m.env(), simple_cb, &h), 0);
        ASSERT_EQ(QVRsetbranchcallbackfunc(m.env(), branch_cb, &h), 0);
        if (c.registered) {
            ASSERT_EQ(QVRsetbranchnosolncallbackfunc(m.env(), branch_cb, &h), 0);
        }
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(m.status(), 101);
        EXPECT_DOUBLE_EQ(m.objective(), 3.0);
        EXPECT_GT(skipped, 0);
        EXPECT_EQ(count(h.wheres, 113), c.registered ? 1 : 0);
        EXPECT_GT(count(h.wheres, 102), 0);
        if (c.registered) {
            EXPECT_EQ(unsolved_node, 1);
            EXPECT_EQ(proposed, 2);
            EXPECT_EQ(codes, c.own ? (std::vector<int>{1003, 0, 0, 0, 0})
                                   : (std::vector<int>{1003, 0, 0}));
        }
    }
}
