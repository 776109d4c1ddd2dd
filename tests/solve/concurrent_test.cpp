#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../env/data_dir.h"
#include "../simplex/spx_fixture.h"
#include "../../bench/flow_lp.h"
#include "../../bench/wide_lp.h"

namespace {

double objective(Environment *env, Problem *lp) {
    double v = 0.0;
    EXPECT_EQ(QVRgetobjval(env, lp, &v), 0);
    return v;
}

void use_concurrent(Environment *env, int threads) {
    QVRsetintparam(env, QVR_PARAM_LPMETHOD, 6);
    ASSERT_EQ(QVRsetintparam(env, QVR_PARAM_THREADS, threads), 0);
}

int processors() { return static_cast<int>(std::thread::hardware_concurrency()); }

// One thread: no race, the automatic method solves, LPMETHOD keeps its 6.
TEST(Concurrent, OneThreadSolvesByTheAutomaticMethod) {
    SpxFixture f;
    ASSERT_EQ(f.load(two_by_two()), 0);
    use_concurrent(f.env(), 1);
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
    EXPECT_NEAR(objective(f.env(), f.lp), 1.4, 1e-12);
    int method = 0;
    QVRgetintparam(f.env(), QVR_PARAM_LPMETHOD, &method);
    EXPECT_EQ(method, 6);
    EXPECT_EQ(QVRgetmethod(f.env(), f.lp), 2);
}

// The automatic method with two threads allowed and no basis is the race.
TEST(Concurrent, AutomaticChoiceWithTwoThreads) {
    if (processors() < 2) GTEST_SKIP() << "needs two processors";
    SpxFixture f;
    ASSERT_EQ(load_wide_lp(f.env(), f.lp, 20, 5), 0);
    QVRsetintparam(f.env(), QVR_PARAM_THREADS, 2);
    QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
    ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
    EXPECT_NE(f.results.all().find("Begin concurrent optimization on 2 threads."), std::string::npos);
}

// Two threads without the barrier: the warning once, the start and end lines, and a log
// file for the second clone that opens with its header line.
TEST(Concurrent, MessagesAndCloneLog) {
    if (processors() < 2) GTEST_SKIP() << "needs two processors";
    const std::filesystem::path here = std::filesystem::current_path();
    char tmpl[] = "/tmp/concXXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    std::filesystem::current_path(dir);
    {
        SpxFixture f;
        ASSERT_EQ(f.load(two_by_two()), 0);
        QVRchgprobname(f.env(), f.lp, "TINY");
        use_concurrent(f.env(), 2);
        QVRsetintparam(f.env(), QVR_PARAM_BARCROSSALG, -1);
        QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        EXPECT_NEAR(objective(f.env(), f.lp), 1.4, 1e-12);
        EXPECT_EQ(f.warnings.all(), "Warning: concurrent optimization will not use barrier because\n"
                                    "crossover was disabled.\n");
        const std::string out = f.results.all();
        EXPECT_NE(out.find("\n\nBegin concurrent optimization on 2 threads.\n\n"), std::string::npos);
        EXPECT_NE(out.find("\nTotal real time on 2 threads = "), std::string::npos);
    }
    std::ifstream log(dir / "clone1.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str().rfind("\nLog for 'TINY' Clone_1 (V9.0.0) ", 0), 0u) << text.str();
    std::filesystem::current_path(here);
    std::filesystem::remove_all(dir);
}

// The race gets the dual's answer on the wide LP and on the public models, with the
// winner's counts; two and, where the machine has them, three threads.
TEST(Concurrent, RaceGetsTheDualAnswer) {
    if (processors() < 2) GTEST_SKIP() << "needs two processors";
    std::vector<std::string> paths;
    const std::string dir = test_data_dir() + "/netlib/";
    for (const char *name : {"afiro", "sc50a", "share2b", "brandy", "gas11"})
        if (FILE *probe = std::fopen((dir + name + ".mps.gz").c_str(), "r")) {
            std::fclose(probe);
            paths.push_back(dir + name + ".mps.gz");
        }
    paths.push_back("");   // the wide LP
    std::vector<int> counts = {2};
    if (processors() >= 3) counts.push_back(3);
    for (int threads : counts)
        for (int barcrossalg : {0, -1})
            for (const std::string &path : paths) {
                SCOPED_TRACE(testing::Message() << (path.empty() ? "wide" : path) << " threads "
                                                << threads << " barcrossalg " << barcrossalg);
                SpxFixture dual, race;
                for (SpxFixture *f : {&dual, &race}) {
                    QVRsetintparam(f->env(), QVR_PARAM_PREIND, 1);
                    if (path.empty()) ASSERT_EQ(load_wide_lp(f->env(), f->lp, 30, 20), 0);
                    else ASSERT_EQ(QVRreadcopyprob(f->env(), f->lp, path.c_str(), nullptr), 0);
                }
                ASSERT_EQ(QVRdualopt(dual.env(), dual.lp), 0);
                use_concurrent(race.env(), threads);
                QVRsetintparam(race.env(), QVR_PARAM_BARCROSSALG, barcrossalg);
                ASSERT_EQ(QVRlpopt(race.env(), race.lp), 0);
                const int stat = QVRgetstat(race.env(), race.lp);
                ASSERT_EQ(stat, QVRgetstat(dual.env(), dual.lp));
                if (stat != 1) continue;
                const double want = objective(dual.env(), dual.lp);
                EXPECT_NEAR(objective(race.env(), race.lp), want, 1e-7 * std::max(1.0, std::fabs(want)));
                // A barrier winner may reach its basis by crossover pushes alone.
                if (QVRgetitcnt(dual.env(), dual.lp) > 0 && QVRgetbaritcnt(race.env(), race.lp) == 0) {
                    EXPECT_GT(QVRgetitcnt(race.env(), race.lp), 0);
                }
                std::vector<int> cstat(QVRgetnumcols(race.env(), race.lp));
                EXPECT_EQ(QVRgetbase(race.env(), race.lp, cstat.data(), nullptr), 0);
            }
}

// Presolve solves this LP whole: the primal finishes it, and a second call, which meets the
// record presolve left without a presolved problem, does the same.
TEST(Concurrent, PresolvedWholeTwice) {
    if (processors() < 2) GTEST_SKIP() << "needs two processors";
    SpxFixture f;
    DenseLp m;   // max 4x - y, 3y <= 1, x fixed at -1, -2 <= y <= 0
    m.objsen = -1;
    m.obj = {4, -1};
    m.rows = {{0, 3}};
    m.sense = "L";
    m.rhs = {1};
    m.lb = {-1, -2};
    m.ub = {-1, 0};
    ASSERT_EQ(f.load(m), 0);
    use_concurrent(f.env(), 2);
    QVRsetintparam(f.env(), QVR_PARAM_PREIND, 1);
    QVRsetintparam(f.env(), QVR_PARAM_ADVIND, 0);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
        EXPECT_NEAR(objective(f.env(), f.lp), -2.0, 1e-12);
    }
}

// Each outcome of presolve takes the race where it takes the dual simplex: a verdict presolve
// reaches (infeasible, or the problem solved whole) stands without a solve, a problem left
// "infeasible or unbounded" is settled on the problem itself, and a reduced problem is solved
// and carried back. The race used to drop presolve's infeasible verdict and race the whole
// problem, and to solve again a problem presolve had solved.
TEST(Concurrent, PresolveOutcomesAsForTheDual) {
    if (processors() < 2) GTEST_SKIP() << "needs two processors";
    struct Case {
        const char *name;
        DenseLp lp;
        int stat;
        bool decided;   // presolve settles it: no iteration of any method
    };
    std::vector<Case> cases;
    {
        DenseLp m;   // x - y + z >= 1 and -x + y - z >= 1 cannot both hold
        m.obj = {1, 1, 1};
        m.rows = {{1, -1, 1}, {-1, 1, -1}};
        m.sense = "GG";
        m.rhs = {1, 1};
        cases.push_back({"infeasible", m, 3, true});
    }
    {
        DenseLp m;   // min w with w free in no row, y = 5 for y in [0, 1]
        m.obj = {1, 0};
        m.rows = {{0, 1}};
        m.sense = "E";
        m.rhs = {5};
        m.lb = {-1e20, 0};
        m.ub = {1e20, 1};
        cases.push_back({"infeasible or unbounded: infeasible", m, 3, false});
    }
    cases.push_back({"infeasible or unbounded: unbounded", unbounded_three_by_three(), 2, false});
    {
        DenseLp m;   // max 4x - y, 3y <= 1, x fixed at -1, -2 <= y <= 0
        m.objsen = -1;
        m.obj = {4, -1};
        m.rows = {{0, 3}};
        m.sense = "L";
        m.rhs = {1};
        m.lb = {-1, -2};
        m.ub = {-1, 0};
        cases.push_back({"solved whole", m, 1, true});
    }
    {
        DenseLp m = two_by_two();   // with z fixed at 1 in the first row
        m.obj.push_back(1);
        m.rows[0].push_back(1);
        m.rows[1].push_back(0);
        m.lb = {0, 0, 1};
        m.ub = {1e20, 1e20, 1};
        m.colnames.push_back("z");
        cases.push_back({"reduced", m, 1, false});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpxFixture dual, race;
        for (SpxFixture *f : {&dual, &race}) {
            ASSERT_EQ(f->load(c.lp), 0);
            QVRsetintparam(f->env(), QVR_PARAM_PREIND, 1);
        }
        QVRsetintparam(dual.env(), QVR_PARAM_LPMETHOD, 2);
        use_concurrent(race.env(), 2);
        ASSERT_EQ(QVRlpopt(dual.env(), dual.lp), 0);
        ASSERT_EQ(QVRlpopt(race.env(), race.lp), 0);
        EXPECT_EQ(QVRgetstat(dual.env(), dual.lp), c.stat);
        EXPECT_EQ(QVRgetstat(race.env(), race.lp), c.stat);
        if (c.stat == 1) {
            EXPECT_NEAR(objective(race.env(), race.lp), objective(dual.env(), dual.lp), 1e-9);
        }
        if (c.stat == 2) {
            std::vector<double> z(c.lp.obj.size());
            ASSERT_EQ(QVRgetray(race.env(), race.lp, z.data()), 0);
            expect_unbounded_ray(c.lp, z);
        }
        if (c.decided) {
            EXPECT_EQ(QVRgetitcnt(dual.env(), dual.lp), 0);
            EXPECT_EQ(QVRgetitcnt(race.env(), race.lp), 0);
            EXPECT_EQ(QVRgetbaritcnt(race.env(), race.lp), 0);
        }
    }
}

// Bounds that contradict each other end every thread infeasible before any basis exists, so
// no thread wins: the call still ends with the infeasible status, with presolve or without,
// when concurrent is asked for and when the automatic choice races.
TEST(Concurrent, NoThreadWithABasisStillGivesTheStatus) {
    if (processors() < 2) GTEST_SKIP() << "needs two processors";
    DenseLp m;   // min x, x <= 5, 0 <= x <= -2
    m.obj = {1};
    m.rows = {{1}};
    m.sense = "L";
    m.rhs = {5};
    m.lb = {0};
    m.ub = {-2};
    for (int method : {6, 0})
        for (int preind : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "LPMETHOD " << method << " PREIND " << preind);
            SpxFixture f;
            ASSERT_EQ(f.load(m), 0);
            use_concurrent(f.env(), 2);
            QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, method);
            QVRsetintparam(f.env(), QVR_PARAM_PREIND, preind);
            ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
            EXPECT_EQ(QVRgetstat(f.env(), f.lp), 3);
        }
}

