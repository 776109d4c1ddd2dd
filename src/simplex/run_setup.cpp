// Run set-up and finish shared by the simplex drivers.
#include "simplex/run_setup.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/utility.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "model/svec_matrix.h"
#include "simplex/dual_state.h"
#include "simplex/row_matrix.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

// ---- Tolerance steps ------------------------------------------------------------------------

void spx_raise_markowitz(double *t) {
    // A threshold below 0.1 jumps to 0.1, a larger one goes up by 0.1, and the result is held at
    // 0.99999, so repeated calls stay under 1: 0.01 gives 0.1, then 0.2, and 0.95 gives 0.99999.
    double v = *t < 0.1 ? 0.1 : *t + 0.1;
    *t = std::min(v, 0.99999);
}

// Doubles a small tolerance but stops at 1e-4, then grows it by a tenth: 6e-5 gives 1e-4, and 1e-4
// gives 1.1e-4. The test constant lies just under 1e-4, so a value that has landed there moves on
// to the slower growth despite rounding.
void spx_tol_increase(double *t) {
    *t = *t < 9.99999999e-5 ? std::min(2.0 * *t, 1e-4) : 1.1 * *t;
}

// Upper limit for one raise of a tolerance in the residual functions below: 1e-9 may go up to 1e-6
// in one call, 1e-6 up to 1e-5. The result is above a positive t, so the cap does not lower a
// tolerance that was left alone.
double spx_tol_raise_cap(double t) { return t < 9.999999e-7 ? 1e-6 : 10.0 * t; }

// Tightens a tolerance in steps that get smaller as it does: 1e-5 falls to 1e-6 at once, but 1e-6
// takes two calls, by way of about 3.2e-7, to reach 1e-7. The std::max floors make each of the
// first four bands end on its power of ten, and each test lies slightly above that floor so that
// rounding cannot hold a value in a finished band. Below about 1e-10 it shrinks by about one
// percent a call, with no floor.
void spx_tol_decrease(double *t) {
    const double v = *t;
    if (v > 1.0000001e-6)
        *t = std::max(0.1 * v, 1e-6);
    else if (v > 1.000001e-7)
        *t = std::max(0.31545741324921134 * v, 1e-7);
    else if (v > 1.00001e-8)
        *t = std::max(0.7518796992481203 * v, 1e-8);
    else if (v > 1.0001e-9)
        *t = std::max(0.8620689655172414 * v, 1e-9);
    else if (v > 1.001e-10)
        *t = 0.9 * v + 1e-11;
    else
        *t = 0.9900990099009901 * v;
}

// Same scheme as spx_tol_decrease with fewer and lower bands: 1e-6 goes to 1e-7, then in factors
// of about 0.22 down to 1e-9. The next band halves the distance to 1e-11, so 1e-9 becomes
// 5.05e-10.
void spx_tol_decrease_fine(double *t) {
    const double v = *t;
    if (v > 1.000001e-7)
        *t = std::max(0.1 * v, 1e-7);
    else if (v > 1.0001e-9)
        *t = std::max(0.21551724137931036 * v, 1e-9);
    else if (v > 1.01e-11)
        *t = 0.5 * v + 5e-12;
    else
        *t = 0.9900990099009901 * v;
}

// ---- Opening a run ------------------------------------------------------------------------

int spx_open_run_records(Environment *env, Problem *lp, int scaling, double markowitz,
                         int method) {
    // The scaling is applied before the work arrays and the factor are set up, and each later step
    // runs only while k is 0. The view is refreshed even after a failure, because the steps that
    // did run may have replaced records it refers to.
    lp_apply_scaling_param(env, lp, scaling);
    int k = spx_work_alloc(lp, lp->data->slack_end, markowitz);
    if (!k) k = lp_setup_factor(env, lp);
    if (!k) k = spx_ensure_solution(lp, method);
    spx_view_refresh(lp);
    return k;
}

void spx_load_run_counts(SolutionState *sol, int iterations, int phase1_iterations,
                         const int xover[4]) {
    // The order of xover is fixed: primal pushes, primal exchanges, dual pushes, dual exchanges.
    // The counts are overwritten, not added to, so the caller passes totals.
    sol->itcnt = iterations;
    sol->phase1cnt = phase1_iterations;
    sol->xover_ppush = xover[0];
    sol->xover_pexch = xover[1];
    sol->xover_dpush = xover[2];
    sol->xover_dexch = xover[3];
}

int spx_prepare_columns(Environment *env, Problem *lp) {
    SimplexWork *w = lp->work;
    LpData *d = lp->data;
    // The check fills the column flags and the fixed count that spx_fix_excluded_columns reads, so
    // it has to come first.
    int k = spx_check_bounds(env, lp, w->col_flags);
    if (k) {
        // spx_check_bounds marks its counts valid even when it finds contradictory bounds. Without
        // this reset the next call would return 0 from the cached counts and the contradiction
        // would be lost. With a zero count no columns are moved out either.
        w->counts_valid = 0;
        w->fixed_count = 0;
        return k;
    }
    // This changes the problem's own bounds and right-hand side in place;
    // spx_restore_excluded_columns puts them back.
    return spx_fix_excluded_columns(lp, d->lb, d->ub, d->rhs, d->obj_offset);
}

