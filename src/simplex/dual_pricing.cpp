/*
 * Chooses the leaving row of the dual simplex and maintains what that choice rests on: row
 * infeasibilities for the standard pricer, or their signed squares with weights for the
 * steepest-edge one. Creating either record frees the other, and dual_price dispatches to the one
 * in use. Around a pivot, dual_ftran_column_tau solves for the entering column and tau,
 * dual_se_after_pivot turns them into new weights, and dual_pricer_update refreshes the changed
 * rows. A reset only marks the cached values stale for the next pricing call. dual_adapt_pricing
 * switches between exact and cheap weight updates by measured work.
 */
#include "simplex/dual_pricing.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "simplex/row_matrix.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"
#include "model/svec_matrix.h"
#include "simplex/dual_state.h"
#include "simplex/pricing_weights.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

// Rounds up to a multiple of 16, so 17 becomes 32 and 16 stays, which keeps the arrays cut from
// one block aligned.
size_t align16(size_t n) { return (n + 15) & ~size_t(15); }

bool is_steepest(int kind) {
    return kind == DPRICE_AUTO || (kind >= DPRICE_EXACT && kind <= DPRICE_BOUND_UPDATE);
}

// Squares while keeping the sign, -3 to -9, so infeasible rows stay negative and the smallest
// value is still the worst.
double signed_measure(double v) { return v * std::fabs(v); }

// Applies fn to every row listed in v, or to every nonzero row of a dense v.
template <class Fn> void for_rows(const IndexedVector *v, Fn fn) {
    if (v->nnz >= 0) {
        for (int k = 0; k < v->nnz; ++k) fn(v->indices[k]);
    } else {
        for (int i = 0; i < v->dim; ++i)
            if (v->values[i] != 0.0) fn(i);
    }
}

// Largest infeasibility among the unmarked dual superbasic rows.
int superbasic_row(const SimplexView *view, int phase, double tol, const int *marks) {
    const SolutionState *sol = view->solution;
    const IndexedList *list = &sol->dsb_list;
    int best = -1;
    double best_amount = tol;
    for (int k = 0; k < list->length; ++k) {
        int i = list->items[k];
        if (marks && marks[i] == kRowExcluded) continue;
        double x = sol->xb[i];
        double amount;
        if (phase == 1)
            amount = std::fabs(x);
        else
            amount = list->values[k] >= 0.0 ? std::fabs(sol->basics->basic_lower[i] - x)
                                            : std::fabs(x - sol->basics->basic_upper[i]);
        if (amount > best_amount) {
            best_amount = amount;
            best = i;
        }
    }
    return best;
}

// Scan for the smallest value[i] / scale[i] below limit among unmarked rows (first on ties).
int scan_rows(const double *value, const double *scale, int m, const int *marks, double limit,
              bool skip_marked) {
    int best = -1;
    double best_key = 0.0;
    for (int i = 0; i < m; ++i) {
        // The limit applies to the raw value, the ranking to the scaled one. Values -4 and -9 with
        // scales 1 and 9 give keys -4 and -1, so the first row wins.
        if (value[i] >= limit) continue;
        if (skip_marked && marks && marks[i] == kRowExcluded) continue;
        double key = scale ? value[i] / scale[i] : value[i];
        if (best < 0 || key < best_key) {
            best_key = key;
            best = i;
        }
    }
    return best;
}

// Phase 1: a nonbasic column whose move between bounds reduces the dual infeasibility.
int phase1_column(const SimplexView *view, double *best_out) {
    const LpData *d = view->data;
    const DualSimplexState *s = view->dual;
    const double *dj = view->solution->dj;
    // Starting at -dual_tol means a column must beat the tolerance, and the second loop goes on
    // from the best of the first, so col ends as the best of both.
    double best = -s->dual_tol;
    int col = -1;
    for (int j = 0; j < d->range_end; ++j) {
        if (d->lb[j] > -kInfBound && d->ub[j] < kInfBound && s->phase1_upper[j] &&
            dj[j] < best) {
            best = dj[j];
            col = j;
        }
    }
    const IndexedList *psb = &view->solution->psb_list;
    for (int k = 0; k < psb->length; ++k) {
        int j = psb->items[k];
        if (j >= d->slack_end) continue;
        double v;
        // Structural and range columns can gain in either direction if the bound on that side is
        // finite; a slack is tried in one direction only.
        if (j < d->range_end) {
            if (d->ub[j] < kInfBound && dj[j] < best)
                v = dj[j];
            else if (d->lb[j] > -kInfBound && -dj[j] < best)
                v = -dj[j];
            else
                continue;
        } else {
            if (!(-dj[j] < best)) continue;
            v = -dj[j];
        }
        best = v;
        col = j;
    }
    *best_out = best;
    return col;
}

