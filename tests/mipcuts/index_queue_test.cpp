// The index queue: first-in first-out order across the ring's wrap, one entry per index,
// and marks that keep an index out until it is unmarked.
#include <gtest/gtest.h>

#include "mipcuts/index_queue.h"

namespace {

TEST(IndexQueue, WrapsAroundTheRingInArrivalOrder) {
    int items[3], flags[3] = {7, 7, 7};
    IndexQueue q;
    iqueue_init(&q, 3, items, flags);
    EXPECT_EQ(flags[0] + flags[1] + flags[2], 0);
    iqueue_push(&q, 0);
    iqueue_push(&q, 1);
    iqueue_push(&q, 2);
    EXPECT_EQ(iqueue_pop(&q), 0);
    EXPECT_EQ(iqueue_pop(&q), 1);
    iqueue_push(&q, 1);   // popped indices may come back, at the tail
    iqueue_push(&q, 0);
    EXPECT_EQ(q.count, 3);
    EXPECT_EQ(iqueue_pop(&q), 2);
    EXPECT_EQ(iqueue_pop(&q), 1);
    EXPECT_EQ(iqueue_pop(&q), 0);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(flags[0] + flags[1] + flags[2], 0);
}

TEST(IndexQueue, QueuesAnIndexOnce) {
    int items[4], flags[4];
    IndexQueue q;
    iqueue_init(&q, 4, items, flags);
    iqueue_push(&q, 2);
    iqueue_push(&q, 3);
    iqueue_push(&q, 2);
    EXPECT_EQ(q.count, 2);
    EXPECT_EQ(iqueue_pop(&q), 2);
    EXPECT_EQ(iqueue_pop(&q), 3);
}

TEST(IndexQueue, MarksKeepAnIndexOutAndSurviveClear) {
    int items[4], flags[4];
    IndexQueue q;
    iqueue_init(&q, 4, items, flags);
    iqueue_mark(&q, 1);
    iqueue_push(&q, 1);
    iqueue_push(&q, 0);
    iqueue_push(&q, 3);
    EXPECT_EQ(q.count, 2);
    iqueue_clear(&q);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[3], 0);
    EXPECT_EQ(flags[1], 1);   // the mark stays
    iqueue_push(&q, 1);
    EXPECT_EQ(q.count, 0);
    iqueue_unmark(&q, 1);
    iqueue_push(&q, 1);
    iqueue_push(&q, 0);
    EXPECT_EQ(iqueue_pop(&q), 1);
    EXPECT_EQ(iqueue_pop(&q), 0);
}

TEST(IndexQueue, ListCountOfNullIsZero) { EXPECT_EQ(ilist_count(nullptr), 0); }

}  // namespace
