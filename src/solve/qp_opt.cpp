// The QP optimiser behind the simplex entry points: the checks, the convexity test of the
// quadratic objective, the KKT program and the QP simplex on it, with one retry from scratch
// after a singular advanced start.
#include "solve/qp_opt.h"

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "model/sub_records.h"
#include "qp/qp.h"
#include "qp/qp_factor.h"
#include "qp/qp_kkt.h"
#include "qp/qp_simplex.h"
#include "solve/problem_changes.h"
#include "solve/qp_start_lp.h"
#include "solve/solve.h"

namespace {

constexpr double kNoTimeLimit = 1e74;   // time limits at or above this are none

// Node relaxations warn of a singular start as a displayed run does.
bool is_node_problem(const Problem *lp) {
    return lp->type == PROB_NODE_LP || lp->type == PROB_NODE_QP || lp->type == PROB_NODE_QCP;
}

// The kind checks, the later overriding the earlier: 0 or the unreported code.
int kind_check(const Problem *lp) {
    int status = 0;
    if (lp_is_mip(lp)) status = QVRERR_NOT_FOR_MIP;
    if (lp_is_qcp(lp))
        status = QVRERR_NOT_FOR_QCP;
    else if (!lp_is_qp(lp) || !lp->qp || !lp->qp->qmatrix)
        status = Err::NotQuadratic;
    return status;
}

// A quadratic objective that is not a constant must be convex: its factor (unless Q is
// diagonal) and the quick test. 0, a factoring error, or Err::QNotPsd printed (negated).
int convexity_check(Environment *env, Problem *lp) {
    if (lp->qp->kkt || qp_fixed_q_test(lp, nullptr)) return 0;
    QpData *q = lp->qp;
    if (!lp_qp_has_diag_flag(lp) && !(q->qfactor && q->qfactor->chol)) {
        const int status = qp_factor(env, q, lp->data->objsen);
        if (status) return status;
    }
    if (!qp_is_psd_quick(lp)) return err_print(env, Err::QNotPsd, "objective");
    return 0;
}

// The KKT program of lp with the QP's present bounds. 0 or the build's status.
int kkt_ready(Environment *env, Problem *lp) {
    if (!lp->qp->kkt) return qp_kkt_build(env, lp);
    if (!lp->qp->kkt->kkt || !lp->qp->kkt->kkt->bounds_current) qp_kkt_copy_bounds(env, lp);
    return 0;
}

}  // namespace

int qpx_optimize(Environment *env, Problem *lp, int method, int hybrid) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = 0;
    // The run's options: the start LP and the retry change them for their own runs only.
    RunOptions options = run_options_current(env);
    RunScope scope(env, &options);
    const LpSettings *ps = &options.lp;
    double markowitz = ps->epmrk;
    double start_time = 0.0;
    bool advanced = false;
    Problem *kkt = nullptr;
    if (!lp_resolve_handle(&lp)) {
        status = QVRERR_NO_PROBLEM;
        goto done;
    }
    if (method != 1 && method != 2) {
        status = Err::BadMethod;
        goto done;
    }
    status = solve_problem_make_current(env, lp);
    if (!status) status = kind_check(lp);
    if (status) goto done;
    solve_apply_effects(env, lp);
    // Presolve is not run on a QP: a presolve record of an earlier run goes.
    solve_free_presolved_unless_kept(env, lp);
    advanced = ps->advind && lp_start_has_basis(lp);
    if (ps->simdisplay || ps->tilim < kNoTimeLimit) start_time = timer_elapsed(env);

    status = convexity_check(env, lp);
    if (!status) status = kkt_ready(env, lp);
    if (status) goto done;
    kkt = lp->qp->kkt;
    status = qpx_simplex(env, lp, kkt, 0, 0, start_time, &markowitz, 0, method, hybrid,
                         qpx_starting_basis);
    lp->status = kkt->status;
    if (status == Err::BasisSingular && advanced && kkt->solution && kkt->solution->itcnt == 0) {
        if (ps->simdisplay || is_node_problem(lp))
            msg_print(env->chan_warning, "Advanced basis is singular.\n");
        lp_free_start(lp);
        lp_free_solution(lp);
        lp_free_start(kkt);
        lp_free_solution(kkt);
        markowitz = ps->epmrk;
        status = qpx_simplex(env, lp, kkt, 0, 0, start_time, &markowitz, 0, method, hybrid,
                             qpx_starting_basis);
        lp->status = kkt->status;
    }
    if (!status && lp->status == SOLSTAT_OPTIMAL_INFEAS && lp_is_scaled(kkt, nullptr)) {
        // Optimal on the scaled program but not within the tolerances on the unscaled one:
        // the run goes on from its final basis on the unscaled program.
        RunOptions unscaled = options;
        unscaled.lp.scaind = -1;
        unscaled.lp.advind = 1;
        RunScope again(env, &unscaled);
        lp_reset_factor(kkt);
        status = qpx_simplex(env, lp, kkt, kkt->solution->itcnt, kkt->solution->phase1cnt,
                             start_time, &markowitz, 0, method, hybrid, qpx_starting_basis);
        lp->status = kkt->status;
    }
done:
    if (lp_is_valid(lp)) solve_free_presolved_unless_kept(env, lp);
    if (status) err_report(env, &status);
    return status;
}

int solve_hybnet_qp(Environment *env, Problem *lp, int method) {
    if (method != 1 && method != 'P' && method != 'p' && env_is_valid(env))
        msg_print(env->chan_warning, "The method should be primal simplex for QP in QVRhybnetopt.\n");
    return qpx_optimize(env, lp, 1, 1);
}
