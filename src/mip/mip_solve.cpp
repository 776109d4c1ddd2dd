// The branch-and-cut run on a prepared problem: the options of the search's LPs, the root, the
// tree, the dispatch to the node loop, the cut statistics and the MIP status of the run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_search.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_log.h"
#include "mip/node_loop.h"
#include "mip/tree.h"
#include "mipcuts/cut_pool.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/solution_status.h"

namespace {

constexpr int kAlgBarrier = 4;
constexpr int kNoBasisInterval = 2099999999;   // no basis is saved during the search
constexpr int kEarlyAcceptSearch = 2;          // the simplex's early acceptance in node LPs
constexpr int kStrongItlimStrong = 50;         // iteration limit of VARSEL 3's trials
constexpr int kRowLimitLine = 2100000000;

// One line of the cut statistics: its text, counter and the parameter that asks for it.
struct CutLine {
    const char *text;
    int type;
    int MipSettings::*param;   // NULL: printed only with a non-zero counter
};

const CutLine kCutLines[] = {
    {"GUB cover cuts applied:  %d\n", CUT_GUB_COVER, &MipSettings::gubcovers},
    {"Clique cuts applied:  %d\n", CUT_CLIQUE, &MipSettings::cliques},
    {"Cover cuts applied:  %d\n", CUT_COVER, &MipSettings::covers},
    {"Local cover cuts applied:  %d\n", CUT_LOCAL_COVER, &MipSettings::localcovers},
    {"Implied bound cuts applied:  %d\n", CUT_IMPLIED_BOUND, &MipSettings::implbd},
    {"Flow cuts applied:  %d\n", CUT_FLOW_COVER, &MipSettings::flowcovers},
    {"Mixed integer rounding cuts applied:  %d\n", CUT_MIR, &MipSettings::mircuts},
    {"Flow path cuts applied:  %d\n", CUT_FLOW_PATH, &MipSettings::flowpaths},
    {"Gomory fractional cuts applied: %d\n", CUT_GOMORY, &MipSettings::fraccuts},
    {"Disjunctive cuts applied: %d\n", CUT_DISJUNCTIVE, &MipSettings::disjcuts},
};

void copy_applied(MipContext *ctx) {
    if (ctx->cut_pool) std::memcpy(ctx->applied, ctx->cut_pool->applied, sizeof ctx->applied);
}

void print_cut_statistics(Environment *env, Problem *lp, MipContext *ctx) {
    const MipSettings *ms = run_mip(env);
    if (lp->node && ctx->cut_pool) mip_count_cuts_by_type(lp, ctx);
    bool first = true;
    auto line = [&](const char *text, int count) {
        if (first) msg_print(env->chan_results, "\n");
        first = false;
        msg_print(env->chan_results, text, count);
    };
    for (const CutLine &c : kCutLines) {
        const int n = ctx->applied[c.type];
        if (n != 0 || ms->*c.param > 0) line(c.text, n);
    }
    if (lin_object_count(lp->data->lin) > 0 && ctx->applied[CUT_LINEARISED] != 0)
        line("Linearization cuts applied: %d\n", ctx->applied[CUT_LINEARISED]);
    if (ctx->applied[CUT_USER] != 0) line("User cuts applied: %d\n", ctx->applied[CUT_USER]);
    if (ctx->applied[CUT_LAZY] != 0)
        line("Lazy constraints applied: %d\n", ctx->applied[CUT_LAZY]);
}

// The automatic iteration limit of strong-branching trials.
void strong_itlim_for_run(const Problem *lp, const MipContext *ctx, MipThread *t) {
    if (t->strong_itlim != 0) return;
    if (t->varsel == 3) {
        t->strong_itlim = kStrongItlimStrong;
        return;
    }
    const LpData *d = lp->data;
    int v = static_cast<int>(100.0 * d->rows / (d->range_end + 1.0));
    if (v > kStrongItlimStrong) v = kStrongItlimStrong;
    const int n = ctx->root_infeasibilities;
    if (n > 0) {
        if (5000 / n < v) v = 5000 / n;
        if (v < 10) v = 10;
    }
    if (n > 1000) v = 1;
    t->strong_itlim = v;
}

// The MipStatus of the working problem from the result of the search; the result returned.
int settle_status(Problem *lp, MipContext *ctx, int result) {
    const bool found = ctx && inc_exists(ctx->incumbent);
    if (result == 0) {
        lp->status = found ? MIPSTAT_OPTIMAL : MIPSTAT_INFEASIBLE;
        return 0;
    }
    if (result > 0 && result < 1000) {
        int s = result;
        if (found && s == MIPSTAT_ABORT_INFEAS) s = MIPSTAT_ABORT_FEAS;
        if (found && s == MIPSTAT_TIMELIM_INFEAS) s = MIPSTAT_TIMELIM_FEAS;
        if (s == MIPSTAT_OPTIMAL_TOL && ctx && ctx->nodes_left == 0) s = MIPSTAT_OPTIMAL;
        lp->status = s;
        return 0;
    }
    lp->status = found ? MIPSTAT_FAIL_FEAS : MIPSTAT_FAIL_INFEAS;
    return result;
}

}  // namespace

