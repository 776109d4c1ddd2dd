// The incumbent of a search on the presolved problem turned into one of the caller's problem:
// the reduced values scattered through the column states, the MIP list of the presolve record
// replayed newest first to give every removed column its value, the objective of the caller's
// model, the offer to its incumbent record and the run's statistics carried over. When presolve
// decided everything there was no search: the vector comes from the bounds and the list alone,
// and the lazy constraints, which no search has checked, are checked here.
#include <algorithm>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/node_loop.h"
#include "mipcuts/implication_table.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/quadratic_value.h"
#include "presolve/presolve.h"

namespace {

// The objective of the caller's model at x (presolve column space, unscaled values), from its
// unscaled costs: a scaled problem holds costs multiplied by the column factors' inverses.
// 1001 when the scaled copy of x for a scaled quadratic part cannot be had.
int original_objective(const Problem *lp, const double *x, int n, double *value) {
    const LpData *d = lp->data;
    const double *cs = lp_is_scaled(lp, nullptr) ? d->col_scale : nullptr;
    double z = 0.0;
    if (lp_has_qobj(lp)) {
        if (!cs) {
            z = qp_quad_objective(lp, x);
        } else {
            // Q is held in the scaled units: it is evaluated at the scaled point.
            double *scaled = alloc_array<double>(static_cast<size_t>(std::max(n, 1)));
            if (!scaled) return QVRERR_NO_MEMORY;
            for (int j = 0; j < n; ++j) scaled[j] = j < d->range_end ? x[j] * cs[j] : x[j];
            z = qp_quad_objective(lp, scaled);
            mem_free(&scaled);
        }
    }
    for (int j = 0; j < d->cols; ++j) z += (cs ? d->obj[j] * cs[j] : d->obj[j]) * x[j];
    *value = z + d->obj_offset;
    return 0;
}

}  // namespace

void mip_copy_run_statistics(MipContext *to, const MipContext *from) {
    to->nodes_done = from->nodes_done;
    to->nodes_created = from->nodes_created;
    to->nodes_left = from->nodes_left;
    to->node_number_base = from->node_number_base;
    to->iterations = from->iterations;
    to->root_iterations = from->root_iterations;
    to->pushed_binaries = from->pushed_binaries;
    to->push_iterations = from->push_iterations;
    to->cliques_generated = from->cliques_generated;
    to->implications = from->impl_table ? from->impl_table->count : from->implications;
    to->impl_seconds = from->impl_seconds;
    to->root_seconds = from->root_seconds;
    std::memcpy(to->applied, from->applied, sizeof to->applied);
    std::memcpy(to->sep_seconds, from->sep_seconds, sizeof to->sep_seconds);
    std::memcpy(to->root_sep_seconds, from->root_sep_seconds, sizeof to->root_sep_seconds);
    mip_subresult_copy(&to->subresult, &from->subresult);
    to->root_infeasibilities = from->root_infeasibilities;
    to->root_infeasibility_sum = from->root_infeasibility_sum;
    to->estimate_factor = from->estimate_factor;
    to->column_estimate_factor = from->column_estimate_factor;
    to->root_objective = from->root_objective;
    to->root_bound = from->root_bound;
    to->root_seconds = from->root_seconds;
    to->gomory_seconds = from->gomory_seconds;
    to->disj_branch_lps = from->disj_branch_lps;
    to->sep_seconds[CUT_DISJUNCTIVE] = from->sep_seconds[CUT_DISJUNCTIVE];
    to->best_bound = from->best_bound;
    to->estimate_reference = from->estimate_reference;
    to->incumbent_objective = from->incumbent_objective;
    to->heur = from->heur;
}

