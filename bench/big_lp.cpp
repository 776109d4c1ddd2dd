// The LP methods on large sparse generated LPs, to see whether the work of one simplex
// iteration grows with the size of the model, and what presolve costs in time and memory. Four
// shapes, each with about N columns and a few nonzeros per column:
//   transport  sources and sinks, each sink reached from 8 sources (supply <= s, demand >= d)
//   mcf        multicommodity flow: 8 commodities on one random network, node balances per
//              commodity, a shared capacity row per arc, and an expensive direct column per
//              commodity so that every model is feasible
//   stair      a multi-period production plan: per period and product a production, an
//              inventory and a shortage column; balance rows link each period to the next and
//              resource rows limit production
//   cover      set-covering rows (>= 1) over columns 0 <= x <= 1 that cover 3 to 5 rows
//   flow       the multicommodity-flow LPs of flow_lp.h: 8 commodities on a network of N / 36
//              nodes with 4 or 5 arcs per node
// Each model is solved at sizes N, 2N, 4N (or the sizes given) by each method asked for and
// with each PREIND asked for, on a fresh copy. One line per solve: seconds, CPU seconds of the
// process, thousands of minor page faults (pages the kernel supplied), simplex iterations (for
// the barrier the crossover's pushes and exchanges), an auxiliary count (the barrier's own
// iterations, sifting's sifting iterations), microseconds per iteration, status, objective,
// the rows and columns presolve removed (aggregator substitutions included), and in MB the
// peak resident size of the process during the solve and the most the heap held.
//
// Usage: bench_big_lp [--shapes LIST] [--methods LIST] [--preind LIST] [--itlim K] [--mem]
//                     [--presolve K] [--param NUM=VALUE] [--log] [N ...]
//   LIST of shapes: transport,mcf,stair,cover,flow (default all but flow); N default 20000
//   40000 80000.
//   Methods: dual (DPRIIND 0), dual1, dual2, dual4, dual5 (other DPRIIND values), primal,
//   barrier (with crossover), sifting (automatic work-LP method), siftdual (sifting with dual
//   work LPs); default dual,dual1,primal,barrier.
//   --preind LIST: the PREIND values to solve with, e.g. 0,1 (default 1); --nopre is --preind 0.
//   --itlim K stops every simplex run after K iterations, so that the time per iteration of
//   large models can be measured without solving them to the end.
//   --presolve K presolves each model K times (QVRpresolve with the method's mode, then
//   QVRfreepresolve) instead of solving it and prints the best time, the reduced problem's
//   rows, columns and nonzeros, and the peak resident size and heap of the presolves.
//   --mem adds, after each solve, the memory by record: the generator's arrays, the model, the
//   presolve record at its largest (by part, and the presolve work held beside it: aggregator
//   lists, search arrays), the reduced copy, and for each simplex run its row-wise copy, its
//   factor and the rest of its work at the run's largest heap; its seconds, spent partly on
//   the watching, are not the ones to quote. Every solve reads what presolve removed through
//   the LP callback, whose other calls return at once.
//   --param NUM=VALUE sets an integer parameter for every solve (may be repeated), e.g.
//   --param 2029=0 to solve without bound strengthening.
//   --log shows the library's log.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "flow_lp.h"
#include "memory_use.h"
#include "qovra.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of the whole process (every thread), which a busy machine disturbs less than the
// wall clock.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Minor page faults of the process so far: each is a page the kernel supplied or mapped
// afresh, which on some machines costs more than the writes that follow.
long long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

