// Small random LPs solved by every simplex road that must agree with the dual simplex on the
// model as given: the primal and the dual with presolve, sifting with either simplex work
// method, and a dual warm start from a primal run stopped after one iteration. Each answer
// is checked against the model itself: values within bounds and rows, the objective as
// c^T x, a Farkas certificate for an infeasible dual result and an improving ray for an
// unbounded one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../env/xorshift_rng.h"
#include "../env/capture.h"
#include "../env/dense_columns.h"

namespace {

constexpr double kInf = 1e20;

struct Rng : XorShiftRng {
    explicit Rng(uint64_t seed) : XorShiftRng(seed, 1) {}
};

struct RandomLp {
    int objsen = 1;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<std::vector<double>> rows;
    std::string sense;
};

// Bounds of row i's activity.
void row_range(const RandomLp &m, int i, double *lo, double *hi) {
    const double b = m.rhs[i], w = m.rng[i];
    *lo = m.sense[i] == 'L' ? -kInf : m.sense[i] == 'R' ? std::min(b, b + w) : b;
    *hi = m.sense[i] == 'G' ? kInf : m.sense[i] == 'R' ? std::max(b, b + w) : b;
}

// Rows built around a point within the bounds, then sometimes shifted or contradicted, so
// that optimal, infeasible and unbounded models all come up. A width above 1 makes a wide
// model of up to width columns per row, whose costs mostly point into the bounded direction
// of their column and whose last row sometimes contradicts the first: otherwise nearly
// every wide model would be unbounded.
RandomLp make_lp(uint64_t seed, int width = 1) {
    Rng r(seed);
    RandomLp m;
    const int rows = r.pick(2, 8);
    const int n = width > 1 ? rows * r.pick(2, width) : r.pick(2, 10);
    const double coefs[] = {1, -1, 2, -2, 0.5, 3, -0.5, -3};
    m.objsen = r.chance(50) ? 1 : -1;
    m.rows.assign(rows, std::vector<double>(n, 0.0));
    for (auto &row : m.rows)
        for (double &a : row)
            if (r.chance(45)) a = coefs[r.pick(0, 7)];
    for (int j = 0; j < n; ++j) {
        double l = 0, u = kInf;
        switch (r.pick(0, 7)) {
        case 0: l = -kInf; break;
        case 1: l = -r.pick(1, 4); break;
        case 2: u = r.pick(1, 5); break;
        case 3: l = u = r.pick(-2, 2); break;
        case 4: l = -kInf; u = r.pick(-2, 3); break;
        default: break;
        }
        m.lb.push_back(l);
        m.ub.push_back(u);
        m.obj.push_back(r.chance(25) ? 0.0 : coefs[r.pick(0, 7)]);
        if (width > 1) {
            const double bounded_way = (l <= -kInf) == (u >= kInf) ? 1.0 : l <= -kInf ? -1.0 : 1.0;
            if (l <= -kInf && u >= kInf && r.chance(97)) m.obj.back() = 0.0;
            if (m.obj.back() * m.objsen * bounded_way < 0 && r.chance(99)) m.obj.back() *= -1.0;
        }
    }
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j)
        x[j] = m.lb[j] > -kInf ? m.lb[j] + (m.ub[j] < kInf ? 0 : r.pick(0, 2)) : m.ub[j] < kInf ? m.ub[j] : 0;
    for (int i = 0; i < rows; ++i) {
        double ax = 0;
        for (int j = 0; j < n; ++j) ax += m.rows[i][j] * x[j];
        const double slack = r.chance(50) ? 0 : r.pick(1, 3);
        const int kind = r.pick(0, 3);
        m.sense += "LGER"[kind];
        m.rhs.push_back(kind == 0 ? ax + slack : kind == 1 ? ax - slack : ax);
        m.rng.push_back(kind == 3 ? (r.chance(50) ? slack + 1 : -(slack + 1)) : 0.0);
        if (kind == 3 && m.rng.back() < 0) m.rhs.back() = ax + slack;
    }
    if (r.chance(15)) m.rhs[0] += r.pick(-6, 6);
    if (width > 1 && rows >= 3 && r.chance(20)) {
        const int last = rows - 1;
        double lo = 0, hi = 0;
        row_range(m, 0, &lo, &hi);
        m.rows[last] = m.rows[0];
        m.rng[last] = 0.0;
        m.sense[last] = hi < kInf ? 'G' : 'L';
        m.rhs[last] = hi < kInf ? hi + 1 : lo - 1;
    }
    return m;
}

// The model of make_lp with row i multiplied by 10^u_i and column j by 10^v_j, u and v drawn
// from [-3.5, 3.5], so that coefficients within a row or a column span up to 1e-7 .. 1e7. The
// columns' values are divided by their factors; optimum, status and objective stay those of
// the model it came from.
RandomLp badly_scaled_lp(uint64_t seed) {
    RandomLp m = make_lp(seed);
    Rng r(seed ^ 0x5CA1Eull);
    auto factor = [&r] { return std::pow(10.0, r.pick(-35, 35) / 10.0); };
    std::vector<double> cs(m.obj.size());
    for (double &f : cs) f = factor();
    for (size_t i = 0; i < m.rows.size(); ++i) {
        const double f = factor();
        for (size_t j = 0; j < cs.size(); ++j) m.rows[i][j] *= f * cs[j];
        m.rhs[i] *= f;
        m.rng[i] *= f;
    }
    for (size_t j = 0; j < cs.size(); ++j) {
        m.obj[j] *= cs[j];
        if (m.lb[j] > -kInf) m.lb[j] /= cs[j];
        if (m.ub[j] < kInf) m.ub[j] /= cs[j];
    }
    return m;
}

