// Solves the netlib models by the default LP optimiser and checks each objective against
// optimal.tsv. Usage: bench_netlib_lp [data folder] [model ...]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qovra.h"

// Reads the expected answers into a name-to-value map, then takes the models one at a time through
// create, read, optimise, query and free, all in one shared environment. Each model prints a row
// and adds to the running counts and times behind the closing total line. The exit code is 1 if
// any model is wrong or the setup fails, else 0.
int main(int argc, char **argv) {
    const std::string dir = argc > 1 ? argv[1] : "../shared/data/netlib";
    std::map<std::string, std::string> expected;
    std::ifstream tsv(dir + "/optimal.tsv");
    if (!tsv) {
        std::fprintf(stderr, "no %s/optimal.tsv\n", dir.c_str());
        return 1;
    }
    std::vector<std::string> names;
    for (std::string line; std::getline(tsv, line);) {
        std::istringstream in(line);
        std::string name, value;
        // A line with fewer than two whitespace-separated fields is skipped; fields after the
        // second are ignored.
        if (in >> name >> value) {
            expected[name] = value;
            names.push_back(name);
        }
    }
    // Model names start at the second argument, so the data folder must be given before them.
    if (argc > 2) names.assign(argv + 2, argv + argc);
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    std::printf("%-10s %6s %6s %-10s %20s %8s %7s %9s\n", "model", "rows", "cols", "status",
                "objective", "rel_err", "iters", "sec");
    int ok = 0, wrong = 0;
    double total = 0.0, log_sum = 0.0;
    for (const std::string &name : names) {
        QVRLPptr lp = QVRcreateprob(env, &status, name.c_str());
        const std::string path = dir + "/" + name + ".mps.gz";
        status = QVRreadcopyprob(env, lp, path.c_str(), nullptr);
        auto t0 = std::chrono::steady_clock::now();
        // The clock starts after the read, so loading is not timed. A failed read skips both this
        // call and the query, leaving stat at 0, which counts as wrong.
        if (!status) status = QVRlpopt(env, lp);
        const double sec =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        int stat = 0, method = 0, type = 0, pfeas = 0, dfeas = 0;
        double obj = 0.0;
        if (!status) status = QVRsolution(env, lp, &stat, &obj, nullptr, nullptr, nullptr, nullptr);
        QVRsolninfo(env, lp, &method, &type, &pfeas, &dfeas);
        const std::string &want = expected[name];
        bool right;
        double rel = 0.0;
        const char *text = stat == 1 ? "optimal" : stat == 2 ? "unbounded" : stat == 3 ? "infeasible"
                                                                                      : "other";
        if (want == "infeasible" || want == "unbounded") {
            right = want == text;
        } else {
            const double v = std::strtod(want.c_str(), nullptr);
            // The floor of 1 makes the test absolute for small optima: 2000.001 against 2000 gives
            // 5e-7 and passes.
            rel = std::fabs(obj - v) / std::fmax(1.0, std::fabs(v));
            right = stat == 1 && rel < 1e-6;
        }
        (right ? ok : wrong) += 1;
        total += sec;
        // The clamp keeps log away from zero. Times of 0.1 s and 10 s sum to log 1, a geomean of 1
        // s.
        log_sum += std::log(std::fmax(sec, 1e-6));
        std::printf("%-10s %6d %6d %-10s %20.10e %8.0e %7d %9.3f%s\n", name.c_str(),
                    QVRgetnumrows(env, lp), QVRgetnumcols(env, lp), status ? "error" : text, obj,
                    rel, QVRgetitcnt(env, lp), sec, right ? "" : "  WRONG");
        QVRfreeprob(env, &lp);
    }
    std::printf("TOTAL    models %zu  ok %d  wrong %d  sum %.1f s  geomean %.3f s\n", names.size(),
                ok, wrong, total, names.empty() ? 0.0 : std::exp(log_sum / names.size()));
    QVRcloseQOVRA(&env);
    return wrong ? 1 : 0;
}
