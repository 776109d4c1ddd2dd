/*
 * Puts values by hand into the solver's records and checks what QVRgetcallbackinfo reports from
 * them, without running a solve; the first test covers storing and copying callback registrations.
 * The where code decides which record the untyped pointer is read as: a problem for the LP codes,
 * a network for 3, a CallbackInfo for the accepted codes from 101 up. Most tests first ask while a
 * record is absent and expect 1006, then attach it and ask again. Status 1003 marks a where code
 * or item that does not apply, 1002 a null environment.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../model/solved_model.h"
#include "barrier/barrier.h"
#include "env/callbacks.h"
#include "env/env.h"
#include "env/settings.h"
#include "env/threads.h"
#include "mip/mip_context.h"
#include "network/network.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"

// Only its address matters: the tests compare it and start no solve that would call it.
static int cb_a(QVRENVptr, void *, int, void *) { return 0; }

TEST(Callbacks, MipAndNetworkRegistrationRoundTrip) {
    TestEnv t;
    using Set = int (*)(QVRENVptr, QVRLpCallbackFn, void *);
    using Get = int (*)(QVRENVptr, QVRLpCallbackFn *, void **);
    // The three setters share one signature, as do the getters, so a single table drives the same
    // checks for each kind.
    struct Pair { const char *name; Set set; Get get; };
    const Pair pairs[] = {{"lp", QVRsetlpcallbackfunc, QVRgetlpcallbackfunc},
                          {"mip", QVRsetmipcallbackfunc, QVRgetmipcallbackfunc},
                          {"net", QVRsetnetcallbackfunc, QVRgetnetcallbackfunc}};
    // One distinct address per kind, so a registration that landed in another kind's slot shows up
    // as the wrong handle.
    int handle[3] = {};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(pairs[k].name);
        EXPECT_EQ(pairs[k].set(t.env, cb_a, &handle[k]), 0);
        EXPECT_EQ(pairs[k].set(nullptr, cb_a, nullptr), 1002);
        // The output pointers are null as well, so the environment has to be refused before
        // anything is written through them.
        EXPECT_EQ(pairs[k].get(nullptr, nullptr, nullptr), 1002);
    }
    // Resetting the parameters leaves the registrations alone, and a child environment
    // starts with copies of them.
    ASSERT_EQ(QVRsetdefaults(t.env), 0);
    int status = 0;
    QVRENVptr child = QVRparenv(t.env, &status);
    ASSERT_NE(child, nullptr);
    for (int k = 0; k < 3; ++k) {
        QVRLpCallbackFn fn = nullptr;
        void *h = nullptr;
        EXPECT_EQ(pairs[k].get(child, &fn, &h), 0);
        EXPECT_EQ(fn, &cb_a);
        EXPECT_EQ(h, &handle[k]);
    }
    // Each registration keeps its own words.
    for (int k = 0; k < 3; ++k) {
        QVRLpCallbackFn fn = nullptr;
        void *h = nullptr;
        EXPECT_EQ(pairs[k].get(t.env, &fn, &h), 0);
        EXPECT_EQ(fn, &cb_a);
        EXPECT_EQ(h, &handle[k]);
        // Clearing goes one kind at a time: after "lp" is cleared in round 0, round 1 must still
        // find "mip" intact.
        EXPECT_EQ(pairs[k].set(t.env, nullptr, nullptr), 0);
        EXPECT_EQ(pairs[k].get(t.env, &fn, &h), 0);
        EXPECT_EQ(fn, nullptr);
    }
    EXPECT_TRUE(t.errors.lines.empty());
}

TEST(CallbackInfo, RefusesBadWhereCodesAndEnvironment) {
    SolvedModel s(false);
    s.store_simplex();
    // Marker value: it must survive the whole loop, which shows that a refused call writes
    // nothing.
    int out = -7;
    for (int where : {0, 10, 50, 100, 112, 114, -1}) {
        SCOPED_TRACE(where);
        // Each of these items is valid under some other where code, so the 1003 must come from the
        // where code itself.
        for (int item : {1, 7, 17, 101, 103})
            EXPECT_EQ(QVRgetcallbackinfo(s.t.env, s.lp, where, item, &out), 1003);
    }
    EXPECT_EQ(out, -7);
    EXPECT_EQ(QVRgetcallbackinfo(nullptr, s.lp, 2, 7, &out), 1002);
    EXPECT_TRUE(s.t.errors.lines.empty());
}

// An LP callback that asks with the network's or the MIP search's where code gets 1006: its
// problem is not read as their records, whatever the words at their places hold (a problem
// of a kind whose number passes for a network run state, one with thread clones).
TEST(CallbackInfo, AProblemIsNotReadAsANetworkOrMipRecord) {
    SolvedModel s(false);
    s.store_simplex();
    Problem *lp = s.lp;
    // Kept so that the problem gets its real values back before the fixture is destroyed.
    const int type = lp->type, clones = lp->clone_count;
    lp->type = PROB_QP;
    lp->clone_count = 1;
    int out = -7;
    for (int where : {3, 101, 104, 111}) {
        SCOPED_TRACE(where);
        // The kind of record is checked ahead of the item: item 17 under where code 3 gives 1003
        // on a real network, but 1006 here.
        for (int item : {1, 3, 5, 7, 17, 101, 103, 122, 123})
            EXPECT_EQ(QVRgetcallbackinfo(s.t.env, lp, where, item, &out), 1006);
    }
    EXPECT_EQ(out, -7);
    lp->type = type;
    lp->clone_count = clones;
}

// The basis of the solved model, with x0 pushed 2 above its bound 10 and the basic slack of
// row 2 at -1: primal infeasibility 3. Objective x0 + 2 x1 + 3 x2 = 12 + 8 + 3.
struct InfeasibleBasis : SolvedModel {
    InfeasibleBasis() : SolvedModel(false) {
        // Must come first, as the lines below overwrite values it stores. The stored objective
        // stays at 14 while the changed basic values give 23, so a test can tell which of the two
        // was reported.
        store_simplex();
        lp->solution->xb[0] = 12;
        lp->solution->xb[1] = -1;
        lp->solution->itcnt = 9;
    }
};

// The result goes out through an untyped pointer, so the helper has to match the item's type;
// asking for a double item through info_i would write past its int.
static double info_d(SolvedModel &s, int where, int item, int expect_status = 0) {
    double v = -99;
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, s.lp, where, item, &v), expect_status);
    return v;
}
// When a refusal is expected the return value is still -99, which a caller can check to see that
// the output was left alone.
static int info_i(SolvedModel &s, int where, int item, int expect_status = 0) {
    int v = -99;
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, s.lp, where, item, &v), expect_status);
    return v;
}

TEST(CallbackInfo, PrimalSimplexItems) {
    InfeasibleBasis s;
    info_d(s, 1, 1, 1006);   // no primal simplex state yet
    s.lp->primal = alloc_zeroed<PrimalSimplexState>(1);
    spx_view_refresh(s.lp);
    // No solve runs to set the phase, so it is set by hand; it decides below whether objval is
    // read as the objective or as the infeasibility sum.
    s.lp->primal->phase = 2;
    EXPECT_DOUBLE_EQ(info_d(s, 1, 1), 14.0);          // kept objective
    EXPECT_DOUBLE_EQ(info_d(s, 1, 3), 3.0);           // measured infeasibility
    // The feasibility flag follows the phase, not the values: it is 1 in phase 2 although the
    // infeasibility just measured is 3.
    EXPECT_EQ(info_i(s, 1, 5), 1);
    EXPECT_EQ(info_i(s, 1, 7), 9);
    void *owner = nullptr;
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, s.lp, 1, 17, &owner), 0);
    EXPECT_EQ(owner, s.lp->owner);
    for (int item : {2, 6, 8, 13, 101}) info_i(s, 1, item, 1003);

    // In phase 1 objval stands for the infeasibility sum, so the objective has to be worked out
    // from the basic solution.
    s.lp->primal->phase = 1;
    EXPECT_DOUBLE_EQ(info_d(s, 1, 1), 23.0);          // objective of the basic solution
    // A sum of infeasibilities cannot be negative, so -1 can serve as the mark for a value still
    // to be measured.
    s.lp->solution->objval = -1.0;                    // phase-1 value not yet known
    EXPECT_DOUBLE_EQ(info_d(s, 1, 3), 3.0);
    EXPECT_DOUBLE_EQ(s.lp->solution->objval, 3.0);    // stored back
    EXPECT_EQ(info_i(s, 1, 5), 0);

    // Reduced costs as kept: only negative ones of nonbasic columns count.
    SolutionState *sol = s.lp->solution;
    for (int j = 0; j < 6; ++j) sol->dj[j] = 0.0;
    sol->dj[1] = -2.0;  // nonbasic
    sol->dj[4] = -0.5;  // nonbasic slack
    sol->dj[3] = 4.0;   // positive: not counted
    sol->dj[0] = -7.0;  // basic: not counted
    EXPECT_DOUBLE_EQ(info_d(s, 1, 4), 2.5);
    EXPECT_DOUBLE_EQ(cb_sum_primal_infeas(s.lp), 3.0);
}

TEST(CallbackInfo, DualSimplexItems) {
    InfeasibleBasis s;
    info_d(s, 2, 2, 1006);
    ASSERT_EQ(spx_work_alloc(s.lp, s.lp->data->slack_end, 0.01), 0);
    s.lp->dual = alloc_zeroed<DualSimplexState>(1);
    spx_view_refresh(s.lp);
    s.lp->dual->phase = 1;
    SolutionState *sol = s.lp->solution;
    for (int j = 0; j < 6; ++j) sol->dj[j] = 0.0;
    sol->dj[1] = -1.5;
    // In dual phase 1 objval stands for the dual infeasibility instead. The primal sum of 3 is
    // therefore measured from the basic values, and item 4 comes from dj, where only the -1.5
    // counts.
    sol->objval = -1.0;
    EXPECT_DOUBLE_EQ(info_d(s, 2, 2), 23.0);
    EXPECT_DOUBLE_EQ(info_d(s, 2, 3), 3.0);
    EXPECT_DOUBLE_EQ(info_d(s, 2, 4), 1.5);           // recomputed and stored back
    EXPECT_DOUBLE_EQ(sol->objval, 1.5);
    EXPECT_EQ(info_i(s, 2, 6), 0);
    EXPECT_EQ(info_i(s, 2, 7), 9);
    for (int item : {1, 5, 12, 16, 102}) info_i(s, 2, item, 1003);
    // In phase 2 objval is the objective again, so 14 is reported even though the basic values
    // still give 23.
    s.lp->dual->phase = 2;
    sol->objval = 14.0;
    EXPECT_DOUBLE_EQ(info_d(s, 2, 2), 14.0);
    EXPECT_EQ(info_i(s, 2, 6), 1);
}

TEST(CallbackInfo, CrossoverBarrierPresolveAndQpItems) {
    SolvedModel s(false);
    // Without a stored solution the crossover counters have nowhere to come from, and the output
    // keeps its marker.
    EXPECT_EQ(info_i(s, 4, 8, 1006), -99);
    s.store_simplex(1);
    SolutionState *sol = s.lp->solution;
    sol->xover_ppush = 1;
    sol->xover_pexch = 2;
    sol->xover_dpush = 3;
    sol->xover_dexch = 4;
    for (int where : {4, 5})
        for (int item = 8; item <= 11; ++item) EXPECT_EQ(info_i(s, where, item), item - 7);
    // Item 12 is the one crossover item whose source depends on the where code: psb_list for 4,
    // dsb_list for 5.
    EXPECT_EQ(info_i(s, 4, 12), sol->psb_list.length);
    EXPECT_EQ(info_i(s, 5, 12), sol->dsb_list.length);
    info_i(s, 4, 1, 1003);

    for (int where : {6, 8}) info_d(s, where, 1, 1006);
    s.lp->barrier = alloc_zeroed<BarrierData>(1);
    BarrierData *b = s.lp->barrier;
    b->problem = alloc_zeroed<BarrierProblem>(1);
    b->iterate = alloc_zeroed<BarrierIterate>(1);
    // The constant is added to both objectives: 1 + 10 = 11 for the primal and 2 + 10 = 12 for the
    // dual.
    b->problem->obj_constant = 10;
    BarrierIterate &it = *b->iterate;
    it.pobj = 1.0;
    it.dobj = 2.0;
    // Primal infeasibility is the sum of two norms, 0.25 + 0.5 = 0.75; the dual one is rd_norm
    // alone.
    it.rp_norm = 0.25;
    it.ru_norm = 0.5;
    it.rd_norm = 0.125;
    // The states are turned into flags, not copied: state 2 reads as feasible (1) and state 1 as
    // not (0).
    it.pstate = 2;
    it.dstate = 1;
    it.iter = 17;
    for (int where : {6, 8}) {
        SCOPED_TRACE(where);
        EXPECT_DOUBLE_EQ(info_d(s, where, 1), 11.0);
        EXPECT_DOUBLE_EQ(info_d(s, where, 2), 12.0);
        EXPECT_DOUBLE_EQ(info_d(s, where, 3), 0.75);
        EXPECT_DOUBLE_EQ(info_d(s, where, 4), 0.125);
        EXPECT_EQ(info_i(s, where, 5), 1);
        EXPECT_EQ(info_i(s, where, 6), 0);
        EXPECT_EQ(info_i(s, where, 7), 17);
        info_i(s, where, 8, 1003);
    }

    for (int item = 13; item <= 16; ++item) info_i(s, 7, item, 1006);
    s.lp->presolve = alloc_zeroed<PresolveData>(1);
    s.lp->presolve->rows_removed = 5;
    s.lp->presolve->cols_removed = 6;
    s.lp->presolve->agg_substitutions = 7;
    s.lp->presolve->coefs_changed = 8;
    // The counters were set to 5 to 8 in item order, so item 13 must give 5 and item 16 must give
    // 8; a swapped pair would fail.
    for (int item = 13; item <= 16; ++item) EXPECT_EQ(info_i(s, 7, item), item - 8);
    info_i(s, 7, 7, 1003);

    info_i(s, 9, 7, 1006);
    s.lp->qp_work = alloc_zeroed<QpSimplexWork>(1);
    s.lp->qp_work->phase = 2;
    sol->itcnt = 4;
    EXPECT_DOUBLE_EQ(info_d(s, 9, 1), 14.0);
    EXPECT_DOUBLE_EQ(info_d(s, 9, 2), 14.0);
    EXPECT_EQ(info_i(s, 9, 7), 4);
    // Primal feasibility only from the primal form, dual only from the dual form.
    EXPECT_EQ(info_i(s, 9, 5), 1);
    info_i(s, 9, 6, 1003);
    // The stored solution's method decides which form applies, so changing this one field swaps
    // which of items 5 and 6 is refused.
    sol->method = SOLN_DUAL;
    info_i(s, 9, 5, 1003);
    EXPECT_EQ(info_i(s, 9, 6), 1);
}

TEST(CallbackInfo, NetworkItems) {
    TestEnv t;
    int status = 0;
    QVRNETptr handle = QVRNETcreateprob(t.env, &status, "net");
    ASSERT_EQ(status, 0);
    NetProblem &net = *handle;
    net.objsen = -1;
    net.obj_sum = 5.0;
    net.obj_sum_charged = 6.0;
    net.infeas_sum = 0.5;
    net.iterations = 12;
    double d = 0;
    int i = 0;
    EXPECT_EQ(QVRgetcallbackinfo(t.env, &net, 3, 1, &d), 1006);   // no run yet
    EXPECT_EQ(QVRgetcallbackinfo(t.env, nullptr, 3, 1, &d), 1006);
    // A nonzero run state is what makes the network's items readable; 3 counts as not yet
    // feasible, 8 further down as feasible.
    net.run_state = 3;
    // The display setting picks the objective: 1 reports obj_sum, 2 obj_sum_charged. Both are
    // multiplied by objsen, so 5 becomes -5 and 6 becomes -6, while the infeasibility keeps its
    // sign.
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETDISPLAY, 1), 0);
    EXPECT_EQ(QVRgetcallbackinfo(t.env, &net, 3, 1, &d), 0);
    EXPECT_DOUBLE_EQ(d, -5.0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NETDISPLAY, 2), 0);
    EXPECT_EQ(QVRgetcallbackinfo(t.env, &net, 3, 1, &d), 0);
    EXPECT_DOUBLE_EQ(d, -6.0);
    EXPECT_EQ(QVRgetcallbackinfo(t.env, &net, 3, 3, &d), 0);
    EXPECT_DOUBLE_EQ(d, 0.5);
    EXPECT_EQ(QVRgetcallbackinfo(t.env, &net, 3, 5, &i), 0);
    EXPECT_EQ(i, 0);
    net.run_state = 8;
    EXPECT_EQ(QVRgetcallbackinfo(t.env, &net, 3, 5, &i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(QVRgetcallbackinfo(t.env, &net, 3, 7, &i), 0);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(QVRgetcallbackinfo(t.env, &net, 3, 17, &d), 1003);
    // Only a network of the asking environment is read as one.
    TestEnv other;
    EXPECT_EQ(QVRgetcallbackinfo(other.env, &net, 3, 7, &i), 1006);
}

TEST(CallbackInfo, MipItems) {
    SolvedModel s(false);   // a maximisation
    MipContext ctx{};
    ctx.nodes_done = 40;
    ctx.nodes_left = 3;
    // Held as a double but reported as an int, with the fraction cut off: 1234.9 gives 1234, not
    // 1235.
    ctx.iterations = 1234.9;
    ctx.best_bound = -20.0;
    ctx.applied[CUT_COVER] = 1;
    ctx.applied[CUT_GOMORY] = 2;
    ctx.pass_kind = 3;
    ctx.pass_done = 0.25;
    ctx.gomory_done = 0.5;
    ctx.disjunctive_done = 0.75;
    ctx.flow_mir_done = 1.0;
    CallbackInfo info{};
    info.context = &ctx;
    info.env = s.t.env;
    info.thread = 2;
    double d = 0;
    int i = -1;
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, &info, 101, 103, &i), 1006);   // no problem
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, nullptr, 101, 103, &i), 1006);
    info.presolved = s.lp;

    // Before any integer solution: the bound of the sense, no incumbent.
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, &info, 101, 101, &d), 0);
    // With no incumbent the objective is the worst value for the sense: -1e75 when maximising,
    // 1e75 when minimising.
    EXPECT_EQ(d, -1e75);
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, &info, 101, 109, &i), 0);
    EXPECT_EQ(i, 0);
    s.lp->data->objsen = 1;
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, &info, 101, 101, &d), 0);
    EXPECT_EQ(d, 1e75);
    s.lp->data->objsen = -1;

    IncumbentRecord inc{};
    inc.shared.node = 1;
    inc.shared.objective = -15.0;
    inc.shared.cutoff = -14.0;
    ctx.incumbent = &inc;
    struct IntCase { int where, item, value; };
    // The where codes vary along with the items, since a MIP item can be asked under different MIP
    // codes.
    const IntCase ints[] = {{101, 103, 40}, {102, 104, 3}, {105, 105, 1234}, {101, 108, 1},
                            {106, 115, 2},  {111, 109, 1}, {107, 113, 3},    {113, 122, 2},
                            {101, 107, 0},  {108, 120, 0}};
    for (const IntCase &c : ints) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(QVRgetcallbackinfo(s.t.env, &info, c.where, c.item, &i), 0);
        EXPECT_EQ(i, c.value);
    }
    struct DblCase { int item; double value; };
    // Objective, bound and cutoff are kept in minimising form and change sign for this
    // maximisation: -15 gives 15, -20 gives 20, -14 gives 14. The progress fractions are passed on
    // as they are.
    const DblCase dbls[] = {{101, 15.0}, {102, 20.0}, {106, 14.0},
                            {114, 0.25}, {116, 0.5},  {118, 0.75}, {121, 1.0}};
    for (const DblCase &c : dbls) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(QVRgetcallbackinfo(s.t.env, &info, 101, c.item, &d), 0);
        EXPECT_DOUBLE_EQ(d, c.value);
    }
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, &info, 101, 123, &i), 0);
    // Compared with the library's own count, because a fixed number would tie the test to the
    // environment's thread settings.
    EXPECT_EQ(i, thr_threads_for(s.t.env, THREADS_MIP));
    void *owner = nullptr;
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, &info, 101, 17, &owner), 0);
    EXPECT_EQ(owner, s.lp->owner);

    // The main cut pool's counters take over from the context's own.
    CutPool pool{};
    pool.applied[CUT_COVER] = 9;
    ctx.cut_pool = &pool;
    EXPECT_EQ(QVRgetcallbackinfo(s.t.env, &info, 101, 108, &i), 0);
    EXPECT_EQ(i, 9);
    for (int item : {1, 7, 100, 124})
        EXPECT_EQ(QVRgetcallbackinfo(s.t.env, &info, 101, item, &i), 1003);
    // inc and pool are locals declared after ctx and so are destroyed before it; clearing the
    // pointers keeps ctx from outliving what it refers to.
    ctx.incumbent = nullptr;
    ctx.cut_pool = nullptr;
}
