// The MIP records of a problem: the context with its incumbent, the thread record's resolved
// settings, the work record, the derived problems with their bound rounding, and what each
// creator leaves when memory runs out.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip_fixture.h"
#include "model/lin_container.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "solve/problem_changes.h"

namespace {

// Builds small models, runs one creator of the MIP records at a time and reads back the fields it
// leaves. The records hang off the problem: the MIP data goes into lp->mip first, and the context,
// thread and work records fill slots inside it, while the sub-problem and the node problem sit
// directly in lp. Parameters are resolved when a record is created, so the tests write them into
// the environment beforehand. Later tests turn to bound rounding, to every allocation failing in
// turn, and to cloning.
MipContext *context_of(MipModel &m) {
    EXPECT_EQ(mip_data_create(m.env(), m.lp), 0);
    EXPECT_EQ(mip_context_create(m.env(), m.lp), 0);
    return m.lp->mip->context;
}

TEST(MipContext, InitialValuesAndEmphasisOnTheBound) {
    struct Case {
        int emphasis, covers, probe, cliques, mircuts;
        int want_covers, want_probe, want_cliques, want_mircuts;
    };
    // At emphasis 3 a switch of 0 is raised and another value stays. In the second row covers 0
    // becomes 2 and probe 0 becomes 3, while cliques -1 and mircuts 1 are kept; in the third row
    // cliques 0 and mircuts 0 both become 2.
    const Case cases[] = {
        {0, 0, 0, -1, 1, 0, 0, -1, 1},   // switches copied as they are
        {3, 0, 0, -1, 1, 2, 3, -1, 1},   // automatic ones raised; off and explicit kept
        {3, 2, 1, 0, 0, 2, 1, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.emphasis);
        MipModel m("IC", {1, 2}, {}, {});
        MipSettings *ms = m.env()->mip_settings;
        ms->mipemphasis = c.emphasis;
        ms->covers = c.covers;
        ms->probe = c.probe;
        ms->cliques = c.cliques;
        ms->mircuts = c.mircuts;
        const MipContext *ctx = context_of(m);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->covers, c.want_covers);
        EXPECT_EQ(ctx->probe, c.want_probe);
        EXPECT_EQ(ctx->cliques, c.want_cliques);
        EXPECT_EQ(ctx->mir_cuts, c.want_mircuts);
        // The test leaves the parameter behind this switch alone, so the expected value follows
        // from the emphasis only.
        EXPECT_EQ(ctx->gub_covers, c.emphasis == 3 ? 2 : 0);
        EXPECT_EQ(ctx->node_number_base, 1);
        EXPECT_EQ(ctx->root_infeasibilities, -1);
        EXPECT_EQ(ctx->subresult.method, -1);
        EXPECT_EQ(ctx->estimate_factor, 0.5);
        EXPECT_EQ(ctx->best_bound, 1e75);
        EXPECT_EQ(ctx->rowcopy.rows, -1);
        EXPECT_EQ(ctx->ext_columns, nullptr);
        // The incumbent record is there as soon as the context is, but holds no solution: its
        // objective reads 1e75 and its x is NULL, so callers must ask inc_exists instead of
        // testing the pointer.
        ASSERT_NE(ctx->incumbent, nullptr);
        EXPECT_FALSE(inc_exists(ctx->incumbent));
        EXPECT_EQ(inc_objective(ctx->incumbent), 1e75);
        EXPECT_EQ(inc_x(ctx->incumbent), nullptr);
        EXPECT_FALSE(mip_incumbent_present(m.lp));
    }
}

