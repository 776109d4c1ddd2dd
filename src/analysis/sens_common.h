// What the sensitivity analyses share: their state and range tests, the scale factors of the
// held data, and the work arrays of one call.
#pragma once
#include "analysis/sensitivity.h"
#include "linalg/sparse_vector.h"
#include "model/problem.h"

// Interval ends beyond these count as infinite and are handed out as -+kInfBound.
constexpr double kSensInfinite = 1e19;
// Values and steps below this in magnitude count as zero.
constexpr double kSensZero = 1e-10;

// The state tests of an analysis, in its order: a basic solution (QVRERR_NO_SOLN), a factor
// (Err::NoFactor) and an admitted solution status (Err::NoSensitivity). The primal-feasibility
// analyses admit an optimal status, and an infeasible or unbounded end of any method but the
// dual simplex; the objective analysis admits an optimal status and an unbounded end of any
// method but the dual simplex, and tests the factor last.
enum class SensStateOrder { Limits, Objective };
int sens_check_state(const Problem *lp, SensStateOrder order);
// 0, or QVRERR_INDEX_RANGE unless 0 <= begin <= end < count.
int sens_check_range(int begin, int end, int count);

// The factors of the held data: a held row value is the user's divided by row(i), a held
// column value the user's multiplied by col(j). Both 1.0 while the data are unscaled.
struct SensScale {
    const double *rs;   // row factors, NULL when unscaled
    const double *cs;   // column factors of the matrix columns, NULL when unscaled
    explicit SensScale(const Problem *lp);
    double row(int i) const { return rs ? rs[i] : 1.0; }
    double col(int j) const { return cs ? cs[j] : 1.0; }
};

// The work of one call: the basic limit table and one solved vector, each over the rows.
struct SensWork {
    SensLimitTable table;   // its four arrays live in block
    IndexedVector w;        // solved vector, cleared by its list from one solve to the next
    void *block;            // the table's arrays; owned
};
// 0 or QVRERR_NO_MEMORY (nothing then held); with_table 0 leaves the table empty.
int sens_work_alloc(SensWork *work, int rows, bool with_table);
void sens_work_free(SensWork *work);
// Fills work's table from the problem's basis and basic values.
void sens_work_fill_table(SensWork *work, const Problem *lp);
