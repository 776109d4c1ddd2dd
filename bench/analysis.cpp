// The analysis road on the netlib models. Each model is solved by the dual simplex; on an
// optimal one the quality measures, residual checks and condition numbers are taken, every
// finite end of the right-hand-side, bound and cost ranges is checked by re-solves from the
// basis (moves inside keep the basis with the predicted objective, moves beyond break it),
// and the model with an objective cut just past the optimum must yield a verified IIS holding
// the cut. An infeasible model yields a verified IIS for each IISIND, and its feasibility
// relaxation (unit weights on the right-hand sides, then also on the bounds) must make a fresh
// copy feasible at the reported cost. Every analysis call must leave the data and the
// parameters as they were. Failures are printed as they happen, the tables at the end.
//
// Usage: bench_analysis [--data DIR] [--preind N] [--iisind N] [--sample N] [--quick] [model ...]
//   --preind N  presolve of the first solve (re-solves never presolve; default 0)
//   --iisind N  the IISIND to run (default both 0 and 1)
//   --sample N  check at most N rows or columns per range function (default: all)
//   --quick     the nine small models (unless named), at most 20 rows or columns per function
// Without names, every model of optimal.tsv, smallest file first.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_road.h"
#include "data_folder.h"
#include "qovra.h"

namespace {

long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : 0;
}

std::vector<std::string> listed_models(const std::string &dir) {
    std::vector<std::pair<long, std::string>> sized;
    std::ifstream tsv(dir + "/optimal.tsv");
    std::string line;
    while (std::getline(tsv, line)) {
        std::istringstream fields(line);
        std::string name;
        if (fields >> name && file_exists(dir + "/" + name + ".mps.gz"))
            sized.push_back({file_size(dir + "/" + name + ".mps.gz"), name});
    }
    std::sort(sized.begin(), sized.end());
    std::vector<std::string> names;
    for (auto &s : sized) names.push_back(s.second);
    return names;
}

const char *yes(bool b) { return b ? "yes" : "NO"; }

}  // namespace

