// The node heuristic driver: which heuristic runs when (effort budgets against the search's
// own LP work, the failure streak, the success counts and the MIP random stream), the gate
// every candidate passes before it can become the incumbent, the restore of the node LP after
// a heuristic changed it, and the stop test after a new incumbent.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_log.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/user_rows.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"

namespace {

constexpr double kMessageSeconds = 10.0;   // "Heuristic still looking" at most this often
constexpr int kRoundDiveMaxInfeasible = 200;
constexpr double kFixedWidth = 1e-10;

// Both statuses leave an LP solution that can be read and judged. The gate in
// heur_complete_candidate is stricter at two points and takes SOLSTAT_OPTIMAL alone.
bool optimal_or_unscaled(const Problem *node_lp) {
    const int s = lp_get_stat(node_lp);
    return s == SOLSTAT_OPTIMAL || s == SOLSTAT_OPTIMAL_INFEAS;
}

// After many failures in a row, the variants run only at every 20th, 40th, 80th or 100th node.
bool streak_thins_out(int streak, int nodes) {
    // The tests add up as the streak grows. With a streak of 25, node 60 passes the first test (60
    // % 20 = 0) but fails the second (60 % 40 = 20), so it is skipped, while node 80 runs. Above
    // 40 all four must hold at once, which node 400 does.
    return (streak > 10 && nodes % 20 != 0) || (streak > 20 && nodes % 40 != 0) ||
           (streak > 30 && nodes % 80 != 0) || (streak > 40 && nodes % 100 != 0);
}

// The driver's state of one call.
struct DriverCall {
    Environment *env_main;
    Environment *env;
    MipContext *ctx;
    Problem *mip_prob;
    MipThread *t;
    BbNode *node;
    int at_root;
    int log_nodes_left;
    double log_extra_iterations;
    // found and objval point at the outputs of heur_run_node, which resets them first; success()
    // overwrites them, so they hold the latest accepted solution.
    int *found;
    double *objval;
    double clock;          // start of the 10-second message clock
    bool still_looking;    // "Heuristic still looking" was printed

    // Success handling after a heuristic that produced an accepted solution.
    int success(int variant, double objective) {
        *found = 1;
        *objval = objective;
        // Slot 0 of effort holds the failure streak, not iterations; slots 1 to 4 are what the
        // budget tests compare.
        t->heur.effort[0] = 0;
        // Steps that are not one of the four variants pass 0, so their successes do not shift the
        // shares used for the random draws.
        if (variant >= 1 && variant <= 4) ++t->heur.successes[variant];
        // The result is an error or a MIPSTAT stop code. The driver keeps both in its status, so a
        // met gap or limit ends the remaining steps just as an error does.
        const int status = heur_report_success(env_main, ctx, mip_prob, t, node, at_root,
                                               log_nodes_left, log_extra_iterations, objective);
        // Restarting the clock here means the "still looking" line appears only after ten seconds
        // without a new solution or message.
        clock = timer_elapsed(env);
        return status;
    }

    void still_looking_line() {
        if (!at_root || t->display <= 0) return;
        if (!(timer_elapsed(env) - clock > kMessageSeconds)) return;
        msg_print(env->chan_results, "Heuristic still looking\n");
        msg_flush_channel(env->chan_results);
        msg_flush_channel(env->chan_log);
        // Remembered so that heur_run_node prints the closing "Heuristic complete" line only when
        // this one was shown.
        still_looking = true;
        clock = timer_elapsed(env);
    }
};

}  // namespace

// ---- Counters and the random stream -----------------------------------------------------------

void heur_stats_clear(MipContext *ctx) { ctx->heur = HeuristicCounters{}; }

void heur_stats_to_thread(const MipContext *ctx, MipThread *thread) { thread->heur = ctx->heur; }

// The whole record is assigned, not added, so the thread's counters must have started from the
// context's (heur_stats_to_thread) or the earlier totals are lost.
void heur_stats_from_thread(MipContext *ctx, const MipThread *thread) { ctx->heur = thread->heur; }

void heur_add_effort(HeuristicCounters *counters, int k, double iterations) {
    // The sum is formed in double and capped before the cast, because a value beyond int32 cannot
    // be converted. An effort of 2147483000 plus 5000 stays at 2147483647, and negative iterations
    // count as 0.
    constexpr double kMost = 2147483647.0;
    const double sum = static_cast<double>(counters->effort[k]) + std::max(iterations, 0.0);
    counters->effort[k] = static_cast<int32_t>(std::min(sum, kMost));
}

