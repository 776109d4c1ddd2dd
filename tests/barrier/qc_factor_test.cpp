// The matrix of one quadratic constraint for its factor: the merged Q, its graph, and its
// columns as the symbolic and numeric factorisations read them in factor positions.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "../env/capture.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "qovra.h"
#include "linalg/chol_numeric.h"
#include "qp/qc_factor.h"

namespace {

TEST(QcFactor, MergedQThroughTheFactorHooks) {
    // x5^2 + 2 x2 x5 - x9^2 + 4 x2 x9 + x2 x5 + 3 x7^2: columns 2, 5, 7, 9 (compact 0..3).
    std::vector<int> r{5, 2, 9, 2, 5, 7}, c{5, 5, 9, 9, 2, 7};
    std::vector<double> v{1, 2, -1, 4, 1, 3};
    QConstraint qc{};
    qc.quad_count = 6, qc.sense = 'L';
    qc.quad_row = r.data(), qc.quad_col = c.data(), qc.quad_val = v.data();
    QcFactorBlock *b = nullptr;
    ASSERT_EQ(qc_block_build(&qc, &b), 0);
    ASSERT_EQ(b->n, 4);
    EXPECT_EQ(std::vector<int>(b->cols, b->cols + 4), (std::vector<int>{2, 5, 7, 9}));
    std::map<std::pair<int, int>, double> want{{{1, 1}, 1},   {{0, 1}, 1.5}, {{1, 0}, 1.5},
                                               {{3, 3}, -1},  {{0, 3}, 2},   {{3, 0}, 2},
                                               {{2, 2}, 3}};
    std::map<std::pair<int, int>, double> got;
    for (int col = 0; col < b->n; ++col)
        for (int e = b->beg[col]; e < b->beg[col + 1]; ++e) got[{b->ind[e], col}] = b->val[e];
    EXPECT_EQ(got, want);

    TestEnv t;
    ASSERT_EQ(chol_factor_create(t.env, &b->chol, b->n, b->n, 1), 0);
    ASSERT_EQ(fillord_order_qc(t.env, b), 0);
    std::set<int> seen(b->chol->perm, b->chol->perm + b->n);
    EXPECT_EQ(seen.size(), 4u);
    ASSERT_EQ(chol_symbolic_qc(t.env, b), 0);
    const CholFactor *f = b->chol;
    for (int j = 0; j < b->n; ++j) {
        std::set<int> rows(f->rowlist[j], f->rowlist[j] + f->colcnt[j]);
        std::vector<double> w(b->n, 7.0);
        qc_factor_load_column(b, j, w.data());
        for (int i = 0; i < b->n; ++i) {
            auto at = want.find({f->perm[i], f->perm[j]});
            EXPECT_EQ(w[i], at == want.end() ? 7.0 : at->second) << i << "," << j;
            if (at != want.end() && i >= j) {
                EXPECT_TRUE(rows.count(i)) << i << "," << j;
            }
        }
    }
    // The numeric factorisation of kind 'c' reproduces the merged Q, whose compact column 0
    // has a zero diagonal (its pivot revives when it comes before its couplings).
    CholLoader loader{b->chol, qc_factor_load_column, b, FactorMatrixKind::Constraint};
    ASSERT_EQ(chol_factor_numeric(&loader, nullptr), 0);
    std::vector<std::vector<double>> l(b->n, std::vector<double>(b->n, 0.0));
    std::vector<double> d(b->n);
    std::vector<int> rows(b->n);
    std::vector<double> vals(b->n);
    for (int j = 0; j < b->n; ++j) {
        int count = 0;
        chol_get_column(f, j, &count, rows.data(), vals.data());
        d[j] = vals[0];
        l[j][j] = 1.0;
        for (int k = 1; k < count; ++k) l[rows[k]][j] = vals[k];
    }
    for (int i = 0; i < b->n; ++i)
        for (int j = 0; j <= i; ++j) {
            double sum = 0.0;
            for (int k = 0; k <= j; ++k) sum += l[i][k] * d[k] * l[j][k];
            auto at = want.find({f->perm[i], f->perm[j]});
            EXPECT_NEAR(sum, at == want.end() ? 0.0 : at->second, 1e-5) << i << "," << j;
        }
    qc_block_free(&b);
    EXPECT_EQ(b, nullptr);
}

}  // namespace
