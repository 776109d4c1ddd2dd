// One iteration of the primal simplex and the phase logic around it: the composite phase-1
// costs and bounds, the duals and reduced costs, the choice of the entering column with the
// decision at the end of a phase, the pivot with its retry over other candidates, and the
// basis change with its incremental updates.
#include <algorithm>
#include <cmath>
#include <limits>

#include "env/channels.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/indexed_list.h"
#include "linalg/simplex_code.h"
#include "simplex/lu_refactor.h"
#include "linalg/lu_solve.h"
#include "linalg/lu_update.h"
#include "simplex/row_matrix.h"
#include "model/model.h"
#include "model/svec_matrix.h"
#include "simplex/perturbation.h"
#include "simplex/primal_measures.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

// Stored reduced cost of a column the pivot retry set aside.
constexpr double kSetAsideDj = 1e37;

void set_status(Problem *lp, int status, int primal_feasible, int dual_feasible) {
    lp->status = status;
    lp->solution->primal_feasible = primal_feasible;
    lp->solution->dual_feasible = dual_feasible;
}

// Working bounds of column j (slacks from zero upward, artificial slacks fixed at zero).
void working_bounds(const Problem *lp, int j, double *lo, double *up) {
    const LpData *d = lp->data;
    const PrimalSimplexState *s = lp->primal;
    if (j < d->range_end) {
        *lo = s->work_lb[j];
        *up = s->work_ub[j];
    } else {
        *lo = 0.0;
        *up = j < d->slack_end ? kInfBound : 0.0;
    }
}

// Violation of a basic value x of column j beyond its working bounds (0 inside).
double violation(const Problem *lp, int j, double x) {
    double lo, up;
    working_bounds(lp, j, &lo, &up);
    if (lo > -kInfBound && x < lo) return lo - x;
    if (up < kInfBound && x > up) return x - up;
    return 0.0;
}

// Adds |a_j| * v to y (v >= 0) for any column j of the space.
void column_abs_axpy(const LpData *d, int j, double v, double *y) {
    if (j < d->range_end) {
        const int *ind = d->matind + d->matbeg[j];
        const double *val = d->matval + d->matbeg[j];
        for (int k = 0, n = d->matcnt[j]; k < n; ++k) y[ind[k]] += v * std::fabs(val[k]);
    } else {
        y[d->slack_row[j - d->range_end]] += v;
    }
}

// Basic values come from x_B = B^-1 (b - N x_N). Along row r of B^-1 (rho) they carry a
// rounding error of the order of eps * sum_k |rho_k| * (|b_k| + sum_j |a_kj x_j|): when the
// basis holds values far larger than the tolerance (a point far out on an unbounded ray), a
// basic variable of a dependent row, which no pivot can move, sits outside its bounds by
// that much alone. Returns true when every basic violation above tol lies within a few
// units of that error, with the largest violation in *worst. Only a handful of rows is
// looked at: more violated rows than that are taken as a real infeasibility.
bool violations_within_rounding(Problem *lp, double tol, double *worst) {
    constexpr int kMaxRows = 8;
    constexpr double kUnits = 8.0 * std::numeric_limits<double>::epsilon();
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const int m = d->rows;
    int rows[kMaxRows], count = 0;
    *worst = 0.0;
    for (int i = 0; i < m; ++i) {
        const double v = violation(lp, sol->head[i], sol->xb[i]);
        if (v <= tol) continue;
        if (count == kMaxRows) return false;
        rows[count++] = i;
        *worst = std::max(*worst, v);
    }
    if (count == 0) return false;
    double *mag = alloc_array<double>((size_t)m * 3);
    if (!mag) return false;
    double *unit = mag + m, *rho = mag + 2 * m;
    const double *b = lp->primal->work_rhs;
    for (int k = 0; k < m; ++k) mag[k] = std::fabs(b[k]);
    for (int j = 0; j < d->slack_end; ++j) {
        if (sol->cstat[j] == BS_BASIC) continue;
        const double v = std::fabs(primal_column_value(lp, j));
        if (v != 0.0) column_abs_axpy(d, j, v, mag);
    }
    for (int i = 0; i < m; ++i)
        if (sol->xb[i] != 0.0) column_abs_axpy(d, sol->head[i], std::fabs(sol->xb[i]), mag);
    std::fill(unit, unit + m, 0.0);
    bool within = true;
    for (int c = 0; c < count && within; ++c) {
        const int r = rows[c];
        unit[r] = 1.0;
        lu_btran_dense(lp->factor, rho, unit);
        unit[r] = 0.0;
        double level = 0.0;
        for (int k = 0; k < m; ++k) level += std::fabs(rho[k]) * mag[k];
        within = violation(lp, sol->head[r], sol->xb[r]) <= kUnits * level;
    }
    mem_free(&mag);
    return within;
}

void clear_retry_marks(Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    int *flags = lp->work->col_flags;
    for (int k = 0; k < s->rejected; ++k)
        if (flags[s->cand_list[k]] == CF_TEMP_EXCLUDED) flags[s->cand_list[k]] = CF_PRICED;
    primal_pricer_notify(spx_view(lp), s->rejected, s->cand_list);
    s->rejected = 0;
}

void basic_values(Problem *lp) { primal_basic_values(lp); }

