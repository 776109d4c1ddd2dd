/*
 * Queues columns, rows, coefficients and quadratic terms in the pending cache of a problem, then
 * checks the cache fields, the flush and what the queries read back. Additions go in through the
 * exported calls or straight through the lp_cache functions, and they stay apart from the stored
 * arrays until a value query or QVRcompletelp applies them. Pending items are numbered on from the
 * stored ones, so a row or column must be queued before a coefficient can name it. Most tests
 * start from a problem with full arrays, whose stored part is simple enough to tell from the
 * pending part.
 */
#include <climits>
#include <string>
#include <vector>

#include "env/settings.h"
#include "model/pending_cache.h"
#include "model_fixture.h"

namespace {

// A problem of n columns and one 'L' row whose arrays are exactly full.
struct FullProblem : ProblemFixture {
    // The growth parameters are set to 0 before the copy, so the copy reserves no spare room: 100
    // columns give a column capacity of 100. Return codes are not checked here; a failed copy
    // shows up in the tests' own checks.
    explicit FullProblem(int n, bool names = false) {
        QVRsetintparam(t.env, QVR_PARAM_COLGROWTH, 0);
        QVRsetintparam(t.env, QVR_PARAM_ROWGROWTH, 0);
        QVRsetintparam(t.env, QVR_PARAM_NZGROWTH, 0);
        std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0), val(n, 1.0);
        std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
        std::vector<std::string> text(n);
        std::vector<char *> cn(n);
        // Column j has one entry, at position j, with value 1 in row 0. The text vector has its
        // full size before pointers into it are taken, so no later reallocation can invalidate
        // them.
        for (int j = 0; j < n; ++j) {
            beg[j] = j;
            text[j] = "col" + std::to_string(j);
            cn[j] = text[j].data();
        }
        double rhs = 10;
        char sense = 'L';
        char rn[] = "cap";
        char *rnames[] = {rn};
        QVRcopylpwnames(t.env, lp, n, 1, 1, obj.data(), &rhs, &sense, beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr,
                        names ? cn.data() : nullptr, names ? rnames : nullptr);
    }
};

TEST(PendingCache, AdditionsWaitUntilTheProblemIsMadeCurrent) {
    FullProblem f(100);
    ASSERT_EQ(f.lp->data->col_capacity, 100);
    double obj[4] = {5, 6, 7, 8};
    // The same four objective values are queued three times, giving pending columns 100 to 111.
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(QVREcacheNewCols(f.t.env, f.lp, 4, obj, nullptr, nullptr, nullptr, nullptr), 0);
    // The count queries add stored and pending items without applying them, so this reads 100 + 12
    // while data->cols stays at 100.
    EXPECT_EQ(QVRgetnumcols(f.t.env, f.lp), 112);
    EXPECT_EQ(f.lp->data->cols, 100);
    EXPECT_EQ(f.lp->data->cache->col_count, 12);

    // Coefficients by triplet, one of them zero; a row with its name defaults.
    int rows[3] = {0, 0, 1}, cols[3] = {101, 105, 110};
    // The triplet for column 105 is 0.0 and is dropped, which leaves two of the three in the
    // cache.
    double vals[3] = {2.5, 0.0, -3};
    double rhs = 4;
    char sense = 'G';
    // Row 1 exists only once this is queued, so it must come before the triplet that names row 1.
    ASSERT_EQ(QVREcacheNewRows(f.t.env, f.lp, 1, &rhs, &sense, nullptr, nullptr), 0);
    ASSERT_EQ(QVREcacheNewNZsByNZ(f.t.env, f.lp, 3, rows, cols, vals), 0);
    EXPECT_EQ(f.lp->data->cache->nz_count, 2);
    EXPECT_EQ(QVRgetnumrows(f.t.env, f.lp), 2);
    EXPECT_EQ(QVRgetnumnz(f.t.env, f.lp), 102);

    double got[112];
    // Reading values, unlike reading counts, makes the problem current: afterwards the 12 columns
    // are stored and the cache is empty.
    ASSERT_EQ(QVRgetobj(f.t.env, f.lp, got, 0, 111), 0);
    EXPECT_EQ(f.lp->data->cols, 112);
    EXPECT_EQ(f.lp->data->cache->empty, 1);
    EXPECT_EQ(got[99], 1.0);
    EXPECT_EQ(got[100], 5.0);
    // Column 111 is the twelfth pending one, the last of its group of four, hence 8.
    EXPECT_EQ(got[111], 8.0);
    double c = 0;
    ASSERT_EQ(QVRgetcoef(f.t.env, f.lp, 0, 101, &c), 0);
    EXPECT_EQ(c, 2.5);
    ASSERT_EQ(QVRgetcoef(f.t.env, f.lp, 1, 110, &c), 0);
    EXPECT_EQ(c, -3.0);
    // The total is the same as before the flush, 100 stored and 2 queued, so nothing was lost or
    // counted twice.
    EXPECT_EQ(QVRgetnumnz(f.t.env, f.lp), 102);
    EXPECT_EQ(f.lp->data->slack_end - f.lp->data->range_end, 2);
    EXPECT_EQ(f.t.errors.all(), "");
}

