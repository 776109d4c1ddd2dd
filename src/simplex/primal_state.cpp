// The primal simplex's working record, the parameters of a run, the iteration log and the
// final reduced costs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/utility.h"
#include "linalg/lu_factor.h"
#include "model/model.h"
#include "simplex/basis_change.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/simplex_record.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

// Manages the primal simplex record lp->primal from its creation to the end of a run, and prints
// the iteration log from it. primal_state_init builds or resets the record and leaves most
// tolerances at zero, so primal_set_params has to follow it before iterating. When a run ends,
// three end tests undo what it changed on the way (perturbed bounds, loosened tolerances, dropped
// columns) and return 1 if the iterations must resume with the status cleared. Releasing accepts a
// null record or one whose allocation stopped halfway, and leaves the record itself to the caller.
void primal_state_release(PrimalSimplexState *s) {
    if (!s) return;
    mem_free(&s->work_lb);
    mem_free(&s->work_ub);
    mem_free(&s->work_rhs);
    mem_free(&s->cand_list);
    mem_free(&s->replay_list);
    mem_free(&s->ref_weights);
    mem_free(&s->cost);
    mem_free(&s->zero_cost);
    mem_free(&s->in_ref);
    mem_free(&s->row_ref);
    mem_free(&s->dense);
    spx_ratio_free(&s->ratio);
    svec_packed_free(&s->rho);
    svec_packed_free(&s->cost_change);
    svec_indexed_free(&s->pivot_row);
    svec_indexed_free(&s->tau);
    mem_free(&s->part_cols);
    mem_free(&s->part_price);
    mem_free(&s->part_order);
    s->list_cap = s->list_len = 0;
    mem_free(&s->prices);
    mem_free(&s->list_buffer);
    mem_free(&s->free_cols);
    mem_free(&s->weights_storage);
}

namespace {

// Allocates every array of a record for the problem's present dimensions; 0 or QVRERR_NO_MEMORY.
int allocate_arrays(Environment *env, PrimalSimplexState *s, const LpData *d) {
    const int m = d->rows, nr = d->range_end, n = d->slack_end;
    // Sizes are raised to at least 1 here and below, so that an empty model asks for no
    // zero-length array and a null result can be read as lack of memory.
    const int big = std::max(std::max(m, n), 1);
    s->rows = m;
    s->cols = n;
    s->range_cols = nr;
    s->work_lb = alloc_array<double>(std::max(nr, 1));
    s->work_ub = alloc_array<double>(std::max(nr, 1));
    s->work_rhs = alloc_array<double>(std::max(m, 1));
    s->cand_list = alloc_array<int>(std::max(n, 1));
    s->replay_list = alloc_array<int>(std::max(n, 1));
    s->ref_weights = alloc_array<double>(std::max(n, 1));
    s->cost = alloc_array<double>(std::max(n, 1));
    s->zero_cost = alloc_zeroed<double>(std::max(n, 1));
    s->in_ref = alloc_zeroed<unsigned char>(std::max(n, 1));
    s->row_ref = alloc_zeroed<unsigned char>(std::max(m, 1));
    s->dense = alloc_array<double>(big);
    s->prices = alloc_array<double>(std::max(n, 1));
    s->list_buffer = mem_calloc_aligned(size_t(heap_buffer_bytes(std::max(n, 1))), 1);
    s->free_cols = alloc_array<int>(std::max(n, 1));
    s->weights_storage = mem_calloc_aligned(spx_weights_bytes(std::max(n, 1)), 1);
    // A failure returns without freeing anything: the record came zeroed, so the caller can
    // release whatever part of it was filled.
    if (!s->prices || !s->list_buffer || !s->free_cols || !s->weights_storage)
        return QVRERR_NO_MEMORY;
    int st = 0;
    // Twice the rows: the breakpoint pass may list a boxed row once at each of its bounds.
    s->ratio = spx_ratio_alloc(env, std::max(2 * m, 1), &st);
    if (st || !s->work_lb || !s->work_ub || !s->work_rhs || !s->cand_list || !s->replay_list || !s->ref_weights ||
        !s->cost || !s->zero_cost || !s->in_ref || !s->row_ref || !s->dense)
        return QVRERR_NO_MEMORY;
    // These allocators report failure by a nonzero result, not by a null pointer.
    if (svec_packed_alloc(&s->rho, std::max(m, 1)) ||
        svec_packed_alloc(&s->cost_change, std::max(m, 1)) ||
        svec_indexed_alloc(&s->pivot_row, std::max(nr + m, 1)) ||
        svec_indexed_alloc(&s->tau, std::max(m, 1)))
        return QVRERR_NO_MEMORY;
    return 0;
}

}  // namespace

