// Solves a generated sparse LP (many rows, two nonzeros per column) with the primal and the
// dual simplex, with the batch pivot passes (hidden parameter 1054) off and on, and prints one
// line per run and whether the objectives agree.
//
// Usage: bench_batch_sparse [--rows M] [--display N] [--pack]
//   --rows     rows of the model (default 100000); the model has 3 M / 2 columns
//   --display  SIMDISPLAY of the runs (default 0)
//   --pack     solve the packing form instead of the covering form
//
// The covering form: minimise c^T x subject to a_i^T x >= b_i, 0 <= x <= 10, where column j
// has entries in rows j mod M and (j * 7919 + 1) mod M; costs, coefficients and right-hand
// sides come from a fixed pseudo-random sequence, so every run solves the same model. The
// slack basis is dual feasible, so the dual starts in phase 2 and the primal in phase 1. The
// packing form minimises -c^T x subject to a_i^T x <= b_i, x >= 0 without upper bounds: the
// primal starts feasible and the dual in phase 1.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qovra.h"

namespace {

constexpr int kBatchParam = 1054;   // hidden: batch pivot passes (2 primal, 3 also dual)

struct Model {
    int rows = 0, cols = 0;
    std::vector<double> obj, rhs, lb, ub, val;
    std::vector<int> beg, cnt, ind;
    std::vector<char> sense;
};

// A fixed linear congruential sequence in [0, 1).
struct Sequence {
    uint64_t state = 12345;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(state >> 11) / 9007199254740992.0;
    }
};

Model generate(int m, bool pack) {
    Model md;
    md.rows = m;
    md.cols = m + m / 2;
    Sequence seq;
    for (int i = 0; i < m; ++i) {
        md.rhs.push_back(1.0 + std::floor(4.0 * seq.next()));
        md.sense.push_back(pack ? 'L' : 'G');
    }
    for (int j = 0; j < md.cols; ++j) {
        const int r1 = j % m;
        int r2 = (int)(((long long)j * 7919 + 1) % m);
        if (r2 == r1) r2 = (r1 + 1) % m;
        md.beg.push_back((int)md.ind.size());
        md.cnt.push_back(2);
        md.ind.push_back(std::min(r1, r2));
        md.ind.push_back(std::max(r1, r2));
        md.val.push_back(1.0 + std::floor(3.0 * seq.next()));
        md.val.push_back(1.0 + std::floor(3.0 * seq.next()));
        const double cost = 1.0 + std::floor(10.0 * seq.next());
        md.obj.push_back(pack ? -cost : cost);
        md.lb.push_back(0.0);
        md.ub.push_back(pack ? 1e20 : 10.0);
    }
    return md;
}

struct Run {
    const char *name;
    bool primal;
    int batch;
};

}  // namespace

int main(int argc, char **argv) {
    int rows = 100000, display = 0;
    bool pack = false;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--rows") && k + 1 < argc) {
            rows = std::atoi(argv[++k]);
        } else if (!std::strcmp(argv[k], "--display") && k + 1 < argc) {
            display = std::atoi(argv[++k]);
        } else if (!std::strcmp(argv[k], "--pack")) {
            pack = true;
        } else {
            std::fprintf(stderr, "usage: bench_batch_sparse [--rows M] [--display N] [--pack]\n");
            return 2;
        }
    }
    if (rows < 2) rows = 2;
    const Model md = generate(rows, pack);
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    QVRCHANNELptr results = nullptr, error = nullptr;
    QVRgetchannels(env, &results, nullptr, &error, nullptr);
    QVRaddfpdest(env, error, stderr);
    if (display) QVRaddfpdest(env, results, stdout);
    QVRsetintparam(env, QVR_PARAM_SIMDISPLAY, display);

    const Run runs[] = {{"primal, batch off", true, 0},
                        {"primal, batch on", true, 2},
                        {"dual, batch off", false, 2},
                        {"dual, batch on", false, 3}};
    std::printf("# generated %s LP  rows %d  cols %d  nz %d\n", pack ? "packing" : "covering",
                md.rows, md.cols,
                (int)md.ind.size());
    std::printf("%-20s %6s %-10s %22s %8s %8s\n", "run", "1054", "status", "objective", "iters",
                "sec");
    double first = NAN;
    bool agree = true;
    for (const Run &r : runs) {
        QVRLPptr lp = QVRcreateprob(env, &status, "sparse");
        if (!lp) return 1;
        status = QVRcopylp(env, lp, md.cols, md.rows, 1, md.obj.data(), md.rhs.data(),
                           md.sense.data(), md.beg.data(), md.cnt.data(), md.ind.data(),
                           md.val.data(), md.lb.data(), md.ub.data(), nullptr);
        if (!status) status = QVRsetintparam(env, kBatchParam, r.batch);
        const auto t0 = std::chrono::steady_clock::now();
        if (!status) status = r.primal ? QVRprimopt(env, lp) : QVRdualopt(env, lp);
        const double sec =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double obj = NAN;
        char text[64] = "error";
        if (!status) {
            QVRgetobjval(env, lp, &obj);
            QVRgetstatstring(env, QVRgetstat(env, lp), text);
        }
        std::printf("%-20s %6d %-10.10s %22.12e %8d %8.3f\n", r.name, r.batch, text, obj,
                    status ? 0 : QVRgetitcnt(env, lp), sec);
        if (std::isnan(first)) first = obj;
        if (status || !(std::fabs(obj - first) <= 1e-6 * std::fmax(1.0, std::fabs(first))))
            agree = false;
        QVRfreeprob(env, &lp);
    }
    std::printf("objectives %s\n", agree ? "agree" : "DIFFER");
    QVRcloseQOVRA(&env);
    return agree ? 0 : 1;
}
