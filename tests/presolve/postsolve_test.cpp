// Postsolve through the optimiser: a solve with presolve returns the same solution of the
// caller's model as a solve without it, in the caller's sign conventions.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve_fixture.h"
#include "../env/data_dir.h"

namespace {

struct Solution {
    int status = -1, stat = 0;
    int final_iterations = -1;   // iterations of the run that ends the solve
    int dual_form = 0;           // the presolve record's dual_form during the reduced run
    double obj = 0;
    std::vector<double> x, pi, slack, dj;
};

Solution solve(const LpCase &c, int preind, std::string *results = nullptr, int predual = 0,
               int finalfactor = 1, int aggind = -1) {
    PresolveEnv t;
    Solution s;
    if (t.load(c)) return s;
    QVRsetintparam(t.env, QVR_PARAM_PREIND, preind);
    QVRsetintparam(t.env, QVR_PARAM_DEPIND, 3);
    QVRsetintparam(t.env, QVR_PARAM_PREDUAL, predual);
    QVRsetintparam(t.env, QVR_PARAM_FINALFACTOR, finalfactor);
    QVRsetintparam(t.env, QVR_PARAM_AGGIND, aggind);
    SolveWatch w(t.lp);
    QVRsetlpcallbackfunc(t.env, SolveWatch::callback, &w);
    s.status = QVRlpopt(t.env, t.lp);
    if (s.status == 0) read_solution(t.env, t.lp, &s.stat, &s.obj, &s.x, &s.pi, &s.slack, &s.dj);
    s.dual_form = w.dual_form;
    s.final_iterations = w.final_iterations(t.results.all());
    if (results) *results = t.results.all();
    return s;
}

void expect_near(const std::vector<double> &a, const std::vector<double> &b, const char *what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9) << what << "[" << k << "]";
}

