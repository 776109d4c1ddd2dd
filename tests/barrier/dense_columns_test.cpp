// Dense-column detection: the histogram cost model against an independent count of the pairs
// of A*A', the threshold rule, and the columns marked and listed with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "barrier/barrier.h"
#include "env/memory.h"
#include "linalg/dense_estimate.h"

namespace {

// A matrix column-wise (rows ascending) with its row-wise copy.
struct Matrix {
    int m = 0, n = 0;
    // Column j occupies ind[beg[j]] up to but not including ind[end[j]], and row i occupies
    // rowcol[rowbeg[i]] up to rowbeg[i + 1]. Only the pattern is held, as the detection tested
    // here is given no numerical values.
    std::vector<int> beg, end, ind, rowbeg, rowcol;
    Matrix(int rows, const std::vector<std::vector<int>> &cols)
        : m(rows), n(static_cast<int>(cols.size())) {
        rowbeg.assign(m + 1, 0);
        for (const auto &c : cols) {
            beg.push_back(static_cast<int>(ind.size()));
            std::vector<int> sorted = c;
            std::sort(sorted.begin(), sorted.end());
            for (int r : sorted) {
                ind.push_back(r);
                // Counting into slot r + 1 rather than r lets the prefix sum below turn the counts
                // into row starts in place: rows holding 2, 0 and 3 entries give 0, 2, 2, 5.
                ++rowbeg[r + 1];
            }
            end.push_back(static_cast<int>(ind.size()));
        }
        for (int i = 0; i < m; ++i) rowbeg[i + 1] += rowbeg[i];
        // The extra element keeps the array non-empty even for a matrix without entries.
        rowcol.assign(ind.size() + 1, 0);
        // One write cursor per row, copied so that rowbeg itself stays intact. Columns are visited
        // in ascending order, so each row lists its columns ascending too.
        std::vector<int> at(rowbeg.begin(), rowbeg.end() - 1);
        for (int j = 0; j < n; ++j)
            for (int q = beg[j]; q < end[j]; ++q) rowcol[at[ind[q]]++] = j;
    }
    int len(int j) const { return end[j] - beg[j]; }
    // h[k] is the number of columns with k entries. The size m + 1 suffices only while no column
    // repeats a row, which the callers have to ensure since the constructor does not remove
    // duplicates.
    std::vector<int> histogram() const {
        std::vector<int> h(m + 1, 0);
        for (int j = 0; j < n; ++j) ++h[len(j)];
        return h;
    }
    std::vector<double> fill() const {
        std::vector<int> h = histogram();
        // No estimate can be negative, so a class the routine leaves unwritten keeps -1 and fails
        // the comparison of the whole array with the expected counts.
        std::vector<double> f(m + 1, -1.0);
        // This has to be EXPECT rather than ASSERT: the fatal form returns from the function
        // without a value, which does not compile where a vector is returned.
        EXPECT_EQ(chol_dense_fill_estimate(nullptr, h.data(), f.data(), n, nullptr, beg.data(),
                                           end.data(), ind.data(), m, nullptr, rowbeg.data(),
                                           nullptr, rowcol.data()),
                  0);
        return f;
    }
};

// Random columns: most short, every seventh long.
Matrix random_matrix(std::mt19937 &gen, int m, int n) {
    std::uniform_int_distribution<int> row(0, m - 1);
    std::vector<std::vector<int>> cols(n);
    for (int j = 0; j < n; ++j) {
        // The rejection loop below ends only if len is at most m. The smallest matrix used has 30
        // rows, where the longest column has 30 / 3 + 10 = 20 entries.
        int len = j % 7 == 3 ? m / 3 + j % 11 : 1 + j % 4;
        std::vector<char> used(m, 0);
        while (static_cast<int>(cols[j].size()) < len) {
            int r = row(gen);
            if (!used[r]) cols[j].push_back(r), used[r] = 1;
        }
    }
    return Matrix(m, cols);
}

// The reference is a brute-force table over all row pairs, affordable because the largest trial
// has 93 rows. That also stays below the lengths the routine merely estimates, so exact equality
// can be asked for.
TEST(DenseEstimate, CountsEachPairOfRowsOnceForItsSparsestClass) {
    std::mt19937 gen(11);
    for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE(trial);
        Matrix a = random_matrix(gen, 30 + 9 * trial, 40 + 13 * trial);
        std::vector<int> h = a.histogram();
        const int t0 = chol_dense_class_start(a.m, h.data());
        std::vector<double> want(a.m + 1, 0.0);
        // The class of a pair is the least class among the columns holding both rows.
        std::vector<std::vector<int>> least(a.m, std::vector<int>(a.m, -1));
        for (int j = 0; j < a.n; ++j) {
            // Columns shorter than the class start share class 0. With a start of 9, a pair of
            // rows held by columns of lengths 3 and 20 is counted once, in class 0, and adds
            // nothing to class 20.
            int cls = a.len(j) < t0 ? 0 : a.len(j);
            for (int p = a.beg[j]; p < a.end[j]; ++p)
                for (int q = p + 1; q < a.end[j]; ++q) {
                    // Rows ascend within a column, so p < q gives ind[p] < ind[q] and only the
                    // upper triangle is filled. The value -1 marks a pair that no column holds.
                    int &c = least[a.ind[p]][a.ind[q]];
                    if (c < 0 || cls < c) c = cls;
                }
        }
        for (int i = 0; i < a.m; ++i)
            for (int r = i + 1; r < a.m; ++r)
                if (least[i][r] >= 0) want[least[i][r]] += 1.0;
        EXPECT_EQ(a.fill(), want);
    }
}

