// Presolve reductions of rows and columns through the driver and on the record: singleton and
// forcing rows, column singletons taken as slacks, parallel rows and columns, ranged rows from
// opposite inequalities, and rows made tight for the columns they alone limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve_fixture.h"

namespace {

const Problem *reduced(const PresolveEnv &t) {
    return t.lp->presolve ? t.lp->presolve->reduced : nullptr;
}

// The solve of c under params against its solve without presolve reductions: the same
// optimum, and an optimal x, pi, slack and dj of the caller's model.
void expect_same_optimum(const LpCase &c, const std::vector<std::pair<int, int>> &params,
                         bool same_values) {
    PresolveEnv a, b;
    ASSERT_EQ(a.load(c), 0);
    ASSERT_EQ(b.load(c), 0);
    const Result plain = solve(a, {{QVR_PARAM_REDUCE, 0}});
    const Result r = solve(b, params);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(r.status, 0) << r.log;
    ASSERT_EQ(plain.stat, 1);
    ASSERT_EQ(r.stat, 1) << r.log;
    EXPECT_NEAR(r.obj, plain.obj, 1e-9 * std::max(1.0, std::fabs(plain.obj)));
    EXPECT_LT(kkt_violation(b, r), 1e-9) << r.log;
    if (r.final_iterations >= 0) {
        EXPECT_EQ(r.final_iterations, 0);
    }
    if (same_values) {
        EXPECT_TRUE(near(r.x, plain.x, 1e-9));
        EXPECT_TRUE(near(r.pi, plain.pi, 1e-9));
        EXPECT_TRUE(near(r.slack, plain.slack, 1e-9));
        EXPECT_TRUE(near(r.dj, plain.dj, 1e-9));
    }
}

// ---- Rows -------------------------------------------------------------------------------

TEST(PresolveReductions, SingletonRowBecomesTheColumnsBound) {
    // 2x <= 3 with x in [0, 10] also in two other rows.
    PresolveEnv t;
    LpCase c;
    c.obj = {1, 1, 1};
    c.rhs = {3, 8, 1};
    c.sense = "LLG";
    c.lb = {0, 0, 0};
    c.ub = {10, 10, 10};
    c.cols = {{{0, 2}, {1, 1}, {2, 1}}, {{1, 1}, {2, 2}}, {{1, 1}, {2, -1}}};
    ASSERT_EQ(t.load(c), 0);
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    const Problem *red = reduced(t);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->data->rows, 2);
    const int x = t.lp->presolve->col_state[0];
    ASSERT_GE(x, 0);
    EXPECT_DOUBLE_EQ(red->data->ub[x], 1.5);
}

TEST(PresolveReductions, ForcingRowFixesItsColumnsOrProvesInfeasibility) {
    LpCase c;   // x + y <= rhs with x, y in [1, 5]
    c.obj = {-1, -2};
    c.rhs = {2};
    c.sense = "L";
    c.lb = {1, 1};
    c.ub = {5, 5};
    c.cols = {{{0, 1}}, {{0, 1}}};
    {
        PresolveEnv t;
        ASSERT_EQ(t.load(c), 0);
        const Result r = solve(t, {{QVR_PARAM_REDUCE, 1}});
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.stat, 1);
        EXPECT_NEAR(r.x[0], 1.0, 1e-12);
        EXPECT_NEAR(r.x[1], 1.0, 1e-12);
        EXPECT_LT(kkt_violation(t, r), 1e-12);
    }
    c.rhs = {1.5};
    PresolveEnv t;
    ASSERT_EQ(t.load(c), 0);
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
    QVRsetintparam(t.env, QVR_PARAM_PREDISP, 1);
    EXPECT_EQ(QVRpresolve(t.env, t.lp, 2), 1117);
    EXPECT_NE(t.results.all().find("Row 'c1' infeasible, all entries at implied bounds.\n"),
              std::string::npos);
}

