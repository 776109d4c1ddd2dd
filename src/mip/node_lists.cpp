// Bound-change lists, node cut lists, bound undo lists and the node int item, with their
// serial forms.
#include "mip/node_lists.h"

#include <climits>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/serial_bytes.h"
#include "mip/node_lp_bounds.h"
#include "mipcuts/cut_pool.h"

namespace {

// Keeps per-node data in parallel arrays that grow on demand, and turns it into packed bytes and
// back. In the two bound lists an add goes through a room check and a reserve, which raises the
// capacity only after every array has been resized, so a failed growth leaves the held entries
// usable. To save a container, the caller provides the room given by its serial size and passes
// the writer a position; the writer returns where the next form starts. Readers work on a local
// cursor and move the caller's position only on success. A null result with status 0 means an
// empty or absent container.
constexpr double kInfBound = 1e20;

// Resizes *pp to n entries; the block is the exact byte size rounded up to the next multiple
// of 32 strictly above it, so it always has room for at least one more entry. On failure
// *pp is kept.
template <class T> bool resize_rounded(T **pp, int n) {
    // For example, 5 int32 entries need 20 bytes and get 32, while 8 entries need exactly 32 and
    // get 64. Even n = 0 would ask for 32 bytes, not for an empty block.
    const size_t bytes = (static_cast<size_t>(n) * sizeof(T) / 32 + 1) * 32;
    // A null array is a first allocation, which is why a zeroed list needs no further setup before
    // it can grow.
    void *q = *pp ? mem_realloc_aligned(*pp, bytes) : mem_alloc_aligned(bytes);
    if (!q) return false;
    *pp = static_cast<T *>(q);
    return true;
}

// Room for one more entry, growing by one; a failure is the tree's out-of-memory status.
int bcl_room_for_one(BoundChangeList *list) {
    // The capacity rises by one at a time, yet the rounding makes many of these resizes ask for
    // the same block size: 4 to 7 doubles all come to 64 bytes.
    if (list->length < list->capacity) return 0;
    // The reserve's own code is replaced here, so adds report the tree's out-of-memory status
    // while direct reserves and copies report QVRERR_NO_MEMORY.
    return node_bcl_reserve(list, list->length + 1) ? Err::TreeOutOfMemory : 0;
}

int undo_room_for_one(BoundUndoList *list) {
    if (list->length < list->capacity) return 0;
    return node_undolist_reserve(list, list->length + 1) ? Err::TreeOutOfMemory : 0;
}

// The count word of a form and the room for count items of item_bytes each after it.
int read_count(const unsigned char **pos, const unsigned char *end, size_t item_bytes,
               int *count) {
    if (!ser_room(*pos, end, 1, 4)) return Err::TempRead;
    // The sign is tested before n is used as a size, and the room for the items is tested before a
    // caller allocates for them, so a damaged count cannot cause a huge allocation. A count of 3
    // with 13-byte items needs 39 bytes after the word. The position moves only when both tests
    // pass.
    const int n = ser_get_i32(*pos);
    if (n < 0 || !ser_room(*pos + 4, end, n, item_bytes)) return Err::TempRead;
    *pos += 4;
    *count = n;
    return 0;
}

// The column and kind runs that both bound lists' serial forms start with.
unsigned char *put_columns_kinds(unsigned char *p, const int32_t *columns, const char *kinds,
                                 int n) {
    // The form goes array by array, not entry by entry: the n columns come first, then the n
    // kinds. get_columns_kinds must keep the same order.
    for (int i = 0; i < n; ++i) p = ser_put_i32(p, columns[i]);
    for (int i = 0; i < n; ++i) p = ser_put_char(p, kinds[i]);
    return p;
}

const unsigned char *get_columns_kinds(const unsigned char *p, int32_t *columns, char *kinds,
                                       int n) {
    // No end is tested here. The caller must already have checked for at least 5 * n bytes and
    // reserved n entries in both arrays.
    for (int i = 0; i < n; ++i, p += 4) columns[i] = ser_get_i32(p);
    for (int i = 0; i < n; ++i, ++p) kinds[i] = static_cast<char>(*p);
    return p;
}

}  // namespace

// ---- Bound-change lists ----------------------------------------------------------------------

BoundChangeList *node_bcl_create(int *status) {
    BoundChangeList *list = alloc_zeroed<BoundChangeList>(1);
    *status = list ? 0 : QVRERR_NO_MEMORY;
    return list;
}

