#include "simplex/basis_change.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/lu_update.h"
#include "simplex/row_matrix.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"
#include "model/svec_matrix.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/lu_refactor.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

constexpr double kBasicCost = 1e37;   // pricing entry of basic and excluded columns

bool excluded(const SimplexView *view, int j) {
    const int *fl = view->work ? view->work->col_flags : nullptr;
    return fl && j < view->work->dim && fl[j] == CF_EXCLUDED;
}

double model_lower(const LpData *d, int j) {
    if (j < d->range_end) return d->lb[j];
    return 0.0;
}

double model_upper(const LpData *d, int j) {
    if (j < d->range_end) return d->ub[j];
    return j < d->slack_end ? kInfBound : 0.0;
}

// Basic bounds of an entering column. In dual phase 2 a structural column whose bound its rows
// imply (presolve marked it infinite in the implied-free arrays) gets no bound on that side:
// while the rows and the other bounds hold it cannot be passed, so the dual simplex need not
// choose the column to leave for it. Only the infinite entries of those arrays are read; the
// run's end puts the model bounds back and goes on without the marks when a value passed one.
void entering_bounds(const SimplexView *view, int q, double *lq, double *uq) {
    const LpData *d = view->data;
    *lq = model_lower(d, q);
    *uq = model_upper(d, q);
    const DualSimplexState *s = view->dual;
    if (!d->implied_lb || !d->implied_ub || q >= d->cols || !s || s->phase != 2 ||
        s->implied_bounds_off || view->solution->method != SOLN_DUAL)
        return;
    if (d->implied_lb[q] <= -kInfBound) *lq = -kInfBound;
    if (d->implied_ub[q] >= kInfBound) *uq = kInfBound;
}

double working_cost(const SimplexView *view, int j) {
    const DualSimplexState *s = view->dual;
    if (s && j < s->cols) return s->cost[j];
    return j < view->data->range_end ? view->data->obj[j] : 0.0;
}

// x_B += theta_p * alpha (alpha lists the rows it changes, r among them).
void update_basic_values(const SimplexView *view, double theta_p, const IndexedVector *alpha) {
    if (theta_p == 0.0) return;
    double *xb = view->solution->xb;
    if (alpha->nnz >= 0) {
        for (int k = 0; k < alpha->nnz; ++k) {
            int i = alpha->indices[k];
            xb[i] += theta_p * alpha->values[i];
        }
    } else {
        for (int i = 0; i < alpha->dim; ++i) xb[i] += theta_p * alpha->values[i];
    }
}

}  // namespace

void spx_apply_flip_amounts(const SimplexView *view, const PackedVector *flips) {
    DualSimplexState *s = view->dual;
    PackedVector *rhs = &s->row2;
    svec_packed_clear(rhs);
    svec_matrix_times_packed(view->data, rhs, flips, s->work);
    IndexedVector *out = &s->work2;
    svec_indexed_clear(out);
    lu_ftran_sparse(view->factor, out, rhs);
    double *xb = view->solution->xb;
    for (int k = 0; k < out->nnz; ++k) xb[out->indices[k]] += out->values[out->indices[k]];
}

void dual_phase1_changes(const SimplexView *view, const int *cols, int count, PackedVector *flips) {
    DualSimplexState *s = view->dual;
    for (int k = 0; k < count; ++k) {
        int j = cols[k];
        double old = s->phase1_value[j];
        dual_set_phase1_bounds(view, j, s->dual_tol);
        double change = s->phase1_value[j] - old;
        if (std::fabs(change) > 1e-10) svec_packed_push(flips, j, change);
    }
}

// The phase-1 cost changes of the columns of a pivot row but skip_a and skip_b, as
// dual_phase1_changes lists them.
static void phase1_changes_along(const SimplexView *view, const IndexedVector *row,
                                 int skip_a, int skip_b, PackedVector *flips) {
    DualSimplexState *s = view->dual;
    for (int k = 0; k < row->nnz; ++k) {
        const int j = row->indices[k];
        if (j == skip_a || j == skip_b || j >= s->cols) continue;
        const double old = s->phase1_value[j];
        dual_set_phase1_bounds(view, j, s->dual_tol);
        const double change = s->phase1_value[j] - old;
        if (std::fabs(change) > 1e-10) svec_packed_push(flips, j, change);
    }
}