// Reloads the phase-1 data of row i, listing a change of its basic cost in the state's
// cost-change vector.
inline void reload_phase1_row(Problem *lp, int i) {
    double *cb = sol_basic_cost(lp->solution);
    PackedVector *change = &lp->primal->cost_change;
    const double old = cb[i];
    primal_load_phase1_row(lp, i);
    if (cb[i] != old) {
        change->indices[change->length] = i;
        change->values[change->length++] = cb[i] - old;
    }
}

// Reloads the phase-1 data of the rows of alpha and of row r (-1 for none), collecting the
// basic cost changes in the state's cost-change vector; true when a basic cost changed.
// Flattened: the per-row load is inlined into the loop over the pivot column.
[[gnu::flatten]] bool reload_phase1_rows(Problem *lp, const IndexedVector *alpha, int r) {
    lp->primal->cost_change.length = 0;
    if (alpha->nnz >= 0)
        for (int t = 0; t < alpha->nnz; ++t) reload_phase1_row(lp, alpha->indices[t]);
    else
        for (int i = 0; i < alpha->dim; ++i) reload_phase1_row(lp, i);
    if (r >= 0) reload_phase1_row(lp, r);
    return lp->primal->cost_change.length > 0;
}

// After a phase-1 step: only the rows the ratio test passed or reached can have changed
// sides, so only they (and row r) are reloaded. A step below minus ten tolerances may have
// pushed any row of the column out, and then all are.
[[gnu::flatten]] bool reload_passed_rows(Problem *lp, const IndexedVector *alpha, int r) {
    const RatioTest *rt = lp->primal->ratio;
    if (rt->primal_passed < 0 || rt->step < -10.0 * rt->tol) return reload_phase1_rows(lp, alpha, r);
    lp->primal->cost_change.length = 0;
    for (int t = 0; t < rt->primal_passed; ++t) reload_phase1_row(lp, rt->cand_index[rt->list[t]]);
    if (r >= 0) reload_phase1_row(lp, r);
    return lp->primal->cost_change.length > 0;
}

// The duals and reduced costs follow a change of the phase-1 basic costs: the duals move by
// B^-T (change) and the stored reduced costs of the nonbasic columns by the row-copy product,
// which carries the at-upper negation of the stored form.
void update_phase1_duals(Problem *lp) {
    PrimalSimplexState *s = lp->primal;
    SolutionState *sol = lp->solution;
    if (3 * s->cost_change.length > lp->data->rows) {
        primal_compute_duals(lp);
        return;
    }
    PackedVector *dpi = &s->rho;
    lu_btran_sparse(lp->factor, dpi, &s->cost_change);
    for (int k = 0; k < dpi->length; ++k) sol->pi[dpi->indices[k]] += dpi->values[k];
    if (primal_kind_is_partial(s->pricing_kind)) {
        // The partial pricer computes the reduced costs it needs from the duals.
        s->part_refresh = 1;
        dpi->length = 0;
        return;
    }
    IndexedVector *row = &s->pivot_row;
    svec_indexed_clear(row);
    rowmat_pivot_row(row, dpi, lp->rowmat, sol->cstat, nullptr);
    const int end = lp->data->slack_end;
    if (row->nnz >= 0) {
        for (int t = 0; t < row->nnz; ++t) {
            const int j = row->indices[t];
            if (j < end && sol->cstat[j] != BS_BASIC) sol->dj[j] += row->values[j];
        }
        primal_pricer_notify(spx_view(lp), row->nnz, row->indices);
    } else {
        for (int j = 0; j < end; ++j)
            if (sol->cstat[j] != BS_BASIC) sol->dj[j] += row->values[j];
        primal_prices_stale(spx_view(lp));
    }
    svec_indexed_clear(row);
    dpi->length = 0;
}

// After the factor was rebuilt: basic values, phase data, duals and reduced costs afresh.
void after_refactor(Problem *lp, int initial) {
    clear_retry_marks(lp);
    basic_values(lp);
    primal_set_phase(lp, lp->primal->feas_tol, initial);
}

// After a routine refactorisation on the way: basic values, duals and reduced costs afresh,
// with the phase and its basic data as they were. Only pricing that finds no candidate, an
// unbounded ray under verification, a lost feasibility found by the pivot retry or a repaired
// singular basis decide the phase again. In phase 1, the rows of a step's column alpha (row r
// among them) first take their phase-1 data from the fresh basic values; NULL for none.
void refresh_after_refactor(Problem *lp, const IndexedVector *alpha = nullptr, int r = -1) {
    clear_retry_marks(lp);
    basic_values(lp);
    if (alpha && lp->primal->phase == 1) reload_phase1_rows(lp, alpha, r);
    primal_compute_duals(lp);
    lp->solution->objval = primal_phase_objective(lp);
}

}  // namespace

// ---- Basic values over the working data ----

double primal_column_value(const Problem *lp, int j) {
    return spx_column_value_within(spx_view(lp), j, lp->primal->work_lb, lp->primal->work_ub);
}

void primal_basic_rhs(Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    double *y = lp->work->row_work;
    std::copy(lp->primal->work_rhs, lp->primal->work_rhs + d->rows, y);
    for (int j = 0, n = d->slack_end; j < n; ++j) {
        if (sol->cstat[j] == BS_BASIC) continue;
        const double v = primal_column_value(lp, j);
        if (v != 0.0) spx_column_axpy(d, j, -v, y);
    }
}

void primal_basic_values(Problem *lp) {
    primal_basic_rhs(lp);
    spx_basic_values(spx_view(lp));
    lp->primal->values_moved = 0;
}

