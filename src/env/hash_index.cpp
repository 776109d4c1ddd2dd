// Chained hash index over caller-chosen positions; see hash_index.h.
#include "env/hash_index.h"

#include "env/error_codes.h"
#include "env/memory.h"

// Primes used as bucket counts; the first one exceeding 0.35 x the slot capacity is chosen,
// so that chains hold fewer than three slots on average.
static const int kBucketCounts[] = {1021,    8191,    65521,   131071,  262139,  524287,
                                    1048573, 2097143, 4194301, 8388593, 16777213};

// The strict test takes the first prime above the load: n = 1000 gives 350 and so 1021, while n =
// 3000 gives 1050 and so 8191. From about 47.9 million slots no listed prime exceeds the load, and
// the last one is used.
int hash_bucket_count(int n) {
    double load = 0.35 * n;
    for (int b : kBucketCounts)
        if (b > load) return b;
    return kBucketCounts[sizeof kBucketCounts / sizeof kBucketCounts[0] - 1];
}

static uint32_t code_of(const HashIndex *x, const void *key) {
    return x->hash(key, 0xFFFFFFFFu);
}

// Gives the address of the head pointer rather than its value, so callers can replace the first
// slot of a chain as well as read it.
static HashSlot **head_of(const HashIndex *x, uint32_t code) {
    return &x->heads[code % static_cast<uint32_t>(x->nbucket)];
}

// The slot must be in no chain, because its old links are overwritten. Pushing at the head lets
// hash_find meet a newly inserted key before older equal ones.
static void chain_push(HashIndex *x, HashSlot *s, uint32_t code) {
    HashSlot **head = head_of(x, code);
    s->code = code;
    s->prev = nullptr;
    s->next = *head;
    if (s->next) s->next->prev = s;
    *head = s;
}

// A slot without a predecessor is the head, and its bucket is found again from s->code. The code
// and nbucket must therefore still be those under which the slot was chained.
static void chain_unlink(HashIndex *x, HashSlot *s) {
    if (s->prev) s->prev->next = s->next;
    else *head_of(x, s->code) = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = s->next = nullptr;
}

static void slot_clear(HashSlot *s) {
    s->prev = s->next = nullptr;
    s->key = nullptr;
    // No position equals -1, so comparing value with the slot's own index is the occupancy test
    // used throughout.
    s->value = -1;
    s->code = 0;
}

HashIndex *hash_create(HashFn hash, HashEqualFn equal, int n, int *status) {
    HashIndex *x = nullptr;
    int st = 0;
    if (n < 0) n = 0;
    if (n > HASH_MAX_SLOTS) {
        st = Err::ProblemTooLarge;
        goto done;
    }
    x = alloc_zeroed<HashIndex>(1);
    if (!x) {
        st = QVRERR_NO_MEMORY;
        goto done;
    }
    x->hash = hash;
    x->equal = equal;
    x->capacity = n;
    x->nbucket = hash_bucket_count(n);
    x->heads = alloc_zeroed<HashSlot *>(static_cast<size_t>(x->nbucket));
    x->slots = alloc_array<HashSlot>(static_cast<size_t>(n));
    if (!x->heads || !x->slots) {
        st = QVRERR_NO_MEMORY;
        hash_free(&x);
        goto done;
    }
    // Clearing is needed even for zeroed memory, where value 0 would make slot 0 look occupied.
    // For n = 0 one slot is cleared although capacity stays 0.
    for (int i = 0; i < (n ? n : 1); ++i) slot_clear(&x->slots[i]);
done:
    if (status) *status = st;
    return x;
}

void hash_free(HashIndex **index) {
    if (!index || !*index) return;
    mem_free(&(*index)->heads);
    mem_free(&(*index)->slots);
    mem_free(index);
}

int hash_find(const HashIndex *x, const void *key) {
    const uint32_t code = code_of(x, key);
    // Comparing the stored codes first avoids calling equal on slots that merely share the bucket.
    for (const HashSlot *s = *head_of(x, code); s; s = s->next)
        if (s->code == code && x->equal(s->key, key)) return s->value;
    return -1;
}

