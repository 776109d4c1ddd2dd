// LP presolve: the driver's summary and reduced problem, the checks of rows and columns,
// dependent rows, the pool, and the dual of a tall LP.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve_fixture.h"

namespace {

// The summary's counts follow from the fixture: one of the two copies of x + y + f = 7 goes
// together with the empty row, and the fixed f goes together with the empty e. What stays is one
// row over x and y, hence 2 nonzeros. The test does not say which of the two equal rows survives.
TEST(LpPresolve, RemovesDuplicateEmptyRowsAndFixedEmptyColumns) {
    PresolveEnv t;
    // x and y with proportional costs: the duplicate columns would merge without PRELINEAR 0.
    LpCase c = duplicate_row_case();
    c.obj[1] = 1;
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_DEPIND, 1), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PRELINEAR, 0), 0);
    // The aggregator would take the remaining equality row and its columns too.
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_AGGIND, 0), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    const std::string out = t.results.all();
    EXPECT_NE(out.find("LP Presolve eliminated 2 rows and 2 columns.\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Reduced LP has 1 rows, 2 columns, and 2 nonzeros.\n"), std::string::npos)
        << out;
    QVRLPptr red = nullptr;
    ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(QVRgetnumrows(t.env, red), 1);
    EXPECT_EQ(QVRgetnumcols(t.env, red), 2);
    // The fixed column moved into the right-hand side and the objective offset.
    EXPECT_DOUBLE_EQ(red->data->rhs[0], 4.0);
    // With f = 3 at cost 1 the offset gains 3, and the row becomes x + y = 7 - 3 = 4. The column e
    // adds nothing to the offset, because it leaves at 0.
    EXPECT_DOUBLE_EQ(red->data->obj_offset, 3.0);
    const PresolveData *p = t.lp->presolve;
    // For a column that stays, col_state is its index in the reduced problem, here 0 for x and 1
    // for y. For a removed column it holds a state code instead, so the same array serves both as
    // map and as record of how a column left.
    EXPECT_EQ(p->col_state[0], 0);
    EXPECT_EQ(p->col_state[1], 1);
    EXPECT_EQ(p->col_state[2], PCS_LP_AT_LB);
    EXPECT_EQ(p->col_state[3], PCS_LP_AT_LB);   // empty with cost 1: at its lower bound
    EXPECT_EQ(p->row_map[2], -1);
    // Freeing also resets the model's pointer, so code that tests lp->presolve for null can rely
    // on it afterwards.
    EXPECT_EQ(QVRfreepresolve(t.env, t.lp), 0);
    EXPECT_EQ(t.lp->presolve, nullptr);
}

TEST(LpPresolve, EmptyRowFeasibilityByTolerance) {
    struct Case { double rhs; int status; const char *message; };
    const Case cases[] = {
        {-1e-7, 0, ""},
        {-2e-6, 1101, "Infeasibility row 'c3':  0 <= -2e-06.\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.rhs);
        PresolveEnv t;
        // No column enters row 2, so its activity is 0 and the row reads 0 <= rhs. A right-hand
        // side of -1e-7 is accepted as zero within tolerance, while -2e-6 is a violation. The row
        // has no name of its own, so the message calls it 'c3', counting from one.
        LpCase c = duplicate_row_case();
        c.rhs[2] = k.rhs;
        ASSERT_EQ(t.load(c), 0);
        EXPECT_EQ(QVRpresolve(t.env, t.lp, 2), k.status);
        if (*k.message) {
            EXPECT_NE(t.results.all().find(k.message), std::string::npos) << t.results.all();
            // A failing presolve leaves no record behind: the pointer is null just as if presolve
            // had never run, and there is nothing for the caller to free.
            EXPECT_EQ(t.lp->presolve, nullptr);
        } else {
            EXPECT_EQ(t.results.all().find("Infeasibility"), std::string::npos);
        }
    }
}

TEST(LpPresolve, InfeasibilityCodeFollowsAllowedReductions) {
    // The codes are indexed by the value of REDUCE. The contradiction is the same in each round, a
    // lower bound of 2 above an upper bound of 1, yet it is reported as 1117 under REDUCE 1 and as
    // 1101 under REDUCE 3: the code depends on which reductions were allowed, not just on what was
    // found.
    const int expect[4] = {0, 1117, 1118, 1101};
    for (int reduce = 1; reduce <= 3; ++reduce) {
        PresolveEnv t;
        LpCase c;
        c.obj = {1};
        c.rhs = {1};
        c.sense = "L";
        c.lb = {2};
        c.ub = {1};   // contradictory bounds
        c.cols = {{{0, 1}}};
        ASSERT_EQ(t.load(c), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_REDUCE, reduce), 0);
        int status = QVRpresolve(t.env, t.lp, 2);
        if (reduce == 2) {
            // Without primal reductions the bounds are not checked; the empty-column test
            // does not apply to a column with entries, so nothing is found.
            EXPECT_EQ(status, 0);
        } else {
            EXPECT_EQ(status, expect[reduce]);
        }
    }
}

