// The postsolve of a problem with quadratic constraints, whose barrier solution carries
// primal values only: the reduced problem's x is mapped back through the postsolve stack and
// the problem's slacks and objective are computed from it.
#include <algorithm>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/changes.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "model/quadratic_value.h"
#include "model/sub_records.h"
#include "model/vectors.h"
#include "presolve/presolve.h"
#include "presolve/qc_conic.h"

int qc_postsolve_primal(Environment *, Problem *lp, int n) {
    const PresolveData *p = lp->presolve;
    const Problem *red = p ? p->reduced : nullptr;
    const LpData *d = lp->data;
    const double *prex = nullptr;
    if (red) {
        const SolutionState *rs = red->solution;
        if (!rs || !rs->x || !lp_has_solution(red)) return QVRERR_NO_SOLN;
        prex = rs->x;
    }
    const int width = std::max({n, d->range_end, lp_total_cols(lp), 1});
    double *x = alloc_zeroed<double>(static_cast<size_t>(width));
    double *slack = alloc_zeroed<double>(static_cast<size_t>(std::max(d->rows, 1)));
    if (!x || !slack) {
        mem_free(&x);
        mem_free(&slack);
        return QVRERR_NO_MEMORY;
    }
    int status = p ? uncrush_x(lp, x, prex) : 0;
    if (!status) {
        pre_slacks_from_x(lp, x, slack, 0);
        // A ranged row's range column holds its activity less its right-hand side.
        for (int j = d->cols; j < d->range_end; ++j) {
            const int r = d->matind[d->matbeg[j]];
            x[j] = slack[r];
            slack[r] = 0.0;
        }
        post_fold_slack_columns(1, d, nullptr, nullptr, x, slack, p ? p->col_state : nullptr,
                                d->rows);
        double obj = d->obj_offset;
        for (int j = 0; j < d->cols; ++j) obj += d->obj[j] * x[j];
        if (lp_has_qobj(lp)) obj += qp_quad_objective(lp, x);
        SolutionState *sol = lp->solution;
        if (sol) {
            sol->objval = obj;
            if (sol->slack) std::copy_n(slack, d->rows, sol->slack);
            if (sol->x) std::copy_n(x, d->range_end, sol->x);
            const SolutionState *rs = red ? red->solution : nullptr;
            sol->primal_feasible = !red ? 1 : rs ? rs->primal_feasible : 0;
            sol->dual_feasible = !red ? 1 : rs ? rs->dual_feasible : 0;
            sol->itcnt = 0;
            sol->bar_itcnt = 0;
        }
    }
    mem_free(&x);
    mem_free(&slack);
    return status;
}
