// Medium structured LPs (a hundred to a few hundred rows) solved by every LP method, with and
// without presolve, against the dual simplex on the model as given: balanced transportation
// problems (highly degenerate), set-covering relaxations, and sparse LPs with equality,
// ranged, fixed and free columns built around a known optimum (a point x*, duals pi* and
// reduced costs chosen complementary, then the costs and right-hand sides made to fit), so
// that the optimal objective is known in advance. Every optimal answer is checked against the
// model: bounds, row activities, slacks, d = c - A^T pi, c^T x and a basis of one basic
// variable per row. Each model is then re-solved warm by the primal and the dual after a
// right-hand side moves, and the warm answer checked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../env/xorshift_rng.h"
#include "../env/capture.h"

namespace {

constexpr double kInf = 1e20;

struct Rng : XorShiftRng {
    explicit Rng(uint64_t seed) : XorShiftRng(seed, 11) {}
};

struct SparseLp {
    int objsen = 1;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<std::vector<std::pair<int, double>>> cols;   // per column: (row, value)
    std::string sense;
    double known = NAN;                                       // optimum when built around one
    int rows() const { return (int)rhs.size(); }
    int ncols() const { return (int)obj.size(); }
    void add_row(char s, double b, double r = 0.0) {
        sense += s;
        rhs.push_back(b);
        rng.push_back(r);
    }
    int add_col(double c, double l, double u) {
        obj.push_back(c);
        lb.push_back(l);
        ub.push_back(u);
        cols.emplace_back();
        return ncols() - 1;
    }
};

void row_range(const SparseLp &p, int i, double *lo, double *hi) {
    const double b = p.rhs[i], w = p.rng[i];
    *lo = p.sense[i] == 'L' ? -kInf : p.sense[i] == 'R' ? std::min(b, b + w) : b;
    *hi = p.sense[i] == 'G' ? kInf : p.sense[i] == 'R' ? std::max(b, b + w) : b;
}

// Supplies equal to demands and equality rows: every basis is degenerate.
SparseLp transportation(Rng &r) {
    SparseLp p;
    const int S = r.pick(8, 20), D = r.pick(10, 30);
    std::vector<double> dem(D);
    double total = 0;
    for (double &d : dem) total += d = r.pick(1, 20);
    double left = total;
    for (int i = 0; i < S; ++i) {
        const double s = i == S - 1 ? left : std::min(left, std::floor(total / S));
        p.add_row('E', s);
        left -= s;
    }
    for (int j = 0; j < D; ++j) p.add_row('E', dem[j]);
    const int cmax = r.chance(50) ? 3 : 50;   // few cost values: many ties
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < D; ++j) {
            const int c = p.add_col(r.pick(1, cmax), 0, kInf);
            p.cols[c] = {{i, 1.0}, {S + j, 1.0}};
        }
    return p;
}

SparseLp covering(Rng &r) {
    SparseLp p;
    const int m = r.pick(80, 200), n = r.pick(m, 2 * m);
    for (int i = 0; i < m; ++i) p.add_row('G', 1);
    for (int j = 0; j < n; ++j) {
        const int c = p.add_col(r.pick(1, 4), 0, r.chance(50) ? 1 : kInf);
        std::vector<int> rows;
        for (int k = r.pick(1, 6); k > 0; --k) rows.push_back(r.pick(0, m - 1));
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int i : rows) p.cols[c].push_back({i, 1.0});
    }
    for (int i = 0; i < m; ++i) p.cols[p.add_col(30, 0, kInf)] = {{i, 1.0}};
    return p;
}

