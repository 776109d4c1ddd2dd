// The parts of the parallel search that stand alone: node numbering across threads, the idle
// wait, clone logs, the display settings of a run and its timing report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "../env/capture.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/bc_parallel.h"
#include "mip/mip.h"
#include "mip/mip_thread.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "search_records.h"
#include "mip_fixture.h"
#include "mip/mip_context.h"
#include "mip/tree.h"
#include "qovra.h"
#include "in_temp_dir.h"
#include "temp_dir.h"

namespace {

// The expected return value is base rounded up to a multiple of n, and thread j starts at that
// value plus j. Since each thread then steps by n, its numbers all leave remainder j when divided
// by n, so two threads can never meet.
TEST(BcParallel, NodeBasesRoundUpAndInterleave) {
    struct Case {
        // For example, 7 with 2 threads rounds up to 8 and 10 with 4 threads to 12, while 8 with 2
        // and 0 with 3 are multiples already and stay as they are.
        int base, n, rounded;
    } cases[] = {{7, 2, 8}, {8, 2, 8}, {1, 4, 4}, {0, 3, 0}, {5, 1, 5}, {10, 4, 12}};
    for (const Case &c : cases) {
        // Four entries cover the largest n in the table; a case with more threads needs a larger
        // array.
        int bases[4] = {};
        EXPECT_EQ(mip_bc_node_bases(c.base, c.n, bases), c.rounded) << c.base << "/" << c.n;
        // Every thread advancing by n from its base: no number is handed out twice.
        std::set<int> seen;
        for (int j = 0; j < c.n; ++j) {
            EXPECT_EQ(bases[j], c.rounded + j);
            // The second member of insert's result is false for a number already in the set, so a
            // clash within the first 50 steps of any two threads fails here.
            for (int k = 0; k < 50; ++k) EXPECT_TRUE(seen.insert(bases[j] + k * c.n).second);
        }
    }
    int bases[2];
    mip_bc_node_bases(7, 2, bases);
    EXPECT_EQ(bases[0] + 2, 10);   // thread 0: 8, 10, 12 ...
    EXPECT_EQ(bases[1] + 2, 11);   // thread 1: 9, 11, 13 ...
}

// A tree with nothing in it, for the wait to watch.
struct EmptyTree {
    ActiveNodeSet set{};
    BbTree tree{};
    MipContext ctx{};
    // The context points to the tree and the tree to the set inside the same object, so a copy
    // would still point into the original. The test changes the members directly and the wait sees
    // them through ctx.
    EmptyTree() {
        tree.set = &set;
        ctx.tree = &tree;
    }
};

// Each wait below has exactly one reason to end. A wait that overlooks its reason shows up as a
// hanging test, not as a failed expectation.
TEST(BcParallel, WaitEndsOnStopOrWork) {
    EmptyTree e;
    int stop = 1;
    mip_bc_wait_work(&stop, &e.ctx);   // already stopped: returns at once

    stop = 0;
    // The store may land before or during the wait, and the wait has to return in both orders. It
    // is atomic because the waiting thread may be reading the flag at the same moment.
    std::thread stopper([&] { __atomic_store_n(&stop, 1, __ATOMIC_RELEASE); });
    mip_bc_wait_work(&stop, &e.ctx);
    // Joining first makes the plain reset of stop that follows free of a race with the helper
    // thread.
    stopper.join();

    stop = 0;
    // With stop back at 0, only the open node count can end this wait.
    std::thread in_memory([&] { __atomic_store_n(&e.set.count, 1, __ATOMIC_RELEASE); });
    mip_bc_wait_work(&stop, &e.ctx);
    in_memory.join();

    // The count returns to 0 so that the nodes on disk are the only work left to notice.
    e.set.count = 0;
    std::thread on_disk([&] { __atomic_store_n(&e.tree.disk_nodes, 3, __ATOMIC_RELEASE); });
    mip_bc_wait_work(&stop, &e.ctx);
    on_disk.join();
    // Finding work must leave the stop flag untouched.
    EXPECT_EQ(stop, 0);
}

TEST(BcParallel, CloneLogsOnlyWithParentLog) {
    // The log names used here are relative, so the files land in this temporary directory and its
    // entry list shows whether any was created.
    InTempDir here;
    TestEnv t;
    ASSERT_EQ(env_make_clones(t.env, 2), 0);
    // A parent without a log file is no error: the call still returns 0 and creates nothing.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(mip_bc_clone_log(t.env, t.env->clones[k], "p", k), 0);
    EXPECT_TRUE(here.dir.entries().empty());
    env_free_clones(t.env);

    FILE *log = std::fopen("run.log", "w");
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(QVRsetlogfile(t.env, log), 0);
    ASSERT_EQ(env_make_clones(t.env, 2), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(mip_bc_clone_log(t.env, t.env->clones[k], "knap", k), 0);
        msg_print(t.env->clones[k]->chan_log, "thread %d line\n", k);
    }
    env_free_clones(t.env);   // closes the clone logs
    for (int k = 0; k < 2; ++k) {
        const std::string name = "clone" + std::to_string(k) + ".log";
        const std::string text = InTempDir::read(name.c_str());
        // The header is compared only up to the version and the closing bracket; what follows it
        // on the line is left unchecked.
        const std::string head = "\nLog for 'knap' Clone_" + std::to_string(k) + " (V" +
                                 t.env->version + ") ";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_NE(text.find("thread " + std::to_string(k) + " line\n"), std::string::npos);
    }
    // A second run appends to the same files.
    ASSERT_EQ(env_make_clones(t.env, 1), 0);
    EXPECT_EQ(mip_bc_clone_log(t.env, t.env->clones[0], "knap", 0), 0);
    env_free_clones(t.env);
    const std::string twice = InTempDir::read("clone0.log");
    // The second search starts one character past the first match, so it succeeds only if the file
    // holds two headers. A file truncated by the second run would hold one.
    EXPECT_NE(twice.find("Clone_0", twice.find("Clone_0") + 1), std::string::npos);
    // The environment lets go of the log before the test closes it, so it never keeps a closed
    // FILE pointer.
    QVRsetlogfile(t.env, nullptr);
    std::fclose(log);
}

TEST(BcParallel, DisplayFiveShowsThreeInTheRunOnly) {
    CapturedEnv c;
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_MIPDISPLAY, 5), 0);
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_SIMDISPLAY, 2), 0);
    // The run options are a copy of the environment's settings, here 5 and 2. The call below
    // changes the copy, and the later reads from the environment prove that the user's values
    // stay.
    RunOptions run = run_options_current(c.env);
    mip_bc_display_options(c.env, &run);
    EXPECT_EQ(run.mip.mipdisplay, 3);
    EXPECT_EQ(run.lp.simdisplay, 0);
    // Comparing the whole warning text also proves that the line is issued just once.
    EXPECT_EQ(c.warnings.all(), "Subproblem optimization logging appears only in clone logs.\n");
    int mipdisplay = 0, simdisplay = 0;
    QVRgetintparam(c.env, QVR_PARAM_MIPDISPLAY, &mipdisplay);
    QVRgetintparam(c.env, QVR_PARAM_SIMDISPLAY, &simdisplay);
    EXPECT_EQ(mipdisplay, 5);
    EXPECT_EQ(simdisplay, 2);

    // Any other display level is left alone, without a warning.
    c.warnings.lines.clear();
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_MIPDISPLAY, 4), 0);
    run = run_options_current(c.env);
    mip_bc_display_options(c.env, &run);
    EXPECT_EQ(run.mip.mipdisplay, 4);
    EXPECT_EQ(run.lp.simdisplay, 2);
    EXPECT_TRUE(c.warnings.lines.empty());
}

