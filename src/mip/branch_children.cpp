// Child-node creation: the branch records of a processed node become its children. Records
// that cannot beat the incumbent are dropped, single-column local rows become bounds, a user
// branch that is a plain variable dichotomy becomes one, every child gets its bound changes and
// local rows, all children but the first are encoded, and the first, which is the parent's own
// node object, is installed in the node LP for the dive.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/threads.h"
#include "mip/branching.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_lists.h"
#include "mip/node_loop.h"
#include "mip/tree.h"
#include "mipcuts/cut_pool.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"

namespace {

constexpr double kBoundSlack = 1e-6;      // a child's bound never falls below the parent's
                                          // by more than this
constexpr double kHopeless = 1e37;        // estimates beyond this mark a hopeless child
constexpr double kIntegralTol = 1e-10;
constexpr int kListRoom = 20;             // growth added when a thread list must grow

double unscaled(const LpData *d, int j, double v) {
    if (d->col_scale && d->row_scale && v > -kInfBound && v < kInfBound) return v / d->col_scale[j];
    return v;
}

// Room for held + extra entries, with kListRoom more when the list must grow.
int reserve_for(BoundChangeList *list, int extra) {
    const int need = node_bcl_length(list) + extra;
    if (list->capacity >= need) return 0;
    return node_bcl_reserve(list, need + kListRoom);
}

int ensure_list(BoundChangeList **list) {
    int status = 0;
    if (!*list) *list = node_bcl_create(&status);
    return status;
}

// The lists one child is built in.
struct ChildLists {
    BoundChangeList *bounds;
    BoundUndoList *undo;
    BoundChangeList *implied;
    NodeCutList *cuts;
};

// One bound change into the child's lists: 'B' on a general integer column as a lower and an
// upper entry, and with extension constraints also into the undo list with the column's
// present bounds in the node LP.
int add_change(const ChildLists &l, const Problem *node_lp, const char *ctype, int has_ext,
               int j, char kind, double v) {
    const char type = ctype ? ctype[j] : 'C';
    const LpData *d = node_lp->data;
    auto one = [&](char k) {
        if (has_ext) {
            const int status = node_undolist_add(l.undo, j, k, v, unscaled(d, j, d->lb[j]),
                                                 unscaled(d, j, d->ub[j]));
            if (status) return status;
        }
        return node_bcl_add(l.bounds, j, k, v, type);
    };
    if (kind == 'B' && type == 'I') {
        const int status = one('L');
        return status ? status : one('U');
    }
    return one(kind);
}

// The child's original-column changes: those of the path to the parent, then the record's
// own, the tighter bound kept per column and kind. The first child is the parent object and
// extends its list in place; the others copy the parent's before it does.
int add_original_changes(BbNode *child, const BbNode *parent, const BoundChangeList *own) {
    const BoundChangeList *path = parent->attachment ? parent->attachment->orig_bounds : nullptr;
    const int n = node_bcl_length(own);
    if (n == 0 && (child == parent || node_bcl_length(path) == 0)) return 0;
    int status = 0;
    if (!child->attachment) status = node_attachment_create(&child->attachment);
    if (!status) status = ensure_list(&child->attachment->orig_bounds);
    BoundChangeList *list = status ? nullptr : child->attachment->orig_bounds;
    if (!status && child != parent) status = node_bcl_copy(list, path);
    for (int i = 0; i < n && !status; ++i)
        status = node_bcl_add(list, own->columns[i], own->kinds[i], own->values[i], 'C');
    return status;
}

}  // namespace

int br_local_rows_to_bounds(BranchRecord *rec, const char *ctype, int *remaining) {
    CutStore *store = rec->local_rows;
    *remaining = 0;
    if (!store || store->count == 0) return 0;
    bool deleted = false;
    for (int i = 0; i < store->count; ++i) {
        const CutEntry *e = &store->entries[i];
        if (e->nnz != 1) continue;
        const int j = e->ind[0];
        const double a = e->val[0];
        if (!ctype || ctype[j] == 'C' || std::fabs(a) < kIntegralTol) continue;
        const double v = e->rhs / a;
        if (v - std::floor(v + kIntegralTol) > kIntegralTol) continue;
        const double k = std::floor(v + kIntegralTol);
        char sense = e->sense;
        if (a < 0 && sense == 'L') sense = 'G';
        else if (a < 0 && sense == 'G') sense = 'L';
        int status = ensure_list(&rec->implied);
        if (!status && (sense == 'L' || sense == 'E'))
            status = node_bcl_add(rec->implied, j, 'U', k, ctype[j]);
        if (!status && (sense == 'G' || sense == 'E'))
            status = node_bcl_add(rec->implied, j, 'L', k, ctype[j]);
        if (status) return status;
        cut_store_mark_deleted(store, i);
        deleted = true;
    }
    if (deleted) cut_store_compact(store);
    *remaining = store->count;
    return 0;
}

