// Extension-constraint objects on a problem: adding one (and linearising it through its
// type), deleting one with the rows, columns and sets its linearisation added, and copying a
// problem's objects into its clone.
#include <initializer_list>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "ext/ext.h"
#include "model/mip_ops.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"

namespace {

const LinTypeRecord *type_of(const Environment *env, int type) {
    if (type < 0 || type >= env->lin_type_count) return nullptr;
    return env->lin_types[type];
}

int handle_checks(Environment *env, Problem *lp) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return QVRERR_NO_PROBLEM;
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    return lp_make_current(env, lp);
}

int set_count(const Problem *lp) {
    return lp->mip && lp->data->sos ? lp->data->sos->count : 0;
}

// Column types and MIP data, which the objects' columns need, made when absent.
int ensure_mip_parts(Environment *env, Problem *lp) {
    int status = lp->data->ctype ? 0 : mip_ctype_alloc_continuous(env, lp);
    if (status) return status;
    lp_note_change(env, lp, ChangeCode::SetsChanged);
    return mip_data_ensure(lp) ? 0 : QVRERR_NO_MEMORY;
}

// Which of an object's three kinds of added items.
enum class Added { Columns, Rows, Sets };

int32_t *before_of(LinObject *o, Added kind) {
    return kind == Added::Columns ? &o->cols_before
           : kind == Added::Rows  ? &o->rows_before
                                  : &o->sets_before;
}
int32_t *added_of(LinObject *o, Added kind) {
    return kind == Added::Columns ? &o->cols_added
           : kind == Added::Rows  ? &o->rows_added
                                  : &o->sets_added;
}

// Deletes the sets first..first+n-1 through a flag array over all sets.
int delete_sets(Environment *env, Problem *lp, int first, int n) {
    const int total = set_count(lp);
    int *flags = alloc_zeroed<int>(static_cast<size_t>(total));
    if (!flags) return QVRERR_NO_MEMORY;
    for (int k = first; k < first + n && k < total; ++k) flags[k] = 1;
    int status = mip_del_set_sos(env, lp, flags);
    mem_free(&flags);
    return status;
}

}  // namespace

int lin_add_object(Environment *env, Problem *lp, const LinObject *object, int linearise) {
    int status = handle_checks(env, lp);
    if (!status) status = ensure_mip_parts(env, lp);
    if (status) return status;
    LinContainer *c = lp->data->lin;
    if (!c) return QVRERR_NULL_POINTER;
    LinObject *copy = nullptr;
    if ((status = lin_object_copy(env, lp, object, &copy))) return status;
    LinList *list = c->linearising ? &c->linearising->children : &c->objects;
    if ((status = lin_list_append(list, copy))) {
        lin_object_free(env, &copy);
        return status;
    }
    const LinTypeRecord *rec = type_of(env, copy->type);
    const bool outer = !c->linearising;
    if (linearise && rec && rec->linearise) {
        // Counted with the additions still pending, which keep their indices when applied.
        if (outer) {
            c->linearising = copy;
            copy->cols_before = lp_get_num_cols(lp);
            copy->rows_before = lp_get_num_rows(lp);
            copy->sets_before = set_count(lp);
        }
        status = rec->linearise(env, lp, copy);
        if (outer) {
            copy->cols_added = lp_get_num_cols(lp) - copy->cols_before;
            copy->rows_added = lp_get_num_rows(lp) - copy->rows_before;
            copy->sets_added = set_count(lp) - copy->sets_before;
        }
    }
    if (!status && rec && rec->after_add) status = rec->after_add(env, lp, copy);
    if (!status) lin_mark_types(env, c, copy);
    if (c->linearising == copy) c->linearising = nullptr;
    if (status) {
        // Out of its list again, with what its linearisation added when it was the outermost.
        lin_list_remove_item(list, copy);
        lin_delete_object(env, lp, &copy, outer);
        lin_object_free(env, &copy);
    }
    return status;
}

