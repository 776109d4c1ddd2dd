/*
 * Checks the ratio test of the dual simplex in both phases against answers worked out by hand and
 * against a plain reference walk. A test loads candidates into the fixture's pivot row, reduced
 * costs, statuses and bounds, calls the phase-1 or phase-2 routine, then reads the entering
 * column, step and objective change back from the shared RatioTest record. That record outlives a
 * call, so settings such as pass_breakpoints have to be set or put back between calls. The order
 * in which candidates are loaded matters, since it decides ties.
 */
#include <gtest/gtest.h>
#include "simplex/simplex_view.h"

#include <vector>

#include "linalg/sparse_vector.h"
#include "kernel_fixture.h"

namespace {

// One pivot-row entry with its column's data. The default bounds leave the column without a usable
// upper bound, so only a case that spells out lb and ub makes a boxed column that can be flipped.
struct Cand {
    int col;
    double alpha;   // pivot-row entry
    double d;       // reduced cost
    double lb = 0.0, ub = 1e20;
    int status = 0;
};

// The table fills this by position, so the field order is fixed: inputs up to cands, expected
// results from code on. An entering value of -1 means no column enters, and a code of 2003 still
// comes with the column that was picked.
struct RatioCase {
    const char *name;
    int direction;
    // 1e75 stands for no limit. The slope is what passing breakpoints uses up: flipping a column
    // of width 1 with entry 1 lowers it by 1.
    double limit, slope;
    int pass_breakpoints;
    bool by_sparsity;            // score structural columns by nonzero count
    int lenient;
    std::vector<Cand> cands;
    int code, entering;
    double step;
    std::vector<int> flips;
};

// Loads the candidates into the fixture's pivot row, reduced costs, statuses and bounds.
void load(DualFixture &f, const std::vector<Cand> &cands, IndexedVector *row) {
    // Only the row is emptied. Reduced costs, statuses and bounds of columns not listed keep what
    // an earlier load wrote.
    svec_indexed_clear(row);
    for (const Cand &c : cands) {
        svec_indexed_push(row, c.col, c.alpha);
        f.lp->solution->dj[c.col] = c.d;
        f.lp->solution->cstat[c.col] = c.status;
        // Bounds are written only below range_end; a later column gets just its reduced cost and
        // status.
        if (c.col < f.lp->data->range_end) {
            f.lp->data->lb[c.col] = c.lb;
            f.lp->data->ub[c.col] = c.ub;
        }
    }
}

// Ratios are d over alpha, and 'D' takes the negative entries. In the Harris case column 0 has
// ratio 0.5 but a pivot of 0.01, so its bound is loose; column 1 at 0.50005 lies within it and
// wins with pivot 1. In the flip cases column 0 has its breakpoint at 0.1 and costs 1 of slope:
// from 5 there are 4 left and the walk goes on to 0.5, from 0.5 nothing would be left, so column 0
// enters itself.
const RatioCase kPhase2Cases[] = {
    {"no candidate, unlimited", 'I', 1e75, 1.0, 0, false, 0, {{0, 1e-14, 1.0}, {1, -1.0, 1.0}},
     2, -1, 1e75, {}},
    {"no candidate, limited", 'I', 5.0, 1.0, 0, false, 0, {{0, 1e-14, 1.0}}, 0, -1, 5.0, {}},
    {"smallest ratio", 'I', 1e75, 1.0, 0, false, 0, {{0, 2.0, 1.0}, {1, 1.0, 2.0}}, 0, 0, 0.5, {}},
    {"decrease direction", 'D', 1e75, 1.0, 0, false, 0,
     {{0, 2.0, 1.0}, {1, -1.0, 2.0}, {2, -4.0, 4.0}}, 0, 2, 1.0, {}},
    {"Harris prefers the larger pivot within the bound", 'I', 1e75, 1.0, 0, false, 0,
     {{0, 0.01, 0.005}, {1, 1.0, 0.50005}}, 0, 1, 0.50005, {}},
    {"equal scores: first collected wins", 'I', 1e75, 1.0, 0, false, 0,
     {{3, 1.0, 0.5}, {2, 1.0, 0.5}}, 0, 3, 0.5, {}},
    {"slack beats a structural singleton", 'I', 1e75, 1.0, 0, true, 0,
     {{0, 1.0, 0.5}, {6, 1.0, 0.5}}, 0, 6, 0.5, {}},
    {"sparsity prefers the sparser column", 'I', 1e75, 1.0, 0, true, 0,
     {{1, 1.0, 0.5}, {0, 1.0, 0.5}}, 0, 0, 0.5, {}},
    {"limit reached first", 'I', 0.2, 1.0, 0, false, 0, {{0, 1.0, 0.5}}, 0, -1, 0.2, {}},
    {"boxed column flipped, next column enters", 'I', 1e75, 5.0, 1, false, 0,
     {{0, 1.0, 0.1, 0.0, 1.0}, {1, 1.0, 0.5}}, 0, 1, 0.5, {0}},
    {"flip would overshoot: the boxed column enters", 'I', 1e75, 0.5, 1, false, 0,
     {{0, 1.0, 0.1, 0.0, 1.0}, {1, 1.0, 0.5}}, 0, 0, 0.1, {}},
    {"non-boxed member ends flipping", 'I', 1e75, 5.0, 1, false, 0,
     {{0, 1.0, 0.1, 0.0, 1.0}, {1, 2.0, 0.2}}, 0, 1, 0.1, {}},
    {"groups passed out of slot order; the last group's tie goes to the first slot", 'I', 1e75,
     10.0, 1, false, 0,
     {{1, 1.0, 0.1, 0.0, 1.0}, {4, 1.0, 0.5}, {2, 1.0, 0.2, 0.0, 1.0}, {0, 1.0, 0.3, 0.0, 1.0},
      {5, 1.0, 0.4, 0.0, 1.0}, {3, 1.0, 0.5}},
     0, 4, 0.5, {1, 2, 0, 5}},
    {"passed slots hold the bound at the passed ratio below a huge one", 'I', 1.5e37, 5.0, 1,
     false, 0, {{1, 1.0, 2e37}, {0, 1.0, 0.1, 0.0, 1.0}, {2, 1.0, 0.2, 0.0, 1.0}}, 2, -1, 1e75,
     {}},
    {"all candidates passed with slope left: unbounded dual", 'I', 1e75, 5.0, 1, false, 0,
     {{0, 1.0, 0.1, 0.0, 1.0}}, 2, -1, 1e75, {}},
    {"small negative step passes without shifting", 'I', 1e75, 1.0, 0, false, 0,
     {{0, 1.0, -1e-7}}, 0, 0, -1e-7, {}},
    {"negative step beyond ten tolerances is unsafe", 'I', 1e75, 1.0, 0, false, 0,
     {{0, 1.0, -2e-5}}, 2003, 0, -2e-5, {}},
    {"lenient accepts a large objective loss", 'I', 1e75, 1.0, 0, false, 1,
     {{0, 1.0, -1.0}}, 0, 0, -1.0, {}},
    {"tiny pivot against a large row is unsafe", 'I', 1e75, 1.0, 0, false, 0,
     {{0, 2e-9, 0.0}, {1, -1e3, 1.0}}, 2003, 0, 0.0, {}},
};

}  // namespace

