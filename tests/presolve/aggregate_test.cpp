// The aggregator: which substitutions it makes and refuses, its postsolve records, the MIP
// rules, the driver's messages, and solutions with and without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve_fixture.h"

namespace {

using Col = std::vector<std::pair<int, double>>;

// Runs one aggregator run on the freshly loaded record of c; tweak adjusts the record first.
struct AggRun : PresolveEnv {
    PresolveData *p = nullptr;
    int run(const LpCase &c, const std::function<void(PresolveData *)> &tweak = {},
            const char *ctype = nullptr, long fail_at = -1) {
        EXPECT_EQ(load(c), 0);
        if (ctype) {   // column types make it a MIP
            LpData *d = lp->data;
            char *types = alloc_array<char>(std::max(d->range_end, 1));
            std::copy(ctype, ctype + d->cols, types);
            mip_ctype_install_continuous(env, lp, types);
        }
        EXPECT_EQ(pre_create(env, lp, 2, 0, 0, 0, 0), 0);
        p = lp->presolve;
        if (tweak) tweak(p);
        pre_row_activity_bounds(p);
        double clock = 0.0;
        mem_fail_allocation(fail_at);
        const int status = pre_aggregate(env, lp, &clock);
        mem_fail_allocation(-1);
        return status;
    }
    // Kinds on the stack, oldest first.
    std::vector<int> kinds() const {
        std::vector<int> k;
        for (const PostsolveEntry *e = p->stack; e; e = e->prev) k.insert(k.begin(), e->kind);
        return k;
    }
};

// x0 free in the equality row 0 and in two 'L' rows; x1..x3 in [0, 10] (x4 with wide).
LpCase free_column_case(bool wide, double pivot = 1.0, double second = 1.0) {
    LpCase c;
    c.obj = {2, 1, 1, 1};
    c.rhs = {6, 8, 9};
    c.sense = "ELL";
    c.lb = {-1e20, 0, 0, 0};
    c.ub = {1e20, 10, 10, 10};
    c.cols = {{{0, pivot}, {1, 1}, {2, 1}}, {{0, second}, {1, 1}}, {{0, 1}, {2, 1}},
              {{1, 1}, {2, 1}}};
    if (wide) {   // a fourth row and a fourth column of row 0: a 4 x 4 substitution
        c.obj.push_back(1);
        c.rhs.push_back(9);
        c.sense += 'L';
        c.lb.push_back(0);
        c.ub.push_back(10);
        c.cols[0].push_back({3, 1});
        c.cols[3].push_back({3, 1});
        c.cols.push_back({{0, 1}, {3, 1}});
    }
    return c;
}

TEST(Aggregator, FillLimit) {
    struct Case { const char *name; bool wide; int aggfill, subs; };
    const Case cases[] = {
        {"3 x 3, fill -1", false, 0, 1},
        {"4 x 4, fill 2", true, 0, 0},
        {"4 x 4 within AGGFILL 2", true, 2, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        AggRun t;
        ASSERT_EQ(t.run(free_column_case(k.wide), [&](PresolveData *p) { p->aggfill = k.aggfill; }),
                  0);
        EXPECT_EQ(t.p->agg_substitutions, k.subs);
        if (!k.subs) {
            EXPECT_EQ(t.p->stack, nullptr);
            continue;
        }
        // x0 = 6 - x1 - x2 (- x4): the record, the objective and the rows that held x0.
        const PostsolveEntry *e = t.p->stack;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, RK_AGG_SUBSTITUTION);
        EXPECT_EQ(e->index, 0);
        EXPECT_EQ(e->count, k.wide ? 3 : 2);
        EXPECT_DOUBLE_EQ(e->val[0], 2.0);   // c_k
        EXPECT_EQ(e->ind[1], 0);             // row, pivot
        EXPECT_DOUBLE_EQ(e->val[1], 1.0);
        EXPECT_EQ(e->ind[e->count + 2], e->count + (k.wide ? 3 : 2) + 3);
        EXPECT_DOUBLE_EQ(e->val[e->count + 2], 6.0);
        EXPECT_EQ(t.p->col_state[0], PCS_SUBSTITUTED);
        EXPECT_EQ(t.p->row_map[0], -2);
        EXPECT_EQ(t.p->col_count[0], -1);
        EXPECT_EQ(t.p->row_count[0], -1);
        EXPECT_DOUBLE_EQ(t.p->obj_offset, 12.0);   // c_k b / a
        EXPECT_DOUBLE_EQ(t.p->obj[1], -1.0);
        // Row 1: x0 + x1 + x3 - (x0 + x1 + x2 (+ x4)) <= 8 - 6; x1 cancels there.
        EXPECT_DOUBLE_EQ(t.p->rhs[1], 2.0);
        EXPECT_EQ(t.p->row_count[1], k.wide ? 3 : 2);
        EXPECT_EQ(t.p->col_count[1], k.wide ? 2 : 1);   // -x1 filled into the rows after
        // The rebuilt matrix agrees in both orientations.
        int nz_rows = 0, nz_cols = 0;
        for (int i = 0; i < t.p->nrows; ++i)
            if (t.p->row_count[i] > 0) nz_rows += t.p->row_end[i] - t.p->row_beg[i];
        for (int j = 0; j < t.p->ncols; ++j)
            if (t.p->col_count[j] > 0) nz_cols += t.p->col_end[j] - t.p->col_beg[j];
        EXPECT_EQ(nz_rows, nz_cols);
    }
}

// 2x + 3y = 6 (row 0) with x and y in three more 'L' rows each, so that both have four entries
// and only the row phase can take them.
LpCase doubleton_case(double xl, double xu, double yl, double yu) {
    LpCase c;
    c.obj = {1, 1};
    c.rhs = {6, 100, 100, 100};
    c.sense = "ELLL";
    c.lb = {xl, yl};
    c.ub = {xu, yu};
    c.cols = {{{0, 2}, {1, 1}, {2, 1}, {3, 1}}, {{0, 3}, {1, 1}, {2, 1}, {3, 1}}};
    return c;
}

TEST(Aggregator, DoubletonRowsTransferBoundsOrStay) {
    struct Case {
        const char *name;
        double xl, xu, yl, yu;
        int subs;
        std::vector<int> kinds;
        double new_xl, new_xu;
    };
    const Case cases[] = {
        // y (larger coefficient) goes; x's implied interval [-12, 3] holds [0, 3].
        {"implied interval wider", 0, 3, 0, 10, 1, {RK_AGG_SUBSTITUTION}, 0, 3},
        // y in [0, 1]: x in [1.5, 3] moves to x.
        {"both bounds transferred", 0, 10, 0, 1, 1, {RK_AGG_BOTH, RK_AGG_SUBSTITUTION}, 1.5, 3},
        {"lower bound transferred", 0, 3, 0, 1.5, 1, {RK_AGG_LOWER, RK_AGG_SUBSTITUTION}, 0.75, 3},
        {"interval outside the bounds", 4, 5, 0, 10, 0, {}, 4, 5},
        {"interval a single point", 0, 3, 2, 2, 0, {}, 0, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        AggRun t;
        ASSERT_EQ(t.run(doubleton_case(k.xl, k.xu, k.yl, k.yu)), 0);
        EXPECT_EQ(t.p->agg_substitutions, k.subs);
        EXPECT_EQ(t.kinds(), k.kinds);
        EXPECT_DOUBLE_EQ(t.p->lb[0], k.new_xl);
        EXPECT_DOUBLE_EQ(t.p->ub[0], k.new_xu);
        if (!k.subs) continue;
        EXPECT_EQ(t.p->stack->index, 1);   // y substituted out
        if (k.kinds.size() == 2) {
            const PostsolveEntry *b = t.p->stack->prev;
            EXPECT_EQ(b->index, 0);
            EXPECT_EQ(b->ind[0], 0);
            EXPECT_DOUBLE_EQ(b->val[0], 2.0);
            EXPECT_EQ(b->ind[1], 1);
            EXPECT_DOUBLE_EQ(b->val[1], 3.0);
            EXPECT_DOUBLE_EQ(b->row.col_lower, k.new_xl);
            EXPECT_DOUBLE_EQ(b->row.col_upper, k.new_xu);
        }
    }
}

// The column phase substitutes a column x whose bounds other rows imply, each bound from
// either side of a row and either sign of x's coefficient, and keeps one with a bound no row
// implies. The equality row x + y1 + y2 - w1 - w2 = 0 (y and w in [0, inf)) bounds nothing
// and gives the row phase nothing; each bounding row holds x and a column in [0, 1], both with
// coefficient a, so that the row's entries all have one sign.
TEST(Aggregator, ColumnPhaseTakesAColumnItsRowsBound) {
    struct Bounding {
        char sense;
        double a, b;
    };
    struct Case {
        const char *name;
        double xl, xu;
        std::vector<Bounding> rows;
        bool substituted;
    };
    const double inf = 1e20;
    const Case cases[] = {
        {"'L' -x - v <= -2 bounds x below", 0, inf, {{'L', -1, -2}}, true},
        {"'G' x + v >= 2 bounds x below", 0, inf, {{'G', 1, 2}}, true},
        {"'L' x + v <= 4 bounds x above", -inf, 10, {{'L', 1, 4}}, true},
        {"'G' -x - v >= -4 bounds x above", -inf, 10, {{'G', -1, -4}}, true},
        {"both bounds", 0, 10, {{'L', 1, 4}, {'G', 1, 2}}, true},
        {"only an upper bound implied", 0, inf, {{'L', 1, 4}}, false},
        {"only a lower bound implied", -inf, 10, {{'G', 1, 2}}, false},
        {"a looser lower bound implied", 0, 10, {{'L', 1, 4}, {'G', 1, -5}}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        LpCase c;
        c.rhs = {0};
        c.sense = "E";
        c.lb = {k.xl, 0, 0, 0, 0};
        c.ub = {k.xu, inf, inf, inf, inf};
        c.cols = {{{0, 1}}, {{0, 1}}, {{0, 1}}, {{0, -1}}, {{0, -1}}};
        for (const Bounding &r : k.rows) {
            const int i = static_cast<int>(c.rhs.size());
            c.rhs.push_back(r.b);
            c.sense += r.sense;
            c.cols[0].push_back({i, r.a});
            c.cols.push_back({{i, r.a}});
            c.lb.push_back(0);
            c.ub.push_back(1);
        }
        c.obj.assign(c.cols.size(), 1.0);
        AggRun t;
        ASSERT_EQ(t.run(c), 0);
        EXPECT_EQ(t.p->col_state[0] == PCS_SUBSTITUTED, k.substituted);
    }
}

// Postsolve of the records: x0 = 6 - x1 - x2 and pi0 = (c0 - pi1 - pi2) / 1 from the values of
// the other lines, and a transferred bound in use moves x's reduced cost onto y.
TEST(Aggregator, RecordsUndoTheSubstitution) {
    {
        AggRun t;
        ASSERT_EQ(t.run(free_column_case(false)), 0);
        std::vector<double> x = {0, 10, 10, 0}, dj = {0, -1, -1, 1}, pi = {0, 0.5, 0},
                            slack(3, 0.0);
        std::vector<int> cstat(4, -1), rstat(3, -1);
        post_undo_stack(t.env, t.lp, rstat.data(), cstat.data(), x.data(), slack.data(),
                        pi.data(), dj.data(), 1);
        EXPECT_DOUBLE_EQ(x[0], -14.0);
        EXPECT_DOUBLE_EQ(pi[0], 1.5);
        EXPECT_DOUBLE_EQ(dj[0], 0.0);
        EXPECT_DOUBLE_EQ(slack[0], 0.0);   // 6 - (-14 + 10 + 10)
    }
    {
        // y in [0, 1] gave x [1.5, 3]; x at its new lower bound 1.5 with reduced cost 1 means
        // y at its upper bound 1.
        AggRun t;
        ASSERT_EQ(t.run(doubleton_case(0, 10, 0, 1)), 0);
        std::vector<double> x = {1.5, 0}, dj = {1, 0}, pi(4, 0.0), slack(4, 0.0);
        std::vector<int> cstat = {0, -1}, rstat(4, 1);
        post_undo_stack(t.env, t.lp, rstat.data(), cstat.data(), x.data(), slack.data(),
                        pi.data(), dj.data(), 0);
        EXPECT_DOUBLE_EQ(x[1], 1.0);
        EXPECT_DOUBLE_EQ(dj[0], 0.0);
        EXPECT_EQ(cstat[0], 1);
        EXPECT_EQ(rstat[0], 0);
    }
}

TEST(Aggregator, PivotRatioAndGrowthLimit) {
    struct Case {
        const char *name;
        double pivot, second, tol, growth;
        int subs;
    };
    const Case cases[] = {
        {"pivot 0.01 against 1", 0.01, 1, 0.05, 1e9, 0},
        {"pivot ratio 1055 lowered", 0.01, 1, 0.001, 1e9, 1},
        // x0 = (6 - 5 x1 - x2) / 0.1 magnifies x1's coefficient 50 times.
        {"growth past the limit", 0.1, 5, 0.05, 10, 0},
        {"growth test off", 0.1, 5, 0.05, 1e75, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        LpCase c = free_column_case(false, k.pivot, k.second);
        if (k.pivot != 0.01) c.cols[0] = {{0, k.pivot}, {1, k.pivot}, {2, k.pivot}};
        AggRun t;
        ASSERT_EQ(t.run(c, [&](PresolveData *p) {
                      p->agg_pivot_tol = k.tol;
                      p->agg_growth_limit = k.growth;
                  }), 0);
        EXPECT_EQ(t.p->agg_substitutions, k.subs);
        EXPECT_EQ(t.p->agg_growth == nullptr, k.growth >= 5e74);
    }
}

TEST(Aggregator, MipRules) {
    // Integrality of a substitution: 2x + 4y = 6 through x (pivot 2) or y (pivot 4).
    struct Ratio { const char *name; double pivot, rhs; const char *types; int ok; };
    const Ratio ratios[] = {
        {"integral", 2, 6, "II", 1},
        {"continuous partner", 2, 6, "IC", 0},
        {"fractional constant", 2, 5, "II", 0},
        {"fractional coefficient", 4, 8, "II", 0},
    };
    const int cols[] = {0, 1};
    const double vals[] = {2, 4};
    for (const Ratio &r : ratios) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(pre_integral_substitution_ok(2, r.pivot, cols, vals, nullptr, r.types, r.rhs),
                  r.ok);
    }
    // A free continuous column goes into the MIP list as x0 = 6 - x1 - x2, unless it is a
    // member of a special ordered set (lower-case type).
    for (char type : {'C', 'c'}) {
        SCOPED_TRACE(type);
        AggRun t;
        ASSERT_EQ(t.run(free_column_case(false), [&](PresolveData *p) { p->ctype[0] = type; },
                        "CCCI"), 0);
        ASSERT_EQ(t.p->is_mip, 1);
        EXPECT_EQ(t.p->stack, nullptr);
        if (type == 'c') {
            EXPECT_EQ(t.p->agg_substitutions, 0);
            EXPECT_EQ(t.p->mip_list, nullptr);
            continue;
        }
        EXPECT_EQ(t.p->agg_substitutions, 1);
        EXPECT_DOUBLE_EQ(t.p->obj_offset, 12.0);
        const MipPostsolveEntry *e = t.p->mip_list;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->col, 0);
        EXPECT_DOUBLE_EQ(e->value, 6.0);
        ASSERT_EQ(e->count, 2);
        EXPECT_DOUBLE_EQ(e->val[0], -1.0);
    }
}

TEST(Aggregator, AllocationFailureEndsTheRunWith1001) {
    // Each allocation of the run fails in turn; the run reports 1001 and leaves nothing
    // behind, until the run succeeds. The MIP run rebuilds a larger working matrix (room for
    // two entries per column), whose growth can fail too.
    for (const char *types : {(const char *)nullptr, "CCCI"}) {
        SCOPED_TRACE(types ? "MIP" : "LP");
        for (long k = 0;; ++k) {
            SCOPED_TRACE(k);
            AggRun t;
            const int status =
                t.run(free_column_case(types == nullptr), [](PresolveData *p) { p->aggfill = 2; },
                      types, k);
            EXPECT_EQ(t.p->agg_work, nullptr);
            if (status == 0) {
                EXPECT_EQ(t.p->agg_substitutions, 1);
                // The rebuilt matrix agrees in both orientations and fits its capacity.
                int nz_rows = 0, nz_cols = 0;
                for (int i = 0; i < t.p->nrows; ++i)
                    if (t.p->row_count[i] > 0) nz_rows += t.p->row_end[i] - t.p->row_beg[i];
                for (int j = 0; j < t.p->ncols; ++j)
                    if (t.p->col_count[j] > 0) nz_cols += t.p->col_end[j] - t.p->col_beg[j];
                EXPECT_EQ(nz_rows, nz_cols);
                EXPECT_LE(t.p->col_beg[t.p->ncols], t.p->nz_cap);
                break;
            }
            ASSERT_EQ(status, QVRERR_NO_MEMORY);
            ASSERT_LT(k, 200);
        }
    }
}

TEST(Aggregator, RebuiltRowCopyIsTheTransposeOfTheColumns) {
    // Random LPs of equality and inequality rows with free columns: substitutions fill rows,
    // move them out of place, grow the matrix or leave it in place. After the run the row-wise
    // copy must be exactly the transpose of the column-wise one: each live row's entries in
    // column order, laid out one row after the other.
    std::mt19937 rng(59);
    int substituted = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const int m = 6 + (int)(rng() % 20), n = m + (int)(rng() % 20);
        LpCase c;
        for (int i = 0; i < m; ++i) {
            c.rhs.push_back((double)(rng() % 9));
            c.sense += "EEL"[rng() % 3];
        }
        c.cols.resize(n);
        for (int j = 0; j < n; ++j) {
            c.obj.push_back((double)(rng() % 5));
            const bool free_col = rng() % 3 == 0;
            c.lb.push_back(free_col ? -1e20 : 0.0);
            c.ub.push_back(free_col ? 1e20 : 10.0);
            const int k = 1 + (int)(rng() % 4);
            for (int t = 0; t < k; ++t) {
                const int i = (int)(rng() % m);
                bool seen = false;
                for (const auto &e : c.cols[j]) seen = seen || e.first == i;
                if (!seen) c.cols[j].push_back({i, (double)(1 + rng() % 4) * (rng() % 2 ? 1 : -1)});
            }
            std::sort(c.cols[j].begin(), c.cols[j].end());
        }
        AggRun t;
        ASSERT_EQ(t.run(c, [](PresolveData *p) { p->aggfill = 1000; }), 0);
        const PresolveData *p = t.p;
        substituted += p->agg_substitutions;
        std::vector<std::vector<std::pair<int, double>>> rows(p->nrows);
        for (int j = 0; j < p->ncols; ++j)
            for (int q = p->col_beg[j]; q < p->col_end[j]; ++q)
                if (p->row_count[p->row_ind[q]] > 0 && std::fabs(p->col_val[q]) > 1e-13)
                    rows[p->row_ind[q]].push_back({j, p->col_val[q]});
        int pos = 0;
        for (int i = 0; i < p->nrows; ++i) {
            ASSERT_EQ(p->row_beg[i], pos) << "row " << i;
            if (p->row_count[i] <= 0) {
                EXPECT_EQ(p->row_end[i], pos) << "row " << i;
                continue;
            }
            ASSERT_EQ(p->row_end[i] - p->row_beg[i], (int)rows[i].size()) << "row " << i;
            for (int q = p->row_beg[i], k = 0; q < p->row_end[i]; ++q, ++k) {
                EXPECT_EQ(p->row_col[q], rows[i][k].first) << "row " << i;
                EXPECT_EQ(p->row_val[q], rows[i][k].second) << "row " << i;
            }
            pos = p->row_end[i];
        }
    }
    EXPECT_GT(substituted, 60);
}

// ---- Through the driver -------------------------------------------------------------------

TEST(Aggregator, DriverMessagesAndUnchangedSolution) {
    // min 2 x0 + x1 + x2 + x3 with x0 free: the optimum x = (-14, 10, 10, 0), pi = (2, 0, 0)
    // is unique.
    Result off, on;
    {
        PresolveEnv t;
        ASSERT_EQ(t.load(free_column_case(false)), 0);
        off = solve(t, {{QVR_PARAM_AGGIND, 0}});
    }
    {
        PresolveEnv t;
        ASSERT_EQ(t.load(free_column_case(false)), 0);
        on = solve(t, {});
    }
    ASSERT_EQ(off.status, 0);
    ASSERT_EQ(on.status, 0);
    EXPECT_NE(off.log.find("Tried aggregator 0 times.\n"), std::string::npos) << off.log;
    EXPECT_EQ(off.log.find("Aggregator did"), std::string::npos) << off.log;
    EXPECT_EQ(off.max_item15, 0);
    EXPECT_NE(on.log.find("Tried aggregator 1 time.\n"), std::string::npos) << on.log;
    int did = 0;
    const size_t at = on.log.find("Aggregator did ");
    ASSERT_NE(at, std::string::npos) << on.log;
    ASSERT_EQ(std::sscanf(on.log.c_str() + at, "Aggregator did %d substitutions.\n", &did), 1);
    EXPECT_GT(did, 0);
    EXPECT_EQ(on.max_item15, did);
    EXPECT_EQ(on.stat, 1);
    EXPECT_NEAR(on.obj, -8.0, 1e-9);
    EXPECT_TRUE(near(on.x, off.x, 1e-9));
    EXPECT_TRUE(near(on.pi, off.pi, 1e-9));
    EXPECT_TRUE(near(on.slack, off.slack, 1e-9));
    EXPECT_TRUE(near(on.dj, off.dj, 1e-9));
    EXPECT_EQ(on.final_iterations, 0);
}

// Substitutions in rows 5 and 6 of this model leave a row whose two coefficients of the last
// free column differ only by rounding: what is left (about 1e-13, like its right-hand side) is
// noise and must go. Kept, the reduced problem held the row -1.1e-13 x = 2.4e-13, which pins x
// to -2.1 outside its implied range, and the dual simplex called the reduced problem infeasible
// although the model's optimum is -21.
TEST(Aggregator, RoundingLeftByASubstitutionIsNotACoefficient) {
    LpCase c;
    c.obj = {0, -7, 0, 0, 0, 0, 0};
    c.lb = {5, 2, -1e20, -1e20, -1e20, -1e20, -1e20};
    c.ub = {7, 3, 1e20, 1e20, 1e20, 1e20, 1e20};
    c.cols = {{{0, -6}, {6, -12}},
              {{3, -1}},
              {{5, 3}, {6, -3}},
              {{5, 2}, {6, -2}},
              {{1, -0.079196141117253024}, {2, -4}, {5, -12}},
              {{1, 4}, {4, -1.5}},
              {{2, -0.76116020658153083}, {3, 1}, {5, -2.2834806197445925}}};
    c.sense = "REEEGEE";
    c.rhs = {-25, -12.079196141117253, -6.2388397934184692, -8, 1.5, -18.58831519561744,
             -60.128204184637966};
    c.rng = {-5, 0, 0, 0, 0, 0, 0};
    PresolveEnv t;
    ASSERT_EQ(t.load(c), 0);
    QVRsetintparam(t.env, QVR_PARAM_REDUCE, 1);
    QVRsetintparam(t.env, QVR_PARAM_PREPASS, 0);
    QVRsetintparam(t.env, QVR_PARAM_AGGFILL, 1000);
    ASSERT_EQ(QVRpresolve(t.env, t.lp, 1), 0);
    QVRLPptr red = nullptr;
    ASSERT_EQ(QVRgetredlp(t.env, t.lp, &red), 0);
    ASSERT_NE(red, nullptr);
    const int nz = QVRgetnumnz(t.env, red), n = QVRgetnumcols(t.env, red);
    std::vector<int> beg(n + 1), ind(std::max(nz, 1));
    std::vector<double> val(std::max(nz, 1));
    int got = 0, surplus = 0;
    if (n > 0) {
        ASSERT_EQ(QVRgetcols(t.env, red, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                             n - 1),
                  0);
    }
    for (int q = 0; q < got; ++q) EXPECT_GT(std::fabs(val[q]), 1e-10) << "entry " << q;
    QVRsetintparam(t.env, QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRdualopt(t.env, red), 0);
    EXPECT_EQ(QVRgetstat(t.env, red), 1);
    double obj = 0;
    ASSERT_EQ(QVRgetobjval(t.env, red, &obj), 0);
    EXPECT_NEAR(obj, -21.0, 1e-9);
}

int stop_after_a_substitution(QVRENVptr env, void *cbdata, int wherefrom, void *) {
    int v = 0;
    QVRgetcallbackinfo(env, cbdata, wherefrom, 15, &v);
    return v > 0;
}

TEST(Aggregator, StopRequestEndsPresolveWith1106) {
    PresolveEnv t;
    ASSERT_EQ(t.load(free_column_case(false)), 0);
    QVRsetlpcallbackfunc(t.env, stop_after_a_substitution, nullptr);
    EXPECT_EQ(QVRpresolve(t.env, t.lp, 2), 1106);
    EXPECT_EQ(t.lp->presolve, nullptr);
}

// Every public netlib model: each aggregator setting, with and without the change lists,
// reaches the optimum of the solve without presolve, and returns an optimal x, pi, slack and
// dj of the model as accurate as that solve's; the basis carried back from the reduced problem
// is optimal as it stands. The values themselves can differ where the optimum is not unique
// (afiro's optimal face has columns with zero reduced cost).
TEST(Aggregator, PublicModelsAgreeWithAndWithoutIt) {
    const auto models = public_models();
    if (models.empty()) GTEST_SKIP() << "public models not present in " << test_data_dir();
    for (const auto &[name, path] : models) {
        SCOPED_TRACE(name);
        double plain_violation = 0.0, violation = 0.0;
        const Result plain = solve_file(path, {{QVR_PARAM_PREIND, 0}}, &plain_violation);
        if (plain.status != 0) continue;   // not readable here
        for (int aggind : {-1, 0, 1, 2}) {
            for (int track : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "AGGIND " << aggind << " 1082 " << track);
                const Result r = solve_file(
                    path, {{QVR_PARAM_PREIND, 1}, {QVR_PARAM_AGGIND, aggind}, {1082, track}},
                    &violation);
                expect_as_plain(plain, plain_violation, r, violation);
            }
        }
    }
}

}  // namespace
