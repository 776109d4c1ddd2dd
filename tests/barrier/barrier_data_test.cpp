// The barrier's record of a problem: the view it builds, its point and work storage, and its
// freeing by every change of the problem and by failed allocations.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../env/capture.h"
#include "barrier/barrier.h"
#include "env/memory.h"
#include "env/threads.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "solve/problem_changes.h"

namespace {

// Rows: 0 ranged (range 2), 1 'E'. Columns: x0 of unit coefficients in [0, 1e20], x1 free
// with coefficients 2 and -1, x2 of one unit coefficient in [0, 5].
struct BarrierLp {
    // Declared before lp, so the environment outlives it: the destructor body frees the problem
    // first, and t goes afterwards.
    TestEnv t;
    QVRLPptr lp = nullptr;
    // With upper false, x2 gets 1e20 as its upper bound like the other columns, which leaves the
    // ranged row's column as the only one bounded above.
    explicit BarrierLp(bool upper = true) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "bar");
        const double obj[3] = {1, -1, 2}, rhs[2] = {3, 1}, rng[2] = {2, 0};
        const double lb[3] = {0, -1e20, 0}, ub[3] = {1e20, 1e20, upper ? 5 : 1e20};
        const char sense[2] = {'R', 'E'};
        // Column j owns the cnt[j] entries of ind and val from beg[j] on, so row 0 reads x0 + 2 x1
        // + x2 and row 1 reads x0 - x1.
        const int beg[3] = {0, 2, 4}, cnt[3] = {2, 2, 1}, ind[5] = {0, 1, 0, 1, 0};
        const double val[5] = {1, 1, 2, -1, 1};
        EXPECT_EQ(QVRcopylp(t.env, lp, 3, 2, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                            rng),
                  0);
        // Written straight into the problem's data, so that the view's obj_constant has a value
        // other than zero to show.
        lp->data->obj_offset = 7.5;
    }
    ~BarrierLp() { QVRfreeprob(t.env, &lp); }
    // The problem is made current before the record is built from its arrays. A failed EXPECT does
    // not stop the test, so bd can come back null and callers assert on it. The record also hangs
    // on lp->barrier, and no test frees bd itself.
    BarrierData *create() {
        BarrierData *bd = nullptr;
        EXPECT_EQ(lp_make_current(t.env, lp), 0);
        EXPECT_EQ(bar_create(t.env, lp, &bd), 0);
        return bd;
    }
};

TEST(BarrierRecord, CreateFillsTheView) {
    BarrierLp p;
    BarrierData *bd = p.create();
    ASSERT_NE(bd, nullptr);
    const LpData *d = p.lp->data;
    const BarrierProblem *bp = bd->problem;
    EXPECT_EQ(p.lp->barrier, bd);
    EXPECT_EQ(bd->lp, p.lp);
    EXPECT_EQ(bp->m, 2);
    EXPECT_EQ(bp->n, 3);
    ASSERT_EQ(bp->nall, 4);   // the ranged row's column
    EXPECT_EQ(bp->objsen, -1);
    EXPECT_EQ(bp->obj_constant, 7.5);
    // These compare addresses, not contents: the view borrows the problem's own arrays. A record
    // kept after those arrays change would describe another problem, which is why
    // EveryChangeFreesIt matters.
    EXPECT_EQ(bp->obj, d->obj);
    EXPECT_EQ(bp->rhs, d->rhs);
    EXPECT_EQ(bp->matind, d->matind);
    EXPECT_EQ(bp->lb, d->lb);
    EXPECT_EQ(bp->matend, d->matend);
    EXPECT_EQ(bp->qdiag, nullptr);
    // The five entries passed in, plus those of column 3, which the ranged row added.
    EXPECT_EQ(bp->nnz, 5 + d->matcnt[3]);
    EXPECT_EQ(bp->unit_col[0], 1);
    EXPECT_EQ(bp->unit_col[1], 0);
    EXPECT_EQ(bp->unit_col[2], 1);
    EXPECT_EQ(bp->bound_classes, 3);   // x2's upper bound, x1's lower bound
    ASSERT_EQ(bp->nfree, 1);
    EXPECT_EQ(bp->free_cols[0], 1);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(bp->dense_mark[j], 0);
    EXPECT_EQ(bp->has_dense, 0);
    EXPECT_EQ(bp->ncones, 0);
    EXPECT_EQ(bp->nthreads, thr_threads_for(p.t.env, THREADS_BARRIER));
    EXPECT_EQ(bd->iterate, nullptr);
    EXPECT_EQ(bd->work, nullptr);

    ASSERT_EQ(bar_alloc_iterate(bd), 0);
    EXPECT_NE(bd->iterate->s, nullptr);
    // x holds the columns and then one slack per row, so the last entry is 4 + 2 - 1 = 5. It reads
    // zero before any start point is set.
    EXPECT_EQ(bd->iterate->x[bp->nall + bp->m - 1], 0.0);
    ASSERT_EQ(bar_alloc_work(p.t.env, bd, 0), 0);
    const BarrierWork *w = bd->work;
    EXPECT_NE(w->ds, nullptr);
    EXPECT_NE(w->ru, nullptr);
    for (const BarrierSlot *slot : {&w->safety, &w->best}) {
        EXPECT_EQ(slot->iter, -1);
        EXPECT_EQ(slot->merit, 1e75);
    }
    EXPECT_EQ(w->hist_compl[19], 1e75);
    EXPECT_EQ(w->hist_dinf[0], 1e75);

    // A refresh without allocation keeps the arrays.
    const int *unit = bp->unit_col;
    // The last argument 0 asks for a refill in place. nfree must still be 1 afterwards: a refill
    // that went on counting from the old value would give 2.
    ASSERT_EQ(bar_problem_setup(p.t.env, bd, 0), 0);
    EXPECT_EQ(bp->unit_col, unit);
    EXPECT_EQ(bp->nfree, 1);

    bar_free_from_problem(p.lp);
    EXPECT_EQ(p.lp->barrier, nullptr);
}

