// Disjunctive cuts: the whole search on a small model and on public models under the
// cut-validity check; the separator on the root LPs of small models (the cut of the reduced
// costs, branch bounds, empty branches, skipped candidates, limits, settings left as they were,
// time limit, callback, allocation failures, and the validity of its cuts and bounds on random
// models); the algebra of the active-set search and of the strengthening.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "mip_fixture.h"
#include "separator_fixture.h"
#include "env/memory.h"
#include "env/params.h"
#include "env/timer.h"
#include "mip/cut_tableau.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node_lp_solve.h"
#include "mipcuts/cut_check.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/disjunctive_cut.h"
#include "model/mip_records.h"
#include "model/operations.h"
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
        EXPECT_EQ(cut_off, disjunctive);
    }
}


// Public models with disjunctive cuts alone: the optima of the table, and the cut-validity
// check quiet with an optimal solution found under the library's defaults as its reference.
TEST(DisjunctiveCuts, PublicModelsUnderTheValidityCheck) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) GTEST_SKIP() << "no public models in " << dir;
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    long long lps = 0;
    for (const char *name : {"p0033", "flugpl", "lseu", "egout", "mod008", "p0201", "khb05250",
                             "stein27", "misc03", "vpm1", "p0282"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name + ".mps.gz";
        const double z = std::stod(table.at(name));
        std::vector<double> reference;
        for (int checked : {0, 1}) {
            CapturedEnv t;
            int status = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &status, name);
            ASSERT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
            if (checked) {
                search_settings(t.env, 3);
                ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_MIPDISPLAY, 0), 0);
                ASSERT_EQ(cut_check_set_reference(reference.data(),
                                                  static_cast<int>(reference.size())),
                          0);
            }
            ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-9), 0);
            ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_TILIM, 60.0), 0);
            status = QVRmipopt(t.env, lp);
            cut_check_set_reference(nullptr, 0);
            ASSERT_EQ(status, 0) << t.errors.all();
            const int stat = QVRgetstat(t.env, lp);
            ASSERT_TRUE(stat == MIPSTAT_OPTIMAL || stat == MIPSTAT_OPTIMAL_TOL) << stat;
            double obj = 0.0;
            ASSERT_EQ(QVRgetmipobjval(t.env, lp, &obj), 0);
            EXPECT_NEAR(obj, z, 1e-6 * (1.0 + std::fabs(z)));
            if (checked) {
                lps += lp->mip->context->disj_branch_lps;
            } else {
                reference.resize(QVRgetnumcols(t.env, lp));
                ASSERT_EQ(QVRgetmipx(t.env, lp, reference.data(), 0,
                                     static_cast<int>(reference.size()) - 1),
                          0);
            }
            QVRfreeprob(t.env, &lp);
        }
    }
    EXPECT_GT(lps, 0);
}

// ---- The separator on a root LP ------------------------------------------------------------

// What the separator's dual simplex runs showed: for each run, which of the first `watched`
// columns of the working LP had the bounds of a branch, and those bounds; a hook may alter a
// run's result before the separator reads it.
struct BranchRuns {
    int watched = 0;
    std::vector<double> lb, ub;                    // the model's bounds of those columns
    std::vector<std::pair<double, double>> bounds;
    std::vector<int> examined;                     // columns with branch bounds, per run
    std::function<void(Problem *, int)> after;     // (working LP, run number)
};
BranchRuns runs;

int recording_dual(Environment *env, Problem *lp) {
    const int status = solve_node_lp_engines()->dual_opt(env, lp);
    const int run = static_cast<int>(runs.examined.size());
    for (int j = 0; j < runs.watched; ++j) {
        double l = 0.0, u = 0.0;
        EXPECT_EQ(lp_get_lb(env, lp, &l, j, j), 0);
        EXPECT_EQ(lp_get_ub(env, lp, &u, j, j), 0);
        if (l != runs.lb[j] || u != runs.ub[j]) {
            runs.bounds.push_back({l, u});
            runs.examined.push_back(j);
            break;
        }
    }
    if (static_cast<int>(runs.examined.size()) == run) runs.examined.push_back(-1);
    if (runs.after) runs.after(lp, run);
    return status;
}

// A model's root as a search sets it up, up to its evaluated LP, with the separator's dual
// simplex runs recorded (watching the first `watched` columns).
struct Root {
    SeparatorFixture f;
    NodeLpEngines engines = *solve_node_lp_engines();
    Environment *env = f.env();
    MipContext *ctx = nullptr;
    MipThread *th = nullptr;

