// An environment with its results channel captured, small LPs copied in through the public
// copy function, and solves through the optimiser with the optimality test of their answers.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "../env/model_read.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "qovra.h"

struct LpCase {
    int objsen = 1;
    std::vector<double> obj, rhs, lb, ub, rng;
    std::string sense;
    std::vector<std::vector<std::pair<int, double>>> cols;  // per column: (row, value)
    std::vector<const char *> rownames;                      // empty: unnamed rows
    std::vector<const char *> colnames;                      // empty: unnamed columns
};

// Rows: x + y + f = 7 twice ('E'), an empty 'L' row. Columns: x, y, f fixed at 3, e empty.
inline LpCase duplicate_row_case() {
    LpCase c;
    c.obj = {1, 2, 1, 1};
    c.rhs = {7, 7, 1};
    c.sense = "EEL";
    c.lb = {0, 0, 3, 0};
    c.ub = {10, 10, 3, 5};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}, {}};
    return c;
}

// min 2x + z with x + z >= 1, x, z >= 0: x only costs more, so the optimum is x = 0, z = 1;
// z caps the row's dual at 1, so x's reduced cost is at least 1.
inline LpCase cheaper_twin_case() {
    LpCase c;
    c.obj = {2, 1};
    c.rhs = {1};
    c.sense = "G";
    c.lb = {0, 0};
    c.ub = {1e20, 1e20};
    c.cols = {{{0, 1}}, {{0, 1}}};
    return c;
}

// Reads back the solution of lp after a solve into arrays sized by the problem; the status of
// QVRsolution.
inline int read_solution(QVRENVptr env, QVRLPptr lp, int *stat, double *obj,
                         std::vector<double> *x, std::vector<double> *pi,
                         std::vector<double> *slack, std::vector<double> *dj) {
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
    x->assign(n, 0.0);
    dj->assign(n, 0.0);
    pi->assign(m, 0.0);
    slack->assign(m, 0.0);
    return QVRsolution(env, lp, stat, obj, x->data(), pi->data(), slack->data(), dj->data());
}

struct PresolveEnv : TestEnv {
    Capture results;
    QVRLPptr lp = nullptr;
    PresolveEnv() {
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(env, res, &results, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(env, &status, "pre");
    }
    ~PresolveEnv() { QVRfreeprob(env, &lp); }
    int load(const LpCase &c) {
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        for (const auto &col : c.cols) {
            beg.push_back((int)ind.size());
            cnt.push_back((int)col.size());
            for (auto [i, v] : col) {
                ind.push_back(i);
                val.push_back(v);
            }
        }
        ind.push_back(0);
        val.push_back(0);
        std::vector<char> sense(c.sense.begin(), c.sense.end());
        return QVRcopylpwnames(env, lp, (int)c.cols.size(), (int)c.sense.size(), c.objsen,
                               c.obj.data(), c.rhs.data(), sense.data(), beg.data(), cnt.data(),
                               ind.data(), val.data(), c.lb.data(), c.ub.data(),
                               c.rng.empty() ? nullptr : c.rng.data(),
                               c.colnames.empty()
                                   ? nullptr
                                   : const_cast<char **>(c.colnames.data()),
                               c.rownames.empty()
                                   ? nullptr
                                   : const_cast<char **>(c.rownames.data()));
    }
};

// ---- Solves through the optimiser --------------------------------------------------------

struct Result {
    int status = -1, stat = 0, max_item15 = -1;
    int final_iterations = -1;   // iterations after the basis carried back from the reduced
                                 // problem (0: it was optimal); -1 when presolve kept nothing
    double obj = 0;
    std::vector<double> x, pi, slack, dj;
    std::string log;
};

// What the LP callback shows of a solve through the optimiser. The presolved copy is freed
// once its solution is carried back to the caller's model, so what a test wants to know of it
// is read while it exists: the record's dual form and stack at presolve's last callback (after
// the dual is formed and its singletons priced), whether a reduced problem was solved, and the
// caller's iteration count when the run on its own model first calls back (where the count of
// the reduced run left it).
struct SolveWatch {
    QVRLPptr caller = nullptr;
    int max_item15 = -1;          // largest aggregator count presolve reported
    int dual_form = 0;            // the record's dual_form at presolve's last callback
    std::vector<std::pair<int, int>> entries;   // (kind, index) of its stack then, newest first
    bool reduced_run = false;     // a run on a reduced problem called back
    int final_start = -1;         // the caller's count at the first callback of its own run

