/*
 * Checks which derived records of a problem are dropped or marked stale after a change code is
 * noted on it. One helper builds a small problem with its records present and current, and another
 * turns their state into a string of letters, empty when nothing is lost. The main test notes one
 * code on a fresh problem, applies the effects and compares that string with a table. Two further
 * tests cover a protected presolve record and a start held by a subproblem.
 */
#include <gtest/gtest.h>

#include <string>

#include "../env/capture.h"
#include "model/iis.h"
#include "barrier/barrier.h"
#include "env/env.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "simplex/row_matrix.h"
#include "lp_builder.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_states.h"
#include "simplex/sift_state.h"
#include "simplex/simplex_work.h"
#include "solve/problem_changes.h"

namespace {

// A problem holding every derived record, each in its current state.
Problem *make_full_problem(Environment *env) {
    LpSpec s;
    s.sense = "LE";
    s.rhs = {1, 1};
    s.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, -1.0}}};
    Problem *lp = build_lp(env, s);
    int st = 0;
    // Nonzero, because observe() reads a zero status as the letter T; the status of the kkt
    // problem is set to 1 below for the same reason, its letter being k.
    lp->status = 1;
    lp->sub = QVRcreateprob(env, &st, "sub");
    lp->node = QVRcreateprob(env, &st, "node");
    lp->rowmat = alloc_zeroed<RowMatrix>(1);
    lp->rowmat->valid = 1;
    lp_ensure_solution(lp, SOLN_DUAL);
    lp->solution->values_current = 1;
    lp->solution->basis_valid = 1;
    lp->dual = alloc_zeroed<DualSimplexState>(1);
    lp->dual->costs_current = 1;
    lp->dual->se = alloc_zeroed<DualSePricer>(1);
    lp->dual->se->norms_valid = 1;
    lp->primal = alloc_zeroed<PrimalSimplexState>(1);
    spx_work_alloc(lp, lp->data->slack_end, 0.01);
    lp->work->counts_valid = 1;
    lp->work->fixed_list_valid = 1;
    lp_setup_factor(env, lp);
    lp->factor->valid = 1;
    lp->iis = alloc_zeroed<IisRecord>(1);
    lp->presolve = alloc_zeroed<PresolveData>(1);
    lp->presolve->reduced = QVRcreateprob(env, &st, "reduced");
    lp->barrier = alloc_zeroed<BarrierData>(1);
    lp->mip = alloc_zeroed<MipData>(1);
    lp->mip->context = alloc_zeroed<MipContext>(1);
    lp->qp = alloc_zeroed<QpData>(1);
    lp->qp->qfactor = alloc_zeroed<QFactor>(1);
    lp->qp->kkt = QVRcreateprob(env, &st, "kkt");
    lp->qp->kkt->status = 1;
    lp->qp->kkt->kkt = alloc_zeroed<QpKktInfo>(1);
    lp->qp->kkt->kkt->bounds_current = 1;
    lp->sift = alloc_zeroed<SiftState>(1);
    lp->sift->env = env;
    lp->sift->work = QVRcreateprob(env, &st, "sift");
    lp->data->unit_structure = 1;
    lp_new_start(lp);
    lp->protected_cols = alloc_zeroed<ProtectedColumns>(1);
    lp_apply_scaling_param(env, lp, 0);   // matrix entries 1: not needed, so give factors
    lp->data->saved_row_scale = alloc_array<double>(2);
    lp->data->saved_col_scale = alloc_array<double>(lp->data->col_capacity);
    lp->data->scaling_mode = 0;
    return lp;
}