// min e over a free column e in no row, with y = b for y in [0, 1]: the empty column proves the
// dual infeasible, so the problem is infeasible (b = 5) or unbounded (b = 0.5). Dual reductions
// prove only that, with primal reductions beside them or not: "unbounded" for the first would
// be false. Every optimiser then settles it on the whole problem, except the barrier, which
// keeps presolve's "infeasible or unbounded".
TEST(LpPresolve, DualReductionsAloneNeverClaimUnboundedness) {
    for (double b : {5.0, 0.5})
        for (int reduce : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "y = " << b << " REDUCE " << reduce);
            LpCase c;
            c.obj = {1, 0};
            c.rhs = {b};
            c.sense = "E";
            c.lb = {-1e20, 0};
            c.ub = {1e20, 1};
            c.cols = {{}, {{0, 1}}};
            PresolveEnv t;
            ASSERT_EQ(t.load(c), 0);
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_REDUCE, reduce), 0);
            // The status is the same for both values of b. The empty column is seen in either
            // case, and it alone cannot tell whether y = b has a solution.
            EXPECT_EQ(QVRpresolve(t.env, t.lp, 2), 1101);
            for (int method : {1, 2, 4, 5, 6}) {
                SCOPED_TRACE(testing::Message() << "LPMETHOD " << method);
                // A fresh environment and model for each method, so that neither the record nor
                // the parameters of an earlier solve can influence the next one.
                PresolveEnv u;
                ASSERT_EQ(u.load(c), 0);
                ASSERT_EQ(QVRsetintparam(u.env, QVR_PARAM_REDUCE, reduce), 0);
                ASSERT_EQ(QVRsetintparam(u.env, QVR_PARAM_LPMETHOD, method), 0);
                ASSERT_EQ(QVRsetintparam(u.env, QVR_PARAM_THREADS, 2), 0);
                ASSERT_EQ(QVRlpopt(u.env, u.lp), 0);
                // Method 4 is the barrier and must report 4. The others give 3 for b = 5, since y
                // cannot leave [0, 1] to reach 5, and 2 for b = 0.5, where y = 0.5 is feasible and
                // e can fall without limit.
                EXPECT_EQ(QVRgetstat(u.env, u.lp), method == 4 ? 4 : b > 1 ? 3 : 2);
            }
        }
}

TEST(LpPresolve, NothingToDoFreesTheRecord) {
    PresolveEnv t;
    LpCase c;
    c.obj = {1, 1};
    c.rhs = {1, 1.5};
    c.sense = "GG";
    c.lb = {0, 0};
    c.ub = {1e20, 1e20};
    // The rows are x + y >= 1 and x + 2y >= 1.5. Each has two entries, so there is no singleton
    // row, and neither is a multiple of the other, so there is no parallel pair.
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, 2}}};
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    EXPECT_NE(t.results.all().find("No LP presolve or aggregator reductions.\n"),
              std::string::npos);
    // Starting from a pointer that is not null makes the check below meaningful: a null result
    // then proves that the call wrote its output, although there is no reduced problem to hand
    // out.
    QVRLPptr red = t.lp;
    ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
    EXPECT_EQ(red, nullptr);
    // Finding nothing is a success with status 0 but keeps no record. A caller therefore has to
    // read a null record after a good status as "solve the model as it is".
    EXPECT_EQ(t.lp->presolve, nullptr);
}

TEST(LpPresolve, EverythingEliminatedKeepsRecordWithoutReducedProblem) {
    PresolveEnv t;
    LpCase c;
    c.obj = {1};
    c.rhs = {2};
    c.sense = "L";
    c.lb = {1};
    c.ub = {1};
    // The column is fixed at 1, which turns the row x <= 2 into the empty row 0 <= 1, and that row
    // then goes too.
    c.cols = {{{0, 1}}};
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
    EXPECT_NE(t.results.all().find("All rows and columns eliminated.\n"), std::string::npos);
    // Unlike the case where nothing was found, the record stays, since it holds what was removed.
    // So a null record and a record with a null reduced problem mean different things, and callers
    // must test the record first.
    ASSERT_NE(t.lp->presolve, nullptr);
    EXPECT_EQ(t.lp->presolve->reduced, nullptr);
}

// Stores where it was called from and asks for an abort through its nonzero return value. The
// handle must point to an int that lives as long as the callback is registered.
int stop_at_once(QVRENVptr, void *, int wherefrom, void *handle) {
    *static_cast<int *>(handle) = wherefrom;
    return 1;
}

TEST(LpPresolve, CallbackAbortsWith1106) {
    PresolveEnv t;
    ASSERT_EQ(t.load(duplicate_row_case()), 0);
    int where = 0;
    QVRsetlpcallbackfunc(t.env, stop_at_once, &where);
    EXPECT_EQ(QVRpresolve(t.env, t.lp, 2), 1106);
    // The variable started at 0, so this also proves that the callback was really called, and from
    // presolve.
    EXPECT_EQ(where, 7);
    EXPECT_EQ(t.lp->presolve, nullptr);
    // An abort is an outcome of the solve rather than an error: pre_status_to_lp takes 1106,
    // returns 0 and leaves 13 as the model's status.
    EXPECT_EQ(pre_status_to_lp(t.lp, 1106), 0);
    EXPECT_EQ(t.lp->status, 13);
}

