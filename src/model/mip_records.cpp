#include "model/mip_records.h"

#include "env/memory.h"
#include "model/model.h"

// The user-cut and lazy-constraint pools are freed with the data block; these exports drop
// them earlier. A missing pool or problem is not an error.
void mip_free_user_cuts(Problem *lp) {
    if (lp_is_valid(lp)) mem_free(&lp->data->user_cuts);
}

void mip_free_lazy_constraints(Environment *env, Problem *lp) {
    if (lp_is_valid(lp)) {
        if (lp->data->lazy_constraints) {
            mem_free(&lp->data->lazy_constraints);
            lp_note_change(env, lp, ChangeCode::RowRangeDeleted);
        }
    }
}
