/*
 * Drives the calls that turn a point into slacks and reduced costs and those that install, read
 * back and copy a starting point. Each test builds a small problem, usually a SolvedModel with
 * three rows and three columns, hands in arrays in the user's terms, then inspects either the
 * getters' output or the StartInfo hanging off lp->start. The stored form differs from the user's
 * by scale factors and signs, so many expectations convert through cs(j) and rs(i). Basis and
 * norms are linked: norms are refused until a basis is installed, and installing a new basis
 * discards them.
 */
#include <gtest/gtest.h>

#include "env/env.h"
#include "env/settings.h"
#include "model/start.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "solved_model.h"

namespace {

// The expected arrays are the same in both passes, so any scale factor that leaks into a result
// shows up in the scaled pass.
TEST(Vectors, SlacksAndReducedCostsInUserTermsScaledOrNot) {
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "unscaled");
        SolvedModel s(scaled);
        double slack[3], dj[3];
        ASSERT_EQ(QVRslackfromx(s.t.env, s.lp, s.x, slack), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(slack[i], s.slack[i], 1e-12);
        // c - A^T pi with the user's c, whatever the objective sense.
        const double want[3] = {0, 2.75, 0.75};
        // Given pi, the call forms c_j minus the sum of a_ij pi_i for each column. Column 0 prices
        // out at 0 while the other two keep 2.75 and 0.75.
        ASSERT_EQ(QVRdjfrompi(s.t.env, s.lp, s.pi, dj), 0);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(dj[j], want[j], 1e-12);
    }
}

TEST(Vectors, RefuseDerivedKindsWrongKindsAndMissingArrays) {
    SolvedModel s(false);
    double a[3] = {0, 0, 0}, b[3];
    // Each bad argument has its own code: 1002 for a null environment, 1023 for a null problem,
    // 1004 for a null array.
    EXPECT_EQ(QVRslackfromx(nullptr, s.lp, a, b), 1002);
    EXPECT_EQ(QVRslackfromx(s.t.env, nullptr, a, b), 1023);
    EXPECT_EQ(QVRslackfromx(s.t.env, s.lp, a, nullptr), 1004);
    EXPECT_EQ(QVRdjfrompi(s.t.env, s.lp, nullptr, b), 1004);
    // The quadratic variant refuses a plain LP with 5004; two lines further on the linear variant
    // refuses a QP with 1018, so neither stands in for the other.
    EXPECT_EQ(QVRqpdjfrompi(s.t.env, s.lp, a, a, b), 5004);
    s.lp->type = PROB_QP;
    EXPECT_EQ(QVRdjfrompi(s.t.env, s.lp, a, b), 1018);
    s.lp->type = PROB_RELAXED_MILP;
    // A relaxed MILP gets the same 1023 as a null problem, although every array is supplied.
    EXPECT_EQ(QVRslackfromx(s.t.env, s.lp, a, b), 1023);
    // The type was overwritten by hand, so it is put back before s is destroyed.
    s.lp->type = PROB_LP;
}

TEST(Start, InstallsInInternalFormAndComputesMissingParts) {
    SolvedModel s(true);
    // Just x and pi are given. Slacks have to be derived from x and reduced costs from pi, while
    // no basis is made up, so cstat stays null.
    ASSERT_EQ(QVRcopystart(s.t.env, s.lp, nullptr, nullptr, s.x, nullptr, nullptr, s.pi), 0);
    const StartInfo *st = s.lp->start;
    ASSERT_TRUE(st && st->x && st->slack && st->dj && st->pi);
    EXPECT_EQ(st->cstat, nullptr);
    const double dj[3] = {0, 2.75, 0.75};
    for (int j = 0; j < 3; ++j) {
        // Column scaling multiplies x by cs(j) and divides the reduced cost by it, which leaves
        // the product of the two free of the factor. Rows work the other way round: slack is
        // divided by rs(i) and pi multiplied by it.
        EXPECT_NEAR(st->x[j], s.x[j] * s.cs(j), 1e-12);
        EXPECT_NEAR(st->dj[j], -dj[j] / s.cs(j), 1e-12);   // maximisation: negated
    }
    for (int i = 0; i < 3; ++i) {
        double slack = s.slack[i] / s.rs(i);
        EXPECT_NEAR(st->slack[i], i == 2 ? -slack : slack, 1e-12);   // 'G' row negated
        EXPECT_NEAR(st->pi[i], -s.pi[i] * s.rs(i), 1e-12);
    }
}

