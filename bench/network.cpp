// The network simplex on public and generated minimum-cost-flow networks, and the same models
// as LPs by the simplex optimisers.
//
// Models: every model of ../shared/data/mincostflow/optimal.tsv, read by QVRNETreadcopyprob
// and checked against its known optimum, then generated instances (bench/net_instances.h) of
// 4k, 16k, 64k and 256k nodes with 8 arcs per node, checked against the first strategy's
// objective. Each model is solved by each pricing strategy asked for (NETPPRIIND, from a
// crashed basis each time): nodes, arcs, status, objective, relative error, iterations (phase
// 1) and seconds. Then, unless --no-lp, the network is copied into an LP (QVRcopynettolp) and
// a fresh copy is solved by the dual simplex with PREIND 0 and 1, by the primal simplex and
// by QVRhybnetopt with the dual ('d'), each with its status, objective, relative error against
// the network's optimum, iterations, seconds and ratio to the network simplex's seconds under
// the default strategy (NETPPRIIND 3 sorts candidates as 0 does; the first strategy asked for
// when 3 is not). One thread throughout; seconds are the process's processor seconds (ratios
// and totals use them) beside the wall clock's; a total line at the end.
//
// Usage: bench_network [--pricing LIST] [--kind random|transport|both] [--tilim SEC] [--no-lp]
//                      [--no-public] [name or node count ...]
//   --pricing LIST  comma-separated NETPPRIIND values; default 1,2,3
//   --kind          the generated kind; default random
//   --tilim SEC     time limit per run (QVR_PARAM_TILIM); default 600
//   --no-lp         the network simplex only
//   --no-public     generated instances only
//   names pick public models by name, numbers the generated sizes; when any is given only
//   those run (numbers alone keep the public models out).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "data_folder.h"
#include "known_results.h"
#include "net_instances.h"
#include "qovra.h"