uint32_t heur_seed_load(const MipContext *ctx) {
    // Relaxed order is enough: the seed stands alone, and no other data is published through it.
    return __atomic_load_n(&ctx->heur_seed, __ATOMIC_RELAXED);
}
void heur_seed_store(MipContext *ctx, uint32_t seed) {
    __atomic_store_n(&ctx->heur_seed, seed, __ATOMIC_RELAXED);
}

double heur_random_draw(Environment *env, MipContext *ctx) {
    // The environment's generator is reseeded from the context before the draw and its new seed is
    // handed back, so the stream continues no matter which environment makes the next draw.
    rng_set_seed(env, heur_seed_load(ctx));
    const double u = rng_next_double(env);
    uint32_t seed = 0;
    rng_get_seed(env, &seed);
    heur_seed_store(ctx, seed);
    return u;
}

bool heur_budget_a(const MipContext *ctx, const HeuristicCounters *c) {
    // T is the search's iteration total and R the root's. With T = 5000 and R = 1000, slot 1 must
    // stay below 10000 + 2000 + 200 = 12200 and slot 3 below 1000 + 500 + 100 = 1600. The
    // constants leave some room before the search has done any work.
    const double T = mip_shared_get(&ctx->iterations), R = ctx->root_iterations;
    return c->effort[1] < 2.0 * T + 2.0 * R + 200.0 && c->effort[3] < R + 0.1 * T + 100.0;
}

bool heur_budget_b(const MipContext *ctx, const HeuristicCounters *c) {
    // Same scheme for slots 2 and 4, but the limits themselves still pass. With T = 5000 and R =
    // 1000 they are 12200 and 1000 + 2500 + 100 = 3600.
    const double T = mip_shared_get(&ctx->iterations), R = ctx->root_iterations;
    return c->effort[2] <= 2.0 * T + 2.0 * R + 200.0 && c->effort[4] <= R + 0.5 * T + 100.0;
}

bool heur_bound_starts_due(const MipContext *ctx, const HeuristicCounters *counters,
                           int at_root) {
    // A cutoff below kHeurNoObjective means there is already something to prune with, and then the
    // bound starts are not due.
    return at_root && heur_budget_a(ctx, counters) &&
           !(inc_cutoff(ctx->incumbent) < kHeurNoObjective);
}

// ---- Shared steps -----------------------------------------------------------------------------

int heur_stop_test(Environment *env, MipContext *ctx, MipThread *t, int at_root) {
    const IncumbentRecord *inc = ctx->incumbent;
    if (inc_exists(inc)) {
        const double z = inc_objective(inc), b = mip_shared_get(&ctx->best_bound);
        // With z = 100, b = 99.995 and epgap = 1e-4, the distance 0.005 is under 100 * 1e-4 =
        // 0.01, so the gap is closed within tolerance. Plain optimal needs z equal to b or, at the
        // root, a distance of at most 1e-10 * 100 = 1e-8.
        const double d = std::fabs(z - b), a = std::fabs(z);
        if ((a + 1e-10) * t->epgap > d || d < t->epagap)
            return z == b || (at_root && d <= 1e-10 * a) ? MIPSTAT_OPTIMAL : MIPSTAT_OPTIMAL_TOL;
    }
    // Tested after the gap, so a search that closes its gap just as time runs out still reports
    // optimality.
    if (timer_elapsed(env) - t->start_time > t->time_limit) return MIPSTAT_TIMELIM_INFEAS;
    if (inc_solution_count(inc) >= t->sol_limit) return MIPSTAT_SOLLIM;
    return 0;
}

int heur_report_success(Environment *env_main, MipContext *ctx, Problem *mip_prob, MipThread *t,
                        BbNode *node, int at_root, int log_nodes_left,
                        double log_extra_iterations, double objective) {
    // Logging comes before the stop test so that a solution which ends the search still gets its
    // line.
    mip_log_incumbent(env_main, ctx, t, mip_prob, node, log_nodes_left, log_extra_iterations,
                      objective, 1, 0);
    return heur_stop_test(env_main, ctx, t, at_root);
}

