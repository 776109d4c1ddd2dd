// Crossover set-up and phase transitions: the reduced costs of the start duals, the basic
// values with their phase-1 pieces, the points written back into the start record, and the
// two threshold searches between the phases. After the primal moves the primal point is fixed
// as far as it goes and a dual superbasic set is chosen from the start duals; after the dual
// moves the duals are fixed and a primal superbasic set is chosen from the start values. Each
// search tries a falling sequence of thresholds on a weight (distance to a bound over reduced
// cost) and keeps the set that leaves the point least infeasible, then, for large sets,
// bisects on the magnitudes geometrically.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "simplex/basis_change.h"
#include "simplex/crossover.h"
#include "simplex/dual_state.h"
#include "simplex/lu_refactor.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"

namespace {

// Moves a crossover run between its primal and dual halves, turning the point one half leaves
// behind into the start of the next. A run opens the work record, whose R holds reduced costs by
// column and whose C holds the side each column takes when it is not superbasic. The set-up
// routines bring the factor up to date first, then solve for basic values or duals, then mark
// phase-1 pieces, since each step reads the one before. The threshold searches rewrite the
// superbasic list or the statuses, solve again and measure the result. The vector row_work is
// shared scratch, so its content lasts until the next routine that fills it.
constexpr double kClip = 1e17;         // listed dual values are clipped to +-kClip
constexpr double kShiftGap = 1e-10;    // a basic value this far outside a bound is shifted

double clip(double v) { return std::min(std::max(v, -kClip), kClip); }

// Refactors when the problem has no factor, or when iterations were made and the factor
// holds updates. 0 or a factor code other than the repair notice.
int refactor_if_needed(XoverWork *x, int keep) {
    Problem *lp = x->lp;
    SimplexWork *w = lp->work;
    if (lp_has_factor(lp) && !(lp->solution->itcnt > 0 && lp->factor->update_count > 0))
        return 0;
    const int k = spx_refactor_basis(x->env, lp, &w->markowitz, w->singtol, keep, nullptr);
    return k == SPX_REPAIRED ? 0 : k;
}

// Start value of column j: its own value, or its row's for a range, slack or artificial column.
double start_value(const Problem *lp, int j) {
    const StartInfo *st = lp->start;
    if (j < lp->data->cols) return st->x[j];
    return st->slack[spx_logical_row(lp->data, j)];
}

// Range, slack and artificial columns of one row share that row's slack slot, so the last write
// stands. Callers therefore store nonbasic values first, then basic ones, then the listed
// superbasics.
void store_value(Problem *lp, int j, double v) {
    StartInfo *st = lp->start;
    if (j < lp->data->cols)
        st->x[j] = v;
    else
        st->slack[spx_logical_row(lp->data, j)] = v;
}

// Expects a column past the structural ones. A range column keeps its coefficient as its first
// matrix entry, while slacks and artificials are looked up in slack_sign, counted from range_end.
double logical_coef(const LpData *d, int j) {
    return j < d->range_end ? d->matval[d->matbeg[j]] : d->slack_sign[j - d->range_end];
}

// Loads basic costs and bounds with the listed values subtracted, then duals and reduced costs.
void load_duals(Problem *lp, const double *lower, const double *upper) {
    dual_load_basic_data(lp, lower, upper);
    dual_compute_duals(spx_view(lp), lp->solution->dj, lp->solution->pi);
}

}  // namespace

// Fills the record and borrows lower, upper and rhs without copying, so those arrays must outlive
// the run. On failure everything allocated is released again, including the three singleton-row
// arrays that are not set here, so those pointers must already hold a defined value.
bool xover_work_open(XoverWork *x, Environment *env, Problem *lp, bool in_primal,
                     const double *lower, const double *upper, const double *rhs) {
    x->env = env;
    x->lp = lp;
    x->in_primal = in_primal;
    x->lower = lower;
    x->upper = upper;
    x->rhs = rhs;
    SimplexWork *w = lp->work;
    if (w->markowitz < 0.1) w->markowitz = 0.1;
    const LpData *d = lp->data;
    const int m = std::max(d->rows, 1);
    // The ratio tests list rows in a primal push and columns in a dual push, so the candidate
    // arrays must hold the larger of the two counts.
    x->cand_cap = std::max(m, d->slack_end);
    // R also has room for artificial columns, which can be basic. C stops at slack_end, so code
    // that reads C through the basis head has to skip artificials first.
    x->R = alloc_array<double>(d->range_end + m);
    // B has two uses: the sense-adjusted costs of the basic variables during primal moves, and the
    // right-hand side less the nonbasic columns during dual moves.
    x->B = alloc_array<double>(m);
    x->C = alloc_array<int>(std::max(d->slack_end, 1));
    x->cand_index = alloc_array<int>(x->cand_cap);
    x->cand_ratio = alloc_array<double>(x->cand_cap);
    x->cand_pivot = alloc_array<double>(x->cand_cap);
    x->cand_keep = alloc_array<int>(x->cand_cap);
    if (x->R && x->B && x->C && x->cand_index && x->cand_ratio && x->cand_pivot && x->cand_keep)
        return true;
    xover_work_release(x);
    msg_print(env->chan_warning, "Not enough memory for standard crossover.\n");
    return false;
}