void recompute_std(DualStdPricer *p, const SimplexView *view) {
    const int phase = view->dual->phase;
    for (int i = 0; i < p->rows; ++i) p->infeas[i] = dual_row_infeas(view, i, phase);
    spx_pricelist_reset(&p->list);
    p->recompute = 0;
}

void recompute_se(DualSePricer *p, const SimplexView *view) {
    const int phase = view->dual->phase;
    for (int i = 0; i < p->rows; ++i)
        p->measure[i] = signed_measure(dual_row_infeas(view, i, phase));
    spx_pricelist_reset(&p->list);
    p->recompute = 0;
}

// The phase-1 column rule shared by both pricers: value is the chosen row's infeasibility
// or measure (0 when no row).
void phase1_column_rule(const SimplexView *view, double value, int *row, int *column) {
    // Only phase 1 with no row, or with a weak one, looks for a column. With dual_tol 1e-6 and a
    // row at -0.5, a column at -2e-5 replaces the row because it is below -1e-5, while one at
    // -5e-6 does not; a row at -2 is kept without a search.
    if (view->dual->phase != 1 || !(*row < 0 || value > -1.0)) return;
    double best = 0.0;
    int col = phase1_column(view, &best);
    if (col >= 0 && (*row < 0 || best < -10.0 * view->dual->dual_tol)) {
        *row = -1;
        *column = col;
    }
}

void set_all_weights(DualSePricer *p, double w) {
    std::fill(p->weights, p->weights + p->rows, w);
    // The list order depends on the weights as well, so it cannot survive this change.
    spx_pricelist_reset(&p->list);
}

}  // namespace

// Negative means infeasible, and only finite bounds count. In phase 2 with bounds 0 and 10, x = 12
// gives -2 and x = 3 gives 3; in phase 1 a finite bound acts as zero, so x = 12 gives -12. A row
// with no finite bound gives 0.
double dual_row_infeas(const SimplexView *view, int i, int phase) {
    const SolutionState *sol = view->solution;
    const double x = sol->xb[i], l = sol->basics->basic_lower[i], u = sol->basics->basic_upper[i];
    if (phase == 1) {
        if (u < kInfBound && x > 0.0) return -x;
        if (l > -kInfBound) return x;
        return 0.0;
    }
    if (u < kInfBound && x - u > 0.0) return u - x;
    if (l > -kInfBound) return x - l;
    return 0.0;
}

// ---- pricer records ---------------------------------------------------------------------

static void free_std(DualStdPricer **p) {
    if (!*p) return;
    mem_free_and_null(&(*p)->block);
    mem_free(p);
}

static void free_se(DualSePricer **p) {
    if (!*p) return;
    mem_free_and_null(&(*p)->block);
    mem_free(p);
}

void dual_pricers_free(DualSimplexState *s) {
    free_std(&s->std_pricer);
    free_se(&s->se);
}

// One zeroed, aligned block for a pricer over m rows: ndouble double arrays, one int array,
// then the heap's buffer. *a and *b receive the strides of a double and of the int array.
static char *pricer_block(int m, int ndouble, size_t *a, size_t *b) {
    *a = align16(sizeof(double) * size_t(std::max(m, 1)));
    *b = align16(sizeof(int) * size_t(std::max(m, 1)));
    // The strides are at least 16 even for m = 0, so weights[0] can be written. For m = 5, with
    // 8-byte doubles and 4-byte ints, they are 48 and 32, and three double arrays put the heap at
    // byte 176.
    return static_cast<char *>(
        mem_calloc_aligned(size_t(ndouble) * *a + *b + size_t(heap_buffer_bytes(m)), 1));
}

// Common tail of both creations: retry limit and marked list of the state.
static void attach_pricer(Problem *lp, int *marked) {
    DualSimplexState *s = lp->dual;
    s->retry_limit = lp->work ? lp->work->size_class : 5;
    // The state only borrows this array from the pricer's block, so it must be attached again
    // whenever the record is replaced.
    s->marked_list = marked;
}

int dual_std_pricer_create(Environment *, Problem *lp) {
    DualSimplexState *s = lp->dual;
    const int m = lp->data->rows;
    free_se(&s->se);
    DualStdPricer *p = s->std_pricer;
    if (p && p->rows != m) free_std(&s->std_pricer), p = nullptr;
    if (!p) {
        p = alloc_zeroed<DualStdPricer>(1);
        size_t a = 0, b = 0;
        char *block = p ? pricer_block(m, 1, &a, &b) : nullptr;
        if (!block) {
            mem_free(&p);
            rowmat_free(lp);
            return QVRERR_NO_MEMORY;
        }
        p->block = block;
        p->rows = m;
        p->infeas = reinterpret_cast<double *>(block);
        p->marked = reinterpret_cast<int *>(block + a);
        heap_init_in_buffer(&p->list, block + a + b, m, s->weights);
        s->std_pricer = p;
    }
    p->recompute = 1;
    attach_pricer(lp, p->marked);
    return 0;
}

