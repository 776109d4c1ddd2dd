// What the MIP search and presolve ask of a problem's extension constraints: the columns they
// refer to marked in a column-type array, branching levels from per-column values, the number
// of references, and the columns protected from presolve.
#include <climits>
#include <cctype>
#include <initializer_list>

#include "ext/ext.h"

namespace {

// Calls f(object) for object and, recursively, its children; with typed, only objects of a
// type above 0 are visited (and the children of a skipped object are skipped with it).
template <class F> void walk(LinObject *object, bool typed, const F &f) {
    if (typed && object->type <= 0) return;
    f(object);
    for (LinListNode *n = object->children.sentinel.next; n; n = n->next)
        walk(static_cast<LinObject *>(n->item), typed, f);
}

template <class F> void walk_all(const LinContainer *c, bool typed, const F &f) {
    if (!c) return;
    for (LinListNode *n = c->objects.sentinel.next; n; n = n->next)
        walk(static_cast<LinObject *>(n->item), typed, f);
}

// Calls f(entry) for each column an object refers to that stands in the problem.
template <class F> void each_column(const LinObject *object, const F &f) {
    for (const LinListNode *n = object->references.sentinel.next; n; n = n->next) {
        const LinColumnEntry *e = static_cast<const LinVarRef *>(n->item)->entry;
        if (e->position >= 0) f(e);
    }
}

}  // namespace

int lin_mark_columns(Environment *, const LinContainer *container, char *ctype) {
    walk_all(container, true, [&](const LinObject *o) {
        each_column(o, [&](const LinColumnEntry *e) {
            if (ctype[e->position] == 'C') ctype[e->position] = 'c';
        });
    });
    return 0;
}

void lin_unmark_columns(Environment *, const LinContainer *container, char *ctype) {
    walk_all(container, true, [&](const LinObject *o) {
        each_column(o, [&](const LinColumnEntry *e) {
            char &t = ctype[e->position];
            t = static_cast<char>(std::toupper(static_cast<unsigned char>(t)));
        });
    });
}

int lin_compute_levels(Environment *, LinContainer *container, const int *value) {
    if (!value) return 0;
    walk_all(container, false, [&](LinObject *o) {
        if (o->level != -1) return;
        int level = INT_MIN;
        each_column(o, [&](const LinColumnEntry *e) {
            if (value[e->position] > level) level = value[e->position];
        });
        if (level != INT_MIN) o->level = level;
    });
    return 0;
}

int lin_count_var_refs(Environment *, const LinContainer *container, int *status) {
    if (status) *status = 0;
    if (!container) return 0;
    int count = 0;
    for (const LinListNode *n = container->objects.sentinel.next; n; n = n->next) {
        const LinObject *o = static_cast<const LinObject *>(n->item);
        count += o->references.count;
        for (const LinListNode *k = o->children.sentinel.next; k; k = k->next)
            count += static_cast<const LinObject *>(k->item)->references.count;
    }
    return count;
}

int lin_protect_columns(const LinContainer *container, unsigned char *protect, int n) {
    walk_all(container, false, [&](const LinObject *o) {
        for (const LinList *list : {&o->references, &o->refs_second, &o->refs_third})
            for (const LinListNode *k = list->sentinel.next; k; k = k->next) {
                const LinVarRef *ref = static_cast<const LinVarRef *>(k->item);
                const int j = ref->entry->position;
                if (ref->flags[LIN_REF_PROTECT] && j >= 0 && j < n && protect[j] < 2)
                    protect[j] += 2;
            }
    });
    return 0;
}
