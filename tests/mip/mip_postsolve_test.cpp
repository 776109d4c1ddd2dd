// The search on the presolved problem and the postsolve of its incumbent: a MIP that presolve
// decides alone (with the lazy-constraint check), the verdicts by the reductions that were on,
// the replay of the MIP list on a hand-made presolve record, the carrying of a reduced
// incumbent, of a MIP start and of the run's statistics, memory failure, the crush maps of a
// presolved MIP, dominated columns and empty set members of a MIP, a stopped presolved run
// continued, and the public models with presolve on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "../env/model_read.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip_fixture.h"
#include "model/mip_records.h"
#include "model/problem.h"
#include "presolve/presolve.h"

namespace {

// A MIP from dense rows through the C interface, with its channels captured.
struct Mip {
    CapturedEnv t;
    QVRLPptr lp = nullptr;
    int n = 0, m = 0;
    Mip(const std::vector<double> &obj, const std::vector<std::vector<double>> &rows,
        const std::string &sense, const std::vector<double> &rhs, const std::vector<double> &lb,
        const std::vector<double> &ub, const std::string &ctype)
        : n(static_cast<int>(obj.size())), m(static_cast<int>(rows.size())) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "post");
        DenseColumns c(rows, n);
        EXPECT_EQ(QVRcopylp(t.env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(),
                            c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                            ub.data(), nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
    }
    ~Mip() { QVRfreeprob(t.env, &lp); }
    Environment *env() { return t.env; }
    void set(int param, int value) { EXPECT_EQ(QVRsetintparam(t.env, param, value), 0); }
    std::vector<double> mipx() {
        std::vector<double> x(n, -99.0);
        EXPECT_EQ(QVRgetmipx(t.env, lp, x.data(), 0, n - 1), 0);
        return x;
    }
    double mipobj() {
        double z = 0.0;
        EXPECT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
        return z;
    }
    double bestobj() {
        double z = 0.0;
        EXPECT_EQ(QVRgetbestobjval(t.env, lp, &z), 0);
        return z;
    }
    MipContext *context() { return lp->mip ? lp->mip->context : nullptr; }
    // The incumbent the problem's own record holds (NULL without one).
    const double *held() { return context() ? inc_x(context()->incumbent) : nullptr; }
};

// Presolve decides everything: x >= 2.3 makes the integer x at least 3, and its cost keeps it
// there; y has no row and a negative cost, so it goes to 4; f is fixed at 2.
Mip decided_by_presolve() {
    return Mip({1, -1, 1}, {{1, 0, 0}}, "G", {2.3}, {0, 0, 2}, {5, 4, 2}, "IIC");
}

TEST(MipPostsolve, EverythingEliminatedGivesTheListsSolution) {
    Mip p = decided_by_presolve();
    EXPECT_EQ(QVRmipopt(p.env(), p.lp), 0);
    EXPECT_EQ(QVRgetstat(p.env(), p.lp), 101);
    EXPECT_EQ(QVRgetnodecnt(p.env(), p.lp), 0);
    EXPECT_EQ(QVRgetmipitcnt(p.env(), p.lp), 0);
    EXPECT_EQ(p.mipobj(), 1.0);
    EXPECT_EQ(p.bestobj(), p.mipobj());
    EXPECT_EQ(p.mipx(), (std::vector<double>{3, 4, 2}));
    EXPECT_NE(p.t.results.all().find("All rows and columns eliminated.\n"), std::string::npos);
    // A final run leaves no presolve record behind.
    EXPECT_EQ(p.lp->presolve, nullptr);
}

// Presolve removes the only integer column (x, fixed at 2); the search solves the continuous
// rest as a MIP without integer columns:
//   min x + y + 2z,  x + y + z >= 3.5,  y - z <= 1,  2y + z <= 10.
TEST(MipPostsolve, ReducedProblemWithoutIntegerColumns) {
    Mip p({1, 1, 2}, {{1, 1, 1}, {0, 1, -1}, {0, 2, 1}}, "GLL", {3.5, 1, 10}, {2, 0, 0},
          {2, 10, 10}, "ICC");
    p.set(QVR_PARAM_REDUCE, 1);
    EXPECT_EQ(QVRmipopt(p.env(), p.lp), 0);
    EXPECT_EQ(QVRgetstat(p.env(), p.lp), 101);
    EXPECT_NEAR(p.mipobj(), 3.75, 1e-12);
    const std::vector<double> x = p.mipx();
    EXPECT_EQ(x[0], 2.0);
    EXPECT_NEAR(x[1], 1.25, 1e-12);
    EXPECT_NEAR(x[2], 0.25, 1e-12);
    EXPECT_NE(p.t.results.all().find("Reduced MIP has 3 rows, 2 columns"), std::string::npos);
}

// x and y fixed at 3 and 4 by their bounds; with primal reductions alone presolve removes them
// and the row. The lazy row x + y = 6.5 is off by 0.5 at the only solution.
TEST(MipPostsolve, LazyConstraintCheckedWhenPresolveDecidedEverything) {
    Mip p({1, 1}, {{1, 1}}, "L", {10}, {3, 4}, {3, 4}, "II");
    p.set(QVR_PARAM_REDUCE, 1);
    const int beg[1] = {0}, ind[2] = {0, 1};
    const double val[2] = {1, 1}, rhs[1] = {6.5};
    ASSERT_EQ(QVRaddlazyconstraints(p.env(), p.lp, 1, 2, rhs, "E", beg, ind, val), 0);
    EXPECT_EQ(QVRmipopt(p.env(), p.lp), 0);
    EXPECT_EQ(QVRgetstat(p.env(), p.lp), 103);
    EXPECT_NE(p.t.results.all().find("Infeasibile due to lazy constraint 0: 0.5  = 0.\n"),
              std::string::npos)
        << p.t.results.all();
    // Without PREDISP the verdict stands without the line; a row that holds changes it.
    Mip q({1, 1}, {{1, 1}}, "L", {10}, {3, 4}, {3, 4}, "II");
    q.set(QVR_PARAM_REDUCE, 1);
    q.set(QVR_PARAM_PREDISP, 0);
    const double holds[1] = {7};
    ASSERT_EQ(QVRaddlazyconstraints(q.env(), q.lp, 1, 2, rhs, "G", beg, ind, val), 0);
    ASSERT_EQ(QVRaddlazyconstraints(q.env(), q.lp, 1, 2, holds, "E", beg, ind, val), 0);
    EXPECT_EQ(QVRmipopt(q.env(), q.lp), 0);
    EXPECT_EQ(QVRgetstat(q.env(), q.lp), 101);
    EXPECT_EQ(q.mipobj(), 7.0);
}

// Verdicts of a presolved run by the reductions that were on: after dual reductions an
// infeasible reduced problem, after primal ones an unbounded one, says only "infeasible or
// unbounded"; with presolve off the search's own verdict stands.
TEST(MipPostsolve, VerdictsFollowTheReductionsThatWereOn) {
    struct Case {
        bool unbounded;
        int preind, reduce, stat;
    };
    const Case cases[] = {
        {false, 1, 1, 103}, {false, 1, 2, 119}, {false, 1, 3, 119}, {false, 0, 3, 103},
        {true, 1, 2, 118},  {true, 1, 1, 119},  {true, 1, 3, 119},  {true, 0, 3, 118},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "unbounded " << k.unbounded << " PREIND " << k.preind
                                        << " REDUCE " << k.reduce);
        // Infeasible: binaries with 2x + 2y = 3 beside an integer z in [0, 4] with z + x <= 4.
        // Unbounded: min -x with x - y <= 0, x integer, no upper bounds, and z - y <= 4.
        Mip p = k.unbounded ? Mip({-1, 0, 1}, {{1, -1, 0}, {0, -1, 1}}, "LL", {0, 4},
                                  {0, 0, 0}, {1e20, 1e20, 4}, "ICI")
                            : Mip({1, 1, 1}, {{2, 2, 0}, {1, 0, 1}}, "EL", {3, 4}, {0, 0, 0},
                                  {1, 1, 4}, "BBI");
        p.set(QVR_PARAM_PREIND, k.preind);
        p.set(QVR_PARAM_REDUCE, k.reduce);
        EXPECT_EQ(QVRmipopt(p.env(), p.lp), 0);
        EXPECT_EQ(QVRgetstat(p.env(), p.lp), k.stat);
        EXPECT_EQ(p.held(), nullptr);
    }
}

