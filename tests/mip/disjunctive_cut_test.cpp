// Disjunctive cuts: the whole search on a small model, the separator on the root LPs of small
// models (branch bounds, empty branches, skipped candidates, limits, settings left as they
// were, time limit), the algebra of the active-set search on 3 x 3 tables, and public models
// under the cut-validity check.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "mip_fixture.h"
#include "separator_fixture.h"
#include "env/memory.h"
#include "env/params.h"
#include "mip/cut_tableau.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node_lp_solve.h"
#include "mipcuts/cut_check.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/disjunctive_cut.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "model/start.h"
#include "qovra.h"
#include "solve/solve.h"

namespace {

// The settings of the search tests: no presolve, probing or heuristics, VARSEL 1, MIPDISPLAY
// 1, one thread, every cut family off but the disjunctive cuts at the given value.
void search_settings(QVRENVptr env, int disjcuts) {
    only_cut_family(env, QVR_PARAM_DISJCUTS, disjcuts);
    for (auto [param, value] : {std::pair{QVR_PARAM_PREIND, 0}, {QVR_PARAM_PROBE, -1},
                                {QVR_PARAM_HEURFREQ, -1}, {QVR_PARAM_VARSEL, 1},
                                {QVR_PARAM_MIPDISPLAY, 1}, {QVR_PARAM_MIPTHREADS, 1}})
        EXPECT_EQ(QVRsetintparam(env, param, value), 0);
}

// max 5 x1 + 4 x2 with 6 x1 + 4 x2 <= 24 and x1 + 2 x2 <= 6, x integer: root point (3, 1.5),
// root bound 21, optimum 20 at (4, 0).
struct SmallModel {
    CapturedEnv t;
    QVRLPptr lp = nullptr;
    explicit SmallModel(int disjcuts) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "small");
        const DenseColumns c({{6, 4}, {1, 2}}, 2);
        const double obj[2] = {5, 4}, rhs[2] = {24, 6}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
        EXPECT_EQ(QVRcopylp(t.env, lp, 2, 2, -1, obj, rhs, "LL", c.beg.data(), c.cnt.data(),
                            c.ind.data(), c.val.data(), lb, ub, nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, "II"), 0);
        search_settings(t.env, disjcuts);
    }
    ~SmallModel() { QVRfreeprob(t.env, &lp); }
};

TEST(DisjunctiveCuts, SmallModelSearch) {
    for (int disjcuts : {3, 1}) {
        SCOPED_TRACE(disjcuts);
        SmallModel m(disjcuts);
        ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0) << m.t.errors.all();
        double z = 0.0;
        ASSERT_EQ(QVRgetmipobjval(m.t.env, m.lp, &z), 0);
        EXPECT_NEAR(z, 20.0, 1e-9);
        const std::string log = m.t.results.all();
        const MipContext *ctx = m.lp->mip->context;
        if (disjcuts == 1) {
            // The switch at 1 keeps the family's line but makes no pass.
            EXPECT_NE(log.find("Disjunctive cuts applied: 0\n"), std::string::npos) << log;
            EXPECT_EQ(ctx->disj_branch_lps, 0);
            EXPECT_EQ(ctx->applied[CUT_DISJUNCTIVE], 0);
            continue;
        }
        int applied = 0;
        const size_t at = log.find("Disjunctive cuts applied: ");
        ASSERT_NE(at, std::string::npos) << log;
        applied = std::stoi(log.substr(at + 26));
        EXPECT_GE(applied, 1);
        EXPECT_GT(ctx->disj_branch_lps, 0);
        EXPECT_LT(-ctx->root_bound, 21.0 - 1e-6);
        const CutStore *store = ctx->cut_pool->global;
        int disjunctive = 0, cut_off = 0;   // the root point (3, 1.5) lies beyond cut_off cuts
        for (int k = 0; k < store->count; ++k) {
            const CutEntry &e = store->entries[k];
            if (e.type != CUT_DISJUNCTIVE || e.nnz < 0) continue;
            ++disjunctive;
            auto activity = [&](double x1, double x2) {
                double a = 0.0;
                for (int q = 0; q < e.nnz; ++q) a += e.val[q] * (e.ind[q] == 0 ? x1 : x2);
                return a;
            };
            for (int x1 = 0; x1 <= 4; ++x1)
                for (int x2 = 0; x2 <= 3; ++x2) {
                    if (6 * x1 + 4 * x2 > 24 || x1 + 2 * x2 > 6) continue;
                    EXPECT_LE(activity(x1, x2), e.rhs + 1e-9) << x1 << "," << x2;
                }
            if (activity(3, 1.5) > e.rhs + 1e-5) ++cut_off;
        }
        EXPECT_GE(disjunctive, 1);
        EXPECT_GE(cut_off, 1);
        for (int k = 0; k < store->count; ++k) {
            const CutEntry &e = store->entries[k];
            std::printf("cut type %d:", e.type);
            for (int q = 0; q < e.nnz; ++q) std::printf(" %g x%d", e.val[q], e.ind[q]);
            std::printf(" <= %g\n", e.rhs);
        }
        std::printf("root %g\n", ctx->root_bound);
    }
}

}  // namespace
