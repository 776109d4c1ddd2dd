// Runs stopped before their end by an iteration limit or by the LP callback: what they report
// must describe the point they leave. Where the method is in its phase 2 the point is the
// model's (A x + s = rhs and the objective is c^T x), and a primal-feasible flag is set only
// when that point lies within the model's bounds.
#include <cmath>
#include <cstdint>

#include "spx_fixture.h"

namespace {

constexpr double kInf = 1e20;

struct Reported {
    int stat = 0, method = 0, type = 0, pfeas = 0, dfeas = 0;
    double obj = 0.0;
    std::vector<double> x, slack;
};

Reported reported(SpxFixture &f) {
    Reported r;
    Environment *env = f.env();
    r.stat = QVRgetstat(env, f.lp);
    EXPECT_EQ(QVRsolninfo(env, f.lp, &r.method, &r.type, &r.pfeas, &r.dfeas), 0);
    const int n = QVRgetnumcols(env, f.lp), m = QVRgetnumrows(env, f.lp);
    r.x.resize(n);
    r.slack.resize(m);
    EXPECT_EQ(QVRgetobjval(env, f.lp, &r.obj), 0);
    EXPECT_EQ(QVRgetx(env, f.lp, r.x.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetslack(env, f.lp, r.slack.data(), 0, m - 1), 0);
    return r;
}

// A x + s = rhs ('R' rows: A x = rhs + s) and, unless the run is in its phase 1, the
// objective c^T x.
void expect_model_point(const DenseLp &m, const Reported &r, bool phase2 = true) {
    double cx = 0.0;
    for (size_t j = 0; j < m.obj.size(); ++j) cx += m.obj[j] * r.x[j];
    if (phase2) {
        EXPECT_NEAR(r.obj, cx, 1e-7 * (1 + std::fabs(cx)));
    }
    for (size_t i = 0; i < m.rows.size(); ++i) {
        double ax = 0.0;
        for (size_t j = 0; j < r.x.size(); ++j) ax += m.rows[i][j] * r.x[j];
        const double want = m.sense[i] == 'R' ? m.rhs[i] + r.slack[i] : m.rhs[i] - r.slack[i];
        EXPECT_NEAR(ax, want, 1e-7 * (1 + std::fabs(ax))) << "row " << i;
    }
}

bool within_bounds(const DenseLp &m, const Reported &r) {
    for (size_t j = 0; j < r.x.size(); ++j)
        if (r.x[j] < m.lb[j] - 1e-6 || r.x[j] > m.ub[j] + 1e-6) return false;
    return true;
}

// A perturbed dual run that turns dual feasible in its last iteration before the limit: the
// perturbation is removed, the run resumes into phase 2 and stops again at once. Its basic
// values must then be those of phase 2, not the phase-1 ones left from before.
TEST(StoppedRuns, PerturbedDualStoppedAtTheLimitReportsThePhase2Point) {
    DenseLp m;
    m.objsen = -1;
    m.obj = {-0.5, -3, -0.5, -3, -3, -3, -0.5, -1, 3, 0};
    m.lb = {-3, 0, 0, -kInf, 0, -1, 0, 2, -kInf, -kInf};
    m.ub = {kInf, 0, kInf, -1, kInf, -1, 2, 2, -1, kInf};
    m.rows = {
        {0.5, 1, 0.5, 0, -1, 0, 3, -3, 0, 0},   {0, 2, 0, 0, 0, 0.5, 1, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, -2, 2, 3},        {0, 1, 2, 0, 1, 0, 0.5, 0, -0.5, 0},
        {0, -1, -1, 0, 3, 0, 0, -2, 0, 0},      {0, -1, 1, 0, 0, 0, -0.5, 0, 3, 2},
        {-0.5, 0, -1, 0.5, 1, 0.5, 0, 0, 0, -0.5},
    };
    m.sense = "LLRRLGG";
    m.rhs = {-6.5, 1.5, -6, 4.5, -6, -1, -3.5};
    m.rng = {0, 0, 1, 4, 0, 0, 0};
    SpxFixture f;
    ASSERT_EQ(f.load(m), 0);
    QVRsetintparam(f.env(), QVR_PARAM_PERIND, 1);
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 2);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    const Reported r = reported(f);
    ASSERT_EQ(r.stat, 10);
    ASSERT_EQ(r.dfeas, 1);
    expect_model_point(m, r);
    // Resumed, the run reaches the optimum of a cold run.
    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 2100000000);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    SpxFixture cold;
    ASSERT_EQ(cold.load(m), 0);
    ASSERT_EQ(QVRdualopt(cold.env(), cold.lp), 0);
    double resumed = 0, fresh = 0;
    ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &resumed), 0);
    ASSERT_EQ(QVRgetobjval(cold.env(), cold.lp, &fresh), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), QVRgetstat(cold.env(), cold.lp));
    EXPECT_NEAR(resumed, fresh, 1e-9);
}

