// Row bounds of the basic positions of the QP simplex in cost and bound mode, and the
// bound-change estimate of MIQP branching.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "linalg/sparse_vector.h"
#include "qp_run_fixture.h"

namespace {

constexpr double kInf = 1e20;

struct RowBoundCase {
    const char *name;
    bool cost_mode;
    std::vector<int> status;   // x1 x2 s y z1 z2 zs
    int flag_col, flag;        // a column flag to set (-1 none)
    int broken;                // brokenPair
    double value;              // basic value of every row
    int col;                   // the column whose row is checked
    double lo, up;
};

// TINYQP with x1 boxed in [1, 3].
TEST(QpRowBounds, ByModeAndPairState) {
    const std::vector<int> opt = kTinyOptimal;
    const std::vector<int> broken = {1, 0, 0, 1, 1, 3, 1};   // x1 and z1 both basic
    const RowBoundCase cases[] = {
        {"cost: primal keeps its working bounds", true, opt, -1, 0, -1, 2.0, 0, 1, 3},
        {"cost: primal with a dropped partner is free", true, opt, 4, 32, -1, 2.0, 0, -kInf, kInf},
        {"cost: broken partner at or above 0", true, broken, -1, 0, 0, 0.7, 4, 0, kInf},
        {"cost: broken partner below 0", true, broken, -1, 0, 0, -0.7, 4, -kInf, 0},
        {"bound: primal is free", false, opt, -1, 0, -1, 2.0, 0, -kInf, kInf},
        {"bound: row dual is free", false, opt, -1, 0, -1, 2.0, 3, -kInf, kInf},
        {"bound: complement at 0", false, {0, 1, 0, 1, 1, 3, 1}, -1, 0, -1, 2.0, 4, 0, kInf},
        {"bound: complement at 2", false, {2, 1, 0, 1, 1, 3, 1}, -1, 0, -1, 2.0, 4, -kInf, 0},
        {"bound: complement at 3", false, {3, 1, 0, 1, 1, 3, 1}, -1, 0, -1, 2.0, 4, 0, 0},
        {"bound: fixed complement", false, {0, 1, 0, 1, 1, 3, 1}, 0, 2, -1, 2.0, 4, -kInf, kInf},
        {"bound: dropped complement", false, {0, 1, 0, 1, 1, 3, 1}, 0, 32, -1, 2.0, 4, -kInf, kInf},
        {"bound: broken primal below its midpoint", false, broken, -1, 0, 0, 1.5, 0, -kInf, 1},
        {"bound: broken primal above its midpoint", false, broken, -1, 0, 0, 2.5, 0, 3, kInf},
        {"bound: partner of a broken primal above", false, broken, -1, 0, 0, 2.5, 4, -kInf, 0},
        {"bound: partner of a broken primal below", false, broken, -1, 0, 0, 1.5, 4, 0, kInf},
    };
    for (const RowBoundCase &c : cases) {
        SCOPED_TRACE(c.name);
        QpCase p(2, {}, {1, 0}, {3, kInf});
        make_tinyqp(p);
        KktRun run(p);
        run.basis(c.status);
        run.w->brokenPair = c.broken;
        if (c.flag_col >= 0) run.k->work->col_flags[c.flag_col] = c.flag;
        std::fill(run.sol->xb, run.sol->xb + 4, c.value);
        if (c.cost_mode)
            qpx_set_bound_range_cost(run.k, 0, 3);
        else
            qpx_set_bound_range(run.k, 0, 3);
        const int r = run.row(c.col);
        ASSERT_GE(r, 0);
        EXPECT_EQ(run.lo(r), c.lo);
        EXPECT_EQ(run.up(r), c.up);
    }
}

// Breakpoints of TINYQP's optimal basis: row 0 holds x1 (3 entries), row 3 zs (1 entry).
TEST(QpRatioChoose, ReachPivotSizeAndPreference) {
    const struct {
        const char *name;
        std::vector<int> rows;
        std::vector<double> ratios, pivots;
        double max_step;
        int preferred, chosen_row;
        double bound;
    } cases[] = {
        {"largest pivot times column count", {0, 3}, {1, 1}, {0.5, 1.0}, 1e75, -1, 0, 1 + 1e-6},
        {"preferred row at once", {0, 3}, {1, 1}, {0.5, 1.0}, 1e75, 3, 3, 1 + 1e-6},
        {"beyond the bound", {0, 3}, {2, 1}, {1.0, 0.1}, 1e75, -1, 3, 1 + 1e-5},
        {"beyond the maximum step", {0, 3}, {1, 1}, {0.5, 1.0}, 0.5, -1, -1, 1 + 1e-6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QpCase p(2);
        make_tinyqp(p);
        KktRun run(p);
        run.basis(kTinyOptimal);
        QpRatioWork *ratio = run.w->ratio;
        qpx_ratio_reset(ratio);
        ratio->tol = 1e-6;
        ratio->count = (int)c.rows.size();
        ratio->max_pivot = 0.0;
        for (int k = 0; k < ratio->count; ++k) {
            ratio->positions[k] = c.rows[k];
            ratio->ratios[k] = c.ratios[k];
            ratio->pivots[k] = c.pivots[k];
            ratio->max_pivot = std::max(ratio->max_pivot, c.pivots[k]);
        }
        double bound = 0.0;
        const int k = qpx_ratio_choose(ratio, run.k, c.max_step, &bound, c.preferred);
        EXPECT_EQ(k < 0 ? -1 : ratio->positions[k], c.chosen_row);
        EXPECT_EQ(ratio->chosen, k);
        EXPECT_DOUBLE_EQ(bound, c.bound);
    }
}

// TINYQP at its optimum x1 = x2 = 0.5 (objective 0.75), in bound mode as MIQP branching sees
// it. Moving x1 to v by its partner z1 gives x = (v, 1 - v): objective v^2 - v + 1.
struct EstimateRun {
    QpCase p{2};
    KktRun *run = nullptr;
    EstimateRun() {
        make_tinyqp(p);
        run = new KktRun(p);
        run->basis(kTinyOptimal);
        EXPECT_EQ(run->factor(), 0);
        qpx_set_bound_range(run->k, 0, 3);
    }
    ~EstimateRun() { delete run; }
    double estimate(int direction, double bound) {
        double e = -1.0;
        EXPECT_EQ(qpx_branch_estimate(p.env, run->k, 4, direction, bound, &e), 0);
        return e;
    }
};

TEST(QpBranchEstimate, OneRatioStepOfThePartner) {
    EstimateRun e;
    EXPECT_NEAR(e.estimate(1, 1.0), 0.25, 1e-12);     // x1 up to 1: objective 1
    EXPECT_NEAR(e.estimate(-1, 0.0), 0.25, 1e-12);    // x1 down to 0: objective 1
    EXPECT_NEAR(e.estimate(1, 0.75), 0.0625, 1e-12);  // objective 0.8125
    EXPECT_EQ(e.estimate(-1, -kInf), 1e75);           // nothing blocks
}

TEST(QpBranchEstimate, RowBoundsRestored) {
    EstimateRun e;
    const std::vector<double> lo(sol_basic_lower(e.run->sol), sol_basic_lower(e.run->sol) + 4);
    const std::vector<double> up(sol_basic_upper(e.run->sol), sol_basic_upper(e.run->sol) + 4);
    const double down = e.estimate(-1, 0.0);
    e.estimate(1, 1.0);
    EXPECT_EQ(e.estimate(-1, 0.0), down);
    EXPECT_EQ(std::vector<double>(sol_basic_lower(e.run->sol), sol_basic_lower(e.run->sol) + 4), lo);
    EXPECT_EQ(std::vector<double>(sol_basic_upper(e.run->sol), sol_basic_upper(e.run->sol) + 4), up);
}

// A column without an entry in x1's own row: the first blocking row (zs, from 1.5 down to 0
// at 0.5 per unit: ratio 3) gives the step, with no quadratic term.
TEST(QpBranchEstimate, ColumnAbsentFromItsOwnRow) {
    EstimateRun e;
    IndexedVector col{};
    ASSERT_EQ(svec_indexed_alloc(&col, 4), 0);
    const int zs_row = e.run->row(6);
    col.values[zs_row] = 0.5;
    col.indices[0] = zs_row;
    col.nnz = 1;
    QpRatioWork *ratio = e.run->w->ratio;
    ratio->tol = 1e-6;
    double est = 0.0;
    qpx_branch_estimate(e.p.env, ratio, e.run->k, 1, 1.0, &col, 4, &est);
    EXPECT_NEAR(est, 3.0 * (1.0 - 0.5), 1e-12);
    EXPECT_EQ(e.run->sol->head[ratio->positions[ratio->chosen]], 6);
    svec_indexed_free(&col);
}

TEST(QpBranchEstimate, NeedsAFactoredProgram) {
    QpCase p(2);
    make_tinyqp(p);
    ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
    double e = 0.0;
    EXPECT_EQ(qpx_branch_estimate(p.env, p.kkt(), 4, 1, 1.0, &e), 1258);
}

}  // namespace