struct Rng {
    uint32_t s;
    double uniform() {   // [0, 1)
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
    int below(int n) { return static_cast<int>(uniform() * n); }
};

// A model in column form, as QVRcopylp takes it.
struct Lp {
    std::vector<double> obj, lb, ub, rhs, val;
    std::vector<int> beg, cnt, ind;
    std::vector<char> sense;
    int rows() const { return static_cast<int>(rhs.size()); }
    int cols() const { return static_cast<int>(obj.size()); }
    int add_row(char s, double r) {
        sense.push_back(s);
        rhs.push_back(r);
        return rows() - 1;
    }
    void add_col(double c, double l, double u, std::initializer_list<std::pair<int, double>> nz) {
        obj.push_back(c);
        lb.push_back(l);
        ub.push_back(u);
        beg.push_back(static_cast<int>(ind.size()));
        for (auto [i, v] : nz) {
            ind.push_back(i);
            val.push_back(v);
        }
        cnt.push_back(static_cast<int>(nz.size()));
    }
};

constexpr double kInf = 1e20;

void make_transport(int n, Lp *lp) {
    Rng r{11};
    const int sinks = std::max(2, n / 8), sources = std::max(2, sinks / 4);
    std::vector<double> demand(sinks), supply(sources, 0.0);
    for (int j = 0; j < sinks; ++j) {
        demand[j] = 1.0 + r.below(20);
        supply[j % sources] += 1.3 * demand[j];   // the first source of each sink could serve it alone
    }
    for (int i = 0; i < sources; ++i) lp->add_row('L', supply[i]);
    for (int j = 0; j < sinks; ++j) lp->add_row('G', demand[j]);
    for (int j = 0; j < sinks; ++j) {
        int used[8];
        for (int k = 0; k < 8; ++k) {
            int i = k == 0 ? j % sources : r.below(sources);
            for (int q = 0; q < k; ++q)
                if (used[q] == i) {
                    i = (i + 1) % sources;
                    q = -1;
                }
            used[k] = i;
            lp->add_col(1.0 + r.below(100), 0.0, kInf, {{i, 1.0}, {sources + j, 1.0}});
        }
    }
}

void make_mcf(int n, Lp *lp) {
    Rng r{23};
    const int commodities = 8, arcs = std::max(8, n / commodities), nodes = std::max(4, arcs / 4);
    std::vector<int> tail(arcs), head(arcs);
    for (int a = 0; a < arcs; ++a) {
        tail[a] = a < nodes ? a : r.below(nodes);   // a ring first keeps the network connected
        head[a] = a < nodes ? (a + 1) % nodes : r.below(nodes);
        if (head[a] == tail[a]) head[a] = (head[a] + 1) % nodes;
    }
    std::vector<int> from(commodities), to(commodities);
    std::vector<double> amount(commodities);
    for (int k = 0; k < commodities; ++k) {
        from[k] = r.below(nodes);
        to[k] = (from[k] + 1 + r.below(nodes - 1)) % nodes;
        amount[k] = 200.0 + r.below(200);
    }
    for (int k = 0; k < commodities; ++k)
        for (int v = 0; v < nodes; ++v)
            lp->add_row('E', v == from[k] ? amount[k] : v == to[k] ? -amount[k] : 0.0);
    const int cap_row = lp->rows();
    for (int a = 0; a < arcs; ++a) lp->add_row('L', 15.0 + r.below(30));
    for (int a = 0; a < arcs; ++a) {
        const double cost = 1.0 + r.below(10);
        for (int k = 0; k < commodities; ++k)
            lp->add_col(cost, 0.0, kInf,
                        {{k * nodes + tail[a], 1.0}, {k * nodes + head[a], -1.0}, {cap_row + a, 1.0}});
    }
    for (int k = 0; k < commodities; ++k)
        lp->add_col(1e4, 0.0, kInf, {{k * nodes + from[k], 1.0}, {k * nodes + to[k], -1.0}});
}

void make_stair(int n, Lp *lp) {
    Rng r{37};
    const int products = 100, resources = 10, periods = std::max(2, n / (3 * products));
    for (int t = 0; t < periods; ++t) {
        for (int p = 0; p < products; ++p) lp->add_row('E', r.below(50));   // demand
        for (int q = 0; q < resources; ++q) lp->add_row('L', 1500.0 + r.below(500));
    }
    const int per = products + resources;
    for (int t = 0; t < periods; ++t) {
        for (int p = 0; p < products; ++p) {
            const int bal = t * per + p;
            const int q1 = t * per + products + p % resources;
            const int q2 = t * per + products + (p * 7 + 3) % resources;
            const double cost = 5.0 + r.below(10) + 0.1 * t;
            if (q1 == q2) lp->add_col(cost, 0.0, kInf, {{bal, 1.0}, {q1, 1.0 + r.below(4)}});
            else lp->add_col(cost, 0.0, kInf, {{bal, 1.0}, {q1, 1.0 + r.below(3)}, {q2, 1.0 + r.below(3)}});
            if (t + 1 < periods)   // inventory carried into the next period
                lp->add_col(0.5, 0.0, 200.0, {{bal, -1.0}, {bal + per, 1.0}});
            else lp->add_col(0.5, 0.0, 200.0, {{bal, -1.0}});
            lp->add_col(100.0, 0.0, kInf, {{bal, 1.0}});   // shortage
        }
    }
}

void make_cover(int n, Lp *lp) {
    Rng r{41};
    const int rows = std::max(10, n / 10);
    for (int i = 0; i < rows; ++i) lp->add_row('G', 1.0);
    for (int j = 0; j < n; ++j) {
        const int k = 3 + r.below(3);
        int rr[5];
        for (int e = 0; e < k; ++e) {
            int i = e == 0 ? j % rows : r.below(rows);
            for (int q = 0; q < e; ++q)
                if (rr[q] == i) {
                    i = (i + 1) % rows;
                    q = -1;
                }
            rr[e] = i;
        }
        const double c = 1.0 + k + r.below(20);
        lp->obj.push_back(c);
        lp->lb.push_back(0.0);
        lp->ub.push_back(1.0);
        lp->beg.push_back(static_cast<int>(lp->ind.size()));
        for (int e = 0; e < k; ++e) {
            lp->ind.push_back(rr[e]);
            lp->val.push_back(1.0);
        }
        lp->cnt.push_back(k);
    }
}

void make_flow(int n, Lp *lp) {
    FlowLp f;
    make_flow_lp(std::max(8, n / 36), 8, &f);
    lp->obj = std::move(f.obj);
    lp->lb = std::move(f.lb);
    lp->ub = std::move(f.ub);
    lp->rhs = std::move(f.rhs);
    lp->val = std::move(f.val);
    lp->beg = std::move(f.beg);
    lp->cnt = std::move(f.cnt);
    lp->ind = std::move(f.ind);
    lp->sense = std::move(f.sense);
}

struct Method {
    const char *name;
    int lpmethod, dpriind, siftalg;
};

const Method kMethods[] = {{"dual", 2, 0, 0},    {"dual1", 2, 1, 0},  {"dual2", 2, 2, 0},
                           {"dual4", 2, 4, 0},   {"dual5", 2, 5, 0},  {"primal", 1, 0, 0},
                           {"barrier", 4, 0, 0}, {"sifting", 5, 0, 0}, {"siftdual", 5, 0, 2}};

const Method *find_method(const std::string &name) {
    for (const Method &m : kMethods)
        if (name == m.name) return &m;
    return nullptr;
}

std::vector<std::string> split(const char *text) {
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = text;; ++p) {
        if (*p == ',' || !*p) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else cur += *p;
    }
    return out;
}

