#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../model/lp_builder.h"
#include "lu_test_util.h"
#include "env/env.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "simplex/lu_refactor.h"
#include "simplex/row_matrix.h"
#include "model/sub_records.h"
#include "model/problem_factor.h"
#include "presolve/presolve.h"
#include "simplex/dual_state.h"
#include "simplex/pricing_weights.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

// A problem with a simplex solution state, a factor record and its warnings captured.
struct DriverLp {
    TestEnv t;
    Capture warnings;
    Problem *lp = nullptr;
    explicit DriverLp(const LpSpec &s) {
        lp = build_lp(t.env, s);
        QVRCHANNELptr w = nullptr;
        QVRgetchannels(t.env, nullptr, &w, nullptr, nullptr);
        QVRaddfuncdest(t.env, w, &warnings, Capture::sink);
        t.env->lp_settings->simdisplay = 1;
        EXPECT_EQ(lp_ensure_solution(lp, 2), 0);
        EXPECT_EQ(lp_setup_factor(t.env, lp), 0);
    }
    ~DriverLp() { QVRfreeprob(t.env, &lp); }
    const LpData *d() const { return lp->data; }
    int slack_of(int row) const {
        for (int j = d()->range_end; j < d()->slack_end; ++j)
            if (d()->slack_row[j - d()->range_end] == row) return j;
        return -1;
    }
    void set_head(const std::vector<int> &head) {
        for (int j = 0; j < d()->slack_end; ++j) lp->solution->cstat[j] = BS_LOWER;
        for (size_t i = 0; i < head.size(); ++i) {
            lp->solution->head[i] = head[i];
            lp->solution->cstat[head[i]] = BS_BASIC;
            lp->solution->xb[i] = 0.0;
        }
    }
    std::vector<int> head() const {
        return std::vector<int>(lp->solution->head, lp->solution->head + d()->rows);
    }
    bool said(const std::string &text) const {
        for (const auto &l : warnings.lines)
            if (l == text) return true;
        return false;
    }
};

// Rows 0 and 1 are equalities that columns 0 and 1 cover only together (the columns are
// parallel); rows 2 ('L') and 3 ('G') have slacks. Column 2 has a finite upper bound.
LpSpec dependent_spec() {
    LpSpec s;
    s.sense = "EELG";
    s.rhs = {3, 5, 1, 1};
    s.cols = {{{0, 1.0}, {1, 1.0}},
              {{0, 2.0}, {1, 2.0}},
              {{2, 1.0}, {3, 1.0}},
              {{3, 1.0}}};
    s.lb = {0, 0, -1e20, 0};
    s.ub = {1e20, 1e20, 4, 1e20};
    return s;
}

TEST(LuRefactor, RaiseThreshold) {
    const double cases[][2] = {{0.01, 0.1}, {0.05, 0.1}, {0.1, 0.2}, {0.95, 0.99999},
                               {0.99999, 0.99999}};
    for (auto &c : cases) {
        double t = c[0];
        spx_raise_threshold(&t);
        EXPECT_DOUBLE_EQ(t, c[1]) << c[0];
    }
}

TEST(LuRefactor, InstalledSingularBasisIsRepairedWithArtificialSlack) {
    DriverLp f(dependent_spec());
    f.set_head({0, 1, 2, 3});
    double u = 0.01;
    ASSERT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 0, nullptr), 2002);
    EXPECT_EQ(u, 0.01);   // no threshold change when a basis is installed
    EXPECT_EQ(f.lp->factor->valid, 1);
    std::vector<int> head = f.head();
    // One of the parallel columns left; an equality row has no slack, so an artificial
    // slack column took its place.
    int left = (std::find(head.begin(), head.end(), 0) == head.end()) ? 0 : 1;
    EXPECT_EQ(std::count(head.begin(), head.end(), 1 - left), 1);
    EXPECT_EQ(f.lp->solution->cstat[left], BS_LOWER);
    EXPECT_EQ(f.d()->artificial_end, f.d()->slack_end + 1);
    EXPECT_EQ(std::count(head.begin(), head.end(), f.d()->slack_end), 1);
    EXPECT_EQ(f.lp->solution->cstat[f.d()->slack_end], BS_BASIC);
    // The repaired basis factors cleanly a second time.
    EXPECT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 0, nullptr), 0);
}

