// Extension constraints of a presolved problem: copies of the original's objects in the
// reduced problem, their column references moved to the reduced columns (a removed column
// replaced by its form over the reduced columns), and the linear rows they keep in their own
// data rewritten over the reduced columns with the constants of removed columns moved to the
// right-hand sides.
#include "env/error_codes.h"
#include "env/memory.h"
#include "ext/ext.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

// The reduced columns, values and constant of one crushed form; the arrays hold room for every
// column of the reduced problem.
struct Crushed {
    int *ind = nullptr;
    double *val = nullptr;
    int count = 0;
    double constant = 0.0;
    ~Crushed() {
        mem_free(&ind);
        mem_free(&val);
    }
};

// The form over the original columns (count terms) crushed; an empty form is its constant 0.
int crush(Environment *env, Problem *lp, int count, const int *cols, const double *vals,
          Crushed *out) {
    out->count = 0;
    out->constant = 0.0;
    if (count == 0) return 0;
    return crush_form_core(env, lp, count, cols, vals, &out->count, &out->constant, out->ind,
                           out->val, 1);
}

// Moves every entry of the reduced problem's column table from its original position i to
// map[i] (the first n positions covered), detaching those whose column presolve removed; their
// positions stay the original ones until their forms are built.
int rebuild_column_table(LinIdTable *t, const int *map, int n, int reduced_cols) {
    int removed = 0;
    for (int i = 0; i < t->count; ++i) removed += t->entries[i] && (i >= n || map[i] < 0);
    const int cap = reduced_cols > 12 ? reduced_cols : 12;
    LinColumnEntry **entries = alloc_zeroed<LinColumnEntry *>(static_cast<size_t>(cap));
    if (!entries) return QVRERR_NO_MEMORY;
    if (t->detached_count + removed > t->detached_capacity) {
        int room = t->detached_capacity;
        while (room < t->detached_count + removed) room *= 2;
        if (!realloc_array(&t->detached, static_cast<size_t>(room))) {
            mem_free(&entries);
            return QVRERR_NO_MEMORY;
        }
        t->detached_capacity = room;
    }
    int count = 0;
    for (int i = 0; i < t->count; ++i) {
        LinColumnEntry *e = t->entries[i];
        if (!e) continue;
        const int to = i < n ? map[i] : -1;
        if (to < 0) {
            t->detached[t->detached_count++] = e;
            continue;
        }
        e->position = to;
        entries[to] = e;
        if (to + 1 > count) count = to + 1;
    }
    mem_free(&t->entries);
    t->entries = entries;
    t->capacity = cap;
    t->count = count;
    return 0;
}

// The form of a removed column: its crush over the reduced columns, through the reduced
// table's entries. The entry then stands for the form: position -1, mark minus the old one.
int build_form(Environment *env, Problem *lp, LinIdTable *t, LinColumnEntry *e, Crushed *c) {
    const int j = e->position;
    const double one = 1.0;
    int status = crush(env, lp, 1, &j, &one, c);
    if (status) return status;
    LinColumnForm *form = alloc_zeroed<LinColumnForm>(1);
    if (!form) return QVRERR_NO_MEMORY;
    const size_t room = static_cast<size_t>(c->count > 0 ? c->count : 1);
    form->entries = alloc_zeroed<LinColumnEntry *>(room);
    form->values = alloc_array<double>(room);
    for (int k = 0; k < c->count && form->entries && form->values && !status; ++k) {
        status = lin_column_entry_get(t, c->ind[k], &form->entries[k]);
        form->values[k] = c->val[k];
    }
    if (!status && (!form->entries || !form->values)) status = QVRERR_NO_MEMORY;
    if (status) {
        mem_free(&form->entries);
        mem_free(&form->values);
        mem_free(&form);
        return status;
    }
    form->count = c->count;
    form->constant = c->constant;
    e->form = form;
    e->mark = -j;
    e->position = -1;
    return 0;
}

// Rewrites the rows of the copy's block from the original block's rows: each row crushed
// over the reduced columns, its constant taken off the right-hand side.
int transfer_block(Environment *env, Problem *lp, LinIdTable *t, const LinRowBlock *from,
                   LinRowBlock *to, Crushed *c, int *cols) {
    const int rows = from->rows, nz = *from->nz_count;
    const LinColumnEntry *const *entries = *from->entries;
    const double *values = *from->values;
    auto row_end = [&](int r) { return r + 1 < rows ? from->row_starts[r + 1] : nz; };
    // First pass: the sizes.
    int total = 0, status = 0;
    for (int r = 0; r < rows && !status; ++r) {
        const int b = from->row_starts[r], n = row_end(r) - b;
        for (int k = 0; k < n; ++k) cols[k] = entries[b + k]->position;
        status = crush(env, lp, n, cols, values + b, c);
        total += c->count;
    }
    if (status) return status;
    const size_t room = static_cast<size_t>(total > 0 ? total : 1);
    LinColumnEntry **new_entries = alloc_zeroed<LinColumnEntry *>(room);
    double *new_values = alloc_array<double>(room);
    int *new_starts = alloc_array<int>(static_cast<size_t>(rows > 0 ? rows : 1));
    double *new_rhs = alloc_array<double>(static_cast<size_t>(rows > 0 ? rows : 1));
    if (!new_entries || !new_values || !new_starts || !new_rhs) status = QVRERR_NO_MEMORY;
    // Second pass: the rows.
    int at = 0;
    for (int r = 0; r < rows && !status; ++r) {
        const int b = from->row_starts[r], n = row_end(r) - b;
        for (int k = 0; k < n; ++k) cols[k] = entries[b + k]->position;
        status = crush(env, lp, n, cols, values + b, c);
        new_starts[r] = at;
        new_rhs[r] = from->rhs[r] - c->constant;
        for (int k = 0; k < c->count && !status && at < total; ++k, ++at) {
            status = lin_column_entry_get(t, c->ind[k], &new_entries[at]);
            new_values[at] = c->val[k];
        }
    }
    if (!status) {
        // The copy's arrays belong to its type data: they are replaced in place.
        mem_free(to->entries);
        mem_free(to->values);
        *to->entries = new_entries;
        *to->values = new_values;
        *to->nz_count = at;
        for (int r = 0; r < rows && r < to->rows; ++r) {
            to->row_starts[r] = new_starts[r];
            to->rhs[r] = new_rhs[r];
        }
    } else {
        mem_free(&new_entries);
        mem_free(&new_values);
    }
    mem_free(&new_starts);
    mem_free(&new_rhs);
    return status;
}