TEST(PresolveReductions, InconsistentParallelEqualities) {
    PresolveEnv t;
    LpCase c;   // x + y = 1 and x + y = 1.5
    c.obj = {1, 2};
    c.rhs = {1, 1.5};
    c.sense = "EE";
    c.lb = {0, 0};
    c.ub = {10, 10};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}};
    ASSERT_EQ(t.load(c), 0);
    QVRsetintparam(t.env, QVR_PARAM_PREDISP, 1);
    EXPECT_EQ(QVRpresolve(t.env, t.lp, 2), 1101);
    EXPECT_NE(t.results.all().find("Constraints 'c1' and 'c2' are inconsistent.\n"),
              std::string::npos)
        << t.results.all();
}

// ---- Column singletons ------------------------------------------------------------------

TEST(PresolveReductions, SlackSingletonKeepsTheRowsDualAndItsReducedCost) {
    // y with cost 0 in [0, 10] only in x + y = 5, x in [0, 8]; a second row keeps x in play.
    LpCase c;
    c.obj = {-1, 0, 1};
    c.rhs = {5, 9};
    c.sense = "EL";
    c.lb = {0, 0, 0};
    c.ub = {8, 10, 10};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}}, {{1, 1}}};
    expect_same_optimum(c, {{QVR_PARAM_AGGIND, 0}}, true);
    PresolveEnv t;
    ASSERT_EQ(t.load(c), 0);
    QVRsetintparam(t.env, QVR_PARAM_AGGIND, 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    EXPECT_LT(t.lp->presolve->col_state[1], 0);   // y left as the row's slack
}

TEST(PresolveReductions, CostedSlackOnlyWithEffectiveSlacks) {
    for (int eff : {0, 2}) {
        SCOPED_TRACE(eff);
        PresolveEnv t;
        LpCase c;   // 2x + y = 5, y with cost 3 in [0, 10]; x in [0, 8] with cost 1
        c.obj = {1, 3};
        c.rhs = {5, 20};
        c.sense = "EL";
        c.lb = {0, 0};
        c.ub = {8, 10};
        c.cols = {{{0, 2}, {1, 1}}, {{0, 1}}};
        ASSERT_EQ(t.load(c), 0);
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        PresolveData *p = t.lp->presolve;
        p->effslackind = eff;
        pre_row_activity_bounds(p);
        ASSERT_EQ(pre_free_column_singletons(t.env, p), 0);
        if (eff == 0) {
            EXPECT_EQ(p->stack, nullptr);
            EXPECT_EQ(p->col_count[1], 1);
            continue;
        }
        ASSERT_NE(p->stack, nullptr);
        EXPECT_EQ(p->stack->kind, RK_FREE_SINGLETON);
        EXPECT_DOUBLE_EQ(p->stack->col.cost, 3.0);
        EXPECT_DOUBLE_EQ(p->obj[0], 1.0 - 3.0 * 2.0);   // c_x - (c_y / a_y) a_x
        EXPECT_DOUBLE_EQ(p->obj_offset, 15.0);
        EXPECT_EQ(p->sense[0], 'L');
    }
}

// ---- Duplicate columns ------------------------------------------------------------------

// Maximise c1 x1 + c2 x2 with x1, x2 free, x1 + 2 x2 <= 4 and 2 x1 + 4 x2 <= 10.
LpCase duplicate_free_columns(double c2) {
    LpCase c;
    c.objsen = -1;
    c.obj = {1, c2};
    c.rhs = {4, 10};
    c.sense = "LL";
    c.lb = {-1e20, -1e20};
    c.ub = {1e20, 1e20};
    c.cols = {{{0, 1}, {1, 2}}, {{0, 2}, {1, 4}}};
    return c;
}

