// Solves every model listed in the Maros-Meszaros folder's optimal.tsv by the QP simplex or the
// barrier through the public interface and prints one line per model (rows, columns, Q
// nonzeros, the rows and columns of the presolved problem with the presolve time, status,
// objective, relative error against the table, iterations, seconds) and a total. The presolve
// figures come from the run's own results lines ("-" when the run did not presolve).
//
// Usage: bench_qp [--data DIR] [--method M] [--preind 0|1] [--tilim SEC] [--display N]
//                [--param NUM=VALUE ...] [--presolve-only] [model ...]
//        bench_qp --socp ...   (the second-order-cone mode)
//        bench_qp --roads ...  (every road, with twins and MIQPs: usage in qp_roads.cpp)
//   --data    the folder holding optimal.tsv and the .qps.gz files (default:
//             ../shared/data/maros-meszaros from the working folder)
//   --method  1 the primal QP simplex (QVRprimopt, the default), 2 the dual (QVRdualopt);
//             barrier the barrier without crossover (QVRbaropt), barrier-p and barrier-d the
//             barrier crossed over by the primal or dual QP simplex (QVRhybbaropt 'p', 'd').
//             The barrier runs on one thread unless --param 3016=N says otherwise; its lines
//             give the barrier iterations and the crossover's QP simplex iterations apart,
//             the crossover's pushes and exchanges (primal and dual summed), the seconds of the
//             QP crossover proper, and beside them a cold run of the same QP simplex method
//             (QVRprimopt for barrier-p, QVRdualopt for barrier-d) with its iterations and
//             seconds
//   --preind  QVR_PARAM_PREIND; default: the library's default
//   --tilim   time limit per model in seconds (QVR_PARAM_TILIM); default 300
//   --display QVR_PARAM_SIMDISPLAY with the log on the screen; default 0 (no log)
//   --param   any other parameter by number (repeatable): 1011=1 sets an integer, 1016=1e-7
//             (a point or an exponent) a double
//   --presolve-only  no solve: per model the time of the QP presolve that makes Q separable
//             (the barrier's presolve), the rows and columns that separation adds, the entries of
//             the factor of Q it uses, and the size of the presolved problem
//   model     run only the named models
//
// The objective constants of the files (the right-hand side of the objective row, which the
// MPS reader does not read) are added to the objectives, as the table's values hold them.
// A result is right when the status is optimal and |obj - value| / max(1, |value|) <= 1e-6.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "known_results.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "presolve/presolve.h"
#include "qovra.h"
#include "qp/qp_factor.h"
#include "qp_roads.h"
#include "qp_socp.h"
#include "qps_constant.h"
#include "solve/qp_presolve.h"

namespace {

// The --method values of the barrier roads, beside 1 and 2 of the QP simplex.
enum BenchMethod : int { BAR_ONLY = 'n', BAR_PRIMAL = 'p', BAR_DUAL = 'd' };

struct Options {
    std::string data = "../shared/data/maros-meszaros";
    int method = 1;
    int preind = -1;
    double tilim = 300.0;
    int display = 0;
    bool presolve_only = false;
    std::vector<std::pair<int, std::string>> params;   // --param NUM=VALUE, in order
    std::vector<std::string> only;
};

bool parse(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const bool has_value = i + 1 < argc;
        if (!std::strcmp(a, "--data") && has_value) {
            o->data = argv[++i];
        } else if (!std::strcmp(a, "--method") && has_value) {
            const char *m = argv[++i];
            if (!std::strcmp(m, "barrier")) o->method = BAR_ONLY;
            else if (!std::strcmp(m, "barrier-p")) o->method = BAR_PRIMAL;
            else if (!std::strcmp(m, "barrier-d")) o->method = BAR_DUAL;
            else if (!std::strcmp(m, "1") || !std::strcmp(m, "2")) o->method = std::atoi(m);
            else return false;
        } else if (!std::strcmp(a, "--preind") && has_value) {
            o->preind = std::atoi(argv[++i]);
        } else if (!std::strcmp(a, "--display") && has_value) {
            o->display = std::atoi(argv[++i]);
        } else if (!std::strcmp(a, "--param") && has_value) {
            const char *v = argv[++i];
            const char *eq = std::strchr(v, '=');
            if (!eq) return false;
            o->params.emplace_back(std::atoi(v), eq + 1);
        } else if (!std::strcmp(a, "--presolve-only")) {
            o->presolve_only = true;
        } else if (!std::strcmp(a, "--tilim") && has_value) {
            o->tilim = std::atof(argv[++i]);
        } else if (a[0] == '-') {
            return false;
        } else {
            o->only.push_back(a);
        }
    }
    return true;
}

