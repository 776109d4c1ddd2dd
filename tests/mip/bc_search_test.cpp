// The search on two and four threads: the optima of the serial search, the report and clone
// logs, limits and callbacks that end the run, unique node numbers when some threads fail to
// start, and the runner's fallback to one thread. The suite's name keeps it in the
// ThreadSanitizer run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../env/data_dir.h"
#include "env/env.h"
#include "env/threads.h"
#include "knapsack_model.h"
#include "milp_fixture.h"
#include "mip/mip_context.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "qovra.h"
#include "in_temp_dir.h"

namespace {

bool enough_processors() { return std::thread::hardware_concurrency() >= 2; }

#define REQUIRE_PROCESSORS()                                                  \
    if (!enough_processors()) GTEST_SKIP() << "fewer than 2 processors here"

constexpr int kFamilies[] = {QVR_PARAM_CLIQUES,   QVR_PARAM_COVERS,    QVR_PARAM_FLOWCOVERS,
                             QVR_PARAM_IMPLBD,    QVR_PARAM_GUBCOVERS, QVR_PARAM_FRACCUTS,
                             QVR_PARAM_FLOWPATHS, QVR_PARAM_MIRCUTS,   QVR_PARAM_DISJCUTS,
                             QVR_PARAM_LOCALCOVERS};

// max sum v x over a correlated knapsack of items binaries. Plain: best-bound selection without
// cuts, probing or heuristics, which keeps many nodes open for several threads.
struct Knapsack : Milp {
    explicit Knapsack(int items, bool plain = false) : Milp() {
        QVRfreeprob(t.env, &lp);
        lp = correlated_knapsack(t.env, items);
        set(QVR_PARAM_MIPTHREADS, 1);
        set(QVR_PARAM_PREIND, 0);
        if (!plain) return;
        for (int p : kFamilies) set(p, -1);
        set(QVR_PARAM_NODESEL, 1);
        set(QVR_PARAM_VARSEL, 1);
        set(QVR_PARAM_HEURFREQ, -1);
        set(QVR_PARAM_PROBE, -1);
    }
};

// max the sum of six binaries subject to twice their sum <= 7: optimum 3.
Milp six_binaries() {
    return Milp(-1, std::vector<double>(6, 1.0), {std::vector<double>(6, 2.0)}, "L", {7},
                "BBBBBB");
}

// A small general-integer model: max 5x + 4y + 3z, 2x + 3y + z <= 5.5, 4x + y + 2z <= 11.3,
// 3x + 4y + 2z <= 8.7, x, y, z integer in [0, 10].
Milp general_integers() {
    return Milp(-1, {5, 4, 3}, {{2, 3, 1}, {4, 1, 2}, {3, 4, 2}}, "LLL", {5.5, 11.3, 8.7}, "III",
                {0, 0, 0}, {10, 10, 10});
}

// The serial search's answer for a model, and the run on n threads.
template <class Make>
void same_optimum(Make make, int threads, const char *what) {
    SCOPED_TRACE(testing::Message() << what << " on " << threads << " threads");
    auto serial = make();
    ASSERT_EQ(serial.solve(), 0);
    auto parallel = make();
    parallel.set(QVR_PARAM_MIPTHREADS, threads);
    ASSERT_EQ(parallel.solve(), 0);
    EXPECT_EQ(parallel.status(), serial.status());
    EXPECT_NEAR(parallel.objective(), serial.objective(),
                1e-9 * (1 + std::fabs(serial.objective())));
    EXPECT_EQ(parallel.ctx()->nodes_left, 0);
    EXPECT_NE(parallel.results.all().find("\nRoot node processing (before b&c):\n"),
              std::string::npos);
}

struct PublicMilp : Milp {
    bool loaded = false;
    explicit PublicMilp(const std::string &name) {
        const std::string path = test_data_dir() + "/miplib3/" + name + ".mps.gz";
        loaded = file_exists(path) && QVRreadcopyprob(t.env, lp, path.c_str(), nullptr) == 0;
        set(QVR_PARAM_MIPDISPLAY, 2);
    }
};

}  // namespace