bool build(const std::string &shape, int n, Lp *lp) {
    if (shape == "transport") make_transport(n, lp);
    else if (shape == "mcf") make_mcf(n, lp);
    else if (shape == "stair") make_stair(n, lp);
    else if (shape == "cover") make_cover(n, lp);
    else if (shape == "flow") make_flow(n, lp);
    else return false;
    return true;
}

// What the LP callback sees of one solve: what presolve removed, and with --mem the heap and
// the records at the callback with the most heap, during presolve and during each simplex run.
struct Watch {
    const Problem *caller = nullptr;   // the bench's problem; other problems are reduced copies
    bool records = false;              // watch the records (--mem), not only what presolve did
    int rows_removed = 0;              // rows and columns presolve removed at its last
    int cols_removed = 0;              // callback, aggregator substitutions included
    long long bench = 0;               // bytes of the generator's arrays
    long long pre_heap = 0;            // heap at the presolve callback with the most heap
    long long pre_model = 0;           // the model's bytes then
    memory_use::PresolveBytes pre;     // the record then
    struct Run {
        bool seen = false;
        long long heap = 0, model = 0, record = 0, reduced = 0, row_copy = 0, factor = 0;
    } runs[2];                         // 0: run on the reduced copy, 1: on the caller's model
};

int watch(QVRENVptr, void *cbdata, int where, void *handle) {
    using namespace memory_use;
    Watch *w = static_cast<Watch *>(handle);
    const Problem *lp = static_cast<const Problem *>(cbdata);
    const long long heap = heap_count::live();
    const PresolveData *p = w->caller->presolve;
    if (where == 7 && p) {   // presolve; the record goes after the solve
        w->rows_removed = p->rows_removed + p->agg_substitutions;
        w->cols_removed = p->cols_removed + p->agg_substitutions;
    }
    if (!w->records) return 0;
    if (where == 7) {
        if (heap > w->pre_heap) {
            w->pre_heap = heap;
            w->pre_model = model_bytes(w->caller);
            w->pre = presolve_bytes(p);
        }
        return 0;
    }
    Watch::Run &r = w->runs[lp == w->caller ? 1 : 0];
    if (w->pre_model == 0) w->pre_model = model_bytes(w->caller);
    if (!r.seen || heap > r.heap) {
        r.seen = true;
        r.heap = heap;
        r.model = model_bytes(w->caller);
        r.record = presolve_bytes(p).total();
        r.reduced = p ? model_bytes(p->reduced) : 0;
        r.row_copy = row_copy_bytes(lp);
        r.factor = factor_bytes(lp);
    }
    return 0;
}

