#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "linalg/lu_factor.h"
#include "simplex/batch_pass.h"
#include "simplex/dual_state.h"
#include "simplex/primal_state.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "spx_fixture.h"

namespace {

constexpr int kBatchParam = 1054;

// A sparse LP in column form: columns of (row, value) entries.
struct SparseLp {
    int rows = 0;
    std::vector<std::vector<std::pair<int, double>>> cols;
    std::vector<double> obj, lb, ub, rhs, rng;   // rng: empty or one per row
    std::string sense;
    int objsen = 1;
};

int load(SpxFixture &f, const SparseLp &m) {
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (const auto &c : m.cols) {
        beg.push_back((int)ind.size());
        cnt.push_back((int)c.size());
        for (const auto &e : c) {
            ind.push_back(e.first);
            val.push_back(e.second);
        }
    }
    ind.push_back(0);
    val.push_back(0.0);
    const int n = (int)m.cols.size();
    std::vector<double> lb = m.lb, ub = m.ub;
    lb.resize(n, 0.0);
    ub.resize(n, 1e20);
    return QVRcopylp(f.env(), f.lp, n, m.rows, m.objsen, m.obj.data(), m.rhs.data(),
                     m.sense.data(), beg.data(), cnt.data(), ind.data(), val.data(), lb.data(),
                     ub.data(), m.rng.empty() ? nullptr : m.rng.data());
}

// n columns, each alone in its own row: x_j <= 1 with cost -1 (primal: every column enters
// from the feasible slack basis), or x_j >= 1 with cost 1 (dual: every row leaves from the
// dual feasible slack basis). Every pivot is independent of the others.
SparseLp diagonal(int n, bool primal) {
    SparseLp m;
    m.rows = n;
    for (int j = 0; j < n; ++j) {
        m.cols.push_back({{j, 1.0}});
        m.obj.push_back(primal ? -1.0 : 1.0);
        m.rhs.push_back(1.0);
    }
    m.sense.assign(n, primal ? 'L' : 'G');
    return m;
}

// rows rows, columns with two entries each (rows j mod rows and a scattered one). Covering:
// minimise a positive cost of boxed columns covering every row (the dual starts feasible);
// packing: maximise over unbounded columns packed into every row (the primal starts
// feasible, the dual in phase 1).
SparseLp two_per_column(int rows, int cols, bool pack) {
    SparseLp m;
    m.rows = rows;
    unsigned state = 12345;
    auto next = [&](int k) {
        state = state * 1103515245u + 12345u;
        return 1.0 + (double)((state >> 16) % (unsigned)k);
    };
    for (int i = 0; i < rows; ++i) m.rhs.push_back(next(4));
    m.sense.assign(rows, pack ? 'L' : 'G');
    for (int j = 0; j < cols; ++j) {
        const int r1 = j % rows;
        int r2 = (int)(((long long)j * 7919 + 1) % rows);
        if (r2 == r1) r2 = (r1 + 1) % rows;
        m.cols.push_back({{std::min(r1, r2), next(3)}, {std::max(r1, r2), next(3)}});
        m.obj.push_back(pack ? -next(10) : next(10));
        m.ub.push_back(pack ? 1e20 : 10.0);
    }
    return m;
}

// Runs the optimiser with no iteration allowed, which leaves the run's records (factor,
// state, basic values of the starting basis) on the problem, and lifts the limit again.
void set_up_records(SpxFixture &f, bool primal) {
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 0);
    ASSERT_EQ(primal ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 2100000000);
    f.lp->work->itlim = 2100000000;
    f.lp->work->tilim = 1e75;
}

int basic_structurals(const Problem *lp) {
    int count = 0;
    for (int j = 0; j < lp->data->cols; ++j) count += lp->solution->cstat[j] == BS_BASIC;
    return count;
}

}  // namespace

