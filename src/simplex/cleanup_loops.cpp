// Clean-up loops: drive the dual superbasic rows a run ends with out of their list, by a
// dual pivot or by dropping the row.
#include "simplex/cleanup_loops.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/restart_hooks.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/lu_solve.h"
#include "linalg/lu_update.h"
#include "linalg/simplex_code.h"
#include "simplex/row_matrix.h"
#include "model/model.h"
#include "simplex/basis_change.h"
#include "simplex/dual_log.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/lu_refactor.h"
#include "simplex/pricing_weights.h"
#include "simplex/primal_measures.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

// Tries one dual pivot on superbasic row r. It solves for row r of the basis inverse, lets the
// ratio test of the current phase pick the entering column, and calls spx_basis_change once step
// and pivot size are accepted. *step is set before the first refusal, so a caller can still rank
// rows that came back with SPX_UNSAFE_PIVOT. dual_iteration_loop passes the size of the superbasic
// value as limit and the distance of the basic value from its bound as slope.
int dual_cleanup_step(Environment *env, Problem *lp, int r, int direction, double limit,
                      double slope, PackedVector *rho, IndexedVector *row, double pivot_min,
                      double min_step, double *step) {
    DualSimplexState *s = lp->dual;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    const LpData *d = lp->data;
    lu_btran_unit_cached(lp->factor, rho, r);
    svec_indexed_clear(row);
    RatioTest *rt = s->ratio;
    const SimplexView *view = spx_view(lp);
    int status = s->phase == 1
                     ? dual_ratio_test_p1(rt, view, direction, limit, slope, rho, row, nullptr)
                     : dual_ratio_test(rt, view, direction, limit, slope, rho, row, nullptr);
    *step = rt->step;
    if (status) return status;
    // Refusing here leaves the basis as it was. A caller that passes -1e75 as min_step in effect
    // turns this test off.
    if (rt->step < min_step) return SPX_UNSAFE_PIVOT;
    // The sign of the listed value picks the bound the leaving variable goes to, in step with the
    // direction chosen by the loop: a value of 3 goes with 'D' and the lower bound, -3 with 'I'
    // and the upper bound. Variables from slack_end on go to the lower bound whatever the sign.
    const int p = svec_list_find(&sol->dsb_list, r);
    const int leave_status =
        (sol->head[r] >= d->slack_end || (p >= 0 && sol->dsb_list.values[p] >= 0.0)) ? BS_LOWER
                                                                                    : BS_UPPER;
    const int q = rt->result_index;
    IndexedVector *column = nullptr;
    // With a negative q no column enters: there is no pivot entry to test, and spx_basis_change
    // gets a null column.
    if (q >= 0) {
        column = &w->row_vector;
        spx_ftran_entering(spx_view(lp), q, rho, row);
        // The size test uses the entry of the entering column in row_vector, so the solve above
        // must come first.
        const double pivot = std::fabs(column->values[r]);
        if (pivot < pivot_min) return SPX_UNSAFE_PIVOT;
        w->last_leave_slot = r;
        w->last_enter = q;
        w->last_leave = sol->head[r];
        spx_check_pivot(lp, pivot, 0, &status);
        if (status) return status;
    }
    const double change = rt->objective_change;
    return spx_basis_change(env, spx_view(lp), r, leave_status, q, nullptr, &change, column, rho,
                            row);
}