struct Answer {
    int rc = 0, stat = 0, method = 0;
    double obj = 0;
    std::vector<double> x;
};

class Solver {
  public:
    explicit Solver(const RandomLp &m) : m_(m) {
        int status = 0;
        lp_ = QVRcreateprob(t_.env, &status, "random");
        const int n = (int)m.obj.size(), rows = (int)m.rows.size();
        DenseColumns c = dense_columns(m.rows, rows, n);
        c.ind.push_back(0);
        c.val.push_back(0.0);
        EXPECT_EQ(QVRcopylp(t_.env, lp_, n, rows, m.objsen, m.obj.data(), m.rhs.data(),
                            m.sense.data(), c.beg.data(), c.cnt.data(), c.ind.data(),
                            c.val.data(), m.lb.data(), m.ub.data(), m.rng.data()),
                  0);
        QVRsetintparam(t_.env, QVR_PARAM_ITLIM, 5000);
    }
    ~Solver() { QVRfreeprob(t_.env, &lp_); }
    QVRENVptr env() { return t_.env; }
    QVRLPptr lp() { return lp_; }
    Answer solve() {
        Answer a;
        a.rc = QVRlpopt(t_.env, lp_);
        a.stat = QVRgetstat(t_.env, lp_);
        a.method = QVRgetmethod(t_.env, lp_);
        a.x.resize(m_.obj.size());
        if (a.stat == 1 || a.stat == 5) {
            EXPECT_EQ(QVRgetobjval(t_.env, lp_, &a.obj), 0);
            EXPECT_EQ(QVRgetx(t_.env, lp_, a.x.data(), 0, (int)a.x.size() - 1), 0);
            check_point(a);
        } else if (a.stat == 3 && a.method == 2) {
            check_farkas();
        } else if (a.stat == 2) {
            check_ray();
        }
        return a;
    }

  private:
    void row_range(int i, double *lo, double *hi) const { ::row_range(m_, i, lo, hi); }
    void check_point(const Answer &a) const {
        double cx = 0;
        for (size_t j = 0; j < a.x.size(); ++j) {
            EXPECT_GE(a.x[j], m_.lb[j] - 1e-6) << "column " << j;
            EXPECT_LE(a.x[j], m_.ub[j] + 1e-6) << "column " << j;
            cx += m_.obj[j] * a.x[j];
        }
        EXPECT_NEAR(a.obj, cx, 1e-7 * (1 + std::fabs(cx)));
        for (size_t i = 0; i < m_.rows.size(); ++i) {
            double ax = 0, lo = 0, hi = 0;
            for (size_t j = 0; j < a.x.size(); ++j) ax += m_.rows[i][j] * a.x[j];
            row_range((int)i, &lo, &hi);
            EXPECT_GE(ax, lo - 1e-6) << "row " << i;
            EXPECT_LE(ax, hi + 1e-6) << "row " << i;
        }
    }
    // y proves infeasibility when the largest y^T A x over the bounds stays below the least
    // y^T r over the row ranges.
    void check_farkas() const {
        std::vector<double> y(m_.rows.size());
        double proof = 0;
        ASSERT_EQ(QVRdualfarkas(t_.env, lp_, y.data(), &proof), 0);
        double least = 0, most = 0;
        for (size_t i = 0; i < y.size(); ++i) {
            double lo = 0, hi = 0;
            row_range((int)i, &lo, &hi);
            if (y[i] == 0) continue;
            const double side = y[i] > 0 ? lo : hi;
            ASSERT_LT(std::fabs(side), kInf) << "row " << i;
            least += y[i] * side;
        }
        for (size_t j = 0; j < m_.obj.size(); ++j) {
            double v = 0;
            for (size_t i = 0; i < y.size(); ++i) v += y[i] * m_.rows[i][j];
            if (std::fabs(v) < 1e-9) continue;
            const double bound = v > 0 ? m_.ub[j] : m_.lb[j];
            ASSERT_LT(std::fabs(bound), kInf) << "column " << j;
            most += v * bound;
        }
        EXPECT_GT(least - most, 1e-9);
    }
    void check_ray() const {
        std::vector<double> z(m_.obj.size());
        ASSERT_EQ(QVRgetray(t_.env, lp_, z.data()), 0);
        double cz = 0;
        for (size_t j = 0; j < z.size(); ++j) {
            cz += m_.objsen * m_.obj[j] * z[j];
            if (m_.lb[j] > -kInf) { EXPECT_GE(z[j], -1e-9) << "column " << j; }
            if (m_.ub[j] < kInf) { EXPECT_LE(z[j], 1e-9) << "column " << j; }
        }
        EXPECT_LT(cz, -1e-9);
        for (size_t i = 0; i < m_.rows.size(); ++i) {
            double az = 0, lo = 0, hi = 0;
            for (size_t j = 0; j < z.size(); ++j) az += m_.rows[i][j] * z[j];
            row_range((int)i, &lo, &hi);
            if (lo > -kInf) { EXPECT_GE(az, -1e-9) << "row " << i; }
            if (hi < kInf) { EXPECT_LE(az, 1e-9) << "row " << i; }
        }
    }
    TestEnv t_;
    QVRLPptr lp_ = nullptr;
    const RandomLp &m_;
};

