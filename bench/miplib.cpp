// Solves every model listed in the miplib3 folder's optimal.tsv by the MIP optimiser through
// the public interface, checks each result against the table and prints a line per model and
// a total.
//
// Usage: bench_miplib [--data DIR] [--preind 0|1] [--varsel N] [--tilim SEC] [--epgap GAP]
//                     [--workmem MB] [--param NUM=VALUE] [--nocuts] [--check] [--disj]
//                     [--threads N,M,...] [--repeat N]
//                     [model ...]
//   --data    the folder holding optimal.tsv and the .mps.gz files (default:
//             ../shared/data/miplib3 from the working folder, else from the repository above
//             the executable's folder)
//   --preind  QVR_PARAM_PREIND, presolve off (0) or on (1); default: the library's default
//   --varsel  QVR_PARAM_VARSEL, the branching variable rule (-1 to 4); default: the library's
//   --tilim   time limit per model in seconds (QVR_PARAM_TILIM); default 60
//   --epgap   relative gap at which the search stops (QVR_PARAM_EPGAP); default: the library's
//   --workmem QVR_PARAM_WORKMEM in megabytes (0 moves open nodes to node files as soon as
//             more than ten are held, by QVR_PARAM_NODEFILEIND); default: the library's
//   --param   NUM=VALUE sets the integer parameter NUM (e.g. 2037=0 for PRESLVND 0); repeatable
//   --threads N,M,...  runs every model once per MIP thread count (QVR_PARAM_MIPTHREADS; 1
//             when not given) and ends with a table of each model's seconds and nodes per
//             count and the speed-up of each count over the first
//   --repeat  runs each model N times in a row (default 1) and checks that the runs agree
//             with the first: on one thread the same status, objective, nodes and iterations,
//             bit for bit; on several the same status and objectives within the run's gap
//             tolerances (max(EPGAP times the larger objective, EPAGAP); within the search's
//             pruning margin, 1e-10 relative, where both runs end 101: two optimal solutions
//             may differ by that much). Every run prints its row; a run that differs adds a
//             line naming it and every difference, headed by its kind: "DISAGREE" (a fault),
//             "TIMED" (either run stopped by the time limit, where the clock decides how far
//             the search got), or "MIXED" (several threads, both runs optimal, one with 101
//             and one with 102, the objectives within the gap tolerances: which of the two
//             ends a run depends on whether a thread finishes the last open nodes before
//             another's stop test sees the gap closed). Each thread count ends with a "REPEAT"
//             line counting the models by the worst kind among their runs. The totals and the
//             thread table take the first run's figures; a repeat that is wrong or fails counts
//             in the total.
//   --nocuts  every cut family off (-1); default: the library's cut settings
//   --check   first solves each model with every cut family off and gives the run its integer
//             solution as the reference of the cut-validity check (a cut that cuts it off fails
//             the run with error 2056, named in the check column)
//   --disj    runs each model with DISJCUTS 3 and adds the disjunctive block (below), for which
//             the root is also processed with DISJCUTS 0 (node limit 1)
//   model     run only the named models
//
// Columns: the status word, the objective of the best integer solution ("-" without one), its
// relative error |obj - value| / max(1, |value|) against the table, the best bound, the
// relative gap |bound - obj| / (1e-10 + |obj|) as the search measures it, the nodes processed,
// the simplex iterations, the seconds of QVRmipopt alone, and the zero-cost binaries the
// node LP push moved to 0 or 1 with the simplex iterations its re-optimisations took (not
// part of the iterations column); after the verdict, the cliques of the root's clique table,
// the implications the root recorded in its implication table, the implied-bound cuts applied,
// the milliseconds the root took to build the table and their share, in percent, of the root's
// time (from the start of the search to the end of the root's cut passes, or the whole run when
// the root LP settled it), the clique cuts and the GUB cover cuts applied, each with the seconds
// its separator took over the whole run, the root's seconds, the seconds of the two separators
// within the root; the flow path and MIR cuts applied, the seconds in the flow path separator
// and in the flow cover and MIR separator at the root, the root's seconds, the share of those
// two separators in the root's seconds and their seconds in the whole search; the Gomory
// fractional cuts applied with the seconds the Gomory separator took and the root's bound after
// its cut passes; the seconds from the start of QVRmipopt to the first integer solution, as
// the MIP informational callback first sees one ("-" without one); the RINS sub-MIPs run and
// those that found an incumbent, the neighbourhoods left without a sub-MIP because they kept
// too many columns free, the nodes of every sub-MIP; and with --check the outcome of the check
// ("quiet", the refused cut's type, or "-" without a reference). The column "cpu_s" before
// "feas" holds the processor seconds the process used during QVRmipopt, every thread's (on a
// loaded machine the measure of one thread's work, which the wall clock is not).
//
// With --disj, a block before "feas": the disjunctive cuts applied, the branch LPs the disjunctive
// separator solved, its seconds, the root's bound after its cut passes with DISJCUTS 3 and
// with DISJCUTS 0, and "tight" when the first is at least as tight as the second (within 1e-9
// relative), else "LOOSE".
//
// After the cliques, "feas" tells whether the incumbent satisfies the model as read (its rows
// and bounds within EPRHS, its integer columns within EPINT of an integer): "yes", "NO", or "-"
// without an incumbent; an incumbent that fails counts as wrong.
//
// Verdicts: ok, an optimal status whose objective is within 1e-6 of the table (or within the
// gap asked for by --epgap, where that is larger; for status 102, optimal within the gap
// tolerances, within the relative and absolute gaps in force); wrong, an incumbent better than
// the table's optimum or a best bound beyond it (each by more than 1e-6 relative), an optimal
// status with another objective, or an infeasible status on a model the table solves; limit, a
// run stopped by a limit without a wrong answer; failed, an error code or a model that cannot
// be read.
// The total line counts the verdicts and sums the seconds, with their shifted geometric mean
// exp(mean(log(sec + 0.01))) - 0.01.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "data_folder.h"
#include "known_results.h"
#include "mip/mip_context.h"
#include "mipcuts/cut_check.h"
#include "mipcuts/cut_store.h"
#include "mipcuts/implication_table.h"
#include "model/mip_records.h"
#include "model/problem.h"
#include "qovra.h"