int dual_se_pricer_create(Environment *, Problem *lp) {
    DualSimplexState *s = lp->dual;
    const int m = lp->data->rows;
    free_std(&s->std_pricer);
    DualSePricer *p = s->se;
    if (p && p->rows != m) free_se(&s->se), p = nullptr;
    if (!p) {
        p = alloc_zeroed<DualSePricer>(1);
        size_t a = 0, b = 0;
        char *block = p ? pricer_block(m, 3, &a, &b) : nullptr;
        if (!block) {
            mem_free(&p);
            // Failure also releases the row matrix, which is why dual_switch_to_se detaches it
            // before calling.
            rowmat_free(lp);
            return QVRERR_NO_MEMORY;
        }
        p->block = block;
        p->rows = m;
        p->measure = reinterpret_cast<double *>(block);
        p->weights = reinterpret_cast<double *>(block + a);
        p->tau = reinterpret_cast<double *>(block + 2 * a);
        p->marked = reinterpret_cast<int *>(block + 3 * a);
        heap_init_in_buffer(&p->list, block + 3 * a + b, m, nullptr);
        // The weights are not usable yet: norms_valid stays 0 until dual_init_norms or
        // dual_switch_to_se has filled them. tau counts as cleared because the block came zeroed.
        p->weights[0] = -1.0;
        p->norms_valid = 0;
        p->tau_cleared = 1;
        s->se = p;
    }
    p->kind = s->pricing_kind;
    // Mode 0 updates the weights exactly with the help of tau; mode 1 saves that solve and only
    // raises them to an estimate. An automatic run on a unit structure starts in mode 1, and
    // dual_se_count_now then takes no samples that could change it.
    if (p->kind == DPRICE_BOUND_UPDATE) {
        p->mode = 1;
    } else if (p->kind == DPRICE_AUTO) {
        lp_detect_unit_structure(lp);
        p->mode = lp->data->unit_structure == 1 ? 1 : 0;
    } else {
        p->mode = 0;
    }
    p->recompute = 1;
    attach_pricer(lp, p->marked);
    return 0;
}

// ---- choosing the leaving row -----------------------------------------------------------

int dual_price(const SimplexView *view, int *row, int *column) {
    DualSimplexState *s = view->dual;
    const double tol = s->phase == 1 ? s->phase1_price_tol : s->feas_tol;
    *row = -1;
    *column = -1;
    // The kind and the record must agree; with neither branch taken both outputs stay -1 and the
    // result 0 tells the caller that nothing was chosen.
    if (is_steepest(s->pricing_kind) && s->se)
        dual_price_se(s->se, view, tol, s->row_marks, row, column);
    else if (s->std_pricer)
        dual_price_standard(s->std_pricer, view, tol, s->row_marks, row, column);
    return *row >= 0 || *column >= 0;
}

void dual_price_standard(DualStdPricer *p, const SimplexView *view, double tol,
                         const int *marks, int *row, int *column) {
    *row = *column = -1;
    if (p->recompute) recompute_std(p, view);
    const int phase = view->dual->phase;
    int sb = superbasic_row(view, phase, tol, marks);
    if (sb >= 0) {
        *row = sb;
        return;
    }
    const int m = p->rows;
    int best;
    if (m > kPriceListRows) {
        best = spx_pricelist_best(&p->list, p->infeas);
        // A list winner inside the tolerance is not taken as proof that no row qualifies; a full
        // scan decides.
        if (best >= 0 && p->infeas[best] >= -tol) best = scan_rows(p->infeas, nullptr, m, marks,
                                                                   -tol, true);
    } else {
        best = scan_rows(p->infeas, nullptr, m, marks, -tol, false);
    }
    // The quick search may return an excluded row; only then is the scan repeated without such
    // rows.
    if (best >= 0 && marks && marks[best] == kRowExcluded)
        best = scan_rows(p->infeas, nullptr, m, marks, -tol, true);
    *row = best;
    phase1_column_rule(view, best >= 0 ? p->infeas[best] : 0.0, row, column);
    if (*row < 0 && *column < 0) spx_pricelist_reset(&p->list);
}

