// The basic limit table and the two ratio tests on hand-made bases.
#include <gtest/gtest.h>

#include "analysis/sensitivity.h"
#include "linalg/sparse_vector.h"
#include "model/problem.h"

namespace {

constexpr double kInf = 1e20;

// Internal columns: 0 structural in [1, 3], 1 structural free, 2 structural in [0, 0], 3 a
// range column in [0, 2], 4 a slack, 5 an equality row's artificial.
struct TableModel {
    double lb[6] = {1, -kInf, 0, 0, 0, 0};
    double ub[6] = {3, kInf, 0, 2, kInf, 0};
    LpData d{};
    TableModel() {
        d.cols = 3;
        d.range_end = 4;
        d.slack_end = 5;
        d.artificial_end = 6;
        d.lb = lb;
        d.ub = ub;
    }
};

struct TableCase {
    const char *name;
    int column;
    double x;
    bool feasible;
    double low, high;
    int low_kind, high_kind;
};
const TableCase kTableCases[] = {
    {"bounded, feasible", 0, 2, true, 1, 3, SENS_LIMIT_FINITE, SENS_LIMIT_FINITE},
    {"free, feasible", 1, 5, true, -kInf, kInf, SENS_LIMIT_ABSENT, SENS_LIMIT_ABSENT},
    {"fixed at 0, feasible", 2, 0, true, 0, 0, SENS_LIMIT_ZERO, SENS_LIMIT_ZERO},
    {"range column, feasible", 3, 1, true, 0, 2, SENS_LIMIT_ZERO, SENS_LIMIT_FINITE},
    {"slack, feasible", 4, 7, true, 0, kInf, SENS_LIMIT_ZERO, SENS_LIMIT_ABSENT},
    {"artificial, feasible", 5, 0, true, 0, 0, SENS_LIMIT_ZERO, SENS_LIMIT_ZERO},
    {"below its lower bound", 0, 0.5, false, -kInf, 1, SENS_LIMIT_ABSENT, SENS_LIMIT_FINITE},
    {"above its upper bound", 0, 4, false, 3, kInf, SENS_LIMIT_FINITE, SENS_LIMIT_ABSENT},
    {"within its bounds", 0, 2, false, 1, 3, SENS_LIMIT_FINITE, SENS_LIMIT_FINITE},
    {"range column above", 3, 3, false, 2, kInf, SENS_LIMIT_FINITE, SENS_LIMIT_ABSENT},
    {"negative slack", 4, -1, false, -kInf, 0, SENS_LIMIT_ABSENT, SENS_LIMIT_ZERO},
    {"slack at 0", 4, 0, false, 0, kInf, SENS_LIMIT_ZERO, SENS_LIMIT_ABSENT},
    {"negative artificial", 5, -1e-6, false, -kInf, 0, SENS_LIMIT_ABSENT, SENS_LIMIT_ZERO},
    {"artificial within 1e-10", 5, 1e-11, false, 0, 0, SENS_LIMIT_ZERO, SENS_LIMIT_ZERO},
    {"positive artificial", 5, 1e-6, false, 0, kInf, SENS_LIMIT_ZERO, SENS_LIMIT_ABSENT},
};

TEST(SensLimitTable, FeasibleAndInfeasibleForms) {
    TableModel m;
    m.d.rows = 1;
    for (const TableCase &c : kTableCases) {
        SCOPED_TRACE(c.name);
        double low, high;
        int low_kind, high_kind;
        SensLimitTable t{&low, &high, &low_kind, &high_kind};
        sens_limit_table_fill(&m.d, &c.column, &c.x, c.feasible, &t);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(low_kind, c.low_kind);
        EXPECT_EQ(high_kind, c.high_kind);
    }
}

// Four positions: x = 2 in [1, 3], 5 free, 0 in [0, +inf), 1 in [0, 1]; the solved vector
// lists every position, the last with an exact 0.0.
TEST(SensRatio, BothFormsTakeTheTightestLimit) {
    double low[4] = {1, -kInf, 0, 0}, high[4] = {3, kInf, kInf, 1};
    int low_kind[4] = {SENS_LIMIT_FINITE, SENS_LIMIT_ABSENT, SENS_LIMIT_ZERO, SENS_LIMIT_ZERO};
    int high_kind[4] = {SENS_LIMIT_FINITE, SENS_LIMIT_ABSENT, SENS_LIMIT_ABSENT,
                        SENS_LIMIT_FINITE};
    SensLimitTable t{low, high, low_kind, high_kind};
    double xb[4] = {2, 5, 0, 1};
    double values[4] = {0.5, 100, -2, 0.0};
    int indices[4] = {0, 1, 2, 3};
    IndexedVector w{4, 4, indices, values};
    double lo, up;
    // xb + t w: position 0 leaves [1, 3] at t = -2 and 2, position 2 its lower limit at t = 0.
    sens_ratio_rhs(&t, xb, &w, &lo, &up);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(up, 0);
    // xb - t w: the same limits with the sign of t turned.
    sens_ratio_bound(&t, xb, &w, &lo, &up);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(up, 2);
    // Nothing limits a free variable.
    indices[0] = 1;
    w.nnz = 1;
    sens_ratio_rhs(&t, xb, &w, &lo, &up);
    EXPECT_EQ(lo, -kInf);
    EXPECT_EQ(up, kInf);
}

}  // namespace