// ---- Bounds check and fixed columns ------------------------------------------------------

int spx_check_bounds(Environment *env, Problem *lp, int *flags) {
    SimplexWork *w = lp->work;
    // While the counts stand, the bounds are not looked at again, so code that changes a bound
    // must clear counts_valid for the change to be seen.
    if (w->counts_valid) return 0;
    const LpData *d = lp->data;
    std::fill(flags, flags + d->slack_end, 0);
    int result = 0;
    // Each logical column past the range columns has a single entry, so their number is their
    // nonzero count; the loop adds the entries of the columns before them.
    int active = d->slack_end - d->range_end;
    int free_count = 0, fixed = 0;
    const bool warn = lp->type != PROB_NODE_LP && lp->type != PROB_NODE_QP &&
                      lp->type != PROB_NODE_QCP;
    for (int j = 0; j < d->range_end; ++j) {
        // Columns are sorted by the width u - l. Both bounds infinite is free; an infinite upper
        // bound or a width of at least 1e-10 is ordinary; a width within 1e-10 of zero either way
        // is fixed; anything lower is contradictory. Bounds 1 and 1 + 5e-11 make a fixed column,
        // bounds 1 and 0.5 a contradiction.
        const double l = d->lb[j], u = d->ub[j];
        if (l <= -kInfBound && u >= kInfBound) {
            ++free_count;
        } else if (u >= kInfBound || u - l >= 1e-10) {
        } else if (u - l >= -1e-10) {
            // The continue below leaves the entries of a fixed column out of the active nonzero
            // count.
            flags[j] = CF_EXCLUDED;
            ++fixed;
            continue;
        } else if (result == 0) {
            // The first contradictory column sets the code and prints the warning; the loop still
            // goes on, so the counts cover all columns. For the node problem types the code is
            // returned without a message.
            result = Err::BoundsContradictory;
            if (warn) {
                const char *name =
                    j < d->cols
                        ? names_default_column(env, (const char **)d->colnames, d->cols, j)
                        : names_default_row(env, (const char **)d->rownames, d->rows,
                                            spx_logical_row(d, j));
                msg_print(env->chan_warning, "Warning:  Bounds on '%s' contradictory.\n", name);
            }
        }
        active += d->matcnt[j];
    }
    w->active_nnz = active;
    w->free_count = free_count;
    w->fixed_count = fixed;
    w->counts_valid = 1;
    return result;
}

int spx_fix_excluded_columns(Problem *lp, double *lower, double *upper, double *rhs,
                             double offset) {
    // Each fixed column is replaced by its lower bound: its contribution moves to the right-hand
    // side and the objective constant, and its bounds become zero. A column fixed at 3 with an
    // entry 2 in a row of right-hand side 10 and cost 5 leaves 4 in the row and adds 15 to the
    // constant.
    SimplexWork *w = lp->work;
    const LpData *d = lp->data;
    double constant = offset;
    const int count = w->fixed_count;
    if (count > 0) {
        // While the list is valid the columns are already out. Moving them again would save the
        // zeroed bounds over the real ones and lose those.
        if (!w->fixed_list_valid) {
            // The lists are kept while their capacity lies between count and count + 200,
            // otherwise they are made anew with room for 100 more. For 50 fixed columns,
            // capacities 50 to 250 are kept and a new one is 150.
            if (w->fixed_list_capacity < count || w->fixed_list_capacity > count + 200) {
                const int cap = count + 100;
                mem_free(&w->fixed_cols);
                mem_free(&w->fixed_lb);
                mem_free(&w->fixed_ub);
                // The capacity stays 0 until all three arrays exist, so a call after a failed
                // allocation does not take them for usable.
                w->fixed_list_capacity = 0;
                w->fixed_cols = alloc_array<int>(cap);
                w->fixed_lb = alloc_array<double>(cap);
                w->fixed_ub = alloc_array<double>(cap);
                if (!w->fixed_cols || !w->fixed_lb || !w->fixed_ub) return QVRERR_NO_MEMORY;
                w->fixed_list_capacity = cap;
            }
            if (!w->fixed_row_work) {
                w->fixed_row_work = alloc_array<double>(std::max(d->row_capacity, 1));
                if (!w->fixed_row_work) return QVRERR_NO_MEMORY;
            }
            int k = 0;
            for (int j = 0; j < d->range_end && k < count; ++j) {
                if (w->col_flags[j] != CF_EXCLUDED) continue;
                w->fixed_cols[k] = j;
                w->fixed_lb[k] = lower[j];
                w->fixed_ub[k] = upper[j];
                lower[j] = 0.0;
                upper[j] = 0.0;
                ++k;
            }
            // The original right-hand side is kept whole, so that the restore copies it back
            // exactly instead of adding the columns back with rounding errors.
            std::copy(rhs, rhs + d->rows, w->fixed_row_work);
            for (int t = 0; t < k; ++t) {
                const double v = w->fixed_lb[t];
                if (v != 0.0) spx_column_axpy(d, w->fixed_cols[t], -v, rhs);
            }
            w->fixed_list_valid = 1;
            // Basic values and basic bounds held from before (a stopped run, or the restore at
            // the end of the last run, leaves them in the space of the restored columns) no
            // longer match the shifted right-hand side and the zero bounds: they are loaded
            // afresh.
            lp_solution_values_stale(lp);
        }
        // The constant is built again from the offset on every call, also when the columns were
        // out already. It uses the saved lower bounds, since those in the problem are now zero;
        // logical columns carry no cost.
        for (int t = 0; t < count; ++t) {
            const int j = w->fixed_cols[t];
            if (j < d->cols) constant += d->obj[j] * w->fixed_lb[t];
        }
    }
    w->obj_const = constant;
    // Removing a perturbation puts the shift objective back to this term, in either state.
    if (lp->dual) lp->dual->perturb.saved_shift_objective = constant;
    if (lp->primal) lp->primal->perturb.saved_shift_objective = constant;
    return 0;
}

