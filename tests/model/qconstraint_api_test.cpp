// The quadratic-constraint exports: adding with its refusals, reading a constraint back under
// the space and surplus convention, names, deleting constraints and columns, clones, and the
// slacks and left-hand sides at a stored solution, at a MIP's incumbent and at a given x.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "model/qconstraint.h"
#include "solved_model.h"

namespace {

// An LP of n columns and no rows.
struct QcProblem {
    // The destructor body of QcProblem runs before this member is destroyed, so the problem is
    // freed while its environment is still open. Freeing through t.env relies on that order.
    TestEnv t;
    QVRLPptr lp = nullptr;
    explicit QcProblem(int n) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "qc");
        // All column counts are zero, so the single entries in val and ind, like the one rhs and
        // sense, only give the call valid pointers. Each column gets objective 1 and bounds [0,
        // 10].
        std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 10.0), val(1, 0.0);
        std::vector<int> beg(n, 0), cnt(n, 0), ind(1, 0);
        double rhs = 0;
        char sense = 'L';
        EXPECT_EQ(QVRcopylp(t.env, lp, n, 0, 1, obj.data(), &rhs, &sense, beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
    }
    ~QcProblem() { QVRfreeprob(t.env, &lp); }
    int count() { return QVRgetnumqconstrs(t.env, lp); }
    // Linear part and triples of constraint which, as "i:v ... | (r,c)v ...".
    std::string read(int which) {
        // The buffers hold 16 linear entries and 16 triples. A longer constraint would fail the
        // check on the return code below, so tests that use this helper must stay within that
        // size.
        int nl = 0, nq = 0, ls = 0, qs = 0;
        int li[16], qr[16], qc[16];
        double lv[16], qv[16], rhs = 0;
        char sense = 0;
        EXPECT_EQ(QVRgetqconstr(t.env, lp, &nl, &nq, &rhs, &sense, li, lv, 16, &ls, qr, qc, qv,
                                16, &qs, which),
                  0);
        std::string s;
        // Values are cut to whole numbers to keep the expected strings short: 2.5 would read as 2.
        // Tests that compare through this text should use whole coefficients, or a difference in
        // the fraction goes unseen.
        for (int e = 0; e < nl; ++e) s += std::to_string(li[e]) + ":" + std::to_string((int)lv[e]) + " ";
        s += "|";
        for (int e = 0; e < nq; ++e)
            s += " (" + std::to_string(qr[e]) + "," + std::to_string(qc[e]) + ")" +
                 std::to_string((int)qv[e]);
        return s;
    }
};

TEST(QcApi, AddAndReadBack) {
    QcProblem p(2);
    // The two triples are x0 x1 and its mirror x1 x0. The store folds both onto row 1, column 0
    // and adds them, so one triple of value 1 + 1 = 2 is read back below.
    const int row[] = {0, 1}, col[] = {1, 0};
    const double val[] = {1.0, 1.0};
    ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 0, 2, 1.0, 'L', nullptr, nullptr, row, col, val, "c1"),
              0);
    EXPECT_EQ(p.count(), 1);
    EXPECT_EQ(QVRgetprobtype(p.t.env, p.lp), 10);
    // The counts start at -1 so that a value the call fails to write can't pass for a result.
    int nl = -1, nq = -1, ls = -1, qs = -1, qr[2], qc[2];
    double qv[2], rhs = 0;
    char sense = 0;
    ASSERT_EQ(QVRgetqconstr(p.t.env, p.lp, &nl, &nq, &rhs, &sense, nullptr, nullptr, 0, &ls, qr,
                            qc, qv, 2, &qs, 0),
              0);
    // The linear space was 0 and its arrays null, yet the call succeeds: with no linear part
    // nothing is missing, so this isn't treated as a shortage.
    EXPECT_EQ(nl, 0);
    EXPECT_EQ(nq, 1);
    EXPECT_EQ(qs, 1);
    EXPECT_EQ(qr[0], 1);
    EXPECT_EQ(qc[0], 0);
    EXPECT_EQ(qv[0], 2.0);
    EXPECT_EQ(rhs, 1.0);
    EXPECT_EQ(sense, 'L');
    EXPECT_EQ(p.t.errors.all(), "");
    // With an integer column the type is that of a MIQCP, and back without the constraints.
    ASSERT_EQ(QVRcopyctype(p.t.env, p.lp, "IC"), 0);
    EXPECT_EQ(QVRgetprobtype(p.t.env, p.lp), 11);
    ASSERT_EQ(QVRdelqconstrs(p.t.env, p.lp, 0, 0), 0);
    EXPECT_EQ(p.count(), 0);
    // Deleting the last constraint also removes the set, so a null pointer rather than an empty
    // set stands for "no quadratic constraints". The integer column remains, and the type falls
    // back to 1 and not 0.
    EXPECT_EQ(p.lp->qconstrs, nullptr);
    EXPECT_EQ(QVRgetprobtype(p.t.env, p.lp), 1);
}

