// The dual iteration kernel run to the end on small LPs by a minimal loop: slack basis,
// duals and phase, then dual_iteration until a status is set.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "env/random.h"
#include "linalg/lu_factor.h"
#include "simplex/lu_refactor.h"
#include "linalg/lu_solve.h"
#include "simplex/row_matrix.h"
#include "model/model.h"
#include "simplex/basis_change.h"
#include "simplex/dual_iteration.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/ratio_test.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"
#include "spx_fixture.h"
#include "../env/data_dir.h"

namespace {

struct KernelRun {
    int status = -1;
    double objective = 0.0;
    std::vector<double> x, pi;
    int iterations = 0;
};

// Records, slack basis, pricer, duals and phase, as the driver leaves them before its loop.
int setup_dual(SpxFixture &f, int kind) {
    Environment *env = f.env();
    Problem *lp = f.lp;
    int st = lp_make_current(env, lp);
    LpData *d = lp->data;
    if (!st) st = spx_work_alloc(lp, d->slack_end, 0.01);
    if (!st) st = lp_setup_factor(env, lp);
    if (!st) st = spx_ensure_solution(lp, 2);
    if (!st) st = dual_state_init(env, lp);
    if (st) return st;
    dual_load_parameters(env, lp, kind);
    st = spx_check_bounds(env, lp, lp->work->col_flags);
    if (st) return st;
    spx_slack_basis(lp, lp->solution->cstat, lp->solution->head);
    double mk = 0.01;
    st = spx_refactor_basis(env, lp, &mk, 1e-11, 0, nullptr);
    if (st && st != 2002) return st;
    lp->work->markowitz = mk;
    st = rowmat_build(lp);
    if (st) return st;
    DualSimplexState *s = lp->dual;
    st = (kind == 1 || kind == 6) ? dual_std_pricer_create(env, lp)
                                  : dual_se_pricer_create(env, lp);
    if (st) return st;
    spx_ratio_set_dual_tol(s->ratio, env, lp);
    dual_reset_reduced_costs(spx_view(lp));
    dual_load_basic_data(lp, d->lb, d->ub);
    dual_compute_duals(spx_view(lp), lp->solution->dj, lp->solution->pi);
    dual_set_phase(lp, s->opt_tol, 1);
    dual_init_norms(env, lp, nullptr, 0);
    lp->status = 0;
    return 0;
}

int run_dual(SpxFixture &f, int kind, KernelRun *out) {
    Environment *env = f.env();
    Problem *lp = f.lp;
    rng_set_seed(env, 1);   // the retry's refactorisation decision draws from it
    int st = setup_dual(f, kind);
    if (st) return st;
    LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    while (lp->status == 0 && sol->itcnt < 50000) {
        st = dual_iteration(env, lp);
        if (st) return st;
        if (lp->status) break;
        ++sol->itcnt;
    }
    out->status = lp->status;
    out->iterations = sol->itcnt;
    // Primal values of the structural columns and the duals from the final basis.
    const int n = d->cols, m = d->rows;
    out->x.assign(n, 0.0);
    for (int j = 0; j < n; ++j)
        if (sol->cstat[j] != BS_BASIC) out->x[j] = spx_column_value(spx_view(lp), j);
    for (int i = 0; i < m; ++i)
        if (sol->head[i] < n) out->x[sol->head[i]] = sol->xb[i];
    out->objective = 0.0;
    for (int j = 0; j < n; ++j) out->objective += d->obj[j] * out->x[j];
    lu_btran_dense(lp->factor, sol->pi, sol->basics->basic_cost);
    out->pi.assign(sol->pi, sol->pi + m);
    for (double &p : out->pi) p *= d->objsen;
    return 0;
}

struct KernelCase {
    const char *name;
    DenseLp lp;
    int status;
    double objective;
    std::vector<double> x;   // empty: not checked
    std::vector<double> pi;  // empty: not checked
};

DenseLp make(int objsen, std::vector<double> obj, std::vector<std::vector<double>> rows,
             std::string sense, std::vector<double> rhs, std::vector<double> lb = {},
             std::vector<double> ub = {}, std::vector<double> rng = {}) {
    DenseLp m;
    m.objsen = objsen;
    m.obj = std::move(obj);
    m.rows = std::move(rows);
    m.sense = std::move(sense);
    m.rhs = std::move(rhs);
    m.lb = std::move(lb);
    m.ub = std::move(ub);
    m.rng = std::move(rng);
    return m;
}

std::vector<KernelCase> kernel_cases() {
    return {
        {"two by two", two_by_two(), 1, 1.4, {0.8, 0.6}, {0.4, 0.2}},
        {"boxed maximisation", make(-1, {1, 1}, {{1, 1}}, "L", {1.5}, {0, 0}, {1, 1}), 1, 1.5,
         {}, {}},
        {"boxed columns flip", make(-1, {3, 2, 1}, {{1, 1, 1}}, "L", {2.5}, {0, 0, 0}, {1, 1, 1}),
         1, 5.5, {1, 1, 0.5}, {}},
        {"free column and equality", make(1, {1, 0}, {{1, -1}}, "E", {1}, {-1e20, 0}, {1e20, 1e20}),
         1, 1.0, {1, 0}, {}},
        {"fixed column", make(1, {1, 1}, {{1, 1}}, "G", {3}, {2, 0}, {2, 1e20}), 1, 3.0, {2, 1},
         {}},
        {"ranged row", make(1, {1, 2}, {{1, 1}}, "R", {2}, {}, {}, {2}), 1, 2.0, {2, 0}, {}},
        {"maximisation with equality and ranged rows",
         make(-1, {2, 1}, {{1, 1}, {1, -1}}, "ER", {4, -1}, {}, {}, {0, 2}), 1, 6.5, {2.5, 1.5},
         {}},
        {"infeasible", make(1, {1, 1}, {{1, 1}}, "G", {3}, {0, 0}, {1, 1}), 3, 0.0, {}, {}},
        {"dual infeasible", make(1, {-1, 0}, {{1, -1}}, "L", {1}), 2, 0.0, {}, {}},
    };
}

}  // namespace

