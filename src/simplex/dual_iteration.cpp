/*
 * Performs one iteration of the dual simplex method, from choosing a leaving row to changing the
 * basis. dual_iteration alternates dual_choose_leaving, which prices rows and ends phases, with
 * dual_pivot_retry, which tries pivots on the chosen row and on substitutes for it until one is
 * accepted. SPX_UNSAFE_PIVOT is the internal signal to choose again; a nonzero status or another
 * return code ends the loop. The steps communicate through lp->dual: the phase, the tolerances,
 * the row marks and the last ratio test all outlive a single call. After a refactorization or a
 * phase change the basic values must be refreshed before pricing again.
 */
#include "simplex/dual_iteration.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "simplex/lu_refactor.h"
#include "linalg/lu_solve.h"
#include "linalg/lu_update.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"
#include "simplex/basis_change.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/pricing_weights.h"
#include "simplex/ratio_test.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/spx_factor_hooks.h"

namespace {

// Lifts the limit on cost shifts in practice while still fitting a 32-bit int, whose maximum is
// 2147483647.
constexpr int kNoShiftLimit = 2100000000;

// Basic right-hand side (row activities in phase 1) and x_B = B^-1 of it; the pricer then
// recomputes every infeasibility.
void refresh_values(Problem *lp) {
    if (lp->dual->phase == 1)
        spx_row_activity(spx_view(lp), lp->work->row_work);
    else
        spx_basic_rhs(spx_view(lp));
    spx_basic_values(spx_view(lp));
    // Comes last because the infeasibilities are derived from the basic values solved for just
    // above.
    dual_pricer_reset(spx_view(lp));
}

void set_status(Problem *lp, int status, int primal_feasible, int dual_feasible) {
    lp->status = status;
    lp->solution->primal_feasible = primal_feasible;
    lp->solution->dual_feasible = dual_feasible;
}

// When true, dual_choose_leaving may end phase 2 without refactoring first, provided no rows are
// marked. A zero spx_early_accept turns that shortcut off.
bool trusted_records(const Environment *env, const Problem *lp) {
    return run_lp(env)->spx_early_accept != 0 && lp_tolerances_still_met(env, lp);
}

// Raises *t by the residual routine; after more than two raises one that gained no more than
// 1e-10 is replaced by a plain step up.
void raise_tolerance(Problem *lp, double *t, int *count, bool primal) {
    const double t0 = *t;
    // Callers pass the same counter for the optimality and the feasibility tolerance, so raises of
    // one bring the other closer to the plain step.
    ++*count;
    if (primal)
        spx_max_primal_residual(lp, t);
    else
        spx_max_residual(lp, t);
    // The third call is the first one tested. If it moves 1e-6 to 1e-6 + 5e-11, the gain is below
    // 1e-10, so the old value is restored and stepped up instead; otherwise tiny raises could go
    // on without changing any decision.
    if (*count > 2 && *t - t0 <= 1e-10) {
        *t = t0;
        spx_tol_increase(t);
    }
}

// What rounding can make of the basic value of the row whose inverse row rho holds: the
// value is rho^T (b - N x_N), so its error is a small multiple of the unit roundoff times
// sum_i |rho_i| (|b_i| + sum_j |a_ij x_j|) over the nonbasic columns. Data near 6e9 with an
// infeasibility of a few 1e-7 has an error of that size. 0 when the work array is missing.
static double basic_value_rounding(const Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const PackedVector &rho = lp->dual->rho;
    const int m = d->rows;
    double *y = alloc_zeroed<double>(std::max(m, 1));
    // With 0 returned, the caller treats any positive infeasibility as real, so a failed
    // allocation never widens the tolerance.
    if (!y) return 0.0;
    double size = 0.0;
    // Scatters |rho| into a dense array so that each column below needs only its own nonzeros;
    // rows outside rho stay 0 and contribute nothing.
    for (int k = 0; k < rho.length; ++k) {
        const int i = rho.indices[k];
        y[i] = std::fabs(rho.values[k]);
        size += y[i] * std::fabs(d->rhs[i]);
    }
    for (int j = 0; j < d->artificial_end; ++j) {
        if (sol->cstat[j] == BS_BASIC) continue;
        const double x = std::fabs(spx_column_value(spx_view(lp), j));
        // Columns resting at zero add nothing to the sum, so their nonzeros are not scanned.
        if (x == 0.0) continue;
        double t = 0.0;
        if (j < d->range_end) {
            for (int e = d->matbeg[j], ee = e + d->matcnt[j]; e < ee; ++e)
                t += std::fabs(d->matval[e]) * y[d->matind[e]];
        } else {
            // A column from range_end on has no stored matrix entries; it counts as a single
            // coefficient of magnitude 1 in its logical row.
            t = y[spx_logical_row(d, j)];
        }
        size += t * x;
    }
    mem_free(&y);
    // The factor is about 3.55e-15, so a summed magnitude of 6e9 allows an error of about 2.1e-5.
    return 16.0 * 2.220446049250313e-16 * size;
}

// Removing cost shifts tightens the optimality tolerance below the caller's. A phase 1 entered
// only because reduced costs fail that tightened tolerance can end with infeasibilities left at
// tolerance level. Its ray (the phase-1 values: +-1 on the marked columns, the basic values on
// the rows) then improves the objective, per unit of its largest entry, by no more than the
// tolerance in use: rounding, not a proof. Such an end with reduced costs feasible within the
// caller's tolerance is no unboundedness.
bool phase1_end_proves_nothing(Environment *env, Problem *lp) {
    const DualSimplexState *s = lp->dual;
    const SolutionState *sol = lp->solution;
    const double epopt = run_lp(env)->epopt;
    if (s->opt_tol >= epopt || !dual_costs_feasible(lp, epopt)) return false;
    // Starts at 1 because the marked columns contribute entries of +-1 to the ray, even when every
    // basic value is smaller. With opt_tol 1e-9 and a largest basic value of 200, an objective up
    // to 2e-7 counts as rounding.
    double size = 1.0;
    for (int i = 0, m = lp->data->rows; i < m; ++i) size = std::max(size, std::fabs(sol->xb[i]));
    return sol->objval <= s->opt_tol * size;
}

// Moves nonbasic column j to a bound without a basis change.
int move_column(Environment *env, Problem *lp, int j) {
    const LpData *d = lp->data;
    const int st = lp->solution->cstat[j];
    const double dj = lp->solution->dj[j];
    int new_status;
    double value;
    if (st == BS_LOWER || st == BS_UPPER) {
        // Swaps the two bounds; this relies on BS_LOWER and BS_UPPER adding up to 2.
        new_status = 2 - st;
        // The objective change is handed over negated when the column leaves a bound or goes to
        // its upper bound, and unchanged when it goes to its lower one.
        value = -dj;
    } else if (j >= d->range_end || d->ub[j] >= kInfBound || (dj >= 0.0 && d->lb[j] > -kInfBound)) {
        new_status = BS_LOWER;
        value = dj;
    } else {
        new_status = BS_UPPER;
        value = -dj;
    }
    // Row -1 and the null vectors tell the basis change that no row leaves and there is no pivot
    // column.
    return spx_basis_change(env, spx_view(lp), -1, new_status, j, nullptr, &value, nullptr, nullptr,
                            &lp->dual->pivot_row);
}

// Keeps marked_rows equal to the number of distinct excluded rows, since a row already marked is
// not counted again. The second pass in dual_pivot_retry passes append as false because it is
// walking marked_list at that moment.
void mark_row(DualSimplexState *s, int row, int *count, bool append) {
    if (s->row_marks[row] != kRowExcluded) {
        s->row_marks[row] = kRowExcluded;
        ++s->marked_rows;
    }
    if (append) s->marked_list[(*count)++] = row;
}

}  // namespace