void dual_price_se(DualSePricer *p, const SimplexView *view, double tol, const int *marks, int *row,
                   int *column) {
    *row = *column = -1;
    if (p->recompute) recompute_se(p, view);
    const int phase = view->dual->phase;
    int sb = superbasic_row(view, phase, tol, marks);
    if (sb >= 0) {
        *row = sb;
        return;
    }
    const int m = p->rows;
    // The measure is a squared infeasibility, so the tolerance is squared too: 1e-6 becomes
    // -1e-12.
    const double limit = -tol * tol;
    int best;
    if (m > kPriceListRows)
        best = spx_pricelist_best_scaled(&p->list, p->measure, p->weights);
    else
        best = scan_rows(p->measure, p->weights, m, marks, 0.0, false);
    if (best >= 0 && marks && marks[best] == kRowExcluded)
        best = scan_rows(p->measure, p->weights, m, marks, 0.0, true);
    // The best ratio may belong to a row inside the tolerance. With limit -1e-12, a measure of
    // -1e-13 over weight 1e-4 gives -1e-9 and beats -1e-11 over weight 100, which gives -1e-13;
    // the first is dropped here and the scan without weights then finds the second.
    if (best >= 0 && !(p->measure[best] < limit)) best = -1;
    if (best < 0) {
        // Last look by the measure alone.
        best = scan_rows(p->measure, nullptr, m, marks, limit, true);
        spx_pricelist_reset(&p->list);
    }
    *row = best;
    phase1_column_rule(view, best >= 0 ? p->measure[best] : 0.0, row, column);
    if (*row < 0 && *column < 0) spx_pricelist_reset(&p->list);
}

// Refreshes only the listed rows, so the caller must name every row whose basic value or bounds
// changed. A stale cache is left alone because the next pricing call rebuilds it whole.
void dual_pricer_update(const SimplexView *view, int count, const int *rows) {
    DualSimplexState *s = view->dual;
    if (!s) return;
    const int phase = s->phase;
    if (DualSePricer *p = s->se) {
        if (p->recompute) return;
        for (int k = 0; k < count; ++k)
            p->measure[rows[k]] = signed_measure(dual_row_infeas(view, rows[k], phase));
        if (p->rows > kPriceListRows)
            spx_pricelist_update_scaled(&p->list, p->measure, p->weights, count, rows);
    } else if (DualStdPricer *p = s->std_pricer) {
        if (p->recompute) return;
        for (int k = 0; k < count; ++k) p->infeas[rows[k]] = dual_row_infeas(view, rows[k], phase);
        if (p->rows > kPriceListRows) spx_pricelist_update(&p->list, p->infeas, count, rows);
    }
}

// Only flags the caches, so several resets between two pricing calls cost one rebuild.
void dual_pricer_reset(const SimplexView *view) {
    DualSimplexState *s = view->dual;
    if (!s) return;
    if (s->se) s->se->recompute = 1;
    if (s->std_pricer) s->std_pricer->recompute = 1;
}

// ---- steepest-edge weights --------------------------------------------------------------

int dual_se_count_now(const SimplexView *view) {
    const DualSimplexState *s = view->dual;
    if (!s || s->pricing_kind != DPRICE_AUTO || !s->se) return 0;
    const LpData *d = view->data;
    // Samples are taken only on larger models that are not too wide: 6000 rows with range_end
    // 50000 qualify, with 70000 they do not because that exceeds 60000. Mode 0 samples at
    // iteration counts divisible by 23, mode 1 at those divisible by 101.
    if (d->unit_structure == 1 || d->rows < 5000 || d->range_end > 10 * d->rows) return 0;
    const int every = s->se->mode == 0 ? 23 : 101;
    return view->solution->itcnt % every == 0;
}

// Adds to rho each listed column times its inner product with rho. rhs must be zero on entry,
// since the columns are added to whatever it holds.
void dual_full_norm_rhs(const SimplexView *view, const PackedVector *rho,
                        const IndexedVector *pivot_row, double *rhs) {
    svec_packed_scatter(rhs, rho);
    if (!pivot_row) return;
    const LpData *d = view->data;
    const int *cstat = view->solution->cstat;
    for_rows(pivot_row, [&](int j) {
        if (j >= d->slack_end) return;
        // The pivot row holds -(a_j . rho), negated again for a column at its upper bound.
        double t = pivot_row->values[j];
        // If a_j . rho is 2, the row holds -2 at the lower bound and 2 at the upper one, and t is
        // 2 either way.
        if (cstat[j] != BS_UPPER) t = -t;
        PackedVector col{};
        svec_column_view(view->data, j, &col);
        for (int k = 0; k < col.length; ++k) rhs[col.indices[k]] += t * col.values[k];
    });
}

