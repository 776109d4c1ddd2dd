// Node files: the block table (a min-heap on the block key), the choice of the nodes that
// leave memory, writing and reading blocks, pruning and re-keying them, their files and work
// directory, and the node-file part of tree files.
#include "mip/node_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/files.h"
#include "env/indexed_heap.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/serial_bytes.h"
#include "env/settings.h"
#include "env/sort.h"
#include "env/word_lz_stream.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "mip/node.h"
#include "mip/tree.h"

namespace {

constexpr double kNoLimit = 1e69;        // a TRELIM from here on is no limit
constexpr int kBlockNameSize = 600;      // work directory (512) + "/qvr" + a number
constexpr int kTreeFileChunk = 1024;     // tree-file read buffers grow in these steps
constexpr int kTreeFileStep = 1 << 20;   // bytes read at a time from a pipe

// ---- Heap on the block key -------------------------------------------------------------------

void sift_up(NodeFileEntry *t, int i) {
    // The moving entry is held aside while larger parents drop into the gap, so each level costs
    // one copy. From slot 5 the path is 2, then 0; a parent with an equal key stops the climb.
    const NodeFileEntry e = t[i];
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!(e.block.key < t[parent].block.key)) break;
        t[i] = t[parent];
        i = parent;
    }
    t[i] = e;
}

// Moves entry i down below smaller children until neither child has a smaller key. The size n is
// passed in because nodefile_take_best has already shortened the table when it calls this; slots
// from n on are not looked at.
void sift_down(NodeFileEntry *t, int n, int i) {
    const NodeFileEntry e = t[i];
    for (;;) {
        int child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && t[child + 1].block.key < t[child].block.key) ++child;
        if (!(e.block.key > t[child].block.key)) break;
        t[i] = t[child];
        i = child;
    }
    t[i] = e;
}

// Restores heap order from any arrangement, starting at the last slot that has a child: with 5
// blocks that is slot 1, then slot 0. It also refreshes best_disk_key, so callers that rearrange
// the table need no further step.
void heapify(BbTree *tree) {
    for (int i = tree->block_count / 2 - 1; i >= 0; --i)
        sift_down(tree->blocks, tree->block_count, i);
    tree->best_disk_key = tree->block_count > 0 ? tree->blocks[0].block.key : kNodeFileNoKey;
}

// The smallest key is read back first. min_depth holds negated sequence numbers, so depth-first
// selection prefers the block with the latest node. Under an unlisted nodesel every key is 0 and
// the heap expresses no preference.
double block_key(const NodeFileBlock &b, int nodesel) {
    switch (nodesel) {
    case NODESEL_DEPTH_FIRST: return b.min_depth;
    case NODESEL_BEST_BOUND: return b.min_bound;
    case NODESEL_BEST_ESTIMATE: return b.min_estimate;
    case NODESEL_ALT_ESTIMATE: return b.min_alt;
    default: return 0.0;
    }
}

bool block_name(const char *dir, int number, char *name) {
    // snprintf returns the length the whole name would have needed, so a name that was cut short
    // is reported as false and is not used as the path of some other file.
    const int n = std::snprintf(name, kBlockNameSize, "%s/qvr%d", dir, number);
    return n > 0 && n < kBlockNameSize;
}

// ---- Choosing the nodes that leave -----------------------------------------------------------

struct Candidate {
    // The node's heap key and its slot in the active set. nodefile_write removes nodes one after
    // another by these slots, so a slot must keep its meaning while other nodes leave.
    double key;
    int slot;
};

// Places the k entries with the largest keys at the end of a[0..n) (k in 1..n).
void select_largest(Candidate *a, int n, int k) {
    // Only position n - k has to be settled: with n = 10 and k = 2 that is position 8, and the two
    // largest keys end up in positions 8 and 9 in no particular order. The caller sorts them
    // afterwards.
    sort_select_position(a, n, n - k, [](const Candidate &c) { return c.key; });
}

// The work directory, made on first use.
int ensure_work_dir(Environment *env, BbTree *tree, bool announce) {
    if (tree->work_dir[0]) return 0;
    // The name is built in a local buffer so that work_dir stays empty when creation fails. An
    // empty work_dir is what the other functions take to mean that there is no directory to use or
    // remove.
    char made[sizeof tree->work_dir];
    const int status = fio_make_temp_dir(env, tree->nodefile_dir, "qvr", made, sizeof made);
    if (status) return status;
    std::memcpy(tree->work_dir, made, sizeof made);
    const MipSettings *ms = run_mip(env);
    if (announce && ms && ms->mipdisplay != 0) {
        msg_print(env->chan_results, "Began writing nodes to disk (directory %s created)\n",
                  tree->work_dir);
        msg_flush_channel(env->chan_results);
    }
    return 0;
}

