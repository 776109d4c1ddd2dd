// Cut rounds of the search: covers and flow covers through QVRmipopt with their statistics
// lines, the root pass limit, and the public models with the cut families on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "search_records.h"
#include "mip_fixture.h"
#include "../env/data_dir.h"
#include "env/timer.h"
#include "mip/cut_rounds.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/root_data.h"
#include "mipcuts/cut_check.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/knapsack_cover.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "qovra.h"
#include "separator_fixture.h"
#include "solve/solve.h"

namespace {

constexpr int kFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                             QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                             QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                             QVR_PARAM_LOCALCOVERS};

// A MILP through the C interface (dense rows) under the settings of these tests: no presolve,
// probing or heuristics, VARSEL 1, MIPDISPLAY 1, results captured.
struct CutMilp {
    TestEnv t;
    Capture results;
    QVRLPptr lp = nullptr;

    CutMilp() {
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(t.env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "cuts");
        for (auto [param, value] : {std::pair{QVR_PARAM_PREIND, 0}, {QVR_PARAM_PROBE, -1},
                                    {QVR_PARAM_HEURFREQ, -1}, {QVR_PARAM_VARSEL, 1},
                                    {QVR_PARAM_MIPDISPLAY, 1}, {QVR_PARAM_MIPTHREADS, 1}})
            set(param, value);
    }
    CutMilp(int objsen, const std::vector<double> &obj,
            const std::vector<std::vector<double>> &rows, const std::string &sense,
            const std::vector<double> &rhs, const std::string &ctype, std::vector<double> ub)
        : CutMilp() {
        const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
        std::vector<double> lb(n, 0.0);
        const DenseColumns c(rows, n);
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                            c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(), ub.data(),
                            nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
    }
    ~CutMilp() { QVRfreeprob(t.env, &lp); }

    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
    void families(int value) {
        for (int p : kFamilies) set(p, value);
    }
    double objective() {
        double z = 0.0;
        EXPECT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
        return z;
    }
    int applied(int type) { return lp->mip->context->cut_pool->applied[type]; }
    std::string log() const { return results.all(); }
};

// max x1 + x2 + x3 subject to 3 (x1 + x2 + x3) <= 5, binaries: LP bound 5/3, optimum 1.
CutMilp cover_model() {
    return CutMilp(-1, {1, 1, 1}, {{3, 3, 3}}, "L", {5}, "BBB", {1, 1, 1});
}

// min sum x_i + f_i y_i with f = (4, 5, 6), x_i <= 5 y_i, sum x_i >= 7: two facilities, 16.
CutMilp facility_model() {
    return CutMilp(1, {1, 1, 1, 4, 5, 6},
                   {{1, 0, 0, -5, 0, 0}, {0, 1, 0, 0, -5, 0}, {0, 0, 1, 0, 0, -5}, {1, 1, 1, 0, 0, 0}},
                   "LLLG", {0, 0, 0, 7}, "CCCBBB", {1e20, 1e20, 1e20, 1, 1, 1});
}

}  // namespace

TEST(CutRounds, CoverCutAtTheRoot) {
    CutMilp m = cover_model();
    m.families(-1);
    m.set(QVR_PARAM_COVERS, 2);
    ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 101);
    EXPECT_NEAR(m.objective(), 1.0, 1e-9);
    EXPECT_GE(QVRgetcovcnt(m.t.env, m.lp), 1);
    EXPECT_NE(m.log().find("Cover cuts applied:  1\n"), std::string::npos) << m.log();
}

// An integer solution that a cut pass reaches still has to satisfy the lazy constraints before
// it is taken: here the cover cut makes the root LP integral at objective 1, and the lazy row
// x1 + x2 + x3 <= 0 leaves 0.
TEST(CutRounds, LazyConstraintsHoldForSolutionsOfCutPasses) {
    CutMilp m = cover_model();
    m.families(-1);
    m.set(QVR_PARAM_COVERS, 2);
    const int beg = 0, ind[3] = {0, 1, 2};
    const double val[3] = {1, 1, 1}, rhs = 0.0;
    ASSERT_EQ(QVRaddlazyconstraints(m.t.env, m.lp, 1, 3, &rhs, "L", &beg, ind, val), 0);
    ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 101);
    EXPECT_NEAR(m.objective(), 0.0, 1e-9);
}

