// The fix-and-propagate dive of the node heuristics (variants 0 to 3): rounds of fixings on a
// private copy of the node's bounds (mip/heur_dive_engine.cpp), chosen by reduced costs, by
// fractionality, by cliques or at random; the fixed columns go into the node LP, which is
// solved again, until its solution is integer feasible (then it goes through the gate), the LP
// is infeasible or cut off, or the round limits are reached.
#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/random.h"
#include "env/settings.h"
#include "env/sort.h"
#include "mip/heur_dive.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip/node_loop.h"
#include "mip/node_lp_bounds.h"
#include "mip/redcost_fix.h"
#include "mipcuts/clique_table.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/sub_records.h"

namespace {

// Stands for "no incumbent": heur_dive turns a cutoff at or above it into a gap of the same size,
// and redcost_fixings then skips the fixing step because that gap is past kValueLimit.
constexpr double kNoCutoff = 1e75;
// A column whose working bounds are no further apart than this counts as fixed, so the candidate
// lists leave it out.
constexpr double kFixedWidth = 1e-10;
constexpr double kValueLimit = 2100000000.0;   // larger LP values are not rounded
// Sorts ahead of the negated reduced costs that share the key array in heur_dive_step_extremes, so
// the fractional columns are fixed before the integral ones.
constexpr double kFirstKey = -1e75;
constexpr int kRoundLimit = 20;

// Reads the working bounds, not the node's, so a column fixed earlier in the round, directly or by
// propagation, drops out of the next list built. Without column types nothing is integer.
bool free_int(const DiveState *st, int j) {
    const char *ct = st->v.ctype;
    return ct && (ct[j] == 'B' || ct[j] == 'I') && st->ub[j] - st->lb[j] > kFixedWidth;
}

// The tolerance inside the floor makes a value just below an integer count as integral: with epint
// 1e-5, 2.9999999 gives about -1e-7 instead of 0.9999999. The result can therefore be slightly
// negative, down to about -epint.
double fraction(double x, double epint) { return x - std::floor(x + epint); }

// Applies a list and adds its effective fixings; the stop result goes to *stop.
void run_list(DiveState *st, const int *list, int count, double limit, double cutoff,
              int *effective, int *stop) {
    *stop = heur_dive_apply_list(st, list, count, limit, cutoff, effective);
}

// An infeasible or cut-off result ends the round's remaining passes, and so does a count of
// effective fixings that has reached the limit.
bool go_on(int stop, int effective, double limit) {
    return stop == DIVE_GO_ON && effective < limit;
}

// Every step ends with the objective row against the cutoff.
void objective_test(const DiveState *st, double cutoff, int *stop) {
    // The objective is stored as the row after the last one, so this entry is the least objective
    // value the working bounds still allow. An earlier stop result is kept, so DIVE_INFEASIBLE is
    // not overwritten.
    if (*stop == DIVE_GO_ON && cutoff <= st->min_act[st->v.rows]) *stop = DIVE_CUTOFF;
}

}  // namespace

// ---- Candidate lists --------------------------------------------------------------------------

void heur_dive_shuffle(Environment *env, int *list, int count) {
    // Fisher-Yates from the back: position i is swapped with one drawn from 0 to i. A list of n
    // entries uses n - 1 draws, and an empty or single-entry list uses none, so the list length
    // affects later draws from the same generator.
    for (int i = count - 1; i >= 1; --i) std::swap(list[i], list[rng_next_int(env) % (i + 1)]);
}

