// Implied-bound cuts on hand-made implication tables: the bound of an entry at a point, the
// two-term cut and its scaling, the significance rule, row-slack triggers replaced by their
// rows, and the cuts on row slacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "env/error_codes.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/implied_bound_cut.h"
#include "sparse_rows.h"

namespace {

struct Cut {
    double rhs;
    std::map<int, double> coef;
};

// A table over the rows' columns and row slacks, a pool, and one separation call at x.
struct Bench {
    const SparseRows &rows;
    std::vector<double> lb, ub;
    ImplicationTable *table = nullptr;
    CutPool *pool = nullptr;

    Bench(const SparseRows &r, std::vector<double> l, std::vector<double> u)
        : rows(r), lb(std::move(l)), ub(std::move(u)) {
        EXPECT_EQ(impl_table_create(&table, r.copy.rows, static_cast<int>(lb.size()), 100), 0);
        EXPECT_EQ(cut_pool_create(10, r.copy.rows, 1, &pool), 0);
    }
    ~Bench() {
        impl_table_free(&table);
        cut_pool_free(&pool);
    }
    void add(int binary, int implied, char kind, double value, int trigger) {
        ASSERT_EQ(impl_table_add(table, lb.data(), ub.data(), binary, implied, kind, value,
                                 trigger),
                  0);
    }
    // The cuts of one call at x (at most limit), as stored by the pool.
    std::vector<Cut> separate(const std::vector<double> &x, int limit = 10) {
        std::vector<int> ind(lb.size());
        std::vector<double> val(lb.size());
        const ImpliedBoundInput in{&rows.view, table,      lb.data(),  ub.data(),
                                   x.data(),   ind.data(), val.data(), static_cast<int>(lb.size())};
        int count = -1;
        EXPECT_EQ(cut_sep_implied_bound(&in, limit, pool, 0, &count), 0);
        std::vector<Cut> out;
        const CutStore *s = pool->new_cuts[0];
        for (int k = 0; k < s->count; ++k) {
            const CutEntry &e = s->entries[k];
            EXPECT_EQ(e.type, CUT_IMPLIED_BOUND);
            EXPECT_EQ(e.sense, 'L');
            Cut c{e.rhs, {}};
            for (int q = 0; q < e.nnz; ++q) c.coef[e.ind[q]] = e.val[q];
            out.push_back(c);
        }
        EXPECT_EQ(count, static_cast<int>(out.size()));
        cut_store_clear(pool->new_cuts[0]);
        return out;
    }
};

// z binary (column 0) and x continuous in [0, 10] (column 1), no rows needed.
const SparseRows &no_rows() {
    static const SparseRows r({}, "", {}, "BC");
    return r;
}

TEST(ImpliedBoundCuts, EmptyTableGivesNothing) {
    Bench b(no_rows(), {0, 0}, {1, 10});
    EXPECT_TRUE(b.separate({0.5, 8}).empty());
}

// z = 1 forces x <= 2; at x = 8, z = 0.5 the bound is 2 + 0.5 (10 - 2) = 6, violated by 2:
// x + 8 z <= 10, scaled by 10.
TEST(ImpliedBoundCuts, TwoTermCutScaledByTheLargerBound) {
    Bench b(no_rows(), {0, 0}, {1, 10});
    b.add(0, 1, 'U', 2.0, 1);
    EXPECT_DOUBLE_EQ(impl_value_at(b.table, 0, b.lb.data(), b.ub.data(),
                                   std::vector<double>{0.5, 8}.data(), nullptr),
                     6.0);
    const auto cuts = b.separate({0.5, 8});
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_DOUBLE_EQ(cuts[0].coef.at(0), 0.8);
    EXPECT_DOUBLE_EQ(cuts[0].coef.at(1), 0.1);
    EXPECT_DOUBLE_EQ(cuts[0].rhs, 1.0);
}

// The four rows of the two-term cut: z at its trigger value gives the bound c, the other
// value leaves the column's bound. Each is checked at both values of z.
TEST(ImpliedBoundCuts, CutRowOfEachTriggerAndKind) {
    Bench b(no_rows(), {0, -4}, {1, 10});
    b.add(0, 1, 'U', 2.0, 0);
    b.add(0, 1, 'L', 3.0, 0);
    b.add(0, 1, 'U', 0.5, 1);
    b.add(0, 1, 'L', -1.0, 1);
    for (int e = 0; e < 4; ++e) {
        SCOPED_TRACE(e);
        int ind[2];
        double coef[2], rhs = 0.0;
        impl_cut_row(b.table, e, b.lb.data(), b.ub.data(), ind, coef, &rhs);
        EXPECT_EQ(ind[0], 0);
        EXPECT_EQ(ind[1], 1);
        const int trigger = b.table->trigger[e];
        const double c = b.table->value[e];
        const bool upper = b.table->kind[e] == 'U';
        const double scale = upper ? std::max(1.0, std::max(std::fabs(c), 10.0))
                                   : std::max(1.0, std::max(std::fabs(c), 4.0));
        for (int z : {0, 1}) {
            // The largest (or least) x_i the cut allows at z, back in unscaled units.
            const double limit = (rhs - coef[0] * z) / coef[1];
            const double expected = z == trigger ? c : upper ? 10.0 : -4.0;
            EXPECT_NEAR(limit, expected, 1e-12);
        }
        EXPECT_NEAR(std::fabs(coef[1]), 1.0 / scale, 1e-15);
    }
}

// Significance: with both bounds finite the violation must exceed 1% of the range; with one
// finite bound b, 1% of |b + 1|; with none there is no cut.
TEST(ImpliedBoundCuts, SignificantViolationsOnly) {
    struct Case {
        double lb, ub, x;
        bool cut;
    };
    // z = 1 forces x <= 2 and z = 1 at the point: the bound at x is 2.
    const Case cases[] = {
        {0, 100, 3.0, false},      // violation 1 = 0.01 x 100 exactly
        {0, 100, 3.0001, true},
        {-1e20, 1e20, 50.0, false},
        {0, 1e20, 2.5, true},      // 0.5 > 0.01 |0 + 1|
        {-1e20, 98, 2.5, false},   // 0.5 < 0.01 |98 + 1|
        {-1e20, 98, 3.5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        Bench b(no_rows(), {0, c.lb}, {1, c.ub});
        b.add(0, 1, 'U', 2.0, 1);
        EXPECT_EQ(b.separate({1.0, c.x}).size(), c.cut ? 1u : 0u);
    }
}

// The tightest violated entry of a column is used; binary and fixed columns get nothing; the
// call stops at its limit.
TEST(ImpliedBoundCuts, TightestEntryAndLimit) {
    SparseRows rows({}, "", {}, "BBCCC");
    Bench b(rows, {0, 0, 0, 0, 3}, {1, 1, 10, 10, 3});
    b.add(0, 2, 'U', 4.0, 1);   // bound at x: 4 + 0 = 4
    b.add(1, 2, 'U', 1.0, 1);   // bound at x: 1 + 0.5 x 9 = 5.5
    b.add(0, 3, 'L', 6.0, 1);   // column 3: x >= 6 at the point
    b.add(0, 4, 'U', 0.0, 1);   // fixed column
    const std::vector<double> x = {1.0, 0.5, 8.0, 1.0, 3.0};
    const auto cuts = b.separate(x);
    ASSERT_EQ(cuts.size(), 2u);
    // Column 2 by entry 0: x2 + 6 z0 <= 10, scaled by 10; column 3 by entry 2: -x3 + 6 z0 <= 0.
    EXPECT_EQ(cuts[0].coef, (std::map<int, double>{{0, 0.6}, {2, 0.1}}));
    EXPECT_EQ(cuts[1].coef, (std::map<int, double>{{0, 1.0}, {3, -1.0 / 6.0}}));
    EXPECT_EQ(b.separate(x, 1).size(), 1u);
}

// A row slack as the trigger of a column bound is replaced by its row: with row 0
// (x0 + x1 + 2 x2 <= 4, slack s = 4 - x0 - x1 - 2 x2), "s = 0 forces x1 <= 1" gives
// x1 + (1 - 5) s <= 1, that is 5 x1 + 4 x0 + 8 x2 <= 17 (over the larger bound 5).
TEST(ImpliedBoundCuts, RowSlackTriggerIsReplacedByItsRow) {
    SparseRows rows({{{0, 1.0}, {1, 1.0}, {2, 2.0}}}, "L", {4}, "CCC");
    Bench b(rows, {0, 0, 0}, {5, 5, 5});
    b.add(3 + 0, 1, 'U', 1.0, 0);
    // x = (0, 4, 0): s = 0, the bound at x is 1, violated by 3.
    const std::vector<double> x = {0, 4, 0};
    std::vector<double> slack = {row_slack_at(&rows.copy, 0, 4, 'L', x.data())};
    EXPECT_DOUBLE_EQ(slack[0], 0.0);
    const auto cuts = b.separate(x);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].coef.size(), 3u);   // x1 merged into the row's entry
    EXPECT_DOUBLE_EQ(cuts[0].coef.at(0), 4.0 / 5.0);
    EXPECT_DOUBLE_EQ(cuts[0].coef.at(1), 5.0 / 5.0);
    EXPECT_DOUBLE_EQ(cuts[0].coef.at(2), 8.0 / 5.0);
    EXPECT_DOUBLE_EQ(cuts[0].rhs, 17.0 / 5.0);
    // A 'G' row's slack is measured the other way round.
    EXPECT_DOUBLE_EQ(row_slack_at(&rows.copy, 0, 4, 'G', std::vector<double>{1, 1, 1}.data()),
                     0.0);
    EXPECT_DOUBLE_EQ(row_slack_at(&rows.copy, 0, 5, 'G', std::vector<double>{1, 1, 1}.data()),
                     -1.0);
}