    Root(int objsen, const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
         const std::string &sense, const std::vector<double> &rhs, const std::string &ctype,
         const std::vector<double> &lb, const std::vector<double> &ub, int watched,
         QVRLpCallbackFn callback = nullptr)
        : f(objsen, obj, rows, sense, rhs, ctype, lb, ub) {
        if (callback) {
            EXPECT_EQ(QVRsetmipcallbackfunc(env, callback, nullptr), 0);
        }
        EXPECT_EQ(f.setup(), 0);
        ctx = f.ctx();
        th = f.thread();
        engines.dual_opt = recording_dual;
        ctx->lp_engines = &engines;
        runs = BranchRuns{};
        runs.watched = watched;
        runs.lb.assign(lb.begin(), lb.begin() + watched);
        runs.ub.assign(ub.begin(), ub.begin() + watched);
    }
    ~Root() { runs = BranchRuns{}; }
    int separate(int limit, int *count) {
        return cut_sep_disjunctive(env, f.lp, f.node_lp(), ctx, th, limit, ctx->cut_pool, 0,
                                   count);
    }
    std::vector<FixtureCut> cuts() const { return f.cuts(); }
    double node_bound(int j, bool upper) {
        double v = 0.0;
        EXPECT_EQ(upper ? lp_get_ub(env, f.node_lp(), &v, j, j)
                        : lp_get_lb(env, f.node_lp(), &v, j, j),
                  0);
        return v;
    }
};

// The small model's root (3, 1.5), x2 the candidate: its cut comes from the reduced costs of
// the two branch optima alone (one column, the first row's slack, changes status between
// them): 5 x1 + 20/3 x2 <= 70/3, normalised.
Root small_root(int watched = 2) {
    return Root(-1, {5, 4}, {{6, 4}, {1, 2}}, "LL", {24, 6}, "II", {0, 0}, {1e20, 1e20},
                watched);
}

TEST(DisjunctiveSeparator, CutFromTheReducedCostsOfTheSmallModel) {
    Root r = small_root();
    int count = -1;
    ASSERT_EQ(r.separate(10, &count), 0);
    EXPECT_EQ(count, 1);
    const auto cuts = r.cuts();
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].type, CUT_DISJUNCTIVE);
    ASSERT_EQ(cuts[0].coef.size(), 2u);
    EXPECT_NEAR(cuts[0].coef.at(0), 0.75, 1e-9);
    EXPECT_NEAR(cuts[0].coef.at(1), 1.0, 1e-9);
    EXPECT_NEAR(cuts[0].rhs, 3.5, 1e-9);
    // Down branch [0, 1] (x2 is integer), up branch [2, 3].
    ASSERT_EQ(runs.bounds.size(), 2u);
    EXPECT_EQ(runs.bounds[0], (std::pair<double, double>{0.0, 1.0}));
    EXPECT_EQ(runs.bounds[1], (std::pair<double, double>{2.0, 3.0}));
    EXPECT_EQ(r.ctx->disj_branch_lps, 2);
}

// A binary candidate's down branch is [-1, 0], its up branch [1, 2]: max 5 x1 + 4 x2 with
// 6 x1 + 4 x2 <= 8 and x1 + 2 x2 <= 2.5 over binaries has the root (0.75, 0.875).
TEST(DisjunctiveSeparator, BranchBoundsOfABinary) {
    Root r(-1, {5, 4}, {{6, 4}, {1, 2}}, "LL", {8, 2.5}, "BB", {0, 0}, {1, 1}, 2);
    ASSERT_EQ(r.th->cand_count, 2);
    int count = -1;
    ASSERT_EQ(r.separate(1, &count), 0);
    ASSERT_EQ(runs.bounds.size(), 2u);
    EXPECT_EQ(runs.bounds[0], (std::pair<double, double>{-1.0, 0.0}));
    EXPECT_EQ(runs.bounds[1], (std::pair<double, double>{1.0, 2.0}));
    EXPECT_EQ(runs.examined[0], runs.examined[1]);
    // The working LP only: the node LP keeps its bounds.
    for (int j : {0, 1}) {
        EXPECT_EQ(r.node_bound(j, false), 0.0);
        EXPECT_EQ(r.node_bound(j, true), 1.0);
    }
}

