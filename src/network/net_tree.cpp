// The network simplex's basis and spanning tree: the starting basis (given or crashed) and its
// check, the tree build, tree flows, node potentials of both phases, the feasibility test and
// the objective sums.
//
// The tree is held in the nodes as parent, first-child and sibling links with subtree sizes,
// so that every walk here is iterative and touches each node of the walked subtree once.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "network/network.h"

namespace {

// Bounds beyond these magnitudes count as infinite: the check reads the stored infinity, the
// crash anything that large.
constexpr double kCheckInfinity = 1e20;
constexpr double kCrashInfinity = 1e17;

// A network without nodes has an empty tree and root -1.
bool tree_exists(const NetProblem *net) { return net_has_solution(net); }

// A nonbasic status that fits the arc's bounds, from the status it had: a bound the status
// names must be finite, and a free arc with one finite bound sits there.
int32_t repaired_status(const NetArc &arc) {
    const bool ub_inf = arc.ub >= kCheckInfinity, lb_inf = arc.lb <= -kCheckInfinity;
    if (arc.ub == arc.lb) return NET_ARC_FIXED;
    switch (arc.status) {
    case NET_ARC_AT_UPPER:
        if (!ub_inf) return NET_ARC_AT_UPPER;
        return lb_inf ? NET_ARC_FREE : NET_ARC_AT_LOWER;
    case NET_ARC_AT_LOWER:
        if (!lb_inf) return NET_ARC_AT_LOWER;
        return ub_inf ? NET_ARC_FREE : NET_ARC_AT_UPPER;
    default:   // free, or a status that names no bound
        if (ub_inf) return lb_inf ? NET_ARC_FREE : NET_ARC_AT_LOWER;
        return !lb_inf && arc.cost >= 0 ? NET_ARC_AT_LOWER : NET_ARC_AT_UPPER;
    }
}

// Attaches w below v as v's first child through tree arc a.
void attach_child(NetNode *nodes, int v, int w, int32_t a) {
    NetNode &child = nodes[w];
    child.parent = v;
    child.tree_arc = a;
    child.first_child = -1;
    child.prev_sibling = -1;
    child.next_sibling = nodes[v].first_child;
    child.subtree_size = 0;
    if (child.next_sibling >= 0) nodes[child.next_sibling].prev_sibling = w;
    nodes[v].first_child = w;
    ++nodes[v].subtree_size;
}

// The basis graph in compressed form: the neighbours of node v are nbr[start[v]..start[v+1])
// joined by the arc numbers edge[...] (-(i+1) for node i's artificial arc). Artificial edges
// come first in every list, the root's included.
struct BasisGraph {
    int64_t *start = nullptr;   // node count + 2 entries (one spare for the fill)
    int32_t *nbr = nullptr;
    int32_t *edge = nullptr;
    ~BasisGraph() {
        mem_free(&start);
        mem_free(&nbr);
        mem_free(&edge);
    }
};

bool artificial_edge(const NetProblem *net, int i) {
    return i != net->root && net->nodes[i].basis_status == kNetNodeBasic;
}
bool real_edge(const NetArc &arc) { return arc.status == NET_ARC_IN_TREE && arc.from != arc.to; }

int build_graph(const NetProblem *net, BasisGraph *g) {
    const int n = net->node_count, m = net->arc_count, root = net->root;
    const NetArc *arcs = net->arcs;
    int64_t *s = g->start = alloc_zeroed<int64_t>(static_cast<size_t>(n) + 2);
    if (!s) return QVRERR_NO_MEMORY;
    // Degrees into s[v + 2]; the running sum then leaves the start of v's list in s[v + 1],
    // and filling v's list through s[v + 1] moves it to the start of v + 1's.
    for (int i = 0; i < n; ++i)
        if (artificial_edge(net, i)) ++s[i + 2], ++s[root + 2];
    for (int j = 0; j < m; ++j)
        if (real_edge(arcs[j])) ++s[arcs[j].from + 2], ++s[arcs[j].to + 2];
    for (int v = 2; v <= n + 1; ++v) s[v] += s[v - 1];
    const size_t entries = static_cast<size_t>(s[n + 1]);
    g->nbr = alloc_array<int32_t>(entries > 0 ? entries : 1);
    g->edge = alloc_array<int32_t>(entries > 0 ? entries : 1);
    if (!g->nbr || !g->edge) return QVRERR_NO_MEMORY;
    auto add = [&](int v, int w, int32_t a) {
        const int64_t k = s[v + 1]++;
        g->nbr[k] = w;
        g->edge[k] = a;
    };
    for (int i = 0; i < n; ++i) {
        if (!artificial_edge(net, i)) continue;
        add(i, root, -(i + 1));
        add(root, i, -(i + 1));
    }
    for (int j = 0; j < m; ++j) {
        if (!real_edge(arcs[j])) continue;
        add(arcs[j].from, arcs[j].to, j);
        add(arcs[j].to, arcs[j].from, j);
    }
    return 0;
}

// Attaches every neighbour of v not yet in the tree as v's child; subtree_size < 0 marks a
// node not yet reached. Returns the number attached.
int attach_neighbours(NetNode *nodes, const BasisGraph &g, int v) {
    int attached = 0;
    for (int64_t k = g.start[v], e = g.start[v + 1]; k < e; ++k) {
        const int w = g.nbr[k];
        if (nodes[w].subtree_size >= 0) continue;
        attach_child(nodes, v, w, g.edge[k]);
        ++attached;
    }
    return attached;
}

// One build from net's root; true when the tree reaches every node.
bool grow_tree(NetProblem *net, const BasisGraph &g) {
    NetNode *nodes = net->nodes;
    const int n = net->node_count, root = net->root;
    for (int i = 0; i < n; ++i) nodes[i].subtree_size = -1;
    NetNode &r = nodes[root];
    r.parent = r.first_child = r.next_sibling = r.prev_sibling = -1;
    r.subtree_size = 0;
    r.tree_arc = -(root + 1);
    int reached = 1 + attach_neighbours(nodes, g, root);
    // Preorder: down to the first child, else across to the next sibling, else up; a node
    // left for good adds its subtree to its parent's.
    int v = root;
    while (true) {
        if (nodes[v].first_child >= 0) {
            v = nodes[v].first_child;
            reached += attach_neighbours(nodes, g, v);
            continue;
        }
        while (v != root) {
            const int p = nodes[v].parent;
            nodes[p].subtree_size += nodes[v].subtree_size;
            if (nodes[v].next_sibling >= 0) break;
            v = p;
        }
        if (v == root) break;
        v = nodes[v].next_sibling;
        reached += attach_neighbours(nodes, g, v);
    }
    return reached == n;
}

}  // namespace

