// Solves every model listed in the optimal.tsv of a folder of problems with quadratic
// constraints (tests/fixtures/socp by default) by the barrier through the public interface, and
// prints one line per model: status, objective, relative error against the table (an
// "infeasible" entry is right when the status is 3), barrier iterations and seconds.
//
// Usage: bench_qp --socp [--data DIR] [--preind 0|1] [--threads N] [--display N] [model ...]
//   --data    the folder holding optimal.tsv and the .mps files (default: tests/fixtures/socp
//             from the working folder)
//   --preind  QVR_PARAM_PREIND; default: the library's default
//   --threads QVR_PARAM_BARTHREADS; default: the library's default
//   --display QVR_PARAM_BARDISPLAY with the log on the screen; default 0 (no log)
//   model     run only the named models
// A result is right when |obj - value| / max(1, |value|) <= 1e-6 with status 1.
#include "qp_socp.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qovra.h"

namespace {

struct SocpOptions {
    std::string data = "tests/fixtures/socp";
    int preind = -1, threads = -1, display = 0;
    std::vector<std::string> only;
};

bool parse_socp(int argc, char **argv, SocpOptions *o) {
    for (int a = 2; a < argc; ++a) {
        const char *arg = argv[a];
        const bool more = a + 1 < argc;
        if (!std::strcmp(arg, "--data") && more) o->data = argv[++a];
        else if (!std::strcmp(arg, "--preind") && more) o->preind = std::atoi(argv[++a]);
        else if (!std::strcmp(arg, "--threads") && more) o->threads = std::atoi(argv[++a]);
        else if (!std::strcmp(arg, "--display") && more) o->display = std::atoi(argv[++a]);
        else if (arg[0] == '-') return false;
        else o->only.emplace_back(arg);
    }
    return true;
}

struct Known {
    std::string name;
    double value;       // NaN for an infeasible model
};

std::vector<Known> read_table(const std::string &path) {
    std::vector<Known> out;
    std::ifstream in(path);
    std::string name, value;
    while (in >> name >> value)
        out.push_back({name, value == "infeasible" ? NAN : std::strtod(value.c_str(), nullptr)});
    return out;
}

}  // namespace

int bench_qp_socp(int argc, char **argv) {
    SocpOptions o;
    if (!parse_socp(argc, argv, &o)) {
        std::fprintf(stderr, "usage: bench_qp --socp [--data DIR] [--preind 0|1] [--threads N] "
                             "[--display N] [model ...]\n");
        return 2;
    }
    const std::vector<Known> table = read_table(o.data + "/optimal.tsv");
    if (table.empty()) {
        std::fprintf(stderr, "no models: %s/optimal.tsv is missing or empty\n", o.data.c_str());
        return 1;
    }
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) {
        std::fprintf(stderr, "cannot open an environment: %d\n", status);
        return 1;
    }
    if (o.display) {
        QVRsetintparam(env, QVR_PARAM_SCRIND, 1);
        QVRsetintparam(env, QVR_PARAM_BARDISPLAY, o.display);
    }
    if (o.preind >= 0) QVRsetintparam(env, QVR_PARAM_PREIND, o.preind);
    if (o.threads >= 0) QVRsetintparam(env, QVR_PARAM_BARTHREADS, o.threads);
    std::printf("%-10s %6s %22s %10s %6s %9s %s\n", "model", "status", "objective", "error",
                "iters", "seconds", "right");
    int runs = 0, right = 0;
    double total = 0.0;
    for (const Known &k : table) {
        bool wanted = o.only.empty();
        for (const std::string &s : o.only) wanted = wanted || s == k.name;
        if (!wanted) continue;
        QVRLPptr lp = QVRcreateprob(env, &status, k.name.c_str());
        const std::string file = o.data + "/" + k.name + ".mps";
        status = lp ? QVRreadcopyprob(env, lp, file.c_str(), nullptr) : status;
        if (status) {
            std::printf("%-10s read error %d\n", k.name.c_str(), status);
            QVRfreeprob(env, &lp);
            continue;
        }
        const auto t0 = std::chrono::steady_clock::now();
        status = QVRbaropt(env, lp);
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const int stat = QVRgetstat(env, lp);
        double obj = NAN;
        if (stat == 1) QVRgetobjval(env, lp, &obj);
        const bool infeasible = std::isnan(k.value);
        const double err = infeasible || stat != 1
                               ? NAN
                               : std::fabs(obj - k.value) / std::max(1.0, std::fabs(k.value));
        const bool ok = !status && (infeasible ? stat == 3 : stat == 1 && err <= 1e-6);
        ++runs;
        right += ok;
        total += secs;
        std::printf("%-10s %6d %22.15g %10.2e %6d %9.4f %s\n", k.name.c_str(), stat, obj, err,
                    QVRgetbaritcnt(env, lp), secs, ok ? "yes" : "NO");
        QVRfreeprob(env, &lp);
    }
    std::printf("%d of %d right, %.4f seconds\n", right, runs, total);
    QVRcloseQOVRA(&env);
    return right == runs ? 0 : 1;
}