TEST(DualKernel, SolvesSmallLpsWithEachPricing) {
    for (int kind : {0, 1, 2, 3, 4, 5}) {
        for (const KernelCase &c : kernel_cases()) {
            SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(kind));
            SpxFixture f;
            ASSERT_EQ(f.load(c.lp), 0);
            KernelRun r;
            ASSERT_EQ(run_dual(f, kind, &r), 0);
            ASSERT_EQ(r.status, c.status);
            if (c.status != 1) continue;
            EXPECT_NEAR(r.objective, c.objective, 1e-9 * (1 + std::fabs(c.objective)));
            for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(r.x[j], c.x[j], 1e-9) << j;
            for (size_t i = 0; i < c.pi.size(); ++i) EXPECT_NEAR(r.pi[i], c.pi[i], 1e-9) << i;
        }
    }
}

namespace {

// A random LP with boxed columns and rows of every sense, built around a point inside the
// box so that it is feasible and bounded: the kernel must end optimal.
DenseLp random_lp(std::mt19937 &g, int m, int n) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    DenseLp lp;
    lp.objsen = g() % 2 ? 1 : -1;
    lp.rows.assign(m, std::vector<double>(n, 0.0));
    std::vector<double> x0(n);
    for (int j = 0; j < n; ++j) {
        lp.obj.push_back(std::round(u(g) * 8) / 4);
        lp.lb.push_back(0.0);
        lp.ub.push_back(1.0 + g() % 3);
        x0[j] = lp.ub[j] * (0.25 + 0.5 * (g() % 2));
    }
    const char senses[] = "LGER";
    for (int i = 0; i < m; ++i) {
        double act = 0.0;
        for (int j = 0; j < n; ++j)
            if (g() % 3 == 0) {
                lp.rows[i][j] = std::round(u(g) * 8) / 4;
                act += lp.rows[i][j] * x0[j];
            }
        char c = senses[g() % 4];
        lp.sense += c;
        lp.rhs.push_back(c == 'L' ? act + 0.5 : c == 'G' ? act - 0.5 : c == 'R' ? act - 0.5 : act);
        lp.rng.push_back(1.0);
    }
    return lp;
}

}  // namespace