TEST(Start, NothingToInstallKeepsTheOldStart) {
    SolvedModel s(false);
    // Status 1 marks a basic variable: x0, x2 and the slack of row 1 make up the three that three
    // rows need.
    int cstat[3] = {1, 0, 1}, rstat[3] = {0, 1, 0};
    ASSERT_EQ(QVRcopybase(s.t.env, s.lp, cstat, rstat), 0);
    // Column statuses without row statuses are no basis, and no values come along, so the call has
    // nothing to install and returns 1004. The reads below show that the earlier basis survived
    // the refusal.
    EXPECT_EQ(QVRcopystart(s.t.env, s.lp, cstat, nullptr, nullptr, nullptr, nullptr, nullptr),
              1004);
    int c[3], r[3];
    ASSERT_EQ(QVRgetbase(s.t.env, s.lp, c, r), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c[k], cstat[k]);
        EXPECT_EQ(r[k], rstat[k]);
    }
    // The basis call has no values to fall back on, so half a basis is an error here too.
    EXPECT_EQ(QVRcopybase(s.t.env, s.lp, cstat, nullptr), 1004);
    // A lone status array is ignored when values come with it: the basis goes.
    ASSERT_EQ(QVRcopystart(s.t.env, s.lp, cstat, nullptr, s.x, nullptr, nullptr, nullptr), 0);
    // The incomplete pair was dropped and the old basis with it, so reading a basis now gives 1262
    // although the installation itself returned 0.
    EXPECT_EQ(QVRgetbase(s.t.env, s.lp, c, r), 1262);
    EXPECT_EQ(QVRcangetbase(s.t.env, s.lp), 0);
    EXPECT_TRUE(lp_start_has_primal(s.lp));
}

TEST(Start, DatacheckRefusesBadStatusesAndNumbers) {
    SolvedModel s(false);
    QVRsetintparam(s.t.env, QVR_PARAM_DATACHECK, 1);
    // Entry 1 holds 4, one past the largest status, 3. The message names the position of the
    // entry, not its value.
    int cstat[3] = {1, 4, 1}, rstat[3] = {0, 1, 0};
    // Emptied so that the comparison below sees just the text printed by the next call.
    s.t.errors.lines.clear();
    EXPECT_EQ(QVRcopybase(s.t.env, s.lp, cstat, rstat), 1253);
    EXPECT_EQ(s.t.errors.all(),
              "QOVRA Error  1253: Invalid status entry 1 for basis specification.\n");
    // The refusal comes before anything is stored, so no partial basis is left behind.
    EXPECT_FALSE(lp_start_has_basis(s.lp));
    // The product overflows a double and becomes infinity, which the number check refuses with
    // 1233.
    double x[3] = {1, 1e300 * 1e300, 0};
    EXPECT_EQ(QVRcopystart(s.t.env, s.lp, nullptr, nullptr, x, nullptr, nullptr, nullptr), 1233);
}

