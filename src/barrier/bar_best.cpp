// The best point seen, its slot copies, the repair of very small complementary products and
// the final move of primal values onto nearby bounds.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "barrier/bar_kernels.h"

namespace {

// The primal and dual arrays x and z hold nall columns followed by m row slacks, which is why they
// are copied over nall + m entries, while y has one entry per row. The dual divisor, the iteration
// number and the point's 1-norms are not copied; the two callers deal with those.
void copy_point(const BarrierProblem *bp, const BarrierIterate *from, BarrierIterate *to) {
    const size_t npos = (size_t)(bp->nall + bp->m), n = (size_t)bp->nall;
    std::memcpy(to->x, from->x, npos * sizeof(double));
    std::memcpy(to->y, from->y, (size_t)bp->m * sizeof(double));
    std::memcpy(to->z, from->z, npos * sizeof(double));
    // The upper slacks and their duals are copied only when both points have them, and then over
    // columns alone.
    if (from->s && to->s) {
        std::memcpy(to->s, from->s, n * sizeof(double));
        std::memcpy(to->w, from->w, n * sizeof(double));
    }
    to->compl_total = from->compl_total;
    to->rp_norm = from->rp_norm;
    to->rd_norm = from->rd_norm;
    to->ru_norm = from->ru_norm;
    to->rel_pinf = from->rel_pinf;
    to->rel_dinf = from->rel_dinf;
    to->pobj = from->pobj;
    to->dobj = from->dobj;
    to->gap_res = from->gap_res;
    to->tau = from->tau;
    to->kappa = from->kappa;
}

// The growth g of a product's member, limited by the budget.
double limited(double g, double budget) { return std::fmin(g, budget); }

}  // namespace

// Overwrites whatever the slot held. The current tau is stored as the dual divisor of the saved
// point, where bar_restore_iterate finds it again.
void bar_save_iterate(BarrierData *bd, BarrierSlot *slot, int iter) {
    const BarrierIterate *it = bd->iterate;
    copy_point(bd->problem, it, slot->point);
    slot->point->dual_divisor = it->tau;
    slot->point->iter = iter;
    slot->iter = iter;
}

void bar_restore_iterate(BarrierData *bd, const BarrierSlot *slot) {
    BarrierIterate *it = bd->iterate;
    copy_point(bd->problem, slot->point, it);
    it->dual_divisor = slot->point->dual_divisor;
    it->iter = slot->point->iter;
    // The 1-norms describe the point: those of the point it replaces would have the run's end
    // weigh its residuals against a point it no longer holds.
    bar_point_norms(bd->problem, it);
}

// The merit is the worst of four scaled measures: primal and dual residual, complementarity and
// gap. Measures of 0.02, 0.005, 0.01 and 0.001 give 0.02, and the point is saved only if the kept
// merit is larger, so a tie keeps the earlier point. While best.iter is negative nothing is kept
// yet, and the current point is taken whatever its merit.
void bar_keep_best_iterate(Environment *, BarrierData *bd, int iter) {
    const BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const double tau = it->tau;
    const double p = tau * (it->rp_norm + it->ru_norm) / w->scale_pinf;
    const double d = tau * it->rd_norm / w->scale_dinf;
    const double c = it->compl_total / w->scale_compl;
    const double g = std::fabs(tau * it->gap_res + it->kappa) / w->scale_gap;
    const double merit = std::fmax(std::fmax(p, d), std::fmax(c, g));
    // fmax passes over a NaN term: a point whose measures overflowed is never better than
    // the one kept.
    if (w->best.iter >= 0 && (w->best.merit <= merit || std::isnan(p + d + c + g))) return;
    bar_save_iterate(bd, &w->best, iter);
    w->best.merit = merit;
}