TEST(BcParallelSearch, ThreadsGiveTheSerialOptima) {
    REQUIRE_PROCESSORS();
    for (int threads : {2, 4}) {
        same_optimum([] {
            Milp m = six_binaries();
            m.set(QVR_PARAM_COVERS, -1);   // solved by branching, not by a root cut
            m.set(QVR_PARAM_FRACCUTS, -1);
            m.set(QVR_PARAM_MIPDISPLAY, 2);
            return m;
        }, threads, "six binaries");
        same_optimum([] {
            Milp m = general_integers();
            m.set(QVR_PARAM_MIPDISPLAY, 2);
            return m;
        }, threads, "general integers");
        same_optimum([] {
            Knapsack k(40, true);
            k.set(QVR_PARAM_MIPDISPLAY, 2);
            return k;
        }, threads, "knapsack");
    }
}

TEST(BcParallelSearch, PublicModelsReachTheirOptima) {
    REQUIRE_PROCESSORS();
    const std::string dir = test_data_dir() + "/miplib3";
    if (!file_exists(dir + "/optimal.tsv")) GTEST_SKIP() << "no public models in " << dir;
    const auto table = read_optimal_table(dir + "/optimal.tsv");
    for (const char *name : {"p0033", "flugpl", "lseu", "mod008", "p0201", "stein27", "vpm2"}) {
        for (int threads : {2, 4}) {
            SCOPED_TRACE(testing::Message() << name << " on " << threads << " threads");
            PublicMilp m(name);
            ASSERT_TRUE(m.loaded);
            m.set(QVR_PARAM_MIPTHREADS, threads);
            m.set(QVR_PARAM_EPGAP, 1e-9);
            ASSERT_EQ(m.solve(), 0);
            EXPECT_TRUE(m.status() == 101 || m.status() == 102) << m.status();
            const double z = std::stod(table.at(name));
            EXPECT_NEAR(m.objective(), z, 1e-6 * (1.0 + std::fabs(z)));
            EXPECT_NE(m.results.all().find("Parallel b&c, " + std::to_string(threads) +
                                           " threads:\n"),
                      std::string::npos);
        }
    }
}

TEST(BcParallelSearch, ReportAndDisplayFive) {
    REQUIRE_PROCESSORS();
    Knapsack k(30);
    k.set(QVR_PARAM_MIPTHREADS, 2);
    k.set(QVR_PARAM_MIPDISPLAY, 2);
    ASSERT_EQ(k.solve(), 0);
    const std::string out = k.results.all();
    const size_t root = out.find("\nRoot node processing (before b&c):\n");
    const size_t par = out.find("Parallel b&c, 2 threads:\n");
    ASSERT_NE(root, std::string::npos);
    ASSERT_NE(par, std::string::npos);
    EXPECT_LT(root, par);
    EXPECT_NE(out.find("Total (root+branch&cut)     = ", par), std::string::npos);
    EXPECT_TRUE(k.warnings.all().empty()) << k.warnings.all();

    // Display 5 logs as 3, warns once, and reads 5 afterwards; no report under display 1.
    Knapsack five(30);
    five.set(QVR_PARAM_MIPTHREADS, 2);
    five.set(QVR_PARAM_MIPDISPLAY, 5);
    ASSERT_EQ(five.solve(), 0);
    const std::string warned = five.warnings.all();
    const std::string line = "Subproblem optimization logging appears only in clone logs.\n";
    EXPECT_NE(warned.find(line), std::string::npos);
    EXPECT_EQ(warned.find(line, warned.find(line) + 1), std::string::npos);
    int display = 0;
    QVRgetintparam(five.env(), QVR_PARAM_MIPDISPLAY, &display);
    EXPECT_EQ(display, 5);
    EXPECT_DOUBLE_EQ(five.objective(), k.objective());

    Knapsack quiet(30);
    quiet.set(QVR_PARAM_MIPTHREADS, 2);
    quiet.set(QVR_PARAM_MIPDISPLAY, 1);
    ASSERT_EQ(quiet.solve(), 0);
    EXPECT_EQ(quiet.results.all().find("Parallel b&c"), std::string::npos);
}