// ---- Phase data ----

void primal_load_basic_data(Problem *lp) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    PrimalSimplexState *s = lp->primal;
    double *cb = sol_basic_cost(sol), *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        cb[i] = j < s->cols ? s->cost[j] : 0.0;
        working_bounds(lp, j, &lo[i], &up[i]);
    }
    // A dual superbasic row keeps its reduced cost through its basic cost.
    for (int k = 0; k < sol->dsb_list.length; ++k) cb[sol->dsb_list.items[k]] -= sol->dsb_list.values[k];
    s->phase = 2;
    spx_note_phase(lp);
}

void primal_load_phase1_row(Problem *lp, int i) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const PrimalSimplexState *s = lp->primal;
    double *cb = sol_basic_cost(sol), *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    const int j = sol->head[i];
    const double x = sol->xb[i], tol = s->bound_tol;
    lo[i] = -kInfBound;
    up[i] = kInfBound;
    if (j >= d->range_end) {
        if (x < -tol) {
            cb[i] = -1.0;
            up[i] = 0.0;
        } else {
            cb[i] = j < d->slack_end ? 0.0 : 1.0;
            lo[i] = 0.0;
        }
        return;
    }
    const double wl = s->work_lb[j], wu = s->work_ub[j];
    if (wl > -kInfBound && x < wl - tol) {
        cb[i] = -1.0;
        up[i] = wl;
    } else if (wu < kInfBound && x > wu + tol) {
        cb[i] = 1.0;
        lo[i] = wu;
    } else {
        cb[i] = 0.0;
        lo[i] = wl;
        up[i] = wu;
    }
}

int primal_is_feasible(const Problem *lp, double tol) {
    const SolutionState *sol = lp->solution;
    for (int i = 0; i < lp->data->rows; ++i)
        if (violation(lp, sol->head[i], sol->xb[i]) > tol) return 0;
    return 1;
}

double primal_phase_objective(Problem *lp) {
    const SolutionState *sol = lp->solution;
    if (lp->primal->phase == 1) {
        double sum = 0.0;
        for (int i = 0; i < lp->data->rows; ++i) sum += violation(lp, sol->head[i], sol->xb[i]);
        return sum;
    }
    return primal_infeas_sum(lp, 1, PRIMAL_MEASURE_OBJECTIVE);
}

double primal_fresh_dj(const SimplexView *view, int j) {
    const PrimalSimplexState *s = view->primal;
    const SolutionState *sol = view->solution;
    const double *c = s->phase == 1 ? s->zero_cost : s->cost;
    const double r = c[j] - spx_column_dot(view->data, j, sol->pi);
    return sol->cstat[j] == BS_UPPER ? -r : r;
}

void primal_dense_duals(Problem *lp) {
    SolutionState *sol = lp->solution;
    lu_btran_dense(lp->factor, sol->pi, sol_basic_cost(sol));
    sol->basics->duals_stale = 0;
}

void primal_compute_duals(Problem *lp) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    PrimalSimplexState *s = lp->primal;
    primal_dense_duals(lp);
    if (primal_kind_is_partial(s->pricing_kind)) {
        // Every reader under partial pricing computes the reduced costs of the columns it
        // looks at from these duals; a pass over all columns here would be thrown away.
        s->part_refresh = 1;
    } else {
        const int *st = sol->cstat;
        for (int j = 0; j < d->slack_end; ++j)
            sol->dj[j] = st[j] == BS_BASIC ? 0.0 : primal_fresh_dj(spx_view(lp), j);
    }
    s->dj_marker = 0;
    s->prices_stale = 1;
}

void primal_set_phase(Problem *lp, double tol, int initial) {
    PrimalSimplexState *s = lp->primal;
    if (primal_is_feasible(lp, tol)) {
        primal_load_basic_data(lp);
    } else {
        if (s->phase == 2 && !initial) {
            ++s->feas_losses;
            spx_tol_decrease(&s->bound_tol_base);
            s->bound_tol = s->bound_tol_base;
        }
        if (s->phase != 1) s->reload_mark = HUGE_VAL;
        s->phase = 1;
        spx_note_phase(lp);
        for (int i = 0; i < lp->data->rows; ++i) primal_load_phase1_row(lp, i);
    }
    // Every phase decision lets the partial pricer's list grow back to its first size.
    s->target = s->initial_target;
    primal_compute_duals(lp);
    lp->solution->objval = primal_phase_objective(lp);
}

// ---- Factor ----

int primal_refactor(Environment *env, Problem *lp) {
    SimplexWork *w = lp->work;
    const int st = spx_refactor_basis(env, lp, &w->markowitz, w->singtol, 1, nullptr);
    if (st && st != SPX_REPAIRED) return st;
    w->primal_error = w->dual_error = 0.0;
    if (st != SPX_REPAIRED) {
        refresh_after_refactor(lp);
        return 0;
    }
    after_refactor(lp, 1);
    spx_progress_mark(&lp->primal->progress, lp);
    return 0;
}

