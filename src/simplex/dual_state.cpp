// The dual simplex state: creation and release, the parameters of a run, and the basic
// data, duals, reduced costs, phase and phase objective the driver and the iteration use.
#include "simplex/dual_state.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "simplex/run_setup.h"
#include "simplex/basis_change.h"
#include "simplex/pricing_weights.h"
#include "simplex/ratio_test.h"
#include "simplex/row_matrix.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_record.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

// The pricers are made by the pricing code; the state releases whichever exists.
static void dual_pricers_release(DualSimplexState *s) { dual_pricers_free(s); }

// Also runs on a state whose creation stopped half way: the struct starts zeroed, so members not
// yet allocated are still null.
static void dual_state_release_arrays(DualSimplexState *s) {
    mem_free(&s->row_marks);
    mem_free(&s->cost);
    mem_free(&s->price_dj);
    mem_free(&s->phase1_value);
    mem_free(&s->phase1_lower);
    mem_free(&s->phase1_upper);
    mem_free(&s->work);
    svec_indexed_free(&s->pivot_row);
    svec_indexed_free(&s->work2);
    svec_packed_free(&s->rho);
    svec_packed_free(&s->flips);
    svec_packed_free(&s->row2);
}

// The members go before the struct that points to them, and the view is refreshed last so that it
// does not keep the freed dual state. Without a state the call does nothing, which lets
// dual_state_init use it on its failure paths.
void dual_state_free(Problem *lp) {
    if (!lp || !lp->dual) return;
    DualSimplexState *s = lp->dual;
    dual_pricers_release(s);
    spx_ratio_free(&s->ratio);
    mem_free(&s->weights);
    dual_state_release_arrays(s);
    mem_free(&lp->dual);
    spx_view_refresh(lp);
}

// Keeps the state and its arrays but makes the next dual_state_init reload the working costs from
// the model objective.
void dual_state_invalidate(Problem *lp) {
    if (lp && lp->dual) lp->dual->costs_current = 0;
}

// Long-step ratio test: iterations during which it is used, from kHiddenLongStepMode.
static void dual_long_step_limit(Environment *env, Problem *lp, DualSimplexState *s) {
    const LpSettings *ps = run_lp(env);
    const LpData *d = lp->data;
    int *limit = &s->ratio->long_step_iterations;
    // Mode 2 sets a limit close to the largest int, in effect none; -1 goes on to the automatic
    // choice below, and other values switch the long step off.
    if (s->long_step == 2) {
        *limit = 2100000000;
        return;
    }
    if (s->long_step != -1) {
        *limit = 0;
        return;
    }
    if (ps->advind && (lp_start_has_basis(lp) || lp_start_has_dual(lp))) {
        *limit = 0;
        return;
    }
    int boxed = 0, nonzero = 0;
    double maxobj = 0.0;
    for (int j = 0; j < d->range_end; ++j) {
        // Logical columns count as boxed whatever their bounds are; a structural column needs two
        // finite bounds.
        if (j >= d->cols || (d->lb[j] > -kInfBound && d->ub[j] < kInfBound)) ++boxed;
        if (j < d->cols && d->obj[j] != 0.0) {
            ++nonzero;
            maxobj = std::max(maxobj, std::fabs(d->obj[j]));
        }
    }
    // More than half of the columns must be boxed: with slack_end at 100, 50 boxed columns give a
    // limit of 0 while 51 can give one iteration per row, provided at least two costs are nonzero
    // and the largest is below 1e9.
    if (2 * boxed > d->slack_end) {
        if (nonzero > 1 && maxobj < 1e9) *limit = d->rows;
    } else {
        *limit = 0;
    }
}

