// The normal-matrix loader against a dense A*Theta*A' built here, the formation work, and the
// cone support: cone lists from quadratic constraints, shared row patterns, complementarity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "../../bench/normal_matrix.h"
#include "../env/capture.h"
#include "../model/model_fixture.h"
#include "barrier/bar_normal.h"
#include "barrier/barrier.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

namespace {

// Compares what the normal-matrix loader and the cone routines produce with small results built in
// the tests. The loader is read one column at a time against a dense augmented matrix, with no
// renumbering, so original rows serve as factor positions. The cone tests go from quadratic
// constraints to member lists, from member lists to row patterns shared within a cone, and from
// there to the graph the ordering sees. ConeLp supplies a problem with constraints, while
// PatternFixture points a bare BarrierProblem at arrays it owns and must therefore outlive its
// use.
TEST(NormalLoader, ColumnsEqualTheDenseMatrix) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> weight(0.5, 2.0), coef(-3.0, 3.0);
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        const int m = 12 + 5 * trial, ncols = 2 * m;
        std::uniform_int_distribution<int> row(0, m - 1);
        ModelColumns cols(ncols);
        for (int j = 0; j < ncols; ++j) {
            int len = j % 9 == 4 ? m / 2 : 1 + j % 3;   // every ninth column long
            std::set<int> rows;
            while (static_cast<int>(rows.size()) < len) rows.insert(row(gen));
            // Columns 1, 6, 11 and so on hold only ones, which the unit flags below promise to the
            // loader. From m = 17 on, column 31 is both unit and dense, so the two cases also
            // meet.
            bool unit = j % 5 == 1;
            for (int r : rows) cols[j].push_back({r, unit ? 1.0 : coef(gen)});
        }
        NormalMatrix a(m, cols);
        for (int j = 4; j < ncols; j += 9) a.dense[j] = 1;
        std::vector<int> dense_cols = a.dense_list();
        const int nd = static_cast<int>(dense_cols.size()), n = m + nd;
        BarDenseRows d{nd, dense_cols.data(), nullptr, nullptr, nullptr};
        // No symbolic step runs in this test, so the row index of the dense columns is built
        // directly.
        ASSERT_EQ(bar_dense_rows_build(nullptr, &a.view, &d), 0);
        std::vector<int> unit(ncols), dependent(m, 0);
        for (int j = 0; j < ncols; ++j) unit[j] = j % 5 == 1;
        // Rows 3, 10, 17 and so on are marked dependent.
        for (int i = 3; i < m; i += 7) dependent[i] = 1;
        std::vector<double> theta(ncols + m);
        for (double &t : theta) t = weight(gen);

        // The augmented matrix: A Theta A' over the kept columns plus the slack weights, the
        // dense columns bordering it with -1/theta on their diagonal.
        std::vector<std::vector<double>> full(n, std::vector<double>(n, 0.0));
        // The slack weights follow the ncols column weights in theta.
        for (int i = 0; i < m; ++i) full[i][i] = theta[ncols + i];
        for (int j = 0; j < ncols; ++j)
            for (auto [r, v] : cols[j])
                for (auto [s, w] : cols[j])
                    if (!a.dense[j]) full[r][s] += theta[j] * v * w;
        for (int t = 0; t < nd; ++t) {
            // Border entries are the plain coefficients; the weight of a dense column appears only
            // in its diagonal entry.
            for (auto [r, v] : cols[dense_cols[t]]) full[r][m + t] = full[m + t][r] = v;
            full[m + t][m + t] = -1.0 / theta[dense_cols[t]];
        }
        BarNormalLoader loader{&a.view, nd ? &d : nullptr, unit.data(), theta.data(),
                               dependent.data()};
        std::vector<double> v(n);
        for (int i = 0; i < n; ++i) {
            // Cleared for every column, so an entry the loader does not write reads as 0 and
            // nothing is left from the column before.
            std::fill(v.begin(), v.end(), 0.0);
            bar_normal_column(&loader, i, v.data());
            for (int r = 0; r < n; ++r) {
                // The loader delivers the lower triangle only, and nothing at all for a dependent
                // column, not even its diagonal. The mark acts on columns: with row 3 dependent,
                // column 3 is zero but entry (3, 0) keeps its value.
                double want = r < i || (i < m && dependent[i]) ? 0.0 : full[r][i];
                // The tolerance grows with the size of the expected entry and stays at 1e-12 or
                // more where that is zero.
                ASSERT_NEAR(v[r], want, 1e-12 * (1.0 + std::fabs(want))) << r << "," << i;
            }
        }
        bar_dense_rows_free(&d);
    }
}