template <class T> long long vector_bytes(const std::vector<T> &v) {
    return (long long)(v.capacity() * sizeof(T));
}

void print_watch(const Watch &w) {
    using memory_use::kMB;
    const auto &pre = w.pre;
    std::printf("    memory MB: generator %.1f  model %.1f\n", w.bench * kMB, w.pre_model * kMB);
    if (w.pre_heap > 0)
        std::printf("    presolve record at most %.1f: working model %.1f, row-wise %.1f, activity "
                    "%.1f, change lists %.1f, stack %.1f, maps and flags %.1f; presolve work "
                    "beside it %.1f\n",
                    pre.total() * kMB, pre.working * kMB, pre.rowwise * kMB, pre.activity * kMB,
                    pre.lists * kMB, pre.stack * kMB, pre.other * kMB,
                    (w.pre_heap - w.bench - w.pre_model - pre.total()) * kMB);
    const char *names[2] = {"run on the reduced copy", "run on the model"};
    for (int k = 0; k < 2; ++k) {
        const Watch::Run &r = w.runs[k];
        if (!r.seen) continue;
        const long long rest = r.heap - w.bench - r.model - r.record - r.reduced - r.row_copy -
                               r.factor;
        std::printf("    %s at most %.1f: model %.1f, presolve record %.1f, reduced copy %.1f, "
                    "row-wise copy %.1f, factor %.1f, other work %.1f\n",
                    names[k], r.heap * kMB, r.model * kMB, r.record * kMB, r.reduced * kMB,
                    r.row_copy * kMB, r.factor * kMB, rest * kMB);
    }
}