// A winner stopped by the iteration limit leaves its status; too many environments are
// refused before any thread starts.
TEST(Concurrent, LimitsAndThreadCount) {
    if (processors() < 2) GTEST_SKIP() << "needs two processors";
    {
        SpxFixture f;
        ASSERT_EQ(load_wide_lp(f.env(), f.lp, 30, 20), 0);
        use_concurrent(f.env(), 2);
        QVRsetintparam(f.env(), QVR_PARAM_BARCROSSALG, -1);
        QVRsetintparam(f.env(), QVR_PARAM_ITLIM, 3);
        ASSERT_EQ(QVRlpopt(f.env(), f.lp), 0);
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 10);
        int itlim = 0;
        QVRgetintparam(f.env(), QVR_PARAM_ITLIM, &itlim);
        EXPECT_EQ(itlim, 3);
    }
    {
        SpxFixture f;
        ASSERT_EQ(f.load(two_by_two()), 0);
        QVRsetintparam(f.env(), QVR_PARAM_THREADS, 2);
        int status = 0;
        std::vector<QVRENVptr> clones;
        for (int i = 0; i < 3; ++i) clones.push_back(QVRparenv(f.env(), &status));
        ASSERT_EQ(status, 0);
        EXPECT_EQ(QVRconcurrentopt(f.env(), clones.data(), f.lp, 3), 1020);
        EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1020: Thread limit exceeded.\n");
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 0);
        // Two caller-made environments race as they are set.
        QVRsetintparam(clones[0], QVR_PARAM_LPMETHOD, 2);
        QVRsetintparam(clones[1], QVR_PARAM_LPMETHOD, 1);
        EXPECT_EQ(QVRconcurrentopt(f.env(), clones.data(), f.lp, 2), 0);
        EXPECT_NEAR(objective(f.env(), f.lp), 1.4, 1e-12);
        for (QVRENVptr &c : clones) QVRfreeparenv(f.env(), &c);
    }
}

