// Random sparse bases and a dense check of a finished factor, shared by the factor tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "linalg/lu_factor.h"

// A column-wise matrix of `cols` structural columns followed by one slack column per row.
struct TestMatrix {
    int m = 0;
    int cols = 0;
    std::vector<int> beg, end, ind, slack_row;
    std::vector<double> val, slack_sign;
    LuBasisMatrix view() const {
        return {m, cols, beg.data(), end.data(), ind.data(), val.data(), slack_row.data(),
                slack_sign.data()};
    }
    void add_column(const std::vector<std::pair<int, double>> &entries) {
        beg.push_back((int)ind.size());
        for (auto &e : entries) {
            ind.push_back(e.first);
            val.push_back(e.second);
        }
        end.push_back((int)ind.size());
        ++cols;
    }
    void add_slacks() {
        for (int r = 0; r < m; ++r) {
            slack_row.push_back(r);
            slack_sign.push_back(r % 3 == 2 ? -1.0 : 1.0);
        }
    }
    int slack(int r) const { return cols + r; }
};

// A column-wise matrix from a row-major dense array; zeros are not stored.
inline TestMatrix dense_matrix(int m, const std::vector<double> &a) {
    TestMatrix t;
    t.m = m;
    for (int j = 0; j < m; ++j) {
        std::vector<std::pair<int, double>> e;
        for (int i = 0; i < m; ++i)
            if (a[(size_t)i * m + j] != 0.0) e.push_back({i, a[(size_t)i * m + j]});
        t.add_column(e);
    }
    t.add_slacks();
    return t;
}

// m structural columns, column j with a dominant entry in row perm[j] and `extra` more
// random entries; a share of the basis slots holds slack columns instead.
struct RandomBasis {
    TestMatrix t;
    std::vector<int> head;
    RandomBasis(int m, int extra, double slack_share, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        std::uniform_int_distribution<int> row(0, m - 1);
        std::vector<int> perm(m);
        for (int i = 0; i < m; ++i) perm[i] = i;
        std::shuffle(perm.begin(), perm.end(), rng);
        t.m = m;
        for (int j = 0; j < m; ++j) {
            std::vector<std::pair<int, double>> e;
            e.push_back({perm[j], 2.0 + uni(rng)});
            for (int k = 0; k < extra; ++k) {
                int r = row(rng);
                bool dup = false;
                for (auto &x : e) dup = dup || x.first == r;
                if (!dup) e.push_back({r, uni(rng)});
            }
            std::sort(e.begin(), e.end());
            t.add_column(e);
        }
        t.add_slacks();
        std::uniform_real_distribution<double> pick(0.0, 1.0);
        for (int j = 0; j < m; ++j)
            head.push_back(pick(rng) < slack_share ? t.slack(perm[j]) : j);
        std::shuffle(head.begin(), head.end(), rng);
    }
};

// Owns a factor record and the multipliers a factorisation reads.
struct TestFactor {
    LuFactor *f = nullptr;
    double cmult = 3.0, rmult = 3.0;
    int spare = 100, eta_room = 100;
    int *flags = nullptr;
    explicit TestFactor(int m) { EXPECT_EQ(lu_factor_create(m, 100, 1, &f), 0); }
    ~TestFactor() {
        lu_factor_destroy(&f);
        mem_free(&flags);
    }
    int factor(const TestMatrix &t, const std::vector<int> &head, double u = 0.01,
               double tol = 1e-11, int trial = 0, const int *mask = nullptr,
               double *cond = nullptr) {
        LuBasisMatrix b = t.view();
        FactorSizing s{rmult, cmult, eta_room, spare};
        const int status = lu_factor_matrix(f, &b, head.data(), (int)head.size(), &flags, trial,
                                            mask, u, tol, cond, &s);
        rmult = s.rfile_mult;
        cmult = s.cfile_mult;
        return status;
    }
    int *slot_flags() {
        int *s, *r;
        lu_factor_flags(f, 0, flags, &s, &r);
        return s;
    }
    int *row_flags() {
        int *s, *r;
        lu_factor_flags(f, 0, flags, &s, &r);
        return r;
    }
};

