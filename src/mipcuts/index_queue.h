// The work lists of the MIP code: a ring of distinct indices with membership flags, used by
// bound propagation, probing and the fix-and-propagate heuristics, and the length of a
// growable int list.
#pragma once
#include "mipcuts/cut_store.h"

// First-in first-out queue of indices below size. A flag per index says the index is queued
// (or marked): a second push of a queued index does nothing, so the ring never holds more
// than size entries.
struct IndexQueue {
    int head;    // ring position of the next index to pop, in [0, size)
    int count;   // indices in the queue, count <= size
    int size;    // number of distinct indices, also the ring length
    int *items;  // items[size]: the ring, owned by the caller
    int *flags;  // flags[size]: 1 = queued or marked, 0 = free; owned by the caller
};

// Installs the caller's arrays of size entries and empties the queue; all flags to 0.
void iqueue_init(IndexQueue *queue, int size, int *items, int *flags);
// Queues index at the tail unless its flag is already set.
void iqueue_push(IndexQueue *queue, int index);
// Takes the index at the head and clears its flag; the queue must not be empty.
int iqueue_pop(IndexQueue *queue);
// Empties the queue, clearing the flags of the queued indices only; head is kept.
void iqueue_clear(IndexQueue *queue);
// Sets the flag of index without queuing it, so pushes of it are ignored until unmarked.
void iqueue_mark(IndexQueue *queue, int index);
// Clears the flag of index.
void iqueue_unmark(IndexQueue *queue, int index);

// Length of a growable int list such as a CutIndexList; 0 for NULL.
int ilist_count(const CutIndexList *list);