// What the results lines of one run tell about its presolve.
struct PresolveSeen {
    double seconds = -1.0;     // "Presolve time"; negative when not printed
    int rows = -1, cols = -1;  // the presolved problem; -1 until a summary line gives them
    int orig_rows = 0, orig_cols = 0;
    std::string line;          // the text so far of a line still being printed
    bool echo = false;         // the log goes to the screen as well
    // The QP crossover proper, from its heading to its last counter line, summed over the
    // crossovers of the run.
    double xover_seconds = 0.0;
    std::chrono::steady_clock::time_point xover_start;
};

void read_results(void *handle, const char *text) {
    PresolveSeen *s = static_cast<PresolveSeen *>(handle);
    if (s->echo) std::fputs(text, stdout);
    s->line += text;
    if (s->line.empty() || s->line.back() != '\n') return;
    const char *l = s->line.c_str();
    double t = 0.0;
    int r = 0, c = 0;
    char kind[8] = {};
    if (std::sscanf(l, "Presolve time = %lf", &t) == 1) s->seconds = t;
    else if (std::sscanf(l, "Reduced %7s has %d rows, %d columns", kind, &r, &c) == 3)
        s->rows = r, s->cols = c;
    else if (!std::strncmp(l, "All rows and columns eliminated.", 32))
        s->rows = s->cols = 0;
    else if (std::strstr(l, "presolve or aggregator reductions."))
        s->rows = s->orig_rows, s->cols = s->orig_cols;
    else if (!std::strcmp(l, "\nQP crossover.\n"))
        s->xover_start = std::chrono::steady_clock::now();
    else if (!std::strncmp(l, "  Dual  :  ", 11))
        s->xover_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                          s->xover_start)
                                .count();
    s->line.clear();
}

bool wanted(const Options &o, const std::string &name) {
    if (o.only.empty()) return true;
    for (const std::string &s : o.only)
        if (s == name) return true;
    return false;
}

// The model at path in a new problem of env; NULL, with a line saying so and env closed, when
// it cannot be read.
QVRLPptr read_model(QVRENVptr *env, const std::string &name, const std::string &path) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(*env, &status, name.c_str());
    status = lp ? QVRreadcopyprob(*env, lp, path.c_str(), nullptr) : status;
    if (!status) return lp;
    std::printf("%-10s cannot be read (%d)\n", name.c_str(), status);
    QVRfreeprob(*env, &lp);
    QVRcloseQOVRA(env);
    return nullptr;
}

