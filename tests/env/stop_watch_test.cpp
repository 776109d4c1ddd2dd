// The stop conditions of long computations: what a reading of the watch reports, that a
// poller reads it only once every kStopPollSteps steps, and that a wait on another thread's
// work ends with a stop.
#include <gtest/gtest.h>

#include "capture.h"
#include "env/env.h"
#include "stop_request.h"

namespace {

TEST(StopWatch, ReadingsAndTheirOrder) {
    TestEnv t;
    // No watch, or no stop: never stopped; a deadline far off is no stop either.
    EXPECT_EQ(stop_watch_check(nullptr), STOP_NONE);
    StopWatch calm = stop_watch_make(t.env, 1e75);
    EXPECT_EQ(stop_watch_check(&calm), STOP_NONE);
    StopWatch later = stop_watch_make(t.env, 3600.0);
    EXPECT_EQ(stop_watch_check(&later), STOP_NONE);
    // A deadline already passed is the time limit; a negative time left counts as none left.
    StopWatch past = stop_watch_make(t.env, -5.0);
    EXPECT_EQ(stop_watch_check(&past), STOP_TIME_LIMIT);
    {
        // A stop request wins over a passed deadline, and the first stop seen stays.
        TestStop request(t.env, STOP_ABORTED);
        StopWatch both = stop_watch_make(t.env, 0.0);
        EXPECT_EQ(stop_watch_check(&both), STOP_ABORTED);
        EXPECT_EQ(stop_watch_check(&past), STOP_TIME_LIMIT);
    }
    TestStop limit(t.env, STOP_TIME_LIMIT);
    EXPECT_EQ(stop_watch_status(&limit.watch), STOP_NONE);   // not read yet
    EXPECT_EQ(stop_watch_check(&limit.watch), STOP_TIME_LIMIT);
    EXPECT_EQ(stop_watch_status(&limit.watch), STOP_TIME_LIMIT);
}

TEST(StopWatch, PollsReadTheWatchOncePerIntervalOfSteps) {
    TestEnv t;
    TestStop request(t.env, STOP_ABORTED);
    StopPoll poll = stop_poll_make(&request.watch);
    for (int k = 1; k < kStopPollSteps; ++k) ASSERT_EQ(stop_poll(&poll), STOP_NONE) << k;
    EXPECT_EQ(stop_poll(&poll), STOP_ABORTED);
    // Steps come in any size: a large piece of work reads at once.
    StopWatch fresh = stop_watch_make(t.env, 1e75);
    StopPoll big = stop_poll_make(&fresh);
    EXPECT_EQ(stop_poll(&big, kStopPollSteps - 1), STOP_NONE);
    EXPECT_EQ(stop_poll(&big, 1), STOP_ABORTED);
    StopPoll none = stop_poll_make(nullptr);
    EXPECT_EQ(stop_poll(&none, 1 << 30), STOP_NONE);
}

TEST(StopWatch, WaitForAFlagEndsWithAStop) {
    TestEnv t;
    double flag = 1.0;
    StopWatch calm = stop_watch_make(t.env, 1e75);
    EXPECT_EQ(stop_wait_flag(&flag, &calm), 0);
    flag = 0.0;   // never set: only the stop ends the wait
    TestStop limit(t.env, STOP_TIME_LIMIT);
    ASSERT_EQ(stop_watch_check(&limit.watch), STOP_TIME_LIMIT);
    EXPECT_EQ(stop_wait_flag(&flag, &limit.watch), STOP_TIME_LIMIT);
}

}  // namespace
