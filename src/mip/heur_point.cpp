// Node heuristics that work from one point: the LP solution rounded where the rows have room
// (singleton columns absorbing the change), the shift repair of an integer point by unit moves
// in random order, its LP completion over the continuous columns, and the bound starts.
//
// Rows are read in less-or-equal form: a 'G' row has its slack and coefficients negated. A
// ranged row ('R') counts as an equality row for the rooms of the rounding and by its two sides
// in the shift repair.
#include <algorithm>
#include <cmath>

#include "env/memory.h"
#include "env/random.h"
#include "env/run_options.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_thread.h"
#include "mip/node_loop.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"

namespace {

// Doubles as a marker and a number. Rooms holding it are recognized by exact equality and never
// adjusted, while in the rounding tests it is simply large enough to pass for ordinary
// coefficients.
constexpr double kNoRoom = 1e75;        // a downward room that is not bounded
// Bounds of this magnitude or more count as infinite when activities are summed and start points
// chosen.
constexpr double kInfinite = 1e20;
constexpr int kRepairPasses = 10;

// The other statuses, an infeasible LP for example, leave no point to round or offer, so callers
// stop quietly and hand back the solve's status.
bool optimal_or_unscaled(const Problem *node_lp) {
    const int s = lp_get_stat(node_lp);
    return s == SOLSTAT_OPTIMAL || s == SOLSTAT_OPTIMAL_INFEAS;
}

// Every type letter except 'C' counts as integer. A model without ctype has no integer columns at
// all.
bool is_integer(const LpData *d, int j) { return d->ctype && d->ctype[j] != 'C'; }

double eprhs_of(const Environment *env) { return run_lp(env)->eprhs; }

// Sign that turns row r into less-or-equal form.
double le_sign(const LpData *d, int r) { return d->sense[r] == 'G' ? -1.0 : 1.0; }

// Solves the node LP with its integer columns fixed; an integer-feasible solution below the
// cutoff goes through the gate. *iterations grows by the solve's iterations.
int solve_fixed_and_offer(Environment *env_main, Environment *env, MipContext *ctx,
                          Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                          MipData *mipdata, double cutoff, int *found, double *objval,
                          int thread_index, int thread_count, double *iterations) {
    MipThread *t = mipdata->thread;
    double z = kHeurNoObjective;
    int status = heur_solve_node_lp(env, ctx, mip_prob, node_lp, t, thread_index, iterations, &z);
    // Written as !(z < cutoff) so that an objective equal to the cutoff is rejected too. When the
    // solve itself succeeded, the returned status is 0, and the caller sees a missing candidate
    // only through *found.
    if (status || !optimal_or_unscaled(node_lp) || !(z < cutoff)) return status;
    const int count = heur_count_infeasibilities(env, mip_prob, node_lp, t);
    // The count carries errors as negated status codes, so the sign is turned back here. A
    // positive count means some integer condition is still broken, which is an ordinary miss and
    // not an error.
    if (count < 0) return -count;
    if (count > 0) return 0;
    return heur_complete_candidate(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata, &z,
                                   found, objval, thread_index, thread_count);
}

}  // namespace

// ---- LP-solution rounding ---------------------------------------------------------------------