// Sparse rows of every sense around a point x*; duals pi* and reduced costs d* of the signs
// optimality needs, complementary to x*, give c = A^T pi* + d*, so c^T x* is the optimum.
SparseLp known_optimum(Rng &r) {
    SparseLp p;
    const int m = r.pick(100, 250), n = r.pick(m, m + m / 2);
    const double coefs[] = {1, -1, 2, -2, 0.5, 3, -0.5, -3, 1.5, -4};
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) {
        double l = 0, u = kInf;
        const int k = r.pick(0, 99);
        if (k < 8) l = -kInf;
        else if (k < 14) l = u = r.pick(-2, 3);
        else if (k < 40) u = r.pick(1, 8);
        else if (k < 45) l = -kInf, u = r.pick(-2, 4);
        p.add_col(0, l, u);
        const int where = r.pick(0, 2);
        if (l > -kInf && (where == 0 || u >= kInf)) x[j] = l;
        else if (u < kInf && where == 1) x[j] = u;
        else x[j] = std::min(u, (l > -kInf ? l : u < kInf ? u - 3 : -1) + 0.5 * r.pick(0, 2));
        for (int t = r.pick(1, 5); t > 0; --t) {
            const int i = r.pick(0, m - 1);
            bool dup = false;
            for (const auto &e : p.cols[j]) dup |= e.first == i;
            if (!dup) p.cols[j].push_back({i, coefs[r.pick(0, 9)]});
        }
    }
    std::vector<double> ax(m, 0.0), pi(m, 0.0);
    for (int j = 0; j < n; ++j)
        for (const auto &e : p.cols[j]) ax[e.first] += e.second * x[j];
    for (int i = 0; i < m; ++i) {
        const int k = r.pick(0, 99);
        const bool tight = r.chance(60);
        if (k < 35) {
            p.add_row('E', ax[i]);
            pi[i] = r.pick(-3, 3);
        } else if (k < 60) {
            p.add_row('L', tight ? ax[i] : ax[i] + r.pick(1, 3));
            pi[i] = tight ? -r.pick(0, 3) : 0;
        } else if (k < 80) {
            p.add_row('G', tight ? ax[i] : ax[i] - r.pick(1, 3));
            pi[i] = tight ? r.pick(0, 3) : 0;
        } else {
            // Ranged: x* at the lower end, the upper end or inside.
            const double w = r.pick(1, 4);
            const int at = r.pick(0, 2);
            p.add_row('R', at == 0 ? ax[i] : at == 1 ? ax[i] - w : ax[i] - 0.5, w);
            pi[i] = at == 0 ? r.pick(0, 3) : at == 1 ? -r.pick(0, 3) : 0;
        }
    }
    double cx = 0;
    for (int j = 0; j < n; ++j) {
        double c = 0;
        for (const auto &e : p.cols[j]) c += e.second * pi[e.first];
        const bool atl = p.lb[j] > -kInf && x[j] == p.lb[j];
        const bool atu = p.ub[j] < kInf && x[j] == p.ub[j];
        c += atl && atu ? r.pick(-3, 3) : atl ? r.pick(0, 3) : atu ? -r.pick(0, 3) : 0;
        p.obj[j] = c;
        cx += c * x[j];
    }
    p.known = cx;
    if (r.chance(50)) {
        p.objsen = -1;
        for (double &c : p.obj) c = -c;
        p.known = -cx;
    }
    return p;
}

struct Answer {
    int stat = 0;
    double obj = 0;
};

class Lp {
  public:
    explicit Lp(const SparseLp &p) : p_(p) {
        int status = 0;
        lp_ = QVRcreateprob(t_.env, &status, "medium");
        std::vector<int> beg, cnt, ind;
        std::vector<double> val;
        for (const auto &col : p.cols) {
            beg.push_back((int)ind.size());
            cnt.push_back((int)col.size());
            for (const auto &e : col) {
                ind.push_back(e.first);
                val.push_back(e.second);
            }
        }
        ind.push_back(0);
        val.push_back(0.0);
        EXPECT_EQ(QVRcopylp(t_.env, lp_, p.ncols(), p.rows(), p.objsen, p.obj.data(),
                            p.rhs.data(), p.sense.data(), beg.data(), cnt.data(), ind.data(),
                            val.data(), p.lb.data(), p.ub.data(), p.rng.data()),
                  0);
    }
    ~Lp() { QVRfreeprob(t_.env, &lp_); }
    void set(int param, int value) { QVRsetintparam(t_.env, param, value); }
    void chg_rhs(int i, double v) {
        ASSERT_EQ(QVRchgrhs(t_.env, lp_, 1, &i, &v), 0);
        p_.rhs[i] = v;
    }
    Answer solve() {
        Answer a;
        EXPECT_EQ(QVRlpopt(t_.env, lp_), 0);
        a.stat = QVRgetstat(t_.env, lp_);
        if (a.stat == 1) check(&a.obj);
        return a;
    }

