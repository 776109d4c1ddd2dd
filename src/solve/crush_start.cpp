// Carrying a caller's start over to the presolved copy before a simplex run on it: the start's
// primal and dual values are crushed onto the reduced problem and installed there. A start
// that holds only a basis first gets the values that basis determines: the primal values for
// the primal simplex, the duals for the dual simplex.
#include <algorithm>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/changes.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/start.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"
#include "simplex/dual_simplex.h"
#include "simplex/primal_state.h"
#include "solve/problem_life.h"
#include "solve/solve.h"

int start_values_from_basis(Environment *env, Problem *lp, CrushKind kind) {
    const bool primal = kind == CRUSH_PRIMAL;
    const LpData *d = lp->data;
    const StartInfo *st = lp->start;
    const int n = d->cols, m = d->rows;
    int status = 0;
    // The basis is factored on a copy of the model, so that neither the problem's derived
    // records nor its presolved copy change: a run asked to stop at its start installs the
    // basis and computes the values it determines without iterating.
    Problem *copy = lp_clone(env, lp, &status);
    double *values = alloc_array<double>(std::max(primal ? n : m, 1));
    const LpSettings *ps = run_lp(env);
    if (!copy || !values) {
        status = status ? status : QVRERR_NO_MEMORY;
        goto done;
    }
    status = lp_install_start(env, copy, st->cstat, st->rstat, nullptr, nullptr, nullptr,
                              nullptr, START_CALLER);
    if (status) goto done;
    {
        // The run installs the basis: it starts from it.
        RunOptions from_basis = run_options_current(env);
        from_basis.lp.advind = 1;
        RunScope scope(env, &from_basis);
        double markowitz = ps->epmrk;
        int again = 1;
        const SimplexRunArgs args{.start_time = timer_elapsed(env),
                                  .pricing_kind = primal ? ps->ppriind : ps->dpriind,
                                  .markowitz = &markowitz,
                                  .stop_at_start = 1,
                                  .resolve_allowed = &again};
        if (primal)
            status = solve_run_primal_simplex(env, copy, args, solve_zero_objective_solve);
        else
            status = solve_run_dual_simplex(env, copy, args);
    }
    if (status) goto done;
    status = lp_solution(env, copy, nullptr, nullptr, primal ? values : nullptr,
                         primal ? nullptr : values, nullptr, nullptr);
    if (status) goto done;
    // A fresh start that holds only the values.
    status = lp_install_start(env, lp, nullptr, nullptr, primal ? values : nullptr,
                              nullptr, nullptr, primal ? nullptr : values, START_POSTSOLVE);
done:
    solve_free_problem(env, &copy);
    mem_free(&values);
    return status;
}

int crush_start(Environment *env, Problem *lp, CrushKind kind) {
    PresolveData *p = lp->presolve;
    if (!p || !p->reduced || !lp->start) return 0;
    lp_unscale(env, lp);
    if (!lp_start_has_primal(lp) && !lp_start_has_dual(lp)) {
        if (!lp_start_has_basis(lp)) return 0;
        int status = start_values_from_basis(env, lp, kind);
        if (status) return status;
    }
    Problem *red = p->reduced;
    const LpData *d = lp->data;
    const int rn = lp_total_cols(red), rm = lp_total_rows(red);
    const bool primal = lp_start_has_primal(lp), dual = lp_start_has_dual(lp);
    // The start in the caller's conventions, crushed and installed the same way.
    double *x = alloc_zeroed<double>(std::max(d->cols, 1));
    double *pi = alloc_zeroed<double>(std::max(d->rows, 1));
    double *block = alloc_zeroed<double>(std::max(rn + rm, 1));
    double *xr = primal ? block : nullptr, *pir = dual ? block + rn : nullptr;
    int status = 0;
    if (!x || !pi || !block) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    lp_start_user_values(lp, primal ? x : nullptr, nullptr, nullptr, dual ? pi : nullptr);
    if (primal) status = -std::abs(err_finish(env, crush_x(lp, x, xr)));
    if (!status && dual) status = -std::abs(err_finish(env, crush_pi(lp, pi, pir)));
    if (!status) {
        status = lp_install_start(env, red, nullptr, nullptr, xr, nullptr, nullptr, pir,
                                  START_CALLER);
        if (status) status = -std::abs(err_finish(env, status));
    }
done:
    mem_free(&x);
    mem_free(&pi);
    mem_free(&block);
    return status;
}

bool solve_crush_user_start(Environment *env, Problem *lp, CrushKind kind) {
    const LpSettings *ps = run_lp(env);
    const PresolveData *p = lp->presolve;
    if (!p || !p->reduced || ps->advind != 2 || ps->predual > 0) return true;
    const bool values = kind == CRUSH_PRIMAL ? lp_start_has_primal(lp) : lp_start_has_dual(lp);
    const Problem *red = p->reduced;
    if (!(lp_start_has_basis(lp) || values) || lp_start_has_basis(red) ||
        (kind == CRUSH_PRIMAL ? lp_start_has_primal(red) : lp_start_has_dual(red)))
        return true;
    if (crush_start(env, lp, kind) == 0) return true;
    pre_free(env, lp);
    return false;
}