int heur_lp_solution(Environment *env_main, Environment *env, MipContext *ctx,
                     Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                     BbNode *node, int *found, double *objval, int thread_index,
                     int thread_count) {
    *found = 0;
    *objval = kHeurNoObjective;
    MipThread *t = mipdata->thread;
    const LpData *d = mip_prob->data;
    const double cutoff = inc_cutoff(ctx->incumbent);
    double z = kHeurNoObjective;
    int status = heur_solve_node_lp(env, ctx, mip_prob, node_lp, t, thread_index, nullptr, &z);
    if (status || !optimal_or_unscaled(node_lp)) return status;
    // The node LP has its own row count, so slack is sized and read by lp_rows. The rounding then
    // works on the first m rows, those of mip_prob, and takes row r to be the same row in both.
    const int n = d->cols, m = d->rows, lp_rows = node_lp->data->rows;
    const double epint = t->epint, eprhs = eprhs_of(env);
    const double *glb = ctx->global_lb, *gub = ctx->global_ub;
    double *x = alloc_array<double>(std::max(n, 1));
    double *slack = alloc_array<double>(std::max(lp_rows, 1));
    double *up = alloc_array<double>(std::max(m, 1));
    double *down = alloc_array<double>(std::max(m, 1));
    int *head = alloc_array<int>(std::max(m, 1));
    int *next = alloc_array<int>(std::max(n, 1));
    if (!x || !slack || !up || !down || !head || !next) status = QVRERR_NO_MEMORY;
    // The last index of the range is inclusive, so a model without columns would ask for 0 to -1.
    // The guard avoids that call, and the next line does the same for rows.
    if (!status && n > 0) status = lp_get_x(env, node_lp, x, 0, n - 1);
    if (!status && lp_rows > 0) status = lp_get_slack(env, node_lp, slack, 0, lp_rows - 1);
    bool failed = false;
    if (!status) {
        for (int r = 0; r < m; ++r) {
            // After this, slack[r] is how far the activity may still rise, for 'L' and 'G' rows
            // alike. A 'G' row with slack -3 gets 3. An equality row starts with no room either
            // way and depends on its singleton columns.
            slack[r] *= le_sign(d, r);
            const bool equality = d->sense[r] == 'E' || d->sense[r] == 'R';
            up[r] = equality ? 0.0 : slack[r];
            down[r] = equality ? 0.0 : kNoRoom;
            head[r] = -1;
        }
        // Singleton columns, listed per row in column order, and the room they give.
        for (int j = n - 1; j >= 0; --j) {
            next[j] = -1;
            if (d->matcnt[j] != 1) continue;
            const int p = d->matbeg[j], r = d->matind[p];
            next[j] = head[r];
            head[r] = j;
        }
        for (int j = 0; j < n; ++j) {
            if (d->matcnt[j] != 1) continue;
            const int p = d->matbeg[j], r = d->matind[p];
            const double a = d->matval[p] * le_sign(d, r);
            // With a negative coefficient, raising the column lowers the activity and so makes
            // room for a rise elsewhere. For a = -2, x = 1 and bounds 0 to 4, up gains (4 - 1) * 2
            // = 6, and a bounded down gains (1 - 0) * 2 = 2. A positive coefficient swaps the two
            // distances.
            if (a <= 0.0) {
                up[r] += (gub[j] - x[j]) * -a;
                if (down[r] != kNoRoom) down[r] += (x[j] - glb[j]) * -a;
            } else {
                up[r] += (x[j] - glb[j]) * a;
                if (down[r] != kNoRoom) down[r] += (gub[j] - x[j]) * a;
            }
        }
        // First pass: integer columns in several rows.
        for (int j = 0; j < n && !failed; ++j) {
            if (!is_integer(d, j) || d->matcnt[j] <= 1) continue;
            // Adding epint before the floor keeps a value just under an integer from looking like
            // a large fraction: 2.9999999 gives an f near 0 and is skipped, while 2.3 gives 0.3.
            const double f = x[j] - std::floor(x[j] + epint);
            if (!(epint < f && f < 1.0 - epint && glb[j] < x[j] && x[j] < gub[j])) continue;
            bool can_up = true, can_down = true;
            for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const int r = d->matind[p];
                const double a = d->matval[p] * le_sign(d, r);
                // Rounding up changes the activity by (1 - f) * a, rounding down by -f * a. For x
                // = 2.3 and a = 2, going up needs 1.4 of up and going down needs 0.6 of down. A
                // negative coefficient exchanges the rooms. A direction survives only if every row
                // of the column allows it.
                if (a > 0.0) {
                    can_up = can_up && up[r] + eprhs >= (1.0 - f) * a;
                    can_down = can_down && down[r] + eprhs >= f * a;
                } else {
                    can_up = can_up && down[r] + eprhs >= (1.0 - f) * -a;
                    can_down = can_down && up[r] + eprhs >= f * -a;
                }
            }
            // One column that fits in neither direction ends the whole attempt, since there is no
            // backtracking over columns rounded earlier.
            if (!can_up && !can_down) {
                failed = true;
                break;
            }
            // Multiplying by objsen puts the cost in minimization form, the form in which z is
            // compared with the cutoff. z is then kept current move by move instead of being
            // recomputed.
            const double cost = d->obj[j] * d->objsen;
            const double step = can_up && can_down ? (cost > 0.0 ? 1.0 - f : -f)
                                : can_up           ? 1.0 - f
                                                   : -f;
            x[j] += step;
            z += cost * step;
            for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const int r = d->matind[p];
                // g is the activity change in less-or-equal form. It is charged to the room it
                // uses, but the opposite room gets no credit, so the rooms may understate what is
                // possible. They cover slack and singletons together; the code below decides which
                // of the two takes the change.
                double g = d->matval[p] * le_sign(d, r) * step;
                if (g > 0.0) up[r] -= g;
                if (g < 0.0 && down[r] != kNoRoom) down[r] += g;
                const bool equality = d->sense[r] == 'E' || d->sense[r] == 'R';
                // The slack alone covers the change if it stays above -eprhs. With slack 2 and g
                // 1.4 it becomes 0.6, and the singletons of the row are not touched.
                if (!equality && !(slack[r] <= g - eprhs)) {
                    slack[r] -= g;
                    continue;
                }
                // Singletons are used in column order, each taking as much of g as its bounds
                // permit, until less than eprhs remains.
                for (int k = head[r]; k >= 0 && !(g < eprhs); k = next[k]) {
                    const double b = d->matval[d->matbeg[k]] * le_sign(d, r);
                    if (b == 0.0) continue;
                    // This move would cancel g completely; if it leaves the bounds it is clipped
                    // and the remainder passes on. With g = 3, b = 2, x = 1 and lower bound 0, the
                    // move -1.5 is clipped to -1 and g = 1 goes to the next singleton.
                    double move = -g / b;
                    const double y = x[k] + move;
                    if (y < glb[k] - eprhs || y > gub[k] + eprhs)
                        move = std::min(std::max(y, glb[k]), gub[k]) - x[k];
                    x[k] += move;
                    z += d->obj[k] * d->objsen * move;
                    g += b * move;
                }
            }
        }
        // Second pass: integer singleton columns.
        for (int j = 0; j < n && !failed; ++j) {
            // This pass has to come second, because absorbing changes in the first one can leave
            // an integer singleton at a fractional value.
            if (!is_integer(d, j) || d->matcnt[j] != 1) continue;
            const double f = x[j] - std::floor(x[j] + epint);
            if (!(epint < f && f < 1.0 - epint && glb[j] < x[j] && x[j] < gub[j])) continue;
            const int p = d->matbeg[j], r = d->matind[p];
            // Rounding a singleton shifts its row and this pass moves no other column in exchange,
            // so an equality or ranged row cannot take it.
            if (d->sense[r] == 'E' || d->sense[r] == 'R') {
                failed = true;
                break;
            }
            const double a = d->matval[p] * le_sign(d, r);
            // Only a rise of the activity needs slack: up with a positive coefficient, down with a
            // negative one. For a = 2, f = 0.3 and slack 1, going up needs 1.4 and is refused,
            // while going down always fits. Up is preferred when both are possible.
            const bool can_up = !(a > 0.0 && slack[r] + eprhs < (1.0 - f) * a);
            const bool can_down = !(a < 0.0 && slack[r] + eprhs < f * -a);
            if (!can_up && !can_down) {
                failed = true;
                break;
            }
            const double step = can_up ? 1.0 - f : -f;
            x[j] += step;
            z += d->obj[j] * d->objsen * step;
            slack[r] -= a * step;
        }
    }
    bool changed = false;
    // z is now the LP objective plus the cost of all moves. A rounding that does not beat the
    // cutoff by this estimate is dropped before another LP is solved.
    if (!status && !failed && z < cutoff) {
        // Solved already; the state is stored so that the restore can reinstall it.
        status = heur_solve_node_lp(env, ctx, mip_prob, node_lp, t, thread_index, nullptr,
                                    nullptr);
        if (!status && optimal_or_unscaled(node_lp))
            status = heur_store_node_lp_state(env, mip_prob, node_lp, mipdata, node);
        else
            failed = true;
        if (!status && !failed) {
            // Set before the bounds are touched, so that a failure halfway through the fixing
            // still leads to the restore.
            changed = true;
            status = heur_fix_integer_columns(env, mip_prob, node_lp, x, epint);
            if (!status)
                status = solve_fixed_and_offer(env_main, env, ctx, user_prob, mip_prob, node_lp,
                                               mipdata, cutoff, found, objval, thread_index,
                                               thread_count, nullptr);
        }
    }
    mem_free(&x);
    mem_free(&slack);
    mem_free(&up);
    mem_free(&down);
    mem_free(&head);
    mem_free(&next);
    // The sign is normalized before the restore, which receives this status and supplies the final
    // one.
    if (status < 0) status = -status;
    if (changed)
        status = heur_restore_node_lp(env_main, env, ctx, mip_prob, node_lp, mipdata, node,
                                      thread_index, thread_count, status);
    return status;
}

