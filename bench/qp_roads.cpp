// The roads mode of bench_qp: every model of a folder's optimal.tsv by each road asked, one
// table per road (rows, columns, Q nonzeros, status, objective, relative error, simplex,
// barrier and crossover iterations, seconds) and a summary line per road (right, wrong,
// failed, total, shifted geometric mean of the seconds).
//
// Usage: bench_qp --roads LIST [--dir DIR] [--preind 0|1] [--barthreads N] [--tilim SEC]
//                 [--twin] [--miqp] [model ...]
//   LIST        comma-separated roads: qp0 .. qp6 (QVRqpopt with that QPMETHOD), primopt,
//               dualopt, baropt, hybbaropt-p, hybbaropt-d; "default" for qp0, primopt,
//               dualopt, baropt, hybbaropt-p, hybbaropt-d; "all" for every one. With --miqp the
//               roads are mipopt-2 and mipopt-3 (QVRmipopt with that VARSEL).
//   --dir       the folder holding optimal.tsv and the .qps, .qps.gz or .mps files (default:
//               ../shared/data/maros-meszaros; with --miqp tests/fixtures/miqp)
//   --preind    QVR_PARAM_PREIND; default: the library's default
//   --barthreads QVR_PARAM_BARTHREADS; default 1
//   --tilim     time limit per model in seconds (QVR_PARAM_TILIM); default 300
//   --twin      each model as its maximisation twin (sense -1, c and Q negated; expected -v)
//   model       run only the named models
//
// The objective constants of the files (the right-hand side of the objective row, which the
// reader ignores) are added to the objectives, as the table's values hold them. A result is
// right when the status is optimal (1, or 101 for a MIQP) and |obj - v| / max(1, |v|) <= 1e-6;
// failed means an error code or no solution, wrong a solution off the table's value.
#include "qp_roads.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data_folder.h"
#include "known_results.h"
#include "qovra.h"
#include "qp_twin.h"
#include "qps_constant.h"