// An entry adds twice the number of entries from itself to the end of its column, on top of the 1
// already in work. Column 0 thus gives rows 0, 2 and 3 the values 1 + 6, 1 + 4 and 1 + 2, column 2
// gives row 1 the value 1 + 2, and dense column 1 adds nothing.
TEST(NormalLoader, FormationWorkSkipsDenseColumns) {
    // Column 0 over rows 0, 2, 3; column 1 (dense) over every row; column 2 over row 1.
    NormalMatrix a(4, ModelColumns{{{0, 1}, {2, 1}, {3, 1}},
                                   {{0, 1}, {1, 1}, {2, 1}, {3, 1}},
                                   {{1, 2}}});
    a.dense[1] = 1;
    std::vector<double> work(4, 1.0);
    bar_formation_work(&a.view, work.data());
    EXPECT_EQ(work, (std::vector<double>{7, 3, 5, 3}));
}

// Three cones over six columns: 'L' with its -1.0 third, 'G' with its +1.0 second, and an 'L'
// without a -1.0.
struct ConeLp : ProblemFixture {
    // The same column array is passed as row and as column index, so the terms are pure squares,
    // and the right-hand sides are 0.
    ConeLp() {
        QConstraintSet *set = nullptr;
        EXPECT_EQ(qc_set_create(&set), 0);
        struct Terms { char sense; std::vector<int> cols; std::vector<double> vals; };
        const Terms terms[] = {{'L', {2, 1, 0}, {1, 1, -1}},
                               {'G', {3, 1}, {-1, 1}},
                               {'L', {4, 5}, {1, 2}}};
        for (const Terms &t : terms)
            EXPECT_EQ(qc_append(set, 0, static_cast<int>(t.cols.size()), 0.0, t.sense, nullptr,
                                nullptr, t.cols.data(), t.cols.data(), t.vals.data(), nullptr),
                      0);
        // From here on the constraints are reached through the problem.
        lp->qconstrs = set;
    }
};

// The head is the column with -1 in an 'L' constraint or +1 in a 'G' one: {2, 1, 0} becomes {0, 1,
// 2} and {3, 1} becomes {1, 3}. The third constraint has no such term and keeps its order. Column
// 1 may belong to two cones.
TEST(BarrierCones, SetupPutsEachHeadFirst) {
    ConeLp p;
    BarrierProblem bp{};
    ASSERT_EQ(bar_cone_setup(p.lp, &bp), 0);
    ASSERT_EQ(bp.ncones, 3);
    EXPECT_EQ(std::vector<int>(bp.cone_beg, bp.cone_beg + 4), (std::vector<int>{0, 3, 5, 7}));
    EXPECT_EQ(std::vector<int>(bp.cone_memb, bp.cone_memb + 7),
              (std::vector<int>{0, 1, 2, 1, 3, 4, 5}));
    // A clone of the problem carries the constraints, and a second set-up replaces the lists.
    int status = 0;
    QVRLPptr copy = QVRcloneprob(p.t.env, p.lp, &status);
    ASSERT_EQ(status, 0);
    // bp still holds the first lists; this call has to replace them, so a single release at the
    // end is enough.
    ASSERT_EQ(bar_cone_setup(copy, &bp), 0);
    EXPECT_EQ(std::vector<int>(bp.cone_memb, bp.cone_memb + 7),
              (std::vector<int>{0, 1, 2, 1, 3, 4, 5}));
    QVRfreeprob(p.t.env, &copy);
    bar_cone_free_problem_part(&bp);
    EXPECT_EQ(bp.cone_beg, nullptr);

    BarrierProblem plain{};
    ConeLp none;
    // The set exists but counts no constraints, which must give the same result as having no
    // cones: success and no arrays.
    none.lp->qconstrs->count = 0;
    ASSERT_EQ(bar_cone_setup(none.lp, &plain), 0);
    EXPECT_EQ(plain.ncones, 0);
    EXPECT_EQ(plain.cone_beg, nullptr);
    // Puts the count back before the fixture is torn down, so that the set again accounts for its
    // three constraints.
    none.lp->qconstrs->count = 3;
}

