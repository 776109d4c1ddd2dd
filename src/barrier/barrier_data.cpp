// Making, refreshing and freeing the barrier's record of a problem.
#include <initializer_list>

#include "barrier/barrier.h"

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "linalg/chol_factor.h"
#include "model/model.h"
#include "model/quadratic.h"

namespace {

// Builds, refreshes and frees the barrier record that hangs on a problem. bar_create links a
// zeroed record to the problem's arrays and then lets bar_problem_setup derive the counts, bound
// classes and marks. bar_alloc_iterate and bar_alloc_work size their arrays from that view, so
// they must run after it. Because the records start zeroed, a half-built one holds either an owned
// array or NULL in each slot, and the ordinary free routines double as the cleanup after a failed
// allocation.
constexpr double kEmptyMerit = 1e75;

// Allocates each named array zeroed with its length; false when any failed (those made stay
// set, for the caller's free to release).
struct ArrayRequest {
    double **slot;
    int len;
};
// The loop goes on after a failure, so every listed slot is written before the result is returned.
bool alloc_doubles(std::initializer_list<ArrayRequest> list) {
    bool ok = true;
    for (const ArrayRequest &r : list) {
        *r.slot = alloc_zeroed<double>((size_t)r.len);
        ok = ok && *r.slot;
    }
    return ok;
}

// A point over N positions, with the upper arrays when upper is set. NULL when out of memory.
BarrierIterate *new_iterate(int npos, int ncols, bool upper) {
    BarrierIterate *it = alloc_zeroed<BarrierIterate>(1);
    if (!it) return nullptr;
    bool ok = alloc_doubles({{&it->x, npos}, {&it->y, npos}, {&it->z, npos}});
    // Without a finite upper bound s and w stay NULL, so code that reads them must test
    // bound-class bit 0 first.
    if (ok && upper) ok = alloc_doubles({{&it->s, ncols}, {&it->w, ncols}});
    if (!ok) {
        bar_free_iterate(&it);
        return nullptr;
    }
    // Residuals and dual vectors are divided by these two, so they start at the neutral 1.0
    // instead of the allocation's zero.
    it->tau = 1.0;
    it->dual_divisor = 1.0;
    return it;
}

// baralg 1 or 2 selects that homogeneous variant for plain and conic runs alike, while 0 leaves
// the choice to the problem: conic 1 gives variant 1, conic 0 gives variant 0.
int variant_of(int baralg, int conic) {
    switch (baralg) {
    case 1:
    case 2: return baralg;
    case 0: return conic ? 1 : 0;
    default: return 0;
    }
}

}  // namespace

// Only pointers and counts are copied, so the view must be linked again after the problem
// reallocates an array or changes its size. The derived fields are left alone; bar_problem_setup
// recomputes them.
void bar_link_problem(Problem *lp, BarrierData *bd) {
    const LpData *d = lp->data;
    BarrierProblem *bp = bd->problem;
    bp->m = d->rows;
    bp->objsen = d->objsen;
    bp->obj_constant = d->obj_offset;
    bp->obj = d->obj;
    bp->rhs = d->rhs;
    bp->sense = d->sense;
    bp->matbeg = d->matbeg;
    bp->matcnt = d->matcnt;
    bp->matind = d->matind;
    bp->matval = d->matval;
    bp->lb = d->lb;
    bp->ub = d->ub;
    // The flag is tested first because lp->qp is dereferenced here without a NULL check.
    bp->qdiag = lp_qp_has_diag_flag(lp) ? lp->qp->qmatrix->qdiag : nullptr;
    bp->n = d->cols;
    bp->nall = d->range_end;
    bp->matend = d->matend;
    lp->barrier = bd;
    bd->lp = lp;
}

void bar_unlink_problem(BarrierData *bd) {
    // The slot is cleared only while it still points at this record, so a different record hung on
    // the problem stays attached.
    if (bd->lp && bd->lp->barrier == bd) bd->lp->barrier = nullptr;
    bd->lp = nullptr;
}

