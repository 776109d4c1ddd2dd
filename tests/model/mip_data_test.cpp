// The MIP data of a problem through its exports: column types, special ordered sets, priority
// orders with the generated ones, MIP starts, the two row pools, and how column and set
// deletions renumber them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "model/model.h"
#include "qovra.h"

namespace {

// A problem with n columns x1..xn (objective cost[j], bounds 0..ub[j]) and one row that
// holds every column, made a MIP with the given types.
struct MipFixture {
    // The environment is declared before the problem and outlives it: the destructor body frees lp
    // while t still exists.
    TestEnv t;
    QVRLPptr lp = nullptr;
    int n;
    // Column j has the single entry 1.0 in row 0, stored at position j. Costs and upper bounds
    // missing from the arguments default to 0 and 10, so a test lists only the values it cares
    // about.
    explicit MipFixture(const char *ctype, std::vector<double> cost = {},
                        std::vector<double> ub = {})
        : n(static_cast<int>(std::string(ctype).size())) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "mip");
        std::vector<double> obj(n, 0.0), lb(n, 0.0), up(n, 10.0), val(n, 1.0);
        std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
        std::vector<std::string> names(n);
        std::vector<char *> np(n);
        for (int j = 0; j < n; ++j) {
            beg[j] = j;
            if (j < (int)cost.size()) obj[j] = cost[j];
            if (j < (int)ub.size()) up[j] = ub[j];
            // The name pointers refer to the strings inside names, which has its full size from
            // the start; growing it here would leave np dangling.
            names[j] = "x" + std::to_string(j + 1);
            np[j] = names[j].data();
        }
        double rhs = 100.0;
        char sense = 'L';
        char *rn = const_cast<char *>("r");
        EXPECT_EQ(QVRcopylpwnames(t.env, lp, n, 1, 1, obj.data(), &rhs, &sense, beg.data(),
                                  cnt.data(), ind.data(), val.data(), lb.data(), up.data(),
                                  nullptr, np.data(), &rn),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype), 0);
    }
    ~MipFixture() { QVRfreeprob(t.env, &lp); }
    // Writes the setting straight into the environment, so it stays in force for the later calls
    // of the same test.
    void datacheck(int on) { t.env->lp_settings->datacheck = on; }
    std::string types() {
        // The '?' fill makes a position that the query did not write show up in a comparison.
        std::string s(n, '?');
        EXPECT_EQ(QVRgetctype(t.env, lp, s.data(), 0, n - 1), 0);
        return s;
    }
    double lower(int j) {
        double v = 0;
        QVRgetlb(t.env, lp, &v, j, j);
        return v;
    }
};

// The lower bound of a semi-continuous column belongs to its type. Leaving 'S' through QVRchgctype
// resets the bound to 0, while entering 'S' keeps the bound the column already had.
TEST(MipColumnTypes, CopyAndChangeKeepTheSemiContinuousRule) {
    MipFixture f("CCCC");
    EXPECT_EQ(QVRgetprobtype(f.t.env, f.lp), 1);   // all-'C' types still make a MILP
    int j = 0;
    char s = 'S';
    double two = 2.0;
    char lower_bound = 'L';
    ASSERT_EQ(QVRchgctype(f.t.env, f.lp, 1, &j, &s), 0);
    ASSERT_EQ(QVRchgbds(f.t.env, f.lp, 1, &j, &lower_bound, &two), 0);
    char integer = 'I';
    ASSERT_EQ(QVRchgctype(f.t.env, f.lp, 1, &j, &integer), 0);
    EXPECT_EQ(f.lower(0), 0.0);   // the semi-continuous lower bound is dropped
    j = 1;
    // The opposite direction: column 1 gets the lower bound 2 while it is still continuous, then
    // becomes 'S'.
    ASSERT_EQ(QVRchgbds(f.t.env, f.lp, 1, &j, &lower_bound, &two), 0);
    ASSERT_EQ(QVRchgctype(f.t.env, f.lp, 1, &j, &s), 0);
    EXPECT_EQ(f.lower(1), 2.0);
    EXPECT_EQ(f.types(), "ISCC");
    // A change of no columns accepts null lists.
    EXPECT_EQ(QVRchgctype(f.t.env, f.lp, 0, nullptr, nullptr), 0);
    // A copy leaves bounds alone.
    ASSERT_EQ(QVRcopyctype(f.t.env, f.lp, "BBIN"), 0);
    EXPECT_EQ(f.lower(1), 2.0);
    // In "BBIN" the 'N' column counts as semi-integer only, so the integer count is 1 and not 2.
    EXPECT_EQ(QVRgetnumbin(f.t.env, f.lp), 2);
    EXPECT_EQ(QVRgetnumint(f.t.env, f.lp), 1);
    EXPECT_EQ(QVRgetnumsemiint(f.t.env, f.lp), 1);
    EXPECT_EQ(QVRgetnumsemicont(f.t.env, f.lp), 0);
}

