// The network simplex's starting basis and tree: the checks that end a start early, the
// fallback to the crash basis, the repair of nonbasic statuses, and the tree, flows,
// potentials and sums on random networks with random valid bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/error_codes.h"
#include "net_fixture.h"

namespace {

struct ArcSpec {
    int from, to;
    double lb, ub, cost;
};

void load(NetEnv &t, const std::vector<double> &supply, const std::vector<ArcSpec> &arcs) {
    std::vector<int> from, to;
    std::vector<double> lb, ub, cost;
    for (const ArcSpec &a : arcs) {
        from.push_back(a.from);
        to.push_back(a.to);
        lb.push_back(a.lb);
        ub.push_back(a.ub);
        cost.push_back(a.cost);
    }
    ASSERT_EQ(QVRNETcopynet(t.env, t.net, 1, static_cast<int>(supply.size()), supply.data(),
                            nullptr, static_cast<int>(arcs.size()), from.data(), to.data(),
                            lb.data(), ub.data(), cost.data(), nullptr),
              0);
}

// A given basis as a caller loads it: node and arc statuses, no root, run state 1.
void give_basis(NetProblem *net, const std::vector<int> &nodestat,
                const std::vector<int> &arcstat) {
    for (int i = 0; i < net->node_count; ++i) net->nodes[i].basis_status = nodestat[i];
    for (int j = 0; j < net->arc_count; ++j) net->arcs[j].status = arcstat[j];
    net->root = -1;
    net->run_state = NET_START_BASIS;
}

TEST(NetStart, UnbalancedSuppliesAndCrossedBoundsEndTheStart) {
    NetEnv t;
    load(t, {3, -1, 0}, {{0, 1, 0, 10, 1}, {1, 2, 0, 10, 1}});
    NetProblem *net = t.net;
    net_crash_basis(net);
    EXPECT_EQ(net_start_from_basis(t.env, net), Err::SuppliesUnbalanced);
    EXPECT_EQ(net->run_state, NET_INFEASIBLE);
    EXPECT_EQ(t.errors.all() + t.warnings.all(), "");

    // Supplies off by less than the tolerance start phase 1.
    const int idx[1] = {0};
    const double sup[1] = {1 + 5e-7};
    ASSERT_EQ(QVRNETchgsupply(t.env, net, 1, idx, sup), 0);
    net_crash_basis(net);
    EXPECT_EQ(net_start_from_basis(t.env, net), 0);
    EXPECT_EQ(net->run_state, NET_PHASE1);

    // The last crossed arc is named, with its default name on an unnamed network.
    const char lu[2] = {'L', 'U'};
    const int arcs[2] = {1, 1};
    const double bd[2] = {5, 4};
    ASSERT_EQ(QVRNETchgbds(t.env, net, 2, arcs, lu, bd), 0);
    const double lo = 5 - 5e-7;   // crosses by less than the tolerance: not contradictory
    ASSERT_EQ(QVRNETchgbds(t.env, net, 1, idx, "L", &lo), 0);
    const double up = 5 - 1e-6;
    ASSERT_EQ(QVRNETchgbds(t.env, net, 1, idx, "U", &up), 0);
    net_crash_basis(net);
    EXPECT_EQ(net_start_from_basis(t.env, net), Err::BoundsContradictory);
    EXPECT_EQ(net->run_state, NET_INFEASIBLE);
    EXPECT_EQ(t.warnings.all(), "Warning:  Bounds on 'a2' contradictory.\n");
    EXPECT_EQ(t.errors.all(), "");

    t.clear();
    std::string name = "first";
    char *names[1] = {name.data()};
    ASSERT_EQ(QVRNETchgarcname(t.env, net, 1, arcs, names), 0);
    t.clear();
    net_crash_basis(net);
    EXPECT_EQ(net_start_from_basis(t.env, net), Err::BoundsContradictory);
    EXPECT_EQ(t.warnings.all(), "Warning:  Bounds on 'first' contradictory.\n");

    t.clear();
    net_set_quiet(net);
    net_crash_basis(net);
    EXPECT_EQ(net_start_from_basis(t.env, net), Err::BoundsContradictory);
    EXPECT_EQ(net->run_state, NET_INFEASIBLE);
    EXPECT_EQ(t.warnings.all(), "");
}

// Nodes 0..3; arcs 0->1, 1->2, 2->0 and 3->2.
void load_square(NetEnv &t) {
    load(t, {1, 0, 0, -1},
         {{0, 1, 0, 10, 1}, {1, 2, 0, 10, 1}, {2, 0, 0, 10, 1}, {3, 2, 0, 10, 1}});
}

void expect_crash_star(const NetProblem *net) {
    EXPECT_EQ(net->root, 0);
    EXPECT_EQ(net->nodes[0].subtree_size, net->node_count - 1);
    for (int i = 0; i < net->node_count; ++i) {
        EXPECT_EQ(net->nodes[i].basis_status, kNetNodeBasic);
        if (i == 0) continue;
        EXPECT_EQ(net->nodes[i].parent, 0);
        EXPECT_EQ(net->nodes[i].tree_arc, -(i + 1));
    }
    for (int j = 0; j < net->arc_count; ++j) EXPECT_NE(net->arcs[j].status, NET_ARC_IN_TREE);
}

TEST(NetStart, UnusableBasesFallBackToTheCrashBasis) {
    const int B = kNetNodeBasic, N = kNetNodeNonbasic;
    struct Case {
        const char *name;
        std::vector<int> nodestat, arcstat;
    };
    const Case cases[] = {
        // Node 3 is the root and the three basic arcs close a cycle away from it.
        {"cycle", {N, N, N, B}, {1, 1, 1, 0}},
        {"one basic node too many", {B, B, B, B}, {0, 0, 0, 1}},
        {"too few", {B, N, N, N}, {1, 0, 0, 0}},
        {"self-loop in the basis", {B, N, N, B}, {1, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetEnv t;
        load_square(t);
        give_basis(t.net, c.nodestat, c.arcstat);
        if (std::string(c.name) == "self-loop in the basis") t.net->arcs[1].to = 1;
        EXPECT_EQ(net_start_from_basis(t.env, t.net), 0);
        EXPECT_EQ(t.net->run_state, NET_PHASE1);
        expect_crash_star(t.net);
    }

    // A valid basis is kept: root 1 (its first basic node), arcs 0->1 and 3->2, 2 on its
    // artificial arc.
    NetEnv t;
    load_square(t);
    give_basis(t.net, {N, B, B, N}, {1, 0, 0, 1});
    ASSERT_EQ(net_start_from_basis(t.env, t.net), 0);
    EXPECT_EQ(t.net->root, 1);
    EXPECT_EQ(t.net->nodes[0].parent, 1);
    EXPECT_EQ(t.net->nodes[2].parent, 1);
    EXPECT_EQ(t.net->nodes[2].tree_arc, -3);
    EXPECT_EQ(t.net->nodes[3].parent, 2);
    EXPECT_EQ(t.net->nodes[3].tree_arc, 3);
    EXPECT_EQ(t.net->nodes[1].subtree_size, 3);

    // A kept root whose artificial arc is not basic fails the check.
    t.net->run_state = NET_START_BASIS;
    EXPECT_EQ(t.net->nodes[1].basis_status, kNetNodeNonbasic);
    EXPECT_EQ(net_basis_check(t.net), Err::NoBasis);
    EXPECT_EQ(t.net->run_state, NET_NO_BASIS);
    EXPECT_EQ(net_build_tree(t.net), Err::BadBasisStatus);
}

TEST(NetStart, CrashAndCheckGiveStatusesThatFitTheBounds) {
    const double inf = 1e20;
    struct Case {
        const char *name;
        ArcSpec arc;
        int given;     // status before the check
        int checked;   // after the check
        int crashed;
    };
    const Case cases[] = {
        {"finite, cost >= 0", {0, 1, 0, 10, 0}, NET_ARC_FREE, 0, 0},
        {"finite, cost < 0", {0, 1, 0, 10, -1}, NET_ARC_FREE, 2, 2},
        {"no upper, cost < 0", {0, 1, 0, inf, -1}, NET_ARC_FREE, 0, 0},
        {"upper beyond 1e17, cost < 0", {0, 1, 0, 2e17, -1}, NET_ARC_AT_LOWER, 0, 0},
        {"no lower, upper finite", {0, 1, -inf, 4, 1}, NET_ARC_AT_LOWER, 2, 2},
        {"lower below -1e17", {0, 1, -2e17, 4, 1}, NET_ARC_AT_LOWER, 0, 2},
        {"both beyond 1e17", {0, 1, -2e17, 2e17, 1}, NET_ARC_AT_UPPER, 2, 3},
        {"free", {0, 1, -inf, inf, -1}, NET_ARC_AT_UPPER, 3, 3},
        {"free from lower", {0, 1, -inf, inf, 1}, NET_ARC_AT_LOWER, 3, 3},
        {"upper given, no upper", {0, 1, 2, inf, 1}, NET_ARC_AT_UPPER, 0, 0},
        {"equal bounds", {0, 1, 3, 3, 1}, NET_ARC_AT_UPPER, 4, 4},
        {"bounds within the tolerance", {0, 1, 3, 3 + 1e-7, -1}, NET_ARC_FIXED, 2, 4},
        {"no status of its own", {0, 1, 0, 7, -1}, 9, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetEnv t;
        load(t, {0, 0}, {c.arc});
        give_basis(t.net, {kNetNodeBasic, kNetNodeBasic}, {c.given});
        ASSERT_EQ(net_basis_check(t.net), 0);
        EXPECT_EQ(t.net->arcs[0].status, c.checked);
        EXPECT_EQ(t.net->root, 0);
        EXPECT_EQ(t.net->nodes[0].basis_status, kNetNodeNonbasic);
        EXPECT_EQ(t.net->nodes[1].basis_status, kNetNodeBasic);
        net_crash_basis(t.net);
        EXPECT_EQ(t.net->arcs[0].status, c.crashed);
        EXPECT_EQ(t.net->run_state, NET_START_BASIS);
    }
}

// A random network with a random valid basis: the basic arcs form a forest and every tree
// of it holds exactly one node whose artificial arc is basic.
struct RandomNet {
    std::vector<double> supply;
    std::vector<ArcSpec> arcs;
    std::vector<int> nodestat, arcstat;
};

RandomNet random_net(std::mt19937 &rng) {
    RandomNet r;
    std::uniform_int_distribution<int> size(1, 40);
    const int n = size(rng);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto value = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto bounds = [&](ArcSpec &a) {
        const int kind = value(0, 4);
        a.lb = kind == 3 || kind == 4 ? -1e20 : value(-3, 3);
        a.ub = kind == 2 || kind == 4 ? 1e20 : a.lb <= -1e20 ? value(-3, 3) : a.lb + value(0, 8);
        a.cost = value(-9, 9);
    };
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    r.nodestat.assign(n, kNetNodeNonbasic);
    r.supply.assign(n, 0.0);
    for (int k = 0; k < n; ++k) {
        const int v = order[k];
        if (k == 0 || unit(rng) < 0.25) {
            r.nodestat[v] = kNetNodeBasic;
            continue;
        }
        const int w = order[value(0, k - 1)];
        ArcSpec a{v, w, 0, 0, 0};
        if (unit(rng) < 0.5) std::swap(a.from, a.to);
        bounds(a);
        r.arcs.push_back(a);
        r.arcstat.push_back(NET_ARC_IN_TREE);
    }
    const int extra = value(0, 2 * n);
    for (int k = 0; k < extra; ++k) {
        ArcSpec a{value(0, n - 1), value(0, n - 1), 0, 0, 0};
        bounds(a);
        r.arcs.push_back(a);
        const int nonbasic[3] = {NET_ARC_AT_LOWER, NET_ARC_AT_UPPER, NET_ARC_FREE};
        r.arcstat.push_back(nonbasic[value(0, 2)]);
    }
    // Random basic positions among the arcs.
    std::vector<int> perm(r.arcs.size());
    for (size_t j = 0; j < perm.size(); ++j) perm[j] = static_cast<int>(j);
    std::shuffle(perm.begin(), perm.end(), rng);
    RandomNet s = r;
    for (size_t j = 0; j < perm.size(); ++j) {
        s.arcs[perm[j]] = r.arcs[j];
        s.arcstat[perm[j]] = r.arcstat[j];
    }
    double total = 0;
    for (int i = 0; i + 1 < n; ++i) total += s.supply[i] = value(-5, 5);
    s.supply[n - 1] = -total;
    return s;
}

// Arc flows of the current tree and basis, the artificial flow of every node.
void flows_of(const NetProblem *net, std::vector<double> *x, std::vector<double> *artificial) {
    x->assign(net->arc_count, 0.0);
    artificial->assign(net->node_count, 0.0);
    for (int j = 0; j < net->arc_count; ++j) {
        const NetArc &a = net->arcs[j];
        if (a.status == NET_ARC_AT_LOWER) (*x)[j] = a.lb;
        if (a.status == NET_ARC_AT_UPPER || a.status == NET_ARC_FIXED) (*x)[j] = a.ub;
    }
    for (int i = 0; i < net->node_count; ++i) {
        if (i == net->root) continue;
        const int a = net->nodes[i].tree_arc;
        if (a < 0) (*artificial)[i] = net->nodes[i].tree_flow;
        else (*x)[a] = net_tree_arc_flow(net->arcs, net->nodes, i);
    }
}

TEST(NetTree, RandomBasesGiveConsistentTreesFlowsPotentialsAndSums) {
    std::mt19937 rng(20261216);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        NetEnv t;
        const RandomNet r = random_net(rng);
        load(t, r.supply, r.arcs);
        NetProblem *net = t.net;
        const int n = net->node_count, m = net->arc_count;
        give_basis(net, r.nodestat, r.arcstat);
        int first_basic = 0;
        while (r.nodestat[first_basic] != kNetNodeBasic) ++first_basic;
        ASSERT_EQ(net_start_from_basis(t.env, net), 0);
        ASSERT_EQ(net->run_state, NET_PHASE1);
        // The given basis is the tree: same root, same basic arcs.
        EXPECT_EQ(net->root, first_basic);
        for (int j = 0; j < m; ++j)
            EXPECT_EQ(net->arcs[j].status == NET_ARC_IN_TREE, r.arcstat[j] == NET_ARC_IN_TREE);
        expect_tree_consistent(net);

        // Conservation at every node but the root, whose artificial flow takes the rest.
        std::vector<double> x, art;
        flows_of(net, &x, &art);
        std::vector<double> balance(n, 0.0);
        for (int j = 0; j < m; ++j) {
            balance[net->arcs[j].from] += x[j];
            balance[net->arcs[j].to] -= x[j];
        }
        for (int i = 0; i < n; ++i) {
            if (i == net->root) continue;
            EXPECT_NEAR(balance[i] + art[i], r.supply[i], 1e-9) << i;
        }
        EXPECT_NEAR(net->nodes[net->root].tree_flow, 0.0, 1e-9);

        // Phase 2: reduced cost 0 on every tree arc, artificial ones included.
        net_compute_potentials(net);
        EXPECT_EQ(net->nodes[net->root].pi, 0.0);
        for (int i = 0; i < n; ++i) {
            if (i == net->root) continue;
            const int a = net->nodes[i].tree_arc;
            const double parent = net->nodes[net->nodes[i].parent].pi;
            if (a < 0) EXPECT_EQ(net->nodes[i].pi, parent);
            else
                EXPECT_NEAR(net->arcs[a].cost - net->nodes[net->arcs[a].from].pi +
                                net->nodes[net->arcs[a].to].pi,
                            0.0, 1e-9);
        }

        // Phase 1: a subtree recomputed equals the whole tree's computation, and the count
        // stays the tree's.
        net_compute_potentials_phase1(net, -1);
        std::vector<double> pi(n);
        std::vector<int> flag(n);
        int flags = 0;
        for (int i = 0; i < n; ++i) {
            pi[i] = net->nodes[i].pi;
            flags += flag[i] = net->nodes[i].infeasible;
        }
        EXPECT_EQ(net->infeas_count, flags);
        const int top = std::uniform_int_distribution<int>(0, n - 1)(rng);
        for (int v = top; v >= 0; v = net_preorder_next(net->nodes, v, top)) {
            net->nodes[v].pi = 1e6;
            // Stale flags, counted: the recomputation clears those of feasible arcs.
            net->infeas_count += 1 - net->nodes[v].infeasible;
            net->nodes[v].infeasible = 1;
        }
        net_compute_potentials_phase1(net, top);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(net->nodes[i].pi, pi[i]) << i;
            EXPECT_EQ(net->nodes[i].infeasible, flag[i]) << i;
        }
        EXPECT_EQ(net->infeas_count, flags);
        // A shift moves the subtree only.
        net_subtree_shift_potentials(net->nodes, top, 2.5);
        for (int i = 0; i < n; ++i) {
            bool inside = false;
            for (int u = i; u >= 0 && !inside; u = net->nodes[u].parent) inside = u == top;
            EXPECT_EQ(net->nodes[i].pi, pi[i] + (inside ? 2.5 : 0.0));
        }

        // Sums from the arc flows: cost times flow, an out-of-bounds tree flow charged one
        // scaled unit more per unit in the objective sum, artificial flows charged at their
        // size.
        const double eps = net->feas_tol;
        double cost = 0, penalty = 0, charged = 0, infeas = 0;
        bool feasible = true;
        for (int j = 0; j < m; ++j) {
            const NetArc &a = net->arcs[j];
            cost += a.cost * x[j];
            if (a.status != NET_ARC_IN_TREE) continue;
            if (x[j] > a.ub + eps) penalty += x[j], infeas += x[j] - a.ub, feasible = false;
            if (x[j] < a.lb - eps) penalty -= x[j], infeas += a.lb - x[j], feasible = false;
        }
        charged = cost;
        for (int i = 0; i < n; ++i) {
            charged += std::fabs(art[i]);
            infeas += std::fabs(art[i]);
            if (std::fabs(art[i]) >= eps) feasible = false;
        }
        net_objective_sums(net);
        EXPECT_NEAR(net->obj_sum, cost + penalty, 1e-9);
        EXPECT_NEAR(net->obj_sum_charged, charged, 1e-9);
        EXPECT_NEAR(net->infeas_sum, infeas, 1e-9);
        net_check_feasible(net);
        EXPECT_EQ(net->run_state, feasible ? NET_PHASE2 : NET_PHASE1);

        // Scaled costs with their scale give the same costs, tree arcs and bound flows
        // alike; the offset adds to both objective sums.
        for (int j = 0; j < m; ++j) net->arcs[j].cost /= 8;
        net->cost_scale = 8;
        net->obj_offset = 3;
        net_objective_sums(net);
        EXPECT_NEAR(net->obj_sum, cost + 8 * penalty + 3, 1e-9);
        EXPECT_NEAR(net->obj_sum_charged, charged + 3, 1e-9);
        EXPECT_NEAR(net->infeas_sum, infeas, 1e-9);
    }
}

TEST(NetTree, PhaseOnePotentialsChargeInfeasibleArcs) {
    // Root 0; node 1 below it by arc 0->1 ([0,2], cost 3); node 2 on its artificial arc;
    // node 3 below 1 by arc 3->1 ([0,1], cost 1).
    struct Case {
        const char *name;
        std::vector<double> supply;
        double pi1, pi2, pi3;
        int flags;
    };
    const Case cases[] = {
        {"feasible", {1, -1, 0, 0}, -3, 0, -2, 0},
        {"over the upper bound", {3, -3, 0, 0}, -4, 0, -3, 1},
        {"below the lower bound", {-1, 1, 0, 0}, -2, 0, -1, 1},
        {"positive artificial flow", {0, -1, 1, 0}, -3, 1, -2, 1},
        {"negative artificial flow, tree arc over", {2, -3, -1, 2}, -3, -1, -1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetEnv t;
        load(t, c.supply, {{0, 1, 0, 2, 3}, {3, 1, 0, 1, 1}});
        const int B = kNetNodeBasic, N = kNetNodeNonbasic;
        give_basis(t.net, {B, N, B, N}, {1, 1});
        ASSERT_EQ(net_start_from_basis(t.env, t.net), 0);
        net_compute_potentials_phase1(t.net, -1);
        EXPECT_EQ(t.net->nodes[0].pi, 0);
        EXPECT_EQ(t.net->nodes[1].pi, c.pi1);
        EXPECT_EQ(t.net->nodes[2].pi, c.pi2);
        EXPECT_EQ(t.net->nodes[3].pi, c.pi3);
        EXPECT_EQ(t.net->infeas_count, c.flags);
    }
}

}  // namespace