TEST(BarrierRecord, UpperArraysOnlyWithUpperBoundsAndSeparableQShared) {
    BarrierLp p(false);
    // Only the range column has an upper bound here; a problem whose every upper bound is
    // infinite needs no range row.
    const int row0[1] = {0};
    // This has to come before create(), since a change of sense frees an existing record.
    ASSERT_EQ(QVRchgsense(p.t.env, p.lp, 1, row0, "L"), 0);
    const double diag[3] = {1, 0, 2};
    ASSERT_EQ(QVRcopyqpsep(p.t.env, p.lp, diag), 0);
    BarrierData *bd = p.create();
    ASSERT_NE(bd, nullptr);
    // One less than the 3 of CreateFillsTheView, because no column has a finite upper bound now;
    // x1's infinite lower bound still counts.
    EXPECT_EQ(bd->problem->bound_classes, 2);
    EXPECT_EQ(bd->problem->qdiag, p.lp->qp->qmatrix->qdiag);
    ASSERT_EQ(bar_alloc_iterate(bd), 0);
    ASSERT_EQ(bar_alloc_work(p.t.env, bd, 0), 0);
    // The upper slacks and their duals are absent here, not zero-filled, so code must test for
    // null before reading them. The saved points in the work storage follow the same rule.
    EXPECT_EQ(bd->iterate->s, nullptr);
    EXPECT_EQ(bd->iterate->w, nullptr);
    EXPECT_EQ(bd->work->ds, nullptr);
    EXPECT_EQ(bd->work->safety.point->s, nullptr);
}

TEST(BarrierRecord, VariantFromTheAlgorithmParameter) {
    // Only setting 0 follows the conic flag, giving 0 or 1. Settings 1 and 2 are taken as they
    // are, and 3 gives variant 0 with or without the flag.
    const struct { int baralg, conic, variant; } cases[] = {
        {0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {2, 0, 2}, {3, 0, 0}, {3, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.baralg) + " conic " + std::to_string(c.conic));
        BarrierLp p;
        QVRsetintparam(p.t.env, QVR_PARAM_BARALG, c.baralg);
        BarrierData *bd = p.create();
        ASSERT_EQ(bar_alloc_work(p.t.env, bd, c.conic), 0);
        EXPECT_EQ(bd->work->variant, c.variant);
    }
}