// The count of non-continuous columns that writers and presolve read follows every change of
// types: lists with repeats, changes back to 'C', and changes of pending columns.
TEST(MipColumnTypes, NonContinuousCountFollowsEachChange) {
    MipFixture f("CCCC");
    double lb[1] = {0}, ub[1] = {1};
    char c = 'C';
    // The fifth column is still pending when the first change is made.
    ASSERT_EQ(QVRnewcols(f.t.env, f.lp, 1, nullptr, lb, ub, &c, nullptr), 0);
    struct Change {
        std::vector<int> cols;
        std::string types;
    };
    // The types run through ICCCC, BSNCC, BINCC, CINCC, CINIB, CICCB and CCCCC, so the counts are
    // 1, 3, 3, 2, 4, 2 and 0. With a repeated column the last letter wins: "CI" on column 1 leaves
    // 'I', "IC" on column 0 leaves 'C'.
    const Change changes[] = {
        {{0}, "I"},       {{0, 1, 2}, "BSN"}, {{1, 1}, "CI"}, {{0, 0}, "IC"},
        {{4, 3}, "BI"},   {{2, 3}, "CC"},     {{1, 4}, "CC"},
    };
    for (const Change &ch : changes) {
        SCOPED_TRACE(ch.types);
        ASSERT_EQ(QVRchgctype(f.t.env, f.lp, (int)ch.cols.size(), ch.cols.data(),
                              ch.types.data()),
                  0);
        std::string t(5, '?');   // the query makes the pending column current
        ASSERT_EQ(QVRgetctype(f.t.env, f.lp, t.data(), 0, 4), 0);
        // The expected count is taken from the types read back, so a count that drifts from the
        // stored letters fails at the change that caused it.
        int want = 0;
        for (char k : t) want += k != 'C';
        EXPECT_EQ(f.lp->data->num_noncontinuous, want);
        // The problem stays a MILP even after the last change, when no non-continuous column is
        // left.
        EXPECT_EQ(QVRgetprobtype(f.t.env, f.lp), 1);
    }
}

TEST(MipColumnTypes, IndicesAndLettersAreChecked) {
    MipFixture f("CCC");
    for (int check : {0, 1}) {
        SCOPED_TRACE(check);
        f.datacheck(check);
        // Cleared on each pass, so that the second pass cannot find the message of the first.
        f.t.errors.lines.clear();
        int bad = 3;
        char b = 'B';
        EXPECT_EQ(QVRchgctype(f.t.env, f.lp, 1, &bad, &b), 1201);
        EXPECT_NE(f.t.errors.all().find("1201"), std::string::npos);
    }
    int j = 0;
    char x = 'X';
    EXPECT_EQ(QVRchgctype(f.t.env, f.lp, 1, &j, &x), 3021);
    EXPECT_EQ(QVRcopyctype(f.t.env, f.lp, "CXC"), 3021);
    // Both refused calls had a bad letter, and neither changed a type; the copy "CXC" stored
    // nothing of its valid letters either.
    EXPECT_EQ(f.types(), "CCC");
    EXPECT_EQ(QVRcopyctype(f.t.env, f.lp, nullptr), 1004);
    char buf[3];
    // Column 3 is one past the last of three, and the range query answers 1200, where a bad index
    // in a list gives 1201.
    EXPECT_EQ(QVRgetctype(f.t.env, f.lp, buf, 1, 3), 1200);
}

TEST(MipColumnTypes, CountsIncludePendingColumnsWithoutFlush) {
    MipFixture f("BBC");
    double lb[1] = {0}, ub[1] = {1};
    char b = 'B';
    ASSERT_EQ(QVRnewcols(f.t.env, f.lp, 1, nullptr, lb, ub, &b, nullptr), 0);
    // Two binaries in the model plus the pending one.
    EXPECT_EQ(QVRgetnumbin(f.t.env, f.lp), 3);
    // Queries on a problem that is not a MIP are refused.
    int status = 0;
    QVRLPptr lp = QVRcreateprob(f.t.env, &status, "lp");
    // The return value is the count itself and not a status, so the refusal shows only as 0 and as
    // message 3003 on the error channel.
    EXPECT_EQ(QVRgetnumint(f.t.env, lp), 0);
    EXPECT_NE(f.t.errors.all().find("3003"), std::string::npos);
    QVRfreeprob(f.t.env, &lp);
}

// ---- Special ordered sets ---------------------------------------------------------------

struct SosView {
    // The sets as QVRgetsos returns them: members and weights of all sets lie one after another,
    // and beg holds the offset at which each set starts.
    int nz = 0;
    std::string types;
    std::vector<int> pri, beg, ind;
    std::vector<double> wt;
};

// Reads all sets in two calls. The first offers no space and must answer 1207 with a negative
// surplus, whose size is the number of entries; the second passes arrays of just that length.
SosView get_sos(MipFixture &f) {
    SosView v;
    int sets = QVRgetnumsos(f.t.env, f.lp), surplus = 0;
    // Without this return the query would ask for sets 0 to -1.
    if (sets == 0) return v;
    EXPECT_EQ(QVRgetsos(f.t.env, f.lp, &v.nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                        &surplus, 0, sets - 1),
              1207);
    int need = -surplus;
    // The fills differ from real results, so entries left unwritten are noticed by the
    // comparisons.
    v.types.assign(sets, '?');
    v.pri.assign(sets, -1);
    v.beg.assign(sets, -1);
    v.ind.assign(need, -1);
    v.wt.assign(need, 0.0);
    EXPECT_EQ(QVRgetsos(f.t.env, f.lp, &v.nz, v.types.data(), v.pri.data(), v.beg.data(),
                        v.ind.data(), v.wt.data(), need, &surplus, 0, sets - 1),
              0);
    return v;
}

