#include <gtest/gtest.h>

#include "env/memory.h"
#include "linalg/lu_internal.h"
#include "linalg/lu_solve.h"
#include "grid_control_basis.h"
#include "lu_test_util.h"

namespace {

struct RandomCase {
    const char *name;
    int m;
    int extra;           // entries per structural column besides its dominant one
    double slack_share;  // share of basis slots holding slacks
    double rmult, cmult; // working file multipliers (small ones force compaction and growth)
    double dense_density;
};

const RandomCase kRandomCases[] = {
    {"slack heavy", 200, 3, 0.8, 3.0, 3.0, 0.6},
    {"structural heavy", 200, 3, 0.05, 3.0, 3.0, 0.6},
    {"all structural", 150, 2, 0.0, 3.0, 3.0, 0.6},
    {"denser, reaches the dense block", 80, 12, 0.1, 3.0, 3.0, 0.6},
    {"tight files", 150, 4, 0.1, 1.0, 1.0, 0.6},
    {"tight files, row multiplier below 2", 120, 5, 0.3, 1.1, 1.05, 0.6},
    {"dense block from the start", 40, 4, 0.2, 3.0, 3.0, 0.0},
    {"never dense", 100, 10, 0.0, 3.0, 3.0, 10.0},
    {"tiny", 3, 1, 0.0, 3.0, 3.0, 0.6},
};

TEST(LuFactorCore, RandomBasesReconstruct) {
    for (const RandomCase &c : kRandomCases) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            RandomBasis rb(c.m, c.extra, c.slack_share, seed);
            TestFactor tf(c.m);
            tf.rmult = c.rmult;
            tf.cmult = c.cmult;
            tf.f->dense_density = c.dense_density;
            int st = tf.factor(rb.t, rb.head);
            ASSERT_EQ(st, 0);
            EXPECT_EQ(tf.f->valid, 1);
            EXPECT_LT(factor_residual(tf.f, rb.t, rb.head), 1e-11);
            // A second factorisation reuses the storage and gives the same factor.
            std::vector<double> diag(tf.f->u_diag_inv, tf.f->u_diag_inv + c.m);
            ASSERT_EQ(tf.factor(rb.t, rb.head), 0);
            EXPECT_EQ(std::vector<double>(tf.f->u_diag_inv, tf.f->u_diag_inv + c.m), diag);
        }
    }
}

// The U row layout of a factor: per position its slots and values in file order.
std::vector<std::pair<int, double>> u_rows(const LuFactor *f) {
    std::vector<std::pair<int, double>> out;
    for (int p = 0; p < f->dim; ++p)
        for (int k = f->u_row_beg[p]; k < f->u_row_end[p]; ++k)
            out.push_back({f->u_row_ind[k], f->u_row_val[k]});
    return out;
}

TEST(LuFactorCore, GrownRecordFactorsAsAFreshOne) {
    // A record that factored a sparse basis before is resized for a fuller one; the stale
    // contents of its files must not show in the factor, which must equal a fresh record's
    // bit for bit (pivots, diagonal and U rows in the same order).
    const int m = 150;
    RandomBasis sparse(m, 1, 0.9, 11), full(m, 4, 0.05, 12);
    ASSERT_EQ(sparse.t.cols, full.t.cols);
    TestFactor grown(m), fresh(m);
    ASSERT_EQ(grown.factor(sparse.t, sparse.head), 0);
    const int cap = grown.f->row_file_capacity;
    ASSERT_EQ(grown.factor(full.t, full.head), 0);
    EXPECT_GT(grown.f->row_file_capacity, cap);
    ASSERT_EQ(fresh.factor(full.t, full.head), 0);
    EXPECT_LT(factor_residual(grown.f, full.t, full.head), 1e-11);
    const LuFactor *g = grown.f, *h = fresh.f;
    EXPECT_EQ(std::vector<int>(g->pos_to_row, g->pos_to_row + m),
              std::vector<int>(h->pos_to_row, h->pos_to_row + m));
    EXPECT_EQ(std::vector<int>(g->order_to_slot, g->order_to_slot + m),
              std::vector<int>(h->order_to_slot, h->order_to_slot + m));
    EXPECT_EQ(std::vector<double>(g->u_diag_inv, g->u_diag_inv + m),
              std::vector<double>(h->u_diag_inv, h->u_diag_inv + m));
    EXPECT_EQ(u_rows(g), u_rows(h));
}

