// The crossover start of the QP simplex: the KKT point of a barrier point, the slack basis and
// the crash on the QP's matrix, the statuses, the superbasic list and its refinement, the
// acceptance measures and the fallbacks, the condition estimate of a KKT program, allocation
// failures, and the start on barrier points of TINYQP and of the public QP models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "maros_models.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "linalg/simplex_code.h"
#include "model/problem_factor.h"
#include "qp/qp_xstart.h"
#include "qp_run_fixture.h"
#include "simplex/lu_refactor.h"
#include "simplex/start_basis.h"
#include "solve/qp_opt.h"

namespace {

// Writes a point in internal terms (a 'G' row's slack and every dual as the optimiser holds
// them) into the QP's start.
void set_point(QpCase &p, std::vector<double> x, std::vector<double> slack,
               std::vector<double> dj, std::vector<double> pi) {
    ASSERT_EQ(QVRcopystart(p.env, p.lp, nullptr, nullptr, x.data(), slack.data(), dj.data(),
                           pi.data()),
              0);
    if (!p.lp->start) {
        ASSERT_EQ(lp_new_start(p.lp), 0);
    }
    StartInfo *s = p.lp->start;
    const LpData *d = p.lp->data;
    // A problem without rows keeps no values from the copy: the arrays are made here.
    auto put = [](const std::vector<double> &from, double *&to, int room) {
        if (!to) to = alloc_zeroed<double>(std::max(room, 1));
        std::copy(from.begin(), from.end(), to);
    };
    put(x, s->x, d->col_capacity);
    put(slack, s->slack, d->row_capacity);
    put(dj, s->dj, d->col_capacity);
    put(pi, s->pi, d->row_capacity);
}

// The barrier's optimum of the QP (no crossover) as the start values.
void barrier_point(QpCase &p) {
    ASSERT_EQ(QVRbaropt(p.env, p.lp), 0);
    ASSERT_EQ(QVRgetstat(p.env, p.lp), 1);
    const int n = QVRgetnumcols(p.env, p.lp), m = QVRgetnumrows(p.env, p.lp);
    std::vector<double> x(n), dj(n), slack(m), pi(m);
    ASSERT_EQ(QVRsolution(p.env, p.lp, nullptr, nullptr, x.data(), pi.data(), slack.data(),
                          dj.data()),
              0);
    ASSERT_EQ(QVRcopystart(p.env, p.lp, nullptr, nullptr, x.data(), slack.data(), dj.data(),
                           pi.data()),
              0);
}

struct Measured {
    double r1 = -1, r2 = -1, r3 = -1, r4 = -1;
};

// The four measures of the program's present basis and list against the QP's start point.
Measured measure(Environment *env, Problem *qp, Problem *kkt) {
    const int rows = kkt->data->rows;
    std::vector<double> v(kkt->data->cols), bv(rows), w(rows);
    qpx_kkt_point_from_barrier(qp, v.data());
    for (int r = 0; r < rows; ++r) bv[r] = v[kkt->solution->head[r]];
    Measured m;
    EXPECT_EQ(qpx_xstart_measures(env, kkt, bv.data(), w.data(), &m.r1, &m.r2, &m.r3, &m.r4,
                                  qpx_norm2(rows, bv.data())),
              0);
    return m;
}

// Every row dual basic and exactly one side of every complementary pair.
void expect_complementary(const Problem *kkt) {
    const QpKktInfo *k = kkt->kkt;
    const int *st = kkt->solution->cstat;
    int basic = 0;
    for (int j = 0; j < kkt->data->cols; ++j) basic += st[j] == BS_BASIC;
    EXPECT_EQ(basic, kkt->data->rows);
    for (int i = 0; i < k->m; ++i) EXPECT_EQ(st[k->primal_count + i], BS_BASIC) << "dual " << i;
    for (int p = 0; p < k->primal_count; ++p)
        EXPECT_NE(st[p] == BS_BASIC, st[k->partner_offset + p] == BS_BASIC) << "pair " << p;
}

// Value of KKT column j after a start: basic value, listed value, or its status's bound.
double start_value(const Problem *kkt, int j) {
    const SolutionState *s = kkt->solution;
    const QpSimplexWork *w = kkt->qp_work;
    if (s->cstat[j] == BS_BASIC) return s->xb[w->headPos[j]];
    const int at = svec_list_find(&s->psb_list, j);
    if (at >= 0) return s->psb_list.values[at];
    if (s->cstat[j] == BS_LOWER) return w->lower[j];
    if (s->cstat[j] == BS_UPPER) return w->upper[j];
    return 0.0;
}

// Installs the KKT basis of mark (one entry per column of the QP's own space) and factors
// it as the start does, leaving the working data as they are.
void install(KktRun &k, const std::vector<int> &mark) {
    ASSERT_EQ(qpx_xstart_kkt_basis(k.p.env, k.p.lp, k.k, mark.data()), 0);
    double threshold = k.k->work->markowitz;
    ASSERT_EQ(spx_refactor_basis(k.p.env, k.k, &threshold, k.k->work->pivot_tol, 0, nullptr), 0);
}

// TINYQP with the 'G' row made an 'R' row x1 + x2 - r = 1, r in [0, 2] (so the slack
// position has two finite bounds), or an 'E' row.
void make_tiny_row(QpCase &p, char sense) {
    p.row({1, 1}, sense, 1.0, sense == 'R' ? 2.0 : 0.0);
    p.quad({2, 1, 1, 2});
}

}  // namespace