// Solves for the entering column and, where the weights need it, for tau in the same call. Leaving
// tau_cleared at 0 tells dual_update_se_weights that tau need not be solved for again.
void dual_ftran_column_tau(DualSePricer *p, IndexedVector *result, const SimplexView *view, int q,
                           const PackedVector *rho, const IndexedVector *pivot_row) {
    LuFactor *f = view->factor;
    PackedVector col{};
    svec_column_view(view->data, q, &col);
    const int m = p->rows;
    if (!p->tau_cleared && p->mode == 0) std::fill(p->tau, p->tau + m, 0.0);
    const int kind = p->kind;
    if ((kind == DPRICE_AUTO || kind == DPRICE_BOUND_UPDATE) && dual_se_count_now(view)) {
        // Mode 1 has no use for tau, but a sample must measure the second solve as well, so tau is
        // zeroed for it here.
        if (p->mode == 1) std::fill(p->tau, p->tau + m, 0.0);
        int both = 0, second = 0;
        lu_ftran_two_counted(f, result, &col, p->tau, rho, &both, &second);
        ++p->n_ftran;
        p->ftran_work1 += both;
        p->ftran_work2 += second;
    } else if ((kind == DPRICE_AUTO || kind == DPRICE_BOUND_UPDATE) && p->mode == 1) {
        lu_ftran_spike(f, result, &col);
    } else if (kind == DPRICE_FULL_NORMS) {
        // tau = B^-1 (rho + A_N A_N^T rho): the inner products of the full tableau rows with
        // the pivot row. Built in place in tau, which is all zero here.
        dual_full_norm_rhs(view, rho, pivot_row, p->tau);
        const int slack_end = view->data->slack_end;
        const int nnz = !pivot_row ? 0 : pivot_row->nnz >= 0 ? pivot_row->nnz : slack_end;
        // With slack_end 3000 and m 1000 the threshold is 1500: a pivot row of 400 nonzeros takes
        // the first solve, a row held dense, counted as 3000, the second.
        if (0.75 * double(slack_end - m) > double(nnz))
            lu_ftran_two_pack(f, p->tau, p->tau, result, &col);
        else
            lu_ftran_two_dense_in(f, p->tau, p->tau, result, &col);
    } else {
        lu_ftran_two(f, result, &col, p->tau, rho);
    }
    p->tau_cleared = 0;
}

void dual_update_se_weights(DualSePricer *p, int q, const IndexedVector *alpha, int r,
                            const PackedVector *rho, const IndexedVector *pivot_row,
                            const SimplexView *view) {
    double *w = p->weights;
    const int m = p->rows;
    const double rho2 = svec_packed_norm2(rho);
    const double old = w[r];
    const double ar = alpha->values[r];
    bool dense_tau = false;
    // No joint solve has filled tau for this pivot, so it is solved for here. A dense solve can
    // fill any row, which is why the whole vector is wiped at the end.
    if (p->tau_cleared && p->mode == 0) {
        std::fill(p->tau, p->tau + m, 0.0);
        if (p->kind == DPRICE_FULL_NORMS)
            dual_full_norm_rhs(view, rho, pivot_row, p->tau);
        else
            svec_packed_scatter(p->tau, rho);
        lu_ftran_dense(view->factor, p->tau, p->tau);
        dense_tau = true;
    }
    if (p->kind == DPRICE_FULL_NORMS) {
        const LpData *d = view->data;
        const int leaving = view->solution->head[r];
        const double s = view->solution->cstat[q] == BS_UPPER ? 1.0 : -1.0;
        const double arq = pivot_row && q < pivot_row->dim ? pivot_row->values[q] : ar;
        // g is the signed reciprocal of the pivot element; 1e-13 replaces a zero so that the
        // division stays finite.
        const double g = s / (arq != 0.0 ? arq : 1e-13);
        const double dflag = leaving < d->slack_end ? 1.0 : 0.0;
        const double f = g * g * (rho2 + svec_indexed_norm2(pivot_row) + dflag);
        int listed = 0;
        for_rows(alpha, [&](int i) {
            if (i == r) return;
            double a = alpha->values[i];
            w[i] += a * a * f - 2.0 * g * a * p->tau[i];
            ++listed;
        });
        auto floor_row = [&](int i) {
            // A full norm counts the basic column itself with 1, so a result below 1 is rejected
            // and replaced by 1 plus the square of g * alpha.
            if (w[i] < 1.0) w[i] = 1.0 + g * g * alpha->values[i] * alpha->values[i];
        };
        if (2 * listed < m)
            for_rows(alpha, floor_row);
        else
            for (int i = 0; i < m; ++i) floor_row(i);
        w[r] = f;
        for_rows(alpha, [&](int i) { p->tau[i] = 0.0; });
        p->tau_cleared = 1;
    } else if (p->mode == 0) {
        // rho2 is the norm of row r computed from rho itself. A stored weight more than 1000 times
        // larger, such as 5 against 0.002, shows that the weights have drifted, so all restart at
        // 1.
        if (1000.0 * rho2 >= old) {
            for_rows(alpha, [&](int i) {
                if (i == r) return;
                // With w = 3, alpha = 1, ar = 2, rho2 = 4 and tau = 1, t is 0.5 and the weight
                // becomes 3 + 1 - 1 = 3, while row r gets 4 / 4 = 1. The floor of 1e-4 keeps
                // cancellation from making a weight zero or negative.
                double t = alpha->values[i] / ar;
                w[i] = std::max(1e-4, w[i] + t * t * rho2 - 2.0 * t * p->tau[i]);
            });
            w[r] = rho2 / (ar * ar);
        } else {
            set_all_weights(p, 1.0);
        }
        for_rows(alpha, [&](int i) { p->tau[i] = 0.0; });
        p->tau_cleared = 1;
    } else {
        if (10.0 * rho2 >= old) {
            for_rows(alpha, [&](int i) {
                if (i == r) return;
                double a = alpha->values[i];
                // Without tau the cross term is unknown, so a weight can only rise: alpha 4, ar 2
                // and rho2 1 give 4, which replaces a 3 but not a 5.
                w[i] = std::max(w[i], a * a * rho2 / (ar * ar));
            });
            w[r] = rho2 / (ar * ar);
        } else {
            set_all_weights(p, 1.0);
        }
    }
    if (dense_tau) {
        std::fill(p->tau, p->tau + m, 0.0);
        p->tau_cleared = 1;
    }
}