void add_totals(BbTree *tree, const NodeFileBlock &b, int sign) {
    // The atomic store lets other threads read the count, but the addition itself is not one
    // atomic step, so only one thread at a time may change the totals. Blocks kept in memory count
    // in disk_nodes as well.
    __atomic_store_n(&tree->disk_nodes, tree->disk_nodes + sign * b.count, __ATOMIC_RELEASE);
    tree->file_stored_bytes += sign * static_cast<double>(b.stored_size);
    tree->file_raw_bytes += sign * static_cast<double>(b.raw_size);
}

// Compresses the block's raw bytes in memory when that saves room.
int compress_block(NodeFileEntry *e) {
    const int raw = e->block.raw_size;
    char *out = alloc_array<char>(static_cast<size_t>(raw) + kLzOutSlack);
    if (!out) return 0;   // kept raw
    // Starting above raw means that a size the compressor does not lower leads to the raw bytes
    // being kept.
    int size = raw + 1;
    lz_compress_words(raw, reinterpret_cast<const uint32_t *>(e->bytes), &size, out);
    // Equal size counts as no gain, and must: block_raw_bytes recognises an uncompressed block by
    // stored_size == raw_size, so a compressed block has to be strictly smaller.
    if (size >= raw) {
        mem_free(&out);
        return 0;
    }
    // The buffer was allocated for the raw size plus slack, so it is cut down to what is used. The
    // raw bytes are released only after this succeeds; on failure the entry still holds them with
    // matching sizes.
    if (!realloc_array(&out, static_cast<size_t>(size))) {
        mem_free(&out);
        return Err::TreeOutOfMemory;
    }
    mem_free(&e->bytes);
    e->bytes = reinterpret_cast<unsigned char *>(out);
    e->block.stored_size = size;
    return 0;
}

// A buffer of n bytes rounded up to whole words with the padding zeroed, so that the word
// compressor may read the last word.
unsigned char *word_buffer(int64_t n) {
    // For n = 10 this gives 3 words, 12 bytes, of which bytes 8 to 11 are zeroed. The caller then
    // overwrites 8 and 9, leaving 10 and 11 as zero padding. The zeroing must therefore come
    // before the buffer is filled.
    const int64_t words = (n + 3) / 4;
    const size_t bytes = static_cast<size_t>(std::max<int64_t>(words, 1)) * 4;
    unsigned char *b = alloc_array<unsigned char>(bytes);
    if (b && words > 0) std::memset(b + 4 * (words - 1), 0, 4);
    return b;
}

}  // namespace

// ---- Table -----------------------------------------------------------------------------------

int nodefile_init(BbTree *tree, double trelim, int mode, const char *directory) {
    // The limit arrives in units of 1048576 bytes and is kept in bytes: 128 becomes 134217728. A
    // value that means no limit is stored unscaled.
    tree->tree_limit = trelim >= kNoLimit ? trelim : trelim * 1048576.0;
    tree->nodefile = mode;
    if (directory) std::snprintf(tree->nodefile_dir, sizeof tree->nodefile_dir, "%s", directory);
    tree->block_size = kTreeBlockBytes;
    tree->block_count = 0;
    __atomic_store_n(&tree->disk_nodes, 0, __ATOMIC_RELEASE);
    tree->file_stored_bytes = tree->file_raw_bytes = 0.0;
    tree->work_dir[0] = '\0';
    tree->best_disk_key = kNodeFileNoKey;
    tree->blocks = alloc_zeroed<NodeFileEntry>(kNodeFileTableStart);
    if (!tree->blocks) return QVRERR_NO_MEMORY;
    tree->block_capacity = kNodeFileTableStart;
    return 0;
}

namespace {

// Room in the table for one more block: 0 or Err::TreeOutOfMemory with the table unchanged.
int table_room(BbTree *tree) {
    // One slot beyond the new entry is kept spare, so the table grows when count + 1 reaches the
    // capacity.
    if (tree->block_count + 1 < tree->block_capacity) return 0;
    const int cap = tree->block_capacity;
    // Capacity doubles up to 4096 and then grows by 4096 at a time: 4096 goes to 8192, then to
    // 12288. When that much memory cannot be had, a step of 20 entries is tried before giving up.
    const int want = cap < 4097 ? 2 * cap : cap + 4096;
    if (realloc_array(&tree->blocks, static_cast<size_t>(want))) {
        tree->block_capacity = want;
        return 0;
    }
    if (!realloc_array(&tree->blocks, static_cast<size_t>(cap) + 20)) return Err::TreeOutOfMemory;
    tree->block_capacity = cap + 20;
    return 0;
}

}  // namespace