TEST(CutRounds, PassLimit) {
    {   // CUTPASS -1: no separation pass at all
        CutMilp m = cover_model();
        m.families(-1);
        m.set(QVR_PARAM_COVERS, -1);
        m.set(QVR_PARAM_CUTPASS, -1);
        ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
        EXPECT_NEAR(m.objective(), 1.0, 1e-9);
        EXPECT_EQ(QVRgetcovcnt(m.t.env, m.lp), 0);
    }
    {   // every family off: the same optimum by branching alone
        CutMilp m = cover_model();
        m.families(-1);
        ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
        EXPECT_NEAR(m.objective(), 1.0, 1e-9);
        EXPECT_EQ(QVRgetcovcnt(m.t.env, m.lp), 0);
        EXPECT_EQ(m.log().find("Cover cuts applied"), std::string::npos);
    }
}

// Every root pass after one that added cuts prints a cut line; on the facility model each pass
// finds another flow cover, so CUTPASS alone decides how many passes add cuts.
TEST(CutRounds, PassesWithCutsFollowCutpass) {
    for (int passes : {-1, 1, 2}) {
        SCOPED_TRACE(passes);
        CutMilp m = facility_model();
        m.families(-1);
        m.set(QVR_PARAM_FLOWCOVERS, 1);
        m.set(QVR_PARAM_MIPDISPLAY, 2);
        m.set(QVR_PARAM_CUTPASS, passes);
        ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
        EXPECT_NEAR(m.objective(), 16.0, 1e-9);
        int lines = 0;
        for (const std::string &line : m.results.lines)
            lines += line.find("Flowcuts:") != std::string::npos;
        EXPECT_EQ(lines, std::max(passes, 0));
    }
}

namespace {

// Stops the search at the second stop test (the second root pass).
int stop_at_second_test(QVRENVptr, void *, int, void *handle) {
    return ++*static_cast<int *>(handle) == 2;
}

}  // namespace

// A run stopped between root passes keeps its root node for a later call, which finishes it.
TEST(CutRounds, StopBetweenRootPassesAndResume) {
    CutMilp m = facility_model();
    m.families(-1);
    m.set(QVR_PARAM_FLOWCOVERS, 2);
    int calls = 0;
    ASSERT_EQ(QVRsetmipcallbackfunc(m.t.env, stop_at_second_test, &calls), 0);
    ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 114);
    ASSERT_NE(m.lp->mip->context->root_node, nullptr);
    EXPECT_GE(m.applied(2), 1);   // the first pass's cut stays
    ASSERT_EQ(QVRsetmipcallbackfunc(m.t.env, nullptr, nullptr), 0);
    ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
    EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 101);
    EXPECT_NEAR(m.objective(), 16.0, 1e-9);
}

TEST(CutRounds, FlowCoverAndMirSettings) {
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        CutMilp m = facility_model();
        m.families(-1);
        if (on) {
            m.set(QVR_PARAM_FLOWCOVERS, 2);
            m.set(QVR_PARAM_MIRCUTS, 2);
        }
        ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
        EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 101);
        EXPECT_NEAR(m.objective(), 16.0, 1e-9);
        const std::string log = m.log();
        if (!on) continue;
        const int flow = m.applied(2), mir = m.applied(5);
        EXPECT_NE(log.find("Flow cuts applied:  " + std::to_string(flow) + "\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Mixed integer rounding cuts applied:  " + std::to_string(mir) + "\n"),
                  std::string::npos)
            << log;
    }
}

// The public models the search solves keep their optima with the default cut settings and with
// every family off.
TEST(CutRounds, PublicModelsWithAndWithoutCuts) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    for (const char *name : {"p0033", "flugpl"}) {
        for (int off : {0, 1}) {
            SCOPED_TRACE(std::string(name) + (off ? " without cuts" : " with cuts"));
            CutMilp m;
            ASSERT_EQ(QVRreadcopyprob(m.t.env, m.lp, (dir + "/" + name + ".mps.gz").c_str(),
                                      nullptr),
                      0);
            m.set(QVR_PARAM_MIPDISPLAY, 0);
            ASSERT_EQ(QVRsetdblparam(m.t.env, QVR_PARAM_EPGAP, 1e-6), 0);
            if (off) m.families(-1);
            ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
            const int stat = QVRgetstat(m.t.env, m.lp);
            EXPECT_TRUE(stat == 101 || stat == 102) << stat;
            const double z = std::stod(table.at(name));
            EXPECT_NEAR(m.objective(), z, 1e-6 * (1.0 + std::fabs(z)));
        }
    }
}

