// Node loop steps: stop test, node verdict, pseudo-cost observation, bound setters, bound
// records, cuts added to the node LP, dominated columns below a down branch, sequence numbers
// and cadences.
#include "mip/node_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "barrier/barrier.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "env/timer.h"
#include "model/lin_container.h"
#include "mip/branch_unsolved.h"
#include "mip/incumbent.h"
#include "mip/lin_hooks.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_lp_bounds.h"
#include "mip/node_lp_solve.h"
#include "mip/sos_branching.h"
#include "mip/tree.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/row_copy.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "simplex/adv_pivot.h"
#include "simplex/simplex_states.h"

namespace {

// all_fixed tests for at least this width and mip_pivot_out_fixed_and_solve for less, so both
// agree on which integer columns are fixed.
constexpr double kFixedWidth = 1e-10;   // bounds closer than this fix a column

// The node LP's objective in minimisation form; 1e75 without one.
double lp_objective(Environment *env, Problem *lp) {
    // A maximisation objective of 12 comes back as -12, so callers can compare with a cutoff in
    // one direction. If the query fails, 1e75 makes mip_eval_node_solution cut the node off for a
    // cutoff up to that value.
    double v = 0.0;
    if (lp_get_obj_val(env, lp, &v)) return 1e75;
    return lp->data->objsen * v;
}

// Bound of column j of the LP, unscaled.
double unscaled(const LpData *d, int j, double v) {
    // A stored bound of 6 with a column scale of 2 is 3 in the problem's units. Infinite bounds
    // pass unchanged, since dividing them would turn the marker into an ordinary number.
    if (d->col_scale && d->row_scale && v > -kInfBound && v < kInfBound) return v / d->col_scale[j];
    return v;
}

// Every non-continuous column fixed and every set satisfied by the bounds.
bool all_fixed(const Problem *lp, const char *ctype, const SosData *sos) {
    // Tells mip_eval_node_solution whether branching can still change anything. Continuous columns
    // do not matter here except through the sets, and without ctype the column test passes for the
    // whole LP.
    const LpData *d = lp->data;
    for (int j = 0; j < d->cols; ++j)
        if (ctype && ctype[j] != 'C' && std::fabs(d->ub[j] - d->lb[j]) >= kFixedWidth)
            return false;
    if (sos)
        for (int k = 0; k < sos->count; ++k)
            if (!br_sos_bounds_satisfied(lp, sos, k)) return false;
    return true;
}

}  // namespace

// Measures how far the node LP's solution is from satisfying the integer columns, the sets and the
// container's objects. The counts, the combined sum and the branching candidates are left in the
// thread, overwriting those of the previous call. tol and within_bounds are parameters because
// mip_eval_node_solution counts twice under different rules.
void mip_count_node_infeasibilities(Environment *env, Problem *lp, MipThread *t,
                                    const char *ctype, const SosData *sos, double tol,
                                    int within_bounds) {
    int count = 0;
    double sum = 0.0;
    mip_int_infeasibilities(env, lp, ctype, tol, within_bounds, &count, &sum, t->cand_index,
                            t->cand_frac);
    int basis_valid = 0;
    const SolutionState *sol = lp->solution;
    // Set to 1 only when the LP has a simplex basis with both its head and its basic values, so a
    // solution without them leaves the flag at 0.
    t->cand_positions =
        sol && lp_has_simplex_basis(lp, &basis_valid) && sol->head && sol->xb ? 1 : 0;
    t->cand_count = count;
    t->int_infeas = count;
    t->sos_infeas = 0;
    t->ext_infeas = 0;
    const LinContainer *lin = t->lin;   // the node problem holds no container
    const bool sets = sos && sos->count > 0;
    const bool ext = lin_object_count(lin) > 0;
    // The integer test above does not need t->x, so the solution is fetched only for sets or
    // objects. If x is missing or the fetch fails, their counts stay 0 and the total rests on the
    // integer columns.
    if ((sets || ext) && t->x && !lp_get_x(env, lp, t->x, 0, lp->data->cols - 1)) {
        if (sets) {
            int violated = 0;
            double set_sum = 0.0;
            mip_sos_infeasibility_total(lp, sos, t->x, tol, 0, &violated, &set_sum);
            t->sos_infeas = violated;
            sum += set_sum;
        }
        if (ext) {
            double ext_sum = 0.0;
            lin_check_infeasible(env, lp, lin, t->x, tol, &t->ext_infeas, &ext_sum);
            sum += ext_sum;
        }
    }
    t->total_infeas = t->int_infeas + t->sos_infeas + t->ext_infeas;
    t->infeas_sum = sum;
}