// Undoes spx_fix_excluded_columns: bounds, right-hand side and objective constant return, and
// under the conditions below the basic values as well. The flags and the fixed count stay, so the
// next set-up can move the same columns out again while counts_valid holds. A second call finds
// the list invalid and resets just the constant.
void spx_restore_excluded_columns(Problem *lp, int mode) {
    SimplexWork *w = lp->work;
    if (!w) return;
    LpData *d = lp->data;
    if (w->fixed_list_valid && w->fixed_count > 0) {
        const int count = w->fixed_count;
        for (int t = 0; t < count; ++t) {
            const int j = w->fixed_cols[t];
            d->lb[j] = w->fixed_lb[t];
            d->ub[j] = w->fixed_ub[t];
        }
        std::copy(w->fixed_row_work, w->fixed_row_work + d->rows, d->rhs);
        w->fixed_list_valid = 0;
        SolutionState *sol = lp->solution;
        // The run held each fixed column at its lower bound; one whose upper bound differs
        // (by less than 1e-10) is reported there too, not at the upper bound its status may
        // have taken while both were zero: the rows were solved for the lower one.
        if (sol && sol->cstat)
            for (int t = 0; t < count; ++t)
                if (sol->cstat[w->fixed_cols[t]] == BS_UPPER && w->fixed_ub[t] != w->fixed_lb[t])
                    sol->cstat[w->fixed_cols[t]] = BS_LOWER;
        // A positive mode limits the correction of the basic values to the two optimal statuses; a
        // mode of zero or less asks for it whatever the status.
        if (sol && sol->head && sol->xb &&
            (mode <= 0 || lp->status == SOLSTAT_OPTIMAL || lp->status == SOLSTAT_OPTIMAL_INFEAS)) {
            bool some_basic = false;
            for (int t = 0; t < count && !some_basic; ++t)
                some_basic = sol->cstat[w->fixed_cols[t]] == BS_BASIC;
            if ((some_basic || 2 * count >= d->rows) &&
                (sol->dual_feasible == 1 || sol->method != 2)) {
                // Maps a column to its basis position. Only the entries of fixed columns are
                // initialised, so no other entry may be read.
                int *slot = alloc_array<int>(std::max(d->slack_end, 1));
                if (slot) {
                    for (int t = 0; t < count; ++t) slot[w->fixed_cols[t]] = -1;
                    for (int i = 0; i < d->rows; ++i) {
                        const int j = sol->head[i];
                        if (j < d->range_end && w->col_flags[j] == CF_EXCLUDED)
                            slot[j] = i;
                    }
                    for (int t = 0; t < count; ++t) {
                        const int j = w->fixed_cols[t];
                        if (sol->cstat[j] == BS_BASIC && slot[j] >= 0) {
                            const int i = slot[j];
                            // The run saw this column shifted by its lower bound, so its basic
                            // value lacks that amount: a value 0 with a lower bound 3 becomes 3.
                            sol->xb[i] += w->fixed_lb[t];
                            // Its basic bounds follow, so that a later step from this state
                            // moves it towards its own bound, not the shifted zero.
                            if (sol->basics->basic_lower && sol->basics->basic_upper) {
                                sol->basics->basic_lower[i] = w->fixed_lb[t];
                                sol->basics->basic_upper[i] = w->fixed_ub[t];
                            }
                        }
                    }
                    mem_free(&slot);
                }
            }
        }
    }
    w->obj_const = d->obj_offset;
}

// ---- Basic data -----------------------------------------------------------------------------

