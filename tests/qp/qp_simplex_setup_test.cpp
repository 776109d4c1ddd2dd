// The QP simplex set-up on a KKT program: its work record, the run limits, the fixed primal
// positions taken out of the run, and the starting bases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "qp/qp_kkt.h"
#include "qp/qp_simplex.h"
#include "qp_fixture.h"
#include "simplex/qp_work.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_work.h"
#include "solve/qp_start_lp.h"

namespace {

// These tests drive the set-up of a QP simplex run on the KKT program built from a small QP, and
// compare the records it leaves with values worked out by hand. Most cases build a QpCase, open
// its KKT program, call one set-up or start function and read the work record, the statuses and
// the basis head. KKT columns run x, slacks, row duals, then the complements of x and of the
// slacks; rows are the QP's own rows, then one stationarity row per primal position. Statuses are
// 0 lower, 1 basic, 2 upper, 3 free.
constexpr double kInf = 1e20;

// The QP's KKT program with the records a QP simplex run opens: SimplexWork with the limits of
// method (1 primal, 2 dual), a solution record of that method and the QpSimplexWork.
Problem *open_kkt(QpCase &p, int method = 1) {
    // The order matters: the build makes the program that p.kkt() returns, the limits are written
    // into the SimplexWork allocated before them, and qpx_setup takes its size class from that
    // record. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_EQ(qp_kkt_build(p.env, p.lp), 0);
    Problem *k = p.kkt();
    EXPECT_EQ(spx_work_alloc(k, k->data->slack_end, 0.01), 0);
    qpx_set_limits(p.env, k, method);
    EXPECT_EQ(lp_ensure_solution(k, method), 0);
    EXPECT_EQ(qpx_setup(p.env, k), 0);
    return k;
}

TEST(QpSimplexSetup, CheckpointIntervalBySize) {
    const struct {
        int n;        // QP columns without rows: 2n KKT columns
        int interval;
    } cases[] = {{50, 31}, {500, 109}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        QpCase p(c.n);
        p.diag(std::vector<double>(c.n, 1.0));
        Problem *k = open_kkt(p);
        const QpSimplexWork *w = k->qp_work;
        EXPECT_EQ(w->checkpointInterval, c.interval);
        // Copied from what qpx_set_limits left in SimplexWork, so the limits have to be set before
        // the set-up.
        EXPECT_EQ(w->sizeClass, k->work->size_class);
        EXPECT_EQ(w->brokenPair, -1);
        EXPECT_EQ(w->chosenRow, -1);
        EXPECT_EQ(w->ratio->chosen, -1);
        EXPECT_EQ(w->ratio->best_ratio, 1e75);
        // A pointer comparison: the ratio record shares the program's column counts and holds no
        // copy of them.
        EXPECT_EQ(w->ratio->col_counts, k->data->matcnt);
        EXPECT_EQ(w->column.length, 0);
    }
}

// The objective limit depends on both method and sense. Minimising, the primal takes the lower
// limit -7 and the dual the upper limit 9. Maximising swaps and negates them: the primal gets -9,
// the dual 7. Rows 99 and 100 straddle a size class boundary, 5 against 10.
TEST(QpSimplexSetup, LimitsByRowsAndMethod) {
    Environment *env = nullptr;
    int status = 0;
    env = QVRopenQOVRA(&status);
    QVRsetdblparam(env, QVR_PARAM_OBJLLIM, -7.0);
    QVRsetdblparam(env, QVR_PARAM_OBJULIM, 9.0);
    QVRsetintparam(env, QVR_PARAM_ITLIM, 1234);
    const struct {
        int rows, sense, method, size_class;
        double objlim;
    } cases[] = {
        {99, 1, 1, 5, -7.0}, {100, 1, 2, 10, 9.0}, {100000, -1, 1, 35, -9.0},
        {5000, -1, 2, 25, 7.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        // Bare records suffice here, with just the row count and the sense filled in; no KKT
        // program is built.
        LpData d{};
        SimplexWork w{};
        Problem lp{};
        lp.data = &d;
        lp.work = &w;
        d.rows = c.rows;
        d.objsen = c.sense;
        qpx_set_limits(env, &lp, c.method);
        EXPECT_EQ(w.size_class, c.size_class);
        EXPECT_EQ(w.objlim, c.objlim);
        EXPECT_EQ(w.itlim, 1234);
    }
    QVRcloseQOVRA(&env);
}

TEST(QpSimplexSetup, SecondSetupAllocatesNothingAndResets) {
    QpCase p(2);
    make_tinyqp(p);
    Problem *k = open_kkt(p);
    QpSimplexWork *w = k->qp_work;
    // Leave traces of an earlier run, so that the values checked below can only come from the
    // second set-up.
    w->phase = 2;
    w->brokenPair = 1;
    w->perturbation.active = 1;
    // 0 makes the very next allocation fail, so a return of 0 shows that the second set-up asked
    // for none; -1 switches the failure off.
    mem_fail_allocation(0);
    EXPECT_EQ(qpx_setup(p.env, k), 0);
    mem_fail_allocation(-1);
    EXPECT_EQ(k->qp_work, w);
    EXPECT_EQ(w->phase, 0);
    EXPECT_EQ(w->brokenPair, -1);
    EXPECT_EQ(w->perturbation.active, 0);
}

TEST(QpSimplexSetup, FailedAllocationLeavesNoRecord) {
    QpCase p(2);
    make_tinyqp(p);
    // The steps of open_kkt are written out because that helper expects qpx_setup to succeed,
    // while here it has to fail first.
    ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
    Problem *k = p.kkt();
    ASSERT_EQ(spx_work_alloc(k, k->data->slack_end, 0.01), 0);
    qpx_set_limits(p.env, k, 1);
    int status = -1;
    // Fails allocation 0, then 1, and so on, until nth lies past the last one the set-up makes and
    // it returns 0. Each failed pass must leave qp_work null, so the next pass starts afresh. The
    // bound of 100 stops the loop if the set-up never succeeds.
    for (long nth = 0; status != 0 && nth < 100; ++nth) {
        SCOPED_TRACE(nth);
        mem_fail_allocation(nth);
        status = qpx_setup(p.env, k);
        mem_fail_allocation(-1);
        if (status) {
            EXPECT_EQ(status, 1001);
            EXPECT_EQ(k->qp_work, nullptr);
        }
    }
    EXPECT_EQ(status, 0);
}

// ---- Fixed positions ----------------------------------------------------------------------

TEST(QpSimplexSetup, FoldFixedColumnsAndRestore) {
    const struct {
        const char *name;
        int sense;
        std::vector<double> lb, ub;   // of x1 and x2
        // Order: the row, then the stationarity rows of x1, x2 and the slack. Folding takes the
        // fixed values out of the row and adds Q times them to the costs. With x = (1, 2) fixed: 1
        // - 3 = -2, 0 + 2 + 2 = 4, 3 + 1 + 4 = 8. Maximising negates the stationarity entries but
        // not the constant.
        std::vector<double> rhs;      // after folding
        double constant;              // 2.5 + x1^2 + x1 x2 + x2^2 + 3 x2 at the fixed values
    } cases[] = {
        {"x2 fixed at 1", 1, {0, 1}, {kInf, 1}, {0, 1, 5, 0}, 6.5},
        {"x2 fixed at 1, maximising", -1, {0, 1}, {kInf, 1}, {0, -1, -5, 0}, 6.5},
        {"both fixed", 1, {1, 2}, {1, 2}, {-2, 4, 8, 0}, 15.5},
        // The offset alone: a perturbation removal must come back to it too.
        {"nothing fixed", 1, {0, 0}, {kInf, kInf}, {1, 0, 3, 0}, 2.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QpCase p(2, {}, c.lb, c.ub);
        make_tinyqp(p, {0, 3}, c.sense);
        p.lp->data->obj_offset = 2.5;
        Problem *k = open_kkt(p);
        LpData *d = k->data;
        // Copies taken before the fold, which works in place on the program's own arrays; the
        // restore is held against them.
        const std::vector<double> lb(d->lb, d->lb + 7), ub(d->ub, d->ub + 7),
            rhs(d->rhs, d->rhs + 4);
        ASSERT_EQ(spx_check_bounds(p.env, k, k->work->col_flags), 0);
        ASSERT_EQ(qpx_fold_fixed_columns(k, d->lb, d->ub, d->rhs, d->obj_offset), 0);
        EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + 4), c.rhs);
        EXPECT_DOUBLE_EQ(k->work->obj_const, c.constant);
        EXPECT_DOUBLE_EQ(k->qp_work->perturbation.saved_shift_objective, c.constant);
        // A folded column stays in the program with both bounds 0, since its value now sits in the
        // right-hand side and the constant.
        if (c.lb[1] == c.ub[1]) {
            EXPECT_EQ(d->lb[1], 0.0);
            EXPECT_EQ(d->ub[1], 0.0);
        }
        // A second fold keeps the list and the constant.
        ASSERT_EQ(qpx_fold_fixed_columns(k, d->lb, d->ub, d->rhs, d->obj_offset), 0);
        EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + 4), c.rhs);
        EXPECT_DOUBLE_EQ(k->work->obj_const, c.constant);
        spx_restore_excluded_columns(k, 0);
        EXPECT_EQ(std::vector<double>(d->lb, d->lb + 7), lb);
        EXPECT_EQ(std::vector<double>(d->ub, d->ub + 7), ub);
        EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + 4), rhs);
    }
}