TEST(Incumbent, CreationReadsTheCutoffAndTolerances) {
    struct Case {
        int objsen, subalg, barcrossalg;
        double cutoff, tol;
    };
    // CUTLO is -50 in every row but counts only when maximising, where the sign change of the
    // minimisation form gives -1 * -50 = 50. The minimising rows keep 1e75. The tolerance needs
    // both SUBALG 4 and BARCROSSALG -1; with crossover at 1 it is 0 again.
    const Case cases[] = {
        {1, 0, 0, 1e75, 0.0},
        {-1, 0, 0, 50.0, 0.0},       // CUTLO -50 in minimisation form
        {1, 4, -1, 1e75, 1e-8},      // barrier node LPs without crossover: BAREPCOMP
        {1, 4, 1, 1e75, 0.0},
    };
    for (const Case &c : cases) {
        MipModel m("I", {1}, {}, {});
        // Sense and parameters have to be in place before inc_create, which turns them into the
        // cutoff and tolerances checked below.
        QVRchgobjsen(m.env(), m.lp, c.objsen);
        QVRsetdblparam(m.env(), QVR_PARAM_CUTLO, -50.0);
        QVRsetdblparam(m.env(), QVR_PARAM_EPINT, 1e-4);
        QVRsetintparam(m.env(), QVR_PARAM_SUBALG, c.subalg);
        QVRsetintparam(m.env(), QVR_PARAM_BARCROSSALG, c.barcrossalg);
        IncumbentRecord *inc = nullptr;
        ASSERT_EQ(inc_create(&inc, m.env(), m.lp), 0);
        EXPECT_EQ(inc->shared.node, -1);
        EXPECT_EQ(inc->entry_count, 1);
        EXPECT_EQ(inc->cols, 1);
        EXPECT_EQ(inc->epint, 1e-4);
        EXPECT_EQ(inc->objective_step, 0.0);
        EXPECT_EQ(inc_cutoff(inc), c.cutoff);
        EXPECT_EQ(inc->subproblem_tol, c.tol);
        inc_free(&inc);
        EXPECT_EQ(inc, nullptr);
        // The first call set the pointer to NULL, so this one checks that freeing an already freed
        // record does nothing.
        inc_free(&inc);
    }
}

// A change that starts the search from scratch drops the run's context, nothing else of the
// MIP data.
TEST(MipContext, RestartFreesTheContext) {
    MipModel m("I", {1}, {}, {});
    context_of(m);
    // The order stands in for the rest of the MIP data: it must survive when the context is
    // dropped.
    ASSERT_EQ(mip_order_create(&m.lp->mip->order), 0);
    solve_note_change_now(m.env(), m.lp, ChangeCode::MipSearchRestarts);
    ASSERT_NE(m.lp->mip, nullptr);
    EXPECT_EQ(m.lp->mip->context, nullptr);
    EXPECT_NE(m.lp->mip->order, nullptr);
}

// One row of the settings table: the parameters as the caller sets them, then the want_ fields
// with what the thread record must hold. Rows are filled by position, so a new field has to be
// added to each row in the same place.
struct ThreadCase {
    const char *what;
    std::vector<double> cost;
    int varsel, subalg, rins, emphasis;
    double bttol;
    int strongitlim, nodesel;
    int want_varsel, want_subalg, want_rins, want_nodesel, want_itlim;
    double want_bttol;
};