double spx_column_value(const SimplexView *view, int j) {
    // These are the problem's current bounds, so a fixed column that has been moved out gives 0
    // here until it is restored.
    return spx_column_value_within(view, j, view->data->lb, view->data->ub);
}

// Value of a nonbasic column by its status alone, against bounds the caller chooses. Logical
// columns past the range columns rest at 0.
double spx_column_value_within(const SimplexView *view, int j, const double *lower,
                               const double *upper) {
    const LpData *d = view->data;
    const SolutionState *sol = view->solution;
    switch (sol->cstat[j]) {
    case BS_LOWER:
        return j < d->range_end ? lower[j] : 0.0;
    case BS_UPPER:
        return j < d->range_end ? upper[j] : 0.0;
    case BS_FREE: {
        // A free nonbasic column may rest at a nonzero value, which is held in this list; one that
        // is not listed is at 0.
        const int p = svec_list_find(&sol->psb_list, j);
        return p >= 0 ? sol->psb_list.values[p] : 0.0;
    }
    // A basic column also ends here and gives 0; its real value is in xb at its basis position,
    // and the caller has to take it from there.
    default:
        return 0.0;
    }
}

// Adds the basic columns by position, the nonbasic ones by status, and the constant. While fixed
// columns are out they count as 0 in the sums and their cost sits in obj_const, so nothing is
// counted twice.
double spx_basic_objective(const Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    double sum = 0.0;
    for (int p = 0; p < d->rows; ++p) {
        const int j = sol->head[p];
        if (j < d->range_end) sum += d->obj[j] * sol->xb[p];
    }
    const SimplexView *view = spx_view(lp);
    for (int j = 0; j < d->range_end; ++j)
        if (sol->cstat[j] != BS_BASIC && d->obj[j] != 0.0)
            sum += d->obj[j] * spx_column_value(view, j);
    return sum + (lp->work ? lp->work->obj_const : d->obj_offset);
}

// Leaves in row_work the right-hand side minus the contribution of every nonbasic column up to
// slack_end. spx_basic_values then solves with the factor for the basic values, and
// spx_max_primal_residual reads the same vector, so row_work must not be reused between these
// calls.
void spx_basic_rhs(const SimplexView *view) {
    const LpData *d = view->data;
    const SolutionState *sol = view->solution;
    double *y = view->work->row_work;
    std::copy(d->rhs, d->rhs + d->rows, y);
    const int *st = sol->cstat;
    for (int j = 0, n = d->slack_end; j < n; ++j) {
        if (st[j] == BS_BASIC) continue;
        const double v = spx_column_value(view, j);
        if (v != 0.0) spx_column_axpy(d, j, -v, y);
    }
}

// Needs row_work as spx_basic_rhs left it and a factor of the present basis; the values are marked
// current on the strength of both.
void spx_basic_values(const SimplexView *view) {
    lu_ftran_dense(view->factor, view->solution->xb, view->work->row_work);
    view->solution->values_current = 1;
}

// ---- Final basis as the next start ----------------------------------------------------------