// The records of a search on a CutMilp, made by hand: MIP data, context, thread, node LP and
// the run's root data, with the node LP solved by the library's engines.
struct Search {
    CutMilp &m;
    Environment *env;
    Problem *lp;
    MipContext *ctx = nullptr;
    MipThread *th = nullptr;
    Problem *node_lp = nullptr;
    NodeLpEngines engines = *solve_node_lp_engines();

    explicit Search(CutMilp &model) : m(model), env(model.t.env), lp(model.lp) {
        attach_search_records(env, lp, &engines, &ctx, &th, &node_lp);
    }
    // Solves the node LP and evaluates it; the verdict.
    int solve() {
        SubproblemResult sub{};
        EXPECT_EQ(mip_solve_node_lp(env, ctx, node_lp, lp->mip, lp->data->ctype,
                                    timer_elapsed(env), 1e75, 0, NODE_ALG_DUAL, &sub, nullptr,
                                    &th->node_objective, th->x),
                  0);
        int verdict = -1;
        EXPECT_EQ(mip_eval_node_solution(env, ctx, node_lp, th, lp->data->ctype, nullptr,
                                         &verdict, inc_cutoff(ctx->incumbent), nullptr),
                  0);
        return verdict;
    }
    // Marks the knapsack cover rows as the root does; the number marked.
    int mark_cover_rows() {
        const SepRows rows{&ctx->rowcopy, lp->data->rhs, lp->data->sense, lp->data->ctype,
                           ctx->rowcopy.rows, lp->data->cols};
        int count = 0;
        EXPECT_EQ(cut_mark_cover_rows(&rows, ctx->global_lb, ctx->global_ub, nullptr,
                                      &ctx->cover_rows, &count),
                  0);
        return count;
    }
    // The node's cut rounds on the solved node LP; the loop's result.
    int node_rounds(BbNode *node, int from_tree, int *verdict, int *new_incumbent) {
        SubproblemResult sub{};
        double iterations = 0.0;
        *new_incumbent = 0;
        return mip_cut_loop_node(env, lp, lp, ctx, node_lp, th, nullptr, 1, node, from_tree, &sub,
                                 &iterations, verdict, new_incumbent);
    }
};

namespace {

// Columns z1, z3 (binary) and x1, x2, x3 in [0, 10]; x1 - x2 = 0, x2 + x3 = 3, x1 - 10 z1 <= 0,
// x3 - 10 z3 <= 0; min 5 z1 + z3 + x3. The root LP ships the demand through x1 at z1 = 0.3;
// the optimum opens z3 instead (4).
const std::vector<std::vector<double>> kFixedChargeRows = {
    {0, 0, 1, -1, 0}, {0, 0, 0, 1, 1}, {-10, 0, 1, 0, 0}, {0, -10, 0, 0, 1}};

CutMilp fixed_charge_model() {
    return CutMilp(1, {5, 1, 0, 0, 1}, kFixedChargeRows, "EELL", {0, 3, 0, 0}, "BBCCC",
                   {1, 1, 10, 10, 10});
}

// The largest value of the cut's left-hand side over the fixed-charge model's points: the
// binaries enumerated, the flows by LP.
double fixed_charge_cut_maximum(const std::vector<int> &ind, const std::vector<double> &val) {
    double most = -1e75;
    for (int z1 : {0, 1}) {
        for (int z3 : {0, 1}) {
            TestEnv t;
            int status = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &status, "flows");
            std::vector<double> obj(5, 0.0), lb = {double(z1), double(z3), 0, 0, 0},
                                ub = {double(z1), double(z3), 10, 10, 10};
            for (size_t p = 0; p < ind.size(); ++p) obj[ind[p]] = val[p];
            const DenseColumns c(kFixedChargeRows, 5);
            const std::vector<double> rhs = {0, 3, 0, 0};
            EXPECT_EQ(QVRcopylp(t.env, lp, 5, 4, -1, obj.data(), rhs.data(), "EELL",
                                c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(),
                                lb.data(), ub.data(), nullptr),
                      0);
            EXPECT_EQ(QVRlpopt(t.env, lp), 0);
            double z = 0.0;
            if (QVRgetstat(t.env, lp) == 1 && QVRgetobjval(t.env, lp, &z) == 0)
                most = std::max(most, z);
            QVRfreeprob(t.env, &lp);
        }
    }
    return most;
}