// The first set takes positions 3 to 5 and the second 6 to 7, the total of 8 closing the last one.
// Weights 3, 1, 2 on columns 0, 1, 2 reorder them to 1, 2, 0, and weights 5, 4 turn 3, 4 into 4,
// 3. The stored begins count from 0 again, which gives 0 and 3.
TEST(MipSos, CopyReadsFromTheFirstBeginAndSortsByWeight) {
    MipFixture f("CCCCC");
    // Positions 0..2 of the caller's arrays lie before the first set.
    int beg[2] = {3, 6};
    int ind[8] = {9, 9, 9, 0, 1, 2, 3, 4};
    double wt[8] = {0, 0, 0, 3, 1, 2, 5, 4};
    int pri[2] = {7, 0};
    ASSERT_EQ(QVRcopysos(f.t.env, f.lp, 2, 8, "12", pri, beg, ind, wt), 0);
    SosView v = get_sos(f);
    EXPECT_EQ(v.types, "12");
    EXPECT_EQ(v.pri, (std::vector<int>{7, 0}));
    EXPECT_EQ(v.beg, (std::vector<int>{0, 3}));
    EXPECT_EQ(v.ind, (std::vector<int>{1, 2, 0, 4, 3}));
    EXPECT_EQ(v.wt, (std::vector<double>{1, 2, 3, 4, 5}));
    // The second set alone, its begin counted from 0.
    int nz = 0, surplus = 0, b = -1, members[2];
    char type;
    double weights[2];
    ASSERT_EQ(QVRgetsos(f.t.env, f.lp, &nz, &type, nullptr, &b, members, weights, 2, &surplus,
                        1, 1),
              0);
    // Only the entries of the requested set are counted, 2 of the 5 held.
    EXPECT_EQ(nz, 2);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(type, '2');
}

