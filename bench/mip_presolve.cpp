// Runs the MIP presolve (QVRpresolve) on every model listed in the miplib3 folder's optimal.tsv
// and prints a line per model: rows, columns and nonzeros before and after, the coefficients
// presolve changed, the bounds it improved, and the milliseconds of QVRpresolve alone; the
// cliques the clique step found, the coefficients the strengthening by probing moved, the
// rows the containment reductions removed, and the milliseconds of each of those three steps
// within the presolve (of the fastest run) with the largest share of one step in it; then
// the LP bound of the reduced problem (its LP relaxation's optimum with the objective offset)
// with coefficient reduction on (COEREDIND 2) and off (COEREDIND 0), whether the first is at
// least as tight ("yes"), in the model's objective sense, and whether it is still a bound of
// the model's known optimum ("yes"; "NO" would mean a reduction cut off the optimum).
//
// With --switches it runs each model four times instead: as it stands, with the bounds from
// singleton prices (hidden 1069), with the knapsack strengthening (hidden 1059) and with the
// symmetry detection (SYMMETRY), each alone, and prints the bounds the first tightened beyond
// the plain run, the coefficients the second changed beyond it, the patterns the third found
// and each run's milliseconds, with the largest ratio of a switch's time to the plain time.
// These runs are timed in processor time of the calling thread, which leaves out the spells
// in which another program holds the core (on a busy machine they come in slices of some
// milliseconds and made whole runs of one switch look two or three times slower); the four
// runs also take turns, one presolve each per round, each keeping its fastest, so that what
// the other programs leave in the caches weighs on them alike.
//
// Usage: bench_mip_presolve [--data DIR] [--repeat N] [--switches] [model ...]
//   --data    the folder holding optimal.tsv and the .mps.gz files (default:
//             ../shared/data/miplib3 from the working folder, else from the repository above
//             the executable's folder)
//   --repeat  presolve each model N times and report the fastest (default 5)
//   model     run only the named models
//
// A model that presolve removes entirely shows 0 rows, columns and nonzeros after; one it
// cannot reduce shows its own sizes again and "none" in the last column. A failed read or
// presolve shows the error code instead of the figures. The total line sums the milliseconds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "data_folder.h"
#include "known_results.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "qovra.h"

namespace {

struct Sizes {
    int rows = 0, cols = 0, nz = 0;
};

Sizes sizes_of(QVRENVptr env, QVRLPptr lp) {
    return {QVRgetnumrows(env, lp), QVRgetnumcols(env, lp), QVRgetnumnz(env, lp)};
}

struct Row {
    int error = 0;
    Sizes before, after;
    int coefs = 0, bounds = 0;
    int patterns = 0;      // symmetric patterns reported
    int cliques = 0, strengthened = 0, contained = 0;   // what the three MIP steps did
    double clique_ms = 0.0, strengthen_ms = 0.0, containment_ms = 0.0;
    bool reduced = true;   // a presolved record was kept
    double ms = 0.0;
    double bound_on = NAN, bound_off = NAN;   // LP bounds with COEREDIND 2 and 0
    int sense = 1;                             // objective sense: 1 minimise, -1 maximise
};

// The LP relaxation's optimum of the reduced problem the presolve record holds (of the model
// itself when presolve kept nothing), with the objective offset; NAN when it is not optimal.
double lp_bound(QVRENVptr env, QVRLPptr lp) {
    QVRLPptr src = lp->presolve && lp->presolve->reduced ? lp->presolve->reduced : lp;
    int status = 0;
    QVRLPptr relax = QVRcloneprob(env, src, &status);
    if (!relax) return NAN;
    double value = NAN;
    if (QVRchgprobtype(env, relax, 0) == 0 && QVRlpopt(env, relax) == 0 &&
        QVRgetstat(env, relax) == 1)
        QVRgetobjval(env, relax, &value);
    QVRfreeprob(env, &relax);
    return value;
}

// The LP bound of the reduced problem with coefficient reduction set to coeredind.
double bound_with(QVRENVptr env, QVRLPptr lp, int coeredind) {
    QVRsetintparam(env, QVR_PARAM_COEREDIND, coeredind);
    QVRfreepresolve(env, lp);
    const int status = QVRpresolve(env, lp, 0);
    const double value = status ? NAN : lp_bound(env, lp);
    QVRsetintparam(env, QVR_PARAM_COEREDIND, 2);
    return value;
}

// The patterns the symmetry detection reports on the results channel.
void count_patterns(void *handle, const char *text) {
    int n = 0;
    if (!std::strcmp(text, "One symmetric pattern found.\n")) n = 1;
    else if (std::sscanf(text, "%d symmetric patterns found.", &n) != 1) n = 0;
    *static_cast<int *>(handle) += n;
}

// One switch of a run: a parameter number and its value (none: number 0).
struct Switch {
    const char *name;
    int param, value;
};

// Milliseconds of processor time of the calling thread.
double thread_cpu_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return 1e3 * static_cast<double>(ts.tv_sec) + 1e-6 * static_cast<double>(ts.tv_nsec);
}

