// Tree files: the incumbent, node and open-node tree blocks.
#include "io/tree_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/indexed_heap.h"
#include "io/tree_file.h"
#include "mip/mip_context.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_file.h"
#include "mip/node_lists.h"
#include "mip/node_norms.h"
#include "mip/tree.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"

namespace {

// Size of a node buffer that must hold n bytes.
int64_t node_buffer_size(int64_t n) { return ((n + 1) / 1024) * 1024 + 1024; }

// The old bytes are freed, not copied, because the writer refills the whole buffer after growing
// it; tre_read_node, which must keep what it has read so far, grows the buffer itself. A request
// for 1022 bytes gives 1024 and one for 1023 gives 2048. When the allocation fails the capacity
// drops to 0, so it always agrees with the null pointer.
int grow_buffer(TreNodeBuffer *buf, int64_t n) {
    if (n <= buf->capacity) return 0;
    const int64_t size = node_buffer_size(n);
    mem_free(&buf->bytes);
    buf->bytes = alloc_array<unsigned char>(static_cast<size_t>(size));
    buf->capacity = buf->bytes ? size : 0;
    return buf->bytes ? 0 : QVRERR_NO_MEMORY;
}

bool column_ok(int32_t j, int32_t cols) { return j >= 0 && j < cols; }

// Every column a node names lies inside the problem, and its set inside the set list: a node
// read back from a file is trusted no further than that.
bool node_fits(const BbNode *node, const TreNodeCheck &check) {
    const int32_t cols = check.cols, sets = check.sets;
    // Without a layout this test is skipped and the packed form goes unchecked; the column and set
    // tests below still apply.
    if (check.layout && !node_form_fits(check.layout, node)) return false;
    // A branch_column or sos_index of -1 passes as "none"; any other negative value is refused.
    if (node->branch_column != -1 && !column_ok(node->branch_column, cols)) return false;
    if (node->sos_index != -1 && (node->sos_index < 0 || node->sos_index >= sets)) return false;
    if (node->depth < 0) return false;
    const NodeAttachment *att = node->attachment;
    if (!att) return true;
    if (att->bounds)
        for (int32_t i = 0; i < att->bounds->length; ++i)
            if (!column_ok(att->bounds->columns[i], cols)) return false;
    if (att->undo)
        for (int32_t i = 0; i < att->undo->length; ++i)
            if (!column_ok(att->undo->columns[i], cols)) return false;
    // These entries are numbered in the user's problem, so the limit is user_cols and not cols.
    // With the default user_cols of 0, a node with even one such entry is refused.
    if (att->orig_bounds)
        for (int32_t i = 0; i < att->orig_bounds->length; ++i)
            if (!column_ok(att->orig_bounds->columns[i], check.user_cols)) return false;
    return true;
}

// The cuts a node names are entries of the pool's store.
bool node_cuts_fit(const BbNode *node, const CutPool *pool) {
    const NodeAttachment *att = node->attachment;
    const CutIndexList *list = att && att->cuts ? att->cuts->entries : nullptr;
    // A node without cuts, or with an empty list, fits even when there is no pool. Only a list
    // with entries needs a pool and its global store.
    if (!list || list->length == 0) return true;
    if (!pool || !pool->global) return false;
    // Entries are positions in the global store: with a count of 12, 0 to 11 pass and 12 fails.
    // The pool must therefore hold its cuts before any node is checked against it.
    for (int32_t i = 0; i < list->length; ++i)
        if (list->items[i] < 0 || list->items[i] >= pool->global->count) return false;
    return true;
}

// What a node of a block is checked against.
struct BlockCheck {
    TreNodeCheck node;
    const CutPool *pool;
};

// Callback form of the two checks, handed to nodefile_check_blocks with a BlockCheck as its
// untyped argument. Block nodes thus meet the same column, set and cut rules as the nodes read
// straight into slots.
bool block_node_fits(const BbNode *node, void *arg) {
    const BlockCheck *c = static_cast<const BlockCheck *>(arg);
    return node_fits(node, c->node) && node_cuts_fit(node, c->pool);
}

}  // namespace

