// Preparation of the dual simplex state at every (re)entry of the main loop.
#include <cmath>

#include "linalg/simplex_code.h"
#include "simplex/lu_refactor.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "linalg/lu_factor.h"
#include "simplex/basis_change.h"
#include "simplex/dual_pricing.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"

// Brings the factor, costs, basic values, duals and phase up to date in that order before the main
// loop, each step building on the ones before it.
int dual_prepare_solution(Environment *env, Problem *lp) {
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    DualSimplexState *s = lp->dual;
    const bool iterated = sol->itcnt > 0;
    // After iterations a factor carrying updates is rebuilt too; a repaired basis counts as
    // success, and any other nonzero code is returned before the costs and duals are touched.
    if (!lp_has_factor(lp) || (iterated && lp->factor->update_count > 0)) {
        const int k = spx_refactor_basis(env, lp, &w->markowitz, w->singtol, iterated ? 1 : 0,
                                         nullptr);
        if (k != 0 && k != SPX_REPAIRED) return k;
    }
    if (!s->costs_current) dual_reset_reduced_costs(spx_view(lp));
    if (!sol->values_current) dual_load_basic_data(lp, lp->data->lb, lp->data->ub);
    dual_compute_duals(spx_view(lp), sol->dj, sol->pi);
    if (w->flip_boxed) dual_flip_boxed_columns(lp);
    dual_set_phase(lp, s->opt_tol, 1);
    return 0;
}
