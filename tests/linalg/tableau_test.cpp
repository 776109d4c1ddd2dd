#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../model/solved_model.h"
#include "linalg/lu_factor.h"

namespace {

// The user-space matrix of the model and the basis the solved state holds: x0, the slack of
// the 'G' row 2 (coefficient -1) and x2.
const double kA[3][3] = {{1, 0, 1}, {1, 2, 0}, {0, 1, 3}};
const double kB[3][3] = {{1, 0, 1}, {1, 0, 0}, {0, -1, 3}};   // kB[row][position]

// Factors the basis of the stored state the way the simplex does before its iterations.
void factor_basis(SolvedModel &s) {
    ASSERT_EQ(lp_setup_factor(s.t.env, s.lp), 0);
    LpData *d = s.lp->data;
    LuBasisMatrix bm{d->rows,   d->range_end, d->matbeg,   d->matend,
                     d->matind, d->matval,    d->slack_row, d->slack_sign};
    FactorSizing &sizes = s.lp->factor_sizing;
    int *flags = nullptr;
    ASSERT_EQ(lu_factor_matrix(s.lp->factor, &bm, s.lp->solution->head, d->rows, &flags, 0,
                               nullptr, 0.1, 1e-11, nullptr, &sizes),
              0);
    mem_free(&flags);
}

struct Solved : SolvedModel {
    explicit Solved(bool scaled) : SolvedModel(scaled) {
        store_simplex();
        factor_basis(*this);
    }
};

TEST(Tableau, InverseAndTableauAgreeWithTheUserBasis) {
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "unscaled");
        Solved s(scaled);
        QVRENVptr env = s.t.env;
        for (int i = 0; i < 3; ++i) {
            double col[3], unit[3] = {0, 0, 0};
            unit[i] = 1;
            ASSERT_EQ(QVRbinvcol(env, s.lp, i, col), 0);
            ASSERT_EQ(QVRftran(env, s.lp, unit), 0);
            for (int r = 0; r < 3; ++r) {
                EXPECT_NEAR(col[r], unit[r], 1e-12);
                double bx = 0;
                for (int p = 0; p < 3; ++p) bx += kB[r][p] * col[p];
                EXPECT_NEAR(bx, r == i ? 1.0 : 0.0, 1e-12) << "B times column " << i;
            }
        }
        for (int p = 0; p < 3; ++p) {
            double row[3], z[3];
            ASSERT_EQ(QVRbinvrow(env, s.lp, p, row), 0);
            ASSERT_EQ(QVRbinvarow(env, s.lp, p, z), 0);
            for (int q = 0; q < 3; ++q) {
                double yb = 0;
                for (int r = 0; r < 3; ++r) yb += row[r] * kB[r][q];
                EXPECT_NEAR(yb, p == q ? 1.0 : 0.0, 1e-12) << "row " << p << " times B";
            }
            for (int j = 0; j < 3; ++j) {
                double ya = 0;
                for (int r = 0; r < 3; ++r) ya += row[r] * kA[r][j];
                EXPECT_NEAR(z[j], ya, 1e-12) << "tableau row " << p << " column " << j;
            }
        }
        // Tableau columns of x1 and of the slack of row 0 (taken as +e_0).
        for (int j : {1, -1}) {
            double x[3], grad[3];
            int head[3];
            ASSERT_EQ(QVRbinvacol(env, s.lp, j, x), 0);
            ASSERT_EQ(QVRgetgrad(env, s.lp, j, head, grad), 0);
            for (int r = 0; r < 3; ++r) {
                double bx = 0;
                for (int p = 0; p < 3; ++p) bx += kB[r][p] * x[p];
                EXPECT_NEAR(bx, j >= 0 ? kA[r][j] : (r == 0 ? 1.0 : 0.0), 1e-12);
                EXPECT_NEAR(grad[r], x[r], 1e-15);
            }
            EXPECT_EQ(head[1], -3);
        }
        double y[3] = {1, -2, 0.5}, w[3];
        for (int k = 0; k < 3; ++k) w[k] = y[k];
        ASSERT_EQ(QVRbtran(env, s.lp, w), 0);
        for (int q = 0; q < 3; ++q) {
            double wb = 0;
            for (int r = 0; r < 3; ++r) wb += w[r] * kB[r][q];
            EXPECT_NEAR(wb, y[q], 1e-12);
        }
        int head[3];
        double xb[3];
        ASSERT_EQ(QVRgetbhead(env, s.lp, head, xb), 0);
        EXPECT_EQ(head[0], 0);
        EXPECT_EQ(head[1], -3);
        EXPECT_EQ(head[2], 2);
        EXPECT_NEAR(xb[0], 3, 1e-12);
        EXPECT_NEAR(xb[1], 3, 1e-12);   // the internal slack a x - rhs of the 'G' row
        EXPECT_NEAR(xb[2], 1, 1e-12);
        EXPECT_EQ(s.t.errors.all(), "");
    }
}

