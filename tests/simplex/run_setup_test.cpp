#include <algorithm>
#include <cmath>
#include <cstring>

#include <vector>

#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "model/operations.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_record.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "solve/problem_changes.h"
#include "spx_fixture.h"

TEST(RunSetup, ToleranceSteps) {
    struct Case { void (*step)(double *); double in, out; };
    const Case cases[] = {
        {spx_raise_markowitz, 0.01, 0.1},   {spx_raise_markowitz, 0.5, 0.6},
        {spx_raise_markowitz, 0.95, 0.99999}, {spx_tol_increase, 1e-6, 2e-6},
        {spx_tol_increase, 8e-5, 1e-4},     {spx_tol_increase, 1e-3, 1.1e-3},
        {spx_tol_decrease, 1e-5, 1e-6},     {spx_tol_decrease, 1e-6, 3.1545741324921134e-7},
        {spx_tol_decrease, 1e-10, 0.9900990099009901e-10},
        {spx_tol_decrease_fine, 1e-6, 1e-7}, {spx_tol_decrease_fine, 1e-10, 5.5e-11},
    };
    for (const Case &c : cases) {
        double t = c.in;
        c.step(&t);
        EXPECT_NEAR(t, c.out, 1e-12 * c.out) << c.in;
    }
    EXPECT_EQ(spx_tol_raise_cap(1e-8), 1e-6);
    EXPECT_EQ(spx_tol_raise_cap(1e-5), 1e-4);
}

TEST(RunSetup, BoundsClassificationAndContradiction) {
    SpxFixture f;
    DenseLp m;
    m.obj = {1, 1, 1, 1, 1};
    m.rows = {{1, 1, 1, 1, 1}};
    m.sense = "L";
    m.rhs = {10};
    m.lb = {5, 5, 5, -1e20, 2};
    m.ub = {5 + 1e-11, 5 - 1e-9, 4, 1e20, 3};
    m.colnames = {"a", "b", "c", "free", "e"};
    ASSERT_EQ(f.load(m), 0);
    Problem *lp = f.lp;
    ASSERT_EQ(lp_make_current(f.env(), lp), 0);
    ASSERT_EQ(spx_work_alloc(lp, lp->data->slack_end, 0.01), 0);
    SimplexWork *w = lp->work;
    EXPECT_EQ(spx_check_bounds(f.env(), lp, w->col_flags), 1100);
    EXPECT_EQ(f.warnings.all(), "Warning:  Bounds on 'b' contradictory.\n");
    EXPECT_EQ(w->col_flags[0], CF_EXCLUDED);
    EXPECT_EQ(w->col_flags[4], 0);
    EXPECT_EQ(w->fixed_count, 1);
    EXPECT_EQ(w->free_count, 1);
    EXPECT_EQ(w->active_nnz, 5);   // four unfixed columns plus the slack
    // A valid classification is not redone.
    EXPECT_EQ(spx_check_bounds(f.env(), lp, w->col_flags), 0);
    EXPECT_EQ(f.warnings.lines.size(), 1u);
}

// The classification as the work record holds it must equal the one made afresh from the
// bounds: flags, counts and the nonzeros of the columns not fixed.
void expect_classification_current(SpxFixture &f) {
    Problem *lp = f.lp;
    SimplexWork *w = lp->work;
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->counts_valid, 1);
    const int n = lp->data->slack_end;
    const std::vector<int> flags(w->col_flags, w->col_flags + n);
    const int fixed = w->fixed_count, free_count = w->free_count, active = w->active_nnz;
    w->counts_valid = 0;
    ASSERT_EQ(spx_check_bounds(f.env(), lp, w->col_flags), 0);
    EXPECT_EQ(std::vector<int>(w->col_flags, w->col_flags + n), flags);
    EXPECT_EQ(w->fixed_count, fixed);
    EXPECT_EQ(w->free_count, free_count);
    EXPECT_EQ(w->active_nnz, active);
}

