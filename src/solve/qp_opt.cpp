// The QP optimiser behind the simplex entry points: the checks, presolve with the solve of the
// presolved problem and the carry-back of its basis, the convexity test of the quadratic
// objective, the KKT program and the QP simplex on the original, with one retry from scratch
// after a singular advanced start.
#include "solve/qp_opt.h"

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/compress.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "qp/qp_factor.h"
#include "qp/qp_kkt.h"
#include "qp/qp_simplex.h"
#include "simplex/run_frame.h"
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

}  // namespace

int qpx_finish_unscaled(Environment *env, Problem *lp, double start_time, double *markowitz,
                        int method, int hybrid) {
    Problem *kkt = lp->qp->kkt;
    if (lp->status != SOLSTAT_OPTIMAL_INFEAS || !lp_is_scaled(kkt, nullptr)) return 0;
    // Optimal on the scaled program but not within the tolerances on the unscaled one: the run
    // goes on from its final basis on the unscaled program.
    RunOptions unscaled = run_options_current(env);
    unscaled.lp.scaind = -1;
    unscaled.lp.advind = 1;
    RunScope again(env, &unscaled);
    lp_reset_factor(kkt);
    const int status = qpx_simplex(env, lp, kkt, kkt->solution->itcnt, kkt->solution->phase1cnt,
                                   start_time, markowitz, 0, method, hybrid, qpx_starting_basis);
    lp->status = kkt->status;
    return status;
}

int qpx_convexity_check(Environment *env, Problem *lp) {
    if (lp->qp->kkt || qp_fixed_q_test(lp, nullptr)) return 0;
    QpData *q = lp->qp;
    if (!lp_qp_has_diag_flag(lp) && !(q->qfactor && q->qfactor->chol)) {
        const int status = qp_factor(env, q, lp->data->objsen);
        if (status) return status;
    }
    if (!qp_is_psd_quick(lp)) return err_print(env, Err::QNotPsd, "objective");
    return 0;
}

int qpx_kkt_ready(Environment *env, Problem *lp) {
    if (!lp->qp->kkt) return qp_kkt_build(env, lp);
    if (!lp->qp->kkt->kkt || !lp->qp->kkt->kkt->bounds_current) qp_kkt_copy_bounds(env, lp);
    return 0;
}

namespace {

// What a solve of the presolved problem hands to the final run on the original.
struct QpCarry {
    int itcnt = 0;        // its simplex and phase-1 iterations, counted on from
    int phase1cnt = 0;
    int aborted = 0;      // stopped by the user: the final run makes no iteration
    bool postsolved = false;  // its basis was carried back: the final run starts from it
};

// The presolved problem red by the QP simplex on its KKT program, or by the LP simplex of the
// method when presolve left no quadratic term. 0 or the run's code.
int solve_presolved(Environment *env, Problem *red, int method, int hybrid, double start_time,
                    double *markowitz) {
    const LpSettings *ps = run_lp(env);
    if (lp_has_qobj(red)) {
        int status = qpx_kkt_ready(env, red);
        if (status) return status;
        Problem *kkt = red->qp->kkt;
        status = qpx_simplex(env, red, kkt, 0, 0, start_time, markowitz, 0, method, hybrid,
                             qpx_starting_basis);
        red->status = kkt->status;
        return status;
    }
    int resolve_allowed = 1;
    if (method == 2)
        return solve_run_dual_simplex(env, red,
                                      {.start_time = start_time, .pricing_kind = ps->dpriind,
                                       .markowitz = markowitz,
                                       .resolve_allowed = &resolve_allowed});
    return solve_run_primal_simplex(env, red,
                                    {.start_time = start_time, .pricing_kind = ps->ppriind,
                                     .markowitz = markowitz, .resolve_allowed = &resolve_allowed},
                                    nullptr);
}

// The presolve road: presolve (unless a record is reused), the solve of the presolved problem
// with the original packed, and the carry-back of its basis. 0 with the final run's start in
// *carry (the record freed when nothing could be carried back), or the code that ends the call.
int presolve_road(Environment *env, Problem *lp, int method, int hybrid, double start_time,
                  double *markowitz, QpCarry *carry) {
    const LpSettings *ps = run_lp(env);
    solve_note_change_now(env, lp, ChangeCode::QpRunStarts);
    lp_unscale(env, lp);
    int status = 0;
    if (!lp->presolve) {
        status = qpx_convexity_check(env, lp);
        if (!status) status = pre_lp_presolve(env, lp, static_cast<PresolveMode>(method));
        if (ps->simdisplay)
            msg_print(env->chan_results, "Presolve time = %7.2f sec.\n",
                      timer_elapsed(env) - start_time);
        // Presolve is an aid: without memory for it the problem is solved as it stands.
        if (status == QVRERR_NO_MEMORY) {
            msg_print(env->chan_warning, "Insufficient memory for presolve.\n");
            status = 0;
        }
        if (status) return status;
    }
    if (!lp->presolve) return 0;
    Problem *red = lp->presolve->reduced;
    bool has_basis = true;
    if (red) {
        // The original's large arrays are not needed while the presolved problem is solved.
        CompressedArrays packed{};
        const bool pack = ps->precompress == 1;
        if (pack) lp_compress_arrays(env, lp, &packed);
        status = solve_presolved(env, red, method, hybrid, start_time, markowitz);
        if (pack) {
            const int unpacked = solve_unpack_full_problem(env, lp, &packed);
            if (unpacked) return unpacked;
        }
        // Without memory for the presolved solve the original is solved from scratch.
        if (status == QVRERR_NO_MEMORY) status = 0;
        if (status) return status;
        carry->aborted = lp_status_aborted(red) ? 1 : 0;
        has_basis = lp_has_qobj(red) ? lp_has_qp_basic_solution(red) != 0
                                     : lp_has_basic_solution(red) != 0;
        if (red->solution) {
            carry->itcnt = red->solution->itcnt;
            carry->phase1cnt = red->solution->phase1cnt;
        }
        if (!lp_status_unfinished(red))
            solve_note_change_now(env, red, ChangeCode::PresolvedRunFinished);
    }
    if (!has_basis) {
        pre_free(env, lp);
        lp_free_solution(lp);
        return 0;
    }
    if (post_uncrush(env, lp, POST_BASIS) == 0) {
        carry->postsolved = true;
        // The KKT program's basis is stale beside the carried-back start.
        if (lp->qp->kkt) solve_note_change_now(env, lp->qp->kkt, ChangeCode::StartInstalled);
    } else {
        pre_free(env, lp);
    }
    solve_free_presolved_unless_kept(env, lp);
    return 0;
}

}  // namespace

