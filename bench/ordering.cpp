// Orders the A*A' graph of every netlib model (as the barrier forms it: without the columns
// its automatic dense-column rule takes out, unless --all-columns) and of generated
// multicommodity-flow models with each of our fill-reducing methods (the automatic choice of the driver, minimum degree,
// minimum fill, nested dissection) and, when the bench was built with them, with AMD and
// METIS's nested dissection as references. For every ordering it prints nnz(L) and the flop
// measure (the sum of the squared column counts of L), both counted exactly from the
// permutation on the whole graph, and the ordering time; then the ratios of the automatic
// choice's nnz(L) (what the barrier runs; marked "!" above 1.3) and of our best one to the
// better reference, and totals per method.
//
// Usage: bench_ordering [--data DIR] [--flow ROWS,...] [--k K] [--no-netlib] [--all-columns]
//                       [model ...]
//   --data       the folder holding the .mps.gz files (default: ../shared/data/netlib)
//   --flow       rows of the generated flow models (default 12000,44000; 0 for none)
//   --k          commodities of the flow models (default 8)
//   --no-netlib  only the flow models
//   --all-columns  keep the dense columns in the netlib graphs
//   model        order only the named netlib models
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "env/memory.h"
#include "flow_lp.h"
#include "linalg/dense_estimate.h"
#include "linalg/ordering.h"
#include "normal_graph.h"
#include "qovra.h"

#ifdef QOVRA_BENCH_AMD
#include <amd.h>
#endif
#ifdef QOVRA_BENCH_METIS
#include <metis.h>
#endif

