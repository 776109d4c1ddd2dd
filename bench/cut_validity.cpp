// The cut-validity check on the public MIP models: each model is solved once with every cut
// family off, and its integer solution becomes the reference of the check; then the model is
// solved with CLIQUES, GUBCOVERS, IMPLBD, FLOWPATHS, MIRCUTS, FRACCUTS at 2 and DISJCUTS at 3,
// each alone and all together, and each run reports whether a cut cut the reference off and
// whether the run reached the table's optimum. One line per model and setting, and a total.
//
// Usage: bench_cut_validity [--data DIR] [--tilim SEC] [--reflim SEC] [--epgap GAP] [--seed-ref]
//                           [--setting NAME ...] [model ...]
//   --data   the folder of optimal.tsv and the .mps.gz files (default: ../shared/data/miplib3
//            from the working folder, else from the repository above the executable's folder)
//   --tilim  time limit of every run in seconds (QVR_PARAM_TILIM); default 300
//   --reflim time limit of the reference runs in seconds; default: as --tilim
//   --epgap  relative gap of every run (QVR_PARAM_EPGAP); default 1e-6
//   --seed-ref  the reference run (still every family off) starts from the integer solution of
//            a run under the library's defaults, given as its MIP start (QVR_PARAM_MIPSTART 1):
//            for models whose search without cuts finds no optimal incumbent in hours. The
//            reference is then that solution, accepted by the cut-free run as feasible and
//            checked at the table's optimum; any optimal solution serves the check.
//   --setting   run only the named settings (repeatable: cliques2 ... disjcuts3, all)
//   model    run only the named models
//
// Columns: the model, the setting, the status, the objective's relative error against the
// table, the seconds of QVRmipopt, the cuts the setting's families applied, the check ("quiet",
// "CUT x" with the refused cut's type letter, or "-" without a reference: the reference run
// found no incumbent at the table's optimum), and the verdict: "ok" for an optimal status
// within 1e-6 of the table (or the gap asked for) with a quiet check, "limit" for a run
// stopped by its limit with a quiet check, else "WRONG".
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "data_folder.h"
#include "known_results.h"
#include "mip/mip_context.h"
#include "mipcuts/cut_check.h"
#include "mipcuts/cut_store.h"
#include "model/mip_records.h"
#include "model/problem.h"
#include "qovra.h"

namespace {

const int kFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                         QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                         QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                         QVR_PARAM_LOCALCOVERS};

struct Setting {
    const char *name;
    std::vector<std::pair<int, int>> params;
    std::vector<int> types;   // the cut types whose applied cuts the line shows
};

const Setting kSettings[] = {
    {"cliques2", {{QVR_PARAM_CLIQUES, 2}}, {CUT_CLIQUE}},
    {"gubcovers2", {{QVR_PARAM_GUBCOVERS, 2}}, {CUT_GUB_COVER}},
    {"implbd2", {{QVR_PARAM_IMPLBD, 2}}, {CUT_IMPLIED_BOUND}},
    {"flowpaths2", {{QVR_PARAM_FLOWPATHS, 2}}, {CUT_FLOW_PATH}},
    {"mircuts2", {{QVR_PARAM_MIRCUTS, 2}}, {CUT_MIR}},
    {"fraccuts2", {{QVR_PARAM_FRACCUTS, 2}}, {CUT_GOMORY}},
    {"disjcuts3", {{QVR_PARAM_DISJCUTS, 3}}, {CUT_DISJUNCTIVE}},
    {"all",
     {{QVR_PARAM_CLIQUES, 2}, {QVR_PARAM_GUBCOVERS, 2}, {QVR_PARAM_IMPLBD, 2},
      {QVR_PARAM_FLOWPATHS, 2}, {QVR_PARAM_MIRCUTS, 2}, {QVR_PARAM_FRACCUTS, 2},
      {QVR_PARAM_DISJCUTS, 3}},
     {CUT_CLIQUE, CUT_GUB_COVER, CUT_IMPLIED_BOUND, CUT_FLOW_PATH, CUT_MIR, CUT_GOMORY,
      CUT_DISJUNCTIVE}},
};