namespace {

constexpr int kStatOptimal = 1;       // the solution status of an optimum, LP and network
constexpr double kAgree = 1e-9;       // relative agreement asked of every optimum

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Processor seconds of the process: on a shared machine the wall clock also counts the time
// other programs hold the core.
double cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double rel_err(double value, double expected) {
    return std::fabs(value - expected) / std::max(1.0, std::fabs(expected));
}

struct Options {
    std::vector<int> pricing{1, 2, 3};
    std::vector<std::string> names;
    std::vector<int> sizes;
    std::string kind = "random";
    double tilim = 600.0;
    bool lp = true, public_models = true;
};

struct Model {
    std::string name;
    std::string path;       // public model file; empty for a generated one
    bool transport = false;
    int nodes = 0;
    bool known = false;     // a known optimum from optimal.tsv
    double optimum = 0.0;
};

struct Run {
    int error = 0, stat = 0, iters = 0, phase1 = 0;
    double obj = 0.0, sec = 0.0, wall = 0.0;   // sec: processor seconds
};

// The counts and seconds of one column of the total line.
struct Column {
    const char *label;
    int ok = 0, limit = 0, wrong = 0;
    double sec = 0.0;
};

const char *status_word(const Run &r) {
    if (r.error) return "error";
    switch (r.stat) {
    case kStatOptimal: return "optimal";
    case 2: return "unbounded";
    case 3: return "infeasible";
    case 10: return "it_lim";
    case 11: return "time_lim";
    default: return "other";
    }
}

// Counts a run in its column: within kAgree of the reference, stopped by a limit, or wrong.
bool tally(Column *c, const Run &r, double reference, bool have_reference) {
    c->sec += r.sec;
    if (!r.error && (r.stat == 10 || r.stat == 11)) {
        ++c->limit;
        return true;
    }
    const bool right = !r.error && r.stat == kStatOptimal &&
                       (!have_reference || rel_err(r.obj, reference) <= kAgree);
    ++(right ? c->ok : c->wrong);
    return right;
}

Run solve_network(QVRENVptr env, QVRNETptr net, int pricing) {
    Run r;
    QVRsetintparam(env, QVR_PARAM_NETPPRIIND, pricing);
    QVRsetintparam(env, QVR_PARAM_ADVIND, 0);   // every strategy from a crashed basis
    const double t0 = now(), c0 = cpu_now();
    r.error = QVRNETprimopt(env, net);
    r.sec = cpu_now() - c0;
    r.wall = now() - t0;
    if (!r.error) {
        r.stat = QVRNETgetstat(env, net);
        QVRNETgetobjval(env, net, &r.obj);
        r.iters = QVRNETgetitcnt(env, net);
        r.phase1 = QVRNETgetphase1cnt(env, net);
    }
    return r;
}

enum class LpMethod { Dual0, Dual1, Primal, Hybrid };

// A fresh LP copy of the network solved by one method.
Run solve_lp(QVRENVptr env, QVRNETptr net, LpMethod method) {
    Run r;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "network");
    if (!lp) {
        r.error = status;
        return r;
    }
    r.error = QVRcopynettolp(env, lp, net);
    if (!r.error)
        r.error = QVRsetintparam(env, QVR_PARAM_PREIND, method == LpMethod::Dual0 ? 0 : 1);
    if (!r.error) {
        const double t0 = now(), c0 = cpu_now();
        switch (method) {
        case LpMethod::Dual0:
        case LpMethod::Dual1: r.error = QVRdualopt(env, lp); break;
        case LpMethod::Primal: r.error = QVRprimopt(env, lp); break;
        case LpMethod::Hybrid: r.error = QVRhybnetopt(env, lp, 'd'); break;
        }
        r.sec = cpu_now() - c0;
        r.wall = now() - t0;
    }
    if (!r.error) {
        r.stat = QVRgetstat(env, lp);
        QVRgetobjval(env, lp, &r.obj);
        r.iters = QVRgetitcnt(env, lp);
    }
    QVRfreeprob(env, &lp);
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

bool parse(int argc, char **argv, Options *opt) {
    for (int a = 1; a < argc; ++a) {
        const char *arg = argv[a];
        const bool more = a + 1 < argc;
        if (!std::strcmp(arg, "--pricing") && more) opt->pricing = parse_list(argv[++a]);
        else if (!std::strcmp(arg, "--kind") && more) opt->kind = argv[++a];
        else if (!std::strcmp(arg, "--tilim") && more) opt->tilim = std::atof(argv[++a]);
        else if (!std::strcmp(arg, "--no-lp")) opt->lp = false;
        else if (!std::strcmp(arg, "--no-public")) opt->public_models = false;
        else if (arg[0] == '-') return false;
        else if (arg[0] >= '0' && arg[0] <= '9') opt->sizes.push_back(std::atoi(arg));
        else opt->names.emplace_back(arg);
    }
    if (opt->kind != "random" && opt->kind != "transport" && opt->kind != "both") return false;
    return !opt->pricing.empty();
}

std::vector<Model> models(const Options &opt) {
    std::vector<Model> list;
    const bool picked = !opt.names.empty() || !opt.sizes.empty();
    if (opt.public_models && (!picked || !opt.names.empty())) {
        const std::string dir = bench_data_folder("../shared/data/mincostflow");
        std::vector<KnownResult> known;
        if (!read_known_results(dir + "/optimal.tsv", &known))
            std::printf("# no public min-cost-flow models: %s/optimal.tsv is absent\n",
                        dir.c_str());
        for (const KnownResult &k : known) {
            bool wanted = opt.names.empty();
            for (const std::string &n : opt.names) wanted = wanted || n == k.name;
            if (!wanted) continue;
            Model m;
            m.name = k.name;
            m.path = dir + "/" + k.name + ".min.gz";
            if (!file_exists(m.path)) m.path = dir + "/" + k.name + ".min";
            m.known = true;
            m.optimum = std::atof(k.value.c_str());
            list.push_back(m);
        }
    }
    if (picked && opt.sizes.empty()) return list;
    const std::vector<int> sizes =
        opt.sizes.empty() ? std::vector<int>{4000, 16000, 64000, 256000} : opt.sizes;
    for (const bool transport : {false, true}) {
        if (opt.kind != "both" && (opt.kind == "transport") != transport) continue;
        for (const int n : sizes) {
            Model m;
            m.name = std::string(transport ? "transport" : "random") + "_" +
                     std::to_string(n / 1000) + "k";
            m.transport = transport;
            m.nodes = n;
            list.push_back(m);
        }
    }
    return list;
}

void print_line(const char *model, int nodes, int arcs, const char *run, const Run &r,
                double reference, bool have_reference, double ratio) {
    char err[16] = "-", ratio_text[16] = "-";
    if (!r.error && r.stat == kStatOptimal && have_reference)
        std::snprintf(err, sizeof err, "%.0e", rel_err(r.obj, reference));
    if (ratio > 0) std::snprintf(ratio_text, sizeof ratio_text, "%.1f", ratio);
    std::printf("%-16s %7d %8d %-10s %-9s %20.6f %7s %9d %8d %9.3f %9.3f %7s\n", model, nodes,
                arcs, run, status_word(r), r.obj, err, r.iters, r.phase1, r.sec, r.wall,
                ratio_text);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!parse(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: bench_network [--pricing LIST] [--kind random|transport|both] "
                     "[--tilim SEC] [--no-lp] [--no-public] [name or node count ...]\n");
        return 2;
    }
    std::printf("# bench_network  TILIM %g s  one thread  LP %s\n", opt.tilim,
                opt.lp ? "dual PREIND 0 and 1, primal, hybrid 'd'" : "off");
    std::printf("%-16s %7s %8s %-10s %-9s %20s %7s %9s %8s %9s %9s %7s\n", "model", "nodes",
                "arcs", "run", "status", "objective", "rel_err", "iters", "phase1", "cpu_sec",
                "wall_sec", "ratio");
    // The default strategy's column is the ratios' base: 3, else the first asked for.
    size_t base = 0;
    for (size_t p = 0; p < opt.pricing.size(); ++p)
        if (opt.pricing[p] == 3) base = p;
    std::vector<Column> net_columns;
    for (const int p : opt.pricing) net_columns.push_back({p == 1 ? "net 1" : p == 2 ? "net 2" : "net 3"});
    const LpMethod methods[] = {LpMethod::Dual0, LpMethod::Dual1, LpMethod::Primal,
                                LpMethod::Hybrid};
    const char *lp_labels[] = {"dual/pre0", "dual/pre1", "primal", "hybnet/d"};
    Column lp_columns[] = {{"dual/pre0"}, {"dual/pre1"}, {"primal"}, {"hybnet/d"}};
    int failures = 0;