TEST(DualKernel, IncrementalUpdatesMatchRecomputation) {
    std::mt19937 g(17);
    int checked = 0;
    for (int trial = 0; trial < 12; ++trial) {
        for (int kind : {1, 2}) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " kind " + std::to_string(kind));
            SpxFixture f;
            ASSERT_EQ(f.load(random_lp(g, 12, 18)), 0);
            KernelRun r;
            // Run a few iterations, then compare the kept state with a recomputation.
            Environment *env = f.env();
            Problem *lp = f.lp;
            ASSERT_EQ(run_dual(f, kind, &r), 0);
            ASSERT_EQ(r.status, 1);
            ++checked;
            LpData *d = lp->data;
            SolutionState *sol = lp->solution;
            const int m = d->rows, n = d->slack_end;
            // Basic values against B^-1 (rhs - N x_N) on the final basis.
            std::vector<double> xb(sol->xb, sol->xb + m);
            spx_basic_rhs(spx_view(lp));
            spx_basic_values(spx_view(lp));
            for (int i = 0; i < m; ++i) EXPECT_NEAR(xb[i], sol->xb[i], 1e-8) << "row " << i;
            // Reduced costs of the nonbasic columns against c - A^T pi.
            std::vector<double> dj(sol->dj, sol->dj + n);
            dual_load_basic_data(lp, d->lb, d->ub);
            dual_compute_duals(spx_view(lp), sol->dj, sol->pi);
            // They are dual feasible (the basis is optimal) and kept in step.
            for (int j = 0; j < n; ++j) {
                if (sol->cstat[j] == BS_BASIC || lp->work->col_flags[j] == CF_EXCLUDED) continue;
                EXPECT_NEAR(dj[j], sol->dj[j], 1e-8) << "column " << j;
                EXPECT_GE(sol->dj[j], -1e-6) << "column " << j;
            }
            // The basic values are primal feasible.
            for (int i = 0; i < m; ++i) {
                EXPECT_GE(sol->xb[i], sol->basics->basic_lower[i] - 1e-6) << "row " << i;
                EXPECT_LE(sol->xb[i], sol->basics->basic_upper[i] + 1e-6) << "row " << i;
            }
            expect_row_copy_in_step(lp);
            (void)env;
        }
    }
    EXPECT_EQ(checked, 24);
}

// The set-up's flip of boxed columns with wrong-signed reduced costs (asked for by the dual
// crash) keeps the row copy in step with the statuses it changes.
TEST(DualKernel, BoxedFlipAtSetUpKeepsTheRowCopyInStep) {
    SpxFixture f;
    ASSERT_EQ(f.load(make(1, {-3, -2, -4, 0}, {{1, 1, 2, 0}, {2, 0, 1, 0}, {1, 3, 1, 0},
                                               {1, -1, 0, 0}, {1, 1, 1, 1}},
                          "LLGRE", {4, 5, 1, -2, 6}, {0, 0, 0, 0}, {1e20, 1e20, 1.5, 1e20},
                          {0, 0, 0, 4, 0})),
              0);
    ASSERT_EQ(setup_dual(f, 2), 0);
    f.lp->work->flip_boxed = 1;
    ASSERT_EQ(dual_prepare_solution(f.env(), f.lp), 0);
    ASSERT_EQ(f.lp->solution->cstat[2], BS_UPPER);   // z, cost -4 in [0, 1.5], moved up
    expect_row_copy_in_step(f.lp);
}

TEST(DualKernel, BoundFlipAndStepWithoutEnteringColumn) {
    // max 3x + 2y + z, x + y + z <= 2.5, all in [0, 1]: slack basis, every column at 0.
    SpxFixture f;
    ASSERT_EQ(f.load(make(-1, {3, 2, 1}, {{1, 1, 1}}, "L", {2.5}, {0, 0, 0}, {1, 1, 1})), 0);
    ASSERT_EQ(setup_dual(f, 1), 0);
    Problem *lp = f.lp;
    SolutionState *sol = lp->solution;
    DualSimplexState *s = lp->dual;
    auto recompute_values = [&] {
        if (s->phase == 1)
            spx_row_activity(spx_view(lp), lp->work->row_work);
        else
            spx_basic_rhs(spx_view(lp));
        spx_basic_values(spx_view(lp));
    };
    recompute_values();
    const double d0 = sol->dj[0];
    const double xb0 = sol->xb[0];
    double change = 0.0;
    ASSERT_EQ(spx_basis_change(f.env(), spx_view(lp), -1, BS_UPPER, 0, nullptr, &change, nullptr,
                               nullptr, &s->pivot_row),
              0);
    EXPECT_EQ(sol->cstat[0], BS_UPPER);
    EXPECT_EQ(sol->dj[0], -d0);
    // The basic values follow: phase 1 holds x's phase-1 value, phase 2 its bound.
    std::vector<double> kept(sol->xb, sol->xb + 1);
    recompute_values();
    EXPECT_NEAR(kept[0], sol->xb[0], 1e-12);
    EXPECT_NE(sol->xb[0], xb0);
    // The row copy holds x negated: rho = e_0 gives alpha_x = +1 instead of -1.
    PackedVector rho{};
    ASSERT_EQ(svec_packed_alloc(&rho, 1), 0);
    svec_packed_push(&rho, 0, 1.0);
    rowmat_pivot_row(&s->pivot_row, &rho, lp->rowmat, sol->cstat, nullptr);
    EXPECT_EQ(s->pivot_row.values[0], 1.0);
    EXPECT_EQ(s->pivot_row.values[1], -1.0);
    svec_indexed_clear(&s->pivot_row);

    // A step without entering column keeps head and statuses and refreshes the basic cost.
    const int head0 = sol->head[0];
    const double x_before = sol->xb[0];
    sol->basics->basic_cost[0] = 99.0;
    ASSERT_EQ(spx_basis_change(f.env(), spx_view(lp), 0, BS_LOWER, -1, nullptr, nullptr, nullptr,
                               &rho, &s->pivot_row),
              0);
    EXPECT_EQ(sol->head[0], head0);
    EXPECT_EQ(sol->cstat[head0], BS_BASIC);
    EXPECT_EQ(sol->basics->basic_cost[0], 0.0);  // a slack costs nothing
    EXPECT_EQ(sol->xb[0], x_before);  // no primal step
    svec_packed_free(&rho);
}

