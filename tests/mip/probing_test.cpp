// Probing: the conclusions of the engine on small models (fixings, common bounds, cliques,
// implications, coefficient changes and tight rows), the search's runs at the root and in
// the cut loop with their messages, time limit and callback, and the same optima on the
// public models at every probing level.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/mip.h"
#include "mip/incumbent.h"
#include "mip/mip_cliques.h"
#include "mip/mip_context.h"
#include "mip/mip_probing.h"
#include "mip/mip_propagation.h"
#include "mip/mip_thread.h"
#include "mip/node_lp_solve.h"
#include "mip/root_data.h"
#include "mip_fixture.h"
#include "mip/mip_search.h"
#include "mipcuts/clique_rows.h"
#include "mipcuts/cut_check.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/implication_table.h"
#include "mipcuts/probing.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "presolve/presolve.h"
#include "qovra.h"
#include "solve/solve.h"

namespace {

// A problem of dense rows with its root records made up to probing: context, thread, slack
// classes, row ranges, the clique table from the rows and an empty implication table.
struct ProbeModel {
    TestEnv t;
    Capture results;
    QVRLPptr lp = nullptr;
    MipContext *ctx = nullptr;
    MipThread *thread = nullptr;
    ProbeModel(const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
               const std::string &sense, const std::vector<double> &rhs,
               const std::string &ctype, std::vector<double> lb = {},
               std::vector<double> ub = {}) {
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "p");
        lb.resize(obj.size(), 0.0);
        ub.resize(obj.size(), 1.0);
        EXPECT_EQ(load_dense_mip(t.env, lp, obj, rows, sense, rhs, ctype, lb, ub), 0);
    }
    explicit ProbeModel(const std::string &path) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "p");
        EXPECT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
    }
    ~ProbeModel() { QVRfreeprob(t.env, &lp); }
    Environment *env() { return t.env; }
    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
    // The root records up to probing.
    void root() {
        ASSERT_EQ(mip_data_create(env(), lp), 0);
        ASSERT_EQ(mip_context_create(env(), lp), 0);
        ctx = lp->mip->context;
        ASSERT_EQ(mip_root_data_init(env(), lp, ctx), 0);
        ASSERT_EQ(mip_thread_create(env(), lp), 0);
        thread = lp->mip->thread;
        thread->start_time = 0.0;
        cut_classify_row_slacks(lp, &ctx->rowcopy, ctx->global_lb, ctx->global_ub);
        ASSERT_EQ(prop_row_ranges(env(), lp, ctx), 0);
        const LpData *d = lp->data;
        ASSERT_EQ(clique_table_create(&ctx->clique_table, d->cols), 0);
        ASSERT_EQ(cliques_of_rows(env(), lp, ctx, thread), 0);
        ASSERT_EQ(impl_table_create(&ctx->impl_table, d->rows, d->range_end, 20 * d->range_end),
                  0);
    }
    // The engine on the root records at level 2 or 3 of a presolved copy: matrix changes on.
    ProbeResult engine_with_matrix_changes() {
        ProbeInput in{};
        in.lp = lp;
        in.rowcopy = &ctx->rowcopy;
        in.row_range = ctx->row_range;
        in.lb = ctx->global_lb;
        in.ub = ctx->global_ub;
        in.cliques = ctx->clique_table;
        in.impl = ctx->impl_table;
        in.queue_items = thread->prop_queue_items;
        in.queue_flags = thread->prop_queue_flags;
        in.matrix_changes = 1;
        in.work_limit = 1e9;
        in.lp_info.cutoff = 1e75;
        ProbeResult res{};
        EXPECT_EQ(probe_engine_run(&in, &res), 0);
        return res;
    }
    // The cliques of origin kind 3 as sets of literals.
    std::vector<std::set<int>> probing_cliques() const {
        std::vector<std::set<int>> out;
        const CliqueTable *c = ctx->clique_table;
        for (int k = 0; k < c->count; ++k)
            if (c->size[k] > 0 && c->kind[k] == kCliqueProbing)
                out.emplace_back(c->lits[k], c->lits[k] + c->size[k]);
        return out;
    }
};

// Literal helpers of the clique encoding.
int pos(int j) { return j + 1; }
int neg(int j) { return -j - 1; }