TEST(BcParallelSearch, CloneLogsOnlyWithALogFile) {
    REQUIRE_PROCESSORS();
    InTempDir here;
    {
        Knapsack k(20);
        k.set(QVR_PARAM_MIPTHREADS, 2);
        ASSERT_EQ(k.solve(), 0);
        EXPECT_TRUE(here.dir.entries().empty());
    }
    Knapsack k(20);
    k.set(QVR_PARAM_MIPTHREADS, 2);
    FILE *log = std::fopen("run.log", "w");
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(QVRsetlogfile(k.env(), log), 0);
    ASSERT_EQ(k.solve(), 0);
    QVRsetlogfile(k.env(), nullptr);
    std::fclose(log);
    for (int j = 0; j < 2; ++j) {
        const std::string name = "clone" + std::to_string(j) + ".log";
        const std::string text = InTempDir::read(name.c_str());
        const std::string head = "\nLog for 'knapsack' Clone_" + std::to_string(j) + " (V" +
                                 k.env()->version + ") ";
        EXPECT_EQ(text.rfind(head, 0), 0u) << name << ": " << text;
    }
    EXPECT_TRUE(InTempDir::read("clone2.log").empty());
}

namespace {

// Sleeps a millisecond at every stop test, so that a search lasts past a short time limit;
// with stop_after >= 0 asks for a stop at that many calls.
struct Slow {
    std::mutex m;
    int calls = 0;
    int stop_after = -1;
    int sleep_ms = 1;
};

int slow_search(QVRENVptr, void *, int, void *handle) {
    Slow *s = static_cast<Slow *>(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(s->sleep_ms));
    std::lock_guard<std::mutex> hold(s->m);
    ++s->calls;
    return s->stop_after >= 0 && s->calls > s->stop_after ? 1 : 0;
}

// Fails with 1006 at the first call on thread 1.
int fail_on_thread_one(QVRENVptr env, void *cbdata, int wherefrom, void *, int *action) {
    *action = 0;
    int thread = -1;
    EXPECT_EQ(QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_MY_THREAD_NUM,
                                 &thread),
              0);
    return thread == 1 ? QVRERR_CALLBACK : 0;
}

}  // namespace

TEST(BcParallelSearch, LimitsAndCallbacksEndEveryThread) {
    REQUIRE_PROCESSORS();
    for (int threads : {2, 4}) {
        SCOPED_TRACE(threads);
        {
            // A time limit reached in the parallel phase: 107 with an incumbent, else 108.
            Knapsack k(60, true);
            k.set(QVR_PARAM_MIPTHREADS, threads);
            k.set(QVR_PARAM_MIPDISPLAY, 2);
            k.set(QVR_PARAM_TILIM, 0.5);
            Slow s;
            s.sleep_ms = 2;
            ASSERT_EQ(QVRsetmipcallbackfunc(k.env(), slow_search, &s), 0);
            ASSERT_EQ(k.solve(), 0);
            EXPECT_TRUE(k.status() == 107 || k.status() == 108) << k.status();
            EXPECT_NE(k.results.all().find("Parallel b&c"), std::string::npos);
            EXPECT_GT(k.ctx()->nodes_left, 0);
        }
        {
            // A node limit stops the threads with every open node kept: the continued run
            // reaches the serial optimum.
            Knapsack serial(40, true);
            ASSERT_EQ(serial.solve(), 0);
            Knapsack k(40, true);
            k.set(QVR_PARAM_MIPTHREADS, threads);
            k.set(QVR_PARAM_NODELIM, 30);
            ASSERT_EQ(k.solve(), 0);
            EXPECT_TRUE(k.status() == 105 || k.status() == 106) << k.status();
            EXPECT_GT(k.ctx()->nodes_left, 0);
            k.set(QVR_PARAM_NODELIM, 2100000000);
            ASSERT_EQ(k.solve(), 0);
            EXPECT_EQ(k.status(), serial.status());
            EXPECT_DOUBLE_EQ(k.objective(), serial.objective());
        }
        {
            // The informational callback asks for a stop after some nodes: 113 or 114.
            Knapsack k(40, true);
            k.set(QVR_PARAM_MIPTHREADS, threads);
            Slow s;
            s.sleep_ms = 0;
            s.stop_after = 60;
            ASSERT_EQ(QVRsetmipcallbackfunc(k.env(), slow_search, &s), 0);
            ASSERT_EQ(k.solve(), 0);
            EXPECT_TRUE(k.status() == 113 || k.status() == 114) << k.status();
        }
        {
            // A cut callback failing on one thread ends the run with its code and the hint.
            Knapsack k(40, true);
            k.set(QVR_PARAM_MIPTHREADS, threads);
            ASSERT_EQ(QVRsetcutcallbackfunc(k.env(), fail_on_thread_one, nullptr), 0);
            EXPECT_EQ(k.solve(), QVRERR_CALLBACK);
            EXPECT_NE(k.results.all().find(
                          "\nThere may be further error information in the clone logs.\n"),
                      std::string::npos);
        }
    }
}

