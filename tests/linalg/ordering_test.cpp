// Fill-reducing orderings: every ordering is checked against a plain symbolic elimination
// written here (column patterns of L merged up the elimination tree), so nnz(L) and the flop
// measure the engine reports must match the permutation it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../bench/normal_graph.h"
#include "../env/data_dir.h"
#include "env/memory.h"
#include "env/timer.h"
#include "linalg/ordering.h"
#include "qovra.h"

namespace {

// Undirected graph as adjacency lists. edge() keeps the promise made on adj, and EngineCases,
// which erases from the lists directly, has to remove both halves of an edge to keep it too. The
// symbolic count relies on symmetry: it looks only at each vertex's later neighbours, so a
// one-sided edge would be missed in one of the two elimination orders.
struct Graph {
    int n = 0;
    std::vector<std::vector<int>> adj;   // symmetric, no self entries, no duplicates

    explicit Graph(int count = 0) : n(count), adj(count) {}
    // Searching a's list alone is enough to find a duplicate, because both halves of an edge are
    // added together. The search is linear in the degree of a, so a caller that adds many edges at
    // one hub should pass the low-degree end first where it can.
    void edge(int a, int b) {
        if (a == b || std::find(adj[a].begin(), adj[a].end(), b) != adj[a].end()) return;
        adj[a].push_back(b);
        adj[b].push_back(a);
    }
    // Every edge counts twice, once from each end: path(6) has 5 edges and gives 10.
    int64_t degree_sum() const {
        int64_t s = 0;
        for (const auto &a : adj) s += static_cast<int64_t>(a.size());
        return s;
    }
};

Graph path(int n) {
    Graph g(n);
    for (int v = 0; v + 1 < n; ++v) g.edge(v, v + 1);
    return g;
}

// rows x cols grid, `copies` disjoint copies side by side in the numbering.
Graph grid(int rows, int cols, int copies = 1) {
    Graph g(rows * cols * copies);
    for (int c = 0; c < copies; ++c)
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                // Copy, then row, then column: in grid(6, 10, 2) the vertex at copy 1, row 2,
                // column 3 is 60 + 20 + 3 = 83.
                int v = c * rows * cols + i * cols + j;
                // Without the two bounds, the last column would be joined to the start of the next
                // row and the last row of a copy to the first row of the next copy, so the copies
                // would no longer be separate components.
                if (j + 1 < cols) g.edge(v, v + 1);
                if (i + 1 < rows) g.edge(v, v + cols);
            }
    return g;
}

Graph cube(int k) {
    Graph g(k * k * k);
    // With k = 9, the point (1, 2, 3) becomes (9 + 2) * 9 + 3 = 102. Each edge is added from its
    // lower end only.
    auto id = [k](int x, int y, int z) { return (x * k + y) * k + z; };
    for (int x = 0; x < k; ++x)
        for (int y = 0; y < k; ++y)
            for (int z = 0; z < k; ++z) {
                if (x + 1 < k) g.edge(id(x, y, z), id(x + 1, y, z));
                if (y + 1 < k) g.edge(id(x, y, z), id(x, y + 1, z));
                if (z + 1 < k) g.edge(id(x, y, z), id(x, y, z + 1));
            }
    return g;
}

Graph complete(int n) {
    Graph g(n);
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) g.edge(a, b);
    return g;
}

// `edges` is an upper bound, since self pairs and repeats are dropped by edge(). The order in
// which the two picks are evaluated is unspecified in C++, but edge(a, b) and edge(b, a) build the
// same lists. The sequence drawn from the distribution may differ between standard libraries, so
// no expected count should be hard-coded for these graphs.
Graph random_graph(int n, int edges, unsigned seed) {
    Graph g(n);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int e = 0; e < edges; ++e) g.edge(pick(rng), pick(rng));
    return g;
}