// ---- Stop and evaluation ---------------------------------------------------------------------

int mip_check_stop(Environment *env, MipContext *ctx, Problem *lp, CallbackInfo *cbinfo) {
    // Returns 0 to go on, or the status of the first test that holds. The order decides which
    // status is reported: the callback comes first, then the gap, and after them the solution,
    // time, node and memory limits. Most statuses come in two forms, depending on whether an
    // incumbent exists.
    const MipSettings *ms = run_mip(env);
    const MipThread *t = lp->mip->thread;
    const bool found = inc_exists(ctx->incumbent) != 0;
    if (ms->info_cb_fn && ms->info_cb_fn(env, cbinfo, kWhereNodeStopTest, ms->info_cb_handle))
        return found ? MIPSTAT_ABORT_FEAS : MIPSTAT_ABORT_INFEAS;
    if (found) {
        const double z = inc_objective(ctx->incumbent), b = ctx->best_bound;
        const double gap = std::fabs(z - b);
        // Either tolerance is enough. With an incumbent of 100, a bound of 99.995 and epgap 1e-4,
        // the relative limit is about 0.01 against a gap of 0.005, so the search ends as
        // MIPSTAT_OPTIMAL_TOL; MIPSTAT_OPTIMAL needs exact equality. The 1e-10 keeps the relative
        // limit above 0 for an incumbent of 0.
        if ((std::fabs(z) + 1e-10) * t->epgap > gap || gap < t->epagap)
            return b == z ? MIPSTAT_OPTIMAL : MIPSTAT_OPTIMAL_TOL;
    }
    if (ctx->incumbent && inc_solution_count(ctx->incumbent) >= t->sol_limit) return MIPSTAT_SOLLIM;
    // Elapsed time is measured from the thread's start_time, and reaching the limit exactly does
    // not stop, whereas the node test below stops at equality.
    if (timer_elapsed(env) - t->start_time > t->time_limit)
        return found ? MIPSTAT_TIMELIM_FEAS : MIPSTAT_TIMELIM_INFEAS;
    if (t->nodes_done >= t->node_limit)
        return found ? MIPSTAT_NODELIM_FEAS : MIPSTAT_NODELIM_INFEAS;
    const BbTree *tree = ctx->tree;
    // Node files count at their stored size, so compression leaves room for more nodes before the
    // limit is reached.
    if (tree && tree_bytes(tree) + tree_file_stored_bytes(tree) > tree->tree_limit)
        return found ? MIPSTAT_MEMLIM_FEAS : MIPSTAT_MEMLIM_INFEAS;
    return 0;
}