// Use this only on a list that owns no arrays; zeroing the pointers of a filled list would leak
// them.
void node_bcl_init(BoundChangeList *list) { std::memset(list, 0, sizeof *list); }

void node_bcl_free(BoundChangeList **list) {
    // Takes a null address and a null list. The arrays go before the struct, because their
    // pointers are stored in it.
    if (!list || !*list) return;
    mem_free(&(*list)->columns);
    mem_free(&(*list)->kinds);
    mem_free(&(*list)->values);
    mem_free(list);
}

BoundChangeList *node_bcl_clear(BoundChangeList *list) {
    // The capacity stays with the arrays, so refilling the list up to its former size allocates
    // nothing.
    if (list) list->length = 0;
    return list;
}

int node_bcl_length(const BoundChangeList *list) { return list ? list->length : 0; }

void node_bcl_arrays(const BoundChangeList *list, int32_t **columns, char **kinds,
                     double **values) {
    *columns = list ? list->columns : nullptr;
    *kinds = list ? list->kinds : nullptr;
    *values = list ? list->values : nullptr;
}

void node_bcl_find(const BoundChangeList *list, int column, int *lower_pos, int *upper_pos) {
    *lower_pos = *upper_pos = -1;
    // Stops as soon as both sides are found. A null list skips the loop and leaves both positions
    // at -1.
    for (int i = 0; list && i < list->length && (*lower_pos < 0 || *upper_pos < 0); ++i) {
        if (list->columns[i] != column) continue;
        // The first match on each side wins, and a 'B' entry counts for neither side.
        if (list->kinds[i] == 'L' && *lower_pos < 0) *lower_pos = i;
        if (list->kinds[i] == 'U' && *upper_pos < 0) *upper_pos = i;
    }
}

int node_bcl_reserve(BoundChangeList *list, int n) {
    // At least one entry is reserved, so the arrays are non-null after a success even when n is 0.
    if (n < 1) n = 1;
    if (n <= list->capacity) return 0;
    // Each array kept when it was moved: the capacity stays until all three have room.
    if (!resize_rounded(&list->columns, n) || !resize_rounded(&list->kinds, n) ||
        !resize_rounded(&list->values, n))
        return QVRERR_NO_MEMORY;
    list->capacity = n;
    return 0;
}

int node_bcl_add(BoundChangeList *list, int column, char kind, double value, char ctype) {
    // Only these cases look for an entry to merge with. Other columns skip the search, so repeated
    // 'L' or 'U' changes on them pile up in the order they were made.
    if (kind == 'B' || ctype == 'I' || ctype == 'C') {
        for (int i = 0; i < list->length; ++i) {
            if (list->columns[i] != column || list->kinds[i] != kind) continue;
            // A fixing overwrites the old value, whereas a one-sided bound may only tighten. On an
            // 'I' column, 'L' 2 followed by 'L' 5 stores 5, and a later 'L' 3 leaves it at 5.
            // Equal or weaker bounds still return 0 without a new entry.
            if (kind == 'B' || (kind == 'L' && value > list->values[i]) ||
                (kind == 'U' && value < list->values[i]))
                list->values[i] = value;
            return 0;
        }
    }
    // Room is made before anything is written, and the length rises last, so a failure leaves the
    // entries unchanged.
    const int status = bcl_room_for_one(list);
    if (status) return status;
    list->columns[list->length] = column;
    list->kinds[list->length] = kind;
    list->values[list->length] = value;
    ++list->length;
    return 0;
}

int node_bcl_add_fixings(BoundChangeList *list, int n, const int *columns, const char *ctype) {
    for (int k = 0; k < n; ++k) {
        // ctype is indexed by column number, not by k. Because the kind is 'B', a repeated column
        // reuses its entry whatever its type. After an error, the fixings added so far stay in the
        // list.
        const int status = node_bcl_add(list, columns[k], 'B', 0.0, ctype[columns[k]]);
        if (status) return status;
    }
    return 0;
}