// The dual simplex on the model as given: the answer every road must agree with.
Answer reference(Solver &ref, uint64_t seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " reference");
    QVRsetintparam(ref.env(), QVR_PARAM_PREIND, 0);
    QVRsetintparam(ref.env(), QVR_PARAM_LPMETHOD, 2);
    return ref.solve();
}

// The same optimum, or the same status; presolve may only tell that a model without an
// optimum is infeasible or unbounded.
void expect_agrees(const Answer &got, const Answer &want) {
    ASSERT_EQ(got.rc, 0);
    if (want.stat == 1 || want.stat == 5) {
        EXPECT_TRUE(got.stat == 1 || got.stat == 5) << "status " << got.stat;
        EXPECT_NEAR(got.obj, want.obj, 1e-6 * (1 + std::fabs(want.obj)));
    } else if (got.stat != 4) {
        EXPECT_EQ(got.stat, want.stat);
    }
}

struct Road {
    const char *name;
    std::vector<std::pair<int, int>> params;
    int primal_itlim_first;   // > 0: a primal run with this limit, then a dual warm start
};


// The basis queries of a basic solution against the basis they describe, built densely from
// the header: the header against the statuses and values, the position search, each row and
// column of the inverse and of the tableau, and the slacks and activities against x. A
// logical's coefficient is -1 for a 'G' row's slack and +1 for an 'L' row's; an equality or
// ranged row's logical may be a range column or an artificial slack, so its sign is read
// from B^-1 e_i at its position.
void check_basis(QVRENVptr env, QVRLPptr lp, const RandomLp &m) {
    const int rows = (int)m.rows.size(), n = (int)m.obj.size();
    std::vector<double> x(n), slack(rows), ax(rows), xb(rows), col(rows), row(rows), z(n);
    std::vector<int> cstat(n), rstat(rows), head(rows);
    ASSERT_EQ(QVRgetx(env, lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(QVRgetslack(env, lp, slack.data(), 0, rows - 1), 0);
    ASSERT_EQ(QVRgetax(env, lp, ax.data(), 0, rows - 1), 0);
    ASSERT_EQ(QVRgetbase(env, lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(QVRgetbhead(env, lp, head.data(), xb.data()), 0);
    for (int i = 0; i < rows; ++i) {
        double act = 0;
        for (int j = 0; j < n; ++j) act += m.rows[i][j] * x[j];
        EXPECT_NEAR(ax[i], act, 1e-9 * (1 + std::fabs(act))) << "row " << i;
        const double want = m.sense[i] == 'R' ? act - m.rhs[i] : m.rhs[i] - act;
        EXPECT_NEAR(slack[i], want, 1e-9 * (1 + std::fabs(act))) << "row " << i;
    }
    std::vector<double> b(rows * rows, 0.0);   // b[i * rows + p]
    for (int p = 0; p < rows; ++p) {
        const int h = head[p];
        int at = -2;
        ASSERT_EQ(QVRgetijrow(env, lp, h >= 0 ? -1 : -h - 1, h >= 0 ? h : -1, &at), 0) << h;
        EXPECT_EQ(at, p);
        if (h >= 0) {
            EXPECT_EQ(cstat[h], 1) << "column " << h;
            EXPECT_NEAR(xb[p], x[h], 1e-9 * (1 + std::fabs(x[h])));
            for (int i = 0; i < rows; ++i) b[i * rows + p] = m.rows[i][h];
            continue;
        }
        const int i = -h - 1;
        EXPECT_EQ(rstat[i], 1) << "row " << i;
        double sign = m.sense[i] == 'G' ? -1.0 : 1.0;
        if (m.sense[i] == 'E' || m.sense[i] == 'R') {
            ASSERT_EQ(QVRbinvcol(env, lp, i, col.data()), 0);
            sign = col[p] < 0 ? -1.0 : 1.0;
        }
        b[i * rows + p] = sign;
        // sign * value = rhs - a x; the user slack of an 'R' row is a x - rhs.
        const double value = (m.sense[i] == 'R' ? -sign : sign) * slack[i];
        EXPECT_NEAR(xb[p], value, 1e-9 * (1 + std::fabs(value))) << "row " << i;
    }
    auto times_b = [&](const std::vector<double> &v, int i) {
        double t = 0;
        for (int p = 0; p < rows; ++p) t += b[i * rows + p] * v[p];
        return t;
    };
    for (int i = 0; i < rows; ++i) {
        ASSERT_EQ(QVRbinvcol(env, lp, i, col.data()), 0);
        for (int k = 0; k < rows; ++k) EXPECT_NEAR(times_b(col, k), k == i, 1e-9) << i;
        ASSERT_EQ(QVRbinvrow(env, lp, i, row.data()), 0);
        for (int q = 0; q < rows; ++q) {
            double t = 0;
            for (int k = 0; k < rows; ++k) t += row[k] * b[k * rows + q];
            EXPECT_NEAR(t, q == i, 1e-9) << i;
        }
        ASSERT_EQ(QVRbinvarow(env, lp, i, z.data()), 0);
        for (int j = 0; j < n; ++j) {
            double t = 0;
            for (int k = 0; k < rows; ++k) t += row[k] * m.rows[k][j];
            if (cstat[j] == 1) t = head[i] == j;
            EXPECT_NEAR(z[j], t, 1e-9 * (1 + std::fabs(t))) << i << "," << j;
        }
    }
    for (int j = 0; j < n; ++j) {
        ASSERT_EQ(QVRbinvacol(env, lp, j, col.data()), 0);
        for (int k = 0; k < rows; ++k) EXPECT_NEAR(times_b(col, k), m.rows[k][j], 1e-9) << j;
    }
}

}   // namespace

TEST(LpMethodsRandom, EveryRoadAgreesWithTheDual) {
    const Road roads[] = {
        {"primal", {{QVR_PARAM_LPMETHOD, 1}, {QVR_PARAM_PREIND, 0}}, 0},
        {"primal presolved", {{QVR_PARAM_LPMETHOD, 1}, {QVR_PARAM_PREIND, 1}}, 0},
        {"dual presolved", {{QVR_PARAM_LPMETHOD, 2}, {QVR_PARAM_PREIND, 1}}, 0},
        {"sifting primal", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_SIFTALG, 1}, {QVR_PARAM_PREIND, 0}}, 0},
        {"sifting dual", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_SIFTALG, 2}, {QVR_PARAM_PREIND, 0}}, 0},
        {"network", {{QVR_PARAM_LPMETHOD, 3}, {QVR_PARAM_PREIND, 0}}, 0},
        {"network presolved", {{QVR_PARAM_LPMETHOD, 3}, {QVR_PARAM_PREIND, 1}}, 0},
        {"dual after a stopped primal", {{QVR_PARAM_PREIND, 0}}, 1},
    };
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        const RandomLp m = make_lp(seed);
        Solver ref(m);
        const Answer want = reference(ref, seed);
        ASSERT_EQ(want.rc, 0);
        const bool optimal = want.stat == 1 || want.stat == 5;
        ASSERT_TRUE(optimal || want.stat == 2 || want.stat == 3) << "seed " << seed;
        for (const Road &road : roads) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " " << road.name);
            Solver s(m);
            for (auto [which, value] : road.params) QVRsetintparam(s.env(), which, value);
            if (road.primal_itlim_first > 0) {
                QVRsetintparam(s.env(), QVR_PARAM_LPMETHOD, 1);
                QVRsetintparam(s.env(), QVR_PARAM_ITLIM, road.primal_itlim_first);
                EXPECT_EQ(s.solve().rc, 0);
                QVRsetintparam(s.env(), QVR_PARAM_LPMETHOD, 2);
                QVRsetintparam(s.env(), QVR_PARAM_ITLIM, 5000);
                QVRsetintparam(s.env(), QVR_PARAM_ADVIND, 1);
            }
            expect_agrees(s.solve(), want);
        }
    }
}