TEST(PresolveReductions, DuplicateFreeColumns) {
    for (int reduce : {3, 2}) {
        SCOPED_TRACE(reduce);
        PresolveEnv t;
        ASSERT_EQ(t.load(duplicate_free_columns(3)), 0);
        QVRsetintparam(t.env, QVR_PARAM_PREDISP, 1);
        QVRsetintparam(t.env, QVR_PARAM_REDUCE, reduce);
        // A dual argument: the problem is infeasible or unbounded, with or without primal
        // reductions.
        EXPECT_EQ(QVRpresolve(t.env, t.lp, 2), 1101);
        EXPECT_NE(t.results.all().find("Duplicate columns x1 and x2 make problem unbounded.\n"),
                  std::string::npos)
            << t.results.all();
    }
    // Proportional costs: x2 is fixed at 0, and the optimum is the one without presolve.
    PresolveEnv t;
    ASSERT_EQ(t.load(duplicate_free_columns(2)), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    const PostsolveEntry *e = t.lp->presolve->stack;
    while (e && e->kind != RK_FREE_ZERO) e = e->prev;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, 1);
    // The optimum (x1 + 2 x2 = 4) is not unique: the values need only be optimal.
    expect_same_optimum(duplicate_free_columns(2), {}, false);
}

TEST(PresolveReductions, DuplicateColumnsByTheirBounds) {
    struct Case {
        const char *name;
        double l1, u1, l2, u2, c1, c2;
        int kind;    // the entry pushed; 0 none
        int index;   // the column it names
    };
    // Column 1 = column 2 over the rows (r = 1); both costs per unit of the combination.
    const Case cases[] = {
        {"both boxed, equal costs: merged", 0, 4, 1, 3, 1, 1, RK_DUPLICATE_SPLIT, 0},
        {"one bound each, combination free: merged", -1e20, 4, 0, 1e20, 1, 1, RK_DUPLICATE, 0},
        {"one bound each, combination bounded below: the dearer at its bound", 0, 1e20, 0, 1e20,
         1, 2, RK_AT_LOWER, 1},
        {"the only bound, cheaper other column: at it", 0, 1e20, -1e20, 1e20, 2, 1, RK_AT_LOWER,
         0},
        {"boxed against free: the dearer at its lower bound", -1e20, 1e20, 0, 5, 1, 2,
         RK_AT_LOWER, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        PresolveEnv t;
        LpCase c;   // x1 + x2 + z >= 2, x1 + x2 - z <= 6, z in [0, 1]
        c.obj = {k.c1, k.c2, 1};
        c.rhs = {2, 6};
        c.sense = "GL";
        c.lb = {k.l1, k.l2, 0};
        c.ub = {k.u1, k.u2, 1};
        c.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}};
        ASSERT_EQ(t.load(c), 0);
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        PresolveData *p = t.lp->presolve;
        pre_row_activity_bounds(p);
        ASSERT_EQ(pre_parallel_columns(t.env, t.lp), 0);
        ASSERT_NE(p->stack, nullptr);
        EXPECT_EQ(p->stack->kind, k.kind);
        EXPECT_EQ(p->stack->index, k.index);
        if (k.kind == RK_DUPLICATE_SPLIT) {
            EXPECT_DOUBLE_EQ(p->lb[0], 1.0);
            EXPECT_DOUBLE_EQ(p->ub[0], 7.0);
            EXPECT_EQ(p->col_count[1], -1);
        }
        if (k.kind == RK_DUPLICATE) {   // x1 shifted by its upper bound and free
            EXPECT_GE(p->ub[0], kPreInf);
            EXPECT_DOUBLE_EQ(p->rhs[0], -2.0);
        }
        // Solved through the driver: the same optimum as without presolve.
        expect_same_optimum(c, {}, false);
    }
}

// ---- Ranged rows ------------------------------------------------------------------------