// One model being presolved under one switch: read once, presolved as often as asked, the
// fastest run kept (by the wall clock, or by processor time when cpu_time is set).
struct ModelRun {
    Switch sw{};
    bool cpu_time = false;
    QVRLPptr lp = nullptr;
    Row r;
    int patterns = 0;       // patterns reported by the last presolve
    double best = 1e300;
};

// Reads the model; with bounds, also the LP bounds of the reduced problem with coefficient
// reduction on and off. False when the read failed (r.error says why).
bool open_run(QVRENVptr env, const std::string &file, const Switch &sw, bool bounds,
              ModelRun *run) {
    int status = 0;
    run->sw = sw;
    run->lp = QVRcreateprob(env, &status, "bench");
    if (!run->lp) {
        run->r.error = status;
        return false;
    }
    run->r.error = QVRreadcopyprob(env, run->lp, file.c_str(), nullptr);
    if (!run->r.error) run->r.before = sizes_of(env, run->lp);
    if (!run->r.error && bounds) {
        run->r.sense = QVRgetobjsen(env, run->lp);
        run->r.bound_off = bound_with(env, run->lp, 0);
        run->r.bound_on = bound_with(env, run->lp, 2);
    }
    return !run->r.error;
}

// One timed presolve under the run's switch, which is set for it and put back after.
void time_presolve(QVRENVptr env, ModelRun *run) {
    if (run->r.error) return;
    int before = 0;
    if (run->sw.param) {
        QVRgetintparam(env, run->sw.param, &before);
        QVRsetintparam(env, run->sw.param, run->sw.value);
    }
    QVRCHANNELptr results = nullptr;
    QVRgetchannels(env, &results, nullptr, nullptr, nullptr);
    QVRaddfuncdest(env, results, &run->patterns, count_patterns);
    QVRfreepresolve(env, run->lp);
    run->patterns = 0;
    const double c0 = thread_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    run->r.error = QVRpresolve(env, run->lp, 0);
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = thread_cpu_ms();
    QVRdelfuncdest(env, results, &run->patterns, count_patterns);
    if (run->sw.param) QVRsetintparam(env, run->sw.param, before);
    const double ms =
        run->cpu_time ? c1 - c0 : std::chrono::duration<double, std::milli>(t1 - t0).count();
    if (ms < run->best && !run->r.error && run->lp->presolve) {
        const PresolveData *p = run->lp->presolve;
        run->r.clique_ms = 1e3 * p->clique_seconds;
        run->r.strengthen_ms = 1e3 * p->strengthen_seconds;
        run->r.containment_ms = 1e3 * p->containment_seconds;
    }
    run->best = std::min(run->best, ms);
}

// The figures of the last presolve and the fastest time; frees the model.
Row close_run(QVRENVptr env, ModelRun *run) {
    Row r = run->r;
    if (!r.error && run->lp) {
        r.ms = run->best;
        const PresolveData *p = run->lp->presolve;
        r.reduced = p != nullptr;
        r.after = r.before;
        if (p) {
            r.coefs = p->coefs_changed;
            r.bounds = p->bounds_improved;
            r.cliques = p->cliques_found;
            r.strengthened = p->coefs_strengthened;
            r.contained = p->rows_contained;
            r.after = p->reduced ? sizes_of(env, p->reduced) : Sizes{};
        }
    }
    r.patterns = run->patterns;
    if (run->lp) QVRfreeprob(env, &run->lp);
    return r;
}

// One model presolved repeat times (the fastest kept); with bounds, also the LP bounds of the
// reduced problem with coefficient reduction on and off.
Row run_model(QVRENVptr env, const std::string &file, int repeat, bool bounds = true) {
    ModelRun run;
    if (open_run(env, file, Switch{}, bounds, &run))
        for (int k = 0; k < repeat && !run.r.error; ++k) time_presolve(env, &run);
    return close_run(env, &run);
}