// Every primal and dual pricing kind on the random LPs, with the perturbation settings and the
// partial pricer's list size varied by seed, and a run stopped by the iteration limit then
// resumed with another method and pricer: each agrees with the dual with default settings.
TEST(LpMethodsRandom, EveryPricerAgreesWithTheDual) {
    const int pricelim[] = {1, 2, 7, 0};
    const int perlim[] = {1, 5, 50};
    const double epper[] = {1e-8, 1e-6, 1e-5, 1e-3};
    for (uint64_t seed = 1; seed <= 120; ++seed) {
        const RandomLp m = make_lp(seed, seed % 3 == 0 ? 6 : 1);
        Solver ref(m);
        const Answer want = reference(ref, seed);
        ASSERT_EQ(want.rc, 0);
        for (int road = 0; road < 13; ++road) {
            const int method = road < 6 ? 1 : road < 12 ? 2 : 1 + (int)(seed % 2);
            const int kind = road < 6 ? road - 1 : road < 12 ? road - 6 : (int)(seed % 6) - 1;
            SCOPED_TRACE(testing::Message() << "seed " << seed << " method " << method
                                            << " pricer " << kind);
            Solver s(m);
            QVRsetintparam(s.env(), QVR_PARAM_LPMETHOD, method);
            QVRsetintparam(s.env(), method == 1 ? QVR_PARAM_PPRIIND : QVR_PARAM_DPRIIND, kind);
            QVRsetintparam(s.env(), QVR_PARAM_PRICELIM, pricelim[(seed + road) % 4]);
            QVRsetintparam(s.env(), QVR_PARAM_PERIND, (int)((seed + road) % 2));
            QVRsetintparam(s.env(), QVR_PARAM_PERLIM, perlim[(seed + road) % 3]);
            QVRsetdblparam(s.env(), QVR_PARAM_EPPER, epper[(seed / 2 + road) % 4]);
            QVRsetintparam(s.env(), QVR_PARAM_PREIND, (int)(seed / 2 % 2));
            if (road == 12) {
                QVRsetintparam(s.env(), QVR_PARAM_ITLIM, 1 + (int)(seed % 3));
                EXPECT_EQ(s.solve().rc, 0);
                QVRsetintparam(s.env(), QVR_PARAM_ITLIM, 5000);
                QVRsetintparam(s.env(), QVR_PARAM_ADVIND, 1);
                QVRsetintparam(s.env(), QVR_PARAM_LPMETHOD, 3 - method);
                QVRsetintparam(s.env(), QVR_PARAM_PPRIIND, (int)(seed % 5) - 1);
                QVRsetintparam(s.env(), QVR_PARAM_DPRIIND, (int)(seed % 4) + 1);
            }
            expect_agrees(s.solve(), want);
        }
    }
}

