// The records of a problem's extension constraints: the position tables with their entries,
// the objects with their references and row views, and the container that holds them.
#include <cstdint>
#include <initializer_list>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/lin_types.h"
#include "env/memory.h"
#include "model/lin_container.h"
#include "model/problem.h"

namespace {

// Ties each object to the table entries it uses through paired references: one in the object's
// list naming the entry, one in the entry's list naming the object. lin_add_var_refs makes the
// pairs and lin_object_free undoes them, so objects must be freed while their entries still exist.
// Entries are made on demand by lin_column_entry_get and keep their address when a table grows,
// since the table holds only pointers. lin_container_ensure has to run before lin_object_copy,
// which takes the container from the problem.
constexpr int kTableFirstCapacity = 12;

// The type record of an object, or NULL when its index names no registered type.
const LinTypeRecord *type_of(const Environment *env, int type) {
    if (!env || type < 0 || type >= env->lin_type_count) return nullptr;
    return env->lin_types[type];
}

LinIdTable *table_create() {
    LinIdTable *t = alloc_zeroed<LinIdTable>(1);
    if (!t) return nullptr;
    t->entries = alloc_zeroed<LinColumnEntry *>(kTableFirstCapacity);
    t->detached = alloc_zeroed<LinColumnEntry *>(kTableFirstCapacity);
    if (!t->entries || !t->detached) {
        mem_free(&t->entries);
        mem_free(&t->detached);
        mem_free(&t);
        return nullptr;
    }
    t->capacity = kTableFirstCapacity;
    t->detached_capacity = kTableFirstCapacity;
    return t;
}

void form_free(LinColumnForm **form) {
    if (!*form) return;
    // Only the array goes; the entries it names belong to the column table.
    mem_free(&(*form)->entries);
    mem_free(&(*form)->values);
    mem_free(form);
}

// Frees an entry with its lists; the references still listed there are freed too.
void entry_free(LinColumnEntry **entry) {
    LinColumnEntry *e = *entry;
    if (!e) return;
    for (LinListNode *n = e->references.sentinel.next; n; n = n->next) {
        LinVarRef *ref = static_cast<LinVarRef *>(n->item);
        mem_free(&ref);
    }
    lin_list_clear(&e->references);
    // Watchers are objects owned elsewhere, so only the list nodes are freed.
    lin_list_clear(&e->watchers);
    form_free(&e->form);
    mem_free(entry);
}

void table_free(LinIdTable **table) {
    LinIdTable *t = *table;
    if (!t) return;
    for (int p = 0; p < t->count; ++p) entry_free(&t->entries[p]);
    // Detached entries have no position any more, but references of objects may still point to
    // them, so they live as long as the table.
    for (int k = 0; k < t->detached_count; ++k) entry_free(&t->detached[k]);
    mem_free(&t->entries);
    mem_free(&t->detached);
    mem_free(table);
}

// The entry-side reference of object in entry, or NULL.
LinVarRef *entry_ref_of(LinColumnEntry *entry, const LinObject *object) {
    for (LinListNode *n = entry->references.sentinel.next; n; n = n->next) {
        LinVarRef *ref = static_cast<LinVarRef *>(n->item);
        if (ref->object == object) return ref;
    }
    return nullptr;
}

// Takes object out of entry: its reference there and its place among the watchers.
void entry_forget(LinColumnEntry *entry, const LinObject *object) {
    // An object has a single reference here even when two of its lists name the entry, so the
    // second list to be freed finds none and returns.
    LinVarRef *ref = entry_ref_of(entry, object);
    if (!ref) return;
    // The watch flag tells whether object is among the watchers, so it must be read before the
    // reference is freed.
    if (ref->flags[LIN_REF_WATCH]) lin_list_remove_item(&entry->watchers, object);
    lin_list_remove_item(&entry->references, ref);
    mem_free(&ref);
}

void free_reference_list(LinObject *object, LinList *list) {
    for (LinListNode *n = list->sentinel.next; n; n = n->next) {
        LinVarRef *ref = static_cast<LinVarRef *>(n->item);
        entry_forget(ref->entry, object);
        mem_free(&ref);
    }
    lin_list_clear(list);
}

}  // namespace