TEST(DualRatioTest, Phase2Cases) {
    DualFixture f(six_column_lp());
    // With shifting on, a negative step could be shifted to 0, and the cases that expect -1e-7 or
    // -2e-5 would not see the raw step.
    f.lp->dual->perturb.shifting = 0;
    IndexedVector row{};
    ASSERT_EQ(svec_indexed_alloc(&row, f.n()), 0);
    PackedVector rho{};
    for (const RatioCase &c : kPhase2Cases) {
        SCOPED_TRACE(c.name);
        RatioTest *rt = f.rt();
        // All three settings are written for each case, because the record still holds those of
        // the case before. A sparsity_limit of -1 turns the nonzero scoring off.
        rt->pass_breakpoints = c.pass_breakpoints;
        rt->lenient = c.lenient;
        rt->sparsity_limit = c.by_sparsity ? f.lp->data->cols : -1;
        load(f, c.cands, &row);
        int code = dual_ratio_test(rt, spx_view(f.lp), c.direction, c.limit, c.slope, &rho, &row,
                                   nullptr);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(rt->result_index, c.entering);
        EXPECT_DOUBLE_EQ(rt->step, c.step);
        PackedVector flips{};
        ASSERT_EQ(svec_packed_alloc(&flips, f.n()), 0);
        int nflips = spx_ratio_copy_flips(rt, &flips);
        // The order counts too: the flips must come out as 1, 2, 0, 5 in the case with several
        // groups, not sorted by column.
        EXPECT_EQ(std::vector<int>(flips.indices, flips.indices + nflips), c.flips);
        svec_packed_free(&flips);
        // The next case uses the same record, so the marks must be back at 0 over the whole
        // capacity, not just in the slots this case filled.
        for (int k = 0; k < rt->capacity; ++k) ASSERT_EQ(rt->mark[k], 0) << "slot " << k;
        for (const Cand &k : c.cands) {  // restore the defaults for the next case
            // A column from 6 on is redirected to column 0, which merely receives its own
            // defaults.
            f.lp->data->lb[k.col < 6 ? k.col : 0] = 0.0;
            f.lp->data->ub[k.col < 6 ? k.col : 0] = 1e20;
        }
    }
    svec_indexed_free(&row);
}

