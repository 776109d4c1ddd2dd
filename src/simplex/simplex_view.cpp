/*
 * Keeps the SimplexView embedded in the problem and its phase-1 flag in step with the problem's
 * records, and compares the view's pointers with them.
 */
#include "simplex/simplex_view.h"

#include "simplex/lu_refactor.h"
#include "simplex/simplex_work.h"
#include "simplex/simplex_states.h"

void spx_view_refresh(Problem *lp) {
    if (!lp) return;
    lp_sync_simplex_view(lp);
    lp->simplex_view.refactor = spx_refactor_for_method;
    spx_note_phase(lp);
}

// spx_in_phase1 dereferences lp, so unlike the refresh this needs a non-null problem.
void spx_note_phase(Problem *lp) { lp->simplex_phase1 = spx_in_phase1(lp) ? 1 : 0; }

bool spx_view_current(const Problem *lp) {
    const SimplexView *v = &lp->simplex_view;
    return v->data == lp->data && v->solution == lp->solution && v->work == lp->work &&
           v->factor == lp->factor && v->factor_sizing == &lp->factor_sizing &&
           v->rowmat == lp->rowmat && v->dual == lp->dual &&
           v->primal == lp->primal && v->owner == lp;
}