TEST(BatchPass, SizeTestCountsRowsPerColumnNonzero) {
    struct Case { int rows, cols, per_column, expect; };
    const Case cases[] = {
        {100000, 50000, 2, 1},   // 100000 / (1 + 1)
        {1000, 500, 2, 1},       // 1000 / (1000 / 501 + 1) = 500
        {999, 500, 2, 0},
        {499, 499, 1, 0},        // fewer than 500 rows never pass
        {499, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        SpxFixture f;
        SparseLp m;
        m.rows = c.rows;
        m.rhs.assign(c.rows, 1.0);
        m.sense.assign(c.rows, 'L');
        for (int j = 0; j < c.cols; ++j) {
            std::vector<std::pair<int, double>> col;
            for (int e = 0; e < c.per_column; ++e) col.push_back({(2 * j + e) % c.rows, 1.0});
            m.cols.push_back(col);
            m.obj.push_back(0.0);
        }
        ASSERT_EQ(load(f, m), 0);
        EXPECT_EQ(spx_batch_test(f.env(), f.lp), c.expect);
    }
}

TEST(BatchPass, AbortTestReadsTheTimerOnlyUnderAFiniteTimeLimit) {
    SpxFixture f;
    ASSERT_EQ(load(f, diagonal(3, true)), 0);
    set_up_records(f, true);
    SimplexWork *w = f.lp->work;
    SolutionState *sol = f.lp->solution;
    w->tilim = -1.0;   // any reading of the timer is past this limit
    sol->itcnt = 25;
    ASSERT_EQ(QVRsetdblparam(f.env(), QVR_PARAM_TILIM, 1e75), 0);
    EXPECT_EQ(spx_abort_test(f.env(), f.lp, 0.0), 0);
    ASSERT_EQ(QVRsetdblparam(f.env(), QVR_PARAM_TILIM, 1e74), 0);
    EXPECT_EQ(spx_abort_test(f.env(), f.lp, 0.0), 1);
    sol->itcnt = 26;   // the timer is read every 25th iteration only
    EXPECT_EQ(spx_abort_test(f.env(), f.lp, 0.0), 0);
    w->itlim = 26;
    EXPECT_EQ(spx_abort_test(f.env(), f.lp, 0.0), 1);
    w->itlim = 2100000000;
    QVRsetlpcallbackfunc(f.env(), [](QVRENVptr, void *, int, void *) { return 1; }, nullptr);
    EXPECT_EQ(spx_abort_test(f.env(), f.lp, 0.0), 1);
}

TEST(BatchPass, PrimalPassNeedsTwoHundredCandidatesAndRepeatsAfterTwoThousandPivots) {
    struct Case { int columns, itlim; bool pass, again; };
    const Case cases[] = {
        {199, 2100000000, false, false},
        {200, 2100000000, true, false},
        {1999, 2100000000, true, false},
        {2000, 2100000000, true, true},
        {2000, 10, true, false},   // stopped by the iteration limit: candidates left over
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns * 10 + (c.itlim == 10));
        SpxFixture f;
        ASSERT_EQ(load(f, diagonal(c.columns, true)), 0);
        set_up_records(f, true);
        Problem *lp = f.lp;
        ASSERT_EQ(lp->primal->phase, 2);
        lp->work->itlim = c.itlim;
        const int refactors = lp->work->refactor_count;
        int point = 0, again = -1;
        double when = 0.0;
        ASSERT_EQ(spx_batch_pass_primal(f.env(), lp, &point, &when, 0.0, &again), 0);
        EXPECT_EQ(again, c.again ? 1 : 0);
        const int pivots = basic_structurals(lp);
        EXPECT_EQ(lp->work->refactor_count, refactors + (c.pass ? 1 : 0));
        if (!c.pass) {
            EXPECT_EQ(pivots, 0);
            EXPECT_EQ(lp->solution->itcnt, 0);
            continue;
        }
        if (c.itlim > c.columns) {
            EXPECT_EQ(pivots, c.columns);
        }
        EXPECT_EQ(lp->solution->itcnt, (pivots + 7) / 8);   // one iteration per eight pivots
        // The refactorised basis carries the exact basic values: x_j = 1 for each pivot.
        for (int i = 0; i < lp->data->rows; ++i) {
            if (lp->solution->head[i] < lp->data->cols) {
                EXPECT_NEAR(lp->solution->xb[i], 1.0, 1e-12);
            }
        }
    }
}

TEST(BatchPass, PrimalPassPricesFromTheDualsNotTheStoredReducedCosts) {
    // Every column of the diagonal model is attractive (d_j = -1 from the slack basis). The
    // stored reduced costs are made to say otherwise: partial pricing keeps none between its
    // own looks at columns, so the pass must price every column from the duals itself.
    for (int kind : {PPRICE_PARTIAL, PPRICE_AUTO, PPRICE_DEVEX}) {
        SCOPED_TRACE(kind);
        SpxFixture f;
        ASSERT_EQ(load(f, diagonal(300, true)), 0);
        ASSERT_EQ(QVRsetintparam(f.env(), QVR_PARAM_PPRIIND, kind), 0);
        set_up_records(f, true);
        Problem *lp = f.lp;
        ASSERT_EQ(lp->primal->phase, 2);
        for (int j = 0; j < lp->data->slack_end; ++j) lp->solution->dj[j] = 1.0;
        int point = 0, again = -1;
        double when = 0.0;
        ASSERT_EQ(spx_batch_pass_primal(f.env(), lp, &point, &when, 0.0, &again), 0);
        EXPECT_EQ(basic_structurals(lp), 300);
    }
}