void br_detect_variable_pair(BranchRecord *records, int count) {
    if (count != 2) return;
    BranchRecord *r0 = &records[0], *r1 = &records[1];
    if (r0->column >= 0 || r1->column >= 0) return;
    if (node_bcl_length(r0->bounds) != 1 || node_bcl_length(r1->bounds) != 1) return;
    const int j = r0->bounds->columns[0];
    if (r1->bounds->columns[0] != j) return;
    const char k0 = r0->bounds->kinds[0], k1 = r1->bounds->kinds[0];
    const double a = r0->bounds->values[0], b = r1->bounds->values[0];
    double value;
    if (k0 == 'L' && k1 == 'U' && a - b == 1.0) {
        r0->kind = 'u';
        r1->kind = 'd';
        value = b + 0.5;
    } else if (k0 == 'U' && k1 == 'L' && b - a == 1.0) {
        r0->kind = 'd';
        r1->kind = 'u';
        value = a + 0.5;
    } else {
        return;
    }
    r0->column = r1->column = j;
    r0->value = r1->value = value;
    node_bcl_clear(r0->bounds);
    node_bcl_clear(r1->bounds);
}

int br_build_children(Environment *env, MipData *mip, Problem *lp, Problem *node_lp,
                      BbNode *parent, double parent_bound, double cutoff, BranchRecord *records,
                      int *count, BbNode **children, int *made, CutPool *pool, int slot,
                      int threads) {
    MipThread *t = mip->thread;
    const LpData *d = lp->data;
    const char *ctype = d->ctype;
    const int has_ext = lin_object_count(d->lin) > 0;
    const int n = *count;
    *made = 0;
    int *record_of = alloc_array<int>(static_cast<size_t>(std::max(n, 1)));
    if (!record_of) return QVRERR_NO_MEMORY;
    CutIndexList *numbers = nullptr;
    int status = 0;
    // Local rows: single-column ones become bounds.
    int remaining = 0;
    for (int r = 0; r < n && !status; ++r) {
        int left = 0;
        status = br_local_rows_to_bounds(&records[r], ctype, &left);
        remaining += left;
    }
    if (!status) br_detect_variable_pair(records, n);
    // Room in the thread's lists for the largest record.
    int most_bounds = 0, most_implied = 0;
    for (int r = 0; r < n; ++r) {
        most_bounds = std::max(most_bounds, node_bcl_length(records[r].bounds));
        most_implied = std::max(most_implied, node_bcl_length(records[r].implied));
    }
    const int most = most_bounds + most_implied;   // implied changes are bound changes too
    if (!status) status = ensure_list(&t->sibling_bounds);
    if (!status) status = ensure_list(&t->child_bounds);
    if (!status) status = ensure_list(&t->sibling_implied);
    if (!status) status = reserve_for(t->node_bounds, most);
    if (!status) status = reserve_for(t->sibling_bounds, most + node_bcl_length(t->node_bounds));
    if (!status) status = reserve_for(t->child_bounds, most_implied);
    if (!status)
        status = reserve_for(t->sibling_implied, most_implied + node_bcl_length(t->child_bounds));
    if (!status && remaining > 0) {
        if (!pool) status = QVRERR_NULL_POINTER;
        if (!status && !t->node_cuts) status = node_cutlist_create(remaining, pool, &t->node_cuts);
        if (!status) status = cut_index_list_create(remaining, pool->global, &numbers);
    }
    if (!status && (node_cutlist_count(t->node_cuts) > 0 || remaining > 0) && !t->child_cuts)
        status = node_cutlist_create(std::max(remaining, 1), pool, &t->child_cuts);
    if (status) {
        cut_index_list_free(&numbers);
        mem_free(&record_of);
        return status;
    }
    // The parent as the thread sees it now.
    const double z = t->node_objective;
    parent->parent_number = t->nodes_done;
    parent->objective = z;
    parent->infeas_count = t->total_infeas;
    parent->infeas_sum = t->infeas_sum;
    parent->depth += 1;
    // The children that can beat the cutoff.
    for (int r = 0; r < n; ++r) {
        BranchRecord *rec = &records[r];
        double bound = std::max(z, rec->bound);
        if (bound < parent_bound - kBoundSlack) bound = parent_bound - kBoundSlack;
        --*count;
        if (!(bound < cutoff) || rec->bound - z > kHopeless) {
            mcb_call_delete_node(env, rec->seqnum, rec->user_handle);
            continue;
        }
        BbNode *child = parent;
        if (*made > 0) {
            child = node_alloc();
            if (!child) {
                for (int k = 1; k < *made; ++k) node_free(nullptr, &children[k]);
                *made = std::min(*made, 1);
                *count = 0;
                cut_index_list_free(&numbers);
                mem_free(&record_of);
                return QVRERR_NO_MEMORY;
            }
            node_copy(child, parent);
        }
        child->bound = bound;
        children[*made] = child;
        record_of[(*made)++] = r;
    }
    *count = 0;
    if (*made > 0 && parent->seqnum != -1) {
        mcb_call_delete_node(env, parent->seqnum,
                             parent->attachment ? parent->attachment->user_handle : nullptr);
        parent->seqnum = -1;
        if (parent->attachment) parent->attachment->user_handle = nullptr;
    }
    // The local rows of the children into the pool, in creation order; their entry numbers
    // follow in the same order.
    if (remaining > 0 && *made > 0) {
        for (int k = 0; k < *made && !status; ++k) {
            CutStore *rows = records[record_of[k]].local_rows;
            for (int i = 0; rows && i < rows->count && !status; ++i)
                status = cut_pool_add(pool, slot, &rows->entries[i], nullptr, nullptr);
        }
        if (!status) {
            if (threads > 1) thr_lock_enter(env);
            status = cut_pool_merge_thread(pool, slot, nullptr, numbers);
            if (threads > 1) thr_lock_leave(env);
        }
    }
    // Where child k's entries start in numbers: after those of the children before it.
    auto first_entry = [&](int k) {
        int at = 0;
        for (int q = 0; q < k; ++q) {
            const CutStore *rows = records[record_of[q]].local_rows;
            at += rows ? rows->count : 0;
        }
        return at;
    };
    // Last created first, so that the others copy the current lists before the first child
    // changes them.
    const int base_row = node_lp->data->rows;
    int first_added = 0;
    for (int k = *made - 1; k >= 0 && !status; --k) {
        BbNode *child = children[k];
        BranchRecord *rec = &records[record_of[k]];
        child->branch_value = rec->value;
        child->branch_type = rec->kind;
        child->branch_column = rec->column;
        child->sos_index = rec->set;
        child->seqnum = rec->seqnum;
        child->estimate_increment = rec->increment;
        if (rec->user_handle) {
            if (!child->attachment) status = node_attachment_create(&child->attachment);
            if (status) break;
            child->attachment->user_handle = rec->user_handle;
            rec->user_handle = nullptr;
        }
        status = add_original_changes(child, parent, rec->orig_bounds);
        if (status) break;
        ChildLists l{t->node_bounds, t->undo[0], t->child_bounds, t->node_cuts};
        if (k > 0) {
            l = {t->sibling_bounds, t->undo[1], t->sibling_implied, t->child_cuts};
            status = node_bcl_copy(l.bounds, t->node_bounds);
            if (!status && has_ext) status = node_undolist_copy(l.undo, t->undo[0]);
            if (!status && has_ext) status = node_intitem_copy(t->int_items[1], t->int_items[0]);
            if (!status && l.cuts) status = node_cutlist_copy(l.cuts, t->node_cuts);
            if (!status) status = node_bcl_copy(l.implied, t->child_bounds);
            if (status) break;
        }
        for (const BoundChangeList *list : {rec->bounds, rec->implied}) {
            for (int i = 0; i < node_bcl_length(list) && !status; ++i)
                status = add_change(l, node_lp, ctype, has_ext, list->columns[i], list->kinds[i],
                                    list->values[i]);
        }
        for (int i = 0; i < node_bcl_length(rec->implied) && !status; ++i)
            status = node_bcl_add(l.implied, rec->implied->columns[i], rec->implied->kinds[i],
                                  rec->implied->values[i], ctype ? ctype[rec->implied->columns[i]] : 'C');
        // The child's local rows, now pool entries.
        const int rows = rec->local_rows ? rec->local_rows->count : 0;
        const int at = first_entry(k);
        for (int i = 0; i < rows && !status; ++i) {
            const int entry = numbers->items[at + i];
            if (node_cutlist_contains(l.cuts, entry)) continue;
            status = node_cutlist_add(l.cuts, entry, base_row + (k == 0 ? first_added : i));
            // The first child's new rows, compacted in front (the others were read already).
            if (!status && k == 0) numbers->items[first_added++] = entry;
        }
        if (status) break;
        if (k > 0) {
            status = node_encode(env, node_lp, mip->work, ctype, d->sos, d->lin, child, l.bounds,
                                 l.undo, t->int_items[1], l.cuts, l.implied);
        } else if ((rec->kind == 'D' || rec->kind == 'd' || rec->kind == 'U' || rec->kind == 'u') &&
                   rec->column >= 0) {
            const bool down = rec->kind == 'D' || rec->kind == 'd';
            const double v = std::floor(rec->value + kIntegralTol) + (down ? 0.0 : 1.0);
            const int j = rec->column;
            status = node_record_bound_change(t, node_lp, has_ext, j, down ? 'U' : 'L', v,
                                              ctype ? ctype[j] : 'C');
        }
    }
    // The first child into the node LP.
    if (!status && *made > 0) {
        const BranchRecord *rec = &records[record_of[0]];
        const char kind = rec->kind;
        if ((kind == 'D' || kind == 'd' || kind == 'U' || kind == 'u') && rec->column >= 0) {
            const bool down = kind == 'D' || kind == 'd';
            const double v = std::floor(rec->value + kIntegralTol) + (down ? 0.0 : 1.0);
            status = down ? mip_lp_set_ub(env, node_lp, rec->column, v)
                          : mip_lp_set_lb(env, node_lp, rec->column, v);
        }
        if (!status && rec->bounds) status = node_bcl_apply_to_lp(env, node_lp, rec->bounds);
        if (!status && rec->implied) status = node_bcl_apply_to_lp(env, node_lp, rec->implied);
        if (!status && first_added > 0)
            status = mip_add_pool_rows(env, node_lp, pool, numbers->items, first_added);
        if (!status) status = lp_make_current(env, node_lp);
    }
    // The implied and original-column changes are consumed with their records.
    for (int r = 0; r < n; ++r) {
        node_bcl_clear(records[r].implied);
        node_bcl_clear(records[r].orig_bounds);
    }
    cut_index_list_free(&numbers);
    mem_free(&record_of);
    return status;
}