namespace {

// Restart-file writes, the "Elapsed time" line, the count and the log after a pivot.
struct LoopClock {
    double start;            // time the loop started
    int check_iteration;     // iteration count at the last elapsed-time check
    double check_time;       // time of the last elapsed-time line
    int last_refactors;      // refactorisation count at the last summary line
    const RestartFileHooks *restart;   // writes the periodic restart file; NULL: none
};

// The restart and time checks see the iteration count before this pivot is added, the log sees it
// afterwards. That is why the test for iteration 1 in spx_loop_log matches the first pivot of a
// run that starts at 0.
void loop_bookkeeping(Environment *env, Problem *lp, bool primal, LoopClock *clock) {
    const LpSettings *ps = run_lp(env);
    SolutionState *sol = lp->solution;
    if (clock->restart && restart_due(sol->itcnt, ps->basinterval))
        clock->restart->write(clock->restart->context, env, lp, RESTART_PERIODIC);
    // The count must be a multiple of 1000 and at least 1000 past the last check. A loop that
    // starts at iteration 500 therefore passes over 1000, since 1000 is not above 1499, and checks
    // first at 2000.
    if (ps->simdisplay && sol->itcnt > clock->check_iteration + 999 && sol->itcnt % 1000 == 0 &&
        sol->itcnt != 0) {
        // The iteration mark moves even when fewer than 10 seconds have passed and no line is
        // printed, so the clock is read again 1000 iterations later at the earliest.
        clock->check_iteration = sol->itcnt;
        const double now = timer_elapsed(env);
        if (now - clock->check_time >= 10.0) {
            clock->check_time = now;
            msg_print(env->chan_results, "Elapsed time = %7.2f sec. (%d iterations)\n",
                      now - clock->start, sol->itcnt);
            msg_flush_channel(env->chan_results);
        }
    }
    ++sol->itcnt;
    spx_loop_log(primal, env, lp, &clock->last_refactors);
}

// Moves the superbasic column j straight to the bound of its status (0 lower, 2 upper, 3 for
// a free column: to zero) along the entering vector, without a pivot.
int move_to_bound(Environment *env, Problem *lp, int j, int direction, double limit,
                  int status, double dj) {
    // Fills in by hand the result a ratio test would have left for primal_apply_step: no leaving
    // row, the whole distance as the step, and dj * limit as the objective change, which needs dj
    // measured along direction. The entering vector of j must already have been solved for.
    RatioTest *rt = lp->primal->ratio;
    rt->result_index = -1;
    rt->step = limit;
    rt->leaving_status = status;
    rt->objective_change = dj * limit;
    rt->primal_passed = -1;   // no ratio test: every row of the column is looked at
    const int k = primal_apply_step(env, lp, j, direction, dj);
    // After a failed step j stays listed, so the list still names it as superbasic.
    if (!k) svec_list_remove(&lp->solution->psb_list, j);
    return k;
}

// Where superbasic column j at value x goes first: its direction, its distance and the
// status it takes there.
struct Target {
    int direction;
    double limit;
    int status;
};

Target primal_target(const Problem *lp, int j, double x) {
    const LpData *d = lp->data;
    // This test has to come before the bounds are read, because primal_iteration_loop fills
    // work_lb and work_ub only below range_end. Columns from there on are treated as having a
    // lower bound of zero, so the distance is x itself.
    if (j >= d->range_end) return {kDirDecrease, x, BS_LOWER};
    const double l = lp->primal->work_lb[j], u = lp->primal->work_ub[j];
    const bool has_l = l > -kInfBound, has_u = u < kInfBound;
    if (has_l && !has_u) return {kDirDecrease, x - l, BS_LOWER};
    if (has_l && has_u) {
        // The nearer bound wins and a tie goes to the upper one. With bounds 0 and 10, x = 7 gives
        // an increase of 3, x = 2 a decrease of 2, and x = 5 an increase of 5.
        if (u - x <= x - l) return {kDirIncrease, u - x, BS_UPPER};
        return {kDirDecrease, x - l, BS_LOWER};
    }
    if (has_u) return {kDirIncrease, u - x, BS_UPPER};
    return {x > 0.0 ? kDirDecrease : kDirIncrease, std::fabs(x), BS_FREE};
}

// Reduced cost of column j along direction, and its entering vector.
double entering_along(Problem *lp, int j, int direction) {
    double dj = 0.0;
    primal_reduced_cost(lp, j, &dj, lp->solution->pi);
    // The step takes its dual step from the stored reduced cost, which partial pricing does
    // not keep: it gets the one just computed, in the stored sign.
    lp->solution->dj[j] = lp->solution->cstat[j] == BS_UPPER ? -dj : dj;
    // The entering vector is left in the work record, where primal_cleanup_step reads it; that
    // function does not solve for it again.
    spx_ftran_entering(spx_view(lp), j, nullptr, nullptr);
    // The result is the objective rate of the move itself: a reduced cost of -2 gives -2 for an
    // increase and 2 for a decrease.
    return direction == kDirIncrease ? dj : -dj;
}

// The loops run as solution method 10 with no status and no feasibility; returns the method
// to restore.
int loop_begin(Problem *lp) {
    // Only the method is handed back for restoring. The loops do not put the old status and
    // feasibility flags back themselves, so a caller must not expect them to survive a run.
    SolutionState *sol = lp->solution;
    const int method = sol->method;
    sol->method = SOLN_ADVANCED;
    lp->status = SOLSTAT_NONE;
    sol->primal_feasible = 0;
    sol->dual_feasible = 0;
    return method;
}

}   // namespace

