// Numeric factorisation and solves of the supernodal factor: P A P' = L D L' on random sparse
// matrices with wide supernodes, solves against the known solution, the same bits for every
// thread count, and the pivot rules on small matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/stop_request.h"
#include "chol_test_matrix.h"
#include "qovra.h"

namespace {

// max |(P A P')(i,j) - (L D L')(i,j)| over max |A|.
double factor_residual(const DenseFactor &t, const DenseSym &m) {
    int n = m.n;
    std::vector<double> l, d;
    t.dense_ld(&l, &d);
    double worst = 0.0, scale = 0.0;
    for (double v : m.a) scale = std::max(scale, std::abs(v));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double sum = 0.0;
            for (int k = 0; k <= j; ++k)
                sum += l[static_cast<size_t>(i) * n + k] * d[k] * l[static_cast<size_t>(j) * n + k];
            double a = m.at(t.f->perm[i], t.f->perm[j]);
            worst = std::max(worst, std::abs(a - sum));
        }
    return worst / scale;
}

// Solves A x = A x_true through the factor (right-hand side in factor positions) and returns
// the solution in source order.
std::vector<double> solve_known(DenseFactor &t, const DenseSym &m, const std::vector<double> &x) {
    int n = m.n;
    std::vector<double> b(n, 0.0);
    for (int k = 0; k < n; ++k) {
        int i = t.f->perm[k];
        for (int j = 0; j < n; ++j) b[k] += m.at(i, j) * x[j];
    }
    EXPECT_EQ(chol_solve(t.f, b.data()), 0);
    std::vector<double> out(n);
    for (int k = 0; k < n; ++k) out[t.f->perm[k]] = b[k];
    return out;
}

int widest_supernode(const CholFactor *f) {
    int widest = 0;
    for (int h = 0; h < f->n; h = f->supmap[h] + 1) widest = std::max(widest, f->supmap[h] - h + 1);
    return widest;
}

struct ThreadRun {
    std::vector<double> lval, diag, x;
};

ThreadRun factor_and_solve(DenseSym m, int threads, const std::vector<double> &xtrue) {
    DenseFactor t;
    ThreadRun run;
    QVRsetintparam(t.env, QVR_PARAM_BARTHREADS, threads);
    EXPECT_EQ(t.build(m, threads), 0);
    EXPECT_EQ(t.factor(m, FactorMatrixKind::Quadratic), 0);
    EXPECT_LT(factor_residual(t, m), 1e-12);
    run.lval.assign(t.f->lval, t.f->lval + static_cast<long>(t.f->nnz));
    run.diag.assign(t.f->diag, t.f->diag + t.f->n);
    t.f->work->solve_thread_nnz = 0.0;   // solve on the threads, however small the factor
    run.x = solve_known(t, m, xtrue);
    if (threads > 1) {
        EXPECT_GT(t.f->work->ntasks, 1);
    }
    return run;
}

TEST(CholNumeric, WideSupernodesFactorAndSolveAlikeOnEveryThreadCount) {
    struct Case { const char *name; int n, block, per_row; unsigned seed; int widest; };
    const Case cases[] = {
        {"trailing block wider than 112", 420, 260, 2, 7u, 113},
        {"blocks between 28 and 112", 360, 60, 3, 11u, 29},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DenseSym m = DenseSym::random_spd(c.n, c.block, c.per_row, c.seed);
        {
            DenseFactor probe;
            ASSERT_EQ(probe.build(m, 1), 0);
            EXPECT_GE(widest_supernode(probe.f), c.widest);
        }
        std::vector<double> xtrue(c.n);
        for (int j = 0; j < c.n; ++j) xtrue[j] = std::sin(1.0 + j);
        ThreadRun one = factor_and_solve(m, 1, xtrue);
        for (int j = 0; j < c.n; ++j) ASSERT_NEAR(one.x[j], xtrue[j], 1e-10 * (1.0 + std::abs(xtrue[j])));
        for (int threads : {2, 4}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            ThreadRun a = factor_and_solve(m, threads, xtrue);
            ThreadRun b = factor_and_solve(m, threads, xtrue);
            EXPECT_EQ(a.lval, one.lval);
            EXPECT_EQ(a.diag, one.diag);
            EXPECT_EQ(a.lval, b.lval);
            EXPECT_EQ(a.x, b.x);
            for (int j = 0; j < c.n; ++j) ASSERT_NEAR(a.x[j], one.x[j], 1e-13 * (1.0 + std::abs(one.x[j])));
        }
    }
}