TEST(Probing, CliqueFromRowPropagationOnly) {
    // x1 + x2 <= 1 is a clique of the table; x1 <= y <= x3 (y continuous) gives x3 = 1 under
    // x1 = 1 by row propagation only, and x1 = 0 under x3 = 0. Nothing is fixed, and the one
    // new clique is {x1, 1 - x3}, kept once although both probes find it.
    ProbeModel m({0, 0, 0, 0}, {{1, 1, 0, 0}, {1, 0, 0, -1}, {0, 0, -1, 1}}, "LLL", {1, 0, 0},
                 "BBBC");
    m.root();
    int fixed = -1;
    ASSERT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, nullptr, 1, 0, &fixed), 0);
    EXPECT_EQ(fixed, 0);
    const std::vector<std::set<int>> found = m.probing_cliques();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (std::set<int>{pos(0), neg(2)}));
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(m.ctx->global_lb[j], 0.0);
        EXPECT_EQ(m.ctx->global_ub[j], 1.0);
    }
    // Where the rows give that clique already (x1 - x3 <= 0), probing adds none.
    ProbeModel r({0, 0, 0}, {{1, 1, 0}, {1, 0, -1}}, "LL", {1, 0}, "BBB");
    r.root();
    ASSERT_EQ(probe_run(r.env(), r.lp, r.ctx, r.thread, nullptr, 1, 0, &fixed), 0);
    EXPECT_EQ(fixed, 0);
    EXPECT_TRUE(r.probing_cliques().empty());
}

TEST(Probing, InfeasibleSideFixesAndConcludesNothingElse) {
    struct Case {
        const char *what;
        std::vector<std::vector<double>> rows;
        std::string sense;
        std::vector<double> rhs, lb;
        double x_value;        // the value x keeps
    };
    // Columns x (binary), y (binary), z (continuous in [lb, 10]).
    const Case cases[] = {
        // x = 0 leaves y >= 2; x = 1 would have raised z: no implication may come of it.
        {"zero side fails", {{1, 1, 0}, {1, 0, -1}}, "GL", {2, 0}, {0, 0, 0}, 1.0},
        // x = 1 needs 3 + 2 z <= 4 with z >= 1; x = 0 would have capped z below 10.
        {"one side fails", {{3, 0, 2}, {-5, 0, 1}}, "LL", {4, 5}, {0, 0, 1}, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProbeModel m({0, 0, 0}, c.rows, c.sense, c.rhs, "BBC", c.lb, {1, 1, 10});
        m.root();
        int fixed = 0;
        ASSERT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, nullptr, 1, 0, &fixed), 0);
        EXPECT_GE(fixed, 1);
        EXPECT_EQ(m.ctx->global_lb[0], c.x_value);
        EXPECT_EQ(m.ctx->global_ub[0], c.x_value);
        EXPECT_EQ(m.ctx->impl_table->count, 0);
        EXPECT_TRUE(m.probing_cliques().empty());
    }
}

TEST(Probing, CommonBoundAndOneImplication) {
    // y + 2 x >= 2 and y - x >= 2 with y continuous in [0, 10]: y >= 2 under x = 0 and
    // y >= 3 under x = 1.
    ProbeModel m({0, 0}, {{2, 1}, {-1, 1}}, "GG", {2, 2}, "BC", {0, 0}, {1, 10});
    m.root();
    int fixed = -1;
    ASSERT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, nullptr, 1, 0, &fixed), 0);
    EXPECT_EQ(fixed, 0);
    EXPECT_NEAR(m.ctx->global_lb[1], 2.0, 1e-12);
    const ImplicationTable *t = m.ctx->impl_table;
    // The one implication on a column comes first; the other says that x = 1 leaves the first
    // row slack by 3.
    ASSERT_EQ(t->count, 2);
    EXPECT_EQ(t->implied[1], t->n + 0);
    EXPECT_NEAR(t->value[1], 3.0, 1e-12);
    EXPECT_EQ(t->binary[0], 0);
    EXPECT_EQ(t->implied[0], 1);
    EXPECT_EQ(t->kind[0], 'L');
    EXPECT_NEAR(t->value[0], 3.0, 1e-12);
    EXPECT_EQ(t->trigger[0], 1);
}

