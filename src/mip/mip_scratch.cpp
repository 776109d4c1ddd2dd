// The scratch pool: constant-time takes and returns over three free lists.
#include "mip/mip_scratch.h"

#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/mip_thread.h"

namespace {

// The free-list link lives in a buffer's first word, which is pointer sized: a buffer is never
// allocated smaller than that, whatever its class size says.
constexpr unsigned kLinkBytes = 16;

void *&link_of(void *buffer) { return *static_cast<void **>(buffer); }

// The class's size when cls names a class and bytes (raised to 4) equals it, else 0.
unsigned class_size(const ScratchPool *pool, int cls, unsigned bytes) {
    if (!pool || cls < 0 || cls >= kScratchClasses) return 0;
    // A pool without columns stores class sizes of 4, so a caller that computes 0 bytes still
    // matches: 0 is raised to 4 and compares equal.
    if (bytes < 4) bytes = 4;
    return bytes == pool->class_bytes[cls] ? bytes : 0;
}

}  // namespace

int mip_scratch_create(MipThread *thread, int rows, int cols) {
    ScratchPool *pool = alloc_zeroed<ScratchPool>(1);
    if (!pool) return QVRERR_NO_MEMORY;
    pool->rows = rows;
    pool->cols = cols;
    // A negative cols counts as 0 here. With cols = 10 the class sizes come to 80, 40 and 40
    // bytes.
    const unsigned n = cols > 0 ? static_cast<unsigned>(cols) : 0u;
    pool->class_bytes[0] = 8 * n;
    pool->class_bytes[1] = 4 * n;
    pool->class_bytes[2] = 4 * n;
    for (unsigned &b : pool->class_bytes)
        if (b == 0) b = 4;
    // The old pool goes only once the new one exists, so a failed allocation leaves
    // thread->scratch untouched. Buffers still taken from the old pool are on no list and are not
    // freed here.
    mip_scratch_free(&thread->scratch);
    thread->scratch = pool;
    return 0;
}

void *mip_scratch_get(MipThread *thread, int cls, unsigned bytes) {
    ScratchPool *pool = thread ? thread->scratch : nullptr;
    const unsigned size = class_size(pool, cls, bytes);
    if (!size) return nullptr;
    // An empty list gets one new buffer pushed on it, so that the code below pops in both cases.
    if (!pool->free_head[cls]) {
        void *buffer = mem_alloc_aligned(size < kLinkBytes ? kLinkBytes : size);
        if (!buffer) return nullptr;
        // The pop reads this word as the new list head; left unset, it would make the head a stray
        // pointer.
        link_of(buffer) = nullptr;
        pool->free_head[cls] = buffer;
    }
    void *buffer = pool->free_head[cls];
    pool->free_head[cls] = link_of(buffer);
    return buffer;
}

void mip_scratch_put(MipThread *thread, void **slot, int cls, unsigned bytes) {
    ScratchPool *pool = thread ? thread->scratch : nullptr;
    if (!slot || !*slot || !class_size(pool, cls, bytes)) return;
    // The link overwrites the buffer's first word, so its content is lost. The list is last in,
    // first out.
    link_of(*slot) = pool->free_head[cls];
    pool->free_head[cls] = *slot;
    *slot = nullptr;
}

bool mip_scratch_get_set(MipThread *thread, int need, int count, const int *cls, void **bufs) {
    const ScratchPool *pool = thread ? thread->scratch : nullptr;
    // Clearing every entry first lets the put-back after a failure at any k skip the entries not
    // yet reached.
    for (int k = 0; k < count; ++k) bufs[k] = nullptr;
    if (!pool || pool->cols < need) return false;
    for (int k = 0; k < count; ++k) {
        const bool ok = cls[k] >= 0 && cls[k] < kScratchClasses;
        bufs[k] = ok ? mip_scratch_get(thread, cls[k], pool->class_bytes[cls[k]]) : nullptr;
        if (!bufs[k]) {
            mip_scratch_put_set(thread, count, cls, bufs);
            return false;
        }
    }
    return true;
}

void mip_scratch_put_set(MipThread *thread, int count, const int *cls, void **bufs) {
    const ScratchPool *pool = thread ? thread->scratch : nullptr;
    for (int k = 0; k < count && pool; ++k)
        if (bufs[k] && cls[k] >= 0 && cls[k] < kScratchClasses)
            mip_scratch_put(thread, &bufs[k], cls[k], pool->class_bytes[cls[k]]);
}

void mip_scratch_free(ScratchPool **pool) {
    if (!pool || !*pool) return;
    for (void *&head : (*pool)->free_head) {
        while (head) {
            // The link lies inside the buffer, so it must be read before the buffer is freed.
            void *next = link_of(head);
            mem_free_and_null(&head);
            head = next;
        }
    }
    mem_free(pool);
}