// Orders columns by distance to the nearest integer, closest first: 2.9 gets key 0.1 and goes
// before 2.5 with key 0.5. The entries are plain column numbers, which the engine reads as
// rounding codes.
int heur_dive_list_by_fractionality(const DiveState *st, const int *head, int head_count,
                                    double *keys, int *list) {
    const double eps = st->v.epint;
    int count = 0;
    auto take = [&](int j) {
        // Written as a negated comparison so that a NaN value is rejected along with the huge
        // ones.
        if (!free_int(st, j) || !(std::fabs(st->x[j]) < kValueLimit)) return;
        // The absolute value handles the slightly negative fractions of values just below an
        // integer, which would otherwise give a negative key.
        const double h = std::fabs(fraction(st->x[j], eps));
        keys[count] = std::min(h, 1.0 - h);
        list[count++] = j;
    };
    if (head) {
        // Head entries at or above cols are slacks and have no column to fix.
        for (int i = 0; i < head_count; ++i)
            if (head[i] >= 0 && head[i] < st->v.cols) take(head[i]);
    } else {
        for (int j = 0; j < st->v.cols; ++j) take(j);
    }
    sort_dbl_asc_with_int(count, keys, list);
    return count;
}

int heur_dive_list_by_redcost(const DiveState *st, const double *r, const int *cstat,
                              double *keys, int *list) {
    int count = 0;
    for (int j = 0; j < st->v.cols; ++j) {
        if (!free_int(st, j) || cstat[j] == 1) continue;
        // The sort is ascending, so negating puts the largest reduced cost first, the column that
        // is dearest to move off its bound.
        keys[count] = -r[j];
        list[count++] = j;
    }
    sort_dbl_asc_with_int(count, keys, list);
    return count;
}

int heur_dive_list_random(DiveState *st, int *list) {
    int count = 0;
    for (int j = 0; j < st->v.cols; ++j)
        if (free_int(st, j)) list[count++] = j;
    heur_dive_shuffle(st->env, list, count);
    return count;
}

int heur_dive_list_integral_random(DiveState *st, int *list) {
    int count = 0;
    // There is no lower test on the fraction, so values just below an integer pass as integral
    // too.
    for (int j = 0; j < st->v.cols; ++j)
        if (free_int(st, j) && fraction(st->x[j], st->v.epint) < st->v.epint) list[count++] = j;
    heur_dive_shuffle(st->env, list, count);
    return count;
}

int heur_dive_fix_by_redcost(DiveState *st, const double *r, const int *cstat, double gap) {
    const double eps = st->v.epint;
    int fixed = 0;
    for (int j = 0; j < st->v.cols; ++j) {
        // Moving such a column one unit off its bound would raise the LP objective by at least the
        // gap, so no better solution is lost by fixing it. Basic columns are skipped, and the
        // negated test also skips a NaN.
        if (!free_int(st, j) || cstat[j] == 1 || !(r[j] >= gap)) continue;
        // The clamp keeps the value inside the working bounds, which may be narrower than those
        // the LP was solved with.
        const double v = std::min(std::max(std::floor(st->x[j] + eps), st->lb[j]), st->ub[j]);
        // Not logged: these fixings are never undone by a later failure.
        const double dl = v - st->lb[j], du = v - st->ub[j];
        // The two moves are computed before the bounds are overwritten. For bounds 0 and 1 and
        // value 0, dl is 0 and du is -1, so just the upper-bound shift is passed on. Nothing is
        // propagated here; the shifts only update activities and queue row sides.
        st->lb[j] = v;
        st->ub[j] = v;
        if (dl > eps) heur_dive_bound_shift(st, j, 'L', dl);
        if (du < -eps) heur_dive_bound_shift(st, j, 'U', du);
        ++fixed;
    }
    return fixed;
}

// ---- Step routines ----------------------------------------------------------------------------

int heur_dive_step_nobasis(DiveState *st, const DiveLpView *lp, double cutoff, double limit,
                           int mode, int *stop) {
    int eff = 0;
    *stop = DIVE_GO_ON;
    const CliqueTable *cl = st->v.cliques;
    if (mode == 0 && cl && cl->count > 0) *stop = heur_dive_fix_cliques(st, limit, cutoff, &eff);
    if (go_on(*stop, eff, limit))
        run_list(st, lp->list, heur_dive_list_integral_random(st, lp->list), limit, cutoff, &eff,
                 stop);
    // The list is rebuilt because the previous pass and its propagation may have fixed columns
    // that were free when the first list was made.
    if (go_on(*stop, eff, limit))
        run_list(st, lp->list, heur_dive_list_random(st, lp->list), limit, cutoff, &eff, stop);
    objective_test(st, cutoff, stop);
    return eff;
}