TEST(DualKernel, SolvesNetlibModels) {
    const std::string dir = test_data_dir() + "/netlib/";
    std::ifstream in(dir + "optimal.tsv");
    if (!in) GTEST_SKIP() << "no benchmark models in " << dir;
    std::map<std::string, double> optimum;
    std::string name;
    double value;
    while (in >> name >> value) optimum[name] = value;
    // Models whose optimum the kernel reaches without the driver's end game.
    for (const char *model : {"afiro", "adlittle", "blend", "boeing2", "brandy", "capri",
                              "bandm", "beaconfd", "degen2", "25fv47"}) {
        for (int kind : {1, 2}) {
            SCOPED_TRACE(std::string(model) + " kind " + std::to_string(kind));
            ASSERT_TRUE(optimum.count(model));
            SpxFixture f;
            const std::string path = dir + model + ".mps.gz";
            ASSERT_EQ(QVRreadcopyprob(f.env(), f.lp, path.c_str(), nullptr), 0);
            KernelRun r;
            ASSERT_EQ(run_dual(f, kind, &r), 0);
            ASSERT_EQ(r.status, 1);
            const double want = optimum[model];
            EXPECT_NEAR(r.objective, want, 1e-9 * (1.0 + std::fabs(want)));
        }
    }
}

TEST(DualKernel, RejectedCandidatesAreMarkedThenTheBestIsForced) {
    // Every candidate is rejected while the error estimate exceeds the infeasibilities: both
    // rows are marked, the Markowitz threshold rises to 0.1 with its message, and the best
    // candidate is pivoted in anyway.
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    ASSERT_EQ(QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1), 0);
    ASSERT_EQ(setup_dual(f, 1), 0);
    Problem *lp = f.lp;
    ASSERT_EQ(lp->dual->phase, 2);
    lp->work->primal_error = 1e9;
    std::vector<int> head(lp->solution->head, lp->solution->head + 2);
    ASSERT_EQ(dual_iteration(f.env(), lp), 0);
    EXPECT_EQ(lp->work->markowitz, 0.1);
    EXPECT_NE(f.warnings.all().find("Markowitz threshold set to 0.1\n"), std::string::npos);
    int changed = 0, marked = 0;
    for (int i = 0; i < 2; ++i) {
        changed += lp->solution->head[i] != head[i];
        marked += lp->dual->row_marks[i] == kRowExcluded;
    }
    EXPECT_EQ(changed, 1);   // one forced pivot
    EXPECT_EQ(marked, 1);    // the pivot row's mark went with the pivot
    EXPECT_EQ(lp->dual->marked_rows, 1);
}

TEST(DualKernel, PublicDualOptimiserWithEachPricing) {
    for (int dpriind : {0, 1, 2, 3, 4, 5}) {
        for (const KernelCase &c : kernel_cases()) {
            SCOPED_TRACE(std::string(c.name) + " DPRIIND " + std::to_string(dpriind));
            SpxFixture f;
            ASSERT_EQ(f.load(c.lp), 0);
            ASSERT_EQ(QVRsetintparam(f.env(), QVR_PARAM_DPRIIND, dpriind), 0);
            ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
            ASSERT_EQ(QVRgetstat(f.env(), f.lp), c.status);
            if (c.status != 1) continue;
            const int n = int(c.lp.obj.size()), m = int(c.lp.rows.size());
            std::vector<double> x(n), pi(m);
            int stat = 0;
            double obj = 0.0;
            ASSERT_EQ(QVRsolution(f.env(), f.lp, &stat, &obj, x.data(), pi.data(), nullptr,
                                  nullptr),
                      0);
            EXPECT_NEAR(obj, c.objective, 1e-9 * (1 + std::fabs(c.objective)));
            for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(x[j], c.x[j], 1e-9) << j;
            for (size_t i = 0; i < c.pi.size(); ++i) EXPECT_NEAR(pi[i], c.pi[i], 1e-9) << i;
        }
    }
}