// Classifies a solved node LP in order of cost: LP status, objective against the cutoff, then the
// infeasibility counts. An LP that passes these tests is NODE_INTEGER unless the strict check
// changes it. The return value is an error status, and on a nonzero one the verdict may still hold
// NODE_INTEGER, so callers must look at the status first.
int mip_eval_node_solution(Environment *env, MipContext *ctx, Problem *node_lp,
                           MipThread *thread, const char *ctype, const SosData *sos,
                           int *verdict, double cutoff, BbNode *node) {
    if (lp_stat_infeasible(node_lp)) {
        *verdict = NODE_INFEASIBLE;
        return 0;
    }
    // An LP stopped at its objective limit is not optimal but still proves a cutoff, so it must
    // not fall into the unsolved branch.
    const bool objlimit = lp_status_objlimit(node_lp) != 0;
    if (!lp_status_optimal(node_lp) && !objlimit) {
        *verdict = NODE_UNSOLVED;
        return 0;
    }
    // Set only past the infeasible and unsolved returns, which leave the value of an earlier node
    // in place.
    thread->node_objective = lp_objective(env, node_lp);
    // Equality cuts off too: with a cutoff of 50, a node at 50 is dropped because it cannot
    // improve on it.
    if (objlimit || cutoff <= thread->node_objective) {
        *verdict = NODE_CUTOFF;
        return 0;
    }
    mip_count_node_infeasibilities(env, node_lp, thread, ctype, sos, thread->epint, 1);
    if (thread->total_infeas > 0) {
        *verdict = NODE_FRACTIONAL;
        return 0;
    }
    *verdict = NODE_INTEGER;
    if (!thread->strict_check) return 0;
    // The strict check recounts with the second tolerance and without the bound test.
    mip_count_node_infeasibilities(env, node_lp, thread, ctype, sos, thread->epint2, 0);
    // The recount's result is saved before the thread's counters are cleared, because the
    // decisions below still need it.
    const int found = thread->total_infeas;
    // The verdict stands on the first count; the recount only decides what happens next.
    thread->int_infeas = thread->total_infeas = thread->sos_infeas = thread->ext_infeas = 0;
    thread->cand_count = 0;
    thread->infeas_sum = 0.0;
    if (found == 0) return 0;
    if (!all_fixed(node_lp, ctype, sos)) {
        *verdict = NODE_FRACTIONAL;
        return 0;
    }
    // With the integer columns fixed and the sets satisfied, branching has nothing left to do. The
    // remaining violation is dealt with by moving fixed columns out of the basis and solving
    // again.
    double objective = 0.0;
    const int status =
        mip_pivot_out_fixed_and_solve(env, ctx, node_lp, thread, ctype, sos, &objective, node);
    if (status) return status;
    // The second solve can change the outcome, so objective and verdict are derived again; without
    // an infeasible, limit or cutoff result the verdict stays NODE_INTEGER. The negated comparison
    // also cuts off at equality.
    thread->node_objective = lp_objective(env, node_lp);
    if (lp_stat_infeasible(node_lp)) *verdict = NODE_INFEASIBLE;
    else if (lp_status_objlimit(node_lp) || !(thread->node_objective < cutoff))
        *verdict = NODE_CUTOFF;
    return 0;
}

// Collects the basic columns whose bounds fix them, pivots them out of the basis and solves the
// node LP again. It returns 0 without touching the LP or *objective when there is no usable
// simplex basis or the objective is quadratic.
int mip_pivot_out_fixed_and_solve(Environment *env, MipContext *ctx, Problem *node_lp,
                                  MipThread *thread, const char *ctype, const SosData *sos,
                                  double *objective, BbNode *) {
    int basis_valid = 0;
    const SolutionState *sol = node_lp->solution;
    if (!lp_has_simplex_basis(node_lp, &basis_valid) || !lp_start_has_basis(node_lp) ||
        lp_has_qobj(node_lp) || !sol || !sol->head)
        return 0;
    const LpData *d = node_lp->data;
    // Members of a set fixed at 0 (continuous ones; the others are fixed columns anyway).
    char *in_set = nullptr;
    if (sos && sos->count > 0) {
        // The length is raised to at least 1 so that an LP without columns does not ask for an
        // empty block, whose null result would look like a lack of memory.
        in_set = alloc_zeroed<char>(std::max(d->cols, 1));
        if (!in_set) return QVRERR_NO_MEMORY;
        for (int p = 0; p < sos->beg[sos->count]; ++p) in_set[sos->ind[p]] = 1;
    }
    // One slot per row is enough, because a basis head position adds at most one column.
    int *cols = alloc_array<int>(std::max(d->rows, 1));
    if (!cols) {
        mem_free(&in_set);
        return QVRERR_NO_MEMORY;
    }
    int n = 0;
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        // Head entries outside the column range are not structural columns and have no bounds in
        // lb and ub.
        if (j < 0 || j >= d->cols) continue;
        const bool continuous = !ctype || ctype[j] == 'C';
        const bool fixed = std::fabs(d->ub[j] - d->lb[j]) < kFixedWidth;
        // Continuous columns qualify only as set members with both bounds exactly 0. One fixed at
        // 5, or outside the sets, stays basic.
        if ((!continuous && fixed) ||
            (continuous && in_set && in_set[j] && d->lb[j] == 0.0 && d->ub[j] == 0.0))
            cols[n++] = j;
    }
    mem_free(&in_set);
    int status = 0;
    if (n > 0) {
        bool pivoted = false;
        status = pivotout_core(env, node_lp, cols, n, &pivoted);
        // Tested before status, so the old records are dropped even if the pivoting changed the
        // basis and then failed.
        if (pivoted) {
            // The pivots leave the barrier and sifting records of the LP behind.
            bar_free_from_problem(node_lp);
            sift_free_record(node_lp);
        }
    }
    mem_free(&cols);
    if (status) return status;
    double iterations = 0.0;
    // This solve also runs when no column qualified for pivoting.
    status = mip_solve_node_lp(env, ctx, node_lp, nullptr, ctype, thread->start_time,
                               thread->time_limit, thread->thread_index, thread->subalg,
                               &thread->subresult, &iterations, objective, nullptr);
    mip_shared_add(&ctx->iterations, iterations);   // search threads count without the lock
    return status;
}