TEST(LpPresolve, RefusesMipWithLazyConstraintsUnderDualReductions) {
    PresolveEnv t;
    ASSERT_EQ(t.load(duplicate_row_case()), 0);
    Problem *lp = t.lp;
    lp->data->num_noncontinuous = 1;   // make the problem count as a MIP for the test
    int saved_type = lp->type;
    lp->type = PROB_MILP;
    UserRowPool lazy_rows{};
    lazy_rows.rcnt = 1;
    // The model only borrows this local. The pointer has to be cleared again before the test ends,
    // because lazy_rows is destroyed before t, whose destructor then frees the model.
    lp->data->lazy_constraints = &lazy_rows;
    // This check and the next are EXPECTs on purpose of order: a failing ASSERT would return at
    // once and skip the lines below that put the model back into its loaded state.
    EXPECT_EQ(pre_create(t.env, lp, -1, 0, 0, 0, 0), 1122);
    EXPECT_NE(t.errors.all().find("Must turn off dual presolve reductions (QVR_PARAM_REDUCE) "
                                  "when lazy constraints are present\n"),
              std::string::npos);
    t.env->lp_settings->reduce = 1;
    lp->data->lazy_constraints = nullptr;
    lp->type = saved_type;
    lp->data->num_noncontinuous = 0;
}

// ---- Column checks ----------------------------------------------------------------------

struct ColumnCase {
    const char *name;
    int reduce;
    double lb, ub, cost;
    bool with_entry, protect;
    // The status pre_check_column must return and the kind of entry it must push on the stack.
    int status, kind;      // kind 0: nothing recorded
    double value;          // value the column is removed at
};

TEST(PresolveChecks, ColumnChecks) {
    const ColumnCase cases[] = {
        {"nearly fixed", 3, 1, 1 + 5e-11, 2, true, false, 0, RK_FIXED, 1},
        {"nearly fixed, dual only", 2, 1, 1 + 5e-11, 2, true, false, 0, 0, 0},
        {"empty, unbounded gain", 3, 0, 1e20, -1, false, false, 1101, 0, 0},
        {"empty, bounded gain", 3, 0, 5, -1, false, false, 0, RK_AT_UPPER, 5},
        {"empty free, no cost", 3, -1e20, 1e20, 0, false, false, 0, RK_FREE_ZERO, 0},
        {"empty free, tiny cost", 3, -1e20, 1e20, 1e-7, false, false, 0, RK_FREE_ZERO, 0},
        {"empty protected", 3, 0, 5, -1, false, true, 0, 0, 0},
    };
    // Column 0 is the one under test, and pre_check_column is called on it directly, without the
    // driver, so no other reduction can remove it first. Column 1, with bounds [0, 1], keeps the
    // row from being empty when column 0 has no entry.
    for (const ColumnCase &k : cases) {
        SCOPED_TRACE(k.name);
        PresolveEnv t;
        LpCase c;
        c.obj = {k.cost, 1};
        c.rhs = {10};
        c.sense = "L";
        c.lb = {k.lb, 0};
        c.ub = {k.ub, 1};
        c.cols = {k.with_entry ? std::vector<std::pair<int, double>>{{0, 2}}
                               : std::vector<std::pair<int, double>>{},
                  {{0, 1}}};
        ASSERT_EQ(t.load(c), 0);
        t.env->lp_settings->reduce = k.reduce;
        // The optimality tolerance is pinned because one case depends on it: a cost of 1e-7 lies
        // below 1e-6 and counts as zero, so the free empty column leaves at 0 instead of proving
        // the dual infeasible.
        t.env->lp_settings->epopt = 1e-6;
        if (k.protect) {
            t.lp->protected_cols = alloc_zeroed<ProtectedColumns>(1);
            t.lp->protected_cols->count = 0;
        }
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        PresolveData *p = t.lp->presolve;
        // The mark is set in the record itself, after pre_create has built it. It must keep the
        // column in place even though the same empty column with cost -1 and bounds [0, 5] leaves
        // at 5 when it is not protected.
        if (k.protect) p->protect[0] = 2;
        pre_row_activity_bounds(p);
        int status = pre_check_column(t.env, p, p->lb[0], p->ub[0], p->obj[0], p->col_count[0], 0);
        EXPECT_EQ(status, k.status);
        if (k.status) {
            EXPECT_NE(t.results.all().find("Dual infeasible due to empty column 'x1'.\n"),
                      std::string::npos) << t.results.all();
        } else if (k.kind == 0) {
            EXPECT_EQ(p->stack, nullptr);
            EXPECT_GE(p->col_count[0], 0);
        } else {
            ASSERT_NE(p->stack, nullptr);
            EXPECT_EQ(p->stack->kind, k.kind);
            // A count of -1 marks a removed column, whereas 0 is a column that is still there but
            // empty. Code that loops over columns has to keep the two apart.
            EXPECT_EQ(p->col_count[0], -1);
            EXPECT_EQ(p->cols_removed, 1);
            // Removing a column at a value moves its share into the right-hand side and the
            // offset. The nearly fixed column leaves at 1 with entry 2 and cost 2, giving 10 - 2 =
            // 8 and an offset of 2; the empty one at 5 with cost -1 leaves 10 alone and gives -5.
            EXPECT_DOUBLE_EQ(p->rhs[0], 10 - (k.with_entry ? 2 * k.value : 0));
            EXPECT_DOUBLE_EQ(p->obj_offset, k.cost * k.value);
        }
    }
}