// Walks the dual superbasic list twice, asking for pivot entries of at least 0.001 and then 1e-8.
// A refused row stays listed, except that the second pass drops it from the list when min_step is
// -1e75 or lower. If the list is no shorter at the end, the remembered row with the largest step
// gets one more try with no effective step minimum. A return of 0 can therefore still leave rows
// in the list.
int dual_iteration_loop(Environment *env, Problem *lp, double min_step,
                        const RestartFileHooks *restart) {
    SolutionState *sol = lp->solution;
    // Returning before loop_begin keeps the status and feasibility flags of the solution when
    // there is nothing to do.
    if (sol->dsb_list.length == 0) return 0;
    const double start = timer_elapsed(env);
    const int saved_method = loop_begin(lp);
    int result = 0;
    bool made_state = false, made_rowmat = false;
    // An existing dual state is used as it stands. Otherwise one is built here, and the basic
    // data, right-hand side, basic values and duals are set up in that order before the first step
    // reads them.
    if (!lp->dual) {
        result = dual_state_init(env, lp);
        if (result) goto done;
        made_state = true;
        if (!lp->rowmat) {
            result = rowmat_build(lp);
            if (result) goto done;
            made_rowmat = true;
        }
        dual_load_parameters(env, lp, 1);
        dual_load_basic_data(lp, lp->data->lb, lp->data->ub);
        spx_basic_rhs(spx_view(lp));
        spx_basic_values(spx_view(lp));
        dual_reset_reduced_costs(spx_view(lp));
        dual_compute_duals(spx_view(lp), sol->dj, sol->pi);
    }
    {
        // The inner block keeps these initialised variables out of the scope of the label done;
        // C++ does not allow the earlier gotos to jump past them into their scope.
        DualSimplexState *s = lp->dual;
        const int saved_limit = s->perturb.shift_limit;
        // The limit is held at zero for the loop and put back below, also when the ratio workspace
        // could not be allocated, because the state may outlive this call.
        s->perturb.shift_limit = 0;
        if (!s->ratio) {
            int st = 0;
            s->ratio = spx_ratio_alloc(env, lp->data->slack_end, &st);
            if (!s->ratio) result = st;
        }
        if (!result) {
            RatioTest *rt = s->ratio;
            spx_ratio_set_dual_tol(rt, env, lp);
            rt->lenient = 1;
            rt->tol = s->dual_tol;
            // The ratio test accepts entries down to 1e-8 in both passes; the stricter first pass
            // comes from pivot_mins. A pivot of 1e-5 is thus refused by dual_cleanup_step in the
            // first pass and can be taken in the second.
            rt->pivot_tol = 1e-8;
            // The phase set here decides which of the two ratio tests dual_cleanup_step runs.
            dual_set_phase(lp, s->opt_tol, 1);
            const int start_len = sol->dsb_list.length;
            int best_row = -1;
            double best_step = -1e75;
            LoopClock clock{start, sol->itcnt, start, lp->work->refactor_count, restart};
            const double pivot_mins[2] = {0.001, 1e-8};
            for (int pass = 0; pass < 2 && !result; ++pass) {
                int k = 0;
                while (k < sol->dsb_list.length && !result) {
                    const int r = sol->dsb_list.items[k];
                    const double g = sol->dsb_list.values[k];
                    const double *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
                    const int dir = g >= 0.0 ? 'D' : 'I';
                    const double limit = std::fabs(g);
                    // The slope is the room to the bound on the side the sign points to. For g =
                    // -3 with a basic value of 4 and an upper bound of 6, the direction is 'I',
                    // the limit 3 and the slope 2.
                    const double slope = g >= 0.0 ? sol->xb[r] - lo[r] : up[r] - sol->xb[r];
                    double step = 0.0;
                    int st = dual_cleanup_step(env, lp, r, dir, limit, slope, &s->rho,
                                               &s->pivot_row, pivot_mins[pass], min_step, &step);
                    if (st != 0 && st != SPX_UNSAFE_PIVOT) {
                        result = st;
                        break;
                    }
                    if (st == SPX_UNSAFE_PIVOT) {
                        // A refusal is final for this pass unless it is the second pass and the
                        // caller set no step minimum. The largest step refused so far is
                        // remembered for the last try after both passes.
                        if (pass == 0 || min_step > -1e75) {
                            if (best_row < 0 || step > best_step) {
                                best_row = r;
                                best_step = step;
                            }
                            ++k;
                            continue;
                        }
                        // Leaving status BS_BASIC with entering index -1 asks for the row to be
                        // dropped without exchanging a variable.
                        st = spx_basis_change(env, spx_view(lp), r, BS_BASIC, -1, nullptr,
                                              nullptr, nullptr, &s->rho, &s->pivot_row);
                        if (st) {
                            result = st;
                            break;
                        }
                    }
                    loop_bookkeeping(env, lp, false, &clock);
                    // The position moves on only if r is still listed. If r has gone, another
                    // entry may now stand at k and would otherwise be skipped.
                    if (svec_list_find(&sol->dsb_list, r) >= 0) ++k;
                }
            }
            // An unchanged length means the passes made no net progress. The row is looked up
            // again because the list may have changed since it was remembered.
            if (!result && sol->dsb_list.length == start_len && best_row >= 0 &&
                svec_list_find(&sol->dsb_list, best_row) >= 0) {
                const int p = svec_list_find(&sol->dsb_list, best_row);
                const double g = sol->dsb_list.values[p];
                const double *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
                double step = 0.0;
                int st = dual_cleanup_step(
                    env, lp, best_row, g >= 0.0 ? 'D' : 'I', std::fabs(g),
                    g >= 0.0 ? sol->xb[best_row] - lo[best_row] : up[best_row] - sol->xb[best_row],
                    &s->rho, &s->pivot_row, 1e-8, -1e75, &step);
                if (st == SPX_UNSAFE_PIVOT)
                    st = spx_basis_change(env, spx_view(lp), best_row, BS_BASIC, -1, nullptr,
                                          nullptr, nullptr, &s->rho, &s->pivot_row);
                if (st && st != SPX_UNSAFE_PIVOT) result = st;
            }
            rt->lenient = 0;
        }
        s->perturb.shift_limit = saved_limit;
    }
done:
    // Both flags are set only after the matching build succeeded, so this releases just what this
    // call made and leaves the caller's own state and row matrix in place.
    if (made_rowmat) rowmat_free(lp);
    if (made_state) {
        dual_state_free(lp);
        if (lp->primal) primal_set_params(env, lp, lp->primal->pricing_kind);
    }
    sol->method = saved_method;
    return result;
}