// Implied lower bounds on row slacks: row 0 is z + x + y <= 3 ('L'), row 1 is x - y >= -2
// ('G'). An entry "z = 0 forces slack 0 >= 2" at z = 0, x = y = 1 (slack 1) gives the row
// with 2 subtracted from z's coefficient and the right-hand side; "w = 1 forces slack 1 >= 1"
// with w outside row 1 appends w.
TEST(ImpliedBoundCuts, RowSlackCuts) {
    SparseRows rows({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{1, 1.0}, {2, -1.0}}}, "LG", {3, -2},
                    "BCCB");
    Bench b(rows, {0, 0, 0, 0}, {1, 5, 5, 1});
    b.add(0, 4 + 0, 'L', 2.0, 0);
    b.add(3, 4 + 1, 'L', 3.0, 1);
    // Slack of row 1 at x = y = 1: -(-2 - 0) = 2; implied 3 w = 3 at w = 1.
    const auto cuts = b.separate({0, 1, 1, 1});
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[0].coef, (std::map<int, double>{{0, -1.0}, {1, 1.0}, {2, 1.0}}));
    EXPECT_DOUBLE_EQ(cuts[0].rhs, 1.0);
    // -(x - y) + 3 w <= 2: slack of row 1 is at least 3 w.
    EXPECT_EQ(cuts[1].coef, (std::map<int, double>{{1, -1.0}, {2, 1.0}, {3, 3.0}}));
    EXPECT_DOUBLE_EQ(cuts[1].rhs, 2.0);
    // A slack-triggered entry on row 0's slack is passed over for the column-triggered one.
    b.add(4 + 1, 4 + 0, 'L', 3.0, 1);   // its bound at x would be 6
    EXPECT_EQ(b.separate({0, 1, 1, 1}).size(), 2u);
    // Slack 1 of row 0 against the bound 2: 1 > 0.05 x 3; at slack 1.9 nothing.
    EXPECT_EQ(b.separate({0, 0.55, 0.55, 0}).size(), 0u);
}

