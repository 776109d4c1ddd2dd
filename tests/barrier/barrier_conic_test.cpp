// The barrier for quadratic constraints: the cone algebra and scaling on random interior
// points, the cone step, interiority, and whole runs of the iteration loop (the factor in core
// and out of core) on small second-order cone problems whose cones come from quadratic
// constraints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/scratch_dir.h"
#include "barrier_fixture.h"
#include "barrier/bar_qcp.h"
#include "env/memory.h"
#include "linalg/chol_factor.h"
#include "model/model.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "solve/bar_opt.h"

namespace {

struct ConeSpec {
    int objsen;
    std::vector<double> obj, rhs, lb, ub;
    std::vector<char> sense;
    std::vector<std::vector<std::pair<int, double>>> cols;
    std::vector<std::vector<int>> cones;   // head first
    double offset = 0.0;
    std::vector<double> rng = {};   // ranges of 'R' rows; empty for none
};

// The problem of s with its cones as quadratic constraints sum body^2 - head^2 <= 0.
QVRLPptr cone_problem(QVRENVptr env, const ConeSpec &s) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "c");
    const int n = (int)s.obj.size(), m = (int)s.rhs.size();
    PackedColumns a(s.cols);
    // The copy wants its arrays even without rows or entries.
    std::vector<double> rhs = s.rhs;
    std::vector<char> sense = s.sense;
    rhs.push_back(0.0);
    sense.push_back('E');
    a.ind.push_back(0);
    a.val.push_back(0.0);
    std::vector<double> rng = s.rng;
    if (!rng.empty()) rng.push_back(0.0);
    EXPECT_EQ(QVRcopylp(env, lp, n, m, s.objsen, s.obj.data(), rhs.data(), sense.data(),
                        a.beg.data(), a.cnt.data(), a.ind.data(), a.val.data(), s.lb.data(),
                        s.ub.data(), rng.empty() ? nullptr : rng.data()),
              0);
    EXPECT_EQ(lp_make_current(env, lp), 0);
    QConstraintSet *set = nullptr;
    EXPECT_EQ(qc_set_create(&set), 0);
    for (const auto &cone : s.cones) {
        std::vector<double> coef(cone.size(), 1.0);
        coef[0] = -1.0;
        EXPECT_EQ(qc_append(set, 0, (int)cone.size(), 0.0, 'L', nullptr, nullptr, cone.data(),
                            cone.data(), coef.data(), nullptr),
                  0);
    }
    lp->qconstrs = set;
    return lp;
}

// The barrier record of a conic problem made as the conic set-up makes it: the row-wise copy,
// the factor's structure with each cone's rows joined (rows left in their order), the point
// and the conic work.
struct ConicFixture {
    ResultsEnv t;
    QVRLPptr lp = nullptr;
    BarrierData *bd = nullptr;
    BarMatrix a{};
    explicit ConicFixture(const ConeSpec &s) {
        lp = cone_problem(t.env, s);
        const int m = (int)s.rhs.size();
        EXPECT_EQ(bar_create(t.env, lp, &bd), 0);
        BarrierProblem *bp = bd->problem;
        bp->obj_constant = s.offset;
        bp->cone_mode = 2;
        EXPECT_EQ(bar_rowwise_alloc(bp), 0);
        bar_rowwise_build(bp);
        bar_matrix_view(bp, &a);
        EXPECT_EQ(chol_factor_create(t.env, &bd->factor, m, m, 1), 0);
        for (int i = 0; i < m; ++i) bd->factor->perm[i] = i;
        EXPECT_EQ(chol_symbolic_normal(t.env, &a, nullptr, bd->factor, false, 1, nullptr), 0);
        bar_rowwise_build(bp);
        EXPECT_EQ(bar_alloc_iterate(bd), 0);
        EXPECT_EQ(bar_alloc_work(t.env, bd, 1), 0);
        EXPECT_EQ(bar_qcp_cone_rows(t.env, bd), 0);
    }
    ~ConicFixture() { QVRfreeprob(t.env, &lp); }
    int run(double *objective) {
        int pf = 0, df = 0, iters = 0;
        return bar_qcp_iterate_loop(t.env, bd, 0, objective, &pf, &df, &iters, 0.0, 1e75);
    }
    // The primal point with its row order and tau taken out.
    double x(int j) const { return bd->iterate->x[j] / bd->iterate->tau; }
};

// max x + y subject to t = 2 and t >= ||(x, y)||, every column free.
ConeSpec disc() {
    return ConeSpec{-1,       {1, 1, 0},     {2},  {-1e20, -1e20, -1e20},
                    {1e20, 1e20, 1e20},      {'E'}, {{}, {}, {{0, 1}}},
                    {{2, 0, 1}}};
}

// Random points strictly inside the cones of disc() (and positive elsewhere).
void random_interior(const BarrierProblem *bp, std::mt19937 &rng, double *v) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const int npos = bp->nall + bp->m;
    for (int j = 0; j < npos; ++j) v[j] = std::fabs(u(rng)) + 0.1;
    for (int k = 0; k < bp->ncones; ++k) {
        const int *memb = bp->cone_memb + bp->cone_beg[k];
        const int cnt = bp->cone_beg[k + 1] - bp->cone_beg[k];
        double body = 0.0;
        for (int t = 1; t < cnt; ++t) {
            v[memb[t]] = u(rng);
            body += v[memb[t]] * v[memb[t]];
        }
        v[memb[0]] = std::sqrt(body) + 0.05 + std::fabs(u(rng));
    }
}