TEST(PresolveChecks, FixingAtInfiniteBoundAndRemovingDeadRow) {
    PresolveEnv t;
    LpCase c;
    c.obj = {1};
    c.rhs = {1};
    c.sense = "L";
    c.lb = {-1e20};
    c.ub = {1e20};
    c.cols = {{{0, 1}}};
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
    PresolveData *p = t.lp->presolve;
    // The last argument selects the upper bound. That bound is 1e20, which stands for infinity, so
    // there is no finite value to fix the column at, and the call fails instead of moving 1e20
    // into the right-hand side.
    EXPECT_EQ(pre_fix_column(t.env, p, 0, 1), 1101);
    EXPECT_NE(t.results.all().find("Column 'x1' set to infinite upper bound.\n"),
              std::string::npos);
    // Marks the row as already removed. Removing it again must succeed without counting it a
    // second time, or the totals in the summary would be too high.
    p->row_count[0] = -1;
    EXPECT_EQ(pre_remove_row(t.env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                             p->col_count, 0, 1), 0);
    EXPECT_EQ(p->rows_removed, 0);
}

// ---- Dependent rows ---------------------------------------------------------------------

TEST(PresolveChecks, DependentRowsByResidual) {
    struct Case { double delta; int status; bool removed; };
    // Row 1 is twice row 0 except for delta in its right-hand side: x + y = 1 and 2x + 2y = 2 +
    // delta. Three outcomes are possible: 5e-7 is within the tolerance of 1e-6 and one row goes,
    // 4e-4 is a contradiction, and 5e-5 lies between them, too large to drop a row and too small
    // to declare infeasibility.
    const Case cases[] = {{5e-5, 0, false}, {5e-7, 0, true}, {4e-4, 1101, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.delta);
        PresolveEnv t;
        LpCase c;
        c.obj = {1, 1, 1};
        c.rhs = {1, 2 + k.delta, 3};
        c.sense = "EEE";
        c.lb = {0, 0, 0};
        c.ub = {10, 10, 10};
        c.cols = {{{0, 1}, {1, 2}, {2, 1}}, {{0, 1}, {1, 2}}, {{2, 1}}};
        ASSERT_EQ(t.load(c), 0);
        t.env->lp_settings->eprhs = 1e-6;
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        PresolveData *p = t.lp->presolve;
        for (int early = 1; early >= 0; --early) {
            SCOPED_TRACE(early ? "early" : "late");
            // Both passes use the same record, so the two rows are brought back with their 2
            // entries each before every call. Otherwise the late pass would start with a row
            // already gone.
            p->row_count[0] = 2;
            p->row_count[1] = 2;
            p->rows_removed = 0;
            EXPECT_EQ(pre_dependent_rows(t.env, t.lp, early), k.status);
            // Either row may be the one that is dropped, so the test counts the removed rows
            // instead of naming one.
            const int removed = (p->row_count[0] < 0) + (p->row_count[1] < 0);
            EXPECT_EQ(removed, k.removed ? 1 : 0);
        }
    }
}

// ---- Pool -------------------------------------------------------------------------------

