// The separators on hand-written rows: knapsack rows with variable-bound substitution, the
// cover search with its liftings, the flow cover with its violation rule, the flow/MIR
// separator's orientations and aggregation, and coefficient tightening.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/error_codes.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/flow_mir.h"
#include "mipcuts/knapsack_cover.h"
#include "mipcuts/sep_workspace.h"
#include "cut_result.h"
#include "sparse_rows.h"

namespace {

// Rows over columns with types, given densely, held as a row-wise copy.
struct Rows : SparseRows {
    Rows(const std::vector<std::vector<double>> &dense, const std::string &s,
         std::vector<double> r, const std::string &types)
        : SparseRows(dense_entries(dense), s, std::move(r), types) {}
};

struct Knapsack {
    int count = -1;
    std::vector<int> col, compl_flags;
    std::vector<double> w;
    double capacity = 0.0;
};

Knapsack knapsack(const Rows &r, const std::vector<double> &lb, const std::vector<double> &ub,
                  const std::vector<int> &partner, int orientation, int all_unit) {
    const size_t n = r.ctype.size();
    Knapsack k;
    k.col.resize(n);
    k.compl_flags.resize(n);
    k.w.resize(n);
    std::vector<double> acc(n, 0.0);
    cut_knapsack_row(&r.view, lb.data(), ub.data(), partner.empty() ? nullptr : partner.data(), 0,
                     orientation, all_unit, acc.data(), &k.count, k.col.data(), k.w.data(),
                     k.compl_flags.data(), &k.capacity);
    for (double a : acc) EXPECT_EQ(a, 0.0);   // the accumulator comes back clear
    if (k.count >= 0) {
        k.col.resize(k.count);
        k.w.resize(k.count);
        k.compl_flags.resize(k.count);
    }
    return k;
}

Cut cover(int n, double b, std::vector<double> w, std::vector<int> compl_flags,
          const std::vector<double> &x, int complement = 0) {
    SeparatorWorkspace *ws = cut_ws_create(complement, n);
    std::vector<int> col(n);
    for (int j = 0; j < n; ++j) col[j] = j;
    Cut c;
    c.col.resize(n);
    c.coef.resize(n);
    c.status = cut_cover_search(ws, n, b, col.data(), w.data(), compl_flags.data(), x.data(),
                                &c.len, &c.rhs, c.col.data(), c.coef.data());
    cut_ws_free(&ws);
    EXPECT_EQ(ws, nullptr);
    return c;
}

}  // namespace

TEST(KnapsackRow, ItemsCapacityAndRefusals) {
    {   // 3 x1 + 3 x2 + 3 x3 <= 5
        Rows r({{3, 3, 3}}, "L", {5}, "BBB");
        const Knapsack k = knapsack(r, {0, 0, 0}, {1, 1, 1}, {}, 0, 1);
        EXPECT_EQ(k.count, 3);
        EXPECT_EQ(k.w, (std::vector<double>{3, 3, 3}));
        EXPECT_EQ(k.capacity, 5.0);
        EXPECT_EQ(knapsack(r, {0, 0, 0}, {1, 1, 1}, {}, 1, 1).count, -1);   // 'L' reversed
    }
    {   // x1 + x2 >= 1 reversed: two complemented unit items, a cardinality row
        Rows r({{1, 1}}, "G", {1}, "BB");
        const Knapsack k = knapsack(r, {0, 0}, {1, 1}, {}, 1, 0);
        EXPECT_EQ(k.count, 2);
        EXPECT_EQ(k.w, (std::vector<double>{1, 1}));
        EXPECT_EQ(k.compl_flags, (std::vector<int>{1, 1}));
        EXPECT_EQ(k.capacity, 1.0);
        EXPECT_EQ(knapsack(r, {0, 0}, {1, 1}, {}, 1, 1).count, -1);
        EXPECT_EQ(knapsack(r, {0, 0}, {1, 1}, {}, 0, 0).count, -1);   // 'G' as written
    }
    {   // 3 w - y <= 0, y in [0, 10] controlled by the binary z
        Rows r({{3, -1, 0}}, "L", {0}, "BCB");
        const Knapsack k = knapsack(r, {0, 0, 0}, {1, 10, 1}, {-1, 2, -1}, 0, 1);
        ASSERT_EQ(k.count, 2);
        EXPECT_EQ(k.col, (std::vector<int>{0, 2}));
        EXPECT_EQ(k.w, (std::vector<double>{3, 10}));
        EXPECT_EQ(k.compl_flags, (std::vector<int>{0, 1}));
        EXPECT_EQ(k.capacity, 10.0);
    }
    {   // a binary fixed at 1 only moves the capacity; a free column makes it infinite
        Rows r({{2, 3, 4, 0}}, "L", {6}, "BBBC");
        const Knapsack k = knapsack(r, {0, 0, 1, 0}, {1, 1, 1, 0}, {}, 0, 1);
        EXPECT_EQ(k.count, 2);
        EXPECT_EQ(k.capacity, 2.0);
        Rows f({{2, 3, 4, 1}}, "L", {6}, "BBBC");
        EXPECT_EQ(knapsack(f, {0, 0, 0, -1e20}, {1, 1, 1, 1e20}, {}, 0, 1).count, -1);
    }
}

