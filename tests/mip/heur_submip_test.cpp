// The sub-MIP heuristics: polishing of a MIP start by local branching, the node sub-MIPs and
// neighbourhoods that the hidden switches and RINSHEUR turn on (same optima, settings left as
// they were, the node problem put back), automatic RINS and its limits, the refusals for
// problems with sets, the shared node budget of continued sub-MIP searches, the distance rule
// of polishing and the arithmetic of the reduced copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "mip/heur_submip.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "milp_fixture.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/solution_status.h"
#include "qovra.h"

namespace {

constexpr int kHiddenNodeFreq = 2064;
constexpr int kHiddenPolish = 2065;
constexpr int kHiddenRootFeasible = 2066;
constexpr int kHiddenRootFixed = 2067;
constexpr int kHiddenNoIncumbentFreq = 2068;

const int kCutFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                            QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                            QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                            QVR_PARAM_LOCALCOVERS};

// The settings every search here starts from: no presolve, one branching rule, no cuts, no
// node heuristics.
void plain_settings(Milp &m) {
    m.set(QVR_PARAM_PREIND, 0);
    m.set(QVR_PARAM_VARSEL, 1);
    for (int family : kCutFamilies) m.set(family, -1);
    m.set(QVR_PARAM_HEURFREQ, -1);
}

// max sum v x subject to sum w x <= C over n binaries, v = w + 10 and C half the weight, with
// the feasible MIP start x = 0.
Milp knapsack(int n) {
    std::vector<double> v(n), w(n);
    double cap = 0.0;
    for (int j = 0; j < n; ++j) {
        w[j] = 20 + (j * 37) % 61;
        v[j] = w[j] + 10;
        cap += w[j];
    }
    Milp m(-1, v, {w}, "L", {std::floor(cap / 2)}, std::string(n, 'B'));
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    const std::vector<double> zero(n, 0.0);
    EXPECT_EQ(QVRcopymipstart(m.env(), m.lp, n, ind.data(), zero.data()), 0);
    m.set(QVR_PARAM_MIPSTART, 1);
    return m;
}

const HeuristicCounters &counters(Milp &m) { return m.ctx()->heur; }

int other_runs(const HeuristicCounters &h, int kind) {
    int sum = 0;
    for (int k = 0; k < kSubmipKinds; ++k)
        if (k != kind) sum += h.submip_runs[k];
    return sum;
}

// Every parameter block of the environment, as bytes.
struct SettingsSnapshot {
    std::vector<unsigned char> lp, mip, bar;
    explicit SettingsSnapshot(const Environment *env)
        : lp(bytes(env->lp_settings)), mip(bytes(env->mip_settings)),
          bar(bytes(env->bar_settings)) {}
    template <class T> static std::vector<unsigned char> bytes(const T *block) {
        const auto *p = reinterpret_cast<const unsigned char *>(block);
        return std::vector<unsigned char>(p, p + sizeof(T));
    }
    bool operator==(const SettingsSnapshot &o) const {
        return lp == o.lp && mip == o.mip && bar == o.bar;
    }
};

}  // namespace

// Polishing improves the start x = 0 within the first node; without it the start stays.
TEST(SubMip, PolishingImprovesTheMipStart) {
    for (int polish : {1, 0}) {
        SCOPED_TRACE(polish);
        Milp m = knapsack(20);
        plain_settings(m);
        m.set(QVR_PARAM_NODELIM, 1);
        m.set(kHiddenPolish, polish);
        const SettingsSnapshot before(m.env());
        ASSERT_EQ(m.solve(), 0);
        ASSERT_TRUE(m.has_incumbent());
        if (polish) {
            EXPECT_GT(m.objective(), 0.0);
            EXPECT_GE(counters(m).submip_runs[SUBMIP_POLISH], 1);
            EXPECT_GE(counters(m).polish_rounds, 1);
            EXPECT_EQ(counters(m).submip_found[SUBMIP_POLISH], 1);
            // The polished incumbent is a feasible point of the knapsack.
            const double *x = inc_x(m.ctx()->incumbent);
            ASSERT_NE(x, nullptr);
            double weight = 0.0;
            for (int j = 0; j < 20; ++j) {
                EXPECT_NEAR(x[j], std::round(x[j]), 1e-9);
                weight += (20 + (j * 37) % 61) * x[j];
            }
            EXPECT_LE(weight, m.lp->data->rhs[0] + 1e-9);
        } else {
            EXPECT_EQ(m.objective(), 0.0);
            EXPECT_EQ(counters(m).submip_runs[SUBMIP_POLISH], 0);
        }
        EXPECT_TRUE(SettingsSnapshot(m.env()) == before);
    }
}