// Does the second half of reading a node: tre_read_node leaves the cut list unbound, and this ties
// it to the pool once each entry is known to exist there. On failure the node is neither changed
// nor freed, so the caller still owns it.
int tre_bind_node(BbNode *node, CutPool *pool) {
    if (!node_cuts_fit(node, pool)) return Err::TreIncompatible;
    // An empty cut list passes the check without a pool, so the pool has to be tested again here;
    // the list then stays unbound.
    if (node->attachment && node->attachment->cuts && pool)
        node_cutlist_bind_pool(node->attachment->cuts, pool);
    return 0;
}

void tre_node_buffer_free(TreNodeBuffer *buf) {
    mem_free(&buf->bytes);
    buf->capacity = 0;
}

// Serialises into the shared buffer first, then writes the length and the bytes. The caller passes
// the same buffer for node after node and releases it at the end with tre_node_buffer_free.
int tre_write_node(FILE *file, const BbNode *node, TreNodeBuffer *buf) {
    const int64_t n = node_serial_size(node);
    // The length prefix is an int32, so a larger node is refused before anything reaches the file.
    if (n > INT32_MAX) return Err::TreWrite;
    int status = grow_buffer(buf, n);
    if (status) return status;
    node_serialise(node, 0, buf->bytes);
    const int32_t n32 = static_cast<int32_t>(n);
    status = tre_write_ints(file, 1, &n32);
    if (!status) status = tre_write_bytes(file, n, buf->bytes);
    return status;
}

// Reads the length, then the bytes in growing steps, then decodes and checks the node. On success
// the caller owns *node and must still call tre_bind_node before its cuts can be used with the
// pool.
int tre_read_node(Environment *env, FILE *file, const TreNodeCheck &check, TreNodeBuffer *buf,
                  BbNode **node) {
    *node = nullptr;
    int32_t n = 0;
    int status = tre_read_ints(file, 1, &n);
    if (status) return status;
    // Rejects negative lengths as well as those too short for the fixed part of a node.
    if (n < kNodeSerialFixed) return Err::TreIncompatible;
    // Read in steps, so that a damaged size costs no more memory than the file holds.
    int64_t have = 0;
    while (!status && have < n) {
        // Each step is at most as long as what has already arrived, with a floor of 65536 bytes.
        // For n = 200000 the steps are 65536, 65536 and 68928, and the buffer grows to 66560,
        // 132096 and 200704 bytes.
        const int64_t step = std::min<int64_t>(n - have, std::max<int64_t>(have, 1 << 16));
        if (have + step > buf->capacity) {
            unsigned char *grown = alloc_array<unsigned char>(
                static_cast<size_t>(node_buffer_size(have + step)));
            if (!grown) return QVRERR_NO_MEMORY;
            // The earlier steps' bytes must move to the new block before the old one is freed,
            // since decoding needs the record in one piece.
            if (have) memcpy(grown, buf->bytes, static_cast<size_t>(have));
            mem_free(&buf->bytes);
            buf->bytes = grown;
            buf->capacity = node_buffer_size(have + step);
        }
        status = tre_read_bytes(file, step, buf->bytes + have);
        have += step;
    }
    if (status) return status;
    int64_t used = 0;
    status = node_deserialise(node, buf->bytes, buf->bytes + n, nullptr, &used);
    if (status == Err::TreeOutOfMemory) return QVRERR_NO_MEMORY;
    // The decoder must use up exactly n bytes; a record with bytes left over is refused even if
    // the node itself decoded.
    if (status || used != n || !node_fits(*node, check)) {
        if (*node) node_free(env, node);
        return Err::TreIncompatible;
    }
    return 0;
}