// The flow path cuts of a pool's store.
std::vector<CutEntry *> flow_path_cuts(CutStore *store) {
    std::vector<CutEntry *> cuts;
    for (int i = 0; store && i < store->count; ++i) {
        CutEntry *e = nullptr;
        EXPECT_EQ(cut_store_entry(store, i, &e), 0);
        if (e->nnz >= 0 && e->type == CUT_FLOW_PATH) cuts.push_back(e);
    }
    return cuts;
}

void expect_valid_on_fixed_charge(const CutEntry *e) {
    const std::vector<int> ind(e->ind, e->ind + e->nnz);
    const std::vector<double> val(e->val, e->val + e->nnz);
    const double most = fixed_charge_cut_maximum(ind, val);
    EXPECT_GT(most, -1e75);   // some binaries leave the flows feasible
    EXPECT_LE(most, e->rhs + 1e-9);
}

}  // namespace

// The root's partners x1 -> z1 and x3 -> z3 (from the variable-bound rows) let the separation
// call find x1 - 3 z1 <= 0 on the path of the two flow rows at the root point.
TEST(CutRounds, FlowPathSeparation) {
    SeparatorFixture f(1, {5, 1, 0, 0, 1}, kFixedChargeRows, "EELL", {0, 3, 0, 0}, "BBCCC",
                       {0, 0, 0, 0, 0}, {1, 1, 10, 10, 10});
    f.set(QVR_PARAM_FLOWPATHS, 2);
    ASSERT_EQ(f.setup(), 0);
    EXPECT_NEAR(f.x()[0], 0.3, 1e-9);
    ASSERT_EQ(f.separate(FAMILY_FLOW_PATH), 0);
    EXPECT_EQ(f.counts()[CUT_FLOW_PATH], 1);
    const std::vector<FixtureCut> cuts = f.cuts();
    ASSERT_EQ(cuts.size(), 1u);
    const FixtureCut &c = cuts[0];
    EXPECT_EQ(c.type, CUT_FLOW_PATH);
    ASSERT_EQ(c.coef.size(), 2u);
    EXPECT_NEAR(c.coef.at(0), -3.0, 1e-12);
    EXPECT_NEAR(c.coef.at(2), 1.0, 1e-12);
    EXPECT_NEAR(c.rhs, 0.0, 1e-12);
    std::vector<int> ind;
    std::vector<double> val;
    for (const auto &[j, a] : c.coef) {
        ind.push_back(j);
        val.push_back(a);
    }
    EXPECT_LE(fixed_charge_cut_maximum(ind, val), c.rhs + 1e-9);
    EXPECT_GE(f.ctx()->sep_seconds[CUT_FLOW_PATH], 0.0);
}

// Through QVRmipopt: the root gets the flow path cut, its statistics line counts it, every cut
// holds at the model's points and at its optimum, and the optimum is the same with the family
// off.
TEST(CutRounds, FlowPathsAtTheRoot) {
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        CutMilp m = fixed_charge_model();
        m.families(-1);
        m.set(QVR_PARAM_FLOWPATHS, on ? 2 : -1);
        // Every cut is checked at the optimum z3 = 1, x3 = 3.
        const std::vector<double> optimum = {0, 1, 0, 0, 3};
        ASSERT_EQ(cut_check_set_reference(optimum.data(), 5), 0);
        const int status = QVRmipopt(m.t.env, m.lp);
        cut_check_set_reference(nullptr, 0);
        ASSERT_EQ(status, 0) << m.t.errors.all();
        EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 101);
        EXPECT_NEAR(m.objective(), 4.0, 1e-9);
        const std::string log = m.log();
        const size_t at = log.find("Flow path cuts applied:  ");
        if (!on) {
            EXPECT_EQ(at, std::string::npos) << log;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_GE(std::atoi(log.c_str() + at + 25), 1) << log;
        const std::vector<CutEntry *> cuts = flow_path_cuts(m.lp->mip->context->cut_pool->global);
        EXPECT_GE(cuts.size(), 1u);
        for (const CutEntry *c : cuts) expect_valid_on_fixed_charge(c);
    }
}