int node_bcl_copy(BoundChangeList *dst, const BoundChangeList *src) {
    const int n = node_bcl_length(src);
    // Growth comes before the first write to dst, so its old entries and length survive a failure.
    // A larger dst keeps its capacity.
    if (dst->capacity < n && node_bcl_reserve(dst, n)) return QVRERR_NO_MEMORY;
    // An empty or null src may have no arrays, so the copies are skipped and dst just ends up with
    // length 0.
    if (n) {
        std::memcpy(dst->columns, src->columns, sizeof(int32_t) * static_cast<size_t>(n));
        std::memcpy(dst->kinds, src->kinds, static_cast<size_t>(n));
        std::memcpy(dst->values, src->values, sizeof(double) * static_cast<size_t>(n));
    }
    dst->length = n;
    return 0;
}

int node_bcl_apply_to_lp(Environment *env, Problem *lp, const BoundChangeList *list) {
    // Catches a null list as well as an empty one, so the fields below are read only when there
    // are entries.
    if (!node_bcl_length(list)) return 0;
    return mip_lp_chgbds(env, lp, list->length, list->columns, list->kinds, list->values);
}

// Each entry takes 13 bytes: 4 for the column, 1 for the kind and 8 for the value. Three entries
// give 4 + 39 = 43, and an empty or null list gives 4.
int node_bcl_serial_size(const BoundChangeList *list) { return 4 + 13 * node_bcl_length(list); }

unsigned char *node_bcl_serialise(const BoundChangeList *list, unsigned char *p) {
    const int n = node_bcl_length(list);
    p = ser_put_i32(p, n);
    if (!n) return p;   // also a missing list
    p = put_columns_kinds(p, list->columns, list->kinds, n);
    for (int i = 0; i < n; ++i) p = ser_put_f64(p, list->values[i]);
    return p;
}

BoundChangeList *node_bcl_deserialise(const unsigned char **pos, const unsigned char *end,
                                      int *status) {
    // The cursor is a local copy, so on an error the caller's position still points at the start
    // of this form.
    const unsigned char *p = *pos;
    int n = 0;
    *status = read_count(&p, end, 13, &n);
    if (*status) return nullptr;
    // A stored list of no entries comes back as null, so callers must tell it from an error by the
    // status, not by the pointer.
    if (n == 0) {
        *pos = p;
        return nullptr;
    }
    BoundChangeList *list = node_bcl_create(status);
    if (list && node_bcl_reserve(list, n)) {
        node_bcl_free(&list);
        *status = QVRERR_NO_MEMORY;
    }
    // Covers a failed create and a failed reserve alike; for the latter it relies on node_bcl_free
    // having cleared the pointer.
    if (!list) return nullptr;
    p = get_columns_kinds(p, list->columns, list->kinds, n);
    for (int i = 0; i < n; ++i, p += 8) list->values[i] = ser_get_f64(p);
    list->length = n;
    *pos = p;
    return list;
}

// ---- Node cut lists --------------------------------------------------------------------------

int node_cutlist_create(int n, CutPool *pool, NodeCutList **out) {
    *out = nullptr;
    // With at least one slot, the rows array is never requested with size 0.
    if (n < 1) n = 1;
    NodeCutList *list = alloc_zeroed<NodeCutList>(1);
    if (!list) return QVRERR_NO_MEMORY;
    // Without a pool the list stays unbound until a copy or node_cutlist_bind_pool binds it.
    int status = cut_index_list_create(n, pool ? pool->global : nullptr, &list->entries);
    if (!status) {
        list->rows = alloc_array<int32_t>(static_cast<size_t>(n));
        if (!list->rows) status = QVRERR_NO_MEMORY;
    }
    // One exit for both failures: node_cutlist_free takes the partly built list, whose unset
    // pointers are still null from the zeroed allocation.
    if (status) {
        node_cutlist_free(&list);
        return status;
    }
    list->row_capacity = n;
    *out = list;
    return 0;
}

void node_cutlist_free(NodeCutList **list) {
    if (!list || !*list) return;
    cut_index_list_free(&(*list)->entries);
    mem_free(&(*list)->rows);
    mem_free(list);
}

bool node_cutlist_contains(const NodeCutList *list, int entry) {
    return list && list->entries && cut_index_list_contains(list->entries, entry);
}

// Rows for at least count entries; a short array becomes 2 * count + 1.
static int cutlist_row_room(NodeCutList *list, int count) {
    if (list->row_capacity >= count) return 0;
    // Computed in 64 bits so that doubling cannot overflow before the INT_MAX test. A count of 5
    // on a shorter array gives 11 slots; counts above 1073741823 are refused.
    const int64_t want = 2 * static_cast<int64_t>(count) + 1;
    if (want > INT_MAX || !realloc_array(&list->rows, static_cast<size_t>(want)))
        return QVRERR_NO_MEMORY;
    list->row_capacity = static_cast<int32_t>(want);
    return 0;
}

