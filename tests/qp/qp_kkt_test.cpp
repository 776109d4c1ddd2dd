// The KKT program of a QP: its rows, columns, bounds and entries, its life with the QP, and
// its scale factors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/memory.h"
#include "model/model.h"
#include "qp/qp_kkt.h"
#include "qp_fixture.h"

namespace {

// Builds the KKT program of small QPs with qp_kkt_build and compares its rows, columns, bounds and
// signs with values worked out by hand. For n columns and m rows the program holds x, slacks, row
// duals and reduced costs in that order, and its rows are the QP rows, then one stationarity row
// per x, then one row per slack. The tests reach it through lp->qp->kkt, the slot a rebuild
// refills. The scaling tests need a fixed order: qp_kkt_scale computes the saved factors,
// lp_rescale applies them, and a small dense solver then shows that the solution in user units has
// not moved.
constexpr double kInf = 1e20;

// With n = 2 and m = 1 the program has m + n + m = 4 rows and 2n + 3m = 7 columns.
TEST(QpKkt, TinyQpProgram) {
    QpCase p(2);
    make_tinyqp(p);
    ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
    const Problem *k = p.kkt();
    ASSERT_NE(k, nullptr);
    const LpData *d = k->data;
    EXPECT_STREQ(d->name, "qpkkt");
    ASSERT_EQ(d->rows, 4);
    ASSERT_EQ(d->cols, 7);
    EXPECT_EQ(std::string(d->sense, 4), "EEEE");
    EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + 4), (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(std::vector<double>(d->obj, d->obj + 7), std::vector<double>(7, 0.0));
    int nnz = 0;
    for (int j = 0; j < 7; ++j) nnz += d->matcnt[j];
    // The dense comparison below cannot tell a stored zero from an absent entry, so the count is
    // checked too: 3 + 4 + 4 + 2 = 13.
    EXPECT_EQ(nnz, 13);
    // Columns x1 x2 s y z1 z2 zs.
    const std::vector<double> want = {
        1,  1,  -1, 0,  0, 0, 0,   // x1 + x2 - s = 1
        -2, -1, 0,  1,  1, 0, 0,   // -2 x1 - x2 + y + z1 = 0
        -1, -2, 0,  1,  0, 1, 0,   // -x1 - 2 x2 + y + z2 = 0
        0,  0,  0,  -1, 0, 0, 1,   // -y + zs = 0
    };
    EXPECT_EQ(dense_matrix(k), want);
    // x and the slack carry bounds from the QP; the row dual and the reduced costs are free, so
    // their signs are not enforced by bounds of the program.
    const std::vector<double> lb = {0, 0, 0, -kInf, -kInf, -kInf, -kInf};
    const std::vector<double> ub = {kInf, kInf, kInf, kInf, kInf, kInf, kInf};
    EXPECT_EQ(std::vector<double>(d->lb, d->lb + 7), lb);
    EXPECT_EQ(std::vector<double>(d->ub, d->ub + 7), ub);
    const QpKktInfo *info = k->kkt;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->n, 2);
    EXPECT_EQ(info->m, 1);
    // The n + m = 3 primal columns are x1, x2 and s. Adding partner_offset = n + 2m = 4 to a
    // primal column gives its reduced cost: x1 (0) pairs with z1 (4), s (2) with zs (6).
    EXPECT_EQ(info->primal_count, 3);
    EXPECT_EQ(info->partner_offset, 4);
    EXPECT_EQ(info->bounds_current, 1);
    EXPECT_EQ(info->qcolpos, p.lp->qp->qmatrix->qcolpos);
    EXPECT_EQ(info->obj_factor, 1.0);
    EXPECT_EQ(info->saved_obj_factor, 1.0);
    EXPECT_EQ(k->type, p.lp->type);
}