// The public models the search solves within seconds keep their optima with flow paths and
// with MIR cuts at every node, and the cut-validity check, given each model's optimum (from a
// run with the default settings) as the reference, stays quiet.
TEST(CutRounds, FlowPathAndMirCutsHoldOnPublicModels) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    auto solve = [&](const char *name, int param, std::vector<double> *x) {
        TestEnv t;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, name);
        EXPECT_EQ(QVRreadcopyprob(t.env, lp, (dir + "/" + name + ".mps.gz").c_str(), nullptr), 0);
        EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_MIPTHREADS, 1), 0);
        EXPECT_EQ(QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-9), 0);
        if (param) {
            EXPECT_EQ(QVRsetintparam(t.env, param, 2), 0);
        }
        EXPECT_EQ(QVRmipopt(t.env, lp), 0) << t.errors.all();
        EXPECT_EQ(t.errors.all(), "");
        const int stat = QVRgetstat(t.env, lp);
        EXPECT_TRUE(stat == 101 || stat == 102) << stat;
        double z = 0.0;
        EXPECT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
        const double known = std::stod(table.at(name));
        EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
        if (x) {
            x->resize(QVRgetnumcols(t.env, lp));
            EXPECT_EQ(QVRgetmipx(t.env, lp, x->data(), 0, static_cast<int>(x->size()) - 1), 0);
        }
        QVRfreeprob(t.env, &lp);
    };
    for (const char *name : {"air03", "dcmulti", "egout", "flugpl", "gesa2", "khb05250", "lseu",
                             "misc03", "mod008", "p0033", "p0201", "p0282", "pp08a", "qnet1",
                             "stein27", "vpm1"}) {
        SCOPED_TRACE(name);
        std::vector<double> optimum;
        solve(name, 0, &optimum);
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(cut_check_set_reference(optimum.data(), static_cast<int>(optimum.size())), 0);
        for (int param : {QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS}) {
            SCOPED_TRACE(param);
            solve(name, param, nullptr);
        }
        cut_check_set_reference(nullptr, 0);
    }
}

// Only a node taken from the tree gets separator rounds; there the cover cut makes the node
// LP integral and its solution the incumbent.
TEST(CutRounds, NodeRoundsOnlyForNodesFromTheTree) {
    for (int from_tree : {0, 1}) {
        SCOPED_TRACE(from_tree);
        CutMilp m = cover_model();
        Search s(m);
        ASSERT_EQ(s.mark_cover_rows(), 1);
        int verdict = s.solve();
        ASSERT_EQ(verdict, NODE_FRACTIONAL);
        BbNode *node = node_new();
        int new_incumbent = 0;
        ASSERT_EQ(s.node_rounds(node, from_tree, &verdict, &new_incumbent), 0);
        EXPECT_EQ(s.node_lp->data->rows, 1 + from_tree);
        EXPECT_EQ(verdict, from_tree ? NODE_INTEGER : NODE_FRACTIONAL);
        EXPECT_EQ(new_incumbent, from_tree);
        if (from_tree) {
            EXPECT_NEAR(inc_objective(s.ctx->incumbent), -1.0, 1e-9);
            EXPECT_EQ(node->branch_type, 'N');
        }
        node_free(s.env, &node);
    }
}

namespace {

// max x1 + x2 + x3 + 2 x4 subject to 2 (x1 + x2 + x3) + 3 x4 <= 6, binaries. Below x4 = 1 the
// row leaves 2 (x1 + x2 + x3) <= 3, where x1 + x2 + x3 <= 1 holds; without x4 the point
// (1, 1, 1, 0) is feasible and that cover cuts it off.
CutMilp local_cover_model() {
    return CutMilp(-1, {1, 1, 1, 2}, {{2, 2, 2, 3}}, "L", {6}, "BBBB", {1, 1, 1, 1});
}

bool pool_active_holds_local(const CutPool *pool) {
    for (int i = 0; i < pool->active->length; ++i)
        if (cut_type_local(pool->global->entries[pool->active->items[i]].type)) return true;
    return false;
}

}  // namespace

