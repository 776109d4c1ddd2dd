// The clique table of a branch-and-cut run.
#include "mip/mip_cliques.h"

#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_probing.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mipcuts/clique_rows.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/implication_table.h"
#include "model/model.h"
#include "model/solution_status.h"

namespace {

// Builds the clique table at the root and runs the passes that work on it, wrapping each long pass
// with a work limit, a clock and a progress hook. mip_root_cliques drives the sequence and hands
// its status from step to step, so that the first nonzero one skips the remaining steps. The table
// hangs off the MipContext, and the passes share the global bounds kept there. Growth, merging and
// dominance removal each put a RootProgress on the stack and pass it to the table code, which
// calls back into root_progress_check; a nonzero answer there is the request to stop.
constexpr double kLineEvery = 10.0;       // seconds between progress lines
constexpr double kCallbackEvery = 0.5;    // seconds between informational callbacks
constexpr int kWhereProbe = 107;
constexpr int kMergeSmallCols = 100;
constexpr int kMergeSmallLiterals = 100;
constexpr double kProbeBudgetFactor = 100.0;   // clique members per nonzero under PROBE 1

}  // namespace

// Tests run in a fixed order: time limit, early exit for the dominance pass, progress line,
// callback. The limit is measured from the start of the run, whereas the printed seconds count
// from the start of the pass.
int root_progress_check(void *data, int pass, double done) {
    RootProgress *p = static_cast<RootProgress *>(data);
    const double now = timer_elapsed(p->env);
    if (now - p->start_time > p->time_limit) return MIPSTAT_TIMELIM_INFEAS;
    // This exit has to stay ahead of the callback block: clique_remove_dominated supplies a null
    // lp, which the block below would dereference.
    if (pass == kCliquePassDominated) return 0;
    const MipSettings *ms = run_mip(p->env);
    // A pass that began at 50 s and is checked at 61 s with done 0.4 prints 11.00 sec for 40%; the
    // next line then needs a check later than 71 s.
    if (ms->mipdisplay >= p->line_level && now - p->last_line > kLineEvery) {
        msg_print(p->env->chan_results, "Elapsed time %7.2f sec. for %.0f%% of %s\n",
                  now - p->began, 100.0 * done, p->what);
        p->last_line = now;
    }
    if (ms->info_cb_fn && now - p->last_callback > kCallbackEvery) {
        // Stamped before the call, so time spent inside the callback counts towards the next
        // interval.
        p->last_callback = now;
        p->ctx->pass_kind = pass;
        p->ctx->pass_done = done;
        CallbackInfo info;
        const LpData *d = p->lp->data;
        // The root pass has no node LP to offer, hence the null, and the same problem stands in
        // for both the user's and the presolved one.
        mcb_info_init(&info, p->lp, p->lp, p->ctx, p->env, nullptr, p->lp->mip, d->ctype,
                      d->sos, d->lin, 0);
        if (ms->info_cb_fn(p->env, &info, kWhereProbe, ms->info_cb_handle))
            return MIPSTAT_ABORT_INFEAS;
    }
    return 0;
}

RootProgress root_progress_for(Environment *env, Problem *lp, MipContext *ctx,
                               double start_time, double time_limit, int line_level,
                               const char *what) {
    const double now = timer_elapsed(env);
    // Pass start, last line and last callback all begin at now, so by default neither output comes
    // before a full interval has gone by.
    return RootProgress{env, lp, ctx, start_time, time_limit, now, now, now, line_level, what};
}

int cliques_of_rows(Environment *env, Problem *lp, MipContext *ctx, MipThread *t) {
    const LpData *d = lp->data;
    const MipSettings *ms = run_mip(env);
    // Knapsack columns and flags, the extension's cliques, coefficients, the accumulator.
    constexpr int kClass[5] = {1, 1, 2, 0, 0};
    void *buf[5];
    // Preset so that a failed buffer request skips the block and returns the memory error.
    int status = QVRERR_NO_MEMORY;
    if (mip_scratch_get_set(t, d->cols, 5, kClass, buf)) {
        double *acc = static_cast<double *>(buf[4]);
        std::fill(acc, acc + d->cols, 0.0);
        // A negative row count is treated as no rows.
        const SepRows rows{&ctx->rowcopy, d->rhs, d->sense, d->ctype,
                           std::max(ctx->rowcopy.rows, 0), d->cols};
        // Probing level 1 in the settings replaces the configured budget factor by the fixed one;
        // other levels use the setting.
        const CliqueRowsInput in{&rows,
                                 ctx->global_lb,
                                 ctx->global_ub,
                                 impl_table_vub_partners(ctx->impl_table),
                                 ms->probe == 1 ? kProbeBudgetFactor : ms->clique_budget_factor,
                                 static_cast<int *>(buf[0]),
                                 static_cast<int *>(buf[1]),
                                 static_cast<int *>(buf[2]),
                                 static_cast<double *>(buf[3]),
                                 acc};
        status = clique_from_rows(&in, ctx->clique_table);
    }
    mip_scratch_put_set(t, 5, kClass, buf);
    return status;
}