// Each switch, in turn, leaves the optimum of the public models as it is, runs its sub-MIP,
// and leaves every parameter of the environment as it was set.
TEST(SubMip, SwitchesKeepThePublicOptima) {
    struct Case {
        const char *name;
        int param;
        int kind;   // the sub-MIP the switch runs
    };
    const Case cases[] = {
        {"RINSHEUR", QVR_PARAM_RINSHEUR, SUBMIP_RINS},
        {"2064", kHiddenNodeFreq, SUBMIP_NODE_KEEP},
        {"2066", kHiddenRootFeasible, SUBMIP_NODE_FEASIBLE},
        {"2067", kHiddenRootFixed, SUBMIP_NODE_FIXED},
        {"2068", kHiddenNoIncumbentFreq, SUBMIP_NO_INCUMBENT},
    };
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    // The public models these settings solve within seconds, every switch included (RINS and
    // the node sub-MIP at every node are dear).
    for (const char *model : {"p0033", "flugpl", "egout", "mod008"}) {
        const double z = std::stod(table.at(model));
        int ran = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(model) + " " + c.name);
            Milp m;
            ASSERT_EQ(QVRreadcopyprob(m.env(), m.lp, (dir + "/" + model + ".mps.gz").c_str(),
                                      nullptr),
                      0);
            plain_settings(m);
            m.set(QVR_PARAM_EPGAP, 1e-6);
            m.set(c.param, 1);
            const SettingsSnapshot before(m.env());
            ASSERT_EQ(m.solve(), 0);
            EXPECT_TRUE(m.status() == 101 || m.status() == 102) << m.status();
            EXPECT_NEAR(m.objective(), z, 1e-6 * (1.0 + std::fabs(z)));
            EXPECT_TRUE(SettingsSnapshot(m.env()) == before);
            ran += counters(m).submip_runs[c.kind] > 0;
            EXPECT_EQ(other_runs(counters(m), c.kind), 0);
        }
        // The models are small: a switch may find its sub-MIP never due, but most run.
        EXPECT_GE(ran, 3) << model;
    }
}

// Defaults: automatic RINS alone, at node 0 with the start as incumbent; the neighbourhood of
// the start keeps more than a fifth of the columns free, so no sub-MIP runs. HEURFREQ -1 turns
// automatic RINS off; RINSHEUR 1 runs it with every column allowed free.
TEST(SubMip, AutomaticRinsAndItsSwitches) {
    struct Case {
        int heurfreq, rinsheur;
        bool considered;   // the neighbourhood was built
        bool runs;         // a sub-MIP ran
    };
    const Case cases[] = {{0, 0, true, false}, {-1, 0, false, false}, {-1, 1, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "HEURFREQ " << c.heurfreq << " RINSHEUR " << c.rinsheur);
        Milp m = knapsack(20);
        plain_settings(m);
        m.set(QVR_PARAM_HEURFREQ, c.heurfreq);
        m.set(QVR_PARAM_RINSHEUR, c.rinsheur);
        m.set(QVR_PARAM_NODELIM, 1);
        ASSERT_EQ(m.solve(), 0);
        const HeuristicCounters &h = counters(m);
        EXPECT_EQ(other_runs(h, SUBMIP_RINS), 0);
        EXPECT_EQ(h.submip_runs[SUBMIP_RINS] + h.submip_too_free > 0, c.considered);
        EXPECT_EQ(h.submip_runs[SUBMIP_RINS] > 0, c.runs);
        if (c.considered && !c.runs) {
            EXPECT_GE(h.submip_too_free, 1);
        }
    }
}