void net_crash_basis(NetProblem *net) {
    const double eps = net->feas_tol;
    for (int i = 0; i < net->node_count; ++i) net->nodes[i].basis_status = kNetNodeBasic;
    for (int j = 0; j < net->arc_count; ++j) {
        NetArc &arc = net->arcs[j];
        if (std::fabs(arc.ub - arc.lb) < eps) arc.status = NET_ARC_FIXED;
        else if (arc.lb > -kCrashInfinity)
            arc.status = arc.cost >= 0 || arc.ub > kCrashInfinity ? NET_ARC_AT_LOWER
                                                                   : NET_ARC_AT_UPPER;
        else arc.status = arc.ub >= kCrashInfinity ? NET_ARC_FREE : NET_ARC_AT_UPPER;
    }
    net->root = net->node_count > 0 ? 0 : -1;
    net->run_state = NET_START_BASIS;
}

int net_basis_check(NetProblem *net) {
    int root = net->run_state == NET_NO_BASIS || net->root >= net->node_count ? -1 : net->root;
    long basic = 0;
    for (int i = 0; i < net->node_count; ++i) {
        NetNode &node = net->nodes[i];
        if (node.basis_status == kNetNodeBasic) {
            ++basic;
            if (root < 0) {
                root = i;
                node.basis_status = kNetNodeNonbasic;
            }
            continue;
        }
        node.basis_status = kNetNodeNonbasic;
        if (i == root) {
            net->run_state = NET_NO_BASIS;
            return Err::NoBasis;
        }
    }
    net->root = root;
    if (root >= 0) {
        for (int j = 0; j < net->arc_count; ++j) {
            NetArc &arc = net->arcs[j];
            if (arc.status == NET_ARC_IN_TREE) ++basic;
            else arc.status = repaired_status(arc);
        }
    }
    if (basic != net->node_count) {
        net->run_state = NET_NO_BASIS;
        return Err::NoBasis;
    }
    if (net->run_state == NET_NO_BASIS) net->run_state = NET_START_BASIS;
    return 0;
}

