// Crossover from an optimal point: every netlib model with an optimum in optimal.tsv is solved
// cold by the dual simplex; its x and pi, without statuses, then start a fresh copy of the
// model solved by the primal simplex (primal crossover) and by the dual simplex (dual
// crossover). One line per model with the cold solve's iterations and time beside each
// warm solve's iterations, pushes, exchanges and time, and whether the objectives agree
// (relative difference below 1e-6).
//
// Usage: bench_crossover [--data DIR] [model ...]   (default DIR: ../shared/data/netlib)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "known_results.h"
#include "qovra.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Warm {
    int error = 0, stat = 0, iters = 0, pushes = 0, exchanges = 0;
    double obj = 0.0, sec = 0.0;
};

QVRLPptr read_model(QVRENVptr env, const std::string &file) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "bench");
    if (lp && QVRreadcopyprob(env, lp, file.c_str(), nullptr)) QVRfreeprob(env, &lp);
    return lp;
}

// Solves a fresh copy from the point (x, pi) by method 1 (primal) or 2 (dual).
Warm warm_solve(QVRENVptr env, const std::string &file, const std::vector<double> &x,
                const std::vector<double> &pi, int method) {
    Warm w;
    QVRLPptr lp = read_model(env, file);
    if (!lp) {
        w.error = -1;
        return w;
    }
    w.error = QVRcopystart(env, lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data());
    const double t0 = now();
    if (!w.error) w.error = method == 1 ? QVRprimopt(env, lp) : QVRdualopt(env, lp);
    w.sec = now() - t0;
    w.stat = QVRgetstat(env, lp);
    QVRgetobjval(env, lp, &w.obj);
    w.iters = QVRgetitcnt(env, lp);
    w.pushes = QVRgetcrossppushcnt(env, lp) + QVRgetcrossdpushcnt(env, lp);
    w.exchanges = QVRgetcrosspexchcnt(env, lp) + QVRgetcrossdexchcnt(env, lp);
    QVRfreeprob(env, &lp);
    return w;
}

bool agrees(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)) < 1e-6; }

}  // namespace

int main(int argc, char **argv) {
    std::string data = "../shared/data/netlib";
    std::vector<std::string> only;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--data") && k + 1 < argc)
            data = argv[++k];
        else
            only.push_back(argv[k]);
    }
    std::vector<KnownResult> table;
    if (!read_known_results(data + "/optimal.tsv", &table)) {
        std::fprintf(stderr, "bench_crossover: no %s/optimal.tsv\n", data.c_str());
        return 2;
    }
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    QVRsetintparam(env, QVR_PARAM_PREIND, 0);
    std::printf("%-9s %6s %8s | %-6s %6s %6s %6s %8s | %-6s %6s %6s %6s %8s\n", "model",
                "cold_it", "cold_s", "primal", "iters", "push", "exch", "sec", "dual", "iters",
                "push", "exch", "sec");
    int models = 0, ok = 0, fewer = 0;
    double cold_total = 0.0, primal_total = 0.0, dual_total = 0.0;
    for (const KnownResult &known : table) {
        const std::string &name = known.name;
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
        char *end = nullptr;
        std::strtod(known.value.c_str(), &end);
        if (end == known.value.c_str()) continue;   // infeasible or unbounded: no optimal point
        const std::string file = data + "/" + name + ".mps.gz";
        QVRLPptr lp = read_model(env, file);
        if (!lp) continue;
        const double t0 = now();
        const int cold_error = QVRdualopt(env, lp);
        const double cold_sec = now() - t0;
        if (cold_error || QVRgetstat(env, lp) != 1) {
            QVRfreeprob(env, &lp);
            continue;
        }
        const int cold_iters = QVRgetitcnt(env, lp);
        double cold_obj = 0.0;
        QVRgetobjval(env, lp, &cold_obj);
        std::vector<double> x(QVRgetnumcols(env, lp)), pi(QVRgetnumrows(env, lp));
        QVRgetx(env, lp, x.data(), 0, (int)x.size() - 1);
        QVRgetpi(env, lp, pi.data(), 0, (int)pi.size() - 1);
        QVRfreeprob(env, &lp);
        const Warm p = warm_solve(env, file, x, pi, 1);
        const Warm d = warm_solve(env, file, x, pi, 2);
        const bool p_ok = !p.error && p.stat == 1 && agrees(p.obj, cold_obj);
        const bool d_ok = !d.error && d.stat == 1 && agrees(d.obj, cold_obj);
        ++models;
        ok += p_ok && d_ok;
        fewer += p.iters + p.pushes + p.exchanges < cold_iters;
        cold_total += cold_sec;
        primal_total += p.sec;
        dual_total += d.sec;
        std::printf("%-9s %6d %8.3f | %-6s %6d %6d %6d %8.3f | %-6s %6d %6d %6d %8.3f\n",
                    name.c_str(), cold_iters, cold_sec, p_ok ? "ok" : "WRONG", p.iters, p.pushes,
                    p.exchanges, p.sec, d_ok ? "ok" : "WRONG", d.iters, d.pushes, d.exchanges,
                    d.sec);
    }
    std::printf("TOTAL     models %d  both right %d  primal crossover with fewer moves than the "
                "cold solve %d  cold %.2f s  primal %.2f s  dual %.2f s\n",
                models, ok, fewer, cold_total, primal_total, dual_total);
    QVRcloseQOVRA(&env);
    return ok == models ? 0 : 1;
}
