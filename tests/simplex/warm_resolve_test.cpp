// Model changes between solves on one problem: after every change the warm re-solve (primal
// or dual, with and without presolve, from whatever the earlier runs left) must agree with a
// cold dual solve of a fresh copy of the changed model, and leave a basis of one basic
// variable per row.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "spx_fixture.h"

namespace {

struct Outcome {
    int stat = -1;
    double obj = 0.0;
};

Outcome outcome(SpxFixture &f) {
    Outcome o;
    o.stat = QVRgetstat(f.env(), f.lp);
    if (o.stat == 1) {
        EXPECT_EQ(QVRgetobjval(f.env(), f.lp, &o.obj), 0);
    }
    return o;
}

bool is_optimal(int stat) { return stat == 1 || stat == 5; }

int pick(std::mt19937 &g, int n) { return (int)(g() % (unsigned)n); }

// Small LP around a point inside bounded columns, so that most models and most of their
// changes stay feasible.
DenseLp random_model(std::mt19937 &g) {
    DenseLp m;
    const int rows = 2 + pick(g, 5), cols = 2 + pick(g, 6);
    m.objsen = pick(g, 3) == 0 ? -1 : 1;
    std::vector<double> x(cols);
    for (int j = 0; j < cols; ++j) {
        m.obj.push_back(pick(g, 11) - 5);
        m.lb.push_back(pick(g, 4) == 0 ? -1e20 : -pick(g, 3));
        m.ub.push_back(pick(g, 3) == 0 ? 1e20 : pick(g, 6));
        x[j] = m.lb[j] > -1e20 ? m.lb[j] : std::min(0.0, m.ub[j]);
    }
    for (int i = 0; i < rows; ++i) {
        std::vector<double> a(cols, 0.0);
        double ax = 0.0;
        for (int j = 0; j < cols; ++j)
            if (pick(g, 2)) {
                a[j] = pick(g, 9) - 4;
                ax += a[j] * x[j];
            }
        m.rows.push_back(a);
        const char s = "LGER"[pick(g, 4)];
        m.sense.push_back(s);
        m.rhs.push_back(s == 'L' ? ax + pick(g, 3) : s == 'G' ? ax - pick(g, 3) : ax);
        m.rng.push_back(s == 'R' ? pick(g, 4) : 0.0);
    }
    return m;
}

// One random change, applied to the problem and to its dense mirror.
void change(std::mt19937 &g, SpxFixture &f, DenseLp &m) {
    Environment *env = f.env();
    Problem *lp = f.lp;
    const int rows = (int)m.rows.size(), cols = (int)m.obj.size();
    const int i = pick(g, rows), j = pick(g, cols);
    const double v = pick(g, 9) - 4;
    switch (pick(g, 9)) {
    case 0: {
        const char lu = "LUB"[pick(g, 3)];
        ASSERT_EQ(QVRchgbds(env, lp, 1, &j, &lu, &v), 0);
        if (lu != 'U') m.lb[j] = v;
        if (lu != 'L') m.ub[j] = v;
        break;
    }
    case 1:
        ASSERT_EQ(QVRchgrhs(env, lp, 1, &i, &v), 0);
        m.rhs[i] = v;
        break;
    case 2:
        ASSERT_EQ(QVRchgobj(env, lp, 1, &j, &v), 0);
        m.obj[j] = v;
        break;
    case 3:
        ASSERT_EQ(QVRchgcoef(env, lp, i, j, v), 0);
        m.rows[i][j] = v;
        break;
    case 4: {
        const char s = "LGER"[pick(g, 4)];
        ASSERT_EQ(QVRchgsense(env, lp, 1, &i, &s), 0);
        m.sense[i] = s;
        break;
    }
    case 5: {
        const double lo = 0.0, up = pick(g, 2) ? 1e20 : 3.0, c = v;
        ASSERT_EQ(QVRnewcols(env, lp, 1, &c, &lo, &up, nullptr, nullptr), 0);
        m.obj.push_back(c);
        m.lb.push_back(lo);
        m.ub.push_back(up);
        for (std::vector<double> &r : m.rows) r.push_back(0.0);
        break;
    }
    case 6: {
        std::vector<double> a(cols);
        std::vector<int> ind;
        std::vector<double> val;
        for (int k = 0; k < cols; ++k)
            if (pick(g, 2)) {
                a[k] = pick(g, 5) - 2;
                ind.push_back(k);
                val.push_back(a[k]);
            }
        ind.push_back(0);
        val.push_back(0.0);
        const int beg = 0;
        const char s = "LGE"[pick(g, 3)];
        const double b = pick(g, 6);
        ASSERT_EQ(QVRaddrows(env, lp, 0, 1, (int)ind.size() - 1, &b, &s, &beg, ind.data(),
                             val.data(), nullptr, nullptr), 0);
        m.rows.push_back(a);
        m.sense.push_back(s);
        m.rhs.push_back(b);
        m.rng.push_back(0.0);
        break;
    }
    case 7:
        if (rows < 2) break;
        ASSERT_EQ(QVRdelrows(env, lp, i, i), 0);
        m.rows.erase(m.rows.begin() + i);
        m.sense.erase(m.sense.begin() + i);
        m.rhs.erase(m.rhs.begin() + i);
        m.rng.erase(m.rng.begin() + i);
        break;
    default:
        if (cols < 2) break;
        ASSERT_EQ(QVRdelcols(env, lp, j, j), 0);
        for (std::vector<double> &r : m.rows) r.erase(r.begin() + j);
        m.obj.erase(m.obj.begin() + j);
        m.lb.erase(m.lb.begin() + j);
        m.ub.erase(m.ub.begin() + j);
        break;
    }
}

}   // namespace

