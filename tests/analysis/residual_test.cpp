// Residual checks and condition numbers: exact answers on small models, agreement of the
// scaled and unscaled forms with residuals computed here from the public queries, the exact
// condition number against a dense inverse, and a model left bit for bit as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../io/public_models.h"
#include "analysis/quality.h"
#include "linalg/sparse_vector.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "model/quadratic.h"
#include "model/svec_matrix.h"
#include "sens_models.h"
#include "simplex/simplex_basics.h"

namespace {

const char kNoSolution[] = "QOVRA Error  1217: No solution exists.\n";

// b - s - A x per row (b + s - A x for a ranged row), from the public queries.
std::vector<double> residuals_from_queries(SensProblem &p) {
    const int m = QVRgetnumrows(p.env(), p.lp), n = QVRgetnumcols(p.env(), p.lp);
    std::vector<double> x(n), s(m), t(m), rmatval(n * m + 1);
    std::vector<int> rmatbeg(m), rmatind(n * m + 1);
    std::vector<char> sense(m);
    int nz = 0, surplus = 0;
    EXPECT_EQ(QVRgetx(p.env(), p.lp, x.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetslack(p.env(), p.lp, s.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRgetrhs(p.env(), p.lp, t.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRgetsense(p.env(), p.lp, sense.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRgetrows(p.env(), p.lp, &nz, rmatbeg.data(), rmatind.data(), rmatval.data(),
                         (int)rmatval.size(), &surplus, 0, m - 1),
              0);
    for (int i = 0; i < m; ++i) {
        t[i] += sense[i] == 'R' ? s[i] : -s[i];
        for (int k = rmatbeg[i], e = i + 1 < m ? rmatbeg[i + 1] : nz; k < e; ++k)
            t[i] -= rmatval[k] * x[rmatind[k]];
    }
    return t;
}

// The largest |v_i / f_i| (f NULL: 1) with its index; the lowest index wins a tie.
double largest(const std::vector<double> &v, const double *f, int *at) {
    double worst = 0.0;
    *at = -1;
    for (size_t i = 0; i < v.size(); ++i) {
        const double a = std::fabs(f ? v[i] / f[i] : v[i]);
        if (a > worst) {
            worst = a;
            *at = (int)i;
        }
    }
    return worst;
}

// Wyndor with its second row scaled by 1000 and its first column by 1/100, so that scaling has
// something to do: max 300 x' + 5 y; x' <= 0.04, 2000 y <= 12000, 300 x' + 2 y <= 18.
int copy_wide_wyndor(SensProblem &p) {
    return p.copy(2, 3, -1, {300, 5}, {0.04, 12000, 18}, "LLL", {1, 0, 0, 2000, 300, 2},
                  {0, 0}, {kInf, kInf});
}

// An exact optimum gives zero residuals in every form, scaled or not; on a scaled problem the
// unscaled row residuals of a disturbed solution are those the public queries give, and the
// scaled ones those over the row factors.
TEST(Residuals, ExactOptimumAndScaledForms) {
    for (int scaind : {-1, 0}) {
        SCOPED_TRACE(scaind);
        SensProblem p;
        ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_SCAIND, scaind), 0);
        ASSERT_EQ(copy_wyndor(p), 0);
        ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
        for (int scaled : {0, 1}) {
            int index = 7;
            EXPECT_EQ(QVRcheckax(p.env(), p.lp, nullptr, scaled), 0.0);
            EXPECT_EQ(QVRcheckpib(p.env(), p.lp, &index, scaled), 0.0);
            EXPECT_EQ(index, -1);
        }
    }
    SensProblem p;
    ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_SCAIND, 0), 0);
    ASSERT_EQ(copy_wide_wyndor(p), 0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    ASSERT_TRUE(lp_is_scaled(p.lp, nullptr));
    SolutionState *s = p.lp->solution;
    for (int k = 0; k < 3; ++k) s->xb[k] *= 1.0 + 1e-3 * (k + 1);   // every row moves
    const std::vector<double> t = residuals_from_queries(p);
    int want_row = -1, want_scaled_row = -1, row = -1, scaled_row = -1;
    const double want = largest(t, nullptr, &want_row);
    const double want_scaled = largest(t, p.lp->data->row_scale, &want_scaled_row);
    ASSERT_GT(want, 1e-6);
    EXPECT_NEAR(QVRcheckax(p.env(), p.lp, &row, 0), want, 1e-12 * want);
    EXPECT_EQ(row, want_row);
    EXPECT_NEAR(QVRcheckax(p.env(), p.lp, &scaled_row, 1), want_scaled, 1e-12 * want_scaled);
    EXPECT_EQ(scaled_row, want_scaled_row);
    EXPECT_NE(want, want_scaled);
}

// Without a solution the query's own message is printed once and nothing is written; a barrier
// solution without crossover has no basis for the reduced-cost check, while its row residuals
// are measured.
TEST(Residuals, NoSolutionAndNoBasis) {
    SensProblem p;
    ASSERT_EQ(copy_wyndor(p), 0);
    int index = 5;
    EXPECT_EQ(QVRcheckax(p.env(), p.lp, &index, 0), -1.0);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(p.t.errors.all(), kNoSolution);
    p.t.errors.lines.clear();
    ASSERT_EQ(QVRbaropt(p.env(), p.lp), 0);
    EXPECT_EQ(QVRcheckpib(p.env(), p.lp, &index, 0), -1.0);
    EXPECT_EQ(p.t.errors.all(), kNoSolution);
    EXPECT_EQ(index, 5);
    EXPECT_GE(QVRcheckax(p.env(), p.lp, nullptr, 0), 0.0);
    EXPECT_LT(QVRcheckax(p.env(), p.lp, nullptr, 0), 1e-6);
}

// The reduced-cost residual of a basic slack is reported as -i-1 for its row i: the dual of
// row 3 disturbed with its slack basic, and x (basic) only half as much in that row.
TEST(Residuals, SlackOfRowThreeIsMinusFour) {
    SensProblem p;
    ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(p.copy(2, 4, -1, {3, 5}, {4, 12, 18, 100}, "LLLL", {1, 0, 0, 2, 3, 2, 0.5, 0},
                     {0, 0}, {kInf, kInf}),
              0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    p.lp->solution->pi[3] += 1e-3;
    int index = 0;
    EXPECT_NEAR(QVRcheckpib(p.env(), p.lp, &index, 0), 1e-3, 1e-15);
    EXPECT_EQ(index, -4);
}

// A dual simplex stopped in its phase 1 is checked on its own working system (the phase-1
// values of the nonbasic columns with the basic values they give), which it satisfies; the
// values the queries report mix those basic values with the columns' own bounds.
TEST(Residuals, DualPhaseOneSystemAgreesWithTheExplicitForm) {
    SensProblem p;
    ASSERT_EQ(p.copy(3, 3, 1, {-1, -2, -3}, {10, 12, 8}, "LLL", {1, 1, 1, 1, 3, 0, 2, 0, 1},
                     {0, 0, 0}, {kInf, kInf, kInf}),
              0);
    ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_ITLIM, 1), 0);
    ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_PERIND, 0), 0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    ASSERT_TRUE(lp_soln_by_dual(p.lp));
    ASSERT_FALSE(lp_soln_dual_feasible(p.lp));
    ResidualMeasures on_basis;
    ASSERT_EQ(qual_residual_ax(p.env(), p.lp, &on_basis), 0);
    EXPECT_LT(on_basis.sum, 1e-9);
    EXPECT_LT(on_basis.scaled_sum, 1e-9);
}

