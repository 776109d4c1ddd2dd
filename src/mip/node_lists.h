// The small containers that travel with the nodes of the search and with each search thread:
// bound-change lists, node cut lists, bound undo lists and the node int item. Each has a
// serial size, a writer into a byte buffer and a reader from it; the forms are part of the
// node serialisation and so of node files and tree files.
//
// Serial forms: 32-bit integers and 64-bit doubles, little-endian, packed without padding,
// written field by field. Every writer returns the position after its bytes, and every reader
// advances by exactly the bytes the writer wrote. A reader takes the end of the bytes it may
// read and refuses a form that is damaged or runs past it (Err::TempRead).
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct CutIndexList;
struct CutPool;

// BoundKind: 'L' lower bound, 'U' upper bound, 'B' both (the column is fixed at the value).

// Column bound changes made at a node or demanded by a branch; three parallel arrays.
struct BoundChangeList {
    int32_t length;      // entries in use, length <= capacity
    int32_t capacity;    // entries the arrays have room for; 0 when there are no arrays
    int32_t *columns;    // columns; owned
    char *kinds;         // BoundKind per entry; owned
    double *values;      // bound values; owned
};

// Which cuts of the pool's global store are rows of the node LP, and in which rows.
struct NodeCutList {
    CutIndexList *entries;   // global entry numbers; owned; unbound after reading until
                             // node_cutlist_bind_pool
    int32_t *rows;           // rows[i]: the node LP row holding entries[i]; owned
    int32_t row_capacity;    // entries rows has room for; 0 after reading (grown on add)
};

// The columns whose bounds changed at the current node with their new and previous bounds,
// for the extension constraints.
struct BoundUndoList {
    int32_t recorded;        // previous bounds recorded since the last reset
    int32_t length;          // entries in use, length <= capacity
    int32_t capacity;        // entries the arrays have room for
    int32_t *columns;        // owned
    char *kinds;             // 'N' no previous bound yet, 'L' previous lower recorded, 'U'
                             // previous upper recorded, 'B' both; owned
    double *new_lower;       // -1e20 until a lower change; owned
    double *prev_lower;      // owned
    double *new_upper;       // +1e20 until an upper change; owned
    double *prev_upper;      // owned
};

// The node int item: one int32 of extension-constraint state saved with a node, held in a
// block of its own.
typedef int32_t NodeIntItem;

// ---- Bound-change lists ----------------------------------------------------------------------

// An empty list; *status 0, or QVRERR_NO_MEMORY and NULL.
BoundChangeList *node_bcl_create(int *status);
void node_bcl_init(BoundChangeList *list);   // zeroes every field
void node_bcl_free(BoundChangeList **list);
BoundChangeList *node_bcl_clear(BoundChangeList *list);   // length 0, arrays kept; takes NULL
int node_bcl_length(const BoundChangeList *list);          // 0 for NULL
void node_bcl_arrays(const BoundChangeList *list, int32_t **columns, char **kinds,
                     double **values);
// Positions of the column's first 'L' and first 'U' entries, -1 where none.
void node_bcl_find(const BoundChangeList *list, int column, int *lower_pos, int *upper_pos);
// Room for n entries (at least 1; never less than held); QVRERR_NO_MEMORY leaves the capacity
// unchanged.
int node_bcl_reserve(BoundChangeList *list, int n);
// Adds a change. 'B' replaces the value of the column's 'B' entry or appends one; 'L' and
// 'U' on a column of type 'I' or 'C' keep the tighter bound in the column's entry of the same
// kind or append one; on columns of other types the change is appended. A full list grows by
// one entry; Err::TreeOutOfMemory when it cannot, leaving the list as it was.
int node_bcl_add(BoundChangeList *list, int column, char kind, double value, char ctype);
// Adds ('B', 0.0) for each of the n columns with its type ctype[column]; stops at an error.
int node_bcl_add_fixings(BoundChangeList *list, int n, const int *columns, const char *ctype);
// dst gets src's entries; QVRERR_NO_MEMORY leaves dst as it was.
int node_bcl_copy(BoundChangeList *dst, const BoundChangeList *src);
// Sets the bounds of the entries in the node LP.
int node_bcl_apply_to_lp(Environment *env, Problem *lp, const BoundChangeList *list);
int node_bcl_serial_size(const BoundChangeList *list);   // 4 + 13 * length
// int32 n; then, when n > 0, n int32 columns, n chars kinds, n doubles values.
unsigned char *node_bcl_serialise(const BoundChangeList *list, unsigned char *buffer);
// NULL for a count of 0 (*status 0) or on an error in *status.
BoundChangeList *node_bcl_deserialise(const unsigned char **pos, const unsigned char *end,
                                      int *status);