// One call to refuse: the counts and sense to pass, whether each group of arrays is given or null,
// and the expected code. A null message means that the text isn't compared, though the test still
// requires exactly one reported line.
struct RefusedAdd {
    const char *what;
    int linnzcnt, quadnzcnt;
    char sense;
    bool lin_arrays, quad_arrays;
    int bad_index;   // -1 none; else the value put at the last quadratic column
    int code;
    const char *message;
};

TEST(QcApi, RefusedAddsLeaveTheSetAlone) {
    // The cases expect the 1201 message to give the position in the quadratic list and not the
    // column itself: column 3 is bad in a problem with columns 0 to 2, and the text names index 1,
    // where it stands.
    const RefusedAdd cases[] = {
        {"no quadratic part", 1, 0, 'L', true, true, -1, 1003, nullptr},
        {"negative linear count", -1, 1, 'L', true, true, -1, 1003, nullptr},
        {"sense E", 1, 1, 'E', true, true, -1, 6002, "QOVRA Error  6002: Sense must be 'L' or 'G'.\n"},
        {"no quadratic arrays", 1, 1, 'L', true, false, -1, 1004, nullptr},
        {"no linear arrays", 1, 1, 'L', false, true, -1, 1004, nullptr},
        {"column beyond the last", 1, 2, 'L', true, true, 3, 1201,
         "QOVRA Error  1201: Column index 1 out of range.\n"},
        {"negative column", 1, 2, 'G', true, true, -5, 1201, nullptr},
    };
    for (const RefusedAdd &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh problem for each case keeps the error lines and the constraint set of one case
        // out of the next, which the counts of 1 below depend on.
        QcProblem p(3);
        const int lin[] = {2};
        const double lv[] = {1.0}, qv[] = {1.0, 1.0};
        const int qr[] = {0, 1};
        int qcol[] = {0, 1};
        // Because -1 means "leave the list valid", it can't serve as a bad column itself; the
        // negative case uses -5 instead.
        if (c.bad_index != -1) qcol[1] = c.bad_index;
        // A constraint held before, which the refused call must leave as it is.
        ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 0, 1, 2.0, 'G', nullptr, nullptr, qr, qr, qv,
                                nullptr),
                  0);
        const std::string before = p.read(0);
        EXPECT_EQ(QVRaddqconstr(p.t.env, p.lp, c.linnzcnt, c.quadnzcnt, 1.0, c.sense,
                                c.lin_arrays ? lin : nullptr, c.lin_arrays ? lv : nullptr,
                                c.quad_arrays ? qr : nullptr, c.quad_arrays ? qcol : nullptr,
                                c.quad_arrays ? qv : nullptr, "x"),
                  c.code);
        if (c.message) {
            EXPECT_EQ(p.t.errors.all(), c.message);
        }
        EXPECT_EQ(p.t.errors.lines.size(), 1u);
        EXPECT_EQ(p.count(), 1);
        EXPECT_EQ(p.read(0), before);
        // The refused call carried the name "x" while the held constraint has none. A null table
        // shows that the refusal also left no name table behind.
        EXPECT_EQ(p.lp->qconstrs->names, nullptr);
    }
}