int stop_at_once(QVRENVptr, void *, int, void *) { return 1; }

// A perturbed dual run stopped by the callback in its phase 2 takes the perturbation back:
// its objective, duals and reduced costs are then those of the model's own costs.
TEST(StoppedRuns, PerturbedDualStoppedByTheCallbackReportsTheModelsCosts) {
    DenseLp m;
    m.objsen = -1;
    m.obj = {0, -2, -1, 0, 0, 0, -0.5};
    m.lb = {0, 0, 0, -kInf, -kInf, -kInf, 1};
    m.ub = {1, 3, kInf, 3, kInf, kInf, 1};
    m.rows = {{0, 0.5, 0.5, 0, 2, -1, 0}, {0, -1, 0, 0, -2, 0, -0.5}};
    m.sense = "EE";
    m.rhs = {0.5, -0.5};
    SpxFixture f;
    ASSERT_EQ(f.load(m), 0);
    QVRsetintparam(f.env(), QVR_PARAM_PERIND, 1);
    QVRsetlpcallbackfunc(f.env(), stop_at_once, nullptr);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    QVRsetlpcallbackfunc(f.env(), nullptr, nullptr);
    const Reported r = reported(f);
    ASSERT_EQ(r.stat, 13);
    ASSERT_EQ(r.dfeas, 1);
    expect_model_point(m, r);
    const int n = (int)m.obj.size(), rows = (int)m.rows.size();
    std::vector<double> pi(rows), dj(n);
    ASSERT_EQ(QVRgetpi(f.env(), f.lp, pi.data(), 0, rows - 1), 0);
    ASSERT_EQ(QVRgetdj(f.env(), f.lp, dj.data(), 0, n - 1), 0);
    for (int j = 0; j < n; ++j) {
        double d = m.obj[j];
        for (int i = 0; i < rows; ++i) d -= m.rows[i][j] * pi[i];
        EXPECT_NEAR(dj[j], d, 1e-9) << "column " << j;
    }
}

int stop_in_primal(QVRENVptr, void *, int wherefrom, void *) {
    return wherefrom == QVR_CALLBACK_PRIMAL ? 1 : 0;
}

// The barrier's crossover hands the primal simplex a point whose bounds it had to shift;
// stopped by the callback before its first iteration, the primal takes the shifts back and
// its basic point falls outside the bounds: it may not be called primal feasible.
TEST(StoppedRuns, PrimalStoppedWithShiftedBoundsClaimsFeasibilityOnlyWithinTheModelsBounds) {
    DenseLp m;
    m.objsen = -1;
    m.obj = {-1, -1, 2, 0, -1, 0, -1};
    m.lb = {0, -kInf, -kInf, -1, -2, -kInf, 0};
    m.ub = {5, kInf, -2, -1, kInf, kInf, kInf};
    m.rows = {{0, 0, -3, 0, 0, 0, 1}};
    m.sense = "E";
    m.rhs = {5};
    SpxFixture f;
    ASSERT_EQ(f.load(m), 0);
    QVRsetlpcallbackfunc(f.env(), stop_in_primal, nullptr);
    QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 4);
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    QVRsetlpcallbackfunc(f.env(), nullptr, nullptr);
    const Reported r = reported(f);
    ASSERT_EQ(r.stat, 13);
    ASSERT_EQ(r.method, 1);
    EXPECT_FALSE(r.pfeas == 1 && !within_bounds(m, r));
}

