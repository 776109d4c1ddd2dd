// Rows and children made by the MIP callbacks: the cuts of the cut callback (into the run's
// cut pool or the thread's local store) and the children of the branch callbacks (bound
// changes and rows of a child record, which the branch invocation turns into the node's
// children).
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "mip/mcb_context.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_lists.h"
#include "mip/node_loop.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace {

// Starting sizes for a store that mcb_cut_add has to create itself; mcb_branch_child instead sizes
// a child's store from the row and nonzero counts it is given.
constexpr int kLocalStoreEntries = 1;
constexpr int kLocalStoreNonzeros = 20;

// Null when the callback has no MIP behind it. info itself is dereferenced unchecked, so callers
// test it first.
MipThread *thread_of(const CallbackInfo *info) { return info->mip ? info->mip->thread : nullptr; }

// Appends (column, kind, value) to *list (created when missing) as it stands, without merging
// it with earlier entries of the column.
int append_change(BoundChangeList **list, int column, char kind, double value) {
    int status = 0;
    if (!*list) *list = node_bcl_create(&status);
    if (status) return status;
    BoundChangeList *l = *list;
    // The added 4 lets a list of capacity 0 grow: requests go 0 to 4, then 4 to 12.
    if (l->length >= l->capacity) {
        status = node_bcl_reserve(l, 2 * l->capacity + 4);
        if (status) return status;
    }
    l->columns[l->length] = column;
    l->kinds[l->length] = kind;
    l->values[l->length] = value;
    ++l->length;
    return 0;
}

// The bound changes a single-column row a x (sense) rhs makes on original column j that
// presolve removed.
int row_to_original_changes(BoundChangeList **list, int j, double a, double rhs, int sense) {
    // Needs a nonzero coefficient; mcb_cut_add tests values[0] before calling.
    const double b = rhs / a;
    int status = 0;
    // An equality fixes the column, so both bounds are recorded. Otherwise dividing by a negative
    // a turns the sense round: -2x <= 6 gives b = -3 and a lower bound, while -2x >= 6 gives -3 as
    // an upper bound.
    if (sense == 'E') {
        status = append_change(list, j, 'L', b);
        if (!status) status = append_change(list, j, 'U', b);
    } else if ((sense == 'L') == (a > 0.0)) {
        status = append_change(list, j, 'U', b);
    } else {
        status = append_change(list, j, 'L', b);
    }
    return status;
}

// Whether an extension constraint refers to column j.
bool refers_to_column(const LinContainer *lin, int j) {
    // A missing table, an index past its end and an empty entry all count as no reference.
    if (lin_object_count(lin) == 0) return false;
    const LinIdTable *table = lin->tables[LIN_TABLE_COLUMNS];
    if (!table || j >= table->count || !table->entries[j]) return false;
    return table->entries[j]->references.count > 0;
}

}  // namespace