namespace {

constexpr double kTolerance = 1e-6;
constexpr double kTimeShift = 0.01;   // seconds added before the geometric mean
constexpr double kNoValue = 1e75;     // the library's "no objective" in either sign
constexpr double kPruneMargin = 1e-10;   // relative margin by which the search's cutoff stands
                                         // below the incumbent
const char *const kAgreementWords[] = {"SAME", "MIXED", "TIMED", "DISAGREE"};

struct Options {
    std::string data;
    int preind = -1;       // -1: leave the library's default
    int varsel = -2;       // -2: leave the library's default (-1 is a valid rule)
    double tilim = 60.0;
    double epgap = -1.0;   // below 0: leave the library's default
    double workmem = -1.0; // below 0: leave the library's default
    std::vector<std::pair<int, int>> params;   // --param NUM=VALUE
    std::vector<int> threads;                  // --threads: MIP thread counts, in order
    int repeat = 1;                            // --repeat: runs of each model
    bool nocuts = false;   // every cut family at -1
    bool check = false;    // the cut-validity check against a reference solution
    bool disj = false;     // DISJCUTS 3 and the disjunctive block
    std::vector<std::string> only;
};

enum class Verdict { Ok, Wrong, Limit, Failed };

const int kFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                         QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                         QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                         QVR_PARAM_LOCALCOVERS};

struct Row {
    int rows = 0, cols = 0, ints = 0;
    int error = 0;   // nonzero: the read or the optimiser returned this code
    int stat = 0;
    bool has_obj = false, has_bound = false;
    double obj = NAN, rel_err = NAN, bound = NAN, gap = NAN;
    int nodes = 0, iters = 0, cliques = 0;
    int clique_cuts = 0, gub_cuts = 0;          // applied
    double clique_sec = 0.0, gub_sec = 0.0, root_sec = 0.0;
    double clique_root_sec = 0.0, gub_root_sec = 0.0;   // of the separators at the root
    int implications = 0, implbd_cuts = 0;
    double impl_ms = NAN;      // milliseconds the implication table took
    double impl_share = NAN;   // percent of the root's time
    std::string check = "";    // with --check: "quiet", the refused type, or "-"
    long long pushed = 0, push_iters = 0;
    int path_cuts = 0, mir_cuts = 0;                         // applied by the search
    double path_sec = 0.0, flow_mir_sec = 0.0;   // at the root
    double path_sec_all = 0.0, flow_mir_sec_all = 0.0;             // in the whole search
    double sec = 0.0;
    double cpu = 0.0;   // processor seconds of the process during QVRmipopt (every thread)
    int gomory = 0;
    double gomory_sec = 0.0, root_bound = NAN;
    int feasible = -1;   // the incumbent within the model's tolerances: 1, 0, -1 unchecked
    double first_sec = NAN;   // seconds to the first integer solution
    int rins = 0, rins_found = 0;   // RINS sub-MIPs run, and those that found an incumbent
    int too_free = 0;         // neighbourhoods that kept too many columns free to run
    int submip_nodes = 0;     // nodes of every sub-MIP
    struct {
        int cuts = 0;                 // disjunctive cuts applied
        long long lps = 0;            // branch LPs solved
        double sec = 0.0;             // seconds in the separator
        double root_off = NAN;        // the root's bound with DISJCUTS 0
        int objsen = 1;               // the model's sense, for comparing the two
    } disj;
    Verdict verdict = Verdict::Failed;
};

// The MIP informational callback's watch for the first integer solution of a run.
struct FirstIncumbent {
    std::chrono::steady_clock::time_point start;
    double sec = NAN;
};

int watch_first_incumbent(QVRENVptr env, void *cbdata, int wherefrom, void *handle) {
    auto *w = static_cast<FirstIncumbent *>(handle);
    if (!std::isnan(w->sec)) return 0;
    int feasible = 0;
    if (!QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_MIP_FEAS, &feasible) &&
        feasible)
        w->sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - w->start)
                     .count();
    return 0;
}