TEST(LuRefactor, RepairBringsInTheRowSlackAndRemovesASlack) {
    LpSpec s;
    s.sense = "LE";
    s.cols = {{{0, 2.0}}, {{1, 1.0}}};
    DriverLp f(s);
    int s0 = f.slack_of(0);
    // Column 0 and the slack of row 0 both sit in row 0 only; column 0 pivots first, so the
    // slack is removed and row 1 (an equality) receives an artificial slack.
    f.set_head({0, s0});
    double u = 0.01;
    ASSERT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 0, nullptr), 2002);
    EXPECT_TRUE(f.said("Slack removed by singularity.\n"));
    EXPECT_EQ(f.lp->solution->cstat[s0], BS_LOWER);
    EXPECT_EQ(f.head(), (std::vector<int>{0, f.d()->slack_end}));

    // Two parallel columns over two 'L' rows: the unpivoted row takes its own slack back.
    LpSpec s2;
    s2.sense = "LL";
    s2.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 3.0}, {1, 3.0}}};
    DriverLp g(s2);
    g.set_head({0, 1});
    ASSERT_EQ(spx_refactor_basis(g.t.env, g.lp, &u, 1e-8, 0, nullptr), 2002);
    std::vector<int> head = g.head();
    int slack = g.slack_of(head[1] == g.slack_of(0) ? 0 : 1);
    EXPECT_EQ(head[1], slack);
    EXPECT_EQ(g.lp->solution->cstat[slack], BS_BASIC);
    EXPECT_EQ(g.d()->artificial_end, g.d()->slack_end);
}

TEST(LuRefactor, RunRepairCountsAgainstTheLimit) {
    struct Case {
        int sing_limit;
        int expect;
    };
    for (Case c : {Case{0, 1256}, Case{5, 2002}}) {
        SCOPED_TRACE(c.sing_limit);
        DriverLp f(dependent_spec());
        ASSERT_EQ(spx_work_alloc(f.lp, f.d()->slack_end, 0.01), 0);
        f.lp->work->sing_limit = c.sing_limit;
        f.lp->solution->itcnt = 7;
        f.set_head({0, 1, 2, 3});
        double u = 0.01;
        EXPECT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 1, nullptr), c.expect);
        EXPECT_EQ(f.lp->work->sing_repairs, 1);
        if (c.expect == 2002) {
            EXPECT_TRUE(f.said("Repairing basis singularity.\n"));
            EXPECT_DOUBLE_EQ(u, 0.1);
            EXPECT_TRUE(f.said("Markowitz threshold set to 0.1\n"));
            EXPECT_EQ(f.lp->work->refactor_count, 1);
        } else {
            EXPECT_TRUE(f.warnings.lines.empty());
            EXPECT_EQ(f.lp->factor->valid, 0);
        }
    }
}

TEST(LuRefactor, QuietWithoutSimDisplay) {
    DriverLp f(dependent_spec());
    f.t.env->lp_settings->simdisplay = 0;
    ASSERT_EQ(spx_work_alloc(f.lp, f.d()->slack_end, 0.01), 0);
    f.lp->work->sing_limit = 5;
    f.lp->solution->itcnt = 7;
    f.set_head({0, 1, 2, 3});
    double u = 0.01;
    EXPECT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 1, nullptr), 2002);
    EXPECT_TRUE(f.warnings.lines.empty());
}