// Changes made in place between runs keep the classification of the work record in step: a
// bound change column by column through the simplex's hooks (a column listed twice included),
// an entry removed by a recount when the change's effects are applied. A bound change made
// without the hooks leaves the classification to be made afresh.
TEST(RunSetup, ClassificationFollowsChangesInPlace) {
    SpxFixture f;
    DenseLp m;
    m.obj = {1, 1, 1};
    m.rows = {{1, 2, 3}, {0, 1, 1}};
    m.sense = "LL";
    m.rhs = {10, 10};
    m.lb = {0, -1e20, 1};
    m.ub = {4, 1e20, 1};
    ASSERT_EQ(f.load(m), 0);
    Problem *lp = f.lp;
    Environment *env = f.env();
    ASSERT_EQ(lp_make_current(env, lp), 0);
    ASSERT_EQ(spx_work_alloc(lp, lp->data->slack_end, 0.01), 0);
    ASSERT_EQ(spx_check_bounds(env, lp, lp->work->col_flags), 0);
    EXPECT_EQ(lp->work->active_nnz, 5);   // two slacks, one entry of x0, two of x1

    // x0 fixed, x2 freed by two entries for the same column.
    const int idx[3] = {0, 2, 2};
    const double bd[3] = {2, -1e20, 1e20};
    ASSERT_EQ(solve_problem_chg_bds(env, lp, 3, idx, "BLU", bd), 0);
    EXPECT_EQ(lp->work->col_flags[0], CF_EXCLUDED);
    EXPECT_EQ(lp->work->free_count, 2);
    expect_classification_current(f);

    // An entry of the nonbasic column x1 removed: the work record stays and recounts.
    ASSERT_EQ(lp_setup_factor(env, lp), 0);
    lp->factor->valid = 1;
    ASSERT_EQ(spx_ensure_solution(lp, SOLN_DUAL), 0);
    ASSERT_EQ(lp_chg_coef(env, lp, 1, 1, 0.0), 0);
    solve_apply_effects(env, lp);
    ASSERT_NE(lp->work, nullptr);
    EXPECT_EQ(lp->work->active_nnz, 5);   // two slacks, one entry of x1, two of x2
    expect_classification_current(f);

    // Without hooks: made afresh by the next run.
    const int one[1] = {1};
    const double three[1] = {3};
    ASSERT_EQ(lp_chg_bds(env, lp, 1, one, "B", three, nullptr), 0);
    solve_apply_effects(env, lp);
    EXPECT_EQ(lp->work->counts_valid, 0);
    ASSERT_EQ(spx_check_bounds(env, lp, lp->work->col_flags), 0);
    EXPECT_EQ(lp->work->fixed_count, 2);
    EXPECT_EQ(lp->work->free_count, 1);
}

// The simplex's own record of a problem is made at its first need from the parameters in
// force and stays with the problem when the model is replaced.
TEST(RunSetup, SimplexRecordOutlivesTheModel) {
    SpxFixture f;
    DenseLp m;
    m.obj = {1};
    m.rows = {{1}};
    m.sense = "L";
    m.rhs = {1};
    ASSERT_EQ(f.load(m), 0);
    Problem *lp = f.lp;
    EXPECT_EQ(lp->simplex, nullptr);
    const LpSettings *ps = f.env()->lp_settings;
    EXPECT_EQ(spx_adaptive_feas_tol(f.env(), lp), ps->adaptive_feas_tol);
    SimplexRecord *r = lp->simplex;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tol_adapt, 1);
    EXPECT_EQ(spx_adaptive_opt_tol(f.env(), lp), ps->adaptive_opt_tol);
    r->feas_tol_work = 1e-9;   // as a run adapts it
    ASSERT_EQ(f.load(m), 0);
    EXPECT_EQ(lp->simplex, r);
    EXPECT_EQ(spx_adaptive_feas_tol(f.env(), lp), 1e-9);
}

TEST(RunSetup, FixedColumnsLeaveAndReturn) {
    SpxFixture f;
    DenseLp m;
    m.obj = {2, 1};
    m.rows = {{1, 1}, {3, 0}};
    m.sense = "LE";
    m.rhs = {10, 9};
    m.lb = {3, 0};
    m.ub = {3, 1e20};
    ASSERT_EQ(f.load(m), 0);
    Problem *lp = f.lp;
    ASSERT_EQ(lp_make_current(f.env(), lp), 0);
    ASSERT_EQ(spx_work_alloc(lp, lp->data->slack_end, 0.01), 0);
    LpData *d = lp->data;
    ASSERT_EQ(spx_check_bounds(f.env(), lp, lp->work->col_flags), 0);
    ASSERT_EQ(spx_fix_excluded_columns(lp, d->lb, d->ub, d->rhs, 0.5), 0);
    EXPECT_EQ(d->lb[0], 0.0);
    EXPECT_EQ(d->ub[0], 0.0);
    EXPECT_DOUBLE_EQ(d->rhs[0], 7.0);
    EXPECT_DOUBLE_EQ(d->rhs[1], 0.0);
    EXPECT_DOUBLE_EQ(lp->work->obj_const, 6.5);
    spx_restore_excluded_columns(lp, 0);
    EXPECT_EQ(d->lb[0], 3.0);
    EXPECT_EQ(d->ub[0], 3.0);
    EXPECT_DOUBLE_EQ(d->rhs[0], 10.0);
    EXPECT_DOUBLE_EQ(d->rhs[1], 9.0);
}

