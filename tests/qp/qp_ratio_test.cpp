// The ratio test of the QP simplex on TINYQP's KKT program: no breakpoint, the step that
// closes the driving violation with its quadratic objective change, and the broken pair
// without a direction.
#include <gtest/gtest.h>

#include <vector>

#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "linalg/sparse_vector.h"
#include "qp_run_fixture.h"

namespace {

// A column over the program's rows with the given entries.
struct Column {
    IndexedVector v{};
    explicit Column(int rows, std::vector<std::pair<int, double>> entries) {
        EXPECT_EQ(svec_indexed_alloc(&v, rows), 0);
        for (auto [i, a] : entries) svec_indexed_push(&v, i, a);
    }
    ~Column() { svec_indexed_free(&v); }
};

}  // namespace

TEST(QpRatioTest, NoBreakpointIsUnboundedOrABoundMove) {
    QpCase p(2);
    make_tinyqp(p);
    KktRun r(p, 1);
    r.basis(kTinyOptimal);
    ASSERT_EQ(r.factor(), 0);
    r.w->chosenRow = -1;
    r.w->fromShiftList = 0;
    Column tiny(r.k->data->rows, {{0, 1e-14}, {1, -5e-14}});
    QpRatioWork *rw = r.w->ratio;
    // s at 0 enters (the x columns are basic): nothing blocks.
    EXPECT_EQ(qpx_ratio_test(p.env, rw, r.k, 1, 0.0, 1e75, &tiny.v, 2), SOLSTAT_UNBOUNDED);
    EXPECT_EQ(qpx_ratio_test(p.env, rw, r.k, 1, 0.0, 2.0, &tiny.v, 2), 0);
    EXPECT_EQ(rw->leaving_row, -1);
    EXPECT_DOUBLE_EQ(rw->step, 2.0);
    EXPECT_EQ(rw->new_status, BS_UPPER);
}

TEST(QpRatioTest, CostModeStepStopsWhereThePartnerReachesZero) {
    // Phase 2 of the primal method (cost mode) at x = (0.5, 0.5) with c = (-1, 0): the partner
    // of the slack is basic; move x1 along a column whose partner row falls at rate 2.
    QpCase p(2);
    make_tinyqp(p);
    KktRun r(p, 1);
    r.basis(kTinyOptimal);
    ASSERT_EQ(r.factor(), 0);
    r.w->phase = 2;
    ASSERT_TRUE(qpx_cost_mode(r.k));
    const int zrow = r.row(6);
    qpx_set_bound_range_cost(r.k, 0, r.k->data->rows - 1);
    // The driving partner has value -1 (violated for a position at its lower bound) and rises
    // by 2 per unit step: the breakpoint lies at 0.5 with the change -1*0.5 + 2*0.25/2.
    r.sol->xb[zrow] = -1.0;
    r.w->chosenRow = zrow;
    r.w->fromShiftList = 0;
    Column col(r.k->data->rows, {{zrow, -2.0}});
    QpRatioWork *rw = r.w->ratio;
    ASSERT_EQ(qpx_ratio_test(p.env, rw, r.k, 1, -1.0, 1e75, &col.v, 2), 0);
    EXPECT_EQ(rw->leaving_row, zrow);
    EXPECT_NEAR(rw->step, 0.5, 1e-12);
    EXPECT_NEAR(rw->obj_change, -0.25, 1e-12);
    EXPECT_EQ(rw->new_status, BS_FREE);   // a leaving partner sits at zero
    // The bound replaced for the test is put back.
    EXPECT_EQ(r.lo(zrow), -1e20);
}

TEST(QpRatioTest, BrokenPairWithoutDirectionAndUnreachedRowIsRefused) {
    // Bound mode (phase 1 of the primal method) with x1's pair broken, an entering position
    // without a direction and a column that does not reach x1's row: no step exists, and the
    // test refuses the candidate so that the selection moves on.
    QpCase p(2);
    make_tinyqp(p);
    KktRun r(p, 1);
    r.basis(kTinyOptimal);
    ASSERT_EQ(r.factor(), 0);
    r.w->phase = 1;
    ASSERT_FALSE(qpx_cost_mode(r.k));
    r.w->brokenPair = 0;
    const int other = r.row(1);
    Column col(r.k->data->rows, {{other, 1.0}});
    QpRatioWork *rw = r.w->ratio;
    EXPECT_EQ(qpx_ratio_test(p.env, rw, r.k, 0, 0.0, 1e75, &col.v, 4), SPX_UNSAFE_PIVOT);
    // The same with the row reached gives a direction and a result of its own.
    Column reached(r.k->data->rows, {{r.row(0), 1.0}});
    EXPECT_NE(qpx_ratio_test(p.env, rw, r.k, 0, 0.0, 1e75, &reached.v, 4), SPX_UNSAFE_PIVOT);
}
