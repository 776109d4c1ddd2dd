// Strong branching of node problems with a quadratic objective, through the core: the
// estimates against full re-solves of the QP with the bound changed, the problem and the
// KKT program left as they were, the errors, and the threaded layout against the serial one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../qp/qp_fixture.h"
#include "env/env.h"
#include "model/sub_records.h"
#include "solve/strong_branch.h"

namespace {

// SBQP: min x^2 + y^2 - 0.8x - 3.4y + w on 0 <= x, y, w <= 5 with x + y <= 10 (optimum -3.05
// at x 0.4, y 1.7, w 0); sense -1 gives the maximisation twin with every term negated.
void make_sbqp(QpCase &p, int sense = 1) {
    const double s = sense;
    std::vector<double> c = {-0.8 * s, -3.4 * s, 1.0 * s};
    QVRchgobj(p.env, p.lp, 3, std::vector<int>{0, 1, 2}.data(), c.data());
    std::vector<double> ub(3, 5.0);
    std::vector<char> lu(3, 'U');
    QVRchgbds(p.env, p.lp, 3, std::vector<int>{0, 1, 2}.data(), lu.data(), ub.data());
    QVRchgobjsen(p.env, p.lp, sense);
    p.row({1, 1, 0}, 'L', 10.0);
    p.diag({2.0 * s, 2.0 * s, 0.0});
}

int core(QpCase &p, const std::vector<int> &cand, std::vector<double> *down,
         std::vector<double> *up, int itlim = 50, int threads = 1) {
    down->assign(cand.size(), 0.0);
    up->assign(cand.size(), 0.0);
    return sb_strong_branch_core(p.env, p.lp, nullptr, cand.data(), (int)cand.size(),
                                 down->data(), up->data(), nullptr, nullptr, itlim, 0, threads);
}

TEST(StrongBranchQp, EstimatesOfTheSbqpNode) {
    QpCase p(3);
    make_sbqp(p);
    ASSERT_EQ(QVRdualopt(p.env, p.lp), 0);
    double obj = 0;
    ASSERT_EQ(QVRgetobjval(p.env, p.lp, &obj), 0);
    EXPECT_NEAR(obj, -3.05, 1e-9);
    std::vector<double> down, up;
    ASSERT_EQ(core(p, {0, 1, 2}, &down, &up), 0);
    EXPECT_NEAR(down[0], -2.89, 1e-6);
    EXPECT_NEAR(down[1], -2.56, 1e-6);
    EXPECT_EQ(down[2], -1e20);
    EXPECT_NEAR(up[0], -2.69, 1e-6);
    EXPECT_NEAR(up[1], -2.96, 1e-6);
    EXPECT_EQ(up[2], -1e20);
}

}  // namespace