// Whether x satisfies the rows, bounds and integrality of lp within EPRHS and EPINT.
bool satisfies_model(QVRENVptr env, QVRLPptr lp, const std::vector<double> &x) {
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
    double eprhs = 0.0, epint = 0.0;
    QVRgetdblparam(env, QVR_PARAM_EPRHS, &eprhs);
    QVRgetdblparam(env, QVR_PARAM_EPINT, &epint);
    std::vector<double> lb(n), ub(n), slack(std::max(m, 1)), range(std::max(m, 1));
    std::vector<char> ctype(n), sense(std::max(m, 1));
    if (QVRgetlb(env, lp, lb.data(), 0, n - 1) || QVRgetub(env, lp, ub.data(), 0, n - 1) ||
        QVRgetctype(env, lp, ctype.data(), 0, n - 1))
        return false;
    for (int j = 0; j < n; ++j) {
        if (x[j] < lb[j] - eprhs || x[j] > ub[j] + eprhs) return false;
        if (ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > epint) return false;
    }
    if (m > 0 && (QVRgetsense(env, lp, sense.data(), 0, m - 1) ||
                  QVRgetmipslack(env, lp, slack.data(), 0, m - 1)))
        return false;
    // A model without ranged rows has no range values to give.
    if (m > 0 && std::find(sense.begin(), sense.end(), 'R') != sense.end() &&
        QVRgetrngval(env, lp, range.data(), 0, m - 1))
        return false;
    // Slacks are rhs - a x; a ranged row's is a x - rhs, between 0 and its range.
    for (int i = 0; i < m; ++i) {
        const double r = slack[i], lo = std::min(0.0, range[i]), hi = std::max(0.0, range[i]);
        if ((sense[i] == 'L' && r < -eprhs) || (sense[i] == 'G' && r > eprhs) ||
            (sense[i] == 'E' && std::fabs(r) > eprhs) ||
            (sense[i] == 'R' && (r < lo - eprhs || r > hi + eprhs)))
            return false;
    }
    return true;
}

// The processor time the process has used, every thread's.
double processor_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

const char *status_word(int stat) {
    switch (stat) {
    case 101: return "optimal";
    case 102: return "opt_tol";
    case 103: return "infeasible";
    case 104: return "sol_lim";
    case 105: return "node_lim";
    case 106: return "node_lim_none";
    case 107: return "time_lim";
    case 108: return "time_lim_none";
    case 109: return "fail";
    case 110: return "fail_none";
    case 111: return "mem_lim";
    case 112: return "mem_lim_none";
    case 113: return "aborted";
    case 114: return "aborted_none";
    case 115: return "opt_unscaled";
    case 116: return "fail_no_tree";
    case 117: return "fail_none_no_tree";
    case 118: return "unbounded";
    case 119: return "inf_or_unbd";
    default: return "other";
    }
}

// The statuses that end with an integer solution at hand.
bool has_integer_solution(int stat) {
    switch (stat) {
    case 101: case 102: case 104: case 105: case 107: case 109: case 111: case 113: case 115:
    case 116:
        return true;
    default:
        return false;
    }
}

bool parse_options(int argc, char **argv, Options *o) {
    o->data = bench_data_folder("../shared/data/miplib3");
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const bool has = k + 1 < argc;
        if (arg == "--data" && has) o->data = argv[++k];
        else if (arg == "--preind" && has) o->preind = std::atoi(argv[++k]);
        else if (arg == "--varsel" && has) o->varsel = std::atoi(argv[++k]);
        else if (arg == "--tilim" && has) o->tilim = std::atof(argv[++k]);
        else if (arg == "--epgap" && has) o->epgap = std::atof(argv[++k]);
        else if (arg == "--workmem" && has) o->workmem = std::atof(argv[++k]);
        else if (arg == "--param" && has) {
            const std::string v = argv[++k];
            const size_t eq = v.find('=');
            if (eq == std::string::npos) return false;
            o->params.push_back(
                {std::atoi(v.substr(0, eq).c_str()), std::atoi(v.c_str() + eq + 1)});
        }
        else if (arg == "--threads" && has) {
            const std::string v = argv[++k];
            for (size_t at = 0; at < v.size();) {
                const size_t comma = std::min(v.find(',', at), v.size());
                const int n = std::atoi(v.substr(at, comma - at).c_str());
                if (n < 1) return false;
                o->threads.push_back(n);
                at = comma + 1;
            }
        }
        else if (arg == "--repeat" && has) {
            o->repeat = std::atoi(argv[++k]);
            if (o->repeat < 1) return false;
        }
        else if (arg == "--nocuts") o->nocuts = true;
        else if (arg == "--check") o->check = true;
        else if (arg == "--disj") o->disj = true;
        else if (arg.rfind("--", 0) == 0) return false;
        else o->only.push_back(arg);
    }
    return true;
}