// Reduced costs strengthened through the cliques, then the columns they fix.
namespace {
// The strengthening rewrites lp->r and uses lp->keys and lp->list as work space, so this must run
// before a candidate list is built in them.
int redcost_fixings(DiveState *st, const DiveLpView *lp, double gap) {
    mip_redcost_fix_binaries(st->v.cols, st->v.ctype, st->lb, st->ub, lp->cstat, st->v.cliques,
                             gap, lp->r, lp->keys, lp->list);
    return gap < kValueLimit ? heur_dive_fix_by_redcost(st, lp->r, lp->cstat, gap) : 0;
}
}  // namespace

int heur_dive_step_redcost(DiveState *st, const DiveLpView *lp, double cutoff, double gap,
                           double limit, int mode, int *stop) {
    *stop = DIVE_GO_ON;
    // These fixings count towards the limit: with a limit of 10, 12 columns fixed here leave
    // nothing for the passes below, and the round goes straight to the objective test.
    int eff = redcost_fixings(st, lp, gap);
    // Shared by two places because the mode decides whether fractionality comes before the cliques
    // and reduced costs or after them.
    auto by_fractionality = [&] {
        if (go_on(*stop, eff, limit))
            run_list(st, lp->list,
                     heur_dive_list_by_fractionality(st, lp->head, lp->head_count, lp->keys,
                                                     lp->list),
                     limit, cutoff, &eff, stop);
    };
    if (mode == 3) by_fractionality();
    const CliqueTable *cl = st->v.cliques;
    if (go_on(*stop, eff, limit) && cl && cl->count > 0)
        *stop = heur_dive_fix_cliques(st, limit, cutoff, &eff);
    if (go_on(*stop, eff, limit))
        run_list(st, lp->list, heur_dive_list_by_redcost(st, lp->r, lp->cstat, lp->keys, lp->list),
                 limit, cutoff, &eff, stop);
    if (mode == 0 || mode == 1) by_fractionality();
    if (go_on(*stop, eff, limit))
        run_list(st, lp->list, heur_dive_list_random(st, lp->list), limit, cutoff, &eff, stop);
    objective_test(st, cutoff, stop);
    return eff;
}

int heur_dive_step_extremes(DiveState *st, const DiveLpView *lp, double cutoff, double gap,
                            double limit, int *stop) {
    *stop = DIVE_GO_ON;
    int eff = redcost_fixings(st, lp, gap);
    const int n = st->v.cols;
    const double eps = st->v.epint;
    // Starting values that no fraction above epint can leave in place: with no fractional column
    // they stay at 1 and 0, and the second loop then lists integral columns alone.
    double fmin = 1.0, fmax = 0.0;
    for (int j = 0; j < n; ++j) {
        if (!free_int(st, j) || !(std::fabs(st->x[j]) < kValueLimit)) continue;
        const double f = fraction(st->x[j], eps);
        if (f > eps) {
            fmin = std::min(fmin, f);
            fmax = std::max(fmax, f);
        }
    }
    int count = 0;
    for (int j = 0; j < n; ++j) {
        if (!free_int(st, j) || !(std::fabs(st->x[j]) < kValueLimit)) continue;
        const double f = fraction(st->x[j], eps);
        // With fractions 0.2, 0.5 and 0.9, the first column gets the round-down code n + j, the
        // last the round-up code 2n + j, and the middle one is left for a later round. Ties are
        // all taken, and when there is a single fraction value this branch wins and rounds down.
        if (f > eps && f <= fmin) {
            lp->keys[count] = kFirstKey;
            lp->list[count++] = n + j;
        } else if (f >= fmax && f > eps) {
            lp->keys[count] = kFirstKey;
            lp->list[count++] = 2 * n + j;
        } else if (f <= eps && std::fabs(st->x[j]) > eps) {
            // Integral columns at zero are left out; the others keep their LP value, largest
            // reduced cost first.
            lp->keys[count] = -lp->r[j];
            lp->list[count++] = j;
        }
    }
    sort_dbl_asc_with_int(count, lp->keys, lp->list);
    if (go_on(*stop, eff, limit)) run_list(st, lp->list, count, limit, cutoff, &eff, stop);
    objective_test(st, cutoff, stop);
    return eff;
}

