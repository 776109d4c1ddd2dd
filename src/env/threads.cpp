#include "env/threads.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>

#include "env/channels.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"

// The static initializer of a recursive mutex needs no resources, so setting one up cannot
// fail and a lock that was asked for always exists.
void crit_init(CritSection *cs) {
    pthread_mutex_t recursive = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    cs->mutex = recursive;
}

void crit_delete(CritSection *cs) { pthread_mutex_destroy(&cs->mutex); }
void crit_enter(CritSection *cs) { pthread_mutex_lock(&cs->mutex); }
void crit_leave(CritSection *cs) { pthread_mutex_unlock(&cs->mutex); }

void thr_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void thr_backoff(int *spins) {
    // A short wait ends within a few pauses; a long one (the awaited thread has no processor
    // yet, as on a busy machine) hands the processor over instead of spinning against it.
    if (*spins < 64) {
        ++*spins;
        thr_pause();
    } else {
        sched_yield();
    }
}

void thr_lock_init(Environment *env, int n) {
    env->running_thread_count = 0;
    env->lock_thread_count = n;
    if (n <= 1) return;
    if (env->thread_hook)
        env->thread_hook->init_lock(env->thread_hook);
    else
        crit_init(&env->lock.section);
}

void thr_lock_free(Environment *env) {
    if (env->lock_thread_count > 1) {
        if (env->thread_hook)
            env->thread_hook->free_lock(env->thread_hook);
        else
            crit_delete(&env->lock.section);
    }
    env->lock_thread_count = 0;
}

// A clone environment of a parallel run takes its parent's lock while the parent's is set up,
// so code handed a clone serialises with the other threads of the run.
static Environment *lock_owner(Environment *env) {
    Environment *parent = env->parent;
    if (env->lock_thread_count <= 1 && parent && parent->lock_thread_count > 1 &&
        env->thread_number >= 0 && env->thread_number < parent->clone_count &&
        parent->clones[env->thread_number] == env)
        return parent;
    return env;
}

void thr_lock_enter(Environment *env) {
    env = lock_owner(env);
    if (env->thread_hook)
        env->thread_hook->enter_lock(env->thread_hook);
    else if (env->lock_thread_count > 1)
        crit_enter(&env->lock.section);
}

void thr_lock_leave(Environment *env) {
    env = lock_owner(env);
    if (env->thread_hook)
        env->thread_hook->leave_lock(env->thread_hook);
    else if (env->lock_thread_count > 1)
        crit_leave(&env->lock.section);
}

void thr_task_body(ThreadTask *task) {
    // A started thread waits until every start was tried, so the running count it reads is
    // final.
    if (task->gate) {
        int spins = 0;
        while (!__atomic_load_n(task->gate, __ATOMIC_ACQUIRE))
            thr_backoff(&spins);
    }
    crit_enter(&task->section);
    std::atomic_ref<int32_t>(task->started).store(1, std::memory_order_release);
    task->result = task->fn(task->argument);
    crit_leave(&task->section);
}

static void *thr_thread_main(void *arg) {
    thr_task_body(static_cast<ThreadTask *>(arg));
    return nullptr;
}

int thr_start_thread_default(ThreadTask *task) {
    return pthread_create(&task->thread, nullptr, thr_thread_main, task);
}

int (*thr_start_thread)(ThreadTask *task) = thr_start_thread_default;

static void thr_fill_task(ThreadTask *task, ThreadTaskFn fn, int index, void *argument) {
    task->fn = fn;
    task->index = index;
    task->argument = argument;
    task->has_thread = 0;
    task->gate = nullptr;
    task->started = 0;
    task->result = 0;
}

static ThreadTask *thr_alloc_tasks_default(int n) {
    return alloc_zeroed<ThreadTask>(static_cast<size_t>(n));
}
ThreadTask *(*thr_alloc_tasks)(int n) = thr_alloc_tasks_default;

int thr_run_parallel(Environment *env, ThreadTaskFn fn, int n, void **args) {
    if (n <= 0) return 0;
    if (env->thread_hook) {
        env->running_thread_count = n;
        return env->thread_hook->run(env->thread_hook, fn, n, args);
    }
    ThreadTask *tasks = thr_alloc_tasks(n);
    if (!tasks) {
        msg_print(env->chan_warning, "Failed to allocate threads - ");
        msg_print(env->chan_warning, "proceeding with one thread.\n");
        // Every task still runs, one after the other on this thread.
        env->running_thread_count = 1;
        int result = fn(args[0]);
        for (int j = 1; j < n; ++j) fn(args[j]);
        return result;
    }
    env->running_thread_count = n;
    int32_t gate = 0;
    for (int j = 1; j < n; ++j) {
        ThreadTask *t = &tasks[j];
        thr_fill_task(t, fn, j, args[j]);
        t->gate = &gate;
        crit_init(&t->section);
        if (thr_start_thread(t) == 0) {
            t->has_thread = 1;
        } else {
            t->gate = nullptr;
            env->running_thread_count -= 1;
        }
    }
    std::atomic_ref<int32_t>(gate).store(1, std::memory_order_release);
    thr_fill_task(&tasks[0], fn, 0, args[0]);
    crit_init(&tasks[0].section);
    thr_task_body(&tasks[0]);
    // Tasks whose thread could not be started run here, after task 0, so none is lost.
    for (int j = 1; j < n; ++j)
        if (!tasks[j].has_thread) thr_task_body(&tasks[j]);
    // Join in index order. The started flag closes the gap between the thread's start and its
    // entry into the section: once it is set, entering the section waits for fn to return.
    for (int j = 0; j < n; ++j) {
        ThreadTask *t = &tasks[j];
        int spins = 0;
        while (!std::atomic_ref<int32_t>(t->started).load(std::memory_order_acquire))
            thr_backoff(&spins);
        crit_enter(&t->section);
        crit_leave(&t->section);
        if (t->has_thread) pthread_join(t->thread, nullptr);
        crit_delete(&t->section);
    }
    mem_free(&tasks);
    return 0;
}

int thr_running_count(Environment *env) { return env->running_thread_count; }

void thr_spin_while_equal(const double *flag) {
    for (int spins = 0;;) {
        double v;
        __atomic_load(flag, &v, __ATOMIC_ACQUIRE);
        if (v != 0.0) return;
        thr_backoff(&spins);
    }
}

void thr_flag_store(double *flag, double value) {
    __atomic_store(flag, &value, __ATOMIC_RELEASE);
}

int thr_processor_count(int limit) {
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus < 1) cpus = 1;
    if (cpus > limit) cpus = limit;
    return cpus < 1 ? 1 : static_cast<int>(cpus);
}

int thr_threads_for(Environment *env, int kind) {
    int threads;
    switch (kind) {
    case THREADS_UNLIMITED:
        threads = 2100000000;
        break;
    case THREADS_LP:
        threads = env->lp_settings->threads;
        break;
    case THREADS_BARRIER:
        threads = env->bar_settings->barthreads;
        if (threads == 0) threads = env->lp_settings->threads;
        break;
    case THREADS_MIP:
        threads = env->mip_settings->mipthreads;
        if (threads == 0) threads = env->lp_settings->threads;
        break;
    default:
        threads = 1;
        break;
    }
    return threads < env->thread_limit ? threads : env->thread_limit;
}

int *thr_lock_word(int *word) {
    std::atomic_ref<int> w(*word);
    for (;;) {
        int expected = 0;
        if (w.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                    std::memory_order_relaxed))
            return word;
        thr_pause();
    }
}

void thr_unlock_word(int *word) {
    std::atomic_ref<int>(*word).store(0, std::memory_order_release);
}
