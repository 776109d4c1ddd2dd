// The MIP optimiser driver: the preparation of a problem for branch and cut (tolerance, bounds
// of integer and binary columns, the semi-continuous reformulation, the node algorithm checks,
// the context and a generated priority order), the MIP presolve, the search on the presolved
// problem (or on the problem itself when presolve left it as it was) with the postsolve of its
// incumbent, and the final checks of every run.
#include <cmath>
#include <cstdlib>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "env/utility.h"
#include "mip/mip.h"
#include "mip/mip_qp_convexity.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "mip/mip_search.h"
#include "mip/mip_start.h"
#include "mip/node.h"
#include "mip/tree.h"
#include "mip/semicont.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"

namespace {

constexpr double kFixedWidth = 1e-10;     // finite bounds closer than this fix a column
constexpr double kEpintFloor = 1e-10;     // a smaller EPINT runs as kEpintRun
constexpr double kEpintRun = 1e-9;
constexpr double kMachineEps = 2.220446049250313e-16;
constexpr int kSubalgNetwork = 3;         // node LPs by the hybrid network optimiser
constexpr int kAlgBarrier = 4;            // root or node LPs by the barrier

bool fixed_finite(const LpData *d, int j) {
    return d->lb[j] > -kInfBound && d->ub[j] < kInfBound &&
           std::fabs(d->ub[j] - d->lb[j]) < kFixedWidth;
}

const double *active_col_scale(const Problem *lp) {
    return lp_is_scaled(lp, nullptr) ? lp->data->col_scale : nullptr;
}

// The largest distance to the nearest integer of the incumbent's integer and binary values,
// with the shift tol; values held in user units.
double incumbent_int_violation(const Problem *lp, const IncumbentRecord *inc, double tol) {
    const double *x = inc_x(inc);
    const LpData *d = lp->data;
    if (!x || !d->ctype) return 0.0;
    double worst = 0.0;
    for (int j = 0; j < inc->cols && j < d->cols; ++j) {
        if (d->ctype[j] != 'I' && d->ctype[j] != 'B') continue;
        double f = x[j] - std::floor(x[j] + tol);
        if (f > 0.5) f = 1.0 - f;
        if (f > worst) worst = f;
    }
    return worst;
}

// The checks of the node and root algorithms a problem's quadratic parts allow; 0 or the
// code after its message.
int check_algorithms(Environment *env, const Problem *lp) {
    const MipSettings *ms = env->mip_settings;
    const BarrierSettings *bs = run_bar(env);
    if (ms->subalg == kAlgBarrier && bs->barcrossalg == -1 && bs->baralg == 3)
        msg_print(env->chan_warning,
                  "Warning:  Barrier algorithm is set to 3 and MIP subproblems are\n"
                  "   being solved by barrier without crossover.  The recommended\n"
                  "   settings for the barrier algorithm in this case are 0, 1 or 2.\n");
    if (lp->qp && ms->subalg == kSubalgNetwork) {
        msg_print(env->chan_error, "MIQP subproblems can not be solved using the ");
        msg_print(env->chan_error, "hybrid network optimizer.\n");
        return QVRERR_NOT_FOR_QP;
    }
    if (lp_has_qconstrs(lp)) {
        const int root = ms->startalg == 0 ? kAlgBarrier : ms->startalg;
        const int node = ms->subalg == 0 ? kAlgBarrier : ms->subalg;
        const bool any = root == kAlgBarrier || node == kAlgBarrier;
        if (any && bs->barcrossalg != 0 && bs->barcrossalg != -1) {
            msg_print(env->chan_error, "Crossover not available for barrier QCP solver.\n");
            return QVRERR_NOT_FOR_QCP;
        }
        if (root != kAlgBarrier || node != kAlgBarrier) {
            msg_print(env->chan_error,
                      "MIQCP root and subproblems must be solved with barrier.\n");
            return QVRERR_NOT_FOR_QCP;
        }
    }
    return 0;
}

// The codes after which a run's tree cannot be trusted any more.
bool tree_lost(int status) {
    const int code = std::abs(status);
    return code == Err::TempOpen || code == Err::TempRead || code == Err::TempWrite ||
           code == Err::TreeOutOfMemory;
}

// The tree of the searched problem lp is given up: a run that lost it cannot be continued.
void drop_tree(Environment *env, Problem *lp) {
    MipContext *ctx = lp->mip->context;
    tree_free(env, ctx);
    node_free(env, &ctx->root_node);
    ctx->nodes_left = 0;
}

// The MIP presolve of a run: in the mode the run asks for when presolve is wanted; else, for a
// problem without a presolved copy, the conversion of ranged rows (or, with quadratic
// constraints, the presolve they need). Out of memory the run goes on without presolve.
// 0 or presolve's code, unreported.
int presolve_for_run(Environment *env, Problem *lp, bool wanted) {
    const MipSettings *ms = run_mip(env);
    const LpSettings *s = run_lp(env);
    int status = 0;
    if (wanted) {
        const double t0 = timer_elapsed(env);
        const int mode = ms->probe >= 2 || ms->mipemphasis == 3 ? MIP_PRESOLVE_ALWAYS
                                                                : MIP_PRESOLVE_CHANGES;
        status = pre_main_loop(env, lp, mode, mip_qp_presolve_record);
        if (s->predisp && ms->mipdisplay)
            msg_print(env->chan_results, "Presolve time = %7.2f sec.\n", timer_elapsed(env) - t0);
    } else if (!lp->presolve) {
        if (lp->data->range_end > lp->data->cols)
            status = pre_main_loop(env, lp, MIP_PRESOLVE_CONVERT, mip_qp_presolve_record);
        else if (lp_has_qconstrs(lp))
            status = pre_main_loop(env, lp, MIP_PRESOLVE_ALWAYS, mip_qp_presolve_record);
    }
    if (status == QVRERR_NO_MEMORY) {
        msg_print(env->chan_warning, "Insufficient memory for presolve.\n");
        status = 0;
    }
    return status;
}

// The outcome of a search on the presolved copy.
struct PresolvedRun {
    int status;        // the search's code
    int mip_status;    // the MipStatus of the caller's problem
    int postsolve;     // the code of the incumbent's postsolve
};

// Searches the presolved copy of lp (none when presolve decided everything: status 101) and
// carries its incumbent and statistics back; the copy goes when the run is final.
PresolvedRun search_presolved(Environment *env, Problem *lp, const NodeLpEngines *engines,
                              double epint, double start_time, double start_ticks,
                              double user_epint) {
    PresolvedRun run{0, MIPSTAT_OPTIMAL, 0};
    PresolveData *p = lp->presolve;
    Problem *red = p->reduced;
    if (red) {
        lp_unscale(env, red);
        if (!red->mip) run.status = mip_data_create(env, red);
        if (!run.status && !red->mip->context) {
            run.status = mip_context_create(env, red);
            if (!run.status) red->mip->context->incumbent->epint = epint;
        }
        if (!run.status) {
            red->mip->context->lp_engines = engines;
            run.status = mip_solve(env, lp, red, start_time, start_ticks, user_epint);
        }
        run.mip_status = red->status;
        // The reductions that were on may have cut off what made the problem feasible or
        // bounded.
        if ((run.mip_status == MIPSTAT_INFEASIBLE && p->reduce > 1) ||
            (run.mip_status == MIPSTAT_UNBOUNDED && (p->reduce & 1)))
            run.mip_status = MIPSTAT_INF_OR_UNBD;
        if (tree_lost(run.status) && red->mip && red->mip->context) {
            drop_tree(env, red);
            run.mip_status = MIPSTAT_FAIL_INFEAS_NO_TREE;
        }
    }
    run.postsolve = post_uncrush(env, lp, POST_MIP, post_mip_solution);
    if (run.mip_status == MIPSTAT_FAIL_INFEAS_NO_TREE && mip_incumbent_present(lp))
        run.mip_status = MIPSTAT_FAIL_FEAS_NO_TREE;
    if ((!red || mip_status_is_final(run.mip_status)) && lp->presolve &&
        lp->presolve->keep_state == PRE_KEEP_PLAIN)
        pre_free(env, lp);
    return run;
}

}  // namespace