// A record whose dimensions still match keeps its arrays and has only its contents reset. A new
// record is hung on lp->primal only once all its arrays exist, so a failure never leaves a
// half-built one there.
int primal_state_init(Environment *env, Problem *lp) {
    const LpData *d = lp->data;
    PrimalSimplexState *s = lp->primal;
    // A record made for other dimensions is rebuilt: its arrays would not fit.
    if (s && (s->rows != d->rows || s->cols != d->slack_end || s->range_cols != d->range_end)) {
        // The contents go first, because primal_state_release does not free the record. The view
        // is refreshed after each change of lp->primal, since the pricing and ratio-test routines
        // reach the record through it.
        primal_state_release(s);
        mem_free(&lp->primal);
        spx_view_refresh(lp);
        s = nullptr;
    }
    if (!s) {
        s = alloc_zeroed<PrimalSimplexState>(1);
        if (!s) return QVRERR_NO_MEMORY;
        if (allocate_arrays(env, s, d)) {
            primal_state_release(s);
            mem_free(&s);
            return QVRERR_NO_MEMORY;
        }
        lp->primal = s;
        spx_view_refresh(lp);
    }
    s->phase = 0;
    spx_note_phase(lp);
    s->pricing_kind = PPRICE_AUTO;
    s->feas_losses = 0;
    s->rejected = 0;
    // Reduced costs left from an earlier run do not belong to this one, so the marker asks for all
    // of them anew.
    s->dj_marker = kPrimalRefresh;
    spx_perturb_init(&s->perturb, env, lp);
    spx_progress_init(&s->progress, env, lp);
    s->feas_tol = s->bound_tol_base = s->bound_tol = s->opt_tol = 0.0;
    // Unlike the tolerances zeroed above, this one is not set by primal_set_params. The same 1e-7
    // is the level against which primal_restore_tolerances judges whether it was loosened.
    s->phase1_opt_tol = 1e-7;
    s->residual_raised = 0;
    s->reload_mark = HUGE_VAL;
    s->values_moved = 0;
    s->next_section = 0;
    s->list_len = 0;
    s->part_refresh = 1;
    s->part_chosen = 0.0;
    s->free_count = 0;
    s->prices_stale = 1;
    const int n = s->cols;
    // The weights must be set up before the heap, which is handed their address on the next
    // statement.
    spx_weights_init(&s->weights, s->weights_storage, std::max(n, 1), d->rows, d->cols,
                     run_lp(env)->spx_batch_pass == 0);
    heap_init_in_buffer(&s->list, s->list_buffer, n, &s->weights);
    std::fill(s->ref_weights, s->ref_weights + std::max(n, 1), 1.0);
    // Costs are stored multiplied by objsen, so the iterations minimise in either sense: with
    // objsen -1, an objective coefficient of 3 becomes -3. Slack columns, from range_end on, cost
    // nothing.
    for (int j = 0; j < d->range_end; ++j) s->cost[j] = d->objsen * d->obj[j];
    std::fill(s->cost + d->range_end, s->cost + std::max(n, 1), 0.0);
    return 0;
}

// Each limit is exclusive: 99 rows give 5, 100 rows give 10, and 100000 rows or more give 35. The
// result serves both as the work record's size class and as the candidate count.
int primal_size_class(int rows) {
    if (rows < 100) return 5;
    if (rows < 500) return 10;
    if (rows < 1000) return 15;
    if (rows < 5000) return 20;
    if (rows < 10000) return 25;
    if (rows < 100000) return 30;
    return 35;
}

// The allowance grows by one per power of ten in the rows, but a positive singlim keeps it
// strictly below itself. For 5000 rows it is 3; with singlim 2 it becomes 1, and with singlim 0 no
// cap applies.
int primal_drop_allowance(int rows, int singlim) {
    int a = rows < 10 ? 0 : rows < 100 ? 1 : rows < 1000 ? 2 : rows < 10000 ? 3 : 4;
    if (singlim != 0 && a >= singlim) a = singlim - 1;
    return a;
}