int primal_prepare(Environment *env, Problem *lp) {
    SimplexWork *w = lp->work;
    // A factor that no iteration has updated since it was made (or carried over with an
    // advanced start) still describes the basis: only a missing or updated one is refactored.
    const bool iterated = lp->solution->itcnt > 0;
    if (!lp_has_factor(lp) || (iterated && lp->factor->update_count > 0)) {
        const int st = spx_refactor_basis(env, lp, &w->markowitz, w->singtol, iterated ? 1 : 0,
                                          nullptr);
        if (st && st != SPX_REPAIRED) return st;
        w->primal_error = w->dual_error = 0.0;
    }
    after_refactor(lp, 1);
    lp->primal->reload_mark = HUGE_VAL;
    primal_switch_to_devex(env, lp);
    return 0;
}

// ---- Entering column ----

void primal_entering_direction(const Problem *lp, int q, int *direction, double *dj) {
    const double d = lp->solution->dj[q];
    const int st = lp->solution->cstat[q];
    if (st == BS_FREE && d > 0.0) {
        *direction = kDirDecrease;
        *dj = -d;
    } else {
        *direction = st == BS_UPPER ? kDirDecrease : kDirIncrease;
        *dj = d;
    }
}

double primal_entering_range(const Problem *lp, int q, int direction) {
    double lo, up;
    working_bounds(lp, q, &lo, &up);
    const SolutionState *sol = lp->solution;
    if (sol->cstat[q] == BS_FREE) {
        const int p = svec_list_find(&sol->psb_list, q);
        const double v = p >= 0 ? sol->psb_list.values[p] : 0.0;
        if (direction == kDirIncrease) return up < kInfBound ? up - v : kSpxUnlimited;
        return lo > -kInfBound ? v - lo : kSpxUnlimited;
    }
    if (lo > -kInfBound && up < kInfBound) return up - lo;
    return kSpxUnlimited;
}

namespace {

// Raises tolerance t from a residual measure; after more than two raises that moved it by no
// more than 1e-10, the old value is widened one step instead.
void raise_from_residual(Problem *lp, double *t, int *count, bool primal_residual) {
    const double old = *t;
    if (primal_residual)
        spx_max_primal_residual(lp, t);
    else
        spx_max_residual(lp, t);
    if (++*count > 2 && *t - old <= 1e-10) {
        *t = old;
        spx_tol_increase(t);
    }
}

double pricing_tol(const PrimalSimplexState *s) { return s->phase == 1 ? s->phase1_opt_tol : s->opt_tol; }

// The pricing decision of one iteration: a column, or -1 with the status set when the phase
// ends in optimality or infeasibility, or with *err set. Before a phase is declared over, the
// tolerances are checked against the residuals of a fresh factor.
int choose_entering(Environment *env, Problem *lp, int *err) {
    PrimalSimplexState *s = lp->primal;
    SimplexWork *w = lp->work;
    *err = 0;
    if (s->dj_marker == kPrimalRefresh) primal_compute_duals(lp);
    const double ref = s->phase == 1 ? lp->data->rows * s->feas_tol : 0.0;
    const bool nearly_feasible = s->phase == 1 && ref > lp->solution->objval &&
                                 primal_is_feasible(lp, s->bound_tol);
    int q = -1;
    // A phase-1 basis this close to feasible skips pricing but not the checks below.
    if (!nearly_feasible) {
        q = primal_price(spx_view(lp), pricing_tol(s));
        if (q >= 0) return q;
    }
    {
        bool refactored = false, cleared = false, fresh_values = false;
        // The fresh factor is skipped only for accepted tolerances in phase 2 with no column
        // held out by the pivot retry.
        const bool trusted = run_lp(env)->spx_early_accept &&
                             lp_tolerances_still_met(env, lp) && s->rejected == 0 &&
                             s->phase != 1;
        if (!trusted && lp->factor->update_count > 0) {
            *err = primal_refactor(env, lp);
            if (*err) return -1;
            refactored = fresh_values = true;
        } else if (!trusted && s->values_moved) {
            // Bound flips leave the factor as it is but move the basic values by FTRAN
            // columns whose small entries the solve drops; times a long flip those entries
            // are not small. The verdict is taken on values computed afresh.
            basic_values(lp);
            fresh_values = true;
        }
        if (s->rejected) {
            clear_retry_marks(lp);
            cleared = true;
        }
        if (s->phase == 2) {
            if (!lp_is_perturbed(lp) && w->sing_repairs == 0 &&
                !primal_is_feasible(lp, s->feas_tol)) {
                if (!fresh_values) basic_values(lp);
                raise_from_residual(lp, &s->feas_tol, &w->raise_count, true);
                spx_max_residual(lp, &s->opt_tol);
                primal_set_phase(lp, s->feas_tol, 0);
                q = primal_price(spx_view(lp), pricing_tol(s));
                if (q >= 0) return q;
            } else if (refactored || cleared) {
                primal_compute_duals(lp);
                q = primal_price(spx_view(lp), pricing_tol(s));
                if (q >= 0) {
                    // A candidate that the fresh factor brings back: the reduced costs carry
                    // errors of this size, so the tolerance follows them.
                    raise_from_residual(lp, &s->opt_tol, &w->raise_count, false);
                    return q;
                }
            }
        } else if (!primal_is_feasible(lp, s->feas_tol)) {
            if (!fresh_values) basic_values(lp);
            spx_max_primal_residual(lp, &s->feas_tol);
            // The reload below tightens the bound tolerance and prices the phase-1 problem
            // again. Repeated without the infeasibility going down, it only finds basic values
            // that sit outside a bound by rounding: on large values each such pivot moves by
            // an ulp and the next reload undoes it, so the run swaps two columns forever. A
            // further reload is taken only after the infeasibility fell since the last one.
            const double infeas = primal_phase_objective(lp), mark = s->reload_mark;
            const bool fell = mark == HUGE_VAL || infeas < mark - 1e-12 * std::max(1.0, mark);
            if (!primal_is_feasible(lp, s->feas_tol) && fell) {
                s->reload_mark = infeas;
                spx_tol_decrease(&s->bound_tol);
                for (int i = 0; i < lp->data->rows; ++i) primal_load_phase1_row(lp, i);
                primal_compute_duals(lp);
                spx_max_residual(lp, &s->phase1_opt_tol);
                q = primal_price(spx_view(lp), pricing_tol(s));
                if (q >= 0) return q;
            }
        }
    }
    // Decision.
    if (s->phase == 2) {
        set_status(lp, SOLSTAT_OPTIMAL, 1, 1);
        return -1;
    }
    primal_set_phase(lp, s->feas_tol, 0);
    // A basis within the caller's feasibility tolerance is feasible, also when the working
    // tolerance was tightened below it as shifts were removed.
    const double eprhs = run_lp(env)->eprhs;
    if (s->phase == 1 && s->feas_tol < eprhs && primal_is_feasible(lp, eprhs))
        primal_set_phase(lp, eprhs, 0);
    // Violations no larger than the rounding of the basic values prove nothing: the
    // tolerance is raised to them and the run goes on in phase 2.
    double rounding = 0.0;
    if (s->phase == 1 && violations_within_rounding(lp, s->feas_tol, &rounding)) {
        s->feas_tol = rounding;
        primal_set_phase(lp, rounding, 0);
    }
    if (s->phase == 1) {
        set_status(lp, SOLSTAT_INFEASIBLE, 0, 0);
        return -1;
    }
    if (primal_switch_to_devex(env, lp)) primal_compute_duals(lp);
    q = primal_price(spx_view(lp), pricing_tol(s));
    if (q < 0) set_status(lp, SOLSTAT_OPTIMAL, 1, 1);
    return q;
}

// The basis change after a ratio test on entering column q with alpha = B^-1 a_q.
int apply_step(Environment *env, Problem *lp, int q, int direction, double dj) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    PrimalSimplexState *s = lp->primal;
    RatioTest *rt = s->ratio;
    IndexedVector *alpha = &w->row_vector;
    const int r = rt->result_index;
    const double theta = rt->step;
    const double delta = direction == kDirIncrease ? theta : -theta;
    const int sq = sol->cstat[q];
    const double vq = primal_column_value(lp, q);

