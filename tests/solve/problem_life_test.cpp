// The life of a whole problem above the engines: the problems a problem holds (working, node,
// KKT, reduced and sifting work problems) leave it with the records their optimisers left on
// them, and every path that frees a problem frees those records through their engines. A
// record left behind is a leak, which the sanitizer build reports; the environment's list of
// problems shows the held problems themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../env/capture.h"
#include "env/env.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "presolve/presolve.h"
#include "simplex/simplex_states.h"
#include "simplex/sift_state.h"
#include "solve/problem_changes.h"
#include "solve/problem_life.h"

namespace {

int owned_problems(const Environment *env) {
    int n = 0;
    for (const OwnedObject *o = env->owned; o; o = o->next) n += o->kind == OWNED_PROBLEM;
    return n;
}

// min -x0 - x1 s.t. x0 + x1 >= 1, x0 - x1 <= 2, x1 <= 10, x0 in [0, 3], x1 >= 0 (no upper
// bound): the slack basis is infeasible for the primal (row 0) and for the dual (x1's cost).
Problem *small_lp(Environment *env, const char *name) {
    int st = 0;
    Problem *lp = QVRcreateprob(env, &st, name);
    const double obj[2] = {-1, -1}, rhs[3] = {1, 2, 10}, lb[2] = {0, 0}, ub[2] = {3, 1e30};
    const int beg[2] = {0, 2}, cnt[2] = {2, 3}, ind[5] = {0, 1, 0, 1, 2};
    const double val[5] = {1, 1, 1, -1, 1};
    EXPECT_EQ(QVRcopylp(env, lp, 2, 3, 1, obj, rhs, "GLL", beg, cnt, ind, val, lb, ub, nullptr),
              0);
    return lp;
}

// A problem an optimiser ran on: it holds the simplex's records.
Problem *solved_lp(Environment *env, const char *name) {
    Problem *lp = small_lp(env, name);
    EXPECT_EQ(QVRdualopt(env, lp), 0);
    EXPECT_TRUE(lp_holds_engine_records(lp));
    return lp;
}

// The slots of a problem that hold whole problems.
enum Held { HELD_SUB, HELD_NODE, HELD_KKT, HELD_REDUCED, HELD_SIFT_WORK };

Problem **slot_of(Problem *lp, Held h) {
    switch (h) {
    case HELD_SUB: return &lp->sub;
    case HELD_NODE: return &lp->node;
    case HELD_KKT: return &lp->qp->kkt;
    case HELD_REDUCED: return &lp->presolve->reduced;
    case HELD_SIFT_WORK: return &lp->sift->work;
    }
    return nullptr;
}

// lp with a record around the slot (a quadratic block, a presolve or a sifting record) and
// held in the slot.
void hold(Environment *env, Problem *lp, Held h, Problem *held) {
    if (h == HELD_KKT) lp->qp = alloc_zeroed<QpData>(1);
    if (h == HELD_REDUCED) lp->presolve = alloc_zeroed<PresolveData>(1);
    if (h == HELD_SIFT_WORK) {
        lp->sift = alloc_zeroed<SiftState>(1);
        lp->sift->env = env;
    }
    *slot_of(lp, h) = held;
}

struct HeldCase {
    Held held;
    ChangeCode change;   // a change that drops the held problem (or the record around it)
    const char *what;
};
const HeldCase kHeldCases[] = {
    {HELD_SUB, ChangeCode::NamesChanged, "sub"},
    {HELD_NODE, ChangeCode::NamesChanged, "node"},
    {HELD_KKT, ChangeCode::ObjCoefChanged, "kkt"},
    {HELD_REDUCED, ChangeCode::RhsChanged, "reduced"},
    {HELD_SIFT_WORK, ChangeCode::RhsChanged, "sifting work"},
};

TEST(ProblemLife, ChangesLetGoOfHeldProblemsAndTheSolveLayerFreesThem) {
    TestEnv t;
    for (const HeldCase &c : kHeldCases) {
        for (bool optimised : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (optimised ? ", optimised" : ", plain"));
            Problem *lp = small_lp(t.env, "holder");
            Problem *held = optimised ? solved_lp(t.env, c.what) : small_lp(t.env, c.what);
            hold(t.env, lp, c.held, held);
            ASSERT_EQ(owned_problems(t.env), 2);
            lp_note_change(t.env, lp, c.change);
            if (c.held == HELD_SUB || c.held == HELD_NODE || c.held == HELD_KKT) {
                EXPECT_EQ(*slot_of(lp, c.held), nullptr);
            }
            solve_apply_effects(t.env, lp);
            // One without engine records went at once; one an optimiser ran on waited on the
            // retired list for the effects.
            EXPECT_EQ(lp->retired, nullptr);
            EXPECT_EQ(owned_problems(t.env), 1);
            QVRfreeprob(t.env, &lp);
            EXPECT_EQ(owned_problems(t.env), 0);
        }
    }
    EXPECT_EQ(t.errors.all(), "");
}

TEST(ProblemLife, RetiredProblemsWaitForTheEffectsOnly) {
    TestEnv t;
    Problem *lp = small_lp(t.env, "holder");
    lp->sub = solved_lp(t.env, "sub");
    Problem *plain = small_lp(t.env, "node");
    lp->node = plain;
    lp_note_change(t.env, lp, ChangeCode::NamesChanged);
    EXPECT_EQ(lp->sub, nullptr);
    EXPECT_EQ(lp->node, nullptr);
    ASSERT_NE(lp->retired, nullptr);   // the optimised one
    EXPECT_EQ(lp->retired->retired_next, nullptr);
    EXPECT_NE(lp->stale_records & FREE_RETIRED, 0u);
    EXPECT_EQ(owned_problems(t.env), 2);
    // An export applies the effects when it ends.
    double lb[2];
    EXPECT_EQ(QVRgetlb(t.env, lp, lb, 0, 1), 0);
    EXPECT_EQ(lp->retired, nullptr);
    EXPECT_EQ(lp->stale_records, 0u);
    EXPECT_EQ(owned_problems(t.env), 1);
    QVRfreeprob(t.env, &lp);
}

