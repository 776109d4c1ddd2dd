// The simplex components on records a test builds by hand, without a problem object: the dual
// and primal ratio tests, the dual pricers and the basis change on a three-row basis whose
// inverse, pivot row, entering column, steps and results are worked out below by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

#include "spx_fixture.h"

#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "linalg/sparse_vector.h"
#include "model/problem.h"
#include "model/sub_records.h"
#include "model/svec_matrix.h"
#include "presolve/presolve.h"
#include "simplex/basis_change.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/price_list.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/row_matrix.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

// Three 'L' rows, five structural columns x0..x4 and the slacks s0..s2 (columns 5..7):
//
//         x0  x1  x2  x3  x4   rhs
//   r0     2   1   0   1   0     2
//   r1     0   1   1   2  -1     8
//   r2     0   0   4   0   2     8
//
// The basis is B = [x0 x1 x2] (upper triangular), so
//   B^-1 = [1/2 -1/2 1/8; 0 1 -1/4; 0 0 1/4]   and   x_B = B^-1 b = (-2, 6, 2):
// x0 lies 2 below its lower bound 0. Costs c = (0, -1, -1, -1.75, 2) give the duals
// pi = B^-T c_B = (0, -1, 0) and the reduced costs d = (0.25, 1) of x3, x4 and (0, 1, 0) of
// the slacks: the basis is dual feasible with every nonbasic column at its lower bound.
// x3 is boxed in [0, 2]; the other columns have bounds [0, 10].
constexpr int kRows = 3, kCols = 5, kAll = 8;
constexpr int kX0 = 0, kX3 = 3, kX4 = 4, kS0 = 5, kS1 = 6, kS2 = 7;

struct ThreeRowRun {
    // The model.
    std::vector<int> matbeg{0, 1, 3, 5, 7}, matcnt{1, 2, 2, 2, 2}, matend{1, 3, 5, 7, 9};
    std::vector<int> matind{0, 0, 1, 1, 2, 0, 1, 1, 2};
    std::vector<double> matval{2, 1, 1, 1, 4, 1, 2, -1, 2};
    std::vector<double> obj{0, -1, -1, -1.75, 2}, lb{0, 0, 0, 0, 0}, ub{10, 10, 10, 2, 10};
    std::vector<double> rhs{2, 8, 8};
    std::vector<int> slack_row{0, 1, 2};
    std::vector<double> slack_sign{1, 1, 1};
    // The solution record's arrays.
    std::vector<int> cstat{BS_BASIC, BS_BASIC, BS_BASIC, BS_LOWER, BS_LOWER,
                           BS_LOWER, BS_LOWER, BS_LOWER};
    std::vector<int> head{0, 1, 2};
    std::vector<double> dj{0, 0, 0, 0.25, 1, 0, 1, 0}, pi{0, -1, 0};
    std::vector<double> xb{-2, 6, 2}, basic_lower{0, 0, 0}, basic_upper{10, 10, 10};
    std::vector<double> basic_cost{0, -1, -1};
    // The work record's and the dual state's arrays.
    std::vector<int> col_flags = std::vector<int>(kAll, 0), row_marks = std::vector<int>(kRows, 0);
    std::vector<double> row_work = std::vector<double>(kRows, 0.0);
    std::vector<double> cost{0, -1, -1, -1.75, 2, 0, 0, 0};
    std::vector<double> price_dj = std::vector<double>(kAll, 0.0);
    std::vector<double> phase1_value = std::vector<double>(kAll, 0.0);
    std::vector<int> phase1_lower = std::vector<int>(kAll, 0);
    std::vector<int> phase1_upper = std::vector<int>(kAll, 0);
    std::vector<int> scratch = std::vector<int>(kAll, 0);
    // The row copy of the nonbasic columns, each row with room for every column it meets.
    std::vector<int> row_start{0, 4, 9, 12}, row_end{0, 4, 9};
    std::vector<int> col_index = std::vector<int>(12, -1);
    std::vector<double> value = std::vector<double>(12, 0.0);