// x + y <= 5 and 2x + 2y >= 4 with x, y in [0, 10]; sigma picks the side that binds.
LpCase opposite_rows(int objsen) {
    LpCase c;
    c.objsen = objsen;
    c.obj = {1, 2};
    c.rhs = {5, 4};
    c.sense = "LG";
    c.lb = {0, 0};
    c.ub = {10, 10};
    c.cols = {{{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}};
    c.colnames = {"x", "y"};
    return c;
}

TEST(PresolveReductions, OppositeRowsBecomeOneRangedRow) {
    PresolveEnv t;
    ASSERT_EQ(t.load(opposite_rows(1)), 0);
    const std::vector<std::pair<int, int>> params = {
        {QVR_PARAM_REDUCE, 1}, {QVR_PARAM_AGGIND, 0}, {1079, 1}};
    for (auto [num, value] : params) QVRsetintparam(t.env, num, value);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    QVRLPptr red = nullptr;
    ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(QVRgetnumrows(t.env, red), 1);
    ASSERT_EQ(QVRgetnumcols(t.env, red), 3);
    char sense = 0;
    QVRgetsense(t.env, red, &sense, 0, 0);
    EXPECT_EQ(sense, 'E');
    // The range column after x and y: "Rg0" in [0, 3], or "Rg1" in [-6, 0] when the pair
    // comes the other way round.
    const LpData *d = red->data;
    ASSERT_NE(d->colnames, nullptr);
    const std::string name = d->colnames[2];
    if (name == "Rg0") {
        EXPECT_DOUBLE_EQ(d->lb[2], 0.0);
        EXPECT_DOUBLE_EQ(d->ub[2], 3.0);
    } else {
        EXPECT_EQ(name, "Rg1");
        EXPECT_DOUBLE_EQ(d->lb[2], -6.0);
        EXPECT_DOUBLE_EQ(d->ub[2], 0.0);
    }
    // Postsolve gives both rows their slacks and duals, whichever side binds.
    for (int objsen : {1, -1}) {
        SCOPED_TRACE(objsen);
        expect_same_optimum(opposite_rows(objsen), params, true);
    }
}

TEST(PresolveReductions, RangedPairsUseARowOnce) {
    // Rows 1 and 2 both oppose row 0; a pair whose second row is gone is dropped.
    PresolveEnv t;
    LpCase c;
    c.obj = {1, 1, 1};
    c.rhs = {5, 4, 3, 1};
    c.sense = "LGGG";
    c.lb = {0, 0, 0};
    c.ub = {10, 10, 10};
    c.cols = {{{0, 1}, {1, 2}, {2, 3}, {3, 1}},
              {{0, 1}, {1, 2}, {2, 3}},
              {{0, 1}, {1, 2}, {2, 3}, {3, 1}}};
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
    PresolveData *p = t.lp->presolve;
    pre_row_activity_bounds(p);
    p->row_count[3] = -1;
    int first[] = {0, 0, 1}, second[] = {1, 2, 3};
    double ratio[] = {0.5, 1.0 / 3.0, 1.0};
    p->range_first = first;
    p->range_second = second;
    p->range_ratio = ratio;
    p->range_pairs = 3;
    const int status = pre_make_ranged_rows(t.env, t.lp);
    p->range_first = p->range_second = nullptr;
    p->range_ratio = nullptr;
    ASSERT_EQ(status, 0);
    EXPECT_EQ(p->range_pairs, 1);
    ASSERT_EQ(p->ncols, 4);
    EXPECT_EQ(p->sense[0], 'E');
    EXPECT_EQ(p->row_count[0], 4);
    EXPECT_EQ(p->row_count[1], -1);
    EXPECT_EQ(p->row_map[1], -3);
    EXPECT_EQ(p->sense[2], 'G');
    EXPECT_EQ(p->row_count[2], 3);
    EXPECT_DOUBLE_EQ(p->ub[3], 3.0);
    // The row-wise copy holds the range column.
    EXPECT_EQ(p->row_end[0] - p->row_beg[0], 4);
    EXPECT_EQ(p->row_col[p->row_end[0] - 1], 3);
    // Newest first: the dropped row beside row 0, then the range column with its row's terms.
    const PostsolveEntry *e = p->stack;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, RK_PARALLEL_ROW);
    EXPECT_EQ(e->ind[0], 'L');
    EXPECT_EQ(e->ind[2], 1);
    ASSERT_NE(e->prev, nullptr);
    e = e->prev;
    EXPECT_EQ(e->kind, RK_RANGED_PAIR);
    EXPECT_EQ(e->index, 3);
    EXPECT_DOUBLE_EQ(e->row.rhs, 5.0);
    ASSERT_EQ(e->count, 4);
    EXPECT_EQ(e->ind[0], 0);
    EXPECT_DOUBLE_EQ(e->val[0], 0.0);
    EXPECT_EQ(e->ind[3], 2);
    EXPECT_DOUBLE_EQ(e->val[3], -1.0);
}

