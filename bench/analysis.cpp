// The residual checks and condition numbers on netlib models: each model is solved by the dual
// simplex without presolve, then the row residual (QVRcheckax), the reduced-cost residual
// (QVRcheckpib), the condition estimate (QVRgetkappa) and the exact condition number
// (QVRgetExactkappa, one sparse solve per row) of the optimal basis are printed, with the
// seconds of the solve and of the exact condition number.
//
// Usage: bench_analysis [--data DIR] [model ...]   (default: every model of DIR)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "model_files.h"
#include "qovra.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir;
    std::vector<std::string> models;
    QVRENVptr env = open_model_bench(argc, argv, &dir, &models);
    if (!env) return 1;
    QVRsetintparam(env, QVR_PARAM_PREIND, 0);
    std::printf("%-10s %6s %6s  %-8s %9s %9s %9s %10s %10s %8s\n", "model", "rows", "cols",
                "status", "solve_s", "checkax", "checkpib", "kappa_est", "kappa", "exact_s");
    double solve_sum = 0.0, exact_sum = 0.0;
    int count = 0;
    for (const std::string &name : models) {
        int status = 0;
        QVRLPptr lp = QVRcreateprob(env, &status, name.c_str());
        const std::string path = dir + "/" + name + ".mps.gz";
        if (!lp || QVRreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
            std::printf("%-10s unreadable\n", name.c_str());
            QVRfreeprob(env, &lp);
            continue;
        }
        const double t0 = now();
        const int error = QVRdualopt(env, lp);
        const double solve_sec = now() - t0;
        const int stat = QVRgetstat(env, lp);
        const double ax = QVRcheckax(env, lp, nullptr, 0);
        const double pib = QVRcheckpib(env, lp, nullptr, 0);
        const double estimate = QVRgetkappa(env, lp);
        const double t1 = now();
        const double exact = QVRgetExactkappa(env, lp);
        const double exact_sec = now() - t1;
        std::printf("%-10s %6d %6d  %-8s %9.3f %9.1e %9.1e %10.3e %10.3e %8.3f\n", name.c_str(),
                    QVRgetnumrows(env, lp), QVRgetnumcols(env, lp),
                    error ? "error" : stat == 1 ? "optimal" : "other", solve_sec, ax, pib,
                    estimate, exact, exact_sec);
        solve_sum += solve_sec;
        exact_sum += exact_sec;
        ++count;
        QVRfreeprob(env, &lp);
    }
    std::printf("TOTAL    models %d  solve %.2f s  exact kappa %.2f s\n", count, solve_sum,
                exact_sum);
    QVRcloseQOVRA(&env);
    return 0;
}
