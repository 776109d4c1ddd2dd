/*
 * Checks the life of a problem handle: creation, refusal of bad arguments, redirection to a
 * sub-problem, cloning and release. An environment keeps its problems on an owned list; freeing a
 * problem takes it off that list, and closing the environment frees those still on it. The tests
 * read internal fields directly and set some by hand to reach states the exported calls used here
 * do not produce.
 */
#include <gtest/gtest.h>

#include "../env/capture.h"
#include "env/env.h"
#include "env/settings.h"
#include "env/memory.h"
#include "model/model.h"

namespace {

// The list also holds other kinds of object, so entries are counted by kind; an empty list gives
// 0.
int owned_problems(const Environment *env) {
    int n = 0;
    for (const OwnedObject *o = env->owned; o; o = o->next) n += o->kind == OWNED_PROBLEM;
    return n;
}

TEST(Problem, CreateGivesAnEmptyOwnedLp) {
    TestEnv t;
    // The odd start value shows that a successful create really writes 0.
    int status = -7;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "");
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(status, 0);
    const LpData *d = lp->data;
    EXPECT_EQ(d->rows, 0);
    EXPECT_EQ(d->cols, 0);
    // An empty problem still has room for one row, column and nonzero, so capacity and count
    // differ from the start.
    EXPECT_EQ(d->row_capacity, 1);
    EXPECT_EQ(d->col_capacity, 1);
    EXPECT_EQ(d->nz_capacity, 1);
    EXPECT_EQ(d->objsen, 1);
    EXPECT_EQ(lp->type, PROB_LP);
    EXPECT_EQ(lp->status, -1);
    EXPECT_EQ(lp->owner, lp);
    EXPECT_STREQ(d->name, "");
    EXPECT_EQ(d->scaling_mode, -1);
    EXPECT_EQ(d->unit_structure, -1);
    ASSERT_NE(d->cache, nullptr);
    EXPECT_EQ(d->cache->empty, 1);
    // The factor sizing starts from the environment's settings at creation.
    EXPECT_DOUBLE_EQ(lp->factor_sizing.rfile_mult, t.env->lp_settings->rfilemul);
    EXPECT_EQ(owned_problems(t.env), 1);

    // Freeing takes the address of the handle so that it can set it to null, and it also removes
    // the list entry.
    EXPECT_EQ(QVRfreeprob(t.env, &lp), 0);
    EXPECT_EQ(lp, nullptr);
    EXPECT_EQ(owned_problems(t.env), 0);
    EXPECT_EQ(t.errors.all(), "");
}

// run returns the status to compare, and a case returns -1 when the handle itself ends up in the
// wrong state.
struct FrameCase {
    const char *name;
    int (*run)(QVRENVptr env);
    int status;
    const char *message;
};

TEST(Problem, CreateAndFreeRefuseBadArguments) {
    // Static storage is zeroed, so the record is readable but fails the check that its self field
    // holds its own address.
    static QVRLPptr fake_record[32];  // zeroed: its self field is not its address
    const FrameCase cases[] = {
        {"create without a name",
         [](QVRENVptr env) {
             int st = 0;
             QVRLPptr lp = QVRcreateprob(env, &st, nullptr);
             return lp ? -1 : st;
         },
         1004, "QOVRA Error  1004: Null pointer for required data.\n"},
        {"create without an environment",
         [](QVRENVptr) {
             // Without an environment there is no channel for a message, but the status still
             // comes back through st.
             int st = 0;
             QVRLPptr lp = QVRcreateprob(nullptr, &st, "p");
             return lp ? -1 : st;
         },
         1002, ""},
        {"free with a NULL address", [](QVRENVptr env) { return QVRfreeprob(env, nullptr); }, 1004,
         "QOVRA Error  1004: Null pointer for required data.\n"},
        {"free of a NULL handle",
         [](QVRENVptr env) {
             QVRLPptr lp = nullptr;
             return QVRfreeprob(env, &lp);
         },
         0, ""},
        {"free of something that is no problem",
         [](QVRENVptr env) {
             QVRLPptr lp = reinterpret_cast<QVRLPptr>(fake_record);
             return QVRfreeprob(env, &lp);
         },
         1009, "QOVRA Error  1009: No problem exists.\n"},
        {"free without an environment",
         [](QVRENVptr) {
             QVRLPptr lp = nullptr;
             return QVRfreeprob(nullptr, &lp);
         },
         1002, ""},
        // The problem stays on its owner's list, which frees it at close.
        {"free of another environment's problem",
         [](QVRENVptr env) {
             int st = 0;
             QVRENVptr other = QVRopenQOVRA(&st);
             QVRLPptr lp = QVRcreateprob(other, &st, "theirs");
             st = QVRfreeprob(env, &lp);
             // A refused free must leave the caller's handle as it was, so a null handle here
             // counts as a failure.
             if (!lp) st = -1;
             QVRcloseQOVRA(&other);
             return st;
         },
         1009, "QOVRA Error  1009: No problem exists.\n"},
        {"free of a child's problem through the parent",
         [](QVRENVptr env) {
             int st = 0;
             // Being related is not enough: a child environment owns its problems itself, so the
             // parent is refused like a stranger. The child is freed before its parent closes.
             QVRENVptr child = QVRparenv(env, &st);
             QVRLPptr lp = QVRcreateprob(child, &st, "childs");
             st = QVRfreeprob(env, &lp);
             if (!lp) st = -1;
             QVRfreeparenv(env, &child);
             return st;
         },
         1009, "QOVRA Error  1009: No problem exists.\n"},
        {"unscale a problem that is no problem",
         [](QVRENVptr env) { return QVRunscaleprob(env, reinterpret_cast<QVRLPptr>(fake_record)); },
         1023, ""},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment for each case keeps the expected messages to that case alone.
        TestEnv t;
        EXPECT_EQ(c.run(t.env), c.status);
        EXPECT_EQ(t.errors.all(), c.message);
    }
}

