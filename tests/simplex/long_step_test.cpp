#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel_fixture.h"
#include "linalg/sparse_vector.h"
#include "simplex/spx_columns.h"

namespace {

// Six structural columns on an 'L' and an 'E' row; column 6 is the slack of row 0.
LpSpec six_columns() {
    LpSpec s;
    s.sense = "LE";
    s.cols = {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}},
              {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}};
    return s;
}

struct Cand {
    int col;
    double alpha;          // pivot-row entry
    double ratio;          // breakpoint: the reduced cost is alpha * ratio
    double ub = 1e20;      // lower bound 0
};

struct LongCase {
    const char *name;
    double limit, slope;
    std::vector<Cand> cands;
    int code, entering;
    double step;
    std::vector<int> flips;   // in any order
    double change;            // objective change (checked when the code is 0)
};

const LongCase kCases[] = {
    {"one boxed candidate not exhausting the slope, no limit: dual unbounded", 1e75, 5.0,
     {{0, 1.0, 0.1, 1.0}}, 2, -1, 1e75, {}, 0.0},
    {"equal breakpoints all passed, the next column enters", 1e75, 10.0,
     {{1, 1.0, 0.2, 1.0}, {2, 1.0, 0.2, 1.0}, {3, 1.0, 0.2, 1.0}, {4, 1.0, 0.2, 1.0},
      {5, 1.0, 0.6}},
     0, 5, 0.6, {1, 2, 3, 4}, 10.0 * 0.2 + 6.0 * 0.4},
    {"a column that is not boxed is where the slope turns", 1e75, 100.0,
     {{1, 1.0, 0.3, 1.0}, {2, 1.0, 0.1}, {3, 1.0, 0.2, 1.0}}, 0, 2, 0.1, {}, 10.0},
    {"flips until the slope turns inside a boxed group", 1e75, 2.5,
     {{1, 1.0, 0.4, 1.0}, {2, 1.0, 0.1, 1.0}, {3, 1.0, 0.3, 1.0}, {4, 1.0, 0.2, 1.0}},
     0, 3, 0.3, {2, 4}, 2.5 * 0.1 + 1.5 * 0.1 + 0.5 * 0.1},
    {"the limit before the turn flips only what lies at or below it", 0.2, 10.0,
     {{1, 1.0, 0.1, 1.0}, {2, 1.0, 0.2, 1.0}, {3, 1.0, 0.3, 1.0}, {4, 1.0, 1.0}},
     0, -1, 0.2, {1, 2}, 10.0 * 0.1 + 9.0 * 0.1},
    {"entries of 1e-13 are no candidates", 1e75, 1.0, {{1, 1e-13, 0.5}, {2, -1.0, 0.5}},
     2, -1, 1e75, {}, 0.0},
    {"a tiny pivot at the turn gives way to a larger one among the flips", 1e75, 5.0,
     {{1, 1.0, 0.1, 1.0}, {2, 1e-7, 0.2}}, 0, 1, 0.1, {}, 0.5},
};

void load(DualFixture &f, const std::vector<Cand> &cands, IndexedVector *row) {
    svec_indexed_clear(row);
    for (const Cand &c : cands) {
        svec_indexed_push(row, c.col, c.alpha);
        f.lp->solution->dj[c.col] = c.alpha * c.ratio;
        f.lp->solution->cstat[c.col] = 0;
        f.lp->data->lb[c.col] = 0.0;
        f.lp->data->ub[c.col] = c.ub;
    }
}