// One MIP-list entry pushed by hand onto p's list: col, value, and the pairs.
void push_entry(PresolveData *p, int col, double value, const std::vector<int> &ind,
                const std::vector<double> &val) {
    const int count = ind.empty() ? -1 : static_cast<int>(ind.size());
    MipPostsolveEntry *e =
        reinterpret_cast<MipPostsolveEntry *>(pre_pool_take(p, std::max(count, 0)));
    ASSERT_NE(e, nullptr);
    e->col = col;
    e->count = count;
    e->value = value;
    for (int k = 0; k < count; ++k) {
        e->ind[k] = ind[k];
        e->val[k] = val[k];
    }
    e->prev = p->mip_list;
    p->mip_list = e;
}

// The replay on a record without reduced problem. Columns 0, 1 and 10 sit at their lower
// bounds 0.5, 1 and -1, columns 3 and 7 at their upper bounds 6 and 5. The list, oldest entry
// first, holds a substitution x5 = 1 + 2 x6; a first-form split of column 3 into 3 and 4 with
// (f, g, r) = (4, 0, 2); second-form splits of column 7 into 7 and 8 and of column 10 into 10
// and 11, both with selector 0 and (f, g, r) = (1, 2, 3); the rounded maximum of column 2 over
// the groups (2 + x0) and (-1 + 3 x1) with constant 0; the rounded minimum of column 9 over
// (1 + 0.5 x0) with constant 10; and the plain value 3 of column 6.
TEST(MipPostsolve, ListReplayNewestFirst) {
    const int n = 12;
    Mip p(std::vector<double>(n, 1.0), {std::vector<double>(n, 1.0)}, "L", {100},
          {0.5, 1, 0, 0, 0, 0, 0, 0, -9, 0, -1, -9}, {2, 3, 9, 6, 9, 9, 9, 5, 9, 9, 9, 9},
          "CIIIIIICCICC");
    ASSERT_EQ(pre_create(p.env(), p.lp, -1, 0, 0, 0, 0), 0);
    PresolveData *pd = p.lp->presolve;
    ASSERT_TRUE(pd->is_mip);
    const int states[n] = {PCS_MIP_AT_LB, PCS_MIP_AT_LB, PCS_MERGED,    PCS_MIP_AT_UB,
                           PCS_MERGED,    PCS_VALUE,     PCS_VALUE,     PCS_MIP_AT_UB,
                           PCS_MERGED,    PCS_MERGED,    PCS_MIP_AT_LB, PCS_MERGED};
    for (int j = 0; j < n; ++j) pd->col_state[j] = states[j];
    push_entry(pd, 5, 1.0, {6}, {2.0});
    push_entry(pd, 3, 0.0, {-3, 0, 4}, {4.0, 0.0, 2.0});
    push_entry(pd, 7, 0.0, {-4, 0, 8}, {1.0, 2.0, 3.0});
    push_entry(pd, 10, 0.0, {-4, 0, 11}, {1.0, 2.0, 3.0});
    push_entry(pd, 2, 0.0, {-1, -1, 0, -2, 1}, {0.0, 2.0, 1.0, -1.0, 3.0});
    push_entry(pd, 9, 10.0, {-2, -1, 0}, {0.0, 1.0, 0.5});
    push_entry(pd, 6, 3.0, {}, {});
    pd->reduced = nullptr;
    ASSERT_EQ(post_uncrush(p.env(), p.lp, POST_MIP, post_mip_solution), 0);
    const double *x = p.held();
    ASSERT_NE(x, nullptr);
    // ceil(max(0, 2.5, 2)) = 3; 6 > 4: 4 and 2 (6 - 4); 5 >= 0 with selector 0: 5 + 1 and 2;
    // -1 < 0 with selector 0: 1 and 3 (-1) + 2; x6 = 3 before x5 = 1 + 2 x6; floor(1.25) = 1.
    const double want[n] = {0.5, 1, 3, 4, 4, 7, 3, 6, 2, 1, 1, -1};
    for (int j = 0; j < n; ++j) EXPECT_EQ(x[j], want[j]) << "column " << j;
    // The objective from the costs; a run without nodes whose bound is that objective.
    const MipContext *ctx = p.context();
    EXPECT_EQ(inc_objective(ctx->incumbent), 31.5);
    EXPECT_EQ(ctx->best_bound, 31.5);
    EXPECT_EQ(ctx->nodes_done, 0);
    EXPECT_EQ(ctx->subresult.method, -1);
    // Without the MIP optimiser's hook the mode is refused.
    EXPECT_EQ(post_uncrush(p.env(), p.lp, POST_MIP), QVRERR_NOT_FOR_MIP);
}

