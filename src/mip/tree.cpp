// The open-node tree: node keys, the slot set with its two heaps, push and pop, the per-thread
// buffers, pruning, re-keying and freeing.
#include "mip/tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/indexed_heap.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/mip_context.h"
#include "mip/node.h"

namespace {

constexpr int kDefaultCapacity = 128;
// An accounting figure, independent of sizeof(TreeSlot); tree_set_create and tree_insert must use
// the same one or the charge drifts.
constexpr int kSlotBytes = 8;        // charged per slot of the slot array
constexpr int kSetBytes = 56;        // charged for the set record itself
constexpr double kNoLimit = 1e69;    // a WORKMEM or TRELIM from here on is no limit

// Megabytes become bytes, so 128 gives 134217728. From kNoLimit on the value stays as given, which
// is already far beyond any real charge.
double limit_bytes(double megabytes) {
    return megabytes >= kNoLimit ? megabytes : megabytes * 1048576.0;
}

double set_heap_bytes(const ActiveNodeSet *s) {
    return heap_bytes_estimate(s->primary) + heap_bytes_estimate(s->bound_heap);
}

// Links slots from..to-1 as free in ascending order, the last one to `next`.
void link_free(TreeSlot *slots, int from, int to, int next) {
    // The last slot's link is `next`, not a neighbour. Callers pass the capacity there, and a
    // free_head equal to the capacity means that no slot is free.
    for (int i = from; i < to; ++i) {
        slots[i].node = nullptr;
        slots[i].link = i + 1 < to ? i + 1 : next;
    }
}

// The key a slot holds in the heap that orders by bound.
double slot_bound_key(const ActiveNodeSet *s, int slot) {
    // Heap keys are indexed by slot, not by heap position. A set made for best bound has no second
    // heap, so its primary key stands in for the bound, including the tiny tie-break that node_key
    // adds.
    const IndexedHeap *h = s->bound_heap ? s->bound_heap : s->primary;
    return h->keys[slot];
}

// The buffers lie one after another in a flat array: with ten entries per thread, entry 2 of
// thread 2 is at index 22. Just the first thread_counts[t] entries of a buffer hold nodes.
void free_buffered(Environment *env, ActiveNodeSet *s) {
    for (int t = 0; t < s->threads; ++t) {
        for (int k = 0; k < s->thread_counts[t]; ++k)
            node_free(env, &s->thread_nodes[t * kTreeThreadBuffer + k]);
        s->thread_counts[t] = 0;
    }
}

}  // namespace

// Also writes to the node under the estimate rules, so a node's key should be computed by whoever
// owns it at that moment. The tree may still be missing; best bound is then assumed.
double node_key(MipContext *ctx, BbNode *node) {
    if (!node) return 0.0;
    const BbTree *tree = ctx->tree;
    const int nodesel = tree ? tree->nodesel : NODESEL_BEST_BOUND;
    const int varsel = tree ? tree->varsel : 0;
    double key = 0.0;
    // Smaller keys come first. Depth first with sequence numbers 7 and 9 gives -7 and -9, so 9 is
    // taken; with 12 nodes created, an unnumbered node gets -13 and precedes both.
    switch (nodesel) {
    case NODESEL_DEPTH_FIRST:
        // The newest node first; one not numbered yet before every numbered one.
        key = node->seqnum >= 0 ? -static_cast<double>(node->seqnum)
                                : -(static_cast<double>(ctx->nodes_created) + 1.0);
        break;
    case NODESEL_BEST_BOUND: {
        // At least 1, as the root may have had no infeasibilities and n is a divisor. With bound
        // 100, 5 infeasibilities and n = 10 the key is 100 + 1e-14 * 0.5 * 101, about 5e-13 above
        // the bound: enough to order equal bounds, too little to reorder clearly different ones.
        const int n = std::max(ctx->root_infeasibilities, 1);
        key = node->bound + 1e-14 * (static_cast<double>(node->infeas_count) / n) *
                                (std::fabs(node->bound) + 1.0);
        break;
    }
    case NODESEL_BEST_ESTIMATE:
    case NODESEL_ALT_ESTIMATE:
        // In the excepted cases the increment already stored in the node is used as it stands. For
        // the alternative rule, objective 90, increment 10 and reference 120 give (10 + 90 - 120)
        // / 10 = -2; the 1e-10 keeps the division defined when the increment is 0.
        if (varsel != 2 && varsel != 4 && node->branch_type != 'X')
            node->estimate_increment = mip_shared_get(&ctx->estimate_factor) * node->infeas_sum;
        if (nodesel == NODESEL_BEST_ESTIMATE)
            key = node->objective + node->estimate_increment;
        else
            key = (node->estimate_increment + node->objective - ctx->estimate_reference) /
                  (node->estimate_increment + 1e-10);
        break;
    default: return 0.0;
    }
    // The cap lies below kTreeNoBound, so the key of a queued node can't be mistaken for the value
    // that stands for an empty tree.
    return std::min(key, kTreeKeyCap);
}

