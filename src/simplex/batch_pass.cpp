// Batch pivot passes (see batch_pass.h).
//
// Why the pivots of a pass stay exact on the factor of its start: after a pivot on basis
// position r with entering column q, B'^-1 = E B^-1 where E differs from the identity only in
// column r and acts on the positions of supp(B^-1 a_q). In the primal pass the rows of the
// matrix in the support of row r of B^-1 are flagged and a later column touching a flagged
// row is skipped, so its FTRAN has a zero at r and E leaves it unchanged; its reduced cost
// does not move either. In the dual pass the positions of supp(B^-1 a_q) are flagged and a
// later leaving row among them is skipped, so its row of the inverse is unchanged by E and its
// basic value exact. The basic values of flagged positions go stale and are recomputed with
// the factor at the end of the pass.
#include "simplex/batch_pass.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/sort.h"
#include "env/timer.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/svec_matrix.h"
#include "simplex/basis_change.h"
#include "simplex/dual_iteration.h"
#include "simplex/dual_log.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/lu_refactor.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/row_matrix.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

constexpr int kMinCandidates = 200;     // fewer candidates: no pass
constexpr int kRepeatPivots = 2000;     // a pass with this many pivots asks for another
constexpr int kPivotsPerIteration = 8;  // pivots counted as one iteration
constexpr double kPassPivotTol = 1e-8;  // smallest pivot entry a pass accepts
constexpr double kBasicCost = 1e37;     // pricing entry of basic and excluded columns

// The work arrays of one pass, made once for it.
struct PassWork {
    double *key = nullptr;        // [n] sort key of each candidate
    int *cand = nullptr;          // [n] candidate column or row
    int *start_head = nullptr;    // [m] basis head at the start (primal)
    unsigned char *flag = nullptr;// [m] rows changed in the pass
    PackedVector rho{};           // capacity m: a row of the inverse (primal)

    ~PassWork() {
        mem_free(&key);
        mem_free(&cand);
        mem_free(&start_head);
        mem_free(&flag);
        svec_packed_free(&rho);
    }
};

int column_count(const LpData *d, int j) { return j < d->range_end ? d->matcnt[j] : 1; }

// Calls f(i, value) for every listed (or, for a dense vector, nonzero) position.
template <class F>
void for_each_entry(const IndexedVector *v, F f) {
    if (v->nnz >= 0) {
        for (int k = 0; k < v->nnz; ++k) f(v->indices[k], v->values[v->indices[k]]);
    } else {
        for (int i = 0; i < v->dim; ++i)
            if (v->values[i] != 0.0) f(i, v->values[i]);
    }
}

void drop_cached_vectors(LuFactor *f) {
    f->row_cache.length = 0;
    f->row_cache_index = -1;
    f->spike.length = 0;
}

// The first of every eight pivots counts as an iteration and shows in the log: the detailed
// line from SIMDISPLAY 2, the summary line at the first iteration with SIMDISPLAY 1.
template <class Detail, class Summary>
void count_pivot(Environment *env, Problem *lp, int pivots, int phase, int entering,
                 int leaving, Detail detail, Summary summary) {
    if (pivots % kPivotsPerIteration != 0) return;
    SolutionState *sol = lp->solution;
    ++sol->itcnt;
    if (phase == 1) ++sol->phase1cnt;
    lp->work->last_enter = entering;
    lp->work->last_leave = leaving;
    const int display = run_lp(env)->simdisplay;
    if (display >= 2)
        detail();
    else if (display == 1 && sol->itcnt == 1)
        summary();
}

// The summary line and the elapsed-time message at the end of a pass.
template <class Summary>
void end_of_pass_log(Environment *env, Problem *lp, int *last_point, double *last_time,
                     double start_time, Summary summary) {
    const int display = run_lp(env)->simdisplay;
    if (display == 1) summary();
    if (!display) return;
    const int it = lp->solution->itcnt;
    if (it < *last_point + 1000) return;
    *last_point = it / 1000 * 1000;
    if (it == 0) return;
    const double now = timer_elapsed(env);
    if (now - *last_time < 10.0) return;
    *last_time = now;
    msg_print(env->chan_results, "Elapsed time = %7.2f sec. (%d iterations)\n",
              now - start_time, it);
    msg_flush_channel(env->chan_results);
}

bool column_touches_flagged_row(const LpData *d, int j, const unsigned char *flag) {
    if (j >= d->range_end) return flag[spx_logical_row(d, j)] != 0;
    const int *ind = d->matind + d->matbeg[j];
    for (int k = 0, n = d->matcnt[j]; k < n; ++k)
        if (flag[ind[k]]) return true;
    return false;
}

}  // namespace