TEST(Probing, SlackRowImplicationOrStrongerCoefficient) {
    // 2 x + y <= 3 with y in [0, 1]: x = 0 leaves the row slack by 2.
    {
        ProbeModel m({0, 0}, {{2, 1}}, "L", {3}, "BC");
        m.root();
        ASSERT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, nullptr, 1, 0, nullptr), 0);
        const ImplicationTable *t = m.ctx->impl_table;
        ASSERT_EQ(t->count, 1);
        EXPECT_EQ(t->binary[0], 0);
        EXPECT_EQ(t->implied[0], t->n + 0);   // the slack of row 0
        EXPECT_EQ(t->kind[0], 'L');
        EXPECT_NEAR(t->value[0], 2.0, 1e-12);
        EXPECT_EQ(t->trigger[0], 0);
        // A problem that is no presolved copy keeps its matrix at level 2.
        ASSERT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, nullptr, 2, 0, nullptr), 0);
        EXPECT_EQ(m.lp->data->matcnt[0], 1);
    }
    ProbeModel m({0, 0}, {{2, 1}}, "L", {3}, "BC");
    m.root();
    const ProbeResult res = m.engine_with_matrix_changes();
    // x's entry is gone and the row reads y <= 1.
    EXPECT_EQ(res.nonzeros_before - res.nonzeros_after, 1);
    EXPECT_EQ(res.rows_strengthened, 1);
    EXPECT_EQ(m.lp->data->matcnt[0], 0);
    EXPECT_NEAR(m.lp->data->rhs[0], 1.0, 1e-12);
    EXPECT_EQ(m.ctx->rowcopy.end[0] - m.ctx->rowcopy.beg[0], 1);
    EXPECT_EQ(m.ctx->impl_table->count, 0);
}

TEST(Probing, CoefficientGrowsWhenTheOneSideLeavesSlack) {
    // -2 x + y <= 1 with y in [0, 2]: x = 1 leaves the row slack by 1, so x's coefficient
    // becomes -1 and the row reads y <= 1 + x.
    ProbeModel m({0, 0}, {{-2, 1}}, "L", {1}, "BC", {0, 0}, {1, 2});
    m.root();
    const ProbeResult res = m.engine_with_matrix_changes();
    EXPECT_EQ(res.nonzeros_after, res.nonzeros_before);
    const LpData *d = m.lp->data;
    ASSERT_EQ(d->matcnt[0], 1);
    EXPECT_NEAR(d->matval[d->matbeg[0]], -1.0, 1e-12);
    EXPECT_EQ(d->rhs[0], 1.0);
}

