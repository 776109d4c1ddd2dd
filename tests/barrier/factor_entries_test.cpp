// The barrier's and the QP's entries into the ordering and the symbolic factorisation: the
// graph of A*A' without dense columns, the dense columns as trailing rows, the renumbering of
// the constraint matrix, and the factor of Q on its compact arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../../bench/normal_matrix.h"
#include "../env/capture.h"
#include "barrier/bar_normal.h"
#include "barrier/barrier.h"
#include "linalg/chol_numeric.h"
#include "qovra.h"
#include "qp/qp_order.h"

namespace {

using Columns = ModelColumns;

// Checks the route from a sparse constraint matrix to a usable factor: create it, order the rows,
// renumber the matrix to factor positions, run the symbolic step, then load values and solve.
// FactorEnv owns the factor and runs the steps up to the symbolic one; their order matters,
// because the renumbering reads the permutation that the ordering leaves in the factor. Results
// are compared with counts worked by hand, with a residual computed from the matrix, or with a
// dense elimination built beside it. Q goes through its own ordering and symbolic calls, with its
// permutation held in arrays of the test.
struct FactorEnv : ResultsEnv {
    CholFactor *f = nullptr;
    // Frees the factor whether factor() or the test itself created it, so a test that stops at a
    // failed ASSERT needs no clean-up of its own.
    ~FactorEnv() { chol_factor_free(&f); }
    // Orders, renumbers the rows to factor positions and runs the symbolic factorisation, as
    // the barrier core does.
    int factor(NormalMatrix &a, BarDenseRows *d) {
        int count = d ? d->count : 0;
        // The two sizes are the rows of A and those rows plus one for each dense column; without d
        // they are equal.
        int status = chol_factor_create(env, &f, a.m, a.m + count, 1);
        if (status) return status;
        status = fillord_order_normal(env, &a.view, f, nullptr);
        if (status) return status;
        std::vector<int> scratch(a.m + 1);
        std::vector<double> values(a.m + 1);
        bar_permute_rows(&a.view, f->perm, scratch.data(), values.data());
        // The row numbers inside the columns have just changed, so the row-wise side is rebuilt
        // before the symbolic step reads the matrix.
        a.rebuild_rows();
        status = chol_symbolic_normal(env, &a.view, d, f, true, 1, nullptr);
        a.rebuild_rows();
        return status;
    }
};

// Both columns join rows 0 and 1 and the repeated pair counts once, hence 1 nonzero below the
// diagonal. The factor's columns hold 2 and 1 entries, diagonal included: 3 in total, and 2*2 +
// 1*1 = 5 operations.
TEST(BarrierFactor, SmallProblemStatistics) {
    // min x1 + x2 subject to x1 + 2 x2 >= 2, 3 x1 + x2 >= 3.
    NormalMatrix a(2, Columns{{{0, 1.0}, {1, 3.0}}, {{0, 2.0}, {1, 1.0}}});
    FactorEnv t;
    ASSERT_EQ(t.factor(a, nullptr), 0);
    std::string out = t.results.all();
    for (const char *line : {"Number of nonzeros in lower triangle of A*A' = 1\n",
                             "Summary statistics for Cholesky factor:\n",
                             "  Rows in Factor            = 2\n",
                             "  Integer space required    = 2\n",
                             "  Total non-zeros in factor = 3\n",
                             "  Total FP ops to factor    = 5\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

// With zeros in the last entries of b, the second block row gives w = T_d A_d' y. Put into the
// first, that yields (A_s T_s A_s' + S + A_d T_d A_d') y = b, which is the full system again.
TEST(BarrierFactor, NormalEquationsWithDenseColumnsSolveThroughTheFactor) {
    // The factor of [[A_s T_s A_s' + S, A_d], [A_d', -T_d^-1]] gives y = (A T A' + S)^-1 b in
    // its first m entries, the dense columns inside A again.
    std::mt19937 gen(9);
    // The weights stay above zero, which keeps the leading block positive definite and -1/theta
    // finite.
    std::uniform_real_distribution<double> weight(0.1, 10.0), coef(-2.0, 2.0);
    const int m = 90, ncols = 160;
    std::uniform_int_distribution<int> row(0, m - 1);
    Columns cols(ncols);
    for (int j = 0; j < ncols; ++j) {
        // Columns 5, 28, ..., 143 get 45 rows and the others 1 to 4, so there are seven dense
        // columns and n = 97.
        int len = j % 23 == 5 ? m / 2 : 1 + j % 4;
        std::set<int> rows;
        while (static_cast<int>(rows.size()) < len) rows.insert(row(gen));
        for (int r : rows) cols[j].push_back({r, coef(gen)});
    }
    NormalMatrix a(m, cols);
    // Must pick the same columns as the length rule above, j % 23 == 5.
    for (int j = 5; j < ncols; j += 23) a.dense[j] = 1;
    std::vector<int> dense_cols = a.dense_list();
    // Only the count and the column list are given; the symbolic step fills in the index by rows.
    // The list still belongs to dense_cols, which therefore has to outlive d.
    BarDenseRows d{static_cast<int>(dense_cols.size()), dense_cols.data(), nullptr, nullptr,
                   nullptr};
    const int n = m + d.count;
    // One weight per column, then one per row for the slacks. The slack part is never permuted, so
    // theta[ncols + i] belongs to factor position i, as the residual below assumes.
    std::vector<double> theta(ncols + m);
    for (double &t : theta) t = weight(gen);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        // The renumbering rewrites row indices in place, so each thread count works on a copy of
        // its own.
        NormalMatrix local = a;
        local.rebuild_rows();
        FactorEnv t;
        QVRsetintparam(t.env, QVR_PARAM_BARDISPLAY, 0);
        ASSERT_EQ(chol_factor_create(t.env, &t.f, m, n, threads), 0);
        ASSERT_EQ(fillord_order_normal(t.env, &local.view, t.f, nullptr), 0);
        std::vector<int> scratch(m + 1);
        std::vector<double> values(m + 1);
        bar_permute_rows(&local.view, t.f->perm, scratch.data(), values.data());
        local.rebuild_rows();
        ASSERT_EQ(chol_symbolic_normal(t.env, &local.view, &d, t.f, false, threads, nullptr),
                  0);
        local.rebuild_rows();
        // The null pointers leave out the unit-column flags and the dependent-row marks. The
        // loader keeps the address of source, so source must live until the numeric factorisation
        // is done.
        BarNormalLoader source{&local.view, &d, nullptr, theta.data(), nullptr};
        CholLoader loader{t.f, bar_normal_column, &source, FactorMatrixKind::Normal};
        ASSERT_EQ(chol_factor_numeric(&loader, nullptr), 0);
        // Entries m to n - 1 of b stay zero; the derivation of y depends on that.
        std::vector<double> b(n, 0.0), x(n, 0.0);
        for (int i = 0; i < m; ++i) b[i] = std::cos(1.0 + i);
        // The solve is given nothing but the factor; the other members are zero.
        BarrierData bd{};
        bd.factor = t.f;
        ASSERT_EQ(bar_chol_solve(&bd, x.data(), b.data()), 0);
        // r = b - (S + A T A') y over the factor positions of the rows.
        std::vector<double> r(b.begin(), b.begin() + m);
        for (int i = 0; i < m; ++i) r[i] -= theta[ncols + i] * x[i];
        // Runs over the dense columns too, as y must solve the system with them included. For one
        // column, ay is its product with y, which is then scaled by theta and spread back over its
        // rows.
        for (int j = 0; j < ncols; ++j) {
            double ay = 0.0;
            for (int q = local.beg[j]; q < local.end[j]; ++q) ay += local.val[q] * x[local.ind[q]];
            for (int q = local.beg[j]; q < local.end[j]; ++q)
                r[local.ind[q]] -= theta[j] * local.val[q] * ay;
        }
        double worst = 0.0;
        for (double v : r) worst = std::max(worst, std::abs(v));
        EXPECT_LT(worst, 1e-9);
        // Releases the row index so that the next thread count can build it again from the same
        // column list.
        bar_dense_rows_free(&d);
    }
    // Without a factor the solve reports success and leaves x as it was.
    BarrierData empty{};
    std::vector<double> x{3.0}, b{5.0};
    EXPECT_EQ(bar_chol_solve(&empty, x.data(), b.data()), 0);
    EXPECT_EQ(x[0], 3.0);
}

// The steps are called one by one here so that a marker can be put into perm between creation and
// ordering. With no rows the ordering must neither overwrite the 77 nor print a count.
TEST(BarrierFactor, NoRowsLeavesEverythingAlone) {
    NormalMatrix a(0, Columns{{}});
    FactorEnv t;
    ASSERT_EQ(chol_factor_create(t.env, &t.f, 0, 0, 1), 0);
    t.f->perm[0] = 77;
    EXPECT_EQ(fillord_order_normal(t.env, &a.view, t.f, nullptr), 0);
    EXPECT_EQ(t.f->perm[0], 77);
    EXPECT_EQ(t.results.all(), "");
}

TEST(BarrierFactor, RowsMetOnlyByADenseColumnAreNotAdjacent) {
    // Column 0 meets all four rows, column 1 rows 0 and 1: with column 0 dense the graph has
    // the single edge 0-1.
    NormalMatrix a(4, Columns{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{0, 1}, {1, 1}}});
    // With column 0 kept, four rows give 4*3/2 = 6 pairs, and the pair of column 1 is already
    // among them.
    for (int dense : {0, 1}) {
        a.dense[0] = dense;
        FactorEnv t;
        ASSERT_EQ(chol_factor_create(t.env, &t.f, 4, 4, 1), 0);
        ASSERT_EQ(fillord_order_normal(t.env, &a.view, t.f, nullptr), 0);
        // The newline ends the number, so that "= 1" cannot match a count such as 10.
        std::string want = dense ? "= 1\n" : "= 6\n";
        EXPECT_NE(t.results.all().find("lower triangle of A*A' " + want), std::string::npos);
    }
}

TEST(BarrierFactor, ConesJoinAllTheirRows) {
    // Cone {0, 1} meets rows 0, 1, 2; cone {2, 3} rows 2, 3, 4: two full blocks sharing row 2,
    // six edges, where the columns alone give two.
    NormalMatrix a(5, Columns{{{0, 1}}, {{1, 1}, {2, 1}}, {{2, 1}, {3, 1}}, {{4, 1}}});
    // The pass without cones must come first: the cones stay in the matrix once added, and
    // factor() has by then renumbered its rows. Edge counts do not depend on the numbering, so
    // reusing the matrix is harmless to them.
    for (bool cones : {false, true}) {
        if (cones) {
            a.add_cone({0, 1});
            a.add_cone({2, 3});
        }
        FactorEnv t;
        ASSERT_EQ(t.factor(a, nullptr), 0);
        std::string want = cones ? "= 6\n" : "= 2\n";
        EXPECT_NE(t.results.all().find("lower triangle of A*A' " + want), std::string::npos);
        if (!cones) continue;
        for (int c = 0; c < 2; ++c) {
            // A set, because members of a cone may share a row.
            std::set<int> rows;   // factor positions now
            for (int k = a.conebeg[c]; k < a.conebeg[c + 1]; ++k)
                for (int q = a.beg[a.conemem[k]]; q < a.end[a.conemem[k]]; ++q) rows.insert(a.ind[q]);
            for (int i : rows)
                for (int j : rows)
                    if (j < i) {
                        // For a pair of rows in one cone, the later position must appear among the
                        // rows of the earlier column.
                        const int *list = t.f->rowlist[j];
                        EXPECT_TRUE(std::count(list, list + t.f->colcnt[j], i)) << i << "," << j;
                    }
        }
    }
}

// Builds the expected structure by plain dense elimination and requires the factor to cover it,
// over sizes from m = 20 to m = 97. It also maps the renumbered matrix back to the original one,
// values and right-hand side included.
TEST(BarrierFactor, DenseColumnsFormTheTrailingBlock) {
    std::mt19937 gen(5);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        int m = 20 + 7 * trial, ncols = 2 * m;
        std::uniform_int_distribution<int> row(0, m - 1);
        Columns cols(ncols);
        for (int j = 0; j < ncols; ++j) {
            int len = j % 9 == 4 ? m / 2 : 1 + j % 3;   // every ninth column long
            std::set<int> rows;
            while (static_cast<int>(rows.size()) < len) rows.insert(row(gen));
            // The value depends on the original row and column, so an entry that loses its row
            // during the renumbering shows up: row 3 of column 4 holds 1 + 3 + 2 = 6.
            for (int r : rows) cols[j].push_back({r, 1.0 + r + 0.5 * j});
        }
        NormalMatrix a(m, cols);
        std::vector<double> rhs(m);
        // Holding its own index, the right-hand side must read as perm itself after being moved
        // along with the rows.
        for (int i = 0; i < m; ++i) rhs[i] = i;
        a.view.rhs = rhs.data();
        for (int j = 4; j < ncols; j += 9) a.dense[j] = 1;
        std::vector<int> dense_cols = a.dense_list();
        BarDenseRows d{static_cast<int>(dense_cols.size()), dense_cols.data(), nullptr, nullptr,
                       nullptr};
        int nd = d.count, n = m + nd;
        FactorEnv t;
        QVRsetintparam(t.env, QVR_PARAM_BARDISPLAY, 0);
        ASSERT_EQ(t.factor(a, &d), 0);
        const CholFactor *f = t.f;
        // The matrix now holds factor positions: row k is the original row perm[k].
        for (int j = 0; j < ncols; ++j) {
            std::vector<std::pair<int, double>> got;
            // Taking positions back through perm and sorting must give cols[j] exactly, since
            // values are moved and not recomputed; cols[j] is in row order because it came from a
            // set.
            for (int q = a.beg[j]; q < a.end[j]; ++q) got.push_back({f->perm[a.ind[q]], a.val[q]});
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, cols[j]);
            ASSERT_TRUE(std::is_sorted(a.ind.begin() + a.beg[j], a.ind.begin() + a.end[j]));
        }
        for (int k = 0; k < m; ++k) ASSERT_EQ(rhs[k], f->perm[k]);
        // The rows of the dense columns are not reordered; they keep the places after the m real
        // rows.
        for (int i = m; i < n; ++i) ASSERT_EQ(f->perm[i], i);
        // At the last column of a supernode supmap holds its first column, and at the first its
        // last. A start no later than m means that the dense rows lie in one supernode.
        int h = f->supmap[n - 1];
        ASSERT_LE(h, m);
        ASSERT_EQ(f->supmap[h], n - 1);
        // The structure holds the elimination of the augmented matrix in factor positions.
        std::vector<std::vector<char>> full(n, std::vector<char>(n, 0));
        for (int j = 0; j < ncols; ++j)
            for (int q = a.beg[j]; q < a.end[j]; ++q)
                for (int q2 = a.beg[j]; q2 < a.end[j]; ++q2)
                    if (!a.dense[j]) full[a.ind[q]][a.ind[q2]] = 1;
        // Dense column s borders the matrix as row and column m + s instead of adding products.
        for (int s = 0; s < nd; ++s)
            for (int q = a.beg[dense_cols[s]]; q < a.end[dense_cols[s]]; ++q)
                full[a.ind[q]][m + s] = full[m + s][a.ind[q]] = 1;
        // Eliminating k joins the later rows that meet it. Writes go only to indices above k, so
        // column k is final when it is used.
        for (int k = 0; k < n; ++k)
            for (int i = k + 1; i < n; ++i)
                if (full[i][k])
                    for (int j = k + 1; j <= i; ++j)
                        if (full[j][k]) full[i][j] = full[j][i] = 1;
        // Checked in one direction only: required entries must be present, while the factor may
        // hold more.
        for (int j = 0; j < n; ++j) {
            std::set<int> rows(f->rowlist[j], f->rowlist[j] + f->colcnt[j]);
            for (int i = j; i < n; ++i)
                if (full[i][j]) {
                    ASSERT_TRUE(rows.count(i)) << i << "," << j;
                }
        }
        // The dense index follows the renumbered rows.
        for (int i = 0; i < m; ++i)
            for (int e = d.rowbeg[i]; e < d.rowbeg[i + 1]; ++e) {
                // which holds a place in the dense list, not a column number, hence the step
                // through dense_cols.
                int j = dense_cols[d.which[e]];
                ASSERT_TRUE(std::binary_search(a.ind.begin() + a.beg[j], a.ind.begin() + a.end[j], i));
            }
        bar_dense_rows_free(&d);
    }
}