TEST(DualRatioTest, BoundFlipObjectiveChange) {
    // Passing the boxed column's breakpoint at 0.1 with slope 5 and the next at 0.5 with
    // slope 4 gains 0.1 * 5 + 0.4 * 4.
    DualFixture f(six_column_lp());
    f.lp->dual->perturb.shifting = 0;
    IndexedVector row{};
    ASSERT_EQ(svec_indexed_alloc(&row, f.n()), 0);
    // Column 0 has width 1 and entry 1, which is what takes the slope from 5 to 4. The expected
    // 0.5 + 1.6 = 2.1 needs passing of breakpoints to be on, as the fixture leaves it.
    load(f, {{0, 1.0, 0.1, 0.0, 1.0}, {1, 1.0, 0.5}}, &row);
    PackedVector rho{};
    f.rt()->sparsity_limit = -1;
    ASSERT_EQ(dual_ratio_test(f.rt(), spx_view(f.lp), 'I', 1e75, 5.0, &rho, &row, nullptr), 0);
    EXPECT_NEAR(f.rt()->objective_change, 2.1, 1e-12);
    svec_indexed_free(&row);
}

TEST(DualRatioTest, Phase1PassesBreakpointsAndChecksThePivot) {
    DualFixture f(six_column_lp());
    f.lp->dual->perturb.shifting = 0;
    DualSimplexState *s = f.lp->dual;
    IndexedVector row{};
    ASSERT_EQ(svec_indexed_alloc(&row, f.n()), 0);
    PackedVector rho{};
    RatioTest *rt = f.rt();
    // Sets exactly one of the two phase-1 marks. Swapping them reverses the sign an entry needs to
    // be a candidate, so a case that marks a column infeasible must set it back afterwards.
    auto flags = [&](int j, bool feasible) {
        s->phase1_lower[j] = feasible;
        s->phase1_upper[j] = !feasible;
    };
    for (int j = 0; j < f.n(); ++j) flags(j, true);

    // No candidate in the direction: unbounded with no limit, the limit otherwise.
    load(f, {{0, -1.0, 0.5}, {1, 1e-14, 0.1}}, &row);
    // Column 0 has the wrong sign for 'I' and the entry of column 1 is too small to count as a
    // candidate at all.
    EXPECT_EQ(dual_ratio_test_p1(rt, spx_view(f.lp), 'I', 1e75, 1.0, &rho, &row, nullptr), 2);
    load(f, {{0, -1.0, 0.5}}, &row);
    EXPECT_EQ(dual_ratio_test_p1(rt, spx_view(f.lp), 'I', 3.0, 1.0, &rho, &row, nullptr), 0);
    EXPECT_EQ(rt->result_index, -1);
    EXPECT_EQ(rt->step, 3.0);

    // An infeasible column with a negative entry is a candidate for 'I'.
    flags(1, false);
    load(f, {{0, 1.0, 0.5}, {1, -2.0, -0.2}}, &row);
    // The ratios are 0.5 and -0.2 / -2 = 0.1, so column 1 comes first. A slope of 1e-7 is used up
    // by the first group, which keeps the walk from going further.
    EXPECT_EQ(dual_ratio_test_p1(rt, spx_view(f.lp), 'I', 1e75, 1e-7, &rho, &row, nullptr), 0);
    EXPECT_EQ(rt->result_index, 1);
    EXPECT_DOUBLE_EQ(rt->step, 0.1);
    flags(1, true);

    // Slope 3 passes the first breakpoint (decrease 1) at its Harris bound 0.1 + 1e-6, then
    // stops at the second (decrease 2).
    load(f, {{0, 1.0, 0.1}, {1, 2.0, 1.0}}, &row);
    EXPECT_EQ(dual_ratio_test_p1(rt, spx_view(f.lp), 'I', 1e75, 3.0, &rho, &row, nullptr), 0);
    EXPECT_EQ(rt->result_index, 1);
    EXPECT_DOUBLE_EQ(rt->step, 0.5);
    // The gain is counted up to the Harris bound of the passed group, not to its ratio: 3 *
    // 0.100001 + 2 * 0.399999 = 1.100001.
    EXPECT_NEAR(rt->objective_change, 3.0 * (0.1 + 1e-6) + 2.0 * (0.5 - 0.1 - 1e-6), 1e-12);
    int cols[8];
    // The list holds the passed group as well as the one that ended the walk.
    EXPECT_EQ(spx_ratio_listed_columns(rt, cols), 2);
    for (int k = 0; k < rt->n_cand; ++k) EXPECT_EQ(rt->mark[k], 0);
    // Without passing breakpoints the first group is the answer.
    rt->pass_breakpoints = 0;
    EXPECT_EQ(dual_ratio_test_p1(rt, spx_view(f.lp), 'I', 1e75, 3.0, &rho, &row, nullptr), 0);
    EXPECT_EQ(rt->result_index, 0);
    rt->pass_breakpoints = 1;

    // Equal |alpha| in one group: the first wins; 'D' takes negative entries.
    load(f, {{3, -1.0, 0.2}, {2, -1.0, 0.2}}, &row);
    EXPECT_EQ(dual_ratio_test_p1(rt, spx_view(f.lp), 'D', 1e75, 1e-7, &rho, &row, nullptr), 0);
    EXPECT_EQ(rt->result_index, 3);

    // A pivot far below the row's largest entry is unsafe.
    load(f, {{0, 2e-9, 0.0}, {1, -5.0, 1.0}}, &row);
    // An entry of 2e-9 is large enough to be picked, unlike the 1e-14 above, but is refused next
    // to 5. The column is reported all the same.
    EXPECT_EQ(dual_ratio_test_p1(rt, spx_view(f.lp), 'I', 1e75, 1e-7, &rho, &row, nullptr), 2003);
    EXPECT_EQ(rt->result_index, 0);
    svec_indexed_free(&row);
}

