// Root separation cost per cut family on the miplib3 models: each model's root is solved
// (node limit 1) with one group of families switched on (2) and the others at the library's
// defaults, a few times; the fastest root is kept.
//
// Usage: bench_cut_separation [--data DIR] [--repeat N] [--group clique|flow|gomory|path]
//                             [--param NUM=VALUE] [model ...]
//   --data    the folder holding optimal.tsv and the .mps.gz files (default: as bench_miplib)
//   --repeat  runs per model and group, the fastest root kept (default 3)
//   --group   measure only this group (default: all four)
//   --param   NUM=VALUE sets the integer parameter NUM for every run; repeatable
//
// Groups: clique (CLIQUES and GUBCOVERS 2), flow (FLOWPATHS and MIRCUTS 2), gomory
// (FRACCUTS 2), path (FLOWPATHS 2 alone, its cuts only). Columns per group: the milliseconds of the root (from the start of the search to
// the end of its cut passes), the milliseconds its separators took within the root, their share
// of the root in percent, and the cuts of the group applied.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data_folder.h"
#include "mip/mip_context.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"
#include "model/mip_records.h"
#include "model/problem.h"
#include "qovra.h"

namespace {

struct Group {
    const char *name;
    int params[2];       // switched to 2; 0 ends the list
    CutType types[2];    // their separators' CutTypes, timed
    CutType applied[3];  // their cuts counted as applied; CUT_DISCARD ends the list
};

const Group kGroups[] = {
    {"clique", {QVR_PARAM_CLIQUES, QVR_PARAM_GUBCOVERS}, {CUT_CLIQUE, CUT_GUB_COVER},
     {CUT_CLIQUE, CUT_GUB_COVER, CUT_DISCARD}},
    {"flow", {QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS}, {CUT_FLOW_PATH, CUT_MIR},
     {CUT_FLOW_PATH, CUT_MIR, CUT_FLOW_COVER}},
    {"gomory", {QVR_PARAM_FRACCUTS, 0}, {CUT_GOMORY, CUT_GOMORY},
     {CUT_GOMORY, CUT_DISCARD, CUT_DISCARD}},
    {"path", {QVR_PARAM_FLOWPATHS, 0}, {CUT_FLOW_PATH, CUT_FLOW_PATH},
     {CUT_FLOW_PATH, CUT_DISCARD, CUT_DISCARD}},
};

struct Figures {
    double root_ms = -1.0, sep_ms = 0.0;
    int cuts = 0;
};

// One root solve of the model with the group on; false when it cannot be read or solved.
bool measure(QVRENVptr env, const std::string &path, const Group &g,
             const std::vector<std::pair<int, int>> &params, Figures *f) {
    int status = QVRsetdefaults(env);
    if (!status) status = QVRsetintparam(env, QVR_PARAM_MIPTHREADS, 1);
    if (!status) status = QVRsetintparam(env, QVR_PARAM_NODELIM, 1);
    for (const auto &p : params)
        if (!status) status = QVRsetintparam(env, p.first, p.second);
    for (int p : g.params)
        if (!status && p) status = QVRsetintparam(env, p, 2);
    QVRLPptr lp = status ? nullptr : QVRcreateprob(env, &status, "m");
    if (lp) status = QVRreadcopyprob(env, lp, path.c_str(), nullptr);
    if (lp && !status) status = QVRmipopt(env, lp);
    const MipContext *ctx = lp && !status && lp->mip ? lp->mip->context : nullptr;
    if (ctx) {
        f->root_ms = 1e3 * ctx->root_seconds;
        f->sep_ms = 1e3 * ctx->root_sep_seconds[g.types[0]];
        if (g.types[1] != g.types[0]) f->sep_ms += 1e3 * ctx->root_sep_seconds[g.types[1]];
        f->cuts = 0;
        for (CutType c : g.applied)
            if (c != CUT_DISCARD)
                f->cuts += ctx->cut_pool ? ctx->cut_pool->applied[c] : ctx->applied[c];
    }
    if (lp) QVRfreeprob(env, &lp);
    return ctx != nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    std::string data = bench_data_folder("../shared/data/miplib3"), only_group;
    int repeat = 3;
    std::vector<std::pair<int, int>> params;
    std::vector<std::string> models;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const bool has = k + 1 < argc;
        if (arg == "--data" && has) data = argv[++k];
        else if (arg == "--repeat" && has) repeat = std::max(1, std::atoi(argv[++k]));
        else if (arg == "--group" && has) only_group = argv[++k];
        else if (arg == "--param" && has) {
            const std::string v = argv[++k];
            const size_t eq = v.find('=');
            if (eq == std::string::npos) return 2;
            params.push_back({std::atoi(v.substr(0, eq).c_str()), std::atoi(v.c_str() + eq + 1)});
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: bench_cut_separation [--data DIR] [--repeat N] "
                                 "[--group clique|flow|gomory|path] [--param NUM=VALUE] [model ...]\n");
            return 2;
        } else models.push_back(arg);
    }
    if (models.empty()) {
        std::ifstream table(data + "/optimal.tsv");
        if (!table) {
            std::printf("no models: %s/optimal.tsv is absent\n", data.c_str());
            return 0;
        }
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string name;
            if (fields >> name) models.push_back(name);
        }
    }
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    std::printf("%-10s", "model");
    for (const Group &g : kGroups)
        if (only_group.empty() || only_group == g.name)
            std::printf(" | %-6s %8s %8s %6s %5s", g.name, "root_ms", "sep_ms", "share", "cuts");
    std::printf("\n");
    for (const std::string &name : models) {
        const std::string path = data + "/" + name + ".mps.gz";
        std::printf("%-10s", name.c_str());
        for (const Group &g : kGroups) {
            if (!only_group.empty() && only_group != g.name) continue;
            Figures best;
            for (int r = 0; r < repeat; ++r) {
                Figures f;
                if (measure(env, path, g, params, &f) &&
                    (best.root_ms < 0.0 || f.root_ms < best.root_ms))
                    best = f;
            }
            if (best.root_ms < 0.0) std::printf(" | %-6s %8s %8s %6s %5s", "", "-", "-", "-", "-");
            else
                std::printf(" | %-6s %8.2f %8.2f %5.1f%% %5d", "", best.root_ms, best.sep_ms,
                            best.root_ms > 0.0 ? 100.0 * best.sep_ms / best.root_ms : 0.0,
                            best.cuts);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    QVRcloseQOVRA(&env);
    return 0;
}
