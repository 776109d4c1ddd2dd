// A barrier record of a small problem for the kernel tests: the problem, its view with the
// row-wise copy, the point and work storage, and the symbolic factor of its normal matrix.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "../env/capture.h"
#include "barrier/bar_kernels.h"
#include "linalg/chol_factor.h"
#include "model/model.h"

// Columns given as (row, value) lists, packed into the begin/count/index/value arrays that
// QVRcopylp takes.
struct PackedColumns {
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    explicit PackedColumns(const std::vector<std::vector<std::pair<int, double>>> &cols) {
        for (const auto &c : cols) {
            beg.push_back((int)ind.size());
            cnt.push_back((int)c.size());
            for (auto [r, v] : c) {
                ind.push_back(r);
                val.push_back(v);
            }
        }
    }
};

struct LpSpec {
    int objsen;
    std::vector<double> obj, rhs, rng, lb, ub;
    std::vector<char> sense;
    std::vector<std::vector<std::pair<int, double>>> cols;
};

// A barrier record of a small problem with its row-wise copy and the symbolic factor of its
// normal matrix (the rows renumbered to factor positions, as the barrier core leaves them).
struct BarrierFixture {
    ResultsEnv t;
    QVRLPptr lp = nullptr;
    BarrierData *bd = nullptr;
    // factor: make the symbolic factor (which may renumber the rows).
    explicit BarrierFixture(const LpSpec &s, int variant = 0, const std::vector<int> &dense = {},
                            bool factor = true) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "k");
        const int n = (int)s.obj.size(), m = (int)s.rhs.size();
        const PackedColumns a(s.cols);
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, s.objsen, s.obj.data(), s.rhs.data(), s.sense.data(),
                            a.beg.data(), a.cnt.data(), a.ind.data(), a.val.data(), s.lb.data(),
                            s.ub.data(), s.rng.empty() ? nullptr : s.rng.data()),
                  0);
        EXPECT_EQ(lp_make_current(t.env, lp), 0);
        EXPECT_EQ(bar_create(t.env, lp, &bd), 0);
        EXPECT_EQ(bar_alloc_iterate(bd), 0);
        EXPECT_EQ(bar_alloc_work(t.env, bd, 0), 0);
        bd->work->variant = variant;
        BarrierProblem *bp = bd->problem;
        EXPECT_EQ(bar_rowwise_alloc(bp), 0);
        bar_rowwise_build(bp);
        for (int j : dense) bp->dense_mark[j] = 1;
        bp->has_dense = !dense.empty();
        if (bp->has_dense) {
            EXPECT_EQ(bar_dense_create((int)dense.size(), m, 1, &bd->dense), 0);
            for (size_t k = 0; k < dense.size(); ++k) bd->dense->cols[k] = dense[k];
        }
        if (factor) make_factor();
    }
    ~BarrierFixture() {
        bar_dense_rows_free(&drows);
        QVRfreeprob(t.env, &lp);
    }
    BarDenseRows drows{};
    BarMatrix a{};
    void make_factor() {
        BarrierProblem *bp = bd->problem;
        LpData *d = lp->data;
        const int m = bp->m;
        const int count = bd->dense ? bd->dense->count : 0;
        a = BarMatrix{m, bp->nall, bp->matbeg, bp->matend, d->matind, d->matval, d->rhs,
                      d->sense, bp->rowcopy.rowbeg, bp->rowcopy.colind, bp->rowcopy.colpos,
                      bp->has_dense ? bp->dense_mark : nullptr, 0, nullptr, nullptr};
        drows = BarDenseRows{count, count ? bd->dense->cols : nullptr, nullptr, nullptr, nullptr};
        ASSERT_EQ(chol_factor_create(t.env, &bd->factor, m, m + count, 1), 0);
        for (int i = 0; i < m + count; ++i) bd->factor->perm[i] = bd->factor->iperm[i] = i;
        if (count) {
            ASSERT_EQ(bar_dense_rows_build(t.env, &a, &drows), 0);
        }
        ASSERT_EQ(chol_symbolic_normal(t.env, &a, count ? &drows : nullptr, bd->factor, false, 1,
                                       nullptr),
                  0);
        bar_rowwise_build(bp);
        if (count) {
            ASSERT_EQ(bar_dense_rows_build(t.env, &a, &drows), 0);
        }
    }
    // An interior point away from the solution: every pair positive, residuals nonzero.
    void set_point() {
        BarrierProblem *bp = bd->problem;
        BarrierIterate *it = bd->iterate;
        const int n = bp->nall, npos = n + bp->m;
        for (int j = 0; j < npos; ++j) {
            double l = j < n && bp->lb[j] > -1e20 ? bp->lb[j] : 0.0;
            it->x[j] = l + 0.7 + 0.1 * (j % 3);
            it->z[j] = 0.5 + 0.2 * (j % 4);
            if (j >= n && !bar_slack_row(bp->sense[j - n])) it->x[j] = it->z[j] = 0.0;
        }
        for (int i = 0; i < bp->m; ++i) it->y[i] = 0.3 * (i + 1) - 0.4;
        if (it->s)
            for (int j = 0; j < n; ++j)
                if (bp->ub[j] < 1e20) {
                    it->s[j] = 0.9 + 0.05 * j;
                    it->w[j] = 0.4 + 0.1 * j;
                }
        it->tau = 1.3;
        it->kappa = 0.8;
        if (!bd->work->variant) it->tau = 1.0;
        bar_point_norms(bp, it);
        bar_residuals(bd);
    }
    int direction() {
        bar_theta_lp(bd);
        int status = bar_factor_normal(t.env, bd, &a, drows.count ? &drows : nullptr);
        if (status) return status;
        if (bd->work->variant && (status = bar_tau_column(bd))) return status;
        bar_predictor_rhs(bd);
        return bar_solve_direction(bd, 0.0, 0, 0, 0);
    }
};

// x0 in [0, 1e20] unit, x1 free, x2 in [0, 5], x3 in [-2, 4], x4 in [-1e20, 3]; rows 'L',
// 'G', 'E', ranged.
inline LpSpec every_class() {
    return LpSpec{1,
                  {1, -1, 2, 0.5, -0.3},
                  {4, 1, 2, 3},
                  {0, 0, 0, 2},
                  {0, -1e20, 0, -2, -1e20},
                  {1e20, 1e20, 5, 4, 3},
                  {'L', 'G', 'E', 'R'},
                  {{{0, 1}, {1, 1}, {2, 1}},
                   {{0, 2}, {1, -1}, {3, 1}},
                   {{1, 3}, {2, 1}, {3, 1}},
                   {{0, 1}, {2, -2}},
                   {{1, 1}, {3, 4}}}};
}