    LpData data{};
    SolutionState sol{};
    SimplexBasics basics{};
    SimplexWork work{};
    DualSimplexState dual{};
    RowMatrix rowmat{};
    LuFactor *factor = nullptr;
    FactorSizing sizing{3.0, 3.0, 8 * kRows + 64, 8 * kRows + 64};
    SimplexView view{};

    ThreeRowRun() {
        data.rows = kRows;
        data.cols = kCols;
        data.range_end = kCols;
        data.slack_end = data.artificial_end = kAll;
        data.objsen = 1;
        data.obj = obj.data();
        data.lb = lb.data();
        data.ub = ub.data();
        data.rhs = rhs.data();
        data.matbeg = matbeg.data();
        data.matcnt = matcnt.data();
        data.matend = matend.data();
        data.matind = matind.data();
        data.matval = matval.data();
        data.slack_row = slack_row.data();
        data.slack_sign = slack_sign.data();

        sol.method = SOLN_DUAL;
        sol.cstat = cstat.data();
        sol.head = head.data();
        sol.dj = dj.data();
        sol.pi = pi.data();
        sol.xb = xb.data();
        basics.basic_lower = basic_lower.data();
        basics.basic_upper = basic_upper.data();
        basics.basic_cost = basic_cost.data();
        sol.basics = &basics;

        work.dim = kAll;
        work.col_flags = col_flags.data();
        work.row_work = row_work.data();
        EXPECT_EQ(svec_indexed_alloc(&work.row_vector, kRows), 0);

        dual.phase = 2;
        dual.rows = kRows;
        dual.cols = kAll;
        dual.feas_tol = dual.opt_tol = 1e-6;
        dual.dual_tol = 1e-9;
        dual.row_marks = row_marks.data();
        dual.cost = cost.data();
        dual.price_dj = price_dj.data();
        dual.phase1_value = phase1_value.data();
        dual.phase1_lower = phase1_lower.data();
        dual.phase1_upper = phase1_upper.data();
        dual.work = scratch.data();
        dual.work_size = kAll;
        EXPECT_EQ(svec_indexed_alloc(&dual.pivot_row, kAll), 0);
        EXPECT_EQ(svec_indexed_alloc(&dual.work2, kRows), 0);
        EXPECT_EQ(svec_packed_alloc(&dual.rho, kRows), 0);
        EXPECT_EQ(svec_packed_alloc(&dual.row2, kRows), 0);
        EXPECT_EQ(svec_packed_alloc(&dual.flips, kAll), 0);
        int status = 0;
        dual.ratio = spx_ratio_alloc(nullptr, kAll, &status);
        EXPECT_EQ(status, 0);
        dual.ratio->tol = dual.dual_tol;

        rowmat.valid = 1;
        rowmat.nrows = kRows;
        rowmat.nz_capacity = 12;
        rowmat.row_start = row_start.data();
        rowmat.row_end = row_end.data();
        rowmat.col_index = col_index.data();
        rowmat.value = value.data();
        for (int j : {kX3, kX4, kS0, kS1, kS2}) store(j);

        factor_basis();
        view = {&data, &sol, &work, factor, &sizing, &rowmat, &dual, nullptr, refactor, nullptr};
    }
    ~ThreeRowRun() {
        lu_factor_destroy(&factor);
        svec_indexed_free(&work.row_vector);
        svec_indexed_free(&dual.pivot_row);
        svec_indexed_free(&dual.work2);
        svec_packed_free(&dual.rho);
        svec_packed_free(&dual.row2);
        svec_packed_free(&dual.flips);
        spx_ratio_free(&dual.ratio);
    }

    // Appends nonbasic column j to the rows of the copy, negated at its upper bound.
    void store(int j) {
        PackedVector col{};
        svec_column_view(&data, j, &col);
        const double sign = cstat[j] == BS_UPPER ? -1.0 : 1.0;
        for (int k = 0; k < col.length; ++k) {
            const int p = row_end[col.indices[k]]++;
            col_index[p] = j;
            value[p] = sign * col.values[k];
        }
    }
    // The stored coefficient of column j in row i, or NAN when the column is not stored there.
    double stored(int i, int j) const {
        for (int p = row_start[i]; p < row_end[i]; ++p)
            if (col_index[p] == j) return value[p];
        return NAN;
    }