// Sifting ends with a final simplex run on the whole problem. When that run was stopped by
// the limit, its own status and flags stand: they match the values it leaves. When it only
// installed the basis, the point is called primal feasible only when it is.
TEST(StoppedRuns, SiftingReportsWhatItsStoppedFinalRunLeaves) {
    DenseLp unbounded;   // the final run, given one iteration, stops in its phase 1
    unbounded.objsen = -1;
    unbounded.obj = {0, 0, 2, 0, -1, 3};
    unbounded.lb = {0, 2, 0, -kInf, 0, 0};
    unbounded.ub = {3, 2, kInf, 3, kInf, kInf};
    unbounded.rows = {{0.5, 0, 1, 3, 1, 0}, {-0.5, 0, 0, 0, 0, 0}, {3, 3, -1, -3, -0.5, 0}};
    unbounded.sense = "GEL";
    unbounded.rhs = {10, 0, -1.5};
    DenseLp crossed;     // the work LP's crossover does not finish at the limit 0
    crossed.obj = {-3, 0, 2, 3, 1, 3, 0, 3, 1, 0.5, 0};
    crossed.lb = {-4, 0, 0, 0, 0, 0, -kInf, 0, 0, -kInf, -kInf};
    crossed.ub = {kInf, kInf, 1, 5, kInf, kInf, kInf, kInf, 2, 0, 3};
    crossed.rows = {{0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0},
                    {3, 0, 0, 2, 0, 1, -3, 0, 3, 1, -3},
                    {-2, 0, 0, 1, -3, 0, -3, 1, 2, 3, 0.5}};
    crossed.sense = "EGR";
    crossed.rhs = {0, -21, 12.5};
    crossed.rng = {0, 0, -2};
    const struct {
        const char *name;
        DenseLp lp;
        int itlim;
    } cases[] = {{"final run stopped", unbounded, 1}, {"basis only installed", crossed, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        ASSERT_EQ(f.load(c.lp), 0);
        QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 5);
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, c.itlim);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        const Reported r = reported(f);
        EXPECT_FALSE(r.pfeas == 1 && !within_bounds(c.lp, r));
        if (r.method == 1 && r.pfeas == 1) expect_model_point(c.lp, r);
    }
}

// Random small LPs around a point inside their bounds (some shifted off it, so infeasible and
// unbounded ones come up too).
DenseLp random_lp(uint64_t seed) {
    uint64_t st = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&st]() {
        st ^= st << 13;
        st ^= st >> 7;
        st ^= st << 17;
        return st;
    };
    auto pick = [&next](int lo, int hi) { return lo + (int)(next() % (uint64_t)(hi - lo + 1)); };
    const double coefs[] = {1, -1, 2, -2, 0.5, 3, -0.5, -3};
    DenseLp m;
    const int rows = pick(1, 7), n = pick(1, 9);
    m.objsen = pick(0, 1) ? 1 : -1;
    m.rows.assign(rows, std::vector<double>(n, 0.0));
    for (auto &row : m.rows)
        for (double &a : row)
            if (pick(0, 99) < 45) a = coefs[pick(0, 7)];
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) {
        double l = 0, u = kInf;
        switch (pick(0, 7)) {
        case 0: l = -kInf; break;
        case 1: l = -pick(1, 4); break;
        case 2: u = pick(1, 5); break;
        case 3: l = u = pick(-2, 2); break;
        case 4: l = -kInf; u = pick(-2, 3); break;
        case 5: l = -pick(0, 3); u = pick(0, 4); break;
        default: break;
        }
        m.lb.push_back(l);
        m.ub.push_back(u);
        double c = pick(0, 3) == 0 ? 0.0 : coefs[pick(0, 7)];
        const double open_way = l <= -kInf && u < kInf ? -1.0 : 1.0;
        if (c * m.objsen * open_way < 0 && pick(0, 4) != 0) c = -c;
        m.obj.push_back(c);
        x[j] = l > -kInf ? l : u < kInf ? u : 0.0;
    }
    for (int i = 0; i < rows; ++i) {
        double ax = 0;
        for (int j = 0; j < n; ++j) ax += m.rows[i][j] * x[j];
        const double gap = pick(0, 1) ? 0 : pick(1, 3);
        const char s = "LGER"[pick(0, 3)];
        m.sense += s;
        m.rhs.push_back(s == 'L' ? ax + gap : s == 'G' ? ax - gap : ax);
        m.rng.push_back(s == 'R' ? gap + 1 : 0.0);
    }
    if (pick(0, 9) == 0) m.rhs[0] += pick(-6, 6);
    return m;
}