// An optimal basis of slacks alone is the identity: kappa 1 exactly, from both; a time limit of
// 0 stops the exact computation after its first column.
TEST(ExactKappa, AllSlackBasisAndTimeLimit) {
    SensProblem p;
    ASSERT_EQ(p.copy(2, 1, 1, {1, 1}, {5}, "L", {1, 1}, {0, 0}, {kInf, kInf}), 0);
    ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
    EXPECT_EQ(QVRgetExactkappa(p.env(), p.lp), 1.0);
    double estimate = 0.0;
    ASSERT_EQ(qual_kappa_estimate(p.env(), p.lp, &estimate), 0);
    EXPECT_EQ(estimate, 1.0);
    ASSERT_EQ(QVRsetdblparam(p.env(), QVR_PARAM_TILIM, 0.0), 0);
    EXPECT_EQ(QVRgetExactkappa(p.env(), p.lp), -1.0);
    EXPECT_EQ(p.t.errors.all(),
              "QOVRA Error  1268: Time limit exceeded in computing condition number.\n");
}

// ||B|| ||B^-1|| from a dense inverse of the basis as held; m x m row-major, by Gauss-Jordan
// with partial pivoting.
double dense_kappa(std::vector<double> b, int m) {
    std::vector<double> inv(m * m, 0.0);
    for (int i = 0; i < m; ++i) inv[i * m + i] = 1.0;
    double norm_b = 0.0;
    for (int i = 0; i < m; ++i) {
        double row = 0.0;
        for (int j = 0; j < m; ++j) row += std::fabs(b[i * m + j]);
        norm_b = std::max(norm_b, row);
    }
    for (int c = 0; c < m; ++c) {
        int piv = c;
        for (int r = c + 1; r < m; ++r)
            if (std::fabs(b[r * m + c]) > std::fabs(b[piv * m + c])) piv = r;
        for (int j = 0; j < m; ++j) {
            std::swap(b[c * m + j], b[piv * m + j]);
            std::swap(inv[c * m + j], inv[piv * m + j]);
        }
        const double d = b[c * m + c];
        for (int j = 0; j < m; ++j) {
            b[c * m + j] /= d;
            inv[c * m + j] /= d;
        }
        for (int r = 0; r < m; ++r) {
            if (r == c || b[r * m + c] == 0.0) continue;
            const double f = b[r * m + c];
            for (int j = 0; j < m; ++j) {
                b[r * m + j] -= f * b[c * m + j];
                inv[r * m + j] -= f * inv[c * m + j];
            }
        }
    }
    double norm_inv = 0.0;
    for (int i = 0; i < m; ++i) {
        double row = 0.0;
        for (int j = 0; j < m; ++j) row += std::fabs(inv[i * m + j]);
        norm_inv = std::max(norm_inv, row);
    }
    return norm_b * norm_inv;
}

