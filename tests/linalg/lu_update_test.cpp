#include <gtest/gtest.h>

#include "lu_test_basis.h"

namespace {

// A fixed well-conditioned 8x8 basis for the decision tests.
TestBasis small_basis() {
    std::mt19937 rng(3);
    return TestBasis(8, random_basis(8, rng, 0.3, 2));
}

std::vector<double> unit_plus(int m, int i, double extra) {
    std::vector<double> c(m, 0.0);
    c[i] = 2.0;
    c[(i + 1) % m] = extra;
    return c;
}

// The refactorisation interval REINV = n keeps n - 1 updates in the eta file: with REINV 5
// the fifth update after a factorisation asks for a refactorisation.
TEST(LuUpdate, FixedIntervalAsksForRefactorAtReinv) {
    const int reinv = 5;
    TestBasis t = small_basis();
    t.factor({}, false, reinv - 1, 0);
    int spare = 64;
    double mult = 2.0;
    std::mt19937 rng(5);
    for (int k = 1; k <= reinv; ++k) {
        SCOPED_TRACE(k);
        int a = (3 * k) % t.m;
        int rc = t.update(a, unit_plus(t.m, a, 0.5), &spare, &mult);
        EXPECT_EQ(rc, k < reinv ? 0 : 1);
    }
}

TEST(LuUpdate, RefactorFlagCapsTheRunAt100Updates) {
    for (int earlier : {99, 100}) {
        SCOPED_TRACE(earlier);
        TestBasis t = small_basis();
        t.factor({}, false, 200, 1);
        t.f->etas.refactor_flag = 1;
        t.f->update_count = earlier;
        int spare = 64;
        double mult = 2.0;
        EXPECT_EQ(t.update(2, unit_plus(t.m, 2, 0.25), &spare, &mult), earlier < 100 ? 0 : 1);
    }
}

// With an automatic interval the cost model refactorises once the average cost per update
// rises, but never within the first 61 updates.
TEST(LuUpdate, CostModelWaitsThenRefactorsOnRisingCost) {
    TestBasis t = small_basis();
    t.factor({}, false, 10000, 1);
    for (int made : {60, 61}) {
        SCOPED_TRACE(made);
        t.f->update_count = made;
        t.f->avg_cost = 0.0;   // any cost is a rise
        int solve_cost = t.f->solve_cost;
        int rc = lu_update_cost_check(t.f, 0, 1, 1, 100, 20.0);
        EXPECT_EQ(rc, made > 60 ? 1 : 0);
        EXPECT_GT(t.f->avg_cost, 0.0);
        if (rc == 0) {
            EXPECT_EQ(t.f->solve_cost, solve_cost + t.f->factor_size);
        }
    }
    // A falling cost never refactorises.
    t.f->update_count = 500;
    t.f->avg_cost = 1e75;
    EXPECT_EQ(lu_update_cost_check(t.f, 0, 1, 1, 100, 20.0), 0);
    // A fixed interval leaves the decision to the eta capacity.
    TestBasis fixed = small_basis();
    fixed.factor({}, false, 50, 0);
    fixed.f->update_count = 70;
    fixed.f->avg_cost = 0.0;
    EXPECT_EQ(lu_update_cost_check(fixed.f, 0, 1, 1, 100, 20.0), 0);
    EXPECT_EQ(fixed.f->avg_cost, 0.0);
}

TEST(LuUpdate, IdentityRowEtaIsNotCommitted) {
    // Slot 0 is a slack column e_0 with pivot 1: replacing it by itself gives the row eta
    // (p_a, 1.0) with alpha 1.0, the identity.
    TestBasis t(3, {1, 0, 0, /**/ 0, 2, 1, /**/ 0, 0, 3});
    t.factor();
    int spare = 16;
    double mult = 2.0;
    ASSERT_EQ(t.update(0, {1, 0, 0}, &spare, &mult), 0);
    EXPECT_EQ(t.f->etas.count, 0);
    EXPECT_EQ(t.f->etas.last_appended, 0);
    // The row of the updated slot then comes from the uncommitted identity entry.
    std::vector<double> acc = {1, 1, 1}, e0 = {1, 0, 0}, row0(3);
    lu_btran_dense(t.f, row0.data(), e0.data());
    lu_add_inverse_row(t.f, acc.data(), 2.0, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(acc[i], 1.0 + 2.0 * row0[i], 1e-15);
    t.expect_work_clear();
    ASSERT_EQ(t.update(0, {1, 1, 0}, &spare, &mult), 0);
    EXPECT_EQ(t.f->etas.count, 0);   // the row of U^-1 is still e_p: scaling 1, identity
    std::vector<double> y = {1, 2, 3}, x(3);
    lu_ftran_dense(t.f, x.data(), y.data());
    EXPECT_LT(max_rel_err(x, t.solve(y, false)), 1e-14);
}

TEST(LuCheckPivot, UnsafePivotsAreRefused) {
    TestBasis t = small_basis();
    t.factor();
    int idx[1] = {3};
    double val[1] = {1.0};
    PackedVector col{1, idx, val};
    struct {
        double p;
        int want;
    } cases[] = {{1e-13, 2003}, {1e-9, 2003}, {0.5, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.p);
        t.f->etas.refactor_flag = 0;
        int status = 0;
        lu_check_pivot_factor(t.f, 3, &col, c.p, 0, &status);
        EXPECT_EQ(status, c.want);
        EXPECT_EQ(t.f->etas.refactor_flag, c.want ? 1 : 0);
        // A refused pivot leaves no vector behind; an accepted one keeps both for the update.
        EXPECT_EQ(t.f->row_cache.length > 0, c.want == 0);
        EXPECT_EQ(t.f->spike.length > 0, c.want == 0);
        t.expect_work_clear();
    }
    // discard drops what the call computed.
    t.f->row_cache.length = 0;
    t.f->spike.length = 0;
    int status = 0;
    lu_check_pivot_factor(t.f, 3, &col, 0.5, 1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(t.f->row_cache.length, 0);
    EXPECT_EQ(t.f->spike.length, 0);
}

}  // namespace

namespace {

// The counted two-vector FTRAN measures only work done: nothing for two empty right-hand
// sides, except the eta entries that dense mode always applies.
TEST(FtranTwoCounted, EmptyRightHandSides) {
    for (bool dense : {false, true}) {
        SCOPED_TRACE(dense);
        std::mt19937 rng(11);
        TestBasis t(60, random_basis(60, rng, 0.5, 2));
        t.factor({}, dense);
        int spare = 512;
        double mult = 2.0;
        std::vector<double> col(60, 0.0);   // twice slot 7's column plus a unit: pivot 2
        for (int i = 0; i < 60; ++i) col[i] = 2.0 * t.at(i, 7);
        col[9] += 1.0;
        ASSERT_EQ(t.update(7, col, &spare, &mult), 0);
        IndexedVector out;
        ASSERT_EQ(svec_indexed_alloc(&out, 60), 0);
        std::vector<double> out2(60, 0.0);
        PackedVector none{0, nullptr, nullptr};
        int both = 0, second = 0;
        lu_ftran_two_counted(t.f, &out, &none, out2.data(), &none, &both, &second);
        EXPECT_EQ(out.nnz, 0);
        EXPECT_EQ(both, dense ? t.f->etas.eta_beg[t.f->etas.count] : 0);
        EXPECT_EQ(second, 0);
        t.expect_work_clear();
        svec_indexed_free(&out);
    }
}

}  // namespace

namespace {

TEST(Condest, IdentityChoosesPlusOneAndOverflowStops) {
    // Signed unit columns: every tie chooses +1, so out = 1 / pivot by row.
    TestBasis id(3, {0, 2, 0, /**/ 0, 0, -4, /**/ 1, 0, 0});
    id.factor();
    double out[3], z[3];
    ASSERT_EQ(lu_btran_condest(id.f, out, z), 0);
    EXPECT_EQ(out[1], 0.5);
    EXPECT_EQ(out[2], -0.25);
    EXPECT_EQ(out[0], 1.0);
    id.expect_work_clear();

    // U entry u01 = -1e38 drives the second component to +1e38: refused. With +1e38 the
    // chosen component is -1e38, which the signed test lets pass.
    for (double u : {-1e38, 1e38}) {
        SCOPED_TRACE(u);
        TestBasis t(2, {1, 0, /**/ u, 1});
        t.factor();
        EXPECT_EQ(lu_btran_condest(t.f, out, z), u < 0 ? 2054 : 0);
        t.expect_work_clear();
    }
}

}  // namespace

namespace {

// On the identity of order 30 every U column is empty (u_free 30); a spike whose entry lies
// at order 2 is placed by one swap of its order with the last trivial one.
TEST(LuUpdate, SpikeBelowUFreeTakesOneSwap) {
    const int m = 30;
    std::vector<double> b((size_t)m * m, 0.0);
    for (int i = 0; i < m; ++i) b[i + (size_t)m * i] = 1.0;
    TestBasis t(m, b);
    t.factor();
    ASSERT_EQ(t.f->u_free, m);
    std::vector<double> col(m, 0.0);
    col[0] = 1.0;
    col[2] = 0.5;
    int spare = 64;
    double mult = 2.0;
    ASSERT_EQ(t.update(0, col, &spare, &mult), 0);
    EXPECT_EQ(t.f->u_free, m - 1);
    EXPECT_EQ(t.f->order_to_slot[m - 1], 0);
    EXPECT_EQ(t.f->order_to_slot[0], m - 1);
    EXPECT_EQ(t.f->order_to_slot[1], 1);
    std::vector<double> y(m, 1.0), x(m);
    lu_ftran_dense(t.f, x.data(), y.data());
    EXPECT_LT(max_rel_err(x, t.solve(y, false)), 1e-14);
}

// An eta that holds only positions off the list leaves the listed vector alone.
TEST(EtaApply, ListSkipsEtasThatTouchNoListedPosition) {
    TestBasis t(4, {1, 0, 0, 0, /**/ 0, 1, 0, 0, /**/ 0, 0, 1, 0, /**/ 0, 0, 0, 1});
    t.factor();
    int ind[2] = {2, 3};
    double val[2] = {2.0, 1.0};
    PackedVector row{2, ind, val};
    lu_eta_append_row(&t.f->etas, 2, 1.0, &row);   // x[2] = 2 x[2] + x[3]
    double x[4] = {5, 0, 0, 0};
    int marks[4] = {1, 0, 0, 0}, list[4] = {0};
    int n = 1;
    lu_eta_apply_list(&t.f->etas, x, marks, list, &n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(x[2], 0.0);
    double y[4] = {0, 0, 1, 3};
    int ymarks[4] = {0, 0, 0, 1}, ylist[4] = {3};
    int yn = 1;
    lu_eta_apply_list(&t.f->etas, y, ymarks, ylist, &yn);
    EXPECT_EQ(y[2], 5.0);
    EXPECT_EQ(yn, 2);
    EXPECT_EQ(ylist[1], 2);
}

}  // namespace