// Creates the state or reuses one of the same dimensions, then sets the run's fields back to their
// start values in both cases. Returns 0 or QVRERR_NO_MEMORY; after a failure the problem has no
// dual state.
int dual_state_init(Environment *env, Problem *lp) {
    const LpData *d = lp->data;
    const int m = d->rows;
    const int n = d->slack_end;
    // Artificial slacks appended after the slacks are columns too: with the logical ones
    // they never number more than m.
    const int span = d->range_end + m;
    DualSimplexState *s = lp->dual;
    // The arrays are sized by the row and column counts, so a state made for other dimensions
    // cannot be reused.
    if (s && (s->rows != m || s->cols != n)) {
        dual_state_free(lp);
        s = nullptr;
    }
    const bool fresh = (s == nullptr);
    if (fresh) {
        s = alloc_zeroed<DualSimplexState>(1);
        if (!s) return QVRERR_NO_MEMORY;
        // Attached before its arrays exist, so that dual_state_free finds the partly built state
        // when a later allocation fails.
        lp->dual = s;
        spx_view_refresh(lp);
        s->rows = m;
        s->cols = n;
        s->work_size = std::max(m, span);
        s->row_marks = alloc_zeroed<int>(std::max(m, 1));
        s->cost = alloc_zeroed<double>(std::max(span, 1));
        s->price_dj = alloc_zeroed<double>(std::max(span, 1));
        s->phase1_value = alloc_zeroed<double>(std::max(span, 1));
        s->phase1_lower = alloc_zeroed<int>(std::max(span, 1));
        s->phase1_upper = alloc_zeroed<int>(std::max(span, 1));
        s->work = alloc_zeroed<int>(std::max(s->work_size, 1));
        if (!s->row_marks || !s->cost || !s->price_dj || !s->phase1_value ||
            !s->phase1_lower || !s->phase1_upper || !s->work ||
            svec_indexed_alloc(&s->pivot_row, std::max(span, 1)) ||
            svec_indexed_alloc(&s->work2, std::max(m, 1)) ||
            svec_packed_alloc(&s->rho, std::max(m, 1)) ||
            svec_packed_alloc(&s->flips, std::max(span, 1)) ||
            svec_packed_alloc(&s->row2, std::max(m, 1))) {
            dual_state_free(lp);
            return QVRERR_NO_MEMORY;
        }
        // The struct size is rounded up to a multiple of 8 so that the storage behind it starts on
        // an 8-byte boundary: a size of 52 would give 56.
        const size_t head = (sizeof(PricingWeights) + 7) / 8 * 8;
        char *block = alloc_zeroed<char>(head + spx_weights_bytes(std::max(m, 1)));
        int status = 0;
        s->ratio = spx_ratio_alloc(env, std::max(span, 1), &status);
        if (!block || !s->ratio) {
            // The state does not own the block yet, so it is freed separately; the ratio record is
            // already stored in the state and goes with it.
            mem_free(&block);
            dual_state_free(lp);
            return QVRERR_NO_MEMORY;
        }
        // Both pointers lead into one allocation: freeing weights releases the storage too, and
        // weights_storage must not be freed by itself.
        s->weights = reinterpret_cast<PricingWeights *>(block);
        s->weights_storage = block + head;
    }
    spx_weights_init(s->weights, s->weights_storage, m, m, n,
                     run_lp(env)->spx_batch_pass == 0);
    // Phase 0 means that no phase has been chosen yet; dual_set_phase moves it to 1 or 2.
    s->phase = 0;
    spx_note_phase(lp);
    s->pricing_kind = DPRICE_AUTO;
    s->hold = 0;
    s->refresh = kDualRefresh;
    s->feas_tol = 0.0;
    s->phase1_price_tol = 1e-7;
    s->residual_raised = 0;
    s->opt_tol = 0.0;
    s->dual_tol_base = 0.0;
    s->dual_tol = 0.0;
    s->rho.length = 0;
    spx_perturb_init(&s->perturb, env, lp);
    spx_progress_init(&s->progress, env, lp);
    s->long_step = run_lp(env)->long_step_mode;
    s->flips.length = 0;
    s->row2.length = 0;
    s->advanced_start = 0;
    s->basic_values_refactor = -1;
    // A fresh state comes zeroed from its allocation; a reused one may still hold marks and
    // entries of the run before.
    if (!fresh) {
        if (s->marked_rows) {
            std::fill(s->row_marks, s->row_marks + m, 0);
            s->marked_rows = 0;
        }
        svec_indexed_clear(&s->pivot_row);
        svec_indexed_clear(&s->work2);
    }
    dual_long_step_limit(env, lp, s);
    // While costs_current is set, the working costs of the earlier run carry over. The copy leaves
    // out the objective sense, which the code that reads the costs multiplies in; positions past
    // range_end cost nothing.
    if (!s->costs_current) {
        std::copy(d->obj, d->obj + d->range_end, s->cost);
        std::fill(s->cost + d->range_end, s->cost + span, 0.0);
    }
    return 0;
}