namespace {

// Every node the search branches on, by sequence number, with the thread that saw it.
struct Seen {
    std::mutex m;
    std::vector<int> numbers;
};

int record_node(QVRENVptr env, void *cbdata, int wherefrom, void *handle, int, int, int, int,
                const double *, const int *, const int *, const char *, const int *,
                int *action) {
    *action = 0;
    int seq = -1;
    EXPECT_EQ(QVRgetcallbacknodeinfo(env, cbdata, wherefrom, 0, QVR_CALLBACK_INFO_NODE_SEQNUM,
                                     &seq),
              0);
    Seen *s = static_cast<Seen *>(handle);
    std::lock_guard<std::mutex> hold(s->m);
    s->numbers.push_back(seq);
    return 0;
}

int refuse_thread_one(ThreadTask *task) {
    return task->index == 1 ? -1 : thr_start_thread_default(task);
}
int refuse_every_thread(ThreadTask *) { return -1; }
ThreadTask *no_tasks(int) { return nullptr; }

struct RunnerSeams {
    ~RunnerSeams() {
        thr_start_thread = thr_start_thread_default;
        thr_alloc_tasks = saved;
    }
    ThreadTask *(*saved)(int) = thr_alloc_tasks;
};

}  // namespace

// Node numbers stay unique on every thread count and when threads fail to start (the started
// ones number among themselves); without task records one thread runs the search alone.
TEST(BcParallelSearch, NodeNumbersAndRunnerFallbacks) {
    REQUIRE_PROCESSORS();
    Knapsack serial(30, true);
    ASSERT_EQ(serial.solve(), 0);
    struct Case {
        const char *what;
        int threads;
        int (*start)(ThreadTask *);
        ThreadTask *(*alloc)(int);
    } cases[] = {
        {"2 threads", 2, thr_start_thread_default, nullptr},
        {"4 threads", 4, thr_start_thread_default, nullptr},
        {"thread 1 of 3 not started", 3, refuse_thread_one, nullptr},
        {"no thread started", 4, refuse_every_thread, nullptr},
        {"no task records", 4, thr_start_thread_default, no_tasks},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunnerSeams seams;
        thr_start_thread = c.start;
        if (c.alloc) thr_alloc_tasks = c.alloc;
        Knapsack k(30, true);
        k.set(QVR_PARAM_MIPTHREADS, c.threads);
        k.set(QVR_PARAM_MIPDISPLAY, 2);
        Seen seen;
        ASSERT_EQ(QVRsetbranchcallbackfunc(k.env(), record_node, &seen), 0);
        ASSERT_EQ(k.solve(), 0);
        EXPECT_EQ(k.status(), serial.status());
        EXPECT_DOUBLE_EQ(k.objective(), serial.objective());
        EXPECT_GT(seen.numbers.size(), 10u);
        std::set<int> unique(seen.numbers.begin(), seen.numbers.end());
        EXPECT_EQ(unique.size(), seen.numbers.size());
        if (c.alloc) {
            EXPECT_NE(k.warnings.all().find("Failed to allocate threads - proceeding with one "
                                            "thread.\n"),
                      std::string::npos);
        }
    }
}

