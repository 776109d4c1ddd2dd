// Guards that keep the extension constraints consistent when rows, columns or special ordered
// sets are deleted: a position that an object refers to, or an item that an object's
// linearisation added, may not be deleted except by that object's own deletion; the table
// entries of the others follow their new indices, and so do the positions that objects
// recorded for what they added.
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/lin_container.h"
#include "model/problem.h"
#include "model/mip_records.h"

namespace {

// True when object is root or one of root's descendants.
bool within(const LinObject *root, const LinObject *object) {
    if (root == object) return true;
    for (const LinListNode *n = root->children.sentinel.next; n; n = n->next)
        if (within(static_cast<const LinObject *>(n->item), object)) return true;
    return false;
}

// Some object other than the one deleting its own items refers to the entry.
bool referenced(const LinContainer *c, const LinColumnEntry *e) {
    if (!e || e->references.count == 0) return false;
    if (!c->deleting) return true;
    for (const LinListNode *n = e->references.sentinel.next; n; n = n->next)
        if (!within(c->deleting, static_cast<const LinVarRef *>(n->item)->object)) return true;
    return false;
}

// The first position and the count of what an object's linearisation added, by table kind.
int32_t *first_added(LinObject *o, LinTableKind kind) {
    return kind == LIN_TABLE_COLUMNS ? &o->cols_before
           : kind == LIN_TABLE_ROWS  ? &o->rows_before
                                     : &o->sets_before;
}
int added_count(const LinObject *o, LinTableKind kind) {
    return kind == LIN_TABLE_COLUMNS ? o->cols_added
           : kind == LIN_TABLE_ROWS  ? o->rows_added
                                     : o->sets_added;
}

// The top-level objects whose added items of the kind the guards keep: all but the one
// deleting its own.
template <class F> void for_each_guarded(const LinContainer *c, LinTableKind kind, F f) {
    for (const LinListNode *n = c->objects.sentinel.next; n; n = n->next) {
        LinObject *o = static_cast<LinObject *>(n->item);
        if (o != c->deleting && added_count(o, kind) > 0) f(o);
    }
}

// Room in the detached array for n more entries; false when out of memory (table unchanged).
bool detached_room(LinIdTable *t, int n) {
    if (t->detached_count + n <= t->detached_capacity) return true;
    long long cap = t->detached_capacity;
    while (cap < static_cast<long long>(t->detached_count) + n) cap *= 2;
    if (!realloc_array(&t->detached, static_cast<size_t>(cap))) return false;
    t->detached_capacity = static_cast<int32_t>(cap);
    return true;
}

void detach(LinIdTable *t, LinColumnEntry *e) {
    e->position = -1;
    t->detached[t->detached_count++] = e;
}

// The new index of position p; a position beyond the n the map covers goes.
int new_index(const int *newindex, int n, int p) { return p < n ? newindex[p] : -1; }

}  // namespace

int lin_refuse_range(const LinContainer *c, LinTableKind kind, int begin, int end) {
    if (!c) return 0;
    const LinIdTable *t = c->tables[kind];
    for (int p = begin < 0 ? 0 : begin; p <= end && p < t->count; ++p)
        if (referenced(c, t->entries[p])) return QVRERR_BAD_ARGUMENT;
    bool added = false;
    for_each_guarded(c, kind, [&](LinObject *o) {
        const int first = *first_added(o, kind), last = first + added_count(o, kind) - 1;
        if (first <= end && begin <= last) added = true;
    });
    return added ? QVRERR_BAD_ARGUMENT : 0;
}

int lin_refuse_set(const LinContainer *c, LinTableKind kind, const int *newindex, int n) {
    if (!c) return 0;
    const LinIdTable *t = c->tables[kind];
    for (int p = 0; p < t->count && p < n; ++p)
        if (newindex[p] < 0 && referenced(c, t->entries[p])) return QVRERR_BAD_ARGUMENT;
    bool added = false;
    for_each_guarded(c, kind, [&](LinObject *o) {
        const int first = *first_added(o, kind), count = added_count(o, kind);
        for (int p = first; p < first + count && !added; ++p)
            added = new_index(newindex, n, p) < 0;
    });
    return added ? QVRERR_BAD_ARGUMENT : 0;
}

