// Small LPs with a hand-made basis stored and factored the way a simplex run leaves them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/dense_columns.h"
#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "model/model.h"
#include "model/sub_records.h"

// A two-column LP with a hand-made basis stored the way a simplex run leaves it, factored.
struct BasisLp {
    TestEnv t;
    Capture warnings;
    QVRLPptr lp = nullptr;
    int n, m;
    BasisLp(int objsen, std::vector<double> obj, std::vector<std::vector<double>> rows,
            std::string sense, std::vector<double> rhs, std::vector<double> lb,
            std::vector<double> ub, bool scaled)
        : n((int)obj.size()), m((int)rows.size()) {
        QVRCHANNELptr warn = nullptr;
        QVRgetchannels(t.env, nullptr, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "basis");
        const DenseColumns c = dense_columns(rows, m, n);
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                            c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                            ub.data(), nullptr),
                  0);
        if (scaled) {
            EXPECT_EQ(lp_scale_equilibrate(lp), 0);
            lp_rescale(t.env, lp);
            EXPECT_TRUE(lp_is_scaled(lp, nullptr));
        }
    }
    ~BasisLp() { QVRfreeprob(t.env, &lp); }

    // Held value of internal column j from its user value.
    double held(int j, double user) const {
        const LpData *d = lp->data;
        if (!d->col_scale) return user;
        if (j < d->range_end) return user * d->col_scale[j];
        return user / d->row_scale[d->slack_row[j - d->range_end]];
    }
    // head: internal column per position, with its user value; cstat for every column.
    void store(int method, int status, std::vector<int> cstat, std::vector<int> head,
               std::vector<double> xb, int diverging) {
        ASSERT_EQ(lp_ensure_solution(lp, method), 0);
        SolutionState *s = lp->solution;
        for (size_t j = 0; j < cstat.size(); ++j) s->cstat[j] = cstat[j];
        for (int p = 0; p < m; ++p) {
            s->head[p] = head[p];
            s->xb[p] = held(head[p], xb[p]);
        }
        s->diverging = diverging;
        s->basis_valid = 1;
        lp->status = status;
        ASSERT_EQ(lp_setup_factor(t.env, lp), 0);
        LpData *d = lp->data;
        LuBasisMatrix bm{d->rows,   d->range_end, d->matbeg,    d->matend,
                         d->matind, d->matval,    d->slack_row, d->slack_sign};
        FactorSizing &sizes = lp->factor_sizing;
        int *flags = nullptr;
        ASSERT_EQ(lu_factor_matrix(lp->factor, &bm, s->head, d->rows, &flags, 0, nullptr, 0.1,
                                   1e-11, nullptr, &sizes),
                  0);
        mem_free(&flags);
    }
};

// min x0 + x1 with x0 + x1 <= 1 and x0 + 2 x1 >= 4 over [lb0, 10] x [0, 10]: infeasible.
// The final basis of the dual simplex holds x1 = 1 and the slack of row 1 (internal column 3,
// x0 + 2 x1 - s = 4) at -2, below its bound: y = (-2, 1), y^T A = (-1, 0), y^T b = 2.
struct Infeasible : BasisLp {
    Infeasible(bool scaled, double lb0 = 0.0, int method = 2)
        : BasisLp(1, {1, 1}, {{1, 1}, {1, 2}}, "LG", {1, 4}, {lb0, 0}, {10, 10}, scaled) {
        store(method, 3, {0, 1, 0, 1}, {1, 3}, {1, -2}, 3);
    }
};