// The right-hand side of a stationarity row is sense times c, and its Q entries are minus sense
// times Q. For a maximisation with c = (1, 2) this gives -1 and -2, and +2 and +1 where the
// minimisation has -2 and -1.
TEST(QpKkt, MaximisationNegatesTheDualRows) {
    QpCase p(2);
    make_tinyqp(p, {1, 2}, -1);
    p.lp->data->obj_offset = 2.5;
    ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
    const LpData *d = p.kkt()->data;
    EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + 4), (std::vector<double>{1, -1, -2, 0}));
    const std::vector<double> a = dense_matrix(p.kkt());
    EXPECT_EQ(a[1 * 7 + 0], 2);
    EXPECT_EQ(a[1 * 7 + 1], 1);
    EXPECT_EQ(a[2 * 7 + 0], 1);
    EXPECT_EQ(a[2 * 7 + 1], 2);
    EXPECT_EQ(d->objsen, -1);
    // The offset is carried over with its own sign; it is not negated along with the costs.
    EXPECT_EQ(d->obj_offset, 2.5);
}

// Without QP rows only the stationarity rows are left, so the program is 3 by 2n = 6 and has
// neither slacks nor row duals.
TEST(QpKkt, NoRowsAndSeparableZeros) {
    QpCase p(3, {1, 0, -1}, {-1, 0, 0}, {1, 5, kInf});
    p.diag({1, 0, 2});
    ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
    const LpData *d = p.kkt()->data;
    ASSERT_EQ(d->rows, 3);
    ASSERT_EQ(d->cols, 6);
    const std::vector<double> want = {
        -1, 0, 0,  1, 0, 0,
        0,  0, 0,  0, 1, 0,
        0,  0, -2, 0, 0, 1,
    };
    EXPECT_EQ(dense_matrix(p.kkt()), want);
    EXPECT_EQ(d->matcnt[1], 0);   // the zero diagonal gives no entry
    EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + 3), (std::vector<double>{1, 0, -1}));
    EXPECT_EQ(std::vector<double>(d->lb, d->lb + 3), (std::vector<double>{-1, 0, 0}));
    EXPECT_EQ(std::vector<double>(d->ub, d->ub + 3), (std::vector<double>{1, 5, kInf}));
}

TEST(QpKkt, RowSensesGiveSignsAndSlackBounds) {
    QpCase p(2);
    p.row({1, 2}, 'L', 4);
    p.row({3, 0}, 'E', 1);
    p.row({0, 1}, 'R', 2, 3);   // 2 <= x2 <= 5: range column -1.0 on [0, 3]
    p.row({1, 1}, 'G', 1);
    p.quad({2, 0, 0, 2});
    ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
    const LpData *d = p.kkt()->data;
    // Here 2 * 2 + 3 * 4 = 16 columns: two x, four slacks, four row duals and six reduced costs.
    const int n = 2, m = 4, cols = 2 * n + 3 * m;
    ASSERT_EQ(d->cols, cols);
    const std::vector<double> a = dense_matrix(p.kkt());
    // The slack enters with +1 in 'L' and 'E' rows and with -1 in 'R' and 'G' rows. An 'E' slack
    // is fixed at [0, 0], and the 'R' slack stops at the range 3, so x2 - s = 2 keeps x2 within 2
    // and 5.
    const double tau[4] = {1, 1, -1, -1};
    const double slo[4] = {0, 0, 0, 0}, sup[4] = {kInf, 0, 3, kInf};
    for (int i = 0; i < m; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i * cols + n + i], tau[i]);                      // slack in row i
        EXPECT_EQ(a[(m + n + i) * cols + n + m + i], tau[i]);        // y_i in the slack's row
        EXPECT_EQ(d->lb[n + i], slo[i]);
        EXPECT_EQ(d->ub[n + i], sup[i]);
    }
    // y_2 (the 'R' row 0 x1 + 1 x2) in the stationarity rows of x1 and x2.
    EXPECT_EQ(a[(m + 0) * cols + n + m + 2], 0);
    EXPECT_EQ(a[(m + 1) * cols + n + m + 2], 1);
    // Column n + m + 1 is the dual of the 'E' row, whose coefficient on x1 is 3: the stationarity
    // rows hold the QP's rows transposed.
    EXPECT_EQ(a[(m + 0) * cols + n + m + 1], 3);
}

