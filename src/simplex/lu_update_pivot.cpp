// The factor's side of a simplex basis change: the update of the factor for the new basis
// column, or a refactorisation when the running cost model or the storage says it is cheaper.
#include <cmath>

#include "env/env.h"
#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "simplex/lu_refactor.h"
#include "linalg/lu_solve.h"
#include "linalg/lu_update.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"
#include "model/svec_matrix.h"
#include "simplex/dual_iteration.h"
#include "simplex/dual_pricing.h"
#include "simplex/basis_change.h"
#include "simplex/dual_state.h"
#include "simplex/pricing_weights.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"

// Solve cost weight per iteration of the cost model: 10.0 for a primal run on exact
// steepest-edge norms, 12.0 for a dual run that keeps no standard pricer and whose
// steepest-edge pricer updates exactly, else 20.0.
double lu_iteration_weight(const Problem *lp) {
    const int kind = lp->primal ? lp->primal->pricing_kind : PPRICE_PARTIAL;
    if (lp->primal && lp->solution && lp->solution->method == SOLN_PRIMAL &&
        (kind == PPRICE_STEEPEST || kind == PPRICE_STEEPEST_SLACK))
        return 10.0;
    const DualSimplexState *s = lp->dual;
    if (!lp->primal && s && !s->std_pricer && s->se && s->se->mode == 0) return 12.0;
    return 20.0;
}

static int column_count(const Problem *lp, int j) {
    if (j < 0) return 0;
    PackedVector col{};
    svec_column_view(lp, j, &col);
    return col.length;
}

int spx_refactor_for_method(Environment *env, Problem *lp) {
    if (lp->dual && lp->solution && lp->solution->method == SOLN_DUAL)
        return dual_refactor(env, lp);
    SimplexWork *w = lp->work;
    int st = lu_refactor_basis(env, lp, &w->markowitz, w->singtol, 1, nullptr);
    if (st == SPX_REPAIRED && lp->dual) {
        dual_reset_reduced_costs(spx_view(lp));
        dual_load_basic_data(lp, lp->data->lb, lp->data->ub);
    }
    return st;
}

int lu_update_after_pivot(Environment *env, Problem *lp) {
    LuFactor *f = lp->factor;
    SimplexWork *w = lp->work;
    LpData *d = lp->data;
    const int a = w->last_leave_slot;
    const int q = w->last_enter;
    int result = 0;

    lu_btran_unit_upper(f, a, nullptr);
    if (f->spike.length == 0) {
        PackedVector col{};
        svec_column_view(lp, q, &col);
        lu_ftran_lower_spike(f, &col);
    }
    const int matrix_coefs = d->cols > 0 ? d->matend[d->cols - 1] : 0;
    if (lu_update_cost_check(f, a, column_count(lp, q), column_count(lp, w->last_leave),
                             matrix_coefs, lu_iteration_weight(lp))) {
        result = spx_refactor_for_method(env, lp);
    } else {
        const double alpha = w->row_vector.values[a];
        int core = lu_update_core(f, a, alpha, &d->u_spare_room, &d->rfile_mult);
        d->eta_entry_room = f->etas.entry_capacity;
        if (core == 1) {
            result = spx_refactor_for_method(env, lp);
        } else if (lp->dual && lp->dual->weights) {
            spx_weights_after_pivot(lp->dual->weights, d, w, lp->dual->rho.length);
        }
    }
    f->row_cache_index = -1;
    f->row_cache.length = 0;
    f->spike.length = 0;
    return result;
}