int spx_store_simplex_start(Problem *lp, const double *dual_norms, int keep_values) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    // Any shortage of memory in this function frees the whole start, so a caller does not find one
    // with only some of its arrays filled in.
    if (!lp->start && lp_new_start(lp)) return QVRERR_NO_MEMORY;
    StartInfo *st = lp->start;
    // Arrays that exist already are reused without a size check, so they are allocated for the
    // capacity and not for the present count. The minimum of 1 covers a problem with no rows or
    // columns.
    const int ccap = std::max(d->col_capacity, 1), rcap = std::max(d->row_capacity, 1);
    if (!st->cstat) st->cstat = alloc_array<int>(ccap);
    if (!st->rstat) st->rstat = alloc_array<int>(rcap);
    if (!st->cstat || !st->rstat) {
        lp_free_start(lp);
        return QVRERR_NO_MEMORY;
    }
    std::copy(sol->cstat, sol->cstat + d->cols, st->cstat);
    // Several internal columns can belong to one row, and the row gets one status: basic wins over
    // upper whichever comes first, and upper over the default lower. An upper range column beside
    // a basic slack gives a basic row.
    std::fill(st->rstat, st->rstat + d->rows, BS_LOWER);
    for (int j = d->cols; j < d->artificial_end; ++j) {
        const int i = spx_logical_row(d, j);
        if (sol->cstat[j] == BS_BASIC)
            st->rstat[i] = BS_BASIC;
        else if (j < d->range_end && sol->cstat[j] == BS_UPPER && st->rstat[i] != BS_BASIC)
            st->rstat[i] = BS_UPPER;
    }
    // Values are needed even unasked when a nonbasic column rests off its bounds, since the
    // statuses alone could not reproduce that point.
    if (keep_values || sol->psb_list.length > 0) {
        if (!st->x) st->x = alloc_array<double>(ccap);
        if (!st->slack) st->slack = alloc_array<double>(rcap);
        if (!st->x || !st->slack) {
            lp_free_start(lp);
            return QVRERR_NO_MEMORY;
        }
        // Nonbasic values go in first and basic ones after them, so that where a row has both a
        // nonbasic and a basic logical column, its slack ends as the basic value.
        for (int j = 0; j < d->cols; ++j)
            if (sol->cstat[j] != BS_BASIC) st->x[j] = spx_column_value(spx_view(lp), j);
        std::fill(st->slack, st->slack + d->rows, 0.0);
        for (int j = d->cols; j < d->artificial_end; ++j)
            if (sol->cstat[j] != BS_BASIC)
                st->slack[spx_logical_row(d, j)] = spx_column_value(spx_view(lp), j);
        for (int i = 0; i < d->rows; ++i) {
            const int j = sol->head[i];
            if (j < d->cols)
                st->x[j] = sol->xb[i];
            else
                st->slack[spx_logical_row(d, j)] = sol->xb[i];
        }
    } else {
        mem_free(&st->x);
        mem_free(&st->slack);
    }
    // Reduced costs and duals already in the start came from another point and would not match the
    // basis stored here.
    mem_free(&st->dj);
    mem_free(&st->pi);
    // The primal steepest-edge norms of the run go with the basis (a logical column's norm as
    // its row's); without them the start's norms are dropped.
    const PrimalSimplexState *ps = lp->primal;
    // The column count must agree with the present slack_end, because the weights are read up to
    // that index below.
    if (ps && sol->method == SOLN_PRIMAL && ps->cols == d->slack_end &&
        (ps->pricing_kind == PPRICE_STEEPEST || ps->pricing_kind == PPRICE_STEEPEST_SLACK)) {
        if (!st->pnorm_col) st->pnorm_col = alloc_array<double>(ccap);
        if (!st->pnorm_row) st->pnorm_row = alloc_array<double>(rcap);
        if (!st->pnorm_col || !st->pnorm_row) {
            lp_free_start(lp);
            return QVRERR_NO_MEMORY;
        }
        std::copy(ps->ref_weights, ps->ref_weights + d->cols, st->pnorm_col);
        // A row without a logical column below slack_end keeps the norm 1.
        std::fill(st->pnorm_row, st->pnorm_row + d->rows, 1.0);
        for (int j = d->cols; j < d->slack_end; ++j)
            st->pnorm_row[spx_logical_row(d, j)] = ps->ref_weights[j];
        st->pnorm_count = d->cols;
    } else {
        mem_free(&st->pnorm_col);
        mem_free(&st->pnorm_row);
        st->pnorm_count = 0;
    }
    if (dual_norms) {
        if (!st->dnorm) st->dnorm = alloc_array<double>(rcap);
        if (!st->dnorm_head) st->dnorm_head = alloc_array<int>(rcap);
        if (!st->dnorm || !st->dnorm_head) {
            lp_free_start(lp);
            return QVRERR_NO_MEMORY;
        }
        // Norms are stored by basis position, so the basic column of each position is stored with
        // them. A logical column is written as minus its row minus 1: row 0 gives -1 and row 4
        // gives -5, which keeps row 0 apart from column 0.
        for (int i = 0; i < d->rows; ++i) {
            const int j = sol->head[i];
            st->dnorm[i] = dual_norms[i];
            st->dnorm_head[i] = j < d->cols ? j : -spx_logical_row(d, j) - 1;
        }
        st->dnorm_count = d->rows;
    } else {
        mem_free(&st->dnorm);
        mem_free(&st->dnorm_head);
        st->dnorm_count = 0;
    }
    return 0;
}

int spx_start_from_previous(Environment *env, Problem *lp, const double *dual_norms) {
    // A solution that is not a simplex one leaves the present start untouched and returns 0.
    if (lp_soln_is_simplex(lp))
        return spx_store_simplex_start(lp, dual_norms, run_lp(env)->presolve_retry == 2);
    return 0;
}

// ---- Finish after presolve and solutions from a start ---------------------------------------

namespace {

// Unit dual norms for the basis head, kept in the start for the next dual run.
int store_unit_dual_norms(Problem *lp) {
    // Expects the start record to exist. The head uses the same coding as spx_store_simplex_start,
    // and when it cannot be allocated the norms are freed too, so that norms do not stand without
    // their positions.
    const LpData *d = lp->data;
    StartInfo *st = lp->start;
    const int m = d->rows;
    if (!st->dnorm && !(st->dnorm = alloc_array<double>(d->row_capacity))) return QVRERR_NO_MEMORY;
    if (!st->dnorm_head && !(st->dnorm_head = alloc_array<int>(d->row_capacity))) {
        mem_free(&st->dnorm);
        return QVRERR_NO_MEMORY;
    }
    const int *head = lp->solution->head;
    for (int k = 0; k < m; ++k) {
        const int j = head[k];
        st->dnorm[k] = 1.0;
        st->dnorm_head[k] = j < d->cols ? j : -spx_logical_row(d, j) - 1;
    }
    st->dnorm_count = m;
    return 0;
}

}  // namespace

