// Bounds the rows imply: rows that cannot bind or cannot hold, bound strengthening on the
// working model, and the reduced problem's bounds without those its rows imply.
#include <cstring>
#include <random>
#include <string>

#include "env/memory.h"
#include "presolve_fixture.h"

namespace {

// Two columns x, y over rows given per column; bounds and senses per case.
LpCase two_columns(const std::string &sense, std::vector<double> rhs,
                   std::vector<std::vector<std::pair<int, double>>> cols, std::vector<double> lb,
                   std::vector<double> ub) {
    LpCase c;
    c.obj.assign(cols.size(), 1.0);
    c.rhs = std::move(rhs);
    c.sense = sense;
    c.lb = std::move(lb);
    c.ub = std::move(ub);
    c.cols = std::move(cols);
    return c;
}

// A presolve record on the model t holds, with its activity limits, as the driver has it.
PresolveData *record(PresolveEnv &t, int mode) {
    if (pre_create(t.env, t.lp, mode, 0, 0, 0, 0)) return nullptr;
    pre_row_activity_bounds(t.lp->presolve);
    return t.lp->presolve;
}

}  // namespace

TEST(PresolveBounds, ImpliedRangeIsLoosenedByTheMarginAndFlagged) {
    PresolveEnv t;
    // x + y <= 3 and x + y >= 2 with y fixed at 0: x lies in [2, 3].
    ASSERT_EQ(t.load(two_columns("LG", {3, 2}, {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}}, {0, 0},
                                 {10, 0})),
              0);
    for (auto [mode, margin] : {std::pair{2, 0.01}, std::pair{4, 1.0}}) {
        PresolveData *p = record(t, mode);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(pre_bound_strengthening(t.env, p), 0);
        EXPECT_NEAR(p->lb[0], 2 - margin, 1e-12);
        EXPECT_NEAR(p->ub[0], 3 + margin, 1e-12);
        ASSERT_NE(p->bs_flags, nullptr);
        EXPECT_EQ(p->bs_flags[0], 3);
        EXPECT_EQ(p->bs_flags[1], 0);
        pre_free(t.env, t.lp);
    }
}

TEST(PresolveBounds, PropagationGivesFreeColumnsFiniteBoundsOnly) {
    PresolveEnv t;
    // x + y <= 4 with x free and y in [1, 2]: x <= 3. With 1e12 for 4 the bound would be
    // about 1e12: x stays free.
    ASSERT_EQ(t.load(two_columns("L", {4}, {{{0, 1}}, {{0, 1}}}, {-1e20, 1}, {1e20, 2})), 0);
    PresolveData *p = record(t, 2);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(pre_bound_strengthening(t.env, p), 0);
    EXPECT_NEAR(p->ub[0], 3.01, 1e-12);
    EXPECT_LE(p->lb[0], -1e20);
    ASSERT_NE(p->bs_flags, nullptr);
    EXPECT_EQ(p->bs_flags[0], 1);
    pre_free(t.env, t.lp);

    ASSERT_EQ(t.load(two_columns("L", {1e12}, {{{0, 1}}, {{0, 1}}}, {-1e20, 1}, {1e20, 2})), 0);
    p = record(t, 2);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(pre_bound_strengthening(t.env, p), 0);
    EXPECT_GE(p->ub[0], 1e20);
    EXPECT_EQ(p->bs_flags, nullptr);
    pre_free(t.env, t.lp);

    // Two free columns in the row: neither gets a bound.
    ASSERT_EQ(t.load(two_columns("L", {4}, {{{0, 1}}, {{0, 1}}}, {-1e20, -1e20}, {1e20, 1e20})),
              0);
    p = record(t, 2);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(pre_bound_strengthening(t.env, p), 0);
    EXPECT_GE(p->ub[0], 1e20);
    EXPECT_GE(p->ub[1], 1e20);
    pre_free(t.env, t.lp);
}