std::vector<int> sorted_flips(const RatioTest *rt) {
    std::vector<int> v(rt->list, rt->list + rt->list_start);
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(LongStepRatioTest, TurningBreakpointFlipsAndLimit) {
    DualFixture f(six_columns());
    f.lp->dual->perturb.shifting = 0;
    IndexedVector row{};
    ASSERT_EQ(svec_indexed_alloc(&row, f.n()), 0);
    RatioTest *rt = f.rt();
    rt->sparsity_limit = -1;
    for (const LongCase &c : kCases) {
        SCOPED_TRACE(c.name);
        load(f, c.cands, &row);
        spx_ratio_reset(rt);
        const int code = dual_ratio_long_step(rt, f.lp, 'I', c.limit, c.slope, &row);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(rt->result_index, c.entering);
        EXPECT_NEAR(rt->step, c.step, 1e-15 * c.step);
        EXPECT_EQ(sorted_flips(rt), c.flips);
        if (code == 0) {
            EXPECT_NEAR(rt->objective_change, c.change, 1e-12);
        }
        for (const Cand &k : c.cands) f.lp->data->ub[k.col] = 1e20;
    }
    // Only the entry above 1e-13 was collected in the case that has one.
    load(f, {{1, 1e-13, 0.5}, {2, 2e-13, 0.5}}, &row);
    dual_ratio_long_step(rt, f.lp, 'I', 1e75, 1.0, &row);
    ASSERT_EQ(rt->n_cand, 1);
    EXPECT_EQ(rt->cand_index[0], 2);
    svec_indexed_free(&row);
}

TEST(LongStepRatioTest, DecreaseDirectionMirrorsIncrease) {
    DualFixture f(six_columns());
    f.lp->dual->perturb.shifting = 0;
    IndexedVector row{};
    ASSERT_EQ(svec_indexed_alloc(&row, f.n()), 0);
    RatioTest *rt = f.rt();
    rt->sparsity_limit = -1;
    // Entries negated, reduced costs kept: the same breakpoints for 'D'.
    load(f, {{1, 1.0, 0.1, 1.0}, {2, 1.0, 0.2, 1.0}, {3, 1.0, 0.5}}, &row);
    for (int j : {1, 2, 3}) row.values[j] = -row.values[j];
    ASSERT_EQ(dual_ratio_long_step(rt, f.lp, 'D', 1e75, 3.0, &row), 0);
    EXPECT_EQ(rt->result_index, 3);
    EXPECT_DOUBLE_EQ(rt->step, 0.5);
    EXPECT_EQ(sorted_flips(rt), (std::vector<int>{1, 2}));
    svec_indexed_free(&row);
}

TEST(LongStepRatioTest, DualRatioTestHandsOverWhileTheIterationLimitAllows) {
    // A boxed breakpoint at 0.5 and one that is not boxed just inside its Harris bound: the
    // ordinary test takes them as one group and lets the boxed column enter; the long step
    // flips it and lets the other enter.
    DualFixture f(six_columns());
    f.lp->dual->perturb.shifting = 0;
    IndexedVector row{};
    ASSERT_EQ(svec_indexed_alloc(&row, f.n()), 0);
    PackedVector rho{};
    RatioTest *rt = f.rt();
    rt->sparsity_limit = -1;
    rt->pass_breakpoints = 1;
    struct Run { int long_step_iterations, itcnt, pass, entering, flips; };
    const Run runs[] = {{0, 0, 1, 1, 0}, {10, 0, 1, 2, 1}, {10, 10, 1, 1, 0}, {10, 0, 0, 1, 0}};
    for (const Run &r : runs) {
        SCOPED_TRACE(r.long_step_iterations * 100 + r.itcnt * 10 + r.pass);
        load(f, {{1, 1.0, 0.5, 1.0}, {2, 1.0, 0.5000005}}, &row);
        rt->long_step_iterations = r.long_step_iterations;
        rt->pass_breakpoints = r.pass;
        f.lp->solution->itcnt = r.itcnt;
        ASSERT_EQ(dual_ratio_test(rt, f.lp, 'I', 1e75, 5.0, &rho, &row, nullptr), 0);
        EXPECT_EQ(rt->result_index, r.entering);
        PackedVector flips{};
        ASSERT_EQ(svec_packed_alloc(&flips, f.n()), 0);
        EXPECT_EQ(spx_ratio_copy_flips(rt, &flips), r.flips);
        svec_packed_free(&flips);
    }
    svec_indexed_free(&row);
}

TEST(LongStepRatioTest, NegativeStepIsShiftedToZero) {
    // The turning column has a reduced cost of -2e-5: with shifting it is shifted to exactly
    // zero and enters at step 0; without, the step is unsafe.
    for (int shifting : {1, 0}) {
        SCOPED_TRACE(shifting);
        DualFixture f(six_columns());
        DualSimplexState *s = f.lp->dual;
        s->perturb.shifting = shifting;
        s->perturb.shift_count = 0;
        s->perturb.shift_limit = 2100000000;
        s->phase = 2;
        IndexedVector row{};
        ASSERT_EQ(svec_indexed_alloc(&row, f.n()), 0);
        RatioTest *rt = f.rt();
        rt->sparsity_limit = -1;
        load(f, {{1, 1.0, -2e-5}, {2, 1.0, 0.5}}, &row);
        const int code = dual_ratio_long_step(rt, f.lp, 'I', 1e75, 1.0, &row);
        EXPECT_EQ(rt->result_index, 1);
        if (shifting) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(rt->step, 0.0);
            EXPECT_EQ(f.lp->solution->dj[1], 0.0);
            EXPECT_EQ(s->perturb.shift_count, 1);
        } else {
            EXPECT_EQ(code, 2003);
        }
        svec_indexed_free(&row);
    }
}

TEST(LongStepRatioTest, FreeOrSuperbasicColumnsAreNeverFlipped) {
    // A column at status 3 has no other bound to flip to: even with finite bounds its
    // breakpoint ends the slope. With free columns in the problem, one whose entry points the
    // other way breaks where its reduced cost crosses zero, as in the ordinary test.
    DualFixture f(six_columns());
    f.lp->dual->perturb.shifting = 0;
    IndexedVector row{};
    ASSERT_EQ(svec_indexed_alloc(&row, f.n()), 0);
    RatioTest *rt = f.rt();
    rt->sparsity_limit = -1;
    load(f, {{1, 1.0, 0.1, 1.0}, {2, 1.0, 0.2, 1.0}, {3, 1.0, 0.6}}, &row);
    f.lp->solution->cstat[1] = BS_FREE;
    ASSERT_EQ(dual_ratio_long_step(rt, f.lp, 'I', 1e75, 5.0, &row), 0);
    EXPECT_EQ(rt->result_index, 1);
    EXPECT_DOUBLE_EQ(rt->step, 0.1);
    EXPECT_EQ(rt->list_start, 0);

    f.lp->work->free_count = 1;
    load(f, {{1, -1.0, 0.1}, {2, 1.0, 0.2, 1.0}, {3, 1.0, 0.6}}, &row);
    f.lp->solution->cstat[1] = BS_FREE;
    ASSERT_EQ(dual_ratio_long_step(rt, f.lp, 'I', 1e75, 5.0, &row), 0);
    EXPECT_EQ(rt->result_index, 1);
    EXPECT_DOUBLE_EQ(rt->step, 0.1);
    f.lp->work->free_count = 0;
    svec_indexed_free(&row);
}
