// The factor of one quadratic constraint: its loaders of kind 'c' against the symmetric Q,
// L D L' against Q, and the convexity verdict.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "../env/capture.h"
#include "env/memory.h"
#include "model/qc_factor.h"
#include "model/qconstraint.h"
#include "qovra.h"
#include "linalg/chol_factor.h"

namespace {

// A normalised constraint of the given triples, freed with the holder.
struct HeldConstraint {
    QConstraint *q = nullptr;
    // The triple arrays are sized by the entry count given to qc_init, so r, c and v must have
    // equal lengths. The constraint has no linear part, and the triples must be in place before
    // qc_normalize_q works on them.
    HeldConstraint(const std::vector<int> &r, const std::vector<int> &c,
                   const std::vector<double> &v) {
        EXPECT_EQ(qc_init(0, static_cast<int>(v.size()), &q), 0);
        q->lin_count = 0;
        std::copy(r.begin(), r.end(), q->quad_row);
        std::copy(c.begin(), c.end(), q->quad_col);
        std::copy(v.begin(), v.end(), q->quad_val);
        EXPECT_EQ(qc_normalize_q(q), 0);
    }
    ~HeldConstraint() { qc_free(&q); }
};

// L D L' of the factored constraint over problem columns: (column, column) -> value.
std::map<std::pair<int, int>, double> product(const QConstraint *q) {
    const int n = q->distinct_cols;
    std::vector<int> cols(n), rows(n);
    std::vector<double> vals(n);
    // Rows and columns of the factor are positions in its own order; cols turns a position back
    // into a problem column, and is applied only when the result is stored.
    qc_factor_column_map(q, cols.data());
    std::vector<std::vector<double>> l(n, std::vector<double>(n, 0.0));
    std::vector<double> d(n);
    for (int k = 0; k < n; ++k) {
        int count = 0;
        qc_factor_get_column(q, k, &count, rows.data(), vals.data());
        // A factor column starts with its diagonal entry, which holds the pivot of D. The unit
        // diagonal of L is not stored, so it is filled in here.
        EXPECT_EQ(rows[0], k);
        d[k] = vals[0];
        l[k][k] = 1.0;
        for (int e = 1; e < count; ++e) l[rows[e]][k] = vals[e];
    }
    std::map<std::pair<int, int>, double> out;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < n; ++k) sum += l[i][k] * d[k] * l[j][k];
            // Fill in L can cancel in the product: eliminating column 2 first gives 5-9 the fill
            // -0.75, which meets 0.375 * 4 * 0.5 = 0.75. Dropping such zeros lets the caller
            // compare entry counts.
            if (std::fabs(sum) > 1e-12) out[{cols[i], cols[j]}] = sum;
        }
    return out;
}

TEST(QcFactor, LoadersAndFactorReproduceTheSymmetricQ) {
    // x5^2 + 3 x2 x5 + 4 x2 x9 + 3 x7^2 + 5 x9^2 + 4 x2^2 (x2 x5 and x2 x9 given twice).
    HeldConstraint h({5, 2, 9, 2, 5, 7, 9, 2}, {5, 5, 2, 9, 2, 7, 9, 2},
                     {1, 2, 2, 2, 1, 3, 5, 4});
    // Each cross term is summed over its triples and split over both triangles: x2 x5 has 2 + 1 =
    // 3, so 1.5 at (2,5) and at (5,2).
    const std::map<std::pair<int, int>, double> want{
        {{2, 2}, 4},   {{5, 5}, 1}, {{7, 7}, 3}, {{9, 9}, 5}, {{2, 5}, 1.5},
        {{5, 2}, 1.5}, {{2, 9}, 2}, {{9, 2}, 2}};
    TestEnv t;
    ASSERT_EQ(qc_factor(t.env, h.q, 12, 1.0), 0);
    const QConstraint *q = h.q;
    ASSERT_EQ(q->distinct_cols, 4);
    EXPECT_EQ(std::vector<int>(q->col_list, q->col_list + 4), (std::vector<int>{2, 5, 7, 9}));
    EXPECT_EQ(q->dimension, 12);
    EXPECT_EQ(q->expand_count, 0);   // freed once factored
    // Equal sizes rule out a missing entry, while want.at throws on an unexpected one.
    EXPECT_EQ(product(q).size(), want.size());
    for (const auto &[at, v] : product(q)) EXPECT_NEAR(v, want.at(at), 1e-12);
    EXPECT_TRUE(qc_is_psd(q));

    // The loaders, on the expansion rebuilt over the same factor positions.
    ASSERT_EQ(qc_expand_symmetric(h.q), 0);
    const CholFactor *f = q->factor;
    std::vector<int> cols(4), degrees(4), marks(4, 0), rows(4);
    qc_factor_column_map(q, cols.data());
    for (int j = 0; j < 4; ++j) {
        // 7.0 occurs nowhere in Q, so an entry still at 7.0 shows that the loader left that row
        // untouched.
        std::vector<double> w(4, 7.0);
        qc_factor_load_column(q, j, w.data());
        int count = 0;
        std::fill(marks.begin(), marks.end(), 0);
        qc_symbolic_column(q, j, rows.data(), marks.data(), &count);
        const std::set<int> pattern(rows.begin(), rows.begin() + count);
        for (int i = 0; i < 4; ++i) {
            auto at = want.find({cols[i], cols[j]});
            EXPECT_EQ(w[i], at == want.end() ? 7.0 : at->second) << i << "," << j;
            // The symbolic pattern covers the diagonal and below in factor positions, whereas the
            // numeric loader above fills the full symmetric column.
            EXPECT_EQ(pattern.count(i) == 1, at != want.end() && i >= j) << i << "," << j;
        }
    }
    int64_t total = 0;
    int *lists[4] = {};
    // The call allocates the lists and the caller frees each one. Their entries index col_list,
    // not factor positions or problem columns.
    ASSERT_EQ(qc_order_adjacency(t.env, q, &total, degrees.data(), lists, nullptr, nullptr), 0);
    EXPECT_EQ(total, 4);   // 2-5 and 2-9, both ways
    for (int c = 0; c < 4; ++c) {
        std::set<int> got(lists[c], lists[c] + degrees[c]);
        for (int e : got) EXPECT_TRUE(want.count({q->col_list[c], q->col_list[e]}));
        mem_free(&lists[c]);
    }
    (void)f;
}

TEST(QcFactor, NegativePivotMeansNotConvex) {
    struct Case { const char *name; std::vector<int> r, c; std::vector<double> v; bool psd; };
    // Halving the cross term gives the pivots: 4xy leaves 1 - 2*2 = -3, while 2xy leaves 1 - 1 =
    // 0, and a zero pivot still counts as convex. For 2xy alone the diagonal is zero but the
    // off-diagonal 1 is not, so the form takes both signs.
    const Case cases[] = {
        {"x^2 + 4xy + y^2", {0, 1, 1}, {0, 0, 1}, {1, 4, 1}, false},
        {"x^2 + 2xy + y^2", {0, 1, 1}, {0, 0, 1}, {1, 2, 1}, true},
        {"2xy alone", {1}, {0}, {2}, false},
        {"-x^2 + xy", {0, 1}, {0, 0}, {-1, 1}, false},
    };
    TestEnv t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldConstraint h(c.r, c.c, c.v);
        // A Q that is not convex is no error for the factorisation: it returns 0, and only
        // qc_is_psd tells the cases apart.
        ASSERT_EQ(qc_factor(t.env, h.q, 2, 1.0), 0);
        EXPECT_EQ(qc_is_psd(h.q), c.psd);
    }
}

}  // namespace