// Propagation reaches a column through a row only while that row has an infinite side left,
// and a bound set in one cycle serves the rows of the next. Columns x, y, z, t, w, v; rows
// x + y <= 4, z - x <= 0, w + v <= 10, -t - y >= -5. x <= 3 comes from the first row (its
// minimum side is finite, its maximum is not), then z <= 3 from the second once x is bounded;
// t <= 4 from the 'G' row's finite maximum side; the third row, with no infinite side, gives
// nothing. Every new bound is loosened by the margin 0.01 and flagged.
TEST(PresolveBounds, PropagationCarriesBoundsFromRowToRow) {
    PresolveEnv t;
    LpCase c;
    c.rhs = {4, 0, 10, -5};
    c.sense = "LLLG";
    c.cols = {{{0, 1}, {1, -1}}, {{0, 1}, {3, -1}}, {{1, 1}}, {{3, -1}}, {{2, 1}}, {{2, 1}}};
    c.lb = {0, 1, 0, 0, 0, 0};
    c.ub = {1e20, 2, 1e20, 1e20, 1, 1};
    c.obj.assign(c.cols.size(), 1.0);
    ASSERT_EQ(t.load(c), 0);
    PresolveData *p = record(t, 2);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(pre_bound_strengthening(t.env, p), 0);
    ASSERT_NE(p->bs_flags, nullptr);
    struct Want {
        double lb, ub;
        int flags;
    };
    const Want want[] = {{0, 3.01, 1}, {1, 2, 0}, {0, 3.01, 1}, {0, 4.01, 1}, {0, 1, 0}, {0, 1, 0}};
    for (int j = 0; j < 6; ++j) {
        SCOPED_TRACE("column " + std::to_string(j));
        EXPECT_EQ(p->lb[j], want[j].lb);
        EXPECT_NEAR(p->ub[j], want[j].ub, 1e-12);
        EXPECT_EQ(p->bs_flags[j], want[j].flags);
    }
    pre_free(t.env, t.lp);
}

TEST(PresolveBounds, ImpliedFreeBoundsDropWhatARowImplies) {
    PresolveEnv t;
    // x - y >= 0 with x, y >= 0: x >= y >= 0 implies x's lower bound; nothing implies y's.
    ASSERT_EQ(t.load(two_columns("G", {0}, {{{0, 1}}, {{0, -1}}}, {0, 0}, {1e20, 1e20})), 0);
    ASSERT_EQ(pre_implied_free_bounds(t.lp), 0);
    const LpData *d = t.lp->data;
    ASSERT_NE(d->implied_lb, nullptr);
    EXPECT_LE(d->implied_lb[0], -1e20);
    EXPECT_EQ(d->implied_lb[1], 0);
    EXPECT_GE(d->implied_ub[0], 1e20);

    // Rows that imply nothing leave the bounds as they are.
    ASSERT_EQ(t.load(two_columns("L", {30}, {{{0, 1}}, {{0, 1}}}, {0, 1}, {10, 10})), 0);
    ASSERT_EQ(pre_implied_free_bounds(t.lp), 0);
    d = t.lp->data;
    EXPECT_EQ(std::vector<double>(d->implied_lb, d->implied_lb + 2), (std::vector<double>{0, 1}));
    EXPECT_EQ(std::vector<double>(d->implied_ub, d->implied_ub + 2),
              (std::vector<double>{10, 10}));
}

TEST(PresolveBounds, ImpliedFreeBoundsTakeTheRecordsWorkPairWhenItFits) {
    PresolveEnv t;
    // As above: x's lower bound is implied, y's is not. The record's pair, filled with
    // leftovers of earlier work, becomes the reduced problem's arrays with the same values.
    ASSERT_EQ(t.load(two_columns("G", {0}, {{{0, 1}}, {{0, -1}}}, {0, 0}, {1e20, 1e20})), 0);
    PresolveData *p = record(t, 2);
    ASSERT_NE(p, nullptr);
    double *up = nullptr, *low = nullptr;
    ASSERT_EQ(pre_bound_work(p, &up, &low), 0);
    ASSERT_GE(p->work_cap, 2);
    up[0] = up[1] = low[0] = low[1] = 123.0;
    // The reduced problem: the same model in a problem of its own.
    PresolveEnv r;
    ASSERT_EQ(r.load(two_columns("G", {0}, {{{0, 1}}, {{0, -1}}}, {0, 0}, {1e20, 1e20})), 0);
    Problem *red = r.lp;
    ASSERT_EQ(pre_implied_free_bounds(red, p), 0);
    EXPECT_EQ(red->data->implied_lb, low);
    EXPECT_EQ(red->data->implied_ub, up);
    EXPECT_EQ(p->work_lower, nullptr);
    EXPECT_EQ(p->work_upper, nullptr);
    EXPECT_LE(low[0], -1e20);
    EXPECT_EQ(low[1], 0);
    EXPECT_GE(up[0], 1e20);
    EXPECT_GE(up[1], 1e20);
    // A pair too small for the reduced columns stays with the record.
    ASSERT_EQ(pre_bound_work(p, &up, &low), 0);
    p->work_cap = 1;
    ASSERT_EQ(pre_implied_free_bounds(red, p), 0);
    EXPECT_NE(red->data->implied_lb, low);
    EXPECT_EQ(p->work_lower, low);
    EXPECT_LE(red->data->implied_lb[0], -1e20);
    EXPECT_EQ(red->data->implied_lb[1], 0);
    pre_free(t.env, t.lp);
}

