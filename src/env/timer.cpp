#include "env/timer.h"

#include <time.h>

#include <atomic>

#include "env/env.h"
#include "env/settings.h"

namespace {
// The origin as a 64-bit word so that "not yet read" cannot collide with a counter value.
constexpr uint64_t kNoOrigin = UINT64_MAX;
std::atomic<uint64_t> g_origin{kNoOrigin};
}  // namespace

uint32_t timer_counter_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                  static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

double timer_precise_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double timer_seconds_between(uint32_t origin, uint32_t now) {
    return static_cast<uint32_t>(now - origin) * 0.001;
}

double timer_ticks_seconds() {
    uint64_t origin = g_origin.load(std::memory_order_acquire);
    if (origin == kNoOrigin) {
        // The first reading in the process fixes the origin; of several threads racing here
        // exactly one stores it and the others take the stored value.
        uint64_t first = timer_counter_ms();
        if (g_origin.compare_exchange_strong(origin, first, std::memory_order_acq_rel))
            origin = first;
    }
    // Read after the origin is known, so no reading can precede it.
    return timer_seconds_between(static_cast<uint32_t>(origin), timer_counter_ms());
}

double timer_elapsed_cpu() { return timer_ticks_seconds(); }

double timer_elapsed(Environment *env) {
    if (env->lp_settings->clocktype == 1) return timer_elapsed_cpu();
    return timer_ticks_seconds();
}
