// The ordering driver on graphs whose measures are known: a clique costs the same in any
// order (sum of k^2), so unions of cliques, pairs and lone vertices pin the measure per
// nonzero at chosen values. The descriptor counts its graph builds, one per ordering tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/stop_request.h"
#include "env/memory.h"
#include "env/threads.h"
#include "linalg/ordering.h"
#include "qovra.h"

namespace {

struct CountedGraph {
    std::vector<std::vector<int>> adj;
    mutable int builds = 0;   // graph builds; the retry threads add to it at once
    int *stop_at_build = nullptr;   // set to 1 by the build numbered by stop_build
    int stop_build = 0;

    int add_clique(int k) {
        int first = static_cast<int>(adj.size());
        adj.resize(first + k);
        for (int i = first; i < first + k; ++i)
            for (int j = first; j < first + k; ++j)
                if (i != j) adj[i].push_back(j);
        return first;
    }
    static int build(Environment *, const void *source, int64_t *total, int *degrees,
                     int **lists, int *, int *) {
        const CountedGraph *g = static_cast<const CountedGraph *>(source);
        if (__atomic_add_fetch(&g->builds, 1, __ATOMIC_RELAXED) == g->stop_build)
            __atomic_store_n(g->stop_at_build, 1, __ATOMIC_RELAXED);
        *total = 0;
        for (size_t v = 0; v < g->adj.size(); ++v) {
            degrees[v] = static_cast<int>(g->adj[v].size());
            *total += degrees[v];
            if (!degrees[v]) continue;
            lists[v] = alloc_array<int>(degrees[v]);
            if (!lists[v]) return QVRERR_NO_MEMORY;
            std::copy(g->adj[v].begin(), g->adj[v].end(), lists[v]);
        }
        return 0;
    }
    OrderDescriptor descriptor() const {
        return {FactorMatrixKind::Quadratic, static_cast<int>(adj.size()), build, this};
    }
};

struct DriverEnv : ResultsEnv {
    ~DriverEnv() { thr_start_thread = thr_start_thread_default; }
    std::vector<int> order(const CountedGraph &g, int method, int *status) {
        OrderDescriptor d = g.descriptor();
        std::vector<int> perm(d.n, -1);
        *status = fillord_order(env, perm.data(), method, &d);
        return perm;
    }
};

// Measure exactly 500 times (n plus lower-triangle nonzeros): a clique of 751, one of 30,
// 25 pairs and 44 lone vertices.
CountedGraph ratio_500() {
    CountedGraph g;
    g.add_clique(751);
    g.add_clique(30);
    for (int p = 0; p < 25; ++p) g.add_clique(2);
    for (int v = 0; v < 44; ++v) g.add_clique(1);
    return g;
}

int refuse_threads(ThreadTask *) { return 11; }

TEST(OrderingDriver, RatioOf500KeepsMinimumDegree) {
    DriverEnv t;
    CountedGraph g = ratio_500();
    int status = -1;
    t.order(g, ORDER_AUTOMATIC, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(g.builds, 1);
    std::string out = t.results.all();
    EXPECT_EQ(out.find("Number of nonzeros in lower triangle of Q = 282085\n"), 0u) << out;
    EXPECT_NE(out.find("Using Approximate Minimum Degree ordering\n"), std::string::npos);
    EXPECT_NE(out.find("Total time for automatic ordering = "), std::string::npos);
}

TEST(OrderingDriver, OneDissectionTryBelowRatio1000AndEqualMeasureKeepsFirst) {
    // A clique of 800 costs 533.7 per nonzero: the allowance is 0, so one dissection try is
    // made; it costs the same, and the minimum-degree ordering stays.
    DriverEnv t;
    CountedGraph g;
    g.add_clique(800);
    int status = -1;
    std::vector<int> automatic = t.order(g, ORDER_AUTOMATIC, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(g.builds, 2);
    EXPECT_NE(t.results.all().find("Using Approximate Minimum Degree ordering\n"),
              std::string::npos);
    std::vector<int> mindeg = t.order(g, ORDER_MIN_DEGREE, &status);
    EXPECT_EQ(automatic, mindeg);
    EXPECT_NE(t.results.all().find("Total time for approximate-min-degree ordering = "),
              std::string::npos);
}

TEST(OrderingDriver, NoMessagesAtDisplayZero) {
    DriverEnv t;
    QVRsetintparam(t.env, QVR_PARAM_BARDISPLAY, 0);
    CountedGraph g;
    g.add_clique(800);
    for (int method : {0, 1, 2, 3}) {
        int status = -1;
        t.order(g, method, &status);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(t.results.all(), "");
}

// A 3-D grid: its minimum-degree ordering costs far more than 500 per nonzero, so the
// retries run until they stop paying off.
CountedGraph grid3(int k) {
    CountedGraph g;
    g.adj.resize(k * k * k);
    auto at = [k](int x, int y, int z) { return (x * k + y) * k + z; };
    for (int x = 0; x < k; ++x)
        for (int y = 0; y < k; ++y)
            for (int z = 0; z < k; ++z) {
                int v = at(x, y, z);
                if (x + 1 < k) g.adj[v].push_back(at(x + 1, y, z)), g.adj[at(x + 1, y, z)].push_back(v);
                if (y + 1 < k) g.adj[v].push_back(at(x, y + 1, z)), g.adj[at(x, y + 1, z)].push_back(v);
                if (z + 1 < k) g.adj[v].push_back(at(x, y, z + 1)), g.adj[at(x, y, z + 1)].push_back(v);
            }
    return g;
}

TEST(OrderingDriver, ThreadedRetriesAreReproducible) {
    CountedGraph g = grid3(14);
    auto run = [&](int threads, bool refuse) {
        DriverEnv t;
        QVRsetintparam(t.env, QVR_PARAM_THREADS, 2);
        QVRsetintparam(t.env, 3022, threads);
        if (refuse) thr_start_thread = refuse_threads;
        int status = -1;
        std::vector<int> perm = t.order(g, ORDER_AUTOMATIC, &status);
        EXPECT_EQ(status, 0);
        return perm;
    };
    int before = g.builds;
    std::vector<int> first = run(2, false);
    EXPECT_GT(g.builds - before, 2);   // at least one stage of two tries
    EXPECT_EQ(run(2, false), first);
    EXPECT_EQ(run(2, false), first);
    // When the second thread cannot start, the first runs the retries alone, exactly as the
    // single-thread retries do.
    EXPECT_EQ(run(2, true), run(1, false));
}

// A stop ends an ordering from within, the stop request and the time limit alike, by every
// method: the call returns the stop's status, perm keeps what it held, and no "Using" line
// is printed.
TEST(OrderingDriver, StopEndsEveryMethodWithItsStatus) {
    CountedGraph g = grid3(14);
    for (int kind : {STOP_ABORTED, STOP_TIME_LIMIT})
        for (int method : {ORDER_AUTOMATIC, ORDER_MIN_DEGREE, ORDER_MIN_FILL,
                           ORDER_NESTED_DISSECTION}) {
            SCOPED_TRACE("stop " + std::to_string(kind) + ", method " + std::to_string(method));
            DriverEnv t;
            TestStop stop(t.env, kind);
            OrderDescriptor d = g.descriptor();
            d.stop = &stop.watch;
            std::vector<int> perm(d.n, -1);
            EXPECT_EQ(fillord_order(t.env, perm.data(), method, &d), kind);
            EXPECT_EQ(std::count(perm.begin(), perm.end(), -1), d.n);
            EXPECT_EQ(t.results.all().find("Using "), std::string::npos);
        }
}

// A stop requested while the automatic choice retries nested dissection (here by the graph
// build of the first retry) ends the retries on one thread and on two at their first stage;
// the call returns the stop's status and perm holds a whole ordering (the first one, unless a
// retry finished before it saw the stop).
TEST(OrderingDriver, ThreadedRetriesEndOnAStop) {
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        CountedGraph g = grid3(14);
        DriverEnv t;
        QVRsetintparam(t.env, QVR_PARAM_THREADS, 2);
        QVRsetintparam(t.env, 3022, threads);
        TestStop stop(t.env, STOP_ABORTED);
        stop.cell = 0;   // requested by the second build
        g.builds = 0;
        g.stop_at_build = &stop.cell;
        g.stop_build = 2;
        OrderDescriptor d = g.descriptor();
        d.stop = &stop.watch;
        std::vector<int> perm(d.n, -1);
        EXPECT_EQ(fillord_order(t.env, perm.data(), ORDER_AUTOMATIC, &d), STOP_ABORTED);
        std::vector<int> sorted = perm;
        std::sort(sorted.begin(), sorted.end());
        for (int k = 0; k < d.n; ++k) ASSERT_EQ(sorted[k], k);
        EXPECT_LE(g.builds, 1 + threads);
        EXPECT_EQ(t.results.all().find("Using "), std::string::npos);
    }
}

TEST(OrderingDriver, AllocationFailureKeepsAnOrderingOrNone) {
    // Every failure gives QVRERR_NO_MEMORY; perm is then untouched or a whole ordering. The
    // allocations are many (a list per vertex), so failures are injected at spreading steps.
    CountedGraph g;
    g.add_clique(800);
    for (long nth = 0;; nth += 1 + nth / 16) {
        DriverEnv t;
        OrderDescriptor d = g.descriptor();
        std::vector<int> perm(d.n, -1);
        mem_fail_allocation(nth);
        int status = fillord_order(t.env, perm.data(), ORDER_AUTOMATIC, &d);
        mem_fail_allocation(-1);
        std::vector<int> sorted = perm;
        std::sort(sorted.begin(), sorted.end());
        bool whole = sorted.front() == 0 && sorted.back() == d.n - 1 &&
                     std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
        bool untouched = std::count(perm.begin(), perm.end(), -1) == d.n;
        EXPECT_TRUE(whole || untouched);
        if (status == 0) {
            EXPECT_TRUE(whole);
            break;
        }
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
    }
}

}  // namespace
