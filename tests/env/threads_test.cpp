/*
 * Checks the threading layer: the parallel runner, the environment lock, the replaceable hook
 * table, the choice of thread counts, and the word lock and spin wait that need no environment.
 * Tasks receive their data as void pointers to records owned by the test, which reads them after
 * the threads are done. The lock tests update a plain counter from several threads, so a lock that
 * lets two in shows up as a wrong total. Starting a thread goes through the global pointer
 * thr_start_thread, which the runner test swaps to count or refuse starts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "env/env.h"
#include "env/settings.h"
#include "env/threads.h"
#include "qovra.h"

namespace {

// GoogleTest builds a new fixture for each test, so lock state, hooks and settings do not carry
// over from one to the next.
struct EnvFixture : ::testing::Test {
    Environment *env = nullptr;
    void SetUp() override {
        int status = 0;
        env = QVRopenQOVRA(&status);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override {
        // The pointer is global, not part of the environment. Without this reset a later test
        // would start its threads through the replacement left behind by an earlier one.
        thr_start_thread = thr_start_thread_default;
        QVRcloseQOVRA(&env);
    }
};

struct CallRecord {
    std::atomic<int> calls{0};
    // Not atomic: the task writes it, and the test reads it only after the runner has returned,
    // which relies on the runner waiting for its tasks.
    std::thread::id thread;
    std::atomic<bool> finished{false};
};

int record_call(void *arg) {
    CallRecord *r = static_cast<CallRecord *>(arg);
    r->thread = std::this_thread::get_id();
    // The delay exposes a runner that returns too early, because finished would still be false
    // when the test looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r->calls.fetch_add(1);
    r->finished = true;
    return 7;
}

std::atomic<int> g_starts{0};
int counting_start(ThreadTask *task) {
    g_starts.fetch_add(1);
    return thr_start_thread_default(task);
}
// Refuses to start the threads of tasks 2 and 3, as when the system runs out of threads.
int failing_start(ThreadTask *task) {
    // A nonzero result tells the runner that no thread was started, so it has to run the task
    // itself.
    if (task->index >= 2) return 11;
    return thr_start_thread_default(task);
}

TEST_F(EnvFixture, RunnerCallsEveryTaskOnceAndWaitsForAll) {
    struct Case {
        const char *name;
        int n;
        int (*start)(ThreadTask *);
        int expect_running;
        int expect_inline;   // tasks run on the calling thread
    };
    // The calling thread takes task 0 itself, so n tasks need n - 1 starts. When the starts for
    // tasks 2 and 3 fail, those two also run on the calling thread: 3 inline, and only 2 threads
    // at work.
    const Case cases[] = {
        {"one task, no thread", 1, counting_start, 1, 1},
        {"four tasks", 4, counting_start, 4, 1},
        {"two thread starts fail", 4, failing_start, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_starts = 0;
        thr_start_thread = c.start;
        // The vectors get their full size at once and never grow, so the record addresses stored
        // in args stay valid.
        std::vector<CallRecord> rec(c.n);
        std::vector<void *> args(c.n);
        for (int i = 0; i < c.n; ++i) args[i] = &rec[i];
        // The runner reports its own result, 0, and not the 7 that the tasks return.
        EXPECT_EQ(thr_run_parallel(env, record_call, c.n, args.data()), 0);
        int inline_count = 0;
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(rec[i].calls.load(), 1) << "task " << i;
            EXPECT_TRUE(rec[i].finished.load()) << "task " << i;
            if (rec[i].thread == std::this_thread::get_id()) ++inline_count;
        }
        EXPECT_EQ(rec[0].thread, std::this_thread::get_id());
        EXPECT_EQ(inline_count, c.expect_inline);
        EXPECT_EQ(thr_running_count(env), c.expect_running);
        // failing_start does not touch g_starts, so the count means something only for the other
        // cases.
        if (c.start == counting_start) {
            EXPECT_EQ(g_starts.load(), c.n - 1);
        }
    }
}

// inside is the number of threads between enter and leave. A thread that finds it nonzero on the
// way in has met another one there and adds to overlaps.
struct LockShared {
    Environment *env;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    long counter = 0;   // guarded by the environment lock only
};

int hammer_lock(void *arg) {
    LockShared *s = static_cast<LockShared *>(arg);
    for (int k = 0; k < 20000; ++k) {
        thr_lock_enter(s->env);
        thr_lock_enter(s->env);   // the holder may enter again
        if (s->inside.fetch_add(1) != 0) s->overlaps.fetch_add(1);
        // A plain read and write: if two threads got in together, updates would be lost and the
        // total would fall short of 80000.
        s->counter += 1;
        s->inside.fetch_sub(1);
        // Two enters need two leaves. With only one, the lock would stay held and the other
        // threads would wait forever.
        thr_lock_leave(s->env);
        thr_lock_leave(s->env);
    }
    return 0;
}

TEST_F(EnvFixture, EnvironmentLockExcludesOtherThreads) {
    LockShared shared;
    shared.env = env;
    // Has to come before the tasks start, with the number of threads that will compete; the free
    // follows once the runner has waited for them.
    thr_lock_init(env, 4);
    void *args[4] = {&shared, &shared, &shared, &shared};
    thr_run_parallel(env, hammer_lock, 4, args);
    thr_lock_free(env);
    EXPECT_EQ(shared.overlaps.load(), 0);
    EXPECT_EQ(shared.counter, 4 * 20000);
    EXPECT_EQ(env->lock_thread_count, 0);
}

TEST_F(EnvFixture, OneThreadLockNeverBlocks) {
    // With a count of one, enter does not exclude anybody. If it did, join would hang, because
    // this thread leaves the lock only after the join.
    thr_lock_init(env, 1);
    thr_lock_enter(env);   // held here; another thread must still pass
    std::atomic<bool> passed{false};
    std::thread other([&] {
        thr_lock_enter(env);
        thr_lock_leave(env);
        passed = true;
    });
    other.join();
    thr_lock_leave(env);
    thr_lock_free(env);
    EXPECT_TRUE(passed.load());
}

struct HookLog {
    ThreadHook table;   // first, so the slots can find the log
    int init = 0, free = 0, enter = 0, leave = 0, run = 0;
    std::vector<void *> seen;
};
// Works only for a table that is the first member of a HookLog, where both share one address;
// never pass it a standalone ThreadHook.
HookLog *log_of(ThreadHook *t) { return reinterpret_cast<HookLog *>(t); }

TEST_F(EnvFixture, InstalledTableReceivesEveryThreadService) {
    HookLog log;
    // The slots are plain function pointers, so the lambdas cannot capture anything and reach the
    // log through the table pointer they are given.
    log.table.init_lock = [](ThreadHook *t) { log_of(t)->init++; };
    log.table.free_lock = [](ThreadHook *t) { log_of(t)->free++; };
    log.table.enter_lock = [](ThreadHook *t) { log_of(t)->enter++; };
    log.table.leave_lock = [](ThreadHook *t) { log_of(t)->leave++; };
    // Runs the tasks one after another on the calling thread. The 42 must come back from
    // thr_run_parallel unchanged, which shows that the table's result is passed on.
    log.table.run = [](ThreadHook *t, QVRThreadTaskFn fn, int n, void **args) {
        HookLog *l = log_of(t);
        l->run++;
        for (int i = 0; i < n; ++i) {
            l->seen.push_back(args[i]);
            fn(args[i]);
        }
        return 42;
    };
    EXPECT_EQ(QVREsetJNI(env, &log.table), &log.table);

    thr_lock_init(env, 1);   // one thread: no lock to set up, but enter/leave still go out
    thr_lock_enter(env);
    thr_lock_leave(env);
    thr_lock_free(env);
    EXPECT_EQ(log.init, 0);
    EXPECT_EQ(log.free, 0);
    EXPECT_EQ(log.enter, 1);
    EXPECT_EQ(log.leave, 1);

    thr_lock_init(env, 2);
    thr_lock_free(env);
    EXPECT_EQ(log.init, 1);
    EXPECT_EQ(log.free, 1);

    CallRecord rec[3];
    void *args[3] = {&rec[0], &rec[1], &rec[2]};
    EXPECT_EQ(thr_run_parallel(env, record_call, 3, args), 42);
    EXPECT_EQ(log.run, 1);
    EXPECT_EQ(log.seen, std::vector<void *>(args, args + 3));
    // The count is the number of tasks handed to the table, even though this one ran them all on a
    // single thread.
    EXPECT_EQ(thr_running_count(env), 3);

    // A child environment inherits the table.
    int status = 0;
    Environment *child = QVRparenv(env, &status);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->thread_hook, &log.table);
    QVRfreeparenv(env, &child);

    EXPECT_EQ(QVREsetJNI(nullptr, &log.table), &log.table);   // no handle: nothing stored
    // Installing null brings the built-in services back, so enter stops counting. It also leaves
    // no pointer to the local log in the environment when TearDown closes it.
    EXPECT_EQ(QVREsetJNI(env, nullptr), nullptr);
    int before = log.enter;
    thr_lock_init(env, 2);
    thr_lock_enter(env);
    thr_lock_leave(env);
    thr_lock_free(env);
    EXPECT_EQ(log.enter, before);
}

TEST_F(EnvFixture, ThreadsForKindFallsBackToThreadsAndRespectsLimit) {
    struct Case {
        int threads, mip, bar, limit, kind, expect;
    };
    // A nonzero count for the kind beats the general one, and the limit caps the result: threads
    // 2, mip 4, limit 3 gives 3. Zero falls back to threads, THREADS_UNLIMITED takes the limit
    // itself, and the unknown kind 9 gives 1.
    const Case cases[] = {
        {2, 0, 0, 100, THREADS_MIP, 2},     {2, 4, 0, 100, THREADS_MIP, 4},
        {2, 4, 0, 3, THREADS_MIP, 3},       {2, 0, 0, 100, THREADS_BARRIER, 2},
        {2, 0, 5, 100, THREADS_BARRIER, 5}, {6, 0, 0, 100, THREADS_LP, 6},
        {6, 0, 0, 8, THREADS_UNLIMITED, 8}, {6, 3, 3, 100, 9, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        env->lp_settings->threads = c.threads;
        env->mip_settings->mipthreads = c.mip;
        env->bar_settings->barthreads = c.bar;
        env->thread_limit = c.limit;
        EXPECT_EQ(thr_threads_for(env, c.kind), c.expect);
    }
    // Close to the largest 32-bit int, 2147483647; it must come back exactly, with no smaller cap
    // applied.
    env->thread_limit = 2100000000;
    EXPECT_EQ(thr_threads_for(env, THREADS_UNLIMITED), 2100000000);
}

TEST(Threads, ProcessorCountStaysWithinOneAndLimit) {
    // The lower bound wins over the limit: even a limit of 0 gives one processor.
    EXPECT_EQ(thr_processor_count(0), 1);
    EXPECT_EQ(thr_processor_count(1), 1);
    int n = thr_processor_count(1 << 20);
    EXPECT_GE(n, 1);
    EXPECT_LE(thr_processor_count(2), 2);
}

TEST(Threads, GenericLockWaitsForUnlock) {
    int word = 0;
    // The word is 0 when free and 1 when held, and the call returns the pointer it was given.
    EXPECT_EQ(QVREgeneric_lock(&word), &word);
    EXPECT_EQ(word, 1);
    std::atomic<bool> got{false};
    std::thread other([&] {
        QVREgeneric_lock(&word);
        got = true;
        QVREgeneric_unlock(&word);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // EXPECT, not ASSERT: returning before the join would destroy a joinable thread and end the
    // program. A slow start of the other thread cannot fail this check, since got is then still
    // false.
    EXPECT_FALSE(got.load());
    QVREgeneric_unlock(&word);
    other.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(word, 0);

    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int k = 0; k < 20000; ++k) {
                QVREgeneric_lock(&word);
                counter += 1;
                QVREgeneric_unlock(&word);
            }
        });
    for (auto &w : workers) w.join();
    EXPECT_EQ(counter, 4 * 20000);
}

TEST(Threads, SpinWaitSeesDataPublishedBeforeTheFlag) {
    double flag = 0.0;
    int payload = 0;
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // An ordinary write, so the flag store has to publish it and the spin has to pick it up.
        // Without that ordering the reader could see the flag change and still read 0.
        payload = 99;
        thr_flag_store(&flag, 1.0);
    });
    thr_spin_while_equal(&flag);
    EXPECT_EQ(payload, 99);
    producer.join();
}

}  // namespace
