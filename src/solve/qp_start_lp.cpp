// The LP "qstart" that gives the QP simplex a starting basis (solve/qp_start_lp.h).
#include "solve/qp_start_lp.h"

#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/model.h"
#include "model/operations.h"
#include "solve/problem_life.h"
#include "solve/solve.h"

namespace {

constexpr int kNoBasisFile = 2099999999;   // BASINTERVAL that never writes the basis file

}  // namespace

int qpx_starting_basis(Environment *env, Problem *qp, int hybrid) {
    // Unscaling comes before anything is read from the QP, so the matrix, bounds and right-hand
    // sides copied below are in the QP's own units.
    lp_unscale(env, qp);
    const LpData *d = qp->data;
    const LpSettings *s = run_lp(env);
    // Decided from the caller's CRAIND, before the copied options force it to 1; hybrid overrides
    // it. With a zero objective every feasible point is optimal, so the run only has to reach
    // feasibility.
    const bool feasibility = s->craind == 1 && !hybrid;
    // Sizes are at least 1, so a QP without rows or columns does not ask for an empty block whose
    // null result would read as out of memory.
    double *zero = feasibility ? alloc_zeroed<double>(std::max(d->cols, 1)) : nullptr;
    int *cstat = alloc_array<int>(std::max(d->cols, 1));
    int *rstat = alloc_array<int>(std::max(d->rows, 1));
    int status = 0;
    Problem *start = nullptr;
    if ((feasibility && !zero) || !cstat || !rstat) status = QVRERR_NO_MEMORY;
    if (!status) start = solve_create_problem(env, &status, "qstart");
    // Q is left out. Columns and rows keep the QP's order, which lets the basis go back index by
    // index.
    if (!status)
        status = lp_copy_lp_with_names(env, start, d->cols, d->rows, d->objsen,
                                       feasibility ? zero : d->obj, d->rhs, d->sense, d->matbeg,
                                       d->matcnt, d->matind, d->matval, d->lb, d->ub, d->rngval,
                                       nullptr, nullptr);
    if (!status) {
        RunOptions options = run_options_current(env);
        options.lp.craind = 1;
        options.lp.xxxind = 0;
        options.lp.basinterval = kNoBasisFile;
        options.lp.preind = 0;
        // The changed options hold only within this block; the basis calls below run under the
        // caller's again.
        RunScope scope(env, &options);
        if (hybrid) {
            if (s->simdisplay)
                msg_print(env->chan_results, "\nUsing network simplex to compute a starting basis.\n");
            status = solve_hyb_net_opt(env, start, 'p');
        } else {
            if (s->simdisplay)
                msg_print(env->chan_results, "\nUsing LP solver to compute a starting basis.\n");
            status = s->lpmethod == LPMETHOD_AUTO || s->lpmethod == LPMETHOD_PRIMAL
                         ? solve_primal_opt(env, start)
                         : solve_lp_opt(env, start);
        }
    }
    // Only the return code is tested, not the solution status: a start need not be optimal.
    if (!status) status = lp_get_base(env, start, cstat, rstat);
    if (!status) status = lp_copy_base(env, qp, cstat, rstat);
    // Failures also arrive here, with start still null if an allocation failed.
    solve_free_problem(env, &start);
    mem_free(&zero);
    mem_free(&cstat);
    mem_free(&rstat);
    return status;
}