// Entry k takes the old entry perm[k]: perm[0] = 2 brings 12 to the front. A null vector is
// accepted and gives the same return value of 4.
TEST(BarrierFactor, PermuteVectorMovesEntries) {
    std::vector<double> v{10, 11, 12, 13};
    std::vector<int> perm{2, 0, 3, 1}, scratch(4);
    EXPECT_EQ(bar_permute_vector(4, perm.data(), v.data(), scratch.data()), 4);
    EXPECT_EQ(v, (std::vector<double>{12, 10, 13, 11}));
    EXPECT_EQ(bar_permute_vector(4, perm.data(), nullptr, scratch.data()), 4);
}

TEST(QuadraticFactor, OrdersAndFactorsQOnCompactColumns) {
    // Q over columns 1, 3, 4, 6 of seven: 1-3, 3-4 and 4-6 coupled (a path), diagonal full.
    const int ncols = 7, n = 4;
    // The two arrays are inverse to each other: column 4 is compact index 2, and -1 marks the
    // columns outside Q.
    std::vector<int> qcols{1, 3, 4, 6}, qcolpos{-1, 0, -1, 1, 2, -1, 3};
    std::vector<std::vector<int>> entries(ncols);
    // Stores a coupling in both columns, as the arrays hold the two triangles of Q.
    auto couple = [&](int a, int b) { entries[a].push_back(b); entries[b].push_back(a); };
    for (int c : qcols) entries[c].push_back(c);
    couple(1, 3);
    couple(3, 4);
    couple(4, 6);
    // Start and count are indexed by original column, empty ones included: column 3 starts at 2
    // with 3 entries, column 5 has none.
    std::vector<int> qbeg(ncols), qcnt(ncols), qind;
    for (int c = 0; c < ncols; ++c) {
        qbeg[c] = static_cast<int>(qind.size());
        qcnt[c] = static_cast<int>(entries[c].size());
        qind.insert(qind.end(), entries[c].begin(), entries[c].end());
    }
    FactorEnv t;
    ASSERT_EQ(chol_factor_create(t.env, &t.f, n, n, 1), 0);
    std::vector<int> perm(n, -1), iperm(n, -1);
    ASSERT_EQ(fillord_order_q(t.env, n, qcols.data(), qbeg.data(), qcnt.data(), qind.data(),
                              qcolpos.data(), perm.data()),
              0);
    ASSERT_EQ(chol_symbolic_q(t.env, t.f, n, qcols.data(), qbeg.data(), qcnt.data(), qind.data(),
                              qcolpos.data(), perm.data(), iperm.data()),
              0);
    std::string out = t.results.all();
    // Ten stored entries less 4 on the diagonal, halved, leave 3.
    EXPECT_NE(out.find("Number of nonzeros in lower triangle of Q = 3\n"), std::string::npos);
    EXPECT_NE(out.find("Summary statistics for factor of Q:\n"), std::string::npos);
    for (int k = 0; k < n; ++k) EXPECT_EQ(iperm[perm[k]], k);
    // Every coupling is in the structure, in factor positions.
    for (int c : qcols)
        for (int r : entries[c]) {
            // Goes from original column to compact index to factor position. The smaller position
            // names the factor column to search; for a diagonal entry both are equal and the
            // column must list itself.
            int i = iperm[qcolpos[c]], j = iperm[qcolpos[r]];
            int lo = std::min(i, j), hi = std::max(i, j);
            const int *rows = t.f->rowlist[lo];
            EXPECT_TRUE(std::find(rows, rows + t.f->colcnt[lo], hi) != rows + t.f->colcnt[lo]);
        }
}

}  // namespace
