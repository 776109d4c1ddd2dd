// Random sequences of model edits on MIPs and QPs, checked against a shadow of the column
// types, bounds, special ordered sets, MIP start, priority order, row pools and Q that the
// edits must keep: deleted columns leave every list and the later ones are renumbered, added
// columns are continuous and take no part in Q, a model copy leaves a plain LP, and clones and
// SAV files carry all of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "qovra.h"

namespace {

// Runs random edits on a library model while applying the same change by hand to an in-memory
// Shadow, then reads the model back through the query functions and compares the two. The test
// makes up to 80 seeded runs, each starting from a small random LP and taking up to 40 steps.
// EditRun::edit draws one of fourteen cases, calls the library and updates the Shadow; expect_same
// then checks sizes first, and lists after that. The generator is shared by all the draws of a
// run, so an added or removed draw changes every later edit of that seed.
struct Set {
    char type;
    int pri;
    std::vector<int> members;
    std::vector<double> weights;
};

// Expected state of one model. lb has n entries, and ctype has n entries once mip is set and none
// before that. start_cols pairs with start_vals and order_cols with order_pri, entry by entry. No
// edit turns mip or quadratic off again, not even deleting the last set or the last Q entry; only
// assigning a fresh Shadow does.
struct Shadow {
    int n = 0, m = 0;
    bool mip = false, quadratic = false;
    std::vector<char> ctype;
    std::vector<double> lb;
    std::vector<Set> sets;
    std::vector<int> start_cols, order_cols, order_pri;
    std::vector<double> start_vals;
    int user_rows = 0, lazy_rows = 0;
    std::map<std::pair<int, int>, double> q;   // both triangles, nonzero entries
    // The two flags give the problem type code: 0 with neither, 1 with mip only, 5 with quadratic
    // only, 7 with both.
    int type() const { return quadratic ? (mip ? 7 : 5) : (mip ? 1 : 0); }

    // map[j] is column j's new index, -1 when it goes.
    void delete_columns(const std::vector<int> &map) {
        // k is both the write position and the new index of the next survivor. It never passes j,
        // so the in-place shift reads each value before it can be overwritten. With map {0, -1, 1,
        // 2}, lb[2] moves to 1, lb[3] to 2, and the lists shrink to 3.
        int k = 0;
        for (int j = 0; j < n; ++j) {
            if (map[j] < 0) continue;
            lb[k] = lb[j];
            if (mip) ctype[k] = ctype[j];
            ++k;
        }
        lb.resize(k);
        if (mip) ctype.resize(k);
        for (Set &s : sets) {
            // A set that loses all its members stays in the list with its type and priority, so
            // the number of sets is unchanged by a column deletion.
            Set kept{s.type, s.pri, {}, {}};
            for (size_t e = 0; e < s.members.size(); ++e)
                if (map[s.members[e]] >= 0) {
                    kept.members.push_back(map[s.members[e]]);
                    kept.weights.push_back(s.weights[e]);
                }
            s = kept;
        }
        std::vector<int> cols, pri;
        std::vector<double> vals;
        for (size_t e = 0; e < start_cols.size(); ++e)
            if (map[start_cols[e]] >= 0)
                cols.push_back(map[start_cols[e]]), vals.push_back(start_vals[e]);
        start_cols = cols, start_vals = vals;
        cols.clear();
        for (size_t e = 0; e < order_cols.size(); ++e)
            if (map[order_cols[e]] >= 0)
                cols.push_back(map[order_cols[e]]), pri.push_back(order_pri[e]);
        order_cols = cols, order_pri = pri;
        // Both pools are expected to be empty after a column deletion call, whichever columns
        // their rows used, and even if the call flagged no column.
        user_rows = lazy_rows = 0;
        // Built as a new map because a renumbered key can equal an old key not yet visited. An
        // entry survives only if its row and its column both do.
        std::map<std::pair<int, int>, double> kept;
        for (const auto &[ij, v] : q)
            if (map[ij.first] >= 0 && map[ij.second] >= 0) kept[{map[ij.first], map[ij.second]}] = v;
        q = kept;
        n = k;
    }
    void add_columns(int k, const double *lower, const char *types) {
        // Must run before n grows: the columns already there become 'C', and the loop below
        // appends the new ones. Passing types makes the model a MIP even if all of them are 'C'.
        if (types && !mip) mip = true, ctype.assign(n, 'C');
        for (int j = 0; j < k; ++j) {
            lb.push_back(lower ? lower[j] : 0.0);
            if (mip) ctype.push_back(types ? types[j] : 'C');
        }
        n += k;
    }
};

struct EditRun {
    QVRENVptr env;
    std::mt19937 rng;
    std::string file;
    // Both ends are included and lo must not exceed hi, which is why the edits return early on an
    // empty model before drawing a column index.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool coin(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    void copy_random_lp(QVRLPptr lp, Shadow &s) {
        const int n = pick(1, 6), m = pick(1, 4);
        std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 9.0), rhs(m, 4.0), val;
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<char> sense(m, 'L');
        for (int j = 0; j < n; ++j) {
            // Columns are stored one after another. If column 0 draws rows 0 and 2 and column 1
            // draws row 1, beg is {0, 2} and cnt is {2, 1}.
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i)
                if (coin(0.5)) ind.push_back(i), val.push_back(pick(1, 4));
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        // Padding, so that data() points at real storage even if no entry was drawn. The counts
        // are already fixed, so no column covers it.
        ind.push_back(0), val.push_back(0);
        ASSERT_EQ(QVRcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                            cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        // Starting from an empty Shadow drops the types, sets, start, order, pools and Q of the
        // previous model in one step.
        s = Shadow();
        s.n = n, s.m = m, s.lb = lb;
    }