void dual_se_after_pivot(const SimplexView *view, int q, const IndexedVector *alpha, int r,
                         const PackedVector *rho, const IndexedVector *pivot_row) {
    DualSimplexState *s = view->dual;
    if (s && s->se && is_steepest(s->pricing_kind))
        dual_update_se_weights(s->se, q, alpha, r, rho, pivot_row, view);
}

void dual_adapt_pricing(Environment *, Problem *lp) {
    DualSimplexState *s = lp->dual;
    if (!s || s->pricing_kind != DPRICE_AUTO || !s->se) return;
    DualSePricer *p = s->se;
    const int need = p->mode == 0 ? 50 : 15;
    if (p->n_ftran < need || p->n_btran < need || p->n_ratio < need) return;
    const double nf = p->n_ftran, nb = p->n_btran, nr = p->n_ratio;
    // Compares the average work for tau with that of the other solves, the ratio test and the
    // pivot row. With counts of 50 and totals of 5000, 15000, 5000 and 2500 for ftran_work1,
    // ftran_work2, btran_work and the last two together, it is 320 / 250 = 1.28. The 1e-10 avoids
    // a zero divisor.
    const double sample = ((0.2 * p->ftran_work1 + p->ftran_work2) / nf) /
                          (p->ftran_work1 / nf + 1e-10 + p->btran_work / nb +
                           (p->ratio_work + p->row_nnz) / nr);
    p->samples[p->sample_pos] = sample;
    p->sample_pos = (p->sample_pos + 1) % 3;
    if (p->sample_pos == 0) p->samples_full = 1;
    if (p->mode == 0) {
        // A switch needs all three kept samples on the same side, and the gap between 1.35 and 0.5
        // keeps the mode from flipping back and forth.
        if (p->samples_full && p->samples[0] > 1.35 && p->samples[1] > 1.35 &&
            p->samples[2] > 1.35)
            p->mode = 1;
    } else if (p->samples[0] < 0.5 && p->samples[1] < 0.5 && p->samples[2] < 0.5) {
        p->mode = 0;
        // A sample taken in mode 1 may have left values in tau, and exact updates start from a
        // zeroed one.
        std::fill(p->tau, p->tau + p->rows, 0.0);
        p->tau_cleared = 1;
    }
    p->n_ftran = p->n_btran = p->n_ratio = 0;
    p->ftran_work1 = p->ftran_work2 = p->btran_work = p->ratio_work = p->row_nnz = 0.0;
}