TEST(QcApi, RefusedOnDerivedProblemsAndBadHandles) {
    QcProblem p(2);
    QcProblem work(2);
    const int r[] = {0};
    const double v[] = {1.0};
    // The derived problem is faked by setting the type and the working problem by hand. Both
    // additions and deletions must then be refused with 1023, as must the slack call.
    p.lp->type = PROB_FIXED_MILP;
    p.lp->sub = work.lp;
    EXPECT_EQ(QVRaddqconstr(p.t.env, p.lp, 0, 1, 1.0, 'L', nullptr, nullptr, r, r, v, nullptr),
              1023);
    EXPECT_EQ(QVRdelqconstrs(p.t.env, p.lp, 0, 0), 1023);
    EXPECT_EQ(QVRqconstrslackfromx(p.t.env, p.lp, v, nullptr), 1023);
    // The queries act through the working problem.
    ASSERT_EQ(QVRaddqconstr(work.t.env, work.lp, 0, 1, 1.0, 'L', nullptr, nullptr, r, r, v,
                            nullptr),
              0);
    // The working problem belongs to the other fixture, which frees it itself, so the link is cut
    // and the type put back before either destructor runs.
    p.lp->sub = nullptr;
    p.lp->type = PROB_LP;
    // Missing handles get different answers: 1023 from the slack call, 1009 from the delete, and a
    // plain 0 from the count, whether the problem or the environment is null.
    EXPECT_EQ(QVRqconstrslackfromx(p.t.env, nullptr, v, nullptr), 1023);
    EXPECT_EQ(QVRgetnumqconstrs(p.t.env, nullptr), 0);
    EXPECT_EQ(QVRdelqconstrs(p.t.env, nullptr, 0, 0), 1009);
    EXPECT_EQ(QVRgetnumqconstrs(nullptr, p.lp), 0);
}

TEST(QcApi, SpaceAndSurplus) {
    QcProblem p(4);
    // The linear indices are out of order on purpose. The store keeps them as given, 3 then 0 then
    // 2, so a partial read returns the first ones given and not the smallest.
    const int li[] = {3, 0, 2}, qr[] = {0, 1}, qc[] = {0, 1};
    const double lv[] = {1, 2, 3}, qv[] = {5, 6};
    ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 3, 2, 1.0, 'G', li, lv, qr, qc, qv, nullptr), 0);
    int nl = 7, nq = 7, ls = 7, qs = 7, ind[3] = {-1, -1, -1}, rows[2], cols[2];
    double val[3] = {}, qval[2];
    // Size queries of both parts: silent.
    EXPECT_EQ(QVRgetqconstr(p.t.env, p.lp, &nl, &nq, nullptr, nullptr, nullptr, nullptr, 0, &ls,
                            nullptr, nullptr, nullptr, 0, &qs, 0),
              1207);
    // Surplus is the space given less the space needed: 0 - 3 for the linear part and 0 - 2 for
    // the triples. A negative value tells the caller how much more room to allocate.
    EXPECT_EQ(ls, -3);
    EXPECT_EQ(qs, -2);
    EXPECT_EQ(nl, 0);
    EXPECT_EQ(p.t.errors.all(), "");
    // Too little room for the linear part: what fits, reported.
    EXPECT_EQ(QVRgetqconstr(p.t.env, p.lp, &nl, &nq, nullptr, nullptr, ind, val, 2, &ls, rows,
                            cols, qval, 2, &qs, 0),
              1207);
    EXPECT_EQ(p.t.errors.all(), "QOVRA Error  1207: Insufficient array length.\n");
    // The count is what was written, not what the constraint holds: two of three entries fit, and
    // the surplus is 2 - 3 = -1.
    EXPECT_EQ(nl, 2);
    EXPECT_EQ(ls, -1);
    EXPECT_EQ(ind[0], 3);
    EXPECT_EQ(ind[1], 0);
    // The untouched -1 shows that nothing is written beyond the space stated, even though this
    // array has a third place.
    EXPECT_EQ(ind[2], -1);
    // The two parts are judged apart: the triples had enough room and come back whole although the
    // linear part fell short and the call returned 1207.
    EXPECT_EQ(nq, 2);
    EXPECT_EQ(qs, 0);
    // A space without its arrays; a constraint that does not exist.
    EXPECT_EQ(QVRgetqconstr(p.t.env, p.lp, &nl, &nq, nullptr, nullptr, nullptr, val, 3, &ls,
                            nullptr, nullptr, nullptr, 0, nullptr, 0),
              1004);
    // One constraint is held, so 0 is its sole valid index and 1 is refused.
    EXPECT_EQ(QVRgetqconstr(p.t.env, p.lp, &nl, &nq, nullptr, nullptr, nullptr, nullptr, 0,
                            nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1),
              1200);
    EXPECT_EQ(p.read(0), "3:1 0:2 2:3 | (0,0)5 (1,1)6");
}