struct Options {
    std::string data;
    double tilim = 300.0;
    double epgap = 1e-6;
    double reflim = -1.0;   // below 0: tilim
    bool seed_ref = false;  // the reference run starts from the defaults' solution
    std::vector<std::string> only;
    std::vector<std::string> settings;   // empty: every setting
};

QVRLPptr read_model(QVRENVptr env, const std::string &path, const std::string &name) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, name.c_str());
    if (lp && QVRreadcopyprob(env, lp, path.c_str(), nullptr) != 0) QVRfreeprob(env, &lp);
    return lp;
}

QVRENVptr open_env(const Options &o, const std::vector<std::pair<int, int>> &params) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return nullptr;
    QVRsetintparam(env, QVR_PARAM_MIPTHREADS, 1);
    QVRsetdblparam(env, QVR_PARAM_TILIM, o.tilim);
    QVRsetdblparam(env, QVR_PARAM_EPGAP, o.epgap);
    for (const auto &[num, value] : params) QVRsetintparam(env, num, value);
    return env;
}

// The relative error of lp's objective against the table's value; NAN without one.
double relative_error(QVRENVptr env, QVRLPptr lp, double known) {
    double z = NAN;
    if (QVRgetmipobjval(env, lp, &z)) return NAN;
    return std::fabs(z - known) / std::max(1.0, std::fabs(known));
}

// The integer solution of a run under the library's defaults into *x; false without one.
bool defaults_solution(const Options &o, const std::string &path, const std::string &name,
                       std::vector<double> *x) {
    QVRENVptr env = open_env(o, {});
    QVRLPptr lp = env ? read_model(env, path, name) : nullptr;
    bool found = false;
    if (lp && !QVRmipopt(env, lp)) {
        x->assign(std::max(QVRgetnumcols(env, lp), 1), 0.0);
        found = !QVRgetmipx(env, lp, x->data(), 0, QVRgetnumcols(env, lp) - 1);
    }
    if (lp) QVRfreeprob(env, &lp);
    if (env) QVRcloseQOVRA(&env);
    return found;
}

// The model solved with every family off: its solution into *x; false when the run ended
// without an incumbent at the table's optimum (1e-6 relative). With --seed-ref the run starts
// from the defaults' solution.
bool reference_run(const Options &o, const std::string &path, const std::string &name,
                   double known, std::vector<double> *x, double *sec) {
    std::vector<double> start;
    if (o.seed_ref && !defaults_solution(o, path, name, &start)) return false;
    std::vector<std::pair<int, int>> off;
    for (int p : kFamilies) off.push_back({p, -1});
    if (o.seed_ref) off.push_back({QVR_PARAM_MIPSTART, 1});
    QVRENVptr env = open_env(o, off);
    if (env && o.reflim >= 0.0) QVRsetdblparam(env, QVR_PARAM_TILIM, o.reflim);
    QVRLPptr lp = env ? read_model(env, path, name) : nullptr;
    bool found = false;
    if (lp && o.seed_ref) {
        std::vector<int> ind(start.size());
        for (size_t j = 0; j < ind.size(); ++j) ind[j] = static_cast<int>(j);
        if (QVRcopymipstart(env, lp, QVRgetnumcols(env, lp), ind.data(), start.data())) {
            QVRfreeprob(env, &lp);
        }
    }
    if (lp) {
        const auto t0 = std::chrono::steady_clock::now();
        const int error = QVRmipopt(env, lp);
        *sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        x->assign(std::max(QVRgetnumcols(env, lp), 1), 0.0);
        // A run stopped by its limit with an incumbent at the table's optimum has found an
        // optimal solution too.
        found = !error && relative_error(env, lp, known) <= 1e-6 &&
                !QVRgetmipx(env, lp, x->data(), 0, QVRgetnumcols(env, lp) - 1);
        QVRfreeprob(env, &lp);
    }
    if (env) QVRcloseQOVRA(&env);
    return found;
}

struct Totals {
    int runs = 0, ok = 0, limit = 0, wrong = 0, quiet = 0, unchecked = 0;
    double sec = 0.0;
};