// With c = 240, variant 1 allows 12 fixings and variant 3 allows 24; with c = 60, variant 1 falls
// back to its floor of 5.
void heur_dive_round_plan(int variant, int c, int k, double *limit, int *mode) {
    *limit = kDiveNoLimit;
    if (variant == 1) *limit = std::max(5, c / 20);
    else if (variant == 3) *limit = std::max(10, c / 10);
    // With c = 0 this holds from the first round. The caller keeps mode between rounds, so once it
    // is 0 it stays 0.
    if (k >= c || k >= kRoundLimit) {
        *limit = kDiveNoLimit;
        *mode = 0;
    }
}

// ---- The dive ---------------------------------------------------------------------------------

namespace {

// The scratch buffers of one dive, from the thread's pool.
struct DiveBuffers {
    static constexpr int kCount = 7;
    void *bufs[kCount] = {};
    // Size classes by position: the accessors below read the first four buffers as double and the
    // last three as int, so the order must match them. The same array is needed to hand the
    // buffers back.
    static constexpr int kClasses[kCount] = {0, 0, 0, 0, 1, 1, 2};
    double *node_lb() const { return static_cast<double *>(bufs[0]); }
    double *node_ub() const { return static_cast<double *>(bufs[1]); }
    double *keys() const { return static_cast<double *>(bufs[2]); }
    double *r() const { return static_cast<double *>(bufs[3]); }
    int *list() const { return static_cast<int *>(bufs[4]); }
    int *cstat() const { return static_cast<int *>(bufs[5]); }
    int *fixed() const { return static_cast<int *>(bufs[6]); }
};

// Reduced costs (minimisation form, reversed at an upper bound) and column statuses of the
// node LP's optimal basic solution into lp; false when there are none.
bool read_duals(Environment *env, Problem *node_lp, DiveLpView *lp) {
    // A false return is no error: the caller then makes the round with heur_dive_step_nobasis. A
    // failed reduced-cost query is treated the same way.
    int basis_valid = 0;
    if (!lp_soln_has_duals(node_lp) || !lp_has_simplex_basis(node_lp, &basis_valid) ||
        !node_lp->start || !node_lp->start->cstat)
        return false;
    const LpData *d = node_lp->data;
    const int n = lp->cols;
    if (lp_get_dj(env, node_lp, lp->r, 0, n - 1)) return false;
    std::copy(node_lp->start->cstat, node_lp->start->cstat + n, lp->cstat);
    // The objective sense gives minimisation form, and status 2 flips the sign again: when
    // minimising, a column at its upper bound with reduced cost -3 becomes 3, so one test against
    // the gap serves both bounds.
    for (int j = 0; j < n; ++j)
        lp->r[j] = lp->cstat[j] == 2 ? -d->objsen * lp->r[j] : d->objsen * lp->r[j];
    const SolutionState *sol = node_lp->solution;
    lp->head = sol && sol->head ? sol->head : nullptr;
    lp->head_count = lp->head ? d->rows : 0;
    return true;
}

// Both statuses let the dive continue, but heur_dive makes fixings only under status 1; under 5
// the round has none and the dive ends.
int lp_status_usable_for_dive(const Problem *node_lp) {
    const int s = lp_get_stat(node_lp);
    return s == 1 || s == 5;
}

}  // namespace