// The race on a generated multicommodity-flow LP of 12k rows: the dual solves it in a small
// part of the time the barrier needs for its first factorisation, whose factor of about 8
// million nonzeros is inherent to the model (ordered by minimum degree, the quickest, so that
// the barrier is inside that factorisation when the dual wins). The barrier sees the winner's
// stop there and the race returns with the dual's answer; the barrier's copy ends aborted
// before its first iteration, none of its factorisations finished.
TEST(Concurrent, BarrierStopsInsideItsFactorisationWhenTheDualWins) {
    if (processors() < 2) GTEST_SKIP() << "needs two processors";
    const int nodes = flow_lp_nodes(12000, 8);
    SpxFixture dual, race;
    for (SpxFixture *f : {&dual, &race}) {
        QVRsetintparam(f->env(), QVR_PARAM_PREIND, 1);
        ASSERT_EQ(load_flow_lp(f->env(), f->lp, nodes, 8), 0);
    }
    ASSERT_EQ(QVRdualopt(dual.env(), dual.lp), 0);
    ASSERT_EQ(QVRgetstat(dual.env(), dual.lp), 1);
    QVRsetintparam(race.env(), QVR_PARAM_THREADS, 2);
    Capture barrier_log;   // outlives the clones
    int status = 0;
    QVRENVptr clones[2] = {QVRparenv(race.env(), &status), QVRparenv(race.env(), &status)};
    ASSERT_EQ(status, 0);
    QVRsetintparam(clones[0], QVR_PARAM_LPMETHOD, 2);
    QVRsetintparam(clones[1], QVR_PARAM_LPMETHOD, 4);
    QVRsetintparam(clones[1], QVR_PARAM_BARTHREADS, 1);
    QVRsetintparam(clones[1], QVR_PARAM_BARORDER, 1);
    QVRsetintparam(clones[1], QVR_PARAM_BARDISPLAY, 2);   // a line per factorisation
    QVRCHANNELptr res = nullptr;
    QVRgetchannels(clones[1], &res, nullptr, nullptr, nullptr);
    QVRaddfuncdest(clones[1], res, &barrier_log, Capture::sink);
    EXPECT_EQ(QVRconcurrentopt(race.env(), clones, race.lp, 2), 0);
    EXPECT_EQ(QVRgetstat(race.env(), race.lp), 1);
    EXPECT_EQ(QVRgetmethod(race.env(), race.lp), 2);
    const double want = objective(dual.env(), dual.lp);
    EXPECT_NEAR(objective(race.env(), race.lp), want, 1e-9 * std::fabs(want));
    // The barrier clone holds its copy of the problem after the race.
    Problem *copy = nullptr;
    for (OwnedObject *o = clones[1]->owned; o; o = o->next)
        if (o->kind == OWNED_PROBLEM) copy = static_cast<Problem *>(o->object);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(QVRgetstat(clones[1], copy), 13);
    EXPECT_EQ(QVRgetbaritcnt(clones[1], copy), 0);
    EXPECT_EQ(barrier_log.all().find("s for iteration ("), std::string::npos)
        << barrier_log.all();
    for (QVRENVptr &c : clones) QVRfreeparenv(race.env(), &c);
}