// ---- Starting bases -----------------------------------------------------------------------

struct CrashCase {
    const char *name;
    int method;
    double c, lb, ub;
    int x, z;   // statuses of x and of its partner
};

// With Q = 2 the objective is x^2 + c x, with its minimiser at -c/2. The dual crash makes x basic
// if that lies inside the bounds (c = -2 gives 1) and otherwise puts x at the bound it passed (c =
// -30 gives 15, above 10). The primal crash ignores the minimiser and takes the finite bound
// smaller in magnitude: -1 from [-1, 3], 1 from [-3, 1].
TEST(QpSimplexStart, CrashBasis) {
    const CrashCase cases[] = {
        {"dual: minimiser inside", 2, -2, 0, 10, 1, 3},
        {"dual: minimiser below", 2, 2, 0, 10, 0, 1},
        {"dual: minimiser above", 2, -30, 0, 10, 2, 1},
        {"primal: lower 0", 1, -2, 0, 10, 0, 1},
        {"primal: upper larger", 1, 0, -1, 3, 0, 1},
        {"primal: lower larger", 1, 0, -3, 1, 2, 1},
        {"primal: only upper", 1, 0, -kInf, 5, 2, 1},
        {"primal: free", 1, 0, -kInf, kInf, 3, 1},
    };
    for (const CrashCase &c : cases) {
        SCOPED_TRACE(c.name);
        QpCase p(1, {c.c}, {c.lb}, {c.ub});
        p.diag({2});
        Problem *k = open_kkt(p, c.method);
        std::vector<int> status(2, -1), head(1, -1);
        qpx_crash_basis(p.env, p.lp, k, status.data(), head.data());
        EXPECT_EQ(status[0], c.x);
        EXPECT_EQ(status[1], c.z);
        // One column and no rows give a KKT program of one row, so the head holds either x (column
        // 0) or its complement (column 1), whichever is basic.
        EXPECT_EQ(head[0], c.x == 1 ? 0 : 1);
        // headPos is the inverse of the head: the row of a basic column, -1 for a nonbasic one.
        EXPECT_EQ(k->qp_work->headPos[head[0]], 0);
        EXPECT_EQ(k->qp_work->headPos[1 - head[0]], -1);
    }
}