// The engine's dense rule, restated: vertices of the top level whose degree exceeds 20 times
// the average are left out of L.
std::vector<bool> dense_vertices(const Graph &g, const std::vector<int> &levels) {
    std::vector<bool> dense(g.n, false);
    // An empty graph has no largest level and would divide by zero below.
    if (g.n == 0) return dense;
    int top = *std::max_element(levels.begin(), levels.end());
    // The average is truncated before it is multiplied. The star of 21 leaves has degree sum 42
    // over 22 vertices: average 1, limit 20, so its centre of degree 21 is dense. Multiplying
    // first would give 38 and keep it.
    int64_t limit = 20 * (g.degree_sum() / g.n);
    for (int v = 0; v < g.n; ++v)
        dense[v] = levels[v] == top && static_cast<int64_t>(g.adj[v].size()) > limit;
    return dense;
}

// nnz counts the entries of L with the diagonal, and measure sums the squared column counts. A
// complete graph of 3 vertices has columns of 3, 2 and 1 entries: nnz 6, measure 14.
struct Counts {
    int64_t nnz = 0;
    double measure = 0.0;
};

// Symbolic elimination in the order perm, vertices marked skip taken out of the graph: the
// pattern of column k is its later neighbours plus the patterns of its elimination-tree
// children, less k itself.
Counts symbolic_counts(const Graph &g, const std::vector<int> &perm, const std::vector<bool> &skip) {
    int n = g.n;
    std::vector<int> pos(n);
    // Patterns hold positions in the elimination order, not vertex numbers, so "later" is a plain
    // comparison.
    for (int k = 0; k < n; ++k) pos[perm[k]] = k;
    std::vector<std::vector<int>> pattern(n), children(n);
    std::vector<int> mark(n, -1);
    Counts c;
    for (int k = 0; k < n; ++k) {
        int v = perm[k];
        if (skip[v]) continue;
        std::vector<int> &col = pattern[k];
        // Marking k itself first keeps it out of its own pattern when a child's pattern, which
        // contains k, is merged. Since the mark value is the column number, marks never need
        // resetting between columns.
        mark[k] = k;
        for (int u : g.adj[v])
            if (!skip[u] && pos[u] > k && mark[pos[u]] != k) {
                mark[pos[u]] = k;
                col.push_back(pos[u]);
            }
        // Every child has a smaller position than k, so its pattern is already complete here.
        for (int child : children[k]) {
            for (int x : pattern[child])
                if (mark[x] != k) {
                    mark[x] = k;
                    col.push_back(x);
                }
            // A pattern is merged into one parent only, so its storage can be released at once;
            // swapping with an empty vector gives the memory back, which clear() need not do.
            std::vector<int>().swap(pattern[child]);
        }
        // The parent in the elimination tree is the first later position in the column. It is
        // greater than k, so the child is registered before the loop reaches its parent. A column
        // with an empty pattern is a root.
        if (!col.empty()) children[*std::min_element(col.begin(), col.end())].push_back(k);
        int64_t count = static_cast<int64_t>(col.size()) + 1;
        c.nnz += count;
        c.measure += static_cast<double>(count * count);
    }
    return c;
}

// levels goes in as the caller's levels and comes back as the engine leaves them; the dissection
// tests read the separators from it.
struct Ordered {
    int status = -1;
    std::vector<int> perm, levels;
    int nnz = 0;
    double measure = 0.0;
};

