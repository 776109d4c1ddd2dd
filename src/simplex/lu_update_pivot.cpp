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
#include "simplex/qp_work.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"

// Solve cost weight per iteration of the cost model: 10.0 for a primal run on exact
// steepest-edge norms, 12.0 for a dual run that keeps no standard pricer and whose
// steepest-edge pricer updates exactly, else 20.0.
double spx_iteration_weight(const SimplexView *view) {
    const int kind = view->primal ? view->primal->pricing_kind : PPRICE_PARTIAL;
    if (view->primal && view->solution && view->solution->method == SOLN_PRIMAL &&
        (kind == PPRICE_STEEPEST || kind == PPRICE_STEEPEST_SLACK))
        return 10.0;
    const DualSimplexState *s = view->dual;
    if (!view->primal && s && !s->std_pricer && s->se && s->se->mode == 0) return 12.0;
    return 20.0;
}

static int column_count(const SimplexView *view, int j) {
    if (j < 0) return 0;
    PackedVector col{};
    svec_column_view(view->data, j, &col);
    return col.length;
}

int spx_refactor_for_method(Environment *env, Problem *lp) {
    // A KKT program refactors through the QP simplex, which repairs a singular basis from its
    // checkpoint instead of by slacks.
    if (lp->qp_work && lp->qp_work->refactor) return lp->qp_work->refactor(env, lp);
    if (lp->dual && lp->solution && lp->solution->method == SOLN_DUAL)
        return dual_refactor(env, lp);
    SimplexWork *w = lp->work;
    int st = spx_refactor_basis(env, lp, &w->markowitz, w->singtol, 1, nullptr);
    if (st == SPX_REPAIRED && lp->dual) {
        dual_reset_reduced_costs(spx_view(lp));
        dual_load_basic_data(lp, lp->data->lb, lp->data->ub);
    }
    return st;
}

int spx_update_after_pivot(Environment *env, const SimplexView *view) {
    LuFactor *f = view->factor;
    SimplexWork *w = view->work;
    LpData *d = view->data;
    const int a = w->last_leave_slot;
    const int q = w->last_enter;
    int result = 0;

    lu_btran_unit_upper(f, a, nullptr);
    if (f->spike.length == 0) {
        PackedVector col{};
        svec_column_view(view->data, q, &col);
        lu_ftran_lower_spike(f, &col);
    }
    const int matrix_coefs = d->cols > 0 ? d->matend[d->cols - 1] : 0;
    if (lu_update_cost_check(f, a, column_count(view, q), column_count(view, w->last_leave),
                             matrix_coefs, spx_iteration_weight(view))) {
        result = view->refactor(env, view->owner);
    } else {
        const double alpha = w->row_vector.values[a];
        FactorSizing *sizing = view->factor_sizing;
        int core = lu_update_core(f, a, alpha, &sizing->u_spare_room, &sizing->rfile_mult);
        sizing->eta_entry_room = f->etas.entry_capacity;
        if (core == 1) {
            result = view->refactor(env, view->owner);
        } else if (view->dual && view->dual->weights) {
            spx_weights_after_pivot(view->dual->weights, d, w, view->dual->rho.length);
        }
    }
    f->row_cache_index = -1;
    f->row_cache.length = 0;
    f->spike.length = 0;
    return result;
}
