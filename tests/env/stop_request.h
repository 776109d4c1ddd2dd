// A stop for the stop conditions of long computations: the environment's stop request (made
// at once and withdrawn at scope exit), or a time limit that has already passed.
#pragma once
#include "env/callbacks.h"
#include "env/stop_watch.h"

struct TestStop {
    Environment *env;
    int cell = 1;          // the stop-request cell while the request stands
    StopWatch watch;
    // kind: STOP_ABORTED for the stop request, STOP_TIME_LIMIT for a deadline already passed.
    TestStop(Environment *e, int kind) : env(e) {
        if (kind == STOP_ABORTED) {
            cb_set_stop_flag(env, &cell);
            watch = stop_watch_make(env, 1e75);
        } else {
            watch = stop_watch_make(env, 0.0);
        }
    }
    ~TestStop() { cb_set_stop_flag(env, nullptr); }
    TestStop(const TestStop &) = delete;
    TestStop &operator=(const TestStop &) = delete;
};
