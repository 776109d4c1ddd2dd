// Small routines shared by the model-change exports: index checks that always run, counts
// including pending items, and the status repair after a bound becomes infinite.
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/changes.h"
#include "model/engine_ops.h"
#include "model/model.h"
#include "model/validate.h"

int lp_datacheck_on(const Environment *env) { return run_lp(env)->datacheck != 0; }

int lp_check_index_range(Environment *env, char kind, int dim, int n, const int *indices) {
    for (int k = 0; k < n; ++k)
        if (indices[k] < 0 || indices[k] >= dim) return lp_index_fault(env, kind, indices[k]);
    return 0;
}

int lp_pending_cols(const Problem *lp) {
    const PendingCache *c = lp->data->cache;
    return c ? c->col_count : 0;
}

int lp_total_cols(const Problem *lp) { return lp->data->cols + lp_pending_cols(lp); }

int lp_total_rows(const Problem *lp) {
    const PendingCache *c = lp->data->cache;
    return lp->data->rows + (c ? c->row_count : 0);
}

void lp_presolved_mark_stale(Problem *lp) { lp_engine_ops().presolved_mark_stale(lp); }

void lp_drop_scaling_if_empty(Environment *env, Problem *lp) {
    const LpData *d = lp->data;
    for (int j = 0; j < d->cols; ++j)
        if (d->matcnt[j] > 0) return;
    lp_unscale(env, lp);
    lp_drop_scaling(lp);
}

void lp_repair_status(int *status, const LpData *d, int j) {
    const bool lo_inf = d->lb[j] <= -kInfBound, up_inf = d->ub[j] >= kInfBound;
    int &s = status[j];
    if (lo_inf && up_inf)
        s = 3;
    else if (s == 0 && lo_inf)
        s = 2;
    else if ((s == 2 && up_inf) || (s == 3 && !lo_inf))
        s = 0;
    else if (s == 3 && !up_inf)
        s = 2;
}