TEST(CoverSearch, CoversAndLifting) {
    {   // 3 x1 + 3 x2 + 3 x3 <= 5 at x = 0.5: a cover of one item lifted to all three
        const Cut c = cover(3, 5, {3, 3, 3}, {0, 0, 0}, {0.5, 0.5, 0.5});
        ASSERT_EQ(c.status, 0);
        ASSERT_EQ(c.len, 3);
        EXPECT_EQ(c.rhs, 1.0);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(c.at(j), 1.0);
    }
    {   // a candidate heavier than the capacity gets |S| + 1
        const Cut c = cover(3, 5, {2, 2, 7}, {0, 0, 0}, {0.9, 0.9, 0.2});
        ASSERT_EQ(c.len, 3);
        EXPECT_EQ(c.rhs, 2.0);
        EXPECT_EQ(c.at(2), 3.0);
        EXPECT_EQ(c.at(0), 1.0);
    }
    // A negative capacity after complementing, and items all at 0 or 1, give no cut.
    EXPECT_EQ(cover(2, -4, {2, -3}, {0, 0}, {0.5, 0.5}, 1).len, 0);
    EXPECT_EQ(cover(3, 5, {3, 3, 3}, {0, 0, 0}, {0, 1, 0}).len, 0);
}

TEST(CoverSearch, ComplementedItemsAndDownLifting) {
    // 4 x1 + 4 x2 + 3 (1 - x3) <= 7 with x3 at 0 (its complement at one): the item at one is
    // lifted down into the cut, and the cut reads back in x3.
    const std::vector<double> x = {0.75, 0.75, 0.0};
    const Cut c = cover(3, 7, {4, 4, 3}, {0, 0, 1}, x);
    ASSERT_EQ(c.status, 0);
    ASSERT_GT(c.len, 0);
    EXPECT_GT(c.activity(x) - c.rhs, 0.1);
    // Valid at every feasible 0-1 point.
    for (int m = 0; m < 8; ++m) {
        const std::vector<double> p = {double(m & 1), double((m >> 1) & 1), double((m >> 2) & 1)};
        if (4 * p[0] + 4 * p[1] + 3 * (1 - p[2]) <= 7) {
            EXPECT_LE(c.activity(p), c.rhs + 1e-9) << m;
        }
    }
}

namespace {

// sum_i y_i <= 10 with y_i <= 4 z_i: y are columns 0..2, z columns 3..5.
struct FlowSet {
    std::vector<double> lb = {0, 0, 0, 0, 0, 0}, ub = {4, 4, 4, 1, 1, 1};
    std::string ctype = "CCCBBB";
    std::vector<int> partner = {3, 4, 5, -1, -1, -1};
    std::vector<int> col = {0, 1, 2};
    std::vector<double> coef = {1, 1, 1};

    Cut separate(const std::vector<double> &x, double threshold = -0.1) {
        SeparatorWorkspace *ws = cut_ws_create(0, 6);
        Cut c;
        c.col.resize(6);
        c.coef.resize(6);
        c.status = cut_flow_cover(ws, 3, 10.0, col.data(), coef.data(), lb.data(), ub.data(),
                                  ctype.data(), x.data(), partner.data(), threshold, &c.len,
                                  &c.rhs, c.col.data(), c.coef.data());
        cut_ws_free(&ws);
        return c;
    }
};

std::vector<double> flow_point(double z) { return {4 * z, 4 * z, 4 * z, z, z, z}; }

}  // namespace

