// Strong branching through the export and the core: the estimates of each branch, the problem
// left as it was, the errors, and the threaded layout against the serial one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "env/env.h"
#include "env/timer.h"
#include "model/sub_records.h"
#include "simplex/dual_state.h"
#include "simplex/pricing_weights.h"
#include "simplex/simplex_work.h"
#include "solve/strong_branch.h"
#include "../simplex/spx_fixture.h"

namespace {

struct StrongBranch : testing::Test, SpxFixture {
    std::vector<double> bounds() {
        const int n = QVRgetnumcols(env(), lp);
        std::vector<double> lb(n), ub(n);
        EXPECT_EQ(QVRgetlb(env(), lp, lb.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRgetub(env(), lp, ub.data(), 0, n - 1), 0);
        lb.insert(lb.end(), ub.begin(), ub.end());
        return lb;
    }
    std::vector<double> weights() {
        const PricingWeights *w = lp->dual ? lp->dual->weights : nullptr;
        if (!w) return {};
        std::vector<double> v(w->weights, w->weights + w->len);
        v.push_back(w->kind);
        return v;
    }
};

TEST_F(StrongBranch, EstimatesTheBranchesAndLeavesTheProblemAsItWas) {
    // x = 0.8: x <= 0 needs y = 3, x >= 1 needs y = 0.5; y = 0.6: y <= 0 needs x = 2, y >= 1
    // needs x = 2/3.
    ASSERT_EQ(load(two_by_two()), 0);
    // A problem never optimised, through presolve: the core optimises it first.
    QVRsetintparam(env(), QVR_PARAM_PREIND, 1);
    const int good[2] = {0, 1};
    {
        double down[2] = {0, 0}, up[2] = {0, 0};
        ASSERT_EQ(QVRstrongbranch(env(), lp, good, 2, down, up, 10), 0);
        EXPECT_NEAR(down[0], 3.0, 1e-6);
        EXPECT_NEAR(up[1], 1.6666667, 1e-6);
    }
    QVRsetintparam(env(), QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRdualopt(env(), lp), 0);
    const std::vector<int> basis0 = basis();
    const std::vector<double> bounds0 = bounds();
    const std::vector<double> weights0 = weights();
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        double down[2] = {0, 0}, up[2] = {0, 0};
        ASSERT_EQ(QVRstrongbranch(env(), lp, good, 2, down, up, 10), 0);
        EXPECT_NEAR(down[0], 3.0, 1e-6);
        EXPECT_NEAR(down[1], 2.0, 1e-6);
        EXPECT_NEAR(up[0], 1.5, 1e-6);
        EXPECT_NEAR(up[1], 1.6666667, 1e-6);
        // The branches start from a copy of the optimal factor: the last one refactored nothing.
        ASSERT_NE(lp->work, nullptr);
        EXPECT_EQ(lp->work->refactor_count, 0);
        EXPECT_EQ(QVRgetstat(env(), lp), 1);
        EXPECT_EQ(basis(), basis0);
        EXPECT_EQ(bounds(), bounds0);
        EXPECT_EQ(weights(), weights0);
        double obj = 0;
        EXPECT_EQ(QVRgetobjval(env(), lp, &obj), 0);
        EXPECT_NEAR(obj, 1.4, 1e-9);
    }
    // Integer infeasibility counts of the branch solutions: only the up branches leave a
    // fractional value.
    const char ctype[2] = {'I', 'I'};
    double down[2], up[2];
    int dcnt[2] = {9, 9}, ucnt[2] = {9, 9};
    ASSERT_EQ(sb_strong_branch_core(env(), lp, ctype, good, 2, down, up, dcnt, ucnt, 10, 0, 1), 0);
    EXPECT_EQ(dcnt[0], 0);
    EXPECT_EQ(dcnt[1], 0);
    EXPECT_EQ(ucnt[0], 1);
    EXPECT_EQ(ucnt[1], 1);
}

TEST_F(StrongBranch, ErrorsAndTheEmptyList) {
    ASSERT_EQ(load(two_by_two()), 0);
    const int good[2] = {0, 1};
    double down[2], up[2];
    QVRsetintparam(env(), QVR_PARAM_ITLIM, 0);
    t.errors.lines.clear();
    EXPECT_EQ(QVRstrongbranch(env(), lp, good, 2, down, up, 10), 1252);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1252: Optimal solution required.\n");
    QVRsetintparam(env(), QVR_PARAM_ITLIM, 2100000000);
    EXPECT_EQ(QVRstrongbranch(env(), lp, good, 0, down, up, 10), 0);
    EXPECT_EQ(warnings.all(), "Warning:  Variable list empty.\n");
    EXPECT_EQ(QVRstrongbranch(env(), lp, good, -1, down, up, 10), 1003);
    const int bad[2] = {0, 7};
    t.errors.lines.clear();
    EXPECT_EQ(QVRstrongbranch(env(), lp, bad, 2, down, up, 10), 1201);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1201: Column index 7 out of range.\n");
    EXPECT_EQ(QVRgetstat(env(), lp), 1);
    const std::vector<int> optimal{1, 1, 0, 0};
    EXPECT_EQ(basis(), optimal);
}

TEST_F(StrongBranch, FixedColumnsCountInEveryBranch) {
    // x + y + z >= 3.5 with z fixed at 1 and cost c = (1, 4, 3): x = 2.5 at the optimum 5.5.
    // x <= 2 needs y = 0.5 (7), x >= 3 gives 6; a branch that lost z's share of the row or of
    // the objective would report 8 and 3.5.
    for (int objsen : {1, -1}) {
        SCOPED_TRACE(objsen);
        DenseLp m;
        m.objsen = objsen;
        m.obj = {1.0 * objsen, 4.0 * objsen, 3.0 * objsen};
        m.rows = {{1, 1, 1}};
        m.sense = "G";
        m.rhs = {3.5};
        m.lb = {0, 0, 1};
        m.ub = {10, 10, 1};
        ASSERT_EQ(load(m), 0);
        ASSERT_EQ(QVRdualopt(env(), lp), 0);
        const int good[1] = {0};
        double down = 0, up = 0;
        ASSERT_EQ(QVRstrongbranch(env(), lp, good, 1, &down, &up, 50), 0);
        EXPECT_NEAR(down, 7.0 * objsen, 1e-9);
        EXPECT_NEAR(up, 6.0 * objsen, 1e-9);
        double obj = 0;
        EXPECT_EQ(QVRgetobjval(env(), lp, &obj), 0);
        EXPECT_NEAR(obj, 5.5 * objsen, 1e-9);
    }
}

TEST_F(StrongBranch, BasicFixedColumns) {
    // min -3x - y with x fixed at -1 by itself and by 3x = -3, and 80y <= 53.7, y in [-1, 3.5]:
    // y = 0.67125, 2.32875. Both branches of x are the problem itself; y <= 0 gives 3, y >= 1
    // is infeasible. x may end basic in its row, and the branches move it out at zero.
    DenseLp m;
    m.obj = {-3, -1};
    m.rows = {{0, 80}, {3, 0}};
    m.sense = "LE";
    m.rhs = {53.7, -3};
    m.lb = {-1, -1};
    m.ub = {-1, 3.5};
    for (int scaind : {-1, 1}) {
        SCOPED_TRACE(scaind);
        ASSERT_EQ(load(m), 0);
        QVRsetintparam(env(), QVR_PARAM_SCAIND, scaind);
        ASSERT_EQ(QVRdualopt(env(), lp), 0);
        const int good[2] = {0, 1};
        double down[2] = {0, 0}, up[2] = {0, 0};
        ASSERT_EQ(QVRstrongbranch(env(), lp, good, 2, down, up, 50), 0);
        const std::vector<int> b = basis();
        if (b[0] == 1) {
            EXPECT_NEAR(down[0], 2.32875, 1e-9);
            EXPECT_NEAR(up[0], 2.32875, 1e-9);
        } else {
            EXPECT_EQ(down[0], -1e20);
        }
        EXPECT_NEAR(down[1], 3.0, 1e-9);
        EXPECT_EQ(up[1], 1e75);
    }
}

TEST_F(StrongBranch, ThreadCopiesOfAScaledRangedRow) {
    // max x + 50y with x + 100y in [50, 250], x, y in [0, 10]: x = 10, y = 2.4, 130. y <= 2
    // gives 110; y >= 3 passes the range's upper end. The matrix is scaled, and the copies the
    // threads work on must hold the range column with the problem's factors.
    DenseLp m;
    m.objsen = -1;
    m.obj = {1, 50};
    m.rows = {{1, 100}};
    m.sense = "R";
    m.rhs = {50};
    m.rng = {200};
    m.lb = {0, 0};
    m.ub = {10, 10};
    ASSERT_EQ(load(m), 0);
    QVRsetintparam(env(), QVR_PARAM_SCAIND, 0);
    ASSERT_EQ(QVRdualopt(env(), lp), 0);
    const int good[2] = {1, 1};
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        double down[2] = {0, 0}, up[2] = {0, 0};
        ASSERT_EQ(sb_strong_branch_core(env(), lp, nullptr, good, 2, down, up, nullptr, nullptr,
                                        50, 0, threads),
                  0);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(down[k], 110.0, 1e-9);
            EXPECT_EQ(up[k], -1e75);
        }
    }
}

