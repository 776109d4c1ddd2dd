/*
 * Takes environments through their life cycle with the public calls, then looks inside the struct
 * to see what those calls left behind: the owned list, its bucket index, and the child and clone
 * counts. Channels, problems and child environments hang on their parent's owned list in creation
 * order, and closing or freeing has to keep list, index and counts in step. Tests that need a
 * ready environment take a TestEnv, whose env member is the handle and whose errors member holds
 * the captured error text. Refused calls are judged by their status code and by whether the
 * caller's handle is still set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture.h"
#include "env/env.h"
#include "env/errors.h"
#include "xorshift_rng.h"

// C linkage keeps the name unmangled, so the definition can be compiled as C.
extern "C" int qovra_c_open_close(void);

TEST(Environment, HeaderWorksFromC) { EXPECT_EQ(qovra_c_open_close(), 0); }

TEST(Environment, OpenCloseClearsHandle) {
    // Starts at -1 so that the zero expected below must have been written by the open call.
    int status = -1;
    QVRENVptr env = QVRopenQOVRA(&status);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(QVRversion(env), "9.0.0");
    EXPECT_EQ(QVRcloseQOVRA(&env), 0);
    EXPECT_EQ(env, nullptr);
    // From here on the handle is null. A null handle and a null pointer to a handle both give 1002
    // on close, and opening without a place for the status yields no environment.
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
    // Added after the child, so the list has a channel on both sides of it: creation order decides
    // the position, not the kind of object.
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
    // Only the pointer variable is compared. The channel it named went away with the environment,
    // so it must not be dereferenced.
    EXPECT_NE(extra, nullptr);
}

// Thousands of problems and channels alive at once, half of them freed in random order: the
// list keeps the survivors oldest first with consistent back links, and every survivor sits
// in the owned index on a short chain, so that registering, checking and freeing an object
// does not walk everything the environment holds.
TEST(Environment, ManyOwnedObjectsStayIndexedInListOrder) {
    TestEnv t;
    constexpr int kObjects = 4000;
    std::vector<void *> objects;
    std::vector<int> kinds;
    int status = 0;
    for (int i = 0; i < kObjects; ++i) {
        // Every fourth object is a channel, which mixes 1000 channels with 3000 problems along the
        // list.
        if (i % 4 == 3) {
            objects.push_back(QVRaddchannel(t.env));
            kinds.push_back(OWNED_CHANNEL);
        } else {
            objects.push_back(QVRcreateprob(t.env, &status, "p"));
            kinds.push_back(OWNED_PROBLEM);
        }
        ASSERT_NE(objects.back(), nullptr);
    }
    XorShiftRng rng(7, 1);
    std::vector<int> order(kObjects);
    for (int i = 0; i < kObjects; ++i) order[i] = i;
    // Swapping each position with one at or below it keeps order a permutation, so the loop below
    // frees 2000 different objects and none twice.
    for (int i = kObjects - 1; i > 0; --i) std::swap(order[i], order[rng.pick(0, i)]);
    std::vector<bool> alive(kObjects, true);
    for (int k = 0; k < kObjects / 2; ++k) {
        const int i = order[k];
        if (kinds[i] == OWNED_PROBLEM) {
            // The free call takes the address of a handle. Passing a local copy leaves the old
            // address in objects, where the ownership check further down still needs it.
            QVRLPptr lp = static_cast<QVRLPptr>(objects[i]);
            ASSERT_EQ(QVRfreeprob(t.env, &lp), 0);
        } else {
            QVRCHANNELptr c = static_cast<QVRCHANNELptr>(objects[i]);
            QVRdelchannel(t.env, &c);
        }
        alive[i] = false;
    }
    // Indexes follow creation order, so collecting the survivors by index gives the oldest-first
    // sequence the list must show.
    std::vector<void *> expected;
    for (int i = 0; i < kObjects; ++i)
        if (alive[i]) expected.push_back(objects[i]);
    std::vector<void *> listed;
    const OwnedObject *prev = nullptr;
    // prev trails o by one node: it checks the back links on the way and ends on the last node,
    // which has to be owned_tail.
    for (const OwnedObject *o = t.env->owned; o; prev = o, o = o->next) {
        EXPECT_EQ(o->prev, prev);
        listed.push_back(o->object);
    }
    EXPECT_EQ(t.env->owned_tail, prev);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(t.env->owned_count, static_cast<int>(expected.size()));
    for (int i = 0; i < kObjects; ++i)
        EXPECT_EQ(env_owns_object(t.env, kinds[i], objects[i]), static_cast<bool>(alive[i]));

    ASSERT_NE(t.env->owned_buckets, nullptr);
    // The table size is a power of two. With 2000 survivors the next check needs at least 2048
    // buckets, that is 11 bits.
    const int buckets = 1 << t.env->owned_bucket_bits;
    EXPECT_GE(buckets, t.env->owned_count);
    int indexed = 0, longest = 0;
    for (int b = 0; b < buckets; ++b) {
        int chain = 0;
        for (const OwnedObject *o = t.env->owned_buckets[b]; o; o = o->bucket_next) ++chain;
        indexed += chain;
        longest = std::max(longest, chain);
    }
    EXPECT_EQ(indexed, t.env->owned_count);
    // There is at least one bucket per object, so the average chain is no longer than one; 16
    // leaves room for uneven hashing.
    EXPECT_LE(longest, 16);
}

TEST(Environment, ChildCannotBeClosedOrCloned) {
    TestEnv t;
    int status = 0;
    QVRENVptr child = QVRparenv(t.env, &status);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(t.env->child_count, 1);
    // A child has to go back through QVRfreeparenv on its parent. Closing it directly is refused
    // with 1021 and leaves the handle set.
    EXPECT_EQ(QVRcloseQOVRA(&child), 1021);
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(QVRversion(child), "9.0.0");   // still usable

    Capture child_errors;
    // The refusal is reported on the environment that was asked to clone, here the child, so its
    // own error channel needs a destination.
    QVRCHANNELptr err = nullptr;
    QVRgetchannels(child, nullptr, nullptr, &err, nullptr);
    QVRaddfuncdest(child, err, &child_errors, Capture::sink);
    status = 0;
    EXPECT_EQ(QVRparenv(child, &status), nullptr);
    EXPECT_EQ(status, 1019);
    EXPECT_EQ(child_errors.all(), "QOVRA Error  1019: Cannot clone a cloned environment.\n");

    // A null child handle counts as nothing to free and returns 0, not an error.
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
    // The message goes to b, the environment named as parent in the call, while the child stays
    // with a.
    EXPECT_EQ(QVRfreeparenv(b.env, &child), 1003);
    EXPECT_NE(child, nullptr);
    EXPECT_EQ(b.errors.all(), "QOVRA Error  1003: Bad argument to Tessaline function.\n");
}

TEST(Environment, ThreadLimitBoundsChildren) {
    TestEnv t;
    // With a limit of 1 the first child fits and the second is refused with 1020. The child starts
    // out with the parent's limit.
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
    // A new request replaces the old clones: child_count ends at 2, not 3 + 2 = 5. Clones count as
    // children too.
    ASSERT_EQ(env_make_clones(t.env, 2), 0);
    EXPECT_EQ(t.env->clone_count, 2);
    EXPECT_EQ(t.env->child_count, 2);
    env_free_clones(t.env);
    EXPECT_EQ(t.env->clone_count, 0);
    EXPECT_EQ(t.env->child_count, 0);
}

TEST(Environment, ChannelAccessors) {
    TestEnv t;
    // Any of the four outputs may be left out, even all of them at once.
    EXPECT_EQ(QVRgetchannels(t.env, nullptr, nullptr, nullptr, nullptr), 0);
    QVRCHANNELptr r = nullptr, w = nullptr, e = nullptr, l = nullptr;
    EXPECT_EQ(QVRgetchannels(t.env, &r, &w, &e, &l), 0);
    EXPECT_TRUE(r && w && e && l);
    EXPECT_TRUE(r != w && w != e && e != l);
    EXPECT_EQ(QVRgetchannels(nullptr, &r, &w, &e, &l), 1002);
    EXPECT_EQ(QVRflushstdchannels(t.env), 0);
    EXPECT_EQ(QVRflushstdchannels(nullptr), 1002);
}
