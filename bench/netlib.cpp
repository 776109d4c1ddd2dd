// Solves every model listed in the netlib folder's optimal.tsv through the public interface with
// each LP method asked for, checks each result against the table and prints one table per
// method (a line per model and a total), then a summary with one line per method.
//
// Usage: bench_netlib [--data DIR] [--preind 0|1] [--methods LIST | --method N] [--roundtrip]
//                     [--ppriind N] [--craind N] [--tilim SEC] [--param NUM=VALUE ...] [model ...]
//   --data    the folder holding optimal.tsv and the .mps.gz files (default: ../shared/data/netlib
//             from the working folder, else from the repository above the executable's folder)
//   --preind  QVR_PARAM_PREIND, presolve off (0) or on (1); default: the library's default
//   --methods QVR_PARAM_LPMETHOD values separated by commas (default 2,1,4,5,6); the barrier (4)
//             crosses over by BARCROSSALG (--param 3018=-1 for none), sifting (5) runs with
//             SIFTALG 2 and concurrent (6) with THREADS 2; a method the library refuses is
//             refused here before any model runs
//   --method  one method alone, as --methods N (0 is the automatic choice, 3 the hybrid network
//             optimiser finishing with the dual simplex); sifting's work
//             method by --param 1077=N, the race's threads by --param 1067=N (each race writes
//             clone<i>.log into the working folder)
//   --roundtrip  afterwards reads each model, writes it as MPS, LP and SAV, plain and .gz,
//             reads each file back and solves it with the dual simplex: the same status and
//             optimum as the model read directly (SAV, being exact, the same objective and
//             iteration count). A model whose names an LP file cannot hold is written there
//             with generic names (RLP), and its line says so
//   --ppriind QVR_PARAM_PPRIIND, the primal pricing kind; default: the library's default
//   --craind  QVR_PARAM_CRAIND, the crash ordering (-1, 0 or 1); default: the library's default
//   --tilim   time limit per model in seconds (QVR_PARAM_TILIM); default 300
//   --param   any other parameter by number (repeatable): 1003=0 sets an integer, 1081=1e75
//             (a point or an exponent) a double
//   model     run only the named models
//
// With presolve on, each model is first presolved on its own (as the chosen method would) to
// show the reduced problem's rows, columns and nonzeros and the presolve time in milliseconds
// (columns p_rows, p_cols, p_nz and pre_ms; "-" when presolve left no reduced problem); that
// copy is discarded and the solve presolves again, so the sec column is the whole solve.
//
// The summary's shifted geometric mean of seconds is exp(mean(log(sec + 0.01))) - 0.01, so
// that the many models solved in a millisecond do not weigh as much as the few slow ones.
//
// A result is right when |obj - value| / max(1, |value|) < 1e-6, or when the status is the
// table's infeasible / unbounded, or, for the barrier only, "infeasible or unbounded" (4, which
// presolve may give and the barrier does not refine) for either. Wrong: a finished solve with another answer. Failed:
// an error code, a model that cannot be read, a solve stopped by a limit, or a barrier status
// past 13 (an objective limit or an unbounded optimal face, which decide nothing alone).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "data_folder.h"
#include "io/lp_format.h"
#include "known_results.h"
#include "qovra.h"