TEST(Probing, LooseSetPackingRowStrengthensAnotherRow) {
    // x1 + x2 <= 1 loose (both 0) caps y at 1 through y - x2 <= 1, so x1 + y <= 2 is slack by
    // 1 and loses one copy of the set-packing row: it becomes -x2 + y <= 1, an entry of x2
    // inserted between two others.
    ProbeModel m({0, 0, 0}, {{1, 1, 0}, {1, 0, 1}, {0, -1, 1}}, "LLL", {1, 2, 1}, "BBC",
                 {0, 0, 0}, {1, 1, 2});
    m.root();
    const ProbeResult res = m.engine_with_matrix_changes();
    EXPECT_EQ(res.nonzeros_after, res.nonzeros_before);
    const LpData *d = m.lp->data;
    ASSERT_EQ(d->matcnt[0], 1);
    ASSERT_EQ(d->matcnt[1], 3);
    const int b = d->matbeg[1];
    EXPECT_EQ(std::vector<int>(d->matind + b, d->matind + b + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_NEAR(d->matval[b + 1], -1.0, 1e-12);
    EXPECT_NEAR(d->rhs[1], 1.0, 1e-12);
    // The row-wise copy follows.
    EXPECT_EQ(m.ctx->rowcopy.end[1] - m.ctx->rowcopy.beg[1], 2);
}

TEST(Probing, SetPackingRowThatCannotBeLooseBecomesAnEquality) {
    // x1 + x2 + x3 <= 1 cannot have all three at 0 because x1 + x2 + x3 >= 1.
    ProbeModel m({0, 0, 0}, {{1, 1, 1}, {1, 1, 1}}, "LG", {1, 1}, "BBB");
    m.root();
    ASSERT_EQ(m.ctx->rowcopy.slack_class[0], 'B');
    const ProbeResult res = m.engine_with_matrix_changes();
    EXPECT_EQ(res.senses_changed, 1);
    EXPECT_EQ(m.lp->data->sense[0], 'E');
    EXPECT_EQ(res.fixed, 0);
}

TEST(Probing, MatrixChangesOfAPresolvedCopyAndTheirMessages) {
    // Rows 2 x + y <= 3 (y in [0, 1]) and x1 + x2 + x3 <= 1, x1 + x2 + x3 >= 1, as the
    // presolved copy of another problem: at level 2 x's entry goes and the set-packing row
    // becomes an equality; at level 1 neither happens.
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        ProbeModel m({0, 0, 0, 0, 0}, {{2, 1, 0, 0, 0}, {0, 0, 1, 1, 1}, {0, 0, 1, 1, 1}},
                     "LLG", {3, 1, 1}, "BCBBB");
        m.set(QVR_PARAM_MIPDISPLAY, 1);
        m.root();
        TestEnv other;
        int status = 0;
        QVRLPptr user = QVRcreateprob(other.env, &status, "u");
        PresolveData *pre = alloc_zeroed<PresolveData>(1);
        ASSERT_NE(pre, nullptr);
        pre->reduced = m.lp;
        user->presolve = pre;
        m.lp->owner = user;
        EXPECT_EQ(mip_problem_is_presolved(m.lp), 1);
        ASSERT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, nullptr, level, 0, nullptr), 0);
        m.lp->owner = m.lp;
        user->presolve = nullptr;
        mem_free(&pre);
        QVRfreeprob(other.env, &user);
        const std::string out = m.results.all();
        const bool changes = level == 2;
        EXPECT_EQ(m.lp->data->matcnt[0], changes ? 0 : 1);
        EXPECT_EQ(m.lp->data->sense[1], changes ? 'E' : 'L');
        EXPECT_EQ(out.find("Probing removed 1 nonzeros\n") != std::string::npos, changes);
        EXPECT_EQ(out.find("Probing changed sense of 1 constraints\n") != std::string::npos,
                  changes);
        EXPECT_NE(out.find("Probing time = "), std::string::npos);
        // The equality row's slack is no longer binary.
        EXPECT_EQ(m.ctx->rowcopy.slack_class[1], changes ? 'C' : 'B');
    }
}

TEST(Probing, LpDrivenModeWithoutBasisProbesNothing) {
    ProbeModel m({0, 0, 0}, {{1, 1, 0}, {1, 0, -1}}, "LL", {1, 0}, "BBB");
    m.root();
    const double x[] = {0.5, 0.5, 0.5};
    int fixed = -1;
    ASSERT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, x, 0, 1, &fixed), 0);
    EXPECT_EQ(fixed, 0);
    EXPECT_TRUE(m.probing_cliques().empty());
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.thread->status[j], 0);
}

TEST(Probing, ObjectiveTestOfTheLpDrivenMode) {
    // min -2 x1 - x2 with x1 + x2 <= 1.5: the LP gives x1 = 1, x2 = 0.5 and -2.5. Under x2 = 1
    // x1 drops to 0, which costs at least its reduced cost 1: the bound -1.5 is above the
    // cutoff -1.7, so x2 is fixed to 0; x2 = 0 records -2.5 as x2's fixing threshold at its
    // upper bound.
    ProbeModel m({-2, -1}, {{1, 1}}, "L", {1.5}, "BB");
    m.root();
    NodeLpEngines engines = *solve_node_lp_engines();
    m.ctx->lp_engines = &engines;
    ASSERT_EQ(mip_nodelp_create(m.env(), m.lp, nullptr, nullptr), 0);
    SubproblemResult sub{};
    ASSERT_EQ(mip_solve_node_lp(m.env(), m.ctx, m.lp->node, m.lp->mip, m.lp->data->ctype,
                                timer_elapsed(m.env()), 1e75, 0, NODE_ALG_DUAL, &sub, nullptr,
                                &m.thread->node_objective, m.thread->x),
              0);
    ASSERT_NEAR(m.thread->node_objective, -2.5, 1e-9);
    ASSERT_NEAR(m.thread->x[1], 0.5, 1e-9);
    inc_set_cutoff(m.ctx->incumbent, -1.7);
    m.thread->time_limit = 1e75;
    int fixed = 0;
    ASSERT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, m.thread->x, 0, 1, &fixed), 0);
    EXPECT_EQ(fixed, 1);
    EXPECT_EQ(m.ctx->global_ub[1], 0.0);
    EXPECT_EQ(m.thread->status[1], 1);   // probed
    EXPECT_NEAR(m.ctx->fix_threshold[1], -2.5, 1e-9);
    EXPECT_EQ(m.ctx->fix_side[1], 'U');
    // Marked candidates are not probed again in the same cut loop.
    m.ctx->global_ub[1] = 1.0;
    ASSERT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, m.thread->x, 0, 1, &fixed), 0);
    EXPECT_EQ(fixed, 0);
}

