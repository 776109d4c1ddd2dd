/*
 * Tests a row-wise copy of a linear program's nonbasic columns by comparing its products with a
 * slow reference computed straight from the column data. A fixture owns a built problem and its
 * status array; random generators fill in matrices, statuses and sparse row vectors. The tests
 * then build the copy, change it or the statuses, and ask for products. The status array is
 * shared: the copy is built from it, and the reference reads it live at comparison time, so any
 * status change must be matched by an update or rebuild of the copy first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "../env/capture.h"
#include "../model/lp_builder.h"
#include "simplex/row_matrix.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"

namespace {

// A problem with a column status array (and optionally column flags) for the row copy.
struct RowCopyLp {
    TestEnv t;
    Problem *lp = nullptr;
    // One code per internal column: 0 at lower bound, 1 basic, 2 at upper bound. The memory
    // belongs to the solution record, so the destructor must not free it separately.
    int *status = nullptr;
    RowCopyLp(const LpSpec &s, bool with_flags = false) {
        lp = build_lp(t.env, s);
        const int n = lp->data->slack_end;
        lp->solution = alloc_zeroed<SolutionState>(1);
        status = alloc_zeroed<int>(n);
        lp->solution->arrays = status;  // freed with the solution record
        lp->solution->cstat = status;
        if (with_flags) {
            lp->work = alloc_zeroed<SimplexWork>(1);
            lp->work->col_flags = alloc_zeroed<int>(n);
        }
    }
    ~RowCopyLp() { QVRfreeprob(t.env, &lp); }
    int n() const { return lp->data->slack_end; }
    int m() const { return lp->data->rows; }
    // Flag 2 takes a column out of the copy. Only columns below range_end are tested, so slacks
    // are always kept, and without a work record every column is.
    bool kept(int j) const {
        return !(lp->work && j < lp->data->range_end && lp->work->col_flags[j] == 2);
    }
    // Entry (i, j) of internal column j as the unpartitioned copy represents it.
    double represented(int i, int j) const {
        // Basic and excluded columns count as zero, whatever the matrix holds for them.
        if (status[j] == 1 || !kept(j)) return 0.0;
        const LpData *d = lp->data;
        double a = 0.0;
        if (j < d->range_end) {
            // Takes the last entry found for row i instead of summing, so the reference holds only
            // for columns that list a row at most once.
            for (int k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
                if (d->matind[k] == i) a = d->matval[k];
            // A column at its upper bound is stored negated. The slack branch has no such step, so
            // slacks must not carry status 2.
            if (status[j] == 2) a = -a;
        } else if (d->slack_row[j - d->range_end] == i) {
            a = d->slack_sign[j - d->range_end];
        }
        return a;
    }
    // Dense reference: -(A'^T rho).
    std::vector<double> expected_row(const std::vector<std::pair<int, double>> &rho) const {
        std::vector<double> e(n(), 0.0);
        // For example, a column with 1.0 in rows 0 and 1 and rho = {(0, 1.0), (1, -1.0)} gives
        // -1.0 + 1.0 = 0.
        for (int j = 0; j < n(); ++j)
            for (auto [i, v] : rho) e[j] -= v * represented(i, j);
        return e;
    }
};

LpSpec random_spec(std::mt19937 &g, int m, int n, double density) {
    std::uniform_real_distribution<double> u(-3.0, 3.0), p(0.0, 1.0);
    const char senses[] = "LGER";
    LpSpec s;
    for (int i = 0; i < m; ++i) {
        s.sense += senses[g() % 4];
        s.rngval.push_back(1.0 + i);
    }
    s.cols.resize(n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            if (p(g) < density) s.cols[j].push_back({i, std::round(u(g) * 4) / 4 + 0.125});
    s.spare_cols = m + 2;
    s.spare_nz = m + 2;
    return s;
}

// Draws 0 to 3 and folds 3 into 0, so about half the columns are at lower, a quarter basic and a
// quarter upper. The basic count is not tied to the number of rows; the copy is tested for any
// mix. Slacks drawn as upper go back to 0 because the reference never negates them.
void random_statuses(std::mt19937 &g, RowCopyLp &f) {
    for (int j = 0; j < f.n(); ++j) {
        int r = int(g() % 4);
        f.status[j] = r == 3 ? 0 : r;  // lower, basic, upper
        if (j >= f.lp->data->range_end && f.status[j] == 2) f.status[j] = 0;
    }
}

// Computes the pivot row and checks every position against the dense product, and that each
// listed position appears once and every nonzero is listed.
void check_pivot_row(const RowCopyLp &f, const std::vector<std::pair<int, double>> &rho_entries,
                     IndexedVector *alpha) {
    PackedVector rho{};
    ASSERT_EQ(svec_packed_alloc(&rho, f.m()), 0);
    for (auto [i, v] : rho_entries) svec_packed_push(&rho, i, v);
    int work = 0;
    rowmat_pivot_row(alpha, &rho, f.lp->rowmat, f.status, &work);
    std::vector<double> e = f.expected_row(rho_entries);
    std::vector<int> seen(f.n(), 0);
    for (int k = 0; k < alpha->nnz; ++k) ++seen[alpha->indices[k]];
    for (int j = 0; j < f.n(); ++j) {
        // The marker means the contributions cancelled while the position stayed in the list, so
        // it compares as zero here. The listing check below uses the raw value instead.
        double got = alpha->values[j] == kSvecCancelled ? 0.0 : alpha->values[j];
        EXPECT_NEAR(got, e[j], 1e-12) << "column " << j;
        EXPECT_LE(seen[j], 1) << "column " << j;
        if (alpha->values[j] != 0.0) {
            EXPECT_EQ(seen[j], 1) << "column " << j;
        }
    }
    svec_packed_free(&rho);
}

std::vector<std::pair<int, double>> random_rho(std::mt19937 &g, int m, int count) {
    std::vector<std::pair<int, double>> r;
    std::vector<int> rows(m);
    for (int i = 0; i < m; ++i) rows[i] = i;
    std::shuffle(rows.begin(), rows.end(), g);
    for (int k = 0; k < count && k < m; ++k) r.push_back({rows[k], 0.5 + (g() % 7)});
    return r;
}

}  // namespace

TEST(RowMatrix, PivotRowsMatchDenseProduct) {
    std::mt19937 g(7);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        int m = 3 + trial % 6, n = 4 + trial;
        RowCopyLp f(random_spec(g, m, n, trial % 2 ? 0.2 : 0.7), true);
        random_statuses(g, f);
        // Flags are set before the build because the reference reads them at check time; changing
        // one afterwards would put the two out of step.
        for (int j = 0; j < f.lp->data->range_end; ++j)
            if (g() % 7 == 0) f.lp->work->col_flags[j] = 2;
        ASSERT_EQ(rowmat_build(f.lp), 0);
        ASSERT_EQ(f.lp->rowmat->nparts, 0);
        IndexedVector alpha{};
        // One vector serves all three calls, so each must clear what the last one left; the check
        // looks at every column and would show a leftover.
        ASSERT_EQ(svec_indexed_alloc(&alpha, f.n()), 0);
        // One row (sparse path), a few rows and all rows (dense path on larger counts).
        for (int count : {1, 2, m}) check_pivot_row(f, random_rho(g, m, count), &alpha);
        svec_indexed_free(&alpha);
    }
}

TEST(RowMatrix, StaysInStepWithBasisChanges) {
    std::mt19937 g(11);
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        int m = 4 + trial % 3, n = 6 + trial;
        RowCopyLp f(random_spec(g, m, n, 0.5));
        random_statuses(g, f);
        ASSERT_EQ(rowmat_build(f.lp), 0);
        std::vector<int> marks(f.n(), 0);
        for (int step = 0; step < 30; ++step) {
            int j = int(g() % f.n());
            int range_end = f.lp->data->range_end;
            // The status is written before the add but after the remove, so both calls see the
            // column as nonbasic, with the bound that decides its sign. Only columns below
            // range_end may go to the upper bound.
            if (f.status[j] == 1) {  // leaves the basis at a bound
                f.status[j] = (j < range_end && g() % 2) ? 2 : 0;
                rowmat_add_column(spx_view(f.lp), j);
            } else if (g() % 2) {    // enters the basis
                rowmat_remove_column(spx_view(f.lp), j);
                f.status[j] = 1;
            } else if (j < range_end) {  // moves to its other bound
                // 2 - status swaps 0 and 2. The new status is in place before the stored signs are
                // flipped. A nonbasic slack that reaches this point is left alone.
                f.status[j] = 2 - f.status[j];
                rowmat_negate_column(spx_view(f.lp), j);
            }
            if (step % 10 == 9) {  // many flips at once, by the row sweep
                // Basic columns are left out, since the copy holds no entries for them to negate.
                std::vector<int> list;
                for (int c = 0; c < range_end; ++c)
                    if (f.status[c] != 1) list.push_back(c);
                for (int c : list) f.status[c] = 2 - f.status[c];
                rowmat_negate_columns(spx_view(f.lp), int(list.size()), list.data(), marks.data());
                // The marks are scratch space reused by later sweeps, so each call must hand them
                // back all zero.
                for (int v : marks) ASSERT_EQ(v, 0);
            }
        }
        // The copy has not been rebuilt since the start, so an error in any of the 30 steps would
        // still show in these products.
        IndexedVector alpha{};
        ASSERT_EQ(svec_indexed_alloc(&alpha, f.n()), 0);
        for (int count : {1, 3, m}) check_pivot_row(f, random_rho(g, m, count), &alpha);
        svec_indexed_free(&alpha);
    }
}

TEST(RowMatrix, BuildTwiceAndRebuildAfterInvalidate) {
    LpSpec s;
    s.sense = "LG";
    s.cols = {{{0, 1.0}, {1, 2.0}}, {{1, 3.0}}};
    RowCopyLp f(s);
    ASSERT_EQ(rowmat_build(f.lp), 0);
    RowMatrix *first = f.lp->rowmat;
    first->value[0] = 99.0;  // a valid copy is not refilled
    ASSERT_EQ(rowmat_build(f.lp), 0);
    EXPECT_EQ(f.lp->rowmat, first);
    EXPECT_EQ(first->value[0], 99.0);
    rowmat_invalidate(f.lp);
    // Column 0 had entries in both rows. Once it is basic, the rebuilt rows must not list it,
    // which the loop below checks.
    f.status[0] = 1;
    ASSERT_EQ(rowmat_build(f.lp), 0);
    EXPECT_EQ(f.lp->rowmat, first);  // refilled in place
    for (int i = 0; i < 2; ++i)
        for (int p = first->row_start[i]; p < first->row_end[i]; ++p)
            EXPECT_NE(first->col_index[p], 0);
    EXPECT_EQ(rowmat_build(nullptr), 1009);
}

TEST(RowMatrix, WorkCounterAndDensityThreshold) {
    // 80 internal columns; rows of rho holding 10 entries keep the sparse path (a cancellation
    // keeps its marker), 11 entries take the dense path (a cancellation disappears).
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        LpSpec s;
        s.sense = std::string(2, 'E');
        // Column 0 lies in both rows, four columns in row 0 only and 4 + extra in row 1 only,
        // giving 2 + 4 + 4 = 10 entries, or 11. With rho = (1, -1) column 0 cancels.
        s.cols.resize(80);
        s.cols[0] = {{0, 1.0}, {1, 1.0}};
        for (int j = 1; j < 5; ++j) s.cols[j] = {{0, 1.0}};
        for (int j = 5; j < 9 + extra; ++j) s.cols[j] = {{1, 1.0}};
        RowCopyLp f(s);
        ASSERT_EQ(rowmat_build(f.lp), 0);
        PackedVector rho{};
        ASSERT_EQ(svec_packed_alloc(&rho, 2), 0);
        svec_packed_push(&rho, 0, 1.0);
        svec_packed_push(&rho, 1, -1.0);
        IndexedVector alpha{};
        ASSERT_EQ(svec_indexed_alloc(&alpha, f.n()), 0);
        // Starting from 5 shows that the call adds to the counter: 15 or 16 afterwards, one unit
        // per entry visited.
        int work = 5;
        rowmat_pivot_row(&alpha, &rho, f.lp->rowmat, f.status, &work);
        EXPECT_EQ(work, 5 + 10 + extra);
        EXPECT_EQ(alpha.values[0], extra ? 0.0 : kSvecCancelled);
        // Both cases list 9 positions: 8 nonzeros plus the marker on the sparse path, or 9
        // nonzeros with column 0 dropped on the dense path.
        EXPECT_EQ(alpha.nnz, 8 + extra + (extra ? 0 : 1));
        svec_indexed_free(&alpha);
        svec_packed_free(&rho);
    }
}

TEST(RowMatrix, ProductsWithAndWithoutBase) {
    std::mt19937 g(3);
    RowCopyLp f(random_spec(g, 5, 8, 0.6));
    random_statuses(g, f);
    ASSERT_EQ(rowmat_build(f.lp), 0);
    const RowMatrix *r = f.lp->rowmat;
    // The zero in y exercises a row that contributes nothing; it is left out of the packed form
    // built below.
    std::vector<double> y{1.0, 0.0, -2.0, 0.5, 3.0}, zero(f.n(), 0.0), a(f.n()), b(f.n());
    rowmat_sub_transpose_product(5, f.n(), a.data(), nullptr, y.data(), r->row_start, r->row_end,
                                 r->col_index, r->value);
    rowmat_sub_transpose_product(5, f.n(), b.data(), zero.data(), y.data(), r->row_start,
                                 r->row_end, r->col_index, r->value);
    std::vector<std::pair<int, double>> rho;
    for (int i = 0; i < 5; ++i)
        if (y[i] != 0.0) rho.push_back({i, y[i]});
    std::vector<double> e = f.expected_row(rho);
    for (int j = 0; j < f.n(); ++j) {
        // Compared exactly, because a null base must behave just like a base of zeros.
        EXPECT_EQ(a[j], b[j]);
        EXPECT_NEAR(a[j], e[j], 1e-12);
    }
    PackedVector x{};
    ASSERT_EQ(svec_packed_alloc(&x, 5), 0);
    for (auto [i, v] : rho) svec_packed_push(&x, i, v);
    // A base of ones shows that the product is subtracted from the base: the result is 1 + e,
    // where e already carries the minus sign.
    std::vector<double> base(f.n(), 1.0), c(f.n());
    rowmat_rows_times_packed(f.n(), c.data(), base.data(), &x, r->row_start, r->row_end,
                             r->col_index, r->value);
    for (int j = 0; j < f.n(); ++j) EXPECT_NEAR(c[j], 1.0 + e[j], 1e-12);
    svec_packed_free(&x);
}

TEST(RowMatrix, NegateColumnsEdgeCases) {
    LpSpec s;
    s.sense = "LL";
    s.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {1, 1.0}}, {{1, 4.0}}};
    RowCopyLp f(s);
    ASSERT_EQ(rowmat_build(f.lp), 0);
    // The seven values are the 2 + 2 + 1 matrix entries plus one slack entry for each of the two
    // rows; with all statuses zero, no column is missing.
    std::vector<double> before(f.lp->rowmat->value, f.lp->rowmat->value + 7);
    std::vector<int> marks(f.n(), 0);
    rowmat_negate_columns(spx_view(f.lp), 0, nullptr, marks.data());  // empty list: nothing
    EXPECT_EQ(std::vector<double>(f.lp->rowmat->value, f.lp->rowmat->value + 7), before);
    // Total length 5 > 1.5 * 2 with an invalid copy: marks cleared, copy untouched.
    rowmat_invalidate(f.lp);
    int list[] = {0, 1, 2};
    rowmat_negate_columns(spx_view(f.lp), 3, list, marks.data());
    EXPECT_EQ(std::vector<double>(f.lp->rowmat->value, f.lp->rowmat->value + 7), before);
    for (int v : marks) EXPECT_EQ(v, 0);
}

TEST(RowMatrix, PartitionedLayoutGivesTheSameProducts) {
    // 24577 columns of two +1 entries on 40 'L' rows: wide and dense enough to partition,
    // every row a unit row. A 'G' row is never a unit row.
    for (char extra_sense : {'L', 'G'}) {
        SCOPED_TRACE(extra_sense);
        const int m = 40, n = 24577;
        LpSpec s;
        s.sense = std::string(m - 1, 'L') + extra_sense;
        s.cols.resize(n);
        // Column 1, for example, gets rows 1 and 10. Should both fall in one row, the second entry
        // is dropped, because the reference keeps a single match per row.
        for (int j = 0; j < n; ++j) s.cols[j] = {{j % m, 1.0}, {(j * 7 + 3) % m, 1.0}};
        for (auto &c : s.cols)
            if (c[0].first == c[1].first) c.pop_back();
        RowCopyLp f(s);
        std::mt19937 g(5);
        random_statuses(g, f);
        ASSERT_EQ(rowmat_build(f.lp), 0);
        const RowMatrix *r = f.lp->rowmat;
        // Must stop the test on failure, since unit_row is read next and is null when there is no
        // partition.
        ASSERT_GT(r->nparts, 0);
        for (int i = 0; i < m - 1; ++i) EXPECT_EQ(r->unit_row[i], 1);
        EXPECT_EQ(r->unit_row[m - 1], extra_sense == 'G' ? 0 : 1);

        IndexedVector alpha{};
        ASSERT_EQ(svec_indexed_alloc(&alpha, f.n()), 0);
        for (int count : {1, 2, m}) check_pivot_row(f, random_rho(g, m, count), &alpha);
        // Two rows cancelling on a column: the partitioned layout drops it.
        PackedVector rho{};
        ASSERT_EQ(svec_packed_alloc(&rho, m), 0);
        // Finds a nonbasic column with two entries. A basic one would be zero anyway and prove
        // nothing about cancelling. Both entries share a sign at either bound, so weights 1 and -1
        // sum to zero.
        int c0 = 0;
        while (f.status[c0] == 1 || s.cols[c0].size() < 2) ++c0;
        svec_packed_push(&rho, s.cols[c0][0].first, 1.0);
        svec_packed_push(&rho, s.cols[c0][1].first, -1.0);
        rowmat_pivot_row(&alpha, &rho, r, f.status, nullptr);
        // Unlike the sparse unpartitioned path, no marker is left: the value is a plain zero and
        // the column is not listed.
        EXPECT_EQ(alpha.values[c0], 0.0);
        for (int k = 0; k < alpha.nnz; ++k) EXPECT_NE(alpha.indices[k], c0);

        std::vector<double> y(m), c(f.n(), 1.0), dst(f.n());
        // Cycles through -1, 0 and 1, so the product meets both signs and rows to skip.
        for (int i = 0; i < m; ++i) y[i] = (i % 3) - 1.0;
        rowmat_sub_transpose_product_parts(m, f.n(), dst.data(), c.data(), y.data(), r, f.status);
        std::vector<std::pair<int, double>> all;
        for (int i = 0; i < m; ++i)
            if (y[i] != 0.0) all.push_back({i, y[i]});
        std::vector<double> e = f.expected_row(all);
        // ASSERT ends the test at the first mismatch instead of reporting thousands of columns.
        for (int j = 0; j < f.n(); ++j) ASSERT_NEAR(dst[j], 1.0 + e[j], 1e-12) << j;
        svec_packed_free(&rho);
        svec_indexed_free(&alpha);
    }
}

TEST(RowMatrix, NarrowProblemsAreNeverPartitioned) {
    // One column fewer than in the partitioned test, and just two rows.
    const int m = 2, n = 24576;
    LpSpec s;
    s.sense = "LL";
    s.cols.resize(n);
    for (int j = 0; j < n; ++j) s.cols[j] = {{0, 1.0}, {1, 1.0}};
    RowCopyLp f(s);
    ASSERT_EQ(rowmat_build(f.lp), 0);
    EXPECT_EQ(f.lp->rowmat->nparts, 0);
    EXPECT_EQ(f.lp->rowmat->unit_row, nullptr);
    (void)m;
}
