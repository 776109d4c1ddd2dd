// The scratch pool of a search thread: short-lived work arrays of one entry per column, kept on
// a free list per size class, so that branching, heuristics, separators and propagation take
// and give back their arrays at every node without allocating after the first nodes. Each
// thread owns its pool; nothing here locks.
#pragma once

struct MipThread;

constexpr int kScratchClasses = 3;   // 0: one double per column, 1 and 2: one int per column

struct ScratchPool {
    int rows;                                // rows of the working problem when made
    int cols;                                // columns including range columns when made
    void *free_head[kScratchClasses];        // first free buffer of each class; NULL when empty;
                                             // a free buffer's first word links the next one
    unsigned class_bytes[kScratchClasses];   // buffer size of each class: 8 x cols, 4 x cols,
                                             // 4 x cols; 4 where that would be 0
};

// Makes the thread's pool over rows and cols (columns including range columns), with empty
// lists, in thread->scratch; 0 or QVRERR_NO_MEMORY (the thread's slot then stays NULL).
int mip_scratch_create(MipThread *thread, int rows, int cols);
// A buffer of the class, taken from its list or newly allocated; its content is whatever its
// last user left. NULL for a class of 3 or more or a size (raised to 4) other than the class's,
// and when memory runs out.
void *mip_scratch_get(MipThread *thread, int cls, unsigned bytes);
// Gives the buffer in *slot back to its class and clears *slot. Nothing happens (the buffer
// stays with the caller) for a wrong class or size or an empty slot.
void mip_scratch_put(MipThread *thread, void **slot, int cls, unsigned bytes);
// Takes count buffers, buffer k of class cls[k] at its class's size, into bufs: all, or
// (returning false) none. Both calls take a pool whose columns are fewer than need as short of
// memory.
bool mip_scratch_get_set(MipThread *thread, int need, int count, const int *cls, void **bufs);
// Gives back every buffer of the set that is not NULL and clears it.
void mip_scratch_put_set(MipThread *thread, int count, const int *cls, void **bufs);
// Frees every buffer on the lists, then the pool, and clears *pool; takes NULL.
void mip_scratch_free(ScratchPool **pool);
