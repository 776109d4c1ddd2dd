// The doubly linked list with a cursor that holds the extension constraints' records.
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/lin_container.h"

// Keeps items in separately allocated nodes behind a sentinel inside the list itself, so appending
// to an empty list needs no special case. Tail and cursor start out pointing at that sentinel, so
// a list must be initialised where it will stay, before other calls use it.
void lin_list_init(LinList *list) {
    list->sentinel = LinListNode{nullptr, nullptr, nullptr};
    list->tail = &list->sentinel;
    list->cursor = &list->sentinel;
    list->count = 0;
}

void lin_list_clear(LinList *list) {
    LinListNode *node = list->sentinel.next;
    while (node) {
        LinListNode *next = node->next;
        mem_free(&node);
        node = next;
    }
    lin_list_init(list);
}

void lin_list_rewind(LinList *list) { list->cursor = &list->sentinel; }

bool lin_list_has_next(const LinList *list) { return list->cursor->next != nullptr; }

void *lin_list_next(LinList *list) {
    list->cursor = list->cursor->next;
    return list->cursor->item;
}

int lin_list_count(const LinList *list) { return list->count; }

int lin_list_append(LinList *list, void *item) {
    LinListNode *node = alloc_array<LinListNode>(1);
    if (!node) return QVRERR_NO_MEMORY;
    *node = LinListNode{item, nullptr, list->tail};
    list->tail->next = node;
    list->tail = node;
    ++list->count;
    return 0;
}

int lin_list_remove(LinList *list) {
    LinListNode *node = list->cursor;
    if (node == &list->sentinel) return QVRERR_NULL_POINTER;
    node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    else list->tail = node->prev;
    // In A, B, C with the cursor on B, removal puts it on A, and the next step returns C.
    list->cursor = node->prev;
    --list->count;
    mem_free(&node);
    return 0;
}

int lin_list_remove_item(LinList *list, const void *item) {
    // The search uses the list's own cursor, so calling this inside a walk of the same list loses
    // the walk's place.
    lin_list_rewind(list);
    while (lin_list_has_next(list))
        if (lin_list_next(list) == item) return lin_list_remove(list) == 0;
    return 0;
}