// Bounds changed after the build are not in the program until qp_kkt_copy_bounds runs. Scaling
// happens in between, so the copy has to convert the QP's user values to scaled ones.
TEST(QpKkt, CopyBoundsFollowsTheQpInTheProgramsScaling) {
    QpCase p(2);
    p.row({1, 2}, 'R', 2, 3);
    p.quad({2, 1, 1, 2});
    ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
    Problem *k = p.kkt();
    const int idx[2] = {0, 1};
    const char lu[2] = {'L', 'U'};
    const double bd[2] = {-4, 6};
    ASSERT_EQ(QVRchgbds(p.env, p.lp, 2, idx, lu, bd), 0);
    // The bound change marks the program's copy as out of date instead of rewriting it.
    EXPECT_EQ(k->kkt->bounds_current, 0);
    ASSERT_EQ(qp_kkt_scale(k), 0);
    lp_rescale(p.env, k);
    const double *s = k->data->col_scale;
    ASSERT_NE(s, nullptr);
    qp_kkt_copy_bounds(p.env, p.lp);
    EXPECT_EQ(k->kkt->bounds_current, 1);
    const LpData *d = k->data;
    // A scaled column value is the user value times its factor, so finite bounds are multiplied by
    // s. The infinite bound must stay exactly 1e20, or it would turn into a finite one.
    EXPECT_DOUBLE_EQ(d->lb[0], -4 * s[0]);
    EXPECT_EQ(d->ub[0], kInf);
    EXPECT_EQ(d->lb[1], 0.0);
    EXPECT_DOUBLE_EQ(d->ub[1], 6 * s[1]);
    EXPECT_EQ(d->lb[2], 0.0);                     // the slack of the 'R' row: its range
    EXPECT_DOUBLE_EQ(d->ub[2], 3 * s[2]);         // column's bounds
}

// The environment is opened by hand, not through QpCase, because the test closes it itself.
TEST(QpKkt, LivesAndDiesWithTheQp) {
    QVRENVptr env = nullptr;
    int status = 0;
    env = QVRopenQOVRA(&status);
    QVRLPptr lp = QVRcreateprob(env, &status, "qp");
    double obj[2] = {0, 0};
    QVRnewcols(env, lp, 2, obj, nullptr, nullptr, nullptr, nullptr);
    double diag[2] = {1, 1};
    ASSERT_EQ(QVRcopyqpsep(env, lp, diag), 0);
    ASSERT_EQ(qp_kkt_build(env, lp), 0);
    const int owned = env->owned_count;
    // Building again must replace the program without leaving a trace: nothing on the retired
    // list, and the same count of objects owned by the environment, since the program belongs to
    // the QP.
    ASSERT_EQ(qp_kkt_build(env, lp), 0);   // the first program is freed
    EXPECT_EQ(lp->retired, nullptr);
    EXPECT_EQ(env->owned_count, owned);
    EXPECT_FALSE(env_owns_object(env, OWNED_PROBLEM, lp->qp->kkt));
    // Closing the environment frees the QP and, through it, the program once.
    EXPECT_EQ(QVRcloseQOVRA(&env), 0);
}

// Makes a later allocation fail on each pass until a build succeeds, so each failure point of the
// build is met once. The cap of 200 ends the loop if no build succeeds, and the assertion after it
// then fails.
TEST(QpKkt, FailedAllocationsLeaveTheSlotEmpty) {
    QpCase p(2);
    make_tinyqp(p);
    int status = -1;
    for (long nth = 0; status != 0 && nth < 200; ++nth) {
        SCOPED_TRACE(nth);
        mem_fail_allocation(nth);
        status = qp_kkt_build(p.env, p.lp);
        // The failure is switched off before the checks so that it cannot hit a later allocation.
        mem_fail_allocation(-1);
        if (status) {
            EXPECT_EQ(status, 1001);
            EXPECT_EQ(p.kkt(), nullptr);
        }
    }
    ASSERT_EQ(status, 0);
    EXPECT_NE(p.kkt()->kkt, nullptr);
}

// ---- Scaling ------------------------------------------------------------------------------

// Solves the square system a x = b (n by n, row-major) by elimination with partial pivoting.
std::vector<double> solve_dense(std::vector<double> a, std::vector<double> b) {
    // The matrix must be nonsingular, since pivots are divided by without a test. Both arguments
    // are copies, so elimination may overwrite them.
    const int n = (int)b.size();
    for (int c = 0; c < n; ++c) {
        int piv = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[piv * n + c])) piv = r;
        for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[piv * n + k]);
        std::swap(b[c], b[piv]);
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    // Back substitution: the last unknown comes first, and each row then subtracts the ones
    // already found.
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < n; ++k) s -= a[r * n + k] * x[k];
        x[r] = s / a[r * n + r];
    }
    return x;
}

