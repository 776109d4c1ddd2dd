// Tree files on the public MIP models: each model's search is stopped after 100 nodes, its
// tree written, read into a fresh problem of the same model and the search continued from it.
// A line per model and a total.
//
// Usage: bench_tree_files [--data DIR] [--nodes N] [--resume N] [--workmem MB] [--epgap GAP]
//                         [--gz] [model ...]
//   --data    the folder of optimal.tsv and the .mps.gz files (default: ../shared/data/miplib3
//             from the working folder, else from the repository above the executable's folder)
//   --nodes   the node limit of the stopped search; default 100
//   --resume  the node limit of the continued search (0: none); default 0
//   --workmem QVR_PARAM_WORKMEM in megabytes (0 with NODEFILEIND 1 puts open nodes into
//             node-file blocks); default: the library's
//   --epgap   the relative gap at which every search stops (QVR_PARAM_EPGAP); default: the
//             library's
//   --gz      the tree file is written and read compressed
//   model     run only the named models
//
// Columns: the nodes processed and the seconds of the stopped search (QVRmipopt alone), the
// open nodes it left, the tree file's size in kilobytes, the seconds of QVRtreewrite and of
// QVRreadcopytree with each as a percent of the search's seconds, the status, nodes and
// objective of the continued search, "same" when the continued search processed as many
// nodes as a search continued in memory from the same stop (else "DIFF"), and the verdict
// against optimal.tsv: "ok" for an optimal status (101, or 102 within the gaps asked for) whose
// objective is within 1e-6 relative of the table's, else "WRONG" (a model the table lacks:
// "-"). Models whose search ends before the node limit (no open node) are listed with "-" for
// the tree columns and the verdict of that search. Expected: write and read each under 10% of
// the stopped search's seconds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data_folder.h"
#include "known_results.h"
#include "qovra.h"

namespace {

struct Options {
    std::string data;
    int nodes = 100;
    int resume = 0;
    double workmem = -1.0;
    double epgap = -1.0;   // below 0: the library's default
    bool gz = false;
    std::vector<std::string> only;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void set_common(QVRENVptr env, const Options &o, int nodelim) {
    QVRsetintparam(env, QVR_PARAM_MIPDISPLAY, 0);
    QVRsetintparam(env, QVR_PARAM_MIPTHREADS, 1);
    QVRsetintparam(env, QVR_PARAM_NODELIM, nodelim > 0 ? nodelim : 2100000000);
    QVRsetdblparam(env, QVR_PARAM_TILIM, 600.0);
    if (o.workmem >= 0.0) {
        QVRsetdblparam(env, QVR_PARAM_WORKMEM, o.workmem);
        QVRsetintparam(env, QVR_PARAM_NODEFILEIND, 1);
    }
    if (o.epgap >= 0.0) QVRsetdblparam(env, QVR_PARAM_EPGAP, o.epgap);
}

// The verdict of a finished search against the table's value ("" when the table lacks the
// model): an optimal status whose objective lies within 1e-6 relative of it, or within the
// gaps in force for status 102.
const char *verdict(QVRENVptr env, QVRLPptr lp, const std::string &known) {
    if (known.empty()) return "-";
    const int stat = QVRgetstat(env, lp);
    double z = NAN, gap_rel = 0.0, gap_abs = 0.0;
    if ((stat != 101 && stat != 102) || QVRgetmipobjval(env, lp, &z)) return "WRONG";
    const double want = std::atof(known.c_str()), scale = std::max(1.0, std::fabs(want));
    QVRgetdblparam(env, QVR_PARAM_EPGAP, &gap_rel);
    QVRgetdblparam(env, QVR_PARAM_EPAGAP, &gap_abs);
    double allowed = 1e-6;
    if (stat == 102) allowed = std::max({allowed, gap_rel, gap_abs / scale});
    return std::fabs(z - want) / scale <= allowed ? "ok" : "WRONG";
}

QVRLPptr read_model(QVRENVptr env, const std::string &path, const std::string &name) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, name.c_str());
    if (!lp || QVRreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
        if (lp) QVRfreeprob(env, &lp);
        return nullptr;
    }
    return lp;
}

struct Totals {
    int models = 0, with_tree = 0, under = 0, same = 0, ok = 0, judged = 0;
    double search = 0.0, write = 0.0, read = 0.0, kb = 0.0;
};

