// Life of the simplex work record, the effects of model changes on it, and the column hooks
// of a bound change made in place.
#include "simplex/simplex_work.h"

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/operations.h"
#include "simplex/spx_columns.h"

int spx_work_alloc(Problem *lp, int dim, double markowitz) {
    spx_apply_work_effects(lp);
    SimplexWork *w = lp->work;
    if (w && w->dim != dim) {
        spx_work_free(lp);
        w = nullptr;
    }
    bool fresh = !w;
    if (fresh) {
        w = alloc_zeroed<SimplexWork>(1);   // counts, flags, tolerances 0 and arrays NULL
        if (!w) return QVRERR_NO_MEMORY;
        lp->work = w;
        const int m = lp->data->rows;
        w->row_work = alloc_array<double>(m);
        w->col_flags = alloc_zeroed<int>(lp->data->slack_end);
        w->row_counts = alloc_array<int>(dim);
        const bool ok = w->row_work && w->col_flags && w->row_counts;
        if (!ok || svec_indexed_alloc(&w->row_vector, m)) {
            spx_work_free(lp);
            return QVRERR_NO_MEMORY;
        }
    }
    w->dim = dim;
    w->refactor_count = 0;
    w->sing_limit = w->sing_repairs = w->sing_fix_threshold = 0;
    w->phase2_rechecks = 0;
    w->last_enter = w->last_leave = w->last_leave_slot = -1;
    w->markowitz = markowitz;
    w->pivot_tol = 1e-8;
    w->row_vector.nnz = -1;   // treated as dense until its list is rebuilt
    lp_sync_simplex_view(lp);
    return 0;
}

void spx_work_free(Problem *lp) {
    if (!lp || !lp->work) return;
    SimplexWork *w = lp->work;
    mem_free(&w->row_counts);
    mem_free(&w->col_flags);
    mem_free(&w->row_work);
    mem_free(&w->fixed_row_work);
    mem_free(&w->fixed_cols);
    mem_free(&w->fixed_lb);
    mem_free(&w->fixed_ub);
    svec_indexed_free(&w->row_vector);
    mem_free(&lp->work);
    lp_sync_simplex_view(lp);
}

void spx_work_counts_stale(Problem *lp) {
    if (lp && lp->work) lp->work->counts_valid = 0;
}

void spx_work_fixed_list_stale(Problem *lp) {
    if (lp && lp->work) lp->work->fixed_list_valid = 0;
}

// The nonzero count after entries were removed in place: one per logical column, plus the
// entries of every column the classification does not hold fixed. The flags are those the
// count was kept by, so the result equals the count kept entry by entry.
static void recount_active_nnz(Problem *lp) {
    SimplexWork *w = lp->work;
    if (!w->counts_valid || !w->col_flags) return;
    const LpData *d = lp->data;
    const int *flags = w->col_flags;
    const int *matcnt = d->matcnt;
    int active = d->slack_end - d->range_end;
    for (int j = 0, e = d->range_end; j < e; ++j)
        if (flags[j] != CF_EXCLUDED) active += matcnt[j];
    w->active_nnz = active;
}

void spx_apply_work_effects(Problem *lp) {
    if (!lp) return;
    const unsigned e = lp->stale_records;
    constexpr unsigned kWorkBits =
            FREE_SIMPLEX_WORK | STALE_WORK_COUNTS | STALE_WORK_NNZ | STALE_FIXED_LIST;
    if (!(e & kWorkBits)) return;
    if (e & FREE_SIMPLEX_WORK) {
        spx_work_free(lp);
    } else if (lp->work) {
        if (e & STALE_WORK_COUNTS) spx_work_counts_stale(lp);
        else if (e & STALE_WORK_NNZ) recount_active_nnz(lp);
        if (e & STALE_FIXED_LIST) spx_work_fixed_list_stale(lp);
    }
    lp->stale_records &= ~kWorkBits;
}

// ---- Bound changes made in place ----------------------------------------------------------

namespace {

// The column leaves the classification counts before its bounds change.
void column_leaves(Problem *lp, int j) {
    SimplexWork *w = lp->work;
    if (!w || !w->counts_valid || !w->col_flags) return;
    const LpData *d = lp->data;
    if (w->col_flags[j] == CF_EXCLUDED) {
        w->active_nnz += d->matcnt[j];
        --w->fixed_count;
    }
    if (d->lb[j] <= -kInfBound && d->ub[j] >= kInfBound) --w->free_count;
    w->col_flags[j] = CF_PRICED;
}

// The column enters them again with its new bounds; bounds that contradict each other leave
// the counts to be made afresh, where the run reports them.
void column_enters(Problem *lp, int j) {
    SimplexWork *w = lp->work;
    if (!w || !w->counts_valid || !w->col_flags) return;
    const LpData *d = lp->data;
    double gap = d->ub[j] - d->lb[j];
    if (d->lb[j] <= -kInfBound && d->ub[j] >= kInfBound) {
        ++w->free_count;
    } else if (gap < 1e-10 && gap >= -1e-10) {
        w->col_flags[j] = CF_EXCLUDED;
        ++w->fixed_count;
        w->active_nnz -= d->matcnt[j];
    } else if (d->ub[j] < d->lb[j] - 1e-10) {
        w->counts_valid = 0;
    }
}

constexpr ColumnBoundHooks kColumnBoundHooks = {.leave = column_leaves, .enter = column_enters};

}  // namespace

const ColumnBoundHooks *spx_column_bound_hooks() { return &kColumnBoundHooks; }
