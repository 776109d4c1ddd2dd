#include "simplex/simplex_view.h"

#include "simplex/lu_refactor.h"

void spx_view_refresh(Problem *lp) {
    if (!lp || !lp->work) return;
    SimplexView *v = &lp->work->view;
    v->data = lp->data;
    v->solution = lp->solution;
    v->work = lp->work;
    v->factor = lp->factor;
    v->rowmat = lp->rowmat;
    v->dual = lp->dual;
    v->primal = lp->primal;
    v->refactor = spx_refactor_for_method;
    v->owner = lp;
}

bool spx_view_current(const Problem *lp) {
    if (!lp || !lp->work) return false;
    const SimplexView *v = &lp->work->view;
    return v->data == lp->data && v->solution == lp->solution && v->work == lp->work &&
           v->factor == lp->factor && v->rowmat == lp->rowmat && v->dual == lp->dual &&
           v->primal == lp->primal && v->owner == lp;
}