int node_cutlist_add(NodeCutList *list, int entry, int row) {
    const int at = list->entries->length;
    // The rows grow before the push because the push lengthens the entries list. If either step
    // fails, the length has not moved and rows and entries still match.
    int status = cutlist_row_room(list, at + 1);
    if (!status) status = cut_index_list_push(list->entries, entry);
    if (status) return status;
    list->rows[at] = row;
    return 0;
}

int node_cutlist_copy(NodeCutList *dst, const NodeCutList *src) {
    const int n = node_cutlist_count(src);
    // dst must already own an entries list. src may be null, which counts as 0 entries.
    int status = cutlist_row_room(dst, n);
    if (!status) status = cut_index_list_copy(dst->entries, src ? src->entries : nullptr);
    if (status) return status;
    if (n) std::memcpy(dst->rows, src->rows, sizeof(int32_t) * static_cast<size_t>(n));
    return 0;
}

int node_cutlist_count(const NodeCutList *list) {
    return list && list->entries ? list->entries->length : 0;
}

int node_cutlist_serial_size(const NodeCutList *list) {
    const int n = node_cutlist_count(list);
    // An empty list is only its count word; the entries list's own form follows the rows only when
    // there are some.
    return n ? 4 + 4 * n + cut_index_list_serial_size(list->entries) : 4;
}

unsigned char *node_cutlist_serialise(const NodeCutList *list, unsigned char *p) {
    const int n = node_cutlist_count(list);
    p = ser_put_i32(p, n);
    if (!n) return p;
    for (int i = 0; i < n; ++i) p = ser_put_i32(p, list->rows[i]);
    return cut_index_list_serialise(list->entries, p);
}

