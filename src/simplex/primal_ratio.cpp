// The primal ratio tests: which basic variable blocks the entering column first, the step,
// and the bound the leaving variable takes. Both are two-pass tests after Harris: the first
// pass bounds the step by B = min over candidates of (ratio + tol / |alpha|), the second takes
// among the candidates with ratio <= B the best leaving score, which prefers large pivots and,
// among them, dense structural columns (slacks tend to stay basic).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "linalg/simplex_code.h"
#include "model/model.h"
#include "simplex/perturbation.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

constexpr double kTiny = 1e-13;

// c ? a : b through a bit mask, so that the compiler keeps it free of branches.
inline double select_double(bool c, double a, double b) {
    const uint64_t mask = uint64_t(0) - uint64_t(c);
    return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) |
                                 (std::bit_cast<uint64_t>(b) & ~mask));
}

// Candidates of the entering column: rows whose basic variable reaches a finite bound. The
// direction is a template argument, and each row is judged without branches (the bound by
// the sign of alpha, the candidate written at the next free slot and kept when its bound is
// finite): the signs and bounds along a column follow no pattern a branch predictor learns.
// Two rows go through each step in the vector registers, their two ratios through one packed
// division; a row not kept divides too, and its slot is overwritten. Each slot's mark is
// cleared as the slot is written, which clears the marks of all kept rows. The rare ratio
// that overflows to the unlimited value is dropped afterwards by a pass that keeps the order.
template <bool kIncrease>
void collect_rows(RatioTest *rt, SolutionState *sol, const IndexedVector *alpha) {
    const double *xb = sol->xb, *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    const double *values = alpha->values;
    int *cand_index = rt->cand_index, *mark = rt->mark;
    double *cand_ratio = rt->cand_ratio, *cand_alpha = rt->cand_alpha;
    int n = 0;
    // The largest candidate |alpha|: an entry in a row without a bound in the direction of
    // the move (a free basic variable) never blocks, so it is no reference for a pivot.
    double max_alpha = 0.0;
    bool overflow = false;
    auto take = [&](int i) __attribute__((always_inline)) {
        const double a = values[i];
        const double abs_a = std::fabs(a);
        // Increasing, a positive alpha drives the basic variable down to its lower bound and
        // a negative one up to its upper bound; decreasing, the other way round. A NaN goes
        // neither way and is never kept.
        const bool pos = a > 0.0, neg = a < 0.0;
        const bool to_lower = kIncrease ? pos : neg, to_upper = kIncrease ? neg : pos;
        const double l = lo[i], u = up[i], x = xb[i];
        const bool finite = (to_lower & (l > -kInfBound)) | (to_upper & (u < kInfBound));
        const double bound = select_double(to_lower, l, u);
        const bool kept = (abs_a > kTiny) & finite;
        // max_alpha >= 0, so a row not kept leaves it as it is.
        max_alpha = std::max(max_alpha, select_double(kept, abs_a, 0.0));
        const double ratio = (kIncrease ? x - bound : bound - x) / a;
        overflow |= kept & (ratio >= kSpxUnlimited);
        cand_index[n] = i;
        cand_ratio[n] = ratio;
        cand_alpha[n] = abs_a;
        mark[n] = 0;
        n += kept;
    };
#if defined(__SSE2__)
    // The same tests as lane masks: the bound chosen by a mask, the two mask bits append the
    // kept rows in order. The lanes' largest |alpha| is exact, so taking it per lane and then
    // across lanes gives the scalar result.
    const __m128d neg_zero = _mm_set1_pd(-0.0), zero = _mm_setzero_pd();
    const __m128d tiny = _mm_set1_pd(kTiny), lower_inf = _mm_set1_pd(-kInfBound),
                  upper_inf = _mm_set1_pd(kInfBound), unlimited = _mm_set1_pd(kSpxUnlimited);
    __m128d max_lanes = zero, over_lanes = zero;
    auto take2 = [&](int i0, int i1) __attribute__((always_inline)) {
        const __m128d a = _mm_loadh_pd(_mm_load_sd(values + i0), values + i1);
        const __m128d l = _mm_loadh_pd(_mm_load_sd(lo + i0), lo + i1);
        const __m128d u = _mm_loadh_pd(_mm_load_sd(up + i0), up + i1);
        const __m128d x = _mm_loadh_pd(_mm_load_sd(xb + i0), xb + i1);
        const __m128d abs_a = _mm_andnot_pd(neg_zero, a);
        const __m128d pos = _mm_cmpgt_pd(a, zero), neg = _mm_cmplt_pd(a, zero);
        const __m128d to_lower = kIncrease ? pos : neg, to_upper = kIncrease ? neg : pos;
        const __m128d finite = _mm_or_pd(_mm_and_pd(to_lower, _mm_cmpgt_pd(l, lower_inf)),
                                         _mm_and_pd(to_upper, _mm_cmplt_pd(u, upper_inf)));
        const __m128d kept = _mm_and_pd(_mm_cmpgt_pd(abs_a, tiny), finite);
        const __m128d bound = _mm_or_pd(_mm_and_pd(to_lower, l), _mm_andnot_pd(to_lower, u));
        const __m128d dist = kIncrease ? _mm_sub_pd(x, bound) : _mm_sub_pd(bound, x);
        const __m128d ratio = _mm_div_pd(dist, a);
        max_lanes = _mm_max_pd(max_lanes, _mm_and_pd(kept, abs_a));
        over_lanes = _mm_or_pd(over_lanes, _mm_and_pd(kept, _mm_cmpge_pd(ratio, unlimited)));
        const int bits = _mm_movemask_pd(kept);
        cand_index[n] = i0;
        _mm_store_sd(cand_ratio + n, ratio);
        _mm_store_sd(cand_alpha + n, abs_a);
        mark[n] = 0;
        n += bits & 1;
        cand_index[n] = i1;
        _mm_storeh_pd(cand_ratio + n, ratio);
        _mm_storeh_pd(cand_alpha + n, abs_a);
        mark[n] = 0;
        n += bits >> 1;
    };
    int t = 0;
    if (alpha->nnz >= 0) {
        const int *idx = alpha->indices;
        for (const int nnz = alpha->nnz; t + 2 <= nnz; t += 2) take2(idx[t], idx[t + 1]);
        if (t < alpha->nnz) take(idx[t]);
    } else {
        for (const int dim = alpha->dim; t + 2 <= dim; t += 2) take2(t, t + 1);
        if (t < alpha->dim) take(t);
    }
    max_alpha = std::max(max_alpha, std::max(_mm_cvtsd_f64(max_lanes),
                                             _mm_cvtsd_f64(_mm_unpackhi_pd(max_lanes, max_lanes))));
    overflow |= _mm_movemask_pd(over_lanes) != 0;
#else
    if (alpha->nnz >= 0)
        for (int t = 0, nnz = alpha->nnz; t < nnz; ++t) take(alpha->indices[t]);
    else
        for (int i = 0, dim = alpha->dim; i < dim; ++i) take(i);
#endif
    if (overflow) {
        int kept = 0;
        max_alpha = 0.0;
        for (int k = 0; k < n; ++k) {
            if (cand_ratio[k] >= kSpxUnlimited) continue;
            if (cand_alpha[k] > max_alpha) max_alpha = cand_alpha[k];
            cand_index[kept] = cand_index[k];
            cand_ratio[kept] = cand_ratio[k];
            cand_alpha[kept++] = cand_alpha[k];
        }
        n = kept;
    }
    rt->n_cand = n;
    rt->max_alpha = max_alpha;
}