// Both lp->work and lp->primal must exist already. The record's tolerances are overwritten, so a
// call in mid-run would discard any adaptation made since the start.
void primal_set_params(Environment *env, Problem *lp, int kind) {
    const LpSettings *ps = run_lp(env);
    const LpData *d = lp->data;
    SimplexWork *w = lp->work;
    PrimalSimplexState *s = lp->primal;
    w->itlim = ps->itlim;
    s->opt_tol = ps->epopt;
    s->feas_tol = ps->eprhs;
    const double adaptive = spx_adaptive_feas_tol(env, lp);
    // The adaptive value can only tighten the working bound tolerance: with eprhs 1e-6, an
    // adaptive 1e-7 is taken, while 1e-5 is ignored. feas_tol keeps the user's eprhs either way.
    const double base = adaptive < ps->eprhs ? adaptive : ps->eprhs;
    s->bound_tol_base = s->bound_tol = base;
    w->size_class = primal_size_class(d->rows);
    w->tilim = ps->tilim;
    w->singtol = ps->singtol;
    w->sing_limit = ps->singlim;
    w->sing_fix_threshold = primal_drop_allowance(d->rows, ps->singlim);
    s->drop_allowance = w->sing_fix_threshold;
    // The limit is kept in the minimising sense, to be compared with objsen times the objective:
    // when maximising, an upper limit of 100 is stored as -100.
    w->objlim = d->objsen == -1 ? -ps->objulim : ps->objllim;
    w->primal_loss_iter = -1;
    s->pricing_kind = kind;
    s->cand_count = w->size_class;
}

// ---- Logs ----

namespace {

// Name of column j as the logs show it: a structural column by its name, a logical one by its
// row's name and its kind. Unnamed items take the environment's default names, as in every
// other message.
void column_name(Environment *env, const Problem *lp, int j, char *name, size_t size) {
    const LpData *d = lp->data;
    if (j < 0) {
        // A negative index stands for no column and gives an empty name, which column_label pads
        // to blanks so that the log columns stay aligned.
        name[0] = '\0';
    } else if (j < d->cols) {
        std::snprintf(name, size, "%.255s",
                      names_default_column(env, (const char **)d->colnames, d->cols, j));
    } else {
        // The kind follows from the index ranges. With cols 3, range_end 4 and slack_end 6, column
        // 3 is a range, columns 4 and 5 are slacks, and 6 onwards are artificials.
        const int row = spx_logical_row(d, j);
        const char *kind = j < d->range_end ? "range" : j < d->slack_end ? "slack" : "artif";
        std::snprintf(name, size, "%.255s %s",
                      names_default_row(env, (const char **)d->rownames, d->rows, row), kind);
    }
}

// Name of column j as the detailed log shows it, right-aligned in 23 characters.
void column_label(Environment *env, const Problem *lp, int j, char *out, size_t size) {
    // Room for the longest name: 255 characters, a space, a five-letter kind and the terminator.
    char name[300];
    column_name(env, lp, j, name, sizeof name);
    std::snprintf(out, size, "%23s", name);
}

}  // namespace

void primal_log_summary(Environment *env, Problem *lp) {
    SolutionState *sol = lp->solution;
    const PrimalSimplexState *s = lp->primal;
    if (sol->itcnt <= 1) msg_print(env->chan_results, "\nIteration log . . .\n");
    if (s->phase == 1) {
        double v = sol->objval;
        // A sum of infeasibilities cannot be negative, so a negative stored value is replaced in
        // the log by a fresh sum; the solution record keeps what it had.
        if (v < 0.0) v = primal_phase_objective(lp);
        if (lp_is_scaled(lp, nullptr))
            msg_print(env->chan_results, "Iteration: %5d    Scaled infeas = %20.6f\n", sol->itcnt, v);
        else
            msg_print(env->chan_results, "Iteration: %5d    Infeasibility = %20.6f\n", sol->itcnt, v);
    } else {
        msg_print(env->chan_results, "Iteration: %5d    Objective     = %20.6f\n", sol->itcnt,
               sol->objval);
    }
    msg_flush_channel(env->chan_results);
}

// Must be called after the iteration has updated the statuses, because a bound flip is worded from
// the entering column's new status. When flipped is set, leaving is not read.
void primal_log_detail(Environment *env, Problem *lp, int entering, int leaving, int flipped) {
    SolutionState *sol = lp->solution;
    const PrimalSimplexState *s = lp->primal;
    // snprintf returns the length it wanted, so the offset stays inside the buffer only because
    // the parts are bounded: two labels of at most 261 characters and two short numbers come well
    // below 700.
    char line[700];
    size_t at = 0;
    if (sol->itcnt <= 1)
        msg_print(env->chan_results, "%s",
               "\nIteration           Objective     "
               "       In Variable           Out Variable\n");
    const bool scaled = lp_is_scaled(lp, nullptr);
    // The three formats have the same width, so the objective column lines up in both phases; "I"
    // marks an infeasibility and "s" a scaled one.
    at += std::snprintf(line + at, sizeof line - at,
                        s->phase == 1 ? (scaled ? "%6d sI" : "%6d  I") : "%6d   ", sol->itcnt);
    const double v = sol->objval;
    at += std::snprintf(line + at, sizeof line - at, std::fabs(v) >= 1e11 ? "%20.6e" : "%20.6f",
                        v);
    char label[300];
    column_label(env, lp, entering, label, sizeof label);
    at += std::snprintf(line + at, sizeof line - at, "%s", label);
    if (flipped) {
        std::snprintf(line + at, sizeof line - at, "%s",
                      entering >= 0 && sol->cstat[entering] == BS_UPPER
                          ? "    goes to upper bound\n"
                          : "    goes to lower bound\n");
    } else {
        column_label(env, lp, leaving, label, sizeof label);
        std::snprintf(line + at, sizeof line - at, "%s\n", label);
    }
    msg_print(env->chan_results, "%s", line);
}