struct StopAt {
    int calls = 0, at = 0;
    static int fn(QVRENVptr, void *, int, void *h) {
        StopAt *s = static_cast<StopAt *>(h);
        return ++s->calls >= s->at ? 1 : 0;
    }
};

// Primal and dual runs, with and without perturbation, stopped after every number of
// iterations up to the full count and by the callback at its first calls: each stop reports a
// point that matches its flags, and the run resumed from it reaches the cold run's result in
// no more iterations than a few cold runs.
TEST(StoppedRuns, RandomRunsStoppedAndResumedAgreeWithColdRuns) {
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        const DenseLp m = random_lp(seed);
        for (int method : {1, 2})
            for (int perind : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " method " << method
                                                << " perind " << perind);
                auto solve = [&](SpxFixture &f) {
                    QVRsetintparam(f.env(), QVR_PARAM_PERIND, perind);
                    return method == 1 ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp);
                };
                SpxFixture cold;
                ASSERT_EQ(cold.load(m), 0);
                ASSERT_EQ(solve(cold), 0);
                const int full = QVRgetitcnt(cold.env(), cold.lp);
                const int stat = QVRgetstat(cold.env(), cold.lp);
                double obj = 0;
                if (stat == 1) {
                    ASSERT_EQ(QVRgetobjval(cold.env(), cold.lp, &obj), 0);
                }
                for (int k = 0; k <= full + 3; ++k) {
                    SCOPED_TRACE(k < full ? "iteration limit" : "callback");
                    SpxFixture f;
                    ASSERT_EQ(f.load(m), 0);
                    StopAt cb;
                    cb.at = k - full;
                    if (k < full) {
                        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, k);
                    } else {
                        QVRsetlpcallbackfunc(f.env(), StopAt::fn, &cb);
                    }
                    ASSERT_EQ(solve(f), 0);
                    QVRsetlpcallbackfunc(f.env(), nullptr, nullptr);
                    const Reported r = reported(f);
                    if (r.stat != 10 && r.stat != 13) continue;
                    // The primal's point is the model's in both phases; the dual's only in
                    // its phase 2.
                    if (r.method == 1 || r.dfeas == 1)
                        expect_model_point(m, r, r.method == 1 ? r.pfeas == 1 : true);
                    EXPECT_FALSE(r.pfeas == 1 && !within_bounds(m, r));
                    QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 2100000000);
                    ASSERT_EQ(solve(f), 0);
                    EXPECT_EQ(QVRgetstat(f.env(), f.lp), stat);
                    EXPECT_LE(QVRgetitcnt(f.env(), f.lp), 3 * full + 10);
                    if (stat != 1) continue;
                    double again = 0;
                    ASSERT_EQ(QVRgetobjval(f.env(), f.lp, &again), 0);
                    EXPECT_NEAR(again, obj, 1e-7 * (1 + std::fabs(obj)));
                }
            }
    }
}

