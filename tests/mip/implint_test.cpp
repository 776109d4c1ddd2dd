// Implied-integer columns: which continuous columns the equality rows, the inequality rows
// and the type-1 sets make integral, and how they are retyped and rounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_implint.h"
#include "mip/mip_propagation.h"
#include "mip/mip_thread.h"
#include "mip/root_data.h"
#include "mip_fixture.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "qovra.h"

namespace {

struct Detect {
    TestEnv t;
    QVRLPptr lp = nullptr;
    Detect(const std::vector<std::vector<double>> &rows, const std::string &sense,
           const std::vector<double> &rhs, const std::string &ctype, std::vector<double> lb = {},
           std::vector<double> ub = {}) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "i");
        lb.resize(ctype.size(), 0.0);
        ub.resize(ctype.size(), 10.0);
        const std::vector<double> obj(ctype.size(), 1.0);
        EXPECT_EQ(load_dense_mip(t.env, lp, obj, rows, sense, rhs, ctype, lb, ub), 0);
    }
    ~Detect() { QVRfreeprob(t.env, &lp); }
    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
    // Runs the detection on the problem as its own presolved copy; the resulting types.
    std::string run() {
        EXPECT_EQ(mip_data_create(t.env, lp), 0);
        EXPECT_EQ(mip_context_create(t.env, lp), 0);
        MipContext *ctx = lp->mip->context;
        EXPECT_EQ(mip_root_data_init(t.env, lp, ctx), 0);
        EXPECT_EQ(implint_detect(t.env, lp, lp, ctx), 0);
        const LpData *d = lp->data;
        for (int j = 0; j < d->cols; ++j) {
            // The global bounds follow the retyped column's bounds.
            EXPECT_EQ(ctx->global_lb[j], d->lb[j]);
            EXPECT_EQ(ctx->global_ub[j], d->ub[j]);
        }
        return std::string(d->ctype, d->ctype + d->cols);
    }
};