// The run's parameters on env; false after a message when the library refuses one.
bool set_parameters(QVRENVptr env, const Options &o) {
    int status = QVRsetintparam(env, QVR_PARAM_MIPTHREADS, 1);
    if (!status && o.preind >= 0) status = QVRsetintparam(env, QVR_PARAM_PREIND, o.preind);
    if (!status && o.varsel > -2) status = QVRsetintparam(env, QVR_PARAM_VARSEL, o.varsel);
    if (!status) status = QVRsetdblparam(env, QVR_PARAM_TILIM, o.tilim);
    if (!status && o.epgap >= 0.0) status = QVRsetdblparam(env, QVR_PARAM_EPGAP, o.epgap);
    if (!status && o.workmem >= 0.0) status = QVRsetdblparam(env, QVR_PARAM_WORKMEM, o.workmem);
    for (const auto &p : o.params)
        if (!status) status = QVRsetintparam(env, p.first, p.second);
    for (int p : kFamilies)
        if (!status && o.nocuts) status = QVRsetintparam(env, p, -1);
    if (!status && o.disj) status = QVRsetintparam(env, QVR_PARAM_DISJCUTS, 3);
    if (status) std::fprintf(stderr, "a parameter was refused (error %d)\n", status);
    return status == 0;
}

// The clique and GUB cover cuts applied with their separators' seconds, and the root's.
void clique_gub_figures(const MipContext *ctx, Row *r) {
    r->clique_cuts = ctx->applied[CUT_CLIQUE];
    r->gub_cuts = ctx->applied[CUT_GUB_COVER];
    r->clique_sec = ctx->sep_seconds[CUT_CLIQUE];
    r->gub_sec = ctx->sep_seconds[CUT_GUB_COVER];
    r->root_sec = ctx->root_seconds;
    r->clique_root_sec = ctx->root_sep_seconds[CUT_CLIQUE];
    r->gub_root_sec = ctx->root_sep_seconds[CUT_GUB_COVER];
}

// Judges a finished run against the table's value: a number, "infeasible" or "unbounded".
void judge(Row *r, const std::string &value, int objsen, double epgap, double gap_rel,
           double gap_abs) {
    if (r->error) return;
    const bool solved = value != "infeasible" && value != "unbounded";
    if (!solved) {
        const bool agrees = (value == "infeasible" && (r->stat == 103 || r->stat == 119)) ||
                            (value == "unbounded" && (r->stat == 118 || r->stat == 119));
        r->verdict = agrees ? Verdict::Ok : r->has_obj ? Verdict::Wrong : Verdict::Limit;
        return;
    }
    const double known = std::atof(value.c_str());
    const double scale = std::max(1.0, std::fabs(known));
    if (r->has_obj) r->rel_err = std::fabs(r->obj - known) / scale;
    // In the minimisation form an incumbent may not lie below the optimum, a bound not above.
    const bool obj_beyond = r->has_obj && objsen * (known - r->obj) / scale > kTolerance;
    const bool bound_beyond = r->has_bound && objsen * (r->bound - known) / scale > kTolerance;
    const bool optimal = r->stat == 101 || r->stat == 102 || r->stat == 115;
    double allowed = std::max(kTolerance, epgap);
    // A search stopped within its gap tolerances may leave that much between its incumbent and
    // the optimum.
    if (r->stat == 102) allowed = std::max({allowed, gap_rel, gap_abs / scale});
    if (obj_beyond || bound_beyond || r->stat == 103 || r->stat == 118 ||
        (optimal && !(r->rel_err <= allowed)))
        r->verdict = Verdict::Wrong;
    else
        r->verdict = optimal ? Verdict::Ok : Verdict::Limit;
}

// The flow path and MIR cuts applied and the seconds of their separators (the flow cover and
// MIR separator as one), with the root's seconds.
void read_flow_path_mir(const MipContext *ctx, double root_seconds, Row *r) {
    if (ctx->cut_pool) {
        r->path_cuts = ctx->cut_pool->applied[CUT_FLOW_PATH];
        r->mir_cuts = ctx->cut_pool->applied[CUT_MIR];
    }
    r->path_sec = ctx->root_sep_seconds[CUT_FLOW_PATH];
    r->flow_mir_sec = ctx->root_sep_seconds[CUT_MIR];
    r->path_sec_all = ctx->sep_seconds[CUT_FLOW_PATH];
    r->flow_mir_sec_all = ctx->sep_seconds[CUT_MIR];
    r->root_sec = root_seconds;
}

void print_flow_path_mir(const Row &r) {
    const double share = r.root_sec > 0.0 ? 100.0 * (r.path_sec + r.flow_mir_sec) / r.root_sec
                                          : 0.0;
    std::printf(" %6d %6d %7.3f %7.3f %7.3f %5.1f%% %7.3f %7.3f", r.path_cuts, r.mir_cuts,
                r.path_sec, r.flow_mir_sec, r.root_sec, share, r.path_sec_all,
                r.flow_mir_sec_all);
}

