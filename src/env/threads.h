// Threads and locks: the one parallel runner of the library, the environment lock, the
// thread-service table a host may install in place of the library's own threads and locks,
// and the small spin primitives shared across threads.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "qovra.h"

struct Environment;

typedef QVRThreadTaskFn ThreadTaskFn;

// A recursive mutual-exclusion lock: the thread that holds it may enter it again; each enter
// is paired with a leave. Lives inside its owner; crit_init before use, crit_delete after.
struct CritSection {
    pthread_mutex_t mutex;   // recursive; valid between crit_init and crit_delete
};
void crit_init(CritSection *cs);
void crit_delete(CritSection *cs);
void crit_enter(CritSection *cs);
void crit_leave(CritSection *cs);

// The environment lock: exists only while set up for more than one thread.
struct EnvLock {
    CritSection section;   // valid while the environment's lock_thread_count > 1
};

// One task of a parallel run.
struct ThreadTask {
    ThreadTaskFn fn;       // the task function
    int32_t index;         // 0..n-1
    void *argument;        // passed to fn
    pthread_t thread;      // valid only when has_thread is 1
    int32_t has_thread;    // 1 when a thread was started for the task; 0 for tasks run inline
    const int32_t *gate;   // a started task waits until *gate is 1 (all starts tried); NULL
                           // for tasks run on the calling thread
    int32_t started;       // atomic: set to 1 by the task (holding section) before it calls fn
    CritSection section;   // held by the task while fn runs; the joiner waits on it
    int32_t result;        // what fn returned
};

// Starts a thread that runs thr_task_body(task): 0 on success. Tests replace it to make
// thread starts fail; the runner must then still run every task.
extern int (*thr_start_thread)(ThreadTask *task);
int thr_start_thread_default(ThreadTask *task);

// Allocates the zeroed task records of a run of n tasks; NULL when they cannot be allocated
// (the run then goes on with one thread). Tests replace it to force that road.
extern ThreadTask *(*thr_alloc_tasks)(int n);

// The lock of a clone environment of a parallel run is its parent's while the parent's is set
// up for more than one thread.
void thr_lock_init(Environment *env, int n);
void thr_lock_free(Environment *env);
void thr_lock_enter(Environment *env);
void thr_lock_leave(Environment *env);

// Runs fn(args[i]) for i = 0..n-1, task 0 on the calling thread, the others on new threads;
// returns when all have returned. A task whose thread cannot be started runs on the calling
// thread after task 0. The result is 0, or the run slot's result with a thread-service table,
// or task 0's result when no task records could be allocated (every task then runs in turn).
int thr_run_parallel(Environment *env, ThreadTaskFn fn, int n, void **args);
// Threads of the last run that did start (task 0's calling thread included); at least 1.
int thr_running_count(Environment *env);
void thr_task_body(ThreadTask *task);

// Busy-waits with the processor's pause hint while *flag is 0.0 (an atomic acquire load).
void thr_spin_while_equal(const double *flag);
// Stores value into a flag polled by thr_spin_while_equal (a release store).
void thr_flag_store(double *flag, double value);
void thr_pause();
// One step of a wait loop: a pause for the first steps, then a yield of the processor.
void thr_backoff(int *spins);

// Processors of the machine, at most limit, at least 1.
int thr_processor_count(int limit);
// Kinds of thr_threads_for.
enum ThreadKind : int32_t {
    THREADS_UNLIMITED = 0,
    THREADS_LP = 1,
    THREADS_BARRIER = 2,
    THREADS_MIP = 3,
};
// Threads an optimiser of the given kind may use, at most the environment's thread limit.
int thr_threads_for(Environment *env, int kind);

// A spin lock on an int shared across threads: 0 free, 1 held. thr_lock_word returns word.
int *thr_lock_word(int *word);
void thr_unlock_word(int *word);