TEST(Start, DualNormsNeedABasisAndFitTheRows) {
    SolvedModel s(false);
    double norm[4] = {1, 2, 3, 4};
    // A head names a basic variable: a value of 0 or more is a column, a negative one is the slack
    // of row -head - 1, so -3 means row 2.
    int head[4] = {0, -3, 2, 1};
    // Three norms would fit the three rows, but no basis is installed yet, hence 1262.
    EXPECT_EQ(QVRcopydnorms(s.t.env, s.lp, norm, head, 3), 1262);
    int cstat[3] = {1, 2, 1}, rstat[3] = {0, 0, 1};   // x0, x2 and the slack of row 2
    ASSERT_EQ(QVRcopybase(s.t.env, s.lp, cstat, rstat), 0);
    // Dual norms go one per row, so four of them on three rows are refused with 1208.
    EXPECT_EQ(QVRcopydnorms(s.t.env, s.lp, norm, head, 4), 1208);
    EXPECT_EQ(QVRcopydnorms(s.t.env, s.lp, nullptr, head, 3), 1004);
    QVRsetintparam(s.t.env, QVR_PARAM_DATACHECK, 1);
    // Head -4 decodes to row 3, and the rows end at 2. The number 1 in the message is the position
    // of that head in the array.
    int bad[3] = {0, -4, 2};
    s.t.errors.lines.clear();
    EXPECT_EQ(QVRcopydnorms(s.t.env, s.lp, norm, bad, 3), 1203);
    EXPECT_EQ(s.t.errors.all(), "QOVRA Error  1203: Row index 1 out of range.\n");
    ASSERT_EQ(QVRcopydnorms(s.t.env, s.lp, norm, head, 3), 0);   // -3 is the slack of row 2

    double n2[3] = {0, 0, 0};
    // Filled with values the getter must overwrite, so a call that wrote nothing would fail the
    // checks.
    int h2[3] = {9, 9, 9}, len = -1;
    ASSERT_EQ(QVRgetdnorms(s.t.env, s.lp, n2, h2, &len), 0);
    EXPECT_EQ(len, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(n2[k], norm[k]);
        EXPECT_EQ(h2[k], head[k]);
    }
    // In basis order: x0 (head 0), x2 (head 2), then the slack of row 2 (head -3).
    double based[3];
    ASSERT_EQ(QVRgetbasednorms(s.t.env, s.lp, nullptr, nullptr, based), 0);
    // The norms went in under heads 0, -3, 2 as 1, 2, 3. Reordered by basis position, columns
    // before slacks, they come out as 1, 3, 2.
    EXPECT_EQ(based[0], 1);
    EXPECT_EQ(based[1], 3);
    EXPECT_EQ(based[2], 2);
}

TEST(Start, BaseWithNormsRoundTripsAndChecksTheBasicCount) {
    SolvedModel s(false);
    int cstat[3] = {1, 2, 1}, rstat[3] = {0, 0, 1};
    // No heads are passed with this call: the norms are taken in basis order, so 5 belongs to x0,
    // 6 to x2 and 7 to the slack of row 2. The heads read back below confirm that pairing.
    double dnorm[3] = {5, 6, 7};
    ASSERT_EQ(QVRcopybasednorms(s.t.env, s.lp, cstat, rstat, dnorm), 0);
    int c[3], r[3];
    double back[3];
    ASSERT_EQ(QVRgetbasednorms(s.t.env, s.lp, c, r, back), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c[k], cstat[k]);
        EXPECT_EQ(r[k], rstat[k]);
        EXPECT_EQ(back[k], dnorm[k]);
    }
    int heads[3], len = 0;
    ASSERT_EQ(QVRgetdnorms(s.t.env, s.lp, nullptr, heads, &len), 0);
    EXPECT_EQ(heads[0], 0);
    EXPECT_EQ(heads[1], 2);
    EXPECT_EQ(heads[2], -3);

    int many[3] = {1, 1, 1}, rmany[3] = {1, 0, 0};   // four basic variables on three rows
    // The basis is stored before the basic variables are counted against the norms. The call
    // therefore fails with 1262 yet the new statuses remain, and the norms of the earlier basis
    // are gone, which the 1264 at the end shows.
    EXPECT_EQ(QVRcopybasednorms(s.t.env, s.lp, many, rmany, dnorm), 1262);
    ASSERT_EQ(QVRgetbase(s.t.env, s.lp, c, r), 0);   // the basis stays installed
    EXPECT_EQ(c[1], 1);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(QVRgetbasednorms(s.t.env, s.lp, nullptr, nullptr, back), 1264);
}

