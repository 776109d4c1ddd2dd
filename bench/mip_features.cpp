// What MIP presolve and the cut families buy on the public MIPLIB models. For each model: its
// size and the size of the presolved problem, the bound of the LP relaxation, the root's bound
// with every cut family off and with the default cuts, the share of the gap between the LP
// bound and the optimum that the default root closes, the cuts applied by family in the default
// run, and the nodes and seconds of four runs: presolve on or off, cuts on (the library's
// defaults) or off (every family at -1); totals at the end.
//
// Usage: bench_mip_features [--data DIR] [--tilim SEC] [model ...]
//   --data   the folder holding optimal.tsv and the .mps.gz files (default:
//            ../shared/data/miplib3 from the working folder, else from the repository above
//            the executable's folder)
//   --tilim  time limit per run in seconds (QVR_PARAM_TILIM); default 60
//   model    run only the named models
//
// Every run has one search thread. A run that does not end optimal (status 101 or 102) marks
// its seconds with '*'. "closed" is (root bound - LP bound) / (optimum - LP bound) in percent,
// "-" when the LP bound already meets the optimum.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data_folder.h"
#include "known_results.h"
#include "mip/mip_context.h"
#include "mipcuts/cut_store.h"
#include "model/mip_records.h"
#include "model/problem.h"
#include "qovra.h"

namespace {

constexpr double kNoValue = 1e75;   // the library's "no objective" in either sign

const int kFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                         QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                         QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                         QVR_PARAM_LOCALCOVERS};

// The families printed, in column order, with their headings.
struct FamilyColumn {
    int type;
    const char *heading;
};
const FamilyColumn kColumns[] = {
    {CUT_COVER, "cover"},   {CUT_GUB_COVER, "gub"},   {CUT_FLOW_COVER, "flow"},
    {CUT_CLIQUE, "clique"}, {CUT_IMPLIED_BOUND, "implbd"}, {CUT_MIR, "mir"},
    {CUT_FLOW_PATH, "fpath"}, {CUT_GOMORY, "gomory"}, {CUT_DISJUNCTIVE, "disj"},
    {CUT_LOCAL_COVER, "lcover"},
};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];

struct FeatureOptions {
    std::string data;
    double tilim = 60.0;
    std::vector<std::string> only;
};

// One search of a model under one setting.
struct SearchFigures {
    bool ok = false;        // read and searched without an error code
    bool optimal = false;   // status 101 or 102
    int nodes = 0;
    double sec = 0.0, root_bound = NAN;
    int reduced_rows = -1, reduced_cols = -1;   // -1 when presolve printed no summary
    int applied[kCutTypes] = {};
};

// The presolve summary line of the results channel.
struct ReducedSeen {
    int rows = -1, cols = -1;
    std::string line;
};

void read_results(void *handle, const char *text) {
    ReducedSeen *s = static_cast<ReducedSeen *>(handle);
    s->line += text;
    if (s->line.empty() || s->line.back() != '\n') return;
    int r = 0, c = 0;
    char kind[8] = {};
    if (std::sscanf(s->line.c_str(), "Reduced %7s has %d rows, %d columns", kind, &r, &c) == 3)
        s->rows = r, s->cols = c;
    else if (!std::strncmp(s->line.c_str(), "All rows and columns eliminated.", 32))
        s->rows = s->cols = 0;
    s->line.clear();
}

SearchFigures search(const FeatureOptions &o, const std::string &path, bool presolve, bool cuts) {
    SearchFigures f;
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return f;
    QVRsetintparam(env, QVR_PARAM_MIPTHREADS, 1);
    QVRsetdblparam(env, QVR_PARAM_TILIM, o.tilim);
    QVRsetintparam(env, QVR_PARAM_PREIND, presolve ? 1 : 0);
    if (!cuts)
        for (int p : kFamilies) QVRsetintparam(env, p, -1);
    ReducedSeen seen;
    QVRCHANNELptr results = nullptr;
    QVRgetchannels(env, &results, nullptr, nullptr, nullptr);
    QVRaddfuncdest(env, results, &seen, read_results);
    QVRLPptr lp = QVRcreateprob(env, &status, "features");
    if (lp && !QVRreadcopyprob(env, lp, path.c_str(), nullptr)) {
        const auto t0 = std::chrono::steady_clock::now();
        status = QVRmipopt(env, lp);
        f.sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        f.ok = status == 0;
        const int stat = QVRgetstat(env, lp);
        f.optimal = stat == 101 || stat == 102;
        f.nodes = QVRgetnodecnt(env, lp);
        if (const MipContext *ctx = lp->mip ? lp->mip->context : nullptr) {
            if (std::fabs(ctx->root_bound) < kNoValue)
                f.root_bound = QVRgetobjsen(env, lp) * ctx->root_bound;
            std::memcpy(f.applied, ctx->applied, sizeof f.applied);
        }
        f.reduced_rows = seen.rows;
        f.reduced_cols = seen.cols;
    }
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
    return f;
}

