// Root processing: the run's records and the node problem, the root LP and its verdict, the
// root node, the cutoff and the node-estimate factors, the branching data, and what follows
// the root LP before the node loop.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <utility>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/branching.h"
#include "mip/cut_check_run.h"
#include "mip/cut_rounds.h"
#include "mip/heur_submip.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/lin_hooks.h"
#include "mip/mip.h"
#include "mip/mip_cliques.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_implint.h"
#include "mip/mip_propagation.h"
#include "mip/mip_search.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_log.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/redcost_fix.h"
#include "mip/root_data.h"
#include "mip/sos_branching.h"
#include "mip/user_rows.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/gub_cover.h"
#include "mipcuts/implication_table.h"
#include "mipcuts/knapsack_cover.h"
#include "mipcuts/row_copy.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"

namespace {

constexpr int kAlgBarrier = 4;
constexpr int kPricingSteepest = 2;       // DPRIIND: dual steepest edge
constexpr int kPricingSwitching = 6;      // standard pricing switching to steepest edge
constexpr double kFreshEstimateIncrement = 1e37;
constexpr double kCutoffFinite = 1e74;
constexpr int kReduceDual = 2;
constexpr long kImplicationsPerColumn = 20;   // entries of the implication table per column

const char *const kEmphasisLines[] = {
    "MIP emphasis: balance optimality and feasibility\n",
    "MIP emphasis: integer feasibility\n",
    "MIP emphasis: optimality\n",
    "MIP emphasis: best bound\n",
    "MIP emphasis: hidden feasible solutions\n",
};

bool lp_optimal(int lpstat) {
    return lpstat == SOLSTAT_OPTIMAL || lpstat == SOLSTAT_OPTIMAL_INFEAS;
}

bool at_objective_limit(int lpstat) {
    return lpstat == SOLSTAT_OBJLIM || lpstat == SOLSTAT_DUAL_OBJLIM ||
           lpstat == SOLSTAT_PRIMAL_OBJLIM;
}

// Lazy constraints and user cuts at an integer root solution; the solution is evaluated again
// when the LP was solved again. 0, a MipStatus that settles the root, or an error.
int root_enforce_user_rows(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                           MipThread *t, BbNode *root, int *verdict) {
    int resolved = 0;
    int status = mip_enforce_lazy_cuts(env, ctx, lp, node_lp, t, &resolved);
    if (status || !resolved) return status;
    const bool found = inc_exists(ctx->incumbent) != 0;
    if (lp_optimal(lp_get_stat(node_lp))) {
        status = mip_eval_node_solution(env, ctx, node_lp, t, lp->data->ctype, lp->data->sos,
                                        verdict, inc_cutoff(ctx->incumbent), root);
        ctx->best_bound = ctx->root_objective = t->node_objective;
        return status;
    }
    if (lp_stat_infeasible(node_lp) || at_objective_limit(lp_get_stat(node_lp)))
        return found ? MIPSTAT_OPTIMAL : MIPSTAT_INFEASIBLE;
    ctx->subresult = t->subresult;
    return Err::SubMipFailed;
}

// The root LP of a fresh run: the root node, the LP under the root's pricing, its outcome.
// 0 when the search goes on, a settling MipStatus, or an error.
int root_lp(Environment *env, Problem *lp, MipContext *ctx, MipThread *t, int user_dpriind) {
    const MipSettings *ms = run_mip(env);
    RunOptions *o = ctx->search_options;
    Problem *node_lp = lp->node;
    const LpData *d = lp->data;
    IncumbentRecord *inc = ctx->incumbent;
    BbNode *root = node_new();
    if (!root) return QVRERR_NO_MEMORY;
    ctx->root_node = root;
    ctx->nodes_left = 1;
    root->seqnum = 0;
    root->infeas_count = -1;
    node_set_current(t, root);
    // The root LP runs without early acceptance and, under automatic pricing, with DPRIIND 0.
    const int early = o->lp.spx_early_accept;
    const int automatic = o->lp.dpriind;
    o->lp.spx_early_accept = 0;
    if (user_dpriind == 0) o->lp.dpriind = 0;
    SubproblemResult sub{0, -1};
    double iterations = 0.0;
    const double began = timer_elapsed(env);
    int status = mip_solve_node_lp(env, ctx, node_lp, lp->mip, d->ctype, t->start_time,
                                   t->time_limit, 0, ms->startalg, &sub, &iterations,
                                   &t->node_objective, t->x);
    if (ms->mipdisplay > 1)
        msg_print(env->chan_results, "Root relaxation solution time = %7.2f sec.\n",
                  timer_elapsed(env) - began);
    o->lp.dpriind = automatic;
    o->lp.spx_early_accept = early;
    ctx->iterations += iterations;
    if (!status && sub.status < 1000 && lp_get_stat(node_lp) == SOLSTAT_UNBOUNDED) {
        // Stored rows may bound what the model rows leave unbounded.
        double more = 0.0;
        status = mip_root_cut_off_ray(env, ctx, lp, node_lp, t, ms->startalg, &sub, &more,
                                      &t->node_objective);
        ctx->iterations += more;
        iterations += more;
    }
    if (status) return status;
    if (sub.status >= 1000) {
        ctx->subresult = sub;
        return sub.status;
    }
    const int lpstat = lp_get_stat(node_lp);
    const bool found = inc_exists(inc) != 0;
    // An unbounded LP of a problem with sets is branched on like a fractional root.
    const bool unbounded_sets = lpstat == SOLSTAT_UNBOUNDED && d->sos && d->sos->count > 0;
    if (!lp_optimal(lpstat) && !unbounded_sets) {
        if (ms->mipdisplay > 1 && lpstat != 0) {
            char text[64];
            mip_log_header(env);
            mip_log_status_text(env, lpstat, text, 48);
            msg_print(env->chan_results, "%7d%6d%s%9d\n", 0, 0, text,
                      static_cast<int>(iterations));
        }
        if (lpstat == SOLSTAT_UNBOUNDED) return MIPSTAT_UNBOUNDED;
        if (lp_stat_infeasible(node_lp) && lpstat != SOLSTAT_INF_OR_UNBD)
            return found ? MIPSTAT_OPTIMAL : MIPSTAT_INFEASIBLE;
        if (at_objective_limit(lpstat)) return found ? MIPSTAT_OPTIMAL : MIPSTAT_INFEASIBLE;
        if (lpstat == SOLSTAT_INF_OR_UNBD) return MIPSTAT_INF_OR_UNBD;
        ctx->subresult = sub;
        return Err::SubMipFailed;
    }
    status = mip_redcost_setup(env, lp, node_lp, ctx, t, ctx->clique_table);
    if (status) return status;
    ctx->best_bound = ctx->root_objective = t->node_objective;
    ctx->root_iterations = iterations;
    int verdict = -1;
    status = mip_eval_node_solution(env, ctx, node_lp, t, d->ctype, d->sos, &verdict,
                                    inc_cutoff(inc), root);
    if (!status && verdict == NODE_INTEGER)
        status = root_enforce_user_rows(env, ctx, lp, node_lp, t, root, &verdict);
    if (status) return status;
    ctx->root_infeasibilities = verdict == NODE_CUTOFF ? 0 : t->total_infeas;
    ctx->root_infeasibility_sum = verdict == NODE_CUTOFF ? 0.0 : t->infeas_sum;
    if (verdict == NODE_UNSOLVED) {
        const int count = d->num_noncontinuous + (d->sos ? d->sos->count : 0) +
                          lin_object_count(d->lin);
        ctx->root_infeasibilities = count;
        ctx->root_infeasibility_sum = 0.5 * count;
    }
    root->bound = root->objective = t->node_objective;
    root->infeas_count = ctx->root_infeasibilities;
    root->infeas_sum = ctx->root_infeasibility_sum;
    root->estimate_increment = kFreshEstimateIncrement;
    root->row_count = node_lp->data->rows;
    if (verdict == NODE_INTEGER) {
        CallbackInfo info;
        mcb_info_init(&info, lp, lp, ctx, env, node_lp, lp->mip, d->ctype, d->sos, d->lin, 0);
        int accepted = 0;
        status = inc_accept_node_solution(inc, 0, t->nodes_done, &info, t->node_objective, env,
                                          node_lp, &accepted);
        if (status) return status;
        if (accepted) {
            inc_take_thread_best(inc, env, 0);
            mip_lp_set_bounds(env, node_lp, ctx->global_lb, ctx->global_ub);
            node_set_current(t, nullptr);
            node_free(env, &ctx->root_node);
            ctx->nodes_left = 0;
            return MIPSTAT_OPTIMAL;
        }
    }
    return mip_row_classes(lp, d->rows, &ctx->row_classes);
}

// Reduced-cost fixing at the root against the present cutoff; the node problem gets the new
// global bounds when a column was fixed.
void root_redcost_fix(Environment *env, Problem *lp, MipContext *ctx) {
    int fixed = 0;
    mip_redcost_fix_root(lp, ctx, &fixed);
    if (fixed > 0) mip_lp_set_bounds(env, lp->node, ctx->global_lb, ctx->global_ub);
}

// Switches off, in the context, every cut family whose parameter is now -1.
void families_off_by_parameter(const MipSettings *ms, MipContext *ctx) {
    const std::pair<int, int *> families[] = {
        {ms->gubcovers, &ctx->gub_covers},   {ms->cliques, &ctx->cliques},
        {ms->covers, &ctx->covers},          {ms->localcovers, &ctx->local_covers},
        {ms->implbd, &ctx->implied_bounds},  {ms->flowcovers, &ctx->flow_covers},
        {ms->mircuts, &ctx->mir_cuts},       {ms->flowpaths, &ctx->flow_paths},
        {ms->fraccuts, &ctx->frac_cuts},     {ms->disjcuts, &ctx->disj_cuts},
    };
    for (const auto &f : families)
        if (f.first == -1) *f.second = -1;
}

}  // namespace