// Ends a run by freeing the work arrays and emptying the given superbasic list. A stopped run also
// gives up its factor, and the solution values are marked as not current so that later code does
// not take them as up to date.
void xover_work_close(XoverWork *x, IndexedList *emptied, int stopped, int method) {
    Problem *lp = x->lp;
    xover_work_release(x);
    svec_list_clear(emptied);
    emptied->removed = 0;
    msg_flush_channel(x->env->chan_results);
    if (stopped) lp_reset_factor(lp);
    lp->solution->values_current = 0;
    lp->solution->method = method;
}

void xover_work_release(XoverWork *x) {
    mem_free(&x->R);
    mem_free(&x->B);
    mem_free(&x->C);
    mem_free(&x->cand_index);
    mem_free(&x->cand_ratio);
    mem_free(&x->cand_pivot);
    mem_free(&x->cand_keep);
    mem_free(&x->single_row);
    mem_free(&x->single_coef);
    mem_free(&x->row_count);
}

// Structural columns copy their start reduced cost. The others have no cost of their own, so
// theirs is minus the start duals times the column.
void xover_start_reduced_costs(Problem *lp, double *R) {
    const LpData *d = lp->data;
    const StartInfo *st = lp->start;
    for (int j = 0; j < d->slack_end; ++j)
        R[j] = j < d->cols ? st->dj[j] : -spx_column_dot(d, j, st->pi);
    const SolutionState *sol = lp->solution;
    // Artificials get an entry just when they are basic; the entries of the other artificials are
    // left unset and must not be read.
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        if (j >= d->slack_end) R[j] = -spx_column_dot(d, j, st->pi);
    }
}

// Leaves rhs minus every nonbasic column times its value in row_work, ready for the solve that
// gives the basic values. With rhs 10 and a column of coefficient 3 at lower bound 2, the row is
// left with 4. Nonbasic slacks sit at zero and need no term.
void xover_nonbasic_rhs(Problem *lp, const double *lower, const double *upper,
                        const double *rhs) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    double *y = lp->work->row_work;
    std::copy(rhs, rhs + d->rows, y);
    for (int j = 0; j < d->range_end; ++j) {
        const int s = sol->cstat[j];
        if (s == BS_LOWER && lower[j] != 0.0 && lower[j] > -kInfBound)
            spx_column_axpy(d, j, -lower[j], y);
        else if (s == BS_UPPER && upper[j] < kInfBound)
            spx_column_axpy(d, j, -upper[j], y);
    }
    // Superbasic columns have status BS_FREE, which the loop above passes over, so their values
    // enter here once.
    const IndexedList &list = sol->psb_list;
    for (int k = 0; k < list.length; ++k) spx_column_axpy(d, list.items[k], -list.values[k], y);
}

// Sets the phase-1 cost of row i and the interval on which that cost holds. With bounds 2 and 5, a
// value of 1 gets cost -1 and an interval ending at 2, a value of 3 gets cost 0 and the interval 2
// to 5, and a value of 7 gets cost 1 and an interval starting at 5. It must run again whenever a
// basic value crosses or reaches an end of its interval.
void xover_basic_piece(Problem *lp, int i, const double *lower, const double *upper) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const int b = sol->head[i];
    const double x = sol->xb[i];
    double h = 0.0, lo = -kInfBound, up = kInfBound;
    if (b < d->range_end) {
        const double l = lower[b], u = upper[b];
        if (l > -kInfBound && x < l) {
            h = -1.0;
            up = l;
        } else if (u >= kInfBound || x <= u) {
            lo = l;
            up = u;
        } else {
            h = 1.0;
            lo = u;
        }
    } else if (b < d->slack_end) {
        if (x < 0.0) {
            h = -1.0;
            up = 0.0;
        } else {
            lo = 0.0;
        }
    } else if (x < 0.0) {
        h = -1.0;
        up = 0.0;
    } else if (x > 0.0) {
        h = 1.0;
        lo = 0.0;
    } else {
        lo = up = 0.0;
    }
    sol->basics->basic_cost[i] = h;
    sol->basics->basic_lower[i] = lo;
    sol->basics->basic_upper[i] = up;
}