// A cover over the node's bounds enters the node LP and the thread's node cut list only: the
// pool keeps it out of the active list, so no other node and no resumed run receives it.
TEST(CutRounds, LocalCoverHoldsOnlyBelowItsNode) {
    CutMilp m = local_cover_model();
    Search s(m);
    ASSERT_EQ(s.mark_cover_rows(), 1);
    s.ctx->covers = -1;
    s.ctx->local_covers = 2;
    ASSERT_EQ(QVRchgbds(s.env, s.node_lp, 1, std::vector<int>{3}.data(), "L",
                        std::vector<double>{1}.data()),
              0);
    int verdict = s.solve();
    ASSERT_EQ(verdict, NODE_FRACTIONAL);
    BbNode *node = node_new();
    int new_incumbent = 0;
    ASSERT_EQ(s.node_rounds(node, 1, &verdict, &new_incumbent), 0);
    node_free(s.env, &node);
    // The cover makes the node integral: x4 and one of x1..x3.
    EXPECT_EQ(verdict, NODE_INTEGER);
    EXPECT_NEAR(inc_objective(s.ctx->incumbent), -3.0, 1e-9);
    const CutPool *pool = s.ctx->cut_pool;
    EXPECT_GE(pool->applied[CUT_LOCAL_COVER], 1);
    EXPECT_EQ(pool->applied[CUT_COVER], 0);
    EXPECT_EQ(pool->active->length, 0);
    ASSERT_NE(s.th->node_cuts, nullptr);
    const int held = node_cutlist_count(s.th->node_cuts);
    EXPECT_EQ(s.node_lp->data->rows, 1 + held);
    ASSERT_GE(held, 1);
    for (int i = 0; i < held; ++i) {
        const CutEntry &e = pool->global->entries[s.th->node_cuts->entries->items[i]];
        EXPECT_EQ(e.type, CUT_LOCAL_COVER);
        double at_root_point = 0.0;   // (1, 1, 1, 0), feasible without the node's bound
        for (int p = 0; p < e.nnz; ++p) at_root_point += e.ind[p] < 3 ? e.val[p] : 0.0;
        EXPECT_GT(at_root_point, e.rhs + 1e-9);
    }
    // A slot catching up with the pool receives nothing.
    int position = 0;
    ASSERT_EQ(cut_pool_merge_thread(s.ctx->cut_pool, 0, &position, nullptr), 0);
    EXPECT_EQ(s.ctx->cut_pool->pending[0]->length, 0);
}

// Whole searches with local covers on: the optimum holds, also when the search stops at a node
// limit and resumes, and no local cover ever stands in the pool's active list. With the global
// covers off the local ones carry the family, so the searches make many of them.
TEST(CutRounds, LocalCoversInTheSearch) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) {
        GTEST_SKIP() << "no public models in " << dir;
    }
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    struct Case {
        const char *name;
        int covers;       // QVR_PARAM_COVERS
        int node_limit;   // 0: none; else stop there first, then resume
    };
    int local = 0;
    for (const Case c : {Case{"p0033", -1, 0}, Case{"p0033", -1, 3}, Case{"p0201", -1, 0},
                         Case{"lseu", -1, 20}, Case{"lseu", 2, 0}}) {
        SCOPED_TRACE(std::string(c.name) + " covers " + std::to_string(c.covers) + " limit " +
                     std::to_string(c.node_limit));
        CutMilp m;
        ASSERT_EQ(QVRreadcopyprob(m.t.env, m.lp, (dir + "/" + c.name + ".mps.gz").c_str(),
                                  nullptr),
                  0);
        m.set(QVR_PARAM_MIPDISPLAY, 0);
        ASSERT_EQ(QVRsetdblparam(m.t.env, QVR_PARAM_EPGAP, 1e-6), 0);
        m.set(QVR_PARAM_LOCALCOVERS, 2);
        m.set(QVR_PARAM_COVERS, c.covers);
        if (c.node_limit > 0) {
            m.set(QVR_PARAM_NODELIM, c.node_limit);
            ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
            const int limited = QVRgetstat(m.t.env, m.lp);
            EXPECT_TRUE(limited == 105 || limited == 106) << limited;
            EXPECT_FALSE(pool_active_holds_local(m.lp->mip->context->cut_pool));
            m.set(QVR_PARAM_NODELIM, 2100000000);
        }
        ASSERT_EQ(QVRmipopt(m.t.env, m.lp), 0);
        const int stat = QVRgetstat(m.t.env, m.lp);
        EXPECT_TRUE(stat == 101 || stat == 102) << stat;
        const double z = std::stod(table.at(c.name));
        EXPECT_NEAR(m.objective(), z, 1e-6 * (1.0 + std::fabs(z)));
        const CutPool *pool = m.lp->mip->context->cut_pool;
        EXPECT_FALSE(pool_active_holds_local(pool));
        if (c.covers == -1) local += pool->applied[CUT_LOCAL_COVER];
    }
    EXPECT_GT(local, 0);
}

