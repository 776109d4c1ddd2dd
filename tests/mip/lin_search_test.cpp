// Disjunctive constraints in whole MIP runs: the linearised model with and without the
// tableau cuts of the root, presolved or not, on one, two and four threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/lin_types.h"
#include "mip/mip_context.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"
#include "model/mip_records.h"
#include "model/problem.h"
#include "qovra.h"

namespace {

struct DisjRun {
    TestEnv t;
    Capture warnings, results;
    QVRLPptr lp = nullptr;
    DisjRun() {
        QVRCHANNELptr warn = nullptr, res = nullptr;
        QVRgetchannels(t.env, &res, &warn, nullptr, nullptr);
        QVRaddfuncdest(t.env, warn, &warnings, Capture::sink);
        QVRaddfuncdest(t.env, res, &results, Capture::sink);
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "disj");
        EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_MIPDISPLAY, 0), 0);
    }
    ~DisjRun() { QVRfreeprob(t.env, &lp); }
    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(t.env, param, value), 0); }
    // The type's cut slot switched on or off.
    void cut_slot(bool on) {
        LinTypeRecord *rec = t.env->lin_types[1];
        if (!on) rec->separate_cuts = nullptr;
        else ASSERT_NE(rec->separate_cuts, nullptr);
    }
    // "a x (sense) rhs or ..." with one row per disjunct, at least one holding.
    int either(const std::vector<std::vector<std::pair<int, double>>> &rows,
               const std::string &sense, const std::vector<double> &rhs) {
        std::vector<int> disjbeg, rowbeg, ind;
        std::vector<double> val;
        for (size_t r = 0; r < rows.size(); ++r) {
            disjbeg.push_back(static_cast<int>(r));
            rowbeg.push_back(static_cast<int>(ind.size()));
            for (auto [j, a] : rows[r]) {
                ind.push_back(j);
                val.push_back(a);
            }
        }
        return QVRadddisjcst(t.env, lp, static_cast<int>(rows.size()),
                             static_cast<int>(rows.size()), static_cast<int>(ind.size()),
                             disjbeg.data(), rowbeg.data(), val.data(), ind.data(), rhs.data(),
                             sense.data(), 1, -1, 1e20);
    }
    std::vector<double> x() {
        std::vector<double> v(QVRgetnumcols(t.env, lp));
        EXPECT_EQ(QVRgetmipx(t.env, lp, v.data(), 0, static_cast<int>(v.size()) - 1), 0);
        return v;
    }
    double objective() {
        double z = 0.0;
        EXPECT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
        return z;
    }
};

bool optimal(int stat) { return stat == 101 || stat == 102; }

}  // namespace

// x in [0, 10], x <= 2 or x >= 8, x <= 7, maximise x: the disjunction leaves x = 2, whatever
// presolve and the cut slot do.
TEST(LinSearch, DisjunctionPicksTheFeasibleSide) {
    for (int preind : {0, 1}) {
        for (bool cuts : {true, false}) {
            SCOPED_TRACE("PREIND " + std::to_string(preind) + (cuts ? " cuts" : " no cuts"));
            DisjRun r;
            const double obj = 1, lb = 0, ub = 10, rhs = 7;
            const int beg = 0, cnt = 1, ind = 0;
            const double val = 1;
            ASSERT_EQ(QVRcopylp(r.t.env, r.lp, 1, 1, -1, &obj, &rhs, "L", &beg, &cnt, &ind,
                                &val, &lb, &ub, nullptr),
                      0);
            ASSERT_EQ(r.either({{{0, 1.0}}, {{0, 1.0}}}, "LG", {2, 8}), 0);
            r.set(QVR_PARAM_PREIND, preind);
            r.cut_slot(cuts);
            ASSERT_EQ(QVRmipopt(r.t.env, r.lp), 0);
            EXPECT_TRUE(optimal(QVRgetstat(r.t.env, r.lp))) << QVRgetstat(r.t.env, r.lp);
            EXPECT_NEAR(r.x()[0], 2.0, 1e-6);
        }
    }
}

namespace {

// One machine, four jobs with processing times and release dates: starts s_j >= r_j, the
// makespan C >= s_j + p_j, minimise C.
const double kTime[] = {3, 2, 4, 2};
const double kRelease[] = {0, 1, 2, 6};
constexpr int kJobs = 4;
constexpr double kHorizon = 40;

// Columns s_0..s_3, C, then the rows C - s_j >= p_j.
void load_schedule(DisjRun &r) {
    std::vector<double> obj(kJobs + 1, 0.0), lb(kJobs + 1, 0.0), ub(kJobs + 1, kHorizon);
    obj[kJobs] = 1;
    std::copy(kRelease, kRelease + kJobs, lb.begin());
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < kJobs; ++j) {
        beg.push_back(static_cast<int>(ind.size()));
        cnt.push_back(1);
        ind.push_back(j);
        val.push_back(-1);
    }
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(kJobs);
    for (int j = 0; j < kJobs; ++j) {
        ind.push_back(j);
        val.push_back(1);
    }
    const std::vector<double> rhs(kTime, kTime + kJobs);
    ASSERT_EQ(QVRcopylp(r.t.env, r.lp, kJobs + 1, kJobs, 1, obj.data(), rhs.data(), "GGGG",
                        beg.data(), cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                        nullptr),
              0);
}