void dual_load_parameters(Environment *env, Problem *lp, int kind) {
    const LpSettings *ps = run_lp(env);
    const LpData *d = lp->data;
    SimplexWork *w = lp->work;
    DualSimplexState *s = lp->dual;
    w->itlim = ps->itlim;
    s->feas_tol = ps->eprhs;
    s->opt_tol = ps->epopt;
    const double adaptive = spx_adaptive_opt_tol(env, lp);
    // The working dual tolerance takes the tighter of the two values, while opt_tol keeps the
    // setting itself.
    const double tol = adaptive < ps->epopt ? adaptive : ps->epopt;
    s->dual_tol_base = tol;
    s->dual_tol = tol;
    const int n = d->range_end;
    if (n < 100)
        w->size_class = 5;
    else if (n < 500)
        w->size_class = 10;
    else if (n < 1000)
        w->size_class = 15;
    else if (n <= 4999)
        w->size_class = 20;
    else if (n <= 9999)
        w->size_class = 25;
    else if (n > 99999)
        w->size_class = 35;
    else
        w->size_class = 30;
    w->tilim = ps->tilim;
    w->sing_limit = ps->singlim;
    w->singtol = ps->singtol;
    const int m = d->rows;
    // The threshold grows by one with each further digit of the row count, up to 4. A nonzero
    // singlim then holds it below that limit: 5000 rows give 3, but singlim 2 brings it down to 1.
    int fix = m <= 9 ? 0 : m < 100 ? 1 : m < 1000 ? 2 : m <= 9999 ? 3 : 4;
    if (ps->singlim != 0 && fix >= ps->singlim) fix = ps->singlim - 1;
    w->sing_fix_threshold = fix;
    // The limit is stored in minimisation form because the main loop compares objval times the
    // sense with it. When maximising with a lower limit of 50 it is -50, and an objective of 40
    // exceeds it, since -40 > -50.
    w->objlim = d->objsen == -1 ? -ps->objllim : ps->objulim;
    s->advanced_start = (lp->start && ps->advind) ? 1 : 0;
    s->pricing_kind = kind;
}

// Costs enter in minimisation form, with artificial columns at zero. The values of the dual
// superbasic rows are then taken off, so the duals solved from these costs leave such a row a
// reduced cost equal to its value.
void dual_load_basic_costs(Problem *lp) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const DualSimplexState *s = lp->dual;
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        sol->basics->basic_cost[i] = j < d->slack_end ? d->objsen * s->cost[j] : 0.0;
    }
    svec_list_sub_from(&sol->dsb_list, sol->basics->basic_cost);
}

// The bounds come from the caller's arrays, which must cover the columns below range_end. Slacks
// beyond them get zero to infinity, and artificials are fixed at zero, so a nonzero artificial
// counts as infeasible.
void dual_load_basic_data(Problem *lp, const double *lower, const double *upper) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        if (j < d->range_end) {
            sol->basics->basic_lower[i] = lower[j];
            sol->basics->basic_upper[i] = upper[j];
        } else {
            sol->basics->basic_lower[i] = 0.0;
            sol->basics->basic_upper[i] = j < d->slack_end ? kInfBound : 0.0;
        }
    }
    dual_load_basic_costs(lp);
    sol->values_current = 1;
}

// Solves for pi from the basic costs, then prices the nonbasic columns. A reduced cost at the
// upper bound is stored negated, so that a negative value means infeasible at either bound: cost 3
// and a column product of 5 give -2 at the lower bound and +2 at the upper. Code that changes a
// column's bound status must flip the sign as well.
void dual_compute_duals(const SimplexView *view, double *dj, double *pi) {
    const LpData *d = view->data;
    SolutionState *sol = view->solution;
    const DualSimplexState *s = view->dual;
    lu_btran_dense(view->factor, pi, sol->basics->basic_cost);
    sol->basics->duals_stale = 0;
    const double sense = d->objsen;
    const int *st = sol->cstat;
    // Without a work record no column is treated as excluded.
    const int *flags = view->work ? view->work->col_flags : nullptr;
    for (int j = 0, n = d->slack_end; j < n; ++j) {
        if (st[j] == BS_BASIC || (flags && flags[j] == CF_EXCLUDED)) {
            dj[j] = 0.0;
            continue;
        }
        double r = sense * s->cost[j] - spx_column_dot(d, j, pi);
        dj[j] = st[j] == BS_UPPER ? -r : r;
    }
}

// The stored sign makes one test serve both bounds; a free column must have a reduced cost near
// zero on either side.
int dual_costs_feasible(Problem *lp, double t) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const int *st = sol->cstat;
    const double *dj = sol->dj;
    const int *flags = lp->work->col_flags;
    for (int j = 0; j < d->range_end; ++j) {
        if (flags[j] == CF_EXCLUDED || st[j] == BS_BASIC) continue;
        if (st[j] == BS_FREE) {
            if (std::fabs(dj[j]) > t) return 0;
        } else if (dj[j] < -t) {
            return 0;
        }
    }
    for (int j = d->range_end; j < d->slack_end; ++j)
        if (st[j] != BS_BASIC && dj[j] < -t) return 0;
    return 1;
}

