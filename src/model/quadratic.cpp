// The quadratic objective's storage: freeing, growing and scaling the Q matrix, and the
// neutral objective factor of a KKT problem before its own scaling.
#include "model/quadratic.h"

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"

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

int qp_grow_q(Problem *lp, int col_capacity, int nz) {
    if (!lp->qp || !lp->qp->q) return 0;
    QMatrix *q = lp->qp->q;
    if (col_capacity > q->col_capacity) {
        int old = q->col_capacity;
        if (!realloc_array(&q->list, col_capacity) || !realloc_array(&q->list_pos, col_capacity) ||
            !realloc_array(&q->diag, col_capacity) || !realloc_array(&q->beg, col_capacity) ||
            !realloc_array(&q->cnt, col_capacity))
            return QVRERR_NO_MEMORY;
        for (int j = old; j < col_capacity; ++j) {
            q->list_pos[j] = -1;
            q->diag[j] = 0.0;
            q->beg[j] = 0;
            q->cnt[j] = 0;
        }
        q->col_capacity = col_capacity;
    }
    if (nz > q->nz_capacity) {
        if (!realloc_array(&q->ind, nz) || !realloc_array(&q->val, nz)) return QVRERR_NO_MEMORY;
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

QpData *qp_alloc_empty() {
    QpData *qp = alloc_zeroed<QpData>(1);
    QMatrix *q = alloc_zeroed<QMatrix>(1);
    if (!qp || !q) {
        mem_free(&qp);
        mem_free(&q);
        return nullptr;
    }
    qp->q = q;
    return qp;
}
