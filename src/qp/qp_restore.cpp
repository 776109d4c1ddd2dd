// The undoing of the temporary changes that strong branching makes to a problem: the bounds of
// the columns it moved out of the run, the right-hand side and the objective offset.
#include <algorithm>

#include "model/model.h"
#include "model/sub_records.h"
#include "qp/qp.h"
#include "simplex/simplex_work.h"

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