int br_make_children(Environment *env, MipData *mip, Problem *lp, Problem *node_lp,
                     BbNode **current, BbNode **parent, BbNode **second, double parent_bound,
                     double cutoff, BranchRecord *records, int *count, int *children,
                     int *node_state, CutPool *pool, int slot, int threads) {
    *parent = *current;
    *current = nullptr;
    *second = nullptr;
    *children = 0;
    const int n = *count;
    BbNode **made_nodes = alloc_array<BbNode *>(static_cast<size_t>(std::max(n, 1)));
    if (!made_nodes) return QVRERR_NO_MEMORY;
    int made = 0;
    int status = br_build_children(env, mip, lp, node_lp, *parent, parent_bound, cutoff, records,
                                   count, made_nodes, &made, pool, slot, threads);
    if (made >= 2) *second = made_nodes[1];
    // Children beyond the second go to the tree with their keys; none is lost.
    MipContext *ctx = mip->context;
    for (int k = 2; k < made; ++k) {
        if (!status && !ctx->tree) status = QVRERR_NULL_POINTER;
        if (!status) status = tree_push(env, ctx, &made_nodes[k], node_key(ctx, made_nodes[k]));
        if (made_nodes[k]) node_free(env, &made_nodes[k]);
    }
    *children = made;
    mem_free(&made_nodes);
    if (made == 0) {
        *node_state = 2;
        node_free(env, parent);
    }
    return status;
}