TEST(PresolveBounds, RowsThatCannotBindLeaveAndRowsThatCannotHoldFail) {
    PresolveEnv t;
    QVRsetintparam(t.env, QVR_PARAM_PREDISP, 1);
    // x + y <= 10 with x, y in [0, 4] cannot bind; with [0, 5] it can.
    for (auto [ub, removed] : {std::pair{4.0, true}, std::pair{5.0, false}}) {
        ASSERT_EQ(t.load(two_columns("L", {10}, {{{0, 1}}, {{0, 1}}}, {0, 0}, {ub, ub})), 0);
        PresolveData *p = record(t, 2);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(pre_implied_row_bounds(t.env, t.lp), 0);
        EXPECT_EQ(p->row_count[0] < 0, removed);
        pre_free(t.env, t.lp);
    }
    // x + y <= 2 and x + y >= 5 with x, y in [0, 10]: the second row cannot hold.
    ASSERT_EQ(t.load(two_columns("LG", {2, 5}, {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}}, {0, 0},
                                 {10, 10})),
              0);
    ASSERT_NE(record(t, 2), nullptr);
    EXPECT_EQ(pre_implied_row_bounds(t.env, t.lp), Err::PresolveInfOrUnbd);
    EXPECT_NE(t.results.all().find("Implied bounds make row 'c2' infeasible.\n"),
              std::string::npos);
    EXPECT_GE(t.lp->presolve->row_count[0], 0);
    pre_free(t.env, t.lp);
}

TEST(PresolveBounds, PresolveWithPrimalReductionsOnlyReportsTheInfeasibleRow) {
    PresolveEnv t;
    QVRsetintparam(t.env, QVR_PARAM_PREDISP, 1);
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
    ASSERT_EQ(t.load(two_columns("LG", {2, 9}, {{{0, 1}, {1, 1}}, {{0, 1}, {1, 3}}}, {0, 0},
                                 {10, 10})),
              0);
    EXPECT_EQ(QVRpresolve(t.env, t.lp, 2), Err::PresolveInfeasible);
    EXPECT_NE(t.results.all().find("Implied bounds make row 'c2' infeasible.\n"),
              std::string::npos);
}

// With the change lists, only the rows near a change are judged: a row that a changed column
// makes redundant through another row's implied bound leaves, as in a full scan; a row far
// from the change that could leave is not looked at. The implied bounds of the listed columns
// are read column by column when they are few and gathered over all rows when they are many
// (with 20 and with 80 single-column rows): the same rows are judged either way.
TEST(PresolveBounds, ChangedRowsAndTheRowsTheyTightenAreJudged) {
    for (int pad : {20, 80}) {
        SCOPED_TRACE("single-column rows: " + std::to_string(pad));
        // Rows: A: c + j <= 10, B: j + k <= 15, Z: f0 + f1 <= 5, and pad rows f_r <= 5 of one
        // column each. Columns c, j, k in [0, 10], f0..f(pad-1) in [0, 1].
        LpCase lp;
        lp.rhs = {10, 15, 5};
        lp.sense = "LLL";
        lp.cols = {{{0, 1}}, {{0, 1}, {1, 1}}, {{1, 1}}};
        lp.lb = {0, 0, 0};
        lp.ub = {10, 10, 10};
        for (int r = 0; r < pad; ++r) {
            lp.rhs.push_back(5);
            lp.sense += 'L';
            lp.cols.push_back({{3 + r, 1}});
            lp.lb.push_back(0);
            lp.ub.push_back(1);
        }
        lp.cols[3].push_back({2, 1});
        lp.cols[4].push_back({2, 1});
        lp.obj.assign(lp.cols.size(), 1.0);
        const int A = 0, B = 1, Z = 2, c = 0;
        for (int tracked : {1, 0}) {
            SCOPED_TRACE(tracked ? "change lists" : "full scan");
            PresolveEnv t;
            ASSERT_EQ(t.load(lp), 0);
            PresolveData *p = record(t, 2);
            ASSERT_NE(p, nullptr);
            if (tracked) {
                ASSERT_EQ(pre_sweep_setup(t.env, p), 0);
                p->change_mode = CHANGE_PASS;
            }
            // c >= 6 caps j at 4 through A, and then B can never bind.
            p->lb[c] = 6;
            pre_row_activity_bounds(p);
            if (tracked) {
                pre_mark_changed(CHANGE_PASS, c, 1, 0, p);
                ASSERT_EQ(pre_sweep_pass_end(p), 0);
                ASSERT_EQ(p->pass_row_start, 1);
            }
            std::vector<int> rows(p->row_count, p->row_count + p->nrows);
            std::vector<int> cols(p->col_count, p->col_count + p->ncols);
            ASSERT_EQ(pre_implied_row_bounds(t.env, t.lp), 0);
            rows[B] = -1;
            --cols[1];
            cols[2] = -1;   // k, left without entries, is fixed at once
            if (!tracked) {
                rows[Z] = -1;
                --cols[3];
                --cols[4];
            }
            EXPECT_EQ(std::vector<int>(p->row_count, p->row_count + p->nrows), rows);
            EXPECT_EQ(std::vector<int>(p->col_count, p->col_count + p->ncols), cols);
            EXPECT_GE(p->row_count[A], 0);
            pre_free(t.env, t.lp);
        }
    }
}