// The entry is copied with its bytes pointer, so on success the table owns the bytes; on failure
// they stay with the caller. The totals are not touched here: callers pair this with add_totals.
int nodefile_add_block(BbTree *tree, const NodeFileEntry *block) {
    if (const int status = table_room(tree)) return status;
    tree->blocks[tree->block_count] = *block;
    sift_up(tree->blocks, tree->block_count++);
    tree->best_disk_key = std::min(tree->best_disk_key, block->block.key);
    return 0;
}

// The table must not be empty. Ownership of the entry's bytes, or of its file, passes to the
// caller, who also has to take the block out of the totals.
void nodefile_take_best(BbTree *tree, NodeFileEntry *block) {
    *block = tree->blocks[0];
    const int n = --tree->block_count;
    if (n > 0) {
        // The last entry fills the root and sinks to its place. With n = 0 the removed entry was
        // the only one and there is nothing to move.
        tree->blocks[0] = tree->blocks[n];
        sift_down(tree->blocks, n, 0);
    }
    tree->best_disk_key = n > 0 ? tree->blocks[0].block.key : kNodeFileNoKey;
}

// Releases what holds the block's nodes: its memory when bytes is set, otherwise its file.
// Removing the entry from the table and correcting the totals is left to the caller.
void nodefile_drop_block(const char *work_dir, NodeFileEntry *block) {
    if (block->bytes) {
        mem_free(&block->bytes);
    } else {
        char name[kBlockNameSize];
        if (work_dir && work_dir[0] && block_name(work_dir, block->block.number, name))
            unlink(name);
    }
    block->block.in_memory = 0;
}

int nodefile_prune(BbTree *tree, double cutoff) {
    int dropped = 0, kept = 0;
    for (int i = 0; i < tree->block_count; ++i) {
        NodeFileEntry *e = &tree->blocks[i];
        // min_bound is the smallest bound in the block, so once it reaches the cutoff all its
        // nodes have. A block with even one node below the cutoff stays whole, and nodefile_read
        // filters its nodes later.
        if (e->block.min_bound >= cutoff) {
            dropped += e->block.count;
            add_totals(tree, e->block, -1);
            nodefile_drop_block(tree->work_dir, e);
        } else {
            // Survivors are packed towards the front. kept never passes i, so no entry is
            // overwritten before it has been examined, but the packing breaks heap order, hence
            // the heapify below.
            tree->blocks[kept++] = *e;
        }
    }
    if (dropped == 0 && kept == tree->block_count) return 0;
    tree->block_count = kept;
    heapify(tree);
    // The result counts nodes, not blocks.
    return dropped;
}

// Needed whenever nodesel changes. Each block carries the minima for all four selection rules, so
// new keys come without reading any nodes; min_alt still rests on the reference value in force
// when the block was written.
void nodefile_rekey(BbTree *tree) {
    for (int i = 0; i < tree->block_count; ++i)
        tree->blocks[i].block.key = block_key(tree->blocks[i].block, tree->nodesel);
    heapify(tree);
}

void nodefile_release_dir(BbTree *tree) {
    // Any remaining block keeps the directory, even one held in memory. Once work_dir is cleared,
    // ensure_work_dir creates a new directory at the next need.
    if (!tree || tree->block_count > 0 || !tree->work_dir[0]) return;
    fio_remove_dir(tree->work_dir);
    tree->work_dir[0] = '\0';
}

// The heap is ordered on the key, which is the bound only under best-bound selection, so all
// blocks are scanned. Without blocks the result is kNodeFileNoKey.
double nodefile_best_bound(const BbTree *tree) {
    double best = kNodeFileNoKey;
    for (int i = 0; i < tree->block_count; ++i)
        best = std::min(best, tree->blocks[i].block.min_bound);
    return best;
}

void nodefile_free(BbTree *tree) {
    // Blocks go first because the names of their files are built from work_dir, which is cleared
    // only after the directory has been removed.
    for (int i = 0; i < tree->block_count; ++i) {
        add_totals(tree, tree->blocks[i].block, -1);
        nodefile_drop_block(tree->work_dir, &tree->blocks[i]);
    }
    tree->block_count = 0;
    tree->best_disk_key = kNodeFileNoKey;
    if (tree->work_dir[0]) fio_remove_dir(tree->work_dir);
    tree->work_dir[0] = '\0';
    mem_free(&tree->blocks);
    tree->block_capacity = 0;
    node_handles_free(&tree->handles);
}

