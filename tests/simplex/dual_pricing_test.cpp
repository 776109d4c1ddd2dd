#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernel_fixture.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "simplex/row_matrix.h"
#include "linalg/sparse_vector.h"
#include "model/svec_matrix.h"
#include "simplex/dual_pricing.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"

namespace {

// m 'E' rows and the given structural columns; every basic variable gets bounds [0, 10].
LpSpec equality_rows(int m, std::vector<std::vector<std::pair<int, double>>> cols = {}) {
    LpSpec s;
    s.sense = std::string(m, 'E');
    s.cols = std::move(cols);
    if (s.cols.empty()) s.cols.resize(1, {{0, 1.0}});
    return s;
}

void set_basic_values(DualFixture &f, const std::vector<double> &x) {
    SolutionState *sol = f.lp->solution;
    for (int i = 0; i < f.m(); ++i) {
        sol->xb[i] = x[i];
        sol->basics->basic_lower[i] = 0.0;
        sol->basics->basic_upper[i] = 10.0;
    }
}

// The reference choice of standard pricing: most negative infeasibility below -tol among
// unmarked rows, first on ties.
int reference_row(const DualFixture &f, double tol) {
    int best = -1;
    double v = -tol;
    for (int i = 0; i < f.m(); ++i) {
        if (f.lp->dual->row_marks[i] == kRowExcluded) continue;
        double x = dual_row_infeas(spx_view(f.lp), i, 2);
        if (x < v) {
            v = x;
            best = i;
        }
    }
    return best;
}

}  // namespace

TEST(DualPricing, StandardTakesLargestInfeasibilitySkippingMarkedRows) {
    DualFixture f(equality_rows(5));
    DualSimplexState *s = f.lp->dual;
    s->phase = 2;
    s->pricing_kind = 1;
    ASSERT_EQ(dual_std_pricer_create(f.t.env, f.lp), 0);
    EXPECT_EQ(s->marked_list, s->std_pricer->marked);
    // Infeasibilities: row 1 below by 2, row 3 above by 2 (tie: first wins), row 4 by 1.
    set_basic_values(f, {5.0, -2.0, 3.0, 12.0, -1.0});
    int row = -1, col = -1;
    ASSERT_EQ(dual_price(spx_view(f.lp), &row, &col), 1);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, -1);
    s->row_marks[1] = kRowExcluded;
    dual_price(spx_view(f.lp), &row, &col);
    EXPECT_EQ(row, 3);
    // Only partial updates reach the pricer until it is reset.
    f.lp->solution->xb[4] = -7.0;
    dual_price(spx_view(f.lp), &row, &col);
    EXPECT_EQ(row, 3);
    int changed[] = {4};
    dual_pricer_update(spx_view(f.lp), 1, changed);
    dual_price(spx_view(f.lp), &row, &col);
    EXPECT_EQ(row, 4);
    // Feasible within the tolerance: no row, no column in phase 2.
    s->row_marks[1] = 0;
    set_basic_values(f, {0.0, -1e-7, 10.0, 10.0 + 1e-7, 3.0});
    dual_pricer_reset(spx_view(f.lp));
    EXPECT_EQ(dual_price(spx_view(f.lp), &row, &col), 0);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(col, -1);
}

TEST(DualPricing, CandidateListMatchesScanAboveTwoHundredRows) {
    for (int m : {200, 201, 600}) {
        SCOPED_TRACE(m);
        DualFixture f(equality_rows(m));
        DualSimplexState *s = f.lp->dual;
        s->phase = 2;
        s->pricing_kind = 1;
        ASSERT_EQ(dual_std_pricer_create(f.t.env, f.lp), 0);
        std::mt19937 g(m);
        std::uniform_real_distribution<double> u(-3.0, 13.0);
        std::vector<double> x(m);
        for (double &v : x) v = u(g);
        set_basic_values(f, x);
        for (int it = 0; it < 200; ++it) {
            int row = -1, col = -1;
            dual_price(spx_view(f.lp), &row, &col);
            int want = reference_row(f, s->feas_tol);
            ASSERT_EQ(row < 0, want < 0);
            if (row >= 0) {
                EXPECT_DOUBLE_EQ(dual_row_infeas(spx_view(f.lp), row, 2),
                                 dual_row_infeas(spx_view(f.lp), want, 2));
            }
            std::vector<int> changed;
            for (int k = 0; k < 3; ++k) {
                int i = int(g() % m);
                f.lp->solution->xb[i] = u(g);
                changed.push_back(i);
            }
            if (row >= 0) {  // the chosen row becomes feasible, as after its pivot
                f.lp->solution->xb[row] = 5.0;
                changed.push_back(row);
            }
            dual_pricer_update(spx_view(f.lp), int(changed.size()), changed.data());
        }
        EXPECT_EQ(s->std_pricer->list.calls > 0 || s->std_pricer->list.full_scan, true);
        if (m <= 200) {
            EXPECT_EQ(s->std_pricer->list.calls, 0);
        }
    }
}