    for (const Model &m : models(opt)) {
        int status = 0;
        QVRENVptr env = QVRopenQOVRA(&status);
        QVRNETptr net = env ? QVRNETcreateprob(env, &status, m.name.c_str()) : nullptr;
        if (!net) {
            std::printf("%-16s cannot open an environment or network (%d)\n", m.name.c_str(),
                        status);
            ++failures;
            if (env) QVRcloseQOVRA(&env);
            continue;
        }
        QVRsetintparam(env, QVR_PARAM_THREADS, 1);
        QVRsetdblparam(env, QVR_PARAM_TILIM, opt.tilim);
        status = m.path.empty() ? net_generated_instance(m.transport, m.nodes).copy_to(env, net)
                                : QVRNETreadcopyprob(env, net, m.path.c_str());
        if (status) {
            std::printf("%-16s cannot be read or copied (%d)\n", m.name.c_str(), status);
            ++failures;
            QVRNETfreeprob(env, &net);
            QVRcloseQOVRA(&env);
            continue;
        }
        const int nodes = QVRNETgetnumnodes(env, net), arcs = QVRNETgetnumarcs(env, net);
        double reference = m.optimum;
        bool have_reference = m.known;
        double base_sec = 0.0, network_obj = 0.0;
        bool network_solved = false;
        std::vector<Run> runs;
        for (size_t p = 0; p < opt.pricing.size(); ++p) {
            const Run r = solve_network(env, net, opt.pricing[p]);
            if (!have_reference && !r.error && r.stat == kStatOptimal) {
                reference = r.obj;
                have_reference = true;
            }
            runs.push_back(r);
        }
        for (size_t p = 0; p < runs.size(); ++p) {
            const Run &r = runs[p];
            if (!tally(&net_columns[p], r, reference, have_reference)) ++failures;
            const std::string label = "net " + std::to_string(opt.pricing[p]);
            print_line(m.name.c_str(), nodes, arcs, label.c_str(), r, reference, have_reference,
                       0.0);
            if (p == base) base_sec = r.sec;
            if (!network_solved && !r.error && r.stat == kStatOptimal) {
                network_obj = r.obj;
                network_solved = true;
            }
        }
        if (opt.lp) {
            for (int k = 0; k < 4; ++k) {
                const Run r = solve_lp(env, net, methods[k]);
                const double lp_reference = m.known ? m.optimum : network_obj;
                const bool lp_have = m.known || network_solved;
                if (!tally(&lp_columns[k], r, lp_reference, lp_have)) ++failures;
                print_line(m.name.c_str(), nodes, arcs, lp_labels[k], r, lp_reference, lp_have,
                           base_sec > 0 ? r.sec / base_sec : 0.0);
            }
        }
        QVRNETfreeprob(env, &net);
        QVRcloseQOVRA(&env);
    }

    std::printf("TOTAL");
    for (const Column &c : net_columns)
        std::printf("  %s: %d ok %d limit %d wrong %.2f s;", c.label, c.ok, c.limit, c.wrong, c.sec);
    if (opt.lp)
        for (const Column &c : lp_columns)
            std::printf("  %s: %d ok %d limit %d wrong %.2f s;", c.label, c.ok, c.limit, c.wrong,
                        c.sec);
    std::printf("  failures %d\n", failures);
    return failures ? 1 : 0;
}