TEST(PresolvePool, BlocksOpenAtExactFillAndForLargeRequests) {
    PresolveEnv t;
    ASSERT_EQ(t.load(duplicate_row_case()), 0);
    ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
    PresolveData *p = t.lp->presolve;
    PostsolvePool *pool = p->pool;
    const int cap = pool->val_cap;
    double *first = pool->val_block;
    // One less than the capacity is the most a fresh block takes, because a request that would
    // fill it exactly already opens a new one.
    PostsolveEntry *e = pre_pool_take(p, cap - 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->val, first);
    e = pre_pool_take(p, 1);   // used + n == capacity: a new block
    ASSERT_NE(e, nullptr);
    EXPECT_NE(pool->val_block, first);
    EXPECT_EQ(pool->vals_used, 1);
    e = pre_pool_take(p, cap + 5);   // larger than a block: a block of its own size
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(pool->vals_used, cap + 5);
    // The oversized block is full, so even two values need a new block, and the count of used
    // values starts again from there.
    e = pre_pool_take(p, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(pool->vals_used, 2);
}

TEST(PresolvePool, TrimFreesOnlyEmptyBlocksAndTakesGoOnAfterIt) {
    PresolveEnv t;
    ASSERT_EQ(t.load(duplicate_row_case()), 0);
    ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
    PresolveData *p = t.lp->presolve;
    PostsolvePool *pool = p->pool;
    // Counts the blocks on the record's chain, on which entry, value and index blocks are linked
    // together.
    auto links = [&] {
        int n = 0;
        for (const PoolBlockLink *l = p->pool_blocks; l; l = l->next) ++n;
        return n;
    };
    // Nothing taken: all three first blocks go.
    ASSERT_EQ(links(), 3);
    pre_pool_trim(p);
    EXPECT_EQ(links(), 0);
    EXPECT_EQ(pool->entry_block, nullptr);
    EXPECT_EQ(pool->val_block, nullptr);
    EXPECT_EQ(pool->ind_block, nullptr);
    // A take opens new blocks; a trim then keeps them, and the entry's arrays stay valid.
    PostsolveEntry *e = pre_pool_take(p, 3);
    ASSERT_NE(e, nullptr);
    e->ind[2] = 7;
    e->val[2] = 1.5;
    EXPECT_EQ(links(), 3);
    pre_pool_trim(p);
    EXPECT_EQ(links(), 3);
    EXPECT_EQ(e->ind[2], 7);
    EXPECT_EQ(e->val[2], 1.5);
    // An entry without pairs leaves the value and index blocks empty after a trim.
    pre_pool_free(p);
    // The pool can be used again after pre_pool_free: this take opens blocks anew, and the trim
    // then leaves just the one that holds the entry.
    ASSERT_NE(pre_pool_take(p, 0), nullptr);
    pre_pool_trim(p);
    EXPECT_EQ(links(), 1);
    EXPECT_NE(pool->entry_block, nullptr);
}

TEST(PresolveData, LoadDropsTinyEntriesAndNamesRangeColumns) {
    PresolveEnv t;
    LpCase c;
    c.obj = {1, 1};
    c.rhs = {1, 2};
    c.sense = "RL";
    c.rng = {3, 0};
    c.lb = {0, 0};
    c.ub = {1, 1};
    // The two tiny entries bracket the drop threshold: 1e-13 is discarded, which leaves column 0
    // with one entry, and 1.1e-13 is kept, which leaves column 1 with two.
    c.cols = {{{0, 1e-13}, {1, 1}}, {{0, 1.1e-13}, {1, 1}}};
    c.rownames = {"a", "b"};
    ASSERT_EQ(t.load(c), 0);
    const char *cn[2] = {"u", "v"};
    // This second copy replaces the model and gives the columns names. The unnamed vectors live
    // until the end of the full expression and so outlast the call; taking their data() in an
    // earlier statement would leave dangling pointers.
    ASSERT_EQ(QVRcopylpwnames(t.env, t.lp, 2, 2, 1, c.obj.data(), c.rhs.data(), "RL",
                              std::vector<int>{0, 2}.data(), std::vector<int>{2, 2}.data(),
                              std::vector<int>{0, 1, 0, 1}.data(),
                              std::vector<double>{1e-13, 1, 1.1e-13, 1}.data(), c.lb.data(),
                              c.ub.data(), c.rng.data(), const_cast<char **>(cn),
                              const_cast<char **>(c.rownames.data())),
              0);
    ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
    const PresolveData *p = t.lp->presolve;
    // The range row is turned into an equality with an extra column that takes up the range. So
    // there are 3 columns for a model of 2, and the new one is bounded above by the range, 3.
    EXPECT_EQ(p->ncols, 3);
    EXPECT_EQ(p->sense[0], 'E');
    EXPECT_EQ(p->col_count[0], 1);
    EXPECT_EQ(p->col_count[1], 2);
    EXPECT_STREQ(p->col_names[2], "Rg0");
    EXPECT_DOUBLE_EQ(p->ub[2], 3.0);
}

// ---- Dual of a tall LP ------------------------------------------------------------------

TEST(LpPresolve, DualFormedForTallLpsOnly) {
    struct Case { int rows, cols; bool dual; };
    // The cases bracket both conditions. 5000 rows to 1250 columns is exactly four to one and gets
    // the dual; 4999 to 1249 has the ratio but a row too few; 5000 to 1251 has the rows but falls
    // just short of the ratio.
    const Case cases[] = {{5000, 1250, true}, {4999, 1249, false}, {5000, 1251, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.rows);
        PresolveEnv t;
        LpCase c;
        c.sense.assign(k.rows, 'L');
        c.rhs.assign(k.rows, 1.0);
        c.obj.assign(k.cols, -1.0);
        c.lb.assign(k.cols, 0.0);
        c.ub.assign(k.cols, 1e20);
        c.cols.resize(k.cols);
        for (int i = 0; i < k.rows; ++i) {   // two entries a row: no singleton rows
            c.cols[i % k.cols].push_back({i, 1.0 + i % 3});
            c.cols[(i + 1) % k.cols].push_back({i, 1.0 + 1e-2 * std::sqrt(i + 1.0)});   // not parallel
            // x = 1 meets every row with equality: no row is redundant over the bounds the
            // rows imply.
            c.rhs[i] = 2.0 + i % 3 + 1e-2 * std::sqrt(i + 1.0);
        }
        ASSERT_EQ(t.load(c), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREDUAL, 0), 0);
        ASSERT_EQ(QVRpresolve(t.env, t.lp, 2), 0);
        // The model is built so that no other reduction applies. Without the dual there is nothing
        // to do, and the record is freed.
        if (!k.dual) {
            EXPECT_EQ(t.lp->presolve, nullptr);
            continue;
        }
        ASSERT_NE(t.lp->presolve, nullptr);
        EXPECT_EQ(t.lp->presolve->dual_form, 1);
        EXPECT_NE(t.results.all().find("DUAL formed by presolve\n"), std::string::npos);
        const Problem *red = t.lp->presolve->reduced;
        ASSERT_NE(red, nullptr);
        // The dual swaps the dimensions and turns the minimisation into a maximisation. Columns
        // with bounds [0, infinity) need no extra dual columns and give 'L' rows, and the dual
        // value of an 'L' row in a minimisation is at most 0, hence the bounds of the new columns.
        EXPECT_EQ(red->data->rows, k.cols);
        EXPECT_EQ(red->data->cols, k.rows);
        EXPECT_EQ(red->data->objsen, -1);
        EXPECT_EQ(red->data->sense[0], 'L');
        EXPECT_DOUBLE_EQ(red->data->lb[0], -1e20);
        EXPECT_DOUBLE_EQ(red->data->ub[0], 0.0);
    }
}

