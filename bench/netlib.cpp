// Solves every model listed in the netlib folder's optimal.tsv through the public interface with
// the default settings (or the ones given below), checks each result against the table and
// prints one line per model and a total.
//
// Usage: bench_netlib [--data DIR] [--preind 0|1] [--method N] [--ppriind N] [--craind N]
//                     [--tilim SEC] [--param NUM=VALUE ...] [model ...]
//   --data    the folder holding optimal.tsv and the .mps.gz files (default: ../shared/data/netlib
//             from the working folder, else from the repository above the executable's folder)
//   --preind  QVR_PARAM_PREIND, presolve off (0) or on (1); default: the library's default
//   --method  QVR_PARAM_LPMETHOD; default: the library's default (automatic); 5 sifting (its
//             work method by --param 1077=N), 6 the concurrent race (threads by --param 1067=N;
//             each race writes clone<i>.log into the working folder)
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
// A result is right when |obj - value| / max(1, |value|) < 1e-6, or when the status is the
// table's infeasible / unbounded. Wrong: a finished solve with another answer. Failed: an error
// code, a model that cannot be read, or a solve stopped by a limit.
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

struct Expected {
    std::string name;
    std::string value;   // a number, "infeasible" or "unbounded"
};

struct Options {
    std::string data;
    int preind = -1;   // -1: leave the library's default
    int method = -1;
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

bool file_exists(const std::string &path) {
    return access(path.c_str(), R_OK) == 0;
}

bool judged_by_dual_bound(const std::string &name) {
    for (const char *k : kJudgedByDualBound)
        if (name == k) return true;
    return false;
}

std::string default_data_folder() {
    const char *rel = "../shared/data/netlib";
    if (file_exists(std::string(rel) + "/optimal.tsv")) return rel;
    // The executable lives in <repository>/<build folder>/; the data sits next to the repository.
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        std::string dir(exe);
        for (int up = 0; up < 2 && dir.rfind('/') != std::string::npos; ++up)
            dir.erase(dir.rfind('/'));
        std::string candidate = dir + "/" + rel;
        if (file_exists(candidate + "/optimal.tsv")) return candidate;
    }
    return rel;
}

bool read_table(const std::string &path, std::vector<Expected> *out) {
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '\n') continue;
        char *tab = std::strchr(line, '\t');
        if (!tab) continue;
        *tab = '\0';
        std::string value(tab + 1);
        while (!value.empty() && std::strchr(" \r\n\t", value.back())) value.pop_back();
        out->push_back({line, value});
    }
    std::fclose(f);
    return true;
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

