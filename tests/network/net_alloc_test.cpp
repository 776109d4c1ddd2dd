// Network calls that run out of memory leave the network exactly as it was: every allocation
// of each call fails in turn, and the network then reads back as before and takes the call.
// Closing an environment frees the networks still alive in it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/memory.h"
#include "net_fixture.h"

namespace {

using NetCall = std::function<int(QVRENVptr, QVRNETptr)>;

// Three nodes and three arcs of a maximisation, named or not, with capacities cut to the
// counts so that every addition grows the arrays.
int load(QVRENVptr env, QVRNETptr net, bool named) {
    const double supply[3] = {2, 0, -2};
    const int from[3] = {0, 1, 0}, to[3] = {1, 2, 2};
    const double low[3] = {0, 1, 0}, up[3] = {4, 5, 1e20}, obj[3] = {1, -2, 3};
    char s[] = "s", m[] = "m", t[] = "t", sm[] = "sm", mt[] = "mt", st[] = "st";
    char *nn[3] = {s, m, t}, *an[3] = {sm, mt, st};
    int status = QVRNETcopynet(env, net, -1, 3, supply, named ? nn : nullptr, 3, from, to, low,
                               up, obj, named ? an : nullptr);
    if (!status) status = net_reserve(net, 0, 0);
    net->run_state = NET_OPTIMAL;
    return status;
}
int load_named(QVRENVptr env, QVRNETptr net) { return load(env, net, true); }
int load_unnamed(QVRENVptr env, QVRNETptr net) { return load(env, net, false); }

// n names "<prefix><i>" and the pointers to them.
struct Names {
    std::vector<std::string> texts;
    std::vector<char *> ptrs;
    Names(const char *prefix, int n) {
        for (int i = 0; i < n; ++i) texts.push_back(prefix + std::to_string(i));
        names_of(texts, ptrs);
    }
};

// Fails allocation k of the call for every k the call makes: each failure is 1001, printed
// once, and leaves the network as it was; the call then succeeds with the result it has
// without failures.
void sweep(const NetCall &prepare, const NetCall &call) {
    long total = 0;
    NetView expected;
    {
        NetEnv t;
        ASSERT_EQ(prepare(t.env, t.net), 0);
        mem_fail_allocation(-1);
        ASSERT_EQ(call(t.env, t.net), 0);
        total = mem_allocations_counted();
        expected = t.view();
    }
    long failures = 0;
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        NetEnv t;
        ASSERT_EQ(prepare(t.env, t.net), 0);
        const NetView before = t.view();
        t.clear();
        mem_fail_allocation(k);
        const int status = call(t.env, t.net);
        mem_fail_allocation(-1);
        if (status == 0) continue;   // the call did without that block
        ++failures;
        EXPECT_EQ(status, 1001);
        EXPECT_EQ(t.errors.all(), "QOVRA Error  1001: Out of memory.\n");
        EXPECT_TRUE(t.view() == before);
        EXPECT_EQ(call(t.env, t.net), 0);
        EXPECT_TRUE(t.view() == expected);
    }
    EXPECT_GT(failures, 0) << "no allocation of the call could fail";
}

TEST(NetAlloc, CopyNetwork) {
    sweep(load_named, [](QVRENVptr env, QVRNETptr net) {
        const double supply[5] = {1, 2, 3, 4, -10};
        const int from[6] = {0, 1, 2, 3, 4, 6}, to[6] = {4, 4, 4, 4, 0, 1};
        Names nn("node", 5), an("arc", 6);
        return QVRNETcopynet(env, net, 1, 5, supply, nn.ptrs.data(), 6, from, to, nullptr,
                             nullptr, nullptr, an.ptrs.data());
    });
    sweep(load_named, [](QVRENVptr env, QVRNETptr net) {
        // Without names; an arc end beyond the nodes given grows the nodes.
        const int from[2] = {0, 1}, to[2] = {1, 3};
        return QVRNETcopynet(env, net, -1, 2, nullptr, nullptr, 2, from, to, nullptr, nullptr,
                             nullptr, nullptr);
    });
}