// ---- Shift repair -----------------------------------------------------------------------------

namespace {

// Activities of the rows over the repair's box: finite parts and counts of infinite terms.
struct RowActivity {
    // A row's least activity is min_fin if min_inf is 0 and minus infinity otherwise; the max pair
    // mirrors this. The arrays belong to heur_shift_repair, which updates them as columns move, so
    // a const RowActivity still shows current values.
    double *min_fin;
    double *max_fin;
    int *min_inf;
    int *max_inf;
};

// Returns how far the row is from being satisfiable by any point of the box, 0 if its activity
// range meets its sides. An 'L' row with rhs 10 and least activity 12 gives 2. The shifts try out
// a move without storing it: with -3 the same row gives 0.
double row_violation(const LpData *d, const RowActivity &act, int r, double min_shift,
                     double max_shift) {
    // A single infinite term makes this end of the range unbounded, whatever the finite part is.
    // kHeurNoObjective stands in for infinity here and for the open side of an inequality below.
    const double lo_act = act.min_inf[r] > 0 ? -kHeurNoObjective : act.min_fin[r] + min_shift;
    const double hi_act = act.max_inf[r] > 0 ? kHeurNoObjective : act.max_fin[r] + max_shift;
    const double rhs = d->rhs[r];
    double lo = rhs, hi = rhs;
    switch (d->sense[r]) {
    case 'L': lo = -kHeurNoObjective; break;
    case 'G': hi = kHeurNoObjective; break;
    case 'R': {
        // The sign of the range tells on which side of rhs the interval lies: rhs 10 with range -4
        // means 6 to 10, with range 3 it means 10 to 13. Without rngval both sides are rhs.
        const double range = d->rngval ? d->rngval[r] : 0.0;
        lo = rhs + std::min(range, 0.0);
        hi = rhs + std::max(range, 0.0);
        break;
    }
    default: break;
    }
    return std::max({lo_act - hi, lo - hi_act, 0.0});
}

}  // namespace