    void expect_same(QVRLPptr lp, const Shadow &s, bool pools) {
        // These are assertions because the loops below index the shadow's vectors by the model's
        // size; a mismatch has to end the comparison here.
        ASSERT_EQ(QVRgetnumcols(env, lp), s.n);
        ASSERT_EQ(QVRgetnumrows(env, lp), s.m);
        ASSERT_EQ(QVRgetprobtype(env, lp), s.type());
        const int n = s.n;
        // One spare element keeps the buffer non-empty for a model without columns, where the
        // index range 0 to n - 1 would be invalid and the query is skipped.
        std::vector<double> lb(n + 1);
        if (n > 0) QVRgetlb(env, lp, lb.data(), 0, n - 1);
        for (int j = 0; j < n; ++j) EXPECT_EQ(lb[j], s.lb[j]) << "column " << j;
        if (s.mip) {
            std::string ct(n, '?');
            if (n > 0) {
                ASSERT_EQ(QVRgetctype(env, lp, ct.data(), 0, n - 1), 0);
            }
            EXPECT_EQ(ct, std::string(s.ctype.begin(), s.ctype.end()));
            const int sets = static_cast<int>(s.sets.size());
            ASSERT_EQ(QVRgetnumsos(env, lp), sets);
            int total = 0;
            for (const Set &x : s.sets) total += static_cast<int>(x.members.size());
            // When every set is empty there are no members to fetch, and only the number of sets
            // is compared.
            if (sets > 0 && total > 0) {
                int nz = 0, surplus = 0;
                std::string types(sets, '?');
                std::vector<int> pri(sets), beg(sets), members(total);
                std::vector<double> weights(total);
                ASSERT_EQ(QVRgetsos(env, lp, &nz, types.data(), pri.data(), beg.data(),
                                    members.data(), weights.data(), total, &surplus, 0, sets - 1),
                          0);
                int at = 0;
                for (int k = 0; k < sets; ++k) {
                    const Set &x = s.sets[k];
                    EXPECT_EQ(types[k], x.type);
                    EXPECT_EQ(pri[k], x.pri);
                    // at is the running total of members, so an empty set begins where the next
                    // one does: sizes 2, 0, 2 give beg 0, 2, 2.
                    EXPECT_EQ(beg[k], at);
                    for (size_t e = 0; e < x.members.size(); ++e, ++at) {
                        EXPECT_EQ(members[at], x.members[e]) << "set " << k;
                        EXPECT_EQ(weights[at], x.weights[e]) << "set " << k;
                    }
                }
            }
            int cnt = 0, surplus = 0;
            std::vector<int> cols(n + 1), pri(n + 1);
            std::vector<double> vals(n + 1);
            int st = QVRgetmipstart(env, lp, &cnt, cols.data(), vals.data(), n + 1, &surplus);
            // An empty start can come from deleting all its columns, from copying zero entries, or
            // from never setting one. Both answers are accepted: status 3020, or success with a
            // count of zero. The priority order below is treated alike with 3016.
            if (s.start_cols.empty()) {
                EXPECT_TRUE(st == 3020 || (st == 0 && cnt == 0)) << st;
            } else {
                ASSERT_EQ(st, 0);
                EXPECT_EQ(std::vector<int>(cols.begin(), cols.begin() + cnt), s.start_cols);
                EXPECT_EQ(std::vector<double>(vals.begin(), vals.begin() + cnt), s.start_vals);
            }
            st = QVRgetorder(env, lp, &cnt, cols.data(), pri.data(), nullptr, n + 1, &surplus);
            if (s.order_cols.empty()) {
                EXPECT_TRUE(st == 3016 || (st == 0 && cnt == 0)) << st;
            } else {
                ASSERT_EQ(st, 0);
                EXPECT_EQ(std::vector<int>(cols.begin(), cols.begin() + cnt), s.order_cols);
                EXPECT_EQ(std::vector<int>(pri.begin(), pri.begin() + cnt), s.order_pri);
            }
        }
        if (pools) {
            // Starting at -1 makes a call that leaves the count unwritten show up as a mismatch,
            // since no shadow count is negative.
            int users = -1, lazy = -1;
            QVREgetusercuts(env, lp, &users, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            QVREgetlazyconstraints(env, lp, &lazy, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
            EXPECT_EQ(users, s.user_rows);
            EXPECT_EQ(lazy, s.lazy_rows);
        }
        if (s.quadratic && n > 0) {
            // Counts both triangles: an off-diagonal coefficient adds two entries and a diagonal
            // one adds one. The edits therefore must never store a zero in s.q.
            const int nz = static_cast<int>(s.q.size());
            EXPECT_EQ(QVRgetnumqpnz(env, lp), nz);
            int got = 0, surplus = 0;
            std::vector<int> beg(n), ind(nz + 1);
            std::vector<double> val(nz + 1);
            ASSERT_EQ(QVRgetquad(env, lp, &got, beg.data(), ind.data(), val.data(), nz + 1,
                                 &surplus, 0, n - 1),
                      0);
            std::map<std::pair<int, int>, double> q;
            // A column ends where the next begins, and the last one ends at got. Collecting into a
            // map makes the comparison independent of the order of entries within a column.
            for (int j = 0; j < n; ++j)
                for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : got); ++k)
                    if (val[k] != 0.0) q[{ind[k], j}] = val[k];
            EXPECT_EQ(q, s.q);
        }
    }

