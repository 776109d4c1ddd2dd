// Orders A*A' of every netlib model (as read, no presolve, no dense columns) with each
// BARORDER value and builds the supernodal factor's structure. Per model and method it prints
// the rows, the lower-triangle nonzeros of A*A', the exact nnz(L) and flop measure of the
// ordering, the factor's nonzeros and supernodes after amalgamation, and the ordering and
// symbolic times; then totals per method and the minimum-degree fill of four models against
// a plain exact minimum-degree elimination. Last, A*A' (Theta = 1, minimum-degree order) is
// factored on 1, 2 and 4 threads: the best of five factor and solve times, the Mflops of the
// factorisation, and the relative residual of a solve.
//
// Usage: bench_chol_symbolic [--data DIR] [model ...]
//   --data  the folder holding the .mps.gz files (default: ../shared/data/netlib)
//   model   only the named models
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "barrier/bar_normal.h"
#include "linalg/chol_numeric.h"
#include "normal_matrix.h"
#include "qovra.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// nnz(L) and the measure of eliminating A*A' in the order perm: the pattern of column j is
// its later neighbours merged with the patterns of its children in the elimination tree.
void exact_counts(const NormalMatrix &a, const std::vector<int> &perm, double *nnz,
                  double *measure) {
    int m = a.m;
    std::vector<int> pos(m), mark(m, -1), parent(m, -1), child_head(m, -1), sibling(m, -1);
    std::vector<std::vector<int>> pattern(m);
    for (int k = 0; k < m; ++k) pos[perm[k]] = k;
    *nnz = 0;
    *measure = 0;
    for (int j = 0; j < m; ++j) {
        std::vector<int> &p = pattern[j];
        mark[j] = j;
        int row = perm[j];
        for (int e = a.rowbeg[row]; e < a.rowbeg[row + 1]; ++e) {
            int col = a.rowcol[e];
            for (int q = a.beg[col]; q < a.end[col]; ++q) {
                int r = pos[a.ind[q]];
                if (r > j && mark[r] != j) mark[r] = j, p.push_back(r);
            }
        }
        for (int c = child_head[j]; c >= 0; c = sibling[c]) {
            for (int r : pattern[c])
                if (r > j && mark[r] != j) mark[r] = j, p.push_back(r);
            std::vector<int>().swap(pattern[c]);
        }
        double count = 1.0 + static_cast<double>(p.size());
        *nnz += count;
        *measure += count * count;
        if (!p.empty()) {
            parent[j] = *std::min_element(p.begin(), p.end());
            sibling[j] = child_head[parent[j]];
            child_head[parent[j]] = j;
        }
    }
}

struct Row {
    int status = 0;
    double nnz = 0, measure = 0, factor_nnz = 0;
    int supernodes = 0;
    double order_sec = 0, symbolic_sec = 0;
};

Row run(QVRENVptr env, const NormalMatrix &input, int method) {
    NormalMatrix a = input;
    a.rebuild_rows();
    Row row;
    CholFactor *f = nullptr;
    QVRsetintparam(env, QVR_PARAM_BARORDER, method);
    row.status = chol_factor_create(env, &f, a.m, a.m, 1);
    auto t0 = Clock::now();
    if (!row.status) row.status = fillord_order_normal(env, &a.view, f, nullptr);
    row.order_sec = seconds_since(t0);
    if (!row.status) {
        exact_counts(a, std::vector<int>(f->perm, f->perm + a.m), &row.nnz, &row.measure);
        std::vector<int> scratch(a.m + 1);
        std::vector<double> values(a.m + 1);
        t0 = Clock::now();
        bar_permute_rows(&a.view, f->perm, scratch.data(), values.data());
        a.rebuild_rows();
        row.status = chol_symbolic_normal(env, &a.view, nullptr, f, false, 1, nullptr);
        row.symbolic_sec = seconds_since(t0);
    }
    if (!row.status) {
        row.factor_nnz = f->nnz;
        for (int j = 0; j < f->n; j = f->supmap[j] + 1) ++row.supernodes;
    }
    chol_factor_free(&f);
    return row;
}

