/*
 * Latches the first stop that any polling thread sees and hands it to the others. stop_watch_check
 * reads the request and the clock and records the outcome in the watch's status. stop_watch_status
 * and stop_wait_flag read only that status, so a waiting thread gets away only if another one
 * keeps checking.
 */
#include "env/stop_watch.h"

#include <atomic>

#include "env/callbacks.h"
#include "env/threads.h"
#include "env/timer.h"

namespace {

constexpr double kNoDeadline = 1e75;

}  // namespace

StopWatch stop_watch_make(Environment *env, double seconds_left) {
    double deadline = kNoDeadline;
    if (env && seconds_left < kNoDeadline)
        deadline = timer_elapsed(env) + (seconds_left > 0.0 ? seconds_left : 0.0);
    return StopWatch{env, deadline, STOP_NONE};
}

int stop_watch_status(const StopWatch *watch) {
    if (!watch) return STOP_NONE;
    return std::atomic_ref<const int>(watch->status).load(std::memory_order_relaxed);
}

int stop_wait_flag(const double *flag, const StopWatch *watch) {
    for (int spins = 0;;) {
        double v;
        // Acquire pairs with the release store in thr_flag_store: what was written before the flag
        // is visible here.
        __atomic_load(flag, &v, __ATOMIC_ACQUIRE);
        if (v != 0.0) return 0;
        if (int status = stop_watch_status(watch)) return status;
        thr_backoff(&spins);
    }
}

int stop_watch_check(StopWatch *watch) {
    if (!watch || !watch->env) return STOP_NONE;
    int status = stop_watch_status(watch);
    if (status) return status;
    if (cb_stop_requested(watch->env)) status = STOP_ABORTED;
    else if (watch->deadline < kNoDeadline && timer_elapsed(watch->env) >= watch->deadline)
        status = STOP_TIME_LIMIT;
    if (status) {
        int none = STOP_NONE;   // the first stop seen is the one every poller reports
        std::atomic_ref<int>(watch->status)
            .compare_exchange_strong(none, status, std::memory_order_relaxed);
        // Read back because the exchange may have lost: this thread saw 11, but another had
        // already recorded 13.
        status = stop_watch_status(watch);
    }
    return status;
}