// True when a delete-node callback is installed. nodefile_read then has to rebuild even the nodes
// past the cutoff, since a node skipped in its serial form could not be reported.
bool nodefile_reports_deletions(const Environment *env) {
    return env && run_mip(env) && run_mip(env)->delete_node_cb_fn;
}

// Leaves seqnum as it is, unlike the releases in nodefile_write and nodefile_check_blocks, which
// set it to -1 to suppress the delete-node report.
void nodefile_node_dropped(Environment *env, BbNode **node) { node_free(env, node); }

// ---- Block files -----------------------------------------------------------------------------

int nodefile_read_file(int number, int size, const char *directory, unsigned char **bytes,
                       bool remove) {
    *bytes = nullptr;
    char name[kBlockNameSize];
    if (size < 0 || !directory || !block_name(directory, number, name)) return Err::TempOpen;
    unsigned char *b = alloc_array<unsigned char>(static_cast<size_t>(size) + kLzOutSlack);
    if (!b) return QVRERR_NO_MEMORY;
    const int r = fio_read_exact(name, b, static_cast<size_t>(size));
    // A negative result means that the file could not be opened, a positive one that it could not
    // be read in full. nodefile_write_file maps its result the same way.
    if (r) {
        mem_free(&b);
        return r < 0 ? Err::TempOpen : Err::TempRead;
    }
    // The file goes only after all its bytes are in memory, so a failed read leaves it in place.
    if (remove) unlink(name);
    *bytes = b;
    return 0;
}

int nodefile_write_file(int number, int size, const char *directory, const unsigned char *bytes) {
    char name[kBlockNameSize];
    if (size < 0 || !directory || !block_name(directory, number, name)) return Err::TempOpen;
    const int r = fio_write_private(name, bytes, static_cast<size_t>(size));
    return r < 0 ? Err::TempOpen : r > 0 ? Err::TempWrite : 0;
}

// ---- Writing a block -------------------------------------------------------------------------