int main(int argc, char **argv) {
    std::string dir = bench_data_folder("../shared/data/netlib");
    int preind = 0, iisind = -1, sample = 0;
    bool quick = false;
    std::vector<std::string> names;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--data" && k + 1 < argc) dir = argv[++k];
        else if (a == "--preind" && k + 1 < argc) preind = std::atoi(argv[++k]);
        else if (a == "--iisind" && k + 1 < argc) iisind = std::atoi(argv[++k]);
        else if (a == "--sample" && k + 1 < argc) sample = std::atoi(argv[++k]);
        else if (a == "--quick") quick = true;
        else names.push_back(a);
    }
    if (!file_exists(dir + "/optimal.tsv")) {
        std::fprintf(stderr, "no netlib models in %s\n", dir.c_str());
        return 1;
    }
    if (quick) {
        if (names.empty())
            names = {"afiro",  "sc50a",   "sc50b",  "adlittle", "blend",
                     "share2b", "galenet", "itest6", "klein1"};
        if (sample == 0) sample = 20;
    }
    if (names.empty()) names = listed_models(dir);

    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    road::Road rd(env);
    rd.preind = preind;
    rd.iisind = iisind;
    rd.sample = sample;
    const std::string scope = sample ? "at most " + std::to_string(sample) +
                                           " rows or columns per range function"
                                     : "every row and column";
    std::printf("analysis road: PREIND %d, IISIND %s, %s\n", preind,
                iisind < 0 ? "0 and 1" : iisind ? "1" : "0", scope.c_str());
    std::vector<road::ModelReport> reports;
    for (const std::string &name : names) {
        std::fprintf(stderr, "%s ...\n", name.c_str());
        const double t0 = road::seconds_now();
        reports.push_back(rd.run(name, dir + "/" + name + ".mps.gz"));
        std::fprintf(stderr, "%s done in %.1f s\n", name.c_str(), road::seconds_now() - t0);
    }

    std::printf("\nQuality (optimal models; limits: codes 1 and 5 1e-6, residuals "
                "1e-9(1+max|data|))\n");
    std::printf("%-9s %5s %5s %3s %8s %8s %8s %8s %8s %8s %8s %9s %9s %8s %3s\n", "model", "rows",
                "cols", "st", "solve_s", "code1", "code5", "code11", "code15", "checkax",
                "checkpib", "kappa_est", "kappa", "exact_s", "ok");
    for (auto &r : reports) {
        if (r.status != 1) {
            std::printf("%-9s %5d %5d %3d %8.3f   (not optimal)\n", r.name.c_str(), r.m, r.n,
                        r.status, r.solve_sec);
            continue;
        }
        std::printf("%-9s %5d %5d %3d %8.3f %8.1e %8.1e %8.1e %8.1e %8.1e %8.1e %9.2e %9.2e "
                    "%8.3f %3s\n",
                    r.name.c_str(), r.m, r.n, r.status, r.solve_sec, r.q1, r.q5, r.q11, r.q15,
                    r.ax, r.pib, r.kest, r.kex, r.kex_sec, yes(r.quality_ok));
    }

    std::printf("\nSensitivity (seconds over all rows or columns; re-solve checks)\n");
    std::printf("%-9s %8s %9s %9s %10s %9s %7s %5s %5s\n", "model", "solve_s", "rhssa_s",
                "boundsa_s", "Erangesa_s", "objsa_s", "passed", "failed", "skip");
    road::Tally total;
    for (auto &r : reports) {
        if (r.status != 1) continue;
        std::printf("%-9s %8.3f %9.4f %9.4f %10.4f %9.4f %7d %5d %5d\n", r.name.c_str(),
                    r.solve_sec, r.rhs_sec, r.bnd_sec, r.rng_sec, r.obj_sec, r.sens.pass,
                    r.sens.fail, r.sens.skip);
        total.add(r.sens);
    }
    std::printf("%-9s %8s %9s %9s %10s %9s %7d %5d %5d\n", "TOTAL", "", "", "", "", "",
                total.pass, total.fail, total.skip);

    std::printf("\nInfeasibility finder (infeasible models; optimal models with the objective "
                "cut)\n");
    std::printf("%-9s %4s %3s %6s %5s %5s %6s %8s %8s %8s %8s %4s %4s %4s\n", "model", "kind",
                "ind", "status", "rows", "cols", "runs", "mean_it", "cold_it", "iis_s", "verified",
                "file", "cut", "ok");
    for (auto &r : reports) {
        for (int k = 0; k < 2; ++k) {
            const auto &s = r.iis[k];
            if (!s.ran) continue;
            std::printf("%-9s %4s %3d %6d %5d %5d %6d %8.1f %8d %8.3f %8s %4s %4s %4s\n",
                        r.name.c_str(), r.status == 3 ? "inf" : "cut", k, s.stat, s.rows, s.cols,
                        s.runs, s.mean_it, r.cold_iters, s.sec, yes(s.verified),
                        s.file_ok && s.generic_names ? "gen" : yes(s.file_ok),
                        r.status == 3 ? "-" : yes(s.holds_cut), yes(s.ok));
        }
    }

    std::printf("\nFeasibility relaxation (unit weights)\n");
    std::printf("%-9s %-12s %6s %14s %14s %4s\n", "model", "weights", "status", "cost",
                "moves", "ok");
    for (auto &r : reports)
        for (int k = 0; k < 2; ++k) {
            const auto &f = r.feas[k];
            if (!f.ran) continue;
            std::printf("%-9s %-12s %6d %14.8g %14.8g %4s\n", r.name.c_str(),
                        k ? "rhs+bounds" : "rhs", f.status, f.cost, f.moved, yes(f.ok));
        }

    int failures = 0, unchanged = 0;
    for (auto &r : reports) {
        failures += r.failures;
        unchanged += r.data_ok && r.params_ok;
    }
    std::printf("\nmodels %zu, data and parameters unchanged on %d, failures %d\n",
                reports.size(), unchanged, failures);
    QVRcloseQOVRA(&env);
    return failures ? 2 : 0;
}