// The letters of every record that is gone or out of date; a freed record hides its flags.
std::string observe(const Problem *lp) {
    // Letters are appended in a fixed order, so the result compares with a table entry as a whole
    // string. The mip and qp records, the pricer of a kept dual record and the info of a kept kkt
    // problem are read without a null check: a change may drop what hangs below them, but not
    // these alone.
    std::string o;
    auto mark = [&](bool cond, char c) {
        if (cond) o += c;
    };
    mark(!lp->sub, 'S');
    mark(!lp->node, 'N');
    mark(lp->status == 0, 'T');
    mark(!lp->rowmat, 'R');
    mark(lp->rowmat && !lp->rowmat->valid, 'r');
    mark(!lp->solution, 'L');
    mark(lp->solution && !lp->solution->values_current, 'V');
    mark(lp->solution && !lp->solution->basis_valid, 'B');
    mark(!lp->dual, 'D');
    mark(lp->dual && !lp->dual->costs_current, 'd');
    mark(lp->dual && !lp->dual->se->norms_valid, 'n');
    mark(!lp->primal, 'P');
    mark(!lp->work, 'W');
    mark(lp->work && !lp->work->counts_valid, 'C');
    mark(lp->work && !lp->work->fixed_list_valid, 'A');
    mark(!lp->factor, 'F');
    mark(lp->factor && !lp->factor->valid, 'f');
    mark(!lp->iis, 'I');
    mark(!lp->presolve, 'E');
    mark(!lp->barrier, 'Z');
    mark(!lp->mip->context, 'M');
    mark(!lp->qp->kkt, 'K');
    mark(lp->qp->kkt && lp->qp->kkt->status == 0, 'k');
    mark(lp->qp->kkt && !lp->qp->kkt->kkt->bounds_current, 'b');
    mark(!lp->qp->qfactor, 'Q');
    mark(!lp->sift, 'X');
    mark(lp->data->unit_structure == -1, 'U');
    mark(!lp->start, 's');
    mark(!lp->protected_cols, 'p');
    mark(lp->data->scaling_mode == -1 && !lp->data->saved_col_scale, 'c');
    return o;
}

// The table is indexed by change code. Entry 57, RDPWF, means that the row matrix, dual, primal,
// work and factor records are gone while the solution, the status and the rest stay as built. An
// entry also pins what must survive, since an extra letter fails the comparison just as a missing
// one does.
TEST(ChangeBookkeeping, EveryCodeDropsExactlyItsRecords) {
    // Letters in the order of observe(); "all" drops SNTRLDPWFIEZMKX.
    const char *const expected[64] = {
        /* 0 */ "",
        /* 1 */ "SEZMU",
        /* 2 */ "SLFEZMU",
        /* 3 */ "SNTrVdCAIEZMKXU",
        /* 4 */ "SNTrVdAIEZMb",
        /* 5 */ "NTrVdCAIEZMK",
        /* 6 */ "SNTrIEZMKXU",
        /* 7 */ "SNTRLDPWFIEZMKXU",
        /* 8 */ "SNTIEZMKXU",
        /* 9 */ "SNTRLDPWFIEZMKXU",
        /* 10 */ "SNTIEZMKXU",
        /* 11 */ "SNTRLDPWFIEZMKXU",
        /* 12 */ "SNTVdEZMKQ",
        /* 13 */ "SNTVdEZMK",
        /* 14 */ "SNTVdEZMK",
        /* 15 */ "",
        /* 16 */ "SNTRLDPWFIEZMKXUspc",
        /* 17 */ "SNTRLDPWFIEZMKXU",
        /* 18 */ "SNTRLDPWFIEZMKXU",
        /* 19 */ "SNTRLDPWFIEZMKXU",
        /* 20 */ "SNTRLDPWFIEZMKXU",
        /* 21 */ "",
        /* 22 */ "",
        /* 23 */ "SN",
        /* 24 */ "SNTRLDPWFIEZMKQXUs",
        /* 25 */ "SNTRLDPWFIEZMKQXUs",
        /* 26 */ "SNTRLDPWFIEZMKQXUs",
        /* 27 */ "SNTRLDPWFIEZMKXUs",
        /* 28 */ "SNTrDPWIEZMKXU",
        /* 29 */ "SNTrLDPWFIEZMKXU",
        /* 30 */ "SNTrLDPWFIEZMKXU",
        /* 31 */ "SNTrLDPWFIEZMKXU",
        /* 32 */ "SNTrLDPWFIEZMKXU",
        /* 33 */ "SNTrLDPWFIEZMKXU",
        /* 34 */ "SNTrLDPWFIEZMKU",
        /* 35 */ "TrVDZX",
        /* 36 */ "TVDZX",
        /* 37 */ "TPZX",
        /* 38 */ "TPZX",
        /* 39 */ "TRLDPWFX",
        /* 40 */ "TRLDPWFZX",
        /* 41 */ "NTrVBdnfEZMkX",
        /* 42 */ "NTrVBdnfEZMkX",
        /* 43 */ "TrVBdnfZkX",
        /* 44 */ "n",
        /* 45 */ "TRLdnPFZ",
        /* 46 */ "TRLDPWFZX",
        /* 47 */ "TRLDPWFZX",
        /* 48 */ "",
        /* 49 */ "TRLDPWFZX",
        /* 50 */ "TRLDPWFZX",
        /* 51 */ "rVBdnCAfX",
        /* 52 */ "NTEMX",
        /* 53 */ "rVdnX",
        /* 54 */ "VdX",
        /* 55 */ "VdX",
        /* 56 */ "SNTRLDPWFIEZMKXs",
        /* 57 */ "RDPWF",
        /* 58 */ "SNTrVdCAIEZMKXU",
        /* 59 */ "",
        /* 60 */ "SNTRLDPWFIEZMKXU",
        /* 61 */ "TX",
        /* 62 */ "SNTRLDPWFIEZMKXUs",
        /* 63 */ "",
    };
    TestEnv t;
    // Code -1 has no table entry and is expected to change nothing; the conditional below keeps it
    // from being used as an index.
    for (int code = -1; code <= 63; ++code) {
        SCOPED_TRACE(code);
        Problem *lp = make_full_problem(t.env);
        // A letter already present here would blur the later comparison, so a record newly added
        // to observe() has to be filled in by make_full_problem() too.
        ASSERT_EQ(observe(lp), "");
        lp_note_change(t.env, lp, code);
        solve_apply_effects(t.env, lp);
        EXPECT_EQ(observe(lp), code < 0 ? "" : expected[code]);
        QVRfreeprob(t.env, &lp);
        int owned = 0;
        // Counts what the environment still owns once the problem is freed. This is done in each
        // round, so an object left behind by a partly dropped problem is reported under the code
        // that left it.
        for (const OwnedObject *o = t.env->owned; o; o = o->next) ++owned;
        EXPECT_EQ(owned, 0);
    }
    EXPECT_EQ(t.errors.all(), "");
}