    // Factors the basis head by the library's factorisation of the model's columns.
    void factor_basis() {
        lu_factor_destroy(&factor);
        ASSERT_EQ(lu_factor_create(kRows, 50, 0, &factor), 0);
        factor->u_col_spare_max = kLuEntryLimit;
        LuBasisMatrix b{kRows,         kCols,          matbeg.data(),    matend.data(),
                        matind.data(), matval.data(), slack_row.data(), slack_sign.data()};
        int *flags = nullptr;
        ASSERT_EQ(lu_factor_matrix(factor, &b, head.data(), kRows, &flags, 0, nullptr, 0.1, 1e-11,
                                   nullptr, &sizing),
                  0);
        mem_free(&flags);
        view.factor = factor;
    }
    // The view's refactorisation hook: a fresh factor with room to spare takes one update
    // without a refactorisation, so the hook is never asked here.
    static int refactor(Environment *, Problem *) {
        ADD_FAILURE() << "the factor update asked for a refactorisation";
        return SPX_UNSAFE_PIVOT;
    }

    // rho = row r of B^-1 and the test's pivot row, computed by the ratio test from it.
    void leaving_row(int r) {
        lu_btran_unit(factor, &dual.rho, r);
        svec_indexed_clear(&dual.pivot_row);
    }
};