// On seeded random LPs the exact value is the dense one and the estimate never exceeds it.
TEST(ExactKappa, MatchesDenseInverseAndBoundsTheEstimate) {
    std::mt19937 rng(112);
    std::uniform_real_distribution<double> coef(-5.0, 5.0), cost(-3.0, 1.0), rhs(5.0, 20.0);
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        const int m = 4 + trial, n = 6 + trial;
        std::vector<double> a(m * n), c(n), b(m), lb(n, 0.0), ub(n, 10.0);
        for (double &v : a) v = rng() % 2 ? coef(rng) : 0.0;
        for (double &v : c) v = cost(rng);
        for (double &v : b) v = rhs(rng);
        std::string sense(m, 'L');
        SensProblem p;
        ASSERT_EQ(p.copy(n, m, 1, c, b, sense.c_str(), a, lb, ub), 0);
        ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
        ASSERT_EQ(QVRgetstat(p.env(), p.lp), 1);
        const LpData *d = p.lp->data;
        std::vector<double> basis(m * m, 0.0);
        for (int q = 0; q < m; ++q) {
            PackedVector col;
            svec_column_view(d, p.lp->solution->head[q], &col);
            for (int e = 0; e < col.length; ++e) basis[col.indices[e] * m + q] = col.values[e];
        }
        const double want = dense_kappa(basis, m);
        const double exact = QVRgetExactkappa(p.env(), p.lp);
        EXPECT_NEAR(exact, want, 1e-9 * want);
        double estimate = 0.0;
        ASSERT_EQ(qual_kappa_estimate(p.env(), p.lp, &estimate), 0);
        EXPECT_LE(estimate, exact * (1 + 1e-9));
        EXPECT_GE(estimate, 1.0 - 1e-12);
    }
}