// From display level 2 each call writes a detailed line. Level 1 writes a summary only at
// iteration 1 or when the refactorisation count differs from *last_refactors, which is then
// updated: with 5 stored, a count of 6 prints once and stays quiet until the count changes again.
void spx_loop_log(bool primal, Environment *env, Problem *lp, int *last_refactors) {
    const int display = run_lp(env)->simdisplay;
    const SimplexWork *w = lp->work;
    if (display >= 2) {
        if (primal)
            primal_log_detail(env, lp, w->last_enter, w->last_leave, w->last_leave_slot < 0);
        else
            dual_log_detail(env, lp);
    } else if (display == 1 &&
               (w->refactor_count != *last_refactors || lp->solution->itcnt == 1)) {
        *last_refactors = w->refactor_count;
        if (primal)
            primal_log_summary(env, lp);
        else
            dual_log_summary(env, lp);
    }
}

// Tries one primal step for column j. The entering vector must already be in row_vector and dj
// must be measured along direction, as entering_along leaves them. If no row blocks, r is
// negative, the pivot tests are skipped and j moves without a basis exchange. As in the dual step,
// *step is set before any refusal so that refused columns can be ranked.
int primal_cleanup_step(Environment *env, Problem *lp, int j, int direction, double limit,
                        double dj, double pivot_min, double min_step, double *step) {
    PrimalSimplexState *s = lp->primal;
    SimplexWork *w = lp->work;
    RatioTest *rt = s->ratio;
    IndexedVector *alpha = &w->row_vector;
    const SimplexView *view = spx_view(lp);
    int status = s->phase == 1 ? primal_ratio_test(rt, view, direction, dj, limit, alpha)
                               : primal_ratio_test_api(rt, view, direction, dj, limit, alpha, j);
    *step = rt->step;
    if (status) return status;
    const int r = rt->result_index;
    if (rt->step < min_step) return SPX_UNSAFE_PIVOT;
    if (r >= 0) {
        const double pivot = std::fabs(alpha->values[r]);
        if (pivot < pivot_min) return SPX_UNSAFE_PIVOT;
        w->last_leave_slot = r;
        w->last_enter = j;
        spx_check_pivot(lp, pivot, 0, &status);
        if (status) return status;
    }
    // The status is read before the step because primal_apply_step may change it, and the test
    // below needs both values.
    const int was = lp->solution->cstat[j];
    status = primal_apply_step(env, lp, j, direction, dj);
    // A free column that reached zero leaves the list as a nonbasic free column.
    if (!status && r < 0 && was == BS_FREE && lp->solution->cstat[j] == BS_FREE)
        svec_list_remove(&lp->solution->psb_list, j);
    return status;
}