TEST(QpXstart, KktPointFollowsTheProgramLayout) {
    // Columns: x0 free of bounds, x1 in [0, 4], x2 fixed at 2; rows L, G, E, R.
    XQp p(3, {}, {-1e20, 0, 2}, {1e20, 4, 2});
    p.row({1, 1, 0}, 'L', 4);
    p.row({1, 0, 1}, 'G', 1);
    p.row({0, 1, 1}, 'E', 3);
    p.row({1, 1, 1}, 'R', 2, 3);
    p.diag({1, 1, 1});
    set_point(p, {0.5, 1.0, 2.0}, {2.5, 1.5, 0.0, 1.5}, {0.1, 0.2, 0.3}, {-1, 2, 3, 4});
    ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
    const int n = 3, m = 4, K = n + 2 * m;
    std::vector<double> v(p.kkt()->data->cols, 9.0);
    qpx_kkt_point_from_barrier(p.lp, v.data());
    const std::vector<double> x = {0.5, 1.0, 0.0}, dj = {0.1, 0.2, 0.3};
    const std::vector<double> slack = {2.5, 1.5, 0.0, 1.5}, pi = {-1, 2, 3, 4};
    const std::vector<double> partner = {1, 2, -3, 4};   // L and E negated, G and R as they are
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(v[j], x[j]) << j;
        EXPECT_EQ(v[K + j], dj[j]) << j;
    }
    for (int i = 0; i < m; ++i) {
        EXPECT_EQ(v[n + i], slack[i]) << i;
        EXPECT_EQ(v[n + m + i], pi[i]) << i;
        EXPECT_EQ(v[K + n + i], partner[i]) << i;
    }
}

// TINYQP's exact optimum x = (0.5, 0.5), row dual 1.5: the start reproduces it exactly.
TEST(QpXstart, TinyQpExactOptimumIsReproduced) {
    XQp p(2);
    make_tinyqp(p);
    set_point(p, {0.5, 0.5}, {0.0}, {0.0, 0.0}, {1.5});
    Problem *kkt = open_run(p.env, p.lp);
    ASSERT_EQ(qpx_crossover_start(p.env, p.lp, kkt), 0);
    expect_complementary(kkt);
    EXPECT_EQ(kkt->solution->cstat[0], BS_BASIC);
    EXPECT_EQ(kkt->solution->cstat[1], BS_BASIC);
    const double *cs = kkt->data->col_scale;
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(start_value(kkt, j) / (cs ? cs[j] : 1.0), 0.5, 1e-12);
    const Measured m = measure(p.env, p.lp, kkt);
    EXPECT_LT(m.r1, 1e-9);
    EXPECT_LT(m.r2, 1e-9);
    EXPECT_LT(m.r3, 1e-9);
    EXPECT_LT(m.r4, 1e-9);
    EXPECT_EQ(p.warnings.all(), "");
    // The QP's own records of the start are gone.
    EXPECT_EQ(p.lp->factor, nullptr);
    EXPECT_EQ(p.lp->work, nullptr);
}

// TINYQP's barrier point: accepted, and the start's values are the barrier's.
TEST(QpXstart, TinyQpBarrierPoint) {
    XQp p(2);
    make_tinyqp(p);
    barrier_point(p);
    Problem *kkt = open_run(p.env, p.lp);
    ASSERT_EQ(qpx_crossover_start(p.env, p.lp, kkt), 0);
    expect_complementary(kkt);
    const double *cs = kkt->data->col_scale;
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(start_value(kkt, j) / (cs ? cs[j] : 1.0), 0.5, 1e-6);
    const Measured m = measure(p.env, p.lp, kkt);
    EXPECT_LE(m.r1, 1e-6);
    EXPECT_LE(m.r2, 0.1);
    EXPECT_LE(m.r4, 1e-6);
    EXPECT_EQ(p.warnings.all(), "");
}

