// The work lists of the MIP code.
#include "mipcuts/index_queue.h"

void iqueue_init(IndexQueue *queue, int size, int *items, int *flags) {
    queue->head = 0;
    queue->count = 0;
    queue->size = size;
    queue->items = items;
    queue->flags = flags;
    for (int i = 0; i < size; i++) flags[i] = 0;
}

void iqueue_push(IndexQueue *queue, int index) {
    if (queue->flags[index]) return;
    queue->flags[index] = 1;
    // Head and count are both below size here, so the sum is under twice size and one subtraction
    // wraps it: with size 5, head 3 and count 4 the index goes to 7 - 5 = 2.
    int pos = queue->head + queue->count;
    if (pos >= queue->size) pos -= queue->size;
    queue->items[pos] = index;
    queue->count++;
}

int iqueue_pop(IndexQueue *queue) {
    int index = queue->items[queue->head];
    queue->head++;
    if (queue->head == queue->size) queue->head = 0;
    queue->count--;
    queue->flags[index] = 0;
    return index;
}

void iqueue_clear(IndexQueue *queue) {
    int pos = queue->head;
    for (int k = 0; k < queue->count; k++) {
        queue->flags[queue->items[pos]] = 0;
        pos++;
        if (pos == queue->size) pos = 0;
    }
    queue->count = 0;
}

void iqueue_mark(IndexQueue *queue, int index) { queue->flags[index] = 1; }

// Not for an index still in the ring: with its flag gone a push would store it a second time, and
// count could then pass size.
void iqueue_unmark(IndexQueue *queue, int index) { queue->flags[index] = 0; }

int ilist_count(const CutIndexList *list) { return list ? list->length : 0; }