void spx_update_objective(const SimplexView *view, const double *change, int phase) {
    SolutionState *sol = view->solution;
    const double sense = view->data->objsen;
    if (!change || *change < -1e-6) {
        sol->objval = dual_infeas_sum(view, 1, phase);
        return;
    }
    if (sense < 0 || phase == 1)
        sol->objval -= *change;
    else
        sol->objval += *change;
    if (phase == 1 && sol->objval < 0.0) sol->objval = dual_infeas_sum(view, 1, phase);
}

void dual_flip_amounts(const SimplexView *view, PackedVector *flips) {
    const LpData *d = view->data;
    const int *cstat = view->solution->cstat;
    std::sort(flips->indices, flips->indices + flips->length);
    for (int k = 0; k < flips->length; ++k) {
        const int j = flips->indices[k];
        const double span = d->ub[j] - d->lb[j];
        flips->values[k] = cstat[j] != BS_LOWER ? span : -span;
    }
}

double spx_nonbasic_value(const SimplexView *view, int j) {
    const LpData *d = view->data;
    const SolutionState *sol = view->solution;
    const DualSimplexState *s = view->dual;
    if (sol->method == SOLN_DUAL && s && s->phase == 1) return j < s->cols ? s->phase1_value[j] : 0.0;
    int p = svec_list_find(&sol->psb_list, j);
    if (p >= 0) return sol->psb_list.values[p];
    if (j >= d->range_end) return 0.0;
    if (sol->cstat[j] == BS_LOWER) return d->lb[j];
    if (sol->cstat[j] == BS_UPPER) return d->ub[j];
    return 0.0;
}

// The primal pricer derives its prices from the reduced costs: a reset column is re-priced
// when a primal run owns the state.
static bool primal_prices_kept(const SimplexView *view) {
    return view->primal && view->solution && view->solution->method == SOLN_PRIMAL &&
           view->primal->cols == view->data->slack_end;
}

void primal_reset_price(const SimplexView *view, int j) {
    if (primal_prices_kept(view) && j >= 0 && j < view->primal->cols)
        primal_pricer_notify(view, 1, &j);
    DualSimplexState *s = view->dual;
    if (!s || j < 0 || j >= s->cols) return;
    const int st = view->solution->cstat[j];
    const double c = view->data->objsen * s->cost[j];
    if (st == BS_BASIC || (view->work && view->work->col_flags && view->work->col_flags[j]))
        s->price_dj[j] = kBasicCost;
    else
        s->price_dj[j] = st == BS_UPPER ? -c : c;
}

void primal_reset_prices(const SimplexView *view) {
    if (primal_prices_kept(view)) primal_prices_stale(view);
    DualSimplexState *s = view->dual;
    if (!s) return;
    for (int j = 0; j < s->cols; ++j) primal_reset_price(view, j);
}

void dual_reset_reduced_costs(const SimplexView *view) {
    primal_reset_prices(view);
    if (view->dual) view->dual->costs_current = 1;
}

void spx_ftran_entering(const SimplexView *view, int q, const PackedVector *rho,
                        const IndexedVector *pivot_row) {
    IndexedVector *out = &view->work->row_vector;
    svec_indexed_clear(out);
    DualSimplexState *s = view->dual;
    if (view->solution->method == SOLN_DUAL && s && s->se && rho) {
        dual_ftran_column_tau(s->se, out, view, q, rho, pivot_row);
        return;
    }
    PackedVector col{};
    svec_column_view(view->data, q, &col);
    lu_ftran_spike(view->factor, out, &col);
}