// The QP presolve of every model: time, lines added, factor entries, presolved size.
int presolve_only(const Options &o, const std::vector<KnownResult> &known) {
    std::printf("QP presolve with Q made separable\n");
    std::printf("%-10s %7s %7s %8s %8s %9s %7s %7s %8s  %s\n", "model", "rows", "cols", "q_nz",
                "added", "factor_nz", "p_rows", "p_cols", "pre_ms", "verdict");
    int fast = 0, total = 0;
    double seconds = 0.0;
    for (const KnownResult &k : known) {
        if (!wanted(o, k.name)) continue;
        ++total;
        int status = 0;
        QVRENVptr env = QVRopenQOVRA(&status);
        if (!env) continue;
        if (o.preind >= 0) QVRsetintparam(env, QVR_PARAM_PREIND, o.preind);
        const std::string path = o.data + "/" + k.name + ".qps.gz";
        QVRLPptr lp = read_model(&env, k.name, path);
        if (!lp) continue;
        const int rows = QVRgetnumrows(env, lp), cols = QVRgetnumcols(env, lp);
        const int qnz = QVRgetnumqpnz(env, lp);
        // The factor's entries, from a factoring of its own outside the timed presolve.
        int factor_nz = 0;
        if (!lp->qp->qmatrix->separable && qp_factor(env, lp->qp, lp->data->objsen) == 0)
            factor_nz = lp->qp->qfactor->nfactnz;
        qp_factor_free(&lp->qp->qfactor);
        const auto t0 = std::chrono::steady_clock::now();
        status = qp_presolve(env, lp);
        const double sec =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const PresolveData *p = lp->presolve;
        const Problem *red = p ? p->reduced : nullptr;
        const int added = p ? p->q_added_cols : 0;
        const int prows = !p ? rows : red ? red->data->rows : 0;
        const int pcols = !p ? cols : red ? red->data->cols : 0;
        const bool ok = status == 0 && sec < 0.05;
        fast += ok;
        seconds += sec;
        std::printf("%-10s %7d %7d %8d %8d %9d %7d %7d %8.2f  %s", k.name.c_str(), rows, cols,
                    qnz, added, factor_nz, prows, pcols, 1e3 * sec, ok ? "ok" : "SLOW");
        if (status) std::printf(" (error %d)", status);
        std::printf("\n");
        std::fflush(stdout);
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
    }
    std::printf("total: %d of %d under 50 ms, %.1f ms\n", fast, total, 1e3 * seconds);
    return fast == total ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && !std::strcmp(argv[1], "--socp")) return bench_qp_socp(argc, argv);
    for (int a = 1; a < argc; ++a)
        if (!std::strcmp(argv[a], "--roads") || !std::strcmp(argv[a], "--miqp"))
            return bench_qp_roads(argc, argv);
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: bench_qp [--data DIR] "
                             "[--method 1|2|barrier|barrier-p|barrier-d] [--preind 0|1] "
                             "[--tilim SEC] [--display N] [--param NUM=VALUE ...] [--presolve-only] "
                             "[model ...]\n");
        return 2;
    }
    std::vector<KnownResult> known;
    if (!read_known_results(o.data + "/optimal.tsv", &known)) {
        std::fprintf(stderr, "bench_qp: cannot read %s/optimal.tsv\n", o.data.c_str());
        return 1;
    }
    if (o.presolve_only) return presolve_only(o, known);
    const bool barrier = o.method != 1 && o.method != 2;
    const char *road = o.method == 1            ? "QP simplex, method 1 (primal)"
                       : o.method == 2          ? "QP simplex, method 2 (dual)"
                       : o.method == BAR_ONLY   ? "Barrier, no crossover"
                       : o.method == BAR_PRIMAL ? "Barrier, primal QP simplex crossover"
                                                : "Barrier, dual QP simplex crossover";
    std::printf("%s%s\n", road, o.preind >= 0 ? (o.preind ? ", presolve on" : ", presolve off") : "");
    std::printf("%-10s %7s %7s %8s %7s %7s %8s %4s %18s %9s ", "model", "rows", "cols", "q_nz",
                "p_rows", "p_cols", "pre_sec", "stat", "objective", "rel_err");
    const bool crossed = o.method == BAR_PRIMAL || o.method == BAR_DUAL;
    if (barrier) std::printf("%7s %8s ", "bar_its", "xov_its");
    if (crossed) std::printf("%6s %6s %8s %8s %8s ", "push", "exch", "xov_sec", "cold_its",
                             "cold_sec");
    else std::printf("%8s ", "iters");
    std::printf("%8s  %s\n", "sec", "verdict");
    int right = 0, total = 0;
    long iterations = 0, bar_iterations = 0, pushes = 0, exchanges = 0, cold_iterations = 0;
    double xover_seconds = 0.0, cold_seconds = 0.0;
    int fewer = 0;
    double seconds = 0.0, worst = 0.0, presolve_seconds = 0.0;
    for (const KnownResult &k : known) {
        if (!wanted(o, k.name)) continue;
        ++total;
        int status = 0;
        QVRENVptr env = QVRopenQOVRA(&status);
        if (!env) {
            std::printf("%-10s cannot open an environment (%d)\n", k.name.c_str(), status);
            continue;
        }
        if (o.preind >= 0) QVRsetintparam(env, QVR_PARAM_PREIND, o.preind);
        QVRsetdblparam(env, QVR_PARAM_TILIM, o.tilim);
        if (barrier) QVRsetintparam(env, QVR_PARAM_BARTHREADS, 1);
        for (const auto &[num, value] : o.params) {
            // A value with a point or an exponent sets a double parameter, else an integer.
            if (value.find_first_of(".eE") != std::string::npos)
                QVRsetdblparam(env, num, std::atof(value.c_str()));
            else
                QVRsetintparam(env, num, std::atoi(value.c_str()));
        }
        // The results lines are read for the presolve figures, and echoed with --display.
        PresolveSeen seen;
        seen.echo = o.display != 0;
        QVRCHANNELptr results = nullptr;
        QVRgetchannels(env, &results, nullptr, nullptr, nullptr);
        QVRaddfuncdest(env, results, &seen, read_results);
        QVRsetintparam(env, QVR_PARAM_SIMDISPLAY, o.display ? o.display : 1);
        const std::string path = o.data + "/" + k.name + ".qps.gz";
        QVRLPptr lp = read_model(&env, k.name, path);
        if (!lp) continue;
        const int rows = QVRgetnumrows(env, lp), cols = QVRgetnumcols(env, lp);
        const int qnz = QVRgetnumqpnz(env, lp);
        seen.orig_rows = rows;
        seen.orig_cols = cols;
        const auto t0 = std::chrono::steady_clock::now();
        switch (o.method) {
        case 1: status = QVRprimopt(env, lp); break;
        case 2: status = QVRdualopt(env, lp); break;
        case BAR_ONLY: status = QVRbaropt(env, lp); break;
        default: status = QVRhybbaropt(env, lp, o.method); break;
        }
        const double sec =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const int stat = QVRgetstat(env, lp);
        double obj = 0.0;
        QVRgetobjval(env, lp, &obj);
        obj += qps_objective_constant(path);
        // The barrier's own iterations apart; the simplex count is the crossover's.
        const int bar_its = barrier ? QVRgetbaritcnt(env, lp) : 0;
        const int its = o.method == BAR_ONLY ? 0 : QVRgetitcnt(env, lp);
        const int push = crossed ? QVRgetcrossppushcnt(env, lp) + QVRgetcrossdpushcnt(env, lp) : 0;
        const int exch = crossed ? QVRgetcrosspexchcnt(env, lp) + QVRgetcrossdexchcnt(env, lp) : 0;
        int cold_its = 0;
        double cold_sec = 0.0;
        if (crossed) {
            // The same QP simplex method from its ordinary start, on a copy read afresh.
            // Its lines must not change the presolve figures of the run measured.
            const PresolveSeen kept = seen;
            QVRLPptr cold = read_model(&env, k.name, path);
            if (!cold) continue;
            const auto c0 = std::chrono::steady_clock::now();
            if (o.method == BAR_PRIMAL) QVRprimopt(env, cold);
            else QVRdualopt(env, cold);
            cold_sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
            cold_its = QVRgetitcnt(env, cold);
            QVRfreeprob(env, &cold);
            seen = kept;
        }
        const double value = std::atof(k.value.c_str());
        const double rel = std::fabs(obj - value) / std::fmax(1.0, std::fabs(value));
        const bool ok = status == 0 && stat == 1 && rel <= 1e-6;
        right += ok;
        iterations += its;
        bar_iterations += bar_its;
        seconds += sec;
        if (status == 0 && stat == 1) worst = std::fmax(worst, rel);
        std::printf("%-10s %7d %7d %8d ", k.name.c_str(), rows, cols, qnz);
        if (seen.rows >= 0) std::printf("%7d %7d ", seen.rows, seen.cols);
        else std::printf("%7s %7s ", "-", "-");
        if (seen.seconds >= 0.0) {
            std::printf("%8.3f ", seen.seconds);
            presolve_seconds += seen.seconds;
        } else {
            std::printf("%8s ", "-");
        }
        std::printf("%4d %18.9e %9.2e ", stat, obj, rel);
        if (barrier) std::printf("%7d %8d ", bar_its, its);
        if (crossed) {
            std::printf("%6d %6d %8.3f %8d %8.3f ", push, exch, seen.xover_seconds, cold_its,
                        cold_sec);
            pushes += push;
            exchanges += exch;
            xover_seconds += seen.xover_seconds;
            cold_iterations += cold_its;
            cold_seconds += cold_sec;
            fewer += its < cold_its;
        }
        else std::printf("%8d ", its);
        std::printf("%8.3f  %s", sec, ok ? "right" : "WRONG");
        if (status) std::printf(" (error %d)", status);
        std::printf("\n");
        std::fflush(stdout);
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
    }
    if (crossed)
        std::printf("crossover: %ld pushes, %ld exchanges, %.3f sec; cold QP simplex %ld "
                    "iterations, %.3f sec; fewer iterations than cold on %d of %d\n",
                    pushes, exchanges, xover_seconds, cold_iterations, cold_seconds, fewer, total);
    if (barrier)
        std::printf("total: %d of %d right, %ld barrier and %ld crossover iterations, %.3f sec "
                    "(presolve %.3f sec), largest relative error %.2e\n",
                    right, total, bar_iterations, iterations, seconds, presolve_seconds, worst);
    else
        std::printf("total: %d of %d right, %ld iterations, %.3f sec (presolve %.3f sec), "
                    "largest relative error %.2e\n",
                    right, total, iterations, seconds, presolve_seconds, worst);
    return right == total ? 0 : 1;
}
