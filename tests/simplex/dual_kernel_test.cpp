// The dual iteration kernel run to the end on small LPs by a minimal loop: slack basis,
// duals and phase, then dual_iteration until a status is set.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "linalg/lu_factor.h"
#include "linalg/lu_refactor.h"
#include "linalg/lu_solve.h"
#include "linalg/row_matrix.h"
#include "model/model.h"
#include "simplex/basis_change.h"
#include "simplex/dual_iteration.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/ratio_test.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"
#include "spx_fixture.h"

namespace {

struct KernelRun {
    int status = -1;
    double objective = 0.0;
    std::vector<double> x, pi;
    int iterations = 0;
};

int run_dual(SpxFixture &f, int kind, KernelRun *out) {
    Environment *env = f.env();
    Problem *lp = f.lp;
    int st = lp_make_current(env, lp);
    LpData *d = lp->data;
    if (!st) st = lp_alloc_simplex_work(lp, d->slack_end, 0.01);
    if (!st) st = lp_setup_factor(env, lp);
    if (!st) st = lp_ensure_solution(lp, 2);
    if (!st) st = dual_state_init(env, lp);
    if (st) return st;
    dual_load_parameters(env, lp, kind);
    st = spx_check_bounds(env, lp, lp->work->col_flags);
    if (st) return st;
    spx_slack_basis(lp, lp->solution->cstat, lp->solution->head);
    double mk = 0.01;
    st = lu_refactor_basis(env, lp, &mk, 1e-11, 0, nullptr);
    if (st && st != 2002) return st;
    lp->work->markowitz = mk;
    st = rowmat_build(lp);
    if (st) return st;
    DualSimplexState *s = lp->dual;
    st = (kind == 1 || kind == 6) ? dual_std_pricer_create(env, lp)
                                  : dual_se_pricer_create(env, lp);
    if (st) return st;
    spx_ratio_set_dual_tol(s->ratio, env, lp);
    dual_reset_reduced_costs(lp);
    dual_load_basic_data(lp, d->lb, d->ub);
    dual_compute_duals(lp, lp->solution->dj, lp->solution->pi);
    dual_set_phase(lp, s->opt_tol, 1);
    dual_init_norms(env, lp, nullptr, 0);
    lp->status = 0;
    SolutionState *sol = lp->solution;
    while (lp->status == 0 && sol->itcnt < 200) {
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
        if (sol->cstat[j] != BS_BASIC) out->x[j] = spx_column_value(lp, j);
    for (int i = 0; i < m; ++i)
        if (sol->head[i] < n) out->x[sol->head[i]] = sol->xb[i];
    out->objective = 0.0;
    for (int j = 0; j < n; ++j) out->objective += d->obj[j] * out->x[j];
    lu_btran_dense(lp->factor, sol->pi, sol->work_a);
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