TEST(BatchPass, DualPassNeedsTwoHundredCandidates) {
    for (int rows : {199, 200, 2000}) {
        SCOPED_TRACE(rows);
        SpxFixture f;
        ASSERT_EQ(load(f, diagonal(rows, false)), 0);
        set_up_records(f, false);
        Problem *lp = f.lp;
        ASSERT_EQ(lp->dual->phase, 2);
        const int refactors = lp->work->refactor_count;
        int point = 0, again = -1;
        double when = 0.0;
        ASSERT_EQ(spx_batch_pass_dual(f.env(), lp, &point, &when, 0.0, &again), 0);
        EXPECT_EQ(again, rows >= 2000 ? 1 : 0);
        EXPECT_EQ(basic_structurals(lp), rows < 200 ? 0 : rows);
        EXPECT_EQ(lp->work->refactor_count, refactors + (rows < 200 ? 0 : 1));
        for (int i = 0; i < lp->data->rows; ++i)
            EXPECT_NEAR(spx_batch_row_infeas(lp, i), rows < 200 ? 1.0 : 0.0, 1e-12);
    }
}

TEST(BatchPass, GeneratedSparseLpKeepsItsOptimum) {
    // Thousands of rows with two nonzeros per column pass the size test. The dual's pass is
    // seen through the LP callback, which the pass calls from the primal place.
    struct Run { bool primal; int batch; };
    const Run runs[] = {{true, 0}, {true, 2}, {false, 2}, {false, 3}};
    for (bool pack : {false, true}) {
        const SparseLp m =
            pack ? two_per_column(2000, 3000, true) : two_per_column(5000, 7500, false);
        double reference = NAN;
        for (const Run &r : runs) {
            SCOPED_TRACE(r.batch + (r.primal ? 10 : 20) + (pack ? 100 : 0));
            SpxFixture f;
            ASSERT_EQ(load(f, m), 0);
            ASSERT_EQ(spx_batch_test(f.env(), f.lp), 1);
            ASSERT_EQ(QVRsetintparam(f.env(), kBatchParam, r.batch), 0);
            int primal_places = 0;
            QVRsetlpcallbackfunc(
                f.env(),
                [](QVRENVptr, void *, int where, void *h) {
                    if (where == 1) ++*static_cast<int *>(h);
                    return 0;
                },
                &primal_places);
            ASSERT_EQ(r.primal ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
            QVRsetlpcallbackfunc(f.env(), nullptr, nullptr);
            int stat = 0;
            double obj = 0.0;
            ASSERT_EQ(QVRsolution(f.env(), f.lp, &stat, &obj, nullptr, nullptr, nullptr, nullptr),
                      0);
            EXPECT_EQ(stat, 1);
            if (std::isnan(reference)) reference = obj;
            EXPECT_NEAR(obj, reference, 1e-7 * std::fabs(reference));
            if (!r.primal) {
                EXPECT_EQ(primal_places > 0, r.batch == 3);
            }
        }
    }
}

// A start of row duals alone makes the dual build a basis whose rows keep nonzero reduced
// costs on their basic variables; stopped at once, the dual leaves it to the primal, whose
// batch pass pivots those variables out. Their rows must leave the dual superbasic list: a
// row left on it gives its value to the entering column, here one with no upper bound, which
// the clean-up at the end then moved to "infinity" and reported optimal. Each of the 600
// rows is min x0 - 1.5x1 - 3x3 - 3x4 - 2x5, -x0 - 3x1 - 3x3 + 0.5x4 + 1.5x5 = -3.5, with
// x1 <= -2, x3 <= 3, x4 = -1 and x0, x5 >= 0: unbounded along x0 = 1.5x5.
TEST(BatchPass, PrimalPassAfterADualStoppedOnADualSuperbasisFindsTheUnboundedRay) {
    const int k = 600;
    SparseLp m;
    m.rows = k;
    const double obj[] = {1, -1.5, -3, -3, -2}, a[] = {-1, -3, -3, 0.5, 1.5};
    const double lb[] = {0, -1e20, -1e20, -1, 0}, ub[] = {1e20, -2, 3, -1, 1e20};
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < 5; ++j) {
            m.cols.push_back({{i, a[j]}});
            m.obj.push_back(obj[j]);
            m.lb.push_back(lb[j]);
            m.ub.push_back(ub[j]);
        }
    m.rhs.assign(k, -3.5);
    m.sense.assign(k, 'E');
    const std::vector<double> pi(k, 0.5);
    for (int batch : {0, 2}) {
        SCOPED_TRACE(batch);
        SpxFixture f;
        Environment *env = f.env();
        ASSERT_EQ(load(f, m), 0);
        ASSERT_EQ(spx_batch_test(env, f.lp), 1);
        ASSERT_EQ(QVRsetintparam(env, kBatchParam, batch), 0);
        QVRsetintparam(env, QVR_PARAM_ADVIND, 1);
        ASSERT_EQ(QVRcopystart(env, f.lp, nullptr, nullptr, nullptr, nullptr, nullptr, pi.data()),
                  0);
        QVRsetintparam(env, QVR_PARAM_ITLIM, 0);
        ASSERT_EQ(QVRdualopt(env, f.lp), 0);
        ASSERT_EQ(QVRgetstat(env, f.lp), 10);
        QVRsetintparam(env, QVR_PARAM_ITLIM, 2100000000);
        ASSERT_EQ(QVRprimopt(env, f.lp), 0);
        EXPECT_EQ(QVRgetstat(env, f.lp), 2);
    }
}

