// Node files: when the open nodes of a run would exceed the work-memory limit, the tree moves
// its worst nodes a block at a time out of the active set, compressed in memory (mode 1),
// uncompressed to a file (mode 2) or compressed to a file (mode 3), and reads a block back
// when its best node is the next to process. The same node serial form and block table make
// up the node-file part of tree files.
//
// Serial node (little-endian, packed): int32 size word; doubles infeasibility sum, estimate
// increment, objective, bound, branching value; int32 attachment flag (1 or 0), int32 0 where
// the packed-word reference was, int32 packed word count, explicit count, branching column,
// SOS index, depth, infeasibility count, row count, parent number, sequence number; chars
// kind, branch type, binary-fixing form, integer-bound form; the packed words; then, with an
// attachment, the norms, the cut list, the bound-change list, the undo list (each in its own
// serial form), the int item (8 bytes whether present or not) and an int32 user handle (the
// index + 1 of the handle in the tree's handle table, 0 for none).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Environment;
struct MipContext;
struct BbNode;
struct BbTree;

constexpr int kNodeSerialFixed = 92;     // bytes of a node's fixed fields
constexpr int kNodeFileBlockBytes = 64;  // bytes of a block-table entry in its serial form
constexpr int kNodeFileTableStart = 50;  // block-table entries at creation
constexpr double kNodeFileNoKey = 1e75;  // a minimum or key of no node

// One entry of the block table, in the order and sizes of its 64-byte serial form.
struct NodeFileBlock {
    int32_t number;        // block number; the block's file is named after it
    int32_t count;         // nodes in the block
    int32_t raw_size;      // sum of the nodes' serial sizes
    int32_t stored_size;   // compressed size, or raw_size when stored uncompressed
    double min_depth;      // smallest depth-first key: minus the sequence number
    double min_bound;      // smallest node bound
    double min_estimate;   // smallest objective + estimate increment
    double min_alt;        // smallest alternative-estimate key
    double key;            // the minimum that belongs to the node selection in force
    int32_t in_memory;     // 1 while the bytes are held in memory, 0 when in the block's file
    int32_t unused;        // 0
};
static_assert(sizeof(NodeFileBlock) == kNodeFileBlockBytes, "block entry layout");

// A table entry: the block and, while in_memory, its stored bytes (owned).
struct NodeFileEntry {
    NodeFileBlock block;
    unsigned char *bytes;
};

// User handles of nodes that left memory; a serial node refers to one by its index + 1.
struct NodeHandleTable {
    void **items;          // capacity entries; NULL once a handle went back to its node; owned
    int32_t count;         // entries in use
    int32_t capacity;
};

// ---- Node serial form ------------------------------------------------------------------------

// The size word of the node's serial form.
int64_t node_serial_size(const BbNode *node);
// Writes the node's serial form (node_serial_size bytes) at buffer; handle is the value
// stored for the user handle (index + 1 in the handle table, 0 for none).
void node_serialise(const BbNode *node, int32_t handle, unsigned char *buffer);
// Rebuilds a node from the serial form at buffer, which may not read past end: every count
// and size is checked against the bytes that remain. On success *node is a new node (its cut
// list unbound) and *size the bytes read; the user handle is looked up in handles (NULL
// table, a 0 or an unknown index: no handle; a handle found is taken out of the table).
// Err::TempRead for a damaged or short form, Err::TreeOutOfMemory without memory.
int node_deserialise(BbNode **node, const unsigned char *buffer, const unsigned char *end,
                     NodeHandleTable *handles, int64_t *size);
// The handle's index + 1 (0 for NULL), adding it to the table; Err::TreeOutOfMemory negated
// when the table cannot grow.
int32_t node_handle_register(NodeHandleTable *table, void *handle);
void node_handles_free(NodeHandleTable *table);

// ---- Block table and blocks ------------------------------------------------------------------

// The node-file part of a new tree: tree limit, mode, directory, block size, no blocks, a
// table of kNodeFileTableStart entries. 0 or QVRERR_NO_MEMORY.
int nodefile_init(BbTree *tree, double trelim, int mode, const char *directory);
// Chooses the worst nodes in memory, takes them out of the active set and stores them as one
// block (compressed and/or in a file by the mode). 0 or an error.
int nodefile_write(Environment *env, MipContext *ctx, double reference);
// Takes the best block out of the table and puts its nodes back into the active set (only
// those below the cutoff unless a delete-node callback is registered). 0 or an error.
int nodefile_read(Environment *env, MipContext *ctx);
// Drops every block whose smallest bound is at or above the cutoff; the nodes dropped.
int nodefile_prune(BbTree *tree, double cutoff);
// Sets every block key to the minimum of the tree's node selection and rebuilds the heap.
void nodefile_rekey(BbTree *tree);
// Removes the first block of the table into *block.
void nodefile_take_best(BbTree *tree, NodeFileEntry *block);
// Appends a block to the table; 0 or Err::TreeOutOfMemory.
int nodefile_add_block(BbTree *tree, const NodeFileEntry *block);
// Frees the block's bytes when held in memory, else removes its file.
void nodefile_drop_block(const char *work_dir, NodeFileEntry *block);
// Drops every block, removes the work directory and frees the table and the handles.
void nodefile_free(BbTree *tree);
// Removes the work directory when no block is left in it, so that a finished run leaves no
// directory behind; a later block makes a new one.
void nodefile_release_dir(BbTree *tree);
// The smallest bound over the blocks; kNodeFileNoKey without blocks.
double nodefile_best_bound(const BbTree *tree);
// Whether a delete-node callback is registered, as node_free sees it.
bool nodefile_reports_deletions(const Environment *env);
// A node that leaves the search for good from a node file: freed through node_free, so that
// a registered delete-node callback reports it.
void nodefile_node_dropped(Environment *env, BbNode **node);

// A test of one node of a block; false refuses the block.
typedef bool (*NodeFileCheck)(const BbNode *node, void *arg);
// Decodes every block of the tree, without taking it out, and tests each node: 0,
// Err::TempRead for a block that does not decode into its count of nodes or holds a node the
// test refuses, Err::TreeOutOfMemory, or a block file's code.
int nodefile_check_blocks(Environment *env, BbTree *tree, NodeFileCheck check, void *arg);

// ---- Block files -----------------------------------------------------------------------------

// Reads block number's file of size bytes from the directory into a new buffer of size + 32
// bytes (*bytes, owned by the caller), removing the file afterwards when asked. 0,
// Err::TempOpen, Err::TempRead or QVRERR_NO_MEMORY.
int nodefile_read_file(int number, int size, const char *directory, unsigned char **bytes,
                       bool remove);
// Writes the bytes as block number's file in the directory: 0, Err::TempOpen (it cannot be
// created) or Err::TempWrite (short write; nothing is left behind).
int nodefile_write_file(int number, int size, const char *directory, const unsigned char *bytes);

// ---- Tree files ------------------------------------------------------------------------------

// Writes the block table (64 bytes an entry, table order) and then each block's stored bytes.
// 0, Err::TreWrite, or the code of reading a block file.
int nodefile_write_to_tree(FILE *file, BbTree *tree);
// Reads count blocks written by nodefile_write_to_tree and adds them to the tree: blocks held
// in memory stay there, the others go to their files. 0, Err::ShortTreFile for a short or
// damaged part, QVRERR_NO_MEMORY, or a block file's code.
int nodefile_read_from_tree(Environment *env, FILE *file, BbTree *tree, int count);
