/*
 * Keeps items in key order as a binary tree laid out in an array, where pushes, removals and key
 * changes all rely on two sifting routines. Sifting moves item numbers along one path of the tree
 * and records each new position; keys stay in place because they are indexed by item. Changing or
 * removing an item trusts its recorded position, so the item must be in the heap, while a pushed
 * item must not be. A negative capacity marks arrays lent by the caller, which are neither resized
 * nor freed.
 */
#include "env/indexed_heap.h"

#include "env/error_codes.h"
#include "env/memory.h"

IndexedHeap *heap_create(int n, int *status) {
    IndexedHeap *h = alloc_zeroed<IndexedHeap>(1);
    size_t slots = n > 0 ? static_cast<size_t>(n) : 1;
    if (h) {
        h->heap = alloc_array<int32_t>(slots);
        h->keys = alloc_array<double>(slots);
        h->positions = alloc_array<int32_t>(slots);
        h->capacity = n > 0 ? n : 0;
    }
    if (!h || !h->heap || !h->keys || !h->positions) {
        heap_free(&h);
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    *status = 0;
    return h;
}

void heap_free(IndexedHeap **heap) {
    IndexedHeap *h = *heap;
    if (!h) return;
    if (h->capacity >= 0) {   // a heap over caller arrays does not own them
        mem_free(&h->heap);
        mem_free(&h->keys);
        mem_free(&h->positions);
    }
    mem_free(heap);
}

// n must stay above every item still in the heap, because shrinking is not checked against them.
int heap_grow(IndexedHeap *heap, int n) {
    if (heap->capacity < 0 || n < 0) return QVRERR_BAD_ARGUMENT;
    size_t slots = n > 0 ? static_cast<size_t>(n) : 1;
    if (!realloc_array(&heap->heap, slots) || !realloc_array(&heap->keys, slots) ||
        !realloc_array(&heap->positions, slots))
        return QVRERR_NO_MEMORY;
    heap->capacity = n;
    return 0;
}

// Positions are left as they were, so afterwards a position other than -1 does not show that an
// item is in the heap.
void heap_clear(IndexedHeap *heap) { heap->count = 0; }

// The item is held aside while larger parents move down into the gap, and is written once at the
// end. An equal parent stops the climb.
int heap_sift_up(IndexedHeap *heap, int p) {
    int32_t *h = heap->heap;
    int32_t *pos = heap->positions;
    const double *key = heap->keys;
    int32_t x = h[p];
    double k = key[x];
    while (p > 0) {
        int parent = (p - 1) / 2;
        if (!(k < key[h[parent]])) break;
        h[p] = h[parent];
        pos[h[p]] = p;
        p = parent;
    }
    h[p] = x;
    pos[x] = p;
    return p;
}

int heap_sift_down(IndexedHeap *heap, int p) {
    int32_t *h = heap->heap;
    int32_t *pos = heap->positions;
    const double *key = heap->keys;
    int n = heap->count;
    int32_t x = h[p];
    double k = key[x];
    for (;;) {
        int l = 2 * p + 1;
        if (l >= n) break;
        int r = l + 1;
        // The smaller child must be the one to rise, since it becomes the parent of the other.
        int c = (r < n && !(key[h[l]] < key[h[r]])) ? r : l;   // ties go to the right
        if (!(k > key[h[c]])) break;
        h[p] = h[c];
        pos[h[p]] = p;
        p = c;
    }
    h[p] = x;
    pos[x] = p;
    return p;
}

int heap_push(IndexedHeap *heap, int item, double key) {
    if (heap->capacity >= 0 && item >= heap->capacity) {
        // floor(1.2 item) + 1, in integers so that no rounding can fall one slot short.
        int64_t want = static_cast<int64_t>(item) + item / 5 + 1;
        if (want > INT32_MAX) return QVRERR_NO_MEMORY;
        int status = heap_grow(heap, static_cast<int>(want));
        if (status) return status;
    }
    heap->keys[item] = key;
    int p = heap->count++;
    heap->heap[p] = item;
    heap->positions[item] = p;
    heap_sift_up(heap, p);
    return 0;
}

// At most one of the two sifts moves the item: after a climb, everything below its new place has a
// larger key, so the second stops at once.
void heap_change_key(IndexedHeap *heap, int item, double key) {
    heap->keys[item] = key;
    int p = heap_sift_up(heap, heap->positions[item]);
    heap_sift_down(heap, p);
}

void heap_remove(IndexedHeap *heap, int item, double key) {
    int p = heap->positions[item];
    heap->positions[item] = -1;
    heap->keys[item] = key;
    heap->count -= 1;
    // The item was in the last place, so dropping the count has already removed it and no gap
    // needs filling.
    if (p == heap->count) return;
    int32_t last = heap->heap[heap->count];
    heap->heap[p] = last;
    heap->positions[last] = p;
    // The last item may come from another branch and so may have to rise: with keys 1, 10, 2, 11,
    // 12, 3, 4, removing 11 puts 4 below 10.
    heap_change_key(heap, last, heap->keys[last]);
}

void heap_build_from_list(IndexedHeap *heap, int n, int32_t *items, double *keys,
                          int32_t *positions) {
    if (heap->capacity >= 0) {   // arrays of a growable heap are its own
        mem_free(&heap->heap);
        mem_free(&heap->keys);
        mem_free(&heap->positions);
    }
    heap->heap = items;
    heap->keys = keys;
    heap->positions = positions;
    // This must be set before the pushes, so that heap_push skips its growth step and cannot fail.
    heap->capacity = -1;
    heap->count = 0;
    // Item i is read before position i can be written: the heap occupies items[0..i).
    for (int i = 0; i < n; ++i) heap_push(heap, items[i], keys[items[i]]);
}

double heap_bytes_estimate(const IndexedHeap *heap) {
    if (!heap || heap->capacity < 0) return 0.0;
    return 16.0 * heap->capacity;
}

bool heap_check(const IndexedHeap *heap) {
    for (int p = 0; p < heap->count; ++p) {
        int32_t item = heap->heap[p];
        if (heap->positions[item] != p) return false;
        if (p > 0 && heap->keys[item] < heap->keys[heap->heap[(p - 1) / 2]]) return false;
    }
    return true;
}