TEST(StrongBranchChunks, EachThreadTakesAShareOfWhatIsLeft) {
    const struct {
        int rows;
        std::vector<int> ends;
    } cases[] = {
        {1000, {2, 4, 5, 6, 7, 8, 9, 10}},   // 10/4, 8/4, 6/4, then one at a time
        {999, {2, 4, 6, 8, 10}},             // never fewer than two
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        std::vector<int> ends;
        for (int e = 0; e < 10;) ends.push_back(e = sb_chunk_end(e, 10, 4, c.rows));
        EXPECT_EQ(ends, c.ends);
    }
}

// Twelve columns, twelve rows: min sum x s.t. A x >= b with a diagonally dominant A.
DenseLp twelve() {
    DenseLp m;
    const int n = 12;
    m.obj.assign(n, 1.0);
    for (int i = 0; i < n; ++i) {
        std::vector<double> row(n);
        for (int j = 0; j < n; ++j) row[j] = (i * 7 + j * 3) % 5 + (i == j ? 5 : 0);
        m.rows.push_back(row);
        m.rhs.push_back(7 + i % 3 + 0.5);
    }
    m.sense.assign(n, 'G');
    return m;
}

TEST_F(StrongBranch, ThreadsGiveTheSerialEstimates) {
    ASSERT_EQ(load(twelve()), 0);
    ASSERT_EQ(QVRdualopt(env(), lp), 0);
    std::vector<int> list(10);
    for (int k = 0; k < 10; ++k) list[k] = k + 1;
    auto run = [&](int threads, std::vector<double> *down, std::vector<double> *up) {
        down->assign(10, 0.0);
        up->assign(10, 0.0);
        return sb_strong_branch_core(env(), lp, nullptr, list.data(), 10, down->data(),
                                     up->data(), nullptr, nullptr, 50, 0, threads);
    };
    std::vector<double> sd, su, td, tu;
    ASSERT_EQ(run(1, &sd, &su), 0);
    ASSERT_EQ(run(4, &td, &tu), 0);
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(td[k], sd[k], 1e-9 * (1 + std::fabs(sd[k])));
        EXPECT_NEAR(tu[k], su[k], 1e-9 * (1 + std::fabs(su[k])));
    }
    EXPECT_EQ(QVRgetstat(env(), lp), 1);
    // A bound change reaches the copies of the next threaded call.
    const int j = 3;
    const char lu = 'U';
    const double ub = 0.25;
    ASSERT_EQ(QVRchgbds(env(), lp, 1, &j, &lu, &ub), 0);
    ASSERT_EQ(run(1, &sd, &su), 0);
    ASSERT_EQ(run(4, &td, &tu), 0);
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(td[k], sd[k], 1e-9 * (1 + std::fabs(sd[k])));
        EXPECT_NEAR(tu[k], su[k], 1e-9 * (1 + std::fabs(su[k])));
    }
    // Child environments freed (as another parallel optimiser does) and made anew: the clone
    // slots must not be reused.
    env_free_clones(env());
    ASSERT_EQ(env_make_clones(env(), 2), 0);
    ASSERT_EQ(run(4, &td, &tu), 0);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(td[k], sd[k], 1e-9 * (1 + std::fabs(sd[k])));
    env_free_clones(env());
    ASSERT_EQ(run(3, &td, &tu), 0);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(tu[k], su[k], 1e-9 * (1 + std::fabs(su[k])));
}