struct NumericRow {
    int status = 0;
    double factor_sec = 1e75, solve_sec = 1e75, mflops = 0, residual = 0;
};

// max |(A A' + I) x - b| / max |b| for the solution x of (A A' + I) x = b (factor positions;
// the slack weights put the identity on the diagonal).
double normal_residual(const NormalMatrix &a, const std::vector<double> &x,
                       const std::vector<double> &b) {
    std::vector<double> r(b), ax(a.n, 0.0);
    for (int i = 0; i < a.m; ++i) r[i] -= x[i];
    for (int j = 0; j < a.n; ++j)
        for (int q = a.beg[j]; q < a.end[j]; ++q) ax[j] += a.val[q] * x[a.ind[q]];
    for (int j = 0; j < a.n; ++j)
        for (int q = a.beg[j]; q < a.end[j]; ++q) r[a.ind[q]] -= a.val[q] * ax[j];
    double worst = 0, scale = 0;
    for (int i = 0; i < a.m; ++i) {
        worst = std::max(worst, std::abs(r[i]));
        scale = std::max(scale, std::abs(b[i]));
    }
    return worst / scale;
}

// Factors A*A' (every weight 1) on the given threads and solves with it.
NumericRow run_numeric(QVRENVptr env, const NormalMatrix &input, int threads) {
    NormalMatrix a = input;
    a.rebuild_rows();   // the copy's view points at the input until rebuilt
    NumericRow row;
    CholFactor *f = nullptr;
    QVRsetintparam(env, QVR_PARAM_BARORDER, 1);
    QVRsetintparam(env, QVR_PARAM_BARTHREADS, threads);
    std::vector<int> scratch(a.m + 1);
    std::vector<double> values(a.m + 1);
    row.status = chol_factor_create(env, &f, a.m, a.m, threads);
    if (!row.status) row.status = fillord_order_normal(env, &a.view, f, nullptr);
    if (!row.status) bar_permute_rows(&a.view, f->perm, scratch.data(), values.data());
    a.rebuild_rows();
    if (!row.status)
        row.status = chol_symbolic_normal(env, &a.view, nullptr, f, false, threads, nullptr);
    a.rebuild_rows();
    if (row.status || a.m == 0) {
        chol_factor_free(&f);
        return row;
    }
    std::vector<double> theta(a.n + a.m, 1.0);
    BarNormalLoader source{&a.view, nullptr, nullptr, theta.data(), nullptr};
    CholLoader loader{f, bar_normal_column, &source, FactorMatrixKind::Normal};
    std::vector<double> b(a.m), x(a.m);
    for (int i = 0; i < a.m; ++i) b[i] = 1.0 + (i % 7);
    for (int rep = 0; rep < 5; ++rep) {
        auto t0 = Clock::now();
        chol_factor_numeric(&loader, nullptr);
        row.factor_sec = std::min(row.factor_sec, seconds_since(t0));
        x = b;
        t0 = Clock::now();
        chol_solve(f, x.data());
        row.solve_sec = std::min(row.solve_sec, seconds_since(t0));
    }
    row.mflops = (f->flops + f->work->formation_work) / std::max(row.factor_sec, 1e-9) * 1e-6;
    row.residual = normal_residual(a, x, b);
    chol_factor_free(&f);
    return row;
}

// nnz(L) of a plain exact minimum-degree elimination of the unpresolved A*A'.
struct Target { const char *model; double exact_md; };
const Target kTargets[] = {
    {"25fv47", 35036}, {"degen2", 16654}, {"degen3", 120961}, {"pilot4", 14478},
};

}  // namespace