    explicit SolveWatch(QVRLPptr lp) : caller(lp) {}
    // Iterations of the run on the caller's model after presolve kept a copy (0: the basis
    // carried back was optimal); -1 when no copy was kept.
    int final_iterations(const std::string &log) const {
        const bool kept =
            reduced_run || log.find("All rows and columns eliminated.\n") != std::string::npos;
        if (!kept || !caller->solution) return -1;
        return final_start < 0 ? 0 : caller->solution->itcnt - final_start;
    }
    static int callback(QVRENVptr env, void *cbdata, int wherefrom, void *handle) {
        SolveWatch *w = static_cast<SolveWatch *>(handle);
        int v = 0;
        if (wherefrom == QVR_CALLBACK_PRESOLVE) {
            if (QVRgetcallbackinfo(env, cbdata, wherefrom, 15, &v) == 0)
                w->max_item15 = std::max(w->max_item15, v);
            if (const PresolveData *p = w->caller->presolve) {
                w->dual_form = p->dual_form;
                w->entries.clear();
                for (const PostsolveEntry *e = p->stack; e; e = e->prev)
                    w->entries.push_back({e->kind, e->index});
            }
        } else if (cbdata != w->caller) {
            w->reduced_run = true;
        } else if (w->final_start < 0 && w->caller->solution) {
            w->final_start = w->caller->solution->itcnt;
        }
        return 0;
    }
};

// Solves the problem t holds with the given parameters (number, value) and reads back the
// solution.
inline Result solve(PresolveEnv &t, const std::vector<std::pair<int, int>> &params) {
    Result r;
    for (auto [num, value] : params) QVRsetintparam(t.env, num, value);
    SolveWatch w(t.lp);
    QVRsetlpcallbackfunc(t.env, SolveWatch::callback, &w);
    r.status = QVRlpopt(t.env, t.lp);
    QVRsetlpcallbackfunc(t.env, nullptr, nullptr);
    if (r.status == 0) read_solution(t.env, t.lp, &r.stat, &r.obj, &r.x, &r.pi, &r.slack, &r.dj);
    r.log = t.results.all();
    r.max_item15 = w.max_item15;
    r.final_iterations = w.final_iterations(r.log);
    return r;
}

inline bool near(const std::vector<double> &a, const std::vector<double> &b, double tol) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (std::fabs(a[k] - b[k]) > tol * std::max(1.0, std::fabs(b[k]))) return false;
    return true;
}