void dual_switch_to_se(Environment *env, Problem *lp) {
    DualSimplexState *s = lp->dual;
    if (!s || s->pricing_kind != DPRICE_STANDARD_THEN_EXACT || !s->std_pricer) return;
    s->pricing_kind = DPRICE_EXACT_UNIT;
    // Keep the standard pricer until the new one exists.
    DualStdPricer *keep = s->std_pricer;
    s->std_pricer = nullptr;
    RowMatrix *keep_copy = lp->rowmat;
    lp->rowmat = nullptr;   // a failed creation must not free the row copy here
    spx_view_refresh(lp);
    int status = dual_se_pricer_create(env, lp);
    lp->rowmat = keep_copy;
    spx_view_refresh(lp);
    s->std_pricer = keep;
    if (status) {
        msg_print(env->chan_warning, "Not enough memory for steepest-edge.\n");
        free_se(&s->se);
        // Falling back to DPRICE_STANDARD also ends further attempts, since only
        // DPRICE_STANDARD_THEN_EXACT passes the check at the top.
        s->pricing_kind = DPRICE_STANDARD;
        attach_pricer(lp, s->std_pricer->marked);
        return;
    }
    free_std(&s->std_pricer);
    // Unit weights together with norms_valid make dual_init_norms return at once.
    set_all_weights(s->se, 1.0);
    s->refresh = kDualRefresh;
    s->se->norms_valid = 1;
    if (!s->std_pricer && run_lp(env)->simdisplay && lp->solution->itcnt > 0)
        msg_print(env->chan_results, "Switched to steepest-edge.\n");
}

// ---- initial norms ----------------------------------------------------------------------

namespace {

// Squared norm of row r of B^-1; with full norms also that of the row times A plus 1.
double inverse_row_norm(Problem *lp, int r, bool full, PackedVector *rho, IndexedVector *tmp) {
    lu_btran_unit(lp->factor, rho, r);
    double v = svec_packed_norm2(rho);
    if (full) {
        if (lp->rowmat && lp->rowmat->nparts == 0) {
            rowmat_pivot_row(tmp, rho, lp->rowmat, lp->solution->cstat, nullptr);
            v += svec_indexed_norm2(tmp);
            svec_indexed_clear(tmp);
        }
        int j = lp->solution->head[r];
        if (!(lp->rowmat && lp->rowmat->nparts && j < lp->data->slack_end)) v += 1.0;
    }
    return v;
}

bool time_out(Environment *env, double start) {
    // A limit of 1e74 or more means none; otherwise only the time since start is counted.
    return run_lp(env)->tilim < 1e74 &&
           timer_elapsed(env) - start > run_lp(env)->tilim;
}

}  // namespace