// Writes the entry in the order tre_read_incumbent expects, with a count or flag ahead of each
// optional part. Any change to the order or to a condition here has to be made in the reader too.
int tre_write_incumbent(FILE *file, const IncumbentEntry *e, int32_t cols) {
    const double head[2] = {e->objective, e->cutoff};
    const int32_t flags[2] = {e->node, e->x_stored};
    int status = tre_write_doubles(file, 2, head);
    if (!status) status = tre_write_ints(file, 2, flags);
    // The reader repeats this test on the two flags to know whether cols doubles follow, so both
    // sides must use the same condition.
    if (!status && e->node >= 0 && e->x_stored) status = tre_write_doubles(file, cols, e->x);
    // The two status lists go together: if either is missing or empty, both counts are written as
    // 0 and neither list follows.
    const bool lists = e->cstat && e->rstat && e->cstat_count > 0 && e->rstat_count > 0;
    const int32_t counts[2] = {lists ? e->cstat_count : 0, lists ? e->rstat_count : 0};
    if (!status) status = tre_write_ints(file, 2, counts);
    if (!status && lists) status = tre_write_ints(file, counts[0], e->cstat);
    if (!status && lists) status = tre_write_ints(file, counts[1], e->rstat);
    const NodeNorms *nn = e->norms;
    const int32_t attached = nn ? 1 : 0;
    if (!status) status = tre_write_ints(file, 1, &attached);
    if (status || !nn) return status;
    status = tre_write_ints(file, 1, &nn->dual_count);
    if (!status && nn->dual_count > 0) status = tre_write_doubles(file, nn->dual_count, nn->dual_norms);
    if (!status && nn->dual_count > 0) status = tre_write_ints(file, nn->dual_count, nn->dual_heads);
    // The primal norms are also written as a pair. If one array is missing the counts become 0, 0,
    // and the reader then expects no data after them.
    const bool primal = nn->primal_cols && nn->primal_rows;
    const int32_t pc[2] = {primal ? nn->primal_col_count : 0, primal ? nn->primal_row_count : 0};
    if (!status) status = tre_write_ints(file, 2, pc);
    if (!status && pc[0] > 0 && pc[1] > 0) {
        status = tre_write_doubles(file, pc[0], nn->primal_cols);
        if (!status) status = tre_write_doubles(file, pc[1], nn->primal_rows);
    }
    return status;
}