// Checks a row given over the columns of the callback's view, maps it onto the reduced problem
// when there is a user problem, turns 'G' into 'L', and appends it to whichever of pool and *store
// is given. With orig_changes, a single-column row on a removed column is also recorded as
// original bounds. *store is created on demand and stays with the caller.
int mcb_cut_add(Environment *env, CallbackInfo *info, int count, double rhs, int sense,
                const int *indices, const double *values, CutPool *pool, int thread,
                CutStore **store, BoundChangeList **orig_changes) {
    if (sense != 'E' && sense != 'G' && sense != 'L') return err_print(env, Err::BadSense, 1);
    Problem *user = nullptr;
    int status = mcb_user_problem(env, info, &user);
    if (status) return status;
    const int cols = user ? user->data->cols : info->node->data->cols;
    for (int k = 0; k < count; ++k)
        if (indices[k] < 0 || indices[k] >= cols)
            return err_print(env, QVRERR_COL_INDEX_RANGE, indices[k]);
    // The mapped row may differ in length from the input, hence space for the columns on top of
    // the entries. Each part is at least 1, so an empty row still gets a real allocation.
    const size_t room = static_cast<size_t>(std::max(count, 1) + std::max(cols, 1));
    int *ind = alloc_array<int>(room);
    double *val = alloc_array<double>(room);
    if (!ind || !val) status = QVRERR_NO_MEMORY;
    int len = count;
    // Must come before the mapping below, which shifts rhs by the offset: the original column's
    // bound has to be computed from the caller's own rhs. The row is still mapped and added
    // afterwards.
    if (!status && user && orig_changes && count == 1 && values[0] != 0.0) {
        int *orig_to_red = nullptr;
        status = crush_column_maps(user, &orig_to_red, nullptr);
        if (!status && orig_to_red[indices[0]] < 0)
            status = row_to_original_changes(orig_changes, indices[0], values[0], rhs, sense);
    }
    // Mapping rewrites len, ind and val and returns the constant part of the form in offset, which
    // moves to the right-hand side: with offset 2, a row <= 5 becomes <= 3. An empty row skips
    // this and takes the plain copy.
    if (!status && user && count > 0) {
        double offset = 0.0;
        status = crush_form_core(env, user, count, indices, values, &len, &offset, ind, val, 1);
        if (status) status = -std::abs(status);
        rhs -= offset;
    } else if (!status) {
        std::copy(indices, indices + count, ind);
        std::copy(values, values + count, val);
    }
    // Stored rows are therefore only 'L' or 'E': x - y >= 2 is kept as -x + y <= -2.
    if (!status && sense == 'G') {
        for (int k = 0; k < len; ++k) val[k] = -val[k];
        rhs = -rhs;
        sense = 'L';
    }
    if (!status && pool) {
        status = cut_pool_add_fields(pool, thread, CUT_USER, len, rhs, static_cast<char>(sense),
                                     ind, val, nullptr, nullptr);
    }
    if (!status && store) {
        if (!*store) status = cut_store_create(kLocalStoreEntries, kLocalStoreNonzeros, store);
        if (!status)
            status = cut_store_add_fields(*store, CUT_LOCAL, len, rhs, static_cast<char>(sense),
                                          ind, val, nullptr, nullptr, 0);
    }
    // Every path after the allocations falls through to here; an early return in between would
    // leak both arrays.
    mem_free(&ind);
    mem_free(&val);
    return status;
}

// Splits the changes in two: those on surviving columns that can be branched on go to *changes,
// the others become one-column rows in *rows. All input is checked before *changes is cleared, so
// a bad index or kind leaves the old list intact.
int mcb_branch_bounds(Environment *env, CallbackInfo *info, int count, const int *indices,
                      const char *kinds, const int *values, BoundChangeList **changes,
                      CutStore **rows, BoundChangeList **orig_changes) {
    Problem *user = nullptr;
    int status = mcb_user_problem(env, info, &user);
    if (status) return status;
    // Stays null without a user problem, and the indices are then used unmapped.
    int *orig_to_red = nullptr;
    if (user && (status = crush_column_maps(user, &orig_to_red, nullptr)) != 0) return status;
    const int cols = user ? user->data->cols : info->node->data->cols;
    for (int k = 0; k < count; ++k)
        if (indices[k] < 0 || indices[k] >= cols) return QVRERR_INDEX_RANGE;
    for (int k = 0; k < count; ++k)
        if (kinds[k] != 'L' && kinds[k] != 'U' && kinds[k] != 'B')
            return err_print(env, Err::BadBoundSense, k + 1);
    if (!*changes) *changes = node_bcl_create(&status);
    if (status) return status;
    node_bcl_clear(*changes);
    // Continuous columns that sets or extension constraints branch on keep their changes.
    const char *ctype = info->ctype;
    auto branched_on = [&](int r) {
        if (!ctype || ctype[r] != 'C') return true;
        const SosData *sos = info->sos;
        // beg[count] is the end of the last set, so this one loop scans the members of all sets.
        for (int m = 0; sos && m < sos->beg[sos->count]; ++m)
            if (sos->ind[m] == r) return true;
        return refers_to_column(info->lin, r);
    };
    for (int k = 0; k < count && !status; ++k) {
        const int r = orig_to_red ? orig_to_red[indices[k]] : indices[k];
        const double v = values[k];
        if (r >= 0 && branched_on(r)) {
            status = append_change(changes, r, kinds[k], v);
            continue;
        }
        // A one-column row of the child, over the columns of the callback's view.
        const int j = indices[k];
        double one = 1.0, rhs = v;
        // 'B' becomes the equality x = v and 'U' the row x <= v. 'L' is negated below: x >= 4 is
        // passed as -x <= -4.
        int sense = kinds[k] == 'B' ? 'E' : 'L';
        if (kinds[k] == 'L') {
            one = -1.0;
            rhs = -v;
        }
        // Passes the unmapped index j, not r, because mcb_cut_add does the mapping itself. For a
        // removed column it turns -x <= -4 back into a lower bound of 4 in orig_changes.
        status = mcb_cut_add(env, info, 1, rhs, sense, &j, &one, nullptr, 0, rows, orig_changes);
    }
    return status;
}