TEST(LuFactorCore, AllSlackBasisIsColumnSingletons) {
    TestMatrix t = dense_matrix(5, std::vector<double>(25, 1.0));
    std::vector<int> head;
    for (int r = 4; r >= 0; --r) head.push_back(t.slack(r));
    TestFactor tf(5);
    ASSERT_EQ(tf.factor(t, head), 0);
    EXPECT_EQ(tf.f->l_free, 5);
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(tf.f->l_col_end[p], tf.f->l_col_beg[p]);
        int row = tf.f->pos_to_row[p];
        EXPECT_EQ(tf.f->u_diag_inv[p], t.slack_sign[row]);
    }
    EXPECT_LT(factor_residual(tf.f, t, head), 1e-15);
}

struct SingularCase {
    const char *name;
    int m;
    std::vector<double> a;   // row-major
    int pivoted_slots;       // slots the flags must show pivoted
};

const SingularCase kSingular[] = {
    // Two slots whose only entries lie in the same row.
    {"two singletons in one row", 3, {1, 2, 0, 0, 0, 1, 0, 0, 3}, 2},
    {"empty column", 3, {1, 0, 0, 2, 0, 0, 0, 0, 1}, 2},
    {"dependent columns", 4, {1, 2, 0, 1, 2, 4, 1, 0, 0, 0, 1, 1, 1, 2, 3, 0}, 3},
    {"dense rank deficient", 4, {1, 2, 3, 4, 2, 4, 6, 8, 1, 0, 1, 0, 3, 2, 4, 4}, 3},
};

TEST(LuFactorCore, SingularBasesReportWhatPivoted) {
    for (const SingularCase &c : kSingular) {
        for (double density : {0.6, 0.0}) {
            SCOPED_TRACE(std::string(c.name) + (density == 0.0 ? " dense" : " sparse"));
            TestMatrix t = dense_matrix(c.m, c.a);
            std::vector<int> head;
            for (int j = 0; j < c.m; ++j) head.push_back(j);
            TestFactor tf(c.m);
            tf.f->dense_density = density;
            EXPECT_EQ(tf.factor(t, head, 0.01, 1e-11, 1), 1256);
            EXPECT_EQ(tf.f->valid, 0);
            int *sf = tf.slot_flags(), *rf = tf.row_flags();
            int ns = 0, nr = 0;
            for (int k = 0; k < c.m; ++k) {
                ns += sf[k];
                nr += rf[k];
            }
            EXPECT_EQ(ns, c.pivoted_slots);
            EXPECT_EQ(nr, c.pivoted_slots);
            // Not a trial: same answer, record reset.
            EXPECT_EQ(tf.factor(t, head), 1256);
            EXPECT_EQ(tf.f->valid, 0);
        }
    }
}

TEST(LuFactorCore, TinySingletonPivotIsRefusedBelowTolerance) {
    // Column 0 is a singleton of magnitude 1e-12: skipped by the singleton phase, rejected
    // by the search; nothing else can pivot in its row.
    TestMatrix t = dense_matrix(2, {1e-12, 0, 0, 1});
    TestFactor tf(2);
    EXPECT_EQ(tf.factor(t, {0, 1}, 0.01, 1e-11), 1256);
    EXPECT_EQ(tf.slot_flags()[0], 0);
    EXPECT_EQ(tf.slot_flags()[1], 1);
}