int spx_batch_test(Environment *, Problem *lp) {
    const LpData *d = lp->data;
    const long long nz = lp_get_num_nz(lp);
    const long long per_column = nz / (d->cols + 1);
    return d->rows / (per_column + 1) >= 500 ? 1 : 0;
}

int spx_abort_test(Environment *env, Problem *lp, double start_time) {
    const LpSettings *ps = run_lp(env);
    const SimplexWork *w = lp->work;
    const int it = lp->solution->itcnt;
    if (ps->lp_cb_fn && ps->lp_cb_fn(env, lp, 1, ps->lp_cb_handle)) return 1;
    if (it >= w->itlim) return 1;
    if (ps->tilim < kSpxUnlimited && it % 25 == 0 && timer_elapsed(env) - start_time > w->tilim)
        return 1;
    return 0;
}

void spx_reset_batch_phase(Environment *, Problem *lp) {
    if (lp->work) lp->work->batch_phase = -1;
}

// ---- Primal ----

int spx_batch_primal(Environment *env, Problem *lp, int *last_point, double *last_time,
                     double start_time) {
    PrimalSimplexState *s = lp->primal;
    const int kind = s->pricing_kind;
    lp->work->batch_stopped = 0;
    if (!spx_batch_test(env, lp) || !(primal_kind_is_partial(kind) ||
                                      kind == PPRICE_DEVEX || kind == PPRICE_FULL))
        return 0;
    RatioTest *rt = s->ratio;
    const int passing = rt->pass_breakpoints;
    rt->pass_breakpoints = 0;
    int again = 0, k = 0;
    do {
        lp->work->batch_phase = s->phase;
        k = spx_batch_pass_primal(env, lp, last_point, last_time, start_time, &again);
    } while (!k && again);
    rt->pass_breakpoints = passing;
    if (k) return k;
    if (lp->rowmat) {
        k = rowmat_build(lp);
        if (k) return k;
    }
    s->dj_marker = kPrimalRefresh;
    primal_compute_duals(lp);
    return 0;
}