NodeCutList *node_cutlist_deserialise(const unsigned char **pos, const unsigned char *end,
                                      int *status) {
    const unsigned char *p = *pos;
    int n = 0;
    *status = read_count(&p, end, 4, &n);
    if (*status) return nullptr;
    if (n == 0) {
        *pos = p;
        return nullptr;
    }
    NodeCutList *list = alloc_zeroed<NodeCutList>(1);
    if (list) list->rows = alloc_array<int32_t>(static_cast<size_t>(n));
    if (!list || !list->rows) {
        node_cutlist_free(&list);
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    // read_count has already proved room for these 4 * n bytes. The entries list that follows is
    // checked by its own reader against end.
    for (int i = 0; i < n; ++i, p += 4) list->rows[i] = ser_get_i32(p);
    list->entries = cut_index_list_deserialise(&p, end, status);
    // rows[i] belongs to entries[i], so a form whose two counts differ is refused.
    if (!*status && list->entries->length != n) *status = Err::TempRead;
    if (*status) {
        node_cutlist_free(&list);
        return nullptr;
    }
    list->row_capacity = 0;   // the next add reallocates the rows
    *pos = p;
    return list;
}

void node_cutlist_bind_pool(NodeCutList *list, CutPool *pool) {
    if (list) cut_index_list_bind_store(list->entries, pool);
}

// ---- Bound undo lists ------------------------------------------------------------------------

BoundUndoList *node_undolist_create(int *status) {
    BoundUndoList *list = alloc_zeroed<BoundUndoList>(1);
    *status = list ? 0 : QVRERR_NO_MEMORY;
    return list;
}

void node_undolist_init(BoundUndoList *list) { std::memset(list, 0, sizeof *list); }

// Like the bound-change version, this clears the caller's pointer through mem_free, and
// node_undolist_deserialise depends on that after a failed reserve.
void node_undolist_free(BoundUndoList **list) {
    if (!list || !*list) return;
    BoundUndoList *l = *list;
    mem_free(&l->columns);
    mem_free(&l->kinds);
    mem_free(&l->new_lower);
    mem_free(&l->prev_lower);
    mem_free(&l->new_upper);
    mem_free(&l->prev_upper);
    mem_free(list);
}

int node_undolist_reserve(BoundUndoList *list, int n) {
    if (n < 1) n = 1;
    if (n <= list->capacity) return 0;
    // The chain stops at the first failure. Arrays already enlarged stay valid with the list, and
    // the unchanged capacity makes the next reserve go through all six again.
    if (!resize_rounded(&list->columns, n) || !resize_rounded(&list->kinds, n) ||
        !resize_rounded(&list->new_lower, n) || !resize_rounded(&list->prev_lower, n) ||
        !resize_rounded(&list->new_upper, n) || !resize_rounded(&list->prev_upper, n))
        return QVRERR_NO_MEMORY;
    list->capacity = n;
    return 0;
}

int node_undolist_copy(BoundUndoList *dst, const BoundUndoList *src) {
    const int n = src ? src->length : 0;
    if (dst->capacity < n && node_undolist_reserve(dst, n)) return QVRERR_NO_MEMORY;
    const size_t d = sizeof(double) * static_cast<size_t>(n);
    if (n) {
        std::memcpy(dst->columns, src->columns, sizeof(int32_t) * static_cast<size_t>(n));
        std::memcpy(dst->kinds, src->kinds, static_cast<size_t>(n));
        std::memcpy(dst->new_lower, src->new_lower, d);
        std::memcpy(dst->prev_lower, src->prev_lower, d);
        std::memcpy(dst->new_upper, src->new_upper, d);
        std::memcpy(dst->prev_upper, src->prev_upper, d);
    }
    dst->length = n;
    // recorded is copied separately, since it counts sides and not entries: a column with both
    // previous bounds counts twice.
    dst->recorded = src ? src->recorded : 0;
    return 0;
}

void node_undolist_reset(BoundUndoList *list) {
    if (!list) return;
    list->length = 0;
    list->recorded = 0;
}

int node_undolist_add(BoundUndoList *list, int column, char kind, double value,
                      double prev_lower, double prev_upper) {
    int i = 0;
    while (i < list->length && list->columns[i] != column) ++i;
    // A column has at most one entry. A new one starts as 'N' with infinite bounds, so that any
    // finite bound inside ±1e20 counts as tighter.
    if (i == list->length) {
        const int status = undo_room_for_one(list);
        if (status) return status;
        list->columns[i] = column;
        list->kinds[i] = 'N';
        list->new_lower[i] = list->prev_lower[i] = -kInfBound;
        list->new_upper[i] = list->prev_upper[i] = kInfBound;
        ++list->length;
    }
    // A reference into kinds, so the lower step's new state is what the upper step sees. A 'B'
    // change on a new entry therefore goes from 'N' to 'L' to 'B' and adds 2 to recorded.
    char &held = list->kinds[i];
    if (kind == 'L' || kind == 'B') {
        // The previous lower bound is stored only the first time this side changes; later changes
        // keep it. With bounds 0 and 10, 'L' 3 records 0 and sets new_lower to 3; a following 'L'
        // 5 moves only new_lower.
        if (held == 'N' || held == 'U') {
            list->prev_lower[i] = prev_lower;
            held = held == 'N' ? 'L' : 'B';
            ++list->recorded;
        }
        if (value > list->new_lower[i]) list->new_lower[i] = value;
    }
    if (kind == 'U' || kind == 'B') {
        // The mirror of the lower step. After that 'L' 5, 'U' 6 records 10, sets new_upper to 6
        // and turns 'L' into 'B'.
        if (held == 'N' || held == 'L') {
            list->prev_upper[i] = prev_upper;
            held = held == 'N' ? 'U' : 'B';
            ++list->recorded;
        }
        if (value < list->new_upper[i]) list->new_upper[i] = value;
    }
    return 0;
}

int node_undolist_add_from_bcl(BoundUndoList *list, const BoundChangeList *bcl, int column,
                               char kind, double value, double prev_lower, double prev_upper) {
    int lower_pos = -1, upper_pos = -1;
    node_bcl_find(bcl, column, &lower_pos, &upper_pos);
    // A bound already changed in bcl replaces the caller's value: with prev_lower 0 and an 'L'
    // entry of 2, the previous bound passed on is 2. It is stored only if that side has none
    // recorded yet.
    if (lower_pos >= 0) prev_lower = bcl->values[lower_pos];
    if (upper_pos >= 0) prev_upper = bcl->values[upper_pos];
    return node_undolist_add(list, column, kind, value, prev_lower, prev_upper);
}

int node_undolist_serial_size(const BoundUndoList *list) {
    // Each entry takes 4 + 1 + 4 * 8 = 37 bytes, and the 8 hold the length and the recorded count.
    // Two entries give 82.
    return 8 + 37 * (list ? list->length : 0);
}

unsigned char *node_undolist_serialise(const BoundUndoList *list, unsigned char *p) {
    const int n = list ? list->length : 0;
    p = ser_put_i32(p, n);
    // The returned position is only 4 bytes on, so the next form starts over the zeroed word. For
    // an empty list the serial size is thus an upper limit, not the distance moved.
    if (!n) {
        ser_put_i32(p, 0);   // the rest of the 8 bytes counted
        return p;
    }
    p = ser_put_i32(p, list->recorded);
    p = put_columns_kinds(p, list->columns, list->kinds, n);
    // The reader must list the four arrays in this same order, because nothing in the form marks
    // which is which.
    const double *arrays[4] = {list->new_lower, list->prev_lower, list->new_upper,
                               list->prev_upper};
    for (const double *a : arrays)
        for (int i = 0; i < n; ++i) p = ser_put_f64(p, a[i]);
    return p;
}

BoundUndoList *node_undolist_deserialise(const unsigned char **pos, const unsigned char *end,
                                         int *status) {
    const unsigned char *p = *pos;
    int n = 0;
    *status = read_count(&p, end, 37, &n);
    if (*status) return nullptr;
    if (n == 0) {
        *pos = p;
        return nullptr;
    }
    // read_count proved room for the 37-byte entries but not for the recorded word before them.
    // With n = 2, 78 bytes must follow the count, not 74.
    if (!ser_room(p, end, 1, 4 + 37 * static_cast<size_t>(n))) {
        *status = Err::TempRead;
        return nullptr;
    }
    BoundUndoList *list = node_undolist_create(status);
    if (list && node_undolist_reserve(list, n)) {
        node_undolist_free(&list);
        *status = QVRERR_NO_MEMORY;
    }
    if (!list) return nullptr;
    list->recorded = ser_get_i32(p);
    p += 4;
    p = get_columns_kinds(p, list->columns, list->kinds, n);
    double *arrays[4] = {list->new_lower, list->prev_lower, list->new_upper, list->prev_upper};
    for (double *a : arrays)
        for (int i = 0; i < n; ++i, p += 8) a[i] = ser_get_f64(p);
    list->length = n;
    *pos = p;
    return list;
}

// ---- Node int item ---------------------------------------------------------------------------

NodeIntItem *node_intitem_create(int *status) {
    NodeIntItem *item = alloc_zeroed<NodeIntItem>(1);
    *status = item ? 0 : QVRERR_NO_MEMORY;
    return item;
}

void node_intitem_init(NodeIntItem *item) { *item = 0; }

// Both items must exist; an absent item has to be handled by the caller.
int node_intitem_copy(NodeIntItem *dst, const NodeIntItem *src) {
    *dst = *src;
    return 0;
}

void node_intitem_free(NodeIntItem **item) { mem_free(item); }

int node_intitem_serial_size(const NodeIntItem *) { return 8; }

unsigned char *node_intitem_serialise(const NodeIntItem *item, unsigned char *p) {
    // As with an empty undo list, the position moves by 4 bytes only, while a present item moves
    // it by 8.
    if (!item) {
        p = ser_put_i32(p, 0);
        ser_put_i32(p, 0);   // the rest of the 8 bytes counted
        return p;
    }
    p = ser_put_i32(p, 1);
    return ser_put_i32(p, *item);
}

NodeIntItem *node_intitem_deserialise(const unsigned char **pos, const unsigned char *end,
                                      int *status) {
    const unsigned char *p = *pos;
    *status = 0;
    if (!ser_room(p, end, 1, 4)) {
        *status = Err::TempRead;
        return nullptr;
    }
    const int flag = ser_get_i32(p);
    p += 4;
    if (flag == 0) {
        *pos = p;
        return nullptr;
    }
    // A flag other than 0 or 1 marks a damaged form. The second test covers the value word, which
    // is there only when the flag is 1.
    if (flag != 1 || !ser_room(p, end, 1, 4)) {
        *status = Err::TempRead;
        return nullptr;
    }
    NodeIntItem *item = node_intitem_create(status);
    if (!item) return nullptr;
    *item = ser_get_i32(p);
    *pos = p + 4;
    return item;
}