// The largest violation by (x, pi, slack, dj) of the optimality conditions of the model t
// holds: bounds, rows, slack = rhs - Ax, dj = c - A'pi, the signs of dj and pi, and
// complementarity; each relative to the magnitude of what it compares.
inline double kkt_violation(PresolveEnv &t, const Result &r) {
    QVRENVptr env = t.env;
    QVRLPptr lp = t.lp;
    const ModelRead d(env, lp);
    const int n = d.n, m = d.m;
    const double sigma = d.sigma;
    const std::vector<double> &c = d.c, &lb = d.lb, &ub = d.ub, &rhs = d.rhs, &rng = d.rng;
    const std::vector<double> &val = d.val;
    const std::vector<int> &beg = d.beg, &ind = d.ind;
    const std::vector<char> &sense = d.sense;
    std::vector<double> act(m, 0.0), scale(m, 1.0);
    double v = 0.0;
    auto viol = [&v](double amount, double size) {
        v = std::max(v, amount / std::max(1.0, std::fabs(size)));
    };
    for (int j = 0; j < n; ++j) {
        double d = c[j], dsize = std::fabs(c[j]);
        for (int q = beg[j]; q < beg[j + 1]; ++q) {
            act[ind[q]] += val[q] * r.x[j];
            scale[ind[q]] = std::max(scale[ind[q]], std::fabs(val[q] * r.x[j]));
            d -= val[q] * r.pi[ind[q]];
            dsize = std::max(dsize, std::fabs(val[q] * r.pi[ind[q]]));
        }
        viol(std::fabs(d - r.dj[j]), dsize);
        viol(lb[j] - r.x[j], lb[j]);
        viol(r.x[j] - ub[j], ub[j]);
        const double tol = 1e-6 * std::max(1.0, std::fabs(r.x[j]));
        if (r.x[j] > lb[j] + tol) viol(sigma * r.dj[j], dsize);
        if (r.x[j] < ub[j] - tol) viol(-sigma * r.dj[j], dsize);
    }
    for (int i = 0; i < m; ++i) {
        double lo = sense[i] == 'L' ? -1e20 : rhs[i], hi = sense[i] == 'G' ? 1e20 : rhs[i];
        if (sense[i] == 'R') {
            lo = rhs[i] + std::min(0.0, rng[i]);
            hi = rhs[i] + std::max(0.0, rng[i]);
        } else {
            viol(std::fabs(rhs[i] - act[i] - r.slack[i]), scale[i]);
        }
        viol(lo - act[i], scale[i]);
        viol(act[i] - hi, scale[i]);
        const double tol = 1e-6 * scale[i];
        if (act[i] > lo + tol) viol(sigma * r.pi[i], 1.0);
        if (act[i] < hi - tol) viol(-sigma * r.pi[i], 1.0);
    }
    return v;
}

// ---- Public models ----------------------------------------------------------------------

// The files of the public netlib models listed in their table of optima; none when absent.
inline std::vector<std::pair<std::string, std::string>> public_models() {
    const std::string dir = test_data_dir() + "/netlib/";
    std::vector<std::pair<std::string, std::string>> models;
    std::ifstream table(dir + "optimal.tsv");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name;
        if (!(fields >> name) || name.empty() || name[0] == '#') continue;
        models.push_back({name, dir + name + ".mps.gz"});
    }
    return models;
}

// Solves the model file under params; *violation gets the optimality violation of an optimal
// answer (0 otherwise), and look sees the problem and the answer before they are freed.
inline Result solve_file(const std::string &path, const std::vector<std::pair<int, int>> &params,
                         double *violation,
                         const std::function<void(PresolveEnv &, const Result &)> &look = {}) {
    PresolveEnv t;
    Result r;
    *violation = 0.0;
    if (QVRreadcopyprob(t.env, t.lp, path.c_str(), nullptr)) return r;
    r = solve(t, params);
    if (r.status == 0 && r.stat == 1) *violation = kkt_violation(t, r);
    if (look) look(t, r);
    return r;
}

// A presolved solve r of a public model against its solve without presolve: the same optimum
// with an answer as accurate, and a basis carried back that is optimal as it stands; for an
// infeasible or unbounded model presolve may only say which less precisely. True when both
// are optimal.
inline bool expect_as_plain(const Result &plain, double plain_violation, const Result &r,
                            double violation) {
    EXPECT_EQ(r.status, 0);
    if (r.status != 0) return false;
    if (plain.stat != 1) {
        EXPECT_NE(r.stat, 1);
        return false;
    }
    EXPECT_EQ(r.stat, 1);
    if (r.stat != 1) return false;
    EXPECT_NEAR(r.obj, plain.obj, 1e-6 * std::max(1.0, std::fabs(plain.obj)));
    EXPECT_LT(violation, std::max(1e-6, 10 * plain_violation));
    if (r.final_iterations >= 0) {
        EXPECT_EQ(r.final_iterations, 0);
    }
    return true;
}