int heur_count_infeasibilities(Environment *env, Problem *mip_prob, Problem *node_lp,
                               MipThread *t) {
    const LpData *d = mip_prob->data;
    // Only the columns both problems share are read. The guard below matters because the range is
    // given by its last index, and zero columns would ask for 0 to -1.
    const int cols = std::min(node_lp->data->cols, d->cols);
    if (cols > 0) {
        // Errors come back negative, since zero and positive results are infeasibility counts;
        // callers must test for < 0 and negate. The call also overwrites t->x with the node LP's
        // current solution.
        const int status = lp_get_x(env, node_lp, t->x, 0, cols - 1);
        if (status) return -std::abs(status);
    }
    mip_count_node_infeasibilities(env, node_lp, t, d->ctype, d->sos, t->epint, 1);
    return t->total_infeas;
}

int heur_solve_node_lp(Environment *env, MipContext *ctx, Problem *mip_prob, Problem *node_lp,
                       MipThread *t, int thread_index, double *iterations, double *objective) {
    // The iterations are added to the caller's total, while the objective is overwritten even when
    // the solve fails. t->x and t->subresult are handed to the solver as outputs, so earlier
    // contents should not be relied on afterwards.
    double its = 0.0, z = kHeurNoObjective;
    const int status = mip_solve_node_lp(env, ctx, node_lp, mip_prob->mip,
                                         mip_prob->data->ctype, t->start_time, t->time_limit,
                                         thread_index, t->subalg, &t->subresult, &its, &z, t->x);
    if (iterations) *iterations += its;
    if (objective) *objective = z;
    return status;
}

int heur_fix_integer_columns(Environment *env, Problem *mip_prob, Problem *node_lp,
                             const double *values, double shift) {
    // Every column whose type is not 'C' is fixed at floor(value + shift), so the shift chooses
    // the rounding: 0.5 takes 2.7 to 3 and 2.3 to 2, while a small tolerance only lifts 2.999999
    // to 3. Continuous columns keep the bounds the node LP has now.
    const LpData *d = mip_prob->data;
    const int n = node_lp->data->cols;
    // At least one element is requested, so that a null result means lack of memory and not an
    // empty problem.
    double *lb = alloc_array<double>(std::max(n, 1));
    double *ub = alloc_array<double>(std::max(n, 1));
    int status = lb && ub ? 0 : QVRERR_NO_MEMORY;
    if (!status && n > 0) status = lp_get_lb(env, node_lp, lb, 0, n - 1);
    if (!status && n > 0) status = lp_get_ub(env, node_lp, ub, 0, n - 1);
    if (!status) {
        for (int j = 0; j < std::min(n, d->cols); ++j)
            if (d->ctype && d->ctype[j] != 'C') lb[j] = ub[j] = std::floor(values[j] + shift);
        mip_lp_set_bounds(env, node_lp, lb, ub);
    }
    mem_free(&lb);
    mem_free(&ub);
    return std::abs(status);
}

int heur_store_node_lp_state(Environment *env, Problem *mip_prob, Problem *node_lp,
                             MipData *mipdata, BbNode *node) {
    // Without a node there is nowhere to store the state, which counts as success.
    if (!node) return 0;
    MipThread *t = mipdata->thread;
    const LpData *d = mip_prob->data;
    // The basis stored now covers every row the node LP has.
    node->row_count = node_lp->data->rows;
    return node_encode(env, node_lp, mipdata->work, d->ctype, d->sos, d->lin, node,
                       t->node_bounds, t->undo[0], t->int_items[0], t->node_cuts,
                       t->child_bounds);
}