TEST(Start, PrimalNormsLeaveTheSolutionAlone) {
    SolvedModel s(false);
    // Stores a solution first, so that the test can watch its basis_valid flag.
    s.store_simplex();
    int cstat[3] = {1, 2, 1}, rstat[3] = {0, 0, 1};
    double cn[3] = {1, 2, 3}, rn[3] = {4, 5, 6};
    // A stored solution is not enough for primal norms; without a start basis they are refused
    // with 1262.
    EXPECT_EQ(QVRcopypnorms(s.t.env, s.lp, cn, rn, 3), 1262);
    // Installing with START_MIP sets the basis without invalidating the stored solution, unlike
    // QVRcopybase further down.
    ASSERT_EQ(lp_install_start(s.t.env, s.lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr,
                               START_MIP),
              0);
    EXPECT_EQ(s.lp->solution->basis_valid, 1);   // no change announced
    EXPECT_EQ(QVRcopypnorms(s.t.env, s.lp, cn, rn, 4), 1208);
    // The count covers the column norms: 2 keeps 1 and 2 and drops the third, so c2[2] reads 0.
    // Row norms take no count and come back for every row, as r2[2] shows.
    ASSERT_EQ(QVRcopypnorms(s.t.env, s.lp, cn, rn, 2), 0);
    EXPECT_EQ(s.lp->solution->basis_valid, 1);
    EXPECT_EQ(s.lp->status, 1);
    double c2[3] = {0, 0, 0}, r2[3];
    int len = 0;
    ASSERT_EQ(QVRgetpnorms(s.t.env, s.lp, c2, r2, &len), 0);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(c2[1], 2);
    EXPECT_EQ(c2[2], 0);
    EXPECT_EQ(r2[2], 6);
    // A caller's basis replaces the start and invalidates the stored solution's basis.
    ASSERT_EQ(QVRcopybase(s.t.env, s.lp, cstat, rstat), 0);
    EXPECT_EQ(s.lp->solution->basis_valid, 0);
    EXPECT_EQ(QVRgetpnorms(s.t.env, s.lp, c2, r2, &len), 1264);
    // The failed read also resets the length, which still held 2 from the earlier call.
    EXPECT_EQ(len, 0);
}

// A start copied from a scaled maximisation arrives on an unscaled problem as the caller
// gave it, not in the source's internal form.
TEST(Start, CopyBetweenProblemsConvertsTheValues) {
    SolvedModel src(true), dst(false);
    int cstat[3] = {1, 2, 1}, rstat[3] = {0, 0, 1};
    // Reduced costs are left out on purpose, so the copy has to carry a part that the source
    // computed from pi.
    ASSERT_EQ(QVRcopystart(src.t.env, src.lp, cstat, rstat, src.x, src.slack, nullptr, src.pi), 0);
    double norm[3] = {1, 2, 3};
    int head[3] = {0, 2, -3};
    ASSERT_EQ(QVRcopydnorms(src.t.env, src.lp, norm, head, 3), 0);
    ASSERT_EQ(lp_copy_start(dst.t.env, src.lp, dst.lp), 0);
    const StartInfo *a = src.lp->start, *b = dst.lp->start;
    ASSERT_TRUE(b && b->cstat && b->x && b->slack && b->dj && b->pi);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(b->cstat[j], cstat[j]);
        EXPECT_NEAR(b->x[j], src.x[j], 1e-12);
        // Multiplying by cs(j) undoes the source's column scaling. The signs stay internal: the
        // maximisation still negates dj and pi, and the 'G' row still negates its slack.
        EXPECT_NEAR(b->dj[j], a->dj[j] * src.cs(j), 1e-12);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(b->slack[i], i == 2 ? -src.slack[i] : src.slack[i], 1e-12);
        EXPECT_NEAR(b->pi[i], -src.pi[i], 1e-12);
    }
    EXPECT_EQ(b->dnorm_count, 3);
    EXPECT_EQ(b->dnorm_head[2], -3);

    // Different sizes: nothing copied.
    QVRLPptr other = QVRcreateprob(dst.t.env, nullptr, "other");
    // A fresh problem has no rows or columns, so its sizes cannot match the source's three by
    // three.
    EXPECT_EQ(lp_copy_start(dst.t.env, src.lp, other), 2008);
    EXPECT_EQ(other->start, nullptr);
    // The empty problem has no start to give, and that is reported as 2007 ahead of the size
    // mismatch.
    EXPECT_EQ(lp_copy_start(dst.t.env, other, dst.lp), 2007);
    QVRfreeprob(dst.t.env, &other);
}