void judge(const Expected &e, QVRENVptr env, QVRLPptr lp, Row *r) {
    if (r->error) return;   // failed
    if (e.value == "infeasible" || e.value == "unbounded") {
        bool right = (e.value == "infeasible" && r->stat == 3) ||
                     (e.value == "unbounded" && r->stat == 2);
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
void presolve_alone(QVRENVptr env, QVRLPptr lp, const Options &opt, Row *r) {
    auto t0 = std::chrono::steady_clock::now();
    int status = QVRpresolve(env, lp, opt.method == 1 ? 1 : 2);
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

Row run_model(QVRENVptr env, const Options &opt, const Expected &e) {
    Row r;
    std::string path = opt.data + "/" + e.name + ".mps.gz";
    if (!file_exists(path)) path = opt.data + "/" + e.name + ".mps";
    QVRLPptr lp = QVRcreateprob(env, &r.error, e.name.c_str());
    if (!lp) return r;
    r.error = QVRreadcopyprob(env, lp, path.c_str(), nullptr);
    if (!r.error) {
        r.rows = QVRgetnumrows(env, lp);
        r.cols = QVRgetnumcols(env, lp);
        r.nz = QVRgetnumnz(env, lp);
        int preind = 0;
        QVRgetintparam(env, QVR_PARAM_PREIND, &preind);
        if (preind) presolve_alone(env, lp, opt, &r);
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
        judge(e, env, lp, &r);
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
        else if (a == "--method" && has_value) opt->method = std::atoi(argv[++k]);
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

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!parse_options(argc, argv, &opt)) {
        std::fprintf(stderr, "usage: bench_netlib [--data DIR] [--preind 0|1] [--method N] "
                             "[--ppriind N] [--craind N] "
                             "[--tilim SEC] [--param NUM=VALUE ...] [model ...]\n");
        return 2;
    }
    if (opt.data.empty()) opt.data = default_data_folder();
    std::vector<Expected> table;
    if (!read_table(opt.data + "/optimal.tsv", &table)) {
        std::fprintf(stderr, "bench_netlib: no %s/optimal.tsv\n", opt.data.c_str());
        return 2;
    }

    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    QVRCHANNELptr error = nullptr;
    QVRgetchannels(env, nullptr, nullptr, &error, nullptr);
    QVRaddfpdest(env, error, stderr);
    if (opt.preind >= 0) status = QVRsetintparam(env, QVR_PARAM_PREIND, opt.preind);
    if (!status && opt.method >= 0) status = QVRsetintparam(env, QVR_PARAM_LPMETHOD, opt.method);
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
        std::printf("# parameter %d = %s\n", num, value.c_str());
    }
    if (status) {
        QVRcloseQOVRA(&env);
        return 2;
    }
    int preind = 0, method = 0, ppriind = 0, craind = 0;
    QVRgetintparam(env, QVR_PARAM_PREIND, &preind);
    QVRgetintparam(env, QVR_PARAM_CRAIND, &craind);
    QVRgetintparam(env, QVR_PARAM_LPMETHOD, &method);
    QVRgetintparam(env, QVR_PARAM_PPRIIND, &ppriind);
    std::printf("# netlib  PREIND %d  LPMETHOD %d  PPRIIND %d  CRAIND %d  TILIM %g s\n", preind,
                method, ppriind, craind, opt.tilim);
    std::printf("%-9s %6s %6s %7s  %6s %6s %7s %8s  %-12s %18s %8s %7s %8s  %s\n", "model",
                "rows", "cols", "nz", "p_rows", "p_cols", "p_nz", "pre_ms", "status",
                "objective", "rel_err", "iters", "sec", "check");

    int models = 0, ok = 0, wrong = 0, failed = 0;
    double sum_sec = 0.0, sum_log = 0.0, sum_pre = 0.0;
    long red_rows = 0, red_cols = 0, red_nz = 0;
    for (const Expected &e : table) {
        if (!opt.only.empty() && std::find(opt.only.begin(), opt.only.end(), e.name) == opt.only.end())
            continue;
        Row r = run_model(env, opt, e);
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
        ++models;
        ok += r.verdict == Verdict::Ok;
        wrong += r.verdict == Verdict::Wrong;
        failed += r.verdict == Verdict::Failed;
        sum_sec += r.sec;
        sum_pre += r.pre_sec;
        // A model without a reduced problem counts with its own size.
        red_rows += r.reduced ? r.red_rows : r.rows;
        red_cols += r.reduced ? r.red_cols : r.cols;
        red_nz += r.reduced ? r.red_nz : r.nz;
        // Times under 0.1 ms count as 0.1 ms, so the mean does not follow the clock's noise.
        sum_log += std::log(std::max(r.sec, 1e-4));
    }
    std::printf("TOTAL     models %d  ok %d  wrong %d  failed %d  sum %.2f s  geomean %.4f s\n",
                models, ok, wrong, failed, sum_sec, models ? std::exp(sum_log / models) : 0.0);
    if (preind)
        std::printf("PRESOLVE  rows %ld  cols %ld  nz %ld  sum %.1f ms\n", red_rows, red_cols,
                    red_nz, 1e3 * sum_pre);
    QVRcloseQOVRA(&env);
    return wrong || failed ? 1 : 0;
}