int lin_id_delete_range(LinIdTable *t, int first, int last) {
    if (last < first || first < 0) return QVRERR_BAD_ARGUMENT;
    const int end = last < t->count - 1 ? last : t->count - 1;
    if (end < first) return 0;
    int doomed = 0;
    for (int p = first; p <= end; ++p) doomed += t->entries[p] != nullptr;
    if (!detached_room(t, doomed)) return QVRERR_NO_MEMORY;
    for (int p = first; p <= end; ++p)
        if (t->entries[p]) detach(t, t->entries[p]);
    const int gap = end - first + 1;
    for (int p = end + 1; p < t->count; ++p) {
        LinColumnEntry *e = t->entries[p];
        if (e) e->position -= gap;
        t->entries[p - gap] = e;
    }
    for (int p = t->count - gap; p < t->count; ++p) t->entries[p] = nullptr;
    t->count -= gap;
    return 0;
}

int lin_id_renumber(LinIdTable *t, const int *newindex, int n) {
    int doomed = 0;
    for (int p = 0; p < t->count; ++p) doomed += t->entries[p] && new_index(newindex, n, p) < 0;
    if (!detached_room(t, doomed)) return QVRERR_NO_MEMORY;
    int count = 0;
    for (int p = 0; p < t->count; ++p) {
        LinColumnEntry *e = t->entries[p];
        t->entries[p] = nullptr;
        if (!e) continue;
        const int to = new_index(newindex, n, p);
        if (to < 0) {
            detach(t, e);
            continue;
        }
        // The kept positions keep their order and move down, so the target is free.
        e->position = to;
        t->entries[to] = e;
        if (to + 1 > count) count = to + 1;
    }
    t->count = count;
    return 0;
}

static int guard_range(LinContainer *c, LinTableKind kind, int begin, int end) {
    if (!c) return 0;
    int status = lin_refuse_range(c, kind, begin, end);
    if (!status) status = lin_id_delete_range(c->tables[kind], begin, end);
    if (status) return status;
    const int gap = end - begin + 1;
    for_each_guarded(c, kind, [&](LinObject *o) {
        if (*first_added(o, kind) > end) *first_added(o, kind) -= gap;
    });
    return 0;
}

static int guard_set(LinContainer *c, LinTableKind kind, const int *newindex, int n) {
    if (!c) return 0;
    int status = lin_refuse_set(c, kind, newindex, n);
    if (!status) status = lin_id_renumber(c->tables[kind], newindex, n);
    if (status) return status;
    // Nothing an object added is deleted here, so its items keep their order without gaps.
    for_each_guarded(c, kind, [&](LinObject *o) {
        *first_added(o, kind) = new_index(newindex, n, *first_added(o, kind));
    });
    return 0;
}

int lin_guard_delrows(Environment *, Problem *, LinContainer *c, int begin, int end) {
    return guard_range(c, LIN_TABLE_ROWS, begin, end);
}

int lin_guard_delsetrows(Environment *, Problem *lp, LinContainer *c, const int *newindex) {
    return guard_set(c, LIN_TABLE_ROWS, newindex, lp->data->rows);
}

int lin_guard_delcols(Environment *, Problem *, LinContainer *c, int begin, int end) {
    return guard_range(c, LIN_TABLE_COLUMNS, begin, end);
}

int lin_guard_delsetcols(Environment *, Problem *lp, LinContainer *c, const int *newindex) {
    return guard_set(c, LIN_TABLE_COLUMNS, newindex, lp->data->cols);
}

int lin_guard_delsetsos(Environment *, Problem *lp, LinContainer *c, const int *flags) {
    const int n = lp->data->sos ? lp->data->sos->count : 0;
    if (!c || n == 0) return 0;
    int *newindex = alloc_array<int>(static_cast<size_t>(n));
    if (!newindex) return QVRERR_NO_MEMORY;
    for (int k = 0, next = 0; k < n; ++k) newindex[k] = flags[k] ? -1 : next++;
    const int status = guard_set(c, LIN_TABLE_SETS, newindex, n);
    mem_free(&newindex);
    return status;
}