int mip_solve(Environment *env, Problem *user, Problem *lp, double start_time,
              double start_ticks, double user_epint) {
    const auto began = std::chrono::steady_clock::now();   // the root's time, to the microsecond
    int status = 0;
    if (lp_has_qconstrs(lp) && (status = mip_qc_check_canonical(env, lp)) != 0) return status;
    if (!lp->mip && (status = mip_data_create(env, lp)) != 0) return status;
    lp->status = 0;
    const MipSettings *ms = run_mip(env);
    const bool qc = lp_has_qconstrs(lp) != 0;
    // The options every LP of the search runs under: a copy of those in force, which the
    // search adjusts; the caller's parameters are never written.
    RunOptions o = run_options_current(env);
    const int user_dpriind = o.lp.dpriind;
    const int user_preind = o.lp.preind;
    const int user_baralg = o.bar.baralg;
    if (ms->mipdisplay < 4) {
        o.lp.simdisplay = 0;
        o.lp.siftdisplay = 0;
        o.bar.bardisplay = 0;
    }
    if (ms->relaxpreind == 0 && ms->subalg != kAlgBarrier && !qc) {
        o.lp.preind = 0;
        o.lp.aggind = 0;
    }
    o.lp.basinterval = kNoBasisInterval;
    o.lp.spx_early_accept = kEarlyAcceptSearch;
    o.lp.xxxind = 0;
    RunScope scope(env, &o);
    MipContext *ctx = lp->mip->context;
    if (!ctx && (status = mip_context_create(env, lp)) != 0) return settle_status(lp, ctx, status);
    ctx = lp->mip->context;
    ctx->search_options = &o;
    // Dominated columns are fixed only for a linear problem whose LPs may be presolved.
    ctx->dominated_cols = ms->dominated_cols_on == 1 && !lp->qp && !qc && user_preind != 0;
    const bool resume = ctx->root_infeasibilities >= 0;
    int root_logged = 0;
    status = mip_root(env, user, lp, resume ? 1 : 0, user_dpriind, start_time, start_ticks,
                      user_epint);
    MipThread *t = lp->mip->thread;
    if (!status) {
        // Node LPs: quiet, not presolved under RELAXPREIND 1, started from the node's basis.
        if (ms->mipdisplay != 5) {
            o.lp.simdisplay = 0;
            o.lp.siftdisplay = 0;
            o.bar.bardisplay = 0;
        }
        if (ms->relaxpreind == 1 && ms->subalg != kAlgBarrier && !qc) {
            o.lp.preind = 0;
            o.lp.aggind = 0;
        }
        o.lp.predisp = 0;
        o.lp.advind = 1;
    }
    bool over = false;
    if (!status && resume) {
        if (!ctx->root_node && tree_open_count(ctx->tree) == 0) over = true;
        else status = mip_resume_install_root(env, lp, ctx, ctx->root_node);
    }
    if (!status && !over) {
        t->nodes_done = ctx->nodes_done;
        t->node_counters[0] = ctx->nodes_done;
        if (ms->mipdisplay == 1) msg_print(env->chan_results, "\nNode log . . .\n");
        t->log_header_pending = ms->mipdisplay >= 2 ? 1 : 0;
        const LpSettings *ls = run_lp(env);
        if (!ctx->tree)
            status = tree_create(env, ctx, 0, 1, t->nodesel, t->varsel, ls->workmem, ms->trelim,
                                 ms->nodefileind, ls->workdir);
        if (!status) {
            inc_attach_tree(ctx->incumbent, ctx->tree);
            status = tree_configure(env, ctx, t->nodesel, t->varsel, ls->workmem, ms->trelim,
                                    ms->nodefileind, ls->workdir, ms->bbinterval);
        }
    }
    if (!status && !over) {
        strong_itlim_for_run(lp, ctx, t);
        if (ctx->nodes_done == 0) {
            status = mip_root_process(env, user, lp, ctx, t, &root_logged);
            ctx->root_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            // The node problem now holds the problem's rows and the active cuts in order.
            ctx->root_cut_rows = ctx->cut_pool ? ctx->cut_pool->active->length : 0;
        }
    }
    if (!status && !over) {
        copy_applied(ctx);
        if (user_baralg == 0) o.bar.baralg = 1;
        status = mip_bc_dispatch(env, user, lp, &ctx->root_node, root_logged);
    }
    // The end of every run that reached the search.
    copy_applied(ctx);
    if (ms->mipdisplay >= 1) print_cut_statistics(env, lp, ctx);
    if (lp->node && inc_exists(ctx->incumbent))
        inc_delete_range(ctx->incumbent, lp->data->rows, kRowLimitLine, -1, -1);
    lp_release_node_problem(env, lp);
    mip_work_free(&lp->mip->work);
    mip_thread_free(&lp->mip->thread, lp->data->range_end);
    ctx->search_options = nullptr;
    if (status == MIPSTAT_UNBOUNDED) {
        tree_free(env, ctx);
        node_free(env, &ctx->root_node);
    }
    nodefile_release_dir(ctx->tree);
    ctx->nodes_left = tree_open_count(ctx->tree) + (ctx->root_node ? 1 : 0);
    return settle_status(lp, ctx, status);
}