int heur_dive_solve_and_offer(Environment *env_main, Environment *env, MipContext *ctx,
                              Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                              MipData *mipdata, int thread_index, int thread_count,
                              double *iterations, double *objective, int *count, int *found,
                              double *objval) {
    *count = -1;
    MipThread *t = mipdata->thread;
    int status = heur_solve_node_lp(env, ctx, mip_prob, node_lp, t, thread_index, iterations,
                                    objective);
    // Leaves *count at -1, which ends the dive: an LP that cannot beat the incumbent has nothing
    // to offer deeper down.
    if (status || !lp_status_usable_for_dive(node_lp) ||
        !(*objective < inc_cutoff(ctx->incumbent)))
        return status;
    const int left = heur_count_infeasibilities(env, mip_prob, node_lp, t);
    // A negative count is a negated error code.
    if (left < 0) return -left;
    if (left > 0) {
        *count = left;
        return 0;
    }
    int accepted = 0;
    double value = kNoCutoff;
    status = heur_complete_candidate(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata,
                                     objective, &accepted, &value, thread_index, thread_count);
    if (status) return status;
    if (accepted) {
        *found = 1;
        *objval = value;
        return 0;
    }
    // Tested again because the gate receives the node LP and the objective and may have changed
    // them, and the cutoff may have moved. Zero tells the dive to fix further columns.
    if (lp_status_usable_for_dive(node_lp) && *objective < inc_cutoff(ctx->incumbent))
        *count = 0;
    return 0;
}