// Computes the basic values from scratch as the inverse basis times the reduced right-hand side. A
// factor with any updates is rebuilt first, which is stricter than refactor_if_needed, so the
// values carry no update error.
int xover_basic_values(XoverWork *x, int keep) {
    Problem *lp = x->lp;
    SimplexWork *w = lp->work;
    SolutionState *sol = lp->solution;
    const LpData *d = lp->data;
    if (!lp_has_factor(lp) || lp->factor->update_count > 0) {
        const int k = spx_refactor_basis(x->env, lp, &w->markowitz, w->singtol, keep, nullptr);
        if (k != 0 && k != SPX_REPAIRED) return k;
    }
    xover_nonbasic_rhs(lp, x->lower, x->upper, x->rhs);
    lu_ftran_dense(lp->factor, sol->xb, w->row_work);
    for (int i = 0; i < d->rows; ++i) {
        xover_basic_piece(lp, i, x->lower, x->upper);
        if (x->in_primal) {
            const int b = sol->head[i];
            x->B[i] = b < d->range_end ? d->objsen * d->obj[b] : 0.0;
        }
    }
    x->repairs_seen = w->sing_repairs;
    return 0;
}

// Writes the point with the model's own bounds, not the working ones, so shifts made to the
// working bounds do not reach the nonbasic values. Basic columns get zero in the first pass and
// their real value in the second; an infinite bound counts as zero.
void xover_store_primal_point(Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    StartInfo *st = lp->start;
    if (!st || !st->x || !st->slack) return;
    auto value_of = [&](int j) {
        switch (sol->cstat[j]) {
        case BS_LOWER: return d->lb[j] > -kInfBound ? d->lb[j] : 0.0;
        case BS_UPPER: return d->ub[j] < kInfBound ? d->ub[j] : 0.0;
        default: return 0.0;
        }
    };
    std::fill(st->slack, st->slack + d->rows, 0.0);
    for (int j = 0; j < d->range_end; ++j) store_value(lp, j, value_of(j));
    for (int i = 0; i < d->rows; ++i) store_value(lp, sol->head[i], sol->xb[i]);
    const IndexedList &list = sol->psb_list;
    for (int k = 0; k < list.length; ++k) store_value(lp, list.items[k], list.values[k]);
}

// The solution keeps the reduced cost of a column at its upper bound with the sign turned, so that
// negative means infeasible at either bound. The start record wants the plain sign: a kept value
// of 3 at an upper bound is stored as -3.
void xover_store_dual_point(Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    StartInfo *st = lp->start;
    if (!st || !st->dj || !st->pi) return;
    for (int j = 0; j < d->cols; ++j) {
        const int s = sol->cstat[j];
        st->dj[j] = s == BS_BASIC ? 0.0 : s == BS_UPPER ? -sol->dj[j] : sol->dj[j];
    }
    std::copy(sol->pi, sol->pi + d->rows, st->pi);
    // The dual list holds row positions, so the column comes from the basis head. These entries
    // overwrite the zeros given to basic columns above.
    const IndexedList &list = sol->dsb_list;
    for (int k = 0; k < list.length; ++k) {
        const int b = sol->head[list.items[k]];
        const double v = list.values[k];
        if (b < d->cols)
            st->dj[b] = v;
        else
            st->pi[spx_logical_row(d, b)] = -v * logical_coef(d, b);
    }
}

