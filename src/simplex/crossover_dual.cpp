// Dual crossover: the dual moves first drive the nonzero reduced costs of the basic variables
// (the dual superbasic rows of the starting basis) to zero, by pushes or exchanges; with the
// duals so fixed, a primal superbasic set is chosen from the start values and the primal
// moves push it to bounds. The basic variables that then keep a nonzero reduced cost become
// the dual superbasic rows the dual simplex removes with its clean-up.
#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "simplex/crossover.h"
#include "simplex/dual_iteration.h"
#include "simplex/dual_state.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/row_matrix.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

// The primal superbasic list is emptied when the dual crossover ends, and the dual simplex
// prices a status-3 column as a free one at zero. A column the primal moves parked (a push
// blocked both ways, or a start value beyond a bound that no push can move back) would keep
// status 3 without its value: between finite bounds, or with one finite bound, it goes to its
// bound (the lower one when finite, as for the columns the moves never listed); only a free
// column stays at status 3, where zero is a value it may take.
void park_on_bounds(Problem *lp) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const IndexedList &list = sol->psb_list;
    for (int k = 0; k < list.length; ++k) {
        const int j = list.items[k];
        if (sol->cstat[j] != BS_FREE) continue;
        if (j >= d->range_end || d->lb[j] > -kInfBound)
            sol->cstat[j] = BS_LOWER;
        else if (d->ub[j] < kInfBound)
            sol->cstat[j] = BS_UPPER;
    }
}

}  // namespace

int xover_dual(Environment *env, Problem *lp, double xover_start, double run_start,
               int *stopped) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    DualSimplexState *ds = lp->dual;
    const int method = sol->method;
    if (run_lp(env)->simdisplay)
        msg_print(env->chan_results, "\nDual crossover.\n");
    spx_tol_decrease_fine(&ds->opt_tol);
    ds->dual_tol = ds->opt_tol;
    XoverWork x;
    x.costs = ds->cost;
    int status = 0;
    bool detached = false;
    if (xover_work_open(&x, env, lp, false, d->lb, d->ub, d->rhs)) {
        const int repairs = w->sing_repairs;
        xover_start_reduced_costs(lp, x.R);
        status = rowmat_build(lp);
        if (!status) status = xover_dual_setup(&x, 0);
        x.repairs_seen = w->sing_repairs;
        bool go = !status && w->sing_repairs == repairs;
        if (go) {
            status = xover_dmoves(&x, xover_start, run_start, stopped);
            go = !status && lp->status == SOLSTAT_NONE && w->sing_repairs == repairs;
        }
        if (go) {
            // The duals reached, with the listed rows' values, become the start duals.
            if (lp->factor->update_count > 0)
                status = dual_refactor(env, lp);
            else
                lu_btran_dense(lp->factor, sol->pi, sol->basics->basic_cost);
            go = !status;
        }
        if (go) {
            xover_store_dual_point(lp);
            xover_start_reduced_costs(lp, x.R);
            rowmat_free(lp);
            status = primal_state_init(env, lp);
            go = !status;
        }
        if (go) {
            PrimalSimplexState *ps = lp->primal;
            spx_ratio_set_primal_tol(ps->ratio, env, lp);
            std::copy(d->lb, d->lb + d->range_end, ps->work_lb);
            std::copy(d->ub, d->ub + d->range_end, ps->work_ub);
            std::copy(d->rhs, d->rhs + d->rows, ps->work_rhs);
            x.lower = ps->work_lb;
            x.upper = ps->work_ub;
            x.rhs = ps->work_rhs;
            status = xover_dual_to_primal(&x, 0, ds->cost);
            x.repairs_seen = w->sing_repairs;
            go = !status;
        }
        if (go) {
            lp->dual = nullptr;
            spx_view_refresh(lp);
            detached = true;
            svec_list_clear(&sol->dsb_list);
            sol->dsb_list.removed = 0;
            status = xover_pmoves(&x, xover_start, run_start, stopped);
            go = !status && lp->status == SOLSTAT_NONE;
        }
        if (go && lp->factor->update_count > 0) {
            status = xover_basic_values(&x, 1);
            go = !status;
        }
        if (go) park_on_bounds(lp);
        if (go) {
            if (w->sing_repairs != repairs) xover_start_reduced_costs(lp, x.R);
            status = xover_dual_list_rebuild(lp, x.R, 2e-10);
            if (!status) std::copy(lp->start->pi, lp->start->pi + d->rows, sol->pi);
        }
    }
    if (detached) {
        lp->dual = ds;
        spx_view_refresh(lp);
    }
    rowmat_free(lp);
    primal_state_free(lp);
    xover_work_close(&x, &sol->psb_list, *stopped, method);
    // The dual simplex goes on with its row copy of the basis crossover reached.
    if (!status && !*stopped) status = rowmat_build(lp);
    return status;
}
