// Change lists of presolve: when tracking is on, what a mark lists, what the updates keep, the
// sweep limit, the reference-point check and the candidate routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve_fixture.h"

namespace {

// m rows and n columns: row i holds columns i mod n and (i + 1) mod n with coefficient 1,
// every row 'L' with right-hand side 10, every column in [0, 5].
LpCase chain_case(int m, int n) {
    LpCase c;
    c.obj.assign(n, 1.0);
    c.rhs.assign(m, 10.0);
    c.sense.assign(m, 'L');
    c.lb.assign(n, 0.0);
    c.ub.assign(n, 5.0);
    c.cols.resize(n);
    for (int i = 0; i < m; ++i) {
        c.cols[i % n].push_back({i, 1.0});
        if ((i + 1) % n != i % n) c.cols[(i + 1) % n].push_back({i, 1.0});
    }
    return c;
}

struct Tracked : PresolveEnv {
    PresolveData *p = nullptr;
    int setup(int m, int n) {
        EXPECT_EQ(load(chain_case(m, n)), 0);
        EXPECT_EQ(pre_create(env, lp, 2, 0, 0, 0, 0), 0);
        p = lp->presolve;
        pre_row_activity_bounds(p);
        return pre_sweep_setup(env, p);
    }
    std::vector<int> sweep_cols() const {
        return {p->sweep_col_list, p->sweep_col_list + p->sweep_col_count};
    }
    std::vector<int> sweep_rows() const {
        return {p->sweep_row_list, p->sweep_row_list + p->sweep_row_count};
    }
};

TEST(ChangeLists, TrackingNeedsTenLinesAndTheSwitch) {
    struct Case { const char *name; int m, n, track; bool on; };
    const Case cases[] = {
        {"10 x 10", 10, 10, 1, true},
        {"9 rows", 9, 10, 1, false},
        {"9 columns", 10, 9, 1, false},
        {"switched off", 40, 40, 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Tracked t;
        t.env->lp_settings->track_changes_on = k.track;
        ASSERT_EQ(t.setup(k.m, k.n), 0);
        EXPECT_EQ(t.p->change_mode, k.on ? CHANGE_SWEEP : CHANGE_OFF);
        EXPECT_EQ(t.p->sweep_col_list != nullptr, k.on);
        // Off: the updates count nothing and every reduction scans everything.
        EXPECT_EQ(pre_sweep_next(t.p), 0);
        EXPECT_EQ(pre_sweep_pass_end(t.p), 0);
        EXPECT_EQ(t.p->sweep_count, k.on ? 2 : 0);
        int use = -1, count = -1;
        pre_changed_columns(t.p, 1, &use, &count);
        if (!k.on) {
            EXPECT_EQ(use, 0);
        }
    }
}

TEST(ChangeLists, SweepKeepsTouchedLinesOnceAndMergesThemIntoThePass) {
    Tracked t;
    ASSERT_EQ(t.setup(20, 20), 0);
    PresolveData *p = t.p;
    // The first sweep touches nothing: the sweep lists empty, the full pass lists stay.
    ASSERT_EQ(pre_sweep_next(p), 0);
    EXPECT_TRUE(t.sweep_cols().empty());
    EXPECT_TRUE(t.sweep_rows().empty());
    EXPECT_EQ(p->pass_col_count, 20);
    EXPECT_EQ(p->pass_row_state[7], 2);
    // The end of the first pass touches row 3 twice (its columns 3 and 4 with it).
    p->change_mode = CHANGE_PASS;
    pre_mark_changed(CHANGE_PASS, 3, 0, 0, p);
    pre_mark_changed(CHANGE_PASS, 3, 0, 0, p);
    ASSERT_EQ(pre_sweep_pass_end(p), 0);
    EXPECT_EQ(t.sweep_rows(), std::vector<int>({3}));
    EXPECT_EQ(t.sweep_cols(), std::vector<int>({3, 4}));
    EXPECT_EQ(p->pass_row_state[7], 1);
    // A sweep marks column 9 twice and removes row 3: column 9 and its rows 8 and 9 are kept
    // once each, row 3 leaves, and the pass lists grow by what the sweep kept.
    p->change_mode = CHANGE_SWEEP;
    pre_mark_changed(CHANGE_SWEEP, 9, 1, 0, p);
    pre_mark_changed(CHANGE_SWEEP, 9, 1, 0, p);
    EXPECT_EQ(p->sweep_col_start, 2);
    EXPECT_EQ(p->sweep_col_count, 3);
    pre_remove_row(t.env, p, p->row_beg, p->row_end, p->row_col, p->row_count, p->col_count, 3, 0);
    ASSERT_EQ(pre_sweep_next(p), 0);
    std::vector<int> rows = t.sweep_rows(), cols = t.sweep_cols();
    std::sort(rows.begin(), rows.end());
    std::sort(cols.begin(), cols.end());
    EXPECT_EQ(rows, std::vector<int>({8, 9}));
    EXPECT_EQ(cols, std::vector<int>({3, 4, 9}));
    EXPECT_EQ(p->pass_row_count, 3);   // 3 (dropped later), 8, 9
    EXPECT_EQ(p->pass_row_start, 3);
    EXPECT_EQ(p->pass_col_count, 3);
}

TEST(ChangeLists, SweepLimitFreesTheLists) {
    Tracked t;
    ASSERT_EQ(t.setup(12, 12), 0);
    t.p->sweep_limit = 1;
    EXPECT_EQ(pre_sweep_next(t.p), -1);
    EXPECT_EQ(t.p->change_mode, CHANGE_OFF);
    EXPECT_EQ(t.p->sweep_col_list, nullptr);
    EXPECT_EQ(t.p->change_scratch, nullptr);
}

TEST(ChangeLists, ReferencePointCheck) {
    struct Case { const char *name; double x0; int status; };
    // Row 0 is x0 + x1 <= 10 with x1 at 5: x0 = 5 meets it exactly, 5 + 2e-6 misses it.
    const Case cases[] = {{"exact", 5.0, 0}, {"cut off", 5.0 + 2e-6, 1101}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Tracked t;
        ASSERT_EQ(t.setup(12, 12), 0);
        PresolveData *p = t.p;
        p->eprhs = 1e-6;
        p->ref_point = alloc_zeroed<double>(p->col_cap);
        p->ref_point[0] = k.x0;
        p->ref_point[1] = 5.0;
        pre_mark_changed(CHANGE_SWEEP, 0, 0, 0, p);
        EXPECT_EQ(pre_sweep_next(p), k.status);
        // A failed check changes nothing else.
        if (k.status) {
            EXPECT_EQ(p->sweep_count, 0);
        }
    }
}

TEST(ChangeLists, ChangedColumnsRestoreTheCounts) {
    Tracked t;
    ASSERT_EQ(t.setup(40, 40), 0);
    PresolveData *p = t.p;
    const std::vector<int> before(p->col_count, p->col_count + 40);
    int use = -1, count = -1;
    // Everything listed: too many, no list.
    pre_changed_columns(p, 1, &use, &count);
    EXPECT_EQ(use, 0);
    EXPECT_EQ(std::vector<int>(p->col_count, p->col_count + 40), before);
    // Rows 5 and 6 touched: their columns 5, 6, 7, each once, plus the listed column 20.
    ASSERT_EQ(pre_sweep_next(p), 0);
    pre_mark_line(p, CHANGE_SWEEP, 5, 0);
    pre_mark_line(p, CHANGE_SWEEP, 6, 0);
    pre_mark_line(p, CHANGE_SWEEP, 20, 1);
    ASSERT_EQ(pre_sweep_next(p), 0);
    pre_changed_columns(p, 1, &use, &count);
    ASSERT_EQ(use, 1);
    std::vector<int> cols(p->change_scratch, p->change_scratch + count);
    std::sort(cols.begin(), cols.end());
    EXPECT_EQ(cols, std::vector<int>({5, 6, 7, 20}));
    EXPECT_EQ(std::vector<int>(p->col_count, p->col_count + 40), before);
}

TEST(ChangeLists, ParallelCandidatesShareOnlyCollectedColumns) {
    // Rows over columns: 0 {0,1} changed; 1 {0,1}; i from 2 on {i-1, i}.
    const int m = 60, n = 61;
    std::vector<int> beg(m), end(m), ind;
    for (int i = 0; i < m; ++i) {
        beg[i] = (int)ind.size();
        const int a = i < 2 ? 0 : i - 1, b = a + 1;
        ind.push_back(a);
        ind.push_back(b);
        end[i] = (int)ind.size();
    }
    std::vector<int> ibeg(n), iend(n), iind, line_count(m, 2), item_count(n, 0);
    for (int j = 0; j < n; ++j) {
        ibeg[j] = (int)iind.size();
        for (int i = 0; i < m; ++i)
            if (ind[beg[i]] == j || ind[beg[i] + 1] == j) iind.push_back(i);
        iend[j] = (int)iind.size();
        item_count[j] = iend[j] - ibeg[j];
    }
    const std::vector<int> lines0 = line_count, items0 = item_count;
    const int changed[] = {0};
    for (int strict : {1, 0}) {
        SCOPED_TRACE(strict);
        std::vector<int> out(m);
        int use = -1, count = -1;
        ASSERT_EQ(pre_parallel_candidates(&use, &count, out.data(), m, n, 1, changed, beg.data(),
                                          end.data(), ind.data(), ibeg.data(), iend.data(),
                                          iind.data(), line_count.data(), item_count.data(),
                                          strict), 0);
        ASSERT_EQ(use, 1);
        std::vector<int> got(out.begin(), out.begin() + count);
        // Strict: row 2 reaches column 2, which no changed row holds.
        EXPECT_EQ(got, strict ? std::vector<int>({0, 1}) : std::vector<int>({0, 1, 2}));
        EXPECT_EQ(line_count, lines0);
        EXPECT_EQ(item_count, items0);
    }
}

TEST(ChangeLists, TinyEntryOfLiveColumnsOnly) {
    const int col[] = {0, 1, 2};
    const double val[] = {1.0, 5e-7, 1.0};
    const int live[] = {1, 1, 1}, gone[] = {1, -1, 1};
    EXPECT_EQ(pre_row_has_tiny_entry(0, 3, col, val, live, 1e-9), 1);
    EXPECT_EQ(pre_row_has_tiny_entry(0, 3, col, val, gone, 1e-9), 0);
    EXPECT_EQ(pre_row_has_tiny_entry(0, 3, col, val, live, 1e-7), 1);   // raised to 1e-6
}

}  // namespace
