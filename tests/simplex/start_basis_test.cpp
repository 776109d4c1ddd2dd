#include <algorithm>
#include <vector>

#include "env/memory.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"
#include "spx_fixture.h"

// Rows L, G, E, R over two columns: the slack basis takes the two slacks and appends one
// artificial column for each of the 'E' and 'R' rows.
TEST(StartBasis, SlackBasisCoversEveryRow) {
    SpxFixture f;
    DenseLp m;
    m.obj = {1, 1};
    m.rows = {{1, 1}, {1, -1}, {2, 1}, {1, 3}};
    m.sense = "LGER";
    m.rhs = {4, 0, 3, 2};
    m.rng = {0, 0, 0, 5};
    m.lb = {-1e20, -2};
    m.ub = {1e20, 1};
    ASSERT_EQ(f.load(m), 0);
    Problem *lp = f.lp;
    ASSERT_EQ(lp_make_current(f.env(), lp), 0);
    ASSERT_EQ(spx_ensure_solution(lp, 2), 0);
    LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    spx_slack_basis(lp, sol->cstat, sol->head);
    EXPECT_EQ(d->range_end, 3);
    EXPECT_EQ(d->slack_end, 5);
    EXPECT_EQ(d->artificial_end, 7);
    const int head[4] = {3, 4, 5, 6};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sol->head[i], head[i]);
    EXPECT_EQ(d->slack_row[5 - d->range_end], 2);
    EXPECT_EQ(d->slack_row[6 - d->range_end], 3);
    EXPECT_EQ(sol->cstat[0], BS_FREE);
    EXPECT_EQ(sol->cstat[1], BS_UPPER);   // |1| <= |-2|: the bound nearer zero
    EXPECT_EQ(sol->cstat[2], BS_LOWER);   // range column [0, 5]
}

TEST(StartBasis, PreviousBasisKeptOnlyWithAdvind) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    Problem *lp = f.lp;
    ASSERT_EQ(lp_make_current(f.env(), lp), 0);
    ASSERT_EQ(spx_ensure_solution(lp, 2), 0);
    SolutionState *sol = lp->solution;
    spx_slack_basis(lp, sol->cstat, sol->head);
    // A previous result: x basic in place of the first slack.
    sol->cstat[0] = BS_BASIC;
    sol->cstat[2] = BS_LOWER;
    sol->head[0] = 0;
    sol->basis_valid = 1;
    spx_build_start_basis(f.env(), lp, sol->cstat, sol->head, 1);
    EXPECT_EQ(sol->head[0], 0);
    EXPECT_EQ(sol->basis_valid, 0);
    sol->basis_valid = 1;
    spx_build_start_basis(f.env(), lp, sol->cstat, sol->head, 0);
    EXPECT_EQ(sol->head[0], 2);
    EXPECT_EQ(sol->cstat[0], BS_LOWER);
}

TEST(StartBasis, CrashFillTakesLargeEntriesInUntouchedRows) {
    SpxFixture f;
    DenseLp m;
    m.obj = {1, 1, 1};
    m.rows = {{0.99, 2, 0}, {0.5, 0, 1}, {0, 0.001, 1}};
    m.sense = "EEE";
    m.rhs = {1, 1, 1};
    ASSERT_EQ(f.load(m), 0);
    Problem *lp = f.lp;
    ASSERT_EQ(lp_make_current(f.env(), lp), 0);
    ASSERT_EQ(spx_ensure_solution(lp, 2), 0);
    SolutionState *sol = lp->solution;
    for (int j = 0; j < 3; ++j) sol->cstat[j] = BS_LOWER;
    std::vector<CrashRow> rows(3, CrashRow{1.0, 0, 0});
    const int cand[3] = {0, 1, 2};
    int nb = 0;
    spx_crash_fill(lp, sol->cstat, sol->head, &nb, cand, 3, rows.data(), nullptr);
    // Column 0: 0.99 is not above 0.99, so the second pass takes row 0 (0.99 > 0.5).
    // Column 1: row 0 is covered and 2 > its threshold 0.0099: rejected.
    // Column 2: rows 1 and 2 are touched by nothing yet but row 1 is counted by column 0;
    // row 2 is untouched with 1 > 0.99.
    EXPECT_EQ(nb, 2);
    EXPECT_EQ(sol->head[0], 0);
    EXPECT_EQ(sol->head[1], 2);
    EXPECT_TRUE(rows[0].covered && rows[2].covered && !rows[1].covered);
    EXPECT_NEAR(rows[0].thr, 0.0099, 1e-15);
}

TEST(StartBasis, CandidateOrderByBoundClassAndCost) {
    SpxFixture f;
    DenseLp m;
    m.obj = {0, 0, 0, 5, 1, 0};
    m.rows = {{1, 1, 1, 1, 1, 1}};
    m.sense = "L";
    m.rhs = {1};
    m.lb = {0, -1e20, -3, 0, 0, 2};
    m.ub = {1e20, 1e20, 1e20, 4, 4, 1e20};
    ASSERT_EQ(f.load(m), 0);
    Problem *lp = f.lp;
    ASSERT_EQ(lp_make_current(f.env(), lp), 0);
    std::vector<double> keys(lp->data->slack_end);
    for (int craind : {0, 1}) {
        QVRsetintparam(f.env(), 1007, craind);
        std::vector<int> cand = {6, 5, 4, 3, 2, 1, 0};
        ASSERT_EQ(spx_order_candidates(f.env(), lp->data, keys.data(), cand.data(), 7), 0);
        EXPECT_EQ(cand[0], 1);   // free
        EXPECT_EQ(cand[1], 2);   // finite negative lower bound
        // Boxed columns last; with CRAIND 1 the cheaper of two equal ranges comes first.
        if (craind == 1) {
            EXPECT_EQ(cand[5], 4);
            EXPECT_EQ(cand[6], 3);
        }
        std::vector<int> rest(cand.begin() + 2, cand.begin() + 5);
        std::sort(rest.begin(), rest.end());
        EXPECT_EQ(rest, (std::vector<int>{0, 5, 6}));
    }
}

