#include "env/memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "qovra.h"

namespace {

std::atomic<long> g_alloc_count{0};     // allocations since the last mem_fail_allocation
std::atomic<long> g_alloc_fail_at{-1};  // the one to fail, or -1

// Counts an allocation; true when the injector makes this one fail.
bool injected_failure() {
    const long k = g_alloc_count.fetch_add(1, std::memory_order_relaxed);
    return k == g_alloc_fail_at.load(std::memory_order_relaxed);
}

}  // namespace

void mem_fail_allocation(long nth) {
    g_alloc_fail_at.store(nth < 0 ? -1 : nth, std::memory_order_relaxed);
    g_alloc_count.store(0, std::memory_order_relaxed);
}

long mem_allocations_counted() { return g_alloc_count.load(std::memory_order_relaxed); }

void *mem_align_block(void *raw) {
    if (!raw) return nullptr;
    uintptr_t r = reinterpret_cast<uintptr_t>(raw);
    unsigned d = 16 - static_cast<unsigned>(r % 16);
    unsigned char *user = static_cast<unsigned char *>(raw) + d;
    user[-1] = static_cast<unsigned char>(d);
    return user;
}

void *mem_raw_block(void *aligned) {
    if (!aligned) return nullptr;
    unsigned char *user = static_cast<unsigned char *>(aligned);
    return user - user[-1];
}

void *mem_alloc_aligned(size_t n) {
    if (n > SIZE_MAX - 16 || injected_failure()) return nullptr;
    return mem_align_block(std::malloc(n + 16));
}

void *mem_calloc_aligned(size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) return nullptr;
    size_t n = count * size;
    if (n > SIZE_MAX - 16 || injected_failure()) return nullptr;
    // The runtime's calloc knows when a block comes fresh from the kernel, already zero: a
    // large block is then cleared page by page as it is first touched, not all at once here.
    return mem_align_block(std::calloc(n + 16, 1));
}

void *mem_realloc_aligned(void *p, size_t n) {
    if (!p) return nullptr;
    if (n > SIZE_MAX - 16 || injected_failure()) return nullptr;
    unsigned char *user = static_cast<unsigned char *>(p);
    unsigned old_d = user[-1];
    unsigned char *raw = static_cast<unsigned char *>(std::realloc(user - old_d, n + 16));
    if (!raw) return nullptr;
    unsigned new_d = 16 - static_cast<unsigned>(reinterpret_cast<uintptr_t>(raw) % 16);
    // The runtime may return a block with another misalignment: shift the data into place.
    if (new_d != old_d) std::memmove(raw + new_d, raw + old_d, n);
    raw[new_d - 1] = static_cast<unsigned char>(new_d);
    return raw + new_d;
}

void mem_free_and_null(void **pp) {
    if (!pp || !*pp) return;
    std::free(mem_raw_block(*pp));
    *pp = nullptr;
}

char *mem_strdup(const char *text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(mem_alloc_aligned(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void mem_prefault(void *block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t kPage = 4096;
    if (!block) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t begin = (at + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (at + bytes) & ~(kPage - 1);
    if (end >= begin + 3 * kPage)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)block, (void)bytes;
#endif
}

void mem_advise_large(void *block, size_t bytes) {
    constexpr uintptr_t kLargePage = uintptr_t{1} << 21;
    if (!block || bytes < 4 * kLargePage) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t begin = (at + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (at + bytes) & ~(kLargePage - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}