// Works in two passes: the first counts, the second fills the arrays sized by those counts. With
// alloc 0 the existing arrays are written again, so neither nall nor the number of free columns
// may exceed what they were made for.
int bar_problem_setup(Environment *env, BarrierData *bd, int alloc) {
    BarrierProblem *bp = bd->problem;
    const int nall = bp->nall;
    long long nnz = 0;
    int classes = 0, nfree = 0;
    for (int j = 0; j < nall; ++j) {
        nnz += bp->matcnt[j];
        // For example, bounds of -1e20 and 5 set both bits (classes 3) without counting as free,
        // while bounds of 0 and 1e20 set neither bit.
        if (bp->ub[j] < 1e20) classes |= 1;
        if (bp->lb[j] != 0.0) classes |= 2;
        if (bp->lb[j] <= -1e20 && bp->ub[j] >= 1e20) ++nfree;
    }
    bp->nnz = (int)nnz;
    bp->bound_classes = classes;
    bp->nfree = nfree;
    bp->nthreads = thr_threads_for(env, THREADS_BARRIER);
    if (alloc) {
        bp->unit_col = alloc_array<int>((size_t)nall);
        bp->dense_mark = alloc_zeroed<int>((size_t)nall);
        if (nfree > 0) bp->free_cols = alloc_array<int>((size_t)nfree);
        // A NULL free_cols is a failure only when there are free columns. Arrays already made stay
        // on the view for the caller's bar_free.
        if (!bp->unit_col || !bp->dense_mark || (nfree > 0 && !bp->free_cols))
            return QVRERR_NO_MEMORY;
    }
    for (int j = 0, k = 0; j < nall; ++j) {
        int unit = 1;
        // The scan stops at the first coefficient other than 1.0: with values 1, 2, 1 the third is
        // not read.
        for (int e = bp->matbeg[j]; e < bp->matbeg[j] + bp->matcnt[j] && unit; ++e)
            unit = bp->matval[e] == 1.0;
        bp->unit_col[j] = unit;
        // This is the same test as in the counting pass, so k ends at nfree and the list is filled
        // exactly.
        if (bp->lb[j] <= -1e20 && bp->ub[j] >= 1e20) bp->free_cols[k++] = j;
    }
    return bar_cone_setup(bd->lp, bp);
}

// Linking overwrites lp->barrier without freeing what was there, so the caller must have released
// any earlier record.
int bar_create(Environment *env, Problem *lp, BarrierData **out) {
    *out = nullptr;
    BarrierData *bd = alloc_zeroed<BarrierData>(1);
    if (!bd) return QVRERR_NO_MEMORY;
    bd->problem = alloc_zeroed<BarrierProblem>(1);
    if (!bd->problem) {
        mem_free(&bd);
        return QVRERR_NO_MEMORY;
    }
    // The link comes first because the set-up reads the column count, bounds and matrix through
    // the view.
    bar_link_problem(lp, bd);
    int status = bar_problem_setup(env, bd, 1);
    if (status) {
        // By now the problem points at the record, so the full free is needed to clear its slot
        // too.
        bar_free(&bd);
        return QVRERR_NO_MEMORY;
    }
    *out = bd;
    return 0;
}

int bar_alloc_iterate(BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    bar_free_iterate(&bd->iterate);
    bd->iterate = new_iterate(bp->nall + bp->m, bp->nall, bp->bound_classes & 1);
    return bd->iterate ? 0 : QVRERR_NO_MEMORY;
}

int bar_alloc_work(Environment *env, BarrierData *bd, int conic) {
    const BarrierProblem *bp = bd->problem;
    const int npos = bp->nall + bp->m, ncols = bp->nall, m = bp->m;
    const bool upper = bp->bound_classes & 1;
    // The cone arrays live inside the work record and bar_free_work does not release them, so they
    // must go first.
    bar_cone_free_work_part(bd);
    bar_free_work(&bd->work);
    BarrierWork *w = alloc_zeroed<BarrierWork>(1);
    if (!w) return QVRERR_NO_MEMORY;
    bd->work = w;
    bool ok = alloc_doubles({{&w->dx, npos},       {&w->dy, npos},       {&w->dz, npos},
                             {&w->corr_xz, npos},  {&w->dx_best, npos},  {&w->dy_best, npos},
                             {&w->dz_best, npos},  {&w->rp, m},          {&w->rd, npos},
                             {&w->scratch1, npos}, {&w->scratch2, npos}, {&w->theta, npos},
                             {&w->av, npos},       {&w->rhs_ne, npos},   {&w->corrector, npos},
                             {&w->tau_sol1, npos}, {&w->tau_sol2, npos}});
    if (ok && upper)
        ok = alloc_doubles({{&w->ds, ncols},
                            {&w->dw, ncols},
                            {&w->corr_sw, ncols},
                            {&w->ds_best, ncols},
                            {&w->dw_best, ncols},
                            {&w->ru, ncols}});
    w->pos_mark = alloc_zeroed<int>((size_t)npos);
    w->safety.point = new_iterate(npos, ncols, upper);
    w->best.point = new_iterate(npos, ncols, upper);
    // One test covers all the allocations above, since bar_free_work copes with any mix of made
    // and NULL arrays.
    if (!ok || !w->pos_mark || !w->safety.point || !w->best.point) {
        bar_free_work(&bd->work);
        return QVRERR_NO_MEMORY;
    }
    for (BarrierSlot *slot : {&w->safety, &w->best}) {
        slot->iter = -1;
        slot->point->iter = -1;
        slot->merit = kEmptyMerit;
    }
    // Slots are reused modulo 20, so iteration 23 writes slot 3. The huge start value marks the
    // slots that no iteration has written yet.
    for (int k = 0; k < kBarrierHistory; ++k)
        w->hist_compl[k] = w->hist_gap[k] = w->hist_pinf[k] = w->hist_dinf[k] = kEmptyMerit;
    // These are running minima, so they start far above ordinary residuals.
    w->min_rp1 = w->min_rpinf = w->min_rd1 = w->min_rdinf = kEmptyMerit;
    w->pass_merit = kEmptyMerit;
    w->nthreads = bp->nthreads;
    w->variant = variant_of(run_bar(env)->baralg, conic);
    w->conic = conic;
    return 0;
}

