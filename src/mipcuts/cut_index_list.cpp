// Growable lists of entry numbers of a cut store, with their serial form.
#include <climits>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/serial_bytes.h"
#include "mipcuts/cut_store.h"

// Grows the item array to capacity items; QVRERR_NO_MEMORY leaves the list as it was.
static int grow_items(CutIndexList *list, int64_t capacity) {
    // Capacities arrive in 64 bits, so a doubled value too large for int is refused here instead
    // of wrapping.
    if (capacity > INT_MAX) return QVRERR_NO_MEMORY;
    if (!realloc_array(&list->items, static_cast<size_t>(capacity))) return QVRERR_NO_MEMORY;
    list->capacity = static_cast<int>(capacity);
    return 0;
}

int cut_index_list_create(int capacity, CutStore *store, CutIndexList **out) {
    // Any list already at *out is freed, so *out must be null or a valid list on entry.
    cut_index_list_free(out);
    // Keeps at least one slot, so a request for 0 items, as when an empty list is read back, still
    // allocates an array.
    if (capacity < 1) capacity = 1;
    CutIndexList *list = alloc_zeroed<CutIndexList>(1);
    if (!list) return QVRERR_NO_MEMORY;
    list->items = alloc_array<int>(static_cast<size_t>(capacity));
    if (!list->items) {
        mem_free(&list);
        return QVRERR_NO_MEMORY;
    }
    // The store is borrowed: freeing the list leaves it alone.
    list->store = store;
    list->capacity = capacity;
    *out = list;
    return 0;
}

void cut_index_list_free(CutIndexList **list) {
    if (!list || !*list) return;
    mem_free(&(*list)->items);
    mem_free(list);
}

void cut_index_list_clear(CutIndexList *list) {
    // The array and its capacity stay for reuse.
    if (list) list->length = 0;
}

int cut_index_list_make_room(CutIndexList *list) {
    if (list->length < list->capacity) return 0;
    // Doubling keeps repeated pushes cheap; a full list of 4 grows to 9.
    return grow_items(list, 2 * static_cast<int64_t>(list->capacity) + 1);
}

int cut_index_list_push(CutIndexList *list, int number) {
    const int status = cut_index_list_make_room(list);
    if (status) return status;
    list->items[list->length++] = number;
    return 0;
}

int cut_index_list_copy(CutIndexList *to, const CutIndexList *from) {
    const int n = from ? from->length : 0;
    // Grows only when the items don't fit: copying 5 into room for 3 makes room for 11. On failure
    // the target keeps its old contents.
    if (to->capacity < n) {
        const int status = grow_items(to, 2 * static_cast<int64_t>(n) + 1);
        if (status) return status;
    }
    if (n) std::memcpy(to->items, from->items, sizeof(int) * static_cast<size_t>(n));
    to->length = n;
    // A null source empties the target but leaves its store as it was.
    if (from) to->store = from->store;
    return 0;
}

int cut_index_list_remove_at(CutIndexList *list, int i) {
    if (i < 0 || i >= list->length) return QVRERR_INDEX_RANGE;
    // Shifts the tail down to keep the order; removing position 1 of 4 moves two items.
    std::memmove(list->items + i, list->items + i + 1,
                 sizeof(int) * static_cast<size_t>(list->length - i - 1));
    --list->length;
    return 0;
}

int cut_index_list_entry(const CutIndexList *list, int i, CutEntry **entry) {
    if (i < 0 || i >= list->length) {
        *entry = nullptr;
        return QVRERR_INDEX_RANGE;
    }
    // The list holds only numbers, so the entry is looked up in the store, which must be bound by
    // then.
    return cut_store_entry(list->store, list->items[i], entry);
}

int cut_index_list_get(const CutIndexList *list, int i, int *number) {
    if (i < 0 || i >= list->length) return QVRERR_INDEX_RANGE;
    *number = list->items[i];
    return 0;
}

int cut_index_list_get_cut(const CutIndexList *list, int i, int *type, int *count, double *rhs,
                           char *sense, int *ind, double *val) {
    if (i < 0 || i >= list->length) {
        *count = 0;
        return QVRERR_INDEX_RANGE;
    }
    return cut_store_get(list->store, list->items[i], type, count, rhs, sense, ind, val);
}

int cut_index_list_contains(const CutIndexList *list, int number) {
    for (int i = 0; i < list->length; ++i)
        if (list->items[i] == number) return 1;
    return 0;
}

int cut_index_list_bytes(const CutIndexList *list) {
    // Counts the allocated slots, not the used ones: capacity 10 gives 56.
    return list ? 4 * list->capacity + 16 : 0;
}

int cut_index_list_serial_size(const CutIndexList *list) {
    // The two extra words are the leading length and the closing zero, so 3 items take 20 bytes.
    // Must match what the serialiser writes.
    return list ? 4 * (list->length + 2) : 0;
}

unsigned char *cut_index_list_serialise(const CutIndexList *list, unsigned char *p) {
    if (!list) return p;
    p = ser_put_i32(p, list->length);
    for (int i = 0; i < list->length; ++i) p = ser_put_i32(p, list->items[i]);
    return ser_put_u32(p, 0);
}

CutIndexList *cut_index_list_deserialise(const unsigned char **pos, const unsigned char *end,
                                         int *status) {
    const unsigned char *p = *pos;
    *status = 0;
    if (!ser_room(p, end, 1, 4)) {
        *status = Err::TempRead;
        return nullptr;
    }
    const int n = ser_get_i32(p);
    p += 4;
    // The item count plus the closing word is formed in 64 bits, so a huge n cannot overflow, and
    // the check comes before the allocation so that a damaged length requests no memory. *pos
    // moves only on success.
    if (n < 0 || !ser_room(p, end, static_cast<int64_t>(n) + 1, 4)) {
        *status = Err::TempRead;
        return nullptr;
    }
    CutIndexList *list = nullptr;
    *status = cut_index_list_create(n, nullptr, &list);
    if (*status) return nullptr;
    for (int i = 0; i < n; ++i, p += 4) list->items[i] = ser_get_i32(p);
    list->length = n;
    *pos = p + 4;   // the store word: the list is bound to its pool after reading
    return list;
}
