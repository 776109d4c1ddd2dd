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
    ASSERT_EQ(lp_ensure_solution(lp, 1), 0);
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
        EXPECT_EQ(sol->basic_cost[0], c.h);
        EXPECT_EQ(sol->basic_lower[0], c.lo);
        EXPECT_EQ(sol->basic_upper[0], c.up);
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
