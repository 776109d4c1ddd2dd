// Factors generated sparse bases and prints the nonzeros of B, L and U, the time of each
// factorisation and the residual of one solve with the factor.
//
// Bases imitate simplex bases: every structural column has a dominant entry in its own row
// (after a random permutation) and a few more entries, mostly within a band of nearby rows
// and sometimes anywhere; the remaining slots hold slack columns.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"

namespace {

struct Basis {
    int m = 0;
    std::vector<int> beg, end, ind, slack_row, head;
    std::vector<double> val, slack_sign;
};

Basis make_basis(int m, int per_col, double slack_share, double far_share, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0), pick(0.0, 1.0);
    std::uniform_int_distribution<int> any(0, m - 1), near(-12, 12);
    std::vector<int> perm(m);
    for (int i = 0; i < m; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    Basis b;
    b.m = m;
    std::vector<int> rows;
    for (int j = 0; j < m; ++j) {
        b.beg.push_back((int)b.ind.size());
        rows.assign(1, perm[j]);
        for (int k = 1; k < per_col; ++k) {
            int r = pick(rng) < far_share ? any(rng)
                                          : perm[std::clamp(j + near(rng), 0, m - 1)];
            if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
        }
        for (size_t k = 0; k < rows.size(); ++k) {
            b.ind.push_back(rows[k]);
            b.val.push_back(k == 0 ? 4.0 + uni(rng) : uni(rng));
        }
        b.end.push_back((int)b.ind.size());
    }
    for (int r = 0; r < m; ++r) {
        b.slack_row.push_back(r);
        b.slack_sign.push_back(r % 2 ? -1.0 : 1.0);
    }
    for (int j = 0; j < m; ++j) b.head.push_back(pick(rng) < slack_share ? m + perm[j] : j);
    std::shuffle(b.head.begin(), b.head.end(), rng);
    return b;
}

// max |B x - b| / max |b| for x = B^-1 b, b all ones.
double solve_residual(LuFactor *f, const Basis &b) {
    int m = b.m;
    std::vector<double> rhs(m, 1.0), x(m, 0.0), bx(m, 0.0);
    lu_ftran_dense(f, x.data(), rhs.data());
    for (int d = 0; d < m; ++d) {
        int c = b.head[d];
        if (c < m) {
            for (int k = b.beg[c]; k < b.end[c]; ++k) bx[b.ind[k]] += b.val[k] * x[d];
        } else {
            bx[b.slack_row[c - m]] += b.slack_sign[c - m] * x[d];
        }
    }
    double worst = 0.0;
    for (int r = 0; r < m; ++r) worst = std::max(worst, std::fabs(bx[r] - rhs[r]));
    return worst;
}

}  // namespace

int main() {
    struct Mix {
        const char *name;
        double slack_share;
        double far_share;
    };
    const Mix mixes[] = {{"slack-heavy", 0.7, 0.05}, {"structural-heavy", 0.1, 0.02}};
    const int sizes[] = {1000, 10000, 100000};
    std::printf("%-17s %7s %4s %9s %9s %9s %6s %5s %9s %8s %9s\n", "mix", "rows", "nz/c",
                "nnz(B)", "nnz(L)", "nnz(U)", "status", "u", "work", "sec", "residual");
    double total = 0.0;
    for (const Mix &mix : mixes) {
        for (int m : sizes) {
            for (int per_col : {3, 5}) {
                Basis b = make_basis(m, per_col, mix.slack_share, mix.far_share, 7u + m);
                LuFactor *f = nullptr;
                if (lu_factor_create(m, 100, 1, &f) != 0) return 1;
                FactorSizing sizes_in{3.0, 3.0, 5001, 1000};
                LuBasisMatrix view{m, m, b.beg.data(), b.end.data(), b.ind.data(),
                                   b.val.data(), b.slack_row.data(), b.slack_sign.data()};
                int *flags = nullptr;
                // As the refactorisation driver does: an ill-conditioned factor is retried
                // with a raised Markowitz threshold.
                double u = 0.01;
                auto t0 = std::chrono::steady_clock::now();
                int st = 0;
                for (;;) {
                    st = lu_factor_matrix(f, &view, b.head.data(), m, &flags, 0, nullptr, u,
                                          1e-11, nullptr, &sizes_in);
                    if (st != 2009 || u >= 0.99999) break;
                    u = std::min(u < 0.1 ? 0.1 : u + 0.1, 0.99999);
                }
                double sec =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                total += sec;
                long long lnz = 0, unz = 0;
                double res = -1.0;
                if (st == 0) {
                    lnz = f->row_file_capacity - 1 - f->l_top;
                    unz = f->u_col_used;
                    res = solve_residual(f, b);
                }
                std::printf("%-17s %7d %4d %9d %9lld %9lld %6d %5.2f %9.3g %8.4f %9.2e\n", mix.name,
                            m, per_col, f->basis_nnz, lnz, unz, st, u, f->factor_work, sec, res);
                mem_free(&flags);
                lu_factor_destroy(&f);
            }
        }
    }
    std::printf("TOTAL %.3f s\n", total);
    return 0;
}
