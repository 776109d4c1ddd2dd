#include <algorithm>
#include <vector>

#include "linalg/lu_factor.h"
#include "simplex/row_matrix.h"
#include "model/model.h"
#include "model_fixture.h"
#include "solved_model.h"

namespace {

// The solved model with its basis and a factor marked usable.
struct Factored : SolvedModel {
    Factored() : SolvedModel(false) {
        store_simplex();
        EXPECT_EQ(lp_setup_factor(t.env, lp), 0);
        lp->factor->valid = 1;
    }
    int status(int j) const { return lp->solution ? lp->solution->cstat[j] : -1; }
};

TEST(FactoredChanges, BoundChangesRepairNonbasicStatuses) {
    Factored f;
    int j = 1;   // x1, non-basic at its upper bound 4
    char u = 'U', l = 'L', b = 'B';
    double inf = 1e20, minf = -1e20, two = 2, zero = 0;
    ASSERT_EQ(QVRchgbds(f.t.env, f.lp, 1, &j, &u, &inf), 0);
    ASSERT_TRUE(lp_has_factor(f.lp));   // a bound change keeps the factor
    EXPECT_EQ(f.status(1), 0);          // no upper bound left: to the lower one
    ASSERT_EQ(QVRchgbds(f.t.env, f.lp, 1, &j, &l, &minf), 0);
    EXPECT_EQ(f.status(1), 3);          // free
    // A fixed column freed by a lower-bound change, with zero reduced cost, moves to the upper.
    ASSERT_EQ(QVRchgbds(f.t.env, f.lp, 1, &j, &b, &two), 0);
    EXPECT_EQ(f.status(1), 0);
    f.lp->solution->dj[1] = 0.0;
    ASSERT_EQ(QVRchgbds(f.t.env, f.lp, 1, &j, &l, &zero), 0);
    EXPECT_EQ(f.status(1), 2);
    // A basic column keeps its status.
    int x0 = 0;
    ASSERT_EQ(QVRchgbds(f.t.env, f.lp, 1, &x0, &l, &minf), 0);
    EXPECT_EQ(f.status(0), 1);
}

TEST(FactoredChanges, CoefficientOfANonbasicColumnKeepsTheFactor) {
    Factored f;
    ASSERT_EQ(QVRchgcoef(f.t.env, f.lp, 1, 1, 3.0), 0);   // x1 is non-basic
    EXPECT_TRUE(lp_has_factor(f.lp));
    EXPECT_NE(f.lp->solution, nullptr);
    ASSERT_EQ(QVRchgcoef(f.t.env, f.lp, 0, 0, 2.0), 0);   // x0 is basic
    EXPECT_FALSE(lp_has_factor(f.lp));
    EXPECT_EQ(f.lp->solution, nullptr);
}

TEST(FactoredChanges, RangeValueSetsTheRangeColumnBounds) {
    Factored f;
    const LpData *d = f.lp->data;
    const int k = d->cols;   // the range column of row 1
    struct { double v, lb, ub; } cases[] = {{5, 0, 5}, {-5, -5, 0}, {0, 0, 0}, {-1e30, -1e20, 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(QVRchgcoef(f.t.env, f.lp, 1, -2, c.v), 0);
        EXPECT_EQ(d->lb[k], c.lb);
        EXPECT_EQ(d->ub[k], c.ub);
    }
}

}  // namespace

namespace {

// Two rows ('L', 'G') over two columns with a factored basis: x0 and the slack of row 1 basic.
struct FactoredNoRanges : ProblemFixture {
    FactoredNoRanges() {
        QVRsetintparam(t.env, QVR_PARAM_COLGROWTH, 10);
        QVRsetintparam(t.env, QVR_PARAM_NZGROWTH, 10);
        double obj[2] = {1, 1}, rhs[2] = {4, 1}, lb[2] = {0, 0}, ub[2] = {5, 5};
        char sense[2] = {'L', 'G'};
        int beg[2] = {0, 2}, cnt[2] = {2, 1}, ind[3] = {0, 1, 1};
        double val[3] = {1, 1, 2};
        EXPECT_EQ(QVRcopylp(t.env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        EXPECT_EQ(lp_ensure_solution(lp, 2), 0);
        SolutionState *s = lp->solution;
        int cstat[4] = {1, 0, 0, 1};   // x0, x1, slack of row 0, slack of row 1
        for (int j = 0; j < 4; ++j) s->cstat[j] = cstat[j];
        s->head[0] = 0;
        s->head[1] = 3;
        s->basis_valid = 1;
        EXPECT_EQ(lp_setup_factor(t.env, lp), 0);
        lp->factor->valid = 1;
    }
};

TEST(FactoredChanges, DirectColumnsEnterAtABoundAndKeepTheBasis) {
    FactoredNoRanges f;
    ASSERT_GE(f.lp->data->col_capacity, 4);
    double obj[2] = {0, 0}, lb[2] = {-1e20, -1e20}, ub[2] = {5, 1e20};
    int beg[2] = {0, 1}, ind[2] = {0, 1};
    double val[2] = {1, 1};
    ASSERT_EQ(QVRaddcols(f.t.env, f.lp, 2, 2, obj, beg, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(f.lp->data->cols, 4);   // written directly
    ASSERT_TRUE(lp_has_factor(f.lp));
    const SolutionState *s = f.lp->solution;
    EXPECT_EQ(s->cstat[2], 2);   // lower bound infinite, upper finite: at the upper bound
    EXPECT_EQ(s->cstat[3], 3);   // free
    EXPECT_EQ(s->cstat[4], 0);   // the slacks moved up behind the new columns
    EXPECT_EQ(s->cstat[5], 1);
    EXPECT_EQ(s->head[0], 0);
    EXPECT_EQ(s->head[1], 5);
}

// An 'E' row without entries is covered by an artificial slack behind the slacks; columns
// written directly move its status along with the basis head, so the basis keeps one basic
// variable per row and the re-solve starts optimal.
TEST(FactoredChanges, DirectColumnsKeepArtificialSlacksBasic) {
    ProblemFixture f;
    double obj[2] = {-1, -2}, rhs[2] = {4, 0}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
    char sense[2] = {'L', 'E'};
    int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
    double val[2] = {1, 1};
    ASSERT_EQ(QVRcopylp(f.t.env, f.lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                        nullptr), 0);
    QVRsetintparam(f.t.env, QVR_PARAM_PREIND, 0);
    ASSERT_EQ(QVRdualopt(f.t.env, f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.t.env, f.lp), 1);
    double zero = 0, inf = 1e20, one = 1;
    int first = 0;
    for (int added = 1; added <= 2; ++added) {
        SCOPED_TRACE(added == 1 ? "QVRnewcols" : "QVRaddcols");
        if (added == 1)
            ASSERT_EQ(QVRnewcols(f.t.env, f.lp, 1, &zero, &zero, &inf, nullptr, nullptr), 0);
        else
            ASSERT_EQ(QVRaddcols(f.t.env, f.lp, 1, 1, &one, &first, &first, &one, &zero, &inf,
                                 nullptr), 0);
        ASSERT_TRUE(lp_has_factor(f.lp));   // written directly, the basis kept
        const int n = 2 + added;
        std::vector<int> cstat(n), rstat(2);
        ASSERT_EQ(QVRgetbase(f.t.env, f.lp, cstat.data(), rstat.data()), 0);
        EXPECT_EQ(rstat[1], 1);
        EXPECT_EQ(std::count(cstat.begin(), cstat.end(), 1) + std::count(rstat.begin(), rstat.end(), 1), 2);
        ASSERT_EQ(QVRdualopt(f.t.env, f.lp), 0);
        double objval = 0;
        ASSERT_EQ(QVRgetobjval(f.t.env, f.lp, &objval), 0);
        EXPECT_NEAR(objval, -8, 1e-9);
        EXPECT_EQ(QVRgetitcnt(f.t.env, f.lp), 0);
    }
}

}  // namespace

namespace {

TEST(FactoredChanges, TighteningBasicColumnsKeepsTheRowCopy) {
    Factored f;
    ASSERT_EQ(rowmat_alloc(f.lp, 16), 0);
    ASSERT_EQ(rowmat_build(f.lp), 0);
    ASSERT_EQ(f.lp->rowmat->valid, 1);
    int basic[2] = {0, 2};
    char u[2] = {'U', 'U'};
    double v[2] = {9, 8};
    ASSERT_EQ(QVRtightenbds(f.t.env, f.lp, 2, basic, u, v), 0);
    EXPECT_EQ(f.lp->rowmat->valid, 1);
    int mixed[2] = {0, 1};
    ASSERT_EQ(QVRtightenbds(f.t.env, f.lp, 2, mixed, u, v), 0);
    EXPECT_EQ(f.lp->rowmat->valid, 0);
    double ub = 0;
    QVRgetub(f.t.env, f.lp, &ub, 1, 1);
    EXPECT_EQ(ub, 8);
}

}  // namespace
