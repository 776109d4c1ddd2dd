// The root data of a run: the row-wise copy (filtering and entry order), the row slack
// classes, the dominance lists, the row classes, and the global bounds, pools and row limit
// that mip_root_data_init sets up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "mip_fixture.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/root_data.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/row_copy.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "qovra.h"

namespace {

// A problem from dense rows: ctype one letter per column, rows[i] the coefficients of row i.
struct RowModel {
    TestEnv t;
    QVRLPptr lp = nullptr;

    RowModel(const std::string &ctype, const std::vector<std::vector<double>> &rows,
             const std::string &senses, std::vector<double> rhs, std::vector<double> cost = {},
             std::vector<double> lb = {}, std::vector<double> ub = {}) {
        const int n = static_cast<int>(ctype.size()), m = static_cast<int>(rows.size());
        // Missing costs and lower bounds are padded with 0. Upper bounds are filled in only when
        // none are given, so a caller that passes some must pass one per column.
        cost.resize(n, 0.0);
        lb.resize(n, 0.0);
        if (ub.empty())
            for (char c : ctype) ub.push_back(c == 'B' ? 1.0 : 10.0);
        const DenseColumns c(rows, n);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "rows");
        // EXPECT rather than ASSERT: a fatal assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, 1, cost.data(), rhs.data(), senses.data(),
                            c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                            ub.data(), nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
    }
    ~RowModel() { QVRfreeprob(t.env, &lp); }
};

// Columns of row i of the copy, in entry order.
std::vector<int> row_columns(const RowCopy &c, int i) {
    return std::vector<int>(c.ind + c.beg[i], c.ind + c.end[i]);
}

}  // namespace

// Binaries come first, then integers, then continuous columns, and within a type the larger
// magnitude leads. Row 0 has binaries -3 (column 3) and 0.5 (column 2), integers -5 (column 4) and
// 2 (column 1) and the continuous 1 last, which gives 3, 2, 4, 1, 0.
TEST(RowCopy, FiltersTinyCoefficientsAndOrdersByTypeAndSize) {
    // Columns: C, I, B, B, I.
    RowModel m("CIBBI", {{1, 2, 0.5, -3, -5}, {1e-14, 1e-12, 0, 0, 0}}, "LL", {1, 1},
               {1, 0, -2, 3, 0});
    RowCopy c{};
    // rows = -1 marks a copy that holds nothing; cut_rowmat_free puts the same value back.
    c.rows = -1;
    ASSERT_EQ(cut_rowmat_build(m.lp, &c), 0);
    ASSERT_EQ(c.rows, 2);
    EXPECT_EQ(row_columns(c, 0), (std::vector<int>{3, 2, 4, 1, 0}));
    EXPECT_EQ(row_columns(c, 1), (std::vector<int>{1}));   // 1e-14 dropped, 1e-12 kept
    EXPECT_DOUBLE_EQ(c.val[c.beg[0]], -3.0);
    // The objective list keeps the same order and skips zero costs: 3 and -2 on the binaries 3 and
    // 2, then 1 on the continuous column 0.
    ASSERT_EQ(c.obj_count, 3);
    EXPECT_EQ(std::vector<int>(c.obj_ind, c.obj_ind + 3), (std::vector<int>{3, 2, 0}));
    cut_rowmat_free(&c);
    EXPECT_EQ(c.rows, -1);
}

// The class tells which values a slack can take. With 2x1 + 2x2 <= 3 over binaries the slack is 3
// or 1, so 'B' would be too narrow and 'I' is expected; x1 + 0.5x2 <= 1 leaves a slack of 0.5 at
// x2 = 1, so it is 'C'.
TEST(RowCopy, SlackClasses) {
    struct Case {
        const char *name;
        std::string ctype;
        std::vector<double> row;
        char sense;
        double rhs;
        char expected;
    } cases[] = {
        {"2x1 + 2x2 <= 3 takes slack up to 3", "BB", {2, 2}, 'L', 3, 'I'},
        {"x1 + x2 <= 1 takes 0 or 1", "BB", {1, 1}, 'L', 1, 'B'},
        {"a fractional coefficient", "BB", {1, 0.5}, 'L', 1, 'C'},
        {"an equality row", "BB", {1, 1}, 'E', 1, 'C'},
        {"a continuous column", "BC", {1, 1}, 'L', 1, 'C'},
        {"x1 + x2 >= 1 over binaries", "BB", {1, 1}, 'G', 1, 'B'},
        {"integers", "II", {1, 1}, 'L', 1, 'I'},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        RowModel m(k.ctype, {k.row}, std::string(1, k.sense), {k.rhs});
        MipContext ctx{};
        ctx.rowcopy.rows = -1;
        ASSERT_EQ(mip_root_data_init(m.t.env, m.lp, &ctx), 0);
        cut_classify_row_slacks(m.lp, &ctx.rowcopy, ctx.global_lb, ctx.global_ub);
        EXPECT_EQ(ctx.rowcopy.slack_class[0], k.expected);
        // The context lives on the stack, so only its members are freed, and that while m still
        // holds the problem the call takes.
        mip_context_free_members(m.t.env, m.lp, &ctx);
    }
}

