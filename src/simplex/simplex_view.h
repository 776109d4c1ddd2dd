// The view of a problem's records that the simplex components take (SimplexView, declared
// with the work record in model/sub_records.h): the one a run keeps in its work record, and
// its refresh.
#pragma once
#include <cassert>

#include "model/problem.h"
#include "model/sub_records.h"

// Fills the work record's view from the problem's records, with the method's refactorisation
// as its hook. The simplex calls it where it makes or frees the row-wise copy or a simplex
// state, or sets records aside and back, and where it makes the work record (the model keeps
// the view's other pointers in step); nothing without a work record.
void spx_view_refresh(Problem *lp);

// True when the problem has a work record whose view holds the problem's present records.
bool spx_view_current(const Problem *lp);

// The view of the problem's run, made with its records; the problem has a work record. Debug
// builds check that no record was made anew since without a refresh.
inline SimplexView *spx_view(Problem *lp) {
#ifndef NDEBUG
    assert(spx_view_current(lp) && "the simplex view holds stale records");
#endif
    return &lp->work->view;
}