// The same point through the QP simplex: the start, the crossover and the run end optimal.
TEST(QpXstart, StartValuesRunToTheOptimum) {
    using OptFn = int (*)(QVRENVptr, QVRLPptr);
    for (OptFn opt : {QVRprimopt, QVRdualopt}) {
        XQp p(2);
        make_tinyqp(p);
        set_point(p, {0.5, 0.5}, {0.0}, {0.0, 0.0}, {1.5});
        ASSERT_EQ(opt(p.env, p.lp), 0);
        double obj = 0, x[2] = {};
        int stat = 0;
        ASSERT_EQ(QVRsolution(p.env, p.lp, &stat, &obj, x, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(stat, 1);
        EXPECT_NEAR(obj, 0.75, 1e-9);
        EXPECT_NEAR(x[0], 0.5, 1e-9);
        EXPECT_EQ(QVRgetitcnt(p.env, p.lp), 0);
        EXPECT_EQ(p.warnings.all(), "");
    }
}

// Statuses of the slack position of TINYQP's row (bounds [0, 2] for 'R', [0, 0] for 'E') when
// x1 and x2 are basic, by its value and its complement's sign.
TEST(QpXstart, StatusesOfANonbasicPosition) {
    struct Case {
        char sense;
        double slack, pi;
        int type;
        int result;      // return of the status step: 1100, or -1 for anything else
        int status;      // the slack position's status (checked when not 1100)
        bool listed;     // the position is in the superbasic list
    };
    const Case cases[] = {
        {'R', 0.0, 1.5, PROB_QP, -1, BS_LOWER, false},
        {'R', 2.0, 1.5, PROB_QP, -1, BS_UPPER, false},
        {'R', -0.5, 1.5, PROB_QP, -1, BS_LOWER, false},   // outside by less than 1.0
        {'R', 2.5, 1.5, PROB_QP, -1, BS_UPPER, false},
        {'R', 1.0, 1.5, PROB_QP, -1, BS_FREE, true},      // inside: superbasic
        {'R', -1.5, 1.5, PROB_QP, 1100, 0, false},        // 1.5 outside
        {'R', 3.5, 1.5, PROB_QP, 1100, 0, false},
        {'R', -1.5, 1.5, PROB_NODE_QP, 1100, 0, false},   // quietly inside a MIP run
        {'E', 0.0, 1.5, PROB_QP, -1, BS_UPPER, false},    // fixed: complement -1.5 < 0
        {'E', 0.0, -1.5, PROB_QP, -1, BS_LOWER, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.sense) + " slack " + std::to_string(c.slack) + " type " +
                     std::to_string(c.type));
        XQp p(2);
        make_tiny_row(p, c.sense);
        set_point(p, {0.5, 0.5}, {c.slack}, {0.0, 0.0}, {c.pi});
        KktRun k(p);
        p.lp->type = c.type;
        k.k->type = c.type;
        install(k, {1, 1, 0, 0});
        const int st = qpx_xstart_statuses(p.env, p.lp, k.k);
        const std::string warned = p.warnings.all();
        if (c.result == 1100) {
            EXPECT_EQ(st, 1100);
            EXPECT_EQ(warned, c.type == PROB_NODE_QP ? ""
                                                     : "Warning: severely infeasible primal "
                                                       "variable! Pinfeas =   1.500e+00\n");
            continue;
        }
        EXPECT_NE(st, 1100);
        EXPECT_EQ(warned, "");
        EXPECT_EQ(k.sol->cstat[2], c.status);
        EXPECT_EQ(svec_list_find(&k.sol->psb_list, 2) >= 0, c.listed);
        EXPECT_EQ(k.sol->cstat[k.k->kkt->partner_offset + 2], BS_BASIC);
        EXPECT_EQ(k.sol->cstat[4], BS_FREE);   // complements of basic positions
        EXPECT_EQ(k.sol->cstat[5], BS_FREE);
    }
}

// A point that satisfies the KKT equations with two nonzero complements of basic positions:
// c = (10, 0.001) gives z1 = 10 and z2 = 0.001 at x = (0.5, 0.5), y = 1.5. The refinement drops
// z2 (its value is negligible next to x2's distance from its bound), and its last trial,
// which would drop z1, spoils the measures and is undone.
TEST(QpXstart, RefinementDropsNegligibleDualsAndUndoesABadTrial) {
    XQp p(2);
    make_tinyqp(p, {10.0, 0.001});
    set_point(p, {0.5, 0.5}, {0.0}, {10.0, 0.001}, {1.5});
    KktRun k(p);
    install(k, {1, 1, 0});
    ASSERT_EQ(qpx_xstart_statuses(p.env, p.lp, k.k), 0);
    const IndexedList &list = k.sol->psb_list;
    ASSERT_EQ(list.length, 1);
    EXPECT_EQ(list.items[0], 4);
    EXPECT_EQ(list.values[0], 10.0);
    EXPECT_EQ(k.sol->cstat[4], BS_FREE);
    const Measured m = measure(p.env, p.lp, k.k);
    EXPECT_LE(m.r1, 0.1);
    EXPECT_LE(m.r4, 1e-6);

    // The drop rule alone: z1 leaves only at factor 100 (100 x 0.5 > 10).
    std::vector<int> items(list.items, list.items + 1);
    std::vector<double> values(list.values, list.values + 1);
    EXPECT_EQ(qpx_xstart_drop_duals(k.k, 1, items.data(), values.data(), 10.0), 0);
    EXPECT_EQ(qpx_xstart_drop_duals(k.k, 1, items.data(), values.data(), 100.0), 1);
    EXPECT_EQ(list.length, 0);
    qpx_xstart_restore_list(k.k, 1, items.data(), values.data());
    EXPECT_EQ(list.length, 1);
}

// Fixing primals: a listed position close to the bound its complement's sign asks for takes
// that bound as its status and leaves the list.
TEST(QpXstart, FixPrimalsTakesTheBoundTheComplementAsksFor) {
    XQp p(2);
    make_tiny_row(p, 'R');
    set_point(p, {0.5, 0.5}, {1.0}, {0.0, 0.0}, {1.5});
    KktRun k(p);
    install(k, {1, 1, 0, 0});
    // The slack position s (column 2) sits inside [0, 2]; its complement zs is basic.
    k.sol->cstat[2] = BS_FREE;
    for (double y : {1.5, -1.5}) {
        const int zs = k.k->kkt->partner_offset + 2;
        k.sol->xb[k.row(zs)] = y;
        const int items[1] = {2};
        const double values[1] = {y > 0 ? 0.05 : 1.95};
        // The distance to the bound is 0.05: kept at factor 0.01, fixed at factor 0.1.
        EXPECT_EQ(qpx_xstart_fix_primals(k.k, 1, items, values, 0.01), 0);
        EXPECT_EQ(k.sol->cstat[2], BS_FREE);
        EXPECT_EQ(qpx_xstart_fix_primals(k.k, 1, items, values, 0.1), 1);
        EXPECT_EQ(k.sol->cstat[2], y > 0 ? BS_LOWER : BS_UPPER);
        EXPECT_EQ(k.sol->psb_list.length, 0);
        k.sol->cstat[2] = BS_FREE;
    }
}

// A point whose duals contradict the stationarity rows is rejected on every basis: the slack
// basis is tried, and the second rejection is announced (quietly inside a MIP run).
TEST(QpXstart, RejectedTwiceWarnsAndReturnsTheCode) {
    for (int type : {PROB_QP, PROB_NODE_QP}) {
        SCOPED_TRACE(type);
        XQp p(2);
        make_tinyqp(p);
        set_point(p, {0.5, 0.5}, {0.0}, {50.0, -70.0}, {100.0});
        Problem *kkt = open_run(p.env, p.lp);
        p.lp->type = type;
        kkt->type = type;
        EXPECT_EQ(qpx_crossover_start(p.env, p.lp, kkt), kQpxStartRejected);
        // The last basis tried is the slack basis: the row's slack basic, x1 and x2 not.
        EXPECT_EQ(kkt->solution->cstat[2], BS_BASIC);
        EXPECT_NE(kkt->solution->cstat[0], BS_BASIC);
        EXPECT_NE(kkt->solution->cstat[1], BS_BASIC);
        EXPECT_EQ(p.warnings.all(),
                  type == PROB_QP ? "Warning: failed to build an initial basis for crossover...\n"
                                  : "");
        EXPECT_EQ(p.lp->factor, nullptr);
        EXPECT_EQ(p.lp->work, nullptr);
    }
}

// The ordinary start takes over after a rejected crossover start: the run still ends optimal.
TEST(QpXstart, RejectedStartFallsBackToTheOrdinaryStart) {
    XQp p(2);
    make_tinyqp(p);
    set_point(p, {0.5, 0.5}, {0.0}, {50.0, -70.0}, {100.0});
    ASSERT_EQ(QVRprimopt(p.env, p.lp), 0);
    EXPECT_EQ(QVRgetstat(p.env, p.lp), 1);
    double obj = 0;
    QVRgetobjval(p.env, p.lp, &obj);
    EXPECT_NEAR(obj, 0.75, 1e-9);
    EXPECT_EQ(p.warnings.all(), "Warning: failed to build an initial basis for crossover...\n");
}

// The slack basis: 'L' and 'G' rows their slacks, 'R' rows their range columns, 'E' rows
// appended artificial slacks, which the next reset drops.
TEST(QpXstart, SlackBasisGivesEqualityRowsArtificials) {
    XQp p(2);
    p.row({1, 1}, 'L', 4);
    p.row({1, 0}, 'E', 1);
    p.row({0, 1}, 'G', 1);
    p.row({1, -1}, 'R', 0, 2);
    p.row({1, 2}, 'E', 3);
    p.diag({1, 1});
    ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
    const LpData *d = p.lp->data;
    const int slack_end = d->slack_end;
    ASSERT_EQ(d->range_end, 3);   // one range column
    ASSERT_EQ(slack_end, 5);      // slacks of the 'L' and 'G' rows
    std::vector<int> mark(16, 0);
    ASSERT_EQ(qpx_xstart_slack_basis(p.env, p.lp, p.kkt(), mark.data()), 0);
    ASSERT_EQ(d->artificial_end, slack_end + 2);
    EXPECT_EQ(d->slack_row[slack_end - d->range_end], 1);
    EXPECT_EQ(d->slack_row[slack_end + 1 - d->range_end], 4);
    const std::vector<int> want = {0, 0, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(std::vector<int>(mark.begin(), mark.begin() + 8), want);
    // The KKT basis of the slack basis: every slack position basic, every x complement.
    KktRun k(p);
    ASSERT_EQ(qpx_xstart_kkt_basis(p.env, p.lp, k.k, mark.data()), 0);
    expect_complementary(k.k);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(k.sol->cstat[2 + i], BS_BASIC) << i;
    spx_reset_slack_count(p.lp);
    EXPECT_EQ(d->artificial_end, slack_end);
}

// The crash from an empty candidate list (every score below 1.0): the crash pass alone picks
// the columns, artificials cover what is left, and the m columns factor.
TEST(QpXstart, CrashFromNoCandidatesBuildsAFullBasis) {
    XQp p(4);
    p.row({1, 2, 0, 0}, 'E', 1);
    p.row({0, 1, 3, 0}, 'E', 2);
    p.row({0, 0, 0, 0.5}, 'L', 2);
    p.diag({1, 0, 0, 0});
    ASSERT_EQ(qp_kkt_build(p.env, p.lp), 0);
    Problem *qp = p.lp;
    const LpData *d = qp->data;
    ASSERT_EQ(lp_setup_factor(p.env, qp), 0);
    ASSERT_EQ(spx_work_alloc(qp, d->slack_end, 0.1), 0);
    ASSERT_EQ(spx_check_bounds(p.env, qp, qp->work->col_flags), 0);
    std::vector<int> order(7), cand(3), mark(16, 0);
    for (int t = 0; t < 7; ++t) order[t] = t;
    int ncand = 0;
    ASSERT_EQ(qpx_xstart_crash(p.env, qp, order.data(), &ncand, cand.data(), mark.data()), 0);
    EXPECT_EQ(ncand, 3);
    int marked = 0;
    for (int v : mark) marked += v;
    EXPECT_EQ(marked, 3);
    // The structural columns with the big entries come first: x0 takes row 0, x1 row 1 ...
    EXPECT_EQ(mark[0], 1);
    std::vector<int> rowpiv(3, 0);
    EXPECT_EQ(lu_factor_with_retry(p.env, qp, 3, cand.data(), nullptr, rowpiv.data(), nullptr,
                                   0.1, 1e-8),
              0);
    EXPECT_EQ(rowpiv, std::vector<int>(3, 1));
    spx_reset_slack_count(qp);
    lp_free_factor(qp);
    spx_work_free(qp);
}

// Barrier points of small QPs of every road to the primal basis: the Q path (a diagonal or a
// general Q with as many curved columns as rows), the crash (fewer curved columns than rows,
// a zero Q), and a QP without rows (its exact optimum x = (0, 0, 0.5) as the point). The start
// is a complementary basis matching the point.
TEST(QpXstart, ShapesOnBarrierPoints) {
    struct Shape {
        const char *name;
        std::vector<double> q;      // dense 3 x 3, or empty for the diagonal
        std::vector<double> diag;
        bool rows;
        bool fixed;   // x2 fixed at 1: folded out of the run, 0 in the KKT point
    };
    const Shape shapes[] = {
        {"diagonal Q path", {}, {1, 2, 1}, true, false},
        {"general Q path", {2, 1, 0, 1, 2, 0, 0, 0, 1}, {}, true, false},
        {"one curved column", {}, {1, 0, 0}, true, false},
        {"zero Q", {}, {0, 0, 0}, true, false},
        {"fixed column", {}, {1, 2, 1}, true, true},
        {"no rows", {}, {2, 2, 2}, false, false},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.name);
        const double top = s.fixed ? 1 : 10;
        XQp p(3, {1, 2, -1}, {0, 0, s.fixed ? 1.0 : 0.0}, {10, 10, top});
        if (s.rows) {
            p.row({1, 1, 1}, 'E', 4);
            p.row({1, -1, 0}, 'L', 1);
            p.row({0, 1, 2}, 'G', 1);
        }
        if (s.q.empty())
            p.diag(s.diag);
        else
            p.quad(s.q);
        if (s.rows)
            barrier_point(p);
        else
            set_point(p, {0, 0, 0.5}, {}, {1, 2, 0}, {});
        Problem *kkt = open_run(p.env, p.lp);
        ASSERT_EQ(qpx_crossover_start(p.env, p.lp, kkt), 0);
        expect_complementary(kkt);
        const Measured m = measure(p.env, p.lp, kkt);
        EXPECT_LE(m.r1, 0.1);
        EXPECT_LE(m.r4, 1e-6);
        EXPECT_EQ(p.warnings.all(), "");
        const double *x = p.lp->start->x;
        const double *cs = kkt->data->col_scale;
        for (int j = 0; j < (s.fixed ? 2 : 3); ++j)
            EXPECT_NEAR(start_value(kkt, j) / (cs ? cs[j] : 1.0), x[j], 1e-4) << j;
        if (s.fixed) {
            EXPECT_EQ(start_value(kkt, 2), 0.0);
        }
    }
}

// The condition estimate of a KKT program is taken on its own basis; a QP's goes to its
// program.
TEST(QpXstart, KappaOfAKktProgramIsItsOwnBasis) {
    XQp p(2);
    make_tinyqp(p);
    ASSERT_EQ(QVRprimopt(p.env, p.lp), 0);
    Problem *kkt = p.kkt();
    ASSERT_NE(kkt, nullptr);
    ASSERT_TRUE(lp_has_factor(kkt));
    double own = 0.0, program = 0.0, of_qp = 0.0;
    ASSERT_EQ(qpx_basis_kappa(p.env, kkt, &own), 0);
    ASSERT_EQ(qual_kappa_estimate(p.env, kkt, &program), 0);
    EXPECT_GT(own, 0.0);
    EXPECT_EQ(program, own);
    ASSERT_EQ(qual_kappa_estimate(p.env, p.lp, &of_qp), 0);
    EXPECT_EQ(of_qp, own);
    // A problem without a factor of its own: the QP's own estimate is refused.
    EXPECT_EQ(qpx_basis_kappa(p.env, p.lp, &of_qp), 1258);
}

TEST(QpXstart, Norm2) {
    const double big[3] = {3e200, 4e200, 0.0};
    const double small[2] = {3e-200, -4e-200};
    const double one[1] = {-7.0};
    EXPECT_EQ(qpx_norm2(0, big), 0.0);
    EXPECT_EQ(qpx_norm2(1, one), 7.0);
    EXPECT_NEAR(qpx_norm2(3, big) / 5e200, 1.0, 1e-15);
    EXPECT_NEAR(qpx_norm2(2, small) / 5e-200, 1.0, 1e-15);
}

// Every allocation of the start may fail: the code is 1001 and neither the QP's own records
// nor any array stay behind (the sanitizer build checks the arrays).
TEST(QpXstart, AllocationFailuresLeaveNothingBehind) {
    // TINYQP's optimum takes the Q path; the second QP (one curved column, equality rows)
    // the crash with its artificial slacks.
    struct Road {
        int cols;
        void (*prepare)(XQp &);
    };
    const Road roads[] = {
        {2,
         [](XQp &p) {
             make_tinyqp(p);
             set_point(p, {0.5, 0.5}, {0.0}, {0.0, 0.0}, {1.5});
         }},
        // min x1 + 2 x2 + 2 x3 + x1^2 / 2, x1 + x2 + x3 = 4, x1 - x2 = 1: x = (1, 0, 3).
        {3,
         [](XQp &p) {
             QVRchgobj(p.env, p.lp, 3, std::vector<int>{0, 1, 2}.data(),
                       std::vector<double>{1, 2, 2}.data());
             p.row({1, 1, 1}, 'E', 4);
             p.row({1, -1, 0}, 'E', 1);
             p.diag({1, 0, 0});
             set_point(p, {1.0, 0.0, 3.0}, {0.0, 0.0}, {0.0, 0.0, 0.0}, {2.0, 0.0});
         }},
    };
    for (const Road &road : roads) {
        long total = 0;
        {
            XQp p(road.cols);
            road.prepare(p);
            Problem *kkt = open_run(p.env, p.lp);
            mem_fail_allocation(-1);
            ASSERT_EQ(qpx_crossover_start(p.env, p.lp, kkt), 0);
            total = mem_allocations_counted();
        }
        ASSERT_GT(total, 0);
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE(k);
            XQp p(road.cols);
            road.prepare(p);
            Problem *kkt = open_run(p.env, p.lp);
            mem_fail_allocation(k);
            const int st = qpx_crossover_start(p.env, p.lp, kkt);
            mem_fail_allocation(-1);
            if (st != 0) {
                EXPECT_EQ(st, 1001);
            }
            EXPECT_EQ(p.lp->factor, nullptr);
            EXPECT_EQ(p.lp->work, nullptr);
        }
    }
}