// The optimal objective of the LP relaxation; NAN when it has none.
double lp_bound(const std::string &path) {
    int status = 0;
    double value = NAN;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return value;
    QVRLPptr lp = QVRcreateprob(env, &status, "relaxation");
    if (lp && !QVRreadcopyprob(env, lp, path.c_str(), nullptr) &&
        !QVRchgprobtype(env, lp, 0) && !QVRlpopt(env, lp) && QVRgetstat(env, lp) == 1)
        QVRgetobjval(env, lp, &value);
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
    return value;
}

bool parse(int argc, char **argv, FeatureOptions *o) {
    for (int a = 1; a < argc; ++a) {
        const bool more = a + 1 < argc;
        if (!std::strcmp(argv[a], "--data") && more) o->data = argv[++a];
        else if (!std::strcmp(argv[a], "--tilim") && more) o->tilim = std::atof(argv[++a]);
        else if (argv[a][0] == '-') return false;
        else o->only.push_back(argv[a]);
    }
    if (o->data.empty()) o->data = bench_data_folder("../shared/data/miplib3");
    return true;
}

void print_seconds(const SearchFigures &f) {
    if (!f.ok) std::printf(" %8s %8s", "error", "-");
    else std::printf(" %8d %7.2f%c", f.nodes, f.sec, f.optimal ? ' ' : '*');
}

}  // namespace

int main(int argc, char **argv) {
    FeatureOptions o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: bench_mip_features [--data DIR] [--tilim SEC] [model ...]\n");
        return 2;
    }
    std::vector<KnownResult> known;
    if (!read_known_results(o.data + "/optimal.tsv", &known)) {
        std::fprintf(stderr, "bench_mip_features: cannot read %s/optimal.tsv\n", o.data.c_str());
        return 1;
    }
    // Runs in column order: presolve and cuts on (the defaults), cuts off, presolve off, both
    // off.
    const bool presolve_of[4] = {true, true, false, false}, cuts_of[4] = {true, false, true, false};
    std::printf("%-9s %6s %6s %6s %6s %16s %16s %16s %7s", "model", "rows", "cols", "p_rows",
                "p_cols", "lp_bound", "root_nocuts", "root_cuts", "closed");
    for (const FamilyColumn &c : kColumns) std::printf(" %6s", c.heading);
    const char *const run_names[4] = {"on/on", "on/off", "off/on", "off/off"};
    for (const char *r : run_names) std::printf(" %8s %8s", (std::string("n_") + r).c_str(),
                                                (std::string("s_") + r).c_str());
    std::printf("\n");
    long cut_totals[kColumnCount] = {};
    long node_totals[4] = {};
    double sec_totals[4] = {};
    for (const KnownResult &k : known) {
        bool wanted = o.only.empty();
        for (const std::string &s : o.only) wanted = wanted || s == k.name;
        if (!wanted) continue;
        const std::string path = o.data + "/" + k.name + ".mps.gz";
        int rows = 0, cols = 0;
        {
            int status = 0;
            QVRENVptr env = QVRopenQOVRA(&status);
            QVRLPptr lp = env ? QVRcreateprob(env, &status, "size") : nullptr;
            if (lp && !QVRreadcopyprob(env, lp, path.c_str(), nullptr)) {
                rows = QVRgetnumrows(env, lp);
                cols = QVRgetnumcols(env, lp);
            }
            QVRfreeprob(env, &lp);
            QVRcloseQOVRA(&env);
        }
        SearchFigures runs[4];
        for (int r = 0; r < 4; ++r) runs[r] = search(o, path, presolve_of[r], cuts_of[r]);
        const double lp = lp_bound(path);
        const double optimum = std::atof(k.value.c_str());
        const double root = runs[0].root_bound;
        std::printf("%-9s %6d %6d", k.name.c_str(), rows, cols);
        if (runs[0].reduced_rows >= 0)
            std::printf(" %6d %6d", runs[0].reduced_rows, runs[0].reduced_cols);
        else
            std::printf(" %6s %6s", "-", "-");
        std::printf(" %16.8e %16.8e %16.8e", lp, runs[1].root_bound, root);
        const double gap = optimum - lp;
        if (std::fabs(gap) > 1e-9 * std::fmax(1.0, std::fabs(optimum)) && !std::isnan(root))
            std::printf(" %6.1f%%", 100.0 * (root - lp) / gap);
        else
            std::printf(" %7s", "-");
        for (int c = 0; c < kColumnCount; ++c) {
            const int n = runs[0].applied[kColumns[c].type];
            cut_totals[c] += n;
            std::printf(" %6d", n);
        }
        for (int r = 0; r < 4; ++r) {
            print_seconds(runs[r]);
            node_totals[r] += runs[r].nodes;
            sec_totals[r] += runs[r].sec;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("%-9s %6s %6s %6s %6s %16s %16s %16s %7s", "TOTAL", "", "", "", "", "", "", "", "");
    for (long n : cut_totals) std::printf(" %6ld", n);
    for (int r = 0; r < 4; ++r) std::printf(" %8ld %7.2f ", node_totals[r], sec_totals[r]);
    std::printf("\n");
    std::printf("defaults %.2f s against presolve and cuts off %.2f s: %s\n", sec_totals[0],
                sec_totals[3], sec_totals[0] < sec_totals[3] ? "faster" : "NOT faster");
    return 0;
}
