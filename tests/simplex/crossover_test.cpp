// Crossover from start values without statuses: its log, its counts, a stop during the moves,
// and the optimum reached from the optimal points of the public models.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "model/model.h"
#include "simplex/crossover.h"
#include "simplex/simplex_basics.h"
#include "simplex/spx_columns.h"
#include "spx_fixture.h"

namespace {

struct Point {
    std::vector<double> x, slack, dj, pi;   // empty: not given
};

// The small model from a point without statuses, solved by method 1 (primal) or 2 (dual).
int solve_from(SpxFixture &f, const Point &p, int method) {
    EXPECT_EQ(f.load(two_by_two()), 0);
    auto ptr = [](const std::vector<double> &v) { return v.empty() ? nullptr : v.data(); };
    EXPECT_EQ(QVRcopystart(f.env(), f.lp, nullptr, nullptr, ptr(p.x), ptr(p.slack), ptr(p.dj),
                           ptr(p.pi)),
              0);
    return method == 1 ? QVRprimopt(f.env(), f.lp) : QVRdualopt(f.env(), f.lp);
}

double objective(SpxFixture &f) {
    double obj = 0.0;
    QVRgetobjval(f.env(), f.lp, &obj);
    return obj;
}

int primal_moves(SpxFixture &f) {
    return QVRgetcrossppushcnt(f.env(), f.lp) + QVRgetcrosspexchcnt(f.env(), f.lp);
}

int moves(SpxFixture &f) {
    return primal_moves(f) + QVRgetcrossdpushcnt(f.env(), f.lp) +
           QVRgetcrossdexchcnt(f.env(), f.lp);
}

// The optimum of the small model, and an interior point whose start duals are all zero: the
// superbasis then leaves both columns superbasic at 1.
const Point kOptimal{{0.8, 0.6}, {0, 0}, {0, 0}, {0.4, 0.2}};
const Point kInterior{{1, 1}, {}, {1, 1}, {0, 0}};

}   // namespace