// A refused copy keeps the sets the problem held; with none held it leaves none.
TEST(MipSos, WeightsTooCloseAreRefusedAndKeepTheHeldSets) {
    MipFixture f("CCC");
    int beg[1] = {0}, ind[2] = {0, 1};
    // The two weights differ, but by 1e-11 only, which is refused with 3010 just like a repeated
    // weight.
    double wt[2] = {1.0, 1.0 + 1e-11};
    ASSERT_EQ(QVRcopysos(f.t.env, f.lp, 1, 2, "1", nullptr, beg, ind, wt), 3010);
    // First refusal, with nothing held before: no half-built set may remain.
    EXPECT_EQ(QVRgetnumsos(f.t.env, f.lp), 0);
    int held[3] = {2, 0, 1};
    double held_wt[3] = {3, 1, 2};
    ASSERT_EQ(QVRcopysos(f.t.env, f.lp, 1, 3, "2", nullptr, beg, held, held_wt), 0);
    // Second refusal, now with a set of type '2' in place. Type, members and weights are read back
    // below, already sorted by weight: columns 2, 0, 1 with weights 3, 1, 2 became 0, 1, 2.
    ASSERT_EQ(QVRcopysos(f.t.env, f.lp, 1, 2, "1", nullptr, beg, ind, wt), 3010);
    ASSERT_EQ(QVRgetnumsos(f.t.env, f.lp), 1);
    int nz = 0, surplus = 0, b = -1, members[3];
    char type;
    double weights[3];
    ASSERT_EQ(QVRgetsos(f.t.env, f.lp, &nz, &type, nullptr, &b, members, weights, 3, &surplus,
                        0, 0),
              0);
    EXPECT_EQ(type, '2');
    EXPECT_EQ(std::vector<int>(members, members + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<double>(weights, weights + 3), (std::vector<double>{1, 2, 3}));
    // Indices out of range are refused with or without data checking.
    for (int check : {0, 1}) {
        f.datacheck(check);
        int bad[2] = {0, 5};
        double ok[2] = {1, 2};
        EXPECT_EQ(QVRcopysos(f.t.env, f.lp, 1, 2, "1", nullptr, beg, bad, ok), 1201);
        // The begin lies behind the two entries given, which is a range error (1200) and not a bad
        // column (1201).
        int late[1] = {3};
        EXPECT_EQ(QVRaddsos(f.t.env, f.lp, 1, 2, "1", nullptr, late, ind, ok), 1200);
    }
    // The set type and the priority are tried with data checking switched on.
    f.datacheck(1);
    double ok[2] = {1, 2};
    EXPECT_EQ(QVRcopysos(f.t.env, f.lp, 1, 2, "3", nullptr, beg, ind, ok), 3009);
    int negative = -1;
    EXPECT_EQ(QVRcopysos(f.t.env, f.lp, 1, 2, "1", &negative, beg, ind, ok), 3006);
}

// A copy or addition of sets that is refused, or an addition of none, leaves an LP an LP:
// later columns do not turn it into a MIP and the LP optimisers still take it.
TEST(MipSos, RefusedAddLeavesAnLp) {
    // The problem has no column types, and the calls fail at different stages: on the set type, on
    // a column index and on the weights. None of them may leave MIP data behind.
    TestEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "lp");
    double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs = 1, val[2] = {1, 1};
    char sense = 'G';
    int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
    ASSERT_EQ(QVRcopylp(t.env, lp, 2, 1, 1, obj, &rhs, &sense, beg, cnt, ind, val, lb, ub,
                        nullptr),
              0);
    int sosbeg = 0, members[2] = {0, 1}, outside[2] = {0, 7};
    double wt[2] = {1, 2};
    t.env->lp_settings->datacheck = 1;
    EXPECT_EQ(QVRaddsos(t.env, lp, 1, 2, "3", nullptr, &sosbeg, members, wt), 3009);
    t.env->lp_settings->datacheck = 0;
    EXPECT_EQ(QVRaddsos(t.env, lp, 1, 2, "1", nullptr, &sosbeg, outside, wt), 1201);
    // Zero sets is a success, so this path has to leave the problem type alone without the help of
    // an error return.
    EXPECT_EQ(QVRaddsos(t.env, lp, 0, 0, "", nullptr, &sosbeg, members, wt), 0);
    EXPECT_EQ(QVRcopysos(t.env, lp, 1, 2, "1", nullptr, &sosbeg, outside, wt), 1201);
    // Weights too close are found only once the sets are built.
    double same[2] = {1.0, 1.0 + 1e-11};
    EXPECT_EQ(QVRaddsos(t.env, lp, 1, 2, "1", nullptr, &sosbeg, members, same), 3010);
    EXPECT_EQ(QVRcopysos(t.env, lp, 1, 2, "1", nullptr, &sosbeg, members, same), 3010);
    EXPECT_EQ(QVRgetprobtype(t.env, lp), 0);
    // Adding a column without a type and then solving would expose a problem that had quietly
    // become a MIP, since the type must still read 0 afterwards.
    ASSERT_EQ(QVRnewcols(t.env, lp, 1, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(QVRdualopt(t.env, lp), 0);
    EXPECT_EQ(QVRgetprobtype(t.env, lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, lp), 1);
    QVRfreeprob(t.env, &lp);
}

// Sets copied without priorities read as priority 0. When an addition brings priorities, the older
// sets keep 0 and the new ones follow: 0, 0, 3, 4.
TEST(MipSos, AddExtendsPrioritiesAndDeleteRenumbers) {
    MipFixture f("CCCCCCCC");
    int beg[2] = {0, 2}, ind[4] = {0, 1, 2, 3};
    double wt[4] = {1, 2, 1, 2};
    ASSERT_EQ(QVRcopysos(f.t.env, f.lp, 2, 4, "11", nullptr, beg, ind, wt), 0);
    int more[4] = {4, 5, 6, 7}, pri[2] = {3, 4};
    // The begins 0 and 2 count within the added arrays; behind the four entries already held they
    // become 4 and 6.
    ASSERT_EQ(QVRaddsos(f.t.env, f.lp, 2, 4, "22", pri, beg, more, wt), 0);
    SosView v = get_sos(f);
    EXPECT_EQ(v.types, "1122");
    EXPECT_EQ(v.pri, (std::vector<int>{0, 0, 3, 4}));
    EXPECT_EQ(v.beg, (std::vector<int>{0, 2, 4, 6}));

    int flags[4] = {1, 0, 1, 0};
    ASSERT_EQ(QVRdelsetsos(f.t.env, f.lp, flags), 0);
    // The flag array is also the result: a deleted set gets -1 and a kept one its new index, so
    // old sets 1 and 3 become 0 and 1. A caller has to refill it before using it for another
    // deletion.
    EXPECT_EQ(std::vector<int>(flags, flags + 4), (std::vector<int>{-1, 0, -1, 1}));
    v = get_sos(f);
    EXPECT_EQ(v.types, "12");
    EXPECT_EQ(v.pri, (std::vector<int>{0, 4}));
    // Deleting sets moves the sets only; the members keep their column numbers.
    EXPECT_EQ(v.ind, (std::vector<int>{2, 3, 6, 7}));
    int all[2] = {1, 1};
    ASSERT_EQ(QVRdelsetsos(f.t.env, f.lp, all), 0);
    EXPECT_EQ(QVRgetnumsos(f.t.env, f.lp), 0);
}

// An addition refused for repeated weights leaves the sets the problem had, with the
// priorities they had (none), and a later addition appends to them.
TEST(MipSos, RefusedAddKeepsTheOldSets) {
    MipFixture f("CCCCCC");
    int beg[1] = {0}, ind[2] = {0, 1}, more[2] = {2, 3}, last[2] = {4, 5}, pri[1] = {9};
    // The weights 2, 1 run against the column order, so sorting must swap the members: 0, 1 is
    // held as 1, 0 and later 4, 5 as 5, 4.
    double wt[2] = {2, 1}, same[2] = {1.0, 1.0 + 1e-11};
    ASSERT_EQ(QVRcopysos(f.t.env, f.lp, 1, 2, "1", nullptr, beg, ind, wt), 0);
    const SosView before = get_sos(f);
    // The refused call brings priority 9, which must not reach the old set or leave a trace for
    // the next addition.
    EXPECT_EQ(QVRaddsos(f.t.env, f.lp, 1, 2, "2", pri, beg, more, same), 3010);
    SosView v = get_sos(f);
    EXPECT_EQ(v.types, before.types);
    EXPECT_EQ(v.ind, before.ind);
    EXPECT_EQ(v.wt, before.wt);
    EXPECT_EQ(v.pri, (std::vector<int>{0}));
    ASSERT_EQ(QVRaddsos(f.t.env, f.lp, 1, 2, "2", nullptr, beg, last, wt), 0);
    v = get_sos(f);
    EXPECT_EQ(v.types, "12");
    // The new set starts at 2, directly behind the old one, so no entries of the refused set
    // remain in between.
    EXPECT_EQ(v.beg, (std::vector<int>{0, 2}));
    EXPECT_EQ(v.ind, (std::vector<int>{1, 0, 5, 4}));
}

// A call with space 0 is a size query: it returns 1207 without a message. A space that is too
// small but not 0 returns the same status and does report it, so callers measuring sizes should
// pass 0.
TEST(MipSos, MeasuringReportsNothing) {
    MipFixture f("CCCC");
    int surplus = 0, nz = 0, b[2] = {5, 5};
    // With no sets held the answer is 3015, before any question of space.
    EXPECT_EQ(QVRgetsos(f.t.env, f.lp, &nz, nullptr, nullptr, b, nullptr, nullptr, 0, &surplus,
                        0, 0),
              3015);
    int beg[2] = {0, 2}, ind[4] = {0, 1, 2, 3};
    double wt[4] = {1, 2, 1, 2};
    ASSERT_EQ(QVRcopysos(f.t.env, f.lp, 2, 4, "11", nullptr, beg, ind, wt), 0);
    f.t.errors.lines.clear();
    EXPECT_EQ(QVRgetsos(f.t.env, f.lp, &nz, nullptr, nullptr, b, nullptr, nullptr, 0, &surplus,
                        0, 1),
              1207);
    EXPECT_EQ(surplus, -4);
    // The begins of a size query are not offsets: both read 0, although the second set starts at
    // entry 2.
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(f.t.errors.all(), "");
    EXPECT_EQ(QVRgetsos(f.t.env, f.lp, &nz, nullptr, nullptr, b, nullptr, nullptr, 3, &surplus,
                        0, 1),
              1207);
    EXPECT_NE(f.t.errors.all(), "");
    // The space of 4 would be enough here, but set 2 does not exist, so the range error 1200 comes
    // back.
    EXPECT_EQ(QVRgetsos(f.t.env, f.lp, &nz, nullptr, nullptr, b, nullptr, nullptr, 4, &surplus,
                        0, 2),
              1200);
}

// ---- Priority orders --------------------------------------------------------------------

struct OrderView {
    // Holds the status next to the lists, because some tests expect the query itself to fail.
    int status = 0;
    std::vector<int> cols, pri, dir;
};

// Measures first, then reads. Status 1207 means entries are waiting and 0 means an empty list;
// with another status, such as 3016 for no order, the lists stay empty and the status is passed
// on.
OrderView get_order(MipFixture &f) {
    OrderView v;
    int cnt = 0, surplus = 0;
    v.status = QVRgetorder(f.t.env, f.lp, &cnt, nullptr, nullptr, nullptr, 0, &surplus);
    if (v.status != 1207 && v.status != 0) return v;
    v.cols.assign(-surplus, -1);
    v.pri.assign(-surplus, -1);
    // The fill is -9 because -1 is a valid direction.
    v.dir.assign(-surplus, -9);
    if (surplus < 0)
        v.status = QVRgetorder(f.t.env, f.lp, &cnt, v.cols.data(), v.pri.data(), v.dir.data(),
                               -surplus, &surplus);
    return v;
}

TEST(MipOrder, CopyGetAndChecks) {
    MipFixture f("BIC");
    EXPECT_EQ(get_order(f).status, 3016);
    int cols[2] = {2, 0}, pri[2] = {5, 1}, dir[2] = {-1, 1};
    // The order comes back in the sequence given, column 2 before column 0, and the continuous
    // column 2 is accepted as well.
    ASSERT_EQ(QVRcopyorder(f.t.env, f.lp, 2, cols, pri, dir), 0);
    OrderView v = get_order(f);
    EXPECT_EQ(v.cols, (std::vector<int>{2, 0}));
    EXPECT_EQ(v.pri, (std::vector<int>{5, 1}));
    EXPECT_EQ(v.dir, (std::vector<int>{-1, 1}));
    // A new copy replaces the old order; priorities and directions that are not given become 0,
    // and the earlier 5, 1 and -1, 1 do not survive.
    ASSERT_EQ(QVRcopyorder(f.t.env, f.lp, 2, cols, nullptr, nullptr), 0);
    v = get_order(f);
    EXPECT_EQ(v.pri, (std::vector<int>{0, 0}));
    EXPECT_EQ(v.dir, (std::vector<int>{0, 0}));

    int bad[1] = {3};
    for (int check : {0, 1}) {
        f.datacheck(check);
        EXPECT_EQ(QVRcopyorder(f.t.env, f.lp, 1, bad, nullptr, nullptr), 1201);
    }
    // Priorities must not be negative, and 2 is not a direction.
    int neg[1] = {-1}, two[1] = {2};
    EXPECT_EQ(QVRcopyorder(f.t.env, f.lp, 1, cols, neg, nullptr), 3006);
    EXPECT_EQ(QVRcopyorder(f.t.env, f.lp, 1, cols, nullptr, two), 3007);
    int dup[2] = {1, 1};
    EXPECT_NE(QVRcopyorder(f.t.env, f.lp, 2, dup, nullptr, nullptr), 0);
    int status = 0;
    QVRLPptr lp = QVRcreateprob(f.t.env, &status, "lp");
    EXPECT_EQ(QVRcopyorder(f.t.env, lp, 1, cols, nullptr, nullptr), 3003);
    QVRfreeprob(f.t.env, &lp);
}

// No order is copied in, so the query returns one generated from the mipordtype setting.
// Continuous columns are left out, as with the one of cost 50.
TEST(MipOrder, GeneratedOrders) {
    struct Case {
        const char *name;
        int type;
        const char *ctype;
        std::vector<double> cost, ub;
        std::vector<int> cols, pri;
    };
    // By cost, the magnitude counts: 1 gives priority 1, while -10 and 10.5 both give 2. Type 3
    // turns this round to 2, 1, 1; each column of the fixture has a single entry, so cost and cost
    // per entry are equal here. By bound range, wider columns get lower priorities: ranges 1, 4
    // and 9 give 11, 7 and 2, and an infinite range falls below a range of 1.
    const Case cases[] = {
        {"zero objective by cost", 1, "IICB", {0, 0, 0, 0}, {}, {0, 1, 3}, {1, 1, 1}},
        {"by cost", 1, "IIIC", {1, -10, 10.5, 50}, {}, {0, 1, 2}, {1, 2, 2}},
        {"by cost per entry, reversed", 3, "IIIC", {1, -10, 10.5, 50}, {}, {0, 1, 2},
         {2, 1, 1}},
        {"by bound range", 2, "BIIC", {}, {1, 4, 9, 5}, {0, 1, 2}, {11, 7, 2}},
        {"infinite integer bounds", 2, "BIC", {}, {1, 1e20, 5}, {0, 1}, {2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case, with its own environment, keeps the setting of one case out of
        // the next.
        MipFixture f(c.ctype, c.cost, c.ub);
        f.t.env->mip_settings->mipordtype = c.type;
        OrderView v = get_order(f);
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(v.cols, c.cols);
        EXPECT_EQ(v.pri, c.pri);
    }
    MipFixture f("I");
    int count = 0;
    // The surplus pointer is required, even in a call that only measures.
    EXPECT_EQ(QVRgetorder(f.t.env, f.lp, &count, nullptr, nullptr, nullptr, 0, nullptr), 1004);
}

// ---- MIP starts -------------------------------------------------------------------------

TEST(MipStart, CopyGetAndMeasure) {
    MipFixture f("IIIIIC");
    int cnt = 0, surplus = 0, idx[5];
    double val[5];
    // Without a start the answer is 3020, even though there is room for five entries.
    EXPECT_EQ(QVRgetmipstart(f.t.env, f.lp, &cnt, idx, val, 5, &surplus), 3020);
    // A start may be partial and may name continuous columns: column 4 is left out, and column 5
    // has the value 0.5.
    int cols[5] = {0, 1, 2, 3, 5};
    double values[5] = {1, 2, 3, 4, 0.5};
    ASSERT_EQ(QVRcopymipstart(f.t.env, f.lp, 5, cols, values), 0);
    f.t.errors.lines.clear();
    // The size query works as for the sets: 1207, the shortage as a negative surplus and no
    // message.
    EXPECT_EQ(QVRgetmipstart(f.t.env, f.lp, &cnt, nullptr, nullptr, 0, &surplus), 1207);
    EXPECT_EQ(surplus, -5);
    EXPECT_EQ(f.t.errors.all(), "");
    ASSERT_EQ(QVRgetmipstart(f.t.env, f.lp, &cnt, idx, val, 5, &surplus), 0);
    EXPECT_EQ(cnt, 5);
    EXPECT_EQ(idx[4], 5);
    EXPECT_EQ(val[4], 0.5);
    int bad[1] = {6};
    f.datacheck(0);
    EXPECT_EQ(QVRcopymipstart(f.t.env, f.lp, 1, bad, values), 1201);
    // The refused copy left the earlier start in place with its five entries.
    ASSERT_EQ(QVRgetmipstart(f.t.env, f.lp, &cnt, idx, val, 5, &surplus), 0);
    EXPECT_EQ(cnt, 5);
    // Copying an empty start is the way to remove one: the next query answers 3020 as at the
    // beginning.
    ASSERT_EQ(QVRcopymipstart(f.t.env, f.lp, 0, nullptr, nullptr), 0);
    EXPECT_EQ(QVRgetmipstart(f.t.env, f.lp, &cnt, idx, val, 5, &surplus), 3020);
}

// ---- Pools ------------------------------------------------------------------------------

TEST(MipPools, AppendChecksAndKeepsRows) {
    MipFixture f("CCC");
    double rhs[2] = {1, 2};
    char sense[2] = {'L', 'G'};
    // The first begin is 1, so entry 0 with the impossible column 9 belongs to no row and must be
    // skipped and not checked. Row 0 has one entry and row 1 has two.
    int beg[2] = {1, 2}, ind[4] = {9, 0, 1, 2};
    double val[4] = {0, 1, 2, 3};
    // No entries after the first begin: nothing is added.
    EXPECT_EQ(QVRaddusercuts(f.t.env, f.lp, 2, 1, rhs, sense, beg, ind, val), 0);
    int rcnt = -1;
    EXPECT_EQ(QVREgetusercuts(f.t.env, f.lp, &rcnt, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              0);
    EXPECT_EQ(rcnt, 0);
    ASSERT_EQ(QVRaddusercuts(f.t.env, f.lp, 2, 4, rhs, sense, beg, ind, val), 0);
    // The same two rows are added twice, and neither call removes duplicates. The second batch is
    // shifted behind the first: begins 0, 1 become 3, 4, and the 2 x 3 entries make 6.
    ASSERT_EQ(QVRaddusercuts(f.t.env, f.lp, 2, 4, rhs, sense, beg, ind, val), 0);
    int nz = 0, *pb = nullptr, *pi = nullptr;
    double *pr = nullptr, *pv = nullptr;
    char *ps = nullptr;
    // This call takes pointers to pointers and hands out the arrays themselves, with no measuring
    // call before it; the test does not free them.
    ASSERT_EQ(QVREgetusercuts(f.t.env, f.lp, &rcnt, &nz, &pr, &ps, &pb, &pi, &pv), 0);
    EXPECT_EQ(rcnt, 4);
    EXPECT_EQ(nz, 6);
    EXPECT_EQ(std::vector<int>(pb, pb + 4), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(std::vector<int>(pi, pi + 6), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(std::string(ps, 4), "LGLG");

    // The sense 'R' is refused only while data checking is on. With checking off the rows are
    // stored, and these are the two counted below.
    char ranged[2] = {'L', 'R'};
    f.datacheck(1);
    EXPECT_EQ(QVRaddlazyconstraints(f.t.env, f.lp, 2, 4, rhs, ranged, beg, ind, val), 1215);
    f.datacheck(0);
    EXPECT_EQ(QVRaddlazyconstraints(f.t.env, f.lp, 2, 4, rhs, ranged, beg, ind, val), 0);
    // A column index out of range is refused even with checking off, and the pool keeps its two
    // rows.
    int out[4] = {9, 0, 1, 7};
    EXPECT_EQ(QVRaddlazyconstraints(f.t.env, f.lp, 2, 4, rhs, sense, beg, out, val), 1201);
    ASSERT_EQ(QVREgetlazyconstraints(f.t.env, f.lp, &rcnt, &nz, &pr, &ps, &pb, &pi, &pv), 0);
    EXPECT_EQ(rcnt, 2);
    EXPECT_EQ(QVRaddusercuts(f.t.env, f.lp, -1, 4, rhs, sense, beg, ind, val), 1003);
    EXPECT_EQ(QVRaddusercuts(f.t.env, f.lp, 1, 4, nullptr, sense, beg, ind, val), 1004);
}

// The pools name columns of the model they were added to: a copy of another model over an
// LP or a QP, which have no column types to take them along, drops them too.
TEST(MipPools, ModelCopyDropsThePools) {
    TestEnv t;
    double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 0}, ub[3] = {5, 5, 5}, rhs = 4, val[3] = {1, 1, 1};
    char sense = 'L';
    int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 1}, ind[3] = {0, 0, 0};
    double diag[3] = {1, 1, 1};
    // The LP and the QP case differ only in the quadratic diagonal added before the pools are
    // filled.
    for (bool quadratic : {false, true}) {
        SCOPED_TRACE(quadratic ? "QP" : "LP");
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, "pools");
        ASSERT_EQ(QVRcopylp(t.env, lp, 3, 1, 1, obj, &rhs, &sense, beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        if (quadratic) {
            ASSERT_EQ(QVRcopyqpsep(t.env, lp, diag), 0);
        }
        // Both pool rows name column 2. The second copy has a single column, so a row that
        // survived would point outside the model.
        int rbeg = 0, last = 2;
        double one = 1;
        ASSERT_EQ(QVRaddusercuts(t.env, lp, 1, 1, &rhs, &sense, &rbeg, &last, &one), 0);
        ASSERT_EQ(QVRaddlazyconstraints(t.env, lp, 1, 1, &rhs, &sense, &rbeg, &last, &one), 0);
        ASSERT_EQ(QVRcopylp(t.env, lp, 1, 1, 1, obj, &rhs, &sense, beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        // Starting at -1 shows that the 0 was written by the query.
        int users = -1, lazy = -1;
        QVREgetusercuts(t.env, lp, &users, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        QVREgetlazyconstraints(t.env, lp, &lazy, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
        EXPECT_EQ(users, 0);
        EXPECT_EQ(lazy, 0);
        QVRfreeprob(t.env, &lp);
    }
}

// Every allocation of an addition failed in turn leaves the pool with the rows it had.
TEST(MipPools, FailedGrowthKeepsThePool) {
    MipFixture f("CCC");
    double rhs[2] = {1, 2};
    char sense[2] = {'L', 'E'};
    int beg[2] = {0, 1}, ind[3] = {0, 1, 2};
    double val[3] = {1, 2, 3};
    // One row is in the pool beforehand, so that a failed addition has something to damage.
    ASSERT_EQ(QVRaddlazyconstraints(f.t.env, f.lp, 1, 1, rhs, sense, beg, ind, val), 0);
    int status = 1;
    // Each pass lets a later allocation fail, until the addition needs fewer than that and
    // succeeds. A failed pass must leave the pool unchanged, as the next pass starts from it. The
    // limit of 20 stops the loop if success never comes.
    for (long nth = 0; status != 0 && nth < 20; ++nth) {
        mem_fail_allocation(nth);
        status = QVRaddlazyconstraints(f.t.env, f.lp, 2, 3, rhs, sense, beg, ind, val);
        // Switched off before the pool is read, so that the failure can hit only the addition.
        mem_fail_allocation(-1);
        int rcnt = 0, nz = 0, *pb = nullptr, *pi = nullptr;
        double *pr = nullptr, *pv = nullptr;
        char *ps = nullptr;
        ASSERT_EQ(QVREgetlazyconstraints(f.t.env, f.lp, &rcnt, &nz, &pr, &ps, &pb, &pi, &pv), 0);
        if (status != 0) {
            SCOPED_TRACE(nth);
            EXPECT_EQ(status, 1001);
            ASSERT_EQ(rcnt, 1);
            EXPECT_EQ(nz, 1);
            // Reading the old value back shows that the entry arrays are still intact, not just
            // the counters.
            EXPECT_EQ(pv[0], 1.0);
        } else {
            // The one old row plus two new ones, and 1 + 3 entries.
            EXPECT_EQ(rcnt, 3);
            EXPECT_EQ(nz, 4);
        }
    }
    // Shows that the loop ended with a successful addition and not at its limit.
    EXPECT_EQ(status, 0);
}

// ---- Deletions renumber the MIP data ----------------------------------------------------

TEST(MipDeletions, ColumnDeletionRenumbersSetsOrderAndStart) {
    MipFixture f("IIIIII");
    // The sets hold columns 0, 2, 4 and 1, 3, 5, so the deletion below takes one member from each.
    int beg[2] = {0, 3}, ind[6] = {0, 2, 4, 1, 3, 5};
    double wt[6] = {1, 2, 3, 1, 2, 3};
    ASSERT_EQ(QVRcopysos(f.t.env, f.lp, 2, 6, "12", nullptr, beg, ind, wt), 0);
    int ocols[3] = {5, 1, 2}, opri[3] = {3, 2, 1};
    ASSERT_EQ(QVRcopyorder(f.t.env, f.lp, 3, ocols, opri, nullptr), 0);
    int scols[3] = {4, 2, 0};
    // Each value equals its old column number, so after the renumbering it still tells which
    // column an entry came from.
    double sval[3] = {4, 2, 0};
    ASSERT_EQ(QVRcopymipstart(f.t.env, f.lp, 3, scols, sval), 0);

    ASSERT_EQ(QVRdelcols(f.t.env, f.lp, 1, 2), 0);   // columns 0 3 4 5 stay as 0 1 2 3
    SosView v = get_sos(f);
    EXPECT_EQ(v.beg, (std::vector<int>{0, 2}));
    // The first set loses column 2 and keeps 0, 4, now 0, 2. The second loses column 1 and keeps
    // 3, 5, now 1, 3.
    EXPECT_EQ(v.ind, (std::vector<int>{0, 2, 1, 3}));
    OrderView o = get_order(f);
    // Columns 1 and 2 leave the order; column 5 becomes 3 and keeps its priority 3.
    EXPECT_EQ(o.cols, (std::vector<int>{3}));
    EXPECT_EQ(o.pri, (std::vector<int>{3}));
    int cnt = 0, surplus = 0, idx[3];
    double val[3];
    ASSERT_EQ(QVRgetmipstart(f.t.env, f.lp, &cnt, idx, val, 3, &surplus), 0);
    // The start entry of column 2 is dropped, and the others keep their sequence: old column 4 is
    // now 2, and column 0 stays 0.
    ASSERT_EQ(cnt, 2);
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(val[0], 4);
    EXPECT_EQ(idx[1], 0);

    int del[4] = {1, 0, 0, 0};   // delete column 0 by set
    ASSERT_EQ(QVRdelsetcols(f.t.env, f.lp, del), 0);
    v = get_sos(f);
    // The other deletion call must renumber in the same way: the first set shrinks to old member
    // 2, now 1, and the second turns from 1, 3 into 0, 2.
    EXPECT_EQ(v.ind, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(get_order(f).cols, (std::vector<int>{2}));
}

// A clone carries the priority order and the MIP start, and each problem then keeps its own.
TEST(MipClone, OrderAndStartGoWithTheCopy) {
    MipFixture f("IBI");
    int ocols[2] = {2, 0}, opri[2] = {7, 3}, odir[2] = {1, -1}, scols[2] = {1, 2};
    double sval[2] = {1, 4};
    ASSERT_EQ(QVRcopyorder(f.t.env, f.lp, 2, ocols, opri, odir), 0);
    ASSERT_EQ(QVRcopymipstart(f.t.env, f.lp, 2, scols, sval), 0);
    int status = -1;
    QVRLPptr c = QVRcloneprob(f.t.env, f.lp, &status);
    ASSERT_EQ(status, 0);
    // The range includes both ends, so columns 0 and 1 go and only column 2 is left in the source.
    ASSERT_EQ(QVRdelcols(f.t.env, f.lp, 0, 1), 0);   // the source's lists shrink, not the clone's
    int cnt = 0, surplus = 0, idx[2] = {}, pri[2] = {}, dir[2] = {};
    double val[2] = {};
    ASSERT_EQ(QVRgetorder(f.t.env, c, &cnt, idx, pri, dir, 2, &surplus), 0);
    ASSERT_EQ(cnt, 2);
    EXPECT_EQ(std::vector<int>(idx, idx + 2), (std::vector<int>{2, 0}));
    EXPECT_EQ(std::vector<int>(pri, pri + 2), (std::vector<int>{7, 3}));
    EXPECT_EQ(std::vector<int>(dir, dir + 2), (std::vector<int>{1, -1}));
    ASSERT_EQ(QVRgetmipstart(f.t.env, c, &cnt, idx, val, 2, &surplus), 0);
    ASSERT_EQ(cnt, 2);
    EXPECT_EQ(std::vector<int>(idx, idx + 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(std::vector<double>(val, val + 2), (std::vector<double>{1, 4}));
    ASSERT_EQ(QVRgetmipstart(f.t.env, f.lp, &cnt, idx, val, 2, &surplus), 0);
    // The start named columns 1 and 2, and only the entry for column 2 survives in the source.
    EXPECT_EQ(cnt, 1);
    // The clone is a problem of its own and needs its own release; the source is freed by the
    // fixture.
    QVRfreeprob(f.t.env, &c);
}

}  // namespace