int nodefile_write(Environment *env, MipContext *ctx, double reference) {
    // Moves the nodes with the largest heap keys out of the active set into one new block, in two
    // phases: everything that can fail without losing a node comes first, then the nodes are
    // removed, serialised and freed.
    BbTree *tree = ctx->tree;
    ActiveNodeSet *set = tree->set;
    const int n = set->primary->count;
    if (n == 0) return 0;
    double *snapshot = nullptr;
    int status = tree_heap_snapshot(set, &snapshot);
    Candidate *cand = status ? nullptr : alloc_array<Candidate>(static_cast<size_t>(n));
    int64_t *sizes = cand ? alloc_array<int64_t>(static_cast<size_t>(n)) : nullptr;
    // A failed snapshot leaves cand null, and a null cand leaves sizes null, so this one test
    // covers all three failures.
    if (!sizes) {
        mem_free(&snapshot);
        mem_free(&cand);
        return Err::TreeOutOfMemory;
    }
    int64_t total = 0;
    for (int p = 0; p < n; ++p) {
        // The snapshot holds two doubles per node, the key followed by the slot number.
        cand[p].key = snapshot[2 * p];
        cand[p].slot = static_cast<int>(snapshot[2 * p + 1]);
        total += node_serial_size(set->slots[cand[p].slot].node);
    }
    mem_free(&snapshot);
    // At most a quarter of the nodes and about one block of bytes, at least one node.
    const int64_t average = std::max<int64_t>(total / n, 1);
    // With 100 nodes averaging 2000 bytes and a block size of 40000, c = min(25, 20) = 20. With 3
    // nodes n / 4 is 0, and the lower limit makes it 1.
    const int c = static_cast<int>(
        std::max<int64_t>(1, std::min<int64_t>(n / 4, tree->block_size / average)));
    select_largest(cand, n, c);
    Candidate *chosen = cand + (n - c);
    std::sort(chosen, chosen + c, [](const Candidate &a, const Candidate &b) {
        return a.key < b.key;
    });
    // The average may underrate the chosen nodes, so their real sizes are added up and the
    // smallest keys given back until the block fits. Sizes 30, 50 and 40 against a block size of
    // 100 sum to 120; dropping the first leaves 90. The last node is kept even if it alone is too
    // large.
    int first = 0;
    int64_t raw = 0;
    for (int k = 0; k < c; ++k) {
        sizes[k] = node_serial_size(set->slots[chosen[k].slot].node);
        raw += sizes[k];
    }
    while (raw > tree->block_size && first < c - 1) raw -= sizes[first++];

    NodeFileEntry e;
    std::memset(&e, 0, sizeof e);
    NodeFileBlock &b = e.block;
    b.min_depth = b.min_bound = b.min_estimate = b.min_alt = kNodeFileNoKey;
    int32_t *handles = alloc_array<int32_t>(static_cast<size_t>(c));
    // Block sizes are stored as 32-bit integers and reading adds slack to them, hence the upper
    // limit. The buffer is requested only if handles was obtained, so testing e.bytes covers both
    // allocations.
    e.bytes = raw <= INT32_MAX - kLzOutSlack && handles ? word_buffer(raw) : nullptr;
    if (!e.bytes) status = Err::TreeOutOfMemory;
    // The table's room and the handles first: once the nodes leave the set, nothing may fail
    // that would lose them.
    if (!status) status = table_room(tree);
    for (int k = first; !status && k < c; ++k) {
        const NodeAttachment *att = set->slots[chosen[k].slot].node->attachment;
        // The serial form carries a number in place of the user's handle pointer. A node without
        // an attachment gets 0, and a negative result is a negated error code.
        handles[k - first] = att ? node_handle_register(&tree->handles, att->user_handle) : 0;
        if (handles[k - first] < 0) status = -handles[k - first];
    }
    if (status) {
        mem_free(&e.bytes);
        mem_free(&handles);
        mem_free(&cand);
        mem_free(&sizes);
        return status;
    }
    unsigned char *p = e.bytes;
    for (int k = first; k < c; ++k) {
        BbNode *node = nullptr;
        // From here on the node exists only in this loop until it is serialised. Note the
        // indexing: sizes runs with k, while handles starts at the first node kept, k - first.
        tree_remove(set, chosen[k].slot, &node);
        const double ei = node->estimate_increment;
        // Sequence numbers are negated so that the latest node gives the minimum: 40 and 75 yield
        // -75.
        b.min_depth = std::min(b.min_depth, -static_cast<double>(node->seqnum));
        b.min_bound = std::min(b.min_bound, node->bound);
        b.min_estimate = std::min(b.min_estimate, node->objective + ei);
        // With objective 100, increment 10 and reference 95 this is 15 / 10 = 1.5. The 1e-10 keeps
        // a zero increment from dividing by zero.
        b.min_alt = std::min(b.min_alt, (ei + node->objective - reference) / (ei + 1e-10));
        node_serialise(node, handles[k - first], p);
        p += sizes[k];
        // The charge has to be computed while the node still exists; nodefile_read adds the same
        // measure back for each node it inserts.
        tree->memory -= static_cast<double>(node_stored_size(node));
        // The handle is now kept in tree->handles under its number, so the node being freed must
        // not carry it any longer.
        if (node->attachment) node->attachment->user_handle = nullptr;
        node->seqnum = -1;   // it lives on in the block: no delete-node report
        node_free(env, &node);
    }
    mem_free(&handles);
    mem_free(&cand);
    mem_free(&sizes);
    b.number = tree->next_block++;
    b.count = c - first;
    b.raw_size = b.stored_size = static_cast<int32_t>(raw);
    // The key can be formed only now that the minima cover all nodes of the block.
    b.key = block_key(b, tree->nodesel);
    b.in_memory = 1;
    const int mode = tree->nodefile;
    // Mode 1 compresses in memory, mode 2 writes raw bytes to a file, and mode 3 compresses and
    // then writes. Under any other mode the raw bytes stay in memory.
    if (mode == 1 || mode == 3) status = compress_block(&e);
    if (!status && (mode == 2 || mode == 3)) {
        status = ensure_work_dir(env, tree, true);
        if (!status) status = nodefile_write_file(b.number, b.stored_size, tree->work_dir, e.bytes);
        if (!status) {
            // Memory is given up only after the file was written, so a failed write leaves a
            // complete block in memory.
            mem_free(&e.bytes);
            b.in_memory = 0;
        }
    }
    // The nodes have left the set; on an error they stay with the tree as a block in memory,
    // so that none is lost while the run ends.
    add_totals(tree, b, 1);
    nodefile_add_block(tree, &e);   // the room is there
    return status;
}

// ---- Reading a block -------------------------------------------------------------------------