TEST(Postsolve, PresolvedSolveReturnsTheOriginalSolution) {
    std::string out;
    // Without the aggregator, which would take the remaining equality row too.
    Solution with = solve(duplicate_row_case(), 1, &out, 0, 1, 0);
    ASSERT_EQ(with.status, 0);
    // y, costlier than its duplicate x, goes to 0; x then takes the row alone.
    EXPECT_NE(out.find("LP Presolve eliminated 3 rows and 4 columns.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("All rows and columns eliminated.\n"), std::string::npos);
    Solution without = solve(duplicate_row_case(), 0);
    ASSERT_EQ(without.status, 0);
    EXPECT_EQ(with.stat, 1);
    EXPECT_EQ(with.final_iterations, 0);
    EXPECT_NEAR(with.obj, without.obj, 1e-9);
    expect_near(with.x, without.x, "x");
    EXPECT_NEAR(with.x[0], 4.0, 1e-9);
    EXPECT_NEAR(with.x[2], 3.0, 1e-9);
    expect_near(with.slack, without.slack, "slack");
    // One of the two equal rows carries the dual; their sum is what is unique.
    EXPECT_NEAR(with.pi[0] + with.pi[1], without.pi[0] + without.pi[1], 1e-9);
    expect_near(with.dj, without.dj, "dj");
}

// LPs with unique primal and dual optima, each with something presolve removes.
LpCase g_rows_max() {   // maximise with 'G' and 'L' rows, a fixed column and an empty one
    LpCase c;
    c.objsen = -1;
    c.obj = {3, 2, 1, -1};
    c.rhs = {4, 1, 10};
    c.sense = "LGL";
    c.lb = {0, 0, 2, 0};
    c.ub = {1e20, 1e20, 2, 4};
    c.cols = {{{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {1, -1}}, {{2, 1}}, {}};
    return c;
}

LpCase everything_removed() {   // a fixed column, a forcing row and an empty column
    LpCase c;
    c.objsen = -1;
    c.obj = {2, 1, 1};
    c.rhs = {3, 4};
    c.sense = "GL";
    c.lb = {1, 0, 0};
    c.ub = {1, 5, 6};
    c.cols = {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}, {}};
    return c;
}

LpCase ranged_min() {   // a ranged row and an empty 'G' row with rhs 0
    LpCase c;
    c.obj = {1, 1};
    c.rhs = {2, 0, 1};
    c.sense = "RGG";
    c.rng = {3, 0, 0};
    c.lb = {0, 0};
    c.ub = {1e20, 1e20};
    c.cols = {{{0, 1}, {2, 1}}, {{0, 2}}};
    return c;
}

// The objective and every value of b as in a (answers of either kind of solve).
template <class A, class B> void expect_same_answer(const B &b, const A &a) {
    EXPECT_NEAR(a.obj, b.obj, 1e-9);
    expect_near(b.x, a.x, "x");
    expect_near(b.pi, a.pi, "pi");
    expect_near(b.slack, a.slack, "slack");
    expect_near(b.dj, a.dj, "dj");
}

struct NamedLp { const char *name; LpCase lp; };
std::vector<NamedLp> unique_optimum_cases() {
    return {{"maximise with G rows", g_rows_max()},
            {"ranged row", ranged_min()},
            {"everything removed", everything_removed()}};
}

TEST(Postsolve, DifferentialAgainstUnpresolvedSolve) {
    const std::vector<NamedLp> cases = unique_optimum_cases();
    // Presolve as usual, with the reduced problem's whole solution installed, and with the
    // dual of the reduced problem solved in its place.
    const struct { const char *name; int predual, finalfactor; } runs[] = {
        {"plain", 0, 1}, {"final factor off", 0, 0}, {"dual formed", 1, 1}};
    for (const auto &k : cases) {
        for (const auto &r : runs) {
            SCOPED_TRACE(std::string(k.name) + ", " + r.name);
            Solution a = solve(k.lp, 0), b = solve(k.lp, 1, nullptr, r.predual, r.finalfactor);
            ASSERT_EQ(a.status, 0);
            ASSERT_EQ(b.status, 0);
            EXPECT_EQ(a.stat, 1);
            EXPECT_EQ(b.stat, 1);
            // The basis carried back is optimal: the run on the caller's model only confirms it.
            EXPECT_EQ(b.final_iterations, 0);
            if (r.predual == 1) {
                EXPECT_EQ(b.dual_form, 1);
            }
            expect_same_answer(b, a);
        }
    }
}

// The same LPs under every reduction setting: each returns the unique optimum.
TEST(Postsolve, UniqueOptimaUnderEveryReductionSetting) {
    const std::vector<NamedLp> cases = unique_optimum_cases();
    for (const auto &k : cases) {
        const Solution a = solve(k.lp, 0);
        ASSERT_EQ(a.stat, 1);
        for (int reduce = 0; reduce <= 3; ++reduce) {
            for (int aggind : {0, 1}) {
                for (int ranged : {0, 1}) {
                    for (int strengthen : {0, 1}) {
                        SCOPED_TRACE(testing::Message()
                                     << k.name << ": REDUCE " << reduce << " AGGIND " << aggind
                                     << " 1079 " << ranged << " BNDSTRENIND " << strengthen);
                        PresolveEnv t;
                        ASSERT_EQ(t.load(k.lp), 0);
                        const Result b = solve(t, {{QVR_PARAM_REDUCE, reduce},
                                                   {QVR_PARAM_AGGIND, aggind}, {1079, ranged},
                                                   {QVR_PARAM_BNDSTRENIND, strengthen}});
                        ASSERT_EQ(b.status, 0);
                        ASSERT_EQ(b.stat, 1);
                        expect_same_answer(b, a);
                    }
                }
            }
        }
    }
}

// min -y - 5z over free x, y and z >= 0 with -5x - z >= 0, -y >= -8, x - y + z >= 0: z grows
// without limit along x = -z, y = 0. The dual of the reduced problem has contradictory bounds,
// so its run ends without a basis to carry back; the optimisers solve the caller's model
// instead and find the ray.
LpCase unbounded_with_dual_formed() {
    LpCase c;
    c.obj = {0, -1, -5};
    c.rhs = {0, -8, 0};
    c.sense = "GGG";
    c.lb = {-1e20, -1e20, 0};
    c.ub = {1e20, 1e20, 1e20};
    c.cols = {{{0, -5}, {2, 1}}, {{1, -1}, {2, -1}}, {{0, -1}, {2, 1}}};
    return c;
}

// Loads c, asks presolve to form the dual, sets the further parameters and runs opt on it.
int run_with_dual_formed(PresolveEnv &t, const LpCase &c, int (*opt)(QVRENVptr, QVRLPptr),
                         std::initializer_list<std::pair<int, int>> params) {
    if (int status = t.load(c)) return status;
    QVRsetintparam(t.env, QVR_PARAM_PREDUAL, 1);
    for (const auto &[num, value] : params) QVRsetintparam(t.env, num, value);
    return opt(t.env, t.lp);
}

TEST(Postsolve, ReducedRunWithoutABasisSolvesTheCallersModel) {
    const struct { const char *name; int (*opt)(QVRENVptr, QVRLPptr); } entries[] = {
        {"lpopt", QVRlpopt}, {"dualopt", QVRdualopt}, {"primopt", QVRprimopt}};
    for (const auto &k : entries) {
        SCOPED_TRACE(k.name);
        PresolveEnv t;
        ASSERT_EQ(run_with_dual_formed(t, unbounded_with_dual_formed(), k.opt,
                                       {{QVR_PARAM_PREPASS, 1}}),
                  0);
        EXPECT_EQ(QVRgetstat(t.env, t.lp), 2);
    }
}

// min x + 2y + 3z over three rows, and a column f fixed at 1 that presolve removes: the
// reduced problem keeps the three rows and needs simplex iterations of its own.
LpCase fixed_column_case() {
    LpCase c;
    c.obj = {1, 2, 3, 0};
    c.rhs = {4, 10, 3};
    c.sense = "GLG";
    c.lb = {0, 0, 0, 1};
    c.ub = {1e20, 1e20, 1e20, 1};
    c.cols = {{{0, 1}, {1, 1}, {2, 2}}, {{0, 1}, {1, 2}, {2, 1}}, {{0, 1}, {1, 1}, {2, 3}},
              {{0, 1}}};
    return c;
}

// Once the reduced run has finished, only its basis and values are carried back: the
// presolved copy is freed before the run on the caller's model builds its own records, and
// when its record's state word keeps it, the reduced problem keeps its solution but no factor,
// row copy or simplex state. A reduced run stopped by a limit is kept whole for the next call
// to continue.
TEST(Postsolve, FinishedReducedRunIsNotHeldThroughTheFinalRun) {
    // LPMETHOD 2 dual, 1 primal, 4 barrier with crossover; REDUCE 1 sets the state word that
    // keeps the copy.
    const struct { int method, reduce, itlim; bool finished, kept; } cases[] = {
        {2, 3, 2100000000, true, false}, {1, 3, 2100000000, true, false},
        {4, 3, 2100000000, true, false}, {2, 1, 2100000000, true, true},
        {1, 1, 2100000000, true, true},  {4, 1, 2100000000, true, true},
        {2, 3, 1, false, true},          {1, 3, 1, false, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "method " << k.method << " reduce " << k.reduce
                                        << " itlim " << k.itlim);
        PresolveEnv t;
        ASSERT_EQ(t.load(fixed_column_case()), 0);
        QVRsetintparam(t.env, QVR_PARAM_LPMETHOD, k.method);
        QVRsetintparam(t.env, QVR_PARAM_REDUCE, k.reduce);
        QVRsetintparam(t.env, QVR_PARAM_ITLIM, k.itlim);
        // Whether the copy is still there when the run on the caller's model calls back.
        struct Seen {
            QVRLPptr caller;
            int final_runs = 0, with_copy = 0;
        } seen{t.lp};
        QVRsetlpcallbackfunc(
            t.env,
            [](QVRENVptr, void *cbdata, int wherefrom, void *handle) {
                Seen *s = static_cast<Seen *>(handle);
                if (wherefrom != QVR_CALLBACK_PRESOLVE && cbdata == s->caller) {
                    ++s->final_runs;
                    if (s->caller->presolve) ++s->with_copy;
                }
                return 0;
            },
            &seen);
        ASSERT_EQ(QVRlpopt(t.env, t.lp), 0);
        // A stopped run on the caller's model ends before its first callback.
        if (k.finished) {
            EXPECT_GT(seen.final_runs, 0);
            EXPECT_EQ(seen.with_copy > 0, k.kept);
        }
        ASSERT_EQ(t.lp->presolve != nullptr, k.kept);
        if (k.kept) {
            const Problem *red = t.lp->presolve->reduced;
            ASSERT_NE(red, nullptr);
            ASSERT_NE(red->solution, nullptr);
            EXPECT_EQ(red->status == 1, k.finished);
            const bool records =
                red->factor || red->work || red->rowmat || red->dual || red->primal;
            EXPECT_EQ(records, !k.finished);
        }
        if (k.finished) {
            int stat = 0;
            double obj = 0;
            EXPECT_EQ(QVRsolution(t.env, t.lp, &stat, &obj, nullptr, nullptr, nullptr, nullptr),
                      0);
            EXPECT_EQ(stat, 1);
            EXPECT_NEAR(obj, 3.0, 1e-9);
        }
    }
}

// max 6a + 6b + 10c - 3d - 11e + 12f: b, d and f have parallel columns (in row 1 only) and
// presolve merges them into one boxed column, which the dual of the reduced problem carries
// back free at a value the merge splits over its three columns. With FINALFACTOR 0 the
// carried-back point is final only when the statuses describe it.
LpCase merged_columns_in_the_dual() {
    LpCase c;
    c.objsen = -1;
    c.obj = {6, 6, 10, -3, -11, 12};
    c.rhs = {0, -21, 0};
    c.sense = "LGG";
    c.lb = {0, -2, 0, 0, -1e20, 1};
    c.ub = {1e20, 0, 1e20, 2, 1e20, 3};
    c.cols = {{{2, -2}}, {{1, -2}}, {{0, 2}, {1, -2}}, {{1, 1}},
              {{0, -4}, {1, -4}, {2, 5}}, {{1, -4}}};
    return c;
}

TEST(Postsolve, FinalPointFromTheDualIsTheOneItsStatusesDescribe) {
    PresolveEnv t;
    ASSERT_EQ(t.load(merged_columns_in_the_dual()), 0);
    const Result r = solve(t, {{QVR_PARAM_PREDUAL, 1}, {QVR_PARAM_FINALFACTOR, 0}});
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.stat, 1);
    EXPECT_NEAR(r.obj, 63.0, 1e-9);
    EXPECT_LT(kkt_violation(t, r), 1e-9);
}

// ---- Random small LPs with and without presolve ------------------------------------------

// A deterministic generator (a 64-bit LCG, the same sequence on every platform).
struct Lcg {
    unsigned long long state;
    int next(int lo, int hi) {   // uniform in [lo, hi]
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (int)((state >> 33) % (unsigned long long)(hi - lo + 1));
    }
    bool chance(int percent) { return next(0, 99) < percent; }
};

// A small LP with things for presolve to do: fixed, free and one-sided columns, singleton
// rows and columns, doubleton equations, duplicate columns, empty rows and columns, ranged
// rows, forcing-prone rows, maximisation. Right-hand sides come from a point inside the bounds,
// and most costs from a dual-feasible point, so that most instances are feasible and bounded;
// some are perturbed to be infeasible.
LpCase random_lp(Lcg &g) {
    const int m = g.next(2, 8), n = g.next(2, 10);
    LpCase c;
    c.objsen = g.chance(30) ? -1 : 1;
    c.obj.assign(n, 0.0);
    c.lb.assign(n, 0.0);
    c.ub.assign(n, 1e20);
    c.rhs.assign(m, 0.0);
    c.rng.assign(m, 0.0);
    c.sense.assign(m, 'L');
    std::vector<std::vector<double>> a(m, std::vector<double>(n, 0.0));
    std::vector<double> x0(n);
    auto coef = [&g] { return (g.chance(50) ? 1 : -1) * (g.chance(15) ? g.next(1, 9) / 2.0 : g.next(1, 5)); };
    for (int j = 0; j < n; ++j) {
        const int kind = g.next(0, 9), l = g.next(-3, 2), u = l + g.next(0, 5);
        if (kind < 3) { x0[j] = g.next(0, 3); }
        else if (kind < 6) { c.lb[j] = l; c.ub[j] = u; x0[j] = g.next(l, u); }
        else if (kind < 7) { c.lb[j] = -1e20; x0[j] = g.next(-2, 2); }
        else if (kind < 8) { c.lb[j] = c.ub[j] = x0[j] = l; }
        else { c.lb[j] = -1e20; c.ub[j] = u; x0[j] = u - g.next(0, 2); }
        c.obj[j] = coef();
    }
    for (auto &row : a)
        for (double &v : row)
            if (g.chance(35)) v = coef();
    for (int f = g.next(0, 4); f > 0; --f) {
        const int i = g.next(0, m - 1), j = g.next(0, n - 1), k = g.next(0, n - 1);
        switch (g.next(0, 4)) {
        case 0:   // singleton row, or a doubleton equation
            for (double &v : a[i]) v = 0.0;
            a[i][j] = coef();
            if (g.chance(50)) { a[i][k] = coef(); c.sense[i] = 'E'; }
            break;
        case 1:   // singleton column, often free
            for (auto &row : a) row[j] = 0.0;
            a[i][j] = coef();
            if (g.chance(50)) { c.lb[j] = -1e20; c.ub[j] = 1e20; }
            break;
        case 2:   // duplicate column with a proportional cost
            for (auto &row : a) row[j] = 2.0 * row[k];
            c.obj[j] = 2.0 * c.obj[k];
            break;
        case 3:   // empty row
            for (double &v : a[i]) v = 0.0;
            break;
        default:  // empty column
            for (auto &row : a) row[j] = 0.0;
        }
    }
    for (int j = 0; j < n; ++j) x0[j] = std::min(std::max(x0[j], c.lb[j]), c.ub[j]);
    for (int i = 0; i < m; ++i) {
        double ax = 0.0;
        for (int j = 0; j < n; ++j) ax += a[i][j] * x0[j];
        const double s = g.chance(40) ? 0.0 : g.next(1, 3);
        const int kind = c.sense[i] == 'E' ? 0 : g.next(0, 9);
        if (kind < 3) { c.sense[i] = 'E'; c.rhs[i] = ax; }
        else if (kind < 6) { c.sense[i] = 'L'; c.rhs[i] = ax + s; }
        else if (kind < 9) { c.sense[i] = 'G'; c.rhs[i] = ax - s; }
        else { c.sense[i] = 'R'; c.rhs[i] = ax - s; c.rng[i] = s + g.next(0, 2); }
    }
    if (g.chance(70)) {   // costs A'y + z from a dual-feasible (y, z)
        std::vector<double> y(m);
        for (int i = 0; i < m; ++i) {
            y[i] = g.chance(40) ? 0.0 : g.next(1, 3);
            if (c.sense[i] == 'L' || ((c.sense[i] == 'E' || c.sense[i] == 'R') && g.chance(50))) y[i] = -y[i];
        }
        for (int j = 0; j < n; ++j) {
            const bool lo = c.lb[j] > -1e20, up = c.ub[j] < 1e20;
            double z = lo || up ? g.next(0, 2) : 0.0;
            if (up && (!lo || g.chance(50))) z = -z;
            for (int i = 0; i < m; ++i) z += a[i][j] * y[i];
            c.obj[j] = c.objsen * z;
        }
    }
    if (g.chance(10)) c.rhs[g.next(0, m - 1)] += c.sense[0] == 'L' ? -7 : 7;
    c.cols.assign(n, {});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            if (a[i][j] != 0.0) c.cols[j].push_back({i, a[i][j]});
    return c;
}

// Every presolve setting that changes how the answer is carried back gives the answer of the
// solve without presolve: the same status (or "infeasible or unbounded" for either), the same
// optimum, an answer that satisfies the optimality conditions of the caller's model, and a basis
// of the caller's model.
TEST(Postsolve, RandomLpsAgreeWithTheUnpresolvedSolve) {
    const struct { int method, reduce, predual, finalfactor; } runs[] = {
        {2, 3, -1, 1}, {1, 3, -1, 0}, {2, 3, 1, 0}, {1, 3, 1, 1}, {2, 2, 0, 1}, {1, 1, 0, 0}};
    Lcg g{20261215};
    for (int k = 0; k < 1000; ++k) {
        const LpCase c = random_lp(g);
        PresolveEnv t0;
        ASSERT_EQ(t0.load(c), 0);
        const Result ref = solve(t0, {{QVR_PARAM_PREIND, 0}, {QVR_PARAM_LPMETHOD, 2}});
        ASSERT_EQ(ref.status, 0);
        const int ref_stat = QVRgetstat(t0.env, t0.lp);
        ASSERT_TRUE(ref_stat == 1 || ref_stat == 2 || ref_stat == 3) << "model " << k;
        for (const auto &r : runs) {
            SCOPED_TRACE(testing::Message() << "model " << k << " method " << r.method << " REDUCE "
                                            << r.reduce << " PREDUAL " << r.predual
                                            << " FINALFACTOR " << r.finalfactor);
            PresolveEnv t;
            ASSERT_EQ(t.load(c), 0);
            const Result b = solve(t, {{QVR_PARAM_LPMETHOD, r.method}, {QVR_PARAM_REDUCE, r.reduce},
                                       {QVR_PARAM_PREDUAL, r.predual},
                                       {QVR_PARAM_FINALFACTOR, r.finalfactor}});
            ASSERT_EQ(b.status, 0);
            const int stat = QVRgetstat(t.env, t.lp);
            if (stat == 4) {
                EXPECT_NE(ref_stat, 1);
                continue;
            }
            ASSERT_EQ(stat, ref_stat);
            if (stat != 1) continue;
            EXPECT_NEAR(b.obj, ref.obj, 1e-7 * (1.0 + std::fabs(ref.obj)));
            EXPECT_LT(kkt_violation(t, b), 1e-7);
            std::vector<int> cstat(c.cols.size()), rstat(c.sense.size());
            ASSERT_EQ(QVRgetbase(t.env, t.lp, cstat.data(), rstat.data()), 0);
            const long basic = std::count(cstat.begin(), cstat.end(), 1) +
                               std::count(rstat.begin(), rstat.end(), 1);
            EXPECT_EQ(basic, (long)rstat.size());
        }
    }
}

// A medium LP built from the structures the reductions look for, each several times: chains of
// doubleton equations through free columns (aggregator), equalities that are combinations of
// others (dependent rows), scaled copies of rows and of columns, twin columns with opposite
// one-sided bounds, forcing rows, free and slack-like singleton columns, fixed columns.
// Right-hand sides come from a point inside the bounds; costs that could run off along an
// infinite bound are turned round, so that the instances are feasible and bounded.
LpCase structured_lp(Lcg &g) {
    const int m_target = g.next(30, 70);
    LpCase c;
    c.objsen = g.chance(30) ? -1 : 1;
    std::vector<double> x0;
    std::vector<std::vector<std::pair<int, double>>> rows;
    std::vector<int> slack;   // per row: -1 'E', else the distance of the point from the limit
    auto coef = [&g] { return (g.chance(70) ? 1 : -1) * (g.chance(15) ? g.next(1, 9) / 2.0 : g.next(1, 5)); };
    auto col = [&](double l, double u, double x, double cost) {
        c.lb.push_back(l);
        c.ub.push_back(u);
        c.obj.push_back(cost);
        x0.push_back(x);
        return (int)x0.size() - 1;
    };
    auto any_col = [&] {
        const int l = g.next(-4, 4), u = l + g.next(0, 6), kind = g.next(0, 9);
        if (kind == 0) return col(-1e20, 1e20, g.next(-3, 3), g.next(-5, 5));
        if (kind == 1) return col(l, l, l, g.next(-5, 5));
        if (kind == 2) return col(l, 1e20, l + g.next(0, 2), g.next(-5, 5));
        return col(l, u, g.chance(30) ? l : g.next(l, u), g.next(-5, 5));
    };
    auto row = [&](std::vector<std::pair<int, double>> e, int s) {
        rows.push_back(std::move(e));
        slack.push_back(s);
    };
    auto pick = [&] { return g.next(0, (int)x0.size() - 1); };
    for (int j = g.next(10, 30); j > 0; --j) any_col();
    while ((int)rows.size() < m_target) {
        switch (g.next(0, 9)) {
        case 0: {   // a chain of doubleton equations through free columns
            int p = col(-1e20, 1e20, g.next(-3, 3), 0);
            for (int t = g.next(2, 6); t > 0; --t) {
                const int q = g.chance(70) ? col(-1e20, 1e20, g.next(-3, 3), 0) : pick();
                if (q != p) row({{p, coef()}, {q, coef()}}, -1);
                p = q;
            }
            break;
        }
        case 1: {   // an equality that is a combination of two rows
            if (rows.size() < 2) break;
            std::vector<double> dense(x0.size(), 0.0);
            for (int t = 0; t < 2; ++t) {
                const double f = g.chance(50) ? 1 : -2;
                for (auto [j, v] : rows[g.next(0, (int)rows.size() - 1)]) dense[j] += f * v;
            }
            std::vector<std::pair<int, double>> e;
            for (int j = 0; j < (int)dense.size(); ++j)
                if (dense[j] != 0.0) e.push_back({j, dense[j]});
            if (!e.empty()) row(e, -1);
            break;
        }
        case 2: {   // a scaled copy of a row
            if (rows.empty()) break;
            auto e = rows[g.next(0, (int)rows.size() - 1)];
            const double f = g.chance(50) ? 2 : -3;
            for (auto &[j, v] : e) v *= f;
            row(e, g.chance(50) ? -1 : g.next(0, 2));
            break;
        }
        case 3: {   // a scaled copy of a column with a proportional cost, or opposite twins
            const int j = pick();
            const double f = g.chance(50) ? 2 : -1;
            const bool twins = g.chance(40);
            const int k = twins ? col(0, 1e20, 0, 0) : col(c.lb[j], c.ub[j], c.lb[j] > -1e20 ? c.lb[j] : 0, f * c.obj[j]);
            const int h = twins ? col(-1e20, 0, 0, 0) : -1;
            if (twins) {
                c.obj[k] = g.next(0, 3);
                c.obj[h] = -c.obj[k];
            }
            for (auto &e : rows) {
                for (size_t q = 0; q < e.size(); ++q) {
                    if (e[q].first != j) continue;
                    const double a = e[q].second;
                    e.push_back({k, twins ? a : f * a});
                    if (twins) e.push_back({h, a});
                    break;
                }
            }
            break;
        }
        case 4: {   // a forcing row: its columns at their lower bounds meet the limit
            std::vector<std::pair<int, double>> e;
            for (int t = g.next(2, 4); t > 0; --t) {
                const int l = g.next(-2, 2);
                e.push_back({col(l, l + g.next(1, 4), l, g.next(-5, 5)), (double)g.next(1, 4)});
            }
            row(e, 0);
            break;
        }
        case 5: {   // a free or slack-like singleton column in a row
            std::vector<std::pair<int, double>> e;
            for (int t = g.next(1, 4); t > 0; --t) {
                const int j = pick();
                if (std::none_of(e.begin(), e.end(), [j](auto p) { return p.first == j; }))
                    e.push_back({j, coef()});
            }
            const bool free = g.chance(50);
            e.push_back({free ? col(-1e20, 1e20, g.next(-2, 2), g.next(-3, 3)) : col(0, 1e20, g.next(0, 2), g.next(-3, 3)), coef()});
            row(e, g.chance(60) ? -1 : g.next(0, 2));
            break;
        }
        default: {  // a row over the columns there are
            std::vector<std::pair<int, double>> e;
            for (int t = g.next(2, 5); t > 0; --t) {
                const int j = pick();
                if (std::none_of(e.begin(), e.end(), [j](auto p) { return p.first == j; }))
                    e.push_back({j, coef()});
            }
            row(e, g.chance(30) ? -1 : g.next(0, 3));
        }
        }
    }
    const int n = (int)x0.size(), m = (int)rows.size();
    for (int j = 0; j < n; ++j) {   // no cost that runs off along an infinite bound
        const bool lo = c.lb[j] > -1e20, up = c.ub[j] < 1e20;
        const double dir = c.objsen * c.obj[j];
        if (!lo && !up) c.obj[j] = 0;
        else if ((!up && dir < 0) || (!lo && dir > 0)) c.obj[j] = -c.obj[j];
    }
    c.cols.assign(n, {});
    c.rhs.assign(m, 0.0);
    c.rng.assign(m, 0.0);
    c.sense.assign(m, 'E');
    for (int i = 0; i < m; ++i) {
        double ax = 0.0;
        for (auto [j, v] : rows[i]) {
            ax += v * x0[j];
            c.cols[j].push_back({i, v});
        }
        const int s = slack[i];
        if (s < 0) c.rhs[i] = ax;
        else if (s == 0 || g.chance(50)) { c.sense[i] = 'L'; c.rhs[i] = ax + s; }
        else if (g.chance(70)) { c.sense[i] = 'G'; c.rhs[i] = ax - s; }
        else { c.sense[i] = 'R'; c.rhs[i] = ax - s; c.rng[i] = s + g.next(0, 2); }
    }
    return c;
}

// The structured LPs under presolve settings that reach the aggregator, the dependent-row
// checks, the dual formed and a single pass: the same status and optimum as the solve without
// presolve, optimality conditions of the caller's model, and a basis of the caller's model.
TEST(Postsolve, StructuredLpsAgreeWithTheUnpresolvedSolve) {
    const struct { int method, reduce, predual, aggfill, prepass, depind, finalfactor; } runs[] = {
        {2, 3, -1, 1000, -1, 3, 1}, {1, 1, -1, 0, 1, 1, 0}, {2, 2, 1, 10, -1, 2, 0},
        {1, 3, 1, 1000, 1, -1, 1}, {2, 1, 0, 10, 1, 3, 0}};
    Lcg g{20261216};
    for (int k = 0; k < 40; ++k) {
        const LpCase c = structured_lp(g);
        PresolveEnv t0;
        ASSERT_EQ(t0.load(c), 0);
        const Result ref = solve(t0, {{QVR_PARAM_PREIND, 0}, {QVR_PARAM_LPMETHOD, 2}});
        ASSERT_EQ(ref.status, 0);
        ASSERT_EQ(QVRgetstat(t0.env, t0.lp), 1) << "model " << k;
        for (const auto &r : runs) {
            SCOPED_TRACE(testing::Message() << "model " << k << " method " << r.method << " REDUCE "
                                            << r.reduce << " PREDUAL " << r.predual << " AGGFILL "
                                            << r.aggfill << " PREPASS " << r.prepass << " DEPIND "
                                            << r.depind << " FINALFACTOR " << r.finalfactor);
            PresolveEnv t;
            ASSERT_EQ(t.load(c), 0);
            const Result b = solve(t, {{QVR_PARAM_LPMETHOD, r.method}, {QVR_PARAM_REDUCE, r.reduce},
                                       {QVR_PARAM_PREDUAL, r.predual}, {QVR_PARAM_AGGFILL, r.aggfill},
                                       {QVR_PARAM_PREPASS, r.prepass}, {QVR_PARAM_DEPIND, r.depind},
                                       {QVR_PARAM_FINALFACTOR, r.finalfactor}});
            ASSERT_EQ(b.status, 0);
            ASSERT_EQ(QVRgetstat(t.env, t.lp), 1);
            EXPECT_NEAR(b.obj, ref.obj, 1e-9 * (1.0 + std::fabs(ref.obj)));
            EXPECT_LT(kkt_violation(t, b), 1e-9);
            std::vector<int> cstat(c.cols.size()), rstat(c.sense.size());
            ASSERT_EQ(QVRgetbase(t.env, t.lp, cstat.data(), rstat.data()), 0);
            const long basic = std::count(cstat.begin(), cstat.end(), 1) +
                               std::count(rstat.begin(), rstat.end(), 1);
            EXPECT_EQ(basic, (long)rstat.size());
        }
    }
}

}  // namespace

