// The open-node tree of a branch-and-cut run: the nodes created by branching that wait to be
// processed, the choice of the next one by the node-selection rule, the best bound over them,
// their memory charge against the work-memory and tree limits, pruning by the cutoff, and a
// small buffer per search thread for the children a thread creates between two visits to the
// shared tree.
//
// In memory the open nodes live in an ActiveNodeSet: a slot array whose free slots form one
// list, a primary heap of slots keyed by the node-selection key and, unless the set was made
// for best-bound selection, a second heap keyed by the node bounds. Slots are recycled, so a
// node never moves while it is open.
#pragma once
#include <cstdint>

#include "mip/node_file.h"

struct Environment;
struct IndexedHeap;
struct MipContext;
struct BbNode;

// QVR_PARAM_NODESEL: smaller key = processed earlier.
enum NodeSelection : int {
    NODESEL_DEPTH_FIRST = 0,     // minus the sequence number; an unnumbered node first
    NODESEL_BEST_BOUND = 1,      // the bound, fewer fractional columns first among equals
    NODESEL_BEST_ESTIMATE = 2,   // objective + estimate increment, best bound at intervals
    NODESEL_ALT_ESTIMATE = 3,    // estimate relative to the reference objective
};

constexpr int kTreeThreadBuffer = 10;      // nodes a thread's buffer holds
constexpr double kTreeKeyCap = 1e74;       // every key is capped here
constexpr double kTreeNoBound = 1e75;      // best bound of an empty tree
constexpr int kTreeBlockBytes = 1048576;   // size of one node-file block

// One slot of the set: an occupied slot holds its node and that node's sequence number, a
// free one a NULL node and the next free slot.
struct TreeSlot {
    BbNode *node;             // not owned by the slot: the set owns every node it holds
    int32_t link;             // sequence number, or the next free slot
};

struct ActiveNodeSet {
    int32_t capacity;         // slots
    int32_t count;            // nodes held
    int32_t high_water;       // highest slot ever used + 1
    int32_t free_head;        // first free slot; capacity when none is free
    double heap_bytes;        // bytes held by the two heaps
    TreeSlot *slots;          // capacity slots; owned
    IndexedHeap *bound_heap;  // slots keyed by node bound; NULL when made for best bound; owned
    IndexedHeap *primary;     // slots keyed by the node-selection key; owned
    BbNode **thread_nodes;    // threads x kTreeThreadBuffer buffered nodes; owned with them
    double *thread_keys;      // threads x kTreeThreadBuffer keys of those nodes; owned
    int32_t *thread_counts;   // nodes in each thread's buffer; owned
    int32_t threads;          // number of buffers; 0 before tree_set_thread_buffers
};

struct BbTree {
    double memory_limit;      // bytes: WORKMEM megabytes, or the value itself from 1e69 (none)
    double tree_limit;        // bytes: TRELIM converted the same way
    int32_t next_block;       // number of the next node-file block
    int32_t nodesel;          // NodeSelection
    int32_t varsel;           // QVR_PARAM_VARSEL: 2 and 4 supply their own estimates
    int32_t pops;             // nodes taken by tree_pop
    int32_t bbinterval;       // QVR_PARAM_BBINTERVAL: every such pop takes the best bound
    int32_t nodefile;         // QVR_PARAM_NODEFILEIND
    double best_bound;        // smallest bound of the open nodes; kTreeNoBound when none
    char nodefile_dir[512];   // QVR_PARAM_WORKDIR when the tree was made
    double memory;            // bytes charged: node sizes, 8 a slot, 56 for the set, heaps
    double file_stored_bytes; // node-file bytes after compression
    double file_raw_bytes;    // node-file bytes before compression
    ActiveNodeSet *set;       // open nodes in memory; owned
    // Node-file part: blocks of nodes moved out of memory (node_file.h).
    int32_t block_count;      // blocks held
    int32_t block_capacity;   // entries of the block table; 50 at creation
    int32_t block_size;       // kTreeBlockBytes
    char work_dir[512];       // directory of the node files; empty until one is written
    int32_t disk_nodes;       // nodes in blocks
    double best_disk_key;     // key of the best block; kTreeNoBound when none
    NodeFileEntry *blocks;    // block table, a min-heap on the block key; owned
    NodeHandleTable handles;  // user handles of the nodes in blocks
};

// Key of a node under the tree's selection rule (0 for NULL or an unknown rule), capped at
// kTreeKeyCap. Under the estimate rules the node's estimate increment is first set to the
// context's estimate factor times its infeasibility sum, except under VARSEL 2 or 4 and for
// a node of the user's branch callback ('X').
double node_key(MipContext *ctx, BbNode *node);