// Every array of a scaled netlib model reads bit for bit the same after each query.
TEST(Residuals, ScaledModelLeftBitForBit) {
    const std::vector<std::string> files = public_models("netlib");
    if (files.empty()) GTEST_SKIP() << "the netlib models are absent";
    for (const char *name : {"afiro", "adlittle", "scagr7"}) {
        SCOPED_TRACE(name);
        const std::string path = test_data_dir() + "/netlib/" + name + ".mps.gz";
        if (!file_exists(path)) continue;
        SensProblem p;
        ASSERT_EQ(QVRsetintparam(p.env(), QVR_PARAM_PREIND, 0), 0);
        ASSERT_EQ(QVRreadcopyprob(p.env(), p.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(QVRdualopt(p.env(), p.lp), 0);
        ASSERT_TRUE(lp_is_scaled(p.lp, nullptr));
        const LpData *d = p.lp->data;
        const int nz = d->matbeg[d->cols - 1] + d->matcnt[d->cols - 1];
        auto snapshot = [&] {
            std::vector<double> v(d->matval, d->matval + nz);
            v.insert(v.end(), d->rhs, d->rhs + d->rows);
            v.insert(v.end(), d->obj, d->obj + d->range_end);
            v.insert(v.end(), d->lb, d->lb + d->range_end);
            v.insert(v.end(), d->ub, d->ub + d->range_end);
            return v;
        };
        std::vector<double> before = snapshot();
        auto same = [&](const char *what) {
            const std::vector<double> after = snapshot();
            EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(double)), 0)
                << what;
        };
        EXPECT_GE(QVRcheckax(p.env(), p.lp, nullptr, 0), 0.0);
        same("checkax");
        EXPECT_GE(QVRcheckpib(p.env(), p.lp, nullptr, 1), 0.0);
        same("checkpib");
        EXPECT_GE(QVRgetExactkappa(p.env(), p.lp), 1.0);
        same("exact kappa");
        // The solution path of the reduced-cost residual, as a barrier solution takes it.
        ASSERT_EQ(QVRbaropt(p.env(), p.lp), 0);
        before = snapshot();
        ResidualMeasures r;
        ASSERT_EQ(qual_residual_pib(p.env(), p.lp, &r), 0);
        EXPECT_LT(r.max, 1e-6);
        same("reduced-cost residual of a barrier solution");
        for (int what = 1; what <= 48; ++what) {
            double v = 0.0;
            QVRgetdblquality(p.env(), p.lp, &v, what);
        }
        same("quality measures of a barrier solution");
    }
}

// A MIP answers the row check from its incumbent and refuses the reduced-cost check.
TEST(Residuals, MipAnswersFromTheIncumbent) {
    SensProblem p;
    ASSERT_EQ(copy_wyndor(p), 0);
    ASSERT_EQ(QVRcopyctype(p.env(), p.lp, "II"), 0);
    ASSERT_EQ(mip_data_create(p.env(), p.lp), 0);
    ASSERT_EQ(mip_context_create(p.env(), p.lp), 0);
    IncumbentRecord *inc = p.lp->mip->context->incumbent;
    inc->shared.node = 0;
    inc->shared.objective = -36.0;
    inc->shared.x[0] = 2.0;
    inc->shared.x[1] = 6.0;
    inc->shared.x_stored = 1;
    p.lp->status = 101;
    int row = 5;
    EXPECT_EQ(QVRcheckax(p.env(), p.lp, &row, 0), 0.0);
    EXPECT_EQ(row, -1);
    EXPECT_TRUE(p.t.errors.lines.empty());
    EXPECT_EQ(QVRcheckpib(p.env(), p.lp, nullptr, 0), -1.0);
    EXPECT_EQ(p.t.errors.all(), "QOVRA Error  1017: Not available for mixed-integer programs.\n");
}

// A QP's reduced-cost residual counts Q x: min x^2 + y^2 with x + y >= 2 at x = y = 1 with
// dual 2 has none; the same values without Q x would leave 2 in each column.
TEST(Residuals, QuadraticObjectiveCountsQx) {
    SensProblem p;
    ASSERT_EQ(p.copy(2, 1, 1, {0, 0}, {2}, "G", {1, 1}, {0, 0}, {kInf, kInf}), 0);
    const double diagonal[2] = {2, 2};
    ASSERT_EQ(QVRcopyqpsep(p.env(), p.lp, diagonal), 0);
    // A barrier solution stored as the QP barrier leaves one.
    ASSERT_EQ(lp_ensure_solution(p.lp, SOLN_BARRIER), 0);
    ASSERT_EQ(lp_alloc_solution_arrays(p.lp, SOLN_BARRIER), 0);
    SolutionState *s = p.lp->solution;
    s->x[0] = s->x[1] = 1.0;
    s->slack[0] = 0.0;
    s->pi[0] = 2.0;
    s->dj[0] = s->dj[1] = 0.0;
    s->basis_valid = 1;
    p.lp->status = 1;
    ResidualMeasures r;
    ASSERT_EQ(qual_residual_pib(p.env(), p.lp, &r), 0);
    EXPECT_EQ(r.max, 0.0);
    s->x[1] = 2.0;   // now (Q x)_1 = 4: column 1 is off by 2
    ASSERT_EQ(qual_residual_pib(p.env(), p.lp, &r), 0);
    EXPECT_EQ(r.max, 2.0);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.scaled_max, 2.0);
}

}  // namespace