// A basic column fixed after a solve, then a dual stopped at once: the stop leaves the basic
// values of the restored bounds, and the resumed run, which moves the fixed column into the
// right-hand side again, must judge the values of that shifted right-hand side, as a cold run
// of the changed model does.
TEST(StoppedRuns, DualResumedAfterABasicColumnWasFixedAgreesWithTheColdRun) {
    struct Case {
        const char *name;
        DenseLp lp;
        int column;
        double value;
        int stat;
        std::vector<double> x;
    };
    std::vector<Case> cases;
    {
        DenseLp m;   // min x + 2y, x + y = 2, x, y in [0, 3]: x = 2 basic; fixed at 1.5
        m.obj = {1, 2};
        m.rows = {{1, 1}};
        m.sense = "E";
        m.rhs = {2};
        m.lb = {0, 0};
        m.ub = {3, 3};
        cases.push_back({"still feasible", m, 0, 1.5, 1, {1.5, 0.5}});
    }
    {
        DenseLp m;   // max -x - 4y, 3x = 0, 4y <= 4, 2x + 3y = 3: y = 1 basic; fixed at 0.5
        m.objsen = -1;
        m.obj = {-1, -4};
        m.rows = {{3, 0}, {0, 4}, {2, 3}};
        m.sense = "ELE";
        m.rhs = {0, 4, 3};
        m.lb = {0, 0};
        m.ub = {kInf, 1};
        cases.push_back({"now infeasible", m, 1, 0.5, 3, {}});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        ASSERT_EQ(f.load(c.lp), 0);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 1);
        const char both = 'B';
        ASSERT_EQ(QVRchgbds(f.env(), f.lp, 1, &c.column, &both, &c.value), 0);
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 0);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 10);
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 2100000000);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), c.stat);
        if (c.stat != 1) continue;
        const Reported r = reported(f);
        for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(r.x[j], c.x[j], 1e-9) << "column " << j;
    }
}

// A start of row duals alone makes the dual build a basis in which a basic variable keeps a
// nonzero reduced cost; stopped at once, the dual leaves that basis to the primal. When the
// primal pivots the variable out, its row must leave the dual superbasic list: a row left on
// it hands the kept reduced cost to the entering column, and the run ended on a point that
// was not optimal, or moved a column to an infinite bound and called it optimal.
TEST(StoppedRuns, PrimalAfterADualStoppedOnADualSuperbasisEndsOnTheColdResult) {
    struct Case {
        const char *name;
        DenseLp lp;
        double pi;     // start dual of the one row
        int stat;
        double obj;
    };
    std::vector<Case> cases;
    {
        DenseLp m;   // min 2x - 2v, 3x + v <= 3, x in [0, 3], v <= 1: -2 at x = 0, v = 1
        m.obj = {2, -2};
        m.rows = {{3, 1}};
        m.sense = "L";
        m.rhs = {3};
        m.lb = {0, -kInf};
        m.ub = {3, 1};
        cases.push_back({"optimal", m, -1.0, 1, -2.0});
    }
    {
        DenseLp m;   // max 1.5a + 3b - 2c, -3a - 0.5b + 3d in [0.5, 2.5]: a = d grows
        m.objsen = -1;
        m.obj = {1.5, 3, -2, 0};
        m.rows = {{-3, -0.5, 0, 3}};
        m.sense = "R";
        m.rhs = {0.5};
        m.rng = {2};
        m.lb = {0, -kInf, 0, -kInf};
        m.ub = {kInf, 0, kInf, kInf};
        cases.push_back({"unbounded", m, -3.5, 2, 0.0});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        Environment *env = f.env();
        ASSERT_EQ(f.load(c.lp), 0);
        QVRsetintparam(env, QVR_PARAM_ADVIND, 1);
        ASSERT_EQ(QVRcopystart(env, f.lp, nullptr, nullptr, nullptr, nullptr, nullptr, &c.pi), 0);
        QVRsetintparam(env, QVR_PARAM_ITLIM, 0);
        ASSERT_EQ(QVRdualopt(env, f.lp), 0);
        ASSERT_EQ(QVRgetstat(env, f.lp), 10);
        QVRsetintparam(env, QVR_PARAM_ITLIM, 2100000000);
        ASSERT_EQ(QVRprimopt(env, f.lp), 0);
        EXPECT_EQ(QVRgetstat(env, f.lp), c.stat);
        if (c.stat != 1) continue;
        const Reported r = reported(f);
        EXPECT_NEAR(r.obj, c.obj, 1e-9);
        expect_model_point(c.lp, r);
        double pi = 0.0;
        ASSERT_EQ(QVRgetpi(env, f.lp, &pi, 0, 0), 0);
        EXPECT_LE(pi, 1e-9);   // the 'L' row of a minimisation
    }
}

}  // namespace