TEST(PresolveBuild, DualBoundColumnsAndRowSense) {
    PresolveEnv t;
    LpCase c;
    c.obj = {1, 1};
    c.rhs = {1, 1};
    c.sense = "GG";
    c.lb = {-5, 2};
    c.ub = {0, 7};
    c.cols = {{{0, 1}, {1, 1}}, {{1, 1}}};
    c.rownames = {"r0", "r1"};
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
    PresolveData *p = t.lp->presolve;
    // Asks for the dual by hand, since a model this small would not get it through its shape.
    // pre_finish then builds the dual from the record.
    p->dual_form = 1;
    pre_row_activity_bounds(p);
    ASSERT_EQ(pre_finish(t.env, t.lp, p), 0);
    const Problem *red = p->reduced;
    ASSERT_NE(red, nullptr);
    const LpData *d = red->data;
    ASSERT_EQ(d->rows, 2);
    ASSERT_EQ(d->cols, 5);   // two row duals, z0 for column 0, z1 and w1 for column 1
    // Column 0 has upper bound 0, which only fixes a sign and becomes the sense 'G'; its lower
    // bound -5 needs z0. Column 1 has two nonzero bounds, so both get a column, z1 and w1, and its
    // row is an equality.
    EXPECT_EQ(d->sense[0], 'G');
    EXPECT_EQ(d->sense[1], 'E');
    EXPECT_STREQ(d->colnames[2], "z0");
    EXPECT_STREQ(d->colnames[3], "z1");
    EXPECT_STREQ(d->colnames[4], "w1");
    EXPECT_DOUBLE_EQ(d->obj[2], -5.0);
    // An upper bound enters with the opposite sign: w1 has objective -7 and matrix entry -1, while
    // z0 carries its lower bound -5 as it is.
    EXPECT_DOUBLE_EQ(d->obj[4], -7.0);
    EXPECT_DOUBLE_EQ(d->matval[d->matbeg[4]], -1.0);
    EXPECT_STREQ(d->colnames[0], "r0");
}

}  // namespace

namespace {

// ---- Row reductions ---------------------------------------------------------------------

TEST(PresolveRows, SingletonRowBecomesABound) {
    PresolveEnv t;
    LpCase c;
    c.obj = {1, 1};
    // Row 0 is 2x <= 3, that is x <= 1.5, which is tighter than the bound of 10. Row 1, x + y >=
    // 4, is there to show that a changed bound reaches the activities of other rows.
    c.rhs = {3, 4};
    c.sense = "LG";
    c.lb = {0, 0};
    c.ub = {10, 10};
    c.cols = {{{0, 2}, {1, 1}}, {{1, 1}}};
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
    PresolveData *p = t.lp->presolve;
    pre_row_activity_bounds(p);
    ASSERT_EQ(pre_singleton_rows(t.env, t.lp), 0);
    ASSERT_NE(p->stack, nullptr);
    EXPECT_EQ(p->stack->kind, RK_SINGLETON_UB);
    EXPECT_DOUBLE_EQ(p->stack->row.rhs, 3.0);
    EXPECT_DOUBLE_EQ(p->stack->row.col_lower, 0.0);
    // The entry holds the upper bound as the row made it, 1.5, not the 10 it replaced.
    EXPECT_DOUBLE_EQ(p->stack->row.col_upper, 1.5);
    EXPECT_DOUBLE_EQ(p->ub[0], 1.5);
    EXPECT_EQ(p->row_count[0], -1);
    EXPECT_EQ(p->rows_removed, 1);
    // Row 1's maximum activity follows the new bound: 1.5 + 10, within a hair.
    EXPECT_NEAR(p->max_act[1], 11.5, 1e-12);
}

TEST(PresolveRows, ForcingAndInfeasibleRows) {
    struct Case { double rhs; int status; };
    // With both columns at their lower bound 1 the row x + y <= rhs has a minimum activity of 2. A
    // right-hand side of 2 leaves no other point, so both columns are fixed there; 1.5 cannot be
    // reached at all.
    const Case cases[] = {{2.0, 0}, {1.5, 1101}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.rhs);
        PresolveEnv t;
        LpCase c;
        c.obj = {1, 1};
        c.rhs = {k.rhs};
        c.sense = "L";
        c.lb = {1, 1};
        c.ub = {5, 5};
        c.cols = {{{0, 1}}, {{0, 1}}};
        ASSERT_EQ(t.load(c), 0);
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        PresolveData *p = t.lp->presolve;
        pre_row_activity_bounds(p);
        ASSERT_EQ(pre_forcing_rows(t.env, t.lp), k.status);
        if (k.status) {
            EXPECT_NE(t.results.all().find("Row 'c1' infeasible, all entries at implied bounds.\n"),
                      std::string::npos);
            continue;
        }
        // Newest first: both columns at their lower bounds, then the forcing row.
        const PostsolveEntry *e = p->stack;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, RK_AT_LOWER);
        ASSERT_NE(e->prev, nullptr);
        EXPECT_EQ(e->prev->kind, RK_AT_LOWER);
        ASSERT_NE(e->prev->prev, nullptr);
        EXPECT_EQ(e->prev->prev->kind, RK_FORCING_LOW);
        EXPECT_EQ(p->col_state[0], PCS_LP_AT_LB);
        EXPECT_EQ(p->row_count[0], -1);
        EXPECT_EQ(p->cols_removed, 2);
    }
}

}  // namespace