bool mip_status_is_final(int status) {
    return status == MIPSTAT_OPTIMAL || status == MIPSTAT_INFEASIBLE ||
           status == MIPSTAT_OPTIMAL_INFEAS || status == MIPSTAT_UNBOUNDED ||
           status == MIPSTAT_INF_OR_UNBD;
}

int mip_check_fixed_integer_bounds(Environment *env, Problem *lp, double tol) {
    const LpData *d = lp->data;
    if (!d->ctype) return 0;
    const double *cs = active_col_scale(lp);
    for (int j = 0; j < d->cols; ++j) {
        if (d->ctype[j] == 'C' || !fixed_finite(d, j)) continue;
        const double v = cs ? d->ub[j] / cs[j] : d->ub[j];
        const double f = v - std::floor(v);
        if (f > tol && f < 1.0 - tol) {
            const char *name = names_default_column(
                env, const_cast<const char **>(d->colnames), d->cols, j);
            return err_print(env, Err::NonIntegralBound, "fixed", v, name);
        }
    }
    return 0;
}

void mip_clamp_binary_bounds(Problem *lp) {
    LpData *d = lp->data;
    if (!d->ctype) return;
    const double *cs = active_col_scale(lp);
    for (int j = 0; j < d->cols; ++j) {
        if (d->ctype[j] != 'B' || fixed_finite(d, j)) continue;
        // 0 is 0 in any scale; the upper bound is compared in user units.
        if (d->lb[j] < 0.0) d->lb[j] = 0.0;
        const double s = cs ? cs[j] : 1.0;
        if (d->ub[j] / s > 1.0) d->ub[j] = 1.0 * s;
    }
}

