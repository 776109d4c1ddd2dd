// Cut rows of the branch-and-cut search held compactly: the kinds of cuts with the letters
// that name cut rows, the store of cut rows with its duplicate table, and growable lists of
// entry numbers into one store.
#pragma once
#include <cstdint>

struct HashIndex;

// Kinds of cutting planes; the index of every per-kind counter and of the row-name letter.
enum CutType : int {
    CUT_COVER = 0,          // knapsack cover
    CUT_GUB_COVER = 1,
    CUT_FLOW_COVER = 2,
    CUT_CLIQUE = 3,
    CUT_GOMORY = 4,         // Gomory fractional
    CUT_MIR = 5,            // mixed integer rounding
    CUT_FLOW_PATH = 6,
    CUT_DISJUNCTIVE = 7,
    CUT_IMPLIED_BOUND = 8,
    CUT_LOCAL_COVER = 9,
    CUT_USER = 10,          // from the user-cut pool or the cut callback
    CUT_LAZY = 11,          // lazy constraint
    CUT_DISCARD = 12,       // no cut is produced with this type
    CUT_LINEARISED = 13,    // global linearisation row of an extension constraint
    CUT_LOCAL = 14,         // a user's local cut, a local extension row, an SOS branch row
};
constexpr int kCutTypes = 15;
// Whether cuts of this type hold only in the subtree of the node that made them.
constexpr bool cut_type_local(int type) { return type == CUT_LOCAL_COVER || type == CUT_LOCAL; }
// Row-name letter of each CutType, by code.
constexpr char kCutTypeLetters[] = "vgfqrmpdikutxlj";

// One stored cut. Entries of a store keep their nonzeros in the store's shared arrays.
struct CutEntry {
    uint8_t type;      // CutType
    char sense;        // 'L' or 'E' once stored (a 'G' cut is stored negated as 'L')
    double rhs;        // right-hand side
    int nnz;           // nonzero count; -1 marks an entry deleted by cut_store_mark_deleted
    int *ind;          // column indices, ascending; points into the store's index array
    double *val;       // coefficients parallel to ind; points into the store's value array
};

// Cut rows in one entry array and two shared nonzero arrays, filled front to back in the
// order the entries were added; entry i's nonzeros lie at offsets that grow with i.
struct CutStore {
    int count;          // entries in use, count <= capacity
    int capacity;       // entries the entry array holds, >= 1
    int nz_used;        // nonzeros of all entries added since the last clear (compaction
                        // gives none back)
    int nz_capacity;    // nonzeros the shared arrays hold, >= 1
    CutEntry *entries;  // capacity entries; owned
    int *ind;           // shared index array, nz_capacity entries; owned
    double *val;        // shared value array, nz_capacity entries; owned
    HashIndex *dup;     // duplicate table or NULL; keys point at the entries, values are entry
                        // numbers; rebuilt whenever the entry array moves; owned
};

// A growable list of entry numbers of one store.
struct CutIndexList {
    CutStore *store;    // owning store; not owned; NULL for a list read back and not yet bound
    int length;         // items in use, length <= capacity
    int capacity;       // items the array holds, >= 1
    int *items;         // entry numbers; owned
};

// ---- Store ---------------------------------------------------------------------------------

// A new empty store without a duplicate table (capacities below 1 become 1); 0 or
// QVRERR_NO_MEMORY with *out NULL.
int cut_store_create(int entry_capacity, int nz_capacity, CutStore **out);
// Replaces the store's duplicate table by one over every entry, with as many slots as the
// entry capacity, comparing by cut_equal_parallel when parallel is set, else by
// cut_equal_exact; on failure the old table stays and the table's error is returned.
int cut_store_build_hash(CutStore *store, int parallel);
void cut_store_free(CutStore **store);
// No entries and no nonzeros used, the duplicate table emptied; capacities kept. Takes NULL.
void cut_store_clear(CutStore *store);
// Adds a cut. Its indices are first sorted ascending in place, carrying the coefficients.
// When the duplicate table finds an equal entry k: mode 0 reports *duplicate 1 and *number k;
// another mode stores the cut only when it is an 'L' cut strictly stronger than k. Stored cuts
// are appended (a 'G' cut as 'L' with negated coefficients and rhs) and numbered in *number.
// A failed growth stores nothing, sets *number -1, returns QVRERR_NO_MEMORY and leaves the
// store as it was. duplicate and number may be NULL.
int cut_store_add(CutStore *store, CutEntry *cut, int *duplicate, int *number, int mode);
int cut_store_add_fields(CutStore *store, int type, int nnz, double rhs, char sense, int *ind,
                         double *val, int *duplicate, int *number, int mode);