// Completes a box whose integer columns are already fixed (lower equals upper) by an LP over the
// rest. Two cheap tests come first, the objective bound and propagation. They return before the
// node LP is altered, so those exits need no restore.
int heur_shift_complete(Environment *env_main, Environment *env, MipContext *ctx,
                        Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                        MipData *mipdata, BbNode *node, double cutoff, const double *lower,
                        const double *upper, int *found, double *objval, int thread_index,
                        int thread_count) {
    *found = 0;
    *objval = kHeurNoObjective;
    MipThread *t = mipdata->thread;
    const LpData *d = mip_prob->data;
    const int n = d->cols;
    // The box's objective bound must leave room below the cutoff.
    double bound = d->objsen * d->obj_offset;
    // Sums the best objective each column can contribute: its lower bound for a positive cost, its
    // upper bound for a negative one. Costs 2 and -1 over boxes 1 to 5 and 0 to 3 add 2 - 3 = -1.
    for (int j = 0; j < n; ++j) {
        const double c = d->obj[j] * d->objsen;
        if (c != 0.0) bound += c * (c > 0.0 ? lower[j] : upper[j]);
    }
    if (!(bound < cutoff)) return 0;
    int status = 0;
    // Propagation over a copy of the box proves some boxes empty without an LP.
    if (ctx->rowcopy.rows >= 0) {
        const int m = ctx->rowcopy.rows;
        double *lb = alloc_array<double>(std::max(n, 1));
        double *ub = alloc_array<double>(std::max(n, 1));
        int *items = alloc_array<int>(std::max(2 * m, 1));
        int *flags = alloc_array<int>(std::max(2 * m, 1));
        if (!lb || !ub || !items || !flags) status = QVRERR_NO_MEMORY;
        int infeasible = 0;
        if (!status) {
            // The caller's box is const and is used again for the fixing, so propagation gets
            // private copies. Only its verdict is kept; any tightened bounds are freed with the
            // copies.
            std::copy(lower, lower + n, lb);
            std::copy(upper, upper + n, ub);
            PropData pd;
            prop_fill_data(mip_prob, ctx, eprhs_of(env), lb, ub, &pd);
            double work = 0.0, changes = 0.0;
            infeasible = prop_rows_until_quiet(&pd, 1, nullptr, nullptr, 0, nullptr, nullptr,
                                               items, flags, &work, &changes, nullptr);
        }
        mem_free(&lb);
        mem_free(&ub);
        mem_free(&items);
        mem_free(&flags);
        // A box proved empty returns status 0 with *found still 0, just like one that fails the
        // objective bound.
        if (status || infeasible) return status;
    }
    double iterations = 0.0;
    // This solve runs on the node LP as it stands, before any fixing, so that there is a solved
    // state to store and later reinstall.
    status = heur_solve_node_lp(env, ctx, mip_prob, node_lp, t, thread_index, &iterations,
                                nullptr);
    bool changed = false;
    if (!status && optimal_or_unscaled(node_lp)) {
        status = heur_store_node_lp_state(env, mip_prob, node_lp, mipdata, node);
        if (!status) {
            changed = true;
            // lower can serve as the point because both its bounds agree on integer columns.
            status = heur_fix_integer_columns(env, mip_prob, node_lp, lower, 0.0);
        }
        if (!status)
            status = solve_fixed_and_offer(env_main, env, ctx, user_prob, mip_prob, node_lp,
                                           mipdata, cutoff, found, objval, thread_index,
                                           thread_count, &iterations);
    }
    // Iterations of both solves are booked under index 1, and once more under index 3 when the
    // call found nothing.
    heur_add_effort(&t->heur, 1, iterations);
    if (!*found) heur_add_effort(&t->heur, 3, iterations);
    if (changed)
        status = heur_restore_node_lp(env_main, env, ctx, mip_prob, node_lp, mipdata, node,
                                      thread_index, thread_count, status);
    return status;
}