// Wide random LPs through sifting and the concurrent optimiser, each answer checked against
// the model and compared with the dual's: sifting with the barrier or a simplex as work
// method, presolved or not (also when presolve forms the dual), stopped by the sifting
// iteration limit and resumed, started from the dual's optimal basis, and called twice on
// the same problem; the race with and without the barrier, from the optimal basis and twice.
TEST(LpMethodsRandom, WideLpsBySiftingAndTheRaceAgreeWithTheDual) {
    enum Setup { Plain, StoppedThenResumed, FromOptimalBasis, Twice };
    struct WideRoad {
        const char *name;
        std::vector<std::pair<int, int>> params;
        Setup setup;
    };
    const WideRoad roads[] = {
        {"sifting barrier", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_SIFTALG, 0}, {QVR_PARAM_PREIND, 0}}, Plain},
        {"sifting barrier presolved", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_SIFTALG, 0}, {QVR_PARAM_PREIND, 1}}, Plain},
        {"sifting barrier without crossover", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_SIFTALG, 4}, {QVR_PARAM_BARCROSSALG, -1}}, Plain},
        {"sifting dual, presolve forms the dual", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_SIFTALG, 2}, {QVR_PARAM_PREIND, 1}, {QVR_PARAM_PREDUAL, 1}}, Plain},
        {"sifting primal stopped and resumed", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_SIFTALG, 1}, {QVR_PARAM_PREIND, 0}}, StoppedThenResumed},
        {"sifting barrier stopped and resumed", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_SIFTALG, 0}, {QVR_PARAM_PREIND, 1}}, StoppedThenResumed},
        {"sifting from the optimal basis", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_SIFTALG, 2}}, FromOptimalBasis},
        {"sifting twice", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_SIFTALG, 0}, {QVR_PARAM_PREIND, 1}}, Twice},
        {"race of two", {{QVR_PARAM_LPMETHOD, 6}, {QVR_PARAM_THREADS, 2}, {QVR_PARAM_PREIND, 0}}, Plain},
        {"race of three presolved", {{QVR_PARAM_LPMETHOD, 6}, {QVR_PARAM_THREADS, 3}, {QVR_PARAM_PREIND, 1}}, Plain},
        {"race without the barrier", {{QVR_PARAM_LPMETHOD, 6}, {QVR_PARAM_THREADS, 3}, {QVR_PARAM_BARCROSSALG, -1}}, Plain},
        {"race from the optimal basis", {{QVR_PARAM_LPMETHOD, 6}, {QVR_PARAM_THREADS, 3}}, FromOptimalBasis},
        {"race twice", {{QVR_PARAM_LPMETHOD, 6}, {QVR_PARAM_THREADS, 2}, {QVR_PARAM_PREIND, 1}}, Twice},
    };
    for (uint64_t seed = 1; seed <= 80; ++seed) {
        const RandomLp m = make_lp(seed, 12);
        const int n = (int)m.obj.size(), rows = (int)m.rows.size();
        Solver ref(m);
        const Answer want = reference(ref, seed);
        ASSERT_EQ(want.rc, 0);
        const bool optimal = want.stat == 1 || want.stat == 5;
        ASSERT_TRUE(optimal || want.stat == 2 || want.stat == 3) << "seed " << seed;
        std::vector<int> cstat(n), rstat(rows);
        if (optimal) {
            ASSERT_EQ(QVRgetbase(ref.env(), ref.lp(), cstat.data(), rstat.data()), 0);
        }
        for (const WideRoad &road : roads) {
            if (road.setup == FromOptimalBasis && !optimal) continue;
            SCOPED_TRACE(testing::Message() << "seed " << seed << " " << road.name);
            Solver s(m);
            for (auto [which, value] : road.params) QVRsetintparam(s.env(), which, value);
            if (road.setup == StoppedThenResumed) {
                QVRsetintparam(s.env(), QVR_PARAM_SIFTITLIM, 1);
                EXPECT_EQ(s.solve().rc, 0);
                QVRsetintparam(s.env(), QVR_PARAM_SIFTITLIM, 2100000000);
            } else if (road.setup == FromOptimalBasis) {
                ASSERT_EQ(QVRcopybase(s.env(), s.lp(), cstat.data(), rstat.data()), 0);
            } else if (road.setup == Twice) {
                EXPECT_EQ(s.solve().rc, 0);
            }
            expect_agrees(s.solve(), want);
        }
    }
}

// The basis queries after primal and dual runs, finished or stopped by the iteration limit,
// scaled or not. A dual run stopped in its phase 1 holds the values of its phase-1 problem,
// which are not the model's, and is left out.
TEST(LpMethodsRandom, BasisQueriesDescribeTheBasis) {
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        const RandomLp m = make_lp(seed);
        for (int method : {1, 2})
            for (int itlim : {2, 5000}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " method " << method
                                                << " itlim " << itlim);
                Solver s(m);
                QVRsetintparam(s.env(), QVR_PARAM_PREIND, 0);
                QVRsetintparam(s.env(), QVR_PARAM_SCAIND, seed % 2 ? 0 : -1);
                QVRsetintparam(s.env(), QVR_PARAM_ITLIM, itlim);
                ASSERT_EQ(method == 1 ? QVRprimopt(s.env(), s.lp()) : QVRdualopt(s.env(), s.lp()),
                          0);
                const int stat = QVRgetstat(s.env(), s.lp());
                int how = 0, type = 0, pfeas = 0, dfeas = 0;
                ASSERT_EQ(QVRsolninfo(s.env(), s.lp(), &how, &type, &pfeas, &dfeas), 0);
                if (stat == 1 || (stat == 10 && (method == 1 || dfeas == 1)))
                    check_basis(s.env(), s.lp(), m);
            }
    }
}