TEST(DualRatioTest, NegativeStepIsShiftedAway) {
    // A step of -2e-5 is beyond ten tolerances: with shifting the reduced cost is shifted to
    // zero, the step becomes 0 and the pivot is accepted; without shifting it is unsafe.
    for (int shifting : {1, 0}) {
        SCOPED_TRACE(shifting);
        DualFixture f(six_column_lp());
        f.lp->dual->perturb.shifting = shifting;
        f.lp->dual->perturb.shift_count = 0;
        f.lp->dual->perturb.shift_limit = 2100000000;
        IndexedVector row{};
        ASSERT_EQ(svec_indexed_alloc(&row, f.n()), 0);
        PackedVector rho{};
        // Phase 2 goes first, while shift_count is still 0, so that its single shift can be
        // checked exactly.
        for (int phase : {2, 1}) {
            f.lp->dual->phase = phase;
            for (int j = 0; j < f.n(); ++j) f.lp->dual->phase1_lower[j] = 1;
            load(f, {{0, 1.0, -2e-6}, {1, 1.0, 0.5}}, &row);
            // Replaces the value just loaded for column 0 by one that suits the phase. Loading
            // anew for each phase also undoes a shift made by the previous one.
            f.lp->solution->dj[0] = phase == 2 ? -2e-5 : -5e-7;
            RatioTest *rt = f.rt();
            rt->sparsity_limit = -1;
            const SimplexView *view = spx_view(f.lp);
            int code = phase == 2
                           ? dual_ratio_test(rt, view, 'I', 1e75, 1.0, &rho, &row, nullptr)
                           : dual_ratio_test_p1(rt, view, 'I', 1e75, 1e-7, &rho, &row, nullptr);
            if (phase == 1) {
                // Phase 1 shifts only columns within the tolerance: -5e-7 becomes +5e-6.
                EXPECT_EQ(code, 0);
                EXPECT_EQ(rt->result_index, 0);
                if (shifting) {
                    EXPECT_GT(rt->step, 0.0);
                }
                continue;
            }
            EXPECT_EQ(rt->result_index, 0);
            if (shifting) {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(rt->step, 0.0);
                EXPECT_EQ(f.lp->solution->dj[0], 0.0);
                EXPECT_EQ(f.lp->dual->perturb.shift_count, 1);
            } else {
                EXPECT_EQ(code, 2003);
            }
        }
        svec_indexed_free(&row);
    }
}