// Makes the primal point feasible by moving the working bounds and right-hand side to it, counts
// each such move in shifts, and records in C the side each column would leave to. Because lower,
// upper and rhs are changed in place, later dual steps work on the shifted problem.
void xover_primal_to_dual(Environment *env, Problem *lp, double *lower, double *upper,
                          double *rhs, const double *R, int *shifts, int *C) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    StartInfo *st = lp->start;
    const double tau = 0.1 * run_lp(env)->eprhs;
    std::fill(st->slack, st->slack + d->rows, 0.0);
    for (int j = 0; j < d->range_end; ++j) {
        switch (sol->cstat[j]) {
        case BS_LOWER:
            store_value(lp, j, lower[j]);
            C[j] = BS_LOWER;
            break;
        case BS_UPPER:
            store_value(lp, j, upper[j]);
            C[j] = BS_UPPER;
            break;
        // Zero is a placeholder for a superbasic column; the loop over the list at the end puts in
        // its real value.
        case BS_FREE:
            store_value(lp, j, 0.0);
            C[j] = BS_FREE;
            break;
        default:
            break;
        }
    }
    for (int j = d->range_end; j < d->slack_end; ++j) C[j] = BS_LOWER;
    for (int i = 0; i < d->rows; ++i) {
        const int b = sol->head[i];
        const double x = sol->xb[i];
        store_value(lp, b, x);
        if (b < d->range_end) {
            const double l = lower[b], u = upper[b], a = R[b];
            // The violated bound is moved onto the value, so a value of 1 under a lower bound of 2
            // makes the lower bound 1 and the variable sits exactly on it. Violations within the
            // gap go on to the choice below with a slightly negative distance.
            if (x < l - kShiftGap) {
                C[b] = BS_LOWER;
                lower[b] = x;
                ++*shifts;
                continue;
            }
            if (x > u + kShiftGap) {
                C[b] = BS_UPPER;
                upper[b] = x;
                ++*shifts;
                continue;
            }
            // The side the basic value leans to: its reduced cost's sign, unless the other
            // bound is nearer than the reduced cost is large.
            const double dl = x - l, du = u - x;
            bool down;
            if (a > 0.0)
                down = !(dl > du && du > a);
            else if (a < 0.0)
                down = dl < du && dl > -a;
            else
                down = dl <= du;
            // The chosen side counts just when the value is within tau of it. Otherwise C says
            // BS_FREE, and the variable becomes superbasic if a dual push drives it out.
            if (l <= -kInfBound && u >= kInfBound)
                C[b] = BS_FREE;
            else if (down)
                C[b] = dl < tau ? BS_LOWER : BS_FREE;
            else
                C[b] = du < tau ? BS_UPPER : BS_FREE;
        } else if (b < d->slack_end) {
            // A slack's bound of zero is not stored and cannot be moved, so the row absorbs the
            // violation instead. With coefficient 1, value -0.5 and right-hand side 4, the slack
            // becomes 0 and the right-hand side 4.5, leaving the other columns of the row as they
            // are.
            if (x < -kShiftGap) {
                C[b] = BS_LOWER;
                ++*shifts;
                store_value(lp, b, 0.0);
                rhs[spx_logical_row(d, b)] -= x * logical_coef(d, b);
            } else {
                C[b] = x < tau ? BS_LOWER : BS_FREE;
            }
        } else if (std::fabs(x) > kShiftGap) {
            store_value(lp, b, 0.0);
            ++*shifts;
            rhs[spx_logical_row(d, b)] -= x * logical_coef(d, b);
        }
    }
    const IndexedList &list = sol->psb_list;
    for (int k = 0; k < list.length; ++k) store_value(lp, list.items[k], list.values[k]);
}

// Rebuilds the dual list from nothing, keyed by row position. A row needs both a weight above the
// threshold and a reduced cost larger than tol. If memory runs out the list is left empty rather
// than half filled.
int xover_dual_list_build(Problem *lp, const double *R, const double *W, double threshold,
                          double tol) {
    SolutionState *sol = lp->solution;
    IndexedList *list = &sol->dsb_list;
    svec_list_clear(list);
    for (int i = 0; i < lp->data->rows; ++i) {
        const double r = R[sol->head[i]];
        if (!(W[i] > threshold) || !(std::fabs(r) > tol)) continue;
        if (svec_list_put(list, i, clip(r))) {
            svec_list_clear(list);
            list->removed = 0;
            return QVRERR_NO_MEMORY;
        }
    }
    return 0;
}