int bar_dense_create(int count, int m, int nnz, DenseColumns **out) {
    DenseColumns *dc = alloc_zeroed<DenseColumns>(1);
    if (!dc) return QVRERR_NO_MEMORY;
    dc->count = count;
    dc->cols = alloc_array<int>((size_t)count);
    // Holds m + count + 1 entries, so 3 rows and 2 dense columns give 6. The cast makes the sum
    // run in size_t.
    dc->index = alloc_zeroed<int>((size_t)m + count + 1);
    dc->rowind = alloc_array<int>((size_t)nnz);
    dc->val = alloc_array<double>((size_t)nnz);
    if (!dc->cols || !dc->index || !dc->rowind || !dc->val) {
        bar_dense_free(&dc);
        return QVRERR_NO_MEMORY;
    }
    *out = dc;
    return 0;
}

void bar_dense_free(DenseColumns **dense) {
    if (!*dense) return;
    mem_free(&(*dense)->cols);
    mem_free(&(*dense)->index);
    mem_free(&(*dense)->rowind);
    mem_free(&(*dense)->val);
    mem_free(dense);
}

void bar_free_iterate(BarrierIterate **it) {
    if (!*it) return;
    for (double **a : {&(*it)->x, &(*it)->y, &(*it)->z, &(*it)->s, &(*it)->w}) mem_free(a);
    mem_free(it);
}

// Callers release the cone part beforehand; once the record is gone its cone pointers are lost.
void bar_free_work(BarrierWork **work) {
    BarrierWork *w = *work;
    if (!w) return;
    for (double **a : {&w->dx, &w->ds, &w->dy, &w->dz, &w->dw, &w->corr_xz, &w->corr_sw,
                       &w->dx_best, &w->ds_best, &w->dy_best, &w->dz_best, &w->dw_best, &w->rp,
                       &w->rd, &w->ru, &w->scratch1, &w->scratch2, &w->theta, &w->av,
                       &w->rhs_ne, &w->corrector, &w->tau_sol1, &w->tau_sol2, &w->buffer})
        mem_free(a);
    mem_free(&w->pos_mark);
    bar_free_iterate(&w->safety.point);
    bar_free_iterate(&w->best.point);
    mem_free(work);
}

// The problem's own arrays, such as obj and matval, are only borrowed and so are not freed here.
// The cone lists are released separately by bar_cone_free_problem_part.
void bar_free_view(BarrierProblem **bp) {
    BarrierProblem *p = *bp;
    if (!p) return;
    mem_free(&p->unit_col);
    mem_free(&p->dense_mark);
    mem_free(&p->free_cols);
    BarrierRowCopy &rc = p->rowcopy;
    mem_free(&rc.rowbeg);
    mem_free(&rc.colind);
    mem_free(&rc.colpos);
    mem_free(&rc.val);
    mem_free(&rc.unit_row);
    mem_free(bp);
}

// Each cone part is freed before the record that holds its pointers, and the unlink comes before
// the last free because it reads b->lp.
void bar_free(BarrierData **bd) {
    BarrierData *b = *bd;
    if (!b) return;
    bar_cone_free_work_part(b);
    bar_free_work(&b->work);
    bar_free_iterate(&b->iterate);
    chol_factor_free(&b->factor);
    bar_dense_free(&b->dense);
    if (b->problem) bar_cone_free_problem_part(b->problem);
    bar_free_view(&b->problem);
    bar_unlink_problem(b);
    mem_free(bd);
}

void bar_free_from_problem(Problem *lp) {
    if (!lp_is_valid(lp) || !lp->barrier) return;
    BarrierData *bd = lp->barrier;
    bd->lp = lp;   // the slot is cleared however the record was made
    // bd is a local copy, so lp->barrier is cleared by the unlink inside bar_free and not by the
    // final mem_free.
    bar_free(&bd);
}