// Fills the weights from stored norms, with unit values, in closed form or by one solve per row,
// whichever applies first. It borrows the state's rho and pivot_row as workspace, and a timeout
// leaves norms_valid at 0 so that the weights are not taken as complete.
void dual_init_norms(Environment *env, Problem *lp, int *abort_flag, int advanced_start) {
    DualSimplexState *s = lp->dual;
    DualSePricer *p = s ? s->se : nullptr;
    if (!p || p->norms_valid) return;
    const LpData *d = lp->data;
    const int m = d->rows;
    const int kind = s->pricing_kind;
    const int *head = lp->solution->head;
    const bool display = run_lp(env)->simdisplay != 0;
    double *w = p->weights;
    PackedVector *rho = &s->rho;
    IndexedVector *tmp = &s->pivot_row;
    const double start = timer_elapsed(env);
    p->recompute = 1;
    spx_pricelist_reset(&p->list);

    const StartInfo *st = lp->start;
    if (st && st->dnorm && st->dnorm_count > 0 && advanced_start) {
        if (display) msg_print(env->chan_results, "Reinitializing dual norms . . .\n");
        // Basis position of each basic internal column, and of each row's basic logical (its
        // range column, its slack, or an artificial appended for an equality row), which a
        // stored norm names by its row as -row-1.
        const int ncols = std::max(d->artificial_end, 1);
        int *where = alloc_array<int>(ncols + m);
        if (!where) {
            // Not fatal: control goes on to the ordinary initialisation below.
            msg_print(env->chan_warning, "Not enough memory to reinitialize norms.\n");
        } else {
            int *row_where = where + ncols;
            std::fill(where, where + ncols + m, -1);
            for (int i = 0; i < m; ++i) {
                const int j = head[i];
                if (j < 0 || j >= d->artificial_end) continue;
                where[j] = i;
                if (j >= d->cols) row_where[spx_logical_row(d, j)] = i;
            }
            std::fill(w, w + m, -1.0);
            for (int k = 0; k < st->dnorm_count; ++k) {
                const int h = st->dnorm_head[k];
                // A stored head of -3 names row 2, since 3 - 1 = 2. Entries that match no basic
                // column are ignored, and positions left at -1 are solved for below.
                const int i = h >= 0 ? (h < d->artificial_end ? where[h] : -1)
                                     : (-h - 1 < m ? row_where[-h - 1] : -1);
                if (i >= 0) w[i] = st->dnorm[k];
            }
            mem_free(&where);
            int computed = 0;
            for (int i = 0; i < m; ++i) {
                if (w[i] > 0.0) continue;
                w[i] = inverse_row_norm(lp, i, kind == DPRICE_FULL_NORMS, rho, tmp);
                ++computed;
            }
            svec_packed_clear(rho);
            if (display) msg_print(env->chan_results, "Computed %d new norms.\n", computed);
            p->norms_valid = 1;
            return;
        }
    }

    bool structural_basic = false;
    for (int i = 0; i < m; ++i)
        if (head[i] < d->range_end) structural_basic = true;
    if (kind == DPRICE_EXACT_UNIT ||
        ((kind == DPRICE_AUTO || kind == DPRICE_BOUND_UPDATE) && s->advanced_start)) {
        std::fill(w, w + m, 1.0);
    } else if (!structural_basic) {
        // With only logicals basic, each row of the inverse has a single entry of size 1, hence
        // norm 1. The full norm adds 1 for the basic column and the squares of the row's entries,
        // so entries 3 and 4 give 2 + 25 = 27.
        for (int i = 0; i < m; ++i) {
            if (kind != DPRICE_FULL_NORMS) {
                w[i] = 1.0;
                continue;
            }
            int row = spx_logical_row(d, head[i]);
            double sum = 2.0;
            const RowMatrix *r = lp->rowmat;
            if (r && r->nparts == 0) {
                // Every nonbasic matrix column of the row is stored; add the basic ones too.
                for (int q = r->row_start[row]; q < r->row_end[row]; ++q)
                    if (r->col_index[q] < d->range_end) sum += r->value[q] * r->value[q];
            }
            w[i] = sum;
        }
    } else if (kind == DPRICE_FULL_NORMS) {
        if (display) msg_print(env->chan_results, "Initializing dual full norms . . .\n");
        for (int i = 0; i < m; ++i) {
            if (abort_flag && time_out(env, start)) {
                *abort_flag = 1;
                break;
            }
            w[i] = inverse_row_norm(lp, i, true, rho, tmp);
        }
    } else {
        if (display) msg_print(env->chan_results, "Initializing dual steep norms . . .\n");
        // Rows touched by exactly one basic column give that column's norm in closed form.
        std::fill(w, w + m, -1.0);
        int *touch = lp->work ? lp->work->row_counts : nullptr;
        if (touch && lp->work->dim >= m) {
            std::fill(touch, touch + m, 0);
            for (int i = 0; i < m; ++i) {
                PackedVector col{};
                svec_column_view(lp->data, head[i], &col);
                for (int k = 0; k < col.length; ++k) ++touch[col.indices[k]];
            }
            // If only basic column i touches a row, with coefficient v, that row of the basis is v
            // times unit vector i. Row i of the inverse is then a unit vector divided by v, with
            // squared norm 1 / v^2: a coefficient of 4 gives 0.0625 without a solve.
            for (int i = 0; i < m; ++i) {
                PackedVector col{};
                svec_column_view(lp->data, head[i], &col);
                for (int k = 0; k < col.length; ++k)
                    if (touch[col.indices[k]] == 1 && col.values[k] != 0.0)
                        w[i] = 1.0 / (col.values[k] * col.values[k]);
            }
        }
        for (int i = 0; i < m; ++i) {
            if (w[i] >= 0.0) continue;
            if (abort_flag && time_out(env, start)) {
                *abort_flag = 1;
                break;
            }
            w[i] = inverse_row_norm(lp, i, false, rho, tmp);
        }
    }
    svec_packed_clear(rho);
    if (!(abort_flag && *abort_flag)) p->norms_valid = 1;
}

// The norms stored with the start go too, or dual_init_norms could reload what was just discarded.
// A problem that fails either check is left alone, also with result 0.
int spx_kill_dnorms(Problem *lp) {
    if (!lp_is_valid(lp) || !lp_is_single(lp)) return 0;
    dual_kill_norms_core(lp);
    if (lp->start && lp->start->dnorm) {
        mem_free(&lp->start->dnorm);
        mem_free(&lp->start->dnorm_head);
        lp->start->dnorm_count = 0;
    }
    return 0;
}

// The grouping must match is_steepest, because dual_price picks the record by that test.
int dual_pricer_create_for_kind(Environment *env, Problem *lp) {
    switch (lp->dual->pricing_kind) {
    case DPRICE_AUTO:
    case DPRICE_EXACT:
    case DPRICE_FULL_NORMS:
    case DPRICE_EXACT_UNIT:
    case DPRICE_BOUND_UPDATE:
        return dual_se_pricer_create(env, lp);
    case DPRICE_STANDARD:
    case DPRICE_STANDARD_THEN_EXACT:
        return dual_std_pricer_create(env, lp);
    default:
        return Err::BadPricingIndicator;
    }
}