// max x1 + x2 - x3 with 2 x2 - x3 <= 3, x3 in [0, 0.2]: x2 = 1.5 at the root, and x2 >= 2
// would need x3 >= 1. The empty up branch fixes x2 at 1 in the node LP and globally, counted
// once, with no cut.
TEST(DisjunctiveSeparator, InfeasibleUpBranchFixesTheFloor) {
    Root r(-1, {1, 1, -1}, {{0, 2, -1}}, "L", {3}, "IIC", {0, 0, 0}, {1, 3, 0.2}, 3);
    ASSERT_EQ(r.th->cand_count, 1);
    int count = -1;
    ASSERT_EQ(r.separate(10, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(r.cuts().empty());
    EXPECT_EQ(r.ctx->disj_branch_lps, 2);
    EXPECT_EQ(r.node_bound(1, true), 1.0);
    EXPECT_EQ(r.ctx->global_ub[1], 1.0);
    EXPECT_EQ(r.node_bound(1, false), 0.0);
}

// Branch optima that the cut cannot use give nothing, neither cut nor bound: a down optimum
// with x2 basic (its up branch then not solved), an up optimum with x2 off its lower bound, an
// empty down branch fixes the ceiling instead.
TEST(DisjunctiveSeparator, BranchOutcomes) {
    struct Case {
        const char *name;
        int run;            // the run altered
        int cstat;          // x2's status it shows, or -1: the run shows an infeasible LP
        int count;
        int lps;
        double lb, ub;      // x2's node bounds after the call
    };
    for (const Case c : {Case{"down basic", 0, 1, 0, 1, 0, 1e20},
                         Case{"up at upper", 1, 2, 0, 2, 0, 1e20},
                         Case{"down empty", 0, -1, 1, 1, 2, 1e20},
                         Case{"up empty", 1, -1, 1, 2, 0, 1}}) {
        SCOPED_TRACE(c.name);
        Root r = small_root();
        runs.after = [&](Problem *lp, int run) {
            if (run != c.run) return;
            if (c.cstat >= 0) lp->start->cstat[1] = c.cstat;
            else lp->status = SOLSTAT_INFEASIBLE;
        };
        int count = -1;
        ASSERT_EQ(r.separate(10, &count), 0);
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(r.cuts().empty());
        EXPECT_EQ(r.ctx->disj_branch_lps, c.lps);
        EXPECT_EQ(r.node_bound(1, false), c.lb);
        EXPECT_EQ(r.node_bound(1, true), c.ub);
    }
}

// More than 200 columns changing status between the two optima skip the candidate: the small
// model with 250 free-standing columns in [0, 1], 201 of which the up optimum is made to show
// at their upper bound.
TEST(DisjunctiveSeparator, TooManyChangingColumns) {
    for (int changed : {0, 201}) {
        SCOPED_TRACE(changed);
        const int extra = 250;
        std::vector<double> obj = {5, 4}, lb(2 + extra, 0.0), ub(2 + extra, 1.0);
        obj.resize(2 + extra, 0.0);
        ub[0] = ub[1] = 1e20;
        std::vector<std::vector<double>> rows = {{6, 4}, {1, 2}};
        for (auto &row : rows) row.resize(2 + extra, 0.0);
        Root r(-1, obj, rows, "LL", {24, 6}, "II" + std::string(extra, 'C'), lb, ub, 2);
        runs.after = [&](Problem *lp, int run) {
            if (run != 1) return;
            for (int k = 0; k < changed; ++k) lp->start->cstat[2 + k] = 2;
        };
        int count = -1;
        ASSERT_EQ(r.separate(10, &count), 0);
        EXPECT_EQ(r.ctx->disj_branch_lps, 2);
        EXPECT_EQ(count, changed ? 0 : 1);
        EXPECT_EQ(r.cuts().size(), changed ? 0u : 1u);
    }
}

// 120 equal candidates x_i = 0.5 (2 x_i - y_i <= 1, y_i in [0, 0.5], x_i integer in [0, 3]).
Root many_candidates(QVRLpCallbackFn callback = nullptr) {
    const int k = 120;
    std::vector<double> obj(2 * k), lb(2 * k, 0.0), ub(2 * k);
    std::vector<std::vector<double>> rows(k, std::vector<double>(2 * k, 0.0));
    for (int i = 0; i < k; ++i) {
        obj[i] = 1.0;
        obj[k + i] = -1.0;
        ub[i] = 3.0;
        ub[k + i] = 0.5;
        rows[i][i] = 2.0;
        rows[i][k + i] = -1.0;
    }
    return Root(-1, obj, rows, std::string(k, 'L'), std::vector<double>(k, 1.0),
                std::string(k, 'I') + std::string(k, 'C'), lb, ub, k, callback);
}

// A call examines the first 100 candidates in candidate order, whatever the limit, and never
// the 101st.
TEST(DisjunctiveSeparator, AtMostOneHundredCandidates) {
    Root r = many_candidates();
    ASSERT_EQ(r.th->cand_count, 120);
    int count = -1;
    ASSERT_EQ(r.separate(500, &count), 0);
    std::vector<int> seen;
    for (int j : runs.examined)
        if (j >= 0 && (seen.empty() || seen.back() != j)) seen.push_back(j);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_LE(count, 100);
    for (int i = 100; i < 120; ++i) EXPECT_EQ(r.ctx->global_ub[i], 3.0) << i;
}

// Once 0.5 s have passed the informational callback is called with where-code 109 and the
// share of the candidates done readable; a nonzero return stops the call with 114.
struct SeenByCallback {
    int where = -1;
    double done = -1.0;
};
SeenByCallback seen;
int stop_callback(QVRENVptr env, void *cbdata, int wherefrom, void *) {
    if (wherefrom != QVR_CALLBACK_MIP_DISJCUT) return 0;
    seen.where = wherefrom;
    QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_DISJCUT_PROGRESS, &seen.done);
    return 1;
}

TEST(DisjunctiveSeparator, CallbackStopsTheCall) {
    Root r = many_candidates(stop_callback);
    seen = SeenByCallback{};
    runs.after = [](Problem *, int) { std::this_thread::sleep_for(std::chrono::milliseconds(8)); };
    int count = -1;
    EXPECT_EQ(r.separate(500, &count), MIPSTAT_ABORT_INFEAS);
    EXPECT_EQ(seen.where, 109);
    EXPECT_GT(seen.done, 0.0);
    EXPECT_LT(seen.done, 1.0);
    EXPECT_NEAR(seen.done * 100.0, std::round(seen.done * 100.0), 1e-9);
    EXPECT_LT(runs.examined.size(), 200u);
}

// The caller's TILIM, EPOPT and hidden parameter 1017 read the same after a call that found a
// cut and after one that an allocation failure ended before the working LP existed; the time
// limit ends the candidate loop with 108, or 107 with an incumbent, also when it runs out
// among the branch LPs.
TEST(DisjunctiveSeparator, SettingsUnchangedAndTimeLimit) {
    for (long fail : {-1L, 0L}) {
        SCOPED_TRACE(fail);
        Root r = small_root();
        ASSERT_EQ(QVRsetdblparam(r.env, QVR_PARAM_TILIM, 500.0), 0);
        ASSERT_EQ(QVRsetdblparam(r.env, QVR_PARAM_EPOPT, 1e-7), 0);
        ASSERT_EQ(QVRsetintparam(r.env, kHiddenSpxEarlyAccept, 2), 0);
        int count = -1;
        mem_fail_allocation(fail);
        const int status = r.separate(10, &count);
        mem_fail_allocation(-1);
        EXPECT_EQ(status, fail < 0 ? 0 : QVRERR_NO_MEMORY);
        EXPECT_EQ(count, fail < 0 ? 1 : 0);
        double tilim = 0.0, epopt = 0.0;
        int early = -1;
        ASSERT_EQ(QVRgetdblparam(r.env, QVR_PARAM_TILIM, &tilim), 0);
        ASSERT_EQ(QVRgetdblparam(r.env, QVR_PARAM_EPOPT, &epopt), 0);
        ASSERT_EQ(QVRgetintparam(r.env, kHiddenSpxEarlyAccept, &early), 0);
        EXPECT_EQ(tilim, 500.0);
        EXPECT_EQ(epopt, 1e-7);
        EXPECT_EQ(early, 2);
    }
    for (bool incumbent : {false, true}) {
        SCOPED_TRACE(incumbent);
        Root r = small_root();
        if (incumbent) r.ctx->incumbent->shared.node = 0;
        r.th->time_limit = -1.0;
        int count = -1;
        EXPECT_EQ(r.separate(10, &count),
                  incumbent ? MIPSTAT_TIMELIM_FEAS : MIPSTAT_TIMELIM_INFEAS);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(r.ctx->disj_branch_lps, 0);
    }
    // Time running out among the branch LPs (each made to take 20 ms of a 0.1 s limit).
    Root r = many_candidates();
    r.th->time_limit = timer_elapsed(r.env) - r.th->start_time + 0.1;
    runs.after = [](Problem *, int) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    int count = -1;
    EXPECT_EQ(r.separate(500, &count), MIPSTAT_TIMELIM_INFEAS);
    EXPECT_GE(r.ctx->disj_branch_lps, 1);
    EXPECT_LT(r.ctx->disj_branch_lps, 20);
}

// An allocation failure at any point of a call ends it with a failure status, or skips what it
// hit (a branch LP, or a candidate's lists with the memory warning once under MIPDISPLAY 1),
// and leaves nothing behind.
TEST(DisjunctiveSeparator, AllocationFailureAtEveryPoint) {
    long total = 0;
    {
        Root r = small_root();
        int count = 0;
        mem_fail_allocation(-1);
        ASSERT_EQ(r.separate(10, &count), 0);
        total = mem_allocations_counted();
    }
    ASSERT_GT(total, 10);
    int warned = 0;
    for (long nth = 0; nth < total; ++nth) {
        SCOPED_TRACE(nth);
        Root r = small_root();
        r.th->display = 1;
        Capture warnings;
        QVRCHANNELptr warn = nullptr;
        QVRgetchannels(r.env, nullptr, &warn, nullptr, nullptr);
        QVRaddfuncdest(r.env, warn, &warnings, Capture::sink);
        int count = -1;
        mem_fail_allocation(nth);
        const int status = r.separate(10, &count);
        mem_fail_allocation(-1);
        EXPECT_TRUE(status == 0 || status == QVRERR_NO_MEMORY || status < 0) << status;
        if (warnings.all().find("Warning: memory low for generating disjunctive cuts.\n") !=
            std::string::npos) {
            ++warned;
            EXPECT_EQ(status, 0);
            EXPECT_EQ(count, 0);
        }
        QVRdelfuncdest(r.env, warn, &warnings, Capture::sink);
    }
    EXPECT_GT(warned, 0);
}

// Random small mixed-integer programs (three or four integer columns with negative and
// positive bounds, in every other model a continuous column in [-1.5, 2.5] after them; 'L',
// 'G', 'E' and ranged rows of small coefficients): every cut a call stores and every bound it sets
// holds at every feasible point, checked at the integer points and, with the continuous
// column, at both ends of its feasible range above each of them.
TEST(DisjunctiveSeparator, RandomModelsKeepEveryFeasiblePoint) {
    std::mt19937 rng(20261216);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int calls = 0, cuts = 0;
    for (int model = 0; model < 400; ++model) {
        SCOPED_TRACE(model);
        const int ni = pick(3, 4), n = ni + model % 2, m = pick(2, 3);
        std::vector<double> obj(n), lb(n), ub(n), rhs(m);
        std::vector<std::vector<double>> rows(m, std::vector<double>(n));
        std::string sense, ctype;
        for (int j = 0; j < n; ++j) {
            obj[j] = pick(-5, 5);
            lb[j] = j < ni ? pick(-2, 0) : -1.5;
            ub[j] = j < ni ? pick(1, 4) : 2.5;
            ctype += j >= ni ? 'C' : lb[j] == 0 && ub[j] == 1 ? 'B' : 'I';
        }
        std::vector<double> range(m, 0.0);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) rows[i][j] = j < ni ? pick(-4, 6) : 0.5 * pick(-4, 6);
            sense += "LLGER"[pick(0, 4)];
            rhs[i] = pick(-3, 9) + (sense.back() == 'E' && n == ni ? 0.0 : 0.5 * pick(0, 1));
            if (sense.back() == 'R') range[i] = pick(1, 3) + 0.5 * pick(0, 1);
        }
        // The feasible points to check: the integer points, and with the continuous column the
        // ends of its range above each assignment of the integer columns.
        std::vector<std::vector<double>> points;
        std::vector<double> x(n);
        std::function<void(int)> enumerate = [&](int j) {
            if (j == ni) {
                double lo = n > ni ? lb[ni] : 0.0, hi = n > ni ? ub[ni] : 0.0;
                for (int i = 0; i < m; ++i) {
                    double a = 0.0;
                    for (int k = 0; k < ni; ++k) a += rows[i][k] * x[k];
                    const double c = n > ni ? rows[i][ni] : 0.0, r = rhs[i] - a;
                    // c y within [low, high] of the row ('R': rhs to rhs + range).
                    const double low = sense[i] == 'L' ? -1e30 : r;
                    const double high = sense[i] == 'G' ? 1e30 : r + range[i];
                    if (c == 0.0) {
                        if (low > 1e-9 || high < -1e-9) return;
                        continue;
                    }
                    const double y1 = low / c, y2 = high / c;
                    lo = std::max(lo, std::min(y1, y2));
                    hi = std::min(hi, std::max(y1, y2));
                }
                if (lo > hi + 1e-12) return;
                for (double y : {lo, hi}) {
                    if (n > ni) x[ni] = y;
                    points.push_back(x);
                }
                return;
            }
            for (double v = lb[j]; v <= ub[j]; v += 1.0) {
                x[j] = v;
                enumerate(j + 1);
            }
        };
        enumerate(0);
        SeparatorFixture f(1, obj, rows, sense, rhs, ctype, lb, ub);
        for (int i = 0; i < m; ++i)
            if (sense[i] == 'R') {
                ASSERT_EQ(QVRchgrngval(f.t.env, f.lp, 1, &i, &range[i]), 0);
            }
        if (f.setup() != 0 || f.thread()->cand_count == 0) continue;
        int count = -1;
        MipContext *ctx = f.ctx();
        ASSERT_EQ(cut_sep_disjunctive(f.env(), f.lp, f.node_lp(), ctx, f.thread(), 100,
                                      ctx->cut_pool, 0, &count),
                  0);
        ++calls;
        for (const FixtureCut &c : f.cuts()) {
            ++cuts;
            EXPECT_EQ(c.type, CUT_DISJUNCTIVE);
            for (const auto &p : points)
                EXPECT_LE(c.activity(p), c.rhs + 1e-7 * (1.0 + std::fabs(c.rhs)));
        }
        for (const auto &p : points)
            for (int j = 0; j < n; ++j) {
                EXPECT_GE(p[j], ctx->global_lb[j] - 1e-9) << j;
                EXPECT_LE(p[j], ctx->global_ub[j] + 1e-9) << j;
            }
    }
    EXPECT_GT(calls, 50);
    EXPECT_GT(cuts, 20);
}