int lin_column_entry_get(LinIdTable *table, int position, LinColumnEntry **out) {
    if (position < 0) return QVRERR_BAD_ARGUMENT;
    if (position >= table->capacity) {
        // The count would have to become position + 1, which an int32_t cannot hold.
        if (position == INT32_MAX) return QVRERR_NO_MEMORY;
        long long cap = table->capacity;
        while (cap <= position) cap *= 2;
        // Doubling from 12 goes from 1610612736 to 3221225472, beyond int32_t. The clamped
        // capacity still has a slot for each position that passed the check above.
        if (cap > INT32_MAX) cap = INT32_MAX;
        if (!realloc_array(&table->entries, static_cast<size_t>(cap))) return QVRERR_NO_MEMORY;
        // Reallocation leaves the new slots undefined, while the lookup below takes NULL to mean
        // that no entry exists yet.
        for (long long p = table->capacity; p < cap; ++p) table->entries[p] = nullptr;
        table->capacity = static_cast<int32_t>(cap);
    }
    LinColumnEntry *e = table->entries[position];
    if (!e) {
        e = alloc_zeroed<LinColumnEntry>(1);
        if (!e) return QVRERR_NO_MEMORY;
        e->position = position;
        e->mark = -1;
        lin_list_init(&e->references);
        lin_list_init(&e->watchers);
        table->entries[position] = e;
    }
    // Raised only once the entry exists. With count 5, asking for position 20 makes it 21 and
    // leaves 5..19 NULL, so code walking the table must expect empty slots.
    if (position >= table->count) table->count = position + 1;
    *out = e;
    return 0;
}

int lin_container_ensure(Environment *, Problem *lp) {
    if (lp->data->lin) return 0;
    LinContainer *c = alloc_zeroed<LinContainer>(1);
    if (!c) return QVRERR_NO_MEMORY;
    lin_list_init(&c->objects);
    for (LinIdTable *&t : c->tables)
        if (!(t = table_create())) {
            // No object exists yet, so no environment is needed; tables not reached are still NULL
            // and are skipped.
            lin_container_free(nullptr, &c);
            return QVRERR_NO_MEMORY;
        }
    lp->data->lin = c;
    return 0;
}

void lin_container_free(Environment *env, LinContainer **container) {
    LinContainer *c = *container;
    if (!c) return;
    // Objects go before the tables, because releasing their references reads and edits the
    // entries.
    for (LinListNode *n = c->objects.sentinel.next; n; n = n->next) {
        LinObject *object = static_cast<LinObject *>(n->item);
        lin_object_free(env, &object);
    }
    lin_list_clear(&c->objects);
    for (LinIdTable *&t : c->tables) table_free(&t);
    mem_free(container);
}

int lin_object_count(const LinContainer *container) {
    return container ? container->objects.count : 0;
}

bool lin_column_is_referenced(const LinContainer *container, int j) {
    if (!container) return false;
    const LinIdTable *t = container->tables[LIN_TABLE_COLUMNS];
    // An entry stays in the table after its last reference is gone, so its existence alone does
    // not mean the column is in use.
    return j >= 0 && j < t->count && t->entries[j] && t->entries[j]->references.count > 0;
}

int lin_object_create(Environment *env, LinContainer *container, LinObject **out,
                      const void *source, int level, int type) {
    *out = nullptr;
    LinObject *o = alloc_zeroed<LinObject>(1);
    if (!o) return QVRERR_NO_MEMORY;
    // Zeroed memory is not an empty list, since tail and cursor must point at the sentinel. This
    // comes before build_data, which receives the object, and before lin_object_free can run on
    // it.
    for (LinList *list : {&o->children, &o->refs_second, &o->references, &o->refs_third,
                          &o->row_blocks})
        lin_list_init(list);
    o->container = container;
    o->level = level;
    o->type = type;
    if (source) {
        const LinTypeRecord *rec = type_of(env, type);
        if (rec && rec->build_data) {
            int status = rec->build_data(env, o, source, &o->type_data);
            if (status) {
                // Also releases any references, children and type data the builder had attached
                // before it failed.
                lin_object_free(env, &o);
                return status;
            }
        }
    }
    *out = o;
    return 0;
}

int lin_object_copy(Environment *env, Problem *lp, const LinObject *source, LinObject **out) {
    *out = nullptr;
    LinContainer *c = lp->data->lin;
    if (!c) return QVRERR_NULL_POINTER;
    LinObject *copy = nullptr;
    // Level, type, type data and children are carried over; the counts and positions of added
    // items start at 0, and references exist only if build_data makes them. The caller has to put
    // the copy into a list.
    int status = lin_object_create(env, c, &copy, source->type_data, source->level, source->type);
    for (LinListNode *n = source->children.sentinel.next; n && !status; n = n->next) {
        LinObject *child = nullptr;
        status = lin_object_copy(env, lp, static_cast<const LinObject *>(n->item), &child);
        // A child that could not be appended is not yet reachable from copy, so it is freed here;
        // earlier children go with copy below.
        if (!status && (status = lin_list_append(&copy->children, child))) lin_object_free(env, &child);
    }
    if (status) {
        lin_object_free(env, &copy);
        return status;
    }
    *out = copy;
    return 0;
}