    // Basic values move along the edge.
    if (delta != 0.0) {
        double *xb = sol->xb;
        const double *av = alpha->values;
        if (alpha->nnz >= 0) {
            const int *idx = alpha->indices;
            for (int t = 0, nnz = alpha->nnz; t < nnz; ++t) xb[idx[t]] -= delta * av[idx[t]];
        } else {
            for (int i = 0, dim = alpha->dim; i < dim; ++i) xb[i] -= delta * av[i];
        }
    }
    if (s->phase == 2) sol->objval += d->objsen * dj * theta;
    // Phase 1 follows the infeasibility sum by the ratio test's change along the piecewise
    // linear path; an increase or a negative sum means the estimate is off: measure it.
    bool measure_phase1 = false;
    if (s->phase == 1) {
        sol->objval += rt->objective_change;
        measure_phase1 = !(rt->objective_change <= 1e-6) || sol->objval < 0.0;
    }
    w->last_enter = q;
    w->last_leave_slot = r;

    if (r < 0) {
        // q reaches its other bound and stays nonbasic; the duals do not change.
        w->last_leave = -1;
        if (delta != 0.0) s->values_moved = 1;
        const int ns = rt->leaving_status;
        if (ns == BS_FREE) {
            const int p = svec_list_find(&sol->psb_list, q);
            if (p >= 0) sol->psb_list.values[p] = vq + delta;
        } else {
            // The row copy holds a column negated exactly while it sits at its upper bound:
            // a superbasic column reaching that bound changes sign as a flip from below does.
            if ((sq == BS_UPPER) != (ns == BS_UPPER)) rowmat_negate_column(spx_view(lp), q);
            svec_list_remove(&sol->psb_list, q);
            if (sq != ns) sol->dj[q] = -sol->dj[q];
            sol->cstat[q] = ns;
        }
        primal_pricer_notify(spx_view(lp), 1, &q);
        if (primal_kind_is_partial(s->pricing_kind)) {
            // The duals stand: the listed prices stay valid, less the flipped column's.
            if (w->col_flags[q] == CF_LISTED) w->col_flags[q] = CF_PRICED;
            s->part_refresh = 0;
        }
        if (s->phase == 1 && reload_passed_rows(lp, alpha, -1))
            update_phase1_duals(lp);
        if (measure_phase1 && s->phase == 1) sol->objval = primal_phase_objective(lp);
        lp->factor->spike.length = 0;
        return 0;
    }