// ---- The algebra of the search on 3 x 3 tables ----------------------------------------------

// Rows 0 and 1 of an upper triangular table: the null direction of the first k rows has
// z_k = 1 and zeros after, and the first k rows times z give 0.
TEST(DisjunctiveAlgebra, NullDirection) {
    const double R[9] = {2, 1, 3,
                         0, 4, 2,
                         0, 0, 0};
    double z[3] = {9, 9, 9};
    dcut_null_direction(1, 3, R, z);
    EXPECT_EQ(z[0], -0.5);
    EXPECT_EQ(z[1], 1.0);
    EXPECT_EQ(z[2], 0.0);
    dcut_null_direction(2, 3, R, z);
    EXPECT_EQ(z[2], 1.0);
    EXPECT_EQ(z[1], -0.5);
    EXPECT_EQ(z[0], -(3.0 + 1.0 * -0.5) / 2.0);
    for (int r = 0; r < 2; ++r)
        EXPECT_NEAR(R[3 * r] * z[0] + R[3 * r + 1] * z[1] + R[3 * r + 2] * z[2], 0.0, 1e-15);
}

// Forward substitution: row 2 becomes c less the combination w of rows 0 and 1 that matches
// c's first two entries (R^T w = c there), so its first two entries vanish.
TEST(DisjunctiveAlgebra, AddRowByForwardSubstitution) {
    double R[9] = {2, 1, 3,
                   0, 4, 2,
                   7, 7, 7};
    const double c[3] = {4, 6, 1};
    dcut_add_row(2, 3, c, R);
    // w0 = 4 / 2 = 2, w1 = (6 - 2 * 1) / 4 = 1; row 2 = c - 2 row 0 - 1 row 1.
    EXPECT_EQ(R[6], 0.0);
    EXPECT_EQ(R[7], 0.0);
    EXPECT_EQ(R[8], 1.0 - 2.0 * 3.0 - 1.0 * 2.0);
    // Row 1 from c when only row 0 is active: w0 = 2, entries 1 and 2 kept.
    double S[9] = {2, 1, 3, 5, 5, 5, 0, 0, 0};
    dcut_add_row(1, 3, c, S);
    EXPECT_EQ(S[3], 0.0);
    EXPECT_EQ(S[4], 6.0 - 2.0 * 1.0);
    EXPECT_EQ(S[5], 1.0 - 2.0 * 3.0);
}