// Turns the objective change of a down or up branch into a cost per unit of distance. It writes
// column and one of down or up, and nothing for other branch types or verdicts, so the caller must
// preset the outputs. With a branch value of 3.25, a parent bound of 10 and an objective of 12, a
// down branch gives 2 / 0.25 = 8 and an up branch 2 / 0.75, about 2.67.
void node_branch_observation(const MipThread *thread, int verdict, const BbNode *node,
                             double cutoff, int *column, double *down, double *up) {
    if (!node || (node->branch_type != 'D' && node->branch_type != 'U')) return;
    if (verdict != NODE_INTEGER && verdict != NODE_CUTOFF && verdict != NODE_FRACTIONAL) return;
    double o = thread->node_objective;
    // An LP stopped at its limit may report an objective not above the cutoff. The change is then
    // taken from just past it: a cutoff of 99 gives 99 + 1e-8.
    if (verdict == NODE_CUTOFF && !(o > cutoff)) o = cutoff + 1e-10 * (1.0 + std::fabs(cutoff));
    double change = std::fabs(o - node->bound);
    if (change < 1e-10) change = 0.0;
    const double v = node->branch_value;
    // The shift inside floor makes a value a hair below an integer count as that integer, so f
    // does not come out near 1 and 1 - f stays away from 0. The next test protects the down
    // division in the same way.
    double f = std::fabs(v - std::floor(v + 1e-10));
    if (f < 1e-10) f = 1e-10;
    *column = node->branch_column;
    if (node->branch_type == 'D') *down = change / f;
    else *up = change / (1.0 - f);
}

// ---- Node LP bounds --------------------------------------------------------------------------

void mip_lp_set_bounds(Environment *env, Problem *lp, const double *lower, const double *upper) {
    // Replaces the whole set of bounds at once. lower and upper hold one value per column in the
    // problem's units, and the stored ones are scaled, the inverse of what unscaled() does.
    LpData *d = lp->data;
    const double *scale = d->col_scale && d->row_scale ? d->col_scale : nullptr;
    // Infinite bounds are not multiplied, since a scale below 1 would pull them under the
    // threshold and make them look finite.
    auto stored = [scale](int j, double v) {
        return scale && v > -kInfThreshold && v < kInfThreshold ? v * scale[j] : v;
    };
    for (int j = 0; j < d->cols; ++j) {
        d->lb[j] = stored(j, lower[j]);
        d->ub[j] = stored(j, upper[j]);
    }
    // Bounds are written straight into the arrays, so what depends on them has to be told: the
    // work counts are marked stale and the change is noted on the LP.
    if (lp->work) lp->stale_records |= STALE_WORK_COUNTS;
    lp_note_change(env, lp, ChangeCode::NodeBoundsReplaced);
}

// Drops recorded changes weaker than the global bounds, which may have tightened since, and
// compacts the list in place. Applying such an entry would widen the column again. A value equal
// to the global bound is kept.
void node_bcl_clip_to_global(BoundChangeList *list, const double *glb, const double *gub) {
    int kept = 0;
    for (int i = 0; i < list->length; ++i) {
        const int j = list->columns[i];
        char kind = list->kinds[i];
        const double v = list->values[i];
        if ((kind == 'L' && v < glb[j]) || (kind == 'U' && v > gub[j])) continue;
        // A 'B' entry sets both bounds. With global bounds 0 and 3, a 'B' of 5 becomes 'L' 5, so
        // the upper bound of 3 is not raised and the contradiction stays visible as crossed
        // bounds.
        if (kind == 'B' && v > gub[j]) kind = 'L';
        else if (kind == 'B' && v < glb[j]) kind = 'U';
        // kept does not run ahead of i, so writing here cannot overwrite an entry still to be
        // read.
        list->columns[kept] = j;
        list->kinds[kept] = kind;
        list->values[kept++] = v;
    }
    list->length = kept;
}

