// A test bench for cut separators: a small MIP built through the C interface whose root set-up
// runs as a search's does (root records and global bounds, the implication and clique tables,
// the cover and GUB rows, the node problem, and the root LP solved by the dual simplex), so that
// the root LP's solution serves as the node LP point of a separation call. The cuts a call
// hands to the pool are read back from the thread's slot.
//
//   SeparatorFixture f(-1, {1, 2}, {{1, 5}}, "L", {8}, "CB", {0, 0}, {6, 1});
//   f.set(QVR_PARAM_COVERS, -1);                  // settings before the set-up
//   ASSERT_EQ(f.setup(), 0);                      // 0: the root LP is fractional
//   ASSERT_EQ(f.separate(FAMILY_IMPLIED_BOUND), 0);
//   for (const FixtureCut &c : f.cuts()) ...      // type, rhs, coefficients by column
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/cut_rounds.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_search.h"
#include "mip/mip_thread.h"
#include "mip_fixture.h"
#include "mipcuts/cut_pool.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "solve/solve.h"

// Every cut family of env at -1 but the one given (0: none), which gets the value on.
inline void only_cut_family(QVRENVptr env, int family, int on) {
    for (int p : {QVR_PARAM_CLIQUES, QVR_PARAM_COVERS, QVR_PARAM_FLOWCOVERS, QVR_PARAM_IMPLBD,
                  QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS, QVR_PARAM_FLOWPATHS,
                  QVR_PARAM_MIRCUTS, QVR_PARAM_DISJCUTS, QVR_PARAM_LOCALCOVERS})
        EXPECT_EQ(QVRsetintparam(env, p, p == family ? on : -1), 0);
}

// One cut read back from the pool's slot: sum coef[j] x_j (sense) rhs.
struct FixtureCut {
    int type = -1;
    char sense = 'L';
    double rhs = 0.0;
    std::map<int, double> coef;

    double activity(const std::vector<double> &x) const {
        double s = 0.0;
        for (const auto &[j, a] : coef) s += a * x[j];
        return s;
    }
};

class SeparatorFixture {
public:
    TestEnv t;
    Capture results;
    QVRLPptr lp = nullptr;

    // objsen, costs, dense rows (rows[i][j]) with senses and right-hand sides, column types and
    // bounds. Settings: no presolve, probing or heuristics, one thread, dual simplex at the
    // root, MIPDISPLAY 0, results captured.
    SeparatorFixture(int objsen, const std::vector<double> &obj,
                     const std::vector<std::vector<double>> &rows, const std::string &sense,
                     const std::vector<double> &rhs, const std::string &ctype,
                     const std::vector<double> &lb, const std::vector<double> &ub) {
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "separate");
        const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
        DenseColumns c(rows, n);
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                            c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                            ub.data(), nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
        for (auto [param, value] : {std::pair{QVR_PARAM_PREIND, 0}, {QVR_PARAM_PROBE, -1},
                                    {QVR_PARAM_HEURFREQ, -1}, {QVR_PARAM_MIPTHREADS, 1},
                                    {QVR_PARAM_MIPDISPLAY, 0}, {QVR_PARAM_STARTALG, 2}})
            set(param, value);
    }
    SeparatorFixture(const SeparatorFixture &) = delete;
    SeparatorFixture &operator=(const SeparatorFixture &) = delete;
    ~SeparatorFixture() {
        if (lp && lp->mip && lp->mip->thread) {
            // What the end of a search releases.
            lp_release_node_problem(t.env, lp);
            mip_work_free(&lp->mip->work);
            mip_thread_free(&lp->mip->thread, lp->data->range_end);
        }
        if (lp && lp->mip && lp->mip->context) lp->mip->context->search_options = nullptr;
        scope_.reset();
        QVRfreeprob(t.env, &lp);
    }

    void set(int param, int value) { EXPECT_EQ(QVRsetintparam(t.env, param, value), 0); }
    void only_family(int family, int on) { only_cut_family(t.env, family, on); }

    // The root set-up of a fresh search up to the evaluated root LP: mip_root's result, 0 when
    // the root LP is fractional and the search would go on to its cut passes.
    int setup() {
        Environment *e = env();
        if (!lp->mip) {
            EXPECT_EQ(mip_data_create(e, lp), 0);
        }
        EXPECT_EQ(mip_context_create(e, lp), 0);
        ctx()->lp_engines = solve_node_lp_engines();
        options_ = run_options_current(e);
        scope_ = std::make_unique<RunScope>(e, &options_);
        ctx()->search_options = &options_;
        return mip_root(e, lp, lp, 0, options_.lp.dpriind, timer_elapsed(e),
                        timer_ticks_seconds(), e->mip_settings->epint);
    }

    Environment *env() const { return t.env; }
    MipContext *ctx() const { return lp->mip ? lp->mip->context : nullptr; }
    MipThread *thread() const { return lp->mip->thread; }
    Problem *node_lp() const { return lp->node; }
    // The root LP's values of the structural columns.
    std::vector<double> x() const {
        return std::vector<double>(thread()->x, thread()->x + lp->data->cols);
    }

    // One separation call of the families in mask as a root pass makes it, at most limit cuts;
    // the status of mip_separate, the cuts by CutType in counts().
    int separate(unsigned mask, int limit = 100) {
        const MipContext *c = ctx();
        std::fill(counts_, counts_ + kCutTypes, 0);
        return mip_separate(env(), lp, ctx(), node_lp(), thread(), 1e-6, limit, limit,
                            env()->mip_settings->aggcutlim,
                            mip_flow_mir_mode_root(c->flow_covers, c->mir_cuts), mask, counts_);
    }
    const int *counts() const { return counts_; }

    // The cuts in the slot's new-cut store, in the order they were handed in.
    std::vector<FixtureCut> cuts(int slot = 0) const {
        std::vector<FixtureCut> out;
        const CutStore *s = ctx()->cut_pool->new_cuts[slot];
        for (int k = 0; k < s->count; ++k) {
            const CutEntry &e = s->entries[k];
            FixtureCut c;
            c.type = e.type;
            c.sense = e.sense;
            c.rhs = e.rhs;
            for (int q = 0; q < e.nnz; ++q) c.coef[e.ind[q]] = e.val[q];
            out.push_back(c);
        }
        return out;
    }

private:
    RunOptions options_{};
    std::unique_ptr<RunScope> scope_;
    int counts_[kCutTypes] = {};
};