namespace {

// Models whose table value is not the optimum of the model as the library reads it. They are
// judged by the gap between the primal objective and the dual bound of the solver's own duals
// instead, and the rel_err column shows that gap.
const char *const kJudgedByDualBound[] = {
    "greenbea",   // published optimum known to be off (-7.2462405908e+07)
    "80bau3b",    // published optimum known to be off (9.8722419241e+05)
    "e226",       // the value counts an objective constant given as an RHS entry of the
                  // objective row, which the MPS reader ignores with a warning
};

constexpr double kTolerance = 1e-6;
constexpr double kInfinity = 1e20;   // the library's infinite bound
constexpr double kTimeShift = 0.01;  // seconds added before the summary's geometric mean

constexpr int kMethodDual = 2, kMethodSifting = 5, kMethodConcurrent = 6;

struct Options {
    std::string data;
    int preind = -1;   // -1: leave the library's default
    std::vector<int> methods = {2, 1, 4, 5, 6};   // QVR_PARAM_LPMETHOD values, one table each
    bool roundtrip = false;
    int ppriind = -2;   // -2: leave the library's default (-1 is a valid kind)
    int craind = -2;    // -2: leave the library's default
    double tilim = 300.0;
    std::vector<std::pair<int, std::string>> params;   // --param NUM=VALUE
    std::vector<std::string> only;
};

enum class Verdict { Ok, Wrong, Failed };

struct Row {
    int rows = 0, cols = 0, nz = 0;
    int error = 0;    // nonzero: the read or the solve returned this code
    int stat = 0;     // the solution status after the solve
    bool has_obj = false;
    double obj = 0.0;
    double rel_err = NAN;
    int iters = 0;
    double sec = 0.0;
    bool reduced = false;   // presolve left a reduced problem
    int red_rows = 0, red_cols = 0, red_nz = 0;
    double pre_sec = 0.0;   // the presolve on its own
    Verdict verdict = Verdict::Failed;
};

bool judged_by_dual_bound(const std::string &name) {
    for (const char *k : kJudgedByDualBound)
        if (name == k) return true;
    return false;
}


const char *status_word(int stat) {
    switch (stat) {
    case 1: return "optimal";
    case 2: return "unbounded";
    case 3: return "infeasible";
    case 4: return "inf_or_unbd";
    case 5: return "opt_unscaled";
    case 6: return "non_optimal";
    case 10: return "iter_limit";
    case 11: return "time_limit";
    case 12: return "obj_limit";
    case 13: return "aborted";
    case 20: return "opt_face_unbd";
    case 21: return "primal_objlim";
    case 22: return "dual_objlim";
    default: return "other";
    }
}

// A certificate of optimality from the solver's point x and duals pi alone: the larger of the
// worst primal violation (relative to max(1, |limit|)) and the relative gap between c'x and the
// Lagrangian bound of pi, min over the column box of (c - A'pi)'x plus min over the row limits
// of pi'r, with c - A'pi computed here from the model. Where a side the bound needs is
// infinite, a reduced cost or dual within 1e-6 of zero lowers the bound by its size times the
// point's value; a larger one makes the bound minus infinity, and the result infinite.
double dual_bound_gap(QVRENVptr env, QVRLPptr lp) {
    const double kDualTol = 1e-6;
    int m = QVRgetnumrows(env, lp), n = QVRgetnumcols(env, lp), nz = QVRgetnumnz(env, lp);
    int sen = QVRgetobjsen(env, lp);
    std::vector<double> c(n), x(n), lb(n), ub(n), val(std::max(nz, 1));
    std::vector<double> pi(m), rhs(m), rng(m), ax(m);
    std::vector<int> beg(n + 1), ind(std::max(nz, 1));
    std::vector<char> sense(m);
    int got = 0, surplus = 0;
    if (n > 0 && (QVRgetobj(env, lp, c.data(), 0, n - 1) || QVRgetx(env, lp, x.data(), 0, n - 1) ||
                  QVRgetlb(env, lp, lb.data(), 0, n - 1) || QVRgetub(env, lp, ub.data(), 0, n - 1) ||
                  QVRgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                             n - 1)))
        return NAN;
    beg[n] = got;
    if (m > 0 &&
        (QVRgetpi(env, lp, pi.data(), 0, m - 1) || QVRgetrhs(env, lp, rhs.data(), 0, m - 1) ||
         QVRgetsense(env, lp, sense.data(), 0, m - 1)))
        return NAN;
    // Range values exist only on a model with ranged rows.
    if (std::find(sense.begin(), sense.end(), 'R') != sense.end() &&
        QVRgetrngval(env, lp, rng.data(), 0, m - 1))
        return NAN;
    double primal = 0.0, bound = 0.0, violation = 0.0;
    auto violated = [&](double v, double lo, double hi) {
        if (v < lo) violation = std::max(violation, (lo - v) / std::max(1.0, std::fabs(lo)));
        if (v > hi) violation = std::max(violation, (v - hi) / std::max(1.0, std::fabs(hi)));
    };
    auto lowest = [&](double coef, double lo, double hi, double at) {
        double side = coef > 0 ? lo : hi;
        if (std::fabs(side) < kInfinity) return coef * side;
        return std::fabs(coef) <= kDualTol ? -std::fabs(coef * at) : -INFINITY;
    };
    for (int j = 0; j < n; ++j) {
        double d = sen * c[j];   // the minimisation form
        primal += d * x[j];
        for (int k = beg[j]; k < beg[j + 1]; ++k) {
            d -= sen * pi[ind[k]] * val[k];
            ax[ind[k]] += val[k] * x[j];
        }
        violated(x[j], lb[j], ub[j]);
        bound += lowest(d, lb[j], ub[j], x[j]);
    }
    for (int i = 0; i < m; ++i) {
        double lo = -kInfinity, hi = kInfinity;
        if (sense[i] == 'L') hi = rhs[i];
        else if (sense[i] == 'G') lo = rhs[i];
        else if (sense[i] == 'E') lo = hi = rhs[i];
        else lo = std::min(rhs[i], rhs[i] + rng[i]), hi = std::max(rhs[i], rhs[i] + rng[i]);
        violated(ax[i], lo, hi);
        bound += lowest(sen * pi[i], lo, hi, ax[i]);
    }
    double gap = std::fabs(primal - bound) / std::max(1.0, std::fabs(primal));
    return std::max(gap, violation);
}

