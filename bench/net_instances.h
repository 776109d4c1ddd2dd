// Generated minimum-cost-flow networks for the network bench and the network road test, from a
// fixed seed:
// - random: n nodes, a twentieth of them sources and a twentieth sinks; each source sends its
//   supply along a skeleton path of uncapacitated arcs of cost 10000 through a few random
//   nodes to a random sink, so that every instance is feasible; the other arcs (8 per node in
//   all) join random nodes with costs 1 to 10000 and capacities 1 to 1000.
// - transport: n/2 sources with supplies 1 to 100 and n/2 sinks; source i reaches sinks i and
//   i + 1 and splits its supply between them, which makes the sinks' demands; the other arcs
//   (8 per node in all) run from random sources to random sinks; costs 1 to 10000, no
//   capacities.
#pragma once
#include <algorithm>
#include <random>
#include <vector>

#include "qovra.h"

struct NetInstance {
    std::vector<double> supply, lb, ub, cost;
    std::vector<int> from, to;
    void arc(int f, int t, double cap, double c) {
        from.push_back(f);
        to.push_back(t);
        lb.push_back(0.0);
        ub.push_back(cap);
        cost.push_back(c);
    }
    int nodes() const { return static_cast<int>(supply.size()); }
    int arcs() const { return static_cast<int>(from.size()); }
    // Copies the instance into net (minimisation, no names); the export's code.
    int copy_to(QVRENVptr env, QVRNETptr net) const {
        return QVRNETcopynet(env, net, 1, nodes(), supply.data(), nullptr, arcs(), from.data(),
                             to.data(), lb.data(), ub.data(), cost.data(), nullptr);
    }
};

inline NetInstance net_random_instance(int n, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    NetInstance g;
    g.supply.assign(n, 0.0);
    const int ends = std::max(1, n / 20);
    // Sources are nodes 0 .. ends-1, sinks the last ends nodes.
    for (int s = 0; s < ends; ++s) {
        const double amount = pick(1, 1000);
        const int sink = n - 1 - pick(0, ends - 1);
        g.supply[s] += amount;
        g.supply[sink] -= amount;
        int at = s;
        for (int hop = pick(1, 4); hop > 0; --hop) {
            const int next = pick(ends, n - ends - 1 < ends ? ends : n - ends - 1);
            g.arc(at, next, 1e20, 10000);
            at = next;
        }
        g.arc(at, sink, 1e20, 10000);
    }
    while (g.arcs() < 8 * n) {
        const int f = pick(0, n - 1), t = pick(0, n - 1);
        if (f != t) g.arc(f, t, pick(1, 1000), pick(1, 10000));
    }
    return g;
}

inline NetInstance net_transport_instance(int n, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    NetInstance g;
    const int k = std::max(1, n / 2);
    g.supply.assign(2 * k, 0.0);
    // Each source splits its supply between its two skeleton sinks, whose demands are what
    // they receive: the skeleton carries a feasible flow.
    for (int i = 0; i < k; ++i) {
        const int amount = pick(1, 100), first = pick(0, amount);
        g.supply[i] = amount;
        g.supply[k + i] -= first;
        g.supply[k + (i + 1) % k] -= amount - first;
        g.arc(i, k + i, 1e20, pick(1, 10000));
        g.arc(i, k + (i + 1) % k, 1e20, pick(1, 10000));
    }
    while (g.arcs() < 8 * 2 * k) g.arc(pick(0, k - 1), k + pick(0, k - 1), 1e20, pick(1, 10000));
    return g;
}

// The seeds the bench and the tests use, so that a size names one instance.
inline NetInstance net_generated_instance(bool transport, int n) {
    return transport ? net_transport_instance(n, 5678u + n) : net_random_instance(n, 1234u + n);
}