// Entry i: *count is always written (0 for i outside the store, which gives
// QVRERR_INDEX_RANGE); every other output only when given, ind and val copied only when both
// are given.
int cut_store_get(const CutStore *store, int i, int *type, int *count, double *rhs, char *sense,
                  int *ind, double *val);
// A pointer to entry i in *entry (NULL and QVRERR_INDEX_RANGE for i outside the store).
int cut_store_entry(CutStore *store, int i, CutEntry **entry);
void cut_store_mark_deleted(CutStore *store, int i);
// Removes the deleted entries keeping the order of the others; for stores without a
// duplicate table.
void cut_store_compact(CutStore *store);
int cut_entry_type(const CutEntry *entry);   // 0 for NULL

// Hash of a cut's sparsity pattern (a CutEntry key): the XOR of (index_i + 1) shifted left
// by 8 * (i mod 4) bits, in unsigned 32-bit arithmetic, modulo nbucket. Parallel cuts share
// a bucket; a cut without nonzeros hashes to 0.
unsigned cut_hash(const void *entry, unsigned nbucket);
// Equal patterns and senses, stored = t * probe coefficient by coefficient for a t >= 0
// (within 1e-10, compared only when |probe coefficient 0| > 1e-10), and t * probe rhs within
// 1e-10 of the stored rhs. A local cut (cut_type_local) never equals a global one, so that a
// global cut never stands for a local one in a store.
int cut_equal_exact(const CutEntry *probe, const CutEntry *stored);
// As cut_equal_exact, but the right-hand sides are compared only for 'E' rows and local cuts.
int cut_equal_parallel(const CutEntry *probe, const CutEntry *stored);

// ---- Index lists ---------------------------------------------------------------------------

// Frees what *out holds and makes an empty list over the store with room for capacity items
// (at least 1); 0 or QVRERR_NO_MEMORY with *out NULL.
int cut_index_list_create(int capacity, CutStore *store, CutIndexList **out);
void cut_index_list_free(CutIndexList **list);
void cut_index_list_clear(CutIndexList *list);   // takes NULL
// Appends; a full list grows to 2 * capacity + 1. QVRERR_NO_MEMORY leaves it as it was.
int cut_index_list_push(CutIndexList *list, int number);
// Makes sure the next push needs no allocation (grows as a push would).
int cut_index_list_make_room(CutIndexList *list);
// to gets from's items and owning store (a NULL from empties to); grows to 2 * length + 1
// when too small.
int cut_index_list_copy(CutIndexList *to, const CutIndexList *from);
// The functions below give QVRERR_INDEX_RANGE for i outside 0 .. length - 1.
int cut_index_list_remove_at(CutIndexList *list, int i);
int cut_index_list_entry(const CutIndexList *list, int i, CutEntry **entry);
int cut_index_list_get(const CutIndexList *list, int i, int *number);
int cut_index_list_get_cut(const CutIndexList *list, int i, int *type, int *count, double *rhs,
                           char *sense, int *ind, double *val);
int cut_index_list_contains(const CutIndexList *list, int number);   // 1 or 0, linear search
// Memory charge of a list: 4 * capacity + 16; 0 for NULL.
int cut_index_list_bytes(const CutIndexList *list);

// Serial form: 32-bit little-endian words, the length n, the n items and a word for the
// owning store, written as 0 (a store has no identity outside the running process; a list
// read back is bound to its pool before use). A NULL list writes nothing.
int cut_index_list_serial_size(const CutIndexList *list);   // 4 * (n + 2); 0 for NULL
unsigned char *cut_index_list_serialise(const CutIndexList *list, unsigned char *buffer);
// Reads a list from *pos, which must lie before end, and advances *pos by n + 2 words. The
// list has capacity n (at least 1) and no owning store. NULL with *status QVRERR_NO_MEMORY,
// or Err::TempRead for a form that is damaged or runs past end.
CutIndexList *cut_index_list_deserialise(const unsigned char **pos, const unsigned char *end,
                                         int *status);