TEST(FlowCover, ViolationPerNonzero) {
    FlowSet f;
    // The cover of all three arcs: y1 + y2 + y3 - 2 (z1 + z2 + z3) <= 4, violated by 6 z - 4.
    const Cut kept = f.separate(flow_point(0.775));
    ASSERT_EQ(kept.status, 0);
    ASSERT_EQ(kept.len, 6);
    EXPECT_NEAR(kept.rhs, 4.0, 1e-12);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(kept.at(j), 1.0, 1e-12);
        EXPECT_NEAR(kept.at(j + 3), -2.0, 1e-12);
    }
    EXPECT_NEAR(kept.activity(flow_point(0.775)) - kept.rhs, 0.65, 1e-9);
    // Violated by 0.55: more than 0.1 but not 0.1 per nonzero.
    EXPECT_EQ(f.separate(flow_point(0.55 / 6 + 4.0 / 6)).len, 0);
    EXPECT_EQ(f.separate(flow_point(0.55 / 6 + 4.0 / 6), 0.1).len, 6);
}

TEST(FlowCover, RowsWithoutAFlowCover) {
    {   // every indicator at 0 or 1
        FlowSet f;
        EXPECT_EQ(f.separate({4, 4, 2, 1, 1, 1}).len, 0);
    }
    {   // a column with a negative lower bound
        FlowSet f;
        f.lb[0] = -1;
        EXPECT_EQ(f.separate(flow_point(0.775)).len, 0);
    }
    {   // a non-binary column with an upper bound below 1e-10
        FlowSet f;
        f.ub[1] = 0.0;
        EXPECT_EQ(f.separate(flow_point(0.775)).len, 0);
    }
    {   // no partner array
        FlowSet f;
        SeparatorWorkspace *ws = cut_ws_create(0, 6);
        int len = 0;
        double rhs = 0, coef[6];
        int col[6];
        const std::vector<double> x = flow_point(0.775);
        EXPECT_EQ(cut_flow_cover(ws, 3, 10.0, f.col.data(), f.coef.data(), f.lb.data(),
                                 f.ub.data(), f.ctype.data(), x.data(), nullptr, -0.1, &len,
                                 &rhs, col, coef),
                  QVRERR_NULL_POINTER);
        cut_ws_free(&ws);
    }
}

namespace {

// The flow/MIR separator over rows on the columns of FlowSet, with the partners given or not.
struct FlowMirRun {
    Rows rows;
    std::vector<char> candidate;
    CutPool *pool = nullptr;
    int nflow = 0, nmir = 0, status = 0;

    FlowMirRun(Rows r, std::vector<char> cand, const std::vector<double> &x, bool partners,
               int aggregation, int mode = FLOWMIR_FLOW, FlowMirStopHook stop = nullptr)
        : rows(std::move(r)), candidate(std::move(cand)) {
        FlowSet f;
        EXPECT_EQ(cut_pool_create(10, rows.copy.rows, 1, &pool), 0);
        const FlowMirInput in{&rows.view, 6, 6, f.lb.data(), f.ub.data(), x.data(),
                              partners ? f.partner.data() : nullptr, candidate.data(), stop,
                              nullptr};
        status = cut_sep_flow_mir(&in, 500, mode, aggregation, pool, 0, &nflow, &nmir);
    }
    ~FlowMirRun() { cut_pool_free(&pool); }

    // The first cut handed in.
    Cut first() const {
        Cut c;
        int type = -1, count = 0;
        char sense = 0;
        c.col.resize(6);
        c.coef.resize(6);
        EXPECT_EQ(cut_store_get(pool->new_cuts[0], 0, &type, &count, &c.rhs, &sense,
                                c.col.data(), c.coef.data()),
                  0);
        EXPECT_EQ(type, CUT_FLOW_COVER);
        EXPECT_EQ(sense, 'L');
        c.len = count;
        return c;
    }
};

}  // namespace

TEST(FlowMirSeparator, OrientationsOfTheRowSense) {
    const std::vector<double> x = flow_point(0.775);
    // y1 + y2 + y3 (sense) 10: as written the cover of the three arcs; reversed, sum y >= 10
    // forces z1 = 1 (the other two arcs carry at most 8).
    struct Case {
        char sense;
        int cuts;
    };
    const Case cases[] = {{'L', 1}, {'G', 1}, {'E', 2}, {'R', 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sense);
        FlowMirRun run(Rows({{1, 1, 1, 0, 0, 0}}, std::string(1, c.sense), {10}, "CCCBBB"),
                       {1}, x, true, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.nflow, c.cuts);
        EXPECT_EQ(run.nmir, 0);
    }
}