// Refactors the current basis and recomputes the duals and reduced costs from it. Basic values are
// not recomputed here, so callers follow up with refresh_values before they price. A repair is
// reported as success (0), with the phase possibly changed; any other nonzero code is passed on.
int dual_refactor(Environment *env, Problem *lp) {
    SimplexWork *w = lp->work;
    const LpData *d = lp->data;
    int st = spx_refactor_basis(env, lp, &w->markowitz, run_lp(env)->singtol, 1, nullptr);
    const bool repaired = st == SPX_REPAIRED;
    if (repaired) {
        // A repair exchanges basic variables, so the costs and bounds loaded per row no longer
        // fit; both are reloaded before the duals are computed from them.
        dual_reset_reduced_costs(spx_view(lp));
        dual_load_basic_data(lp, d->lb, d->ub);
    } else if (st) {
        return st;
    }
    w->primal_error = w->dual_error = 0.0;
    dual_compute_duals(spx_view(lp), lp->solution->dj, lp->solution->pi);
    // The phase depends on the new reduced costs, so it can be decided only after the duals are
    // computed.
    if (repaired) {
        dual_set_phase(lp, lp->dual->opt_tol, 1);
        spx_progress_init(&lp->dual->progress, env, lp);
    }
    return 0;
}

// Tells how far the basic value of a row is from where it should be and which way it must move.
// The infeasibility may come out negative in phase 2, meaning that the row is within its bounds;
// dual_pivot_retry relies on this to pass over such rows.
void dual_row_infeasibility(const Problem *lp, int row, int *direction, double *infeasibility) {
    const SolutionState *sol = lp->solution;
    const double x = sol->xb[row];
    const double l = sol->basics->basic_lower[row], u = sol->basics->basic_upper[row];
    const int phase = lp->dual->phase;
    const int pos = svec_list_find(&sol->dsb_list, row);
    // In phase 1 the target of each basic value is zero, so the sign alone gives the direction: -3
    // must increase by 3.
    if (phase == 1) {
        *direction = x >= 0.0 ? kDirDecrease : kDirIncrease;
        *infeasibility = std::fabs(x);
        return;
    }
    // For a listed row the sign of the entry picks the bound to measure from, lower for a
    // nonnegative entry and upper for a negative one, whichever side the value lies on. The
    // distance is then never negative.
    if (pos >= 0) {
        if (sol->dsb_list.values[pos] >= 0.0) {
            *infeasibility = std::fabs(l - x);
            *direction = l - x > 0.0 ? kDirIncrease : kDirDecrease;
        } else {
            *infeasibility = std::fabs(x - u);
            *direction = x - u > 0.0 ? kDirDecrease : kDirIncrease;
        }
        return;
    }
    // With bounds 0 and 10, a value of 12 gives decrease and 2, a value of -1 gives increase and
    // 1, and a value of 4 gives decrease and -6, so not infeasible.
    if (x >= l) {
        *direction = kDirDecrease;
        *infeasibility = x - u;
    } else {
        *direction = kDirIncrease;
        *infeasibility = l - x;
    }
}