namespace {

using Graph = std::vector<std::vector<int>>;   // neighbours of each vertex, no self entry

struct Result {
    int status = 0;
    double nnz = 0.0, measure = 0.0, sec = 0.0;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// nnz(L) and the sum of the squared column counts of eliminating g in the order perm
// (perm[k] = the vertex eliminated in step k): the elimination tree and the row subtrees,
// so the time is that of nnz(L) and the memory O(n).
void exact_counts(const Graph &g, const std::vector<int> &perm, Result *r) {
    const int n = static_cast<int>(g.size());
    std::vector<int> pos(n), parent(n, -1), mark(n, -1);
    std::vector<long long> count(n, 1);
    for (int k = 0; k < n; ++k) pos[perm[k]] = k;
    for (int i = 0; i < n; ++i) {
        mark[i] = i;
        for (int v : g[perm[i]]) {
            for (int j = pos[v]; j < i && mark[j] != i; j = parent[j]) {
                mark[j] = i;
                ++count[j];
                if (parent[j] < 0) parent[j] = i;
            }
        }
    }
    r->nnz = r->measure = 0.0;
    for (long long c : count) {
        r->nnz += static_cast<double>(c);
        r->measure += static_cast<double>(c) * static_cast<double>(c);
    }
}

// The columns of a model file without those the barrier's automatic rule takes out as dense
// (none below 100 rows); *dense receives their number. False when the file cannot be read.
bool read_sparse_columns(QVRENVptr env, const std::string &path, int *m, std::vector<int> *beg,
                         std::vector<int> *cnt, std::vector<int> *ind, bool all, int *dense) {
    ModelColumns cols;
    if (!read_model_columns(env, path, &cols, m)) return false;
    const int n = static_cast<int>(cols.size());
    std::vector<int> cb(n), ce(n), ri, hist(*m + 1, 0);
    for (int j = 0; j < n; ++j) {
        cb[j] = static_cast<int>(ri.size());
        for (auto [r, v] : cols[j]) ri.push_back(r);
        ce[j] = static_cast<int>(ri.size());
        ++hist[std::min(ce[j] - cb[j], *m)];
    }
    int threshold = *m + 1;
    if (!all && *m >= 100 && chol_dense_class_start(*m, hist.data()) <= *m) {
        std::vector<int> rb(*m + 1, 0), rc(ri.size() + 1);
        for (int r : ri) ++rb[r + 1];
        for (int i = 0; i < *m; ++i) rb[i + 1] += rb[i];
        std::vector<int> at(rb.begin(), rb.end() - 1);
        for (int j = 0; j < n; ++j)
            for (int q = cb[j]; q < ce[j]; ++q) rc[at[ri[q]]++] = j;
        std::vector<double> fill(*m + 1);
        double cost = 0.0;
        chol_dense_fill_estimate(nullptr, hist.data(), fill.data(), n, nullptr, cb.data(),
                                 ce.data(), ri.data(), *m, nullptr, rb.data(), nullptr,
                                 rc.data());
        chol_dense_threshold_choose(*m, hist.data(), fill.data(), &threshold, &cost);
        ++threshold;
    }
    *dense = 0;
    beg->clear();
    cnt->clear();
    ind->clear();
    for (int j = 0; j < n; ++j) {
        if (ce[j] - cb[j] >= threshold) {
            ++*dense;
            continue;
        }
        beg->push_back(static_cast<int>(ind->size()));
        ind->insert(ind->end(), ri.begin() + cb[j], ri.begin() + ce[j]);
        cnt->push_back(ce[j] - cb[j]);
    }
    return true;
}

// Owned neighbour lists for the engine, which consumes them.
int copy_lists(const Graph &g, int *degrees, int **lists) {
    for (size_t i = 0; i < g.size(); ++i) {
        degrees[i] = static_cast<int>(g[i].size());
        lists[i] = nullptr;
        if (g[i].empty()) continue;
        lists[i] = alloc_array<int>(g[i].size());
        if (!lists[i]) return QVRERR_NO_MEMORY;
        std::copy(g[i].begin(), g[i].end(), lists[i]);
    }
    return 0;
}

int graph_adjacency(Environment *, const void *source, int64_t *total, int *degrees,
                    int **lists, int *, int *) {
    const Graph &g = *static_cast<const Graph *>(source);
    *total = 0;
    for (const auto &l : g) *total += static_cast<int64_t>(l.size());
    return copy_lists(g, degrees, lists);
}

// Our methods: 0 the driver's automatic choice, 1-3 the engine by method.
Result run_ours(QVRENVptr env, const Graph &g, int method) {
    const int n = static_cast<int>(g.size());
    std::vector<int> perm(n);
    Result r;
    auto t0 = std::chrono::steady_clock::now();
    if (method == ORDER_AUTOMATIC) {
        OrderDescriptor desc{FactorMatrixKind::Normal, n, graph_adjacency, &g};
        r.status = fillord_order(env, perm.data(), ORDER_AUTOMATIC, &desc);
    } else {
        std::vector<int> degrees(n + 1), levels(n, 0);
        std::vector<int *> lists(n);
        r.status = copy_lists(g, degrees.data(), lists.data());
        int nnz = 0;
        double measure = 0.0;
        if (!r.status)
            r.status = fillord_engine(env, n, degrees.data(), lists.data(), method,
                                      levels.data(), 0, perm.data(), &nnz, &measure, 1e75,
                                      nullptr);
        for (int *&l : lists) mem_free(&l);
    }
    r.sec = seconds_since(t0);
    if (!r.status) exact_counts(g, perm, &r);
    return r;
}

// The references: 0 AMD, 1 METIS's nested dissection; status -1 when not built in.
Result run_reference(const Graph &g, int which) {
    const int n = static_cast<int>(g.size());
    Result r;
    r.status = -1;
    std::vector<int> perm(n);
    std::vector<int> start(n + 1, 0), adj;
    for (int i = 0; i < n; ++i) {
        start[i + 1] = start[i] + static_cast<int>(g[i].size());
        adj.insert(adj.end(), g[i].begin(), g[i].end());
    }
    if (adj.empty()) adj.push_back(0);
    auto t0 = std::chrono::steady_clock::now();
#ifdef QOVRA_BENCH_AMD
    if (which == 0) {
        double control[AMD_CONTROL], info[AMD_INFO];
        amd_defaults(control);
        // AMD_OK_BUT_JUMBLED only says that the lists are not sorted.
        const int done = amd_order(n, start.data(), adj.data(), perm.data(), control, info);
        r.status = done == AMD_OK || done == AMD_OK_BUT_JUMBLED ? 0 : 1;
    }
#endif
#ifdef QOVRA_BENCH_METIS
    if (which == 1) {
        std::vector<idx_t> xadj(start.begin(), start.end()), adjncy(adj.begin(), adj.end());
        std::vector<idx_t> mperm(n), miperm(n);
        idx_t options[METIS_NOPTIONS];
        METIS_SetDefaultOptions(options);
        idx_t nv = n;
        r.status = n == 0 ? 0
                   : METIS_NodeND(&nv, xadj.data(), adjncy.data(), nullptr, options,
                                  mperm.data(), miperm.data()) == METIS_OK
                       ? 0
                       : 1;
        std::copy(mperm.begin(), mperm.end(), perm.begin());
    }
#endif
    (void)which;
    r.sec = seconds_since(t0);
    if (!r.status) exact_counts(g, perm, &r);
    return r;
}

constexpr int kMethods = 6;
const char *kNames[kMethods] = {"auto", "amd", "amf", "nd", "AMD", "METIS"};

struct Totals {
    double nnz[kMethods] = {}, measure[kMethods] = {}, sec[kMethods] = {};
    int models = 0, over = 0;
};

void order_graph(QVRENVptr env, const std::string &name, const Graph &g, Totals *t) {
    const int m = static_cast<int>(g.size());
    long lower = m;
    for (const auto &r : g) lower += static_cast<long>(r.size()) / 2;
    std::printf("%-12s %7d %9ld", name.c_str(), m, lower);
    Result res[kMethods];
    for (int k = 0; k < kMethods; ++k) {
        res[k] = k < 4 ? run_ours(env, g, k) : run_reference(g, k - 4);
        if (res[k].status < 0) {
            std::printf("  %5s: %9s %9s %7s", kNames[k], "-", "-", "-");
        } else if (res[k].status) {
            std::printf("  %5s: error %d%*s", kNames[k], res[k].status, 22, "");
        } else {
            std::printf("  %5s: %9.4g %9.3e %7.2f", kNames[k], res[k].nnz, res[k].measure,
                        res[k].sec);
        }
    }
    double ours = 1e300, ref = 1e300;
    for (int k = 0; k < kMethods; ++k) {
        if (res[k].status) continue;
        if (k < 4) ours = std::min(ours, res[k].nnz);
        else ref = std::min(ref, res[k].nnz);
        t->nnz[k] += res[k].nnz;
        t->measure[k] += res[k].measure;
        t->sec[k] += res[k].sec;
    }
    // The automatic choice is what the barrier runs; the best of ours shows what the engine
    // can reach with another method.
    if (ref < 1e300 && !res[0].status) {
        const double automatic = res[0].nnz / ref, best = ours / ref;
        std::printf("  auto/ref %5.2f best/ref %5.2f%s", automatic, best,
                    automatic > 1.3 ? " !" : "");
        if (automatic > 1.3) ++t->over;
    }
    std::printf("\n");
    std::fflush(stdout);
    ++t->models;
}

void print_totals(const char *what, const Totals &t) {
    std::printf("TOTAL %-6s models %d, automatic over 1.3 x ref: %d\n", what, t.models, t.over);
    for (int k = 0; k < kMethods; ++k)
        std::printf("  %5s: nnz(L) %.4e  measure %.4e  %.2f s\n", kNames[k], t.nnz[k],
                    t.measure[k], t.sec[k]);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<int> flow_rows{12000, 44000};
    int commodities = 8;
    bool netlib = true, all_columns = false;
    std::vector<char *> rest{argv[0]};
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--flow" && k + 1 < argc) {
            flow_rows.clear();
            std::stringstream list(argv[++k]);
            for (std::string item; std::getline(list, item, ',');)
                if (std::atoi(item.c_str()) > 0) flow_rows.push_back(std::atoi(item.c_str()));
        } else if (a == "--k" && k + 1 < argc) {
            commodities = std::max(1, std::atoi(argv[++k]));
        } else if (a == "--no-netlib") {
            netlib = false;
        } else if (a == "--all-columns") {
            all_columns = true;
        } else {
            rest.push_back(argv[k]);
        }
    }
    std::string dir;
    std::vector<std::string> models;
    QVRENVptr env = nullptr;
    if (netlib) {
        env = open_model_bench(static_cast<int>(rest.size()), rest.data(), &dir, &models);
    } else {
        int status = 0;
        env = QVRopenQOVRA(&status);
    }
    if (!env) return 1;
    QVRsetintparam(env, QVR_PARAM_BARDISPLAY, 0);
#if !defined(QOVRA_BENCH_AMD) || !defined(QOVRA_BENCH_METIS)
    std::printf("(built without AMD or METIS: their columns are empty)\n");
#endif
    std::printf("%-12s %7s %9s", "model", "rows", "lowerAA'");
    for (int k = 0; k < kMethods; ++k)
        std::printf("  %5s: %9s %9s %7s", kNames[k], "nnz(L)", "measure", "sec");
    std::printf("\n");
    Totals netlib_totals, flow_totals;
    for (const std::string &model : models) {
        int m = 0, dense = 0;
        std::vector<int> beg, cnt, ind;
        if (!read_sparse_columns(env, dir + "/" + model + ".mps.gz", &m, &beg, &cnt, &ind,
                                 all_columns, &dense)) {
            std::printf("%-12s unreadable\n", model.c_str());
            continue;
        }
        Graph g;
        normal_graph_of_columns(m, static_cast<int>(beg.size()), beg.data(), cnt.data(),
                                ind.data(), &g);
        order_graph(env, dense ? model + "-" + std::to_string(dense) + "d" : model, g,
                    &netlib_totals);
    }
    for (int rows : flow_rows) {
        FlowLp f;
        make_flow_lp(flow_lp_nodes(rows, commodities), commodities, &f);
        Graph g;
        normal_graph_of_columns(f.rows(), f.cols(), f.beg.data(), f.cnt.data(), f.ind.data(), &g);
        char name[32];
        std::snprintf(name, sizeof name, "flow%dk-k%d", (f.rows() + 500) / 1000, commodities);
        order_graph(env, name, g, &flow_totals);
    }
    if (netlib_totals.models) print_totals("netlib", netlib_totals);
    if (flow_totals.models) print_totals("flow", flow_totals);
    QVRcloseQOVRA(&env);
    return 0;
}