int spx_batch_pass_primal(Environment *env, Problem *lp, int *last_point, double *last_time,
                          double start_time, int *again) {
    *again = 0;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    PrimalSimplexState *s = lp->primal;
    RatioTest *rt = s->ratio;
    const int m = d->rows, n = s->cols;
    const int phase = s->phase;
    const double sense = d->objsen;

    // The pass prices every column itself, from duals of the basis it starts from; the
    // pricer in use may keep reduced costs for only some of them (partial pricing keeps none).
    primal_dense_duals(lp);
    const double t = s->opt_tol;
    const double *weight = s->pricing_kind == PPRICE_DEVEX ? s->ref_weights : nullptr;
    PassWork pw;
    pw.key = alloc_array<double>(std::max(n, 1));
    pw.cand = alloc_array<int>(std::max(n, 1));
    if (!pw.key || !pw.cand) return QVRERR_NO_MEMORY;
    int count = 0;
    for (int j = 0; j < n; ++j) {
        const int st = sol->cstat[j];
        if (st == BS_BASIC) continue;
        const double dj = sol->dj[j] = primal_fresh_dj(spx_view(lp), j);
        if (w->col_flags[j] != CF_PRICED) continue;
        if (st == BS_FREE ? std::fabs(dj) <= t : dj >= -t) continue;
        double scale = column_count(d, j) + 1e-4;
        if (weight) scale *= weight[j];
        pw.key[count] = dj / scale;
        pw.cand[count++] = j;
    }
    if (count < kMinCandidates) return 0;
    sort_dbl_asc_with_int(count, pw.key, pw.cand);
    pw.start_head = alloc_array<int>(std::max(m, 1));
    pw.flag = alloc_zeroed<unsigned char>(std::max(m, 1));
    if (!pw.start_head || !pw.flag || svec_packed_alloc(&pw.rho, std::max(m, 1)))
        return QVRERR_NO_MEMORY;
    std::copy(sol->head, sol->head + m, pw.start_head);

    IndexedVector *alpha = &w->row_vector;
    int pivots = 0, k = 0;
    for (; k < count; ++k) {
        if (spx_abort_test(env, lp, start_time)) {
            w->batch_stopped = 1;
            break;
        }
        if (phase == 2 && sense * sol->objval < w->objlim) break;
        const int q = pw.cand[k];
        if (column_touches_flagged_row(d, q, pw.flag)) continue;
        int direction;
        double dj;
        primal_entering_direction(lp, q, &direction, &dj);
        const double range = primal_entering_range(lp, q, direction);
        svec_indexed_clear(alpha);
        PackedVector col{};
        svec_column_view(lp->data, q, &col);
        lu_ftran_sparse(lp->factor, alpha, &col);
        bool changed_row = false;
        for_each_entry(alpha, [&](int i, double) {
            if (sol->head[i] != pw.start_head[i]) changed_row = true;
        });
        if (changed_row) continue;
        rt->tol = s->bound_tol;
        rt->pivot_tol = kPassPivotTol;
        const SimplexView *view = spx_view(lp);
        const int code = phase == 1
                             ? primal_ratio_test(rt, view, direction, dj, range, alpha)
                             : primal_ratio_test_api(rt, view, direction, dj, range, alpha, q);
        if (code) continue;
        const int r = rt->result_index;
        if (r >= 0) {
            lu_btran_unit(lp->factor, &pw.rho, r);
            w->last_leave_slot = r;
            w->last_enter = q;
            int st = 0;
            const double pivot = std::fabs(alpha->values[r]);
            spx_check_pivot(lp, pivot, 1, &st);
            drop_cached_vectors(lp->factor);
            if (st || pivot < kPassPivotTol) continue;
        }
        if (run_lp(env)->spx_batch_pass == 3 && std::fabs(rt->step) < 1e-6) continue;

        // Apply the step: the basic values move along the edge, then the basis changes.
        rowmat_invalidate(lp);
        const double delta = direction == kDirIncrease ? rt->step : -rt->step;
        const double vq = primal_column_value(lp, q);
        if (delta != 0.0)
            for_each_entry(alpha, [&](int i, double a) { sol->xb[i] -= delta * a; });
        const int ns = rt->leaving_status;
        int leaving = -1;
        if (r < 0) {
            // q reaches its other bound and stays nonbasic.
            if (ns == BS_FREE) {
                const int pos = svec_list_find(&sol->psb_list, q);
                if (pos >= 0) sol->psb_list.values[pos] = vq + delta;
            } else {
                sol->cstat[q] = ns;
            }
        } else {
            leaving = sol->head[r];
            svec_list_remove(&sol->psb_list, q);
            // A leaving variable that kept a reduced cost in the basis takes it along: its row
            // leaves the dual superbasic list, whose values the basic costs reloaded after the
            // pass would otherwise give to q.
            svec_list_remove(&sol->dsb_list, r);
            sol->cstat[leaving] = ns;
            sol->cstat[q] = BS_BASIC;
            sol->head[r] = q;
            sol->xb[r] = vq + delta;
            for (int e = 0; e < pw.rho.length; ++e) pw.flag[pw.rho.indices[e]] = 1;
        }
        sol->objval += phase == 2 ? sense * rt->objective_change : rt->objective_change;
        count_pivot(
            env, lp, pivots, phase, q, leaving,
            [&] { primal_log_detail(env, lp, q, leaving, r < 0); },
            [&] { primal_log_summary(env, lp); });
        ++pivots;
    }
    svec_indexed_clear(alpha);
    if (pivots >= kRepeatPivots && k == count) *again = 1;

    svec_list_keep_status3(&sol->psb_list, sol->cstat);
    if (lp->rowmat && !lp->rowmat->valid) {
        const int st = rowmat_build(lp);
        if (st) return st;
    }
    // The refactorisation recomputes the basic values; a nearly feasible phase 1 decides the
    // phase afresh, any other phase reloads its basic data for the new values.
    const int st = primal_refactor(env, lp);
    if (st) return st;
    if (s->phase == 1 && 100.0 * s->feas_tol > primal_phase_objective(lp)) {
        primal_set_phase(lp, s->feas_tol, 1);
    } else if (s->phase == 1) {
        for (int i = 0; i < lp->data->rows; ++i) primal_load_phase1_row(lp, i);
    } else {
        primal_load_basic_data(lp);
    }
    s->dj_marker = kPrimalRefresh;
    primal_reset_prices(spx_view(lp));
    end_of_pass_log(env, lp, last_point, last_time, start_time,
                    [&] { primal_log_summary(env, lp); });
    return 0;
}

// ---- Dual ----