// The start record is left out on purpose of the list: solution_from_uncrushed calls this and then
// builds the new solution from that record.
void spx_drop_run_records(Problem *lp) {
    lp_clear_status(lp);
    primal_state_free(lp);
    dual_state_free(lp);
    spx_work_free(lp);
    lp_free_factor(lp);
    lp_free_solution(lp);
    rowmat_free(lp);
}

// The final solution built from the uncrushed start; 0, -1 when the point is not feasible
// within the tolerances, or a code.
static int solution_from_uncrushed(Environment *env, Problem *lp, const Problem *red,
                                   int method) {
    const LpSettings *ps = run_lp(env);
    // Records of an earlier run on this problem (solution, factor, row copy, simplex states)
    // would describe another basis: the new solution record starts empty. The driver drops
    // the records of other methods.
    spx_drop_run_records(lp);
    int status = spx_ensure_solution(lp, method);
    if (status) return status;
    LpData *d = lp->data;
    const StartInfo *st = lp->start;
    SolutionState *sol = lp->solution;
    const SolutionState *rs = red->solution;
    const int m = d->rows, n = d->cols;
    const double sense = d->objsen;
    int *cstat = sol->cstat, *head = sol->head;
    // Stays 0 until every check below has passed, so an early return leaves no basis marked as
    // valid.
    sol->basis_valid = 0;
    sol->itcnt = rs->itcnt;
    sol->phase1cnt = rs->phase1cnt;
    sol->xover_ppush = rs->xover_ppush;
    sol->xover_pexch = rs->xover_pexch;
    sol->xover_dpush = rs->xover_dpush;
    sol->xover_dexch = rs->xover_dexch;

    // Statuses and the basis head from the uncrushed statuses; a basic equality row gets an
    // artificial slack fixed at 0.
    spx_reset_slack_count(lp);
    int nb = 0;
    // Records a status and puts a basic column in the next free basis position. It returns false
    // when a basic column comes after all m positions are taken, which keeps the head from
    // overrunning; too few are caught by the nb != m test.
    auto take = [&](int j, int s) {
        cstat[j] = s;
        if (s == BS_BASIC) {
            if (nb == m) return false;
            head[nb++] = j;
        }
        return true;
    };
    bool ok = true;
    for (int j = 0; j < n && ok; ++j) ok = take(j, st->cstat[j]);
    for (int j = n; j < d->range_end && ok; ++j) ok = take(j, st->rstat[spx_logical_row(d, j)]);
    // These columns have no finite upper bound, so a row status other than basic becomes lower.
    for (int j = d->range_end; j < d->slack_end && ok; ++j)
        ok = take(j, st->rstat[d->slack_row[j - d->range_end]] == BS_BASIC ? BS_BASIC : BS_LOWER);
    // An equality row has no column of its own after the reset, so its basic status needs one
    // appended to hold the basis position.
    for (int i = 0; i < m && ok; ++i)
        if (d->sense[i] == 'E' && st->rstat[i] == BS_BASIC)
            ok = take(spx_append_slack(lp, i), BS_BASIC);
    if (!ok || nb != m) return -1;

    // Value of internal column j from the uncrushed point: columns their values, range and
    // slack columns the internal slack of their row, artificial slacks 0.
    auto value = [&](int j) {
        if (j < n) return st->x[j];
        if (j < d->slack_end) return st->slack[spx_logical_row(d, j)];
        return 0.0;
    };
    // Logical bounds follow from the index: slack columns run from 0 to infinity, and artificial
    // ones are fixed at 0.
    auto lower = [&](int j) { return j < d->range_end ? d->lb[j] : 0.0; };
    auto upper = [&](int j) {
        return j < d->range_end ? d->ub[j] : j < d->slack_end ? kInfBound : 0.0;
    };
    const double ftol = ps->eprhs, otol = ps->epopt;
    for (int k = 0; k < m; ++k) {
        const int j = head[k];
        const double v = value(j), l = lower(j), u = upper(j);
        sol->xb[k] = v;
        // The cost carries the objective sense, so that the basic costs are those of the
        // minimisation form.
        sol->basics->basic_cost[k] = j < n ? sense * d->obj[j] : 0.0;
        sol->basics->basic_lower[k] = l;
        sol->basics->basic_upper[k] = u;
        if ((l > -kInfBound && v < l - ftol) || (u < kInfBound && v > u + ftol)) return -1;
    }
    // The solution gives a nonbasic column the value of its status (its bound, or 0 when it
    // is free), and the basic values above were computed with the uncrushed values of the
    // nonbasic ones. Where the two differ (a merged column carried back free at a nonzero
    // value from the dual's basis, say) the statuses do not describe the uncrushed point, and
    // the finishing run has to settle it.
    for (int j = 0; j < d->slack_end; ++j) {
        if (cstat[j] == BS_BASIC) continue;
        const double at = cstat[j] == BS_LOWER ? lower(j) : cstat[j] == BS_UPPER ? upper(j) : 0.0;
        // The allowance grows with the bound: with a tolerance of 1e-6 and a bound of 100, a
        // difference up to 1.01e-4 passes. A status that points to an infinite bound is refused
        // outright.
        if (std::fabs(at) >= kInfBound || std::fabs(value(j) - at) > ftol * (1.0 + std::fabs(at)))
            return -1;
    }

    // Duals and reduced costs of the minimisation form, a reduced cost negated for a column
    // at its upper bound, so that dual feasibility reads d_j >= -tol at either bound.
    for (int i = 0; i < m; ++i) sol->pi[i] = st->pi[i];
    for (int j = 0; j < d->artificial_end; ++j) {
        double dj;
        if (cstat[j] == BS_BASIC) {
            sol->dj[j] = 0.0;
            continue;
        }
        if (j < n) {
            dj = st->dj[j];
        } else if (j < d->range_end) {
            // A range column has one entry and no cost, so its reduced cost is just minus that
            // entry times the dual of its row; the slack columns below work the same way with
            // their sign.
            const int e = d->matbeg[j];
            dj = -d->matval[e] * st->pi[d->matind[e]];
        } else {
            const int t = j - d->range_end;
            dj = -d->slack_sign[t] * st->pi[d->slack_row[t]];
        }
        if (cstat[j] == BS_UPPER) dj = -dj;
        sol->dj[j] = dj;
        const bool free_col = cstat[j] == BS_FREE;
        // A free column may move either way, so its reduced cost must be near zero on both sides.
        // For the others the sign was turned above: -2 at an upper bound is held as 2 and passes.
        if (free_col ? std::fabs(dj) > otol : dj < -otol) return -1;
    }

    // Uses the costs as the problem states them, without the sense factor applied to the basic
    // costs above.
    double obj = d->obj_offset;
    for (int j = 0; j < n; ++j) obj += d->obj[j] * st->x[j];
    sol->objval = obj;
    if ((method == SOLN_DUAL && (ps->dpriind == DPRICE_AUTO || ps->dpriind == DPRICE_EXACT_UNIT)) ||
        (method == SOLN_PRIMAL && ps->dpriind == DPRICE_FULL_NORMS)) {
        status = store_unit_dual_norms(lp);
        if (status) return status;
    }
    sol->method = method;
    sol->primal_feasible = sol->dual_feasible = 1;
    sol->basis_valid = 1;
    lp->status = SOLSTAT_OPTIMAL;
    return 0;
}