TEST(ConeAlgebra, DivideInvertsProductAndScalingMapsXAndZTogether) {
    ConicFixture f(disc());
    const BarrierProblem *bp = f.bd->problem;
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *bw = f.bd->work;
    const int npos = bp->nall + bp->m, n = bp->nall;   // the 'E' row's slack is no variable
    std::mt19937 rng(7);
    std::vector<double> u(npos), v(npos), p(npos), back(npos), wx(npos), wiz(npos), s(npos);
    for (int trial = 0; trial < 20; ++trial) {
        random_interior(bp, rng, u.data());
        random_interior(bp, rng, v.data());
        cone_jordan_product(bp, bw, v.data(), u.data(), p.data());
        cone_jordan_divide(bp, bw, v.data(), p.data(), back.data());
        for (int j = 0; j < n; ++j) EXPECT_NEAR(back[j], u[j], 1e-12 * (1 + std::fabs(u[j])));
        random_interior(bp, rng, it->x);
        random_interior(bp, rng, it->z);
        bar_qcp_cone_interior(bp, it, bw);
        ASSERT_EQ(bar_qcp_nt_scaling(f.t.env, f.bd), 0);
        const int h = 2;   // the head of the one cone
        const double *w = bw->cone.w;
        EXPECT_NEAR(w[h] * w[h] - w[0] * w[0] - w[1] * w[1], 1.0, 1e-12);
        cone_apply_w(bp, bw, it->x, wx.data());
        cone_apply_winv(bp, bw, s.data(), it->z, wiz.data());
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(wx[j], wiz[j], 1e-12 * (1 + std::fabs(wx[j]))) << j;
        // W^2 and W^-2 undo each other.
        cone_apply_w2(bp, bw, u.data(), p.data());
        cone_apply_winv2(bp, bw, s.data(), p.data(), back.data());
        for (int j = 0; j < n; ++j) EXPECT_NEAR(back[j], u[j], 1e-11 * (1 + std::fabs(u[j])));
    }
}