TEST(RunSetup, ArtificialSlacksAndRowColumns) {
    SpxFixture f;
    DenseLp m;
    m.obj = {1};
    m.rows = {{1}, {1}, {1}};
    m.sense = "ERL";
    m.rhs = {1, 1, 1};
    m.rng = {0, 2, 0};
    ASSERT_EQ(f.load(m), 0);
    Problem *lp = f.lp;
    ASSERT_EQ(lp_make_current(f.env(), lp), 0);
    LpData *d = lp->data;
    ASSERT_EQ(d->range_end, 2);
    ASSERT_EQ(d->slack_end, 3);
    EXPECT_EQ(spx_find_row_column(lp, 0), -1);
    EXPECT_EQ(spx_find_row_column(lp, 1), 1);
    EXPECT_EQ(spx_find_row_column(lp, 2), 2);
    EXPECT_EQ(spx_row_column_or_append(lp, 0), 3);
    EXPECT_EQ(d->artificial_end, 4);
    EXPECT_EQ(spx_find_row_column(lp, 0), 3);
    EXPECT_EQ(spx_row_column_or_append(lp, 7), -1);
    spx_reset_slack_count(lp);
    EXPECT_EQ(d->artificial_end, 3);
}

// The objective of an optimum is c'x of the point QVRgetx hands out, whichever simplex found
// it. Rows near 8e9 with a tight range: the dual's b'pi + d'x_N once missed c'x by 0.7%, its
// residual times pi. A column whose bounds -1.1e-11 and 3e-16 make it fixed for the run, at
// a cost of 4.9e11: it left at its lower bound and was reported at its upper one, the
// objective counting the one and x the other (-5.46 against 1.5e-4).
TEST(RunSetup, OptimalObjectiveIsThatOfThePointHandedOut) {
    DenseLp tight_range;
    tight_range.obj = {0.29746460492111698, 0};
    tight_range.lb = {0, -1e20};
    tight_range.sense = "RLE";
    tight_range.rhs = {-7894134291.854413, -33606598902.99855, -7919778.8687398145};
    tight_range.rng = {1.7905522383261209e-05, 0, 0};
    tight_range.rows = {{-7.5061430123940581e-06, 54640.730189978589},
                        {0, 232614.37849159463},
                        {1.8227394056446281e-10, 54.818233935751756}};
    DenseLp near_fixed;
    near_fixed.objsen = -1;
    near_fixed.obj = {492896923910.77063};
    near_fixed.lb = {-1.1083772820850996e-11};
    near_fixed.ub = {2.971855374314341e-16};
    near_fixed.sense = "EL";
    near_fixed.rhs = {1.3490175028113369e-14, 670696.43860085891};
    near_fixed.rows = {{-0.0061101338727701541}, {-83285.514452717747}};
    const struct {
        const char *name;
        const DenseLp &lp;
        int method, scaind;
    } cases[] = {
        {"dual, tight range", tight_range, 2, 1},
        {"dual, near-fixed column", near_fixed, 2, -1},
        {"primal, near-fixed column", near_fixed, 1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, c.method);
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, c.scaind);
        ASSERT_EQ(f.load(c.lp), 0);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        const int n = (int)c.lp.obj.size();
        std::vector<double> x(n);
        double obj = 0.0;
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
        ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &obj), 0);
        ASSERT_EQ(QVRgetx(f.env(), f.lp, x.data(), 0, n - 1), 0);
        double cx = 0.0, largest = 0.0;
        for (int j = 0; j < n; ++j) {
            cx += c.lp.obj[j] * x[j];
            largest = std::max(largest, std::fabs(c.lp.obj[j] * x[j]));
        }
        EXPECT_NEAR(obj, cx, 1e-9 * std::max(1.0, largest));
    }
}