TEST(WarmResolve, AgreesWithColdSolvesAfterEveryChange) {
    std::mt19937 g(20261215);
    for (int model = 0; model < 200; ++model) {
        DenseLp m = random_model(g);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        for (int step = 0; step < 8; ++step) {
            SCOPED_TRACE("model " + std::to_string(model) + " step " + std::to_string(step));
            if (step > 0) change(g, f, m);
            if (::testing::Test::HasFatalFailure()) return;
            const bool primal = pick(g, 2);
            QVRsetintparam(f.env(), QVR_PARAM_PREIND, pick(g, 2));
            // Now and then a run stopped by the iteration limit leaves its state behind.
            if (pick(g, 4) == 0) {
                QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 1);
                ASSERT_EQ(pick(g, 2) ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
                QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 10000);
            }
            ASSERT_EQ(primal ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
            const Outcome warm = outcome(f);

            SpxFixture cold;
            ASSERT_EQ(cold.load(m), 0);
            ASSERT_EQ(QVRdualopt(cold.env(), cold.lp), 0);
            const Outcome ref = outcome(cold);
            ASSERT_EQ(is_optimal(warm.stat), is_optimal(ref.stat))
                << "warm " << warm.stat << ", cold " << ref.stat;
            if (!is_optimal(ref.stat)) continue;
            EXPECT_NEAR(warm.obj, ref.obj, 1e-6 * (1.0 + std::fabs(ref.obj)));
            std::vector<int> basis = f.basis();
            EXPECT_EQ(std::count(basis.begin(), basis.end(), 1), (long)m.rows.size());
        }
    }
}

// A ranged row whose start gave it an artificial slack as well as its range column: after its
// right-hand side moves, the warm primal ends with the artificial basic at 0 and the range
// column at its upper bound, and the row's slack must be the range column's value, not the
// artificial's. Every row's slack must match the activity of x: a x - rhs for the ranged row,
// rhs - a x otherwise.
TEST(WarmResolve, RangedRowSlackAfterRhsChange) {
    DenseLp m;
    m.obj = {-1, 0, 0, -1.5};
    m.rows = {{-3, 0, 0, -4.5}, {0, 0, -6, 0}, {0, 0.5, 0, 0}, {2, 0, 0, 3}};
    m.sense = "EERE";
    m.rhs = {0, 0, -2.5, 0};
    m.rng = {0, 0, 2, 0};
    m.lb = {-1e20, -5, -1e20, -1e20};
    m.ub = {1e20, 1e20, 1e20, 1e20};
    for (const bool primal : {true, false}) {
        SCOPED_TRACE(primal ? "primal" : "dual");
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        const int row = 2;
        const double rhs = -4.5;
        ASSERT_EQ(QVRchgrhs(f.env(), f.lp, 1, &row, &rhs), 0);
        ASSERT_EQ(primal ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
        std::vector<double> x(4), slack(4);
        ASSERT_EQ(QVRgetx(f.env(), f.lp, x.data(), 0, 3), 0);
        ASSERT_EQ(QVRgetslack(f.env(), f.lp, slack.data(), 0, 3), 0);
        EXPECT_NEAR(x[1], -5.0, 1e-9);
        for (int i = 0; i < 4; ++i) {
            double ax = 0.0;
            for (int j = 0; j < 4; ++j) ax += m.rows[i][j] * x[j];
            const double b = i == row ? rhs : m.rhs[i];
            EXPECT_NEAR(slack[i], m.sense[i] == 'R' ? ax - b : b - ax, 1e-9) << "row " << i;
        }
    }
}

// min -6x with x fixed at 2 and the row x = 2: x ends basic in the row, and its basic bounds
// are given back as [2, 2] with its value. A second solve of the unchanged problem moves x out
// again; its basic bounds must follow to [0, 0], or x = 0 against [2, 2] ends infeasible.
TEST(WarmResolve, BasicFixedColumnSolvedTwice) {
    DenseLp m;
    m.obj = {-6};
    m.rows = {{1}};
    m.sense = "E";
    m.rhs = {2};
    m.lb = {2};
    m.ub = {2};
    for (const bool primal_second : {false, true}) {
        SCOPED_TRACE(primal_second ? "primal second" : "dual second");
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            const bool primal = run > 0 && primal_second;
            ASSERT_EQ(primal ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp), 0);
            const Outcome o = outcome(f);
            EXPECT_EQ(o.stat, 1);
            EXPECT_NEAR(o.obj, -12.0, 1e-9);
        }
    }
}

