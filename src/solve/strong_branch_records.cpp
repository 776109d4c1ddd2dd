// The records of the basis that strong-branching trials start from: detached from the problem
// for the trials, copied into the trial records before each trial, and put back at the end.
// Shared by the trials of linear and of quadratic node problems.
#include <algorithm>

#include "env/error_codes.h"
#include "linalg/lu_factor.h"
#include "linalg/indexed_list.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "solve/problem_changes.h"
#include "solve/strong_branch_shared.h"

// Ownership of the solution and factor moves by pointer into SbSavedBasis, so trials overwrite
// only the fresh pair left in the problem. The copy functions write into that fresh pair and
// therefore belong between detach and attach. A failed detach still leaves the detached flag set,
// so the caller must attach on that path too.
int sb_detach_basis(Environment *env, Problem *lp, SbSavedBasis *b) {
    b->sizing = lp->factor_sizing;
    b->solution = lp->solution;
    b->factor = lp->factor;
    lp->solution = nullptr;
    lp->factor = nullptr;
    b->detached = true;
    int k = spx_ensure_solution(lp, SOLN_DUAL);
    if (!k) k = lp_setup_factor(env, lp);
    spx_view_refresh(lp);
    return k;
}

void sb_attach_basis(Problem *lp, SbSavedBasis *b) {
    // Without this test a second call would free the records just put back and then reinstall the
    // dangling pointers.
    if (!b->detached) return;
    lp_free_factor(lp);
    lp_free_solution(lp);
    lp->solution = b->solution;
    lp->factor = b->factor;
    spx_view_refresh(lp);
    lp->factor_sizing = b->sizing;
    b->detached = false;
}

void sb_copy_saved_solution(Problem *lp, const SolutionState *o) {
    const LpData *d = lp->data;
    SolutionState *s = lp->solution;
    // Statuses and reduced costs are indexed by internal column, artificial slacks included; the
    // other arrays by row or basis position.
    const int n = d->artificial_end, m = d->rows;
    std::copy(o->cstat, o->cstat + n, s->cstat);
    std::copy(o->dj, o->dj + n, s->dj);
    std::copy(o->head, o->head + m, s->head);
    std::copy(o->xb, o->xb + m, s->xb);
    std::copy(o->pi, o->pi + m, s->pi);
    std::copy(o->basics->basic_cost, o->basics->basic_cost + m, s->basics->basic_cost);
    std::copy(o->basics->basic_lower, o->basics->basic_lower + m, s->basics->basic_lower);
    std::copy(o->basics->basic_upper, o->basics->basic_upper + m, s->basics->basic_upper);
    svec_list_clear(&s->psb_list);
    svec_list_clear(&s->dsb_list);
    s->method = SOLN_DUAL;
    s->basis_valid = 1;
    s->values_current = o->values_current;
    s->primal_feasible = o->primal_feasible;
    s->dual_feasible = o->dual_feasible;
    s->objval = o->objval;
    s->itcnt = s->phase1cnt = 0;
}

int sb_copy_saved_factor(Environment *env, Problem *lp, const LuFactor *saved) {
    // Cleared ahead of every return, so the previous trial's status cannot pass for this one's.
    lp->status = SOLSTAT_NONE;
    if (!saved || !lp->factor) {
        lp_reset_factor(lp);
        return 0;
    }
    // A copy rather than a shared pointer: the trial's pivots change its own factor, and the next
    // trial needs the saved one unchanged.
    if (lu_factor_copy(lp->factor, saved) != 0) {
        solve_note_change_now(env, lp, ChangeCode::StrongBranchingEnded);
        return QVRERR_NO_MEMORY;
    }
    return 0;
}