// An optimal point holds on the caller's rows. A singleton row -3.45e10 x0 >= 8369 makes
// x0 = -2.4e-7, under aggressive scaling a held value near -9e-15 that the solves drop:
// after presolve the run once reported x0 = 0, the row violated by 8369, as optimal. A
// column with bounds 0 and 2.3e-12 and an entry of 2.5e8 is fixed for the run at 0, and was
// once reported at its upper bound, 3.4e-5 past its row. A free x0 = 2.08233e-9 against an
// entry of 5.6e8 loses its last 4e-14 to the drop tolerance of the solves, unscaled as well
// as equilibrated: the row was missed by 2.4e-5 and the point reported optimal.
TEST(RunSetup, OptimalPointsHoldOnTheCallersRows) {
    DenseLp dropped;
    dropped.objsen = -1;
    dropped.obj = {4457905550.8275442, -294124487599.05548, -4.3435506932206022e-08};
    dropped.lb = {-1e20, -5.478055199684658e-11, 0};
    dropped.ub = {9.407697385024984e-12, 1e20, 26300305.741411604};
    dropped.sense = "GG";
    dropped.rhs = {-41188897273375560, 8369.3666334801837};
    dropped.rows = {{2.7610416575813517e-12, -57770636482.012115, 0}, {-34515760056.150978, 0, 0}};
    DenseLp cut_short;
    cut_short.objsen = -1;
    cut_short.obj = {0, -643.01};
    cut_short.lb = {-1e20, -46193.53};
    cut_short.sense = "ELL";
    cut_short.rhs = {-15.4478, 1.112e9, 312661.6};
    cut_short.rows = {{564664548.71, 3.6e-4}, {-2337986, -24081.4}, {9.49e9, 2.5e-6}};
    DenseLp near_fixed;
    near_fixed.objsen = -1;
    near_fixed.obj = {3027157.2055139341, 1};
    near_fixed.ub = {2.2794339761841522e-12, 1};
    near_fixed.sense = "L";
    near_fixed.rhs = {0.00053000139341392687};
    near_fixed.rows = {{247317781.53351066, 0}};
    const struct {
        const char *name;
        const DenseLp &lp;
        int method, scaind, preind;
    } cases[] = {
        {"dual presolved, held value dropped", dropped, 2, 1, 1},
        {"primal presolved, held value dropped", dropped, 1, 1, 1},
        {"dual, near-fixed column", near_fixed, 2, -1, 0},
        {"primal, near-fixed column", near_fixed, 1, 0, 0},
        {"dual unscaled, value cut short", cut_short, 2, -1, 0},
        {"primal unscaled, value cut short", cut_short, 1, -1, 0},
        {"dual equilibrated, value cut short", cut_short, 2, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, c.method);
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, c.scaind);
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, c.preind);
        ASSERT_EQ(f.load(c.lp), 0);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        const int stat = QVRgetstat(f.env(), f.lp);
        ASSERT_TRUE(stat == 1 || stat == 5) << "status " << stat;
        const int n = (int)c.lp.obj.size();
        std::vector<double> x(n);
        ASSERT_EQ(QVRgetx(f.env(), f.lp, x.data(), 0, n - 1), 0);
        for (int j = 0; j < n; ++j) {
            const double lb = c.lp.lb.empty() ? 0.0 : c.lp.lb[j];
            const double ub = c.lp.ub.empty() ? 1e20 : c.lp.ub[j];
            EXPECT_GE(x[j], lb - 1e-6) << "column " << j;
            EXPECT_LE(x[j], ub + 1e-6) << "column " << j;
        }
        for (size_t i = 0; i < c.lp.rows.size(); ++i) {
            double ax = 0.0, size = 0.0;
            for (int j = 0; j < n; ++j) {
                ax += c.lp.rows[i][j] * x[j];
                size += std::fabs(c.lp.rows[i][j] * x[j]);
            }
            const double tol = 1e-6 + 1e-9 * size;
            if (c.lp.sense[i] != 'L') { EXPECT_GE(ax, c.lp.rhs[i] - tol) << "row " << i; }
            if (c.lp.sense[i] != 'G') { EXPECT_LE(ax, c.lp.rhs[i] + tol) << "row " << i; }
        }
    }
}
