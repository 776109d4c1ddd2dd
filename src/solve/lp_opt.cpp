// The optimiser entry points: the automatic method choice of the LP entry point and the
// hand-over of a problem to the worker that owns the chosen method. A method whose engine
// this build does not provide is refused with Err::BadMethod.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "model/model.h"
#include "simplex/adv_pivot.h"
#include "qovra.h"
#include "solve/bar_opt.h"
#include "solve/qp_opt.h"
#include "solve/sifting.h"
#include "solve/solve.h"
#include "solve/problem_changes.h"

namespace {

// 0 automatic (by threads), else LPMETHOD; 0 or the unreported code.
int spx_choose_lp_method(Environment *env, Problem *lp, int *method) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!lp_resolve_handle(&lp)) return QVRERR_NO_PROBLEM;
    const int status = solve_problem_make_current(env, lp);
    if (status) return status;
    const LpSettings *ps = run_lp(env);
    *method = ps->lpmethod;
    if (*method != LPMETHOD_AUTO) return 0;
    // A basis to start from decides by its primal feasibility: the primal simplex keeps it,
    // the dual repairs it. A failed check leaves the choice to the dual, unreported.
    if (ps->advind && lp_start_has_basis(lp)) {
        int infeasible = kApiNone;
        if (spx_check_pfeas(env, lp, &infeasible) == 0 && infeasible == kApiNone)
            *method = LPMETHOD_PRIMAL;
        else
            *method = LPMETHOD_DUAL;
        return 0;
    }
    *method = thr_threads_for(env, 1) <= 1 ? LPMETHOD_DUAL : LPMETHOD_CONCURRENT;
    return 0;
}

}   // namespace

int solve_dual_opt(Environment *env, Problem *lp) {
    if (lp_is_qp(lp)) return qpx_optimize(env, lp, 2, 0);
    return dual_opt_worker(env, lp);
}

int solve_primal_opt(Environment *env, Problem *lp) {
    if (lp_is_qp(lp)) return qpx_optimize(env, lp, 1, 0);
    return primal_opt_worker(env, lp);
}

int solve_hyb_net_opt(Environment *env, Problem *lp, int method) {
    if (lp_is_qp(lp)) return solve_hybnet_qp(env, lp, method);
    return net_hybrid_optimize(env, lp, method);
}

int solve_lp_opt(Environment *env, Problem *lp) {
    int method = LPMETHOD_AUTO;
    int status = spx_choose_lp_method(env, lp, &method);
    if (status) {
        // Bad handles go back unreported; a failure to apply the pending additions (out of
        // memory) is reported here once, as the workers report theirs: the chooser ran
        // before any worker could.
        if (status != QVRERR_NO_ENVIRONMENT && status != QVRERR_NO_PROBLEM)
            err_report(env, &status);
        return status;
    }
    switch (method) {
    case LPMETHOD_DUAL:
        return solve_dual_opt(env, lp);
    case LPMETHOD_PRIMAL:
        return solve_primal_opt(env, lp);
    case LPMETHOD_NETWORK:
        return solve_hyb_net_opt(env, lp, 'd');
    case LPMETHOD_BARRIER:
        return bar_optimize(env, lp, 0);
    case LPMETHOD_SIFTING:
        return sift_opt(env, lp);
    case LPMETHOD_CONCURRENT:
        return conc_setup(env, lp);
    default:
        return 0;
    }
}

int solve_qp_opt(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    switch (run_lp(env)->qpmethod) {
    case LPMETHOD_AUTO:
    case LPMETHOD_BARRIER:
        return bar_optimize(env, lp, 0);
    case LPMETHOD_PRIMAL:
        return solve_primal_opt(env, lp);
    case LPMETHOD_DUAL:
        return solve_dual_opt(env, lp);
    case LPMETHOD_NETWORK:
        return solve_hyb_net_opt(env, lp, 'p');
    case LPMETHOD_SIFTING:
        return sift_opt(env, lp);
    case LPMETHOD_CONCURRENT:
        return conc_setup(env, lp);
    default:
        return 0;
    }
}