// The reference of the cut-validity check: the model solved with every cut family off; the
// check gets its integer solution when the run ends optimal. false when there is none.
bool set_reference(QVRENVptr env, QVRLPptr lp) {
    int saved[std::size(kFamilies)];
    for (size_t k = 0; k < std::size(kFamilies); ++k) {
        QVRgetintparam(env, kFamilies[k], &saved[k]);
        QVRsetintparam(env, kFamilies[k], -1);
    }
    bool found = false;
    if (!QVRmipopt(env, lp)) {
        const int stat = QVRgetstat(env, lp);
        std::vector<double> x(std::max(QVRgetnumcols(env, lp), 1));
        found = (stat == 101 || stat == 102) &&
                !QVRgetmipx(env, lp, x.data(), 0, QVRgetnumcols(env, lp) - 1) &&
                !cut_check_set_reference(x.data(), QVRgetnumcols(env, lp));
    }
    for (size_t k = 0; k < std::size(kFamilies); ++k) QVRsetintparam(env, kFamilies[k], saved[k]);
    return found;
}

// The root's bound after its cut passes with DISJCUTS 0 (the root alone: node limit 1), in the
// model's sense; NAN when the run fails.
double root_bound_without_disjunctive(QVRENVptr env, const std::string &path) {
    int status = 0, saved_disj = 0, saved_nodes = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "root");
    double bound = NAN;
    if (!lp || QVRreadcopyprob(env, lp, path.c_str(), nullptr)) {
        if (lp) QVRfreeprob(env, &lp);
        return bound;
    }
    QVRgetintparam(env, QVR_PARAM_DISJCUTS, &saved_disj);
    QVRgetintparam(env, QVR_PARAM_NODELIM, &saved_nodes);
    QVRsetintparam(env, QVR_PARAM_DISJCUTS, 0);
    QVRsetintparam(env, QVR_PARAM_NODELIM, 1);
    if (!QVRmipopt(env, lp))
        if (const MipContext *ctx = lp->mip ? lp->mip->context : nullptr)
            if (std::fabs(ctx->root_bound) < kNoValue)
                bound = QVRgetobjsen(env, lp) * ctx->root_bound;
    QVRsetintparam(env, QVR_PARAM_DISJCUTS, saved_disj);
    QVRsetintparam(env, QVR_PARAM_NODELIM, saved_nodes);
    QVRfreeprob(env, &lp);
    return bound;
}

Row run_model(QVRENVptr env, const Options &o, const std::string &name,
              const std::string &value) {
    Row r;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, name.c_str());
    if (!lp) {
        r.error = status;
        return r;
    }
    const std::string path = o.data + "/" + name + ".mps.gz";
    r.error = QVRreadcopyprob(env, lp, path.c_str(), nullptr);
    if (!r.error) {
        r.rows = QVRgetnumrows(env, lp);
        r.cols = QVRgetnumcols(env, lp);
        r.ints = QVRgetnumint(env, lp) + QVRgetnumbin(env, lp);
        bool reference = false;
        if (o.check) {
            // The reference run leaves a search behind; the measured run starts afresh.
            reference = set_reference(env, lp);
            QVRfreeprob(env, &lp);
            lp = QVRcreateprob(env, &status, name.c_str());
            r.error = lp ? QVRreadcopyprob(env, lp, path.c_str(), nullptr) : status;
        }
        if (!r.error) {
            FirstIncumbent watch;
            QVRsetmipcallbackfunc(env, watch_first_incumbent, &watch);
            const auto t0 = std::chrono::steady_clock::now();
            watch.start = t0;
            const double cpu0 = processor_seconds();
            r.error = QVRmipopt(env, lp);
            r.sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            r.cpu = processor_seconds() - cpu0;
            QVRsetmipcallbackfunc(env, nullptr, nullptr);
            r.first_sec = watch.sec;
        }
        if (o.check) {
            int type = -1;
            double violation = 0.0;
            r.check = !reference ? "-"
                      : cut_check_failure(&type, &violation)
                          ? std::string("CUT ") + kCutTypeLetters[type]
                          : "quiet";
            cut_check_set_reference(nullptr, 0);
        }
    }
    if (!r.error) {
        r.stat = QVRgetstat(env, lp);
        r.nodes = QVRgetnodecnt(env, lp);
        r.iters = QVRgetmipitcnt(env, lp);
        if (const MipContext *ctx = lp->mip ? lp->mip->context : nullptr) {
            r.pushed = ctx->pushed_binaries;
            r.push_iters = ctx->push_iterations;
            r.implications = ctx->impl_table ? ctx->impl_table->count : ctx->implications;
            r.implbd_cuts = ctx->applied[CUT_IMPLIED_BOUND];
            const double root = ctx->root_seconds > 0.0 ? ctx->root_seconds : r.sec;
            r.impl_ms = 1e3 * ctx->impl_seconds;
            if (root > 0.0) r.impl_share = 100.0 * ctx->impl_seconds / root;
            clique_gub_figures(ctx, &r);
            read_flow_path_mir(ctx, root, &r);
            r.gomory = ctx->applied[CUT_GOMORY];
            r.gomory_sec = ctx->gomory_seconds;
            if (std::fabs(ctx->root_bound) < kNoValue)
                r.root_bound = QVRgetobjsen(env, lp) * ctx->root_bound;
            r.disj.cuts = ctx->applied[CUT_DISJUNCTIVE];
            r.disj.lps = ctx->disj_branch_lps;
            r.rins = ctx->heur.submip_runs[SUBMIP_RINS];
            r.rins_found = ctx->heur.submip_found[SUBMIP_RINS];
            r.too_free = ctx->heur.submip_too_free;
            r.submip_nodes = ctx->heur.submip_nodes;
            r.disj.sec = ctx->sep_seconds[CUT_DISJUNCTIVE];
            r.disj.objsen = QVRgetobjsen(env, lp);
        }
        if (o.disj) r.disj.root_off = root_bound_without_disjunctive(env, path);
        r.cliques = QVRgetgenclqcnt(env, lp);
        if (!QVRgetbestobjval(env, lp, &r.bound))
            r.has_bound = std::fabs(r.bound) < kNoValue;
        if (has_integer_solution(r.stat) && !QVRgetmipobjval(env, lp, &r.obj)) {
            r.has_obj = true;
            // A run settled before any stop test (at the root) found it within its time.
            if (std::isnan(r.first_sec)) r.first_sec = r.sec;
            if (r.has_bound) r.gap = std::fabs(r.bound - r.obj) / (1e-10 + std::fabs(r.obj));
            std::vector<double> x(std::max(r.cols, 1));
            r.feasible = !QVRgetmipx(env, lp, x.data(), 0, r.cols - 1) &&
                         satisfies_model(env, lp, x);
        }
        double gap_rel = 0.0, gap_abs = 0.0;
        QVRgetdblparam(env, QVR_PARAM_EPGAP, &gap_rel);
        QVRgetdblparam(env, QVR_PARAM_EPAGAP, &gap_abs);
        judge(&r, value, QVRgetobjsen(env, lp), o.epgap, gap_rel, gap_abs);
        if (r.feasible == 0) r.verdict = Verdict::Wrong;
    }
    if (lp) QVRfreeprob(env, &lp);
    return r;
}

