// The QP crossover: its lines and counters on TINYQP by the hybrid barrier and from start
// values, and on the KKT program directly: an empty list, a listed basic entry, pushes that
// nothing blocks, pushes refused for a small pivot, the preference for the complement's row,
// an abandoned exchange, a singular basis, the time limit and the callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../bench/qps_constant.h"
#include "../env/capture.h"
#include "maros_models.h"
#include "env/run_options.h"
#include "env/timer.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "qp/qp_xstart.h"
#include "qp_run_fixture.h"

namespace {

// The pushes and exchanges the results lines report, summed over every crossover of the run:
// primal pushes, primal exchanges, dual pushes, dual exchanges.
std::vector<int> printed_counts(const Capture &c) {
    std::vector<int> sum(4, 0);
    for (const std::string &l : c.lines) {
        int a = 0, b = 0;
        if (std::sscanf(l.c_str(), "  Primal:  Pushed %d, exchanged %d.", &a, &b) == 2) {
            sum[0] += a;
            sum[1] += b;
        } else if (std::sscanf(l.c_str(), "  Dual  :  Pushed %d, exchanged %d.", &a, &b) == 2) {
            sum[2] += a;
            sum[3] += b;
        }
    }
    return sum;
}

std::vector<int> queried_counts(QVRENVptr env, QVRLPptr lp) {
    return {QVRgetcrossppushcnt(env, lp), QVRgetcrosspexchcnt(env, lp),
            QVRgetcrossdpushcnt(env, lp), QVRgetcrossdexchcnt(env, lp)};
}

bool has_line(const Capture &c, const std::string &text) {
    for (const std::string &l : c.lines)
        if (l == text) return true;
    return false;
}

void expect_tiny_optimum(XQp &p) {
    double obj = 0.0;
    int stat = 0;
    ASSERT_EQ(QVRsolution(p.env, p.lp, &stat, &obj, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stat, 1);
    EXPECT_NEAR(obj, 0.75, 1e-9);
    int cstat[2] = {}, rstat[1] = {};
    EXPECT_EQ(QVRgetbase(p.env, p.lp, cstat, rstat), 0);
}

// TINYQP by the hybrid barrier both ways: the crossover's lines, counters that match them,
// and the optimum with a basis; nothing of the crossover is printed with SIMDISPLAY 0.
TEST(QpCrossover, TinyQpByTheHybridBarrier) {
    for (int display : {1, 0}) {
        for (char method : {'p', 'd'}) {
            SCOPED_TRACE(testing::Message() << method << " display " << display);
            XQp p(2);
            make_tinyqp(p);
            QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, display);
            ASSERT_EQ(QVRhybbaropt(p.env, p.lp, method), 0);
            expect_tiny_optimum(p);
            const std::string all = p.results.all();
            if (display) {
                EXPECT_NE(all.find("\nQP crossover.\n"), std::string::npos) << all;
                const bool fixing = all.find("  Primal and Dual:  Fixing ") != std::string::npos;
                const std::vector<int> printed = printed_counts(p.results);
                EXPECT_EQ(queried_counts(p.env, p.lp), printed);
                // Entries were listed exactly when a move of some kind was counted or an
                // entry was basic already; without a list both sides fixed nothing.
                if (!fixing) {
                    EXPECT_EQ(printed, std::vector<int>(4, 0));
                }
                const bool primal = has_line(p.results, "  Primal:  Fixed no variables.\n") ||
                                    all.find("  Primal:  Pushed ") != std::string::npos;
                const bool dual = has_line(p.results, "  Dual  :  Fixed no variables.\n") ||
                                  all.find("  Dual  :  Pushed ") != std::string::npos;
                EXPECT_TRUE(primal && dual) << all;
            } else {
                EXPECT_EQ(all.find("QP crossover."), std::string::npos) << all;
                EXPECT_EQ(all.find("Fixed no variables"), std::string::npos);
            }
            EXPECT_EQ(p.warnings.all(), "");
        }
    }
}

// Start values with ADVIND 1 are crossed over by the primal QP simplex; a start the crossover
// start rejects (nothing of it fits a basis) still ends optimal from the ordinary start.
TEST(QpCrossover, StartValuesWithAdvind) {
    struct Case {
        const char *name;
        std::vector<double> x, slack, dj, pi;
        bool crossed;
    };
    const Case cases[] = {
        {"optimum", {0.5, 0.5}, {0.0}, {0.0, 0.0}, {1.5}, true},
        {"off the optimum", {0.7, 0.6}, {-0.3}, {0.1, 0.0}, {1.2}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XQp p(2);
        make_tinyqp(p);
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
        QVRsetintparam(p.env, QVR_PARAM_ADVIND, 1);
        ASSERT_EQ(QVRcopystart(p.env, p.lp, nullptr, nullptr, c.x.data(), c.slack.data(),
                               c.dj.data(), c.pi.data()),
                  0);
        ASSERT_EQ(QVRprimopt(p.env, p.lp), 0);
        expect_tiny_optimum(p);
        EXPECT_EQ(p.results.all().find("\nQP crossover.\n") != std::string::npos, c.crossed)
            << p.results.all();
        EXPECT_EQ(queried_counts(p.env, p.lp), printed_counts(p.results));
    }
}

// A start whose values no KKT basis can hold: the crossover start refuses it with its warning
// and the run goes on from the ordinary start to the optimum, with no crossover.
TEST(QpCrossover, RejectedStartEndsOptimalFromTheOrdinaryStart) {
    XQp p(2);
    make_tinyqp(p);
    QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
    QVRsetintparam(p.env, QVR_PARAM_ADVIND, 1);
    const double x[2] = {1e15, -1e15}, slack[1] = {0.0}, dj[2] = {1e15, 1e15}, pi[1] = {-1e15};
    ASSERT_EQ(QVRcopystart(p.env, p.lp, nullptr, nullptr, x, slack, dj, pi), 0);
    ASSERT_EQ(QVRprimopt(p.env, p.lp), 0);
    expect_tiny_optimum(p);
    EXPECT_EQ(p.results.all().find("\nQP crossover.\n"), std::string::npos) << p.results.all();
    EXPECT_NE(p.warnings.all().find("Warning: failed to build an initial basis for crossover"),
              std::string::npos)
        << p.warnings.all();
}

// ---- The crossover on the KKT program ------------------------------------------------------

// TINYQP with a third column x3 in [lb3, ub3] that no row holds, objective c3 x3 + q33 x3^2 /
// 2. Positions: x1 0, x2 1, x3 2, s 3, y 4, z1 5, z2 6, z3 7, zs 8 (partner offset 5); rows:
// the QP row and the stationarity rows of x1, x2, x3 and s. The basis is TINYQP's optimum
// with z3 basic and x3 listed at value v3.
struct Tiny3 {
    XQp p;
    std::unique_ptr<KktRun> k;
    Tiny3(double c3, double q33, double lb3, double ub3, double v3, int display = 1)
        : p(3, {0, 0, c3}, {0, 0, lb3}, {1e20, 1e20, ub3}) {
        p.row({1, 1, 0}, 'G', 1.0);
        p.quad({2, 1, 0, 1, 2, 0, 0, 0, q33});
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, display);
        k = std::make_unique<KktRun>(p);
        k->basis({1, 1, 3, 0, 1, 3, 3, 1, 1});
        EXPECT_EQ(svec_list_put(&k->sol->psb_list, 2, v3), 0);
        EXPECT_EQ(k->factor(), 0);
        p.results.lines.clear();
    }
    // The crossover, with the optimisation started ago seconds before.
    int run(int *stopped, double ago = 0.0) {
        return qpx_crossover(p.env, p.lp, k->k, 0, 0, timer_elapsed(p.env) - ago, stopped);
    }
    std::vector<int> counts() const {
        const SolutionState *s = k->sol;
        return {s->xover_ppush, s->xover_pexch, s->xover_dpush, s->xover_dexch};
    }
};

// TINYQP's program at its optimal basis, factored, with SIMDISPLAY 1 and nothing printed yet.
struct TinyAtOptimum {
    XQp p{2};
    std::unique_ptr<KktRun> k;
    TinyAtOptimum() {
        make_tinyqp(p);
        QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
        k = std::make_unique<KktRun>(p);
        k->basis(kTinyOptimal);
        EXPECT_EQ(k->factor(), 0);
        p.results.lines.clear();
    }
};

// An empty list prints the heading and the two "Fixed no variables." lines only, and refactors
// only when the factor holds updates.
TEST(QpCrossover, EmptyListRefactorsOnlyWithUpdates) {
    for (int updates : {0, 1}) {
        SCOPED_TRACE(updates);
        TinyAtOptimum t;
        XQp &p = t.p;
        KktRun &k = *t.k;
        k.k->factor->update_count = updates;
        const int before = k.k->work->refactor_count;
        int stopped = -1;
        EXPECT_EQ(qpx_crossover(p.env, p.lp, k.k, 0, 0, timer_elapsed(p.env), &stopped), 0);
        EXPECT_EQ(stopped, 0);
        EXPECT_EQ(p.results.all(),
                  "\nQP crossover.\n  Primal:  Fixed no variables.\n"
                  "  Dual  :  Fixed no variables.\n");
        EXPECT_EQ(k.k->work->refactor_count - before, updates);
        EXPECT_EQ(k.k->status, SOLSTAT_NONE);
    }
}

// A listed entry that is basic already is skipped: no move is counted, it leaves the list, and
// the basic values stay those of the optimum.
TEST(QpCrossover, ListedBasicEntryIsSkipped) {
    TinyAtOptimum t;
    XQp &p = t.p;
    KktRun &k = *t.k;
    ASSERT_EQ(svec_list_put(&k.sol->psb_list, 0, 0.7), 0);
    int stopped = -1;
    EXPECT_EQ(qpx_crossover(p.env, p.lp, k.k, 0, 0, timer_elapsed(p.env), &stopped), 0);
    EXPECT_EQ(p.results.all(),
              "\nQP crossover.\n  Primal and Dual:  Fixing 1 variable.\n"
              "  Primal:  Fixed no variables.\n  Dual  :  Fixed no variables.\n");
    EXPECT_EQ(k.sol->psb_list.length, 0);
    EXPECT_EQ(k.sol->cstat[0], BS_BASIC);
    EXPECT_NEAR(k.value(0), 0.5, 1e-12);
}

// A column that nothing blocks (x3 in no row and without curvature, so its FTRAN is empty):
// within finite bounds it moves by its whole step limit to the bound its reduced cost points
// to; toward an infinite bound the push is unbounded and the entry is deferred.
TEST(QpCrossover, UnblockedPushes) {
    {
        Tiny3 t(1.0, 0.0, -5.0, 5.0, 2.0);
        int stopped = -1;
        EXPECT_EQ(t.run(&stopped), 0);
        EXPECT_EQ(t.k->sol->cstat[2], BS_LOWER);
        EXPECT_EQ(t.counts(), (std::vector<int>{1, 0, 0, 0}));
        EXPECT_EQ(t.k->sol->psb_list.length, 0);
        EXPECT_TRUE(has_line(t.p.results, "  Primal:  Pushed 1, exchanged 0.\n"));
        EXPECT_EQ(t.k->k->status, SOLSTAT_NONE);
    }
    {
        // Reduced cost 1 asks x3 to decrease, and nothing bounds it below.
        Tiny3 t(1.0, 0.0, -1e20, 1e20, -2.0);
        int stopped = -1;
        EXPECT_EQ(t.run(&stopped), 0);
        EXPECT_EQ(stopped, 0);
        EXPECT_EQ(t.k->sol->cstat[2], BS_FREE);
        ASSERT_EQ(t.k->sol->psb_list.length, 1);
        EXPECT_EQ(t.k->sol->psb_list.items[0], 2);
        EXPECT_EQ(t.counts(), std::vector<int>(4, 0));
        EXPECT_EQ(t.k->k->status, SOLSTAT_NONE);
    }
}

// x3 with a curvature of 5e-9 is blocked only by its complement's row, with a pivot below the
// tolerance: both directions are refused (numerical trouble) and the entry is deferred with
// the basis untouched.
TEST(QpCrossover, SmallPivotDefersTheEntry) {
    Tiny3 t(1e-8, 5e-9, -5.0, 5.0, 2.0);
    int stopped = -1;
    EXPECT_EQ(t.run(&stopped), 0);
    EXPECT_EQ(t.k->sol->cstat[2], BS_FREE);
    EXPECT_EQ(t.k->sol->cstat[7], BS_BASIC);
    ASSERT_EQ(t.k->sol->psb_list.length, 1);
    EXPECT_EQ(t.counts(), std::vector<int>(4, 0));
    EXPECT_EQ(t.k->k->status, SOLSTAT_NONE);
}

// The ratio test on crafted columns of TINYQP's optimal basis.
struct RatioCase : testing::Test {
    XQp p{2};
    std::unique_ptr<KktRun> k;
    IndexedVector a{};
    void SetUp() override {
        make_tinyqp(p);
        k = std::make_unique<KktRun>(p);
        k->basis(kTinyOptimal);
        ASSERT_EQ(k->factor(), 0);
        a = k->k->work->row_vector;
        svec_indexed_clear(&a);
        k->w->ratio->tol = k->w->feasTol;
        k->w->ratio->pivot_tol = 1e-8;
    }
    void entry(int row, double v) {
        a.values[row] = v;
        a.indices[a.nnz++] = row;
    }
    // Row r's basic variable held in [lo, up].
    void bounds(int r, double lo, double up) {
        sol_basic_lower(k->sol)[r] = lo;
        sol_basic_upper(k->sol)[r] = up;
    }
    int test(int s, double limit, int k_col = 4) {
        return qpx_xover_ratio_test(p.env, k->w->ratio, k->k, s, 0.0, limit, &a, k_col);
    }
};

// Pivots all below 1e-9: a push by the whole step limit, unbounded at 1e75.
TEST_F(RatioCase, TinyPivotsPushByTheWholeLimit) {
    entry(0, 5e-10);
    bounds(0, -1e20, 10.0);
    k->w->pushComplementPos = -1;
    EXPECT_EQ(test(-1, 0.3), 0);
    EXPECT_EQ(k->w->ratio->leaving_row, -1);
    EXPECT_DOUBLE_EQ(k->w->ratio->step, -0.3);
    EXPECT_EQ(test(-1, 1e75), SOLSTAT_UNBOUNDED);
}

// A blocking pivot below the tolerance (absolute, here also the largest) is numerical trouble.
TEST_F(RatioCase, SmallBlockingPivotIsTrouble) {
    entry(1, -5e-9);
    // Row 1's value falls to its lower bound after 2e8.
    bounds(1, k->sol->xb[1] - 1.0, 1e20);
    k->w->pushComplementPos = 1;
    EXPECT_EQ(test(-1, 1e9), SPX_UNSAFE_PIVOT);
    EXPECT_EQ(k->w->ratio->leaving_row, 1);
}

// The complement's row is taken when its pivot passes the tolerance, although another row
// with the same ratio has a larger weighted pivot, and although the step limit lies below the
// Harris bound; without the preference the other row blocks, or with the short limit the move
// is a push.
TEST_F(RatioCase, ComplementsRowIsPreferred) {
    const int rx1 = k->row(0), rx2 = k->row(1);
    entry(rx1, 1e-3);
    entry(rx2, 1.0);
    // Moving up by t: x1 = 0.5 - 1e-3 t and x2 = 0.5 - t both reach their bounds at 0.1.
    bounds(rx1, 0.5 - 1e-4, 1e20);
    bounds(rx2, 0.4, 1e20);
    struct Case {
        int preferred;
        double limit;
        int leaving;
    };
    const Case cases[] = {{rx1, 1e9, rx1}, {rx1, 0.1, rx1}, {-1, 1e9, rx2}, {-1, 0.1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.preferred << " " << c.limit);
        k->w->pushComplementPos = c.preferred;
        EXPECT_EQ(test(1, c.limit), 0);
        EXPECT_EQ(k->w->ratio->leaving_row, c.leaving);
        EXPECT_NEAR(k->w->ratio->step, 0.1, 1e-9);
    }
}

// A basis that cannot be factored ends the crossover with the warning and the ordinary start.
TEST(QpCrossover, SingularBasisGivesTheOrdinaryStart) {
    TinyAtOptimum t;
    XQp &p = t.p;
    KktRun &k = *t.k;
    // x1's column in place of y's twice over: the head names x1 in two rows.
    const int ry = k.row(3), rx1 = k.row(0);
    k.sol->head[ry] = k.sol->head[rx1];
    k.k->factor->update_count = 1;
    int stopped = -1;
    EXPECT_EQ(qpx_crossover(p.env, p.lp, k.k, 0, 0, timer_elapsed(p.env), &stopped), 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(p.warnings.all(), "Warning: Crossover terminates with a singular basis.\n");
    EXPECT_EQ(k.k->status, SOLSTAT_NONE);
    // The ordinary start has one column per row in its head, each basic.
    int basic = 0;
    for (int j = 0; j < k.k->data->cols; ++j) basic += k.sol->cstat[j] == BS_BASIC;
    EXPECT_EQ(basic, k.k->data->rows);
    for (int r = 0; r < k.k->data->rows; ++r) EXPECT_EQ(k.sol->cstat[k.sol->head[r]], BS_BASIC);
}

// Giving up an exchange: with x1's pair broken (x1 and z1 basic) and x2's pair out of the
// basis, z1 returns to the list at the abandoned entry's place with its basic value, z2 takes
// its row, and the basis is refactored complementary.
TEST(QpCrossover, AbandonedExchangeRestoresAComplementaryBasis) {
    XQp p(2);
    make_tinyqp(p);
    KktRun k(p);
    k.basis({1, 0, 0, 1, 1, 3, 1});
    ASSERT_EQ(k.factor(), 0);
    ASSERT_EQ(svec_list_put(&k.sol->psb_list, 0, 0.3), 0);
    k.w->brokenPair = 0;
    const int row = k.row(4);
    const double z1 = k.value(4);
    EXPECT_EQ(qpx_xover_abandon_exchange(p.env, p.lp, k.k, 0), 0);
    EXPECT_EQ(k.w->brokenPair, -1);
    EXPECT_EQ(k.sol->cstat[4], BS_FREE);
    EXPECT_EQ(k.sol->cstat[5], BS_BASIC);
    EXPECT_EQ(k.sol->head[row], 5);
    EXPECT_EQ(k.row(5), row);
    ASSERT_EQ(k.sol->psb_list.length, 1);
    EXPECT_EQ(k.sol->psb_list.items[0], 4);
    EXPECT_DOUBLE_EQ(k.sol->psb_list.values[0], z1);
    EXPECT_EQ(k.k->factor->update_count, 0);
    EXPECT_EQ(k.sol->values_current, 1);
}

// ---- An exchange longer than the limit -----------------------------------------------------

// The chain QP of L links: min (L+1)/2 x0^2 - (L+1)^2 x0 + sum_j (x_j^2 / 2 + (x0 - j) x_j)
// over x >= 0 (j = 1..L) with the row x0 <= 1000; optimal at x0 = L+1, every x_j = 0, value
// -(L+1)^3 / 2. For a fixed x0 the best x_j is max(0, j - x0), so x0 rising from 0.5 meets
// the links one by one: x_j reaching 0 blocks the move and leaves, and its reduced cost
// entering moves x0 on to the next link. From the start x0 = 0.5, x_j = j - 0.5 (reduced
// costs 0 but x0's) a push of x0 or of its reduced cost is one exchange of about L QP
// simplex iterations. KKT positions: x0..xL 0..L, the row's slack L+1, its multiplier L+2,
// the partners from K = L+3.
struct Chain : XQp {
    int links;
    explicit Chain(int l) : XQp(l + 1), links(l) {
        const int n = l + 1;
        const double e = n;
        std::vector<double> q((size_t)n * n, 0.0), c(n), a(n, 0.0);
        std::vector<int> ind(n);
        q[0] = e;
        c[0] = -e * e;
        for (int j = 1; j < n; ++j) {
            q[(size_t)j * n + j] = 1.0;
            q[j] = q[(size_t)j * n] = 1.0;
            c[j] = -j;
        }
        for (int j = 0; j < n; ++j) ind[j] = j;
        QVRchgobj(env, lp, n, ind.data(), c.data());
        a[0] = 1.0;
        row(a, 'L', 1000.0);
        quad(q);
        QVRsetintparam(env, QVR_PARAM_SIMDISPLAY, 1);
    }
    int partner() const { return links + 3; }
    double optimum() const { return -0.5 * std::pow(links + 1.0, 3); }
    // x0's reduced cost when x0 = v and every x_j = max(0, j - v).
    double dj0(double v) const {
        const double e = links + 1.0;
        double z = e * v - e * e;
        for (int j = 1; j <= links; ++j) z += std::max(0.0, j - v);
        return z;
    }
    void copy_start() {
        std::vector<double> x(links + 1), dj(links + 1, 0.0);
        x[0] = 0.5;
        for (int j = 1; j <= links; ++j) x[j] = j - 0.5;
        dj[0] = dj0(0.5);
        const double slack[1] = {999.5}, pi[1] = {0.0};
        ASSERT_EQ(QVRcopystart(env, lp, nullptr, nullptr, x.data(), slack, dj.data(), pi), 0);
    }
    static double scale(const Problem *kkt, int j) {
        const double *cs = kkt->data->col_scale;
        return cs ? cs[j] : 1.0;
    }
    // The KKT program opened as a run opens it, with x0 listed at 0.5 and its reduced cost,
    // every x_j and the slack basic, factored, and nothing printed yet.
    Problem *x0_listed() {
        Problem *kkt = open_run(env, lp);
        SolutionState *s = kkt->solution;
        QpSimplexWork *w = kkt->qp_work;
        const int kp = partner();
        for (int j = 0; j < kkt->data->cols; ++j) s->cstat[j] = j <= kp ? BS_BASIC : BS_FREE;
        s->cstat[0] = BS_FREE;
        qpx_build_head(kkt, w, s->cstat, s->head, w->headPos);
        EXPECT_EQ(svec_list_put(&s->psb_list, 0, 0.5 * scale(kkt, 0)), 0);
        EXPECT_EQ(qpx_factor_and_solve(env, kkt), 0);
        qpx_xover_basic_bounds(kkt, 0, kkt->data->rows - 1);
        EXPECT_NEAR(s->xb[w->headPos[kp]] / scale(kkt, kp), dj0(0.5), 1e-6);
        kkt->status = SOLSTAT_NONE;   // as the run marks its program when it starts
        results.lines.clear();
        return kkt;
    }
};

// The limit, on the KKT program with x0 listed: the push of x0 is blocked by x1, and the
// exchange then needs L iterations: its last one takes x0's reduced cost out at zero.
// - 200 links: the exchange closes at its 200th iteration, at the optimum.
// - 201 links: the 201st iteration closes it, and it is given up all the same: nothing is
//   pending, so the basis stays and only the entry is deferred: x0, basic since the push,
//   listed at 0.
// - 240 links: the 201st iteration leaves the exchange open at x0 = 202: x0's reduced cost
//   leaves the basis for the list with its value there and is deferred in place of x0, the
//   reduced cost of x202 (the link that left last) takes its row, and the basis is
//   refactored complementary.
TEST(QpCrossover, LongExchangeIsAbandoned) {
    struct Case {
        int links, exchanges;
        int deferred;    // the position deferred in the list; -1 none
        double x0;       // where the crossover leaves x0
        int takes_row;   // the position whose partner gets the abandoned row; -1 none
    };
    const Case cases[] = {{200, 200, -1, 201.0, -1}, {201, 201, 0, 202.0, -1},
                          {240, 201, 243, 202.0, 202}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.links);
        Chain p(c.links);
        Problem *kkt = nullptr;
        ASSERT_NO_FATAL_FAILURE(kkt = p.x0_listed());
        SolutionState *s = kkt->solution;
        QpSimplexWork *w = kkt->qp_work;
        const int kp = p.partner(), rows = kkt->data->rows;
        auto scale = [&](int j) { return p.scale(kkt, j); };
        int stopped = -1;
        EXPECT_EQ(qpx_crossover(p.env, p.lp, kkt, 0, 0, timer_elapsed(p.env), &stopped), 0);
        EXPECT_EQ(stopped, 0);
        EXPECT_EQ(kkt->status, SOLSTAT_NONE);
        // The push's exchange enters x0; every exchange iteration enters a reduced cost.
        const std::vector<int> counts = {0, 1, 0, c.exchanges};
        EXPECT_EQ((std::vector<int>{s->xover_ppush, s->xover_pexch, s->xover_dpush,
                                    s->xover_dexch}),
                  counts);
        EXPECT_EQ(printed_counts(p.results), counts);
        EXPECT_EQ(w->brokenPair, -1);
        ASSERT_EQ(s->psb_list.length, c.deferred >= 0 ? 1 : 0);
        if (c.deferred >= 0) {
            const int j = s->psb_list.items[0];
            EXPECT_EQ(j, c.deferred);
            EXPECT_EQ(s->cstat[j], j == 0 ? BS_BASIC : BS_FREE);
            const double v = j == 0 ? 0.0 : p.dj0(c.x0);
            EXPECT_NEAR(s->psb_list.values[0] / scale(j), v, 1e-6 * std::max(1.0, std::fabs(v)));
        }
        if (c.takes_row >= 0) {
            EXPECT_EQ(s->cstat[kp + c.takes_row], BS_BASIC);
        }
        // Complementary: one of each pair basic, the multiplier basic, a head of basics.
        for (int j = 0; j < kp - 1; ++j)
            EXPECT_NE(s->cstat[j] == BS_BASIC, s->cstat[kp + j] == BS_BASIC) << j;
        EXPECT_EQ(s->cstat[kp - 1], BS_BASIC);
        for (int r = 0; r < rows; ++r) EXPECT_EQ(s->cstat[s->head[r]], BS_BASIC);
        // The basic values are those of the factor left: x0 where the exchange stopped.
        EXPECT_EQ(kkt->factor->update_count, 0);
        EXPECT_NEAR(s->xb[w->headPos[0]] / scale(0), c.x0, 1e-9 * c.x0);
    }
}

// The LP callback inside an exchange (one entry, so it is asked at every iteration): asked at
// the loop head before the push and again before the exchange's iterations, it answers 1
// after the first iteration, at x0 = 2. Asked once more, a 1 gives the exchange up (x0's
// reduced cost deferred with its value there) and the crossover ends without a stop; a 0
// ends the crossover where it is, with the exchange still pending for the run to close.
TEST(QpCrossover, CallbackInsideAnExchange) {
    struct Case {
        int again;   // the callback's answer when asked once more
        int deferred, pending;
    };
    for (const Case c : {Case{1, 243, -1}, Case{0, -1, 0}}) {
        SCOPED_TRACE(c.again);
        Chain p(240);
        Problem *kkt = nullptr;
        ASSERT_NO_FATAL_FAILURE(kkt = p.x0_listed());
        struct Calls {
            std::vector<int> wheres;
            int again;
        } calls{{}, c.again};
        auto answer = [](QVRENVptr, void *, int where, void *handle) {
            Calls *k = static_cast<Calls *>(handle);
            k->wheres.push_back(where);
            const size_t n = k->wheres.size();
            return n < 3 ? 0 : n == 3 ? 1 : k->again;
        };
        ASSERT_EQ(QVRsetlpcallbackfunc(p.env, answer, &calls), 0);
        int stopped = -1;
        EXPECT_EQ(qpx_crossover(p.env, p.lp, kkt, 0, 0, timer_elapsed(p.env), &stopped), 0);
        EXPECT_EQ(stopped, 0);
        EXPECT_EQ(kkt->status, SOLSTAT_NONE);
        EXPECT_EQ(calls.wheres, std::vector<int>(4, QVR_CALLBACK_PRIMAL_CROSSOVER));
        const SolutionState *s = kkt->solution;
        EXPECT_EQ(printed_counts(p.results), (std::vector<int>{0, 1, 0, 1}));
        EXPECT_EQ(kkt->qp_work->brokenPair, c.pending);
        ASSERT_EQ(s->psb_list.length, 1);
        if (c.deferred >= 0) {
            EXPECT_EQ(s->psb_list.items[0], c.deferred);
            EXPECT_EQ(s->cstat[c.deferred], BS_FREE);
            EXPECT_NEAR(s->psb_list.values[0] / Chain::scale(kkt, c.deferred), p.dj0(2.0),
                        1e-6 * std::fabs(p.dj0(2.0)));
        }
    }
}

// Through the public interface with ADVIND 1 the crossover start lists x0's reduced cost,
// whose push is blocked by x1; the exchange runs along the links and on past x0's optimum,
// until the row's slack leaves and an unbounded iteration gives it up, or until the limit
// gives it up after 201 iterations. Either way the QP simplex goes on from the basis left
// to the optimum, with the counts the crossover printed.
TEST(QpCrossover, RunAfterALongExchangeEndsOptimal) {
    struct Case {
        int links, exchanges;
    };
    for (const Case c : {Case{150, 151}, Case{240, 202}}) {
        SCOPED_TRACE(c.links);
        Chain p(c.links);
        QVRsetintparam(p.env, QVR_PARAM_ADVIND, 1);
        p.copy_start();
        ASSERT_EQ(QVRprimopt(p.env, p.lp), 0);
        double obj = 0.0, x0 = 0.0;
        int stat = 0;
        ASSERT_EQ(QVRsolution(p.env, p.lp, &stat, &obj, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(stat, 1);
        EXPECT_NEAR(obj, p.optimum(), 1e-9 * std::fabs(p.optimum()));
        ASSERT_EQ(QVRgetx(p.env, p.lp, &x0, 0, 0), 0);
        EXPECT_NEAR(x0, c.links + 1.0, 1e-9 * c.links);
        const std::vector<int> counts = {0, 0, 0, c.exchanges};
        EXPECT_EQ(queried_counts(p.env, p.lp), counts);
        EXPECT_EQ(printed_counts(p.results), counts);
        std::vector<int> cstat(c.links + 1), rstat(1);
        EXPECT_EQ(QVRgetbase(p.env, p.lp, cstat.data(), rstat.data()), 0);
    }
}

// The time limit stops the crossover before its first entry: status 11 and the flag.
TEST(QpCrossover, TimeLimitStops) {
    Tiny3 t(1.0, 0.0, -5.0, 5.0, 2.0);
    t.k->k->work->tilim = 0.0;
    int stopped = 0;
    EXPECT_EQ(t.run(&stopped, 1.0), 0);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(t.k->k->status, SOLSTAT_TIMELIM);
    EXPECT_EQ(t.counts(), std::vector<int>(4, 0));
}

// The LP callback is called with where-code 4 at the first entry; a nonzero answer stops the
// crossover: the flag and status 13.
TEST(QpCrossover, CallbackStops) {
    Tiny3 t(1.0, 0.0, -5.0, 5.0, 2.0);
    std::vector<int> wheres;
    auto stop = [](QVRENVptr, void *, int where, void *handle) {
        static_cast<std::vector<int> *>(handle)->push_back(where);
        return 1;
    };
    ASSERT_EQ(QVRsetlpcallbackfunc(t.p.env, stop, &wheres), 0);
    int stopped = 0;
    EXPECT_EQ(t.run(&stopped), 0);
    EXPECT_EQ(wheres, std::vector<int>{QVR_CALLBACK_PRIMAL_CROSSOVER});
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(t.k->k->status, SOLSTAT_ABORTED);
    EXPECT_EQ(t.counts(), std::vector<int>(4, 0));
}

// Every public QP by the hybrid barrier both ways, with and without presolve: optimal within
// 1e-6 with a basis, and the crossover counters the queries give are the pushes and exchanges
// the crossover lines of the run printed.
TEST(QpCrossover, PublicModels) {
    const std::string dir = std::string(QOVRA_DATA) + "/maros-meszaros";
    const std::vector<MarosKnown> models = maros_models(dir);
    if (models.empty()) GTEST_SKIP() << "no QP models: " << dir << " is absent";
    for (const MarosKnown &k : models) {
        for (int preind : {0, 1}) {
            for (char method : {'p', 'd'}) {
                SCOPED_TRACE(k.name + " " + method + " preind " + std::to_string(preind));
                XQp p(0);
                const std::string path = dir + "/" + k.name + ".qps.gz";
                ASSERT_EQ(QVRreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0);
                QVRsetintparam(p.env, QVR_PARAM_PREIND, preind);
                QVRsetintparam(p.env, QVR_PARAM_SIMDISPLAY, 1);
                QVRsetintparam(p.env, QVR_PARAM_BARTHREADS, 1);
                ASSERT_EQ(QVRhybbaropt(p.env, p.lp, method), 0);
                double obj = 0.0;
                EXPECT_EQ(QVRgetstat(p.env, p.lp), 1);
                QVRgetobjval(p.env, p.lp, &obj);
                obj += qps_objective_constant(path);
                EXPECT_LE(std::fabs(obj - k.value), 1e-6 * std::max(1.0, std::fabs(k.value)));
                std::vector<int> c(QVRgetnumcols(p.env, p.lp)), r(QVRgetnumrows(p.env, p.lp) + 1);
                EXPECT_EQ(QVRgetbase(p.env, p.lp, c.data(), r.data()), 0);
                EXPECT_EQ(queried_counts(p.env, p.lp), printed_counts(p.results));
                EXPECT_EQ(p.warnings.all().find("singular basis"), std::string::npos);
            }
        }
    }
}

}  // namespace
