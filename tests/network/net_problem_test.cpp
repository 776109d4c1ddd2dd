// Network problems through the C interface: building, the objective sense, names, changes,
// deletions, the queries and the handle checks.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "net_fixture.h"

namespace {

using NetCall = std::function<int(QVRENVptr, QVRNETptr)>;

// Nodes s, m, t with supplies 4, 0, -4; arcs sm 0->1, mt 1->2, st 0->2 with bounds [0,10],
// [0,20], [1,inf) and costs 1, 2, 5 as given (stored times the sense).
void load_small(NetEnv &t, int objsen = 1, bool named = false) {
    // The supplies add up to zero. Arc st has a lower bound of 1, so at least one of the 4 units
    // must go straight from s to t. Later tests compare against these exact numbers, so changing
    // one here means changing their expected vectors too.
    const double supply[3] = {4, 0, -4}, low[3] = {0, 0, 1}, up[3] = {10, 20, 1e20};
    const double obj[3] = {1, 2, 5};
    const int from[3] = {0, 1, 0}, to[3] = {1, 2, 2};
    std::vector<std::string> nn{"s", "m", "t"}, an{"sm", "mt", "st"};
    // The pointer vectors are declared out here, not inside the call, so that the name arrays last
    // until QVRNETcopynet has returned.
    std::vector<char *> np, ap;
    // A failed ASSERT leaves only this helper, not the test that called it, so a test would go on
    // with whatever network it has. The ASSERT macros also need a function returning void, which
    // is why neither helper returns a status.
    ASSERT_EQ(QVRNETcopynet(t.env, t.net, objsen, 3, supply, named ? names_of(nn, np) : nullptr,
                            3, from, to, low, up, obj, named ? names_of(an, ap) : nullptr),
              0);
}

// The parameter belongs to the environment, not to one network. Tests that also call load_small
// set it afterwards, so that only the call under test runs with the checks on.
void set_datacheck(NetEnv &t, int on) {
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_DATACHECK, on), 0);
}