// The primal counterpart of dual_iteration_loop, working on the primal superbasic columns with the
// same two pivot minimums. It differs in that a boxed column may also try its other bound, and
// that a column refused to the end is moved to its target without a ratio test instead of being
// dropped.
int primal_iteration_loop(Environment *env, Problem *lp, double min_step,
                          const RestartFileHooks *restart) {
    SolutionState *sol = lp->solution;
    if (sol->psb_list.length == 0) return 0;
    const LpData *d = lp->data;
    SimplexWork *w = lp->work;
    const double start = timer_elapsed(env);
    const int saved_method = loop_begin(lp);
    int result = 0;
    bool made_state = false, made_rowmat = false;
    if (!lp->primal) {
        result = primal_state_init(env, lp);
        if (result) goto done;
        made_state = true;
        PrimalSimplexState *s = lp->primal;
        primal_set_params(env, lp, run_lp(env)->ppriind);
        // A new state starts from the bounds and right-hand side of the model; primal_target later
        // reads these working copies, not the model's arrays.
        std::copy(d->lb, d->lb + d->range_end, s->work_lb);
        std::copy(d->ub, d->ub + d->range_end, s->work_ub);
        std::copy(d->rhs, d->rhs + d->rows, s->work_rhs);
        result = primal_pricer_create(env, lp);
        if (result) goto done;
        // The basis is factored afresh if there is no factor or it carries updates. A basis that
        // had to be repaired counts as success, and the basic values are computed afterwards
        // because they depend on the final basis.
        if (!lp_has_factor(lp) || lp->factor->update_count > 0) {
            result = spx_refactor_basis(env, lp, &w->markowitz, w->singtol, 1, nullptr);
            if (result == SPX_REPAIRED) result = 0;
            if (result) goto done;
        }
        primal_basic_values(lp);
    }
    if (!lp->rowmat) {
        result = rowmat_build(lp);
        if (result) goto done;
        made_rowmat = true;
    }
    {
        PrimalSimplexState *s = lp->primal;
        const int saved_limit = s->perturb.shift_limit;
        s->perturb.shift_limit = 0;
        if (!s->ratio) {
            int st = 0;
            // Phase 1 lists a passed row twice when it crosses both of its bounds.
            s->ratio = spx_ratio_alloc(env, std::max(2 * d->rows, 1), &st);
            if (!s->ratio) result = st;
        }
        if (!result) {
            RatioTest *rt = s->ratio;
            spx_ratio_set_primal_tol(rt, env, lp);
            rt->lenient = 1;
            rt->tol = s->bound_tol;
            rt->pivot_tol = 1e-8;
            primal_load_basic_data(lp);
            // Solves for the duals from the basic costs, so the basic data must be loaded first.
            // entering_along prices each column with these duals.
            lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
            IndexedList *list = &sol->psb_list;
            const int start_len = list->length;
            int best_col = -1;
            Target best{kDirDecrease, 0.0, BS_LOWER};
            double best_step = -1e75;
            LoopClock clock{start, sol->itcnt, start, w->refactor_count, restart};
            // Keeps the target together with the step, since the last try needs the direction,
            // distance and status that gave the best step.
            auto remember = [&](int j, const Target &t, double step) {
                if (best_col < 0 || step > best_step) {
                    best_col = j;
                    best = t;
                    best_step = step;
                }
            };
            const double pivot_mins[2] = {0.001, 1e-8};
            for (int pass = 0; pass < 2 && !result; ++pass) {
                int k = 0;
                while (k < list->length && !result) {
                    const int j = list->items[k];
                    const double x = list->values[k];
                    Target t = primal_target(lp, j, x);
                    double dj = entering_along(lp, j, t.direction), step = 0.0;
                    int st = primal_cleanup_step(env, lp, j, t.direction, t.limit, dj,
                                                 pivot_mins[pass], min_step, &step);
                    if (st == SPX_UNSAFE_PIVOT && j < d->range_end &&
                        s->work_lb[j] > -kInfBound && s->work_ub[j] < kInfBound) {
                        // A boxed column tries its farther bound once.
                        const double l = s->work_lb[j], u = s->work_ub[j];
                        // The comparison is the reverse of the one in primal_target, ties
                        // included, so this is the bound not tried yet: with bounds 0 and 10, x =
                        // 7 went up by 3 first and now goes down by 7.
                        const Target far = u - x > x - l ? Target{kDirIncrease, u - x, BS_UPPER}
                                                         : Target{kDirDecrease, x - l, BS_LOWER};
                        // The entering vector does not depend on the direction and is reused; only
                        // the sign of dj turns with it.
                        const double dj_far = far.direction == t.direction ? dj : -dj;
                        double step_far = 0.0;
                        st = primal_cleanup_step(env, lp, j, far.direction, far.limit, dj_far,
                                                 pivot_mins[pass], min_step, &step_far);
                        // The farther bound replaces the nearer one only if it was refused too but
                        // allowed a longer step. Target, dj and step change together, because the
                        // forced move below uses them as a set.
                        if (st == SPX_UNSAFE_PIVOT && step_far > step) {
                            t = far;
                            dj = dj_far;
                            step = step_far;
                        }
                    }
                    if (st != 0 && st != SPX_UNSAFE_PIVOT) {
                        result = st;
                        break;
                    }
                    if (st == SPX_UNSAFE_PIVOT) {
                        // No pivot follows on this entering vector, so the spike kept in the
                        // factor is emptied before another column is solved for.
                        lp->factor->spike.length = 0;
                        if (pass == 0 || min_step > -1e75) {
                            remember(j, t, step);
                            ++k;
                            continue;
                        }
                        // move_to_bound steps along the entering vector, so it is solved for again
                        // after the refused attempts.
                        spx_ftran_entering(spx_view(lp), j, nullptr, nullptr);
                        st = move_to_bound(env, lp, j, t.direction, t.limit, t.status, dj);
                        if (st) {
                            result = st;
                            break;
                        }
                    }
                    loop_bookkeeping(env, lp, true, &clock);
                    if (svec_list_find(list, j) >= 0) ++k;
                }
            }
            if (!result && list->length == start_len && best_col >= 0 &&
                svec_list_find(list, best_col) >= 0) {
                const int j = best_col;
                // The reduced cost is computed anew because steps since the column was remembered
                // may have changed the duals; direction, distance and status come from the stored
                // target.
                const double dj = entering_along(lp, j, best.direction);
                double step = 0.0;
                int st = primal_cleanup_step(env, lp, j, best.direction, best.limit, dj, 1e-8,
                                             -1e75, &step);
                if (st == SPX_UNSAFE_PIVOT) {
                    lp->factor->spike.length = 0;
                    spx_ftran_entering(spx_view(lp), j, nullptr, nullptr);
                    st = move_to_bound(env, lp, j, best.direction, best.limit, best.status, dj);
                }
                if (st) result = st;
            }
            rt->lenient = 0;
        }
        s->perturb.shift_limit = saved_limit;
    }
done:
    if (lp->dual) {
        const LpSettings *ps = run_lp(env);
        // The limit is stored for an objective multiplied by its sense, as the dual batch pass
        // compares it. When maximising with a lower limit of 40 it becomes -40, and an objective
        // of 30 counts as -30, which is beyond it.
        w->objlim = d->objsen == -1 ? -ps->objllim : ps->objulim;
    }
    // This needs the primal state, so it has to run before the state is freed below. The null test
    // covers a failed primal_state_init.
    if (lp->primal && lp->primal->phase != 2) primal_load_basic_data(lp);
    sol->values_current = 0;
    if (made_rowmat) rowmat_free(lp);
    if (made_state) primal_state_free(lp);
    sol->method = saved_method;
    return result;
}
