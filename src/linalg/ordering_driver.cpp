// The fill-reducing ordering driver: builds the graph of a matrix through its descriptor,
// runs the ordering engine by the barrier's order method and keeps the best ordering. The
// automatic method orders by minimum degree first; when that ordering still costs more than
// 500 flops per nonzero of the matrix, nested dissection gets further tries with new seeds,
// on one thread or on several that meet twice per stage, while they keep paying off.
//
// The threaded retries never depend on timing: every participant runs exactly one try per
// stage, all of them see the same best measure at the meetings, and of equal measures the
// ordering with the smaller seed stays, so the kept ordering is that of a fixed set of seeds.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "env/channels.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "env/timer.h"
#include "linalg/ordering.h"
#include "qovra.h"

namespace {

constexpr double kNoMeasure = 1e75;
constexpr double kRetryRatio = 500.0;    // flops per nonzero above which dissection is tried
constexpr double kPayOff = 0.9;          // a try pays off when it is at least 10% better
constexpr int kMaxAllowance = 5;

double load_measure(const OrderBest *best) {
    return std::atomic_ref<const double>(best->measure).load(std::memory_order_acquire);
}

int load_int(const int *word) {
    return std::atomic_ref<const int>(*word).load(std::memory_order_acquire);
}

// Failing tries allowed: trunc(b / nnz_lower * 0.001), at most 5.
int retry_allowance(double b, double nnz_lower) {
    double k = b / nnz_lower * 0.001;
    return k >= kMaxAllowance ? kMaxAllowance : static_cast<int>(k);
}

// Each participant adds one and waits until all `target` arrivals of this meeting are in.
void meet(int *stage, int target) {
    std::atomic_ref<int>(*stage).fetch_add(1, std::memory_order_acq_rel);
    while (load_int(stage) < target) thr_pause();
}

const char *method_name(int method) {
    switch (method) {
    case ORDER_AUTOMATIC: return "automatic";
    case ORDER_MIN_DEGREE: return "approximate-min-degree";
    case ORDER_MIN_FILL: return "approximate-min-fill";
    default: return "nested dissection";
    }
}

// Keeps (perm, measure, seed) when it beats *best; of equal measures the smaller seed wins.
void keep_if_better(Environment *env, bool lock, int n, const int *result, double measure,
                    uint32_t seed, int *perm, OrderBest *best) {
    auto better = [&] {
        double b = load_measure(best);
        uint32_t s = std::atomic_ref<const uint32_t>(best->seed).load(std::memory_order_acquire);
        return measure < b || (measure == b && seed < s);
    };
    if (!better()) return;
    if (lock) thr_lock_enter(env);
    if (better()) {   // again under the lock: the pair read above may have been mid-update
        std::copy_n(result, n, perm);
        std::atomic_ref<uint32_t>(best->seed).store(seed, std::memory_order_release);
        std::atomic_ref<double>(best->measure).store(measure, std::memory_order_release);
    }
    if (lock) thr_lock_leave(env);
}

}  // namespace

int fillord_prepare(Environment *env, const OrderDescriptor *desc, int method, bool print,
                    bool lock, uint32_t seed, double start_time, int *perm, double *nnz_lower,
                    OrderBest *best) {
    int n = desc->n;
    int status = 0;
    int64_t total = 0;
    int nnz = 0;
    double measure = 0.0;
    // The four int arrays in one zeroed block (degrees first, n + 1 of them).
    const size_t sn = static_cast<size_t>(n);
    int *degrees = alloc_zeroed<int>(4 * sn + 1);
    int **lists = alloc_zeroed<int *>(sn);
    int *scratch = degrees ? degrees + sn + 1 : nullptr;
    int *marks = degrees ? scratch + sn : nullptr;
    int *result = degrees ? marks + sn : nullptr;
    if (!degrees || !lists) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    status = desc->adjacency(env, desc->source, &total, degrees, lists, scratch, marks);
    if (status) goto done;
    if (nnz_lower) *nnz_lower = n + static_cast<double>(total / 2);
    if (print && fillord_display(env) > 0) {
        msg_print(env->chan_results, "Number of nonzeros in lower triangle of %s = %lld\n",
                  desc->kind == FactorMatrixKind::Normal ? "A*A'" : "Q",
                  static_cast<long long>(total / 2));
        msg_flush_channel(env->chan_results);
    }
    std::fill_n(scratch, n, 0);
    status = fillord_engine(env, n, degrees, lists, method, scratch, seed, result, &nnz,
                            &measure, start_time, desc->stop);
    if (status == 0) keep_if_better(env, lock, n, result, measure, seed, perm, best);
done:
    if (lists)
        for (int v = 0; v < n; ++v) mem_free(&lists[v]);
    mem_free(&lists);
    mem_free(&degrees);
    return status;
}