// Growth and dominance removal share one work limit: with 1e6 allowed and 3e5 spent growing,
// removal gets 7e5. Without a table there is nothing to do and the result is 0.
int clique_grow(Environment *env, Problem *lp, MipContext *ctx, double start_time,
                double time_limit, double work_limit) {
    CliqueTable *t = ctx->clique_table;
    if (!t) return 0;
    RootProgress rp = root_progress_for(env, lp, ctx, start_time, time_limit, 1, "clique growth");
    // The informational callback hears of growth at its first check already.
    rp.last_callback = rp.began - 2 * kCallbackEvery;
    const CliqueProgress hook{root_progress_check, &rp};
    int grown = 0;
    double work = 0.0;
    int status = clique_grow_pass(t, ctx->global_lb, ctx->global_ub, work_limit, &hook, &grown,
                                  &work);
    if (status || !grown) return status;
    // The grown table is rebuilt before the dominance pass reads it, and again afterwards only if
    // that pass removed something.
    if ((status = clique_table_rebuild(t, ctx->global_lb, ctx->global_ub)) != 0) return status;
    int removed = 0;
    status = clique_remove_dominated(env, ctx, &removed, start_time, time_limit,
                                     work_limit - work);
    if (!status && removed > 0) status = clique_table_rebuild(t, ctx->global_lb, ctx->global_ub);
    return status;
}

// The count is zeroed before the table test, so the caller can read it even when no table exists.
// Line level and pass name are placeholders, since the check returns before using them.
int clique_remove_dominated(Environment *env, MipContext *ctx, int *removed, double start_time,
                            double time_limit, double budget) {
    *removed = 0;
    if (!ctx->clique_table) return 0;
    RootProgress rp = root_progress_for(env, nullptr, ctx, start_time, time_limit, 99, "");
    const CliqueProgress hook{root_progress_check, &rp};
    double work = 0.0;
    return clique_remove_dominated_pass(ctx->clique_table, ctx->global_lb, ctx->global_ub,
                                        budget, &hook, removed, &work);
}

int clique_merge(Environment *env, Problem *lp, MipContext *ctx, CliqueTable *table,
                 double start_time, double time_limit, double work_limit) {
    if (!table) return 0;
    RootProgress rp = root_progress_for(env, lp, ctx, start_time, time_limit, 2, "clique merging");
    const CliqueProgress hook{root_progress_check, &rp};
    double work = 0.0;
    const int status =
        clique_merge_pass(table, ctx->global_lb, ctx->global_ub, work_limit, &hook, &work);
    const double spent = timer_elapsed(env) - rp.began;
    // Depends only on the time spent: the line also appears when the pass stopped early, and
    // whatever the display level.
    if (spent > kLineEvery)
        msg_print(env->chan_results, "Clique merging time = %7.2f sec.\n", spent);
    return status;
}

int clique_table_finalize(Environment *, MipContext *ctx, CliqueTable *table) {
    return table ? clique_finalize_bounds(table, ctx->global_lb, ctx->global_ub) : 0;
}

// At level 0, 80 columns with 99 literals qualify, but 100 literals do not. Levels 1 and 2 never
// merge.
bool clique_merge_wanted(int probe, int cols, int literals) {
    return probe >= 3 ||
           (probe == 0 && cols < kMergeSmallCols && literals < kMergeSmallLiterals);
}

int mip_root_cliques(Environment *env, Problem *lp, MipContext *ctx, MipThread *t) {
    const LpData *d = lp->data;
    const MipSettings *ms = run_mip(env);
    int status = clique_table_create(&ctx->clique_table, d->cols);
    if (status) return status;
    // Kept across steps that reach the table through ctx, so those must change it in place rather
    // than replace it.
    CliqueTable *table = ctx->clique_table;
    status = cliques_of_rows(env, lp, ctx, t);
    const double m = d->range_end;
    if (!status && ctx->probe >= 1) {
        // Work allowed per column rises tenfold with each level up to 3: a range_end of 500 at
        // level 2 gives growth a limit of 5e7.
        const double per_col = ctx->probe == 1 ? 1e4 : ctx->probe == 2 ? 1e5 : 1e6;
        status = clique_grow(env, lp, ctx, t->start_time, t->time_limit, m * per_col);
        if (!status) status = probe_run(env, lp, ctx, t, nullptr, ctx->probe, 0, nullptr);
    }
    // Decided after growth and probing, so the literal total is the one they left behind.
    if (!status && clique_merge_wanted(ctx->probe, d->range_end, table->total))
        status = clique_merge(env, lp, ctx, table, t->start_time, t->time_limit, m * 1e6);
    if (!status)
        status = clique_fix_by_table(table, ctx->global_lb, ctx->global_ub, d->cols * 1000.0,
                                     nullptr);
    if (!status) status = clique_table_finalize(env, ctx, table);
    // A time-limit or abort status leaves here too, with cliques_generated not updated and the
    // table still attached to ctx.
    if (status) return status;
    int cliques = 0;
    // Emptied entries keep their place with size 0 and are left out: sizes 3, 0, 2 count as two.
    for (int c = 0; c < table->count; ++c) cliques += table->size[c] > 0;
    ctx->cliques_generated = cliques;
    if (ms->mipdisplay >= 2 && cliques >= 1)
        msg_print(env->chan_results, "Clique table members: %d\n", cliques);
    return 0;
}