int lin_delete_object(Environment *env, Problem *lp, LinObject **object, int delete_added) {
    LinObject *o = *object;
    if (!o) return 0;
    if (delete_added) {
        // The guards let the object delete what it added and the columns it refers to, and
        // move the other objects' recorded positions behind them.
        LinContainer *c = lp->data->lin;
        LinObject *outer = c ? c->deleting : nullptr;
        if (c) c->deleting = o;
        int status = 0;
        for (Added kind : {Added::Columns, Added::Rows, Added::Sets}) {
            const int first = *before_of(o, kind), n = *added_of(o, kind);
            if (n <= 0) continue;
            status = kind == Added::Columns ? lp_del_cols(env, lp, first, first + n - 1)
                     : kind == Added::Rows  ? lp_del_rows(env, lp, first, first + n - 1)
                                            : delete_sets(env, lp, first, n);
            if (status) break;
            *added_of(o, kind) = 0;
        }
        if (c) c->deleting = outer;
        if (status) return status;
    }
    lin_object_free(env, object);
    return 0;
}

int lin_delete_all(Environment *env, Problem *lp, int delete_added) {
    LinContainer *c = lp->data->lin;
    if (!c) return 0;
    int status = 0;
    lin_list_rewind(&c->objects);
    while (!status && lin_list_has_next(&c->objects)) {
        LinObject *o = static_cast<LinObject *>(lin_list_next(&c->objects));
        status = lin_delete_object(env, lp, &o, delete_added);
        if (!status) lin_list_remove(&c->objects);
    }
    lin_container_free(env, &lp->data->lin);
    return status;
}

int lin_container_clone(Environment *env, Problem *dst, const LinContainer *src) {
    int status = handle_checks(env, dst);
    if (!status && !dst->data->ctype) status = mip_ctype_alloc_continuous(env, dst);
    if (status) return status;
    lin_delete_all(env, dst, 0);
    lp_note_change(env, dst, ChangeCode::SetsChanged);
    if (lin_object_count(src) == 0) return 0;
    if (!mip_data_ensure(dst)) status = QVRERR_NO_MEMORY;
    if (!status) status = lin_container_ensure(env, dst);
    for (const LinListNode *n = src->objects.sentinel.next; n && !status; n = n->next) {
        const LinObject *from = static_cast<const LinObject *>(n->item);
        status = lin_add_object(env, dst, from, 0);
        if (status) break;
        // The clone holds the rows, columns and sets of the source's linearisations at the
        // same positions: the copy records them, so that deleting it deletes them too.
        LinObject *to = static_cast<LinObject *>(dst->data->lin->objects.tail->item);
        to->cols_before = from->cols_before;
        to->cols_added = from->cols_added;
        to->rows_before = from->rows_before;
        to->rows_added = from->rows_added;
        to->sets_before = from->sets_before;
        to->sets_added = from->sets_added;
    }
    if (status && dst->mip) lin_delete_all(env, dst, 1);
    return status;
}

int lin_delete_at(Environment *env, Problem *lp, int index) {
    if (!lp->data || !lp->data->lin) return QVRERR_BAD_ARGUMENT;
    LinContainer *c = lp->data->lin;
    if (index < 0 || index >= c->objects.count) return 0;
    lin_list_rewind(&c->objects);
    LinObject *o = nullptr;
    for (int k = 0; k <= index; ++k) o = static_cast<LinObject *>(lin_list_next(&c->objects));
    const int status = lin_delete_object(env, lp, &o, 1);
    if (!status) lin_list_remove(&c->objects);
    return status;
}

int lin_delete_set(Environment *env, Problem *lp, int *delstat) {
    int status = lp_make_current(env, lp);
    if (status || !lp->mip || !lp->data->lin) return status;
    if (!delstat) return QVRERR_NULL_POINTER;
    LinContainer *c = lp->data->lin;
    int deleted = 0;
    lin_list_rewind(&c->objects);
    for (int i = 0; !status && lin_list_has_next(&c->objects); ++i) {
        LinObject *o = static_cast<LinObject *>(lin_list_next(&c->objects));
        if (delstat[i] != 1) {
            delstat[i] = i - deleted;
            continue;
        }
        if ((status = lin_delete_object(env, lp, &o, 1))) break;
        lin_list_remove(&c->objects);
        delstat[i] = -1;
        ++deleted;
    }
    if (status) {
        // No half-deleted set of objects survives: all go, with what they added.
        lin_delete_all(env, lp, 1);
        return status;
    }
    lin_container_mark_types(env, c);
    return 0;
}
