// Times the solves with the basis factorisation on generated sparse bases: a few thousand
// FTRAN/BTRAN pairs with sparse right-hand sides in their sparse, unit and dense forms, and
// the same after a run of basis updates. Prints the average time per solve and the largest
// residual |B x - y| seen, one line per basis and a total.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/lu_update.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each column holds (row, value) pairs. make_basis leaves them sorted by row with no row twice,
// and run_updates keeps that form when it replaces a column, so residual can multiply by the same
// basis the factor stands for.
struct Basis {
    int m;
    std::vector<std::vector<std::pair<int, double>>> cols;   // by slot
};

// Unit (slack) columns and sparse structural columns with a dominant entry on a random
// permutation; structural columns are chained through the next one's dominant row so the
// factorisation has a nucleus to eliminate.
Basis make_basis(int m, double slack_share, int per_col, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> row(0, m - 1);
    std::vector<int> perm(m);
    for (int i = 0; i < m; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    Basis b{m, std::vector<std::vector<std::pair<int, double>>>(m)};
    std::vector<int> structural;
    for (int d = 0; d < m; ++d) {
        // u is uniform on [-1, 1), so this test passes with probability slack_share: for 0.7 the
        // threshold is 0.4, and [-1, 0.4) covers 1.4 of the width 2.
        if (u(rng) < 2 * slack_share - 1) {
            b.cols[d].push_back({perm[d], u(rng) < 0 ? -1.0 : 1.0});
            continue;
        }
        structural.push_back(d);
        // The entry in the slot's own row lies in [3, 5), while the random ones below stay within
        // 1 in size. A random draw that hits this row is dropped, so a column may end up with
        // fewer than per_col extras.
        b.cols[d].push_back({perm[d], 4.0 + u(rng)});
        for (int k = 0; k < per_col; ++k) {
            int r = row(rng);
            if (r != perm[d]) b.cols[d].push_back({r, u(rng)});
        }
    }
    // Every third structural column gets the link, so positions 0, 3 and 6 reach into the rows of
    // 1, 4 and 7. Writing the bound as k + 1 < size keeps an empty list from wrapping the unsigned
    // size.
    for (size_t k = 0; k + 1 < structural.size(); k += 1) {
        int d = structural[k], next = structural[k + 1];
        if (k % 3 == 0) b.cols[d].push_back({perm[next], 1.0});
    }
    // Random rows can repeat within a column, and a link can land on a row already drawn. Sorting
    // brings equal rows together so that their values are summed into one entry.
    for (auto &c : b.cols) {   // merge duplicate rows
        std::sort(c.begin(), c.end());
        std::vector<std::pair<int, double>> merged;
        for (auto &e : c) {
            if (!merged.empty() && merged.back().first == e.first) merged.back().second += e.second;
            else merged.push_back(e);
        }
        c = merged;
    }
    return b;
}

// Factors b into a new factor; nullptr on failure.
LuFactor *factor(const Basis &b, double *seconds) {
    const int m = b.m;
    std::vector<int> mb, me, mi, sr, head(m);
    std::vector<double> mv, ss;
    int nmat = 0;
    // The matrix columns are counted first because slack columns are numbered after all of them.
    // Columns of 2, 1 and 3 entries give nmat = 2 and head = {0, 2, 1}.
    for (int d = 0; d < m; ++d)
        if (b.cols[d].size() > 1) ++nmat;
    int km = 0, ks = 0;
    for (int d = 0; d < m; ++d) {
        if (b.cols[d].size() > 1) {
            mb.push_back((int)mi.size());
            for (auto &e : b.cols[d]) mi.push_back(e.first), mv.push_back(e.second);
            me.push_back((int)mi.size());
            head[d] = km++;
        } else {
            sr.push_back(b.cols[d][0].first);
            ss.push_back(b.cols[d][0].second);
            head[d] = nmat + ks++;
        }
    }
    // One padding element keeps data() pointing at real storage even when the basis has no column
    // of one kind. No head entry refers to the padding.
    mb.push_back(0), me.push_back(0), mi.push_back(0), mv.push_back(0), sr.push_back(0),
        ss.push_back(0);
    LuFactor *f = nullptr;
    if (lu_factor_create(m, 1000, 0, &f)) return nullptr;
    f->u_col_spare_max = kLuEntryLimit;
    LuBasisMatrix bm{m, nmat, mb.data(), me.data(), mi.data(), mv.data(), sr.data(), ss.data()};
    FactorSizing sizes{3.0, 3.0, 8 * m + 1000, 4 * m + 1000};
    int *flags = nullptr;
    // Only the factorisation is timed; building the arrays and creating the factor fall outside.
    auto t0 = Clock::now();
    int status = lu_factor_matrix(f, &bm, head.data(), m, &flags, 0, nullptr, 0.1, 1e-11,
                                  nullptr, &sizes);
    *seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    mem_free(&flags);
    // The failure result relies on lu_factor_destroy setting f to null through its address, since
    // f itself is returned next.
    if (status) lu_factor_destroy(&f);
    return f;
}

// max_i |(B x)_i - y_i| for x by slot and y dense by row.
double residual(const Basis &b, const IndexedVector &x, const std::vector<double> &y) {
    // Starts from y and subtracts each listed column times its value. x.values is indexed by slot,
    // not by list position, and a slot missing from x.indices counts as zero.
    std::vector<double> r(y);
    for (int k = 0; k < x.nnz; ++k) {
        int d = x.indices[k];
        for (auto &e : b.cols[d]) r[e.first] -= e.second * x.values[d];
    }
    double worst = 0.0;
    for (double v : r) worst = std::max(worst, std::fabs(v));
    return worst;
}

// Times are sums in seconds, and main divides them by the counts. One dense_solves step covers two
// solves, an FTRAN and a BTRAN; resid is a maximum, not a sum.
struct Timing {
    double ftran = 0, btran = 0, dense = 0, update = 0, resid = 0;
    int solves = 0, dense_solves = 0, updates = 0;
};

void run_pairs(const Basis &b, LuFactor *f, std::mt19937 &rng, int pairs, Timing *t) {
    const int m = b.m;
    std::uniform_int_distribution<int> row(0, m - 1), len(1, 5);
    std::uniform_real_distribution<double> u(-1, 1);
    IndexedVector x;
    svec_indexed_alloc(&x, m);
    PackedVector out;
    svec_packed_alloc(&out, m);
    std::vector<int> idx(8);
    std::vector<double> val(8), y(m, 0.0), dx(m);
    for (int k = 0; k < pairs; ++k) {
        int n = len(rng);
        for (int e = 0; e < n; ++e) idx[e] = row(rng), val[e] = u(rng);
        // Values need not follow their rows through the sort, as both are random and are paired
        // only afterwards. Rows 7, 3, 7 become 3, 7 with n = 2, and the third value goes unused.
        std::sort(idx.begin(), idx.begin() + n);
        n = (int)(std::unique(idx.begin(), idx.begin() + n) - idx.begin());
        PackedVector rhs{n, idx.data(), val.data()};
        auto t0 = Clock::now();
        lu_ftran_sparse(f, &x, &rhs);
        auto t1 = Clock::now();
        lu_btran_unit(f, &out, row(rng));
        auto t2 = Clock::now();
        t->ftran += std::chrono::duration<double>(t1 - t0).count();
        t->btran += std::chrono::duration<double>(t2 - t1).count();
        ++t->solves;
        // With 4000 pairs this runs 63 times, at k = 0, 64, up to 3968. It comes after t2 is
        // taken, so the costly residual does not enter the sparse timings.
        if (k % 64 == 0) {
            for (int e = 0; e < n; ++e) y[idx[e]] = val[e];
            t->resid = std::max(t->resid, residual(b, x, y));
            auto t3 = Clock::now();
            lu_ftran_dense(f, dx.data(), y.data());
            lu_btran_dense(f, dx.data(), y.data());
            t->dense += std::chrono::duration<double>(Clock::now() - t3).count();
            ++t->dense_solves;
            // The next check expects y to be zero outside its own rows. Clearing just the rows set
            // above is enough as long as the dense solves leave y unwritten.
            for (int e = 0; e < n; ++e) y[idx[e]] = 0.0;
        }
    }
    svec_indexed_free(&x);
    svec_packed_free(&out);
}

// Replaces random slots by random sparse columns through the update, as a simplex would.
void run_updates(Basis &b, LuFactor *f, std::mt19937 &rng, int count, Timing *t) {
    const int m = b.m;
    std::uniform_int_distribution<int> row(0, m - 1);
    std::uniform_real_distribution<double> u(-1, 1);
    IndexedVector alpha;
    svec_indexed_alloc(&alpha, m);
    // spare and mult live outside the loop and go to each update by address, so whatever one
    // update stores in them reaches the next.
    int spare = f->u_col_capacity - f->u_col_used;
    double mult = 2.0;
    for (int k = 0; k < count; ++k) {
        std::vector<std::pair<int, double>> col;
        int r0 = row(rng);
        col.push_back({r0, 3.0 + u(rng)});
        int r1 = row(rng);
        if (r1 != r0) col.push_back({r1, u(rng)});
        std::sort(col.begin(), col.end());
        std::vector<int> ci;
        std::vector<double> cv;
        for (auto &e : col) ci.push_back(e.first), cv.push_back(e.second);
        PackedVector q{(int)ci.size(), ci.data(), cv.data()};
        auto t0 = Clock::now();
        lu_ftran_spike(f, &alpha, &q);
        // alpha is the new column expressed in the current basis, and replacing slot a multiplies
        // the determinant by alpha[a]. Taking the largest magnitude above 0.5 avoids a nearly
        // singular basis: sizes 0.4, 1.2 and 2.9 select the slot with 2.9.
        int a = -1;
        double best = 0.5;
        for (int e = 0; e < alpha.nnz; ++e) {
            int d = alpha.indices[e];
            if (std::fabs(alpha.values[d]) > best) best = std::fabs(alpha.values[d]), a = d;
        }
        // With no entry above 0.5 the column is skipped. The spike left by the FTRAN is emptied
        // first, and neither time nor an update is counted, so updates can stay below count.
        if (a < 0) {
            f->spike.length = 0;
            continue;
        }
        lu_btran_unit_upper(f, a, nullptr);
        int rc = lu_update_core(f, a, alpha.values[a], &spare, &mult);
        // The row cache and spike are emptied before rc is tested, so this happens after a failed
        // update too; -1 matches no slot.
        f->row_cache.length = 0;
        f->row_cache_index = -1;
        f->spike.length = 0;
        t->update += std::chrono::duration<double>(Clock::now() - t0).count();
        if (rc) break;
        // b changes only once the update has succeeded. Without this step the residuals of the
        // second run_pairs would be measured against the old basis.
        b.cols[a] = col;
        ++t->updates;
    }
    svec_indexed_free(&alpha);
}

}  // namespace