// Reduced costs of every column from the final duals, negated at the upper bound: cost minus
// duals times the column, the cost being 0 in phase 1. A basic column thus gets 0 in phase 2
// and minus its phase-1 basic cost in phase 1.
void primal_final_reduced_costs(Problem *lp) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const PrimalSimplexState *s = lp->primal;
    const bool phase1 = s->phase == 1;
    const double *basic_cost = sol_basic_cost(sol);
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        // Artificial columns, from slack_end on, may still be basic but get no reduced cost here,
        // so they are skipped.
        if (j < d->slack_end) sol->dj[j] = phase1 ? -basic_cost[i] : 0.0;
    }
    // The nonbasic values are computed from sol->pi, which must therefore hold the final duals
    // before this function is called.
    for (int j = 0; j < d->slack_end; ++j)
        if (sol->cstat[j] != BS_BASIC) sol->dj[j] = primal_fresh_dj(spx_view(lp), j);
    // Columns fixed out of the run sit at the bound their reduced cost favours.
    const SimplexWork *w = lp->work;
    if (!w || !w->fixed_cols) return;
    for (int t = 0; t < w->fixed_count; ++t) {
        const int j = w->fixed_cols[t];
        if (j >= d->range_end || (sol->cstat[j] != BS_LOWER && sol->cstat[j] != BS_UPPER))
            continue;
        // Computed without the sign change for the upper bound, since the bound is only now being
        // chosen. A value of -2 puts the column at its upper bound with 2 stored, which is the
        // negated form used there, so no fixed column ends with an attractive reduced cost.
        const double r = (phase1 ? 0.0 : s->cost[j]) - spx_column_dot(d, j, sol->pi);
        sol->cstat[j] = r >= 0.0 ? BS_LOWER : BS_UPPER;
        sol->dj[j] = std::fabs(r);
    }
}

// ---- End tests ----

namespace {

void clear_for_resume(Problem *lp) {
    lp->status = SOLSTAT_NONE;
    lp->solution->primal_feasible = 0;
    lp->solution->dual_feasible = 0;
}

}  // namespace

// Returns 0 at once if neither a perturbation nor a shift is in force. Otherwise the model's own
// bounds come back first, and a run that ended normally must resume, because its result was
// reached for the perturbed problem.
int primal_remove_perturbation(Environment *env, Problem *lp, int result, int xover_stopped) {
    PrimalSimplexState *s = lp->primal;
    if (!lp->work || !lp->solution || !s) return 0;
    if (!s->perturb.active && s->perturb.shift_count == 0) return 0;
    spx_unperturb_state(env, lp);
    if (result != 0 || lp->status == SOLSTAT_ABORTED || xover_stopped == 1) {
        // The run stops here: its basic values must describe the model's own bounds, and a
        // point that was feasible only within the shifted bounds is no longer called feasible.
        if (lp->factor && lp->factor->valid) {
            // Recomputing the basic values needs a valid factorisation; without one the values and
            // the flag stay as they are. The check afterwards can only withdraw feasibility, never
            // grant it.
            primal_basic_values(lp);
            if (lp->solution->primal_feasible == 1 && !primal_is_feasible(lp, s->feas_tol))
                lp->solution->primal_feasible = 0;
        }
        return 0;
    }
    clear_for_resume(lp);
    return 1;
}