namespace {

// A run that presolve decided: no node, no iteration, the bound at the solution's objective z.
void settle_run_statistics(MipContext *ctx, double z) {
    ctx->incumbent_objective = z;
    ctx->best_bound = z;
    mip_subresult_init(&ctx->subresult);
    ctx->nodes_done = 0;
    ctx->nodes_created = 0;
    ctx->nodes_left = 0;
    ctx->iterations = 0.0;
    ctx->root_iterations = 0.0;
    ctx->pushed_binaries = 0;
    ctx->push_iterations = 0;
    ctx->root_infeasibilities = 0;
    ctx->root_infeasibility_sum = 0.0;
}

// The first lazy constraint x violates by more than tol, with its message under PREDISP;
// 1117 then, else 0.
int check_lazy_constraints(Environment *env, const Problem *lp, const double *x, double tol) {
    const UserRowPool *pool = lp->data->lazy_constraints;
    for (int i = 0; pool && i < pool->rcnt; ++i) {
        const char sense = mip_rowpool_sense(pool, i);
        const double r = mip_rowpool_violation(pool, x, i);
        const bool over = (sense == 'L' || sense == 'E') && r > tol;
        const bool under = (sense == 'G' || sense == 'E') && r < -tol;
        if (!over && !under) continue;
        if (run_lp(env)->predisp) {
            const char shown = sense == 'L' ? '<' : sense == 'G' ? '>' : sense == 'E' ? ' ' : '?';
            msg_print(env->chan_results, "Infeasibile due to lazy constraint %d: %g %c= 0.\n", i,
                      r, shown);
        }
        return Err::PresolveInfeasible;
    }
    return 0;
}

// The reduced problem's values of its structural columns into buffer: the incumbent of a MIP,
// else the LP solution. 0 or the query's code, reported.
int reduced_values(Environment *env, Problem *red, double *buffer) {
    const int cols = red->data->cols;
    if (cols == 0) return 0;
    int status = lp_is_mip(red) ? mip_get_x(env, red, buffer, 0, cols - 1)
                                : lp_solution(env, red, nullptr, nullptr, buffer, nullptr,
                                              nullptr, nullptr);
    if (status) err_report(env, &status);
    return status;
}

}  // namespace

int post_mip_solution(Environment *env, Problem *lp, int n, const int *col_state) {
    const PresolveData *p = lp->presolve;
    Problem *red = p->reduced;
    double *buffer = nullptr, *x = nullptr;
    int status = 0;
    double z = 0.0;
    const bool with_vector =
        !red || (mip_incumbent_present(red) && inc_x(red->mip->context->incumbent));
    if (red && red->data) {
        buffer = alloc_zeroed<double>(static_cast<size_t>(std::max(red->data->range_end, 1)));
        if (!buffer) goto no_memory;
    }
    if (with_vector) {
        // The incumbent record copies the problem's columns, which n covers.
        x = alloc_zeroed<double>(static_cast<size_t>(std::max({n, lp->data->cols, 1})));
        if (!x) goto no_memory;
        if (red && (status = reduced_values(env, red, buffer)) != 0) {
            status = -status;
            goto done;
        }
        crush_uncrush_x_mip(lp, n, col_state, x, red ? buffer : nullptr);
        if ((status = original_objective(lp, x, n, &z)) != 0) goto no_memory;
    }
    if (!lp->mip && (status = mip_data_create(env, lp)) != 0) goto done;
    if (!lp->mip->context && (status = mip_context_create(env, lp)) != 0) goto done;
    {
        MipContext *ctx = lp->mip->context;
        IncumbentRecord *inc = ctx->incumbent;
        if (x) {
            status = inc_offer_solution(inc, env, -1, 0, p->obj_sense * z, x, 0, nullptr, 0,
                                        nullptr, nullptr, nullptr);
            if (status) goto done;
            inc_take_thread_best(inc, env, 0);
        }
        if (red) {
            if (red->mip && red->mip->context) {
                mip_copy_run_statistics(ctx, red->mip->context);
                inc_copy_scalars(inc, red->mip->context->incumbent);
            }
            goto done;
        }
        status = check_lazy_constraints(env, lp, x, p->eprhs);
        if (!status) settle_run_statistics(ctx, p->obj_sense * z);
    }
    goto done;
no_memory:
    msg_print(env->chan_error, "%s", err_text_format(env, Err::UnpresolveMipSolnMemory));
    status = QVRERR_NO_MEMORY;
done:
    mem_free(&buffer);
    mem_free(&x);
    return status;
}