namespace {

// Shift of the geometric mean of the seconds, so that runs of a few milliseconds do not
// dominate it.
constexpr double kMeanShift = 0.01;

struct RoadOptions {
    std::vector<std::string> roads;
    std::string dir;
    int preind = -1, barthreads = 1;
    double tilim = 300.0;
    bool twin = false, miqp = false;
    std::vector<std::string> only;
};

const char *const kEveryRoad[] = {"qp0",     "qp1",     "qp2",    "qp3",         "qp4",
                                  "qp5",     "qp6",     "primopt", "dualopt",    "baropt",
                                  "hybbaropt-p", "hybbaropt-d"};
const char *const kDefaultRoads[] = {"qp0",    "primopt",     "dualopt",
                                     "baropt", "hybbaropt-p", "hybbaropt-d"};

bool known_road(const std::string &r, bool miqp) {
    if (miqp) return r == "mipopt-2" || r == "mipopt-3";
    for (const char *k : kEveryRoad)
        if (r == k) return true;
    return false;
}

bool parse_roads(int argc, char **argv, RoadOptions *o) {
    std::string list;
    for (int a = 1; a < argc; ++a) {
        const char *arg = argv[a];
        const bool more = a + 1 < argc;
        if (!std::strcmp(arg, "--roads") && more) list = argv[++a];
        else if (!std::strcmp(arg, "--dir") && more) o->dir = argv[++a];
        else if (!std::strcmp(arg, "--preind") && more) o->preind = std::atoi(argv[++a]);
        else if (!std::strcmp(arg, "--barthreads") && more) o->barthreads = std::atoi(argv[++a]);
        else if (!std::strcmp(arg, "--tilim") && more) o->tilim = std::atof(argv[++a]);
        else if (!std::strcmp(arg, "--twin")) o->twin = true;
        else if (!std::strcmp(arg, "--miqp")) o->miqp = true;
        else if (arg[0] == '-') return false;
        else o->only.push_back(arg);
    }
    if (o->miqp) {
        if (list.empty() || list == "default" || list == "all") list = "mipopt-2,mipopt-3";
        if (o->dir.empty()) o->dir = bench_data_folder("tests/fixtures/miqp");
    } else {
        if (list.empty() || list == "default") {
            for (const char *r : kDefaultRoads) o->roads.push_back(r);
        } else if (list == "all") {
            for (const char *r : kEveryRoad) o->roads.push_back(r);
        }
        if (o->dir.empty()) o->dir = bench_data_folder("../shared/data/maros-meszaros");
    }
    if (o->roads.empty()) {
        size_t start = 0;
        while (start <= list.size()) {
            const size_t comma = list.find(',', start);
            const std::string r = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                                : comma - start);
            if (!known_road(r, o->miqp)) return false;
            o->roads.push_back(r);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return true;
}

bool wanted(const RoadOptions &o, const std::string &name) {
    if (o.only.empty()) return true;
    for (const std::string &s : o.only)
        if (s == name) return true;
    return false;
}

// The model's file in dir: name.qps.gz, name.qps or name.mps, the first that exists.
std::string model_path(const std::string &dir, const std::string &name) {
    for (const char *ext : {".qps.gz", ".qps", ".mps", ".mps.gz"}) {
        const std::string p = dir + "/" + name + ext;
        if (file_exists(p)) return p;
    }
    return dir + "/" + name + ".qps.gz";
}

int run_road(QVRENVptr env, QVRLPptr lp, const std::string &road) {
    if (!road.compare(0, 2, "qp")) {
        const int s = QVRsetintparam(env, QVR_PARAM_QPMETHOD, road[2] - '0');
        return s ? s : QVRqpopt(env, lp);
    }
    if (road == "primopt") return QVRprimopt(env, lp);
    if (road == "dualopt") return QVRdualopt(env, lp);
    if (road == "baropt") return QVRbaropt(env, lp);
    if (road == "hybbaropt-p") return QVRhybbaropt(env, lp, 'p');
    if (road == "hybbaropt-d") return QVRhybbaropt(env, lp, 'd');
    // mipopt-N
    const int s = QVRsetintparam(env, QVR_PARAM_VARSEL, road.back() - '0');
    return s ? s : QVRmipopt(env, lp);
}

struct RoadTotals {
    int right = 0, wrong = 0, failed = 0, total = 0;
    double log_sum = 0.0, seconds = 0.0;
};

// One model by one road: its table line; adds to the totals.
void run_model(const RoadOptions &o, const std::string &road, const KnownResult &k,
               RoadTotals *t) {
    ++t->total;
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) {
        std::printf("%-10s cannot open an environment (%d)\n", k.name.c_str(), status);
        ++t->failed;
        return;
    }
    if (o.preind >= 0) QVRsetintparam(env, QVR_PARAM_PREIND, o.preind);
    QVRsetintparam(env, QVR_PARAM_BARTHREADS, o.barthreads);
    QVRsetintparam(env, QVR_PARAM_MIPTHREADS, 1);
    QVRsetdblparam(env, QVR_PARAM_TILIM, o.tilim);
    const std::string path = model_path(o.dir, k.name);
    QVRLPptr lp = QVRcreateprob(env, &status, k.name.c_str());
    if (lp) status = QVRreadcopyprob(env, lp, path.c_str(), nullptr);
    if (!status && o.twin) status = qp_make_twin(env, lp);
    if (status) {
        std::printf("%-10s cannot be read (%d)\n", k.name.c_str(), status);
        ++t->failed;
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
        return;
    }
    const int rows = QVRgetnumrows(env, lp), cols = QVRgetnumcols(env, lp);
    const int qnz = QVRgetnumqpnz(env, lp);
    const auto t0 = std::chrono::steady_clock::now();
    status = run_road(env, lp, road);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int stat = QVRgetstat(env, lp);
    const bool mip = o.miqp;
    double obj = 0.0;
    const int got = mip ? QVRgetmipobjval(env, lp, &obj) : QVRgetobjval(env, lp, &obj);
    const double constant = qps_objective_constant(path);
    obj += o.twin ? -constant : constant;
    const int simplex_its = mip ? QVRgetmipitcnt(env, lp) : QVRgetitcnt(env, lp);
    const int bar_its = mip ? 0 : QVRgetbaritcnt(env, lp);
    const int cross_its = mip ? 0
                              : QVRgetcrossppushcnt(env, lp) + QVRgetcrosspexchcnt(env, lp) +
                                    QVRgetcrossdpushcnt(env, lp) + QVRgetcrossdexchcnt(env, lp);
    const bool numeric = k.value != "infeasible" && k.value != "unbounded";
    const double value = numeric ? std::atof(k.value.c_str()) * (o.twin ? -1.0 : 1.0) : 0.0;
    const double rel = std::fabs(obj - value) / std::fmax(1.0, std::fabs(value));
    const bool optimal = status == 0 && got == 0 && (stat == 1 || stat == 101);
    const char *verdict = "FAILED";
    if (!numeric) {
        const bool ok = status == 0 && (k.value == "infeasible" ? (stat == 3 || stat == 103)
                                                                : (stat == 2 || stat == 118));
        verdict = ok ? "right" : "WRONG";
        ok ? ++t->right : ++t->wrong;
    } else if (!optimal) {
        ++t->failed;
    } else if (rel <= 1e-6) {
        verdict = "right";
        ++t->right;
    } else {
        verdict = "WRONG";
        ++t->wrong;
    }
    t->seconds += sec;
    t->log_sum += std::log(sec + kMeanShift);
    std::printf("%-10s %7d %7d %8d %4d %18.9e %9.2e %8d %7d %7d %8.3f  %s", k.name.c_str(), rows,
                cols, qnz, stat, obj, numeric ? rel : 0.0, simplex_its, bar_its, cross_its, sec,
                verdict);
    if (status) std::printf(" (error %d)", status);
    std::printf("\n");
    std::fflush(stdout);
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
}

}  // namespace