int spx_finish_uncrushed(Environment *env, Problem *lp, const Problem *red, int method) {
    // The start must hold a basis, primal values and duals; lacking one of them gives -1, the same
    // answer as for a point that fails the checks.
    if (!lp_start_has_basis(lp) || !lp_start_has_primal(lp) || !lp_start_has_dual(lp)) return -1;
    int status = solution_from_uncrushed(env, lp, red, method);
    if (status) {
        // Nothing half built stays behind for the finishing run.
        spx_reset_slack_count(lp);
        lp_free_solution(lp);
    }
    return status;
}

int spx_solution_from_start(Problem *lp) {
    // With primal values or duals missing this returns 0 and leaves the old solution and factor in
    // place, so a 0 does not prove that a new solution was made.
    if (!lp_start_has_primal(lp) || !lp_start_has_dual(lp)) return 0;
    lp_free_solution(lp);
    lp_free_factor(lp);
    int status = lp_ensure_solution(lp, 4);
    if (status) return status;
    const LpData *d = lp->data;
    const StartInfo *st = lp->start;
    SolutionState *sol = lp->solution;
    std::copy(st->x, st->x + d->cols, sol->x);
    std::copy(st->slack, st->slack + d->rows, sol->slack);
    std::copy(st->pi, st->pi + d->rows, sol->pi);
    std::copy(st->dj, st->dj + d->cols, sol->dj);
    double obj = d->obj_offset;
    for (int j = 0; j < d->cols; ++j) {
        if (std::fabs(d->ub[j] - d->lb[j]) < 1e-10) sol->x[j] = st->x[j];
        obj += d->obj[j] * sol->x[j];
    }
    sol->objval = obj;
    sol->basis_valid = 1;
    return 0;
}

// ---- Residuals ------------------------------------------------------------------------------