int mip_root_implications(const Problem *lp, MipContext *ctx) {
    // The build takes microseconds: the environment's millisecond clock would read 0.
    const auto started = std::chrono::steady_clock::now();
    const LpData *d = lp->data;
    const long maximum = std::min(kImplicationsPerColumn * std::max(d->range_end, d->cols),
                                  static_cast<long>(INT_MAX));
    int status = impl_table_create(&ctx->impl_table, d->rows, std::max(d->range_end, d->cols),
                                   static_cast<int>(maximum));
    if (!status) {
        const SepRows rows{&ctx->rowcopy, d->rhs, d->sense, d->ctype,
                           std::max(ctx->rowcopy.rows, 0), d->cols};
        status = impl_from_rows(&rows, ctx->global_lb, ctx->global_ub, ctx->impl_table);
    }
    ctx->impl_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return status;
}

int mip_root(Environment *env, Problem *user, Problem *lp, int resume, int user_dpriind,
             double start_time, double start_ticks, double user_epint) {
    int status = 0;
    MipData *mip = lp->mip;
    if (!mip->context && (status = mip_context_create(env, lp)) != 0) return status;
    MipContext *ctx = mip->context;
    const MipSettings *ms = run_mip(env);
    RunOptions *o = ctx->search_options;
    const LpData *d = lp->data;
    IncumbentRecord *inc = ctx->incumbent;
    MipThread *t = nullptr;
    status = mip_root_data_init(env, lp, ctx);
    if (!status) status = mip_cut_check_prepare(user, lp);
    // The carried incumbent keeps the node it was found at: a node number of -1 would mark
    // the entry empty while its objective and cutoff hold.
    if (!status && user != lp && mip_incumbent_present(user) && !inc_exists(inc))
        status = inc_from_other_problem(env, user, lp, 0,
                                        user->mip->context->incumbent->shared.node);
    // Continuous columns that a presolved problem makes integral are retyped first, so that
    // the slack classes, ranges, cliques and probing see them.
    if (!status && !resume && user && user != lp && user->presolve)
        status = implint_detect(env, user, lp, ctx);
    if (status) goto exit;
    cut_classify_row_slacks(lp, &ctx->rowcopy, ctx->global_lb, ctx->global_ub);
    // The thread and work records are rebuilt for every call; the node problem below.
    status = mip_thread_create(env, lp);
    if (!status) status = mip_work_create(lp);
    if (!status) status = node_layout_build(env, lp, mip->work);
    if (status) goto exit;
    t = mip->thread;
    t->start_time = start_time;
    t->start_ticks = start_ticks;
    {
        const int root_alg = ms->startalg == 0 ? (lp_has_qconstrs(lp) ? kAlgBarrier : 0)
                                               : ms->startalg;
        const bool barrier_only = (root_alg == kAlgBarrier || t->subalg == kAlgBarrier) &&
                                  o->bar.barcrossalg == -1;
        t->strict_check =
            user_epint < o->lp.eprhs || lp_has_qconstrs(lp) || barrier_only ? 1 : 0;
    }
    t->epint2 = user_epint;
    // Automatic dual pricing: steepest edge for a problem with many more columns than rows.
    if (t->dual_pricing == 0) {
        if (10.0 * d->rows < d->range_end) {
            t->dual_pricing = kPricingSteepest;
            o->lp.dpriind = kPricingSteepest;
            if (ms->mipdisplay > 2 && t->subalg != kAlgBarrier)
                msg_print(env->chan_results, "Dual steepest-edge pricing selected.\n");
        } else {
            o->lp.dpriind = kPricingSwitching;
        }
    }
    if (!resume) {
        if (d->sos && d->sos->count > 0 && (status = mip_sos_fix_root(ctx, d->sos)) != 0)
            goto exit;
        // The analyses of the fresh root that this build has: the implication table from
        // the rows, the row ranges of bound propagation, the dominance lists and the clique
        // table.
        ctx->cliques_generated = 0;
        status = mip_root_implications(lp, ctx);
        if (!status) status = prop_row_ranges(env, lp, ctx);
        if (!status && ctx->dominated_cols == 1 && (o->lp.reduce & kReduceDual) != 0 &&
            !ctx->dominance.lists)
            status = cut_find_dominated_columns(env, lp, &ctx->rowcopy, &ctx->dominance);
        if (!status) status = mip_root_cliques(env, lp, ctx, t);
        if (!status && (ctx->covers != -1 || ctx->local_covers != -1)) {
            // The rows that give knapsacks; with none both cover families are off.
            const SepRows rows{&ctx->rowcopy, d->rhs, d->sense, d->ctype,
                               std::max(ctx->rowcopy.rows, 0), d->cols};
            int count = 0;
            status = cut_mark_cover_rows(&rows, ctx->global_lb, ctx->global_ub,
                                         impl_table_vub_partners(ctx->impl_table),
                                         &ctx->cover_rows, &count);
            if (count == 0) ctx->covers = ctx->local_covers = -1;
        }
        if (!status && ctx->gub_covers >= 0) {
            int count = 0;
            const SepRows rows{&ctx->rowcopy, d->rhs, d->sense, d->ctype,
                               std::max(ctx->rowcopy.rows, 0), d->cols};
            status = cut_gub_setup(&rows, ctx->global_lb, ctx->global_ub,
                                   impl_table_vub_partners(ctx->impl_table), ctx->clique_table,
                                   &ctx->gub_rows, &count);
            if (count == 0) ctx->gub_covers = -1;
        }
        if (!status) status = mip_rowpool_load(env, user, lp);
        if (status) goto exit;
    }
    if (!resume && lin_object_count(d->lin) > 0) {
        status = lin_global_bounds_all(env, lp, ctx);
        if (status) goto exit;
    }
    status = mip_nodelp_create(env, lp, ctx->global_lb, ctx->global_ub);
    if (status) goto exit;
    heur_stats_to_thread(ctx, t);
    if (ms->mipdisplay >= 1 && ms->mipemphasis >= 0 && ms->mipemphasis <= 4)
        msg_print(env->chan_results, "%s", kEmphasisLines[ms->mipemphasis]);
    if (resume) {
        inc_reset_count(inc);
        if (ctx->cut_pool) {
            // A run stopped before its root was done goes on with the root's cut loop, whose
            // rows are the active cuts in order after the problem's own: the new node problem
            // gets them all back. Past the root, it gets the cuts the root left in the node
            // problem, which the nodes hold below the cuts of their own lists.
            int position = 0;
            status = cut_pool_merge_thread(ctx->cut_pool, 0,
                                           ctx->nodes_done == 0 ? &position : nullptr, nullptr);
            if (!status && ctx->nodes_done > 0)
                status = cut_pool_queue_active(ctx->cut_pool, 0, &position, ctx->root_cut_rows);
            if (!status) status = cut_pool_add_rows_to_lp(env, lp->node, ctx->cut_pool, 0);
            if (status) goto exit;
        }
        ctx->row_limit =
            static_cast<int>(std::floor(std::max(ctx->rowcopy.rows, 0) * ms->cutsfactor));
        families_off_by_parameter(ms, ctx);
    } else {
        status = root_lp(env, lp, ctx, t, user_dpriind);
        if (status) goto exit;
    }
    // The tail of fresh and resumed runs: the cutoff, the objective limits, the estimates.
    inc_attach_problem(inc, lp);
    inc_attach_context(inc, ctx);
    {
        double step = 0.0;
        status = mip_objective_integrality(env, lp, nullptr, &step);
        if (status) goto exit;
        inc_set_objective_step(inc, step);
    }
    if (inc_exists(inc)) inc_set_cutoff(inc, inc_cutoff_for(inc, inc_objective(inc)));
    if (d->objsen == -1) {
        inc_set_cutoff(inc, -ms->cutlo);
        o->lp.objllim = -inc_cutoff(inc);
    } else {
        inc_set_cutoff(inc, ms->cutup);
        o->lp.objulim = inc_cutoff(inc);
    }
    if (!resume && ctx->root_infeasibilities > 0 && ctx->root_infeasibility_sum > 0.0) {
        const double cutoff = inc_cutoff(inc), z = ctx->root_objective;
        if (cutoff < kCutoffFinite) {
            const double gap = std::fabs(cutoff - z);
            ctx->estimate_factor = gap / ctx->root_infeasibility_sum;
            ctx->column_estimate_factor = gap / ctx->root_infeasibilities;
            ctx->estimate_reference = cutoff;
        } else {
            ctx->estimate_factor = 0.25 * std::fabs(z) / ctx->root_infeasibility_sum;
            ctx->estimate_reference = z + 0.25 * std::fabs(z);
        }
    }
    status = mip_root_branch_setup(env, lp);
exit:
    if (t) node_set_current(t, nullptr);
    if (ctx->root_node && ctx->root_node->infeas_count < 0) {
        node_free(env, &ctx->root_node);
        ctx->nodes_left = 0;
    }
    return status;
}

