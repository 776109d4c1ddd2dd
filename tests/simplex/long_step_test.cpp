#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel_fixture.h"
#include "linalg/sparse_vector.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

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

// The six-column problem with a pivot row, shifting off and the plain largest-|alpha| choice.
struct LongStepFixture : DualFixture {
    IndexedVector row{};
    LongStepFixture() : DualFixture(six_column_lp()) {
        lp->dual->perturb.shifting = 0;
        EXPECT_EQ(svec_indexed_alloc(&row, n()), 0);
        rt()->sparsity_limit = -1;
    }
    ~LongStepFixture() { svec_indexed_free(&row); }
    // Loads the candidates into the pivot row, reduced costs, statuses and bounds.
    void load(const std::vector<Cand> &cands) {
        svec_indexed_clear(&row);
        for (const Cand &c : cands) {
            svec_indexed_push(&row, c.col, c.alpha);
            lp->solution->dj[c.col] = c.alpha * c.ratio;
            lp->solution->cstat[c.col] = 0;
            lp->data->lb[c.col] = 0.0;
            lp->data->ub[c.col] = c.ub;
        }
    }
    int run(int direction, double limit, double slope) {
        return dual_ratio_long_step(rt(), spx_view(lp), direction, limit, slope, &row);
    }
};

std::vector<int> sorted_flips(const RatioTest *rt) {
    std::vector<int> v(rt->list, rt->list + rt->list_start);
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(LongStepRatioTest, TurningBreakpointFlipsAndLimit) {
    LongStepFixture f;
    RatioTest *rt = f.rt();
    for (const LongCase &c : kCases) {
        SCOPED_TRACE(c.name);
        f.load(c.cands);
        spx_ratio_reset(rt);
        const int code = f.run('I', c.limit, c.slope);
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
    f.load({{1, 1e-13, 0.5}, {2, 2e-13, 0.5}});
    f.run('I', 1e75, 1.0);
    ASSERT_EQ(rt->n_cand, 1);
    EXPECT_EQ(rt->cand_index[0], 2);
}

TEST(LongStepRatioTest, DecreaseDirectionMirrorsIncrease) {
    LongStepFixture f;
    // Entries negated, reduced costs kept: the same breakpoints for 'D'.
    f.load({{1, 1.0, 0.1, 1.0}, {2, 1.0, 0.2, 1.0}, {3, 1.0, 0.5}});
    for (int j : {1, 2, 3}) f.row.values[j] = -f.row.values[j];
    ASSERT_EQ(f.run('D', 1e75, 3.0), 0);
    EXPECT_EQ(f.rt()->result_index, 3);
    EXPECT_DOUBLE_EQ(f.rt()->step, 0.5);
    EXPECT_EQ(sorted_flips(f.rt()), (std::vector<int>{1, 2}));
}

TEST(LongStepRatioTest, DualRatioTestHandsOverWhileTheIterationLimitAllows) {
    // A boxed breakpoint at 0.5 and one that is not boxed just inside its Harris bound: the
    // ordinary test takes them as one group and lets the boxed column enter; the long step
    // flips it and lets the other enter.
    LongStepFixture f;
    PackedVector rho{};
    PackedVector flips{};
    ASSERT_EQ(svec_packed_alloc(&flips, f.n()), 0);
    RatioTest *rt = f.rt();
    struct Run { int long_step_iterations, itcnt, pass, entering, flips; };
    const Run runs[] = {{0, 0, 1, 1, 0}, {10, 0, 1, 2, 1}, {10, 10, 1, 1, 0}, {10, 0, 0, 1, 0}};
    for (const Run &r : runs) {
        SCOPED_TRACE(r.long_step_iterations * 100 + r.itcnt * 10 + r.pass);
        f.load({{1, 1.0, 0.5, 1.0}, {2, 1.0, 0.5000005}});
        rt->long_step_iterations = r.long_step_iterations;
        rt->pass_breakpoints = r.pass;
        f.lp->solution->itcnt = r.itcnt;
        ASSERT_EQ(dual_ratio_test(rt, spx_view(f.lp), 'I', 1e75, 5.0, &rho, &f.row, nullptr), 0);
        EXPECT_EQ(rt->result_index, r.entering);
        EXPECT_EQ(spx_ratio_copy_flips(rt, &flips), r.flips);
    }
    svec_packed_free(&flips);
}

TEST(LongStepRatioTest, NegativeStepIsShiftedToZero) {
    // The turning column has a reduced cost of -2e-5: with shifting it is shifted to exactly
    // zero and enters at step 0; without, the step is unsafe.
    for (int shifting : {1, 0}) {
        SCOPED_TRACE(shifting);
        LongStepFixture f;
        DualSimplexState *s = f.lp->dual;
        s->perturb.shifting = shifting;
        s->perturb.shift_count = 0;
        s->perturb.shift_limit = 2100000000;
        s->phase = 2;
        f.load({{1, 1.0, -2e-5}, {2, 1.0, 0.5}});
        const int code = f.run('I', 1e75, 1.0);
        EXPECT_EQ(f.rt()->result_index, 1);
        if (shifting) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(f.rt()->step, 0.0);
            EXPECT_EQ(f.lp->solution->dj[1], 0.0);
            EXPECT_EQ(s->perturb.shift_count, 1);
        } else {
            EXPECT_EQ(code, 2003);
        }
    }
}

TEST(LongStepRatioTest, FreeOrSuperbasicColumnsAreNeverFlipped) {
    // A column at status 3 has no other bound to flip to: even with finite bounds its
    // breakpoint ends the slope. With free columns in the problem, one whose entry points the
    // other way breaks where its reduced cost crosses zero, as in the ordinary test.
    LongStepFixture f;
    f.load({{1, 1.0, 0.1, 1.0}, {2, 1.0, 0.2, 1.0}, {3, 1.0, 0.6}});
    f.lp->solution->cstat[1] = BS_FREE;
    ASSERT_EQ(f.run('I', 1e75, 5.0), 0);
    EXPECT_EQ(f.rt()->result_index, 1);
    EXPECT_DOUBLE_EQ(f.rt()->step, 0.1);
    EXPECT_EQ(f.rt()->list_start, 0);

    f.lp->work->free_count = 1;
    f.load({{1, -1.0, 0.1}, {2, 1.0, 0.2, 1.0}, {3, 1.0, 0.6}});
    f.lp->solution->cstat[1] = BS_FREE;
    ASSERT_EQ(f.run('I', 1e75, 5.0), 0);
    EXPECT_EQ(f.rt()->result_index, 1);
    EXPECT_DOUBLE_EQ(f.rt()->step, 0.1);
}