int mip_order_for_run(Environment *env, Problem *lp, int *generated) {
    *generated = 0;
    const int type = env->mip_settings->mipordtype;
    if (type <= 0 || (lp->mip && lp->mip->order)) return 0;
    PriorityOrder *order = nullptr;
    int status = mip_order_create(&order);
    if (!status)
        status = mip_generate_order(env, lp, type, &order->count, &order->cols,
                                    &order->priority, &order->direction);
    if (status) {
        mip_order_free(&order);
        return status;
    }
    lp->mip->order = order;
    *generated = 1;
    return 0;
}

int mip_qc_check_canonical(Environment *env, Problem *lp) {
    const QConstraintSet *set = lp->qconstrs;
    for (int k = 0; set && k < set->count; ++k) {
        const QConstraint &q = *set->constraints[k];
        bool canonical = q.lin_count == 0 && q.sense == 'L' && q.rhs == 0.0 && q.quad_count > 0;
        int negative = 0;
        for (int t = 0; canonical && t < q.quad_count; ++t) {
            const double v = q.quad_val[t];
            if (q.quad_row[t] != q.quad_col[t] || (v != 1.0 && v != -1.0)) canonical = false;
            negative += v == -1.0;
        }
        if (!canonical || negative != 1) {
            msg_print(env->chan_results, "MIQCP constraint not in canonical form.\n");
            return QVRERR_NOT_FOR_QCP;
        }
    }
    return 0;
}