// Kind 1 returns the sum of dual infeasibilities, and any other kind the dual objective. Both read
// the reduced costs in sol->dj, so the duals must have been recomputed since the list last
// changed.
double xover_dual_measure(Problem *lp, int kind, const double *lower, const double *upper,
                          const double *rhs, const int *C) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const int *st = sol->cstat;
    const double *dj = sol->dj;
    const int *flags = lp->work->col_flags;
    const IndexedList &list = sol->dsb_list;
    if (kind == 1) {
        double sum = 0.0;
        for (int j = 0; j < d->slack_end; ++j) {
            if (flags[j] != CF_PRICED || st[j] == BS_BASIC) continue;
            if (j < d->range_end) {
                if (dj[j] < 0.0)
                    sum -= dj[j];
                else if (st[j] == BS_FREE)
                    sum += dj[j];
            } else if (st[j] == BS_LOWER && dj[j] < 0.0) {
                sum -= dj[j];
            } else if (st[j] == BS_FREE) {
                sum += std::fabs(dj[j]);
            }
        }
        // Listed values have the plain sign and are judged by the side the variable would leave
        // to: positive is wrong at an upper bound, negative at a lower one, and any nonzero value
        // is wrong for a free one.
        for (int k = 0; k < list.length; ++k) {
            const int b = sol->head[list.items[k]];
            const double v = list.values[k];
            if (b >= d->slack_end) continue;
            if (C[b] == BS_FREE)
                sum += std::fabs(v);
            else if (C[b] == BS_LOWER && v < 0.0)
                sum -= v;
            else if (C[b] == BS_UPPER && v > 0.0)
                sum += v;
        }
        return sum;
    }
    // This overwrites the solution's duals with those of the current basic costs.
    lu_btran_dense(lp->factor, sol->pi, sol->basics->basic_cost);
    double s = 0.0;
    for (int i = 0; i < d->rows; ++i) s += sol->pi[i] * rhs[i];
    for (int j = 0; j < d->range_end; ++j) {
        if (flags[j] != CF_PRICED || dj[j] == 0.0) continue;
        if (st[j] == BS_LOWER && lower[j] > -kInfBound) s += dj[j] * lower[j];
        // The turned sign at upper bounds makes this a subtraction: a kept value of 2 at upper
        // bound 4 adds -8. Listed values below have the plain sign, so both of their sides add.
        if (st[j] == BS_UPPER && upper[j] < kInfBound) s -= dj[j] * upper[j];
    }
    for (int k = 0; k < list.length; ++k) {
        const int b = sol->head[list.items[k]];
        if (b >= d->range_end) continue;
        const double v = list.values[k];
        if (C[b] == BS_LOWER && lower[b] > -kInfBound) s += v * lower[b];
        if (C[b] == BS_UPPER && upper[b] < kInfBound) s += v * upper[b];
    }
    return lp->work->obj_const + d->objsen * s;
}