TEST(SimplexComponents, DualRatioTestPassesBoxedBreakpointsOnAHandBasis) {
    // Row 0 leaves upward (x0 = -2 rises to its lower bound, slope 2). rho = (1/2, -1/2, 1/8);
    // the pivot row alpha_j = -rho.a_j is 1/2 for x3 and s1, -3/4 for x4, -1/2 for s0 and
    // -1/8 for s2, so x3 (ratio 0.25 / 0.5) and s1 (ratio 1 / 0.5) are the candidates. Boxed,
    // x3 costs the slope 0.5 x 2 = 1 when passed: the slope stays 1 > 0, x3 flips to its upper
    // bound and s1 enters at the dual step 2; the dual objective rises by 0.5 x 2 + 1.5 x 1.
    // Unboxed, x3 ends the slope and enters itself at the step 0.5.
    struct Case {
        const char *name;
        double x3_upper;
        int entering;
        double step, change;
        std::vector<int> flips;
    };
    const Case cases[] = {
        {"boxed x3 is flipped", 2.0, kS1, 2.0, 2.5, {kX3}},
        {"free-above x3 enters", 1e20, kX3, 0.5, 1.0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ThreeRowRun run;
        run.ub[kX3] = c.x3_upper;
        run.leaving_row(0);
        RatioTest *rt = run.dual.ratio;
        ASSERT_EQ(dual_ratio_test(rt, &run.view, kDirIncrease, kSpxUnlimited, 2.0, &run.dual.rho,
                                  &run.dual.pivot_row, nullptr),
                  0);
        EXPECT_NEAR(run.dual.pivot_row.values[kX3], 0.5, 1e-15);
        EXPECT_NEAR(run.dual.pivot_row.values[kX4], -0.75, 1e-15);
        EXPECT_EQ(rt->result_index, c.entering);
        EXPECT_NEAR(rt->step, c.step, 1e-12);
        EXPECT_NEAR(rt->objective_change, c.change, 1e-12);
        PackedVector flips{};
        ASSERT_EQ(svec_packed_alloc(&flips, kAll), 0);
        ASSERT_EQ(spx_ratio_copy_flips(rt, &flips), (int)c.flips.size());
        for (size_t k = 0; k < c.flips.size(); ++k) EXPECT_EQ(flips.indices[k], c.flips[k]);
        svec_packed_free(&flips);
    }
}

TEST(SimplexComponents, DualPricersChooseTheLeavingRowByTheirMeasure) {
    // Basic values -1, 12 and 3 in [0, 10]: rows 0 and 1 are infeasible by 1 and 2. The
    // standard pricer takes the larger infeasibility unless its row is marked; steepest edge
    // divides the squares by the weights, 1 / 0.1 against 4 / 8, and takes row 0.
    struct Case {
        const char *name;
        bool steepest;
        bool mark_row1;
        int row;
    };
    const Case cases[] = {
        {"standard: largest infeasibility", false, false, 1},
        {"standard: marked row passed over", false, true, 0},
        {"steepest edge: largest weighted square", true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ThreeRowRun run;
        run.xb = {-1, 12, 3};
        run.sol.xb = run.xb.data();
        if (c.mark_row1) run.row_marks[1] = kRowExcluded;
        alignas(16) unsigned char buffer[512];
        ASSERT_LE(heap_buffer_bytes(kRows), (int)sizeof buffer);
        std::vector<double> values(kRows), weights{0.1, 8.0, 1.0}, tau(kRows);
        std::vector<int> marked(kRows);
        DualStdPricer standard{};
        DualSePricer steepest{};
        if (c.steepest) {
            steepest.kind = DPRICE_EXACT;
            steepest.recompute = 1;
            steepest.measure = values.data();
            steepest.weights = weights.data();
            steepest.norms_valid = 1;
            steepest.tau = tau.data();
            steepest.tau_cleared = 1;
            steepest.marked = marked.data();
            steepest.rows = kRows;
            heap_init_in_buffer(&steepest.list, buffer, kRows, nullptr);
            run.dual.se = &steepest;
            run.dual.pricing_kind = DPRICE_EXACT;
        } else {
            standard.recompute = 1;
            standard.infeas = values.data();
            standard.marked = marked.data();
            standard.rows = kRows;
            heap_init_in_buffer(&standard.list, buffer, kRows, nullptr);
            run.dual.std_pricer = &standard;
            run.dual.pricing_kind = DPRICE_STANDARD;
        }
        int row = -1, column = -1;
        EXPECT_EQ(dual_price(&run.view, &row, &column), 1);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, -1);
        run.dual.se = nullptr;
        run.dual.std_pricer = nullptr;
    }
}

TEST(SimplexComponents, PrimalRatioTestTakesTheBlockingRowOnAHandBasis) {
    // x4 enters; its column B^-1 a4 = (3/4, -3/2, 1/2). Rising, it drives x0 and x2 down to 0
    // and x1 up to 10; falling, the other way round. With x_B = (1, 6, 2) the rising steps are
    // 4/3 (row 0), 8/3 and 4; the falling ones 12, 4 (row 1) and 16. Within the Harris
    // tolerance the larger pivot leaves: with x_B = (1.5 - 0.75e-10, 7, 2) row 0's step is
    // 1e-10 below row 1's 2, and row 1 (|alpha| 3/2 against 3/4) leaves at its upper bound.
    // The slope is the reduced cost along the move, -1 here, so the objective changes by minus
    // the step.
    constexpr double kNone = kSpxUnlimited;
    struct Case {
        const char *name;
        int direction;
        std::vector<double> xb;
        double limit;   // x4's own range
        int status, row, leaving;
        double step;
    };
    const Case cases[] = {
        {"rising: the nearest bound", kDirIncrease, {1, 6, 2}, 10.0, 0, 0, BS_LOWER, 4.0 / 3},
        {"falling: the nearest bound", kDirDecrease, {1, 6, 2}, kNone, 0, 1, BS_LOWER, 4.0},
        {"the larger pivot within the tolerance", kDirIncrease, {1.5 - 0.75e-10, 7, 2}, 10.0, 0,
         1, BS_UPPER, 2.0},
        {"x4 reaches its own bound first", kDirIncrease, {1, 6, 2}, 1.0, 0, -1, BS_UPPER, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ThreeRowRun run;
        PrimalSimplexState primal{};   // no bound shifts
        run.view.primal = &primal;
        run.xb = c.xb;
        run.sol.xb = run.xb.data();
        double a4[kRows] = {0, -1, 2}, alpha_dense[kRows];
        lu_ftran_dense(run.factor, alpha_dense, a4);
        IndexedVector alpha{};
        ASSERT_EQ(svec_indexed_alloc(&alpha, kRows), 0);
        const double want_alpha[kRows] = {0.75, -1.5, 0.5};
        for (int i = 0; i < kRows; ++i) {
            ASSERT_NEAR(alpha_dense[i], want_alpha[i], 1e-15);
            alpha.values[i] = alpha_dense[i];
            alpha.indices[alpha.nnz++] = i;
        }
        RatioTest *rt = run.dual.ratio;
        rt->tol = 1e-9;
        EXPECT_EQ(primal_ratio_test_api(rt, &run.view, c.direction, -1.0, c.limit, &alpha, kX4),
                  c.status);
        EXPECT_EQ(rt->result_index, c.row);
        EXPECT_NEAR(rt->step, c.step, 1e-12);
        EXPECT_NEAR(rt->objective_change, -c.step, 1e-12);
        EXPECT_EQ(rt->leaving_status, c.leaving);
        svec_indexed_free(&alpha);
    }
    // Basic variables without a bound in the way: the move is unbounded.
    ThreeRowRun run;
    PrimalSimplexState primal{};
    run.view.primal = &primal;
    run.basic_lower = {-kInfBound, -kInfBound, -kInfBound};
    run.basic_upper = {kInfBound, kInfBound, kInfBound};
    run.basics.basic_lower = run.basic_lower.data();
    run.basics.basic_upper = run.basic_upper.data();
    IndexedVector alpha{};
    ASSERT_EQ(svec_indexed_alloc(&alpha, kRows), 0);
    alpha.values[0] = 0.75;
    alpha.indices[alpha.nnz++] = 0;
    RatioTest *rt = run.dual.ratio;
    EXPECT_EQ(primal_ratio_test_api(rt, &run.view, kDirIncrease, -1.0, kSpxUnlimited, &alpha, kX4),
              2);
    EXPECT_EQ(rt->result_index, -1);
    svec_indexed_free(&alpha);
}

TEST(SimplexComponents, BasisChangeMakesTheNextBasisOnAHandBasis) {
    // The pivot of the boxed case above: x0 leaves at its lower bound, s1 enters, x3 flips to
    // its upper bound 2. The new basis [s1 x1 x2] takes x_B = B'^-1 (b - 2 a3) = (2, 0, 2),
    // the duals pi' = (-1, 0, -1/4) and so the reduced costs 2 (x0), -0.75 (x3, stored
    // negated at its upper bound), 2.5 (x4), 1 (s0) and 0.25 (s2).
    ThreeRowRun run;
    run.leaving_row(0);
    RatioTest *rt = run.dual.ratio;
    ASSERT_EQ(dual_ratio_test(rt, &run.view, kDirIncrease, kSpxUnlimited, 2.0, &run.dual.rho,
                              &run.dual.pivot_row, nullptr),
              0);
    ASSERT_EQ(rt->result_index, kS1);
    spx_ratio_copy_flips(rt, &run.dual.flips);
    run.sol.objval = 1.0;
    ASSERT_EQ(spx_basis_change(nullptr, &run.view, 0, BS_LOWER, kS1, &run.dual.flips,
                               &rt->objective_change, nullptr, &run.dual.rho,
                               &run.dual.pivot_row),
              0);

    EXPECT_EQ(run.head, (std::vector<int>{kS1, 1, 2}));
    EXPECT_EQ(run.cstat[kX0], BS_LOWER);
    EXPECT_EQ(run.cstat[kS1], BS_BASIC);
    EXPECT_EQ(run.cstat[kX3], BS_UPPER);
    const double want_xb[] = {2, 0, 2};
    for (int i = 0; i < kRows; ++i) EXPECT_NEAR(run.xb[i], want_xb[i], 1e-12) << "row " << i;
    EXPECT_EQ(run.basic_lower[0], 0.0);
    EXPECT_EQ(run.basic_cost[0], 0.0);
    const struct { int j; double d; } want_dj[] = {
        {kX0, 2.0}, {kX3, 0.75}, {kX4, 2.5}, {kS0, 1.0}, {kS2, 0.25}};
    for (const auto &w : want_dj) EXPECT_NEAR(run.dj[w.j], w.d, 1e-12) << "column " << w.j;
    EXPECT_NEAR(run.sol.objval, 1.0 + 2.5, 1e-12);

    // The updated factor solves with the new basis.
    double in[kRows] = {0, 4, 8}, out[kRows];
    lu_ftran_dense(run.factor, out, in);
    for (int i = 0; i < kRows; ++i) EXPECT_NEAR(out[i], want_xb[i], 1e-12) << "slot " << i;
    // The row copy holds x0 again, no longer s1, and x3 negated at its upper bound.
    EXPECT_EQ(run.stored(0, kX0), 2.0);
    EXPECT_TRUE(std::isnan(run.stored(1, kS1)));
    EXPECT_EQ(run.stored(0, kX3), -1.0);
    EXPECT_EQ(run.stored(1, kX3), -2.0);
}

// The problem's view holds the records of the problem being solved at every simplex
// iteration (the LP callback looks) and after every optimiser and single step: a record made
// or freed without the view following it would hand the components freed memory.
struct ViewWatch {
    std::atomic<int> iterations{0};   // simplex iterations the callback saw
    std::atomic<int> stale{0};        // of them, those with a stale view
};

int watch_view(QVRENVptr, void *cbdata, int wherefrom, void *handle) {
    if (wherefrom != QVR_CALLBACK_PRIMAL && wherefrom != QVR_CALLBACK_DUAL) return 0;
    auto *watch = static_cast<ViewWatch *>(handle);
    ++watch->iterations;
    if (!spx_view_current(static_cast<Problem *>(cbdata))) ++watch->stale;
    return 0;
}

TEST(SimplexComponents, ProblemViewFollowsItsRecordsThroughTheOptimisers) {
    SpxFixture f;
    DenseLp m;
    m.obj = {-1, -2, 1, 3};
    m.rows = {{1, 1, 1, 0}, {2, -1, 0, 1}, {0, 1, 3, 1}};
    m.sense = "LGR";
    m.rhs = {4, -2, 1};
    m.rng = {0, 0, 5};
    m.ub = {3, 2, 1e20, 4};
    ASSERT_EQ(f.load(m), 0);
    Environment *env = f.env();
    ViewWatch watch;
    ASSERT_EQ(QVRsetlpcallbackfunc(env, watch_view, &watch), 0);
    const int index = 1;
    const double bound = 1.5;
    double down[1], up[1];
    auto solve = [&](int method) {
        return QVRsetintparam(env, QVR_PARAM_LPMETHOD, method) || QVRlpopt(env, f.lp);
    };
    struct Step {
        const char *name;
        std::function<int()> run;
    };
    const Step steps[] = {
        {"dual", [&] { return solve(2); }},
        {"bound change", [&] { return QVRchgbds(env, f.lp, 1, &index, "U", &bound); }},
        {"primal", [&] { return solve(1); }},
        {"strong branching", [&] { return QVRstrongbranch(env, f.lp, &index, 1, down, up, 10); }},
        {"pivot", [&] {
             // The first exchange of a nonbasic column with a basic variable that is legal.
             const std::vector<int> basis = f.basis();
             std::vector<int> head(m.rows.size());
             std::vector<double> x(m.rows.size());
             if (QVRgetbhead(env, f.lp, head.data(), x.data())) return -1;
             for (int j = 0; j < (int)m.obj.size(); ++j) {
                 if (basis[j] == 1) continue;
                 for (int leave : head)   // a column j, or the row r as -(r + 1)
                     if (QVRpivot(env, f.lp, j, leave, 0) == 0) return 0;
             }
             return -1;
         }},
        {"barrier", [&] { return solve(4); }},
        {"sifting", [&] { return solve(5); }},
        {"concurrent", [&] { return solve(6); }},
        {"dual with presolve",
         [&] { return QVRsetintparam(env, QVR_PARAM_PREIND, 1) || solve(2); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.run(), 0);
        EXPECT_TRUE(spx_view_current(f.lp));
        if (f.lp->presolve && f.lp->presolve->reduced) {
            EXPECT_TRUE(spx_view_current(f.lp->presolve->reduced));
        }
    }
    EXPECT_GT(watch.iterations.load(), 0);
    EXPECT_EQ(watch.stale.load(), 0);
}

}  // namespace
