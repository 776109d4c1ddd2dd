// Guards that keep the extension constraints' tables consistent when rows or columns are
// deleted: a position that an object refers to may not be deleted, and the entries of the
// others follow their new indices.
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/lin_container.h"
#include "model/problem.h"

namespace {

bool referenced(const LinColumnEntry *e) { return e && e->references.count > 0; }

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
        if (referenced(t->entries[p])) return QVRERR_BAD_ARGUMENT;
    return 0;
}

int lin_refuse_set(const LinContainer *c, LinTableKind kind, const int *newindex, int n) {
    if (!c) return 0;
    const LinIdTable *t = c->tables[kind];
    for (int p = 0; p < t->count && p < n; ++p)
        if (newindex[p] < 0 && referenced(t->entries[p])) return QVRERR_BAD_ARGUMENT;
    return 0;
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
    return status ? status : lin_id_delete_range(c->tables[kind], begin, end);
}

static int guard_set(LinContainer *c, LinTableKind kind, const int *newindex, int n) {
    if (!c) return 0;
    int status = lin_refuse_set(c, kind, newindex, n);
    return status ? status : lin_id_renumber(c->tables[kind], newindex, n);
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
