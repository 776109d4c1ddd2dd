// The primal simplex's measures of a basic solution, over the held data of the problem.
#include "simplex/primal_measures.h"

#include <cmath>

#include "model/model.h"
#include "simplex/primal_state.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

// Bounds of internal column j as held: matrix columns from the LpData, logical slacks
// from zero upward.
static void column_bounds(const LpData *d, int j, double *lo, double *up) {
    if (j < d->range_end) {
        *lo = d->lb[j];
        *up = d->ub[j];
    } else {
        *lo = 0.0;
        *up = kInfBound;
    }
}

// Factor that turns a held value of column j into user units (x_user = x_held * f).
static double unscale_factor(const LpData *d, int j) {
    if (!d->col_scale) return 1.0;
    if (j < d->range_end) return 1.0 / d->col_scale[j];
    return d->row_scale ? d->row_scale[d->slack_row[j - d->range_end]] : 1.0;
}

double primal_infeas_sum(Problem *lp, int scaled, int kind) {
    const SolutionState *s = lp->solution;
    const LpData *d = lp->data;
    if (!s || !s->head || !s->xb || !s->cstat) return 0.0;
    const int m = d->rows;
    double sum = 0.0;
    if (kind == PRIMAL_MEASURE_INFEAS) {
        for (int p = 0; p < m; ++p) {
            int j = s->head[p];
            double lo, up, x = s->xb[p], v = 0.0;
            column_bounds(d, j, &lo, &up);
            if (lo > -kInfBound && x < lo) v = lo - x;
            else if (up < kInfBound && x > up) v = x - up;
            sum += scaled ? v : v * unscale_factor(d, j);
        }
        return sum;
    }
    // The objective is the same in held and user units: held costs are divided by the
    // factor the held values are multiplied by.
    for (int p = 0; p < m; ++p) {
        int j = s->head[p];
        if (j < d->range_end) sum += d->obj[j] * s->xb[p];
    }
    for (int j = 0; j < d->range_end; ++j) {
        int st = s->cstat[j];
        if (st == BS_BASIC || d->obj[j] == 0.0) continue;
        double x = 0.0;
        if (st == BS_LOWER && d->lb[j] > -kInfBound) x = d->lb[j];
        else if (st == BS_UPPER && d->ub[j] < kInfBound) x = d->ub[j];
        sum += d->obj[j] * x;
    }
    // Superbasic columns count at the values their list keeps (0 when not listed).
    for (int k = 0; k < s->psb_list.length; ++k) {
        const int j = s->psb_list.items[k];
        if (j < d->range_end && s->cstat[j] == BS_FREE) sum += d->obj[j] * s->psb_list.values[k];
    }
    // A dual superbasic row on a matrix column adds its kept value at the column's working
    // lower bound (positive value) or upper bound (negative value).
    const PrimalSimplexState *ps =
        lp->primal && lp->primal->range_cols == d->range_end ? lp->primal : nullptr;
    for (int k = 0; k < s->dsb_list.length; ++k) {
        const int j = s->head[s->dsb_list.items[k]];
        const double v = s->dsb_list.values[k];
        if (j >= d->range_end || v == 0.0) continue;
        const double lo = ps ? ps->work_lb[j] : d->lb[j], up = ps ? ps->work_ub[j] : d->ub[j];
        const double bound = v > 0.0 ? lo : up;
        if (std::fabs(bound) < kInfBound) sum += v * bound;
    }
    // The run's constant term: the model's objective offset, the cost of the columns fixed
    // out of the run at their saved bounds, and the effect of every cost shift, as the dual's
    // objective counts it.
    if (lp->work) sum += lp->work->obj_const;
    return sum;
}

void primal_reduced_cost(Problem *lp, int j, double *dj, const double *pi) {
    const LpData *d = lp->data;
    double c = 0.0;
    bool phase1 = lp->primal && lp->primal->phase == 1;
    if (!phase1 && j < d->range_end) c = d->objsen * d->obj[j];
    *dj = c - spx_column_dot(d, j, pi);
}