void spx_max_residual(Problem *lp, double *tol) {
    // Measures how far the duals miss the basic costs, as the largest |c_j - a_j * pi| over the
    // basic columns, and raises the tolerance to twice that where it is smaller. Artificial
    // columns are left out.
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const double *cb = sol_basic_cost(sol);
    double worst = 0.0;
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        if (j >= d->slack_end) continue;
        worst = std::max(worst, std::fabs(cb[i] - spx_column_dot(d, j, sol->pi)));
    }
    double r = 2.0 * worst;
    // Kept before any change, because the cap at the end depends on the tolerance at entry: from
    // 1e-9, a computed 3e-4 is cut to 1e-6.
    const double old = *tol;
    PrimalSimplexState *ps = lp->primal;
    if (ps && ps->phase == 1 && sol->method == 1) {
        // The first phase-1 adjustment takes the residual even below the tolerance in use.
        r = std::max(r, 1e-10);
        // With a tolerance of 1e-6 and a worst residual of 2e-9, the first phase-1 call lowers it
        // to 4e-9; once the flag is set, later calls can only raise it.
        if (!ps->residual_raised || r > *tol) {
            *tol = r;
            ps->residual_raised = 1;
        }
    } else if (r > *tol) {
        *tol = r;
    }
    *tol = std::min(*tol, spx_tol_raise_cap(old));
}

void spx_max_primal_residual(Problem *lp, double *tol) {
    // Primal counterpart of spx_max_residual: what is left of the right-hand side once the basic
    // columns are taken off at their values. It relies on row_work still holding the vector the
    // basic values were solved from, and works on a copy to preserve it. Without memory for the
    // copy the tolerance stays as it is.
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const int m = d->rows;
    double *res = alloc_array<double>(std::max(m, 1));
    if (!res) return;
    std::copy(lp->work->row_work, lp->work->row_work + m, res);
    for (int i = 0; i < m; ++i) {
        const int j = sol->head[i];
        if (sol->xb[i] != 0.0) {
            if (j < d->artificial_end)
                spx_column_axpy(d, j, -sol->xb[i], res);
        }
    }
    double worst = 0.0;
    for (int i = 0; i < m; ++i) worst = std::max(worst, std::fabs(res[i]));
    mem_free(&res);
    double r = 2.0 * worst;
    const double old = *tol;
    DualSimplexState *s = lp->dual;
    // As in the primal case, the first phase-1 adjustment may lower the tolerance, though not
    // below 1e-10.
    if (s && s->phase == 1) {
        r = std::max(r, 1e-10);
        if (!s->residual_raised || r > *tol) {
            *tol = r;
            s->residual_raised = 1;
        }
    } else if (r > *tol) {
        *tol = r;
    }
    *tol = std::min(*tol, spx_tol_raise_cap(old));
}

int spx_refactor_decision(Environment *env, Problem *lp) {
    LuFactor *f = lp->factor;
    // A factor without updates is not refactored, as that would repeat the same work. During the
    // first 20 early refactorisations two or more updates suffice and a single one is decided by
    // an even draw; after that the chance is one in twenty.
    const int u = f->update_count;
    int yes;
    if (f->early_refactors < 20)
        yes = u > 1 || (u == 1 && rng_next_double(env) > 0.5);
    else
        yes = u > 0 && rng_next_double(env) > 0.95;
    // Early means fewer than 20 updates since the last factor. The count is what moves later calls
    // to the rare draw, so a run that keeps asking soon after a refactorisation is mostly refused.
    if (yes && u < 20) ++f->early_refactors;
    return yes;
}

// ---- Artificial slacks ----------------------------------------------------------------------

int spx_append_slack(Problem *lp, int row) {
    // Adds a unit column for the row at the end of the logical columns, nonbasic at lower until
    // the caller changes it. It moves artificial_end and not slack_end, and grows nothing:
    // slack_row, slack_sign and cstat must have room for one more entry.
    LpData *d = lp->data;
    const int j = d->artificial_end;
    d->slack_row[j - d->range_end] = row;
    d->slack_sign[j - d->range_end] = 1.0;
    if (lp->solution && lp->solution->cstat) lp->solution->cstat[j] = BS_LOWER;
    d->artificial_end = j + 1;
    return j;
}

int spx_find_row_column(Problem *lp, int row) {
    // A range row is looked up among the range columns first, so that column is preferred to a
    // slack or artificial of the same row.
    const LpData *d = lp->data;
    if (d->sense[row] == 'R') {
        for (int j = d->cols; j < d->range_end; ++j)
            if (d->matind[d->matbeg[j]] == row) return j;
    }
    // The search includes artificial slacks, so a row that has been given one gets it again and no
    // second is appended.
    for (int j = d->range_end; j < d->artificial_end; ++j)
        if (d->slack_row[j - d->range_end] == row) return j;
    for (int j = d->cols; j < d->range_end; ++j)
        if (d->matind[d->matbeg[j]] == row) return j;
    return -1;
}

int spx_row_column_or_append(Problem *lp, int row) {
    // An invalid row gives -1; for a valid row the result is a usable column index, and the call
    // may have lengthened the artificial columns.
    if (row < 0 || row >= lp->data->rows) return -1;
    const int j = spx_find_row_column(lp, row);
    return j >= 0 ? j : spx_append_slack(lp, row);
}