// Mode 0 sends a row with a general integer strictly inside its bounds to the MIR rounding,
// any other row to the flow cover.
TEST(FlowMirSeparator, ChosenFamilyPerRow) {
    const std::vector<double> x = flow_point(0.775);
    FlowMirRun flow(Rows({{1, 1, 1, 0, 0, 0}}, "L", {10}, "CCCBBB"), {1}, x, true, 0,
                    FLOWMIR_CHOOSE);
    EXPECT_EQ(flow.nflow, 1);
    FlowMirRun mir(Rows({{1, 1, 1, 0, 0, 0}}, "L", {10}, "ICCBBB"), {1}, x, true, 0,
                   FLOWMIR_CHOOSE);
    EXPECT_EQ(mir.status, 0);
    EXPECT_EQ(mir.nflow, 0);
    EXPECT_EQ(mir.nmir, 1);
}

// A stop before the second row (a time limit with an incumbent) ends the separator with its
// status; the cut of the first row stays in the pool.
TEST(FlowMirSeparator, StopKeepsTheCutsAdded) {
    auto stop_at_second = [](void *, int row, int) { return row >= 1 ? 107 : 0; };
    FlowMirRun run(Rows({{1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}}, "LL", {10, 10}, "CCCBBB"),
                   {1, 1}, flow_point(0.775), true, 0, FLOWMIR_FLOW, stop_at_second);
    EXPECT_EQ(run.status, 107);
    EXPECT_EQ(run.nflow, 1);
    EXPECT_EQ(run.pool->new_cuts[0]->count, 1);
}

TEST(FlowMirSeparator, AggregationThroughVariableBoundRows) {
    // Without partners the continuous columns stand alone; only substituting their
    // variable-bound rows y_i - 4 z_i <= 0 brings the binaries into the row.
    auto rows = [] {
        return Rows({{1, 1, 1, 0, 0, 0}, {1, 0, 0, -4, 0, 0}, {0, 1, 0, 0, -4, 0},
                     {0, 0, 1, 0, 0, -4}},
                    "LLLL", {10, 0, 0, 0}, "CCCBBB");
    };
    const std::vector<double> x = flow_point(0.775);
    FlowMirRun off(rows(), {1, 0, 0, 0}, x, false, 0);
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.nflow, 0);   // AGGCUTLIM 0: nothing substituted, nothing aggregated
    FlowMirRun on(rows(), {1, 0, 0, 0}, x, false, 3);
    EXPECT_EQ(on.status, 0);
    ASSERT_EQ(on.nflow, 1);
    const Cut c = on.first();
    for (int p = 0; p < c.len; ++p) EXPECT_LT(c.col[p], 6);   // structural columns only
    EXPECT_GT(c.activity(x) - c.rhs, 0.1);
    // Valid at the feasible points: every z, each y at 0 or its bound, the sum at most 10.
    for (int m = 0; m < 64; ++m) {
        std::vector<double> p(6);
        for (int i = 0; i < 3; ++i) {
            p[i + 3] = (m >> i) & 1;
            p[i] = ((m >> (i + 3)) & 1) ? 4 * p[i + 3] : 0.0;
        }
        if (p[0] + p[1] + p[2] > 10) p[2] = 10 - p[0] - p[1];
        EXPECT_LE(c.activity(p), c.rhs + 1e-9) << m;
    }
}

// The first aggregation pass takes a row whose only continuous column inside its bounds is the
// pivot. A column that its partner carries (at ub x partner) is not inside and never counts.
// Columns y1..y3 (partners z1..z3), j, k, w, v. Start row y1 + y2 + j <= 10 with j at 3.6;
// j can go out through r: y3 - j + k <= 0 (k at 0.5 also inside: two such columns, so r is
// no first-pass row although y3 stands at its partner's bound) or through B: -j + w + v = 0
// (three). The second pass takes the lowest score: B, whose w and v lie 0.01 below their
// bounds, over r (k 0.5 from its bound).
TEST(FlowMirSeparator, RowCountsLeaveOutColumnsTheirPartnersCarry) {
    const Rows rows({{1, 1, 0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0, -1, 1, 0, 0},
                     {0, 0, 0, 0, 0, 0, -1, 0, 1, 1}},
                    "LLE", {10, 0, 0}, "CCCBBBCCCC");
    const std::vector<double> lb(10, 0.0), ub = {4, 4, 4, 1, 1, 1, 1e20, 1, 1.81, 1.81};
    const std::vector<double> x = {3.1, 3.1, 3.1, 0.775, 0.775, 0.775, 3.6, 0.5, 1.8, 1.8};
    const std::vector<int> partner = {3, 4, 5, -1, -1, -1, -1, -1, -1, -1};
    const std::vector<char> candidate = {1, 1, 1};
    CutPool *pool = nullptr;
    ASSERT_EQ(cut_pool_create(20, 3, 1, &pool), 0);
    const FlowMirInput in{&rows.view, 10, 10, lb.data(), ub.data(), x.data(), partner.data(),
                          candidate.data(), nullptr, nullptr};
    int nflow = 0, nmir = 0;
    EXPECT_EQ(cut_sep_flow_mir(&in, 500, FLOWMIR_FLOW, 2, pool, 0, &nflow, &nmir), 0);
    ASSERT_GE(nflow, 1);
    // The start row's cut, over y1 + y2 + w + v <= 10: the cover of all four arcs with excess
    // 1.62, y1 + y2 + w + v - 2.38 (z1 + z2) <= 5.24.
    Cut c(10);
    int type = -1;
    char sense = 0;
    ASSERT_EQ(cut_store_get(pool->new_cuts[0], 0, &type, &c.len, &c.rhs, &sense, c.col.data(),
                            c.coef.data()),
              0);
    cut_pool_free(&pool);
    EXPECT_EQ(type, CUT_FLOW_COVER);
    EXPECT_EQ(c.len, 6);
    const double expected[10] = {1, 1, 0, -2.38, -2.38, 0, 0, 0, 1, 1};
    for (int j = 0; j < 10; ++j) EXPECT_NEAR(c.at(j), expected[j], 1e-9) << j;
    EXPECT_NEAR(c.rhs, 5.24, 1e-9);
}