TEST(Crossover, CrossoverLogsAndReachesTheOptimum) {
    struct Case { const char *name; int method; Point start; int display; bool moves; };
    const Case cases[] = {
        {"primal, optimal point, display", 1, kOptimal, 1, false},
        {"primal, interior point, display", 1, kInterior, 1, true},
        {"primal, interior point, no display", 1, kInterior, 0, true},
        {"dual, optimal point, display", 2, kOptimal, 1, false},
        {"dual, optimal point, no display", 2, kOptimal, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture f;
        QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, c.display);
        ASSERT_EQ(solve_from(f, c.start, c.method), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
        EXPECT_NEAR(objective(f), 1.4, 1e-9);
        const std::string log = f.results.all();
        const std::string side = c.method == 1 ? "Primal" : "Dual";
        EXPECT_EQ(log.find("\n" + side + " crossover.\n") != std::string::npos, c.display != 0);
        EXPECT_EQ(log.find("  " + side + ":  ") != std::string::npos, c.display != 0);
        EXPECT_EQ(log.find("crossover"), log.rfind("crossover"));   // one crossover only
        if (c.display && c.moves) {
            // The primal moves fix both columns; the dual moves then work on the basic
            // columns whose start reduced costs (1, 1) are not zero.
            EXPECT_NE(log.find("  Primal:  Fixing 2 variables.\n"), std::string::npos);
            EXPECT_NE(log.find("PMoves:  Infeasibility"), std::string::npos);
            EXPECT_NE(log.find("  Dual:  Fixing 2 variables.\n"), std::string::npos);
            EXPECT_LT(log.find("PMoves:"), log.find("DMoves:"));
        }
        if (c.display && !c.moves) {
            EXPECT_NE(log.find("  " + side + ":  Fixed no variables.\n"), std::string::npos);
        }
        if (c.moves)
            EXPECT_EQ(primal_moves(f), 2);
        else
            EXPECT_EQ(moves(f), 0);
    }
}

namespace {
int stop_in_crossover(QVRENVptr, void *, int where, void *handle) {
    if (where != QVR_CALLBACK_PRIMAL_CROSSOVER && where != QVR_CALLBACK_DUAL_CROSSOVER) return 0;
    ++*static_cast<int *>(handle);
    return 1;
}
}   // namespace

// A callback that asks to stop during the moves: status 13, and the point reached (stored in
// the start) is the solution.
TEST(Crossover, StopDuringTheMovesKeepsThePointReached) {
    SpxFixture f;
    int calls = 0;
    QVRsetlpcallbackfunc(f.env(), stop_in_crossover, &calls);
    ASSERT_EQ(solve_from(f, kInterior, 1), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 13);
    EXPECT_EQ(moves(f), 1);
    double x[2] = {0, 0};
    ASSERT_EQ(QVRgetx(f.env(), f.lp, x, 0, 1), 0);
    EXPECT_NEAR(objective(f), x[0] + x[1], 1e-12);
    // One move from (1, 1) along an edge keeps the point feasible and does not raise the cost.
    EXPECT_GE(x[0] + 2 * x[1], 2 - 1e-9);
    EXPECT_GE(3 * x[0] + x[1], 3 - 1e-9);
    EXPECT_LE(objective(f), 2.0);
    EXPECT_GT(objective(f), 1.4 + 1e-6);
}

// The same stop in the dual moves, on a public model whose optimal point leaves dual
// superbasic rows: status 13 with the caller's point as the solution.
TEST(Crossover, StopDuringTheDualMovesKeepsTheCallersPoint) {
    const std::string path = test_data_dir() + "/netlib/sc105.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "no benchmark model " << path;
    SpxFixture cold;
    ASSERT_EQ(QVRreadcopyprob(cold.env(), cold.lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(QVRdualopt(cold.env(), cold.lp), 0);
    std::vector<double> x(QVRgetnumcols(cold.env(), cold.lp));
    std::vector<double> pi(QVRgetnumrows(cold.env(), cold.lp));
    ASSERT_EQ(QVRgetx(cold.env(), cold.lp, x.data(), 0, (int)x.size() - 1), 0);
    ASSERT_EQ(QVRgetpi(cold.env(), cold.lp, pi.data(), 0, (int)pi.size() - 1), 0);
    SpxFixture f;
    int calls = 0;
    QVRsetlpcallbackfunc(f.env(), stop_in_crossover, &calls);
    ASSERT_EQ(QVRreadcopyprob(f.env(), f.lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(QVRcopystart(f.env(), f.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()),
              0);
    ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
    if (calls == 0) GTEST_SKIP() << "the start left no dual superbasic row";
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 13);
    std::vector<double> reached(x.size());
    ASSERT_EQ(QVRgetx(f.env(), f.lp, reached.data(), 0, (int)x.size() - 1), 0);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(reached[j], x[j], 1e-9);
}

// Pieces of basic variables: below a finite lower bound the variable moves on [-inf, l] with
// phase-1 cost -1; a slack at -1e-11 is below zero; an artificial at zero is fixed at 0.
TEST(Crossover, BasicPiecesFollowTheBasicValues) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    Problem *lp = f.lp;
    ASSERT_EQ(lp_make_current(f.env(), lp), 0);
    ASSERT_EQ(spx_ensure_solution(lp, 1), 0);
    SolutionState *sol = lp->solution;
    const double lower[2] = {0.5, -kInfBound}, upper[2] = {2.0, kInfBound};
    struct Case { int col; double x; double h, lo, up; };
    const Case cases[] = {
        {0, 0.25, -1, -kInfBound, 0.5},
        {0, 1.0, 0, 0.5, 2.0},
        {0, 3.0, 1, 2.0, kInfBound},
        {1, -7.0, 0, -kInfBound, kInfBound},
        {2, -1e-11, -1, -kInfBound, 0.0},
        {2, 4.0, 0, 0.0, kInfBound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.col) + " at " + std::to_string(c.x));
        sol->head[0] = c.col;
        sol->xb[0] = c.x;
        xover_basic_piece(lp, 0, lower, upper);
        EXPECT_EQ(sol->basics->basic_cost[0], c.h);
        EXPECT_EQ(sol->basics->basic_lower[0], c.lo);
        EXPECT_EQ(sol->basics->basic_upper[0], c.up);
    }
}

// The x and pi of a dual solve, without statuses, lead both simplex methods of a fresh copy
// to the same optimum.
TEST(Crossover, OptimalPointsOfPublicModelsCrossOver) {
    const std::string dir = test_data_dir() + "/netlib/";
    std::ifstream in(dir + "optimal.tsv");
    if (!in) GTEST_SKIP() << "no benchmark models in " << dir;
    std::string line;
    int models = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double value = 0.0;
        if (line.empty() || line[0] == '#' || !(fields >> name >> value)) continue;
        SCOPED_TRACE(name);
        const std::string path = dir + name + ".mps.gz";
        SpxFixture cold;
        ASSERT_EQ(QVRreadcopyprob(cold.env(), cold.lp, path.c_str(), nullptr), 0);
        ASSERT_EQ(QVRdualopt(cold.env(), cold.lp), 0);
        if (QVRgetstat(cold.env(), cold.lp) != 1) continue;
        const double optimum = objective(cold);
        std::vector<double> x(QVRgetnumcols(cold.env(), cold.lp));
        std::vector<double> pi(QVRgetnumrows(cold.env(), cold.lp));
        ASSERT_EQ(QVRgetx(cold.env(), cold.lp, x.data(), 0, (int)x.size() - 1), 0);
        ASSERT_EQ(QVRgetpi(cold.env(), cold.lp, pi.data(), 0, (int)pi.size() - 1), 0);
        for (int method : {1, 2}) {
            SCOPED_TRACE(method);
            SpxFixture warm;
            ASSERT_EQ(QVRreadcopyprob(warm.env(), warm.lp, path.c_str(), nullptr), 0);
            ASSERT_EQ(QVRcopystart(warm.env(), warm.lp, nullptr, nullptr, x.data(), nullptr,
                                   nullptr, pi.data()),
                      0);
            ASSERT_EQ(method == 1 ? QVRprimopt(warm.env(), warm.lp) : QVRdualopt(warm.env(), warm.lp),
                      0);
            EXPECT_EQ(QVRgetstat(warm.env(), warm.lp), 1);
            EXPECT_NEAR(objective(warm), optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
        }
        ++models;
    }
    EXPECT_GT(models, 0);
}

namespace {

// TINY made current with a start of values and a solution record whose basis the cases set.
struct XoverFixture : SpxFixture {
    Problem *made() {
        EXPECT_EQ(load(two_by_two()), 0);
        const double x[2] = {1, 1}, slack[2] = {1, 1}, dj[2] = {0, 0}, pi[2] = {0, 0};
        EXPECT_EQ(QVRcopystart(env(), lp, nullptr, nullptr, x, slack, dj, pi), 0);
        EXPECT_EQ(lp_make_current(env(), lp), 0);
        EXPECT_EQ(spx_ensure_solution(lp, 1), 0);
        return lp;
    }
};

}   // namespace

// After the primal moves, each basic variable is classified for the dual moves: outside its
// bound by more than 1e-10 it gets that bound shifted to its value (one shift each), within
// 1e-10 it is only classified; a free column is 3 whatever its reduced cost; a slack below
// zero by more than 1e-10 is shifted through its row's right-hand side.
TEST(Crossover, PrimalToDualShiftsOnlyClearViolations) {
    XoverFixture f;
    Problem *lp = f.made();
    SolutionState *sol = lp->solution;
    struct Case {
        const char *name;
        int col;
        double x, reduced_cost;
        int klass, shifts;
        double lower, upper;   // working bounds of a column case after the call
    };
    const double l = 0.5, u = 2.0, inf = kInfBound;
    const Case cases[] = {
        {"just below lower", 0, l - 5e-11, 1.0, BS_LOWER, 0, l, u},
        {"clearly below lower", 0, l - 2e-10, 1.0, BS_LOWER, 1, l - 2e-10, u},
        {"clearly above upper", 0, u + 2e-10, 1.0, BS_UPPER, 1, l, u + 2e-10},
        {"inside, away from both", 0, 1.0, 0.0, BS_FREE, 0, l, u},
        {"inside, reduced cost pulls up", 0, u - 1e-9, -1.0, BS_UPPER, 0, l, u},
        {"free column", 1, 3.0, 5.0, BS_FREE, 0, -inf, inf},
        {"slack at -1e-11", 2, -1e-11, 0.0, BS_LOWER, 0, l, u},
        {"slack at -1e-9", 2, -1e-9, 0.0, BS_LOWER, 1, l, u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double lower[2] = {l, -inf}, upper[2] = {u, inf}, rhs[2] = {2.0, 3.0};
        double R[5] = {0, 0, 0, 0, 0};
        int C[4] = {-1, -1, -1, -1};
        R[c.col] = c.reduced_cost;
        sol->head[0] = c.col;
        sol->xb[0] = c.x;
        sol->head[1] = 3;   // the slack of row 2, well inside
        sol->xb[1] = 1.0;
        for (int j = 0; j < 4; ++j) sol->cstat[j] = j == c.col || j == 3 ? BS_BASIC : BS_LOWER;
        int shifts = 0;
        xover_primal_to_dual(f.env(), lp, lower, upper, rhs, R, &shifts, C);
        EXPECT_EQ(C[c.col], c.klass);
        EXPECT_EQ(C[3], BS_FREE);
        EXPECT_EQ(shifts, c.shifts);
        const int j = c.col < 2 ? c.col : 0;
        EXPECT_EQ(lower[j], c.col < 2 ? c.lower : l);
        EXPECT_EQ(upper[j], c.col < 2 ? c.upper : u);
        // A shifted slack moves its row's right-hand side by its value times its coefficient.
        const double coef = lp->data->slack_sign[0];
        EXPECT_NEAR(rhs[0], c.col == 2 && c.shifts ? 2.0 - c.x * coef : 2.0, 1e-15);
    }
}

// The rows left to the dual simplex after the dual crossover: a basic column is listed only
// when its reduced cost has a finite bound to rest on, a slack only with a positive one.
TEST(Crossover, DualListRebuildNeedsABoundToRestOn) {
    XoverFixture f;
    Problem *lp = f.made();
    SolutionState *sol = lp->solution;
    struct Case { const char *name; int col; double reduced_cost; bool listed; };
    const Case cases[] = {
        {"column, positive, finite lower", 0, 1.0, true},
        {"column, negative, no upper", 0, -1.0, false},
        {"column, within the tolerance", 0, 1e-10, false},
        {"slack, positive", 2, 1.0, true},
        {"slack, negative", 2, -1.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double R[5] = {0, 0, 0, 0, 0};
        R[c.col] = c.reduced_cost;
        sol->head[0] = c.col;
        sol->head[1] = 3;
        svec_list_clear(&sol->dsb_list);
        ASSERT_EQ(xover_dual_list_rebuild(lp, R, 2e-10), 0);
        EXPECT_EQ(svec_list_find(&sol->dsb_list, 0) >= 0, c.listed);
        EXPECT_EQ(sol->dsb_list.length, c.listed ? 1 : 0);
    }
    svec_list_clear(&sol->dsb_list);
}

// A basis position owns a row when its column is the only basic column there; the dual moves
// then take row p of the inverse from that single coefficient instead of a solve.
TEST(Crossover, SingletonRowsOfTheBasis) {
    XoverFixture f;
    Problem *lp = f.made();
    SolutionState *sol = lp->solution;
    const double sign0 = lp->data->slack_sign[0];
    struct Case { const char *name; int head0, head1; int row0, row1; double coef_row0; };
    const Case cases[] = {
        {"slack basis", 2, 3, 0, 1, sign0},
        {"x with the second slack", 0, 3, 0, -1, 1.0},   // x is alone in the first row only
        {"both columns", 0, 1, -1, -1, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sol->head[0] = c.head0;
        sol->head[1] = c.head1;
        int single[2] = {7, 7}, count[4] = {0, 0, 0, 0};
        double coef[2] = {9, 9};
        xover_singleton_rows(lp, single, coef, count);
        EXPECT_EQ(single[0], c.row0);
        EXPECT_EQ(single[1], c.row1);
        EXPECT_EQ(coef[0], c.coef_row0);
        for (int n : count) EXPECT_EQ(n, 0);   // the scratch counts are left clear
    }
}

// An empty ranged row whose range cannot hold its activity: after the barrier's crossover the
// row holds an artificial slack next to its range column at a bound, and the infeasible end
// reports the row's slack as the sum of both, so that a x = rhs + slack still holds.
TEST(Crossover, RangedRowWithAnArtificialSlackReportsItsWholeSlack) {
    DenseLp m;
    m.objsen = -1;
    m.obj = {-3, 0, 0};
    m.lb = {-2, 0, 0};
    m.ub = {1e20, 1e20, 4};
    m.rows = {{0, 0, 0}, {0, 0, 0}};
    m.sense = "RG";
    m.rhs = {-2, -2};
    m.rng = {1, 0};
    SpxFixture f;
    ASSERT_EQ(f.load(m), 0);
    QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, 4);
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    ASSERT_EQ(QVRgetstat(f.env(), f.lp), 3);
    double slack[2] = {0, 0}, ax[2] = {0, 0};
    ASSERT_EQ(QVRgetslack(f.env(), f.lp, slack, 0, 1), 0);
    ASSERT_EQ(QVRgetax(f.env(), f.lp, ax, 0, 1), 0);
    EXPECT_NEAR(slack[0], 2.0, 1e-9);   // a x - rhs of the empty row
    EXPECT_NEAR(ax[0], 0.0, 1e-9);
    EXPECT_NEAR(ax[1], 0.0, 1e-9);
}

// max x - 0.001 y, x <= 4, y in [-3, -2] without entries, from start values with y below its
// lower bound: the dual crossover makes y superbasic at -3.5, where no push can move it back
// (moving down is the cheaper way and has no bound to reach). The column the moves parked
// goes to a bound when the superbasic list is emptied; kept at status 3 without its value,
// the dual simplex priced it as a free column it could never make dual feasible and called
// the problem unbounded.
TEST(Crossover, DualCrossoverPutsParkedColumnsOnABound) {
    DenseLp m;
    m.objsen = -1;
    m.obj = {1, -0.001};
    m.rows = {{1, 0}};
    m.sense = "L";
    m.rhs = {4};
    m.lb = {0, -3};
    m.ub = {1e20, -2};
    for (double y : {-3.5, -1.5}) {
        SCOPED_TRACE(y);
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        const double x[] = {4, y}, pi[] = {1};
        ASSERT_EQ(QVRcopystart(f.env(), f.lp, nullptr, nullptr, x, nullptr, nullptr, pi), 0);
        ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
        EXPECT_NEAR(objective(f), 4.003, 1e-12);
        double xs[2] = {0, 0};
        ASSERT_EQ(QVRgetx(f.env(), f.lp, xs, 0, 1), 0);
        EXPECT_EQ(xs[1], -3.0);
    }
}

namespace {

// A transportation model, suppliers first, then customers, one flow-conservation equality
// per node, plus three uncapacitated arcs 1 -> last -> last supplier -> 1 forming a cycle of
// negative cost: the model is feasible and unbounded, and its rows sum to zero.
DenseLp transport_with_negative_cycle(const std::vector<double> &supply,
                                      const std::vector<double> &demand) {
    const int s = (int)supply.size(), t = (int)demand.size(), arcs = s * t + 3;
    DenseLp m;
    m.rows.assign(s + t, std::vector<double>(arcs, 0.0));
    for (int i = 0; i < s; ++i) {
        for (int j = 0; j < t; ++j) {
            m.rows[i][i * t + j] = 1.0;
            m.rows[s + j][i * t + j] = -1.0;
            m.obj.push_back(1.0 + (i + 2 * j) % 3);
        }
        m.rhs.push_back(supply[i]);
    }
    for (double d : demand) m.rhs.push_back(-d);
    const int first = 0, last = s + t - 1, supplier = s - 1;
    const int cycle[3][2] = {{first, last}, {last, supplier}, {supplier, first}};
    for (int k = 0; k < 3; ++k) {
        m.rows[cycle[k][0]][s * t + k] = 1.0;
        m.rows[cycle[k][1]][s * t + k] = -1.0;
        m.obj.push_back(k == 1 ? -3.0 : 1.0);
    }
    m.sense.assign(s + t, 'E');
    return m;
}

}   // namespace

// Crossover from a point far out along the cycle: the basic values are of the order of the
// cycle flow, and the artificial of the dependent row comes out of the solve a rounding error
// away from zero. No pivot can move it; the primal must still find the ray, not call the
// model infeasible.
TEST(Crossover, PointFarOutOnARayEndsUnbounded) {
    const std::vector<double> supply = {8, 11, 18, 11, 4}, demand = {11, 8, 15, 8, 10};
    const DenseLp m = transport_with_negative_cycle(supply, demand);
    const int s = (int)supply.size(), t = (int)demand.size(), n = (int)m.obj.size();
    for (double far : {4.6348461530488022e10, 1e14}) {
        SCOPED_TRACE(far);
        // A feasible transport plan with small fractional moves, and the cycle flows.
        std::vector<double> x(n, 0.0), left = supply, need = demand;
        for (int i = 0, j = 0; i < s && j < t;) {
            const double f = std::min(left[i], need[j]);
            x[i * t + j] = f;
            left[i] -= f;
            need[j] -= f;
            if (left[i] == 0) ++i; else ++j;
        }
        for (int k = 0; k < s * t; ++k) x[k] += 0.01 * ((k * 7) % 5);
        x[s * t] = far;
        x[s * t + 1] = far * (1 + 1e-9) + 0.3;
        x[s * t + 2] = far * (1 - 1e-9) + 0.7;
        SpxFixture f;
        ASSERT_EQ(f.load(m), 0);
        ASSERT_EQ(QVRcopystart(f.env(), f.lp, nullptr, nullptr, x.data(), nullptr, nullptr,
                               nullptr),
                  0);
        ASSERT_EQ(QVRprimopt(f.env(), f.lp), 0);
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 2);
        std::vector<double> z(n);
        ASSERT_EQ(QVRgetray(f.env(), f.lp, z.data()), 0);
        double cz = 0.0;
        for (int j = 0; j < n; ++j) {
            cz += m.obj[j] * z[j];
            EXPECT_GE(z[j], -1e-9) << j;   // every arc has lower bound 0
        }
        EXPECT_LT(cz, -1e-9);
        for (const auto &row : m.rows) {
            double az = 0.0;
            for (int j = 0; j < n; ++j) az += row[j] * z[j];
            EXPECT_NEAR(az, 0.0, 1e-9);
        }
    }
}