// Makes ctx->tree with best bound kTreeNoBound, a set of the given capacity (128 when not
// positive) and buffers for the threads; 0, or QVRERR_NO_MEMORY with no tree made.
int tree_create(Environment *env, MipContext *ctx, int capacity, int threads, int nodesel,
                int varsel, double workmem, double trelim, int nodefile, const char *dir);
// Applies the run's settings to the tree (see tree.cpp): limits, node-file mode, BBINTERVAL,
// VARSEL, and a new selection rule with every key recomputed. A directory other than the
// tree's is refused with a warning. 0 or QVRERR_NO_MEMORY.
int tree_configure(Environment *env, MipContext *ctx, int nodesel, int varsel, double workmem,
                   double trelim, int nodefile, const char *dir, int bbinterval);
// Frees ctx->tree with every node it holds (each through node_free) and its node files;
// with a delete-node callback the blocks are read back first so that each node is reported.
// Takes a missing tree.
void tree_free(Environment *env, MipContext *ctx);
// Frees every open node whose bound is at or above the cutoff, and, without a delete-node
// callback, drops the node-file blocks wholly at or above it; the number of nodes removed.
int tree_prune(Environment *env, BbTree *tree, double cutoff);
// Inserts *node with its key and clears *node. Over the memory limit with node files on, a
// block of the worst nodes leaves memory first. An error (Err::TreeOutOfMemory, a node-file
// or work-directory code) leaves the node with the caller.
int tree_push(Environment *env, MipContext *ctx, BbNode **node, double key);
// The next node by the selection rule in *node (NULL when the tree is empty), after reading
// back the node-file blocks whose best key comes first; 0 or the code of reading a block.
int tree_pop(Environment *env, MipContext *ctx, BbNode **node);
// Removes and returns the node in the slot (NULL for a free slot); the pop count stays.
BbNode *tree_take(BbTree *tree, int slot);
// Keys *node and appends it to the thread's buffer; *node becomes NULL and *count drops by
// one. A full buffer refuses the node (QVRERR_BAD_ARGUMENT, nothing changed).
int tree_stash_local(MipContext *ctx, int thread, BbNode **node, int *count);
// Moves the thread's buffered nodes into the tree, last first; a node whose bound is not
// below the incumbent's cutoff is freed instead. The first error stops the move and the
// nodes not yet moved are freed.
int tree_flush_local(Environment *env, MipContext *ctx, int thread);
void tree_update_best_bound(BbTree *tree);
// After a new incumbent: the open nodes are re-keyed (the estimate ratios changed) under
// NODESEL 3, and under NODESEL 2 unless VARSEL is 4; nothing for an empty tree. 0 or
// QVRERR_NO_MEMORY.
int tree_rekey_after_incumbent(MipContext *ctx);
// After a new incumbent: prunes by its cutoff and recomputes the best bound; the number of
// nodes freed (0 for NULL).
int tree_prune_after_incumbent(Environment *env, BbTree *tree, double cutoff);

bool tree_is_empty(const BbTree *tree);        // true for NULL
int tree_open_count(const BbTree *tree);       // thread buffers + memory + disk
int tree_memory_count(const BbTree *tree);
int tree_disk_count(const BbTree *tree);
double tree_bytes(const BbTree *tree);         // memory in use
double tree_file_raw_bytes(const BbTree *tree);
double tree_file_stored_bytes(const BbTree *tree);

// ---- Set level -------------------------------------------------------------------------------

// A set of capacity slots (128 when not positive) and its heaps; *memory gets the bytes
// charged for it. NULL with *status QVRERR_NO_MEMORY.
ActiveNodeSet *tree_set_create(int capacity, int nodesel, double *memory, int *status);
void tree_set_free(Environment *env, ActiveNodeSet **set);
// Puts the node in the first free slot with its key; *memory grows by the slot array's growth
// and the heaps' change. 0 or Err::TreeOutOfMemory with nothing changed.
int tree_insert(ActiveNodeSet *set, BbNode *node, double key, double *memory);
// Takes the slot's node out of both heaps and hands it out; the slot becomes the free head.
void tree_remove(ActiveNodeSet *set, int slot, BbNode **node);
// n buffers of kTreeThreadBuffer nodes, freeing existing buffers and their nodes first;
// nothing when n buffers exist. 0 or QVRERR_NO_MEMORY.
int tree_set_thread_buffers(Environment *env, ActiveNodeSet *set, int n);
void tree_set_free_buffers(Environment *env, ActiveNodeSet *set);
// One pair (key, slot) per primary-heap item in *array (2 x count doubles, owned by the
// caller); 0 or QVRERR_NO_MEMORY.
int tree_heap_snapshot(const ActiveNodeSet *set, double **array);
// Rebuilds the primary heap with node_key of every node; 0 or QVRERR_NO_MEMORY.
int tree_rekey(MipContext *ctx);
int tree_prune_set(Environment *env, BbTree *tree, double cutoff);