    const int p = sol->head[r];
    w->last_leave = p;
    // Row r of the inverse and the pivot row, before the statuses change. The cached form
    // keeps e_r^T U^-1, which the factor update right after needs for the same row.
    PackedVector *rho = &s->rho;
    lu_btran_unit_cached(lp->factor, rho, r);
    // Partial pricing keeps only the duals current and needs no pivot row; the other
    // pricers update every reduced cost along it.
    const bool partial = primal_kind_is_partial(s->pricing_kind);
    IndexedVector *prow = &s->pivot_row;
    svec_indexed_clear(prow);
    if (!partial) rowmat_pivot_row(prow, rho, lp->rowmat, sol->cstat, nullptr);
    const double ar = alpha->values[r];
    double pq = q < prow->dim ? prow->values[q] : 0.0;
    if (pq == 0.0) pq = -(sq == BS_UPPER ? -ar : ar);
    const double theta_d = -sol->dj[q] / pq;
    // Rounding the pivot leaves in the reduced costs and the basic values, until the next
    // refactorisation clears both estimates.
    w->dual_error += std::fabs(theta_d * ar) * 1e-13;
    w->primal_error += std::fabs(ar * delta) * 1e-13;

    // Devex updates the weights and reduced costs along the pivot row in one pass, which also
    // re-prices the row's columns when the prices are kept.
    const bool devex = s->pricing_kind == PPRICE_DEVEX;
    bool row_priced = false;
    if (devex)
        row_priced = primal_devex_after_pivot(spx_view(lp), r, p, q, alpha, prow, theta_d);
    else if (!partial)
        primal_weights_after_pivot(spx_view(lp), r, p, q, alpha, prow);

    // Duals and reduced costs follow the dual step.
    double *dj_all = sol->dj;
    if (partial) s->part_refresh = 1;
    if (theta_d != 0.0) {
        if (!devex) {
            const int *idx = prow->indices;
            const double *row = prow->values;
            for (int k = 0, nnz = prow->nnz, end = d->slack_end; k < nnz; ++k) {
                const int j = idx[k];
                if (j < end) dj_all[j] += theta_d * row[j];
            }
        }
        double *pi = sol->pi;
        const int *rho_ind = rho->indices;
        const double *rho_val = rho->values;
        for (int k = 0, len = rho->length; k < len; ++k) pi[rho_ind[k]] += theta_d * rho_val[k];
    }
    const int ns = rt->leaving_status;
    dj_all[q] = 0.0;
    // p's reduced cost: its nonbasic cost (0 in phase 1) minus a_p^T pi_new, where a_p^T pi
    // was its basic cost and a_p^T rho is 1.
    const double leaving_cost = sol_basic_cost(sol)[r];
    const double nonbasic_cost = s->phase == 1 || p >= s->cols ? 0.0 : s->cost[p];
    const double dp = nonbasic_cost - leaving_cost - theta_d;
    if (p < d->slack_end) dj_all[p] = ns == BS_UPPER ? -dp : dp;

    // Statuses, head and the row copy. A leaving variable that kept a nonzero reduced cost in
    // the basis (a dual superbasic row) takes that cost along in dp: the row leaves the dual
    // superbasic list, which would otherwise pass the value on to q when the basic costs are
    // reloaded and in the clean-up at the end.
    svec_list_remove(&sol->psb_list, q);
    svec_list_remove(&sol->dsb_list, r);
    sol->xb[r] = vq + delta;
    sol->cstat[p] = ns;
    sol->cstat[q] = BS_BASIC;
    sol->head[r] = q;
    rowmat_remove_column(spx_view(lp), q);
    if (p < d->slack_end) rowmat_add_column(spx_view(lp), p);
    spx_perturb_entering_bounds(&s->perturb, env, lp, q, r);
    // The pivot row holds every nonbasic column whose reduced cost or weight moved, q too.
    if (!row_priced) primal_pricer_notify(spx_view(lp), prow->nnz, prow->indices);
    if (p < s->cols) primal_pricer_notify(spx_view(lp), 1, &p);
    // The dual step above gave row r the cost of q as it was nonbasic (0 in phase 1); the
    // phase-1 reload measures its change from there.
    if (s->phase == 1) sol_basic_cost(sol)[r] = 0.0;
    if (s->phase == 2) {
        sol_basic_cost(sol)[r] = s->cost[q];
        working_bounds(lp, q, &sol_basic_lower(sol)[r], &sol_basic_upper(sol)[r]);
    }
    svec_indexed_clear(prow);

    const int status = spx_update_after_pivot(env, spx_view(lp));
    if (status && status != SPX_REPAIRED) return status;
    if (status == SPX_REPAIRED) {
        // The refactorisation repaired a singular basis: a new basis, decided afresh.
        w->primal_error = w->dual_error = 0.0;
        after_refactor(lp, 1);
        spx_progress_mark(&s->progress, lp);
        return 0;
    }
    if (lp->factor->update_count == 0) {
        // Refactored: the rows of the step still take their phase-1 data, from the fresh
        // basic values, before the reduced costs are recomputed.
        w->primal_error = w->dual_error = 0.0;
        refresh_after_refactor(lp, alpha, r);
        return 0;
    }
    if (s->phase == 1 && reload_passed_rows(lp, alpha, r)) update_phase1_duals(lp);
    if (measure_phase1 && s->phase == 1) sol->objval = primal_phase_objective(lp);
    return 0;
}

int verify_unbounded(Environment *env, Problem *lp, int q, double dj);