// Small random LPs with fixed, free and boxed columns and every row sense, scaled or not:
// with an iteration limit that no branch reaches, every estimate is the optimum of the branched
// problem solved afresh (1e75 in the objective's direction when it is infeasible), from the
// problem itself and from the threads' copies alike.
struct BranchModel {
    DenseLp m;
    static int pick(std::mt19937 &g, int n) { return (int)(g() % (unsigned)n); }
    explicit BranchModel(std::mt19937 &g) {
        const int rows = 1 + pick(g, 5), cols = 2 + pick(g, 5);
        m.objsen = pick(g, 3) == 0 ? -1 : 1;
        std::vector<double> x(cols);
        for (int j = 0; j < cols; ++j) {
            m.obj.push_back(pick(g, 13) - 6);
            const double a = 0.5 * (pick(g, 9) - 4), w = 0.75 * pick(g, 7);
            switch (pick(g, 6)) {
            case 0: m.lb.push_back(-1e20); m.ub.push_back(1e20); x[j] = 1.25; break;
            case 1: m.lb.push_back(a); m.ub.push_back(a); x[j] = a; break;
            default: m.lb.push_back(a); m.ub.push_back(a + w); x[j] = a + 0.37 * w; break;
            }
        }
        for (int i = 0; i < rows; ++i) {
            std::vector<double> row(cols, 0.0);
            double ax = 0.0;
            for (int j = 0; j < cols; ++j)
                if (pick(g, 2)) {
                    row[j] = (pick(g, 11) - 5) * (pick(g, 4) == 0 ? 40.0 : 1.0);
                    ax += row[j] * x[j];
                }
            const char sense = "LGER"[pick(g, 4)];
            const double slack = 0.5 * pick(g, 5);
            m.rows.push_back(row);
            m.sense.push_back(sense);
            m.rhs.push_back(sense == 'L' ? ax + slack : sense == 'G' ? ax - slack : ax);
            m.rng.push_back(sense == 'R' ? slack + 1.5 : 0.0);
        }
    }
    // The optimum with column j in [lo, hi]; 1e75 * objsen when infeasible, NAN otherwise.
    double branch(int j, double lo, double hi) const {
        SpxFixture f;
        DenseLp b = m;
        b.lb[j] = lo;
        b.ub[j] = hi;
        EXPECT_EQ(f.load(b), 0);
        QVRsetintparam(f.env(), QVR_PARAM_SCAIND, -1);
        EXPECT_EQ(QVRprimopt(f.env(), f.lp), 0);
        const int stat = QVRgetstat(f.env(), f.lp);
        double obj = NAN;
        if (stat == 1) {
            EXPECT_EQ(QVRgetobjval(f.env(), f.lp, &obj), 0);
        }
        if (stat == 3) obj = 1e75 * m.objsen;
        return obj;
    }
};