void bar_repair_small_products(Environment *, BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    // The pair count divides below, so a problem without complementary pairs has to leave here.
    if (bp->ncomp == 0) return;
    const int m = bp->m, n = bp->nall;
    const bool upper = it->s != nullptr, shifted = bp->bound_classes & 2;
    const double pairs = bp->ncomp;
    const double mu = bar_complementarity_at(bd, 0.0, 0.0) / pairs;
    // A product counts as small below one hundredth of the average mu, and a repair aims to lift
    // it to mu itself.
    const double small = 0.01 * mu;
    // Pass 1: dual values, paid from the dual residual.
    double e = std::fmax(1e-7, bar_abs_sum(n + m, w->rd) / pairs);
    for (int j = 0; j < n + m; ++j) {
        if (j >= n && !bar_slack_row(bp->sense[j - n])) continue;
        if (j < n && shifted && !bar_lower_finite(bp->lb[j])) continue;
        const double p = j < n && shifted ? it->x[j] - bp->lb[j] : it->x[j];
        double &d = it->z[j];
        if (!(p > 0.0) || p * d >= small) continue;
        const double r = w->rd[j];
        // The value that would bring the product to mu is mu / p, but the residual limits the
        // growth. With mu 0.01, p 0.001, d 0.0001, e 0.01 and r 0.5, the wish is 9.9999 and the
        // budget 0.51, so d becomes 0.5101 and the residual -0.01. A growth of no more than half
        // of d is dropped.
        const double g = limited(mu / p - d, r > 0.0 ? e + r : e);
        if (g > 0.5 * d) {
            d += g;
            w->rd[j] -= g;
        }
    }
    if (upper)
        for (int j = 0; j < n; ++j) {
            if (!bar_upper_finite(bp->ub[j])) continue;
            const double p = it->s[j];
            double &d = it->w[j];
            if (!(p > 0.0) || p * d >= small) continue;
            const double r = w->rd[j];
            // The upper dual enters the dual residual with the opposite sign, so here a negative
            // residual adds to the budget. The residual read is the one the loop above has already
            // changed.
            const double g = limited(mu / p - d, r < 0.0 ? e - r : e);
            if (g > 0.5 * d) {
                d += g;
                w->rd[j] += g;
            }
        }
    // Pass 2: row slacks, paid from the row residual.
    e = std::fmax(1e-7, bar_abs_sum(m, w->rp) / pairs);
    for (int i = 0; i < m; ++i) {
        const char sense = bp->sense[i];
        double &s = it->x[n + i];
        const double zi = it->z[n + i];
        if (!bar_slack_row(sense) || !(zi > 0.0) || s * zi >= small) continue;
        const double r = w->rp[i];
        const double h = limited(mu / zi - s, r > 0.0 ? e + r : e);
        if (h > 0.5 * s) {
            s += h;
            w->rp[i] += sense == 'L' ? -h : h;
        }
    }
    // Pass 3: primal values of columns with a finite lower bound.
    for (int j = 0; j < n; ++j) {
        if (shifted && !bar_lower_finite(bp->lb[j])) continue;
        const double l = shifted ? bp->lb[j] : 0.0, zj = it->z[j], p = it->x[j] - l;
        if (!(zj > 0.0) || p * zj >= small) continue;
        double inc = mu / zj - p;
        for (int q = bp->matbeg[j]; q < bp->matend[j]; ++q) {
            const double a = bp->matval[q], r = w->rp[bp->matind[q]];
            if (a == 0.0) continue;
            // An entry whose residual shrinks as x grows allows more. With e 0.01 and r 0.5, a
            // coefficient of 2 allows 0.26, while -2 allows only 0.005. The tightest row decides,
            // and e is still the value set for pass 2.
            inc = std::fmin(inc, a * r > 0.0 ? e + std::fabs(r) / std::fabs(a) : e / std::fabs(a));
        }
        if (upper && bar_upper_finite(bp->ub[j]))
            inc = std::fmin(inc, w->ru[j] > 0.0 ? e + w->ru[j] : e);
        if (inc > 0.5 * p) {
            it->x[j] += inc;
            if (upper && bar_upper_finite(bp->ub[j])) w->ru[j] -= inc;
            for (int q = bp->matbeg[j]; q < bp->matend[j]; ++q)
                w->rp[bp->matind[q]] -= inc * bp->matval[q];
        }
    }
    if (!upper) return;
    // Pass 4: upper slacks, paid from the upper residual.
    e = std::fmax(1e-7, bar_abs_sum(n, w->ru) / pairs);
    // The budget was computed afresh because pass 3 may have changed the upper residuals.
    for (int j = 0; j < n; ++j) {
        if (!bar_upper_finite(bp->ub[j])) continue;
        const double wj = it->w[j];
        double &u = it->s[j];
        if (!(wj > 0.0) || u * wj >= small) continue;
        const double r = w->ru[j];
        const double f = limited(mu / wj - u, r > 0.0 ? e + r : e);
        if (f > 0.5 * u) {
            u += f;
            w->ru[j] -= f;
        }
    }
}

// Returns how much the sum of absolute row residuals changes when column j moves by t. Row slacks
// absorb what they can without going negative. For an 'L' row with r 0.1, s 0.2 and t * a 0.5, the
// balance is -0.2, so the slack drops to 0, the residual becomes -0.2 and the change is 0.1. With
// apply set, residuals and slacks are stored, but x[j] is left to the caller.
double bar_residual_change(BarrierData *bd, int j, double t, int apply) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *w = bd->work;
    const int n = bp->nall;
    double change = 0.0;
    for (int q = bp->matbeg[j]; q < bp->matend[j]; ++q) {
        const int i = bp->matind[q];
        const double a = bp->matval[q], r = w->rp[i], s = it->x[n + i];
        double nr, ns = s;
        if (bp->sense[i] == 'L') {
            const double v = r + s - t * a;
            nr = v > 0.0 ? 0.0 : v;
            ns = v > 0.0 ? v : 0.0;
        } else if (bp->sense[i] == 'G') {
            const double v = s - (r - t * a);
            nr = v > 0.0 ? 0.0 : -v;
            ns = v > 0.0 ? v : 0.0;
        } else {
            nr = r - t * a;
        }
        change += std::fabs(nr) - std::fabs(r);
        if (apply) {
            w->rp[i] = nr;
            it->x[n + i] = ns;
        }
    }
    return change;
}

void bar_snap_to_bounds(Environment *, BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    const int n = bp->nall;
    // The allowance per move is the average residual per column at the start and is not updated.
    // If the residuals are all zero, no move passes, because none can lower the sum.
    const double e = bar_abs_sum(bp->m, bd->work->rp) / n;
    const double scale = std::fabs(1.0 + it->pobj);
    for (int j = 0; j < n; ++j) {
        const double c = bp->objsen * bp->obj[j];
        for (double bound : {bp->lb[j], bp->ub[j]}) {
            if (!(bound > -kBarInf && bound < kBarInf)) continue;
            const double t = bound - it->x[j];
            // A move may worsen the objective, taken as a minimisation, by less than 1e-10 of its
            // scale; one that improves it always passes this test.
            if (c * t / scale >= 1e-10) continue;
            if (bar_residual_change(bd, j, t, 0) >= e) continue;
            // The trial call above changed nothing, so the same step is now applied. It must come
            // before x[j] is set, and x[j] takes the bound itself so that no rounding from adding
            // t remains.
            bar_residual_change(bd, j, t, 1);
            it->x[j] = bound;
        }
    }
}