class Ordering : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = QVRopenQOVRA(&status);
        ASSERT_NE(env_, nullptr);
        // Silences the ordering messages for the whole fixture; the progress test sets the display
        // itself for each case.
        QVRsetintparam(env_, QVR_PARAM_BARDISPLAY, 0);
    }
    void TearDown() override { QVRcloseQOVRA(&env_); }

    // Hands the graph to the engine as owned lists, the way the driver does.
    Ordered order(const Graph &g, int method, std::vector<int> levels = {}, uint32_t seed = 0) {
        Ordered r;
        // No levels means one common level 0, so any 1 found afterwards was put there by the
        // engine.
        r.levels = levels.empty() ? std::vector<int>(g.n, 0) : levels;
        r.perm.assign(g.n, -1);
        std::vector<int> degrees(g.n);
        std::vector<int *> lists(g.n);
        for (int v = 0; v < g.n; ++v) {
            degrees[v] = static_cast<int>(g.adj[v].size());
            lists[v] = alloc_array<int>(g.adj[v].size());
            std::copy(g.adj[v].begin(), g.adj[v].end(), lists[v]);
        }
        r.status = fillord_engine(env_, g.n, degrees.data(), lists.data(), method,
                                  r.levels.data(), seed, r.perm.data(), &r.nnz, &r.measure, 1e75,
                                  nullptr);
        // Frees through the slots that were handed to the engine, so what is released is whatever
        // each slot holds on return.
        for (int *&l : lists) mem_free(&l);
        return r;
    }

    // A permutation whose counts equal the symbolic elimination's, with no vertex of a higher
    // input level ahead of one of a lower level.
    void expect_sound(const Graph &g, const Ordered &r, const std::vector<int> &input_levels,
                      const std::vector<bool> &skip) {
        // A fatal assertion leaves only this helper, not the calling test, so a caller that goes
        // on to use perm must check the status itself.
        ASSERT_EQ(r.status, 0);
        std::vector<int> sorted = r.perm;
        std::sort(sorted.begin(), sorted.end());
        for (int k = 0; k < g.n; ++k) ASSERT_EQ(sorted[k], k) << "not a permutation";
        for (int k = 1; k < g.n; ++k)
            EXPECT_LE(input_levels[r.perm[k - 1]], input_levels[r.perm[k]]) << "position " << k;
        Counts c = symbolic_counts(g, r.perm, skip);
        EXPECT_EQ(r.nnz, c.nnz);
        // Exact comparison is meant: both sides are sums of squared integers, which a double holds
        // exactly at these sizes.
        EXPECT_EQ(r.measure, c.measure);
    }

    QVRENVptr env_ = nullptr;
};

struct EngineCase {
    const char *name;
    std::function<Graph()> graph;
    std::vector<int> levels;                  // empty: all 0
    std::vector<int> methods;
    std::vector<int> perm;                    // expected order, when given
    int first, last;                          // expected perm[0], perm[n-1]; -1: any
    int64_t nnz;                              // expected nnz(L) when >= 0
    double measure;                           // expected measure when >= 0
    std::vector<std::vector<int>> consecutive;  // groups numbered as one run
};

