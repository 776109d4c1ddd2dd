// Small random LPs whose reductions move constants into the objective (fixed columns, singleton
// rows, doubleton equalities, free column singletons), maximised and minimised. The reduced
// problem is cloned, so that a problem carries an objective offset of its own, and solved by
// every LP method with and without presolve: each answer must be c^T x plus the offset, the
// same through QVRgetobjval and QVRsolution, and the optimum of the model it came from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/dense_columns.h"
#include "../env/xorshift_rng.h"

namespace {

constexpr double kInf = 1e20;

struct OffsetLp {
    int objsen = 1;
    std::vector<double> obj, lb, ub, rhs;
    std::vector<std::vector<double>> rows;
    std::string sense;
};

// Rows are built around an integral point within the bounds, so every model is feasible and,
// with its free column tied to an equality of bounded columns, bounded.
OffsetLp make_lp(uint64_t seed) {
    XorShiftRng r(seed, 37);
    OffsetLp m;
    const int n = r.pick(6, 12), rows = r.pick(4, 8);
    m.objsen = r.chance(50) ? 1 : -1;
    std::vector<double> x(n + 1);
    for (int j = 0; j < n; ++j) {
        m.obj.push_back(r.pick(-5, 5));
        if (r.chance(20)) {
            m.lb.push_back(r.pick(-3, 3));
            m.ub.push_back(m.lb.back());
        } else {
            m.lb.push_back(-r.pick(0, 4));
            m.ub.push_back(m.lb.back() + r.pick(1, 6));
        }
        x[j] = r.pick((int)m.lb[j], (int)m.ub[j]);
    }
    m.rows.assign(rows, std::vector<double>(n + 1, 0.0));
    for (int i = 0; i < rows; ++i) {
        const int kind = r.pick(0, 7);
        const int count = kind == 0 ? 1 : kind == 1 ? 2 : r.pick(3, 6);
        for (int t = 0; t < count; ++t) {
            const double a = r.pick(-4, 4);
            m.rows[i][r.pick(0, n - 1)] = a == 0 ? 1 : a;
        }
        double ax = 0;
        for (int j = 0; j < n; ++j) ax += m.rows[i][j] * x[j];
        m.sense += kind == 1 ? 'E' : "LGE"[r.pick(0, 2)];
        m.rhs.push_back(m.sense[i] == 'L' ? ax + r.pick(0, 3) : m.sense[i] == 'G' ? ax - r.pick(0, 3) : ax);
    }
    // A free column singleton in an equality row.
    const int i = r.pick(0, rows - 1);
    m.obj.push_back(r.pick(-3, 3));
    m.lb.push_back(-kInf);
    m.ub.push_back(kInf);
    m.rows[i][n] = r.pick(1, 3);
    x[n] = r.pick(-2, 2);
    m.sense[i] = 'E';
    m.rhs[i] = 0;
    for (int j = 0; j <= n; ++j) m.rhs[i] += m.rows[i][j] * x[j];
    return m;
}

QVRLPptr load(QVRENVptr env, const OffsetLp &m) {
    const int n = (int)m.obj.size(), rows = (int)m.rows.size();
    DenseColumns c = dense_columns(m.rows, rows, n);
    c.ind.push_back(0);
    c.val.push_back(0.0);
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "offset");
    if (lp && QVRcopylp(env, lp, n, rows, m.objsen, m.obj.data(), m.rhs.data(), m.sense.data(),
                        c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), m.lb.data(),
                        m.ub.data(), nullptr) != 0)
        QVRfreeprob(env, &lp);
    return lp;
}

// Solves by the current method; on an optimum checks the objective against c^T x + offset.
int solve(QVRENVptr env, QVRLPptr lp, double *objval) {
    EXPECT_EQ(QVRlpopt(env, lp), 0);
    const int stat = QVRgetstat(env, lp);
    if (stat != 1) return stat;
    const int n = QVRgetnumcols(env, lp);
    std::vector<double> x(n), c(n);
    double offset = 0.0, z, from_solution = 0.0;
    int lpstat = 0;
    EXPECT_EQ(QVRgetx(env, lp, x.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetobj(env, lp, c.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetobjoffset(env, lp, &offset), 0);
    EXPECT_EQ(QVRgetobjval(env, lp, objval), 0);
    EXPECT_EQ(QVRsolution(env, lp, &lpstat, &from_solution, nullptr, nullptr, nullptr, nullptr), 0);
    z = offset;
    for (int j = 0; j < n; ++j) z += c[j] * x[j];
    EXPECT_NEAR(*objval, z, 1e-7 * (1 + std::fabs(z)));
    EXPECT_EQ(from_solution, *objval);
    return stat;
}

}  // namespace

TEST(ObjectiveOffsetRandom, ReducedProblemsKeepTheirConstantOnEveryRoad) {
    TestEnv t;
    QVRENVptr env = t.env;
    int with_offset = 0;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const OffsetLp m = make_lp(seed);
        QVRsetintparam(env, QVR_PARAM_PREIND, 0);
        QVRsetintparam(env, QVR_PARAM_LPMETHOD, 2);
        QVRLPptr lp = load(env, m);
        ASSERT_NE(lp, nullptr);
        double want = 0.0;
        ASSERT_EQ(solve(env, lp, &want), 1);
        QVRsetintparam(env, QVR_PARAM_PREIND, 1);
        QVRsetintparam(env, QVR_PARAM_REDUCE, 3);
        ASSERT_EQ(QVRpresolve(env, lp, 2), 0);
        QVRLPptr red = nullptr;
        ASSERT_EQ(QVRgetredlp(env, lp, &red), 0);
        if (red && QVRgetnumcols(env, red) > 0) {
            int status = 0;
            QVRLPptr clone = QVRcloneprob(env, red, &status);
            ASSERT_NE(clone, nullptr);
            double offset = 0.0;
            QVRgetobjoffset(env, clone, &offset);
            with_offset += offset != 0.0;
            for (int preind = 0; preind <= 1; ++preind)
                for (int method : {1, 2, 4, 5, 6}) {
                    SCOPED_TRACE(testing::Message() << "PREIND " << preind << " method " << method);
                    QVRsetintparam(env, QVR_PARAM_PREIND, preind);
                    QVRsetintparam(env, QVR_PARAM_LPMETHOD, method);
                    QVRLPptr copy = QVRcloneprob(env, clone, &status);
                    ASSERT_NE(copy, nullptr);
                    double got = 0.0;
                    EXPECT_EQ(solve(env, copy, &got), 1);
                    EXPECT_NEAR(got, want, 1e-6 * (1 + std::fabs(want)));
                    QVRfreeprob(env, &copy);
                }
            QVRfreeprob(env, &clone);
        }
        QVRfreeprob(env, &lp);
    }
    // The models exercise the road: many reduced problems carry a constant.
    EXPECT_GT(with_offset, 40);
}
