// The MipData record of a problem: creation, freeing slot by slot, the priority order's
// creator and the copy of a MIP's data into a clone.
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "ext/ext.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/semicont.h"
#include "model/mip_ops.h"
#include "model/model.h"

// Manages the MIP part of a problem: creating it empty, freeing it with its parts, and copying it
// into another problem. Creation first frees what was there before. Freeing takes the context
// first, while the problem still points to the MIP data through which the context is found.
// Cloning goes item by item, from column types and SOS sets to row pools, priority order and MIP
// start, and stops at the first failure without undoing the items already copied.
int mip_data_create(Environment *env, Problem *lp) {
    if (!lp_is_valid(lp)) return QVRERR_NULL_POINTER;
    mip_data_free(env, lp);
    lp->mip = alloc_zeroed<MipData>(1);
    return lp->mip ? 0 : QVRERR_NO_MEMORY;
}

void mip_data_free(Environment *env, Problem *lp) {
    if (!lp_is_valid(lp) || !lp->mip) return;
    MipData *m = lp->mip;
    mip_context_free(env, lp);
    mip_thread_free(&m->thread, lp->data->range_end);
    mip_work_free(&m->work);
    mip_order_free(&m->order);
    mip_start_free(&m->start);
    sc_state_free(&m->semicont);
    mem_free(&lp->mip);
}

int mip_order_create(PriorityOrder **order) {
    *order = alloc_zeroed<PriorityOrder>(1);
    return *order ? 0 : QVRERR_NO_MEMORY;
}

static int sos_clone(const SosData *src, SosData **out) {
    SosData *s = alloc_zeroed<SosData>(1);
    if (!s) return QVRERR_NO_MEMORY;
    // beg has count + 1 entries and the last one is the total number of members: sets of 3 and 2
    // members give beg 0, 3, 5 and nz 5. The new record starts zeroed, so sos_free finds NULL for
    // an array that could not be allocated.
    int n = src->count, nz = src->beg[src->count];
    s->count = n;
    s->type = alloc_array<char>(n);
    if (src->priority) s->priority = alloc_array<int>(n);
    s->beg = alloc_array<int>(n + 1);
    s->ind = alloc_array<int>(nz);
    s->wt = alloc_array<double>(nz);
    if (!s->type || (src->priority && !s->priority) || !s->beg || !s->ind || !s->wt) {
        sos_free(&s);
        return QVRERR_NO_MEMORY;
    }
    std::memcpy(s->type, src->type, n);
    if (src->priority) std::memcpy(s->priority, src->priority, sizeof(int) * n);
    std::memcpy(s->beg, src->beg, sizeof(int) * (n + 1));
    std::memcpy(s->ind, src->ind, sizeof(int) * nz);
    std::memcpy(s->wt, src->wt, sizeof(double) * nz);
    *out = s;
    return 0;
}

namespace {

// Copies n entries of an optional array; false only when an allocation failed.
template <class T> bool clone_entries(const T *from, int n, T **to) {
    *to = nullptr;
    if (!from) return true;
    // At least one entry is allocated, so that an array which is present but empty stays distinct
    // from an absent one.
    if (!(*to = alloc_array<T>(n > 0 ? n : 1))) return false;
    if (n > 0) std::memcpy(*to, from, sizeof(T) * n);
    return true;
}

// The priority order and the MIP start of a MIP are its data as much as its column types:
// a clone gets copies of both.
int clone_order_and_start(const Problem *src, Problem *dst) {
    const PriorityOrder *o = src->mip ? src->mip->order : nullptr;
    const MipStart *s = src->mip ? src->mip->start : nullptr;
    if (!o && !s) return 0;
    MipData *m = mip_data_ensure(dst);
    if (!m) return QVRERR_NO_MEMORY;
    if (o) {
        PriorityOrder *c = alloc_zeroed<PriorityOrder>(1);
        if (!c || !clone_entries(o->cols, o->count, &c->cols) ||
            !clone_entries(o->priority, o->count, &c->priority) ||
            !clone_entries(o->direction, o->count, &c->direction)) {
            mip_order_free(&c);
            return QVRERR_NO_MEMORY;
        }
        c->count = o->count;
        // The old order is freed only now that its replacement is complete, so a failed copy
        // leaves dst with the order it had.
        mip_order_free(&m->order);
        m->order = c;
    }
    if (s) {
        MipStart *c = alloc_zeroed<MipStart>(1);
        if (!c || !clone_entries(s->cols, s->count, &c->cols) ||
            !clone_entries(s->values, s->count, &c->values)) {
            mip_start_free(&c);
            return QVRERR_NO_MEMORY;
        }
        c->count = s->count;
        mip_start_free(&m->start);
        m->start = c;
    }
    return 0;
}

}  // namespace

int mip_clone_data(Environment *env, Problem *dst, const Problem *src) {
    const LpData *s = src->data;
    LpData *d = dst->data;
    if (s->ctype) {
        char *ctype = alloc_array<char>(d->col_capacity);
        if (!ctype) return QVRERR_NO_MEMORY;
        // The array spans the full column capacity, and slots past the copied columns are preset
        // to continuous: with 3 columns and room for 8, slots 3 to 7 hold 'C'. The capacity of dst
        // must not be below the column count of src.
        std::memset(ctype, 'C', d->col_capacity);
        std::memcpy(ctype, s->ctype, s->cols);
        mem_free(&d->ctype);
        d->ctype = ctype;
    }
    if (s->sos) {
        sos_free(&d->sos);
        int st = sos_clone(s->sos, &d->sos);
        if (st) return st;
    }
    if (lin_object_count(s->lin) > 0) {
        int st = lin_container_clone(env, dst, s->lin);
        if (st) return st;
    }
    // Unlike the SOS sets, which are replaced only when src has some, the pools of dst are dropped
    // in every case.
    mip_rowpool_free(&d->user_cuts);
    mip_rowpool_free(&d->lazy_constraints);
    int st = mip_rowpool_clone(s->user_cuts, &d->user_cuts);
    if (!st) st = mip_rowpool_clone(s->lazy_constraints, &d->lazy_constraints);
    if (!st && s->ctype) st = clone_order_and_start(src, dst);
    return st;
}