// ---- Node cut lists --------------------------------------------------------------------------

// A list over the pool's global store (unbound for a NULL pool) with room for n entries (at
// least 1); 0, or QVRERR_NO_MEMORY with *list NULL.
int node_cutlist_create(int n, CutPool *pool, NodeCutList **list);
void node_cutlist_free(NodeCutList **list);
bool node_cutlist_contains(const NodeCutList *list, int entry);   // false for NULL
// Appends a global entry number held in the given node LP row; a short rows array grows to
// 2 * count + 1. QVRERR_NO_MEMORY leaves the list as it was.
int node_cutlist_add(NodeCutList *list, int entry, int row);
int node_cutlist_copy(NodeCutList *dst, const NodeCutList *src);
int node_cutlist_count(const NodeCutList *list);                  // 0 for NULL
int node_cutlist_serial_size(const NodeCutList *list);
// int32 n; then, when n > 0, n int32 rows and the entries list's own form.
unsigned char *node_cutlist_serialise(const NodeCutList *list, unsigned char *buffer);
NodeCutList *node_cutlist_deserialise(const unsigned char **pos, const unsigned char *end,
                                      int *status);
// Points the entries list at the pool's global store; takes a NULL list.
void node_cutlist_bind_pool(NodeCutList *list, CutPool *pool);

// ---- Bound undo lists ------------------------------------------------------------------------

BoundUndoList *node_undolist_create(int *status);
void node_undolist_init(BoundUndoList *list);
void node_undolist_free(BoundUndoList **list);
int node_undolist_reserve(BoundUndoList *list, int n);
// dst gets src's entries, length and recorded count; QVRERR_NO_MEMORY leaves dst as it was.
int node_undolist_copy(BoundUndoList *dst, const BoundUndoList *src);
void node_undolist_reset(BoundUndoList *list);   // takes NULL
// Records a change of kind 'L', 'U' or 'B' to value: the column's entry (appended when new)
// keeps the first previous bound of each side and the tighter new bound. A full list grows
// by one entry; Err::TreeOutOfMemory when it cannot, leaving the list as it was.
int node_undolist_add(BoundUndoList *list, int column, char kind, double value,
                      double prev_lower, double prev_upper);
// As node_undolist_add, the previous bounds taken from the column's first 'L' and 'U'
// entries of bcl where those exist.
int node_undolist_add_from_bcl(BoundUndoList *list, const BoundChangeList *bcl, int column,
                               char kind, double value, double prev_lower, double prev_upper);
// 8 + 37 * length; 8 for NULL. An empty list writes its 4-byte count and zeroes the next 4
// bytes of the room counted.
int node_undolist_serial_size(const BoundUndoList *list);
unsigned char *node_undolist_serialise(const BoundUndoList *list, unsigned char *buffer);
BoundUndoList *node_undolist_deserialise(const unsigned char **pos, const unsigned char *end,
                                         int *status);

// ---- Node int item ---------------------------------------------------------------------------

NodeIntItem *node_intitem_create(int *status);   // holds 0
void node_intitem_init(NodeIntItem *item);
int node_intitem_copy(NodeIntItem *dst, const NodeIntItem *src);
void node_intitem_free(NodeIntItem **item);
// 8 bytes, also for an absent item. An absent item writes its 4-byte flag 0 and zeroes the
// next 4 bytes of the room counted, so that no stale memory reaches a file.
int node_intitem_serial_size(const NodeIntItem *item);
unsigned char *node_intitem_serialise(const NodeIntItem *item, unsigned char *buffer);
NodeIntItem *node_intitem_deserialise(const unsigned char **pos, const unsigned char *end,
                                      int *status);