int heur_restore_node_lp(Environment *, Environment *env, MipContext *ctx, Problem *mip_prob,
                         Problem *node_lp, MipData *mipdata, BbNode *node, int thread_index,
                         int thread_count, int status) {
    MipThread *t = mipdata->thread;
    const LpData *d = mip_prob->data;
    // The global bounds go in first to wipe out whatever a heuristic fixed; the node's own state
    // is then installed on top. This happens even when the caller passes an error, so the node LP
    // is put back in either case.
    mip_lp_set_bounds(env, node_lp, ctx->global_lb, ctx->global_ub);
    // The counters move under other search threads: read atomically.
    const int installed = node_install_in_lp(
        env, ctx, mip_prob, node_lp, t, ctx->global_lb, ctx->global_ub,
        __atomic_load_n(&ctx->nodes_done, __ATOMIC_RELAXED), mip_shared_get(&ctx->iterations),
        ctx->root_iterations, node, ctx->cut_pool, thread_count);
    // An earlier error from the caller takes precedence over a failure of the installation.
    if (status) return status;
    if (installed) return installed;
    // A stop during the re-solve (time limit, an abort) ends the search like any other.
    const int solved = heur_solve_node_lp(env, ctx, mip_prob, node_lp, t, thread_index, nullptr,
                                          &t->node_objective);
    if (solved) return solved;
    // The counts left by a heuristic belong to its own LP solution. They are refreshed because
    // t->total_infeas decides later whether variant 4 may run.
    if (optimal_or_unscaled(node_lp))
        mip_count_node_infeasibilities(env, node_lp, t, d->ctype, d->sos, t->epint, 1);
    return 0;
}

// ---- The gate ---------------------------------------------------------------------------------

int heur_complete_candidate(Environment *, Environment *env, MipContext *ctx,
                            Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                            MipData *mipdata, double *cand_obj, int *found, double *objval,
                            int thread_index, int) {
    *found = 0;
    MipThread *t = mipdata->thread;
    const LpData *d = mip_prob->data;
    IncumbentRecord *inc = ctx->incumbent;
    const bool sets = d->sos && d->sos->count > 0;
    const bool ext = lin_object_count(d->lin) > 0;
    int status = 0;
    // The shift improvement is tried only on purely linear models without sets or extra linear
    // objects, and not when heuristics are off or no_rins is set.
    if (!sets && !ext && !lp_has_qobj(mip_prob) && !lp_has_qconstrs(mip_prob) &&
        t->heur_freq != -1 && t->no_rins == 0) {
        status = heur_shift_improve(env, ctx, mip_prob, node_lp, mipdata, thread_index, cand_obj);
        if (status) return status;
    }
    // A return of 0 with *found still 0 means the candidate was rejected, which is not an error.
    // The later early exits of the gate work the same way.
    if (lp_get_stat(node_lp) != SOLSTAT_OPTIMAL) return 0;
    int resolved = 0;
    status = mip_enforce_lazy_cuts(env, ctx, mip_prob, node_lp, t, &resolved);
    if (status) return status;
    if (!optimal_or_unscaled(node_lp)) return 0;
    // If the lazy cuts caused a new solve, the caller's objective is out of date and is read
    // again.
    if (resolved) {
        double v = 0.0;
        // The factor objsen turns the value into the minimisation sense of the cutoff: with objsen
        // = -1, an objective of 50 becomes -50, and smaller is better.
        if ((status = lp_get_obj_val(env, node_lp, &v)) != 0) return -std::abs(status);
        *cand_obj = d->objsen * v;
    }
    // Written as a negated "less than", so a NaN objective is rejected too.
    if (!(*cand_obj < inc_cutoff(inc))) return 0;
    int count = heur_count_infeasibilities(env, mip_prob, node_lp, t);
    if (count < 0) return -count;
    if (count == 0 && t->strict_check) {
        // Fix the integer columns at their values and the zero continuous set members at 0,
        // then solve again: the candidate must survive without integrality slack.
        const LpData *nd = node_lp->data;
        double *lb = alloc_array<double>(std::max(nd->cols, 1));
        double *ub = alloc_array<double>(std::max(nd->cols, 1));
        // One flag per column marks set members, so the loop below needs no search through the
        // sets. It is allocated only when sets exist, and its null pointer is tested there.
        char *in_set = sets ? alloc_zeroed<char>(std::max(nd->cols, 1)) : nullptr;
        if (!lb || !ub || (sets && !in_set)) status = QVRERR_NO_MEMORY;
        if (!status && nd->cols > 0) {
            status = lp_get_lb(env, node_lp, lb, 0, nd->cols - 1);
            if (!status) status = lp_get_ub(env, node_lp, ub, 0, nd->cols - 1);
        }
        if (!status && sets)
            for (int p = 0; p < d->sos->beg[d->sos->count]; ++p) in_set[d->sos->ind[p]] = 1;
        for (int j = 0; j < std::min(nd->cols, d->cols) && !status; ++j) {
            // Columns already fixed need no new bounds.
            if (!(ub[j] - lb[j] > kFixedWidth)) continue;
            const char type = d->ctype ? d->ctype[j] : 'C';
            if (type != 'C') {
                // The count was 0, so the value is within tolerance of an integer. Adding epint
                // before the floor makes 2.999999 give 3 instead of 2, and 3.000001 still gives 3.
                const double v = std::floor(t->x[j] + t->epint);
                status = mip_lp_set_ub(env, node_lp, j, v);
                if (!status) status = mip_lp_set_lb(env, node_lp, j, v);
            } else if (in_set && in_set[j] && std::fabs(t->x[j]) < t->epint) {
                // Pinning the zero members keeps the new solve from making another member of a set
                // nonzero.
                status = mip_lp_set_ub(env, node_lp, j, 0.0);
                if (!status) status = mip_lp_set_lb(env, node_lp, j, 0.0);
            }
        }
        mem_free(&lb);
        mem_free(&ub);
        mem_free(&in_set);
        if (!status)
            status = mip_pivot_out_fixed_and_solve(env, ctx, node_lp, t, d->ctype, d->sos,
                                                   cand_obj, nullptr);
        // Without a simplex basis to pivot in, the fixed LP is solved from scratch.
        if (!status)
            status = heur_solve_node_lp(env, ctx, mip_prob, node_lp, t, thread_index, nullptr,
                                        cand_obj);
        // The arrays are already freed here, so these exits leak nothing. An LP that is no longer
        // optimal once fixed shows that the candidate lived on the tolerance.
        if (status) return status;
        if (lp_get_stat(node_lp) != SOLSTAT_OPTIMAL) return 0;
        count = heur_count_infeasibilities(env, mip_prob, node_lp, t);
        if (count < 0) return -count;
    }
    // The objective is compared again because the strict solves rewrite it, and the cutoff may
    // have dropped in the meantime.
    if (count != 0 || !(*cand_obj < inc_cutoff(inc))) return 0;
    CallbackInfo info;
    mcb_info_init(&info, user_prob, mip_prob, ctx, env, node_lp, mipdata, d->ctype, d->sos,
                  d->lin, thread_index);
    int accepted = 0;
    // The incumbent has the last word: a call can succeed and still leave accepted at 0, and then
    // the outputs stay untouched.
    status = inc_accept_node_solution(inc, thread_index, t->nodes_done, &info, *cand_obj, env,
                                      node_lp, &accepted);
    if (!status && accepted) {
        *found = 1;
        *objval = *cand_obj;
    }
    return status;
}