TEST(Probing, CutLoopProbingSettlesTheRoot) {
    // min -2 x1 - x2 with x1 + x2 <= 1.5 and the cutoff -1.7: the root LP gives x2 = 0.5, and
    // the probe x2 = 1 costs x1's reduced cost, which the cutoff forbids. Fixing x2 to 0 makes
    // the root integral, and the next cut pass takes it as the incumbent.
    for (int level : {-1, 0}) {
        SCOPED_TRACE(level);
        ProbeModel m({-2, -1}, {{1, 1}}, "L", {1.5}, "BB");
        m.set(QVR_PARAM_PROBE, level);
        // Only flow paths, which this model has none of, keep the cut loop running.
        for (int p : {QVR_PARAM_COVERS, QVR_PARAM_CLIQUES, QVR_PARAM_FLOWCOVERS,
                      QVR_PARAM_IMPLBD, QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                      QVR_PARAM_MIRCUTS, QVR_PARAM_DISJCUTS, QVR_PARAM_LOCALCOVERS})
            m.set(p, -1);
        m.set(QVR_PARAM_HEURFREQ, -1);
        m.set(QVR_PARAM_PREIND, 0);
        m.set(QVR_PARAM_MIPDISPLAY, 2);
        ASSERT_EQ(QVRsetdblparam(m.env(), QVR_PARAM_CUTUP, -1.7), 0);
        ASSERT_EQ(QVRmipopt(m.env(), m.lp), 0);
        EXPECT_EQ(QVRgetstat(m.env(), m.lp), MIPSTAT_OPTIMAL);
        double z = 0.0;
        ASSERT_EQ(QVRgetmipobjval(m.env(), m.lp, &z), 0);
        EXPECT_EQ(z, -2.0);
        // Without probing the node loop takes the root's solution (its node line marked '*');
        // with it the cut loop has taken it before.
        EXPECT_EQ(m.results.all().find("\n*") != std::string::npos, level < 0)
            << m.results.all();
    }
}

int stop_probing(Environment *env, void *cbdata, int wherefrom, void *handle) {
    auto *seen = static_cast<std::vector<double> *>(handle);
    int phase = -1;
    double share = -1.0;
    QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_PROBE_PHASE, &phase);
    QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_PROBE_PROGRESS, &share);
    seen->insert(seen->end(), {static_cast<double>(wherefrom), static_cast<double>(phase),
                               share});
    return 1;
}

TEST(Probing, CallbackStopsProbing) {
    ProbeModel m({0, 0, 0}, {{1, 1, 0}, {1, 0, -1}}, "LL", {1, 0}, "BBB");
    m.root();
    std::vector<double> seen;
    m.env()->mip_settings->info_cb_fn = stop_probing;
    m.env()->mip_settings->info_cb_handle = &seen;
    EXPECT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, nullptr, 1, 0, nullptr),
              MIPSTAT_ABORT_INFEAS);
    m.env()->mip_settings->info_cb_fn = nullptr;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 107.0);
    EXPECT_EQ(seen[1], 1.0);   // probing
    EXPECT_EQ(seen[2], 0.0);   // nothing done yet
    // The cut loop's probing (level 0) calls no callback.
    seen.clear();
    m.env()->mip_settings->info_cb_fn = stop_probing;
    EXPECT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, nullptr, 0, 0, nullptr), 0);
    m.env()->mip_settings->info_cb_fn = nullptr;
    EXPECT_TRUE(seen.empty());
}