TEST(BarrierRecord, EveryChangeFreesIt) {
    using Change = std::function<int(QVRENVptr, QVRLPptr)>;
    // Static, so the lambdas below can use these arrays without capturing them. The single entry
    // is index 0, used as a column or a row depending on the call.
    static const int one[1] = {0};
    static const double four[1] = {4}, three[1] = {3}, two[1] = {2};
    const struct { const char *name; Change change; } cases[] = {
        {"bounds", [](QVRENVptr e, QVRLPptr l) { return QVRchgbds(e, l, 1, one, "U", four); }},
        {"objective", [](QVRENVptr e, QVRLPptr l) { return QVRchgobj(e, l, 1, one, three); }},
        {"right-hand side", [](QVRENVptr e, QVRLPptr l) { return QVRchgrhs(e, l, 1, one, two); }},
        {"coefficient", [](QVRENVptr e, QVRLPptr l) { return QVRchgcoef(e, l, 1, 0, 3.0); }},
        {"sense", [](QVRENVptr e, QVRLPptr l) { return QVRchgsense(e, l, 1, one, "G"); }},
        {"objective sense", [](QVRENVptr e, QVRLPptr l) { return QVRchgobjsen(e, l, 1); }},
        {"deleted column", [](QVRENVptr e, QVRLPptr l) { return QVRdelcols(e, l, 2, 2); }},
        {"deleted row", [](QVRENVptr e, QVRLPptr l) { return QVRdelrows(e, l, 1, 1); }},
        {"added column", [](QVRENVptr e, QVRLPptr l) {
             const double z[1] = {0}, u[1] = {1};
             // z serves as both the cost and the lower bound. The count must have gone from 3 to
             // 4, or the case returns 1 and fails. The record is looked at only after the problem
             // has been made current again.
             int r = QVRnewcols(e, l, 1, z, z, u, nullptr, nullptr);
             return r ? r : QVRgetnumcols(e, l) == 4 ? solve_problem_make_current(e, l) : 1;
         }},
        {"quadratic objective", [](QVRENVptr e, QVRLPptr l) {
             const double diag[3] = {1, 1, 1};
             return QVRcopyqpsep(e, l, diag);
         }},
        {"quadratic coefficient",
         [](QVRENVptr e, QVRLPptr l) { return QVRchgqpcoef(e, l, 0, 0, 2.0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh problem, since the change before it altered both the data and the
        // record.
        BarrierLp p;
        BarrierData *bd = p.create();
        ASSERT_EQ(bar_alloc_iterate(bd), 0);
        ASSERT_EQ(bar_alloc_work(p.t.env, bd, 0), 0);
        // Iterate and work are attached by now, so the change has a full record to free. bd
        // dangles afterwards; only lp->barrier may be read.
        ASSERT_EQ(c.change(p.t.env, p.lp), 0);
        EXPECT_EQ(p.lp->barrier, nullptr);
    }
}

// Each allocation of the record fails in turn: 1001, the slot empty, nothing kept (the
// sanitizer build checks that nothing leaks).
TEST(BarrierRecord, FailedAllocationsLeaveNoRecord) {
    // k counts the allocations that succeed before the failing one. The loop has no fixed end: it
    // stops at the first k large enough for all three steps to succeed.
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        BarrierLp p;
        // Done before the failure is armed, so the count covers only the record's own allocations.
        ASSERT_EQ(lp_make_current(p.t.env, p.lp), 0);
        BarrierData *bd = nullptr;
        mem_fail_allocation(k);
        int status = bar_create(p.t.env, p.lp, &bd);
        if (!status) status = bar_alloc_iterate(bd);
        if (!status) status = bar_alloc_work(p.t.env, bd, 0);
        // Disarmed before the checks and the fixture's destructor, which must not meet the
        // failure.
        mem_fail_allocation(-1);
        if (status == 0) {
            EXPECT_EQ(p.lp->barrier, bd);
            break;
        }
        EXPECT_EQ(status, 1001);
        // bd is null only when bar_create itself failed. After a later failure the record may
        // still hang on the problem, so the slot is not checked.
        if (!bd) {
            EXPECT_EQ(p.lp->barrier, nullptr);
        }
        DenseColumns *dc = nullptr;
        // The remainder runs through 0 to 4 over and over. dc must end null both ways: a failed
        // create leaves it so, and bar_dense_free clears it after a success.
        mem_fail_allocation(k % 5);
        if (bar_dense_create(2, 2, 3, &dc) == 0) bar_dense_free(&dc);
        mem_fail_allocation(-1);
        EXPECT_EQ(dc, nullptr);
    }
}

}  // namespace