// ---- The driver -------------------------------------------------------------------------------

int heur_run_node(Environment *env_main, Environment *env, MipContext *ctx, Problem *user_prob,
                  Problem *mip_prob, Problem *node_lp, MipData *mipdata, BbNode *node,
                  int *found, double *objval, int at_root, int try_variants, int thread_index,
                  int thread_count, int log_nodes_left, double log_extra_iterations) {
    MipThread *t = mipdata->thread;
    HeuristicCounters *E = &t->heur;
    // At the root no_rins is cleared for this call, which lets the rounding step and the gate's
    // shift improvement run. The last lines of the function set it again from the run's setting.
    if (at_root && t->no_rins) t->no_rins = 0;
    *found = 0;
    *objval = kHeurNoObjective;
    DriverCall call{env_main, env, ctx, mip_prob, t, node, at_root, log_nodes_left,
                    log_extra_iterations, found, objval, timer_elapsed(env), false};
    // Any nonzero frequency lifts the effort budgets and the thinning by the failure streak.
    const bool user_freq = t->heur_freq != 0;
    int status = 0;
    int got = 0;
    double z = kHeurNoObjective;
    // Step 2: the LP solution rounded.
    if (!t->no_rins) {
        // Each step is guarded by !status, so an error or a stop code from success() skips all
        // that follow.
        status = heur_lp_solution(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata,
                                  node, &got, &z, thread_index, thread_count);
        if (!status && got) status = call.success(0, z);
    }
    // Step 3: the dive of variant 0.
    if (!status && (user_freq || heur_budget_a(ctx, E))) {
        status = heur_dive(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata, node, &got,
                           &z, 0, thread_index, thread_count);
        if (!status && got) status = call.success(0, z);
    }
    // Step 4: the shift repair from the node LP solution.
    if (!status && (user_freq || heur_budget_a(ctx, E))) {
        // t->x is a shared work array that the earlier steps may have overwritten, so the node
        // LP's solution is fetched again before the repair starts from it.
        const int cols = std::min(node_lp->data->cols, mip_prob->data->cols);
        if (optimal_or_unscaled(node_lp) && cols > 0)
            status = lp_get_x(env, node_lp, t->x, 0, cols - 1);
        if (status) status = std::abs(status);
        if (!status)
            status = heur_shift_repair(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata,
                                       node, t->x, &got, &z, thread_index, thread_count);
        if (!status && got) status = call.success(0, z);
    }
    bool go_on = !status && try_variants != 0;
    if (go_on && !user_freq && streak_thins_out(E->effort[0], t->nodes_done)) go_on = false;
    // Step 7: variants 1 to 4, each drawn against its share of the successes.
    if (go_on) {
        // The 12 is 4 times the 3 added to each variant, so the shares sum to 1 and a variant
        // without successes keeps a chance. Successes 5, 1, 0, 0 give S = 18 and shares 8/18,
        // 4/18, 3/18 and 3/18.
        const double S = E->successes[1] + E->successes[2] + E->successes[3] +
                         E->successes[4] + 12.0;
        for (int i = 1; i <= 4 && !status; ++i) {
            const double p = (E->successes[i] + 3) / S;
            // The draw comes before the skip tests, so the stream advances by one for each variant
            // reached, even at the root, where the number is not used.
            const double u = heur_random_draw(env, ctx);
            call.still_looking_line();
            if (!(at_root || u < p)) continue;
            if (i == 4 && t->total_infeas > kRoundDiveMaxInfeasible) continue;
            // Tested for each variant, since the one before may have used up the budget.
            if (!user_freq && !heur_budget_b(ctx, E)) continue;
            if (i == 4) {
                // The stream's seed and the threshold are shared by the search threads and
                // read and written without the lock.
                uint32_t seed = heur_seed_load(ctx);
                double threshold = 0.0;
                __atomic_load(&ctx->round_dive_threshold, &threshold, __ATOMIC_RELAXED);
                status = heur_round_dive(env_main, env, ctx, user_prob, mip_prob, node_lp,
                                         mipdata, node, &got, &z, &seed, &threshold,
                                         thread_index, thread_count);
                // The seed is stored before the status is looked at, so the stream moves on even
                // after a failed dive.
                heur_seed_store(ctx, seed);
                __atomic_store(&ctx->round_dive_threshold, &threshold, __ATOMIC_RELAXED);
            } else
                status = heur_dive(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata,
                                   node, &got, &z, i, thread_index, thread_count);
            // An error leaves before the streak is touched. The streak counts variants, not nodes:
            // a node where all four run without success adds 4.
            if (status) break;
            if (got) status = call.success(i, z);
            else ++E->effort[0];
        }
        // Step 8: the bound starts, at the root while nothing cuts the search off.
        for (int mode = 0; mode <= 1 && !status; ++mode) {
            // Asked again for mode 1, because a solution from mode 0 sets a cutoff and makes the
            // second start pointless.
            if (!heur_bound_starts_due(ctx, E, at_root)) continue;
            status = heur_bound_start(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata,
                                      node, &got, &z, thread_index, thread_count, mode);
            if (!status && got) status = call.success(0, z);
        }
    }
    if (call.still_looking) msg_print(env->chan_results, "Heuristic complete\n");
    // Variants that fail after an earlier success in the same call have raised the streak again;
    // one solution anywhere in the call clears it.
    if (*found) E->effort[0] = 0;
    if (at_root) t->no_rins = run_mip(env)->thread_no_rins;
    return status;
}