TEST(QcApi, Names) {
    QcProblem p(2);
    const int r[] = {1};
    const double v[] = {1.0};
    ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 0, 1, 1.0, 'L', nullptr, nullptr, r, r, v, nullptr),
              0);
    char buf[16];
    int surplus = 0, index = -1;
    // No name was ever given, so there is no table to ask. Both directions fail with 1219, even
    // the lookup of "q1", the default name this constraint will get later.
    EXPECT_EQ(QVRgetqconstrname(p.t.env, p.lp, buf, 16, &surplus, 0), 1219);
    EXPECT_EQ(QVRgetqconstrindex(p.t.env, p.lp, "q1", &index), 1219);
    ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 0, 1, 1.0, 'L', nullptr, nullptr, r, r, v, "ball"),
              0);
    // The two refusals above were reported. Clearing them lets the check further down prove that
    // the calls in between, including a failed lookup and a size query, report nothing.
    p.t.errors.lines.clear();
    EXPECT_EQ(QVRgetqconstrname(p.t.env, p.lp, buf, 16, &surplus, 0), 0);
    EXPECT_STREQ(buf, "q1");
    // The room needed includes the closing zero: "q1" takes 3 of 16 characters, leaving 13. For
    // "ball" with no space the same rule gives 0 - 5 = -5.
    EXPECT_EQ(surplus, 13);
    EXPECT_EQ(QVRgetqconstrindex(p.t.env, p.lp, "ball", &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(QVRgetqconstrindex(p.t.env, p.lp, "cube", &index), 1210);
    EXPECT_EQ(QVRgetqconstrname(p.t.env, p.lp, nullptr, 0, &surplus, 1), 1207);
    EXPECT_EQ(surplus, -5);
    EXPECT_EQ(p.t.errors.all(), "");
    // The marks show what a short buffer receives: the first three letters and no closing zero,
    // with surplus 3 - 5 = -2. The text must therefore be read by length, not as a C string.
    char small[3] = {'#', '#', '#'};
    EXPECT_EQ(QVRgetqconstrname(p.t.env, p.lp, small, 3, &surplus, 1), 1207);
    EXPECT_EQ(std::string(small, 3), "bal");
    EXPECT_EQ(surplus, -2);
    EXPECT_EQ(p.t.errors.all(), "QOVRA Error  1207: Insufficient array length.\n");
    EXPECT_EQ(QVRgetqconstrname(p.t.env, p.lp, buf, 16, nullptr, 1), 1004);
    EXPECT_EQ(QVRgetqconstrindex(p.t.env, p.lp, nullptr, &index), 1004);
}

// Column deletions reach the constraints: a linear entry or triple on a deleted column goes
// (a triple whole, when either of its columns goes); the others are renumbered.
TEST(QcApi, ColumnDeletions) {
    // Both ways of deleting remove columns 2 and 3 and must leave the same constraint.
    for (bool set_form : {false, true}) {
        SCOPED_TRACE(set_form ? "set" : "range");
        QcProblem p(5);
        // Of the linear entries the one on column 2 goes, and column 4 becomes 2. The triple
        // (3,1)5 goes with column 3, while (4,1)4 becomes (2,1)4 and (0,0)6 stays.
        const int li[] = {1, 2, 4}, qr[] = {4, 3, 0}, qc[] = {1, 1, 0};
        const double lv[] = {1, 2, 3}, qv[] = {4, 5, 6};
        ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 3, 3, 1.0, 'L', li, lv, qr, qc, qv, nullptr), 0);
        p.lp->qconstrs->constraints[0]->distinct_cols = 2;   // an index the deletion drops
        if (set_form) {
            int del[] = {0, 0, 1, 1, 0};
            ASSERT_EQ(QVRdelsetcols(p.t.env, p.lp, del), 0);
        } else {
            ASSERT_EQ(QVRdelcols(p.t.env, p.lp, 2, 3), 0);
        }
        EXPECT_EQ(p.read(0), "1:1 2:3 | (0,0)6 (2,1)4");
        // The deletion must set this back to -1, the value a newly appended constraint has, since
        // 2 would now refer to the old column numbering.
        EXPECT_EQ(p.lp->qconstrs->constraints[0]->distinct_cols, -1);
    }
}

