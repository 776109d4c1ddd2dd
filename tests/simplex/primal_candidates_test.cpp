#include <cmath>
#include <vector>

#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/simplex_view.h"
#include "simplex/spx_columns.h"
#include "spx_fixture.h"

namespace {

// Five rows, so that a column of the ratio test holds two pairs of rows and one more.
DenseLp five_rows() {
    DenseLp m;
    m.obj = {-1, -2, -1, -1, -3};
    m.rows = {{1, 1, 0, 0, 0}, {0, 1, 1, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 0, 1, 1}, {1, 0, 0, 0, 1}};
    m.sense = "LLLLL";
    m.rhs = {4, 4, 4, 4, 4};
    return m;
}

}  // namespace

// The candidates of the primal test, on hand-set rows that each test one rule: row 0 is
// bounded below only, row 1 has a negligible entry, rows 2 and 4 are boxed, row 3 is free.
// The candidates keep the order in which the column lists its rows, with their ratios and
// |alpha|, the pivot reference is the largest kept |alpha| wherever it lies, and the dense
// form of the column gives the candidates of the ascending list.
TEST(PrimalRatioTest, CandidatesFollowTheColumnInEveryForm) {
    struct Row { double a, x, lo, up; };
    const Row rows[] = {
        {0.5, 1.0, 0.0, 1e20}, {1e-14, 1.0, 0.0, 1.0}, {-4.0, 2.0, 0.0, 10.0},
        {-1.0, 3.0, -1e20, 1e20}, {2.0, 5.0, 1.0, 9.0},
    };
    struct Case {
        const char *name;
        int direction;
        std::vector<int> listed;   // empty: the dense form
        std::vector<int> rows;
        std::vector<double> ratios;
    };
    const Case cases[] = {
        {"increasing, ascending", kDirIncrease, {0, 1, 2, 3, 4}, {0, 2, 4}, {2.0, 2.0, 2.0}},
        {"increasing, descending", kDirIncrease, {4, 3, 2, 1, 0}, {4, 2, 0}, {2.0, 2.0, 2.0}},
        {"increasing, shuffled", kDirIncrease, {3, 2, 0, 4, 1}, {2, 0, 4}, {2.0, 2.0, 2.0}},
        {"increasing, dense", kDirIncrease, {}, {0, 2, 4}, {2.0, 2.0, 2.0}},
        {"decreasing, shuffled", kDirDecrease, {1, 4, 0, 3, 2}, {4, 2}, {2.0, 0.5}},
        {"decreasing, dense", kDirDecrease, {}, {2, 4}, {0.5, 2.0}},
        {"one listed row", kDirDecrease, {2}, {2}, {0.5}},
    };
    SpxFixture f;
    ASSERT_EQ(f.load(five_rows()), 0);
    ASSERT_EQ(QVRprimopt(f.env(), f.lp), 0);
    Problem *lp = f.lp;
    ASSERT_EQ(lp->data->rows, 5);
    SolutionState *sol = lp->solution;
    double *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    for (int i = 0; i < 5; ++i)
        sol->xb[i] = rows[i].x, lo[i] = rows[i].lo, up[i] = rows[i].up;
    lp->primal->phase = 2;
    RatioTest *rt = lp->primal->ratio;
    rt->tol = 1e-9;
    rt->sparsity_limit = -1;
    IndexedVector alpha{};
    ASSERT_EQ(svec_indexed_alloc(&alpha, 5), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        svec_indexed_clear(&alpha);
        if (c.listed.empty()) {
            for (int i = 0; i < 5; ++i) alpha.values[i] = rows[i].a;
            alpha.nnz = -1;
        } else {
            for (int i : c.listed) svec_indexed_push(&alpha, i, rows[i].a);
        }
        ASSERT_EQ(primal_ratio_test_api(rt, spx_view(lp), c.direction, -1.0, 1e75, &alpha, -1), 0);
        ASSERT_EQ(rt->n_cand, int(c.rows.size()));
        double reference = 0.0;
        for (int k = 0; k < rt->n_cand; ++k) {
            const int i = c.rows[k];
            EXPECT_EQ(rt->cand_index[k], i) << "slot " << k;
            EXPECT_EQ(rt->cand_ratio[k], c.ratios[k]) << "slot " << k;
            EXPECT_EQ(rt->cand_alpha[k], std::fabs(rows[i].a)) << "slot " << k;
            reference = std::fmax(reference, std::fabs(rows[i].a));
        }
        EXPECT_EQ(rt->max_alpha, reference);
    }
    svec_indexed_clear(&alpha);
    svec_indexed_free(&alpha);
}