TEST(ProblemLife, EveryFreeTakesTheHeldProblemsWithTheirRecords) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        TestEnv t;
        Problem *lp = solved_lp(t.env, "holder");
        for (const HeldCase &c : kHeldCases) hold(t.env, lp, c.held, solved_lp(t.env, c.what));
        lp->mip = alloc_zeroed<MipData>(1);
        lp->mip->context = alloc_zeroed<MipContext>(1);
        // A problem on the retired list, not yet freed.
        Problem *waiting = solved_lp(t.env, "waiting");
        lp_release_problem(t.env, lp, &waiting);
        ASSERT_NE(lp->retired, nullptr);
        ASSERT_EQ(owned_problems(t.env), 7);
        if (way == 0) {
            EXPECT_EQ(QVRfreeprob(t.env, &lp), 0);
            EXPECT_EQ(owned_problems(t.env), 0);
        } else if (way == 1) {
            // The environment frees what is left when it closes.
            int st = 0;
            Problem *clone = QVRcloneprob(t.env, lp, &st);
            ASSERT_EQ(st, 0);
            EXPECT_EQ(QVRdualopt(t.env, clone), 0);
            EXPECT_TRUE(lp_holds_engine_records(clone));
        } else {
            // Emptied in place, as an optimiser does when not even its packed arrays fit.
            solve_empty_problem(t.env, lp);
            EXPECT_EQ(lp_is_valid(lp), 0);
            EXPECT_EQ(owned_problems(t.env), 1);
            solve_free_problem(t.env, &lp);
            EXPECT_EQ(owned_problems(t.env), 0);
        }
    }
}

// Copying an LP over a MIP drops its MIP records, its presolve record and its working
// problems: those that hold engines' records leave with the effects of the export.
TEST(ProblemLife, CopyingAnLpOverAMipFreesItsSearchRecords) {
    for (bool context : {false, true}) {
        SCOPED_TRACE(context);
        TestEnv t;
        Capture warnings;
        QVRCHANNELptr warn = nullptr;
        QVRgetchannels(t.env, nullptr, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        QVRsetintparam(t.env, QVR_PARAM_DATACHECK, 1);
        Problem *lp = small_lp(t.env, "mip");
        ASSERT_EQ(QVRcopyctype(t.env, lp, "IC"), 0);
        lp->mip = alloc_zeroed<MipData>(1);
        if (context) lp->mip->context = alloc_zeroed<MipContext>(1);
        hold(t.env, lp, HELD_REDUCED, solved_lp(t.env, "reduced"));
        lp->sub = solved_lp(t.env, "sub");
        lp->node = small_lp(t.env, "node");
        ASSERT_EQ(owned_problems(t.env), 4);
        warnings.lines.clear();
        const double obj[1] = {1}, rhs[1] = {1}, lb[1] = {0}, ub[1] = {1};
        const int beg[1] = {0}, cnt[1] = {1}, ind[1] = {0};
        const double val[1] = {1};
        ASSERT_EQ(QVRcopylp(t.env, lp, 1, 1, 1, obj, rhs, "L", beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        EXPECT_EQ(QVRgetprobtype(t.env, lp), PROB_LP);
        EXPECT_EQ(lp->mip, nullptr);
        EXPECT_EQ(lp->presolve, nullptr);
        EXPECT_EQ(lp->sub, nullptr);
        EXPECT_EQ(lp->node, nullptr);
        EXPECT_EQ(lp->retired, nullptr);
        EXPECT_EQ(owned_problems(t.env), 1);
        EXPECT_EQ(warnings.all(), "Freeing MIP data.\n");
        QVRfreeprob(t.env, &lp);
    }
}

// The phase the model's solution queries ask about follows the simplex states: a run stopped
// in its phase 1 shows it, and a change that frees the state clears it.
TEST(ProblemLife, PhaseOneFollowsTheSimplexStates) {
    for (bool dual : {true, false}) {
        SCOPED_TRACE(dual ? "dual" : "primal");
        TestEnv t;
        Problem *lp = small_lp(t.env, "phase");
        QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
        QVRsetintparam(t.env, QVR_PARAM_ITLIM, 0);
        EXPECT_EQ(dual ? QVRdualopt(t.env, lp) : QVRprimopt(t.env, lp), 0);
        ASSERT_EQ(QVRgetstat(t.env, lp), SOLSTAT_ITLIM);
        EXPECT_TRUE(spx_in_phase1(lp));
        EXPECT_EQ(lp_soln_in_phase1(lp), 1);
        // A new column frees both states.
        const double obj[1] = {0}, lb[1] = {0}, ub[1] = {1};
        ASSERT_EQ(QVRnewcols(t.env, lp, 1, obj, lb, ub, nullptr, nullptr), 0);
        EXPECT_EQ(lp->dual, nullptr);
        EXPECT_EQ(lp->primal, nullptr);
        EXPECT_EQ(lp->simplex_phase1, 0);
        QVRsetintparam(t.env, QVR_PARAM_ITLIM, 2100000000);
        EXPECT_EQ(dual ? QVRdualopt(t.env, lp) : QVRprimopt(t.env, lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, lp), SOLSTAT_OPTIMAL);
        EXPECT_EQ(lp->simplex_phase1, spx_in_phase1(lp) ? 1 : 0);
        QVRfreeprob(t.env, &lp);
    }
}

}  // namespace