// ---- Call sites of the search -----------------------------------------------------------------

namespace {

// Solves the root's node LP (when it is not solved already), adds the iterations to the run's
// and judges the solution into *verdict.
int solve_and_judge_root(Environment *env, Problem *lp, int *verdict) {
    MipData *mip = lp->mip;
    MipContext *ctx = mip->context;
    MipThread *t = mip->thread;
    const LpData *d = lp->data;
    SubproblemResult sub{0, -1};
    double iterations = 0.0;
    int status = mip_solve_node_lp(env, ctx, lp->node, mip, d->ctype, t->start_time,
                                   t->time_limit, 0, t->subalg, &sub, &iterations,
                                   &t->node_objective, t->x);
    // The iterations are counted even when the solve fails, since the work was done.
    ctx->iterations += iterations;
    if (!status)
        status = mip_eval_node_solution(env, ctx, lp->node, t, d->ctype, d->sos, verdict,
                                        inc_cutoff(ctx->incumbent), ctx->root_node);
    return status;
}

}  // namespace

int heur_root_run(Environment *env, Problem *user, Problem *lp) {
    MipData *mip = lp->mip;
    MipContext *ctx = mip->context;
    MipThread *t = mip->thread;
    if (!ctx->root_node || t->heur_freq == -1) return 0;
    int verdict = -1;
    const int status = solve_and_judge_root(env, lp, &verdict);
    // With any other verdict there is no usable root solution to start from, so the heuristics are
    // left out and the status, possibly 0, is returned.
    if (status || (verdict != NODE_FRACTIONAL && verdict != NODE_INTEGER)) return status;
    const MipSettings *ms = run_mip(env);
    // With mipemphasis 1 and the default frequency, only the rounding, the dive of variant 0 and
    // the shift repair run; variants 1 to 4 and the bound starts are left out.
    const int try_variants = ms->mipemphasis == 1 && t->heur_freq == 0 ? 0 : 1;
    int found = 0;
    double objective = kHeurNoObjective;
    return heur_run_node(env, env, ctx, user, lp, lp->node, mip, ctx->root_node, &found,
                         &objective, 1, try_variants, 0, 1, 1, 0.0);
}