int net_build_tree(NetProblem *net) {
    if (net->run_state == NET_NO_BASIS) return Err::BadBasisStatus;
    if (net->node_count == 0) return 0;
    if (net->root < 0 || net->root >= net->node_count) net_crash_basis(net);
    for (int attempt = 0; attempt < 2; ++attempt) {
        BasisGraph g;
        const int status = build_graph(net, &g);
        if (status) return status;
        if (grow_tree(net, g)) return 0;
        // The basic arcs hold a cycle or miss a node: start over from the crash basis, whose
        // artificial arcs alone span every node.
        net_crash_basis(net);
    }
    return Err::NoBasis;   // not reached: the crash basis always spans
}

void net_tree_flows(NetProblem *net) {
    NetNode *nodes = net->nodes;
    const NetArc *arcs = net->arcs;
    net->infeas_count = 0;
    if (net->root < 0) return;
    for (int i = 0; i < net->node_count; ++i) {
        nodes[i].tree_flow = nodes[i].supply;
        nodes[i].infeasible = 0;
    }
    for (int j = 0; j < net->arc_count; ++j) {
        const NetArc &arc = arcs[j];
        double x;
        switch (arc.status) {
        case NET_ARC_AT_LOWER: x = arc.lb; break;
        case NET_ARC_AT_UPPER:
        case NET_ARC_FIXED: x = arc.ub; break;
        default: continue;   // tree arcs carry what remains; free arcs carry nothing
        }
        nodes[arc.to].tree_flow += x;
        nodes[arc.from].tree_flow -= x;
    }
    // Postorder, children before parents: each node hands its subtree's balance upwards.
    const int root = net->root;
    int v = root;
    while (nodes[v].first_child >= 0) v = nodes[v].first_child;
    while (v != root) {
        nodes[nodes[v].parent].tree_flow += nodes[v].tree_flow;
        if (nodes[v].next_sibling >= 0) {
            v = nodes[v].next_sibling;
            while (nodes[v].first_child >= 0) v = nodes[v].first_child;
        } else {
            v = nodes[v].parent;
        }
    }
}

void net_check_feasible(NetProblem *net) {
    if (!tree_exists(net)) return;
    const double eps = net->feas_tol;
    const NetNode *nodes = net->nodes;
    bool feasible = true;
    for (int i = 0; i < net->node_count && feasible; ++i) {
        if (i == net->root) continue;
        const int32_t a = nodes[i].tree_arc;
        if (a < 0) {
            feasible = std::fabs(nodes[i].tree_flow) < eps;
        } else {
            const double x = net_tree_arc_flow(net->arcs, nodes, i);
            feasible = x >= net->arcs[a].lb - eps && x <= net->arcs[a].ub + eps;
        }
    }
    net->run_state = feasible ? NET_PHASE2 : NET_PHASE1;
}

void net_node_potential(const NetArc *arcs, NetNode *nodes, int i) {
    NetNode &node = nodes[i];
    const double parent = nodes[node.parent].pi;
    const int32_t a = node.tree_arc;
    if (a < 0) node.pi = parent;
    else node.pi = arcs[a].from == i ? parent + arcs[a].cost : parent - arcs[a].cost;
}

void net_compute_potentials(NetProblem *net) {
    const int root = net->root;
    if (root < 0) return;
    net->nodes[root].pi = 0.0;
    for (int v = net_preorder_next(net->nodes, root, root); v >= 0;
         v = net_preorder_next(net->nodes, v, root))
        net_node_potential(net->arcs, net->nodes, v);
}

double net_phase1_step(const NetArc *arcs, int32_t tree_arc, double tree_flow, int i,
                       double feas_tol, int32_t *flag) {
    if (tree_arc < 0) {
        *flag = tree_flow != 0.0;
        return tree_flow > 0 ? 1.0 : tree_flow < 0 ? -1.0 : 0.0;
    }
    const NetArc &arc = arcs[tree_arc];
    const bool from = arc.from == i;
    const double x = from ? tree_flow : -tree_flow;
    const double base = from ? arc.cost : -arc.cost;
    *flag = 1;
    if (x > arc.ub + feas_tol) return base + (from ? 1.0 : -1.0);
    if (x < arc.lb - feas_tol) return base + (from ? -1.0 : 1.0);
    *flag = 0;
    return base;
}