namespace {

// Pseudo-costs read at every node of every thread while the threads raise them.
struct CostReads {
    std::mutex m;
    int reads = 0, failed = 0, bad = 0, measured = 0;
};

int read_costs(QVRENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    *action = 0;
    double up[40], down[40];
    const int status = QVRgetcallbackpseudocosts(env, cbdata, wherefrom, up, down, 0, 39);
    CostReads *c = static_cast<CostReads *>(handle);
    std::lock_guard<std::mutex> hold(c->m);
    ++c->reads;
    if (status) {
        ++c->failed;
        return 0;
    }
    for (int j = 0; j < 40; ++j) {
        c->bad += !(std::isfinite(up[j]) && up[j] >= 0.0 && std::isfinite(down[j]) &&
                    down[j] >= 0.0);
        c->measured += up[j] != 0.01 || down[j] != 0.01;
    }
    return 0;
}

}  // namespace

// A callback reads the pseudo-costs while the threads of a pseudo-cost search raise them: every
// read succeeds with usable costs, measured ones among them, and the optimum stays the serial
// one.
TEST(BcParallelSearch, PseudoCostsReadWhileThreadsRaiseThem) {
    REQUIRE_PROCESSORS();
    auto make = [] {
        Knapsack k(40, true);
        k.set(QVR_PARAM_VARSEL, 2);
        return k;
    };
    Knapsack serial = make();
    ASSERT_EQ(serial.solve(), 0);
    for (int threads : {2, 4}) {
        SCOPED_TRACE(threads);
        Knapsack k = make();
        k.set(QVR_PARAM_MIPTHREADS, threads);
        CostReads c;
        ASSERT_EQ(QVRsetcutcallbackfunc(k.env(), read_costs, &c), 0);
        ASSERT_EQ(k.solve(), 0);
        EXPECT_EQ(k.status(), serial.status());
        EXPECT_NEAR(k.objective(), serial.objective(), 1e-9 * (1 + std::fabs(serial.objective())));
        EXPECT_GT(c.reads, 10);
        EXPECT_EQ(c.failed, 0);
        EXPECT_EQ(c.bad, 0);
        EXPECT_GT(c.measured, 0);
    }
}

// Sub-MIP heuristics on the search threads: RINS at every node, the node sub-MIP of hidden
// 2064 and polishing after each new incumbent (hidden 2065) run on each thread's own node
// problem and environment, without holding the other threads up, and the search keeps the
// serial optimum. The root finds no incumbent here, so every polish follows a solution a
// search thread found.
TEST(BcParallelSearch, SubMipsOnEveryThread) {
    REQUIRE_PROCESSORS();
    struct Case {
        int param;
        int kind;   // the sub-MIP the switch runs
    };
    const Case cases[] = {{QVR_PARAM_RINSHEUR, SUBMIP_RINS},
                          {2064, SUBMIP_NODE_KEEP},
                          {2065, SUBMIP_POLISH}};
    for (const Case &c : cases)
        for (int threads : {2, 4}) {
            SCOPED_TRACE(testing::Message() << c.param << " on " << threads << " threads");
            auto make = [&c] {
                Knapsack k(30, true);
                k.set(c.param, 1);
                return k;
            };
            Knapsack serial = make();
            ASSERT_EQ(serial.solve(), 0);
            Knapsack parallel = make();
            parallel.set(QVR_PARAM_MIPTHREADS, threads);
            ASSERT_EQ(parallel.solve(), 0);
            EXPECT_EQ(parallel.status(), serial.status());
            EXPECT_NEAR(parallel.objective(), serial.objective(),
                        1e-9 * (1 + std::fabs(serial.objective())));
            EXPECT_GT(parallel.ctx()->heur.submip_runs[c.kind], 0);
        }
}