void collect(RatioTest *rt, const SimplexView *view, int direction, const IndexedVector *alpha) {
    if (direction == kDirIncrease)
        collect_rows<true>(rt, view->solution, alpha);
    else
        collect_rows<false>(rt, view->solution, alpha);
}

// Leaving score of row i with pivot magnitude a.
double leaving_score(const RatioTest *rt, const SimplexView *view, int i, double a) {
    const int j = view->solution->head[i];
    if (rt->sparsity_limit >= 0 && j < rt->sparsity_limit && rt->column_counts) {
        const int c = rt->column_counts[j];
        return c < 50 ? a * (c - 0.5) : a * 50.0;
    }
    return 0.4999 * a;
}

// Best leaving score among the candidates with ratio <= B; the first of equal scores wins.
int choose(const RatioTest *rt, const SimplexView *view, double bound) {
    int best = -1;
    double best_score = 0.0;
    for (int k = 0; k < rt->n_cand; ++k) {
        if (rt->cand_ratio[k] > bound) continue;
        const double sc = leaving_score(rt, view, rt->cand_index[k], rt->cand_alpha[k]);
        if (sc > best_score) {
            best_score = sc;
            best = k;
        }
    }
    return best;
}

double largest_entry(const IndexedVector *alpha) {
    double m = 0.0;
    if (alpha->nnz >= 0)
        for (int t = 0; t < alpha->nnz; ++t)
            m = std::fmax(m, std::fabs(alpha->values[alpha->indices[t]]));
    else
        for (int i = 0; i < alpha->dim; ++i) m = std::fmax(m, std::fabs(alpha->values[i]));
    return m;
}

