/*
 * Checks the helpers that read and keep a Problem's records: the predicates over status, type,
 * start and presolve state, the growth of the model arrays, the reuse of the solution, simplex
 * work and factor records, and the freeing of the cut and lazy row pools. No model is solved here;
 * a test sets the fields by hand to put the problem in the state it needs, then asks the helper.
 * The expectations build on the assignments above them in the same test, so statements can't be
 * moved freely. The solution, start, presolve and pool records hang from the Problem, and
 * QVRfreeprob ends the life of the whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "../env/capture.h"
#include "env/env.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "model/mip_records.h"
#include "lp_builder.h"
#include "model/qconstraint.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/simplex_work.h"

namespace {

// One problem is taken through a chain of states: first the bare status, then a solution record,
// then a start with norms, and last a presolve record. Each block adds to what the earlier ones
// left behind.
TEST(StatePredicates, StatusAndSolutionTests) {
    TestEnv t;
    int st = 0;
    Problem *lp = QVRcreateprob(t.env, &st, "p");
    struct Usable { int status, flag, usable; };
    // Status 10 is usable only with the flag set, which is why it stands here twice. 11 and 13
    // stay unusable even with the flag, 6 and 20 pass without it, and 3 doesn't.
    for (Usable u : {Usable{10, 0, 0}, Usable{10, 1, 1}, Usable{11, 1, 0}, Usable{13, 1, 0},
                     Usable{6, 0, 1}, Usable{20, 0, 1}, Usable{3, 0, 0}}) {
        lp->status = u.status;
        EXPECT_EQ(lp_status_usable(lp, u.flag), u.usable) << u.status << " " << u.flag;
    }
    // The sign makes no difference to an error code: 1001 and -1217 both count as errors, while
    // 101 is a plain status.
    EXPECT_TRUE(lp_status_is_error(1001));
    EXPECT_TRUE(lp_status_is_error(-1217));
    EXPECT_FALSE(lp_status_is_error(101));
    lp->status = 4;
    EXPECT_TRUE(lp_stat_infeasible(lp));

    // The record now exists and its basis is marked valid, but with status 0 it counts only as a
    // basis. Setting the status to 1 turns the very same record into a solution with duals.
    ASSERT_EQ(lp_ensure_solution(lp, SOLN_PRIMAL), 0);
    lp->solution->basis_valid = 1;
    lp->status = 0;
    EXPECT_TRUE(lp_has_simplex_basis(lp, nullptr));
    EXPECT_FALSE(lp_has_solution(lp));
    lp->status = 1;
    EXPECT_TRUE(lp_has_solution(lp));
    EXPECT_TRUE(lp_status_optimal_exact(lp));
    EXPECT_TRUE(lp_soln_has_duals(lp));
    lp->type = PROB_QP;   // a simplex state of a QP kind belongs to the QP simplex
    EXPECT_FALSE(lp_soln_is_simplex(lp));
    EXPECT_TRUE(lp_has_qp_basic_solution(lp));
    lp->type = PROB_LP;

    ASSERT_EQ(lp_new_start(lp), 0);
    // Allocated norm arrays are not enough: lp_start_has_dnorms stays false until dnorm_count is
    // 1. Norms in turn don't make a basis, so lp_start_has_basis is still false at the end.
    lp->start->dnorm = alloc_zeroed<double>(1);
    lp->start->dnorm_head = alloc_zeroed<int>(1);
    EXPECT_FALSE(lp_start_has_dnorms(lp));
    lp->start->dnorm_count = 1;
    EXPECT_TRUE(lp_start_has_dnorms(lp));
    EXPECT_FALSE(lp_start_has_basis(lp));

    // An unfinished run keeps a presolved problem only when it has something to start from.
    lp->status = 10;
    EXPECT_TRUE(lp_keep_presolved(lp));
    // An empty presolve record turns the answer from true to false, since there is no reduced
    // problem to go on with.
    lp->presolve = alloc_zeroed<PresolveData>(1);
    EXPECT_FALSE(lp_keep_presolved(lp));
    lp->presolve->reduced = QVRcreateprob(t.env, &st, "reduced");
    EXPECT_FALSE(lp_keep_presolved(lp));
    // A reduced problem by itself isn't enough either. It needs a start with vectors in it, and x
    // with slack will do even though no basis is given.
    ASSERT_EQ(lp_new_start(lp->presolve->reduced), 0);
    lp->presolve->reduced->start->x = alloc_zeroed<double>(1);
    lp->presolve->reduced->start->slack = alloc_zeroed<double>(1);
    EXPECT_TRUE(lp_keep_presolved(lp));
    // With status 1 the run is finished, so the start no longer counts and the presolved problem
    // is let go. PRE_KEEP_LIVE overrides that and keeps it whatever the start says.
    lp->status = 1;
    EXPECT_FALSE(lp_keep_presolved(lp));
    lp->presolve->keep_state = PRE_KEEP_LIVE;
    EXPECT_TRUE(lp_keep_presolved(lp));
    lp->presolve->keep_state = PRE_KEEP_PLAIN;
    QVRfreeprob(t.env, &lp);
}

TEST(StatePredicates, KindsByType) {
    TestEnv t;
    int st = 0;
    Problem *lp = QVRcreateprob(t.env, &st, "p");
    struct Kind { int type, mip, qp, qcp, single; };
    // Each row holds a type and the expected answers of lp_is_mip, lp_is_qp, lp_is_qcp and
    // lp_is_single. The kinds overlap: type 7 is both MIP and QP, type 11 both MIP and QCP. Types
    // 5 and 8 differ in the last answer alone: both are QP, but 8 isn't single.
    const Kind kinds[] = {
        {0, 0, 0, 0, 1}, {1, 1, 0, 0, 1}, {2, 0, 0, 0, 0}, {5, 0, 1, 0, 1}, {6, 0, 0, 0, 0},
        {7, 1, 1, 0, 1}, {8, 0, 1, 0, 0},  {9, 0, 1, 0, 1}, {11, 1, 0, 1, 1}, {13, 0, 0, 1, 0},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.type);
        lp->type = k.type;
        EXPECT_EQ(lp_is_mip(lp), k.mip);
        EXPECT_EQ(lp_is_qp(lp), k.qp);
        EXPECT_EQ(lp_is_qcp(lp), k.qcp);
        EXPECT_EQ(lp_is_single(lp), k.single);
    }
    // The loop leaves type 13 on a problem that was given no quadratic constraints, so the type
    // goes back to PROB_LP before the problem is freed.
    lp->type = PROB_LP;
    QVRfreeprob(t.env, &lp);
}

TEST(ProblemData, TypeAndUnitStructureFromData) {
    TestEnv t;
    LpSpec s;
    // The rows read x0 = 0 and -x0 + x1 = -1, so the matrix holds only 1 and -1. The right-hand
    // side counts too: with rhs[1] at -1 the detection answers 1, and with 0 it answers 0 once the
    // remembered answer has been reset.
    s.sense = "EE";
    s.rhs = {0, -1};
    s.cols = {{{0, 1.0}, {1, -1.0}}, {{1, 1.0}}};
    Problem *lp = build_lp(t.env, s);
    lp_detect_unit_structure(lp);
    EXPECT_EQ(lp->data->unit_structure, 1);
    lp->data->rhs[1] = 0.0;   // the answer stands until reset
    lp_detect_unit_structure(lp);
    EXPECT_EQ(lp->data->unit_structure, 1);
    lp_reset_unit_structure(lp);
    lp_detect_unit_structure(lp);
    EXPECT_EQ(lp->data->unit_structure, 0);

    lp->qconstrs = alloc_zeroed<QConstraintSet>(1);   // counts by presence, even when empty
    lp_set_type_from_data(lp);
    EXPECT_EQ(lp->type, PROB_QCP);
    // One integer column beside the constraint set turns PROB_QCP into PROB_MIQCP. The 'C' column
    // isn't counted, so num_noncontinuous is 1. The array gets col_capacity places, not just the
    // two in use.
    lp->data->ctype = alloc_array<char>(lp->data->col_capacity);
    lp->data->ctype[0] = 'I';
    lp->data->ctype[1] = 'C';
    lp_set_type_from_data(lp);
    EXPECT_EQ(lp->type, PROB_MIQCP);
    EXPECT_EQ(lp->data->num_noncontinuous, 1);
    QVRfreeprob(t.env, &lp);
}

TEST(ProblemData, GrowthChecksItsArgumentsFirst) {
    TestEnv t;
    LpSpec s;
    s.sense = "L";
    s.cols = {{{0, 2.0}}};
    Problem *lp = build_lp(t.env, s);
    LpData *d = lp->data;
    // These locals are the caller's own copies of the model's array pointers, and lp_grow_capacity
    // takes their addresses. The array in other doesn't belong to the model, so passing it in the
    // place of obj gives 1005 and leaves the capacity as it was.
    double *obj = d->obj, *lb = d->lb, *ub = d->ub, *other = alloc_zeroed<double>(1);
    int *beg = d->matbeg, *cnt = d->matcnt;
    char *store = nullptr;
    const int ccap = d->col_capacity;
    EXPECT_EQ(lp_grow_capacity(t.env, lp, &other, nullptr, nullptr, &beg, &cnt, nullptr, nullptr,
                               &lb, &ub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               ccap + 10, 1, 1, 0, 0, 0),
              1005);
    EXPECT_EQ(d->col_capacity, ccap);
    EXPECT_EQ(lp_grow_capacity(t.env, lp, &obj, nullptr, nullptr, &beg, &cnt, nullptr, nullptr,
                               &lb, &ub, nullptr, nullptr, &store, nullptr, nullptr, nullptr,
                               ccap, 1, 1, 100, 0, 0),
              1004);   // no column names to grow
    // The pointers are right this time, but a column capacity of 0 can't hold the one column there
    // is, which gives 1007.
    EXPECT_EQ(lp_grow_capacity(t.env, lp, &obj, nullptr, nullptr, &beg, &cnt, nullptr, nullptr,
                               &lb, &ub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                               1, 1, 0, 0, 0),
              1007);
    ASSERT_EQ(lp_grow_capacity(t.env, lp, &obj, nullptr, nullptr, &beg, &cnt, nullptr, nullptr,
                               &lb, &ub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               ccap + 10, 1, 1, 0, 0, 0),
              0);
    EXPECT_EQ(d->col_capacity, ccap + 10);
    // Growing may move the arrays, so the locals passed by address must name the current ones
    // afterwards. matend wasn't passed in, yet it still marks the end of the single entry of
    // column 0.
    EXPECT_EQ(obj, d->obj);
    EXPECT_EQ(beg, d->matbeg);
    EXPECT_EQ(d->matend[0], 1);
    mem_free(&other);
    QVRfreeprob(t.env, &lp);
}

// Primal and dual simplex belong to one family: going from one to the other keeps the record with
// its head, basis flag and psb_list, while the run state diverging goes from 3 back to -1.
TEST(SubRecords, SolutionStateIsReusedWithinItsFamily) {
    TestEnv t;
    LpSpec s;
    s.sense = "LL";
    s.cols = {{{0, 1.0}}};
    Problem *lp = build_lp(t.env, s);
    ASSERT_EQ(lp_ensure_solution(lp, SOLN_PRIMAL), 0);
    SolutionState *first = lp->solution;
    first->basis_valid = 1;
    first->head[1] = 7;
    first->diverging = 3;
    ASSERT_EQ(svec_list_put(&first->psb_list, 2, 1.5), 0);
    ASSERT_EQ(lp_ensure_solution(lp, SOLN_DUAL), 0);
    EXPECT_EQ(lp->solution, first);
    EXPECT_EQ(first->method, SOLN_DUAL);
    EXPECT_EQ(first->diverging, -1);
    EXPECT_EQ(first->head[1], 7);
    EXPECT_EQ(first->basis_valid, 1);
    EXPECT_TRUE(lp_soln_has_psuperbasics(lp));
    // The barrier is another family: the basis head goes and its flag is cleared, and the four
    // vectors x, slack, pi and dj must be there.
    ASSERT_EQ(lp_ensure_solution(lp, SOLN_BARRIER), 0);
    EXPECT_EQ(lp->solution->head, nullptr);
    EXPECT_NE(lp->solution->x, nullptr);
    EXPECT_NE(lp->solution->slack, nullptr);
    EXPECT_NE(lp->solution->pi, nullptr);
    EXPECT_NE(lp->solution->dj, nullptr);
    EXPECT_EQ(lp->solution->basis_valid, 0);

    ASSERT_EQ(spx_work_alloc(lp, lp->data->slack_end, 0.01), 0);
    SimplexWork *w = lp->work;
    w->counts_valid = 1;
    w->col_flags[0] = 2;
    // The size is unchanged, so the work record and its contents are kept. Only the tolerance of
    // the new call, 0.5, replaces the 0.01, and last_enter reads -1.
    ASSERT_EQ(spx_work_alloc(lp, lp->data->slack_end, 0.5), 0);
    EXPECT_EQ(lp->work, w);
    EXPECT_EQ(w->counts_valid, 1);
    EXPECT_EQ(w->col_flags[0], 2);
    EXPECT_EQ(w->markowitz, 0.5);
    EXPECT_EQ(w->last_enter, -1);
    QVRfreeprob(t.env, &lp);
}

TEST(SubRecords, FactorRoomsFollowTheRefactorInterval) {
    struct Case { int reinv, rows, room; };
    // The rooms fit updates * min(rows, 50) + 1. REINV 11 leaves 10 updates, so 1000 rows give 10
    // * 50 + 1 = 501 and 20 rows give 10 * 20 + 1 = 201. REINV 0 is sized for 100 updates: 49 rows
    // give 4901.
    const Case cases[] = {{0, 49, 4901}, {0, 50, 5001}, {11, 1000, 501}, {11, 20, 201}};
    TestEnv t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        LpSpec s;
        s.sense = std::string(c.rows, 'E');
        s.cols = {{{0, 1.0}}};
        Problem *lp = build_lp(t.env, s);
        t.env->lp_settings->reinv = c.reinv;
        lp_size_factor_workspace(t.env, lp);
        EXPECT_EQ(lp->factor_sizing.eta_entry_room, c.room);
        EXPECT_EQ(lp->factor_sizing.u_spare_room, c.room);
        QVRfreeprob(t.env, &lp);
    }
    t.env->lp_settings->reinv = 0;
}

// The factor's sizing belongs to the problem, not to its model: a new model copied or read
// over it keeps the file multipliers a factor grew and starts the update rooms afresh.
TEST(SubRecords, FactorSizingOutlivesAReplacedModel) {
    TestEnv t;
    int status = 0;
    Problem *lp = QVRcreateprob(t.env, &status, "sizing");
    const FactorSizing grown{7.0, 6.0, 900, 800};
    struct Case {
        const char *what;
        int (*replace)(Environment *, Problem *);
    };
    const Case cases[] = {
        {"read", [](Environment *env, Problem *p) {
             return QVRreadcopyprob(env, p, (std::string(QOVRA_FIXTURES) + "/small_lp.mps").c_str(),
                                    nullptr);
         }},
        {"copied", [](Environment *env, Problem *p) {
             const double obj[1] = {1}, rhs[1] = {2}, lb[1] = {0}, ub[1] = {5}, val[1] = {1};
             const int beg[1] = {0}, cnt[1] = {1}, ind[1] = {0};
             return QVRcopylp(env, p, 1, 1, 1, obj, rhs, "L", beg, cnt, ind, val, lb, ub,
                              nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, because the replacement before it has already brought the rooms
        // from 900 and 800 down to 1.
        lp->factor_sizing = grown;
        ASSERT_EQ(c.replace(t.env, lp), 0);
        EXPECT_EQ(lp->factor_sizing.rfile_mult, 7.0);
        EXPECT_EQ(lp->factor_sizing.cfile_mult, 6.0);
        EXPECT_EQ(lp->factor_sizing.eta_entry_room, 1);
        EXPECT_EQ(lp->factor_sizing.u_spare_room, 1);
    }
    QVRfreeprob(t.env, &lp);
}

TEST(SubRecords, AutomaticIntervalLeavesRoomForUpdates) {
    // With REINV 0 the cost model decides when to refactor, so the eta file must hold more
    // than one update.
    TestEnv t;
    int interval = 0, automatic = 0;
    t.env->lp_settings->reinv = 0;
    lp_get_refactor_interval(t.env, 100, &interval, &automatic);
    EXPECT_EQ(interval, 10000);
    EXPECT_EQ(automatic, 1);
    // A fixed REINV leaves room for one update fewer than its value, so 7 gives an interval of 6.
    t.env->lp_settings->reinv = 7;
    lp_get_refactor_interval(t.env, 100, &interval, &automatic);
    EXPECT_EQ(interval, 6);
    EXPECT_EQ(automatic, 0);
    t.env->lp_settings->reinv = 0;
}

TEST(SubRecords, SetupKeepsAValidFactorOnlyUnderAdvind) {
    TestEnv t;
    LpSpec s;
    s.sense = "EEE";
    s.cols = {{{0, 1.0}}};
    Problem *lp = build_lp(t.env, s);
    // REINV 51 gives room for 50 etas, and with 3 rows the entry limit is 3 * 50 + 1 = 151.
    t.env->lp_settings->reinv = 51;
    for (int advind : {1, 0}) {
        SCOPED_TRACE(advind);
        ASSERT_EQ(lp_setup_factor(t.env, lp), 0);
        ASSERT_NE(lp->factor, nullptr);
        EXPECT_EQ(lp->factor->etas.capacity, 50);
        EXPECT_EQ(lp->factor->etas.entry_limit, 3 * 50 + 1);
        // The factor is marked valid by hand, without any factorisation, to see what the second
        // setup keeps. The mark survives with ADVIND 1 and is dropped with 0, while
        // early_refactors goes from 5 to 0 either way.
        lp->factor->valid = 1;
        lp->factor->early_refactors = 5;
        t.env->lp_settings->advind = advind;
        ASSERT_EQ(lp_setup_factor(t.env, lp), 0);
        EXPECT_EQ(lp->factor->valid, advind);
        EXPECT_EQ(lp->factor->early_refactors, 0);
    }
    QVRfreeprob(t.env, &lp);
}

}  // namespace

namespace {

TEST(MipPools, FreeingPoolsOnlyNeedsAnEnvironment) {
    TestEnv t;
    int st = 0;
    Problem *lp = QVRcreateprob(t.env, &st, "p");
    ASSERT_EQ(mip_rowpool_create(&lp->data->user_cuts), 0);
    ASSERT_EQ(mip_rowpool_create(&lp->data->lazy_constraints), 0);
    // Status 1 stands for a solved problem here. It is set after the pools are attached, so that
    // any change to it comes from the freeing calls.
    lp->status = 1;
    EXPECT_EQ(QVRfreeusercuts(t.env, lp), 0);
    EXPECT_EQ(lp->data->user_cuts, nullptr);
    EXPECT_EQ(lp->status, 1);   // cuts only guide the search
    EXPECT_EQ(QVRfreelazyconstraints(t.env, lp), 0);
    EXPECT_EQ(lp->data->lazy_constraints, nullptr);
    EXPECT_EQ(lp->status, 0);   // the model's rows changed
    // This problem has no data at all. Nothing to free counts as success, for a null problem too,
    // and reports no message; only a null environment is refused, with 1002.
    Problem bad{};
    EXPECT_EQ(QVRfreeusercuts(t.env, &bad), 0);
    EXPECT_EQ(QVRfreelazyconstraints(t.env, nullptr), 0);
    EXPECT_EQ(t.errors.all(), "");
    EXPECT_EQ(QVRfreeusercuts(nullptr, lp), 1002);
    QVRfreeprob(t.env, &lp);
}

}  // namespace