TEST(Start, PartialBaseFillsUnlistedColumnsAndRows) {
    TestEnv t;
    QVRLPptr lp = QVRcreateprob(t.env, nullptr, "partial");
    // Bounds of 1e20 in magnitude count as infinite, so the columns are bounded below, bounded
    // above only, and free.
    double obj[3] = {0, 0, 0}, rhs[2] = {1, 1}, lb[3] = {0, -1e20, -1e20}, ub[3] = {1e20, 5, 1e20};
    char sense[2] = {'L', 'E'};
    int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 1}, ind[3] = {0, 1, 1};
    double val[3] = {1, 1, 1};
    ASSERT_EQ(QVRcopylp(t.env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr),
              0);
    int c[3], r[2];
    // With nothing listed, everything is filled in: a column sits at its finite lower bound (0),
    // else at its upper bound (2), else is free (3), and each row's slack is basic (1).
    ASSERT_EQ(QVRcopypartialbase(t.env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr), 0);
    ASSERT_EQ(QVRgetbase(t.env, lp, c, r), 0);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 2);
    EXPECT_EQ(c[2], 3);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 1);
    // Column 2 enters the basis and row 1's slack leaves it, which keeps the number of basic
    // variables at two.
    int ci[1] = {2}, cs[1] = {1}, ri[1] = {1}, rs[1] = {0};
    ASSERT_EQ(QVRcopypartialbase(t.env, lp, 1, ci, cs, 1, ri, rs), 0);
    ASSERT_EQ(QVRgetbase(t.env, lp, c, r), 0);
    EXPECT_EQ(c[2], 1);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(QVRcopypartialbase(t.env, lp, -1, ci, cs, 0, nullptr, nullptr), 1003);
    EXPECT_EQ(QVRcopypartialbase(t.env, lp, 1, nullptr, cs, 0, nullptr, nullptr), 1004);
    // Indices address the problem's arrays: out of range is refused even without DATACHECK.
    int far[1] = {3};
    t.errors.lines.clear();
    EXPECT_EQ(QVRcopypartialbase(t.env, lp, 1, far, cs, 0, nullptr, nullptr), 1201);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1201: Column index 0 out of range.\n");
    QVRfreeprob(t.env, &lp);
}

}  // namespace

namespace {

// A live presolved copy that dropped column 1 receives the crushed values of a caller's start.
TEST(Start, LivePresolvedCopyReceivesTheStart) {
    SolvedModel s(false);
    QVRLPptr red = QVRcreateprob(s.t.env, nullptr, "reduced");
    double obj[2] = {1, 3}, rhs[3] = {4, 6, 4}, lb[2] = {0, 0}, ub[2] = {10, 1e20};
    char sense[3] = {'L', 'E', 'G'};
    int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 2};
    double val[4] = {1, 1, 1, 3};
    ASSERT_EQ(QVRcopylp(s.t.env, red, 2, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                        nullptr),
              0);
    // The presolve record is built by hand with the library's allocators because the problem takes
    // it over, along with red; the test frees neither.
    PresolveData *pre = alloc_zeroed<PresolveData>(1);
    pre->keep_state = PRE_KEEP_LIVE;
    pre->reduced = red;
    pre->nrows = 3;
    pre->ncols_lp = pre->ncols = pre->ncols_orig = pre->col_cap = 3;
    pre->threads = 1;
    pre->thread_work = alloc_zeroed<double *>(1);
    pre->crush_list_len = pre->merge_list_len = -1;
    pre->col_state = alloc_array<int>(3);
    pre->row_map = alloc_array<int>(3);
    // Columns 0 and 2 become reduced columns 0 and 1, and -1 marks the dropped one. Every row maps
    // to itself.
    const int cmap[3] = {0, -1, 1};
    for (int k = 0; k < 3; ++k) {
        pre->col_state[k] = cmap[k];
        pre->row_map[k] = k;
    }
    s.lp->presolve = pre;
    ASSERT_EQ(QVRcopystart(s.t.env, s.lp, nullptr, nullptr, s.x, nullptr, nullptr, s.pi), 0);
    // The same record must still be attached: the start was passed down into it, not used as a
    // cause to presolve again.
    ASSERT_EQ(s.lp->presolve, pre);
    EXPECT_EQ(pre->keep_state, PRE_KEEP_LIVE);
    ASSERT_TRUE(lp_start_has_primal(red) && lp_start_has_dual(red));
    EXPECT_EQ(red->start->x[0], 3);
    // Reduced column 1 is original column 2, so it receives x[2], which is 1.
    EXPECT_EQ(red->start->x[1], 1);
    EXPECT_EQ(red->start->pi[2], s.pi[2]);
    EXPECT_TRUE(lp_start_has_primal(s.lp));