// Finds the bound at which the leaving variable becomes nonbasic, and in *value the limit handed
// to the ratio test. That limit stays kSpxUnlimited unless the row is listed and moves away from
// the side its entry names.
int dual_leaving_status(const Problem *lp, int row, int direction, double *value) {
    const SolutionState *sol = lp->solution;
    *value = kSpxUnlimited;
    const int pos = svec_list_find(&sol->dsb_list, row);
    if (pos < 0) return direction == kDirIncrease ? BS_LOWER : BS_UPPER;
    const double v = sol->dsb_list.values[pos];
    int status;
    // An entry of 0.3 on a decreasing row gives BS_LOWER with limit 0.3; an entry of -0.3 on an
    // increasing row gives BS_UPPER with limit 0.3.
    if (v >= 0.0) {
        status = BS_LOWER;
        if (direction == kDirDecrease) *value = v;
    } else {
        status = BS_UPPER;
        if (direction == kDirIncrease) *value = -v;
    }
    // Variables from slack_end on go to their lower bound whatever the direction; the limit found
    // above is kept.
    if (sol->head[row] >= lp->data->slack_end) status = BS_LOWER;
    return status;
}

// Returns 0 either with a row or column to work on or with lp->status set. When pricing finds
// nothing, that is believed only after stale data has been renewed, excluded rows are back in play
// and the reduced costs have been checked; only then does it report optimality or unboundedness,
// or move from phase 1 to phase 2.
int dual_choose_leaving(Environment *env, Problem *lp, int *row, int *column) {
    DualSimplexState *s = lp->dual;
    SolutionState *sol = lp->solution;
    LuFactor *f = lp->factor;
    const int m = lp->data->rows;
    *row = *column = -1;

    // Phase 1 can stop early once its objective is below the tolerance summed over the rows: with
    // 1000 rows and opt_tol 1e-6 the threshold is 1e-3. The reduced costs must also pass dual_tol.
    bool skip_pricing = s->phase == 1 && m * s->opt_tol > sol->objval &&
                        dual_costs_feasible(lp, s->dual_tol);
    if (!skip_pricing) {
        // A requested refresh waits while hold is set; the flag stays up, so the request is not
        // lost.
        if (s->refresh && !s->hold) {
            s->refresh = 0;
            if (s->phase == 1)
                spx_row_activity(spx_view(lp), lp->work->row_work);
            else if (sol->itcnt > 0)
                spx_basic_rhs(spx_view(lp));
            spx_basic_values(spx_view(lp));
            dual_pricer_reset(spx_view(lp));
        }
        if (dual_price(spx_view(lp), row, column)) return 0;
    }

    // No candidate left.
    const bool had_updates = f->update_count > 0;
    // Taken before the marks are cleared, because the test for pricing again further down needs to
    // know that rows had been excluded.
    const bool had_marks = s->marked_rows > 0;
    // Values carried through factor updates have drifted, so the end is confirmed on a fresh
    // factorization. With no updates since the last one there is nothing to gain.
    if (!(trusted_records(env, lp) && !had_marks && s->phase == 2) && had_updates) {
        int st = dual_refactor(env, lp);
        if (st) return st;
    }
    // Excluded rows were hidden from pricing, so an empty result says nothing about them until
    // they are admitted again.
    if (had_marks) spx_clear_temp_excluded(lp);

    bool tail = false;
    if (s->phase == 1) {
        if (dual_costs_feasible(lp, s->opt_tol)) {
            tail = true;
        } else {
            // Before phase 1 goes on, the tolerance is adjusted to the residual actually present,
            // since the remaining violation may be no more than numerical error.
            spx_max_residual(lp, &s->opt_tol);
            if (dual_costs_feasible(lp, s->opt_tol)) {
                tail = true;
            } else {
                // With a lower dual_tol other columns can count as infeasible, so the phase 1
                // bounds of all columns are set again, and the basic values follow from them.
                dual_lower_dual_tol(s);
                const SimplexView *view = spx_view(lp);
                for (int j = 0; j < s->cols; ++j) dual_set_phase1_bounds(view, j, s->dual_tol);
                refresh_values(lp);
                spx_max_primal_residual(lp, &s->phase1_price_tol);
                if (dual_price(spx_view(lp), row, column)) return 0;
                tail = true;
            }
        }
    } else if (!(s->perturb.active || lp->work->sing_repairs > 0 ||
                 dual_costs_feasible(lp, s->opt_tol))) {
        // The reduced costs fail although neither a perturbation nor a basis repair accounts for
        // it. Both tolerances are adjusted, and the phase is decided again, so the code below may
        // find itself in phase 1.
        raise_tolerance(lp, &s->opt_tol, &lp->work->raise_count, false);
        spx_basic_rhs(spx_view(lp));
        spx_max_primal_residual(lp, &s->feas_tol);
        dual_set_phase(lp, s->opt_tol, 0);
        refresh_values(lp);
        if (dual_price(spx_view(lp), row, column)) return 0;
        tail = true;
    }
    // Pricing again makes sense only if something changed since it came up empty. A row that
    // appears now is still returned, but the feasibility tolerance is raised first, as the old
    // values had hidden it.
    if (!tail && (had_updates || had_marks)) {
        refresh_values(lp);
        if (dual_price(spx_view(lp), row, column)) {
            raise_tolerance(lp, &s->feas_tol, &lp->work->raise_count, true);
            return 0;
        }
    }

    // Tail: optimal, dual unbounded, or phase 1 over.
    if (s->phase == 2) {
        set_status(lp, SOLSTAT_OPTIMAL, 1, 1);
        return 0;
    }
    // Decides whether the reduced costs now allow phase 2; if the phase is still 1 afterwards, the
    // dual infeasibility is real or due to the tightened tolerance.
    dual_set_phase(lp, s->opt_tol, 0);
    if (s->phase == 1 && phase1_end_proves_nothing(env, lp)) {
        // Going back to the caller's tolerance lets the same reduced costs pass, so the phase can
        // become 2 rather than ending as unbounded.
        s->opt_tol = run_lp(env)->epopt;
        dual_set_phase(lp, s->opt_tol, 0);
    }
    if (s->phase == 1) {
        set_status(lp, SOLSTAT_UNBOUNDED, 0, 0);
        return 0;
    }
    dual_switch_to_se(env, lp);
    // Basic values mean something else in phase 2, so those left from phase 1 cannot be priced.
    refresh_values(lp);
    if (dual_price(spx_view(lp), row, column)) return 0;
    set_status(lp, SOLSTAT_OPTIMAL, 1, 1);
    return 0;
}