// Fixes the integer columns near the given point and leaves continuous ones their full global
// range. A row then counts as violated only if no continuous values could meet it. Unit moves
// reduce that count, and heur_shift_complete turns a box without violated rows into a solution.
int heur_shift_repair(Environment *env_main, Environment *env, MipContext *ctx,
                      Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                      BbNode *node, const double *point, int *found, double *objval,
                      int thread_index, int thread_count) {
    *found = 0;
    *objval = kHeurNoObjective;
    MipThread *t = mipdata->thread;
    if (t->no_rins) return 0;
    const LpData *d = mip_prob->data;
    const int n = d->cols, m = d->rows;
    const double epint = t->epint, eprhs = eprhs_of(env);
    const double *glb = ctx->global_lb, *gub = ctx->global_ub;
    int *list = alloc_array<int>(std::max(n, 1));
    double *lower = alloc_array<double>(std::max(n, 1));
    double *upper = alloc_array<double>(std::max(n, 1));
    double *min_fin = alloc_array<double>(std::max(m, 1));
    double *max_fin = alloc_array<double>(std::max(m, 1));
    int *min_inf = alloc_zeroed<int>(std::max(m, 1));
    int *max_inf = alloc_zeroed<int>(std::max(m, 1));
    int status = 0;
    if (!list || !lower || !upper || !min_fin || !max_fin || !min_inf || !max_inf)
        status = QVRERR_NO_MEMORY;
    if (!status) {
        int q = 0;
        bool continuous = false;
        std::copy(glb, glb + n, lower);
        std::copy(gub, gub + n, upper);
        for (int j = 0; j < n; ++j) {
            if (!is_integer(d, j)) {
                continuous = true;
                continue;
            }
            list[q++] = j;
            // Rounds down with tolerance, then clamps to the truncated global bounds. A value of
            // 3.7 within 0 to 5 starts at 3, and 7.2 starts at 5.
            const double v = std::min(std::trunc(gub[j]),
                                      std::max(std::trunc(glb[j]), std::floor(point[j] + epint)));
            lower[j] = upper[j] = v;
        }
        // The draws of this call continue the environment's generator from the stream's seed
        // without advancing the stream itself.
        rng_set_seed(env, heur_seed_load(ctx));
        const RowActivity act{min_fin, max_fin, min_inf, max_inf};
        std::fill_n(min_fin, m, 0.0);
        std::fill_n(max_fin, m, 0.0);
        for (int j = 0; j < n; ++j)
            for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const int r = d->matind[p];
                const double a = d->matval[p];
                // A positive coefficient reaches its smallest term at the lower bound, a negative
                // one at the upper. For the fixed integer columns both ends agree, so continuous
                // columns alone widen a row's range.
                const double at_min = a > 0.0 ? lower[j] : upper[j];
                const double at_max = a > 0.0 ? upper[j] : lower[j];
                // Infinite terms are counted, not added: in double precision 1e20 + 5 is still
                // 1e20, and the finite part would be lost.
                if (at_min <= -kInfinite || at_min >= kInfinite) ++min_inf[r];
                else min_fin[r] += a * at_min;
                if (at_max <= -kInfinite || at_max >= kInfinite) ++max_inf[r];
                else max_fin[r] += a * at_max;
            }
        int violated = 0;
        for (int r = 0; r < m; ++r) violated += row_violation(d, act, r, 0.0, 0.0) >= eprhs;
        // Mode 0 accepts only moves that lower the number of violated rows. Mode 2 is the looser
        // search used when mode 0 stalls. Mode 1 has no violated row left and improves the
        // objective.
        int mode = violated == 0 ? 1 : 0;
        bool completed = false, moved_last = false;
        // The completion may run twice; a solution of either is the call's.
        auto complete = [&]() {
            // The results go to locals because heur_shift_complete clears its outputs on entry; a
            // second run that finds nothing must not erase what the first one found. The cutoff is
            // read afresh for each run.
            int got = 0;
            double z = kHeurNoObjective;
            status = heur_shift_complete(env_main, env, ctx, user_prob, mip_prob, node_lp,
                                         mipdata, node, inc_cutoff(ctx->incumbent), lower,
                                         upper, &got, &z,
                                         thread_index, thread_count);
            completed = true;
            if (got) {
                *found = 1;
                *objval = z;
            }
        };
        for (int pass = 0; pass < kRepairPasses && !status; ++pass) {
            const int at_start = violated;
            // No violated row means each row can be met on its own, not that all can be met
            // together, so the LP has to decide. It is tried before the improving pass because
            // those moves may lose a completable point. A pure integer model waits for the
            // completion after the loop.
            if (at_start == 0 && continuous && !completed) {
                complete();
                if (status) break;
            }
            // Fisher-Yates shuffle, renewed in every pass. The draw must not be negative, since
            // the remainder is used as an index.
            for (int i = q - 1; i >= 1; --i) std::swap(list[i], list[rng_next_int(env) % (i + 1)]);
            int moves = 0;
            for (int s = 0; s < q; ++s) {
                const int j = list[s];
                const double cost = d->obj[j] * d->objsen;
                // Up is tried before down and the first accepted step ends the column's turn, so a
                // column moves by at most one unit per pass.
                for (int step = 1; step >= -1; step -= 2) {
                    const double y = lower[j] + step;
                    if (!(glb[j] - eprhs <= y && y <= gub[j] + eprhs)) continue;
                    int dn = 0;
                    double dv = 0.0;
                    for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                        const int r = d->matind[p];
                        // Both ends of the activity range get the same shift because the integer
                        // column is fixed and moves as a point.
                        const double shift = d->matval[p] * step;
                        const double before = row_violation(d, act, r, 0.0, 0.0);
                        const double after = row_violation(d, act, r, shift, shift);
                        // dn is the net change in the number of violated rows, dv the change in
                        // total violation. Repairing one row from 2 to 0 while another goes from 0
                        // to 1 gives dn = 0 and dv = -1.
                        dn += (after >= eprhs) - (before >= eprhs);
                        dv += after - before;
                    }
                    const double dz = step * cost;
                    bool accept = false;
                    switch (mode) {
                    case 0: accept = dn < 0; break;
                    case 1: accept = dn < 0 || (dn == 0 && dz < 0.0); break;
                    default:
                        // While rows are violated, any move that keeps their number is taken,
                        // which lets the search wander off a plateau. Even a higher number is
                        // accepted if total violation falls: one row going from 5 to 1 and another
                        // from 0 to 1 gives dn = 1, dv = -3.
                        accept = dn < 0 ||
                                 (dn == 0 && (dz < 0.0 || violated > 0 || dv < -eprhs)) ||
                                 (dn > 0 && dv < -eprhs);
                        break;
                    }
                    if (!accept) continue;
                    // The box and the activities must change together, as later columns in this
                    // pass are judged by both. The counts of infinite terms stay as they are.
                    lower[j] = upper[j] = y;
                    for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                        const int r = d->matind[p];
                        min_fin[r] += d->matval[p] * step;
                        max_fin[r] += d->matval[p] * step;
                    }
                    ++moves;
                    violated += dn;
                    break;
                }
            }
            moved_last = moves > 0;
            // A stalled mode 0 pass hands over to mode 2; a mode 2 pass that makes progress
            // returns to mode 0, and one that does not ends the search. Mode 1 gets a single pass.
            if (mode == 0) {
                if (!(violated < at_start)) mode = 2;
            } else if (mode == 2) {
                if (violated < at_start) mode = 0;
                else break;
            } else {
                break;
            }
            // Together with the initial choice this ensures that a pass starting without
            // violations runs in mode 1. An early completion therefore happens only in the last
            // pass, and moved_last tells whether the point has changed since.
            if (violated == 0) mode = 1;
        }
        // Solving the same box twice would be wasted work, so a completed point is tried again
        // only if the last pass moved something. Unlike the early completion, this one also asks
        // the budget.
        if (!status && violated == 0 && heur_budget_a(ctx, &t->heur) &&
            (!completed || moved_last))
            complete();
    }
    mem_free(&list);
    mem_free(&lower);
    mem_free(&upper);
    mem_free(&min_fin);
    mem_free(&max_fin);
    mem_free(&min_inf);
    mem_free(&max_inf);
    return status;
}

