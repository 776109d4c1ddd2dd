// A network in an environment whose error and warning channels are captured, and everything
// the queries say about a network, for comparing a network before and after a call.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "network/network.h"
#include "qovra.h"

// What a caller can read of a network, with the run state and root that decide the basis.
struct NetView {
    int objsen = 0;
    std::string probname;
    std::vector<double> supply, lb, ub, obj;
    std::vector<int> from, to;
    std::vector<std::string> nodenames, arcnames;   // empty without names
    int run_state = 0;
    int root = 0;
    bool operator==(const NetView &) const = default;
};

using NetNameQuery = int (*)(QVRCENVptr, QVRCNETptr, char **, char *, int, int *, int, int);

inline std::vector<std::string> net_names(QVRENVptr env, QVRNETptr net, NetNameQuery get,
                                          int n) {
    std::vector<std::string> out;
    int surplus = 0;
    if (n < 1 || !net_has_names(net)) return out;
    EXPECT_EQ(get(env, net, nullptr, nullptr, 0, &surplus, 0, n - 1), 1207);
    std::vector<char *> ptr(n);
    std::vector<char> store(-surplus);
    EXPECT_EQ(get(env, net, ptr.data(), store.data(), -surplus, &surplus, 0, n - 1), 0);
    for (char *p : ptr) out.emplace_back(p);
    return out;
}

inline NetView net_view(QVRENVptr env, QVRNETptr net) {
    NetView v;
    const int n = QVRNETgetnumnodes(env, net), m = QVRNETgetnumarcs(env, net);
    v.objsen = QVRNETgetobjsen(env, net);
    char buf[256];
    int surplus = 0;
    EXPECT_EQ(QVRNETgetprobname(env, net, buf, sizeof buf, &surplus), 0);
    v.probname = buf;
    v.supply.resize(n);
    v.lb.resize(m);
    v.ub.resize(m);
    v.obj.resize(m);
    v.from.resize(m);
    v.to.resize(m);
    EXPECT_EQ(QVRNETgetsupply(env, net, v.supply.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRNETgetlb(env, net, v.lb.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRNETgetub(env, net, v.ub.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRNETgetobj(env, net, v.obj.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRNETgetarcnodes(env, net, v.from.data(), v.to.data(), 0, m - 1), 0);
    v.nodenames = net_names(env, net, QVRNETgetnodename, n);
    v.arcnames = net_names(env, net, QVRNETgetarcname, m);
    v.run_state = net->run_state;
    v.root = net->root;
    return v;
}

// An open environment with its error and warning channels captured, closed at scope exit,
// and one network in it.
struct NetEnv {
    QVRENVptr env = nullptr;
    QVRNETptr net = nullptr;
    Capture errors, warnings;
    explicit NetEnv(const char *name = "net") {
        int status = 0;
        env = QVRopenQOVRA(&status);
        QVRCHANNELptr err = nullptr, warn = nullptr;
        QVRgetchannels(env, nullptr, &warn, &err, nullptr);
        QVRaddfuncdest(env, err, &errors, Capture::sink);
        QVRaddfuncdest(env, warn, &warnings, Capture::sink);
        net = QVRNETcreateprob(env, &status, name);
        EXPECT_EQ(status, 0);
    }
    ~NetEnv() { QVRcloseQOVRA(&env); }
    void clear() {
        errors.lines.clear();
        warnings.lines.clear();
    }
    NetView view() { return net_view(env, net); }
};

inline char **names_of(std::vector<std::string> &texts, std::vector<char *> &ptrs) {
    ptrs.clear();
    for (auto &t : texts) ptrs.push_back(t.data());
    return ptrs.data();
}

// The tree in the node records: child lists that name their parent and link both ways, tree
// arcs that join a node to its parent (artificial ones to the root), subtree sizes that count
// the descendants, and a preorder that reaches every node once.
inline void expect_tree_consistent(const NetProblem *net) {
    const int n = net->node_count, root = net->root;
    const NetNode *nodes = net->nodes;
    ASSERT_GE(root, 0);
    EXPECT_EQ(nodes[root].parent, -1);
    EXPECT_EQ(nodes[root].tree_arc, -(root + 1));
    std::vector<int> descendants(n, 0), seen(n, 0);
    for (int v = 0; v < n; ++v) {
        // Children list: each child names v as parent, siblings link both ways.
        int prev = -1;
        for (int c = nodes[v].first_child; c >= 0; c = nodes[c].next_sibling) {
            ASSERT_GE(c, 0);
            ASSERT_LT(c, n);
            EXPECT_EQ(nodes[c].parent, v);
            EXPECT_EQ(nodes[c].prev_sibling, prev);
            prev = c;
        }
        if (v == root) continue;
        const int p = nodes[v].parent, a = nodes[v].tree_arc;
        ASSERT_GE(p, 0);
        if (a < 0) {
            EXPECT_EQ(a, -(v + 1));
            EXPECT_EQ(p, root);
            EXPECT_EQ(nodes[v].basis_status, kNetNodeBasic);
        } else {
            const NetArc &arc = net->arcs[a];
            EXPECT_EQ(arc.status, NET_ARC_IN_TREE);
            EXPECT_TRUE((arc.from == v && arc.to == p) || (arc.to == v && arc.from == p));
        }
        int depth = 0;
        for (int u = p; u >= 0; u = nodes[u].parent) {
            ++descendants[u];
            ASSERT_LE(++depth, n);
        }
    }
    for (int v = 0; v < n; ++v) EXPECT_EQ(nodes[v].subtree_size, descendants[v]) << v;
    int count = 0;
    for (int v = root; v >= 0; v = net_preorder_next(nodes, v, root)) {
        EXPECT_EQ(seen[v]++, 0);
        ++count;
    }
    EXPECT_EQ(count, n);
}