// Replaces the entry piece by piece as the file is read, so an error part way leaves it with a mix
// of new and old parts. The caller should not use the entry unless 0 is returned.
int tre_read_incumbent(FILE *file, IncumbentEntry *e, int32_t cols, int32_t rows) {
    double head[2];
    int32_t flags[2];
    int status = tre_read_doubles(file, 2, head);
    if (!status) status = tre_read_ints(file, 2, flags);
    if (status) return status;
    e->objective = head[0], e->cutoff = head[1];
    e->node = flags[0], e->x_stored = flags[1] != 0;
    if (e->node >= 0 && flags[1]) {
        double *x = nullptr;
        // The new solution is read into a local array first, so a failed read leaves the entry's
        // old x in place.
        if ((status = tre_alloc_read_doubles(file, cols, cols, &x)) != 0) return status;
        mem_free(&e->x);
        e->x = x;
    } else {
        // The entry keeps room for the solution a continued search may store.
        e->x_stored = 0;
        // An existing array is kept with its old values; x_stored = 0 marks them as not valid. The
        // minimum of one element avoids a zero-length allocation when cols is 0.
        if (!e->x && !(e->x = alloc_zeroed<double>(static_cast<size_t>(std::max(cols, 1)))))
            return QVRERR_NO_MEMORY;
    }
    int32_t counts[2];
    if ((status = tre_read_ints(file, 2, counts)) != 0) return status;
    mem_free(&e->cstat), mem_free(&e->rstat);
    // The counts stay 0 until both lists have been read, so a failure between them does not leave
    // a count that claims a missing list.
    e->cstat_count = e->rstat_count = 0;
    if (counts[0] > 0 && counts[1] > 0) {
        // A basis of the working problem: one status per column and per row at most.
        status = tre_alloc_read_ints(file, counts[0], cols, &e->cstat);
        if (!status) status = tre_alloc_read_ints(file, counts[1], rows, &e->rstat);
        if (status) return status;
        e->cstat_count = counts[0], e->rstat_count = counts[1];
    } else if (counts[0] < 0 || counts[1] < 0) {
        return Err::TreIncompatible;
    }
    int32_t attached = 0;
    if ((status = tre_read_ints(file, 1, &attached)) != 0) return status;
    if (attached != 0 && attached != 1) return Err::TreIncompatible;
    if (e->norms) {
        // node_norms_free takes a node attachment, so the entry's norms are hung on a temporary
        // one just to be released.
        NodeAttachment holder{};
        holder.norms = e->norms;
        node_norms_free(&holder);
        e->norms = nullptr;
    }
    if (!attached) return 0;
    // Norms of an LP of the working problem: its columns, rows and their slacks at most.
    const int64_t span = static_cast<int64_t>(cols) + 2 * static_cast<int64_t>(rows);
    int32_t n = 0;
    double *dual = nullptr, *pcols = nullptr, *prows = nullptr;
    int32_t *heads = nullptr;
    status = tre_read_ints(file, 1, &n);
    if (!status && n > 0) status = tre_alloc_read_doubles(file, n, span, &dual);
    if (!status && n > 0) status = tre_alloc_read_ints(file, n, span, &heads);
    if (!status && n < 0) status = Err::TreIncompatible;
    int32_t pc[2] = {0, 0};
    if (!status) status = tre_read_ints(file, 2, pc);
    if (!status && (pc[0] < 0 || pc[1] < 0)) status = Err::TreIncompatible;
    if (!status && pc[0] > 0 && pc[1] > 0) {
        status = tre_alloc_read_doubles(file, pc[0], span, &pcols);
        if (!status) status = tre_alloc_read_doubles(file, pc[1], span, &prows);
    }
    // The norms object is made only after every array has been read. Until then the arrays belong
    // to local pointers, and the entry's norms stay null if anything fails.
    NodeNorms *nn = status ? nullptr : node_norms_create();
    if (!status && !nn) status = QVRERR_NO_MEMORY;
    if (!status) {
        nn->dual_count = n > 0 ? n : 0, nn->dual_norms = dual, nn->dual_heads = heads;
        if (pcols && prows) {
            nn->primal_col_count = pc[0], nn->primal_row_count = pc[1];
            nn->primal_cols = pcols, nn->primal_rows = prows;
        }
        e->norms = nn;
        return 0;
    }
    // Reached only on failure; on success the arrays already belong to the entry's norms.
    mem_free(&dual), mem_free(&heads), mem_free(&pcols), mem_free(&prows);
    return status;
}

namespace {

// A heap of the set: its size, its items in heap order, their keys in the same order.
int write_heap(FILE *file, const IndexedHeap *h) {
    // Keys are stored by slot, not by heap position, which is why they are fetched through the
    // heap array. With heap {3, 0}, keys[3] = 1.5 and keys[0] = 2.0, the file gets 2, then 3 and
    // 0, then 1.5 and 2.0.
    int status = tre_write_ints(file, 1, &h->count);
    if (!status) status = tre_write_ints(file, h->count, h->heap);
    for (int32_t p = 0; !status && p < h->count; ++p)
        status = tre_write_doubles(file, 1, &h->keys[h->heap[p]]);
    return status;
}

// Refills a heap of the set from the file: every item an occupied slot, each once. Pushing
// the items in the stored heap order gives back the same positions, so that nodes with equal
// keys leave in the order the stopped run would have taken them.
int read_heap(FILE *file, const ActiveNodeSet *set, IndexedHeap *h) {
    int32_t count = 0;
    int status = tre_read_ints(file, 1, &count);
    if (status) return status;
    // With the count equal to the number of occupied slots, and each item an occupied slot not
    // seen before, the finished heap must contain every open node of the set. The nodes therefore
    // have to be in their slots first.
    if (count != set->count) return Err::TreIncompatible;
    int32_t *items = nullptr;
    double *keys = nullptr;
    char *seen = alloc_zeroed<char>(static_cast<size_t>(set->capacity));
    status = seen ? 0 : QVRERR_NO_MEMORY;
    if (!status) status = tre_alloc_read_ints(file, count, count, &items);
    if (!status) status = tre_alloc_read_doubles(file, count, count, &keys);
    heap_clear(h);
    for (int32_t p = 0; !status && p < count; ++p) {
        const int32_t slot = items[p];
        // The range test comes first because the slot indexes both arrays after it. A NaN key is
        // refused since it has no place in an ordering.
        if (slot < 0 || slot >= set->capacity || !set->slots[slot].node || seen[slot] ||
            std::isnan(keys[p]))
            status = Err::TreIncompatible;
        else
            status = heap_push(h, slot, keys[p]);
        if (!status) seen[slot] = 1;
    }
    mem_free(&items), mem_free(&keys), mem_free(&seen);
    return status;
}

// The free slots form one chain from free_head through distinct free slots to the capacity.
bool free_chain_sound(const ActiveNodeSet *set) {
    // The step limit ends the walk if links form a loop. With capacity 4 and slots 0 and 2
    // occupied, 1 to 3 to 4 is a valid chain of two steps; a link from 1 back to 1 fails on the
    // third step.
    int32_t slot = set->free_head, free_slots = set->capacity - set->count, steps = 0;
    while (slot != set->capacity) {
        if (slot < 0 || slot > set->capacity || set->slots[slot].node || ++steps > free_slots)
            return false;
        slot = set->slots[slot].link;
    }
    return true;
}

}  // namespace