namespace {

// The phase-1 breakpoint walk done the plain way: every pass takes all untaken candidates up
// to the Harris bound over the untaken ones, folded in slot order.
struct PlainPhase1 {
    int entering = -1;
    double step = 0.0, change = 0.0;
    std::vector<int> taken;
};
// Expects vectors of equal length and positive entries in alpha, since it divides by them and a
// pick must exceed 0.
PlainPhase1 plain_phase1(const std::vector<double> &ratio, const std::vector<double> &alpha,
                         double tol, double slope) {
    const int n = static_cast<int>(ratio.size());
    std::vector<char> mark(n, 0);
    // Smallest ratio + tol / alpha over the untaken slots; 1e75 once all are taken, which ends the
    // walk.
    auto bound = [&] {
        bool any = false;
        double b = 1e75;
        for (int k = 0; k < n; ++k) {
            if (mark[k]) continue;
            if (!any) {
                b = ratio[k] + tol / alpha[k];
                any = true;
            } else if (tol < alpha[k] * (b - ratio[k])) {
                b = ratio[k] + tol / alpha[k];
            }
        }
        return b;
    };
    PlainPhase1 out;
    // s is the slope left, l the gain so far and g the bound up to which that gain has been
    // counted.
    double b = bound(), s = slope, l = 0.0, g = 0.0;
    int answer = -1;
    while (b < 1e75) {
        int pick = -1;
        double best = 0.0, w = 0.0;
        for (int k = 0; k < n; ++k) {
            if (mark[k] || ratio[k] > b) continue;
            mark[k] = 1;
            out.taken.push_back(k);
            w += alpha[k];
            // The strict comparison leaves a tie with the earlier slot.
            if (alpha[k] > best) {
                best = alpha[k];
                pick = k;
            }
        }
        if (pick < 0) break;
        answer = pick;
        if (s - w <= 1e-6) break;
        // The stretch up to b is gained at the old slope, so this has to come before s is reduced.
        l += s * (b - g);
        g = b;
        s -= w;
        b = bound();
    }
    out.entering = answer;
    out.step = answer >= 0 ? ratio[answer] : 0.0;
    // If the candidates run out, g already lies past the step and this term takes the excess back.
    // One candidate with ratio 0.1 and entry 1 under slope 3 gives 0.300003 + 2 * (0.1 - 0.100001)
    // = 0.300001.
    out.change = l + s * (out.step - g);
    return out;
}

}  // namespace

