// A generated multicommodity-flow LP, for the barrier and ordering benches and tests: K
// commodities share a random network of N nodes in which every node has 4 or 5 arcs leaving
// it (the first to the next node, so that the network is connected). Rows: a conservation row
// per node and commodity (flow out minus flow in equals the supply, 'E'), then a capacity row
// per arc (the flows of all commodities on it, 'L'). Columns: the flow of each commodity on
// each arc (cost per arc, three nonzeros), and per commodity an expensive direct column from
// its source to its sink, so that every model is feasible. Each commodity ships one amount
// from one node to another; capacities are small against the amounts, so that many arcs carry
// flow and many capacity rows bind.
//
// About 12.5 rows per node with K = 8: flow_lp_nodes(12000, 8) gives the 12k-row model.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "qovra.h"

struct FlowLp {
    int nodes = 0, commodities = 0, arcs = 0;
    std::vector<double> obj, lb, ub, rhs, val;
    std::vector<int> beg, cnt, ind;
    std::vector<char> sense;
    int rows() const { return static_cast<int>(rhs.size()); }
    int cols() const { return static_cast<int>(obj.size()); }
};

// Nodes that give about `rows` rows with k commodities (4.5 arcs per node on average).
inline int flow_lp_nodes(int rows, int k) {
    return std::max(8, static_cast<int>(rows / (k + 4.5)));
}

inline void make_flow_lp(int nodes, int k, FlowLp *lp, uint32_t seed = 5) {
    uint32_t s = seed;
    auto uniform = [&s]() {   // [0, 1)
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    };
    auto below = [&](int n) { return static_cast<int>(uniform() * n); };
    nodes = std::max(nodes, 8);
    *lp = FlowLp{};
    lp->nodes = nodes;
    lp->commodities = k;
    std::vector<int> tail, head;
    for (int v = 0; v < nodes; ++v) {
        const int out = 4 + below(2);
        const size_t first = head.size();
        for (int e = 0; e < out; ++e) {
            int w = e == 0 ? (v + 1) % nodes : below(nodes);
            auto taken = [&](int x) {   // v itself, or a head v already has
                return x == v || std::find(head.begin() + first, head.end(), x) != head.end();
            };
            while (taken(w)) w = (w + 1) % nodes;
            tail.push_back(v);
            head.push_back(w);
        }
    }
    const int arcs = static_cast<int>(tail.size());
    lp->arcs = arcs;
    std::vector<int> from(k), to(k);
    std::vector<double> amount(k);
    lp->rhs.assign(static_cast<size_t>(k) * nodes + arcs, 0.0);
    lp->sense.assign(lp->rhs.size(), 'E');
    for (int c = 0; c < k; ++c) {
        from[c] = below(nodes);
        to[c] = (from[c] + 1 + below(nodes - 1)) % nodes;
        amount[c] = 200.0 + below(200);
        lp->rhs[static_cast<size_t>(c) * nodes + from[c]] = amount[c];
        lp->rhs[static_cast<size_t>(c) * nodes + to[c]] = -amount[c];
    }
    const int cap_row = k * nodes;
    for (int a = 0; a < arcs; ++a) {
        lp->sense[cap_row + a] = 'L';
        lp->rhs[cap_row + a] = 15.0 + below(30);
    }
    auto add_col = [lp](double cost, std::initializer_list<std::pair<int, double>> nz) {
        lp->obj.push_back(cost);
        lp->lb.push_back(0.0);
        lp->ub.push_back(1e20);
        lp->beg.push_back(static_cast<int>(lp->ind.size()));
        for (auto [i, v] : nz) {
            lp->ind.push_back(i);
            lp->val.push_back(v);
        }
        lp->cnt.push_back(static_cast<int>(nz.size()));
    };
    for (int a = 0; a < arcs; ++a) {
        const double cost = 1.0 + below(10);
        for (int c = 0; c < k; ++c)
            add_col(cost, {{c * nodes + tail[a], 1.0}, {c * nodes + head[a], -1.0},
                           {cap_row + a, 1.0}});
    }
    for (int c = 0; c < k; ++c)
        add_col(1e4, {{c * nodes + from[c], 1.0}, {c * nodes + to[c], -1.0}});
}

// Loads the model of make_flow_lp into lp; returns QVRcopylp's status.
inline int load_flow_lp(QVRENVptr env, QVRLPptr lp, int nodes, int k, uint32_t seed = 5) {
    FlowLp f;
    make_flow_lp(nodes, k, &f, seed);
    return QVRcopylp(env, lp, f.cols(), f.rows(), 1, f.obj.data(), f.rhs.data(), f.sense.data(),
                     f.beg.data(), f.cnt.data(), f.ind.data(), f.val.data(), f.lb.data(),
                     f.ub.data(), nullptr);
}