namespace {

// ---- Column singletons ------------------------------------------------------------------

TEST(PresolveSingletons, SlackAndImpliedFreeColumns) {
    struct Case {
        const char *name;
        double ylb, yub, xub;
        int kind;      // entry pushed; 0 none
        char sense;    // the row's sense afterwards (kinds 13 and 14)
    };
    // Dropping y from x + y = 5 turns its bounds into a sense for the row. With y >= 0 the row
    // becomes x <= 5, and y <= 10 adds nothing because x >= 0 anyway. With y free below only y <=
    // 10 remains, which gives x >= -5.
    const Case cases[] = {
        {"slack leaves at its lower bound", 0, 10, 8, RK_FREE_SINGLETON, 'L'},
        {"slack leaves at its upper bound", -1e20, 10, 8, RK_IMPLIED_FREE_SINGLETON, 'G'},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        PresolveEnv t;
        LpCase c;   // x + y = 5, y a column singleton with cost 0
        c.obj = {1, 0};
        c.rhs = {5, 1};
        c.sense = "EL";
        c.lb = {0, k.ylb};
        c.ub = {k.xub, k.yub};
        c.cols = {{{0, 1}, {1, 1}}, {{0, 1}}};
        ASSERT_EQ(t.load(c), 0);
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        PresolveData *p = t.lp->presolve;
        pre_row_activity_bounds(p);
        ASSERT_EQ(pre_free_column_singletons(t.env, p), 0);
        ASSERT_NE(p->stack, nullptr);
        EXPECT_EQ(p->stack->kind, k.kind);
        EXPECT_EQ(p->col_count[1], -1);
        EXPECT_EQ(p->sense[0], k.sense);
        EXPECT_EQ(p->col_state[1], PCS_SUBSTITUTED);
    }
    // y in [0, 5] with x + y = 3 and x in [0, 2]: y lies in [1, 3], implied free.
    PresolveEnv t;
    LpCase c;
    c.obj = {1, 2};
    c.rhs = {3, 1};
    c.sense = "EL";
    c.lb = {0, 0};
    c.ub = {2, 5};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}}};
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
    PresolveData *p = t.lp->presolve;
    pre_row_activity_bounds(p);
    ASSERT_EQ(pre_substitute_columns(t.env, p), 0);
    ASSERT_NE(p->stack, nullptr);
    EXPECT_EQ(p->stack->kind, RK_SUBSTITUTED);
    EXPECT_EQ(p->row_count[0], -1);
    // A removed row's row_map value tells how it left: -2 here, where it went with the column
    // substituted out of it, against -1 for an empty row and -3 for rows gone with a dominated
    // column or into a parallel row.
    EXPECT_EQ(p->row_map[0], -2);
    EXPECT_DOUBLE_EQ(p->obj[0], -1.0);   // x's cost less y's cost along the row
    // Substituting y = 3 - x turns the cost x + 2y into 6 - x, which gives both the offset 6 and
    // x's new cost of -1.
    EXPECT_DOUBLE_EQ(p->obj_offset, 6.0);
}

}  // namespace

