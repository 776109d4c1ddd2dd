// The cut pool of a branch-and-cut run: one global store with duplicate detection, the list
// of active cuts, and per-thread slots through which each thread hands in new cuts and
// receives the active cuts its own node LP still lacks.
//
// A cut goes: separator -> slot's new-cut store -> (merge) global store and active list ->
// (merge with a position) slot's pending rows -> (cut_pool_add_rows_to_lp) node LP row.
// A slot's containers are used only by the thread owning the slot; the global store, the
// active list and the counters are shared, and with more than one thread the merge runs under
// the environment lock.
#pragma once
#include "mipcuts/cut_store.h"

struct Environment;
struct Problem;

struct CutPool {
    CutIndexList *active;        // the cuts in force over the global store, in the order they
                                 // became active; owned
    CutStore *global;            // every merged cut, with a duplicate table; owned
    CutStore **new_cuts;         // per slot: cuts handed in and not yet merged (no table);
                                 // owned, slots entries
    CutStore **pending_rows;     // per slot: copies of active cuts waiting for the slot's node
                                 // LP; owned, slots entries
    CutIndexList **pending;      // per slot: global numbers of the pending rows, same order;
                                 // owned, slots entries
    int row_count;               // rows of the MIP problem when the pool was made
    int slots;                   // thread slots, >= 1
    int parallel;                // nonzero: parallel-cut equality, stronger parallel cuts kept
    int applied[kCutTypes];      // per CutType: cuts that entered the active list, less the
                                 // purged ones
};

// A pool whose global store holds capacity entries and 20 * capacity nonzeros, with its
// duplicate table in the given mode, an active list of that capacity, one slot and zero
// counters; 0, or an error with *out NULL.
int cut_pool_create(int capacity, int row_count, int parallel, CutPool **out);
// Replaces the slots by n new ones (at least one), each with a new-cut store and a pending-row
// store of 50 entries and 500 nonzeros and a pending list of 50 over the global store. On
// failure the old slots stay. A NULL pool is ignored.
int cut_pool_set_threads(CutPool *pool, int n);
void cut_pool_free(CutPool **pool);
// Hands a cut to the slot's new-cut store (mode 0; that store has no table, so every cut is
// stored).
int cut_pool_add(CutPool *pool, int slot, CutEntry *entry, int *duplicate, int *number);
// The same from the cut's fields. While the cut-validity check is armed (cut_check.h), a cut
// that cuts off the reference solution is refused with -Err::CutInvalid.
int cut_pool_add_fields(CutPool *pool, int slot, int type, int nnz, double rhs, char sense,
                        int *ind, double *val, int *duplicate, int *number);
// Moves the slot's new cuts into the global store, activating each one not yet active (and
// raising the counter of its type) and appending every resulting number, duplicates too, to
// extra when given. With a position, copies the active cuts from *position on into the
// slot's pending rows and list, and sets *position to the active list's length. An error
// returns at once; what was done stays consistent, and the cuts not yet merged stay in the
// slot.
int cut_pool_merge_thread(CutPool *pool, int slot, int *position, CutIndexList *extra);
// Copies the active cuts from *position up to end (at most the active list's length) into the
// slot's pending rows and list, and sets *position to that end. An error returns at once with
// *position after the last row delivered.
int cut_pool_queue_active(CutPool *pool, int slot, int *position, int end);
// Stores a local cut (its type is cut_type_local) in the global store without activating it:
// only the node cut lists that name its number carry it, so no other node and no resumed run
// receives it. A new entry raises the counter of its type; *number gets the entry, also for
// a duplicate. 0 or QVRERR_NO_MEMORY with the store unchanged.
int cut_pool_add_local(CutPool *pool, CutEntry *entry, int *number);
// Adds the slot's pending rows to the node LP (named by type letter and global number when the
// LP has row names) and empties them. 0 for a NULL pool or nothing pending; an error of the
// problem functions is reported and returned negated; QVRERR_NO_MEMORY for the work arrays.
int cut_pool_add_rows_to_lp(Environment *env, Problem *lp, CutPool *pool, int slot);
// Adds the cuts store->entries[positions[i]] (entries[i] when positions is NULL), i < n, to lp
// as rows, named by their type letter and numbers[i] when lp has row names. 0,
// QVRERR_NO_MEMORY unreported, or the negated code of a reported failure of the addition.
int cut_store_add_rows_to_lp(Environment *env, Problem *lp, const CutStore *store,
                             const int *positions, const int *numbers, int n);
// Hands the entries of the store violated by more than threshold at x (|activity - rhs| for
// 'E' rows) to the pool's slot, at most limit of them; *added counts them also on an error,
// which stops the walk.
int cut_store_separate(CutStore *store, const double *x, double threshold, int limit,
                       CutPool *pool, int slot, int *added);
// Makes the pool's global store the owning store of a list read back; NULL list ignored.
void cut_index_list_bind_store(CutIndexList *list, CutPool *pool);
