// Tree files: the incumbent, node and open-node tree blocks of a saved run.
#pragma once
#include <cstdint>
#include <cstdio>

struct Environment;
struct MipContext;
struct BbNode;
struct BbTree;
struct IncumbentEntry;
struct CutPool;
struct MipWork;

// A reusable buffer for node serial forms; grows to ((n + 1) rounded down to a multiple of
// 1024) + 1024 bytes when a node of n bytes does not fit.
struct TreNodeBuffer {
    unsigned char *bytes;
    int64_t capacity;
};
void tre_node_buffer_free(TreNodeBuffer *buf);

// What a node read back is checked against.
struct TreNodeCheck {
    int32_t cols;             // columns a node may name, range columns included
    int32_t sets;             // special ordered sets of the problem
    const MipWork *layout;    // the problem's node layout; NULL leaves packed forms unchecked
    int32_t user_cols = 0;    // columns of the user's problem, which the bound changes of user
                              // children on removed columns name
};

// A node record: int32 n, then the node's n-byte serial form (without its user handle).
int tre_write_node(FILE *file, const BbNode *node, TreNodeBuffer *buf);
// Reads a node record into *node (its cut list unbound). The form is checked by size and by
// content: every column it names inside check.cols (user columns inside check.user_cols), its
// set inside check.sets, its packed
// words decodable under check.layout, else Err::TreIncompatible.
int tre_read_node(Environment *env, FILE *file, const TreNodeCheck &check, TreNodeBuffer *buf,
                  BbNode **node);

// Binds a node read back to the pool after checking that every cut it names is an entry of
// the pool's store (none without a pool): 0 or Err::TreIncompatible.
int tre_bind_node(BbNode *node, CutPool *pool);

// An incumbent entry: objective, cutoff, node, x-present word, x, the basis lists, the norms.
int tre_write_incumbent(FILE *file, const IncumbentEntry *e, int32_t cols);
// Reads into e, replacing what it held; every list bounded by the working problem's cols and
// rows.
int tre_read_incumbent(FILE *file, IncumbentEntry *e, int32_t cols, int32_t rows);

// The open-node tree: a flag; the node- and variable-selection rules, the slot count and the
// bytes the nodes take; the slot table (an occupancy word and a link per slot); a node record
// for each occupied slot in slot order; the tree's counters and bounds; both heaps in heap
// order with their keys; the node-file blocks. The reader puts every node back in its slot
// and refills the heaps in the stored order, so the search takes nodes in the same order.
int tre_write_tree(FILE *file, BbTree *tree);
// Replaces ctx->tree by the tree read. Err::TreeMemory when the stored bytes exceed the new
// tree's memory limit and node files are off; Err::TreIncompatible for a slot table, free
// chain or heap that does not describe the nodes read.
int tre_read_tree(Environment *env, MipContext *ctx, FILE *file, const TreNodeCheck &check);
