#include <gtest/gtest.h>

#include <cstring>

#include "capture.h"
#include "env/env.h"
#include "env/errors.h"

extern "C" int qovra_c_open_close(void);

TEST(Environment, HeaderWorksFromC) { EXPECT_EQ(qovra_c_open_close(), 0); }

TEST(Environment, OpenCloseClearsHandle) {
    int status = -1;
    QVRENVptr env = QVRopenQOVRA(&status);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(QVRversion(env), "9.0.0");
    EXPECT_EQ(QVRcloseQOVRA(&env), 0);
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(QVRversion(env), nullptr);
    EXPECT_EQ(QVRcloseQOVRA(&env), 1002);
    EXPECT_EQ(QVRcloseQOVRA(nullptr), 1002);
    EXPECT_EQ(QVRopenQOVRA(nullptr), nullptr);
}

TEST(Environment, CloseFreesOwnedObjectsOldestFirst) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    QVRCHANNELptr extra = QVRaddchannel(env);
    QVRENVptr child = QVRparenv(env, &status);
    ASSERT_NE(child, nullptr);
    QVRCHANNELptr child_channel = QVRaddchannel(child);
    ASSERT_NE(child_channel, nullptr);
    QVRCHANNELptr extra2 = QVRaddchannel(env);
    ASSERT_NE(extra, nullptr);
    ASSERT_NE(extra2, nullptr);
    // The list holds channel, child, channel in that order; the child owns its own channel.
    const OwnedObject *node = env->owned;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, OWNED_CHANNEL);
    EXPECT_EQ(node->next->kind, OWNED_CHILD_ENV);
    EXPECT_EQ(node->next->next->kind, OWNED_CHANNEL);
    EXPECT_EQ(node->next->next->next, nullptr);
    // Closing frees everything (AddressSanitizer checks for leaks and double frees) and
    // leaves the caller's object handles as they were.
    EXPECT_EQ(QVRcloseQOVRA(&env), 0);
    EXPECT_NE(extra, nullptr);
}

TEST(Environment, ChildCannotBeClosedOrCloned) {
    TestEnv t;
    int status = 0;
    QVRENVptr child = QVRparenv(t.env, &status);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(t.env->child_count, 1);
    EXPECT_EQ(QVRcloseQOVRA(&child), 1021);
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(QVRversion(child), "9.0.0");   // still usable

    Capture child_errors;
    QVRCHANNELptr err = nullptr;
    QVRgetchannels(child, nullptr, nullptr, &err, nullptr);
    QVRaddfuncdest(child, err, &child_errors, Capture::sink);
    status = 0;
    EXPECT_EQ(QVRparenv(child, &status), nullptr);
    EXPECT_EQ(status, 1019);
    EXPECT_EQ(child_errors.all(), "QOVRA Error  1019: Cannot clone a cloned environment.\n");

    QVRENVptr null_child = nullptr;
    EXPECT_EQ(QVRfreeparenv(t.env, &null_child), 0);
    EXPECT_EQ(QVRfreeparenv(t.env, &child), 0);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(t.env->child_count, 0);
    EXPECT_EQ(t.env->owned, nullptr);
}

TEST(Environment, FreeingAnotherParentsChildIsRefused) {
    TestEnv a, b;
    int status = 0;
    QVRENVptr child = QVRparenv(a.env, &status);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(QVRfreeparenv(b.env, &child), 1003);
    EXPECT_NE(child, nullptr);
    EXPECT_EQ(b.errors.all(), "QOVRA Error  1003: Bad argument to Tessaline function.\n");
}

TEST(Environment, ThreadLimitBoundsChildren) {
    TestEnv t;
    t.env->thread_limit = 1;
    int status = 0;
    QVRENVptr first = QVRparenv(t.env, &status);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QVRparenv(t.env, &status), nullptr);
    EXPECT_EQ(status, 1020);
    EXPECT_EQ(first->thread_limit, 1);
}

TEST(Environment, ClonesAreNumberedAndReplaced) {
    TestEnv t;
    EXPECT_EQ(env_make_clones(t.env, 0), 0);
    EXPECT_EQ(t.env->clone_count, 0);
    ASSERT_EQ(env_make_clones(t.env, 3), 0);
    ASSERT_EQ(t.env->clone_count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QVREgetThreadNumber(t.env->clones[i]), i);
        EXPECT_EQ(t.env->clones[i]->parent, t.env);
    }
    ASSERT_EQ(env_make_clones(t.env, 2), 0);
    EXPECT_EQ(t.env->clone_count, 2);
    EXPECT_EQ(t.env->child_count, 2);
    env_free_clones(t.env);
    EXPECT_EQ(t.env->clone_count, 0);
    EXPECT_EQ(t.env->child_count, 0);
}

TEST(Environment, ChannelAccessors) {
    TestEnv t;
    EXPECT_EQ(QVRgetchannels(t.env, nullptr, nullptr, nullptr, nullptr), 0);
    QVRCHANNELptr r = nullptr, w = nullptr, e = nullptr, l = nullptr;
    EXPECT_EQ(QVRgetchannels(t.env, &r, &w, &e, &l), 0);
    EXPECT_TRUE(r && w && e && l);
    EXPECT_TRUE(r != w && w != e && e != l);
    EXPECT_EQ(QVRgetchannels(nullptr, &r, &w, &e, &l), 1002);
    EXPECT_EQ(QVRflushstdchannels(t.env), 0);
    EXPECT_EQ(QVRflushstdchannels(nullptr), 1002);
}