void judge(const KnownResult &e, QVRENVptr env, QVRLPptr lp, int method, Row *r) {
    if (r->error) return;   // failed
    if (e.value == "infeasible" || e.value == "unbounded") {
        bool right = (e.value == "infeasible" && r->stat == 3) ||
                     (e.value == "unbounded" && r->stat == 2) ||
                     (method == 4 && r->stat == 4);
        r->verdict = right ? Verdict::Ok : (r->stat <= 6 ? Verdict::Wrong : Verdict::Failed);
        return;
    }
    if (r->stat != 1) {
        r->verdict = r->stat <= 6 ? Verdict::Wrong : Verdict::Failed;
        return;
    }
    if (judged_by_dual_bound(e.name)) {
        r->rel_err = dual_bound_gap(env, lp);
    } else {
        double value = std::strtod(e.value.c_str(), nullptr);
        r->rel_err = std::fabs(r->obj - value) / std::max(1.0, std::fabs(value));
    }
    r->verdict = r->rel_err < kTolerance ? Verdict::Ok : Verdict::Wrong;
}

// Presolves lp as the solve will, notes the reduced problem's size and the time, and discards
// the presolved copy again.
void presolve_alone(QVRENVptr env, QVRLPptr lp, int method, Row *r) {
    auto t0 = std::chrono::steady_clock::now();
    // The hybrid network optimiser (3) presolves in a mode of its own, -1.
    const int mode = method == 1 || method == 4 ? method : method == 3 ? -1 : 2;
    int status = QVRpresolve(env, lp, mode);
    r->pre_sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    QVRLPptr red = nullptr;
    if (!status && !QVRgetredlp(env, lp, &red) && red) {
        r->reduced = true;
        r->red_rows = QVRgetnumrows(env, red);
        r->red_cols = QVRgetnumcols(env, red);
        r->red_nz = QVRgetnumnz(env, red);
    }
    QVRfreepresolve(env, lp);
}