TEST(DenseEstimate, VeryLongColumnsAreEstimatedWithoutTheirRows) {
    // 400 rows: a singleton per row and one column over rows 0..349. The class start is 9 and
    // classes above 300 are estimated: row i adds min(350, 400 - i).
    std::vector<std::vector<int>> cols(401);
    for (int i = 0; i < 400; ++i) cols[i] = {i};
    for (int i = 0; i < 350; ++i) cols[400].push_back(i);
    Matrix a(400, cols);
    std::vector<int> h = a.histogram();
    // There are 400 + 350 = 750 entries in 400 rows, and 5 * 750 / 400 = 9.375 is cut to 9.
    EXPECT_EQ(chol_dense_class_start(a.m, h.data()), 9);
    std::vector<double> f = a.fill();
    // Rows 0 to 50 add 350 each, and rows 51 to 349 add 349 down to 51, which makes 17850 + 59800
    // = 77650. An exact count of the pairs would give 350 * 349 / 2 = 61075, so this value shows
    // that the estimate was used.
    EXPECT_EQ(f[350], 51 * 350.0 + (51 + 349) * 299 / 2.0);
    // Singletons hold no pair of rows, so the class of the short columns stays empty.
    EXPECT_EQ(f[0], 0.0);
}

TEST(DenseEstimate, ClassStart) {
    // The start is the smaller of five times the mean row count and the longest length plus one.
    // In the first case 60 is cut to 3 + 1 = 4; in the second 9 is below 10 + 1 and stands.
    struct Case { const char *name; int m; std::vector<int> hist; int start; };
    const Case cases[] = {
        {"longest column plus one", 10, {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0}, 4},   // 5*120/10 = 60
        {"five times the mean row", 10, {0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 9},    // 5*18/10 = 9
        {"no columns", 4, {0, 0, 0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chol_dense_class_start(c.m, c.hist.data()), c.start);
    }
}

TEST(DenseEstimate, ThresholdChoice) {
    // m = 100: at most 9 columns may be taken out (fewer than min(max(10, 1), 50)).
    struct Case {
        const char *name;
        int m;
        std::vector<std::pair<int, int>> hist;       // (length, columns)
        std::vector<std::pair<int, double>> fill;    // (class, estimate)
        int threshold;
        double cost;
    };
    // The threshold is the greatest length that stays in the factor, so 2 takes the columns of
    // length 90 out and 90 keeps them. In the second case keeping costs 1300 and taking out
    // 1102.5, a saving of about 15%, which is too little. With nine columns taken out the cost
    // gains the term 72 = 9 * 8, which is 0 for a single column.
    const Case cases[] = {
        {"taking the long column out pays", 100, {{2, 50}, {90, 1}}, {{2, 100}, {90, 5000}},
         2, 1000 + 100 + 2.5},
        {"saving under 20% keeps it", 100, {{2, 50}, {90, 1}}, {{2, 100}, {90, 200}}, 90, 1300},
        {"ten long columns are too many", 100, {{2, 50}, {90, 10}}, {{2, 100}, {90, 1e6}}, 90,
         1000 + 100 + 1e6},
        {"nine are not", 100, {{2, 50}, {90, 9}}, {{2, 100}, {90, 1e6}}, 2,
         72 + 1000 + 100 + 0.025 * 100 * 9},
        {"no column", 100, {}, {}, 2100000000, 1e75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> h(c.m + 1, 0);
        std::vector<double> f(c.m + 1, 0.0);
        for (auto [k, cnt] : c.hist) h[k] = cnt;
        for (auto [k, v] : c.fill) f[k] = v;
        int threshold = -1;
        double cost = -1;
        chol_dense_threshold_choose(c.m, h.data(), f.data(), &threshold, &cost);
        EXPECT_EQ(threshold, c.threshold);
        EXPECT_DOUBLE_EQ(cost, c.cost);
    }
}

// The barrier record over a matrix, with a captured results channel.
struct DenseFixture : ResultsEnv {
    // The problem record points into the vectors of a and marks, so neither may be resized and the
    // fixture must not be copied. Keeping its own copy of the matrix lets the tests pass
    // temporaries.
    Matrix a;
    BarrierProblem bp{};
    BarrierData bd{};
    std::vector<int> marks;
    explicit DenseFixture(const Matrix &matrix) : a(matrix), marks(matrix.n, 0) {
        bp.m = a.m;
        // With nall equal to n the record has no columns beyond the structural ones.
        bp.n = bp.nall = a.n;
        bp.matbeg = a.beg.data();
        bp.matend = a.end.data();
        bp.matind = a.ind.data();
        bp.rowcopy.rowbeg = a.rowbeg.data();
        bp.rowcopy.colind = a.rowcol.data();
        bp.dense_mark = marks.data();
        bd.problem = &bp;
    }
    // The list is allocated by the detection and released here. It may be null at this point, when
    // nothing was dense or an allocation failed.
    ~DenseFixture() { bar_dense_free(&bd.dense); }
    int detect(int colnz, int display) {
        QVRsetintparam(env, QVR_PARAM_BARCOLNZ, colnz);
        QVRsetintparam(env, QVR_PARAM_BARDISPLAY, display);
        return bar_dense_detect(env, &bd);
    }
    std::vector<int> listed() const {
        if (!bd.dense) return {};
        return std::vector<int>(bd.dense->cols, bd.dense->cols + bd.dense->count);
    }
};

// rows x rows: a singleton per row, then the long columns of the given lengths.
Matrix with_long_columns(int rows, const std::vector<int> &lengths) {
    std::vector<std::vector<int>> cols(rows);
    for (int i = 0; i < rows; ++i) cols[i] = {i};
    for (int k = 0; k < static_cast<int>(lengths.size()); ++k) {
        std::vector<int> c;
        // Long column k gets index rows + k and starts at row 7k, wrapping past the last row, so
        // the long columns overlap without being identical in general. A length above rows would
        // repeat a row and break the histogram.
        for (int i = 0; i < lengths[k]; ++i) c.push_back((i + 7 * k) % rows);
        cols.push_back(c);
    }
    return Matrix(rows, cols);
}

TEST(DenseDetect, ParameterThreshold) {
    struct Case { const char *name; int rows; int colnz; std::vector<int> dense; };
    const Case cases[] = {
        {"fewer rows than the hidden threshold", 99, 50, {}},
        {"columns of 50 or more", 120, 50, {121, 122}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With 120 rows the long columns are 120 to 123. Lengths 50 and 70 are listed and 49 is
        // not, which pins the limit as inclusive. With 99 rows the search ends before its first
        // message even at display level 2.
        DenseFixture t(with_long_columns(c.rows, {30, 50, 70, 49}));
        ASSERT_EQ(t.detect(c.colnz, 2), 0);
        EXPECT_EQ(t.listed(), c.dense);
        for (int j = 0; j < t.a.n; ++j)
            EXPECT_EQ(t.marks[j], std::count(c.dense.begin(), c.dense.end(), j) ? 1 : 0) << j;
        std::string want = c.dense.empty() ? ""
                                           : "Looking for dense columns with more than 50 "
                                             "nonzeros.\n\n***NOTE: Found 2 dense columns.\n\n";
        EXPECT_EQ(t.results.all(), want);
    }
}

TEST(DenseDetect, MessagesFollowTheDisplayLevel) {
    const char *look = "Looking for dense columns with more than 50 nonzeros.\n";
    const char *note = "\n***NOTE: Found 1 dense columns.\n\n";
    // The marking does not depend on the display level. Level 1 adds only the note and level 2
    // also the line announcing the search. The 100 rows used here are just enough for the search
    // to run.
    for (int display : {0, 1, 2}) {
        SCOPED_TRACE(display);
        DenseFixture t(with_long_columns(100, {60}));
        ASSERT_EQ(t.detect(50, display), 0);
        EXPECT_EQ(t.listed(), std::vector<int>{100});
        std::string want = std::string(display > 1 ? look : "") + (display > 0 ? note : "");
        EXPECT_EQ(t.results.all(), want);
    }
}

TEST(DenseDetect, AutomaticThreshold) {
    // The field exact is -1 where only the upper limit on the number of columns is checked.
    struct Case { const char *name; int rows; std::vector<int> lengths; int most; int exact; };
    std::vector<int> many;                      // 150 columns of lengths 50 .. 199
    for (int k = 50; k < 200; ++k) many.push_back(k);
    const Case cases[] = {
        {"a few long columns", 200, {200, 190, 180}, 3, 3},
        // Fewer than min(max(10, min(500, 2)), 100) columns.
        {"no more than the cap", 200, many, 9, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DenseFixture t(with_long_columns(c.rows, c.lengths));
        // A parameter value of 0 leaves the threshold to the cost model.
        ASSERT_EQ(t.detect(0, 2), 0);
        std::vector<int> dense = t.listed();
        EXPECT_LE(static_cast<int>(dense.size()), c.most);
        if (c.exact >= 0) {
            EXPECT_EQ(static_cast<int>(dense.size()), c.exact);
        }
        // The marked columns are the longest ones, and the list holds them in order.
        int shortest_dense = 1 << 30, longest_kept = 0;
        std::vector<int> marked;
        for (int j = 0; j < t.a.n; ++j) {
            if (!t.marks[j]) {
                longest_kept = std::max(longest_kept, t.a.len(j));
                continue;
            }
            shortest_dense = std::min(shortest_dense, t.a.len(j));
            marked.push_back(j);
        }
        // Strict inequality means columns of equal length are either all taken out or all kept. If
        // nothing is marked, the initial 1 << 30 lets the check pass.
        EXPECT_LT(longest_kept, shortest_dense);
        EXPECT_EQ(marked, dense);
    }
}

TEST(DenseDetect, NothingDenseBelowTheClassStart) {
    // Columns of three entries only: their length is below the class start (the threshold
    // printed is then the longest length plus one); 30 full columns of 100 rows push the
    // class start past the rows (the threshold printed is m + 1).
    std::vector<std::vector<int>> short_cols;
    // The offsets 0, 1 and 3 give three distinct rows for each j. Five times the mean row count is
    // 5 * 1500 / 100 = 75, so the longest length plus one, 4, becomes the class start.
    for (int j = 0; j < 500; ++j) short_cols.push_back({j % 100, (j + 1) % 100, (j + 3) % 100});
    struct Case { const char *name; Matrix a; const char *threshold; };
    const Case cases[] = {
        {"short columns", Matrix(100, short_cols), "more than 4 nonzeros"},
        {"full columns", with_long_columns(100, std::vector<int>(30, 100)),
         "more than 101 nonzeros"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DenseFixture t(c.a);
        ASSERT_EQ(t.detect(0, 2), 0);
        EXPECT_TRUE(t.listed().empty());
        EXPECT_EQ(std::count(t.marks.begin(), t.marks.end(), 1), 0);
        EXPECT_NE(t.results.all().find(c.threshold), std::string::npos) << t.results.all();
        EXPECT_EQ(t.results.all().find("NOTE"), std::string::npos);
    }
}

TEST(DenseDetect, FailedAllocationMarksNothing) {
    for (int colnz : {0, 50}) {
        // Each pass lets a later allocation fail, until the detection gets through without
        // reaching the failing one. A fresh fixture per pass keeps marks from carrying over. The
        // two parameter values cover both the cost model and the given threshold.
        for (long nth = 0;; ++nth) {
            SCOPED_TRACE(nth);
            DenseFixture t(with_long_columns(200, {200, 190, 180}));
            QVRsetintparam(t.env, QVR_PARAM_BARCOLNZ, colnz);
            // The failure is armed only after the fixture and the parameter are set up, so that it
            // strikes inside the detection, and it is reset straight afterwards so that the checks
            // and the cleanup run normally.
            mem_fail_allocation(nth);
            int status = bar_dense_detect(t.env, &t.bd);
            mem_fail_allocation(-1);
            if (status == 0) {
                EXPECT_EQ(t.listed().size(), 3u);
                break;
            }
            // A failure must leave the record as if no search had been made: no list and no column
            // marked, since a mark without a list entry would make the two disagree.
            EXPECT_EQ(status, QVRERR_NO_MEMORY);
            EXPECT_EQ(t.bd.dense, nullptr);
            EXPECT_EQ(std::count(t.marks.begin(), t.marks.end(), 1), 0);
        }
    }
}

}  // namespace