TEST(Tableau, NeedsAValidFactor) {
    Solved s(false);
    double x[3] = {1, 0, 0};
    lp_reset_factor(s.lp);   // storage kept, no longer a factor of any basis
    EXPECT_EQ(QVRbinvcol(s.t.env, s.lp, 0, x), 1258);
    EXPECT_EQ(QVRbinvrow(s.t.env, s.lp, 0, x), 1258);
    EXPECT_EQ(QVRbinvacol(s.t.env, s.lp, 0, x), 1258);
    EXPECT_EQ(QVRbinvarow(s.t.env, s.lp, 0, x), 1258);
    EXPECT_EQ(QVRftran(s.t.env, s.lp, x), 1258);
    EXPECT_EQ(QVRbtran(s.t.env, s.lp, x), 1258);
    EXPECT_EQ(x[0], 1);
    lp_free_factor(s.lp);
    EXPECT_EQ(QVRftran(s.t.env, s.lp, x), 1258);
    // A caller's basis resets the factor through the change it announces.
    factor_basis(s);
    ASSERT_EQ(QVRbinvcol(s.t.env, s.lp, 0, x), 0);
    int cstat[3] = {1, 2, 1}, rstat[3] = {0, 0, 1};
    ASSERT_EQ(QVRcopybase(s.t.env, s.lp, cstat, rstat), 0);
    EXPECT_EQ(QVRbinvcol(s.t.env, s.lp, 0, x), 1258);
}

TEST(Tableau, IndicesAreChecked) {
    Solved s(false);
    double x[3];
    s.t.errors.lines.clear();
    EXPECT_EQ(QVRbinvcol(s.t.env, s.lp, 3, x), 1200);
    EXPECT_EQ(s.t.errors.all(),
              "QOVRA Error  1206: QVRbinvcol: 'end' value 3 is greater than 2.\n"
              "QOVRA Error  1200: Index is outside range of valid values.\n");
    EXPECT_EQ(QVRbinvacol(s.t.env, s.lp, -4, x), 1200);
    EXPECT_EQ(QVRbinvacol(s.t.env, s.lp, 3, x), 1200);
    EXPECT_EQ(QVRbinvarow(s.t.env, s.lp, -1, x), 1200);
    EXPECT_EQ(QVRbinvcol(s.t.env, s.lp, 0, nullptr), 1004);
}

TEST(Tableau, PositionOfABasicVariable) {
    Solved s(false);
    struct Case { int i, j, status, p; } cases[] = {
        {2, -1, 0, 1},       // the slack of row 2
        {-1, 2, 0, 2},       // structural column 2
        {-1, 1, 1251, -1},   // x1 is not basic
        {1, -1, 1251, -1},   // the range column of row 1 is not basic
        {0, 0, 1200, -1},
        {-1, 3, 1200, -1},
        {-1, -1, 1251, -1},
    };
    for (const Case &c : cases) {
        int p = 7;
        EXPECT_EQ(QVRgetijrow(s.t.env, s.lp, c.i, c.j, &p), c.status) << c.i << "," << c.j;
        EXPECT_EQ(p, c.p);
    }
    double off = 1;
    ASSERT_EQ(QVRgetobjoffset(s.t.env, s.lp, &off), 0);
    EXPECT_EQ(off, 0);
}

TEST(Tableau, HeaderAndDivergingVariableNeedASimplexSolution) {
    SolvedModel s(false);
    int head[3], i = 0, j = 0;
    EXPECT_EQ(QVRgetbhead(s.t.env, s.lp, head, nullptr), 1217);
    EXPECT_EQ(QVRgetijdiv(s.t.env, s.lp, &i, &j), 1217);
    EXPECT_EQ(QVRgetitcnt(s.t.env, s.lp), 0);
    s.store_simplex(SOLN_DUAL);
    s.lp->solution->itcnt = 12;
    s.lp->solution->phase1cnt = 3;
    EXPECT_EQ(QVRgetitcnt(s.t.env, s.lp), 12);
    EXPECT_EQ(QVRgetphase1cnt(s.t.env, s.lp), 3);
    EXPECT_EQ(QVRgetijdiv(s.t.env, s.lp, &i, &j), 1265);   // optimal, not infeasible
    EXPECT_EQ(i, -1);
    s.lp->status = 3;
    struct Case { int k, i, j; } cases[] = {{1, -1, 1}, {3, 1, -1}, {5, 2, -1}, {-1, -1, -1}};
    for (const Case &c : cases) {
        s.lp->solution->diverging = c.k;
        ASSERT_EQ(QVRgetijdiv(s.t.env, s.lp, &i, &j), 0);
        EXPECT_EQ(i, c.i) << c.k;
        EXPECT_EQ(j, c.j) << c.k;
    }
    EXPECT_EQ(QVRgetpsbcnt(s.t.env, s.lp), 0);   // 1255: no superbasic variables
    ASSERT_EQ(svec_list_put(&s.lp->solution->psb_list, 1, 2.0), 0);
    EXPECT_EQ(QVRgetpsbcnt(s.t.env, s.lp), 1);
}