int mip_optimize(Environment *env, Problem *lp, const NodeLpEngines *engines) {
    const double user_epint = env->mip_settings->epint;
    const double start_time = timer_elapsed(env);
    const double start_ticks = timer_ticks_seconds();
    int status = 0;
    int postsolve_status = 0;   // the code of the incumbent's postsolve after a presolved search
    int generated_order = 0;
    if (lp->status == MIPSTAT_FAIL_FEAS_NO_TREE || lp->status == MIPSTAT_FAIL_INFEAS_NO_TREE) {
        // An earlier run lost its tree: there is nothing to continue.
        status = QVRERR_NO_MEMORY;
        goto final_checks;
    }
    if (lp->mip && lp->mip->context && lp->mip->context->final_status) {
        lp->status = lp->mip->context->final_status;
        goto final_checks;
    }
    if (!lp->mip && (status = mip_data_create(env, lp)) != 0) {
        lp->status = 0;
        goto final_checks;
    }
    {
        // The run's integrality tolerance; the caller's parameter keeps its value.
        const double epint = user_epint < kEpintFloor ? kEpintRun : user_epint;
        status = sc_reformulate(env, lp);
        if (!status) status = mip_check_fixed_integer_bounds(env, lp, epint);
        if (status) goto final_checks;
        mip_clamp_binary_bounds(lp);
        status = check_algorithms(env, lp);
        if (status) goto final_checks;
        const bool fresh = !lp->mip->context;
        if (fresh) {
            status = mip_context_create(env, lp);
            if (status) goto final_checks;
            lp->mip->context->incumbent->epint = epint;
        }
        lp->mip->context->lp_engines = engines;
        status = mip_order_for_run(env, lp, &generated_order);
        if (status) goto final_checks;
        // A start basis given for the problem itself keeps the search on it.
        const LpSettings *ls = run_lp(env);
        const bool presolve_wanted =
            !lp->presolve && ls->preind == 1 && !(ls->advind != 0 && lp_start_has_basis(lp));
        lp_unscale(env, lp);
        if (fresh && run_mip(env)->mipstart == 1 && lp->mip->start &&
            lp->mip->start->count > 0) {
            status = mip_start_process(env, lp, start_time, user_epint);
            if (status > 0 && status < 1000) {
                // The start's LP was stopped: that ends the run without an error.
                lp->status = status;
                status = 0;
                goto final_checks;
            }
            if (status) goto final_checks;
        }
        status = presolve_for_run(env, lp, presolve_wanted);
        if (status) goto final_checks;
        if (lp->presolve) {
            const PresolvedRun run =
                search_presolved(env, lp, engines, epint, start_time, start_ticks, user_epint);
            status = run.status;
            postsolve_status = run.postsolve;
            lp->status = run.mip_status;
        } else {
            status = mip_solve(env, lp, lp, start_time, start_ticks, user_epint);
            if (tree_lost(status)) {
                drop_tree(env, lp);
                lp->status = inc_exists(lp->mip->context->incumbent)
                                 ? MIPSTAT_FAIL_FEAS_NO_TREE
                                 : MIPSTAT_FAIL_INFEAS_NO_TREE;
            }
        }
        if (std::abs(status) == Err::TreeOutOfMemory)
            status = status < 0 ? -QVRERR_NO_MEMORY : QVRERR_NO_MEMORY;
    }
final_checks:
    if (postsolve_status) {
        // The incumbent could not be carried back: its code is the run's.
        status = postsolve_status;
        const int code = std::abs(status);
        lp->status = code == Err::PresolveInfOrUnbd || code == Err::PresolveInfeasible ||
                             code == Err::PresolveUnbounded
                         ? 0
                         : MIPSTAT_FAIL_FEAS;
    }
    if (generated_order) mip_order_free(&lp->mip->order);
    if (MipContext *ctx = lp->mip ? lp->mip->context : nullptr; ctx && inc_exists(ctx->incumbent)) {
        const double tol = user_epint > kMachineEps ? user_epint : kMachineEps;
        const double worst = incumbent_int_violation(lp, ctx->incumbent, tol);
        ctx->int_violation = 0.0;
        if (worst > tol) {
            ctx->int_violation = worst;
            msg_print(env->chan_warning,
                      "Warning: integer solution contains unscaled infeasibilities.\n");
            if (lp->status == MIPSTAT_OPTIMAL) lp->status = MIPSTAT_OPTIMAL_INFEAS;
        }
    }
    sc_undo(env, lp);
    if (status) status = pre_status_to_mip(lp, status);
    if (lp->mip && lp->mip->context && inc_exists(lp->mip->context->incumbent)) {
        // The incumbent becomes the start of a later optimisation of the problem.
        const int refreshed = mip_start_from_incumbent(env, lp);
        if (!status) status = refreshed;
    }
    MipContext *ctx = lp->mip ? lp->mip->context : nullptr;
    if (ctx && mip_status_is_final(lp->status)) ctx->final_status = lp->status;
    if (status) err_report(env, &status);
    if (status == QVRERR_NO_MEMORY && ctx && ctx->nodes_done >= 1) {
        msg_print(env->chan_error, "\nConsider using QOVRA node files to reduce ");
        msg_print(env->chan_error, "memory usage.\n");
    }
    return status;
}