    // One random edit of lp, mirrored in s.
    void edit(QVRLPptr &lp, Shadow &s) {
        const char *types = "CBISN";
        std::vector<int> map(s.n + 1);
        // A case whose precondition fails returns without touching model or shadow; the step still
        // counts and the unchanged model is compared again.
        switch (pick(0, 13)) {
        case 0: {   // a range of columns
            if (s.n == 0) return;
            // Removes one to three adjacent columns, cut off at the last column.
            const int b = pick(0, s.n - 1), e = pick(b, std::min(s.n - 1, b + 2));
            ASSERT_EQ(QVRdelcols(env, lp, b, e), 0);
            // Survivors are numbered in their old order. With five columns, b = 1 and e = 2, map
            // becomes {0, -1, -1, 1, 2}.
            for (int j = 0, k = 0; j < s.n; ++j) map[j] = j >= b && j <= e ? -1 : k++;
            s.delete_columns(map);
            return;
        }
        case 1: {   // a set of columns; the flags come back as the new indices
            std::vector<int> flags(s.n + 1);
            // Only the value 1 deletes a column. The others drawn here are -2, 0, 2, 4 and 6, so a
            // nonzero or negative flag must also leave its column in place.
            for (int &f : flags) f = coin(0.3) ? 1 : pick(-1, 3) * 2;
            // The call overwrites flags with the new indices, so the request has to be saved to
            // work out the expected map.
            std::vector<int> given = flags;
            ASSERT_EQ(QVRdelsetcols(env, lp, flags.data()), 0);
            for (int j = 0, k = 0; j < s.n; ++j) map[j] = given[j] == 1 ? -1 : k++;
            EXPECT_EQ(std::vector<int>(flags.begin(), flags.begin() + s.n),
                      std::vector<int>(map.begin(), map.begin() + s.n));
            s.delete_columns(map);
            return;
        }
        case 2:     // rows leave the column data alone
            if (s.m == 0) return;
            ASSERT_EQ(QVRdelrows(env, lp, 0, 0), 0);
            --s.m;
            return;
        case 3: {   // new columns, typed or not
            const int k = pick(1, 3);
            std::vector<double> lb(k), ub(k, 9.0);
            std::string ct(k, 'C');
            // Types are drawn even if they are not passed, so the typed coin does not change how
            // many draws this case uses.
            for (int j = 0; j < k; ++j) lb[j] = pick(0, 2), ct[j] = types[pick(0, 4)];
            const bool typed = coin(0.5);
            ASSERT_EQ(QVRnewcols(env, lp, k, nullptr, lb.data(), ub.data(),
                                 typed ? ct.data() : nullptr, nullptr),
                      0);
            s.add_columns(k, lb.data(), typed ? ct.data() : nullptr);
            return;
        }
        case 4: {   // columns with entries, or new columns with new rows
            int beg = 0, row = 0;
            double one = 1.0;
            // The entry goes into row 0, so a model without rows has to take the other branch.
            if (coin(0.5) && s.m > 0) {
                ASSERT_EQ(QVRaddcols(env, lp, 1, 1, nullptr, &beg, &row, &one, nullptr, nullptr,
                                     nullptr),
                          0);
            } else {
                // The first index past the existing columns, which names the column this same call
                // creates.
                int col = s.n;
                char sense = 'L';
                ASSERT_EQ(QVRaddrows(env, lp, 1, 1, 1, &one, &sense, &beg, &col, &one, nullptr,
                                     nullptr),
                          0);
                ++s.m;
            }
            s.add_columns(1, nullptr, nullptr);
            return;
        }
        case 5: {   // types; leaving 'S' or 'N' for 'B', 'C' or 'I' clears the lower bound
            if (s.n == 0) return;
            int j = pick(0, s.n - 1);
            char t = types[pick(0, 4)];
            ASSERT_EQ(QVRchgctype(env, lp, 1, &j, &t), 0);
            // Has to come before the test below, which reads ctype[j]. Setting a single type turns
            // an LP into a MIP, even if that type is 'C'.
            if (!s.mip) s.mip = true, s.ctype.assign(s.n, 'C');
            // A column with lower bound 2 going from 'S' to 'I' ends at 0, while 'S' to 'N' or 'C'
            // to 'B' keeps the 2.
            if ((s.ctype[j] == 'S' || s.ctype[j] == 'N') && t != 'S' && t != 'N') s.lb[j] = 0;
            s.ctype[j] = t;
            return;
        }
        case 6: {   // sets: added, or one with repeated weights refused
            if (s.n < 2) return;
            int beg = 0, members[2] = {pick(0, s.n - 1), 0}, pri = pick(1, 5);
            // The next column, wrapping at the end, so with at least two columns the members
            // differ.
            members[1] = (members[0] + 1) % s.n;
            double weights[2] = {2, 1};
            const bool refused = coin(0.2);
            if (refused) weights[1] = 2;
            const int st = QVRaddsos(env, lp, 1, 2, "2", &pri, &beg, members, weights);
            // A refusal must change nothing: the shadow is left as it was, so an LP has to remain
            // an LP.
            if (refused) {
                EXPECT_EQ(st, 3010);
                return;
            }
            ASSERT_EQ(st, 0);
            if (!s.mip) s.mip = true, s.ctype.assign(s.n, 'C');
            // Members are expected back in ascending weight order, and the weights were given as
            // 2, 1, so the pair is stored reversed. With four columns and members {3, 0}, the
            // shadow holds {0, 3} with weights {1, 2}.
            s.sets.push_back({'2', pri, {members[1], members[0]}, {1, 2}});
            return;
        }
        case 7: {   // every other set goes
            if (!s.mip || s.sets.empty()) return;
            std::vector<int> flags(s.sets.size());
            std::vector<Set> kept;
            for (size_t k = 0; k < flags.size(); ++k) {
                // Flags sets 0, 2, 4 and so on; the rest keep their relative order. The model
                // remains a MIP even if no set is left.
                flags[k] = k % 2 == 0;
                if (!flags[k]) kept.push_back(s.sets[k]);
            }
            ASSERT_EQ(QVRdelsetsos(env, lp, flags.data()), 0);
            s.sets = kept;
            return;
        }
        case 8: {   // a MIP start and a priority order over some columns
            if (!s.mip || s.n == 0) return;
            std::vector<int> cols;
            std::vector<double> vals;
            std::vector<int> pri;
            // Going downwards gives the lists in descending column order, and the comparison
            // expects that order back unsorted.
            for (int j = s.n - 1; j >= 0; --j)
                if (coin(0.5)) cols.push_back(j), vals.push_back(pick(0, 3)), pri.push_back(j + 1);
            // Padding against empty arrays, left out of k. If columns 3 and 1 are drawn, cols is
            // {3, 1, 0}, pri is {4, 2, 0} and k is 2.
            cols.push_back(0), vals.push_back(0), pri.push_back(0);
            const int k = static_cast<int>(cols.size()) - 1;
            ASSERT_EQ(QVRcopymipstart(env, lp, k, cols.data(), vals.data()), 0);
            ASSERT_EQ(QVRcopyorder(env, lp, k, cols.data(), pri.data(), nullptr), 0);
            s.start_cols = s.order_cols = std::vector<int>(cols.begin(), cols.begin() + k);
            s.start_vals = std::vector<double>(vals.begin(), vals.begin() + k);
            s.order_pri = std::vector<int>(pri.begin(), pri.begin() + k);
            return;
        }
        case 9: {   // one coefficient of Q (both triangles), or a diagonal Q
            if (s.n == 0) return;
            if (coin(0.2)) {
                std::vector<double> diag(s.n);
                // A diagonal replaces the whole of Q, including earlier off-diagonal entries. An
                // all-zero diagonal leaves no entries but still makes the model quadratic.
                s.q.clear();
                for (int j = 0; j < s.n; ++j)
                    if ((diag[j] = pick(0, 2)) != 0) s.q[{j, j}] = diag[j];
                ASSERT_EQ(QVRcopyqpsep(env, lp, diag.data()), 0);
            } else {
                const int i = pick(0, s.n - 1), j = pick(0, s.n - 1);
                const double v = pick(-2, 2);
                ASSERT_EQ(QVRchgqpcoef(env, lp, i, j, v), 0);
                // Erasing first lets v = 0 remove the coefficient without storing a zero. For i ==
                // j both keys are the same, so one entry is written.
                s.q.erase({i, j}), s.q.erase({j, i});
                if (v != 0) s.q[{i, j}] = s.q[{j, i}] = v;
            }
            s.quadratic = true;
            return;
        }
        case 10: {  // rows in both pools
            if (s.n == 0) return;
            int beg = 0, col = pick(0, s.n - 1);
            double rhs = 1, one = 1;
            char sense = 'L';
            ASSERT_EQ(QVRaddusercuts(env, lp, 1, 1, &rhs, &sense, &beg, &col, &one), 0);
            ASSERT_EQ(QVRaddlazyconstraints(env, lp, 1, 1, &rhs, &sense, &beg, &col, &one), 0);
            ++s.user_rows, ++s.lazy_rows;
            return;
        }
        case 11: {  // the clone carries everything; editing goes on with it
            int st = -1;
            QVRLPptr c = QVRcloneprob(env, lp, &st);
            ASSERT_EQ(st, 0);
            // lp is a reference to the caller's pointer, so the original is freed here and the
            // caller goes on with, and finally frees, the clone.
            QVRfreeprob(env, &lp);
            lp = c;
            return;
        }
        case 12: {  // a SAV file carries everything but the start and the order
            ASSERT_EQ(QVRwriteprob(env, lp, file.c_str(), "SAV"), 0);
            int st = 0;
            QVRLPptr r = QVRcreateprob(env, &st, "read");
            ASSERT_EQ(QVRreadcopyprob(env, r, file.c_str(), "SAV"), 0);
            Shadow read = s;
            read.start_cols.clear(), read.start_vals.clear();
            read.order_cols.clear(), read.order_pri.clear();   // sets without members stay
            // With no columns and no Q entries left, either quadratic or not is accepted for the
            // model read back; the mip part of its type is still checked.
            if (read.n == 0 && read.q.empty()) read.quadratic = QVRgetprobtype(env, r) >= 5;
            // Only the model read from the file is compared here and then freed. Editing continues
            // with lp, which still has its start and order.
            expect_same(r, read, true);
            QVRfreeprob(env, &r);
            return;
        }
        case 13:    // a new model replaces all of it
            if (coin(0.3)) copy_random_lp(lp, s);
            return;
        }
    }
};

TEST(MipEditRandom, ShadowFollowsEveryEdit) {
    TestEnv t;
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_DATACHECK, 1), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_SCRIND, 0), 0);
    // The process id keeps test processes running at the same time from writing the same file.
    const std::string file = ::testing::TempDir() + "mip_edit_" + std::to_string(getpid()) + ".sav";
    for (unsigned seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        EditRun run{t.env, std::mt19937(seed), file};
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, "edits");
        Shadow s;
        run.copy_random_lp(lp, s);
        // A failed ASSERT inside edit or expect_same returns only from that helper, so the loop
        // has to look for failures itself before the shadow and the model drift further apart.
        for (int step = 0; step < 40 && !::testing::Test::HasFailure(); ++step) {
            run.edit(lp, s);
            run.expect_same(lp, s, true);
        }
        QVRfreeprob(t.env, &lp);
        if (::testing::Test::HasFailure()) break;
    }
    // The file exists only if some step wrote a SAV file, so the result of the removal is ignored.
    std::remove(file.c_str());
}

}  // namespace