// The load-time bounds (hidden parameter 1060): one round of the bounds the rows imply when the
// record is made. Rows: A: x + y <= 10 can never bind (x, y in [0, 4]); B: 2x + y <= 5 caps
// x at 2.5; C: x - y >= -3. A is left out of the record from the start; an LP keeps its own
// bounds, a MIP the tightened ones (x integer: 2). Without primal reductions, or with the
// parameter off, nothing happens at load.
TEST(PresolveBounds, LoadTimeBoundsDropRowsThatCannotBind) {
    const LpCase lp = two_columns("LLG", {10, 5, -3}, {{{0, 1}, {1, 2}, {2, 1}}, {{0, 1}, {1, 1}, {2, -1}}},
                                  {0, 0}, {4, 4});
    struct Case {
        const char *name;
        int load_bounds, reduce;
        bool mip, dropped;
        double x_ub;
    };
    const Case cases[] = {
        {"LP", 1, 3, false, true, 4},        {"MIP", 1, 3, true, true, 2},
        {"parameter off", 0, 3, true, false, 4}, {"primal reductions off", 1, 2, true, false, 4},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        PresolveEnv t;
        ASSERT_EQ(t.load(lp), 0);
        if (k.mip) {
            ASSERT_EQ(QVRcopyctype(t.env, t.lp, "IC"), 0);
        }
        ASSERT_EQ(QVRsetintparam(t.env, 1060, k.load_bounds), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_REDUCE, k.reduce), 0);
        ASSERT_EQ(pre_create(t.env, t.lp, 2, 0, 0, 0, 0), 0);
        const PresolveData *p = t.lp->presolve;
        EXPECT_EQ(p->row_count[0] < 0, k.dropped);
        EXPECT_EQ(p->row_map[0] < 0, k.dropped);
        EXPECT_EQ(p->rows_removed, k.dropped ? 1 : 0);
        EXPECT_EQ(p->nnz, k.dropped ? 4 : 6);
        EXPECT_EQ(std::vector<int>(p->row_count, p->row_count + 3),
                  (std::vector<int>{k.dropped ? -1 : 2, 2, 2}));
        EXPECT_EQ(p->ub[0], k.x_ub);
        EXPECT_EQ(p->ub[1], 4);
        EXPECT_EQ(p->bounds_improved, k.x_ub < 4 ? 1 : 0);
        // The row-wise copy holds the loaded rows only.
        for (int i = 1; i < 3; ++i) EXPECT_EQ(p->row_end[i] - p->row_beg[i], 2) << "row " << i;
        pre_free(t.env, t.lp);
    }
}

