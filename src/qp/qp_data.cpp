#include <cstring>

#include "env/env.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/operations.h"
#include "qp/qp.h"

void qmatrix_free(QMatrix **q) {
    if (!*q) return;
    mem_free(&(*q)->list);
    mem_free(&(*q)->list_pos);
    mem_free(&(*q)->diag);
    mem_free(&(*q)->beg);
    mem_free(&(*q)->cnt);
    mem_free(&(*q)->ind);
    mem_free(&(*q)->val);
    mem_free(q);
}

void qc_set_free_in_problem(Problem *lp) {
    if (lp) mem_free(&lp->qconstrs);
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
    QpData *qp = alloc_zeroed<QpData>(1);
    QMatrix *q = alloc_zeroed<QMatrix>(1);
    if (!qp || !q) {
        mem_free(&qp);
        mem_free(&q);
        return 1001;
    }
    qp->q = q;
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
        return 1001;
    }
    qp_free_all(nullptr, dst);
    dst->qp = qp;
    return 0;
}

int qc_set_clone(Environment *, Problem *dst, const Problem *src) {
    if (!src->qconstrs) return 0;
    QConstraintSet *set = alloc_zeroed<QConstraintSet>(1);
    if (!set) return 1001;
    *set = *src->qconstrs;
    mem_free(&dst->qconstrs);
    dst->qconstrs = set;
    return 0;
}

int qp_grow_q(Problem *lp, int col_capacity, int nz) {
    if (!lp->qp || !lp->qp->q) return 0;
    QMatrix *q = lp->qp->q;
    if (col_capacity > q->col_capacity) {
        int old = q->col_capacity;
        if (!realloc_array(&q->list, col_capacity) || !realloc_array(&q->list_pos, col_capacity) ||
            !realloc_array(&q->diag, col_capacity) || !realloc_array(&q->beg, col_capacity) ||
            !realloc_array(&q->cnt, col_capacity))
            return 1001;
        for (int j = old; j < col_capacity; ++j) {
            q->list_pos[j] = -1;
            q->diag[j] = 0.0;
            q->beg[j] = 0;
            q->cnt[j] = 0;
        }
        q->col_capacity = col_capacity;
    }
    if (nz > q->nz_capacity) {
        if (!realloc_array(&q->ind, nz) || !realloc_array(&q->val, nz)) return 1001;
        q->nz_capacity = nz;
    }
    return 0;
}

int qp_kkt_scale(Problem *lp) {
    // The KKT problem keeps its data unscaled until its own scaling is built; the objective
    // factor stays neutral so that the offset is untouched.
    if (lp->kkt) {
        lp->kkt->saved_obj_factor = 1.0;
        lp->kkt->obj_factor = 1.0;
    }
    return 0;
}

static void qp_apply_factors(Problem *lp, const double *c, bool scale) {
    if (!lp->qp || !lp->qp->q || !c) return;
    QMatrix *q = lp->qp->q;
    int n = lp->data->cols < q->col_capacity ? lp->data->cols : q->col_capacity;
    for (int j = 0; j < n; ++j) {
        double f = c[j] * c[j];
        q->diag[j] = scale ? q->diag[j] / f : q->diag[j] * f;
        if (q->separable) continue;
        for (int k = q->beg[j], e = q->beg[j] + q->cnt[j]; k < e; ++k) {
            double g = c[j] * c[q->ind[k]];
            q->val[k] = scale ? q->val[k] / g : q->val[k] * g;
        }
    }
}

void qp_scale_q(Problem *lp, const double *col_factors) { qp_apply_factors(lp, col_factors, true); }

void qp_unscale_q(Problem *lp, const double *col_factors) {
    qp_apply_factors(lp, col_factors, false);
}