TEST(BatchPass, StopInsideAPassEndsTheRunWithoutAFurtherIteration) {
    // A pass that stops on the iteration limit or on the callback hands the stop to the
    // driver, which must not make one more iteration first: the count would pass the limit,
    // and a callback that asks once would see its request lost and the run go on to optimal.
    struct Case { bool primal; int itlim; int stop_call; int stat; };
    const Case cases[] = {
        {true, 1, 0, 10}, {true, 9, 0, 10}, {false, 1, 0, 10}, {false, 9, 0, 10},
        // The first call comes from the driver's loop, the second from inside the pass.
        {true, 2100000000, 2, 13}, {false, 2100000000, 2, 13},
    };
    const SparseLp m = two_per_column(5000, 7500, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.itlim + (c.primal ? 0 : 100) + c.stop_call * 1000);
        SpxFixture f;
        ASSERT_EQ(load(f, m), 0);
        ASSERT_EQ(QVRsetintparam(f.env(), kBatchParam, 3), 0);
        ASSERT_EQ(QVRsetintparam(f.env(), QVR_PARAM_ITLIM, c.itlim), 0);
        struct Calls { int count, stop_at; } calls{0, c.stop_call};
        QVRsetlpcallbackfunc(
            f.env(),
            [](QVRENVptr, void *, int, void *h) {
                Calls *k = static_cast<Calls *>(h);
                return ++k->count == k->stop_at ? 1 : 0;   // asks to stop once only
            },
            &calls);
        ASSERT_EQ(c.primal ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
        QVRsetlpcallbackfunc(f.env(), nullptr, nullptr);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), c.stat);
        if (c.stat == 10) {
            EXPECT_EQ(QVRgetitcnt(f.env(), f.lp), c.itlim);
        } else {
            EXPECT_EQ(calls.count, c.stop_call);
            EXPECT_LE(QVRgetitcnt(f.env(), f.lp), 1);
        }
    }
}