// The first pending column has no name and the second has one, so the flush has to make up a
// default for column 3 and keep "alpha" for column 4.
TEST(PendingCache, PendingNamesFollowTheStoredNames) {
    FullProblem f(3, true);
    char a[] = "alpha";
    char *one[] = {a};
    ASSERT_EQ(QVREcacheNewCols(f.t.env, f.lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(QVREcacheNewCols(f.t.env, f.lp, 1, nullptr, nullptr, nullptr, nullptr, one), 0);
    ASSERT_EQ(QVREcacheNewRows(f.t.env, f.lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(QVRcompletelp(f.t.env, f.lp), 0);
    char *names[5];
    // The five names with their terminators need 15 + 3 + 6 = 24 bytes. The row query below reuses
    // this buffer, so the column names have to be checked first.
    char store[64];
    int surplus = 0;
    ASSERT_EQ(QVRgetcolname(f.t.env, f.lp, names, store, 64, &surplus, 0, 4), 0);
    EXPECT_STREQ(names[0], "col0");
    EXPECT_STREQ(names[3], "x1");   // no stored name has the default form
    EXPECT_STREQ(names[4], "alpha");
    ASSERT_EQ(QVRgetrowname(f.t.env, f.lp, names, store, 64, &surplus, 0, 1), 0);
    EXPECT_STREQ(names[0], "cap");
    EXPECT_STREQ(names[1], "c1");
}

// With 3 stored columns, 10 pending ones are still within the limit and the eleventh passes it.
// The internal add function only queues, so the test can ask for the flush decision itself.
TEST(PendingCache, FlushRuleBoundsTheBatchByTheModel) {
    FullProblem f(3);
    PendingCache *c = f.lp->data->cache;
    ASSERT_EQ(lp_cache_add_cols(f.t.env, f.lp, 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(lp_cache_needs_flush(c), 0);
    ASSERT_EQ(lp_cache_add_cols(f.t.env, f.lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(lp_cache_needs_flush(c), 1);
}

TEST(PendingCache, ListsDropZerosAndTurnIntoTripletsWhenTheyStopContinuing) {
    FullProblem f(2);
    PendingCache *c = f.lp->data->cache;
    ASSERT_EQ(lp_cache_add_cols(f.t.env, f.lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Column 2 owns positions 0 and 1, both zero, and column 3 owns position 2 with 4.0. After the
    // zeros go, both lists start at 0, which is why line_beg[1] is 0.
    int beg[2] = {0, 2};
    int ind[3] = {0, 0, 0};
    double val[3] = {0.0, 0.0, 4.0};
    // Column 2 gets only zeros (a list of length 0), column 3 one entry.
    ASSERT_EQ(lp_cache_add_col_nzs(f.t.env, f.lp, 2, 2, 3, beg, ind, val), 0);
    EXPECT_EQ(c->nz_mode, 2);
    EXPECT_EQ(c->line_count, 2);
    EXPECT_EQ(c->nz_count, 1);
    EXPECT_EQ(c->line_beg[1], 0);
    // A list for column 2 again does not continue the run (next would be 4): triplets.
    int beg2[1] = {0};
    int ind2[1] = {0};
    double val2[1] = {7.0};
    // Going back to column 2 breaks the ascending run, so the entries already held as lists are
    // rewritten as triplets first. The 4.0 of column 3 therefore stands ahead of the 7.0 of column
    // 2.
    ASSERT_EQ(lp_cache_add_col_nzs(f.t.env, f.lp, 2, 1, 1, beg2, ind2, val2), 0);
    EXPECT_EQ(c->nz_mode, 3);
    EXPECT_EQ(c->trip_col[0], 3);
    EXPECT_EQ(c->trip_col[1], 2);
    ASSERT_EQ(QVRcompletelp(f.t.env, f.lp), 0);
    double got = 0;
    ASSERT_EQ(QVRgetcoef(f.t.env, f.lp, 0, 2, &got), 0);
    EXPECT_EQ(got, 7.0);
    ASSERT_EQ(QVRgetcoef(f.t.env, f.lp, 0, 3, &got), 0);
    EXPECT_EQ(got, 4.0);
    // Column 4 was queued without any coefficient and must still get a valid, empty column.
    EXPECT_EQ(f.lp->data->matcnt[4], 0);
}

TEST(PendingCache, ChangesOfPendingItems) {
    FullProblem f(2);
    PendingCache *c = f.lp->data->cache;
    double lb[2] = {3, 4};
    char types[2] = {'S', 'C'};
    ASSERT_EQ(lp_cache_add_cols(f.t.env, f.lp, 2, nullptr, lb, nullptr, types, nullptr), 0);
    EXPECT_EQ(lp_cache_count_semicont(c), 1);
    // The functions take model column numbers while the cache arrays start at the first pending
    // column: with 2 stored columns, column 2 is slot 0 and column 3 is slot 1.
    ASSERT_EQ(lp_cache_chg_ctype(c, 2, 'I'), 0);   // leaving 'S' resets the lower bound
    EXPECT_EQ(c->col_lb[0], 0.0);
    EXPECT_EQ(lp_cache_count_int(c), 1);
    lp_cache_set_bound(c, 3, 'B', 9.0);
    EXPECT_EQ(c->col_lb[1], 9.0);
    EXPECT_EQ(c->col_ub[1], 9.0);

    // The off-diagonal pair (1,2) is stored in both orders, the diagonal pair (2,2) once, so two
    // pairs give three entries.
    int r[2] = {1, 2}, k[2] = {2, 2};
    double v[2] = {3.0, 5.0};
    ASSERT_EQ(lp_cache_add_qpcoefs(f.t.env, f.lp, 2, r, k, v), 0);
    ASSERT_EQ(c->qp_count, 3);
    EXPECT_EQ(c->qp_row[1], 2);
    EXPECT_EQ(c->qp_col[1], 1);
    EXPECT_EQ(c->qp_val[1], 3.0);
    EXPECT_EQ(c->qp_row[2], 2);
    // Pairs whose room (two entries each) passes an int are refused before anything is read.
    EXPECT_EQ(lp_cache_add_qpcoefs(f.t.env, f.lp, INT_MAX / 2 + 1, r, k, v), 1012);
    EXPECT_EQ(c->qp_count, 3);
}

// A bound change reads the same whether its column is stored or still pending: infinite bounds
// in the wrong direction are ignored with a warning, large ones become infinite, tiny ones 0.
TEST(PendingCache, BoundChangesOfPendingColumnsFollowTheStoredRules) {
    // lb and ub are the bounds expected after the change, and warnings is the number expected for
    // one column.
    struct Case {
        char which;
        double value, lb, ub;
        int warnings;
    };
    // Both columns start at 0 and 1. 'B' with 1e18 splits: the lower bound ignores it with a
    // warning and stays 0, while the upper bound becomes 1e20. 'L' with -1e30 becomes -1e20, and
    // 'U' with 5e-11 becomes 0.
    const Case cases[] = {
        {'L', 1e18, 0, 1, 1},    {'U', -1e30, 0, 1, 1}, {'B', 1e18, 0, 1e20, 1},
        {'L', -1e30, -1e20, 1, 0}, {'U', 5e-11, 0, 0, 0}, {'B', 2.5, 2.5, 2.5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.which << " " << c.value);
        FullProblem f(2, true);
        Capture warnings;
        QVRCHANNELptr warn = nullptr;
        QVRgetchannels(f.t.env, nullptr, &warn, nullptr, nullptr);
        QVRaddfuncdest(f.t.env, warn, &warnings, Capture::sink);
        double lb = 0, ub = 1;
        // The pending column gets the same bounds as the stored one, so a single expected result
        // serves both.
        ASSERT_EQ(QVRnewcols(f.t.env, f.lp, 1, nullptr, &lb, &ub, nullptr, nullptr), 0);
        // Had the column been applied already, the test would compare two stored columns and prove
        // nothing about pending ones.
        ASSERT_EQ(f.lp->data->cache->col_count, 1);
        int cols[2] = {1, 2};   // column 1 stored, column 2 pending
        char which[2] = {c.which, c.which};
        double value[2] = {c.value, c.value};
        ASSERT_EQ(QVRchgbds(f.t.env, f.lp, 2, cols, which, value), 0);
        EXPECT_EQ((int)warnings.lines.size(), 2 * c.warnings);
        double l[2], u[2];
        ASSERT_EQ(QVRgetlb(f.t.env, f.lp, l, 1, 2), 0);
        ASSERT_EQ(QVRgetub(f.t.env, f.lp, u, 1, 2), 0);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(l[k], c.lb);
            EXPECT_EQ(u[k], c.ub);
        }
    }
}

// The environment is checked before the problem: with both null the status is 1002. That call has
// no environment to report to, so only the three calls with an environment and no problem leave a
// 1009 message.
TEST(PendingCache, ExportsCheckTheirHandles) {
    TestEnv t;
    EXPECT_EQ(QVREcacheNewCols(t.env, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr),
              1009);
    EXPECT_EQ(QVREcacheNewRows(nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr), 1002);
    EXPECT_EQ(QVREcacheNewNZsByNZ(t.env, nullptr, 0, nullptr, nullptr, nullptr), 1009);
    EXPECT_EQ(QVRcompletelp(t.env, nullptr), 1009);
    EXPECT_EQ(QVREgetCache(nullptr), nullptr);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1009: No problem exists.\n"
                              "QOVRA Error  1009: No problem exists.\n"
                              "QOVRA Error  1009: No problem exists.\n");
}

// The flush addresses the matrix by the triplets' indices: a triplet naming no stored or pending
// row and column, or missing arrays, is refused unreported and nothing of the call is queued.
TEST(PendingCache, BadTripletsAreRefusedBeforeAnyIsQueued) {
    // Valid rows are 0 and 1 and valid columns 0 to 3. Most bad pairs follow a valid one, such as
    // (1,3) before (0,4), to show that the whole call is checked before its first triplet is
    // queued.
    struct Case {
        const char *name;
        std::vector<int> rows, cols;
        bool null_vals;
        int status;
    };
    // One stored row and 3 stored columns, then one pending row and one pending column.
    const Case cases[] = {
        {"row below 0", {0, -1}, {0, 1}, false, 1200},
        {"row past the pending ones", {0, 2}, {0, 1}, false, 1200},
        {"column past the pending ones", {1, 0}, {3, 4}, false, 1200},
        {"column below 0", {0, 0}, {INT_MIN, 0}, false, 1200},
        {"no values", {0, 1}, {0, 1}, true, 1004},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FullProblem f(3);
        ASSERT_EQ(QVREcacheNewCols(f.t.env, f.lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(QVREcacheNewRows(f.t.env, f.lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
        const double vals[2] = {2.0, 3.0};
        EXPECT_EQ(QVREcacheNewNZsByNZ(f.t.env, f.lp, 2, c.rows.data(), c.cols.data(),
                                      c.null_vals ? nullptr : vals),
                  c.status);
        EXPECT_EQ(QVREcacheNewNZsByNZ(f.t.env, f.lp, 1, nullptr, c.cols.data(), vals), 1004);
        EXPECT_EQ(f.t.errors.all(), "");
        ASSERT_EQ(QVRcompletelp(f.t.env, f.lp), 0);
        // Only the 3 stored coefficients remain, so the valid triplets of refused calls were not
        // kept, while the pending row and column were still applied.
        EXPECT_EQ(QVRgetnumnz(f.t.env, f.lp), 3);
        EXPECT_EQ(QVRgetnumcols(f.t.env, f.lp), 4);
        EXPECT_EQ(QVRgetnumrows(f.t.env, f.lp), 2);
    }
}

}  // namespace

namespace {

// Items applied to a scaled problem read back in user units.
TEST(PendingCache, FlushIntoAScaledProblemKeepsUserUnits) {
    ProblemFixture f;
    SmallModel m;
    ASSERT_EQ(f.copy(m), 0);
    lp_apply_scaling_param(f.t.env, f.lp, 0);
    // Without scale factors the rest would pass trivially, as stored and user values would be
    // equal.
    ASSERT_NE(f.lp->data->col_scale, nullptr);
    double obj = 3, lb = -2, ub = 9;
    ASSERT_EQ(QVREcacheNewCols(f.t.env, f.lp, 1, &obj, &lb, &ub, nullptr, nullptr), 0);
    // SmallModel has columns 0 to 3, so 4 is the pending column.
    int rows[2] = {0, 2}, cols[2] = {4, 4};
    double vals[2] = {8, -0.5};
    ASSERT_EQ(QVREcacheNewNZsByNZ(f.t.env, f.lp, 2, rows, cols, vals), 0);
    // A new row by row lists over stored and pending columns.
    double rhs = 12;
    char sense = 'L';
    ASSERT_EQ(lp_cache_add_rows(f.t.env, f.lp, 1, &rhs, &sense, nullptr, nullptr), 0);
    int beg[1] = {0}, ind[2] = {3, 4};
    double val[2] = {1.5, 2.5};
    // The list is for new row 3 and reaches stored column 3 and pending column 4. It follows
    // triplets, so the cache has to hold both kinds of addition together.
    ASSERT_EQ(lp_cache_add_row_nzs(f.t.env, f.lp, 3, 1, 2, beg, ind, val), 0);
    ASSERT_EQ(QVRcompletelp(f.t.env, f.lp), 0);

    double x = 0;
    ASSERT_EQ(QVRgetobj(f.t.env, f.lp, &x, 4, 4), 0);
    // Scaling and unscaling can round, so the comparison allows a small tolerance.
    EXPECT_NEAR(x, 3, 1e-12);
    ASSERT_EQ(QVRgetlb(f.t.env, f.lp, &x, 4, 4), 0);
    EXPECT_NEAR(x, -2, 1e-12);
    int nz = 0, surplus = 0, b[1], i[4];
    double v[4];
    ASSERT_EQ(QVRgetcols(f.t.env, f.lp, &nz, b, i, v, 4, &surplus, 4, 4), 0);
    // Column 4 combines the two triplets in rows 0 and 2 with the 2.5 from the list of row 3, in
    // row order.
    ASSERT_EQ(nz, 3);
    EXPECT_EQ(i[0], 0);
    EXPECT_NEAR(v[0], 8, 1e-12);
    EXPECT_NEAR(v[1], -0.5, 1e-12);
    EXPECT_EQ(i[2], 3);
    EXPECT_NEAR(v[2], 2.5, 1e-12);
    ASSERT_EQ(QVRgetrows(f.t.env, f.lp, &nz, b, i, v, 4, &surplus, 3, 3), 0);
    ASSERT_EQ(nz, 2);
    EXPECT_EQ(i[0], 3);
    EXPECT_NEAR(v[0], 1.5, 1e-12);
    EXPECT_NEAR(v[1], 2.5, 1e-12);
    ASSERT_EQ(QVRgetrhs(f.t.env, f.lp, &x, 3, 3), 0);
    EXPECT_NEAR(x, 12, 1e-12);
    // The stored model is unchanged.
    ASSERT_EQ(QVRgetcoef(f.t.env, f.lp, 2, 3, &x), 0);
    EXPECT_NEAR(x, 60, 1e-12);
    EXPECT_EQ(f.t.errors.all(), "");
}

}  // namespace