TEST(LuRefactor, FixingRepairNamesColumnsAndRanges) {
    // Row 1 is ranged: its range column is parallel to column 1 in row 1 only.
    LpSpec s;
    s.sense = "ER";
    s.rngval = {0, 2};
    s.cols = {{{0, 1.0}}, {{1, 4.0}}, {{0, 1.0}}};
    s.ub = {1e20, 1e20, 10};
    DriverLp f(s);
    ASSERT_EQ(spx_work_alloc(f.lp, f.d()->slack_end, 0.01), 0);
    f.lp->work->sing_limit = 5;
    f.lp->work->sing_fix_threshold = 0;
    // A primal state with working bounds.
    PrimalSimplexState *ps = alloc_zeroed<PrimalSimplexState>(1);
    int n = f.d()->slack_end + f.d()->rows;
    ps->work_lb = alloc_zeroed<double>(n);
    ps->work_ub = alloc_array<double>(n);
    for (int j = 0; j < n; ++j) ps->work_ub[j] = j < f.d()->range_end ? f.d()->ub[j] : 1e20;
    f.lp->primal = ps;
    spx_view_refresh(f.lp);
    int range_col = f.d()->cols;   // the range column of row 1
    // Column 1 and the range column both sit in row 1 only; row 0 has no basic column.
    f.set_head({1, range_col});
    double u = 0.01;
    ASSERT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 1, nullptr), 2002);
    // Column 1 pivots first (slot order), the range column is the one removed.
    EXPECT_TRUE(f.said("Variable 'range c2' caused singularity.\n"));
    EXPECT_EQ(f.lp->work->col_flags[1], 0);

    // Now column 1 is the one removed: its basic value is inside its working bounds.
    f.warnings.lines.clear();
    f.set_head({range_col, 1});
    f.lp->solution->xb[1] = 3.0;
    ps->work_ub[1] = 10.0;
    ASSERT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 1, nullptr), 2002);
    EXPECT_TRUE(f.said("Variable 'x2' fixed because of singularity.\n"));
    EXPECT_TRUE(f.said("Added to superbasic list.\n"));
    EXPECT_EQ(f.lp->work->col_flags[1], 32);
    EXPECT_EQ(f.lp->solution->cstat[1], BS_FREE);
    int pos = svec_list_find(&f.lp->solution->psb_list, 1);
    ASSERT_GE(pos, 0);
    EXPECT_EQ(f.lp->solution->psb_list.values[pos], 3.0);
}

TEST(LuRefactor, DualModeRepairKeepsDualRecordsInStep) {
    DriverLp f(dependent_spec());
    const int m = 4;
    ASSERT_EQ(spx_work_alloc(f.lp, f.d()->slack_end, 0.01), 0);
    f.lp->work->sing_limit = 5;
    f.lp->work->sing_fix_threshold = 0;
    f.set_head({0, 1, 2, 3});
    ASSERT_EQ(rowmat_build(f.lp), 0);
    // A dual state with per-slot flags and steepest-edge weights; slot 2 is a dual
    // superbasic.
    DualSimplexState *ds = alloc_zeroed<DualSimplexState>(1);
    DualSePricer *se = alloc_zeroed<DualSePricer>(1);
    std::vector<int> marks(m, 0);
    std::vector<double> weights{10, 11, 12, 13};
    se->weights = weights.data();
    ds->se = se;
    ds->row_marks = marks.data();
    ds->rows = m;
    ds->pricing_kind = 3;
    marks[2] = 7;
    f.lp->dual = ds;
    spx_view_refresh(f.lp);
    ASSERT_EQ(svec_list_put(&f.lp->solution->dsb_list, 2, 0.5), 0);
    for (int r = 0; r < m; ++r) f.lp->solution->pi[r] = 5.0;
    double u = 0.01;
    ASSERT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 1, nullptr), 2002);

    std::vector<int> head = f.head();
    int left = (std::find(head.begin(), head.end(), 0) == head.end()) ? 0 : 1;
    int kept = 1 - left;
    // Slots that pivoted keep their order; the new artificial slack is last.
    EXPECT_EQ(head, (std::vector<int>{kept, 2, 3, f.d()->slack_end}));
    // The unpivoted equality row's dual is fixed; its name is the default "c1" or "c2".
    int row = f.d()->slack_row[f.d()->slack_end - f.d()->range_end];
    std::string name = "c" + std::to_string(row + 1);
    EXPECT_TRUE(f.said("Dual '" + name + "' fixed because of singularity.\n"));
    EXPECT_TRUE(f.said("Added to superbasic list.\n"));
    EXPECT_EQ(marks[3], 32);
    EXPECT_EQ(marks[1], 7);   // moved with slot 2 to position 1
    // Weights moved with their slots; the new slot's weight is 2 + the squares of its
    // row in the row copy (the leaving column's entry there).
    EXPECT_EQ(weights[0], left == 0 ? 11.0 : 10.0);
    EXPECT_EQ(weights[1], 12.0);
    EXPECT_EQ(weights[2], 13.0);
    double a = left == 0 ? 1.0 : 2.0;
    EXPECT_DOUBLE_EQ(weights[3], 2.0 + a * a);
    // Dual superbasics: slot 2's value moved to slot 1; the new slack's dual -(+1) * 5.
    const IndexedList *dsb = &f.lp->solution->dsb_list;
    EXPECT_EQ(dsb->length, 2);
    ASSERT_GE(svec_list_find(dsb, 1), 0);
    EXPECT_EQ(dsb->values[svec_list_find(dsb, 1)], 0.5);
    ASSERT_GE(svec_list_find(dsb, 3), 0);
    EXPECT_EQ(dsb->values[svec_list_find(dsb, 3)], -5.0);
    f.lp->dual = nullptr;
    spx_view_refresh(f.lp);
    mem_free(&se);
    mem_free(&ds);
}