// The barrier point of every public QP model: the start is accepted with a complementary,
// well-conditioned basis whose measures hold.
TEST(QpXstart, PublicModelsBarrierPoints) {
    const std::string dir = std::string(QOVRA_DATA) + "/maros-meszaros";
    const std::vector<MarosKnown> models = maros_models(dir);
    if (models.empty()) GTEST_SKIP() << "no QP models: " << dir << " is absent";
    for (const MarosKnown &model : models) {
        const std::string &name = model.name;
        SCOPED_TRACE(name);
        XQp p(0);
        const std::string path = dir + "/" + name + ".qps.gz";
        ASSERT_EQ(QVRreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0);
        barrier_point(p);
        Problem *kkt = open_run(p.env, p.lp);
        ASSERT_EQ(qpx_crossover_start(p.env, p.lp, kkt), 0);
        expect_complementary(kkt);
        double kappa = 0.0;
        EXPECT_EQ(qual_kappa_estimate(p.env, kkt, &kappa), 0);
        EXPECT_LE(kappa, 1e17);
        // The status step again on the accepted basis, from the program's own bounds (the
        // start's finishing shifts undone): the measures after its refinement.
        const LpData *d = kkt->data;
        std::copy(d->lb, d->lb + d->range_end, kkt->qp_work->lower);
        std::copy(d->ub, d->ub + d->range_end, kkt->qp_work->upper);
        std::copy(d->rhs, d->rhs + d->rows, kkt->qp_work->rhs);
        ASSERT_EQ(qpx_xstart_statuses(p.env, p.lp, kkt), 0);
        const Measured r = measure(p.env, p.lp, kkt);
        EXPECT_LE(r.r1, 1.0);
        EXPECT_LE(r.r2, 0.1);
        EXPECT_LE(r.r3, 1.0);
        EXPECT_LE(r.r4, 1e-6);
    }
}