TEST(QcApi, DeleteConstraints) {
    QcProblem p(2);
    const int r[] = {0};
    const double v[] = {1.0};
    EXPECT_EQ(QVRdelqconstrs(p.t.env, p.lp, 0, 0), 1200);
    for (const char *name : {"a", "b", "c"})
        ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 0, 1, 1.0, 'L', nullptr, nullptr, r, r, v, name),
                  0);
    // The ranges start below zero, run backwards, and end past the last index 2. Each is refused
    // whole: even {2, 3} doesn't delete constraint 2.
    for (auto range : {std::pair{-1, 0}, {1, 0}, {2, 3}}) {
        EXPECT_EQ(QVRdelqconstrs(p.t.env, p.lp, range.first, range.second), 1200);
        EXPECT_EQ(p.count(), 3);
    }
    ASSERT_EQ(QVRdelqconstrs(p.t.env, p.lp, 0, 1), 0);
    int index = -1;
    // Names move with their constraints: with "a" and "b" gone, "c" is found at index 0.
    EXPECT_EQ(QVRgetqconstrindex(p.t.env, p.lp, "c", &index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(QVRgetprobtype(p.t.env, p.lp), 10);
    ASSERT_EQ(QVRdelqconstrs(p.t.env, p.lp, 0, 0), 0);
    EXPECT_EQ(p.lp->qconstrs, nullptr);
    // With neither constraints nor integer columns left, the type is back at 0.
    EXPECT_EQ(QVRgetprobtype(p.t.env, p.lp), 0);
}

TEST(QcApi, CloneKeepsConstraintsAndNames) {
    QcProblem p(3);
    // The triples pair up as (0,1) and (2,2); the first is stored mirrored as (1,0), which is how
    // the clone gives it back below.
    const int li[] = {2}, r[] = {0, 2}, c[] = {1, 2};
    const double lv[] = {7}, v[] = {1.0, 3.0};
    ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 1, 2, 1.0, 'G', li, lv, r, c, v, nullptr), 0);
    ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 0, 1, 4.0, 'L', nullptr, nullptr, r, r, v, "two"),
              0);
    int status = 0;
    QVRLPptr copy = QVRcloneprob(p.t.env, p.lp, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(QVRgetnumqconstrs(p.t.env, copy), 2);
    EXPECT_EQ(QVRgetprobtype(p.t.env, copy), 10);
    char buf[8];
    int surplus = 0;
    ASSERT_EQ(QVRgetqconstrname(p.t.env, copy, buf, 8, &surplus, 1), 0);
    EXPECT_STREQ(buf, "two");
    ASSERT_EQ(QVRgetqconstrname(p.t.env, copy, buf, 8, &surplus, 0), 0);
    EXPECT_STREQ(buf, "q1");
    // The helper reads through p.lp, so the clone takes its place for one read. It must be swapped
    // back before the clone is freed, or the fixture's own problem would be the one released.
    std::swap(p.lp, copy);
    EXPECT_EQ(p.read(0), "2:7 | (1,0)1 (2,2)3");
    std::swap(p.lp, copy);
    EXPECT_NE(copy->qconstrs, p.lp->qconstrs);
    QVRfreeprob(p.t.env, &copy);
    EXPECT_EQ(p.count(), 2);
    // A clone left to the environment goes, with its constraints, when the environment closes.
    ASSERT_NE(QVRcloneprob(p.t.env, p.lp, &status), nullptr);
}