// Tries one pivot on the given row: inverse row, ratio test, pivot column, basis change. Without
// forced, a doubtful pivot gives SPX_UNSAFE_PIVOT and leaves the basis as it was; with forced, it
// is carried out. *step is set right after the ratio test, even when the pivot is then refused,
// because dual_pivot_retry ranks refused rows by it.
int dual_pivot_step(Environment *env, Problem *lp, int row, int forced, double infeasibility,
                    int direction, double *step) {
    DualSimplexState *s = lp->dual;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    LuFactor *f = lp->factor;
    RatioTest *rt = s->ratio;
    double limit = kSpxUnlimited;
    const int new_status = dual_leaving_status(lp, row, direction, &limit);

    const bool counting = dual_se_count_now(spx_view(lp)) != 0;
    if (counting) {
        int cnt = 0;
        lu_btran_unit_counted(f, &s->rho, row, &cnt);
        ++s->se->n_btran;
        s->se->btran_work += cnt;
    } else {
        lu_btran_unit_cached(f, &s->rho, row);
    }
    svec_indexed_clear(&s->pivot_row);
    rt->tol = s->dual_tol;
    rt->pivot_tol = 1e-8;
    int work = 0;
    int code;
    if (s->phase == 1) {
        code = dual_ratio_test_p1(rt, spx_view(lp), direction, limit, infeasibility, &s->rho,
                                  &s->pivot_row, counting ? &work : nullptr);
    } else {
        rt->pass_breakpoints = s->long_step != 0 ? 1 : 0;
        code = dual_ratio_test(rt, spx_view(lp), direction, limit, infeasibility, &s->rho,
                               &s->pivot_row, counting ? &work : nullptr);
    }
    if (counting) {
        ++s->se->n_ratio;
        s->se->ratio_work += work;
        s->se->row_nnz += s->rho.length + s->pivot_row.nnz;
    }
    *step = rt->step;
    // Infeasibility is reported through the status with a return of 0, so callers must look at
    // both. dual_pivot_retry checks the finding again before letting it stand.
    if (code == 2) {
        set_status(lp, SOLSTAT_INFEASIBLE, 0, 1);
        return 0;
    }
    // Forcing overrides only the unsafe verdict; other nonzero codes are returned either way.
    if (code == SPX_UNSAFE_PIVOT && !forced) return SPX_UNSAFE_PIVOT;
    if (code && code != SPX_UNSAFE_PIVOT) return code;

    const int j = rt->result_index;
    // Shifted or perturbed costs give an objective that is not the one of the real problem, so it
    // is compared with the limit only when neither is present.
    if (s->phase == 2 && !forced && run_lp(env)->spx_early_accept > 0 &&
        lp_tolerances_still_met(env, lp) && s->perturb.shift_count == 0 && !s->perturb.active) {
        // The objective after the step grows by the ratio test's objective change (shrinks
        // when maximising), as the basis change books it; the step itself is a dual step
        // length, in other units.
        const double predicted = lp->data->objsen * rt->objective_change + sol->objval;
        // Multiplying by objsen puts both senses in minimising form: with objsen -1, objval 100
        // and a change of 5, predicted is 95 and -95 is compared with objlim. On success objval
        // holds the prediction although the basis is unchanged.
        if (lp->data->objsen * predicted > w->objlim) {
            sol->objval = predicted;
            return 0;
        }
    }
    IndexedVector *alpha = nullptr;
    if (j >= 0) {
        spx_ftran_entering(spx_view(lp), j, &s->rho, &s->pivot_row);
        alpha = &w->row_vector;
        if (!forced) {
            w->last_leave_slot = row;
            w->last_enter = j;
            int st = 0;
            spx_check_pivot(lp, std::fabs(alpha->values[row]), 0, &st);
            if (st == SPX_UNSAFE_PIVOT) return SPX_UNSAFE_PIVOT;
            // An absolute floor on top of spx_check_pivot: a pivot element of 5e-9 is refused
            // whatever that check says.
            if (std::fabs(alpha->values[row]) < 1e-8) return SPX_UNSAFE_PIVOT;
        } else if (alpha->values[row] == 0.0) {
            // A forced pivot cannot divide by zero, so a tiny element stands in, and it is added
            // to the index list when one is kept (nnz not negative), so that sparse loops see it.
            alpha->values[row] = 1e-13;
            if (alpha->nnz >= 0) alpha->indices[alpha->nnz++] = row;
        }
    }
    PackedVector *flips = nullptr;
    if (s->phase == 2) {
        spx_ratio_copy_flips(rt, &s->flips);
        // Without the long step no breakpoints are passed, so there are no bound flips to apply;
        // the list is emptied rather than left with old entries.
        if (!rt->pass_breakpoints) s->flips.length = 0;
        flips = &s->flips;
    }
    return spx_basis_change(env, spx_view(lp), row, new_status, j, flips, &rt->objective_change,
                            alpha, &s->rho, &s->pivot_row);
}