std::string model_path(const Options &opt, const std::string &name) {
    std::string path = opt.data + "/" + name + ".mps.gz";
    return file_exists(path) ? path : opt.data + "/" + name + ".mps";
}

Row run_model(QVRENVptr env, const Options &opt, int method, const KnownResult &e) {
    Row r;
    std::string path = model_path(opt, e.name);
    QVRLPptr lp = QVRcreateprob(env, &r.error, e.name.c_str());
    if (!lp) return r;
    r.error = QVRreadcopyprob(env, lp, path.c_str(), nullptr);
    if (!r.error) {
        r.rows = QVRgetnumrows(env, lp);
        r.cols = QVRgetnumcols(env, lp);
        r.nz = QVRgetnumnz(env, lp);
        int preind = 0;
        QVRgetintparam(env, QVR_PARAM_PREIND, &preind);
        if (preind) presolve_alone(env, lp, method, &r);
        auto t0 = std::chrono::steady_clock::now();
        r.error = QVRlpopt(env, lp);
        r.sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.stat = QVRgetstat(env, lp);
        int solntype = 0;
        if (!r.error && !QVRsolninfo(env, lp, nullptr, &solntype, nullptr, nullptr) && solntype)
            r.iters = QVRgetitcnt(env, lp);
        // An infeasible or unbounded end leaves a basic solution with an objective of no meaning.
        if (!r.error && r.stat != 2 && r.stat != 3 && r.stat != 4 &&
            !QVRsolninfo(env, lp, nullptr, &solntype, nullptr, nullptr) && solntype)
            r.has_obj = QVRgetobjval(env, lp, &r.obj) == 0;
        judge(e, env, lp, method, &r);
    }
    QVRfreeprob(env, &lp);
    return r;
}

bool parse_options(int argc, char **argv, Options *opt) {
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        bool has_value = k + 1 < argc;
        if (a == "--data" && has_value) opt->data = argv[++k];
        else if (a == "--preind" && has_value) opt->preind = std::atoi(argv[++k]);
        else if (a == "--method" && has_value) opt->methods = {std::atoi(argv[++k])};
        else if (a == "--methods" && has_value) {
            opt->methods.clear();
            for (const char *p = argv[++k]; *p;) {
                char *end = nullptr;
                long m = std::strtol(p, &end, 10);
                if (end == p || (*end && *end != ',')) return false;
                opt->methods.push_back(static_cast<int>(m));
                p = *end ? end + 1 : end;
            }
            if (opt->methods.empty()) return false;
        }
        else if (a == "--roundtrip") opt->roundtrip = true;
        else if (a == "--ppriind" && has_value) opt->ppriind = std::atoi(argv[++k]);
        else if (a == "--craind" && has_value) opt->craind = std::atoi(argv[++k]);
        else if (a == "--tilim" && has_value) opt->tilim = std::atof(argv[++k]);
        else if (a == "--param" && has_value) {
            const std::string pv = argv[++k];
            const size_t eq = pv.find('=');
            if (eq == std::string::npos) return false;
            opt->params.emplace_back(std::atoi(pv.substr(0, eq).c_str()), pv.substr(eq + 1));
        }
        else if (!a.empty() && a[0] != '-') opt->only.push_back(a);
        else return false;
    }
    return true;
}

const char *method_name(int method) {
    switch (method) {
    case 0: return "automatic";
    case 1: return "primal";
    case 2: return "dual";
    case 3: return "network";
    case 4: return "barrier";
    case 5: return "sifting";
    case 6: return "concurrent";
    default: return "other";
    }
}