// Builds a start point from the global bounds and leaves the rest to heur_shift_repair. Mode 1
// starts at finite upper bounds, other modes at lower bounds.
int heur_bound_start(Environment *env_main, Environment *env, MipContext *ctx,
                     Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                     BbNode *node, int *found, double *objval, int thread_index,
                     int thread_count, int mode) {
    *found = 0;
    *objval = kHeurNoObjective;
    const LpData *d = mip_prob->data;
    const double epint = mipdata->thread->epint;
    const double *glb = ctx->global_lb, *gub = ctx->global_ub;
    const int n = d->cols;
    double *point = alloc_array<double>(std::max(n, 1));
    if (!point) return QVRERR_NO_MEMORY;
    bool unbounded = false;
    for (int j = 0; j < n && !unbounded; ++j) {
        // The repair reads the point only at integer columns, so this value has no effect there.
        // An integer column uses whichever bound is finite if the preferred one is not.
        if (!is_integer(d, j)) point[j] = glb[j];
        else if (glb[j] > -kInfinite)
            point[j] = std::floor((mode == 1 && gub[j] < kInfinite ? gub[j] : glb[j]) + epint);
        else if (gub[j] < kInfinite) point[j] = std::floor(gub[j] + epint);
        else unbounded = true;
    }
    int status = 0;
    // An integer column without any finite bound has no natural start, so the attempt ends with
    // status 0 and nothing found.
    if (!unbounded)
        status = heur_shift_repair(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata,
                                   node, point, found, objval, thread_index, thread_count);
    mem_free(&point);
    return status;
}