void fillord_nd_retry(Environment *env, const OrderDescriptor *desc, double start_time,
                      int *perm, double nnz_lower, OrderBest *best) {
    int failing = 0;
    for (uint32_t seed = 1;; ++seed) {
        double b = load_measure(best);
        int allowance = retry_allowance(b, nnz_lower);
        if (fillord_prepare(env, desc, ORDER_NESTED_DISSECTION, false, false, seed, start_time,
                            perm, nullptr, best))
            return;
        if (load_measure(best) > kPayOff * b) ++failing;
        if (failing >= allowance || (seed == 1 && failing == 1)) return;
    }
}

int fillord_nd_worker(void *argument) {
    OrderingTask *task = static_cast<OrderingTask *>(argument);
    OrderingShared *sh = task->shared;
    int t = std::atomic_ref<int>(sh->registered).fetch_add(1, std::memory_order_acq_rel);
    // The gate: task 0 waits until every thread that did start has registered and fixes the
    // participants; a task run later on the calling thread (its thread could not be started)
    // finds the gate open and its number beyond the participants, and does nothing. So every
    // meeting counts threads that are all running, and none waits for ever.
    if (task->index == 0) {
        int running = std::min(thr_running_count(task->env), task->threads);
        while (load_int(&sh->registered) < running) thr_pause();
        sh->participants = running;
        std::atomic_ref<int>(sh->gate).store(1, std::memory_order_release);
    } else {
        while (!load_int(&sh->gate)) thr_pause();
    }
    int s = sh->participants;
    if (t >= s) return 0;
    int failing = 0;
    for (int r = 0; !load_int(&sh->stop); ++r) {
        double b = load_measure(sh->best);
        int k = retry_allowance(b, task->nnz_lower);
        int allowance = (s + k - 1) / s;
        uint32_t seed = static_cast<uint32_t>(t + r * s + 1);
        int status = fillord_prepare(task->env, task->desc, ORDER_NESTED_DISSECTION, false,
                                     true, seed, task->start_time, task->perm, nullptr,
                                     sh->best);
        meet(&sh->stage, (2 * r + 1) * s);
        // Every try of the stage is in: all participants see the same best measure here.
        if (load_measure(sh->best) > kPayOff * b) ++failing;
        if (status || failing >= allowance || (r == 0 && failing == 1))
            std::atomic_ref<int>(sh->stop).store(1, std::memory_order_release);
        meet(&sh->stage, (2 * r + 2) * s);
    }
    return 0;
}

int fillord_order(Environment *env, int *perm, int method, const OrderDescriptor *desc) {
    double start = timer_elapsed(env);
    OrderBest best{kNoMeasure, 0};
    double nnz_lower = 0.0;
    OrderingTask *tasks = nullptr;
    void **args = nullptr;
    int status = fillord_prepare(env, desc, method == ORDER_AUTOMATIC ? ORDER_MIN_DEGREE : method,
                                 true, false, 0, start, perm, &nnz_lower, &best);
    if (status == 0 && method == ORDER_AUTOMATIC) {
        double first = best.measure;
        if (first / nnz_lower > kRetryRatio) {
            int threads = run_bar(env)->bar_order_threads;
            if (threads != 0) threads = std::min(threads, env->thread_limit);
            else threads = std::min(thr_threads_for(env, THREADS_BARRIER), 2);
            if (threads <= 1) {
                fillord_nd_retry(env, desc, start, perm, nnz_lower, &best);
            } else {
                tasks = alloc_zeroed<OrderingTask>(threads);
                args = alloc_zeroed<void *>(threads);
                if (!tasks || !args) {
                    status = QVRERR_NO_MEMORY;
                    goto done;
                }
                OrderingShared shared{};
                shared.best = &best;
                for (int k = 0; k < threads; ++k) {
                    tasks[k] = OrderingTask{env, desc, threads, k, k ? kNoMeasure : start,
                                            perm, nnz_lower, &shared};
                    args[k] = &tasks[k];
                }
                thr_lock_init(env, threads);
                thr_run_parallel(env, fillord_nd_worker, threads, args);
                thr_lock_free(env);
            }
        }
        // A stop seen by a retry ends the ordering: the run it serves stops too.
        status = stop_watch_status(desc->stop);
        if (!status && fillord_display(env) > 0)
            msg_print(env->chan_results, best.measure != first
                                             ? "Using Nested Dissection ordering\n"
                                             : "Using Approximate Minimum Degree ordering\n");
    }
done:
    mem_free(&tasks);
    mem_free(&args);
    if (fillord_display(env) > 0) {
        msg_print(env->chan_results, "Total time for %s ordering = %.2f sec.\n",
                  method_name(method), timer_elapsed(env) - start);
        msg_flush_channel(env->chan_results);
    }
    return status;
}
