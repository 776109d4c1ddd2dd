#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/operations.h"
#include "qp/qp.h"

void qc_set_free_in_problem(Problem *lp) {
    if (lp) qc_set_free(&lp->qconstrs);
}

void qp_free_kkt(Environment *env, Problem *lp) {
    if (!lp || !lp->qp || !lp->qp->kkt) return;
    lp_free_problem(env, &lp->qp->kkt);
}

void qp_free_factor_of_problem(Problem *lp) {
    if (!lp_is_valid(lp) || !lp->qp) return;
    mem_free(&lp->qp->factor);
}

void qp_free_all(Environment *env, Problem *lp) {
    if (!lp || !lp->qp) return;
    qp_free_factor_of_problem(lp);
    qp_free_kkt(env, lp);
    qmatrix_free(&lp->qp->q);
    mem_free(&lp->qp);
}

void qp_free_kkt_info(Problem *lp) {
    if (lp) mem_free(&lp->kkt);
}

void qpx_free_work(Problem *lp) {
    if (lp) mem_free(&lp->qp_work);
}

void qp_kkt_changed(Environment *env, Problem *lp) {
    if (lp && lp->qp && lp->qp->kkt) lp_note_change(env, lp->qp->kkt, ChangeCode::StartInstalled);
}

void qp_kkt_bounds_stale(Problem *lp) {
    if (lp && lp->qp && lp->qp->kkt && lp->qp->kkt->kkt) lp->qp->kkt->kkt->bounds_current = 0;
}

template <class T> static bool copy_array(T **dst, const T *src, int n) {
    *dst = alloc_array<T>(n);
    if (!*dst) return false;
    if (n > 0) std::memcpy(*dst, src, sizeof(T) * n);
    return true;
}

int qp_clone_q(Environment *, Problem *dst, const Problem *src) {
    if (!src->qp || !src->qp->q) return 0;
    const QMatrix *s = src->qp->q;
    QpData *qp = qp_alloc_empty();
    if (!qp) return QVRERR_NO_MEMORY;
    QMatrix *q = qp->q;
    q->separable = s->separable;
    q->list_count = s->list_count;
    q->col_capacity = s->col_capacity;
    q->nz_capacity = s->nz_capacity;
    bool ok = copy_array(&q->list, s->list, s->col_capacity) &&
              copy_array(&q->list_pos, s->list_pos, s->col_capacity) &&
              copy_array(&q->diag, s->diag, s->col_capacity) &&
              copy_array(&q->beg, s->beg, s->col_capacity) &&
              copy_array(&q->cnt, s->cnt, s->col_capacity) &&
              copy_array(&q->ind, s->ind, s->nz_capacity) &&
              copy_array(&q->val, s->val, s->nz_capacity);
    if (!ok) {
        qmatrix_free(&qp->q);
        mem_free(&qp);
        return QVRERR_NO_MEMORY;
    }
    qp_free_all(nullptr, dst);
    dst->qp = qp;
    return 0;
}

int qc_set_clone(Environment *, Problem *dst, const Problem *src) {
    if (!src->qconstrs) return 0;
    QConstraintSet *set = nullptr;
    int status = qc_set_copy(src->qconstrs, &set);
    if (status) return status;
    qc_set_free(&dst->qconstrs);
    dst->qconstrs = set;
    return 0;
}