namespace {

// A maximisation with up to three entries per column over equality, ranged, 'L' and 'G' rows
// and free, boxed, fixed, upper-bounded and nonnegative columns. The right-hand sides come
// from a point inside the bounds (often at a bound or with no slack: degenerate) and the costs
// from row duals and reduced costs of the right signs, so the model has an optimum.
SparseLp mixed(unsigned seed, int rows) {
    std::mt19937 g(seed);
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
    SparseLp m;
    m.rows = rows;
    m.objsen = -1;
    const int cols = rows + rows / 2;
    const char kinds[] = "EERRLLGG";
    std::vector<double> y(rows), act(rows, 0.0);
    for (int i = 0; i < rows; ++i) {
        m.sense.push_back(kinds[pick(0, 7)]);
        const double v = pick(0, 2) ? pick(1, 4) : 0.0;
        y[i] = m.sense[i] == 'L' ? -v : m.sense[i] == 'G' ? v : (pick(0, 1) ? v : -v);
    }
    for (int j = 0; j < cols; ++j) {
        const int kind = pick(0, 9);
        double lo = 0.0, hi = 1e20;
        if (kind == 0) lo = -1e20;
        else if (kind < 4) hi = pick(1, 6);
        else if (kind == 4) lo = hi = pick(-2, 2);
        else if (kind == 5) { lo = -1e20; hi = pick(-1, 3); }
        m.lb.push_back(lo);
        m.ub.push_back(hi);
        const double x = lo > -1e20 ? (hi < 1e20 && pick(0, 1) ? hi : lo) : hi < 1e20 ? hi : 1.0;
        std::vector<std::pair<int, double>> col;
        const int entries = pick(1, 3);
        double aty = 0.0;
        for (int e = 0; e < entries; ++e) {
            const int r = e == 0 ? j % rows : pick(0, rows - 1);
            bool dup = false;
            for (const auto &c : col) dup = dup || c.first == r;
            if (dup) continue;
            const double a = pick(1, 3) * (pick(0, 2) ? 1.0 : -1.0);
            col.push_back({r, a});
            act[r] += a * x;
            aty += a * y[r];
        }
        std::sort(col.begin(), col.end());
        m.cols.push_back(col);
        // Minimising cost aty + d with d >= 0 at a finite lower bound only, <= 0 at a finite
        // upper bound only and 0 for a free column; the maximisation negates it.
        double d = pick(0, 2) ? pick(1, 5) : 0.0;
        if (lo <= -1e20 && hi >= 1e20) d = 0.0;
        else if (lo <= -1e20 || (hi < 1e20 && pick(0, 1))) d = -d;
        m.obj.push_back(-(aty + d));
    }
    m.rng.assign(rows, 0.0);
    for (int i = 0; i < rows; ++i) {
        const double gap = pick(0, 1) ? 0.0 : pick(1, 3);
        m.rhs.push_back(m.sense[i] == 'L' ? act[i] + gap : m.sense[i] == 'E' ? act[i] : act[i] - gap);
        if (m.sense[i] == 'R') m.rng[i] = gap + pick(0, 3);
    }
    return m;
}

}  // namespace

TEST(BatchPass, MixedSparseLpsAgreeWithTheRunsWithoutPasses) {
    // Each run must end optimal at the objective of the run without passes, at a point that
    // keeps the bounds and row limits, with d = c - A^T pi and complementary slackness.
    struct Run { bool primal; int batch; };
    const Run runs[] = {{true, 0}, {true, 2}, {false, 0}, {false, 3}};
    for (unsigned seed : {11u, 12u}) {
        const SparseLp m = mixed(seed, 3000);
        const int n = (int)m.cols.size(), rows = m.rows;
        double reference = NAN;
        for (const Run &r : runs) {
            SCOPED_TRACE(seed * 100 + r.batch * 10 + (r.primal ? 1 : 2));
            SpxFixture f;
            ASSERT_EQ(load(f, m), 0);
            ASSERT_EQ(spx_batch_test(f.env(), f.lp), 1);
            ASSERT_EQ(QVRsetintparam(f.env(), kBatchParam, r.batch), 0);
            ASSERT_EQ(r.primal ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
            std::vector<double> x(n), pi(rows), dj(n);
            int stat = 0;
            double obj = 0.0;
            ASSERT_EQ(QVRsolution(f.env(), f.lp, &stat, &obj, x.data(), pi.data(), nullptr,
                                  dj.data()), 0);
            ASSERT_EQ(stat, 1);
            if (std::isnan(reference)) reference = obj;
            EXPECT_NEAR(obj, reference, 1e-6 * std::fabs(reference));
            std::vector<double> ax(rows, 0.0);
            double cx = 0.0;
            int bad = 0;
            for (int j = 0; j < n; ++j) {
                double aty = 0.0;
                for (const auto &e : m.cols[j]) {
                    ax[e.first] += e.second * x[j];
                    aty += e.second * pi[e.first];
                }
                cx += m.obj[j] * x[j];
                const double d = m.obj[j] - aty;   // maximising: d <= 0 off the upper bound
                bad += x[j] < m.lb[j] - 1e-6 || x[j] > m.ub[j] + 1e-6;
                bad += std::fabs(d - dj[j]) > 1e-6;
                bad += (d < -1e-6 && x[j] > m.lb[j] + 1e-6) || (d > 1e-6 && x[j] < m.ub[j] - 1e-6);
            }
            for (int i = 0; i < rows; ++i) {
                const double b = m.rhs[i];
                const double lo = m.sense[i] == 'L' ? -1e20 : b;
                const double hi = m.sense[i] == 'G' ? 1e20 : m.sense[i] == 'R' ? b + m.rng[i] : b;
                bad += ax[i] < lo - 1e-6 || ax[i] > hi + 1e-6;
                bad += (pi[i] < -1e-6 && ax[i] > lo + 1e-6) || (pi[i] > 1e-6 && ax[i] < hi - 1e-6);
            }
            EXPECT_EQ(bad, 0);
            EXPECT_NEAR(cx, obj, 1e-6 * std::fabs(obj));
        }
    }
}