TEST(LuFactorCore, LinesBelowToleranceAreRejected) {
    // After two pivots row 0 keeps one entry of 2e-12: both as a column and as a row
    // singleton it is below the tolerance, so the search gives up.
    TestMatrix t = dense_matrix(3, {1e-12, 1e-12, 0, 1, 0, 1, 0, 1, 1});
    TestFactor tf(3);
    tf.f->dense_density = 10.0;
    EXPECT_EQ(tf.factor(t, {0, 1, 2}, 0.01, 1e-11, 1), 1256);
    EXPECT_EQ(tf.row_flags()[0], 0);
    EXPECT_EQ(tf.row_flags()[1] + tf.row_flags()[2], 2);
    EXPECT_EQ(tf.slot_flags()[0] + tf.slot_flags()[1] + tf.slot_flags()[2], 2);
}

TEST(LuFactorCore, ConditionTest) {
    // Pivots 1 and 1e-10: ratio 1e10.
    TestMatrix t = dense_matrix(2, {1, 0, 0, 1e-10});
    TestFactor tf(2);
    EXPECT_EQ(tf.factor(t, {0, 1}, 0.01, 1e-12), 2009);
    EXPECT_EQ(tf.f->valid, 0);
    EXPECT_EQ(tf.factor(t, {0, 1}, 0.5, 1e-12), 0);   // 1e10 passes at u = 0.5
    double cond = 0.0;
    EXPECT_EQ(tf.factor(t, {0, 1}, 0.01, 1e-12, 0, nullptr, &cond), 0);
    EXPECT_NEAR(cond, 1e10, 1e-2);
    // A trial never reports ill-conditioning.
    EXPECT_EQ(tf.factor(t, {0, 1}, 0.01, 1e-12, 1), 0);
    EXPECT_EQ(tf.f->valid, 0);

    // A singular basis whose partial diagonal is already ill-conditioned: 2009 wins.
    TestMatrix s = dense_matrix(3, {1e-10, 0, 0, 0, 1, 1, 0, 1, 1});
    TestFactor ts(3);
    EXPECT_EQ(ts.factor(s, {0, 1, 2}, 0.01, 1e-12), 2009);
    EXPECT_EQ(ts.factor(s, {0, 1, 2}, 0.99999, 1e-12), 1256);
}

// Largest |B x - B 1| over the rows with x solved by the factor, relative to the row's terms.
double ones_residual(LuFactor *f, const TestMatrix &t) {
    const int m = t.m;
    std::vector<double> x(m, 0.0), r(m, 0.0), size(m, 0.0);
    for (int j = 0; j < m; ++j)
        for (int k = t.beg[j]; k < t.end[j]; ++k) x[t.ind[k]] += t.val[k];
    lu_ftran_dense(f, x.data(), x.data());
    for (int j = 0; j < m; ++j)
        for (int k = t.beg[j]; k < t.end[j]; ++k) {
            r[t.ind[k]] += t.val[k] * (x[j] - 1.0);
            size[t.ind[k]] += std::fabs(t.val[k]);
        }
    double worst = 0.0;
    for (int i = 0; i < m; ++i) worst = std::max(worst, std::fabs(r[i]) / size[i]);
    return worst;
}

TEST(LuFactorCore, GrownFactorIsIllConditioned) {
    // Its pivots stay within a ratio of 1e9, so only the solve shows the growth: the factor
    // at 0.01 is refused as ill-conditioned and the one at 0.1 solves to rounding.
    GridControlBasis g;
    TestMatrix t;
    t.m = GridControlBasis::kRows;
    for (const auto &c : g.columns) t.add_column(c);
    t.add_slacks();
    std::vector<int> head(t.m);
    for (int j = 0; j < t.m; ++j) head[j] = j;
    TestFactor tf(t.m);
    double cond = 0.0;
    ASSERT_EQ(tf.factor(t, head, 0.01, 1e-11, 0, nullptr, &cond), 0);
    EXPECT_LT(cond, 1e9);
    EXPECT_GT(ones_residual(tf.f, t), 1e-8);
    EXPECT_EQ(tf.factor(t, head, 0.01), 2009);
    EXPECT_EQ(tf.f->valid, 0);
    ASSERT_EQ(tf.factor(t, head, 0.1), 0);
    EXPECT_LT(ones_residual(tf.f, t), 1e-10);
    EXPECT_LT(factor_residual(tf.f, t, head), 1e-10);
}

