// The node LP solve: the options each solve gets (time left, cutoff, presolve and start
// switches, method, threads) without the caller's settings or the run's options changing, the
// retry of "unbounded or infeasible", the mapping of engine outcomes, and a real solve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/timer.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/node_lp_solve.h"
#include "mip_fixture.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "model/solution_status.h"
#include "solve/solve.h"

namespace {

// What one engine call saw and did.
struct Call {
    std::string engine;
    int method;
    double tilim, objulim, objllim;
    int preind, aggind, advind, reduce, lpmethod, threads;
};

// The scripted engines: each call is recorded and takes the next scripted status and code.
struct Script {
    std::vector<Call> calls;
    std::vector<int> statuses;   // LP status left by call k (the last one repeats)
    std::vector<int> codes;      // code returned by call k (the last one repeats); 0 when empty
} g_script;

int record(Environment *env, Problem *lp, const char *engine, int method = 0) {
    const LpSettings *s = run_lp(env);
    const size_t k = g_script.calls.size();
    g_script.calls.push_back({engine, method, s->tilim, s->objulim, s->objllim, s->preind,
                              s->aggind, s->advind, s->reduce, s->lpmethod, s->threads});
    auto pick = [k](const std::vector<int> &v) {
        return v.empty() ? 0 : v[std::min(k, v.size() - 1)];
    };
    lp->status = pick(g_script.statuses);
    return pick(g_script.codes);
}

const NodeLpEngines kScripted = {
    [](Environment *e, Problem *lp) { return record(e, lp, "lp"); },
    [](Environment *e, Problem *lp) { return record(e, lp, "primal"); },
    [](Environment *e, Problem *lp) { return record(e, lp, "dual"); },
    [](Environment *e, Problem *lp, int m) { return record(e, lp, "network", m); },
    [](Environment *e, Problem *lp, int m) { return record(e, lp, "barrier", m); },
    [](Environment *e, Problem *lp) { return record(e, lp, "sifting"); },
    [](Environment *e, Problem *lp) { return record(e, lp, "concurrent"); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constexpr double kNow = -1e300;   // the solve's start is now

// An LP over x1, x2 in [0, 10] with x1 + x2 <= 100 and the search records around it.
struct NodeLp {
    MipModel m;
    MipContext *ctx = nullptr;
    explicit NodeLp(std::vector<double> cost = {-1, -1}, int sense = 1)
        : m("", cost, {}, {}, 2) {
        // A model change frees the run's context: the sense goes first.
        EXPECT_EQ(QVRchgobjsen(m.env(), m.lp, sense), 0);
        EXPECT_EQ(mip_data_create(m.env(), m.lp), 0);
        EXPECT_EQ(mip_context_create(m.env(), m.lp), 0);
        ctx = m.lp->mip->context;
        ctx->lp_engines = &kScripted;
        g_script = Script{};
    }
    int solve(int algorithm, SubproblemResult *result, double *objective = nullptr,
              double *x = nullptr, double start = kNow, double limit = 1e75,
              double *iterations = nullptr) {
        if (start == kNow) start = timer_elapsed(m.env());
        return mip_solve_node_lp(m.env(), ctx, m.lp, m.lp->mip, nullptr, start, limit, 0,
                                 algorithm, result, iterations, objective, x);
    }
};

// The caller's settings the node solve must leave as they were.
struct Saved {
    double tilim;
    int preind, aggind, advind, reduce, lpmethod, threads;
    explicit Saved(const LpSettings *s)
        : tilim(s->tilim), preind(s->preind), aggind(s->aggind), advind(s->advind),
          reduce(s->reduce), lpmethod(s->lpmethod), threads(s->threads) {}
    void expect_same(const LpSettings *s) const {
        EXPECT_EQ(s->tilim, tilim);
        EXPECT_EQ(s->preind, preind);
        EXPECT_EQ(s->aggind, aggind);
        EXPECT_EQ(s->advind, advind);
        EXPECT_EQ(s->reduce, reduce);
        EXPECT_EQ(s->lpmethod, lpmethod);
        EXPECT_EQ(s->threads, threads);
    }
};

TEST(NodeLpSolve, OutcomesOfTheEngine) {
    struct Case {
        const char *what;
        int reduce;
        std::vector<int> statuses, codes;
        int want_result, want_calls;
        std::vector<int> want_reduce;
        SubproblemResult want_sub;
        double want_objective;
    };
    const Case cases[] = {
        {"infeasible or unbounded, REDUCE 3", 3, {SOLSTAT_INF_OR_UNBD}, {}, 0, 2, {3, 1},
         {0, -1}, 7.0},
        {"infeasible or unbounded, REDUCE 1", 1, {SOLSTAT_INF_OR_UNBD}, {}, 0, 1, {1}, {0, -1},
         7.0},
        {"settled by the retry", 2, {SOLSTAT_INF_OR_UNBD, SOLSTAT_INFEASIBLE}, {}, 0, 2, {2, 0},
         {0, -1}, 7.0},
        {"unbounded", 3, {SOLSTAT_UNBOUNDED}, {}, 0, 1, {3}, {0, -1}, -1e37},
        {"survivable engine error", 3, {SOLSTAT_NONE}, {Err::BasisSingular}, 0, 1, {3},
         {Err::BasisSingular, -1}, 7.0},
        {"out of memory", 3, {SOLSTAT_NONE}, {QVRERR_NO_MEMORY}, -QVRERR_NO_MEMORY, 1, {3},
         {0, -1}, 7.0},
        {"not positive semi-definite", 3, {SOLSTAT_NONE}, {Err::QNotPsd}, -Err::QNotPsd, 1, {3},
         {0, -1}, 7.0},
        {"time limit", 3, {SOLSTAT_TIMELIM}, {}, MIPSTAT_TIMELIM_INFEAS, 1, {3}, {0, -1}, 7.0},
        {"time limit after an error", 3, {SOLSTAT_TIMELIM}, {QVRERR_NO_MEMORY},
         MIPSTAT_TIMELIM_INFEAS, 1, {3}, {0, -1}, 7.0},
        {"aborted", 3, {SOLSTAT_ABORTED}, {}, MIPSTAT_ABORT_INFEAS, 1, {3}, {0, -1}, 7.0},
        {"objective limit", 3, {SOLSTAT_OBJLIM}, {}, 0, 1, {3}, {0, -1}, 7.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NodeLp n;
        QVRsetintparam(n.m.env(), QVR_PARAM_REDUCE, c.reduce);
        const Saved saved(n.m.env()->lp_settings);
        g_script.statuses = c.statuses;
        g_script.codes = c.codes;
        SubproblemResult sub{99, 99};
        double objective = 7.0;
        EXPECT_EQ(n.solve(NODE_ALG_DUAL, &sub, &objective), c.want_result);
        ASSERT_EQ(static_cast<int>(g_script.calls.size()), c.want_calls);
        for (int k = 0; k < c.want_calls; ++k) {
            EXPECT_EQ(g_script.calls[k].engine, "dual");
            EXPECT_EQ(g_script.calls[k].reduce, c.want_reduce[k]);
        }
        EXPECT_EQ(sub.status, c.want_sub.status);
        EXPECT_EQ(sub.method, c.want_sub.method);
        EXPECT_EQ(objective, c.want_objective);
        saved.expect_same(n.m.env()->lp_settings);
    }
}

TEST(NodeLpSolve, TimeAndObjectiveLimitsOfTheSolve) {
    for (int sense : {1, -1}) {
        SCOPED_TRACE(sense);
        NodeLp n({-1, -1}, sense);
        QVRsetdblparam(n.m.env(), QVR_PARAM_TILIM, 500.0);
        const Saved saved(n.m.env()->lp_settings);
        inc_set_cutoff(n.ctx->incumbent, 42.0);
        const double now = timer_elapsed(n.m.env());
        ASSERT_EQ(n.solve(NODE_ALG_PRIMAL, nullptr, nullptr, nullptr, now - 100, 10.0), 0);
        ASSERT_EQ(n.solve(NODE_ALG_PRIMAL, nullptr, nullptr, nullptr, now, 50.0), 0);
        ASSERT_EQ(g_script.calls.size(), 2u);
        EXPECT_EQ(g_script.calls[0].tilim, 0.0);   // the run's time is used up
        EXPECT_GT(g_script.calls[1].tilim, 49.0);
        EXPECT_LE(g_script.calls[1].tilim, 50.0);
        if (sense == 1) {
            EXPECT_EQ(g_script.calls[0].objulim, 42.0);
        } else {
            EXPECT_EQ(g_script.calls[0].objllim, -42.0);
        }
        saved.expect_same(n.m.env()->lp_settings);
        EXPECT_EQ(n.m.env()->lp_settings->objulim, 1e75);
        EXPECT_EQ(n.m.env()->lp_settings->objllim, -1e75);
    }
}

TEST(NodeLpSolve, EngineRoutinesSetTheirOptionsForTheirCallAlone) {
    struct Case {
        const char *what;
        int algorithm, mipthreads, barcrossalg, from_scratch;
        std::vector<int> statuses;
        std::vector<std::string> engines;
        std::vector<int> advind;
    };
    const Case cases[] = {
        {"automatic, one thread", NODE_ALG_AUTO, 1, 0, 0, {1}, {"lp"}, {1}},
        {"automatic, two threads", NODE_ALG_AUTO, 2, 0, 0, {1}, {"concurrent"}, {1}},
        {"network", NODE_ALG_NETWORK, 1, 0, 0, {1}, {"network"}, {1}},
        {"sifting", NODE_ALG_SIFTING, 1, 0, 0, {1}, {"sifting"}, {1}},
        {"concurrent", NODE_ALG_CONCURRENT, 1, 0, 0, {1}, {"concurrent"}, {1}},
        {"barrier, primal crossover", NODE_ALG_BARRIER, 1, 1, 0, {2, 1}, {"barrier", "primal"},
         {0, 1}},
        {"barrier, dual crossover", NODE_ALG_BARRIER, 1, 0, 0, {2, 1}, {"barrier", "dual"},
         {0, 1}},
        {"barrier without crossover", NODE_ALG_BARRIER, 1, -1, 0, {1}, {"barrier"}, {0}},
        {"barrier that ran out of time", NODE_ALG_BARRIER, 1, 1, 0, {SOLSTAT_TIMELIM},
         {"barrier"}, {0}},
        {"every LP from scratch", NODE_ALG_PRIMAL, 1, 0, 1, {1}, {"primal"}, {0}},
        {"an unknown algorithm", 9, 1, 0, 0, {1}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NodeLp n;
        Environment *env = n.m.env();
        QVRsetintparam(env, QVR_PARAM_MIPTHREADS, c.mipthreads);
        QVRsetintparam(env, QVR_PARAM_BARCROSSALG, c.barcrossalg);
        QVRsetintparam(env, QVR_PARAM_LPMETHOD, 2);
        QVRsetintparam(env, QVR_PARAM_REDUCE, 2);
        QVRsetintparam(env, QVR_PARAM_ADVIND, 1);
        QVRsetintparam(env, QVR_PARAM_PREIND, 0);
        env->mip_settings->node_lp_from_scratch = c.from_scratch;
        const Saved saved(env->lp_settings);
        g_script.statuses = c.statuses;
        double iterations = 0;
        SubproblemResult sub{};
        const int want = c.statuses.back() == SOLSTAT_TIMELIM ? MIPSTAT_TIMELIM_INFEAS : 0;
        EXPECT_EQ(n.solve(c.algorithm, &sub, nullptr, nullptr, kNow, 1e75, &iterations), want);
        ASSERT_EQ(g_script.calls.size(), c.engines.size());
        for (size_t k = 0; k < c.engines.size(); ++k) {
            const Call &call = g_script.calls[k];
            EXPECT_EQ(call.engine, c.engines[k]);
            EXPECT_EQ(call.advind, c.advind[k]);
            if (call.engine == "lp") {
                EXPECT_EQ(call.lpmethod, 0);
            }
            if (call.engine == "concurrent" && c.algorithm == NODE_ALG_AUTO) {
                EXPECT_EQ(call.threads, 2);
            }
            if (call.engine == "network") {
                EXPECT_EQ(call.method, 2);
            }
            if (call.engine == "barrier") {
                EXPECT_EQ(call.method, 0);
                EXPECT_EQ(call.preind, 1);
                EXPECT_EQ(call.reduce, 3);   // primal reductions on for the barrier's presolve
            }
            if (c.from_scratch) {
                EXPECT_EQ(call.preind, 1);
                EXPECT_EQ(call.aggind, 1);
            }
        }
        saved.expect_same(env->lp_settings);
    }
}

TEST(NodeLpSolve, QuadraticConstraintsAllowOnlyTheBarrier) {
    struct Case {
        int algorithm, barcrossalg, want, calls;
    };
    const Case cases[] = {
        {NODE_ALG_PRIMAL, 0, QVRERR_NOT_FOR_QCP, 0},
        {NODE_ALG_SIFTING, 0, QVRERR_NOT_FOR_QCP, 0},
        {NODE_ALG_BARRIER, 1, QVRERR_NOT_FOR_QCP, 0},
        {NODE_ALG_BARRIER, 2, QVRERR_NOT_FOR_QCP, 0},
        {NODE_ALG_BARRIER, -1, 0, 1},
        {NODE_ALG_AUTO, 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.algorithm << " " << c.barcrossalg);
        NodeLp n;
        ASSERT_EQ(qc_set_create(&n.m.lp->qconstrs), 0);
        const int col = 1;
        const double one = 1.0;
        ASSERT_EQ(qc_append(n.m.lp->qconstrs, 0, 1, 4.0, 'L', nullptr, nullptr, &col, &col, &one,
                            nullptr), 0);
        QVRsetintparam(n.m.env(), QVR_PARAM_BARCROSSALG, c.barcrossalg);
        g_script.statuses = {1};
        EXPECT_EQ(n.solve(c.algorithm, nullptr), c.want);
        EXPECT_EQ(static_cast<int>(g_script.calls.size()), c.calls);
        if (c.calls) {
            EXPECT_EQ(g_script.calls[0].engine, "barrier");
        }
    }
}

// The optimiser drivers themselves: an optimal node LP is read back in minimisation form and
// not solved again; the hybrid network optimiser solves it too.
TEST(NodeLpSolve, RealSolvesThroughTheDrivers) {
    for (int sense : {1, -1}) {
        SCOPED_TRACE(sense);
        NodeLp n(sense == 1 ? std::vector<double>{-1, -2} : std::vector<double>{1, 2}, sense);
        n.ctx->lp_engines = solve_node_lp_engines();
        SubproblemResult sub{};
        double objective = 0, iterations = 0;
        double x[2] = {};
        ASSERT_EQ(n.solve(NODE_ALG_DUAL, &sub, &objective, x, kNow, 1e75, &iterations), 0);
        EXPECT_EQ(QVRgetstat(n.m.env(), n.m.lp), SOLSTAT_OPTIMAL);
        EXPECT_NEAR(objective, -30.0, 1e-9);
        EXPECT_NEAR(x[1], 10.0, 1e-9);
        EXPECT_EQ(sub.status, 0);
        n.ctx->lp_engines = &kScripted;
        objective = 0;
        ASSERT_EQ(n.solve(NODE_ALG_DUAL, &sub, &objective, x), 0);
        EXPECT_TRUE(g_script.calls.empty());
        EXPECT_NEAR(objective, -30.0, 1e-9);
        EXPECT_NEAR(x[0], 10.0, 1e-9);
    }
    // The hybrid network optimiser reaches the same optimum.
    NodeLp n({-1, -2});
    n.ctx->lp_engines = solve_node_lp_engines();
    SubproblemResult sub{};
    double objective = 0, iterations = 0;
    double x[2] = {};
    ASSERT_EQ(n.solve(NODE_ALG_NETWORK, &sub, &objective, x, kNow, 1e75, &iterations), 0);
    EXPECT_EQ(QVRgetstat(n.m.env(), n.m.lp), SOLSTAT_OPTIMAL);
    EXPECT_NEAR(objective, -30.0, 1e-9);
    EXPECT_EQ(sub.status, 0);
}

}  // namespace