TEST(CholNumeric, RefactoringTheSameStructureGivesTheSameFactor) {
    DenseSym m = DenseSym::random_spd(200, 40, 3, 3u);
    DenseFactor t;
    ASSERT_EQ(t.build(m, 2), 0);
    ASSERT_EQ(t.factor(m, FactorMatrixKind::Quadratic), 0);
    std::vector<double> first(t.f->lval, t.f->lval + static_cast<long>(t.f->nnz));
    for (double &v : m.a) v *= 2.0;
    ASSERT_EQ(t.factor(m, FactorMatrixKind::Quadratic), 0);
    EXPECT_LT(factor_residual(t, m), 1e-12);
    for (int j = 0; j < t.f->n; ++j) {
        int h = chol_panel_head(t.f->panelmap, j);
        EXPECT_EQ(t.f->lval[t.f->colbeg[h]], 2.0 * first[t.f->colbeg[h]]);
    }
}

// A small matrix factored in the identity order (every case here keeps it).
struct PivotCase {
    const char *name;
    int n;
    std::vector<double> a;              // row-major
    FactorMatrixKind kind;
    std::vector<int> skip;              // empty: none
    bool dense_rows;
    std::vector<double> diag;           // the pivots
    int negpiv, tinypiv;
    double pivratio;
};

TEST(CholNumeric, PivotRules) {
    const FactorMatrixKind q = FactorMatrixKind::Quadratic, b = FactorMatrixKind::Normal;
    const PivotCase cases[] = {
        {"pivots 1 and 5", 2, {1, 0, 0, 5}, q, {}, false, {1, 5}, 0, 0, 5.0},
        {"zero row of Q", 3, {2, 0, 0, 0, 0, 0, 0, 0, 3}, q, {}, false, {2, 0, 3}, 0, 1, 1.5},
        {"zero row of the normal equations", 3, {2, 0, 0, 0, 0, 0, 0, 0, 3}, b, {}, false,
         {2, 1e-8, 3}, 0, 0, 3e8},
        {"tiny pivot with dense rows", 2, {1, 1, 1, 1}, b, {}, true, {1, 2e-10}, 0, 0, 5e9},
        {"tiny pivot without", 2, {1, 1, 1, 1}, b, {}, false, {1, 0}, 0, 1, 1.0},
        {"skipped column revives", 2, {4, 2, 2, 3}, q, {1, 0}, false, {4, 2}, 0, 0, 2.0},
        {"skipped zero column revives at 1e-6", 2, {0, 1, 1, 3}, q, {1, 0}, false,
         {1e-6, 3 - 1e6}, 1, 0, 1.0},
        {"skipped column stays without entries", 2, {4, 0, 0, 3}, q, {1, 0}, false, {0, 3}, 0, 0, 1.0},
        {"negative pivot kept", 2, {1, 0, 0, -3}, q, {}, false, {1, -3}, 1, 0, 1.0},
        {"all zero", 2, {0, 0, 0, 0}, q, {}, false, {0, 0}, 0, 2, 0.0},
    };
    for (const PivotCase &c : cases) {
        SCOPED_TRACE(c.name);
        DenseSym m(c.n);
        m.a = c.a;
        DenseFactor t;
        CholNormalInfo info{nullptr, nullptr, c.dense_rows};
        ASSERT_EQ(t.build(m, 1, c.dense_rows ? &info : nullptr), 0);
        for (int k = 0; k < c.n; ++k) ASSERT_EQ(t.f->perm[k], k);
        ASSERT_EQ(t.factor(m, c.kind, c.skip.empty() ? nullptr : c.skip.data()), 0);
        for (int k = 0; k < c.n; ++k) EXPECT_DOUBLE_EQ(t.f->diag[k], c.diag[k]) << k;
        EXPECT_EQ(t.f->negpiv, c.negpiv);
        EXPECT_EQ(t.f->tinypiv, c.tinypiv);
        EXPECT_DOUBLE_EQ(t.f->pivratio, c.pivratio);
    }
}

TEST(CholNumeric, ZeroPivotGivesAZeroColumnAndAZeroSolution) {
    DenseSym m(3);
    m.a = {2, 0, 1, 0, 0, 0, 1, 0, 3};
    DenseFactor t;
    ASSERT_EQ(t.build(m, 1), 0);
    ASSERT_EQ(t.factor(m, FactorMatrixKind::Quadratic), 0);
    int zero = t.f->iperm[1];
    std::vector<double> l, d;
    t.dense_ld(&l, &d);
    for (int i = zero + 1; i < 3; ++i) EXPECT_EQ(l[static_cast<size_t>(i) * 3 + zero], 0.0);
    std::vector<double> x{5.0, 7.0, 9.0};
    ASSERT_EQ(chol_solve(t.f, x.data()), 0);
    EXPECT_EQ(x[zero], 0.0);
    std::vector<double> y{5.0, 7.0, 9.0};
    ASSERT_EQ(chol_solve_backward(t.f, y.data()), 0);
    EXPECT_EQ(y[zero], 0.0);
}