int tre_write_tree(FILE *file, BbTree *tree) {
    int status = tre_write_flag(file, tree != nullptr);
    if (status || !tree) return status;
    const ActiveNodeSet *set = tree->set;
    const int32_t head[3] = {tree->nodesel, tree->varsel, set->capacity};
    status = tre_write_ints(file, 3, head);
    if (!status) status = tre_write_doubles(file, 1, &tree->memory);
    // The whole slot table goes out before any node, because the reader needs it to create the set
    // and to know which slots have a record.
    for (int32_t s = 0; !status && s < set->capacity; ++s) {
        const int32_t slot[2] = {set->slots[s].node ? 1 : 0, set->slots[s].link};
        status = tre_write_ints(file, 2, slot);
    }
    TreNodeBuffer buf{};
    for (int32_t s = 0; !status && s < set->capacity; ++s)
        if (set->slots[s].node) status = tre_write_node(file, set->slots[s].node, &buf);
    tre_node_buffer_free(&buf);
    const int32_t values[8] = {tree->next_block, tree->pops,         tree->block_count,
                               tree->block_size, tree->disk_nodes,   set->count,
                               set->free_head,   set->high_water};
    const double bounds[4] = {tree->best_bound, tree->best_disk_key, tree->file_stored_bytes,
                              tree->file_raw_bytes};
    if (!status) status = tre_write_ints(file, 8, values);
    if (!status) status = tre_write_doubles(file, 4, bounds);
    if (!status) status = write_heap(file, set->primary);
    if (!status) status = tre_write_flag(file, set->bound_heap != nullptr);
    if (!status && set->bound_heap) status = write_heap(file, set->bound_heap);
    if (!status) status = nodefile_write_to_tree(file, tree);
    return status;
}