// FTRAN, ratio test and the step for entering column q; 0, SPX_UNSAFE_PIVOT or an error. An
// unbounded direction is accepted only when verified (or trusted), else checked on a fresh factor.
int ratio_and_pivot(Environment *env, Problem *lp, int q, bool forced, bool verified = false) {
    PrimalSimplexState *s = lp->primal;
    SimplexWork *w = lp->work;
    RatioTest *rt = s->ratio;
    int direction;
    double dj;
    primal_entering_direction(lp, q, &direction, &dj);
    IndexedVector *alpha = &w->row_vector;
    svec_indexed_clear(alpha);
    PackedVector col{};
    svec_column_view(lp->data, q, &col);
    lu_ftran_spike(lp->factor, alpha, &col);
    const double range = primal_entering_range(lp, q, direction);
    rt->tol = s->bound_tol;
    rt->pivot_tol = 1e-8;
    rt->lenient = forced ? 1 : 0;
    int k = s->phase == 1 ? primal_ratio_test(rt, spx_view(lp), direction, dj, range, alpha)
                          : primal_ratio_test_api(rt, spx_view(lp), direction, dj, range, alpha, q);
    rt->lenient = 0;
    if (k == SPX_UNSAFE_PIVOT && forced && rt->result_index >= 0 &&
        std::fabs(alpha->values[rt->result_index]) >= 1e-11)
        k = 0;
    if (k == 2) {
        lp->factor->spike.length = 0;
        if (s->phase == 2 && verified) {
            set_status(lp, SOLSTAT_UNBOUNDED, 1, 0);
            lp->solution->diverging = q;
            w->last_enter = q;
            return 0;
        }
        return verify_unbounded(env, lp, q, dj);
    }
    if (k == 0 && !forced && rt->result_index >= 0) {
        // The factor update must stay safe as well: growth in the row of U^-1 that the
        // update uses, or in the spike, refuses the pivot like a small pivot entry. The row
        // it computes is the one the basis change reuses.
        w->last_enter = q;
        w->last_leave_slot = rt->result_index;
        spx_check_pivot(lp, std::fabs(alpha->values[rt->result_index]), 0, &k);
    }
    if (k) {
        lp->factor->spike.length = 0;
        return k;
    }
    return apply_step(env, lp, q, direction, dj);
}

// An unbounded ray found on the running factor: accepted at once only when the factor is
// trusted and the reduced cost clearly attractive; otherwise the basis is refactored, the
// duals and the optimality tolerance follow the residuals, and the column is tried again.
int verify_unbounded(Environment *env, Problem *lp, int q, double dj) {
    PrimalSimplexState *s = lp->primal;
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    if (s->phase != 1 && run_lp(env)->spx_early_accept && w->dual_error <= s->opt_tol &&
        std::fabs(dj) >= 0.0005) {
        set_status(lp, SOLSTAT_UNBOUNDED, 1, 0);
        sol->diverging = q;
        w->last_enter = q;
        return 0;
    }
    set_status(lp, SOLSTAT_NONE, 0, 0);
    if (lp->factor->update_count > 0) {
        const int k = primal_refactor(env, lp);
        if (k) return k;
    }
    if (s->phase == 1) {
        raise_from_residual(lp, &s->phase1_opt_tol, &w->phase1_raise_count, false);
    } else if (!primal_is_feasible(lp, s->feas_tol)) {
        // Values that miss their bounds by no more than the error of the fresh factor's
        // solve are feasible, as at the end of phase 2: with values of 1e9 and EPRHS 1e-9 the
        // run otherwise went back to phase 1 at every check of the ray, and phase 1 handed
        // the same basis back an iteration later.
        raise_from_residual(lp, &s->feas_tol, &w->raise_count, true);
    }
    primal_set_phase(lp, s->feas_tol, 0);
    if (s->phase == 1) return SPX_UNSAFE_PIVOT;
    primal_compute_duals(lp);
    spx_max_residual(lp, &s->opt_tol);
    if (sol->cstat[q] == BS_BASIC) return SPX_UNSAFE_PIVOT;
    // The column's own reduced cost from the fresh duals: the partial pricer keeps none.
    sol->dj[q] = primal_fresh_dj(spx_view(lp), q);
    int direction;
    double d;
    primal_entering_direction(lp, q, &direction, &d);
    if (d >= -s->opt_tol) return SPX_UNSAFE_PIVOT;
    return ratio_and_pivot(env, lp, q, false, true);
}

void reject(Problem *lp, int q) {
    PrimalSimplexState *s = lp->primal;
    lp->work->col_flags[q] = CF_TEMP_EXCLUDED;
    s->cand_list[s->rejected++] = q;
    // Set aside: its stored reduced cost is not used until it is computed afresh.
    lp->solution->dj[q] = kSetAsideDj;
    primal_pricer_notify(spx_view(lp), 1, &q);
}

}  // namespace