void run_setting(const Options &o, const std::string &path, const std::string &name,
                 double known, const Setting &s, bool reference, Totals *t) {
    QVRENVptr env = open_env(o, s.params);
    QVRLPptr lp = env ? read_model(env, path, name) : nullptr;
    if (!lp) {
        std::printf("%-10s %-11s read failed\n", name.c_str(), s.name);
        ++t->wrong;
        if (env) QVRcloseQOVRA(&env);
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int error = QVRmipopt(env, lp);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int stat = QVRgetstat(env, lp);
    const double err = relative_error(env, lp, known);
    int applied = 0;
    if (const MipContext *ctx = lp->mip ? lp->mip->context : nullptr)
        for (int type : s.types) applied += ctx->applied[type];
    int type = -1;
    double violation = 0.0;
    const bool refused = reference && cut_check_failure(&type, &violation);
    std::string check = !reference ? "-" : refused ? std::string("CUT ") + kCutTypeLetters[type]
                                                   : "quiet";
    const bool optimal = !error && (stat == 101 || stat == 102) &&
                         err <= std::max(1e-6, o.epgap);
    const bool stopped = !error && (stat == 107 || stat == 108);
    const char *verdict = refused ? "WRONG" : optimal ? "ok" : stopped ? "limit" : "WRONG";
    char err_text[16] = "-";
    if (!std::isnan(err)) std::snprintf(err_text, sizeof err_text, "%.0e", err);
    std::printf("%-10s %-11s %6d %7s %8.2f %7d %-7s %s\n", name.c_str(), s.name,
                error ? -error : stat, err_text, sec, applied, check.c_str(), verdict);
    std::fflush(stdout);
    ++t->runs;
    t->ok += verdict[0] == 'o';
    t->limit += verdict[0] == 'l';
    t->wrong += verdict[0] == 'W';
    t->quiet += reference && !refused;
    t->unchecked += !reference;
    t->sec += sec;
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data" && i + 1 < argc) o.data = argv[++i];
        else if (a == "--tilim" && i + 1 < argc) o.tilim = std::atof(argv[++i]);
        else if (a == "--epgap" && i + 1 < argc) o.epgap = std::atof(argv[++i]);
        else if (a == "--reflim" && i + 1 < argc) o.reflim = std::atof(argv[++i]);
        else if (a == "--seed-ref") o.seed_ref = true;
        else if (a == "--setting" && i + 1 < argc) o.settings.push_back(argv[++i]);
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "usage: bench_cut_validity [--data DIR] [--tilim SEC] "
                                 "[--reflim SEC] [--epgap GAP] [--seed-ref] "
                                 "[--setting NAME ...] [model ...]\n");
            return 2;
        } else {
            o.only.push_back(a);
        }
    }
    if (o.data.empty()) o.data = bench_data_folder("../shared/data/miplib3");
    std::vector<KnownResult> known;
    if (!read_known_results(o.data + "/optimal.tsv", &known)) {
        std::fprintf(stderr, "no table %s/optimal.tsv\n", o.data.c_str());
        return 1;
    }
    std::printf("%-10s %-11s %6s %7s %8s %7s %-7s %s\n", "model", "setting", "status", "rel_err",
                "sec", "applied", "check", "verdict");
    Totals t;
    for (const KnownResult &k : known) {
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), k.name) == o.only.end())
            continue;
        const std::string path = o.data + "/" + k.name + ".mps.gz";
        const double value = std::atof(k.value.c_str());
        std::vector<double> x;
        double ref_sec = 0.0;
        const bool reference = reference_run(o, path, k.name, value, &x, &ref_sec);
        std::printf("%-10s %-11s %6s %7s %8.2f %7s %-7s %s\n", k.name.c_str(), "reference", "-",
                    "-", ref_sec, "-", "-", reference ? "found" : "NONE");
        for (const Setting &s : kSettings) {
            if (!o.settings.empty() &&
                std::find(o.settings.begin(), o.settings.end(), s.name) == o.settings.end())
                continue;
            if (reference) cut_check_set_reference(x.data(), static_cast<int>(x.size()));
            run_setting(o, path, k.name, value, s, reference, &t);
            cut_check_set_reference(nullptr, 0);
        }
    }
    std::printf("TOTAL runs %d  ok %d  limit %d  wrong %d  check quiet %d  unchecked %d  "
                "sum %.2f s\n",
                t.runs, t.ok, t.limit, t.wrong, t.quiet, t.unchecked, t.sec);
    return t.wrong ? 1 : 0;
}