int heur_dive(Environment *env_main, Environment *env, MipContext *ctx, Problem *user_prob,
              Problem *mip_prob, Problem *node_lp, MipData *mipdata, BbNode *node, int *found,
              double *objval, int variant, int thread_index, int thread_count) {
    *found = 0;
    *objval = kHeurNoObjective;
    MipThread *t = mipdata->thread;
    const LpData *d = mip_prob->data;
    const int n = d->cols;
    if (ctx->rowcopy.rows < 0 || !d->ctype || !t->scratch || !t->x) return 0;
    DiveView view{};
    const double eprhs =
        ctx->search_options ? ctx->search_options->lp.eprhs : env->lp_settings->eprhs;
    heur_dive_view_fill(mip_prob, ctx, t->epint, eprhs, &view);
    DiveState st{};
    DiveBuffers buf;
    if (heur_dive_state_init(&st, &view, env)) return QVRERR_NO_MEMORY;
    if (!mip_scratch_get_set(t, n, DiveBuffers::kCount, DiveBuffers::kClasses, buf.bufs)) {
        heur_dive_state_free(&st);
        return QVRERR_NO_MEMORY;
    }
    DiveLpView lp{n, buf.keys(), buf.list(), buf.r(), buf.cstat(), nullptr, 0};
    // The random orders start from the MIP random stream's state, so that a run repeats
    // whatever the environment's generator did before it; the stream itself is left where the
    // driver's draws put it.
    rng_set_seed(env, heur_seed_load(ctx));
    double iterations = 0.0, objective = kNoCutoff;
    bool changed = false, past_setup = false;
    // Solved before anything is altered, so a failure or an unusable status here leaves through
    // the end with changed still false and no restore.
    int status = heur_solve_node_lp(env, ctx, mip_prob, node_lp, t, thread_index, &iterations,
                                    &objective);
    if (!status && lp_status_usable_for_dive(node_lp)) {
        // The stored state must exist before the first bound change, since the restore at the end
        // depends on it.
        status = heur_store_node_lp_state(env, mip_prob, node_lp, mipdata, node);
        past_setup = status == 0;
    }
    if (past_setup) {
        const int c = t->total_infeas;
        double *nlb = buf.node_lb(), *nub = buf.node_ub();
        int used_saved = 0;
        status = lp_get_x(env, node_lp, t->x, 0, n - 1);
        if (!status)
            status = prop_get_node_bounds(env, ctx, node_lp, t, d->ctype, -1, nlb, nub, 0, n - 1,
                                          &used_saved);
        int stop = DIVE_GO_ON;
        if (!status) {
            heur_dive_setup(&st, t->x, nlb, nub);
            heur_dive_queue_all_rows(&st);
            // Propagates the node bounds alone, without a cutoff. If they are already infeasible
            // the loop is not entered.
            stop = heur_dive_propagate(&st, kNoCutoff);
        }
        int mode = variant;
        for (int k = 0; !status && stop == DIVE_GO_ON; ) {
            double limit = kDiveNoLimit;
            heur_dive_round_plan(variant, c, k, &limit, &mode);
            const double cutoff = inc_cutoff(ctx->incumbent);
            // With cutoff 105 and last LP objective 98 the gap is 7, so nonbasic columns with
            // reduced cost 7 or more get fixed. Both values are refreshed each round.
            const double gap = cutoff < kNoCutoff ? cutoff - objective : kNoCutoff;
            int eff = 0;
            if (lp_get_stat(node_lp) == 1) {
                if (!read_duals(env, node_lp, &lp))
                    eff = heur_dive_step_nobasis(&st, &lp, cutoff, limit, mode, &stop);
                else if (mode == 2)
                    eff = heur_dive_step_extremes(&st, &lp, cutoff, gap, limit, &stop);
                else
                    eff = heur_dive_step_redcost(&st, &lp, cutoff, gap, limit, mode, &stop);
            }
            // Counted before the tests below, so from here k is the number of rounds made.
            ++k;
            // Without an effective fixing the next LP would bring nothing new.
            if (stop != DIVE_GO_ON || eff == 0) break;
            // The fixed integer columns move into the node LP.
            int *cols = buf.fixed();
            int moved = 0;
            for (int j = 0; j < n; ++j) {
                if (d->ctype[j] != 'B' && d->ctype[j] != 'I') continue;
                // nlb and nub mirror what the node LP holds, so a column already fixed there is
                // not sent again.
                if (st.lb[j] != st.ub[j] || nlb[j] == nub[j]) continue;
                const double v = std::trunc(st.lb[j]);
                nlb[j] = v;
                nub[j] = v;
                lp.keys[moved] = v;
                cols[moved++] = j;
            }
            if (moved > 0) {
                // The round's list is used up, so its memory serves as the array of bound kinds,
                // as keys does for the values. 'B' sets both bounds at once.
                char *kinds = reinterpret_cast<char *>(lp.list);
                std::fill(kinds, kinds + moved, 'B');
                status = mip_lp_chgbds(env, node_lp, moved, cols, kinds, lp.keys);
                // Set before the status is tested, so that a failed bound change is also followed
                // by a restore.
                changed = true;
                if (status) break;
            }
            int count = -1;
            changed = true;
            status = heur_dive_solve_and_offer(env_main, env, ctx, user_prob, mip_prob, node_lp,
                                               mipdata, thread_index, thread_count, &iterations,
                                               &objective, &count, found, objval);
            if (status || count < 0) break;
            // An integral solution the gate refused skips the round limits below; the dive then
            // ends through the tests above, such as a round without fixings.
            if (count == 0) continue;
            // With c = 3, rounds 0 to 2 use the variant's plan, round 3 runs in mode 0 without
            // limit, and then k = 4 ends the dive. Mode 2 also gives up once more infeasibilities
            // remain than at the start.
            if ((mode == 2 && count > c) || k > c || k > kRoundLimit) break;
        }
        const int spent = variant == 0 ? 1 : 2;
        heur_add_effort(&t->heur, spent, iterations);
        // A dive without success charges its iterations a second time, to the counter two places
        // further on: 3 for variant 0, 4 for the others.
        if (!*found) heur_add_effort(&t->heur, spent + 2, iterations);
    }
    mip_scratch_put_set(t, DiveBuffers::kCount, DiveBuffers::kClasses, buf.bufs);
    heur_dive_state_free(&st);
    // The status goes into the restore so that the node LP is put back after an error as well.
    if (changed)
        return heur_restore_node_lp(env_main, env, ctx, mip_prob, node_lp, mipdata, node,
                                    thread_index, thread_count, status);
    return status;
}