namespace {

// The raw serial bytes of a block (owned by the caller) from its stored bytes: stored, which
// the call takes, or, when NULL, the block's file (removed after reading when asked).
int block_raw_bytes(const BbTree *tree, const NodeFileBlock &b, unsigned char *stored,
                    bool remove, unsigned char **out) {
    *out = nullptr;
    int status = 0;
    if (!stored)
        status = nodefile_read_file(b.number, b.stored_size, tree->work_dir, &stored, remove);
    if (status) return status == QVRERR_NO_MEMORY ? Err::TreeOutOfMemory : status;
    unsigned char *raw = stored;
    // Differing sizes mean that the bytes are compressed. stored is released in this branch
    // whatever the outcome; otherwise it is itself the result and passes to the caller.
    if (b.stored_size != b.raw_size) {
        raw = b.raw_size >= 0 && b.raw_size <= INT32_MAX - kLzOutSlack
                  ? alloc_array<unsigned char>(static_cast<size_t>(b.raw_size) + kLzOutSlack)
                  : nullptr;
        if (!raw) status = Err::TreeOutOfMemory;
        else if (lz_decompress_words(b.stored_size, reinterpret_cast<const char *>(stored),
                                     static_cast<unsigned>(b.raw_size),
                                     reinterpret_cast<uint32_t *>(raw)))
            status = Err::TempRead;
        mem_free(&stored);
    }
    if (status) mem_free(&raw);
    *out = raw;
    return status;
}

}  // namespace

// Decodes every node of every block and hands it to check, leaving the table, the totals and the
// block files as they were. A refusal by check is treated like damaged data and ends the pass with
// Err::TempRead.
int nodefile_check_blocks(Environment *env, BbTree *tree, NodeFileCheck check, void *arg) {
    int status = 0;
    for (int32_t k = 0; !status && k < tree->block_count; ++k) {
        const NodeFileEntry &e = tree->blocks[k];
        const NodeFileBlock &b = e.block;
        unsigned char *stored = nullptr;
        if (e.bytes) {
            // The block keeps its bytes: the check decodes a copy.
            stored = alloc_array<unsigned char>(static_cast<size_t>(b.stored_size) + kLzOutSlack);
            if (!stored) return Err::TreeOutOfMemory;
            std::memcpy(stored, e.bytes, static_cast<size_t>(b.stored_size));
        }
        unsigned char *raw = nullptr;
        status = block_raw_bytes(tree, b, stored, false, &raw);
        const unsigned char *p = raw;
        const unsigned char *end = raw ? raw + std::max(b.raw_size, 0) : nullptr;
        int nodes = 0;
        while (!status && p < end) {
            BbNode *node = nullptr;
            int64_t used = 0;
            status = node_deserialise(&node, p, end, nullptr, &used);
            if (status) break;
            if (!check(node, arg)) status = Err::TempRead;
            node->seqnum = -1;   // never part of the search: no delete-node report
            node_free(env, &node);
            p += used;
            ++nodes;
        }
        // The bytes must yield exactly the number of nodes the block claims.
        if (!status && nodes != b.count) status = Err::TempRead;
        mem_free(&raw);
    }
    return status;
}

// Brings the best block back into the active set and removes it from the table and from disk.
// Nodes at or past the cutoff are skipped, or inserted and pruned at once when deletions are
// reported.
int nodefile_read(Environment *env, MipContext *ctx) {
    BbTree *tree = ctx->tree;
    if (tree->block_count == 0) return 0;
    NodeFileEntry e;
    nodefile_take_best(tree, &e);
    add_totals(tree, e.block, -1);
    const NodeFileBlock &b = e.block;
    unsigned char *raw = nullptr;
    int status = block_raw_bytes(tree, b, e.bytes, true, &raw);
    // block_raw_bytes has taken the stored bytes, so the entry must not refer to them any more.
    e.bytes = nullptr;
    if (status) return status;
    const bool report = nodefile_reports_deletions(env);
    const double cutoff = inc_cutoff(ctx->incumbent);
    const unsigned char *p = raw;
    const unsigned char *end = raw ? raw + std::max(b.raw_size, 0) : nullptr;
    int nodes = 0;
    while (!status && p < end) {
        if (!ser_room(p, end, 1, kNodeSerialFixed)) {
            status = Err::TempRead;
            break;
        }
        const int32_t size = ser_get_i32(p);
        // The node's own size has to cover the fixed part and fit in what remains. A zero or
        // negative size would otherwise keep p from advancing.
        if (size < kNodeSerialFixed || !ser_room(p, end, size, 1)) {
            status = Err::TempRead;
            break;
        }
        ++nodes;
        // The bound is read straight from its place in the serial form, so a node past the cutoff
        // is passed over without being built.
        const double bound = ser_get_f64(p + 28);
        if (bound < cutoff || report) {
            BbNode *node = nullptr;
            int64_t used = 0;
            status = node_deserialise(&node, p, end, &tree->handles, &used);
            if (status) break;
            if (node->attachment && ctx->cut_pool)
                node_cutlist_bind_pool(node->attachment->cuts, ctx->cut_pool);
            // Computed before the insertion but added only after it succeeds; a node that could
            // not be inserted is freed here and leaves no charge.
            const double charge = static_cast<double>(node_stored_size(node));
            status = tree_insert(tree->set, node, node_key(ctx, node), &tree->memory);
            if (status) {
                nodefile_node_dropped(env, &node);
                break;
            }
            tree->memory += charge;
        }
        p += size;
    }
    if (!status && nodes != b.count) status = Err::TempRead;
    if (raw) mem_free(&raw);
    // With reporting on, nodes past the cutoff were inserted above; pruning the set now removes
    // them by the route that can report them.
    if (!status && report) tree_prune_set(env, tree, cutoff);
    return status;
}