TEST(LuRefactor, OversizedFilesAreCompressedOnce) {
    LpSpec s;
    s.sense = "LE";
    s.cols = {{{0, 2.0}, {1, 1.0}}, {{1, 1.0}}};
    DriverLp f(s);
    // A row-file multiplier this large makes the file size overflow 32 bits: 1001, then
    // one compression to 1.1 and a successful retry.
    f.lp->factor_sizing.rfile_mult = 1e9;
    f.set_head({0, 1});
    double u = 0.01;
    EXPECT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 0, nullptr), 0);
    EXPECT_TRUE(f.said("Compressing row and column files.\n"));
    EXPECT_EQ(f.lp->factor_sizing.rfile_mult, 1.1);
    EXPECT_EQ(f.lp->factor->files_reduced, 1);

    // The trial factorisation reacts the same way.
    f.warnings.lines.clear();
    int cols[2] = {0, 1};
    f.lp->factor_sizing.rfile_mult = 1e9;
    EXPECT_EQ(lu_factor_with_retry(f.t.env, f.lp, 2, cols, nullptr, nullptr, nullptr, 0.01, 1e-8),
              0);
    EXPECT_TRUE(f.said("Compressing row and column files.\n"));

    // An overflowing column file with the row multiplier already at 1.1: nothing to
    // compress, the failure stands.
    f.warnings.lines.clear();
    f.lp->factor_sizing.rfile_mult = 1.1;
    f.lp->factor_sizing.cfile_mult = 1e10;
    EXPECT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 0, nullptr), 1001);
    EXPECT_TRUE(f.warnings.lines.empty());
    EXPECT_EQ(f.lp->factor->valid, 0);
    f.lp->factor_sizing.cfile_mult = 1.1;
    EXPECT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-8, 0, nullptr), 0);   // storage rebuilt
}

TEST(LuRefactor, RandomSingularBasesAreRepairedToNonSingular) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // 40 rows of mixed senses; 40 random columns, then 10 copies of some of them.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        std::uniform_int_distribution<int> row(0, 39);
        LpSpec s;
        for (int r = 0; r < 40; ++r) s.sense += "ELGE"[r % 4];
        for (int j = 0; j < 40; ++j) {
            std::vector<std::pair<int, double>> col{{row(rng), 2.0 + uni(rng)}};
            int r2 = row(rng);
            if (r2 != col[0].first) col.push_back({r2, uni(rng)});
            std::sort(col.begin(), col.end());
            s.cols.push_back(col);
        }
        for (int j = 0; j < 10; ++j) s.cols.push_back(s.cols[(j * 7) % 40]);
        DriverLp f(s);
        std::vector<int> head;
        for (int j = 0; j < 30; ++j) head.push_back(j);
        for (int j = 40; j < 50; ++j) head.push_back(j);   // copies of columns 0, 7, ...
        f.set_head(head);
        double u = 0.01;
        int st = spx_refactor_basis(f.t.env, f.lp, &u, 1e-9, 0, nullptr);
        ASSERT_EQ(st, 2002);
        ASSERT_EQ(f.lp->factor->valid, 1);
        // The repaired head: distinct basic columns whose matrix the factor reproduces.
        std::vector<int> h = f.head();
        std::vector<int> sorted = h;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
        for (int c : h) EXPECT_EQ(f.lp->solution->cstat[c], BS_BASIC);
        const LpData *d = f.d();
        TestMatrix t;
        t.m = d->rows;
        t.cols = d->range_end;
        t.beg.assign(d->matbeg, d->matbeg + d->range_end);
        t.end.assign(d->matend, d->matend + d->range_end);
        t.ind.assign(d->matind, d->matind + d->matend[d->range_end - 1]);
        t.val.assign(d->matval, d->matval + d->matend[d->range_end - 1]);
        int logicals = d->artificial_end - d->range_end;
        t.slack_row.assign(d->slack_row, d->slack_row + logicals);
        t.slack_sign.assign(d->slack_sign, d->slack_sign + logicals);
        EXPECT_LT(factor_residual(f.lp->factor, t, h), 1e-12);
    }
}