// The purge after a root pass: slack cut rows leave the LP, except user cuts; purged cuts are
// kept for re-separation, except implied-bound cuts.
TEST(CutPurge, SlackRowsLeaveTheLp) {
    CutMilp m(1, {1, 1, 1}, {{1, 1, 1}}, "G", {1}, "BBB", {1, 1, 1});
    Search s(m);
    Environment *env = s.env;
    Problem *lp = m.lp;
    MipContext *ctx = s.ctx;
    Problem *node_lp = s.node_lp;
    CutPool *pool = ctx->cut_pool;
    // x1 <= 2 (user cut), x2 <= 2 (implied bound), x3 <= 2 (MIR): slack at every point;
    // x1 + x2 + x3 >= 1 as a cover row: tight at the optimum.
    struct Row {
        int type;
        std::vector<int> cols;
        std::vector<double> vals;
        double rhs;
    };
    std::vector<Row> cuts = {{CUT_USER, {0}, {1}, 2},
                             {CUT_IMPLIED_BOUND, {1}, {1}, 2},
                             {CUT_MIR, {2}, {1}, 2},
                             {CUT_COVER, {0, 1, 2}, {-1, -1, -1}, -1}};
    for (Row &c : cuts)
        ASSERT_EQ(cut_pool_add_fields(pool, 0, c.type, static_cast<int>(c.cols.size()), c.rhs,
                                      'L', c.cols.data(), c.vals.data(), nullptr, nullptr),
                  0);
    int position = 0;
    ASSERT_EQ(cut_pool_merge_thread(pool, 0, &position, nullptr), 0);
    ASSERT_EQ(cut_pool_add_rows_to_lp(env, node_lp, pool, 0), 0);
    ASSERT_EQ(node_lp->data->rows, 5);
    ASSERT_EQ(s.solve(), NODE_INTEGER);
    double iterations = 0.0;
    position = 0;
    CutRound round{ctx, lp, node_lp, s.th, 1, &position, &iterations};
    ASSERT_EQ(cut_purge_slack_rows(env, &round), 0);
    EXPECT_EQ(node_lp->data->rows, 3);
    ASSERT_EQ(pool->active->length, 2);
    std::vector<int> types;
    for (int k = 0; k < 2; ++k) {
        CutEntry *e = nullptr;
        ASSERT_EQ(cut_index_list_entry(pool->active, k, &e), 0);
        types.push_back(cut_entry_type(e));
    }
    EXPECT_EQ(types, (std::vector<int>{CUT_USER, CUT_COVER}));
    EXPECT_EQ(position, 2);
    EXPECT_EQ(pool->applied[CUT_IMPLIED_BOUND], 0);
    EXPECT_EQ(pool->applied[CUT_MIR], 0);
    EXPECT_EQ(pool->applied[CUT_USER], 1);
    ASSERT_EQ(ctx->purged_cuts->count, 1);   // the MIR cut; the implied bound is not kept
    EXPECT_EQ(cut_entry_type(&ctx->purged_cuts->entries[0]), CUT_MIR);
    EXPECT_TRUE(lp_status_optimal(node_lp));   // solved again without the purged rows
}