TEST(MipThread, SettingsResolvedForTheRun) {
    // VARSEL 0 becomes 1 when the objective is zero and 2 when it is not, or 4 at emphasis 1. RINS
    // 0 becomes -1, or 100 at emphasis 4, and an explicit 5 stays. Emphasis 1 moves NODESEL 1 to 2
    // and BTTOL 0.9999 to 1.0, yet leaves NODESEL 0 and BTTOL 0.5 alone. Emphasis 2 turns a strong
    // iteration limit of 0 into 100, while the explicit 7 is kept at emphasis 3.
    const ThreadCase cases[] = {
        {"zero objective", {0, 0}, 0, 0, 0, 0, 0.9999, 0, 1, 1, 2, -1, 1, 0, 0.9999},
        {"an objective", {1, 0}, 0, 0, 0, 0, 0.9999, 0, 1, 2, 2, -1, 1, 0, 0.9999},
        {"emphasis 1", {1, 0}, 0, 1, 5, 1, 0.9999, 0, 1, 4, 1, 5, 2, 0, 1.0},
        {"emphasis 1, VARSEL set", {1, 0}, 2, 0, 0, 1, 0.5, 0, 0, 2, 2, -1, 0, 0, 0.5},
        {"emphasis 2", {0, 0}, 3, 0, 0, 2, 0.9999, 0, 1, 3, 2, -1, 1, 100, 0.01},
        {"emphasis 3", {0, 0}, -1, 0, 0, 3, 0.9999, 7, 1, -1, 2, -1, 1, 7, 0.0},
        {"emphasis 4", {0, 0}, 1, 0, 0, 4, 0.9999, 0, 1, 1, 2, 100, 1, 0, 0.9999},
    };
    for (const ThreadCase &c : cases) {
        SCOPED_TRACE(c.what);
        MipModel m("IB", c.cost, {}, {});
        MipSettings *ms = m.env()->mip_settings;
        ms->varsel = c.varsel;
        ms->subalg = c.subalg;
        ms->rinsheur = c.rins;
        ms->mipemphasis = c.emphasis;
        ms->bttol = c.bttol;
        ms->strongitlim = c.strongitlim;
        ms->nodesel = c.nodesel;
        ms->mipdisplay = 5;
        // At this display level the interval of 40 is not taken over; the record's log_interval is
        // expected to be 1.
        ms->mipinterval = 40;
        ASSERT_EQ(mip_data_create(m.env(), m.lp), 0);
        ASSERT_EQ(mip_thread_create(m.env(), m.lp), 0);
        const MipThread *t = m.lp->mip->thread;
        EXPECT_EQ(t->varsel, c.want_varsel);
        EXPECT_EQ(t->subalg, c.want_subalg);
        EXPECT_EQ(t->rins_freq, c.want_rins);
        EXPECT_EQ(t->nodesel, c.want_nodesel);
        EXPECT_EQ(t->strong_itlim, c.want_itlim);
        EXPECT_EQ(t->bttol, c.want_bttol);
        EXPECT_EQ(t->log_interval, 1);
        EXPECT_EQ(t->cand_capacity, 2);
        EXPECT_EQ(t->working, 1);
        EXPECT_EQ(t->best_candidate, -1);
        ASSERT_NE(t->scratch, nullptr);
        EXPECT_EQ(t->scratch->class_bytes[0], 16u);
        EXPECT_TRUE(m.warnings.lines.empty());
    }
}

// With quadratic constraints the node LPs run by the barrier, and the variable selections that
// need an LP basis fall back to 1 with a warning.
TEST(MipThread, QuadraticConstraintsNarrowTheChoices) {
    for (int varsel : {0, 1, 2, 3, 4, -1}) {
        SCOPED_TRACE(varsel);
        MipModel m("IC", {1, 1}, {}, {});
        ASSERT_EQ(qc_set_create(&m.lp->qconstrs), 0);
        const int col = 1;
        const double one = 1.0;
        // One quadratic term, column 1 with itself, is enough to make the problem quadratically
        // constrained.
        ASSERT_EQ(qc_append(m.lp->qconstrs, 0, 1, 4.0, 'L', nullptr, nullptr, &col, &col, &one,
                            nullptr),
                  0);
        m.env()->mip_settings->varsel = varsel;
        ASSERT_EQ(mip_data_create(m.env(), m.lp), 0);
        ASSERT_EQ(mip_thread_create(m.env(), m.lp), 0);
        const MipThread *t = m.lp->mip->thread;
        EXPECT_EQ(t->subalg, 4);
        // Only -1 survives. The automatic 0 also ends at 1, although the nonzero objective would
        // otherwise have led to 2.
        EXPECT_EQ(t->varsel, varsel == -1 ? -1 : 1);
        const std::string warned =
            "Warning: Variable selection " + std::to_string(varsel) +
            " not avaliable for MIQCP problems.\n";
        // 0 and 1 reach 1 silently; a warning is due only when an explicit choice from 2 to 4 is
        // overridden. The whole text is compared, so a change of its wording has to be made here
        // too.
        EXPECT_EQ(m.warnings.all(), varsel >= 2 ? warned : "");
    }
}