namespace {

// Rating of the rejected candidates of one retry: the first with a pivot of at least 1e-8,
// absolutely and against the column's largest candidate entry, is good; later good ones
// replace it when their ratio test promised a better objective change. Before a good one,
// the largest relative pivot is kept.
struct RetryBest {
    int column = -1;
    bool good = false;
    double ratio = -1.0;
    double change = 0.0;
    void rate(const RatioTest *rt, const IndexedVector *alpha, int q) {
        const int r = rt->result_index;
        const double a = r >= 0 ? std::fabs(alpha->values[r]) : 0.0;
        const double rel = r >= 0 && rt->max_alpha > 0.0 ? a / rt->max_alpha : 0.0;
        const bool usable = a >= 1e-8 && rel >= 1e-8;
        if (good) {
            if (usable && rt->objective_change < change) column = q, change = rt->objective_change;
        } else if (usable) {
            column = q, good = true, change = rt->objective_change;
        } else if (rel > ratio) {
            column = q, ratio = rel;
        }
    }
};

// Raises a Markowitz threshold below 0.1 to 0.1, saying so when it moved by more than 0.01.
void raise_markowitz_for_retry(Environment *env, Problem *lp) {
    SimplexWork *w = lp->work;
    if (w->markowitz >= 0.1) return;
    const double old = w->markowitz;
    w->markowitz = 0.1;
    if (w->markowitz - old > 0.01 && run_lp(env)->simdisplay)
        msg_print(env->chan_warning, "Markowitz threshold set to %g\n", w->markowitz);
}

// The pivot on entering column q with its retry: a numerically unsafe pivot sets q aside
// (mark 33) and tries the next candidates of pricing, up to the size class; when a good
// candidate was only refused because the bound-shift budget ran out, the rejected columns
// are tried once more with the budget lifted. Then a fresh factor when the updates call for
// one, else a forced pivot on the best candidate. 0, SPX_UNSAFE_PIVOT (choose again) or an error.
int primal_pivot(Environment *env, Problem *lp, int q) {
    PrimalSimplexState *s = lp->primal;
    SimplexWork *w = lp->work;
    Perturbation *pt = &s->perturb;
    const int saved_limit = pt->shift_limit;
    const int first = q;
    RetryBest best;
    bool replay = false;
    int replay_next = 0, replay_end = 0, tried = 0;
    for (;;) {
        int direction;
        double dj;
        primal_entering_direction(lp, q, &direction, &dj);
        if (std::fabs(dj) > w->dual_error) {
            const int k = ratio_and_pivot(env, lp, q, false);
            if (k != SPX_UNSAFE_PIVOT) {
                // A replayed candidate that pivots ends the retry: the lifted shift budget
                // was for this pivot only.
                pt->shift_limit = saved_limit;
                return k;
            }
            best.rate(s->ratio, &w->row_vector, q);
        }
        if (w->col_flags[q] != CF_TEMP_EXCLUDED) reject(lp, q);
        int next = -1;
        if (replay) {
            if (replay_next < replay_end) next = s->replay_list[replay_next++];
        } else if (++tried < std::max(s->cand_count, 1)) {
            next = primal_price(spx_view(lp), pricing_tol(s));
        }
        if (next >= 0) {
            q = next;
            continue;
        }
        if (replay) break;
        raise_markowitz_for_retry(env, lp);
        if (!(best.good && pt->shifting && pt->shift_count >= pt->shift_limit)) break;
        // The replay pass: the rejected columns again, with the shift budget lifted.
        replay = true;
        replay_end = s->rejected;
        std::copy(s->cand_list, s->cand_list + replay_end, s->replay_list);
        clear_retry_marks(lp);
        for (int k = 0; k < replay_end; ++k) {
            const int j = s->replay_list[k];
            lp->solution->dj[j] = primal_fresh_dj(spx_view(lp), j);
        }
        primal_pricer_notify(spx_view(lp), replay_end, s->replay_list);
        pt->shift_limit = 2100000000;
        if (replay_end == 0) break;
        q = s->replay_list[0];
        replay_next = 1;
    }
    pt->shift_limit = saved_limit;
    if (spx_refactor_decision(env, lp)) {
        const int k = primal_refactor(env, lp);
        return k ? k : SPX_UNSAFE_PIVOT;
    }
    // Every candidate refused in phase 2 on a basis that has lost feasibility: the violated
    // bounds are shifted, and when the basis is still infeasible the run goes back to phase 1
    // (once per iteration) instead of forcing a pivot from it.
    const int it = lp->solution->itcnt;
    if (s->phase == 2 && it > w->primal_loss_iter && !primal_is_feasible(lp, s->feas_tol)) {
        spx_shift_primal_infeasible(pt, lp);
        primal_set_phase(lp, s->feas_tol, 0);
        if (s->phase == 1) {
            w->primal_loss_iter = it;
            return SPX_UNSAFE_PIVOT;
        }
    }
    // Forced pivot on the best candidate; the other rejected columns stay set aside until
    // pricing finds nothing else.
    q = best.column >= 0 ? best.column : first;
    if (lp->solution->cstat[q] == BS_BASIC) return SPX_UNSAFE_PIVOT;
    if (w->col_flags[q] == CF_TEMP_EXCLUDED) w->col_flags[q] = CF_PRICED;
    lp->solution->dj[q] = primal_fresh_dj(spx_view(lp), q);
    primal_pricer_notify(spx_view(lp), 1, &q);
    const int k = ratio_and_pivot(env, lp, q, true);
    if (k != SPX_UNSAFE_PIVOT) return k;
    // Not even a forced pivot is possible: the column is priced out until the next decision.
    reject(lp, q);
    return 0;
}

}  // namespace

int primal_apply_step(Environment *env, Problem *lp, int q, int direction, double dj) {
    return apply_step(env, lp, q, direction, dj);
}

int primal_iteration(Environment *env, Problem *lp) {
    for (;;) {
        int err = 0;
        const int q = choose_entering(env, lp, &err);
        if (q < 0) return err;
        const int k = primal_pivot(env, lp, q);
        if (k != SPX_UNSAFE_PIVOT) return k;
    }
}