// For each basis the order is fixed: factor, solve, update, solve again. The seeds are constants,
// so a rerun with the same library draws the same numbers.
int main() {
    struct Spec {
        const char *name;
        int m;
        double slack_share;
        int per_col;
    } specs[] = {
        {"small", 2000, 0.5, 2},
        {"medium", 20000, 0.6, 2},
        {"large", 100000, 0.7, 2},
        {"denser", 5000, 0.4, 3},
    };
    const int pairs = 4000;
    std::printf("%-8s %7s %8s %9s %9s %9s %9s %9s %8s %9s\n", "basis", "rows", "nnz", "factor_s",
                "ftran_us", "btran_us", "dense_us", "update_us", "updates", "resid");
    double sum_ftran = 0, sum_btran = 0;
    int nmodels = 0, ok = 0;
    for (const Spec &s : specs) {
        Basis b = make_basis(s.m, s.slack_share, s.per_col, 1234u + s.m);
        long nnz = 0;
        for (auto &c : b.cols) nnz += (long)c.size();
        double fsec = 0;
        LuFactor *f = factor(b, &fsec);
        ++nmodels;
        // A failed basis has already been counted in nmodels but never reaches ok, so the program
        // then exits with 1.
        if (!f) {
            std::printf("%-8s %7d %8ld  factorisation failed\n", s.name, s.m, nnz);
            continue;
        }
        std::mt19937 rng(99);
        Timing t;
        run_pairs(b, f, rng, pairs, &t);
        run_updates(b, f, rng, 200, &t);
        // A fresh Timing keeps the solves after the updates apart from the earlier ones; the
        // update figures themselves stay in t and appear on the first line.
        Timing after;
        run_pairs(b, f, rng, pairs, &after);
        double us = 1e6;
        std::printf("%-8s %7d %8ld %9.4f %9.2f %9.2f %9.1f %9.2f %8d %9.1e\n", s.name, s.m, nnz,
                    fsec, us * t.ftran / t.solves, us * t.btran / t.solves,
                    us * t.dense / (2 * t.dense_solves), us * t.update / std::max(1, t.updates),
                    t.updates, t.resid);
        std::printf("%-8s %7s %8s %9s %9.2f %9.2f %9.1f %9s %8s %9.1e\n", "  +upd", "", "", "",
                    us * after.ftran / after.solves, us * after.btran / after.solves,
                    us * after.dense / (2 * after.dense_solves), "", "", after.resid);
        // Solves before and after the updates are pooled into one mean per basis, and the total
        // line then weighs the bases equally, whatever their size.
        sum_ftran += us * (t.ftran + after.ftran) / (t.solves + after.solves);
        sum_btran += us * (t.btran + after.btran) / (t.solves + after.solves);
        // A basis passes only if its largest checked residual stays below 1e-8 both before and
        // after the updates.
        if (std::max(t.resid, after.resid) < 1e-8) ++ok;
        lu_factor_destroy(&f);
    }
    std::printf("TOTAL    bases %d  ok %d  mean ftran %.2f us  mean btran %.2f us\n", nmodels, ok,
                sum_ftran / nmodels, sum_btran / nmodels);
    return ok == nmodels ? 0 : 1;
}