namespace {

// Installs column and row statuses as the problem's start.
void install_basis(Problem *lp, const std::vector<int> &cstat, const std::vector<int> &rstat) {
    ASSERT_EQ(lp_new_start(lp), 0);
    StartInfo *st = lp->start;
    st->cstat = alloc_array<int>(lp->data->col_capacity);
    st->rstat = alloc_array<int>(lp->data->row_capacity);
    std::copy(cstat.begin(), cstat.end(), st->cstat);
    std::copy(rstat.begin(), rstat.end(), st->rstat);
}

struct AdvancedCase : SpxFixture {
    int build(const DenseLp &m, const std::vector<int> &cstat, const std::vector<int> &rstat) {
        int status = load(m);
        if (!status) status = lp_make_current(env(), lp);
        if (!status) status = spx_work_alloc(lp, lp->data->slack_end, 0.01);
        if (!status) status = lp_setup_factor(env(), lp);
        if (!status) status = spx_ensure_solution(lp, 2);
        if (status) return status;
        install_basis(lp, cstat, rstat);
        spx_build_start_basis(env(), lp, lp->solution->cstat, lp->solution->head, 1);
        return 0;
    }
    std::vector<int> head() const {
        return std::vector<int>(lp->solution->head, lp->solution->head + lp->data->rows);
    }
};

}   // namespace

TEST(StartBasis, UserBasisIsInstalledAndFactored) {
    AdvancedCase f;
    ASSERT_EQ(f.build(two_by_two(), {1, 1}, {0, 0}), 0);
    EXPECT_EQ(f.head(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(lp_has_factor(f.lp));
    EXPECT_EQ(f.lp->solution->cstat[2], BS_LOWER);
    EXPECT_TRUE(f.warnings.lines.empty());
}

TEST(StartBasis, UserBasisRepairedWhenInconsistent) {
    // Three basic columns on two rows: the last in index order stays nonbasic.
    AdvancedCase f;
    DenseLp m;
    m.obj = {1, 1, 1};
    m.rows = {{1, 2, 1}, {3, 1, 1}};
    m.sense = "GG";
    m.rhs = {2, 3};
    ASSERT_EQ(f.build(m, {1, 1, 1}, {0, 0}), 0);
    EXPECT_EQ(f.head(), (std::vector<int>{0, 1}));
    EXPECT_EQ(f.lp->solution->cstat[2], BS_LOWER);

    // A basic 'E' row gets its artificial column; a basic 'R' row its range column.
    AdvancedCase g;
    DenseLp e;
    e.obj = {1, 1};
    e.rows = {{1, 1}, {1, -1}, {1, 0}};
    e.sense = "ERL";
    e.rhs = {2, 0, 5};
    e.rng = {0, 1, 0};
    ASSERT_EQ(g.build(e, {1, 0}, {1, 1, 0}), 0);
    const LpData *d = g.lp->data;
    std::vector<int> h = g.head();
    std::sort(h.begin(), h.end());
    EXPECT_EQ(h, (std::vector<int>{0, d->cols, d->slack_end}));
    EXPECT_EQ(d->slack_row[d->slack_end - d->range_end], 0);
}

// min 0 s.t. 2x <= 5, 3x <= 8, x free, from row duals alone: the dual superbasis holds the
// slacks' reduced costs of the start duals on their rows, and the dual pushes one of them to
// zero in phase 1. The push must move the reduced costs along its pivot row; left as they
// were, x kept a reduced cost of 2 that no basis has, phase 1 ended dual infeasible and the
// problem was called unbounded.
TEST(StartBasis, DualSuperbasicPushMovesTheReducedCosts) {
    DenseLp m;
    m.obj = {0};
    m.rows = {{2}, {3}};
    m.sense = "LL";
    m.rhs = {5, 8};
    m.lb = {-1e20};
    const std::vector<std::vector<double>> starts = {{-1, 1}, {-0.005, 0.01}, {1, -1}};
    for (const auto &pi : starts) {
        SCOPED_TRACE(pi[0]);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        ASSERT_EQ(QVRcopystart(f.env(), f.lp, nullptr, nullptr, nullptr, nullptr, nullptr,
                               pi.data()),
                  0);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
        double x = 0, dj = 1, duals[2] = {1, 1};
        ASSERT_EQ(QVRsolution(f.env(), f.lp, nullptr, nullptr, &x, duals, nullptr, &dj), 0);
        EXPECT_LE(2 * x, 5 + 1e-9);
        EXPECT_NEAR(dj, -2 * duals[0] - 3 * duals[1], 1e-12);
        EXPECT_EQ(dj, 0.0);
    }
}