// Gives column j its place in the phase-1 problem, where real bounds are replaced by values of -1,
// 0 or 1. A column whose reduced cost is within tolerance sits at 0; with dj = -0.5 it goes to 1
// from the lower bound and to -1 from the upper. A free column has no zero position: it takes -1
// even at dj = 0, and 1 below -t.
void dual_set_phase1_bounds(const SimplexView *view, int j, double t) {
    DualSimplexState *s = view->dual;
    const int st = view->solution->cstat[j];
    const double dj = view->solution->dj[j];
    s->phase1_lower[j] = 0;
    s->phase1_upper[j] = 0;
    s->phase1_value[j] = 0.0;
    // The fields were cleared first, so basic, artificial and excluded columns add nothing to the
    // phase-1 right-hand side.
    if (st == BS_BASIC || j >= view->data->slack_end || view->work->col_flags[j] == CF_EXCLUDED)
        return;
    if (st == BS_FREE) {
        if (dj >= -t) {
            s->phase1_lower[j] = 1;
            s->phase1_value[j] = -1.0;
        } else {
            s->phase1_upper[j] = 1;
            s->phase1_value[j] = 1.0;
        }
    } else if (dj < -t) {
        s->phase1_upper[j] = 1;
        s->phase1_value[j] = st == BS_UPPER ? -1.0 : 1.0;
    } else {
        s->phase1_lower[j] = 1;
    }
}

// Overwrites out with minus the matrix times the phase-1 values, the right-hand side for the basic
// variables in phase 1: a column at 1 with coefficient 3 in a row puts -3 there. Basic columns
// must hold value 0, as dual_set_phase1_bounds leaves them.
void spx_row_activity(const SimplexView *view, double *out) {
    const LpData *d = view->data;
    const double *v = view->dual->phase1_value;
    std::fill(out, out + d->rows, 0.0);
    for (int j = 0, n = d->slack_end; j < n; ++j)
        if (v[j] != 0.0) spx_column_axpy(d, j, -v[j], out);
}

void dual_enter_phase2(Problem *lp) {
    spx_basic_rhs(spx_view(lp));
    lp->dual->phase = 2;
    spx_note_phase(lp);
}

void dual_lower_dual_tol(DualSimplexState *s) {
    // Removing cost shifts lowers the tolerance in use below its base; a step from the base
    // alone would then raise it above the optimality tolerance, and the phase-1 bounds would
    // miss the very reduced costs that failed that tolerance.
    s->dual_tol_base = std::min(s->dual_tol_base, s->dual_tol);
    spx_tol_decrease(&s->dual_tol_base);
    s->dual_tol = s->dual_tol_base;
}

// Chooses the phase from the present reduced costs, which must be up to date, and prepares the
// matching right-hand side. It does not solve for the basic values; that step has to follow.
void dual_set_phase(Problem *lp, double t, int keep) {
    DualSimplexState *s = lp->dual;
    if (dual_costs_feasible(lp, t)) {
        dual_enter_phase2(lp);
    } else {
        // The test above used t but the phase-1 values use dual_tol. With t = 1e-7 and dual_tol =
        // 1e-6, a reduced cost of -5e-7 fails the test yet its column would stay at 0, so a fall
        // back from phase 2 tightens dual_tol first unless keep is set.
        if (s->phase == 2 && !keep) dual_lower_dual_tol(s);
        const double bt = s->dual_tol;
        const SimplexView *view = spx_view(lp);
        for (int j = 0, n = lp->data->slack_end; j < n; ++j) dual_set_phase1_bounds(view, j, bt);
        spx_row_activity(view, lp->work->row_work);
        s->phase = 1;
        spx_note_phase(lp);
    }
    // Also tells the stop path of the main loop that the basic values may belong to the phase
    // before.
    s->refresh = kDualRefresh;
    lp->solution->objval = dual_infeas_sum(spx_view(lp), 1, s->phase);
}

