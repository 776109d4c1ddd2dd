// A problem with the records a dual simplex run keeps (solution state, simplex work, dual
// state and ratio-test record), for tests of the kernel on hand-built states.
#pragma once
#include <gtest/gtest.h>

#include "../env/capture.h"
#include "../model/lp_builder.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "simplex/ratio_test.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_work.h"

// Six structural columns (column 0 a singleton, the others of two entries) on an 'L' and an
// 'E' row: column 6 is the slack of row 0.
inline LpSpec six_column_lp() {
    LpSpec s;
    s.sense = "LE";
    s.cols = {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}},
              {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}};
    return s;
}

struct DualFixture {
    TestEnv t;
    Problem *lp = nullptr;
    explicit DualFixture(const LpSpec &s) {
        lp = build_lp(t.env, s);
        EXPECT_NE(lp, nullptr);
        EXPECT_EQ(spx_ensure_solution(lp, 2), 0);
        EXPECT_EQ(spx_work_alloc(lp, lp->data->slack_end, 0.01), 0);
        EXPECT_EQ(dual_state_init(t.env, lp), 0);
        int status = 0;
        if (!lp->dual->ratio) lp->dual->ratio = spx_ratio_alloc(t.env, lp->data->slack_end, &status);
        EXPECT_EQ(status, 0);
        spx_ratio_set_dual_tol(lp->dual->ratio, t.env, lp);
        lp->dual->feas_tol = 1e-6;
        lp->dual->opt_tol = 1e-6;
        lp->dual->dual_tol = 1e-6;
    }
    ~DualFixture() {
        if (lp && lp->dual) spx_ratio_free(&lp->dual->ratio);
        QVRfreeprob(t.env, &lp);
    }
    int n() const { return lp->data->slack_end; }
    int m() const { return lp->data->rows; }
    RatioTest *rt() { return lp->dual->ratio; }
};
