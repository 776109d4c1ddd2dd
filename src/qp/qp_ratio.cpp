// The ratio test of the QP simplex: the violation that drives an entering position and the
// direction it moves in, and how far it moves along its FTRAN'd column before a basic
// position reaches the bound of its row, with the quadratic objective change of the step and
// shifts against steps that would move the objective the wrong way.
#include <algorithm>
#include <cmath>

#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"

namespace {

constexpr double kLeastPivot = 1e-9;     // a smaller largest pivot gives no breakpoint
constexpr double kPivotTol = 1e-8;       // absolute and relative pivot of an accepted row
constexpr double kNoise = 1e-13;         // a relative pivot below this: no usable direction
constexpr double kBadChange = 1e-6;      // objective changes above this are the wrong way
constexpr double kNoStep = 1e75;

// Objective change of a signed step s: -p s (E - q s / 2).
double step_change(double p, double q, double e, double s) { return -p * s * (e - 0.5 * q * s); }

// The row bounds of one row, saved to be put back after the test.
struct SavedRow {
    int row = -1;
    double lo = 0.0, up = 0.0;
};

}  // namespace

double qpx_infeasibility(Problem *kkt, int position, int row, int *direction) {
    const QpxCtx c(kkt);
    const QpSimplexWork *w = c.qw;
    double v = 0.0;
    int dir = 0;
    if (w->brokenPair >= 0) {
        if (c.is_primal(position)) {
            const int s = c.status(position);
            dir = s == BS_LOWER ? 1 : s == BS_UPPER ? -1 : 0;
        } else {
            dir = c.status(c.complement(position)) != BS_LOWER ? -1 : 1;
        }
    } else if (w->fromShiftList) {
        const int k = c.is_partner(position) ? position - c.offset : position;
        if (qpx_cost_mode(kkt)) {
            const double d = c.data->rhs[c.m + k] - w->rhs[c.m + k];
            if (d > 0.0) {
                v = d;
                dir = -1;
            } else {
                v = -d;
                dir = 1;
            }
        } else {
            const double x = row >= 0 ? c.sol->xb[row] : 0.0;
            if (c.status(position) != BS_LOWER) {
                v = x;
                dir = -1;
            } else {
                v = -x;
                dir = 1;
            }
        }
    } else if (qpx_cost_mode(kkt)) {
        const double x = row >= 0 ? c.sol->xb[row] : 0.0;
        switch (c.status(position)) {
        case BS_UPPER:
            v = x;
            dir = -1;
            break;
        case BS_FREE:
            if (x > 0.0) {
                v = x;
                dir = -1;
            } else {
                v = -x;
                dir = 1;
            }
            break;
        case BS_LOWER:
            v = -x;
            dir = 1;
            break;
        default:
            break;
        }
    } else if (row >= 0) {
        const int h = c.sol->head[row];
        const double x = c.sol->xb[row];
        const double l = w->lower[h], u = w->upper[h];
        if (l > -kQpxInf && x < l) {
            v = l - x;
            dir = 1;
        } else if (u < kQpxInf && x > u) {
            v = x - u;
            dir = -1;
        }
    }
    if (direction) *direction = dir;
    return v;
}