// Resumes at most once as long as the caller keeps the count, which prevents an endless cycle of
// loosening and restoring. The stall response in the progress monitor is one place where these
// tolerances grow during a run.
int primal_restore_tolerances(Environment *env, Problem *lp, int *count, int result) {
    PrimalSimplexState *s = lp->primal;
    if (result != 0 || !s || *count > 0) return 0;
    const LpSettings *ps = run_lp(env);
    bool loosened = false;
    // Only tolerances that bear on the verdict count. An optimum found with opt_tol 1e-5 against
    // epopt 1e-6 is tried again; an infeasible verdict depends here on the phase 1 optimality
    // tolerance alone.
    if (lp->status == SOLSTAT_OPTIMAL) loosened = ps->eprhs < s->feas_tol || s->opt_tol > ps->epopt;
    else if (lp->status == SOLSTAT_INFEASIBLE) loosened = s->phase1_opt_tol > 1e-7;
    if (!loosened) return 0;
    s->feas_tol = ps->eprhs;
    s->opt_tol = ps->epopt;
    // The minimum keeps a value that is already tighter. The next two steps rely on feas_tol being
    // reset first, and leave bound_tol no larger than bound_tol_base, and that no larger than
    // feas_tol.
    s->phase1_opt_tol = std::min(s->phase1_opt_tol, 1e-7);
    s->bound_tol_base = std::min(s->bound_tol_base, s->feas_tol);
    s->bound_tol = std::min(s->bound_tol, s->bound_tol_base);
    s->dj_marker = kPrimalRefresh;
    clear_for_resume(lp);
    ++*count;
    return 1;
}

int primal_reinclude_dropped(Environment *env, Problem *lp, int *count) {
    SimplexWork *w = lp->work;
    if (!w) return 0;
    PrimalSimplexState *s = lp->primal;
    SolutionState *sol = lp->solution;
    if (!s || !sol || w->sing_repairs <= s->drop_allowance ||
        (lp->status != SOLSTAT_OPTIMAL && lp->status != SOLSTAT_INFEASIBLE)) {
        // With more repairs than allowed but a status that is not judged here, the flags are left
        // alone and only the counts and the fixed list are marked stale.
        if (s && w->sing_repairs > s->drop_allowance) {
            spx_work_counts_stale(lp);
            spx_work_fixed_list_stale(lp);
        }
        return 0;
    }
    const LpData *d = lp->data;
    const bool phase1 = s->phase == 1;
    const double tol = phase1 ? s->phase1_opt_tol : s->opt_tol;
    const bool show = run_lp(env)->simdisplay != 0;
    const bool scaled = lp_is_scaled(lp, nullptr);
    int dropped = 0, violations = 0;
    for (int j = 0; j < d->slack_end; ++j) {
        if (w->col_flags[j] != CF_DROPPED) continue;
        // Every dropped column returns to pricing, whether or not it violates optimality, so a
        // second call finds none unless more were dropped meanwhile.
        w->col_flags[j] = CF_PRICED;
        ++dropped;
        const double c = phase1 ? 0.0 : s->cost[j];
        double r = c - spx_column_dot(d, j, sol->pi);
        // Brought to the stored sign, where negative is attractive: 0.5 at the upper bound becomes
        // -0.5. A free column can move either way, so any nonzero value counts against it.
        if (sol->cstat[j] == BS_UPPER) r = -r;
        else if (sol->cstat[j] == BS_FREE) r = -std::fabs(r);
        if (sol->cstat[j] != BS_BASIC) sol->dj[j] = r;
        primal_reset_price(spx_view(lp), j);   // priced again, from the reduced cost just stored
        if (sol->cstat[j] == BS_BASIC || r >= -tol) continue;
        ++violations;
        if (show) {
            char name[300];
            column_name(env, lp, j, name, sizeof name);
            msg_print(env->chan_warning,
                   scaled ? "Scaled reduced cost of dropped variable '%.255s' = %g\n"
                          : "Reduced cost of dropped variable '%.255s' = %g\n",
                   name, r);
        }
    }
    if (dropped > 0 && violations == 0) {
        if (show) msg_print(env->chan_warning, "Dropped variables satisfy optimality criteria.\n");
    } else if (violations > 0 && *count == 0) {
        // The first time violations appear the run resumes with the columns back in pricing; if
        // they appear again once the count is raised, the result is reported as nonoptimal
        // instead.
        ++*count;
        if (show) msg_print(env->chan_warning, "Attempting to reinclude dropped variables.\n");
        clear_for_resume(lp);
    } else if (violations > 0) {
        if (show) msg_print(env->chan_warning, "There are %d violations to optimality.\n", violations);
        lp->status = SOLSTAT_NONOPTIMAL;
        sol->primal_feasible = sol->dual_feasible = phase1 ? 0 : 1;
    }
    // The status was optimal or infeasible on the way in, so it is SOLSTAT_NONE here only if the
    // branch above cleared it to resume.
    if (lp->status != SOLSTAT_NONE) return 0;
    s->dj_marker = kPrimalRefresh;
    return 1;
}