TEST(StrongBranchRandom, EstimatesAreTheBranchOptima) {
    std::mt19937 g(20261215);
    int compared = 0;
    for (int model = 0; model < 30; ++model) {
        SCOPED_TRACE(model);
        const BranchModel bm(g);
        const DenseLp &m = bm.m;
        const int n = (int)m.obj.size();
        for (int scaind : {-1, 1}) {
            SCOPED_TRACE(scaind);
            SpxFixture f;
            ASSERT_EQ(f.load(m), 0);
            QVRsetintparam(f.env(), QVR_PARAM_SCAIND, scaind);
            ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
            if (QVRgetstat(f.env(), f.lp) != 1) continue;
            std::vector<double> x(n);
            std::vector<int> cstat(n), rstat(m.rows.size());
            ASSERT_EQ(QVRgetx(f.env(), f.lp, x.data(), 0, n - 1), 0);
            ASSERT_EQ(QVRgetbase(f.env(), f.lp, cstat.data(), rstat.data()), 0);
            std::vector<int> list(n);
            for (int j = 0; j < n; ++j) list[j] = j;
            for (int threads : {1, 2}) {
                SCOPED_TRACE(threads);
                std::vector<double> down(n), up(n);
                ASSERT_EQ(sb_strong_branch_core(f.env(), f.lp, nullptr, list.data(), n,
                                                down.data(), up.data(), nullptr, nullptr, 500, 0,
                                                threads),
                          0);
                for (int j = 0; j < n; ++j) {
                    SCOPED_TRACE(j);
                    if (cstat[j] != 1) {
                        EXPECT_EQ(down[j], -1e20 * m.objsen);
                        continue;
                    }
                    const double fl = std::floor(x[j]);
                    const double want_down = bm.branch(j, m.lb[j], std::max(fl, m.lb[j]));
                    const double want_up = bm.branch(j, std::min(fl + 1, m.ub[j]), m.ub[j]);
                    // The cutoff ends the list once both branches pass it.
                    if (std::fabs(want_down) >= 1e75 && std::fabs(want_up) >= 1e75) break;
                    if (!std::isnan(want_down)) {
                        EXPECT_NEAR(down[j], want_down, 1e-6 * (1 + std::fabs(want_down)));
                    }
                    if (!std::isnan(want_up)) {
                        EXPECT_NEAR(up[j], want_up, 1e-6 * (1 + std::fabs(want_up)));
                    }
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 50);
}

// A time limit is measured from the start of the call: trials under a limit that the process's
// own running time has long passed give what trials without a limit give. (Each trial's run
// once counted its time from the process's first clock reading, so it stopped at its 25th
// iteration whenever the process had run longer than the limit.)
TEST(StrongBranchTimed, TheLimitCountsFromTheCall) {
    std::mt19937 g(7);
    DenseLp m;
    const int rows = 200, cols = 300;
    m.objsen = -1;
    for (int j = 0; j < cols; ++j) {
        m.obj.push_back(1.0 + (g() % 100) / 10.0);
        m.lb.push_back(0.0);
        m.ub.push_back(10.0);
    }
    for (int i = 0; i < rows; ++i) {
        std::vector<double> row(cols, 0.0);
        for (int j = 0; j < cols; ++j)
            if (g() % 2 == 0) row[j] = 1.0 + (g() % 50) / 7.0;
        m.rows.push_back(row);
        m.sense.push_back('L');
        m.rhs.push_back(50.0 + (g() % 100));
    }
    std::vector<double> down[2], up[2];
    double limit = 1.0;
    for (int timed : {0, 1}) {
        SCOPED_TRACE(timed);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
        if (timed) {
            // The limit is far longer than the untimed call took (slow builds and loaded
            // machines included), and the process has run longer than the limit.
            while (timer_ticks_seconds() < limit + 0.2)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(QVRsetdblparam(f.env(), QVR_PARAM_TILIM, limit), 0);
        }
        // The basic columns: their trials take dozens of iterations.
        std::vector<int> cstat(cols), rstat(rows), list;
        ASSERT_EQ(QVRgetbase(f.env(), f.lp, cstat.data(), rstat.data()), 0);
        for (int j = 0; j < cols && list.size() < 20; ++j)
            if (cstat[j] == 1) list.push_back(j);
        ASSERT_GE(list.size(), 5u);
        const int n = static_cast<int>(list.size());
        down[timed].assign(n, 0.0);
        up[timed].assign(n, 0.0);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(sb_strong_branch_core(f.env(), f.lp, nullptr, list.data(), n,
                                        down[timed].data(), up[timed].data(), nullptr, nullptr,
                                        500, 0, 1),
                  0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!timed) limit = std::max(limit, 4.0 * took.count());
    }
    EXPECT_EQ(down[1], down[0]);
    EXPECT_EQ(up[1], up[0]);
}

}  // namespace