int qpx_ratio_test(Environment *env, QpRatioWork *rw, Problem *kkt, int direction,
                   double driving_value, double max_step, const IndexedVector *column,
                   int entering) {
    const QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    const bool cost = qpx_cost_mode(kkt) != 0;
    const bool listed = w->fromShiftList != 0;
    const int broken = w->brokenPair;
    const double tol = w->shiftSize2;
    const double *a = column->values;
    double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
    qpx_ratio_reset(rw);
    rw->tol = tol;
    rw->leaving_row = -1;
    rw->step = 0.0;
    rw->obj_change = 0.0;
    rw->pivot = 0.0;
    double e = driving_value;

    // Driving rows and the curvature pair (p, q) of the objective change.
    double p = 0.0, q = 0.0;
    int drive1 = -1, drive2 = -1, preferred = -1;
    SavedRow saved;
    if (broken < 0) {
        drive1 = preferred = w->chosenRow;
        const double entry = drive1 >= 0 ? a[drive1] : 0.0;
        if (cost != listed) {
            p = -1.0;
            q = entry;
        } else {
            p = entry;
            q = -1.0;
        }
        if (!listed && drive1 >= 0 && entry != 0.0) {
            // The driving position reaches the value that closes its violation.
            saved = {drive1, lo[drive1], up[drive1]};
            const double x = c.sol->xb[drive1];
            if (c.is_primal(entering)) {
                if (x >= 0.0)
                    lo[drive1] = 0.0;
                else
                    up[drive1] = 0.0;
            } else {
                const int h = c.sol->head[drive1];
                if (x >= w->lower[h])
                    lo[drive1] = w->upper[h];
                else
                    up[drive1] = w->lower[h];
            }
        }
    } else {
        drive1 = c.row_of(broken);
        drive2 = preferred = c.row_of(broken + c.offset);
        p = drive1 >= 0 ? a[drive1] : 0.0;
        q = drive2 >= 0 ? a[drive2] : 0.0;
        if (direction == 0) {
            // The pair gives no direction: take the one in which the broken position's row
            // meets a finite bound; with updates outstanding a fresh factor decides first,
            // and a broken row the column does not reach leaves no step at all.
            if (kkt->factor->update_count > 0 || p == 0.0) return SPX_UNSAFE_PIVOT;
            if (cost) {
                direction = p * e > 0.0 ? 1 : p * e < 0.0 ? -1 : 0;
                if (direction == 0) return SPX_UNSAFE_PIVOT;
            } else {
                const double bound = p > 0.0 ? lo[drive1] : up[drive1];
                direction = std::fabs(bound) < kQpxInf ? 1 : -1;
            }
        }
    }
    auto restore = [&] {
        if (saved.row >= 0) {
            lo[saved.row] = saved.lo;
            up[saved.row] = saved.up;
        }
    };

    double largest = 0.0;
    rw->count = qpx_ratio_collect(direction, column, kkt, rw->positions, rw->ratios, rw->pivots,
                                  &largest);
    rw->max_pivot = largest;

    int chosen = -1;
    double t = 0.0, change = 0.0, bound_b = kNoStep;
    if (largest < kLeastPivot) {
        if (max_step >= kNoStep) {
            restore();
            return SOLSTAT_UNBOUNDED;
        }
    } else {
        Perturbation *pert = &w->perturbation;
        // Every pass either accepts or shifts one bound or cost, and each shift is counted
        // against the shift limit or enlarges the bound it moves: a bounded number of passes.
        for (int pass = 0; pass <= rw->count + 1; ++pass) {
            const int k = qpx_ratio_choose(rw, kkt, max_step, &bound_b, preferred);
            chosen = k;
            if (k < 0) break;
            const int r = rw->positions[k];
            if (r != drive1 && r != drive2 && bound_b > max_step) {
                chosen = -1;
                break;
            }
            t = rw->ratios[k];
            const double s = direction * t;
            change = step_change(p, q, e, s);
            const double m = cost ? change : -change;
            const bool bad = t < -10.0 * tol || m > 10.0 * tol || m > kBadChange;
            const int h = c.sol->head[r];
            if (!bad || !pert->shifting || pert->shift_count >= pert->shift_limit ||
                c.flag(h) == CF_EXCLUDED || pass > rw->count)
                break;
            const double x = c.sol->xb[r];
            int shifted = 0;
            if (x < lo[r] || x > up[r]) {
                if (cost) {
                    if (c.is_primal(h)) shifted = qpx_shift_bound_one(pert, env, kkt, r, w->phase);
                } else {
                    shifted = qpx_shift_cost_one(pert, env, kkt, r, w->phase);
                }
                if (!shifted) break;
                const double ed = direction * a[r];
                const double b = ed > 0.0 ? lo[r] : up[r];
                rw->ratios[k] = (c.sol->xb[r] - b) / ed;
            } else if (!cost && broken >= 0 && drive2 >= 0) {
                if (!qpx_shift_cost_one(pert, env, kkt, drive2, w->phase)) break;
                e = 0.0;
            } else {
                break;
            }
        }
    }
    restore();

    if (chosen < 0) {
        // A bound move of the entering position over its maximum step.
        if (max_step >= kNoStep) return SOLSTAT_UNBOUNDED;
        const double s = direction * max_step;
        rw->step = s;
        rw->step_bound = bound_b;
        rw->obj_change = step_change(p, q, e, s) * kkt->kkt->obj_factor;
        int ns = direction > 0 ? BS_UPPER : BS_LOWER;
        if (listed) ns = ns == BS_UPPER ? BS_LOWER : BS_UPPER;
        if (c.data->lb[entering] <= -kQpxInf && c.data->ub[entering] >= kQpxInf) ns = BS_FREE;
        rw->new_status = ns;
        return 0;
    }

    const int r = rw->positions[chosen];
    const double piv = rw->pivots[chosen];
    const double m = cost ? change : -change;
    double wbest = largest;
    if (!(m <= 100.0 && piv >= 0.1 && wbest >= 0.1)) {
        double amax = 0.0;
        if (column->nnz >= 0) {
            for (int i = 0; i < column->nnz; ++i)
                amax = std::max(amax, std::fabs(a[column->indices[i]]));
        } else {
            for (int i = 0; i < column->dim; ++i) amax = std::max(amax, std::fabs(a[i]));
        }
        if (amax > 0.0) wbest /= amax;
        if (wbest < kNoise) return SOLSTAT_UNBOUNDED;
    }
    const double s = direction * t;
    rw->chosen = chosen;
    rw->leaving_row = r;
    rw->pivot = piv;
    rw->step = s;
    rw->step_bound = bound_b;
    rw->best_ratio = t;
    rw->obj_change = change * kkt->kkt->obj_factor;
    const int h = c.sol->head[r];
    if (c.is_primal(h)) {
        int ns = direction * a[r] > 0.0 ? BS_LOWER : BS_UPPER;
        if (!cost) ns = ns == BS_LOWER ? BS_UPPER : BS_LOWER;
        rw->new_status = ns;
    } else {
        rw->new_status = BS_FREE;
    }
    if (piv < kPivotTol || piv < kPivotTol * wbest || m > kBadChange || m > 10.0 * tol ||
        t < -10.0 * tol)
        return SPX_UNSAFE_PIVOT;
    return 0;
}