TEST_F(Ordering, EngineCases) {
    const int kHubLeaves = 30000;
    // -1 and empty vectors switch off the matching check. The graphs are built by lambdas, so each
    // is made only when its case runs, and one graph serves all methods of the case.
    const EngineCase cases[] = {
        {"no edges: reversed index order", [] { return Graph(5); }, {}, {1, 2, 3},
         {4, 3, 2, 1, 0}, -1, -1, 5, 5, {}},
        {"star of 21 leaves: centre dropped as dense, last",
         [] {
             // With the centre left out of L, the leaves have no neighbours: 21 columns of one
             // entry each, hence nnz and measure both 21.
             Graph g(22);
             for (int v = 1; v < 22; ++v) g.edge(0, v);
             return g;
         },
         {}, {1, 2, 3}, {}, -1, 0, 21, 21, {}},
        {"level 1 ends of a path come after all level 0",
         [] { return path(6); }, {1, 0, 0, 0, 0, 1}, {1, 2}, {}, -1, -1, -1, -1, {}},
        {"identical neighbourhoods form supervariables",
         [] {
             // An order such as 3, 0, 1, 2, 4, 5 has column counts 4, 5, 4, 3, 2, 1, which gives
             // nnz 19 and measure 71. Once 3 is eliminated, 0, 1 and 2 are joined to each other
             // and to the same remaining vertices, so they can be numbered as one run.
             Graph g(6);
             for (int a = 0; a < 3; ++a)
                 for (int b = 3; b < 6; ++b) g.edge(a, b);
             return g;
         },
         {}, {1, 2}, {}, -1, -1, 19, 71, {{0, 1, 2}}},
        {"bucket n: smallest score, first in bucket order",
         [] {
             Graph g = complete(6);
             // Both halves of edge 0-1 go, leaving those two vertices with degree 4 and the others
             // with 5. Eliminating 0 or 1 creates no fill, since their neighbours already form a
             // clique; any other vertex would fill 0-1. Vertex 1 is the one expected first.
             g.adj[0].erase(std::find(g.adj[0].begin(), g.adj[0].end(), 1));
             g.adj[1].erase(std::find(g.adj[1].begin(), g.adj[1].end(), 0));
             return g;
         },
         {}, {2}, {}, 1, -1, -1, -1, {}},
        {"capped scores: first vertex of bucket n",
         [=] {
             // Two hubs share all 30000 leaves, so eliminating either would join every pair of
             // leaves.
             Graph g(2 + kHubLeaves);
             for (int v = 2; v < 2 + kHubLeaves; ++v) {
                 g.edge(0, v);
                 g.edge(1, v);
             }
             return g;
         },
         [=] {
             // Only the hubs are at level 0, so the first choice is between those two. This also
             // keeps them out of the dense rule, which acts on the top level alone.
             std::vector<int> l(2 + kHubLeaves, 1);
             l[0] = l[1] = 0;
             return l;
         }(),
         {2}, {}, 1, -1, -1, -1, {}},
    };
    for (const EngineCase &c : cases) {
        Graph g = c.graph();
        std::vector<int> levels = c.levels.empty() ? std::vector<int>(g.n, 0) : c.levels;
        for (int method : c.methods) {
            SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
            Ordered r = order(g, method, levels);
            expect_sound(g, r, levels, dense_vertices(g, levels));
            // After a failed run perm may still hold -1, which would index outside pos below.
            if (r.status) continue;
            if (!c.perm.empty()) { EXPECT_EQ(r.perm, c.perm); }
            if (c.first >= 0) { EXPECT_EQ(r.perm[0], c.first); }
            if (c.last >= 0) { EXPECT_EQ(r.perm[g.n - 1], c.last); }
            if (c.nnz >= 0) { EXPECT_EQ(r.nnz, c.nnz); }
            if (c.measure >= 0) { EXPECT_EQ(r.measure, c.measure); }
            std::vector<int> pos(g.n);
            for (int k = 0; k < g.n; ++k) pos[r.perm[k]] = k;
            for (const auto &group : c.consecutive) {
                int lo = g.n, hi = -1;
                for (int v : group) lo = std::min(lo, pos[v]), hi = std::max(hi, pos[v]);
                // Positions are distinct, so the span equals the group size exactly when no other
                // vertex lies in between.
                EXPECT_EQ(hi - lo + 1, static_cast<int>(group.size()));
            }
        }
    }
}

TEST_F(Ordering, CountsMatchSymbolicElimination) {
    struct Shape {
        std::string name;
        Graph g;
        bool random_levels;
    };
    std::vector<Shape> shapes = {
        {"grid 30x30", grid(30, 30), false},
        {"cube 9", cube(9), false},
        {"random sparse 2000", random_graph(2000, 5000, 1), false},
        {"random denser 600", random_graph(600, 6000, 2), false},
        {"random with isolated vertices", random_graph(800, 500, 3), false},
        {"grid 25x25, random levels", grid(25, 25), true},
        {"random 700, random levels", random_graph(700, 2100, 4), true},
    };
    std::mt19937 rng(11);
    for (Shape &s : shapes) {
        std::vector<int> levels(s.g.n, 0);
        // One generator serves all shapes in turn, so inserting a shape with random levels changes
        // the levels of those after it.
        if (s.random_levels)
            for (int &l : levels) l = static_cast<int>(rng() % 3);
        std::vector<bool> dense = dense_vertices(s.g, levels);
        for (int method : {1, 2, 3}) {
            SCOPED_TRACE(s.name + ", method " + std::to_string(method));
            // Dissection sets its own levels (separators 1), where the dense rule then acts;
            // it is checked on plain graphs without dense vertices.
            if (method == 3 && (s.random_levels || std::count(dense.begin(), dense.end(), true)))
                continue;
            Ordered r = order(s.g, method, levels);
            expect_sound(s.g, r, levels, dense);
        }
    }
}