int mip_root_branch_setup(Environment *, Problem *lp) {
    MipData *mip = lp->mip;
    MipThread *t = mip->thread;
    MipContext *ctx = mip->context;
    const LpData *d = lp->data;
    int status = 0;
    if (t->order_switch && mip->order) status = br_order_arrays_build(t, mip->order, d->cols);
    if (!status && d->num_noncontinuous > 0 && !ctx->pseudo_state)
        status = br_pseudo_create(ctx, d->cols);
    return status;
}

int mip_root_process(Environment *env, Problem *user, Problem *lp, MipContext *ctx, MipThread *t,
                     int *root_logged) {
    *root_logged = 0;
    const MipSettings *ms = run_mip(env);
    const LpData *d = lp->data;
    IncumbentRecord *inc = ctx->incumbent;
    Problem *node_lp = lp->node;
    int status = 0;
    node_set_current(t, ctx->root_node);
    if (ctx->root_node && !(ctx->root_node->objective < inc_cutoff(inc))) {
        node_free(env, &ctx->root_node);
        ctx->nodes_left = 0;
    }
    if (ctx->root_node && ms->lazy_root_lp == 1)
        status = mip_lazy_root(env, ctx, lp, node_lp, t);
    // A cutoff known already (a MIP start) reaches the thresholds of the root LP.
    if (!status && ctx->root_node) root_redcost_fix(env, lp, ctx);
    if (status) {
        node_set_current(t, nullptr);
        return status;
    }
    const bool any_family = ctx->gub_covers >= 0 || ctx->cliques >= 0 || ctx->covers >= 0 ||
                            ctx->implied_bounds >= 0 || ctx->flow_covers >= 0 ||
                            ctx->mir_cuts >= 0 || ctx->flow_paths >= 0 || ctx->frac_cuts >= 0 ||
                            ctx->disj_cuts > 0;
    const bool pool_rows = ctx->purged_pool_rows && ctx->purged_pool_rows->count > 0;
    const bool user_cuts = t->callbacks[MCB_CUT] != nullptr;
    if (ctx->root_node && (any_family || pool_rows || user_cuts)) {
        status = mip_cut_loop_root(env, user, lp, root_logged);
        if (status) {
            // A stopped root waits, encoded, for a later call to continue from it.
            BbNode *root = ctx->root_node;
            if (root && root->kind == 'F') {
                const int encoded = node_encode(env, node_lp, lp->mip->work, d->ctype, d->sos,
                                                d->lin, root, t->node_bounds, t->undo[0],
                                                t->int_items[0], t->node_cuts, t->child_bounds);
                if (encoded) status = encoded;
            }
            node_set_current(t, nullptr);
            return status;
        }
    }
    if (ctx->root_node && ctx->cut_pool) {
        const int *applied = ctx->cut_pool->applied;
        int total = 0;
        for (int k = 0; k < kCutTypes; ++k) total += applied[k];
        if (total > 0) {
            ctx->root_infeasibilities = t->total_infeas;
            ctx->root_infeasibility_sum = t->infeas_sum;
            ctx->root_objective = t->node_objective;
            ctx->root_iterations = ctx->iterations;
        }
        // A family asked for at the root only, or left automatic without a cut applied at the
        // root, stays off at the nodes.
        struct Family {
            int parameter;
            int *state;
            int type;
        };
        const Family families[] = {
            {ms->gubcovers, &ctx->gub_covers, CUT_GUB_COVER},
            {ms->covers, &ctx->covers, CUT_COVER},
            {ms->covers, &ctx->local_covers, CUT_COVER},
            {ms->cliques, &ctx->cliques, CUT_CLIQUE},
            {ms->implbd, &ctx->implied_bounds, CUT_IMPLIED_BOUND},
            {ms->flowcovers, &ctx->flow_covers, CUT_FLOW_COVER},
            {ms->mircuts, &ctx->mir_cuts, CUT_MIR},
            {ms->flowpaths, &ctx->flow_paths, CUT_FLOW_PATH},
        };
        for (const Family &f : families)
            if (f.parameter == 1 || (f.parameter == 0 && applied[f.type] == 0)) *f.state = -1;
    }
    if (ctx->root_node && t->heur_freq != -1) {
        const double cutoff = inc_cutoff(inc);
        status = heur_root_run(env, user, lp);
        // The new cutoff reaches more reduced costs of the root LP.
        if (!status && inc_cutoff(inc) < cutoff && ctx->root_node) root_redcost_fix(env, lp, ctx);
        if (status) {
            node_set_current(t, nullptr);
            return status;
        }
    }
    // The sub-MIP heuristics in root mode, after the reduced-cost fixing.
    if (ctx->root_node) {
        int found = 0;
        double objective = 0.0;
        status = heur_run_submip(env, env, ctx, user, lp, node_lp, lp->mip, ctx->root_node, 1,
                                 &found, &objective, 0, 1, 1, 0.0);
        if (!status && found && ctx->root_node) root_redcost_fix(env, lp, ctx);
        if (status) {
            node_set_current(t, nullptr);
            return status;
        }
    }
    // Pseudo-costs of VARSEL 2 are measured once at the root from its simplex basis.
    int basis_valid = 0;
    if (ctx->root_node && t->varsel == 2 && lp_has_simplex_basis(node_lp, &basis_valid) &&
        lp_status_optimal(node_lp)) {
        mip_count_node_infeasibilities(env, node_lp, t, d->ctype, d->sos, t->epint, 1);
        if (t->cand_count > 0) {
            BranchRecord *records = nullptr;
            int capacity = 0, count = 0, level = 0, decided = 0;
            double best = 0.0;
            status = br_select_variable(env, lp->mip, node_lp, d->ctype, d->sos, d->lin,
                                        ctx->estimate_factor, &level, &decided, 1, &records,
                                        &capacity, &count, &best);
            br_array_free(&records, capacity);
        }
    }
    while (ctx->root_node && !(ctx->root_node->objective < inc_cutoff(inc))) {
        node_free(env, &ctx->root_node);
        ctx->nodes_left = 0;
    }
    if (!status && ctx->root_node && ms->bndstrenind != 0)
        status = mip_root_bound_strengthen(env, lp, ctx);
    std::copy(ctx->sep_seconds, ctx->sep_seconds + kCutTypes, ctx->root_sep_seconds);
    ctx->root_bound = ctx->root_node ? ctx->root_node->bound : inc_objective(inc);
    node_set_current(t, nullptr);
    return status;
}

int mip_resume_install_root(Environment *env, Problem *lp, MipContext *ctx, BbNode *root) {
    Problem *node_lp = lp->node;
    if (!node_lp) return QVRERR_NULL_POINTER;
    const LpData *d = node_lp->data;
    int *cstat = alloc_zeroed<int>(std::max(d->cols, 1));
    int *rstat = alloc_zeroed<int>(std::max(d->rows, 1));
    int status = cstat && rstat ? 0 : QVRERR_NO_MEMORY;
    if (!status) status = lp_copy_base(env, node_lp, cstat, rstat);
    mem_free(&cstat);
    mem_free(&rstat);
    if (status) return status;
    if (!root) return 0;
    return node_install_in_lp(env, ctx, lp, node_lp, lp->mip->thread, ctx->global_lb,
                              ctx->global_ub, ctx->nodes_done, ctx->iterations,
                              ctx->root_iterations, root, ctx->cut_pool, 1);
}
