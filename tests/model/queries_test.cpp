/*
 * Checks what the query calls of the problem interface return: model data, names, rows, columns,
 * status and error codes. Most tests build a ProblemFixture, which holds an environment and a
 * problem, put a model in it, and compare each answer with the data passed in, with written-out
 * values, or with a second way of reading the same thing. Messages gather in the fixture's error
 * list, so a test can also tell a silent failure from a reported one. Two tests run a list of
 * steps on one problem, where each step builds on the state the last one left. The status text
 * tests need no environment and pass null.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace {

// The tolerance grows with the expected value and stays at least 1e-12, so an expected 0 still has
// some room. For 60 it is 1e-12 * 61 = 6.1e-11, enough for rounding when a value is scaled and
// scaled back.
void expect_near(double got, double want) { EXPECT_NEAR(got, want, 1e-12 * (1 + std::fabs(want))); }

// Every query returns the copied model, also while the data are held scaled.
TEST(Queries, ReadBackTheCopiedModelScaledOrNot) {
    // Each round builds its own fixture, so the scaled round does not inherit anything from the
    // unscaled one.
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "unscaled");
        ProblemFixture f;
        SmallModel m;
        ASSERT_EQ(f.copy(m), 0);
        if (scaled) {
            lp_apply_scaling_param(f.t.env, f.lp, 0);
            // Without this check the second round could pass while the data were never scaled, and
            // would then only repeat the first.
            ASSERT_NE(f.lp->data->row_scale, nullptr);
        }
        QVRENVptr env = f.t.env;
        QVRLPptr lp = f.lp;
        EXPECT_EQ(QVRgetnumcols(env, lp), 4);
        EXPECT_EQ(QVRgetnumrows(env, lp), 3);
        EXPECT_EQ(QVRgetnumnz(env, lp), 7);
        EXPECT_EQ(QVRgetobjsen(env, lp), -1);
        double x[4];
        // Both ends of a range count: 0 to 3 reads four columns, which just fills x.
        ASSERT_EQ(QVRgetobj(env, lp, x, 0, 3), 0);
        for (int j = 0; j < 4; ++j) expect_near(x[j], m.obj[j]);
        ASSERT_EQ(QVRgetlb(env, lp, x, 0, 3), 0);
        for (int j = 0; j < 4; ++j) expect_near(x[j], m.lb[j]);
        ASSERT_EQ(QVRgetub(env, lp, x, 0, 3), 0);
        for (int j = 0; j < 4; ++j) expect_near(x[j], m.ub[j]);
        ASSERT_EQ(QVRgetrhs(env, lp, x, 0, 2), 0);
        for (int i = 0; i < 3; ++i) expect_near(x[i], m.rhs[i]);
        ASSERT_EQ(QVRgetrngval(env, lp, x, 0, 2), 0);
        // Range values are compared exactly, unlike the right-hand sides above, so here even a
        // rounding error in the last digit fails the test.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(x[i], m.rng[i]);
        char s[3];
        ASSERT_EQ(QVRgetsense(env, lp, s, 0, 2), 0);
        // The three sense characters come without a terminator, so the string is built with an
        // explicit length.
        EXPECT_EQ(std::string(s, 3), "LRG");

        // The arrays have room for 10 entries and the model has 7, so the surplus must be 10 - 7 =
        // 3.
        int nz = 0, surplus = 0, beg[4], ind[10];
        double val[10];
        ASSERT_EQ(QVRgetcols(env, lp, &nz, beg, ind, val, 10, &surplus, 0, 3), 0);
        EXPECT_EQ(nz, 7);
        EXPECT_EQ(surplus, 3);
        // Column j takes the entries from beg[j] up to the next start. Column 1 is entries 2 and
        // 3, which are rows 1 and 2 with values 2 and -1; column 3 runs from 5 to the total of 7.
        const int want_beg[4] = {0, 2, 4, 5};
        const int want_ind[7] = {0, 2, 1, 2, 1, 1, 2};
        const double want_val[7] = {1, 3, 2, -1, 7, 5, 60};
        for (int j = 0; j < 4; ++j) EXPECT_EQ(beg[j], want_beg[j]);
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(ind[k], want_ind[k]);
            expect_near(val[k], want_val[k]);
        }
        // Rows 1..2 in column order: row 1 = (1: 2, 2: 7, 3: 5), row 2 = (0: 3, 1: -1, 3: 60).
        ASSERT_EQ(QVRgetrows(env, lp, &nz, beg, ind, val, 10, &surplus, 1, 2), 0);
        EXPECT_EQ(nz, 6);
        EXPECT_EQ(beg[0], 0);
        EXPECT_EQ(beg[1], 3);
        // The starts count from the first row asked for, not from row 0. Row 1 begins at 0 and,
        // having three entries, puts the start of row 2 at 3.
        const int row_ind[6] = {1, 2, 3, 0, 1, 3};
        const double row_val[6] = {2, 7, 5, 3, -1, 60};
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(ind[k], row_ind[k]);
            expect_near(val[k], row_val[k]);
        }
        // Negative indices reach the data outside the matrix: row -1 is the objective, column -1
        // the right-hand side and column -2 the range value. A position with no stored entry, such
        // as row 0 and column 3, succeeds and gives exactly 0.
        double c = 0;
        ASSERT_EQ(QVRgetcoef(env, lp, 2, 3, &c), 0);
        expect_near(c, 60);
        ASSERT_EQ(QVRgetcoef(env, lp, 0, 3, &c), 0);
        EXPECT_EQ(c, 0.0);
        ASSERT_EQ(QVRgetcoef(env, lp, -1, 1, &c), 0);
        expect_near(c, -2);
        ASSERT_EQ(QVRgetcoef(env, lp, 2, -1, &c), 0);
        expect_near(c, -1);
        ASSERT_EQ(QVRgetcoef(env, lp, 1, -2, &c), 0);
        EXPECT_EQ(c, 4.0);

        char *names[4];
        // The returned pointers lead into this buffer. The row names reuse it, so the column names
        // have to be compared before the second call.
        char store[32];
        ASSERT_EQ(QVRgetcolname(env, lp, names, store, 32, &surplus, 0, 3), 0);
        for (int j = 0; j < 4; ++j) EXPECT_STREQ(names[j], m.cname[j]);
        ASSERT_EQ(QVRgetrowname(env, lp, names, store, 32, &surplus, 0, 2), 0);
        for (int i = 0; i < 3; ++i) EXPECT_STREQ(names[i], m.rname[i]);
        int index = -1;
        ASSERT_EQ(QVRgetcolindex(env, lp, "zed", &index), 0);
        EXPECT_EQ(index, 2);
        ASSERT_EQ(QVRgetrowindex(env, lp, "r3", &index), 0);
        EXPECT_EQ(index, 2);
        char buf[16];
        ASSERT_EQ(QVRgetprobname(env, lp, buf, 16, &surplus), 0);
        EXPECT_STREQ(buf, "small");
        // "small" takes 6 bytes with its terminator, and 16 - 6 leaves 10.
        EXPECT_EQ(surplus, 10);
        // The lookups and reads above all succeed, so none of them may leave a message, in either
        // round.
        EXPECT_EQ(f.t.errors.all(), "");
    }
}

// Two kinds of short buffer are told apart here. Size 0 is a request for the needed length: it
// returns 1207 but adds no message. A size that is above 0 and still too small returns the same
// code and does report it. In both cases the negative surplus says how many entries are lacking.
TEST(Queries, GetcolsMeasuresSilentlyAndReportsAShortBuffer) {
    ProblemFixture f;
    SmallModel m;
    ASSERT_EQ(f.copy(m), 0);
    // nz starts at -1 and the starts at 9, so the zeros expected below can only come from the call
    // itself.
    int nz = -1, surplus = 0, beg[4] = {9, 9, 9, 9}, ind[7];
    double val[7];
    EXPECT_EQ(QVRgetcols(f.t.env, f.lp, &nz, beg, nullptr, nullptr, 0, &surplus, 0, 3), 1207);
    EXPECT_EQ(surplus, -7);
    EXPECT_EQ(nz, 0);
    for (int b : beg) EXPECT_EQ(b, 0);
    EXPECT_EQ(f.t.errors.all(), "");

    std::fill(ind, ind + 7, -1);
    // With room for 6 of 7 entries the call fills what fits. Column 3 starts at 5, so its first
    // entry, row 1, still lands in ind[5], and its second entry, row 2, is the one left out.
    EXPECT_EQ(QVRgetcols(f.t.env, f.lp, &nz, beg, ind, val, 6, &surplus, 0, 3), 1207);
    EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1207: Insufficient array length.\n");
    EXPECT_EQ(nz, 6);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(beg[3], 5);
    EXPECT_EQ(ind[5], 1);   // every entry but the last is written

    // Rows: a short buffer writes no entry.
    f.t.errors.lines.clear();
    // The -1 marks are put back because the column read above filled ind; without them ind[0]
    // could not show that the row read wrote nothing.
    std::fill(ind, ind + 7, -1);
    EXPECT_EQ(QVRgetrows(f.t.env, f.lp, &nz, beg, ind, val, 6, &surplus, 0, 2), 1207);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(ind[0], -1);
    EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1207: Insufficient array length.\n");
}

TEST(Queries, NamesFollowTheSurplusConvention) {
    ProblemFixture f;
    SmallModel m;
    ASSERT_EQ(f.copy(m), 0);
    char *names[4] = {nullptr, nullptr, nullptr, nullptr};
    // The address of the array itself serves as a mark, since no name in store can have it. If
    // names[3] still holds it afterwards, the pointer of the fourth name was not touched.
    char *sentinel = reinterpret_cast<char *>(&names);
    names[2] = names[3] = sentinel;
    char store[6];
    int surplus = 0;
    // "x1\0y\0zed\0w\0" needs 11 bytes; 6 end inside "zed".
    EXPECT_EQ(QVRgetcolname(f.t.env, f.lp, names, store, 6, &surplus, 0, 3), 1207);
    EXPECT_EQ(surplus, -5);
    EXPECT_STREQ(names[0], "x1");
    EXPECT_STREQ(names[1], "y");
    // "x1" and "y" use 3 + 2 = 5 bytes with their terminators, so "zed" starts at the last byte.
    // Its pointer is set although only the 'z' fits, so names[2] has no terminator and must not be
    // read as a string.
    EXPECT_EQ(names[2], store + 5);
    EXPECT_EQ(store[5], 'z');
    EXPECT_EQ(names[3], sentinel);
    EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1207: Insufficient array length.\n");

    f.t.errors.lines.clear();
    // Columns 1 and 2 need 2 + 4 = 6 bytes. Asking for the length with size 0 also sets names[0]
    // to null, so pointers from an earlier call do not survive it.
    EXPECT_EQ(QVRgetcolname(f.t.env, f.lp, names, nullptr, 0, &surplus, 1, 2), 1207);
    EXPECT_EQ(surplus, -6);
    EXPECT_EQ(names[0], nullptr);
    char buf[4];
    EXPECT_EQ(QVRgetprobname(f.t.env, f.lp, nullptr, 0, &surplus), 1207);
    EXPECT_EQ(surplus, -6);
    EXPECT_EQ(f.t.errors.all(), "");
    EXPECT_EQ(QVRgetprobname(f.t.env, f.lp, buf, 4, &surplus), 1207);
    // A short problem name is cut at the buffer size with no terminator, hence the explicit length
    // of 4 here.
    EXPECT_EQ(std::string(buf, 4), "smal");
    // An objective name that was not set gives 1219, which is a different answer from a short
    // buffer. Once set, "pr" takes 3 of the 4 bytes and leaves a surplus of 1.
    EXPECT_EQ(QVRgetobjname(f.t.env, f.lp, buf, 4, &surplus), 1219);
    ASSERT_EQ(QVRcopyobjname(f.t.env, f.lp, "pr"), 0);
    EXPECT_EQ(QVRgetobjname(f.t.env, f.lp, buf, 4, &surplus), 0);
    EXPECT_STREQ(buf, "pr");
    EXPECT_EQ(surplus, 1);

    f.t.errors.lines.clear();
    int index = 7;
    // A name that is not found is an ordinary answer: the call returns 1210, leaves index as it
    // was and adds no message.
    EXPECT_EQ(QVRgetrowindex(f.t.env, f.lp, "nowhere", &index), 1210);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(f.t.errors.all(), "");
    ASSERT_EQ(f.copy(m, false), 0);
    EXPECT_EQ(QVRgetcolname(f.t.env, f.lp, names, store, 5, &surplus, 0, 0), 1219);
}

// The index of a name as a scan of the names from the start finds it: the first equal name,
// 1210 when none. Compared with what the problem answers for every probe, rows and columns.
void expect_lookups_match_scan(QVRENVptr env, QVRLPptr lp, const std::vector<std::string> &probes) {
    for (bool columns : {true, false}) {
        SCOPED_TRACE(columns ? "columns" : "rows");
        int count = columns ? QVRgetnumcols(env, lp) : QVRgetnumrows(env, lp);
        // The extra element keeps the vectors from being empty, so data() can be used even when
        // there are no rows or columns.
        std::vector<char *> names((size_t)count + 1);
        // This allows 64 bytes for each name, terminator included. Longer names in the steps or
        // probes would need more, or the read ends in the assertion below.
        std::vector<char> store(64 * (size_t)count + 1);
        int surplus = 0;
        int named = columns ? QVRgetcolname(env, lp, names.data(), store.data(),
                                            (int)store.size(), &surplus, 0, count - 1)
                            : QVRgetrowname(env, lp, names.data(), store.data(),
                                            (int)store.size(), &surplus, 0, count - 1);
        // Status 1219 is accepted because a step may leave the problem without names. The
        // assertion only leaves this helper; the loop of the caller goes on to its next step.
        ASSERT_TRUE(named == 0 || named == 1219);
        // With no names there is nothing to scan, so each probe is expected to fail.
        if (named) count = 0;
        for (const std::string &probe : probes) {
            SCOPED_TRACE(probe);
            int want = -1;
            // The loop stops at the first match, which settles repeated names: with a, b, a, c the
            // probe "a" must give 0 and not 2.
            for (int k = 0; k < count && want < 0; ++k)
                if (probe == names[k]) want = k;
            // The -7 is no valid index, so it shows whether a failed lookup wrote to its output.
            int got = -7;
            int status = columns ? QVRgetcolindex(env, lp, probe.c_str(), &got)
                                 : QVRgetrowindex(env, lp, probe.c_str(), &got);
            if (want < 0) {
                EXPECT_EQ(status, named ? 1219 : 1210);
                EXPECT_EQ(got, -7);
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(got, want);
            }
        }
    }
}

// Lookups by name between changes of every kind that moves, renames, adds or drops names;
// each step runs with the names already looked up once, so an answer kept from before the
// change would show.
TEST(Queries, IndexByNameFollowsEveryChangeOfTheNames) {
    ProblemFixture f;
    QVRENVptr env = f.t.env;
    QVRLPptr lp = f.lp;
    double obj[4] = {1, 2, 3, 4}, rhs[3] = {1, 2, 3};
    char sense[3] = {'L', 'G', 'E'};
    int beg[4] = {0, 1, 2, 3}, cnt[4] = {1, 1, 1, 1}, ind[4] = {0, 1, 2, 0};
    double val[4] = {1, 1, 1, 1}, lb[4] = {0, 0, 0, 0}, ub[4] = {5, 5, 5, 5};
    // Names repeat on purpose, "a" among the columns and "r" among the rows. The second set swaps
    // sides: columns get names that rows had and rows get names that columns had, so an index kept
    // across the new copy, or mixed up between the two, gives a wrong answer.
    const char *cn[4] = {"a", "b", "a", "c"}, *rn[3] = {"r", "s", "r"};
    const char *cn2[4] = {"s", "r", "t", "s"}, *rn2[3] = {"b", "c", "a"};
    ASSERT_EQ(QVRcopylpwnames(env, lp, 4, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                              nullptr, const_cast<char **>(cn), const_cast<char **>(rn)),
              0);
    // The probes cover names from both sides, names that appear only after some step, and names
    // that a step removes, so each step is tested for hits as well as misses.
    const std::vector<std::string> probes = {"a", "b", "c", "d", "r", "s", "t", "x2", "c2",
                                             "a much longer name", "e", "q"};
    struct Step {
        const char *what;
        std::function<int()> run;
    };
    int zero = 0, three = 3;
    char *dname = const_cast<char *>("d"), *aname = const_cast<char *>("a");
    char *twice[2] = {const_cast<char *>("q"), const_cast<char *>("e")};
    // Both entries rename column 1, first to "q" and then to "e". The check takes whatever name is
    // read back and requires the lookups to agree with it.
    int twice_at[2] = {1, 1};
    // The order matters, as indices refer to the state the earlier steps left. The columns go from
    // a, b, a, c to a, b, a, a and then c, b, a, a, which moves the answer for "a" from 0 to 2.
    // The delete list for rows has four elements because the new row makes four. The steps capture
    // locals by reference, so they must run inside this test.
    const Step steps[] = {
        {"copied with repeated names", [] { return 0; }},
        {"rename to an earlier name", [&] { return QVRchgname(env, lp, 'c', 3, "a"); }},
        {"rename the first of two equal", [&] { return QVRchgname(env, lp, 'c', 0, "c"); }},
        {"rename to a longer name",
         [&] { return QVRchgname(env, lp, 'c', 1, "a much longer name"); }},
        {"rename a row", [&] { return QVRchgname(env, lp, 'r', 2, "t"); }},
        {"rename one twice in a list", [&] { return QVRchgcolname(env, lp, 2, twice_at, twice); }},
        {"named column added",
         [&] {
             int b = 0, i = 1;
             double v = 2, o = 0, l = 0, u = 1;
             return QVRaddcols(env, lp, 1, 1, &o, &b, &i, &v, &l, &u, &dname);
         }},
        {"pending named row",
         [&] {
             double r = 4;
             char sn = 'L';
             return QVRnewrows(env, lp, 1, &r, &sn, nullptr, &aname);
         }},
        {"first column deleted", [&] { return QVRdelcols(env, lp, 0, 0); }},
        {"row set deleted",
         [&] {
             int del[4] = {1, 0, 0, 0};
             return QVRdelsetrows(env, lp, del);
         }},
        {"names deleted, then defaults made by a rename",
         [&] {
             int status = QVRdelnames(env, lp);
             return status ? status : QVRchgcolname(env, lp, 1, &three, &dname);
         }},
        {"rename after defaults", [&] { return QVRchgrowname(env, lp, 1, &zero, &dname); }},
        {"model copied anew",
         [&] {
             return QVRcopylpwnames(env, lp, 4, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb,
                                    ub, nullptr, const_cast<char **>(cn2),
                                    const_cast<char **>(rn2));
         }},
        {"rename in the new model", [&] { return QVRchgname(env, lp, 'r', 1, "a"); }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // A failed step ends the test, since the later steps would work on names and indices other
        // than those they were written for.
        ASSERT_EQ(s.run(), 0);
        expect_lookups_match_scan(env, lp, probes);
    }
}

// Rows as the extract of all rows gives them (one scan of the columns): per row its columns
// in ascending order with their values.
using RowView = std::vector<std::vector<std::pair<int, double>>>;
RowView all_rows(QVRENVptr env, QVRLPptr lp) {
    int m = QVRgetnumrows(env, lp), nz = QVRgetnumnz(env, lp), got = 0, surplus = 0;
    // One element more than needed keeps ind and val from being empty when the matrix has no
    // entries.
    std::vector<int> beg(m), ind(nz + 1);
    std::vector<double> val(nz + 1);
    // The check is an EXPECT because the fatal ASSERT form cannot be used in a function that
    // returns a value.
    EXPECT_EQ(QVRgetrows(env, lp, &got, beg.data(), ind.data(), val.data(), nz + 1, &surplus, 0,
                         m - 1),
              0);
    RowView v(m);
    // A row ends where the next one starts, and the last row ends at the total count. With starts
    // 0, 2 and a total of 5, row 0 is entries 0 to 1 and row 1 is entries 2 to 4.
    for (int i = 0; i < m; ++i)
        for (int k = beg[i]; k < (i + 1 < m ? beg[i + 1] : got); ++k)
            v[i].push_back({ind[k], val[k]});
    return v;
}

// Rows read one at a time and in short ranges agree with the extract of all rows, through a
// sequence of changes that move, add, remove and rescale entries between the reads.
TEST(Queries, FewRowsReadAsAllRowsGiveThem) {
    ProblemFixture f;
    QVRENVptr env = f.t.env;
    QVRLPptr lp = f.lp;
    const int m = 24, n = 30;
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 4.0), rhs(m, 5.0);
    std::vector<char> sense(m, 'L');
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
        beg.push_back((int)ind.size());
        // The first row and the stride change with the column, so the rows get uneven patterns.
        // Column 0 fills rows 0, 3, 6 and so on up to 21, while column 6 fills rows 1, 6, 11, 16
        // and 21.
        for (int i = j % 5; i < m; i += 3 + j % 4) {
            ind.push_back(i);
            // The values lie between 0.01 and 9000 and are never zero. Row 3 of column 0 gives 4 *
            // 1000 = 4000, and row 1 of column 1 gives 9 * 0.01 = 0.09. The wide spread gives the
            // scaling step something to even out.
            val.push_back((1.0 + (i * 7 + j) % 9) * ((i + j) % 3 == 0 ? 1000.0 : 0.01));
        }
        cnt.push_back((int)ind.size() - beg.back());
    }
    ASSERT_EQ(QVRcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                        cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    auto check = [&] {
        // The expected rows are read afresh at each check, as the step just run may have changed
        // entries, indices or the number of rows.
        RowView want = all_rows(env, lp);
        int rows = QVRgetnumrows(env, lp);
        // A range has at most 3 rows, and a row at most 31 entries after the column is added, so
        // 93 entries at most go into the 120 places.
        std::vector<int> rb(4), ri(4 * n);
        std::vector<double> rv(4 * n);
        for (int first = 0; first < rows; ++first)
            for (int len : {1, 2, 3}) {
                // Ranges are cut at the last row: with 24 rows, a start at 23 and length 3 reads
                // just 23 to 23.
                int last = std::min(first + len - 1, rows - 1);
                SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(last));
                long long need = 0;
                for (int i = first; i <= last; ++i) need += (long long)want[i].size();
                int got = -1, surplus = 0;
                // Size 0 asks for the length. It returns 1207 only if there is something to
                // return; rows without entries fit in no space, so the status is then 0 and the
                // surplus 0.
                EXPECT_EQ(QVRgetrows(env, lp, &got, rb.data(), ri.data(), rv.data(), 0, &surplus,
                                     first, last),
                          need > 0 ? 1207 : 0);
                EXPECT_EQ(surplus, -need);
                ASSERT_EQ(QVRgetrows(env, lp, &got, rb.data(), ri.data(), rv.data(), 4 * n,
                                     &surplus, first, last),
                          0);
                // This must stop the check on a mismatch, because the loop below indexes the
                // arrays by the expected count.
                ASSERT_EQ(got, need);
                for (int i = first, k = 0; i <= last; ++i) {
                    // k runs on across the rows of the range, so it is both the expected start of
                    // each row, counted from the first row read, and the position of the next
                    // entry.
                    EXPECT_EQ(rb[i - first], k);
                    for (auto [j, v] : want[i]) {
                        EXPECT_EQ(ri[k], j);
                        EXPECT_DOUBLE_EQ(rv[k++], v);
                    }
                }
            }
    };
    struct Step {
        const char *what;
        std::function<int()> run;
    };
    // The coefficient steps cover three cases: row 3 of column 0 exists and changes, row 0 of
    // column 0 exists and is dropped by a zero, and row 1 of column 29 is new, as that column
    // starts at row 4. Scaling comes last, so it acts on the matrix all the other changes have
    // left.
    const Step steps[] = {
        {"copied", [] { return 0; }},
        {"coefficient changed", [&] { return QVRchgcoef(env, lp, 3, 0, -2.5); }},
        {"coefficient removed", [&] { return QVRchgcoef(env, lp, 0, 0, 0.0); }},
        {"coefficient added", [&] { return QVRchgcoef(env, lp, 1, 29, 6.0); }},
        {"row added",
         [&] {
             int rbeg = 0, rind[3] = {2, 11, 28};
             double rval[3] = {1, -1, 2}, r = 1;
             char s = 'G';
             return QVRaddrows(env, lp, 0, 1, 3, &r, &s, &rbeg, rind, rval, nullptr, nullptr);
         }},
        {"column added",
         [&] {
             int cbeg = 0, cind[2] = {0, 23};
             double cval[2] = {4, 5}, o = 0, l = 0, u = 1;
             return QVRaddcols(env, lp, 1, 2, &o, &cbeg, cind, cval, &l, &u, nullptr);
         }},
        {"rows deleted", [&] { return QVRdelrows(env, lp, 4, 6); }},
        {"column deleted", [&] { return QVRdelcols(env, lp, 1, 1); }},
        {"scaled",
         [&] {
             lp_apply_scaling_param(env, lp, 0);
             // Missing scale factors are turned into a failed step, so the last check cannot pass
             // on unscaled data.
             return lp->data->row_scale ? 0 : 1;
         }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(s.run(), 0);
        check();
    }
}

// One refused or borderline call with its expected return value and the complete text of the
// messages. The call is a plain function pointer, so the lambdas cannot capture and get the
// environment and problem as arguments.
struct QueryError {
    const char *name;
    int (*run)(QVRENVptr, QVRLPptr);
    int status;
    const char *message;
};

TEST(Queries, RefuseBadRangesAndArguments) {
    // A bad range leaves two messages, first the detail (1205 or 1206) and then the 1200 that is
    // returned. A range whose end lies before its begin is valid and reads nothing, so even a null
    // output passes. Calls that return a value rather than a status use 0 or -1 when there is no
    // problem, and only the message names the error.
    const QueryError cases[] = {
        {"begin below 0",
         [](QVRENVptr e, QVRLPptr lp) { double x[4]; return QVRgetobj(e, lp, x, -1, 2); }, 1200,
         "QOVRA Error  1205: QVRgetobj: 'begin' value -1 is less than 0.\n"
         "QOVRA Error  1200: Index is outside range of valid values.\n"},
        {"end past the rows",
         [](QVRENVptr e, QVRLPptr lp) { double x[4]; return QVRgetrhs(e, lp, x, 0, 3); }, 1200,
         "QOVRA Error  1206: QVRgetrhs: 'end' value 3 is greater than 2.\n"
         "QOVRA Error  1200: Index is outside range of valid values.\n"},
        {"empty range", [](QVRENVptr e, QVRLPptr lp) { return QVRgetlb(e, lp, nullptr, 2, 1); },
         0, ""},
        {"null output", [](QVRENVptr e, QVRLPptr lp) { return QVRgetub(e, lp, nullptr, 0, 1); },
         1004, "QOVRA Error  1004: Null pointer for required data.\n"},
        {"objective of no column",
         [](QVRENVptr e, QVRLPptr lp) { double c; return QVRgetcoef(e, lp, -1, -1, &c); }, 1200,
         "QOVRA Error  1200: Index is outside range of valid values.\n"},
        {"no problem", [](QVRENVptr e, QVRLPptr) { return QVRgetnumcols(e, nullptr); }, 0,
         "QOVRA Error  1009: No problem exists.\n"},
        {"type of no problem", [](QVRENVptr e, QVRLPptr) { return QVRgetprobtype(e, nullptr); },
         -1, "QOVRA Error  1009: No problem exists.\n"},
    };
    for (const QueryError &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the messages of one case out of the next one's
        // comparison.
        ProblemFixture f;
        SmallModel m;
        ASSERT_EQ(f.copy(m), 0);
        EXPECT_EQ(c.run(f.t.env, f.lp), c.status);
        EXPECT_EQ(f.t.errors.all(), c.message);
    }
    ProblemFixture f;
    int beg = 0, cnt = 0, ind = 0;
    double v = 0, obj = 1, lb = 0, ub = 1, rhs = 0, c = 0;
    char s = 'E';
    ASSERT_EQ(QVRcopylp(f.t.env, f.lp, 1, 1, 1, &obj, &rhs, &s, &beg, &cnt, &ind, &v, &lb, &ub,
                        nullptr),
              0);
    // This model was copied without range values, and both ways of asking for them, column -2 and
    // the range query, must answer 1216 rather than 0.
    EXPECT_EQ(QVRgetcoef(f.t.env, f.lp, 0, -2, &c), 1216);
    EXPECT_EQ(QVRgetrngval(f.t.env, f.lp, &c, 0, 0), 1216);
    EXPECT_EQ(QVRgetstat(f.t.env, f.lp), 0);   // the copy dropped any solution
    ProblemFixture fresh;
    // A problem that never received a model answers -1, which sets it apart from the 0 of a copied
    // but unsolved one.
    EXPECT_EQ(QVRgetstat(fresh.t.env, fresh.lp), -1);
}

TEST(Queries, StatusStrings) {
    char buf[64];
    // On success the call returns the caller's own buffer, so the pointer itself is compared as
    // well as the text.
    EXPECT_EQ(QVRgetstatstring(nullptr, 118, buf), buf);
    EXPECT_STREQ(buf, "integer unbounded");
    EXPECT_EQ(QVRgetstatstring(nullptr, 5, buf), buf);
    EXPECT_STREQ(buf, "optimal with unscaled infeasibilities");
    // A code without a text gives null as the result but still fills the buffer, so a caller that
    // ignores the result prints something readable.
    for (int code : {0, 7}) {
        EXPECT_EQ(QVRgetstatstring(nullptr, code, buf), nullptr);
        EXPECT_STREQ(buf, "Unknown status value");
    }
}

// Each status name stands for the code of its text in the status table.
TEST(Queries, StatusNamesMatchTheTable) {
    // The constants are tested through their texts, so a constant with a wrong number shows up as
    // the text of another status or as no text at all.
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {SOLSTAT_OPTIMAL, "optimal"},
        {SOLSTAT_UNBOUNDED, "unbounded"},
        {SOLSTAT_INFEASIBLE, "infeasible"},
        {SOLSTAT_INF_OR_UNBD, "unbounded or infeasible"},
        {SOLSTAT_OPTIMAL_INFEAS, "optimal with unscaled infeasibilities"},
        {SOLSTAT_NONOPTIMAL, "non-optimal"},
        {SOLSTAT_ITLIM, "iteration limit exceeded"},
        {SOLSTAT_TIMELIM, "time limit exceeded"},
        {SOLSTAT_OBJLIM, "objective limit exceeded"},
        {SOLSTAT_ABORTED, "user aborted"},
        {SOLSTAT_OPTIMAL_FACE_UNBOUNDED, "optimal face unbounded"},
        {SOLSTAT_PRIMAL_OBJLIM, "primal objective limit exceeded"},
        {SOLSTAT_DUAL_OBJLIM, "dual objective limit exceeded"},
        {MIPSTAT_OPTIMAL, "integer optimal solution"},
        {MIPSTAT_OPTIMAL_TOL, "integer optimal, tolerance"},
        {MIPSTAT_INFEASIBLE, "integer infeasible"},
        {MIPSTAT_SOLLIM, "solution limit exceeded, integer feasible"},
        {MIPSTAT_NODELIM_FEAS, "node limit exceeded, integer feasible"},
        {MIPSTAT_NODELIM_INFEAS, "node limit exceeded, no integer solution"},
        {MIPSTAT_TIMELIM_FEAS, "time limit exceeded, integer feasible"},
        {MIPSTAT_TIMELIM_INFEAS, "time limit exceeded, no integer solution"},
        {MIPSTAT_FAIL_FEAS, "error termination, integer feasible"},
        {MIPSTAT_FAIL_INFEAS, "error termination, no integer solution"},
        {MIPSTAT_MEMLIM_FEAS, "memory limit exceeded, integer feasible"},
        {MIPSTAT_MEMLIM_INFEAS, "memory limit exceeded, no integer solution"},
        {MIPSTAT_ABORT_FEAS, "aborted, integer feasible"},
        {MIPSTAT_ABORT_INFEAS, "aborted, no integer solution"},
        {MIPSTAT_OPTIMAL_INFEAS, "integer optimal with unscaled infeasibilities"},
        {MIPSTAT_FAIL_FEAS_NO_TREE, "error termination, integer feasible, no tree"},
        {MIPSTAT_FAIL_INFEAS_NO_TREE, "error termination, no integer solution, no tree"},
        {MIPSTAT_UNBOUNDED, "integer unbounded"},
        {MIPSTAT_INF_OR_UNBD, "integer infeasible or unbounded"},
    };
    // The longest text in the list has 47 characters, so 64 bytes hold it with its terminator.
    char buf[64];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QVRgetstatstring(nullptr, c.code, buf), buf);
        EXPECT_STREQ(buf, c.text);
    }
    // The constant for no status has no text of its own and is treated like an unknown code.
    EXPECT_EQ(QVRgetstatstring(nullptr, SOLSTAT_NONE, buf), nullptr);
}

}  // namespace