// Columns 0..3 over 5 rows; cone 0 = columns {0, 1}, cone 1 = column {2}; both meet row 3.
struct PatternFixture {
    // Column j owns ind[beg[j]] up to ind[beg[j + 1]]: rows {0, 3}, {1, 3}, {3, 4} and {2}.
    std::vector<int> beg{0, 2, 4, 6, 7}, ind{0, 3, 1, 3, 3, 4, 2};
    // Cone 0 names column 1 before column 0, so its members are not in column order.
    std::vector<int> cone_beg{0, 2, 3}, cone_memb{1, 0, 2};
    // The row-wise copy: rows 0..4 meet columns {0}, {1}, {3}, {0, 1, 2}, {2}.
    std::vector<int> end{2, 4, 6, 7}, rowbeg{0, 1, 2, 3, 6, 7}, rowcol{0, 1, 3, 0, 1, 2, 2},
        rowpos{0, 2, 6, 1, 3, 4, 5}, dense{0, 0, 0, 0};
    // Points into the vectors of this object; a copy of the fixture would still refer to the
    // original's arrays.
    BarrierProblem bp{};
    std::vector<int> lens;
    std::vector<const int *> lists;
    PatternFixture() {
        bp.m = 5;
        bp.nall = 4;
        bp.matbeg = beg.data();
        bp.matend = end.data();
        bp.matind = ind.data();
        bp.rowcopy.rowbeg = rowbeg.data();
        bp.rowcopy.colind = rowcol.data();
        // Gives the place of a row's entry in ind: row 3 has places 1, 3 and 4, and ind holds 3 at
        // those three.
        bp.rowcopy.colpos = rowpos.data();
        bp.dense_mark = dense.data();
        bp.ncones = 2;
        bp.cone_beg = cone_beg.data();
        bp.cone_memb = cone_memb.data();
        // At the start a column's list is simply its own part of ind; the pattern routine
        // redirects the cone members.
        for (int j = 0; j < 4; ++j) {
            lens.push_back(beg[j + 1] - beg[j]);
            lists.push_back(ind.data() + beg[j]);
        }
    }
    std::vector<int> list(int j) const { return std::vector<int>(lists[j], lists[j] + lens[j]); }
};

TEST(BarrierCones, RowPatternsAreSharedPerCone) {
    PatternFixture f;
    ASSERT_EQ(bar_cone_row_patterns(nullptr, &f.bp, f.lens.data(), f.lists.data()), 0);
    EXPECT_EQ(f.list(0), (std::vector<int>{0, 1, 3}));
    // Equal pointers, not just equal contents: one list serves the whole cone, so it must be
    // released once and not per member.
    EXPECT_EQ(f.lists[0], f.lists[1]);
    EXPECT_EQ(f.list(2), (std::vector<int>{3, 4}));
    // A cone of one column also gets a list of its own, although the rows are the same as in ind.
    EXPECT_NE(f.lists[2], f.ind.data() + 4);
    EXPECT_EQ(f.list(3), (std::vector<int>{2}));
    // The release clears the pointers of cone members and leaves column 3, which is in no cone, on
    // the matrix.
    bar_cone_row_patterns_free(nullptr, &f.bp, f.lists.data());
    for (int j = 0; j < 3; ++j) EXPECT_EQ(f.lists[j], nullptr);
    EXPECT_EQ(f.lists[3], f.ind.data() + 6);
}