// Lists basic variables that lie near a bound but have a large start reduced cost, and lets the
// rest have zero reduced cost. It returns with phase-1 marks and row activity ready for dual
// pushes, or with an error before any marks are set.
int xover_pick_dual_superbasics(XoverWork *x, int keep) {
    Environment *env = x->env;
    Problem *lp = x->lp;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const double epopt = run_lp(env)->epopt;
    const double *lower = x->lower, *upper = x->upper;
    int status = refactor_if_needed(x, keep);
    if (status) return status;
    dual_reset_reduced_costs(spx_view(lp));
    const int m = d->rows;
    double *W = alloc_array<double>(std::max(m, 1));
    if (!W) return QVRERR_NO_MEMORY;
    for (int i = 0; i < m; ++i) {
        const int b = sol->head[i];
        const double v = sol->xb[i];
        double delta = v;
        if (b < d->range_end) {
            const double l = lower[b], u = upper[b];
            delta = (l <= -kInfBound && u >= kInfBound) ? kInfBound : std::min(v - l, u - v);
        }
        // Weights are negative, and close to zero for a strong candidate. Distance 0.5 with
        // reduced cost 2 gives -0.25 and is listed at threshold -1; distance 6 gives -3 and is
        // listed from -3.17 on. The floors keep zero distances and zero reduced costs apart from
        // division trouble.
        W[i] = -std::max(std::fabs(delta), 1e-13) / std::max(std::fabs(x->R[b]), 1e-13);
    }
    auto measure = [&] { return xover_dual_measure(lp, 1, lower, upper, x->rhs, x->C); };
    auto try_threshold = [&](double t, const double *weights) {
        const int k = xover_dual_list_build(lp, x->R, weights, t, epopt);
        // The basic costs depend on the list, so each trial must reload them and recompute the
        // duals before anything is measured.
        if (!k) load_duals(lp, lower, upper);
        return k;
    };
    // Falling thresholds -1, -3.17, -10.0489, then tenfold to about -1e6, until the reduced
    // costs are dual feasible.
    double theta = -1.0, best = 1e75, theta_best = -1.0;
    bool last_best = false;
    for (;;) {
        status = try_threshold(theta, W);
        if (status) break;
        const double f = measure();
        last_best = f < best;
        if (last_best) {
            best = f;
            theta_best = theta;
        }
        // The end test looks at the threshold just tried, before it is multiplied, so the last one
        // tried is about -1.005e6.
        if (theta <= -999999.9999999999) break;
        theta = theta > -10.0 ? 3.17 * theta : 10.0 * theta;
        if (dual_costs_feasible(lp, epopt)) break;
    }
    // The list and duals belong to the last trial, so the best threshold has to be applied again
    // when an earlier one won.
    if (!status && !last_best) status = try_threshold(theta_best, W);
    if (!status && sol->dsb_list.length > 100) {
        // Bisection on the magnitudes of the listed reduced costs.
        std::fill(W, W + m, 0.0);
        double lo = 1e75, hi = 0.0;
        for (int k = 0; k < sol->dsb_list.length; ++k) {
            const int i = sol->dsb_list.items[k];
            W[i] = std::fabs(x->R[sol->head[i]]);
            lo = std::min(lo, W[i]);
            hi = std::max(hi, W[i]);
        }
        int n_lo = sol->dsb_list.length, n_hi = 0;
        bool accepted = true;
        while (!status && hi > 2.0 * lo && n_lo > n_hi + 100) {
            // The geometric mean halves the range in orders of magnitude: 0.01 and 100 give 1, and
            // if that is accepted the next trial is 10.
            const double t = std::sqrt(lo * hi);
            status = try_threshold(t, W);
            if (status) break;
            const double f = measure();
            const bool feasible = dual_costs_feasible(lp, epopt) != 0;
            // Once a trial is feasible, best drops to zero, so later trials must be feasible too
            // or measure no infeasibility; the one percent allowance no longer helps them.
            if (feasible) best = 0.0;
            accepted = feasible || f <= 1.01 * best;
            if (accepted) {
                lo = t;
                n_lo = sol->dsb_list.length;
            } else {
                hi = t;
                n_hi = sol->dsb_list.length;
            }
        }
        if (!status && !accepted) status = try_threshold(lo, W);
    }
    mem_free(&W);
    if (status) return status;
    DualSimplexState *s = lp->dual;
    // Marks come before the row activity, because dual pushes later correct row_work by the change
    // in each mark and need it to start in step with them.
    for (int j = 0; j < d->slack_end; ++j) dual_set_phase1_bounds(spx_view(lp), j, 0.0);
    spx_row_activity(spx_view(lp), lp->work->row_work);
    s->phase = 1;
    spx_note_phase(lp);
    return 0;
}

// Prepares dual pushes on the model's own bounds, without a search, using the dual tolerance for
// the marks where the search above uses zero.
int xover_dual_setup(XoverWork *x, int keep) {
    Problem *lp = x->lp;
    const LpData *d = lp->data;
    SimplexWork *w = lp->work;
    const int status = refactor_if_needed(x, keep);
    if (status) return status;
    dual_reset_reduced_costs(spx_view(lp));
    load_duals(lp, d->lb, d->ub);
    DualSimplexState *s = lp->dual;
    for (int j = 0; j < d->slack_end; ++j) dual_set_phase1_bounds(spx_view(lp), j, s->dual_tol);
    spx_basic_rhs(spx_view(lp));
    // The right-hand side must be saved here, since the row activity computed next goes into the
    // same work vector.
    std::copy(w->row_work, w->row_work + d->rows, x->B);
    spx_row_activity(spx_view(lp), w->row_work);
    s->phase = 1;
    spx_note_phase(lp);
    return 0;
}

// Kind 1 sums the distances of basic values outside the model's bounds, and other kinds give the
// objective. Shifted working bounds are not considered, so a point feasible for them can still
// measure above zero. The costs array must reach slack_end when the objective is asked for.
double xover_primal_measure(Problem *lp, int scaled, int kind, const double *costs) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const bool unscale = !scaled && d->col_scale && d->row_scale;
    double sum = 0.0;
    if (kind == 1) {
        for (int i = 0; i < d->rows; ++i) {
            const int b = sol->head[i];
            const double v = sol->xb[i];
            double dist = 0.0;
            if (b < d->range_end) {
                if (d->lb[b] > -kInfBound && v < d->lb[b]) dist = d->lb[b] - v;
                if (d->ub[b] < kInfBound && v > d->ub[b]) dist = v - d->ub[b];
                if (unscale) dist /= d->col_scale[b];
            } else {
                dist = b < d->slack_end ? std::max(-v, 0.0) : std::fabs(v);
                if (unscale) dist *= d->row_scale[spx_logical_row(d, b)];
            }
            sum += dist;
        }
        return sum;
    }
    // Artificials carry no cost and are skipped. Nonbasic columns add their finite bound, and
    // superbasic ones their listed value.
    for (int i = 0; i < d->rows; ++i) {
        const int b = sol->head[i];
        if (b < d->slack_end) sum += costs[b] * sol->xb[i];
    }
    for (int j = 0; j < d->range_end; ++j) {
        const int s = sol->cstat[j];
        const double bound = s == BS_LOWER ? d->lb[j] : s == BS_UPPER ? d->ub[j] : 0.0;
        if (bound != 0.0 && std::fabs(bound) < kInfBound) sum += costs[j] * bound;
    }
    const IndexedList &list = sol->psb_list;
    for (int k = 0; k < list.length; ++k)
        if (list.items[k] < d->range_end) sum += costs[list.items[k]] * list.values[k];
    return sum + lp->work->obj_const;
}

