// The pivot stability test on a problem's factor for the basis change its simplex work
// record holds.
#include "linalg/lu_update.h"
#include "model/problem.h"
#include "model/sub_records.h"
#include "model/svec_matrix.h"
#include "simplex/lu_refactor.h"
#include "simplex/simplex_work.h"

void spx_check_pivot(Problem *lp, double p, int discard, int *status) {
    PackedVector entering;
    svec_column_view(lp->data, lp->work->last_enter, &entering);
    lu_check_pivot_factor(lp->factor, lp->work->last_leave_slot, &entering, p, discard, status);
}