int mip_bc_dispatch(Environment *env, Problem *user, Problem *lp, BbNode **root_slot,
                    int root_logged) {
    // One thread runs the serial loop; more run the parallel search with a buffer, a pool
    // slot and an incumbent entry each.
    const int threads = std::max(thr_threads_for(env, THREADS_MIP), 1);
    MipContext *ctx = lp->mip->context;
    IncumbentRecord *user_inc =
        user != lp && user->mip && user->mip->context ? user->mip->context->incumbent : nullptr;
    int status = tree_set_thread_buffers(env, ctx->tree->set, threads);
    if (!status && ctx->cut_pool && ctx->cut_pool->slots != threads)
        status = cut_pool_set_threads(ctx->cut_pool, threads);
    if (!status && ctx->user_pool && ctx->user_pool->slots != threads)
        status = cut_pool_set_threads(ctx->user_pool, threads);
    if (!status) status = inc_set_thread_entries(ctx->incumbent, threads);
    if (!status && user_inc && user_inc != ctx->incumbent)
        status = inc_set_thread_entries(user_inc, threads);
    mip_subresult_init(&ctx->subresult);
    if (!status)
        status = threads > 1 ? mip_bc_parallel(env, user, lp, root_slot, root_logged, threads)
                             : mip_bc_serial(env, user, lp, root_slot, root_logged);
    tree_set_free_buffers(env, ctx->tree->set);
    return status;
}