// Row bounds of the basic positions, the infeasibilities they define, and the shifts that
// remove them, on TINYQP's basis with x1, x2 and the slack's complement zs basic.
TEST(QpXstart, BasicBoundsInfeasibilitiesAndShifts) {
    XQp p(2);
    make_tinyqp(p);
    KktRun k(p);
    install(k, {1, 1, 0});
    const int zs = k.k->kkt->partner_offset + 2;
    const int rx1 = k.row(0), rzs = k.row(zs);
    struct Case {
        int slack_status;
        double slack_upper;   // working upper bound of the slack position
        int z1_flag;
        double zs_lo, zs_up, x1_lo, x1_up;
    };
    const Case cases[] = {
        {BS_LOWER, 1e20, 0, 0.0, 1e20, 0.0, 1e20},
        {BS_UPPER, 1e20, 0, -1e20, 0.0, 0.0, 1e20},
        {BS_FREE, 1e20, 0, -1e20, 1e20, 0.0, 1e20},   // the complement's working bounds
        {BS_LOWER, 0.0, 0, -1e20, 1e20, 0.0, 1e20},   // a fixed slack gives no sign
        {BS_LOWER, 1e20, CF_DROPPED, 0.0, 1e20, -1e20, 1e20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.slack_status << " " << c.slack_upper);
        k.sol->cstat[2] = c.slack_status;
        k.w->upper[2] = c.slack_upper;
        k.k->work->col_flags[4] = c.z1_flag;
        qpx_xover_basic_bounds(k.k, 0, k.k->data->rows - 1);
        EXPECT_EQ(k.lo(rzs), c.zs_lo);
        EXPECT_EQ(k.up(rzs), c.zs_up);
        EXPECT_EQ(k.lo(rx1), c.x1_lo);
        EXPECT_EQ(k.up(rx1), c.x1_up);
    }
    k.sol->cstat[2] = BS_LOWER;
    k.w->upper[2] = 1e20;
    k.k->work->col_flags[4] = 0;
    qpx_xover_basic_bounds(k.k, 0, k.k->data->rows - 1);

    // x1 below its bound by 0.3, zs of the wrong sign by 0.2.
    k.sol->xb[rx1] = -0.3;
    k.sol->xb[rzs] = -0.2;
    double primal = 0, dual = 0;
    qpx_kkt_infeasibilities(p.env, k.k, &primal, &dual, 1e-6);
    EXPECT_DOUBLE_EQ(primal, 0.3);
    EXPECT_DOUBLE_EQ(dual, 0.2);
    qpx_kkt_infeasibilities(p.env, k.k, &primal, &dual, 0.5);
    EXPECT_EQ(primal, 0.0);
    EXPECT_EQ(dual, 0.0);

    const int shifts = k.w->perturbation.shift_count;
    const double rhs = k.w->rhs[1 + 2];   // the slack's stationarity row m + p
    qpx_shift_primal_bounds(p.env, k.k);
    EXPECT_EQ(k.lo(rx1), -0.3);
    EXPECT_EQ(k.w->lower[0], -0.3);
    qpx_shift_costs(p.env, k.k);
    EXPECT_DOUBLE_EQ(k.w->rhs[1 + 2], rhs + 0.2);
    EXPECT_DOUBLE_EQ(k.sol->xb[rzs], 0.0);
    EXPECT_EQ(k.w->perturbation.shift_count, shifts + 2);
    qpx_kkt_infeasibilities(p.env, k.k, &primal, &dual, 1e-10);
    EXPECT_EQ(primal, 0.0);
    EXPECT_EQ(dual, 0.0);
}

