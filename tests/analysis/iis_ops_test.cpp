// The infeasibility finder's bound operations on its sub-problem: which bounds each kind
// frees, the refusal of an unknown kind, and the pair of bounds that enforces a row or
// restores a column.
#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/iis_finder.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "qovra.h"

namespace {

TEST(IisOps, ColumnBoundKinds) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    QVRLPptr lp = QVRcreateprob(env, &status, "ops");
    // x + y <= 1 and x + y >= 3 over 1 <= x <= 4, 2 <= y <= 5.
    const double obj[2] = {0, 0}, rhs[2] = {1, 3}, val[4] = {1, 1, 1, 1};
    const double lb[2] = {1, 2}, ub[2] = {4, 5};
    const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    ASSERT_EQ(QVRcopylp(env, lp, 2, 2, 1, obj, rhs, "LG", beg, cnt, ind, val, lb, ub, nullptr), 0);

    IisRun run{};
    run.lp = lp;
    run.m = 2;
    run.n = 2;
    run.sense = alloc_array<char>(2);
    run.rngval = alloc_zeroed<double>(2);
    std::copy_n("LG", 2, run.sense);
    ASSERT_EQ(iis_build_subproblem(env, &run), 0);
    auto bounds = [&](int j) {
        double l = 0, u = 0;
        EXPECT_EQ(lp_get_lb(env, run.sub, &l, j, j), 0);
        EXPECT_EQ(lp_get_ub(env, run.sub, &u, j, j), 0);
        return std::pair<double, double>(l, u);
    };
    using B = std::pair<double, double>;
    EXPECT_EQ(bounds(0), B(1, 4));
    EXPECT_EQ(bounds(2), B(0, 0));   // the artificial of row 0, fixed at zero
    EXPECT_EQ(iis_set_col_bounds(env, &run, 0, 'L'), 0);
    EXPECT_EQ(bounds(0), B(-1e20, 4));
    EXPECT_EQ(iis_set_col_bounds(env, &run, 1, 'U'), 0);
    EXPECT_EQ(bounds(1), B(2, 1e20));
    EXPECT_EQ(iis_set_col_bounds(env, &run, 1, 'B'), 0);
    EXPECT_EQ(bounds(1), B(-1e20, 1e20));
    EXPECT_EQ(iis_set_col_bounds(env, &run, 0, 'X'), Err::IisFailed);
    EXPECT_EQ(bounds(0), B(-1e20, 4));
    EXPECT_EQ(iis_fix_col_zero(env, &run, 0, 1, 4), 0);
    EXPECT_EQ(bounds(0), B(1, 4));
    EXPECT_EQ(iis_relax_row(env, &run, 1), 0);
    EXPECT_EQ(bounds(3), B(-1e20, 1e20));
    EXPECT_EQ(iis_enforce_row(env, &run, 1), 0);
    EXPECT_EQ(bounds(3), B(0, 0));

    iis_run_free(env, &run);
    EXPECT_EQ(run.sub, nullptr);
    lp_free_iis(lp);
    QVRfreeprob(env, &lp);
    QVRcloseQOVRA(&env);
}

}  // namespace
