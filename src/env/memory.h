// The library's allocator: 16-byte-aligned blocks on top of malloc, realloc and free.
// Every block the library owns comes from here and is released with mem_free_and_null
// (or the typed mem_free), which clears the caller's pointer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Aligned block layout: the runtime block of n + 16 bytes holds the user block at distance d
// (1 <= d <= 16) from its start; the byte just before the user block holds d.
void *mem_align_block(void *raw);
void *mem_raw_block(void *aligned);

void *mem_alloc_aligned(size_t n);                        // NULL when out of memory
void *mem_calloc_aligned(size_t count, size_t size);      // zeroed; NULL on overflow too
void *mem_realloc_aligned(void *p, size_t n);             // NULL for NULL p; p stays valid on failure
void mem_free_and_null(void **pp);                        // frees *pp when set, clears it

// Typed forms. Sizes of 0 are asked as 1 element so an empty array is never NULL.
template <class T> T *alloc_array(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(mem_alloc_aligned((n ? n : 1) * sizeof(T)));
}
template <class T> T *alloc_zeroed(size_t n) {
    return static_cast<T *>(mem_calloc_aligned(n ? n : 1, sizeof(T)));
}
// Resizes *pp to n elements; on failure returns false and leaves *pp valid.
template <class T> bool realloc_array(T **pp, size_t n) {
    if (n > SIZE_MAX / sizeof(T)) return false;
    size_t bytes = (n ? n : 1) * sizeof(T);
    void *q = *pp ? mem_realloc_aligned(*pp, bytes) : mem_alloc_aligned(bytes);
    if (!q) return false;
    *pp = static_cast<T *>(q);
    return true;
}
template <class T> void mem_free(T **pp) {
    void *p = const_cast<void *>(static_cast<const void *>(*pp));
    mem_free_and_null(&p);
    *pp = nullptr;
}
// A copy of text in an aligned block; NULL when out of memory or text is NULL.
char *mem_strdup(const char *text);
// Asks the kernel to back the 2 MB-aligned interior of a large block (at least 8 MB) with
// large pages, before the block is first written. On first touch every small page costs a
// fault and a cleared page, which dominates filling a fresh block; a large page takes 512 of
// them at once and spares the address translation misses of scattered writes. Only a hint:
// nothing for smaller blocks, and a refusal is ignored.
void mem_advise_large(void *block, size_t bytes);
// Backs the whole pages of [block, block + bytes) with memory in one call, for a block that is
// about to be filled by a file read: the kernel's copy into fresh pages otherwise takes a fault
// per page, which costs more than the page itself on some virtual machines. Only a hint:
// nothing for a range of fewer than three whole pages, and a refusal (an older kernel) is
// ignored.
void mem_prefault(void *block, size_t bytes);

// Failure injection for the tests: counting from this call, allocation number nth (from 0) of
// mem_alloc_aligned or mem_realloc_aligned fails as if memory were exhausted; a negative nth
// fails none. Internal only: no export reaches it.
void mem_fail_allocation(long nth);
// Allocations counted since the last mem_fail_allocation call.
long mem_allocations_counted();