// Scores: distance to the nearer bound (|x| for a free column) over the size of the reduced
// cost, the distance alone where that is 0, 0 for an excluded column and for rows without a
// slack column; order best first. The program's scaling leaves the scores but for its one
// objective factor, so the order stays.
TEST(QpXstart, ScoresAndTheirOrder) {
    auto make = [](XQp &p) {
        p.row({1000, 1000, 0}, 'L', 4000);
        p.row({1, 0, 1}, 'G', 1);
        p.row({0, 1, 1}, 'E', 3);
        p.diag({400, 1, 0.01});
        // x0 in [0, 4] at 1 (reduced cost 0.5), x1 free at -3 (none), x2 fixed at 2.
        set_point(p, {1.0, -3.0, 2.0}, {0.5, 0.0, 0.0}, {0.5, 0.0, 0.0}, {-1.0, 2.0, 0.0});
    };
    std::vector<double> plain;
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled" : "unscaled");
        XQp p(3, {}, {0, -1e20, 2}, {4, 1e20, 2});
        make(p);
        QVRsetintparam(p.env, QVR_PARAM_SCAIND, scaled ? 0 : -1);
        Problem *kkt = open_run(p.env, p.lp);
        Problem *qp = p.lp;
        ASSERT_EQ(spx_work_alloc(qp, qp->data->slack_end, 0.1), 0);
        ASSERT_EQ(spx_check_bounds(p.env, qp, qp->work->col_flags), 0);
        std::vector<double> score(6, -1.0);
        std::vector<int> order(6, -1);
        ASSERT_EQ(qpx_xstart_scores(qp, score.data(), order.data()), 0);
        spx_work_free(qp);
        // Columns x0, x1, x2, the slacks of the 'L' and 'G' rows; the 'E' row has none.
        ASSERT_EQ(qp->data->slack_end, 5);
        const double h = scaled ? kkt->kkt->saved_obj_factor : 1.0;
        if (scaled) {
            ASSERT_TRUE(lp_is_scaled(kkt, nullptr));
            // The big row gets a factor of its own, which its slack's score must undo.
            EXPECT_NE(kkt->data->row_scale[0], 1.0);
        }
        const std::vector<double> want = {2.0, 3.0, 0.0, 0.5, 0.0, 0.0};
        for (int a = 0; a < 6; ++a) EXPECT_NEAR(score[a], want[a] * h, 1e-12 * h) << a;
        EXPECT_EQ(order[0], 1);
        EXPECT_EQ(order[1], 0);
        EXPECT_EQ(order[2], 3);
        EXPECT_EQ(order[5], 5);
    }
}