TEST(MipRecords, WorkRecordAndEmptyProblem) {
    MipModel m("", {}, {}, {}, 0);
    EXPECT_TRUE(lp_objective_is_zero(m.lp));
    ASSERT_EQ(mip_data_create(m.env(), m.lp), 0);
    ASSERT_EQ(mip_thread_create(m.env(), m.lp), 0);
    // The capacity does not drop to 0 with the column count; a problem without columns still gets
    // room for one candidate.
    EXPECT_EQ(m.lp->mip->thread->cand_capacity, 1);
    EXPECT_EQ(m.lp->mip->thread->scratch->class_bytes[0], 4u);
    ASSERT_EQ(mip_work_create(m.lp), 0);
    EXPECT_EQ(m.lp->mip->work->cols, 0);
    // Making the MipData again frees the old one with its slots.
    ASSERT_EQ(mip_data_create(m.env(), m.lp), 0);
    EXPECT_EQ(m.lp->mip->thread, nullptr);
    EXPECT_EQ(m.lp->mip->work, nullptr);
    EXPECT_EQ(mip_thread_create(m.env(), nullptr), QVRERR_NULL_POINTER);
    EXPECT_EQ(mip_work_create(nullptr), QVRERR_NULL_POINTER);
    mip_data_free(m.env(), m.lp);
    EXPECT_EQ(m.lp->mip, nullptr);
    // With lp->mip gone the context has no slot to go into, so the creator refuses just as it does
    // for a NULL problem.
    EXPECT_EQ(mip_context_create(m.env(), m.lp), QVRERR_NULL_POINTER);
    EXPECT_EQ(mip_data_create(m.env(), nullptr), QVRERR_NULL_POINTER);

    MipModel q("II", {}, {}, {});
    // The diagonal is all zero, yet the objective no longer counts as zero: having a quadratic
    // part is enough, whatever its values.
    const double diag[2] = {0, 0};
    ASSERT_EQ(QVRcopyqpsep(q.env(), q.lp, diag), 0);
    EXPECT_FALSE(lp_objective_is_zero(q.lp));
}