int mip_lp_set_lb(Environment *env, Problem *lp, int j, double value) {
    const char kind = 'L';
    return mip_lp_chgbds(env, lp, 1, &j, &kind, &value);
}

int mip_lp_set_ub(Environment *env, Problem *lp, int j, double value) {
    const char kind = 'U';
    return mip_lp_chgbds(env, lp, 1, &j, &kind, &value);
}

void node_lp_adjust_pricing(RunOptions *options, int user_pricing, double average) {
    // A pricing choice of the user is left alone, and a negative average changes nothing.
    if (!options || user_pricing != 0 || average < 0) return;
    // Averages from 20 to 50 keep the current setting, so a value moving within that range does
    // not switch pricing back and forth.
    if (average > 50) options->lp.dpriind = 4;
    else if (average < 20) options->lp.dpriind = 6;
}

// Must run before the bound is changed in the node LP, because the undo entry takes the old bounds
// from there. cut_fix_dominated_after_branch keeps this order.
int node_record_bound_change(MipThread *thread, Problem *node_lp, int has_extensions, int j,
                             char kind, double value, char ctype) {
    if (has_extensions) {
        const LpData *d = node_lp->data;
        const int status = node_undolist_add(thread->undo[0], j, kind, value,
                                             unscaled(d, j, d->lb[j]), unscaled(d, j, d->ub[j]));
        // If the undo entry fails, the change is not added to the node's list either, so the two
        // lists do not drift apart.
        if (status) return status;
    }
    return node_bcl_add(thread->node_bounds, j, kind, value, ctype);
}

// The bound list and the undo list describe the same changes and are emptied together;
// lin_fix_seen starts again at 0 with them.
void node_clear_thread_changes(MipThread *thread) {
    node_bcl_clear(thread->node_bounds);
    node_undolist_reset(thread->undo[0]);
    thread->lin_fix_seen = 0;
}

void node_set_current(MipThread *thread, BbNode *node) {
    thread->current = node;
    thread->has_current = node != nullptr;
}

// After a down branch on a column, the columns listed for it in dom are held at their lower bounds
// from lp. Each fixing is recorded for the node and then applied to the node LP. If one fails, the
// earlier ones stay in place and the status is returned.
int cut_fix_dominated_after_branch(Environment *env, const DominanceLists *dom, Problem *lp,
                                   Problem *node_lp, const BbNode *node, MipThread *thread) {
    if (!node || node->branch_type != 'D' || !dom->lists) return 0;
    const int j = node->branch_column;
    if (j < 0 || j >= dom->cols || !dom->lists[j]) return 0;
    const LpData *d = lp->data;
    const LpData *nd = node_lp->data;
    const int has_ext = lin_object_count(d->lin) > 0;
    for (int p = 0; p < dom->lengths[j]; ++p) {
        const int k = dom->lists[j][p];
        // Adding epint before floor absorbs rounding, so a bound of 0.9999999 counts as 1 with a
        // tolerance of 1e-5.
        const double e = std::floor(d->lb[k] + thread->epint);
        // Columns whose upper bound is already down at e are skipped, which avoids recording
        // changes without effect. With bounds 0 and 1, e is 0 and the upper bound goes from 1 to
        // 0.
        if (!(std::floor(unscaled(nd, k, nd->ub[k]) + thread->epint) > e)) continue;
        int status = node_record_bound_change(thread, node_lp, has_ext, k, 'U', e,
                                              d->ctype ? d->ctype[k] : 'C');
        if (!status) status = mip_lp_set_ub(env, node_lp, k, e);
        if (status) return status;
    }
    return 0;
}

// ---- Cuts ------------------------------------------------------------------------------------

int mip_add_pool_rows(Environment *env, Problem *lp, const CutPool *pool, const int *numbers,
                  int n) {
    return cut_store_add_rows_to_lp(env, lp, pool->global, numbers, numbers, n);
}

