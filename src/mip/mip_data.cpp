#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "model/model.h"

int mip_lp_has_incumbent(const Problem *lp) {
    return lp && lp->mip && lp->mip->context && inc_exists(lp->mip->context->incumbent);
}

void mip_context_free(Environment *, Problem *lp) {
    if (!lp_is_valid(lp) || !lp->mip || !lp->mip->context) return;
    mip_context_release(&lp->mip->context);
}

void mip_data_free(Environment *env, Problem *lp) {
    if (!lp_is_valid(lp) || !lp->mip) return;
    MipData *m = lp->mip;
    mip_context_free(env, lp);
    mem_free(&m->threads);
    mem_free(&m->work);
    if (m->order) {
        mem_free(&m->order->cols);
        mem_free(&m->order->priority);
        mem_free(&m->order->direction);
        mem_free(&m->order);
    }
    if (m->start) {
        mem_free(&m->start->cols);
        mem_free(&m->start->values);
        mem_free(&m->start);
    }
    mem_free(&m->semicont);
    mem_free(&lp->mip);
}

void sos_free(SosData **sos) {
    if (!*sos) return;
    mem_free(&(*sos)->type);
    mem_free(&(*sos)->beg);
    mem_free(&(*sos)->ind);
    mem_free(&(*sos)->wt);
    mem_free(sos);
}

void mip_data_free_problem_part(Environment *, Problem *lp) {
    if (!lp || !lp->data) return;
    LpData *d = lp->data;
    sos_free(&d->sos);
    mem_free(&d->lin);
    mem_free(&d->user_cuts);
    mem_free(&d->lazy_constraints);
    mem_free(&d->ctype);
    d->num_noncontinuous = 0;
}

static int sos_clone(const SosData *src, SosData **out) {
    SosData *s = alloc_zeroed<SosData>(1);
    if (!s) return QVRERR_NO_MEMORY;
    int n = src->count, nz = src->beg[src->count];
    s->count = n;
    s->type = alloc_array<char>(n);
    s->beg = alloc_array<int>(n + 1);
    s->ind = alloc_array<int>(nz);
    s->wt = alloc_array<double>(nz);
    if (!s->type || !s->beg || !s->ind || !s->wt) {
        sos_free(&s);
        return QVRERR_NO_MEMORY;
    }
    std::memcpy(s->type, src->type, n);
    std::memcpy(s->beg, src->beg, sizeof(int) * (n + 1));
    std::memcpy(s->ind, src->ind, sizeof(int) * nz);
    std::memcpy(s->wt, src->wt, sizeof(double) * nz);
    *out = s;
    return 0;
}

int mip_clone_data(Environment *, Problem *dst, const Problem *src) {
    const LpData *s = src->data;
    LpData *d = dst->data;
    if (s->ctype) {
        char *ctype = alloc_array<char>(d->col_capacity);
        if (!ctype) return QVRERR_NO_MEMORY;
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
    return 0;
}

int mip_ctype_alloc_continuous(Environment *, Problem *lp) {
    LpData *d = lp->data;
    char *ctype = alloc_array<char>(d->col_capacity);
    if (!ctype) return QVRERR_NO_MEMORY;
    std::memset(ctype, 'C', d->col_capacity);
    mem_free(&d->ctype);
    d->ctype = ctype;
    d->num_noncontinuous = 0;
    return 0;
}
