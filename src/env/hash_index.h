// HashIndex: maps keys to positions that the caller chooses (the index of a name in a name
// table, the number of a parameter entry, the number of a stored cut). One slot per position;
// slots of equal bucket are chained, newest at the head. Keys are not copied: the index holds
// the caller's key pointers and is told when keys move, change or positions are cut off.
#pragma once
#include <cstdint>

// Returns a bucket number below nbucket. The index asks once per key for the hash over all
// 32 bits (nbucket 0xFFFFFFFF) and keeps it: chains are walked comparing these codes, so a
// key's text is read only for a probable match, and growth rechains without hashing again.
typedef unsigned (*HashFn)(const void *key, unsigned nbucket);
// Nonzero when the two keys are equal.
typedef int (*HashEqualFn)(const void *a, const void *b);

struct HashSlot {
    HashSlot   *prev;    // previous slot in the bucket chain, NULL for the head
    HashSlot   *next;    // next slot in the chain, NULL at the end
    const void *key;     // caller's key; meaningful only while occupied
    int32_t     value;   // the slot's own position when occupied, -1 when free
    uint32_t    code;    // the key's hash over all 32 bits; its bucket is code % nbucket
};

struct HashIndex {
    HashFn      hash;      // caller's hash function
    HashEqualFn equal;     // caller's equality function
    int32_t     capacity;  // positions 0..capacity-1 have slots; <= HASH_MAX_SLOTS
    int32_t     nbucket;   // bucket count, one of the primes of hash_bucket_count
    HashSlot  **heads;     // heads[b]: first slot of bucket b's chain, NULL when empty
    HashSlot   *slots;     // slots[0..max(capacity,1)); occupied slots lie in their bucket's chain
};

constexpr int32_t HASH_MAX_SLOTS = 104999999;

int hash_bucket_count(int n);
// A new, empty index for n positions; *status 0, QVRERR_NO_MEMORY (out of memory) or
// Err::ProblemTooLarge (too many).
HashIndex *hash_create(HashFn hash, HashEqualFn equal, int n, int *status);
void hash_free(HashIndex **index);
// Position of the most recently inserted key equal to key, or -1.
int hash_find(const HashIndex *index, const void *key);
// Puts key at position i (grown first when i >= capacity); 0, QVRERR_NO_MEMORY or
// Err::ProblemTooLarge.
int hash_insert(HashIndex *index, const void *key, int i);
// Frees every occupied slot at positions i and above.
void hash_truncate(HashIndex *index, int i);
// Frees slot i; nothing when it is free.
void hash_remove_slot(HashIndex *index, int i);
// Moves the key of slot a to the free slot b, keeping its chain place; 0, QVRERR_NO_MEMORY or
// Err::ProblemTooLarge.
int hash_move_slot(HashIndex *index, int a, int b);
// Slot i's key now lives at a new address with the same content; no rehash.
void hash_set_key(HashIndex *index, const void *key, int i);
// Slot i gets a key of new content; rechained when its bucket changes.
void hash_rename_slot(HashIndex *index, const void *key, int i);
// Makes position a exist; 0, QVRERR_NO_MEMORY (out of memory, index unchanged) or
// Err::ProblemTooLarge (a too large).
int hash_reserve(HashIndex *index, int a);