// Badly scaled versions of the random LPs by the barrier with its crossover, the primal, the
// dual and sifting, with scaling off, standard and aggressive and with presolve on and off:
// each agrees with the dual on the model and its answer is checked against the model.
TEST(LpMethodsRandom, BadlyScaledLpsAgreeWithTheDual) {
    const Road roads[] = {
        {"barrier", {{QVR_PARAM_LPMETHOD, 4}, {QVR_PARAM_PREIND, 0}, {QVR_PARAM_SCAIND, 0}}, 0},
        {"barrier presolved aggressive", {{QVR_PARAM_LPMETHOD, 4}, {QVR_PARAM_PREIND, 1}, {QVR_PARAM_SCAIND, 1}}, 0},
        {"primal unscaled", {{QVR_PARAM_LPMETHOD, 1}, {QVR_PARAM_PREIND, 0}, {QVR_PARAM_SCAIND, -1}}, 0},
        {"primal presolved aggressive", {{QVR_PARAM_LPMETHOD, 1}, {QVR_PARAM_PREIND, 1}, {QVR_PARAM_SCAIND, 1}}, 0},
        {"dual unscaled", {{QVR_PARAM_LPMETHOD, 2}, {QVR_PARAM_PREIND, 0}, {QVR_PARAM_SCAIND, -1}}, 0},
        {"dual presolved aggressive", {{QVR_PARAM_LPMETHOD, 2}, {QVR_PARAM_PREIND, 1}, {QVR_PARAM_SCAIND, 1}}, 0},
        {"sifting", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_PREIND, 0}}, 0},
    };
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        const RandomLp m = badly_scaled_lp(seed);
        Solver ref(m);
        const Answer want = reference(ref, seed);
        ASSERT_EQ(want.rc, 0);
        for (const Road &road : roads) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " " << road.name);
            Solver s(m);
            for (auto [which, value] : road.params) QVRsetintparam(s.env(), which, value);
            expect_agrees(s.solve(), want);
        }
    }
}

namespace {

// Costs of 1e-9 to 1e-2 against bounds and right-hand sides near 1e4 to 1e9: reduced costs
// fall between the tolerances, so the roads may well disagree on the verdict. Whatever they
// say must be proved on the model: an unbounded answer by a nonzero improving ray, an
// infeasible dual answer by a Farkas certificate (both checked in long double).
RandomLp tiny_cost_lp(uint64_t seed) {
    Rng r(seed);
    auto pow10 = [&r](int lo, int hi) { return std::pow(10.0, r.pick(lo * 10, hi * 10) / 10.0); };
    RandomLp m;
    const int rows = r.pick(1, 8), n = r.pick(2, 12);
    const double coefs[] = {1, -1, 2, -2, 0.5, 3, -0.5, -3};
    m.objsen = r.chance(50) ? 1 : -1;
    const double big = pow10(4, 9);
    m.rows.assign(rows, std::vector<double>(n, 0.0));
    for (auto &row : m.rows)
        for (double &v : row)
            if (r.chance(45)) v = coefs[r.pick(0, 7)];
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) {
        double l = 0, u = kInf;
        switch (r.pick(0, 6)) {
        case 0: l = -kInf; break;
        case 1: l = -big * r.pick(1, 4); break;
        case 2: u = big * r.pick(1, 5); break;
        case 3: l = -kInf; u = big * r.pick(-2, 3); break;
        case 4: l = -big * r.pick(0, 2); u = big * r.pick(1, 3); break;
        default: break;
        }
        m.lb.push_back(l);
        m.ub.push_back(u);
        m.obj.push_back(r.chance(15) ? 0.0 : (r.chance(50) ? 1 : -1) * pow10(-9, -2));
        x[j] = l > -kInf ? l + (u < kInf ? 0 : big * r.pick(0, 2)) : u < kInf ? u : 0;
    }
    for (int i = 0; i < rows; ++i) {
        double ax = 0;
        for (int j = 0; j < n; ++j) ax += m.rows[i][j] * x[j];
        const double slack = r.chance(60) ? 0 : big * r.pick(1, 3);
        const int kind = r.pick(0, 3);
        m.sense += "LGER"[kind];
        m.rhs.push_back(kind == 0 ? ax + slack : kind == 1 ? ax - slack : ax);
        m.rng.push_back(kind == 3 ? slack + big : 0.0);
    }
    if (r.chance(15)) m.rhs[0] += big * r.pick(-6, 6);
    return m;
}

void expect_proven_ray(QVRENVptr env, QVRLPptr lp, const RandomLp &m) {
    std::vector<double> z(m.obj.size());
    ASSERT_EQ(QVRgetray(env, lp, z.data()), 0);
    double zmax = 0;
    for (double v : z) zmax = std::max(zmax, std::fabs(v));
    ASSERT_GT(zmax, 0.0);
    long double cz = 0;
    for (size_t j = 0; j < z.size(); ++j) {
        cz += m.objsen * (long double)m.obj[j] * z[j];
        if (m.lb[j] > -kInf) { EXPECT_GE(z[j], -1e-9 * zmax) << "column " << j; }
        if (m.ub[j] < kInf) { EXPECT_LE(z[j], 1e-9 * zmax) << "column " << j; }
    }
    EXPECT_LT(cz, 0.0L);
    for (size_t i = 0; i < m.rows.size(); ++i) {
        long double az = 0;
        double lo = 0, hi = 0;
        for (size_t j = 0; j < z.size(); ++j) az += (long double)m.rows[i][j] * z[j];
        row_range(m, (int)i, &lo, &hi);
        if (lo > -kInf) { EXPECT_GE(az, -1e-9L * 3 * zmax) << "row " << i; }
        if (hi < kInf) { EXPECT_LE(az, 1e-9L * 3 * zmax) << "row " << i; }
    }
}

