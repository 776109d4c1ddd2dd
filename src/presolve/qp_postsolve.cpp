// The postsolve of a QP presolved with its Q separated: the reduced problem's values, the stack
// replayed for values alone, and the duals of the quadratic columns from the original Q.
#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "model/quadratic_value.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"

namespace {

// (Q x)_j over the stored column j of Q.
double q_times_x(const QMatrix *q, int j, const double *x) {
    if (q->separable || !q->qbeg) return q->qdiag[j] * x[j];
    double s = 0.0;
    for (int e = q->qbeg[j], end = e + q->qcnt[j]; e < end; ++e) s += q->qval[e] * x[q->qind[e]];
    return s;
}

}  // namespace

int qp_postsolve(Environment *env, Problem *lp, int rows, int cols, const int *row_map,
                 const int *col_state) {
    const PresolveData *p = lp->presolve;
    const LpData *d = lp->data;
    Problem *red = p->reduced;
    // The presolve spaces hold the original rows and columns and those the separation added.
    const int m = std::max(rows, d->rows), n = std::max(cols, d->range_end);
    double *x = alloc_zeroed<double>(std::max(n, 1));
    double *dj = alloc_zeroed<double>(std::max(n, 1));
    double *slack = alloc_zeroed<double>(std::max(m, 1));
    double *pi = alloc_zeroed<double>(std::max(m, 1));
    int *cstat = alloc_array<int>(std::max(n, 1));   // written by the replay, never read
    int *rstat = alloc_array<int>(std::max(m, 1));
    PostReducedValues rv;
    const bool ok = x && dj && slack && pi && cstat && rstat && (!red || rv.alloc(red));
    int status = 0;
    if (!ok) {
        msg_print(env->chan_error, "%s", err_text_format(env, Err::UnpresolveQpSolnMemory));
        status = QVRERR_NO_MEMORY;
    } else {
        std::fill(cstat, cstat + n, -1);
        std::fill(rstat, rstat + m, -1);
        // A reduced solve without values leaves the replay to start from zeros.
        if (red && rv.fetch(env, red) == 0)
            post_map_values(col_state, row_map, p->obj_sense, n, m, x, pi, slack, dj, rv.x,
                            rv.pi, rv.slack, rv.dj);
        post_undo_stack(env, lp, rstat, cstat, x, slack, pi, dj, 1);
        post_fold_slack_columns(1, d, rstat, cstat, x, slack, col_state, d->rows);
        const QMatrix *q = lp->qp->qmatrix;
        const double sigma = p->obj_sense;
        for (int t = 0; t < q->nqcols; ++t) {
            const int j = q->qcols[t];
            double s = 0.0;
            for (int e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e)
                s += d->matval[e] * pi[d->matind[e]];
            dj[j] = sigma * (d->obj[j] + q_times_x(q, j, x)) - s;
        }
        SolutionState *sol = lp->solution;
        if (sol) {
            double obj = d->obj_offset + qp_quad_objective(lp, x);
            for (int j = 0; j < d->cols; ++j) obj += d->obj[j] * x[j];
            sol->objval = obj;
            if (sol->slack) std::copy(slack, slack + d->rows, sol->slack);
            if (sol->pi) std::copy(pi, pi + d->rows, sol->pi);
            if (sol->x) std::copy(x, x + d->range_end, sol->x);
            if (sol->dj) std::copy(dj, dj + d->range_end, sol->dj);
            const SolutionState *rs = red ? red->solution : nullptr;
            sol->primal_feasible = !red ? 1 : rs ? rs->primal_feasible : 0;
            sol->dual_feasible = !red ? 1 : rs ? rs->dual_feasible : 0;
        }
    }
    mem_free(&x);
    mem_free(&dj);
    mem_free(&slack);
    mem_free(&pi);
    mem_free(&cstat);
    mem_free(&rstat);
    return status;
}