void lin_object_free(Environment *env, LinObject **object) {
    LinObject *o = *object;
    if (!o) return;
    free_reference_list(o, &o->refs_second);
    free_reference_list(o, &o->references);
    free_reference_list(o, &o->refs_third);
    // A block is only a view into the type data, so just its record is freed.
    for (LinListNode *n = o->row_blocks.sentinel.next; n; n = n->next) {
        LinRowBlock *block = static_cast<LinRowBlock *>(n->item);
        mem_free(&block);
    }
    lin_list_clear(&o->row_blocks);
    for (LinListNode *n = o->children.sentinel.next; n; n = n->next) {
        LinObject *child = static_cast<LinObject *>(n->item);
        lin_object_free(env, &child);
    }
    lin_list_clear(&o->children);
    mem_free(&o->lower_values);
    mem_free(&o->upper_values);
    mem_free(&o->entry_states);
    if (o->type_data) {
        const LinTypeRecord *rec = type_of(env, o->type);
        // free_data runs while the block is intact and must leave the block itself alone, as the
        // next call releases it.
        if (rec && rec->free_data) rec->free_data(o->type_data);
        mem_free(&o->type_data);
    }
    mem_free(object);
}

int lin_add_var_refs(LinObject *object, LinList *list, LinColumnEntry *const *entries,
                     int count, int flag_index, int flag_value) {
    // Mark 0 means already in list, which spares a search of list for each new entry. Between
    // calls marks rest at -1.
    for (LinListNode *n = list->sentinel.next; n; n = n->next)
        static_cast<LinVarRef *>(n->item)->entry->mark = 0;
    int status = 0;
    for (int k = 0; k < count && !status; ++k) {
        LinColumnEntry *e = entries[k];
        // With b in list and entries a, b, a, only the first a is added; b keeps the flags it had.
        if (e->mark == 0) continue;
        LinVarRef *own = alloc_zeroed<LinVarRef>(1);
        if (!own) {
            status = QVRERR_NO_MEMORY;
            break;
        }
        own->entry = e;
        if ((status = lin_list_append(list, own))) {
            mem_free(&own);
            break;
        }
        // Set only after the append succeeded, so that the closing loop over list reaches each
        // entry marked here.
        e->mark = 0;
        // The entry-side reference is shared by the object's three lists, so one may exist from
        // another list.
        LinVarRef *back = entry_ref_of(e, object);
        if (!back) {
            if (!(back = alloc_zeroed<LinVarRef>(1))) {
                status = QVRERR_NO_MEMORY;
                break;
            }
            back->object = object;
            if ((status = lin_list_append(&e->references, back))) {
                mem_free(&back);
                break;
            }
        }
        const uint8_t value = flag_value ? 1 : 0;
        // Acting only on a change keeps the object at most once among the watchers. The flag is
        // stored after the append, so a failed append leaves flag and list in agreement.
        if (flag_index == LIN_REF_WATCH && back->flags[LIN_REF_WATCH] != value) {
            if (value && (status = lin_list_append(&e->watchers, object))) break;
            if (!value) lin_list_remove_item(&e->watchers, object);
        }
        back->flags[flag_index] = value;
        own->flags[flag_index] = value;
    }
    // Runs after a failure too, since a mark left at 0 would make a later call skip that entry.
    // References added before the failure stay in list and are released with the object.
    for (LinListNode *n = list->sentinel.next; n; n = n->next)
        static_cast<LinVarRef *>(n->item)->entry->mark = -1;
    return status;
}

int lin_row_block_add(LinObject *object, int rows, int *nz_count, int *row_starts,
                      LinColumnEntry ***entries, double **values, double *rhs) {
    // The count and the entry and value arrays are reached through their addresses, so the type
    // may reallocate those arrays; row_starts and rhs are direct pointers and must stay valid
    // while the block exists.
    if (!nz_count || !row_starts || !entries || !values || !rhs) return QVRERR_BAD_ARGUMENT;
    LinRowBlock *b = alloc_array<LinRowBlock>(1);
    if (!b) return QVRERR_NO_MEMORY;
    *b = LinRowBlock{object, rows, nz_count, row_starts, entries, values, rhs};
    int status = lin_list_append(&object->row_blocks, b);
    if (status) mem_free(&b);
    return status;
}

void lin_mark_types(const Environment *env, LinContainer *container, const LinObject *object) {
    if (const LinTypeRecord *rec = type_of(env, object->type)) {
        if (rec->branch_score) container->has_branching = 1;
        if (rec->separate_cuts) container->has_cuts = 1;
        if (rec->propagate_fixing) container->has_fixing = 1;
    }
    for (const LinListNode *n = object->children.sentinel.next; n; n = n->next)
        lin_mark_types(env, container, static_cast<const LinObject *>(n->item));
}

void lin_container_mark_types(const Environment *env, LinContainer *container) {
    // Cleared first because lin_mark_types only raises flags; otherwise has_cuts would stay 1
    // after the last object with separate_cuts is gone.
    container->has_branching = container->has_cuts = container->has_fixing = 0;
    for (const LinListNode *n = container->objects.sentinel.next; n; n = n->next)
        lin_mark_types(env, container, static_cast<const LinObject *>(n->item));
}