TEST(NetBuild, ArcEndsBeyondTheNodesAddNodesWithDefaults) {
    NetEnv t;
    const double supply[3] = {1, 2, -3};
    ASSERT_EQ(QVRNETaddnodes(t.env, t.net, 3, supply, nullptr), 0);
    // Three nodes exist, so the highest end, 9, makes the network grow to 10 nodes. Seven are
    // added at once, including 3, 4, 6, 7 and 8, which no arc touches.
    const int from[1] = {5}, to[1] = {9};
    ASSERT_EQ(QVRNETaddarcs(t.env, t.net, 1, from, to, nullptr, nullptr, nullptr, nullptr), 0);
    const NetView v = t.view();
    // The three given supplies stay in place and the seven added nodes get supply 0. The arc,
    // given without bounds or cost, gets lower bound 0, upper bound 1e20 and cost 0.
    EXPECT_EQ(v.supply, (std::vector<double>{1, 2, -3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(v.lb, std::vector<double>{0});
    EXPECT_EQ(v.ub, std::vector<double>{1e20});
    EXPECT_EQ(v.obj, std::vector<double>{0});
    EXPECT_EQ(v.from, std::vector<int>{5});
    EXPECT_EQ(v.to, std::vector<int>{9});
    EXPECT_TRUE(v.nodenames.empty());
    EXPECT_EQ(t.errors.all(), "");
    // With a count of 0 the arrays are not needed, so null pointers pass. A negative count gives
    // 1003, and a missing end array with a positive count gives 1004.
    EXPECT_EQ(QVRNETaddarcs(t.env, t.net, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(QVRNETaddarcs(t.env, t.net, -1, from, to, nullptr, nullptr, nullptr, nullptr), 1003);
    EXPECT_EQ(QVRNETaddarcs(t.env, t.net, 1, from, nullptr, nullptr, nullptr, nullptr, nullptr),
              1004);
    EXPECT_EQ(QVRNETaddnodes(t.env, t.net, -1, nullptr, nullptr), 1003);
}

// Arc ends that no network can hold are refused, printed once, and add nothing.
TEST(NetBuild, RefusedArcEndsLeaveTheNetwork) {
    struct Case {
        const char *name;
        int datacheck;
        // The first arc is valid in each row, so a call that stored arcs one by one before finding
        // the bad one would leave 0->1 behind and fail the comparison.
        int from1, to1;   // ends of the second of two arcs; the first is 0->1
        int code;
        const char *message;
    };
    // The index in the message is the position in the list passed in, not the node number, hence 1
    // in each of these rows. INT_MAX is refused differently: as a highest index it would need
    // INT_MAX + 1 nodes, which an int count cannot hold, so the code is 1001 even with the checks
    // off.
    const Case cases[] = {
        {"negative from-node", 0, -1, 2, 1230, "QOVRA Error  1230: Node index 1 out of range.\n"},
        {"negative to-node", 0, 2, -7, 1230, "QOVRA Error  1230: Node index 1 out of range.\n"},
        {"negative with checks", 1, -1, 2, 1230, "QOVRA Error  1230: Node index 1 out of range.\n"},
        {"beyond the checked limit", 1, 2100000000, 2, 1230,
         "QOVRA Error  1230: Node index 1 out of range.\n"},
        {"more nodes than a count holds", 0, 0, INT_MAX, 1001,
         "QOVRA Error  1001: Out of memory.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetEnv t;
        load_small(t, 1, true);
        set_datacheck(t, c.datacheck);
        // The snapshot is taken before the call so that names, run state and arcs can be compared
        // as a whole afterwards.
        const NetView before = t.view();
        // Clearing drops what the setup may have printed, so the exact comparison below also shows
        // that the refusal is printed once.
        t.clear();
        const int from[2] = {0, c.from1}, to[2] = {1, c.to1};
        std::vector<std::string> an{"x", "y"};
        std::vector<char *> ap;
        EXPECT_EQ(QVRNETaddarcs(t.env, t.net, 2, from, to, nullptr, nullptr, nullptr,
                                names_of(an, ap)),
                  c.code);
        EXPECT_EQ(t.errors.all(), c.message);
        EXPECT_TRUE(t.view() == before);
    }
}

// With DATACHECK on the node lists may repeat nodes, as every network's do.
TEST(NetBuild, CheckedArcsMayShareNodes) {
    NetEnv t;
    set_datacheck(t, 1);
    // Node 0 appears twice among the from-nodes and node 2 twice among the to-nodes. Both are
    // legal here, unlike a repeated index in a change call, which gives 1222 when the checks are
    // on. Starting from an empty network, the highest end 2 gives 3 nodes.
    const int from[3] = {0, 0, 1}, to[3] = {1, 2, 2};
    const double cost[3] = {1, 1, 1};
    EXPECT_EQ(QVRNETaddarcs(t.env, t.net, 3, from, to, nullptr, nullptr, cost, nullptr), 0);
    EXPECT_EQ(QVRNETgetnumnodes(t.env, t.net), 3);
    // An infinite cost is refused with 1233 while the checks are on, and the arc count staying at
    // 3 shows that the arc was not added.
    const double bad[1] = {std::numeric_limits<double>::infinity()};
    const int f[1] = {0}, g[1] = {1};
    EXPECT_EQ(QVRNETaddarcs(t.env, t.net, 1, f, g, nullptr, nullptr, bad, nullptr), 1233);
    EXPECT_EQ(QVRNETgetnumarcs(t.env, t.net), 3);
}

// QVRNETcopynet either replaces nodes, arcs, names and sense together or leaves all of them. The
// two refused copies come first, so the last copy starts from a network that is still maximizing,
// named and marked optimal.
TEST(NetBuild, CopyReplacesTheNetworkOrNothing) {
    NetEnv t;
    load_small(t, -1, true);
    // The run state is set by hand, without a solve, so that a refused copy that reset it would be
    // noticed.
    t.net->run_state = NET_OPTIMAL;
    // A refused copy keeps everything, names and run state included.
    const NetView before = t.view();
    // Only the to-node is bad here. The second refused copy has valid, empty data but sense 0,
    // which is neither 1 nor -1.
    const int from[1] = {0}, bad[1] = {-1};
    EXPECT_EQ(QVRNETcopynet(t.env, t.net, 1, 2, nullptr, nullptr, 1, from, bad, nullptr, nullptr,
                            nullptr, nullptr),
              1230);
    EXPECT_EQ(QVRNETcopynet(t.env, t.net, 0, 2, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr),
              1003);
    EXPECT_TRUE(t.view() == before);
    // A copy without names leaves none; its arcs may call for nodes beyond those given.
    const int to[1] = {3};
    // Two nodes are given, but the arc ends at node 3, so the copy holds four nodes and the last
    // two have supply 0.
    const double supply[2] = {5, -5};
    ASSERT_EQ(QVRNETcopynet(t.env, t.net, 1, 2, supply, nullptr, 1, from, to, nullptr, nullptr,
                            nullptr, nullptr),
              0);
    const NetView v = t.view();
    EXPECT_EQ(v.objsen, 1);
    EXPECT_EQ(v.supply, (std::vector<double>{5, -5, 0, 0}));
    EXPECT_EQ(v.to, std::vector<int>{3});
    EXPECT_TRUE(v.nodenames.empty() && v.arcnames.empty());
    // The run state set by hand earlier is gone, because a basis for the old nodes and arcs means
    // nothing for the new ones.
    EXPECT_EQ(v.run_state, NET_NO_BASIS);
    // The copy call takes no problem name, so the one the network already had stays.
    EXPECT_EQ(v.probname, "net");
}

// Names given for some items give the others default names; none given, none made.
TEST(NetBuild, NamesJoinDefaults) {
    // Names come for nodes and arcs together: naming the first arc also names the two nodes
    // already there. From then on, items added without names get default ones.
    NetEnv t;
    ASSERT_EQ(QVRNETaddnodes(t.env, t.net, 2, nullptr, nullptr), 0);
    const int from[1] = {0}, to[1] = {1};
    std::vector<std::string> an{"link"};
    std::vector<char *> ap;
    ASSERT_EQ(QVRNETaddarcs(t.env, t.net, 1, from, to, nullptr, nullptr, nullptr,
                            names_of(an, ap)),
              0);
    ASSERT_EQ(QVRNETaddnodes(t.env, t.net, 1, nullptr, nullptr), 0);
    // This arc calls for node 3, which does not exist yet. The node made for it is named too, so
    // n4 appears although no call added it directly.
    const int f2[1] = {2}, t2[1] = {3};
    ASSERT_EQ(QVRNETaddarcs(t.env, t.net, 1, f2, t2, nullptr, nullptr, nullptr, nullptr), 0);
    const NetView v = t.view();
    // A default name carries the index plus one: node 2 is n3, and arc 1 is a2 although arc 0 is
    // called link.
    EXPECT_EQ(v.nodenames, (std::vector<std::string>{"n1", "n2", "n3", "n4"}));
    EXPECT_EQ(v.arcnames, (std::vector<std::string>{"link", "a2"}));
}

// Costs are stored multiplied by the sense and multiplied again when read, so a caller gets back
// what was given while the network holds minimization costs. With sense -1, cost 5 is stored as -5
// and read as 5.
TEST(NetSense, CostsComeBackAsGiven) {
    NetEnv t;
    load_small(t, -1);
    auto costs = [&] {
        std::vector<double> c(3);
        EXPECT_EQ(QVRNETgetobj(t.env, t.net, c.data(), 0, 2), 0);
        return c;
    };
    // This reads the arcs directly, past the interface, because QVRNETgetobj hides the stored
    // sign.
    auto stored = [&] {
        return std::vector<double>{t.net->arcs[0].cost, t.net->arcs[1].cost, t.net->arcs[2].cost};
    };
    EXPECT_EQ(QVRNETgetobjsen(t.env, t.net), -1);
    EXPECT_EQ(costs(), (std::vector<double>{1, 2, 5}));
    EXPECT_EQ(stored(), (std::vector<double>{-1, -2, -5}));
    // Changing the sense must flip the stored costs along with it. If only the sense changed, the
    // costs read back would turn negative.
    ASSERT_EQ(QVRNETchgobjsen(t.env, t.net, 1), 0);
    EXPECT_EQ(costs(), (std::vector<double>{1, 2, 5}));
    EXPECT_EQ(stored(), (std::vector<double>{1, 2, 5}));
    ASSERT_EQ(QVRNETchgobjsen(t.env, t.net, -1), 0);
    EXPECT_EQ(stored(), (std::vector<double>{-1, -2, -5}));
    // A cost given while the sense is -1 goes through the same factor: 7 is stored as -7 and read
    // back as 7.
    const int j[1] = {1};
    const double c[1] = {7};
    ASSERT_EQ(QVRNETchgobj(t.env, t.net, 1, j, c), 0);
    EXPECT_EQ(costs(), (std::vector<double>{1, 7, 5}));
    EXPECT_EQ(stored()[1], -7);
    t.clear();
    // Sense 2 is refused with one message, and the sense stays at -1.
    EXPECT_EQ(QVRNETchgobjsen(t.env, t.net, 2), 1003);
    EXPECT_EQ(t.errors.lines.size(), 1u);
    EXPECT_EQ(QVRNETgetobjsen(t.env, t.net), -1);
}

// The steps build on one another: lookups fail while no names exist, the first rename creates
// default names for everything, and the later renames and lookups work on those. The order of the
// blocks therefore matters.
TEST(NetNames, FirstNameMakesDefaultsAndLookupsFollow) {
    NetEnv t;
    ASSERT_EQ(QVRNETaddnodes(t.env, t.net, 2, nullptr, nullptr), 0);
    const int from[3] = {0, 1, 0}, to[3] = {1, 0, 0};
    ASSERT_EQ(QVRNETaddarcs(t.env, t.net, 3, from, to, nullptr, nullptr, nullptr, nullptr), 0);
    int index = 5;
    EXPECT_EQ(QVRNETgetnodeindex(t.env, t.net, "n1", &index), 1219);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1219: No names exist.\n");
    char *ptr[2];
    char store[16];
    int surplus = 0;
    // Asking for names that do not exist is an error, and it must not create default names on the
    // way; the empty warning list confirms that no such line was printed.
    EXPECT_EQ(QVRNETgetnodename(t.env, t.net, ptr, store, 16, &surplus, 0, 1), 1219);
    EXPECT_EQ(t.warnings.all(), "");
    // Messages name an arc of a network without names by its default name.
    EXPECT_STREQ(net_arc_label(t.net, 2), "a3");
    // The network has arcs 0 to 2, so index 3 has no label and gives a null pointer rather than a
    // made-up a4.
    EXPECT_EQ(net_arc_label(t.net, 3), nullptr);

    const int which[1] = {1};
    // The name arrays take pointers to non-const char, so the name sits in a writable array rather
    // than a string literal.
    char sink[] = "sink";
    char *names[1] = {sink};
    ASSERT_EQ(QVRNETchgnodename(t.env, t.net, 1, which, names), 0);
    // Renaming one node makes names for the arcs as well, and the line about arcs comes first. The
    // exact text, double space included, is part of the expectation.
    EXPECT_EQ(t.warnings.all(),
              "Default arc  names a1, a2 ... being created.\n"
              "Default node names n1, n2 ... being created.\n");
    NetView v = t.view();
    EXPECT_EQ(v.arcnames, (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(v.nodenames, (std::vector<std::string>{"n1", "sink"}));

    // The value 5 is neither the not-found answer nor a valid index, so the -1 below must have
    // been written by the call. An unknown name is not an error: the call returns 0 and the index
    // tells.
    index = 5;
    EXPECT_EQ(QVRNETgetnodeindex(t.env, t.net, "nowhere", &index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(QVRNETgetnodeindex(t.env, t.net, "sink", &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(QVRNETgetarcindex(t.env, t.net, "a3", &index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(QVRNETgetarcindex(t.env, t.net, "a3", nullptr), 1004);

    // Renames by key; no further default-name lines.
    t.clear();
    // The key picks the kind: 'a' renames an arc and 'r' a node. An unknown key such as 'x' is
    // ignored and still returns 0.
    EXPECT_EQ(QVRNETchgname(t.env, t.net, 'a', 0, "first"), 0);
    EXPECT_EQ(QVRNETchgname(t.env, t.net, 'r', 0, "source"), 0);
    EXPECT_EQ(QVRNETchgname(t.env, t.net, 'x', 0, "ignored"), 0);
    v = t.view();
    EXPECT_EQ(v.arcnames, (std::vector<std::string>{"first", "a2", "a3"}));
    EXPECT_EQ(v.nodenames, (std::vector<std::string>{"source", "sink"}));
    EXPECT_STREQ(net_arc_label(t.net, 0), "first");
    // The lookup must follow the rename: arc 0 is now called first, so its old default name a1 is
    // no longer found.
    EXPECT_EQ(QVRNETgetarcindex(t.env, t.net, "a1", &index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(t.warnings.all(), "");
}

TEST(NetQuery, RangesAreCheckedWithTheExportsName) {
    NetEnv t;
    ASSERT_EQ(QVRNETaddnodes(t.env, t.net, 10, nullptr, nullptr), 0);
    // The array has room for indices 0 to 10, so even a call that wrongly accepted end 10 would
    // not write past it.
    double s[11];
    // Two messages come from one bad range. The first gives the detail, with the name of the
    // called function and the limit, and the second is the text of the returned code 1200. The
    // code 1206 is only printed, not returned.
    EXPECT_EQ(QVRNETgetsupply(t.env, t.net, s, 0, 10), 1200);
    ASSERT_FALSE(t.errors.lines.empty());
    EXPECT_EQ(t.errors.lines[0],
              "QOVRA Error  1206: QVRNETgetsupply: 'end' value 10 is greater than 9.\n");
    EXPECT_EQ(t.errors.all(),
              "QOVRA Error  1206: QVRNETgetsupply: 'end' value 10 is greater than 9.\n"
              "QOVRA Error  1200: Index is outside range of valid values.\n");
    t.clear();
    // This network has no arcs, so end 0 is out of range as well; begin is reported first.
    EXPECT_EQ(QVRNETgetlb(t.env, t.net, s, -1, 0), 1200);
    EXPECT_EQ(t.errors.lines[0],
              "QOVRA Error  1205: QVRNETgetlb: 'begin' value -1 is less than 0.\n");
    // A NULL array and an empty range read nothing.
    EXPECT_EQ(QVRNETgetsupply(t.env, t.net, nullptr, 0, 9), 0);
    EXPECT_EQ(QVRNETgetsupply(t.env, t.net, s, 3, 2), 0);
    t.clear();
    // With no arcs the highest valid index is -1, so even the range 0 to 0 is refused, and the
    // message shows that limit.
    EXPECT_EQ(QVRNETdelarcs(t.env, t.net, 0, 0), 1200);
    EXPECT_EQ(t.errors.lines[0],
              "QOVRA Error  1206: QVRNETdelarcs: 'end' value 0 is greater than -1.\n");
}

// Every change checks its indices, whatever DATACHECK is, before it changes anything.
TEST(NetChange, BadIndicesChangeNothing) {
    struct Case {
        const char *name;
        NetCall call;
        // The two codes differ only in the supply rows, where a bad node gives 1200 with the
        // checks off and 1230 with them on.
        int code;            // DATACHECK off
        int checked_code;    // DATACHECK on
    };
    // These arrays are static so that the lambdas below can use them without capturing. In the bad
    // index pairs the first entry is valid, so a call that changed items while still checking
    // would alter the network before it met the second.
    static const int ok_bad_arc[2] = {0, 3}, ok_neg_arc[2] = {0, -1}, ok_bad_node[2] = {0, 3};
    static const int ok_neg_node[2] = {0, -1}, twice[2] = {1, 1}, arcs01[2] = {0, 1};
    static const int nodes_bad[2] = {1, 3}, nodes_neg[2] = {2, -2};
    // The value 9 appears nowhere in the loaded network, so a change made too early cannot pass
    // unseen.
    static const double values[2] = {9, 9};
    static char na[] = "new", nb[] = "other";
    static char *two_names[2] = {na, nb};
    const Case cases[] = {
        {"cost of arc 3", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgobj(e, n, 2, ok_bad_arc, values); }, 1231, 1231},
        {"cost of arc -1", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgobj(e, n, 2, ok_neg_arc, values); }, 1231, 1231},
        {"bounds of arc 3", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgbds(e, n, 2, ok_bad_arc, "BB", values); }, 1231, 1231},
        {"supply of node 3", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgsupply(e, n, 2, ok_bad_node, values); }, 1200, 1230},
        {"supply of node -1", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgsupply(e, n, 2, ok_neg_node, values); }, 1200, 1230},
        {"ends of arc 3", [](QVRENVptr e, QVRNETptr n) {
             // The new ends 0 and 1 are valid nodes; only the arc index 3 is at fault, which gives
             // 1231, the arc code. The two rows after this one have good arcs and bad nodes, which
             // give 1230.
             return QVRNETchgarcnodes(e, n, 2, ok_bad_arc, arcs01, arcs01); }, 1231, 1231},
        {"to-node 3", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgarcnodes(e, n, 2, arcs01, nullptr, nodes_bad); }, 1230, 1230},
        {"from-node -2", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgarcnodes(e, n, 2, arcs01, nodes_neg, nullptr); }, 1230, 1230},
        {"name of node 3", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgnodename(e, n, 2, ok_bad_node, two_names); }, 1230, 1230},
        {"name of arc -1", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgarcname(e, n, 2, ok_neg_arc, two_names); }, 1231, 1231},
        {"name by key", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgname(e, n, 'n', 7, "x"); }, 1230, 1230},
        {"negative count", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgobj(e, n, -1, arcs01, values); }, 1003, 1003},
        {"no indices", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgsupply(e, n, 1, nullptr, values); }, 1004, 1004},
        {"no names", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgarcname(e, n, 1, arcs01, nullptr); }, 1004, 1004},
        {"bad sense", [](QVRENVptr e, QVRNETptr n) { return QVRNETchgobjsen(e, n, 0); }, 1003,
         1003},
    };
    for (int datacheck : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (datacheck ? " with checks" : ""));
            NetEnv t;
            load_small(t);   // without names: a refused rename makes none either
            set_datacheck(t, datacheck);
            // A successful change would move the run state away from NET_OPTIMAL, so starting here
            // shows that a refused call does not touch it either.
            t.net->run_state = NET_OPTIMAL;
            const NetView before = t.view();
            t.clear();
            EXPECT_EQ(c.call(t.env, t.net), datacheck ? c.checked_code : c.code);
            EXPECT_EQ(t.errors.lines.size(), 1u) << t.errors.all();
            // An empty warning list shows that the refused renames did not announce default names.
            EXPECT_EQ(t.warnings.all(), "");
            EXPECT_TRUE(t.view() == before);
        }
    }
    // Repeated indices are refused only with DATACHECK on.
    for (int datacheck : {0, 1}) {
        NetEnv t;
        load_small(t);
        set_datacheck(t, datacheck);
        // Both entries name arc 1. With the checks off the call accepts the repetition and returns
        // 0.
        EXPECT_EQ(QVRNETchgobj(t.env, t.net, 2, twice, values), datacheck ? 1222 : 0);
    }
}

// A solved network drops to a starting basis when a change could make its result untrue, and keeps
// its state otherwise. The first part checks that for each kind of change; the second checks the
// values the changes store.
TEST(NetChange, ValuesAndTheRunStateTheyLeave) {
    struct Case {
        const char *name;
        NetCall call;
        int state_before;
        int state_after;
    };
    static const int arc0[1] = {0}, node2[1] = {2};
    static const double seven[1] = {7};
    static const int from[1] = {0}, to[1] = {1};
    // Costs and sense have no bearing on whether a flow exists, so an infeasible network stays
    // infeasible when they change. Bounds do, so the same state falls back to a starting basis.
    // Being unbounded depends on the costs, so a new sense resets it. Without a basis there is
    // nothing to fall back to, and NET_NO_BASIS stays.
    const Case cases[] = {
        {"cost after optimum", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgobj(e, n, 1, arc0, seven); }, NET_OPTIMAL, NET_START_BASIS},
        {"cost after infeasible", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgobj(e, n, 1, arc0, seven); }, NET_INFEASIBLE, NET_INFEASIBLE},
        {"sense after infeasible", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgobjsen(e, n, -1); }, NET_INFEASIBLE, NET_INFEASIBLE},
        {"sense after unbounded", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgobjsen(e, n, -1); }, NET_UNBOUNDED, NET_START_BASIS},
        {"bounds after infeasible", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgbds(e, n, 1, arc0, "U", seven); }, NET_INFEASIBLE, NET_START_BASIS},
        {"supply after optimum", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgsupply(e, n, 1, node2, seven); }, NET_OPTIMAL, NET_START_BASIS},
        {"ends after optimum", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgarcnodes(e, n, 1, arc0, nullptr, node2); }, NET_OPTIMAL,
         NET_START_BASIS},
        {"nodes after optimum", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETaddnodes(e, n, 1, nullptr, nullptr); }, NET_PHASE2_ITLIM,
         NET_START_BASIS},
        {"arcs after optimum", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETaddarcs(e, n, 1, from, to, nullptr, nullptr, nullptr, nullptr); },
         NET_OPTIMAL, NET_START_BASIS},
        {"cost without a solution", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgobj(e, n, 1, arc0, seven); }, NET_NO_BASIS, NET_NO_BASIS},
        {"bounds on a starting basis", [](QVRENVptr e, QVRNETptr n) {
             return QVRNETchgbds(e, n, 1, arc0, "L", seven); }, NET_START_BASIS,
         NET_START_BASIS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetEnv t;
        load_small(t);
        // The state is written directly, which lets each row start where it needs to without a
        // solve.
        t.net->run_state = c.state_before;
        ASSERT_EQ(c.call(t.env, t.net), 0);
        EXPECT_EQ(t.net->run_state, c.state_after);
    }

    NetEnv t;
    load_small(t);
    // Arc 0 appears twice, for its lower and then its upper bound. The entries are applied in
    // step: arc 0 gets lower bound 3, arc 1 gets both bounds 4, the 6 for arc 2 is passed over,
    // and arc 0 gets upper bound 2. The result has lower bound 3 above upper bound 2, which the
    // call accepts.
    const int arcs[4] = {0, 1, 2, 0};
    const double bd[4] = {3, 4, 6, 2};
    ASSERT_EQ(QVRNETchgbds(t.env, t.net, 4, arcs, "LBxU", bd), 0);   // 'x' is skipped
    const int ends[2] = {2, 1};
    const int sup_nodes[2] = {0, 2};
    const double sup[2] = {-1, 1};
    // A null array keeps that end as it is. Arc 0 keeps its from-node and now goes to node 2; the
    // next call gives arc 1 the from-node 1 it already had and leaves its to-node alone.
    ASSERT_EQ(QVRNETchgarcnodes(t.env, t.net, 1, arcs, nullptr, ends), 0);
    ASSERT_EQ(QVRNETchgarcnodes(t.env, t.net, 1, arcs + 1, ends + 1, nullptr), 0);
    ASSERT_EQ(QVRNETchgsupply(t.env, t.net, 2, sup_nodes, sup), 0);
    const NetView v = t.view();
    EXPECT_EQ(v.lb, (std::vector<double>{3, 4, 1}));
    EXPECT_EQ(v.ub, (std::vector<double>{2, 4, 1e20}));
    EXPECT_EQ(v.from, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(v.to, (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(v.supply, (std::vector<double>{-1, 0, 1}));
    // The two functions share a signature, so one loop covers both. A count of 0 needs no arrays.
    for (auto call : {QVRNETchgobj, QVRNETchgsupply}) {
        EXPECT_EQ(call(t.env, t.net, 0, nullptr, nullptr), 0);
    }
}

TEST(NetDelete, NodesTakeTheirArcsAndIndicesMoveDown) {
    NetEnv t;
    // The arcs form the path 0->1->2. Deleting node 0 takes arc 0 with it, and the remaining arc
    // 1->2 becomes arc 0 running 0->1, since the nodes behind the deleted one move down by one.
    const int from[2] = {0, 1}, to[2] = {1, 2};
    ASSERT_EQ(QVRNETaddarcs(t.env, t.net, 2, from, to, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(QVRNETdelnodes(t.env, t.net, 0, 0), 0);
    const NetView v = t.view();
    EXPECT_EQ(v.supply.size(), 2u);
    EXPECT_EQ(v.from, std::vector<int>{0});
    EXPECT_EQ(v.to, std::vector<int>{1});
    EXPECT_EQ(QVRNETdelnodes(t.env, t.net, 1, 0), 0);   // an empty range deletes nothing
    // Deleting an arc leaves its end nodes, so two nodes remain without arcs.
    EXPECT_EQ(QVRNETdelarcs(t.env, t.net, 0, 0), 0);
    EXPECT_EQ(QVRNETgetnumarcs(t.env, t.net), 0);
    EXPECT_EQ(QVRNETgetnumnodes(t.env, t.net), 2);
}

// Marks rewritten with the new indices, names following, and the basis kept only when no
// deleted node or arc was part of it.
TEST(NetDelete, SetsRewriteMarksAndKeepTheBasisOnlyWhenItSurvives) {
    struct Case {
        const char *name;
        // Marks passed in: 1 deletes the item. A null array deletes nothing by itself, though arcs
        // still go when one of their nodes does.
        std::vector<int> nodes, arcs;   // empty: NULL
        int state_before;
        // The same arrays after the call: -1 for a deleted item, otherwise its new index.
        std::vector<int> nodes_after, arcs_after;
        // The root is compared only where the state is NET_START_BASIS, so the -1 in the other
        // rows just fills the field.
        int state_after, root_after;
        std::vector<std::string> nodenames, arcnames;
    };
    // Deleting s drops arcs sm and st, neither in the tree, so the basis survives and root m moves
    // from 1 to 0. Deleting m or t takes tree arc mt along, and the basis is lost. In the root row
    // the arc marks come in as 0 yet leave as -1, -1, 0, since arcs lost with a node are marked as
    // well. A network that had only a starting basis loses it even when the deleted arc was not in
    // the tree.
    const Case cases[] = {
        {"node with its artificial arc basic", {1, 0, 0}, {}, NET_OPTIMAL, {-1, 0, 1}, {}, 
         NET_START_BASIS, 0, {"m", "t"}, {"mt"}},
        {"nonbasic arc", {}, {0, 0, 1}, NET_OPTIMAL, {}, {0, 1, -1}, NET_START_BASIS, 1,
         {"s", "m", "t"}, {"sm", "mt"}},
        {"tree arc", {0, 0, 0}, {0, 1, 0}, NET_OPTIMAL, {0, 1, 2}, {0, -1, 1}, NET_NO_BASIS, -1,
         {"s", "m", "t"}, {"sm", "st"}},
        {"root", {0, 1, 0}, {0, 0, 0}, NET_OPTIMAL, {0, -1, 1}, {-1, -1, 0}, NET_NO_BASIS, -1,
         {"s", "t"}, {"st"}},
        {"node in the tree by a real arc", {0, 0, 1}, {}, NET_INFEASIBLE, {0, 1, -1}, {},
         NET_NO_BASIS, -1, {"s", "m"}, {"sm"}},
        {"a starting basis without a solution", {}, {0, 0, 1}, NET_START_BASIS, {},
         {0, 1, -1}, NET_NO_BASIS, -1, {"s", "m", "t"}, {"sm", "mt"}},
        {"marks other than 1 keep", {2, -1, 0}, {7, 0, 0}, NET_OPTIMAL, {0, 1, 2}, {0, 1, 2},
         NET_START_BASIS, 1, {"s", "m", "t"}, {"sm", "mt", "st"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetEnv t;
        load_small(t, 1, true);
        // A tree rooted at m: t hangs on arc mt, s on its artificial arc.
        NetProblem *net = t.net;
        // The basis is written by hand to match the tree described above. Node status, arc status
        // and root must agree with one another, because the deletion decides from them whether the
        // tree survives.
        net->run_state = c.state_before;
        net->root = 1;
        // Node s is marked basic because its own artificial arc is in the tree; t is not, since it
        // hangs on the real arc mt.
        net->nodes[0].basis_status = kNetNodeBasic;
        net->nodes[1].basis_status = kNetNodeNonbasic;
        net->nodes[2].basis_status = kNetNodeNonbasic;
        net->arcs[0].status = NET_ARC_AT_LOWER;
        net->arcs[1].status = NET_ARC_IN_TREE;
        net->arcs[2].status = NET_ARC_AT_LOWER;
        // The call overwrites the marks in place, so it works on copies and the table row stays as
        // it was.
        std::vector<int> nodes = c.nodes, arcs = c.arcs;
        ASSERT_EQ(QVRNETdelset(t.env, net, nodes.empty() ? nullptr : nodes.data(),
                               arcs.empty() ? nullptr : arcs.data()),
                  0);
        EXPECT_EQ(nodes, c.nodes_after);
        EXPECT_EQ(arcs, c.arcs_after);
        const NetView v = t.view();
        EXPECT_EQ(v.run_state, c.state_after);
        if (c.state_after == NET_START_BASIS) {
            EXPECT_EQ(v.root, c.root_after);
        }
        EXPECT_EQ(v.nodenames, c.nodenames);
        EXPECT_EQ(v.arcnames, c.arcnames);
        // Arc ends follow their nodes.
        for (size_t j = 0; j < v.from.size(); ++j) {
            // An arc is named after its two ends, so joining the names of its current ends must
            // give its own name. After s is deleted, the arc left runs 0->1 between m and t and is
            // still called mt. This catches ends that were not renumbered.
            EXPECT_EQ(v.nodenames[v.from[j]] + v.nodenames[v.to[j]], v.arcnames[j]);
        }
    }
}

// An arc is listed once for each of its ends that is the node, so a self-loop counts twice. Node 1
// has a0 twice, a1 and a3; node 2 has a2 and a3. That gives the total of 6 used throughout.
TEST(NetQuery, NodeArcsListEachEndAscending) {
    NetEnv t;
    // a0 1->1 (a self-loop), a1 0->1, a2 2->0, a3 1->2.
    const int from[4] = {1, 0, 2, 1}, to[4] = {1, 1, 0, 2};
    ASSERT_EQ(QVRNETaddarcs(t.env, t.net, 4, from, to, nullptr, nullptr, nullptr, nullptr), 0);
    int cnt = -1, surplus = 0, beg[2] = {-1, -1}, arc[8];
    t.clear();
    // Measuring: minus the total, 1207 without a message.
    EXPECT_EQ(QVRNETgetnodearcs(t.env, t.net, nullptr, nullptr, nullptr, 0, &surplus, 1, 2),
              1207);
    EXPECT_EQ(surplus, -6);
    EXPECT_EQ(t.errors.all(), "");
    // With no room and no surplus address there is nowhere to put the answer, so the call fails
    // with 1004 instead of 1207.
    EXPECT_EQ(QVRNETgetnodearcs(t.env, t.net, &cnt, beg, arc, 0, nullptr, 1, 2), 1004);
    // Too little room: the total, the surplus and 1207 reported.
    t.clear();
    // The surplus is the room minus the need, 5 - 6 = -1. Unlike the measuring call, this one
    // passes arrays, so the shortage is also reported as a message.
    EXPECT_EQ(QVRNETgetnodearcs(t.env, t.net, &cnt, beg, arc, 5, &surplus, 1, 2), 1207);
    EXPECT_EQ(cnt, 6);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(t.errors.lines.size(), 1u);
    EXPECT_EQ(QVRNETgetnodearcs(t.env, t.net, &cnt, nullptr, arc, 6, &surplus, 1, 2), 1004);
    ASSERT_EQ(QVRNETgetnodearcs(t.env, t.net, &cnt, beg, arc, 8, &surplus, 1, 2), 0);
    EXPECT_EQ(cnt, 6);
    EXPECT_EQ(surplus, 2);
    // Each entry of beg is where that node's list starts: node 1 at 0 and node 2 at 4, after the
    // four entries of node 1. Where the last list ends comes from cnt.
    EXPECT_EQ(std::vector<int>(beg, beg + 2), (std::vector<int>{0, 4}));
    EXPECT_EQ(std::vector<int>(arc, arc + 6), (std::vector<int>{0, 0, 1, 3, 2, 3}));
    // Without a surplus address the lists still come; an empty range gives nothing.
    ASSERT_EQ(QVRNETgetnodearcs(t.env, t.net, &cnt, beg, arc, 8, nullptr, 0, 0), 0);
    // Node 0 touches a1 as its to-node and a2 as its to-node too, so both are listed, in ascending
    // order.
    EXPECT_EQ(cnt, 2);
    EXPECT_EQ(std::vector<int>(arc, arc + 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(QVRNETgetnodearcs(t.env, t.net, &cnt, beg, arc, 8, nullptr, 2, 1), 0);
    // The last node is 2, so end 3 is out of range and gives 1200.
    EXPECT_EQ(QVRNETgetnodearcs(t.env, t.net, &cnt, beg, arc, 8, &surplus, 0, 3), 1200);
}

// The need is the name's length plus one for the ending zero, and the surplus is the room minus
// that: for flow, 10 - 5 = 5 and 3 - 5 = -2. A buffer that is too small gets an empty string, not
// a cut name, and the call still returns 0.
TEST(NetQuery, ProblemNameNeverFailsForSpace) {
    struct Case {
        const char *netname;   // NULL: none
        bool buffer;
        int space;
        const char *text;      // the buffer afterwards
        int surplus;
    };
    // Without a buffer the stated room counts as 0, so a space of 9 still gives -5. A network
    // without a name needs one character, for the ending zero alone.
    const Case cases[] = {
        {"flow", true, 10, "flow", 5}, {"flow", true, 5, "flow", 0},
        {"flow", true, 3, "", -2},     {"flow", false, 0, "untouched", -5},
        {"flow", false, 9, "untouched", -5}, {nullptr, true, 1, "", 0},
        {nullptr, false, 0, "untouched", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.netname ? c.netname : "no name") + " " +
                     std::to_string(c.space));
        NetEnv t(c.netname);
        // Buffer and surplus start with values the call would not write in these cases, so a
        // buffer left alone can be told from one that was emptied, and a surplus never set would
        // show.
        char buf[16] = "untouched";
        int surplus = 99;
        EXPECT_EQ(QVRNETgetprobname(t.env, t.net, c.buffer ? buf : nullptr, c.space, &surplus),
                  0);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(surplus, c.surplus);
        EXPECT_EQ(t.errors.all(), "");
    }
}

TEST(NetHandles, BadHandlesAreRefused) {
    NetEnv t;
    load_small(t, 1, true);
    int status = 0;
    // There is no environment to report through, so the status address carries the code. It may
    // itself be null, and then the null result is the only sign of failure.
    EXPECT_EQ(QVRNETcreateprob(nullptr, &status, "x"), nullptr);
    EXPECT_EQ(status, 1002);
    EXPECT_EQ(QVRNETcreateprob(nullptr, nullptr, "x"), nullptr);
    // The free call takes the address of the handle. A null address gives 1004, but a valid
    // address holding a null handle has nothing to free and returns 0.
    EXPECT_EQ(QVRNETfreeprob(t.env, nullptr), 1004);
    EXPECT_EQ(QVRNETfreeprob(nullptr, &t.net), 1002);
    QVRNETptr none = nullptr;
    EXPECT_EQ(QVRNETfreeprob(t.env, &none), 0);
    EXPECT_EQ(t.errors.all(), "");   // freeing reports nothing

    // A network of another environment is not freed through this one.
    NetEnv other;
    // A copy of the handle is passed, so the other fixture keeps its own pointer whatever the call
    // does. The refused call must leave the copy unchanged, and the network must still be usable
    // afterwards.
    QVRNETptr foreign = other.net;
    EXPECT_EQ(QVRNETfreeprob(t.env, &foreign), 1009);
    EXPECT_EQ(foreign, other.net);
    EXPECT_EQ(QVRNETaddnodes(other.env, other.net, 1, nullptr, nullptr), 0);

    // These buffers and arguments are shared by the lambdas below, which capture them by
    // reference, so they must outlive the list. Only return codes are checked, so the contents
    // left in them do not matter.
    double d[3];
    int i[3];
    char *p[3];
    char store[8];
    const int idx[1] = {0};
    const double val[1] = {1};
    char nm[] = "x";
    char *names[1] = {nm};
    int s = 0;
    using E = QVRENVptr;
    using N = QVRNETptr;
    // The order of the rows matters in the last loop, where they run on one live network. The copy
    // empties it, the next two rows add node 0 and the self-loop 0->0, the changes and queries
    // then find index 0 valid, and the renames make the names that the name queries need. The
    // deletions come last, the arc before its node.
    const std::vector<std::pair<const char *, NetCall>> calls = {
        {"copynet", [&](E e, N n) {
             return QVRNETcopynet(e, n, 1, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr); }},
        {"addnodes", [&](E e, N n) { return QVRNETaddnodes(e, n, 1, val, nullptr); }},
        {"addarcs", [&](E e, N n) {
             return QVRNETaddarcs(e, n, 1, idx, idx, nullptr, nullptr, nullptr, nullptr); }},
        {"chgobjsen", [&](E e, N n) { return QVRNETchgobjsen(e, n, -1); }},
        {"chgobj", [&](E e, N n) { return QVRNETchgobj(e, n, 1, idx, val); }},
        {"chgbds", [&](E e, N n) { return QVRNETchgbds(e, n, 1, idx, "L", val); }},
        {"chgsupply", [&](E e, N n) { return QVRNETchgsupply(e, n, 1, idx, val); }},
        {"chgarcnodes", [&](E e, N n) { return QVRNETchgarcnodes(e, n, 1, idx, idx, idx); }},
        {"chgnodename", [&](E e, N n) { return QVRNETchgnodename(e, n, 1, idx, names); }},
        {"chgarcname", [&](E e, N n) { return QVRNETchgarcname(e, n, 1, idx, names); }},
        {"chgname", [&](E e, N n) { return QVRNETchgname(e, n, 'n', 0, "x"); }},
        {"getsupply", [&](E e, N n) { return QVRNETgetsupply(e, n, d, 0, 0); }},
        {"getlb", [&](E e, N n) { return QVRNETgetlb(e, n, d, 0, 0); }},
        {"getub", [&](E e, N n) { return QVRNETgetub(e, n, d, 0, 0); }},
        {"getobj", [&](E e, N n) { return QVRNETgetobj(e, n, d, 0, 0); }},
        {"getarcnodes", [&](E e, N n) { return QVRNETgetarcnodes(e, n, i, i, 0, 0); }},
        {"getnodearcs", [&](E e, N n) {
             // Room for 3 is enough: the self-loop is listed twice for node 0. The count, starts
             // and list all go to the same array, since their values are not looked at.
             return QVRNETgetnodearcs(e, n, i, i, i, 3, &s, 0, 0); }},
        {"getarcname", [&](E e, N n) {
             return QVRNETgetarcname(e, n, p, store, 8, &s, 0, 0); }},
        {"getnodename", [&](E e, N n) {
             return QVRNETgetnodename(e, n, p, store, 8, &s, 0, 0); }},
        {"getarcindex", [&](E e, N n) { return QVRNETgetarcindex(e, n, "sm", i); }},
        {"getnodeindex", [&](E e, N n) { return QVRNETgetnodeindex(e, n, "s", i); }},
        {"getprobname", [&](E e, N n) { return QVRNETgetprobname(e, n, store, 8, &s); }},
        {"delset", [&](E e, N n) { return QVRNETdelset(e, n, nullptr, nullptr); }},
        {"delarcs", [&](E e, N n) { return QVRNETdelarcs(e, n, 0, 0); }},
        {"delnodes", [&](E e, N n) { return QVRNETdelnodes(e, n, 0, 0); }},
    };
    const NetView before = t.view();
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        t.clear();
        // A null environment returns 1002 and adds no line to this one's messages, so the single
        // line expected below comes from the call with a null network.
        EXPECT_EQ(call(nullptr, t.net), 1002);
        EXPECT_EQ(call(t.env, nullptr), 1009);
        EXPECT_EQ(t.errors.all(), "QOVRA Error  1009: No problem exists.\n");
    }
    // One comparison after the loop is enough: any refused call that changed the network would
    // show here.
    EXPECT_TRUE(t.view() == before);
    t.clear();
    // These three return a value, not a status, so a bad handle gives 0. For the sense, 0 is
    // distinct from both valid answers. The two calls with a null network print one line each; the
    // one without an environment prints none here.
    EXPECT_EQ(QVRNETgetnumnodes(t.env, nullptr), 0);
    EXPECT_EQ(QVRNETgetnumarcs(t.env, nullptr), 0);
    EXPECT_EQ(QVRNETgetobjsen(nullptr, t.net), 0);
    EXPECT_EQ(t.errors.lines.size(), 2u);
    // Every call above works on the live handles.
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        // This guards the loop above: a row with bad arguments could have been refused for those,
        // not for its handle. It has to run last because the rows rebuild and then empty the
        // network.
        EXPECT_EQ(call(t.env, t.net), 0);
    }
}

}  // namespace