// A problem with a special ordered set gets RINS, but no node sub-MIP and no polishing.
TEST(SubMip, SetsAllowOnlyRins) {
    Milp m = knapsack(20);
    const int members[] = {0, 1, 2};
    const double weights[] = {1, 2, 3};
    const int begin = 0;
    const char type = '1';
    ASSERT_EQ(QVRaddsos(m.env(), m.lp, 1, 3, &type, nullptr, &begin, members, weights), 0);
    plain_settings(m);
    m.set(QVR_PARAM_RINSHEUR, 1);
    for (int p : {kHiddenNodeFreq, kHiddenPolish, kHiddenRootFeasible, kHiddenRootFixed})
        m.set(p, 1);
    m.set(QVR_PARAM_NODELIM, 20);
    ASSERT_EQ(m.solve(), 0);
    const HeuristicCounters &h = counters(m);
    EXPECT_GE(h.submip_runs[SUBMIP_RINS], 1);
    EXPECT_EQ(h.submip_runs[SUBMIP_NODE_KEEP] + h.submip_runs[SUBMIP_NODE_FEASIBLE] +
                  h.submip_runs[SUBMIP_NODE_FIXED] + h.submip_runs[SUBMIP_POLISH],
              0);
    EXPECT_EQ(h.polish_rounds, 0);
}

namespace {

// The node problem as the informational callback finds it after root processing.
struct NodeWatch {
    Problem *lp = nullptr;
    int calls = 0;
    int type = -1;
    bool ctype_gone = false;
    bool objective_same = false;
    bool senses_same = false;
};

int watch_node_problem(QVRENVptr, void *, int where, void *handle) {
    auto *w = static_cast<NodeWatch *>(handle);
    if (where != 101 || w->calls++ > 0) return 0;
    const Problem *node = w->lp->node;
    if (!node) return 0;
    const LpData *d = w->lp->data, *nd = node->data;
    w->type = node->type;
    w->ctype_gone = nd->ctype == nullptr;
    w->objective_same = nd->cols == d->cols;
    // A scaled node problem holds its objective divided by the column factors.
    for (int j = 0; w->objective_same && j < d->cols; ++j) {
        const double s = nd->col_scale ? nd->col_scale[j] : 1.0;
        w->objective_same =
            std::fabs(nd->obj[j] * s - d->obj[j]) <= 1e-12 * std::fabs(d->obj[j]);
    }
    w->senses_same = nd->rows >= d->rows;
    for (int i = 0; w->senses_same && i < d->rows; ++i)
        w->senses_same = nd->sense[i] == d->sense[i];
    return 0;
}

}  // namespace

// The root node sub-MIPs of modes 1 and 2 (which zeroes the objective, fixes columns and makes
// the knapsack row an equality) leave the node problem an LP node problem with its objective
// and senses.
TEST(SubMip, NodeSubMipPutsTheNodeProblemBack) {
    Milp m = knapsack(20);
    plain_settings(m);
    m.set(QVR_PARAM_MIPSTART, 0);
    m.set(kHiddenRootFeasible, 1);
    m.set(kHiddenRootFixed, 1);
    m.set(QVR_PARAM_NODELIM, 2);
    NodeWatch watch;
    watch.lp = m.lp;
    ASSERT_EQ(QVRsetmipcallbackfunc(m.env(), watch_node_problem, &watch), 0);
    const SettingsSnapshot before(m.env());
    ASSERT_EQ(m.solve(), 0);
    EXPECT_GE(counters(m).submip_runs[SUBMIP_NODE_FEASIBLE], 1);
    EXPECT_GE(counters(m).submip_runs[SUBMIP_NODE_FIXED], 1);
    EXPECT_GE(watch.calls, 1);
    EXPECT_EQ(watch.type, PROB_NODE_LP);
    EXPECT_TRUE(watch.ctype_gone);
    EXPECT_TRUE(watch.objective_same);
    EXPECT_TRUE(watch.senses_same);
    EXPECT_TRUE(m.has_incumbent());
    EXPECT_TRUE(SettingsSnapshot(m.env()) == before);
}