TEST(DualPricing, SteepestEdgeDividesByTheWeights) {
    DualFixture f(equality_rows(3));
    DualSimplexState *s = f.lp->dual;
    s->phase = 2;
    s->pricing_kind = 2;
    ASSERT_EQ(dual_se_pricer_create(f.t.env, f.lp), 0);
    EXPECT_EQ(s->std_pricer, nullptr);
    set_basic_values(f, {-2.0, -3.0, 5.0});
    s->se->weights[0] = 1.0;
    s->se->weights[1] = 4.0;   // 9 / 4 < 4 / 1
    s->se->weights[2] = 1.0;
    int row = -1, col = -1;
    dual_price(spx_view(f.lp), &row, &col);
    EXPECT_EQ(row, 0);
    s->se->weights[1] = 2.0;   // 9 / 2 > 4
    dual_pricer_reset(spx_view(f.lp));
    dual_price(spx_view(f.lp), &row, &col);
    EXPECT_EQ(row, 1);
}

namespace {

// A basis of random columns on m rows, factored, for checks of the exact weight update.
struct FactoredBasis {
    DualFixture f;
    std::vector<std::vector<std::pair<int, double>>> cols;
    static LpSpec spec(int m, int n, std::mt19937 &g) {
        std::vector<std::vector<std::pair<int, double>>> cols(n);
        std::uniform_real_distribution<double> u(0.5, 2.0);
        for (int j = 0; j < n; ++j) {
            cols[j].push_back({j % m, 3.0 + u(g)});   // a strong diagonal keeps bases regular
            for (int i = 0; i < m; ++i)
                if (i != j % m && g() % 3 == 0) cols[j].push_back({i, u(g) - 1.25});
        }
        return equality_rows(m, cols);
    }
    FactoredBasis(int m, int n, std::mt19937 &g) : f(spec(m, n, g)) {
        EXPECT_EQ(lp_setup_factor(f.t.env, f.lp), 0);
        for (int i = 0; i < m; ++i) f.lp->solution->head[i] = i;
        for (int j = 0; j < n; ++j) f.lp->solution->cstat[j] = j < m ? 1 : 0;
        refactor();
        EXPECT_EQ(rowmat_build(f.lp), 0);
    }
    void refactor() {
        LpData *d = f.lp->data;
        LuBasisMatrix bm{d->rows,   d->range_end, d->matbeg,    d->matend,
                         d->matind, d->matval,    d->slack_row, d->slack_sign};
        FactorSizing &sizes = f.lp->factor_sizing;
        ASSERT_EQ(lu_factor_matrix(f.lp->factor, &bm, f.lp->solution->head, d->rows, nullptr, 0,
                                   nullptr, 0.01, 1e-11, nullptr, &sizes),
                  0);
    }
    // ||e_r B^-1||^2; full norms add the squared pivot row over the nonbasic columns and 1
    // for the basic variable itself.
    double exact_weight(int r, bool full) {
        PackedVector rho{};
        EXPECT_EQ(svec_packed_alloc(&rho, f.m()), 0);
        lu_btran_unit(f.lp->factor, &rho, r);
        double v = svec_packed_norm2(&rho);
        if (full) {
            IndexedVector row{};
            EXPECT_EQ(svec_indexed_alloc(&row, f.lp->data->slack_end), 0);
            rowmat_pivot_row(&row, &rho, f.lp->rowmat, f.lp->solution->cstat, nullptr);
            v += svec_indexed_norm2(&row) + 1.0;
            svec_indexed_free(&row);
        }
        svec_packed_free(&rho);
        return v;
    }
};

}  // namespace