// ---- Exported through the interface --------------------------------------------------------

int mcb_cut_callback_add(Environment *env, void *cbdata, int where, int count, double rhs,
                         int sense, const int *indices, const double *values, int local) {
    auto *info = static_cast<CallbackInfo *>(cbdata);
    if (where != QVR_CALLBACK_MIP_CUT || count < 0) return QVRERR_BAD_ARGUMENT;
    if (!info || !info->mip || !info->context || !info->node) return Err::NotMip;
    MipThread *t = thread_of(info);
    // Only a local cut needs the thread, whose store receives it; a global cut can do without and
    // takes its slot from info->thread.
    if (local && !t) return Err::NotMip;
    if (count > 0 && (!indices || !values)) return QVRERR_NULL_POINTER;
    CutPool *pool = info->context->cut_pool;
    if (!pool) return Err::NotMip;
    const int slot = t ? t->thread_index : info->thread;
    // Before the first node is processed a local cut is valid everywhere.
    if (!local || t->nodes_done == 0)
        return mcb_cut_add(env, info, count, rhs, sense, indices, values, pool, slot, nullptr,
                           nullptr);
    // The thread's store may still be null here; mcb_cut_add creates it at the first local cut.
    return mcb_cut_add(env, info, count, rhs, sense, indices, values, nullptr, slot,
                       &t->cut_store, nullptr);
}

int mcb_branch_child(Environment *env, void *cbdata, int, double estimate, int bounds,
                     const int *columns, const char *kinds, const int *values, int rows,
                     int nonzeros, const double *rhs, const char *senses, const int *begins,
                     const int *indices, const double *coefs, void *handle, int *seqnum) {
    // Stays -1 on every failure; the number is written only once the whole child is built.
    if (seqnum) *seqnum = -1;
    auto *info = static_cast<CallbackInfo *>(cbdata);
    MipThread *t = info ? thread_of(info) : nullptr;
    if (!t || !info->context || !info->node) return Err::NotMip;
    if (bounds < 0 || rows < 0 || nonzeros < 0) return QVRERR_BAD_ARGUMENT;
    if (bounds > 0 && (!columns || !kinds || !values)) return QVRERR_NULL_POINTER;
    if (rows > 0 && (!rhs || !senses || !begins || !indices || !coefs))
        return QVRERR_NULL_POINTER;
    // A thread holds at most two user children at a time, in slots 0 and 1.
    if (t->user_child_count >= 2) return QVRERR_CALLBACK;
    const int at = t->user_child_count;
    int status = 0;
    if (at >= t->user_child_capacity) {
        status = br_array_grow(&t->user_children, &t->user_child_capacity, at + 1);
        if (status) return status;
    }
    // Taken after the growth above, which may move the array.
    BranchRecord *child = &t->user_children[at];
    // A number already held by the slot is reused. It has to be read before br_set rewrites the
    // record.
    const int number = child->seqnum >= 0 ? child->seqnum : node_next_seqnum(t);
    ++t->user_child_count;
    br_set(child, 'X', -1, -1, 0.0, number, t->node_objective, 0.0);
    br_set_estimate(child, estimate);
    br_set_user_handle(child, handle);
    node_bcl_clear(child->implied);
    // Created before the bounds are processed, since they may add rows too and would otherwise
    // start a store of the small default size.
    if (!child->local_rows)
        status = cut_store_create(std::max(rows, 1), std::max(nonzeros, 1), &child->local_rows);
    if (!status)
        status = mcb_branch_bounds(env, info, bounds, columns, kinds, values, &child->bounds,
                                   &child->local_rows, &child->orig_bounds);
    // begins holds starts only, and the last row ends at nonzeros: with begins {0, 2} and nonzeros
    // 5, the rows cover entries 0-1 and 2-4.
    for (int i = 0; i < rows && !status; ++i) {
        const int first = begins[i];
        const int last = i + 1 < rows ? begins[i + 1] : nonzeros;
        // Keeps each row's slice inside the index and coefficient arrays before pointers into them
        // are formed.
        if (first < 0 || last < first || last > nonzeros) {
            status = QVRERR_BAD_ARGUMENT;
            break;
        }
        status = mcb_cut_add(env, info, last - first, rhs[i], senses[i], indices + first,
                             coefs + first, nullptr, 0, &child->local_rows,
                             &child->orig_bounds);
    }
    if (seqnum && !status) *seqnum = number;
    return status;
}
