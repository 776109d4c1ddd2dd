// The barrier optimiser on QPs: a separable Q straight into the iteration, a general Q through
// its separation in presolve, the crossover by the QP simplex, continued runs and the starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/qps_constant.h"
#include "../env/capture.h"
#include "qovra.h"

namespace {

// A QP in an environment whose results, warning and error channels are captured.
struct BarQp : CapturedEnv {
    QVRLPptr lp = nullptr;
    explicit BarQp(int n) {
        int status = 0;
        lp = QVRcreateprob(env, &status, "barqp");
        std::vector<double> zero(n, 0.0), inf(n, 1e20);
        QVRnewcols(env, lp, n, zero.data(), zero.data(), inf.data(), nullptr, nullptr);
    }
    ~BarQp() { QVRfreeprob(env, &lp); }
    void set(int param, int value) { ASSERT_EQ(QVRsetintparam(env, param, value), 0); }
    int stat() { return QVRgetstat(env, lp); }
    double obj() {
        double v = 0.0;
        QVRgetobjval(env, lp, &v);
        return v;
    }
    std::vector<double> x() {
        std::vector<double> v(QVRgetnumcols(env, lp));
        QVRgetx(env, lp, v.data(), 0, (int)v.size() - 1);
        return v;
    }
    bool has_basis() {
        std::vector<int> c(QVRgetnumcols(env, lp)), r(QVRgetnumrows(env, lp) + 1);
        return QVRgetbase(env, lp, c.data(), r.data()) == 0;
    }
};

// TINYQP: min x1^2 + x1 x2 + x2^2 subject to x1 + x2 >= 1, x >= 0, with Q = [[2,1],[1,2]]
// (the objective is half of x'Qx): a Q not held separable, optimum 0.75 at (0.5, 0.5).
// With flip, Q = [[1,2],[2,1]], which is not positive semi-definite.
void make_tinyqp(BarQp &p, bool indefinite = false) {
    double rhs = 1.0, val[2] = {1.0, 1.0};
    char sense = 'G';
    int beg = 0, ind[2] = {0, 1};
    ASSERT_EQ(QVRaddrows(p.env, p.lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    int qbeg[2] = {0, 2}, qcnt[2] = {2, 2}, qind[4] = {0, 1, 0, 1};
    double qval[4] = {2, 1, 1, 2};
    if (indefinite) {
        qval[0] = qval[3] = 1;
        qval[1] = qval[2] = 2;
    }
    ASSERT_EQ(QVRcopyquad(p.env, p.lp, qbeg, qcnt, qind, qval), 0);
}

void expect_tiny_optimum(BarQp &p, double tol) {
    EXPECT_EQ(p.stat(), 1);
    EXPECT_NEAR(p.obj(), 0.75, tol);
    const std::vector<double> x = p.x();
    EXPECT_NEAR(x[0], 0.5, std::max(tol, 1e-6));
    EXPECT_NEAR(x[1], 0.5, std::max(tol, 1e-6));
}

TEST(QpBarrier, TinyQpByTheBarrierWithAndWithoutPresolve) {
    for (int preind : {0, 1}) {
        SCOPED_TRACE(preind);
        BarQp p(2);
        make_tinyqp(p);
        p.set(QVR_PARAM_PREIND, preind);
        ASSERT_EQ(QVRbaropt(p.env, p.lp), 0);
        expect_tiny_optimum(p, 1e-6);
        EXPECT_EQ(QVRgetmethod(p.env, p.lp), 4);
        EXPECT_GE(QVRgetbaritcnt(p.env, p.lp), 1);
        EXPECT_FALSE(p.has_basis());
        EXPECT_EQ(p.errors.all(), "QOVRA Error  1262: No basis exists.\n");
    }
}

}  // namespace