// Puts the store's cuts into the thread's slot of the pool and then lets mip_add_slot_cuts_to_lp
// merge the slot and append the rows. The duplicate flag and the number are not used here, because
// the numbers for the LP come from the merge.
int mip_add_cuts_to_lp(Environment *env, MipThread *thread, Problem *node_lp, CutStore *store,
                       CutPool *pool, int slot, int threads) {
    const int n = store ? store->count : 0;
    if (n == 0) return 0;
    for (int i = 0; i < n; ++i) {
        int duplicate = 0, number = -1;
        const int status = cut_pool_add(pool, slot, &store->entries[i], &duplicate, &number);
        if (status) return status;
    }
    return mip_add_slot_cuts_to_lp(env, thread, node_lp, pool, slot, threads);
}

namespace {

// Adds as node LP rows the pool entries of `merged` that the thread's node cut list does not
// hold yet, each once, in merge order, and records them in that list.
int add_fresh_pool_rows(Environment *env, MipThread *thread, Problem *node_lp, CutPool *pool,
                        const CutIndexList *merged, int status) {
    // status carries the result of the caller's merge. After a failure the steps below are skipped
    // and the lists freed, so callers holding the lock have a single path on which to leave it.
    const int n = merged ? merged->length : 0;
    if (!status && !thread->node_cuts) status = node_cutlist_create(2 * n, pool, &thread->node_cuts);
    // The LP is made current before its row count is read further down, since that count gives the
    // new rows their numbers.
    if (!status) status = lp_make_current(env, node_lp);
    // New entries: those of the merge the thread's list lacks, each once, in merge order.
    const int held = node_cutlist_count(thread->node_cuts);
    const int m = merged ? merged->length : 0;
    int *known = status ? nullptr : alloc_array<int>(std::max(held, 1));
    int *order = status ? nullptr : alloc_array<int>(std::max(m, 1));
    int *fresh = status ? nullptr : alloc_array<int>(std::max(m, 1));
    if (!status && (!known || !order || !fresh)) status = QVRERR_NO_MEMORY;
    int added = 0;
    if (!status) {
        // A sorted copy is searched, because the list's own order pairs its entries with their
        // rows and must not change.
        for (int i = 0; i < held; ++i) known[i] = thread->node_cuts->entries->items[i];
        std::sort(known, known + held);
        const int *items = merged->items;
        for (int i = 0; i < m; ++i) order[i] = i;
        // By number, first occurrence first: a number's first position stands for it.
        std::sort(order, order + m, [items](int a, int b) {
            return items[a] != items[b] ? items[a] < items[b] : a < b;
        });
        for (int r = 0; r < m; ++r) {
            const int i = order[r];
            const bool repeat = r > 0 && items[order[r - 1]] == items[i];
            if (repeat || std::binary_search(known, known + held, items[i])) order[r] = -1;
        }
        // Back to merge order: the first occurrences sorted by position.
        int kept = 0;
        for (int r = 0; r < m; ++r)
            if (order[r] >= 0) order[kept++] = order[r];
        std::sort(order, order + kept);
        for (int r = 0; r < kept; ++r) fresh[added++] = items[order[r]];
        // Rows are appended at the end in the order of fresh: with 12 rows in the node LP, the
        // first two cuts are recorded as rows 12 and 13. mip_count_cuts_by_type relies on these
        // numbers.
        const int base = node_lp->data->rows;
        for (int i = 0; i < added && !status; ++i)
            status = node_cutlist_add(thread->node_cuts, fresh[i], base + i);
        if (!status) status = mip_add_pool_rows(env, node_lp, pool, fresh, added);
        // The appended rows change the LP's size, so it is made current again before the caller
        // goes on.
        if (!status) status = lp_make_current(env, node_lp);
    }
    mem_free(&known);
    mem_free(&order);
    mem_free(&fresh);
    return status;
}

}  // namespace

