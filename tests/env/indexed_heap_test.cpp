/*
 * Exercises a min-heap of numbered items, in which heap lists the items in heap order, positions
 * gives an item's slot and keys is indexed by item number. HeapPtr owns a heap with arrays of its
 * own, which grow on demand; the last two tests instead build a heap over arrays that belong to
 * the caller. The small cases pin down exact slots, and the random test compares the heap with a
 * std::map after each step.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "env/indexed_heap.h"
#include "env/memory.h"
#include "simplex/price_list.h"

namespace {

struct HeapPtr {
    IndexedHeap *h = nullptr;
    explicit HeapPtr(int n) {
        int status = -1;
        h = heap_create(n, &status);
        EXPECT_EQ(status, 0);
    }
    ~HeapPtr() { heap_free(&h); }
};

TEST(IndexedHeap, PushChangeAndTies) {
    HeapPtr p(10);
    IndexedHeap *h = p.h;
    ASSERT_EQ(heap_push(h, 5, 3.0), 0);
    ASSERT_EQ(heap_push(h, 2, 1.0), 0);
    ASSERT_EQ(heap_push(h, 9, 2.0), 0);
    EXPECT_EQ(heap_top(h), 2);
    // Raising item 2 from 1.0 to 4.0 sinks it below item 9, whose key 2.0 is now the least.
    heap_change_key(h, 2, 4.0);
    EXPECT_EQ(heap_top(h), 9);
    EXPECT_TRUE(heap_check(h));

    // Equal children: the item sinks to the right.
    heap_clear(h);
    heap_push(h, 0, 0.0);
    heap_push(h, 1, 1.0);
    heap_push(h, 2, 1.0);
    // Item 0 goes from 0.0 to 2.0 at the root, and its children, items 1 and 2, both have 1.0.
    // Item 2 in slot 2 moves up and item 0 takes that slot, so heap becomes 2, 1, 0.
    heap_change_key(h, 0, 2.0);
    EXPECT_EQ(h->heap[0], 2);
    EXPECT_EQ(h->heap[2], 0);
    EXPECT_EQ(h->positions[0], 2);
    EXPECT_EQ(h->positions[2], 0);
}

TEST(IndexedHeap, RemoveLastAndTop) {
    HeapPtr p(4);
    IndexedHeap *h = p.h;
    heap_push(h, 0, 1.0);
    heap_push(h, 1, 2.0);
    heap_push(h, 2, 3.0);
    // The last argument becomes the key left in keys[2]; it does not affect the order, since the
    // item is out of the heap.
    heap_remove(h, 2, 9.0);   // the last element: only the count drops
    EXPECT_EQ(h->count, 2);
    EXPECT_EQ(h->positions[2], -1);
    EXPECT_EQ(h->keys[2], 9.0);
    EXPECT_EQ(h->heap[0], 0);
    EXPECT_EQ(h->heap[1], 1);

    heap_push(h, 2, 3.0);
    heap_remove(h, 0, 0.0);   // the top of three
    EXPECT_EQ(h->count, 2);
    EXPECT_EQ(h->positions[0], -1);
    EXPECT_EQ(heap_top(h), 1);
    EXPECT_TRUE(heap_check(h));
}

TEST(IndexedHeap, GrowsOnDemand) {
    HeapPtr p(10);
    IndexedHeap *h = p.h;
    // 16 bytes per item of capacity: two 4-byte integers and an 8-byte key.
    EXPECT_EQ(heap_bytes_estimate(h), 160.0);
    ASSERT_EQ(heap_push(h, 3, 5.0), 0);
    // Arrays are indexed by item number, so item 100 needs room for at least 101 items although
    // only two are held; growth goes beyond that, to 121.
    ASSERT_EQ(heap_push(h, 100, 1.0), 0);
    EXPECT_EQ(h->capacity, 121);
    EXPECT_EQ(heap_top(h), 100);
    EXPECT_EQ(h->positions[3], 1);
    EXPECT_EQ(heap_bytes_estimate(h), 16.0 * 121);
    EXPECT_EQ(heap_bytes_estimate(nullptr), 0.0);

    HeapPtr empty(0);   // capacity 0 still grows on the first push
    ASSERT_EQ(heap_push(empty.h, 0, 1.0), 0);
    EXPECT_EQ(empty.h->capacity, 1);
}

// Random pushes, key changes and removals against a reference set; the heap order and the
// positions are checked after every step, so a sift that misplaces one item shows at once.
TEST(IndexedHeap, StaysOrderedUnderRandomOperations) {
    std::mt19937 gen(12345);
    const int kItems = 300;
    HeapPtr p(8);
    IndexedHeap *h = p.h;
    std::map<int, double> ref;   // items in the heap and their keys
    std::uniform_int_distribution<int> pick(0, kItems - 1);
    std::uniform_int_distribution<int> coarse(0, 30);   // small key range: many ties
    std::uniform_int_distribution<int> op(0, 3);
    for (int step = 0; step < 20000; ++step) {
        int item = pick(gen);
        double key = coarse(gen) * 0.5;
        bool in = ref.count(item) > 0;
        switch (op(gen)) {
        case 0:
        case 1:
            if (in) {
                heap_change_key(h, item, key);
            } else {
                ASSERT_EQ(heap_push(h, item, key), 0);
            }
            ref[item] = key;
            break;
        case 2:
            if (in) {
                heap_remove(h, item, -1.0);
                ref.erase(item);
                ASSERT_EQ(h->positions[item], -1);
            }
            break;
        default:
            if (!ref.empty()) {   // pop the minimum
                int top = heap_top(h);
                // With ties several items may share the least key, so the keys are compared and
                // not the item numbers.
                double least = ref.begin()->second;
                for (auto &kv : ref) least = std::min(least, kv.second);
                ASSERT_EQ(h->keys[top], least);
                heap_remove(h, top, 0.0);
                ref.erase(top);
            }
            break;
        }
        ASSERT_EQ(h->count, static_cast<int>(ref.size()));
        ASSERT_TRUE(heap_check(h)) << "step " << step;
        for (auto &kv : ref) ASSERT_EQ(h->heap[h->positions[kv.first]], kv.first);
    }
    // Draining gives the keys in non-decreasing order.
    double last = -1e300;
    while (h->count > 0) {
        int top = heap_top(h);
        ASSERT_GE(h->keys[top], last);
        // Saved before the removal, which overwrites keys[top] with 0.0.
        last = h->keys[top];
        heap_remove(h, top, 0.0);
    }
}

TEST(IndexedHeap, CandidateListBufferAndBuildInPlace) {
    EXPECT_EQ(heap_buffer_bytes(5), 96);
    EXPECT_EQ(heap_buffer_bytes(6), 120);
    for (int n : {0, 1, 5, 6, 37}) {
        SCOPED_TRACE(n);
        void *buffer = mem_alloc_aligned(static_cast<size_t>(heap_buffer_bytes(n)));
        ASSERT_NE(buffer, nullptr);
        char *base = static_cast<char *>(buffer);
        PriceList list{};
        list.heap.capacity = 7;   // leftovers of an earlier life must not survive
        heap_init_in_buffer(&list, buffer, n, nullptr);
        EXPECT_EQ(list.count, n);
        EXPECT_EQ(reinterpret_cast<char *>(list.positions), base);
        // Both integer arrays are padded to (n / 2) * 8 + 8 bytes, which holds n 4-byte values and
        // keeps the doubles at a multiple of 8 from the base. For n = 5 the items start at 24 and
        // the keys at 48, leaving 48 of the 96 bytes for 40 bytes of keys.
        EXPECT_EQ(reinterpret_cast<char *>(list.items), base + (n / 2) * 8 + 8);
        EXPECT_EQ(reinterpret_cast<char *>(list.keys), base + (n / 2) * 16 + 16);
        EXPECT_EQ(list.first_call, 1);
        EXPECT_EQ(list.full_scan, 1);
        EXPECT_EQ(list.calls, 0);
        EXPECT_EQ(list.heap.count, 0);
        // The three arrays do not overlap and fit the buffer.
        EXPECT_LE(reinterpret_cast<char *>(list.positions + n),
                  reinterpret_cast<char *>(list.items));
        EXPECT_LE(reinterpret_cast<char *>(list.items + n), reinterpret_cast<char *>(list.keys));
        EXPECT_LE(reinterpret_cast<char *>(list.keys + n), base + heap_buffer_bytes(n));

        // Candidate numbers are list slots; keys descend so every push sifts to the top.
        for (int i = 0; i < n; ++i) {
            list.items[i] = n - 1 - i;
            list.keys[i] = static_cast<double>(i);
        }
        // The build reorders items in place, hence the set below: no item may be lost or doubled.
        // Capacity -1 afterwards marks arrays the heap does not own.
        heap_build_from_list(&list.heap, n, list.items, list.keys, list.positions);
        EXPECT_EQ(list.heap.capacity, -1);
        EXPECT_EQ(list.heap.count, n);
        EXPECT_TRUE(heap_check(&list.heap));
        std::set<int> seen(list.items, list.items + n);
        EXPECT_EQ(static_cast<int>(seen.size()), n);
        if (n > 0) {
            EXPECT_EQ(heap_top(&list.heap), 0);
        }
        mem_free_and_null(&buffer);
    }
}

TEST(IndexedHeap, FreeLeavesCallerArraysAlone) {
    int status = 0;
    IndexedHeap *h = heap_create(4, &status);
    ASSERT_NE(h, nullptr);
    std::vector<int32_t> items = {2, 0, 1};
    // Keys are indexed by item, not by list order: items 0, 1 and 2 have 5.0, 6.0 and 4.0, so item
    // 2 is the top.
    std::vector<double> keys = {5.0, 6.0, 4.0};
    std::vector<int32_t> pos(3, -1);
    heap_build_from_list(h, 3, items.data(), keys.data(), pos.data());   // owned arrays freed
    EXPECT_EQ(heap_top(h), 2);
    // Borrowed arrays cannot be reallocated by the heap, so growing is refused and the estimate
    // counts no bytes.
    EXPECT_EQ(heap_grow(h, 10), 1003);
    EXPECT_EQ(heap_bytes_estimate(h), 0.0);
    heap_free(&h);   // must not free the vectors' storage
    EXPECT_EQ(h, nullptr);
    heap_free(&h);
    EXPECT_EQ(items.size(), 3u);
}

}  // namespace