TEST(LuFactorCore, ThresholdPicksStablePivots) {
    // With a high threshold the small entry of a dense 2x2 row is never a pivot.
    TestMatrix t = dense_matrix(3, {1e-6, 1, 0, 1, 1, 1, 0, 1, 2});
    std::vector<int> head{0, 1, 2};
    for (double u : {0.01, 0.5, 0.99999}) {
        TestFactor tf(3);
        tf.f->dense_density = 10.0;
        ASSERT_EQ(tf.factor(t, head, u), 0);
        EXPECT_LT(factor_residual(tf.f, t, head), 1e-14);
        for (int p = 0; p < 3; ++p) EXPECT_LT(std::fabs(tf.f->u_diag_inv[p]), 1e5);
    }
}

TEST(LuFactorCore, MaskedTrialOnWideMatrix) {
    // Five columns over three rows; only rows 0 and 2 take part. Rows 0 and 2 are copies,
    // so exactly one of them pivots.
    TestMatrix t;
    t.m = 3;
    t.add_column({{0, 1.0}, {1, 5.0}, {2, 1.0}});
    t.add_column({{0, 2.0}, {2, 2.0}});
    t.add_column({{1, 1.0}});
    t.add_column({{0, -1.0}, {2, -1.0}});
    t.add_column({{0, 3.0}, {1, 1.0}, {2, 3.0}});
    t.add_slacks();
    std::vector<int> head{0, 1, 2, 3, 4};
    int mask[3] = {1, 0, 1};
    TestFactor tf(3);
    EXPECT_EQ(tf.factor(t, head, 0.01, 1e-11, 1, mask), 1256);
    ASSERT_NE(tf.flags, nullptr);
    int *rf = tf.row_flags();
    EXPECT_EQ(rf[1], 1);   // masked out counts as pivoted
    EXPECT_EQ(rf[0] + rf[2], 1);
    int ns = 0;
    for (int d = 0; d < 5; ++d) ns += tf.slot_flags()[d];
    EXPECT_EQ(ns, 1);
}

struct SmallCase {
    const char *name;
    int m;
    std::vector<double> a;   // row-major
    double dense_density;
    double threshold = 0.01;
};

const SmallCase kSmall[] = {
    // Eliminating row 0 from row 1 cancels the (1,1) entry exactly: it is dropped.
    {"updated entry cancels", 3, {1, 1, 0, 1, 1, 1, 0, 1, 1}, 10.0},
    // Pivot (0, 0): row 1 loses its column 1 entry (2 - 2 x 1) before its column 2 entry,
    // also in the pivot row, is updated; the rest of the row is merged while compacted.
    {"cancellation before a later pivot-row entry", 4,
     {2, 1, 1, 0, 4, 2, 3, 1, 0, 1, 0, 1, 0, 0, 1, 2}, 10.0},
    // The fill into row 2 would be 1e-14: not stored (B then differs by that much).
    {"tiny fill not stored", 3, {1, 1, 0, 1e-14, 0, 1, 0, 1, 1}, 10.0},
    // No singletons and dense from the start: the dense block, where an elimination leaves
    // an exact 0.0 that must not be stored.
    {"dense block zeros", 3, {4, 2, 2, 2, 1, 3, 0, 3, 1}, 0.6},
    {"dense block cancellation", 3, {1, 2, 3, 2, 4, 7, 1, 3, 5}, 0.6},
    // With a threshold near 1 column 2 (no row maximum in it) is rejected by the search and
    // comes back once elimination leaves it a singleton.
    {"rejected column returns", 3, {4, 1, 0, 0, 4, 2, 3, 0, 1}, 10.0, 0.99999},
};

