// The LP methods on generated wide LPs (bench/wide_lp.h): for each row count, an LP with 50
// times as many columns is solved by each method asked for, each on a fresh copy with
// presolve on; sifting works with dual work LPs (SIFTALG 2) and the concurrent optimiser runs
// on two threads, every other method with the library's default threads. One line per model
// with each method's seconds and iterations (sifting also its sifting iterations, the
// automatic choice the method that gave its solution) and whether every objective agrees
// with the first method's (relative difference below 1e-6).
//
// Usage: bench_sifting [--ratio R] [--methods LIST] [rows ...]
//   (default rows 500 1000 2000 5000, R 50, methods 2,5,0: dual, sifting, automatic)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qovra.h"
#include "wide_lp.h"

namespace {

constexpr int kMethodSifting = 5, kMethodConcurrent = 6, kMethodAuto = 0;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Run {
    int error = 0, stat = 0, sift_iters = 0, iters = 0, ran = 0;
    double obj = 0.0, sec = 0.0;
};

const char *method_name(int method) {
    switch (method) {
    case 0: return "auto";
    case 1: return "primal";
    case 2: return "dual";
    case 4: return "barrier";
    case 5: return "sifting";
    case 6: return "concurrent";
    default: return "?";
    }
}

Run solve(int rows, int ratio, int method) {
    Run r;
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) {
        r.error = status;
        return r;
    }
    QVRLPptr lp = QVRcreateprob(env, &status, "wide");
    r.error = load_wide_lp(env, lp, rows, ratio);
    QVRsetintparam(env, QVR_PARAM_LPMETHOD, method);
    QVRsetintparam(env, QVR_PARAM_SIFTALG, 2);
    if (method == kMethodConcurrent) QVRsetintparam(env, QVR_PARAM_THREADS, 2);
    if (!r.error) {
        const double t0 = now();
        r.error = QVRlpopt(env, lp);
        r.sec = now() - t0;
    }
    if (!r.error) {
        r.stat = QVRgetstat(env, lp);
        QVRgetobjval(env, lp, &r.obj);
        r.iters = QVRgetitcnt(env, lp);
        r.ran = QVRgetmethod(env, lp);
        if (method == kMethodSifting) r.sift_iters = QVRgetsiftitcnt(env, lp);
    }
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
    return r;
}

bool parse_methods(const char *text, std::vector<int> *methods) {
    methods->clear();
    for (const char *p = text; *p;) {
        char *end = nullptr;
        long m = std::strtol(p, &end, 10);
        if (end == p || m < 0 || m > 6 || m == 3) return false;
        methods->push_back(static_cast<int>(m));
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',') return false;
    }
    return !methods->empty();
}

}  // namespace

int main(int argc, char **argv) {
    int ratio = 50;
    std::vector<int> sizes, methods = {2, kMethodSifting, kMethodAuto};
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--ratio") && k + 1 < argc) ratio = std::atoi(argv[++k]);
        else if (!std::strcmp(argv[k], "--methods") && k + 1 < argc) {
            if (!parse_methods(argv[++k], &methods)) {
                std::fprintf(stderr, "usage: bench_sifting [--ratio R] [--methods LIST] [rows ...]\n");
                return 2;
            }
        } else sizes.push_back(std::atoi(argv[k]));
    }
    if (sizes.empty()) sizes = {500, 1000, 2000, 5000};
    std::printf("%6s %8s", "rows", "cols");
    for (int m : methods) {
        std::string head = method_name(m);
        std::printf("  %10s %7s", (head + "_sec").c_str(), "iters");
        if (m == kMethodSifting) std::printf(" %6s", "sifts");
        if (m == kMethodAuto) std::printf(" %6s", "ran");
    }
    std::printf("  check\n");
    std::vector<double> total(methods.size(), 0.0);
    int agree = 0;
    for (int rows : sizes) {
        std::printf("%6d %8d", rows, rows * ratio);
        std::vector<Run> runs;
        bool ok = true;
        for (size_t k = 0; k < methods.size(); ++k) {
            runs.push_back(solve(rows, ratio, methods[k]));
            const Run &r = runs.back(), &first = runs.front();
            ok = ok && !r.error && r.stat == 1 &&
                 std::fabs(r.obj - first.obj) <= 1e-6 * std::max(1.0, std::fabs(first.obj));
            total[k] += r.sec;
            std::printf("  %10.3f %7d", r.sec, r.iters);
            if (methods[k] == kMethodSifting) std::printf(" %6d", r.sift_iters);
            if (methods[k] == kMethodAuto) std::printf(" %6s", method_name(r.ran));
            std::fflush(stdout);   // a long run shows each solve as it finishes
        }
        agree += ok;
        std::printf("  %s\n", ok ? "same" : "DIFFERENT");
    }
    std::printf("TOTAL  models %zu  same %d", sizes.size(), agree);
    for (size_t k = 0; k < methods.size(); ++k)
        std::printf("  %s %.2f s", method_name(methods[k]), total[k]);
    std::printf("\n");
    return agree == static_cast<int>(sizes.size()) ? 0 : 1;
}