TEST_F(Ordering, NetlibNormalMatrices) {
    std::string dir = test_data_dir() + "/netlib/";
    if (access(dir.c_str(), R_OK) != 0) GTEST_SKIP() << "no netlib models in " << dir;
    for (const char *model : {"afiro", "adlittle", "bandm", "25fv47", "degen2", "israel"}) {
        std::string path = dir + model + ".mps.gz";
        // A model that is not installed is passed over, so the test can pass on a partial set.
        if (access(path.c_str(), R_OK) != 0) continue;
        Graph g;
        ASSERT_TRUE(read_normal_graph(env_, path, &g.adj)) << model;
        // The reader fills only the lists; n has to be set from them before the graph is used.
        g.n = static_cast<int>(g.adj.size());
        std::vector<int> levels(g.n, 0);
        std::vector<bool> dense = dense_vertices(g, levels);
        bool any_dense = std::count(dense.begin(), dense.end(), true) > 0;
        for (int method : {1, 2, 3}) {
            if (method == 3 && any_dense) continue;
            SCOPED_TRACE(std::string(model) + ", method " + std::to_string(method));
            expect_sound(g, order(g, method, levels), levels, dense);
        }
    }
}

TEST_F(Ordering, DissectionLeavesSmallBlocksWhole) {
    struct Case {
        const char *name;
        Graph g;
        bool bisected;
    };
    // A component is split from max(100, n / 32) vertices on. The last case is 32 components of 8
    // x 13 = 104 vertices, 3328 in all, so the threshold is 104 and is just met. With 33
    // components of 100 it is 103 and just missed.
    const Case cases[] = {
        {"connected, 99 vertices", grid(9, 11), false},
        {"two components of 60", grid(6, 10, 2), false},
        {"connected, 100 vertices", grid(10, 10), true},
        {"33 components of 100, threshold n/32 = 103", grid(10, 10, 33), false},
        {"one component of 104 among 3328", grid(8, 13, 32), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ordered nd = order(c.g, 3);
        ASSERT_EQ(nd.status, 0);
        bool separators = std::count(nd.levels.begin(), nd.levels.end(), 1) > 0;
        EXPECT_EQ(separators, c.bisected);
        // With no separator, dissection must give exactly the ordering of method 2.
        if (!c.bisected) { EXPECT_EQ(nd.perm, order(c.g, 2).perm); }
    }
}

TEST_F(Ordering, CompleteGraphBecomesAllSeparator) {
    Graph g = complete(120);
    Ordered r = order(g, 3);
    ASSERT_EQ(r.status, 0);
    // All vertices are adjacent to each other, so no split can leave two sides without an edge
    // between them. The count of L is then 7260 whatever the order.
    EXPECT_EQ(std::count(r.levels.begin(), r.levels.end(), 1), 120);
    EXPECT_EQ(r.nnz, 120 * 121 / 2);
}

TEST_F(Ordering, DissectionIsReproducibleBySeed) {
    Graph g = random_graph(3000, 7000, 5);
    Ordered a = order(g, 3, {}, 7), b = order(g, 3, {}, 7);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.perm, b.perm);
    EXPECT_EQ(a.levels, b.levels);
    EXPECT_EQ(a.measure, b.measure);
}

// nd_bisect on a whole graph with unit weights; labels per vertex.
std::vector<int> bisect(QVRENVptr env, const Graph &g, uint32_t seed) {
    // flags needs one entry more than there are vertices and starts at zero; the check after the
    // call requires it to be handed back that way.
    std::vector<int> degrees(g.n), block(g.n), labels(g.n, -1), flags(g.n + 1, 0);
    std::vector<int *> lists(g.n);
    std::vector<int> weights(g.n, 1);
    for (int v = 0; v < g.n; ++v) {
        degrees[v] = static_cast<int>(g.adj[v].size());
        // The lists are those of g, not copies, so a write through them would change the graph the
        // caller checks afterwards.
        lists[v] = const_cast<int *>(g.adj[v].data());
        block[v] = v;
    }
    int status = nd_bisect(env, g.n, g.n, degrees.data(), lists.data(), weights.data(),
                           block.data(), labels.data(), flags.data(), &seed, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), g.n + 1) << "flags left set";
    return labels;
}