namespace {

// Public models: the presolved solve reaches the published optimum, and the basis carried
// back is optimal for the caller's model as it stands.
TEST(Postsolve, PublicModelsKeepTheirOptimum) {
    const std::string dir = test_data_dir() + "/netlib/";
    FILE *probe = std::fopen((dir + "optimal.tsv").c_str(), "r");
    if (!probe) GTEST_SKIP() << "public models not present in " << dir;
    std::fclose(probe);
    const struct { const char *name; double optimum; } models[] = {
        {"sc50a", -6.4575077059e+01},
        {"sc50b", -7.0000000000e+01},
        {"recipe", -2.6661600000e+02},
        {"brandy", 1.5185098965e+03},
        {"boeing2", -3.1501872802e+02},
    };
    for (const auto &k : models) {
        SCOPED_TRACE(k.name);
        PresolveEnv t;
        ASSERT_EQ(QVRreadcopyprob(t.env, t.lp, (dir + k.name + ".mps.gz").c_str(), nullptr), 0);
        QVRsetintparam(t.env, QVR_PARAM_DEPIND, 3);
        SolveWatch w(t.lp);
        QVRsetlpcallbackfunc(t.env, SolveWatch::callback, &w);
        ASSERT_EQ(QVRlpopt(t.env, t.lp), 0);
        int stat = 0;
        double obj = 0;
        ASSERT_EQ(QVRsolution(t.env, t.lp, &stat, &obj, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(stat, 1);
        EXPECT_NEAR(obj, k.optimum, 1e-8 * std::fabs(k.optimum));
        ASSERT_TRUE(w.reduced_run);   // presolve reduced each of these
        EXPECT_EQ(w.final_iterations(t.results.all()), 0);
    }
}

}  // namespace

// When presolve formed the dual, each optimiser solves the reduced problem with the other
// simplex method (the primal simplex on the dual is the dual simplex on the caller's problem),
// then finishes the caller's problem with its own.
TEST(Postsolve, DualFormedReducedProblemGoesToTheOtherMethod) {
    struct Entry {
        const char *name;
        int (*opt)(QVRENVptr, QVRLPptr);
        const char *reduced_log;
    };
    // The detailed log's header names the method of the run that printed it.
    const Entry entries[] = {{"dualopt", QVRdualopt, "\nIteration           Objective     "},
                             {"primopt", QVRprimopt, "\nIteration      Dual Objective"}};
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        PresolveEnv t;
        ASSERT_EQ(run_with_dual_formed(t, merged_columns_in_the_dual(), e.opt,
                                       {{QVR_PARAM_SIMDISPLAY, 2}}),
                  0);
        EXPECT_EQ(QVRgetstat(t.env, t.lp), 1);
        double obj = 0.0;
        ASSERT_EQ(QVRgetobjval(t.env, t.lp, &obj), 0);
        EXPECT_NEAR(obj, 63.0, 1e-9);
        const std::string out = t.results.all();
        EXPECT_NE(out.find(e.reduced_log), std::string::npos) << out;
    }
}
