// Sifting against the dual simplex on generated wide LPs (bench/wide_lp.h): for each row
// count, an LP with 50 times as many columns is solved by the dual simplex and by sifting
// with dual work LPs (SIFTALG 2), each on a fresh copy with presolve on. One line per model
// with both times, the sifting iterations and whether the objectives agree (relative
// difference below 1e-6).
//
// Usage: bench_sifting [--ratio R] [rows ...]   (default rows 500 1000 2000 5000, R 50)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qovra.h"
#include "wide_lp.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Run {
    int error = 0, stat = 0, sift_iters = 0, iters = 0;
    double obj = 0.0, sec = 0.0;
};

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
    if (!r.error) {
        const double t0 = now();
        r.error = QVRlpopt(env, lp);
        r.sec = now() - t0;
    }
    if (!r.error) {
        r.stat = QVRgetstat(env, lp);
        QVRgetobjval(env, lp, &r.obj);
        r.iters = QVRgetitcnt(env, lp);
        if (method == 5) r.sift_iters = QVRgetsiftitcnt(env, lp);
    }
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    int ratio = 50;
    std::vector<int> sizes;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--ratio") && k + 1 < argc) ratio = std::atoi(argv[++k]);
        else sizes.push_back(std::atoi(argv[k]));
    }
    if (sizes.empty()) sizes = {500, 1000, 2000, 5000};
    std::printf("%6s %8s  %9s %7s  %9s %7s %6s  %s\n", "rows", "cols", "dual_sec", "iters",
                "sift_sec", "iters", "sifts", "check");
    double dual_total = 0.0, sift_total = 0.0;
    int agree = 0;
    for (int rows : sizes) {
        const Run d = solve(rows, ratio, 2), s = solve(rows, ratio, 5);
        const bool ok = !d.error && !s.error && d.stat == 1 && s.stat == 1 &&
                        std::fabs(d.obj - s.obj) <= 1e-6 * std::max(1.0, std::fabs(d.obj));
        agree += ok;
        dual_total += d.sec;
        sift_total += s.sec;
        std::printf("%6d %8d  %9.3f %7d  %9.3f %7d %6d  %s\n", rows, rows * ratio, d.sec, d.iters,
                    s.sec, s.iters, s.sift_iters, ok ? "same" : "DIFFERENT");
        std::fflush(stdout);   // a long run shows each model as it finishes
    }
    std::printf("TOTAL  models %zu  same %d  dual %.2f s  sifting %.2f s\n", sizes.size(), agree,
                dual_total, sift_total);
    return agree == static_cast<int>(sizes.size()) ? 0 : 1;
}