double spx_batch_row_infeas(const Problem *lp, int row) {
    const SolutionState *sol = lp->solution;
    const double x = sol->xb[row];
    const double l = sol->basics->basic_lower[row], u = sol->basics->basic_upper[row];
    if (lp->dual->phase == 1) {
        if (u < kInfBound && x > 0.0) return x;
        if (l > -kInfBound) return -x;
        return 0.0;
    }
    if (u < kInfBound && x > u) return x - u;
    if (l > -kInfBound && x < l) return l - x;
    return 0.0;
}

int spx_batch_dual(Environment *env, Problem *lp, int *last_point, double *last_time,
                   double start_time) {
    DualSimplexState *s = lp->dual;
    const int kind = s->pricing_kind;
    lp->work->batch_stopped = 0;
    if (!spx_batch_test(env, lp) || !(kind == DPRICE_AUTO || kind == DPRICE_STANDARD ||
                                      kind == DPRICE_EXACT_UNIT || kind == DPRICE_BOUND_UPDATE))
        return 0;
    SolutionState *sol = lp->solution;
    if (s->refresh && !s->hold) {
        if (s->phase == 1)
            spx_row_activity(spx_view(lp), lp->work->row_work);
        else if (sol->itcnt > 0)
            spx_basic_rhs(spx_view(lp));
        spx_basic_values(spx_view(lp));
    }
    RatioTest *rt = s->ratio;
    int again = 0, k = 0;
    do {
        lp->work->batch_phase = s->phase;
        const int passing = rt->pass_breakpoints;
        if (s->phase == 1) rt->pass_breakpoints = 0;
        k = spx_batch_pass_dual(env, lp, last_point, last_time, start_time, &again);
        rt->pass_breakpoints = passing;
    } while (!k && again);
    return k;
}