// Continued searches of one sub-MIP share its node budget: RINS and polishing from the start
// x = 0 stop at an improvement and go on, and no sub-MIP takes more nodes than the budget.
TEST(SubMip, ContinuedSearchesShareTheNodeBudget) {
    for (int budget : {20, 40}) {
        SCOPED_TRACE(budget);
        Milp m = knapsack(12);
        plain_settings(m);
        m.set(kHiddenPolish, 1);
        m.set(QVR_PARAM_RINSHEUR, 1);
        m.set(QVR_PARAM_SUBMIPNODELIM, budget);
        m.set(QVR_PARAM_NODELIM, 3);
        ASSERT_EQ(m.solve(), 0);
        const HeuristicCounters &h = counters(m);
        EXPECT_GE(h.submip_continued, 1);
        EXPECT_GT(h.submip_nodes_most, 0);
        EXPECT_LE(h.submip_nodes_most, budget);
        EXPECT_GT(m.objective(), 0.0);
    }
}

// The distance after a polishing round: halved after a node limit without a solution while
// above 5, reset after a new incumbent, else the end.
TEST(SubMip, PolishingDistanceRule) {
    struct Case {
        int distance, status, found, next;
    };
    const Case cases[] = {
        {10, MIPSTAT_NODELIM_INFEAS, 0, 5}, {5, MIPSTAT_NODELIM_INFEAS, 0, 0},
        {7, MIPSTAT_NODELIM_INFEAS, 0, 3},  {5, MIPSTAT_SOLLIM, 1, 10},
        {3, MIPSTAT_OPTIMAL, 1, 10},        {10, MIPSTAT_OPTIMAL, 0, 0},
        {10, MIPSTAT_INFEASIBLE, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " " << c.status << " " << c.found);
        EXPECT_EQ(heur_polish_next_distance(c.distance, c.status, c.found, 10), c.next);
    }
}