// Returns the sum of dual infeasibilities in phase 1 and the dual objective otherwise. The second
// case may recompute dj and pi in place, so changes a caller made to them can be lost. The scaled
// argument affects phase 1 alone.
double dual_infeas_sum(const SimplexView *view, int scaled, int phase) {
    const LpData *d = view->data;
    SolutionState *sol = view->solution;
    const int *st = sol->cstat;
    const double *dj = sol->dj;
    const int *flags = view->work->col_flags;
    const double *rs = d->row_scale, *cs = d->col_scale;
    const bool unscale = !scaled && rs && cs;
    if (phase == 1) {
        double sum = 0.0;
        for (int j = 0; j < d->slack_end; ++j) {
            if (st[j] == BS_BASIC || flags[j] == CF_EXCLUDED) continue;
            double v = st[j] == BS_FREE ? std::fabs(dj[j]) : (dj[j] < 0.0 ? -dj[j] : 0.0);
            if (v == 0.0) continue;
            // A structural or ranged column multiplies by its column scale and a slack divides by
            // its row scale: 0.4 becomes 0.2 with a column scale of 0.5, and 0.8 with a row scale
            // of 0.5.
            if (unscale) v = j < d->range_end ? v * cs[j] : v / rs[spx_logical_row(d, j)];
            sum += v;
        }
        return sum;
    }
    if ((view->factor && view->factor->update_count > 0) || sol->basics->duals_stale)
        dual_compute_duals(view, sol->dj, sol->pi);
    double obj = 0.0;
    for (int i = 0; i < d->rows; ++i) obj += sol->pi[i] * d->rhs[i];
    for (int j = 0; j < d->range_end; ++j) {
        if (flags[j] == CF_EXCLUDED) continue;
        switch (st[j]) {
        case BS_LOWER:
            if (dj[j] != 0.0) obj += dj[j] * d->lb[j];
            break;
        case BS_UPPER:
            // Subtracted because the stored value is negated at the upper bound: a true reduced
            // cost of -2 is held as 2, and with an upper bound of 4 it adds -8.
            if (dj[j] != 0.0) obj -= dj[j] * d->ub[j];
            break;
        case BS_FREE: {
            const int p = svec_list_find(&sol->psb_list, j);
            // A free column outside the superbasic list rests at zero and adds nothing.
            if (p >= 0) obj += dj[j] * sol->psb_list.values[p];
            break;
        }
        default:
            break;
        }
    }
    const IndexedList *dsb = &sol->dsb_list;
    for (int k = 0; k < dsb->length; ++k) {
        const int j = sol->head[dsb->items[k]];
        if (j >= d->range_end) continue;
        const double g = dsb->values[k];
        // A dual superbasic row is basic but has a nonzero reduced cost; its sign picks the bound
        // that enters the dual objective.
        obj += g * (g > 0.0 ? d->lb[j] : d->ub[j]);
    }
    return obj * d->objsen + view->work->obj_const;
}

// Restores dual feasibility without a pivot: a boxed column with a reduced cost below -opt_tol
// moves to its other bound, where the negated value is feasible. row_work must hold the right-hand
// side for the current bounds on entry, and the basic values have to be solved again afterwards.
void dual_flip_boxed_columns(Problem *lp) {
    SimplexWork *w = lp->work;
    w->flip_boxed = 0;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    DualSimplexState *s = lp->dual;
    int *st = sol->cstat;
    double *y = w->row_work;
    // The ratio test's flip list is free between iterations: it lists the flipped columns.
    PackedVector *flipped = &s->flips;
    int nflipped = 0;
    for (int j = 0; j < d->range_end; ++j) {
        if (w->col_flags[j] == CF_EXCLUDED || (st[j] != BS_LOWER && st[j] != BS_UPPER)) continue;
        const double l = d->lb[j], u = d->ub[j];
        if (!(l > -kInfBound && u < kInfBound) || sol->dj[j] >= -s->opt_tol) continue;
        // Both ends are read before the status changes. Moving from 0 to 3 adds -3 times the
        // column to the right-hand side.
        const double from = st[j] == BS_LOWER ? l : u, to = st[j] == BS_LOWER ? u : l;
        // The subtraction swaps the two statuses on condition that BS_LOWER is 0.
        st[j] = BS_UPPER - st[j];
        sol->dj[j] = -sol->dj[j];
        primal_reset_price(spx_view(lp), j);
        spx_column_axpy(d, j, from - to, y);
        flipped->indices[nflipped++] = j;
    }
    // The row-wise copy holds the columns at their upper bound negated, as a flip in a basis
    // change leaves them; without this the pivot rows would update these reduced costs with
    // the wrong sign.
    rowmat_negate_columns(spx_view(lp), nflipped, flipped->indices, s->work);
    // Hands the borrowed list back empty, so that the flipped columns are not taken for flips of a
    // ratio test.
    flipped->length = 0;
}
