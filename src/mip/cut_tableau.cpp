// What the tableau-row separators share: candidate ranking, fixing against the gap, root
// bound changes and the stop test of their candidate loops.
#include "mip/cut_tableau.h"

#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/lin_container.h"
#include "mip/branching.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node_loop.h"
#include "model/problem.h"
#include "model/solution_status.h"

namespace {

constexpr double kScoreWeight = 100.0;   // weight of the smaller estimate in a score
// Lies far below the -1.0 at which cut_take_best_candidate starts, so a chosen entry cannot win
// again.
constexpr double kTaken = -1e75;         // score of a candidate already chosen
constexpr double kNoRecord = -1e75;      // a column's fixing threshold when it has none
constexpr double kCallbackEvery = 0.5;   // seconds between informational callbacks
constexpr double kMessageEvery = 10.0;   // seconds between progress messages

}  // namespace

// Scores the thread's cand_count candidates from their estimated degradations; score needs room
// for that many. The smaller side dominates: down 5 and up 2 give 5 + 100 * 2 = 205, while down 10
// and up 0 give 10. On an error score is left untouched.
int cut_rank_candidates(Environment *env, Problem *node_lp, MipThread *t, double *score) {
    const int n = t->cand_count;
    const int status = br_ratio_degradations(env, node_lp, t, n, t->epint);
    if (status) return status;
    for (int i = 0; i < n; ++i) {
        const double d = t->deg_down[i], u = t->deg_up[i];
        score[i] = std::max(d, u) + kScoreWeight * std::min(d, u);
    }
    return 0;
}

// Repeated calls hand out the candidates from the highest score down, using up the array. Ties go
// to the lower index, and -1 means that no score above -1.0 is left.
int cut_take_best_candidate(double *score, int count) {
    int best = -1;
    double top = -1.0;
    for (int i = 0; i < count; ++i)
        if (score[i] > top) {
            top = score[i];
            best = i;
        }
    if (best >= 0) score[best] = kTaken;
    return best;
}

// Tightens one bound of column j in the node LP and the global arrays. kind must be 'U' or 'L'.
// The change is recorded first and the global arrays come last, so they stay as they were when the
// record or the LP update fails.
int cut_set_root_bound(Environment *env, Problem *lp, MipContext *ctx, MipThread *t,
                       Problem *node_lp, int j, char kind, double value) {
    const LpData *d = lp->data;
    const int has_ext = lin_object_count(d->lin) > 0;
    int status = node_record_bound_change(t, node_lp, has_ext, j, kind, value,
                                          d->ctype ? d->ctype[j] : 'I');
    if (status) return status;
    status = kind == 'U' ? mip_lp_set_ub(env, node_lp, j, value)
                         : mip_lp_set_lb(env, node_lp, j, value);
    if (status) return status;
    if (kind == 'U' && ctx->global_ub) ctx->global_ub[j] = value;
    if (kind == 'L' && ctx->global_lb) ctx->global_lb[j] = value;
    // The stored fixing record belonged to the old bound, so it is reset to "none".
    if (ctx->fix_threshold && ctx->fix_side) {
        ctx->fix_threshold[j] = kNoRecord;
        ctx->fix_side[j] = 0;
    }
    return 0;
}

// Example with fl 2 and gap 10: up 12 sets the upper bound to 2, and down 12 sets the lower bound
// to 3. If both hold, the bounds cross and the LP has no feasible point. An estimate equal to the
// gap is enough. *fixed is 1 even when setting the bound failed, so check the status first.
int cut_fix_against_gap(Environment *env, Problem *lp, MipContext *ctx, MipThread *t,
                        Problem *node_lp, int j, double fl, double down, double up, double gap,
                        int *fixed) {
    *fixed = 0;
    int status = 0;
    if (up >= gap) {
        status = cut_set_root_bound(env, lp, ctx, t, node_lp, j, 'U', fl);
        *fixed = 1;
    }
    if (!status && down >= gap) {
        status = cut_set_root_bound(env, lp, ctx, t, node_lp, j, 'L', fl + 1.0);
        *fixed = 1;
    }
    return status;
}

void sep_watch_init(SeparatorWatch *w, Environment *env, MipContext *ctx, MipThread *t,
                    CallbackInfo *info, int where, double *progress, const char *message) {
    // All three clocks start now, so the first callback and the first message wait a full
    // interval.
    const double now = timer_elapsed(env);
    *w = SeparatorWatch{env, ctx, t, info, where, progress, message, now, now, now};
}

void sep_watch_start(SeparatorWatch *w, CallbackInfo *info, Environment *env, Problem *lp,
                     Problem *node_lp, MipContext *ctx, MipThread *t, int where,
                     double *progress, const char *message) {
    // Fills the caller's info before the watch takes its address; info must live as long as the
    // watch.
    const LpData *d = lp->data;
    mcb_info_init(info, lp, lp, ctx, env, node_lp, lp->mip, d->ctype, d->sos, d->lin,
                  t->thread_index);
    sep_watch_init(w, env, ctx, t, info, where, progress, message);
}

// Returns 0 to go on, or the status that ends the candidate loop, in its FEAS form when an
// incumbent exists. The time limit is measured from the thread's start, not the watch's, and is
// tested before the callback.
int sep_watch_check(SeparatorWatch *w, int k, int count) {
    const double now = timer_elapsed(w->env);
    const bool found = inc_exists(w->ctx->incumbent) != 0;
    if (now - w->t->start_time > w->t->time_limit)
        return found ? MIPSTAT_TIMELIM_FEAS : MIPSTAT_TIMELIM_INFEAS;
    const MipSettings *ms = run_mip(w->env);
    if (ms->info_cb_fn && now - w->last_callback > kCallbackEvery) {
        w->last_callback = now;
        // Other search threads and their callbacks read the share without the lock.
        const double share = count > 0 ? static_cast<double>(k) / count : 0.0;
        __atomic_store(w->progress, &share, __ATOMIC_RELAXED);
        // The share is stored before this call, so the callback can already see it; 25 of 100
        // gives 0.25. A nonzero answer stops the separation.
        if (ms->info_cb_fn(w->env, w->info, w->where, ms->info_cb_handle))
            return found ? MIPSTAT_ABORT_FEAS : MIPSTAT_ABORT_INFEAS;
    }
    if (w->t->display > 0 && now - w->last_message > kMessageEvery) {
        w->last_message = now;
        // The message needs conversions for a double and two ints, in this order.
        msg_print(w->env->chan_results, w->message, now - w->started, k, count);
    }
    return 0;
}