// A stop ends the symbolic and the numeric factorisation from within, the stop request and
// the time limit alike, on every thread count: the call returns the stop's status, no thread
// is left waiting for a panel of a thread that stopped, a factor stopped in its symbolic
// factorisation frees cleanly, and one stopped in its numeric factorisation is whole after
// the next factorisation. A random sparse pattern, which fills in, gives the symbolic
// factorisation work for many stop readings, and a trailing block of 640 columns the numeric
// one on every thread.
TEST(CholNumeric, StopEndsTheFactorisationOnEveryThreadCount) {
    DenseSym fills = DenseSym::random_spd(1000, 0, 3, 13u);
    for (int kind : {STOP_ABORTED, STOP_TIME_LIMIT}) {
        SCOPED_TRACE(kind);
        DenseFactor t;
        TestStop stop(t.env, kind);
        ASSERT_EQ(chol_factor_create(t.env, &t.f, fills.n, fills.n, 1), 0);
        std::iota(t.f->perm, t.f->perm + fills.n, 0);
        std::iota(t.f->iperm, t.f->iperm + fills.n, 0);
        CholSource src{FactorMatrixKind::Quadratic, fills.n, DenseSym::rows, &fills,
                       &stop.watch};
        EXPECT_EQ(chol_symbolic(t.env, t.f, &src, nullptr), kind);
    }
    DenseSym m = DenseSym::random_spd(800, 640, 2, 13u);
    std::vector<double> xtrue(m.n);
    for (int j = 0; j < m.n; ++j) xtrue[j] = std::cos(0.5 + j);
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        DenseFactor t;
        QVRsetintparam(t.env, QVR_PARAM_BARTHREADS, threads);
        ASSERT_EQ(t.build(m, threads), 0);
        if (threads > 1) {
            EXPECT_GT(t.f->work->ntasks, 1);
        }
        for (int kind : {STOP_ABORTED, STOP_TIME_LIMIT}) {
            TestStop stop(t.env, kind);
            CholLoader loader{t.f, DenseSym::column, &m, FactorMatrixKind::Quadratic,
                              &stop.watch};
            EXPECT_EQ(chol_factor_numeric(&loader, nullptr), kind);
        }
        ASSERT_EQ(t.factor(m, FactorMatrixKind::Quadratic), 0);
        const std::vector<double> x = solve_known(t, m, xtrue);
        for (int j = 0; j < m.n; ++j) ASSERT_NEAR(x[j], xtrue[j], 1e-10) << j;
    }
}

TEST(CholNumeric, EmptyFactorReturnsAtOnce) {
    TestEnv e;
    CholFactor *f = nullptr;
    ASSERT_EQ(chol_factor_create(e.env, &f, 0, 0, 1), 0);
    f->negpiv = 3;
    f->pivratio = 7.0;
    CholLoader loader{f, nullptr, nullptr, FactorMatrixKind::Quadratic};
    EXPECT_EQ(chol_factor_numeric(&loader, nullptr), 0);
    EXPECT_EQ(f->negpiv, 0);
    EXPECT_EQ(f->tinypiv, 0);
    EXPECT_EQ(f->pivratio, 1.0);
    chol_factor_free(&f);
}

TEST(CholNumeric, DisplayTwoPrintsTheIterationLine) {
    DenseSym m = DenseSym::random_spd(30, 5, 2, 5u);
    DenseFactor t;
    QVRsetintparam(t.env, QVR_PARAM_BARDISPLAY, 2);
    ASSERT_EQ(t.build(m, 1), 0);
    t.results.lines.clear();
    ASSERT_EQ(t.factor(m, FactorMatrixKind::Quadratic), 0);
    std::string out = t.results.all();
    EXPECT_NE(out.find("s for iteration ("), std::string::npos) << out;
    EXPECT_NE(out.find(" Mflops for lin. solve)\n"), std::string::npos) << out;
    QVRsetintparam(t.env, QVR_PARAM_BARDISPLAY, 1);
    t.results.lines.clear();
    ASSERT_EQ(t.factor(m, FactorMatrixKind::Quadratic), 0);
    EXPECT_EQ(t.results.all(), "");
}

}  // namespace