void expect_proven_infeasible(QVRENVptr env, QVRLPptr lp, const RandomLp &m) {
    std::vector<double> y(m.rows.size());
    ASSERT_EQ(QVRdualfarkas(env, lp, y.data(), nullptr), 0);
    long double least = 0, most = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        double lo = 0, hi = 0;
        row_range(m, (int)i, &lo, &hi);
        if (y[i] == 0) continue;
        const double side = y[i] > 0 ? lo : hi;
        ASSERT_LT(std::fabs(side), kInf) << "row " << i;
        least += (long double)y[i] * side;
    }
    for (size_t j = 0; j < m.obj.size(); ++j) {
        long double v = 0, size = 0;
        for (size_t i = 0; i < y.size(); ++i) {
            v += (long double)y[i] * m.rows[i][j];
            size += std::fabs(y[i] * m.rows[i][j]);
        }
        if (std::fabs(v) <= 1e-9L * size) continue;
        const double bound = v > 0 ? m.ub[j] : m.lb[j];
        ASSERT_LT(std::fabs(bound), kInf) << "column " << j;
        most += v * bound;
    }
    EXPECT_GT(least - most, 0.0L);
}

}  // namespace

TEST(LpMethodsRandom, TinyCostsAndHugeBoundsGiveProvenVerdicts) {
    const Road roads[] = {
        {"dual", {{QVR_PARAM_LPMETHOD, 2}, {QVR_PARAM_PREIND, 0}}, 0},
        {"dual unscaled", {{QVR_PARAM_LPMETHOD, 2}, {QVR_PARAM_PREIND, 0}, {QVR_PARAM_SCAIND, -1}}, 0},
        {"dual presolved", {{QVR_PARAM_LPMETHOD, 2}, {QVR_PARAM_PREIND, 1}}, 0},
        {"primal", {{QVR_PARAM_LPMETHOD, 1}, {QVR_PARAM_PREIND, 0}}, 0},
        {"sifting", {{QVR_PARAM_LPMETHOD, 5}, {QVR_PARAM_PREIND, 0}}, 0},
    };
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        const RandomLp m = tiny_cost_lp(seed);
        for (const Road &road : roads) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " " << road.name);
            TestEnv t;
            int status = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &status, "tiny");
            const int n = (int)m.obj.size(), rows = (int)m.rows.size();
            DenseColumns c = dense_columns(m.rows, rows, n);
            c.ind.push_back(0);
            c.val.push_back(0.0);
            ASSERT_EQ(QVRcopylp(t.env, lp, n, rows, m.objsen, m.obj.data(), m.rhs.data(),
                                m.sense.data(), c.beg.data(), c.cnt.data(), c.ind.data(),
                                c.val.data(), m.lb.data(), m.ub.data(), m.rng.data()),
                      0);
            for (auto [which, value] : road.params) QVRsetintparam(t.env, which, value);
            ASSERT_EQ(QVRlpopt(t.env, lp), 0);
            const int stat = QVRgetstat(t.env, lp);
            EXPECT_TRUE(stat == 1 || stat == 2 || stat == 3 || stat == 5) << "status " << stat;
            if (stat == 2) expect_proven_ray(t.env, lp, m);
            if (stat == 3 && QVRgetmethod(t.env, lp) == 2) expect_proven_infeasible(t.env, lp, m);
            QVRfreeprob(t.env, &lp);
        }
    }
}

// Caller starts without statuses on the random LPs, by the primal and the dual with and
// without presolve: the dual's optimal values moved by noise (both vectors, or the row duals
// alone, which the dual builds its superbasis from), and random values far from any vertex.
// Values and duals without a basis go through a crossover; each answer agrees with the cold
// dual and is checked against the model.
TEST(LpMethodsRandom, CallerStartsAgreeWithTheDual) {
    enum Given { Both, DualsOnly };
    struct Start { const char *name; Given given; double noise; };
    const Start starts[] = {
        {"values and duals near the optimum", Both, 1e-3},
        {"values and duals far off", Both, 1.0},
        {"duals near the optimum", DualsOnly, 5e-3},
        {"duals far off", DualsOnly, 1.0},
    };
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        const RandomLp m = make_lp(seed);
        const int n = (int)m.obj.size(), rows = (int)m.rows.size();
        Solver ref(m);
        const Answer want = reference(ref, seed);
        ASSERT_EQ(want.rc, 0);
        std::vector<double> pi(rows, 0.0);
        if (want.stat == 1 || want.stat == 5) {
            ASSERT_EQ(QVRgetpi(ref.env(), ref.lp(), pi.data(), 0, rows - 1), 0);
        }
        Rng r(seed ^ 0xC0FFEEull);
        auto noisy = [&r](std::vector<double> v, double noise) {
            for (double &a : v) a += noise * (r.pick(-1000, 1000) / 1000.0);
            return v;
        };
        for (const Start &start : starts) {
            for (int method : {1, 2}) {
                for (int presolve : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "seed " << seed << " " << start.name
                                                    << " method " << method << " presolve "
                                                    << presolve);
                    Solver s(m);
                    QVRsetintparam(s.env(), QVR_PARAM_LPMETHOD, method);
                    QVRsetintparam(s.env(), QVR_PARAM_PREIND, presolve);
                    const std::vector<double> x = noisy(want.x, start.noise);
                    const std::vector<double> y = noisy(pi, start.noise);
                    ASSERT_EQ(x.size(), (size_t)n);
                    ASSERT_EQ(QVRcopystart(s.env(), s.lp(), nullptr, nullptr,
                                           start.given == Both ? x.data() : nullptr, nullptr,
                                           nullptr, y.data()),
                              0);
                    expect_agrees(s.solve(), want);
                }
            }
        }
    }
}