TEST(ImpliedBoundCuts, BestEntryOfAnIndex) {
    SparseRows rows({{{0, 1.0}, {1, 1.0}}}, "L", {1}, "BC");
    Bench b(rows, {0, 0}, {1, 10});
    b.add(0, 1, 'U', 3.0, 1);
    b.add(0, 1, 'U', 3.0, 0);
    b.add(2 + 0, 1, 'U', 1.0, 0);   // triggered by row 0's slack
    const std::vector<double> x = {0.5, 0.0};
    int e = -2;
    double bound = 0.0;
    // Without slacks the row-triggered entry is skipped; the two others tie at 6.5: the earlier
    // in list order (the newer entry) is kept.
    impl_best_for(b.table, 2, b.lb.data(), b.ub.data(), 1, 'U', x.data(), nullptr, &e, &bound);
    EXPECT_EQ(e, 1);
    EXPECT_DOUBLE_EQ(bound, 6.5);
    const double slack[1] = {0.0};
    impl_best_for(b.table, 2, b.lb.data(), b.ub.data(), 1, 'U', x.data(), slack, &e, &bound);
    EXPECT_EQ(e, 2);
    EXPECT_DOUBLE_EQ(bound, 1.0);
    // No 'L' entry: the threshold lb + 1e-6.
    impl_best_for(b.table, 2, b.lb.data(), b.ub.data(), 1, 'L', x.data(), slack, &e, &bound);
    EXPECT_EQ(e, -1);
    EXPECT_DOUBLE_EQ(bound, 1e-6);
}

}  // namespace