// The stability test of both tests; 0 or SPX_UNSAFE_PIVOT, and in the phase-2 test 2 when every
// candidate pivot is negligible against the column's largest entry.
int stability(const RatioTest *rt, const IndexedVector *alpha, double a, double theta, bool api) {
    const double change = rt->objective_change;
    double reference = rt->max_alpha;
    if (change > 100.0 || a < 0.1 || rt->max_alpha < 0.1) {
        reference = largest_entry(alpha);
        if (api && rt->max_alpha < 1e-13 * reference) return 2;
        if (a < 1e-8) return SPX_UNSAFE_PIVOT;
    }
    if (reference > 0.0 && a / reference < 1e-8) return SPX_UNSAFE_PIVOT;
    if (!rt->lenient && (change > 1e-6 || change > 10.0 * rt->tol || theta < -10.0 * rt->tol))
        return SPX_UNSAFE_PIVOT;
    return 0;
}

// Status the leaving basic variable of row i takes at new value v.
int leaving_status(const SimplexView *view, int i, double v, bool api) {
    const LpData *d = view->data;
    SolutionState *sol = view->solution;
    const int j = sol->head[i];
    if (api) {
        const double lo = sol_basic_lower(sol)[i], up = sol_basic_upper(sol)[i];
        return (v - lo) <= (up - v) ? BS_LOWER : BS_UPPER;
    }
    if (j >= d->cols && j >= d->range_end) return BS_LOWER;
    const PrimalSimplexState *s = view->primal;
    const double lo = s->work_lb[j], up = s->work_ub[j];
    if (up >= kInfBound) return BS_LOWER;
    if (lo <= -kInfBound) return BS_UPPER;
    return (up - v) > (v - lo) ? BS_LOWER : BS_UPPER;
}

double new_value(const SimplexView *view, int i, int direction, double theta, double a) {
    const double x = view->solution->xb[i];
    return direction == kDirIncrease ? x - theta * a : x + theta * a;
}

// No leaving row: q moves by limit (a bound flip), or the move is unbounded.
int no_leaving_row(RatioTest *rt, int direction, double slope, double limit, bool free_q) {
    rt->result_index = -1;
    rt->step = limit;
    if (limit >= kSpxUnlimited) {
        rt->objective_change = kSpxUnlimited;
        return 2;
    }
    rt->objective_change = slope * limit;
    rt->leaving_status = free_q ? BS_FREE : direction == kDirIncrease ? BS_UPPER : BS_LOWER;
    return 0;
}

int finish_choice(RatioTest *rt, const SimplexView *view, int direction,
                  const IndexedVector *alpha, int k, bool api, double change) {
    const int i = rt->cand_index[k];
    // A candidate already past its bound blocks with the negative step that brings it back
    // exactly to the bound; the stability test refuses a step below ten tolerances.
    const double theta = rt->cand_ratio[k];
    const double a = rt->cand_alpha[k];
    rt->result_index = i;
    rt->step = theta;
    rt->objective_change = change;
    const int st = stability(rt, alpha, a, rt->cand_ratio[k], api);
    const double signed_a = alpha->values[i];
    const double v = new_value(view, i, direction, theta, signed_a);
    rt->leaving_status = leaving_status(view, i, v, api);
    return st;
}

}  // namespace