// Sets the options' parameters and the method's own on env; 0 or the first failing code.
int configure(QVRENVptr env, const Options &opt, int method) {
    int status = QVRsetdefaults(env);
    if (!status && opt.preind >= 0) status = QVRsetintparam(env, QVR_PARAM_PREIND, opt.preind);
    if (!status) status = QVRsetintparam(env, QVR_PARAM_LPMETHOD, method);
    if (!status && method == kMethodSifting) status = QVRsetintparam(env, QVR_PARAM_SIFTALG, 2);
    if (!status && method == kMethodConcurrent) status = QVRsetintparam(env, QVR_PARAM_THREADS, 2);
    if (!status && opt.ppriind >= -1) status = QVRsetintparam(env, QVR_PARAM_PPRIIND, opt.ppriind);
    if (!status && opt.craind >= -1) status = QVRsetintparam(env, QVR_PARAM_CRAIND, opt.craind);
    if (!status) status = QVRsetdblparam(env, QVR_PARAM_TILIM, opt.tilim);
    for (const auto &[num, value] : opt.params) {
        if (status) break;
        // A value written with a point or an exponent sets a double parameter.
        if (value.find_first_of(".eE") == std::string::npos)
            status = QVRsetintparam(env, num, std::atoi(value.c_str()));
        else
            status = QVRsetdblparam(env, num, std::atof(value.c_str()));
    }
    return status;
}

// Whether the library has an engine for the method: a one-column LP solved with it is not
// refused as an invalid method.
bool method_available(QVRENVptr env, int method) {
    int status = QVRsetintparam(env, QVR_PARAM_LPMETHOD, method);
    QVRLPptr lp = status ? nullptr : QVRcreateprob(env, &status, "probe");
    if (!lp) return false;
    const double obj = 1.0, rhs = 1.0, val = 1.0, lb = 0.0, ub = kInfinity;
    const int beg = 0, cnt = 1, ind = 0;
    status = QVRcopylp(env, lp, 1, 1, 1, &obj, &rhs, "G", &beg, &cnt, &ind, &val, &lb, &ub,
                       nullptr);
    if (!status) status = QVRlpopt(env, lp);
    QVRfreeprob(env, &lp);
    return status != 1292;   // the code of a method without an engine
}

struct MethodTotals {
    int method = 0;
    int models = 0, ok = 0, wrong = 0, failed = 0;
    double sum_sec = 0.0, sum_shifted_log = 0.0;
    long iters = 0;
};