// d += theta_d * pivot row after a push of a dual superbasic row; its basic variable p stays
// basic with the reduced cost it had.
static void push_reduced_costs(double *dj, int p, double theta_d, const IndexedVector *row) {
    const double keep = dj[p];
    svec_indexed_axpy(dj, theta_d, row);
    dj[p] = keep;
}

int spx_basis_change(Environment *env, const SimplexView *view, int r, int new_status, int q,
                     PackedVector *flips, const double *objective_change,
                     IndexedVector *entering, PackedVector *rho, IndexedVector *pivot_row) {
    const LpData *d = view->data;
    SolutionState *sol = view->solution;
    SimplexWork *work = view->work;
    DualSimplexState *s = view->dual;
    int *cstat = sol->cstat;
    int *head = sol->head;
    double *dj = sol->dj;
    const double sense = d->objsen;

    // 1. Indices and the entering column's present value.
    const int p = r >= 0 ? head[r] : -1;
    work->last_enter = q;
    work->last_leave = p;
    work->last_leave_slot = r;
    const int sq = q >= 0 ? cstat[q] : -1;
    double vq = q >= 0 ? spx_nonbasic_value(view, q) : 0.0;

    // 2. Vectors the caller did not have.
    if (r >= 0 && !rho) {
        rho = &s->rho;
        lu_btran_unit(view->factor, rho, r);
    }
    const bool dsb_push = r >= 0 && q < 0 && s && svec_list_find(&sol->dsb_list, r) >= 0;
    if (r >= 0 && (q >= 0 || dsb_push) && !pivot_row && rho && view->rowmat) {
        pivot_row = &s->pivot_row;
        rowmat_pivot_row(pivot_row, rho, view->rowmat, cstat, nullptr);
    }
    if (q >= 0 && r >= 0 && !entering) {
        spx_ftran_entering(view, q, rho, pivot_row);
        entering = &work->row_vector;
    }
    const int phase = s ? s->phase : 2;

    // 3. Step quantities.
    double theta_d = 0.0, theta_p = 0.0, J = 0.0, G = 1.0, v_new = 0.0;
    double cq = 0.0, lq = 0.0, uq = 0.0;
    if (r >= 0) {
        double sb = 0.0;
        int pos = svec_list_find(&sol->dsb_list, r);
        if (pos >= 0) {
            sb = sol->dsb_list.values[pos];
            theta_d = sb;
        }
        if (q >= 0) {
            double H = sq == BS_UPPER ? -dj[q] : dj[q];
            G = entering->values[r];
            if (G == 0.0) {
                G = 1e-13;
                if (entering->nnz >= 0) entering->indices[entering->nnz++] = r;
                entering->values[r] = G;
            }
            if (pivot_row && q < d->slack_end && pivot_row->values[q] != 0.0)
                theta_d = -dj[q] / pivot_row->values[q];
            else
                theta_d = H / G;
            J = new_status == BS_UPPER ? theta_d - sb : sb - theta_d;
        }
        double target = 0.0;
        if (p < d->range_end && phase != 1) {
            if (new_status == BS_LOWER) target = sol->basics->basic_lower[r];
            if (new_status == BS_UPPER) target = sol->basics->basic_upper[r];
        }
        // Without an entering column no primal step is taken: the leaving variable stays
        // basic at its present value.
        theta_p = q >= 0 ? (target - sol->xb[r]) / G : 0.0;
        v_new = q >= 0 ? vq - theta_p : sol->xb[r];
        if (q >= 0) {
            cq = sense * working_cost(view, q);
            entering_bounds(view, q, &lq, &uq);
        }
    } else if (q >= 0 && phase != 1) {
        theta_p = vq;
        if (q < d->range_end) theta_p -= new_status ? d->ub[q] : d->lb[q];
    }

    // 4. Error estimates.
    work->dual_error += std::fabs(theta_d * G) * 1e-13;
    work->primal_error += std::fabs(G * theta_p) * 1e-13;

    // 5. Superbasic lists.
    if (q >= 0) svec_list_remove(&sol->psb_list, q);
    if (r >= 0) svec_list_remove(&sol->dsb_list, r);

    // 6. Bound flips.
    const int nflips = flips ? flips->length : 0;
    if (nflips) {
        for (int k = 0; k < nflips; ++k) {
            int j = flips->indices[k];
            cstat[j] = cstat[j] == BS_LOWER ? BS_UPPER : BS_LOWER;
            primal_reset_price(view, j);
        }
        rowmat_negate_columns(view, nflips, flips->indices, s->work);
    }

    // 7. Statuses, head and the factor.
    bool refactored = false;
    if (r < 0 && q >= 0) {
        if (!(sq == BS_FREE && new_status != BS_UPPER)) rowmat_negate_column(view, q);
        cstat[q] = new_status;
        primal_reset_price(view, q);
    } else if (r >= 0 && q < 0) {
        // The row's basic cost changes under an unchanged basis: the reduced costs follow by
        // the step below, while the stored row duals are computed afresh when next needed.
        const double cost = sense * working_cost(view, p);
        if (cost != sol->basics->basic_cost[r]) sol->basics->duals_stale = 1;
        sol->basics->basic_cost[r] = cost;
    } else if (r >= 0 && q >= 0) {
        if (s->row_marks[r] == kRowExcluded) {
            s->row_marks[r] = 0;
            --s->marked_rows;
        }
        dual_se_after_pivot(view, q, entering, r, rho, pivot_row);
        cstat[p] = new_status;
        cstat[q] = BS_BASIC;
        head[r] = q;
        sol->basics->basic_cost[r] = cq;
        sol->basics->basic_lower[r] = lq;
        sol->basics->basic_upper[r] = uq;
        if (s->perturb.active && p < d->slack_end) {
            dj[p] = J;
            spx_perturb_leaving_cost(&s->perturb, env, view, p);
            J = dj[p];
        }
        rowmat_remove_column(view, q);
        rowmat_add_column(view, p);
        primal_reset_price(view, q);
        primal_reset_price(view, p);
        int status = spx_update_after_pivot(env, view);
        if (status) {
            view->factor->row_cache.length = 0;
            view->factor->row_cache_index = -1;
            view->factor->spike.length = 0;
            return status;
        }
        if (view->factor->update_count == 0) {
            refactored = true;
            work->primal_error = work->dual_error = 0.0;
        }
    }

    // 9. Phase-specific changes of the dual method.
    const bool phase1_kept = phase == 1 && s->phase == 1;
    bool duals_done = false;
    if (!phase1_kept) {
        if (nflips && !refactored) dual_flip_amounts(view, flips);
    } else if (dsb_push && theta_d != 0.0 && pivot_row) {
        // A push of a dual superbasic row: its basic cost lost the value it held, so the
        // reduced costs move along the pivot row, and the phase-1 flags follow them.
        push_reduced_costs(dj, p, theta_d, pivot_row);
        duals_done = true;
        if (flips) svec_packed_clear(flips);
        flips = &s->flips;
        svec_packed_clear(flips);
        phase1_changes_along(view, pivot_row, p, p, flips);
    } else if (r >= 0 && q >= 0) {
        // Reduced costs first: the phase-1 flags depend on them. A refactorisation has
        // already recomputed them for the new basis.
        if (!refactored) {
            if (theta_d != 0.0 && pivot_row) svec_indexed_axpy(dj, theta_d, pivot_row);
            dj[q] = kBasicCost;
            dj[p] = excluded(view, p) ? kBasicCost : J;
        }
        duals_done = true;
        if (flips) svec_packed_clear(flips);
        flips = &s->flips;
        svec_packed_clear(flips);
        // Artificial columns beyond the state's columns carry no phase-1 data.
        if (q < s->cols) dual_set_phase1_bounds(view, q, s->dual_tol);
        if (p < s->cols) dual_set_phase1_bounds(view, p, s->dual_tol);
        const double c1p = p < s->cols ? s->phase1_value[p] : 0.0;
        theta_p += c1p / G;
        v_new -= c1p / G;
        RatioTest *rt = s->ratio;
        if (rt && !(rt->step < -10.0 * rt->tol)) {
            int n = spx_ratio_listed_columns(rt, s->work);
            // s->work doubles as the column list; clear it after use.
            dual_phase1_changes(view, s->work, n, flips);
            std::fill(s->work, s->work + n, 0);
        } else if (pivot_row) {
            phase1_changes_along(view, pivot_row, q, p, flips);
        }
    }

    // 10. Basic values; the pricer re-prices the rows that changed.
    if (refactored) {
        if (phase == 1)
            spx_row_activity(view, work->row_work);
        else
            spx_basic_rhs(view);
        spx_basic_values(view);
        dual_pricer_reset(view);
    } else {
        int step_rows = 0;
        if (q >= 0 && r >= 0 && entering) {
            update_basic_values(view, theta_p, entering);
            sol->xb[r] = v_new;
            step_rows = entering->nnz;
        } else if (r >= 0) {
            sol->xb[r] = v_new;
            step_rows = 1;
        } else if (q >= 0) {
            // A bound flip of q alone: x_B moves by B^-1 (-a_q) times the change of q's
            // value; in phase 1 that value is q's phase-1 value, which follows its flags.
            PackedVector one{};
            int idx = q;
            double amount = -theta_p;
            if (phase == 1 && q < s->cols) {
                if (!(sq == BS_FREE && new_status != BS_UPPER)) dj[q] = -dj[q];
                duals_done = true;
                const double old = s->phase1_value[q];
                dual_set_phase1_bounds(view, q, s->dual_tol);
                amount = s->phase1_value[q] - old;
            }
            one.length = 1;
            one.indices = &idx;
            one.values = &amount;
            spx_apply_flip_amounts(view, &one);
            dual_pricer_update(view, s->work2.nnz, s->work2.indices);
            svec_indexed_clear(&s->work2);
        }
        const int nf = flips ? flips->length : 0;
        int flip_rows = 0;
        if (nf) {
            spx_apply_flip_amounts(view, flips);
            flip_rows = s->work2.nnz;
        }
        if (step_rows < 0 || (flip_rows > 0 && 3 * (step_rows + flip_rows) >= d->rows)) {
            dual_pricer_reset(view);
        } else {
            if (q >= 0 && r >= 0 && entering)
                dual_pricer_update(view, entering->nnz, entering->indices);
            else if (r >= 0)
                dual_pricer_update(view, 1, &r);
            if (flip_rows) dual_pricer_update(view, flip_rows, s->work2.indices);
        }
        if (nf) svec_indexed_clear(&s->work2);
    }

    // Reduced costs; after a refactorisation the dual refactor path recomputed them from
    // the new basis and the flipped statuses, so an increment would count twice.
    if (refactored) duals_done = true;
    if (!duals_done) {
        if (r >= 0 && q >= 0) {
            if (theta_d != 0.0 && pivot_row) svec_indexed_axpy(dj, theta_d, pivot_row);
            dj[q] = kBasicCost;
            dj[p] = excluded(view, p) ? kBasicCost : J;
        } else if (r < 0 && q >= 0) {
            if (!(sq == BS_FREE && new_status != BS_UPPER)) dj[q] = -dj[q];
        } else if (dsb_push && theta_d != 0.0 && pivot_row) {
            push_reduced_costs(dj, p, theta_d, pivot_row);
        }
        for (int k = 0; k < nflips; ++k) {
            int j = flips->indices[k];
            dj[j] = -dj[j];
        }
    }

    // 11. Objective and 12. the factor's cached vectors.
    spx_update_objective(view, objective_change, s->phase);
    view->factor->row_cache.length = 0;
    view->factor->row_cache_index = -1;
    view->factor->spike.length = 0;
    if (pivot_row) svec_indexed_clear(pivot_row);
    return 0;
}