// min -2x - 3y - 4z - w + f over integers x, y, z in [0, 3] and w in [0, 5], f fixed at 2:
//   w <= 1,  3x + 5y + 7z + w + f <= 13,  2x + 3y + 2z + w >= 3,  x + y - z <= 2.
// Presolve removes the singleton row and f and keeps a reduced problem.
Mip reducible() {
    return Mip({-2, -3, -4, -1, 1},
               {{0, 0, 0, 1, 0}, {3, 5, 7, 1, 1}, {2, 3, 2, 1, 0}, {1, 1, -1, 0, 0}}, "LLGL",
               {1, 13, 3, 2}, {0, 0, 0, 0, 2}, {3, 3, 3, 5, 2}, "IIIIC");
}

// The reduced problem of p with a run context whose statistics are set.
Problem *reduced_with_run(Mip &p) {
    EXPECT_EQ(QVRpresolve(p.env(), p.lp, 0), 0);
    Problem *red = p.lp->presolve ? p.lp->presolve->reduced : nullptr;
    EXPECT_NE(red, nullptr);
    if (!red) return nullptr;
    EXPECT_EQ(mip_data_create(p.env(), red), 0);
    EXPECT_EQ(mip_context_create(p.env(), red), 0);
    MipContext *c = red->mip->context;
    c->nodes_done = 17;
    c->nodes_left = 3;
    c->iterations = 321.0;
    c->root_infeasibilities = 4;
    c->best_bound = -9.5;
    c->applied[CUT_COVER] = 2;
    c->subresult = {1, 2};
    red->status = 107;
    return red;
}