    // An installation that fails drops the presolved copy.
    QVRsetintparam(s.t.env, QVR_PARAM_DATACHECK, 1);
    double bad[3] = {1, 1e300 * 1e300, 0};
    EXPECT_EQ(QVRcopystart(s.t.env, s.lp, nullptr, nullptr, bad, nullptr, nullptr, nullptr), 1233);
    EXPECT_EQ(s.lp->presolve, nullptr);
}

// Q x is added over the listed columns only; held Q values are scaled by both column factors.
TEST(Vectors, QuadraticReducedCostsAddQx) {
    for (bool scaled : {false, true}) {
        for (bool separable : {true, false}) {
            SCOPED_TRACE(std::string(scaled ? "scaled" : "unscaled") +
                         (separable ? " separable" : " general"));
            SolvedModel s(scaled);
            s.lp->type = PROB_QP;
            s.lp->qp = alloc_zeroed<QpData>(1);
            QMatrix *q = s.lp->qp->qmatrix = alloc_zeroed<QMatrix>(1);
            q->separable = separable;
            q->qcols = alloc_array<int>(2);
            q->qdiag = alloc_zeroed<double>(3);
            q->qbeg = alloc_zeroed<int>(3);
            q->qcnt = alloc_zeroed<int>(3);
            q->qind = alloc_array<int>(4);
            q->qval = alloc_array<double>(4);
            double want[3] = {0, 2.75, 0.75};
            if (separable) {
                q->nqcols = 1;
                q->qcols[0] = 1;
                const double d[3] = {5, 7, 9};   // column 0 and 2 are not listed
                // The internal x carries a factor cs(j), so dividing Q by both column factors
                // leaves Q x divided by one cs(j), the scale of an internal reduced cost.
                for (int j = 0; j < 3; ++j) q->qdiag[j] = d[j] / (s.cs(j) * s.cs(j));
                // Only column 1 is listed, so the 5 and 9 on the diagonal must not reach the
                // result.
                want[1] += 7 * s.x[1];
            } else {
                q->nqcols = 2;
                q->qcols[0] = 0;
                q->qcols[1] = 2;
                // Column 0: (0, 2), (2, 1); column 2: (0, 1), (2, 4).
                const int rows[4] = {0, 2, 0, 2};
                const double v[4] = {2, 1, 1, 4};
                const int col[4] = {0, 0, 2, 2};
                q->qbeg[0] = 0;
                q->qcnt[0] = 2;
                q->qbeg[2] = 2;
                q->qcnt[2] = 2;
                for (int k = 0; k < 4; ++k) {
                    q->qind[k] = rows[k];
                    q->qval[k] = v[k] / (s.cs(rows[k]) * s.cs(col[k]));
                }
                // With x0 = 3 and x2 = 1, column 0 gains 2*3 + 1*1 = 7 and column 2 gains 1*3 +
                // 4*1 = 7, giving 7 and 7.75.
                want[0] += 2 * s.x[0] + 1 * s.x[2];
                want[2] += 1 * s.x[0] + 4 * s.x[2];
            }
            double dj[3];
            ASSERT_EQ(QVRqpdjfrompi(s.t.env, s.lp, s.pi, s.x, dj), 0);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(dj[j], want[j], 1e-12);
            s.lp->type = PROB_LP;
        }
    }
}

}  // namespace