// min -x0 - x1 with x0 - x1 + x2 >= 1, x0 + x1 + x2 >= 2, -x0 + x1 >= 1, x >= 0 is unbounded;
// the dual shows it with 3 iterations that find a feasible point. Raced by the dual alone, the
// final solve from the winner's basis finds its feasible point from the one the winner found:
// the count stays the winner's 3 and the ray checks.
TEST(Concurrent, FinalSolveOfAnUnboundedLpDoesNotSearchForAFeasiblePointAgain) {
    const DenseLp lp = unbounded_three_by_three();
    SpxFixture f;
    ASSERT_EQ(f.load(lp), 0);
    int status = 0;
    QVRENVptr clone = QVRparenv(f.env(), &status);
    ASSERT_EQ(status, 0);
    QVRsetintparam(clone, QVR_PARAM_LPMETHOD, 2);
    EXPECT_EQ(QVRconcurrentopt(f.env(), &clone, f.lp, 1), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 2);
    EXPECT_EQ(QVRgetitcnt(f.env(), f.lp), 3);
    std::vector<double> z(3);
    ASSERT_EQ(QVRgetray(f.env(), f.lp, z.data()), 0);
    expect_unbounded_ray(lp, z);
    QVRfreeparenv(f.env(), &clone);
}

// The generated wide LP with three more columns whose sum moves no row and lowers the cost:
// unbounded, and presolve keeps a reduced problem on which the dual's phase 1 ends with dual
// infeasibilities, so that the dual searches for a feasible point. Raced by the dual alone,
// the winner searched on the reduced problem; the final solve on the caller's problem does not
// search again (that would about double the count of the dual alone), and its ray checks
// against the model: every bounded column and every row keeps its side, the cost falls.
TEST(Concurrent, FinalSolveAfterPresolveDoesNotSearchForAFeasiblePointAgain) {
    const double obj[3] = {-1, 0, 0}, lb[3] = {0, 0, 0}, ub[3] = {1e20, 1e20, 1e20};
    const int beg[3] = {0, 5, 10};
    const int ind[19] = {5, 23, 24, 49, 71, 6, 14, 47, 49, 87, 5, 6, 14, 23, 24, 47, 49, 71, 87};
    const double val[19] = {4, 3, 4, 1, 2, -1, -4, -2, -3, -1, -4, 1, 4, -3, -4, 2, 2, -2, 1};
    int counts[2] = {0, 0};
    for (int raced : {0, 1}) {
        SpxFixture f;
        ASSERT_EQ(load_wide_lp(f.env(), f.lp, 100, 5), 0);
        ASSERT_EQ(QVRaddcols(f.env(), f.lp, 3, 19, obj, beg, ind, val, lb, ub, nullptr), 0);
        QVRsetintparam(f.env(), QVR_PARAM_PREIND, 1);
        if (raced) {
            int status = 0;
            QVRENVptr clone = QVRparenv(f.env(), &status);
            ASSERT_EQ(status, 0);
            QVRsetintparam(clone, QVR_PARAM_LPMETHOD, 2);
            EXPECT_EQ(QVRconcurrentopt(f.env(), &clone, f.lp, 1), 0);
            QVRfreeparenv(f.env(), &clone);
        } else {
            ASSERT_EQ(QVRdualopt(f.env(), f.lp), 0);
        }
        ASSERT_EQ(QVRgetstat(f.env(), f.lp), 2);
        counts[raced] = QVRgetitcnt(f.env(), f.lp);
        const int n = QVRgetnumcols(f.env(), f.lp), m = QVRgetnumrows(f.env(), f.lp);
        const int nz = QVRgetnumnz(f.env(), f.lp);
        std::vector<double> z(n), c(n), l(n), u(n), rhs(m), a(nz), az(m, 0.0);
        std::vector<int> cb(n), ci(nz);
        std::vector<char> sense(m);
        int got = 0, surplus = 0;
        ASSERT_EQ(QVRgetray(f.env(), f.lp, z.data()), 0);
        QVRgetobj(f.env(), f.lp, c.data(), 0, n - 1);
        QVRgetlb(f.env(), f.lp, l.data(), 0, n - 1);
        QVRgetub(f.env(), f.lp, u.data(), 0, n - 1);
        QVRgetsense(f.env(), f.lp, sense.data(), 0, m - 1);
        ASSERT_EQ(QVRgetcols(f.env(), f.lp, &got, cb.data(), ci.data(), a.data(), nz, &surplus, 0, n - 1), 0);
        double cz = 0.0, zmax = 0.0;
        for (int j = 0; j < n; ++j) zmax = std::max(zmax, std::fabs(z[j]));
        ASSERT_GT(zmax, 0.0);
        for (int j = 0; j < n; ++j) {
            const double v = z[j] / zmax;
            cz += c[j] * v;
            EXPECT_TRUE(l[j] <= -1e20 || v >= -1e-9) << "column " << j;
            EXPECT_TRUE(u[j] >= 1e20 || v <= 1e-9) << "column " << j;
            for (int k = cb[j]; k < (j + 1 < n ? cb[j + 1] : got); ++k) az[ci[k]] += a[k] * v;
        }
        EXPECT_LT(cz, -1e-9);
        for (int i = 0; i < m; ++i) {
            EXPECT_TRUE(sense[i] == 'L' || az[i] >= -1e-9) << "row " << i;
            EXPECT_TRUE(sense[i] == 'G' || az[i] <= 1e-9) << "row " << i;
        }
    }
    EXPECT_LT(counts[1], counts[0] + counts[0] / 2);
}