TEST(MipRecords, IntegerBoundsRounding) {
    struct Case {
        const char *what;
        char type;
        double lb, ub, want_lb, want_ub;
        bool warned;
    };
    // Rounding goes inward, so the range never gains an integer point: 0.5 to 2.5 becomes 1 to 2.
    // A bound within EPINT of an integer snaps to it without a warning, so -3.0000001 becomes -3
    // and not -4 or -2. Types 'C' and 'S' are not touched, nor are infinite bounds.
    const Case cases[] = {
        {"within EPINT", 'I', -3.0000001, 7.999999, -3, 8, false},
        {"beyond EPINT", 'I', 0.5, 2.5, 1, 2, true},
        {"zero untouched", 'B', 0.0, 0.0, 0.0, 0.0, false},
        {"semi-integer", 'N', 1.5, 3.5, 2, 3, true},
        {"continuous", 'C', 0.5, 2.5, 0.5, 2.5, false},
        {"semi-continuous", 'S', 0.5, 2.5, 0.5, 2.5, false},
        {"infinite", 'I', -1e20, 1e20, -1e20, 1e20, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty model is enough, since the function works on the arrays passed in and needs
        // only the environment.
        MipModel m("", {}, {}, {}, 0);
        // The second entry is an integer column with fractional bounds. It lies outside the first
        // call's count of 1 and inside the second call's count of 2.
        double lb[2] = {c.lb, 1.2}, ub[2] = {c.ub, 4.7};
        const char ctype[2] = {c.type, 'I'};
        EXPECT_EQ(mip_round_integer_bounds(m.env(), lb, ub, ctype, 1), 0);
        EXPECT_EQ(lb[0], c.want_lb);
        EXPECT_EQ(ub[0], c.want_ub);
        EXPECT_EQ(lb[1], 1.2);   // beyond the count
        EXPECT_EQ(m.warnings.all(),
                  c.warned ? "Warning:  Non-integral bounds for integer variables rounded.\n" : "");
        // Drops the first call's warning so that the count below covers the second call alone.
        m.clear();
        // The first entry was already rounded in place, so the warning now comes from the second,
        // where 1.2 and 4.7 both move.
        EXPECT_EQ(mip_round_integer_bounds(m.env(), lb, ub, ctype, 2), 0);
        EXPECT_EQ(count_of(m.warnings.all(), "Non-integral bounds"), 1);   // once for both
    }
}

// The working copy of a relaxed type: unfixed binaries get [0, 1], integer bounds are rounded,
// the model and names are the problem's; the node problem keeps the binaries' bounds.
TEST(MipRecords, DerivedProblems) {
    // Column 0 is an unfixed binary with upper bound 5, cut to 1 in the copy; column 1 is a binary
    // fixed at 1 and stays so; column 2 rounds from [0.5, 2.5] to [1, 2]; column 3 is continuous
    // and keeps the same fractional bounds.
    MipModel m("BBIC", {1, 2, 3, 4}, {0, 1, 0.5, 0.5}, {5, 1, 2.5, 2.5});
    ASSERT_EQ(mip_subproblem_create(m.env(), m.lp), 0);
    Problem *sub = m.lp->sub;
    ASSERT_NE(sub, nullptr);
    // No column types at all: the copy is a plain LP, which is why the integer bounds are
    // tightened while it is made.
    EXPECT_EQ(sub->data->ctype, nullptr);
    EXPECT_EQ(std::string(sub->data->name), "mip");
    const double want_lb[4] = {0, 1, 1, 0.5}, want_ub[4] = {1, 1, 2, 2.5};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(sub->data->lb[j], want_lb[j]) << j;
        EXPECT_EQ(sub->data->ub[j], want_ub[j]) << j;
    }
    EXPECT_EQ(count_of(m.warnings.all(), "Non-integral bounds"), 1);
    EXPECT_EQ(m.lower(2), 0.5);   // the problem keeps its own bounds
    const double lb[4] = {0, 0, 0, 0}, ub[4] = {5, 5, 5, 5};
    ASSERT_EQ(mip_nodelp_create(m.env(), m.lp, lb, ub), 0);
    ASSERT_NE(m.lp->node, nullptr);
    EXPECT_EQ(std::string(m.lp->node->data->name), "nodelp");
    EXPECT_EQ(m.lp->node->type, PROB_NODE_LP);
    // The caller's 5 is taken as given for a binary, where the working copy above has 1.
    EXPECT_EQ(m.lp->node->data->ub[0], 5.0);
    EXPECT_EQ(m.lp->node->data->cols, 4);
}

