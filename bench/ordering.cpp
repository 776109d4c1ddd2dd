// Orders the A*A' graph of every netlib model with each fill-reducing method and prints
// nnz(L), the flop measure and the time per method, with totals per method.
//
// Usage: bench_ordering [--data DIR] [model ...]
//   --data  the folder holding the .mps.gz files (default: ../shared/data/netlib)
//   model   order only the named models
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "env/memory.h"
#include "linalg/ordering.h"
#include "normal_graph.h"
#include "qovra.h"

namespace {

struct Adjacency {
    int m = 0;
    std::vector<std::vector<int>> rows;   // neighbours of each row, no self entry
};

struct Result {
    int status = 0;
    int nnz = 0;
    double measure = 0.0;
    double sec = 0.0;
};

Result run(QVRENVptr env, const Adjacency &g, int method) {
    std::vector<int> degrees(g.m), levels(g.m, 0), perm(g.m);
    std::vector<int *> lists(g.m);
    for (int i = 0; i < g.m; ++i) {
        degrees[i] = static_cast<int>(g.rows[i].size());
        lists[i] = alloc_array<int>(g.rows[i].size());
        std::copy(g.rows[i].begin(), g.rows[i].end(), lists[i]);
    }
    Result r;
    auto t0 = std::chrono::steady_clock::now();
    r.status = fillord_engine(env, g.m, degrees.data(), lists.data(), method, levels.data(), 0,
                              perm.data(), &r.nnz, &r.measure, 1e75);
    r.sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int *&l : lists) mem_free(&l);
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir;
    std::vector<std::string> models;
    QVRENVptr env = open_model_bench(argc, argv, &dir, &models);
    if (!env) return 1;

    const char *names[] = {"", "amd", "amf", "nd"};
    double total_sec[4] = {}, total_measure[4] = {};
    int models_done = 0;
    std::printf("%-10s %6s %10s", "model", "rows", "nnz(A*A')");
    for (int method = 1; method <= 3; ++method)
        std::printf("  %3s:%10s %10s %7s", names[method], "nnz(L)", "measure", "sec");
    std::printf("\n");
    for (const std::string &model : models) {
        Adjacency g;
        if (!read_normal_graph(env, dir + "/" + model + ".mps.gz", &g.rows)) {
            std::printf("%-10s unreadable\n", model.c_str());
            continue;
        }
        g.m = static_cast<int>(g.rows.size());
        long lower = g.m;
        for (const auto &r : g.rows) lower += static_cast<long>(r.size()) / 2;
        std::printf("%-10s %6d %10ld", model.c_str(), g.m, lower);
        for (int method = 1; method <= 3; ++method) {
            Result r = run(env, g, method);
            if (r.status) {
                std::printf("  %3s: error %d%*s", names[method], r.status, 20, "");
                continue;
            }
            std::printf("  %3s:%10d %10.3e %7.3f", names[method], r.nnz, r.measure, r.sec);
            total_sec[method] += r.sec;
            total_measure[method] += r.measure;
        }
        std::printf("\n");
        ++models_done;
    }
    std::printf("TOTAL      models %d", models_done);
    for (int method = 1; method <= 3; ++method)
        std::printf("  %3s: measure %.3e  %.3f s", names[method], total_measure[method],
                    total_sec[method]);
    std::printf("\n");
    QVRcloseQOVRA(&env);
    return 0;
}