TEST(PresolveReductions, RangedRowsFailWith1001AndNoHarm) {
    // Each allocation of the parallel-row search with ranged pairs fails in turn: the search
    // reports 1001 and the record is freed cleanly, until it succeeds.
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        PresolveEnv t;
        ASSERT_EQ(t.load(opposite_rows(1)), 0);
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        PresolveData *p = t.lp->presolve;
        p->ranged_row_pairs_on = 1;
        pre_row_activity_bounds(p);
        mem_fail_allocation(k);
        const int status = pre_parallel_rows(t.env, t.lp);
        mem_fail_allocation(-1);
        EXPECT_EQ(p->range_first, nullptr);
        if (status == 0) {
            EXPECT_EQ(p->ncols, 3);
            EXPECT_EQ(p->col_names[2], std::string("Rg0"));
            break;
        }
        ASSERT_EQ(status, QVRERR_NO_MEMORY);
        ASSERT_LT(k, 100);
    }
}

// ---- Rows made tight --------------------------------------------------------------------

TEST(PresolveReductions, RowTightForTheColumnItAloneLimits) {
    struct Case {
        const char *name;
        double cost, rhs, xub;
        char sense;        // the row's sense; x's entry is 1
        char after;        // the sense afterwards
        bool lb_dropped, ub_dropped;
    };
    // x in [0, xub] with y in [0, 1] beside it in the row; no entry is pushed for x.
    const Case cases[] = {
        {"cost down against a 'G' row", 1, 2, 10, 'G', 'E', true, false},
        {"cost up against an 'L' row", -1, 10, 10, 'L', 'E', false, true},
        {"cost up, no upper bound", -1, 10, 1e20, 'L', 'E', false, true},
        {"right-hand side beyond 1e10", -1, 1e11, 1e20, 'L', 'L', false, true},
        {"lower bound not implied", 1, 0.5, 10, 'G', 'G', false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        PresolveEnv t;
        LpCase c;
        c.obj = {k.cost, 1};
        c.rhs = {k.rhs};
        c.sense = std::string(1, k.sense);
        c.lb = {0, 0};
        c.ub = {k.xub, 1};
        c.cols = {{{0, 1}}, {{0, 1}}};
        ASSERT_EQ(t.load(c), 0);
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        PresolveData *p = t.lp->presolve;
        pre_row_activity_bounds(p);
        ASSERT_EQ(pre_column_reductions(t.env, p, 1), 0);
        EXPECT_EQ(p->sense[0], k.after);
        EXPECT_EQ(p->lb[0] <= -kPreInf, k.lb_dropped);
        EXPECT_EQ(p->ub[0] >= kPreInf, k.ub_dropped);
        EXPECT_EQ(p->col_count[0], 1);
        for (const PostsolveEntry *e = p->stack; e; e = e->prev) EXPECT_NE(e->index, 0);
    }
}

// ---- Public models ----------------------------------------------------------------------

// Which parts of the optimal vertex r of t's model, with its basis, are the only optimum: the
// primal values when every nonbasic column and row has a non-zero reduced cost or dual (no
// edge of the optimal face leaves the vertex), the duals when every basic column lies strictly
// inside its bounds and every basic row off its right-hand side (no degenerate basic value).
struct Uniqueness { bool primal = false, dual = false; };
constexpr int kBasic = 1;   // basis status of a basic column or row
Uniqueness unique_optimum(PresolveEnv &t, const Result &r) {
    const int n = (int)r.x.size(), m = (int)r.pi.size();
    std::vector<double> lb(n), ub(n);
    std::vector<int> cstat(n), rstat(m);
    QVRgetlb(t.env, t.lp, lb.data(), 0, n - 1);
    QVRgetub(t.env, t.lp, ub.data(), 0, n - 1);
    if (QVRgetbase(t.env, t.lp, cstat.data(), rstat.data())) return {};
    const double eps = 1e-9;
    auto off = [eps](double v, double b) {
        return std::fabs(b) >= 1e20 || std::fabs(v - b) > eps * std::max(1.0, std::fabs(b));
    };
    Uniqueness u{true, true};
    for (int j = 0; j < n; ++j) {
        if (cstat[j] == kBasic) u.dual = u.dual && off(r.x[j], lb[j]) && off(r.x[j], ub[j]);
        else u.primal = u.primal && std::fabs(r.dj[j]) > eps;
    }
    for (int i = 0; i < m; ++i) {
        if (rstat[i] == kBasic) u.dual = u.dual && std::fabs(r.slack[i]) > eps;
        else u.primal = u.primal && std::fabs(r.pi[i]) > eps;
    }
    return u;
}

TEST(PresolveReductions, PublicModelsUnderEveryReductionSetting) {
    const auto models = public_models();
    if (models.empty()) GTEST_SKIP() << "public models not present in " << test_data_dir();
    // Every reduction level with and without the aggregator and ranged rows from opposite
    // rows; then the dual reductions in the single pass of a reduced presolve, and bound
    // strengthening with either kind of reductions.
    std::vector<std::vector<std::pair<int, int>>> settings;
    for (int reduce = 0; reduce <= 3; ++reduce)
        for (int aggind : {0, 1})
            for (int ranged : {0, 1})
                settings.push_back(
                    {{QVR_PARAM_REDUCE, reduce}, {QVR_PARAM_AGGIND, aggind}, {1079, ranged}});
    for (int reduce : {2, 3})
        settings.push_back({{QVR_PARAM_REDUCE, reduce}, {QVR_PARAM_PREIND, 0}});
    for (int reduce : {1, 3})
        settings.push_back({{QVR_PARAM_REDUCE, reduce}, {QVR_PARAM_BNDSTRENIND, 1}});
    settings.push_back({{QVR_PARAM_PREIND, 0}, {QVR_PARAM_BNDSTRENIND, 1}});
    for (const auto &[name, path] : models) {
        SCOPED_TRACE(name);
        double plain_violation = 0.0, violation = 0.0;
        Uniqueness unique;
        const Result plain = solve_file(path, {{QVR_PARAM_PREIND, 0}}, &plain_violation,
                                        [&unique](PresolveEnv &t, const Result &r) {
                                            if (r.status == 0 && r.stat == 1)
                                                unique = unique_optimum(t, r);
                                        });
        if (plain.status != 0) continue;   // not readable here
        for (const std::vector<std::pair<int, int>> &params : settings) {
            testing::Message trace;
            for (auto [num, value] : params) trace << num << "=" << value << " ";
            SCOPED_TRACE(trace);
            const Result r = solve_file(path, params, &violation);
            if (!expect_as_plain(plain, plain_violation, r, violation)) continue;
            if (unique.primal) {
                EXPECT_TRUE(near(r.x, plain.x, 1e-7));
                EXPECT_TRUE(near(r.slack, plain.slack, 1e-7));
            }
            if (unique.dual) {
                EXPECT_TRUE(near(r.pi, plain.pi, 1e-7));
                EXPECT_TRUE(near(r.dj, plain.dj, 1e-7));
            }
        }
    }
}

}  // namespace