// One table: every model of the table (or the ones named) with one method.
MethodTotals run_method(QVRENVptr env, const Options &opt, int method,
                        const std::vector<KnownResult> &table) {
    MethodTotals t;
    t.method = method;
    int preind = 0, ppriind = 0, craind = 0;
    QVRgetintparam(env, QVR_PARAM_PREIND, &preind);
    QVRgetintparam(env, QVR_PARAM_CRAIND, &craind);
    QVRgetintparam(env, QVR_PARAM_PPRIIND, &ppriind);
    std::printf("# netlib  %s  PREIND %d  LPMETHOD %d  PPRIIND %d  CRAIND %d  TILIM %g s\n",
                method_name(method), preind, method, ppriind, craind, opt.tilim);
    std::printf("%-9s %6s %6s %7s  %6s %6s %7s %8s  %-12s %18s %8s %7s %8s  %s\n", "model",
                "rows", "cols", "nz", "p_rows", "p_cols", "p_nz", "pre_ms", "status",
                "objective", "rel_err", "iters", "sec", "check");
    double sum_log = 0.0, sum_pre = 0.0;
    long red_rows = 0, red_cols = 0, red_nz = 0;
    for (const KnownResult &e : table) {
        if (!opt.only.empty() && std::find(opt.only.begin(), opt.only.end(), e.name) == opt.only.end())
            continue;
        Row r = run_model(env, opt, method, e);
        char stat[32], obj[32] = "-", err[16] = "-";
        if (r.error) std::snprintf(stat, sizeof stat, "error_%d", r.error);
        else std::snprintf(stat, sizeof stat, "%s", status_word(r.stat));
        if (r.has_obj) std::snprintf(obj, sizeof obj, "%.10e", r.obj);
        if (!std::isnan(r.rel_err)) std::snprintf(err, sizeof err, "%.0e", r.rel_err);
        const char *check = r.verdict == Verdict::Ok ? "ok" : r.verdict == Verdict::Wrong ? "WRONG" : "FAILED";
        char prows[16] = "-", pcols[16] = "-", pnz[16] = "-";
        if (r.reduced) {
            std::snprintf(prows, sizeof prows, "%d", r.red_rows);
            std::snprintf(pcols, sizeof pcols, "%d", r.red_cols);
            std::snprintf(pnz, sizeof pnz, "%d", r.red_nz);
        }
        std::printf("%-9s %6d %6d %7d  %6s %6s %7s %8.3f  %-12s %18s %8s %7d %8.3f  %s%s\n",
                    e.name.c_str(), r.rows, r.cols, r.nz, prows, pcols, pnz, 1e3 * r.pre_sec, stat, obj,
                    err, r.iters, r.sec, check,
                    judged_by_dual_bound(e.name) ? " (dual bound)" : "");
        std::fflush(stdout);
        ++t.models;
        t.ok += r.verdict == Verdict::Ok;
        t.wrong += r.verdict == Verdict::Wrong;
        t.failed += r.verdict == Verdict::Failed;
        t.sum_sec += r.sec;
        t.iters += r.iters;
        t.sum_shifted_log += std::log(r.sec + kTimeShift);
        sum_pre += r.pre_sec;
        // A model without a reduced problem counts with its own size.
        red_rows += r.reduced ? r.red_rows : r.rows;
        red_cols += r.reduced ? r.red_cols : r.cols;
        red_nz += r.reduced ? r.red_nz : r.nz;
        // Times under 0.1 ms count as 0.1 ms, so the mean does not follow the clock's noise.
        sum_log += std::log(std::max(r.sec, 1e-4));
    }
    std::printf("TOTAL     models %d  ok %d  wrong %d  failed %d  sum %.2f s  geomean %.4f s\n",
                t.models, t.ok, t.wrong, t.failed, t.sum_sec,
                t.models ? std::exp(sum_log / t.models) : 0.0);
    if (preind)
        std::printf("PRESOLVE  rows %ld  cols %ld  nz %ld  sum %.1f ms\n", red_rows, red_cols,
                    red_nz, 1e3 * sum_pre);
    std::printf("\n");
    return t;
}

void print_summary(const std::vector<MethodTotals> &all) {
    std::printf("# summary  (sgm: shifted geometric mean of seconds, shift %g s)\n", kTimeShift);
    std::printf("%-11s %6s %6s %6s %6s %9s %9s %9s\n", "method", "models", "right", "wrong",
                "failed", "sec", "sgm", "iters");
    for (const MethodTotals &t : all)
        std::printf("%-11s %6d %6d %6d %6d %9.3f %9.5f %9ld\n", method_name(t.method), t.models,
                    t.ok, t.wrong, t.failed, t.sum_sec,
                    t.models ? std::exp(t.sum_shifted_log / t.models) - kTimeShift : 0.0,
                    t.iters);
    std::printf("\n");
}

// ---- Round trips through the model file formats ----------------------------------------------

const char *const kFormats[] = {"mps", "mps.gz", "lp", "lp.gz", "sav", "sav.gz"};

struct Solved {
    int error = 0;   // nonzero: the read, the write or the solve returned this code
    int rows = 0, cols = 0, nz = 0;
    int stat = 0;
    double obj = NAN;
    int iters = 0;
};

// Solves lp (already read) with env's settings and fills the status, objective and count.
void solve_read(QVRENVptr env, QVRLPptr lp, Solved *s) {
    s->rows = QVRgetnumrows(env, lp);
    s->cols = QVRgetnumcols(env, lp);
    s->nz = QVRgetnumnz(env, lp);
    s->error = QVRlpopt(env, lp);
    if (s->error) return;
    s->stat = QVRgetstat(env, lp);
    int solntype = 0;
    if (!QVRsolninfo(env, lp, nullptr, &solntype, nullptr, nullptr) && solntype)
        s->iters = QVRgetitcnt(env, lp);
    if (s->stat == 1 && QVRgetobjval(env, lp, &s->obj)) s->obj = NAN;
}