int main(int argc, char **argv) {
    std::string dir;
    std::vector<std::string> models;
    QVRENVptr env = open_model_bench(argc, argv, &dir, &models);
    if (!env) return 1;
    const char *names[] = {"auto", "amd", "amf", "nd"};
    double sum_nnz[4] = {}, sum_measure[4] = {}, sum_order[4] = {}, sum_symbolic[4] = {};
    int done = 0, failed = 0;
    std::vector<std::pair<std::string, double>> md_fill;
    std::vector<std::string> numeric_lines;
    double sum_factor[3] = {}, sum_solve[3] = {};
    const int thread_counts[3] = {1, 2, 4};
    std::printf("%-9s %6s %9s %-4s %10s %10s %10s %6s %8s %8s\n", "model", "m", "lowerAA'",
                "ord", "nnz(L)", "measure", "factor", "super", "ord_s", "sym_s");
    for (const std::string &model : models) {
        ModelColumns cols;
        int m = 0;
        if (!read_model_columns(env, dir + "/" + model + ".mps.gz", &cols, &m)) {
            std::printf("%-9s unreadable\n", model.c_str());
            continue;
        }
        NormalMatrix a(m, cols);
        long lower = 0;
        {
            std::vector<int> mark(m, -1);
            for (int i = 0; i < m; ++i)
                for (int e = a.rowbeg[i]; e < a.rowbeg[i + 1]; ++e)
                    for (int q = a.beg[a.rowcol[e]]; q < a.end[a.rowcol[e]]; ++q) {
                        int r = a.ind[q];
                        if (r < i && mark[r] != i) mark[r] = i, ++lower;
                    }
        }
        for (int method = 0; method <= 3; ++method) {
            Row r = run(env, a, method);
            if (r.status) {
                std::printf("%-9s %6d %9ld %-4s error %d\n", model.c_str(), m, lower,
                            names[method], r.status);
                ++failed;
                continue;
            }
            std::printf("%-9s %6d %9ld %-4s %10.0f %10.3e %10.0f %6d %8.3f %8.3f\n",
                        model.c_str(), m, lower, names[method], r.nnz, r.measure, r.factor_nnz,
                        r.supernodes, r.order_sec, r.symbolic_sec);
            sum_nnz[method] += r.nnz;
            sum_measure[method] += r.measure;
            sum_order[method] += r.order_sec;
            sum_symbolic[method] += r.symbolic_sec;
            if (method == 1) md_fill.push_back({model, r.nnz});
        }
        char line[256];
        int at = std::snprintf(line, sizeof line, "%-9s %6d", model.c_str(), m);
        for (int t = 0; t < 3; ++t) {
            NumericRow r = run_numeric(env, a, thread_counts[t]);
            if (r.status) {
                at += std::snprintf(line + at, sizeof line - at, "  error %d", r.status);
                ++failed;
                continue;
            }
            sum_factor[t] += r.factor_sec;
            sum_solve[t] += r.solve_sec;
            at += std::snprintf(line + at, sizeof line - at, "  %8.4f %8.4f %7.0f %7.1e",
                                r.factor_sec, r.solve_sec, r.mflops, r.residual);
        }
        numeric_lines.push_back(line);
        ++done;
    }
    std::printf("TOTAL    models %d  errors %d\n", done, failed);
    for (int method = 0; method <= 3; ++method)
        std::printf("  %-4s nnz(L) %.4e  measure %.4e  ordering %.2f s  symbolic %.2f s\n",
                    names[method], sum_nnz[method], sum_measure[method], sum_order[method],
                    sum_symbolic[method]);
    for (const Target &t : kTargets)
        for (const auto &[model, nnz] : md_fill)
            if (model == t.model)
                std::printf("  amd %-8s nnz(L) %.0f  exact minimum degree %.0f  ratio %.3f\n",
                            t.model, nnz, t.exact_md, nnz / t.exact_md);
    std::printf("\nA*A' factored and solved (best of 5; seconds, Mflops, solve residual)\n");
    std::printf("%-9s %6s", "model", "m");
    for (int t : thread_counts)
        std::printf("  %5s%dt %7s%dt %6s%dt %7s", "fac_", t, "sol_", t, "Mfl_", t, "resid");
    std::printf("\n");
    for (const std::string &l : numeric_lines) std::printf("%s\n", l.c_str());
    for (int t = 0; t < 3; ++t)
        std::printf("  %d thread%s: factor %.3f s  solve %.3f s\n", thread_counts[t],
                    t ? "s" : "", sum_factor[t], sum_solve[t]);
    QVRcloseQOVRA(&env);
    return 0;
}