TEST(TightenCoefs, CutsDownToTheLargestSlack) {
    const std::string ctype = "BBCB";
    const std::vector<double> lb = {0, 0, 0, 1}, ub = {1, 1, 5, 1};
    {   // 5 x0 + x1 + y + 2 x3 <= 4: d = 5 + 1 + 5 + 2 - 4 = 9, nothing above it; x3 fixed
        std::vector<int> col = {0, 1, 2, 3};
        std::vector<double> coef = {5, 1, 1, 2};
        int len = 4;
        double rhs = 4;
        cut_tighten_coefs(ctype.data(), lb.data(), ub.data(), &len, &rhs, 'L', col.data(),
                          coef.data());
        ASSERT_EQ(len, 3);
        EXPECT_EQ(rhs, 2.0);
        EXPECT_EQ(coef[0], 5.0);
    }
    {   // 5 x0 + x1 - 3 x2' <= 5 with x0, x1 binary: d = 1, so 5 -> 1 and the rhs falls by 4
        std::vector<int> col = {0, 1};
        std::vector<double> coef = {5, 1};
        int len = 2;
        double rhs = 5;
        cut_tighten_coefs(ctype.data(), lb.data(), ub.data(), &len, &rhs, 'L', col.data(),
                          coef.data());
        ASSERT_EQ(len, 2);
        EXPECT_EQ(coef[0], 1.0);
        EXPECT_EQ(rhs, 1.0);
        double g = 5;
        coef = {5, 1};
        cut_tighten_coefs(ctype.data(), lb.data(), ub.data(), &len, &g, 'G', col.data(),
                          coef.data());
        EXPECT_EQ(coef[0], 5.0);   // 'G' is left as it is
        EXPECT_EQ(g, 5.0);
    }
    {   // a continuous column keeps its coefficient
        std::vector<int> col = {2, 0};
        std::vector<double> coef = {9, 1};
        int len = 2;
        double rhs = 45;
        cut_tighten_coefs(ctype.data(), lb.data(), ub.data(), &len, &rhs, 'L', col.data(),
                          coef.data());
        EXPECT_EQ(coef[0], 9.0);
        EXPECT_EQ(coef[1], 1.0);
    }
}

TEST(SeparatorWorkspace, GroupsAndTable) {
    SeparatorWorkspace *ws = cut_ws_create(0, 5);
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(cut_ws_reserve(nullptr, 0, 0, SEP_USE_COVER), QVRERR_NULL_POINTER);
    EXPECT_EQ(cut_ws_reserve(ws, 10, 0, SEP_USE_COVER | SEP_USE_MIR), 0);
    EXPECT_EQ(ws->flags, unsigned(SEP_USE_COVER | SEP_USE_MIR));
    EXPECT_GE(ws->table_capacity, 10);
    EXPECT_EQ(cut_ws_reserve(ws, 0, 7, SEP_USE_GUB_COVER), 0);
    EXPECT_EQ(ws->gub_capacity, 7);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(ws->iarr[7][j], -2);
    EXPECT_EQ(cut_ws_grow_table(ws, kLiftTableMax + 1), 1);   // never past the limit
    cut_ws_free(&ws);
    EXPECT_EQ(ws, nullptr);
    cut_ws_free(&ws);
}