int spx_batch_pass_dual(Environment *env, Problem *lp, int *last_point, double *last_time,
                        double start_time, int *again) {
    *again = 0;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    SimplexWork *w = lp->work;
    DualSimplexState *s = lp->dual;
    RatioTest *rt = s->ratio;
    const int m = d->rows;
    const int phase = s->phase;
    const double sense = d->objsen;
    const double t = phase == 1 ? s->phase1_price_tol : s->feas_tol;

    PassWork pw;
    pw.key = alloc_array<double>(std::max(m, 1));
    pw.cand = alloc_array<int>(std::max(m, 1));
    if (!pw.key || !pw.cand) return QVRERR_NO_MEMORY;
    int count = 0;
    for (int i = 0; i < m; ++i) {
        if (spx_batch_row_infeas(lp, i) <= t) continue;
        pw.key[count] = column_count(d, sol->head[i]) * sol->xb[i];
        pw.cand[count++] = i;
    }
    if (count < kMinCandidates) return 0;
    sort_dbl_asc_with_int(count, pw.key, pw.cand);
    pw.flag = alloc_zeroed<unsigned char>(std::max(m, 1));
    if (!pw.flag) return QVRERR_NO_MEMORY;

    IndexedVector *alpha = &w->row_vector;
    IndexedVector *prow = &s->pivot_row;
    int pivots = 0, k = 0;
    for (; k < count; ++k) {
        if (spx_abort_test(env, lp, start_time)) {
            w->batch_stopped = 1;
            break;
        }
        if (phase == 2 && sense * sol->objval > w->objlim) break;
        const int r = pw.cand[k];
        // A row carrying a dual superbasic value is left to the ordinary iterations.
        if (pw.flag[r] || spx_batch_row_infeas(lp, r) <= t ||
            svec_list_find(&sol->dsb_list, r) >= 0)
            continue;
        int direction;
        double infeasibility;
        dual_row_infeasibility(lp, r, &direction, &infeasibility);
        double limit = kSpxUnlimited;
        const int new_status = dual_leaving_status(lp, r, direction, &limit);
        lu_btran_unit(lp->factor, &s->rho, r);
        svec_indexed_clear(prow);
        rt->tol = s->dual_tol;
        rt->pivot_tol = kPassPivotTol;
        const SimplexView *view = spx_view(lp);
        const int code =
            phase == 1
                ? dual_ratio_test_p1(rt, view, direction, limit, infeasibility, &s->rho, prow,
                                     nullptr)
                : dual_ratio_test(rt, view, direction, limit, infeasibility, &s->rho, prow,
                                  nullptr);
        const int q = rt->result_index;
        if (code || q < 0 || rt->step * rt->max_alpha < -1e-10) {
            svec_indexed_clear(prow);
            continue;
        }
        const double theta_d = -sol->dj[q] / prow->values[q];
        svec_indexed_clear(alpha);
        PackedVector col{};
        svec_column_view(lp->data, q, &col);
        lu_ftran_sparse(lp->factor, alpha, &col);
        w->last_leave_slot = r;
        w->last_enter = q;
        int st = 0;
        const double pivot = std::fabs(alpha->values[r]);
        spx_check_pivot(lp, pivot, 1, &st);
        drop_cached_vectors(lp->factor);
        if (st || pivot < kPassPivotTol) {
            svec_indexed_clear(prow);
            continue;
        }

        // Apply: the rows the entering column touches are done for this pass.
        for_each_entry(alpha, [&](int i, double) { pw.flag[i] = 1; });
        pw.flag[r] = 1;
        const int p = sol->head[r];
        double *dj = sol->dj;
        svec_indexed_axpy(dj, theta_d, prow);
        dj[q] = kBasicCost;
        double jp = new_status == BS_UPPER ? theta_d : -theta_d;
        const bool excluded = p < w->dim && w->col_flags[p] == CF_EXCLUDED;
        dj[p] = excluded ? kBasicCost : jp;
        if (s->row_marks[r] == kRowExcluded) {
            s->row_marks[r] = 0;
            --s->marked_rows;
        }
        svec_list_remove(&sol->psb_list, q);
        sol->cstat[p] = new_status;
        sol->cstat[q] = BS_BASIC;
        sol->head[r] = q;
        rowmat_remove_column(spx_view(lp), q);
        rowmat_add_column(spx_view(lp), p);
        primal_reset_price(spx_view(lp), q);
        primal_reset_price(spx_view(lp), p);
        if (s->perturb.active && p < d->slack_end && !excluded)
            spx_perturb_leaving_cost(&s->perturb, env, spx_view(lp), p);

        PackedVector *flips = &s->flips;
        svec_packed_clear(flips);
        if (phase == 2) {
            const int nf = spx_ratio_copy_flips(rt, flips);
            for (int e = 0; e < nf; ++e) {
                const int j = flips->indices[e];
                sol->cstat[j] = sol->cstat[j] == BS_LOWER ? BS_UPPER : BS_LOWER;
                dj[j] = -dj[j];
                primal_reset_price(spx_view(lp), j);
            }
            if (nf) {
                dual_flip_amounts(spx_view(lp), flips);
                rowmat_negate_columns(spx_view(lp), nf, flips->indices, s->work);
            }
        } else {
            if (q < s->cols) dual_set_phase1_bounds(spx_view(lp), q, s->dual_tol);
            if (p < s->cols) dual_set_phase1_bounds(spx_view(lp), p, s->dual_tol);
            const int nl = spx_ratio_listed_columns(rt, s->work);
            dual_phase1_changes(spx_view(lp), s->work, nl, flips);
            std::fill(s->work, s->work + nl, 0);
        }
        if (flips->length) {
            spx_apply_flip_amounts(spx_view(lp), flips);
            svec_indexed_clear(&s->work2);
        }
        spx_update_objective(spx_view(lp), &rt->objective_change, phase);
        svec_indexed_clear(prow);
        count_pivot(
            env, lp, pivots, phase, q, p, [&] { dual_log_detail(env, lp); },
            [&] { dual_log_summary(env, lp); });
        ++pivots;
    }
    svec_indexed_clear(alpha);
    if (pivots >= kRepeatPivots && k == count) *again = 1;

    svec_list_keep_status3(&sol->psb_list, sol->cstat);
    dual_reset_reduced_costs(spx_view(lp));
    dual_load_basic_data(lp, d->lb, d->ub);
    int st = dual_refactor(env, lp);
    if (st) return st;
    if (s->phase == 2) {
        spx_basic_rhs(spx_view(lp));
    } else if (m * s->opt_tol > sol->objval) {
        for (int j = 0; j < s->cols; ++j) dual_set_phase1_bounds(spx_view(lp), j, s->dual_tol);
        spx_row_activity(spx_view(lp), w->row_work);
    } else {
        dual_set_phase(lp, s->opt_tol, 1);
        if (s->phase == 1)
            spx_row_activity(spx_view(lp), w->row_work);
        else
            spx_basic_rhs(spx_view(lp));
    }
    spx_basic_values(spx_view(lp));
    dual_pricer_reset(spx_view(lp));
    st = spx_progress_check(&s->progress, env, lp);
    if (st) return st;
    end_of_pass_log(env, lp, last_point, last_time, start_time,
                    [&] { dual_log_summary(env, lp); });
    return 0;
}
