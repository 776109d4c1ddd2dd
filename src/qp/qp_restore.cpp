// The temporary changes that strong branching makes to a problem: the bounds of one column set
// with the column classification kept current, and their undoing (the bounds of the columns
// moved out of the run, the right-hand side and the objective offset).
#include <algorithm>

#include "model/model.h"
#include "model/sub_records.h"
#include "qp/qp.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

void qpx_restore_saved_state(Problem *lp, int count, const int *cols, const double *lb,
                             const double *ub, const double *rhs, double offset) {
    LpData *d = lp->data;
    for (int t = 0; t < count; ++t) {
        d->lb[cols[t]] = lb[t];
        d->ub[cols[t]] = ub[t];
    }
    std::copy(rhs, rhs + d->rows, d->rhs);
    if (SimplexWork *w = lp->work) {
        w->fixed_count = count;
        w->obj_const = 0.0;
    }
    d->obj_offset = offset;
}

void qpx_sb_set_bounds(Problem *lp, int j, double lb, double ub) {
    LpData *d = lp->data;
    if (j < 0 || j >= d->range_end) return;
    SimplexWork *w = lp->work;
    if (w && w->counts_valid) {
        int &flag = w->col_flags[j];
        if (flag == CF_EXCLUDED) {
            w->active_nnz += d->matcnt[j];
            --w->fixed_count;
            flag = CF_PRICED;
        } else if (d->lb[j] <= -kInfBound && d->ub[j] >= kInfBound) {
            --w->free_count;
        }
        if (lb <= -kInfBound && ub >= kInfBound) {
            ++w->free_count;
        } else if (ub - lb < 1e-10) {
            flag = CF_EXCLUDED;
            ++w->fixed_count;
            w->active_nnz -= d->matcnt[j];
        }
    }
    d->lb[j] = lb;
    d->ub[j] = ub;
}