// Every allocation of an add fails in turn: a set made by the call goes again, and the
// problem keeps its type; an existing set keeps its constraints.
TEST(QcApi, FailedAddsLeaveTheProblemAsItWas) {
    // One problem serves both rounds: the add that finally succeeds with nothing held leaves the
    // constraint that the second round counts as held.
    QcProblem p(2);
    const int r[] = {0, 1}, c[] = {1, 1};
    const double v[] = {1.0, 2.0};
    for (int held : {0, 1}) {
        SCOPED_TRACE(held);
        int status = 0;
        // Each pass lets one more allocation through before the failure. The loop ends at the
        // first number the add doesn't reach, so every allocation it makes has failed once by
        // then.
        for (long nth = 0;; ++nth) {
            mem_fail_allocation(nth);
            status = QVRaddqconstr(p.t.env, p.lp, 0, 2, 1.0, 'L', nullptr, nullptr, r, c, v,
                                   "n");
            // Failure is switched off before the checks, so that the calls that inspect the
            // problem aren't hit by it.
            mem_fail_allocation(-1);
            if (status == 0) break;
            ASSERT_EQ(status, QVRERR_NO_MEMORY) << "allocation " << nth;
            ASSERT_EQ(p.count(), held);
            // In the first round the set itself is made by the failing call and must be gone
            // again; in the second it was there before and must stay.
            ASSERT_EQ(p.lp->qconstrs == nullptr, held == 0);
            ASSERT_EQ(QVRgetprobtype(p.t.env, p.lp), held ? 10 : 0);
        }
        EXPECT_EQ(p.count(), held + 1);
        EXPECT_EQ(p.read(held), "| (1,0)1 (1,1)2");
    }
}

// x0^2 + x1^2 + x0 <= 4 at (1, 1): slack 1.
TEST(QcApi, SlackFromGivenPoint) {
    QcProblem p(2);
    const int li[] = {0}, r[] = {0, 1};
    const double lv[] = {1.0}, v[] = {1.0, 1.0}, x[] = {1.0, 1.0};
    // The value -7 marks places not written, which shows that a problem without quadratic
    // constraints leaves the array alone.
    double slack[2] = {-7, -7};
    EXPECT_EQ(QVRqconstrslackfromx(p.t.env, p.lp, x, slack), 0);   // none: nothing written
    EXPECT_EQ(slack[0], -7);
    ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 1, 2, 4.0, 'L', li, lv, r, r, v, nullptr), 0);
    // Passing r + 1 as the columns gives the single triple (0,1), so the constraint is x0 x1 >=
    // -2.
    ASSERT_EQ(QVRaddqconstr(p.t.env, p.lp, 0, 1, -2.0, 'G', nullptr, nullptr, r, r + 1, v,
                            nullptr),
              0);
    EXPECT_EQ(QVRqconstrslackfromx(p.t.env, p.lp, x, slack), 0);
    EXPECT_EQ(slack[0], 1.0);
    // Slack is the right-hand side less the left-hand side for both senses: -2 - 1 = -3. For 'G' a
    // satisfied constraint therefore has a slack of zero or less.
    EXPECT_EQ(slack[1], -3.0);
    EXPECT_EQ(QVRqconstrslackfromx(p.t.env, p.lp, nullptr, slack), 1004);
    EXPECT_EQ(QVRqconstrslackfromx(p.t.env, p.lp, x, nullptr), 1004);
}