TEST(DualRatioTest, Phase1LongRowsPassTheSameBreakpointsAsThePlainWalk) {
    // Thousands of candidates with ratios drawn from a few values (ties) and a spread, and a
    // slope that passes many groups: the pass that keeps the untaken candidates apart must
    // take the same groups in the same order, and end on the same column, step and change.
    constexpr int kCols = 3000;
    LpSpec spec;
    spec.sense = "L";
    for (int j = 0; j < kCols; ++j) spec.cols.push_back({{0, 1.0}});
    DualFixture f(spec);
    f.lp->dual->perturb.shifting = 0;
    for (int j = 0; j < f.n(); ++j) f.lp->dual->phase1_lower[j] = 1;
    IndexedVector row{};
    ASSERT_EQ(svec_indexed_alloc(&row, f.n()), 0);
    PackedVector rho{};
    RatioTest *rt = f.rt();
    rt->sparsity_limit = -1;
    unsigned seed = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps around, so the fixed seed gives the same sequence on every
        // run. The low bits of such a generator repeat quickly and are shifted out.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffff;
    };
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<Cand> cands;
        std::vector<double> ratio, alpha;
        for (int j = 0; j < kCols; ++j) {
            // Odd trials make all pivots equal, so each pick is a tie; even ones spread them from
            // 0.25 to 2.125. The first two trials draw from only 40 ratios, which makes large
            // groups.
            const double a = trial % 2 ? 1.0 : 0.25 + (next() % 16) / 8.0;
            const double r = trial < 2 ? (next() % 40) * 0.01 : (next() % 60000) * 1e-5;
            cands.push_back({j, a, r * a});
            // The ratio as the test forms it from the entry and the reduced cost.
            ratio.push_back((r * a) / a);
            alpha.push_back(a);
        }
        const double slope = 200.0 + 300.0 * trial;
        load(f, cands, &row);
        ASSERT_EQ(dual_ratio_test_p1(rt, spx_view(f.lp), 'I', 1e75, slope, &rho, &row, nullptr),
                  0);
        const PlainPhase1 want = plain_phase1(ratio, alpha, rt->tol, slope);
        // Makes sure that the trial really walks far enough to be worth comparing.
        ASSERT_GT(want.taken.size(), 100u);
        EXPECT_EQ(rt->result_index, want.entering);
        EXPECT_EQ(rt->step, want.step);
        EXPECT_EQ(rt->objective_change, want.change);
        std::vector<int> cols(kCols);
        const int listed = spx_ratio_listed_columns(rt, cols.data());
        cols.resize(listed);
        // Column j was loaded into slot j, so the slots of the plain walk can be compared directly
        // with column numbers.
        EXPECT_EQ(cols, want.taken);
        for (int k = 0; k < rt->n_cand; ++k) ASSERT_EQ(rt->mark[k], 0);
    }
    svec_indexed_free(&row);
}