TEST(RowCopy, DominanceListsOfIdenticalIntegerColumns) {
    // Both columns have coefficients 1 and 2, so a unit moved from x2 to x1 changes neither row.
    // With costs 1 and 2 the move saves 1; with equal costs it gains nothing, and lists stays
    // null.
    for (bool equal_costs : {false, true}) {
        SCOPED_TRACE(equal_costs);
        RowModel m("II", {{1, 1}, {2, 2}}, "LE", {5, 4}, {1, equal_costs ? 1.0 : 2.0});
        MipContext ctx{};
        ctx.rowcopy.rows = -1;
        ASSERT_EQ(mip_root_data_init(m.t.env, m.lp, &ctx), 0);
        ASSERT_EQ(cut_find_dominated_columns(m.t.env, m.lp, &ctx.rowcopy, &ctx.dominance), 0);
        if (equal_costs) {
            EXPECT_EQ(ctx.dominance.lists, nullptr);
        } else {
            ASSERT_NE(ctx.dominance.lists, nullptr);
            ASSERT_EQ(ctx.dominance.lengths[0], 1);
            EXPECT_EQ(ctx.dominance.lists[0][0], 1);   // the cheaper lists the dearer
            EXPECT_EQ(ctx.dominance.lengths[1], 0);
        }
        mip_context_free_members(m.t.env, m.lp, &ctx);
    }
}

// The point (0, 1) meets both rows at cost 2. Moving the unit to x1 would cost only 1 but leave x2
// = 0 in the row x2 >= 1, so a lower cost alone does not make a column dominate.
TEST(RowCopy, DifferentColumnsAreNotDominated) {
    // x2 takes part in a second row x1 does not: shifting value onto x1 could violate it.
    RowModel m("II", {{1, 1}, {0, 1}}, "LG", {5, 1}, {1, 2});
    MipContext ctx{};
    ctx.rowcopy.rows = -1;
    ASSERT_EQ(mip_root_data_init(m.t.env, m.lp, &ctx), 0);
    ASSERT_EQ(cut_find_dominated_columns(m.t.env, m.lp, &ctx.rowcopy, &ctx.dominance), 0);
    EXPECT_EQ(ctx.dominance.lists, nullptr);
    mip_context_free_members(m.t.env, m.lp, &ctx);
}

TEST(RowClasses, ByColumnKindsAndCoefficients) {
    struct Case {
        const char *name;
        std::string ctype;
        std::vector<double> row;
        char sense;
        int expected;
    } cases[] = {
        {"x1 + x2 - x3 <= 1", "BBB", {1, 1, -1}, 'L', ROW_BINARY_UNIT},
        {"2x1 + x2 <= 2", "BB", {2, 1}, 'L', ROW_BINARY_KNAPSACK},
        {"x1 + x2 = 1", "BB", {1, 1}, 'E', ROW_BINARY_UNIT_EQ},
        {"2x1 + x2 = 2", "BB", {2, 1}, 'E', ROW_BINARY_KNAPSACK_EQ},
        {"x - 10y <= 0, x continuous", "CB", {1, -10}, 'L', ROW_VARIABLE_BOUND},
        {"two continuous columns", "CC", {1, -10}, 'L', ROW_MIXED},
        {"an integer and a binary", "IB", {1, 1}, 'L', ROW_MIXED},
        {"an empty row", "BB", {0, 0}, 'L', ROW_BINARY_UNIT},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The right-hand side is 1 in every case, so the cases differ only in column types,
        // coefficients and sense.
        RowModel m(k.ctype, {k.row}, std::string(1, k.sense), {1});
        int *classes = nullptr;
        ASSERT_EQ(mip_row_classes(m.lp, 1, &classes), 0);
        EXPECT_EQ(classes[0], k.expected);
        // mip_row_classes allocates the array and the caller frees it.
        mem_free(&classes);
    }
}

TEST(RootData, GlobalBoundsPoolsAndRowLimit) {
    RowModel m("ICB", {{1, 1, 1}, {1, 0, 1}, {0, 1, 1}}, "LLL", {4, 4, 4}, {}, {-3.0000001, 0.5, 0},
               {7.999999, 2.5, 1});
    // Set before the init, which derives the row limit from it: 1.0 times 3 rows gives 3.
    m.t.env->mip_settings->cutsfactor = 1.0;
    MipContext ctx{};
    ctx.rowcopy.rows = -1;
    ASSERT_EQ(mip_root_data_init(m.t.env, m.lp, &ctx), 0);
    EXPECT_DOUBLE_EQ(ctx.global_lb[0], -3.0);
    // A plain floor of 7.999999 would give 7 and cut off the value 8; a bound this close to an
    // integer has to go to that integer.
    EXPECT_DOUBLE_EQ(ctx.global_ub[0], 8.0);
    EXPECT_DOUBLE_EQ(ctx.global_lb[1], 0.5);   // continuous: untouched
    // Index 2 is the last column here, and the last row in the row_marks check below, so a fill
    // that stopped early would show.
    EXPECT_DOUBLE_EQ(ctx.fix_threshold[2], -1e75);
    EXPECT_EQ(ctx.fix_side[2], 0);
    EXPECT_EQ(ctx.row_limit, 3);
    ASSERT_NE(ctx.cut_pool, nullptr);
    EXPECT_EQ(ctx.cut_pool->global->capacity, 1);
    EXPECT_TRUE(ctx.cut_pool->parallel);
    ASSERT_NE(ctx.user_pool, nullptr);
    EXPECT_FALSE(ctx.user_pool->parallel);
    ASSERT_NE(ctx.purged_cuts, nullptr);
    ASSERT_NE(ctx.row_marks, nullptr);
    EXPECT_EQ(ctx.row_marks[2], 0);
    // What exists is kept: a second call builds nothing anew.
    CutPool *pool = ctx.cut_pool;
    m.t.env->mip_settings->cutsfactor = 4.0;
    ASSERT_EQ(mip_root_data_init(m.t.env, m.lp, &ctx), 0);
    EXPECT_EQ(ctx.cut_pool, pool);
    // Unlike the pools, the row limit is worked out again on each call, here as 4.0 times 3 rows.
    EXPECT_EQ(ctx.row_limit, 12);
    mip_context_free_members(m.t.env, m.lp, &ctx);
}