// The barrier crossed over by the QP simplex, both senses and both methods: the start from the
// barrier point is accepted where the barrier's optimum is already a vertex of the KKT
// program, so no iteration follows (min x1^2 + x1 x2 + x2^2 + 0.3 x1 - 0.2 x2, x1 + x2 >= 1:
// x = (0.25, 0.75); the maximisation twin negates Q and c).
TEST(QpXstart, BarrierCrossoverStartsAtTheOptimum) {
    for (int sense : {1, -1}) {
        for (char method : {'p', 'd'}) {
            SCOPED_TRACE(testing::Message() << sense << " " << method);
            XQp p(2);
            p.row({1, 1}, 'G', 1.0);
            p.quad({2.0 * sense, 1.0 * sense, 1.0 * sense, 2.0 * sense});
            QVRchgobj(p.env, p.lp, 2, std::vector<int>{0, 1}.data(),
                      std::vector<double>{0.3 * sense, -0.2 * sense}.data());
            QVRchgobjsen(p.env, p.lp, sense);
            ASSERT_EQ(QVRhybbaropt(p.env, p.lp, method), 0);
            double obj = 0, x[2] = {};
            int stat = 0;
            ASSERT_EQ(QVRsolution(p.env, p.lp, &stat, &obj, x, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(stat, 1);
            EXPECT_NEAR(obj, 0.7375 * sense, 1e-9);
            EXPECT_NEAR(x[0], 0.25, 1e-9);
            EXPECT_NEAR(x[1], 0.75, 1e-9);
            EXPECT_EQ(QVRgetitcnt(p.env, p.lp), 0);
            EXPECT_EQ(p.warnings.all(), "");
        }
    }
}