// The four runs of one model; false when one failed (its error printed). The runs take turns,
// one presolve each per round, so that a spell in which the machine is busier than usual
// slows all four alike rather than one of them.
bool run_switches(QVRENVptr env, const std::string &name, const std::string &file, int repeat,
                  double *worst) {
    const Switch switches[] = {{"plain", 0, 0},
                               {"prices", 1069, 1},
                               {"knapsack", 1059, 1},
                               {"symmetry", QVR_PARAM_SYMMETRY, 1}};
    ModelRun runs[4];
    for (int k = 0; k < 4; ++k) {
        runs[k].cpu_time = true;
        open_run(env, file, switches[k], false, &runs[k]);
    }
    for (int round = 0; round < repeat; ++round)
        for (ModelRun &run : runs) time_presolve(env, &run);
    Row r[4];
    bool failed = false;
    for (int k = 0; k < 4; ++k) {
        r[k] = close_run(env, &runs[k]);
        if (r[k].error && !failed) {
            std::printf("%-10s error %d with %s\n", name.c_str(), r[k].error, switches[k].name);
            failed = true;
        }
    }
    if (failed) return false;
    double ratio = 0.0;
    for (int k = 1; k < 4; ++k) ratio = std::max(ratio, r[k].ms / std::max(r[0].ms, 1e-3));
    *worst = std::max(*worst, ratio);
    std::printf("%-10s %9.2f   %7d %9.2f   %7d %9.2f   %8d %9.2f   %6.2f\n", name.c_str(),
                r[0].ms, r[1].bounds - r[0].bounds, r[1].ms, r[2].coefs - r[0].coefs, r[2].ms,
                r[3].patterns, r[3].ms, ratio);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string data;
    int repeat = 5;
    bool switches = false;
    std::vector<std::string> only;
    for (int a = 1; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--data") && a + 1 < argc) data = argv[++a];
        else if (!std::strcmp(argv[a], "--switches")) switches = true;
        else if (!std::strcmp(argv[a], "--repeat") && a + 1 < argc) repeat = std::atoi(argv[++a]);
        else only.push_back(argv[a]);
    }
    if (repeat < 1) repeat = 1;
    if (data.empty()) data = bench_data_folder("../shared/data/miplib3");
    std::vector<KnownResult> models;
    if (!read_known_results(data + "/optimal.tsv", &models)) {
        std::fprintf(stderr, "cannot read %s/optimal.tsv\n", data.c_str());
        return 1;
    }
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) {
        std::fprintf(stderr, "cannot open the library: %d\n", status);
        return 1;
    }
    QVRsetintparam(env, QVR_PARAM_SIMDISPLAY, 0);
    if (switches) {
        std::printf("%-10s %9s   %7s %9s   %7s %9s   %8s %9s   %6s\n", "model", "plain ms",
                    "bounds+", "ms", "coefs+", "ms", "patterns", "ms", "ratio");
        double worst = 0.0;
        for (const KnownResult &m : models) {
            if (!only.empty() && std::find(only.begin(), only.end(), m.name) == only.end())
                continue;
            const std::string file = data + "/" + m.name + ".mps.gz";
            if (file_exists(file)) run_switches(env, m.name, file, repeat, &worst);
        }
        std::printf("largest ratio of a switch's time to the plain time: %.2f\n", worst);
        QVRcloseQOVRA(&env);
        return 0;
    }
    std::printf("%-10s %7s %7s %8s   %7s %7s %8s  %6s %6s %9s  %6s %6s %6s %8s %8s %8s "
                "%5s  %14s %14s %5s %5s\n",
                "model", "rows", "cols", "nz", "rows'", "cols'", "nz'", "coefs", "bounds", "ms",
                "cliq", "str", "cont", "cliq ms", "str ms", "cont ms", "share", "LP bound (2)",
                "LP bound (0)", "tight", "valid");
    double total = 0.0, worst_share = 0.0;
    for (const KnownResult &m : models) {
        if (!only.empty() && std::find(only.begin(), only.end(), m.name) == only.end()) continue;
        const std::string file = data + "/" + m.name + ".mps.gz";
        if (!file_exists(file)) continue;
        const Row r = run_model(env, file, repeat);
        if (r.error) {
            std::printf("%-10s error %d\n", m.name.c_str(), r.error);
            continue;
        }
        total += r.ms;
        // At least as tight: not looser by more than a relative 1e-9 in the model's sense.
        const bool tighter = r.sense * (r.bound_on - r.bound_off) >=
                             -1e-9 * (1.0 + std::fabs(r.bound_off));
        const double opt = std::atof(m.value.c_str());
        const bool valid = r.sense * (r.bound_on - opt) <= 1e-6 * (1.0 + std::fabs(opt));
        // The largest share of one of the three steps in the presolve's time: a step that
        // doubled the time of the rest would show 0.50.
        const double share =
            std::max({r.clique_ms, r.strengthen_ms, r.containment_ms}) / std::max(r.ms, 1e-3);
        worst_share = std::max(worst_share, share);
        std::printf("%-10s %7d %7d %8d   %7d %7d %8d  %6d %6d %9.2f  %6d %6d %6d %8.2f %8.2f "
                    "%8.2f %5.2f  %14.6f %14.6f %5s %5s%s\n",
                    m.name.c_str(), r.before.rows, r.before.cols, r.before.nz, r.after.rows,
                    r.after.cols, r.after.nz, r.coefs, r.bounds, r.ms, r.cliques,
                    r.strengthened, r.contained, r.clique_ms, r.strengthen_ms, r.containment_ms,
                    share, r.bound_on, r.bound_off, tighter ? "yes" : "NO", valid ? "yes" : "NO",
                    r.reduced ? "" : "  none");
    }
    std::printf("%-10s %84.2f\n", "total", total);
    std::printf("largest share of one step in a model's presolve time: %.2f\n", worst_share);
    QVRcloseQOVRA(&env);
    return 0;
}