void net_node_phase1_potential(const NetArc *arcs, NetNode *nodes, int i, double feas_tol) {
    NetNode &node = nodes[i];
    node.pi = nodes[node.parent].pi +
              net_phase1_step(arcs, node.tree_arc, node.tree_flow, i, feas_tol, &node.infeasible);
}

void net_compute_potentials_phase1(NetProblem *net, int top) {
    NetNode *nodes = net->nodes;
    const bool whole = top < 0 || top == net->root;
    if (top < 0) top = net->root;
    if (top < 0) {
        net->infeas_count = 0;
        return;
    }
    // The count follows the flags: the subtree's old flags leave it, its new ones join.
    int32_t before = 0, after = 0;
    for (int v = top; v >= 0; v = net_preorder_next(nodes, v, top)) {
        before += nodes[v].infeasible;
        if (v == net->root) {
            nodes[v].pi = 0.0;
            nodes[v].infeasible = 0;
        } else {
            net_node_phase1_potential(net->arcs, nodes, v, net->feas_tol);
        }
        after += nodes[v].infeasible;
    }
    net->infeas_count = whole ? after : net->infeas_count - before + after;
}

void net_subtree_shift_potentials(NetNode *nodes, int top, double amount) {
    for (int v = top; v >= 0; v = net_preorder_next(nodes, v, top)) nodes[v].pi += amount;
}

void net_objective_sums(NetProblem *net) {
    const double scale = net->cost_scale, eps = net->feas_tol;
    const NetNode *nodes = net->nodes;
    const NetArc *arcs = net->arcs;
    double obj = 0.0, charged = 0.0, infeas = 0.0;
    if (tree_exists(net)) {
        for (int i = 0; i < net->node_count; ++i) {
            if (i == net->root) continue;
            const int32_t a = nodes[i].tree_arc;
            if (a < 0) {
                const double f = nodes[i].tree_flow;
                const double size = f < -eps ? -f : f;
                charged += size;
                infeas += size;
                continue;
            }
            const NetArc &arc = arcs[a];
            const double x = net_tree_arc_flow(arcs, nodes, i);
            charged += scale * x * arc.cost;
            if (x > arc.ub + eps) {
                obj += scale * x * (arc.cost + 1.0);
                infeas += x - arc.ub;
            } else if (x < arc.lb - eps) {
                obj += scale * x * (arc.cost - 1.0);
                infeas += arc.lb - x;
            } else {
                obj += scale * x * arc.cost;
            }
        }
    }
    // Nonbasic arcs at a bound; the scale puts the costs of a scaled phase 1 back to the
    // stored ones, as for the tree arcs.
    for (int j = 0; j < net->arc_count; ++j) {
        const NetArc &arc = arcs[j];
        double x;
        switch (arc.status) {
        case NET_ARC_AT_LOWER:
        case NET_ARC_FIXED: x = arc.lb; break;
        case NET_ARC_AT_UPPER: x = arc.ub; break;
        default: continue;
        }
        obj += scale * arc.cost * x;
        charged += scale * arc.cost * x;
    }
    net->obj_sum = obj + net->obj_offset;
    net->obj_sum_charged = charged + net->obj_offset;
    net->infeas_sum = infeas;
}

int net_start_from_basis(Environment *env, NetProblem *net) {
    const double eps = net->feas_tol;
    int contradictory = -1;
    for (int j = 0; j < net->arc_count; ++j)
        if (net->arcs[j].lb - eps > net->arcs[j].ub) contradictory = j;
    if (net_basis_check(net)) net_crash_basis(net);
    int status = net_build_tree(net);
    if (status) return status;
    net_tree_flows(net);
    if (net->root >= 0 && std::fabs(net->nodes[net->root].tree_flow) > eps) {
        net->run_state = NET_INFEASIBLE;
        status = Err::SuppliesUnbalanced;
    } else {
        net->run_state = NET_PHASE1;
    }
    if (contradictory >= 0) {
        net->run_state = NET_INFEASIBLE;
        if (!net->quiet)
            msg_print(env->chan_warning, "Warning:  Bounds on '%s' contradictory.\n",
                      net_arc_label(net, contradictory));
        status = Err::BoundsContradictory;
    }
    return status;
}