int bench_qp_roads(int argc, char **argv) {
    RoadOptions o;
    if (!parse_roads(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: bench_qp --roads LIST [--dir DIR] [--preind 0|1] [--barthreads N] "
                     "[--tilim SEC] [--twin] [--miqp] [model ...]\n"
                     "  LIST: default, all, or comma-separated qp0..qp6, primopt, dualopt, "
                     "baropt, hybbaropt-p, hybbaropt-d (with --miqp: mipopt-2, mipopt-3)\n");
        return 2;
    }
    std::vector<KnownResult> known;
    if (!read_known_results(o.dir + "/optimal.tsv", &known)) {
        std::fprintf(stderr, "bench_qp: cannot read %s/optimal.tsv\n", o.dir.c_str());
        return 1;
    }
    bool all_right = true;
    std::vector<std::pair<std::string, RoadTotals>> summary;
    for (const std::string &road : o.roads) {
        std::printf("\nroad %s%s%s, %d barrier thread(s)\n", road.c_str(),
                    o.preind >= 0 ? (o.preind ? ", presolve on" : ", presolve off") : "",
                    o.twin ? ", maximisation twins" : "", o.barthreads);
        std::printf("%-10s %7s %7s %8s %4s %18s %9s %8s %7s %7s %8s  %s\n", "model", "rows",
                    "cols", "q_nz", "stat", "objective", "rel_err", "spx_its", "bar_its",
                    "xov_its", "sec", "verdict");
        RoadTotals t;
        for (const KnownResult &k : known)
            if (wanted(o, k.name)) run_model(o, road, k, &t);
        all_right = all_right && t.right == t.total;
        summary.emplace_back(road, t);
    }
    std::printf("\n%-12s %6s %6s %6s %6s %10s %10s\n", "road", "right", "wrong", "failed",
                "total", "sec", "sgm_sec");
    for (const auto &[road, t] : summary) {
        const double sgm = t.total ? std::exp(t.log_sum / t.total) - kMeanShift : 0.0;
        std::printf("%-12s %6d %6d %6d %6d %10.3f %10.4f\n", road.c_str(), t.right, t.wrong,
                    t.failed, t.total, t.seconds, sgm);
    }
    return all_right ? 0 : 1;
}
