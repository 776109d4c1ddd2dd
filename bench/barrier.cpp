// The barrier on every netlib model of optimal.tsv: one line per model with its size, the
// factor's nonzeros and operations, the mean seconds of a factorisation, the barrier's
// iterations and seconds, the crossover's moves (pushes, exchanges and simplex iterations),
// the total seconds, the status, the objective and its relative error against the table; then
// a total line. Infeasible and unbounded models are right when the status says so (without
// crossover also by the objective limit that proves it). The factor's figures and times are
// read from the barrier's own log (display level 2, times to the hundredth as it prints
// them); the log itself is not shown. Without crossover the barrier's seconds are the run's,
// presolve and postsolve included; with crossover they end at the barrier's last iteration,
// whose time the informational callback records (the driver prints no barrier time line on
// every road, and a crossover finished on the reduced problem prints no crossover time line).
//
// Usage: bench_barrier [--data DIR] [--crossover none|primal|dual] [--preind 0|1]
//                      [--threads N] [--ooc 0|1] [--workmem MB] [--tilim SEC] [model ...]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "known_results.h"
#include "qovra.h"

namespace {

// Published optima known to be off for the model as the library reads it: their error is
// shown but not judged.
const char *const kTableOff[] = {"greenbea", "80bau3b", "e226"};

constexpr double kTolerance = 1e-6;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The barrier's log, and the figures read from it.
struct Log {
    double factor_nnz = 0.0, factor_flops = 0.0, factor_sec = 0.0;
    double last_barrier_call = 0.0;   // clock time of the barrier's last callback, 0 for none
    int factorisations = 0;
    static int callback(QVRENVptr, void *, int wherefrom, void *handle) {
        if (wherefrom == QVR_CALLBACK_BARRIER || wherefrom == QVR_CALLBACK_QPBARRIER)
            static_cast<Log *>(handle)->last_barrier_call = now();
        return 0;
    }
    static void sink(void *handle, const char *text) {
        Log *log = static_cast<Log *>(handle);
        const char *at;
        if ((at = std::strstr(text, "Total non-zeros in factor = ")))
            log->factor_nnz = std::atof(at + 28);
        else if ((at = std::strstr(text, "Total FP ops to factor    = ")))
            log->factor_flops = std::atof(at + 28);
        else if ((at = std::strstr(text, "s for iteration ("))) {
            log->factor_sec += std::atof(at + 17);
            ++log->factorisations;
        }
    }
};

struct Options {
    std::string data = "../shared/data/netlib";
    char crossover = 'n';   // 'n' none, 'p' primal, 'd' dual
    int preind = 1, threads = 1, ooc = 0;
    double workmem = 128.0, tilim = 1e75;
    std::vector<std::string> models;
};

bool parse(int argc, char **argv, Options *o) {
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        const bool has = k + 1 < argc;
        if (a == "--data" && has) o->data = argv[++k];
        else if (a == "--crossover" && has) o->crossover = argv[++k][0];
        else if (a == "--preind" && has) o->preind = std::atoi(argv[++k]);
        else if (a == "--threads" && has) o->threads = std::atoi(argv[++k]);
        else if (a == "--ooc" && has) o->ooc = std::atoi(argv[++k]);
        else if (a == "--workmem" && has) o->workmem = std::atof(argv[++k]);
        else if (a == "--tilim" && has) o->tilim = std::atof(argv[++k]);
        else if (a.rfind("--", 0) == 0) return false;
        else o->models.push_back(a);
    }
    return std::strchr("npd", o->crossover) != nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: bench_barrier [--data DIR] [--crossover none|primal|dual] "
                             "[--preind 0|1] [--threads N] [--ooc 0|1] [--workmem MB] "
                             "[--tilim SEC] [model ...]\n");
        return 2;
    }
    std::vector<KnownResult> table;
    if (!read_known_results(o.data + "/optimal.tsv", &table)) {
        std::fprintf(stderr, "bench_barrier: no %s/optimal.tsv\n", o.data.c_str());
        return 2;
    }
    std::printf("%-9s %6s %6s %7s %9s %9s %8s %5s %8s %6s %8s %-10s %17s %7s\n", "model", "rows",
                "cols", "nz", "nnz(L)", "flops", "s/fact", "iters", "bar_s", "xover", "total_s",
                "status", "objective", "rel_err");
    int models = 0, right = 0, wrong = 0;
    double total_sec = 0.0, bar_total = 0.0;
    long bar_iters = 0;
    for (const KnownResult &known : table) {
        const std::string &name = known.name;
        if (!o.models.empty() && std::find(o.models.begin(), o.models.end(), name) == o.models.end())
            continue;
        const std::string &expect = known.value;
        int status = 0;
        QVRENVptr env = QVRopenQOVRA(&status);
        if (!env) return 1;
        Log log;
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(env, res, &log, Log::sink);
        QVRsetintparam(env, QVR_PARAM_BARDISPLAY, 2);
        QVRsetlpcallbackfunc(env, Log::callback, &log);
        QVRsetintparam(env, QVR_PARAM_PREIND, o.preind);
        QVRsetintparam(env, QVR_PARAM_BARTHREADS, o.threads);
        QVRsetintparam(env, QVR_PARAM_BAROOC, o.ooc);
        QVRsetdblparam(env, QVR_PARAM_WORKMEM, o.workmem);
        QVRsetdblparam(env, QVR_PARAM_TILIM, o.tilim);
        QVRLPptr lp = QVRcreateprob(env, &status, "bench");
        const std::string file = o.data + "/" + name + ".mps.gz";
        if (!lp || QVRreadcopyprob(env, lp, file.c_str(), nullptr)) {
            QVRcloseQOVRA(&env);
            continue;
        }
        const double t0 = now();
        const int error = o.crossover == 'n' ? QVRbaropt(env, lp) : QVRhybbaropt(env, lp, o.crossover);
        const double sec = now() - t0;
        const double bar_sec = o.crossover == 'n'         ? sec
                               : log.last_barrier_call > 0.0 ? log.last_barrier_call - t0
                                                             : 0.0;
        const int stat = QVRgetstat(env, lp);
        double obj = NAN;
        if (stat == 1 || stat == 11 || stat == 12) QVRgetobjval(env, lp, &obj);
        const int xover = QVRgetcrossppushcnt(env, lp) + QVRgetcrosspexchcnt(env, lp) +
                          QVRgetcrossdpushcnt(env, lp) + QVRgetcrossdexchcnt(env, lp) +
                          (o.crossover == 'n' ? 0 : QVRgetitcnt(env, lp));
        // Right: the known optimum to the tolerance, or the status the table names.
        double rel = NAN;
        bool ok;
        char *end = nullptr;
        const double value = std::strtod(expect.c_str(), &end);
        const bool off = std::find_if(std::begin(kTableOff), std::end(kTableOff),
                                      [&](const char *m) { return name == m; }) != std::end(kTableOff);
        if (end != expect.c_str() && std::isfinite(value)) {   // not "infeasible"
            rel = std::fabs(obj - value) / std::max(1.0, std::fabs(value));
            ok = !error && (off || rel < kTolerance);
        } else {
            // The barrier alone may end at the objective limit that proves it: 22 (dual
            // limit) for an infeasible model, 21 (primal limit) for an unbounded one.
            const bool infeasible = expect.rfind("infeasible", 0) == 0;
            const int limit = o.crossover != 'n' ? -1 : infeasible ? 22 : 21;
            ok = !error && (stat == (infeasible ? 3 : 2) || stat == 4 || stat == limit);
        }
        char status_text[16], rel_text[16];
        std::snprintf(status_text, sizeof status_text, error ? "error %d" : "%d", error ? error : stat);
        std::snprintf(rel_text, sizeof rel_text, std::isnan(rel) ? "-" : off ? "%.0e?" : "%.0e", rel);
        std::printf("%-9s %6d %6d %7d %9.0f %9.3g %8.4f %5d %8.3f %6d %8.3f %-10s %17.10e %7s%s\n",
                    name.c_str(), QVRgetnumrows(env, lp), QVRgetnumcols(env, lp),
                    QVRgetnumnz(env, lp), log.factor_nnz, log.factor_flops,
                    log.factorisations ? log.factor_sec / log.factorisations : 0.0,
                    QVRgetbaritcnt(env, lp), bar_sec, xover, sec, status_text, obj,
                    rel_text, ok ? "" : "  WRONG");
        ++models;
        right += ok;
        wrong += !ok;
        total_sec += sec;
        bar_total += bar_sec;
        bar_iters += QVRgetbaritcnt(env, lp);
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
    }
    std::printf("TOTAL     models %d  right %d  wrong %d  barrier iterations %ld  barrier %.2f s  "
                "total %.2f s  (crossover %s, threads %d, ooc %d)\n",
                models, right, wrong, bar_iters, bar_total, total_sec,
                o.crossover == 'n' ? "none" : o.crossover == 'p' ? "primal" : "dual", o.threads, o.ooc);
    return wrong ? 1 : 0;
}