namespace {

// Harris bound over the candidates not yet passed for good (mark below 2).
double harris_open(const RatioTest *rt) {
    double b = kSpxUnlimited;
    bool any = false;
    for (int k = 0; k < rt->n_cand; ++k) {
        if (rt->mark[k] >= 2) continue;
        const double v = rt->cand_ratio[k] + rt->tol / rt->cand_alpha[k];
        if (!any || v < b) b = v;
        any = true;
    }
    return b;
}

// True when the basic column of row i is a slack, range or artificial column.
bool logical_row(const SimplexView *view, int i) {
    return view->solution->head[i] >= view->data->cols;
}

// Choice over the final group of the breakpoint pass (slots list[from..to)): the best leaving
// score, strictly greater replacing; a logical row counts its full |alpha| once it wins.
int choose_in_group(const RatioTest *rt, const SimplexView *view, int from, int to) {
    const double far_index = view->data->slack_end / 0.4999;
    int best = -1;
    double best_score = 0.0;
    for (int t = from; t < to; ++t) {
        const int k = rt->list[t];
        const int i = rt->cand_index[k];
        const double a = rt->cand_alpha[k];
        if (logical_row(view, i)) {
            if (0.4999 * a > best_score) {
                best = k;
                best_score = a;
            } else if (view->solution->head[i] > far_index && best_score - a < 1e-10) {
                best = k;
            }
            continue;
        }
        const double sc = leaving_score(rt, view, i, a);
        if (sc > best_score) {
            best = k;
            best_score = sc;
        }
    }
    return best;
}

// Candidate k passes its first breakpoint: an infeasible boxed structural row goes on to its
// far bound (mark 1); anything else is passed for good (mark 2).
void pass_candidate(RatioTest *rt, const SimplexView *view, int k) {
    if (rt->mark[k] == 1) {
        rt->mark[k] = 2;
        return;
    }
    const int i = rt->cand_index[k];
    const int j = view->solution->head[i];
    const PrimalSimplexState *s = view->primal;
    SolutionState *sol = view->solution;
    const bool boxed = j < view->data->range_end && s->work_lb[j] > -kInfBound &&
                       s->work_ub[j] < kInfBound;
    if (!boxed || sol_basic_cost(sol)[i] == 0.0) {
        rt->mark[k] = 2;
        return;
    }
    rt->mark[k] = 1;
    const double x = sol->xb[i];
    rt->cand_ratio[k] = sol_basic_lower(sol)[i] > -kInfBound ? (x - s->work_lb[j]) / rt->cand_alpha[k]
                                                             : (s->work_ub[j] - x) / rt->cand_alpha[k];
}

// Shifts the violated bound of the chosen candidate's row and gives it its new ratio; false
// when the row may not be shifted.
bool shift_candidate(RatioTest *rt, const SimplexView *view, int k) {
    const int i = rt->cand_index[k];
    SolutionState *sol = view->solution;
    const double x = sol->xb[i];
    const bool at_least_lower = x >= sol_basic_lower(sol)[i];
    if (!spx_shift_primal_bound(&view->primal->perturb, view, i)) return false;
    const double lo = sol_basic_lower(sol)[i], up = sol_basic_upper(sol)[i], xb = sol->xb[i];
    rt->cand_ratio[k] = at_least_lower ? (up - xb) / rt->cand_alpha[k] : (xb - lo) / rt->cand_alpha[k];
    return true;
}

bool shifts_allowed(const SimplexView *view) {
    const Perturbation *p = &view->primal->perturb;
    return p->shifting && p->shift_count < p->shift_limit;
}

}  // namespace