// ---- Tree files ------------------------------------------------------------------------------

namespace {

void put_block(unsigned char *p, const NodeFileBlock &b) {
    // The entry takes four 32-bit integers, five doubles and two more integers: 16 + 40 + 8 = 64
    // bytes. get_block reads the same order by offset, so the two must change together.
    p = ser_put_i32(p, b.number);
    p = ser_put_i32(p, b.count);
    p = ser_put_i32(p, b.raw_size);
    p = ser_put_i32(p, b.stored_size);
    const double keys[] = {b.min_depth, b.min_bound, b.min_estimate, b.min_alt, b.key};
    for (double k : keys) p = ser_put_f64(p, k);
    p = ser_put_i32(p, b.in_memory ? 1 : 0);
    ser_put_i32(p, 0);
}

void get_block(const unsigned char *p, NodeFileBlock *b) {
    b->number = ser_get_i32(p);
    b->count = ser_get_i32(p + 4);
    b->raw_size = ser_get_i32(p + 8);
    b->stored_size = ser_get_i32(p + 12);
    double *keys[] = {&b->min_depth, &b->min_bound, &b->min_estimate, &b->min_alt, &b->key};
    p += 16;
    for (double *k : keys) {
        *k = ser_get_f64(p);
        p += 8;
    }
    b->in_memory = ser_get_i32(p) != 0 ? 1 : 0;
    b->unused = 0;
}

// A block entry read from outside: sizes and counts must be possible.
bool block_sane(const NodeFileBlock &b) {
    // The product is formed in 64 bits so that a large count cannot overflow and pass. stored_size
    // may equal raw_size, which marks an uncompressed block, but not exceed it.
    return b.number >= 0 && b.count > 0 &&
           b.raw_size >= static_cast<int64_t>(b.count) * kNodeSerialFixed && b.stored_size > 0 &&
           b.stored_size <= b.raw_size && b.raw_size <= INT32_MAX - kLzOutSlack;
}

// Bytes left in the file from its position, or -1 when that cannot be told (a pipe).
int64_t bytes_left(FILE *file) {
    const off_t at = ftello(file);
    if (at < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t last = ftello(file);
    // The file is put back where it was; if that fails the position is lost and the length counts
    // as unknown.
    if (fseeko(file, at, SEEK_SET) != 0 || last < at) return -1;
    return static_cast<int64_t>(last - at);
}

}  // namespace

int nodefile_write_to_tree(FILE *file, BbTree *tree) {
    unsigned char entry[kNodeFileBlockBytes];
    // All entries are written first, then all stored bytes in the same order;
    // nodefile_read_from_tree relies on this. Compressed blocks go out as they are, without being
    // unpacked.
    for (int i = 0; i < tree->block_count; ++i) {
        put_block(entry, tree->blocks[i].block);
        if (std::fwrite(entry, 1, sizeof entry, file) != sizeof entry) return Err::TreWrite;
    }
    for (int i = 0; i < tree->block_count; ++i) {
        const NodeFileEntry &e = tree->blocks[i];
        const size_t size = static_cast<size_t>(e.block.stored_size);
        unsigned char *read = nullptr;
        const unsigned char *bytes = e.bytes;
        if (!bytes) {
            // The file is left in place because the tree still owns the block and may read it
            // later.
            const int status = nodefile_read_file(e.block.number, e.block.stored_size,
                                                  tree->work_dir, &read, false);
            if (status) return status;
            bytes = read;
        }
        const bool ok = std::fwrite(bytes, 1, size, file) == size;
        mem_free(&read);
        if (!ok) return Err::TreWrite;
    }
    return 0;
}

namespace {

// Reads size bytes of a tree file into *buf, which holds *room bytes and grows to the rounded
// size the bytes need. Where the bytes left in the file are unknown (a pipe), the buffer grows
// only with the bytes that arrive, so that a damaged size allocates little more than the file
// holds. 0, Err::ShortTreFile or QVRERR_NO_MEMORY.
int read_stored(FILE *file, int64_t size, bool known, unsigned char **buf, int64_t *room) {
    // Always more than size + 1: for 3000 bytes, 3001 / 1024 = 2, giving 2048 + 1024 = 3072.
    const int64_t want = (size + 1) / kTreeFileChunk * kTreeFileChunk + kTreeFileChunk;
    int64_t got = 0;
    while (got < size) {
        const int64_t step = known ? size - got : std::min<int64_t>(size - got, kTreeFileStep);
        if (*room < got + step + 1) {
            const int64_t grown =
                known ? want : std::min(want, std::max(2 * *room, got + step + 1));
            if (!realloc_array(buf, static_cast<size_t>(grown))) return QVRERR_NO_MEMORY;
            *room = grown;
        }
        if (std::fread(*buf + got, 1, static_cast<size_t>(step), file) != static_cast<size_t>(step))
            return Err::ShortTreFile;
        got += step;
    }
    return 0;
}

}  // namespace

int nodefile_read_from_tree(Environment *env, FILE *file, BbTree *tree, int count) {
    if (count < 0) return Err::ShortTreFile;
    if (count == 0) return 0;
    int64_t left = bytes_left(file);
    const bool known = left >= 0;
    // Dividing the bytes left, instead of multiplying the count, avoids overflow and rejects an
    // impossible count before anything is allocated for it.
    if (known && static_cast<uint64_t>(count) > static_cast<uint64_t>(left) / kNodeFileBlockBytes)
        return Err::ShortTreFile;
    // Entries are held as they arrive, so that a damaged count read from a pipe costs no more
    // than the entries the file holds.
    int held = 0, capacity = std::min(count, 1024);
    NodeFileEntry *entries = alloc_zeroed<NodeFileEntry>(static_cast<size_t>(capacity));
    if (!entries) return QVRERR_NO_MEMORY;
    int status = 0;
    unsigned char raw[kNodeFileBlockBytes];
    while (!status && held < count) {
        if (held == capacity) {
            capacity =
                static_cast<int>(std::min<int64_t>(count, 2 * static_cast<int64_t>(capacity)));
            if (!realloc_array(&entries, static_cast<size_t>(capacity))) {
                status = QVRERR_NO_MEMORY;
                break;
            }
        }
        NodeFileEntry &e = entries[held++];
        // Entries beyond the first allocation come from realloc_array and are not zeroed, while
        // the loop below tests bytes to decide what to release.
        e.bytes = nullptr;
        if (std::fread(raw, 1, sizeof raw, file) != sizeof raw) status = Err::ShortTreFile;
        else get_block(raw, &e.block);
        if (!status && !block_sane(e.block)) status = Err::ShortTreFile;
    }
    if (!status && known) left -= static_cast<int64_t>(count) * kNodeFileBlockBytes;
    unsigned char *buffer = nullptr;
    int64_t room = 0;
    for (int i = 0; !status && i < count; ++i) {
        NodeFileEntry &e = entries[i];
        const int64_t size = e.block.stored_size;
        if (known && size > left) {
            status = Err::ShortTreFile;
            break;
        }
        bool written = false;
        if (e.block.in_memory) {
            // The block stays in memory: its bytes become its own.
            int64_t own = 0;
            status = read_stored(file, size, known, &e.bytes, &own);
        } else {
            // Blocks bound for files share one buffer that only grows, since their bytes are
            // needed no longer than until the file is written.
            status = read_stored(file, size, known, &buffer, &room);
            if (!status) status = ensure_work_dir(env, tree, false);
            if (!status) status = nodefile_write_file(e.block.number, e.block.stored_size,
                                                      tree->work_dir, buffer);
            written = !status;
        }
        if (known) left -= size;
        if (!status) {
            // The key from the file is replaced, because this tree may select nodes by another
            // rule than the one that wrote it.
            e.block.key = block_key(e.block, tree->nodesel);
            status = nodefile_add_block(tree, &e);
        }
        if (!status) {
            add_totals(tree, e.block, 1);
            // New blocks must be numbered above all those read, or their files would take the same
            // names: after block 7, next_block is at least 8.
            tree->next_block = std::max(tree->next_block, e.block.number + 1);
        } else if (e.bytes || written) {
            // Only what this reader made goes: a file of the same number may be another block's.
            nodefile_drop_block(tree->work_dir, &e);
        }
    }
    mem_free(&buffer);
    // Only the array is freed. The bytes of blocks already added belong to the table, and those of
    // a failed block were dropped above.
    mem_free(&entries);
    return status;
}