// Every creator under the allocation-failure injector: each allocation it makes fails in turn;
// the creator then answers QVRERR_NO_MEMORY and leaves its slot NULL (the sanitizer build
// finds anything left behind), and succeeds again afterwards.
TEST(MipRecords, CreatorsUnderAllocationFailure) {
    struct Creator {
        const char *what;
        std::function<int(MipModel &)> make;
        // Returns an untyped pointer so that one loop can check the slots of differently typed
        // records.
        std::function<const void *(MipModel &)> slot;
    };
    const Creator creators[] = {
        {"data", [](MipModel &m) { return mip_data_create(m.env(), m.lp); },
         [](MipModel &m) -> const void * { return m.lp->mip; }},
        {"context", [](MipModel &m) { return mip_context_create(m.env(), m.lp); },
         [](MipModel &m) -> const void * { return m.lp->mip->context; }},
        {"thread", [](MipModel &m) { return mip_thread_create(m.env(), m.lp); },
         [](MipModel &m) -> const void * { return m.lp->mip->thread; }},
        {"work", [](MipModel &m) { return mip_work_create(m.lp); },
         [](MipModel &m) -> const void * { return m.lp->mip->work; }},
        {"sub-problem", [](MipModel &m) { return mip_subproblem_create(m.env(), m.lp); },
         [](MipModel &m) -> const void * { return m.lp->sub; }},
        {"node problem",
         [](MipModel &m) { return mip_nodelp_create(m.env(), m.lp, nullptr, nullptr); },
         [](MipModel &m) -> const void * { return m.lp->node; }},
    };
    for (const Creator &c : creators) {
        SCOPED_TRACE(c.what);
        long total = 0;
        {
            MipModel m("BIC", {1, 2, 3}, {}, {});
            // The other creators write into lp->mip and need it beforehand; "data" is the creator
            // that makes it.
            if (std::string(c.what) != "data") {
                ASSERT_EQ(mip_data_create(m.env(), m.lp), 0);
            }
            // Switches failures off and comes after the setup, so the count read below is that of
            // the creator under test.
            mem_fail_allocation(-1);
            ASSERT_EQ(c.make(m), 0);
            total = mem_allocations_counted();
            EXPECT_NE(c.slot(m), nullptr);
        }
        // A count of 0 would leave the loop below empty and let the test pass without testing
        // anything.
        ASSERT_GT(total, 0);
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE(k);
            // A new model for each k, so that nothing left by the previous failure can affect this
            // one.
            MipModel m("BIC", {1, 2, 3}, {}, {});
            if (std::string(c.what) != "data") {
                ASSERT_EQ(mip_data_create(m.env(), m.lp), 0);
            }
            mem_fail_allocation(k);
            const int status = c.make(m);
            // Disarmed before any check, because the checks and the retry below allocate as well.
            mem_fail_allocation(-1);
            if (status == 0) continue;   // did without that block
            EXPECT_EQ(status, QVRERR_NO_MEMORY);
            // These slots are read through lp->mip, so a failed creator must leave the MIP data
            // itself in place.
            if (std::string(c.what) != "data") {
                EXPECT_EQ(c.slot(m), nullptr);
            } else {
                EXPECT_EQ(m.lp->mip, nullptr);
            }
            // Retries on the same model, which shows that the failure left it in a usable state.
            EXPECT_EQ(c.make(m), 0);
        }
    }
}

}  // namespace

namespace {

// A clone of a MIP carries its extension constraints, its column types and sets.
TEST(MipRecords, CloneCarriesTheMipData) {
    MipModel m("IBC", {1, 2, 3}, {}, {});
    ASSERT_EQ(lin_container_ensure(m.env(), m.lp), 0);
    LinObject *o = nullptr;
    ASSERT_EQ(lin_object_create(m.env(), m.lp->data->lin, &o, nullptr, -1, 0), 0);
    ASSERT_EQ(lin_list_append(&m.lp->data->lin->objects, o), 0);
    const char type = '1';
    // One set of type '1' over columns 0 and 1 with weights 1 and 2.
    const int beg = 0, ind[2] = {0, 1};
    const double wt[2] = {1, 2};
    ASSERT_EQ(QVRcopysos(m.env(), m.lp, 1, 2, &type, nullptr, &beg, ind, wt), 0);
    int status = 0;
    QVRLPptr copy = QVRcloneprob(m.env(), m.lp, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(copy->data->lin, nullptr);
    // The clone needs a container of its own; with a shared one, freeing the clone would take the
    // original's constraints along.
    EXPECT_NE(copy->data->lin, m.lp->data->lin);
    EXPECT_EQ(QVRgetnumlin(m.env(), copy), 1);
    EXPECT_EQ(QVRgetprobtype(m.env(), copy), 1);
    EXPECT_EQ(QVRgetnumsos(m.env(), copy), 1);
    // Binaries are counted apart from general integers, so "IBC" gives one of each.
    EXPECT_EQ(QVRgetnumint(m.env(), copy), 1);
    EXPECT_EQ(QVRgetnumbin(m.env(), copy), 1);
    QVRfreeprob(m.env(), &copy);
}

}  // namespace