// The reduced copy of a QP over fixings: free columns only, the rows that can still be
// violated with the fixed columns' share moved to their right-hand sides, and the fixed
// columns' linear and quadratic terms in the offset and the free columns' objective.
TEST(SubMip, ReducedCopyArithmetic) {
    TestEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "qp");
    // min x0 + 2 x1 + 3 x2 + 0.5 (2 x0^2 + 4 x0 x1 + 6 x1^2 + 8 x2^2), offset 1
    // rows: x0 + x1 + x2 <= 10 (slack whatever the free x2 does: dropped)
    //       x0 - x2 >= -1      (kept: x2 may reach 5)
    //       x1 + x2 = 4        (kept)
    const double obj[] = {1, 2, 3}, rhs[] = {10, -1, 4};
    const char sense[] = {'L', 'G', 'E'};
    const int beg[] = {0, 2, 4}, cnt[] = {2, 2, 3}, ind[] = {0, 1, 0, 2, 0, 1, 2};
    const double val[] = {1, 1, 1, 1, 1, -1, 1};
    const double lb[] = {0, 0, 0}, ub[] = {5, 5, 5};
    ASSERT_EQ(QVRcopylp(t.env, lp, 3, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                        nullptr),
              0);
    const int qbeg[] = {0, 2, 4}, qcnt[] = {2, 2, 1}, qind[] = {0, 1, 0, 1, 2};
    const double qval[] = {2, 2, 2, 6, 8};
    ASSERT_EQ(QVRcopyquad(t.env, lp, qbeg, qcnt, qind, qval), 0);
    lp->data->obj_offset = 1.0;
    Environment *child = env_new_child_unchecked(t.env, &status);
    ASSERT_NE(child, nullptr);
    // x0 fixed at 1, x1 fixed at 2, x2 free in [0, 5].
    const double lower[] = {1, 2, 0}, upper[] = {1, 2, 5};
    const char ctype[] = {'I', 'I', 'C'};
    int col_map[3];
    Problem *copy = nullptr;
    ASSERT_EQ(heur_build_reduced_copy(t.env, child, lp, nullptr, ctype, 1e-5, lower, upper,
                                      col_map, &copy),
              0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(col_map[0], -1);
    EXPECT_EQ(col_map[1], -1);
    EXPECT_EQ(col_map[2], 0);
    const LpData *c = copy->data;
    ASSERT_EQ(c->cols, 1);
    ASSERT_EQ(c->rows, 2);
    EXPECT_EQ(c->sense[0], 'G');
    EXPECT_DOUBLE_EQ(c->rhs[0], -2.0);   // -1 - 1
    EXPECT_EQ(c->sense[1], 'E');
    EXPECT_DOUBLE_EQ(c->rhs[1], 2.0);    // 4 - 2
    // Objective of x2: 3 (no cross term with the fixed columns); offset 1 + 1 + 4 from the
    // linear terms and 0.5 (2 + 4 x 2 + 6 x 4) = 17 from the fixed block of Q.
    EXPECT_DOUBLE_EQ(c->obj[0], 3.0);
    EXPECT_DOUBLE_EQ(c->obj_offset, 1.0 + 1.0 + 4.0 + 17.0);
    ASSERT_NE(copy->qp, nullptr);
    double q = 0.0;
    ASSERT_EQ(QVRgetqpcoef(child, copy, 0, 0, &q), 0);
    EXPECT_DOUBLE_EQ(q, 8.0);
    EXPECT_EQ(c->ctype[0], 'C');
    QVRfreeprob(child, &copy);
    // A cross term between a free and a fixed column moves into the free column's objective.
    const double lower2[] = {1, 0, 0}, upper2[] = {1, 5, 5};
    ASSERT_EQ(heur_build_reduced_copy(t.env, child, lp, nullptr, ctype, 1e-5, lower2, upper2,
                                      col_map, &copy),
              0);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->data->cols, 2);
    EXPECT_DOUBLE_EQ(copy->data->obj[0], 2.0 + 2.0);   // 2 + q01 x0
    EXPECT_DOUBLE_EQ(copy->data->obj_offset, 1.0 + 1.0 + 1.0);
    QVRfreeprob(child, &copy);
    // Nothing free: no copy.
    const double fixed[] = {1, 2, 2};
    ASSERT_EQ(heur_build_reduced_copy(t.env, child, lp, nullptr, ctype, 1e-5, fixed, fixed,
                                      col_map, &copy),
              0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(QVRfreeparenv(t.env, &child), 0);
    QVRfreeprob(t.env, &lp);
}

// An allocation failing anywhere in a search whose root runs every sub-MIP heuristic ends it
// cleanly: the settings are as they were, and the problem solves again to the same optimum.
TEST(SubMip, AllocationFailuresLeaveTheProblemWhole) {
    auto make = [] {
        Milp m = knapsack(12);
        plain_settings(m);
        for (int p : {kHiddenPolish, kHiddenRootFeasible, kHiddenRootFixed})
            m.set(p, 1);
        m.set(QVR_PARAM_RINSHEUR, 1);
        m.set(QVR_PARAM_NODELIM, 3);
        return m;
    };
    double reference = 0.0;
    long total = 0;
    {
        Milp m = make();
        mem_fail_allocation(-1);
        ASSERT_EQ(m.solve(), 0);
        total = mem_allocations_counted();
        ASSERT_TRUE(m.has_incumbent());
        reference = m.objective();
        ASSERT_GE(counters(m).submip_runs[SUBMIP_POLISH], 1);
    }
    const long step = std::max(1L, total / 150);
    for (long nth = 0; nth < total; nth += step) {
        SCOPED_TRACE(nth);
        Milp m = make();
        const SettingsSnapshot before(m.env());
        mem_fail_allocation(nth);
        const int code = m.solve();
        mem_fail_allocation(-1);
        EXPECT_TRUE(code == 0 || code == QVRERR_NO_MEMORY) << code;
        EXPECT_TRUE(SettingsSnapshot(m.env()) == before);
        m.set(QVR_PARAM_ADVIND, 0);
        ASSERT_EQ(m.solve(), 0);
        ASSERT_TRUE(m.has_incumbent());
        EXPECT_DOUBLE_EQ(m.objective(), reference);
    }
}