// Each of these three codes has E in its table entry above, so a plain presolve record would be
// gone; the protected state has to keep it through both calls.
TEST(ChangeBookkeeping, ProtectedPresolveSurvivesEverything) {
    TestEnv t;
    for (int code : {7, 16, 56}) {
        Problem *lp = make_full_problem(t.env);
        lp->presolve->keep_state = PRE_KEEP_PROTECTED;
        lp_note_change(t.env, lp, code);
        solve_apply_effects(t.env, lp);
        EXPECT_NE(lp->presolve, nullptr);
        lp->presolve->keep_state = PRE_KEEP_PLAIN;
        QVRfreeprob(t.env, &lp);
    }
}

// A start held by the subproblem passes to the parent when the subproblem is dropped, but only if
// the parent has no MIP context. The two rounds differ in nothing but that context.
TEST(ChangeBookkeeping, SubProblemStartMovesToItsParent) {
    TestEnv t;
    for (bool with_context : {false, true}) {
        SCOPED_TRACE(with_context);
        Problem *lp = make_full_problem(t.env);
        // With the parent's own start gone, a basis found at the end can only have come from the
        // subproblem.
        lp_free_start(lp);
        QVRfreeprob(t.env, &lp->sub);
        int st = 0;
        lp->sub = QVRcloneprob(t.env, lp, &st);   // a working problem of the same shape
        ASSERT_EQ(lp_new_start(lp->sub), 0);
        lp->sub->start->cstat = alloc_zeroed<int>(lp->sub->data->col_capacity);
        lp->sub->start->rstat = alloc_zeroed<int>(lp->sub->data->row_capacity);
        if (!with_context) mip_context_free(t.env, lp);
        // Only the noting step is run: for code 23 it already frees the subproblem, so the start
        // has to move within this call.
        lp_note_change(t.env, lp, 23);
        EXPECT_EQ(lp->sub, nullptr);
        EXPECT_EQ(lp_start_has_basis(lp), !with_context);
        QVRfreeprob(t.env, &lp);
    }
}

}  // namespace