// Presolves the problem `times` times as the method's optimiser would and prints the best time
// with the reduced size; 0 or the failing status.
int presolve_repeated(QVRENVptr env, QVRLPptr lp, int lpmethod, int preind, int times,
                      const std::string &shape, int n, const Lp &model) {
    double best = 1e30, best_cpu = 1e30;
    long long faults = -1;
    int rows = -1, cols = -1, nz = -1, status = 0;
    memory_use::reset_peak_rss();
    heap_count::reset_peak();
    for (int k = 0; k < times && !status; ++k) {
        const double t0 = now(), c0 = cpu_now();
        const long long f0 = minor_faults();
        status = QVRpresolve(env, lp, lpmethod == 1 || lpmethod == 4 ? lpmethod : 2);
        best = std::min(best, now() - t0);
        best_cpu = std::min(best_cpu, cpu_now() - c0);
        const long long f = minor_faults() - f0;
        faults = faults < 0 ? f : std::min(faults, f);
        QVRLPptr red = nullptr;
        if (!status && !QVRgetredlp(env, lp, &red) && red) {
            rows = QVRgetnumrows(env, red);
            cols = QVRgetnumcols(env, red);
            nz = QVRgetnumnz(env, red);
        }
        QVRfreepresolve(env, lp);
    }
    std::printf("%-9s %8d %8d %8d  presolve pre %d best of %d %9.3f s (cpu %.3f s, %lld page "
                "faults)  reduced %d rows %d cols %d nz  rss %.1f MB heap %.1f MB%s\n",
                shape.c_str(), n, model.rows(), model.cols(), preind, times, best, best_cpu,
                faults, rows, cols, nz,
                memory_use::peak_rss() * memory_use::kMB, heap_count::peak() * memory_use::kMB,
                status ? "  ERROR" : "");
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> shapes = {"transport", "mcf", "stair", "cover"};
    std::vector<std::string> methods = {"dual", "dual1", "primal", "barrier"};
    std::vector<int> sizes, preinds;
    int itlim = -1, log = 0, presolve_only = 0;
    bool mem = false;
    std::vector<std::pair<int, int>> params;   // integer parameters set for every solve
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--shapes") && k + 1 < argc) shapes = split(argv[++k]);
        else if (!std::strcmp(argv[k], "--methods") && k + 1 < argc) methods = split(argv[++k]);
        else if (!std::strcmp(argv[k], "--preind") && k + 1 < argc)
            for (const std::string &v : split(argv[++k])) preinds.push_back(std::atoi(v.c_str()));
        else if (!std::strcmp(argv[k], "--itlim") && k + 1 < argc) itlim = std::atoi(argv[++k]);
        else if (!std::strcmp(argv[k], "--presolve") && k + 1 < argc)
            presolve_only = std::atoi(argv[++k]);
        else if (!std::strcmp(argv[k], "--param") && k + 1 < argc &&
                 std::strchr(argv[k + 1], '=')) {
            const char *v = argv[++k];
            params.push_back({std::atoi(v), std::atoi(std::strchr(v, '=') + 1)});
        } else if (!std::strcmp(argv[k], "--nopre")) preinds = {0};
        else if (!std::strcmp(argv[k], "--mem")) mem = true;
        else if (!std::strcmp(argv[k], "--log")) log = 1;
        else if (std::atoi(argv[k]) > 0) sizes.push_back(std::atoi(argv[k]));
        else {
            std::fprintf(stderr, "usage: bench_big_lp [--shapes LIST] [--methods LIST] "
                                 "[--preind LIST] [--itlim K] [--mem] [--presolve K] "
                                 "[--param NUM=VALUE] [--log] "
                                 "[N ...]\n");
            return 2;
        }
    }
    for (const std::string &m : methods)
        if (!find_method(m)) {
            std::fprintf(stderr, "unknown method %s\n", m.c_str());
            return 2;
        }
    if (sizes.empty()) sizes = {20000, 40000, 80000};
    if (preinds.empty()) preinds = {1};
    std::printf("%-9s %8s %8s %8s  %-8s %3s %9s %9s %8s %8s %6s %9s %4s %16s %7s %7s %8s %8s\n",
                "shape", "N", "rows", "cols", "method", "pre", "sec", "cpu_sec", "faults_k",
                "iters", "aux", "us/iter", "stat", "objective", "rows_rm", "cols_rm", "rss_MB",
                "heap_MB");
    int failures = 0;
    for (const std::string &shape : shapes) {
        for (int n : sizes) {
            Lp model;
            if (!build(shape, n, &model)) {
                std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
                return 2;
            }
            for (const std::string &mname : methods) {
                for (int preind : preinds) {
                    const Method *m = find_method(mname);
                    int status = 0;
                    QVRENVptr env = QVRopenQOVRA(&status);
                    if (!env) return 1;
                    QVRLPptr lp = QVRcreateprob(env, &status, "big");
                    status = QVRcopylp(env, lp, model.cols(), model.rows(), 1, model.obj.data(),
                                       model.rhs.data(), model.sense.data(), model.beg.data(),
                                       model.cnt.data(), model.ind.data(), model.val.data(),
                                       model.lb.data(), model.ub.data(), nullptr);
                    QVRsetintparam(env, QVR_PARAM_LPMETHOD, m->lpmethod);
                    QVRsetintparam(env, QVR_PARAM_DPRIIND, m->dpriind);
                    QVRsetintparam(env, QVR_PARAM_SIFTALG, m->siftalg);
                    QVRsetintparam(env, QVR_PARAM_PREIND, preind);
                    QVRsetintparam(env, QVR_PARAM_SCRIND, log);
                    if (itlim >= 0) QVRsetintparam(env, QVR_PARAM_ITLIM, itlim);
                    for (const auto &[num, value] : params) QVRsetintparam(env, num, value);
                    Watch w;
                    w.caller = lp;
                    w.bench = vector_bytes(model.obj) + vector_bytes(model.lb) +
                              vector_bytes(model.ub) + vector_bytes(model.rhs) +
                              vector_bytes(model.val) + vector_bytes(model.beg) +
                              vector_bytes(model.cnt) + vector_bytes(model.ind) +
                              vector_bytes(model.sense);
                    w.records = mem;
                    QVRsetlpcallbackfunc(env, watch, &w);
                    if (presolve_only > 0) {
                        if (!status) status = presolve_repeated(env, lp, m->lpmethod, preind,
                                                                 presolve_only, shape, n, model);
                        if (status) ++failures;
                        QVRfreeprob(env, &lp);
                        QVRcloseQOVRA(&env);
                        continue;
                    }
                    double sec = 0.0, cpu = 0.0, obj = 0.0;
                    long long faults = 0;
                    int iters = 0, bar = 0, stat = 0, rows_rm = 0, cols_rm = 0;
                    memory_use::reset_peak_rss();
                    heap_count::reset_peak();
                    if (!status) {
                        const double t0 = now(), c0 = cpu_now();
                        const long long f0 = minor_faults();
                        status = QVRlpopt(env, lp);
                        sec = now() - t0;
                        cpu = cpu_now() - c0;
                        faults = minor_faults() - f0;
                    }
                    const long long rss = memory_use::peak_rss(), heap = heap_count::peak();
                    if (!status) {
                        stat = QVRgetstat(env, lp);
                        QVRgetobjval(env, lp, &obj);
                        iters = QVRgetitcnt(env, lp);
                        if (m->lpmethod == 4) {
                            bar = QVRgetbaritcnt(env, lp);
                            iters += QVRgetcrossppushcnt(env, lp) + QVRgetcrosspexchcnt(env, lp) +
                                     QVRgetcrossdpushcnt(env, lp) + QVRgetcrossdexchcnt(env, lp);
                        }
                        if (m->lpmethod == 5) bar = QVRgetsiftitcnt(env, lp);
                        rows_rm = w.rows_removed;
                        cols_rm = w.cols_removed;
                    }
                    if (status) ++failures;
                    std::printf("%-9s %8d %8d %8d  %-8s %3d %9.3f %9.3f %8.1f %8d %6d %9.2f %4d "
                                "%16.8g %7d %7d %8.1f %8.1f%s\n",
                                shape.c_str(), n, model.rows(), model.cols(), m->name, preind,
                                sec, cpu, faults / 1000.0, iters, bar,
                                iters > 0 ? 1e6 * sec / iters : 0.0, stat, obj,
                                rows_rm, cols_rm, rss * memory_use::kMB,
                                heap * memory_use::kMB, status ? "  ERROR" : "");
                    if (mem) print_watch(w);
                    std::fflush(stdout);
                    QVRfreeprob(env, &lp);
                    QVRcloseQOVRA(&env);
                }
            }
        }
    }
    return failures ? 1 : 0;
}