// Slacks and left-hand sides at a stored solution x = (3, 4, 1) of a scaled problem, and at a
// MIP's incumbent.
TEST(QcApi, SlacksAtTheSolutionAndTheIncumbent) {
    SolvedModel s(true);
    Environment *env = s.t.env;
    const int li[] = {2}, r[] = {0, 1}, c[] = {1, 1};
    const double lv[] = {2.0}, v[] = {1.0, 0.5};
    // 2 x2 + x0 x1 + 0.5 x1^2 >= 1 and x1^2 <= 20.
    ASSERT_EQ(QVRaddqconstr(env, s.lp, 1, 2, 1.0, 'G', li, lv, r, c, v, nullptr), 0);
    ASSERT_EQ(QVRaddqconstr(env, s.lp, 0, 1, 20.0, 'L', nullptr, nullptr, c, c, v, nullptr), 0);
    double slack[2] = {}, lhs[2] = {};
    // Nothing has been solved yet, so neither call has a point to evaluate and both return 1217.
    EXPECT_EQ(QVRgetqconstrslack(env, s.lp, slack, 0, 1), 1217);
    EXPECT_EQ(QVRgetxqxax(env, s.lp, lhs, 0, 1), 1217);
    s.store_barrier();
    ASSERT_EQ(QVRgetqconstrslack(env, s.lp, slack, 0, 1), 0);
    // At (3, 4, 1) the left-hand side is 2·1 + 3·4 + 0.5·16 = 22. The second constraint gives 16,
    // hence slack 20 - 16 = 4.
    EXPECT_NEAR(slack[0], 1.0 - 22.0, 1e-12);
    EXPECT_NEAR(slack[1], 4.0, 1e-12);
    ASSERT_EQ(QVRgetxqxax(env, s.lp, lhs, 1, 1), 0);
    // Results are written from the start of the array whatever the first index is: constraint 1
    // lands in lhs[0].
    EXPECT_NEAR(lhs[0], 16.0, 1e-12);
    s.t.errors.lines.clear();
    EXPECT_EQ(QVRgetqconstrslack(env, s.lp, slack, 1, 2), 1200);
    EXPECT_EQ(s.t.errors.all(),
              "QOVRA Error  1206: QVRgetqconstrslack: 'end' value 2 is greater than 1.\n"
              "QOVRA Error  1200: Index is outside range of valid values.\n");
    EXPECT_EQ(QVRgetqconstrslack(env, s.lp, nullptr, 0, 0), 1004);
    EXPECT_EQ(QVRgetxqxax(env, s.lp, nullptr, 0, 0), 1004);

    // As a MIP: no slacks at the LP solution, and the left-hand sides from the incumbent.
    s.lp->type = PROB_MIQCP;
    // The codes differ: 1017 because slacks at the LP solution don't apply to a MIP, and 3017
    // because no incumbent is there yet.
    EXPECT_EQ(QVRgetqconstrslack(env, s.lp, slack, 0, 1), 1017);
    EXPECT_EQ(QVRgetxqxax(env, s.lp, lhs, 0, 1), 3017);
    EXPECT_EQ(QVRgetmipqconstrslack(env, s.lp, slack, 0, 1), 3017);
    // The incumbent is built by hand instead of by a solve: a record marked as holding x, with its
    // column count and the point (1, 2, 0).
    s.lp->mip = alloc_zeroed<MipData>(1);
    MipContext *ctx = s.lp->mip->context = alloc_zeroed<MipContext>(1);
    IncumbentRecord *inc = ctx->incumbent = alloc_zeroed<IncumbentRecord>(1);
    inc->shared.node = 0;
    inc->shared.x_stored = 1;
    inc->cols = 3;
    inc->shared.x = alloc_array<double>(3);
    const double xi[3] = {1, 2, 0};
    for (int j = 0; j < 3; ++j) inc->shared.x[j] = xi[j];
    ASSERT_EQ(QVRgetxqxax(env, s.lp, lhs, 0, 1), 0);
    // At the incumbent the first left-hand side is 2·0 + 1·2 + 0.5·4 = 4 and the second 2² = 4,
    // quite unlike the 22 and 16 of the LP solution still stored.
    EXPECT_NEAR(lhs[0], 4.0, 1e-12);
    EXPECT_NEAR(lhs[1], 4.0, 1e-12);
    ASSERT_EQ(QVRgetmipqconstrslack(env, s.lp, slack, 1, 1), 0);
    EXPECT_NEAR(slack[0], 16.0, 1e-12);
    // The type set by hand is put back before the fixture is torn down.
    s.lp->type = PROB_QCP;
}

}  // namespace