void run_model(const Options &o, const std::string &name, const std::string &known,
               const std::string &tree, Totals *t) {
    const std::string path = o.data + "/" + name + ".mps.gz";
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    set_common(env, o, o.nodes);
    QVRLPptr lp = read_model(env, path, name);
    if (!lp) {
        std::printf("%-10s read failed\n", name.c_str());
        QVRcloseQOVRA(&env);
        return;
    }
    ++t->models;
    auto t0 = std::chrono::steady_clock::now();
    const int opt = QVRmipopt(env, lp);
    const double search = seconds_since(t0);
    const int nodes = QVRgetnodecnt(env, lp), left = QVRgetnodeleftcnt(env, lp);
    std::printf("%-10s %7d %8.3f %6d", name.c_str(), nodes, search, left);
    if (opt != 0 || left <= 0) {
        const char *v = opt ? "FAILED" : verdict(env, lp, known);
        std::printf("  %8s %8s %6s %8s %6s  %4d %8s %14s %4s %s\n", "-", "-", "-", "-", "-",
                    QVRgetstat(env, lp), "-", "-", "-", v);
        t->judged += !known.empty();
        t->ok += std::strcmp(v, "ok") == 0;
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
        return;
    }
    t0 = std::chrono::steady_clock::now();
    const int written = QVRtreewrite(env, lp, tree.c_str());
    const double write = seconds_since(t0);
    // The search continued in memory, for the node count the file's search must reach.
    set_common(env, o, o.resume);
    QVRsetintparam(env, QVR_PARAM_ADVIND, 1);
    QVRmipopt(env, lp);
    const int in_memory = QVRgetnodecnt(env, lp);
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);

    env = QVRopenQOVRA(&status);
    set_common(env, o, o.resume);
    lp = read_model(env, path, name);
    t0 = std::chrono::steady_clock::now();
    const int read = written ? written : QVRreadcopytree(env, lp, tree.c_str());
    const double read_sec = seconds_since(t0);
    std::error_code ec;
    const double kb = static_cast<double>(std::filesystem::file_size(tree, ec)) / 1024.0;
    std::printf("  %8.1f %8.4f %5.1f%% %8.4f %5.1f%%", kb, write, 100.0 * write / search,
                read_sec, 100.0 * read_sec / search);
    t->judged += !known.empty();
    if (read) {
        std::printf("  error %d FAILED\n", read);
    } else {
        QVRsetintparam(env, QVR_PARAM_ADVIND, 1);
        const int opt_resumed = QVRmipopt(env, lp);
        double z = NAN;
        QVRgetmipobjval(env, lp, &z);
        const int resumed = QVRgetnodecnt(env, lp);
        const char *v = opt_resumed ? "FAILED" : verdict(env, lp, known);
        std::printf("  %4d %8d %14.6f %4s %s\n", QVRgetstat(env, lp), resumed, z,
                    resumed == in_memory ? "same" : "DIFF", v);
        t->ok += std::strcmp(v, "ok") == 0;
        ++t->with_tree;
        t->same += resumed == in_memory;
        t->under += write < 0.1 * search && read_sec < 0.1 * search;
        t->search += search, t->write += write, t->read += read_sec, t->kb += kb;
    }
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
    std::remove(tree.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data" && i + 1 < argc) o.data = argv[++i];
        else if (a == "--nodes" && i + 1 < argc) o.nodes = std::atoi(argv[++i]);
        else if (a == "--resume" && i + 1 < argc) o.resume = std::atoi(argv[++i]);
        else if (a == "--workmem" && i + 1 < argc) o.workmem = std::atof(argv[++i]);
        else if (a == "--epgap" && i + 1 < argc) o.epgap = std::atof(argv[++i]);
        else if (a == "--gz") o.gz = true;
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        } else {
            o.only.push_back(a);
        }
    }
    if (o.data.empty()) o.data = bench_data_folder("../shared/data/miplib3");
    std::vector<std::string> names = o.only;
    if (names.empty()) {
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(o.data, ec)) {
            const std::string f = e.path().filename().string();
            if (f.size() > 7 && f.ends_with(".mps.gz")) names.push_back(f.substr(0, f.size() - 7));
        }
        std::sort(names.begin(), names.end());
    }
    if (names.empty()) {
        std::printf("no models in %s\n", o.data.c_str());
        return 1;
    }
    char dir[] = "/tmp/qvrbenchXXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string tree = std::string(dir) + (o.gz ? "/run.tre.gz" : "/run.tre");
    std::vector<KnownResult> known;
    read_known_results(o.data + "/optimal.tsv", &known);
    std::printf("%-10s %7s %8s %6s  %8s %8s %6s %8s %6s  %4s %8s %14s %4s %s\n", "model",
                "nodes", "sec", "left", "KB", "write", "%", "read", "%", "stat", "nodes",
                "objective", "run", "verdict");
    Totals t;
    for (const std::string &n : names) {
        std::string value;
        for (const KnownResult &k : known)
            if (k.name == n) value = k.value;
        run_model(o, n, value, tree, &t);
    }
    std::filesystem::remove_all(dir);
    std::printf("total: %d models, %d with a tree; search %.3f s, write %.4f s (%.1f%%), read "
                "%.4f s (%.1f%%), %.1f KB; %d of %d under 10%%; %d of %d continued as in memory; "
                "%d of %d at the table's optimum\n",
                t.models, t.with_tree, t.search, t.write, 100.0 * t.write / t.search, t.read,
                100.0 * t.read / t.search, t.kb, t.under, t.with_tree, t.same, t.with_tree, t.ok,
                t.judged);
    return t.ok == t.judged ? 0 : 1;
}