TEST(ImpliedIntegers, EqualityRows) {
    struct Case {
        const char *what;
        std::vector<std::vector<double>> rows;
        std::string ctype, expected;
    };
    const Case cases[] = {
        {"x + 2y = 4", {{1, 2}}, "CI", "II"},
        {"x + 2.5y = 4", {{1, 2.5}}, "CI", "CI"},
        // x from the first row leaves z alone in the second.
        {"chain", {{1, 1, 0}, {1, 0, 1}}, "CIC", "III"},
        {"two continuous", {{1, 1, 1}}, "CIC", "CIC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> rhs(c.rows.size(), 4.0);
        if (c.rows.size() == 2) rhs = {3.0, 5.0};
        Detect d(c.rows, std::string(c.rows.size(), 'E'), rhs, c.ctype);
        d.set(QVR_PARAM_REDUCE, 0);
        EXPECT_EQ(d.run(), c.expected);
    }
}

TEST(ImpliedIntegers, SlackOfAnInequality) {
    // x + y + s <= 7 with x, y integer and s >= 0: s is integral when dual reductions may
    // move it.
    for (int reduce : {0, 1, 2, 3}) {
        SCOPED_TRACE(reduce);
        Detect d({{1, 1, 1}}, "L", {7}, "IIC");
        d.set(QVR_PARAM_REDUCE, reduce);
        const std::string types = d.run();
        EXPECT_EQ(types, reduce >= 2 ? "III" : "IIC");
        EXPECT_EQ(d.lp->data->num_noncontinuous, reduce >= 2 ? 3 : 2);
    }
    Detect q({{1, 1, 1}}, "L", {7}, "IIC");
    q.set(QVR_PARAM_REDUCE, 3);
    const double sep[] = {1.0, 1.0, 1.0};
    ASSERT_EQ(QVRcopyqpsep(q.t.env, q.lp, sep), 0);
    EXPECT_EQ(q.run(), "IIC");
    // A fractional coefficient of an integer column keeps the slack continuous.
    Detect f({{1, 0.5, 1}}, "L", {7}, "IIC");
    f.set(QVR_PARAM_REDUCE, 3);
    EXPECT_EQ(f.run(), "IIC");
}

TEST(ImpliedIntegers, RoundedBoundsAndBinaries) {
    // s with bounds [0.2, 3.7] rounds to [1, 3] and becomes 'I'; a free s keeps infinite
    // bounds; bounds rounding to [0, 1] make 'B'.
    struct Case {
        double lb, ub;
        char type;
        double rlb, rub;
    };
    const Case cases[] = {
        {0.0, 3.0, 'I', 0.0, 3.0},
        {-1e20, 1e20, 'I', -1e20, 1e20},
        {0.0, 1.0, 'B', 0.0, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Detect d({{1, 1}}, "L", {7}, "IC", {0, c.lb}, {10, c.ub});
        d.set(QVR_PARAM_REDUCE, 3);
        const std::string types = d.run();
        EXPECT_EQ(types[1], c.type);
        EXPECT_EQ(d.lp->data->lb[1], c.rlb);
        EXPECT_EQ(d.lp->data->ub[1], c.rub);
    }
}

TEST(ImpliedIntegers, TypeOneSetsSummingToOne) {
    struct Case {
        const char *what;
        std::vector<std::vector<double>> rows;
        std::vector<double> rhs;
        std::string ctype, expected;
    };
    const Case cases[] = {
        {"convexity row", {{1, 1, 1}}, {1}, "CCC", "BBB"},
        {"sum 2", {{1, 1, 1}}, {2}, "CCC", "CCC"},
        {"fourth column", {{1, 1, 1, 1}}, {1}, "CCCC", "CCCC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Detect d(c.rows, "E", c.rhs, c.ctype, {}, std::vector<double>(c.ctype.size(), 1.0));
        d.set(QVR_PARAM_REDUCE, 0);
        const char type = '1';
        const int beg[] = {0}, ind[] = {0, 1, 2};
        const double wt[] = {1, 2, 3};
        ASSERT_EQ(QVRaddsos(d.t.env, d.lp, 1, 3, &type, nullptr, beg, ind, wt), 0);
        EXPECT_EQ(d.run(), c.expected);
    }
}

TEST(ImpliedIntegers, TreeSetUpOfAPresolvedCopyKeepsLaterUserColumns) {
    // The presolved copy: x + 2y = 4 and z + 2y = 6 with x and z continuous. z stands for a
    // column the user added to both problems after presolve (the user's third column, which
    // presolve did not know), so only x is retyped.
    Detect r({{1, 2, 0}, {0, 2, 1}}, "EE", {4, 6}, "CIC");
    Detect u({{1, 1, 1}}, "L", {10}, "CIC");
    PresolveData *pre = alloc_zeroed<PresolveData>(1);
    ASSERT_NE(pre, nullptr);
    pre->reduced = r.lp;
    pre->user_cols_known = 2;
    pre->col_cap = 3;
    pre->col_state = alloc_array<int>(3);
    ASSERT_NE(pre->col_state, nullptr);
    pre->col_state[0] = 0;
    pre->col_state[1] = 1;
    pre->col_state[2] = 2;
    u.lp->presolve = pre;
    ASSERT_EQ(mip_data_create(r.t.env, r.lp), 0);
    ASSERT_EQ(mip_context_create(r.t.env, r.lp), 0);
    MipContext *ctx = r.lp->mip->context;
    ASSERT_EQ(mip_root_data_init(r.t.env, r.lp, ctx), 0);
    ASSERT_EQ(mip_thread_create(r.t.env, r.lp), 0);
    EXPECT_EQ(prop_setup_tree(r.t.env, u.lp, r.lp, ctx, r.lp->mip->thread), 0);
    const LpData *d = r.lp->data;
    EXPECT_EQ(std::string(d->ctype, d->ctype + 3), "IIC");
    EXPECT_EQ(ctx->row_range_count, 2);
    u.lp->presolve = nullptr;
    mem_free(&pre->col_state);
    mem_free(&pre);
}

}  // namespace