TEST_F(Ordering, BisectionSeparatesTheSides) {
    for (const Graph &g : {grid(40, 40), random_graph(1500, 3000, 8), cube(12)}) {
        std::vector<int> labels = bisect(env_, g, 3);
        int side[3] = {0, 0, 0};
        for (int l : labels) ++side[l];
        EXPECT_GT(side[0], 0);
        EXPECT_GT(side[1], 0);
        EXPECT_LT(side[2], g.n / 4);
        // Labels 0 and 1 are the sides and 2 is the separator. A sum of 1 arises only from one end
        // on each side, which is the edge a separator must not leave.
        for (int v = 0; v < g.n; ++v)
            for (int u : g.adj[v]) EXPECT_FALSE(labels[v] + labels[u] == 1) << v << "-" << u;
    }
}

TEST_F(Ordering, EqualCostsGoToSide1) {
    // Three isolated vertices: the first move ties (both sides would stay empty) and goes to
    // side 1, the second must open side 0, the third ties again at cost 0.
    std::vector<int> labels = bisect(env_, Graph(3), 0);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 1), 2);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 0), 1);
}

TEST_F(Ordering, CoarseningStopsBelow50OrUnder10PercentShrink) {
    const Graph graphs[] = {path(1000), grid(30, 30), Graph(60), complete(70)};
    for (const Graph &g : graphs) {
        std::vector<int> degrees(g.n), weights(g.n, 1), flags(g.n + 1, 0);
        std::vector<int *> lists(g.n);
        int total = 0;
        for (int v = 0; v < g.n; ++v) {
            degrees[v] = static_cast<int>(g.adj[v].size());
            lists[v] = const_cast<int *>(g.adj[v].data());
            total += degrees[v];
        }
        NdLevel levels[kNdMaxLevels] = {};
        levels[0] = NdLevel{g.n, total, lists.data(), degrees.data(), nullptr, weights.data(),
                            nullptr, nullptr, nullptr, nullptr, true};
        int count = 0;
        uint32_t seed = 0;
        ASSERT_EQ(nd_coarsen_all(levels, &count, flags.data(), &seed, nullptr), 0);
        // Level 0 is the input, so at least one coarser level is always expected, even for
        // Graph(60), where nothing can be paired and the count stays at 60.
        ASSERT_GE(count, 2);
        for (int k = 1; k < count; ++k) {
            const NdLevel &fine = levels[k - 1], &coarse = levels[k];
            bool stops = coarse.count < 50 || coarse.count >= 0.9 * fine.count || k + 1 == 50;
            // Checked both ways: the last level must meet a stopping condition, and no earlier one
            // may. complete(70) can pair down to 35, which is below 50 and ends it.
            EXPECT_EQ(stops, k == count - 1) << "level " << k;
            // Members partition the finer level in pairs of neighbours; weights add up.
            std::vector<int> seen(fine.count, 0);
            int weight = 0;
            for (int j = 0; j < coarse.count; ++j) {
                int a = coarse.member_start[j], b = coarse.member_start[j + 1];
                ASSERT_TRUE(b - a == 1 || b - a == 2);
                int w = 0;
                for (int t = a; t < b; ++t) {
                    // Counted over all coarse vertices, this must come to exactly one per finer
                    // vertex, so that none is lost or put into two pairs.
                    ++seen[coarse.members[t]];
                    EXPECT_EQ(fine.coarse_of[coarse.members[t]], j);
                    w += fine.weights[coarse.members[t]];
                }
                if (b - a == 2) {
                    const int *l = fine.lists[coarse.members[a]];
                    int d = fine.degrees[coarse.members[a]];
                    EXPECT_NE(std::find(l, l + d, coarse.members[a + 1]), l + d);
                }
                EXPECT_EQ(coarse.weights[j], w);
                weight += w;
            }
            // The input weights are all 1 and merging adds them, so every level must still total
            // the original vertex count.
            EXPECT_EQ(weight, g.n);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), fine.count);
        }
        EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), g.n + 1);
        for (int k = 0; k < count; ++k) nd_level_free(&levels[k]);
    }
}