// Keeps the basis and decides which nonbasic columns stay at a bound and which become superbasic
// at their start values. When keep is zero it also fills R for the later phase; otherwise R is
// left as it was.
int xover_dual_to_primal(XoverWork *x, int keep, const double *costs) {
    Environment *env = x->env;
    Problem *lp = x->lp;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    const double *l = x->lower, *u = x->upper;
    const double eprhs = run_lp(env)->eprhs;
    int status = refactor_if_needed(x, keep);
    if (status) return status;
    const int n = d->slack_end;
    double *W = alloc_array<double>(std::max(n, 1));
    double *D = alloc_array<double>(std::max(n, 1));
    if (!W || !D) {
        mem_free(&W);
        mem_free(&D);
        return QVRERR_NO_MEMORY;
    }
    int *C = x->C;
    const double *cs = d->col_scale, *rs = d->row_scale;
    const bool scaled = cs && rs;
    for (int j = 0; j < n; ++j) {
        const int s = sol->cstat[j];
        const bool slack = j >= d->range_end;
        // C is where a column goes if it is not made superbasic: a free one takes its lower bound
        // if finite, else its upper, and stays free with neither.
        if (s == BS_FREE)
            C[j] = (slack || l[j] > -kClip) ? BS_LOWER : u[j] < kClip ? BS_UPPER : BS_FREE;
        else
            C[j] = s;
        const double v = start_value(lp, j);
        D[j] = slack ? std::fabs(v)
               : s == BS_LOWER ? std::fabs(v - l[j])
               : s == BS_UPPER ? std::fabs(u[j] - v)
                               : std::fabs(v);
        W[j] = 0.0;
        // Basic and excluded columns keep weight zero, which no negative threshold lets through.
        if (s == BS_BASIC || w->col_flags[j] == CF_EXCLUDED) continue;
        double a = std::fabs(x->R[j]), delta = D[j];
        if (scaled) {
            if (j < d->cols) {
                // Removes the scaling so that weights compare in model units. With column scale 4,
                // distance 2 and reduced cost 1 become 0.5 and 4, changing the weight from -2 to
                // -0.125.
                a *= cs[j];
                delta /= cs[j];
            } else {
                const double r = rs[spx_logical_row(d, j)];
                a /= r;
                delta *= r;
            }
        }
        // Here a very negative weight favours the list, the reverse of the dual search: distance 3
        // with reduced cost 0.5 gives -6, which fails at -100 and -10 and passes at -1.
        W[j] = -std::max(delta, 1e-13) / std::max(a, 1e-13);
    }
    // Columns whose weight passes the threshold become superbasic at their start values.
    auto apply = [&](auto &&superbasic) {
        // The order matters: statuses first, then the list collected from them, then the
        // right-hand side that uses both, and last the solve for the basic values.
        for (int j = 0; j < n; ++j)
            if (sol->cstat[j] != BS_BASIC) sol->cstat[j] = superbasic(j) ? BS_FREE : C[j];
        const int k = spx_collect_primal_superbasics(env, lp);
        if (k) return k;
        xover_nonbasic_rhs(lp, l, u, x->rhs);
        lu_ftran_dense(lp->factor, sol->xb, w->row_work);
        return 0;
    };
    auto by_threshold = [&](double t) {
        return apply([&](int j) { return W[j] <= t && D[j] >= eprhs; });
    };
    double theta = -100.0, best = 1e75, theta_best = -100.0;
    bool last_best = false, feasible = false;
    double f = 0.0;
    // Thresholds rise towards zero by factors of ten, so each trial can admit more columns. The
    // search ends on a feasible point, a negligible infeasibility, or a threshold of about -1e-6.
    do {
        status = by_threshold(theta);
        if (status) break;
        feasible = primal_is_feasible(lp, 1e-6) != 0;
        f = xover_primal_measure(lp, 1, 1, costs);
        last_best = f < best;
        if (last_best) {
            best = f;
            theta_best = theta;
        }
        theta *= 0.1;
    } while (!feasible && f > 1e-5 && theta < -1e-6);
    if (!status && !last_best) status = by_threshold(theta_best);
    if (!status && sol->psb_list.length > 100) {
        std::fill(W, W + n, 0.0);
        double lo = 1e75, hi = 0.0;
        for (int k = 0; k < sol->psb_list.length; ++k) {
            const int j = sol->psb_list.items[k];
            W[j] = D[j];
            lo = std::min(lo, D[j]);
            hi = std::max(hi, D[j]);
        }
        // The trials test with >=, and this small step down keeps the column with the smallest
        // distance in the set at lo.
        lo -= 1e-10;
        int n_lo = sol->psb_list.length, n_hi = 0;
        bool accepted = true;
        auto at_least = [&](double t) { return apply([&](int j) { return W[j] >= t; }); };
        while (hi > 2.0 * lo && n_lo > n_hi + 100) {
            const double t = std::sqrt(lo * hi);
            status = at_least(t);
            if (status) break;
            feasible = primal_is_feasible(lp, 1e-6) != 0;
            f = xover_primal_measure(lp, 1, 1, costs);
            if (feasible) best = 0.0;
            accepted = feasible || f <= 1.01 * best;
            if (accepted) {
                lo = t;
                n_lo = sol->psb_list.length;
            } else {
                hi = t;
                n_hi = sol->psb_list.length;
            }
        }
        // A refused last trial left its own statuses and basic values behind, so the set at lo is
        // built again.
        if (!status && !accepted) status = at_least(lo);
    }
    mem_free(&W);
    mem_free(&D);
    if (status) return status;
    for (int i = 0; i < d->rows; ++i) xover_basic_piece(lp, i, l, u);
    if (keep) return 0;
    // Reduced costs of the later phase: a dual infeasibility the dual moves left is dropped
    // and counted as a cost shift of zero, so that the end of the run removes it.
    DualSimplexState *s = lp->dual;
    double *R = x->R;
    const double *dj = sol->dj;
    for (int j = 0; j < n; ++j) {
        if (w->col_flags[j] == CF_EXCLUDED) {
            R[j] = 0.0;
            continue;
        }
        bool drop = false;
        if (C[j] == BS_LOWER) {
            R[j] = dj[j];
            drop = dj[j] < -kShiftGap;
        } else if (C[j] == BS_UPPER) {
            // Turns the kept sign back to the plain one. A kept value of -0.3 at an upper bound
            // would give 0.3, which is infeasible there, and so becomes zero.
            R[j] = -dj[j];
            drop = -dj[j] > kShiftGap;
        } else if (C[j] == BS_FREE) {
            R[j] = dj[j];
            drop = std::fabs(dj[j]) > kShiftGap;
        }
        if (drop) {
            R[j] = 0.0;
            spx_add_dual_cost_shift(&s->perturb, lp, j, 0.0);
        }
    }
    // Zeroing the basic entries must come before the list is copied in, since listed variables are
    // basic themselves and would lose their values.
    for (int i = 0; i < d->rows; ++i) R[sol->head[i]] = 0.0;
    const IndexedList &list = sol->dsb_list;
    for (int k = 0; k < list.length; ++k) R[sol->head[list.items[k]]] = list.values[k];
    return 0;
}

// Lists basic variables whose value in R has a finite bound to match its sign: a lower bound for
// positive, an upper one for negative, and positive alone for logicals. The list is not cleared
// here, so the caller must hand over one without stale rows; on failure the rows added so far
// remain.
int xover_dual_list_rebuild(Problem *lp, const double *R, double tol) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    for (int i = 0; i < d->rows; ++i) {
        const int b = sol->head[i];
        const double v = R[b];
        bool listed;
        if (b < d->range_end)
            listed = std::fabs(v) > tol &&
                     ((v > 0.0 && d->lb[b] > -kInfBound) || (v < 0.0 && d->ub[b] < kInfBound));
        else
            listed = v > tol;
        if (listed && svec_list_put(&sol->dsb_list, i, clip(v))) return QVRERR_NO_MEMORY;
    }
    return 0;
}