// Tries the priced row and then further candidates until a pivot is accepted. If all are refused
// it improves the numerics step by step: a higher Markowitz threshold, a second pass without the
// shift limit, a refactorization, removal of the perturbation, and finally a forced pivot on the
// best row seen. Returning SPX_UNSAFE_PIVOT makes dual_iteration price again. Every exit restores
// the shift limit saved at entry.
int dual_pivot_retry(Environment *env, Problem *lp, int row, int column) {
    DualSimplexState *s = lp->dual;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    Perturbation *pb = &s->perturb;
    const int saved_limit = pb->shift_limit;
    int n = s->retry_limit > 0 ? s->retry_limit : 5;
    double best_w = -1.0;
    int best = -1, listed = 0, last_row = row;
    bool good = false, second = false;
    double step = 0.0;
    int result = 0, dir = kDirDecrease;
    double inf = 0.0;

    if (row < 0) {
        if (column < 0) return 0;
        result = move_column(env, lp, column);
        pb->shift_limit = saved_limit;
        return result;
    }
    for (;;) {
        int cand = second ? (listed > 0 ? s->marked_list[0] : -1) : row;
        int tried = 0, next = 1;
        while (cand >= 0) {
            last_row = cand;
            sol->diverging = sol->head[cand];
            dual_row_infeasibility(lp, cand, &dir, &inf);
            // An infeasibility no larger than the known primal error may be pure noise, so no
            // pivot is spent on such a row; this also skips negative values.
            if (inf > w->primal_error) {
                result = dual_pivot_step(env, lp, cand, 0, inf, dir, &step);
                if (result != SPX_UNSAFE_PIVOT) goto after_step;
            }
            // Excludes the row so that the next dual_price call offers a different one, and lists
            // it for a possible second pass.
            mark_row(s, cand, &listed, !second);
            const RatioTest *rt = s->ratio;
            if (rt->result_index >= 0) {
                const double F = std::fabs(s->pivot_row.values[rt->result_index]);
                const double ma = spx_ratio_max_alpha(rt);
                const double G = ma > 0.0 ? F / ma : 0.0;
                // F is the size of the pivot element and G its share of the largest one in the
                // row. F = 1e-3 against a maximum of 50 gives G = 2e-5, an acceptable pivot; F =
                // 2e-9 fails.
                if (F >= 1e-8 && G >= 1e-8) {
                    // The first acceptable row displaces any earlier choice, whatever best_w
                    // holds, since that was a ratio and not a step. Among acceptable rows the
                    // longest step wins, otherwise the largest G.
                    if (!good || step > best_w) {
                        good = true;
                        best_w = step;
                        best = cand;
                    }
                } else if (!good && G > best_w) {
                    best_w = G;
                    best = cand;
                }
            } else if (!good && best_w < 0.0) {
                best_w = 0.0;
                best = cand;
            }
            // Tested before the next pricing call, so at most n rows are tried in a pass.
            if (++tried >= n) break;
            if (second) {
                cand = next < listed ? s->marked_list[next++] : -1;
            } else {
                int col = -1;
                dual_price(spx_view(lp), &cand, &col);
                if (cand < 0 && col >= 0) {
                    result = move_column(env, lp, col);
                    goto after_step;
                }
            }
        }
        // Markowitz raise.
        if (w->markowitz < 0.1) {
            const double old = w->markowitz;
            spx_raise_markowitz(&w->markowitz);
            // Only a noticeable change is announced and invalidates the pricing weights: 0.01 to
            // 0.015 passes silently.
            if (std::fabs(w->markowitz - old) > 0.01) {
                if (run_lp(env)->simdisplay)
                    msg_print(env->chan_warning, "Markowitz threshold set to %g\n", w->markowitz);
                if (s->weights) spx_weights_invalidate(s->weights);
            }
        }
        // Acceptable pivots were refused while the shift allowance was used up, so the listed rows
        // are unmarked and tried once more with the limit lifted. The second flag prevents a third
        // pass.
        if (good && !second && pb->shifting && pb->shift_count >= pb->shift_limit) {
            for (int k = 0; k < listed; ++k) {
                if (s->row_marks[s->marked_list[k]] == kRowExcluded) {
                    s->row_marks[s->marked_list[k]] = 0;
                    --s->marked_rows;
                }
            }
            pb->shift_limit = kNoShiftLimit;
            n = listed;
            second = true;
            continue;
        }
        break;
    }
    pb->shift_limit = saved_limit;
    // Inaccurate factors may be the reason for the refusals, so when a refactorization is due, the
    // row is chosen afresh from new values instead of forcing a pivot.
    if (spx_refactor_decision(env, lp)) {
        int st = dual_refactor(env, lp);
        if (st) return st;
        refresh_values(lp);
        return SPX_UNSAFE_PIVOT;
    }
    if (s->phase == 2 && sol->itcnt > w->shift_removal_iter && (pb->active || pb->shift_count) &&
        !dual_costs_feasible(lp, s->opt_tol)) {
        // Back to the true costs: the basic costs, duals and reduced costs follow them.
        spx_unperturb_dual(pb, env, lp);
        dual_reset_reduced_costs(spx_view(lp));
        dual_load_basic_data(lp, lp->data->lb, lp->data->ub);
        dual_compute_duals(spx_view(lp), sol->dj, sol->pi);
        dual_set_phase(lp, s->opt_tol, 0);
        if (s->phase == 1) {
            // Keeps this branch closed until itcnt has advanced, so the perturbation is not
            // removed repeatedly at the same iteration.
            w->shift_removal_iter = sol->itcnt;
            return SPX_UNSAFE_PIVOT;
        }
    }
    if (best < 0) return SPX_UNSAFE_PIVOT;
    last_row = best;
    // The last row tried need not be the best one, and the costs or phase may have changed, so
    // direction and infeasibility are computed again.
    dual_row_infeasibility(lp, best, &dir, &inf);
    result = dual_pivot_step(env, lp, best, 1, inf, dir, &step);

after_step:
    pb->shift_limit = saved_limit;
    if (lp->status != SOLSTAT_INFEASIBLE) return result;

    // Re-check of an infeasibility found by the ratio test.
    if (s->phase == 2 && run_lp(env)->spx_early_accept && w->primal_error <= s->feas_tol &&
        inf >= 0.0005)
        return 0;
    // The status must be cleared, since dual_iteration would otherwise stop on a finding that is
    // still being tested.
    set_status(lp, SOLSTAT_NONE, 0, 0);
    if (lp->factor->update_count > 0) {
        int st = dual_refactor(env, lp);
        if (st) return st;
        refresh_values(lp);
    }
    if (s->phase == 1) {
        const double t0 = s->phase1_price_tol;
        ++w->phase1_raise_count;
        spx_max_primal_residual(lp, &s->phase1_price_tol);
        // From the third raise on, a gain of at most 1e-10 is replaced by doubling the old
        // tolerance, so repeated rechecks make real progress.
        if (w->phase1_raise_count > 2 && s->phase1_price_tol - t0 <= 1e-10)
            s->phase1_price_tol = 2.0 * t0;
    }
    dual_set_phase(lp, s->opt_tol, 0);
    // A return to phase 1 voids a phase 2 finding, so the row is chosen again under the phase 1
    // rules.
    if (s->phase == 1) return SPX_UNSAFE_PIVOT;
    spx_max_primal_residual(lp, &s->feas_tol);
    refresh_values(lp);
    dual_row_infeasibility(lp, last_row, &dir, &inf);
    // An infeasibility within what rounding can make of the row's basic value proves nothing,
    // and its Farkas certificate would not either: the tolerance takes it in, so the row is
    // no longer priced as infeasible.
    if (inf > 0.9999999999 * s->feas_tol) {
        const double rounding = basic_value_rounding(lp);
        // A violation beyond both tolerance and rounding is tested by a second ratio test on fresh
        // values; if that finds infeasibility again, the status stands.
        if (inf > rounding) return dual_pivot_step(env, lp, last_row, 0, inf, dir, &step);
        // Set slightly above the estimate so that the row, whose infeasibility is at most that
        // estimate, falls inside the tolerance.
        s->feas_tol = std::max(s->feas_tol, 1.0000000001 * rounding);
    }
    return SPX_UNSAFE_PIVOT;
}

// Repeats selection and pivoting until a step succeeds, a status is set or an error occurs. A
// return of 0 therefore does not mean the basis changed; callers must look at lp->status as well.
int dual_iteration(Environment *env, Problem *lp) {
    int st;
    do {
        int row = -1, column = -1;
        st = dual_choose_leaving(env, lp, &row, &column);
        if (st || lp->status) return st;
        st = dual_pivot_retry(env, lp, row, column);
    } while (st == SPX_UNSAFE_PIVOT);
    return st;
}