namespace {

// A model with entries, costs, bounds and right-hand sides of magnitudes 10^u, u drawn
// from [-12, 12], rows built around a point within the bounds, costs mostly pointing into
// the bounded direction of their column.
RandomLp extreme_scale_lp(uint64_t seed) {
    Rng r(seed);
    auto unit = [&r] { return (double)(r.next() >> 11) * 0x1p-53; };
    auto magnitude = [&] { return std::pow(10.0, -12.0 + 24.0 * unit()); };
    auto sign = [&r] { return r.chance(50) ? 1.0 : -1.0; };
    RandomLp m;
    const int rows = r.pick(1, 5), n = r.pick(1, 6);
    m.objsen = r.chance(50) ? 1 : -1;
    m.rows.assign(rows, std::vector<double>(n, 0.0));
    for (auto &row : m.rows)
        for (double &a : row)
            if (r.chance(60)) a = sign() * magnitude();
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) {
        double l = 0, u = kInf;
        const double s = magnitude();
        switch (r.pick(0, 6)) {
        case 0: l = -kInf; break;
        case 1: l = -s; break;
        case 2: u = s; break;
        case 3: l = u = sign() * s; break;
        case 4: l = -kInf; u = s; break;
        case 5: l = -s; u = s * magnitude(); break;
        default: break;
        }
        m.lb.push_back(l);
        m.ub.push_back(u);
        x[j] = l > -kInf ? (u < kInf ? l + (u - l) * unit() : l + magnitude() * unit())
                         : (u < kInf ? u - magnitude() * unit() : (unit() - 0.5) * magnitude());
        double c = r.chance(15) ? 0.0 : sign() * magnitude();
        const double way = (l <= -kInf) == (u >= kInf) ? 0.0 : l <= -kInf ? -1.0 : 1.0;
        if (way == 0.0 && l <= -kInf && r.chance(90)) c = 0.0;
        if (way != 0.0 && c * m.objsen * way < 0 && r.chance(90)) c = -c;
        m.obj.push_back(c);
    }
    for (int i = 0; i < rows; ++i) {
        double ax = 0;
        for (int j = 0; j < n; ++j) ax += m.rows[i][j] * x[j];
        const double slack = r.chance(40) ? 0.0 : magnitude();
        const int kind = r.pick(0, 3);
        m.sense += "LGER"[kind];
        m.rhs.push_back(kind == 0 ? ax + slack : kind == 1 ? ax - slack : ax);
        m.rng.push_back(kind == 3 ? slack + magnitude() : 0.0);
    }
    if (r.chance(15)) m.rhs[0] += sign() * magnitude();
    return m;
}

}  // namespace

// Models spread over 24 decades, by both simplex methods at every scaling, presolved or
// not: whatever the verdict, the objective of an optimum is c'x of the point QVRgetx hands
// out, to within 1e-9 of its largest term. The dual's value from the duals and the costs of
// columns fixed out of a run once missed it by up to 0.7% and by far more.
TEST(LpMethodsRandom, ObjectiveAtExtremeScalesIsThatOfThePoint) {
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        const RandomLp m = extreme_scale_lp(seed);
        const int n = (int)m.obj.size(), rows = (int)m.rows.size();
        DenseColumns c = dense_columns(m.rows, rows, n);
        c.ind.push_back(0);
        c.val.push_back(0.0);
        for (int method : {1, 2})
            for (int scaind : {-1, 0, 1})
                for (int preind : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "seed " << seed << " method " << method
                                                    << " scaind " << scaind << " preind "
                                                    << preind);
                    TestEnv t;
                    int status = 0;
                    QVRLPptr lp = QVRcreateprob(t.env, &status, "extreme");
                    ASSERT_EQ(QVRcopylp(t.env, lp, n, rows, m.objsen, m.obj.data(),
                                        m.rhs.data(), m.sense.data(), c.beg.data(),
                                        c.cnt.data(), c.ind.data(), c.val.data(), m.lb.data(),
                                        m.ub.data(), m.rng.data()),
                              0);
                    QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, method);
                    QVRsetintparam(t.env, QVR_PARAM_SCAIND, scaind);
                    QVRsetintparam(t.env, QVR_PARAM_PREIND, preind);
                    ASSERT_EQ(QVRlpopt(t.env, lp), 0);
                    const int stat = QVRgetstat(t.env, lp);
                    if (stat == 1 || stat == 5) {
                        std::vector<double> x(n);
                        double obj = 0.0;
                        ASSERT_EQ(QVRgetobjval(t.env, lp, &obj), 0);
                        ASSERT_EQ(QVRgetx(t.env, lp, x.data(), 0, n - 1), 0);
                        double cx = 0.0, largest = 0.0;
                        for (int j = 0; j < n; ++j) {
                            cx += m.obj[j] * x[j];
                            largest = std::max(largest, std::fabs(m.obj[j] * x[j]));
                        }
                        EXPECT_NEAR(obj, cx, 1e-9 * std::max(1.0, largest));
                    }
                    QVRfreeprob(t.env, &lp);
                }
    }
}