namespace {

// Row i's activity must lie within its sense's range; the range of an 'R' row runs from rhs
// to rhs + range whichever the sign of the range.
void expect_point_fits(SpxFixture &f, const DenseLp &m) {
    const int rows = (int)m.rows.size(), cols = (int)m.obj.size();
    std::vector<double> x(cols + 1);
    if (cols > 0) {
        ASSERT_EQ(QVRgetx(f.env(), f.lp, x.data(), 0, cols - 1), 0);
    }
    for (int j = 0; j < cols; ++j) {
        EXPECT_GE(x[j], m.lb[j] - 1e-6) << "column " << j;
        EXPECT_LE(x[j], m.ub[j] + 1e-6) << "column " << j;
    }
    for (int i = 0; i < rows; ++i) {
        double ax = 0.0;
        for (int j = 0; j < cols; ++j) ax += m.rows[i][j] * x[j];
        const double b = m.rhs[i], w = m.sense[i] == 'R' ? m.rng[i] : 0.0;
        const double lo = m.sense[i] == 'L' ? -1e20 : std::min(b, b + w);
        const double hi = m.sense[i] == 'G' ? 1e20 : std::max(b, b + w);
        EXPECT_GE(ax, lo - 1e-6) << "row " << i;
        EXPECT_LE(ax, hi + 1e-6) << "row " << i;
    }
}

// A caller's basis before a re-solve: random statuses, so that the count of basic variables
// is often wrong and statuses often contradict the bounds.
void random_basis(std::mt19937 &g, SpxFixture &f, const DenseLp &m) {
    const int rows = (int)m.rows.size(), cols = (int)m.obj.size();
    std::vector<int> cstat(cols + 1), rstat(rows + 1);
    for (int j = 0; j < cols; ++j) cstat[j] = pick(g, 3) == 0 ? 1 : pick(g, 4);
    for (int i = 0; i < rows; ++i) rstat[i] = pick(g, 2) == 0 ? 1 : pick(g, 3);
    ASSERT_EQ(QVRcopybase(f.env(), f.lp, cstat.data(), rstat.data()), 0);
}

// A caller's start of primal values, with or without duals.
void random_start(std::mt19937 &g, SpxFixture &f, const DenseLp &m) {
    const int rows = (int)m.rows.size(), cols = (int)m.obj.size();
    std::vector<double> x(cols + 1), pi(rows + 1);
    for (double &v : x) v = pick(g, 9) - 4;
    for (double &v : pi) v = pick(g, 5) - 2;
    ASSERT_EQ(QVRcopystart(f.env(), f.lp, nullptr, nullptr, x.data(), nullptr,
                           pick(g, 2) ? pi.data() : nullptr, nullptr), 0);
}

}   // namespace

// The other optimisers warm: barrier with crossover, sifting and concurrent re-solves (and the
// simplex ones) after changes, after a caller's basis or start, and after a barrier run
// without crossover left its values, must agree with a cold dual solve of a fresh copy, and
// an optimum must lie within the bounds and the rows.
TEST(WarmResolve, OtherMethodsAndCallerStartsAgreeWithColdSolves) {
    std::mt19937 g(20261216);
    const int methods[] = {4, 5, 6, 1, 2};
    for (int model = 0; model < 200; ++model) {
        DenseLp m = random_model(g);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        for (int step = 0; step < 6; ++step) {
            SCOPED_TRACE("model " + std::to_string(model) + " step " + std::to_string(step));
            if (step > 0 && pick(g, 4) == 0) {
                QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 4);
                QVRsetintparam(f.env(), QVR_PARAM_BARCROSSALG, -1);
                ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
                QVRsetintparam(f.env(), QVR_PARAM_BARCROSSALG, 0);
            }
            if (step > 0) change(g, f, m);
            if (::testing::Test::HasFatalFailure()) return;
            const int start = pick(g, 4);
            if (start == 0) random_basis(g, f, m);
            if (start == 1) random_start(g, f, m);
            if (::testing::Test::HasFatalFailure()) return;
            const int method = methods[pick(g, 5)];
            QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, method);
            QVRsetintparam(f.env(), QVR_PARAM_ADVIND, pick(g, 3));
            QVRsetintparam(f.env(), QVR_PARAM_PREIND, pick(g, 2));
            ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
            const Outcome warm = outcome(f);

            SpxFixture cold;
            ASSERT_EQ(cold.load(m), 0);
            ASSERT_EQ(QVRdualopt(cold.env(), cold.lp), 0);
            const Outcome ref = outcome(cold);
            SCOPED_TRACE("method " + std::to_string(method));
            if (is_optimal(ref.stat)) {
                ASSERT_TRUE(is_optimal(warm.stat)) << "warm " << warm.stat;
                EXPECT_NEAR(warm.obj, ref.obj, 1e-6 * (1.0 + std::fabs(ref.obj)));
                expect_point_fits(f, m);
            } else if (warm.stat != 4) {
                EXPECT_EQ(warm.stat, ref.stat);
            }
        }
    }
}