// x, y1, y2 binary with y1 + y2 <= 1 and 2 x + y1 + y2 >= 2: x = 0 is infeasible.
struct Messages : ProbeModel {
    Messages() : ProbeModel({1, 1, 1}, {{0, 1, 1}, {2, 1, 1}}, "LG", {1, 2}, "BBB") {
        set(QVR_PARAM_PREIND, 0);
        set(QVR_PARAM_VARSEL, 1);
        set(QVR_PARAM_HEURFREQ, -1);
        set(QVR_PARAM_PROBE, 1);
    }
};

TEST(Probing, RootMessagesAndCliqueCount) {
    Messages m;
    m.set(QVR_PARAM_MIPDISPLAY, 2);
    ASSERT_EQ(QVRmipopt(m.env(), m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.env(), m.lp), MIPSTAT_OPTIMAL);
    const std::string out = m.results.all();
    int fixed = 0, tightened = 0, members = 0;
    const size_t at = out.find("Probing fixed ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(out.c_str() + at, "Probing fixed %d vars, tightened %d bounds\n",
                          &fixed, &tightened),
              2);
    EXPECT_GE(fixed, 1);
    EXPECT_NE(out.find("Probing time = "), std::string::npos);
    const size_t c = out.find("Clique table members: ");
    ASSERT_NE(c, std::string::npos);
    ASSERT_EQ(std::sscanf(out.c_str() + c, "Clique table members: %d\n", &members), 1);
    EXPECT_GT(members, 0);
    EXPECT_EQ(QVRgetgenclqcnt(m.env(), m.lp), members);
    double z = 0.0;
    ASSERT_EQ(QVRgetmipobjval(m.env(), m.lp, &z), 0);
    EXPECT_EQ(z, 1.0);
    Messages q;
    q.set(QVR_PARAM_MIPDISPLAY, 0);
    ASSERT_EQ(QVRmipopt(q.env(), q.lp), 0);
    EXPECT_EQ(q.results.all().find("Probing"), std::string::npos);
    EXPECT_EQ(q.results.all().find("Clique table"), std::string::npos);
}

int wait_a_moment(Environment *, void *, int, void *) {
    const double until = static_cast<double>(clock()) + CLOCKS_PER_SEC / 500.0;
    while (static_cast<double>(clock()) < until) {
    }
    return 0;
}

TEST(Probing, SpentTimeLimit) {
    Messages m;
    ASSERT_EQ(QVRsetdblparam(m.env(), QVR_PARAM_TILIM, 0.0), 0);
    m.env()->mip_settings->info_cb_fn = wait_a_moment;
    ASSERT_EQ(QVRmipopt(m.env(), m.lp), 0);
    m.env()->mip_settings->info_cb_fn = nullptr;
    EXPECT_EQ(QVRgetstat(m.env(), m.lp), MIPSTAT_TIMELIM_INFEAS);
}

// The public models the search solves keep their optima at every probing level.
TEST(Probing, PublicModelsAtEveryLevel) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    for (const char *name : {"p0033", "flugpl", "lseu", "p0201"}) {
        for (int level = -1; level <= 3; ++level) {
            SCOPED_TRACE(std::string(name) + " at level " + std::to_string(level));
            TestEnv t;
            int status = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &status, "p");
            ASSERT_EQ(QVRreadcopyprob(t.env, lp, (dir + "/" + name + ".mps.gz").c_str(),
                                      nullptr),
                      0);
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PROBE, level), 0);
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_MIPDISPLAY, 0), 0);
            ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-6), 0);
            ASSERT_EQ(QVRmipopt(t.env, lp), 0);
            const int stat = QVRgetstat(t.env, lp);
            EXPECT_TRUE(stat == MIPSTAT_OPTIMAL || stat == MIPSTAT_OPTIMAL_TOL) << stat;
            double z = NAN;
            EXPECT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
            const double opt = std::stod(table.at(name));
            EXPECT_NEAR(z, opt, 1e-6 * (1.0 + std::fabs(opt)));
            QVRfreeprob(t.env, &lp);
        }
    }
}