TEST(MipPostsolve, ReducedRunStatisticsAndIncumbentCarriedBack) {
    Mip p = reducible();
    Problem *red = reduced_with_run(p);
    ASSERT_NE(red, nullptr);
    // No incumbent: nothing offered, the statistics still copied.
    ASSERT_EQ(post_uncrush(p.env(), p.lp, POST_MIP, post_mip_solution), 0);
    MipContext *ctx = p.context();
    ASSERT_NE(ctx, nullptr);
    EXPECT_FALSE(inc_exists(ctx->incumbent));
    EXPECT_EQ(ctx->nodes_done, 17);
    EXPECT_EQ(ctx->nodes_left, 3);
    EXPECT_EQ(ctx->iterations, 321.0);
    EXPECT_EQ(ctx->root_infeasibilities, 4);
    EXPECT_EQ(ctx->best_bound, -9.5);
    EXPECT_EQ(ctx->applied[CUT_COVER], 2);
    EXPECT_EQ(ctx->subresult.status, 1);
    EXPECT_EQ(ctx->subresult.method, 2);
    // An incumbent of the reduced problem: the caller's problem gets it uncrushed, with the
    // objective of its own costs and the node the search found it at.
    const int rn = red->data->cols;
    std::vector<double> xr(rn, 0.0), want(5, 0.0);
    ASSERT_EQ(QVRuncrushx(p.env(), p.lp, want.data(), xr.data()), 0);
    double z = 0.0;
    for (int j = 0; j < 5; ++j) z += std::vector<double>{-2, -3, -4, -1, 1}[j] * want[j];
    ASSERT_EQ(inc_offer_solution(red->mip->context->incumbent, p.env(), -1, 6, z, xr.data(), 0,
                                 nullptr, 0, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(post_uncrush(p.env(), p.lp, POST_MIP, post_mip_solution), 0);
    const double *x = p.held();
    ASSERT_NE(x, nullptr);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(x[j], want[j]) << j;
    EXPECT_EQ(x[4], 2.0);
    EXPECT_EQ(inc_objective(ctx->incumbent), z);
    EXPECT_EQ(ctx->incumbent->shared.node, 6);
}

// A presolved problem made by QVRpresolve is the one the search runs on: presolve does not run
// again, and the run ends with the same answer as one that presolves for itself.
TEST(MipPostsolve, SearchTakesThePresolvedProblemItFinds) {
    Mip own = reducible();
    ASSERT_EQ(QVRmipopt(own.env(), own.lp), 0);
    EXPECT_NE(own.t.results.all().find("Presolve time"), std::string::npos);
    Mip p = reducible();
    ASSERT_EQ(QVRpresolve(p.env(), p.lp, 0), 0);
    ASSERT_NE(p.lp->presolve, nullptr);
    p.t.results.lines.clear();
    ASSERT_EQ(QVRmipopt(p.env(), p.lp), 0);
    EXPECT_EQ(p.t.results.all().find("Presolve time"), std::string::npos) << p.t.results.all();
    EXPECT_EQ(QVRgetstat(p.env(), p.lp), 101);
    EXPECT_EQ(p.mipobj(), own.mipobj());
    EXPECT_EQ(p.mipx(), own.mipx());
    EXPECT_EQ(p.lp->presolve, nullptr);
}

// A MIP start at the optimum seeds the search on the presolved problem: the carried incumbent
// stays one (its cutoff prunes every node), and the run ends optimal with it.
TEST(MipPostsolve, StartCarriedIntoThePresolvedSearch) {
    Mip first = reducible();
    ASSERT_EQ(QVRmipopt(first.env(), first.lp), 0);
    ASSERT_EQ(QVRgetstat(first.env(), first.lp), 101);
    const std::vector<double> best = first.mipx();
    Mip p = reducible();
    p.set(QVR_PARAM_MIPSTART, 1);
    const std::vector<int> ind = {0, 1, 2, 3, 4};
    ASSERT_EQ(QVRcopymipstart(p.env(), p.lp, 5, ind.data(), best.data()), 0);
    ASSERT_EQ(QVRmipopt(p.env(), p.lp), 0);
    EXPECT_EQ(QVRgetstat(p.env(), p.lp), 101);
    EXPECT_DOUBLE_EQ(p.mipobj(), first.mipobj());
    EXPECT_EQ(p.mipx(), best);
}

// The search on the presolved problem and the search on the model agree, in either objective
// sense, and with a lazy row that cuts off the first optimum (crushed onto the reduced
// columns for the search, with primal reductions alone as lazy rows need).
TEST(MipPostsolve, PresolvedAndUnpresolvedSearchesAgree) {
    struct Outcome {
        int stat;
        double z, bound;
        std::vector<double> x;
    };
    auto solve = [](int objsen, bool lazy, int preind) {
        Mip p = reducible();
        p.set(QVR_PARAM_PREIND, preind);
        EXPECT_EQ(QVRchgobjsen(p.env(), p.lp, objsen), 0);
        if (lazy) {
            // 2x + 3y + w <= 2 cuts off the first optimum of either sense (-5 at y = 2, w = 1
            // minimising; -1 at y = 1 maximising).
            p.set(QVR_PARAM_REDUCE, 1);
            const int beg[1] = {0}, ind[3] = {0, 1, 3};
            const double val[3] = {2, 3, 1}, rhs[1] = {2};
            EXPECT_EQ(QVRaddlazyconstraints(p.env(), p.lp, 1, 3, rhs, "L", beg, ind, val), 0);
        }
        EXPECT_EQ(QVRmipopt(p.env(), p.lp), 0);
        Outcome o{QVRgetstat(p.env(), p.lp), p.mipobj(), p.bestobj(), p.mipx()};
        if (lazy) {
            EXPECT_LE(2 * o.x[0] + 3 * o.x[1] + o.x[3], 2 + 1e-9);
        }
        return o;
    };
    const double optimum[2][2] = {{-5, -4}, {-1, -3}};   // [sense][lazy]
    for (int objsen : {1, -1}) {
        for (bool lazy : {false, true}) {
            SCOPED_TRACE(testing::Message() << "sense " << objsen << " lazy " << lazy);
            const Outcome on = solve(objsen, lazy, 1), off = solve(objsen, lazy, 0);
            EXPECT_EQ(on.stat, 101);
            EXPECT_EQ(off.stat, 101);
            EXPECT_NEAR(on.z, optimum[objsen == 1 ? 0 : 1][lazy], 1e-9);
            EXPECT_NEAR(off.z, on.z, 1e-9);
            EXPECT_NEAR(on.bound, on.z, 1e-9);
            EXPECT_EQ(on.x[4], 2.0);   // f, fixed and removed by presolve
        }
    }
}

TEST(MipPostsolve, OutOfMemoryOffersNothing) {
    Mip p = reducible();
    Problem *red = reduced_with_run(p);
    ASSERT_NE(red, nullptr);
    std::vector<double> xr(red->data->cols, 0.0);
    ASSERT_EQ(inc_offer_solution(red->mip->context->incumbent, p.env(), -1, 1, -2.0, xr.data(),
                                 0, nullptr, 0, nullptr, nullptr, nullptr),
              0);
    for (int nth : {0, 1}) {
        SCOPED_TRACE(nth);
        p.t.errors.lines.clear();
        mem_fail_allocation(nth);
        const int status = post_uncrush(p.env(), p.lp, POST_MIP, post_mip_solution);
        mem_fail_allocation(-1);
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        EXPECT_EQ(p.t.errors.all(),
                  "QOVRA Error  1110: Not enough memory to recover solution for original MIP.\n");
        EXPECT_EQ(p.held(), nullptr);
    }
}

// Integer columns a, b, c, d, e with:
//   a + b + 2c + 2d + e >= 3,  a + b + 3c + 3d - e <= 6,   e <= 2 (e in [0, 5]).
// a and b are duplicates (same column, same cost) and so are c and d; e's cost keeps it low.
// Plus a type '1' set over {g, h} with g fixed at 1 (the set is settled and dropped, h fixed at
// 0) and a type '1' set over {s, t}, both in the first row, which stays.
TEST(MipPostsolve, CrushMapsOfAPresolvedMip) {
    Mip p({1, 1, 3, 3, 1, -1, -1, 0.5, 0.5},
          {{1, 1, 2, 2, 1, 0, 0, 1, 1}, {1, 1, 3, 3, -1, 1, 1, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
          "GLL", {3, 6, 2}, {0, 0, 0, 0, 0, 1, 0, 0, 0}, {4, 4, 4, 4, 5, 1, 1, 1, 1}, "IIIIIBBBB");
    const int beg[2] = {0, 2}, ind[4] = {5, 6, 7, 8};
    const double wt[4] = {1, 2, 1, 2};
    ASSERT_EQ(QVRcopysos(p.env(), p.lp, 2, 4, "11", nullptr, beg, ind, wt), 0);
    ASSERT_EQ(QVRmipopt(p.env(), p.lp), 0);
    ASSERT_EQ(QVRgetstat(p.env(), p.lp), 101);
    const std::vector<double> inc = p.mipx();
    ASSERT_EQ(QVRpresolve(p.env(), p.lp, 0), 0);
    QVRLPptr red = nullptr;
    ASSERT_EQ(QVRgetredlp(p.env(), p.lp, &red), 0);
    ASSERT_NE(red, nullptr);
    // The incumbent crushed and uncrushed comes back.
    std::vector<double> prex(QVRgetnumcols(p.env(), red), -7.0), back(p.n, -7.0);
    ASSERT_EQ(QVRcrushx(p.env(), p.lp, inc.data(), prex.data()), 0);
    ASSERT_EQ(QVRuncrushx(p.env(), p.lp, back.data(), prex.data()), 0);
    for (int j = 0; j < p.n; ++j) EXPECT_NEAR(back[j], inc[j], 1e-12) << j;
    // Merged duplicates show -5, columns removed at a bound -1 or -2.
    std::vector<int> cstat(p.n, 99);
    int prestat = 0;
    ASSERT_EQ(QVRgetprestat(p.env(), p.lp, &prestat, cstat.data(), nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(prestat, 1);
    int merged = 0, at_bound = 0;
    for (int j = 0; j < p.n; ++j) {
        merged += cstat[j] == PCS_MERGED;
        at_bound += cstat[j] == PCS_MIP_AT_LB || cstat[j] == PCS_MIP_AT_UB;
    }
    EXPECT_GE(merged, 2);
    EXPECT_GE(at_bound, 2);
    int splits = 0;
    for (const MipPostsolveEntry *e = p.lp->presolve->mip_list; e; e = e->prev) {
        if (e->count >= 1 && (e->ind[0] == -3 || e->ind[0] == -4)) {
            ++splits;
            EXPECT_EQ(cstat[e->col], PCS_MERGED);
            EXPECT_EQ(cstat[e->ind[2]], PCS_MERGED);
        }
    }
    EXPECT_GE(splits, 1);
    EXPECT_TRUE(cstat[6] == PCS_MIP_AT_LB || cstat[6] == PCS_MIP_AT_UB) << cstat[6];
    // The values of columns removed at a bound or by a plain entry; 1e75 for the others.
    ASSERT_EQ(crush_fixed_values(p.lp), 0);
    const double *v = p.lp->presolve->bound_values;
    for (int j = 0; j < p.n; ++j) {
        if (cstat[j] >= 0 || cstat[j] == PCS_MERGED) {
            EXPECT_EQ(v[j], 1e75) << j;
        } else if (cstat[j] == PCS_MIP_AT_LB || cstat[j] == PCS_MIP_AT_UB) {
            EXPECT_EQ(v[j], cstat[j] == PCS_MIP_AT_LB ? p.lp->data->lb[j] : p.lp->data->ub[j]);
        }
    }
    // The dropped set has no image; the kept one is the reduced problem's first.
    int t = 99, s = 99;
    crush_sos_to_reduced(p.lp, 0, &t);
    EXPECT_EQ(t, -1);
    crush_sos_to_reduced(p.lp, 1, &t);
    EXPECT_EQ(t, 0);
    crush_sos_to_original(p.lp, &s, t);
    EXPECT_EQ(s, 1);
    crush_sos_to_original(p.lp, &s, 1);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(QVRgetnumsos(p.env(), red), 1);
}

// The column z costs nothing and only relaxes its rows as it grows: presolve removes it with
// both rows, and the list gives it the least integer value that satisfies them again.
//   x + y + z >= 2.5,   x - y + z >= 1,   x, y in [0, 4] with cost 1.
TEST(MipPostsolve, DominatedColumnTakesTheRoundedValueItsRowsNeed) {
    for (const char *ctype : {"IIC", "III"}) {
        SCOPED_TRACE(ctype);
        Mip p({1, 1, 0}, {{1, 1, 1}, {1, -1, 1}}, "GG", {2.5, 1}, {0, 0, 0}, {4, 4, 1e20},
              ctype);
        EXPECT_EQ(QVRmipopt(p.env(), p.lp), 0);
        EXPECT_EQ(QVRgetstat(p.env(), p.lp), 101);
        EXPECT_EQ(p.mipobj(), 0.0);
        const std::vector<double> x = p.mipx();
        EXPECT_EQ(x[0], 0.0);
        EXPECT_EQ(x[1], 0.0);
        EXPECT_GE(x[2], 2.5);
        EXPECT_EQ(x[2], 3.0);
    }
}

// An empty member of a type '1' set whose cost wants it away from 0 stays for the search:
// max 3a + b with a + b <= 1 holding b alone, a empty, {a, b} a set.
TEST(MipPostsolve, EmptySetMemberIsNotFixedAgainstItsCost) {
    Mip p({3, 1}, {{0, 1}}, "L", {1}, {0, 0}, {1, 1}, "CC");
    ASSERT_EQ(QVRchgobjsen(p.env(), p.lp, -1), 0);
    const int beg[1] = {0}, ind[2] = {0, 1};
    const double wt[2] = {1, 2};
    ASSERT_EQ(QVRcopysos(p.env(), p.lp, 1, 2, "1", nullptr, beg, ind, wt), 0);
    for (int preind : {1, 0}) {
        SCOPED_TRACE(preind);
        p.set(QVR_PARAM_PREIND, preind);
        p.set(QVR_PARAM_ADVIND, 0);
        EXPECT_EQ(QVRmipopt(p.env(), p.lp), 0);
        EXPECT_EQ(QVRgetstat(p.env(), p.lp), 101);
        EXPECT_EQ(p.mipobj(), 3.0);
        EXPECT_EQ(p.mipx(), (std::vector<double>{1, 0}));
    }
}

// A run stopped by its node limit keeps the presolved problem with its tree; continued under
// ADVIND 1 it ends optimal, and the presolved problem goes.
TEST(MipPostsolve, StoppedPresolvedRunContinues) {
    const std::string path = test_data_dir() + "/miplib3/p0201.mps.gz";
    if (!file_exists(path)) GTEST_SKIP() << "no public models in " << test_data_dir();
    CapturedEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "p0201");
    ASSERT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NODELIM, 20), 0);
    ASSERT_EQ(QVRmipopt(t.env, lp), 0);
    const int stopped = QVRgetstat(t.env, lp);
    EXPECT_TRUE(stopped == 105 || stopped == 106) << stopped;
    ASSERT_NE(lp->presolve, nullptr);
    ASSERT_NE(lp->presolve->reduced, nullptr);
    EXPECT_EQ(QVRgetnodecnt(t.env, lp), 20);
    EXPECT_GT(QVRgetnodeleftcnt(t.env, lp), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_NODELIM, 2100000000), 0);
    ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(QVRmipopt(t.env, lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, lp), 101);
    EXPECT_GT(QVRgetnodecnt(t.env, lp), 20);
    double z = 0.0;
    ASSERT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
    EXPECT_NEAR(z, 7615.0, 1e-6);
    EXPECT_EQ(lp->presolve, nullptr);
    QVRfreeprob(t.env, &lp);
}

// The largest violation by x of the problem's rows, bounds and integrality.
struct Violations {
    double rows = 0.0, bounds = 0.0, integrality = 0.0;
};

Violations violations_of(QVRENVptr env, QVRLPptr lp, const std::vector<double> &x) {
    Violations v;
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
    std::vector<double> lb(n), ub(n), slack(std::max(m, 1));
    std::vector<char> ctype(n), sense(std::max(m, 1));
    QVRgetlb(env, lp, lb.data(), 0, n - 1);
    QVRgetub(env, lp, ub.data(), 0, n - 1);
    QVRgetctype(env, lp, ctype.data(), 0, n - 1);
    for (int j = 0; j < n; ++j) {
        v.bounds = std::max({v.bounds, lb[j] - x[j], x[j] - ub[j]});
        if (ctype[j] != 'C') v.integrality = std::max(v.integrality, std::fabs(x[j] - std::round(x[j])));
    }
    if (m > 0) {
        QVRgetsense(env, lp, sense.data(), 0, m - 1);
        EXPECT_EQ(QVRgetmipslack(env, lp, slack.data(), 0, m - 1), 0);
    }
    // Slacks are rhs - a x; a ranged row's is its distance inside the range.
    for (int i = 0; i < m; ++i) {
        const double s = slack[i];
        const double off = sense[i] == 'L' ? -s : sense[i] == 'G' ? s : sense[i] == 'E'
                                                                       ? std::fabs(s)
                                                                       : 0.0;
        v.rows = std::max(v.rows, off);
    }
    return v;
}

// The public models the search solves in well under a second each, with presolve on and off:
// both reach the known optimum, and the presolved run's incumbent is one of the original model.
TEST(MipPostsolve, PublicModelsWithAndWithoutPresolve) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) GTEST_SKIP() << "no public models in " << dir;
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    for (const char *name : {"p0033", "flugpl", "egout", "lseu", "mod008", "p0201", "stein27",
                             "khb05250", "dcmulti", "air03", "pp08a", "qnet1", "misc03",
                             "p0282"}) {
        const double known = std::stod(table.at(name));
        for (int preind : {1, 0}) {
            SCOPED_TRACE(std::string(name) + " PREIND " + std::to_string(preind));
            CapturedEnv t;
            int status = 0;
            QVRLPptr lp = QVRcreateprob(t.env, &status, name);
            const std::string path = dir + "/" + name + ".mps.gz";
            ASSERT_EQ(QVRreadcopyprob(t.env, lp, path.c_str(), nullptr), 0);
            ASSERT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, preind), 0);
            ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_EPGAP, 1e-9), 0);
            ASSERT_EQ(QVRsetdblparam(t.env, QVR_PARAM_EPAGAP, 1e-9), 0);
            ASSERT_EQ(QVRmipopt(t.env, lp), 0);
            const int stat = QVRgetstat(t.env, lp);
            EXPECT_TRUE(stat == 101 || stat == 102) << stat;
            double z = 0.0;
            ASSERT_EQ(QVRgetmipobjval(t.env, lp, &z), 0);
            EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
            if (preind == 1) {
                const int n = QVRgetnumcols(t.env, lp);
                std::vector<double> x(n);
                ASSERT_EQ(QVRgetmipx(t.env, lp, x.data(), 0, n - 1), 0);
                double eprhs = 0.0, epint = 0.0;
                QVRgetdblparam(t.env, QVR_PARAM_EPRHS, &eprhs);
                QVRgetdblparam(t.env, QVR_PARAM_EPINT, &epint);
                const Violations v = violations_of(t.env, lp, x);
                EXPECT_LE(v.rows, eprhs);
                EXPECT_LE(v.bounds, eprhs);
                EXPECT_LE(v.integrality, epint);
            }
            QVRfreeprob(t.env, &lp);
        }
    }
}

}  // namespace