TEST(Problem, CloseFreesLiveProblems) {
    TestEnv t;
    int st = 0;
    // These handles are dropped on purpose; only the owned list still leads to the problems.
    for (const char *name : {"a", "b", "c"}) ASSERT_NE(QVRcreateprob(t.env, &st, name), nullptr);
    QVRLPptr kept = QVRcreateprob(t.env, &st, "d");
    QVRLPptr sub = QVRcreateprob(t.env, &st, "d-sub");
    // The sub-problem can now be reached both through its parent and through the list, so closing
    // has to release it exactly once.
    kept->sub = sub;   // the sub-problem dies with its parent, before its own list entry
    kept->type = PROB_FIXED_MILP;
    EXPECT_EQ(owned_problems(t.env), 5);
    EXPECT_EQ(QVRcloseQOVRA(&t.env), 0);
    EXPECT_EQ(t.env, nullptr);
}

TEST(Problem, HandlesRedirectOnlyForDerivedKinds) {
    TestEnv t;
    int st = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &st, "p");
    QVRLPptr sub = QVRcreateprob(t.env, &st, "w");
    // For these types the handle stands for its sub-problem: with sub null it is invalid and a
    // query gets 1009, with sub set the check replaces h by sub. Changes are refused with 1023
    // even then.
    for (int type : {2, 3, 8, 13}) {
        SCOPED_TRACE(type);
        lp->type = type;
        lp->sub = nullptr;
        Problem *h = lp;
        EXPECT_FALSE(lp_check_handle(&h));
        // The check may rewrite h, so it is set back to lp before each use.
        EXPECT_EQ(lp_frame_query(t.env, &(h = lp)), 1009);
        lp->sub = sub;
        h = lp;
        EXPECT_TRUE(lp_check_handle(&h));
        EXPECT_EQ(h, sub);
        EXPECT_EQ(lp_frame_change(t.env, lp), 1023);
    }
    // This type passes the handle check without redirection although sub is still set, yet it does
    // not count as a single problem.
    lp->type = PROB_ZEROED_QP;
    Problem *h = lp;
    EXPECT_TRUE(lp_check_handle(&h));
    EXPECT_EQ(h, lp);
    EXPECT_FALSE(lp_is_single(lp));
    lp->type = PROB_LP;
    // A problem frees its sub along with itself, so the link is cut before the two are freed
    // separately below.
    lp->sub = nullptr;
    EXPECT_EQ(lp_frame_change(t.env, lp), 0);
    EXPECT_EQ(lp_frame_change(nullptr, lp), 1002);
    EXPECT_EQ(t.errors.all(), "");
    QVRfreeprob(t.env, &sub);
    QVRfreeprob(t.env, &lp);
}

}  // namespace

namespace {

TEST(Problem, CloneCopiesModelNamesAndTypes) {
    TestEnv t;
    int st = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &st, "orig");
    const double obj[] = {1, 2}, rhs[] = {4}, lb[] = {0, -1}, ub[] = {1e20, 3}, val[] = {1, 1};
    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
    char x[] = "x", y[] = "y", r[] = "r";
    char *cn[] = {x, y}, *rn[] = {r};
    ASSERT_EQ(QVRcopylpwnames(t.env, lp, 2, 1, -1, obj, rhs, "L", beg, cnt, ind, val, lb, ub,
                              nullptr, cn, rn),
              0);
    // The types are put in by hand, and lp->type is left alone. The array is sized by
    // col_capacity, like the other column arrays, not by the two columns in use.
    lp->data->ctype = alloc_array<char>(lp->data->col_capacity);
    lp->data->ctype[0] = 'C';
    lp->data->ctype[1] = 'I';
    QVRLPptr copy = QVRcloneprob(t.env, lp, &st);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(st, 0);
    // The original goes first, so every check below would read freed memory if the copy shared an
    // array with it.
    EXPECT_EQ(QVRfreeprob(t.env, &lp), 0);   // the copy owns its own arrays
    const LpData *d = copy->data;
    EXPECT_STREQ(d->name, "orig");
    EXPECT_EQ(d->objsen, -1);
    EXPECT_EQ(d->cols, 2);
    EXPECT_EQ(d->ub[1], 3.0);
    EXPECT_STREQ(d->colnames[1], "y");
    EXPECT_STREQ(d->rownames[0], "r");
    // The clone's type comes from the column types it copied, and only 'I' counts as
    // non-continuous, hence 1 of 2 columns.
    EXPECT_EQ(copy->type, PROB_MILP);
    EXPECT_EQ(d->num_noncontinuous, 1);

    // A zeroed Problem has no valid self field, so cloning returns null, sets 1009 and reports it.
    Problem bad{};
    EXPECT_EQ(QVRcloneprob(t.env, &bad, &st), nullptr);
    EXPECT_EQ(st, 1009);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1009: No problem exists.\n");
    QVRfreeprob(t.env, &copy);
}

}  // namespace