// The load-time bounds through the optimiser: a row that cannot hold ends presolve with their
// infeasible status (the passes would find only "infeasible or unbounded"), and a dropped row
// comes back in the solution with its activity.
TEST(PresolveBounds, LoadTimeBoundsInTheSolve) {
    {
        PresolveEnv t;
        // x + y <= 10 cannot bind, x + y >= 9 cannot hold, with x, y in [0, 4].
        ASSERT_EQ(t.load(two_columns("LG", {10, 9}, {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}}, {0, 0},
                                     {4, 4})),
                  0);
        QVRsetintparam(t.env, QVR_PARAM_PREDISP, 1);
        ASSERT_EQ(QVRsetintparam(t.env, 1060, 1), 0);
        EXPECT_EQ(QVRpresolve(t.env, t.lp, 2), Err::PresolveInfeasible);
        // x + y >= 9 lifts x to 5, past its upper bound.
        EXPECT_EQ(t.results.all(), "Implied bound infeasibility column 'x1'.\n");
        ASSERT_EQ(QVRdualopt(t.env, t.lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, t.lp), 3);
    }
    // max x + 2y with x + y <= 10 (cannot bind), 2x + y <= 5, x - y >= -3: optimum 8 at
    // x = 2/3, y = 11/3, where the first row's slack is 17/3.
    LpCase lp = two_columns("LLG", {10, 5, -3}, {{{0, 1}, {1, 2}, {2, 1}}, {{0, 1}, {1, 1}, {2, -1}}},
                            {0, 0}, {4, 4});
    lp.objsen = -1;
    lp.obj = {1, 2};
    for (int load_bounds : {0, 1}) {
        PresolveEnv t;
        ASSERT_EQ(t.load(lp), 0);
        ASSERT_EQ(QVRsetintparam(t.env, 1060, load_bounds), 0);
        Result r = solve(t, {{QVR_PARAM_LPMETHOD, 2}});
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.stat, 1);
        EXPECT_LT(kkt_violation(t, r), 1e-9);
        EXPECT_NEAR(r.obj, 8, 1e-9);
        EXPECT_NEAR(r.slack[0], 17.0 / 3, 1e-9);
    }
}

// The activity limits and the implied bounds of every column are gathered through a work copy
// of the rows; without it (its allocation fails) they are gathered from the record's arrays
// as they lie. Both give the same bits on random models of every row sense, with free,
// half-bounded and boxed columns and coefficients of both signs.
TEST(PresolveBounds, RowWorkCopiesChangeNoLimitOrImpliedBound) {
    std::mt19937 rng(121);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const int m = 5 + (int)(rng() % 15), n = 5 + (int)(rng() % 25);
        LpCase c;
        for (int i = 0; i < m; ++i) {
            c.rhs.push_back((double)(rng() % 21) - 5.0);
            c.sense += "LGE"[rng() % 3];
        }
        c.cols.resize(n);
        for (int j = 0; j < n; ++j) {
            c.obj.push_back(1.0);
            const int kind = (int)(rng() % 4);   // boxed, lower only, upper only, free
            c.lb.push_back(kind == 0 || kind == 1 ? -(double)(rng() % 3) : -1e20);
            c.ub.push_back(kind == 0 || kind == 2 ? 1.0 + (double)(rng() % 6) : 1e20);
            for (int i = 0; i < m; ++i)
                if (rng() % 4 == 0)
                    c.cols[j].push_back({i, (0.5 + (double)(rng() % 7)) * (rng() % 2 ? 1 : -1)});
        }
        PresolveEnv t;
        ASSERT_EQ(t.load(c), 0);
        PresolveData *p = record(t, 2);
        ASSERT_NE(p, nullptr);
        const auto limits = [p] {
            std::vector<double> act(p->max_act, p->max_act + p->nrows);
            act.insert(act.end(), p->min_act, p->min_act + p->nrows);
            std::vector<int> inf(p->max_inf, p->max_inf + p->nrows);
            inf.insert(inf.end(), p->min_inf, p->min_inf + p->nrows);
            return std::pair{act, inf};
        };
        const auto implied = [p] {
            std::vector<double> up(p->ncols), lo(p->ncols);
            int use_list = 0, nrows = 0;
            pre_implied_bounds_all(p, up.data(), lo.data(), &use_list, nullptr, &nrows);
            up.insert(up.end(), lo.begin(), lo.end());
            return up;
        };
        const auto packed = limits();
        const std::vector<double> by_columns = implied();
        mem_fail_allocation(0);
        pre_row_activity_bounds(p);
        mem_fail_allocation(-1);
        const auto in_place = limits();
        EXPECT_EQ(std::memcmp(packed.first.data(), in_place.first.data(),
                              sizeof(double) * packed.first.size()),
                  0);
        EXPECT_EQ(packed.second, in_place.second);
        mem_fail_allocation(0);
        const std::vector<double> by_rows = implied();
        mem_fail_allocation(-1);
        EXPECT_EQ(std::memcmp(by_columns.data(), by_rows.data(),
                              sizeof(double) * by_columns.size()),
                  0);
        pre_free(t.env, t.lp);
    }
}
