// The view of a problem's records that the simplex components take (SimplexView, declared
// with the problem in model/problem.h): the problem's own, and its refresh.
#pragma once
#include "model/problem.h"
#include "model/sub_records.h"

// Points the problem's view at its present records, with the method's refactorisation as its
// hook. The simplex calls it where it makes or frees the row-wise copy or a simplex state, or
// sets records aside and puts them back, and where it opens a run's records; the model keeps
// the view's other pointers in step (lp_sync_simplex_view).
void spx_view_refresh(Problem *lp);
// Records in Problem::simplex_phase1 whether a simplex state sits in its phase 1, for the
// model's solution queries (the duals of a phase 1 keep the optimiser's sign). The refresh
// above does it too; a change of a state's phase calls it.
void spx_note_phase(Problem *lp);

// True when the problem's view holds the problem's present records: a check for tests (and
// for a developer hunting a record made anew without the view following it).
bool spx_view_current(const Problem *lp);

// The problem's view, kept in step with its records.
inline SimplexView *spx_view(Problem *lp) { return &lp->simplex_view; }
inline const SimplexView *spx_view(const Problem *lp) { return &lp->simplex_view; }