TEST(LuRefactor, IllConditionedFactorRaisesThreshold) {
    LpSpec s;
    s.sense = "EE";
    s.cols = {{{0, 1.0}}, {{1, 2e-11}}};
    DriverLp f(s);
    f.set_head({0, 1});
    double u = 0.01;
    EXPECT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-12, 0, nullptr), 0);
    EXPECT_DOUBLE_EQ(u, 0.2);   // a ratio of 5e10 fails below 0.2
    EXPECT_EQ(f.lp->factor->valid, 1);
    EXPECT_TRUE(f.warnings.lines.empty());   // the run has not iterated

    // During a run the change is announced and the dual pricing weights go stale.
    DualSimplexState *ds = alloc_zeroed<DualSimplexState>(1);
    std::vector<char> storage(spx_weights_bytes(2));
    PricingWeights pw;
    spx_weights_init(&pw, storage.data(), 2, 2, 2, 0);
    pw.kind = PW_DUAL_VALID;
    ds->weights = &pw;
    f.lp->dual = ds;
    spx_view_refresh(f.lp);
    f.lp->solution->itcnt = 3;
    u = 0.01;
    EXPECT_EQ(spx_refactor_basis(f.t.env, f.lp, &u, 1e-12, 1, nullptr), 0);
    EXPECT_TRUE(f.said("Markowitz threshold set to 0.2\n"));
    EXPECT_EQ(pw.kind, PW_DUAL_STALE);
    f.lp->dual = nullptr;
    spx_view_refresh(f.lp);
    mem_free(&ds);
}

TEST(LuDependentRows, FindsOneOfTwoEqualRows) {
    struct Case {
        double rhs1;
        double trhs;
    };
    for (Case c : {Case{3.0, 0.0}, Case{5.0, 2.0}}) {
        LpSpec s;
        s.sense = "ELE";
        s.rhs = {3, 1, c.rhs1};
        s.cols = {{{0, 1.0}, {2, 1.0}}, {{0, 2.0}, {1, 1.0}, {2, 2.0}}, {{1, 1.0}}};
        DriverLp f(s);
        LuFactor *own = f.lp->factor;
        int count = -1;
        std::vector<int> flags(3, -1);
        std::vector<double> trhs(3, -7.0);
        ASSERT_EQ(lu_find_dependent_rows(f.t.env, f.lp, &count, flags.data(), trhs.data(),
                                         1e-9),
                  0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(flags[1], 0);
        ASSERT_EQ(flags[0] + flags[2], 1);
        int dep = flags[0] ? 0 : 2;
        EXPECT_NEAR(std::fabs(trhs[dep]), c.trhs, 1e-12);
        EXPECT_EQ(f.lp->factor, own);   // the problem's own factor is back
    }
}

TEST(LuDependentRows, NoEqualityRowsAndInvalidProblem) {
    LpSpec s;
    s.sense = "LG";
    s.cols = {{{0, 1.0}, {1, 1.0}}};
    DriverLp f(s);
    int count = -1;
    std::vector<int> flags(2, -1);
    std::vector<double> trhs(2, -7.0);
    ASSERT_EQ(lu_find_dependent_rows(f.t.env, f.lp, &count, flags.data(), trhs.data(), 1e-9), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(flags, (std::vector<int>{0, 0}));
    EXPECT_EQ(trhs, (std::vector<double>{-7.0, -7.0}));
    EXPECT_EQ(lu_find_dependent_rows(f.t.env, nullptr, &count, flags.data(), trhs.data(), 1e-9),
              1009);
}

}  // namespace