// Each thread needs an environment of its own: a clone named twice, or the caller's own
// environment among the clones, is refused before any thread starts and nothing is solved;
// two distinct clones then race as usual.
TEST(Concurrent, CloneNamedTwiceOrTheCallerAmongTheClonesIsRefused) {
    if (processors() < 2) GTEST_SKIP() << "needs two processors";
    SpxFixture f;
    ASSERT_EQ(load_wide_lp(f.env(), f.lp, 20, 10), 0);
    QVRsetintparam(f.env(), QVR_PARAM_THREADS, 2);
    int status = 0;
    QVRENVptr a = QVRparenv(f.env(), &status), b = QVRparenv(f.env(), &status);
    ASSERT_EQ(status, 0);
    QVRsetintparam(a, QVR_PARAM_LPMETHOD, 2);
    QVRsetintparam(b, QVR_PARAM_LPMETHOD, 1);
    const std::vector<std::vector<QVRENVptr>> refused = {{a, a}, {f.env(), a}, {b, f.env()}, {f.env()}};
    for (std::vector<QVRENVptr> clones : refused) {
        f.t.errors.lines.clear();
        EXPECT_EQ(QVRconcurrentopt(f.env(), clones.data(), f.lp, (int)clones.size()), 1003);
        EXPECT_EQ(f.t.errors.all().rfind("QOVRA Error  1003: ", 0), 0u) << f.t.errors.all();
        EXPECT_EQ(QVRgetstat(f.env(), f.lp), 0);
    }
    std::vector<QVRENVptr> clones = {a, b};
    EXPECT_EQ(QVRconcurrentopt(f.env(), clones.data(), f.lp, 2), 0);
    EXPECT_EQ(QVRgetstat(f.env(), f.lp), 1);
    QVRfreeparenv(f.env(), &a);
    QVRfreeparenv(f.env(), &b);
}