Solved read_and_solve(QVRENVptr env, const std::string &path) {
    Solved s;
    QVRLPptr lp = QVRcreateprob(env, &s.error, "roundtrip");
    if (!lp) return s;
    s.error = QVRreadcopyprob(env, lp, path.c_str(), nullptr);
    if (!s.error) solve_read(env, lp, &s);
    QVRfreeprob(env, &lp);
    return s;
}

int ranged_rows(QVRENVptr env, QVRLPptr lp) {
    const int m = QVRgetnumrows(env, lp);
    std::vector<char> sense(std::max(m, 1));
    if (m == 0 || QVRgetsense(env, lp, sense.data(), 0, m - 1)) return 0;
    return static_cast<int>(std::count(sense.begin(), sense.begin() + m, 'R'));
}

// The folder the written files go to; removed again at the end.
std::string make_scratch_folder() {
    char dir[] = "/tmp/bench_netlib_XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

// Every model read directly, written in each format before any solve, and read back: the same
// counts, status and optimum (to the bench's tolerance; SAV exactly, with the same iterations).
int run_roundtrip(QVRENVptr env, const Options &opt, const std::vector<KnownResult> &table,
                  const std::string &scratch) {
    std::printf("# round trip  written, read back and solved with the dual simplex; each format's "
                "column: rel_err of the optimum or what differs\n");
    std::printf("%-9s %-12s %18s", "model", "status", "objective");
    for (const char *f : kFormats) std::printf(" %8s", f);
    std::printf("  check\n");
    int models = 0, bad = 0, through_rlp = 0;
    for (const KnownResult &e : table) {
        if (!opt.only.empty() && std::find(opt.only.begin(), opt.only.end(), e.name) == opt.only.end())
            continue;
        ++models;
        Solved direct;
        std::vector<std::string> written;
        QVRLPptr lp = QVRcreateprob(env, &direct.error, e.name.c_str());
        if (lp) direct.error = QVRreadcopyprob(env, lp, model_path(opt, e.name).c_str(), nullptr);
        int write_error[std::size(kFormats)] = {};
        // Names an LP file cannot hold ("0001", "E1", "R-1") go through RLP's generic names,
        // decided by the reader's own rules before anything is written.
        int lp_names = 1;
        if (lp && !direct.error) direct.error = lpf_names_readable(env, lp, &lp_names);
        // An LP file holds a ranged row as an equality with a range column of its own.
        const int ranged = lp && !direct.error ? ranged_rows(env, lp) : 0;
        for (size_t f = 0; lp && !direct.error && f < std::size(kFormats); ++f) {
            written.push_back(scratch + "/" + e.name + "." + kFormats[f]);
            const bool lp_file = std::strncmp(kFormats[f], "lp", 2) == 0;
            write_error[f] = QVRwriteprob(env, lp, written.back().c_str(),
                                          lp_file && !lp_names ? "RLP" : nullptr);
        }
        through_rlp += !direct.error && !lp_names;
        if (lp && !direct.error) solve_read(env, lp, &direct);
        if (lp) QVRfreeprob(env, &lp);
        char obj[32] = "-";
        if (!std::isnan(direct.obj)) std::snprintf(obj, sizeof obj, "%.10e", direct.obj);
        std::printf("%-9s %-12s %18s", e.name.c_str(),
                    direct.error ? "error" : status_word(direct.stat), obj);
        bool right = !direct.error;
        for (size_t f = 0; f < std::size(kFormats); ++f) {
            char cell[32] = "-";
            if (direct.error) {
                std::printf(" %8s", cell);
                continue;
            }
            Solved back;
            if (write_error[f]) back.error = write_error[f];
            else back = read_and_solve(env, written[f]);
            const bool exact = std::strncmp(kFormats[f], "sav", 3) == 0;
            bool same = false;
            const int extra = std::strncmp(kFormats[f], "lp", 2) == 0 ? ranged : 0;
            if (back.error) std::snprintf(cell, sizeof cell, "err_%d", back.error);
            else if (back.rows != direct.rows || back.cols != direct.cols + extra ||
                     back.nz != direct.nz + extra)
                std::snprintf(cell, sizeof cell, "size");
            else if (back.stat != direct.stat) std::snprintf(cell, sizeof cell, "stat_%d", back.stat);
            else if (direct.stat != 1) {
                std::snprintf(cell, sizeof cell, "same");
                same = true;
            }
            else {
                double rel = std::fabs(back.obj - direct.obj) / std::max(1.0, std::fabs(direct.obj));
                if (exact && (back.obj != direct.obj || back.iters != direct.iters))
                    std::snprintf(cell, sizeof cell, "inexact");
                else if (!(rel < kTolerance)) std::snprintf(cell, sizeof cell, "%.0e!", rel);
                else {
                    std::snprintf(cell, sizeof cell, "%.0e", rel);
                    same = true;
                }
            }
            right = right && same;
            std::printf(" %8s", cell);
        }
        for (const std::string &path : written) std::remove(path.c_str());
        std::printf("  %s%s\n", right ? "ok" : "WRONG", !direct.error && !lp_names ? " (lp as rlp)" : "");
        std::fflush(stdout);
        bad += !right;
    }
    std::printf("ROUNDTRIP models %d  ok %d  wrong %d  lp written as rlp %d\n", models,
                models - bad, bad, through_rlp);
    return bad;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!parse_options(argc, argv, &opt)) {
        std::fprintf(stderr, "usage: bench_netlib [--data DIR] [--preind 0|1] "
                             "[--methods LIST | --method N] [--roundtrip] [--ppriind N] "
                             "[--craind N] [--tilim SEC] [--param NUM=VALUE ...] [model ...]\n");
        return 2;
    }
    if (opt.data.empty()) opt.data = bench_data_folder("../shared/data/netlib");
    std::vector<KnownResult> table;
    if (!read_known_results(opt.data + "/optimal.tsv", &table)) {
        std::fprintf(stderr, "bench_netlib: no %s/optimal.tsv\n", opt.data.c_str());
        return 2;
    }

    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    QVRCHANNELptr error = nullptr;
    QVRgetchannels(env, nullptr, nullptr, &error, nullptr);
    QVRaddfpdest(env, error, stderr);
    for (int method : opt.methods) {
        if (configure(env, opt, method) || !method_available(env, method)) {
            std::fprintf(stderr, "bench_netlib: method %d (%s) is not available\n", method,
                         method_name(method));
            QVRcloseQOVRA(&env);
            return 2;
        }
    }
    for (const auto &[num, value] : opt.params)
        std::printf("# parameter %d = %s\n", num, value.c_str());

    std::vector<MethodTotals> totals;
    bool all_right = true;
    for (int method : opt.methods) {
        configure(env, opt, method);
        totals.push_back(run_method(env, opt, method, table));
        all_right = all_right && !totals.back().wrong && !totals.back().failed;
    }
    print_summary(totals);
    if (opt.roundtrip) {
        std::string scratch = make_scratch_folder();
        if (scratch.empty() || configure(env, opt, kMethodDual)) {
            std::fprintf(stderr, "bench_netlib: no scratch folder for the round trips\n");
            all_right = false;
        } else {
            all_right = run_roundtrip(env, opt, table, scratch) == 0 && all_right;
            rmdir(scratch.c_str());
        }
    }
    QVRcloseQOVRA(&env);
    return all_right ? 0 : 1;
}