int qpx_optimize(Environment *env, Problem *lp, int method, int hybrid) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = 0;
    // The run's options: the final run after a postsolve, the start LP and the retry change
    // them for their own runs only.
    RunOptions options = run_options_current(env);
    RunScope scope(env, &options);
    LpSettings *ps = &options.lp;
    double markowitz = ps->epmrk;
    double start_time = 0.0;
    bool advanced = false, presolve = false;
    QpCarry carry;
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
    // A stored presolved problem serves only under the settings it was made with.
    if (lp->presolve) {
        const Problem *red = lp->presolve->reduced;
        const bool basis = lp_start_has_basis(lp) || (red && lp_start_has_basis(red));
        const PresolveMode mode = basis ? PRESOLVE_FOR_ANY : static_cast<PresolveMode>(method);
        if (!lp_presolve_params_match(env, lp, mode) || !ps->preind) pre_free(env, lp);
    }
    // The road: a caller's basis under ADVIND is used on the original itself.
    if (lp->presolve) {
        const Problem *red = lp->presolve->reduced;
        presolve = !(ps->advind && !(red && lp_start_has_basis(red)) && lp_start_has_basis(lp));
        if (!presolve) pre_free(env, lp);
    } else {
        presolve = ps->preind && !(ps->advind && lp_start_has_basis(lp));
    }
    if (!presolve) advanced = ps->advind && lp_start_has_basis(lp);
    if (presolve || ps->simdisplay || ps->tilim < kNoTimeLimit) start_time = timer_elapsed(env);
    if (presolve) {
        status = presolve_road(env, lp, method, hybrid, start_time, &markowitz, &carry);
        if (status) goto done;
        // The final run starts from the carried-back basis.
        if (carry.postsolved) ps->advind = 1;
    }

    status = qpx_convexity_check(env, lp);
    if (!status) status = qpx_kkt_ready(env, lp);
    if (status) goto done;
    kkt = lp->qp->kkt;
    status = qpx_simplex(env, lp, kkt, carry.itcnt, carry.phase1cnt, start_time, &markowitz,
                         carry.aborted, method, hybrid, qpx_starting_basis);
    lp->status = kkt->status;
    if (status == Err::BasisSingular && advanced && kkt->solution && kkt->solution->itcnt == 0) {
        if (ps->simdisplay || is_node_problem(lp))
            msg_print(env->chan_warning, "Advanced basis is singular.\n");
        lp_free_start(lp);
        lp_free_solution(lp);
        lp_free_start(kkt);
        lp_free_solution(kkt);
        markowitz = ps->epmrk;
        status = qpx_simplex(env, lp, kkt, 0, 0, start_time, &markowitz, carry.aborted, method,
                             hybrid, qpx_starting_basis);
        lp->status = kkt->status;
    }
    if (!status) status = qpx_finish_unscaled(env, lp, start_time, &markowitz, method, hybrid);
done:
    if (lp_is_valid(lp)) solve_free_presolved_unless_kept(env, lp);
    // Presolve's verdicts become the problem's status.
    if (status && lp_is_valid(lp)) status = pre_status_to_lp(lp, status);
    if (status) err_report(env, &status);
    return status;
}

int solve_hybnet_qp(Environment *env, Problem *lp, int method) {
    if (method != 1 && method != 'P' && method != 'p' && env_is_valid(env))
        msg_print(env->chan_warning, "The method should be primal simplex for QP in QVRhybnetopt.\n");
    return qpx_optimize(env, lp, 1, 1);
}