// A 5x5 transportation model in node-arc form (five supply rows, five demand rows, all
// equalities) with a three-arc cycle among the demand nodes whose arcs cost -1 each and have
// no capacity: sending flow around the cycle lowers the cost without end.
DenseLp transport_with_negative_cycle() {
    DenseLp m;
    const double supply[5] = {10, 20, 15, 25, 30}, demand[5] = {20, 20, 20, 20, 20};
    m.rows.assign(10, {});
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            m.obj.push_back((i * 3 + j * 7) % 10 + 1);
            for (int r = 0; r < 10; ++r) m.rows[r].push_back(r == i || r == 5 + j ? 1.0 : 0.0);
        }
    const int cycle[3][2] = {{0, 1}, {1, 2}, {2, 0}};   // demand node to demand node
    for (const auto &arc : cycle) {
        m.obj.push_back(-1);
        for (int r = 0; r < 10; ++r)
            m.rows[r].push_back(r == 5 + arc[0] ? -1.0 : r == 5 + arc[1] ? 1.0 : 0.0);
    }
    m.sense = std::string(10, 'E');
    for (double s : supply) m.rhs.push_back(s);
    for (double d : demand) m.rhs.push_back(d);
    return m;
}

// The dual on the model above ends its phase 1 with dual infeasibilities and must show a
// feasible point before it may call the model unbounded. Stopped over and over by a small
// iteration limit or by the callback, alone or as the one method of a race, each call must
// carry that search on from where the last one stopped: the repeated calls reach the verdict
// of one uninterrupted run (9 iterations), with a ray that checks, instead of redoing the same
// first pivots for ever. The callback lets the dual's own run ask once before its phase 1
// ends, then k iterations of the search.
TEST(StoppedRuns, RepeatedlyStoppedDualOnAnUnboundedLpReachesItsVerdict) {
    const DenseLp m = transport_with_negative_cycle();
    const int n = (int)m.obj.size();
    enum Stop { Limit, Callback, RaceLimit };
    for (Stop stop : {Limit, Callback, RaceLimit})
        for (int k : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "stop " << stop << " after " << k);
            SpxFixture f;
            ASSERT_EQ(f.load(m), 0);
            int status = 0;
            QVRENVptr clone = nullptr;
            StopAt cb;
            if (stop == Callback) {
                QVRsetlpcallbackfunc(f.env(), StopAt::fn, &cb);
            } else {
                QVRsetintparam(f.env(), QVR_PARAM_ITLIM, k);
            }
            if (stop == RaceLimit) {
                clone = QVRparenv(f.env(), &status);
                ASSERT_EQ(status, 0);
                QVRsetintparam(clone, QVR_PARAM_LPMETHOD, 2);
                QVRsetintparam(clone, QVR_PARAM_ITLIM, k);
            }
            int stat = 0, calls = 0;
            do {
                cb.calls = 0;
                cb.at = k + 2;
                ASSERT_EQ(stop == RaceLimit ? QVRconcurrentopt(f.env(), &clone, f.lp, 1)
                                            : QVRdualopt(f.env(), f.lp),
                          0);
                stat = QVRgetstat(f.env(), f.lp);
            } while ((stat == 10 || stat == 13) && ++calls < 40);
            QVRsetlpcallbackfunc(f.env(), nullptr, nullptr);
            if (clone) QVRfreeparenv(f.env(), &clone);
            ASSERT_EQ(stat, 2) << "after " << calls << " calls";
            std::vector<double> z(n);
            ASSERT_EQ(QVRgetray(f.env(), f.lp, z.data()), 0);
            expect_unbounded_ray(m, z);
        }
}