int heur_root_between_passes(Environment *env, Problem *user, Problem *lp, int *verdict) {
    MipData *mip = lp->mip;
    MipContext *ctx = mip->context;
    if (!ctx->root_node) return 0;
    int found = 0;
    double objective = kHeurNoObjective;
    int status = 0;
    // The user's heuristic goes first. If it finds a solution, the root is judged again under the
    // new cutoff before more work is spent on it.
    if (mip->thread->callbacks[MCB_HEURISTIC]) {
        const LpData *d = lp->data;
        CallbackInfo info;
        mcb_info_init(&info, user, lp, ctx, env, lp->node, mip, d->ctype, d->sos, d->lin, 0);
        status = mcb_call_heuristic(env, env, &info, &found, &objective, 0, 1);
        if (!status && found) {
            mip_log_incumbent(env, ctx, mip->thread, lp, ctx->root_node, 0, 0.0, objective, 1,
                              0);
            status = solve_and_judge_root(env, lp, verdict);
        }
        // When the callback found nothing, this reads the verdict the caller passed in, so it must
        // be set before the call.
        if (status || *verdict != NODE_FRACTIONAL) return status;
    }
    if (mip->thread->heur_freq == -1) return 0;
    // try_variants is 0 here, which keeps the work between passes to the short steps before the
    // variants.
    status = heur_run_node(env, env, ctx, user, lp, lp->node, mip, ctx->root_node, &found,
                           &objective, 1, 0, 0, 1, 1, 0.0);
    if (status || !found) return status;
    // The new cutoff may settle the root: its LP is solved and judged again.
    return solve_and_judge_root(env, lp, verdict);
}

int heur_node_candidate(Environment *env, Problem *user, Problem *lp, BbNode *node,
                        double *objective, int *found) {
    MipData *mip = lp->mip;
    MipContext *ctx = mip->context;
    Problem *node_lp = lp->node;
    *found = 0;
    // The gate works on the copy z, so the caller's objective changes only when the candidate is
    // accepted.
    double z = *objective, best = kHeurNoObjective;
    // The state must be stored before the gate changes bounds and solves again, because the
    // restore at the end rebuilds the node LP from this node. A failure here returns while the
    // gate has not yet touched the LP.
    int status = heur_store_node_lp_state(env, lp, node_lp, mip, node);
    if (status) return status;
    // A search thread offers the candidate to its own incumbent entry.
    const MipThread *t = mip->thread;
    const int threads = std::max(t->threads, 1);
    status = heur_complete_candidate(env, env, ctx, user, lp, node_lp, mip, &z, found, &best,
                                     t->thread_index, threads);
    if (*found) *objective = best;
    // Runs whether the gate accepted, rejected or failed. The gate's status is passed through, so
    // the LP is put back first and the error is reported afterwards.
    return heur_restore_node_lp(env, env, ctx, lp, node_lp, mip, node, t->thread_index, threads,
                                status);
}