// Rebuilds the tree in dependency order: slot table, empty tree, nodes, counters, heaps, blocks,
// best bound. A flag of 0 or a bad header leaves ctx->tree as it was; later the old tree is gone,
// and an error after tree_create leaves the partly filled new one in ctx->tree.
int tre_read_tree(Environment *env, MipContext *ctx, FILE *file, const TreNodeCheck &check) {
    int32_t flag = 0;
    int status = tre_read_flag(file, &flag);
    if (status || !flag) return status;
    int32_t head[3];
    double memory = 0.0;
    status = tre_read_ints(file, 3, head);
    if (!status) status = tre_read_doubles(file, 1, &memory);
    if (status) return status;
    const int32_t capacity = head[2];
    // Half of INT32_MAX keeps the table index 2 * s + 1 within an int32 in the loops below.
    if (head[0] < NODESEL_DEPTH_FIRST || head[0] > NODESEL_ALT_ESTIMATE || capacity < 1 ||
        capacity > INT32_MAX / 2 || std::isnan(memory))
        return Err::TreIncompatible;
    const LpSettings *ls = run_lp(env);
    const MipSettings *ms = run_mip(env);
    tree_free(env, ctx);
    // The slot table is read before the set of its size is made, so that a damaged size
    // costs no more than the bytes the file holds.
    int32_t *slots = nullptr;
    status = tre_alloc_read_ints(file, 2 * static_cast<int64_t>(capacity), 2 * int64_t{capacity},
                                 &slots);
    if (!status)
        status = tree_create(env, ctx, capacity, 1, head[0], head[1], ls->workmem, ms->trelim,
                             ms->nodefileind, ls->workdir);
    if (status) {
        mem_free(&slots);
        return status;
    }
    BbTree *tree = ctx->tree;
    ActiveNodeSet *set = tree->set;
    // The stored byte total serves only for this early refusal; the new tree's own total is summed
    // from the nodes as they are placed.
    if (memory > tree->memory_limit && ms->nodefileind == 0) status = Err::TreeMemory;
    for (int32_t s = 0; !status && s < capacity; ++s)
        if (slots[2 * s] != 0 && slots[2 * s] != 1) status = Err::TreIncompatible;
    TreNodeBuffer buf{};
    for (int32_t s = 0; !status && s < capacity; ++s) {
        set->slots[s].link = slots[2 * s + 1];
        if (!slots[2 * s]) continue;
        BbNode *node = nullptr;
        status = tre_read_node(env, file, check, &buf, &node);
        // The pool in ctx must already be restored at this point, since the node's cuts are
        // checked against it and bound to it.
        if (!status) status = tre_bind_node(node, ctx->cut_pool);
        if (status) {
            if (node) node_free(env, &node);
            break;
        }
        set->slots[s].node = node;
        ++set->count;
        set->high_water = s + 1;   // so that a failure below frees every node placed
        tree->memory += static_cast<double>(node_stored_size(node));
    }
    tre_node_buffer_free(&buf);
    mem_free(&slots);
    int32_t values[8];
    double bounds[4];
    if (!status) status = tre_read_ints(file, 8, values);
    if (!status) status = tre_read_doubles(file, 4, bounds);
    if (status) return status;
    // The stored count must match the nodes just placed, and the high-water mark must cover the
    // last occupied slot without passing the capacity.
    if (values[2] < 0 || values[4] < 0 || values[5] != set->count ||
        values[7] < set->high_water || values[7] > capacity)
        return Err::TreIncompatible;
    set->free_head = values[6];
    set->high_water = values[7];
    if (!free_chain_sound(set)) return Err::TreIncompatible;
    status = read_heap(file, set, set->primary);
    if (!status) status = tre_read_flag(file, &flag);
    // Whether the set has a bound heap was settled when the tree was created. The file must agree,
    // or the next read would start at the wrong place.
    if (!status && flag != (set->bound_heap != nullptr)) status = Err::TreIncompatible;
    if (!status && set->bound_heap) status = read_heap(file, set, set->bound_heap);
    if (status) return status;
    tree->pops = std::max(values[1], 0);
    tree->file_stored_bytes = std::max(bounds[2], 0.0);
    tree->file_raw_bytes = std::max(bounds[3], 0.0);
    status = nodefile_read_from_tree(env, file, tree, values[2]);
    if (status) return status;
    // The nodes of the blocks are read only when the search reaches them: they are checked
    // against the problem and the pool now.
    BlockCheck blocks{check, ctx->cut_pool};
    status = nodefile_check_blocks(env, tree, block_node_fits, &blocks);
    // A block that cannot be read back during the check is reported as a bad tree file, not as a
    // temporary-file error.
    if (status == Err::TempRead) return Err::TreIncompatible;
    if (status == Err::TreeOutOfMemory) return QVRERR_NO_MEMORY;
    if (status) return status;
    // Later blocks must not take the number of a block already held.
    int32_t next = std::max(values[0], 0);
    for (int32_t b = 0; b < tree->block_count; ++b)
        next = std::max(next, tree->blocks[b].block.number + 1);
    tree->next_block = next;
    // The best bound is worked out again from the restored tree, so this comes after the heaps and
    // blocks; the stored value in bounds[0] is read but not used.
    tree_update_best_bound(tree);
    return 0;
}
