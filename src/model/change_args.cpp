// Small routines shared by the model-change exports: index checks that always run, counts
// including pending items, and the status repair after a bound becomes infinite.
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/basis_status.h"
#include "model/changes.h"
#include "model/model.h"
#include "model/validate.h"

int lp_datacheck_on(const Environment *env) { return run_lp(env)->datacheck != 0; }

int lp_check_index_range(Environment *env, char kind, int dim, int n, const int *indices) {
    // Stops at the first bad index. With n equal to 0 the list is not read, and with dim equal to
    // 0 any index is rejected.
    for (int k = 0; k < n; ++k)
        if (indices[k] < 0 || indices[k] >= dim) return lp_index_fault(env, kind, indices[k]);
    return 0;
}

int lp_pending_cols(const Problem *lp) {
    const PendingCache *c = lp->data->cache;
    return c ? c->col_count : 0;
}

// Pending columns are numbered after the stored ones: with 10 stored and 3 pending, the total is
// 13 and indices 10 to 12 lie in the cache.
int lp_total_cols(const Problem *lp) { return lp->data->cols + lp_pending_cols(lp); }

int lp_total_rows(const Problem *lp) {
    const PendingCache *c = lp->data->cache;
    return lp->data->rows + (c ? c->row_count : 0);
}

void lp_presolved_mark_stale(Problem *lp) {
    if (lp->presolve) lp->stale_records |= STALE_PRESOLVED;
}

void lp_drop_scaling_if_empty(Environment *env, Problem *lp) {
    const LpData *d = lp->data;
    // One non-empty column is enough to keep the scaling; a model without columns loses it.
    for (int j = 0; j < d->cols; ++j)
        if (d->matcnt[j] > 0) return;
    lp_unscale(env, lp);
    lp_drop_scaling(lp);
}

// Column j must be non-basic, since a basic column with two infinite bounds would be overwritten
// with BS_FREE. For example, BS_LOWER with bounds -infinity and 5 becomes BS_UPPER, and BS_FREE
// with a finite lower bound becomes BS_LOWER.
void lp_repair_status(int *status, const LpData *d, int j) {
    const bool lo_inf = d->lb[j] <= -kInfBound, up_inf = d->ub[j] >= kInfBound;
    int &s = status[j];
    if (lo_inf && up_inf)
        s = BS_FREE;
    else if (s == BS_LOWER && lo_inf)
        s = BS_UPPER;
    else if ((s == BS_UPPER && up_inf) || (s == BS_FREE && !lo_inf))
        s = BS_LOWER;
    else if (s == BS_FREE && !up_inf)
        s = BS_UPPER;
}