// ---- Set level -------------------------------------------------------------------------------

ActiveNodeSet *tree_set_create(int capacity, int nodesel, double *memory, int *status) {
    if (capacity <= 0) capacity = kDefaultCapacity;
    *status = 0;
    ActiveNodeSet *s = alloc_zeroed<ActiveNodeSet>(1);
    if (s) {
        s->capacity = capacity;
        s->slots = alloc_array<TreeSlot>(capacity);
        // The slot array isn't zeroed on allocation, so this also sets every node pointer to NULL.
        // free_head is already 0 from the zeroed record, the start of this list.
        if (s->slots) link_free(s->slots, 0, capacity, capacity);
        s->primary = heap_create(capacity, status);
        // The second heap is skipped after a failure, so that its own status can't overwrite the
        // first one.
        if (nodesel != NODESEL_BEST_BOUND && !*status) s->bound_heap = heap_create(capacity, status);
    }
    if (!s || !s->slots || *status) {
        if (s) {
            mem_free(&s->slots);
            heap_free(&s->primary);
            heap_free(&s->bound_heap);
            mem_free(&s);
        }
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    // The baseline for later charges: tree_insert and tree_configure add just the difference from
    // this figure. With 128 slots the starting charge is 1024 + 56 plus the heaps.
    s->heap_bytes = set_heap_bytes(s);
    *memory = static_cast<double>(kSlotBytes) * capacity + kSetBytes + s->heap_bytes;
    return s;
}

int tree_insert(ActiveNodeSet *s, BbNode *node, double key, double *memory) {
    // Growth happens when the free list is empty. 128 slots become 256 and 200000 become 240000;
    // if that much can't be had, ten more slots are tried before giving up.
    if (s->free_head >= s->capacity) {
        const int old = s->capacity;
        int want = old < 100000 ? 2 * old : static_cast<int>(old * 1.2);
        TreeSlot *grown = realloc_array(&s->slots, want) ? s->slots : nullptr;
        if (!grown) {
            want = old + 10;
            if (!realloc_array(&s->slots, want)) return Err::TreeOutOfMemory;
        }
        // The list was empty, so the new slots simply become the list. Its end marker is the new
        // capacity, and no free slot still carries the old one, because every free slot was used
        // up before growing.
        link_free(s->slots, old, want, want);
        s->free_head = old;
        s->capacity = want;
        *memory += static_cast<double>(kSlotBytes) * (want - old);
    }
    const int slot = s->free_head;
    if (heap_push(s->primary, slot, key)) return Err::TreeOutOfMemory;
    // Both heaps must hold the same slots. If the second push fails, the first is undone and the
    // slot stays at the head of the free list, since free_head hasn't moved yet.
    if (s->bound_heap && heap_push(s->bound_heap, slot, node->bound)) {
        heap_remove(s->primary, slot, 0.0);
        return Err::TreeOutOfMemory;
    }
    const double heap_now = set_heap_bytes(s);
    *memory += heap_now - s->heap_bytes;
    s->heap_bytes = heap_now;
    // The next free slot must be read before the link is overwritten with the sequence number
    // below.
    s->free_head = s->slots[slot].link;
    s->slots[slot].node = node;
    s->slots[slot].link = node->seqnum;
    // The count is read plainly and then stored atomically, which is no atomic increment: threads
    // that change the set must exclude one another. The atomic store serves readers such as
    // tree_open_count that take no lock.
    __atomic_store_n(&s->count, s->count + 1, __ATOMIC_RELEASE);
    // Scans over the slots stop here instead of at the capacity. The mark isn't lowered when nodes
    // leave, so scans must still skip empty slots.
    s->high_water = std::max(s->high_water, slot + 1);
    return 0;
}

// The slot must be occupied. Neither the node's memory charge nor the tree's best bound is touched
// here; take_slot and tree_prune_set deal with the charge themselves.
void tree_remove(ActiveNodeSet *s, int slot, BbNode **node) {
    heap_remove(s->primary, slot, 0.0);
    if (s->bound_heap) heap_remove(s->bound_heap, slot, 0.0);
    *node = s->slots[slot].node;
    s->slots[slot].node = nullptr;
    // Freed slots are reused last in, first out, which keeps the used range compact.
    s->slots[slot].link = s->free_head;
    s->free_head = slot;
    __atomic_store_n(&s->count, s->count - 1, __ATOMIC_RELEASE);
}

int tree_set_thread_buffers(Environment *env, ActiveNodeSet *s, int n) {
    if (n < 1) n = 1;
    if (s->threads == n) return 0;
    // This also sets threads to 0, so if an allocation below fails, the cleanup loops over no
    // buffers and never reads an array that wasn't obtained.
    tree_set_free_buffers(env, s);
    const size_t slots = static_cast<size_t>(n) * kTreeThreadBuffer;
    s->thread_nodes = alloc_zeroed<BbNode *>(slots);
    s->thread_keys = alloc_zeroed<double>(slots);
    s->thread_counts = alloc_zeroed<int32_t>(n);
    if (!s->thread_nodes || !s->thread_keys || !s->thread_counts) {
        tree_set_free_buffers(env, s);
        return QVRERR_NO_MEMORY;
    }
    s->threads = n;
    return 0;
}

void tree_set_free_buffers(Environment *env, ActiveNodeSet *s) {
    // The nodes must go before the arrays that point to them and the counts that say how many
    // there are.
    if (s->thread_counts) free_buffered(env, s);
    mem_free(&s->thread_nodes);
    mem_free(&s->thread_keys);
    mem_free(&s->thread_counts);
    s->threads = 0;
}

void tree_set_free(Environment *env, ActiveNodeSet **set) {
    if (!set || !*set) return;
    ActiveNodeSet *s = *set;
    tree_set_free_buffers(env, s);
    // The nodes go newest first, as the search would have reached them.
    int *order = s->count > 0 ? alloc_array<int>(s->count) : nullptr;
    int n = 0;
    if (order) {
        for (int i = 0; i < s->high_water; ++i)
            if (s->slots[i].node) order[n++] = i;
        // No slot is emptied until the sort is done, so the comparison can read the sequence
        // number of each listed node.
        std::sort(order, order + n, [s](int a, int b) {
            return s->slots[a].node->seqnum > s->slots[b].node->seqnum;
        });
    }
    const bool display = env && run_mip(env) && run_mip(env)->mipdisplay > 0;
    double last = timer_ticks_seconds();
    bool announced = false;
    int freed = 0;
    // The clock is read once per 1000 nodes, and a line is printed only if more than five seconds
    // have passed since the last one, so a quick release stays silent.
    auto free_slot = [&](int i) {
        node_free(env, &s->slots[i].node);
        if (++freed % 1000 != 0 || !display) return;
        const double now = timer_ticks_seconds();
        if (now - last <= 5.0) return;
        // The count still shows the full number, because slots are emptied here without
        // tree_remove.
        if (!announced)
            msg_print(env->chan_results, "Freeing branch-and-bound tree with %d nodes\n",
                      s->count);
        announced = true;
        msg_print(env->chan_results, "%d nodes freed\n", freed);
        last = now;
    };
    if (order) {
        for (int k = 0; k < n; ++k) free_slot(order[k]);
    } else {
        // Without room for the order the nodes go in slot order.
        for (int i = 0; i < s->high_water; ++i)
            if (s->slots[i].node) free_slot(i);
    }
    mem_free(&order);
    mem_free(&s->slots);
    heap_free(&s->primary);
    heap_free(&s->bound_heap);
    mem_free(set);
}

int tree_heap_snapshot(const ActiveNodeSet *s, double **array) {
    // Room for at least one pair is requested, so an empty heap still yields an array and isn't
    // taken for a lack of memory. Pairs come in heap order, not sorted; a slot number fits a
    // double exactly.
    const int n = s->primary->count;
    *array = alloc_array<double>(2 * static_cast<size_t>(std::max(n, 1)));
    if (!*array) return QVRERR_NO_MEMORY;
    for (int p = 0; p < n; ++p) {
        const int slot = s->primary->heap[p];
        (*array)[2 * p] = s->primary->keys[slot];
        (*array)[2 * p + 1] = slot;
    }
    return 0;
}

int tree_rekey(MipContext *ctx) {
    BbTree *tree = ctx->tree;
    ActiveNodeSet *s = tree->set;
    // The primary heap is missing when tree_configure has just turned it into the bound heap.
    if (!s->primary) {
        int status = 0;
        s->primary = heap_create(s->capacity, &status);
        if (status) return status;
    }
    // The bound heap is left alone, as a node's bound doesn't depend on the selection rule. Slots
    // keep their nodes; just the order in the primary heap changes.
    heap_clear(s->primary);
    for (int i = 0; i < s->high_water; ++i)
        if (s->slots[i].node && heap_push(s->primary, i, node_key(ctx, s->slots[i].node)))
            return QVRERR_NO_MEMORY;
    return 0;
}

// Thread buffers aren't searched; their nodes meet the cutoff in tree_flush_local. The best bound
// isn't recomputed either, which tree_prune_after_incumbent does afterwards.
int tree_prune_set(Environment *env, BbTree *tree, double cutoff) {
    ActiveNodeSet *s = tree->set;
    int removed = 0;
    for (int i = 0; i < s->high_water; ++i) {
        // With cutoff 50 a key of 50 goes and 49.9 stays. Removing slot i changes no other slot's
        // node, so the scan can simply go on.
        if (!s->slots[i].node || slot_bound_key(s, i) < cutoff) continue;
        BbNode *node = nullptr;
        tree_remove(s, i, &node);
        // The size has to be taken while the node still exists, and must equal what tree_push
        // charged.
        tree->memory -= static_cast<double>(node_stored_size(node));
        node_free(env, &node);
        ++removed;
    }
    return removed;
}

// ---- Tree ------------------------------------------------------------------------------------

int tree_create(Environment *env, MipContext *ctx, int capacity, int threads, int nodesel,
                int varsel, double workmem, double trelim, int nodefile, const char *dir) {
    BbTree *t = alloc_zeroed<BbTree>(1);
    if (!t) return QVRERR_NO_MEMORY;
    int status = 0;
    t->set = tree_set_create(capacity, nodesel, &t->memory, &status);
    if (!status) status = tree_set_thread_buffers(env, t->set, threads);
    if (status) {
        // Also reached when no set was made; tree_set_free accepts a NULL set.
        tree_set_free(env, &t->set);
        mem_free(&t);
        return QVRERR_NO_MEMORY;
    }
    if (nodefile_init(t, trelim, nodefile, dir)) {
        tree_set_free(env, &t->set);
        mem_free(&t);
        return QVRERR_NO_MEMORY;
    }
    t->memory_limit = limit_bytes(workmem);
    t->nodesel = nodesel;
    t->varsel = varsel;
    t->best_bound = kTreeNoBound;
    // The context gets the tree last, so a failure above leaves ctx->tree as it was.
    ctx->tree = t;
    return 0;
}

int tree_configure(Environment *env, MipContext *ctx, int nodesel, int varsel, double workmem,
                   double trelim, int nodefile, const char *dir, int bbinterval) {
    BbTree *t = ctx->tree;
    t->memory_limit = limit_bytes(workmem);
    t->tree_limit = limit_bytes(trelim);
    t->nodefile = nodefile;
    t->bbinterval = bbinterval;
    t->varsel = varsel;
    if (dir && std::strcmp(dir, t->nodefile_dir) != 0) {
        msg_print(env->chan_warning,
                  "Warning:  Cannot change node file directory during solution.\n");
        msg_print(env->chan_warning, "Using original directory\n");
    }
    if (nodesel == t->nodesel) return 0;
    const int old = t->nodesel;
    // Must precede tree_rekey, because node_key reads the rule from the tree.
    t->nodesel = nodesel;
    ActiveNodeSet *s = t->set;
    // Only a set made for best bound lacks the second heap. Once made, it's kept even if the rule
    // returns to best bound.
    if (old == NODESEL_BEST_BOUND && !s->bound_heap) {
        // The heap keyed by bound becomes the bound heap; the primary one is made anew.
        s->bound_heap = s->primary;
        s->primary = nullptr;
    }
    const int status = tree_rekey(ctx);
    // The heaps may have been added or regrown above, so the charge is brought in line with what
    // they hold now.
    const double heap_now = set_heap_bytes(s);
    t->memory += heap_now - s->heap_bytes;
    s->heap_bytes = heap_now;
    nodefile_rekey(t);
    return status;
}

void tree_free(Environment *env, MipContext *ctx) {
    if (!ctx || !ctx->tree) return;
    BbTree *t = ctx->tree;
    // With a delete-node callback every node in a block is read back so that it is reported
    // when the set is freed; blocks that cannot be read are dropped with the rest.
    if (nodefile_reports_deletions(env))
        while (t->block_count > 0 && nodefile_read(env, ctx) == 0) {}
    tree_set_free(env, &t->set);
    nodefile_free(t);
    mem_free(&ctx->tree);
    // The incumbent has its own pointer to the tree, which would otherwise outlive it; a pointer
    // to some other tree is left alone.
    if (ctx->incumbent && ctx->incumbent->tree == t) ctx->incumbent->tree = nullptr;
}

// Built from scratch out of the heap top and the blocks, so it can raise the bound as well as
// lower it. Nodes in thread buffers don't count.
void tree_update_best_bound(BbTree *t) {
    double best = kTreeNoBound;
    const ActiveNodeSet *s = t->set;
    // Under best bound the block keys are their smallest bounds; otherwise every block's
    // smallest bound counts.
    if (t->nodesel == NODESEL_BEST_BOUND) {
        if (t->block_count > 0) best = std::min(best, t->best_disk_key);
    } else {
        best = std::min(best, nodefile_best_bound(t));
    }
    // Picks the heap whose keys are bounds. Under best bound that's the primary one, even if a
    // bound heap remains from an earlier rule.
    const IndexedHeap *h = t->nodesel == NODESEL_BEST_BOUND || !s->bound_heap ? s->primary
                                                                              : s->bound_heap;
    if (h && h->count > 0) best = std::min(best, h->keys[heap_top(h)]);
    __atomic_store(&t->best_bound, &best, __ATOMIC_RELAXED);   // read without the lock
}

int tree_rekey_after_incumbent(MipContext *ctx) {
    BbTree *t = ctx->tree;
    if (tree_is_empty(t)) return 0;
    // Just the estimate rules use the context's estimate factor or reference; depth-first and
    // best-bound keys don't depend on them and stay valid.
    if (t->nodesel == NODESEL_ALT_ESTIMATE ||
        (t->nodesel == NODESEL_BEST_ESTIMATE && t->varsel != 4))
        return tree_rekey(ctx);
    return 0;
}

int tree_prune_after_incumbent(Environment *env, BbTree *tree, double cutoff) {
    if (!tree) return 0;
    // Pruning comes first, so that the bound is taken over the surviving nodes.
    const int removed = tree_prune(env, tree, cutoff);
    tree_update_best_bound(tree);
    return removed;
}

int tree_prune(Environment *env, BbTree *tree, double cutoff) {
    if (!tree) return 0;
    int removed = tree_prune_set(env, tree, cutoff);
    // With a delete-node callback blocks are pruned as they are read back, so that each of
    // their nodes is reported.
    if (!nodefile_reports_deletions(env)) removed += nodefile_prune(tree, cutoff);
    return removed;
}

int tree_push(Environment *env, MipContext *ctx, BbNode **node, double key) {
    BbTree *t = ctx->tree;
    BbNode *n = *node;
    // A push can only lower the best bound, so a comparison is enough; raising it needs the scan
    // in take_slot.
    if (n->bound < t->best_bound) __atomic_store(&t->best_bound, &n->bound, __ATOMIC_RELAXED);
    const double charge = static_cast<double>(node_stored_size(n));
    // Over the memory limit a block of the worst nodes leaves memory first, once enough is
    // held for a block to be worth writing.
    if (t->memory + charge > t->memory_limit && t->nodefile > 0 &&
        (t->set->count > kTreeThreadBuffer || t->memory > t->block_size)) {
        // Returning here, before the insert, leaves the node with the caller.
        const int written = nodefile_write(env, ctx, ctx->estimate_reference);
        if (written) return written;
    }
    const int status = tree_insert(t->set, n, key, &t->memory);
    if (status) return status;
    // tree_insert has charged slots and heaps; this adds the node itself. take_slot subtracts
    // node_stored_size again, so that size must not change while the node is queued.
    t->memory += charge;
    *node = nullptr;
    return 0;
}

static BbNode *take_slot(BbTree *t, int slot) {
    BbNode *node = nullptr;
    tree_remove(t->set, slot, &node);
    // Only a node at the smallest bound can raise it by leaving: with best bound 10, taking a node
    // at 12 changes nothing, taking one at 10 forces a recomputation. The node is already out of
    // the heaps, so it doesn't count itself.
    if (node->bound <= t->best_bound) tree_update_best_bound(t);
    t->memory -= static_cast<double>(node_stored_size(node));
    return node;
}

int tree_pop(Environment *env, MipContext *ctx, BbNode **node) {
    BbTree *t = ctx->tree;
    ActiveNodeSet *s = t->set;
    *node = nullptr;
    int slot = -1;
    // With an interval of 10, pops 0, 10, 20 and so on take the node of smallest bound in memory,
    // without reading blocks back. The test for a positive interval also protects the modulo.
    if (t->nodesel == NODESEL_BEST_ESTIMATE && s->bound_heap && s->bound_heap->count > 0 &&
        t->bbinterval > 0 && t->pops % t->bbinterval == 0) {
        slot = heap_top(s->bound_heap);
    } else {
        // A block whose best key comes first is read back before the choice. A block may
        // bring no node back (all cut off), so reading goes on while that holds.
        while (t->block_count > 0 && (s->primary->count == 0 ||
                                      s->primary->keys[heap_top(s->primary)] > t->best_disk_key))
            if (const int status = nodefile_read(env, ctx)) return status;
        // Still empty after the reads means that no open node is left here; slot stays -1 and the
        // caller gets NULL with status 0.
        if (s->primary->count > 0) slot = heap_top(s->primary);
    }
    if (slot < 0) return 0;
    *node = take_slot(t, slot);
    // Counted only when a node is handed out, so calls on an empty tree don't shift the best-bound
    // interval.
    ++t->pops;
    return 0;
}

// A slot number is good only until its node leaves: slots are recycled, so one kept longer may
// name a different node.
BbNode *tree_take(BbTree *tree, int slot) {
    if (!tree || slot < 0 || slot >= tree->set->capacity || !tree->set->slots[slot].node)
        return nullptr;
    return take_slot(tree, slot);
}

int tree_stash_local(MipContext *ctx, int thread, BbNode **node, int *count) {
    ActiveNodeSet *s = ctx->tree->set;
    if (thread < 0 || thread >= s->threads || s->thread_counts[thread] >= kTreeThreadBuffer)
        return QVRERR_BAD_ARGUMENT;
    // Other threads count the buffered nodes without the lock.
    const int held = s->thread_counts[thread];
    // For thread 2 with 3 nodes held this is 23, the next free entry of its section.
    const int k = thread * kTreeThreadBuffer + held;
    s->thread_keys[k] = node_key(ctx, *node);
    s->thread_nodes[k] = *node;
    // The count goes up after key and node are in place, so it doesn't cover a half-filled entry
    // for the owning thread.
    __atomic_store_n(&s->thread_counts[thread], held + 1, __ATOMIC_RELAXED);
    *node = nullptr;
    if (count) --*count;
    return 0;
}

int tree_flush_local(Environment *env, MipContext *ctx, int thread) {
    ActiveNodeSet *s = ctx->tree->set;
    if (thread < 0 || thread >= s->threads) return 0;
    // Read once, so one cutoff applies to the whole buffer.
    const double cutoff = inc_cutoff(ctx->incumbent);
    BbNode **nodes = s->thread_nodes + thread * kTreeThreadBuffer;
    const double *keys = s->thread_keys + thread * kTreeThreadBuffer;
    int status = 0;
    for (int k = s->thread_counts[thread] - 1; k >= 0; --k) {
        // tree_push clears the entry it accepts, so the node_free below has a node to free only if
        // it was cut off, refused, or came after an error.
        if (!status && nodes[k]->bound < cutoff) status = tree_push(env, ctx, &nodes[k], keys[k]);
        node_free(env, &nodes[k]);
    }
    // Reset after the loop; until then tree_open_count can count a node both here and in the set.
    __atomic_store_n(&s->thread_counts[thread], 0, __ATOMIC_RELAXED);
    return status;
}

// Nodes still in thread buffers are ignored, so true doesn't mean that the search is finished;
// tree_open_count includes them.
bool tree_is_empty(const BbTree *t) {
    return !t || (t->set->count == 0 && t->disk_nodes == 0);
}

int tree_open_count(const BbTree *t) {
    if (!t) return 0;
    // Read without the lock by the threads of a parallel search.
    int n = __atomic_load_n(&t->set->count, __ATOMIC_RELAXED) +
            __atomic_load_n(&t->disk_nodes, __ATOMIC_RELAXED);
    // Each counter is loaded separately, so while other threads work the sum is an estimate, not a
    // consistent snapshot.
    for (int k = 0; k < t->set->threads; ++k)
        n += __atomic_load_n(&t->set->thread_counts[k], __ATOMIC_RELAXED);
    return n;
}

// Plain reads, unlike tree_open_count, so callers need the tree to be free of concurrent changes.
int tree_memory_count(const BbTree *t) { return t ? t->set->count : 0; }
int tree_disk_count(const BbTree *t) { return t ? t->disk_nodes : 0; }
double tree_bytes(const BbTree *t) { return t ? t->memory : 0.0; }
double tree_file_raw_bytes(const BbTree *t) { return t ? t->file_raw_bytes : 0.0; }
double tree_file_stored_bytes(const BbTree *t) { return t ? t->file_stored_bytes : 0.0; }