TEST(DisjunctiveAlgebra, UnitRowAndColumnSwap) {
    double R[9] = {2, 1, 3,
                   0, 4, 2,
                   5, 5, 5};
    dcut_unit_row(2, 3, 1, R);
    EXPECT_EQ(std::vector<double>(R + 6, R + 9), (std::vector<double>{0, 1, 0}));
    dcut_swap_columns(1, 3, 2, R);
    EXPECT_EQ(std::vector<double>(R, R + 9), (std::vector<double>{2, 3, 1, 0, 2, 4, 0, 1, 0}));
}

// The ratio test: values at a lower bound (status 0) stay >= 0, at an upper bound (2) <= 0,
// basic ones (1) take no part, tiny direction entries neither; the first position wins ties;
// a free column (3) stops the scan with a zero step up; a negative limit is raised to 0.
TEST(DisjunctiveAlgebra, RatioTest) {
    const int statuses[4] = {0, 1, 2, 3};
    struct Case {
        const char *name;
        std::vector<int> columns;
        std::vector<double> z, values;
        DcutRatio expect;
    };
    const Case cases[] = {
        // 0: 2 - 2 t >= 0 (up 1); 2: -1 + t <= 0 (up 1, tie: the first); basic ignored.
        {"ties", {0, 2, 1}, {-2, 1, 5}, {2, -1, 0}, {1.0, 0, -1e75, -1}},
        // 0: 3 + t >= 0 limits the negative step at -3; 2: -2 - t <= 0 limits it at -2.
        {"down", {0, 2}, {1, -1}, {3, -2}, {1e75, -1, -2.0, 1}},
        {"free stops", {0, 3, 0}, {-1, 1, -1}, {4, 0, 1}, {0.0, 1, -1e75, -1}},
        {"raised", {0, 0}, {-1, 1e-11}, {-0.5, 7}, {0.0, 0, -1e75, -1}},
        {"none", {1, 0}, {1, 0}, {1, 1}, {1e75, -1, -1e75, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DcutRatio r = dcut_ratio_test(static_cast<int>(c.columns.size()), c.z.data(),
                                            statuses, c.columns.data(), c.values.data());
        EXPECT_EQ(r.t_up, c.expect.t_up);
        EXPECT_EQ(r.i_up, c.expect.i_up);
        EXPECT_EQ(r.t_down, c.expect.t_down);
        EXPECT_EQ(r.i_down, c.expect.i_down);
    }
}

// Monoidal strengthening against the split x_j - m t <= fl or >= fl + 1 by brute force over
// m: the coefficient of a column's distance t from its bound may fall by the largest of
// min(branch 1's bound, branch 2's bound) over integer m, the column taking a (at the lower
// bound: a t; at the upper: -a t) in its side's representation and 0 in the other's.
TEST(DisjunctiveAlgebra, MonoidalStrengtheningIsTheBestSplit) {
    const double Us[] = {-0.3, -2.5, -1.0}, Vs[] = {0.7, 1.25, 4.0};
    const double as[] = {0.0, 0.4, 1.0, 2.3, 7.9};
    for (double U : Us)
        for (double V : Vs)
            for (double mag : as)
                for (int side : {0, 1})
                    for (bool at_lower : {true, false}) {
                        const double a = at_lower ? mag : -mag;   // the sign its status allows
                        const double t = at_lower ? a : -a;       // its coefficient of t
                        double best = -1e300;
                        for (int m = -60; m <= 60; ++m) {
                            const double one = (side == 0 ? t : 0.0) + U * m;
                            const double two = (side == 1 ? t : 0.0) + V * m;
                            best = std::max(best, std::min(one, two));
                        }
                        // At the lower bound the coefficient of x falls by best; at the upper
                        // it rises by best.
                        const double change = dcut_monoidal_change(side, at_lower, a, U, V);
                        EXPECT_NEAR(at_lower ? change : -change, best, 1e-12)
                            << "U " << U << " V " << V << " a " << a << " side " << side;
                    }
}

}  // namespace