  private:
    // The answer against the model itself.
    void check(double *objval) {
        const int m = p_.rows(), n = p_.ncols();
        std::vector<double> x(n), pi(m), slack(m), dj(n);
        std::vector<int> cstat(n), rstat(m);
        int stat = 0;
        ASSERT_EQ(QVRsolution(t_.env, lp_, &stat, objval, x.data(), pi.data(), slack.data(),
                              dj.data()),
                  0);
        ASSERT_EQ(QVRgetbase(t_.env, lp_, cstat.data(), rstat.data()), 0);
        const long basic = std::count(cstat.begin(), cstat.end(), 1) +
                           std::count(rstat.begin(), rstat.end(), 1);
        EXPECT_EQ(basic, m);
        std::vector<double> ax(m, 0.0), mag(m, 0.0);
        double cx = 0;
        for (int j = 0; j < n; ++j) {
            EXPECT_GE(x[j], p_.lb[j] - 1e-6) << "column " << j;
            EXPECT_LE(x[j], p_.ub[j] + 1e-6) << "column " << j;
            cx += p_.obj[j] * x[j];
            double d = p_.obj[j], dmag = std::fabs(p_.obj[j]);
            for (const auto &e : p_.cols[j]) {
                ax[e.first] += e.second * x[j];
                mag[e.first] += std::fabs(e.second * x[j]);
                d -= e.second * pi[e.first];
                dmag += std::fabs(e.second * pi[e.first]);
            }
            EXPECT_NEAR(dj[j], d, 1e-7 * (1 + dmag)) << "column " << j;
        }
        EXPECT_NEAR(*objval, cx, 1e-7 * (1 + std::fabs(cx)));
        for (int i = 0; i < m; ++i) {
            double lo, hi;
            row_range(p_, i, &lo, &hi);
            const double tol = 1e-6 * (1 + mag[i]);
            EXPECT_GE(ax[i], lo - tol) << "row " << i;
            EXPECT_LE(ax[i], hi + tol) << "row " << i;
            const double want = p_.sense[i] == 'R' ? ax[i] - p_.rhs[i] : p_.rhs[i] - ax[i];
            EXPECT_NEAR(slack[i], want, 1e-7 * (1 + mag[i] + std::fabs(p_.rhs[i]))) << "row " << i;
        }
    }

    TestEnv t_;
    QVRLPptr lp_ = nullptr;
    SparseLp p_;
};

struct Method {
    int lpmethod, preind;
};

}   // namespace

TEST(MediumLps, EveryMethodAgreesAndPassesTheModelsChecks) {
    const Method methods[] = {{1, 0}, {1, 1}, {2, 1}, {5, 0}, {5, 1}, {6, 0}, {6, 1}, {4, 0},
                              {4, 1}};
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        Rng r(seed);
        const SparseLp p = seed % 3 == 1 ? transportation(r) : seed % 3 == 2 ? covering(r)
                                                                            : known_optimum(r);
        SCOPED_TRACE("seed " + std::to_string(seed));
        Lp ref(p);
        ref.set(QVR_PARAM_LPMETHOD, 2);
        ref.set(QVR_PARAM_PREIND, 0);
        const Answer want = ref.solve();
        ASSERT_EQ(want.stat, 1);
        if (!std::isnan(p.known)) {
            EXPECT_NEAR(want.obj, p.known, 1e-6 * (1 + std::fabs(p.known)));
        }
        for (const Method &mt : methods) {
            SCOPED_TRACE("method " + std::to_string(mt.lpmethod) + " presolve " +
                         std::to_string(mt.preind));
            Lp lp(p);
            lp.set(QVR_PARAM_LPMETHOD, mt.lpmethod);
            lp.set(QVR_PARAM_PREIND, mt.preind);
            lp.set(QVR_PARAM_THREADS, mt.lpmethod == 6 ? 2 : 1);
            const Answer a = lp.solve();
            ASSERT_EQ(a.stat, 1);
            EXPECT_NEAR(a.obj, want.obj, 1e-6 * (1 + std::fabs(want.obj)));
        }
        // Warm re-solves after a right-hand side moves, against a cold solve of the changed
        // model; ranged rows first, where the row's slack comes from two logicals.
        for (const int warm : {1, 2}) {
            SCOPED_TRACE(warm == 1 ? "warm primal" : "warm dual");
            Lp lp(p);
            lp.set(QVR_PARAM_PREIND, 0);
            lp.set(QVR_PARAM_LPMETHOD, 2);
            ASSERT_EQ(lp.solve().stat, 1);
            SparseLp q = p;
            for (int k = 0; k < 3; ++k) {
                int i = r.pick(0, q.rows() - 1);
                for (int t = 0; t < q.rows() && q.sense[i] != 'R'; ++t) i = (i + 1) % q.rows();
                // A ranged row's range moves by its width: an end x* sat at becomes the other.
                const double v = q.rhs[i] + (q.sense[i] == 'R' ? (r.chance(50) ? -1 : 1) * q.rng[i]
                                             : q.sense[i] == 'E' ? 0 : r.pick(-2, 2));
                lp.chg_rhs(i, v);
                q.rhs[i] = v;
                lp.set(QVR_PARAM_LPMETHOD, warm);
                const Answer a = lp.solve();
                Lp cold(q);
                cold.set(QVR_PARAM_LPMETHOD, 2);
                cold.set(QVR_PARAM_PREIND, 0);
                const Answer b = cold.solve();
                ASSERT_EQ(a.stat, b.stat);
                if (b.stat == 1) {
                    EXPECT_NEAR(a.obj, b.obj, 1e-6 * (1 + std::fabs(b.obj)));
                }
            }
        }
    }
}