TEST(QpSimplexStart, QpBasisAdjustedToBounds) {
    const struct {
        // x has no lower bound and an upper bound of 5, so the statuses lower (0) and free (3)
        // both become upper (2), and the complement turns basic in its place. A basic x is kept
        // and its complement is free.
        int qp_status, x, z;
    } cases[] = {{1, 1, 3}, {0, 2, 1}, {3, 2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.qp_status);
        QpCase p(1, {0}, {-kInf}, {5});
        p.row({1}, 'L', 100);
        p.diag({2});
        Problem *k = open_kkt(p);
        const int row_status = 1;
        ASSERT_EQ(QVRcopybase(p.env, p.lp, &c.qp_status, &row_status), 0);
        // Columns x s y z_x z_s.
        std::vector<int> status(5, -1), head(3, -1);
        EXPECT_EQ(qpx_basis_from_qp_start(p.env, p.lp, k, status.data(), head.data()), 1);
        EXPECT_EQ(status[0], c.x);
        EXPECT_EQ(status[3], c.z);
        EXPECT_EQ(status[1], 1);   // the slack as the row's status says
        EXPECT_EQ(status[4], 3);
        EXPECT_EQ(status[2], 1);   // the row dual
    }
}

TEST(QpSimplexStart, HeadTakesNoMoreColumnsThanRows) {
    QpCase p(2);
    make_tinyqp(p);
    Problem *k = open_kkt(p);
    // All seven columns claim to be basic but there are four rows: the head fills in column order
    // and the other three get position -1.
    const std::vector<int> status(7, 1);
    std::vector<int> head(4, -1);
    k->qp_work->brokenPair = 2;
    qpx_build_head(k, k->qp_work, status.data(), head.data(), k->qp_work->headPos);
    EXPECT_EQ(head, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(std::vector<int>(k->qp_work->headPos, k->qp_work->headPos + 7),
              (std::vector<int>{0, 1, 2, 3, -1, -1, -1}));
    EXPECT_EQ(k->qp_work->brokenPair, -1);
}

// Counts its calls and fails: the QP simplex must then fall back.
int g_start_calls = 0;
int failing_start(Environment *, Problem *, int) {
    ++g_start_calls;
    return 1001;
}

TEST(QpSimplexStart, FailingStartLpFallsBackToTheCrash) {
    QpCase p(2);
    make_tinyqp(p);
    Problem *k = open_kkt(p);
    const int n = k->data->cols, m = k->data->rows;
    std::vector<int> crash(n), crash_head(m);
    // The reference result; the arrays handed to qpx_install_start begin at -1, so equality shows
    // that the fallback wrote them in full.
    qpx_crash_basis(p.env, p.lp, k, crash.data(), crash_head.data());
    std::vector<int> status(n, -1), head(m, -1);
    g_start_calls = 0;
    qpx_install_start(p.env, p.lp, k, status.data(), head.data(), 0, 0, failing_start);
    EXPECT_EQ(g_start_calls, 1);
    EXPECT_EQ(status, crash);
    EXPECT_EQ(head, crash_head);
    const QpSimplexWork *w = k->qp_work;
    // The checkpoint covers the three primal positions x1, x2 and the slack, not the duals.
    EXPECT_EQ(std::vector<int>(w->checkpointStatus, w->checkpointStatus + 3),
              std::vector<int>(crash.begin(), crash.begin() + 3));
    EXPECT_EQ(w->checkpointEntering, -1);
}

TEST(QpSimplexStart, AdvancedKeepsTheProgramsBasis) {
    QpCase p(2);
    make_tinyqp(p);
    Problem *k = open_kkt(p);
    SolutionState *sol = k->solution;
    // A complete basis: four basic columns for four rows, with one side of each complementary pair
    // basic (x1, x2 and the slack's complement) and the row dual basic.
    const std::vector<int> basis = {1, 1, 0, 1, 3, 3, 1};
    std::copy(basis.begin(), basis.end(), sol->cstat);
    sol->basis_valid = 1;
    ASSERT_TRUE(lp_has_qp_simplex_basis(k));
    const int owned = p.env->owned_count;
    g_start_calls = 0;
    // The first flag asks for the advanced start, so the start callback is not called and the
    // statuses, passed in place, stay as they are. basis_valid is cleared all the same.
    qpx_install_start(p.env, p.lp, k, sol->cstat, sol->head, 1, 0, failing_start);
    EXPECT_EQ(g_start_calls, 0);
    EXPECT_EQ(std::vector<int>(sol->cstat, sol->cstat + 7), basis);
    EXPECT_EQ(sol->basis_valid, 0);
    EXPECT_EQ(p.env->owned_count, owned);
}

// min -x1 + Q over x1 + x2 >= 1, 0 <= x1 <= 10, x2 >= 0: the LP with the linear objective
// puts x1 at its upper bound; the feasibility problem has no reason to.
TEST(QpSimplexStart, StartLpWithAndWithoutObjective) {
    const struct {
        // 1 leads to the feasibility problem, 0 to the linear objective. With 0 the LP minimises
        // -x1 without Q and pushes x1 to 10, although the QP's own optimum lies well inside.
        int craind;
        bool at_upper;
    } cases[] = {{1, false}, {0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.craind);
        QpCase p(2, {}, {0, 0}, {10, kInf});
        make_tinyqp(p, {-1, 0});
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
        QVRsetintparam(p.env, QVR_PARAM_CRAIND, c.craind);
        QVRsetintparam(p.env, QVR_PARAM_BASINTERVAL, 100);
        QVRsetintparam(p.env, QVR_PARAM_PREIND, 1);
        QVRsetintparam(p.env, QVR_PARAM_XXXIND, 0);
        Problem *k = open_kkt(p);
        // Counted after open_kkt, so that the comparison below covers the start LP alone.
        const int owned = p.env->owned_count;
        std::vector<int> status(k->data->cols, -1), head(k->data->rows, -1);
        qpx_install_start(p.env, p.lp, k, status.data(), head.data(), 0, 0, qpx_starting_basis);
        EXPECT_NE(p.results.all().find("\nUsing LP solver to compute a starting basis.\n"),
                  std::string::npos);
        EXPECT_EQ(p.env->owned_count, owned);
        ASSERT_TRUE(lp_start_has_basis(p.lp));
        EXPECT_EQ(p.lp->start->cstat[0] == 2, c.at_upper);
        // The LP's basis is kept in the QP's start record, and the KKT status of x1 is taken from
        // there.
        EXPECT_EQ(status[0], p.lp->start->cstat[0]);
        int v = 0;
        // The start LP must leave the user's parameters reading as they were set before it.
        QVRgetintparam(p.env, QVR_PARAM_CRAIND, &v);
        EXPECT_EQ(v, c.craind);
        QVRgetintparam(p.env, QVR_PARAM_BASINTERVAL, &v);
        EXPECT_EQ(v, 100);
        QVRgetintparam(p.env, QVR_PARAM_PREIND, &v);
        EXPECT_EQ(v, 1);
        QVRgetintparam(p.env, QVR_PARAM_XXXIND, &v);
        EXPECT_EQ(v, 0);
    }
}

TEST(QpSimplexStart, HybridStartLpNamesTheNetworkOptimiser) {
    QpCase p(2, {}, {0, 0}, {10, kInf});
    make_tinyqp(p, {-1, 0});
    QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
    const int owned = p.env->owned_count;
    // The last argument is the hybrid flag: it selects the network optimiser, and the message must
    // name that one alone.
    qpx_starting_basis(p.env, p.lp, 1);
    EXPECT_NE(p.results.all().find("\nUsing network simplex to compute a starting basis.\n"),
              std::string::npos);
    EXPECT_EQ(p.results.all().find("Using LP solver"), std::string::npos);
    EXPECT_EQ(p.env->owned_count, owned);
}

TEST(QpSimplexStart, StartLpOutOfMemoryLeavesNoProblem) {
    QpCase p(2, {}, {0, 0}, {10, kInf});
    make_tinyqp(p, {-1, 0});
    QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 0);
    const int owned = p.env->owned_count;
    int status = -1;
    // Steps of 7 sample the failure points, as the start LP makes many allocations; the loop ends
    // once nth lies past the last of them. The owned count is checked after every pass, so a
    // temporary problem left behind by a failure shows at the nth that caused it.
    for (long nth = 0; status != 0 && nth < 3000; nth += 7) {
        SCOPED_TRACE(nth);
        mem_fail_allocation(nth);
        status = qpx_starting_basis(p.env, p.lp, 0);
        mem_fail_allocation(-1);
        EXPECT_EQ(p.env->owned_count, owned);
    }
    EXPECT_EQ(status, 0);
}

}  // namespace
