/*
 * Checks that an LP callback and its handle read back as registered and can be cleared, and that a
 * stop request follows a caller-owned int registered by address. No optimiser runs here, so
 * stop_now is compared but not called.
 */
#include <gtest/gtest.h>

#include "capture.h"
#include "env/callbacks.h"
#include "env/env.h"

static int stop_now(QVRENVptr, void *, int, void *) { return 1; }

TEST(Callbacks, LpCallbackRegistrationAndStopCell) {
    TestEnv t;
    int handle = 7;
    EXPECT_EQ(QVRsetlpcallbackfunc(t.env, stop_now, &handle), 0);
    QVRLpCallbackFn fn = nullptr;
    void *h = nullptr;
    EXPECT_EQ(QVRgetlpcallbackfunc(t.env, &fn, &h), 0);
    EXPECT_EQ(fn, &stop_now);
    EXPECT_EQ(h, &handle);
    EXPECT_EQ(QVRgetlpcallbackfunc(t.env, nullptr, nullptr), 0);
    EXPECT_EQ(QVRsetlpcallbackfunc(t.env, nullptr, nullptr), 0);
    EXPECT_EQ(QVRgetlpcallbackfunc(t.env, &fn, &h), 0);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(QVRsetlpcallbackfunc(nullptr, stop_now, nullptr), 1002);
    EXPECT_EQ(QVRgetlpcallbackfunc(nullptr, &fn, &h), 1002);
    EXPECT_TRUE(t.errors.lines.empty());

    int cell = 0;
    EXPECT_EQ(cb_stop_requested(t.env), 0);
    // The cell is registered while 0 and set to 1 afterwards, so the later 1 can come only from
    // reading the caller's int again.
    EXPECT_EQ(cb_set_stop_flag(t.env, &cell), 0);
    EXPECT_EQ(cb_stop_requested(t.env), 0);
    cell = 1;
    EXPECT_EQ(cb_stop_requested(t.env), 1);
    EXPECT_EQ(cb_set_stop_flag(t.env, nullptr), 0);
    EXPECT_EQ(cb_stop_requested(t.env), 0);
    EXPECT_EQ(cb_set_stop_flag(nullptr, &cell), 1002);
}