TEST(DualPricing, ExactUpdateReproducesRecomputedNorms) {
    // Kind 2 keeps ||e_i B^-1||^2; kind 3 keeps the full tableau-row norms, whose update needs
    // tau = B^-1 (rho + A_N A_N^T rho) rather than B^-1 rho.
    for (int kind : {2, 3}) {
        SCOPED_TRACE(kind);
        const bool full = kind == 3;
        std::mt19937 g(21);
        const int m = 8, n = 14;
        FactoredBasis b(m, n, g);
        DualFixture &f = b.f;
        DualSimplexState *s = f.lp->dual;
        s->phase = 2;
        s->pricing_kind = kind;
        ASSERT_EQ(dual_se_pricer_create(f.t.env, f.lp), 0);
        dual_init_norms(f.t.env, f.lp, nullptr, 0);
        ASSERT_EQ(s->se->norms_valid, 1);
        for (int i = 0; i < m; ++i)
            EXPECT_NEAR(s->se->weights[i], b.exact_weight(i, full), 1e-10);

        IndexedVector alpha{};
        ASSERT_EQ(svec_indexed_alloc(&alpha, m), 0);
        for (int pivot = 0; pivot < 6; ++pivot) {
            SCOPED_TRACE(pivot);
            int q = m + pivot;   // enters at the row where its FTRAN entry is largest
            int *head = f.lp->solution->head;
            svec_indexed_clear(&alpha);
            PackedVector *rho = &s->rho;
            // rho is needed by the FTRAN that forms tau; r comes from a plain FTRAN first.
            std::vector<double> col(m, 0.0);
            PackedVector cview{};
            svec_column_view(f.lp->data, q, &cview);
            svec_packed_scatter(col.data(), &cview);
            lu_ftran_dense(f.lp->factor, col.data(), col.data());
            int r = 0;
            for (int i = 1; i < m; ++i)
                if (std::fabs(col[i]) > std::fabs(col[r])) r = i;
            lu_btran_unit(f.lp->factor, rho, r);
            rowmat_pivot_row(&s->pivot_row, rho, f.lp->rowmat, f.lp->solution->cstat, nullptr);
            // Odd pivots leave tau unsolved, so the update forms it by a dense FTRAN.
            if (pivot % 2 == 0)
                dual_ftran_column_tau(s->se, &alpha, spx_view(f.lp), q, rho, &s->pivot_row);
            else
                lu_ftran_sparse(f.lp->factor, &alpha, &cview);
            ASSERT_NEAR(alpha.values[r], col[r], 1e-10);
            dual_update_se_weights(s->se, q, &alpha, r, rho, &s->pivot_row, spx_view(f.lp));
            EXPECT_EQ(s->se->tau_cleared, 1);
            for (int i = 0; i < m; ++i) ASSERT_EQ(s->se->tau[i], 0.0);
            int p = head[r];
            head[r] = q;
            f.lp->solution->cstat[q] = 1;
            f.lp->solution->cstat[p] = 0;
            b.refactor();
            rowmat_invalidate(f.lp);
            ASSERT_EQ(rowmat_build(f.lp), 0);
            for (int i = 0; i < m; ++i) {
                double want = b.exact_weight(i, full);
                EXPECT_NEAR(s->se->weights[i], want, 1e-8 * (1 + want)) << "row " << i;
            }
        }
        svec_indexed_free(&alpha);
    }
}