// Capacity at least doubles, so that appending positions one by one seldom copies the slots. With
// capacity 100, a = 100 gives 200 slots, but a = 500 gives 501.
int hash_reserve(HashIndex *x, int a) {
    if (a < x->capacity) return 0;
    if (a > HASH_MAX_SLOTS - 1) return Err::ProblemTooLarge;
    int64_t want = 2 * static_cast<int64_t>(x->capacity);
    if (want < static_cast<int64_t>(a) + 1) want = static_cast<int64_t>(a) + 1;
    if (want > HASH_MAX_SLOTS) want = HASH_MAX_SLOTS;
    int cap = static_cast<int>(want);

    // A fresh block, so the old one stays intact until the new one is complete; chain links
    // and bucket heads are carried over by position.
    HashSlot *old = x->slots;
    HashSlot *fresh = alloc_array<HashSlot>(static_cast<size_t>(cap));
    if (!fresh) return QVRERR_NO_MEMORY;
    // Turns a pointer into the old block into one to the same position in the new block. Both the
    // links and the heads must pass through it before the old block is freed.
    auto moved = [&](HashSlot *p) { return p ? fresh + (p - old) : nullptr; };
    for (int i = 0; i < x->capacity; ++i) {
        fresh[i] = old[i];
        fresh[i].prev = moved(old[i].prev);
        fresh[i].next = moved(old[i].next);
    }
    for (int i = x->capacity; i < cap; ++i) slot_clear(&fresh[i]);
    for (int b = 0; b < x->nbucket; ++b) x->heads[b] = moved(x->heads[b]);
    int oldcap = x->capacity;
    x->slots = fresh;
    x->capacity = cap;
    mem_free(&old);

    // More slots need not mean more buckets: growing from 1000 to 2000 slots keeps 1021, and the
    // chains carried over above then remain valid.
    int nb = hash_bucket_count(cap);
    if (nb <= x->nbucket) return 0;
    HashSlot **heads = alloc_zeroed<HashSlot *>(static_cast<size_t>(nb));
    if (!heads) return QVRERR_NO_MEMORY;  // the old buckets still describe every chain
    mem_free(&x->heads);
    x->heads = heads;
    x->nbucket = nb;
    // Ascending re-insertion at the heads: each chain lists its slots from high to low.
    for (int i = 0; i < oldcap; ++i) {
        HashSlot *s = &x->slots[i];
        // The links left from the old buckets are simply overwritten, and the stored code selects
        // the new bucket.
        if (s->value == i) chain_push(x, s, s->code);
    }
    return 0;
}

int hash_insert(HashIndex *x, const void *key, int i) {
    if (i >= x->capacity) {
        int status = hash_reserve(x, i);
        if (status) return status;
    }
    // The address is taken after any growth, since growing replaces the slot array.
    HashSlot *s = &x->slots[i];
    if (s->value == i) chain_unlink(x, s);  // keeps the chains sound if i was not free
    s->key = key;
    s->value = i;
    chain_push(x, s, code_of(x, key));
    return 0;
}

void hash_remove_slot(HashIndex *x, int i) {
    if (i < 0 || i >= x->capacity) return;
    HashSlot *s = &x->slots[i];
    if (s->value != i) return;
    chain_unlink(x, s);
    slot_clear(s);
}

// A negative i empties the whole index. Capacity and buckets are kept for reuse, and the scan runs
// to the capacity whether or not slots are occupied.
void hash_truncate(HashIndex *x, int i) {
    for (int k = i < 0 ? 0 : i; k < x->capacity; ++k) hash_remove_slot(x, k);
}

int hash_move_slot(HashIndex *x, int a, int b) {
    if (a == b) return 0;
    if (b >= x->capacity) {
        int status = hash_reserve(x, b);
        if (status) return status;
    }
    HashSlot *src = &x->slots[a];
    HashSlot *dst = &x->slots[b];
    // Any key at b is dropped, even when a turns out to be free. Unlinking before the copy matters
    // if both slots are neighbours in one chain: it repairs src's links, so the copy cannot point
    // to dst itself.
    if (dst->value == b) chain_unlink(x, dst);
    if (src->value != a) {  // nothing to move; b ends free as well
        slot_clear(dst);
        return 0;
    }
    *dst = *src;
    dst->value = b;
    // The neighbours, or the bucket head, still point to src; redirecting them puts dst in the
    // same place in the chain.
    if (dst->prev) dst->prev->next = dst;
    else *head_of(x, dst->code) = dst;
    if (dst->next) dst->next->prev = dst;
    slot_clear(src);
    return 0;
}

// The stored code is left alone, so the content behind the new pointer must hash and compare as
// before.
void hash_set_key(HashIndex *x, const void *key, int i) {
    x->slots[i].key = key;
}

void hash_rename_slot(HashIndex *x, const void *key, int i) {
    HashSlot *s = &x->slots[i];
    if (s->value != i) return;
    const uint32_t code = code_of(x, key);
    s->key = key;
    // Different codes can share a bucket: with 1021 buckets, codes 5 and 1026 both fall in bucket
    // 5. The code must still be updated, or hash_find would pass over the slot.
    if (head_of(x, code) == head_of(x, s->code)) {   // same chain: the slot keeps its place
        s->code = code;
        return;
    }
    // The unlink has to come first because it finds the old bucket through the old code, which
    // chain_push then replaces.
    chain_unlink(x, s);
    chain_push(x, s, code);
}