TEST(NetAlloc, AddNodes) {
    // Enough names to grow the name table and its index too.
    sweep(load_named, [](QVRENVptr env, QVRNETptr net) {
        Names nn("extra", 1500);
        std::vector<double> supply(1500, 1.0);
        return QVRNETaddnodes(env, net, 1500, supply.data(), nn.ptrs.data());
    });
    sweep(load_named, [](QVRENVptr env, QVRNETptr net) {
        return QVRNETaddnodes(env, net, 2, nullptr, nullptr);
    });
    // Names given to a network without them name everything else by default.
    sweep(load_unnamed, [](QVRENVptr env, QVRNETptr net) {
        Names nn("x", 2);
        return QVRNETaddnodes(env, net, 2, nullptr, nn.ptrs.data());
    });
}

TEST(NetAlloc, AddArcs) {
    // Ends beyond the nodes add nodes first, with default names.
    sweep(load_named, [](QVRENVptr env, QVRNETptr net) {
        const int from[2] = {0, 7}, to[2] = {4, 1};
        const double low[2] = {1, 2}, up[2] = {3, 4}, obj[2] = {5, 6};
        Names an("new", 2);
        return QVRNETaddarcs(env, net, 2, from, to, low, up, obj, an.ptrs.data());
    });
    sweep(load_unnamed, [](QVRENVptr env, QVRNETptr net) {
        const int from[1] = {2}, to[1] = {5};
        Names an("named", 1);
        return QVRNETaddarcs(env, net, 1, from, to, nullptr, nullptr, nullptr, an.ptrs.data());
    });
}

TEST(NetAlloc, Deletions) {
    sweep(load_named, [](QVRENVptr env, QVRNETptr net) {
        int nodes[3] = {0, 1, 0};
        return QVRNETdelset(env, net, nodes, nullptr);
    });
    sweep(load_named, [](QVRENVptr env, QVRNETptr net) {
        return QVRNETdelnodes(env, net, 2, 2);
    });
    sweep(load_named, [](QVRENVptr env, QVRNETptr net) {
        return QVRNETdelarcs(env, net, 0, 1);
    });
}

TEST(NetAlloc, FirstRename) {
    sweep(load_unnamed, [](QVRENVptr env, QVRNETptr net) {
        const int which[1] = {2};
        Names nn("a-much-longer-name-than-the-default-", 1);
        return QVRNETchgnodename(env, net, 1, which, nn.ptrs.data());
    });
}

int owned_networks(const Environment *env) {
    int n = 0;
    for (const OwnedObject *o = env->owned; o; o = o->next) n += o->kind == OWNED_NET_PROBLEM;
    return n;
}

TEST(NetAlloc, CreateFailsWhole) {
    long total = 0;
    {
        NetEnv t;
        mem_fail_allocation(-1);
        int status = 0;
        QVRNETptr net = QVRNETcreateprob(t.env, &status, "made");
        ASSERT_EQ(status, 0);
        total = mem_allocations_counted();
        EXPECT_EQ(QVRNETfreeprob(t.env, &net), 0);
        EXPECT_EQ(net, nullptr);
    }
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        NetEnv t;
        const int owned = owned_networks(t.env);
        t.clear();
        int status = -1;
        mem_fail_allocation(k);
        QVRNETptr net = QVRNETcreateprob(t.env, &status, "made");
        mem_fail_allocation(-1);
        if (net) {
            EXPECT_EQ(status, 0);
            continue;
        }
        EXPECT_EQ(status, 1001);
        EXPECT_EQ(t.errors.all(), "QOVRA Error  1001: Out of memory.\n");
        EXPECT_EQ(owned_networks(t.env), owned);
    }
}

// The sanitizer build reports any network left unfreed.
TEST(NetLife, ClosingTheEnvironmentFreesLiveNetworks) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    ASSERT_EQ(status, 0);
    QVRNETptr nets[3] = {};
    for (QVRNETptr &net : nets) {
        net = QVRNETcreateprob(env, &status, "live");
        ASSERT_EQ(status, 0);
        ASSERT_EQ(load_named(env, net), 0);
    }
    EXPECT_EQ(owned_networks(env), 3);
    ASSERT_EQ(QVRNETfreeprob(env, &nets[1]), 0);
    EXPECT_EQ(nets[1], nullptr);
    EXPECT_EQ(owned_networks(env), 2);
    EXPECT_EQ(QVRcloseQOVRA(&env), 0);
    EXPECT_EQ(env, nullptr);
}

}  // namespace