const char *verdict_word(Verdict v) {
    switch (v) {
    case Verdict::Ok: return "ok";
    case Verdict::Wrong: return "WRONG";
    case Verdict::Limit: return "limit";
    case Verdict::Failed: return "FAILED";
    }
    return "?";
}

// The disjunctive block of --disj (see the head of the file).
void print_disjunctive(const Row &r) {
    char on[24] = "-", off[24] = "-";
    if (!std::isnan(r.root_bound)) std::snprintf(on, sizeof on, "%.10e", r.root_bound);
    if (!std::isnan(r.disj.root_off)) std::snprintf(off, sizeof off, "%.10e", r.disj.root_off);
    const char *verdict = "-";
    if (!std::isnan(r.root_bound) && !std::isnan(r.disj.root_off)) {
        const double slack = 1e-9 * std::max(1.0, std::fabs(r.disj.root_off));
        verdict = r.disj.objsen * (r.root_bound - r.disj.root_off) >= -slack ? "tight" : "LOOSE";
    }
    std::printf(" %6d %7lld %7.3f %17s %17s %5s", r.disj.cuts, r.disj.lps, r.disj.sec, on, off,
                verdict);
}

void print_row(const std::string &name, const Row &r, bool disj) {
    char status[24], obj[24], err[16], bound[24], gap[16];
    if (r.error) std::snprintf(status, sizeof status, "err %d", r.error);
    else std::snprintf(status, sizeof status, "%s", status_word(r.stat));
    // "-" where there is no value.
    auto number = [](char *out, size_t size, const char *format, double v) {
        if (std::isnan(v)) std::snprintf(out, size, "-");
        else std::snprintf(out, size, format, v);
    };
    number(obj, sizeof obj, "%.10e", r.has_obj ? r.obj : NAN);
    number(err, sizeof err, "%.0e", r.rel_err);
    number(bound, sizeof bound, "%.10e", r.has_bound ? r.bound : NAN);
    number(gap, sizeof gap, "%.2e", r.gap);
    char share[16], impl_ms[16], root[24];
    number(share, sizeof share, "%.3f", r.impl_share);
    number(impl_ms, sizeof impl_ms, "%.3f", r.impl_ms);
    number(root, sizeof root, "%.10e", r.root_bound);
    const char *feas = r.feasible < 0 ? "-" : r.feasible ? "yes" : "NO";
    std::printf("%-10s %6d %6d %6d %-14s %17s %7s %17s %9s %9d %10d %8.2f %7lld %8lld %-7s %7d "
                "%7d %7d %8s %7s %6d %7.3f %6d %7.3f %8.3f %8.3f %8.3f",
                name.c_str(), r.rows, r.cols, r.ints, status, obj, err, bound, gap, r.nodes,
                r.iters, r.sec, r.pushed, r.push_iters, verdict_word(r.verdict), r.cliques,
                r.implications, r.implbd_cuts, impl_ms, share, r.clique_cuts, r.clique_sec,
                r.gub_cuts, r.gub_sec, r.root_sec, r.clique_root_sec, r.gub_root_sec);
    print_flow_path_mir(r);
    char first[32];
    number(first, sizeof first, "%.3f", r.first_sec);
    std::printf(" %6d %7.3f %17s %8s", r.gomory, r.gomory_sec, root, first);
    std::printf(" %5d %7d %7d %7d", r.rins, r.rins_found, r.too_free, r.submip_nodes);
    if (disj) print_disjunctive(r);
    std::printf(" %8.2f %4s %s\n", r.cpu, feas, r.check.c_str());
    std::fflush(stdout);
}