TEST(ConeAlgebra, QuadStepTable) {
    struct Case {
        const char *name;
        double a, b, want;
    } cases[] = {
        {"linear root", 0.0, -2.0, 0.5 * 0.9999999999},
        {"two positive roots", 2.0, -3.0, 0.5 * 0.9999999999},   // 1 - 3r + 2r^2: 0.5, 1
        {"no positive root", 1.0, 1.0, 1.2 * 0.9999999999},
        {"no real root", 1.0, 0.0, 1.2 * 0.9999999999},
        {"root beyond 1.2", 0.0, -0.5, 1.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(cone_quad_step(c.a, c.b), c.want);
    }
    // Rounding at a double root: the back-off leaves the quadratic non-negative.
    const double a = 1.0 / 9.0, b = -2.0 / 3.0;   // (1 - r/3)^2, root 3: capped at 1.2
    EXPECT_EQ(cone_quad_step(a, b), 1.2);
    const double r = cone_quad_step(1e20, -2e10);   // (1 - 1e10 r)^2, root 1e-10
    EXPECT_GE(1.0 - 2e10 * r + 1e20 * r * r, 0.0);
    EXPECT_LE(r, 1e-10);
}

// A direction that carries a cone's vector past the apex keeps det positive all the way (the
// quadratic of the step has no real root) but ends in the negative cone: the step stops
// before the head turns negative. And a cone problem without rows, whose directions do that
// from the apex start, is found unbounded.
TEST(ConeAlgebra, StepStopsAtTheApex) {
    ConicFixture f(disc());
    const BarrierProblem *bp = f.bd->problem;
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *bw = f.bd->work;
    const double z[3] = {0.3, -0.2, 1.0};   // body, body, head
    const double w[3] = {0.2, 0.1, 1.0};
    for (int j = 0; j < 3; ++j) {
        it->x[j] = w[j];
        it->z[j] = z[j];
        bw->dx[j] = 0.0;
        bw->dz[j] = -1.002 * z[j];   // through the apex just before a step of 1
    }
    bw->dz[0] += 1e-9;
    it->tau = it->kappa = 1.0;
    bw->dtau = bw->dkappa = 0.0;
    double step = 0.0;
    bar_qcp_step_to_boundary(bp, it, bw, &step);
    EXPECT_GT(step, 0.99);
    EXPECT_GE(it->z[2] + step * bw->dz[2], 0.0);

    ResultsEnv t;
    ConeSpec s{1, {0.3, -0.2, -1.0}, {}, {-1e20, -1e20, -1e20}, {1e20, 1e20, 1e20}, {},
               {{}, {}, {}}, {{2, 0, 1}}};   // min -t + 0.3 x - 0.2 y, t >= ||(x, y)||
    QVRLPptr lp = cone_problem(t.env, s);
    ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
    EXPECT_EQ(lp->status, BAR_DUAL_INFEASIBLE);
    QVRfreeprob(t.env, &lp);
}

TEST(ConeAlgebra, InteriorPushesBoundaryAndZeroVectorsInside) {
    ConicFixture f(disc());
    const BarrierProblem *bp = f.bd->problem;
    BarrierIterate *it = f.bd->iterate;
    it->x[0] = 3.0;   // on the boundary: head 5 = ||(3, 4)||
    it->x[1] = 4.0;
    it->x[2] = 5.0;
    for (int j = 0; j < 3; ++j) it->z[j] = 0.0;
    bar_qcp_cone_interior(bp, it, f.bd->work);
    EXPECT_EQ(it->x[2], 5.0);
    EXPECT_EQ(it->x[0], 3.0 * 0.9999999999);
    EXPECT_EQ(it->x[1], 4.0 * 0.9999999999);
    EXPECT_GT(f.bd->work->cone.detx[0], 0.0);
    EXPECT_GE(it->z[2], 1e-15);
    EXPECT_GE(f.bd->work->cone.detz[0], 1e-30);
}

TEST(ConicBarrier, NormalColumnsMatchAWInverseSquaredAt) {
    // Two rows over a cone (t; x, y) and a linear column: the loaded matrix against
    // A W^-2 A' formed column by column through the operators.
    ConeSpec s{1, {0, 0, 0, 1}, {1, 2}, {-1e20, -1e20, -1e20, 0}, {1e20, 1e20, 1e20, 1e20},
               {'L', 'E'}, {{{0, 1}, {1, 2}}, {{1, 3}}, {{0, 1}}, {{0, 1}, {1, 1}}},
               {{2, 0, 1}}};
    ConicFixture f(s);
    const BarrierProblem *bp = f.bd->problem;
    BarrierIterate *it = f.bd->iterate;
    BarrierWork *bw = f.bd->work;
    std::mt19937 rng(3);
    random_interior(bp, rng, it->x);
    random_interior(bp, rng, it->z);
    bar_qcp_cone_interior(bp, it, bw);
    bar_qcp_nt_scaling(f.t.env, f.bd);
    bar_qcp_rank_one(f.t.env, bp, bw);
    const int m = 2, npos = 6;
    std::vector<double> e(m), col(npos), wcol(npos), scratch(npos), prod(m);
    for (int i = 0; i < m; ++i) {
        std::vector<double> v(m, 0.0);
        bar_qcp_normal_column(f.bd, i, v.data());
        for (int r = 0; r < m; ++r) e[r] = r == i ? 1.0 : 0.0;
        bar_mult_aty(bp, e.data(), col.data());
        cone_apply_winv2(bp, bw, scratch.data(), col.data(), wcol.data());
        bar_mult_ax(bp, wcol.data(), prod.data());
        for (int r = i; r < m; ++r) EXPECT_NEAR(v[r], prod[r], 1e-12 * (1 + std::fabs(prod[r])));
    }
}

TEST(ConicBarrier, SolvesTheDiscToOptimality) {
    for (int alg : {0, 3}) {
        SCOPED_TRACE(alg);
        ConicFixture f(disc());
        QVRsetintparam(f.t.env, QVR_PARAM_BARALG, alg);
        f.bd->work->variant = alg == 3 ? 0 : 1;
        double obj = 0.0;
        ASSERT_EQ(f.run(&obj), BAR_OPTIMAL);
        EXPECT_NEAR(f.x(0), std::sqrt(2.0), 1e-6);
        EXPECT_NEAR(f.x(1), std::sqrt(2.0), 1e-6);
        EXPECT_NEAR(obj, 2.0 * std::sqrt(2.0), 1e-6);
        if (alg == 3) {
            EXPECT_EQ(f.bd->iterate->tau, 1.0);
            EXPECT_EQ(f.bd->iterate->kappa, 0.0);
        }
    }
}

TEST(ConicBarrier, ConeOfOneMemberAndNoConesSolveTheirLinearPrograms) {
    // min x1 + x2, x1 + 2 x2 >= 2, 3 x1 + x2 >= 3: optimum 1.4 at (0.8, 0.6).
    const ConeSpec lp{1, {1, 1}, {2, 3}, {0, 0}, {1e20, 1e20}, {'G', 'G'},
                      {{{0, 1}, {1, 3}}, {{0, 2}, {1, 1}}}, {}};
    ConeSpec single = lp;   // x1 free but the head of a cone of its own
    single.lb[0] = -1e20;
    single.cones = {{0}};
    for (const ConeSpec &s : {lp, single}) {
        ConicFixture f(s);
        double obj = 0.0;
        ASSERT_EQ(f.run(&obj), BAR_OPTIMAL);
        EXPECT_NEAR(obj, 1.4, 1e-6);
        EXPECT_NEAR(f.x(0), 0.8, 1e-5);
        EXPECT_NEAR(f.x(1), 0.6, 1e-5);
    }
}

TEST(ConicBarrier, LimitsAndObjectiveRange) {
    {   // No iteration allowed: the recentred start is the answer.
        ConicFixture f(disc());
        QVRsetintparam(f.t.env, QVR_PARAM_BARITLIM, 0);
        QVRsetintparam(f.t.env, QVR_PARAM_BARDISPLAY, 1);
        double obj = 0.0;
        EXPECT_EQ(f.run(&obj), BAR_ITERATION_LIMIT);
        EXPECT_NE(f.t.results.all().find(" Barrier iteration limit exceeded.\n"), std::string::npos);
        EXPECT_EQ(f.bd->iterate->iter, 0);
    }
    {   // A maximisation whose dual objective plus offset lies below -BAROBJRNG.
        ConeSpec s = disc();
        s.offset = -1e6;
        ConicFixture f(s);
        QVRsetdblparam(f.t.env, QVR_PARAM_BAROBJRNG, 1e3);
        double obj = 0.0;
        EXPECT_EQ(f.run(&obj), BAR_DUAL_OBJ_LIMIT);
    }
}

// Cones t_k >= ||(u_k, v_k)|| with u_k + 2 v_k >= k + 1 and one row sum u_k = 1 over every
// cone: min sum t_k.
ConeSpec many_cones(int count) {
    ConeSpec s{1, {}, {}, {}, {}, {}, {}, {}};
    for (int k = 0; k < count; ++k) {
        const int t = 3 * k;
        s.obj.insert(s.obj.end(), {1, 0, 0});
        s.cols.push_back({});
        s.cols.push_back({{k, 1.0}, {count, 1.0}});
        s.cols.push_back({{k, 2.0}});
        s.cones.push_back({t, t + 1, t + 2});
        s.rhs.push_back(k + 1.0);
        s.sense.push_back('G');
    }
    s.rhs.push_back(1.0);
    s.sense.push_back('E');
    s.lb.assign(s.obj.size(), -1e20);
    s.ub.assign(s.obj.size(), 1e20);
    return s;
}

TEST(ConicDriver, StoresTheSolutionAndContinuesAfterALimit) {
    ResultsEnv t;
    QVRLPptr lp = cone_problem(t.env, disc());
    QVRsetintparam(t.env, QVR_PARAM_BARITLIM, 3);
    ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
    EXPECT_EQ(lp->status, BAR_ITERATION_LIMIT);
    ASSERT_NE(lp->barrier, nullptr);   // kept for a continued run
    EXPECT_EQ(lp->solution->bar_itcnt, 3);
    QVRsetintparam(t.env, QVR_PARAM_ADVIND, 1);
    QVRsetintparam(t.env, QVR_PARAM_BARITLIM, 1000);
    ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
    EXPECT_EQ(lp->status, BAR_OPTIMAL);
    EXPECT_EQ(lp->barrier, nullptr);
    EXPECT_GT(lp->solution->bar_itcnt, 3);
    EXPECT_NEAR(lp->solution->x[0], std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(lp->solution->x[1], std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(lp->solution->objval, 2.0 * std::sqrt(2.0), 1e-6);
    QVRfreeprob(t.env, &lp);
}

TEST(ConicDriver, OrderedRowsAndThreadsGiveOneAnswer) {
    std::vector<double> first;
    for (int threads : {1, 2}) {
        ResultsEnv t;
        QVRsetintparam(t.env, QVR_PARAM_BARTHREADS, threads);
        QVRLPptr lp = cone_problem(t.env, many_cones(12));
        ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
        ASSERT_EQ(lp->status, BAR_OPTIMAL);
        const int n = 36;
        std::vector<double> x(lp->solution->x, lp->solution->x + n);
        // Every cone is tight at the optimum and the rows hold, to the run's tolerance.
        for (int k = 0; k < 12; ++k) {
            const double tk = x[3 * k], u = x[3 * k + 1], v = x[3 * k + 2];
            EXPECT_NEAR(tk, std::sqrt(u * u + v * v), 1e-4);
            EXPECT_GE(u + 2 * v, k + 1.0 - 1e-4);
        }
        double sum = 0.0;
        for (int k = 0; k < 12; ++k) sum += x[3 * k + 1];
        EXPECT_NEAR(sum, 1.0, 1e-4);   // to the default tolerance of 1e-6 relative
        if (first.empty())
            first = x;
        else
            EXPECT_EQ(x, first);   // bit for bit
        QVRfreeprob(t.env, &lp);
    }
}

// Optimise c'x over the ball ||x - centre|| <= r: x are linear columns with bounds lb, the
// body u = x - centre and the head t = r are the cone's.
ConeSpec ball(int objsen, const std::vector<double> &c, const std::vector<double> &centre,
              double r, const std::vector<double> &lb) {
    const int n = (int)c.size();
    ConeSpec s{objsen, c, {}, lb, std::vector<double>(n, 1e20), {}, {}, {}};
    for (int j = 0; j < n; ++j) s.cols.push_back({{j, 1.0}});
    std::vector<int> cone{2 * n};
    for (int j = 0; j < n; ++j) {
        s.obj.push_back(0.0);
        s.lb.push_back(-1e20);
        s.ub.push_back(1e20);
        s.cols.push_back({{j, -1.0}});
        s.rhs.push_back(centre[j]);
        s.sense.push_back('E');
        cone.push_back(n + j);
    }
    s.obj.push_back(0.0);
    s.lb.push_back(-1e20);
    s.ub.push_back(1e20);
    s.cols.push_back({{n, 1.0}});
    s.rhs.push_back(r);
    s.sense.push_back('E');
    s.cones = {cone};
    return s;
}

// Free columns outside the cones have no dual of their own: the optimum over a ball is
// centre - r c/|c| (+ when maximising) at every scale. The objective is flat along the sphere
// there, so the point is held to about the square root of the run's tolerance.
TEST(ConicDriver, FreeColumnsOutsideTheConesReachTheBallOptimum) {
    struct Case {
        const char *name;
        int objsen;
        std::vector<double> c, centre;
        double r;
    } cases[] = {
        {"one column", 1, {1}, {0}, 1},
        {"three columns", 1, {1, -2, 0.5}, {1, 2, -3}, 2},
        {"maximise", -1, {3, 4}, {-1, 5}, 0.5},
        {"small ball, large costs", 1, {2e3, -1e3}, {4e-3, 1e-3}, 1e-3},
        {"large ball, small costs", -1, {1e-3, 3e-3, -2e-3}, {100, -50, 10}, 1e3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ResultsEnv t;
        const int n = (int)k.c.size();
        QVRLPptr lp = cone_problem(t.env, ball(k.objsen, k.c, k.centre, k.r,
                                               std::vector<double>(n, -1e20)));
        ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
        ASSERT_EQ(lp->status, BAR_OPTIMAL);
        double norm = 0.0, cx0 = 0.0, cmax = 0.0;
        for (int j = 0; j < n; ++j) {
            norm += k.c[j] * k.c[j];
            cx0 += k.c[j] * k.centre[j];
            cmax = std::max(cmax, std::fabs(k.c[j]));
        }
        norm = std::sqrt(norm);
        const double *x = lp->solution->x;
        for (int j = 0; j < n; ++j) {
            const double want = k.centre[j] - k.objsen * k.r * k.c[j] / norm;
            EXPECT_NEAR(x[j], want, 1e-3 * (std::fabs(k.centre[j]) + k.r)) << j;
            EXPECT_NEAR(lp->solution->dj[j], 0.0, 1e-6 * cmax) << j;
        }
        EXPECT_NEAR(lp->solution->objval, cx0 - k.objsen * k.r * norm,
                    1e-6 * (std::fabs(cx0) + k.r * norm));
        QVRfreeprob(t.env, &lp);
    }
}

// Solves lp to its optimum; with a positive limit the run first stops there and is then
// continued from the run it kept.
void solve_resumed(QVRENVptr env, QVRLPptr lp, int limit) {
    if (limit) {
        QVRsetintparam(env, QVR_PARAM_BARITLIM, limit);
        ASSERT_EQ(bar_qcp_optimize(env, lp), 0);
        ASSERT_EQ(lp->status, BAR_ITERATION_LIMIT);
        QVRsetintparam(env, QVR_PARAM_ADVIND, 1);
        QVRsetintparam(env, QVR_PARAM_BARITLIM, 1000);
    }
    ASSERT_EQ(bar_qcp_optimize(env, lp), 0);
    ASSERT_EQ(lp->status, BAR_OPTIMAL);
}

// Lower bounds other than 0 on linear columns, active or not, in both senses: the point and
// the reduced costs are those of the problem as stated, and a run continued after a limit
// reaches the same answer.
TEST(ConicDriver, LowerBoundsOtherThanZeroHoldAndPriceTheirColumns) {
    struct Case {
        const char *name;
        int objsen;
        std::vector<double> c, centre;
        double r;
        std::vector<double> lb, x, dj;
    } cases[] = {
        // Both bounds active inside the ball: reduced costs are the costs.
        {"bounds active", 1, {1, 1}, {1, 0}, 5, {2, -3}, {2, -3}, {1, 1}},
        // The ball binds x1 <= 5 above its bound 2.
        {"ball active", 1, {-1}, {0}, 5, {2}, {5}, {0}},
        // max -x1 over x1 >= -4 and |x1 - 1| <= 10.
        {"maximise to a negative bound", -1, {-1}, {1}, 10, {-4}, {-4}, {1}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        for (int limit : {0, 3}) {
            ResultsEnv t;
            QVRLPptr lp = cone_problem(t.env, ball(k.objsen, k.c, k.centre, k.r, k.lb));
            ASSERT_NO_FATAL_FAILURE(solve_resumed(t.env, lp, limit));
            double cx = 0.0;
            for (size_t j = 0; j < k.x.size(); ++j) {
                EXPECT_NEAR(lp->solution->x[j], k.x[j], 1e-5) << j;
                EXPECT_NEAR(lp->solution->dj[j], k.dj[j], 1e-5) << j;
                cx += k.c[j] * k.x[j];
            }
            EXPECT_NEAR(lp->solution->objval, cx, 1e-5);
            EXPECT_EQ(lp->data->lb[0], k.lb[0]);   // the problem keeps its own bounds
            QVRfreeprob(t.env, &lp);
        }
    }
    // Bounds on cone members are the members' own: min -x over |x| <= 2 with the head t = 2
    // bounded by t >= 1 (not a ball of radius 1) or by t >= -5, and min x with the body
    // u = x bounded by u >= -1.
    struct Member {
        const char *name;
        int objsen;
        std::vector<double> c;
        int member;
        double lb, x;
    } members[] = {
        {"head above 0", 1, {-1}, 2, 1.0, 2.0},
        {"head below 0", 1, {-1}, 2, -5.0, 2.0},
        {"body", 1, {1}, 1, -1.0, -1.0},
        {"body, maximise", -1, {-1}, 1, -1.0, -1.0},
    };
    for (const Member &k : members) {
        SCOPED_TRACE(k.name);
        ResultsEnv t;
        ConeSpec s = ball(k.objsen, k.c, {0}, 2, {-5});
        s.lb[k.member] = k.lb;
        QVRLPptr lp = cone_problem(t.env, s);
        ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
        ASSERT_EQ(lp->status, BAR_OPTIMAL);
        EXPECT_NEAR(lp->solution->x[0], k.x, 1e-5);
        EXPECT_NEAR(lp->solution->objval, k.c[0] * k.x, 1e-5);
        QVRfreeprob(t.env, &lp);
    }
}

// Finite upper bounds on linear columns, on a free column, on a cone member and on the range
// column of a ranged row hold at the optimum, and the reduced costs are those of the problem
// as stated (d = sense c - A'pi: the bound's dual is the part of d_j of the wrong sign for a
// lower bound), also in a run continued after a limit.
TEST(ConicDriver, UpperBoundsHoldAndPriceTheirColumns) {
    const double r3 = std::sqrt(3.0);
    struct Case {
        const char *name;
        ConeSpec s;
        std::vector<double> x, dj;
        double obj;
    };
    auto with_ub = [](ConeSpec s, int j, double u) {
        s.ub[j] = u;
        return s;
    };
    ConeSpec ranged = ball(1, {-1}, {0}, 2, {-1e20});   // and -1 <= x <= 1 as a ranged row
    ranged.cols[0].push_back({2, 1.0});
    ranged.rhs.push_back(-1.0);
    ranged.sense.push_back('R');
    ranged.cols[0].push_back({3, 1.0});   // x <= 5 with its slack 4
    ranged.rhs.push_back(5.0);
    ranged.sense.push_back('L');
    ranged.rng = {0.0, 0.0, 2.0, 0.0};
    const Case cases[] = {
        // min -x over |x| <= 2, x in [0, 1]: the bound binds inside the ball.
        {"bound inside the ball", with_ub(ball(1, {-1}, {0}, 2, {0}), 0, 1), {1}, {-1}, -1},
        {"ball inside the bound", with_ub(ball(1, {-1}, {0}, 2, {0}), 0, 5), {2}, {0}, -2},
        {"free column", with_ub(ball(1, {-1}, {0}, 2, {-1e20}), 0, 1), {1}, {-1}, -1},
        {"lower bound moved too", with_ub(ball(1, {-1}, {0}, 4, {-5}), 0, -3), {-3}, {-1}, 3},
        // min -x1 - x2 over |x| <= 2 with x1 <= 1: (1, sqrt 3), the bound's dual 1 - 1/sqrt 3.
        {"box cuts the ball", with_ub(ball(1, {-1, -1}, {0, 0}, 2, {-1e20, -1e20}), 0, 1),
         {1, r3}, {-(1 - 1 / r3), 0}, -1 - r3},
        {"box cuts the ball, maximise",
         with_ub(ball(-1, {1, 1}, {0, 0}, 2, {-1e20, -1e20}), 0, 1), {1, r3},
         {-(1 - 1 / r3), 0}, 1 + r3},
        // The body member u = x of the cone bounded by 1: x = 1 although the ball allows 2.
        {"cone member", with_ub(ball(1, {-1}, {0}, 2, {-1e20}), 1, 1), {1}, {0}, -1},
        {"ranged row", ranged, {1}, {0}, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        for (int limit : {0, 3}) {
            SCOPED_TRACE(limit);
            ResultsEnv t;
            QVRLPptr lp = cone_problem(t.env, k.s);
            ASSERT_NO_FATAL_FAILURE(solve_resumed(t.env, lp, limit));
            const double *x = lp->solution->x, *dj = lp->solution->dj;
            for (size_t j = 0; j < k.x.size(); ++j) {
                EXPECT_NEAR(x[j], k.x[j], 1e-5) << j;
                EXPECT_NEAR(dj[j], k.dj[j], 1e-5) << j;
                EXPECT_LE(x[j], k.s.ub[j] + 1e-6) << j;
            }
            EXPECT_NEAR(lp->solution->objval, k.obj, 1e-5);
            const int m = (int)k.s.rhs.size();
            for (int i = 0; i < m; ++i) {   // the slacks are those of the problem's rows
                if (k.s.sense[i] == 'R') continue;
                double act = 0.0;
                for (size_t j = 0; j < k.s.cols.size(); ++j)
                    for (auto [r, v] : k.s.cols[j])
                        if (r == i) act += v * x[j];
                const double want = k.s.rhs[i] - act;
                EXPECT_NEAR(lp->solution->slack[i], want, 1e-5) << i;
            }
            QVRfreeprob(t.env, &lp);
        }
    }
}

// Boxes that leave no point: an upper bound below the lower one, a box outside the ball, and
// a bound on the cone's head beyond its value.
TEST(ConicDriver, EmptyBoxesAreInfeasible) {
    ConeSpec crossed = ball(1, {-1}, {0}, 2, {2});
    crossed.ub[0] = 1.0;
    ConeSpec outside = ball(1, {1, 1}, {0, 0}, 1, {-1e20, 0.9});
    outside.ub[0] = -0.9;
    ConeSpec head = ball(1, {1}, {0}, 1, {-1e20});   // the head t = 1 bounded by t >= 2
    head.lb.back() = 2.0;
    for (const ConeSpec &s : {crossed, outside, head}) {
        ResultsEnv t;
        QVRLPptr lp = cone_problem(t.env, s);
        ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
        EXPECT_EQ(lp->status, BAR_PRIMAL_INFEASIBLE);
        QVRfreeprob(t.env, &lp);
    }
}

// A run that runs out of memory anywhere, the rows for its bounds included, leaves the
// problem as it was (its rows in their order, its ranged rows 'R'): the next run reaches the
// optimum. The model has an upper bound, a ranged row and a bounded cone member.
TEST(ConicDriver, FailedAllocationsLeaveTheProblemAsItWas) {
    ConeSpec s = ball(1, {-1, -1}, {0, 0}, 2, {-1e20, -1e20});
    s.ub[0] = 1.0;         // x1 <= 1
    s.lb[3] = -1.5;        // the body member u2 = x2 >= -1.5
    s.cols[1].push_back({3, 1.0});
    s.rhs.push_back(-5.0);   // -5 <= x2 <= 1.5
    s.sense.push_back('R');
    s.rng = {0.0, 0.0, 0.0, 6.5};
    ResultsEnv t;
    QVRLPptr lp = cone_problem(t.env, s);
    const std::vector<int> ind(lp->data->matind, lp->data->matind + lp->data->matbeg[4]);
    for (long nth = 0;; ++nth) {
        SCOPED_TRACE(nth);
        mem_fail_allocation(nth);
        const int status = bar_qcp_optimize(t.env, lp);
        const long counted = mem_allocations_counted();
        mem_fail_allocation(-1);
        EXPECT_EQ(lp->barrier, nullptr);
        EXPECT_EQ(lp->data->sense[3], 'R');
        EXPECT_EQ(std::vector<int>(lp->data->matind, lp->data->matind + ind.size()), ind);
        if (counted <= nth) {   // no allocation failed: the run is the plain one
            ASSERT_EQ(status, 0);
            break;
        }
        if (status == 0) continue;   // a failure the run absorbed
        ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
        ASSERT_EQ(lp->status, BAR_OPTIMAL);
        EXPECT_NEAR(lp->solution->x[0], 1.0, 1e-5);
        EXPECT_NEAR(lp->solution->x[1], 1.5, 1e-5);
    }
    EXPECT_EQ(lp->status, BAR_OPTIMAL);
    EXPECT_NEAR(lp->solution->x[0], 1.0, 1e-5);
    EXPECT_NEAR(lp->solution->x[1], 1.5, 1e-5);
    QVRfreeprob(t.env, &lp);
}

// A run that does not end optimal hands out its best point; the objective handed out with it
// is that point's. Here a tolerance the run cannot reach keeps it going until it stalls.
TEST(ConicDriver, ObjectiveHandedOutIsThatOfThePointHandedOut) {
    ResultsEnv t;
    QVRsetdblparam(t.env, QVR_PARAM_BARQCPEPCOMP, 1e-11);
    QVRLPptr lp = cone_problem(t.env, many_cones(20));
    ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
    ASSERT_NE(lp->status, BAR_ITERATION_LIMIT);
    ASSERT_NE(lp->status, BAR_OPTIMAL);
    double cx = 0.0;
    for (int k = 0; k < 20; ++k) cx += lp->solution->x[3 * k];
    EXPECT_NEAR(lp->solution->objval, cx, 1e-12 * std::max(1.0, std::fabs(cx)));
    QVRfreeprob(t.env, &lp);
}

// Random convex models: columns at 0, at other lower bounds or free; rows through a point x0;
// in a second pass also finite upper bounds on the linear columns above x0 and ranged rows;
// constraints x'LL'x + a'x <= b holding at x0 with a random sparse L, one of them a ball that
// keeps the model bounded. Each becomes a cone: y = L'x, u - w = 1, u + w = b - a'x and
// u >= ||(y, w)||. The answer is checked from first principles: the rows, bounds, cones and
// the quadratic constraints themselves, the reduced costs d = sense c - A'pi, the signs of the
// duals, the dual cone, and the gap between c'x and b'pi + l'd (+ u'd, and the far end of a
// range for a dual that prices it).
TEST(ConicDriver, RandomQuadraticConstraintsMeetTheirOptimalityCertificates) {
    std::mt19937 rng;
    auto u = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(trial);
        const bool bounded = trial >= 25;
        if (trial % 25 == 0) rng.seed(bounded ? 4049 : 2024);
        const int n0 = pick(2, 5);
        ConeSpec s{pick(0, 1) ? 1 : -1, {}, {}, {}, {}, {}, {}, {}};
        auto column = [&](double c, double l) {
            s.obj.push_back(c);
            s.lb.push_back(l);
            s.ub.push_back(1e20);
            s.cols.emplace_back();
            return (int)s.obj.size() - 1;
        };
        auto row = [&](double r, char sense) {
            s.rhs.push_back(r);
            s.sense.push_back(sense);
            if (bounded) s.rng.push_back(0.0);
            return (int)s.rhs.size() - 1;
        };
        std::vector<double> x0(n0);
        for (int j = 0; j < n0; ++j) {
            const int kind = pick(0, 2);
            const double l = kind == 0 ? 0.0 : kind == 1 ? u(-3, 3) : -1e20;
            x0[j] = l > -1e20 ? l + u(0, 2) : u(-2, 2);
            column(u(-1, 1), l);
            if (bounded && pick(0, 2) > 0) s.ub[j] = x0[j] + (pick(0, 4) ? u(0, 1.5) : 0.0);
        }
        for (int i = pick(0, 3); i > 0; --i) {
            const char sense = bounded ? "LGER"[pick(0, 3)] : "LGE"[pick(0, 2)];
            double act = 0.0;
            std::vector<std::pair<int, double>> e;
            for (int j = 0; j < n0; ++j) {
                if (u(0, 1) >= 0.6) continue;
                e.push_back({j, u(-2, 2)});
                act += e.back().second * x0[j];
            }
            // A range [act - room, act + something] for 'R'.
            const double room = sense == 'E' ? 0.0 : sense == 'L' ? u(0, 1) : -u(0, 1);
            const int r = row(act + room, sense);
            if (sense == 'R') s.rng.back() = -room + u(0, 1);
            for (auto [j, v] : e) s.cols[j].push_back({r, v});
        }
        struct Quad {
            std::vector<std::vector<double>> L;   // n0 x rank
            std::vector<double> a;
            double b;
            double value(const double *x) const {
                double v = 0.0;
                for (size_t k = 0; k < L[0].size(); ++k) {
                    double t = 0.0;
                    for (size_t i = 0; i < L.size(); ++i) t += L[i][k] * x[i];
                    v += t * t;
                }
                for (size_t i = 0; i < a.size(); ++i) v += a[i] * x[i];
                return v;
            }
        };
        std::vector<Quad> quads;
        for (int q = pick(1, 2); q >= 0; --q) {
            const bool ball = q == 0, diag = ball || pick(0, 1);
            const int rank = diag ? n0 : pick(1, n0);
            Quad c{std::vector<std::vector<double>>(n0, std::vector<double>(rank, 0.0)),
                   std::vector<double>(n0, 0.0), 0.0};
            for (int i = 0; i < n0; ++i)
                for (int k = 0; k < rank; ++k)
                    if (diag ? i == k : u(0, 1) < 0.4) c.L[i][k] = ball ? 1.0 : u(-2, 2);
            if (!ball && pick(0, 1))
                for (double &v : c.a) v = u(-3, 3);
            c.b = c.value(x0.data()) + (ball ? u(0.5, 4) : pick(0, 3) ? u(0, 2) : 0.0);
            quads.push_back(c);
            std::vector<int> cone{column(0, 0.0)};
            for (int k = 0; k < rank; ++k) {
                const int y = column(0, -1e20), r = row(0.0, 'E');
                cone.push_back(y);
                for (int i = 0; i < n0; ++i)
                    if (c.L[i][k] != 0.0) s.cols[i].push_back({r, c.L[i][k]});
                s.cols[y].push_back({r, -1.0});
            }
            const int w = column(0, -1e20);
            cone.push_back(w);
            const int r1 = row(0.5 * (c.b + 1), 'E'), r2 = row(0.5 * (c.b - 1), 'E');
            for (int i = 0; i < n0; ++i)
                if (c.a[i] != 0.0) {
                    s.cols[i].push_back({r1, 0.5 * c.a[i]});
                    s.cols[i].push_back({r2, 0.5 * c.a[i]});
                }
            s.cols[cone[0]].push_back({r1, 1.0});
            s.cols[w].push_back({r2, 1.0});
            s.cones.push_back(cone);
        }
        ResultsEnv t;
        QVRLPptr lp = cone_problem(t.env, s);
        ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
        ASSERT_EQ(lp->status, BAR_OPTIMAL);
        const int n = (int)s.obj.size(), m = (int)s.rhs.size();
        const double *x = lp->solution->x, *pi = lp->solution->pi, *dj = lp->solution->dj;
        const double tol = 1e-5;
        std::vector<double> act(m, 0.0);
        double scale = 1.0, cx = 0.0, dual = 0.0;
        for (int j = 0; j < n; ++j) {
            for (auto [r, v] : s.cols[j]) {
                act[r] += v * x[j];
                scale = std::max(scale, std::fabs(v * x[j]));
            }
            cx += s.obj[j] * x[j];
        }
        for (int i = 0; i < m; ++i) {
            const double hi = s.sense[i] == 'R' ? s.rhs[i] + s.rng[i] : s.rhs[i];
            scale = std::max(scale, std::fabs(hi));
            dual += (pi[i] < 0.0 ? hi : s.rhs[i]) * pi[i];
        }
        for (int i = 0; i < m; ++i) {
            const double gap = act[i] - s.rhs[i];
            const double violation =
                s.sense[i] == 'E'   ? std::fabs(gap)
                : s.sense[i] == 'L' ? gap
                : s.sense[i] == 'R' ? std::max(-gap, act[i] - s.rhs[i] - s.rng[i])
                                    : -gap;
            EXPECT_LE(violation, tol * scale) << i;
            EXPECT_LE(s.sense[i] == 'L' ? pi[i] : s.sense[i] == 'G' ? -pi[i] : 0.0, tol) << i;
        }
        std::vector<bool> in_cone(n, false);
        for (const auto &cone : s.cones) {
            double body = 0.0, dbody = 0.0;
            for (size_t k = 1; k < cone.size(); ++k) {
                body += x[cone[k]] * x[cone[k]];
                dbody += dj[cone[k]] * dj[cone[k]];
            }
            EXPECT_GE(x[cone[0]] - std::sqrt(body), -tol * scale);
            EXPECT_GE(dj[cone[0]] - std::sqrt(dbody), -tol);
            for (int j : cone) in_cone[j] = true;
        }
        for (const Quad &q : quads) EXPECT_LE(q.value(x) - q.b, 10 * tol * scale);
        for (int j = 0; j < n; ++j) {
            double d = s.objsen * s.obj[j];
            for (auto [r, v] : s.cols[j]) d -= v * pi[r];
            EXPECT_NEAR(dj[j], d, tol) << j;
            if (in_cone[j]) continue;
            if (s.ub[j] < 1e20) {   // the negative part of d_j prices the upper bound
                EXPECT_LE(x[j], s.ub[j] + tol) << j;
                if (s.lb[j] > -1e20) {
                    EXPECT_GE(x[j], s.lb[j] - tol) << j;
                }
                const double w = std::min(dj[j], 0.0), z = std::max(dj[j], 0.0);
                if (s.lb[j] <= -1e20) {
                    EXPECT_LE(z, tol) << j;
                }
                dual += s.ub[j] * w + (s.lb[j] > -1e20 ? s.lb[j] * z : 0.0);
            } else if (s.lb[j] > -1e20) {
                EXPECT_GE(x[j], s.lb[j] - tol) << j;
                EXPECT_GE(dj[j], -tol) << j;
                dual += s.lb[j] * dj[j];
            } else {
                EXPECT_NEAR(dj[j], 0.0, tol) << j;
            }
        }
        EXPECT_NEAR(lp->solution->objval, cx, 1e-9 * (1 + std::fabs(cx)));
        EXPECT_NEAR(s.objsen * cx, dual, tol * (1 + std::fabs(cx)));
        QVRfreeprob(t.env, &lp);
    }
}

// Counts, at each barrier callback, the files in the working directory: the factor's block
// files exist while the run lasts.
int count_block_files(QVRENVptr, void *, int, void *handle) {
    auto *seen = static_cast<std::pair<const ScratchDir *, int> *>(handle);
    seen->second = std::max(seen->second, seen->first->entries());
    return 0;
}

// The factor in block files agrees with the one in core to rounding, not bit for bit; near
// the optimum the cone scaling magnifies that to a few 1e-9 in the last point, while the
// objective stays within 1e-9. The block files' threaded passes add no further difference.
TEST(ConicDriver, OutOfCoreFactorReachesTheInCoreAnswer) {
    const int n = 36;
    std::vector<double> core_x, first;
    double core_obj = 0.0;
    {
        ResultsEnv t;
        QVRLPptr lp = cone_problem(t.env, many_cones(12));
        ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
        ASSERT_EQ(lp->status, BAR_OPTIMAL);
        core_x.assign(lp->solution->x, lp->solution->x + n);
        core_obj = lp->solution->objval;
        QVRfreeprob(t.env, &lp);
    }
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ScratchDir dir;
        ResultsEnv t;
        QVRsetintparam(t.env, QVR_PARAM_BARTHREADS, threads);
        QVRsetintparam(t.env, QVR_PARAM_BARDISPLAY, 1);
        QVRsetintparam(t.env, QVR_PARAM_BAROOC, 1);
        QVRsetdblparam(t.env, QVR_PARAM_WORKMEM, 1e-6);
        QVRsetstrparam(t.env, QVR_PARAM_WORKDIR, dir.path.c_str());
        std::pair<const ScratchDir *, int> seen{&dir, 0};
        QVRsetlpcallbackfunc(t.env, count_block_files, &seen);
        QVRLPptr lp = cone_problem(t.env, many_cones(12));
        ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
        ASSERT_EQ(lp->status, BAR_OPTIMAL);
        const std::string out = t.results.all();
        EXPECT_NE(out.find("Creating directory " + dir.path + "/qvr"), std::string::npos) << out;
        EXPECT_NE(out.find("MB factor matrix and "), std::string::npos) << out;
        EXPECT_GE(seen.second, 2);   // the directory and at least one block file
        EXPECT_NEAR(lp->solution->objval, core_obj, 1e-9 * std::max(1.0, std::fabs(core_obj)));
        std::vector<double> x(lp->solution->x, lp->solution->x + n);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], core_x[j], 1e-8) << j;
        if (first.empty())
            first = x;
        else
            EXPECT_EQ(x, first);
        QVRfreeprob(t.env, &lp);
        EXPECT_EQ(dir.entries(), 0);
    }
}

// A run stopped at its iteration limit keeps its factor but no block files; the continued
// run makes them anew, reaches the optimum and removes them at its end.
TEST(ConicDriver, OutOfCoreRunStoppedAtALimitKeepsNoFiles) {
    ScratchDir dir;
    ResultsEnv t;
    QVRsetintparam(t.env, QVR_PARAM_BAROOC, 1);
    QVRsetdblparam(t.env, QVR_PARAM_WORKMEM, 1e-6);
    QVRsetstrparam(t.env, QVR_PARAM_WORKDIR, dir.path.c_str());
    QVRsetintparam(t.env, QVR_PARAM_BARITLIM, 3);
    QVRLPptr lp = cone_problem(t.env, many_cones(12));
    ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
    ASSERT_EQ(lp->status, BAR_ITERATION_LIMIT);
    ASSERT_NE(lp->barrier, nullptr);
    EXPECT_EQ(dir.entries(), 0);
    QVRsetintparam(t.env, QVR_PARAM_ADVIND, 1);
    QVRsetintparam(t.env, QVR_PARAM_BARITLIM, 1000);
    std::pair<const ScratchDir *, int> seen{&dir, 0};
    QVRsetlpcallbackfunc(t.env, count_block_files, &seen);
    ASSERT_EQ(bar_qcp_optimize(t.env, lp), 0);
    EXPECT_EQ(lp->status, BAR_OPTIMAL);
    EXPECT_GE(seen.second, 2);   // the continuation factors in block files again
    EXPECT_EQ(dir.entries(), 0);
    QVRfreeprob(t.env, &lp);
}

}  // namespace
