// A binary min-heap of item numbers keyed by doubles, with the heap position of each item so
// that any item's key can be changed, or the item removed, in O(log count).
// Heap order: key[heap[p]] >= key[heap[(p - 1) / 2]] for every p > 0.
#pragma once
#include <cstdint>

struct IndexedHeap {
    int32_t *heap;        // heap[0..count): items in heap order; heap[0] has the smallest key
    double *keys;         // keys[item]; a removed item keeps the key given at removal
    int32_t *positions;   // positions[item]: heap position, -1 once removed; unset if never pushed
    int32_t count;        // items in the heap
    int32_t capacity;     // item slots of the three arrays; -1 over caller arrays (never grows)
};

// A growable heap for items 0..n-1 (one slot when n is 0); NULL with *status QVRERR_NO_MEMORY when
// out of memory.
IndexedHeap *heap_create(int n, int *status);
// Frees the record and the arrays it owns (not caller arrays); clears *heap; NULL is a no-op.
void heap_free(IndexedHeap **heap);
// Resizes the owned arrays to n items: 0, or QVRERR_NO_MEMORY with the capacity unchanged (arrays
// already resized stay in use). QVRERR_BAD_ARGUMENT for a heap over caller arrays, which never
// grows.
int heap_grow(IndexedHeap *heap, int n);
void heap_clear(IndexedHeap *heap);
// Makes the heap use the caller's arrays (capacity -1) and pushes items[0..n), in list order,
// each with its key keys[item]; the heap is built in place in items.
void heap_build_from_list(IndexedHeap *heap, int n, int32_t *items, double *keys,
                          int32_t *positions);
// Adds an item that is not in the heap; a growable heap first grows to 1.2 item + 1 slots
// when item is beyond its capacity (QVRERR_NO_MEMORY when that fails, the heap unchanged).
int heap_push(IndexedHeap *heap, int item, double key);
void heap_change_key(IndexedHeap *heap, int item, double key);
// Takes item out of the heap; its position becomes -1 and its key key.
void heap_remove(IndexedHeap *heap, int item, double key);
int heap_sift_up(IndexedHeap *heap, int p);     // returns the final position
int heap_sift_down(IndexedHeap *heap, int p);   // returns the final position
// 16 bytes per item slot (item, position, key); 0 for NULL or a heap over caller arrays.
double heap_bytes_estimate(const IndexedHeap *heap);
inline int heap_top(const IndexedHeap *heap) { return heap->heap[0]; }   // count > 0
// For tests and debug checks: heap order holds and every listed item's position is right.
bool heap_check(const IndexedHeap *heap);