// The worse of two verdicts: wrong before failed before limit before ok.
Verdict worse(Verdict a, Verdict b) {
    auto rank = [](Verdict v) {
        return v == Verdict::Wrong ? 3 : v == Verdict::Failed ? 2 : v == Verdict::Limit ? 1 : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

// How a repeated run compares with the first, from agreeing to disagreeing: the same; on
// several threads, optimal with 101 in one run and 102 in the other (see the head of the file);
// stopped by the time limit in either; disagreeing.
enum class Agreement { Same, Mixed, Timed, Differ };

struct Comparison {
    Agreement kind = Agreement::Same;
    std::string what;   // every difference found, "" when the runs agree
};

// The repeated run against the first: on one thread the status, objective, nodes and iterations
// must repeat exactly; on several the status, and the objective within the gap tolerances
// (within the search's pruning margin where both runs end 101).
Comparison compare_runs(const Row &first, const Row &again, int threads, double gap_rel,
                        double gap_abs) {
    Comparison c;
    char text[96];
    auto add = [&c, &text]() {
        if (!c.what.empty()) c.what += ", ";
        c.what += text;
    };
    if (again.error != first.error) {
        std::snprintf(text, sizeof text, "error %d against %d", again.error, first.error);
        add();
        c.kind = Agreement::Differ;
        return c;
    }
    if (first.error) return c;
    bool other = false;   // a difference besides the status
    if (again.stat != first.stat) {
        std::snprintf(text, sizeof text, "status %d against %d", again.stat, first.stat);
        add();
    }
    if (again.has_obj != first.has_obj) {
        std::snprintf(text, sizeof text, "%s integer solution against %s",
                      again.has_obj ? "an" : "no", first.has_obj ? "one" : "none");
        add();
        other = true;
    } else if (first.has_obj) {
        const double larger = std::max(std::fabs(first.obj), std::fabs(again.obj));
        double allowed = std::max(gap_rel * (1e-10 + larger), gap_abs);
        if (first.stat == 101 && again.stat == 101)
            allowed = kPruneMargin * std::max(1.0, larger);
        if (threads == 1) allowed = 0.0;
        if (!(std::fabs(again.obj - first.obj) <= allowed)) {
            std::snprintf(text, sizeof text, "objective %.17g against %.17g", again.obj,
                          first.obj);
            add();
            other = true;
        }
    }
    if (threads == 1 && again.nodes != first.nodes) {
        std::snprintf(text, sizeof text, "nodes %d against %d", again.nodes, first.nodes);
        add();
        other = true;
    }
    if (threads == 1 && again.iters != first.iters) {
        std::snprintf(text, sizeof text, "iterations %d against %d", again.iters, first.iters);
        add();
        other = true;
    }
    auto optimal = [](int stat) { return stat == 101 || stat == 102; };
    auto timed = [](int stat) { return stat == 107 || stat == 108; };
    if (c.what.empty()) c.kind = Agreement::Same;
    else if (timed(first.stat) || timed(again.stat)) c.kind = Agreement::Timed;
    else if (threads > 1 && !other && optimal(first.stat) && optimal(again.stat))
        c.kind = Agreement::Mixed;
    else c.kind = Agreement::Differ;
    return c;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse_options(argc, argv, &o)) {
        std::fprintf(stderr, "usage: bench_miplib [--data DIR] [--preind 0|1] [--varsel N] "
                             "[--tilim SEC] [--epgap GAP] [--param NUM=VALUE] [--nocuts] [--check] "
                             "[--disj] [--threads N,M,...] [--repeat N] [model ...]\n");
        return 2;
    }
    std::vector<KnownResult> known;
    if (!read_known_results(o.data + "/optimal.tsv", &known)) {
        std::fprintf(stderr, "no table %s/optimal.tsv\n", o.data.c_str());
        return 1;
    }
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) return 1;
    if (!set_parameters(env, o)) {
        QVRcloseQOVRA(&env);
        return 2;
    }
    // Without --threads one pass under the thread count set so far (1, or a --param's).
    const bool by_threads = !o.threads.empty();
    if (!by_threads) o.threads.push_back(1);
    // Per thread count: every model's seconds and nodes, for the closing table.
    std::vector<std::vector<std::pair<double, int>>> runs;
    int wrong = 0, disagreeing = 0;
    for (const int count : o.threads) {
        if (by_threads) QVRsetintparam(env, QVR_PARAM_MIPTHREADS, count);
        int threads = 1;
        QVRgetintparam(env, QVR_PARAM_MIPTHREADS, &threads);
        runs.emplace_back();
        std::printf("settings: threads %d  preind %s  varsel %s  tilim %g  epgap %s\n", threads,
                    o.preind >= 0 ? std::to_string(o.preind).c_str() : "default",
                    o.varsel > -2 ? std::to_string(o.varsel).c_str() : "default", o.tilim,
                    o.epgap >= 0.0 ? std::to_string(o.epgap).c_str() : "default");
        std::printf("%-10s %6s %6s %6s %-14s %17s %7s %17s %9s %9s %10s %8s %7s %8s %-7s %7s "
                    "%7s %7s %8s %7s %6s %7s %6s %7s %8s %8s %8s",
                    "model", "rows", "cols", "ints", "status", "objective", "rel_err",
                    "best_bound", "gap", "nodes", "iters", "sec", "pushed", "push_it", "verdict",
                    "cliques", "impls", "implbd", "impl_ms", "impl%", "clqcut", "clq_sec",
                    "gubcut", "gub_sec", "root_sec", "clq_root", "gub_root");
        std::printf(" %6s %6s %7s %7s %7s %6s %7s %7s", "fpath", "mir", "fpath_s", "fmir_s",
                    "root_s", "sep%", "fpath_S", "fmir_S");
        std::printf(" %6s %7s %17s %8s", "gomory", "gom_sec", "root_bound", "first_s");
        std::printf(" %5s %7s %7s %7s", "rins", "rins_ok", "toofree", "sub_nd");
        if (o.disj)
            std::printf(" %6s %7s %7s %17s %17s %5s", "disj", "disj_lp", "disj_s", "root_disj3",
                        "root_disj0", "root");
        std::printf(" %8s %4s %s\n", "cpu_s", "feas", o.check ? "check" : "");
        double gap_rel = 0.0, gap_abs = 0.0;
        QVRgetdblparam(env, QVR_PARAM_EPGAP, &gap_rel);
        QVRgetdblparam(env, QVR_PARAM_EPAGAP, &gap_abs);
        int counts[4] = {0, 0, 0, 0}, models = 0;
        int agreements[4] = {0, 0, 0, 0};   // models by their runs' worst Agreement
        double sum_sec = 0.0, log_sum = 0.0, sum_cpu = 0.0;
        long long sum_nodes = 0;
        for (const KnownResult &k : known) {
            if (!o.only.empty() &&
                std::find(o.only.begin(), o.only.end(), k.name) == o.only.end())
                continue;
            const Row r = run_model(env, o, k.name, k.value);
            print_row(k.name, r, o.disj);
            Verdict verdict = r.verdict;
            Agreement agreement = Agreement::Same;
            for (int run = 2; run <= o.repeat; ++run) {
                const Row again = run_model(env, o, k.name, k.value);
                print_row(k.name, again, o.disj);
                verdict = worse(verdict, again.verdict);
                const Comparison c = compare_runs(r, again, threads, gap_rel, gap_abs);
                if (c.kind == Agreement::Same) continue;
                agreement = std::max(agreement, c.kind);
                std::printf("%-10s %s  threads %d  run %d of %d: %s\n",
                            kAgreementWords[static_cast<int>(c.kind)], k.name.c_str(), threads,
                            run, o.repeat, c.what.c_str());
                std::fflush(stdout);
            }
            ++agreements[static_cast<int>(agreement)];
            runs.back().emplace_back(r.sec, r.nodes);
            ++models;
            ++counts[static_cast<int>(verdict)];
            sum_sec += r.sec;
            sum_cpu += r.cpu;
            log_sum += std::log(r.sec + kTimeShift);
            sum_nodes += r.nodes;
        }
        const double geomean = models ? std::exp(log_sum / models) - kTimeShift : 0.0;
        std::printf("TOTAL      models %d  ok %d  limit %d  wrong %d  failed %d  nodes %lld  "
                    "sum %.2f s  geomean %.3f s  cpu %.2f s\n",
                    models, counts[0], counts[2], counts[1], counts[3], sum_nodes, sum_sec,
                    geomean, sum_cpu);
        wrong += counts[static_cast<int>(Verdict::Wrong)];
        if (o.repeat > 1) {
            std::printf("REPEAT     threads %d  runs %d  models %d  agree %d  mixed %d  timed %d  "
                        "disagree %d\n",
                        threads, o.repeat, models, agreements[0], agreements[1], agreements[2],
                        agreements[3]);
            disagreeing += agreements[static_cast<int>(Agreement::Differ)];
        }
    }
    if (o.threads.size() > 1) {
        std::printf("\n%-10s", "model");
        for (const int threads : o.threads)
            std::printf(" %8s%-2d %9s", "sec_t", threads, "nodes");
        for (size_t c = 1; c < o.threads.size(); ++c)
            std::printf(" %7s%-2d", "speed_t", o.threads[c]);
        std::printf("\n");
        size_t row = 0;
        for (const KnownResult &k : known) {
            if (!o.only.empty() &&
                std::find(o.only.begin(), o.only.end(), k.name) == o.only.end())
                continue;
            std::printf("%-10s", k.name.c_str());
            for (const auto &run : runs)
                std::printf(" %10.2f %9d", run[row].first, run[row].second);
            for (size_t c = 1; c < runs.size(); ++c)
                std::printf(" %8.2fx", (runs[0][row].first + kTimeShift) /
                                           (runs[c][row].first + kTimeShift));
            std::printf("\n");
            ++row;
        }
    }
    QVRcloseQOVRA(&env);
    return wrong || disagreeing ? 1 : 0;
}
