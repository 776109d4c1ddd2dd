// The primal ratio tests: which basic variable blocks the entering column first, the step,
// and the bound the leaving variable takes. Both are two-pass tests after Harris: the first
// pass bounds the step by B = min over candidates of (ratio + tol / |alpha|), the second takes
// among the candidates with ratio <= B the best leaving score, which prefers large pivots and,
// among them, dense structural columns (slacks tend to stay basic).
#include <cmath>

#include "model/model.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/spx_columns.h"

namespace {

constexpr double kTiny = 1e-13;

// Candidates of the entering column: rows whose basic variable reaches a finite bound.
void collect(RatioTest *rt, Problem *lp, int direction, const IndexedVector *alpha) {
    SolutionState *sol = lp->solution;
    const double *xb = sol->xb, *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    const bool inc = direction == kDirIncrease;
    rt->n_cand = 0;
    rt->max_alpha = 0.0;
    auto take = [&](int i) {
        const double a = alpha->values[i];
        if (std::fabs(a) <= kTiny) return;
        double ratio;
        if (inc) {
            if (a > 0.0 && lo[i] > -kInfBound)
                ratio = (xb[i] - lo[i]) / a;
            else if (a < 0.0 && up[i] < kInfBound)
                ratio = (xb[i] - up[i]) / a;
            else
                ratio = kSpxUnlimited;
        } else {
            if (a > 0.0 && up[i] < kInfBound)
                ratio = (up[i] - xb[i]) / a;
            else if (a < 0.0 && lo[i] > -kInfBound)
                ratio = (lo[i] - xb[i]) / a;
            else
                ratio = kSpxUnlimited;
        }
        // The largest |alpha| counts every nonzero: the stability test compares against it.
        if (std::fabs(a) > rt->max_alpha) rt->max_alpha = std::fabs(a);
        if (ratio >= kSpxUnlimited) return;
        const int k = rt->n_cand++;
        rt->cand_index[k] = i;
        rt->cand_ratio[k] = ratio;
        rt->cand_alpha[k] = std::fabs(a);
        rt->mark[k] = 0;
    };
    if (alpha->nnz >= 0)
        for (int t = 0; t < alpha->nnz; ++t) take(alpha->indices[t]);
    else
        for (int i = 0; i < alpha->dim; ++i) take(i);
}

// Leaving score of row i with pivot magnitude a.
double leaving_score(const RatioTest *rt, const Problem *lp, int i, double a) {
    const int j = lp->solution->head[i];
    if (rt->sparsity_limit >= 0 && j < rt->sparsity_limit && rt->column_counts) {
        const int c = rt->column_counts[j];
        return c < 50 ? a * (c - 0.5) : a * 50.0;
    }
    return 0.4999 * a;
}

// Best leaving score among the candidates with ratio <= B; the first of equal scores wins.
int choose(const RatioTest *rt, const Problem *lp, double bound) {
    int best = -1;
    double best_score = 0.0;
    for (int k = 0; k < rt->n_cand; ++k) {
        if (rt->cand_ratio[k] > bound) continue;
        const double sc = leaving_score(rt, lp, rt->cand_index[k], rt->cand_alpha[k]);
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

// The stability test of both tests; 0 or 2003.
int stability(const RatioTest *rt, const IndexedVector *alpha, double a, double theta) {
    const double change = rt->objective_change;
    double reference = rt->max_alpha;
    if (change > 100.0 || a < 0.1 || rt->max_alpha < 0.1) {
        reference = largest_entry(alpha);
        if (a < 1e-8) return 2003;
    }
    if (reference > 0.0 && a / reference < 1e-8) return 2003;
    if (!rt->lenient && (change > 1e-6 || change > 10.0 * rt->tol || theta < -10.0 * rt->tol))
        return 2003;
    return 0;
}

// Status the leaving basic variable of row i takes at new value v.
int leaving_status(const Problem *lp, int i, double v, bool api) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const int j = sol->head[i];
    if (api) {
        const double lo = sol_basic_lower(sol)[i], up = sol_basic_upper(sol)[i];
        return (v - lo) <= (up - v) ? BS_LOWER : BS_UPPER;
    }
    if (j >= d->cols && j >= d->range_end) return BS_LOWER;
    const PrimalSimplexState *s = lp->primal;
    const double lo = s->work_lb[j], up = s->work_ub[j];
    if (up >= kInfBound) return BS_LOWER;
    if (lo <= -kInfBound) return BS_UPPER;
    return (up - v) > (v - lo) ? BS_LOWER : BS_UPPER;
}

double new_value(const Problem *lp, int i, int direction, double theta, double a) {
    const double x = lp->solution->xb[i];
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

int finish_choice(RatioTest *rt, Problem *lp, int direction, double slope,
                  const IndexedVector *alpha, int k, bool api) {
    const int i = rt->cand_index[k];
    // A candidate already past its bound by less than the tolerance blocks at once: the step
    // is zero rather than negative, so no basic variable moves further out of its bounds.
    const double theta = std::fmax(rt->cand_ratio[k], 0.0);
    const double a = rt->cand_alpha[k];
    rt->result_index = i;
    rt->step = theta;
    rt->objective_change = slope * theta;
    const int st = stability(rt, alpha, a, theta);
    const double signed_a = alpha->values[i];
    rt->leaving_status = leaving_status(lp, i, new_value(lp, i, direction, theta, signed_a), api);
    return st;
}

}  // namespace

int primal_ratio_test(RatioTest *rt, Problem *lp, int direction, double slope, double limit,
                      const IndexedVector *alpha) {
    const SimplexWork *w = lp->work;
    if (w && (w->sing_repairs != 0 || w->markowitz >= 0.1)) rt->sparsity_limit = -1;
    spx_ratio_reset(rt);
    collect(rt, lp, direction, alpha);
    if (rt->max_alpha < 1e-9 || rt->n_cand == 0) return no_leaving_row(rt, direction, slope, limit, false);
    const double bound = spx_ratio_harris_bound(rt, rt->mark);
    rt->bound = bound;
    if (bound > limit) return no_leaving_row(rt, direction, slope, limit, false);
    const int k = choose(rt, lp, bound);
    if (k < 0) return no_leaving_row(rt, direction, slope, limit, false);
    return finish_choice(rt, lp, direction, slope, alpha, k, false);
}

int primal_ratio_test_api(RatioTest *rt, Problem *lp, int direction, double slope, double limit,
                          const IndexedVector *alpha, int q) {
    const SimplexWork *w = lp->work;
    if (w && (w->sing_repairs != 0 || w->markowitz >= 0.1)) rt->sparsity_limit = -1;
    collect(rt, lp, direction, alpha);
    const LpData *d = lp->data;
    const bool free_q = q >= 0 && q < d->cols && d->lb[q] <= -kInfBound && d->ub[q] >= kInfBound;
    spx_ratio_reset(rt);
    if (rt->max_alpha < 1e-9 || rt->n_cand == 0)
        return no_leaving_row(rt, direction, slope, limit, free_q);
    double bound = spx_ratio_harris_bound_all(rt);
    if (bound < 0.0) bound = 0.0;
    rt->bound = bound;
    if (bound > limit) return no_leaving_row(rt, direction, slope, limit, free_q);
    const int k = choose(rt, lp, bound);
    if (k < 0) return no_leaving_row(rt, direction, slope, limit, free_q);
    return finish_choice(rt, lp, direction, slope, alpha, k, true);
}
