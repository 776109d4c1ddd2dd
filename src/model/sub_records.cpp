// Life of the records that hang off a problem: start, solution state, simplex work, factor,
// infeasibility result and protected columns.
#include <cstring>

#include "analysis/iis.h"
#include "env/env.h"
#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "model/model.h"

int lp_new_start(Problem *lp) {
    lp_free_start(lp);
    lp->start = alloc_zeroed<StartInfo>(1);
    return lp->start ? 0 : 1001;
}

void lp_free_start(Problem *lp) {
    if (!lp || !lp->start) return;
    StartInfo *s = lp->start;
    mem_free(&s->cstat);
    mem_free(&s->rstat);
    mem_free(&s->x);
    mem_free(&s->slack);
    mem_free(&s->dj);
    mem_free(&s->pi);
    mem_free(&s->extra_col_a);
    mem_free(&s->extra_col_b);
    mem_free(&s->extra_row);
    mem_free(&s->pnorm_col);
    mem_free(&s->pnorm_row);
    mem_free(&s->dnorm);
    mem_free(&s->dnorm_head);
    mem_free(&lp->start);
}

void lp_free_solution(Problem *lp) {
    if (!lp || !lp->solution) return;
    SolutionState *s = lp->solution;
    svec_list_free(&s->psb_list);
    svec_list_free(&s->dsb_list);
    mem_free_and_null(&s->extra_block);
    mem_free_and_null(&s->arrays);
    mem_free(&lp->solution);
}

void lp_solution_values_stale(Problem *lp) {
    if (lp && lp->solution) lp->solution->values_current = 0;
}

void lp_solution_basis_stale(Problem *lp) {
    if (lp && lp->solution) lp->solution->basis_valid = 0;
}

void lp_clear_status(Problem *lp) {
    if (lp_is_valid(lp)) lp->status = 0;
}

void lp_free_simplex_work(Problem *lp) {
    if (!lp || !lp->work) return;
    SimplexWork *w = lp->work;
    mem_free(&w->int_work_a);
    mem_free(&w->int_work_b);
    for (double *&a : w->dbl_work) mem_free(&a);
    mem_free(&w->col_flags);
    mem_free(&w->row_work);
    mem_free(&w->fixed_row_work);
    mem_free(&w->fixed_cols);
    mem_free(&w->fixed_obj);
    mem_free(&w->fixed_bound);
    svec_indexed_free(&w->row_vector);
    mem_free(&lp->work);
}

void lp_work_invalidate_counts(Problem *lp) {
    if (lp && lp->work) lp->work->counts_valid = 0;
}

void lp_work_invalidate_aux(Problem *lp) {
    if (lp && lp->work) lp->work->fixed_list_valid = 0;
}

void lp_reset_factor(Problem *lp) {
    if (lp && lp->factor) lu_factor_reset(lp->factor);
}

void lp_free_factor(Problem *lp) {
    if (lp) lu_factor_destroy(&lp->factor);
}

void lp_free_iis(Problem *lp) {
    if (!lp || !lp->iis) return;
    IisRecord *r = lp->iis;
    mem_free(&r->rows);
    mem_free(&r->cols);
    mem_free(&r->row_status);
    mem_free(&r->col_status);
    mem_free(&lp->iis);
}

void lp_free_protected(Problem *lp) {
    if (!lp || !lp->protected_cols) return;
    mem_free(&lp->protected_cols->cols);
    mem_free(&lp->protected_cols);
}

template <class T> static int copy_present(T **dst, const T *src, int n) {
    if (!src) return 0;
    *dst = alloc_array<T>(n);
    if (!*dst) return 1001;
    std::memcpy(*dst, src, sizeof(T) * (n > 0 ? n : 1));
    return 0;
}

int lp_copy_start(Environment *, Problem *src, Problem *dst) {
    if (!lp_is_valid(src) || !lp_is_valid(dst)) return 1009;
    if (!src->start) return 2007;
    const LpData *sd = src->data;
    const LpData *dd = dst->data;
    if (sd->rows != dd->rows || sd->cols != dd->cols) return 2008;
    // Both problems number their internal columns alike, so the stored arrays carry over
    // entry by entry up to the internal column and row counts.
    const StartInfo *s = src->start;
    StartInfo *t = alloc_zeroed<StartInfo>(1);
    if (!t) return 1001;
    int nc = sd->range_end, nr = sd->rows;
    int st = 0;
    auto grow_cols = [&](auto **p, const auto *q) {
        if (!st && q) {
            st = copy_present(p, q, nc);
            if (!st && dd->col_capacity > nc && !realloc_array(p, dd->col_capacity)) st = 1001;
        }
    };
    auto grow_rows = [&](auto **p, const auto *q) {
        if (!st && q) {
            st = copy_present(p, q, nr);
            if (!st && dd->row_capacity > nr && !realloc_array(p, dd->row_capacity)) st = 1001;
        }
    };
    grow_cols(&t->cstat, s->cstat);
    grow_rows(&t->rstat, s->rstat);
    grow_cols(&t->x, s->x);
    grow_rows(&t->slack, s->slack);
    grow_cols(&t->dj, s->dj);
    grow_rows(&t->pi, s->pi);
    grow_cols(&t->pnorm_col, s->pnorm_col);
    grow_rows(&t->pnorm_row, s->pnorm_row);
    grow_rows(&t->dnorm, s->dnorm);
    grow_rows(&t->dnorm_head, s->dnorm_head);
    t->pnorm_count = s->pnorm_count;
    t->dnorm_count = s->dnorm_count;
    Problem holder{};
    holder.start = t;
    if (st) {
        lp_free_start(&holder);
        return st;
    }
    lp_free_start(dst);
    dst->start = t;
    return 0;
}