// The basic values of columns basis (all others nonbasic at zero) in user units.
std::vector<double> basic_solution(const Problem *k, const std::vector<int> &basis) {
    // Solves B x = rhs, where column t of B is program column basis[t]; entry t of the result
    // belongs to that column.
    const LpData *d = k->data;
    const std::vector<double> a = dense_matrix(k);
    const int m = d->rows;
    std::vector<double> b(m * m);
    for (int r = 0; r < m; ++r)
        for (int t = 0; t < m; ++t) b[r * m + t] = a[r * d->cols + basis[t]];
    std::vector<double> x = solve_dense(b, std::vector<double>(d->rhs, d->rhs + m));
    // Dividing by the column factors undoes the scaling, which makes results from before and after
    // lp_rescale comparable.
    if (d->col_scale)
        for (int t = 0; t < m; ++t) x[t] /= d->col_scale[basis[t]];
    return x;
}

// One scaling case: sense and c go to make_tinyqp, and h is the objective factor the scaling is
// expected to choose.
struct ScaleCase {
    const char *name;
    int sense;
    std::vector<double> c;
    double h;
    bool flagged;   // own-row entries positive (a maximisation of a convex Q)
};

TEST(QpKktScale, FactorsKeepTheKktStructureAndTheSolution) {
    const ScaleCase cases[] = {
        {"no linear objective", 1, {0, 0}, 1.0, false},
        {"costs 300 and 5", 1, {-300, -5}, 3.0, false},
        {"spread kept within 1e6", 1, {-1e9, -1}, 1e4, false},
        {"small h becomes 1", 1, {-150, -1}, 1.0, false},
        {"maximisation flags the columns", -1, {300, 5}, 3.0, true},
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(c.name);
        QpCase p(2);
        make_tinyqp(p, c.c, c.sense);
        ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
        Problem *k = p.kkt();
        // Columns x1 x2 s y z1 z2 zs; the basis of the optimum of the minimisation.
        const std::vector<int> basis = {0, 1, 3, 6};
        // The basis serves as a fixed system to solve, so its values may break bounds: costs -300
        // and -5 give x1 = 148 and x2 = -147.
        const std::vector<double> before = basic_solution(k, basis);
        ASSERT_EQ(qp_kkt_scale(k), 0);
        EXPECT_DOUBLE_EQ(k->kkt->saved_obj_factor, c.h);
        const double *r = k->data->saved_row_scale, *s = k->data->saved_col_scale;
        ASSERT_NE(r, nullptr);
        const double h = c.h;
        for (int p2 = 0; p2 < 3; ++p2) {
            EXPECT_DOUBLE_EQ(r[1 + p2], h * s[p2]) << p2;          // stationarity row
            EXPECT_DOUBLE_EQ(s[4 + p2], 1.0 / (h * s[p2])) << p2;  // reduced cost
        }
        // With this factor a QP coefficient a scales alike in both places: r[0] * a * s[p] in the
        // row, and h * s[p] * a * r[0] / h in the stationarity row.
        EXPECT_DOUBLE_EQ(s[3], r[0] / h);                           // row dual
        // Unflagged, the entry of x1 in the QP row scales to r[0] * 1 * s[0] = 1. For the
        // maximisation with h = 3 the factor is sqrt(2/3), about 0.816.
        if (c.flagged)
            EXPECT_DOUBLE_EQ(s[0], std::sqrt(2.0 / h));
        else
            EXPECT_DOUBLE_EQ(s[0], 1.0 / r[0]);   // largest entry relative to the row
        lp_rescale(p.env, k);
        ASSERT_TRUE(lp_is_scaled(k, nullptr));
        const std::vector<double> after = basic_solution(k, basis);
        for (int t = 0; t < 4; ++t) EXPECT_NEAR(after[t], before[t], 1e-12 * (1 + std::fabs(before[t])));
        // The scaled z entries stay 1.0.
        const std::vector<double> a = dense_matrix(k);
        for (int p2 = 0; p2 < 3; ++p2) EXPECT_DOUBLE_EQ(a[(1 + p2) * 7 + 4 + p2], 1.0);
    }
}

}  // namespace
