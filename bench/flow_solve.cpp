// The generated multicommodity-flow LPs (flow_lp.h) solved by the dual simplex, the barrier
// and the concurrent optimiser: one line per model and method with the seconds, the status,
// the objective, the barrier's iterations, the barrier factor's nonzeros and operations and
// the ordering's seconds (read from the barrier's log), and the process's peak memory so far.
// With --tilim the time limit shows how soon a run that is still ordering or factoring ends.
//
// Usage: bench_flow_solve [--k K] [--methods LIST] [--threads N] [--tilim SEC] [--preind 0|1]
//                         [ROWS ...]
//   LIST of methods: dual, barrier (no crossover), hybrid (barrier with primal crossover),
//   concurrent (default dual,barrier,concurrent); ROWS default 12000 44000.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "flow_lp.h"
#include "qovra.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double peak_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// Figures of the barrier's log (display level 1).
struct Log {
    double factor_nnz = 0.0, factor_flops = 0.0, order_sec = -1.0;
    static void sink(void *handle, const char *text) {
        Log *log = static_cast<Log *>(handle);
        const char *at;
        if ((at = std::strstr(text, "Total non-zeros in factor = ")))
            log->factor_nnz = std::atof(at + 28);
        else if ((at = std::strstr(text, "Total FP ops to factor    = ")))
            log->factor_flops = std::atof(at + 28);
        else if ((at = std::strstr(text, " ordering = ")))
            log->order_sec = std::atof(at + 12);
    }
};

}  // namespace

int main(int argc, char **argv) {
    int k = 8, threads = 0, preind = 1;
    double tilim = 1e75;
    std::vector<std::string> methods{"dual", "barrier", "concurrent"};
    std::vector<int> sizes;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool has = a + 1 < argc;
        if (arg == "--k" && has) k = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--threads" && has) threads = std::atoi(argv[++a]);
        else if (arg == "--tilim" && has) tilim = std::atof(argv[++a]);
        else if (arg == "--preind" && has) preind = std::atoi(argv[++a]);
        else if (arg == "--methods" && has) {
            methods.clear();
            std::stringstream list(argv[++a]);
            for (std::string m; std::getline(list, m, ',');) methods.push_back(m);
        } else if (std::atoi(arg.c_str()) > 0) {
            sizes.push_back(std::atoi(arg.c_str()));
        } else {
            std::fprintf(stderr, "usage: bench_flow_solve [--k K] [--methods LIST] [--threads N] "
                                 "[--tilim SEC] [--preind 0|1] [ROWS ...]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {12000, 44000};
    std::printf("%-8s %8s %8s %-10s %8s %7s %17s %5s %10s %10s %7s %8s\n", "model", "rows",
                "cols", "method", "sec", "status", "objective", "bar_it", "nnz(L)", "flops",
                "order_s", "peak_MB");
    for (int rows : sizes) {
        for (const std::string &method : methods) {
            int status = 0;
            QVRENVptr env = QVRopenQOVRA(&status);
            if (!env) return 1;
            Log log;
            QVRCHANNELptr res = nullptr;
            QVRgetchannels(env, &res, nullptr, nullptr, nullptr);
            QVRaddfuncdest(env, res, &log, Log::sink);
            QVRsetintparam(env, QVR_PARAM_BARDISPLAY, 1);
            QVRsetintparam(env, QVR_PARAM_THREADS, threads);
            QVRsetintparam(env, QVR_PARAM_PREIND, preind);
            QVRsetdblparam(env, QVR_PARAM_TILIM, tilim);
            QVRLPptr lp = QVRcreateprob(env, &status, "flow");
            if (!lp || load_flow_lp(env, lp, flow_lp_nodes(rows, k), k)) return 1;
            int error = 0;
            const double t0 = now();
            if (method == "dual") {
                error = QVRdualopt(env, lp);
            } else if (method == "barrier") {
                error = QVRbaropt(env, lp);
            } else if (method == "hybrid") {
                error = QVRhybbaropt(env, lp, 'p');
            } else if (method == "concurrent") {
                QVRsetintparam(env, QVR_PARAM_LPMETHOD, 6);
                error = QVRlpopt(env, lp);
            } else {
                std::fprintf(stderr, "unknown method %s\n", method.c_str());
                return 2;
            }
            const double sec = now() - t0;
            const int stat = QVRgetstat(env, lp);
            double obj = NAN;
            QVRgetobjval(env, lp, &obj);
            char name[32], status_text[16];
            std::snprintf(name, sizeof name, "flow%dk", (QVRgetnumrows(env, lp) + 500) / 1000);
            std::snprintf(status_text, sizeof status_text, error ? "err %d" : "%d",
                          error ? error : stat);
            std::printf("%-8s %8d %8d %-10s %8.2f %7s %17.10e %5d %10.4g %10.4g %7.2f %8.0f\n",
                        name, QVRgetnumrows(env, lp), QVRgetnumcols(env, lp), method.c_str(), sec,
                        status_text, obj, QVRgetbaritcnt(env, lp), log.factor_nnz,
                        log.factor_flops, log.order_sec, peak_mb());
            std::fflush(stdout);
            QVRfreeprob(env, &lp);
            QVRcloseQOVRA(&env);
        }
    }
    return 0;
}