// Every conclusion of probing holds at an optimal solution found without probing: the
// global bounds contain it, the cliques and implications it adds are satisfied, and the rows
// it strengthens or makes equalities (matrix changes on) still hold there.
TEST(Probing, ConclusionsHoldAtAnOptimumOfThePublicModels) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    for (const char *name : {"p0033", "p0201", "lseu", "mod008", "misc03", "stein27"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name + ".mps.gz";
        std::vector<double> x;
        {
            TestEnv t;
            int status = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &status, "p");
            ASSERT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PROBE, -1), 0);
            ASSERT_EQ(QVRmipopt(t.env, lp), 0);
            x.resize(QVRgetnumcols(t.env, lp));
            ASSERT_EQ(QVRgetmipx(t.env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
            QVRfreeprob(t.env, &lp);
        }
        for (int changes : {0, 1}) {
            SCOPED_TRACE(changes ? "matrix changes" : "level 3");
            ProbeModel m(path);
            m.set(QVR_PARAM_PROBE, 3);
            m.root();
            // The implications of the rows take part.
            ASSERT_EQ(mip_root_implications(m.lp, m.ctx), 0);
            if (changes) {
                m.engine_with_matrix_changes();
            } else {
                ASSERT_EQ(probe_run(m.env(), m.lp, m.ctx, m.thread, nullptr, 3, 0, nullptr), 0);
            }
            const LpData *d = m.lp->data;
            const double tol = 1e-6;
            for (int j = 0; j < d->cols; ++j) {
                EXPECT_GE(x[j], m.ctx->global_lb[j] - tol) << j;
                EXPECT_LE(x[j], m.ctx->global_ub[j] + tol) << j;
            }
            auto value = [&](int lit) {
                const int j = clique_lit_col(lit);
                return lit > 0 ? x[j] : 1.0 - x[j];
            };
            const CliqueTable *c = m.ctx->clique_table;
            for (int k = 0; k < c->count; ++k) {
                double sum = 0.0;
                for (int p = 0; p < c->size[k]; ++p) sum += value(c->lits[k][p]);
                EXPECT_LE(sum, 1.0 + tol) << "clique " << k;
            }
            std::vector<double> act(d->rows, 0.0);
            for (int j = 0; j < d->cols; ++j)
                for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
                    act[d->matind[q]] += d->matval[q] * x[j];
            for (int i = 0; i < d->rows; ++i) {
                const double scale = tol * (1.0 + std::fabs(d->rhs[i]));
                if (d->sense[i] != 'G') {
                    EXPECT_LE(act[i], d->rhs[i] + scale) << "row " << i;
                }
                if (d->sense[i] != 'L') {
                    EXPECT_GE(act[i], d->rhs[i] - scale) << "row " << i;
                }
            }
            const ImplicationTable *t = m.ctx->impl_table;
            for (int e = 0; e < t->count; ++e) {
                const int b = t->binary[e], y = t->implied[e];
                if (b >= d->cols || std::fabs(x[b] - t->trigger[e]) > tol) continue;
                if (y >= d->cols) {
                    // The slack of row y - n: rhs - activity for 'L', activity - rhs for 'G'.
                    const int i = y - t->n;
                    const double slack = d->sense[i] == 'G' ? act[i] - d->rhs[i]
                                                            : d->rhs[i] - act[i];
                    EXPECT_GE(slack, t->value[e] - tol) << "implication " << e;
                    continue;
                }
                if (t->kind[e] == 'L') {
                    EXPECT_GE(x[y], t->value[e] - tol) << "implication " << e;
                } else {
                    EXPECT_LE(x[y], t->value[e] + tol) << "implication " << e;
                }
            }
        }
        // A whole run with probing and implied-bound cuts at every node: no cut offered to
        // the pool cuts x* off.
        TestEnv t;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, "p");
        ASSERT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PROBE, 3), 0);
        ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_IMPLBD, 2), 0);
        ASSERT_EQ(cut_check_set_reference(x.data(), static_cast<int>(x.size())), 0);
        EXPECT_EQ(QVRmipopt(t.env, lp), 0) << t.errors.all();
        cut_check_arm(0);
        cut_check_set_reference(nullptr, 0);
        QVRfreeprob(t.env, &lp);
    }
}

}  // namespace