// A search stopped at the solution limit during the root's cut passes goes on, call after
// call, with the root's cut rows in its node problem, to the optimum a single call finds: the
// way a sub-MIP continues its search.
TEST(SubMip, SearchContinuedFromTheRootReachesTheOptimum) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    for (const char *model : {"fixnet6", "p0201"}) {
        SCOPED_TRACE(model);
        Milp m;
        ASSERT_EQ(QVRreadcopyprob(m.env(), m.lp, (dir + "/" + model + ".mps.gz").c_str(),
                                  nullptr),
                  0);
        m.set(QVR_PARAM_PREIND, 1);
        m.set(QVR_PARAM_INTSOLLIM, 1);
        int calls = 0;
        do {
            ASSERT_EQ(m.solve(), 0);
            ++calls;
        } while (m.status() == 104 && calls < 500);
        EXPECT_GT(calls, 1);
        EXPECT_TRUE(m.status() == 101 || m.status() == 102) << m.status();
        const double z = std::stod(table.at(model));
        EXPECT_NEAR(m.objective(), z, 1e-4 * (1.0 + std::fabs(z)));
    }
}

// Problems with a quadratic objective: the node sub-MIPs hand the node problem back as a QP
// node problem, and every switch keeps the optimum.
TEST(SubMip, QuadraticObjectiveKeepsItsOptimum) {
    const std::string dir = std::string(QOVRA_FIXTURES) + "/miqp/";
    struct Model {
        const char *name;
        double optimum;
    };
    for (const Model &model : {Model{"M1", -2.8}, Model{"M3", -2.75}}) {
        int ran = 0;
        for (int param : {QVR_PARAM_RINSHEUR, kHiddenRootFeasible, kHiddenRootFixed,
                          kHiddenNoIncumbentFreq, kHiddenNodeFreq}) {
            SCOPED_TRACE(std::string(model.name) + " " + std::to_string(param));
            Milp m;
            ASSERT_EQ(QVRreadcopyprob(m.env(), m.lp, (dir + model.name + ".mps").c_str(),
                                      nullptr),
                      0);
            plain_settings(m);
            m.set(param, 1);
            NodeWatch watch;
            watch.lp = m.lp;
            ASSERT_EQ(QVRsetmipcallbackfunc(m.env(), watch_node_problem, &watch), 0);
            const SettingsSnapshot before(m.env());
            ASSERT_EQ(m.solve(), 0);
            EXPECT_TRUE(m.status() == 101 || m.status() == 102) << m.status();
            EXPECT_NEAR(m.objective(), model.optimum, 1e-6);
            EXPECT_TRUE(SettingsSnapshot(m.env()) == before);
            if (watch.calls > 0 && watch.type >= 0) {
                EXPECT_EQ(watch.type, PROB_NODE_QP);
                EXPECT_TRUE(watch.ctype_gone);
                EXPECT_TRUE(watch.objective_same);
            }
            for (int k = 0; k < kSubmipKinds; ++k) ran += counters(m).submip_runs[k];
        }
        EXPECT_GE(ran, 2) << model.name;
    }
}
