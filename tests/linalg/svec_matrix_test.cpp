/*
 * Checks how the logical columns a problem adds behind its structural ones are viewed, multiplied,
 * mapped back to user arrays and brought into basis changes. The first tests share a small fixture
 * with structural, range and slack columns, so that each expected number can be worked out by
 * hand. The pivot tests build their own problem, set up and compute a factor of the all-slack
 * basis, then let structural columns enter. There the forward and backward solves come before each
 * update, and the spike and row cache are emptied before the next round.
 */
#include <gtest/gtest.h>

#include <vector>

#include "linalg/indexed_list.h"
#include "linalg/sparse_vector.h"
#include "model/problem.h"
#include "model/problem_factor.h"
#include "model/svec_matrix.h"
#include "simplex/lu_refactor.h"
#include "simplex/simplex_work.h"
#include "qovra.h"

namespace {

// Rows 'L', 'R' (range 4), 'G', 'E'; two structural columns. Internal columns: 0, 1
// structural, 2 the range column of row 1, 3 the slack of row 0 (+1), 4 the slack of row 2
// (-1).
struct InternalColumns : ::testing::Test {
    QVRENVptr env = nullptr;
    QVRLPptr lp = nullptr;
    void SetUp() override {
        int status = 0;
        env = QVRopenQOVRA(&status);
        ASSERT_EQ(status, 0);
        lp = QVRcreateprob(env, &status, "cols");
        ASSERT_EQ(status, 0);
        double obj[2] = {1, 1}, rhs[4] = {1, 2, 3, 4}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
        // Only row 1 has a nonzero range, so one range column is added.
        double rng[4] = {0, 4, 0, 0};
        char sense[4] = {'L', 'R', 'G', 'E'};
        // Column 0 holds rows 0 and 1, column 1 rows 1 and 2; row 3 has no structural entry.
        int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 1, 2};
        double val[4] = {1, 2, 3, 1};
        ASSERT_EQ(QVRcopylp(env, lp, 2, 4, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
        // 2 structural columns + 1 range column = 3; the slacks of rows 0 and 2 bring the end to
        // 5, since the equality row gets none.
        ASSERT_EQ(lp->data->range_end, 3);
        ASSERT_EQ(lp->data->slack_end, 5);
    }
    void TearDown() override {
        // The problem goes first because freeing it still takes the open environment.
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
    }
};

TEST_F(InternalColumns, ColumnViewsOfEveryKind) {
    struct {
        int j, length, row0;
        // Only the first entry of each view is compared; the second entries of columns 0 and 1
        // show up in the product test.
        double val0;
    } cases[] = {{0, 2, 0, 1.0}, {1, 2, 1, 3.0}, {2, 1, 1, -1.0}, {3, 1, 0, 1.0}, {4, 1, 2, -1.0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.j);
        PackedVector v;
        svec_column_view(lp->data, c.j, &v);
        ASSERT_EQ(v.length, c.length);
        EXPECT_EQ(v.indices[0], c.row0);
        EXPECT_EQ(v.values[0], c.val0);
    }
}

TEST_F(InternalColumns, MatrixTimesPacked) {
    // One mark per row, all zero on entry; each call must hand them back zeroed, as the next one
    // reuses them.
    std::vector<int> marks(4, 0), oi(4);
    std::vector<double> ov(4);
    PackedVector out{0, oi.data(), ov.data()};

    // An empty operand may carry null arrays and gives an empty result.
    PackedVector none{0, nullptr, nullptr};
    svec_matrix_times_packed(lp->data, &out, &none, marks.data());
    EXPECT_EQ(out.length, 0);

    int xi[3] = {0, 1, 4};
    double xv[3] = {1.0, 2.0, 0.5};
    PackedVector x{3, xi, xv};
    // The result is the negated product: row 0 gives -(1*1) = -1, row 1 gives -(2*1 + 3*2) = -8,
    // row 2 gives -(1*2 - 1*0.5) = -1.5.
    svec_matrix_times_packed(lp->data, &out, &x, marks.data());
    ASSERT_EQ(out.length, 3);   // rows in order of first touch
    EXPECT_EQ(oi[0], 0);
    EXPECT_EQ(ov[0], -1.0);
    EXPECT_EQ(oi[1], 1);
    EXPECT_EQ(ov[1], -8.0);
    EXPECT_EQ(oi[2], 2);
    EXPECT_EQ(ov[2], -1.5);
    for (int m : marks) EXPECT_EQ(m, 0);

    // Column 0 and the range column cancel exactly in row 1: the row stays with 0.0.
    int ci[2] = {0, 2};
    double cv[2] = {1.0, 2.0};
    PackedVector cancel{2, ci, cv};
    svec_matrix_times_packed(lp->data, &out, &cancel, marks.data());
    ASSERT_EQ(out.length, 2);
    EXPECT_EQ(oi[1], 1);
    EXPECT_EQ(ov[1], 0.0);
    for (int m : marks) EXPECT_EQ(m, 0);
}

TEST_F(InternalColumns, ScatterSolutionByColumnKind) {
    IndexedList list;
    // Room for all five internal columns, as the list is indexed by them.
    svec_list_init(&list, 5);
    svec_list_put(&list, 0, 7.0);
    svec_list_put(&list, 2, 8.0);
    svec_list_put(&list, 4, 9.0);
    double x[2] = {0, 0}, slack[4] = {0, 0, 0, 0};
    svec_list_scatter_solution(&list, lp, x, slack);
    EXPECT_EQ(x[0], 7.0);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(slack[1], 8.0);   // the range column of row 1 writes into slack, not x
    // Column 4 has coefficient -1, yet its value arrives with its sign unchanged.
    EXPECT_EQ(slack[2], 9.0);
    svec_list_free(&list);
}

}  // namespace

#include "linalg/lu_update.h"
#include "model/sub_records.h"

namespace {

// Rows 'L' and 'G', one structural column (2, 1): internal columns 0, slack 1 (row 0, +1),
// slack 2 (row 1, -1). From the slack basis, column 0 enters in place of slot 0 with pivot 2.
TEST(PivotCheck, ReadsTheBasisChangeFromTheProblem) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    QVRLPptr lp = QVRcreateprob(env, &status, "pivot");
    double obj[1] = {1}, rhs[2] = {4, 1}, lb[1] = {0}, ub[1] = {1e20};
    char sense[2] = {'L', 'G'};
    int beg[1] = {0}, cnt[1] = {2}, ind[2] = {0, 1};
    double val[2] = {2, 1};
    ASSERT_EQ(QVRcopylp(env, lp, 1, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(lp_setup_factor(env, lp), 0);
    // Slot 0 holds the slack of row 0 and slot 1 that of row 1, so the basis is diag(1, -1).
    int head[2] = {1, 2};
    ASSERT_EQ(lu_factor_core(lp, head, 2, nullptr, 0, nullptr, 0.1, 1e-11, nullptr), 0);
    ASSERT_EQ(spx_work_alloc(lp, lp->data->slack_end, 0.01), 0);
    // No simplex iteration runs here, so the entering column and leaving slot that the check reads
    // are set by hand.
    lp->work->last_enter = 0;
    lp->work->last_leave_slot = 0;
    // The entering column (2, 1) solved with diag(1, -1) is (2, -1), so slot 0 has pivot 2: the
    // first value matches it, while 1e-13 must give 2003 and raise the refactor flag.
    for (double p : {2.0, 1e-13}) {
        SCOPED_TRACE(p);
        int st = 0;
        lp->factor->etas.refactor_flag = 0;
        spx_check_pivot(lp, p, 0, &st);
        EXPECT_EQ(st, p > 1.0 ? 0 : 2003);
        EXPECT_EQ(lp->factor->etas.refactor_flag, p > 1.0 ? 0 : 1);
        if (p > 1.0) {   // the spike of column 0 is kept for the update: (2, -1) by position
            ASSERT_EQ(lp->factor->spike.length, 2);
            // Emptied so that the second pass starts without the spike and row kept by the first.
            lp->factor->spike.length = 0;
            lp->factor->row_cache.length = 0;
        }
    }
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
}

}  // namespace

#include "linalg/lu_solve.h"

namespace {

// REINV 5 fixes the interval at four updates: the fifth update of the problem's factor asks
// for a refactorisation.
TEST(PivotCheck, ReinvFixesTheUpdateInterval) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    // Set before the factor is set up, whose update capacity depends on it: 5 gives 4.
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_REINV, 5), 0);
    QVRLPptr lp = QVRcreateprob(env, &status, "reinv");
    const int m = 6;
    std::vector<double> obj(m, 1.0), rhs(m, 1.0), lb(m, 0.0), ub(m, 1e20), val(m, 2.0);
    std::vector<char> sense(m, 'L');
    std::vector<int> beg(m), cnt(m, 1), ind(m);
    for (int j = 0; j < m; ++j) beg[j] = ind[j] = j;   // column j = 2 e_j
    ASSERT_EQ(QVRcopylp(env, lp, m, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                        cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    ASSERT_EQ(lp_setup_factor(env, lp), 0);
    std::vector<int> head(m);
    for (int r = 0; r < m; ++r) head[r] = lp->data->range_end + r;   // slack basis
    ASSERT_EQ(lu_factor_core(lp, head.data(), m, nullptr, 0, nullptr, 0.1, 1e-11, nullptr), 0);
    LuFactor *f = lp->factor;
    EXPECT_EQ(f->etas.capacity, 4);
    EXPECT_EQ(f->etas.auto_interval, 0);
    IndexedVector alpha;
    ASSERT_EQ(svec_indexed_alloc(&alpha, m), 0);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        PackedVector col;
        svec_column_view(lp->data, k, &col);
        lu_ftran_spike(f, &alpha, &col);
        // The slack basis is the identity and earlier updates touched other slots only, so column
        // k keeps its entry 2 in slot k, the pivot passed to the update.
        ASSERT_EQ(alpha.values[k], 2.0);
        lu_btran_unit_upper(f, k, nullptr);
        int rc = lu_update_core(f, k, 2.0, &lp->factor_sizing.u_spare_room, &lp->factor_sizing.rfile_mult);
        // Updates k = 0 to 3 fill the capacity of 4; k = 4 returns 1.
        EXPECT_EQ(rc, k < 4 ? 0 : 1);
        f->row_cache.length = 0;
        f->row_cache_index = -1;
        f->spike.length = 0;
    }
    svec_indexed_free(&alpha);
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
}

}  // namespace