// Largest |B - L U| over the basis, rebuilt densely from the column-wise L and the row-wise
// U of a valid factor; also checks that the other copies and the permutations agree.
inline double factor_residual(const LuFactor *f, const TestMatrix &t, const std::vector<int> &head) {
    const int m = f->dim;
    std::vector<double> B((size_t)m * m, 0.0), LU((size_t)m * m, 0.0);
    for (int d = 0; d < m; ++d) {
        int c = head[d];
        if (c < t.cols) {
            for (int k = t.beg[c]; k < t.end[c]; ++k) B[(size_t)t.ind[k] * m + d] += t.val[k];
        } else {
            B[(size_t)t.slack_row[c - t.cols] * m + d] += t.slack_sign[c - t.cols];
        }
    }
    long long lcount = 0, ucount = 0;
    for (int p = 0; p < m; ++p) {
        // Column p of L (rows) times row p of D U (slots).
        std::vector<std::pair<int, double>> lc{{f->pos_to_row[p], 1.0}};
        for (int q = f->l_col_beg[p]; q < f->l_col_end[p]; ++q)
            lc.push_back({f->l_col_ind[q], -f->l_col_val[q]});
        lcount += f->l_col_end[p] - f->l_col_beg[p];
        double piv = 1.0 / f->u_diag_inv[p];
        std::vector<std::pair<int, double>> ur{{f->order_to_slot[p], piv}};
        for (int k = f->u_row_beg[p]; k < f->u_row_end[p]; ++k)
            ur.push_back({f->u_row_ind[k], f->u_row_val[k] * piv});
        EXPECT_EQ(f->u_row_end[p] - f->u_row_beg[p], f->u_row_len[p]);
        ucount += f->u_row_len[p];
        for (auto &l : lc)
            for (auto &u : ur) LU[(size_t)l.first * m + u.first] += l.second * u.second;
    }
    // Column-wise U holds the same entries as the row-wise U.
    std::vector<double> uc((size_t)m * m, 0.0), ur((size_t)m * m, 0.0);
    long long ccount = 0;
    for (int d = 0; d < m; ++d)
        for (int k = f->u_col_beg[d]; k < f->u_col_end[d]; ++k) {
            uc[(size_t)f->u_col_ind[k] * m + d] += f->u_col_val[k];
            ++ccount;
        }
    for (int p = 0; p < m; ++p)
        for (int k = f->u_row_beg[p]; k < f->u_row_end[p]; ++k)
            ur[(size_t)p * m + f->u_row_ind[k]] += f->u_row_val[k];
    EXPECT_EQ(ccount, ucount);
    EXPECT_EQ(f->u_col_used, ucount);
    EXPECT_EQ(uc, ur);
    // Row-wise L matches the column-wise L.
    if (!f->dense_mode) {
        long long rcount = 0;
        for (int p = 0; p < m; ++p)
            for (int k = f->l_row_beg[p]; k < f->l_row_end[p]; ++k) {
                int q = f->l_row_ind[k];
                bool found = false;
                for (int z = f->l_col_beg[q]; z < f->l_col_end[q]; ++z)
                    found = found || (f->l_col_ind[z] == f->pos_to_row[p] &&
                                      f->l_col_val[z] == f->l_row_val[k]);
                EXPECT_TRUE(found);
                ++rcount;
            }
        EXPECT_EQ(rcount, lcount);
    }
    EXPECT_EQ((long long)f->factor_nnz, m + lcount + ucount);
    for (int t2 = 0; t2 < m; ++t2) {
        EXPECT_EQ(f->slot_to_order[f->order_to_slot[t2]], t2);
        EXPECT_EQ(f->row_to_pos[f->pos_to_row[t2]], t2);
    }
    double worst = 0.0, scale = 1.0;
    for (size_t k = 0; k < B.size(); ++k) {
        worst = std::max(worst, std::fabs(B[k] - LU[k]));
        scale = std::max(scale, std::fabs(B[k]));
    }
    return worst / scale;
}