TEST(BarrierCones, FailedPatternLeavesTheOtherConesOnTheirColumns) {
    PatternFixture f;
    mem_fail_allocation(3);   // mark, rows, cone 0's list, then cone 1's list fails
    int status = bar_cone_row_patterns(nullptr, &f.bp, f.lens.data(), f.lists.data());
    // Switches the forced failure off again before anything else allocates.
    mem_fail_allocation(-1);
    EXPECT_EQ(status, QVRERR_NO_MEMORY);
    // The finished list of cone 0 survives the failure, so the caller still has to release the
    // patterns.
    EXPECT_EQ(f.list(1), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(f.lists[2], f.ind.data() + 4);
    bar_cone_row_patterns_free(nullptr, &f.bp, f.lists.data());
    EXPECT_EQ(f.lists[0], nullptr);
    EXPECT_EQ(f.lists[1], nullptr);
    // The release must tell a list of its own from a pointer into ind: column 2 never got a list
    // and keeps pointing at the matrix.
    EXPECT_EQ(f.lists[2], f.ind.data() + 4);
}

TEST(BarrierCones, OrderingThroughTheProblemViewJoinsEachConesRows) {
    // With the cones, rows {0, 1, 3} form one block and {3, 4} another: four pairs; without
    // them the columns join (0, 3), (1, 3) and (3, 4).
    for (int cones : {2, 0}) {
        SCOPED_TRACE(cones);
        PatternFixture f;
        // Setting the count to 0 is enough to drop the cones; their arrays stay in place and must
        // be ignored.
        f.bp.ncones = cones;
        ResultsEnv e;
        QVRsetintparam(e.env, QVR_PARAM_BARDISPLAY, 1);
        BarMatrix a;
        bar_matrix_view(&f.bp, &a);
        CholFactor *chol = nullptr;
        ASSERT_EQ(chol_factor_create(e.env, &chol, 5, 5, 1), 0);
        ASSERT_EQ(fillord_order_normal(e.env, &a, chol, nullptr), 0);
        // The count is already in the captured text, so the factor can go before the check.
        chol_factor_free(&chol);
        std::string want = "Number of nonzeros in lower triangle of A*A' = ";
        want += cones ? "4\n" : "3\n";
        EXPECT_NE(e.results.all().find(want), std::string::npos) << e.results.all();
    }
}

// Entries 0 and 1 of x and z belong to the columns, 2 to 4 to the rows. The bound is scaled by
// tau, so column 0 gives 2*(3 - 1*2), and the free column gives its product without a shift. Row
// 'E' is skipped despite its 7 and 9, and tau*kappa adds 1, for a total of 20.
TEST(BarrierCones, Complementarity) {
    // Two columns (one free), rows 'E', 'L', 'G'.
    const double lb[2] = {1.0, -1e20};
    const char sense[3] = {'E', 'L', 'G'};
    BarrierProblem bp{};
    bp.m = 3;
    bp.n = bp.nall = 2;
    bp.lb = lb;
    bp.sense = sense;
    double x[5] = {3, 2, 7, 5, 4}, z[5] = {2, 0.5, 9, 3, 0.25};
    BarrierIterate it{};
    it.x = x;
    it.z = z;
    it.tau = 2.0;
    it.kappa = 0.5;
    EXPECT_DOUBLE_EQ(bar_complementarity(&bp, &it), 2 * (3 - 2) + 2 * 0.5 + 5 * 3 + 4 * 0.25 + 1);
    // Two columns, two inequality rows and one for the tau and kappa pair.
    EXPECT_EQ(bar_complementarity_count(&bp), 2 + 2 + 1);
    const char equal[3] = {'E', 'E', 'E'};
    // With equalities only, the row terms vanish and 2 + 1 remain.
    bp.sense = equal;
    EXPECT_EQ(bar_complementarity_count(&bp), 3);
}

}  // namespace