// A callback that asks the optimiser to stop once it has been called `stop_at` times; the
// race calls it from several threads.
struct StopAfter {
    std::atomic<int> calls{0};
    int stop_at = 0;
    static int fn(QVRENVptr, void *, int, void *handle) {
        StopAfter *s = static_cast<StopAfter *>(handle);
        return s->calls.fetch_add(1) + 1 >= s->stop_at ? 1 : 0;
    }
};

// One caller thread's fixed sequence on its own environment: small random LPs solved by the
// dual, the primal, the barrier and the race (asked for, and as the automatic choice), with
// presolve on and off, some stopped by the callback and resumed, a refused parameter on the
// error channel and the log in a file of its own. Returns what the sequence saw: statuses,
// objectives (of the race only when optimal, as its winner may differ), the log of each solve
// that no race touched, and the error texts.
std::string caller_sequence(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    SpxFixture f;
    FILE *log = std::tmpfile();
    QVRsetlogfile(f.env(), log);
    QVRsetintparam(f.env(), QVR_PARAM_SIMDISPLAY, 1);
    std::ostringstream seen;
    for (int model = 0; model < 8; ++model) {
        DenseLp m;
        const int n = pick(2, 6), rows = pick(1, 5);
        m.objsen = pick(0, 1) ? 1 : -1;
        for (int j = 0; j < n; ++j) {
            m.obj.push_back(pick(-4, 4));
            m.lb.push_back(pick(0, 2) ? 0 : pick(-3, 0));
            m.ub.push_back(pick(0, 3) ? pick(1, 5) : 1e20);
        }
        for (int i = 0; i < rows; ++i) {
            m.rows.emplace_back();
            for (int j = 0; j < n; ++j) m.rows.back().push_back(pick(0, 1) ? 0 : pick(-3, 4));
            m.sense += "LLGE"[pick(0, 3)];
            m.rhs.push_back(m.sense.back() == 'L' ? pick(0, 8) : pick(-2, 3));
        }
        if (f.load(m)) return "load failed";
        bool raced = false;
        for (int solve = 0; solve < 3; ++solve) {
            const int method = std::vector<int>{1, 2, 4, 6, 0}[pick(0, 4)];
            QVRsetintparam(f.env(), QVR_PARAM_LPMETHOD, method);
            QVRsetintparam(f.env(), QVR_PARAM_THREADS, method == 6 || method == 0 ? 2 : 1);
            QVRsetintparam(f.env(), QVR_PARAM_PREIND, pick(0, 1));
            StopAfter stop;
            stop.stop_at = pick(0, 2) ? 0 : pick(1, 3);
            if (stop.stop_at) {
                QVRsetlpcallbackfunc(f.env(), StopAfter::fn, &stop);
                QVRlpopt(f.env(), f.lp);
                QVRsetlpcallbackfunc(f.env(), nullptr, nullptr);
            }
            raced = raced || method == 6 || method == 0 || stop.stop_at;
            f.results.lines.clear();
            const int code = QVRlpopt(f.env(), f.lp);
            const int stat = QVRgetstat(f.env(), f.lp);
            double obj = 0.0;
            QVRgetobjval(f.env(), f.lp, &obj);
            seen << model << ':' << code << '/' << stat;
            if (stat == 1 || !raced) seen << '/' << std::setprecision(raced ? 9 : 17) << obj;
            seen << ' ';
            if (!raced)
                for (const std::string &line : f.results.lines)
                    if (line.find("time") == std::string::npos) seen << line;   // clocks vary
        }
        EXPECT_EQ(QVRsetintparam(f.env(), QVR_PARAM_ITLIM, -1), QVRERR_PARAM_TOO_SMALL);
        seen << '\n';
    }
    QVRsetlogfile(f.env(), nullptr);
    std::fclose(log);
    return seen.str() + f.t.errors.all();
}

// Callers on several threads, each with its own environment, see exactly what each sees
// alone: nothing the environments share (parameter tables, error texts, channels, log
// files, the race's locks and stop cells) leaks between them.
TEST(Concurrent, CallersOnSeparateThreadsSeeWhatTheySeeAlone) {
    const std::filesystem::path here = std::filesystem::current_path();
    char tmpl[] = "/tmp/concXXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    std::filesystem::current_path(dir);   // the race's clone logs go here
    constexpr int kCallers = 3;
    std::vector<std::string> alone(kCallers), together(kCallers);
    for (int k = 0; k < kCallers; ++k) alone[k] = caller_sequence(101 + k);
    std::vector<std::thread> callers;
    for (int k = 0; k < kCallers; ++k)
        callers.emplace_back([&together, k] { together[k] = caller_sequence(101 + k); });
    for (std::thread &c : callers) c.join();
    for (int k = 0; k < kCallers; ++k) EXPECT_EQ(together[k], alone[k]) << "caller " << k;
    std::filesystem::current_path(here);
    std::filesystem::remove_all(dir);
}

}  // namespace
