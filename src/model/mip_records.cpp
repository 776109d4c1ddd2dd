// Freeing and copying the MIP records of the model data, the row pools' small services and
// the greatest common divisor the MIP steps share.
#include "model/mip_records.h"

#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/lin_container.h"
#include "model/model.h"

// Each pass either reduces a modulo b or swaps the two, so the arguments may come in either order.
// For 12 and 18: swap to (18, 12), reduce to (6, 12), swap to (12, 6), reduce to (0, 6), swap to
// (6, 0), return 6.
int mip_gcd(int a, int b) {
    while (b > 0) {
        if (a >= b) {
            a %= b;
        } else {
            // The swap also ends the loop: it moves a zero remainder into b and the divisor into
            // a.
            const int t = a;
            a = b;
            b = t;
        }
    }
    return a;
}

void mip_free_user_cuts(Problem *lp) {
    if (lp_is_valid(lp)) mip_rowpool_free(&lp->data->user_cuts);
}

// A lazy constraint can cut off a stored solution, so dropping the pool counts as a change of
// rows; dropping user cuts announces nothing.
void mip_free_lazy_constraints(Environment *env, Problem *lp) {
    // Without a pool no rows go away, so no change is announced.
    if (lp_is_valid(lp) && lp->data->lazy_constraints) {
        mip_rowpool_free(&lp->data->lazy_constraints);
        lp_note_change(env, lp, ChangeCode::RowRangeDeleted);
    }
}

// The arrays go before the record, which holds the only pointers to them used here.
void sos_free(SosData **sos) {
    if (!sos || !*sos) return;
    mem_free(&(*sos)->type);
    mem_free(&(*sos)->priority);
    mem_free(&(*sos)->beg);
    mem_free(&(*sos)->ind);
    mem_free(&(*sos)->wt);
    mem_free(sos);
}

// Leaves lp->mip alone: the priority order and the MIP start go with mip_data_release.
void mip_data_free_problem_part(Environment *env, Problem *lp) {
    if (!lp || !lp->data) return;
    LpData *d = lp->data;
    sos_free(&d->sos);
    // The rows and columns the extension constraints added stay: they are the model's now.
    lin_container_free(env ? env : lp->env, &d->lin);
    mip_rowpool_free(&d->user_cuts);
    mip_rowpool_free(&d->lazy_constraints);
    mem_free(&d->ctype);
    // The count must drop together with the types, since a NULL ctype reads as all columns
    // continuous.
    d->num_noncontinuous = 0;
}

// The order and the start do not count, being the model's own records.
bool mip_data_holds_engine_records(const Problem *lp) {
    const MipData *m = lp->mip;
    return m && (m->context || m->thread || m->work || m->semicont);
}

// A context still set here would be lost with the record, so it must be freed before this call.
void mip_data_release(Problem *lp) {
    if (!lp || !lp->mip) return;
    MipData *m = lp->mip;
    mem_free(&m->thread);
    mem_free(&m->work);
    mip_order_free(&m->order);
    mip_start_free(&m->start);
    mem_free(&m->semicont);
    mem_free(&lp->mip);
}

void mip_order_free(PriorityOrder **order) {
    if (!order || !*order) return;
    mem_free(&(*order)->cols);
    mem_free(&(*order)->priority);
    mem_free(&(*order)->direction);
    mem_free(order);
}

void mip_start_free(MipStart **start) {
    if (!start || !*start) return;
    mem_free(&(*start)->cols);
    mem_free(&(*start)->values);
    mem_free(start);
}

int mip_rowpool_create(UserRowPool **pool) {
    *pool = alloc_zeroed<UserRowPool>(1);
    return *pool ? 0 : QVRERR_NO_MEMORY;
}

void mip_rowpool_free(UserRowPool **pool) {
    if (!pool || !*pool) return;
    mem_free(&(*pool)->rhs);
    mem_free(&(*pool)->sense);
    mem_free(&(*pool)->beg);
    mem_free(&(*pool)->ind);
    mem_free(&(*pool)->val);
    mem_free(pool);
}

int mip_rowpool_clone(const UserRowPool *src, UserRowPool **out) {
    *out = nullptr;
    if (!src) return 0;
    UserRowPool *p = alloc_zeroed<UserRowPool>(1);
    if (!p) return QVRERR_NO_MEMORY;
    const int r = src->rcnt, nz = src->nzcnt;
    p->rcnt = r;
    p->nzcnt = nz;
    p->rhs = alloc_array<double>(r);
    p->sense = alloc_array<char>(r);
    p->beg = alloc_array<int>(r);
    p->ind = alloc_array<int>(nz);
    p->val = alloc_array<double>(nz);
    if (!p->rhs || !p->sense || !p->beg || !p->ind || !p->val) {
        mip_rowpool_free(&p);
        return QVRERR_NO_MEMORY;
    }
    // A pool fresh from mip_rowpool_create has NULL arrays, which must not reach memcpy.
    if (r > 0) {
        std::memcpy(p->rhs, src->rhs, sizeof(double) * r);
        std::memcpy(p->sense, src->sense, r);
        std::memcpy(p->beg, src->beg, sizeof(int) * r);
    }
    if (nz > 0) {
        std::memcpy(p->ind, src->ind, sizeof(int) * nz);
        std::memcpy(p->val, src->val, sizeof(double) * nz);
    }
    *out = p;
    return 0;
}

char mip_rowpool_sense(const UserRowPool *pool, int row) { return pool->sense[row]; }

double mip_rowpool_violation(const UserRowPool *pool, const double *x, int row) {
    // beg has no closing entry, so the last row ends at nzcnt. With beg {0, 3} and nzcnt 5, row 0
    // holds entries 0 to 2 and row 1 entries 3 and 4.
    const int end = row + 1 < pool->rcnt ? pool->beg[row + 1] : pool->nzcnt;
    double activity = 0.0;
    for (int k = pool->beg[row]; k < end; ++k) activity += pool->val[k] * x[pool->ind[k]];
    // The sign must be read with the row's sense: activity 7 against right-hand side 5 gives 2,
    // which breaks an 'L' row but satisfies a 'G' row.
    return activity - pool->rhs[row];
}

int mip_ctype_alloc_continuous(Environment *, Problem *lp) {
    LpData *d = lp->data;
    char *ctype = alloc_array<char>(d->col_capacity);
    // The old types are still in place here, so a failed allocation leaves the problem unchanged.
    if (!ctype) return QVRERR_NO_MEMORY;
    std::memset(ctype, 'C', d->col_capacity);
    mem_free(&d->ctype);
    d->ctype = ctype;
    d->num_noncontinuous = 0;
    return 0;
}