namespace {

// ---- Column reductions ------------------------------------------------------------------

TEST(PresolveColumns, BoundFixingAndDominatedColumns) {
    // x: cost 1, only a raising entry in an 'L' row: it goes to its lower bound.
    // y: cost 0, free below, only in 'L' rows with positive entries: dominated, and its rows
    // leave with it. z is left empty by that and goes to its lower bound.
    PresolveEnv t;
    LpCase c;
    c.obj = {1, 0, 1, -1};
    c.rhs = {4, 6, 5};
    c.sense = "LLL";
    c.lb = {2, -1e20, 0, 0};
    c.ub = {9, 1e20, 1e20, 3};
    c.cols = {{{2, 1}}, {{0, 1}, {1, 3}}, {{0, 1}, {1, 1}}, {{2, 1}}};
    ASSERT_EQ(t.load(c), 0);
    ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
    PresolveData *p = t.lp->presolve;
    pre_row_activity_bounds(p);
    ASSERT_EQ(pre_column_reductions(t.env, p, 1), 0);
    EXPECT_EQ(p->col_state[0], PCS_LP_AT_LB);
    EXPECT_EQ(p->col_state[1], PCS_MERGED);
    EXPECT_EQ(p->col_state[2], PCS_LP_AT_LB);
    // The last column gains by rising, at cost -1, but that also raises its 'L' row. The two pull
    // in opposite directions, so neither bound is certain and the column stays.
    EXPECT_EQ(p->col_count[3], 1);
    EXPECT_EQ(p->row_count[0], -1);
    EXPECT_EQ(p->row_count[1], -1);
    EXPECT_EQ(p->row_map[1], -3);
    const PostsolveEntry *e = p->stack;
    while (e && e->kind != RK_DOMINATED_MIN) e = e->prev;
    ASSERT_NE(e, nullptr);
    EXPECT_DOUBLE_EQ(e->col.lower, -1e75);
    // (-2, 0); row 0: (-1, 1), (-1, 4), (2, -1); row 1: (-1, 3), (-2, 2), (2, -1/3).
    ASSERT_EQ(e->count, 7);
    // Each row is stored solved for y: y <= 4 - z from row 0, and y <= 2 - z/3 from row 1 after
    // division by 3. The constants carry the index -1 - row, the other terms the index of their
    // column. At z = 0 the limits are 4 and 2, so y can be at most 2.
    EXPECT_DOUBLE_EQ(e->val[2], 4.0);
    EXPECT_EQ(e->ind[3], 2);
    EXPECT_EQ(e->ind[5], -2);
    EXPECT_DOUBLE_EQ(e->val[5], 2.0);
    EXPECT_DOUBLE_EQ(e->val[6], -1.0 / 3.0);
    // Without non-linear reductions the dominated column stays.
    PresolveEnv u;
    ASSERT_EQ(u.load(c), 0);
    ASSERT_EQ(pre_create(u.env, u.lp, 2, 0, 0, 0, 0), 0);
    pre_row_activity_bounds(u.lp->presolve);
    ASSERT_EQ(pre_column_reductions(u.env, u.lp->presolve, 0), 0);
    EXPECT_EQ(u.lp->presolve->col_count[1], 2);
}

}  // namespace

namespace {

TEST(PresolveRows, ParallelRows) {
    struct Case {
        const char *name;
        std::string sense;
        double b0, b1, a1;   // row 0: x + y (sense) b0; row 1: a1 x + a1 y (sense) b1
        int status, removed; // the row removed, -1 none
        char sense0;         // row 0's sense afterwards
    };
    // Row 1 has the coefficients of row 0 times a1. In the first case 2x + 2y <= 6 means x + y <=
    // 3, so row 0 with 4 is the looser one. In the second, -x - y >= -1 means x + y <= 1, which
    // together with x + y >= 1 leaves an equality.
    const Case cases[] = {
        {"looser first row", "LL", 4, 6, 2, 0, 0, 'L'},
        {"opposite rows make an equality", "GG", 1, -1, -1, 0, 1, 'E'},
        {"contradictory equalities", "EE", 1, 1.5, 1, 1101, -1, 'E'},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        PresolveEnv t;
        LpCase c;
        c.obj = {1, 1, 1};
        c.rhs = {k.b0, k.b1, 10};
        c.sense = k.sense + "L";
        c.lb = {0, 0, 0};
        c.ub = {10, 10, 10};
        // The third row, x + z <= 10, keeps columns x and y from being identical, so that only the
        // rows are parallel.
        c.cols = {{{0, 1}, {1, k.a1}, {2, 1}}, {{0, 1}, {1, k.a1}}, {{2, 1}}};
        ASSERT_EQ(t.load(c), 0);
        t.env->lp_settings->predisp = 1;
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        PresolveData *p = t.lp->presolve;
        pre_row_activity_bounds(p);
        ASSERT_EQ(pre_parallel_rows(t.env, t.lp), k.status);
        if (k.status) {
            EXPECT_NE(t.results.all().find("Constraints 'c1' and 'c2' are inconsistent.\n"),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(p->row_count[k.removed], -1);
        EXPECT_GT(p->row_count[1 - k.removed], 0);
        EXPECT_EQ(p->sense[0], k.sense0);
        if (k.sense0 == 'E') {
            ASSERT_NE(p->stack, nullptr);
            EXPECT_EQ(p->stack->kind, RK_PARALLEL_ROW);
            // Row 0 is now an equality, so the entry has to remember the 'G' it had before, along
            // with the factor -1 between the two rows.
            EXPECT_EQ(p->stack->ind[0], 'G');
            EXPECT_DOUBLE_EQ(p->stack->val[2], -1.0);
            EXPECT_EQ(p->row_map[1], -3);
        }
    }
}

}  // namespace