TEST(LuFactorCore, SmallNucleiKeepTheirCounts) {
    for (const SmallCase &c : kSmall) {
        SCOPED_TRACE(c.name);
        TestMatrix t = dense_matrix(c.m, c.a);
        std::vector<int> head;
        for (int j = 0; j < c.m; ++j) head.push_back(j);
        TestFactor tf(c.m);
        tf.f->dense_density = c.dense_density;
        ASSERT_EQ(tf.factor(t, head, c.threshold), 0);
        EXPECT_LT(factor_residual(tf.f, t, head), 1e-13);
        for (int p = 0; p < c.m; ++p) {
            // Every pivot passed the threshold against its row at pivot time; with u near 1
            // none is smaller than its final U row's entries.
            if (c.threshold < 0.9) break;
            for (int k = tf.f->u_row_beg[p]; k < tf.f->u_row_end[p]; ++k)
                EXPECT_LE(std::fabs(tf.f->u_row_val[k]), 1.0 / 0.99999 + 1e-12);
        }
        // Neither the cancelled entries nor exact zeros are stored.
        const LuFactor *f = tf.f;
        for (int q = f->l_top + 1; q < f->row_file_capacity; ++q) EXPECT_NE(f->l_col_val[q], 0.0);
        for (int k = 0; k < f->u_col_used; ++k) EXPECT_NE(f->u_col_val[k], 0.0);
    }
}

TEST(LuFactorCore, CompactionPassesFreeRunsOfEveryLength) {
    // Rows of one to four entries lie after free runs (a leading run too, and one at the
    // end); compaction must find every header whatever the run's length against the groups
    // of slots it skips at once, keep the rows' entries, free the rest and carry a file
    // position of one row along. The short runs are 0 to 9 slots; the long ones sit around
    // multiples of the sixteen-slot step.
    const int kLongRuns[] = {15, 16, 17, 0, 31, 32, 33, 47, 48, 49, 64, 3};
    const int rows = 24;
    for (int table = 0; table < 2; ++table) {
        SCOPED_TRACE(table == 0 ? "short runs" : "long runs");
        auto run = [&](int r) { return table == 0 ? (r * 7 + 3) % 10 : kLongRuns[r % 12]; };
        const int tail = table == 0 ? 6 : 22;   // the free tail and the file's extra slot
        std::vector<int> ind, beg(rows), len(rows);
        std::vector<double> val;
        std::vector<std::vector<std::pair<int, double>>> want(rows);
        for (int r = 0; r < rows; ++r) {
            ind.insert(ind.end(), (size_t)run(r), -1);
            val.resize(ind.size(), 0.0);
            ind.push_back(r);
            val.push_back(0.0);
            beg[r] = (int)ind.size();
            len[r] = r % 4 + 1;
            for (int k = 0; k < len[r]; ++k) {
                want[r].push_back({100 + 10 * r + k, 0.5 + r + 0.125 * k});
                ind.push_back(want[r].back().first);
                val.push_back(want[r].back().second);
            }
        }
        const int old_end = (int)ind.size() + tail - 1;
        ind.insert(ind.end(), (size_t)tail, -1);
        val.resize(ind.size(), 0.0);
        LuFactor f{};
        f.u_row_ind = ind.data();
        f.u_row_val = val.data();
        f.u_row_beg = beg.data();
        f.u_row_len = len.data();
        LuWork w{};
        w.f = &f;
        w.row_end = old_end;
        const int kept_row = 17;
        int kept_pos = beg[kept_row] + 1;
        ASSERT_EQ(lu_compact_rows(&w, kept_row, &kept_pos), 0);
        int at = 0;
        for (int r = 0; r < rows; ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            ASSERT_EQ(ind[at], r);
            ASSERT_EQ(beg[r], at + 1);
            for (int k = 0; k < len[r]; ++k) {
                EXPECT_EQ(ind[at + 1 + k], want[r][k].first);
                EXPECT_EQ(val[at + 1 + k], want[r][k].second);
            }
            at += 1 + len[r];
        }
        EXPECT_EQ(w.row_end, at);
        for (int q = at; q < old_end; ++q) EXPECT_EQ(ind[q], -1);
        EXPECT_EQ(kept_pos, beg[kept_row] + 1);
    }
}

}  // namespace