int primal_ratio_test(RatioTest *rt, const SimplexView *view, int direction, double slope,
                      double limit, const IndexedVector *alpha) {
    const SimplexWork *w = view->work;
    if (w && (w->sing_repairs != 0 || w->markowitz >= 0.1)) rt->sparsity_limit = -1;
    spx_ratio_reset(rt);
    collect(rt, view, direction, alpha);
    if (rt->max_alpha < 1e-9 || rt->n_cand == 0) return no_leaving_row(rt, direction, slope, limit, false);
    // Breakpoint pass: while the phase-1 slope stays negative, the step goes on past the
    // bounds the basic variables reach, each of which makes the slope less negative.
    double sl = slope, gained = 0.0, at = 0.0;
    int group = 0, end = 0, k = -1;
    for (;;) {
        const double bound = harris_open(rt);
        rt->bound = bound;
        if (bound >= kSpxUnlimited) {
            k = choose_in_group(rt, view, group, end);
            break;
        }
        if (bound > limit) {
            // The step stops at q's own bound: the rows within the Harris bound may still
            // reach theirs within the tolerance, so they join the passed ones.
            for (int c = 0; c < rt->n_cand; ++c)
                if (rt->mark[c] == 0 && rt->cand_ratio[c] <= bound) rt->list[end++] = c;
            rt->primal_passed = end;
            const int st = no_leaving_row(rt, direction, sl, limit, false);
            if (st == 0) rt->objective_change = gained + sl * (limit - at);
            return st;
        }
        const int start = end;
        double next = sl;
        {
            // Locals: the list's stores would otherwise make the compiler reload each field.
            const int *mark = rt->mark, *cand_index = rt->cand_index, *head = view->solution->head;
            const double *ratio = rt->cand_ratio, *cand_alpha = rt->cand_alpha;
            const int slack_end = view->data->slack_end;
            int *list = rt->list;
            for (int c = 0, n = rt->n_cand; c < n; ++c) {
                if (mark[c] >= 2 || ratio[c] > bound) continue;
                list[end++] = c;
                // An artificial column passes from one side of its fixed zero to the other.
                const double a = cand_alpha[c];
                next += head[cand_index[c]] >= slack_end ? 2.0 * a : a;
            }
        }
        if (next >= -1e-6 || !rt->pass_breakpoints) {
            k = choose_in_group(rt, view, start, end);
            break;
        }
        for (int t = start; t < end; ++t) pass_candidate(rt, view, rt->list[t]);
        gained += sl * (bound - at);
        at = bound;
        sl = next;
        group = start;
    }
    rt->primal_passed = end;
    if (k < 0) {
        const int st = no_leaving_row(rt, direction, sl, limit, false);
        if (st == 0) rt->objective_change = gained + sl * (limit - at);
        return st;
    }
    // A negative step on a row that is inside its bounds by the tolerance: shift the bound
    // instead, so that no basic variable is pushed further out.
    const double tol = rt->tol;
    while (shifts_allowed(view) && rt->cand_ratio[k] < -1e-10) {
        const int i = rt->cand_index[k];
        const SolutionState *sol = view->solution;
        const double x = sol->xb[i];
        if (x <= sol->basics->basic_lower[i] - tol || x >= sol->basics->basic_upper[i] + tol ||
            sol->basics->basic_cost[i] != 0.0)
            break;
        if (!shift_candidate(rt, view, k)) break;
        const double bound = harris_open(rt);
        if (limit < bound) {
            const int st = no_leaving_row(rt, direction, sl, limit, false);
            if (st == 0) rt->objective_change = gained + sl * (limit - at);
            return st;
        }
        int best = -1;
        double best_alpha = 0.0;
        for (int c = 0; c < rt->n_cand; ++c)
            if (rt->mark[c] < 2 && rt->cand_ratio[c] <= bound && rt->cand_alpha[c] > best_alpha) {
                best = c;
                best_alpha = rt->cand_alpha[c];
            }
        if (best < 0) break;
        k = best;
    }
    // The change over the step as taken: a negative step (a row past its bound going back to
    // it) worsens the objective, and the stability test weighs that worsening.
    const double change = gained + sl * (rt->cand_ratio[k] - at);
    return finish_choice(rt, view, direction, alpha, k, false, change);
}

int primal_ratio_test_api(RatioTest *rt, const SimplexView *view, int direction, double slope,
                          double limit, const IndexedVector *alpha, int q) {
    const SimplexWork *w = view->work;
    if (w && (w->sing_repairs != 0 || w->markowitz >= 0.1)) rt->sparsity_limit = -1;
    collect(rt, view, direction, alpha);
    const LpData *d = view->data;
    const bool free_q = q >= 0 && q < d->cols && d->lb[q] <= -kInfBound && d->ub[q] >= kInfBound;
    if (rt->max_alpha < 1e-9 || rt->n_cand == 0) {
        spx_ratio_reset(rt);
        return no_leaving_row(rt, direction, slope, limit, free_q);
    }
    const double tol = rt->tol;
    for (int round = 0;; ++round) {
        spx_ratio_reset(rt);
        double bound = spx_ratio_harris_bound_all(rt);
        if (bound < 0.0) bound = 0.0;
        rt->bound = bound;
        if (bound > limit) return no_leaving_row(rt, direction, slope, limit, free_q);
        const int k = choose(rt, view, bound);
        if (k < 0) return no_leaving_row(rt, direction, slope, limit, free_q);
        const double theta = rt->cand_ratio[k], change = theta * slope;
        const int i = rt->cand_index[k];
        // A negative step or a worsening beyond the tolerance: shift the blocking bound and
        // look again (each row at most once, so the loop ends).
        if (round < rt->n_cand && shifts_allowed(view) &&
            (view->solution->head[i] >= view->data->slack_end ||   // artificials have no flag
             w->col_flags[view->solution->head[i]] != CF_EXCLUDED) &&
            (theta < -10.0 * tol || change > 10.0 * tol || change > 1e-6) &&
            shift_candidate(rt, view, k))
            continue;
        return finish_choice(rt, view, direction, alpha, k, true, change);
    }
}