TEST(DualPricing, InitialNormsByKindAndKill) {
    // Slack basis: kind 3 gives 2 plus the sum of squares of the row's matrix entries.
    LpSpec s;
    s.sense = "LL";
    s.cols = {{{0, 2.0}, {1, 1.0}}, {{0, 3.0}}};
    DualFixture f(s);
    ASSERT_EQ(lp_setup_factor(f.t.env, f.lp), 0);
    for (int i = 0; i < 2; ++i) {
        f.lp->solution->head[i] = 2 + i;
        f.lp->solution->cstat[2 + i] = 1;
    }
    ASSERT_EQ(rowmat_build(f.lp), 0);
    LpData *ld = f.lp->data;
    LuBasisMatrix bm{ld->rows,   ld->range_end, ld->matbeg,    ld->matend,
                     ld->matind, ld->matval,    ld->slack_row, ld->slack_sign};
    FactorSizing &sizes = f.lp->factor_sizing;
    ASSERT_EQ(lu_factor_matrix(f.lp->factor, &bm, f.lp->solution->head, 2, nullptr, 0, nullptr,
                               0.01, 1e-11, nullptr, &sizes),
              0);
    DualSimplexState *d = f.lp->dual;
    d->pricing_kind = 3;
    ASSERT_EQ(dual_se_pricer_create(f.t.env, f.lp), 0);
    dual_init_norms(f.t.env, f.lp, nullptr, 0);
    EXPECT_DOUBLE_EQ(d->se->weights[0], 2.0 + 4.0 + 9.0);
    EXPECT_DOUBLE_EQ(d->se->weights[1], 2.0 + 1.0);
    // Kind 2 on the slack basis: unit weights.
    d->pricing_kind = 2;
    ASSERT_EQ(dual_se_pricer_create(f.t.env, f.lp), 0);
    d->se->norms_valid = 0;
    dual_init_norms(f.t.env, f.lp, nullptr, 0);
    EXPECT_EQ(d->se->weights[0], 1.0);
    EXPECT_EQ(d->se->norms_valid, 1);

    // Stored norms are reused with an advanced start, mapped through the head.
    ASSERT_EQ(lp_new_start(f.lp), 0);
    StartInfo *st = f.lp->start;
    st->dnorm = alloc_array<double>(2);
    st->dnorm_head = alloc_array<int>(2);
    st->dnorm[0] = 7.0;
    st->dnorm_head[0] = -2;   // the slack of row 1
    st->dnorm[1] = 5.0;
    st->dnorm_head[1] = 0;    // column 0 is not basic: ignored
    st->dnorm_count = 2;
    d->se->norms_valid = 0;
    dual_init_norms(f.t.env, f.lp, nullptr, 1);
    EXPECT_EQ(d->se->weights[1], 7.0);
    EXPECT_EQ(d->se->weights[0], 1.0);   // computed: row 0 of the identity

    EXPECT_EQ(QVRkilldnorms(f.lp), 0);
    EXPECT_EQ(d->se->norms_valid, 0);
    EXPECT_EQ(st->dnorm, nullptr);
    EXPECT_EQ(st->dnorm_count, 0);
}

TEST(DualPricing, KindSixSwitchesToUnitSteepestEdge) {
    DualFixture f(equality_rows(3));
    DualSimplexState *s = f.lp->dual;
    s->pricing_kind = 6;
    ASSERT_EQ(dual_std_pricer_create(f.t.env, f.lp), 0);
    s->refresh = 0;
    dual_switch_to_se(f.t.env, f.lp);
    EXPECT_EQ(s->pricing_kind, 4);
    EXPECT_EQ(s->std_pricer, nullptr);
    ASSERT_NE(s->se, nullptr);
    EXPECT_EQ(s->se->norms_valid, 1);
    EXPECT_EQ(s->refresh, kDualRefresh);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s->se->weights[i], 1.0);
}

TEST(DualPricing, AutomaticKindSwitchesUpdateModeByMeasuredCost) {
    DualFixture f(equality_rows(3));
    DualSimplexState *s = f.lp->dual;
    s->pricing_kind = 0;
    ASSERT_EQ(dual_se_pricer_create(f.t.env, f.lp), 0);
    DualSePricer *p = s->se;
    ASSERT_EQ(p->mode, 0);
    // sample = ((0.2 F1 + F2) / nF) / (F1 / nF + B / nB + (R + P) / nR): with F1 = 0 and
    // F2 / nF = x against a unit denominator it is x.
    auto feed = [&](int n, double x) {
        p->n_ftran = p->n_btran = p->n_ratio = n;
        p->ftran_work1 = 0.0;
        p->ftran_work2 = x * n;
        p->btran_work = 1.0 * n;
        p->ratio_work = 0.0;
        p->row_nnz = 0.0;
        dual_adapt_pricing(f.t.env, f.lp);
    };
    feed(49, 2.0);   // too few measurements: nothing recorded
    EXPECT_EQ(p->sample_pos, 0);
    feed(50, 2.0);
    feed(50, 2.0);
    EXPECT_EQ(p->mode, 0);   // two expensive samples are not enough
    feed(50, 2.0);
    EXPECT_EQ(p->mode, 1);   // three: the bound update takes over
    feed(15, 0.4);
    feed(15, 0.4);
    EXPECT_EQ(p->mode, 1);
    feed(15, 0.4);
    EXPECT_EQ(p->mode, 0);   // three cheap samples: back to the exact update
    EXPECT_EQ(p->tau_cleared, 1);
}