TEST(BcParallel, TimingReport) {
    ResultsEnv r;
    // Critical times are summed, 0.25 + 0.5 = 0.75, but spin times are averaged over the threads,
    // (1.0 + 2.0) / 2 = 1.50. The total adds only the root and parallel times, 1.5 + 3.25 = 4.75.
    const double critical[2] = {0.25, 0.5}, spin[2] = {1.0, 2.0};
    mip_bc_report(r.env, 2, BcTimes{1.5, 3.25, critical, spin});
    EXPECT_EQ(r.results.all(),
              "\nRoot node processing (before b&c):\n"
              "  Real     time             =    1.50\n"
              "Parallel b&c, 2 threads:\n"
              "  Real     time             =    3.25\n"
              "  Critical time (total)     =    0.75\n"
              "  Spin     time (average)   =    1.50\n"
              "                              -------\n"
              "Total (root+branch&cut)     =    4.75 sec.\n");
}

// A thread's clone: its node problem is a copy in the clone environment, its thread record
// has the parent's resolved settings with lists and buffers of its own, its work record the
// parent's encoding layout.
TEST(BcParallel, ThreadCloneOwnsItsRecords) {
    MipModel m("BIC", {1, -2, 3}, {0, 0, 0}, {1, 5, 4});
    Environment *env = m.t.env;
    Problem *lp = m.lp;
    MipContext *ctx = nullptr;
    MipThread *th = nullptr;
    Problem *node_lp = nullptr;
    attach_search_records(env, lp, nullptr, &ctx, &th, &node_lp);
    // The parent's work record has to exist before its order array is filled below and before the
    // clone is compared with it.
    ASSERT_EQ(mip_work_create(lp), 0);
    th->varsel = 3;
    th->epgap = 0.25;
    th->start_ticks = 42.0;
    th->nodes_done = 17;   // state of the parent's search, not copied
    int priority[3] = {5, 0, 1};
    th->col_priority = alloc_array<int>(3);
    for (int j = 0; j < 3; ++j) th->col_priority[j] = priority[j];
    // The order array has one entry more than cols, hence the <=. The descending pattern makes a
    // clone with an array merely zeroed or numbered upwards fail the comparison.
    for (int j = 0; j <= lp->mip->work->cols; ++j) lp->mip->work->order[j] = 3 - j;

    ASSERT_EQ(env_make_clones(env, 2), 0);
    // The second clone is used, and its index 1 is also the last argument of the call that builds
    // the thread's records.
    Environment *ce = env->clones[1];
    Problem *clone_lp = nullptr;
    MipData *clone = nullptr;
    ASSERT_EQ(mip_make_thread_clone(env, lp, ce, &clone_lp, &clone, 1), 0);
    ASSERT_NE(clone_lp, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone_lp->env, ce);
    EXPECT_EQ(clone_lp->type, node_lp->type);
    EXPECT_EQ(clone_lp->owner, node_lp->owner);
    EXPECT_EQ(clone_lp->data->cols, node_lp->data->cols);
    EXPECT_EQ(clone_lp->data->rows, node_lp->data->rows);

    const MipThread *c = clone->thread;
    EXPECT_EQ(c->varsel, 3);
    EXPECT_EQ(c->epgap, 0.25);
    EXPECT_EQ(c->start_ticks, 42.0);
    EXPECT_EQ(c->threads, th->threads);
    EXPECT_EQ(c->nodes_done, 0);
    EXPECT_EQ(c->seq_stride, 1);
    EXPECT_EQ(c->best_candidate, -1);
    EXPECT_TRUE(c->x && c->node_bounds && c->undo[0] && c->scratch && c->col_priority);
    // Equal contents are not enough: each thread writes to its own buffers, so the pointers must
    // differ from the parent's.
    EXPECT_NE(c->x, th->x);
    EXPECT_NE(c->scratch, th->scratch);
    EXPECT_NE(c->col_priority, th->col_priority);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(c->col_priority[j], priority[j]);
    EXPECT_EQ(c->col_direction, nullptr);
    EXPECT_EQ(c->row_wt_down, nullptr);   // the parent has none yet

    const MipWork *w = clone->work;
    EXPECT_EQ(w->cols, lp->mip->work->cols);
    EXPECT_NE(w->order, lp->mip->work->order);
    EXPECT_NE(w->bounds, lp->mip->work->bounds);
    for (int j = 0; j <= w->cols; ++j) EXPECT_EQ(w->order[j], 3 - j);

    // Without a log file on the parent no clone log exists.
    EXPECT_EQ(ce->lp_settings->logfile, nullptr);
    // The order of release matters: this call still reads range_end from the clone's problem, and
    // that problem is in turn freed through the clone environment, which therefore goes last.
    mip_clone_mipdata_free(&clone, clone_lp->data->range_end);
    EXPECT_EQ(clone, nullptr);
    lp_free_model_problem(ce, &clone_lp);
    env_free_clones(env);
}

}  // namespace