// Failures met inside the certificate and gradient calls are printed once each, in the order
// they arise.
TEST(Tableau, InnerQueryFailuresArePrintedOnceInOrder) {
    SolvedModel s(false);
    const std::string none = "QOVRA Error  1217: No solution exists.\n";
    struct Case {
        const char *what;
        int (*call)(SolvedModel &);
        int status;
        std::string printed;
    } cases[] = {
        {"farkas", [](SolvedModel &m) { return QVRdualfarkas(m.t.env, m.lp, nullptr, nullptr); },
         1265, none + "QOVRA Error  1265: Dual unbounded solution required.\n"},
        {"grad",
         [](SolvedModel &m) {
             int head[3];
             double y[3];
             return QVRgetgrad(m.t.env, m.lp, 0, head, y);
         },
         1258, "QOVRA Error  1258: No LU factorization exists.\n"},
        {"grad head",
         [](SolvedModel &m) {
             int head[3];
             return QVRgetgrad(m.t.env, m.lp, 0, head, nullptr);
         },
         1217, none},
        {"ax", [](SolvedModel &m) {
             double ax[3];
             return QVRgetax(m.t.env, m.lp, ax, 0, 2);
         },
         1217, none},
    };
    for (const Case &c : cases) {
        s.t.errors.lines.clear();
        EXPECT_EQ(c.call(s), c.status) << c.what;
        EXPECT_EQ(s.t.errors.all(), c.printed) << c.what;
    }
}

// An equality row has no slack column: a simplex run that keeps the row's logical basic holds
// an artificial slack appended behind the slacks, which the header and the position search
// report as the row's logical, with its value, and which the inverse solves divide by its
// scale factor like any slack.
//   min -x0 - 2 x1;  300 x1 >= 0;  -0.01 x0 <= 0;  -4 x1 + 0.5 x0 = -4 + 1.5;
//   0 <= x0 <= 3, x1 fixed at 1
TEST(Tableau, ArtificialSlackOfAnEqualityRowInTheOptimalBasis) {
    for (int scaind : {-1, 0}) {
        SCOPED_TRACE(scaind);
        TestEnv t;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, "eq");
        double obj[2] = {-1, -2}, rhs[3] = {0, 0, -2.5}, lb[2] = {0, 1}, ub[2] = {3, 1};
        char sense[3] = {'G', 'L', 'E'};
        int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {1, 2, 0, 2};
        double val[4] = {-0.01, 0.5, 300, -4};
        ASSERT_EQ(QVRcopylp(t.env, lp, 2, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
        QVRsetintparam(t.env, QVR_PARAM_SCAIND, scaind);
        ASSERT_EQ(QVRdualopt(t.env, lp), 0);
        ASSERT_EQ(QVRgetstat(t.env, lp), 1);
        int head[3], p = -1;
        double xb[3];
        ASSERT_EQ(QVRgetbhead(t.env, lp, head, xb), 0);
        ASSERT_EQ(QVRgetijrow(t.env, lp, 2, -1, &p), 0);
        EXPECT_EQ(head[p], -3);
        EXPECT_EQ(xb[p], 0.0);
        // The basis in user terms, the logical of the equality row with coefficient +1.
        const double a[3][2] = {{0, 300}, {-0.01, 0}, {0.5, -4}};
        const double sign[3] = {-1, 1, 1};
        double b[3][3] = {};
        for (int q = 0; q < 3; ++q)
            for (int i = 0; i < 3; ++i)
                b[i][q] = head[q] >= 0 ? a[i][head[q]] : (i == -head[q] - 1 ? sign[i] : 0.0);
        for (int i = 0; i < 3; ++i) {
            double col[3], acol[3];
            ASSERT_EQ(QVRbinvcol(t.env, lp, i, col), 0);
            ASSERT_EQ(QVRbinvacol(t.env, lp, -i - 1, acol), 0);
            for (int r = 0; r < 3; ++r) {
                double e = 0.0;
                for (int q = 0; q < 3; ++q) e += b[r][q] * col[q];
                EXPECT_NEAR(e, r == i ? 1.0 : 0.0, 1e-12) << i << "," << r;
                EXPECT_NEAR(acol[r], col[r], 1e-12);
            }
        }
        QVRfreeprob(t.env, &lp);
    }
}

// The dual simplex proves  x0 + x1 = 4, x0 <= 1, both in [0, 1]  infeasible on the equality
// row, whose logical is an artificial slack: the diverging variable is that row's logical.
TEST(Tableau, DivergingArtificialSlackNamesItsRow) {
    TestEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "infeasible");
    double obj[2] = {1, 1}, rhs[2] = {4, 1}, lb[2] = {0, 0}, ub[2] = {1, 1};
    char sense[2] = {'E', 'L'};
    int beg[2] = {0, 2}, cnt[2] = {2, 1}, ind[3] = {0, 1, 0};
    double val[3] = {1, 1, 1};
    ASSERT_EQ(QVRcopylp(t.env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr),
              0);
    QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRdualopt(t.env, lp), 0);
    ASSERT_EQ(QVRgetstat(t.env, lp), 3);
    int i = -5, j = -5;
    ASSERT_EQ(QVRgetijdiv(t.env, lp, &i, &j), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, -1);
    QVRfreeprob(t.env, &lp);
}

}  // namespace