TEST(OrderingCosts, SeparatorCostAndCycles) {
    EXPECT_EQ(nd_separator_cost(0, 10, 3), 1e74);
    EXPECT_EQ(nd_separator_cost(10, 0, 3), 1e74);
    EXPECT_DOUBLE_EQ(nd_separator_cost(10, 20, 4), 4.0 / 200.0);
    // The sides are in ratio 6, so 6e10 is added. That still ranks far below the 1e74 of an empty
    // side: a lopsided split beats none.
    EXPECT_DOUBLE_EQ(nd_separator_cost(60, 10, 4), 4.0 / 600.0 + 6.0 * 1e10);
    EXPECT_DOUBLE_EQ(nd_separator_cost(50, 10, 4), 4.0 / 500.0);   // ratio 5 is not above 5
    // Worked out: 0.002 * 8000 = 16, times 0.64 for the balance of the sides, over 400, gives
    // 0.0256.
    EXPECT_DOUBLE_EQ(nd_cycle_count(100, 400, NdSides{40, 40, 20}),
                     0.002 * 8000.0 * (4.0 * 1600.0 / 10000.0) / 400.0);
    EXPECT_EQ(nd_cycle_count(100, 400, NdSides{40, 40, 0}), 0.0);
}

}  // namespace

namespace {

// Appends, so a message that arrives in several pieces is still collected whole.
void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

TEST_F(Ordering, ProgressLineAfterFifteenQuietSeconds) {
    QVRCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(QVRgetchannels(env_, &results, &warning, &error, &log), 0);
    std::string text;
    ASSERT_EQ(QVRaddfuncdest(env_, results, &text, collect), 0);
    // The cases place their times relative to this one reading, so nothing has to wait for real
    // seconds to pass.
    double now = timer_elapsed(env_);
    struct Case {
        const char *name;
        int display;
        double start, last;
        bool printed;
    };
    const Case cases[] = {
        {"quiet for 20 s", 1, now - 30.0, now - 20.0, true},
        {"display off", 0, now - 30.0, now - 20.0, false},
        {"a run that does not report", 1, 1e75, now - 20.0, false},
        {"last message 5 s ago", 1, now - 30.0, now - 5.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        text.clear();
        QVRsetintparam(env_, QVR_PARAM_BARDISPLAY, c.display);
        OrderProgress progress{env_, c.start, c.last};
        fillord_progress(&progress);
        if (!c.printed) {
            EXPECT_EQ(text, "");
            // A call that prints nothing must leave the time of the last message alone, otherwise
            // repeated calls would keep pushing the next line back.
            EXPECT_EQ(progress.last_time, c.last);
            continue;
        }
        double shown = 0.0;
        ASSERT_EQ(std::sscanf(text.c_str(), "Elapsed ordering time = %lf sec.\n", &shown), 1);
        EXPECT_EQ(text.find("Elapsed ordering time = "), 0u);
        EXPECT_EQ(text.back(), '\n');
        // The elapsed time is taken from start, not from the last message, hence 30 and not 20.
        // The tolerance covers the time the test itself takes.
        EXPECT_NEAR(shown, 30.0, 1.0);
        EXPECT_GT(progress.last_time, c.last);
    }
    // The channel holds a pointer to the local text, so it is detached before that string goes out
    // of scope; TearDown closes the environment only later.
    QVRdelfuncdest(env_, results, &text, collect);
}

}  // namespace
