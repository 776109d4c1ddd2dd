/*
 * Checks an index that maps text keys to slot positions through bucket chains. Index creates and
 * frees the index around a test body, and several tests run twice, with text_hash spreading the
 * keys and flat_hash forcing one chain. After a change, hash_find tests what callers see, while
 * expect_consistent walks heads, next and prev to test the links behind it. Keys stay in the
 * caller's storage and must outlive the lookups.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/hash_index.h"

namespace {

// The result is below nbucket, yet expect_consistent also calls it with 0xFFFFFFFF to recompute
// the nearly unreduced code that a slot stores.
unsigned text_hash(const void *key, unsigned nbucket) {
    unsigned h = 0;
    for (const char *p = static_cast<const char *>(key); *p; ++p) h = 31 * h + static_cast<unsigned char>(*p);
    return h % nbucket;
}
int text_equal(const void *a, const void *b) {
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}
// Every key lands in one bucket: chains get long and every link matters.
unsigned flat_hash(const void *, unsigned) { return 0; }

struct Index {
    HashIndex *x = nullptr;
    explicit Index(int n, HashFn h = text_hash) {
        int status = -1;
        x = hash_create(h, text_equal, n, &status);
        EXPECT_EQ(status, 0);
    }
    ~Index() { hash_free(&x); }
};

// Walks every chain: each occupied slot must be reachable exactly once, doubly linked,
// in the bucket its key hashes to.
void expect_consistent(const HashIndex *x) {
    int reached = 0;
    for (int b = 0; b < x->nbucket; ++b) {
        const HashSlot *prev = nullptr;
        // Starting prev at null also requires the head slot to have no predecessor. A failed
        // ASSERT leaves only this helper, and the calling test goes on.
        for (const HashSlot *s = x->heads[b]; s; prev = s, s = s->next) {
            ASSERT_EQ(s->prev, prev);
            ASSERT_EQ(static_cast<int>(s->code % static_cast<unsigned>(x->nbucket)), b);
            // An occupied slot holds its own position in value; the count below relies on that
            // mark.
            ASSERT_EQ(s->value, s - x->slots);
            ASSERT_EQ(s->code, x->hash(s->key, 0xFFFFFFFFu));
            ++reached;
        }
    }
    int occupied = 0;
    for (int i = 0; i < x->capacity; ++i) occupied += x->slots[i].value == i;
    EXPECT_EQ(reached, occupied);
}

}  // namespace

TEST(HashIndex, BucketCountFollowsLoad) {
    // Both steps fit a limit of 20/7 slots per bucket, about 2.85714: 2917/1021 is just below it
    // and 2918/1021 just above. 60000000 exceeds that ratio even with 16777213 buckets and still
    // gets that count.
    const struct { int n, buckets; } cases[] = {
        {0, 1021}, {2917, 1021}, {2918, 8191}, {23402, 8191}, {23403, 65521}, {60000000, 16777213},
    };
    for (const auto &c : cases) EXPECT_EQ(hash_bucket_count(c.n), c.buckets) << c.n;
}

TEST(HashIndex, EmptyIndexGrowsOnInsert) {
    Index ix(0);
    EXPECT_EQ(ix.x->nbucket, 1021);
    EXPECT_EQ(ix.x->capacity, 0);
    EXPECT_EQ(hash_find(ix.x, "a"), -1);
    ASSERT_EQ(hash_insert(ix.x, "a", 5), 0);
    EXPECT_EQ(ix.x->capacity, 6);
    EXPECT_EQ(hash_find(ix.x, "a"), 5);
    expect_consistent(ix.x);
}

TEST(HashIndex, LatestEqualKeyWinsAndRemovalUncoversOlder) {
    for (HashFn h : {text_hash, flat_hash}) {
        Index ix(10, h);
        std::string a = "dup", b = "dup";
        ASSERT_EQ(hash_insert(ix.x, "other", 0), 0);
        ASSERT_EQ(hash_insert(ix.x, a.c_str(), 3), 0);
        ASSERT_EQ(hash_insert(ix.x, b.c_str(), 7), 0);
        EXPECT_EQ(hash_find(ix.x, "dup"), 7);
        hash_remove_slot(ix.x, 7);
        EXPECT_EQ(hash_find(ix.x, "dup"), 3);
        hash_remove_slot(ix.x, 7);  // already free
        EXPECT_EQ(hash_find(ix.x, "other"), 0);
        expect_consistent(ix.x);
    }
}

TEST(HashIndex, MoveRenameSetKeyAndTruncate) {
    for (HashFn h : {text_hash, flat_hash}) {
        Index ix(8, h);
        const char *keys[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"};
        for (int i = 0; i < 8; ++i) ASSERT_EQ(hash_insert(ix.x, keys[i], i), 0);
        hash_remove_slot(ix.x, 2);
        ASSERT_EQ(hash_move_slot(ix.x, 7, 2), 0);
        EXPECT_EQ(hash_find(ix.x, "k7"), 2);
        EXPECT_EQ(ix.x->slots[7].value, -1);
        ASSERT_EQ(hash_move_slot(ix.x, 4, 12), 0);  // grows to reach 12
        EXPECT_EQ(hash_find(ix.x, "k4"), 12);
        expect_consistent(ix.x);

        hash_rename_slot(ix.x, "renamed", 5);
        EXPECT_EQ(hash_find(ix.x, "k5"), -1);
        EXPECT_EQ(hash_find(ix.x, "renamed"), 5);
        std::string copy = "k6";
        // Only the key pointer changes here; the text is equal, so the stored code and the chain
        // stay valid. A rename changes the text and needs a new code.
        hash_set_key(ix.x, copy.c_str(), 6);
        EXPECT_EQ(ix.x->slots[6].key, copy.c_str());
        EXPECT_EQ(hash_find(ix.x, "k6"), 6);
        expect_consistent(ix.x);

        // Slots 0 to 2 survive: k0, k1 and k7, which was moved to 2. k3 in slot 3 and k4 in slot
        // 12 go.
        hash_truncate(ix.x, 3);
        EXPECT_EQ(hash_find(ix.x, "k7"), 2);
        EXPECT_EQ(hash_find(ix.x, "k3"), -1);
        EXPECT_EQ(hash_find(ix.x, "k4"), -1);
        int cap = ix.x->capacity, nb = ix.x->nbucket;
        hash_truncate(ix.x, 0);
        EXPECT_EQ(hash_find(ix.x, "k0"), -1);
        EXPECT_EQ(ix.x->capacity, cap);
        EXPECT_EQ(ix.x->nbucket, nb);
        expect_consistent(ix.x);
    }
}

// Appending one by one through 1000 -> 1001 slots, past the first rehash near 2918
// and with the slot array moving; every earlier key must still be found.
TEST(HashIndex, GrowthKeepsLookups) {
    for (HashFn h : {text_hash, flat_hash}) {
        Index ix(1000, h);
        // With one chain a lookup may walk all entries, so the work grows with the square of n.
        const int n = h == flat_hash ? 1500 : 20000;
        // Sized up front: the index keeps the c_str pointers, and a vector that reallocated could
        // move the strings away from under them.
        std::vector<std::string> keys(n);
        for (int i = 0; i < n; ++i) {
            keys[i] = "name" + std::to_string(i);
            ASSERT_EQ(hash_insert(ix.x, keys[i].c_str(), i), 0);
        }
        EXPECT_GE(ix.x->capacity, n);
        if (h == text_hash) {
            EXPECT_EQ(ix.x->nbucket, hash_bucket_count(ix.x->capacity));
        }
        for (int i = 0; i < n; ++i) ASSERT_EQ(hash_find(ix.x, keys[i].c_str()), i);
        expect_consistent(ix.x);
    }
}

TEST(HashIndex, RefusesPositionsBeyondLimit) {
    Index ix(0);
    EXPECT_EQ(hash_reserve(ix.x, HASH_MAX_SLOTS), 1012);
    // Position HASH_MAX_SLOTS would need one slot more than the limit; the refusal must leave the
    // capacity at 0.
    EXPECT_EQ(hash_insert(ix.x, "a", HASH_MAX_SLOTS), 1012);
    EXPECT_EQ(ix.x->capacity, 0);
    int status = 0;
    EXPECT_EQ(hash_create(text_hash, text_equal, HASH_MAX_SLOTS + 1, &status), nullptr);
    EXPECT_EQ(status, 1012);
}