// Moves the new cuts of one slot into the shared pool and appends to the node LP those the thread
// does not hold yet. The merged list serves this call only and is freed on the way out, whatever
// the status.
int mip_add_slot_cuts_to_lp(Environment *env, MipThread *thread, Problem *node_lp, CutPool *pool,
                            int slot, int threads) {
    const int n = pool->new_cuts[slot]->count;
    if (n == 0) return 0;
    CutIndexList *merged = nullptr;
    int status = cut_index_list_create(n, pool->global, &merged);
    if (status) return status;
    // The pool's store grows under other threads' merges: its rows are read under the lock.
    if (threads >= 2) thr_lock_enter(env);
    // A failed merge does not return here, which would keep the lock; the status goes through
    // add_fresh_pool_rows instead.
    status = cut_pool_merge_thread(pool, slot, nullptr, merged);
    status = add_fresh_pool_rows(env, thread, node_lp, pool, merged, status);
    if (threads >= 2) thr_lock_leave(env);
    cut_index_list_free(&merged);
    return status;
}

// Unlike the slot route, local cuts go straight into the pool one by one, under the lock when
// several threads run. Their numbers are gathered in store order for add_fresh_pool_rows.
int mip_add_local_cuts_to_lp(Environment *env, MipThread *thread, Problem *node_lp,
                             CutStore *store, CutPool *pool, int threads) {
    const int n = store ? store->count : 0;
    if (n == 0) return 0;
    CutIndexList *numbers = nullptr;
    int status = cut_index_list_create(n, pool->global, &numbers);
    if (status) return status;
    if (threads >= 2) thr_lock_enter(env);
    for (int i = 0; i < n && !status; ++i) {
        CutEntry *e = &store->entries[i];
        // The type is changed in the caller's store, so the entry stays marked as local after the
        // call.
        if (!cut_type_local(e->type)) e->type = CUT_LOCAL;
        int number = -1;
        // The number is pushed only after a successful add, so the list does not receive the -1 it
        // starts from.
        status = cut_pool_add_local(pool, e, &number);
        if (!status) status = cut_index_list_push(numbers, number);
    }
    status = add_fresh_pool_rows(env, thread, node_lp, pool, numbers, status);
    if (threads >= 2) thr_lock_leave(env);
    cut_index_list_free(&numbers);
    return status;
}

// ---- Bookkeeping -----------------------------------------------------------------------------

int node_next_seqnum(MipThread *thread) {
    // With a stride, threads can number nodes without sharing a counter: a start of 2 and a stride
    // of 4 give 2, 6, 10. The numbers of different threads stay apart only if their starts differ
    // within one stride. A stride of 0 or less counts as 1.
    const int n = thread->next_seqnum;
    thread->next_seqnum += thread->seq_stride > 0 ? thread->seq_stride : 1;
    return n;
}

bool mip_has_context(const Problem *lp) {
    // The validity test comes first because the tests after it read through lp.
    return lp_is_valid(lp) && lp->mip && lp->mip->context && lp->status > 0;
}

bool mip_lp_has_incumbent(const Problem *lp) {
    return mip_has_context(lp) && inc_exists(lp->mip->context->incumbent);
}

void mip_subresult_init(SubproblemResult *r) {
    r->status = 0;
    r->method = -1;
}

void mip_subresult_set(SubproblemResult *r, int code, int method) {
    // The magnitude is stored, so a code of -1001 becomes 1001 and mip_subresult_is_error sees it.
    // A nonzero status below 1000 counts as failed but not as an error.
    r->status = code < 0 ? -code : code;
    r->method = method;
}

void mip_subresult_copy(SubproblemResult *dst, const SubproblemResult *src) { *dst = *src; }
bool mip_subresult_failed(const SubproblemResult *r) { return r->status != 0; }
bool mip_subresult_is_error(const SubproblemResult *r) { return r->status >= 1000; }

// A negative heur_freq turns the heuristic off and 0 means every 10 nodes, so it is then due at
// nodes 10, 20 and so on. Node 0 is excluded explicitly, since 0 is a multiple of any interval.
bool mip_heur_due(const MipThread *t) {
    const int n = t->nodes_done;
    if (n == 0 || t->heur_freq < 0) return false;
    const int every = t->heur_freq == 0 ? 10 : t->heur_freq;
    return n % every == 0;
}

// Node lines need a display level of at least 2. Node 0 is due here, unlike in mip_heur_due, and
// an interval of 0 or less logs at each node, which also keeps the remainder defined.
bool mip_log_due(const MipThread *t) {
    if (t->display < 2) return false;
    const int every = t->log_interval > 0 ? t->log_interval : 1;
    return t->nodes_done % every == 0;
}