// The row blocks of an original object and of its copy, pair by pair, then their children.
int transfer_object(Environment *env, Problem *lp, LinIdTable *t, const LinObject *from,
                    LinObject *to, Crushed *c, int *cols) {
    int status = 0;
    const LinListNode *a = from->row_blocks.sentinel.next;
    LinListNode *b = to->row_blocks.sentinel.next;
    for (; a && b && !status; a = a->next, b = b->next)
        status = transfer_block(env, lp, t, static_cast<const LinRowBlock *>(a->item),
                                static_cast<LinRowBlock *>(b->item), c, cols);
    const LinListNode *ca = from->children.sentinel.next;
    LinListNode *cb = to->children.sentinel.next;
    for (; ca && cb && !status; ca = ca->next, cb = cb->next)
        status = transfer_object(env, lp, t, static_cast<const LinObject *>(ca->item),
                                 static_cast<LinObject *>(cb->item), c, cols);
    return status;
}

// The longest row of an object's blocks and its children's.
int longest_row(const LinObject *o) {
    int longest = 1;
    for (const LinListNode *n = o->row_blocks.sentinel.next; n; n = n->next) {
        const LinRowBlock *blk = static_cast<const LinRowBlock *>(n->item);
        for (int r = 0; r < blk->rows; ++r) {
            const int end = r + 1 < blk->rows ? blk->row_starts[r + 1] : *blk->nz_count;
            if (end - blk->row_starts[r] > longest) longest = end - blk->row_starts[r];
        }
    }
    for (const LinListNode *n = o->children.sentinel.next; n; n = n->next) {
        const int l = longest_row(static_cast<const LinObject *>(n->item));
        if (l > longest) longest = l;
    }
    return longest;
}

}  // namespace

int lin_transfer_to_presolved(Environment *env, Problem *lp, Problem *red, const int *colmap) {
    const LinContainer *src = lp->data->lin;
    if (!src) return 0;
    int status = lin_container_ensure(env, red);
    // 1. Copies of the objects, their entries at the original positions.
    for (const LinListNode *n = src->objects.sentinel.next; n && !status; n = n->next) {
        const LinObject *o = static_cast<const LinObject *>(n->item);
        if (o->type > 0) status = lin_add_object(env, red, o, 0);
    }
    if (status) return status;
    LinIdTable *t = red->data->lin->tables[LIN_TABLE_COLUMNS];
    // 2. The table by reduced positions.
    const int first_detached = t->detached_count;
    status = rebuild_column_table(t, colmap, lp->data->cols, red->data->cols);
    if (status) return status;
    Crushed c;
    const size_t room = static_cast<size_t>(red->data->cols > 0 ? red->data->cols : 1);
    c.ind = alloc_array<int>(room);
    c.val = alloc_array<double>(room);
    if (!c.ind || !c.val) return QVRERR_NO_MEMORY;
    // 3. The forms of the removed columns (the table may grow meanwhile, not its detached list).
    for (int k = first_detached; k < t->detached_count && !status; ++k)
        if (t->detached[k]->position >= 0) status = build_form(env, lp, t, t->detached[k], &c);
    if (status) return status;
    // 4. The rows the objects keep, original and copy in the same order.
    int longest = 1;
    for (const LinListNode *n = src->objects.sentinel.next; n; n = n->next) {
        const int l = longest_row(static_cast<const LinObject *>(n->item));
        if (l > longest) longest = l;
    }
    int *cols = alloc_array<int>(static_cast<size_t>(longest));
    if (!cols) return QVRERR_NO_MEMORY;
    const LinListNode *a = src->objects.sentinel.next;
    LinListNode *b = red->data->lin->objects.sentinel.next;
    for (; a && b && !status; a = a->next) {
        const LinObject *o = static_cast<const LinObject *>(a->item);
        if (o->type <= 0) continue;
        status = transfer_object(env, lp, t, o, static_cast<LinObject *>(b->item), &c, cols);
        b = b->next;
    }
    mem_free(&cols);
    return status;
}