// The pairs (i, j), i < j, in the order their constraints are added.
std::vector<std::pair<int, int>> pairs() {
    std::vector<std::pair<int, int>> p;
    for (int i = 0; i < kJobs; ++i)
        for (int j = i + 1; j < kJobs; ++j) p.push_back({i, j});
    return p;
}

// Non-overlap as disjunctive constraints: s_i + p_i <= s_j or s_j + p_j <= s_i.
void add_disjunctions(DisjRun &r) {
    for (auto [i, j] : pairs())
        ASSERT_EQ(r.either({{{i, 1.0}, {j, -1.0}}, {{j, 1.0}, {i, -1.0}}}, "LL",
                           {-kTime[i], -kTime[j]}),
                  0);
}

// The same model linearised by hand: a binary o_ij per pair, 1 when i goes first.
double linearised_optimum() {
    DisjRun r;
    load_schedule(r);
    for (auto [i, j] : pairs()) {
        const int o = QVRgetnumcols(r.t.env, r.lp);
        const double zero = 0, one = 1;
        const char b = 'B';
        EXPECT_EQ(QVRnewcols(r.t.env, r.lp, 1, &zero, &zero, &one, &b, nullptr), 0);
        // s_i - s_j + M o <= M - p_i ; s_j - s_i - M o <= -p_j
        const double M = kHorizon + 10;
        const int beg[] = {0, 3};
        const int ind[] = {i, j, o, j, i, o};
        const double val[] = {1, -1, M, 1, -1, -M};
        const double rhs[] = {M - kTime[i], -kTime[j]};
        EXPECT_EQ(QVRaddrows(r.t.env, r.lp, 0, 2, 6, rhs, "LL", beg, ind, val, nullptr,
                             nullptr),
                  0);
    }
    EXPECT_EQ(QVRmipopt(r.t.env, r.lp), 0);
    EXPECT_TRUE(optimal(QVRgetstat(r.t.env, r.lp)));
    return r.objective();
}

// Every schedule of a job order, with its makespan and the disjunct binaries of the
// linearisation: per pair two columns after the model's, the first for "i before j".
std::vector<std::vector<double>> order_points(int cols) {
    std::vector<std::vector<double>> points;
    std::vector<int> order(kJobs);
    std::iota(order.begin(), order.end(), 0);
    do {
        std::vector<double> x(cols, 0.0);
        double t = 0;
        for (int j : order) {
            x[j] = std::max(t, kRelease[j]);
            t = x[j] + kTime[j];
        }
        x[kJobs] = t;
        int k = 0;
        for (auto [i, j] : pairs()) {
            const int y = kJobs + 1 + 2 * k++;
            if (x[i] + kTime[i] <= x[j]) x[y] = 1;
            else x[y + 1] = 1;
        }
        points.push_back(x);
    } while (std::next_permutation(order.begin(), order.end()));
    return points;
}

}  // namespace

// The disjunctive model reaches the hand-linearised optimum on one, two and four threads; the
// root's tableau cuts hold at every schedule of a job order (the integer points that matter,
// the optimum among them).
TEST(LinSearch, SchedulingMatchesTheLinearisedModel) {
    const double best = linearised_optimum();
    EXPECT_NEAR(best, 11.0, 1e-6);
    {
        SCOPED_TRACE("presolved");
        DisjRun r;
        load_schedule(r);
        add_disjunctions(r);
        ASSERT_EQ(QVRmipopt(r.t.env, r.lp), 0);
        ASSERT_TRUE(optimal(QVRgetstat(r.t.env, r.lp)));
        EXPECT_NEAR(r.objective(), best, 1e-6);
    }
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE("THREADS " + std::to_string(threads));
        DisjRun r;
        load_schedule(r);
        add_disjunctions(r);
        r.set(QVR_PARAM_PREIND, 0);
        r.set(QVR_PARAM_THREADS, threads);
        r.set(QVR_PARAM_MIPTHREADS, threads);
        r.set(QVR_PARAM_MIPDISPLAY, 1);
        ASSERT_EQ(QVRmipopt(r.t.env, r.lp), 0);
        ASSERT_TRUE(optimal(QVRgetstat(r.t.env, r.lp)));
        EXPECT_NEAR(r.objective(), best, 1e-6);
        const CutStore *store = r.lp->mip->context->cut_pool->global;
        int cuts = 0;
        const int cols = QVRgetnumcols(r.t.env, r.lp);
        const std::vector<std::vector<double>> points = order_points(cols);
        for (int e = 0; e < store->count; ++e) {
            const CutEntry &c = store->entries[e];
            if (c.nnz < 0 || c.type != CUT_LINEARISED) continue;
            ++cuts;
            ASSERT_EQ(c.sense, 'L');
            for (const std::vector<double> &x : points) {
                double a = 0;
                for (int k = 0; k < c.nnz; ++k) a += c.val[k] * x[c.ind[k]];
                EXPECT_LE(a, c.rhs + 1e-6) << "cut " << e;
            }
        }
        EXPECT_GT(cuts, 0);
        EXPECT_NE(r.results.all().find("Linearization cuts applied:"), std::string::npos);
        EXPECT_EQ(r.warnings.all(), "");
    }
}
