// The network simplex on generated minimum-cost-flow networks, built through the QVRNET
// exports from a fixed seed:
// - "random": n nodes, a twentieth of them sources and a twentieth sinks; each source sends
//   its supply along a skeleton path of uncapacitated arcs of cost 10000 through a few random
//   nodes to a random sink, so that every instance is feasible; the other arcs (8 per node in
//   all) join random nodes with costs 1 to 10000 and capacities 1 to 1000.
// - "transport": n/2 sources with supplies 1 to 100 and n/2 sinks; source i reaches sinks i
//   and i + 1 and splits its supply between them, which makes the sinks' demands; the other
//   arcs (8 per node in all) run from random sources to random sinks; costs 1 to 10000, no
//   capacities.
// Each instance is solved with each pricing strategy asked for (NETPPRIIND) on a fresh copy;
// one line per run with the status, objective, iterations (phase 1) and seconds, and whether
// the objective agrees with the first strategy's.
//
// Usage: bench_network [--pricing LIST] [--kind random|transport|both] [nodes ...]
//   (default pricing 1,2,3, both kinds, nodes 1000 2000 4000 8000 16000 32000 64000)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qovra.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Network {
    std::vector<double> supply, lb, ub, cost;
    std::vector<int> from, to;
    void arc(int f, int t, double cap, double c) {
        from.push_back(f);
        to.push_back(t);
        lb.push_back(0.0);
        ub.push_back(cap);
        cost.push_back(c);
    }
};

Network random_network(int n, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Network g;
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
    while (static_cast<int>(g.from.size()) < 8 * n) {
        const int f = pick(0, n - 1), t = pick(0, n - 1);
        if (f != t) g.arc(f, t, pick(1, 1000), pick(1, 10000));
    }
    return g;
}

Network transport_network(int n, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Network g;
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
    while (static_cast<int>(g.from.size()) < 8 * 2 * k)
        g.arc(pick(0, k - 1), k + pick(0, k - 1), 1e20, pick(1, 10000));
    return g;
}

struct Run {
    int error = 0, stat = 0, iters = 0, phase1 = 0;
    double obj = 0.0, sec = 0.0;
};

Run solve(const Network &g, int pricing) {
    Run r;
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) {
        r.error = status;
        return r;
    }
    QVRNETptr net = QVRNETcreateprob(env, &status, "bench");
    QVRsetintparam(env, QVR_PARAM_NETPPRIIND, pricing);
    r.error = QVRNETcopynet(env, net, 1, static_cast<int>(g.supply.size()), g.supply.data(),
                            nullptr, static_cast<int>(g.from.size()), g.from.data(), g.to.data(),
                            g.lb.data(), g.ub.data(), g.cost.data(), nullptr);
    if (!r.error) {
        const double t0 = now();
        r.error = QVRNETprimopt(env, net);
        r.sec = now() - t0;
    }
    if (!r.error) {
        r.stat = QVRNETgetstat(env, net);
        QVRNETgetobjval(env, net, &r.obj);
        r.iters = QVRNETgetitcnt(env, net);
        r.phase1 = QVRNETgetphase1cnt(env, net);
    }
    QVRNETfreeprob(env, &net);
    QVRcloseQOVRA(&env);
    return r;
}

std::vector<int> parse_list(const char *text) {
    std::vector<int> out;
    for (const char *p = text; *p;) {
        out.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<int> pricing{1, 2, 3}, sizes;
    std::string kind = "both";
    for (int a = 1; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--pricing") && a + 1 < argc) pricing = parse_list(argv[++a]);
        else if (!std::strcmp(argv[a], "--kind") && a + 1 < argc) kind = argv[++a];
        else sizes.push_back(std::atoi(argv[a]));
    }
    if (sizes.empty()) sizes = {1000, 2000, 4000, 8000, 16000, 32000, 64000};
    std::printf("%-10s %7s %8s %3s %-8s %20s %9s %9s %9s %s\n", "kind", "nodes", "arcs", "pri",
                "status", "objective", "iters", "phase1", "sec", "agree");
    int wrong = 0;
    double total = 0;
    for (const char *k : {"random", "transport"}) {
        if (kind != "both" && kind != k) continue;
        for (int n : sizes) {
            const Network g = !std::strcmp(k, "random") ? random_network(n, 1234u + n)
                                                         : transport_network(n, 5678u + n);
            double first = 0;
            for (size_t p = 0; p < pricing.size(); ++p) {
                const Run r = solve(g, pricing[p]);
                if (p == 0) first = r.obj;
                const bool agree = !r.error && r.stat == 1 &&
                                   std::fabs(r.obj - first) <= 1e-9 * (1 + std::fabs(first));
                wrong += !agree;
                total += r.sec;
                std::printf("%-10s %7zu %8zu %3d %-8s %20.6f %9d %9d %9.3f %s\n", k,
                            g.supply.size(), g.from.size(), pricing[p],
                            r.error ? "error" : r.stat == 1 ? "optimal" : "other", r.obj, r.iters,
                            r.phase1, r.sec, agree ? "yes" : "NO");
                std::fflush(stdout);
            }
        }
    }
    std::printf("TOTAL  runs not optimal or disagreeing %d  sum %.2f s\n", wrong, total);
    return wrong ? 1 : 0;
}
